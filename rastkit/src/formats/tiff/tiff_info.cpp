// TIFF header data, data types, colour tables, packets, any tag by number,
// several images and overviews, and the slot table.
#include "rastkit/src/formats/tiff/tiff.h"

#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rastkit;
using tiff::tif_copy_settings;

namespace {

constexpr const char *kInfo = "TIFF/tifinfo";
constexpr const char *kOv = "TIFF/tifov";
constexpr const char *kMulti = "TIFF/tifmulti";

int &as_int(void *v) { return *static_cast<int *>(v); }

TiffDirectory *nth(RFILE *h, int n) {
    TiffDirectory *d = tiff::first(h);
    for (int i = 0; i < n && d != nullptr; ++i) d = d->next;
    return d;
}

// Makes `d` the active directory and gives the handle its geometry.
void activate(RFILE *h, TiffDirectory *d) {
    h->specs = d;
    tiff::drop_strip(d);
    tiff::set_handle_from(h, d);
    h->cur_line = 0;
}

// Sets the samples, bits, photometric and compression that stand for data type `t`, on the
// directory and the handle together. An unknown type is refused before either is changed.
int tif_set_type(RFILE *h, TiffDirectory *d, int t) {
    int samples = 1, bits = 8, photometric = 1;
    switch (t) {
        // Bilevel images are written white-is-zero: a set bit of a line is
        // a black pixel, as the peers read it.
        case 1: case 9: case 23: case 24: bits = 1; photometric = 0; break;
        case 2: case 10: case 29: case 30: break;
        case 3: bits = 16; break;
        case 4: case 5: bits = 32; break;
        case 25: case 27: case 28: case 31: samples = 3; photometric = 2; break;
        case 32: case 67: case 69: samples = 4; photometric = 5; break;
        default: return raise(h, RKL_BADVALUE, kInfo, __LINE__, "data type", 1);
    }
    d->samples = static_cast<uint16_t>(samples);
    std::fill(d->bits, d->bits + kTiffMaxSamples, static_cast<uint16_t>(bits));
    d->photometric = static_cast<uint16_t>(photometric);
    // A colour table, given on the handle or already in the directory, turns a one-sample image
    // into a palette image, photometric 3.
    if (samples == 1 && (h->vlt_out != nullptr || (d->flags & kTdColourMap))) d->photometric = 3;
    int c = 1;
    if (t == 9 || t == 10) c = 32773;
    else if (t == 23) c = 2;
    else if (t == 24) c = 4;
    else if (t == 27 || t == 29 || t == 67) c = 5;
    d->compression = static_cast<uint16_t>(c);
    tiff::set_compression_kind(h, c);
    h->bands = samples;
    h->bits = bits;
    // The type is kept as asked, not worked out again: tif_get_format would turn type 10 into 29.
    h->dtype = t;
    return 0;
}

// A sample value of the file as the reads deliver it (samples narrowed to
// their high byte).
int delivered_value(const TiffDirectory *d, int32_t v) {
    // With 8 bits dropped, a stored 65280 is reported as 255. The unsigned shift keeps a 32-bit
    // value with its top bit set from coming out negative.
    const int narrowed = d->bits[0] - tiff::delivered_bits(d);
    return narrowed > 0 ? static_cast<int>(static_cast<uint32_t>(v) >> narrowed) : v;
}

// The TIFF orientations 1 to 8 map to scan codes through the table, and a value outside that range
// counts as orientation 1, code 4. tif_set_scan_code holds the inverse table, so the two must be
// changed together.
int tif_scan_code(int orientation) {
    static const int codes[] = {4, 5, 7, 6, 0, 1, 3, 2};
    return orientation >= 1 && orientation <= 8 ? codes[orientation - 1] : 4;
}

void tif_set_scan_code(TiffDirectory *d, int code) {
    static const int orientations[] = {5, 6, 8, 7, 1, 2, 4, 3};
    d->orientation = static_cast<uint16_t>(code >= 0 && code <= 7 ? orientations[code] : 1);
}

// A negative `v` is pixels per inch, a positive one micrometres per pixel, and 0 stands for 72
// with no unit. -300 is stored as 300/1 with unit 2, and tif_resolution turns it back into -300.
void tif_set_resolution(TiffDirectory *d, int v) {
    if (v == 0) {
        d->xres[0] = d->yres[0] = 72;
        d->xres[1] = d->yres[1] = 1;
        d->res_unit = 1;
    } else if (v < 0) {
        d->res_unit = 2;
        d->xres[0] = static_cast<uint32_t>(-static_cast<int64_t>(v));
        d->xres[1] = 1;
        if (d->pixel_aspect != 0) {
            d->yres[0] = static_cast<uint32_t>(d->pixel_aspect * -static_cast<double>(v));
            d->yres[1] = static_cast<uint32_t>(d->pixel_aspect);
        } else {
            d->yres[0] = d->xres[0];
            d->yres[1] = 1;
        }
    } else {
        d->res_unit = 3;
        // Unit 3 is the centimetre, which holds 10000 micrometres: 50 per pixel is stored as
        // 10000/50, or 200 pixels per centimetre.
        d->xres[0] = 10000;
        d->xres[1] = static_cast<uint32_t>(v);
        if (d->pixel_aspect != 0) {
            d->yres[0] = static_cast<uint32_t>(d->pixel_aspect * 10000);
            d->yres[1] = static_cast<uint32_t>(d->pixel_aspect * v);
        } else {
            d->yres[0] = 10000;
            d->yres[1] = static_cast<uint32_t>(v);
        }
    }
}

// Grows the chain to `count` overviews and leaves it alone when it already has that many, so it
// does not remove any. New directories go at the end with size 0, and the size is set later.
int tif_set_overview_count(RFILE *h, int count) {
    TiffDirectory *f = tiff::first(h);
    if (count <= f->overview_count) return 0;
    TiffDirectory *last = f;
    while (last->next != nullptr) last = last->next;
    for (int i = f->overview_count; i < count; ++i) {
        auto *n = new (std::nothrow) TiffDirectory;
        if (n == nullptr) return raise(h, RKL_MALLOC, kOv, __LINE__, "Malloc Failed", 1);
        tif_copy_settings(n, last);
        n->subfile_type = 1;
        n->width = n->length = 0;
        last->next = n;
        n->prev = last;
        last = n;
    }
    for (TiffDirectory *d = f; d != nullptr; d = d->next) d->overview_count = static_cast<uint16_t>(count);
    return 0;
}


// Looks among the entries read from the file first and then among the tags added by
// tif_add_user_tag. For a tag that is found, type and count are filled in before the value is
// fetched, so they are set even when no buffer was given.
int tif_find_tag(RFILE *h, TiffDirectory *d, TiffTagRequest *req, void *buffer) {
    for (const TiffEntry &e : d->entries) {
        if (e.tag != req->tag) continue;
        req->type = e.type;
        req->count = e.count;
        const uint16_t order = d->byte_order;
        int size = 0;
        switch (e.type) {
            case 1: case 2: size = 1; break;
            case 3: size = 2; break;
            case 4: size = 4; break;
            case 5: size = 8; break;
            default: return raise(h, RKL_NOTAG, kInfo, __LINE__, "Invalid user tag", 1);
        }
        if (!readable(h)) return 0;
        const uint64_t bytes = uint64_t{e.count} * static_cast<uint64_t>(size);
        // A value of up to four bytes sits in the entry itself, in place of an offset; two 16-bit
        // numbers fit, three do not.
        if (bytes <= 4) {
            std::memcpy(&req->value, &e.value, 4);
            return 0;
        }
        if (buffer == nullptr) return raise(h, RKL_NOOUTBUF2, kInfo, __LINE__, "Tag not found.\n", 1);
        uint32_t off = e.value;
        // The entry keeps this field in the byte order of the file, so a big-endian (0x4D4D)
        // offset is swapped before it is used.
        if (order == 0x4D4D) off = __builtin_bswap32(off);
        if (h->io_seek(h->stream, h->data_offset + int64_t{off}, SEEK_SET) != 0 ||
            h->io_read(buffer, 1, static_cast<size_t>(bytes), h->stream) != bytes)
            return raise(h, RKL_READFAIL, kInfo, __LINE__, "tag value", 1);
        return 0;
    }
    for (const TiffUserTag &u : d->user_tags) {
        if (u.tag != req->tag) continue;
        req->type = u.type;
        req->count = u.count;
        if (u.data.size() <= 4) std::memcpy(&req->value, u.data.data(), u.data.size());
        else if (buffer != nullptr) std::memcpy(buffer, u.data.data(), u.data.size());
        return 0;
    }
    return raise(h, RKL_NOTAG, kInfo, __LINE__, "Tag not found.\n", 1);
}

int tif_add_user_tag(RFILE *h, TiffDirectory *d, const TiffTagRequest *req) {
    // These tags describe things such as size, coding, colour map and data location, which the
    // directory holds in fields of its own, so a user copy is refused.
    static const uint16_t refused[] = {256, 257, 259, 262, 273, 274, 278, 279, 284, 317, 320, 322, 323, 324, 325};
    for (uint16_t t : refused) {
        if (req->tag == t) return raise(h, RKL_NOTAG, kInfo, __LINE__, "Tag not found", 1);
    }
    int size = 0;
    switch (req->type) {
        case 1: case 2: size = 1; break;
        case 3: size = 2; break;
        case 4: size = 4; break;
        case 5: size = 8; break;
        default: return raise(h, RKL_BADVALUE, kInfo, __LINE__, "Bad generic tag", 1);
    }
    const uint64_t bytes = uint64_t{req->count} * static_cast<uint64_t>(size);
    if (bytes > (1u << 24)) return raise(h, RKL_BADVALUE, kInfo, __LINE__, "Bad generic tag", 1);
    TiffUserTag u{req->tag, req->type, req->count, {}};
    u.data.resize(static_cast<size_t>(bytes));
    if (bytes <= 4) std::memcpy(u.data.data(), &req->value, static_cast<size_t>(bytes));
    else {
        // Above four bytes, `value` carries the address of the caller's data. The bytes are copied
        // into the tag, so that memory need not outlive the call.
        const void *src = reinterpret_cast<const void *>(static_cast<uintptr_t>(req->value));
        if (src == nullptr) return raise(h, RKL_NOOUTBUF2, kInfo, __LINE__, "tag value", 1);
        std::memcpy(u.data.data(), src, static_cast<size_t>(bytes));
    }
    d->user_tags.push_back(std::move(u));
    d->flags |= kTdUserTagsChanged;
    return 0;
}

}  // namespace

