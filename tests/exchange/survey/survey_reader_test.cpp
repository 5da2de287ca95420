// The survey reader on hand-written files: fixed-column and free-format
// records, defaults, hemispheres, dms notation, the filter and every
// structural status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/survey/survey_reader.h"
#include "tests/exchange/survey/survey_support.h"

namespace {

using survey_test::columns;
using survey_test::dms;
using survey_test::FileRead;
using survey_test::read_all;
using survey_test::Scratch;

// The reader functions take no handle, so what they have read so far lives in one shared state.
// Resetting before and after each test keeps units, formats, attributes and dms notation left by
// one test out of the next.
class SurveyReader : public ::testing::Test {
 protected:
  void SetUp() override { ADFreset_reader(); }
  void TearDown() override { ADFreset_reader(); }
  // Writes the text to a file in the test's scratch folder and reads it through with read_all. The
  // name is always in.adf, so a test that needs a reader held open part-way writes a file of its
  // own and makes the ADF calls itself.
  FileRead read(const std::string& text, std::vector<int> filter = {}) {
    return read_all(scratch_.write("in.adf", text), std::move(filter));
  }
  Scratch scratch_;
};

// ---- fixed-column records ------------------------------------------------------

TEST_F(SurveyReader, FixedColumnPointsWithDmsTriplesAndATwoLineTemplate) {
  // Because dms is set before the format, LATITUDE and LONGITUDE each take three markers. The
  // first template line therefore has nine: the name at 1, degrees, minutes and seconds at 8, 12
  // and 15, a letter at 21, then 23, 28, 32 and the last letter at 38. The elevation is alone on
  // the second line, so a record takes two lines of data.
  const std::string text =
      "UNITS GEOGRAPHIC_COORDINATES dms\n"
      "POINT_FORMAT FIXED { POINT_NAME LATITUDE NORTH_SOUTH LONGITUDE EAST_WEST ELEVATION\n"
      "^@@@@@ ^@@ ^@ ^@@@@ ^ ^@@@ ^@@ ^@@@@ ^\n"
      "^@@@@@@\n"
      "}\n"
      "POINTS { this rest of the line is skipped\n" +
      columns({{1, "P1"}, {8, "45"}, {12, "30"}, {15, "15.5"}, {21, "S"}, {23, "122"}, {28, "15"}, {32, "30.0"},
               {38, "w"}}) +
      "  12.5\n"
      "\n" +  // an empty line inside a fixed-column block is skipped
      columns({{1, "P2"}, {8, "-0"}, {12, "30"}, {15, "0"}, {21, "N"}, {23, "3"}, {28, "0"}, {32, "0.0"},
               {38, "E"}}) +
      "-3.0\n"
      "}\n";
  const FileRead f = read(text);
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& points = f.records(kAdfPoints);
  ASSERT_EQ(points.size(), 2u);
  // A fixed-column text keeps the blanks that pad it to its width: the marker ^@@@@@ is six wide,
  // so P1 comes back with four blanks behind it.
  EXPECT_STREQ(points[0].points.point_name, "P1    ");
  // 45 30 15.5 is 45 + 30/60 + 15.5/3600, about 45.5043 degrees, and the letter S makes it
  // negative. The lower-case w does the same for the longitude.
  EXPECT_NEAR(points[0].points.latitude, -dms(45, 30, 15.5), 1e-15);
  EXPECT_NEAR(points[0].points.longitude, -dms(122, 15, 30), 1e-15);
  EXPECT_EQ(points[0].points.elevation, 12.5);
  // "-0" degrees keep their sign; the letter N then makes it a magnitude.
  EXPECT_NEAR(points[1].points.latitude, dms(0, 30, 0), 1e-15);
  EXPECT_NEAR(points[1].points.longitude, dms(3, 0, 0), 1e-15);
  EXPECT_EQ(points[1].points.elevation, -3.0);
}

TEST_F(SurveyReader, FixedColumnLatitudeInDmsWithSouthIsNegative) {
  // Four markers serve two fields here: columns 1, 4 and 7 hold the parts of the latitude, and
  // column 12 holds the hemisphere letter.
  const std::string text =
      "UNITS GEOGRAPHIC_COORDINATES dms\n"
      "POINT_FORMAT FIXED { LATITUDE NORTH_SOUTH\n^@ ^@ ^@@@ ^\n}\n"
      "POINTS {\n" +
      columns({{1, "10"}, {4, "20"}, {7, "30"}, {12, "s"}}) + "}\n";
  const FileRead f = read(text);
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  ASSERT_EQ(f.records(kAdfPoints).size(), 1u);
  EXPECT_NEAR(f.records(kAdfPoints)[0].points.latitude, -dms(10, 20, 30), 1e-15);
}

TEST_F(SurveyReader, FixedColumnBearingQuintuplesAndDmsDirections) {
  // With dms on, a bearing takes five markers (letter, degrees, minutes, seconds, letter) and a
  // direction takes three. Together with the two names that makes the ten markers of the template:
  // 1 + 1 + 5 + 3.
  const std::string text =
      "UNITS ANGLE dms\n"
      "ANGLE_FORMAT FIXED { OCCUPIED SIGHTED BEARING DIRECTION\n"
      "^@@@ ^@@@ ^ ^@@ ^@ ^@@@ ^ ^@@ ^@ ^@@@\n"
      "}\n"
      "ANGLE {\n" +
      columns({{1, "A"}, {6, "B"}, {11, "n"}, {13, "45"}, {17, "30"}, {20, "15.5"}, {25, "E"}, {27, "120"},
               {31, "10"}, {34, "20.5"}}) +
      "}\n";
  const FileRead f = read(text);
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& angles = f.records(kAdfAngle);
  ASSERT_EQ(angles.size(), 1u);
  EXPECT_STREQ(angles[0].angle.occupied, "A   ");
  EXPECT_STREQ(angles[0].angle.sighted, "B   ");
  // The record has a lower-case n; bearing letters are stored in upper case.
  EXPECT_EQ(angles[0].angle.bearing.first, 'N');
  EXPECT_EQ(angles[0].angle.bearing.second, 'E');
  EXPECT_NEAR(angles[0].angle.bearing.angle, dms(45, 30, 15.5), 1e-15);
  EXPECT_NEAR(angles[0].angle.direction, dms(120, 10, 20.5), 1e-15);
}

TEST_F(SurveyReader, FixedColumnShortLinesAndBadEntries) {
  // The name takes columns 1 to 4 and the elevation columns 6 to 10, so a record of two characters
  // ends before the elevation begins.
  const std::string format =
      "POINT_FORMAT FIXED { POINT_NAME ELEVATION\n^@@@ ^@@@@\n}\n"
      "POINTS {\n";
  struct Case {
    std::string record;
    int status;
  } cases[] = {
      {"P1\n", kAdfMalformed},              // the elevation's column lies past the line
      {"P1   abc\n", kAdfMalformed},        // no digits
      {"P1   7.25\n", kAdfEndOfFile},
      {"    \n", kAdfMalformed},            // blanks only: no digits
  };
  for (const Case& c : cases) {
    const FileRead f = read(format + c.record + "}\n");
    EXPECT_EQ(f.status, c.status) << c.record << f.error;
  }
  // A user field whose column lies past its line.
  const FileRead u = read("POINT_FORMAT FIXED { ELEVATION \"code\"\n^@@ ^@@\n}\nPOINTS {\n12\n}\n");
  // The elevation takes columns 1 to 3 and the user field starts at 5, while the line holds only
  // two characters. A user field has a status of its own, apart from the kAdfMalformed that the
  // elevation gets in the cases above.
  EXPECT_EQ(u.status, kAdfUserFieldMissing);
  // Minutes above 60 in a dms group; the record after it reads again.
  const std::string dms_file =
      "UNITS GEOGRAPHIC_COORDINATES dms\n"
      "POINT_FORMAT FIXED { LATITUDE\n^@ ^@ ^@\n}\n"
      "POINTS {\n10 75 00\n10 30 00\n}\n";
  // This part steps through the calls by hand, because the status of a whole file cannot show that
  // reading goes on after a bad record.
  ASSERT_EQ(ADFopen_read(scratch_.write("d.adf", dms_file).c_str(), 0, nullptr), kAdfSuccess);
  AdfRecord r{};
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);  // units
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);  // format
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);  // points
  // 75 is no valid count of minutes. The failing call still uses up its line, so the next call
  // reads 10 30 00 and does not meet the same record again.
  EXPECT_EQ(ADFnext_data(&r), kAdfMalformed);
  ASSERT_EQ(ADFnext_data(&r), kAdfSuccess);
  EXPECT_NEAR(r.data->points.latitude, dms(10, 30, 0), 1e-15);
  EXPECT_EQ(ADFnext_data(&r), kAdfEndOfBlock);
  EXPECT_EQ(ADFclose_read(), kAdfSuccess);
}

