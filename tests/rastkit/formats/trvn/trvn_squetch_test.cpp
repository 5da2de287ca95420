// Squetch views over TRVN images: reduction and enlargement with and
// without averaging, bilevel views, and set-up checks.
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

namespace trvn_squetch_test {

using namespace rktest;
using namespace trvntest;

namespace {

// Reads in-memory images through views of a different size and compares the result with values
// worked out from a formula. The path is the same throughout: build the bytes, open them by name,
// set the averaging flag (id 404) where a test needs it, set the view size, then read lines. Pixel
// i of line l holds (i * 7 + l * 3) & 0xFF, so a wrong column or line shows up as a wrong value.
Bytes byte_image(int x, int y) {
    Bytes f = header(2, x, y);
    for (int l = 0; l < y; ++l)
        for (int i = 0; i < x; ++i) f.push_back(static_cast<unsigned char>((i * 7 + l * 3) & 0xFF));
    return f;
}

TEST(TrvnSquetch, ReductionAveragesGroupsOrSamplesThem) {
    MemImage m(byte_image(1000, 2));
    for (int average : {1, 0}) {
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(rkl_set_hdr_data(h, 404, &average), 0);
        ASSERT_EQ(rkl_squetch_line(h, 250, 2), 0);
        std::vector<unsigned char> line(250);
        ASSERT_EQ(rkl_get_line(h, line.data()), 0) << std::hex << rkl_int_error;
        // Four file pixels make one view pixel, and the average drops its fraction. For j = 9 the
        // group is 252, 3, 10, 17: averaging gives 282 / 4 = 70, sampling takes the first, 252.
        for (int j = 0; j < 250; ++j) {
            int want;
            if (average) {
                int sum = 0;
                for (int k = 0; k < 4; ++k) sum += ((4 * j + k) * 7) & 0xFF;
                want = sum / 4;
            } else {
                want = (4 * j * 7) & 0xFF;
            }
            ASSERT_EQ(line[static_cast<size_t>(j)], want) << "average " << average << " pixel " << j;
        }
        rkl_close(h);
    }
}

TEST(TrvnSquetch, EnlargementRepeatsLinesWithoutAveraging) {
    MemImage m(byte_image(8, 100));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    int average = 0;
    rkl_set_hdr_data(h, 404, &average);
    ASSERT_EQ(rkl_squetch_line(h, 8, 400), 0);
    for (int v = 0; v < 400; ++v) {
        unsigned char line[8];
        ASSERT_EQ(rkl_get_line(h, line), 0) << v;
        ASSERT_EQ(line[1], (7 + (v / 4) * 3) & 0xFF) << "view line " << v;
    }
    unsigned char line[8];
    EXPECT_EQ(rkl_get_line(h, line), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    // Seeking positions the view.
    ASSERT_EQ(rkl_seek(h, 203), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(line[1], (7 + 50 * 3) & 0xFF);
    ASSERT_EQ(rkl_seek(h, 2), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(line[1], 7);
    rkl_close(h);
}

TEST(TrvnSquetch, BinaryHalfWidth) {
    // 0110 0000 ...: at half width the first output pixel covers 0 and 1.
    Bytes f = header(1, 32, 1);
    add16(f, 0x6000);
    add16(f, 0xFFFF);
    MemImage m(f);
    for (int average : {1, 0}) {
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        rkl_set_hdr_data(h, 404, &average);
        ASSERT_EQ(rkl_squetch_line(h, 16, 1), 0);
        // The start pattern has the top bit set and gaps in the low byte, so a call that wrote
        // nothing would fail.
        uint16_t out = 0xAAAA;
        ASSERT_EQ(rkl_get_line(h, &out), 0);
        EXPECT_EQ(out & 0x8000, 0) << average;  // pixel 0
        // Sampling takes the first pixel of the pair, pixel 2, which is set.
        EXPECT_EQ(out & 0x4000, average ? 0 : 0x4000) << average;  // pixels 2,3 = 1,0: not more than half
        EXPECT_EQ(out & 0x00FF, 0x00FF) << average;  // the set second word
        rkl_close(h);
    }
}

TEST(TrvnSquetch, SetUpChecks) {
    MemImage m(byte_image(10, 10));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    // A zero height is refused, and the handle stays usable for the valid view that follows.
    EXPECT_EQ(rkl_squetch_line(h, 5, 0), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADSIZE);
    ASSERT_EQ(rkl_squetch_line(h, 5, 5), 0);
    EXPECT_NE(h->squetch_info, nullptr);
    ASSERT_EQ(rkl_squetch_line(h, 10, 10), 0);  // the file's own size removes the view
    EXPECT_EQ(h->squetch_info, nullptr);
    unsigned char line[10];
    ASSERT_EQ(rkl_get_line(h, line), 0);
    rkl_close(h);
}

TEST(TrvnSquetch, ColourTableViewGivesThreeBands) {
    MemImage m(byte_image(4, 2));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rkl_squetch_rgb_line(h, 2, 1), 0);
    unsigned char r[2], g[2], b[2];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    // Only equality between bands is checked, not the grey level itself.
    EXPECT_EQ(r[0], g[0]);
    EXPECT_EQ(g[1], b[1]);
    rkl_close(h);
}

}  // namespace

}  // namespace trvn_squetch_test
