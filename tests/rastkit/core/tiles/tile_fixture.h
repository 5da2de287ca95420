// A small tile-storing format for the tile layer tests, built on a raw
// handle opened for modify (which gives a real stream).  It stores tiles the
// two ways formats do:
//   - Slots::Whole: every tile at a fixed place (data offset + index x tile
//     size, planes one after the other), through Gettile / Puttile; the
//     format has no line writer, so block writes hand it whole tiles;
//   - Slots::Lines: tiles appended as the block writer passes their lines
//     to Put_line (edge tiles only as wide and high as the image), placed by
//     the record_tile hook in a directory of (offset, bytes) pairs that
//     Gettile reads back, edge tiles at the full row length.
// Tiles are addressed by `cur_line`, which Seek sets and each tile slot
// advances, as in the library's own tiled format.
#pragma once

#include "tests/rastkit/core/rk_test_util.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tiletest {

using rktest::Bytes;

enum class Slots { Whole, Lines };

// Calls into the format, for checks that a slot was (not) reached.
inline int g_gettile_calls = 0;
inline int g_puttile_calls = 0;
inline int g_last_put_count = 0;
inline int g_last_uniform = 0;

// Directory of the Lines form: 3 int64 per tile (absolute offset, bytes,
// uniform value); offset 0 = not stored.
inline int64_t *directory(RFILE *h) {
    RasterTileInfo *t = h->tile_info;
    const int64_t n = static_cast<int64_t>(t->tiles_across) * t->tiles_down;
    if (t->directory == nullptr) t->directory = std::calloc(static_cast<size_t>(n) * 3, sizeof(int64_t));
    return static_cast<int64_t *>(t->directory);
}

inline int planes_of(const RFILE *h) { return rastkit::tile_row_planes(h); }

inline int64_t full_tile_bytes(const RFILE *h) {
    const RasterTileInfo *t = h->tile_info;
    const int64_t row = (h->flags & kFlagRle16) ? 2 * t->tile_width : rastkit::tile_row_bytes(h, t->tile_width);
    return row * t->tile_height;
}

inline int whole_seek(RFILE *h, int tile) {
    h->cur_line = tile;
    return 0;
}

inline int64_t whole_place(RFILE *h, int tile) {
    return h->data_offset + static_cast<int64_t>(tile) * full_tile_bytes(h) * planes_of(h);
}

inline int whole_gettile(RFILE *h, int count, void **buffers, int *result) {
    ++g_gettile_calls;
    const int64_t n = full_tile_bytes(h);
    const int tile = h->cur_line;
    h->io_seek(h->stream, whole_place(h, tile), 0);
    Bytes scratch(static_cast<size_t>(n));
    for (int b = 0; b < planes_of(h); ++b) {
        void *dst = (b < count && buffers[b] != nullptr) ? buffers[b] : scratch.data();
        std::memset(dst, 0, static_cast<size_t>(n));
        h->io_read(dst, 1, static_cast<size_t>(n), h->stream);
    }
    if (result != nullptr) *result = -1;
    h->cur_line = tile + 1;
    return static_cast<int>(n);
}

inline int whole_gettile16(RFILE *h, void *buffer, int *result) {
    void *b[1] = {buffer};
    return whole_gettile(h, 1, b, result);
}

inline int whole_puttile(RFILE *h, int count, void **buffers, void **uniform) {
    ++g_puttile_calls;
    g_last_put_count = count;
    const int tile = h->cur_line;
    if (uniform != nullptr) {
        g_last_uniform = *static_cast<int *>(uniform[0]);
        h->cur_line = tile + 1;
        return 1;
    }
    if ((h->flags & kFlagInterleaving) && rastkit::is_four_band_type(h->dtype) && buffers != nullptr &&
        buffers[0] != nullptr) {
        // Four-band tiles come as one buffer of interleaved pixels: stored
        // as the four planes the reader expects.
        const RasterTileInfo *t = h->tile_info;
        const int64_t plane = static_cast<int64_t>(t->tile_width) * t->tile_height;
        const auto *px = static_cast<const unsigned char *>(buffers[0]);
        Bytes planes(static_cast<size_t>(plane) * 4);
        for (int64_t i = 0; i < plane; ++i)
            for (int b = 0; b < 4; ++b) planes[static_cast<size_t>(b * plane + i)] = px[4 * i + b];
        h->io_seek(h->stream, h->data_offset + static_cast<int64_t>(tile) * plane * 4, 0);
        if (h->io_write(planes.data(), 1, planes.size(), h->stream) != planes.size()) return 0;
        h->cur_line = tile + 1;
        return static_cast<int>(plane);
    }
    const int64_t n = full_tile_bytes(h);
    h->io_seek(h->stream, whole_place(h, tile), 0);
    Bytes zero(static_cast<size_t>(n), 0);
    for (int b = 0; b < planes_of(h); ++b) {
        const void *src = (b < count && buffers[b] != nullptr) ? buffers[b] : zero.data();
        if (h->io_write(src, 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n)) return 0;
    }
    h->cur_line = tile + 1;
    return static_cast<int>(n);
}

inline int whole_puttile16(RFILE *h, void *buffer) {
    void *b[1] = {buffer};
    return whole_puttile(h, 1, b, nullptr);
}

// Lines form: Put_line writes `xsize` pixels of each band at the stream.
inline int lines_put_line(RFILE *h, int count, void **buffers) {
    const int64_t n = (h->flags & kFlagRle16) ? 2 * int64_t{h->xsize} : rastkit::tile_row_bytes(h, h->xsize);
    Bytes zero(static_cast<size_t>(n), 0);
    for (int b = 0; b < planes_of(h); ++b) {
        const void *src = (b < count && buffers[b] != nullptr) ? buffers[b] : zero.data();
        if (h->io_write(src, 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n)) return 0;
    }
    return h->xsize;
}

