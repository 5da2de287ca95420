// Fuzz target: HRF tiled files from memory: the main header in either byte
// order, the layer in both variants, the tile directory, every line (from
// tiles: byte runs, LZW strips, plain), run lines, and each tile as pels
// and as runs.
#include "fuzz/support/image_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzsupport::fuzz_image_walk(data, size);
    fuzzsupport::for_each_open(data, size, 1, [&](RFILE *h, int) {
        int tw = 0, th = 0, across = 0, down = 0;
        rkl_get_hdr_data(h, 100, &tw);
        rkl_get_hdr_data(h, 104, &th);
        rkl_get_hdr_data(h, 101, &across);
        rkl_get_hdr_data(h, 102, &down);
        if (tw > 0 && th > 0 && static_cast<long long>(tw) * th <= (1 << 22)) {
            const size_t px = static_cast<size_t>(tw) * static_cast<size_t>(th);
            RasterStat stat{};
            rkl_get_stat(h, &stat);
            const int64_t bytes = fuzzsupport::tile_bytes(stat.dtype, tw, th);
            auto r = fuzzsupport::exact_buffer(bytes), g = fuzzsupport::exact_buffer(bytes), b = fuzzsupport::exact_buffer(bytes);
            std::vector<uint16_t> runs(px * 2 + 64);
            const long long tiles = static_cast<long long>(across) * down;
            for (long long t = 0; t < tiles && t < 16; ++t) {
                rkl_seek(h, static_cast<int>(t));
                rkl_get_rgb_tile(h, r.data(), g.data(), b.data(), nullptr);
                rkl_seek(h, static_cast<int>(t));
                rkl_get_tile(h, r.data(), nullptr);
                rkl_seek(h, static_cast<int>(t));
                int result = 0;
                int bytes = static_cast<int>(runs.size() * 2);
                rkl_get_rle_tile(h, runs.data(), &bytes, &result);
            }
        }
    });
    return 0;
}
