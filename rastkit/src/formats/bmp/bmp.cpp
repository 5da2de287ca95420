// Windows bitmap (BMP) files, standard 4.
//
// What it is: a 14-byte file header ("BM", file size, data offset), a
// 40-byte information header (or the 12-byte OS/2 core header), a palette
// and the pixel rows, each padded to 4 bytes, stored bottom line first for
// a positive height and top line first for a negative one.  Rows of 4 and
// 8 bits may be run-length coded (compression 2 and 1).
// Read: 1, 4, 8 and 24 bits, uncompressed; 4- and 8-bit run-length rows;
// core headers and the longer information headers of later versions (52,
// 56, 108 and 124 bytes, whose extra fields are passed over).  One-bit rows
// come out as set bits for the darker of the two palette colours, the
// library's black.  Lines come out in stored order; header id 9 tells the
// orientation (6 bottom-up, 4 top-down).  A run-length image may end early
// with the end-of-bitmap code: the rest reads as index 0.
// Written: 1, 4 and 8 bits with a palette (the caller's table, else black
// and white or a grey ramp; set bits take the darker of the first two
// colours), 4- and 8-bit run-length (data type 29) and 24
// bits; always bottom-up (rows given top first, orientation 4, are
// reversed at close).  The image is kept in memory until close; rows never
// written are zero.
// Known limits: 16- and 32-bit pixels, bit-field masks, run-length 1- or
// 24-bit files and delta escapes are refused; byte images of other than 4
// or 8 bits are refused at header writing.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/bilevel.h"
#include "rastkit/src/core/squetch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;
using namespace rastkit::comp;

// Reads and writes BMP rows through a table of methods that share this block, reached through
// h->specs. For reading, bmp_open_read checks the headers, loads the palette and notes where the
// pixels start; bmp_get_line then fetches the row at h->cur_line, either by a computed offset or
// through the run-length reader with its table of row starts. For writing, bmp_open_write sets
// defaults, the set methods adjust the layout, and bmp_write_header must run before bmp_putline
// because it creates the list of rows. The encoded rows stay in memory until bmp_close writes them
// out and patches the file length.
struct BmpSpecs {
    int32_t core_header;   // 12-byte OS/2 header
    int32_t data_offset;   // start of the pixel rows
    int32_t colour_count;  // palette entries (0 for 24 bits)
    int32_t next_rle_line; // line the run-length reader decodes next without repositioning
    // Run-length: where the codes of rows 0, 1, ... start, as far as rows
    // have been reached (one entry more than the rows decoded).  It grows
    // with the rows the file actually codes, never with the height it
    // declares: after an end-of-bitmap code the rest is background.
    std::vector<int32_t> *row_starts;
    int32_t orientation;   // 6 bottom-up, 4 top-down
    int32_t ended_at;      // run-length: first line after an end-of-bitmap code, -1 none
    // information header
    int32_t width, height;
    int32_t bit_count, compression;
    int32_t x_ppm, y_ppm;
    int32_t colours_used;
    int32_t dtype;         // data type chosen for writing
    unsigned char palette[256][4];  // blue, green, red, 0
    // The containers are held by pointer because the block comes zeroed from calloc, so no
    // constructor or destructor runs for it. bmp_free_specs deletes them.
    std::vector<unsigned char> *row;                  // reading: one stored row
    std::vector<std::vector<unsigned char>> *image;   // writing: encoded rows by line
    // Ratio last set through header id 26, 0 while none was given. bmp_write_header uses it again
    // for one-bit files.
    double aspect;
    int32_t ones_white;    // one bit a pixel: index 1 is the lighter colour (set bits are black)
};

