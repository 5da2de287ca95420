// PCX files (standard 5).
//
// What it is: a 128-byte header (manufacturer 10, version, encoding, bits per
// pixel, window, resolution, 16-colour palette, planes, bytes per line),
// scan lines of one or more colour planes each holding a fixed number of
// bytes, PCX run-length coding (a byte with the two top bits set carries a
// count of 1 to 63 for the byte after it), and for version 5 an optional
// 256-colour palette at the end of the file introduced by the byte 12.
// Read: one plane of 1 bit (data types 9 / 1), one plane of 8 bits (29 / 2),
// three planes of 8 bits (27 / 28), coded or not; bilevel lines also as run
// lengths.  One-bit lines hold set bits for the darker of the first two
// palette colours, the library's black (both ways).  Other layouts (2 or 4
// bits, 3 or 4 planes of fewer than 8 bits) open but their lines are refused.
// Written: 1-bit, 8-bit and 24-bit (three planes) images, always coded, with
// the 256-colour end palette for 8-bit images.
// Known limits: a fourth plane is never read; sizes up to 65536 pixels.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/bilevel.h"
#include "rastkit/src/formats/pcx/pcx.h"
#include "rastkit/src/core/squetch.h"
#include "platform/bytes/byte_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;
using quandor::bytes::load_u16;
using quandor::bytes::store_u16;

namespace {

// Reads and writes PCX images through slot functions installed on a handle, with the per-file
// state in a PcxSpecs held by h->specs. Opening for reading checks the header, picks the palette
// and leaves the stream at the first line; opening for writing only makes default specs, so
// pcx_write_header has to run before lines are coded. Coded lines have no computable position, so
// cur_line, next_line and line_index together tell where the stream stands and where to seek.
// Reading and writing share palette_kind and ones_white, and pcx_close uses the specs a last time
// for the end palette before they are freed.
struct PcxSpecs {
    // The line at whose first byte the stream stands in a coded image. It is -1 after a failed
    // read, which matches no line and so makes position_coded seek from the index again.
    int32_t next_line = 0;
    std::vector<unsigned char> line;  // one plane (reading), planes x bytes per line x 2 (writing)
    int manufacturer = 10, version = 5, encoding = 1, bits_per_pixel = 8;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int hres = 300, vres = 300;
    int palette_kind = 0;  // 0 none, 1 header palette, 2 end palette
    unsigned char palette[768] = {};
    int planes = 3, bytes_per_line = 0, palette_info = 1, hscreen = 0, vscreen = 0;
    // Horizontal over vertical resolution; 0 means not set, and then the header is written with
    // vres equal to hres.
    double aspect = 0.0;
    bool end_palette_in_file = false;  // the end palette was read from this file
    bool header_written = false;
    bool ones_white = false;  // one-bit data: index 1 is the lighter colour (set bits are black)
};

PcxSpecs *specs_of(RFILE *h) { return static_cast<PcxSpecs *>(h->specs); }

// These three groups are wider than what the line readers accept: pcx_write_header uses them to
// choose depth and planes, so type 24 is laid out as one plane of 1 bit, while pcx_set_layout
// takes only types 1 and 9 from the first group.
bool binary_kind(int t) { return t == 1 || t == 9 || t == 23 || t == 24; }
bool byte_kind(int t) { return t == 2 || t == 10 || t == 29 || t == 30; }
bool three_band_kind(int t) { return t == 25 || t == 27 || t == 28 || t == 31; }

// Once the header is out, size and layout may change only in kModeWrite. In other modes the
// setters skip those changes and still report success.
bool header_locked(const RFILE *h) { return (h->flags & kFlagHeaderWritten) && h->open_mode != kModeWrite; }

// Leaves the stream at its end, so callers have to seek before they read or write. A result of -1
// means the seek failed.
int64_t stream_size(RFILE *h) {
    if (h->io_seek(h->stream, 0, 2) != 0) return -1;
    return h->io_tell(h->stream);
}

bool write_bytes(RFILE *h, const void *p, size_t n) {
    if (h->io_write(p, 1, n, h->stream) == n) return true;
    return RKL_WRITE_FAILED_R(h, "PCX write", false);
}

// Decodes one plane: stores `count` bytes and consumes codes until
// `bytes_per_line` bytes are accounted for (runs are cut at that point).
bool decode_plane(RFILE *h, unsigned char *out, int count, int bytes_per_line) {
    // `accounted` follows the coded data and `stored` the output, so the padding after `count`
    // bytes is consumed without being kept. With a count of 0 and a null `out` the call just skips
    // a plane.
    int stored = 0, accounted = 0;
    while (accounted < bytes_per_line) {
        const int c = h->io_getc(h->stream);
        if (c == EOF) return false;
        int n = 1, v = c;
        // The bytes C3 05 give three bytes of 05, and C1 C5 gives a single C5, which could not
        // stand alone because its two top bits are set. A count of 0 uses up two bytes and stores
        // nothing.
        if ((c & 0xC0) == 0xC0) {
            n = c & 0x3F;
            v = h->io_getc(h->stream);
            if (v == EOF) return false;
        }
        for (int k = 0; k < n && accounted < bytes_per_line; ++k, ++accounted) {
            if (stored < count) {
                if (out != nullptr) out[stored] = static_cast<unsigned char>(v);
                ++stored;
            }
        }
    }
    return true;
}

// Puts the stream at the start of the current line of a run-length image,
// walking forward from the last indexed line when needed.
bool position_coded(RFILE *h) {
    PcxSpecs *s = specs_of(h);
    const int line = h->cur_line;
    // In sequential reading the stream is already in place, and the position is noted on the way,
    // so a later jump back to this line needs no walk.
    if (line == s->next_line) {
        if (h->line_index != nullptr && h->line_index[line] == 0) {
            const int64_t pos = h->io_tell(h->stream);
            // An index entry of 0 means unknown, which is unambiguous because image data starts at
            // byte 128. Positions beyond 32 bits are left unknown, since the entries are int32_t.
            if (pos > 0 && pos <= 0x7FFFFFFF) h->line_index[line] = static_cast<int32_t>(pos);
        }
        return true;
    }
    // Without an index there is nothing to seek by, so only the line that comes next in the stream
    // can be read.
    if (h->line_index == nullptr) return false;
    int start = line;
    while (start > 0 && h->line_index[start] == 0) --start;
    if (h->line_index[start] == 0 || h->io_seek(h->stream, h->line_index[start], 0) != 0) return false;
    for (int y = start; y < line; ++y) {
        for (int p = 0; p < s->planes; ++p) {
            if (!decode_plane(h, nullptr, 0, s->bytes_per_line)) return false;
        }
        const int64_t pos = h->io_tell(h->stream);
        if (pos > 0 && pos <= 0x7FFFFFFF && h->line_index[y + 1] == 0) h->line_index[y + 1] = static_cast<int32_t>(pos);
    }
    s->next_line = line;
    return true;
}

// Seeks on each call, so uncoded lines depend neither on next_line nor on the line index.
bool read_plain(RFILE *h, int64_t offset, unsigned char *out, size_t n) {
    if (h->io_seek(h->stream, offset, 0) != 0) return false;
    return h->io_read(out, 1, n, h->stream) == n;
}

// Bytes of a bilevel line turned into the library's packed words (first
// pixel in bit 15 of the first word).
void bytes_to_packed(const unsigned char *in, int nbytes, int width, unsigned char *out) {
    // The two bytes of each word are swapped, as the words are stored low byte first. A width of
    // 20 gives 2 words: in[0] goes to out[1], in[1] to out[0], in[2] to out[3] and in[3] to
    // out[2]. Bytes past nbytes become 0. The output always fills whole words, so `out` needs room
    // for 4 bytes here although 20 pixels take only 3.
    const int words = (width + 15) / 16;
    for (int w = 0; w < words; ++w) {
        const int a = 2 * w, b = 2 * w + 1;
        out[2 * w + 1] = a < nbytes ? in[a] : 0;
        out[2 * w] = b < nbytes ? in[b] : 0;
    }
}

// Reads the current line of a bilevel image as bytes (MSB first) into s->line.
bool read_binary_bytes(RFILE *h) {
    PcxSpecs *s = specs_of(h);
    const int nbytes = (h->xsize + 7) / 8;
    if (h->dtype == 1) {
        // Uncoded lines all have the same length, so the position follows from the line number.
        // The whole bytes_per_line is read, which s->line can hold because pcx_open_read sizes it
        // from that value.
        const int64_t off = 128 + static_cast<int64_t>(h->cur_line) * s->planes * s->bytes_per_line;
        if (!read_plain(h, off, s->line.data(), static_cast<size_t>(s->bytes_per_line))) return false;
    } else {
        if (!position_coded(h)) return false;
        if (!decode_plane(h, s->line.data(), nbytes, s->bytes_per_line)) return false;
        // The remaining planes are decoded and dropped, because next_line promises that the stream
        // stands at the start of the following line.
        for (int p = 1; p < s->planes; ++p) {
            if (!decode_plane(h, nullptr, 0, s->bytes_per_line)) return false;
        }
        s->next_line = h->cur_line + 1;
    }
    // From here on a set bit means black, whichever palette index the file uses for the darker
    // colour. pcx_get_line and pcx_get_rle_line both rely on it.
    if (s->ones_white) invert_bit_row(s->line.data(), h->xsize);
    return true;
}

}  // namespace

