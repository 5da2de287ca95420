// Every writable format and data type through the plain put-line protocol
// (no rkl_write_header: the first line writes the header), read back through
// the library: the file is complete and its pixels are the lines written.
#include "tests/rastkit/formats/common/write_table.h"

#include <cstdlib>

using namespace writetable;
using rktest::TempDir;

namespace writetable {
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
}  // namespace writetable

namespace {

class PlainProtocol : public testing::TestWithParam<Case> {};

TEST_P(PlainProtocol, FirstLineWritesTheHeaderAndTheImageReadsBack) {
    const Case &c = GetParam();
    TempDir dir;
    // XBM names its identifier after the file.
    const std::string path = dir.file(std::string("plain_") + c.name);
    const Image im = make_image(c);
    ASSERT_EQ(write_plain(path, c, im), "");
    if (!c.readable) {
        const rktest::Bytes f = rktest::read_file(path);
        EXPECT_GT(f.size(), 0u);
        return;
    }
    Image back;
    ASSERT_EQ(read_back(path, c, &back), "");
    ASSERT_EQ(back.width, im.width);
    ASSERT_EQ(back.height, im.height);
    int wrong = 0, worst = 0;
    for (size_t i = 0; i < im.v.size(); ++i) {
        const int d = std::abs(static_cast<int>(back.v[i]) - static_cast<int>(im.v[i]));
        if (d != 0) ++wrong;
        worst = std::max(worst, d);
    }
    if (c.lossy) {
        EXPECT_LE(worst, 12) << "JPEG error";
    }
    else EXPECT_EQ(wrong, 0) << "samples differ";
}

INSTANTIATE_TEST_SUITE_P(Formats, PlainProtocol, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A rectangle read through rkl_get_file_area holds the image's pixels.  A
// one-bit image asked for three planes fills only the first, with packed
// bits (each line starting a new word); every row buffer of the area
// reader holds what the format's line reader writes.
TEST_P(PlainProtocol, AreaReadsTheSamePixels) {
    const Case &c = GetParam();
    if (!c.readable || c.lossy || c.kind == Kind::Cmyk) GTEST_SKIP() << "not read back exactly";
    TempDir dir;
    const std::string path = dir.file(std::string("area_") + c.name);
    const Image im = make_image(c);
    ASSERT_EQ(write_plain(path, c, im), "");
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    int raw = 1;
    rkl_set_hdr_data(h, 701, &raw);
    int dtype = 0;
    rkl_get_hdr_data(h, 3, &dtype);
    const bool binary = dtype == 1 || dtype == 9 || dtype == 23 || dtype == 24;
    if (c.kind == Kind::Binary && !binary) {
        rkl_close(h);
        GTEST_SKIP() << "stored as palette indices";
    }
    const int c0 = 3, c1 = c.width - 5, l0 = 2, l1 = c.height - 1;
    const int n = c1 - c0 + 1, rows = l1 - l0;
    const int per_line = binary ? (n + 15) / 16 * 2 : c.kind == Kind::Word ? 2 * n : n;
    // Room for the rectangle plus a guard that must stay untouched.
    std::vector<unsigned char> out[3];
    for (auto &o : out) o.assign(static_cast<size_t>(per_line) * rows + 64, 0xA5);
    const bool three = binary || c.kind == Kind::Rgb;
    ASSERT_EQ(rkl_get_file_area(h, c0, l0, c1, l1, out[0].data(), three ? out[1].data() : nullptr,
                                three ? out[2].data() : nullptr),
              0)
        << std::hex << rkl_int_error;
    EXPECT_EQ(rkl_int_error, 0) << std::hex << rkl_int_error;
    rkl_close(h);
    int wrong = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < n; ++x)
            for (int p = 0; p < (c.kind == Kind::Rgb ? 3 : 1); ++p) {
                const unsigned char *line = out[p].data() + static_cast<size_t>(y) * per_line;
                uint32_t v;
                if (binary) v = (line[(x / 16) * 2 + ((x % 16) < 8 ? 1 : 0)] >> (7 - x % 8)) & 1;
                else if (c.kind == Kind::Word) v = static_cast<uint32_t>(line[2 * x] | line[2 * x + 1] << 8);
                else v = line[x];
                wrong += v != im.at(p, c0 + x, l0 + y);
            }
    EXPECT_EQ(wrong, 0);
    for (int p = 0; p < 3; ++p) {
        const size_t used = binary && p > 0 ? 0 : (three || p == 0 ? static_cast<size_t>(per_line) * rows : 0);
        for (size_t i = used; i < out[p].size(); ++i) ASSERT_EQ(out[p][i], 0xA5) << "plane " << p << " byte " << i;
    }
}

}  // namespace