namespace {

BmpSpecs *specs_of(RFILE *h) { return static_cast<BmpSpecs *>(h->specs); }

// Rounds the bits of a row up to whole 32-bit words and answers in bytes. Three pixels of 24 bits
// are 72 bits, (72 + 31) / 32 = 3 words, so 12 bytes. The 64-bit width keeps the product from
// overflowing for wide rows.
int64_t padded_row(int64_t width, int bit_count) { return ((width * bit_count + 31) / 32) * 4; }

// Builds the value byte by byte, lowest first, so it depends neither on the machine's byte order
// nor on alignment. The casts keep a top byte of 128 or more from being shifted into the sign of
// an int.
uint32_t le32(const unsigned char *p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Appends the low byte first, as BMP stores its numbers: 0x0102 goes out as 02 01. put32 builds on
// this and sends the low half first.
void put16(std::vector<unsigned char> &b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char> &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Measures by seeking to the end and then goes back to where the stream stood, so callers can go
// on reading. Answers -1 when the position or the end can't be had.
int64_t stream_length(RFILE *h) {
    const int64_t here = h->io_tell(h->stream);
    if (here < 0 || h->io_seek(h->stream, 0, SEEK_END) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, here, SEEK_SET);
    return end;
}

// Derives the data type from depth and compression: 1 for one bit, 2 for plain and 29 for
// run-length 4 or 8 bits, 28 for 24 bits. 0 marks a combination that is not handled, and callers
// must test for it.
int format_of_header(const BmpSpecs *s) {
    if (s->bit_count == 1) return s->compression == 0 ? 1 : 0;
    if (s->bit_count == 4 || s->bit_count == 8) return s->compression != 0 ? 29 : 2;
    if (s->bit_count == 24) return s->compression == 0 ? 28 : 0;
    return 0;
}

// ---- run-length decoding -------------------------------------------------------
// Decodes one row of codes into `out` (null: the row is skipped).  Returns
// the pixels decoded, or -1 on a fault (delta escape, overlong row, end of
// data).  *ended is set at an end-of-bitmap code.
int decode_rle_row(RFILE *h, BmpSpecs *s, unsigned char *out, int width, bool *ended) {
    const bool four = s->bit_count == 4;
    int x = 0;
    // Pixels past the width are dropped: ImageMagick codes rows of odd
    // width with one pixel more.  Runs of more than a row's worth of
    // padding still fail.
    int extra = 0;
    // Stores one pixel and answers false at the 256th pixel beyond the width. Since x stops at the
    // width, `out` is not overrun and the row's result is at most `width`.
    auto put = [&](int v) {
        if (x >= width) return ++extra <= 255;
        if (out != nullptr) out[x] = static_cast<unsigned char>(v);
        ++x;
        return true;
    };
    // Codes come in byte pairs. A first byte above 0 is a run: with 4 bits, 05 4A gives the pixels
    // 4, A, 4, A, 4, the high half first. A first byte of 0 makes the second an escape (0 end of
    // row, 1 end of bitmap, 2 delta) or, from 3 up, a count of literal pixels.
    for (;;) {
        const int n = h->io_getc(h->stream);
        const int v = h->io_getc(h->stream);
        if (n == EOF || v == EOF) return -1;
        if (n > 0) {
            for (int i = 0; i < n; ++i)
                if (!put(four ? ((i % 2 == 0) ? v >> 4 : v & 0x0F) : v)) return -1;
            continue;
        }
        // A row may stop short of the width here. The count goes back as it is, and bmp_get_line
        // reports a short row as an error.
        if (v == 0) return x;
        if (v == 1) {
            *ended = true;
            return x;
        }
        if (v == 2) return -1;  // delta: not supported
        const int bytes = four ? (v + 1) / 2 : v;
        unsigned char lit[256];
        // Literal stretches are padded to an even number of bytes, and the pad must be read too or
        // the next pair would start one byte early. Five 4-bit pixels take 3 bytes and occupy 4.
        // The largest count, 255 pixels of 8 bits, occupies 256 bytes and just fills `lit`.
        const int stored = bytes + (bytes % 2);
        if (h->io_read(lit, 1, static_cast<size_t>(stored), h->stream) != static_cast<size_t>(stored)) return -1;
        for (int i = 0; i < v; ++i)
            if (!put(four ? ((i % 2 == 0) ? lit[i / 2] >> 4 : lit[i / 2] & 0x0F) : lit[i])) return -1;
    }
}

// Notes the stream position as the start of row `row` when it is the next
// row without a known start.  False when the position does not fit the
// 32-bit entries or memory runs out.
bool note_row_start(RFILE *h, std::vector<int32_t> &starts, int row) {
    // Entries are only appended in row order, so the index in the table is the row number. A row
    // that already has its start, as when rows are read again, changes nothing and counts as
    // success.
    if (static_cast<size_t>(row) != starts.size()) return true;
    const int64_t pos = h->io_tell(h->stream);
    if (pos < 0 || pos > 0x7FFFFFFF) return false;
    try {
        starts.push_back(static_cast<int32_t>(pos));
    } catch (const std::bad_alloc &) {
        RKL_RAISE(h, RKL_MALLOC, "BMP/bmpgetli");
        return false;
    }
    return true;
}

// Decodes the row at cur_line into `out`, which must hold xsize bytes. Returns the pixels decoded,
// or -1 on a fault. Rows have no fixed length, so a row is reached either by reading on from the
// one before or through the table of row starts.
int read_rle_line(RFILE *h, unsigned char *out) {
    BmpSpecs *s = specs_of(h);
    const int line = h->cur_line;
    const int width = h->xsize;
    // Lines past an end-of-bitmap code have no codes in the file, so they are filled with index 0
    // without touching the stream.
    if (s->ended_at >= 0 && line >= s->ended_at) {
        std::memset(out, 0, static_cast<size_t>(width));
        return width;
    }
    std::vector<int32_t> &starts = *s->row_starts;
    if (line != s->next_rle_line) {
        // Rows not reached yet are found by decoding forward from the last
        // row whose start is known.
        int from = static_cast<int>(std::min<size_t>(static_cast<size_t>(line), starts.size() - 1));
        if (h->io_seek(h->stream, starts[static_cast<size_t>(from)], SEEK_SET) != 0) return -1;
        for (int l = from; l < line; ++l) {
            bool ended = false;
            if (decode_rle_row(h, s, nullptr, width, &ended) < 0) return -1;
            // The bitmap ended in a row before the wanted one, so the wanted line is background.
            // Noting ended_at spares later calls the search.
            if (ended) {
                s->ended_at = l + 1;
                std::memset(out, 0, static_cast<size_t>(width));
                return width;
            }
            if (!note_row_start(h, starts, l + 1)) return -1;
        }
    }
    s->next_rle_line = line + 1;
    bool ended = false;
    const int n = decode_rle_row(h, s, out, width, &ended);
    if (n < 0) return -1;
    // After a normal end of row the stream stands at the next row's first code. After an
    // end-of-bitmap code no row follows, so no start is noted.
    if (!ended && !note_row_start(h, starts, line + 1)) return -1;
    if (ended) {
        // The rest of the image is background.
        s->ended_at = line + 1;
        std::memset(out + n, 0, static_cast<size_t>(width - n));
        return width;
    }
    return n;
}

// ---- run-length encoding -------------------------------------------------------
void encode_rle8(const unsigned char *p, int w, std::vector<unsigned char> &out) {
    int i = 0;
    while (i < w) {
        int run = 1;
        while (i + run < w && run < 255 && p[i + run] == p[i]) ++run;
        // A lone last byte goes out as a run of one. Past this test the next byte exists and
        // differs, so the literal stretch below starts at two or more and still covers at least
        // one byte after its last is taken off; that guarantees progress.
        if (run >= 2 || i + 1 == w) {
            out.insert(out.end(), {static_cast<unsigned char>(run), p[i]});
            i += run;
            continue;
        }
        // A stretch without equal neighbours, less its last byte.
        int lit = 1;
        while (i + lit < w && lit < 255 && p[i + lit] != p[i + lit - 1]) ++lit;
        // The last byte is held back because it may begin a run with the byte that stopped the
        // stretch.
        --lit;
        // Literal counts below 3 can't be coded, since 00 01 and 00 02 are the end-of-bitmap and
        // delta escapes. One or two bytes therefore go out as runs of one.
        if (lit >= 3) {
            out.insert(out.end(), {0, static_cast<unsigned char>(lit)});
            out.insert(out.end(), p + i, p + i + lit);
            if (lit % 2 != 0) out.push_back(0);
        } else {
            for (int k = 0; k < lit; ++k) out.insert(out.end(), {1, p[i + k]});
        }
        i += lit;
    }
    out.insert(out.end(), {0, 0});
}

// Like encode_rle8, but a 4-bit run carries two pixels that alternate, so a match is sought two
// pixels back. The pixels 1 2 3 4 5 4 5 become 00 03 12 30 (three literals in two bytes) and 04 45
// (4, 5, 4, 5), then 00 00.
void encode_rle4(const unsigned char *p, int w, std::vector<unsigned char> &out) {
    int i = 0;
    while (i < w) {
        if (i + 1 == w) {
            out.insert(out.end(), {1, static_cast<unsigned char>((p[i] & 0x0F) << 4)});
            ++i;
            continue;
        }
        // A run alternating between its first two pixels.
        int run = 2;
        while (i + run < w && run < 255 && p[i + run] == p[i + run - 2]) ++run;
        const unsigned char pair = static_cast<unsigned char>(((p[i] & 0x0F) << 4) | (p[i + 1] & 0x0F));
        // Two remaining pixels also go out as a run. Past this test a third pixel exists and
        // differs from the first, so the literal count below reaches at least 3 before anything is
        // held back.
        if (run > 2 || i + 2 >= w) {
            out.insert(out.end(), {static_cast<unsigned char>(run), pair});
            i += run;
            continue;
        }
        // A literal stretch while the alternation stays broken, less its last two.
        int lit = 2;
        while (i + lit < w && lit < 255 && p[i + lit] != p[i + lit - 2]) ++lit;
        // The last two pixels are held back only if the stretch stopped inside the row, as they
        // may be the first pair of an alternating run. At the end of the row there is nothing to
        // save them for.
        if (i + lit < w) lit -= 2;
        if (lit > 2) {
            out.insert(out.end(), {0, static_cast<unsigned char>(lit)});
            std::vector<unsigned char> bytes;
            for (int k = 0; k < lit; k += 2)
                bytes.push_back(static_cast<unsigned char>(((p[i + k] & 0x0F) << 4) |
                                                           (k + 1 < lit ? (p[i + k + 1] & 0x0F) : 0)));
            // The padding rule counts bytes, not pixels: five pixels pack into 3 bytes and need
            // one more, while three pixels pack into 2 and need none.
            if (bytes.size() % 2 != 0) bytes.push_back(0);
            out.insert(out.end(), bytes.begin(), bytes.end());
            i += lit;
        } else {
            out.insert(out.end(), {2, pair});
            i += 2;
        }
    }
    out.insert(out.end(), {0, 0});
}

// Turns a header id 8 value into pixels per metre for both axes. A positive value is a pixel
// spacing in micrometres: 25 gives 1000000 / 25 = 40000. A negative one is dots per inch: -300
// gives 300 * 39.37 = 11811 after rounding. Zero, or a core header that has no such fields, clears
// both.
void put_resolution(BmpSpecs *s, int v) {
    if (s->core_header || v == 0) {
        s->x_ppm = s->y_ppm = 0;
        return;
    }
    s->x_ppm = v > 0 ? static_cast<int32_t>(1000000.0 / v + 0.5)
                     : static_cast<int32_t>(-static_cast<double>(v) * 100 * 0.39370078740157477 + 0.5);
    s->y_ppm = s->x_ppm;
}

// Both axes must be non-zero because the callers divide x_ppm by y_ppm.
bool has_resolution(const BmpSpecs *s) { return !s->core_header && s->x_ppm != 0 && s->y_ppm != 0; }

}  // namespace

extern "C" {

// A file open only for writing answers with the data type chosen so far; otherwise the type
// follows from the header fields. If those give no known type the error is raised and 2 is
// returned.
int bmp_get_format(RFILE *h) {
    BmpSpecs *s = specs_of(h);
    if (s == nullptr) return 0;
    if (writable(h) && !readable(h)) return s->dtype;
    const int t = format_of_header(s);
    if (t == 0) {
        RKL_RAISE(h, RKL_UNSUP_BMP, "BMP/bmpinfo");
        return 2;
    }
    return t;
}

// Reads the row at cur_line in stored order. It returns the width, or 0 on failure. One buffer
// takes indices or bits, three take red, green and blue planes. Once a row has been tried,
// cur_line moves on even if the row was bad, so the next call gets the next row.
int bmp_get_line(RFILE *h, int count, void **buffers) {
    BmpSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_BMP, "BMP/bmpgetli", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "BMP/bmpgetli", 0);
    const int t = format_of_header(s);
    if (t == 28 && count != 3) return RKL_RAISE_R(h, RKL_BADFORMAT, "BMP/bmpgetli", 0);
    if (t == 0) return RKL_RAISE_R(h, RKL_BADFORMAT, "BMP/bmpgetli", 0);
    const int w = h->xsize;
    auto *out = static_cast<unsigned char *>(buffers[0]);
    int pixels = 0;
    if (t == 29) {
        std::vector<unsigned char> &row = *s->row;
        row.assign(static_cast<size_t>(w), 0);
        pixels = read_rle_line(h, row.data());
        // Decoding goes to the private row first, so a short or faulty run-length row leaves the
        // caller's buffer as it was.
        if (pixels == w) std::memcpy(out, row.data(), static_cast<size_t>(w));
    } else {
        // Uncompressed rows all have the same size, so any row is found by multiplication, in 64
        // bits because large images go past the 32-bit range. Seeking on each call also makes the
        // order of the lines free.
        const int64_t size = padded_row(w, s->bit_count);
        const int64_t at = s->data_offset + static_cast<int64_t>(h->cur_line) * size;
        std::vector<unsigned char> &row = *s->row;
        row.resize(static_cast<size_t>(size));
        if (h->io_seek(h->stream, at, SEEK_SET) != 0 ||
            h->io_read(row.data(), 1, static_cast<size_t>(size), h->stream) != static_cast<size_t>(size)) {
            h->cur_line += 1;
            return RKL_RAISE_R(h, RKL_READFAIL, "BMP/bmpgetli: short row", 0);
        }
        if (t == 1) {
            auto *words = reinterpret_cast<uint16_t *>(out);
            // The first byte holds the leftmost pixels and becomes the high half of the 16-bit
            // word, whatever the machine's byte order.
            for (int i = 0; i < (w + 15) / 16; ++i)
                words[i] = static_cast<uint16_t>((row[2 * static_cast<size_t>(i)] << 8) | row[2 * static_cast<size_t>(i) + 1]);
            // Clears the bits beyond the width in the last word. With 5 pixels left the shift
            // gives 0x07FFF800, whose low half 0xF800 keeps the top five bits.
            if (w % 16 != 0) words[w / 16] &= static_cast<uint16_t>(0xFFFF0000u >> (w % 16));
            if (s->ones_white) invert_packed_line(words, w);
        } else if (t == 28) {
            // Pixels are stored blue, green, red. The green and blue buffers may be null and are
            // then left out; red goes to the first buffer, which was checked above.
            auto *g = static_cast<unsigned char *>(buffers[1]);
            auto *b = static_cast<unsigned char *>(buffers[2]);
            for (int x = 0; x < w; ++x) {
                const unsigned char *px = row.data() + 3 * static_cast<size_t>(x);
                if (b != nullptr) b[x] = px[0];
                if (g != nullptr) g[x] = px[1];
                out[x] = px[2];
            }
        } else if (s->bit_count == 4) {
            for (int x = 0; x < w; ++x) out[x] = (x % 2 == 0) ? row[static_cast<size_t>(x / 2)] >> 4 : row[static_cast<size_t>(x / 2)] & 0x0F;
        } else {
            std::memcpy(out, row.data(), static_cast<size_t>(w));
        }
        pixels = w;
    }
    h->cur_line += 1;
    if (pixels != w) return RKL_RAISE_R(h, RKL_READFAIL, "BMP/bmpgetli: bad run-length row", 0);
    // Palette images arrive here as indices. Three buffers bring in the palette, provided both
    // further ones are given; if one is null the first buffer keeps the plain indices. A single
    // buffer of 8-bit samples needs no scaling.
    if (t == 2 || t == 29) {
        if (count == 3 && buffers[1] != nullptr && buffers[2] != nullptr)
            rkl_apply_vlt_line(h, out, static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]), w);
        else if (count == 1 && s->bit_count < 8)
            rkl_scale_line_bits(h, out, w);
    }
    return w;
}

