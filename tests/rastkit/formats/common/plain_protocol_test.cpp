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
    if (c.lossy) EXPECT_LE(worst, 12) << "JPEG error";
    else EXPECT_EQ(wrong, 0) << "samples differ";
}

INSTANTIATE_TEST_SUITE_P(Formats, PlainProtocol, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace
