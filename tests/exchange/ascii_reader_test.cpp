// The reader: lexical rules, sections, the format's edge cases and broken input.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "ascii_support.h"
#include "model/field.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"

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

// What a dataset keeps of a file's numbers: the texts of the refusals.
class AsciiReaderKept : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* file : {"/lang/0409/units_ascii.qrs", "/lang/0409/strings.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + file, *bundle, error)) << error;
    quandor::res::set_current(std::move(bundle));
    quandor::hooks::headless().boxes.clear();
  }
  void TearDown() override {
    quandor::res::set_current(nullptr);
    quandor::hooks::headless().boxes.clear();
  }
  // The text of the last message box, empty when none was shown.
  static std::string last_box() {
    const auto& boxes = quandor::hooks::headless().boxes;
    return boxes.empty() ? std::string() : boxes.back().text;
  }
  struct Case {
    const char* what;
    std::string text;
    int message;                     // 0: read
    std::vector<std::string> said;  // parts of the message's text
  };
  // Reads the case's text: read without a message, or refused with its
  // one message, saying what the case says, before anything is delivered
  // that follows the refused number.
  static Parsed read(const Case& c) {
    quandor::hooks::headless().boxes.clear();
    Parsed p = parse(c.text);
    if (c.message == 0) {
      EXPECT_EQ(p.status, kStatusSuccess);
      EXPECT_TRUE(p.messages.empty()) << last_box();
      return p;
    }
    EXPECT_EQ(p.status, kStatusBadArgument);
    EXPECT_EQ(p.messages, (std::vector<int>{c.message}));
    EXPECT_TRUE(p.sink.object.attributes.empty());
    const std::string text = last_box();
    for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
    return p;
  }
};

