// The survey writer's output, line by line, against the layouts the format
// prescribes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/survey/survey_writer.h"
#include "tests/exchange/survey/survey_support.h"

namespace {

using survey_test::read_file;
using survey_test::Scratch;

// Drives the writer through its free functions and compares the finished file with the expected
// text. The fixture's helpers build the records that go in: attributes, units, and formats whose
// fields live in storage the caller keeps. A data test needs this order: open(), any units,
// open_block() for the format and its block, ADFwrite_data() for the records, then close(), which
// returns the text of the file. The mask from open_block() goes into the data record, because it
// tells the writer which fields the record supplies. Each test starts and ends with a writer
// reset, since the writer's state outlives a test.
class SurveyWriter : public ::testing::Test {
 protected:
  void SetUp() override { ADFreset_writer(); }
  void TearDown() override { ADFreset_writer(); }
  // Remembers the path so that close() and the tests that read the file back use the same one. The
  // checks in these two helpers are EXPECT, because ASSERT cannot be used in a function that
  // returns a value.
  std::string open() {
    path_ = scratch_.path("out.adf");
    EXPECT_EQ(ADFopen_write(path_.c_str(), 1), kAdfSuccess);
    return path_;
  }
  // Closing comes before reading, so the text is complete. A block still open is ended by the
  // close: tests that never call ADFend_data still expect the closing brace.
  std::string close() {
    EXPECT_EQ(ADFclose_write(), kAdfSuccess);
    return read_file(path_);
  }
  // The record starts zeroed and strncpy copies at most 80 characters. It adds no terminator to a
  // text of 80 or more, so callers pass shorter ones.
  static AdfRecord attribute(const char* name, const char* value) {
    AdfRecord r{};
    r.kind = kAdfAttribute;
    std::strncpy(r.attribute.name, name, 80);
    std::strncpy(r.attribute.value, value, 80);
    return r;
  }
  // A factor of 0 leaves the unit to be found by name alone: "gradians" with 0 is written, while
  // "cubits" with 0 is refused.
  static AdfRecord units(int kind, const char* name, double factor) {
    AdfRecord r{};
    r.kind = kAdfUnits;
    r.unit.kind = kind;
    std::strncpy(r.unit.name, name, 80);
    r.unit.factor = factor;
    return r;
  }
  // A format record over `names` (a keyword name or a user field each).
  static AdfRecord format(int kind, const std::vector<std::string>& header, const std::vector<std::string>& fields,
                          AdfFormat* storage) {
    *storage = AdfFormat{};
    // The bit of a field is looked up per kind, so the slot has to be known before the first field
    // is added.
    const int slot = ADFslot_of_kind(kind);
    auto add = [&](AdfFieldList* list, const std::string& name) {
      AdfField f{};
      std::strncpy(f.name, name.c_str(), 80);
      const int keyword = ADFkeyword_lookup(name.c_str(), name.size());
      // A name that is no keyword, such as "Cu" or "owner", is a user field. It gets bit 0, and
      // its value travels in the record's user_fields instead of being selected by the mask.
      f.bit = keyword >= 0 ? ADFfield_bit(keyword, slot) : 0;
      ADFadd_field(&f, list);
    };
    for (const std::string& n : header) add(&storage->header_fields, n);
    for (const std::string& n : fields) add(&storage->record_fields, n);
    AdfRecord r{};
    r.kind = kind;
    // The record only points at the caller's storage. That storage has to stay filled until the
    // record is written, and the caller releases it with ADFclear_format.
    r.format = storage;
    return r;
  }
  // Writes the format record of `kind` over the names and opens a block of
  // its data kind with `header_values` (or none): the mask of the record
  // fields, 0 when either record fails.
  static std::uint32_t open_block(int kind, const std::vector<std::string>& header,
                                  const std::vector<std::string>& fields, AdfDataRecord* header_values = nullptr) {
    AdfFormat storage;
    const AdfRecord f = format(kind, header, fields, &storage);
    const int st = ADFwrite_header(&f);
    // Taken before the clear below, which gives up the field lists.
    const std::uint32_t mask = storage.record_fields.mask;
    // The storage goes before the block is opened, so the block depends on what the writer kept
    // from the format record and not on the caller's lists.
    ADFclear_format(&storage);
    AdfRecord block{};
    block.kind = ADFslot_data_kind(ADFslot_of_kind(kind));
    // A null pointer opens the block without header values, which suits a format with no header
    // fields.
    block.data = header_values;
    // Callers check for a nonzero mask, so a failed setup stops the test before any data is
    // written.
    if (st != kAdfSuccess || ADFwrite_header(&block) != kAdfSuccess) return 0;
    return mask;
  }
  Scratch scratch_;
  std::string path_;
};

// The version line starts with a line feed and so leaves an empty line above it, while the comment
// and the attribute follow on directly.
TEST_F(SurveyWriter, ANewFileOpensWithCommentEmptyLineVersionAndAttribute) {
  open();
  ASSERT_EQ(ADFcomment("written by a test"), kAdfSuccess);
  ASSERT_EQ(ADFwrite_version(), kAdfSuccess);
  const AdfRecord a = attribute("grid_type", "structured_grid");
  ASSERT_EQ(ADFwrite_header(&a), kAdfSuccess);
  EXPECT_EQ(close(), "* written by a test\n\nVERSION 2.6\nATTRIBUTE grid_type structured_grid\n");
}

TEST_F(SurveyWriter, ValuesThatCouldBeMisreadAreQuoted) {
  // Values are quoted when they hold blanks, tabs, quotes, brackets or a star, when they are
  // empty, and when they match a keyword in either case ("points", "Z"). A line feed inside a
  // value becomes a blank, because the value must stay on one line. A trailing backslash alone
  // needs no quotes.
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"two words", "\"two words\""},   {"say \"hi\"", "\"say \\\"hi\\\"\""}, {"", "\"\""},
      {"points", "\"points\""},         {"Z", "\"Z\""},                      {"offset", "\"offset\""},
      {"Cu(ppm)", "\"Cu(ppm)\""},       {"a*b", "\"a*b\""},                  {"MidArc", "\"MidArc\""},
      {"plain", "plain"},               {"3.25", "3.25"},                    {"tab\there", "\"tab\there\""},
      {"two\nlines", "\"two lines\""},  {"C:\\dir\\", "C:\\dir\\"},
  };
  // Checks the quoting function by itself first, so a failure here is told apart from one in the
  // attribute line below.
  for (const Case& c : cases) EXPECT_EQ(ADFquote(c.value), c.written) << c.value;
  open();
  for (const Case& c : cases) {
    const AdfRecord a = attribute("name", c.value);
    ASSERT_EQ(ADFwrite_header(&a), kAdfSuccess);
  }
  // The name of an attribute goes through the same quoting as its value: x is a keyword and gets
  // quotes, while 1 stays plain.
  const AdfRecord k = attribute("x", "1");
  ASSERT_EQ(ADFwrite_header(&k), kAdfSuccess);
  const std::string text = close();
  EXPECT_NE(text.find("ATTRIBUTE name \"two words\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ATTRIBUTE name \"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ATTRIBUTE \"x\" 1\n"), std::string::npos) << text;
}