// Answers one header value by id. The value is an int except for id 26, which writes a double, so
// the caller's storage must match. Ids not listed give 0 and count as success.
int bmp_get_hdr_data(RFILE *h, int id, void *value) {
    const BmpSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 5: *v = s->colour_count != 0 ? 2 : 0; return 0;
        case 6: *v = s->colour_count; return 0;
        // A negative answer means dots per inch, cut toward zero: 3000 pixels a metre is 76.2
        // dots, answered as -76.
        case 8: *v = has_resolution(s) ? -static_cast<int>(s->x_ppm * 0.0254) : 0; return 0;
        case 9: *v = s->orientation; return 0;
        case 26:
            *static_cast<double *>(value) = has_resolution(s) ? static_cast<double>(s->x_ppm) / s->y_ppm : 0.0;
            return 0;
        case 402: case 503: *v = 1; return 0;
        case 501: *v = (s->core_header || s->bit_count == 24 || s->bit_count == 1) ? 0 : s->compression; return 0;
        case 507: *v = h->bits; return 0;
        default: *v = 0; return 0;
    }
}

// Sets depth, bands, palette size and compression together from a data type, so that they stay
// consistent. Types 1 and 28 also force h->bits, while types 2 and 29 take the depth from it. Type
// 9 is kept as type 1.
int bmp_set_layout(RFILE *h, int dtype) {
    BmpSpecs *s = specs_of(h);
    if (s->core_header) return RKL_RAISE(h, RKL_UNSUP_BMP, "BMP/bmpinfo");
    switch (dtype) {
        case 1: case 9:
            h->bands = 1, h->bits = 1, s->colour_count = 2, s->bit_count = 1, s->compression = 0;
            s->dtype = 1;
            return 0;
        case 2: case 29:
            h->bands = 1;
            s->dtype = dtype;
            // With another depth only the type is noted. Header id 507 runs this method again with
            // the noted type, so type and depth can be set in either order.
            if (h->bits == 4 || h->bits == 8) {
                s->colour_count = h->bits == 4 ? 16 : 256;
                s->bit_count = h->bits;
                s->compression = dtype == 2 ? 0 : h->bits == 4 ? 2 : 1;
            }
            return 0;
        case 28:
            h->bands = 3, h->bits = 8, s->colour_count = 0, s->bit_count = 24, s->compression = 0;
            s->dtype = 28;
            return 0;
        default: return RKL_RAISE(h, RKL_UNSUP_BMP, "BMP/bmpinfo: data type not written as BMP");
    }
}