TEST_F(SurveyReader, FixedColumnUserFieldsAndDecimalBearings) {
  // Template: OCCUPIED at 1 (3 wide), the bearing's letter at 5, its angle
  // at 7 (5 wide) and its letter at 13, a user field at 15 (3 wide).
  const std::string text =
      "UNITS ANGLE degrees\n"
      "ANGLE_FORMAT FIXED { OCCUPIED BEARING \"code\"\n^@@ ^ ^@@@@ ^ ^@@\n}\n"
      "ANGLE {\n" +
      columns({{1, "A"}, {5, "s"}, {7, "30.5"}, {13, "w"}, {15, "x y"}}) + "\n}\n";
  // In degrees the angle of a bearing is one number, so BEARING takes three markers, not the five
  // it takes under dms.
  const FileRead f = read(text);
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& a = f.records(kAdfAngle);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_STREQ(a[0].angle.occupied, "A  ");
  EXPECT_EQ(a[0].angle.bearing.first, 'S');
  EXPECT_EQ(a[0].angle.bearing.second, 'W');
  EXPECT_NEAR(a[0].angle.bearing.angle, 30.5 * kAdfDegreeFactor, 1e-15);
  // The columns alone bound a fixed-column value, so the blank inside "x y" belongs to it without
  // quotes.
  EXPECT_STREQ(ADFfind_attribute("code", &a[0].user_fields), "x y");
}

TEST_F(SurveyReader, FixedColumnEntriesThatCannotBeRead) {
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"POINT_FORMAT FIXED { ELEVATION POINT_NAME\n^@ ^@@\n}\nPOINTS {\n12\n}\n", "a text past its line"},
      {"POINT_FORMAT FIXED { POINT_NAME NORTH_SOUTH\n^@ ^\n}\nPOINTS {\nP1 E\n}\n", "E for north or south"},
      {"POINT_FORMAT FIXED { EAST_WEST\n^\n}\nPOINTS {\nN\n}\n", "N for east or west"},
      {"ANGLE_FORMAT FIXED { BEARING\n^ ^@@ ^\n}\nANGLE {\nN 10\n}\n", "a bearing without its second letter"},
      {"ANGLE_FORMAT FIXED { BEARING\n^ ^@@ ^\n}\nANGLE {\nN    E\n}\n", "a bearing without its angle"},
      {"ANGLE_FORMAT FIXED { DIRECTION\n^@@\n}\nANGLE {\nab\n}\n", "an angle without digits"},
  };
  // Each of these fixed-column failures gives the general kAdfMalformed. The free-format tests
  // below expect codes that name the field instead, such as 0x990804a for a latitude.
  for (const Case& c : cases) {
    const FileRead f = read(c.text);
    EXPECT_EQ(f.status, kAdfMalformed) << c.why << ": " << f.error;
  }
  // A record of two lines cut off after its first: by the block's end the
  // block ends without it, by the file's end the reading fails.
  const std::string two_lines = "POINT_FORMAT FIXED { POINT_NAME ELEVATION\n^@\n^@\n}\nPOINTS {\nP1\n";
  // Both readings use the same text, which stops after the first line of a two-line record; only
  // the closing brace differs.
  const FileRead closed = read(two_lines + "}\n");
  EXPECT_EQ(closed.status, kAdfEndOfFile) << closed.error;
  // The name P1 had been read when the block closed, but a record that lacks its second line is
  // not handed out in part.
  EXPECT_TRUE(closed.records(kAdfPoints).empty());
  const FileRead cut = read(two_lines);
  EXPECT_EQ(cut.status, kAdfMissingClose) << cut.error;
}

