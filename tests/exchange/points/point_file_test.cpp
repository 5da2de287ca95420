// Scattered-point files: the reader's cases as one table (run in the C
// locale and under de_DE.UTF-8, whose decimal separator is a comma), the
// import into point datasets, the dialog's scan and the HDF test.
#include <sys/stat.h>

#include <climits>
#include <clocale>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "exchange/points/number_text.h"
#include "tests/exchange/workspace/workspace_fixture.h"
#include "tests/exchange/workspace/workspace_scene.h"
#include "tests/support/fail_loop.h"

namespace wstest {
namespace {

struct ReadCase {
  const char* what;
  std::string text;
  int column, value_columns;
  int status;
  int count;
  std::vector<double> values;  // the column's values, all of them
  std::vector<double> first;   // x, y, z of the first record (when any)
};

std::string many_records(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(i) + " " + std::to_string(2 * i) + " 0 " + std::to_string(i % 7) + "\n";
  return s;
}

std::vector<ReadCase> read_cases() {
  return {
      {"plain records", "1 2 3 10\n4 5 6 20\n", 1, 1, kStatusSuccess, 2, {10, 20}, {1, 2, 3}},
      {"comments and a header first", "# a\n# b\n# c\n* X Y Z v\n1 2 3 10\n", 1, 1, kStatusSuccess, 1, {10}, {1, 2, 3}},
      {"comment between records", "1 2 3 10\n# note\n4 5 6 20\n", 1, 1, kStatusSuccess, 2, {10, 20}, {1, 2, 3}},
      {"indented comment", "1 2 3 10\n   # note\n4 5 6 20\n", 1, 1, kStatusSuccess, 2, {10, 20}, {1, 2, 3}},
      {"last record incomplete", "1 2 3 10\n4 5 6\n", 1, 1, kStatusPointFileBadLine, 0, {}, {}},
      {"a line one number longer", "1 2 3 10\n4 5 6 20 30\n7 8 9 40\n", 1, 1, kStatusPointFileBadLine, 0, {}, {}},
      {"blank lines between records", "1 2 3 10\n\n  \t\n4 5 6 20\n", 1, 1, kStatusSuccess, 2, {10, 20}, {1, 2, 3}},
      {"third number a word", "1 2 three 10\n", 1, 1, kStatusPointFileBadNumber, 0, {}, {}},
      {"word in a later record", "1 2 3 4\n5 6 7 x\n", 1, 1, kStatusPointFileBadNumber, 0, {}, {}},
      {"number glued to letters", "1 2 3 1.5abc\n", 1, 1, kStatusPointFileBadNumber, 0, {}, {}},
      {"column 2 of 3: the fifth number", "1 2 3 4 5 6\n7 8 9 10 11 12\n", 2, 3, kStatusSuccess, 2, {5, 11}, {1, 2, 3}},
      {"column 3 of 3", "1 2 3 4 5 6\n", 3, 3, kStatusSuccess, 1, {6}, {1, 2, 3}},
      {"record over two lines", "1 2\n3 10\n4 5 6 20\n", 1, 1, kStatusPointFileBadLine, 0, {}, {}},
      {"carriage returns", "1 2 3 10\r\n4 5 6 20\r\n", 1, 1, kStatusSuccess, 2, {10, 20}, {1, 2, 3}},
      {"tabs and blanks", "\t1\t2  3\t 10\n", 1, 1, kStatusSuccess, 1, {10}, {1, 2, 3}},
      {"number forms", "+1.5 -2e3 .5 5.\n1E-2 0x1p3 -0 1e+2\n", 1, 1, kStatusSuccess, 2, {5, 100}, {1.5, -2000, 0.5}},
      {"no last line feed", "1 2 3 10", 1, 1, kStatusSuccess, 1, {10}, {1, 2, 3}},
      {"empty file", "", 1, 1, kStatusSuccess, 0, {}, {}},
      {"comments only", "# nothing\n* X Y Z v\n", 1, 1, kStatusSuccess, 0, {}, {}},
      {"column beyond the file's", "1 2 3 4\n", 2, 1, kStatusBadArgument, 0, {}, {}},
      {"column 0", "1 2 3 4\n", 0, 1, kStatusBadArgument, 0, {}, {}},
      {"a number longer than any", "1 2 3 " + std::string(5000, '1') + "\n", 1, 1, kStatusPointFileBadNumber, 0, {}, {}},
      // A point dataset keeps its numbers as floats: a number beyond their
      // range is refused (1e999 is beyond even a double); the largest float,
      // infinities and NaN written as such, and columns stepped over are not.
      {"a coordinate beyond a float", "1 2 3 4\n1e39 2 3 4\n", 1, 1, kStatusPointFileBadValue, 0, {}, {}},
      {"a value beyond a double", "1 2 3 1e999\n", 1, 1, kStatusPointFileBadValue, 0, {}, {}},
      {"a negative z beyond a float", "1 2 -4e38 4\n", 1, 1, kStatusPointFileBadValue, 0, {}, {}},
      {"the largest float and named infinities", "3.4028234e38 -3.4028234e38 0 inf\n1 2 3 nan\n", 1, 1,
       kStatusSuccess, 2, {INFINITY}, {3.4028234e38, -3.4028234e38, 0}},
      {"a column stepped over beyond a double", "1 2 3 4 1e999\n", 1, 2, kStatusSuccess, 1, {4}, {1, 2, 3}},
      // The largest float as written with nine digits lies a little above
      // it and rounds down to it; past half its last unit a number rounds to
      // infinity.
      {"the largest float written with nine digits", "3.40282347e+38 0 0 -3.40282347e+38\n", 1, 1, kStatusSuccess,
       1, {-3.40282347e+38}, {3.40282347e+38, 0, 0}},
      {"past half the largest float's last unit", "3.4028236e38 0 0 1\n", 1, 1, kStatusPointFileBadValue, 0, {}, {}},
      {"a value past half the last unit", "1 2 3 -3.4028236e38\n", 1, 1, kStatusPointFileBadValue, 0, {}, {}},
  };
}

class PointFiles : public WorkspaceTest {
 protected:
  void check_table() {
    for (const ReadCase& c : read_cases()) {
      write_text(path("case.xyz"), c.text);
      PointReadRequest request;
      const std::string file = path("case.xyz");
      request.path = file.c_str();
      request.column = c.column;
      request.value_columns = c.value_columns;
      double *x = nullptr, *y = nullptr, *z = nullptr, *v = nullptr;
      int n = -1;
      double box[6] = {};
      const int st = ReadPointFile(request, &x, &y, &z, &v, &n, box);
      EXPECT_EQ(st, c.status) << c.what;
      if (st == kStatusSuccess) {
        EXPECT_EQ(n, c.count) << c.what;
        for (int i = 0; i < n && i < static_cast<int>(c.values.size()); ++i) EXPECT_EQ(v[i], c.values[i]) << c.what;
        if (n > 0 && c.first.size() == 3) {
          EXPECT_EQ(x[0], c.first[0]) << c.what;
          EXPECT_EQ(y[0], c.first[1]) << c.what;
          EXPECT_EQ(z[0], c.first[2]) << c.what;
        }
      } else {
        EXPECT_FALSE(x || y || z || v) << c.what;
      }
      std::free(x), std::free(y), std::free(z), std::free(v);
    }
  }
};

TEST_F(PointFiles, ReaderTable) { check_table(); }

TEST_F(PointFiles, ReaderTableUnderACommaLocale) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
  check_table();
  std::setlocale(LC_ALL, "C");
}

// Files whose lines do not all hold one record are refused at the first
// such line, with its number and its count, instead of shifting values
// from one record into the next.
TEST_F(PointFiles, ALineThatIsNoRecordIsRefusedWithItsNumber) {
  const std::string data = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/points/data/";
  struct Case {
    const char* file;
    int line;
    int numbers;
  };
  for (const Case& c : {Case{"header_one_line_longer.xyz", 3, 6}, Case{"last_line_cut.xyz", 4, 2}}) {
    PointFileScan scan;
    ASSERT_EQ(ScanPointFile((data + c.file).c_str(), scan), 0) << c.file;
    const int value_columns = (scan.header_words > 0 ? scan.header_words : scan.columns()) - 3;
    ASSERT_GE(value_columns, 1) << c.file;
    std::vector<int> columns;
    std::vector<const char*> names;
    for (int i = 1; i <= value_columns; ++i) columns.push_back(i), names.push_back("v");
    PointColumns out;
    EXPECT_EQ(ReadPointColumns((data + c.file).c_str(), columns, value_columns, out), kStatusPointFileBadLine) << c.file;
    EXPECT_EQ(out.line, c.line) << c.file;
    EXPECT_EQ(out.line_numbers, c.numbers) << c.file;

    int st = 0;
    EXPECT_EQ(ImportPointFiles((data + c.file).c_str(), "P", names.data(), columns.data(), value_columns, value_columns,
                               &st),
              kStatusPointFileBadLine)
        << c.file;
    EXPECT_EQ(dataset_count(), 0) << c.file;
    const std::string said = "Line " + std::to_string(c.line) + " of the point file " + data + c.file + " holds " +
                             std::to_string(c.numbers) + " numbers, but each record has " +
                             std::to_string(3 + value_columns);
    EXPECT_EQ(boxes_with(said), 1) << c.file;
  }
}

// A number that a point dataset's floats cannot hold is refused with its
// line and its text, before anything is made: as written (1e308, 1e999) or
// once the working units make it storage units (1e37 feet are 1e39
// storage units).
TEST_F(PointFiles, ANumberBeyondAFloatIsRefusedWithItsLine) {
  const std::string data = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/points/data/";
  write_text(path("far.xyz"), "1 2 3 4\n5 6 7 8\n1e37 0 0 1\n");
  struct Case {
    std::string file;
    std::string said;
  } cases[] = {
      {data + "overflowing_coordinates.xyz",
       "Line 3 of the point file " + data + "overflowing_coordinates.xyz holds the number 1e308,"},
      {path("far.xyz"), "Line 3 of the point file " + path("far.xyz") + " holds the number 1e37,"},
  };
  for (const Case& c : cases) {
    const char* names[1] = {"a"};
    const int columns[1] = {1};
    int st = 0;
    EXPECT_EQ(ImportPointFiles(c.file.c_str(), "P", names, columns, 1, 1, &st), kStatusPointFileBadValue) << c.file;
    EXPECT_EQ(st, kStatusPointFileBadValue);
    EXPECT_EQ(dataset_count(), 0) << c.file;
    EXPECT_EQ(boxes_with(c.said), 1) << c.file;
    quandor::hooks::headless().boxes.clear();
  }
  // The reader alone (no storage units) keeps 1e37: a float holds it.
  PointColumns out;
  EXPECT_EQ(ReadPointColumns(path("far.xyz").c_str(), {1}, 1, out), kStatusSuccess);
  EXPECT_EQ(out.count, 3);
  // In storage units it is refused, with the line and the number as written.
  PointStorageUnits units;
  units.scale[0] = 100;
  EXPECT_EQ(ReadPointColumns(path("far.xyz").c_str(), {1}, 1, out, units), kStatusPointFileBadValue);
  EXPECT_EQ(out.line, 3);
  EXPECT_EQ(out.number, "1e37");
  EXPECT_EQ(ReadPointColumns((data + "overflowing_coordinates.xyz").c_str(), {1}, 1, out), kStatusPointFileBadValue);
  EXPECT_EQ(out.line, 3);
  EXPECT_EQ(out.number, "1e308");
}

// A word where a number should be is refused with its line and the word
// itself (cut to what a message keeps), also in a line longer than the
// reader's window.
TEST_F(PointFiles, AWordIsRefusedWithItsLineAndItself) {
  struct Case {
    std::string text;
    int line;
    std::string word;
  } cases[] = {
      {"1 2 3 4\n5 6 7 two\n", 2, "two"},
      {"1 2 3 1.5abc\n", 1, "1.5abc"},
      {"1 2 3 4\n# c\n\n5 6 seven 8\n", 4, "seven"},
      {"1 2 3 " + std::string(5000, '1') + "\n", 1, std::string(kPointNumberTextBytes, '1')},
      {"1 2 3 " + std::string(200000, ' ') + "x\n", 1, "x"},
  };
  for (const Case& c : cases) {
    write_text(path("w.xyz"), c.text);
    PointColumns out;
    EXPECT_EQ(ReadPointColumns(path("w.xyz").c_str(), {1}, 1, out), kStatusPointFileBadNumber) << c.word;
    EXPECT_EQ(out.line, c.line) << c.word;
    EXPECT_EQ(out.number, c.word);
  }
  const char* names[1] = {"v"};
  const int columns[1] = {1};
  int st = 0;
  write_text(path("w.xyz"), "1 2 3 4\n5 6 7 two\n");
  EXPECT_EQ(ImportPointFiles(path("w.xyz").c_str(), "P", names, columns, 1, 1, &st), kStatusPointFileBadNumber);
  EXPECT_EQ(boxes_with("Line 2 of the point file " + path("w.xyz") + " holds \"two\" where a number should be."), 1);
  EXPECT_EQ(dataset_count(), 0);
}

// A coordinate written as an infinity or NaN has no place and is refused
// with its line; a value may be one (the statistics skip it).
TEST_F(PointFiles, ACoordinateMustBeFiniteAValueNeedNot) {
  struct Case {
    const char* text;
    int status;
    int line;
    const char* number;
  } cases[] = {
      {"1 2 3 4\ninf 6 7 8\n", kStatusPointFileBadValue, 2, "inf"},
      {"1 2 3 4\n5 -Infinity 7 8\n", kStatusPointFileBadValue, 2, "-Infinity"},
      {"1 2 3 4\n5 6 nan 8\n", kStatusPointFileBadValue, 2, "nan"},
      {"1 2 3 nan\n5 6 7 inf\n", kStatusSuccess, 0, ""},
  };
  for (const Case& c : cases) {
    write_text(path("nf.xyz"), c.text);
    PointColumns out;
    EXPECT_EQ(ReadPointColumns(path("nf.xyz").c_str(), {1}, 1, out), c.status) << c.text;
    if (c.status != kStatusSuccess) {
      EXPECT_EQ(out.line, c.line) << c.text;
      EXPECT_EQ(out.number, c.number) << c.text;
    } else {
      EXPECT_EQ(out.count, 2) << c.text;
    }
  }
}

// The count of numbers a record of N value columns holds is said right for
// the largest N an int takes.
TEST_F(PointFiles, TheRecordsNumberCountOfTheLargestColumnCount) {
  write_text(path("p.xyz"), "1 2 3 4\n");
  const char* names[1] = {"v"};
  const int columns[1] = {1};
  int st = 0;
  EXPECT_EQ(ImportPointFiles(path("p.xyz").c_str(), "P", names, columns, INT_MAX, 1, &st), kStatusPointFileBadLine);
  EXPECT_EQ(boxes_with("holds 4 numbers, but each record has 2147483650 "), 1);
  EXPECT_EQ(dataset_count(), 0);
}

// Names that agree in their first 19 bytes, or in everything but the
// letter case, still name fields of their own.
TEST_F(PointFiles, ColumnNamesStayDistinctAfterTheCut) {
  const std::string file = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/points/data/drillhole_assays_2024.xyz";
  const char* names[] = {"drillhole_assays_2024_1", "drillhole_assays_2024_2", "Gold", "gold", "x field"};
  const int columns[] = {1, 2, 1, 2, 1};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(file.c_str(), "P", names, columns, 2, 5, &st), kStatusSuccess);
  Dataset* ds = dataset_at(0);
  const std::vector<std::string> want = {"drillhole_assays_20", "drillhole_assays__2", "Gold", "gold_2", "x field_2"};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::string(ds->fields[i]->name), want[i]) << i;
    EXPECT_LE(std::strlen(ds->fields[i]->name), static_cast<std::size_t>(kPointNameBytes)) << i;
  }
  // Each field keeps its own column's values.
  EXPECT_EQ(static_cast<float*>(ds->fields[0]->values)[1], 0.25f);
  EXPECT_EQ(static_cast<float*>(ds->fields[1]->values)[1], 80.0f);
  // The names read back give the same fields again.
  std::vector<const char*> again;
  for (std::size_t i = 0; i < want.size(); ++i) again.push_back(ds->fields[i]->name);
  const std::vector<std::string> second = DistinctFieldNames(again.data(), 5);
  EXPECT_EQ(second, want);
}

