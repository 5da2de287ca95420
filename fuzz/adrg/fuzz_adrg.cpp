// Fuzz target: ADRG products, which open by name with their companion files.
// The input is split into the product's files in a private temporary
// folder: byte 0 picks the name opened (0 "ABCDEF01.IMG", 1 "abcdef01.img",
// 2 "ABCDEF01.OVR", 3 "ABCDEF01.L01", 4 "ABCDEF01.CPH"), bytes 1-3 the
// companion file's length (little-endian); then the companion file (the
// general information file, or the legend's source file) and the image
// file.  Header data, every line, every tile in reverse order and seeks.
#include "fuzz/support/image_walk.h"
#include "fuzz/support/scratch_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using fuzzsupport::write_scratch_file;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > (1u << 21)) return 0;
    const std::string dir = fuzzsupport::scratch_folder("fuzz_adrg");
    if (dir.empty()) return 0;
    static const char *const kNames[][2] = {{"ABCDEF01.IMG", "ABCDEF01.GEN"}, {"abcdef01.img", "abcdef01.gen"},
                                            {"ABCDEF01.OVR", "ABCDEF01.GEN"}, {"ABCDEF01.L01", "ABCDEF01.SOU"},
                                            {"ABCDEF01.CPH", "ABCDEF01.GEN"}};
    const auto &names = kNames[data[0] % 5];
    size_t comp = static_cast<size_t>(data[1] | data[2] << 8 | data[3] << 16);
    if (comp > size - 4) comp = size - 4;
    const std::string image = dir + "/" + names[0], companion = dir + "/" + names[1];
    if (!write_scratch_file(companion, data + 4, comp) || !write_scratch_file(image, data + 4 + comp, size - 4 - comp)) return 0;
    RFILE *h = rkl_open_r(image.c_str());
    if (h != nullptr) {
        fuzzsupport::walk::read_all(h, size);
        int across = 0, down = 0;
        rkl_get_hdr_data(h, 101, &across);
        rkl_get_hdr_data(h, 102, &down);
        std::vector<uint8_t> r(128 * 128), g(r.size()), b(r.size());
        const long long tiles = static_cast<long long>(across) * down;
        for (long long t = (tiles < 64 ? tiles : 64) - 1; t >= 0; --t) {
            if (rkl_seek(h, static_cast<int>(t)) != 0) break;
            int result = 0;
            rkl_get_rgb_tile(h, r.data(), g.data(), b.data(), &result);
            rkl_get_tile(h, r.data(), nullptr);
        }
        rkl_close(h);
    }
    std::remove(image.c_str());
    std::remove(companion.c_str());
    return 0;
}