// The blank forces an opening quote, but no closing one is written. After the final backslash it
// would look like the escaped quote of the case say \"hi\", so the end of the line ends the value.
TEST_F(SurveyWriter, AQuotedValueEndingInABackslashEndsAtTheLineEnd) {
  open();
  const AdfRecord a = attribute("folder", "C:\\my dir\\");
  ASSERT_EQ(ADFwrite_header(&a), kAdfSuccess);
  EXPECT_EQ(close(), "ATTRIBUTE folder \"C:\\my dir\\\n");
}

TEST_F(SurveyWriter, APointRecordOfTwelveValuesWrapsAfterTheFifth) {
  open();
  const std::vector<std::string> names = {"NORTHING", "EASTING", "ELEVATION", "GEOMETRIC_HEIGHT",
                                          "X", "Y", "Z", "STD_DEV_X", "STD_DEV_Y", "STD_DEV_Z",
                                          "STD_DEV_NORTHING", "STD_DEV_EASTING"};
  // The mask states which members of the record carry values, and here it covers all twelve fields
  // of the format.
  AdfDataRecord d{};
  d.mask = open_block(kAdfPointFormat, {}, names);
  ASSERT_NE(d.mask, 0u);
  // One value for all members makes the wrap easy to work out: five values of 14 characters take
  // 70, and a sixth would need 84, past the 80 of a line. Twelve values therefore give lines of
  // five, five and two.
  for (double* v : {&d.points.northing, &d.points.easting, &d.points.elevation, &d.points.geometric_height,
                    &d.points.x, &d.points.y, &d.points.z, &d.points.std_dev_x, &d.points.std_dev_y,
                    &d.points.std_dev_z, &d.points.std_dev_northing, &d.points.std_dev_easting})
    *v = 123456.123456;  // "123456.123456 ": 14 characters
  AdfRecord r{};
  r.data = &d;
  ASSERT_EQ(ADFwrite_data(&r), kAdfSuccess);
  ASSERT_EQ(ADFend_data(), kAdfSuccess);
  const std::string text = close();
  std::string five;
  for (int i = 0; i < 5; ++i) five += "123456.123456 ";
  // The names wrap by the same width. The first ten, each with its blank, take exactly 80
  // characters, so STD_DEV_NORTHING starts a new line. The two empty lines at the end come with
  // the explicit ADFend_data; a block ended by the close alone has none.
  EXPECT_EQ(text,
            "\nPOINT_FORMAT {\nNORTHING EASTING ELEVATION GEOMETRIC_HEIGHT X Y Z STD_DEV_X STD_DEV_Y STD_DEV_Z \n"
            "STD_DEV_NORTHING STD_DEV_EASTING \n}\n\nPOINTS {\n" +
                five + "\n" + five + "\n123456.123456 123456.123456 \n}\n\n\n");
  std::size_t start = 0;
  // Measures each line without its line feed. The loop counts on the text ending in a line feed,
  // so that each search finds one.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 81u);
    start = end + 1;
  }
}

