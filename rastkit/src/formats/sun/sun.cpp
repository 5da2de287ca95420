// Sun raster files, standard 15.
//
// What it is: a 32-byte header of eight 32-bit words (magic 0x59A66A95,
// width, height, depth, data length, type, colour-map type, colour-map
// length), the colour map, then the rows top first, each padded to a
// multiple of 16 bits.  Type 2 files code the row bytes as runs (0x80 n v is
// n + 1 copies of v, 0x80 0 the byte 0x80); runs may cross rows.
// Read: types 0 (old), 1 (standard) and 2 (byte-encoded) at depths 1, 8, 24
// and 32, type 3 (RGB) at 24 and 32; words in either byte order; colour maps
// of type 1 (three planes) and of other types (one grey plane, at most 256
// entries kept).  24- and 32-bit pixels are stored B, G, R and X, B, G, R in
// types 0 to 2 and R, G, B and X, R, G, B in type 3.  One-bit data come out
// as the library's packed words, a set bit for black: a Sun 1 bit without a
// colour map is black; with a map, the darker of its first two colours.
// Written: depth 1 as type 2, depth 8 (with a colour map when the caller
// gives a table) and 24 as type 1, big-endian, the data length patched in at
// close.
// Known limits: types 4 (TIFF), 5 (IFF) and above are refused; sizes and map
// lengths are checked against the file's length before anything is read.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/bilevel.h"
#include "rastkit/src/core/line_runs.h"
#include "rastkit/src/core/squetch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rastkit;
using namespace rastkit::comp;

// Reads and writes Sun raster images through the library's file handle. An open fills a SunSpecs
// block and installs one slot table, and the other routines reach the block through the handle. On
// reading, sun_open_read checks the header against the file length, then sun_read_line fetches
// stored rows through read_row and turns them into packed words, palette indices or planes. On
// writing, sun_open_write comes first, then the setters fix depth and colour map, sun_write_header
// emits them, sun_put_line appends rows and sun_close patches the data length. The line index and
// the carried run are shared state that seeking and rewinding must keep in step with the stream
// position.
struct SunSpecs {
    // The eight header words in file order, held in host byte order whichever order the file used.
    uint32_t magic, width, height, depth, length, type, maptype, maplength;
    // Owned by this block: allocated when a header with a map is read or copied, and released in
    // sun_free_specs.
    unsigned char *map;       // maplength bytes
    int32_t byte_order;       // 0 little-endian file, 0x4D4D big-endian (swapped)
    int32_t carry_count;      // run carried over to the next row (type 2)
    int32_t carry_byte;
    int32_t ones_white;       // depth 1 written with a map whose second colour is the lighter
};