namespace tiff {

// Settings a new image or overview takes over from another directory.
void tif_copy_settings(TiffDirectory *dst, const TiffDirectory *src) {
    dst->samples = src->samples;
    std::copy(src->bits, src->bits + kTiffMaxSamples, dst->bits);
    dst->byte_order = 0x4949;
    dst->compression = src->compression;
    dst->predictor = src->predictor;
    dst->photometric = src->photometric;
    dst->planar = src->planar;
    // 0xFFFFFFFF, the whole image in one strip, is carried over; another strip height is not and
    // becomes 0.
    dst->rows_per_strip = src->rows_per_strip == 0xFFFFFFFF ? 0xFFFFFFFF : 0;
    dst->tile_width = src->tile_width;
    dst->tile_length = src->tile_length;
    // Of the source's flags, just tiling and the colour map carry over; the rest mark a directory
    // that has nothing in the file yet.
    dst->flags = (src->flags & (kTdTiled | kTdColourMap)) | kTdCopied | kTdNotWritten | kTdNoEntries | kTdStripsNew;
    std::copy(src->xres, src->xres + 2, dst->xres);
    std::copy(src->yres, src->yres + 2, dst->yres);
    dst->res_unit = src->res_unit;
    dst->pixel_aspect = src->pixel_aspect;
    std::copy(src->overview_block, src->overview_block + 16, dst->overview_block);
    std::copy(src->colour_map, src->colour_map + 768, dst->colour_map);
    dst->colour_entries = src->colour_entries;
}

// The matrix packet (type 2, code 10, 64 words) of the application packets
// becomes the directory's matrix.  Packet lengths are unsigned 32-bit
// values (low word, high word).
void tif_find_matrix_packet(TiffDirectory *d) {
    size_t i = 0;
    while (i + 4 <= d->packets.size()) {
        const uint32_t len = d->packets[i + 2] | uint32_t{d->packets[i + 3]} << 16;
        // Compared by subtraction, so a huge length cannot wrap the sum; a packet reaching past
        // the end stops the search without a matrix.
        if (len > d->packets.size() - i - 4) return;
        if (d->packets[i] == 2 && d->packets[i + 1] == 10 && len >= 64) {
            std::memcpy(d->matrix, d->packets.data() + i + 4, sizeof d->matrix);
            d->flags |= kTdMatrix;
            return;
        }
        // Steps over the header and the data: a packet of 10 words at 0 puts the next one at 14. A
        // length of 0 still moves on by four, so the loop ends.
        i += 4 + len;
    }
}

void install_slots(RFILE *h, bool reading) {
    h->Getline = rkl_generic_getline;
    h->Get_line = tif_get_line;
    h->Getlinefromtile = rkl_getline_from_tiles;
    h->Getrleline = tif_get_rle_line;
    if (reading) h->Get_interleaved = tif_get_interleaved;
    h->Putline = tif_put_line;
    h->Put_line = tif_put_line_by_photometric;
    h->Gettile = tif_get_tile;
    h->Puttile = tif_put_tile;
    h->Get_hdr_data = tif_get_hdr_data;
    h->Set_hdr_data = tif_set_hdr_data;
    h->Get_stat = tif_get_stat;
    h->Set_stat = tif_set_stat;
    h->Get_vlt = tif_get_vlt;
    h->Get_format = tif_get_format;
    h->Get_packet = tif_get_packet;
    h->Put_packet = tif_put_packet;
    h->init_ov = tif_init_ov;
    h->setactiveov = tif_set_active_ov;
    h->Number_of_images = tif_number_of_images;
    h->Set_number_of_images = tif_set_number_of_images;
    h->Set_active_image = tif_set_active_image;
    // tif_put_comp_data compares this slot with tif_write_header to recognise a TIFF handle, so
    // replacing it would make that call refuse.
    h->Wrt_hdr = tif_write_header;
    h->Close = tif_close;
    h->Free_specs = tif_free_specs;
    h->Seek = tif_seek;
    h->Rewind = tif_rewind;
    h->Randomize = tif_randomize;
    h->Get_image_offset = tif_image_offset;
    install_extra_slots(h);
}

}  // namespace tiff