TEST_F(SurveyWriter, CommentsUpToSeventySevenCharacters) {
  open();
  // With the leading star and blank, 77 characters make a line of 79, or 80 with the line feed.
  // One more is refused, and the file shows that a refused comment leaves nothing behind.
  EXPECT_EQ(ADFcomment(std::string(77, 'c').c_str()), kAdfSuccess);
  EXPECT_EQ(ADFcomment(std::string(78, 'c').c_str()), kAdfCommentTooLong);
  EXPECT_NE(std::string(ADFerror_text()).find("limit 78"), std::string::npos);
  EXPECT_EQ(close(), "* " + std::string(77, 'c') + "\n");
}

TEST_F(SurveyWriter, UnitsFromTheTableOrWithTheirFactor) {
  open();
  AdfRecord u = units(kAdfUnitAngle, "gradians", 0);
  ASSERT_EQ(ADFwrite_header(&u), kAdfSuccess);
  // An angle unit outside the table is written as its number of parts in a full circle: 2 pi /
  // 0.015707963 = 400. A distance unit is written with its factor as it stands, as rods shows.
  u = units(kAdfUnitAngle, "grads", 0.015707963267948967);
  ASSERT_EQ(ADFwrite_header(&u), kAdfSuccess);
  u = units(kAdfUnitDistance, "rods", 5.0292);
  ASSERT_EQ(ADFwrite_header(&u), kAdfSuccess);
  u = units(kAdfUnitDistance, "feet", 0.3);  // a known name with another factor keeps its factor
  ASSERT_EQ(ADFwrite_header(&u), kAdfSuccess);
  // Neither in the table nor given a factor, so there is nothing to write. The expected text ends
  // with the feet line, without even an empty line for this one.
  u = units(kAdfUnitElevation, "cubits", 0);
  EXPECT_EQ(ADFwrite_header(&u), kAdfWriterUnknownUnit);
  EXPECT_EQ(close(),
            "\nUNITS ANGLE gradians\n\nUNITS ANGLE grads 400\n\nUNITS DISTANCE rods 5.0292\n\n"
            "UNITS DISTANCE feet 0.3\n");
}

