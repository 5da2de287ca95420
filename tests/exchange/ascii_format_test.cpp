// The writer's text form.
#include "ascii_support.h"
#include "model/field.h"

namespace {

// Pins down the exact text the writer produces, byte for byte, trailing blanks and tabs included.
// The lookup tests call the table functions directly; the section tests build an object or
// attribute in memory, pass a writer to write_text and compare what comes back. For values,
// attribute_of builds the input and data_block drops the keyword lines before them.
TEST(AsciiFormat, KeywordAndWordTables) {
  EXPECT_EQ(AsciiKeywordText(16), "data");
  EXPECT_EQ(AsciiKeywordText(15), "");
  EXPECT_EQ(AsciiValueText(14, 22), "SHORT");
  // A value code without a word falls back to its digits, unlike an unknown keyword number, which
  // gives empty text.
  EXPECT_EQ(AsciiValueText(14, 99), "99");
  EXPECT_EQ(AsciiValueText(5, 15), "KJI");
  EXPECT_EQ(AsciiValueText(3, 2), "LINEAR");
  // Rows keep the table order of the format: 20 before 18 and 19.
  EXPECT_EQ(kAsciiKeywords[16].number, 20);
  EXPECT_EQ(kAsciiKeywords[18].number, 19);
}

TEST(AsciiFormat, FlagWords) {
  EXPECT_EQ(AsciiFlagText(20, 12), "SYMBOL+VOID");
  EXPECT_EQ(AsciiFlagText(20, 0), "0");
  // Bit 1 has no word: alone it is written as a digit, but in 9 = 8 + 1 it is dropped beside VOID.
  EXPECT_EQ(AsciiFlagText(20, 1), "1");
  EXPECT_EQ(AsciiFlagText(20, 9), "VOID");
  EXPECT_EQ(AsciiFlagText(20, 28), "SYMBOL+VOID+MULT");
}

// The values must number order x count, for example 3 x 8 = 24; nothing here checks it.
AsciiAttribute attribute_of(int order, int count, std::vector<float> values) {
  AsciiAttribute a;
  a.name = "a";
  a.order = order;
  a.count = count;
  a.number_type = kNumberFloat32;
  a.values = bytes_of(values);
  return a;
}

// The newline in the search text keeps data_type from matching; 5 is the length of the match.
std::string data_block(const std::string& section) { return section.substr(section.find("data\n") + 5); }

TEST(AsciiFormat, OrderOneHasNoParentheses) {
  const AsciiAttribute a = attribute_of(1, 4, {1, 2, 3, 4});
  const std::string text = write_text([&](std::FILE* f) { return AsciiWriteAttributeSection(f, a, 2, 2); });
  EXPECT_EQ(data_block(text), "1 2 \n3 4 \n##\n\n");
}

TEST(AsciiFormat, OrderThreeOnTwoCubedGrid) {
  std::vector<float> v;
  for (int i = 0; i < 24; ++i) v.push_back(static_cast<float>(i));
  const AsciiAttribute a = attribute_of(3, 8, v);
  const std::string text = write_text([&](std::FILE* f) { return AsciiWriteAttributeSection(f, a, 2, 2); });
  // 24 values make 8 triples: 2 to a row, 2 rows to a block, so two blocks each closed by ##.
  EXPECT_EQ(data_block(text),
            "(0 1 2) (3 4 5) \n(6 7 8) (9 10 11) \n##\n"
            "(12 13 14) (15 16 17) \n(18 19 20) (21 22 23) \n##\n\n");
  EXPECT_NE(text.find("\nattribute \t\"a\" \"\"\norder \t\t3\ndata_type \tFLOAT\n"), std::string::npos);
  // The range is the stored one, which attribute_of leaves unset, not one computed from the values
  // 0 to 23.
  EXPECT_NE(text.find("field_flags \t0\nunits \t\t\"\"\n#### Minimum and maximum data values: 0, 0\n"),
            std::string::npos);
}

TEST(AsciiFormat, LongRowsAreWrapped) {
  std::vector<float> v(100, 1.25e-30f);
  const AsciiAttribute a = attribute_of(1, 100, v);
  const std::string text = data_block(write_text([&](std::FILE* f) { return AsciiWriteAttributeSection(f, a, 100, 1); }));
  // 8-character values: the texts of 31 values fit the 253 limit, the 32nd
  // starts a continuation line.
  int wraps = 0;
  for (std::size_t at = text.find("\n\t"); at != std::string::npos; at = text.find("\n\t", at + 1)) ++wraps;
  // 100 values at 31 a line fill three lines and leave 7 for a fourth.
  EXPECT_EQ(wraps, 3);
  // Blanks do not count towards the limit: 31 x 8 = 248 fits, 32 x 8 = 256 does not.
  EXPECT_EQ(text.find("\n\t"), 31u * 9u - 1u + 1u);
}

TEST(AsciiFormat, CoordinateListsAndEmptyLists) {
  AsciiObject o;
  o.name = "grid";
  o.counts[0] = 16;
  for (int i = 0; i < 16; ++i) o.coords[0].push_back(static_cast<float>(i) / 4);
  const std::string text = write_text([&](std::FILE* f) { return AsciiWriteDatasetSection(f, o); });
  // Eight values go on a line, and an empty list still writes its keyword.
  EXPECT_NE(text.find("points_x\n0 0.25 0.5 0.75 1 1.25 1.5 1.75 \n2 2.25 2.5 2.75 3 3.25 3.5 3.75 \n\npoints_y\n\npoints_z\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n######### DATASET grid ##########\ndataset \t\"grid\" \"\" VOLUME\n"), std::string::npos);
  // Only the point count was set; the other lines show the object's defaults.
  EXPECT_NE(text.find("dimensions \t10 10 10\nindex_method \tDELTA DELTA DELTA\nbounding_vol \t0 1 0 1 0 1\n"
                      "transform \t1 0 0 0\n\t\t0 1 0 0\n\t\t0 0 1 0\n\t\t0 0 0 1\nnum_dpoints \t16 0 0\n"),
            std::string::npos);
}

TEST(AsciiFormat, HeaderLines) {
  const std::string text = write_text([](std::FILE* f) { return AsciiWriteHeader(f, "/data/x.hdf"); });
  EXPECT_EQ(text, "# Created by: ZIV2IVU Ver 5.10\n# Source: /data/x.hdf\nQUVA_ASCII\nversion 5.10\n");
}

TEST(AsciiFormat, QuotesInTextsCannotBreakTheFile) {
  AsciiObject o;
  o.name = "say \"hi\"";
  const std::string text = write_text([&](std::FILE* f) { return AsciiWriteDatasetSection(f, o); });
  EXPECT_NE(text.find("\"say 'hi'\""), std::string::npos);
}

}  // namespace