extern "C" {

// Codes one plane of one line and returns the number of bytes put in `out`. In the worst case each
// input byte takes two, so `out` needs room for 2 x bytes_per_line. With visible 4 and
// bytes_per_line 6, the input 07 07 07 C5 becomes C3 07 C1 C5 00 00.
size_t pcx_encode_plane(const unsigned char *in, int visible, int bytes_per_line, unsigned char *out) {
    size_t n = 0;
    int i = 0;
    while (i < visible) {
        int run = 1;
        while (i + run < visible && run < 63 && in[i + run] == in[i]) ++run;
        // A single byte of C0 or more needs a count of 1 before it, or decode_plane would take it
        // for a count.
        if (run > 1 || in[i] >= 0xC0) out[n++] = static_cast<unsigned char>(0xC0 | run);
        out[n++] = in[i];
        i += run;
    }
    // The padding never joins a run of the visible bytes; a 0 is below C0 and stands for itself,
    // so each one costs a byte.
    for (; i < bytes_per_line; ++i) out[n++] = 0;
    return n;
}

// Derives the data type from planes, depth and encoding, and sets h->bits and h->bands as a side
// effect. Callers that need only the type still get those two fields overwritten.
int pcx_get_format(RFILE *h) {
    PcxSpecs *s = specs_of(h);
    if (s == nullptr) return h->dtype;
    h->bits = s->bits_per_pixel;
    if (s->planes == 1) {
        h->bands = 1;
        if (s->bits_per_pixel == 8) return s->encoding == 1 ? 29 : 2;
        if (s->bits_per_pixel == 1) return s->encoding == 1 ? 9 : 1;
        // Depths such as 2 or 4 bits are reported as type 2, so the file opens; pcx_get_line then
        // refuses its lines because bits_per_pixel is not 8.
        return 2;
    }
    if (s->planes == 3 || s->planes == 4) {
        h->bands = 3;
        if (s->bits_per_pixel == 4 || s->bits_per_pixel == 8) return 27;
        return s->encoding == 1 ? 27 : 28;
    }
    RKL_RAISE(h, RKL_UNSUP_PCX, "PCX numplanes");
    return 2;
}

// Takes over a data type chosen by the caller. For types 2 and 29 it reads h->bits, so that field
// has to be set first, as pcx_set_stat does. A refused type raises an error and leaves both the
// handle's type and the specs as they were.
int pcx_set_layout(RFILE *h, int dtype) {
    PcxSpecs *s = specs_of(h);
    if (binary_kind(dtype) && (dtype == 1 || dtype == 9)) {
        h->bands = 1;
        h->bits = 1;
        s->planes = 1;
        s->bits_per_pixel = 1;
    } else if (dtype == 2 || dtype == 29) {
        h->bands = 1;
        s->planes = 1;
        if (h->bits == 4 || h->bits == 8) s->bits_per_pixel = h->bits;
    } else if (dtype == 27 || dtype == 28) {
        h->bands = 3;
        h->bits = 8;
        s->planes = 3;
        s->bits_per_pixel = 8;
    } else {
        return RKL_RAISE(h, RKL_UNSUP_PCX, "PCX");
    }
    // Files are always written coded, so the encoding is 1 even for the types that stand for
    // uncoded data.
    s->encoding = 1;
    h->dtype = dtype;
    return 0;
}

// Reads the line at cur_line and returns its width in pixels, or 0 on failure. Each entry of
// `buffers` takes one band; three buffers with one-plane 8-bit data ask for the colours instead of
// the indices. cur_line advances only when the line was read.
int pcx_get_line(RFILE *h, int count, void **buffers) {
    PcxSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_PCX, "PCX", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "PCX", 0);
    const int t = h->dtype;
    const bool needs8 = t == 2 || t == 29 || t == 27 || t == 28;
    const bool needs1 = t == 1 || t == 9;
    if (!needs8 && !needs1) return RKL_RAISE_R(h, RKL_BADFORMAT, "PCX", 0);
    // The copies below take xsize bytes from each plane. pcx_open_read made sure that a line holds
    // xsize pixels at the stored depth, so xsize bytes are there only if that depth is 8.
    if ((needs8 && s->bits_per_pixel != 8) || (needs1 && s->bits_per_pixel != 1))
        return RKL_RAISE_R(h, RKL_UNSUP_PCX, "PCX", 0);
    if ((t == 27 || t == 28) && count != 3) return RKL_RAISE_R(h, RKL_BADFORMAT, "PCX", 0);
    auto *out0 = static_cast<unsigned char *>(buffers[0]);
    const int x = h->xsize;
    bool ok = true;
    if (needs1) {
        ok = read_binary_bytes(h);
        if (ok) bytes_to_packed(s->line.data(), s->bytes_per_line, x, out0);
    } else if (t == 2 || t == 28) {
        const int64_t base = 128 + static_cast<int64_t>(h->cur_line) * s->planes * s->bytes_per_line;
        const int planes = t == 2 ? 1 : 3;
        for (int p = 0; p < planes && ok; ++p) {
            auto *out = static_cast<unsigned char *>(buffers[p]);
            ok = read_plain(h, base + static_cast<int64_t>(p) * s->bytes_per_line, s->line.data(),
                            static_cast<size_t>(s->bytes_per_line));
            if (ok && out != nullptr) std::memcpy(out, s->line.data(), static_cast<size_t>(x));
        }
    } else {
        ok = position_coded(h);
        const int planes = t == 29 ? 1 : 3;
        // The loop runs over all stored planes, not just the ones returned: a fourth plane has to
        // be consumed too, or the next line would start in the middle of this one. A null buffer
        // drops its plane in the same way.
        for (int p = 0; p < s->planes && ok; ++p) {
            unsigned char *out = p < planes ? static_cast<unsigned char *>(buffers[p]) : nullptr;
            ok = decode_plane(h, s->line.data(), p < planes ? x : 0, s->bytes_per_line);
            if (ok && out != nullptr) std::memcpy(out, s->line.data(), static_cast<size_t>(x));
        }
        if (ok) s->next_line = h->cur_line + 1;
    }
    if (!ok) {
        // After a failure the stream may stand anywhere. -1 forces the next coded read to seek
        // from the line index.
        s->next_line = -1;
        return RKL_RAISE_R(h, RKL_READFAIL, "PCX line", 0);
    }
    h->cur_line += 1;
    if (t == 2 || t == 29) {
        // out0 holds palette indices at this point. With three buffers they are turned into
        // colours, out0 being both the source of the indices and the first band.
        if (count == 3) {
            rkl_apply_vlt_line(h, out0, static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]), x);
        } else {
            rkl_scale_line_bits(h, out0, x);
        }
    }
    return x;
}

