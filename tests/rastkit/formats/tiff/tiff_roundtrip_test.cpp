// TIFF files written and read back by the library over a table of layouts.
#include <gtest/gtest.h>

#include "tests/rastkit/formats/tiff/tiff_test_util.h"

namespace tiff_roundtrip_test {

using namespace tifftest;

namespace {
std::vector<Layout> layouts() {
    std::vector<Layout> v;
    for (int dtype : {1, 2, 3, 28, 69}) {
        std::vector<int> comps = {1, 5, 32773};
        if (dtype == 1) comps = {1, 2, 3, 4, 5, 32773};
        for (int c : comps) {
            for (int tile : {0, 32}) {
                for (int planar : {1, 2}) {
                    if (planar == 2 && dtype != 28 && dtype != 69) continue;
                    for (int pred : {1, 2}) {
                        if (pred == 2 && (c != 5 || dtype == 1)) continue;
                        Layout l;
                        l.dtype = dtype;
                        l.compression = c;
                        l.tile = tile;
                        l.planar = planar;
                        l.predictor = pred;
                        // binary rows reach tiles as 16-bit words: whole words at the edge
                        if (dtype == 1 && tile != 0) l.width = 80;
                        v.push_back(l);
                    }
                }
            }
        }
    }
    return v;
}
}  // namespace

TEST(TiffRoundTrip, EveryLayoutReadsBackItsPixels) {
    rktest::TempDir dir;
    for (const Layout &l : layouts()) {
        const std::string path = dir.file("rt.tif");
        ASSERT_EQ(write_image(path, l), 0) << l.name();
        EXPECT_EQ(first_bad_line(path, l), -1) << l.name();
    }
}

}  // namespace tiff_roundtrip_test