namespace {

// Written big-endian, this gives the bytes 59 A6 6A 95; a file that starts with 95 6A A6 59 holds
// its words little-endian.
constexpr uint32_t kSunMagic = 0x59A66A95;

SunSpecs *specs_of(RFILE *h) { return static_cast<SunSpecs *>(h->specs); }

uint32_t be32(const unsigned char *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint32_t le32(const unsigned char *p) {
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
}
// Shifting the value out byte by byte makes the header big-endian on any host.
void put_be32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Stored bytes of one row.
int64_t row_bytes(int64_t width, int64_t depth) {
    // Rounds the bits up to whole bytes, then the bytes up to an even count. A 17-pixel one-bit
    // row needs 3 bytes and is stored as 4; a 5-pixel 24-bit row needs 15 and is stored as 16. The
    // 64-bit arithmetic keeps width times depth from overflowing.
    const int64_t b = (width * depth + 7) / 8;
    return (b + 1) & ~int64_t{1};
}

// Measures by seeking to the end and then returns to the old position, so callers can go on
// reading or writing where they were. A negative result means the stream could not tell or seek.
int64_t stream_length(RFILE *h) {
    const int64_t here = h->io_tell(h->stream);
    if (here < 0 || h->io_seek(h->stream, 0, SEEK_END) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, here, SEEK_SET);
    return end;
}

// Replaces any earlier index with one where -1 marks a row whose start is not known yet. A line
// count of zero or less leaves no index and is no error; sun_seek and record_line_start both cope
// with a null index.
int alloc_index(RFILE *h, int lines) {
    std::free(h->line_index);
    h->line_index = nullptr;
    if (lines <= 0) return 0;
    h->line_index = static_cast<int32_t *>(std::malloc(static_cast<size_t>(lines) * sizeof(int32_t)));
    if (h->line_index == nullptr) return RKL_RAISE(h, RKL_MALLOC, "SUN/sunopen");
    for (int i = 0; i < lines; ++i) h->line_index[i] = -1;
    return 0;
}

// Notes the stream position as the start of the current row, so it must be called exactly between
// two rows. After the last row the current line equals ysize and the call does nothing.
void record_line_start(RFILE *h) {
    if (h->line_index == nullptr || h->cur_line < 0 || h->cur_line >= h->ysize) return;
    const SunSpecs *s = specs_of(h);
    // A run carried into this row cannot be restarted from a stream position.
    if (s->carry_count > 0) return;
    const int64_t pos = h->io_tell(h->stream);
    // The index holds 32-bit offsets. A row starting further on stays at -1, and sun_seek reaches
    // it by decoding forward from an earlier row.
    if (pos >= 0 && pos <= 0x7FFFFFFF) h->line_index[h->cur_line] = static_cast<int32_t>(pos);
}

// Reads `n` stored bytes of a row: straight from the stream, or decoded
// from the byte-encoded runs of a type 2 file (runs crossing rows carried).
bool read_row(RFILE *h, unsigned char *out, size_t n) {
    SunSpecs *s = specs_of(h);
    if (s->type != 2) return h->io_read(out, 1, n, h->stream) == n;
    size_t at = 0;
    while (at < n) {
        // A pending run is used up before anything is read from the stream. With the code 80 04 FF
        // and two bytes missing in this row, two FF bytes go out here and the other three open the
        // next row.
        if (s->carry_count > 0) {
            out[at++] = static_cast<unsigned char>(s->carry_byte);
            s->carry_count -= 1;
            continue;
        }
        const int c = h->io_getc(h->stream);
        if (c == EOF) return false;
        if (c != 0x80) {
            out[at++] = static_cast<unsigned char>(c);
            continue;
        }
        const int count = h->io_getc(h->stream);
        if (count == EOF) return false;
        // A zero count stands for one literal byte 0x80, which could otherwise not be told from
        // the start of a run.
        if (count == 0) {
            out[at++] = 0x80;
            continue;
        }
        const int value = h->io_getc(h->stream);
        if (value == EOF) return false;
        s->carry_byte = value;
        // The run is only recorded here; the top of the loop writes it out, so one path serves
        // runs that end inside the row and runs that cross into the next.
        s->carry_count = count + 1;
    }
    return true;
}

}  // namespace

extern "C" {

// The code returned also tells sun_get_rle_line how a decoded line is laid out: 9 for packed
// words, 2 for one byte per pixel, 27 for three planes.
int sun_get_format(RFILE *h) {
    const SunSpecs *s = specs_of(h);
    if (s == nullptr) return 0;
    if (s->type > 3) return 0;
    if (s->depth == 1) return 9;
    if (s->depth == 8) return 2;
    return 27;
}

// Decodes the row at the stream position and moves the current line on by one. The stream, the
// carried run and the current line must already agree, which sun_seek and sun_rewind see to. Null
// planes are skipped, yet the row is still consumed.
int sun_read_line(RFILE *h, int count, void **planes) {
    SunSpecs *s = specs_of(h);
    if (s == nullptr || planes == nullptr || count < 1) return RKL_RAISE_R(h, RKL_NOOUTBUF, "SUN/sungetli", 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "SUN/sungetli", 0);
    // An index that was allocated anew has lost the start of row 0, so it is noted again before
    // the row is read.
    if (h->cur_line == 0 && h->line_index != nullptr && h->line_index[0] < 0) record_line_start(h);
    const int w = h->xsize;
    const size_t n = static_cast<size_t>(row_bytes(w, s->depth));
    std::vector<unsigned char> row(n + 2, 0);
    if (!read_row(h, row.data(), n)) return RKL_RAISE_R(h, RKL_READFAIL, "SUN/sungetli: short row", 0);
    auto *p0 = static_cast<unsigned char *>(planes[0]);
    auto *p1 = count >= 3 ? static_cast<unsigned char *>(planes[1]) : nullptr;
    auto *p2 = count >= 3 ? static_cast<unsigned char *>(planes[2]) : nullptr;
    if (s->depth == 1) {
        if (p0 != nullptr) {
            auto *words = reinterpret_cast<uint16_t *>(p0);
            // Builds each word from two file bytes with the first one on top, so the leftmost
            // pixel is the highest bit on any host.
            for (size_t i = 0; i < n; i += 2) words[i / 2] = static_cast<uint16_t>((row[i] << 8) | row[i + 1]);
            // Clears the padding bits after the last pixel. For a remainder of 5 the shifted mask
            // is 0x07FFF800, whose low half 0xF800 keeps just the top five bits.
            if (w % 16 != 0) words[w / 16] &= static_cast<uint16_t>(0xFFFF0000u >> (w % 16));
            // The result must have black as set bits. When the map makes colour 1 the lighter one,
            // the file's set bits are white and the line is inverted; without a map it is left as
            // it is.
            if (h->vlt_in != nullptr && second_colour_is_white(h->vlt_in, h->vlt_in + 3)) invert_packed_line(words, w);
        }
    } else if (s->depth == 8) {
        if (p0 != nullptr) std::memcpy(p0, row.data(), static_cast<size_t>(w));
        // The indices are copied into the first plane beforehand because the colour expansion
        // starts from there; a caller that passes one plane gets the bare indices.
        if (p0 != nullptr && p1 != nullptr && p2 != nullptr) rkl_apply_vlt_line(h, p0, p1, p2, w);
    } else {
        // Depth 32 puts an unused byte ahead of the three colours, so a pixel takes four bytes and
        // its colours start at the second.
        const size_t step = s->depth == 32 ? 4 : 3;
        const size_t skip = s->depth == 32 ? 1 : 0;  // the X byte
        unsigned char *dst[3] = {p0, p1, p2};
        for (int x = 0; x < w; ++x) {
            const unsigned char *px = row.data() + static_cast<size_t>(x) * step + skip;
            for (int k = 0; k < 3; ++k) {
                if (dst[k] == nullptr) continue;
                // Types 0 to 2 store blue first, type 3 red first.
                dst[k][x] = s->type == 3 ? px[k] : px[2 - k];
            }
        }
    }
    h->cur_line += 1;
    // The stream now stands at the start of the next row, unless a run crosses into it, in which
    // case the index entry stays unset.
    record_line_start(h);
    return w;
}

// The checked entry for callers: it verifies that a line can be read and sends scaled views to the
// squetch code, while sun_read_line returns the stored row itself.
int sun_getline(RFILE *h, int count, void **planes) {
    if (rkl_check_line_read(h) != 0) return 0;
    if (squetch_active(h)) return rkl_squetch_getline(h, count, planes);
    return sun_read_line(h, count, planes);
}

// Decodes one row into a temporary line and converts it to runs in the caller's buffer. When the
// buffer is too small the row is put back, so the caller can enlarge it to the new rle_size and
// call again.
int sun_get_rle_line(RFILE *h, int, void **buffers) {
    SunSpecs *s = specs_of(h);
    if (s == nullptr || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "SUN/sungetli", 0);
    const int w = h->xsize;
    const int kind = sun_get_format(h);
    const int planes = kind == 27 ? 3 : 1;
    // One-bit lines take whole 16-bit words: 17 pixels need two words, 4 bytes. Other lines take
    // one byte per pixel in each plane.
    const size_t len = kind == 9 ? ((static_cast<size_t>(w) + 15) / 16) * 2 : static_cast<size_t>(w);
    std::vector<unsigned char> lines(len * static_cast<size_t>(planes) + 2);
    void *bufs[3] = {lines.data(), planes == 3 ? lines.data() + len : nullptr,
                     planes == 3 ? lines.data() + 2 * len : nullptr};
    // Position and carried run are saved together, since in a type 2 file a row may begin in the
    // middle of a run and the position alone would not restore it.
    const int64_t pos = h->io_tell(h->stream);
    const int32_t carry_count = s->carry_count, carry_byte = s->carry_byte;
    if (sun_read_line(h, planes, bufs) != w) return 0;
    int size = h->rle_size;
    int covered;
    if (kind == 9) {
        covered = pnm_runs_from_bit_line(&size, w, reinterpret_cast<const uint16_t *>(lines.data()),
                                         static_cast<uint16_t *>(buffers[0]));
    } else if (kind == 2) {
        covered = pnm_runs_from_byte_line(&size, w, lines.data(), static_cast<uint16_t *>(buffers[0]));
    } else {
        covered = pnm_runs_from_rgb_line(&size, w, lines.data(), lines.data() + len, lines.data() + 2 * len,
                                         static_cast<unsigned char *>(buffers[0]));
    }
    // Fewer covered pixels than the width means the run buffer filled up. Undoing the read takes
    // the stream, the carry and the current line together.
    if (covered < w) {
        h->io_seek(h->stream, pos, SEEK_SET);
        s->carry_count = carry_count;
        s->carry_byte = carry_byte;
        h->cur_line -= 1;
        // Estimates the size needed from the share of the line that fitted: a size of 100 that
        // covered 399 of 1000 pixels gives 100 * 1000 / 400 = 250. Adding one to the divisor
        // avoids dividing by zero when nothing fitted.
        const int64_t grown = static_cast<int64_t>(h->rle_size) * w / (covered + 1);
        h->rle_size = static_cast<int>(grown > 0x7FFFFFFF ? 0x7FFFFFFF : (grown > size ? grown : size));
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, "SUN/sungetli", 0);
    }
    h->rle_size = size;
    return covered;
}

// Encodes one row and appends it at the stream position. The current line is checked and used for
// the index but not advanced here.
int sun_put_line(RFILE *h, int count, void **planes) {
    SunSpecs *s = specs_of(h);
    if (s == nullptr || planes == nullptr || count < 1 || planes[0] == nullptr)
        return RKL_RAISE_R(h, RKL_NOOUTBUF, "SUN/sunputli", 0);
    // The header fixes the row layout and decides ones_white, so no row may go out before it.
    if (!(h->flags & kFlagHeaderWritten)) return RKL_RAISE_R(h, RKL_WRITEFAIL, "SUN/sunputli: no header", 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "SUN/sunputli", 0);
    record_line_start(h);
    const int w = h->xsize;
    const auto *p0 = static_cast<const unsigned char *>(planes[0]);
    std::vector<unsigned char> out;
    if (s->depth == 1) {
        const size_t n = static_cast<size_t>(row_bytes(w, 1));
        const auto *words = reinterpret_cast<const uint16_t *>(p0);
        std::vector<unsigned char> row(n);
        for (size_t i = 0; i < n; ++i) {
            const uint16_t word = words[i / 2];
            // Takes the high byte of each word first, the reverse of the packing in sun_read_line.
            row[i] = static_cast<unsigned char>((i % 2 == 0) ? (word >> 8) : word);
        }
        // Callers pass black as set bits; when the map's second colour is the lighter, the bits
        // are flipped so that black pixels select the first colour.
        if (s->ones_white) invert_bit_row(row.data(), w);
        if (s->type == 2) {
            // Runs are sought within this row only, so a written row starts with a fresh code and
            // can be indexed. They stop at 256 because the count byte holds the length less one.
            for (size_t i = 0; i < n;) {
                size_t run = 1;
                while (i + run < n && run < 256 && row[i + run] == row[i]) ++run;
                // A run code costs three bytes, so it is used from three equal bytes on: five zero
                // bytes become 80 04 00. Shorter runs go out as literals, with each 0x80 escaped
                // as 80 00.
                if (run >= 3) {
                    out.insert(out.end(), {0x80, static_cast<unsigned char>(run - 1), row[i]});
                } else {
                    for (size_t k = 0; k < run; ++k) {
                        if (row[i] == 0x80) out.insert(out.end(), {0x80, 0x00});
                        else out.push_back(row[i]);
                    }
                }
                i += run;
            }
        } else {
            out = row;
        }
    } else if (s->depth == 8) {
        out.assign(p0, p0 + w);
        // Pads to an even length, as row_bytes expects when the file is read back.
        if (w % 2 != 0) out.push_back(0);
    } else if (s->depth == 24 || s->depth == 32) {
        if (count < 3 || planes[1] == nullptr || planes[2] == nullptr)
            return RKL_RAISE_R(h, RKL_NOOUTBUF, "SUN/sunputli: three planes needed", 0);
        const auto *g = static_cast<const unsigned char *>(planes[1]);
        const auto *b = static_cast<const unsigned char *>(planes[2]);
        for (int x = 0; x < w; ++x) {
            if (s->depth == 32) out.push_back(0);
            // Blue goes first, matching the order sun_read_line assumes for types 0 to 2.
            out.insert(out.end(), {b[x], g[x], p0[x]});
        }
        if (out.size() % 2 != 0) out.push_back(0);
    } else {
        return RKL_RAISE_R(h, RKL_BADFORMAT2, "SUN/sunputli", 0);
    }
    if (!out.empty() && h->io_write(out.data(), 1, out.size(), h->stream) != out.size())
        return RKL_RAISE_R(h, RKL_WRITEFAIL, "SUN/sunputli", 0);
    return w;
}

// Expands the runs to packed words and hands them to sun_put_line, so one-bit rows get the same
// polarity and encoding as lines passed directly.
int sun_put_rle_line(RFILE *h, int count, void **buffers) {
    if (count >= 2) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "SUN/sunputli", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "SUN/sunputli", 0);
    std::vector<uint16_t> packed((static_cast<size_t>(h->xsize) + 15) / 16 + 1, 0);
    rkl_rle_to_packed(h->xsize, static_cast<const unsigned short *>(buffers[0]), packed.data());
    void *bufs[1] = {packed.data()};
    return sun_put_line(h, 1, bufs);
}

