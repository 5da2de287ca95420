// The ASCII exchange reader on arbitrary text: it must refuse or read it
// without crashing, overrunning or allocating beyond what the text holds.
#include <cstddef>
#include <cstdint>

#include "model/ascii_reader.h"
#include "platform/hooks/hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AsciiMemorySink sink;
  AsciiParseBuffer(data, size, sink);
  // The headless hooks keep every text shown; drop them between inputs.
  auto& hooks = quandor::hooks::headless();
  hooks.boxes.clear();
  hooks.status_history.clear();
  return 0;
}
