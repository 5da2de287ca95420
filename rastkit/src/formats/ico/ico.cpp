// Windows icon files (standard 9).
//
// What it is: an icon directory (reserved 0, type 1, image count), one
// 16-byte entry per image, and for each image a 40-byte BITMAPINFOHEADER
// (height counting colour and mask maps), a palette of 4-byte entries, the
// colour map and the 1-bit mask, both stored bottom-up with rows padded to
// 32 bits.
// Read: every image of 16, 32 or 64 pixels each way with 2, 8 or 16 colours
// (bit counts 1, 3, 4); lines of 16-colour images (data type 2, 4 bits) and
// of 2-colour images (data type 1, set bits for the darker colour, the
// library's black; written the same way).
// Files whose maps lack the row padding are read too (told apart by the
// entry's bytes in resource).  Selecting an image takes its size and palette.
// Written: any number of 2- or 16-colour images (data types 1 and 2), each
// completed from its own sizes; the file is written when the handle closes.
// The mask is header id 630 (rows bottom-up, unpadded).
// Known limits: 8-colour lines, bit counts above 4, PNG-compressed images
// and other sizes are refused; all images are held in memory.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/formats/ico/ico.h"
#include "rastkit/src/core/bilevel.h"
#include "rastkit/src/core/squetch.h"
#include "platform/bytes/byte_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;
using quandor::bytes::load_u16;
using quandor::bytes::load_u32;
using quandor::bytes::store_u16;
using quandor::bytes::store_u32;

