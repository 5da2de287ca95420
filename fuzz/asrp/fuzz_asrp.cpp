// Fuzz target: ASRP and USRP products, which open by name with their
// companion files.  The input is split into the product's files in a
// private temporary folder: byte 0 picks the name opened (0 "ABCDEF01.IMG",
// 1 "abcdef01.img", 2 "ABCDEF01.L01", 3 "abcdef01.l01"), bytes 1-3 the
// length of the first companion (the general information file, or the
// legend's source file), bytes 4-6 the length of the quality file (both
// little-endian); then the two companions and the image file.  Header data,
// the colour table, every line, every tile in reverse order through the
// colour table and seeks.
#include "fuzz/support/image_walk.h"
#include "fuzz/support/scratch_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using fuzzsupport::write_scratch_file;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7 || size > (1u << 21)) return 0;
    const std::string dir = fuzzsupport::scratch_folder("fuzz_asrp");
    if (dir.empty()) return 0;
    static const char *const kNames[][3] = {{"ABCDEF01.IMG", "ABCDEF01.GEN", "ABCDEF01.QAL"},
                                            {"abcdef01.img", "abcdef01.gen", "abcdef01.qal"},
                                            {"ABCDEF01.L01", "ABCDEF01.SOU", "ABCDEF01.QAL"},
                                            {"abcdef01.l01", "abcdef01.sou", "abcdef01.qal"}};
    const auto &names = kNames[data[0] % 4];
    size_t rest = size - 7;
    size_t first = static_cast<size_t>(data[1] | data[2] << 8 | data[3] << 16);
    if (first > rest) first = rest;
    rest -= first;
    size_t quality = static_cast<size_t>(data[4] | data[5] << 8 | data[6] << 16);
    if (quality > rest) quality = rest;
    const uint8_t *p = data + 7;
    const std::string image = dir + "/" + names[0], companion = dir + "/" + names[1], qal = dir + "/" + names[2];
    if (!write_scratch_file(companion, p, first) || !write_scratch_file(qal, p + first, quality) ||
        !write_scratch_file(image, p + first + quality, size - 7 - first - quality))
        return 0;
    RFILE *h = rkl_open_r(image.c_str());
    if (h != nullptr) {
        fuzzsupport::walk::read_all(h, size);
        uint16_t vlt[256 * 4];
        rkl_get_vlt(h, vlt);
        RasterStat st;
        rkl_get_stat(h, &st);
        int across = 0, down = 0;
        rkl_get_hdr_data(h, 101, &across);
        rkl_get_hdr_data(h, 102, &down);
        std::vector<uint8_t> r(128 * 128), g(r.size()), b(r.size());
        const long long tiles = static_cast<long long>(across) * down;
        for (long long t = (tiles < 64 ? tiles : 64); t >= 0; --t) {
            if (rkl_seek(h, static_cast<int>(t)) != 0) break;
            int result = 0;
            rkl_get_rgb_tile(h, r.data(), g.data(), b.data(), &result);
            rkl_seek(h, static_cast<int>(t));
            rkl_get_tile(h, r.data(), nullptr);
        }
        rkl_close(h);
    }
    std::remove(image.c_str());
    std::remove(companion.c_str());
    std::remove(qal.c_str());
    return 0;
}
