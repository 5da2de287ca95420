// Fuzz target: a TIFF file from memory.  Every open must refuse cleanly or
// give a handle whose header data, tags, lines (samples, colour planes,
// 16-bit samples, interleaved pixels, run lengths), tiles, further images
// and overviews work without faults, and whose failed reads carry an error
// word.
#include "rastkit.h"
#include "fuzz/support/extra_reads.h"
#include "fuzz/support/line_sizes.h"
#include "fuzz/support/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kMaxLines = 512;

struct TagRequest {
    uint16_t tag, type;
    uint32_t count, value;
};

// Each band buffer is its own block of exactly one line of the form read.
void read_lines(RFILE *h, const RasterStat &stat, int lines, int form) {
    const int width = stat.xsize;
    const int64_t bytes = form == 3                ? fuzzsupport::interleaved_bytes(h, stat)
                          : form == 1 || form == 2 ? fuzzsupport::plane_line_bytes(stat)
                                                   : fuzzsupport::line_bytes(stat);
    std::vector<uint8_t> band[4];
    for (auto &b : band) b = fuzzsupport::exact_buffer(bytes);
    std::vector<uint16_t> runs(static_cast<size_t>(width) * 2 + 64);
    for (int y = 0; y < lines; ++y) {
        int r = 0;
        switch (form) {
            case 0: r = rkl_get_line(h, band[0].data()); break;
            case 1: r = rkl_get_rgb_line(h, band[0].data(), band[1].data(), band[2].data()); break;
            case 2: r = rkl_get_cmyk_line(h, band[0].data(), band[1].data(), band[2].data(), band[3].data()); break;
            case 3: r = rkl_get_interleaved_line(h, band[0].data()); break;
            default: {
                int size = static_cast<int>(runs.size() * 2);
                r = rkl_get_rle_line(h, runs.data(), &size);
                break;
            }
        }
        // A failed TIFF read names its error.  Other formats the detection
        // finds keep their own conventions (a TRVN image of a type without
        // a run-length form refuses run lines without an error word).
        if (r != 0 && rkl_int_error == 0 && stat.standard == 1) __builtin_trap();
    }
}

// Lines of the active image or overview, as wide as the file can describe.
void read_view(RFILE *h, int form, size_t input_size) {
    RasterStat stat{};
    if (rkl_get_stat(h, &stat) != 0) return;
    if (stat.ysize <= 0 || !fuzzsupport::line_fits(stat, input_size)) return;
    if (form == 3 && stat.bands > fuzzsupport::kMaxInterleavedBands) return;
    read_lines(h, stat, fuzzsupport::lines_to_read(stat, input_size, kMaxLines), form);
}

// The first and the last tile (an edge tile) in one band, in every band
// and interleaved, each buffer exactly one tile of the header's sides.  The
// tile buffers are bounded here (the handle's tile sides are bounded by the
// image, but a large image may have large tiles).
void read_tiles(RFILE *h, const RasterStat &stat) {
    const int tile_height = fuzzsupport::tile_height_of(h, stat);
    if (stat.tile_width <= 0 || stat.tile_width > fuzzsupport::kMaxTileSide || tile_height <= 0 ||
        tile_height > fuzzsupport::kMaxTileSide)
        return;
    const int64_t one = fuzzsupport::tile_bytes(stat.dtype, stat.tile_width, tile_height);
    const int bands = stat.bands < 1 ? 1 : stat.bands > 4 ? 4 : stat.bands;
    int four = 0;
    rkl_get_hdr_data(h, 35, &four);
    const int64_t pixel = four != 0 ? 4 : bands;
    std::vector<uint8_t> band[4];
    void *planes[4] = {};
    for (int b = 0; b < 4; ++b) {
        band[b] = fuzzsupport::exact_buffer(one);
        planes[b] = band[b].data();
    }
    auto pixels = fuzzsupport::exact_buffer(one * pixel);
    const long long tiles = static_cast<long long>(stat.tiles_across) * stat.tiles_down;
    for (long long t : {0LL, tiles - 1}) {
        if (t < 0 || rkl_seek(h, static_cast<int>(t)) != 0) continue;
        int result = 0;
        rkl_get_tile(h, band[0].data(), &result);
        rkl_seek(h, static_cast<int>(t));
        rkl_get_multiband_tile(h, bands, planes, &result);
        rkl_seek(h, static_cast<int>(t));
        rkl_get_interleaved_tile(h, pixels.data());
    }
    rkl_rewind(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzsupport::for_each_open(data, size, 5, [&](RFILE *h, int form) {
        int v = 0;
        for (int hid : {5, 6, 7, 8, 9, 22, 23, 100, 101, 102, 200, 201, 402, 501, 502, 503, 504, 505}) rkl_get_hdr_data(h, hid, &v);
        std::vector<uint8_t> tagbuf(1 << 16);
        for (uint16_t tag : {256, 258, 273, 320, 33918, 33919, 999}) {
            TagRequest req{tag, 0, 0, 0};
            if (rkl_get_hdr_data(h, 509, &req) == 0 && req.count > 0 && req.count < 4096) {
                req = {tag, 0, 0, 0};
                // the value field carries the buffer address for long values
                if (sizeof(void *) == 4) req.value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tagbuf.data()));
                rkl_get_hdr_data(h, 509, &req);
            }
        }
        RasterStat stat{};
        rkl_get_stat(h, &stat);
        std::vector<uint16_t> vlt(256 * 4);
        rkl_get_vlt(h, vlt.data());
        int words = 0;
        if (rkl_get_hdr_data(h, 7, &words) == 0 && words > 0 && words < (1 << 16)) {
            std::vector<uint16_t> packets(static_cast<size_t>(words) + 4);
            rkl_get_packet_data(h, packets.data());
        }
        read_view(h, form, size);
        if (form == 1) fuzzsupport::read_extras(h, stat, size);
        if (form == 0) read_tiles(h, stat);
        if (form == 0) {
            rkl_seek(h, 1);
            rkl_seek(h, 1 << 30);
        }
        int overviews = 0;
        rkl_get_hdr_data(h, 200, &overviews);
        for (int ov = 0; ov < overviews && ov < 3; ++ov) {
            if (rkl_set_active_ov(h, ov) == 0) read_view(h, form, size);
        }
        rkl_set_active_ov(h, -1);
        for (int image = 1; image < 4; ++image) {
            if (rkl_set_active_image(h, image) == 0) read_view(h, form, size);
        }
    });
    return 0;
}