int sun_get_hdr_data(RFILE *h, int id, void *value) {
    const SunSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    // A map counts only with both a type and a length; either one alone is reported as no map.
    const bool map = s != nullptr && s->maptype != 0 && s->maplength != 0;
    switch (id) {
        case 1: *v = h->xsize; return 0;
        case 2: *v = h->ysize; return 0;
        case 5: *v = map ? 2 : 0; return 0;
        // A type 1 map spends three bytes on each entry, so 768 bytes are 256 entries; in other
        // maps each byte is an entry.
        case 6: *v = !map ? 0 : s->maptype == 1 ? static_cast<int>(s->maplength / 3) : static_cast<int>(s->maplength); return 0;
        case 9: *v = 4; return 0;
        case 26: *static_cast<double *>(value) = 1.0; return 0;
        case 503: *v = 1; return 0;
        // These ids are accepted and answer zero, whereas an id not listed raises an error.
        case 7: case 8: case 10: case 19: case 21: case 200: case 201: case 400: case 401: case 501: case 508:
            *v = 0;
            return 0;
        default: return RKL_RAISE(h, RKL_BADFIELD, "SUN/suninfo");
    }
}

// Changes the fields that sun_write_header later emits, so on writing it has to be called before
// the header goes out.
int sun_set_hdr_data(RFILE *h, int id, void *value) {
    SunSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADFORMAT, "SUN/suninfo");
    const int v = *static_cast<int *>(value);
    switch (id) {
        case 1: s->width = static_cast<uint32_t>(v); h->xsize = v; return 0;
        // A new height needs an index of that size, and the row starts recorded so far are
        // dropped.
        case 2: s->height = static_cast<uint32_t>(v); h->ysize = v; return alloc_index(h, v);
        case 3:
            // The data type picks the file type and the depth together: 9, 23 and 24 give
            // byte-encoded bits, 1 gives plain bits. Bands and bits of the handle are then derived
            // from the depth.
            if (v == 9 || v == 23 || v == 24) s->type = 2, s->depth = 1;
            else if (v == 1) s->type = 1, s->depth = 1;
            else if (v == 2 || v == 10 || v == 29 || v == 30) s->type = 1, s->depth = 8;
            else if (v == 25 || v == 27 || v == 28 || v == 31) s->type = 1, s->depth = 24;
            else return RKL_RAISE(h, RKL_BADFORMAT2, "SUN/suninfo");
            h->bands = s->depth == 24 ? 3 : 1;
            h->bits = s->depth == 1 ? 1 : 8;
            return 0;
        case 5: s->maptype = 1; return 0;
        case 6:
            if (v < 0 || v > 256) return RKL_RAISE(h, RKL_BADVALUE, "SUN/suninfo: 0 to 256 colour-map entries");
            // The length depends on the map type in force, so id 5 must be set before id 6: 16
            // entries are 48 bytes with type 1 but 16 without it.
            s->maplength = static_cast<uint32_t>(s->maptype == 1 ? 3 * v : v);
            return 0;
        default: return RKL_RAISE(h, RKL_BADFIELD, "SUN/suninfo");
    }
}