// Returns the line at cur_line as alternating run lengths, beginning with clear bits, and gives
// back the number of runs. On entry h->rle_size is the buffer size in bytes, on success the bytes
// used, and after RKL_RLEBUFSMALL a larger size to try.
int pcx_get_rle_line(RFILE *h, int count, void **buffers) {
    PcxSpecs *s = specs_of(h);
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_UNSUP_PCX, "PCX", 0);
    if (h->dtype != 1 && h->dtype != 9) return RKL_RAISE_R(h, RKL_BADFORMAT, "PCX", 0);
    if (s->bits_per_pixel != 1) return RKL_RAISE_R(h, RKL_UNSUP_PCX, "PCX", 0);
    if (rkl_check_line_read(h) != 0) return 0;
    if (!read_binary_bytes(h)) {
        s->next_line = -1;
        return RKL_RAISE_R(h, RKL_READFAIL, "PCX line", 0);
    }
    const int size = h->rle_size;
    const int capacity = size / 2;
    auto *runs = static_cast<uint16_t *>(buffers[0]);
    int n = 0;
    const int x = h->xsize;
    auto emit = [&](int length) {
        if (n >= capacity) return false;
        runs[n++] = static_cast<uint16_t>(length);
        return true;
    };
    // The first run counts clear bits, so a line that begins with a set bit starts with a run of
    // 0: the bits 11100000 give 0, 3, 5. A run of 40000 equal pixels comes out as 32767, 0, 7233,
    // where the 0 keeps the colours alternating.
    int colour = 0, run = 0, done = 0;
    bool fits = true;
    for (int i = 0; i < x && fits; ++i) {
        const int bit = (s->line[static_cast<size_t>(i >> 3)] >> (7 - (i & 7))) & 1;
        if (bit != colour) {
            fits = emit(run);
            colour = bit;
            run = 0;
            done = i;
        } else if (run == 32767) {
            // Longer runs are split into 32767 and a zero run of the other colour.
            fits = emit(run) && emit(0);
            run = 0;
            done = i;
        }
        ++run;
    }
    if (fits) fits = emit(run);
    // The number of runs is kept odd, so the list also ends with a run of clear bits. The bits
    // 00000111 give 5, 3 and an added 0.
    if (fits && n % 2 == 0) fits = emit(0);
    if (!fits) {
        // The line is read again on the next call.
        s->next_line = -1;
        // x / (x - done) is at least 1, so the suggestion starts from the size that failed, grows
        // with the part of the line already covered and adds 128 bytes.
        h->rle_size = done < x ? static_cast<int>(static_cast<int64_t>(x) * (size > 0 ? size : 2) / (x - done) + 128)
                               : size + 128;
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, "PCX", 0);
    }
    h->rle_size = 2 * n;
    h->cur_line += 1;
    return n;
}

