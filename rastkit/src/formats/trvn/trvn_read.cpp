// TRVN line reading, skipping, positioning, random access and run-length
// line output.
//
// Every storage form is decoded by one routine that reads from a byte
// source: the file stream (plain lines) or the data words of one scan-line
// record held in memory (lines with scan-line headers).  A record's data
// starts at its first pixel; pixels no record covers are 0, and a line
// number that no record carries is a line of zeros.
#include "rastkit/src/core/rle_out.h"
#include "rastkit/src/formats/trvn/trvn.h"
#include "rastkit/src/formats/trvn/trvn_jpeg.h"
#include "rastkit/src/formats/trvn/trvn_tiles.h"
#include "rastkit/src/core/tiling.h"

#include "rastkit/src/codecs/ccitt/ccitt.h"
#include "rastkit/src/codecs/ccitt/ccitt_lines.h"
#include "rastkit/src/core/squetch.h"
#include "platform/sys/fail_inject.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;
using namespace trvn;

namespace {

// Line value of a pending header that stands for no record. The header last read is kept in the
// handle's specs and shared by line reading, skipping, seeking and rewinding; the record tests
// below check this value first, so an ended list matches no line and leaves the rest of the image
// absent.
constexpr uint16_t kNoMoreRecords = 0xFFFF;

// Bytes of a sample of the uncompressed types 2 to 8, 0 for others.
int sample_bytes(int dtype) {
    // The 0 is also used as a test: skipping and index building treat a type with a nonzero size
    // as fixed-length lines whose positions can be computed, and buffer sizing raises it to 1
    // because run types decode to bytes.
    switch (dtype) {
        case 2: return 1;
        case 3: return 2;
        case 4: case 5: return 4;
        case 6: case 7: return 8;
        case 8: return 16;
        default: return 0;
    }
}

// Byte source with two modes, chosen by `mem`. When it is null, reads move the handle's own
// stream, so a decoder must consume exactly one line. Otherwise they walk a record of `len` bytes
// in memory and leave the stream alone. The decoders also look at `mem` to decide whether running
// out of input is an ordinary end (record) or an error (stream).
struct Src {
    RFILE *h;
    const uint8_t *mem = nullptr;
    size_t len = 0, pos = 0;

    // A read of nothing succeeds without touching `out` (an empty buffer
    // may have no storage at all).
    bool read(void *out, size_t n) {
        if (n == 0) return true;
        if (mem != nullptr) {
            // The subtraction cannot wrap, since `pos` grows only after this check and so never
            // passes `len`. A read that does not fit copies nothing and leaves the position where
            // it was.
            if (len - pos < n) return false;
            std::memcpy(out, mem + pos, n);
            pos += n;
            return true;
        }
        // Items of one byte make the result a byte count, so a partial read is reported as a
        // failure, although the stream may already have moved.
        return h->io_read(out, 1, n, h->stream) == n;
    }
    bool u8(uint8_t &v) { return read(&v, 1); }
    bool u16(uint16_t &v) {
        uint8_t b[2];
        if (!read(b, 2)) return false;
        v = get16(b);
        return true;
    }
    bool skip(size_t n) {
        if (mem != nullptr) {
            if (len - pos < n) return false;
            pos += n;
            return true;
        }
        return h->io_seek(h->stream, static_cast<int64_t>(n), 1) == 0;
    }
    // A stream answers true even at its end; there the next read fails and tells the decoder. In
    // memory this lets a record stop cleanly between two codes.
    bool more() const { return mem == nullptr || pos < len; }
};

// ---- packed bits ------------------------------------------------------------
void set_bits(uint16_t *out, int64_t from, int64_t to) {
    // Pixel 0 is the top bit of word 0. Whole words are filled at once where the run is aligned:
    // from 14 to 34 sets pixels 14 and 15 singly, stores 0xFFFF for 16 to 31, then sets 32 and 33
    // singly. Bits are only added, so the caller has to clear the line first.
    for (int64_t i = from; i < to;) {
        if ((i & 15) == 0 && to - i >= 16) {
            out[i >> 4] = 0xFFFF;
            i += 16;
        } else {
            out[i >> 4] |= static_cast<uint16_t>(0x8000u >> (i & 15));
            ++i;
        }
    }
}

// Line of the output kinds: up to four band buffers of bytes, or one of
// 16-bit samples, or a packed line.
struct Out {
    // A null band is allowed: decoders still consume its data but store nothing. `w16` being set
    // is what selects 16-bit or packed output, so the buffers behind both forms are never needed
    // at once.
    uint8_t *b[4] = {};
    int nb = 0;
    uint16_t *w16 = nullptr;  // 16-bit samples (10) or packed words (1, 9)
    int step = 1;             // sample step in b[] (interleaved output)
};

// Decoders: produce the line from pixel `first`; return the pixel reached,
// or -1 when the source failed before the line was complete.
int64_t dec_packed(Src &s, Out &o, int64_t first, int64_t xsize) {
    // On the stream a line is whole words starting at pixel 0, so `first` plays no part and the
    // output is overwritten completely. In a record only the set bits are stored, which relies on
    // the caller having cleared the line.
    if (s.mem == nullptr) {
        // Rounds up to whole words: 20 pixels take 2 words, 4 bytes, and the 12 spare bits are
        // copied along with the rest.
        const int64_t words = (xsize + 15) / 16;
        std::vector<uint8_t> raw(static_cast<size_t>(words) * 2);
        if (!s.read(raw.data(), raw.size())) return -1;
        for (int64_t i = 0; i < words; ++i) o.w16[i] = get16(raw.data() + 2 * i);
        return xsize;
    }
    int64_t p = first;
    uint16_t w;
    while (p < xsize && s.u16(w)) {
        // Bits are placed one at a time because a record may start at any pixel: with `first` 5,
        // the top bit of the first word lands on pixel 5. Bits past the line's end are dropped.
        for (int bit = 0; bit < 16 && p < xsize; ++bit, ++p)
            if (w & (0x8000u >> bit)) set_bits(o.w16, p, p + 1);
    }
    return p;
}

// Samples are copied as they are stored, with no change of byte order. A stream line must be
// complete; a record may cover part of the line, and the pixel after its last sample is returned.
int64_t dec_samples(Src &s, Out &o, int64_t first, int64_t xsize, int sb) {
    if (s.mem == nullptr) {
        return s.read(o.b[0], static_cast<size_t>(xsize * sb)) ? xsize : -1;
    }
    // The division drops a trailing part of a sample. The caller has already refused a `first`
    // beyond the width, so the room left, `xsize - first`, is not negative.
    const int64_t n = static_cast<int64_t>(s.len) / sb;
    // A record longer than the room left fails, except for one extra byte of byte samples: records
    // are counted in 16-bit words, so a full line of 101 pixels takes 51 words, 102 bytes, and the
    // last byte is padding.
    if (n > xsize - first) {
        // Only the word padding of byte data may follow the line's end.
        if (!(sb == 1 && static_cast<int64_t>(s.len) == xsize - first + 1)) return -1;
    }
    const int64_t take = std::min(n, xsize - first);
    if (take > 0) std::memcpy(o.b[0] + first * sb, s.mem, static_cast<size_t>(take * sb));
    return first + take;
}

// Runs alternate between clear and set pixels, starting with clear, so a line that begins with set
// pixels starts with a run of 0. Only set runs are written; clear ones rely on the line being zero
// already.
int64_t trv_decode_binary_runs(Src &s, Out &o, int64_t first, int64_t xsize) {
    int64_t p = first;
    int64_t runs = 0;
    uint16_t r;
    bool set = false;
    while (p < xsize && s.more()) {
        // A cut in a record just ends it at the pixels reached so far, while a cut in the stream
        // means the line is lost.
        if (!s.u16(r)) return s.mem != nullptr ? p : -1;
        ++runs;
        if (p + r > xsize) return p;  // a run past the line's end is not stored
        if (set) set_bits(o.w16, p, p + r);
        p += r;
        set = !set;
    }
    // On the stream a line has an odd number of runs. For 100 pixels, the runs 40 and 60 are
    // followed by a closing run that must be consumed here, or the next line would start with it;
    // a single run of 100 has none. A record needs no such step, because its bytes were taken from
    // the stream as a whole.
    if (s.mem == nullptr && runs % 2 == 0) {
        if (!s.u16(r)) return -1;  // the closing zero-length run
    }
    return p;
}

// Each pair is a value word and a count word. Counts are cut at the line's end, and a count of 0
// stores nothing but still uses up input, so the loop ends. Without a 16-bit output the low byte
// of the value goes to band 0.
int64_t dec_pairs(Src &s, Out &o, int64_t first, int64_t xsize) {
    int64_t p = first;
    uint16_t v, c;
    while (p < xsize && s.more()) {
        if (!s.u16(v) || !s.u16(c)) return s.mem != nullptr ? p : -1;
        const int64_t n = std::min<int64_t>(c, xsize - p);
        if (o.w16 != nullptr) std::fill(o.w16 + p, o.w16 + p + n, v);
        else std::memset(o.b[0] + p, v & 0xFF, static_cast<size_t>(n));
        p += n;
    }
    return p;
}

// One word holds the value in its low `bits` bits and the count above them: with 8 bits, 0x0541 is
// five pixels of 0x41. Callers come here only for depths below 16, which keeps the shifts within
// the word.
int64_t dec_packed_pairs(Src &s, Out &o, int64_t first, int64_t xsize, int bits) {
    const uint32_t mask = (1u << bits) - 1;
    int64_t p = first;
    uint16_t w, c;
    while (p < xsize && s.more()) {
        if (!s.u16(w)) return s.mem != nullptr ? p : -1;
        uint32_t count = static_cast<uint32_t>(w) >> bits;
        // No count bits means a long run whose count is in the next word: with 8 bits, 0x0041
        // followed by 300 gives 300 pixels of 0x41.
        if (count == 0) {
            if (!s.u16(c)) return s.mem != nullptr ? p : -1;
            count = c;
        }
        const int64_t n = std::min<int64_t>(count, xsize - p);
        std::memset(o.b[0] + p, static_cast<int>(w & mask & 0xFF), static_cast<size_t>(n));
        p += n;
    }
    return p;
}

// A record is three values and a count. The values are stored in reverse band order: bytes 10, 20,
// 30, 5 give five pixels with 30 in band 0, 20 in band 1 and 10 in band 2.
int64_t dec_colour_runs(Src &s, Out &o, int64_t first, int64_t xsize) {
    int64_t p = first;
    uint8_t rec[4];
    while (p < xsize && s.more()) {
        if (!s.read(rec, 4)) return s.mem != nullptr ? p : -1;
        const int64_t n = std::min<int64_t>(rec[3], xsize - p);
        for (int band = 0; band < 3; ++band) {
            uint8_t *dst = o.b[band];
            if (dst == nullptr) continue;
            const uint8_t value = rec[2 - band];
            // `step` spreads the band over interleaved output: with step 3, pixel 2 is written 6
            // bytes after the band's first byte.
            for (int64_t i = 0; i < n; ++i) dst[(p + i) * o.step] = value;
        }
        p += n;
    }
    return p;
}

// One byte-run row into `dst` (null: only pass over it).
int64_t dec_byte_row(Src &s, uint8_t *dst, int step, int64_t first, int64_t xsize) {
    // A code with the top bit set repeats the next byte 256 - code times, so 0xFD means 3 copies
    // and 0x80 means 128. Any other code is followed by that many literal bytes, at most 127,
    // which is why the 128-byte buffer below is enough.
    int64_t p = first;
    uint8_t c, v;
    while (p < xsize) {
        if (!s.u8(c)) return s.mem != nullptr ? p : -1;
        if (c & 0x80) {
            // A record may end between codes, but a code cut off from its data is an error for
            // both kinds of source.
            if (!s.u8(v)) return -1;
            const int64_t n = 256 - c;
            // A run that would cross the line's end is not stored, not even in part. The line then
            // comes out short, which a line read from the stream reports as a read failure.
            if (p + n > xsize) return p;
            if (dst != nullptr)
                for (int64_t i = 0; i < n; ++i) dst[(p + i) * step] = v;
            p += n;
        } else {
            if (p + c > xsize) return p;
            if (dst != nullptr) {
                uint8_t lit[128];
                if (!s.read(lit, c)) return -1;
                for (int i = 0; i < c; ++i) dst[(p + i) * step] = lit[i];
            } else if (!s.skip(c)) {
                return -1;
            }
            p += c;
        }
    }
    return p;
}

// Number of byte rows stored one after another for a line, whatever number of bands the caller
// asked for.
int rows_of(int dtype) { return dtype == 27 ? 3 : dtype == 67 ? 4 : 1; }

// All rows of the type are parsed, including those the caller has no band for, so that the source
// ends behind the whole line. The shortest row decides the result: rows reaching 200, 180 and 200
// give 180.
int64_t dec_byte_rows(Src &s, Out &o, int64_t first, int64_t xsize, int dtype) {
    int64_t reached = xsize;
    for (int band = 0; band < rows_of(dtype); ++band) {
        uint8_t *dst = band < o.nb ? o.b[band] : nullptr;
        const int64_t r = dec_byte_row(s, dst, o.step, first, xsize);
        if (r < 0) return -1;
        reached = std::min(reached, r);
    }
    return reached;
}

// Pixels are stored interleaved and are spread over the bands given. All bytes of a pixel are read
// even when fewer bands are wanted, which keeps the stream in step.
int64_t dec_pixels(Src &s, Out &o, int64_t first, int64_t xsize, int per_pixel) {
    int64_t n = xsize - first;
    // A record may cover part of the line, and bytes that do not make a whole pixel are ignored.
    // With 100 pixels, `first` 90 and 24 bytes of 3-byte pixels, 8 pixels are stored and 98 is
    // returned.
    if (s.mem != nullptr) n = std::min<int64_t>(n, static_cast<int64_t>(s.len) / per_pixel);
    std::vector<uint8_t> raw(static_cast<size_t>(n * per_pixel));
    if (!s.read(raw.data(), raw.size())) return -1;
    for (int band = 0; band < per_pixel && band < o.nb; ++band) {
        uint8_t *dst = o.b[band];
        if (dst == nullptr) continue;
        for (int64_t i = 0; i < n; ++i) dst[(first + i) * o.step] = raw[static_cast<size_t>(i * per_pixel + band)];
    }
    return first + n;
}

// ---- scan-line headers ----------------------------------------------------------
// `words` of an ended record list whose next header failed to read before
// the end of the input: the following lines are lost, not absent.
constexpr uint16_t kScanReadFailed = 0xFFFF;

// True when the stream stands at its end (or cannot tell).
bool at_input_end(RFILE *h) {
    // The old position is restored after measuring. If the position or the end cannot be found,
    // the answer is true, which makes the caller treat a failed header read as the ordinary end of
    // the records.
    const int64_t pos = h->io_tell(h->stream);
    if (pos < 0 || h->io_seek(h->stream, 0, 2) != 0) return true;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, pos, 0);
    return end < 0 || pos >= end;
}

