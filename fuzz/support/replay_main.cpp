// Runs a fuzz target's entry point over files and folders of inputs, without
// libFuzzer: outside the fuzz build every fuzz target is linked with this
// driver into one program, so that CTest replays each corpus under
// AddressSanitizer and UndefinedBehaviorSanitizer together with the unit
// tests.
//
//   replay_fuzz fuzz_x PATH...   every regular file, folders walked recursively
//   replay_fuzz --list           the names of the targets linked in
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

#include "fuzz/support/replay_targets.h"

// A custom mutator may call libFuzzer's own mutator; replays never mutate, so
// this stand-in only has to exist for the link.
extern "C" __attribute__((weak)) size_t LLVMFuzzerMutate(uint8_t*, size_t size, size_t) {
  return size;
}

namespace {

const ReplayTarget* target = nullptr;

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
    target->one_input(none, 0);
  } else {
    target->one_input(exact.data(), exact.size());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--list") {
    for (const ReplayTarget* t = kReplayTargets; t->name; ++t) std::printf("%s\n", t->name);
    return argc < 2 ? 2 : 0;
  }
  for (const ReplayTarget* t = kReplayTargets; t->name && !target; ++t)
    if (std::string(t->name) == argv[1]) target = t;
  if (!target) {
    std::fprintf(stderr, "replay: no fuzz target %s here (--list names them)\n", argv[1]);
    return 2;
  }
  // The target's initializer sees the arguments as libFuzzer would pass
  // them: the program, then the inputs.
  argv[1] = argv[0];
  --argc;
  ++argv;
  if (target->initialize) target->initialize(&argc, &argv);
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
  target->one_input(none, 0);
  size_t ran = 0;
  for (auto& f : files) {
    if (!run_file(f)) return 2;
    ++ran;
  }
  std::printf("replayed %zu inputs\n", ran);
  return 0;
}
