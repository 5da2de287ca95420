// Targa files (standard 3).
//
// What it is: an 18-byte header (id length, colour-map type, image type,
// colour-map first entry, length and entry size, origin, width, height,
// pixel depth, descriptor with attribute bits and origin corner), the image
// id, the colour map and the pixels, optionally in Targa run-length packets.
// Read: colour-mapped and grey 8-bit images (types 1, 3; run-length 9, 11;
// data types 2 and 29), true colour of 15/16, 24 and 32 bits (types 2, 10;
// data types 28 and 27), maps of 16, 24 or 32-bit entries.  Lines come in
// stored order; the origin corner is the orientation (header id 9).
// Written: 8-bit mapped or grey and 24-bit true colour, plain or run-length,
// maps of 16, 24 or 32-bit entries (id 603).
// Known limits: no signature, so the file is tried after every other
// format; sizes 1..10000; interleaved images are refused; the footer is kept
// but not interpreted.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/formats/tga/tga.h"
#include "rastkit/src/core/squetch.h"
#include "platform/bytes/byte_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;
using quandor::bytes::load_u16;
using quandor::bytes::store_u16;

namespace {

// State of one Targa handle, attached to h->specs by tga_open_read or tga_open_write and released
// by tga_free_specs. A read fills it from the file header and then serves lines from data_offset
// or from the decoded image. A write starts from these defaults, lets the header ids and
// tga_set_stat adjust them, and settles them in tga_write_header. A compression of 255 means not
// chosen yet; the header writer then picks 0 or 1 from the data type.
struct TgaSpecs {
    int id_length = 0, map_type = 0, image_type = 2, compression = 255;
    int map_first = 0, map_length = 0, map_entry_size = 0;
    int x_origin = 0, y_origin = 0, width = 0, height = 0;
    int depth = 24, descriptor = 0x20;
    // Both offsets start just past the 18-byte header; the id text moves both, and a colour map
    // then moves data_offset alone. Plain rows are addressed from data_offset, so it has to be
    // final before a line is read.
    int64_t map_offset = 18, data_offset = 18;
    char id_text[256] = {};
    unsigned char footer[26] = {};
    std::vector<unsigned char> image;  // decoded run-length image
    // Set only after a complete decode, so a decode that failed is tried again from the first
    // packet on the next line request.
    bool decoded = false;
    std::vector<unsigned char> row;
};

TgaSpecs *specs_of(RFILE *h) { return static_cast<TgaSpecs *>(h->specs); }

// Guards the size, bits and data type: once it is true, tga_set_stat and header id 3 leave those
// as they are. A handle in kModeWrite does not count as locked, even after its header went out.
bool header_locked(const RFILE *h) { return (h->flags & kFlagHeaderWritten) && h->open_mode != kModeWrite; }
int attribute_bits(const TgaSpecs *s) { return s->descriptor & 0x0F; }
// Bits left for colour once the attribute bits are taken off: depth 32 with 8 attribute bits gives
// 24, and depth 16 with 1 gives 15. The stored pixel keeps its full byte size, so callers work
// that out from depth instead.
int colour_depth(const TgaSpecs *s) { return s->depth - attribute_bits(s); }
bool run_length_type(int t) { return t == 9 || t == 10 || t == 11; }

// Maps the two origin bits of the descriptor to the library's orientation number. Header id 9 in
// tga_set_hdr_data does the reverse, so the two tables must stay in step.
int orientation(const TgaSpecs *s) {
    switch (s->descriptor & 0x30) {
        case 0x00: return 6;
        case 0x10: return 7;
        case 0x20: return 4;
        default: return 5;
    }
}

bool write_bytes(RFILE *h, const void *p, size_t n) {
    if (h->io_write(p, 1, n, h->stream) == n) return true;
    return RKL_WRITE_FAILED_R(h, "TARGA write", false);
}

// True colour pixel of `size` bytes (little-endian 16-bit, or b, g, r[, a])
// as 5-bit (16-bit pixels) or 8-bit components.
void split_pixel(const unsigned char *p, int size, unsigned char *rgb) {
    if (size == 2) {
        // Five bits each from bit 10, 5 and 0; bit 15 is dropped. The value 0x7C00 gives 31, 0, 0.
        // The components stay in the range 0..31 here, and widening them is left to the caller.
        const unsigned v = load_u16(p);
        rgb[0] = static_cast<unsigned char>((v >> 10) & 0x1F);
        rgb[1] = static_cast<unsigned char>((v >> 5) & 0x1F);
        rgb[2] = static_cast<unsigned char>(v & 0x1F);
    } else {
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
}

// Decodes the whole run-length image into s->image (one byte or three
// components per pixel).
bool decode_image(RFILE *h) {
    // Packets differ in length and may cross from one row to the next, so the file position of a
    // row can't be computed. The image is therefore decoded in one go on the first line request,
    // and later requests copy from memory.
    TgaSpecs *s = specs_of(h);
    const bool colour = s->image_type == 10;
    // Rounding up makes a 15-bit pixel two bytes. The reader accepts depths up to 32, so the size
    // is at most 4 and fits px.
    const int size = (s->depth + 7) / 8;
    const int64_t pixels = static_cast<int64_t>(s->width) * s->height;
    const int comps = colour ? 3 : 1;
    try {
        s->image.assign(static_cast<size_t>(pixels * comps), 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "TARGA", 0) != 0;
    }
    if (h->io_seek(h->stream, s->data_offset, 0) != 0) return RKL_RAISE_R(h, RKL_READFAIL, "TARGA", 0) != 0;
    unsigned char px[4];
    int64_t done = 0;
    while (done < pixels) {
        const int head = h->io_getc(h->stream);
        if (head == EOF) return RKL_RAISE_R(h, RKL_READFAIL, "TARGA packets", 0) != 0;
        // The low seven bits hold the pixel count less one and the high bit marks a run: 0x83
        // repeats one pixel 4 times, while 0x03 is followed by 4 separate pixels.
        const int n = (head & 0x7F) + 1;
        const bool run = (head & 0x80) != 0;
        for (int k = 0; k < n; ++k) {
            // A run reads its pixel once, at k = 0, and px then keeps it for the rest of the
            // packet. A raw packet reads a new pixel on each turn.
            if (k == 0 || !run) {
                if (h->io_read(px, 1, static_cast<size_t>(size), h->stream) != static_cast<size_t>(size))
                    return RKL_RAISE_R(h, RKL_READFAIL, "TARGA packets", 0) != 0;
            }
            // A packet that runs past the image's end is cut there.
            if (done >= pixels) continue;
            unsigned char *out = s->image.data() + done * comps;
            if (colour) split_pixel(px, size, out); else out[0] = px[0];
            ++done;
        }
    }
    s->decoded = true;
    return true;
}

}  // namespace

extern "C" {

size_t tga_encode_row(const unsigned char *p, int count, int size, unsigned char *out) {
    size_t n = 0;
    // Compares whole pixels of `size` bytes by their index in the row, so a colour pixel matches
    // only when all its bytes do.
    auto same = [&](int a, int b) { return std::memcmp(p + a * size, p + b * size, static_cast<size_t>(size)) == 0; };
    int i = 0;
    while (i < count) {
        // Five one-byte pixels A A A B C become 0x82 A, a run of 3, then 0x01 B C, a raw packet of
        // 2: five bytes in all. Two equal neighbours are enough to start a run, and 128 pixels end
        // a packet because the count has seven bits.
        if (i + 1 < count && same(i, i + 1)) {
            int run = 2;
            while (i + run < count && run < 128 && same(i, i + run)) ++run;
            out[n++] = static_cast<unsigned char>(0x80 | (run - 1));
            std::memcpy(out + n, p + i * size, static_cast<size_t>(size));
            n += static_cast<size_t>(size);
            i += run;
        } else {
            // The raw packet grows until the pixel after it would begin a run, leaving that pair
            // to the next turn. Every packet covers at least one pixel and adds one byte to its
            // pixels, which is where the bound of count x (size + 1) output bytes comes from.
            int raw = 1;
            while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
            out[n++] = static_cast<unsigned char>(raw - 1);
            std::memcpy(out + n, p + i * size, static_cast<size_t>(raw) * size);
            n += static_cast<size_t>(raw) * size;
            i += raw;
        }
    }
    return n;
}

// Works out the data type from the stored image type and also sets the handle's bands and bits, so
// callers read those two after this call. A type it does not take raises RKL_UNSUP_TGA and gives
// 0.
int tga_get_format(RFILE *h) {
    TgaSpecs *s = specs_of(h);
    if (s == nullptr) return h->dtype;
    switch (s->image_type) {
        case 1: case 3: case 9: case 11: {
            const bool mapped = s->image_type == 1 || s->image_type == 9;
            // A mapped type needs a colour map and a grey type must come without one; either
            // mismatch falls through to the error below.
            if (mapped != (s->map_type == 1)) break;
            h->bands = 1;
            h->bits = 8;
            return s->image_type == 1 || s->image_type == 3 ? 2 : 29;
        }
        case 2: case 10:
            h->bands = 3;
            h->bits = (s->depth == 15 || s->depth == 16) ? 5 : 8;
            // A true colour file may still carry a map. Clearing the type here makes the handle
            // report no table and keeps tga_open_read from loading it; data_offset was computed
            // earlier and already skips the map's bytes.
            s->map_type = 0;
            return s->image_type == 2 ? 28 : 27;
        default: break;
    }
    RKL_RAISE(h, RKL_UNSUP_TGA, "TARGA");
    return 0;
}

// Sets bands, depth and the stored image type for a data type. The result also depends on map_type
// and compression, so those must be set before the call, or the call repeated after they change.
int tga_set_layout(RFILE *h, int dtype) {
    TgaSpecs *s = specs_of(h);
    if (dtype == 2 || dtype == 29) {
        h->bands = 1;
        if (h->bits == 4 || h->bits == 8) s->depth = h->bits;
        // Types 29 and 27 turn run-length coding on, but 2 and 28 do not turn it off. Asking for
        // 28 while compression is 1 therefore still gives image type 10.
        if (dtype == 29) s->compression = 1;
    } else if (dtype == 27 || dtype == 28) {
        h->bands = 3;
        s->depth = h->bits == 5 ? 15 : 24;
        if (h->bits != 5) h->bits = 8;
        if (dtype == 27) s->compression = 1;
    } else {
        return RKL_RAISE(h, RKL_UNSUP_TGA, "TARGA");
    }
    if (dtype == 27 || dtype == 28) s->image_type = s->compression == 1 ? 10 : 2;
    else if (dtype == 2) s->image_type = s->map_type == 1 ? 1 : 3;
    else s->image_type = s->map_type == 1 ? 9 : 11;
    h->dtype = dtype;
    return 0;
}

// Delivers the row at cur_line and moves to the next; returns the pixel count, or 0 with an error
// raised. One buffer takes mapped or grey samples, three take colour components. The first buffer
// must be present, while the second and third may be null and are then skipped for true colour.
int tga_get_line_unguarded(RFILE *h, int count, void **buffers) {
    TgaSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_TGA, "TARGA", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "TARGA", 0);
    const int t = h->dtype;
    const bool byte_type = t == 2 || t == 29;
    if (!byte_type && !(count == 3 && (t == 27 || t == 28))) return RKL_RAISE_R(h, RKL_BADFORMAT, "TARGA", 0);
    const int w = s->width;
    const int line = h->cur_line;
    auto *out0 = static_cast<unsigned char *>(buffers[0]);
    auto *out1 = count == 3 ? static_cast<unsigned char *>(buffers[1]) : nullptr;
    auto *out2 = count == 3 ? static_cast<unsigned char *>(buffers[2]) : nullptr;
    const int size = (s->depth + 7) / 8;
    const int cd = colour_depth(s);
    const bool raw16 = (h->flags & kFlagRawSamples) != 0;
    if (byte_type) {
        // A byte image qualifies only with no attribute bits, since those would leave fewer than 8
        // bits for the sample.
        if (cd != 8 || size != 1) return RKL_RAISE_R(h, RKL_UNSUP_TGA, "TARGA depth", 0);
        if (t == 29) {
            if (!s->decoded && !decode_image(h)) return 0;
            std::memcpy(out0, s->image.data() + static_cast<size_t>(line) * w, static_cast<size_t>(w));
        } else {
            const int64_t off = s->data_offset + static_cast<int64_t>(w) * line;
            if (h->io_seek(h->stream, off, 0) != 0 ||
                h->io_read(out0, 1, static_cast<size_t>(w), h->stream) != static_cast<size_t>(w))
                return RKL_RAISE_R(h, RKL_READFAIL, "TARGA", 0);
        }
    } else {
        // Accepts 15 or 16 colour bits in two bytes, 24 in three or four, and 32 in four. The
        // four-byte case with 24 covers pixels whose fourth byte holds attribute bits; split_pixel
        // ignores that byte either way.
        if (!((cd == 15 || cd == 16) && size == 2) && !(cd == 24 && (size == 3 || size == 4)) && !(cd == 32 && size == 4))
            return RKL_RAISE_R(h, RKL_UNSUP_TGA, "TARGA depth", 0);
        // Five-bit components move to the top of the byte, so 31 becomes 248. With kFlagRawSamples
        // they are handed over as 0..31.
        const int shift = (size == 2 && !raw16) ? 3 : 0;
        unsigned char *planes[3] = {out0, out1, out2};
        if (t == 27) {
            if (!s->decoded && !decode_image(h)) return 0;
            const unsigned char *p = s->image.data() + static_cast<size_t>(line) * w * 3;
            for (int i = 0; i < w; ++i) {
                for (int c = 0; c < 3; ++c) {
                    if (planes[c] != nullptr) planes[c][i] = static_cast<unsigned char>(p[3 * i + c] << shift);
                }
            }
        } else {
            // Pixels are `size` bytes apart whatever the attribute bits.
            const size_t n = static_cast<size_t>(w) * size;
            s->row.resize(n);
            const int64_t off = s->data_offset + static_cast<int64_t>(line) * static_cast<int64_t>(n);
            if (h->io_seek(h->stream, off, 0) != 0 || h->io_read(s->row.data(), 1, n, h->stream) != n)
                return RKL_RAISE_R(h, RKL_READFAIL, "TARGA", 0);
            unsigned char rgb[3];
            for (int i = 0; i < w; ++i) {
                split_pixel(s->row.data() + static_cast<size_t>(i) * size, size, rgb);
                for (int c = 0; c < 3; ++c) {
                    if (planes[c] != nullptr) planes[c][i] = static_cast<unsigned char>(rgb[c] << shift);
                }
            }
        }
    }
    // The line moves on only after the row was obtained, so a failed read leaves cur_line on the
    // same row.
    h->cur_line += 1;
    if (byte_type) {
        // With three buffers the samples in the first are indexes, and the colour table spreads
        // them over all three. With one buffer they stay single samples.
        if (count == 3) rkl_apply_vlt_line(h, out0, out1, out2, w);
        else rkl_scale_line_bits(h, out0, w);
    }
    return w;
}

// Allocation failures inside the routine end it with RKL_MALLOC.
int tga_get_line(RFILE *h, int count, void **buffers) {
    try {
        return tga_get_line_unguarded(h, count, buffers);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "TARGA", 0);
    }
}