extern "C" {

// The reverse of tif_set_resolution for the x axis: negative is pixels per inch, positive
// micrometres per pixel, and 0 means no usable value.
int tif_resolution(const TiffDirectory *d) {
    if (d->xres[1] == 0) return 0;
    switch (d->res_unit) {
        case 0: case 1: case 2: return -static_cast<int>(d->xres[0] / d->xres[1]);
        case 3:
            // micrometres per pixel; no resolution when the numerator is 0
            if (d->xres[0] == 0) return 0;
            // Multiplied in 64 bits, as a 32-bit denominator times 10000 can overflow. 118/1 per
            // centimetre gives 10000 / 118 = 84 after truncation.
            return static_cast<int>(uint64_t{d->xres[1]} * 10000 / d->xres[0]);
        default: return 0;
    }
}

// Works out the data type from samples, bits and compression; without a directory it uses the
// handle's bands and bits and assumes no compression.
int tif_get_format(RFILE *h) {
    TiffDirectory *d = tiff::active(h);
    const int bands = d != nullptr ? d->samples : h->bands;
    const int bits = d != nullptr ? d->bits[0] : h->bits;
    const int comp = d != nullptr ? d->compression : 1;
    if (bands == 3) return comp == 1 ? 28 : 27;
    if (bands == 4) return comp == 1 ? 69 : 67;
    if (bands != 1) return 2;
    if (bits != 1) {
        // wider samples keep their width whatever the compression
        if (bits > 16) return 4;
        if (bits > 8) return 3;
        return comp == 1 ? 2 : 29;
    }
    if (comp == 4) return 24;
    // Modified Huffman (2) and Group 3 (3) share type 23, so the compression cannot be told from
    // the type alone; 9 likewise covers LZW and PackBits.
    if (comp == 2 || comp == 3) return 23;
    return comp == 1 ? 1 : 9;
}

// Answers a header item by number. `value` is written as an int, except for the matrix (4), the
// eight bytes of 26 and the tag request (509), so the caller must supply the matching storage.
int tif_get_hdr_data(RFILE *h, int id, void *value) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || value == nullptr) return raise(h, RKL_BADVALUE, kInfo, __LINE__, "tif_get_hdr_data", 1);
    switch (id) {
        case 4: std::memcpy(value, d->matrix, sizeof d->matrix); return 0;
        case 5: as_int(value) = d->photometric == 3 ? 2 : 0; return 0;
        // A palette has one entry per possible sample value, 16 for 4 bits and 256 for 8. The cap
        // at 16 bits keeps the shift within an int.
        case 6: as_int(value) = d->photometric == 3 ? (1 << std::min<int>(d->bits[0], 16)) : 0; return 0;
        case 7: as_int(value) = static_cast<int>(d->packet_words); return 0;
        case 8: as_int(value) = tif_resolution(d); return 0;
        case 9: as_int(value) = tif_scan_code(d->orientation); return 0;
        // The range of the samples as reads deliver them.
        case 22: as_int(value) = delivered_value(d, d->min_value[0]); return 0;
        case 23: as_int(value) = delivered_value(d, d->max_value[0]); return 0;
        case 26: std::memset(value, 0, 8); return 0;
        case 100:
            as_int(value) = (d->flags & kTdTiled) ? static_cast<int>(d->shown_tile_width != 0 ? d->shown_tile_width : d->tile_width) : 0;
            return 0;
        case 104:
            as_int(value) = (d->flags & kTdTiled) ? static_cast<int>(d->shown_tile_length != 0 ? d->shown_tile_length : d->tile_length) : 0;
            return 0;
        case 101: as_int(value) = static_cast<int>(d->tiles_across); return 0;
        case 102: as_int(value) = static_cast<int>(d->tiles_down); return 0;
        // The overview count and the overview word belong to the whole chain and are read from its
        // first directory, whichever image or overview is active.
        case 200: as_int(value) = tiff::first(h)->overview_count; return 0;
        case 201: as_int(value) = tiff::first(h)->overview_block[0] & 3; return 0;
        case 400: case 401: as_int(value) = 4096; return 0;
        case 501: as_int(value) = d->compression; return 0;
        case 502: as_int(value) = d->predictor; return 0;
        case 503: as_int(value) = d->planar; return 0;
        case 504: as_int(value) = d->photometric; return 0;
        case 505: as_int(value) = static_cast<int>(d->rows_per_strip); return 0;
        case 509: {
            auto *req = static_cast<TiffTagRequest *>(value);
            // On entry `value` holds the address of the caller's buffer; for a value of up to four
            // bytes tif_find_tag overwrites it with the value itself.
            void *buffer = reinterpret_cast<void *>(static_cast<uintptr_t>(req->value));
            return tif_find_tag(h, d, req, buffer);
        }
        default: as_int(value) = 0; return 0;
    }
}