int sun_get_stat(RFILE *h, RasterStat *st) {
    const SunSpecs *s = specs_of(h);
    const bool map = s != nullptr && s->maptype != 0 && s->maplength != 0;
    st->vlt_type = map ? 2 : 0;
    st->vlt_entries = map ? static_cast<int32_t>(s->maplength / 3) : 0;
    st->vlt_bits = h->vlt_bits;
    return 0;
}

// Takes size, data type and colour map from the caller in one call, using the id 3 setter for the
// choice of type and depth. An unsupported data type stops it before the map fields change.
int sun_set_stat(RFILE *h, RasterStat *st) {
    SunSpecs *s = specs_of(h);
    if (s == nullptr || st == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "SUN/suninfo");
    s->width = static_cast<uint32_t>(h->xsize = st->xsize);
    s->height = static_cast<uint32_t>(h->ysize = st->ysize);
    int t = static_cast<int>(st->dtype);
    if (sun_set_hdr_data(h, 3, &t) != 0) return 1;
    s->maptype = st->vlt_type != 0 ? 1 : 0;
    // Limits the table to 0 to 256 entries; each of them takes three bytes in the type 1 map.
    const int entries = st->vlt_entries < 0 ? 0 : st->vlt_entries > 256 ? 256 : st->vlt_entries;
    s->maplength = static_cast<uint32_t>(3 * entries);
    return alloc_index(h, h->ysize);
}