int bmp_set_hdr_data(RFILE *h, int id, void *value) {
    BmpSpecs *s = specs_of(h);
    // Once the header is out in a mode other than kModeWrite, the rows depend on its layout.
    // Changes of type and depth are then passed over, yet still answered with 0.
    const bool locked = h->open_mode != kModeWrite && (h->flags & kFlagHeaderWritten);
    const int v = *static_cast<int *>(value);
    switch (id) {
        case 1: case 2: return 0;  // the core keeps xsize and ysize
        case 3: return locked ? 0 : bmp_set_layout(h, v);
        case 8: put_resolution(s, v); return 0;
        case 9: s->orientation = v; return 0;
        case 26: {
            const double ratio = *static_cast<double *>(value);
            if (ratio != 0.0) {
                h->format_words[0] = 1;
                s->aspect = ratio;
                s->y_ppm = static_cast<int32_t>(static_cast<int16_t>(static_cast<int32_t>(s->x_ppm * ratio + 0.5)));
            } else {
                // A ratio of 0 means none given, so both axes get the same resolution.
                s->y_ppm = s->x_ppm;
            }
            return 0;
        }
        case 501:
            if (!s->core_header && (s->bit_count == 4 || s->bit_count == 8)) s->compression = v & 0xFF;
            return 0;
        case 507:
            // The layout is worked out from h->bits and not from the value passed, so h->bits must
            // already hold the new depth.
            return locked ? 0 : (s->dtype != 0 ? bmp_set_layout(h, s->dtype) : 0);
        default: return 0;
    }
}

int bmp_get_stat(RFILE *h, RasterStat *st) {
    const BmpSpecs *s = specs_of(h);
    st->vlt_type = s->colour_count != 0 ? 2 : 0;
    st->vlt_entries = s->colour_count;
    st->id9_value = s->orientation;
    st->id8_value = has_resolution(s) ? -static_cast<int>(s->x_ppm * 0.0254) : 0;
    st->id26_value = has_resolution(s) ? static_cast<double>(s->x_ppm) / s->y_ppm : 0.0;
    st->dtype = static_cast<uint32_t>(bmp_get_format(h));
    st->bits = h->bits;
    return 0;
}

