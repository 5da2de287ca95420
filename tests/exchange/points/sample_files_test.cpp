// Sample files of other programs (CSV, GSLIB, LAS): the readers' cases as
// one table, good files and each refusal with its text and place, run in
// the C locale and under de_DE.UTF-8; the form detection and the axis
// guesses; point datasets made from them, at map coordinates too; a CSV
// file that Python's csv module wrote.
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "exchange/points/sample_files.h"
#include "tests/exchange/workspace/workspace_fixture.h"
#include "tests/exchange/workspace/workspace_scene.h"

namespace wstest {
namespace {

// One row drives both outcomes. A success is held against count, left_out and first; a refusal is
// held against status and said, must leave no sample behind, and leaves the other fields
// uncompared.
struct SampleCase {
  const char* what;
  const char* file;  // its extension tells the form
  std::string text;
  // Indexes count from 0, while the refusals count columns from 1: index 7 in a file of four
  // columns is refused as "Column 8".
  std::vector<int> axes_values;   // tables: x, y, z, then the value columns
  std::vector<std::string> curves;  // LAS
  int status;
  std::int64_t count;
  // Compared on success only. The row whose every sample is missing shows its 1 through the
  // refusal's text, "(1 samples left out)".
  std::int64_t left_out;
  std::vector<double> first;      // x, y, z and the values of the first sample
  // Searched for anywhere in the text, so a row need only give the part that tells its refusal
  // from others. Rows that succeed leave it empty, and check_table then wants no text at all.
  std::string said;               // a part of the refusal's text
};

const std::string kLasHead =
    "~VERSION INFORMATION\n"
    " VERS.                 2.0 :   CWLS LOG ASCII STANDARD -VERSION 2.0\n"
    " WRAP.                  NO :   ONE LINE PER DEPTH STEP\n"
    "~WELL INFORMATION\n"
    "#MNEM.UNIT       DATA                  DESCRIPTION\n"
    " STRT.M          1670.0000            :START DEPTH\n"
    " STOP.M          1669.7500            :STOP DEPTH\n"
    " STEP.M          -0.1250              :STEP\n"
    " NULL.           -999.25              :NULL VALUE\n"
    " WELL.           A10-1 : WELL\n";
// X and Y still belong to the ~Well section that kLasHead leaves open, so this piece has to follow
// it directly; the elevations stand in ~Parameter. Leaving the piece out gives the file without a
// location.
const std::string kLasPlace =
    " XCOORD.M        512000.5             :X\n"
    " YCOORD.M        6100200.25           :Y\n"
    "~PARAMETER INFORMATION\n"
    " EKB .M          120.5                :KELLY BUSHING\n"
    " EGL .M          110                  :GROUND LEVEL\n";
// DEPT comes first and is the depth, not a choosable curve, so GR is column 2 in the refusals.
const std::string kLasCurves =
    "~CURVE INFORMATION\n"
    " DEPT.M                    :  1  DEPTH\n"
    " GR  .GAPI                 :  2  GAMMA RAY\n"
    " NPHI.V/V                  :  3  NEUTRON POROSITY\n";
// Built from the constants above, which must stay defined before it, since constants of one file
// are initialised in their order. The second row holds the NULL value in GR only: choosing GR and
// NPHI keeps 2 samples and leaves out 1, choosing NPHI alone keeps all 3.
const std::string kLas = kLasHead + kLasPlace + kLasCurves +
                         "~A  DEPTH     GR       NPHI\n"
                         "1670.000   45.5     0.45\n"
                         "1669.875   -999.25  0.44\n"
                         "1669.750   50.25    0.43\n";

// Turns the WRAP flag to YES in a copy of the header. The searched text must match kLasHead blank
// for blank: if it is not found, replace gets npos as its position and throws std::out_of_range.
std::string wrapped(std::string head) {
  const std::string no = "WRAP.                  NO";
  return head.replace(head.find(no), no.size(), "WRAP.                 YES");
}

// Each row is a whole file, and a few expectations need a second look. A CSV row of nothing but
// separators counts neither as a sample nor as left out, while one with a single chosen field
// empty is left out. In GSLIB, -999 marks a coordinate as missing as well as a value. A LAS
// sample's z is the reference elevation less the depth: 120.5 - 1670 = -1549.5, or with KB 10 and
// depth 1, z = 9.
std::vector<SampleCase> cases() {
  const std::string binary("x,y,z,v\n1,2,3,4\n\x01\x02\x00\x7f", 20);
  return {
      // CSV.
      {"csv commas", "a.csv", "x,y,z,porosity\n1.5,2,3,0.25\n4,5,6,0.5\n", {0, 1, 2, 3}, {}, kStatusSuccess, 2, 0,
       {1.5, 2, 3, 0.25}, ""},
      {"csv semicolons with decimal commas", "a.csv", "x;y;z;por\n1,5;2;3;0,25\n", {0, 1, 2, 3}, {}, kStatusSuccess, 1,
       0, {1.5, 2, 3, 0.25}, ""},
      {"csv tabs, CRLF, columns in another order", "a.csv", "por\tz\ty\tx\r\n7\t3\t2\t1\r\n", {3, 2, 1, 0}, {},
       kStatusSuccess, 1, 0, {1, 2, 3, 7}, ""},
      {"csv quoted fields", "a.csv",
       "\"hole, name\",x,y,z,\"gold \"\"g/t\"\"\"\n\"A \"\"1\"\", north\",1,2,3,\"4.5\"\n\"two\nlines\",5,6,7,8\n",
       {1, 2, 3, 4}, {}, kStatusSuccess, 2, 0, {1, 2, 3, 4.5}, ""},
      {"csv empty value left out", "a.csv", "x,y,z,v\n1,2,3,\n4,5,6,7\n,,,\n", {0, 1, 2, 3}, {}, kStatusSuccess, 1, 1,
       {4, 5, 6, 7}, ""},
      {"csv text in a column not chosen", "a.csv", "id,x,y,z,v\nDH-1,1,2,3,4\n", {1, 2, 3, 4}, {}, kStatusSuccess, 1, 0,
       {1, 2, 3, 4}, ""},
      {"csv without header", "a.csv", "1,2,3,4\n5,6,7,8\n", {0, 1, 2, 3}, {}, kStatusSuccess, 2, 0, {1, 2, 3, 4}, ""},
      {"csv empty", "a.csv", "", {0, 1, 2, 3}, {}, kStatusSampleNoHeader, 0, 0, {}, "a.csv is empty"},
      {"csv header only", "a.csv", "x,y,z,v\n", {0, 1, 2, 3}, {}, kStatusSampleNone, 0, 0, {}, "holds no sample"},
      {"csv every sample missing", "a.csv", "x,y,z,v\n1,2,3,\n", {0, 1, 2, 3}, {}, kStatusSampleAllMissing, 0, 1, {},
       "(1 samples left out)"},
      {"csv wrong field count", "a.csv", "x,y,z,v\n1,2,3,4\n1,2,3\n", {0, 1, 2, 3}, {}, kStatusSampleFieldCount, 0, 0,
       {}, "Line 3 of " },
      {"csv text where a number belongs", "a.csv", "x,y,z,porosity\n1,2,3,high\n", {0, 1, 2, 3}, {},
       kStatusSampleBadNumber, 0, 0, {}, "Line 2 of "},
      {"csv a decimal comma in a comma file", "a.csv", "x,y,z,v\n1,2,3,\"0,5\"\n", {0, 1, 2, 3}, {},
       kStatusSampleBadNumber, 0, 0, {}, "holds \"0,5\" in column 4 (v)"},
      {"csv quote not closed", "a.csv", "x,y,z,v\n1,2,3,4\n\"5,6,7,8\n", {0, 1, 2, 3}, {}, kStatusSampleOpenQuote, 0, 0,
       {}, "begins on line 3 of "},
      {"csv binary", "a.csv", binary, {0, 1, 2, 3}, {}, kStatusSampleNotText, 0, 0, {}, "Line 3 of "},
      {"csv value beyond a float", "a.csv", "x,y,z,v\n1,2,3,1e39\n", {0, 1, 2, 3}, {}, kStatusSampleBadValue, 0, 0, {},
       "holds 1e39 in column 4 (v)"},
      {"csv infinite coordinate", "a.csv", "x,y,z,v\ninf,2,3,4\n", {0, 1, 2, 3}, {}, kStatusSampleBadValue, 0, 0, {},
       "column 1 (x)"},
      {"csv too few columns", "a.csv", "x,y,z\n1,2,3\n", {0, 1, 2}, {}, kStatusSampleTooFewColumns, 0, 0, {},
       "has 3 columns"},
      {"csv a column it does not have", "a.csv", "x,y,z,v\n1,2,3,4\n", {0, 1, 2, 7}, {}, kStatusSampleBadColumn, 0, 0,
       {}, "Column 8 is not"},
      // GSLIB.
      {"gslib with missing values", "a.gslib",
       "Drill data\n4\nX\nY\nElevation\nGold grade\n1 2 3 0.5\n4 5 6 -999\n7 8 -999.0 1\n\n10 11 12 2\n",
       {0, 1, 2, 3}, {}, kStatusSuccess, 2, 2, {1, 2, 3, 0.5}, ""},
      {"gslib count with grid sizes", "a.gslib", "grid\n4 1 1 1\nx\ny\nz\nv\n1 2 3 4\n", {0, 1, 2, 3}, {},
       kStatusSuccess, 1, 0, {1, 2, 3, 4}, ""},
      {"gslib names cut short", "a.gslib", "title\n5\nx\ny\n", {0, 1, 2, 3}, {}, kStatusGslibNamesCut, 0, 0, {},
       "names 5 variables, but it ends on line 4"},
      {"gslib count no number", "a.gslib", "title\nfour\nx\n", {0, 1, 2, 3}, {}, kStatusGslibBadCount, 0, 0, {},
       "holds \"four\""},
      {"gslib empty", "a.gslib", "", {0, 1, 2, 3}, {}, kStatusSampleNoHeader, 0, 0, {}, "is empty"},
      {"gslib row too short", "a.gslib", "t\n4\nx\ny\nz\nv\n1 2 3 4\n1 2 3\n", {0, 1, 2, 3}, {},
       kStatusSampleFieldCount, 0, 0, {}, "Line 8 of "},
      {"gslib text in a row", "a.gslib", "t\n4\nx\ny\nz\nv\n1 2 3 x4\n", {0, 1, 2, 3}, {}, kStatusSampleBadNumber, 0,
       0, {}, "Line 7 of "},
      // LAS.
      {"las", "a.las", kLas, {}, {"GR", "NPHI"}, kStatusSuccess, 2, 1, {512000.5, 6100200.25, 120.5 - 1670, 45.5, 0.45},
       ""},
      {"las one curve, the NULL of another kept", "a.las", kLas, {}, {"NPHI"}, kStatusSuccess, 3, 0,
       {512000.5, 6100200.25, 120.5 - 1670, 0.45}, ""},
      {"las wrapped", "a.las",
       wrapped(kLasHead) + kLasPlace + kLasCurves + "~A\n1670.0\n 45.5 0.45\n1669.5\n 46\n 0.5\n",
       {}, {"GR", "NPHI"}, kStatusSuccess, 2, 0, {512000.5, 6100200.25, 120.5 - 1670, 45.5, 0.45}, ""},
      {"las wrapped flag", "a.las",
       std::string("~V\nVERS. 2.0 :\nWRAP. YES :\n~W\nXCOORD. 1 :\nYCOORD. 2 :\nKB. 10 :\n~C\nDEPT.M :\nGR. :\n") +
           "~A\n1\n5\n2\n6\n",
       {}, {"GR"}, kStatusSuccess, 2, 0, {1, 2, 9, 5}, ""},
      {"las X, Y and ELEV in ~Well", "a.las",
       "~V\nVERS. 2.0 :\n~W\nX.M 10 : x\nY.M 20 : y\nELEV.M 5 : e\n~C\nDEPTH.M :\nGR. :\n~A\n2 7\n", {}, {"GR"},
       kStatusSuccess, 1, 0, {10, 20, 3, 7}, ""},
      {"las version 3", "a.las", "~Version\nVERS. 3.0 : CWLS\n~W\n", {}, {"GR"}, kStatusLasVersion, 0, 0, {},
       "of version 3.0"},
      {"las no data", "a.las", kLasHead + kLasPlace + kLasCurves, {}, {"GR"}, kStatusLasNoData, 0, 0, {},
       "no ~A section"},
      {"las no version", "a.las", "~W\nWELL. A :\n", {}, {"GR"}, kStatusLasNoVersion, 0, 0, {}, "(~V)"},
      {"las empty", "a.las", "", {}, {"GR"}, kStatusLasNoData, 0, 0, {}, "no ~A section"},
      {"las header line without a dot", "a.las", "~V\nVERSION TWO\n", {}, {"GR"}, kStatusLasBadLine, 0, 0, {},
       "Line 2 of the LAS file"},
      {"las no depth curve", "a.las", kLasHead + kLasPlace + "~C\nTIME.S :\nGR. :\n~A\n1 2\n", {}, {"GR"},
       kStatusLasNoDepth, 0, 0, {}, "no DEPT or DEPTH curve"},
      {"las row too long", "a.las", kLasHead + kLasPlace + kLasCurves + "~A\n1 2 3\n1 2 3 4\n", {}, {"GR"},
       kStatusLasWrongCount, 0, 0, {}, "Line 22 of the LAS file"},
      {"las wrapped record cut", "a.las",
       "~V\nVERS. 2.0 :\nWRAP. YES :\n~W\nX. 1 :\nY. 2 :\nKB. 3 :\n~C\nDEPT. :\nGR. :\nSP. :\n~A\n1\n2 3\n4\n5\n", {},
       {"GR"}, kStatusLasWrapCut, 0, 0, {}, "holds 2 of its 3 values"},
      {"las text in data", "a.las", kLasHead + kLasPlace + kLasCurves + "~A\n1670 4O.5 0.45\n", {}, {"GR"},
       kStatusSampleBadNumber, 0, 0, {}, "holds \"4O.5\" in column 2 (GR)"},
      {"las no location", "a.las", kLasHead + kLasCurves + "~A\n1670 40 0.45\n", {}, {"GR"}, kStatusLasNoLocation, 0,
       0, {}, "(well A10-1) gives no location (X and Y) and reference elevation"},
      {"las value beyond a double", "a.las", kLasHead + kLasPlace + kLasCurves + "~A\n1670 1e999 0.45\n", {}, {"GR"},
       kStatusSampleBadValue, 0, 0, {}, "holds 1e999 in column 2 (GR)"},
      {"las binary", "a.las", std::string("~V\nVERS. 2.0 :\n\0\0\0", 17), {}, {"GR"}, kStatusSampleNotText, 0, 0, {},
       "Line 3 of "},
  };
}

// Runs the table through the same steps a caller takes: the file is written into the test's
// folder, its form is detected, and the reader for that form fills a SampleSet or says why not.
class SampleFiles : public WorkspaceTest {
 protected:
  // Gives the reader's status and leaves the judging to the caller, so the table and the tests of
  // exact wording share it.
  int read(const SampleCase& c, SampleSet& set, std::string& said) {
    const std::string file = path(c.file);
    write_text(file, c.text);
    SampleChoice choice;
    // Detection comes after the write, since a name that does not settle the form is judged by the
    // file's content. The case never states the form itself, so a wrong detection shows up as a
    // wrong status.
    const SampleForm form = DetectSampleForm(file.c_str());
    // LAS has a reader of its own that takes a list of wells and picks curves by name; here the
    // list holds one file. The column indexes below are for tables only.
    if (form == SampleForm::kLas) {
      choice.curves = c.curves;
      return ReadLasWells({file}, choice, set, &said);
    }
    // With fewer than three entries, begin() + 3 would pass the vector's end. Exactly three is a
    // case of its own: the axes are set and no value column is chosen.
    if (c.axes_values.size() >= 3) {
      choice.x = c.axes_values[0], choice.y = c.axes_values[1], choice.z = c.axes_values[2];
      // For {3, 2, 1, 0} the axes are x = 3, y = 2, z = 1 and the one value column is 0, so the
      // row 7, 3, 2, 1 gives the point 1, 2, 3 with the value 7.
      choice.values.assign(c.axes_values.begin() + 3, c.axes_values.end());
    }
    return ReadSampleTable(file.c_str(), form, choice, set, &said);
  }