// A display of the second of two columns whose long names agree in their
// first 19 bytes shows that column again after a save and an open.
TEST_F(PointFiles, ADisplayKeepsItsColumnThroughAWorkspace) {
  const std::string file = path("drillhole_assays_2024.xyz");
  fs::copy_file(std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/points/data/drillhole_assays_2024.xyz", file);
  const char* names[] = {"drillhole_assays_2024_1", "drillhole_assays_2024_2"};
  const int columns[] = {1, 2};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(file.c_str(), "P", names, columns, 2, 2, &st), kStatusSuccess);
  Dataset* pts = dataset_at(0);
  DisplayRecord* d = add_display(pts, kDisplaySourcePoints);
  VMdisplay_params<SourcePointParams>(d)->shade_field = pts->fields[1];
  ASSERT_EQ(VMws_save(path("w.qux").c_str()), kStatusSuccess);
  new_workspace();
  ASSERT_EQ(VMws_load(path("w.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 1);
  const std::vector<DisplayRecord*> shown = displays_of(dataset_at(0));
  ASSERT_EQ(shown.size(), 1u);
  const Field* f = VMdisplay_params<SourcePointParams>(shown[0])->shade_field;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->source_column, 2);
  EXPECT_EQ(static_cast<const float*>(f->values)[0], 70.0f);
}

TEST_F(PointFiles, ManyRecordsAndTheBox) {
  write_text(path("many.xyz"), many_records(2500));
  PointReadRequest request;
  const std::string file = path("many.xyz");
  request.path = file.c_str();
  double *x = nullptr, *y = nullptr, *z = nullptr, *v = nullptr;
  int n = 0;
  double box[6];
  ASSERT_EQ(ReadPointFile(request, &x, &y, &z, &v, &n, box), kStatusSuccess);
  EXPECT_EQ(n, 2500);
  EXPECT_EQ(x[2499], 2499);
  EXPECT_EQ(y[2499], 4998);
  EXPECT_EQ(v[2499], 2499 % 7);
  const double want[6] = {0, 2499, 0, 4998, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], want[i]) << i;
  std::free(x), std::free(y), std::free(z), std::free(v);
}

TEST_F(PointFiles, FilesThatAreNoFiles) {
  fs::create_directories(path("folder"));
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  for (const std::string& file : {path("missing.xyz"), path("folder"), path("pipe")}) {
    PointReadRequest request;
    request.path = file.c_str();
    double *x = nullptr, *y = nullptr, *z = nullptr, *v = nullptr;
    int n = 0;
    EXPECT_EQ(ReadPointFile(request, &x, &y, &z, &v, &n, nullptr), kStatusPointFileNotOpened) << file;
    PointFileScan scan;
    EXPECT_EQ(ScanPointFile(file.c_str(), scan), 1) << file;
  }
}

TEST_F(PointFiles, OnePassGivesWhatOnePassPerColumnGives) {
  std::string text = "* X Y Z a b c\n";
  for (int i = 0; i < 300; ++i)
    text += std::to_string(i * 0.5) + " " + std::to_string(-i) + " " + std::to_string(i % 11) + " " +
            std::to_string(i * 1.25) + " " + std::to_string(i * i) + " " + std::to_string(1e-3 * i) + "\n";
  write_text(path("three.xyz"), text);
  PointColumns all;
  ASSERT_EQ(ReadPointColumns(path("three.xyz").c_str(), {3, 1, 3}, 3, all), kStatusSuccess);
  ASSERT_EQ(all.count, 300);
  const int order[3] = {3, 1, 3};
  for (int k = 0; k < 3; ++k) {
    PointReadRequest request;
    const std::string file = path("three.xyz");
    request.path = file.c_str();
    request.column = order[k];
    request.value_columns = 3;
    double *x = nullptr, *y = nullptr, *z = nullptr, *v = nullptr;
    int n = 0;
    ASSERT_EQ(ReadPointFile(request, &x, &y, &z, &v, &n, nullptr), kStatusSuccess);
    ASSERT_EQ(n, 300);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(all.values[k][i], v[i]);
      EXPECT_EQ(all.xyz[3 * i], x[i]);
      EXPECT_EQ(all.xyz[3 * i + 2], z[i]);
    }
    std::free(x), std::free(y), std::free(z), std::free(v);
  }
}