int bmp_set_stat(RFILE *h, RasterStat *st) {
    BmpSpecs *s = specs_of(h);
    const bool locked = h->open_mode != kModeWrite && (h->flags & kFlagHeaderWritten);
    if (!locked) {
        h->xsize = st->xsize;
        h->ysize = st->ysize;
    }
    h->bits = st->bits;
    // h->bits has to be set before this call, because types 2 and 29 take their palette size and
    // depth from it.
    int r = locked ? 0 : bmp_set_layout(h, static_cast<int>(st->dtype));
    s->orientation = st->id9_value;
    if (st->vlt_type != 0) s->colour_count = st->vlt_entries < 0 ? 0 : st->vlt_entries > 256 ? 256 : st->vlt_entries;
    // The resolution comes before the ratio: put_resolution sets both axes alike, and id 26 then
    // works out y from x. In the other order the ratio's effect on y would be overwritten.
    put_resolution(s, st->id8_value);
    if (st->id8_value != 0) {
        double ratio = st->id26_value;
        bmp_set_hdr_data(h, 26, &ratio);
    }
    st->tile_width = 0;
    st->tiles_across = 0;
    st->tiles_down = 0;
    return r != 0 ? 1 : 0;
}

// Fills entries of four 16-bit words: the index, then red, green and blue. At most 256 entries are
// written, so a table of 1024 words is enough.
int bmp_get_vlt(RFILE *h, void *table) {
    const BmpSpecs *s = specs_of(h);
    if (table == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "BMP/bmpinfo");
    if (s->bit_count >= 24 || s->colour_count == 0 || h->vlt_in == nullptr) return RKL_RAISE(h, RKL_NOVLT, "BMP/bmpinfo");
    auto *e = static_cast<uint16_t *>(table);
    // Moves the samples to the top of the 16-bit word: with 8 bits the shift is 8 and 255 becomes
    // 65280. A missing depth counts as 8.
    const int shift = 16 - (h->vlt_bits > 0 ? h->vlt_bits : 8);
    for (int i = 0; i < s->colour_count && i < 256; ++i) {
        e[4 * i] = static_cast<uint16_t>(i);
        for (int k = 0; k < 3; ++k) e[4 * i + 1 + k] = static_cast<uint16_t>(h->vlt_in[3 * i + k] << shift);
    }
    return 0;
}

// Fixes the final layout from the data type, writes headers and palette at the start of the file,
// and creates the empty row list that bmp_putline needs. Type, depth, size, resolution and palette
// must be set before, as the file gets them here.
int bmp_write_header(RFILE *h) {
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "BMP/bmpinfo");
    BmpSpecs *s = specs_of(h);
    if (s->core_header) return RKL_RAISE(h, RKL_UNSUP_BMP, "BMP/bmpinfo");
    if (h->xsize <= 0 || h->ysize <= 0) return RKL_RAISE(h, RKL_BADSIZE, "BMP/bmpinfo");
    const int t = s->dtype;
    if (t == 1 || t == 9) {
        s->bit_count = 1, s->compression = 0, s->colour_count = 2;
    } else if (t == 2 || t == 29 || t == 10) {
        if (h->bits != 4 && h->bits != 8)
            return RKL_RAISE(h, RKL_UNSUP_BMP, "BMP/bmpinfo: byte images are written with 4 or 8 bits");
        s->bit_count = h->bits;
        s->colour_count = h->bits == 4 ? 16 : 256;
        s->compression = t == 29 ? (h->bits == 8 ? 1 : 2) : 0;
    } else if (t == 28 || t == 27 || t == 25 || t == 31) {
        s->bit_count = 24, s->compression = 0, s->colour_count = 0;
    } else {
        return RKL_RAISE(h, RKL_UNSUP_BMP, "BMP/bmpinfo");
    }
    // Both orientations are written with a positive height, that is bottom-up; bmp_close turns the
    // rows round for orientation 4.
    if (s->orientation != 4 && s->orientation != 6) return RKL_RAISE(h, RKL_UNSUP_BMP, "BMP/bmpinfo: orientation");
    s->width = h->xsize;
    s->height = h->ysize;
    // The y resolution is worked out again from the kept ratio, so a one-bit file still gets it
    // when the resolution was set after the ratio.
    if (s->bit_count == 1 && s->aspect != 0.0)
        s->y_ppm = static_cast<int32_t>(static_cast<int16_t>(static_cast<int32_t>(s->x_ppm * s->aspect + 0.5)));
    std::vector<unsigned char> out;
    out.push_back('B');
    out.push_back('M');
    // The file length isn't known yet; bmp_close puts it here, at offset 2.
    put32(out, 0);
    put16(out, 0);
    put16(out, 0);
    // The pixels follow 14 + 40 header bytes and four bytes per colour: 54 for 24 bits, 62 for one
    // bit, 118 for 16 colours and 1078 for 256.
    put32(out, 54 + 4 * static_cast<uint32_t>(s->colour_count));
    put32(out, 40);
    put32(out, static_cast<uint32_t>(s->width));
    put32(out, static_cast<uint32_t>(s->height));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(s->bit_count));
    put32(out, static_cast<uint32_t>(s->compression));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(s->x_ppm));
    put32(out, static_cast<uint32_t>(s->y_ppm));
    put32(out, static_cast<uint32_t>(s->colour_count));
    put32(out, 0);
    // The caller's table comes first. Its entries are four words long, the first of which is
    // skipped, and the high byte of each 16-bit sample is kept, the reverse of the shift in
    // bmp_get_vlt.
    const auto *table = static_cast<const uint16_t *>(h->vlt_out);
    for (int i = 0; i < s->colour_count; ++i) {
        unsigned r, g, b;
        if (table != nullptr) {
            r = table[4 * i + 1] >> 8, g = table[4 * i + 2] >> 8, b = table[4 * i + 3] >> 8;
        } else if (s->bit_count == 1) {
            r = g = b = i == 0 ? 0 : 255;
        } else if (h->vlt_in != nullptr) {
            r = h->vlt_in[3 * i], g = h->vlt_in[3 * i + 1], b = h->vlt_in[3 * i + 2];
        } else {
            // A grey ramp over the sample range.
            r = g = b = static_cast<unsigned>(s->bit_count == 4 ? i * 17 : i);
        }
        out.insert(out.end(), {static_cast<unsigned char>(b), static_cast<unsigned char>(g), static_cast<unsigned char>(r), 0});
    }
    // Set bits are black: they go out as the index of the darker colour.
    s->ones_white = 0;
    if (s->bit_count == 1) {
        // Looks at the palette just built, behind the 54 header bytes. Its entries are blue,
        // green, red, 0, so they are turned round to red, green, blue for the comparison.
        const unsigned char *p = out.data() + 54;
        const unsigned char c0[3] = {p[2], p[1], p[0]}, c1[3] = {p[6], p[5], p[4]};
        s->ones_white = second_colour_is_white(c0, c1) ? 1 : 0;
    }
    h->io_rewind(h->stream);
    if (h->io_write(out.data(), 1, out.size(), h->stream) != out.size()) return RKL_RAISE(h, RKL_WRITEFAIL, "BMP/bmpinfo");
    s->data_offset = static_cast<int32_t>(out.size());
    try {
        // Each row starts empty, which is how bmp_close tells the rows that were not written. The
        // allocation is inside a try block because an exception must not leave an extern "C"
        // function.
        s->image = new std::vector<std::vector<unsigned char>>(static_cast<size_t>(h->ysize));
    } catch (...) {
        return RKL_RAISE(h, RKL_MALLOC, "BMP/bmpinfo");
    }
    h->flags |= kFlagHeaderWritten;
    h->cur_line = 0;
    return 0;
}