TEST_F(SurveyWriter, ADatumWithoutParametersKeepsItsBraces) {
  open();
  AdfRecord d{};
  // With no parameter list the braces still appear, as "{ }" on the same line.
  d.kind = kAdfEllipsoid;
  std::strcpy(d.datum_name, "WGS84");
  ASSERT_EQ(ADFwrite_header(&d), kAdfSuccess);
  AdfAttributeList params{};
  // Parameters with empty values are written as bare names, unlike an attribute, whose empty value
  // becomes a pair of quotes. The name x is still quoted, being a keyword.
  ADFset_attribute("semi_major", "", &params);
  ADFset_attribute("x", "", &params);
  // Reuses the record, so the datum carries the same name as the ellipsoid. The list belongs to
  // the test and is freed once the record is written.
  d.kind = kAdfHorizontalDatum;
  d.datum_parameters = &params;
  ASSERT_EQ(ADFwrite_header(&d), kAdfSuccess);
  ADFfree_attributes(&params);
  EXPECT_EQ(close(), "\nELLIPSOID WGS84 { }\n\nHORIZONTAL_DATUM WGS84 {\nsemi_major \"x\" \n}\n");
}

TEST_F(SurveyWriter, VersionsWithoutFractionAreWholeNumbers) {
  open();
  AdfRecord v{};
  v.kind = kAdfVersion;
  // A whole number loses its decimal point, so 3.0 becomes "3", while 2.5 keeps its fraction.
  v.version = 3.0f;
  ASSERT_EQ(ADFwrite_header(&v), kAdfSuccess);
  v.version = 2.5f;
  ASSERT_EQ(ADFwrite_header(&v), kAdfSuccess);
  EXPECT_EQ(close(), "\nVERSION 3\n\nVERSION 2.5\n");
}

TEST_F(SurveyWriter, SmallNegativeDmsAnglesKeepTheirSign) {
  open();
  // The unit has to be written before the data, because it decides how the angles of later records
  // are printed.
  AdfRecord u = units(kAdfUnitGeographic, "dms", 0);
  ASSERT_EQ(ADFwrite_header(&u), kAdfSuccess);
  AdfDataRecord d{};
  d.mask = open_block(kAdfPointFormat, {}, {"LATITUDE", "LONGITUDE"});
  ASSERT_NE(d.mask, 0u);
  // Half a degree is 0 degrees 30 minutes. The degrees are zero, so the sign must be printed as
  // "-0", or the angle would read back as positive. The longitude has whole degrees to carry its
  // sign.
  d.points.latitude = -0.5 * kAdfDegreeFactor;
  d.points.longitude = -(45 + 30 / 60.0 + 15.5 / 3600) * kAdfDegreeFactor;
  AdfRecord r{};
  r.data = &d;
  ASSERT_EQ(ADFwrite_data(&r), kAdfSuccess);
  const std::string text = close();
  EXPECT_NE(text.find(" -0 30 0.000000  -45 30 15.500000 \n"), std::string::npos) << text;
}

