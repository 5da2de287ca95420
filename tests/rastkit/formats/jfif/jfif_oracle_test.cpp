// JFIF against libjpeg-turbo's tools: our lines equal djpeg's output of the
// same file (grey and colour files made by cjpeg); djpeg decodes our files,
// whose PSNR against the source at quality 75 is reported and bounded.
#include "tests/rastkit/formats/image_test_util.h"

#include <cmath>

namespace jfif_oracle_test {

using namespace imgtest;

namespace {

// Checks the reader and the writer against cjpeg and djpeg, run as separate programs. A synthetic
// wave picture goes through cjpeg in one test and through our writer in the other, and both times
// djpeg's decoded output is the reference that our reader has to match. The source picture is
// compared by PSNR only, because the compression is lossy. Where a tool is missing the test is
// skipped, not failed.
Image photo(int width, int height, int bands) {
    Image im;
    im.width = width;
    im.height = height;
    im.bands = bands;
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < height; ++y) {
            Bytes l(static_cast<size_t>(width));
            // 128 plus or minus at most 100 stays within 28 to 228, so the cast to a byte never
            // wraps.
            for (int x = 0; x < width; ++x)
                l[x] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.07 + b) * std::cos(y * 0.05 - b));
            im.planes[b].push_back(l);
        }
    return im;
}

double psnr(const Image &a, const Image &b) {
    double sum = 0;
    size_t n = 0;
    for (int band = 0; band < a.bands; ++band)
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const double d = double(a.planes[band][y][x]) - double(b.planes[band][y][x]);
                sum += d * d;
                ++n;
            }
    // Equal images would divide by zero, so they get a fixed 99 dB. The 30 dB bound used below
    // stands for a mean squared error of about 65.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

TEST(JfifOracle, OurLinesEqualDjpeg) {
    if (!have("cjpeg") || !have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
    rktest::TempDir dir;
    for (int bands : {1, 3}) {
        // Neither 75 nor 41 is a multiple of 8, so the blocks at the right and bottom edges are
        // only partly covered by the image.
        const Image src = photo(75, 41, bands);
        const std::string pnm = dir.file("src.pnm"), jpg = dir.file("theirs.jpg"), back = dir.file("back.pnm");
        rktest::write_file(pnm, to_ppm(src));
        ASSERT_TRUE(run("cjpeg -quality 80 " + pnm + " > " + jpg));
        ASSERT_TRUE(run("djpeg -pnm " + jpg + " > " + back));
        RFILE *h = rkl_open_r(jpg.c_str());
        ASSERT_NE(h, nullptr);
        int t = 0;
        rkl_get_hdr_data(h, 3, &t);
        EXPECT_EQ(t, bands == 1 ? 30 : 31);
        rkl_close(h);
        EXPECT_TRUE(same_pixels(read_file_image(jpg), parse_pnm(rktest::read_file(back)))) << bands;
    }
}

TEST(JfifOracle, DjpegDecodesOursWithBoundedLoss) {
    if (!have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
    rktest::TempDir dir;
    for (int bands : {1, 3}) {
        const Image src = photo(120, 90, bands);
        const std::string jpg = dir.file("ours.jpg"), back = dir.file("back.pnm");
        ASSERT_EQ(write_image(jpg, 6, bands == 1 ? 2 : 28, src), 0);
        ASSERT_TRUE(run("djpeg -pnm " + jpg + " > " + back));
        const Image theirs = parse_pnm(rktest::read_file(back));
        // psnr indexes the second image with the first one's band count, so a mismatch has to stop
        // the test here.
        ASSERT_EQ(theirs.bands, bands);
        const double db = psnr(src, theirs);
        RecordProperty(bands == 1 ? "psnr_grey" : "psnr_colour", std::to_string(db));
        std::printf("JFIF quality 75, %s: PSNR %.2f dB\n", bands == 1 ? "grey" : "colour", db);
        EXPECT_GT(db, 30.0) << bands;
        // And our reader gives djpeg's pixels of our file.
        EXPECT_TRUE(same_pixels(read_file_image(jpg), theirs)) << bands;
    }
}

}  // namespace

}  // namespace jfif_oracle_test
