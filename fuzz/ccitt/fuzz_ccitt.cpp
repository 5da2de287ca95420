// Fuzz target: the CCITT decoders (Group 3 1-D/2-D, Modified Huffman, Group 4,
// the whole-image decoder and the checkpoint block decoder) on arbitrary data.
//
// Input layout: byte 0 selects the decoder and options (0x10: the whole-image
// decoder, with 0x20 the line count times 257, far more lines than most
// streams hold), bytes 1-2 the width
// (little-endian, 1 .. 4096), byte 3 the line count (1 .. 256), byte 4 K;
// the rest is the coded stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rastkit/include/rastkit.h"
#include "rastkit/src/codecs/ccitt/ccitt.h"

namespace {

// Every stored line must add up to the width exactly.
void check_store(const CitRunStore& store, const std::vector<int32_t>& index, int32_t lines_decoded, int32_t width) {
  std::vector<uint16_t> packed(static_cast<size_t>((width + 15) / 16));
  for (int32_t y = 0; y < lines_decoded; ++y) {
    const int32_t pos = index[static_cast<size_t>(y)];
    if (pos < 0 || pos >= store.used) std::abort();
    int64_t sum = 0;
    int32_t n = 0;
    while (sum < width) {
      if (pos + n >= store.used) std::abort();
      sum += store.runs[pos + n++];
    }
    if (sum != width) std::abort();
    if (rkl_rle_to_packed(width, store.runs + pos, packed.data()) != width) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int selector = data[0];
  const int32_t width = 1 + ((data[1] | data[2] << 8) % 4096);
  const int32_t lines = 1 + data[3];
  const int32_t k = static_cast<int8_t>(data[4]);
  const size_t len = size - 5;
  // an exact-size copy so that any read past the end is caught
  std::vector<uint8_t> stream(data + 5, data + size);
  const uint8_t* bytes = stream.empty() ? nullptr : stream.data();

  if ((selector & 7) == 7) {
    // checkpoint block decoder of the decode state
    RasterDecodeState* st = nullptr;
    if (cit_new_decode_state(&st) != CIT_OK) return 0;
    st->compressed = static_cast<uint8_t*>(std::malloc(len ? len : 1));
    if (len) std::memcpy(st->compressed, bytes, len);
    st->compressed_length = static_cast<int32_t>(len);
    st->lines_per_checkpoint = 1 + (selector >> 3) % 16;
    for (int32_t line : {lines - 1, 0, lines / 2}) {
      int32_t rle = 0;
      const int32_t rc = cit_decode_block(st, width, lines, line, &rle);
      if (rc != CIT_OK && rc != CIT_BADDATA) std::abort();
      for (int32_t y = st->block_first_line; y < st->block_first_line + st->lines_decoded; ++y) {
        int32_t count = 0;
        if (!cit_line_runs(st, width, y, &count)) std::abort();
      }
    }
    cit_delete_decode_state(st);
    return 0;
  }

  if (selector & 0x10) {
    // whole-image decoder of the decode state (selector bits 0-1: the kind)
    const int32_t declared = (selector & 0x20) ? lines * 257 : lines;
    RasterDecodeState* st = nullptr;
    if (cit_new_decode_state(&st) != CIT_OK) return 0;
    st->compressed = static_cast<uint8_t*>(std::malloc(len ? len : 1));
    if (len) std::memcpy(st->compressed, bytes, len);
    st->compressed_length = static_cast<int32_t>(len);
    static const int32_t kKinds[4] = {CIT_KIND_G3, CIT_KIND_MH, CIT_KIND_G4, CIT_KIND_G3};
    int32_t rle = 0;
    const int32_t kind = kKinds[selector & 3];
    const int32_t kk = (selector & 3) == 3 ? k : -1;
    const int32_t rc = cit_decode_image(st, kind, width, declared, kk, &rle);
    if (rc != CIT_OK && rc != CIT_BADDATA) std::abort();
    if (rc == CIT_OK && st->lines_decoded != declared) std::abort();
    // The image decoder sizes its run index by the lines the stream can
    // hold; the stream decoders, given an index for every declared line,
    // must come to the same status and lines.
    {
      std::vector<int32_t> index(static_cast<size_t>(declared), -1);
      CitRunStore store{nullptr, 0, 0, index.data(), 0, declared, declared, width, 1};
      CitInput in{bytes, static_cast<int32_t>(len), width, declared, kk, 0, 0, 0};
      const int32_t whole = kind == CIT_KIND_G3   ? cit_g3_decode(&in, &store, cit_grow_runs)
                            : kind == CIT_KIND_MH ? cit_mh_decode(&in, &store, cit_grow_runs)
                                                  : cit_g4_decode(&in, &store, cit_grow_runs);
      std::free(store.runs);
      if (whole != rc || in.lines_decoded != st->lines_decoded) std::abort();
      if (st->run_index_lines > cit_decodable_lines(kind, kk, static_cast<int64_t>(len), declared)) std::abort();
    }
    if (rle < 0 || rle > st->run_capacity) std::abort();
    // every line decoded before a fault stays readable and adds up
    for (int32_t y = 0; y < st->lines_decoded; ++y) {
      int32_t count = 0;
      const uint16_t* runs = cit_line_runs(st, width, y, &count);
      if (runs == nullptr) std::abort();
      int64_t sum = 0;
      for (int32_t i = 0; i < count; ++i) sum += runs[i];
      if (sum != width) std::abort();
    }
    cit_delete_decode_state(st);
    return 0;
  }

  std::vector<int32_t> index(static_cast<size_t>(lines), -1);
  CitRunStore store{nullptr, 0, 0, index.data(), 0, lines, lines, width, 1};
  CitInput in{bytes, static_cast<int32_t>(len), width, lines, k, (selector & 8) ? CIT_OPT_SWAP_COLOURS : 0, 0, 0};
  int32_t rc = 0;
  switch (selector & 7) {
    case 0:
    case 1: in.k = -1; rc = cit_g3_decode(&in, &store, cit_grow_runs); break;
    case 2: in.k = k < 0 ? 0 : k; rc = cit_g3_decode(&in, &store, cit_grow_runs); break;
    case 3: rc = cit_mh_decode(&in, &store, cit_grow_runs); break;
    default: rc = cit_g4_decode(&in, &store, cit_grow_runs); break;
  }
  // a decode either succeeds with every line or reports invalid data
  if (rc == CIT_OK && in.lines_decoded != lines) std::abort();
  if (rc != CIT_OK && rc != CIT_BADDATA) std::abort();
  if (in.bytes_used < 0 || static_cast<size_t>(in.bytes_used) > len) std::abort();
  check_store(store, index, in.lines_decoded, width);
  std::free(store.runs);
  return 0;
}
