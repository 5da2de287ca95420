// The strip codec table (see strip_codecs.h).
#include "rastkit/src/codecs/strip_codecs.h"

#include "rastkit/src/codecs/lzw/lzw.h"
#include "rastkit/src/codecs/packbits/packbits.h"

#include <cstring>

namespace {

// The codec counts bytes while the strip contract counts rows, so the result is converted here. A
// return of 0 from the decoder becomes -1. Otherwise the division drops a partly filled last row:
// 250 bytes at 100 bytes a row give 2.
int64_t lzw_decode_strip(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t row_bytes, int64_t rows, RFILE *h) {
    int64_t produced = 0;
    if (tif_lzw_decode(in, in_len, out, 8, row_bytes * rows, h, &produced) == 0) return -1;
    // An empty row reports all rows as done and avoids dividing by zero.
    return row_bytes > 0 ? produced / row_bytes : rows;
}

// A non-null `state` must point to a TiffLzwEncoder, which stays the caller's and is not freed
// here. Without one, an encoder local to this call serves and is freed before the result is looked
// at, so both outcomes release it.
bool lzw_encode_strip(const uint8_t *in, int64_t row_bytes, int64_t rows, std::vector<uint8_t> &out, void *state,
                      RFILE *h) {
    const int64_t n = row_bytes * rows;
    const size_t at = out.size();
    // Room for the worst case is added behind what `out` already holds, and the unused part is cut
    // off once the real length is known.
    out.resize(at + static_cast<size_t>(tif_lzw_encode_bound(n)));
    TiffLzwEncoder local{};
    auto *enc = state != nullptr ? static_cast<TiffLzwEncoder *>(state) : &local;
    const int64_t w = tif_lzw_encode(in, out.data() + at, n, enc, h);
    if (state == nullptr) tif_lzw_free_encoder(&local);
    if (w == 0) return false;
    out.resize(at + static_cast<size_t>(w));
    return true;
}

// Rows one after another, each continuing where the previous row's code
// ended.
int64_t packbits_decode_strip(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t row_bytes, int64_t rows,
                              RFILE *) {
    int64_t pos = 0;
    for (int64_t r = 0; r < rows; ++r) {
        int64_t produced = 0;
        pos += packbits_decode_row(in + pos, in_len - pos, out + r * row_bytes, row_bytes, &produced);
        // A short row ends the strip, and its index equals the number of whole rows before it:
        // running dry in the fourth row returns 3.
        if (produced < row_bytes) return r;
    }
    return rows;
}

bool packbits_encode_strip(const uint8_t *in, int64_t row_bytes, int64_t rows, std::vector<uint8_t> &out, void *,
                           RFILE *) {
    const size_t at = out.size();
    // The bound is taken per row and then multiplied, because each row is coded on its own and no
    // packet crosses a row end. The row-by-row decoder relies on that.
    out.resize(at + static_cast<size_t>(packbits_encode_bound(row_bytes) * rows));
    size_t o = at;
    for (int64_t r = 0; r < rows; ++r) o += static_cast<size_t>(packbits_encode_bytes(in + r * row_bytes, out.data() + o, row_bytes));
    out.resize(o);
    return true;
}

// A raw copy limited by the shorter of source and strip. A trailing partial row is copied but not
// counted: 250 bytes for four rows of 100 return 2.
int64_t none_decode_strip(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t row_bytes, int64_t rows, RFILE *) {
    const int64_t n = in_len < row_bytes * rows ? in_len : row_bytes * rows;
    if (n <= 0) return 0;
    std::memcpy(out, in, static_cast<size_t>(n));
    return row_bytes > 0 ? n / row_bytes : rows;
}

bool none_encode_strip(const uint8_t *in, int64_t row_bytes, int64_t rows, std::vector<uint8_t> &out, void *, RFILE *) {
    out.insert(out.end(), in, in + row_bytes * rows);
    return true;
}

const RklStripCodec kCodecs[] = {
    {1, "none", none_decode_strip, none_encode_strip},
    {5, "LZW", lzw_decode_strip, lzw_encode_strip},
    {32773, "PackBits", packbits_decode_strip, packbits_encode_strip},
};

}  // namespace

namespace rastkit {
// The reference in the loop matters: the returned pointer leads into the static table, so it stays
// valid for the whole run and the caller must not free it.
const RklStripCodec *strip_codec(int compression) {
    for (const auto &c : kCodecs) {
        if (c.compression == compression) return &c;
    }
    return nullptr;
}
}  // namespace rastkit