namespace {

// Holds a whole icon file in memory and serves it through the slot table installed on the handle.
// ico_open_read loads the palette, colour map and mask of each image at once, so later line reads
// come from the records in IcoSpecs and not from the stream. When writing, the line and header
// routines change only those records, and write_file builds and writes the bytes when ico_close
// runs. The handle carries the size, depth and current line of the active image, so these are
// saved into its record before another image is selected. A writer sets sizes and type first, then
// the palette, then puts lines.
constexpr int kMaxImages = 1024;

// One directory entry. The reader takes the image size from here and not from the information
// header, whose height covers both maps.
struct IcoEntry {
    int width = 0, height = 0, colours = 0, reserved = 0, planes = 0, bit_count = 0;
    // The offset counts from the start of the file. bytes_in_res covers header, palette and both
    // maps; the reader also uses it to detect unpadded rows.
    uint32_t bytes_in_res = 0, offset = 0;
};

// One image in full. The arrays have a fixed size, so a record can be copied or reset as a whole
// and owns no separate memory.
struct IcoImage {
    // Information header.
    int32_t header_size = 40, width = 0, height = 0;
    // The reader accepts bit counts 1, 3 and 4 only, which keeps 1 << bit_count within the 16
    // palette entries.
    int planes = 1, bit_count = 4;
    int32_t compression = 0, image_size = 0, xres = 0, yres = 0, colours_used = 0, colours_important = 0;
    // Entries lie as in the file: blue, green, red, then a byte written as 0. Code that exchanges
    // colours with the handle has to reverse the first three.
    unsigned char palette[16][4] = {};
    // Sized for the largest case, 64 rows of 64 pixels at 4 bits: 64 x 32 = 2048 bytes.
    unsigned char colour_map[64 * 64 / 2] = {};  // padded rows, bottom-up
    unsigned char mask[64 * 8] = {};             // padded rows, bottom-up
    // What the writer knows of the image (its own sizes).
    int32_t xsize = 0, ysize = 0, bits = 4;
    // Set once ico_write_header has taken colours from vlt_out. It stays set so that the later
    // complete_image call in write_file does not put the grey default over them.
    bool palette_set = false;
};

// The format's own data, owned by the handle through h->specs and released by ico_free_specs.
// Entry k and image k describe the same picture, and count is the length of both vectors.
struct IcoSpecs {
    int reserved = 0, type = 1, count = 1;
    std::vector<IcoEntry> entries;
    std::vector<IcoImage> images;
};

IcoSpecs *specs_of(RFILE *h) { return static_cast<IcoSpecs *>(h->specs); }

// The fixed arrays of IcoImage rely on this test: a dimension above 64 would run past colour_map
// and mask.
bool size_ok(int v) { return v == 16 || v == 32 || v == 64; }
// In plain write mode the fields stay open to change even after the header is completed, because
// nothing reaches the stream before the close.
bool header_locked(const RFILE *h) { return (h->flags & kFlagHeaderWritten) && h->open_mode != kModeWrite; }
// Tells the routines which fields to trust: the writer's xsize, ysize and bits, or the values read
// from the file.
bool writing(const RFILE *h) { return (h->open_mode & (kModeWrite | kModeWriteRead)) != 0; }

// Row strides of the maps as stored (32-bit padding) and packed (none).
int padded_row(int width, int bits) { return ((width * bits + 31) / 32) * 4; }
// Rounds up to whole bytes. At 1 bit, 16 pixels take 2 bytes here but 4 in padded_row, while 32
// pixels take 4 in both.
int packed_row(int width, int bits) { return (width * bits + 7) / 8; }

// For a 32 x 32 image at 4 bits a padded row is 16 bytes, which gives 512 for the map; its 1-bit
// mask takes 128.
int map_bytes(int w, int h, int bits, bool padded) { return h * (padded ? padded_row(w, bits) : packed_row(w, bits)); }

// Fills an even grey ramp from black at index 0 to white at the last index. With 16 colours the
// step is 17, so index 15 gives 255; with 8 colours index 3 gives 255 * 3 / 7 = 109.
void default_palette(IcoImage &im) {
    const int n = 1 << im.bit_count;
    for (int i = 0; i < n && i < 16; ++i) {
        const int g = n == 2 ? 255 * i : (n == 16 ? 17 * i : 255 * i / (n - 1));
        im.palette[i][0] = im.palette[i][1] = im.palette[i][2] = static_cast<unsigned char>(g);
        im.palette[i][3] = 0;
    }
}

// Two-colour images hold black (a set bit of a line) as the index of the
// darker palette colour; true when that is index 0.
bool ones_white(const IcoImage &im) {
    // Palette entries start with blue, so the bytes are turned round to red, green, blue for the
    // comparison.
    const unsigned char c0[3] = {im.palette[0][2], im.palette[0][1], im.palette[0][0]};
    const unsigned char c1[3] = {im.palette[1][2], im.palette[1][1], im.palette[1][0]};
    return second_colour_is_white(c0, c1);
}

// Replaces all records with blank ones, so pixels, masks and palettes held before are lost. The
// vectors may throw std::bad_alloc, which each caller catches.
void reset_images(IcoSpecs *s, int n) {
    s->count = n;
    s->entries.assign(static_cast<size_t>(n), IcoEntry{});
    s->images.assign(static_cast<size_t>(n), IcoImage{});
}

// Copies the palette into the handle's table as red, green, blue. All 768 bytes are cleared first,
// so entries from 16 up are black and nothing remains of the image selected before.
void load_vlt(RFILE *h, const IcoImage &im) {
    if (h->vlt_in == nullptr) return;
    std::memset(h->vlt_in, 0, 768);
    for (int i = 0; i < 16; ++i) {
        h->vlt_in[3 * i] = im.palette[i][2];
        h->vlt_in[3 * i + 1] = im.palette[i][1];
        h->vlt_in[3 * i + 2] = im.palette[i][0];
    }
}

// Completes the directory entry and information header of image k from its
// own sizes.
void complete_image(IcoSpecs *s, int k) {
    IcoImage &im = s->images[static_cast<size_t>(k)];
    IcoEntry &e = s->entries[static_cast<size_t>(k)];
    const int bits = im.bits;
    // Both maps are counted with padded rows, since that is how write_file stores them.
    const int colour = map_bytes(im.xsize, im.ysize, bits, true);
    const int mask = map_bytes(im.xsize, im.ysize, 1, true);
    e.width = im.xsize;
    e.height = im.ysize;
    e.colours = 1 << bits;
    e.reserved = e.planes = e.bit_count = 0;
    // A 32 x 32 image with 16 colours gives 512 + 128 + 64 + 40 = 744. write_file derives the next
    // image's offset from this sum, so it must match the bytes appended there.
    e.bytes_in_res = static_cast<uint32_t>(colour + mask + 4 * (1 << bits) + 40);
    im.header_size = 40;
    im.width = im.xsize;
    // The height in the information header counts the colour map and the mask together, so 32
    // lines are recorded as 64.
    im.height = 2 * im.ysize;
    im.planes = 1;
    im.bit_count = bits;
    im.compression = 0;
    im.image_size = colour + mask;
    im.xres = im.yres = im.colours_used = im.colours_important = 0;
    if (!im.palette_set) default_palette(im);
}

// A short write marks the handle as failed as well as returning false, so the failure stays
// visible after the call.
bool put(RFILE *h, const void *p, size_t n) {
    if (h->io_write(p, 1, n, h->stream) == n) return true;
    h->flags |= kFlagWriteFailed;
    return false;
}

// Saves the handle's sizes into the active image record (writing).
void save_active(RFILE *h) {
    IcoSpecs *s = specs_of(h);
    const int k = h->active_image;
    if (s == nullptr || k < 0 || k >= s->count) return;
    IcoImage &im = s->images[static_cast<size_t>(k)];
    im.xsize = h->xsize;
    im.ysize = h->ysize;
    im.bits = h->bits == 1 ? 1 : 4;
}

}  // namespace

