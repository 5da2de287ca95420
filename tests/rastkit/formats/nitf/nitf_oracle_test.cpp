// NITF against GDAL: GDAL reads every file we write (header metadata and
// the raw samples) for 1 to 8 and 16 bits, untiled and blocked, with colour
// tables and several images; gdalinfo confirms the fixture files our reader
// is tested on; GDAL's own output (NITF 2.1) is refused.
#include "tests/rastkit/formats/nitf/nitf_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nitf_oracle_test {

using namespace nitftest;
using rktest::Bytes;

namespace {

// The shell's exit status gives the answer: command -v exits with zero when the tool is on the
// path. Both output streams are dropped so that the probe leaves nothing in the test log.
bool have(const char *tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }
// True only for exit status zero. Error text is discarded, so a failing command shows up just as a
// failed assertion in the caller.
bool run(const std::string &cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

// Collects standard output until end of file. A command that cannot start gives an empty string,
// and the exit status is not looked at, so callers have to search the text for what they expect.
std::string capture(const std::string &cmd) {
    std::string out;
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// GDAL's raw samples of a band as an ENVI file (bytes or 16-bit little-endian).
Samples gdal_samples(const rktest::TempDir &dir, const std::string &source, int width, int height, int bits) {
    // The name is the same for each call with one directory, so the samples must be taken out
    // before the next image is translated, as happens here.
    const std::string out = dir.file("g.raw");
    if (!run("gdal_translate -q -of ENVI " + source + " " + out)) return {};
    const Bytes b = rktest::read_file(out);
    Samples s{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    // ENVI output has no header inside the data file, so its length is exactly width x height x
    // bytes per sample: a 29 x 13 image gives 377 bytes up to 8 bits and 754 bytes at 16.
    const size_t per = bits > 8 ? 2 : 1;
    // The empty result has size 0 x 0 and so differs from the real image it is compared with. A
    // failed translation or an odd length therefore fails the caller's comparison.
    if (b.size() != s.v.size() * per) return {};
    for (size_t i = 0; i < s.v.size(); ++i) s.v[i] = per == 1 ? b[i] : (b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

// Significant bits per sample, and the side of the square blocks, where 0 means that no block size
// is set.
struct Case {
    int bits, block;
};

class NitfGdal : public ::testing::TestWithParam<Case> {};

TEST_P(NitfGdal, GdalReadsOurFiles) {
    if (!have("gdal_translate")) GTEST_SKIP() << "gdal-bin missing";
    const Case c = GetParam();
    rktest::TempDir dir;
    // The sizes are deliberately awkward: with blocks of 32, 70 x 45 needs 3 x 2 blocks, the last
    // column and row only partly filled. At 29 pixels a row of 1-bit samples ends inside a byte.
    const int w = c.block ? 70 : 29, h = c.block ? 45 : 13;
    // The seed differs for each parameter pair, for example 56 for 8 bits unblocked and 88 for 8
    // bits in blocks of 32.
    const Samples s = make_samples(w, h, c.bits, static_cast<unsigned>(c.bits * 7 + c.block));
    const std::string path = dir.file("o.ntf");
    // The writer closes the file before it returns, so GDAL sees it complete.
    ASSERT_TRUE(write_nitf(path, {s}, c.bits, c.block));
    const std::string info = capture("gdalinfo " + path);
    EXPECT_NE(info.find("NITF_FHDR=NITF02.00"), std::string::npos) << info;
    EXPECT_NE(info.find("NITF_IREP=MONO"), std::string::npos);
    // The field is two digits wide, so 4 bits must appear as 04 and 16 bits as 16.
    EXPECT_NE(info.find("NITF_ABPP=" + std::string(c.bits < 10 ? "0" : "") + std::to_string(c.bits)), std::string::npos);
    EXPECT_TRUE(gdal_samples(dir, path, w, h, c.bits) == s) << c.bits << " bits, block " << c.block;
}

INSTANTIATE_TEST_SUITE_P(Depths, NitfGdal,
                         ::testing::Values(Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{4, 0}, Case{5, 0}, Case{6, 0},
                                           // GDAL 3.6 reads one-bit images in one block only.
                                           Case{7, 0}, Case{8, 0}, Case{16, 0}, Case{4, 32},
                                           Case{8, 32}, Case{16, 32}),
                         [](const auto &info) {
                             // GoogleTest wants unique names of letters, digits and underscores;
                             // this one gives bits8_block32, for example.
                             return "bits" + std::to_string(info.param.bits) + "_block" +
                                    std::to_string(info.param.block);
                         });

TEST(NitfGdalMore, ColourTablesAndSubdatasets) {
    if (!have("gdal_translate")) GTEST_SKIP() << "gdal-bin missing";
    rktest::TempDir dir;
    // Four 16-bit words per entry: the index, then red, green and blue with the 8-bit intensity in
    // the high byte.
    std::vector<uint16_t> vlt(256 * 4);
    for (int i = 0; i < 256; ++i) {
        vlt[4 * i] = static_cast<uint16_t>(i);
        vlt[4 * i + 1] = static_cast<uint16_t>(i << 8);
        vlt[4 * i + 2] = static_cast<uint16_t>((255 - i) << 8);
        vlt[4 * i + 3] = static_cast<uint16_t>(((i * 3) & 255) << 8);
    }
    // Different sizes and seeds make a mix-up of the two images visible.
    const std::vector<Samples> images = {make_samples(17, 9, 8, 1), make_samples(23, 5, 8, 2)};
    const std::string path = dir.file("c.ntf");
    ASSERT_TRUE(write_nitf(path, images, 8, 0, [&](RFILE *w, int k) {
        // Only image 0 gets a table. The entry count goes in before the table itself.
        if (k != 0) return;
        int n = 256;
        rkl_set_hdr_data(w, 6, &n);
        rkl_put_vlt(w, vlt.data());
    }));
    const std::string info = capture("gdalinfo " + path);
    // GDAL counts subdatasets from 1 but the image index in the name from 0, so the second
    // subdataset is image 1.
    EXPECT_NE(info.find("SUBDATASET_2_NAME=NITF_IM:1:"), std::string::npos) << info;
    const std::string first = capture("gdalinfo NITF_IM:0:" + path);
    EXPECT_NE(first.find("Color Table"), std::string::npos) << first;
    // Entry 200 from the loop above: red 200, green 255 - 200 = 55, blue 600 & 255 = 88, and
    // GDAL's opaque alpha of 255.
    EXPECT_NE(first.find("200: 200,55,88,255"), std::string::npos) << first;
    for (int k = 0; k < 2; ++k) {
        const Samples &s = images[static_cast<size_t>(k)];
        // Without an expand option gdal_translate keeps the palette indices, so image 0 also
        // compares with its raw samples.
        EXPECT_TRUE(gdal_samples(dir, "NITF_IM:" + std::to_string(k) + ":" + path, s.width, s.height, 8) == s) << k;
    }
}

TEST(NitfGdalMore, GdalConfirmsTheFixtureFiles) {
    if (!have("gdalinfo")) GTEST_SKIP() << "gdal-bin missing";
    rktest::TempDir dir;
    for (int nbpp : {1, 8, 16}) {
        FixtureImage im;
        im.s = make_samples(19, 7, nbpp, 4);
        im.nbpp = im.abpp = nbpp;
        // Blocks of 16 cut 19 x 7 into two across and one down, so both blocks hold padding; the
        // other depths use one block.
        im.block = nbpp == 8 ? 16 : 0;
        // This value makes the subheader carry the 60-character corner field, which shifts all
        // later fields.
        im.icords = "U";
        const std::string path = dir.file("f.ntf");
        rktest::write_file(path, fixture_file({im}));
        const std::string info = capture("gdalinfo " + path);
        EXPECT_NE(info.find("NITF_FHDR=NITF02.00"), std::string::npos) << info;
        EXPECT_NE(info.find("Size is 19, 7"), std::string::npos) << info;
        if (nbpp != 1) {
            EXPECT_TRUE(gdal_samples(dir, path, 19, 7, nbpp) == im.s) << nbpp;
        }
        // The same bytes that GDAL has just accepted now go through our reader, so the fixture
        // writer is checked independently of the library.
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(read_image(h, nbpp) == im.s) << nbpp;
        rkl_close(h);
    }
}

TEST(NitfGdalMore, GdalsNitf21OutputIsRefused) {
    if (!have("gdal_translate")) GTEST_SKIP() << "gdal-bin missing";
    rktest::TempDir dir;
    ASSERT_TRUE(write_nitf(dir.file("o.ntf"), {make_samples(8, 8, 8)}, 8));
    // GDAL writes version 2.1 by default. The command must succeed, so that the null handle below
    // cannot come from a file that was never made.
    ASSERT_TRUE(run("gdal_translate -q -of NITF " + dir.file("o.ntf") + " " + dir.file("g.ntf")));
    EXPECT_EQ(rkl_open_r(dir.file("g.ntf").c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_NITF);
    // NSIF, the NATO profile of 2.1: recognised and refused the same way.
    ASSERT_TRUE(run("gdal_translate -q -of NITF -co FHDR=NSIF01.00 " + dir.file("o.ntf") + " " + dir.file("n.ntf")));
    EXPECT_EQ(rkl_open_r(dir.file("n.ntf").c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_NITF);
}

}  // namespace

}  // namespace nitf_oracle_test
