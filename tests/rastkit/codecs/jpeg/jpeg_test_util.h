// Helpers of the JPEG codec tests: test images, PSNR, PNM files, the
// quantisation tables of a JPEG stream, and a JPEG record with an open
// driver connection.
#pragma once

#include "rastkit/src/codecs/jpeg/jpeg_codec.h"
#include "tests/rastkit/core/rk_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace jpegtest {

using rktest::Bytes;

// A smooth image with a few edges: gradients plus a bright rectangle, per
// band a different slope.
inline Bytes test_image(int width, int height, int bands) {
    Bytes b(static_cast<size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < bands; ++k) {
                double v = 40 + 150.0 * (x * (k + 1) + y * (3 - k)) / ((width + height) * 3.0) +
                           20 * std::sin((x + 2 * k) / 9.0) * std::cos(y / 7.0);
                if (x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2) v += 50;
                b[(static_cast<size_t>(y) * width + x) * bands + k] =
                    static_cast<unsigned char>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
            }
        }
    }
    return b;
}

// Band k of an interleaved image.
inline Bytes plane_of(const Bytes &pixels, int bands, int k) {
    Bytes p(pixels.size() / bands);
    for (size_t i = 0; i < p.size(); ++i) p[i] = pixels[i * bands + k];
    return p;
}

inline double psnr(const Bytes &a, const Bytes &b) {
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

// Binary PGM (bands 1) or PPM (bands 3).
inline Bytes pnm(const Bytes &pixels, int width, int height, int bands) {
    std::string head = (bands == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Parses a binary PGM / PPM with maxval 255; false when it is not one.
inline bool parse_pnm(const Bytes &file, int *width, int *height, int *bands, Bytes *pixels) {
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < file.size()) {
            if (file[pos] == '#') {
                while (pos < file.size() && file[pos] != '\n') ++pos;
            } else if (std::isspace(file[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        while (pos < file.size() && !std::isspace(file[pos])) t += static_cast<char>(file[pos++]);
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return false;
    *bands = magic == "P5" ? 1 : 3;
    *width = std::stoi(token());
    *height = std::stoi(token());
    if (token() != "255") return false;
    ++pos;  // the single white-space character after maxval
    const size_t n = static_cast<size_t>(*width) * *height * *bands;
    if (file.size() < pos + n) return false;
    pixels->assign(file.begin() + pos, file.begin() + pos + n);
    return true;
}

// Natural (row-major) position of each zig-zag index.
inline const int *zigzag_to_natural() {
    static const int order[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    return order;
}

// The quantisation tables (natural order) that a JPEG stream defines, by
// table number; tables it does not define stay empty.
inline std::vector<std::vector<int>> stream_tables(const unsigned char *data, size_t size) {
    std::vector<std::vector<int>> tables(4);
    size_t pos = 2;
    while (pos + 4 <= size && data[pos] == 0xFF) {
        const int marker = data[pos + 1];
        const size_t len = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (marker == 0xDA || len < 2 || pos + 2 + len > size) break;
        if (marker == 0xDB) {
            size_t p = pos + 4;
            while (p < pos + 2 + len) {
                const int precision = data[p] >> 4, id = data[p] & 3;
                ++p;
                std::vector<int> t(64);
                for (int k = 0; k < 64; ++k) {
                    t[zigzag_to_natural()[k]] = precision ? (data[p] << 8) | data[p + 1] : data[p];
                    p += precision ? 2 : 1;
                }
                tables[id] = t;
            }
        }
        pos += 2 + len;
    }
    return tables;
}

// The quantiser of a base value at a quality, as the table block encodes it.
inline int expected_quantiser(int quality, unsigned base) {
    const long long q = (long long)(quality < 1 ? 1 : quality) * base / 50;
    return q < 2 ? 2 : int(q);
}

// A JPEG record of a handle with the driver connection open in `mode` and
// the tables of `quality` loaded.
struct Connection {
    RFILE *h = nullptr;
    RasterJpegPacket *jpeg = nullptr;

    Connection(int mode, int quality, int capacity = 0) {
        h = rktest::bare_handle(mode == 1 ? kModeWrite : kModeRead);
        jpeg = rkl_jpeg_new_record(capacity);
        h->jpeg = jpeg;
        jpeg->jmode = mode == 1 ? kJpegModeCompress : kJpegModeDecompress;
        trv_set_jpeg_quality(jpeg, quality, nullptr);
        ok = trv_prepare_driver(h, jpeg, mode) == 0;
    }
    ~Connection() { rastkit::release_handle(h, false); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    RasterCodec **codec() { return &jpeg->codec; }
    bool ok = false;
};

// Compresses an image through the built-in driver; the stream, or empty.
inline Bytes compress(const Bytes &pixels, int width, int height, int bands, int quality) {
    Connection c(1, quality);
    EXPECT_TRUE(c.ok);
    Bytes out(pixels.size() * 2 + 1024);
    uint32_t result[2] = {0, 0};
    const int rc = rkl_codec_compress(c.codec(), bands == 1 ? kJpegColourGrey : kJpegColourRgb,
                                      kJpegLayoutInterleaved, width, height, pixels.data(), nullptr, nullptr,
                                      out.data(), int(out.size()), 1000, result);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return {};
    out.resize(result[1]);
    return out;
}

// Decompresses a stream through the built-in driver; the bridge number.
inline int decompress(const Bytes &stream, int width, int height, int bands, Bytes *pixels) {
    Connection c(2, 15);
    EXPECT_TRUE(c.ok);
    pixels->assign(static_cast<size_t>(width) * height * bands, 0);
    uint32_t result[2] = {0, 0};
    const int rc = rkl_codec_decompress(c.codec(), bands == 1 ? kJpegColourGrey : kJpegColourRgb,
                                        kJpegLayoutInterleaved, width, height, pixels->data(), nullptr, nullptr,
                                        stream.data(), int(stream.size()), 1000, result);
    if (rc == 0) {
        EXPECT_EQ(result[1], pixels->size());
    }
    return rc;
}

}  // namespace jpegtest
