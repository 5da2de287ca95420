// GIF against netpbm: giftopnm decodes our files to the source pixels;
// pamtogif files (plain and interlaced) and deferred-clear streams built by
// hand read with ours to the pixels giftopnm gives.
#include "tests/rastkit/formats/gif/gif_stream.h"

namespace gif_oracle_test {

using namespace imgtest;
using namespace giftest;

namespace {

// Grey files of 4 and 8 bits go out through write_image and come back through giftopnm, so a
// mistake shared by our writer and our reader would still show.
TEST(GifOracle, GiftopnmReadsOurs) {
    if (!have("giftopnm")) GTEST_SKIP() << "netpbm missing";
    rktest::TempDir dir;
    for (int bits : {4, 8}) {
        Image im = make_image(37, 13, 1, static_cast<unsigned>(bits));
        // The samples are used as table indices, and four bits hold only 0 to 15.
        if (bits == 4)
            for (auto &l : im.planes[0])
                for (auto &v : l) v &= 0x0F;
        const std::string path = dir.file("ours.gif"), pnm = dir.file("ours.pnm");
        ASSERT_EQ(write_image(path, 2, 29, im, {{507, bits}}), 0);
        ASSERT_TRUE(run("giftopnm " + path + " > " + pnm + " 2>/dev/null"));
        // Grey palette: 4-bit values come out times 17.
        Image want = im;
        // At 8 bits entry i of the table is grey i, so `want` stays equal to the source; at 4 bits
        // index 9 comes back as 153.
        if (bits == 4)
            for (auto &l : want.planes[0])
                for (auto &v : l) v = static_cast<unsigned char>(v * 17);
        EXPECT_TRUE(same_pixels(read_file_image(pnm), want)) << bits;
    }
}

TEST(GifOracle, PamtogifFilesRead) {
    if (!have("pamtogif") || !have("giftopnm")) GTEST_SKIP() << "netpbm missing";
    rktest::TempDir dir;
    Image im = make_image(31, 17, 3, 5);
    // Each sample drops to 0, 85, 170 or 255 (130 / 64 = 2 gives 170), so the picture has at most
    // 4 x 4 x 4 = 64 colours and fits a GIF table of 256.
    for (int b = 0; b < 3; ++b)
        for (auto &l : im.planes[b])
            for (auto &v : l) v = static_cast<unsigned char>((v / 64) * 85);
    const std::string src = dir.file("src.ppm");
    rktest::write_file(src, to_ppm(im));
    for (const char *option : {"", "-interlace"}) {
        const std::string path = dir.file("theirs.gif");
        ASSERT_TRUE(run(std::string("pamtogif ") + option + " " + src + " > " + path + " 2>/dev/null"));
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        Image got;
        got.width = 31;
        got.height = 17;
        got.bands = 3;
        // Rows are compared in picture order for both options, so the reader has to undo the
        // interlaced row order itself.
        for (int y = 0; y < 17; ++y) {
            Bytes r(31), g(31), b(31);
            ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0);
            got.planes[0].push_back(r);
            got.planes[1].push_back(g);
            got.planes[2].push_back(b);
        }
        rkl_close(h);
        EXPECT_TRUE(same_pixels(got, im)) << option;
    }
}

TEST(GifOracle, DeferredClearAgreesWithGiftopnm) {
    if (!have("giftopnm")) GTEST_SKIP() << "netpbm missing";
    rktest::TempDir dir;
    const Bytes px = noisy(300 * 200, 8, 3);
    const std::string path = dir.file("deferred.gif"), pnm = dir.file("deferred.pnm");
    rktest::write_file(path, gif_file(300, 200, 8, lzw(px, 8, true), 8));
    ASSERT_TRUE(run("giftopnm " + path + " > " + pnm + " 2>/dev/null"));
    // The grey palette i * 255 / 255 = i: giftopnm's pixels are the indices.
    Image theirs = read_file_image(pnm);
    Image ours = read_file_image(path);
    EXPECT_TRUE(same_pixels(ours, theirs));
    // Row 199 is indexed next, so the height is asserted first. Comparing that row with px also
    // catches two decoders that agree on wrong pixels.
    ASSERT_EQ(ours.height, 200);
    EXPECT_EQ(ours.planes[0][199], Bytes(px.end() - 300, px.end()));
}

}  // namespace

}  // namespace gif_oracle_test
