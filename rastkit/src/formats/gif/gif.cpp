// GIF files, standard 2.
//
// What it is: a 13-byte screen descriptor, an optional global colour
// table, extensions, then images (',' descriptor, optional local colour
// table, LZW data in sub-blocks of up to 255 bytes) and the trailer ';'.
// Read: GIF87a and GIF89a, the first image only (extensions before it are
// skipped), its local colour table when it has one, interlaced rows in
// display order, LZW streams that keep coding after the table is full
// (encoders that defer the clear code).  The whole image is decoded on the
// first line read.  One-bit images give set bits for the darker of the
// first two colours, the library's black.
// Written: GIF87a, one image with a 256-entry global table (the caller's
// colour table, else a grey ramp over the sample depth), LZW minimum code
// size 8, no interlace.  The file body is coded when the last line arrives.
// Known limits: one band only (three-band lines are refused when written);
// a file that ends before an image is refused; a broken LZW stream (a code
// past the next free one, a minimum code size above 11) fails every line.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/bilevel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;
using namespace rastkit::comp;

// The state hung on h->specs, shared by reading and writing. For reading, gif_open_read fills the
// descriptor fields and palette, and the first gif_get_line has decode_image fill the pixels. For
// writing, gif_write_header sets size, depth and palette and allocates a zeroed image, gif_putline
// stores rows in it, and the last row or gif_close sends it through the encoder. The struct comes
// from calloc, so all-zero bytes must remain a valid starting state for each field.
struct GifSpecs {
    int64_t file_size;
    int32_t width, height;
    int32_t interlaced;
    int32_t bits;              // bits per pixel of the colour table in use
    int32_t table_flag;        // a colour table is stored (global or local)
    // A size field f stands for 1 << (f + 1) entries, so 0 means 2 colours and 7 means 256.
    int32_t size_field;        // the table's size field
    int64_t data_offset;       // position of the minimum-code-size byte
    int32_t decoded;           // 0 not yet, 1 done, -1 failed
    int32_t encoded;           // writing: the body is written
    int32_t rows_put;
    unsigned char palette[256][3];
    // A pointer rather than a member vector, because calloc runs no constructors; the zero bytes
    // give a null pointer, which delete accepts. Rows lie in stored order, so an interlaced image
    // is put in display order only when a line is read.
    std::vector<unsigned char> *image;  // width x height bytes
};