TEST_F(SurveyReader, TemplateMarkersGiveLinesColumnsAndWidths) {
  ASSERT_EQ(ADFopen_read(scratch_.write("t.adf",
                                        "POINT_FORMAT FIXED { POINT_NAME FEATURE_CODE ELEVATION\n"
                                        "^@@@@ ^@@\n"
                                        "   ^@\n"
                                        "}\n")
                             .c_str(),
                         0, nullptr),
            kAdfSuccess);
  AdfRecord r{};
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  ASSERT_EQ(r.kind, kAdfPointFormat);
  const AdfFieldList& fields = r.format->record_fields;
  ASSERT_EQ(fields.count, 3);
  // Each row is line, column and width, with lines and columns counted from 1. A width is the
  // caret plus the @ signs after it: ^@@@@ gives 5. On the second line three blanks precede the
  // caret, so ELEVATION starts at column 4 and is 2 wide.
  const int expected[3][3] = {{1, 1, 5}, {1, 7, 3}, {2, 4, 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fields.entries[i].line, expected[i][0]) << i;
    EXPECT_EQ(fields.entries[i].column, expected[i][1]) << i;
    EXPECT_EQ(fields.entries[i].width, expected[i][2]) << i;
  }
  EXPECT_EQ(r.format->fixed, 1);
}

TEST_F(SurveyReader, TemplatesThatDoNotFitTheirFormatAreRefused) {
  // The number of markers must match the number of entries exactly. These have two fields with one
  // marker, one field with two, and one field with none; each is reported as a missing close.
  for (const char* text : {"POINT_FORMAT FIXED { NORTHING EASTING ^@@ }\n",
                           "POINT_FORMAT FIXED { NORTHING ^@@ ^@@ }\n",
                           "POINT_FORMAT FIXED { NORTHING }\n"}) {
    const FileRead f = read(text);
    EXPECT_EQ(f.status, kAdfMissingClose) << text;
  }
}

TEST_F(SurveyReader, DmsUnitsBeforeAFixedFormatTripleItsLatitude) {
  // How many columns a latitude takes is settled when the format is read, not when the data is. A
  // UNITS line that comes after the format does not split the entry any more.
  const FileRead after = read(
      "POINT_FORMAT FIXED { LATITUDE\n^@@\n}\nUNITS GEOGRAPHIC_COORDINATES dms\nPOINTS {\n1.5\n}\n");
  ASSERT_EQ(after.status, kAdfEndOfFile) << after.error;
  // The format was read before dms: one entry, read as a number of dms units.
  EXPECT_NEAR(after.records(kAdfPoints)[0].points.latitude, 1.5 * kAdfDmsFactor, 1e-18);
  const FileRead before = read("UNITS GEOGRAPHIC_COORDINATES dms\nPOINT_FORMAT FIXED { LATITUDE ^@@ }\n");
  EXPECT_EQ(before.status, kAdfMissingClose);  // three entries, one marker
  // With three markers the same order of lines is accepted: the columns starting at 1, 5 and 9
  // give 1 degree, 2 minutes and 3 seconds.
  const FileRead three = read(
      "UNITS GEOGRAPHIC_COORDINATES dms\nPOINT_FORMAT FIXED { LATITUDE\n^@@ ^@@ ^@@\n}\nPOINTS {\n1   2   3\n}\n");
  ASSERT_EQ(three.status, kAdfEndOfFile) << three.error;
  EXPECT_NEAR(three.records(kAdfPoints)[0].points.latitude, dms(1, 2, 3), 1e-15);
}

