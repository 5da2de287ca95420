// Runs a fuzz target's entry point over files and folders of inputs, without
// libFuzzer: the sanitizer build links every fuzz target with this driver so
// that CTest replays each corpus under AddressSanitizer and
// UndefinedBehaviorSanitizer together with the unit tests.
//
//   replay_fuzz_x PATH...   every regular file, folders walked recursively
//
// Exits 0 when every input ran to its end; a sanitizer report aborts first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// A custom mutator may call libFuzzer's own mutator; replays never mutate, so
// this stand-in only has to exist for the link.
extern "C" __attribute__((weak)) size_t LLVMFuzzerMutate(uint8_t*, size_t size, size_t) {
  return size;
}

namespace {

bool run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fresh heap copy of exactly the input's size, so that a read one past
  // the end is caught as libFuzzer would catch it.
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  exact.shrink_to_fit();
  if (exact.empty()) {
    // libFuzzer hands an empty input as a valid pointer with size 0.
    static const uint8_t none[1] = {0};
    LLVMFuzzerTestOneInput(none, 0);
  } else {
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    fs::path p(argv[i]);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (auto& e : fs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "replay: no such input %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  // Always run the empty input too: every reader must refuse it cleanly.
  static const uint8_t none[1] = {0};
  LLVMFuzzerTestOneInput(none, 0);
  size_t ran = 0;
  for (auto& f : files) {
    if (!run_file(f)) return 2;
    ++ran;
  }
  std::printf("replayed %zu inputs\n", ran);
  return 0;
}
