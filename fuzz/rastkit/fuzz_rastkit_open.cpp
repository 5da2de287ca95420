// Feeds arbitrary bytes to the raster library as a memory image: every open
// must refuse cleanly or give a handle whose lines, areas, header fields and
// status can be read without faults.
#include "rastkit.h"
#include "fuzz/support/line_sizes.h"
#include "fuzz/support/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxLines = 512;

using fuzzsupport::exact_buffer;

void exercise(RFILE *h, const uint8_t *data, size_t size) {
    RasterStat stat{};
    rkl_get_stat(h, &stat);
    int v = 0;
    for (int id : {1, 2, 3, 31, 32, 35, 36, 100, 402, 403, 404, 500, 506, 507, 702}) rkl_get_hdr_data(h, id, &v);
    double matrix[16];
    rkl_get_hdr_data(h, 4, matrix);
    if (stat.xsize <= 0 || stat.ysize < 0 || !fuzzsupport::line_fits(stat, size)) return;
    // Four planes, each its own block of exactly one line, so that a write
    // past one plane is not hidden in the next.
    const int64_t planes = fuzzsupport::plane_line_bytes(stat);
    auto line = exact_buffer(fuzzsupport::line_bytes(stat));
    auto p0 = exact_buffer(planes), p1 = exact_buffer(planes), p2 = exact_buffer(planes), p3 = exact_buffer(planes);
    const bool few_bands = stat.bands <= fuzzsupport::kMaxInterleavedBands;
    auto pixels = exact_buffer(few_bands ? fuzzsupport::interleaved_bytes(h, stat) : 1);
    const int lines = fuzzsupport::lines_to_read(stat, size, kMaxLines);
    for (int y = 0; y < lines; ++y) {
        if (rkl_get_line(h, line.data()) != 0) break;
    }
    rkl_seek(h, size > 4 ? data[4] % (lines + 2) : 0);
    rkl_get_rgb_line(h, p0.data(), p1.data(), p2.data());
    rkl_seek(h, 0);
    if (few_bands) rkl_get_interleaved_line(h, pixels.data());
    rkl_seek(h, 0);
    rkl_get_cmyk_line(h, p0.data(), p1.data(), p2.data(), p3.data());
    rkl_seek(h, 0);
    // Run-length data may take two 16-bit words a pixel; the size says so.
    std::vector<uint16_t> runs(static_cast<size_t>(stat.xsize) * 2 + 2);
    int rle = static_cast<int>(runs.size() * 2);
    rkl_get_rle_line(h, runs.data(), &rle);
    // A small rectangle in every output shape.
    if (stat.xsize <= 4096 && lines > 0) {
        const int w = stat.xsize < 64 ? stat.xsize : 64;
        const int hgt = lines < 8 ? lines : 8;
        const int64_t bytes = fuzzsupport::area_bytes(stat.dtype, w, hgt);
        auto area = exact_buffer(bytes), a2 = exact_buffer(bytes), a3 = exact_buffer(bytes);
        rkl_get_file_area(h, w - 1, 0, 0, hgt, area.data(), nullptr, nullptr);
        rkl_get_file_area(h, 0, 0, w - 1, hgt, area.data(), a2.data(), a3.data());
    }
    rkl_randomize(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 22)) return 0;
    fuzzsupport::MemoryFile file(data, size);
    const std::string name = file.name();

    // Detection and whatever format recognises the bytes.
    for (int modify = 0; modify < 2; ++modify) {
        RFILE *h = rkl_open_rm(name.c_str(), modify);
        if (h != nullptr) {
            exercise(h, data, size);
            rkl_close(h);
        }
    }

    // The raw reader with a geometry taken from the first bytes.
    if (size >= 4) {
        const int pixels = 1 + data[0] % 64;
        const int lines = data[1] % 64;
        const int bytes_per_pixel = 1 + data[2] % 4;
        const int offset = data[3] % 32;
        RFILE *h = rkl_open_raw_r(name.c_str(), pixels, lines, bytes_per_pixel, offset);
        if (h != nullptr) {
            int tile = 1 + data[0] % 8;
            rkl_set_hdr_data(h, 100, &tile);  // refused: read-only
            exercise(h, data, size);
            rkl_close(h);
        }
    }
    return 0;
}
