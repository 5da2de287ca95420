// Fuzz target: a NITF file from memory.  The common reader body for the
// first image (header data, every line in every form, seeks, squetch
// views), then every image in turn, its blocks and its lines.
#include "fuzz/support/raster_reader.h"

#include <vector>

namespace {

// Reads each image through one handle, so every size is fetched again after the switch; at most
// eight images are tried, and one that cannot be made active is skipped.
void every_image(const uint8_t *data, size_t size) {
    fuzzsupport::for_each_open(data, size, 1, [&](RFILE *h, int) {
        int images = 1;
        rkl_get_hdr_data(h, 402, &images);
        for (int k = 0; k < images && k < 8; ++k) {
            if (rkl_set_active_image(h, k) != 0) continue;
            // Field 701 is set to 0 for even k and 1 for odd, before rkl_get_stat, so the buffers
            // below are sized from the stat taken after the change.
            int w = 0, ht = 0, tile = 0, across = 0, down = 0, raw = k % 2;
            rkl_get_hdr_data(h, 1, &w);
            rkl_get_hdr_data(h, 2, &ht);
            rkl_get_hdr_data(h, 100, &tile);
            rkl_get_hdr_data(h, 101, &across);
            rkl_get_hdr_data(h, 102, &down);
            rkl_set_hdr_data(h, 701, &raw);
            RasterStat stat{};
            rkl_get_stat(h, &stat);
            const int tile_height = fuzzsupport::tile_height_of(h, stat);
            // The product is taken in 64 bits because both counts come from the file; a 16 x 4
            // layout passes, 13 x 5 does not.
            if (tile > 0 && tile <= 256 && tile_height > 0 && tile_height <= 256 && int64_t{across} * down <= 64) {
                auto buffer = fuzzsupport::exact_buffer(fuzzsupport::tile_bytes(stat.dtype, tile, tile_height));
                int result = 0;
                for (int t = 0; t < across * down; ++t) {
                    rkl_seek(h, t);
                    rkl_get_tile(h, buffer.data(), &result);
                }
            }
            if (w > 0 && w <= 4096 && ht > 0) {
                const int64_t bytes = fuzzsupport::plane_bytes(stat.dtype, w);
                auto line = fuzzsupport::exact_buffer(bytes), g = fuzzsupport::exact_buffer(bytes), b = fuzzsupport::exact_buffer(bytes);
                // The single-line read gets its own buffer, sized by band_bytes rather than by
                // plane.
                auto one = fuzzsupport::exact_buffer(fuzzsupport::band_bytes(stat.dtype, w));
                const int lines = ht < 64 ? ht : 64;
                // The tile loop leaves the handle at a tile number, so line reading starts over
                // from the top.
                rkl_rewind(h);
                for (int y = 0; y < lines; ++y) rkl_get_rgb_line(h, line.data(), g.data(), b.data());
                rkl_seek(h, lines / 2);
                rkl_get_line(h, one.data());
            }
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzsupport::fuzz_raster_reader(data, size);
    every_image(data, size);
    return 0;
}