// Reads and normalises the next scan-line header; a header that cannot be
// read ends the records (all following lines are absent), unless the read
// failed before the end of the input.
void read_scan_header(RFILE *h) {
    // Leaves the stream at the first data word of the record it describes. The other record
    // routines depend on this: they either read or skip those words and then call this again, so
    // one header is always held in advance.
    TrvnSpecs *sp = trv_specs(h);
    // The records of a stored tile end with its bytes.
    if (sp->tile_records_end > 0) {
        const int64_t pos = h->io_tell(h->stream);
        // With fewer than 8 bytes left before the limit, nothing is read and the list ends. The
        // word count of 0 marks this as a normal end, so the remaining lines of the tile are zeros
        // and not an error.
        if (pos < 0 || pos + 8 > sp->tile_records_end) {
            sp->scan = TrvnScanHeader{kScanType, 0, kNoMoreRecords, 0};
            return;
        }
    }
    uint8_t b[8];
    const size_t got = h->io_read(b, 1, 8, h->stream);
    // The stored count includes the line and first-pixel words, hence at least 2. Refusing smaller
    // values here keeps the subtraction below from wrapping.
    if (got != 8 || get16(b) != kScanType || get16(b + 2) < 2) {
        // Only a short read away from the end of the input counts as a failure. Eight bytes that
        // are no valid header are taken as the end of the records.
        const bool failed = got != 8 && !at_input_end(h);
        sp->scan = TrvnScanHeader{kScanType, failed ? kScanReadFailed : uint16_t{0}, kNoMoreRecords, 0};
        return;
    }
    uint16_t line = get16(b + 4);
    // Line numbers in the file count from 1 unless the first record of the file was numbered 0. A
    // stored 0 in a file counted from 1 wraps to 0xFFFF, which is the end marker.
    if (!(h->flags & kTrvFlagScanFromZero)) line = static_cast<uint16_t>(line - 1);
    // The 2 header words are taken off, leaving data words: a stored count of 10 gives 8 words, 16
    // bytes to read or skip.
    sp->scan = TrvnScanHeader{kScanType, static_cast<uint16_t>(get16(b + 2) - 2), line, get16(b + 6)};
}

