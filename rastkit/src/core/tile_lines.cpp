// Line access to tiled files.  Reads are served from a cache that holds one
// row of tiles laid out as image lines (one plane per band, or one
// interleaved plane); writes are collected into such a row and the row is
// written as tiles when its last line (or the image's last line) arrives.
// Lines must be written in order: a line may be written again while its row
// is being collected, but a line after a gap, or in a row already written,
// fails with RKL_TILEORDER.
#include "rastkit/src/core/tiling.h"
#include "platform/sys/fail_inject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

constexpr uint32_t kRowModeFlags = kFlagInterleaving | kFlagFourByteInterleave | kFlagRle16;

bool binary_type(int dtype) { return dtype == 1 || dtype == 9 || dtype == 23 || dtype == 24; }

struct RowShape {
    int64_t line_bytes;  // one line of one plane
    int64_t plane_size;  // line_bytes x the lines of a tile row inside the image
    int planes;
};

int row_shape(RFILE *h, int64_t width_pixels, RowShape &s, const char *note) {
    const RasterTileInfo *t = h->tile_info;
    if (t == nullptr || !(h->flags & kFlagTiled)) return RKL_RAISE(h, RKL_UNTILEDFILE, note);
    if (t->tile_width <= 0 || t->tile_height <= 0 || width_pixels <= 0) return RKL_RAISE(h, RKL_TILESIZE, note);
    s.line_bytes = tile_line_bytes(h, width_pixels);
    s.planes = tile_row_planes(h);
    if (s.line_bytes <= 0 || s.line_bytes > kMaxTileRowBytes || s.planes <= 0 || s.planes > 64)
        return RKL_RAISE(h, RKL_TILESIZE, note);
    // The tiles themselves must fit a tile buffer.
    const int64_t tile_row = (h->flags & kFlagRle16) ? 4 * int64_t{t->tile_width} : tile_row_bytes(h, t->tile_width);
    if (tile_row > kMaxTileBufferBytes || tile_row * t->tile_height > kMaxTileBufferBytes)
        return RKL_RAISE(h, RKL_TILESIZE, note);
    // A row of tiles never holds more lines than the image.
    const int64_t lines = std::min<int64_t>(t->tile_height, std::max(h->ysize, 1));
    s.plane_size = s.line_bytes * lines;
    if (s.plane_size > kMaxTileRowBytes || s.plane_size * s.planes > kMaxTileRowBytes)
        return RKL_RAISE(h, RKL_TILESIZE, note);
    return 0;
}

// Makes the row buffer fit `use` and the shape; a change of shape starts over.
int prepare_row(RFILE *h, TileRowUse use, const RowShape &s, const char *note) {
    RasterTileInfo *t = h->tile_info;
    const uint32_t mode = h->flags & kRowModeFlags;
    if (t->row_buffer != nullptr && t->row_use == use && t->row_planes == s.planes &&
        t->row_line_bytes == s.line_bytes && t->row_flags == mode)
        return 0;
    rkl_drop_tile_row(h);
    const int64_t size = s.plane_size * s.planes;
    t->row_buffer = static_cast<unsigned char *>(quandor::sys::fail::calloc(static_cast<size_t>(size), 1));
    if (t->row_buffer == nullptr) return RKL_RAISE(h, RKL_MALLOC, note);
    t->row_buffer_size = size;
    t->row_use = use;
    t->row_planes = s.planes;
    t->row_line_bytes = s.line_bytes;
    t->row_flags = mode;
    t->row_start = use == TileRowUse::WriteCollect ? 0 : -1;
    t->row_next = 0;
    return 0;
}

}  // namespace

extern "C" {

int rkl_read_tile_row(RFILE *h, int64_t plane_size) {
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr || t->row_buffer == nullptr) return RKL_RAISE_R(h, RKL_UNTILEDFILE, "rkl_read_tile_row", 0);
    const int32_t line = h->cur_line;
    const int32_t first_line = line - line % t->tile_height;
    const uint32_t squetch = h->flags & kFlagSquetch;
    void *planes[64] = {};
    for (int p = 0; p < t->row_planes && p < 64; ++p) planes[p] = t->row_buffer + p * plane_size;

    h->flags &= ~kFlagSquetch;
    h->cur_line = (first_line / t->tile_height) * t->tiles_across;
    const int r = rkl_get_tiles_to_buffer(h, t->row_planes, planes, static_cast<int>(t->row_line_bytes),
                                          t->tiles_across, 1);
    h->flags |= squetch;
    h->cur_line = line;
    t->row_start = r != 0 ? first_line : -1;
    return r;
}