// ---- point datasets -------------------------------------------------------------

TEST_F(PointFiles, TwoColumnsMakeOneDatasetOfEightFields) {
  std::string text = "* X Y Z gold copper\n";
  for (int i = 0; i < 100; ++i)
    text += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(-i) + " " + std::to_string(i * 0.5) +
            " " + std::to_string(i * 2) + "\n";
  write_text(path("assay.xyz"), text);
  const char* names[2] = {"gold", "copper"};
  const int columns[2] = {1, 2};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(path("assay.xyz").c_str(), "Assay", names, columns, 2, 2, &st), kStatusSuccess);
  EXPECT_EQ(st, kStatusSuccess);
  Dataset* ds = nullptr;
  VMget_current_dataset(&ds, &st);
  ASSERT_TRUE(ds);
  EXPECT_STREQ(ds->name, "Assay");
  EXPECT_STREQ(ds->description, "attrib0");
  EXPECT_EQ(ds->type, kGridPoints);
  EXPECT_STREQ(ds->volume_file, path("assay.xyz").c_str());
  ASSERT_EQ(ds->nfields, 8);
  const char* want[8] = {"gold", "copper", "X field", "Y field", "Z field", "X data field", "Y data field", "Z data field"};
  for (int f = 0; f < 8; ++f) EXPECT_STREQ(ds->fields[f]->name, want[f]) << f;
  EXPECT_EQ(ds->current_field, ds->fields[1]);
  EXPECT_EQ(ds->fields[0]->source_column, 1);
  EXPECT_EQ(ds->fields[1]->source_column, 2);
  EXPECT_EQ(ds->fields[1]->number_type, kNumberFloat32);
  EXPECT_DOUBLE_EQ(ds->fields[1]->high, 198.0);
  const auto* g = static_cast<const PointGrid*>(ds->grid);
  EXPECT_EQ(g->node_count, 100);
  EXPECT_EQ(g->source_columns, 2);
  EXPECT_EQ(g->source_column, 1);
  // Working units (100 storage units per foot by default) to storage.
  EXPECT_FLOAT_EQ(g->nodes[3 * 99], 9900.0f);
  EXPECT_FLOAT_EQ(g->box[1], 9900.0f);
  EXPECT_FLOAT_EQ(g->box[4], -9900.0f);
}