// Fills the caller's table with four 16-bit values per entry: the index, then red, green and blue.
// The table needs room for as many as 256 entries.
int sun_get_vlt(RFILE *h, void *table) {
    const SunSpecs *s = specs_of(h);
    if (table == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "SUN/suninfo");
    if (s == nullptr || s->maptype == 0 || s->maplength == 0 || s->map == nullptr)
        return RKL_RAISE_R(h, RKL_NOVLT, "SUN/suninfo", 0);
    auto *e = static_cast<uint16_t *>(table);
    const uint32_t entries = s->maptype == 1 ? s->maplength / 3 : s->maplength;
    // Only the number of entries copied is capped. The planes are still found with the full entry
    // count, because that is their spacing in the file.
    const uint32_t kept = entries > 256 ? 256 : entries;
    for (uint32_t i = 0; i < kept; ++i) {
        const unsigned r = s->maptype == 1 ? s->map[i] : s->map[i];
        const unsigned g = s->maptype == 1 ? s->map[entries + i] : s->map[i];
        const unsigned b = s->maptype == 1 ? s->map[2 * entries + i] : s->map[i];
        e[4 * i] = static_cast<uint16_t>(i);
        // Moves the 8-bit level into the high byte; sun_write_header takes it back with the
        // opposite shift.
        e[4 * i + 1] = static_cast<uint16_t>(r << 8);
        e[4 * i + 2] = static_cast<uint16_t>(g << 8);
        e[4 * i + 3] = static_cast<uint16_t>(b << 8);
    }
    return 0;
}

// Copies from the current position of the source until a read returns nothing, so the caller's
// positioning decides what is copied. Errors are raised on the destination handle.
int sun_copy_data(RFILE *from, RFILE *to) {
    if (!writable(to)) return RKL_RAISE(to, RKL_NOTWRITABLE, "SUN/sunopen");
    if (!readable(from)) return RKL_RAISE(to, RKL_NOTREADABLE, "SUN/sunopen");
    std::vector<unsigned char> block(4096);
    for (;;) {
        const size_t n = from->io_read(block.data(), 1, block.size(), from->stream);
        if (n == 0) break;
        if (to->io_write(block.data(), 1, n, to->stream) != n) return RKL_RAISE(to, RKL_WRITEFAIL, "SUN/sunopen");
    }
    return 0;
}

int sun_init_std_hdr(RFILE *from, RFILE *to) {
    const SunSpecs *s = specs_of(from);
    SunSpecs *d = specs_of(to);
    if (s == nullptr || d == nullptr) return RKL_RAISE(to, RKL_BADFORMAT, "SUN/sunopen");
    // The destination's own map must go before the structure copy overwrites the pointer to it.
    std::free(d->map);
    *d = *s;
    // The copied pointer belongs to the source; keeping it would have both handles free the same
    // map.
    d->map = nullptr;
    d->carry_count = 0;
    to->xsize = static_cast<int32_t>(s->width);
    to->ysize = static_cast<int32_t>(s->height);
    to->bits = static_cast<int32_t>(s->depth);
    to->bands = s->depth == 24 || s->depth == 32 ? 3 : 1;
    if (alloc_index(to, to->ysize) != 0) return 1;
    if (s->maptype != 0 && s->maplength != 0) {
        // The new map is zeroed, not copied; the colours written come from the caller's table when
        // there is one.
        d->map = static_cast<unsigned char *>(std::calloc(s->maplength, 1));
        if (d->map == nullptr) return RKL_RAISE(to, RKL_MALLOC, "SUN/sunopen");
    }
    return 0;
}

