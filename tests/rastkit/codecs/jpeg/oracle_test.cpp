// libjpeg-turbo's command-line tools as outside judges: djpeg decodes the
// streams of the built-in driver, and streams written by cjpeg decode
// through the bridge.
#include "jpeg_test_util.h"

#include <cstdlib>

namespace jpeg_oracle_test {

namespace {

using jpegtest::Bytes;

int run(const std::string &command) { return std::system(command.c_str()); }

// djpeg's decode of a stream.
Bytes djpeg(const rktest::TempDir &dir, const Bytes &stream, int *width, int *height, int *bands) {
    const std::string in = dir.file("in.jpg"), out = dir.file("out.pnm");
    rktest::write_file(in, stream);
    EXPECT_EQ(run("djpeg -pnm -outfile '" + out + "' '" + in + "'"), 0);
    Bytes pixels;
    EXPECT_TRUE(jpegtest::parse_pnm(rktest::read_file(out), width, height, bands, &pixels));
    return pixels;
}

struct Shape {
    int width, height, bands;
    double bound = 0;  // PSNR against the source at the default quality
};

TEST(JpegOracle, DjpegDecodesOurStreams) {
    rktest::TempDir dir;
    for (const Shape s : {Shape{64, 48, 1, 40}, Shape{80, 40, 3, 33}, Shape{8, 8, 1, 30}, Shape{104, 64, 3, 33}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << "x" << s.bands);
        const Bytes src = jpegtest::test_image(s.width, s.height, s.bands);
        // Default quality 15.
        const Bytes stream = jpegtest::compress(src, s.width, s.height, s.bands, 15);
        ASSERT_FALSE(stream.empty());
        int w = 0, h = 0, b = 0;
        const Bytes theirs = djpeg(dir, stream, &w, &h, &b);
        ASSERT_EQ(w, s.width);
        ASSERT_EQ(h, s.height);
        ASSERT_EQ(b, s.bands);
        EXPECT_GE(jpegtest::psnr(src, theirs), s.bound);
        // Our own decoder agrees with djpeg.
        Bytes ours;
        ASSERT_EQ(jpegtest::decompress(stream, s.width, s.height, s.bands, &ours), 0);
        EXPECT_GE(jpegtest::psnr(ours, theirs), 50.0);
    }
}

TEST(JpegOracle, CjpegStreamsDecodeThroughTheBridge) {
    rktest::TempDir dir;
    const struct {
        Shape shape;
        const char *options;
        double bound;
    } cases[] = {
        {{64, 48, 1}, "-quality 90", 40.0},
        {{64, 48, 3}, "-quality 90", 33.0},
        {{64, 48, 3}, "-quality 90 -progressive", 33.0},
        {{40, 24, 3}, "-quality 95 -sample 1x1 -optimize", 38.0},
        {{64, 48, 3}, "-quality 90 -grayscale", 0.0},  // luminance only
    };
    for (const auto &c : cases) {
        const Shape s = c.shape;
        SCOPED_TRACE(c.options);
        const Bytes src = jpegtest::test_image(s.width, s.height, s.bands);
        const std::string in = dir.file("src.pnm"), out = dir.file("c.jpg");
        rktest::write_file(in, jpegtest::pnm(src, s.width, s.height, s.bands));
        ASSERT_EQ(run(std::string("cjpeg ") + c.options + " -outfile '" + out + "' '" + in + "'"), 0);
        const Bytes stream = rktest::read_file(out);
        Bytes ours;
        ASSERT_EQ(jpegtest::decompress(stream, s.width, s.height, s.bands, &ours), 0);
        if (c.bound > 0) {
            EXPECT_GE(jpegtest::psnr(src, ours), c.bound);
        } else {
            // Grey stream into colour planes: the three planes are equal.
            EXPECT_EQ(jpegtest::plane_of(ours, 3, 0), jpegtest::plane_of(ours, 3, 1));
        }
        // djpeg decodes the same pixels.
        int w = 0, h = 0, b = 0;
        const Bytes theirs = djpeg(dir, stream, &w, &h, &b);
        if (b == s.bands) {
            EXPECT_GE(jpegtest::psnr(ours, theirs), 50.0);
        }
    }
}

}  // namespace

}  // namespace jpeg_oracle_test