bool record_is_for(const TrvnScanHeader &sc, int line) {
    return sc.line != kNoMoreRecords && sc.line == static_cast<uint16_t>(line);
}
// The limit on `line` is there because the comparison is made in 16 bits, where a larger number
// would wrap and compare as a small one.
bool record_before(const TrvnScanHeader &sc, int line) {
    return sc.line != kNoMoreRecords && sc.line < static_cast<uint16_t>(line) && line <= 0xFFFE;
}

// Decodes the records of the current line from the header held in the specs, and leaves the header
// of a later record there. A line may be split over several records, for example one starting at
// pixel 0 and one at pixel 50; each is decoded at its own start into the same output. The result
// is the full width or -1, so pixels without a record stay as the caller cleared them.
template <class Decode>
int64_t trv_read_records(RFILE *h, Decode &&decode) {
    TrvnSpecs *sp = trv_specs(h);
    // Records of lines before the current one (a partly read line) are passed over.
    while (record_before(sp->scan, h->cur_line)) {
        if (h->io_seek(h->stream, 2 * int64_t{sp->scan.words}, 1) != 0) return -1;
        read_scan_header(h);
    }
    // The pending header belongs to a later line and stays untouched until that line is read.
    if (!record_is_for(sp->scan, h->cur_line)) {
        // When the list ended through a read failure, it is not known whether this line exists, so
        // the line fails instead of coming out as zeros.
        if (sp->scan.line == kNoMoreRecords && sp->scan.words == kScanReadFailed) return -1;
        return h->xsize;  // absent line: zeros
    }
    std::vector<uint8_t> data;
    // A record without data words is still read from memory: its source
    // points at this byte, since an empty vector may hand out no pointer
    // and a null `mem` means the file stream.
    static const uint8_t kNoData = 0;
    while (record_is_for(sp->scan, h->cur_line)) {
        data.resize(2 * size_t{sp->scan.words});
        // The record is read whole before decoding, so the stream reaches the next header however
        // much of the data the decoder uses.
        if (!data.empty() && h->io_read(data.data(), 1, data.size(), h->stream) != data.size()) return -1;
        Src src{h, data.empty() ? &kNoData : data.data(), data.size(), 0};
        // A start equal to the width is allowed and leaves nothing to store. A larger one would
        // give the decoders a negative amount of room.
        if (sp->scan.first > h->xsize) return -1;
        if (decode(src, int64_t{sp->scan.first}) < 0) return -1;
        read_scan_header(h);
    }
    return h->xsize;
}

bool has_scan(const RFILE *h) { return (h->flags & kFlagScanHeaders) != 0; }

// The run decoders and the record path write only the pixels they cover, so the line is zeroed
// first. Null bands are passed over.
void clear_out(RFILE *h, Out &o) {
    const int64_t x = h->xsize;
    if (o.w16 != nullptr) {
        const int dt = trv_specs(h)->spec_dtype;
        // `w16` holds bits for these types and samples otherwise, with very different sizes: 20
        // pixels take 4 bytes packed and 40 bytes as samples.
        const bool packed = dt == 1 || dt == 9 || dt == 23 || dt == 24;
        std::memset(o.w16, 0, static_cast<size_t>(packed ? (x + 15) / 16 * 2 : x * 2));
    }
    const int sb = std::max(1, sample_bytes(trv_specs(h)->spec_dtype));
    for (int i = 0; i < o.nb; ++i)
        if (o.b[i] != nullptr) {
            if (o.step == 1) std::memset(o.b[i], 0, static_cast<size_t>(x * sb));
            else for (int64_t k = 0; k < x; ++k) o.b[i][k * o.step] = 0;
        }
}

// Pad byte of types 28 and 69 after an odd line.
void read_pad(RFILE *h, int64_t bytes) {
    // A pad byte exists only after an odd byte count, in files found to carry one, and not inside
    // tiles.
    if (!(bytes & 1) || !(h->flags & kTrvFlagPad28) || (h->flags & kFlagTiled)) return;
    uint8_t b;
    // A byte other than 0 is put back, because it is taken as the first byte of the next line.
    if (h->io_read(&b, 1, 1, h->stream) == 1 && b != 0) h->io_seek(h->stream, -1, 1);
}

// Fewest bytes a line of `x` pixels of a data type takes when stored
// without scan-line headers: every run form covers a bounded number of
// pixels a record (0 for the CCITT and JPEG types, decoded as whole images).
int64_t min_line_bytes(int dt, int64_t x) {
    // Records needed to cover the line, rounded up, times their size. For 300 pixels of type 29
    // that is 3 records of 2 bytes, so 6 bytes; for type 10 it is one record of 4 bytes.
    auto records = [x](int64_t pixels, int64_t bytes) { return (x + pixels - 1) / pixels * bytes; };
    switch (dt) {
        case 1: return (x + 15) / 16 * 2;
        case 2: case 3: case 4: case 5: case 6: case 7: case 8: return x * sample_bytes(dt);
        case 9: case 26: return records(65535, 2);   // a run (or a value and count) a word
        case 10: return records(65535, 4);           // value and count
        case 25: return records(255, 4);             // three values and a count
        case 27: return 3 * records(128, 2);         // byte rows: a code covers at most 128
        case 29: return records(128, 2);
        case 67: return 4 * records(128, 2);
        case 28: return 3 * x;
        case 69: return 4 * x;
        default: return 0;
    }
}

// True when the stream holds `lines` lines of the smallest form of the data
// type from its position.  Files with scan-line headers may leave lines out
// and are not measured this way.
bool lines_in_file(RFILE *h, int64_t lines) {
    if (has_scan(h) || lines <= 0) return true;
    const int64_t need = min_line_bytes(trv_specs(h)->spec_dtype, h->xsize);
    // Where the need, position or end is unknown the answer is yes, so that the decoder itself
    // finds out whether the data is there.
    if (need <= 0) return true;
    const int64_t here = h->io_tell(h->stream);
    if (here < 0) return true;
    TrvnSpecs *sp = trv_specs(h);
    int64_t end;
    // The end is measured once per handle opened for reading. It is stored plus one so that 0 can
    // mean not measured yet. In other modes the file may still grow, so it is measured at each
    // call.
    if (h->open_mode == kModeRead && sp->read_end_plus_one > 0) {
        end = sp->read_end_plus_one - 1;
    } else {
        if (h->io_seek(h->stream, 0, 2) != 0) return true;
        end = h->io_tell(h->stream);
        h->io_seek(h->stream, here, 0);
        if (end < 0) return true;
        if (h->open_mode == kModeRead) sp->read_end_plus_one = end + 1;
    }
    // Dividing avoids the overflow that `lines * need` could give: 1000 bytes left at 300 a line
    // hold 3 lines. The first test also refuses a position behind the end.
    return end - here >= need && (end - here) / need >= lines;
}

// Reads one line by data type into `o`; returns pixels produced or -1.
int64_t read_line(RFILE *h, Out &o) {
    // Chooses the decoder by data type and runs it on the stream or, with scan-line headers, on
    // the line's records. The stream forms that fill the whole line are not cleared first; run
    // forms and all records are. It does not advance `cur_line`, which is left to the caller, and
    // -2 is returned when a CCITT reader failed.
    const int dt = trv_specs(h)->spec_dtype;
    const int64_t x = h->xsize;
    Src st{h};
    const bool scan = has_scan(h);
    // A line the file cannot hold is not decoded (nor its output cleared).
    if (!lines_in_file(h, 1)) return -1;
    switch (dt) {
        case 1:
            if (scan) {
                clear_out(h, o);
                return trv_read_records(h, [&](Src &s, int64_t f) { return dec_packed(s, o, f, x); });
            }
            return dec_packed(st, o, 0, x);
        case 2: case 3: case 4: case 5: case 6: case 7: case 8: {
            const int sb = sample_bytes(dt);
            if (scan) {
                clear_out(h, o);
                return trv_read_records(h, [&](Src &s, int64_t f) { return dec_samples(s, o, f, x, sb); });
            }
            return dec_samples(st, o, 0, x, sb);
        }
        case 9:
            clear_out(h, o);
            if (scan) return trv_read_records(h, [&](Src &s, int64_t f) { return trv_decode_binary_runs(s, o, f, x); });
            return trv_decode_binary_runs(st, o, 0, x);
        case 10:
            clear_out(h, o);
            if (scan) return trv_read_records(h, [&](Src &s, int64_t f) { return dec_pairs(s, o, f, x); });
            return dec_pairs(st, o, 0, x);
        case 23: case 24: {
            if (scan) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_get_line", -1);
            uint16_t *dst = o.w16;
            // These readers find the line through the handle and not through the byte source.
            // Their 0 is turned into -2 so that `finish_line` keeps the error they have set.
            const int r = dt == 23 ? cit_g3_getline(h, dst) : cit_g4_getline(h, dst);
            return r == 0 ? -2 : r;
        }
        case 25:
            clear_out(h, o);
            if (scan) return trv_read_records(h, [&](Src &s, int64_t f) { return dec_colour_runs(s, o, f, x); });
            return dec_colour_runs(st, o, 0, x);
        case 26:
            clear_out(h, o);
            // At 16 bits or more there is no room for a count beside the value, so value and count
            // are separate words as in type 10.
            if (h->bits >= 16) {
                if (scan) return trv_read_records(h, [&](Src &s, int64_t f) { return dec_pairs(s, o, f, x); });
                return dec_pairs(st, o, 0, x);
            }
            if (scan) return trv_read_records(h, [&](Src &s, int64_t f) { return dec_packed_pairs(s, o, f, x, h->bits); });
            return dec_packed_pairs(st, o, 0, x, h->bits);
        case 27: case 29: case 67:
            clear_out(h, o);
            if (scan) return trv_read_records(h, [&](Src &s, int64_t f) { return dec_byte_rows(s, o, f, x, dt); });
            return dec_byte_rows(st, o, 0, x, dt);
        case 28: {
            if (scan) {
                clear_out(h, o);
                return trv_read_records(h, [&](Src &s, int64_t f) { return dec_pixels(s, o, f, x, 3); });
            }
            const int64_t r = dec_pixels(st, o, 0, x, 3);
            // The pad is looked for only after a complete line; after a failure the position means
            // nothing.
            if (r >= 0) read_pad(h, 3 * x);
            return r;
        }
        case 69: {
            if (scan) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_get_line", -1);
            const int64_t r = dec_pixels(st, o, 0, x, 4);
            return r;
        }
        default: return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_get_line", -1);
    }
}

