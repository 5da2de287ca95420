// ASRP and USRP products of the test's ISO 8211 writer read by GDAL's SRP
// driver: gdalinfo confirms the size and the colour table, gdal_translate
// gives the pels, and the library reads the same pels.
#include "tests/rastkit/formats/adrg/srp_fixture.h"

namespace adrg_asrp_oracle_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

std::string output_of(const std::string &cmd) {
    std::string out;
    if (FILE *f = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

TEST(AsrpOracle, GdalReadsTheSamePels) {
    if (!have_tool("gdalinfo") || !have_tool("gdal_translate")) GTEST_SKIP() << "GDAL tools not installed";
    struct Case {
        const char *label;
        bool usrp;
        int count_bits;
        bool index_map;
        std::vector<int> empty;
        bool gdal_pels = true;
    };
    const Case cases[] = {
        {"ASRP 8-bit runs", false, 8, true, {}},
        {"ASRP 4-bit runs", false, 4, true, {}},
        {"ASRP uncompressed", false, 0, true, {}},
        {"ASRP uncompressed without map", false, 0, false, {}},
        {"ASRP empty tile", false, 8, true, {2}},
        {"USRP uncompressed", true, 0, true, {}},
        // USRP run-length tiles sit at their map value (data offset 0);
        // GDAL takes the map value relative to the image data and fails to
        // decode them, so only the size and colours are compared.
        {"USRP 8-bit runs", true, 8, true, {}, false},
        {"USRP 4-bit runs", true, 4, true, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        srpfix::Product p;
        p.usrp = c.usrp;
        p.count_bits = c.count_bits;
        p.index_map = c.index_map;
        p.across = 3;
        p.down = 2;
        p.empty_tiles = c.empty;
        Image src = make_image(p.across * 128, p.down * 128, 1, 17, 23);
        const std::string img = srpfix::write_product(dir.file(""), p, src);
        ASSERT_FALSE(img.empty());
        const std::string info = output_of("gdalinfo " + img);
        EXPECT_NE(info.find("Size is 384, 256"), std::string::npos) << info;
        EXPECT_NE(info.find("Color Table (RGB with 17 entries)"), std::string::npos) << info;
        // Every entry GDAL lists, as our colour table gives it.
        RFILE *h = rkl_open_r(img.c_str());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        uint16_t vlt[256 * 4] = {};
        ASSERT_EQ(rkl_get_vlt(h, vlt), 0);
        rkl_close(h);
        for (int i = 0; i <= 16; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%d: %d,%d,%d,", i, vlt[4 * i + 1] >> 8, vlt[4 * i + 2] >> 8, vlt[4 * i + 3] >> 8);
            EXPECT_NE(info.find(line), std::string::npos) << line;
        }
        if (!c.gdal_pels) continue;
        const std::string pgm = dir.file("gdal.pgm");
        ASSERT_EQ(run("gdal_translate -q -of PNM " + img + " " + pgm), 0);
        const Image gdal = from_pnm(rktest::read_file(pgm));
        const Image ours = read_image(img);
        EXPECT_EQ(ours, gdal);
    }
}

}  // namespace

}  // namespace adrg_asrp_oracle_test
