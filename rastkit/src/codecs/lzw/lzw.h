// LZW coder of TIFF compression 5 (also used by other formats that store
// LZW data): Clear code 2^root, end code 2^root + 1, codes of 9 to 12 bits
// packed most significant bit first, the code width growing one code early.
//
// Every call of tif_lzw_encode starts a new code stream (Clear first, end
// code last).  The decoder keeps nothing between calls; it reads only the
// bytes it is given and never writes past its output limit.
#pragma once

#include <cstddef>
#include <cstdint>

struct RFILE;

// Hash slots of the encoder's string index (a prime above twice 4096).
inline constexpr int kLzwHashSize = 9001;

// Encoder state that lives across the strips of one image.  Allocate it
// zeroed; tif_lzw_free_encoder releases what the coder allocated.
struct TiffLzwEncoder {
    int32_t cur_len;        // length of the string being matched
    uint8_t *string_buf;    // unused by the hashed index; kept for callers that size it
    struct Entry {          // per code: string length, prefix code, last byte
        int32_t length;
        uint16_t prefix;
        uint8_t last;
    } *table;
    int32_t *buckets;       // kLzwHashSize slots: key << 12 | code, or -1
};

extern "C" {
// Compresses `length` bytes.  `dest` must hold tif_lzw_encode_bound(length)
// bytes.  Returns the bytes written, 0 on allocation failure (RKL_MALLOC in
// the handle when one is given).
int64_t tif_lzw_encode(const uint8_t *source, uint8_t *dest, int64_t length, TiffLzwEncoder *enc, RFILE *h);
// Worst-case size of one encoded strip of `length` bytes.
int64_t tif_lzw_encode_bound(int64_t length);
void tif_lzw_free_encoder(TiffLzwEncoder *enc);

// Decompresses one strip of `source_length` bytes into at most `limit` bytes.
// Returns 1 on a well-formed stream (also when it stops at the limit or at
// the end of the source), 0 on corrupt codes (RKL_READFAIL in the handle).
// *produced receives the bytes written in either case.
int tif_lzw_decode(const uint8_t *source, int64_t source_length, uint8_t *dest, int root_width, int64_t limit,
                   RFILE *h, int64_t *produced);

// Bit helpers (most significant bit first).
void lzw_put_bits(int count, int64_t *bit_pos, uint8_t *dest, uint32_t value);
uint32_t lzw_get_bits(int count, int64_t *bit_pos, const uint8_t *source, int64_t source_bits);
}