// Decides in `trv_get_line` whether missing bands get scratch space and whether a one-band line
// asked for with three buffers is spread over them.
bool multi_band(int dt) { return dt == 25 || dt == 27 || dt == 28 || dt == 31 || dt == 32 || dt == 67 || dt == 69; }
bool binary_type(int dt) { return dt == 1 || dt == 9 || dt == 23 || dt == 24; }

// After a line: the line index learns where the next line starts.
void note_index(RFILE *h) {
    // To be called after `cur_line` has moved on, as the stream position then belongs to that
    // line. Entries already known are kept.
    if (h->line_index == nullptr || h->cur_line < 0 || h->cur_line >= h->ysize) return;
    if (h->line_index[h->cur_line] != -1) return;
    int64_t pos = h->io_tell(h->stream);
    // With scan-line headers the next header has already been read, so the entry points 8 bytes
    // back at the header itself. `trv_seek` relies on this and reads a header after going to an
    // indexed position.
    if (has_scan(h)) pos -= 8;
    // Entries are 32 bits wide. A position that does not fit stays -1, and seeking then starts
    // from an earlier known line.
    if (pos >= 0 && pos <= 0x7FFFFFFF) h->line_index[h->cur_line] = static_cast<int32_t>(pos);
}

// Turns a decoder's pixel count into the public result, the width or 0. The line counter moves on
// even after a failure, so the next read asks for the following line.
int finish_line(RFILE *h, int64_t produced, const char *warning) {
    h->cur_line += 1;
    const int dt = trv_specs(h)->spec_dtype;
    if (produced == -2) return 0;  // the CCITT reader set its own error word
    if (produced != h->xsize) {
        if (produced >= 0 && has_scan(h) && dt > 8 && dt != 28) {
            if (rkl_debug != 0) std::fprintf(stderr, "%s\n", warning);
        } else {
            // An error already recorded by a deeper routine is more exact and is kept.
            if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, "trv_get_line");
            return 0;
        }
    }
    return h->xsize;
}

// Bytes of a scan-line record line for the uncompressed types.
int64_t skip_scan_records(RFILE *h, int target) {
    // Passes over the records before `target` without reading their data, and leaves the first
    // header at or after it pending.
    TrvnSpecs *sp = trv_specs(h);
    int64_t passed = 0;
    while (sp->scan.line != kNoMoreRecords && sp->scan.line < target) {
        if (h->io_seek(h->stream, 2 * int64_t{sp->scan.words}, 1) != 0) {
            sp->scan.line = kNoMoreRecords;
            break;
        }
        // Counts the data and one 8-byte header for each record: 10 data words make 28 bytes.
        passed += 2 * int64_t{sp->scan.words} + 8;
        read_scan_header(h);
    }
    return passed;
}

}  // namespace

// Reads the current line into separate bands and moves on by one line. JPEG types are served from
// the decoded image, a request without buffers only skips, and the rest goes through `read_line`
// and `finish_line`. The result is the width, or 0 on failure; for a skip it is the number of
// bytes passed.
int trv_get_line(RFILE *h, int count, void **buffers) {
    if (count < 1 || count > 4 || buffers == nullptr) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_get_line", 0);
    const int dt = trv_specs(h)->spec_dtype;
    if (trv_is_jpeg_type(dt)) {
        // The whole image is decoded at the first line and served from memory.
        if (trv_check_jpeg(h, 0x40000000u) != 0) return 0;
        const int r = trv_jpeg_get_line(h, count, buffers);
        // In this branch the line counter moves only on success, unlike in `finish_line`.
        if (r != 0) h->cur_line += 1;
        return r;
    }
    bool any = false;
    for (int i = 0; i < count; ++i) any = any || buffers[i] != nullptr;
    if (!any) {
        const int64_t before = h->io_tell(h->stream);
        trv_skip_lines(h, h->cur_line + 1);
        const int64_t after = h->io_tell(h->stream);
        // At least 1 is returned because a skip may pass no bytes, for example over an absent
        // line, and 0 would read as a failure.
        return static_cast<int>(std::max<int64_t>(after - before, 1));
    }
    Out o;
    std::vector<std::vector<uint8_t>> temps;
    o.nb = count;
    if (binary_type(dt)) {
        o.w16 = static_cast<uint16_t *>(buffers[0]);
        // The binary decoders write through `w16` without checking it, so a missing buffer is
        // replaced by scratch space.
        if (o.w16 == nullptr) {
            temps.emplace_back(static_cast<size_t>((h->xsize + 15) / 16 * 2));
            o.w16 = reinterpret_cast<uint16_t *>(temps.back().data());
        }
        // No bands, so that clearing the line touches only the packed words.
        o.nb = 0;
    } else {
        for (int i = 0; i < count; ++i) {
            o.b[i] = static_cast<uint8_t *>(buffers[i]);
            // Band 0 needs a real buffer because the sample and run decoders write to it
            // unchecked. Other missing bands are filled in only for multi-band types asked for
            // with two or more bands.
            if (o.b[i] == nullptr && ((multi_band(dt) && count >= 2) || i == 0)) {
                // Growing the outer vector moves the inner ones but keeps their storage, so band
                // pointers taken earlier remain valid.
                temps.emplace_back(static_cast<size_t>(h->xsize) * std::max(1, sample_bytes(dt)));
                o.b[i] = temps.back().data();
            }
        }
    }
    const int64_t produced = read_line(h, o);
    const int r = finish_line(h, produced, "rkl_get_line:WARNING - data size doesn't match data size in header.");
    if (r == 0) return 0;
    // A one-band line of byte values was decoded into the first buffer alone; this step fills all
    // three. Samples wider than a byte are left out.
    if (!multi_band(dt) && !binary_type(dt) && count == 3 && buffers[0] && buffers[1] && buffers[2] &&
        sample_bytes(dt) <= 1)
        rkl_apply_vlt_line(h, static_cast<uint8_t *>(buffers[0]), static_cast<uint8_t *>(buffers[1]),
                           static_cast<uint8_t *>(buffers[2]), h->xsize);
    return r;
}

// Checks the request, then picks the source of the line: a squetched view, a row of tiles, or the
// file's own lines. Only the last of these feeds the line index. Two bands are refused here,
// although `trv_get_line` would take them.
int trv_getline(RFILE *h, int count, void **buffers) {
    if (rkl_check_line_read(h) != 0) return 0;
    if (h->stream == nullptr) return RKL_RAISE_R(h, RKL_READFAIL, "trv_getline", 0);
    if (count != 1 && count != 3 && count != 4) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_getline", 0);
    if (squetch_active(h)) return rkl_squetch_getline(h, count, buffers);
    if (h->flags & kFlagTiled) return h->Getlinefromtile(h, count, buffers);
    const int r = trv_get_line(h, count, buffers);
    if (r != 0) note_index(h);
    return r;
}