extern "C" {

// Derives the data type from the active image and also sets h->bits and h->bands. Bit counts 3 and
// 4 both give data type 2; without a valid image the handle's present type is returned unchanged.
int ico_get_format(RFILE *h) {
    IcoSpecs *s = specs_of(h);
    const int k = h->active_image;
    if (s == nullptr || k < 0 || k >= s->count) return h->dtype;
    const int bc = writing(h) ? s->images[static_cast<size_t>(k)].bits : s->images[static_cast<size_t>(k)].bit_count;
    h->bands = 1;
    if (bc == 1) {
        h->bits = 1;
        return 1;
    }
    if (bc == 3 || bc == 4) {
        h->bits = bc;
        return 2;
    }
    RKL_RAISE(h, RKL_UNSUP_ICO, "ICO");
    return 2;
}

// Delivers one line from memory and moves cur_line on. It returns the width, or 0 after raising an
// error. With three buffers the indices are first unpacked into the first one and then turned into
// colours.
int ico_get_line(RFILE *h, int count, void **buffers) {
    IcoSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_ICO, "ICO", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "ICO", 0);
    const IcoImage &im = s->images[static_cast<size_t>(h->active_image)];
    const int w = h->xsize, line = h->cur_line;
    if (h->dtype == 1 && im.bit_count == 1) {
        const unsigned char *row = im.colour_map + static_cast<size_t>(h->ysize - 1 - line) * padded_row(w, 1);
        auto *out = static_cast<unsigned char *>(buffers[0]);
        if (count == 3) {
            // Colours: the palette entries of the indices.
            for (int i = 0; i < w; ++i) out[i] = (row[i / 8] >> (7 - i % 8)) & 1;
            h->cur_line += 1;
            rkl_apply_vlt_line(h, out, static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]), w);
            return w;
        }
        // Two-colour images: packed lines, set bits for the darker colour.
        const int bytes = packed_row(w, 1);
        std::memset(out, 0, static_cast<size_t>((w + 15) / 16) * 2);
        // Lines are handed out as 16-bit words with the leftmost pixel in the top bit, so on a
        // little-endian machine the bytes of each pair change places: stored 0x80 0x01 becomes the
        // word 0x8001.
        for (int i = 0; i < bytes; ++i) out[i ^ 1] = row[i];
        auto *words = static_cast<uint16_t *>(buffers[0]);
        if (w % 16 != 0) words[w / 16] &= static_cast<uint16_t>(0xFFFF0000u >> (w % 16));
        // In a line a set bit means the darker colour. When that colour is index 0, the stored
        // bits have the opposite sense and are inverted.
        if (ones_white(im)) invert_packed_line(words, w);
        h->cur_line += 1;
        return w;
    }
    if (h->dtype != 2 && h->dtype != 9) return RKL_RAISE_R(h, RKL_BADFORMAT, "ICO", 0);
    // An 8-colour image also has data type 2, so the type test above lets it through and it is
    // refused here.
    if (im.bit_count != 4) return RKL_RAISE_R(h, RKL_UNSUP_ICO, "ICO", 0);
    const unsigned char *row = im.colour_map + static_cast<size_t>(h->ysize - 1 - line) * padded_row(w, 4);
    auto *out = static_cast<unsigned char *>(buffers[0]);
    // Two pixels share a byte with the left one in the high half: 0x5C gives 5, then 12.
    for (int i = 0; i < w; ++i) out[i] = (i & 1) ? (row[i / 2] & 0x0F) : (row[i / 2] >> 4);
    h->cur_line += 1;
    if (count == 3) {
        rkl_apply_vlt_line(h, out, static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]), w);
    } else {
        rkl_scale_line_bits(h, out, w);
    }
    return w;
}

// Packs one line into the active image's colour map; the stream is not touched. Returns the width,
// or 0 on failure.
int ico_putline(RFILE *h, int count, void **buffers) {
    IcoSpecs *s = specs_of(h);
    if (count != 1) return RKL_RAISE_R(h, RKL_UNSUP_ICO, "ICO", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "ICO", 0);
    // The first line completes the header. This must come before any packing, because it fixes the
    // image's sizes and depth and gives it the palette that ones_white looks at.
    if (!(h->flags & kFlagHeaderWritten) && ico_write_header(h) != 0) return 0;
    IcoImage &im = s->images[static_cast<size_t>(h->active_image)];
    const int w = im.xsize, line = h->cur_line;
    // The bound is the image's own height, as the row address below is counted back from it.
    if (line < 0 || line >= im.ysize) return RKL_RAISE_R(h, RKL_PASTEND, "ICO", 0);
    const auto *in = static_cast<const unsigned char *>(buffers[0]);
    if (im.bits == 4) {
        unsigned char *row = im.colour_map + static_cast<size_t>(im.ysize - 1 - line) * padded_row(w, 4);
        for (int i = 0; i < w; i += 2) {
            // Only the low 4 bits of each pixel are kept, and a missing right-hand partner counts
            // as 0. Pixels 5 and 12 are stored as 0x5C.
            const int b = i + 1 < w ? (in[i + 1] & 0x0F) : 0;
            row[i / 2] = static_cast<unsigned char>(((in[i] & 0x0F) << 4) | b);
        }
    } else if (im.bits == 1) {
        unsigned char *row = im.colour_map + static_cast<size_t>(im.ysize - 1 - line) * padded_row(w, 1);
        // Undoes the word order of packed lines, the reverse of the swap in ico_get_line.
        for (int i = 0; i < packed_row(w, 1); ++i) row[i] = in[i ^ 1];
        if (ones_white(im)) invert_bit_row(row, w);
    } else {
        return RKL_RAISE_R(h, RKL_UNSUP_ICO, "ICO", 0);
    }
    return w;
}

