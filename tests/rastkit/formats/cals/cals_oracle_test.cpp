// CALS against outside tools: GDAL (driver CALS) reads our type I files to
// the same pels; we read GDAL's type I files to the values GDAL reads back
// from them; fax2tiff decodes the Group 4 data of our files (type I data
// after byte 2048, untiled type II data after the content header).
#include "tests/rastkit/formats/cals/cals_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cals_oracle_test {

using namespace calstest;
using rktest::Bytes;

namespace {

bool have(const char *tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }
bool run(const std::string &cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

// A PBM file (P4: 1 = black, rows padded to bytes).
void write_pbm(const std::string &path, const Bitmap &b) {
    std::ofstream o(path, std::ios::binary);
    o << "P4\n" << b[0].size() << " " << b.size() << "\n";
    for (const auto &row : b) {
        std::string bytes((row.size() + 7) / 8, '\0');
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x]) bytes[x / 8] = static_cast<char>(bytes[x / 8] | (0x80 >> (x % 8)));
        o << bytes;
    }
}

// Reads a PBM (P4) or PGM (P5, one byte per pel, 0 = black for GDAL's
// minisblack output) into 0/1 pels.
Bitmap read_pnm(const std::string &path, bool pgm_zero_is_black) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 1;
    in >> magic >> w >> h;
    if (magic == "P5") in >> maxval;
    in.get();
    Bitmap b(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w)));
    for (int y = 0; y < h; ++y) {
        if (magic == "P4") {
            std::string row((w + 7) / 8, '\0');
            in.read(row.data(), static_cast<long>(row.size()));
            for (int x = 0; x < w; ++x) b[y][x] = (static_cast<unsigned char>(row[x / 8]) >> (7 - x % 8)) & 1;
        } else {
            std::string row(static_cast<size_t>(w), '\0');
            in.read(row.data(), w);
            for (int x = 0; x < w; ++x) {
                const bool zero = static_cast<unsigned char>(row[x]) == 0;
                b[y][x] = pgm_zero_is_black ? zero : !zero;
            }
        }
    }
    return b;
}

TEST(CalsOracle, GdalReadsOurTypeOneFiles) {
    if (!have("gdal_translate")) GTEST_SKIP() << "gdal-bin missing";
    rktest::TempDir dir;
    for (auto [w, h] : {std::pair{64, 40}, std::pair{213, 97}, std::pair{17, 5}}) {
        const Bitmap b = make_bitmap(w, h, static_cast<unsigned>(w));
        const std::string ours = dir.file("ours.cal");
        ASSERT_TRUE(write_cals(ours, b, 24, [](RFILE *f) {
            char a = 'A';
            rkl_set_hdr_data(f, 644, &a);
        }));
        const std::string out = dir.file("gdal.pgm");
        ASSERT_TRUE(run("gdal_translate -q -of PNM " + ours + " " + out));
        // GDAL reads CALS pels as 1 = black (raw values, no colour table).
        EXPECT_EQ(read_pnm(out, false), b) << w << "x" << h;
    }
}

TEST(CalsOracle, WeReadGdalsTypeOneFiles) {
    if (!have("gdal_translate") || !have("pnmtotiff")) GTEST_SKIP() << "gdal-bin or netpbm missing";
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(150, 60, 5);
    write_pbm(dir.file("in.pbm"), b);
    ASSERT_TRUE(run("pnmtotiff " + dir.file("in.pbm") + " > " + dir.file("in.tif")));
    ASSERT_TRUE(run("gdal_translate -q -of CALS " + dir.file("in.tif") + " " + dir.file("g.cal")));
    // The values GDAL reads back from its own file.
    ASSERT_TRUE(run("gdal_translate -q -of PNM " + dir.file("g.cal") + " " + dir.file("back.pgm")));
    const Bitmap expected = read_pnm(dir.file("back.pgm"), false);
    ASSERT_EQ(expected.size(), 60u);
    EXPECT_EQ(read_cals(dir.file("g.cal")), expected);
}

// fax2tiff -4 -M decodes the raw Group 4 data; tiffcp/tifftopnm via GDAL give the pels.
Bitmap fax_decode(const rktest::TempDir &dir, const Bytes &g4, int width, int height) {
    rktest::write_file(dir.file("raw.g4"), g4);
    if (!run("fax2tiff -4 -M -X " + std::to_string(width) + " -o " + dir.file("fax.tif") + " " + dir.file("raw.g4")))
        return {};
    if (!run("gdal_translate -q -of PNM " + dir.file("fax.tif") + " " + dir.file("fax.pgm"))) return {};
    Bitmap b = read_pnm(dir.file("fax.pgm"), false);
    if (b.size() > static_cast<size_t>(height)) b.resize(static_cast<size_t>(height));
    return b;
}

TEST(CalsOracle, Fax2tiffDecodesOurGroupFourData) {
    if (!have("fax2tiff") || !have("gdal_translate")) GTEST_SKIP() << "libtiff-tools or gdal-bin missing";
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(301, 77, 9);
    ASSERT_TRUE(write_cals(dir.file("t1.cal"), b, 24));
    const Bytes f1 = rktest::read_file(dir.file("t1.cal"));
    EXPECT_TRUE(fax_decode(dir, Bytes(f1.begin() + 2048, f1.end()), 301, 77) == b);
    // Untiled type II: the data after the content header 0x04 0x8n ...
    ASSERT_TRUE(write_cals(dir.file("t2.cal"), b, 24, [](RFILE *w) {
        int t = 2;
        rkl_set_hdr_data(w, 670, &t);
    }));
    RFILE *h = rkl_open_r(dir.file("t2.cal").c_str());
    ASSERT_NE(h, nullptr);
    // The core's image offset is where the coded data start.
    int length = 0;
    (void)length;
    rkl_close(h);
    const Bytes f2 = rktest::read_file(dir.file("t2.cal"));
    // Find the content header after the raster content attributes.
    size_t at = 0;
    for (size_t i = f2.size() - 3; i > 2048; --i) {
        if (f2[i] == 0x04 && (f2[i + 1] & 0x80)) {
            const int k = f2[i + 1] & 0x7F;
            size_t len = 0;
            for (int j = 0; j < k; ++j) len = (len << 8) | f2[i + 2 + j];
            if (i + 2 + k + len + 2 == f2.size()) {
                at = i + 2 + k;
                break;
            }
        }
    }
    ASSERT_NE(at, 0u);
    EXPECT_TRUE(fax_decode(dir, Bytes(f2.begin() + static_cast<long>(at), f2.end() - 2), 301, 77) == b);
}

}  // namespace

}  // namespace cals_oracle_test