// Full 16-bit samples exist only for types 3 and 10. A null buffer skips the line and returns the
// width, unlike `trv_get_line`, which returns the bytes passed.
int trv_get_line16(RFILE *h, int count, void **buffers) {
    if (count != 1 || buffers == nullptr) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_get_line16", 0);
    const int dt = trv_specs(h)->spec_dtype;
    if (buffers[0] == nullptr) {
        trv_skip_lines(h, h->cur_line + 1);
        return h->xsize;
    }
    Out o;
    int64_t produced;
    if (dt == 3) {
        // Type 3 is copied byte for byte, so the 16-bit buffer is handed over as band 0.
        o.b[0] = static_cast<uint8_t *>(buffers[0]);
        o.nb = 1;
        produced = read_line(h, o);
    } else if (dt == 10) {
        o.w16 = static_cast<uint16_t *>(buffers[0]);
        std::memset(o.w16, 0, static_cast<size_t>(h->xsize) * 2);
        Src st{h};
        const int64_t x = h->xsize;
        produced = has_scan(h) ? trv_read_records(h, [&](Src &s, int64_t f) { return dec_pairs(s, o, f, x); })
                               : dec_pairs(st, o, 0, x);
    } else {
        return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_get_line16", 0);
    }
    return finish_line(h, produced, "rkl_get_line: WARNING data size doesn't match data size in header");
}

int trv_getline16(RFILE *h, int count, void **buffers) {
    if (rkl_check_line_read(h) != 0) return 0;
    if (count != 1) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_getline16", 0);
    if (squetch_active(h)) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "trv_getline16", 0);
    if (h->flags & kFlagTiled) {
        // Served from a row of 16-bit tiles (a row cached for 8-bit reads is
        // rebuilt: the cache remembers the access it was filled for).
        const int dt = trv_specs(h)->spec_dtype;
        if (dt != 3 && dt != 10) return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_get_line16", 0);
        const uint32_t had = h->flags & kFlagRle16;
        h->flags |= kFlagRle16;
        const int r = h->Getlinefromtile(h, count, buffers);
        // The flag is set only for this call. It is cleared again unless the caller had it set
        // already, so later 8-bit reads are not affected.
        if (!had) h->flags &= ~kFlagRle16;
        return r;
    }
    const int r = trv_get_line16(h, count, buffers);
    if (r != 0) note_index(h);
    return r;
}

// Reads a line as interleaved pixels with the same decoders as separate bands: each band pointer
// is set one byte further into the first pixel and `step` jumps over whole pixels. With 3-byte
// pixels, band 1 of pixel 2 is written at byte 7.
int trv_get_interleaved(RFILE *h, void *pixels) {
    if (rkl_check_line_read(h) != 0) return 0;
    const int dt = trv_specs(h)->spec_dtype;
    if (trv_is_jpeg_type(dt) && !(h->flags & kFlagTiled)) {
        const int r = pixels != nullptr ? trv_jpeg_interleaved(h, pixels, false) : h->xsize;
        if (r != 0) h->cur_line += 1;
        return r;
    }
    if (pixels == nullptr) {
        trv_skip_lines(h, h->cur_line + 1);
        return h->xsize;
    }
    // Types 67 and 69 have four bands of their own and need 4-byte pixels whatever the flag says.
    const bool four = (h->flags & kFlagFourByteInterleave) != 0 || dt == 67 || dt == 69;
    auto *px = static_cast<uint8_t *>(pixels);
    Out o;
    o.step = four ? 4 : 3;
    o.nb = dt == 67 || dt == 69 ? 4 : 3;
    for (int i = 0; i < o.nb; ++i) o.b[i] = px + i;
    if (dt == 29) {
        o.nb = 1;
    } else if (dt != 25 && dt != 27 && dt != 28 && dt != 67 && dt != 69) {
        return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_get_interleaved", 0);
    }
    if (has_scan(h) && dt != 25 && dt != 27 && dt != 28 && dt != 67)
        return RKL_RAISE_R(h, RKL_BADFORMAT, "trv_get_interleaved", 0);
    // Three bands in 4-byte pixels leave the fourth byte unwritten, so the whole line is zeroed to
    // give it a fixed value.
    if (four && o.step == 4 && o.nb == 3) std::memset(px, 0, static_cast<size_t>(h->xsize) * 4);
    const int64_t produced = read_line(h, o);
    const int r = finish_line(h, produced, "rkl_get_line:WARNING - data size doesn't match data size in header.");
    if (r != 0) note_index(h);
    return r;
}

// Moves the stream and `cur_line` forward to `target` and returns the bytes passed. The cheapest
// way the storage form allows is used: walking record headers, a computed seek, or decoding the
// lines.
int64_t trv_skip_lines(RFILE *h, int target) {
    const int dt = trv_specs(h)->spec_dtype;
    int64_t passed = 0;
    // Going back changes the line number only. The stream does not move, so a caller that wants an
    // earlier line has to rewind first, as `trv_seek` does.
    if (target <= h->cur_line) {
        h->cur_line = target;
        return 0;
    }
    const int64_t lines = int64_t{target} - h->cur_line;
    if (has_scan(h)) {
        passed = skip_scan_records(h, target);
    } else if (sample_bytes(dt) > 0 || dt == 28 || dt == 69) {
        const int64_t per = dt == 28 ? 3 : dt == 69 ? 4 : sample_bytes(dt);
        int64_t line_bytes = per * h->xsize;
        // A padded line of 33 pixels of type 28 takes 99 + 1 = 100 bytes, so skipping 10 lines
        // moves 1000 bytes. The flag must be settled before lines are skipped.
        if (dt == 28 && (line_bytes & 1) && (h->flags & kTrvFlagPad28)) line_bytes += 1;
        passed = lines * line_bytes;
        h->io_seek(h->stream, passed, 1);
    } else if (dt == 23 || dt == 24) {
        // CCITT lines come from the decoded runs: nothing to pass over.
    } else {
        // Run-length forms and packed lines: decode the lines into scratch
        // space so that the stream ends where the target line starts.  Lines
        // the file cannot hold are not decoded: the stream goes to its end,
        // where the target line fails to read.
        if (!lines_in_file(h, lines)) {
            h->io_seek(h->stream, 0, 2);
            h->cur_line = target;
            return 0;
        }
        const int64_t start = h->io_tell(h->stream);
        std::vector<uint8_t> scratch[4];
        const int64_t words = (int64_t{h->xsize} + 15) / 16 * 2;
        const int n = (dt == 25 || dt == 27) ? 3 : dt == 67 ? 4 : 1;
        for (int i = 0; i < n; ++i) {
            // Large enough for each output form used here: packed words, bytes, or 16-bit samples.
            scratch[i].resize(static_cast<size_t>(std::max<int64_t>(words, int64_t{h->xsize} * 2)));
        }
        while (h->cur_line < target) {
            Out o;
            o.nb = n;
            if (binary_type(dt)) {
                o.w16 = reinterpret_cast<uint16_t *>(scratch[0].data());
                o.nb = 0;
            } else {
                for (int i = 0; i < n; ++i) o.b[i] = scratch[i].data();
            }
            const int64_t r = read_line(h, o);
            h->cur_line += 1;
            // The rest cannot be found once a line fails, since a run-length line shows its length
            // only by being decoded.
            if (r < 0) break;
        }
        const int64_t end = h->io_tell(h->stream);
        passed = end >= start ? end - start : 0;
    }
    h->cur_line = target;
    return passed;
}

void trv_rewind(RFILE *h) {
    squetch_reset(h);
    if (h->stream == nullptr) {
        h->cur_line = 0;
        return;
    }
    if (h->flags & kFlagTiled) {
        h->cur_line = 0;
        return;
    }
    h->io_seek(h->stream, trv_data_start(h), 0);
    // Reading lines expects a header to be held already, so the first one is loaded here.
    if (has_scan(h) && readable(h)) {
        TrvnSpecs *sp = trv_specs(h);
        uint8_t b[8];
        const size_t got = h->io_read(b, 1, 8, h->stream);
        if (got == 8 && get16(b) == kScanType && get16(b + 2) >= 2) {
            const uint16_t line = get16(b + 4);
            if (line == 0) h->flags |= kTrvFlagScanFromZero; else h->flags &= ~kTrvFlagScanFromZero;
            sp->scan = TrvnScanHeader{kScanType, static_cast<uint16_t>(get16(b + 2) - 2),
                                      static_cast<uint16_t>(line == 0 ? 0 : line - 1), get16(b + 6)};
        } else {
            const bool failed = got != 8 && !at_input_end(h);
            sp->scan = TrvnScanHeader{kScanType, failed ? kScanReadFailed : uint16_t{0}, kNoMoreRecords, 0};
        }
    }
    h->cur_line = 0;
}

