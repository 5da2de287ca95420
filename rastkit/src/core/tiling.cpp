// Tiling record: creation, sizing and release, the tile checks, tile row
// sizes and the formats' tile hooks.
#include "rastkit/src/core/tiling.h"
#include "platform/sys/fail_inject.h"

#include "rastkit/src/formats/formats.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

using namespace rastkit;

namespace {

// Hooks that replace a standard's own (tests and fuzz targets); null: the
// hooks of the standard's descriptor.
constexpr int kMaxReplaced = 64;
std::atomic<const RasterTileFormatAccess *> g_replaced[kMaxReplaced];

// The library's default slots, for "did the format supply this slot".
const RFILE &default_slots() {
    // Built once, on first use, by running the library's own default setup on a zeroed handle.
    // Comparing a handle's slot with this copy tells whether a format replaced it.
    static const RFILE slots = [] {
        RFILE r{};
        rkl_set_default_ops(&r);
        return r;
    }();
    return slots;
}

// Relies on `column_count` matching the arrays' length, so the count is cleared together with the
// pointers. Null entries are fine for `free`, and a second call finds nothing to do.
void free_columns(RasterTileInfo *t) {
    if (t->column_runs != nullptr) {
        for (int32_t i = 0; i < t->column_count; ++i) std::free(t->column_runs[i]);
    }
    std::free(t->column_runs);
    std::free(t->column_run_sizes);
    t->column_runs = nullptr;
    t->column_run_sizes = nullptr;
    t->column_count = 0;
}

}  // namespace

namespace rastkit {

int64_t tile_row_bytes(const RFILE *h, int64_t width) {
    int64_t n;
    switch (h->dtype) {
        // Binary pixels round up to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
        case 1: case 9: case 23: case 24: n = (width + 7) / 8; break;
        case 3: n = 2 * width; break;
        // The size of type 10 depends on a flag that `trv_getrleline` sets just for one call.
        // `prepare_row` therefore compares that flag and rebuilds the row buffer when it differs.
        case 10: n = (h->flags & kFlagRle16) ? 2 * width : width; break;
        case 4: case 5: n = 4 * width; break;
        case 6: case 7: n = 8 * width; break;
        case 8: n = 16 * width; break;
        default: n = width; break;
    }
    // The four-byte flag wins over the band count, and a band count of zero still counts as one,
    // so the size never drops to zero here.
    if (h->flags & kFlagInterleaving) n *= (h->flags & kFlagFourByteInterleave) ? 4 : std::max(h->bands, 1);
    return n;
}

int64_t tile_line_bytes(const RFILE *h, int64_t width) {
    int64_t n;
    switch (h->dtype) {
        // Lines round up to 16-bit words where tiles round up to bytes: 17 pixels give (32 >> 4) *
        // 2 = 4 bytes here but 3 in `tile_row_bytes`.
        case 1: case 9: case 23: case 24: n = ((width + 15) >> 4) * 2; break;
        default: n = tile_row_bytes(h, width); return n;
    }
    if (h->flags & kFlagInterleaving) n *= (h->flags & kFlagFourByteInterleave) ? 4 : std::max(h->bands, 1);
    return n;
}

// Interleaving is tested first because all bands then share one buffer. After that the data type
// decides before `bands` does, and a band count of zero or one gives a single plane.
int tile_row_planes(const RFILE *h) {
    if (h->flags & kFlagInterleaving) return 1;
    if (is_three_band_type(h->dtype)) return 3;
    if (is_four_band_type(h->dtype)) return 4;
    return h->bands > 1 ? h->bands : 1;
}

void set_tile_format_access(int standard, const RasterTileFormatAccess *access) {
    // A standard outside the table is ignored without an error.
    if (standard >= 0 && standard < kMaxReplaced) g_replaced[standard].store(access);
}

const RasterTileFormatAccess *tile_format_access(int standard) {
    if (standard >= 0 && standard < kMaxReplaced) {
        // Loaded once, so the pointer tested is the one returned even if another thread swaps the
        // entry meanwhile.
        if (const RasterTileFormatAccess *replaced = g_replaced[standard].load()) return replaced;
    }
    const RklFormat *f = format_of_standard(standard);
    return (f != nullptr && f->tile_access != nullptr) ? f->tile_access() : nullptr;
}

// With 250 bytes stored and 100 expected, 100 are read and the stream stays before the other 150.
// With 40 stored, the buffer beyond byte 40 is left untouched.
int64_t read_tile_bytes(RFILE *h, void *buffer, int64_t stored, int64_t expected) {
    if (buffer == nullptr || stored <= 0 || expected <= 0) return 0;
    const int64_t n = std::min(stored, expected);
    return static_cast<int64_t>(h->io_read(buffer, 1, static_cast<size_t>(n), h->stream));
}

bool default_put_line(const RFILE *h) { return h->Put_line == default_slots().Put_line; }
bool default_image_offset(const RFILE *h) { return h->Get_image_offset == default_slots().Get_image_offset; }

}  // namespace rastkit