TEST_F(PointFiles, ASecondImportUnderATakenNameMakesNothing) {
  write_text(path("p.xyz"), "1 2 3 4\n");
  const char* names[1] = {"v"};
  const int columns[1] = {1};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(path("p.xyz").c_str(), "Survey", names, columns, 1, 1, &st), kStatusSuccess);
  EXPECT_EQ(ImportPointFiles(path("p.xyz").c_str(), "Survey", names, columns, 1, 1, &st), kStatusNameExists);
  EXPECT_EQ(boxes_with("\"Survey\" already exists"), 1);
  EXPECT_EQ(dataset_count(), 1);
}

TEST_F(PointFiles, AFileWithoutRecordsIsRefused) {
  // Without data lines: no complete record. With a line too short for a
  // record: that line is refused by its number. Either is said with the path.
  struct Case {
    const char* text;
    int status;
  };
  for (const Case& c : {Case{"# only a comment\n* X Y Z v\n", kStatusPointFileEmpty},
                        Case{"# only a comment\n* X Y Z v\n1 2\n", kStatusPointFileBadLine}}) {
    write_text(path("empty.xyz"), c.text);
    const char* names[1] = {"v"};
    const int columns[1] = {1};
    int st = 0;
    EXPECT_EQ(ImportPointFiles(path("empty.xyz").c_str(), "E", names, columns, 1, 1, &st), c.status) << c.text;
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(boxes_with(path("empty.xyz")), 1) << c.text;
    EXPECT_EQ(dataset_count(), 0);
    quandor::hooks::headless().boxes.clear();
  }
}

