// One one-bit picture, 37 pixels wide, stored by the library as strips and
// as tiles in its own format, TIFF and CALS, comes back as the same lines
// byte for byte: the lines rkl_pack_binary makes of its pixels, whose last
// word ends in clear bits. The tiles are written from lines whose bits past
// the width are set, as a caller's reused line buffer may hold them: an edge
// tile keeps such bits in its padding, and a line assembled from tiles must
// not hand them on.
#include "tests/rastkit/core/rk_test_util.h"

#include <cstring>
#include <string>
#include <vector>

using rktest::TempDir;

namespace {

constexpr int kWidth = 37, kHeight = 40;
constexpr size_t kLineBytes = (kWidth + 15) / 16 * 2;

bool black(int x, int y) { return (x / 5 + y / 3) % 3 == 0 || (x * y) % 17 == 1; }

// The packed line of the picture's row y, made from its pixels.
std::vector<uint16_t> packed_row(int y) {
    std::vector<unsigned char> pixels(kWidth);
    for (int x = 0; x < kWidth; ++x) pixels[static_cast<size_t>(x)] = black(x, y) ? 1 : 0;
    std::vector<uint16_t> line(kLineBytes / 2, 0);
    rkl_pack_binary(line.data(), pixels.data(), kWidth, 1);
    return line;
}

struct Stored {
    const char *name;
    int standard, dtype;
    int compression;  // TIFF header id 501, 0 for none given
    int tile;         // header id 100, 0 for strips
};

// Writes the picture; tiles from lines with every bit past the width set.
std::string write_picture(const std::string &path, const Stored &s) {
    RFILE *h = rkl_open_w(path.c_str());
    if (h == nullptr) return "open failed";
    auto set = [&](int id, int v) { return rkl_set_hdr_data(h, id, &v) == 0; };
    bool ok = rkl_select_standard(h, s.standard) == 0 && set(1, kWidth) && set(2, kHeight) && set(3, s.dtype);
    if (s.compression != 0) ok = ok && set(501, s.compression);
    if (s.tile != 0) ok = ok && set(100, s.tile);
    for (int y = 0; y < kHeight && ok; ++y) {
        std::vector<uint16_t> line = packed_row(y);
        if (s.tile != 0) line.back() = static_cast<uint16_t>(line.back() | (0xFFFFu >> (kWidth % 16)));
        ok = rkl_put_line(h, line.data()) == 0;
    }
    rkl_close(h);
    if (!ok || rkl_int_error != 0) return "write failed, error " + std::to_string(rkl_int_error);
    return "";
}

TEST(BilevelStripsAndTiles, EveryLineComesBackAsThePackedPicture) {
    const Stored stored[] = {
        {"trvn_strips", 0, 1, 0, 0},          {"trvn_rle_strips", 0, 9, 0, 0},
        {"trvn_g4_strips", 0, 24, 0, 0},      {"trvn_tiles_64", 0, 1, 0, 64},
        {"trvn_g4_tiles_512", 0, 24, 0, 512}, {"tiff_strips", 1, 1, 1, 0},
        {"tiff_g4_strips", 1, 1, 4, 0},       {"tiff_tiles_16", 1, 1, 1, 16},
        {"tiff_packbits_tiles_16", 1, 1, 32773, 16}, {"tiff_lzw_tiles_16", 1, 1, 5, 16},
        {"tiff_g4_tiles_16", 1, 1, 4, 16},    {"cals_strips", 11, 24, 0, 0},
        {"cals_tiles_512", 11, 24, 0, 512},
    };
    TempDir dir;
    for (const Stored &s : stored) {
        SCOPED_TRACE(s.name);
        const std::string path = dir.file(s.name);
        ASSERT_EQ(write_picture(path, s), "");
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr) << rkl_int_error;
        int tile = 0;
        rkl_get_hdr_data(h, 100, &tile);
        EXPECT_EQ(tile, s.tile);
        for (int y = 0; y < kHeight; ++y) {
            std::vector<uint16_t> line(kLineBytes / 2, 0);
            ASSERT_EQ(rkl_get_line(h, line.data()), 0) << "line " << y << " error " << rkl_int_error;
            ASSERT_EQ(line, packed_row(y)) << "line " << y;
        }
        rkl_close(h);
    }
}

}  // namespace
