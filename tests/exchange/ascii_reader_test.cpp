// The reader: lexical rules, sections, the format's edge cases and broken input.
#include <algorithm>
#include <cstring>
#include <string>

#include "ascii_support.h"
#include "model/field.h"

namespace {

bool shown(const Parsed& p, int code) { return std::find(p.messages.begin(), p.messages.end(), code) != p.messages.end(); }

const char* const kSmall =
    "QUVA_ASCII\nversion 5.10\n"
    "dataset \"cube\" \"a small cube\" VOLUME\n"
    "dimensions 2 1 1\n"
    "attribute \"t\" \"temp\"\n"
    "data 1.5 2.5\n";

TEST(AsciiReader, SmallFile) {
  const Parsed p = parse(kSmall);
  ASSERT_EQ(p.status, kStatusSuccess);
  EXPECT_TRUE(p.messages.empty());
  const AsciiObject& o = p.sink.object;
  EXPECT_EQ(o.name, "cube");
  EXPECT_EQ(o.description, "a small cube");
  ASSERT_EQ(o.attributes.size(), 1u);
  const AsciiAttribute& a = o.attributes[0];
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(values_of<float>(a), (std::vector<float>{1.5f, 2.5f}));
  EXPECT_EQ(a.low, 1.5);
  EXPECT_EQ(a.high, 2.5);
  EXPECT_EQ(a.number_type, kNumberFloat32);
  EXPECT_EQ(a.multiplier, 1.0);
}

// The range a file's attribute is given leaves out values that are not
// finite numbers, as the model's range does; none finite gives 0 to 0.
TEST(AsciiReader, TheRangeLeavesOutValuesThatAreNotFiniteNumbers) {
  struct Case {
    const char* data;
    double low, high;
  } cases[] = {
      {"nan 2.5 -1 4", -1.0, 4.0},
      {"2.5 nan -1", -1.0, 2.5},
      {"inf 3 -inf 1", 1.0, 3.0},
      {"nan nan nan", 0.0, 0.0},
      {"-inf 7 nan", 7.0, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const int n = static_cast<int>(std::count(c.data, c.data + std::strlen(c.data), ' ')) + 1;
    const Parsed p = parse(with_header("dataset \"d\" \"\" 0 dimensions " + std::to_string(n) +
                                       " 1 1 attribute \"a\" \"\" data " + c.data + "\n"));
    ASSERT_EQ(p.status, kStatusSuccess);
    const AsciiAttribute& a = p.sink.object.attributes.at(0);
    EXPECT_EQ(a.low, c.low);
    EXPECT_EQ(a.high, c.high);
  }
}

TEST(AsciiReader, TokensCommentsQuotesAndParentheses) {
  const std::string text =
      "QUVA_ASCII\nversion 5.10\n"
      "dataset \"multi\nline\" \"with # hash\" 1 # a comment\n"
      "dimensions 2 1 1\n"
      "attribute \"v\" \"\"\norder 2 data_type INT\n"
      "data\n(1 2) (3 4)\n";
  const Parsed p = parse(text);
  ASSERT_EQ(p.status, kStatusSuccess);
  EXPECT_EQ(p.sink.object.name, "multi line");
  EXPECT_EQ(p.sink.object.description, "with # hash");
  EXPECT_EQ(p.sink.object.type, 1);
  const AsciiAttribute& a = p.sink.object.attributes.at(0);
  EXPECT_EQ(values_of<std::int32_t>(a), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(a.flags, 2);  // order above 1
}

// A parenthesis standing alone is a token of its own and reads as 0.
TEST(AsciiReader, LoneParenthesisIsAToken) {
  const Parsed p = parse(with_header("dataset \"d\" \"\" 0 dimensions 3 1 1 attribute \"a\" \"\" data ( 1 2\n"));
  ASSERT_EQ(p.status, kStatusSuccess);
  EXPECT_EQ(values_of<float>(p.sink.object.attributes.at(0)), (std::vector<float>{0, 1, 2}));
}

TEST(AsciiReader, CarriageReturnsAreBlanks) {
  std::string text = kSmall;
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(parse(crlf).status, kStatusSuccess);
}

TEST(AsciiReader, KeywordsIgnoreCaseValueWordsDoNot) {
  std::string text = kSmall;
  text.replace(0, 10, "quva_ascii");
  EXPECT_EQ(parse(text).status, kStatusSuccess);
  const Parsed p = parse(with_header("DataSet \"d\" \"\" VOLUME\nDIMENSIONS 1 1 1\nattribute \"a\" \"\"\ndata_type float\ndata 1\n"));
  EXPECT_NE(p.status, kStatusSuccess);  // type 0 is no type: the attribute write fails
  EXPECT_TRUE(shown(p, kMsgExchangeReadFailed));
}

TEST(AsciiReader, DatasetWithoutAttributeFails) {
  const Parsed p = parse(with_header("dataset \"d\" \"\" VOLUME\ndimensions 1 1 1\n"));
  EXPECT_EQ(p.status, kStatusBadArgument);
  EXPECT_FALSE(p.sink.geometry_written);
}

TEST(AsciiReader, NonKeywordInAttributeSection) {
  const Parsed p = parse(with_header("dataset \"d\" \"\" VOLUME\nattribute \"a\" \"\"\nbogus 1\ndata\n"));
  EXPECT_EQ(p.status, kStatusBadArgument);
  EXPECT_EQ(p.messages, (std::vector<int>{28460, 28464}));
  EXPECT_TRUE(p.sink.object.attributes.empty());
}

TEST(AsciiReader, DefaultDimensionsGiveAThousandValues) {
  std::string text = with_header("dataset \"d\" \"\" VOLUME\nattribute \"a\" \"\"\ndata_type U_BYTE\ndata\n");
  for (int i = 0; i < 1000; ++i) text += std::to_string(i % 256) + " ";
  const Parsed p = parse(text);
  ASSERT_EQ(p.status, kStatusSuccess);
  EXPECT_EQ(p.sink.object.attributes.at(0).values.size(), 1000u);
  EXPECT_EQ(p.sink.object.attributes.at(0).high, 255.0);
}

TEST(AsciiReader, FlagWords) {
  struct Case {
    const char* body;
    int flags;
  } cases[] = {
      {"field_flags SYMBOL+MULT", 20},
      {"field_flags 12", 12},
      {"order 3 field_flags VOID", 8},
      {"field_flags VOID order 3", 10},
      {"field_flags SYMBOL+VOID+MULT", 28},
  };
  for (const Case& c : cases) {
    std::string text = with_header(std::string("dataset \"d\" \"\" VOLUME\ndimensions 1 1 1\nattribute \"a\" \"\"\n") +
                                   c.body + "\ndata 1 2 3\n");
    const Parsed p = parse(text);
    ASSERT_EQ(p.status, kStatusSuccess) << c.body;
    EXPECT_EQ(p.sink.object.attributes.at(0).flags, c.flags) << c.body;
  }
}

TEST(AsciiReader, PointsDefineTheBoxUntilABoundingVolume) {
  const Parsed p = parse(with_header(
      "dataset \"d\" \"\" VOLUME\ndimensions 1 1 1\nnum_dpoints 3 0 2\n"
      "points_x 5 -1 2\npoints_z 7 9\n"
      "attribute \"a\" \"\"\ndata 1\n"));
  ASSERT_EQ(p.status, kStatusSuccess);
  const float* box = p.sink.object.box;
  EXPECT_EQ(box[0], -1.0f);
  EXPECT_EQ(box[1], 5.0f);
  EXPECT_EQ(box[2], 0.0f);  // no y points: the default
  EXPECT_EQ(box[3], 1.0f);
  EXPECT_EQ(box[4], 7.0f);
  EXPECT_EQ(box[5], 9.0f);
  EXPECT_EQ(p.sink.object.coords[0], (std::vector<float>{5, -1, 2}));

  const Parsed q = parse(with_header(
      "dataset \"d\" \"\" VOLUME\ndimensions 1 1 1\nnum_dpoints 2 0 0\npoints_x 5 -1\n"
      "bounding_vol 0 10 0 20 0 30\nattribute \"a\" \"\"\ndata 1\n"));
  ASSERT_EQ(q.status, kStatusSuccess);
  EXPECT_EQ(q.sink.object.box[1], 10.0f);
  // Points after a bounding volume leave it alone.
  const Parsed r = parse(with_header(
      "dataset \"d\" \"\" VOLUME\nbounding_vol 0 10 0 20 0 30\nnum_dpoints 2 0 0\npoints_x 5 -1\n"
      "dimensions 1 1 1\nattribute \"a\" \"\"\ndata 1\n"));
  ASSERT_EQ(r.status, kStatusSuccess);
  EXPECT_EQ(r.sink.object.box[0], 0.0f);
}

TEST(AsciiReader, SecondAttributeOfTheSameNameAndRepeatedDimensions) {
  const Parsed p = parse(with_header(
      "dataset \"d\" \"\" VOLUME\ndimensions 1 1 1\nattribute \"a\" \"\"\ndata 1\nattribute \"a\" \"\"\ndata 2\n"));
  ASSERT_EQ(p.status, kStatusSuccess);
  EXPECT_EQ(p.sink.object.attributes.size(), 2u);

  const Parsed q = parse(with_header("dataset \"d\" \"\" VOLUME\ndimensions 1 1 1\ndimensions 1 1 1\nattribute \"a\" \"\"\ndata 1\n"));
  EXPECT_EQ(q.status, kStatusBadArgument);
  EXPECT_TRUE(shown(q, 28461));
}

TEST(AsciiReader, OnlyTheFirstDatasetIsRead) {
  const Parsed p = parse(with_header(
      "dataset \"one\" \"\" VOLUME\ndimensions 1 1 1\nattribute \"a\" \"\"\ndata 1\n"
      "dataset \"two\" \"\" VOLUME\ndimensions 1 1 1\nattribute \"b\" \"\"\ndata 1\n"));
  ASSERT_EQ(p.status, kStatusSuccess);
  EXPECT_EQ(p.sink.object.name, "one");
  EXPECT_EQ(p.sink.object.attributes.size(), 1u);
}

// Names, descriptions and units are texts: a dataset named LINEAR keeps its
// name, an attribute named VOID too, and a quoted keyword is a name as well.
TEST(AsciiReader, TextsAreNotValueWordsOrKeywords) {
  const Parsed p = parse(with_header(
      "dataset \"LINEAR\" \"SYMBOL+MULT\" LINEAR\ndimensions 1 1 1\n"
      "attribute \"VOID\" \"data\"\nunits \"IJK\"\ndata 1\n"
      "attribute \"dimensions\" \"\"\ndata 2\n"));
  ASSERT_EQ(p.status, kStatusSuccess);
  EXPECT_EQ(p.sink.object.name, "LINEAR");
  EXPECT_EQ(p.sink.object.description, "SYMBOL+MULT");
  EXPECT_EQ(p.sink.object.type, 2);
  EXPECT_EQ(p.sink.object.attributes.at(0).name, "VOID");
  EXPECT_EQ(p.sink.object.attributes.at(0).description, "data");
  EXPECT_EQ(p.sink.object.attributes.at(0).units, "IJK");
  EXPECT_EQ(p.sink.object.attributes.at(1).name, "dimensions");
}

TEST(AsciiReader, LimitsOfTexts) {
  const std::string long_name(300, 'n');
  const Parsed p = parse(with_header("dataset \"" + long_name + "\" \"\" VOLUME\ndimensions 1 1 1\nattribute \"" +
                                     long_name + "\" \"" + long_name + "\"\nunits \"" + long_name + "\"\ndata 1\n"));
  ASSERT_EQ(p.status, kStatusSuccess);
  EXPECT_EQ(p.sink.object.name.size(), 64u);
  const AsciiAttribute& a = p.sink.object.attributes.at(0);
  EXPECT_EQ(a.name.size(), 16u);
  EXPECT_EQ(a.description.size(), 255u);  // a token holds 255 characters
  EXPECT_EQ(a.units.size(), 32u);
  const Parsed q = parse(with_header("dataset \"\" \"\" VOLUME\ndimensions 1 1 1\nattribute \"\" \"\"\ndata 1\n"));
  ASSERT_EQ(q.status, kStatusSuccess);
  EXPECT_EQ(q.sink.object.name, "none");
  EXPECT_EQ(q.sink.object.attributes.at(0).name, "none");
}

TEST(AsciiReader, NumbersThatAreNotNumbersReadAsZero) {
  const Parsed p = parse(with_header(
      "dataset \"d\" \"\" VOLUME\ndimensions 3 1 1\nattribute \"a\" \"\"\ndata_type SHORT\nvoid_value x\ndata 7 abc 70000\n"));
  ASSERT_EQ(p.status, kStatusSuccess);
  const AsciiAttribute& a = p.sink.object.attributes.at(0);
  EXPECT_EQ(values_of<std::int16_t>(a), (std::vector<std::int16_t>{7, 0, static_cast<std::int16_t>(70000)}));
  EXPECT_EQ(a.void_value, 0.0);
}

// Broken and hostile input: each case fails with its status, shows the
// named message, and delivers no attribute.
TEST(AsciiReader, BrokenFiles) {
  struct Case {
    const char* name;
    std::string text;
    int status;
    int message;  // 0: none required
  } cases[] = {
      {"empty", "", kStatusBadArgument, 28462},
      {"no header", "version 5.10\n", kStatusBadArgument, 28462},
      {"no version", "QUVA_ASCII dataset", kStatusBadArgument, 28463},
      {"no dataset", with_header("attribute \"a\" \"\""), kStatusBadArgument, 28464},
      {"zero dimension", with_header("dataset \"d\" \"\" 0 dimensions 0 1 1 attribute \"a\" \"\" data"), kStatusBadArgument, kMsgExchangeBadValue},
      {"negative dimension", with_header("dataset \"d\" \"\" 0 dimensions 4 -1 1 attribute \"a\" \"\" data"), kStatusBadArgument, kMsgExchangeBadValue},
      {"node count overflow", with_header("dataset \"d\" \"\" 0 dimensions 2000000 2000000 2000000 attribute \"a\" \"\" data 1"),
       kStatusBadArgument, kMsgExchangeBadValue},
      {"huge order", with_header("dataset \"d\" \"\" 0 dimensions 1000 1000 1000 attribute \"a\" \"\" order 2000 data 1"),
       kStatusBadArgument, kMsgExchangeNoMemory},
      {"order zero", with_header("dataset \"d\" \"\" 0 dimensions 1 1 1 attribute \"a\" \"\" order 0 data 1"), kStatusBadArgument, kMsgExchangeBadValue},
      {"negative count", with_header("dataset \"d\" \"\" 0 num_dpoints -5 0 0 attribute \"a\" \"\" data"), kStatusBadArgument, kMsgExchangeBadValue},
      {"huge count cut off", with_header("dataset \"d\" \"\" 0 num_dpoints 2000000000 0 0 points_x 1 2 3"), kStatusBadArgument, kMsgExchangeBadValue},
      {"declared points missing", with_header("dataset \"d\" \"\" 0 num_dpoints 4 0 0 dimensions 1 1 1 attribute \"a\" \"\" data 1"),
       kStatusBadArgument, 28464},
      {"data cut off", with_header("dataset \"d\" \"\" 0 dimensions 100 100 100 attribute \"a\" \"\" data 1 2 3"), kStatusBadArgument, kMsgExchangeBadValue},
      {"bounding volume cut off", with_header("dataset \"d\" \"\" 0 bounding_vol 1 2"), kStatusBadArgument, kMsgExchangeBadValue},
      {"keyword as value", with_header("dataset \"d\" \"\" 0 dimensions 1 units 1 attribute \"a\" \"\" data 1"), kStatusBadArgument, kMsgExchangeBadValue},
      {"unknown type", with_header("dataset \"d\" \"\" 0 dimensions 1 1 1 attribute \"a\" \"\" data_type 77 data"), kStatusBadArgument, kMsgExchangeReadFailed},
      {"dataset keyword inside", with_header("dataset \"d\" \"\" 0 version 2 attribute"), kStatusBadArgument, 28460},
      {"unterminated quote", with_header("dataset \"d"), kStatusBadArgument, 0},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.status, c.status) << c.name;
    if (c.message) {
      EXPECT_TRUE(shown(p, c.message)) << c.name;
    }
    EXPECT_TRUE(p.sink.object.attributes.empty()) << c.name;
  }
}

// Every prefix of a valid file is either refused or, once the first data
// block is complete, read in full: never a crash, never partial values.
TEST(AsciiReader, EveryTruncationIsHandled) {
  std::string text =
      "QUVA_ASCII\nversion 5.10\ndataset \"d\" \"x\" VOLUME\ndimensions 2 2 1\nindex_method I J K\n"
      "num_dpoints 2 2 1\npoints_x 0 1\npoints_y 0 1\npoints_z 0\n"
      "attribute \"a\" \"\"\norder 2\ndata_type DOUBLE\ndata (1 2) (3 4) (5 6) (7 8)\n";
  for (std::size_t n = 0; n < text.size(); ++n) {
    const Parsed p = parse(text.substr(0, n));
    if (p.status == kStatusSuccess) {
      ASSERT_EQ(p.sink.object.attributes.size(), 1u) << n;
      EXPECT_EQ(p.sink.object.attributes[0].values.size(), 8 * sizeof(double)) << n;
    }
  }
  EXPECT_EQ(parse(text).status, kStatusSuccess);
}

TEST(AsciiReader, WordsToNumber) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"SYMBOL+MULT", "20"}, {"VOLUME", "VOLUME"}, {"KJI", "15"}, {"IJK", "10"},
               {"12", "12"},          {"void", "void"},     {"VOID+VOID", "8"}, {"+I", "1"}};
  for (const Case& c : cases) {
    std::string t = c.in;
    AsciiWordsToNumber(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

}  // namespace