inline int lines_put_interleaved(RFILE *h, void *pixels) {
    void *b[1] = {pixels};
    return lines_put_line(h, 1, b);
}

inline void lines_record_tile(RFILE *h, int tile, int64_t start, int64_t bytes) {
    int64_t *d = directory(h);
    d[3 * tile] = start;
    d[3 * tile + 1] = bytes;
}

inline int lines_gettile(RFILE *h, int count, void **buffers, int *result) {
    ++g_gettile_calls;
    const RasterTileInfo *t = h->tile_info;
    const int tile = h->cur_line;
    const int64_t *d = directory(h);
    const int64_t col = tile % t->tiles_across, row = tile / t->tiles_across;
    const int64_t cols = std::min<int64_t>(t->tile_width, h->xsize - col * t->tile_width);
    const int64_t lines = std::min<int64_t>(t->tile_height, h->ysize - row * t->tile_height);
    const bool use16 = (h->flags & kFlagRle16) != 0;
    const int64_t row_bytes = use16 ? 2 * int64_t{t->tile_width} : rastkit::tile_row_bytes(h, t->tile_width);
    const int64_t used = use16 ? 2 * cols : rastkit::tile_row_bytes(h, cols);
    if (result != nullptr) *result = -1;
    if (d[3 * tile] == 0) return 0;
    h->io_seek(h->stream, d[3 * tile], 0);
    Bytes scratch(static_cast<size_t>(used));
    for (int64_t l = 0; l < lines; ++l) {
        for (int b = 0; b < planes_of(h); ++b) {
            unsigned char *dst = (b < count && buffers[b] != nullptr)
                                     ? static_cast<unsigned char *>(buffers[b]) + l * row_bytes
                                     : scratch.data();
            if (h->io_read(dst, 1, static_cast<size_t>(used), h->stream) != static_cast<size_t>(used)) return 0;
        }
    }
    h->cur_line = tile + 1;
    return static_cast<int>(row_bytes * t->tile_height);
}

inline int lines_gettile16(RFILE *h, void *buffer, int *result) {
    void *b[1] = {buffer};
    return lines_gettile(h, 1, b, result);
}

inline int lines_tile_entry(RFILE *h, int tile, int64_t *base, int64_t *offset, int64_t *bytes, int32_t *value) {
    const RasterTileInfo *t = h->tile_info;
    if (t == nullptr || tile < 0 || tile >= t->tiles_across * t->tiles_down) return 1;
    const int64_t *d = directory(h);
    *base = 0;
    *offset = d[3 * tile];
    *bytes = d[3 * tile + 1];
    *value = static_cast<int32_t>(d[3 * tile + 2]);
    return 0;
}

inline const RasterTileFormatAccess kLinesAccess = {lines_tile_entry, nullptr, lines_record_tile, nullptr};

// The standard the fixture's hooks are installed under (no format of the
// library uses it for tiles).
constexpr int kFixtureStandard = 21;

// Installs the fixture's hooks for its standard while alive.
class AccessScope {
public:
    explicit AccessScope(int standard = kFixtureStandard, const RasterTileFormatAccess *access = &kLinesAccess)
        : standard_(standard), old_(rastkit::tile_format_access(standard)) {
        rastkit::set_tile_format_access(standard, access);
    }
    ~AccessScope() { rastkit::set_tile_format_access(standard_, old_); }
    AccessScope(const AccessScope &) = delete;
    AccessScope &operator=(const AccessScope &) = delete;

private:
    int standard_;
    const RasterTileFormatAccess *old_;
};

// Opens `path` (which must exist) as a tiled handle of the fixture format.
inline RFILE *open_tiled(const std::string &path, Slots slots, int width, int height, int dtype, int bands,
                         int tile_width, int tile_height) {
    // Data start after 16 bytes, so that no stored tile sits at offset 0.
    RFILE *h = rkl_open_raw_m(path.c_str(), width, height, 1, 16);
    if (h == nullptr) return nullptr;
    h->xsize = width;
    h->dtype = dtype;
    h->bands = bands;
    h->standard = kFixtureStandard;
    h->Getline = rkl_generic_getline;
    h->Putline = rkl_putline;
    h->Seek = whole_seek;
    if (slots == Slots::Whole) {
        h->Gettile = whole_gettile;
        h->Puttile = whole_puttile;
        h->Gettile16 = whole_gettile16;
        h->Puttile16 = whole_puttile16;
    } else {
        h->Gettile = lines_gettile;
        h->Gettile16 = lines_gettile16;
        h->Put_line = lines_put_line;
        h->Put_line16 = lines_put_line;
        h->Put_interleaved = lines_put_interleaved;
    }
    if (rkl_set_tiling(h, tile_width, tile_height) != 0) {
        rkl_close(h);
        return nullptr;
    }
    return h;
}

// Deterministic image planes: `planes` planes of `lines` x `line_bytes`.
inline std::vector<Bytes> image_planes(int planes, int lines, int64_t line_bytes, int64_t used_bytes, unsigned seed) {
    std::vector<Bytes> out;
    for (int p = 0; p < planes; ++p) {
        Bytes plane = rktest::pattern(static_cast<size_t>(lines * line_bytes), seed + 13u * static_cast<unsigned>(p));
        // Bytes past the image's pixels (word padding of binary lines) stay zero.
        for (int l = 0; l < lines; ++l)
            std::fill(plane.begin() + l * line_bytes + used_bytes, plane.begin() + (l + 1) * line_bytes, 0);
        out.push_back(std::move(plane));
    }
    return out;
}

}  // namespace tiletest