// Positions the handle at `t`, which is a strip number for CCITT data decoded in strips, a view
// line while squetching, and an image or tile number otherwise. Plain lines are reached through
// the line index if there is one, or else by skipping forward, after a rewind when `t` lies
// behind.
int trv_seek(RFILE *h, int t) {
    // A handle that gave up its stream refuses to position.
    if (h->stream == nullptr) return RKL_RAISE(h, RKL_READFAIL, "Trvn seek");
    const bool ccitt = h->compression == 5 && h->decode_state != nullptr;
    if (ccitt && h->decode_state->lines_per_checkpoint > 1 && !(h->flags & kFlagTiled)) {
        // With 100 lines in strips of 32 the limit is 100 / 32 + 1 = 4, so strips 0 to 3 are
        // accepted. `cur_line` then holds the strip number, which `trv_get_rle_strip` expects.
        if (t < 0 || t >= h->ysize / h->decode_state->lines_per_checkpoint + 1)
            return RKL_RAISE(h, RKL_PASTEND, "Trvn Seek");
        h->cur_line = t;
        return 0;
    }
    int view = -1;
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (t < 0 || t >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "Trvn squetch");
        view = t;
        t = static_cast<int>(int64_t{h->ysize} * t / q->view_height);
    } else if (t < 0 || t >= h->ysize) {
        return RKL_RAISE(h, RKL_PASTEND, "Trvn seek");
    }
    // A rewind restarts the view; the view line asked for is set again.
    auto rewind_keeping_view = [&] {
        trv_rewind(h);
        if (view >= 0) h->squetch_info->view_line = view;
    };
    if (view >= 0) {
        h->squetch_info->view_line = view;
        h->squetch_info->state |= kSquetchReload;
    }
    // Neither form has a line position in the stream to go to; setting the number is enough.
    if ((h->flags & kFlagTiled) || ccitt) {
        if (t == 0 && ccitt) rewind_keeping_view();
        h->cur_line = t;
        return 0;
    }
    if (t == 0) {
        rewind_keeping_view();
        return 0;
    }
    if (h->line_index != nullptr) {
        int32_t *idx = h->line_index;
        if (idx[t] != -1) {
            h->io_seek(h->stream, idx[t], 0);
            // An indexed position points at a record header, and the line reader expects that
            // header to be loaded.
            if (has_scan(h)) read_scan_header(h);
            h->cur_line = t;
            return 0;
        }
        // Not indexed yet: go back to the nearest known line and walk forward from there. Single
        // steps let `note_index` record each line start passed, so a later seek to one of them is
        // direct.
        int k = t;
        while (k > 0 && idx[k] == -1) --k;
        if (k == 0) {
            rewind_keeping_view();
        } else {
            h->io_seek(h->stream, idx[k], 0);
            if (has_scan(h)) read_scan_header(h);
            h->cur_line = k;
        }
        while (h->cur_line < t) {
            trv_skip_lines(h, h->cur_line + 1);
            note_index(h);
        }
        return 0;
    }
    // Without an index the only known start is that of the image data.
    if (t < h->cur_line) rewind_keeping_view();
    trv_skip_lines(h, t);
    return 0;
}

// Returns where the image data starts, not the current position; the stream is put back where it
// stood after the flush.
int trv_get_image_offset(RFILE *h) {
    const int64_t pos = h->io_tell(h->stream);
    h->io_flush(h->stream);
    h->io_seek(h->stream, pos < 0 ? 0 : pos, 0);
    return static_cast<int>(trv_data_start(h));
}

// Builds the line index that makes later seeks direct and rewinds the handle. Returns 0 on success
// and also where no index is used (tiles, compression 5, an index already there, no lines), and 1
// when the index cannot be made.
int trv_randomize(RFILE *h) {
    if ((h->flags & kFlagTiled) || h->compression == 5 || h->line_index != nullptr) return 0;
    if (h->ysize < 1) return 0;
    // The header's line count sizes the index: it must be plausible for the
    // file (a line of stored data takes at least a byte).
    const int64_t saved = h->io_tell(h->stream);
    int64_t file_len = -1;
    if (h->io_seek(h->stream, 0, 2) == 0) file_len = h->io_tell(h->stream);
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    // The floor of 1048576 lines lets small files with many absent or well compressed lines pass;
    // above it the line count may not exceed the file's length in bytes.
    if (file_len < 0 || h->ysize > std::max<int64_t>(file_len, int64_t{1} << 20)) {
        RKL_RAISE(h, RKL_MALLOC, "trv_randomize");
        rkl_int_error = RKL_MALLOC;
        return 1;
    }
    auto *idx = static_cast<int32_t *>(quandor::sys::fail::malloc(sizeof(int32_t) * static_cast<size_t>(h->ysize)));
    if (idx == nullptr) {
        RKL_RAISE(h, RKL_MALLOC, "trv_randomize");
        rkl_int_error = RKL_MALLOC;
        return 1;
    }
    const int64_t start = trv_data_start(h);
    const int sb = sample_bytes(trv_specs(h)->spec_dtype);
    for (int j = 0; j < h->ysize; ++j) {
        const int64_t pos = (sb > 0 && !has_scan(h)) ? start + int64_t{j} * sb * h->xsize : (j == 0 ? start : -1);
        idx[j] = pos <= 0x7FFFFFFF ? static_cast<int32_t>(pos) : -1;
    }
    // From here the handle holds the array; no step between the allocation and this line can fail,
    // so nothing has to be released.
    h->line_index = idx;
    trv_rewind(h);
    rkl_int_error = static_cast<int>(h->last_error);
    return 0;
}

// Finds out from the file's length whether odd lines of type 28 carry a pad byte. Even widths give
// even lines and need none.
void trv_detect_pad28(RFILE *h) {
    h->flags &= ~kTrvFlagPad28;
    if ((h->xsize & 1) == 0) return;
    const int64_t start = trv_data_start(h);
    const int64_t saved = h->io_tell(h->stream);
    if (h->io_seek(h->stream, 0, 2) != 0) return;
    const int64_t size = h->io_tell(h->stream) - start;
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    const int64_t plain = 3 * int64_t{h->xsize} * h->ysize;
    // Only an exact match sets the flag: 33 by 10 pixels take 990 bytes plain and 1000 padded. Any
    // other length is read as plain.
    if (size == plain + h->ysize) h->flags |= kTrvFlagPad28;
}

// ---- run-length lines -----------------------------------------------------------
namespace {

// Reports the buffer size wanted, in bytes, through `rle_size`, the same field that carried the
// size given.
int rle_fail(RFILE *h, int64_t needed) {
    h->rle_size = static_cast<int32_t>(std::min<int64_t>(needed, 0x7FFFFFFF));
    return RKL_RAISE_R(h, RKL_RLEBUFSMALL, "trv_get_rle_line", 0);
}

}  // namespace

