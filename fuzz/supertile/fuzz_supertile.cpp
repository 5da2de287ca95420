// Fuzz target: supertile catalogues, which open their tile files by name.
// The input is split into files of a private temporary folder: byte 0 gives
// the number of tile files (low three bits), then each tile file ("f0",
// "f1", ...) as a 3-byte little-endian length and its bytes; the rest is
// the catalogue text ("c.cat").  Header data, the status record, every line
// and every tile of every level.
#include "fuzz/support/image_walk.h"
#include "fuzz/support/scratch_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using fuzzsupport::write_scratch_file;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::string dir = fuzzsupport::scratch_folder("fuzz_supertile");
    if (dir.empty()) return 0;
    const int files = data[0] & 7;
    size_t at = 1;
    for (int i = 0; i < files; ++i) {
        if (size - at < 3) return 0;
        size_t n = static_cast<size_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16);
        at += 3;
        if (n > size - at) n = size - at;
        if (!write_scratch_file(dir + "/f" + std::to_string(i), data + at, n)) return 0;
        at += n;
    }
    const std::string cat = dir + "/c.cat";
    if (!write_scratch_file(cat, data + at, size - at)) return 0;
    RFILE *h = rkl_open_r(cat.c_str());
    if (h != nullptr) {
        RasterStat st;
        rkl_get_stat(h, &st);
        int overviews = 0;
        rkl_get_hdr_data(h, 200, &overviews);
        for (int level = -1; level < overviews && level < 4; ++level) {
            if (rkl_set_active_ov(h, level) != 0) continue;
            fuzzsupport::walk::read_all(h, size);
            int across = 0, down = 0, tile = 0;
            rkl_get_hdr_data(h, 100, &tile);
            rkl_get_hdr_data(h, 101, &across);
            rkl_get_hdr_data(h, 102, &down);
            if (tile <= 0 || tile > 512) continue;
            RasterStat level_stat{};
            rkl_get_stat(h, &level_stat);
            const int tile_height = fuzzsupport::tile_height_of(h, level_stat);
            if (tile_height <= 0 || tile_height > 512) continue;
            const int64_t bytes = fuzzsupport::tile_bytes(level_stat.dtype, tile, tile_height);
            auto r = fuzzsupport::exact_buffer(bytes), g = fuzzsupport::exact_buffer(bytes), b = fuzzsupport::exact_buffer(bytes);
            const long long tiles = static_cast<long long>(across) * down;
            for (long long t = (tiles < 32 ? tiles : 32) - 1; t >= 0; --t) {
                if (rkl_seek(h, static_cast<int>(t)) != 0) break;
                rkl_get_rgb_tile(h, r.data(), g.data(), b.data(), nullptr);
            }
        }
        rkl_close(h);
    }
    for (int i = 0; i < files; ++i) std::remove((dir + "/f" + std::to_string(i)).c_str());
    std::remove(cat.c_str());
    return 0;
}
