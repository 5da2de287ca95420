// TRVN line writing in every storage form, plain or with scan-line headers.
//
// An encoder turns one line into units: pieces of the storage form that a
// scan-line record may begin with (a clear/set run pair, a value/count pair,
// a colour run record, a sample).  Plain lines are the units back to back;
// with scan-line headers the units are grouped into records of at most
// 65530 bytes, each with a correct word count and the pixel where it
// begins, so that a line longer than one buffer is still read back whole.
#include "rastkit/src/formats/trvn/trvn.h"
#include "rastkit/src/formats/trvn/trvn_jpeg.h"

#include "rastkit/src/codecs/ccitt/ccitt_lines.h"
#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rastkit;
using namespace trvn;

namespace {

// `off` and `len` are byte positions in Encoded::bytes. `pixels` is what the piece covers of the
// line, and trv_write_record adds these up to get the pixel at which the next record begins.
struct Unit {
    size_t off;
    size_t len;
    int64_t pixels;
};

// Units must lie back to back in `bytes` and in line order. trv_write_record adds up their lengths
// and copies the whole group with one memcpy from the first unit's offset, so a gap or a swapped
// unit would put the wrong bytes into a record.
struct Encoded {
    std::vector<uint8_t> bytes;
    std::vector<Unit> units;
    void add16(uint32_t w) {
        const size_t n = bytes.size();
        bytes.resize(n + 2);
        put16(bytes.data() + n, w);
    }
    // Call this after the bytes of the unit have been appended: its length is taken as everything
    // from `from` to the present end of `bytes`.
    void unit(size_t from, int64_t pixels) { units.push_back(Unit{from, bytes.size() - from, pixels}); }
};

// Bytes per sample of the plain types 2 to 8. Other types give 0, which trv_put_line avoids by
// calling this only from the cases 2 to 8.
int sample_bytes(int dtype) {
    switch (dtype) {
        case 2: return 1;
        case 3: return 2;
        case 4: case 5: return 4;
        case 6: case 7: return 8;
        case 8: return 16;
        default: return 0;
    }
}

bool has_scan(const RFILE *h) { return (h->flags & kFlagScanHeaders) != 0; }

// The element size is 1, so the returned count is in bytes and a short write shows up as a
// mismatch. Zero bytes succeed without a call to the stream.
bool write_all(RFILE *h, const uint8_t *p, size_t n) { return n == 0 || h->io_write(p, 1, n, h->stream) == n; }

// Binary runs of a packed line (bit 15 first): pairs of (clear, set) runs,
// each run at most 32767 pixels; a run that reaches 32767 is closed with a
// zero-length run of the other colour.  Ends with a clear run.
void trv_encode_binary_runs(const uint16_t *packed, int64_t x, Encoded &e) {
    // Colours alternate from clear, so the colour of a run follows from its index alone. A line
    // that starts with a set pixel therefore gets a clear run of 0 first: 3 set then 5 clear
    // pixels give 0, 3, 5.
    std::vector<uint32_t> runs;
    int64_t i = 0;
    bool set = false;
    while (i < x) {
        int64_t j = i;
        while (j < x && (((packed[j >> 4] >> (15 - (j & 15))) & 1) != 0) == set) ++j;
        runs.push_back(static_cast<uint32_t>(j - i));
        i = j;
        set = !set;
    }
    if (runs.empty()) runs.push_back(0);
    // An even count means that the line ended in a set run. The added 0 makes the count odd, which
    // the pairing below needs: 8 set pixels become 0, 8, 0.
    if (runs.size() % 2 == 0) runs.push_back(0);  // closing clear run
    // Split long runs: 32767, 0, 32767, 0, ..., rest.
    std::vector<uint32_t> split;
    // A split adds two entries, the full run and a zero run of the other colour, so the colour
    // order and the odd count both survive. A run of 70000 becomes 32767, 0, 32767, 0, 4466.
    for (size_t k = 0; k < runs.size(); ++k) {
        uint32_t r = runs[k];
        while (r > 32767) {
            split.push_back(32767);
            split.push_back(0);
            r -= 32767;
        }
        split.push_back(r);
    }
    // The pair is the unit, so a record begins at a clear run and its first word can be read
    // without knowing the colour reached in the record before.
    for (size_t k = 0; k + 1 < split.size(); k += 2) {
        const size_t from = e.bytes.size();
        e.add16(split[k]);
        e.add16(split[k + 1]);
        e.unit(from, int64_t{split[k]} + split[k + 1]);
    }
    // With an odd count one clear run is left over after the pairs. It becomes a unit of a single
    // word, even when its length is 0.
    const size_t from = e.bytes.size();
    e.add16(split.back());
    e.unit(from, split.back());
}

template <class Sample>
void trv_encode_pairs(const Sample *s, int64_t x, Encoded &e) {
    // A run longer than 32767 continues as another pair with the same value: 40000 equal samples
    // give (v, 32767) and (v, 7233). The value takes a full word for 8-bit samples too, and the
    // count is at least 1 because j starts one past i.
    for (int64_t i = 0; i < x;) {
        int64_t j = i + 1;
        while (j < x && s[j] == s[i] && j - i < 32767) ++j;
        const size_t from = e.bytes.size();
        e.add16(static_cast<uint32_t>(s[i]));
        e.add16(static_cast<uint32_t>(j - i));
        e.unit(from, j - i);
        i = j;
    }
}

template <class Sample>
void trv_encode_packed_pairs(const Sample *s, int64_t x, int bits, Encoded &e) {
    // The low `bits` bits of a word hold the value and the rest the count, so `bits` must be below
    // 16. Callers send 16 bits and more to trv_encode_pairs. With 4 bits the largest count that
    // fits is 4095.
    const uint32_t mask = (1u << bits) - 1;
    const int64_t max_count = (int64_t{1} << (16 - bits)) - 1;
    for (int64_t i = 0; i < x;) {
        int64_t j = i + 1;
        while (j < x && s[j] == s[i] && j - i < 65535) ++j;
        const int64_t n = j - i;
        const size_t from = e.bytes.size();
        const uint32_t v = static_cast<uint32_t>(s[i]) & mask;
        // A count field of 0 announces that the count follows in a word of its own; this is
        // unambiguous because n is at least 1. With 4 bits and value 5, a run of 300 is the one
        // word 4805 (300 * 16 + 5), while a run of 5000 is the two words 5 and 5000.
        if (n <= max_count) {
            e.add16(v | static_cast<uint32_t>(n << bits));
        } else {
            e.add16(v);
            e.add16(static_cast<uint32_t>(n));
        }
        e.unit(from, n);
        i = j;
    }
}

// Makes four-byte records with the third band first and the count last. A null band reads as 0.
// `step` is 1 for separate bands and the pixel size for interleaved ones. The count must fit a
// byte, so 600 equal pixels become runs of 255, 255 and 90.
void trv_encode_colour_runs(const uint8_t *b0, const uint8_t *b1, const uint8_t *b2, int step, int64_t x, Encoded &e) {
    auto at = [&](const uint8_t *b, int64_t i) -> uint8_t { return b != nullptr ? b[i * step] : 0; };
    for (int64_t i = 0; i < x;) {
        int64_t j = i + 1;
        while (j < x && j - i < 255 && at(b0, j) == at(b0, i) && at(b1, j) == at(b1, i) && at(b2, j) == at(b2, i)) ++j;
        const size_t from = e.bytes.size();
        e.bytes.push_back(at(b2, i));
        e.bytes.push_back(at(b1, i));
        e.bytes.push_back(at(b0, i));
        e.bytes.push_back(static_cast<uint8_t>(j - i));
        e.unit(from, j - i);
        i = j;
    }
}

// One byte-run row; a null source is a row of zeros.
void trv_encode_byte_runs(const uint8_t *s, int step, int64_t x, std::vector<uint8_t> &out) {
    auto at = [&](int64_t i) -> uint8_t { return s != nullptr ? s[i * step] : 0; };
    int64_t i = 0;
    while (i < x) {
        // A single pixel left at the end is written as a literal of one byte. Handling it first
        // keeps the comparison with at(i + 1) below inside the row.
        if (i == x - 1) {
            out.push_back(1);
            out.push_back(at(i));
            ++i;
            continue;
        }
        // Repeats have a lead byte of 128 to 255, which is 256 minus the length, and literals one
        // of 1 to 127, so the lead byte tells them apart. 300 equal bytes are split into 128, 128
        // and 44, with lead bytes 128, 128 and 212.
        if (at(i) == at(i + 1)) {
            int64_t j = i + 1;
            while (j < x && at(j) == at(i)) ++j;
            int64_t n = j - i;
            while (n > 0) {
                const int64_t m = std::min<int64_t>(n, 128);
                out.push_back(static_cast<uint8_t>(256 - m));
                out.push_back(at(i));
                n -= m;
            }
            i = j;
            continue;
        }
        // The literal stops before three equal bytes, or before two that end the row. A pair
        // elsewhere stays in it, since a separate repeat would save nothing. The row 1 2 2 3 3 3
        // becomes 3, 1, 2, 2 and then 253, 3.
        int64_t j = i;
        while (j < x && j - i < 127) {
            if (j + 2 < x && at(j) == at(j + 1) && at(j) == at(j + 2)) break;
            if (j + 1 == x - 1 && at(j) == at(j + 1)) break;
            ++j;
        }
        if (j == i) j = i + 1;
        out.push_back(static_cast<uint8_t>(j - i));
        for (int64_t k = i; k < j; ++k) out.push_back(at(k));
        i = j;
    }
}

// Writes the units of a line as scan-line records of at most `max_words`
// data words each.
bool trv_write_record(RFILE *h, const Encoded &e, size_t max_words) {
    // Callers pass 32765 or 32764 words. Adding the two words that the header's count includes
    // gives at most 32767, so the count stays positive even as a signed 16-bit number.
    const size_t max_bytes = max_words * 2;
    size_t u = 0;
    int64_t pixel = 0;
    std::vector<uint8_t> rec;
    // The second half of the condition lets a line without units through once, so that it still
    // leaves a record with a header and no data.
    while (u < e.units.size() || (u == 0 && e.units.empty())) {
        const int64_t first = pixel;
        size_t bytes = 0, end = u;
        // Takes as many whole units as fit. `pixel` moves on with them, while `first` keeps the
        // pixel at which this record begins.
        while (end < e.units.size() && bytes + e.units[end].len <= max_bytes) {
            bytes += e.units[end].len;
            pixel += e.units[end].pixels;
            ++end;
        }
        // Without this exit `u` would never advance and the loop would write empty records for
        // ever.
        if (end == u && !e.units.empty()) return false;  // a unit larger than a record
        // An odd number of bytes is rounded up to a word, and the zero fill of `rec` supplies the
        // padding. Five one-byte samples take 3 data words, a stored count of 5 and a record of 14
        // bytes.
        const size_t words = (bytes + 1) / 2;
        rec.assign(8 + 2 * words, 0);
        put16(rec.data(), kScanType);
        put16(rec.data() + 2, static_cast<uint32_t>(words + 2));
        // The stored line number counts from 1, whereas the pixel after it counts from 0 and is
        // held at 65535 when the record begins further along.
        put16(rec.data() + 4, static_cast<uint32_t>(h->cur_line + 1));
        put16(rec.data() + 6, static_cast<uint32_t>(std::min<int64_t>(first, 0xFFFF)));
        if (bytes > 0) std::memcpy(rec.data() + 8, e.bytes.data() + e.units[u].off, bytes);
        if (!write_all(h, rec.data(), rec.size())) return false;
        if (e.units.empty()) break;
        u = end;
    }
    return true;
}

// Common end of the unit encoders: returns the line width on success, or 0 with RKL_WRITEFAIL set.
// `max_words` matters only with scan-line headers; a plain line goes out in one write of any
// length.
int emit(RFILE *h, const Encoded &e, size_t max_words) {
    const bool ok = has_scan(h) ? trv_write_record(h, e, max_words) : write_all(h, e.bytes.data(), e.bytes.size());
    if (!ok) return RKL_RAISE_R(h, RKL_WRITEFAIL, "trv_put_line", 0);
    return h->xsize;
}

// Samples of s bytes as units of one sample each (records split at samples).
void sample_units(const uint8_t *p, int64_t x, int sb, Encoded &e) {
    // The bytes are taken over unchanged, so a caller that needs another byte order has to convert
    // first, as trv_put_line16 does.
    e.bytes.assign(p, p + x * sb);
    e.units.reserve(static_cast<size_t>(x));
    for (int64_t i = 0; i < x; ++i) e.units.push_back(Unit{static_cast<size_t>(i * sb), static_cast<size_t>(sb), 1});
}

// The last word may hold fewer than 16 pixels of the line: a width of 20 gives units of 16 and 4
// pixels, which keeps the start pixels of the records right.
void packed_units(const uint16_t *w, int64_t x, Encoded &e) {
    const int64_t words = (x + 15) / 16;
    for (int64_t i = 0; i < words; ++i) {
        const size_t from = e.bytes.size();
        e.add16(w[i]);
        e.unit(from, std::min<int64_t>(16, x - 16 * i));
    }
}

// Checks that every writer runs first; returns false with the error word set.
bool put_checks(RFILE *h, int64_t limit, const char *note) {
    TrvnSpecs *s = trv_specs(h);
    if (geti32(s->header->bytes + kNextImage) != 0) {
        RKL_RAISE(h, RKL_NOIMAGE, note);
        return false;
    }
    if (!writable(h)) {
        RKL_RAISE(h, RKL_NOTWRITABLE, note);
        return false;
    }
    // Lines of these types have a fixed size when there are no scan-line headers, so they can be
    // overwritten in place. The length of a compressed line depends on its content.
    const int dt = s->spec_dtype;
    const bool uncompressed = (dt >= 1 && dt <= 8) || dt == 28 || dt == 69;
    if ((h->open_mode & (kModeModify | kModeWriteRead)) && (!uncompressed || has_scan(h)) &&
        (h->flags & kFlagHeaderWritten)) {
        // Reading one byte tells whether data already lies at this position. At the end of the
        // stream the line is an append and is allowed; otherwise it is refused. The seek undoes
        // the read, so the line is written where the stream stood before.
        const int64_t pos = h->io_tell(h->stream);
        const int c = h->io_getc(h->stream);
        h->io_seek(h->stream, pos < 0 ? 0 : pos, 0);
        if (c != -1) {
            RKL_RAISE(h, RKL_MODCOMP, "Cannot modify compressed or scan format data");
            return false;
        }
    }
    // The first line written brings out the header, so this has to come before any line data. Raw
    // handles get no header.
    if (!(h->flags & (kFlagHeaderWritten | kFlagRaw)) && h->Wrt_hdr(h) != 0) return false;
    if (h->cur_line < 0 || h->cur_line >= limit) {
        RKL_RAISE(h, RKL_PASTEND, note);
        return false;
    }
    return true;
}

// Supplies a general write error for a result of 0, but only when no error is set yet, so that a
// more exact error from further down is kept.
int finish_put(RFILE *h, int r) {
    if (r == 0 && h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, "trv_put_line");
    return r;
}

// Interleaves one uncompressed line with band 0 first, the reverse of the order in colour runs.
// `pixels` takes precedence over `bands`. A missing band leaves zeros: three bands written with
// four bytes per pixel get 0 as the fourth byte.
int put_pixels(RFILE *h, void *const *bands, int nb, const uint8_t *pixels, int step, int per_pixel) {
    const int64_t x = h->xsize;
    std::vector<uint8_t> out(static_cast<size_t>(x * per_pixel), 0);
    for (int band = 0; band < per_pixel; ++band) {
        const uint8_t *src = pixels != nullptr ? pixels + band : (band < nb ? static_cast<const uint8_t *>(bands[band]) : nullptr);
        if (src == nullptr) continue;
        const int st = pixels != nullptr ? step : 1;
        for (int64_t i = 0; i < x; ++i) out[static_cast<size_t>(i * per_pixel + band)] = src[i * st];
    }
    if (!write_all(h, out.data(), out.size())) return RKL_RAISE_R(h, RKL_WRITEFAIL, "trv_put_line", 0);
    return h->xsize;
}

// The bands are encoded one after another into one buffer, and no run crosses from one band into
// the next. A band that the caller did not supply is still written, as a row of zeros, so the
// number of rows is fixed by the type.
int put_byte_rows(RFILE *h, int rows, void *const *bands, int nb, const uint8_t *pixels, int step) {
    std::vector<uint8_t> out;
    for (int band = 0; band < rows; ++band) {
        const uint8_t *src = pixels != nullptr ? pixels + band : (band < nb ? static_cast<const uint8_t *>(bands[band]) : nullptr);
        trv_encode_byte_runs(src, pixels != nullptr ? step : 1, h->xsize, out);
    }
    if (!write_all(h, out.data(), out.size())) return RKL_RAISE_R(h, RKL_WRITEFAIL, "trv_put_line", 0);
    return h->xsize;
}

}  // namespace

