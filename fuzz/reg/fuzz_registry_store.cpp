// Feeds arbitrary bytes to the registry store reader, once as a whole file
// and once as a payload wrapped in a correct header and checksum (so that
// the fuzzer reaches the structure behind the checksum). Whatever the
// reader accepts must write back to the same content and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/bytes/byte_stream.h"
#include "platform/reg/store.h"

namespace {

using namespace quandor::reg;

void check(const uint8_t* data, size_t size) {
  Store store;
  if (parse_store(data, size, store) != kOk) return;
  const std::vector<uint8_t> image = serialize_store(store);
  Store again;
  if (parse_store(image.data(), image.size(), again) != kOk) std::abort();
  if (serialize_store(again) != image) std::abort();
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(data, size);
  std::vector<uint8_t> wrapped = {'Q', 'R', 'E', 'G'};
  put_u32(wrapped, kStoreVersion);
  put_u32(wrapped, static_cast<uint32_t>(size));
  put_u32(wrapped, static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32));
  wrapped.insert(wrapped.end(), data, data + size);
  put_u32(wrapped, quandor::bytes::crc32(wrapped.data(), wrapped.size()));
  check(wrapped.data(), wrapped.size());
  return 0;
}
