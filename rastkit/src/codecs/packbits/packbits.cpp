// PackBits coder (see packbits.h).
#include "rastkit/src/codecs/packbits/packbits.h"

#include <cstring>
#include <vector>

extern "C" {

// Packs bytes into PackBits packets, unpacks one row of them, and turns black and white run
// lengths into lines of bits. A header n of 0 or more is followed by n + 1 literal bytes, a
// negative one by a single byte to repeat 1 - n times, and -128 stands alone and is skipped.
// packbits_encode_runs builds a line in memory and hands it to packbits_encode_bytes. The decoder
// stops at the row's count or the source's end and returns the bytes consumed.
int64_t packbits_decode_row(const uint8_t *source, int64_t source_length, uint8_t *dest, int64_t count,
                            int64_t *produced) {
    int64_t in = 0, out = 0;
    while (out < count && in < source_length) {
        const int n = static_cast<int8_t>(source[in++]);
        if (n >= 0) {
            int64_t len = n + 1;
            if (len > count - out) len = count - out;
            if (len > source_length - in) len = source_length - in;
            std::memcpy(dest + out, source + in, static_cast<size_t>(len));
            out += len;
            in += n + 1 <= source_length - in ? n + 1 : source_length - in;
        } else if (n != -128) {
            if (in >= source_length) break;
            int64_t len = 1 - n;
            if (len > count - out) len = count - out;
            std::memset(dest + out, source[in++], static_cast<size_t>(len));
            out += len;
        }
    }
    if (produced != nullptr) *produced = out;
    return in;
}

// Allows one header per 64 literal bytes plus 2: 100 bytes give 100 + 2 + 2 = 104.
int64_t packbits_encode_bound(int64_t count) { return count + (count + 63) / 64 + 2; }

int64_t packbits_encode_bytes(const uint8_t *source, uint8_t *dest, int64_t count) {
    int64_t i = 0, o = 0;
    while (i < count) {
        // Catching the lone last byte here keeps source[i + 1] inside the input.
        if (i + 1 == count) {
            dest[o++] = 0;
            dest[o++] = source[i++];
            break;
        }
        if (source[i + 1] == source[i]) {
            const uint8_t b = source[i];
            int64_t run = 2;
            while (i + run < count && source[i + run] == b) ++run;
            i += run;
            while (run >= 64) {
                dest[o++] = static_cast<uint8_t>(-63);
                dest[o++] = b;
                run -= 64;
            }
            // A run of 65 leaves 1 here, and 1 - 1 = 0 makes it a literal of one byte.
            if (run >= 1) {
                dest[o++] = static_cast<uint8_t>(1 - run);
                dest[o++] = b;
            }
            continue;
        }
        // literal: up to three equal bytes ahead, 64 bytes or the end
        const int64_t start = i;
        int64_t len = 0;
        while (i < count && len < 64) {
            // A mere pair stays in the literal, since its own packet would also take two bytes.
            if (i + 2 < count && source[i] == source[i + 1] && source[i] == source[i + 2]) break;
            ++i;
            ++len;
        }
        dest[o++] = static_cast<uint8_t>(len - 1);
        std::memcpy(dest + o, source + start, static_cast<size_t>(len));
        o += len;
    }
    return o;
}

int64_t packbits_encode_runs(const uint16_t *runs, uint8_t *dest, int32_t width) {
    // Build the line's bytes (white 0x00, black 0xFF, mixed bytes MSB first)
    // and code them; whole-byte runs become repeat packets.
    const int32_t nbytes = (width + 7) / 8;
    std::vector<uint8_t> line(static_cast<size_t>(nbytes), 0);
    int32_t pos = 0;
    bool black = false;
    // Runs alternate, white first, and must add up to at least width, as nothing else ends the
    // loop.
    for (int i = 0; pos < width; ++i) {
        int32_t r = runs[i];
        if (r > width - pos) r = width - pos;
        if (black) {
            for (int32_t p = pos; p < pos + r;) {
                // Runs 3, 13, 4 blacken pixels 3 to 15: five single bits give 0x1F, then pixel 8
                // starts a whole 0xFF.
                if ((p & 7) == 0 && pos + r - p >= 8) {
                    line[static_cast<size_t>(p >> 3)] = 0xFF;
                    p += 8;
                } else {
                    line[static_cast<size_t>(p >> 3)] |= static_cast<uint8_t>(0x80U >> (p & 7));
                    ++p;
                }
            }
        }
        pos += r;
        black = !black;
    }
    return packbits_encode_bytes(line.data(), dest, nbytes);
}

int32_t runs_to_bits(int32_t width, const uint16_t *runs, uint8_t *dest) {
    int32_t pos = 0;
    bool black = false;
    std::memset(dest, 0, static_cast<size_t>((width + 7) / 8));
    for (int i = 0; pos < width; ++i) {
        int32_t r = runs[i];
        if (r > width - pos) r = width - pos;
        if (black) {
            // The first pixel is bit 0 here, not the top bit as in packbits_encode_runs: runs 3,
            // 13 give 0xF8, 0xFF.
            for (int32_t p = pos; p < pos + r; ++p) dest[p >> 3] |= static_cast<uint8_t>(1U << (p & 7));
        }
        pos += r;
        black = !black;
    }
    return (width + 7) / 8 + 1;
}

}  // extern "C"