int tif_set_hdr_data(RFILE *h, int id, void *value) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || value == nullptr) return raise(h, RKL_BADVALUE, kInfo, __LINE__, "tif_set_hdr_data", 1);
    // Once the header is written and this directory is not marked as pending, its size and data
    // type are frozen: the calls for 1, 2 and 3 succeed without changing anything. A directory
    // added later is still open to them.
    const bool fixed = (h->flags & kFlagHeaderWritten) != 0 && !(d->flags & kTdNotWritten);
    // While an overview is active, just its size, its tiling and the overview word can be set;
    // other items are ignored and report success.
    if (h->active_overview >= 0 && id != 1 && id != 2 && id != 100 && id != 201) return 0;
    const int v = as_int(value);
    switch (id) {
        case 1:
            if (fixed) return 0;
            if (v <= 0 || v > kTiffMaxSide) return raise(h, RKL_BADVALUE, kInfo, __LINE__, "width", 1);
            d->width = static_cast<uint32_t>(v);
            h->xsize = v;
            return 0;
        case 2:
            if (fixed) return 0;
            if (v <= 0 || v > kTiffMaxSide) return raise(h, RKL_BADVALUE, kInfo, __LINE__, "height", 1);
            d->length = static_cast<uint32_t>(v);
            h->ysize = v;
            return 0;
        case 3: return fixed ? 0 : tif_set_type(h, d, v);
        case 4:
            std::memcpy(d->matrix, value, sizeof d->matrix);
            d->flags &= ~kTdMatrix;
            for (double m : d->matrix) {
                if (m != 0) d->flags |= kTdMatrix;
            }
            return 0;
        case 5:
            if (v == 0) { d->flags &= ~kTdColourMap; d->colour_entries = 0; return 0; }
            // -1 marks a colour table whose entry count is not known yet, for which tif_get_vlt
            // copies no colours. A count given earlier through item 6 is kept.
            if (v == 1 || v == 2) { d->flags |= kTdColourMap; if (d->colour_entries == 0) d->colour_entries = -1; if (d->samples == 1) d->photometric = 3; return 0; }
            return raise(h, RKL_BADFIELD, kInfo, __LINE__, "Field cannot be modified", 1);
        case 6:
            if (v == 0) { d->flags &= ~kTdColourMap; d->colour_entries = 0; return 0; }
            if (v < 0 || v > 256) return raise(h, RKL_BADVALUE, kInfo, __LINE__, "colour entries", 1);
            // Items 5 and 6 may come in either order. With 5 first, the count is already nonzero
            // and the map is switched on here; with 6 first, the count waits until item 5 sets the
            // flag.
            if (d->colour_entries != 0) { d->flags |= kTdColourMap; if (d->samples == 1) d->photometric = 3; }
            d->colour_entries = v;
            return 0;
        case 7:
            if (v == 0) d->packet_words = 0;
            else d->packet_words += static_cast<uint32_t>(v);
            return 0;
        case 8: tif_set_resolution(d, v); return 0;
        case 9: tif_set_scan_code(d, v); return 0;
        case 22: std::fill(d->min_value, d->min_value + kTiffMaxSamples, v); return 0;
        case 23: std::fill(d->max_value, d->max_value + kTiffMaxSamples, v); return 0;
        case 100: case 104:
            if (h->flags & kFlagTiled) {
                // The tile size comes from the handle's tiling, not from `value`, so that has to
                // be set first. TIFF wants both sides in multiples of 16: 256 passes, 100 does
                // not.
                if (h->tile_info == nullptr || h->tile_info->tile_width % 16 != 0 || h->tile_info->tile_height % 16 != 0)
                    return raise(h, RKL_TILESIZE, kInfo, __LINE__, "Invalid tile size", 1);
                d->flags |= kTdTiled;
                d->tile_width = static_cast<uint32_t>(h->tile_info->tile_width);
                d->tile_length = static_cast<uint32_t>(h->tile_info->tile_height);
            } else {
                d->flags &= ~kTdTiled;
            }
            return 0;
        case 200: return tif_set_overview_count(h, v);
        case 201:
            tiff::first(h)->overview_block[0] = (tiff::first(h)->overview_block[0] & ~3) | (v & 3);
            return 0;
        case 501: {
            const int c = v == 0 ? 1 : v;
            if (c != 1 && c != 2 && c != 3 && c != 4 && c != 5 && c != 32773)
                return raise(h, RKL_UNSUP_TIFF, kInfo, __LINE__, "Tiff compression type", 1);
            d->compression = static_cast<uint16_t>(c);
            tiff::set_compression_kind(h, c);
            // The type depends on the compression and has to follow it: a bilevel image set to 4
            // becomes type 24.
            h->dtype = tif_get_format(h);
            return 0;
        }
        case 502:
            if (v != 1 && v != 2) return raise(h, RKL_BADVALUE, kInfo, __LINE__, "predictor", 1);
            d->predictor = static_cast<uint16_t>(v);
            return 0;
        case 503:
            if (v != 1 && v != 2) return raise(h, RKL_BADVALUE, kInfo, __LINE__, "planar configuration", 1);
            d->planar = static_cast<uint16_t>(v);
            return 0;
        case 504: d->photometric = static_cast<uint16_t>(v); return 0;
        case 505: d->rows_per_strip = static_cast<uint32_t>(v); return 0;
        case 509: return tif_add_user_tag(h, d, static_cast<TiffTagRequest *>(value));
        default: return 0;
    }
}

