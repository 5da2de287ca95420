// HRF's LZW tiles are TIFF LZW strips: one tile's data wrapped as the only
// strip of a TIFF decodes with libtiff's tiffcp to the tile's pels.
#include "tests/rastkit/formats/hrf/hrf_test_util.h"

namespace hrf_oracle_test {

using namespace fmttest;
using namespace hrftest;
using rktest::TempDir;

namespace {

void put(Bytes &b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A little-endian TIFF of one strip of LZW data, w x h, `spp` samples.
Bytes tiff_of(const Bytes &strip, int w, int h, int spp) {
    Bytes b = {'I', 'I', 42, 0};
    put(b, 8, 4);
    struct Tag {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint32_t data_at = 8 + 2 + 10 * 12 + 4 + 8;
    const std::vector<Tag> tags = {{256, 4, 1, static_cast<uint32_t>(w)}, {257, 4, 1, static_cast<uint32_t>(h)},
                                   {258, 3, 1, 8}, {259, 3, 1, 5}, {262, 3, 1, spp == 3 ? 2u : 1u},
                                   {273, 4, 1, data_at}, {277, 3, 1, static_cast<uint32_t>(spp)},
                                   {278, 4, 1, static_cast<uint32_t>(h)}, {279, 4, 1, static_cast<uint32_t>(strip.size())},
                                   {284, 3, 1, 1}};
    put(b, static_cast<uint32_t>(tags.size()), 2);
    for (const Tag &t : tags) {
        put(b, t.tag, 2);
        put(b, t.type, 2);
        put(b, t.count, 4);
        put(b, t.value, t.type == 3 ? 2 : 4);
        if (t.type == 3) put(b, 0, 2);
    }
    put(b, 0, 4);
    b.resize(data_at, 0);
    b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

TEST(HrfOracle, LzwTilesDecodeWithTiffcp) {
    if (!have_tool("tiffcp")) GTEST_SKIP() << "tiffcp not installed";
    for (int bands : {1, 3}) {
        TempDir dir;
        const std::string path = dir.file("lzw.hrf");
        const Image im = make_image(240, 128, bands, 256, static_cast<unsigned>(bands));
        ASSERT_TRUE(write_image(path, 19, bands == 3 ? 27 : 29, im));
        const Bytes b = rktest::read_file(path);
        const Bytes strip = tile_data(b, 1);
        rktest::write_file(dir.file("tile.tif"), tiff_of(strip, 120, 128, bands));
        ASSERT_EQ(run("tiffcp -c none " + dir.file("tile.tif") + " " + dir.file("plain.tif")), 0);
        const Bytes plain = rktest::read_file(dir.file("plain.tif"));
        // The uncompressed strip: find it by its strip offset tag.
        ASSERT_GE(plain.size(), 120u * 128 * bands);
        const Bytes pels(plain.begin() + 8, plain.begin() + 8 + 120 * 128 * bands);
        Bytes expect;
        for (int y = 0; y < 128; ++y)
            for (int x = 120; x < 240; ++x)
                for (int c = 0; c < bands; ++c) expect.push_back(im.at(c, x, y));
        EXPECT_EQ(pels, expect) << bands;
    }
}

}  // namespace

}  // namespace hrf_oracle_test