// Writes the 32 bytes and the map in one piece at the stream position, then sets up the state that
// sun_put_line relies on. The handle's size is taken again here, so a size changed since the open
// is the one written.
int sun_write_header(RFILE *h) {
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "SUN/sunputli");
    SunSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADFORMAT, "SUN/sunputli");
    if (h->xsize <= 0 || h->ysize <= 0) return RKL_RAISE(h, RKL_BADSIZE, "SUN/sunputli");
    s->width = static_cast<uint32_t>(h->xsize);
    s->height = static_cast<uint32_t>(h->ysize);
    if (s->depth != 1 && s->depth != 8 && s->depth != 24 && s->depth != 32)
        return RKL_RAISE(h, RKL_BADFORMAT2, "SUN/sunputli");
    std::vector<unsigned char> out(32);
    // The length word comes from the specs, where sun_open_write put zero; the true value is known
    // only in sun_close.
    const uint32_t words[8] = {kSunMagic, s->width, s->height, s->depth, s->length, s->type, s->maptype, s->maplength};
    for (int i = 0; i < 8; ++i) put_be32(out.data() + 4 * i, words[i]);
    if (s->maptype != 0 && s->maplength != 0) {
        const uint32_t entries = s->maptype == 1 ? s->maplength / 3 : s->maplength;
        // The caller's table comes first, then a map held in the specs, and zeros as a last
        // resort, so that the space announced by maplength is filled.
        if (h->vlt_out != nullptr) {
            const auto *e = static_cast<const uint16_t *>(h->vlt_out);
            // Writes plane by plane, all reds, then greens, then blues. The 1 in the index steps
            // over the entry number that leads each table entry.
            for (int k = 0; k < (s->maptype == 1 ? 3 : 1); ++k)
                for (uint32_t i = 0; i < entries; ++i) out.push_back(static_cast<unsigned char>(e[4 * i + 1 + k] >> 8));
        } else if (s->map != nullptr) {
            out.insert(out.end(), s->map, s->map + s->maplength);
        } else {
            out.resize(out.size() + s->maplength, 0);
        }
    }
    if (h->io_write(out.data(), 1, out.size(), h->stream) != out.size()) {
        h->io_flush(h->stream);
        return RKL_RAISE(h, RKL_WRITEFAIL, "SUN/sunputli");
    }
    h->io_flush(h->stream);
    // Set bits are black: with a map, they go out as the darker colour.
    s->ones_white = 0;
    // Comparing two colours takes at least two entries, which is six bytes in three planes. The
    // colours are read from the bytes just written, whichever source they came from.
    if (s->depth == 1 && s->maptype == 1 && s->maplength >= 6) {
        const uint32_t entries = s->maplength / 3;
        const unsigned char *m = out.data() + 32;
        const unsigned char c0[3] = {m[0], m[entries], m[2 * entries]};
        const unsigned char c1[3] = {m[1], m[entries + 1], m[2 * entries + 1]};
        s->ones_white = second_colour_is_white(c0, c1) ? 1 : 0;
    }
    if (alloc_index(h, h->ysize) != 0) return 1;
    h->flags |= kFlagHeaderWritten;
    h->cur_line = 0;
    return 0;
}

// Rows of a type 2 file have no fixed length, so this jumps to the nearest recorded start at or
// before the target and decodes forward from there. Rows passed on the way enter the index, which
// shortens later seeks.
int sun_seek(RFILE *h, int line) {
    SunSpecs *s = specs_of(h);
    int target = line;
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "Sun Squetch");
        q->view_line = line;
        q->state |= kSquetchReload;
        target = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    }
    if (target < 0 || target >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, "SUN/sunseek");
    int from = -1;
    for (int i = target; i >= 0 && h->line_index != nullptr; --i) {
        if (h->line_index[i] >= 0) {
            from = i;
            break;
        }
    }
    // Without any recorded start the search falls back to row 0, which follows the header and the
    // map.
    const int64_t start = from >= 0 ? h->line_index[from] : static_cast<int64_t>(s->maplength) + 32;
    if (h->io_seek(h->stream, start, SEEK_SET) != 0) return RKL_RAISE(h, RKL_READFAIL, "SUN/sunseek");
    // Indexed rows never begin inside a run, so the carry of the old position must be dropped or
    // its bytes would lead the new row.
    s->carry_count = 0;
    h->cur_line = from >= 0 ? from : 0;
    const int planes = h->bands == 3 ? 3 : 1;
    // Sixteen spare bytes leave room for the whole words of a one-bit line, even one a single
    // pixel wide.
    const size_t len = static_cast<size_t>(h->xsize) + 16;
    std::vector<unsigned char> scratch(len * static_cast<size_t>(planes));
    void *bufs[3] = {scratch.data(), planes == 3 ? scratch.data() + len : nullptr,
                     planes == 3 ? scratch.data() + 2 * len : nullptr};
    while (h->cur_line < target)
        if (sun_read_line(h, planes, bufs) != h->xsize) return 1;
    return 0;
}

// Returns to the first row and clears the carry, since bytes left from an earlier run would
// otherwise shift the row.
void sun_rewind(RFILE *h) {
    SunSpecs *s = specs_of(h);
    if (s != nullptr) {
        h->io_seek(h->stream, static_cast<int64_t>(s->maplength) + 32, SEEK_SET);
        s->carry_count = 0;
    }
    h->cur_line = 0;
    squetch_reset(h);
}

// Copes with a handle whose specs are still null, as happens when sun_open_read fails early. The
// pointers are cleared, so a repeated call finds nothing to free.
void sun_free_specs(RFILE *h) {
    SunSpecs *s = specs_of(h);
    std::free(h->line_index);
    h->line_index = nullptr;
    if (s != nullptr) std::free(s->map);
    std::free(h->specs);
    h->specs = nullptr;
}