int tif_get_stat(RFILE *h, RasterStat *s) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr) return 0;
    s->overviews = tiff::first(h)->overview_count;
    s->overview_word = tiff::first(h)->overview_block[0] & 3;
    s->bits = tiff::delivered_bits(d);
    s->id8_value = tif_resolution(d);
    s->id9_value = tif_scan_code(d->orientation);
    s->vlt_type = d->photometric == 3 ? 2 : 0;
    s->vlt_entries = d->photometric == 3 ? (1 << std::min<int>(d->bits[0], 16)) : 0;
    s->user_packet_words = static_cast<int32_t>(d->packet_words);
    s->id21_value = d->planar;
    s->id10_value = d->compression;
    std::memcpy(s->matrix, d->matrix, sizeof d->matrix);
    s->id26_value = 0;
    return 0;
}

int tif_set_stat(RFILE *h, RasterStat *s) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || s == nullptr) return 0;
    // 0 leaves the resolution alone here, unlike header item 8, where it selects 72 without a
    // unit.
    if (s->id8_value != 0) tif_set_resolution(d, s->id8_value);
    tif_set_scan_code(d, s->id9_value);
    if (s->id21_value == 1 || s->id21_value == 2) d->planar = static_cast<uint16_t>(s->id21_value);
    return 0;
}