// Fixes the layout from h->dtype and h->xsize, writes the 128 bytes and leaves the stream where
// the first line goes. The line writers take bytes_per_line, bits_per_pixel, planes and ones_white
// from here, so size, type and colour table have to be set before.
int pcx_write_header(RFILE *h) {
    PcxSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "PCX");
    // The upper limit keeps xmax and ymax, which are one less than the sizes, within their 16-bit
    // fields.
    if (h->xsize <= 0 || h->ysize <= 0 || h->xsize > 65536 || h->ysize > 65536) return RKL_RAISE(h, RKL_BADVALUE, "PCX size");
    const int t = h->dtype;
    if (byte_kind(t)) {
        s->bits_per_pixel = 8;
        s->planes = 1;
    } else if (three_band_kind(t)) {
        s->bits_per_pixel = 8;
        s->planes = 3;
        s->palette_kind = 0;
    } else if (binary_kind(t)) {
        s->bits_per_pixel = 1;
        s->planes = 1;
    } else {
        return RKL_RAISE(h, RKL_UNSUP_PCX, "PCX");
    }
    s->encoding = 1;
    // vres is worked out again here, so the order in which resolution and aspect were set does not
    // matter: hres 300 with aspect 2.0 gives 150.
    if (s->hres != 0) s->vres = s->aspect != 0.0 ? static_cast<int>(s->hres / s->aspect + 0.5) : s->hres;
    int bpl = binary_kind(t) ? (h->xsize + 7) / 8 : h->xsize;
    // Lines are padded to an even number of bytes: a bilevel width of 17 needs 3 bytes and gets 4,
    // an 8-bit width of 101 gets 102.
    if (bpl & 1) ++bpl;
    s->bytes_per_line = bpl;
    s->xmin = s->ymin = 0;
    s->xmax = h->xsize - 1;
    s->ymax = h->ysize - 1;
    unsigned char head[128] = {};
    head[0] = static_cast<unsigned char>(s->manufacturer);
    head[1] = static_cast<unsigned char>(s->version);
    head[2] = 1;
    head[3] = static_cast<unsigned char>(s->bits_per_pixel);
    store_u16(head + 8, static_cast<uint16_t>(s->xmax));
    store_u16(head + 10, static_cast<uint16_t>(s->ymax));
    store_u16(head + 12, static_cast<uint16_t>(s->hres));
    store_u16(head + 14, static_cast<uint16_t>(s->vres));
    const auto *vlt = static_cast<const uint16_t *>(h->vlt_out);
    for (int i = 0; i < 16; ++i) {
        unsigned char *e = head + 16 + 3 * i;
        if (s->palette_kind != 0 && vlt != nullptr) {
            // An entry of the table is four 16-bit values, the index and then three colours whose
            // significant byte is the upper one. This reverses the shift in pcx_get_vlt.
            for (int c = 0; c < 3; ++c) e[c] = static_cast<unsigned char>(vlt[4 * i + 1 + c] >> 8);
        } else {
            // Without a colour table the entries form a grey ramp from 0 to 240. Bilevel images
            // get 255 in entry 1, so that the two colours in use are black and white.
            const int g = binary_kind(t) ? (i == 0 ? 0 : (i == 1 ? 255 : 16 * i)) : 16 * i;
            e[0] = e[1] = e[2] = static_cast<unsigned char>(g);
        }
    }
    head[65] = static_cast<unsigned char>(s->planes);
    store_u16(head + 66, static_cast<uint16_t>(bpl));
    store_u16(head + 68, static_cast<uint16_t>(s->palette_info));
    store_u16(head + 70, static_cast<uint16_t>(s->hscreen));
    store_u16(head + 72, static_cast<uint16_t>(s->vscreen));
    try {
        s->line.assign(static_cast<size_t>(s->planes) * bpl * 2 + 16, 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE(h, RKL_MALLOC, "PCX");
    }
    // The end palette is taken from the table now and kept until pcx_close writes it. Changes made
    // to the table after the header do not reach the file.
    if (s->palette_kind == 2) {
        for (int i = 0; i < 256; ++i) {
            for (int c = 0; c < 3; ++c) {
                s->palette[3 * i + c] = vlt != nullptr ? static_cast<unsigned char>(vlt[4 * i + 1 + c] >> 8)
                                                       : static_cast<unsigned char>(i);
            }
        }
    }
    // Set bits are black: they go out as the index of the darker colour.
    s->ones_white = binary_kind(t) && second_colour_is_white(head + 16, head + 19);
    h->io_rewind(h->stream);
    if (!write_bytes(h, head, sizeof head)) return 1;
    h->io_seek(h->stream, 128, 0);
    // Set only after the write succeeded. pcx_putline refuses lines without it, and pcx_close then
    // adds no palette.
    s->header_written = true;
    h->flags |= kFlagHeaderWritten;
    return 0;
}

