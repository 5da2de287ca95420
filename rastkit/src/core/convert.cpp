// Conversions without a handle: bit packing, byte order and VAX D floating.
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/core/bilevel.h"

#include "platform/bytes/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

using quandor::bytes::load_u16;
using quandor::bytes::store_u16;

}  // namespace

namespace rastkit {

// Whole bytes are flipped first, then the padding is masked off. For width 10, two bytes are
// flipped and the mask 0xFF00 >> 2, cut to 8 bits, is 0xC0, which keeps the two pixels of the last
// byte.
void invert_bit_row(uint8_t *row, int64_t width) {
    if (width <= 0) return;
    const int64_t bytes = (width + 7) / 8;
    for (int64_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    if (width % 8 != 0) row[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width % 8));
}

void invert_packed_line(uint16_t *line, int64_t width) {
    if (width <= 0) return;
    const int64_t words = (width + 15) / 16;
    for (int64_t i = 0; i < words; ++i) line[i] = static_cast<uint16_t>(~line[i]);
    // Width 20 leaves 4 pixels in the second word, so the mask becomes 0xF000. At a multiple of 16
    // there is no padding and the step is skipped.
    if (width % 16 != 0) line[words - 1] &= static_cast<uint16_t>(0xFFFF0000u >> (width % 16));
}

// Starts at the word holding pixel `width` and clears to the end of the buffer. With width 20 and
// 5 bytes, word 1 keeps its top 4 bits and the single byte of word 2 becomes zero. A negative
// width counts as 0 and clears everything.
void clear_packed_tail(unsigned char *line, int64_t width, int64_t bytes) {
    if (line == nullptr) return;
    width = std::max<int64_t>(width, 0);
    for (int64_t w = width / 16; 2 * w < bytes; ++w) {
        const int64_t keep = std::min<int64_t>(std::max<int64_t>(width - 16 * w, 0), 16);
        if (keep == 16) continue;
        const auto mask = static_cast<uint16_t>(0xFFFF0000u >> keep);
        const size_t n = 2 * w + 2 <= bytes ? 2 : 1;
        uint16_t word = 0;
        // Copying through a local word allows an unaligned `line`. With one byte left, it lands in
        // the word's first byte in memory, so the mask hits the right pixels in either byte order.
        std::memcpy(&word, line + 2 * w, n);
        word &= mask;
        std::memcpy(line + 2 * w, &word, n);
    }
}

}  // namespace rastkit

extern "C" {

// A pixel at or above `threshold` sets its bit, the first pixel going to bit 15. Returns 0 even
// when a pointer is null and nothing is written.
RKL_API int rkl_pack_binary(unsigned short *packed, const unsigned char *pixels, int count, int threshold) {
    if (packed == nullptr || pixels == nullptr) return 0;
    unsigned short word = 0;
    int bit = 0;
    for (int i = 0; i < count; ++i) {
        if (pixels[i] >= threshold) word = static_cast<unsigned short>(word | (0x8000u >> bit));
        if (++bit == 16) {
            *packed++ = word;
            word = 0;
            bit = 0;
        }
    }
    // Only a partly filled word is still pending here, with its unused low bits clear. A count of
    // 32 has already stored both words and must not write a third.
    if (bit != 0) *packed = word;
    return 0;
}

RKL_API const unsigned short *rkl_unpack_binary(const unsigned short *packed, unsigned char *pixels, int count,
                                                int value0, int value1) {
    if (packed == nullptr || pixels == nullptr) return packed;
    for (int i = 0; i < count; ++i) {
        const unsigned short w = packed[i / 16];
        pixels[i] = static_cast<unsigned char>((w & (0x8000u >> (i % 16))) ? value1 : value0);
    }
    // Points past the last word used, so a caller can go on with the next line: 20 pixels advance
    // by 2 words.
    return count > 0 ? packed + (count + 15) / 16 : packed;
}

RKL_API unsigned short rkl_swapshort(unsigned short v) { return static_cast<unsigned short>((v >> 8) | (v << 8)); }

RKL_API uint32_t rkl_swaplong(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The bytes are mirrored in a buffer, since a double has no shift operators.
RKL_API double rkl_swapdouble(double v) {
    unsigned char b[8];
    std::memcpy(b, &v, 8);
    for (int i = 0; i < 4; ++i) std::swap(b[i], b[7 - i]);
    double r;
    std::memcpy(&r, b, 8);
    return r;
}

// Converts one 8-byte VAX D value, most significant word first. Returns 1 for a null pointer,
// otherwise 0.
RKL_API int rkl_vax_ieee_dbl(const void *vax, double *out) {
    if (vax == nullptr || out == nullptr) return 1;
    const auto *p = static_cast<const unsigned char *>(vax);
    const uint16_t w0 = load_u16(p), w1 = load_u16(p + 2), w2 = load_u16(p + 4), w3 = load_u16(p + 6);
    if (w0 == 0 && w1 == 0 && w2 == 0 && w3 == 0) {
        *out = 0.0;
        return 0;
    }
    const uint64_t sign = (w0 >> 15) & 1u;
    // VAX D has bias 128 and a fraction of the form 0.1f, IEEE has bias 1023 and 1.f, so the
    // fields differ by 1023 - 129 = 894. The value 1.0 has first word 0x4080, field 129, and 129 +
    // 894 = 1023.
    const uint64_t exponent = ((w0 >> 7) & 0xFFu) + 894u;
    const uint64_t fraction55 = (static_cast<uint64_t>(w0 & 0x7Fu) << 48) | (static_cast<uint64_t>(w1) << 32) |
                                (static_cast<uint64_t>(w2) << 16) | w3;
    // The VAX fraction has 55 bits and the IEEE one 52; the lowest three are cut off, not rounded.
    const uint64_t bits = (sign << 63) | ((exponent & 0x7FFu) << 52) | (fraction55 >> 3);
    std::memcpy(out, &bits, 8);
    return 0;
}

// The reverse of rkl_vax_ieee_dbl for `count` doubles. Each element is read whole before its 8
// bytes are written, so `in` and `out` may be the same buffer.
RKL_API int rkl_flt32_to_fltvax(int count, const double *in, void *out) {
    if (in == nullptr || out == nullptr) return 1;
    auto *p = static_cast<unsigned char *>(out);
    for (int i = 0; i < count; ++i, p += 8) {
        uint64_t bits;
        std::memcpy(&bits, &in[i], 8);
        // The sign is ignored in this test so that -0.0 also becomes eight zero bytes; on a VAX, a
        // set sign with a zero exponent is a reserved operand, not a number.
        if ((bits & 0x7FFFFFFFFFFFFFFFull) == 0) {
            std::memset(p, 0, 8);
            continue;
        }
        const uint64_t sign = bits >> 63;
        const uint64_t exponent = (((bits >> 52) & 0x7FFu) - 894u) & 0xFFu;
        // Widening 52 bits to 55 leaves the low three zero, so no precision is lost in this
        // direction.
        const uint64_t fraction55 = (bits & 0xFFFFFFFFFFFFFull) << 3;
        store_u16(p, static_cast<uint16_t>((sign << 15) | (exponent << 7) | ((fraction55 >> 48) & 0x7Fu)));
        store_u16(p + 2, static_cast<uint16_t>(fraction55 >> 32));
        store_u16(p + 4, static_cast<uint16_t>(fraction55 >> 16));
        store_u16(p + 6, static_cast<uint16_t>(fraction55));
    }
    return 0;
}

}  // extern "C"