int tga_write_header_unguarded(RFILE *h) {
    TgaSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "TARGA");
    if (h->xsize <= 0 || h->ysize <= 0 || h->xsize > 0xFFFF || h->ysize > 0xFFFF)
        return RKL_RAISE(h, RKL_BADVALUE, "TARGA size");
    const int t = h->dtype;
    // True colour is written without a map, whatever the header ids asked for earlier.
    if (t == 27 || t == 28) s->map_type = 0;
    if (s->compression == 255) {
        s->compression = (t == 27 || t == 29) ? 1 : 0;
    }
    // Compression has the last word on the data type: type 2 with compression 1 becomes 29, and
    // type 27 with compression 0 becomes 28. The call then sets the matching image type and
    // h->dtype.
    if (tga_set_layout(h, t == 27 || t == 28 ? (s->compression == 1 ? 27 : 28) : (s->compression == 1 ? 29 : 2)) != 0)
        return 1;
    // Written samples take a byte each, so this overrides the depth and bits chosen before,
    // including the 15 and 5 that tga_set_layout gives for 5-bit colour.
    s->depth = (s->image_type == 2 || s->image_type == 10) ? 24 : 8;
    h->bits = 8;
    s->width = h->xsize;
    s->height = h->ysize;
    if (s->map_type == 1) {
        if (s->map_entry_size == 15) s->map_entry_size = 16;
        if (s->map_entry_size != 16 && s->map_entry_size != 24 && s->map_entry_size != 32) s->map_entry_size = 24;
        // The caller's table has 256 entries.
        s->map_first = std::clamp(s->map_first, 0, 255);
        // First and length together stay within the caller's table: a first entry of 250 with a
        // length of 256 is cut to 6 entries.
        s->map_length = std::clamp(s->map_length, 0, 256 - s->map_first);
    }
    unsigned char head[18] = {};
    head[0] = static_cast<unsigned char>(s->id_length);
    head[1] = static_cast<unsigned char>(s->map_type);
    head[2] = static_cast<unsigned char>(s->image_type);
    if (s->map_type == 1) {
        store_u16(head + 3, static_cast<uint16_t>(s->map_first));
        store_u16(head + 5, static_cast<uint16_t>(s->map_length));
        head[7] = static_cast<unsigned char>(s->map_entry_size);
    }
    store_u16(head + 8, static_cast<uint16_t>(s->x_origin));
    store_u16(head + 10, static_cast<uint16_t>(s->y_origin));
    store_u16(head + 12, static_cast<uint16_t>(s->width));
    store_u16(head + 14, static_cast<uint16_t>(s->height));
    head[16] = static_cast<unsigned char>(s->depth);
    head[17] = static_cast<unsigned char>(s->descriptor);
    h->io_rewind(h->stream);
    // The id text goes out at the full id_length and is padded with zeros when the text is
    // shorter. That length stays within 0..255, so it fits both its header byte and id_text.
    if (!write_bytes(h, head, sizeof head) || !write_bytes(h, s->id_text, static_cast<size_t>(s->id_length))) return 1;
    s->map_offset = 18 + s->id_length;
    s->data_offset = s->map_offset;
    if (s->map_type == 1) {
        const int esize = s->map_entry_size / 8;
        std::vector<unsigned char> map(static_cast<size_t>(s->map_length) * esize, 0);
        // The caller's table has four 16-bit words an entry: the index, then red, green and blue
        // with their 8 bits in the high byte. That explains both the offsets 1 to 3 and the shift
        // by 8.
        const auto *vlt = static_cast<const uint16_t *>(h->vlt_out);
        for (int i = 0; i < s->map_length; ++i) {
            const int k = s->map_first + i;
            int r = k, g = k, b = k;  // grey ramp without a caller table
            if (vlt != nullptr) {
                r = vlt[4 * k + 1] >> 8;
                g = vlt[4 * k + 2] >> 8;
                b = vlt[4 * k + 3] >> 8;
            }
            unsigned char *e = map.data() + static_cast<size_t>(i) * esize;
            if (esize == 2) {
                // Drops the low three bits of each component and packs red highest: 255, 128, 0
                // gives 31, 16, 0 and so 0x7E00. split_pixel reads the same arrangement back.
                store_u16(e, static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)));
            } else {
                e[0] = static_cast<unsigned char>(b);
                e[1] = static_cast<unsigned char>(g);
                e[2] = static_cast<unsigned char>(r);
            }
        }
        if (!write_bytes(h, map.data(), map.size())) return 1;
        s->data_offset += static_cast<int64_t>(map.size());
    }
    h->io_seek(h->stream, s->data_offset, 0);
    // tga_putline tests this flag to write the header just once, ahead of the first row.
    h->flags |= kFlagHeaderWritten;
    return 0;
}