// Completes the active image's record in memory and marks the header as written; the bytes
// themselves go out in write_file. Sizes are checked before anything is changed.
int ico_write_header(RFILE *h) {
    IcoSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "ICO");
    if (!size_ok(h->xsize) || !size_ok(h->ysize)) return RKL_RAISE(h, RKL_BADVALUE, "Xsize must be either 16, 32, or 64");
    // Must precede the palette loop, which takes the number of colours from im.bits.
    save_active(h);
    IcoImage &im = s->images[static_cast<size_t>(h->active_image)];
    if (h->vlt_out != nullptr) {
        const auto *vlt = static_cast<const uint16_t *>(h->vlt_out);
        // Each vlt_out entry is four 16-bit values: one that is skipped, then red, green and blue.
        // The high byte is the colour, so 0xFF00 gives 255, and the order is reversed for the
        // file.
        for (int i = 0; i < (1 << im.bits); ++i) {
            im.palette[i][0] = static_cast<unsigned char>(vlt[4 * i + 3] >> 8);
            im.palette[i][1] = static_cast<unsigned char>(vlt[4 * i + 2] >> 8);
            im.palette[i][2] = static_cast<unsigned char>(vlt[4 * i + 1] >> 8);
            im.palette[i][3] = 0;
        }
        im.palette_set = true;
    }
    complete_image(s, h->active_image);
    h->flags |= kFlagHeaderWritten;
    return 0;
}

int ico_number_of_images(RFILE *h) {
    IcoSpecs *s = specs_of(h);
    return (h->flags & kFlagMultiImage) && s != nullptr ? s->count : 1;
}

// Does nothing and returns 0 unless the handle is writing. The old images are discarded, so the
// count has to be set before any lines are put.
int ico_set_number_of_images(RFILE *h, int count) {
    IcoSpecs *s = specs_of(h);
    if (!writing(h) || s == nullptr) return 0;
    if (count < 1 || count > kMaxImages) return RKL_RAISE(h, RKL_BADVALUE, "ICO image count");
    try {
        reset_images(s, count);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE(h, RKL_MALLOC, "ICO");
    }
    // Every image starts with the handle's present size and depth; one that needs others gets them
    // after it is selected.
    for (IcoImage &im : s->images) {
        im.xsize = h->xsize;
        im.ysize = h->ysize;
        im.bits = h->bits == 1 ? 1 : 4;
    }
    h->active_image = 0;
    if (count > 1) h->flags |= kFlagMultiImage;
    return 0;
}

int ico_set_active_image(RFILE *h, int image) {
    IcoSpecs *s = specs_of(h);
    if (s == nullptr || image < 0 || image >= s->count) return RKL_RAISE(h, RKL_NOIMAGE, "ICO");
    h->cur_line = 0;
    h->bands = 1;
    if (writing(h)) {
        if (h->bits == 3) return RKL_RAISE(h, RKL_UNSUP_ICO, "ICO");
        // Stores the sizes of the image being left before the handle takes those of the next one.
        save_active(h);
        const IcoImage &next = s->images[static_cast<size_t>(image)];
        // A size of 0 means the image has none yet, so the handle keeps its present one.
        if (next.xsize != 0) h->xsize = next.xsize;
        if (next.ysize != 0) h->ysize = next.ysize;
        h->bits = next.bits;
        h->dtype = next.bits == 1 ? 1 : 2;
        // Makes the first line put into this image complete its header and pick up the palette now
        // in vlt_out.
        h->flags &= ~kFlagHeaderWritten;
    } else {
        const IcoEntry &e = s->entries[static_cast<size_t>(image)];
        h->xsize = e.width;
        h->ysize = e.height;
        const IcoImage &im = s->images[static_cast<size_t>(image)];
        h->bits = im.bit_count;
        h->dtype = im.bit_count == 1 ? 1 : 2;
        // Each image has its own palette, so the handle's table has to follow the selection.
        load_vlt(h, im);
    }
    h->active_image = image;
    return 0;
}

