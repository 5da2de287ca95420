// LZW coder (see lzw.h).
#include "rastkit/src/codecs/lzw/lzw.h"

#include "rastkit/src/core/rfile.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kClear = 256, kEnd = 257;
constexpr int kMaxCodes = 4096;

// Hash key of the string "prefix code + byte".
inline uint32_t key_of(uint32_t prefix, uint32_t byte) { return (prefix << 8) | byte; }

}  // namespace

extern "C" {

void lzw_put_bits(int count, int64_t *bit_pos, uint8_t *dest, uint32_t value) {
    for (int i = count - 1; i >= 0; --i) {
        const int64_t p = *bit_pos;
        uint8_t &b = dest[p >> 3];
        const int shift = 7 - static_cast<int>(p & 7);
        if (shift == 7) b = 0;
        if ((value >> i) & 1U) b = static_cast<uint8_t>(b | (1U << shift));
        *bit_pos = p + 1;
    }
}

uint32_t lzw_get_bits(int count, int64_t *bit_pos, const uint8_t *source, int64_t source_bits) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t p = *bit_pos;
        const uint32_t bit = p < source_bits ? (source[p >> 3] >> (7 - (p & 7))) & 1U : 0U;
        v = (v << 1) | bit;
        *bit_pos = p + 1;
    }
    return v;
}

}  // extern "C"

// ---- encoder ----------------------------------------------------------------

namespace {

// Output bit sink: whole bytes at a time.
struct BitSink {
    uint8_t *out;
    int64_t n = 0;
    uint32_t acc = 0;
    int bits = 0;
    void put(uint32_t code, int width) {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) {
            bits -= 8;
            out[n++] = static_cast<uint8_t>(acc >> bits);
        }
        acc &= (1U << bits) - 1U;
    }
    void flush() {
        if (bits > 0) out[n++] = static_cast<uint8_t>(acc << (8 - bits));
        bits = 0;
        acc = 0;
    }
};

}  // namespace

// Empties the string index.
static void lzw_reset_buckets(TiffLzwEncoder *enc) {
    for (int i = 0; i < kLzwHashSize; ++i) enc->buckets[i] = -1;
}

// Table back to the 256 roots.
static void lzw_reset_table(TiffLzwEncoder *enc) {
    for (int i = 0; i < 256; ++i) enc->table[i] = {1, 0, static_cast<uint8_t>(i)};
    lzw_reset_buckets(enc);
}

// Looks for "prefix + byte"; returns its code or -1.
static int lzw_find_string(const TiffLzwEncoder *enc, uint32_t prefix, uint32_t byte) {
    const uint32_t key = key_of(prefix, byte);
    uint32_t slot = key % kLzwHashSize;
    for (;;) {
        const int32_t e = enc->buckets[slot];
        if (e < 0) return -1;
        if ((static_cast<uint32_t>(e) >> 12) == key) return e & 0xFFF;
        slot = slot + 1 == kLzwHashSize ? 0 : slot + 1;
    }
}

static void lzw_add_entry(TiffLzwEncoder *enc, int code, uint32_t prefix, uint32_t byte) {
    enc->table[code] = {enc->table[prefix].length + 1, static_cast<uint16_t>(prefix), static_cast<uint8_t>(byte)};
}

static void lzw_add_string(TiffLzwEncoder *enc, int code, uint32_t prefix, uint32_t byte) {
    lzw_add_entry(enc, code, prefix, byte);
    const uint32_t key = key_of(prefix, byte);
    uint32_t slot = key % kLzwHashSize;
    while (enc->buckets[slot] >= 0) slot = slot + 1 == kLzwHashSize ? 0 : slot + 1;
    enc->buckets[slot] = static_cast<int32_t>((key << 12) | static_cast<uint32_t>(code));
}

extern "C" {

int64_t tif_lzw_encode_bound(int64_t length) {
    // 12 bits per input byte at worst, a Clear code every 3838 codes, plus
    // Clear, last code and end code.
    return length * 2 + 16;
}

void tif_lzw_free_encoder(TiffLzwEncoder *enc) {
    if (enc == nullptr) return;
    std::free(enc->string_buf);
    std::free(enc->table);
    std::free(enc->buckets);
    enc->string_buf = nullptr;
    enc->table = nullptr;
    enc->buckets = nullptr;
    enc->cur_len = 0;
}

int64_t tif_lzw_encode(const uint8_t *source, uint8_t *dest, int64_t length, TiffLzwEncoder *enc, RFILE *h) {
    if (enc->table == nullptr) enc->table = static_cast<TiffLzwEncoder::Entry *>(std::malloc(sizeof(TiffLzwEncoder::Entry) * kMaxCodes));
    if (enc->buckets == nullptr) enc->buckets = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * kLzwHashSize));
    if (enc->table == nullptr || enc->buckets == nullptr) {
        return RKL_RAISE_R(h, RKL_MALLOC, "LZW encoder", 0);
    }
    lzw_reset_table(enc);
    BitSink sink{dest};
    int width = 9;
    int highest = kEnd;
    sink.put(kClear, width);
    if (length <= 0) {
        sink.put(kEnd, width);
        sink.flush();
        return sink.n;
    }
    uint32_t cur = source[0];
    enc->cur_len = 1;
    for (int64_t i = 1; i < length; ++i) {
        const uint32_t b = source[i];
        const int found = lzw_find_string(enc, cur, b);
        if (found >= 0) {
            cur = static_cast<uint32_t>(found);
            ++enc->cur_len;
            continue;
        }
        sink.put(cur, width);
        const int code = ++highest;
        lzw_add_string(enc, code, cur, b);
        if (code == 4094) {
            sink.put(kClear, width);
            lzw_reset_buckets(enc);
            highest = kEnd;
            width = 9;
        } else if (code == 2047) {
            width = 12;
        } else if (code == 1023) {
            width = 11;
        } else if (code == 511) {
            width = 10;
        }
        cur = b;
        enc->cur_len = 1;
    }
    sink.put(cur, width);
    // The decoder adds one more entry after the last code before it reads
    // the end code: follow its width change so both agree.
    const int after = highest + 1;
    if (after == 511) width = 10;
    else if (after == 1023) width = 11;
    else if (after == 2047) width = 12;
    sink.put(kEnd, width);
    sink.flush();
    return sink.n;
}

}  // extern "C"