// Allocation failures inside the routine end it with RKL_MALLOC.
int tga_write_header(RFILE *h) {
    try {
        return tga_write_header_unguarded(h);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE(h, RKL_MALLOC, "TARGA");
    }
}

// Appends one row at the current stream position and returns 1, or 0 on failure. There is no seek,
// so rows land in the file in the order of the calls. Unlike reading, every buffer passed must be
// present.
int tga_putline_unguarded(RFILE *h, int count, void **buffers) {
    TgaSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_TGA, "TARGA", 0);
    for (int b = 0; b < count; ++b) {
        if (buffers == nullptr || buffers[b] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "TARGA", 0);
    }
    // The header must come first: it settles width, depth and compression, which the steps below
    // depend on, and leaves the stream at data_offset.
    if (!(h->flags & kFlagHeaderWritten) && tga_write_header(h) != 0) return 0;
    const int w = s->width;
    const int size = count == 1 ? 1 : 3;
    // The header has made depth 8 or 24, so one buffer matches a mapped or grey image and three
    // match true colour. Attribute bits lower the colour depth and make this check fail.
    if ((count == 1 && colour_depth(s) != 8) || (count == 3 && colour_depth(s) != 24))
        return RKL_RAISE_R(h, RKL_UNSUP_TGA, "TARGA depth", 0);
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * size);
    for (int i = 0; i < w; ++i) {
        if (count == 1) {
            pixels[static_cast<size_t>(i)] = static_cast<const unsigned char *>(buffers[0])[i];
        } else {
            for (int c = 0; c < 3; ++c)
                pixels[static_cast<size_t>(i) * 3 + 2 - c] = static_cast<const unsigned char *>(buffers[c])[i];
        }
    }
    if (s->compression == 1) {
        std::vector<unsigned char> coded(static_cast<size_t>(w) * (size + 1) + 4);
        // Each row is coded on its own, so packets written here do not cross row ends, although
        // decode_image accepts ones that do.
        const size_t n = tga_encode_row(pixels.data(), w, size, coded.data());
        if (!write_bytes(h, coded.data(), n)) return 0;
    } else if (!write_bytes(h, pixels.data(), pixels.size())) {
        return 0;
    }
    return 1;
}

