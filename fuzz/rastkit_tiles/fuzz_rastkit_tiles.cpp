// Feeds hostile tiled images to the tile layer.  The first 16 bytes give the
// geometry (data type, bands, image size, tile size, access flags); the rest
// is the file: a directory of (offset, byte count) pairs, one per tile, read
// by a directory-driven tile reader like the library's own tiled format,
// then tile data.  Single tiles, blocks, line reads through the tile row
// cache, interleaved lines and compressed tile data are read; every size and
// offset from the input must be refused or clipped, never trusted.  A head
// whose byte 12 is 'T' hands the rest to the TRVN tile reader instead.
#include "rastkit.h"
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/core/tiling.h"
#include "rastkit/src/formats/trvn/trvn_tiles.h"
#include "fuzz/support/memory_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kHead = 16;
constexpr int64_t kMaxCallerBuffer = int64_t{8} << 20;

const uint8_t *g_data = nullptr;
size_t g_size = 0;

uint32_t le32(size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at + i < g_size ? g_data[at + i] : 0) << (8 * i);
    return v;
}

// Directory entry of a tile: two 32-bit words after the head, signed offset
// counted from the start of the file, and a byte count.
int entry(RFILE *, int tile, int64_t *base, int64_t *offset, int64_t *bytes, int32_t *value) {
    const size_t at = kHead + static_cast<size_t>(tile) * 8;
    *base = 0;
    *offset = static_cast<int32_t>(le32(at));
    *bytes = static_cast<int32_t>(le32(at + 4));
    *value = static_cast<int32_t>(le32(at));
    return 0;
}

int64_t expected_tile(const RFILE *h) {
    const RasterTileInfo *t = h->tile_info;
    const int64_t row = (h->flags & kFlagRle16) ? 2 * int64_t{t->tile_width} : rastkit::tile_row_bytes(h, t->tile_width);
    int64_t bytes = 0;
    if (__builtin_mul_overflow(row, int64_t{t->tile_height}, &bytes)) return INT64_MAX;
    return bytes;
}

int seek(RFILE *h, int tile) {
    h->cur_line = tile;
    return 0;
}

// Reads tile `cur_line` into the buffers, each `expected` bytes at most.
int read_tile(RFILE *h, int count, void **buffers, int *result, int64_t expected) {
    int64_t base = 0, offset = 0, bytes = 0;
    int32_t value = 0;
    if (result != nullptr) *result = -1;
    entry(h, h->cur_line, &base, &offset, &bytes, &value);
    if (offset <= 0) {
        if (result != nullptr) *result = value;
        h->cur_line += 1;
        return static_cast<int>(std::min<int64_t>(expected, 1 << 30));
    }
    for (int b = 0; b < count; ++b) {
        if (buffers[b] == nullptr) continue;
        if (h->io_seek(h->stream, offset, 0) != 0) return RKL_RAISE_R(h, RKL_READFAIL, "fuzz tile", 0);
        if (rastkit::read_tile_bytes(h, buffers[b], bytes, expected) <= 0)
            return RKL_RAISE_R(h, RKL_READFAIL, "fuzz tile", 0);
    }
    h->cur_line += 1;
    return static_cast<int>(std::min<int64_t>(expected, 1 << 30));
}

int gettile(RFILE *h, int count, void **buffers, int *result) { return read_tile(h, count, buffers, result, expected_tile(h)); }

// A 16-bit tile holds two bytes a sample, whatever the data type.
int gettile16(RFILE *h, void *buffer, int *result) {
    void *b[1] = {buffer};
    const RasterTileInfo *t = h->tile_info;
    return read_tile(h, 1, b, result, int64_t{2} * t->tile_width * t->tile_height);
}

const RasterTileFormatAccess kAccess = {entry, nullptr, nullptr, nullptr};

const int kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 25, 27, 67, 24, 30};

}  // namespace