  // Goes on to the next row after a failed EXPECT, but a failed ASSERT leaves this function and
  // skips the remaining rows. The row's what in each message tells which case failed.
  void check_table() {
    for (const SampleCase& c : cases()) {
      // Made anew for each row, so that a refusal's empty set cannot owe anything to the row
      // before.
      SampleSet set;
      std::string said;
      const int st = read(c, set, said);
      EXPECT_EQ(st, c.status) << c.what << ": " << said;
      if (st == kStatusSuccess) {
        EXPECT_TRUE(said.empty()) << c.what;
        ASSERT_EQ(set.points.count, c.count) << c.what;
        EXPECT_EQ(set.left_out, c.left_out) << c.what;
        // Three numbers to a sample, x, y, z in turn. Checked before the loop below, which indexes
        // the first three.
        ASSERT_EQ(set.points.xyz.size(), 3u * static_cast<std::size_t>(c.count)) << c.what;
        // first lists x, y, z and then one number per chosen column, whereas values is kept by
        // column and then by sample; number 4 of a row is therefore values[1][0].
        for (std::size_t i = 0; i < c.first.size(); ++i) {
          const double got = i < 3 ? set.points.xyz[i] : set.points.values[i - 3][0];
          // Compared exactly, without a tolerance: a number read from text must be the very double
          // that the compiler makes of the same decimal.
          EXPECT_EQ(got, c.first[i]) << c.what << " number " << i;
        }
      } else {
        EXPECT_EQ(set.points.count, 0) << c.what;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
        // The text names the file.
        EXPECT_NE(said.find(c.file), std::string::npos) << c.what << ": " << said;
      }
    }
  }