// Codes one line and returns the number of bytes written, or 0 on failure. The header has to be
// out already; unlike the run-length writer, this routine does not write it itself.
int pcx_putline_unguarded(RFILE *h, int count, void **buffers) {
    PcxSpecs *s = specs_of(h);
    if (s == nullptr || !s->header_written) return RKL_RAISE_R(h, RKL_BADVALUE, "PCX header not written", 0);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_PCX, "PCX", 0);
    for (int b = 0; b < count; ++b) {
        if (buffers == nullptr || buffers[b] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "PCX", 0);
    }
    const int bpl = s->bytes_per_line;
    std::vector<unsigned char> coded;
    // Room for three planes at the coder's worst case of two bytes per input byte.
    coded.resize(static_cast<size_t>(bpl) * 2 * 3 + 16);
    size_t n = 0;
    if (count == 1 && s->bits_per_pixel == 1) {
        const auto *in = static_cast<const unsigned char *>(buffers[0]);
        const int nbytes = (h->xsize + 7) / 8;
        std::vector<unsigned char> bytes(static_cast<size_t>(nbytes) + 2, 0);
        // i ^ 1 swaps the bytes of each 16-bit word, the reverse of bytes_to_packed. A width of 20
        // takes in[1], in[0] and in[3], so the caller's line has to consist of whole words.
        for (int i = 0; i < nbytes; ++i) bytes[static_cast<size_t>(i)] = in[i ^ 1];
        if (s->ones_white) invert_bit_row(bytes.data(), h->xsize);
        n = pcx_encode_plane(bytes.data(), nbytes, bpl, coded.data());
    } else if (s->bits_per_pixel == 8 && count == s->planes) {
        for (int p = 0; p < count; ++p)
            n += pcx_encode_plane(static_cast<const unsigned char *>(buffers[p]), h->xsize, bpl, coded.data() + n);
    } else {
        return RKL_RAISE_R(h, RKL_UNSUP_PCX, "PCX", 0);
    }
    if (!write_bytes(h, coded.data(), n)) return 0;
    return static_cast<int>(n);
}

// Allocation failures inside the routine end it with RKL_MALLOC.
int pcx_putline(RFILE *h, int count, void **buffers) {
    try {
        return pcx_putline_unguarded(h, count, buffers);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "PCX", 0);
    }
}

// Turns run lengths back into bits and writes the line. h->rle_size is taken as a number of runs
// here, while pcx_get_rle_line uses it for bytes. Returns the width, or 0 on failure.
int pcx_put_rle_line_unguarded(RFILE *h, int count, void **buffers) {
    PcxSpecs *s = specs_of(h);
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_UNSUP_PCX, "PCX", 0);
    if (h->dtype != 1 && h->dtype != 9) return RKL_RAISE_R(h, RKL_BADFORMAT, "PCX", 0);
    // Comes before bytes_per_line is read below, because the header routine is what computes it.
    if (!(h->flags & kFlagHeaderWritten) && pcx_write_header(h) != 0) return 0;
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "PCX", 0);
    const auto *runs = static_cast<const uint16_t *>(buffers[0]);
    const int x = h->xsize, bpl = s->bytes_per_line;
    std::vector<unsigned char> bytes(static_cast<size_t>(bpl) + 2, 0);
    int pos = 0;
    // Runs with an odd index are set bits, the others are skipped over as the buffer starts out
    // clear. Runs past the width are cut, and a list that is too short leaves the rest of the line
    // clear.
    for (int i = 0; i < h->rle_size && pos < x; ++i) {
        const int len = runs[i];
        for (int k = 0; k < len && pos < x; ++k, ++pos) {
            if (i & 1) bytes[static_cast<size_t>(pos >> 3)] |= static_cast<unsigned char>(0x80 >> (pos & 7));
        }
    }
    if (s->ones_white) invert_bit_row(bytes.data(), x);
    if (h->dtype == 9) {
        std::vector<unsigned char> coded(static_cast<size_t>(bpl) * 2 + 16);
        const size_t n = pcx_encode_plane(bytes.data(), (x + 7) / 8, bpl, coded.data());
        if (!write_bytes(h, coded.data(), n)) return 0;
    } else if (!write_bytes(h, bytes.data(), static_cast<size_t>(bpl))) {
        return 0;
    }
    return x;
}

// Allocation failures inside the routine end it with RKL_MALLOC.
int pcx_put_rle_line(RFILE *h, int count, void **buffers) {
    try {
        return pcx_put_rle_line_unguarded(h, count, buffers);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "PCX", 0);
    }
}

