// Fuzz target: a tiled TRVN file from memory.  Every open must refuse
// cleanly or give a handle whose tiles read in every form (bands, 16-bit
// samples, interleaved pixels, stored data) without faults; the buffers are
// exactly one tile large so that any overrun is caught.
#include "rastkit.h"
#include "fuzz/support/line_sizes.h"
#include "fuzz/support/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// A buffer of n bytes, left unfilled: the library writes only what it reads,
// and pages nobody touches cost no time (filled buffers of several
// megabytes made each run take a fifth of a second).
std::unique_ptr<uint8_t[]> unfilled(size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n]); }

// The active view read as blocks of tiles (when tiled) and as a few lines.
void read_blocks(RFILE *h) {
    RasterStat stat{};
    if (rkl_get_stat(h, &stat) != 0 || stat.xsize <= 0 || stat.xsize > 4096 || stat.ysize <= 0) return;
    int tile = 0, across = 0, down = 0;
    rkl_get_hdr_data(h, 100, &tile);
    rkl_get_hdr_data(h, 101, &across);
    rkl_get_hdr_data(h, 102, &down);
    // Copies are clipped to the caller's line, so a line of two bytes a
    // pixel serves every type; two tile rows at most keep each run fast.
    const int64_t line_bytes = int64_t{stat.xsize} * 2 + 16;
    if (tile > 0 && tile <= 1024 && across > 0 && down > 0) {
        const int rows = down < 2 ? down : 2;
        auto block = unfilled(static_cast<size_t>(line_bytes * rows * tile));
        if (rkl_seek(h, 0) == 0) rkl_get_tile_block(h, block.get(), static_cast<int>(line_bytes), across, rows);
        auto b1 = unfilled(static_cast<size_t>(line_bytes * tile)), b2 = unfilled(static_cast<size_t>(line_bytes * tile));
        if (rkl_seek(h, across * (down - 1)) == 0)
            rkl_get_rgb_tile_block(h, block.get(), b1.get(), b2.get(), static_cast<int>(line_bytes), across, 1);
    }
    // Exactly one line of the data type.
    auto line = unfilled(static_cast<size_t>(fuzzsupport::line_bytes(stat)));
    rkl_rewind(h);
    for (int y = 0; y < stat.ysize && y < 8; ++y)
        if (rkl_get_line(h, line.get()) != 0) break;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzsupport::for_each_open(data, size, 5, [&](RFILE *h, int form) -> bool {
        int tile = 0, across = 0, down = 0;
        rkl_get_hdr_data(h, 100, &tile);
        rkl_get_hdr_data(h, 101, &across);
        rkl_get_hdr_data(h, 102, &down);
        const int64_t tiles = int64_t{across} * down;
        if (tile <= 0 || tile > 1024 || tiles <= 0) return false;
        // Exactly one tile of the form read, per band this form reads into.
        RasterStat stat{};
        rkl_get_stat(h, &stat);
        int tile_height = 0;
        if (rkl_get_hdr_data(h, 104, &tile_height) != 0 || tile_height <= 0) tile_height = tile;
        const int64_t plane = fuzzsupport::tile_bytes(stat.dtype, tile, tile_height);
        int four = 0;
        rkl_get_hdr_data(h, 35, &four);
        const int64_t pixel_bands = four != 0 ? 4 : stat.bands > 1 ? stat.bands : 1;
        // Stored data go into a buffer of the size passed with it: room for
        // a tile of the widest type.
        const int64_t form_bytes = form == 2   ? fuzzsupport::tile16_bytes(tile, tile_height)
                                   : form == 3 ? plane * pixel_bands
                                   : form == 4 ? int64_t{tile} * tile * 16
                                               : plane;
        const size_t bytes = static_cast<size_t>(form_bytes > 0 ? form_bytes : 1);
        const int bands_used = form == 1 ? 4 : form == 3 ? 2 : 1;
        std::unique_ptr<uint8_t[]> band_store[4];
        uint8_t *band[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int b = 0; b < bands_used; ++b) {
            band_store[b] = unfilled(bytes);
            band[b] = band_store[b].get();
        }
        for (int64_t t = 0; t < tiles && t < 64; ++t) {
            if (rkl_seek(h, static_cast<int>(t)) != 0) break;
            int result = 0;
            switch (form) {
                case 0: rkl_get_tile(h, band[0], &result); break;
                case 1: rkl_get_cmyk_tile(h, band[0], band[1], band[2], band[3], &result); break;
                case 2: rkl_get_tile16(h, band[0], &result); break;
                case 3: {
                    rkl_get_interleaved_tile(h, band[0]);
                    // The same tile as runs, into a buffer of the given size.
                    rkl_seek(h, static_cast<int>(t));
                    int n = static_cast<int>(bytes) - 2 * static_cast<int>(t % 7);
                    rkl_get_rle_tile(h, band[1], &n, t % 2 ? &result : nullptr);
                    break;
                }
                default: {
                    int n = static_cast<int>(bytes);
                    rkl_get_comp_data(h, band[0], &result, &n);
                    break;
                }
            }
        }
        // Tile blocks of the whole grid into one image-shaped buffer.
        if (form == 0) read_blocks(h);
        // The other images and the overviews: each view keeps only its own
        // tiling, and blocks and lines read within its own bounds.
        if (form == 1) {
            for (int image = 1; image < 4 && rkl_set_active_image(h, image) == 0; ++image) read_blocks(h);
            if (rkl_set_active_image(h, 0) == 0) read_blocks(h);
            int overviews = 0;
            if (rkl_get_hdr_data(h, 200, &overviews) == 0)
                for (int ov = 0; ov < overviews && ov < 3; ++ov)
                    if (rkl_set_active_ov(h, ov) == 0) read_blocks(h);
            if (rkl_set_active_ov(h, -1) == 0) read_blocks(h);
        }
        return true;
    });
    return 0;
}