// Delivers a line as 16-bit run words without going through a caller's pixel buffer. `rle_size` is
// the buffer size in bytes on entry, the bytes written on success, and the size wanted when the
// buffer is too small. `cur_line` moves on only after success, so the same line can be asked for
// again.
int trv_get_rle_line(RFILE *h, int, void **buffers) {
    if (rkl_check_line_read(h) != 0) return 0;
    if (squetch_active(h)) return 0;
    if (h->flags & kFlagTiled) return trv_getrleline(h, buffers != nullptr ? buffers[0] : nullptr);
    const int dt = trv_specs(h)->spec_dtype;
    const int64_t x = h->xsize;
    const int64_t given = h->rle_size;
    if (buffers == nullptr || buffers[0] == nullptr || given < 0) return RKL_RAISE_R(h, RKL_NOOUTBUF, "trv_get_rle_line", 0);
    // The writer counts 16-bit words, hence half the byte size.
    RleOut o{static_cast<uint16_t *>(buffers[0]), given / 2};
    const bool scan = has_scan(h);
    TrvnSpecs *sp = trv_specs(h);
    const int64_t line_start = h->io_tell(h->stream);
    // Nothing of the line's width is allocated for a line the file cannot hold.
    if (!lines_in_file(h, 1)) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line: line beyond the data", 0);
    switch (dt) {
        case 9: {
            if (scan) {
                // An absent line is one clear run over the whole line.
                std::vector<uint16_t> packed(static_cast<size_t>((x + 15) / 16));
                Out out;
                out.w16 = packed.data();
                std::vector<uint16_t> runs(static_cast<size_t>(x + 3));
                const int64_t r = read_line(h, out);
                if (r < 0) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
                int n = rkl_packed_to_rle(static_cast<int>(x), packed.data(), runs.data());
                // Keeps the number of runs odd by adding a closing run of 0, the form in which
                // lines are stored in a file.
                if (n % 2 == 0) runs[static_cast<size_t>(n++)] = 0;
                if (2 * (int64_t{n} + 4) > given) {
                    // Put the line back: the caller asks again with a larger buffer.
                    h->io_seek(h->stream, line_start, 0);
                    return rle_fail(h, 2 * (int64_t{n} + 4));
                }
                // The header written here differs from the stored form: the count covers the run
                // words alone and the line number counts from 0. It takes 4 words, which is the +
                // 4 in the size check.
                o.put(kScanType);
                o.put(static_cast<uint16_t>(n));
                o.put(static_cast<uint16_t>(h->cur_line));
                o.put(0);
                for (int i = 0; i < n; ++i) o.put(runs[static_cast<size_t>(i)]);
                break;
            }
            int64_t p = 0, count = 0;
            uint16_t r;
            Src s{h};
            // The loop goes on after the buffer is full, so the whole line is measured before the
            // result is judged.
            while (p < x) {
                if (!s.u16(r)) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
                o.put(r);
                p += r;
                ++count;
            }
            if (count % 2 == 0) {
                if (!s.u16(r)) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
                o.put(0);
            }
            if (o.full) {
                h->io_seek(h->stream, line_start, 0);
                // The size is an estimate from the pixels covered, plus 128 bytes of slack: 1000
                // pixels covered out of 1000 with 200 bytes given asks for 328. A caller may have
                // to ask more than once.
                return rle_fail(h, x * given / std::max<int64_t>(p, 1) + 128);
            }
            break;
        }
        case 23: case 24: {
            if (scan) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_get_rle_line", 0);
            if (h->decode_state == nullptr || h->decode_state->needs_decoding) {
                // A decoding error alone does not end the call as long as there is a decode state,
                // because lines before the fault can still be delivered.
                if ((dt == 23 ? cit_g3_decode_strip(h) : cit_g4_decode_strip(h)) != 0 &&
                    h->decode_state == nullptr)
                    return 0;
            }
            int count = 0;
            const uint16_t *runs = cit_decoded_line_runs(h, h->cur_line, &count);
            if (runs == nullptr) {
                // Lines after a decoding fault are reported, never delivered.
                if (dt == 23 ? cit_g3_getline(h, nullptr) == 0 : cit_g4_getline(h, nullptr) == 0) return 0;
                runs = cit_decoded_line_runs(h, h->cur_line, &count);
                if (runs == nullptr) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
            }
            // The runs of this line exist, so an error left behind by decoding the strip is not
            // reported for it.
            h->last_error = 0;
            const int n = count + (count % 2 == 0 ? 1 : 0);
            // The size is known in advance and checked before anything is written. Nothing has to
            // be put back, as the runs stay in the decode state.
            if (2 * int64_t{n} > given) return rle_fail(h, 2 * int64_t{n});
            for (int i = 0; i < count; ++i) o.put(runs[i]);
            if (count % 2 == 0) o.put(0);
            break;
        }
        case 2: case 29: case 30: case 10: case 26: {
            if (dt == 30) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_get_rle_line", 0);
            if (dt == 2 || dt == 29 || (dt == 26 && h->bits < 16)) {
                // In the worst case every pixel is a pair of its own, 4 bytes each, so 512 pixels
                // need 2048 bytes. Asking before the line is read leaves the stream where it was.
                if ((dt == 2 || dt == 29) && !scan && given < 4 * x) return rle_fail(h, 4 * x);
            }
            if (!scan && (dt == 10 || dt == 26)) {
                // Stored pairs are passed on as they come, equal neighbours
                // joined up to 32767: nothing of the line's width is
                // allocated, whatever width the header declares.
                Src st{h};
                int64_t p = 0;
                uint16_t v = 0, c = 0;
                const bool packed = dt == 26 && h->bits < 16;
                // Full-width values keep all 16 bits; the shift for the count is made only in the
                // packed form.
                const uint32_t mask = packed ? (1u << h->bits) - 1 : 0xFFFFu;
                while (p < x) {
                    if (packed) {
                        // Value in the low bits, count above them, or in a
                        // second word when the count bits are 0.
                        uint16_t w = 0;
                        if (!st.u16(w)) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
                        v = static_cast<uint16_t>(w & mask);
                        c = static_cast<uint16_t>(static_cast<uint32_t>(w) >> h->bits);
                        if (c == 0 && !st.u16(c)) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
                    } else if (!st.u16(v) || !st.u16(c)) {
                        return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
                    }
                    int64_t n = std::min<int64_t>(c, x - p);
                    p += n;
                    while (n > 0) {
                        // Extends the last pair when the value is the same. Two stored pairs of
                        // 20000 equal pixels become one of 32767 and one of 7233. The check for a
                        // full buffer comes first, because the last pair may then not be in it.
                        if (o.n >= 2 && !o.full && o.buf[o.n - 2] == v && o.buf[o.n - 1] < 32767) {
                            const int64_t add = std::min<int64_t>(n, 32767 - o.buf[o.n - 1]);
                            o.buf[o.n - 1] = static_cast<uint16_t>(o.buf[o.n - 1] + add);
                            n -= add;
                            continue;
                        }
                        // Long counts are split: a stored 65535 comes out as pairs of 32767, 32767
                        // and 1. A count of 0 produces no pair.
                        const int64_t take = std::min<int64_t>(n, 32767);
                        o.put(v);
                        o.put(static_cast<uint16_t>(take));
                        n -= take;
                    }
                }
                if (o.full) {
                    h->io_seek(h->stream, line_start, 0);
                    return rle_fail(h, 2 * o.n);
                }
                break;
            }
            // Uncompressed byte lines must be in the file before a line of
            // the declared width is allocated.
            if (dt == 2 && !scan) {
                const int64_t here = h->io_tell(h->stream);
                int64_t end = -1;
                if (here >= 0 && h->io_seek(h->stream, 0, 2) == 0) end = h->io_tell(h->stream);
                if (here >= 0) h->io_seek(h->stream, here, 0);
                if (end >= 0 && end - here < x) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line: line beyond the data", 0);
            }
            std::vector<uint8_t> line(static_cast<size_t>(x));
            Out out;
            out.b[0] = line.data();
            out.nb = 1;
            std::vector<uint16_t> wide;
            if (dt == 10 || (dt == 26 && h->bits >= 16)) {
                wide.resize(static_cast<size_t>(x));
                out.w16 = wide.data();
                out.nb = 0;
                std::fill(wide.begin(), wide.end(), uint16_t{0});
                Src st{h};
                const int64_t r = scan ? trv_read_records(h, [&](Src &s, int64_t f) { return dec_pairs(s, out, f, x); })
                                       : dec_pairs(st, out, 0, x);
                if (r < 0) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
                if (scan) {
                    o.put(kScanType);
                    o.put(0);
                    o.put(static_cast<uint16_t>(h->cur_line));
                    o.put(0);
                }
                for (int64_t i = 0; i < x;) {
                    int64_t j = i + 1;
                    while (j < x && wide[static_cast<size_t>(j)] == wide[static_cast<size_t>(i)] && j - i < 32767) ++j;
                    o.put(wide[static_cast<size_t>(i)]);
                    o.put(static_cast<uint16_t>(j - i));
                    i = j;
                }
                if (scan) o.buf[1] = static_cast<uint16_t>(std::min<int64_t>(o.n - 4, 0xFFFF));
                if (o.full) {
                    h->io_seek(h->stream, line_start, 0);
                    return rle_fail(h, 2 * o.n);
                }
                break;
            }
            const int64_t r = read_line(h, out);
            if (r < 0) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
            if (scan) {
                o.put(kScanType);
                // Place for the number of data words, filled in once the pairs behind the 4 header
                // words are known.
                o.put(0);
                o.put(static_cast<uint16_t>(h->cur_line));
                o.put(0);
            }
            pairs_from_bytes(o, line.data(), x);
            // The count is set only when the whole line fitted, as otherwise the call fails and
            // the buffer is of no use.
            if (scan && !o.full) o.buf[1] = static_cast<uint16_t>(std::min<int64_t>(o.n - 4, 0xFFFF));
            if (o.full) {
                h->io_seek(h->stream, line_start, 0);
                if (scan) read_scan_header(h);
                return rle_fail(h, 2 * o.n);
            }
            break;
        }
        case 25: {
            // At most 4 words, 8 bytes, are written per pixel, so with this size the loop below
            // cannot fill the buffer and needs no check afterwards.
            if (given < 16 * x) return rle_fail(h, 16 * x);
            std::vector<uint8_t> b0(static_cast<size_t>(x)), b1(b0.size()), b2(b0.size());
            Out out;
            out.b[0] = b0.data();
            out.b[1] = b1.data();
            out.b[2] = b2.data();
            out.nb = 3;
            const int64_t r = read_line(h, out);
            if (r < 0) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_line", 0);
            for (int64_t i = 0; i < x;) {
                int64_t j = i + 1;
                // A run goes on while all three bands stay the same, up to 255 pixels, the largest
                // count the stored byte form has.
                while (j < x && j - i < 255 && b0[static_cast<size_t>(j)] == b0[static_cast<size_t>(i)] &&
                       b1[static_cast<size_t>(j)] == b1[static_cast<size_t>(i)] &&
                       b2[static_cast<size_t>(j)] == b2[static_cast<size_t>(i)])
                    ++j;
                // The values come out in band order 0, 1, 2 with one word each, not in the
                // reversed order of the file's records.
                o.put(b0[static_cast<size_t>(i)]);
                o.put(b1[static_cast<size_t>(i)]);
                o.put(b2[static_cast<size_t>(i)]);
                o.put(static_cast<uint16_t>(j - i));
                i = j;
            }
            break;
        }
        default: return 0;  // no run-length form
    }
    (void)sp;
    h->rle_size = static_cast<int32_t>(std::min<int64_t>(2 * o.n, 0x7FFFFFFF));
    h->cur_line += 1;
    // Must follow the step of `cur_line`, since the stream now stands at the start of that next
    // line.
    note_index(h);
    return static_cast<int>(x);
}