// Fills `table` with four 16-bit values per colour: the index and three colours moved to the top
// of the word, so with 8 bits FF becomes FF00. The caller has to provide room for 16 entries with
// a header palette and 256 with an end palette.
int pcx_get_vlt(RFILE *h, void *table) {
    PcxSpecs *s = specs_of(h);
    if (s->palette_kind == 0 || h->vlt_in == nullptr) return RKL_RAISE(h, RKL_NOVLT, "pcx getvlt");
    auto *out = static_cast<uint16_t *>(table);
    const int n = s->palette_kind == 1 ? 16 : 256;
    const int shift = 16 - (h->vlt_bits > 0 ? h->vlt_bits : 8);
    for (int i = 0; i < n; ++i) {
        out[4 * i] = static_cast<uint16_t>(i);
        for (int c = 0; c < 3; ++c) out[4 * i + 1 + c] = static_cast<uint16_t>(h->vlt_in[3 * i + c] << shift);
    }
    return 0;
}

// Stores an int for each id except 26, which needs room for a double. Unknown ids give 0 and
// succeed, so the result does not tell whether an id is supported.
int pcx_get_hdr_data(RFILE *h, int id, void *value) {
    PcxSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    const bool res = s->hres != 0 && s->vres != 0;
    switch (id) {
        case 5: *v = s->palette_kind != 0 ? 2 : 0; return 0;
        case 6: *v = s->palette_kind == 1 ? 16 : (s->palette_kind == 2 ? 256 : 0); return 0;
        // The resolution is handed out negated, the form that pcx_set_hdr_data takes back
        // unchanged for the same id.
        case 8: *v = res ? -s->hres : 0; return 0;
        case 9: *v = 4; return 0;
        case 26: {
            const double r = res ? static_cast<double>(s->hres) / s->vres : 0.0;
            std::memcpy(value, &r, sizeof r);
            return 0;
        }
        case 402: case 503: *v = 1; return 0;
        case 501: *v = s->encoding; return 0;
        case 507: *v = h->bits; return 0;
        default: *v = 0; return 0;
    }
}

int pcx_set_hdr_data(RFILE *h, int id, void *value) {
    PcxSpecs *s = specs_of(h);
    // Read before the id is looked at, so `value` has to point to at least an int even for ids
    // that are ignored.
    const int v = *static_cast<int *>(value);
    switch (id) {
        case 1: case 2: return 0;  // the core keeps xsize and ysize
        case 3:
            if (!header_locked(h)) pcx_set_layout(h, v);
            return 0;
        case 6:
            // More than 16 entries need the end palette, 1 to 16 fit in the header. Bilevel images
            // use the header palette whatever the count, as only two colours matter.
            s->palette_kind = v > 16 ? 2 : (v >= 1 ? 1 : 0);
            if (binary_kind(h->dtype) && v != 0) s->palette_kind = 1;
            return 0;
        case 8:
            // A negative value is the resolution itself, so -300 gives 300. A positive one is
            // divided into 25400 and rounded: 100 gives 254. Both are capped at what the 16-bit
            // header field can hold.
            s->hres = v > 0 ? static_cast<int>(25400.0 / v + 0.5) : (v < 0 ? -v : 0);
            if (s->hres > 0xFFFF) s->hres = 0xFFFF;
            return 0;
        case 26: {
            double r = 0;
            std::memcpy(&r, value, sizeof r);
            // r == r is false for a NaN, which is ignored just like 0. The clamping below is done
            // on the double, before the conversion to int could overflow.
            if (r != 0.0 && r == r) {
                s->aspect = r;
                const double vres = s->hres / r + 0.5;
                s->vres = s->hres == 0 ? 0 : (vres > 0xFFFF ? 0xFFFF : (vres < 0 ? 0 : static_cast<int>(vres)));
            }
            return 0;
        }
        case 501: s->encoding = 1; return 0;
        default: return 0;
    }
}

// Reports the stored layout and also puts h->dtype back to the type derived from it. The
// resolution fields of `stat` stay untouched when the file has no resolution, so the caller should
// have set them beforehand.
int pcx_get_stat(RFILE *h, RasterStat *stat) {
    PcxSpecs *s = specs_of(h);
    stat->dtype = pcx_get_format(h);
    h->dtype = stat->dtype;
    stat->bands = h->bands;
    stat->vlt_type = s->palette_kind != 0 ? 2 : 0;
    stat->vlt_entries = s->palette_kind == 1 ? 16 : (s->palette_kind == 2 ? 256 : 0);
    stat->id9_value = 4;
    if (s->hres != 0 && s->vres != 0) {
        stat->id8_value = -s->hres;
        stat->id26_value = static_cast<double>(s->hres) / s->vres;
    }
    stat->id10_value = s->encoding;
    stat->bits = s->bits_per_pixel;
    return 0;
}

int pcx_set_stat(RFILE *h, RasterStat *stat) {
    PcxSpecs *s = specs_of(h);
    if (!header_locked(h)) {
        h->xsize = stat->xsize;
        h->ysize = stat->ysize;
        // Set before pcx_set_layout, which reads h->bits for one-plane types. The palette choice
        // further down in turn needs the new h->dtype.
        h->bits = stat->bits;
        pcx_set_layout(h, stat->dtype);
    }
    if (stat->vlt_type != 0) {
        const int n = stat->vlt_entries;
        s->palette_kind = n > 256 ? 0 : (n > 16 ? 2 : 1);
        if (binary_kind(h->dtype) && n != 0) s->palette_kind = 1;
    }
    int res = stat->id8_value;
    // The resolution goes first because the aspect in id 26 is applied to hres. A value of 0
    // clears hres, and the aspect is then skipped.
    pcx_set_hdr_data(h, 8, &res);
    if (stat->id26_value != 0.0 && s->hres != 0) {
        double r = stat->id26_value;
        pcx_set_hdr_data(h, 26, &r);
    }
    stat->tile_width = stat->tiles_across = stat->tiles_down = 0;
    return 0;
}

