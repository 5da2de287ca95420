// Feeds arbitrary bytes to the decompress path of the JPEG codec bridge.
// The image size comes from the stream's frame header when there is one
// (capped), so that seeds reach the entropy decoder; every request shape is
// tried.  Each must decode or fail with a bridge number, never fault.
#include "rastkit/src/codecs/jpeg/jpeg_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kMaxSide = 512;

// Width and height of the first frame header, or 8 x 8.
void frame_size(const uint8_t *data, size_t size, int *width, int *height) {
    *width = *height = 8;
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xCF && data[i + 1] != 0xC4 &&
            data[i + 1] != 0xC8 && data[i + 1] != 0xCC) {
            *height = (data[i + 5] << 8) | data[i + 6];
            *width = (data[i + 7] << 8) | data[i + 8];
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    int width = 0, height = 0;
    frame_size(data, size, &width, &height);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;

    RasterJpegPacket *jpeg = rkl_jpeg_new_record(0);
    if (jpeg == nullptr) return 0;
    jpeg->jmode = kJpegModeDecompress;
    trv_set_jpeg_quality(jpeg, 15, nullptr);
    if (rkl_codec_open(&jpeg->codec) == 0 && rkl_codec_set_tables(&jpeg->codec, jpeg->driver_tables) == 0) {
        const size_t n = static_cast<size_t>(width) * height;
        std::vector<unsigned char> p0(n * 3), p1(n), p2(n);
        uint32_t result[2] = {0, 0};
        const int shapes[][2] = {{kJpegColourGrey, kJpegLayoutInterleaved},
                                 {kJpegColourRgb, kJpegLayoutInterleaved},
                                 {kJpegColourRgb, kJpegLayoutPlanes}};
        for (const auto &s : shapes) {
            rkl_codec_decompress(&jpeg->codec, s[0], s[1], width, height, p0.data(), p1.data(), p2.data(), data,
                                 static_cast<int>(size), 1000, result);
        }
    }
    rkl_jpeg_free_record(jpeg);
    return 0;
}
