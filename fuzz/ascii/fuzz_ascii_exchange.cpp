// The ASCII exchange reader on arbitrary text: it must refuse or read it
// without crashing, overrunning or allocating beyond what the text holds.
// Each input is read twice: into memory, and through the import into a
// volume file (the sink that writes through the volume-file layer), which
// must either be written whole or not at all.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/ascii_reader.h"
#include "platform/hooks/hooks.h"

namespace {

std::string scratch(const char* extension) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_ascii_exchange." + std::to_string(::getpid()) + extension;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AsciiMemorySink sink;
  AsciiParseBuffer(data, size, sink);

  static const std::string text_path = scratch(".txt"), volume_path = scratch(".hdf");
  if (size <= (1u << 20)) {
    if (std::FILE* f = std::fopen(text_path.c_str(), "wb")) {
      const bool written = std::fwrite(data, 1, size, f) == size;
      std::fclose(f);
      int status = 0;
      if (written && AsciiImport(text_path.c_str(), volume_path.c_str(), &status) != 28433 &&
          ::access(volume_path.c_str(), F_OK) == 0)
        __builtin_trap();  // a failed import must leave no volume file
      std::remove(volume_path.c_str());
      std::remove(text_path.c_str());
    }
  }
  // The headless hooks keep every text shown; drop them between inputs.
  auto& hooks = quandor::hooks::headless();
  hooks.boxes.clear();
  hooks.status_history.clear();
  return 0;
}