// Gives four 16-bit values for each colour: index, red, green, blue, with the 8-bit colour in the
// high byte. The handle's table is preferred; it is already in red-first order, while the image
// palette needs 2 - c.
int ico_get_vlt(RFILE *h, void *table) {
    auto *out = static_cast<uint16_t *>(table);
    const IcoImage &im = specs_of(h)->images[static_cast<size_t>(h->active_image)];
    const int n = 1 << (im.bit_count > 4 ? 4 : im.bit_count);
    for (int i = 0; i < n; ++i) {
        out[4 * i] = static_cast<uint16_t>(i);
        for (int c = 0; c < 3; ++c)
            out[4 * i + 1 + c] = static_cast<uint16_t>((h->vlt_in != nullptr ? h->vlt_in[3 * i + c] : im.palette[i][2 - c]) << 8);
    }
    return 0;
}

// While writing, answers come from the image's own sizes, because its entry and information header
// are filled only by complete_image. Ids not listed give an int 0 and no error.
int ico_get_hdr_data(RFILE *h, int id, void *value) {
    IcoSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    const int k = h->active_image;
    const IcoImage &im = s->images[static_cast<size_t>(k)];
    switch (id) {
        // The caller's buffer must hold 16 doubles for this id; the others apart from 630 write a
        // single int.
        case 4: std::memset(value, 0, 16 * sizeof(double)); return 0;
        case 5: *v = 2; return 0;
        case 6: *v = 1 << (writing(h) ? im.bits : im.bit_count); return 0;
        case 9: *v = 4; return 0;
        case 402: *v = ico_number_of_images(h); return 0;
        case 507: *v = writing(h) ? im.bits : im.bit_count; return 0;
        case 630: {
            // The mask as rows of packed bits, bottom-up.
            const int w = writing(h) ? im.xsize : s->entries[static_cast<size_t>(k)].width;
            const int hh = writing(h) ? im.ysize : s->entries[static_cast<size_t>(k)].height;
            auto *out = static_cast<unsigned char *>(value);
            // The caller needs one bit per pixel, 128 bytes for a 32 x 32 image. The row padding
            // of the stored mask is dropped while copying.
            std::memset(out, 0, static_cast<size_t>((w * hh + 7) / 8));
            for (int y = 0; y < hh; ++y)
                std::memcpy(out + static_cast<size_t>(y) * packed_row(w, 1), im.mask + static_cast<size_t>(y) * padded_row(w, 1),
                            static_cast<size_t>(packed_row(w, 1)));
            return 0;
        }
        default: *v = 0; return 0;
    }
}

int ico_set_hdr_data(RFILE *h, int id, void *value) {
    IcoSpecs *s = specs_of(h);
    // Read before the id is looked at, so value must point to a readable int for every id, ignored
    // ones included.
    const int v = *static_cast<int *>(value);
    IcoImage &im = s->images[static_cast<size_t>(h->active_image)];
    // The mask is taken before the lock test, so it can still be set once the header is complete.
    // Set the size first: it decides how the incoming rows are split.
    if (id == 630) {
        const auto *in = static_cast<const unsigned char *>(value);
        const int w = h->xsize, hh = h->ysize;
        if (!size_ok(w) || !size_ok(hh)) return RKL_RAISE(h, RKL_BADVALUE, "Xsize must be either 16, 32, or 64");
        std::memset(im.mask, 0, sizeof im.mask);
        for (int y = 0; y < hh; ++y)
            std::memcpy(im.mask + static_cast<size_t>(y) * padded_row(w, 1), in + static_cast<size_t>(y) * packed_row(w, 1),
                        static_cast<size_t>(packed_row(w, 1)));
        return 0;
    }
    if (header_locked(h)) return 0;
    switch (id) {
        case 1:
        case 2:
            if (!size_ok(v)) return RKL_RAISE(h, RKL_BADVALUE, "Xsize must be either 16, 32, or 64");
            // The handle and the image record are changed together, so neither holds a stale size.
            if (id == 1) im.xsize = h->xsize = v; else im.ysize = h->ysize = v;
            return 0;
        case 3:
            if (v == 1) {
                h->bands = 1;
                h->bits = 1;
                im.bits = 1;
            } else if (v == 2) {
                h->bits = 4;
                im.bits = 4;
            } else {
                return RKL_RAISE(h, RKL_BADFORMAT, "ICO");
            }
            h->dtype = v;
            return 0;
        default: return 0;
    }
}

int ico_get_stat(RFILE *h, RasterStat *stat) {
    // Id 507 fills stat->bits directly, and the palette length follows from it: 4 bits give 16
    // entries.
    const int bits = ico_get_hdr_data(h, 507, &stat->bits) == 0 ? stat->bits : 4;
    stat->vlt_type = 2;
    stat->vlt_entries = 1 << bits;
    stat->id9_value = 4;
    return 0;
}