extern "C" {

// Lines collected but not yet written are lost. A `row_start` of -1 makes the next line read
// decode its row, and clearing the failure fields lets a line that failed be tried again.
// `row_next` is left for `prepare_row` to set.
void rkl_drop_tile_row(RFILE *h) {
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr) return;
    std::free(t->row_buffer);
    t->row_buffer = nullptr;
    t->row_buffer_size = 0;
    t->row_use = TileRowUse::None;
    t->row_planes = 0;
    t->row_line_bytes = 0;
    t->row_flags = 0;
    t->row_start = -1;
    t->row_failed_line = 0;
    t->row_failed_error = 0;
}

// The row buffer and column arrays are reached through the record, so they must go before it does.
void rkl_free_tile_info(RFILE *h) {
    if (RasterTileInfo *t = h->tile_info; t != nullptr) {
        rkl_drop_tile_row(h);
        free_columns(t);
        std::free(t->format_buffer);
        std::free(t->directory);
        std::free(t);
        h->tile_info = nullptr;
    }
    h->flags &= ~kFlagTiled;
}

int rkl_set_tiling(RFILE *h, int tile_width, int tile_height) {
    if (tile_width < 0 || tile_height < 0) return RKL_RAISE(h, RKL_BADVALUE, "rkl_set_tiling");
    if (tile_width == 0 && tile_height == 0) {
        rkl_free_tile_info(h);
        return 0;
    }
    // One zero dimension means square tiles: 256 and 0 become 256 x 256.
    if (tile_height == 0) tile_height = tile_width;
    if (tile_width == 0) tile_width = tile_height;
    if (h->tile_info == nullptr) {
        h->tile_info = static_cast<RasterTileInfo *>(quandor::sys::fail::calloc(1, sizeof(RasterTileInfo)));
        if (h->tile_info == nullptr) return RKL_RAISE(h, RKL_MALLOC, "Malloc Failed");
        h->tile_info->row_start = -1;
    }
    // `prepare_row` doesn't compare tile heights, so a buffer kept across a change of height alone
    // could be reused with the wrong size.
    rkl_drop_tile_row(h);
    RasterTileInfo *t = h->tile_info;
    // The per-column run buffers are sized by the tiles across.
    free_columns(t);
    t->tile_width = tile_width;
    t->tile_height = tile_height;
    const int64_t x = h->xsize > 0 ? h->xsize : 0;
    const int64_t y = h->ysize > 0 ? h->ysize : 0;
    // Rounds up so a partial last tile counts: 1000 pixels in tiles of 256 give 1255 / 256 = 4.
    // The 64-bit sum can't overflow, and an image size of zero gives no tiles.
    t->tiles_across = static_cast<int32_t>((x + tile_width - 1) / tile_width);
    t->tiles_down = static_cast<int32_t>((y + tile_height - 1) / tile_height);
    h->flags |= kFlagTiled;
    // Line reads of a tiled handle come from the tile row cache unless the
    // format serves them itself.
    if (h->Getlinefromtile == default_slots().Getlinefromtile) h->Getlinefromtile = rkl_getline_from_tiles;
    return 0;
}

int rkl_check_tile_read(RFILE *h) {
    if (!(h->flags & kFlagTiled) || h->tile_info == nullptr) return RKL_RAISE(h, RKL_UNTILEDFILE, "get tiles");
    if (!readable(h)) return RKL_RAISE(h, RKL_NOTREADABLE, "get tiles");
    const RasterTileInfo *t = h->tile_info;
    // Multiplied in 64 bits, as the product of two 32-bit counts may not fit in 32. A grid of 4 by
    // 3 accepts indexes 0 to 11.
    const int64_t tiles = static_cast<int64_t>(t->tiles_across) * t->tiles_down;
    if (h->cur_line < 0 || h->cur_line >= tiles) return RKL_RAISE(h, RKL_PASTEND, "get tiles");
    return 0;
}

int rkl_check_tile_write(RFILE *h) {
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "put tiles");
    if (!(h->flags & kFlagTiled) || h->tile_info == nullptr) return RKL_RAISE(h, RKL_UNTILEDFILE, "put tiles");
    if (h->flags & kFlagRaw) return RKL_RAISE(h, RKL_BADFORMAT, "raw file cannot be tiled");
    // Comes after the refusals above, so a handle they turn away gets no header written.
    if (write_header_before_lines(h) != 0) {
        // Keeps a more specific error already set, and raises a general one only when there is
        // none.
        if (h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, "put tiles");
        return 1;
    }
    // Writing the header may have sized the tile grid again.
    const RasterTileInfo *t = h->tile_info;
    if (t == nullptr) return RKL_RAISE(h, RKL_UNTILEDFILE, "put tiles");
    const int64_t tiles = static_cast<int64_t>(t->tiles_across) * t->tiles_down;
    if (h->cur_line < 0 || h->cur_line >= tiles) return RKL_RAISE(h, RKL_PASTEND, "put tiles");
    return 0;
}

}  // extern "C"