TEST_F(SurveyWriter, HemisphereLettersAfterAndBeforeTheirCoordinates) {
  open();
  AdfDataRecord d{};
  // The order of the fields is the point here: one letter comes after its coordinate, the other
  // before it.
  d.mask = open_block(kAdfPointFormat, {}, {"LATITUDE", "NORTH_SOUTH", "EAST_WEST", "LONGITUDE"});
  ASSERT_NE(d.mask, 0u);
  // No letter is set in the record. S and W come from the minus signs of the two coordinates.
  d.points.latitude = -0.25;
  d.points.longitude = -0.5;
  AdfRecord r{};
  r.data = &d;
  ASSERT_EQ(ADFwrite_data(&r), kAdfSuccess);
  const std::string text = close();
  // The letter after the latitude follows it with its minus sign; the
  // longitude after its letter is written as a magnitude.
  EXPECT_NE(text.find("-0.250000 S W 0.500000 \n"), std::string::npos) << text;
}

TEST_F(SurveyWriter, ARecordTakesMissingValuesFromTheBlockHeader) {
  open();
  AdfDataRecord header{};
  // Gives the block a default name, which both records below print without supplying one.
  std::strcpy(header.points.point_name, "base");
  ASSERT_NE(open_block(kAdfPointFormat, {"POINT_NAME"}, {"POINT_NAME", "ELEVATION", "Cu"}, &header), 0u);
  AdfDataRecord d{};
  // POINT_NAME is in the format but not in this mask, which marks it as missing. Cu has no bit and
  // is looked up in user_fields.
  d.mask = 0x4;  // elevation only
  d.points.elevation = 12.5;
  ADFset_attribute("Cu", "0.5", &d.user_fields);
  AdfRecord r{};
  r.data = &d;
  ASSERT_EQ(ADFwrite_data(&r), kAdfSuccess);
  AdfDataRecord missing{};
  // There is no Cu here and the header has none to lend. The failure comes after the name and the
  // elevation are already out, so the file keeps "base 0.000000" as a short line.
  missing.mask = 0x4;
  r.data = &missing;
  EXPECT_EQ(ADFwrite_data(&r), kAdfUserFieldMissing);
  ADFfree_attributes(&d.user_fields);
  const std::string text = close();
  EXPECT_EQ(text, "\nPOINT_FORMAT POINT_NAME {\nPOINT_NAME ELEVATION Cu \n}\n\nPOINTS base {\n"
                  "base 12.500000 0.5 \nbase 0.000000 \n}\n");
}

TEST_F(SurveyWriter, StatusesOfMisuse) {
  EXPECT_EQ(ADFset_precision(999), kAdfBadPrecision);
  EXPECT_EQ(ADFset_precision(-1), kAdfBadPrecision);
  // The highest precision accepted, one below the refused 999. The next line goes back to 6, the
  // number of decimals in the texts the other tests expect.
  EXPECT_EQ(ADFset_precision(998), kAdfSuccess);
  EXPECT_EQ(ADFset_precision(6), kAdfSuccess);
  EXPECT_EQ(ADFwrite_header(nullptr), kAdfNullRecord);
  // Nothing is open yet, so there is nothing to close.
  EXPECT_EQ(ADFclose_write(), kAdfCloseFailed);
  EXPECT_EQ(ADFopen_write(scratch_.path("missing/folder/x.adf").c_str(), 1), kAdfCannotWrite);
  open();
  AdfDataRecord d{};
  AdfRecord r{};
  r.data = &d;
  EXPECT_EQ(ADFwrite_data(&r), kAdfEndOfBlock);
  EXPECT_EQ(ADFend_data(), kAdfNoBlockToEnd);
  AdfRecord bad{};
  bad.kind = 99;
  EXPECT_EQ(ADFwrite_header(&bad), kAdfUnknownHeaderKind);
  AdfRecord o{};
  o.kind = kAdfOrientation;
  // An orientation needs a north or south part and an east or west part. North alone is refused.
  o.orientation = kAdfNorth;
  EXPECT_EQ(ADFwrite_header(&o), kAdfOrientationIncomplete);
  AdfRecord block{};
  block.kind = kAdfPoints;
  EXPECT_EQ(ADFwrite_header(&block), kAdfNoFormat);
  AdfFormat storage;
  AdfRecord f = format(kAdfPointFormat, {}, {"BEARING"}, &storage);
  // Replaced after format() has filled in the regular bit, so the record reaches the writer with a
  // field its kind does not have.
  storage.record_fields.entries[0].bit = 0x8000000;  // no field of points
  EXPECT_EQ(ADFwrite_header(&f), kAdfNotFieldOfKind);
  ADFclear_format(&storage);
  // None of the refused records may have left a character in the file.
  EXPECT_EQ(close(), "");
}