namespace {

GifSpecs *specs_of(RFILE *h) { return static_cast<GifSpecs *>(h->specs); }

// Measures by seeking to the end and then puts the position back, so callers can go on reading
// where they were. Gives -1 when the position can't be read or the seek to the end fails.
int64_t stream_length(RFILE *h) {
    const int64_t here = h->io_tell(h->stream);
    if (here < 0 || h->io_seek(h->stream, 0, SEEK_END) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, here, SEEK_SET);
    return end;
}

// Skips data sub-blocks up to the zero-length terminator; false at the end
// of the stream.
bool skip_sub_blocks(RFILE *h) {
    for (;;) {
        const int n = h->io_getc(h->stream);
        if (n == EOF) return false;
        if (n == 0) return true;
        // A seek beyond the end of the stream may succeed; the next length byte then reads as EOF,
        // so a cut-off block is still reported as false.
        if (h->io_seek(h->stream, n, SEEK_CUR) != 0) return false;
    }
}

// LZW decoding of `data` into `out` (`count` pixels).  Returns false on a
// broken stream; pixels after an early end code or the end of the data
// stay 0.
bool lzw_decode(const unsigned char *data, size_t size, int min_size, unsigned char *out, size_t count) {
    // Codes start at min_size + 1 bits and may not exceed 12, hence the upper bound of 11.
    if (min_size < 1 || min_size > 11) return false;
    const int clear = 1 << min_size, end = clear + 1;
    std::vector<uint16_t> prefix(4096);
    // first[] holds the first byte of each code's string, so the code == next case needs no walk
    // down the chain. The stack has one place more than the table because that case pushes an
    // extra byte.
    std::vector<unsigned char> suffix(4096), first(4096), stack(4097);
    for (int i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<unsigned char>(i);
    int width = min_size + 1, next = clear + 2, prev = -1;
    size_t bitpos = 0, at = 0;
    const size_t total_bits = size * 8;
    while (at < count) {
        // Running out of bits counts as success, so a truncated stream gives a partly filled
        // image. The test comes before the bit loop, which would otherwise read past the end of
        // data.
        if (bitpos + static_cast<size_t>(width) > total_bits) return true;  // data exhausted
        int code = 0;
        // Codes are packed from the lowest bit up and may straddle bytes: with 9-bit codes, the
        // second one takes the top 7 bits of byte 1 and the low 2 bits of byte 2. BitWriter::put
        // packs them the same way.
        for (int b = 0; b < width; ++b, ++bitpos)
            if (data[bitpos / 8] & (1u << (bitpos % 8))) code |= 1 << b;
        if (code == clear) {
            width = min_size + 1;
            next = clear + 2;
            // With no previous code there is nothing to extend, so the first code after a clear
            // adds no entry. It also makes code == next invalid at that point.
            prev = -1;
            continue;
        }
        if (code == end) return true;
        // An entry can be used at most one step before it is stored, so next is the highest code
        // that makes sense. Once the table is full next stays at 4096, which a 12-bit code can't
        // reach.
        if (code > next || (code == next && prev < 0)) return false;
        // Expand the code (the code == next case is prev's string + its first byte).
        int n = 0;
        int c = code == next ? prev : code;
        if (code == next) stack[n++] = first[prev];
        // The chain runs from the last byte back to the first, so bytes are stacked and then
        // popped in reverse. Each prefix is an older code than its entry, so the walk ends at a
        // root below clear.
        while (c > end) {
            stack[n++] = suffix[c];
            c = prefix[c];
        }
        stack[n++] = static_cast<unsigned char>(c);
        const unsigned char head = static_cast<unsigned char>(c);
        while (n > 0 && at < count) out[at++] = stack[--n];
        // A full table takes no more entries: coding goes on at 12 bits.
        if (prev >= 0 && next < 4096) {
            prefix[next] = static_cast<uint16_t>(prev);
            suffix[next] = head;
            first[next] = first[prev];
            ++next;
            // The decoder's table is one entry behind the encoder's, so it widens when next equals
            // 1 << width, while lzw_encode waits until next exceeds the limit. After the 255th
            // code following a clear, next is 512 here and 513 there, and both use 10 bits for the
            // 256th code.
            if (next == (1 << width) && width < 12) ++width;
        }
        prev = code;
    }
    return true;
}

// Gathers the sub-blocks into one buffer, checks that they could fill the image, then expands them
// into s->image. A failure sets decoded to -1, so later calls raise an error at once instead of
// reading the stream again; this holds for a failed allocation too.
int decode_image(RFILE *h) {
    GifSpecs *s = specs_of(h);
    if (s->decoded == -1) return RKL_RAISE(h, RKL_READFAIL, "Corrupt Gif file");
    auto fail = [&](int word) {
        s->decoded = -1;
        delete s->image;
        s->image = nullptr;
        return RKL_RAISE(h, word, "Corrupt Gif file");
    };
    if (h->io_seek(h->stream, s->data_offset, SEEK_SET) != 0) return fail(RKL_READFAIL);
    const int min_size = h->io_getc(h->stream);
    if (min_size == EOF) return fail(RKL_READFAIL);
    std::vector<unsigned char> data;
    // The joined blocks can't be longer than what the file holds from data_offset on, so growth of
    // the buffer is bounded by the file size.
    const int64_t limit = s->file_size - s->data_offset;
    for (;;) {
        const int n = h->io_getc(h->stream);
        if (n == EOF) return fail(RKL_READFAIL);
        if (n == 0) break;
        const size_t at = data.size();
        if (static_cast<int64_t>(at) + n > limit) return fail(RKL_READFAIL);
        data.resize(at + static_cast<size_t>(n));
        if (h->io_read(data.data() + at, 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n))
            return fail(RKL_READFAIL);
    }
    // Pixels that the data can code at the most: each code adds at most one
    // pixel to the longest string so far.
    const int64_t pixels = static_cast<int64_t>(s->width) * s->height;
    // The k-th code can give at most k pixels, so n codes give at most n(n + 1) / 2, and the test
    // adds n as slack. For example, 9 data bytes with a minimum code size of 8 hold 8 codes, which
    // allows 36 + 8 = 44 pixels. Testing before the allocation stops a tiny file with a 65535 x
    // 65535 descriptor from claiming gigabytes.
    const int64_t codes = static_cast<int64_t>(data.size()) * 8 / (min_size >= 1 ? min_size + 1 : 2);
    if (min_size < 1 || min_size > 11 || pixels > codes * (codes + 1) / 2 + codes)
        return fail(RKL_READFAIL);
    try {
        s->image = new std::vector<unsigned char>(static_cast<size_t>(pixels), 0);
    } catch (...) {
        return fail(RKL_MALLOC);
    }
    if (!lzw_decode(data.data(), data.size(), min_size, s->image->data(), static_cast<size_t>(pixels)))
        return fail(RKL_READFAIL);
    s->decoded = 1;
    return 0;
}

// Stored row of display line c in an interlaced image of h rows.
int interlaced_row(int c, int h) {
    if (c % 2 == 1) return c / 2 + (h + 1) / 2;
    if (c % 8 == 0) return c / 8;
    if ((c - 4) % 8 == 0) return (c - 4) / 8 + (h + 7) / 8;
    return (h + 3) / 8 + (h + 7) / 8 + (c - 2) / 4;
}

// ---- LZW encoder -----------------------------------------------------------------
class BitWriter {
public:
    explicit BitWriter(std::vector<unsigned char> &out) : out_(out) {}
    void put(int code, int width) {
        // At most 7 bits are left over from the call before, so with 12-bit codes no more than 19
        // of the 32 bits are in use.
        acc_ |= static_cast<uint32_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            byte(static_cast<unsigned char>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void finish() {
        if (bits_ > 0) byte(static_cast<unsigned char>(acc_));
        acc_ = 0;
        bits_ = 0;
        // An empty block must not be flushed: its zero length byte would read as the terminator,
        // which the next line writes itself.
        if (!block_.empty()) flush_block();
        out_.push_back(0);
    }

private:
    void byte(unsigned char b) {
        block_.push_back(b);
        if (block_.size() == 255) flush_block();
    }
    void flush_block() {
        out_.push_back(static_cast<unsigned char>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }
    std::vector<unsigned char> &out_;
    std::vector<unsigned char> block_;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// Codes 8-bit pixels with a direct lookup: table[prefix * 256 + pixel] is the code for that string
// plus that pixel. The caller must supply 4096 * 256 entries. 0xFFFF marks a free slot and can't
// be mistaken for a code, since codes stop at 4095.
void lzw_encode(const unsigned char *pixels, size_t count, std::vector<uint16_t> &table, std::vector<unsigned char> &out) {
    const int clear = 256, end = 257;
    BitWriter w(out);
    int width = 9, next = clear + 2, limit = 512;
    std::fill(table.begin(), table.end(), 0xFFFF);
    w.put(clear, 9);
    if (count == 0) {
        w.put(end, width);
        w.finish();
        return;
    }
    int prefix = pixels[0];
    for (size_t i = 1; i < count; ++i) {
        const int px = pixels[i];
        const uint16_t found = table[static_cast<size_t>(prefix) * 256 + static_cast<size_t>(px)];
        if (found != 0xFFFF) {
            prefix = found;
            continue;
        }
        w.put(prefix, width);
        table[static_cast<size_t>(prefix) * 256 + static_cast<size_t>(px)] = static_cast<uint16_t>(next);
        prefix = px;
        ++next;
        // The code being added may equal the limit's last value without needing more bits, so the
        // width grows only once next has passed the limit: at 513 to 10 bits, at 1025 to 11, at
        // 2049 to 12.
        if (next > limit - 0 && width < 12) {
            ++width;
            limit *= 2;
        } else if (next >= 4096) {
            // Table full: start a new generation.
            w.put(clear, width);
            std::fill(table.begin(), table.end(), 0xFFFF);
            width = 9;
            limit = 512;
            next = clear + 2;
        }
    }
    w.put(prefix, width);
    w.put(end, width);
    w.finish();
}

}  // namespace

extern "C" {

int gif_get_format(RFILE *h) {
    const GifSpecs *s = specs_of(h);
    return s != nullptr && s->bits == 1 ? 9 : 29;
}

// Returns the width in pixels, or 0 on an error, and moves cur_line on only after success. Three
// buffers receive colours looked up in the palette; one buffer receives packed bits for a one-bit
// image, else one index byte per pixel.
int gif_get_line(RFILE *h, int count, void **buffers) {
    GifSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_TIFF, "GIF/gifgetli", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "GIF/gifgetli", 0);
    if (s->decoded != 1 && decode_image(h) != 0) return 0;
    const int line = h->cur_line;
    const int row = s->interlaced ? interlaced_row(line, s->height) : line;
    if (row < 0 || row >= s->height) return RKL_RAISE_R(h, RKL_PASTEND, "GIF/gifgetli", 0);
    const unsigned char *src = s->image->data() + static_cast<size_t>(row) * static_cast<size_t>(s->width);
    const int w = s->width;
    auto *out = static_cast<unsigned char *>(buffers[0]);
    if (count == 3) {
        auto *g = static_cast<unsigned char *>(buffers[1]);
        auto *b = static_cast<unsigned char *>(buffers[2]);
        for (int x = 0; x < w; ++x) {
            const unsigned char *e = s->palette[src[x]];
            out[x] = e[0];
            // The green and blue buffers may be null, and that plane is then left out; only the
            // first buffer is required.
            if (g != nullptr) g[x] = e[1];
            if (b != nullptr) b[x] = e[2];
        }
    } else if (s->bits == 1) {
        // Set bits are black: the darker of the two colours.
        auto *packed = static_cast<unsigned short *>(buffers[0]);
        rkl_pack_binary(packed, src, w, 1);
        if (second_colour_is_white(s->palette[0], s->palette[1])) invert_packed_line(packed, w);
    } else {
        std::memcpy(out, src, static_cast<size_t>(w));
    }
    h->cur_line += 1;
    return w;
}

// An unknown id gives 0 and still returns success. The value must point to an int, except for id
// 26, which stores a double and needs room for one.
int gif_get_hdr_data(RFILE *h, int id, void *value) {
    const GifSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 5: *v = 2; return 0;
        case 6: *v = s->table_flag ? 1 << (s->size_field + 1) : 0; return 0;
        case 9: *v = 4; return 0;
        case 26: *static_cast<double *>(value) = 1.0; return 0;
        case 402: case 501: case 503: *v = 1; return 0;
        case 507: *v = s->bits; return 0;
        default: *v = 0; return 0;
    }
}

// Types 1 and 9 give one bit, 2 and 29 give eight. For any other type the depth keeps its old
// value, though bands has already been set to 1.
int gif_set_layout(RFILE *h, int dtype) {
    h->bands = 1;
    if (dtype == 1 || dtype == 9) h->bits = 1;
    else if (dtype == 2 || dtype == 29) h->bits = 8;
    else return RKL_RAISE(h, RKL_BADFORMAT, "GIF/gifinfo: data type not written as GIF");
    return 0;
}

int gif_set_hdr_data(RFILE *h, int id, void *value) {
    // Once the header is written, changes are ignored without an error, except in kModeWrite,
    // where the layout may still be set. gif_set_stat applies the same test.
    const bool locked = h->open_mode != kModeWrite && (h->flags & kFlagHeaderWritten);
    if (locked) return 0;
    if (id == 3) return gif_set_layout(h, *static_cast<int *>(value));
    return 0;
}

int gif_get_stat(RFILE *h, RasterStat *st) {
    int entries = 0;
    gif_get_hdr_data(h, 6, &entries);
    st->vlt_type = 2;
    st->vlt_entries = entries;
    st->id9_value = 4;
    st->bits = specs_of(h)->bits;
    return 0;
}

int gif_set_stat(RFILE *h, RasterStat *st) {
    const bool locked = h->open_mode != kModeWrite && (h->flags & kFlagHeaderWritten);
    if (!locked) {
        h->xsize = st->xsize;
        h->ysize = st->ysize;
        gif_set_layout(h, static_cast<int>(st->dtype));
    }
    st->tile_width = 0;
    st->tiles_across = 0;
    st->tiles_down = 0;
    return 0;
}

// Fills 256 rows of four 16-bit values: index, red, green, blue. Colours go in the high byte, so
// 0x80 becomes 0x8000; gif_write_header shifts them back from the same row layout. Rows past the
// table's size get only their index, and their colours stay as the caller left them.
int gif_get_vlt(RFILE *h, void *table) {
    const GifSpecs *s = specs_of(h);
    if (table == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "GIF/gifinfo");
    auto *e = static_cast<uint16_t *>(table);
    const int n = 1 << (s->size_field + 1);
    for (int i = 0; i < 256; ++i) {
        e[4 * i] = static_cast<uint16_t>(i);
        if (i >= n) continue;
        for (int k = 0; k < 3; ++k) e[4 * i + 1 + k] = static_cast<uint16_t>(s->palette[i][k] << 8);
    }
    return 0;
}

// Checks the layout and prepares the image buffer and palette, but writes no bytes;
// gif_encode_image does that later. Calling it again drops the rows stored so far. If the
// allocation fails, image is null or empty, which gif_putline treats as no header.
int gif_write_header(RFILE *h) {
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "GIF/gifinfo");
    GifSpecs *s = specs_of(h);
    if (h->xsize <= 0 || h->ysize <= 0 || h->xsize > 65535 || h->ysize > 65535)
        return RKL_RAISE(h, RKL_BADSIZE, "GIF/gifinfo: 1 to 65535 pixels each way");
    if (h->bands != 1 || h->bits < 1 || h->bits > 8) return RKL_RAISE(h, RKL_BADFORMAT, "GIF/gifinfo");
    s->width = h->xsize;
    s->height = h->ysize;
    s->bits = h->bits;
    delete s->image;
    s->image = new (std::nothrow) std::vector<unsigned char>();
    try {
        if (s->image == nullptr) throw std::bad_alloc();
        s->image->assign(static_cast<size_t>(s->width) * static_cast<size_t>(s->height), 0);
    } catch (...) {
        if (rkl_debug & 0x10) std::fprintf(stderr, "rkl_putline_gif: Malloc failure\n");
        return RKL_RAISE(h, RKL_MALLOC, "GIF/gifinfo");
    }
    const auto *table = static_cast<const uint16_t *>(h->vlt_out);
    const int n = 1 << s->bits;
    for (int i = 0; i < 256; ++i) {
        unsigned v = static_cast<unsigned>(i);
        // Spreads the grey levels over 0 to 255 in whole steps: 2 bits give 0, 85, 170, 255, while
        // 3 bits step by 36 and end at 252. n is at least 2 here, so the divisor can't be zero.
        if (i < n) v = static_cast<unsigned>(i * (255 / (n - 1)));
        if (v > 255) v = 255;
        for (int k = 0; k < 3; ++k) s->palette[i][k] = static_cast<unsigned char>(v);
    }
    if (table != nullptr) {
        for (int i = 0; i < 256; ++i) {
            // Each row names the entry it sets, so rows may come in any order and a later
            // duplicate wins. Entries that no row names keep their grey.
            const int index = table[4 * i];
            if (index > 255) continue;
            for (int k = 0; k < 3; ++k) s->palette[index][k] = static_cast<unsigned char>(table[4 * i + 1 + k] >> 8);
        }
    }
    s->encoded = 0;
    s->rows_put = 0;
    h->flags |= kFlagHeaderWritten;
    h->cur_line = 0;
    return 0;
}

// Writes the whole file body: descriptors, palette and the coded image.
int gif_encode_image(RFILE *h) {
    GifSpecs *s = specs_of(h);
    std::vector<unsigned char> out;
    std::vector<uint16_t> table;
    try {
        table.resize(4096 * 256);
        // The fixed parts take 13 + 768 + 10 + 1 = 792 bytes, which the 800 covers; the rest is
        // only a guess at the coded size, and the vector grows if needed.
        out.reserve(800 + s->image->size() / 2);
    } catch (...) {
        return RKL_RAISE(h, RKL_MALLOC, "GIF/gifputli");
    }
    // The 0xFF flag byte has the bits gif_open_read tests: 0x80 for a stored table and a size
    // field of 7 for 256 entries. All 256 entries are therefore written whatever the depth.
    const unsigned char screen[13] = {'G', 'I', 'F', '8', '7', 'a',
                                      static_cast<unsigned char>(s->width), static_cast<unsigned char>(s->width >> 8),
                                      static_cast<unsigned char>(s->height), static_cast<unsigned char>(s->height >> 8),
                                      0xFF, 0, 0};
    out.insert(out.end(), screen, screen + 13);
    for (int i = 0; i < 256; ++i) out.insert(out.end(), s->palette[i], s->palette[i] + 3);
    const unsigned char image[10] = {',', 0, 0, 0, 0,
                                     static_cast<unsigned char>(s->width), static_cast<unsigned char>(s->width >> 8),
                                     static_cast<unsigned char>(s->height), static_cast<unsigned char>(s->height >> 8), 7};
    out.insert(out.end(), image, image + 10);
    out.push_back(8);
    lzw_encode(s->image->data(), s->image->size(), table, out);
    if (h->io_seek(h->stream, 0, SEEK_SET) != 0 || h->io_write(out.data(), 1, out.size(), h->stream) != out.size())
        return RKL_RAISE(h, RKL_WRITEFAIL, "GIF/gifputli");
    s->encoded = 1;
    return 0;
}

// Copies one row into the image at h->cur_line, which it doesn't advance, unlike gif_get_line.
// Storing the bottom line triggers the coding of the buffer as it stands, so that line should come
// after the others. Returns the width, or 0 on an error.
int gif_putline(RFILE *h, int count, void **buffers) {
    GifSpecs *s = specs_of(h);
    if (count != 1) {
        rkl_print_error(RKL_UNSUPPORTED, __FILE__, __LINE__,
                        "Can't write 3-bands to gif file\nGif is 8-bit w/color_table format\n");
        h->last_error = static_cast<uint32_t>(RKL_UNSUPPORTED);
        return 0;
    }
    if (s->image == nullptr || s->image->empty()) return RKL_RAISE_R(h, RKL_WRITEFAIL, "GIF/gifputli: no header", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "GIF/gifputli", 0);
    const int line = h->cur_line;
    if (line < 0 || line >= s->height) return RKL_RAISE_R(h, RKL_PASTEND, "GIF/gifputli", 0);
    unsigned char *row = s->image->data() + static_cast<size_t>(line) * static_cast<size_t>(s->width);
    if (s->bits == 1) {
        // Set bits are black: they take the index of the darker colour.
        const bool ones_white = second_colour_is_white(s->palette[0], s->palette[1]);
        rkl_unpack_binary(static_cast<const unsigned short *>(buffers[0]), row, s->width, ones_white ? 1 : 0,
                          ones_white ? 0 : 1);
    } else {
        std::memcpy(row, buffers[0], static_cast<size_t>(s->width));
    }
    s->rows_put += 1;
    if (line + 1 == s->height && gif_encode_image(h) != 0) return 0;
    return s->width;
}

// Only the line number changes. The stream isn't touched, as rows are served from memory in both
// directions.
int gif_seek(RFILE *h, int line) {
    if (line < 0 || line >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, "GIF Squetch");
    h->cur_line = line;
    return 0;
}

void gif_rewind(RFILE *h) { h->cur_line = 0; }

// Deletes the pixels but not the GifSpecs itself, which stays on h->specs. Clearing the pointer
// makes a second call harmless.
void gif_free_specs(RFILE *h) {
    GifSpecs *s = specs_of(h);
    if (s == nullptr) return;
    delete s->image;
    s->image = nullptr;
}

void gif_close(RFILE *h) {
    GifSpecs *s = specs_of(h);
    if (s != nullptr && writable(h) && (h->flags & kFlagHeaderWritten)) {
        // An image closed before its last line is coded as it stands
        // (rows never written are index 0).
        bool ok = s->encoded || (s->image != nullptr && !s->image->empty() && gif_encode_image(h) == 0);
        unsigned char tail[2] = {0, 0};
        // The last two bytes show whether the trailer is there already, so it isn't added twice.
        // The body itself ends with the terminator from BitWriter::finish, and the ';' is written
        // only here.
        const int64_t end = stream_length(h);
        if (ok && end >= 2 && h->io_seek(h->stream, end - 2, SEEK_SET) == 0 && h->io_read(tail, 1, 2, h->stream) == 2 &&
            tail[0] == 0 && tail[1] == ';') {
            // Already closed.
        } else if (ok) {
            const unsigned char trailer[2] = {0, ';'};
            ok = h->io_seek(h->stream, 0, SEEK_END) == 0 && h->io_write(trailer, 1, 2, h->stream) == 2;
        }
        if (!ok) {
            RKL_WRITE_FAILED(h, "GIF/gifopen");
        }
    }
    gif_free_specs(h);
}

}  // extern "C"

namespace {


// Both gif_open_read and gif_open_write install this one table, so each function in it can be
// called in either mode; gif_close, for instance, tests writable(h) before it writes anything.
constexpr RklSlots kGifSlots = {
    .Getline = rkl_generic_getline,
    .Get_line = gif_get_line,
    .Putline = gif_putline,
    .Get_hdr_data = gif_get_hdr_data,
    .Set_hdr_data = gif_set_hdr_data,
    .Get_stat = gif_get_stat,
    .Set_stat = gif_set_stat,
    .Get_vlt = gif_get_vlt,
    .Get_format = gif_get_format,
    .Wrt_hdr = gif_write_header,
    .Seek = gif_seek,
    .Randomize = nothing_to_index,
    .Rewind = gif_rewind,
    .Close = gif_close,
    .Free_specs = gif_free_specs,
};

RFILE *fail_open(RFILE *h, int word, const char *note) { return rastkit::fail_open(h, gif_free_specs, word, note); }

// Reads entries * 3 bytes; entries may be at most 256 to fit the buffer. Indices past the table
// get a grey equal to the index, so with a 4-entry table pixel value 200 shows as 200, 200, 200
// and each possible pixel byte has a colour.
bool read_table(RFILE *h, GifSpecs *s, int entries) {
    unsigned char t[768];
    if (h->io_read(t, 1, static_cast<size_t>(3 * entries), h->stream) != static_cast<size_t>(3 * entries)) return false;
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) s->palette[i][k] = i < entries ? t[3 * i + k] : static_cast<unsigned char>(i);
    return true;
}

}  // namespace

// Parses up to the start of the pixel data and leaves decoding to the first line read. The
// signature isn't checked here, as is_gif does that. Any failure goes through fail_open.
extern "C" RFILE *gif_open_read(RFILE *h) {
    auto *s = static_cast<GifSpecs *>(std::calloc(1, sizeof(GifSpecs)));
    if (s == nullptr) return fail_open(h, RKL_MALLOC, "GIF/gifopen");
    h->specs = s;
    s->file_size = stream_length(h);
    h->io_seek(h->stream, 0, SEEK_SET);
    unsigned char screen[13];
    if (s->file_size < 0 || h->io_read(screen, 1, 13, h->stream) != 13)
        return fail_open(h, RKL_READFAIL, "GIF/gifopen: short header");
    s->size_field = screen[10] & 7;
    // The depth comes from the size field even when no table is stored; the grey ramp set below
    // then serves as the palette.
    s->bits = s->size_field + 1;
    s->table_flag = (screen[10] & 0x80) != 0;
    for (int i = 0; i < 256; ++i) s->palette[i][0] = s->palette[i][1] = s->palette[i][2] = static_cast<unsigned char>(i);
    if (s->table_flag && !read_table(h, s, 1 << s->bits)) return fail_open(h, RKL_READFAIL, "GIF/gifopen: short colour table");
    // Extensions up to the first image separator.
    for (;;) {
        // Bytes other than ',', '!' and ';' are passed over one at a time, so padding between
        // blocks doesn't stop the search.
        const int c = h->io_getc(h->stream);
        if (c == EOF || c == ';') return fail_open(h, RKL_READFAIL, "GIF/gifopen: no image in the file");
        if (c == ',') break;
        if (c == '!') {
            if (h->io_getc(h->stream) == EOF || !skip_sub_blocks(h))
                return fail_open(h, RKL_READFAIL, "GIF/gifopen: truncated extension");
        }
    }
    unsigned char d[9];
    if (h->io_read(d, 1, 9, h->stream) != 9) return fail_open(h, RKL_READFAIL, "GIF/gifopen: short image descriptor");
    // Sizes are stored low byte first. The image's offset on the screen, in d[0] to d[3], is not
    // used: lines cover the image alone, not the whole screen.
    s->width = d[4] | (d[5] << 8);
    s->height = d[6] | (d[7] << 8);
    s->interlaced = (d[8] & 0x40) != 0;
    if (d[8] & 0x80) {
        // The image's own colour table replaces the global one.
        s->size_field = d[8] & 7;
        s->bits = s->size_field + 1;
        s->table_flag = 1;
        if (!read_table(h, s, 1 << s->bits)) return fail_open(h, RKL_READFAIL, "GIF/gifopen: short local colour table");
    }
    if (s->width == 0 || s->height == 0) return fail_open(h, RKL_BADSIZE, "GIF/gifopen: empty image");
    // Taken after any local table has been read, so it points at the minimum-code-size byte that
    // decode_image seeks back to.
    s->data_offset = h->io_tell(h->stream);
    if (s->data_offset < 0 || s->data_offset >= s->file_size)
        return fail_open(h, RKL_READFAIL, "GIF/gifopen: no image data");
    h->vlt_in = static_cast<unsigned char *>(std::malloc(768));
    if (h->vlt_in == nullptr) return fail_open(h, RKL_MALLOC, "GIF/gifopen");
    // The handle gets its own copy of the palette, always 256 entries long whatever the size of
    // the stored table.
    std::memcpy(h->vlt_in, s->palette, 768);
    h->vlt_in_entries = 256;
    h->vlt_bits = 8;
    h->xsize = s->width;
    h->ysize = s->height;
    h->bits = s->bits;
    h->bands = 1;
    h->standard = 2;
    h->active_overview = -2;
    h->cur_line = 0;
    install_slots(h, kGifSlots);
    // Must follow the setting of s->bits, from which gif_get_format picks 9 or 29.
    h->dtype = gif_get_format(h);
    return h;
}

// Keeps an existing specs block and otherwise makes a zeroed one, whose null image makes
// gif_putline refuse rows until gif_write_header has run.
extern "C" int gif_open_write(RFILE *h) {
    if (h->specs == nullptr) {
        h->specs = std::calloc(1, sizeof(GifSpecs));
        if (h->specs == nullptr) return RKL_RAISE(h, RKL_MALLOC, "GIF/gifopen");
    }
    h->vlt_bits = 8;
    h->io_seek(h->stream, 0, SEEK_SET);
    install_slots(h, kGifSlots);
    return 0;
}

// ---- descriptor ------------------------------------------------------------------
namespace {

// p.head must hold at least 6 bytes, since both comparisons read that many.
bool is_gif(RklProbe &p) {
    return std::memcmp(p.head, "GIF87a", 6) == 0 || std::memcmp(p.head, "GIF89a", 6) == 0;
}
RFILE *open_gif(RklProbe &p) { return gif_open_read(p.h); }

void gif_rows(RklCapabilityRows &b) {
    for (int bits = 1; bits <= 8; ++bits) b.add(2, "GIF", bits, 1, 29, 1, kLzw);
}

// The number 2 matches the one gif_open_read stores in h->standard and gif_rows passes for each
// depth, so the three have to change together.
const RklStandard kGifStd[] = {{2, "GIF", false}};

}  // namespace

const RklFormat kGifFormat = {"GIF", is_gif, open_gif, gif_open_write, kGifStd, 1, gif_rows,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};