// Delivers the current tile as run words, line after line, for the part that lies inside the
// image. `cur_line` is the tile number here. The result is the number of pixels covered;
// `rle_size` works as in `trv_get_rle_line`.
int trv_get_rle_tile(RFILE *h, int count, void **buffers, int *fill) {
    static const char *const note = "trv_get_rle_tile";
    if (rkl_check_tile_read(h) != 0) return 0;
    if (count != 1) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
    if (buffers == nullptr || buffers[0] == nullptr) {
        h->cur_line += 1;
        return 1;
    }
    // Stays -1 unless the tile is stored as a single value, which tells the caller to use the runs
    // in the buffer.
    if (fill != nullptr) *fill = -1;
    const int dt = trv_specs(h)->spec_dtype;
    const bool binary = dt == 9 || dt == 23 || dt == 24;
    const bool wide = dt == 10 || (dt == 26 && h->bits >= 16);
    const bool bytes = dt == 2 || dt == 26 || dt == 29 || dt == 30 || dt == 10;
    const RasterTileInfo *t = h->tile_info;
    const int32_t tile = h->cur_line;
    const int64_t col = tile % t->tiles_across, row = tile / t->tiles_across;
    // Tiles at the right and bottom edge are cut to the image: with 1000 pixels and tiles of 256,
    // column 3 has 1000 - 768 = 232.
    const int64_t m = std::min<int64_t>(t->tile_width, int64_t{h->xsize} - col * t->tile_width);
    const int64_t n = std::min<int64_t>(t->tile_height, int64_t{h->ysize} - row * t->tile_height);
    const int64_t given = h->rle_size;
    RleOut o{static_cast<uint16_t *>(buffers[0]), std::max<int64_t>(given, 0) / 2};
    int64_t base = 0, offset = 0, stored = 0;
    int32_t value = 0;
    const RasterTileFormatAccess *access = rastkit::tile_format_access(h->standard);
    if (access == nullptr || access->tile_entry == nullptr ||
        access->tile_entry(h, tile, &base, &offset, &stored, &value) != 0)
        return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    if (offset <= 0) {
        // A tile stored as one value: the value, or n synthetic lines.
        if (fill != nullptr) {
            *fill = value;
            // No run words were written; the value in `fill` stands for all m * n pixels.
            h->rle_size = 0;
            h->cur_line += 1;
            return static_cast<int>(m * n);
        }
        if (!binary && dt != 1 && !bytes) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
        for (int64_t y = 0; y < n; ++y) {
            if (binary || dt == 1) {
                // Lines start with a clear run, so a set line of m pixels is 0, m, 0, where the
                // last 0 keeps the number of runs odd. A clear line is the single run m.
                if ((value & 0xFF) != 0) {
                    o.put(0);
                    o.put(static_cast<uint16_t>(m));
                    o.put(0);
                } else {
                    o.put(static_cast<uint16_t>(m));
                }
            } else {
                o.put(static_cast<uint16_t>(value));
                o.put(static_cast<uint16_t>(m));
            }
        }
    } else {
        if (!binary && !bytes) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
        // The stored tile decoded as samples, then each of its lines inside
        // the image as runs.
        const int64_t row_bytes = binary ? t->tile_width / 8 : (wide ? 2 : 1) * int64_t{t->tile_width};
        std::vector<uint16_t> samples;
        try {
            // Held as 16-bit words so that packed and 16-bit lines are properly aligned; an odd
            // byte count is rounded up.
            samples.assign(static_cast<size_t>((row_bytes * t->tile_height + 1) / 2), 0);
        } catch (const std::bad_alloc &) {
            return RKL_RAISE_R(h, RKL_MALLOC, note, 0);
        }
        void *bufs[1] = {samples.data()};
        const int got = wide ? trv_get_tile16(h, samples.data(), nullptr) : trv_get_tile(h, 1, bufs, nullptr);
        // The line counter is put back to this tile whatever the tile reader did with it; the
        // result below decides whether it moves on.
        h->cur_line = tile;
        if (got == 0) {
            // A tile that cannot be read is passed over, so the next call asks for the following
            // one.
            h->cur_line = tile + 1;
            if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, note);
            return 0;
        }
        const auto *raw = reinterpret_cast<const uint8_t *>(samples.data());
        std::vector<uint16_t> runs(static_cast<size_t>(m + 3));
        for (int64_t y = 0; y < n; ++y) {
            const uint8_t *line = raw + y * row_bytes;
            if (binary) {
                int k = rkl_packed_to_rle(static_cast<int>(m), reinterpret_cast<const unsigned short *>(line), runs.data());
                if (k < 0) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
                if (k % 2 == 0) runs[static_cast<size_t>(k++)] = 0;
                for (int i = 0; i < k; ++i) o.put(runs[static_cast<size_t>(i)]);
            } else if (wide) {
                const auto *w16 = reinterpret_cast<const uint16_t *>(line);
                for (int64_t i = 0; i < m;) {
                    int64_t j = i + 1;
                    while (j < m && w16[j] == w16[i] && j - i < 32767) ++j;
                    o.put(w16[i]);
                    o.put(static_cast<uint16_t>(j - i));
                    i = j;
                }
            } else {
                pairs_from_bytes(o, line, m);
            }
        }
    }
    if (o.full) {
        // The tile stays current; the caller asks again with this size.
        h->cur_line = tile;
        // Asks for at least 128 bytes more than was given, so repeated calls make progress even if
        // the count of words is no larger.
        h->rle_size = static_cast<int32_t>(std::min<int64_t>(std::max(2 * o.n, given + 128), 0x7FFFFFFF));
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, note, 0);
    }
    h->rle_size = static_cast<int32_t>(std::min<int64_t>(2 * o.n, 0x7FFFFFFF));
    h->cur_line = tile + 1;
    return static_cast<int>(m * n);
}

int trv_get_rle_strip(RFILE *h, int, void **buffers) {
    if (trv_specs(h)->spec_dtype != 24 || h->decode_state == nullptr || h->decode_state->lines_per_checkpoint <= 0)
        return RKL_RAISE_R(h, RKL_UNSUPPORTED, "trv_get_rle_strip", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "trv_get_rle_strip", 0);
    RasterDecodeState *s = h->decode_state;
    const int per = s->lines_per_checkpoint;
    const int strip = h->cur_line;
    const int first = strip * per;
    if (first >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "trv_get_rle_strip", 0);
    const int saved = h->cur_line;
    // The CCITT reader expects a line number, so the strip's first line is put in for the call and
    // the strip number restored right after it, also when the call fails.
    h->cur_line = first;
    const int r = cit_g4_getline(h, nullptr);
    h->cur_line = saved;
    if (r == 0) return 0;
    // Copy the strip's runs into the caller's buffer.
    RleOut o{static_cast<uint16_t *>(buffers[0]), h->rle_size / 2};
    const int last = std::min(h->ysize, first + per);
    for (int line = first; line < last; ++line) {
        int count = 0;
        const uint16_t *runs = cit_decoded_line_runs(h, line, &count);
        if (runs == nullptr) return RKL_RAISE_R(h, RKL_READFAIL, "trv_get_rle_strip", 0);
        for (int i = 0; i < count; ++i) o.put(runs[i]);
        // Each line gets an odd number of runs, as in `trv_get_rle_line`, so a reader can tell
        // where the next line starts with a clear run.
        if (count % 2 == 0) o.put(0);
    }
    // The strip stays current, and its runs are still in the decode state for a second call with a
    // larger buffer.
    if (o.full) return rle_fail(h, 2 * o.n);
    h->rle_size = static_cast<int32_t>(2 * o.n);
    h->cur_line = strip + 1;
    return 1;
}