int tif_get_vlt(RFILE *h, void *entries) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || !(d->flags & kTdColourMap) || entries == nullptr)
        return raise(h, RKL_NOVLT, "TIFF/tifvlt", __LINE__, "tif get vlt", 1);
    auto *e = static_cast<RasterVltEntry *>(entries);
    for (int i = 0; i < 256; ++i) {
        e[i].index = static_cast<uint16_t>(i);
        // `entries` must hold 256 items. Past the stored colours just the index is set, and the
        // caller's colours there stay as they were.
        if (i < d->colour_entries) {
            // The map holds 256 reds, then 256 greens, then 256 blues, however many are in use:
            // colour 5 is at 5, 261 and 517.
            e[i].red = d->colour_map[i];
            e[i].green = d->colour_map[256 + i];
            e[i].blue = d->colour_map[512 + i];
        }
    }
    return 0;
}

int tif_get_packet(RFILE *h, void *words) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || d->packets.empty() || words == nullptr)
        return raise(h, RKL_NOPACKETS, kInfo, __LINE__, "Application packet not found", 1);
    std::memcpy(words, d->packets.data(), d->packets.size() * 2);
    return 0;
}

int tif_put_packet(RFILE *h, void *words) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || d->packet_words == 0 || words == nullptr) return 0;
    const auto *w = static_cast<const uint16_t *>(words);
    // Takes the total announced through header item 7 and replaces what was held, so `words` must
    // contain the packets of the whole image at once.
    d->packets.assign(w, w + d->packet_words);
    d->packet_offset = 0;
    return 0;
}