// Encodes one line and keeps it under cur_line, returning 1, or 0 on failure. Lines may come in
// any order, and a line given again replaces the earlier one. Unlike bmp_get_line this leaves
// cur_line alone, so the caller has to move it.
int bmp_putline(RFILE *h, int count, void **buffers) {
    BmpSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "BMP/bmpputli", 0);
    if (s->image == nullptr) return RKL_RAISE_R(h, RKL_WRITEFAIL, "BMP/bmpputli: header not written", 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "BMP/bmpputli", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "BMP/bmpputli", 0);
    const int w = h->xsize;
    const auto *p = static_cast<const unsigned char *>(buffers[0]);
    std::vector<unsigned char> row;
    try {
        if (s->bit_count == 24) {
            if (count != 3 || buffers[1] == nullptr || buffers[2] == nullptr)
                return RKL_RAISE_R(h, RKL_NOOUTBUF, "BMP/bmpputli: three planes needed", 0);
            const auto *g = static_cast<const unsigned char *>(buffers[1]);
            const auto *b = static_cast<const unsigned char *>(buffers[2]);
            row.reserve(static_cast<size_t>(padded_row(w, 24)));
            for (int x = 0; x < w; ++x) row.insert(row.end(), {b[x], g[x], p[x]});
        } else if (s->bit_count == 1) {
            const auto *words = reinterpret_cast<const uint16_t *>(p);
            for (int i = 0; i < (w + 15) / 16; ++i) {
                // The high byte goes first because the leftmost pixel is the top bit of the word,
                // matching how bmp_get_line builds its words.
                row.push_back(static_cast<unsigned char>(words[i] >> 8));
                row.push_back(static_cast<unsigned char>(words[i]));
            }
            if (s->ones_white) invert_bit_row(row.data(), w);
        } else if (s->compression == 1) {
            encode_rle8(p, w, row);
        } else if (s->compression == 2) {
            encode_rle4(p, w, row);
        } else if (s->bit_count == 4) {
            // Rows take ceil(width / 2) bytes, padded to 4.
            for (int x = 0; x < w; x += 2)
                row.push_back(static_cast<unsigned char>(((p[x] & 0x0F) << 4) | (x + 1 < w ? (p[x + 1] & 0x0F) : 0)));
        } else {
            row.assign(p, p + w);
        }
        // Fills up to the 4-byte boundary with zeros: three 24-bit pixels grow from 9 to 12 bytes.
        // Run-length rows keep their own length, since their end code marks where they stop.
        if (s->compression == 0) row.resize(static_cast<size_t>(padded_row(w, s->bit_count)), 0);
        (*s->image)[static_cast<size_t>(h->cur_line)] = std::move(row);
    } catch (...) {
        return RKL_RAISE_R(h, RKL_MALLOC, "BMP/bmpputli", 0);
    }
    return 1;
}

// Only sets the line; the stream is moved when the row is read. While squetch is active, `line`
// counts lines of the view and is scaled to the file's.
int bmp_seek(RFILE *h, int line) {
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "Bmp squetch");
        q->view_line = line;
        q->state |= kSquetchReload;
        h->cur_line = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
        return 0;
    }
    if (line < 0 || line >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, "BMP/bmpinfo");
    h->cur_line = line;
    return 0;
}

// The stream stays where it is. Uncompressed rows seek for themselves, and the run-length reader
// repositions when cur_line is not the line it expects.
void bmp_rewind(RFILE *h) {
    h->cur_line = 0;
    squetch_reset(h);
}

// Deletes the containers and clears their pointers, so a second call finds nothing to do. The
// BmpSpecs block itself is not freed here, and h->specs still points to it.
void bmp_free_specs(RFILE *h) {
    BmpSpecs *s = specs_of(h);
    if (s != nullptr) {
        delete s->row;
        s->row = nullptr;
        delete s->image;
        s->image = nullptr;
        delete s->row_starts;
        s->row_starts = nullptr;
    }
}