TEST_F(SurveyReader, FixedColumnTextsWiderThanEightyAreCut) {
  // The marker is 200 wide (a caret and 199 @ signs) and so is the data. The record keeps the
  // first 80 characters and drops the others without an error.
  const FileRead f =
      read("POINT_FORMAT FIXED { POINT_NAME\n^" + std::string(199, '@') + "\n}\nPOINTS {\n" + std::string(200, 'n') +
           "\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  EXPECT_EQ(std::string(f.records(kAdfPoints)[0].points.point_name), std::string(80, 'n'));
}

// ---- free-format records -------------------------------------------------------

TEST_F(SurveyReader, FortyFiveThirtyFifteenInFourNotations) {
  // Dashes, colons, blanks and commas may each separate the three parts, so each of the four lines
  // is one complete record.
  const FileRead f = read(
      "UNITS GEOGRAPHIC_COORDINATES dms\nPOINT_FORMAT { LATITUDE }\n"
      "POINTS {\n45-30-15.5\n45:30:15.5\n45 30 15.5\n45, 30, 15.5\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& p = f.records(kAdfPoints);
  ASSERT_EQ(p.size(), 4u);
  // The comparison is exact on purpose: the choice of separator must not change even the last bit
  // of the value.
  for (const AdfDataRecord& r : p) EXPECT_EQ(r.points.latitude, p[0].points.latitude);
  EXPECT_NEAR(p[0].points.latitude, dms(45, 30, 15.5), 1e-15);
  // Minutes written as 75 make the value malformed (the latitude's code).
  const FileRead bad = read("UNITS GEOGRAPHIC_COORDINATES dms\nPOINT_FORMAT { LATITUDE }\nPOINTS {\n45 75 0\n}\n");
  EXPECT_EQ(bad.status, 0x990804a);
}

TEST_F(SurveyReader, MinusZeroDegreesReadNegative) {
  // The sign has to come from the text, since a degree count of -0 compares equal to 0. The first
  // record is minus half a degree, the second plus half a degree.
  const FileRead f =
      read("UNITS ANGLE dms\nANGLE_FORMAT { DIRECTION }\nANGLE {\n-0 30 0\n0 30 0\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  EXPECT_NEAR(f.records(kAdfAngle)[0].angle.direction, -dms(0, 30, 0), 1e-15);
  EXPECT_NEAR(f.records(kAdfAngle)[1].angle.direction, dms(0, 30, 0), 1e-15);
}

TEST_F(SurveyReader, EmptyValuesAndCaretsTakeTheBlockHeaderValues) {
  // A field named before the brace gets its value on the block's own header line, so POINTS 7 sets
  // the elevation 7 for records that leave it empty. Two commas in a row hold an empty value and a
  // caret stands for one. A lone comma or bar with blanks around it only separates, so 8 | 9 10 is
  // a full record.
  const FileRead f = read(
      "POINT_FORMAT ELEVATION { NORTHING ELEVATION EASTING }\n"
      "POINTS 7 {\n1,,3\n4 ^ 6 , 8 | 9 10\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& p = f.records(kAdfPoints);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].points.northing, 1);
  EXPECT_EQ(p[0].points.elevation, 7);
  EXPECT_EQ(p[0].points.easting, 3);
  EXPECT_EQ(p[1].points.elevation, 7);
  EXPECT_EQ(p[1].points.easting, 6);
  EXPECT_EQ(p[2].points.northing, 8);
  EXPECT_EQ(p[2].points.elevation, 9);
  EXPECT_EQ(p[2].points.easting, 10);
  // Without a default the empty value is the field's error.
  const FileRead none = read("POINT_FORMAT { NORTHING ELEVATION }\nPOINTS {\n1 ^\n}\n");
  EXPECT_EQ(none.status, 0x9908082);
}

TEST_F(SurveyReader, TextsAndBearingsTakeTheirBlockHeaderValues) {
  // The header line gives OCCUPIED the value base and BEARING the three words N 10 E. One caret,
  // or one empty value between commas, stands for the whole bearing and not for one of its parts:
  // C,, D is the occupied point, an empty bearing and the sighted point.
  const FileRead f = read(
      "UNITS ANGLE degrees\n"
      "ANGLE_FORMAT OCCUPIED BEARING { OCCUPIED BEARING SIGHTED }\n"
      "ANGLE base N 10 E {\n^ ^ B\nC,, D\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& a = f.records(kAdfAngle);
  ASSERT_EQ(a.size(), 2u);
  for (const AdfDataRecord& r : a) {
    EXPECT_EQ(r.angle.bearing.first, 'N');
    EXPECT_EQ(r.angle.bearing.second, 'E');
    EXPECT_NEAR(r.angle.bearing.angle, 10 * kAdfDegreeFactor, 1e-15);
  }
  EXPECT_STREQ(a[0].angle.occupied, "base");
  EXPECT_STREQ(a[0].angle.sighted, "B");
  EXPECT_STREQ(a[1].angle.occupied, "C");
  EXPECT_STREQ(a[1].angle.sighted, "D");
}

TEST_F(SurveyReader, UserFieldsTakeHeaderValuesThenAttributes) {
  // An empty user field looks first at the block header and then at the attributes read so far. Zn
  // has both, and the header's 4 wins over the attribute's 9. Cu has only the attribute, so it
  // becomes 0.25, while the 0.5 written in the second record beats both.
  const FileRead f = read(
      "ATTRIBUTE Cu 0.25\nATTRIBUTE Zn 9\n"
      "POINT_FORMAT Zn { ELEVATION Cu Zn }\n"
      "POINTS 4 {\n1 ^ ^\n2 0.5 ,,\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& p = f.records(kAdfPoints);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_STREQ(ADFfind_attribute("Cu", &p[0].user_fields), "0.25");
  EXPECT_STREQ(ADFfind_attribute("Zn", &p[0].user_fields), "4");
  EXPECT_STREQ(ADFfind_attribute("Cu", &p[1].user_fields), "0.5");
  EXPECT_STREQ(ADFfind_attribute("Zn", &p[1].user_fields), "4");
  // Pb has neither a header value nor an attribute, so the caret is an error.
  const FileRead missing = read("POINT_FORMAT { ELEVATION Pb }\nPOINTS {\n1 ^\n}\n");
  EXPECT_EQ(missing.status, kAdfUserFieldMissing);
}

TEST_F(SurveyReader, HemisphereLettersBeforeOrAfterGiveTheSameValue) {
  // The letter alone decides the sign and the number counts as a magnitude: -0.5 S is -0.5, not a
  // double negative that turns into 0.5.
  const FileRead f = read(
      "POINT_FORMAT { LATITUDE NORTH_SOUTH LONGITUDE EAST_WEST }\n"
      "POINTS {\n0.5 S 0.25 W\n-0.5 S -0.25 w\n0.5 N 0.25 E\n}\n"
      "POINT_FORMAT { NORTH_SOUTH LATITUDE EAST_WEST LONGITUDE }\n"
      "POINTS {\nS 0.5 W 0.25\nn 0.5 e 0.25\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  ASSERT_EQ(f.blocks.size(), 4u);
  // Blocks are indexed by header, and the formats count as headers too, so the two POINTS blocks
  // are at 1 and 3.
  const auto& after = f.blocks[1];
  const auto& before = f.blocks[3];
  ASSERT_EQ(after.size(), 3u);
  ASSERT_EQ(before.size(), 2u);
  for (const AdfDataRecord* r : {&after[0], &after[1], &before[0]}) {
    // No UNITS line is given, so the values come through unscaled and can be compared exactly.
    EXPECT_EQ(r->points.latitude, -0.5);
    EXPECT_EQ(r->points.longitude, -0.25);
  }
  for (const AdfDataRecord* r : {&after[2], &before[1]}) {
    EXPECT_EQ(r->points.latitude, 0.5);
    EXPECT_EQ(r->points.longitude, 0.25);
  }
}

TEST_F(SurveyReader, OrientationSignsCoordinatesWithoutLetters) {
  // ORIENTATION gives the sign for coordinates whose format has no letter field. In the second
  // format only the latitude has one, so the longitude still follows WEST.
  const FileRead f = read(
      "ORIENTATION SOUTH WEST\nPOINT_FORMAT { LATITUDE LONGITUDE }\nPOINTS {\n0.5 0.25\n}\n"
      "POINT_FORMAT { LATITUDE NORTH_SOUTH LONGITUDE }\nPOINTS {\n0.5 N 0.25\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  EXPECT_EQ(f.blocks[2][0].points.latitude, -0.5);
  EXPECT_EQ(f.blocks[2][0].points.longitude, -0.25);
  EXPECT_EQ(f.blocks[4][0].points.latitude, 0.5);  // the letter decides
  EXPECT_EQ(f.blocks[4][0].points.longitude, -0.25);
}

TEST_F(SurveyReader, AnEmptyHemisphereIsAnErrorEvenWithAHeaderValue) {
  // A hemisphere is the exception to the rule for empty values: the N on the header line does not
  // fill it. A wrong guess here would flip the sign of a coordinate, and both ways of leaving it
  // out give the same code.
  const FileRead f = read("POINT_FORMAT NORTH_SOUTH { LATITUDE NORTH_SOUTH }\nPOINTS N {\n0.5 ,,\n}\n");
  EXPECT_EQ(f.status, 0x990824a);
  const FileRead caret = read("POINT_FORMAT { LATITUDE NORTH_SOUTH }\nPOINTS {\n0.5 ^\n}\n");
  EXPECT_EQ(caret.status, 0x990824a);
}

TEST_F(SurveyReader, DmsNotationStaysOnUntilTheNextFile) {
  // Setting degrees after dms does not end the dms notation, so 10 30 0 is one direction of 10.5
  // degrees. Read as plain degrees, the line would give three records, the first of them 10
  // degrees.
  const std::string text =
      "UNITS ANGLE dms\nUNITS ANGLE degrees\nANGLE_FORMAT { DIRECTION }\nANGLE {\n10 30 0\n}\n";
  const FileRead f = read(text);
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  EXPECT_NEAR(f.records(kAdfAngle)[0].angle.direction, dms(10, 30, 0), 1e-15);
  // This test calls no reset between the two readings. The second file never mentions dms, so 10.5
  // is read as plain degrees.
  const FileRead next = read("UNITS ANGLE degrees\nANGLE_FORMAT { DIRECTION }\nANGLE {\n10.5\n}\n");
  ASSERT_EQ(next.status, kAdfEndOfFile) << next.error;
  EXPECT_NEAR(next.records(kAdfAngle)[0].angle.direction, 10.5 * kAdfDegreeFactor, 1e-15);
}

TEST_F(SurveyReader, UnitsScaleValuesAndAngularFactorsCountPerTurn) {
  // A factor after a length unit is its size: 2 rods of 5.0292 give 10.0584. After an angular unit
  // it is the number of units in a full turn: with grads 400 one grad is a turn / 400, so 100
  // grads are a quarter turn. For feet the factor comes from the built-in table.
  const FileRead f = read(
      "UNITS DISTANCE feet\nUNITS ANGLE grads 400\nUNITS PROJECTED_COORDINATES rods 5.0292\n"
      "DISTANCE_FORMAT { SLOPE STD_DEV }\nDISTANCE {\n10 2\n}\n"
      "ANGLE_FORMAT { AZIMUTH STD_DEV }\nANGLE {\n100 1\n}\n"
      "POINT_FORMAT { NORTHING }\nPOINTS {\n2\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  EXPECT_NEAR(f.records(kAdfDistance)[0].distance.slope, 3.048, 1e-12);
  // The deviation of a distance stays 2 although the slope beside it is scaled from 10 to 3.048.
  // The deviation of an angle does get scaled, as the check on pi / 200 shows.
  EXPECT_EQ(f.records(kAdfDistance)[0].distance.std_dev, 2);  // no conversion
  EXPECT_NEAR(f.records(kAdfAngle)[0].angle.azimuth, M_PI / 2, 1e-12);
  EXPECT_NEAR(f.records(kAdfAngle)[0].angle.std_dev, M_PI / 200, 1e-15);
  EXPECT_NEAR(f.records(kAdfPoints)[0].points.northing, 10.0584, 1e-12);
  // The header holds the worked-out size of one unit, not the 400 written in the file.
  EXPECT_EQ(f.headers[1].unit.factor, kAdfFullTurn / 400);
}

TEST_F(SurveyReader, AnglesAreReducedModuloAFullTurn) {
  // The reduction keeps the sign: 370 becomes 10 and -370 becomes -10, not 350. The two numbers on
  // one line are two records, as the format has one field.
  const FileRead f = read("UNITS ANGLE degrees\nANGLE_FORMAT { AZIMUTH }\nANGLE {\n370 -370\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& a = f.records(kAdfAngle);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NEAR(a[0].angle.azimuth, 10 * kAdfDegreeFactor, 1e-12);
  EXPECT_NEAR(a[1].angle.azimuth, -10 * kAdfDegreeFactor, 1e-12);
}

TEST_F(SurveyReader, ArcMarkersMarkLineVertices) {
  // A marker belongs to the vertex being read. It may stand before the first value, as in MIDARC 3
  // 4, or between two values, as in 5 center_right 6, and takes the place of neither. Case does
  // not matter.
  const FileRead f = read(
      "LINE_FORMAT LINE_NAME { NORTHING EASTING }\n"
      "LINE road {\n1 2 MIDARC 3 4 5 center_right 6 CENTER_LEFT 7 8\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& v = f.records(kAdfLine);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].mask & kAdfArcPointBit, 0u);
  EXPECT_EQ(v[1].line.arc_type, kAdfMidArc);
  EXPECT_EQ(v[1].mask & kAdfArcPointBit, kAdfArcPointBit);
  EXPECT_EQ(v[2].line.arc_type, kAdfCenterRight);
  EXPECT_EQ(v[2].line.northing, 5);
  EXPECT_EQ(v[3].line.arc_type, kAdfCenterLeft);
  EXPECT_STREQ(f.block_headers[1].line.line_name, "road");
  // Points have no arc vertices.
  const FileRead p = read("POINT_FORMAT { NORTHING }\nPOINTS {\nMIDARC 1\n}\n");
  EXPECT_EQ(p.status, 0x9908092);
}

TEST_F(SurveyReader, PointsInAnyCaseAndQuotedWordsAreText) {
  // The quoted "points" is the value of its attribute. The bare word is not: it leaves the
  // attribute other without a value and starts a block whose brace is on the next line.
  const FileRead f = read(
      "POINT_FORMAT { ELEVATION }\nATTRIBUTE kind \"points\"\nATTRIBUTE other points\n"
      "{\n1\n}\nPoints {\n2\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  ASSERT_EQ(f.kinds(), (std::vector<int>{kAdfPointFormat, kAdfAttribute, kAdfAttribute, kAdfPoints, kAdfPoints}));
  EXPECT_STREQ(f.headers[1].attribute.value, "points");
  EXPECT_STREQ(f.headers[2].attribute.value, "");  // the bare word opened a block
  EXPECT_EQ(f.blocks[3].size(), 1u);
  EXPECT_EQ(f.blocks[4].size(), 1u);
}

TEST_F(SurveyReader, RecordsSpanLinesAndShareLines) {
  // Free-format records are counted by values, not by lines: 1 and 2 make the first record, 3 4
  // the second and 5 6 the third.
  const FileRead f = read("POINT_FORMAT { NORTHING EASTING }\nPOINTS {\n1\n2 3 4\n5 6\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const auto& p = f.records(kAdfPoints);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].points.easting, 2);
  EXPECT_EQ(p[1].points.northing, 3);
  EXPECT_EQ(p[2].points.easting, 6);
}

TEST_F(SurveyReader, AFormatWithoutBracesEndsAtTheNextRecord) {
  // With no braces, the word POINTS ends the list of fields. The quoted Cu is a user field and
  // takes the second value of the record.
  const FileRead f = read("POINT_FORMAT NORTHING \"Cu\"\nPOINTS {\n1 a\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  ASSERT_EQ(f.records(kAdfPoints).size(), 1u);
  EXPECT_EQ(f.records(kAdfPoints)[0].points.northing, 1);
  EXPECT_STREQ(ADFfind_attribute("Cu", &f.records(kAdfPoints)[0].user_fields), "a");
}

TEST_F(SurveyReader, QuotedFieldNamesAreUserFields) {
  // Quotes decide whether a field name is a user field. "z" in quotes is one, while the bare Z
  // beside it is the built-in coordinate, and the two keep separate values in the same record.
  const FileRead f = read("POINT_FORMAT { \"z\" Z \"offset\" }\nPOINTS {\nabc 2 \"x y\"\n}\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  const AdfDataRecord& r = f.records(kAdfPoints)[0];
  EXPECT_STREQ(ADFfind_attribute("z", &r.user_fields), "abc");
  EXPECT_EQ(r.points.z, 2);
  EXPECT_STREQ(ADFfind_attribute("offset", &r.user_fields), "x y");
}

TEST_F(SurveyReader, TheFilterPassesOverOtherRecordsAndBlocks) {
  // The filter lists the kinds to hand out. POINTS is not among them, so its block is passed over
  // up to the closing brace, and the headers behind it still come in file order.
  const FileRead f = read(
      "POINT_FORMAT { ELEVATION }\nPOINTS {\n1\n2\n}\nUNITS DISTANCE feet\nVERSION 2.6\nATTRIBUTE a b\n",
      {kAdfUnits, kAdfAttribute, kAdfPointFormat});
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  EXPECT_EQ(f.kinds(), (std::vector<int>{kAdfPointFormat, kAdfUnits, kAdfAttribute}));
}

TEST_F(SurveyReader, ANetworkFollowedByUnitsReadsBoth) {
  const FileRead f = read("SURVEY_NETWORK north_field\nUNITS DISTANCE feet\nVERSION 2.6\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  ASSERT_EQ(f.kinds(), (std::vector<int>{kAdfSurveyNetwork, kAdfUnits, kAdfVersion}));
  EXPECT_STREQ(f.headers[0].network, "north_field");
  EXPECT_EQ(f.headers[1].unit.factor, 0.3048);
  // The version is kept as a float, and 2.6 has no exact binary form, so the expected value must
  // be a float literal too.
  EXPECT_EQ(f.headers[2].version, 2.6f);
}

TEST_F(SurveyReader, DatumParametersTakeTheirAttributes) {
  ASSERT_EQ(ADFopen_read(scratch_.write("d.adf", "ATTRIBUTE a 6378137\nELLIPSOID WGS84 { a b }\n").c_str(), 0,
                         nullptr),
            kAdfSuccess);
  AdfRecord r{};
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  EXPECT_EQ(r.kind, kAdfEllipsoid);
  EXPECT_STREQ(r.datum_name, "WGS84");
  ASSERT_EQ(r.datum_parameters->count, 2);
  EXPECT_STREQ(ADFfind_attribute("a", r.datum_parameters), "6378137");
  // A parameter without an attribute is still listed, with an empty text. Looking it up gives ""
  // and not the null that stands for a name missing from the list.
  EXPECT_STREQ(ADFfind_attribute("b", r.datum_parameters), "");
  EXPECT_EQ(ADFnext_header(&r), kAdfEndOfFile);
  EXPECT_EQ(ADFclose_read(), kAdfSuccess);
}

TEST_F(SurveyReader, EveryDatumKindAndAnOrientationWithoutItsWords) {
  // A datum needs its braces even when it has no parameters. The word up is neither NORTH nor
  // SOUTH, yet it is used up, so the next header read is VERSION and not an unknown record.
  const FileRead f = read(
      "HORIZONTAL_DATUM NAD83 { }\nVERTICAL_DATUM \"NAVD 88\" { }\nCOORDINATE_SYSTEM utm { }\n"
      "ORIENTATION up\nVERSION 3\n");
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
  ASSERT_EQ(f.kinds(), (std::vector<int>{kAdfHorizontalDatum, kAdfVerticalDatum, kAdfCoordinateSystem,
                                         kAdfOrientation, kAdfVersion}));
  EXPECT_STREQ(f.headers[0].datum_name, "NAD83");
  EXPECT_STREQ(f.headers[1].datum_name, "NAVD 88");
  EXPECT_EQ(f.headers[3].orientation, 0);  // the word after it is taken
}

TEST_F(SurveyReader, NextHeaderDropsTheRestOfAnOpenBlock) {
  ASSERT_EQ(ADFopen_read(scratch_.write("b.adf", "POINT_FORMAT { ELEVATION }\nPOINTS {\n1 2 3\n}\nVERSION 3\n")
                             .c_str(),
                         0, nullptr),
            kAdfSuccess);
  AdfRecord r{};
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  ASSERT_EQ(ADFnext_data(&r), kAdfSuccess);
  EXPECT_EQ(r.data->points.elevation, 1);
  // One of three records has been read. Asking for the next header skips 2, 3 and the closing
  // brace before it looks for a keyword.
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  EXPECT_EQ(r.kind, kAdfVersion);
  EXPECT_EQ(r.version, 3.0f);
  // A VERSION header opens no block, so there is no data to read after it.
  EXPECT_EQ(ADFnext_data(&r), kAdfEndOfBlock);
  EXPECT_EQ(ADFclose_read(), kAdfSuccess);
}

TEST_F(SurveyReader, SetReadHeaderAppliesWithoutAFile) {
  // Headers can be applied from a record filled in by the caller, with no file open; the checks
  // look at the resulting reader state.
  AdfFormat format{};
  AdfField f{};
  std::strcpy(f.name, "ELEVATION");
  f.bit = 0x4;
  ADFadd_field(&f, &format.record_fields);
  AdfRecord r{};
  r.kind = kAdfPointFormat;
  r.format = &format;
  EXPECT_EQ(ADFset_read_header(&r), kAdfSuccess);
  EXPECT_EQ(ADFreader_state().formats[kAdfSlotPoints].record_fields.mask, 0x4u);
  ADFclear_format(&format);
  // The record still points at the format that was just cleared, so it is emptied before it is
  // used for another kind.
  r = AdfRecord{};
  r.kind = kAdfUnits;
  r.unit.kind = kAdfUnitGeographic;
  std::strcpy(r.unit.name, "dms");
  EXPECT_EQ(ADFset_read_header(&r), kAdfSuccess);
  EXPECT_EQ(ADFreader_state().geographic_dms, 1);
  std::strcpy(r.unit.name, "nothing");
  EXPECT_EQ(ADFset_read_header(&r), kAdfUnitNotApplied);
  r.kind = kAdfOrientation;
  // North alone is half an orientation; without east or west it is refused.
  r.orientation = kAdfNorth;
  EXPECT_EQ(ADFset_read_header(&r), kAdfOrientationIncomplete);
  r = AdfRecord{};
  r.kind = kAdfAttribute;
  std::strcpy(r.attribute.name, "Owner");
  std::strcpy(r.attribute.value, "office");
  EXPECT_EQ(ADFset_read_header(&r), kAdfSuccess);
  EXPECT_STREQ(ADFfind_attribute("owner", &ADFreader_state().attributes), "office");
  // VERSION can be read from a file, but it is not one of the kinds that can be applied.
  r.kind = kAdfVersion;
  EXPECT_EQ(ADFset_read_header(&r), kAdfUnknownHeaderKind);
  EXPECT_EQ(ADFset_read_header(nullptr), kAdfNullRecord);
}

// ---- statuses ------------------------------------------------------------------

struct StatusCase {
  const char* text;
  int status;
};

// Parameterised tests need this base class, so the fixture above with its SetUp and TearDown is
// not used. The test body resets the reader itself, at its start and at its end.
class SurveyReaderStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SurveyReaderStatus, TheFirstFailureOfTheFile) {
  ADFreset_reader();
  Scratch scratch;
  const FileRead f = read_all(scratch.write("s.adf", GetParam().text));
  EXPECT_EQ(f.status, GetParam().status) << GetParam().text << "\n" << f.error;
  // Each failure must come with a text; only a normal end of the file may leave it empty.
  EXPECT_FALSE(f.error.empty() && f.status != kAdfEndOfFile);
  ADFreset_reader();
}

// Each text is read until its first failure. Worth knowing: a format with no fields at all counts
// as no format, while one with only header fields accepts a block as long as it is empty. A unit
// factor must be above zero. A bad value on a block's header line gives the same field code as one
// in the data. The closing brace may be the last character of the file.
INSTANTIATE_TEST_SUITE_P(
    Structure, SurveyReaderStatus,
    ::testing::Values(StatusCase{"", kAdfEndOfFile}, StatusCase{"HISTORY of the survey", kAdfUnknownRecord},
                      StatusCase{"word", kAdfUnknownRecord}, StatusCase{"ELLIPSOID WGS84 a b", kAdfMissingOpen},
                      StatusCase{"ELLIPSOID WGS84", kAdfMissingOpen}, StatusCase{"ELLIPSOID WGS84 { a", kAdfMissingClose},
                      StatusCase{"ELLIPSOID WGS84 { ^ }", kAdfMissingClose}, StatusCase{"ELLIPSOID {", kAdfDatumNoName},
                      StatusCase{"POINTS {\n}", kAdfNoFormat}, StatusCase{"POINT_FORMAT { BEARING }", kAdfNotAField},
                      StatusCase{"POINT_FORMAT NORTHING ( {", kAdfNotAField},
                      StatusCase{"POINT_FORMAT { NORTHING @@ }", kAdfMissingClose},
                      StatusCase{"UNITS DISTANCE", kAdfUnitsNoName}, StatusCase{"UNITS DISTANCE meters -1", kAdfUnitsBadFactor},
                      StatusCase{"UNITS DISTANCE meters 0", kAdfUnitsBadFactor},
                      StatusCase{"UNITS DISTANCE furlongs", kAdfUnitsUnknown}, StatusCase{"UNITS FOO meters", kAdfUnitsNoKind},
                      StatusCase{"SURVEY_NETWORK", kAdfNetworkNoName}, StatusCase{"ORIENTATION NORTH", kAdfOrientationNoEastWest},
                      StatusCase{"ORIENTATION NORTH UP", kAdfOrientationNoEastWest}, StatusCase{"ATTRIBUTE", kAdfAttributeNoName},
                      StatusCase{"ATTRIBUTE {", kAdfAttributeNoName}, StatusCase{"VERSION two", kAdfVersionNoNumber},
                      StatusCase{"POINT_FORMAT ELEVATION { NORTHING }\nPOINTS }", kAdfMissingOpen},
                      StatusCase{"POINT_FORMAT { NORTHING }\nPOINTS x", kAdfMissingOpen},
                      StatusCase{"POINT_FORMAT ELEVATION { NORTHING }\nPOINTS x {\n}", 0x9908082},
                      StatusCase{"POINT_FORMAT { NORTHING }\nPOINTS {\n1 2", kAdfMissingClose},
                      StatusCase{"POINT_FORMAT { NORTHING }\nPOINTS {\nx\n}", 0x9908092},
                      StatusCase{"POINT_FORMAT { POINT_NAME }\nPOINTS {\n(\n}", 0x9908052},
                      StatusCase{"POINT_FORMAT { \"u\" }\nPOINTS {\n(\n}", kAdfUserFieldMissing},
                      StatusCase{"POINT_FORMAT { }\nPOINTS {\n}", kAdfNoFormat},
                      StatusCase{"POINT_FORMAT ELEVATION { }\nPOINTS 1 {\nx\n}", kAdfMissingClose},
                      StatusCase{"POINT_FORMAT ELEVATION { }\nPOINTS 1 {\n}\n", kAdfEndOfFile},
                      StatusCase{"ANGLE_FORMAT { BEARING }\nANGLE {\nN 1.0 Q\n}", 0x99081aa},
                      StatusCase{"ANGLE_FORMAT { BEARING }\nANGLE {\nN 1.0 E\nN x E\n}", 0x99081aa},
                      StatusCase{"POINT_FORMAT FIXED { NORTHING\n^@@\n}\nPOINTS {\n12\n", kAdfMissingClose},
                      StatusCase{"POINT_FORMAT FIXED { NORTHING\n^@@\n}\nPOINTS {\n12\n}", kAdfEndOfFile},
                      StatusCase{"* a comment without a line end", kAdfUnknownRecord}));

TEST_F(SurveyReader, CallsWithoutAFileOrRecord) {
  AdfRecord r{};
  EXPECT_EQ(ADFnext_header(nullptr), kAdfNullRecord);
  EXPECT_EQ(ADFnext_data(nullptr), kAdfNullRecord);
  // With no file open this is a plain end of block, so a loop over the data stops at once.
  // Closing, by contrast, fails when there is nothing to close.
  EXPECT_EQ(ADFnext_data(&r), kAdfEndOfBlock);
  EXPECT_EQ(ADFclose_read(), kAdfCloseFailed);
  EXPECT_EQ(ADFopen_read(scratch_.path("missing.adf").c_str(), 0, nullptr), kAdfCannotRead);
}

// Only regular files are read: a folder, a pipe or a device would give
// nothing or never end.
TEST_F(SurveyReader, OnlyRegularFilesAreOpened) {
  const std::string folder = scratch_.path("folder");
  const std::string pipe = scratch_.path("pipe");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  // Opening a pipe for reading normally waits until something opens it for writing, and nothing
  // here ever does.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The folder first: a reader that opens anything fails here at once
  // instead of waiting on the pipe.
  for (const std::string& path : {folder, pipe, std::string("/dev/zero")})
    ASSERT_EQ(ADFopen_read(path.c_str(), 0, nullptr), kAdfCannotRead) << path;
  // After the refusals a regular file must still open, so a failed open leaves nothing behind that
  // blocks the next one.
  ASSERT_EQ(ADFopen_read(scratch_.write("ok.adf", "VERSION 2\n").c_str(), 0, nullptr), kAdfSuccess);
  EXPECT_EQ(ADFclose_read(), kAdfSuccess);
}

TEST_F(SurveyReader, AnUnknownRecordLeavesTheReaderWhereItWas) {
  ASSERT_EQ(ADFopen_read(scratch_.write("u.adf", "VERSION 2\nHISTORY\n").c_str(), 0, nullptr), kAdfSuccess);
  AdfRecord r{};
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  // Taken after VERSION has been read, this is the position to which the reader must return when
  // it meets HISTORY.
  const long long before = ADFread_progress();
  EXPECT_EQ(ADFnext_header(&r), kAdfUnknownRecord);
  EXPECT_EQ(ADFread_progress(), before);
  // A second call meets the same word again. Lines and columns in the message count from 1.
  EXPECT_EQ(ADFnext_header(&r), kAdfUnknownRecord);
  EXPECT_STREQ(ADFerror_text(), "unknown record \"HISTORY\" at line 2, column 1");
  EXPECT_EQ(ADFclose_read(), kAdfSuccess);
}

TEST_F(SurveyReader, ABlockCutOffByTheEndOfTheFileEnds) {
  ASSERT_EQ(ADFopen_read(scratch_.write("c.adf", "POINT_FORMAT { NORTHING }\nPOINTS {\n1 x").c_str(), 0, nullptr),
            kAdfSuccess);
  AdfRecord r{};
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  ASSERT_EQ(ADFnext_header(&r), kAdfSuccess);
  // Counts the calls that do not end the block, whether they give a record or an error. The limit
  // of 10 makes the test fail, and not hang, should the reader report the bad x again and again.
  int statuses = 0;
  while (ADFnext_data(&r) != kAdfEndOfBlock && statuses < 10) ++statuses;
  EXPECT_LT(statuses, 10);
  // Once the cut-off block has ended, the next header call reports the normal end of the file.
  EXPECT_EQ(ADFnext_header(&r), kAdfEndOfFile);
  EXPECT_EQ(ADFclose_read(), kAdfSuccess);
}

}  // namespace