int ico_set_stat(RFILE *h, RasterStat *stat) {
    if (!header_locked(h)) {
        // Everything is checked before the first change, so a refused call leaves the handle as it
        // was.
        if (!size_ok(stat->xsize) || !size_ok(stat->ysize))
            return RKL_RAISE(h, RKL_BADVALUE, "Xsize must be either 16, 32, or 64");
        if (stat->dtype != 1 && stat->dtype != 2) return RKL_RAISE(h, RKL_BADFORMAT, "ICO");
        int v = stat->xsize;
        ico_set_hdr_data(h, 1, &v);
        v = stat->ysize;
        ico_set_hdr_data(h, 2, &v);
        v = stat->dtype;
        ico_set_hdr_data(h, 3, &v);
    }
    // Icons have no tiles, so these fields are cleared even when the header is locked and the rest
    // is ignored.
    stat->tile_width = stat->tiles_across = stat->tiles_down = 0;
    return 0;
}

// Sets the line the next access uses. With a scaled view active, line counts view lines and is
// converted to an image line.
int ico_seek(RFILE *h, int line) {
    int source = line;
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "ICO");
        q->view_line = line;
        q->state |= kSquetchReload;
        source = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    } else if (line < 0 || line >= h->ysize) {
        return RKL_RAISE(h, RKL_PASTEND, "ICO");
    }
    h->cur_line = source;
    return 0;
}

void ico_rewind(RFILE *h) {
    h->cur_line = 0;
    squetch_reset(h);
}

// Clearing the pointer makes a second call harmless, as deleting null does nothing.
void ico_free_specs(RFILE *h) {
    delete specs_of(h);
    h->specs = nullptr;
}

namespace {
void write_file(RFILE *h);
}

void ico_close(RFILE *h) {
    IcoSpecs *s = specs_of(h);
    if (s != nullptr && writing(h)) {
        // Building the file can run out of memory. Catching that here turns it into an error on
        // the handle and still lets the data be freed.
        try {
            write_file(h);
        } catch (const std::bad_alloc &) {
            RKL_WRITE_FAILED_WORD(h, RKL_MALLOC, "ICO");
        }
    }
    ico_free_specs(h);
}

}  // extern "C"

namespace {

// Writes the directory and every image (the whole file) at close.
void write_file(RFILE *h) {
    IcoSpecs *s = specs_of(h);
    {
        // The active image's latest sizes may exist only on the handle.
        save_active(h);
        bool ok = true;
        for (int k = 0; k < s->count; ++k) {
            if (!size_ok(s->images[static_cast<size_t>(k)].xsize) || !size_ok(s->images[static_cast<size_t>(k)].ysize)) {
                ok = false;
                RKL_WRITE_FAILED_WORD(h, RKL_BADVALUE, "Xsize must be either 16, 32, or 64");
                break;
            }
            // Every image is completed again, including those that never received a line; their
            // maps are still zero, so all their pixels have index 0.
            complete_image(s, k);
        }
        std::vector<unsigned char> out(6 + 16 * static_cast<size_t>(s->count));
        store_u16(out.data(), 0);
        store_u16(out.data() + 2, 1);
        store_u16(out.data() + 4, static_cast<uint16_t>(s->count));
        // Image data starts right after the directory: at 6 + 16 * 2 = 38 for two images. If the
        // first takes 744 bytes, the second starts at 782.
        uint32_t offset = static_cast<uint32_t>(out.size());
        for (int k = 0; k < s->count && ok; ++k) {
            IcoEntry &e = s->entries[static_cast<size_t>(k)];
            e.offset = offset;
            unsigned char *p = out.data() + 6 + 16 * k;
            p[0] = static_cast<unsigned char>(e.width);
            p[1] = static_cast<unsigned char>(e.height);
            p[2] = static_cast<unsigned char>(e.colours);
            p[3] = 0;
            store_u16(p + 4, static_cast<uint16_t>(e.planes));
            store_u16(p + 6, static_cast<uint16_t>(e.bit_count));
            store_u32(p + 8, e.bytes_in_res);
            store_u32(p + 12, e.offset);
            offset += e.bytes_in_res;
        }
        // Appends the images in directory order, each as header, palette, colour map and mask; the
        // offsets computed above depend on this.
        for (int k = 0; k < s->count && ok; ++k) {
            const IcoImage &im = s->images[static_cast<size_t>(k)];
            // Starts as zeros, so the compression, resolution and colour count fields not stored
            // below are written as 0.
            unsigned char head[40] = {};
            store_u32(head, 40);
            store_u32(head + 4, static_cast<uint32_t>(im.width));
            store_u32(head + 8, static_cast<uint32_t>(im.height));
            store_u16(head + 12, static_cast<uint16_t>(im.planes));
            store_u16(head + 14, static_cast<uint16_t>(im.bit_count));
            store_u32(head + 20, static_cast<uint32_t>(im.image_size));
            out.insert(out.end(), head, head + 40);
            for (int i = 0; i < (1 << im.bit_count); ++i) out.insert(out.end(), im.palette[i], im.palette[i] + 4);
            out.insert(out.end(), im.colour_map, im.colour_map + map_bytes(im.xsize, im.ysize, im.bit_count, true));
            out.insert(out.end(), im.mask, im.mask + map_bytes(im.xsize, im.ysize, 1, true));
        }
        if (ok) {
            h->io_rewind(h->stream);
            if (!put(h, out.data(), out.size())) RKL_RAISE(h, RKL_WRITEFAIL, "XOR MAP");
        }
    }
}

}  // namespace