// Allocation failures inside the routine end it with RKL_MALLOC.
int tga_putline(RFILE *h, int count, void **buffers) {
    try {
        return tga_putline_unguarded(h, count, buffers);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "TARGA", 0);
    }
}

int tga_get_vlt(RFILE *h, void *table) {
    TgaSpecs *s = specs_of(h);
    if (s->map_type != 1 || h->vlt_in == nullptr) return RKL_RAISE(h, RKL_NOVLT, "TARGA");
    auto *out = static_cast<uint16_t *>(table);
    // Moves each component to the top of 16 bits. Five-bit entries shift by 11, so 31 becomes
    // 63488; eight-bit entries shift by 8, so 255 becomes 65280.
    const int shift = 16 - (h->vlt_bits > 0 ? h->vlt_bits : 8);
    const int end = std::min(h->vlt_in_entries, 256);
    // Starts at the map's first entry, so lower entries of the caller's table keep what they held.
    for (int k = s->map_first; k < end; ++k) {
        out[4 * k] = static_cast<uint16_t>(k);
        for (int c = 0; c < 3; ++c) out[4 * k + 1 + c] = static_cast<uint16_t>(h->vlt_in[3 * k + c] << shift);
    }
    return 0;
}

int tga_get_hdr_data(RFILE *h, int id, void *value) {
    TgaSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 5: *v = s->map_type == 1 ? 2 : 0; return 0;
        case 6: *v = s->map_type == 1 ? s->map_length : 0; return 0;
        case 9: *v = orientation(s); return 0;
        case 26: {
            // This id alone answers with a double, so the caller's buffer must have room for one;
            // the others store an int.
            const double one = 1.0;
            std::memcpy(value, &one, sizeof one);
            return 0;
        }
        case 402: case 503: *v = 1; return 0;
        case 501: *v = s->compression; return 0;
        case 507: *v = h->bits; return 0;
        // An id not handled here still succeeds and yields 0.
        default: *v = 0; return 0;
    }
}