void sun_close(RFILE *h) {
    SunSpecs *s = specs_of(h);
    // The length is patched only if a header went out, as otherwise there is no length word to
    // overwrite.
    if (s != nullptr && writable(h) && (h->flags & kFlagHeaderWritten)) {
        // The data length: what follows the header and the map.
        const int64_t end = stream_length(h);
        const int64_t data = end - static_cast<int64_t>(s->maplength) - 32;
        unsigned char word[4];
        put_be32(word, static_cast<uint32_t>(data > 0 ? data : 0));
        h->io_flush(h->stream);
        // The data length is the fifth header word, at byte 16. A failed measurement, seek or
        // write is reported, and the specs are released all the same.
        if (end < 0 || h->io_seek(h->stream, 16, SEEK_SET) != 0 || h->io_write(word, 1, 4, h->stream) != 4) {
            RKL_WRITE_FAILED(h, "SUN/sunputli: data length");
        }
        h->io_seek(h->stream, 0, SEEK_END);
    }
    sun_free_specs(h);
}

}  // extern "C"

namespace {

int image_offset(RFILE *h) {
    const SunSpecs *s = specs_of(h);
    return s != nullptr ? static_cast<int>(s->maplength) + 32 : 32;
}

// One table serves reading and writing; the routines themselves check the handle's mode where it
// matters.
constexpr RklSlots kSunSlots = {
    .Getline = sun_getline,
    .Get_line = sun_read_line,
    .Getrleline = sun_get_rle_line,
    .Putline = sun_put_line,
    .Put_line = sun_put_line,
    .Putrleline = sun_put_rle_line,
    .Get_hdr_data = sun_get_hdr_data,
    .Set_hdr_data = sun_set_hdr_data,
    .Get_stat = sun_get_stat,
    .Set_stat = sun_set_stat,
    .Get_vlt = sun_get_vlt,
    .Get_format = sun_get_format,
    .copydata = sun_copy_data,
    .init_std_hdr = sun_init_std_hdr,
    .Wrt_hdr = sun_write_header,
    .Seek = sun_seek,
    .Randomize = nothing_to_index,
    .Rewind = sun_rewind,
    .Close = sun_close,
    .Free_specs = sun_free_specs,
    .Get_image_offset = image_offset,
};

// Ties the shared failure helper to this format's clean-up, so an open that stops halfway gives
// back its specs, map and index.
RFILE *fail_open(RFILE *h, int word, const char *note) { return rastkit::fail_open(h, sun_free_specs, word, note); }

}  // namespace