namespace {

// Shared by the read and write opens; the routines tell the two modes apart through writing().
constexpr RklSlots kIcoSlots = {
    .Getline = rkl_generic_getline,
    .Get_line = ico_get_line,
    .Putline = ico_putline,
    .Put_line = ico_putline,
    .Get_hdr_data = ico_get_hdr_data,
    .Set_hdr_data = ico_set_hdr_data,
    .Get_stat = ico_get_stat,
    .Set_stat = ico_set_stat,
    .Get_vlt = ico_get_vlt,
    .Get_format = ico_get_format,
    .Wrt_hdr = ico_write_header,
    .Seek = ico_seek,
    .Number_of_images = ico_number_of_images,
    .Set_number_of_images = ico_set_number_of_images,
    .Set_active_image = ico_set_active_image,
    .Rewind = ico_rewind,
    .Close = ico_close,
    .Free_specs = ico_free_specs,
};

// Supplies this format's release routine to the common helper, so error paths in ico_open_read
// need no cleanup of their own.
RFILE *fail_open(RFILE *h, int word, const char *note) { return rastkit::fail_open(h, ico_free_specs, word, note); }

// Reads `n` bytes of a map at the stream position into rows of the padded
// stride (from unpadded rows when the file has them).
bool read_map(RFILE *h, unsigned char *out, int w, int rows, int bits, bool padded) {
    // Rows are read at their stored length but placed at the padded stride, so the rest of the
    // code deals with one layout only.
    const int stored = padded ? padded_row(w, bits) : packed_row(w, bits);
    const int stride = padded_row(w, bits);
    std::vector<unsigned char> buf;
    try {
        buf.resize(static_cast<size_t>(stored) * rows);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (h->io_read(buf.data(), 1, buf.size(), h->stream) != buf.size()) return false;
    for (int y = 0; y < rows; ++y)
        std::memcpy(out + static_cast<size_t>(y) * stride, buf.data() + static_cast<size_t>(y) * stored, static_cast<size_t>(stored));
    return true;
}

}  // namespace

// Loads the directory, then every image, and finally sets up the handle for image 0. A single
// unsupported or cut-off image makes the whole open fail.
extern "C" RFILE *ico_open_read(RFILE *h) {
    auto *s = new (std::nothrow) IcoSpecs;
    if (s == nullptr) return fail_open(h, RKL_MALLOC, "ICO");
    // Attached at once, so that the failure paths below can release it through the handle.
    h->specs = s;
    if (h->io_seek(h->stream, 0, 2) != 0) return fail_open(h, RKL_READFAIL, "ICONDIR");
    const int64_t size = h->io_tell(h->stream);
    unsigned char dir[6];
    h->io_rewind(h->stream);
    if (h->io_read(dir, 1, 6, h->stream) != 6) return fail_open(h, RKL_READFAIL, "ICONDIR");
    s->reserved = load_u16(dir);
    s->type = load_u16(dir + 2);
    const int count = load_u16(dir + 4);
    // Every image needs its entry and at least its information header.
    if (count < 1 || count > kMaxImages || 6 + 56 * static_cast<int64_t>(count) > size)
        return fail_open(h, RKL_READFAIL, "ICONDIRENTRY");
    try {
        // The count has been checked against the file size by now, so a short file cannot cause a
        // large allocation.
        reset_images(s, count);
    } catch (const std::bad_alloc &) {
        return fail_open(h, RKL_MALLOC, "ICO");
    }
    for (int k = 0; k < count; ++k) {
        unsigned char p[16];
        if (h->io_read(p, 1, 16, h->stream) != 16) return fail_open(h, RKL_READFAIL, "ICONDIRENTRY");
        IcoEntry &e = s->entries[static_cast<size_t>(k)];
        e.width = p[0];
        e.height = p[1];
        e.colours = p[2];
        e.reserved = p[3];
        e.planes = load_u16(p + 4);
        e.bit_count = load_u16(p + 6);
        e.bytes_in_res = load_u32(p + 8);
        e.offset = load_u32(p + 12);
    }
    for (int k = 0; k < count; ++k) {
        IcoEntry &e = s->entries[static_cast<size_t>(k)];
        IcoImage &im = s->images[static_cast<size_t>(k)];
        if (!size_ok(e.width) || !size_ok(e.height)) return fail_open(h, RKL_UNSUP_ICO, "ICO size");
        unsigned char p[40];
        // The sum is made in 64 bits, since an offset near the 32-bit limit would otherwise wrap
        // and pass the test.
        if (static_cast<int64_t>(e.offset) + 40 > size || h->io_seek(h->stream, e.offset, 0) != 0 ||
            h->io_read(p, 1, 40, h->stream) != 40)
            return fail_open(h, RKL_READFAIL, "BITMAPINFOHEADER");
        im.header_size = static_cast<int32_t>(load_u32(p));
        im.width = static_cast<int32_t>(load_u32(p + 4));
        im.height = static_cast<int32_t>(load_u32(p + 8));
        im.planes = load_u16(p + 12);
        im.bit_count = load_u16(p + 14);
        im.compression = static_cast<int32_t>(load_u32(p + 16));
        im.image_size = static_cast<int32_t>(load_u32(p + 20));
        // Bit count 3 is let in: such an image opens and its palette and mask can be queried, but
        // ico_get_line refuses its lines.
        if (im.bit_count != 1 && im.bit_count != 3 && im.bit_count != 4) return fail_open(h, RKL_UNSUP_ICO, "ICO bit count");
        // The palette is read straight after these 40 bytes, so a longer header would shift
        // everything behind it.
        if (im.header_size != 40 || im.compression != 0) return fail_open(h, RKL_UNSUP_ICO, "ICO header");
        const int colours = 1 << im.bit_count;
        for (int i = 0; i < colours; ++i) {
            if (h->io_read(im.palette[i], 1, 4, h->stream) != 4) return fail_open(h, RKL_READFAIL, "XOR MAP");
        }
        // Maps without the 32-bit row padding are told apart by the size
        // the entry gives the image.
        const int w = e.width, hh = e.height, bc = im.bit_count;
        // For 16 x 16 with 2 colours the unpadded total is 40 + 8 + 32 + 32 = 112, the padded one
        // 40 + 8 + 64 + 64 = 176. At 32 x 32 both are equal and the choice makes no difference.
        const uint32_t unpadded = static_cast<uint32_t>(40 + 4 * colours + map_bytes(w, hh, bc, false) + map_bytes(w, hh, 1, false));
        const uint32_t padded_total = static_cast<uint32_t>(40 + 4 * colours + map_bytes(w, hh, bc, true) + map_bytes(w, hh, 1, true));
        const bool padded = !(e.bytes_in_res == unpadded && unpadded != padded_total);
        if (!read_map(h, im.colour_map, w, hh, bc, padded) || !read_map(h, im.mask, w, hh, 1, padded))
            return fail_open(h, RKL_READFAIL, "XOR MAP");
        im.xsize = w;
        im.ysize = hh;
        im.bits = bc;
    }
    // Has to exist before load_vlt runs, which returns without copying when the table is null. The
    // size matches the 768 bytes cleared there.
    h->vlt_in = static_cast<unsigned char *>(std::calloc(256, 3));
    if (h->vlt_in == nullptr) return fail_open(h, RKL_MALLOC, "ICO");
    h->vlt_in_entries = 256;
    h->vlt_bits = 8;
    h->active_image = 0;
    load_vlt(h, s->images[0]);
    h->xsize = s->entries[0].width;
    h->ysize = s->entries[0].height;
    h->standard = 9;
    h->active_overview = -2;
    if (count > 1) h->flags |= kFlagMultiImage;
    install_slots(h, kIcoSlots);
    // Also sets the handle's bits and bands from image 0, so active_image must already be set.
    h->dtype = ico_get_format(h);
    h->last_error = 0;
    return h;
}

// Starts with one blank 16-colour image that has no size yet; the caller has to set one before the
// first line or header call.
extern "C" int ico_open_write(RFILE *h) {
    auto *s = new (std::nothrow) IcoSpecs;
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "ICO");
    try {
        reset_images(s, 1);
    } catch (const std::bad_alloc &) {
        delete s;
        return RKL_RAISE(h, RKL_MALLOC, "ICO");
    }
    // Attached only after the allocation has succeeded, so the failure path above can delete the
    // data without leaving a dangling pointer on the handle.
    h->specs = s;
    h->io_rewind(h->stream);
    h->bits = 4;
    h->dtype = 2;
    install_slots(h, kIcoSlots);
    return 0;
}

namespace {

const RklStandard kIcoStandards[] = {{9, "ICO", false}};
// Decides from the first bytes alone; limits such as the bit count of each image are left to
// ico_open_read.
bool identify(RklProbe &p) { return ico_is_icon(p.head) != 0; }
RFILE *open(RklProbe &p) { return ico_open_read(p.h); }

}  // namespace

const RklFormat kIcoFormat = {"ICO", identify, open, ico_open_write, kIcoStandards, 1, nullptr,
                              0, RKL_UNSUP_ICO, nullptr, nullptr};