// The TRVN tile reader behind the same exports: the input after the head
// is a TRVN file, read from memory with the format's own tile hooks.
void trvn_tiles(const uint8_t *data, size_t size) {
    rastkit::set_tile_format_access(0, nullptr);  // the TRVN descriptor's own tile hooks
    fuzzsupport::for_each_open(data, size, 1, [&](RFILE *h, int) {
        const RasterTileInfo *t = h->tile_info;
        if (t != nullptr && t->tile_width > 0 && t->tile_width <= 1024 && t->tiles_across > 0 && t->tiles_down > 0) {
            const int64_t tile_bytes = rastkit::tile_row_bytes(h, t->tile_width) * t->tile_height;
            std::vector<uint8_t> b0(static_cast<size_t>(tile_bytes)), b1(b0.size()), b2(b0.size());
            const int64_t tiles = int64_t{t->tiles_across} * t->tiles_down;
            for (int64_t k = 0; k < tiles && k < 16; ++k) {
                int result = 0;
                if (rkl_seek(h, static_cast<int>(k)) != 0) break;
                rkl_get_rgb_tile(h, b0.data(), b1.data(), b2.data(), &result);
            }
            const int64_t line = rastkit::tile_line_bytes(h, int64_t{t->tiles_across} * t->tile_width);
            if (line > 0 && line * t->tile_height <= kMaxCallerBuffer) {
                std::vector<uint8_t> block(static_cast<size_t>(line * t->tile_height));
                if (rkl_seek(h, 0) == 0) rkl_get_tile_block(h, block.data(), static_cast<int>(line), t->tiles_across, 1);
            }
            // The caller's line is sized from the header, so only up to the
            // harness's bound (the reader itself must cope with any width).
            const int64_t row_bytes = rastkit::tile_line_bytes(h, h->xsize);
            if (row_bytes > 0 && row_bytes <= kMaxCallerBuffer) {
                std::vector<uint8_t> row(static_cast<size_t>(row_bytes));
                rkl_rewind(h);
                for (int y = 0; y < h->ysize && y < 4; ++y)
                    if (rkl_get_line(h, row.data()) != 0) break;
            }
        }
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kHead) return 0;
    if (data[12] == 'T') {
        trvn_tiles(data + kHead, size - kHead);
        return 0;
    }
    g_data = data;
    g_size = size;
    rastkit::set_tile_format_access(0, &kAccess);

    const uint8_t *p = data;
    const int dtype = kTypes[p[0] % (sizeof kTypes / sizeof kTypes[0])];
    const int bands = 1 + p[1] % 4;
    const int width = 1 + ((p[2] | (p[3] << 8)) & 0x1FF);
    const int height = 1 + ((p[4] | (p[5] << 8)) & 0x1FF);
    int tile_width = (p[6] | (p[7] << 8)) & 0x1FF;
    int tile_height = (p[8] | (p[9] << 8)) & 0x1FF;
    const uint8_t flags = p[10];
    if (flags & 0x1) tile_width |= 1 << (23 + (p[11] & 7));
    if (flags & 0x2) tile_height |= 1 << (23 + ((p[11] >> 3) & 7));

    RasterMemFile mem{};
    mem.buffer = const_cast<uint8_t *>(data);
    mem.size = static_cast<int32_t>(std::min<size_t>(size, 0x7FFFFFFF));
    const int id = rkl_register_memfile(&mem);
    const std::string name = "/INMEM/" + std::to_string(id);
    RFILE *h = rkl_open_raw_r(name.c_str(), width, height, 1, 0);
    if (h == nullptr) {
        rkl_unregister_memfile(id);
        return 0;
    }
    h->xsize = width;
    h->dtype = dtype;
    h->bands = bands;
    h->standard = 0;
    h->Seek = seek;
    h->Gettile = gettile;
    h->Gettile16 = gettile16;
    h->Getline = rkl_generic_getline;
    if (flags & 0x4) h->flags |= kFlagRle16;
    if (flags & 0x8) h->flags |= kFlagFourByteInterleave;
    if (rkl_set_tiling(h, tile_width, tile_height) == 0 && h->tile_info != nullptr) {
        const RasterTileInfo *t = h->tile_info;
        // Legal but huge tiles only cost time; sizes past the library's
        // limit are still exercised (they must be refused).
        const int64_t one_tile = expected_tile(h);
        if (one_tile > (int64_t{256} << 10) && one_tile <= kMaxTileBufferBytes) {
            rkl_close(h);
            rkl_unregister_memfile(id);
            rastkit::set_tile_format_access(0, nullptr);
            return 0;
        }
        const int64_t tiles = int64_t{t->tiles_across} * t->tiles_down;
        // Every buffer holds exactly what its call delivers (one plane of a
        // tile, 16-bit samples, interleaved pixels), each its own block; a
        // tile past the library's limit gets no buffer (its calls below are
        // skipped).
        const int64_t tile_bytes = one_tile > 0 && one_tile <= kMaxTileBufferBytes ? one_tile : 0;
        const int64_t pixel_bands = bands <= 1 ? 1 : (h->flags & kFlagFourByteInterleave) ? 4 : bands;
        // An interleaved tile row is the tile row times 4 (header id 35) or
        // the bands, one band included (a one-band interleaved line is an
        // ordinary line instead).
        const int64_t tile_pixel_bands = (h->flags & kFlagFourByteInterleave) ? 4 : bands;
        const int64_t tile16_bytes = int64_t{2} * t->tile_width * t->tile_height;
        const int64_t line = rastkit::line_bytes(h);
        const int64_t interleaved_line = bands <= 1 ? line : line * pixel_bands;
        // Lines asked in several planes: one-bit data receives a byte a
        // pixel in each plane (the palette colours), other types their line.
        const bool one_bit = h->dtype == 1 || h->dtype == 9 || h->dtype == 23 || h->dtype == 24;
        const int64_t plane_line = one_bit ? std::max<int64_t>(line, h->xsize) : line;
        std::vector<uint8_t> a(static_cast<size_t>(plane_line)), b(a.size()), c(a.size()), d(a.size());
        std::vector<uint8_t> pixels(static_cast<size_t>(interleaved_line));
        void *planes[4] = {a.data(), b.data(), c.data(), d.data()};

        // Single tiles at a few places.
        if (tile_bytes > 0 && tile_bytes * tile_pixel_bands <= kMaxCallerBuffer && tile16_bytes <= kMaxCallerBuffer) {
            std::vector<uint8_t> t0(static_cast<size_t>(tile_bytes)), t1(t0.size()), t2(t0.size()), t3(t0.size());
            std::vector<uint8_t> t16(static_cast<size_t>(tile16_bytes));
            std::vector<uint8_t> tpix(static_cast<size_t>(tile_bytes * tile_pixel_bands));
            for (int k = 0; k < 3; ++k) {
                rkl_seek(h, static_cast<int>(p[12 + k] % (tiles + 2)));
                int result = 0;
                rkl_get_tile(h, t0.data(), &result);
                rkl_get_rgb_tile(h, t0.data(), t1.data(), t2.data(), &result);
                rkl_get_cmyk_tile(h, t0.data(), t1.data(), t2.data(), t3.data(), &result);
                rkl_get_tile16(h, t16.data(), &result);
                rkl_get_interleaved_tile(h, tpix.data());
            }
            // A block of up to 2 x 2 tiles.
            const int64_t bpl = rastkit::tile_row_bytes(h, int64_t{t->tile_width} * 2) * 4;
            const int64_t block = bpl * t->tile_height * 2;
            if (bpl > 0 && bpl < 0x7FFFFFFF && block <= kMaxCallerBuffer) {
                std::vector<uint8_t> b0(static_cast<size_t>(block)), b1(b0.size()), b2(b0.size());
                rkl_seek(h, static_cast<int>(p[15] % (tiles + 1)));
                rkl_get_rgb_tile_block(h, b0.data(), b1.data(), b2.data(), static_cast<int>(bpl), 2, 2);
            }
        }

        // Lines through the tile row cache, then random lines.
        rkl_seek(h, 0);
        for (int y = 0; y < std::min(height, 48); ++y) {
            if (rkl_get_multiband_line(h, 4, planes) != 0) break;
        }
        rkl_seek(h, p[13] % height);
        rkl_get_rgb_line(h, a.data(), b.data(), c.data());
        rkl_seek(h, p[14] % height);
        rkl_get_interleaved_line(h, pixels.data());

        // Compressed data of a few tiles, with a small and a fitting buffer.
        std::vector<uint8_t> comp(4096);
        for (int k = 0; k < 3; ++k) {
            rkl_seek(h, static_cast<int>(p[12 + k] % (tiles + 1)));
            int result = 0, room = (k == 0) ? 16 : static_cast<int>(comp.size());
            rkl_get_comp_data(h, comp.data(), &result, &room);
        }
    }
    rkl_close(h);
    rkl_unregister_memfile(id);
    rastkit::set_tile_format_access(0, nullptr);
    return 0;
}