// Makes `line` the current one. Only the bookkeeping changes when the line is not indexed yet:
// next_line keeps describing the stream, and position_coded walks to the line at the next read.
int pcx_seek(RFILE *h, int line) {
    int source = line;
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "pcx squetch");
        q->view_line = line;
        q->state |= kSquetchReload;
        source = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    } else if (line < 0 || line >= h->ysize) {
        return RKL_RAISE(h, RKL_PASTEND, "pcx seek");
    }
    h->cur_line = source;
    PcxSpecs *s = specs_of(h);
    if (readable(h) && h->line_index != nullptr && h->line_index[source] != 0) {
        h->io_seek(h->stream, h->line_index[source], 0);
        s->next_line = source;
    }
    return 0;
}

void pcx_rewind(RFILE *h) {
    h->cur_line = 0;
    // line_index[0] is set to 128 by pcx_open_read. A handle opened for writing has no index, so
    // its stream is left alone.
    if (readable(h) && h->line_index != nullptr) {
        h->io_seek(h->stream, h->line_index[0], 0);
        specs_of(h)->next_line = 0;
    }
    squetch_reset(h);
}

// Also serves the failure paths of pcx_open_read, where the specs or the index may still be null;
// delete and free accept that. The pointers are cleared so that a second call does nothing.
void pcx_free_specs(RFILE *h) {
    delete specs_of(h);
    h->specs = nullptr;
    std::free(h->line_index);
    h->line_index = nullptr;
}

void pcx_close(RFILE *h) {
    PcxSpecs *s = specs_of(h);
    if (s != nullptr && writable(h) && s->header_written) {
        unsigned char tail[769];
        tail[0] = 12;
        bool write_palette = false;
        // An end palette goes out for kind 2, and as a grey ramp for one-plane images without
        // colours. With a header palette or three planes nothing is added.
        if (s->palette_kind == 2) {
            std::memcpy(tail + 1, s->palette, 768);
            write_palette = true;
        } else if (s->palette_kind == 0 && s->planes == 1) {
            for (int k = 0; k < 256; ++k) {
                // Matches the header that pcx_write_header makes for bilevel data. On reopening,
                // the end palette takes the place of the header's, and its first two colours
                // decide which bit is black.
                const int g = binary_kind(h->dtype) ? (k == 1 ? 255 : k) : k;
                tail[1 + 3 * k] = tail[2 + 3 * k] = tail[3 + 3 * k] = static_cast<unsigned char>(g);
            }
            write_palette = true;
        }
        if (write_palette) {
            // An end palette read from this file is replaced in place; a new
            // file gets its palette after the image data.
            const int64_t size = stream_size(h);
            const bool replace = s->end_palette_in_file && size >= 128 + 769;
            // The palette takes 769 bytes, the mark 12 and 256 x 3 colours. Appending instead of
            // replacing would leave the old one behind as if it were image data.
            if (replace) h->io_seek(h->stream, size - 769, 0); else h->io_seek(h->stream, 0, 2);
            write_bytes(h, tail, sizeof tail);
        }
    }
    pcx_free_specs(h);
}

}  // extern "C"

namespace {

int pcx_images(RFILE *) { return 1; }
// Serves two slots that would choose among several images. The file holds one, so both requests
// raise an error.
int pcx_no_images(RFILE *h, int) {
    RKL_RAISE(h, RKL_UNSUP_PCX, "PCX");
    return 0;
}

// Both open routines install this table, so the functions have to cope with either kind of handle;
// line_index, for example, is null after pcx_open_write. The initialisers have to stay in the
// order of the members of RklSlots.
constexpr RklSlots kPcxSlots = {
    .Getline = rkl_generic_getline,
    .Get_line = pcx_get_line,
    .Getrleline = pcx_get_rle_line,
    .Putline = pcx_putline,
    .Put_line = pcx_putline,
    .Putrleline = pcx_put_rle_line,
    .Get_hdr_data = pcx_get_hdr_data,
    .Set_hdr_data = pcx_set_hdr_data,
    .Get_stat = pcx_get_stat,
    .Set_stat = pcx_set_stat,
    .Get_vlt = pcx_get_vlt,
    .Get_format = pcx_get_format,
    .Wrt_hdr = pcx_write_header,
    .Seek = pcx_seek,
    .Number_of_images = pcx_images,
    .Set_number_of_images = pcx_no_images,
    .Set_active_image = pcx_no_images,
    .Randomize = nothing_to_index,
    .Rewind = pcx_rewind,
    .Close = pcx_close,
    .Free_specs = pcx_free_specs,
};

// Returns null so that pcx_open_read can leave with a single statement. pcx_free_specs is passed
// along to release what had been set up by then.
RFILE *fail_open(RFILE *h, int word, const char *note) {
    rastkit::fail_open(h, pcx_free_specs, word, note);
    if (word == RKL_READFAIL && rkl_debug == 0) rkl_print_error(word, __FILE__, __LINE__, note);
    return nullptr;
}

}  // namespace