// Checks the header fully before allocating anything for the image, then reads the map and leaves
// the stream at the first row. The installed slots depend on that position and on the filled
// specs.
extern "C" RFILE *sun_open_read(RFILE *h) {
    h->io_seek(h->stream, h->data_offset, SEEK_SET);
    unsigned char head[32];
    if (h->io_read(head, 1, 32, h->stream) != 32) return fail_open(h, RKL_READFAIL, "SUN/sunopen: short header");
    uint32_t w[8];
    int32_t order;
    // The magic number alone settles the byte order, and the other words are then decoded the same
    // way.
    if (le32(head) == kSunMagic) {
        order = 0;
        for (int i = 0; i < 8; ++i) w[i] = le32(head + 4 * i);
    } else if (be32(head) == kSunMagic) {
        order = 0x4D4D;
        for (int i = 0; i < 8; ++i) w[i] = be32(head + 4 * i);
    } else {
        return fail_open(h, RKL_READFAIL, "SUN/sunopen: bad magic");
    }
    const uint32_t width = w[1], height = w[2], depth = w[3], type = w[5], maptype = w[6], maplength = w[7];
    if (type == 4 || type == 5) {
        std::fprintf(stderr, "SUN/sunopen: %s raster files are not supported\n", type == 4 ? "TIFF" : "IFF");
        return fail_open(h, RKL_UNSUPPORTED, "SUN/sunopen");
    }
    if (type > 5) return fail_open(h, RKL_UNSUPPORTED, "SUN/sunopen: unknown type");
    if (type == 3 ? (depth != 24 && depth != 32) : (depth != 1 && depth != 8 && depth != 24 && depth != 32))
        return fail_open(h, RKL_UNSUPPORTED, "SUN/sunopen: unsupported depth");
    // These limits let both sizes fit in 32-bit signed fields and keep the pixel total in 64 bits:
    // at depth 32 a row takes up to 2^28 bytes, times 2^28 rows is 2^56.
    if (width == 0 || height == 0 || width > (1u << 26) || height > (1u << 28))
        return fail_open(h, RKL_BADSIZE, "SUN/sunopen: bad size");
    // The map and the pixels must fit in the file (byte-encoded rows take
    // at least 3 bytes for 256 stored bytes).
    const int64_t length = stream_length(h);
    const int64_t after_header = length - 32 - h->data_offset;
    if (length < 0 || static_cast<int64_t>(maplength) > after_header)
        return fail_open(h, RKL_READFAIL, "SUN/sunopen: colour map past the end of the file");
    const int64_t pixels = row_bytes(width, depth) * static_cast<int64_t>(height);
    const int64_t room = after_header - static_cast<int64_t>(maplength);
    // For encoded data this is a lower bound: 1000 stored bytes round up to four groups of 256 and
    // ask for 12 bytes. Other types need every stored byte present.
    if ((type == 2 ? (pixels + 255) / 256 * 3 : pixels) > room)
        return fail_open(h, RKL_READFAIL, "SUN/sunopen: image larger than the file");
    // Zeroed memory starts with a null map and no carried run. The block is released with free and
    // copied as a whole, so its members must stay plain types.
    auto *s = static_cast<SunSpecs *>(std::calloc(1, sizeof(SunSpecs)));
    if (s == nullptr) return fail_open(h, RKL_MALLOC, "SUN/sunopen");
    // Attached at once, so that later failures release the block through fail_open.
    h->specs = s;
    s->magic = kSunMagic;
    s->width = width;
    s->height = height;
    s->depth = depth;
    s->length = w[4];
    s->type = type;
    s->maptype = maptype;
    s->maplength = maplength;
    s->byte_order = order;
    h->xsize = static_cast<int32_t>(width);
    h->ysize = static_cast<int32_t>(height);
    h->bands = depth >= 24 ? 3 : 1;
    h->bits = depth == 1 ? 1 : 8;
    h->standard = 15;
    h->active_overview = -1;
    h->cur_line = 0;
    h->vlt_bits = 0;
    if (maptype != 0 && maplength != 0) {
        s->map = static_cast<unsigned char *>(std::malloc(maplength));
        if (s->map == nullptr) return fail_open(h, RKL_MALLOC, "SUN/sunopen");
        if (h->io_read(s->map, 1, maplength, h->stream) != maplength)
            return fail_open(h, RKL_READFAIL, "SUN/sunopen: short colour map");
        // Room for 256 interleaved colours whatever the map holds. Entries the file lacks stay
        // black, and the one-bit reader can look at the second colour even if the map has just
        // one.
        h->vlt_in = static_cast<unsigned char *>(std::calloc(768, 1));
        if (h->vlt_in == nullptr) return fail_open(h, RKL_MALLOC, "SUN/sunopen");
        h->vlt_in_entries = 256;
        h->vlt_bits = 8;
        // Type 1 maps are three planes; other maps one grey plane.  At most
        // 256 entries are kept.
        const uint32_t entries = maptype == 1 ? maplength / 3 : maplength;
        const uint32_t kept = entries > 256 ? 256 : entries;
        for (uint32_t i = 0; i < kept; ++i) {
            // Turns three separate planes into interleaved triples: with 16 entries, the green of
            // entry 2 is at map byte 18 and goes to table byte 7. A grey map repeats its byte
            // three times.
            for (int k = 0; k < 3; ++k)
                h->vlt_in[3 * i + k] = maptype == 1 ? s->map[k * entries + i] : s->map[i];
        }
    } else {
        // Skip a map that is declared without a type.
        if (maplength != 0) h->io_seek(h->stream, maplength, SEEK_CUR);
    }
    // The index needs the final height and must exist before the start of row 0 is recorded below.
    if (alloc_index(h, h->ysize) != 0) return fail_open(h, RKL_MALLOC, "SUN/sunopen");
    install_slots(h, kSunSlots);
    h->dtype = sun_get_format(h);
    record_line_start(h);
    return h;
}

// Sets the defaults for a new file from the handle's size, bands and bits, with no colour map.
// Nothing is written yet, and the setters may still change type, depth and map.
extern "C" int sun_open_write(RFILE *h) {
    if (h->specs == nullptr) {
        h->specs = std::calloc(1, sizeof(SunSpecs));
        if (h->specs == nullptr) return RKL_RAISE(h, RKL_MALLOC, "SUN/sunopen");
    }
    SunSpecs *s = specs_of(h);
    s->magic = kSunMagic;
    s->width = static_cast<uint32_t>(h->xsize);
    s->height = static_cast<uint32_t>(h->ysize);
    // Three bands of 8 bits give depth 24 and one band of 1 bit gives depth 1; a product the
    // format cannot hold is refused in sun_write_header.
    s->depth = static_cast<uint32_t>(h->bands * h->bits);
    s->length = 0;
    s->type = s->depth == 1 ? 2 : 1;
    s->maptype = 0;
    s->maplength = 0;
    s->carry_count = 0;
    s->byte_order = 0;
    install_slots(h, kSunSlots);
    return 0;
}

// ---- descriptor ------------------------------------------------------------------
namespace {

// Accepts the magic number in both byte orders, the same two cases that sun_open_read tells apart.
bool is_sun(RklProbe &p) {
    const unsigned char *b = p.head;
    return (b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95) ||
           (b[0] == 0x95 && b[1] == 0x6A && b[2] == 0xA6 && b[3] == 0x59);
}
RFILE *open_sun(RklProbe &p) { return sun_open_read(p.h); }

// These rows have to agree with sun_set_hdr_data, which turns data types 1, 2 and 27 into plain
// type 1 files and 9 into a byte-encoded type 2 file.
void sun_rows(RklCapabilityRows &b) {
    b.add(15, "SUN", 1, 1, 1, -1, kUncomp);
    b.add(15, "SUN", 8, 1, 2, -1, kUncomp);
    b.add(15, "SUN", 8, 3, 27, -1, kUncomp);
    b.add(15, "SUN", 1, 1, 9, -1, kComp);
}

const RklStandard kSunStd[] = {{15, "SUN", false}};

}  // namespace

// The 1 after kSunStd is the length of that array and must change with it.
const RklFormat kSunFormat = {"SUN", is_sun, open_sun, sun_open_write, kSunStd, 1, sun_rows,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};