// Group 4 line from a run-length line (already checked to cover the width,
// here as its packed form): the whole image is one stream written at the
// last line.
int trv_encode_g4_runs(RFILE *h, const uint16_t *packed) {
    if (h->decode_state == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "trv_encode_g4_runs", 0);
    return cit_g4_putline(h, reinterpret_cast<const unsigned short *>(packed));
}

// Encodes one line at the present stream position and returns the width, or 0 on failure. It does
// not check the line number, write access or the header; trv_putline does that through put_checks
// before calling it.
int trv_put_line(RFILE *h, int count, void **buffers) {
    const int dt = trv_specs(h)->spec_dtype;
    const int64_t x = h->xsize;
    if (buffers == nullptr || count < 1) return RKL_RAISE_R(h, RKL_BADVALUE, "trv_put_line", 0);
    if (trv_is_jpeg_type(dt)) {
        // Lines are collected and the whole image is compressed at the last line.
        if (trv_check_jpeg(h, 0x80000000u) != 0) return 0;
        return trv_jpeg_put_line(h, count, buffers);
    }
    const bool scan = has_scan(h);
    auto *b0 = static_cast<const uint8_t *>(buffers[0]);
    // The types named here may come without a first band, because their encoders read a null band
    // as zeros. The others read the buffer directly or are refused.
    if (b0 == nullptr && dt != 27 && dt != 67 && dt != 25 && dt != 69)
        return RKL_RAISE_R(h, RKL_NOOUTBUF, "trv_put_line", 0);
    Encoded e;
    switch (dt) {
        case 1:
            packed_units(reinterpret_cast<const uint16_t *>(b0), x, e);
            return emit(h, e, 32765);
        case 2: case 3: case 4: case 5: case 6: case 7: case 8: {
            const int sb = sample_bytes(dt);
            // Without scan-line headers the caller's buffer is written as it is, which saves the
            // copy and one Unit per sample.
            if (!scan) return write_all(h, b0, static_cast<size_t>(x * sb)) ? h->xsize
                                                                             : RKL_RAISE_R(h, RKL_WRITEFAIL, "trv_put_line", 0);
            sample_units(b0, x, sb, e);
            // 32764 words are 65528 bytes, a multiple of 8, so samples of 1, 2, 4 or 8 bytes fill
            // a record exactly. Samples of 16 bytes stop at 4095, or 65520 bytes.
            return emit(h, e, 32764);
        }
        case 9:
            trv_encode_binary_runs(reinterpret_cast<const uint16_t *>(b0), x, e);
            // Run pairs take 4 bytes and the closing clear run 2, so the 65530 bytes allowed here
            // hold 16382 pairs and still the closing word.
            return emit(h, e, 32765);
        case 10:
            trv_encode_pairs(b0, x, e);
            return emit(h, e, 32764);
        case 26:
            // From 16 bits on the value leaves no room for a count in its word, so the two-word
            // pairs are used.
            if (h->bits >= 16) trv_encode_pairs(b0, x, e);
            else trv_encode_packed_pairs(b0, x, h->bits, e);
            return emit(h, e, 32764);
        case 23: case 24:
            // The fax coders take the packed line themselves and give back no units, so there is
            // nothing that could be grouped into records.
            if (scan) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_line", 0);
            return dt == 23 ? cit_g3_putline(h, reinterpret_cast<const unsigned short *>(b0))
                            : cit_g4_putline(h, reinterpret_cast<const unsigned short *>(b0));
        case 25:
            trv_encode_colour_runs(b0, count > 1 ? static_cast<const uint8_t *>(buffers[1]) : nullptr,
                               count > 2 ? static_cast<const uint8_t *>(buffers[2]) : nullptr, 1, x, e);
            return emit(h, e, 32764);
        case 27: case 29: case 67:
            if (scan) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_line", 0);
            return put_byte_rows(h, dt == 27 ? 3 : dt == 67 ? 4 : 1, buffers, count, nullptr, 1);
        case 28:
            if (scan) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_line", 0);
            return put_pixels(h, buffers, count, nullptr, 1, 3);
        case 69:
            if (scan) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_line", 0);
            return put_pixels(h, buffers, count, nullptr, 1, 4);
        default: return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_line", 0);
    }
}

