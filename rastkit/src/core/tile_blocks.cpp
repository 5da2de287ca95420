// Block engines of the tile layer: a rectangle of tiles read into, or
// written from, image-shaped caller buffers (one buffer per band, a fixed
// number of bytes per buffer line).
//
// Reading calls the format's Gettile (Gettile16 for 16-bit access) for each
// tile and copies the lines that lie inside the image.  Writing hands each
// tile to the format either whole (Puttile; for JPEG data, NITF, catalogues,
// padded lines and formats without a line writer; four-band colour tiles as
// one buffer of interleaved pixels) or line by line through
// the format's line writer with the handle sized to the tile for the
// duration.  A failure stops the block after the failing tile.
#include "rastkit/src/core/tiling.h"
#include "rastkit/src/core/bilevel.h"
#include "rastkit/src/core/codec_services.h"
#include "rastkit/src/formats/formats.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;

namespace {

bool jpeg_type(int dtype) { return dtype >= 30 && dtype <= 32; }
bool binary_type(int dtype) { return dtype == 1 || dtype == 9 || dtype == 23 || dtype == 24; }

struct Geometry {
    int64_t tile_width = 0;
    int64_t tile_height = 0;
    int64_t across = 0;
    int64_t down = 0;
    int64_t row_bytes = 0;   // one full tile row
    int64_t tile_bytes = 0;  // one tile buffer
    bool use16 = false;
};

int64_t sample16_bytes(const RFILE *h) { return h->dtype == 4 ? 4 : 2; }

// Bytes of `width` pixels of a tile row in the access in force.
int64_t used_row_bytes(const RFILE *h, bool use16, int64_t width) {
    return use16 ? sample16_bytes(h) * width : tile_row_bytes(h, width);
}

// Bytes of the `width` pixels of an edge tile row that lie inside the image.
// Binary tile rows and lines are 16-bit words whose first pixel is in bit 15
// of a little-endian word, so a partial row is copied in whole words (the
// second byte of a word holds its first eight pixels).
int64_t edge_row_bytes(const RFILE *h, bool use16, int64_t width, int64_t row_bytes) {
    if (use16 || !binary_type(h->dtype)) return used_row_bytes(h, use16, width);
    return std::min(((width + 15) / 16) * 2, row_bytes);
}

int tile_geometry(RFILE *h, Geometry &g, const char *note) {
    const RasterTileInfo *t = h->tile_info;
    if (t == nullptr) return RKL_RAISE(h, RKL_UNTILEDFILE, note);
    g.tile_width = t->tile_width;
    g.tile_height = t->tile_height;
    g.across = t->tiles_across;
    g.down = t->tiles_down;
    g.use16 = (h->flags & kFlagRle16) != 0;
    if (g.tile_width <= 0 || g.tile_height <= 0 || g.across <= 0 || g.down <= 0)
        return RKL_RAISE(h, RKL_TILESIZE, note);
    if (binary_type(h->dtype) && g.tile_width % 8 != 0) return RKL_RAISE(h, RKL_TILESIZE, note);
    g.row_bytes = used_row_bytes(h, g.use16, g.tile_width);
    if (g.row_bytes <= 0 || g.row_bytes > kMaxTileBufferBytes) return RKL_RAISE(h, RKL_TILESIZE, note);
    g.tile_bytes = g.row_bytes * g.tile_height;
    if (g.tile_bytes > kMaxTileBufferBytes) return RKL_RAISE(h, RKL_TILESIZE, note);
    return 0;
}

// Common argument checks of both engines.
int block_arguments(RFILE *h, int count, void **buffers, int line_bytes, int tiles_across, int tile_rows,
                    const char *note) {
    if (count <= 0 || buffers == nullptr || line_bytes <= 0 || tiles_across <= 0 || tile_rows <= 0)
        return RKL_RAISE(h, RKL_BADVALUE, note);
    for (int b = 0; b < count; ++b) {
        if (buffers[b] != nullptr) return 0;
    }
    return RKL_RAISE(h, RKL_NOOUTBUF, note);
}

// Driver connection for a block of JPEG tiles (mode 1 compress, 2 decompress).
int begin_codec(RFILE *h, int mode) {
    if (!jpeg_type(h->dtype)) return 0;
    if (!(h->codec_flags & (kCodecOn | kCodecOption407))) h->codec_flags |= kCodecKeepForTiles;
    if (h->codec_flags & kCodecTables) return 0;
    if (codec_connect(h, mode) != 0) {
        if (h->last_error == 0) RKL_RAISE(h, RKL_JPEGHW2, "tile block");
        return 1;
    }
    return 0;
}

// Ends a connection that the block opened unless driver JPEG is on for good.
int end_codec(RFILE *h) {
    if (!jpeg_type(h->dtype)) return 0;
    if ((h->codec_flags & kCodecOpen) && !(h->codec_flags & kCodecOn)) {
        if (codec_disconnect(h) != 0) return RKL_RAISE(h, RKL_JPEGHW2, "tile block");
    }
    return 0;
}

// Tile buffers, one per non-null caller buffer.
bool allocate_tiles(std::vector<std::vector<unsigned char>> &store, std::vector<void *> &ptrs, int count,
                    void **buffers, int64_t tile_bytes) {
    try {
        store.resize(static_cast<size_t>(count));
        ptrs.assign(static_cast<size_t>(count), nullptr);
        for (int b = 0; b < count; ++b) {
            if (buffers[b] == nullptr) continue;
            store[static_cast<size_t>(b)].assign(static_cast<size_t>(tile_bytes), 0);
            ptrs[static_cast<size_t>(b)] = store[static_cast<size_t>(b)].data();
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Restores the handle's size and position however a block ends.
struct SizeGuard {
    RFILE *h;
    int32_t xsize, ysize;
    explicit SizeGuard(RFILE *handle) : h(handle), xsize(handle->xsize), ysize(handle->ysize) {}
    ~SizeGuard() {
        h->xsize = xsize;
        h->ysize = ysize;
    }
    SizeGuard(const SizeGuard &) = delete;
    SizeGuard &operator=(const SizeGuard &) = delete;
};

// A failing slot that left no error word behind still fails visibly.
int slot_failed(RFILE *h, int word, const char *note) {
    if (h->last_error == 0) RKL_RAISE(h, word, note);
    return 0;
}

int64_t image_offset(RFILE *h) {
    if (default_image_offset(h)) return h->data_offset;
    return h->Get_image_offset(h);
}

}  // namespace

extern "C" {

int rkl_get_tiles_to_buffer(RFILE *h, int count, void **buffers, int line_bytes, int tiles_across, int tile_rows) {
    static const char *const note = "rkl_get_tiles_to_buffer";
    if (rkl_check_tile_read(h) != 0) return 0;
    if (block_arguments(h, count, buffers, line_bytes, tiles_across, tile_rows, note) != 0) return 0;
    Geometry g;
    if (tile_geometry(h, g, note) != 0) return 0;
    if (g.use16) count = 1;

    std::vector<std::vector<unsigned char>> store;
    std::vector<void *> tiles;
    if (!allocate_tiles(store, tiles, count, buffers, g.tile_bytes)) return RKL_RAISE_R(h, RKL_MALLOC, note, 0);

    const int64_t start = h->cur_line;
    const int64_t col0 = start % g.across, row0 = start / g.across;
    const int64_t across = std::min<int64_t>(tiles_across, g.across - col0);
    const int64_t rows = std::min<int64_t>(tile_rows, g.down - row0);

    if (begin_codec(h, static_cast<int>(kCodecDecompress)) != 0) return 0;

    int last = 0;
    bool failed = false;
    for (int64_t r = 0; r < rows && !failed; ++r) {
        const int64_t tile_row = row0 + r;
        const int64_t first = tile_row * g.across + col0;
        if (h->Seek(h, static_cast<int>(first)) != 0) {
            failed = true;
            slot_failed(h, RKL_PASTEND, note);
            break;
        }
        const int64_t lines = tile_row == g.down - 1 ? h->ysize - (g.down - 1) * g.tile_height : g.tile_height;
        for (int64_t c = 0; c < across; ++c) {
            const int64_t col = col0 + c;
            h->cur_line = static_cast<int32_t>(first + c);
            const int got = g.use16 ? h->Gettile16(h, tiles[0], nullptr)
                                    : h->Gettile(h, count, tiles.data(), nullptr);
            if (got == 0) {
                failed = true;
                slot_failed(h, RKL_READFAIL, note);
                break;
            }
            last = got;
            const int64_t cols = col == g.across - 1 ? h->xsize - col * g.tile_width : g.tile_width;
            const int64_t offset = c * g.row_bytes;
            const int64_t bytes = std::min(edge_row_bytes(h, g.use16, cols, g.row_bytes), line_bytes - offset);
            if (bytes <= 0) continue;
            // A one-bit edge tile is copied in whole words; the pixels of its
            // padding past the image width are cleared, as in a line read
            // from strips.
            const bool clear_tail = !g.use16 && binary_type(h->dtype) && cols < g.tile_width;
            for (int b = 0; b < count; ++b) {
                if (tiles[static_cast<size_t>(b)] == nullptr) continue;
                const auto *src = static_cast<const unsigned char *>(tiles[static_cast<size_t>(b)]);
                auto *dst = static_cast<unsigned char *>(buffers[b]) + r * g.tile_height * line_bytes + offset;
                for (int64_t l = 0; l < lines; ++l) {
                    std::memcpy(dst + l * line_bytes, src + l * g.row_bytes, static_cast<size_t>(bytes));
                    if (clear_tail) clear_packed_tail(dst + l * line_bytes, cols, bytes);
                }
            }
        }
    }
    if (!failed) h->cur_line = static_cast<int32_t>((row0 + rows - 1) * g.across + col0 + across);
    if (end_codec(h) != 0) return 0;
    return failed ? 0 : last;
}

int rkl_put_tiles_from_buffer(RFILE *h, int count, void **buffers, int line_bytes, int tiles_across, int tile_rows) {
    static const char *const note = "rkl_put_tiles_from_buffer";
    if (rkl_check_tile_write(h) != 0) return 0;
    if (block_arguments(h, count, buffers, line_bytes, tiles_across, tile_rows, note) != 0) return 0;
    Geometry g;
    if (tile_geometry(h, g, note) != 0) return 0;
    if (g.use16) count = 1;

    const int64_t start = h->cur_line;
    const int64_t col0 = start % g.across, row0 = start / g.across;
    const int64_t across = std::min<int64_t>(tiles_across, g.across - col0);
    const int64_t rows = std::min<int64_t>(tile_rows, g.down - row0);

    // Tile data follow the data already written.
    const int64_t data_start = image_offset(h);
    const int64_t append_at = data_start + (h->tile_info->data_length > 0 ? h->tile_info->data_length : 0);
    const int64_t pos = h->io_tell(h->stream);
    if (pos >= 0 && pos < append_at && h->io_seek(h->stream, append_at, 0) != 0)
        return RKL_RAISE_R(h, RKL_WRITEFAIL, note, 0);

    const bool interleaved = (h->flags & kFlagInterleaving) != 0;
    const bool whole_tiles = jpeg_type(h->dtype) || (format_flags(h) & kFormatWholeTileBlocks) ||
                             (h->flags & (kFlagCatalog | kFlagWideTileLines)) != 0 || default_put_line(h);

    // Whole tiles of the four-band colour types go to the format as one
    // buffer of pixels interleaved band by band (four bytes a pixel), the
    // shape of interleaved access; other types as one buffer per band.
    const bool four_bands = whole_tiles && !interleaved && !g.use16 && is_four_band_type(h->dtype) && count >= 4;
    std::vector<std::vector<unsigned char>> store;
    std::vector<void *> tiles;
    std::vector<unsigned char> spare;  // one line when the caller's line ends inside a tile
    try {
        if (four_bands) {
            store.assign(1, std::vector<unsigned char>(static_cast<size_t>(g.tile_bytes) * 4, 0));
            tiles.assign(1, store[0].data());
        } else if (whole_tiles) {
            if (!allocate_tiles(store, tiles, count, buffers, g.tile_bytes)) throw std::bad_alloc();
        } else {
            spare.assign(static_cast<size_t>(g.row_bytes) * static_cast<size_t>(count), 0);
        }
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, note, 0);
    }

    if (jpeg_type(h->dtype) && begin_codec(h, static_cast<int>(kCodecCompress)) != 0) return 0;
    const RasterTileFormatAccess *access = tile_format_access(h->standard);

    int last = 0;
    int64_t total = 0;
    bool failed = false;
    {
        SizeGuard guard(h);
        const int64_t width = guard.xsize, height = guard.ysize;
        for (int64_t r = 0; r < rows && !failed; ++r) {
            const int64_t tile_row = row0 + r;
            const int64_t first = tile_row * g.across + col0;
            h->xsize = guard.xsize;
            h->ysize = guard.ysize;
            if (h->Seek(h, static_cast<int>(first)) != 0) {
                failed = true;
                slot_failed(h, RKL_PASTEND, note);
                break;
            }
            const int64_t lines = tile_row == g.down - 1 ? height - (g.down - 1) * g.tile_height : g.tile_height;
            for (int64_t c = 0; c < across; ++c) {
                const int64_t col = col0 + c;
                const int64_t index = first + c;
                const int64_t cols = col == g.across - 1 ? width - col * g.tile_width : g.tile_width;
                const int64_t offset = c * g.row_bytes;
                const int64_t bytes = std::min(edge_row_bytes(h, g.use16, cols, g.row_bytes), line_bytes - offset);
                const int64_t before = h->io_tell(h->stream);
                int got = 0;
                if (four_bands) {
                    auto *tile = static_cast<unsigned char *>(tiles[0]);
                    std::memset(tile, 0, static_cast<size_t>(g.tile_bytes) * 4);
                    for (int b = 0; b < 4 && bytes > 0; ++b) {
                        if (buffers[b] == nullptr) continue;
                        const auto *src = static_cast<const unsigned char *>(buffers[b]) +
                                          r * g.tile_height * line_bytes + offset;
                        for (int64_t l = 0; l < lines; ++l) {
                            unsigned char *dst = tile + l * g.row_bytes * 4 + b;
                            const unsigned char *line = src + l * line_bytes;
                            for (int64_t x = 0; x < bytes; ++x) dst[4 * x] = line[x];
                        }
                    }
                    // Puttile is called as rkl_put_tile calls it: the handle
                    // keeps the image's size, from which the format finds the
                    // edge tiles' sizes.
                    h->xsize = guard.xsize;
                    h->ysize = guard.ysize;
                    h->cur_line = static_cast<int32_t>(index);
                    const uint32_t saved_flags = h->flags;
                    h->flags |= kFlagInterleaving | kFlagFourByteInterleave;
                    got = h->Puttile(h, 1, tiles.data(), nullptr);
                    h->flags = (h->flags & ~(kFlagInterleaving | kFlagFourByteInterleave)) |
                               (saved_flags & (kFlagInterleaving | kFlagFourByteInterleave));
                    if (got == 0) {
                        failed = true;
                        slot_failed(h, RKL_WRITEFAIL, note);
                        break;
                    }
                    last = got;
                } else if (whole_tiles) {
                    for (int b = 0; b < count; ++b) {
                        auto *tile = static_cast<unsigned char *>(tiles[static_cast<size_t>(b)]);
                        if (tile == nullptr) continue;
                        std::memset(tile, 0, static_cast<size_t>(g.tile_bytes));
                        if (bytes <= 0) continue;
                        const auto *src = static_cast<const unsigned char *>(buffers[b]) +
                                          r * g.tile_height * line_bytes + offset;
                        for (int64_t l = 0; l < lines; ++l)
                            std::memcpy(tile + l * g.row_bytes, src + l * line_bytes, static_cast<size_t>(bytes));
                    }
                    // Puttile is called as rkl_put_tile calls it: the handle
                    // keeps the image's size, from which the format finds the
                    // edge tiles' sizes.
                    h->xsize = guard.xsize;
                    h->ysize = guard.ysize;
                    h->cur_line = static_cast<int32_t>(index);
                    got = g.use16 ? h->Puttile16(h, tiles[0]) : h->Puttile(h, count, tiles.data(), nullptr);
                    if (got == 0) {
                        failed = true;
                        slot_failed(h, RKL_WRITEFAIL, note);
                        break;
                    }
                    last = got;
                } else {
                    h->xsize = static_cast<int32_t>(cols);
                    h->ysize = static_cast<int32_t>(lines);
                    const int64_t full = edge_row_bytes(h, g.use16, cols, g.row_bytes);
                    void *line_ptrs[64] = {};
                    const int bands = std::min(count, 64);
                    for (int64_t l = 0; l < lines && !failed; ++l) {
                        for (int b = 0; b < bands; ++b) {
                            if (buffers[b] == nullptr) continue;
                            auto *src = static_cast<unsigned char *>(buffers[b]) +
                                        (r * g.tile_height + l) * line_bytes + offset;
                            if (bytes >= full) {
                                line_ptrs[b] = src;
                            } else {
                                // The caller's line ends inside this tile: pad.
                                unsigned char *pad = spare.data() + static_cast<size_t>(b) * static_cast<size_t>(g.row_bytes);
                                std::memset(pad, 0, static_cast<size_t>(g.row_bytes));
                                if (bytes > 0) std::memcpy(pad, src, static_cast<size_t>(bytes));
                                line_ptrs[b] = pad;
                            }
                        }
                        h->cur_line = static_cast<int32_t>(l);
                        if (interleaved) got = h->Put_interleaved(h, line_ptrs[0]);
                        else if (g.use16) got = h->Put_line16(h, 1, line_ptrs);
                        else got = h->Put_line(h, bands, line_ptrs);
                        if (got == 0) {
                            failed = true;
                            slot_failed(h, RKL_WRITEFAIL, note);
                            break;
                        }
                        total += got;
                    }
                    if (failed) break;
                    const int64_t after = h->io_tell(h->stream);
                    if (access != nullptr && access->record_tile != nullptr && before >= 0 && after >= before) {
                        h->xsize = guard.xsize;
                        h->ysize = guard.ysize;
                        access->record_tile(h, static_cast<int>(index), before, after - before);
                    }
                }
                h->io_flush(h->stream);
            }
        }
    }
    if (end_codec(h) != 0) failed = true;
    const int64_t end = h->io_tell(h->stream);
    if (end >= data_start) h->tile_info->data_length = static_cast<int32_t>(std::min<int64_t>(end - data_start, INT32_MAX));
    h->flags |= kFlagTileDirectoryChanged;
    if (h->active_overview >= 0) h->flags |= kFlagHeaderChanged;
    if (!failed) {
        h->cur_line = static_cast<int32_t>((row0 + rows - 1) * g.across + col0 + across);
        if (!whole_tiles) return static_cast<int>(std::min<int64_t>(std::max<int64_t>(total, 1), INT_MAX));
        return last;
    }
    return 0;
}

}  // extern "C"