  // Gives -1 without a workspace, so that "no workspace" is not mistaken for a workspace holding 0
  // datasets.
  static int datasets() {
    Workspace* ws = workspace();
    return ws ? ws->ndatasets : -1;
  }
};

TEST_F(SampleFiles, ReaderTable) { check_table(); }

// A parser that follows the locale would stop at the point of 1.5 here and give 1. The table's
// expectations stay the same, since the file's form and not the locale decides what a comma means.
TEST_F(SampleFiles, ReaderTableUnderACommaLocale) {
  // A failed setlocale returns null and changes nothing, so skipping here needs no restoring.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
  check_table();
  // The locale belongs to the whole process, and later tests would inherit it. A failed ASSERT in
  // check_table returns only to this function, so the line is reached then too.
  std::setlocale(LC_ALL, "C");
}

// Places in the refusals: the line and the column, by number and name.
TEST_F(SampleFiles, RefusalsNameLineAndColumn) {
  const std::pair<SampleCase, std::string> said[] = {
      {{"", "p.csv", "x,y,z,porosity\n1,2,3,0.2\n1,2,3,high\n", {0, 1, 2, 3}, {}, 0, 0, 0, {}, ""},
       "Line 3 of " + path("p.csv") + " holds \"high\" in column 4 (porosity) where a number should be."},
      {{"", "p.csv", "x,y,z,v\n1,2,3,4\n1,2,3\n", {0, 1, 2, 3}, {}, 0, 0, 0, {}, ""},
       "Line 3 of " + path("p.csv") + " holds 3 fields, but the file names 4 columns."},
      {{"", "p.las", kLasHead + kLasPlace + kLasCurves + "~A\n1 2 3\n1 2\n", {}, {"GR"}, 0, 0, 0, {}, ""},
       "Line 22 of the LAS file " + path("p.las") + " holds 2 values, but its ~Curve section names 3 curves."},
  };
  for (const auto& [c, text] : said) {
    SampleSet set;
    std::string why;
    read(c, set, why);
    // rfind with position 0 finds the text only at the very start, so the message must begin with
    // it and may say more after it.
    EXPECT_EQ(why.rfind(text, 0), 0u) << why;
  }
}

// An extension that names a form wins over the content, in either letter case: a.csv holding
// blank-separated numbers is still CSV. For .txt, .dat and .xyz the content decides, and a comma
// inside a # comment does not make a file CSV.
TEST_F(SampleFiles, FormsAreToldByExtensionAndContent) {
  const struct {
    const char* file;
    const char* text;
    SampleForm form;
  } forms[] = {
      {"a.csv", "1 2 3 4\n", SampleForm::kCsv},
      {"a.TSV", "", SampleForm::kCsv},
      {"a.gslib", "", SampleForm::kGslib},
      {"a.las", "", SampleForm::kLas},
      {"a.txt", "x,y,z,v\n1,2,3,4\n", SampleForm::kCsv},
      {"a.txt", "x;y;z;v\n", SampleForm::kCsv},
      {"a.txt", "x\ty\tz\tv\n", SampleForm::kCsv},
      {"a.txt", "1,2,3,4\n", SampleForm::kCsv},
      {"a.dat", "Drill data\n4\nx\ny\nz\nv\n1 2 3 4\n", SampleForm::kGslib},
      {"a.dat", "grid\n4 10 10 1\nx\ny\nz\nv\n", SampleForm::kGslib},
      {"a.dat", "\n  ~Version information\n", SampleForm::kLas},
      {"a.dat", "1 2 3 4\n5 6 7 8\n", SampleForm::kPointText},
      {"a.dat", "x y z v\n1 2 3 4\n5 6 7 8\n", SampleForm::kPointText},  // a count of 1, but rows of 4
      {"a.dat", "1\t2\t3\t4\n", SampleForm::kPointText},
      {"a.xyz", "# comment, with a comma\n1 2 3 4\n", SampleForm::kPointText},
      {"a.xyz", "* X Y Z gold\n1 2 3 4\n", SampleForm::kPointText},
      {"a.xyz", "", SampleForm::kPointText},
  };
  // Rows share file names, so each write replaces the file of the row before and must come ahead
  // of its detection.
  for (const auto& f : forms) {
    write_text(path(f.file), f.text);
    EXPECT_EQ(DetectSampleForm(path(f.file).c_str()), f.form) << f.file << " " << f.text;
  }
  // A file that cannot be read is no error here: it gets the same answer as an .xyz file with no
  // content.
  EXPECT_EQ(DetectSampleForm(path("missing.dat").c_str()), SampleForm::kPointText);
}

TEST_F(SampleFiles, AxesAreGuessedFromTheNames) {
  // The indexes count from 0 and -1 means no column fits. Letter case and blanks around a name do
  // not matter.
  const struct {
    std::vector<std::string> names;
    int x, y, z;
  } guesses[] = {
      {{"x", "y", "z", "porosity"}, 0, 1, 2},
      {{"Porosity", "Easting", "Northing", "Elevation"}, 1, 2, 3},
      {{"id", "EAST", "NORTH", "ELEV", "Au"}, 1, 2, 3},
      {{"X", "Y", "depth", "v"}, 0, 1, -1},  // z never from a depth
      {{"a", "b", "c", "d"}, -1, -1, -1},
      {{" x ", "Y", "Z"}, 0, 1, 2},
  };
  for (const auto& g : guesses) {
    // Starting from 0 rather than -1 shows that the function itself writes the -1 when it finds no
    // axis.
    int x = 0, y = 0, z = 0;
    GuessSampleAxes(g.names, &x, &y, &z);
    EXPECT_EQ(x, g.x);
    EXPECT_EQ(y, g.y);
    EXPECT_EQ(z, g.z);
  }
}

TEST_F(SampleFiles, ScanGivesNamesFirstRowsAndCount) {
  write_text(path("s.csv"), "id;Easting;Northing;Elevation;Au\nA;1,5;2;3;4\nB;5;6;7;8\n");
  SampleTableScan scan;
  std::string why;
  ASSERT_EQ(ScanSampleTable(path("s.csv").c_str(), SampleForm::kCsv, scan, &why), kStatusSuccess) << why;
  // The first data row holds a comma too, in 1,5; the semicolon must win, or the row would fall
  // apart at its decimal comma.
  EXPECT_EQ(scan.separator, ';');
  EXPECT_EQ(scan.names, (std::vector<std::string>{"id", "Easting", "Northing", "Elevation", "Au"}));
  // Data rows only; the line of names is not counted.
  EXPECT_EQ(scan.rows, 2);
  ASSERT_EQ(scan.first_rows.size(), 2u);
  // The scan keeps a field as it is written, with its decimal comma, and does not turn it into a
  // number.
  EXPECT_EQ(scan.first_rows[0][1], "1,5");
  EXPECT_EQ(scan.x, 1);
  EXPECT_EQ(scan.y, 2);
  EXPECT_EQ(scan.z, 3);

  write_text(path("s.las"), kLas);
  LasWellScan well;
  ASSERT_EQ(ScanLasFile(path("s.las").c_str(), well, &why), kStatusSuccess) << why;
  EXPECT_EQ(well.well, "A10-1");
  // The depth curve is left out of the list, which names only what can be chosen as a value.
  EXPECT_EQ(well.curves, (std::vector<std::string>{"GR", "NPHI"}));
  // The row with the NULL in GR counts here: nothing is chosen yet, so nothing is left out.
  EXPECT_EQ(well.rows, 3);
  EXPECT_TRUE(well.has_xy);
  EXPECT_EQ(well.reference, 120.5);
  EXPECT_EQ(well.reference_mnemonic, "EKB");  // before EGL
}

// Samples at map coordinates keep their places: the dataset's origin and
// its float nodes give back the numbers of the file.
TEST_F(SampleFiles, FarCoordinatesAreKeptExactly) {
  // Large coordinates with fractions are what single floats lose. At a scale of 100, say,
  // 6123456.5 becomes 612345650, where neighbouring floats lie 64 apart; the grid's origin has to
  // carry the large part so that the nodes stay small.
  write_text(path("far.csv"), "easting,northing,elevation,v\n512345.25,6123456.5,-1200.75,1\n512000,6123000,-1000,2\n");
  SampleChoice choice;
  choice.x = 0, choice.y = 1, choice.z = 2, choice.values = {3};
  SampleSet set;
  std::string why;
  ASSERT_EQ(ReadSampleTable(path("far.csv").c_str(), SampleForm::kCsv, choice, set, &why), kStatusSuccess) << why;
  ASSERT_EQ(ImportSampleSet(set, path("far.csv").c_str(), "far", &why), kStatusSuccess) << why;
  Dataset* ds = nullptr;
  int code = 0;
  VMget_current_dataset(&ds, &code);
  ASSERT_TRUE(ds);
  const auto* g = static_cast<const PointGrid*>(ds->grid);
  ASSERT_EQ(g->node_count, 2);
  const double want[2][3] = {{512345.25, 6123456.5, -1200.75}, {512000, 6123000, -1000}};
  // In storage units, which the working units scale and shift.
  float M[16];
  ASSERT_EQ(VMworking_to_storage_matrix(M, "elevations.dgn", &code), kStatusSuccess);
  // The matrix is read row by row: M[5 * a] is the diagonal (0, 5, 10), the scale of axis a, and
  // M[4 * a + 3] the end of its row (3, 7, 11), the shift. Origin and node are added before
  // comparing, since neither alone is the place.
  for (int i = 0; i < 2; ++i)
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ(g->origin[a] + g->nodes[3 * i + a], want[i][a] * M[5 * a] + M[4 * a + 3]) << i << " " << a;
  EXPECT_STREQ(ds->fields[0]->name, "v");
  EXPECT_STREQ(ds->fields[1]->name, "X field");
}

// Several LAS files make one dataset: a "Well" field numbers each sample's
// well and its description names them; a location the user gives stands
// in for one the file lacks.
TEST_F(SampleFiles, WellsBecomeOneDatasetWithTheirNames) {
  make_workspace();
  write_text(path("a.las"), kLas);
  // This file differs from the first where a mix-up would show: its own NULL value of -1, NPHI
  // ahead of GR, and no location. At depth 10 GR is NULL, so only depth 20 gives a sample.
  write_text(path("b.las"), "~V\nVERS. 2.0 :\n~W\nWELL. B-2 :\nNULL. -1 :\n~C\nDEPT.M :\nNPHI. :\nGR. :\n~A\n"
                            "10 0.3 -1\n20 0.2 60\n");
  SampleChoice choice;
  choice.curves = {"GR", "NPHI"};
  SampleSet set;
  std::string why;
  const std::vector<std::string> paths = {path("a.las"), path("b.las")};
  // One well without a location refuses the whole list, though the first file is complete.
  EXPECT_EQ(ReadLasWells(paths, choice, set, &why), kStatusLasNoLocation);
  EXPECT_NE(why.find("(well B-2) gives no location"), std::string::npos) << why;
  // The place is matched to its file by the path, so it must be the string given in paths. The
  // numbers are x, y and the reference elevation from which depths are subtracted.
  choice.places.push_back({path("b.las"), 100, 200, 50});
  ASSERT_EQ(ReadLasWells(paths, choice, set, &why), kStatusSuccess) << why;
  EXPECT_EQ(set.points.count, 3);
  EXPECT_EQ(set.left_out, 2);  // a NULL in each well
  // For each sample, the index of its file in paths, counted from 0: two samples of the first
  // well, one of the second.
  EXPECT_EQ(set.well_of, (std::vector<int>{0, 0, 1}));
  // The third sample begins at 3 * 2 = 6, and its z is at 8.
  EXPECT_EQ(set.points.xyz[6], 100);
  EXPECT_EQ(set.points.xyz[8], 30);  // 50 - 20
  // Columns follow the order of choice.curves, not that of the file: values[0] is GR although this
  // file lists NPHI first.
  EXPECT_EQ(set.points.values[0][2], 60);
  EXPECT_EQ(set.points.values[1][2], 0.2);
  const int before = datasets();
  ASSERT_EQ(ImportSampleSet(set, path("a.las").c_str(), "wells", &why), kStatusSuccess) << why;
  EXPECT_EQ(datasets(), before + 1);
  Dataset* ds = nullptr;
  int code = 0;
  VMget_current_dataset(&ds, &code);
  ASSERT_TRUE(ds);
  // The well number, the two curves and the six coordinate fields that a point dataset gets after
  // its values.
  ASSERT_EQ(ds->nfields, 9);
  EXPECT_STREQ(ds->fields[0]->name, "Well");
  ASSERT_TRUE(ds->fields[0]->description);
  EXPECT_STREQ(ds->fields[0]->description, "1 A10-1\n2 B-2");
  // The field counts wells from 1 where well_of counts from 0, so that its numbers match those in
  // the description: 2 is B-2.
  EXPECT_EQ(static_cast<const float*>(ds->fields[0]->values)[2], 2.0f);
  EXPECT_STREQ(ds->fields[1]->name, "GR");
  EXPECT_STREQ(ds->fields[2]->name, "NPHI");
  EXPECT_EQ(ds->current_field, ds->fields[2]);
}

// A refused file makes nothing, and a taken name makes nothing either.
TEST_F(SampleFiles, NothingIsMadeOfARefusal) {
  make_workspace();
  write_text(path("ok.csv"), "x,y,z,v\n1,2,3,4\n");
  SampleChoice choice;
  choice.x = 0, choice.y = 1, choice.z = 2, choice.values = {3};
  SampleSet set;
  std::string why;
  ASSERT_EQ(ReadSampleTable(path("ok.csv").c_str(), SampleForm::kCsv, choice, set, &why), kStatusSuccess);
  ASSERT_EQ(ImportSampleSet(set, path("ok.csv").c_str(), "taken", &why), kStatusSuccess);
  // Read again so that the second import starts from a full set like the first, and the taken name
  // is the only thing that can refuse it.
  ASSERT_EQ(ReadSampleTable(path("ok.csv").c_str(), SampleForm::kCsv, choice, set, &why), kStatusSuccess);
  EXPECT_EQ(ImportSampleSet(set, path("ok.csv").c_str(), "taken", &why), kStatusNameExists);
  EXPECT_EQ(datasets(), 1);
  EXPECT_EQ(ReadSampleTable(path("missing.csv").c_str(), SampleForm::kCsv, choice, set, &why),
            kStatusPointFileNotOpened);
  EXPECT_EQ(datasets(), 1);
}

// A CSV file that Python's csv module wrote (fuzz/exchange/peer_seeds.py):
// quoted names with separators, doubled quotes and line ends.
TEST_F(SampleFiles, ReadsWhatPythonsCsvModuleWrites) {
  // Read in place from the source tree, not written by the test, so the expectations below must
  // change together with that file.
  const std::string file = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/sample_csv/peer_python_quoted.csv";
  SampleTableScan scan;
  std::string why;
  ASSERT_EQ(ScanSampleTable(file.c_str(), SampleForm::kCsv, scan, &why), kStatusSuccess) << why;
  ASSERT_EQ(scan.names.size(), 6u);
  // The quotes around the name are gone, each doubled quote inside has become one, and the comma
  // has not split the name.
  EXPECT_EQ(scan.names[0], "hole \"id\", text");
  EXPECT_EQ(scan.x, 1);
  EXPECT_EQ(scan.y, 2);
  EXPECT_EQ(scan.z, 3);
  SampleChoice choice;
  choice.x = 1, choice.y = 2, choice.z = 3, choice.values = {4, 5};
  SampleSet set;
  ASSERT_EQ(ReadSampleTable(file.c_str(), SampleForm::kCsv, choice, set, &why), kStatusSuccess) << why;
  ASSERT_EQ(set.points.count, 20);
  // The expected numbers are computed, not listed, and compared exactly. 0.1 * 3 is
  // 0.30000000000000004 as a double, so this holds only while the file carries enough digits to
  // give each double back.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(set.points.xyz[3 * i], 512000.5 + 10 * i);
    EXPECT_EQ(set.points.xyz[3 * i + 2], -0.125 * i);
    EXPECT_EQ(set.points.values[0][static_cast<std::size_t>(i)], 0.1 * i);
  }
}

}  // namespace
}  // namespace wstest