// For a written file this is where the pixels reach the stream: rows, end code, then the header
// fields. If bmp_write_header never made the row list, nothing is written and only the containers
// are released.
void bmp_close(RFILE *h) {
    BmpSpecs *s = specs_of(h);
    if (s == nullptr) return;
    if (writable(h) && s->image != nullptr) {
        // Rows go out bottom line first: rows given top first are reversed.
        // Rows never written are zero.
        const int64_t size = padded_row(h->xsize, s->bit_count);
        std::vector<unsigned char> zero_row;
        if (s->compression == 0) {
            zero_row.assign(static_cast<size_t>(size), 0);
        } else {
            // A blank row must be valid codes too, so a row of zeros is encoded once and used for
            // each gap. With 300 pixels it is FF 00, 2D 00, 00 00: runs of 255 and 45 and the end
            // of row.
            std::vector<unsigned char> zeros(static_cast<size_t>(h->xsize), 0);
            if (s->compression == 1) encode_rle8(zeros.data(), h->xsize, zero_row);
            else encode_rle4(zeros.data(), h->xsize, zero_row);
        }
        bool ok = h->io_seek(h->stream, s->data_offset, SEEK_SET) == 0;
        for (int i = 0; ok && i < h->ysize; ++i) {
            const int line = s->orientation == 4 ? h->ysize - 1 - i : i;
            const std::vector<unsigned char> &row = (*s->image)[static_cast<size_t>(line)];
            const std::vector<unsigned char> &data = row.empty() ? zero_row : row;
            ok = h->io_write(data.data(), 1, data.size(), h->stream) == data.size();
        }
        if (ok && s->compression != 0) {
            const unsigned char eob[2] = {0, 1};
            ok = h->io_write(eob, 1, 2, h->stream) == 2;
        }
        // The length must be taken before the seeks back into the header, while the stream still
        // stands behind the last byte written.
        const int64_t end = ok ? h->io_tell(h->stream) : -1;
        unsigned char word[4];
        if (ok && end > 0) {
            std::vector<unsigned char> w;
            put32(w, static_cast<uint32_t>(end));
            std::memcpy(word, w.data(), 4);
            ok = h->io_seek(h->stream, 2, SEEK_SET) == 0 && h->io_write(word, 1, 4, h->stream) == 4;
            w.clear();
            put32(w, static_cast<uint32_t>(s->data_offset));
            std::memcpy(word, w.data(), 4);
            ok = ok && h->io_seek(h->stream, 10, SEEK_SET) == 0 && h->io_write(word, 1, 4, h->stream) == 4;
            h->io_seek(h->stream, 0, SEEK_END);
        }
        if (!ok) {
            RKL_WRITE_FAILED(h, "BMP/bmpopen");
        }
    }
    bmp_free_specs(h);
}

}  // extern "C"

namespace {

// Both open routines install this one table, so methods that differ between reading and writing
// have to find out the mode themselves, as bmp_get_format and bmp_close do.
constexpr RklSlots kBmpSlots = {
    .Getline = rkl_generic_getline,
    .Get_line = bmp_get_line,
    .Putline = bmp_putline,
    .Get_hdr_data = bmp_get_hdr_data,
    .Set_hdr_data = bmp_set_hdr_data,
    .Get_stat = bmp_get_stat,
    .Set_stat = bmp_set_stat,
    .Get_vlt = bmp_get_vlt,
    .Get_format = bmp_get_format,
    .Wrt_hdr = bmp_write_header,
    .Seek = bmp_seek,
    .Number_of_images = single_image,
    .Set_number_of_images = any_image_count,
    .Set_active_image = any_image_count,
    .Randomize = nothing_to_index,
    .Rewind = bmp_rewind,
    .Close = bmp_close,
    .Free_specs = bmp_free_specs,
};

// Hands bmp_free_specs over as the clean-up routine, so that failures at different stages of
// opening share one path. That routine accepts null specs and containers not yet made.
RFILE *fail_open(RFILE *h, int word, const char *note) { return rastkit::fail_open(h, bmp_free_specs, word, note); }

}  // namespace

