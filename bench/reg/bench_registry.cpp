// Reading one value from a key of 2,000 values in a registry store file,
// as the program reads its preferences.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/reg/registry.h"
#include "platform/reg/store.h"

namespace {

using namespace quandor::reg;

// Five path parts, from Software down to Preferences. The store gets a key for each of them.
const std::string kPrefs = "Software\\Torvane\\Quandor\\02.00\\Preferences";

// A registry folder of its own holding a store with `count` DWORD values.
class StoreFolder {
 public:
  explicit StoreFolder(int count) {
    root_ = std::filesystem::temp_directory_path() / ("quandor-bench-reg." + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // Has to come before store_path and Key::open, which are meant to find the store in this
    // folder.
    setenv("QUANDOR_REGISTRY_ROOT", root_.c_str(), 1);
    Store store;
    std::string prefix;
    std::vector<std::string> parts;
    split_key_path(kPrefs, parts);
    for (const std::string& part : parts) {
      prefix = prefix.empty() ? part : prefix + "\\" + part;
      // Adds the key and its ancestors: Software, then Software\Torvane and so on. The map is
      // indexed by the folded name, while the entry keeps the spelling as written.
      store.keys.emplace(fold_name(prefix), StoreKey{prefix, {}});
    }
    StoreKey* key = store.find(kPrefs);
    // The number is stored low byte first: 1999 is 0x07CF and becomes CF 07 00 00. Two bytes are
    // enough for counts up to 65,536.
    for (int i = 0; i < count; ++i)
      key->values.push_back(StoreValue{"Value " + std::to_string(i), Type::Dword,
                                       {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0}});
    const std::vector<uint8_t> bytes = serialize_store(store);
    // The stream closes at the end of the constructor, so the data is written out before a
    // benchmark opens the key.
    std::ofstream out(store_path(Hive::CurrentUser), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~StoreFolder() {
    std::error_code ec;
    // The error_code form reports failure without throwing, as a destructor needs.
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::filesystem::path root_;
};

void BM_ReadValueOf2000(benchmark::State& state) {
  // Must outlive the reads, because its destructor deletes the store.
  StoreFolder folder(2000);
  Key key;
  if (Key::open(Hive::CurrentUser, kPrefs, key) != kOk) {
    state.SkipWithError("store not readable");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    auto v = key.get_dword("Value " + std::to_string(i));
    benchmark::DoNotOptimize(v);
    // 37 and 2000 share no factor, so the walk visits all 2000 values before it repeats: 0, 37, 74
    // and so on to 1998, then 35.
    i = (i + 37) % 2000;
  }
  state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadValueOf2000);

}  // namespace

BENCHMARK_MAIN();
