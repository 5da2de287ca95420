// ASCII export of arbitrary volume files: the export must refuse or convert
// each without crashing, overrunning or allocating beyond the file and the
// memory budget, and a refused export leaves no ASCII file. Driven by the
// same structure-aware mutator as the loader's target.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/volume_file/hdf_mutator.h"
#include "exchange/ascii_exchange.h"
#include "platform/hooks/hooks.h"

namespace {

std::string scratch(const char* extension) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_ascii_export." + std::to_string(::getpid()) + extension;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Hostile files must not make the export read more than this.
  setenv("QUANDOR_MEMORY_BUDGET", "64M", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::string volume_path = scratch(".hdf"), text_path = scratch(".txt");
  std::FILE* f = std::fopen(volume_path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (written) {
    auto& hooks = quandor::hooks::headless();
    hooks.boxes.clear();
    AsciiExport(volume_path.c_str(), text_path.c_str());
    // A refusal is shown in a message box and leaves no ASCII file.
    if (!hooks.boxes.empty() && ::access(text_path.c_str(), F_OK) == 0) __builtin_trap();
    hooks.boxes.clear();
    hooks.status_history.clear();
  }
  std::remove(text_path.c_str());
  std::remove(volume_path.c_str());
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  return hdf_fuzz::mutate(data, size, max_size, seed);
}