extern "C" RFILE *bmp_open_read(RFILE *h) {
    h->io_seek(h->stream, 0, SEEK_SET);
    // The 14 bytes of the file header and the first 4 of the next header, whose size field tells
    // which kind it is.
    unsigned char fh[18];
    if (h->io_read(fh, 1, 18, h->stream) != 18 || fh[0] != 'B' || fh[1] != 'M')
        return fail_open(h, RKL_READFAIL, "BMP/bmpopen: short header");
    const uint32_t data_offset = le32(fh + 10);
    const uint32_t header_size = le32(fh + 14);
    // Zeroed memory matters: a core header sets neither compression nor resolution, and both must
    // then read as 0.
    auto *s = static_cast<BmpSpecs *>(std::calloc(1, sizeof(BmpSpecs)));
    if (s == nullptr) return fail_open(h, RKL_MALLOC, "BMP/bmpopen");
    h->specs = s;
    s->ended_at = -1;
    int entry_size = 4;
    const bool info_header = header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 ||
                             header_size == 124;
    if (info_header) {
        // The rest of the 40-byte header after its size field, so offsets here are 4 less than in
        // the header itself.
        unsigned char ih[36];
        if (h->io_read(ih, 1, 36, h->stream) != 36) return fail_open(h, RKL_READFAIL, "BMP/bmpopen: short header");
        s->width = static_cast<int32_t>(le32(ih));
        const int32_t height = static_cast<int32_t>(le32(ih + 4));
        // This value has no positive counterpart in 32 bits, so negating it below would overflow.
        if (height == INT32_MIN) return fail_open(h, RKL_READFAIL, "BMP/bmpopen: bad height");
        s->orientation = height < 0 ? 4 : 6;
        s->height = height < 0 ? -height : height;
        s->bit_count = le16(ih + 10);
        s->compression = static_cast<int32_t>(le32(ih + 12));
        s->x_ppm = static_cast<int32_t>(le32(ih + 20));
        s->y_ppm = static_cast<int32_t>(le32(ih + 24));
        s->colours_used = static_cast<int32_t>(le32(ih + 28));
    } else if (header_size == 12) {
        unsigned char ih[8];
        if (h->io_read(ih, 1, 8, h->stream) != 8) return fail_open(h, RKL_READFAIL, "BMP/bmpopen: short header");
        s->core_header = 1;
        s->width = le16(ih);
        s->height = le16(ih + 2);
        s->bit_count = le16(ih + 6);
        s->orientation = 6;
        entry_size = 3;
    } else {
        return fail_open(h, RKL_READFAIL, "BMP/bmpopen: unsupported header size");
    }
    switch (s->bit_count) {
        case 1: s->colour_count = 2; break;
        case 4: s->colour_count = 16; break;
        case 8: s->colour_count = 256; break;
        case 24: s->colour_count = 0; break;
        default: return fail_open(h, RKL_READFAIL, "BMP/bmpopen: unsupported bit count");
    }
    if (format_of_header(s) == 0 || (s->compression == 1 && s->bit_count != 8) ||
        (s->compression == 2 && s->bit_count != 4) || s->compression > 2)
        return fail_open(h, RKL_UNSUP_BMP, "BMP/bmpopen: unsupported compression");
    // At most 2^bits palette entries: the pixels are found by the data offset.
    if (s->colour_count != 0 && s->colours_used > 0 && s->colours_used < s->colour_count)
        s->colour_count = s->colours_used;
    const int64_t length = stream_length(h);
    const int64_t palette_end = 14 + static_cast<int64_t>(header_size) + static_cast<int64_t>(entry_size) * s->colour_count;
    // The limits also protect the size check below: a row of 2^26 pixels has under 2^28 bytes, so
    // times 2^28 rows it stays within 64 bits. The check must therefore come first.
    if (s->width <= 0 || s->height <= 0 || s->width > (1 << 26) || s->height > (1 << 28))
        return fail_open(h, RKL_BADSIZE, "BMP/bmpopen: bad size");
    if (length < 0 || palette_end > length || data_offset > length || data_offset < 14 + header_size)
        return fail_open(h, RKL_READFAIL, "BMP/bmpopen: offsets past the end of the file");
    const int64_t room = length - data_offset;
    if (s->compression == 0) {
        if (padded_row(s->width, s->bit_count) * s->height > room)
            return fail_open(h, RKL_READFAIL, "BMP/bmpopen: image larger than the file");
    } else if (s->width > room * 128 + 256) {
        return fail_open(h, RKL_READFAIL, "BMP/bmpopen: rows wider than the file can code");
    }
    if (s->colour_count != 0) {
        unsigned char pal[256 * 4];
        // The palette follows the whole information header.
        if (h->io_seek(h->stream, 14 + static_cast<int64_t>(header_size), SEEK_SET) != 0)
            return fail_open(h, RKL_READFAIL, "BMP/bmpopen: short header");
        if (h->io_read(pal, 1, static_cast<size_t>(entry_size * s->colour_count), h->stream) !=
            static_cast<size_t>(entry_size * s->colour_count))
            return fail_open(h, RKL_READFAIL, "BMP/bmpopen: short palette");
        // Room for 256 colours of three bytes, zeroed. Indices beyond the file's palette thus read
        // as black, and the comparison for one-bit files has a second colour even if the file
        // gives only one.
        h->vlt_in = static_cast<unsigned char *>(std::calloc(768, 1));
        if (h->vlt_in == nullptr) return fail_open(h, RKL_MALLOC, "BMP/bmpopen");
        h->vlt_in_entries = 256;
        h->vlt_bits = 8;
        for (int i = 0; i < s->colour_count; ++i) {
            const unsigned char *e = pal + entry_size * i;
            // Core headers have 3-byte entries, so the fourth byte keeps its zero. The copy stays
            // in blue, green, red order, while h->vlt_in gets red first.
            std::memcpy(s->palette[i], e, static_cast<size_t>(entry_size));
            h->vlt_in[3 * i] = e[2];
            h->vlt_in[3 * i + 1] = e[1];
            h->vlt_in[3 * i + 2] = e[0];
        }
        if (s->bit_count == 1) s->ones_white = second_colour_is_white(h->vlt_in, h->vlt_in + 3) ? 1 : 0;
    }
    s->data_offset = static_cast<int32_t>(data_offset);
    s->next_rle_line = 0;
    s->row = new (std::nothrow) std::vector<unsigned char>();
    s->row_starts = new (std::nothrow) std::vector<int32_t>();
    if (s->row == nullptr || s->row_starts == nullptr) return fail_open(h, RKL_MALLOC, "BMP/bmpopen");
    // Row 0 starts at the pixel data. read_rle_line relies on this entry being there when it looks
    // for the last known start.
    s->row_starts->push_back(static_cast<int32_t>(data_offset));
    h->xsize = s->width;
    h->ysize = s->height;
    h->bands = s->bit_count == 24 ? 3 : 1;
    h->bits = s->bit_count == 24 ? 8 : s->bit_count;
    h->standard = 4;
    h->active_overview = -2;
    h->cur_line = 0;
    install_slots(h, kBmpSlots);
    h->dtype = format_of_header(s);
    h->io_seek(h->stream, data_offset, SEEK_SET);
    return h;
}

// Prepares a handle for writing, by default 24-bit colour, bottom-up. An existing block is used
// again and only the fields below are reset. Nothing is written yet; bmp_set_layout may still
// change the layout before bmp_write_header.
extern "C" int bmp_open_write(RFILE *h) {
    if (h->specs == nullptr) {
        h->specs = std::calloc(1, sizeof(BmpSpecs));
        if (h->specs == nullptr) return RKL_RAISE(h, RKL_MALLOC, "BMP/bmpopen");
    }
    BmpSpecs *s = specs_of(h);
    s->bit_count = 24;
    s->orientation = 6;
    s->dtype = 28;
    s->data_offset = 54;
    s->ended_at = -1;
    install_slots(h, kBmpSlots);
    return 0;
}

// ---- descriptor ------------------------------------------------------------------
namespace {

// Tests the two letters only. Whether the headers make sense is left to bmp_open_read, which then
// fails with its own error.
bool is_bmp(RklProbe &p) { return p.head[0] == 'B' && p.head[1] == 'M'; }
RFILE *open_bmp(RklProbe &p) { return bmp_open_read(p.h); }

// Lists depth, bands and data type of the combinations offered. They match bmp_set_layout: 29 is
// the run-length form of type 2 for 4 and 8 bits, and 9 is taken there as type 1.
void bmp_rows(RklCapabilityRows &b) {
    b.add(4, "BMP", 8, 3, 28, 0, kUncomp);
    b.add(4, "BMP", 8, 1, 2, 0, kUncomp);
    b.add(4, "BMP", 4, 1, 2, 0, kUncomp);
    b.add(4, "BMP", 1, 1, 1, 0, kUncomp);
    b.add(4, "BMP", 8, 1, 29, 1, kComp);
    b.add(4, "BMP", 4, 1, 29, 1, kComp);
    b.add(4, "BMP", 1, 1, 9, 1, kComp);
}

const RklStandard kBmpStd[] = {{4, "BMP", false}};

}  // namespace

const RklFormat kBmpFormat = {"BMP", is_bmp, open_bmp, bmp_open_write, kBmpStd, 1, bmp_rows,
                              0, RKL_UNSUP_BMP, nullptr, nullptr};