TEST_F(SurveyWriter, SetHeaderAppliesWithoutWriting) {
  open();
  AdfRecord o{};
  o.kind = kAdfOrientation;
  o.orientation = kAdfSouth | kAdfWest;
  EXPECT_EQ(ADFset_header(&o), kAdfSuccess);
  EXPECT_EQ(ADFwriter_state().orientation, kAdfSouth | kAdfWest);
  // The incomplete orientation is reported but still takes effect, as the state shows. The status
  // alone does not mean that the old value was kept.
  o.orientation = kAdfSouth;
  EXPECT_EQ(ADFset_header(&o), kAdfOrientationIncomplete);
  EXPECT_EQ(ADFwriter_state().orientation, kAdfSouth);
  // An unknown name with no factor gives the writer nothing to apply.
  AdfRecord u = units(kAdfUnitDistance, "nothing", 0);
  EXPECT_EQ(ADFset_header(&u), kAdfUnitNotApplied);
  u = units(kAdfUnitAngle, "dms", 0);
  EXPECT_EQ(ADFset_header(&u), kAdfSuccess);
  EXPECT_EQ(ADFwriter_state().angle_dms, 1);
  EXPECT_EQ(close(), "");
}

TEST_F(SurveyWriter, NetworksAndHeaderRecordsAppliedWithoutWriting) {
  open();
  AdfRecord n{};
  n.kind = kAdfSurveyNetwork;
  // The blank in the name brings the quotes; the second network, a single word, goes without.
  std::strcpy(n.network, "north ridge");
  EXPECT_EQ(ADFwrite_header(&n), kAdfSuccess);
  std::strcpy(n.network, "ridge");
  EXPECT_EQ(ADFwrite_header(&n), kAdfSuccess);
  // An attribute and a format applied without writing: the attribute is
  // known, and a block of the format opens without its format record.
  AdfRecord a = attribute("Owner", "survey office");
  EXPECT_EQ(ADFset_header(&a), kAdfSuccess);
  // The lookup ignores case: stored as "Owner", found as "OWNER".
  EXPECT_STREQ(ADFfind_attribute("OWNER", &ADFwriter_state().attributes), "survey office");
  AdfFormat storage;
  AdfRecord f = format(kAdfPointFormat, {}, {"EASTING", "v"}, &storage);
  EXPECT_EQ(ADFset_header(&f), kAdfSuccess);
  ADFclear_format(&storage);
  // Read after the test's own lists are cleared, so both fields must be held by the writer. The
  // data kind leads to the same slot as its format kind.
  EXPECT_EQ(ADFwriter_state().formats[ADFslot_of_kind(kAdfPoints)].record_fields.count, 2);
  AdfRecord bad{};
  bad.kind = 99;
  EXPECT_EQ(ADFset_header(&bad), kAdfUnknownHeaderKind);
  AdfRecord block{};
  block.kind = kAdfPoints;
  ASSERT_EQ(ADFwrite_header(&block), kAdfSuccess);
  AdfDataRecord d{};
  d.mask = 0x2;  // EASTING
  d.points.easting = 1.5;
  ASSERT_EQ(ADFappend_attribute("v", "a b", &d.user_fields), kAdfSuccess);
  AdfRecord rec{};
  rec.data = &d;
  EXPECT_EQ(ADFwrite_data(&rec), kAdfSuccess);
  ADFfree_attributes(&d.user_fields);
  // Forced lines start with a line feed, so ended ones are followed by an
  // empty line.
  EXPECT_EQ(close(), "\nSURVEY_NETWORK \"north ridge\"\n\nSURVEY_NETWORK ridge\n\nPOINTS {\n1.500000 \"a b\" \n}\n");
}