// ---- decoder ----------------------------------------------------------------
//
// Every string of the table is a stretch of the output already written: the
// string of a new code is the previous code's output followed by the first
// byte of the current output, which sits right behind it.  So the table holds
// (position, length) pairs into the output and each output is one block copy;
// nothing grows across table resets.

extern "C" int tif_lzw_decode(const uint8_t *source, int64_t source_length, uint8_t *dest, int root_width,
                              int64_t limit, RFILE *h, int64_t *produced) {
    if (produced != nullptr) *produced = 0;
    if (root_width < 2 || root_width > 8 || source_length < 0) return RKL_RAISE_R(h, RKL_READFAIL, "LZW root width", 0);
    const int clear = 1 << root_width, end = clear + 1;
    struct Str {
        int64_t pos;
        int32_t len;
    };
    static thread_local Str table[kMaxCodes];
    int64_t out = 0;
    int width = root_width + 1;
    int next = end + 1;  // next free code
    int prev = -1;       // previous code, -1 right after a Clear
    bool ok = true;

    // Width for the next read: one code early.
    auto width_for = [&](int free_code) {
        int w = root_width + 1;
        while (w < 12 && (1 << w) < free_code + 2) ++w;
        return w;
    };

    uint64_t acc = 0;
    int acc_bits = 0;
    int64_t byte_pos = 0;
    for (;;) {
        if (acc_bits < width) {
            while (acc_bits <= 56 && byte_pos < source_length) {
                acc = (acc << 8) | source[byte_pos++];
                acc_bits += 8;
            }
            if (acc_bits < width) break;  // source ended without an end code
        }
        acc_bits -= width;
        const int code = static_cast<int>((acc >> acc_bits) & ((1U << width) - 1U));

        if (code == end) break;
        if (code == clear) {
            next = end + 1;
            width = root_width + 1;
            prev = -1;
            continue;
        }
        int64_t spos;
        int32_t slen;
        if (code < clear) {
            if (out + 1 > limit) break;
            dest[out] = static_cast<uint8_t>(code);
            spos = out;
            slen = 1;
        } else if (prev < 0) {
            // after a Clear only a root may come
            ok = false;
            break;
        } else if (code < next) {
            if (code == end) break;
            const Str s = table[code];
            if (out + s.len > limit) {
                // The output ends inside this string: its first bytes fill it.
                std::memmove(dest + out, dest + s.pos, static_cast<size_t>(limit - out));
                out = limit;
                break;
            }
            uint8_t *d = dest + out;
            const uint8_t *from = dest + s.pos;
            if (s.len <= 8 && out + 8 <= limit && d - from >= 8) {
                // short strings: one 8-byte move (the bytes past the string
                // are overwritten by the next output)
                uint64_t w;
                std::memcpy(&w, from, 8);
                std::memcpy(d, &w, 8);
            } else {
                std::memcpy(d, from, static_cast<size_t>(s.len));
            }
            spos = out;
            slen = s.len;
        } else if (code == next) {
            // the previous string followed by its own first byte
            const Str p = prev < clear ? Str{-1, 1} : table[prev];
            const int32_t len = p.len + 1;
            const int64_t ppos = prev < clear ? -1 : p.pos;
            if (out + len > limit) {
                // The output ends inside this string: its first bytes fill it.
                for (int64_t k = 0; out < limit; ++k, ++out)
                    dest[out] = ppos < 0 ? static_cast<uint8_t>(prev) : dest[k < p.len ? ppos + k : ppos];
                break;
            }
            if (ppos < 0) {
                dest[out] = static_cast<uint8_t>(prev);
                dest[out + 1] = static_cast<uint8_t>(prev);
            } else {
                std::memmove(dest + out, dest + ppos, static_cast<size_t>(p.len));
                dest[out + p.len] = dest[ppos];
            }
            spos = out;
            slen = len;
        } else {
            ok = false;  // a code past the table
            break;
        }
        if (prev >= 0) {
            // new entry: previous string + first byte of this output, which
            // lies right behind the previous output
            table[next] = Str{out - (prev < clear ? 1 : table[prev].len), (prev < clear ? 1 : table[prev].len) + 1};
            ++next;
            if (next >= 4095) {
                // table full without a Clear: start again from the roots
                next = end + 1;
                width = root_width + 1;
                out += slen;
                prev = -1;
                continue;
            }
        }
        width = width_for(next);
        out += slen;
        prev = code;
        (void)spos;
    }
    if (produced != nullptr) *produced = out;
    if (!ok) return RKL_RAISE_R(h, RKL_READFAIL, "LZW code past the table", 0);
    return 1;
}