int tga_set_hdr_data(RFILE *h, int id, void *value) {
    TgaSpecs *s = specs_of(h);
    const int v = *static_cast<int *>(value);
    switch (id) {
        case 1: case 2: return 0;  // the core keeps xsize and ysize
        case 3:
            if (!header_locked(h)) tga_set_layout(h, v);
            return 0;
        case 5: case 600:
            // Turning the map on resets it to 256 entries of 24 bits, so a different length (602)
            // or entry size (603) has to be set afterwards.
            if (v != 0) {
                s->map_type = 1;
                s->map_length = 256;
                s->map_entry_size = 24;
            } else {
                s->map_type = 0;
                s->map_length = 0;
                s->map_entry_size = 0;
            }
            // Mapped and grey images have different type numbers (1 or 3, 9 or 11), so the image
            // type is worked out again when the map comes or goes.
            if (h->dtype == 2 || h->dtype == 29) tga_set_layout(h, h->dtype);
            return 0;
        case 6: case 602:
            // A length other than 0 also turns the map on and puts the entry size back to 24. A
            // length of 0 leaves the map type alone.
            s->map_length = v & 0xFFFF;
            if (s->map_length != 0) {
                s->map_type = 1;
                s->map_entry_size = 24;
                if (h->dtype == 2 || h->dtype == 29) tga_set_layout(h, h->dtype);
            }
            return 0;
        case 9:
            // Keeps the attribute bits and replaces the origin. Values other than 4, 5 and 7 end
            // up as origin bits 0, which read back as orientation 6.
            s->descriptor &= 0x0F;
            s->descriptor |= v == 4 ? 0x20 : (v == 5 ? 0x30 : (v == 7 ? 0x10 : 0x00));
            return 0;
        case 501: s->compression = v & 0xFF; return 0;
        case 601: s->map_first = v & 0xFFFF; return 0;
        case 603: s->map_entry_size = v; return 0;
        case 604: s->x_origin = v & 0xFFFF; return 0;
        case 605: s->y_origin = v & 0xFFFF; return 0;
        // Replaces the whole descriptor, so the origin bits return to 0 as well; set the
        // orientation (id 9) after this id.
        case 606: s->descriptor = v & 0x0F; return 0;
        case 607: s->id_length = (v < 0 || v > 255) ? 0 : v; return 0;
        case 608:
            // The text is taken only when a length was set before by id 607, and is cut to that
            // length. Clearing the array first removes the rest of a longer earlier text.
            if (s->id_length != 0) {
                std::memset(s->id_text, 0, sizeof s->id_text);
                std::strncpy(s->id_text, static_cast<const char *>(value), static_cast<size_t>(s->id_length));
            }
            return 0;
        case 609:
            s->depth = v;
            h->bits = (v == 15 || v == 16) ? 5 : 8;
            return 0;
        default: return 0;
    }
}

