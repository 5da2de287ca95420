// Fuzz target: a CALS file from memory.  The common reader body (header
// data, every line as packed, three-plane and run-length lines, seeks,
// squetch views), then every tile of a tiled image and the lines again in
// checkpoint blocks, out of order.
#include "fuzz/support/raster_reader.h"

#include <vector>

namespace {

void tiles_and_checkpoints(const uint8_t *data, size_t size) {
    fuzzsupport::for_each_open(data, size, 1, [&](RFILE *h, int) {
        int w = 0, ht = 0, tile = 0, across = 0, down = 0;
        rkl_get_hdr_data(h, 1, &w);
        rkl_get_hdr_data(h, 2, &ht);
        rkl_get_hdr_data(h, 100, &tile);
        rkl_get_hdr_data(h, 101, &across);
        rkl_get_hdr_data(h, 102, &down);
        char text[130];
        for (int id_ : {640, 641, 642, 643, 644, 645, 648, 669, 672, 673, 674}) rkl_get_hdr_data(h, id_, text);
        if (tile == 512 && across > 0 && down > 0 && int64_t{across} * down <= 64) {
            // Binary tiles: 512 rows of 512 pixels, 8 a byte.
            auto buffer = fuzzsupport::exact_buffer(fuzzsupport::tile_bytes(1, 512, 512));
            int result = 0;
            for (int t = across * down - 1; t >= 0; t -= 2) {
                rkl_seek(h, t);
                rkl_get_tile(h, buffer.data(), &result);
            }
        } else if (w > 0 && w <= 4096 && ht > 0) {
            int per = 3;
            rkl_set_hdr_data(h, 32, &per);
            // One packed line: 16-bit words of 16 pixels.
            std::vector<uint16_t> line(static_cast<size_t>(w + 15) / 16);
            const int lines = ht < 64 ? ht : 64;
            for (int y : {lines - 1, 0, lines / 2, 1}) {
                if (y < 0) continue;
                rkl_seek(h, y);
                rkl_get_line(h, line.data());
            }
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzsupport::fuzz_raster_reader(data, size);
    tiles_and_checkpoints(data, size);
    return 0;
}