// A coordinate, bounding-volume or transform number beyond a float, or a
// value beyond its data type, would become an infinity: it is refused with
// the number, its keyword (or attribute) and its line. The largest float
// as written, infinities and NaN written by name, and numbers a double
// holds in a double attribute are kept as written.
TEST_F(AsciiReaderKept, NumbersBeyondTheirTypeAreRefusedWithTheirLine) {
  // Lines 1-2 the header; the description spans lines 3 and 4; 5 the
  // dimensions, 6 the methods.
  auto file = [](const std::string& geometry, const std::string& attribute) {
    return with_header("dataset \"d\" \"two\nlines\" VOLUME\ndimensions 2 1 1\nindex_method K J I\n" + geometry +
                       "attribute \"t\" \"\"\n" + attribute);
  };
  const std::string lists = "num_dpoints 2 1 1\n# the nodes\npoints_x\n";  // lines 7-9, values from line 10
  const Case cases[] = {
      {"a coordinate", file(lists + "0 1e39\npoints_y 0\npoints_z 0\n", "data 1 2\n"), kMsgExchangeNumberBeyondFloat,
       {"\"1e39\"", "points_x", "line 10", "3.4e38"}},
      {"the largest float written with one more unit", file(lists + "-3.4028236e38 0\npoints_y 0\npoints_z 0\n", "data 1 2\n"),
       kMsgExchangeNumberBeyondFloat, {"\"-3.4028236e38\"", "line 10"}},
      {"a bounding volume", file("bounding_vol 0 1\n0 -1e39 0 1\n", "data 1 2\n"), kMsgExchangeNumberBeyondFloat,
       {"\"-1e39\"", "bounding_vol", "line 8"}},
      {"a transform", file("transform 1 0 0 0\n0 1 0 0\n0 0 1 3.5e38\n0 0 0 1\n", "data 1 2\n"),
       kMsgExchangeNumberBeyondFloat, {"\"3.5e38\"", "transform", "line 9"}},
      {"a float value", file("", "units \"ft\"\ndata\n1\n1e39\n"), kMsgExchangeValueBeyondType,
       {"\"1e39\"", "\"t\"", "line 11", "FLOAT", "3.4e38"}},
      {"a double value", file("", "data_type DOUBLE\ndata 1 -1e400\n"), kMsgExchangeValueBeyondType,
       {"\"-1e400\"", "line 9", "DOUBLE", "1.8e308"}},
      {"the largest float as written", file(lists + "3.4028235e38 -3.40282347e+38\npoints_y 0\npoints_z 0\n", "data 1 2\n"), 0, {}},
      {"infinities and NaN by name", file(lists + "-inf 0\npoints_y nan\npoints_z 0\n", "data Infinity NaN\n"), 0, {}},
      {"a double value beyond a float", file("", "data_type DOUBLE\ndata 1e39 -1e300\n"), 0, {}},
      {"a multiplier is a double", file("", "multiplier 1e39\ndata 1 2\n"), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    read(c);
  }
  // What the kept cases read.
  const Parsed largest = parse(cases[6].text);
  EXPECT_EQ(largest.sink.object.coords[0], (std::vector<float>{FLT_MAX, -FLT_MAX}));
  const Parsed named = parse(cases[7].text);
  EXPECT_EQ(named.sink.object.coords[0].at(0), -INFINITY);
  EXPECT_TRUE(std::isnan(named.sink.object.coords[1].at(0)));
  const Parsed doubles = parse(cases[8].text);
  EXPECT_EQ(values_of<double>(doubles.sink.object.attributes.at(0)), (std::vector<double>{1e39, -1e300}));
  EXPECT_EQ(parse(cases[9].text).sink.object.attributes.at(0).multiplier, 1e39);
}

// A volume whose neighbouring nodes the file sets apart but the floats of
// the dataset do not (nodes 1e-8 apart at 1, where a float's step is
// 1.2e-7) is refused with the two coordinates and where they are; nodes
// the file itself puts on one point stay, as do lattices the floats tell
// apart. Far from the origin the dataset keeps its coordinates relative to
// an origin of its own, so that nodes 100 ft apart stay apart at 1e7 and
// at 1e9 ft; beyond a billion times its extent from the origin it cannot
// keep their places, and the import says so. Evenly spaced axes are
// computed from the bounding volume as the grid computes them; with
// coordinate lists, nodes merge only where every coordinate that changes
// between them does.
TEST_F(AsciiReaderKept, NeighbouringNodesThatBecomeOnePointAreRefused) {
  // Lines 1-2 the header, 3 the dataset, 4 the dimensions, 5 the methods.
  static const std::string kValues = "1 1 1 1 1 1 1 1 1 1 1 1\n";  // enough for every node
  auto lattice = [](const std::string& dims, const std::string& methods, const std::string& geometry,
                    const char* type = "VOLUME") {
    return with_header(std::string("dataset \"d\" \"\" ") + type + "\ndimensions " + dims + "\nindex_method " +
                       methods + "\n" + geometry + "attribute \"t\" \"\"\ndata_type U_BYTE\ndata\n" + kValues);
  };
  // x along k (3 nodes), y along j (2), z along i (2): lists from line 7.
  auto lists = [&](const std::string& x, const std::string& y, const std::string& z) {
    return lattice("3 2 2", "K J I", "num_dpoints 3 2 2\npoints_x " + x + "\npoints_y " + y + "\npoints_z " + z + "\n");
  };
  auto box = [&](const std::string& dims, const std::string& bounds) {
    return lattice(dims, "DELTA DELTA DELTA", "bounding_vol " + bounds + "\n");
  };
  const Case cases[] = {
      {"x 1e-8 apart at 1", lists("1 1.00000001 1.00000002", "0 1", "0 1"), kMsgExchangeListNodesMerge,
       {"1 and 1.00000001", "numbers 1 and 2 of the list points_x", "line 7"}},
      {"y", lists("0 1 2", "-1 -1.00000001", "0 1"), kMsgExchangeListNodesMerge,
       {"-1 and -1.00000001", "numbers 1 and 2 of the list points_y", "line 8"}},
      {"z", lists("0 1 2", "0 1", "1 1.00000001"), kMsgExchangeListNodesMerge,
       {"numbers 1 and 2 of the list points_z", "line 9"}},
      {"x 100 ft apart at 1e10 ft", lists("1e12 1000000000100 1000000000200", "0 1", "0 1"), kStatusBeyondReach,
       {"10000000002 ft along x", "(2 ft)"}},
      {"y far out", lists("0 1 2", "-1e12 -1000000000100", "0 1"), kStatusBeyondReach, {"-10000000001 ft along y"}},
      // The places the transform gives are held to the same reach.
      {"near coordinates moved 1e10 ft by the transform",
       lattice("3 2 2", "K J I", "transform 1 0 0 1e12 0 1 0 0 0 0 1 0 0 0 0 1\nnum_dpoints 3 2 2\n"
                                 "points_x 0 100 200\npoints_y 0 1\npoints_z 0 1\n"),
       kStatusBeyondReach, {"along x", "(2 ft)"}},
      {"near coordinates moved to 1e7 ft by the transform",
       lattice("3 2 2", "K J I", "transform 1 0 0 1e9 0 1 0 1e9 0 0 1 0 0 0 0 1\nnum_dpoints 3 2 2\n"
                                 "points_x 0 100 200\npoints_y 0 100\npoints_z 0 1\n"),
       0, {}},
      {"at 1e7 ft", lists("1e7 10000100 10000200", "1e7 10000100", "1e7 10000100"), 0, {}},
      {"100 ft apart at 1e7 ft", lists("1e9 1000000100 1000000200", "1e9 1000000100", "0 1"), 0, {}},
      {"100 ft apart at 1e9 ft", lists("1e11 100000000100 100000000200", "0 1", "0 1"), 0, {}},
      {"1e6 ft apart at 1e12 ft", lists("1e12 1000001000000 1000002000000", "0 1", "0 1"), 0, {}},
      {"nodes the file puts on one point", lists("5 5 5", "0 0", "1 1"), 0, {}},
      {"evenly spaced 1e-8 apart", box("3 2 2", "1 1.00000002 0 1 0 1"), kMsgExchangeBoxNodesMerge,
       {"3 nodes along x from 1 to 1.00000002", "at 1 and 1.00000001"}},
      {"evenly spaced along z", box("2 2 3", "0 1 0 1 -1.00000002 -1"), kMsgExchangeBoxNodesMerge,
       {"3 nodes along z"}},
      {"evenly spaced at 1e10 ft", box("3 2 2", "1e12 1000000000100 0 1 0 1"), kStatusBeyondReach,
       {"10000000001 ft along x"}},
      {"evenly spaced at 1e7 ft", box("3 2 2", "1e7 10000100 1e7 10000100 1e7 10000100"), 0, {}},
      {"an evenly spaced box of no extent", box("3 2 2", "5 5 0 1 0 1"), 0, {}},
      // Twenty million nodes from 0 to 1 are closer together than floats
      // near 1 can tell apart; refused before any value is read.
      {"too many nodes in the default box", lattice("20000000 1 1", "DELTA DELTA DELTA", ""), kMsgExchangeBoxNodesMerge,
       {"20000000 nodes along x from 0 to 1"}},
      // Curvilinear: x meets along k, but y keeps the nodes apart.
      {"one coordinate of several meets", lattice("3 1 1", "IJK IJK IJK",
                                                  "num_dpoints 3 3 3\npoints_x 0 1 1.00000001\n"
                                                  "points_y 0 0 100\npoints_z 0 0 0\n"), 0, {}},
      {"every coordinate meets", lattice("3 1 1", "IJK IJK IJK",
                                         "num_dpoints 3 3 3\npoints_x 0 1 1.00000001\n"
                                         "points_y 7 7 7\npoints_z 0 0 0\n"), kMsgExchangeListNodesMerge,
       {"numbers 2 and 3 of the list points_x", "line 7"}},
      // A lattice that small far from the origin keeps its nodes apart: it
      // takes an origin of its own.
      {"a tiny lattice at 7", lattice("2 1 1", "IJK IJK IJK",
                                      "num_dpoints 2 2 2\npoints_x 1 1.00000001\n"
                                      "points_y 7 7\npoints_z 0 0\n"), 0, {}},
      // Only volumes are lattices.
      {"a surface", lattice("3 2 2", "K J I", "num_dpoints 3 2 2\npoints_x 1 1.00000001 1.00000002\n"
                                              "points_y 0 1\npoints_z 0 1\n", "SURFACE"), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = read(c);
    if (c.message == 0) continue;
    EXPECT_FALSE(p.sink.geometry_written);
    EXPECT_NE(last_box().find(c.message == kStatusBeyondReach ? "a billion times" : "become the same point"),
              std::string::npos)
        << last_box();
  }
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