int tga_get_stat(RFILE *h, RasterStat *stat) {
    TgaSpecs *s = specs_of(h);
    stat->vlt_type = s->map_type == 1 ? 2 : 0;
    stat->vlt_entries = s->map_type == 1 ? s->map_length : 0;
    stat->id9_value = orientation(s);
    stat->id10_value = s->compression;
    // Has to run before bits and bands are copied, because it refreshes both on the handle.
    stat->dtype = tga_get_format(h);
    stat->bits = h->bits;
    stat->bands = h->bands;
    h->dtype = stat->dtype;
    return 0;
}

int tga_set_stat(RFILE *h, RasterStat *stat) {
    TgaSpecs *s = specs_of(h);
    if (!header_locked(h)) {
        h->xsize = stat->xsize;
        h->ysize = stat->ysize;
    }
    // Map and compression are set ahead of the data type because tga_set_layout at the end picks
    // the image type from them.
    if (stat->vlt_type != 0) {
        s->map_type = 1;
        s->map_length = std::clamp(stat->vlt_entries, 0, 256);
        s->map_entry_size = 24;
    } else {
        s->map_type = 0;
        s->map_length = 0;
    }
    s->compression = stat->id10_value & 0xFF;
    int orient = stat->id9_value;
    tga_set_hdr_data(h, 9, &orient);
    if (!header_locked(h)) {
        h->bits = stat->bits;
        tga_set_layout(h, stat->dtype);
    }
    stat->tile_width = stat->tiles_across = stat->tiles_down = 0;
    return 0;
}