int tif_init_ov(RFILE *src, RFILE *dst) {
    TiffDirectory *s = tiff::first(src);
    TiffDirectory *t = tiff::first(dst);
    if (s == nullptr || t == nullptr) return 0;
    // Creates the missing directories first. Those start from the destination's settings, which
    // the loop then replaces with the source's.
    if (tif_set_overview_count(dst, s->overview_count) != 0) return 1;
    // overview k of the destination takes the sizes of overview k of the source
    TiffDirectory *so = s->next, *to = t->next;
    for (int k = 0; k < s->overview_count && so != nullptr && to != nullptr; ++k, so = so->next, to = to->next) {
        tif_copy_settings(to, so);
        to->width = so->width;
        to->length = so->length;
        to->subfile_type = 1;
        to->dir_offset = 0;
    }
    return 0;
}

int tif_set_active_ov(RFILE *h, int overview) {
    TiffDirectory *f = tiff::first(h);
    if (overview < 0) overview = -1;
    // Checked before tiff::finish_image, so a wrong number leaves the current image as it is.
    if (overview != h->active_overview && overview >= f->overview_count)
        return raise(h, RKL_NOOVERVIEW, kOv, __LINE__, "no such overview", 1);
    if (tiff::finish_image(h) != 0) return 1;
    if (overview == h->active_overview) return 0;
    TiffDirectory *d = overview < 0 ? f : nth(h, overview + 1);
    if (d == nullptr) return raise(h, RKL_NOOVERVIEW, kOv, __LINE__, "no such overview", 1);
    h->active_overview = overview;
    // A new overview has no size yet, so there is no geometry to give the handle. Header items 1
    // and 2 supply it and stay allowed while an overview is active.
    if (d->width == 0 || d->length == 0) {
        h->specs = d;
        h->cur_line = 0;
        return 0;
    }
    activate(h, d);
    return 0;
}

