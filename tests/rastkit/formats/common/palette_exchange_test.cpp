// Every format that writes a colour table takes the caller's table as the
// library's 8-byte entries and hands the same entries back.
#include "tests/rastkit/formats/common/palette_cases.h"

namespace {

using rktest::TempDir;

class PaletteExchange : public ::testing::TestWithParam<palettecases::Case> {};

TEST_P(PaletteExchange, EntriesComeBackAsWritten) {
    const palettecases::Case &c = GetParam();
    TempDir dir;
    const std::string path = dir.file(std::string("p") + c.suffix);
    std::vector<uint16_t> table = palettecases::table_of(c.entries);
    ASSERT_EQ(palettecases::write_case(path, c, table), "");
    std::string why;
    const std::vector<uint16_t> back = palettecases::read_table(path, &why);
    ASSERT_EQ(why, "");
    for (int i = 0; i < c.entries; ++i)
        for (int w = 0; w < 4; ++w) EXPECT_EQ(back[4 * i + w], table[4 * i + w]) << "entry " << i << " word " << w;
}

INSTANTIATE_TEST_SUITE_P(Formats, PaletteExchange, ::testing::ValuesIn(palettecases::cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