int tga_seek(RFILE *h, int line) {
    int source = line;
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "Targa squetch");
        q->view_line = line;
        q->state |= kSquetchReload;
        source = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    } else if (line < 0 || line >= h->ysize) {
        return RKL_RAISE(h, RKL_PASTEND, "Targa seek");
    }
    h->cur_line = source;
    return 0;
}

void tga_rewind(RFILE *h) {
    h->cur_line = 0;
    squetch_reset(h);
}

void tga_free_specs(RFILE *h) {
    delete specs_of(h);
    // Clearing the pointer makes a second call harmless, since deleting null does nothing.
    h->specs = nullptr;
}

void tga_close(RFILE *h) { tga_free_specs(h); }

}  // extern "C"

namespace {

int tga_images(RFILE *) { return 1; }
int tga_any_images(RFILE *, int) { return 0; }
int tga_randomize(RFILE *) { return 0; }

// Readers and writers share one set of slots. tga_open_read installs them only after its last
// check, so a refused file leaves the handle's slots untouched.
void install_slots(RFILE *h) {
    h->Getline = rkl_generic_getline;
    h->Get_line = tga_get_line;
    h->Putline = tga_putline;
    h->Put_line = tga_putline;
    h->Get_hdr_data = tga_get_hdr_data;
    h->Set_hdr_data = tga_set_hdr_data;
    h->Get_stat = tga_get_stat;
    h->Set_stat = tga_set_stat;
    h->Get_vlt = tga_get_vlt;
    h->Get_format = tga_get_format;
    h->Wrt_hdr = tga_write_header;
    h->Seek = tga_seek;
    h->Rewind = tga_rewind;
    h->Close = tga_close;
    h->Free_specs = tga_free_specs;
    h->Number_of_images = tga_images;
    h->Set_number_of_images = tga_any_images;
    h->Set_active_image = tga_any_images;
    h->Randomize = tga_randomize;
}

// A refused header: no handle (the detection frame then reports RKL_READFAIL).
RFILE *refuse(RFILE *h) {
    tga_free_specs(h);
    return nullptr;
}

}  // namespace

extern "C" RFILE *tga_open_read(RFILE *h) {
    auto *s = new (std::nothrow) TgaSpecs;
    if (s == nullptr) {
        RKL_RAISE(h, RKL_MALLOC, "TARGA");
        return nullptr;
    }
    h->specs = s;
    // Seeking to the end gives the file size, which the later checks need to tell whether the map
    // and pixels can be there at all.
    if (h->io_seek(h->stream, 0, 2) != 0) return refuse(h);
    const int64_t size = h->io_tell(h->stream);
    if (size < 18) return refuse(h);
    if (size >= 26) {
        h->io_seek(h->stream, size - 26, 0);
        if (h->io_read(s->footer, 1, 26, h->stream) != 26) return refuse(h);
    }
    unsigned char head[18];
    h->io_rewind(h->stream);
    if (h->io_read(head, 1, 18, h->stream) != 18) return refuse(h);
    s->id_length = head[0];
    s->map_type = head[1];
    s->image_type = head[2];
    s->map_first = load_u16(head + 3);
    s->map_length = load_u16(head + 5);
    // A 15-bit map entry takes two bytes just like a 16-bit one; using 16 keeps the division by 8
    // below correct.
    s->map_entry_size = head[7] == 15 ? 16 : head[7];
    s->x_origin = load_u16(head + 8);
    s->y_origin = load_u16(head + 10);
    s->width = load_u16(head + 12);
    s->height = load_u16(head + 14);
    s->depth = head[16];
    s->descriptor = head[17];
    s->compression = run_length_type(s->image_type) ? 1 : 0;
    if (s->map_type > 1) return refuse(h);
    if (s->map_type == 1 && (s->map_length > 4096 || (s->map_entry_size != 16 && s->map_entry_size != 24 &&
                                                      s->map_entry_size != 32)))
        return refuse(h);
    if (s->width < 1 || s->width > 10000 || s->height < 1 || s->height > 10000) return refuse(h);
    // 15-bit pixels are stored in two bytes as 16-bit ones are; only true
    // colour images have them.
    const bool true_colour = s->image_type == 2 || s->image_type == 10;
    if (s->depth != 8 && s->depth != 16 && s->depth != 24 && s->depth != 32 && !(s->depth == 15 && true_colour))
        return refuse(h);
    if (s->descriptor >= 64) return refuse(h);
    // The stream stands right after the header here, so the id text is read without a seek. Its
    // length is one byte, at most 255, and fits id_text.
    if (h->io_read(s->id_text, 1, static_cast<size_t>(s->id_length), h->stream) != static_cast<size_t>(s->id_length))
        return refuse(h);
    s->map_offset = 18 + s->id_length;
    const int map_bytes = s->map_type == 1 ? s->map_length * (s->map_entry_size / 8) : 0;
    s->data_offset = s->map_offset + map_bytes;
    if (s->data_offset > size) return refuse(h);
    // The pixels must fit what is left of the file: plain rows exactly, run-length
    // packets at most 128 pixels each.
    const int64_t pixels = static_cast<int64_t>(s->width) * s->height;
    const int psize = (s->depth + 7) / 8;
    const int64_t rest = size - s->data_offset;
    // A run-length file of 1000 x 1000 pixels needs at least 7813 bytes left, since 7812 x 128 is
    // only 999936. The check also ties the buffer that decode_image allocates to the real file
    // size.
    if (run_length_type(s->image_type) ? pixels > rest * 128 : pixels * psize > rest) return refuse(h);
    h->xsize = s->width;
    h->ysize = s->height;
    h->standard = 3;
    h->active_overview = -2;
    // Must follow the data_offset computation and precede the map loading, because it clears
    // map_type for true colour images.
    h->dtype = tga_get_format(h);
    // An unfit image type only means that the file is not taken, so the error word raised by
    // tga_get_format is cleared before the refusal below.
    h->last_error = 0;
    if (h->dtype == 0) return refuse(h);
    if (s->map_type == 1) {
        h->vlt_bits = s->map_entry_size == 16 ? 5 : 8;
        // The handle's table holds 256 entries: entries past it are not kept.
        const int entries = std::min(s->map_first + s->map_length, 256);
        // Zero-filled, so entries below the map's first one read as black: a map starting at 16
        // with 16 entries gives a table of 32 whose first 16 are 0.
        h->vlt_in = static_cast<unsigned char *>(std::calloc(256, 3));
        if (h->vlt_in == nullptr) return refuse(h);
        h->vlt_in_entries = entries;
        std::vector<unsigned char> map;
        try {
            map.resize(static_cast<size_t>(map_bytes));
        } catch (const std::bad_alloc &) {
            RKL_RAISE(h, RKL_MALLOC, "TARGA");
            return refuse(h);
        }
        h->io_seek(h->stream, s->map_offset, 0);
        if (h->io_read(map.data(), 1, map.size(), h->stream) != map.size()) return refuse(h);
        const int esize = s->map_entry_size / 8;
        // Stops at the handle's table end, so a longer map from the file is read whole but only
        // its first part is kept.
        for (int i = 0; i < s->map_length && s->map_first + i < entries; ++i) {
            split_pixel(map.data() + static_cast<size_t>(i) * esize, esize, h->vlt_in + 3 * (s->map_first + i));
        }
    }
    h->io_seek(h->stream, s->data_offset, 0);
    install_slots(h);
    return h;
}

extern "C" int tga_open_write(RFILE *h) {
    // The specs keep their defaults, and nothing goes to the stream yet; the header follows with
    // the first row or an explicit call.
    auto *s = new (std::nothrow) TgaSpecs;
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "TARGA");
    h->specs = s;
    install_slots(h);
    return 0;
}

namespace {

using namespace rastkit::comp;
const RklStandard kTgaStandards[] = {{3, "TGA", false}};
bool identify(RklProbe &p) { return tga_is_targa(p.head) != 0; }
RFILE *open(RklProbe &p) { return tga_open_read(p.h); }
void rows(RklCapabilityRows &b) {
    // The bits, bands and data type of each row match what tga_get_format reports, and the
    // run-length types 27 and 29 carry compression 1. A change to one needs the same change in the
    // other.
    b.add(3, "TGA", 5, 3, 28, 0, kUncomp);
    b.add(3, "TGA", 8, 3, 28, 0, kUncomp);
    b.add(3, "TGA", 8, 1, 2, 0, kUncomp);
    b.add(3, "TGA", 5, 3, 27, 1, kComp);
    b.add(3, "TGA", 8, 3, 27, 1, kComp);
    b.add(3, "TGA", 8, 1, 29, 1, kComp);
}

}  // namespace

// Targa has the weakest signature: a failed open ends the search as if no
// format matched (RKL_READFAIL).
const RklFormat kTgaFormat = {"TGA", identify, open, tga_open_write, kTgaStandards, 1, rows,
                              kFormatLastResort, RKL_UNSUP_TGA, nullptr, nullptr};
