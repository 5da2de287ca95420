// Fuzzes the compiled-bundle reader, and the source parser over the same
// bytes. The reader is also fed a copy with its size field and checksum
// repaired, so mutations reach the record parsers instead of stopping at
// the checksum.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/res/bundle.h"
#include "platform/bytes/byte_stream.h"
#include "platform/res/source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto b = quandor::res::Bundle::load_memory(data, size, error);
  if (b) b->serialize();

  if (size >= 20) {
    std::vector<uint8_t> sealed(data, data + size);
    uint32_t n = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i) sealed[12 + i] = static_cast<uint8_t>(n >> (8 * i));
    uint32_t crc = quandor::bytes::crc32(sealed.data(), size - 4);
    for (int i = 0; i < 4; ++i) sealed[size - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    auto b2 = quandor::res::Bundle::load_memory(sealed.data(), sealed.size(), error);
    if (b2) {
      // What loads must serialise and load back.
      std::vector<uint8_t> again = b2->serialize();
      if (!quandor::res::Bundle::load_memory(again.data(), again.size(), error)) __builtin_trap();
    }
  }

  quandor::res::ImageLoader loader = [](const std::string&, std::vector<uint8_t>& out, std::string&) {
    out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return true;
  };
  quandor::res::Bundle parsed;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quandor::res::parse_source(text, "fuzz.qrs", loader, parsed, error);
  return 0;
}