TEST_F(PointFiles, LongNamesAreCutAtACharacterBoundary) {
  write_text(path("p.xyz"), "1 2 3 4\n");
  // Twelve two-byte characters: 24 bytes; 19 would split the tenth.
  const std::string name = "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc";
  const char* names[1] = {name.c_str()};
  const int columns[1] = {1};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(path("p.xyz").c_str(), "P", names, columns, 1, 1, &st), kStatusSuccess);
  Dataset* ds = dataset_at(0);
  EXPECT_EQ(std::string(ds->fields[0]->name), name.substr(0, 18));
  EXPECT_EQ(CutName("abc", 2), "ab");
  EXPECT_EQ(CutName("a\xc3\xa4", 2), "a");
}

TEST_F(PointFiles, BadArgumentsMakeNothing) {
  write_text(path("p.xyz"), "1 2 3 4 5\n");
  const char* names[2] = {"a", "b"};
  const int beyond[2] = {1, 3};
  int st = 0;
  EXPECT_EQ(ImportPointFiles(path("p.xyz").c_str(), "P", names, beyond, 2, 2, &st), kStatusBadArgument);
  EXPECT_EQ(ImportPointFiles(path("p.xyz").c_str(), "P", names, beyond, 2, 0, &st), kStatusBadArgument);
  EXPECT_EQ(ImportPointFiles(path("missing.xyz").c_str(), "P", names, beyond, 3, 1, &st), kStatusPointFileNotOpened);
  EXPECT_EQ(dataset_count(), 0);
}

