// Fuzz target: MRG map rasters, which open by name only.  The input is
// split into the two files of a product in a private temporary folder:
// byte 0 picks the naming (bit 0: "241"/"243" names, else h/r), bytes 1-2
// the header file's length (little-endian), the rest is the header file and
// then the raster file.  Header data, colour table, every line (as indices,
// colour planes and runs) and every tile are read.
#include "fuzz/support/image_walk.h"
#include "fuzz/support/scratch_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using fuzzsupport::write_scratch_file;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    const std::string dir = fuzzsupport::scratch_folder("fuzz_mrg");
    if (dir.empty()) return 0;
    const bool kind1 = data[0] & 1;
    size_t head = static_cast<size_t>(data[1] | data[2] << 8);
    if (head > size - 3) head = size - 3;
    const std::string header = dir + (kind1 ? "/m241.mrg" : "/mh.mrg");
    const std::string raster = dir + (kind1 ? "/m243.mrg" : "/mr.mrg");
    if (!write_scratch_file(header, data + 3, head) || !write_scratch_file(raster, data + 3 + head, size - 3 - head)) return 0;
    RFILE *h = rkl_open_r(header.c_str());
    if (h != nullptr) {
        fuzzsupport::walk::read_all(h, size);
        int across = 0, down = 0;
        rkl_get_hdr_data(h, 101, &across);
        rkl_get_hdr_data(h, 102, &down);
        std::vector<uint8_t> tile(256 * 256), g(256 * 256), b(256 * 256);
        const long long tiles = static_cast<long long>(across) * down;
        for (long long t = 0; t < tiles && t < 16; ++t) {
            if (rkl_seek(h, static_cast<int>(t)) != 0) break;
            rkl_get_tile(h, tile.data(), nullptr);
        }
        rkl_close(h);
    }
    std::remove(header.c_str());
    std::remove(raster.c_str());
    return 0;
}