int rkl_getline_from_tiles(RFILE *h, int count, void **buffers) {
    static const char *const note = "rkl_getline_from_tiles";
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 0;
    }
    if (!readable(h)) return RKL_RAISE_R(h, RKL_NOTREADABLE, note, 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, note, 0);
    if (count <= 0 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, note, 0);
    RowShape s;
    if (row_shape(h, h->xsize, s, note) != 0) return 0;
    if (prepare_row(h, TileRowUse::ReadCache, s, note) != 0) return 0;
    RasterTileInfo *t = h->tile_info;
    if (t->row_start < 0 || h->cur_line < t->row_start || h->cur_line >= t->row_start + t->tile_height) {
        // The same line again after its row failed: the same answer, without
        // decoding the row once more.
        if (t->row_failed_line == h->cur_line + 1) {
            RKL_RAISE(h, t->row_failed_error != 0 ? t->row_failed_error : static_cast<uint32_t>(RKL_READFAIL), note);
            return 0;
        }
        if (rkl_read_tile_row(h, s.plane_size) == 0) {
            t->row_failed_line = h->cur_line + 1;
            t->row_failed_error = h->last_error;
            return 0;
        }
        t->row_failed_line = 0;
    }
    const unsigned char *src = t->row_buffer + static_cast<int64_t>(h->cur_line - t->row_start) * s.line_bytes;
    const auto n = static_cast<size_t>(s.line_bytes);
    if (s.planes == 1) {
        const bool three =
            count >= 3 && !(h->flags & kFlagInterleaving) && buffers[1] != nullptr && buffers[2] != nullptr;
        if (three && binary_type(h->dtype)) {
            // One-bit data asked in three planes: one byte per pixel per
            // plane, through the palette, as the untiled lines give it.
            rkl_bit_line_to_planes(h, src, static_cast<unsigned char *>(buffers[0]),
                                   static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]),
                                   h->xsize, rkl_palette_ones_white(h));
        } else {
            std::memcpy(buffers[0], src, n);
            if (three && !binary_type(h->dtype)) {
                rkl_apply_vlt_line(h, static_cast<unsigned char *>(buffers[0]),
                                   static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]),
                                   h->xsize);
            }
        }
    } else {
        for (int b = 0; b < count && b < s.planes; ++b) {
            if (buffers[b] != nullptr) std::memcpy(buffers[b], src + b * s.plane_size, n);
        }
    }
    h->cur_line += 1;
    return h->xsize;
}

int rkl_write_tile_row(RFILE *h, int64_t plane_size) {
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr || t->row_buffer == nullptr) return RKL_RAISE_R(h, RKL_UNTILEDFILE, "rkl_write_tile_row", 0);
    void *planes[64] = {};
    for (int p = 0; p < t->row_planes && p < 64; ++p) planes[p] = t->row_buffer + p * plane_size;
    const int32_t line = h->cur_line;
    h->cur_line = (t->row_start / t->tile_height) * t->tiles_across;
    const int r = rkl_put_tiles_from_buffer(h, t->row_planes, planes, static_cast<int>(t->row_line_bytes),
                                            t->tiles_across, 1);
    h->cur_line = line;
    // The next row starts at the following line, even after a failure: the
    // lines of the failed row are gone and later rows stay in order.
    t->row_start += t->tile_height;
    t->row_next = t->row_start;
    std::memset(t->row_buffer, 0, static_cast<size_t>(t->row_buffer_size));
    return r;
}

int rkl_put_line_to_tiles(RFILE *h, int count, void **buffers) {
    static const char *const note = "rkl_put_line_to_tiles";
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 0;
    }
    if (count <= 0 || buffers == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, note, 0);
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr) return RKL_RAISE_R(h, RKL_UNTILEDFILE, note, 0);
    const int64_t width = (h->flags & kFlagWideTileLines)
                              ? static_cast<int64_t>(t->tiles_across) * t->tile_width
                              : h->xsize;
    RowShape s;
    if (row_shape(h, width, s, note) != 0) return 0;
    if (prepare_row(h, TileRowUse::WriteCollect, s, note) != 0) return 0;
    t = h->tile_info;
    const int32_t line = h->cur_line;
    if (line < t->row_start || line >= t->row_start + t->tile_height || line > t->row_next || line >= h->ysize)
        return RKL_RAISE_R(h, RKL_TILEORDER, note, 0);
    // The caller's line holds xsize pixels; padding to whole tiles stays zero.
    const auto n = static_cast<size_t>(std::min(tile_line_bytes(h, h->xsize), s.line_bytes));
    unsigned char *dst = t->row_buffer + static_cast<int64_t>(line - t->row_start) * s.line_bytes;
    if (s.planes == 1) {
        if (buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, note, 0);
        std::memcpy(dst, buffers[0], n);
    } else {
        for (int b = 0; b < count && b < s.planes; ++b) {
            if (buffers[b] != nullptr) std::memcpy(dst + b * s.plane_size, buffers[b], n);
        }
    }
    t->row_next = std::max(t->row_next, line + 1);
    if (line + 1 == t->row_start + t->tile_height || line == h->ysize - 1) {
        if (rkl_write_tile_row(h, s.plane_size) == 0) return 0;
    }
    return h->xsize;
}

int rkl_tile_get_interleaved(RFILE *h, void *pixels) {
    if (rkl_check_line_read(h) != 0) return 0;
    void *bufs[1] = {pixels};
    return rkl_getline_from_tiles(h, 1, bufs);
}

int rkl_tile_put_interleaved(RFILE *h, void *pixels) {
    if (putline_error_check(h) != 0) return 0;
    void *bufs[1] = {pixels};
    return rkl_put_line_to_tiles(h, 1, bufs);
}

}  // extern "C"