int tif_number_of_images(RFILE *h) {
    int n = 1;
    for (TiffDirectory *d = tiff::first(h)->next; d != nullptr; d = d->next) {
        // The bit of value 1 marks a reduced image and that of value 4 a mask, neither of which
        // counts. Subfile types 0, 1, 1, 2 make two images.
        if (!(d->subfile_type & 1) && !(d->subfile_type & 4)) ++n;
    }
    return n;
}

// Sets or clears the flag and nothing else; directories are added one at a time by
// tif_set_active_image.
int tif_set_number_of_images(RFILE *h, int n) {
    if (n < 2) h->flags &= ~kFlagMultiImage;
    else h->flags |= kFlagMultiImage;
    return 0;
}

int tif_set_active_image(RFILE *h, int image) {
    if (image == h->active_image) return 0;
    if ((!(h->flags & kFlagMultiImage) && !writable(h)) || image < 0)
        return raise(h, RKL_NOIMAGE, kMulti, __LINE__, "no such image", 1);
    if (tiff::finish_image(h) != 0) return 1;
    // the directory of image i: the i-th full image of the chain
    std::vector<TiffDirectory *> images;
    TiffDirectory *last = nullptr;
    for (TiffDirectory *n = tiff::first(h); n != nullptr; n = n->next) {
        // The tail is remembered apart from `images`, since overviews may follow the last full
        // image and a new directory goes after them.
        last = n;
        // The first directory counts whatever its type, as in tif_number_of_images; 5 joins the
        // bits for reduced images and masks.
        if (n->prev == nullptr || !(n->subfile_type & 5)) images.push_back(n);
    }
    TiffDirectory *target = nullptr;
    if (static_cast<size_t>(image) < images.size()) {
        target = images[static_cast<size_t>(image)];
    } else {
        // Images are added in order: with 3 present, number 3 may be created and 4 is refused.
        if (!writable(h) || static_cast<size_t>(image) != images.size())
            return raise(h, RKL_NOIMAGE, kMulti, __LINE__, "no such image", 1);
        auto *n = new (std::nothrow) TiffDirectory;
        if (n == nullptr) return raise(h, RKL_MALLOC, kMulti, __LINE__, "Malloc Failed", 1);
        tif_copy_settings(n, images.back());
        n->subfile_type = 2;
        n->width = static_cast<uint32_t>(h->xsize);
        n->length = static_cast<uint32_t>(h->ysize);
        last->next = n;
        n->prev = last;
        target = n;
        h->flags |= kFlagMultiImage;
    }
    h->active_image = image;
    h->active_overview = -1;
    activate(h, target);
    return 0;
}

}  // extern "C"