// put_checks runs before the choice between tiles and lines, so write access, the header and the
// line range are settled for both paths.
int trv_putline(RFILE *h, int count, void **buffers) {
    if (count != 1 && count != 3 && count != 4) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_putline", 0);
    if (!put_checks(h, h->ysize, "Trvn putline")) return 0;
    if (h->flags & kFlagTiled) return rkl_put_line_to_tiles(h, count, buffers);
    return finish_put(h, trv_put_line(h, count, buffers));
}

int trv_put_line16(RFILE *h, int count, void **buffers) {
    const int dt = trv_specs(h)->spec_dtype;
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr)
        return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_put_line16", 0);
    const auto *s = static_cast<const uint16_t *>(buffers[0]);
    const int64_t x = h->xsize;
    Encoded e;
    if (dt == 3) {
        std::vector<uint8_t> raw(static_cast<size_t>(x) * 2);
        // The samples go through put16, the same word writer that the record headers use, before
        // they are written or cut into units.
        for (int64_t i = 0; i < x; ++i) put16(raw.data() + 2 * i, s[i]);
        if (!has_scan(h)) return write_all(h, raw.data(), raw.size()) ? h->xsize : RKL_RAISE_R(h, RKL_WRITEFAIL, "trv_put_line16", 0);
        sample_units(raw.data(), x, 2, e);
        return emit(h, e, 32764);
    }
    if (dt == 10 || (dt == 26 && h->bits >= 16)) {
        trv_encode_pairs(s, x, e);
        return emit(h, e, 32764);
    }
    if (dt == 26) {
        trv_encode_packed_pairs(s, x, h->bits, e);
        return emit(h, e, 32764);
    }
    return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_line16", 0);
}