TEST_F(PointFiles, AFailingImportLeavesNoHalfBuiltDataset) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += std::to_string(i) + " 1 2 " + std::to_string(i) + " " + std::to_string(-i) + "\n";
  write_text(path("p.xyz"), text);
  make_workspace();
  const char* names[2] = {"a", "b"};
  const int columns[2] = {1, 2};
  const std::string file = path("p.xyz");
  for (const auto& plan : {failtest::nth_alloc(), failtest::nth_io_call(quandor::sys::fail::kRead),
                           failtest::io_bytes(quandor::sys::fail::kRead, 37)}) {
    failtest::fail_each(
        "import", plan,
        [&] {
          int st = 0;
          return ImportPointFiles(file.c_str(), "P", names, columns, 2, 2, &st) == kStatusSuccess;
        },
        [&](long long n, bool, bool ok) {
          EXPECT_EQ(dataset_count(), ok ? 1 : 0) << "run " << n;
          if (ok) {
            EXPECT_EQ(dataset_at(0)->fields[1]->count, 50) << "run " << n;
            VMfree_dataset(dataset_at(0));
          }
          quandor::hooks::headless().boxes.clear();
        });
  }
}

// ---- the dialog's scan and the HDF test -------------------------------------------

TEST_F(PointFiles, ScanCountsLinesWordsAndHeaderNames) {
  std::string text = "# assay\n* X Y Z gold copper\n";
  for (int i = 0; i < 100; ++i) text += "1 2 3 4 5\n";
  write_text(path("assay.xyz"), text);
  PointFileScan scan;
  ASSERT_EQ(ScanPointFile(path("assay.xyz").c_str(), scan), 0);
  EXPECT_EQ(scan.data_lines, 100);
  EXPECT_EQ(scan.words, 500);
  EXPECT_EQ(scan.columns(), 5);
  EXPECT_EQ(scan.header_words, 5);
  ASSERT_EQ(scan.header_names.size(), 2u);
  EXPECT_EQ(scan.header_names[0], "gold");
  EXPECT_EQ(scan.header_names[1], "copper");
  // The first data line, after a comment and the header: it begins with a number.
  EXPECT_EQ(scan.first_data_line, 3);
  EXPECT_EQ(scan.first_word, "1");
  EXPECT_TRUE(scan.starts_with_number());

  write_text(path("well.dat"), "1 2 3 4 5\n\n   \n6 7 8 9 10");  // blank lines, no last line feed
  ASSERT_EQ(ScanPointFile(path("well.dat").c_str(), scan), 0);
  EXPECT_EQ(scan.data_lines, 2);
  EXPECT_EQ(scan.columns(), 5);
  EXPECT_EQ(scan.header_words, 0);

  write_text(path("empty.dat"), "");
  ASSERT_EQ(ScanPointFile(path("empty.dat").c_str(), scan), 0);
  EXPECT_EQ(scan.data_lines, 0);
  EXPECT_EQ(scan.columns(), 0);

  // The columns are the first record's, not an average over the lines.
  write_text(path("cut.xyz"), "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17\n");
  ASSERT_EQ(ScanPointFile(path("cut.xyz").c_str(), scan), 0);
  EXPECT_EQ(scan.data_lines, 4);
  EXPECT_EQ(scan.columns(), 5);
}