TEST_F(SurveyWriter, ValuesThatCannotBeWrittenFailAndEndTheirLine) {
  open();
  // A block header without the value of its user header field.
  AdfFormat storage;
  const AdfRecord f = format(kAdfPointFormat, {"owner"}, {"EASTING"}, &storage);
  ASSERT_EQ(ADFwrite_header(&f), kAdfSuccess);
  ADFclear_format(&storage);
  AdfRecord block{};
  // No data is given, so the owner field has no value. The line is ended after "POINTS ", which
  // lets the next format start on a line of its own.
  block.kind = kAdfPoints;
  EXPECT_EQ(ADFwrite_header(&block), kAdfUserFieldMissing);
  // A bearing whose quadrant letter is none of N, E, S, W.
  AdfDataRecord d{};
  d.mask = open_block(kAdfAngleFormat, {}, {"BEARING"});
  ASSERT_EQ(d.mask, 0x200u);
  // The refused bearing leaves an empty line and no part of its value. With the second letter
  // corrected to a lower-case e the record is written, and the letter comes out as a capital.
  d.angle.bearing = AdfBearing{0.5, 'N', 'Q'};
  AdfRecord rec{};
  rec.data = &d;
  EXPECT_EQ(ADFwrite_data(&rec), 0x9908422);
  d.angle.bearing.second = 'e';
  EXPECT_EQ(ADFwrite_data(&rec), kAdfSuccess);
  const std::string text = close();
  EXPECT_NE(text.find("\nPOINTS \n"), std::string::npos) << text;
  EXPECT_NE(text.find("ANGLE {\n\n N 0.500000 E  \n}\n"), std::string::npos) << text;
}

// What the writer writes for the cases the format left open reads back.
TEST_F(SurveyWriter, DatumsWithoutParametersAndSmallNegativeAnglesReadBack) {
  open();
  AdfRecord d{};
  d.kind = kAdfCoordinateSystem;
  std::strcpy(d.datum_name, "local grid");
  ASSERT_EQ(ADFwrite_header(&d), kAdfSuccess);
  AdfRecord u = units(kAdfUnitAngle, "dms", 0);
  ASSERT_EQ(ADFwrite_header(&u), kAdfSuccess);
  AdfDataRecord a{};
  a.mask = open_block(kAdfAngleFormat, {}, {"DIRECTION", "AZIMUTH"});
  ASSERT_NE(a.mask, 0u);
  // In degrees, minutes and seconds this is -0 15 0, the case where only the sign on the zero
  // keeps the angle negative. The azimuth is -1 1 0.
  a.angle.direction = -0.25 * kAdfDegreeFactor;
  a.angle.azimuth = -(1 + 1 / 60.0) * kAdfDegreeFactor;
  AdfRecord r{};
  r.data = &a;
  ASSERT_EQ(ADFwrite_data(&r), kAdfSuccess);
  close();
  // The reader keeps state of its own, so it is reset before the file is read and again at the
  // end.
  ADFreset_reader();
  const survey_test::FileRead back = survey_test::read_all(path_);
  // Reaching the end of the file is the success status of a full read.
  ASSERT_EQ(back.status, kAdfEndOfFile) << back.error;
  ASSERT_EQ(back.kinds(), (std::vector<int>{kAdfCoordinateSystem, kAdfUnits, kAdfAngleFormat, kAdfAngle}));
  EXPECT_STREQ(back.headers[0].datum_name, "local grid");
  const AdfDataRecord& g = back.records(kAdfAngle)[0];
  // Both angles are whole minutes, so the printed decimals lose nothing and a tolerance of 1e-12
  // can hold.
  EXPECT_NEAR(g.angle.direction, -0.25 * kAdfDegreeFactor, 1e-12);
  EXPECT_NEAR(g.angle.azimuth, -(1 + 1 / 60.0) * kAdfDegreeFactor, 1e-12);
  ADFreset_reader();
}

}  // namespace