int trv_putline16(RFILE *h, int count, void **buffers) {
    if (count != 1) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_putline16", 0);
    if (!put_checks(h, h->ysize, "Trvn put_line16")) return 0;
    if (h->flags & kFlagTiled) {
        // Collected into the row of tiles as 16-bit samples; the row goes
        // to the tiles through the 16-bit tile line writer.
        const int dt = trv_specs(h)->spec_dtype;
        if (dt != 3 && dt != 10) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_line16", 0);
        // The flag is raised just for this call and cleared afterwards only if it was not set
        // before. The result is held in `r` so that the flag is put back on failure too.
        const uint32_t had = h->flags & kFlagRle16;
        h->flags |= kFlagRle16;
        const int r = rkl_put_line_to_tiles(h, count, buffers);
        if (!had) h->flags &= ~kFlagRle16;
        return r;
    }
    return finish_put(h, trv_put_line16(h, count, buffers));
}

int trv_put_interleaved(RFILE *h, void *pixels) {
    if (!put_checks(h, h->ysize, "Trvn putinlv")) return 0;
    if (pixels == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "trv_put_interleaved", 0);
    const int dt = trv_specs(h)->spec_dtype;
    if (trv_is_jpeg_type(dt) && !(h->flags & kFlagTiled)) return trv_jpeg_interleaved(h, pixels, true);
    const auto *px = static_cast<const uint8_t *>(pixels);
    // Distance between pixels in the caller's buffer, not in the file. With a step of 4 and a
    // three-band type the fourth byte of a pixel is skipped.
    const int step = (h->flags & kFlagFourByteInterleave) ? 4 : (dt == 67 || dt == 69) ? 4 : 3;
    // Of the types handled below only colour runs are built from units, so only they can carry
    // scan-line headers.
    if (has_scan(h) && dt != 25) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_interleaved", 0);
    int r;
    switch (dt) {
        case 25: {
            Encoded e;
            // The interleaved buffer is passed as three bands that start one byte apart and share
            // the same step.
            trv_encode_colour_runs(px, px + 1, px + 2, step, h->xsize, e);
            r = emit(h, e, 32764);
            break;
        }
        case 27: r = put_byte_rows(h, 3, nullptr, 0, px, step); break;
        case 67: r = put_byte_rows(h, 4, nullptr, 0, px, 4); break;
        case 28: r = put_pixels(h, nullptr, 0, px, step, 3); break;
        case 69: r = put_pixels(h, nullptr, 0, px, 4, 4); break;
        default: return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_put_interleaved", 0);
    }
    return finish_put(h, r);
}