TEST_F(PointFiles, HdfMagic) {
  write_text(path("four"), std::string("\x0e\x03\x13\x01", 4));
  write_text(path("five"), std::string("\x0e\x03\x13\x01\x00", 5));
  write_text(path("text"), "1 2 3 4\n");
  EXPECT_EQ(IsHdfFile(path("four").c_str()), 0);
  EXPECT_EQ(IsHdfFile(path("five").c_str()), 1);
  EXPECT_EQ(IsHdfFile(path("text").c_str()), 0);
  EXPECT_EQ(IsHdfFile(path("missing").c_str()), 0);
  load_grid_dataset("v", path("v.hdf"), 2, 2, 2);
  EXPECT_EQ(IsHdfFile(path("v.hdf").c_str()), 1);
}


// Numbers read from text give what strtod gives in the C locale, value and
// end alike, for the forms the records use and around every limit of the
// short way through plain decimals (15 digits, powers of ten up to 22,
// exponents, signs, zeros, leading points, hexadecimal, words), and for
// many random decimals of every length.
TEST(PointNumbers, ScanRealGivesStrtodsValueAndEnd) {
  std::vector<std::string> texts = {
      "0", "-0", "0.000", "-0.0", "1", "-1", "1.", ".5", "-.5", ".", "-", "+1.5", "1e5", "1E-5", "1e+22",
      "1e22", "1e23", "1e-22", "1e-23", "123456789012345", "1234567890123456", "123456789012345e7",
      "0.000000000000000000001234", "000123.4500", "9007199254740993", "999999999999999e22",
      "1e", "1e+", "1.5e-", "2ex", "0x1p3", "-0X10", "inf", "-Infinity", "nan", "1.5abc", "7.25 8",
      "1e400", "1e-400", "0e9999", "4.9406564584124654e-324", "1.7976931348623157e308", "5000.000\n",
      "12.5\r\n", "1234.5678", "-9876.54321", "0.1", "0.2", "0.3", "3.14159265358979", "1.7320508075688772",
  };
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string t = next() % 3 == 0 ? "-" : "";
    const int whole = int(next() % 12), fraction = int(next() % 12);
    for (int d = 0; d < whole; ++d) t += char('0' + next() % 10);
    if (next() % 4) t += '.';
    for (int d = 0; d < fraction; ++d) t += char('0' + next() % 10);
    if (next() % 3 == 0) t += "e" + std::to_string(int(next() % 61) - 30);
    texts.push_back(t + " ");
  }
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  ASSERT_TRUE(c);
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    double got = -7;
    const char* stop = quandor::exchange::scan_real(t.data(), t.data() + t.size(), got);
    char* want_stop = nullptr;
    const double want = strtod_l(t.c_str(), &want_stop, c);
    if (want_stop == t.c_str()) {
      EXPECT_EQ(stop, nullptr);
      continue;
    }
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop - t.data(), want_stop - t.c_str());
    EXPECT_EQ(std::signbit(got), std::signbit(want));
    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got));
    else EXPECT_EQ(got, want);
  }
  freelocale(c);
}

}  // namespace
}  // namespace wstest