// Checks the header before anything is sized from it, and installs the slots last, when the handle
// is complete. Every failure after the specs exist goes through fail_open.
extern "C" RFILE *pcx_open_read(RFILE *h) {
    auto *s = new (std::nothrow) PcxSpecs;
    if (s == nullptr) return fail_open(h, RKL_MALLOC, "PCX");
    h->specs = s;
    const int64_t size = stream_size(h);
    unsigned char head[128];
    h->io_rewind(h->stream);
    if (size < 128 || h->io_read(head, 1, sizeof head, h->stream) != sizeof head)
        return fail_open(h, RKL_READFAIL, "PCX header");
    s->manufacturer = head[0];
    s->version = head[1];
    s->encoding = head[2];
    s->bits_per_pixel = head[3];
    s->xmin = load_u16(head + 4);
    s->ymin = load_u16(head + 6);
    s->xmax = load_u16(head + 8);
    s->ymax = load_u16(head + 10);
    s->hres = load_u16(head + 12);
    s->vres = load_u16(head + 14);
    s->planes = head[65];
    s->bytes_per_line = load_u16(head + 66);
    s->palette_info = load_u16(head + 68);
    s->hscreen = load_u16(head + 70);
    s->vscreen = load_u16(head + 72);
    s->palette_kind = 1;
    // The 16 header colours are the starting point. They are replaced if an end palette is found.
    std::memcpy(s->palette, head + 16, 48);
    // The mark has to stand exactly 769 bytes before the end of the file, and the file must be
    // long enough that this is not inside the header.
    if (s->version == 5 && size >= 128 + 769 && h->io_seek(h->stream, size - 769, 0) == 0 &&
        h->io_getc(h->stream) == 12) {
        if (h->io_read(s->palette, 1, 768, h->stream) != 768) return fail_open(h, RKL_READFAIL, "PCX palette");
        s->palette_kind = 2;
        s->end_palette_in_file = true;
    }
    // Colours come directly from the planes here. end_palette_in_file keeps its value.
    if (s->planes > 1) s->palette_kind = 0;
    // One-bit data: set bits are black, the darker of the first two colours.
    s->ones_white = s->planes == 1 && s->bits_per_pixel == 1 && second_colour_is_white(s->palette, s->palette + 3);
    if (s->planes == 0 || s->planes == 2 || s->planes > 4) return fail_open(h, RKL_UNSUP_PCX, "PCX numplanes");
    if (s->xmax < s->xmin || s->ymax < s->ymin) return fail_open(h, RKL_READFAIL, "PCX window");
    // The window includes both edges: 0 to 639 makes 640 pixels.
    const int64_t xsize = s->xmax - s->xmin + 1, ysize = s->ymax - s->ymin + 1;
    // Guarantees that the visible part of a line fits in bytes_per_line, which the decoding and
    // the copies in the line readers depend on. 100 pixels of 8 bits need at least 100 bytes.
    if (static_cast<int64_t>(s->bytes_per_line) * 8 < xsize * s->bits_per_pixel)
        return fail_open(h, RKL_READFAIL, "PCX bytes per line");
    // Every line takes at least one code per 63 bytes of each plane.
    const int64_t min_line = s->planes * ((s->bytes_per_line + 62) / 63);
    if (ysize * min_line > size - 128) return fail_open(h, RKL_READFAIL, "PCX size");
    h->xsize = static_cast<int32_t>(xsize);
    h->ysize = static_cast<int32_t>(ysize);
    // Zeroed, as 0 marks a line whose position is not known. The extra entry is for the position
    // after the last line.
    h->line_index = static_cast<int32_t *>(std::calloc(static_cast<size_t>(ysize) + 1, sizeof(int32_t)));
    try {
        s->line.assign(static_cast<size_t>(s->bytes_per_line) + 16, 0);
    } catch (const std::bad_alloc &) {
        return fail_open(h, RKL_MALLOC, "PCX");
    }
    if (h->line_index == nullptr) return fail_open(h, RKL_MALLOC, "PCX");
    h->standard = 5;
    s->aspect = s->vres != 0 ? static_cast<double>(s->hres) / s->vres : 0.0;
    if (s->palette_kind != 0) {
        // Always holds 256 entries. With a header palette just the first 16 are filled and the
        // others stay 0, so an index beyond 15 still falls inside the table.
        h->vlt_in = static_cast<unsigned char *>(std::calloc(768, 1));
        if (h->vlt_in == nullptr) return fail_open(h, RKL_MALLOC, "PCX");
        std::memcpy(h->vlt_in, s->palette, s->palette_kind == 1 ? 48 : 768);
        h->vlt_in_entries = 256;
        h->vlt_bits = 8;
    }
    h->active_overview = -2;
    s->next_line = 0;
    h->dtype = pcx_get_format(h);
    h->data_offset = 0;
    // The search for the end palette moved the stream. next_line is 0, so the stream has to stand
    // at the first line.
    h->io_seek(h->stream, 128, 0);
    h->line_index[0] = 128;
    install_slots(h, kPcxSlots);
    return h;
}

// Only attaches default specs and the slots. Size, type and colours arrive later through the
// setters, and nothing is written until the header is.
extern "C" int pcx_open_write(RFILE *h) {
    auto *s = new (std::nothrow) PcxSpecs;
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "PCX");
    h->specs = s;
    std::free(h->line_index);
    h->line_index = nullptr;
    install_slots(h, kPcxSlots);
    return 0;
}

namespace {

using namespace rastkit::comp;
const RklStandard kPcxStandards[] = {{5, "PCX", false}};
bool identify(RklProbe &p) { return pcx_is_pcx(p.head) != 0; }
RFILE *open(RklProbe &p) { return pcx_open_read(p.h); }
void rows(RklCapabilityRows &b) {
    b.add(5, "PCX", 8, 3, 27, 1, kComp);
    b.add(5, "PCX", 1, 1, 9, 1, kComp);
    b.add(5, "PCX", 4, 1, 29, 1, kComp);
    b.add(5, "PCX", 8, 1, 29, 1, kComp);
}

}  // namespace

// The 1 after kPcxStandards is its number of entries and has to change with the array.
const RklFormat kPcxFormat = {"PCX", identify, open, pcx_open_write, kPcxStandards, 1, rows,
                              0, RKL_UNSUP_PCX, nullptr, nullptr};