int trv_put_rle_line(RFILE *h, int, void **buffers) {
    TrvnSpecs *s = trv_specs(h);
    if (!put_checks(h, s->spec_ysize, "rkl_put_rle_line")) return 0;
    if (h->flags & kFlagTiled) return 0;
    if (buffers == nullptr || buffers[0] == nullptr || h->rle_size < 2)
        return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_put_rle_line", 0);
    const auto *w = static_cast<const uint16_t *>(buffers[0]);
    // `rle_size` is in bytes, `n` in 16-bit words. The test above guarantees at least one word.
    const int64_t n = h->rle_size / 2;
    const int64_t x = h->xsize;
    const int dt = s->spec_dtype;
    const bool scan = has_scan(h);
    int r = 0;
    // Pairs (value, count) to samples; refuses pairs that do not cover the line.
    auto expand_pairs = [&](std::vector<uint16_t> &out) {
        // A count is cut at the end of the line and later pairs are ignored, but a line left short
        // is refused. For a width of 10, the pairs (7, 6) and (3, 9) give six samples of 7 and
        // four of 3.
        out.assign(static_cast<size_t>(x), 0);
        int64_t p = 0;
        for (int64_t i = 0; i + 1 < n && p < x; i += 2) {
            const int64_t c = std::min<int64_t>(w[i + 1], x - p);
            std::fill(out.begin() + p, out.begin() + p + c, w[i]);
            p += c;
        }
        return p == x;
    };
    switch (dt) {
        case 9: case 23: case 24: {
            // The caller's runs are not stored as given. Turning them into packed pixels first
            // suits both fax coders and lets trv_encode_binary_runs apply its own splitting and
            // closing run.
            std::vector<uint16_t> packed(static_cast<size_t>((x + 15) / 16), 0);
            std::vector<uint16_t> runs(w, w + n);
            int64_t sum = 0;
            for (uint16_t v : runs) sum += v;
            // Both the sum of the runs and the converted length must reach the width, otherwise
            // part of the line would have no defined pixels.
            if (sum < x) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_put_rle_line", 0);
            if (rkl_rle_to_packed(static_cast<int>(x), runs.data(), packed.data()) < x)
                return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_put_rle_line", 0);
            if (dt == 23) r = cit_g3_putline(h, packed.data());
            else if (dt == 24) r = trv_encode_g4_runs(h, packed.data());
            else {
                Encoded e;
                trv_encode_binary_runs(packed.data(), x, e);
                r = emit(h, e, 32765);
            }
            break;
        }
        case 2: case 10: case 26: case 29: {
            if (dt == 2 && scan) return RKL_RAISE_R(h, RKL_BADFORMAT, "rkl_put_rle_line", 0);
            if (dt == 29 && scan) return RKL_RAISE_R(h, RKL_BADFORMAT, "rkl_put_rle_line", 0);
            // Expanding and encoding again makes the stored runs follow the limits of the type:
            // one pair with a count of 40000 is stored as 32767 and 7233, and neighbouring pairs
            // of equal value are merged up to the limit.
            std::vector<uint16_t> samples;
            if (!expand_pairs(samples)) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_put_rle_line", 0);
            if (dt == 10 || (dt == 26 && h->bits >= 16)) {
                Encoded e;
                trv_encode_pairs(samples.data(), x, e);
                r = emit(h, e, 32764);
            } else if (dt == 26) {
                Encoded e;
                trv_encode_packed_pairs(samples.data(), x, h->bits, e);
                r = emit(h, e, 32764);
            } else {
                std::vector<uint8_t> bytes(static_cast<size_t>(x));
                // Only the low byte of a run value is kept for the 8-bit types, so a value of 300
                // is stored as 44.
                for (int64_t i = 0; i < x; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(samples[static_cast<size_t>(i)]);
                if (dt == 2) {
                    r = write_all(h, bytes.data(), bytes.size()) ? h->xsize : RKL_RAISE_R(h, RKL_WRITEFAIL, "rkl_put_rle_line", 0);
                } else {
                    void *b[1] = {bytes.data()};
                    r = put_byte_rows(h, 1, b, 1, nullptr, 1);
                }
            }
            break;
        }
        default: return RKL_RAISE_R(h, RKL_BADFORMAT, "rkl_put_rle_line", 0);
    }
    return finish_put(h, r);
}
