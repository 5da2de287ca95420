/*
 * Checks the crossplot's pixel mapping, readout, zoom and cell export. The mapping tests use a 220
 * by 120 area with a 10 pixel margin, so the expected pixels can be worked out by hand. The export
 * tests build a small point dataset whose values follow from the node number, save a selection to
 * a temporary file and compare its lines with text formatted from the same formulas. Working units
 * are shared state that the fixture sets up and resets.
 */
#include "analysis/inspect/crossplot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "tests/support/fail_loop.h"

namespace {

// Binary mode keeps the \r\n pairs intact for crossplot_lines. A file that cannot be opened reads
// as empty text.
std::string crossplot_read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Requires a terminator on the last line too: "a\r\nb\r\n" gives two lines, while a trailing "b"
// without one fails the test and is dropped.
std::vector<std::string> crossplot_lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without \\r\\n";
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// A point dataset of 12 nodes with two attributes (slots 0 and 1) and its
// coordinate fields from slot 2.
struct PointSet {
  static constexpr int kNodes = 12;
  Dataset ds{};
  Field* slots[10] = {};
  PointGrid* grid = nullptr;
  PointSet() {
    // One storage unit per working unit, origin 0: coordinates are written
    // as stored unless a test sets other units.
    const float origin[3] = {0, 0, 0};
    VMset_direct_working_units("m", "m", 1.0f, 1.0f, origin);
    const float box[6] = {0, 10, 0, 10, 0, 10};
    EXPECT_EQ(VMcreate_point_grid(&grid, box, kNodes), kStatusSuccess);
    for (int n = 0; n < kNodes; ++n) {
      // Node 2 lands at (2, 2.5, -0.5), the coordinates the export test expects in its first line.
      grid->nodes[3 * n] = float(n);
      grid->nodes[3 * n + 1] = float(n % 4) + 0.5f;
      grid->nodes[3 * n + 2] = float(-n) * 0.25f;
    }
    ds.type = kGridPoints;
    ds.grid = grid;
    ds.fields = slots;
    ds.nfields = 10;
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(VMcreate_field(&slots[s], grid, 0, kNumberFloat64, 1, kNodes), kStatusSuccess);
      // Slot 0 rises and slot 1 falls with n: node 2 holds 3.0 and 98.0.
      for (int n = 0; n < kNodes; ++n) slots[s]->set_value(slots[s], n, s == 0 ? n * 1.5 : 100.0 - n);
    }
    EXPECT_EQ(VMadd_coordinate_fields_at(&ds, 2), kStatusSuccess);
  }
  // Resets the units so that a test which changed them does not affect the next one, and frees the
  // fields before the grid they were created on.
  ~PointSet() {
    VMreset_working_units();
    for (Field* f : slots) VMfree_field(f);
    VMfree_any_grid(grid);
  }
};

}  // namespace

TEST(InspectCrossplotMap, FieldAgainstItselfLiesOnDiagonal) {
  // The plot area is 200 by 100 pixels and y grows downwards: v = 2 is halfway along -3..7 and
  // maps to (110, 60).
  const CrossplotWindow w = CrossplotWindowOf(-3, 7, -3, 7);
  for (double v : {-3.0, 0.0, 2.0, 7.0}) {
    const CrossplotPixel p = CrossplotMap(w, 220, 120, v, v);
    EXPECT_EQ(p.x, 10 + int((v + 3) * 200 / 10));
    EXPECT_EQ(p.y, 110 - int((v + 3) * 100 / 10));
  }
  EXPECT_EQ(CrossplotMap(w, 220, 120, -3, -3).x, 10);
  EXPECT_EQ(CrossplotMap(w, 220, 120, 7, 7).y, 10);
  EXPECT_TRUE(CrossplotInWindow(w, 7, 7));  // the maximum is plotted
  EXPECT_FALSE(CrossplotInWindow(w, 7.0000001, 7));
}

TEST(InspectCrossplotMap, ReadoutInvertsTheMap) {
  const CrossplotWindow w = CrossplotWindowOf(100, 300, -1, 1);
  double a = 0, b = 0;
  // Pixel (110, 60) is the centre of the plot area, hence the middle of both ranges, 200 and 0.
  CrossplotReadout(w, 220, 120, 110, 60, a, b);
  EXPECT_DOUBLE_EQ(a, 200);
  EXPECT_DOUBLE_EQ(b, 0);
  CrossplotReadout(w, 220, 120, -50, 500, a, b);  // clamped to the plot area
  EXPECT_DOUBLE_EQ(a, 100);
  EXPECT_DOUBLE_EQ(b, -1);
  const CrossplotPixel p = CrossplotMap(w, 220, 120, 250, 0.5);
  CrossplotReadout(w, 220, 120, p.x, p.y, a, b);
  // The tolerances are one pixel in data units: 200 / 200 = 1 across and 2 / 100 = 0.02 up.
  EXPECT_NEAR(a, 250, 1.0);
  EXPECT_NEAR(b, 0.5, 0.02);
}

TEST(InspectCrossplotMap, ZeroRangeAxisDrawnAroundTheValue) {
  const CrossplotWindow w = CrossplotWindowOf(4, 4, 0, 10);  // a constant field
  const CrossplotPixel p = CrossplotMap(w, 220, 120, 4, 10);
  EXPECT_EQ(p.x, 110);  // the middle of the plot area
  EXPECT_EQ(p.y, 10);
  EXPECT_TRUE(CrossplotInWindow(w, 4, 5));
  double a = 0, b = 0;
  CrossplotReadout(w, 220, 120, 10, 110, a, b);
  // The left edge reads 3.5, half a unit below the constant 4, which puts 4 itself at the middle
  // pixel 110.
  EXPECT_DOUBLE_EQ(a, 3.5);
  EXPECT_DOUBLE_EQ(b, 0);
}

TEST(InspectCrossplotMap, ZoomTable) {
  const CrossplotWindow start = CrossplotWindowOf(0, 10, 0, 20);
  struct Case {
    double a0, b0, a1, b1;
    double x_min, x_range, y_min, y_range;
  } cases[] = {
      {2, 15, 6, 5, 2, 4, 5, 10},   // upper left to lower right
      {6, 5, 2, 15, 2, 4, 5, 10},   // lower right to upper left: the same window
      {3, 4, 3, 9, 0, 10, 0, 20},   // no width: unchanged
      {3, 4, 8, 4, 0, 10, 0, 20},   // no height: unchanged
  };
  for (const Case& c : cases) {
    // The drag corners are given in data units, not pixels, and start is passed afresh so the
    // cases do not build on one another.
    const CrossplotWindow w = CrossplotZoom(start, c.a0, c.b0, c.a1, c.b1);
    EXPECT_DOUBLE_EQ(w.x_min, c.x_min);
    EXPECT_DOUBLE_EQ(w.x_range, c.x_range);
    EXPECT_DOUBLE_EQ(w.y_min, c.y_min);
    EXPECT_DOUBLE_EQ(w.y_range, c.y_range);
  }
}

TEST(InspectCrossplotExport, InsideAndOutsideTogetherAreEveryNode) {
  PointSet set;
  // The process id keeps parallel runs apart, and the removal below clears what an earlier run
  // with the same id left.
  const auto dir = std::filesystem::temp_directory_path() / ("quandor-crossplot-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Attribute 0 = 1.5 n, attribute 1 = 100 - n; the box holds n = 2..6
  // (edges included: 3.0 and 9.0 lie on it).
  const CrossplotBox box = CrossplotBoxOf(9.0, 90.0, 3.0, 98.0);
  const auto in_path = dir / "in.txt", out_path = dir / "out.txt";
  // The first attribute's range 3..9 admits n = 2..6, and the second's 90..98 admits n = 2..10, so
  // the export has to apply both limits to reach five nodes.
  ASSERT_TRUE(SaveSelectedCells(&set.ds, set.slots[0], set.slots[1], box, true, in_path.c_str()));
  ASSERT_TRUE(SaveSelectedCells(&set.ds, set.slots[0], set.slots[1], box, false, out_path.c_str()));
  const auto in = crossplot_lines(crossplot_read(in_path));
  const auto out = crossplot_lines(crossplot_read(out_path));
  ASSERT_EQ(in.size(), 5u);
  ASSERT_EQ(out.size(), 7u);
  char expect[256];
  // A line holds x, y, z and then the attributes, separated by tabs; the first selected node is n
  // = 2.
  std::snprintf(expect, sizeof expect, "%f\t%f\t%f\t%f\t%f", 2.0, 2.5, -0.5, 3.0, 98.0);
  EXPECT_EQ(in[0], expect);
  std::vector<std::string> all(in);
  all.insert(all.end(), out.begin(), out.end());
  // Sorting brings equal lines together, so unique would expose a node written to both files. Five
  // and seven distinct lines make up the 12 nodes.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.size(), std::size_t(PointSet::kNodes));
  for (const auto& l : in) EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 4) << l;

  // A failure part-way leaves the earlier file and nothing beside it.
  const std::string before = crossplot_read(in_path);
  // Writes the outside selection over the inside file, so the content afterwards tells a completed
  // save from a failed one.
  failtest::fail_each(
      "selection export", failtest::io_bytes(quandor::sys::fail::kWrite, 7),
      [&] { return SaveSelectedCells(&set.ds, set.slots[0], set.slots[1], box, false, in_path.c_str()); },
      [&](long long, bool, bool ok) {
        EXPECT_EQ(crossplot_read(in_path), ok ? crossplot_read(out_path) : before);
        // Two entries are in.txt and out.txt; a leftover temporary file would make a third.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
        // Puts the old content back after a success, so a later round starts from the same state.
        if (ok) std::ofstream(in_path, std::ios::binary | std::ios::trunc) << before;
      });
  EXPECT_FALSE(SaveSelectedCells(&set.ds, set.slots[0], set.slots[1], box, true, (dir / "no" / "x").c_str()));
  std::filesystem::remove_all(dir);
}

TEST(InspectCrossplotExport, EachNodeWritesItsOwnComponentsTogether) {
  PointSet set;
  // Slot 1 becomes a three-component field: node n holds (n, 10n, 100n).
  VMfree_field(set.slots[1]);
  // The new field goes into the same slot, so the fixture's destructor frees it.
  ASSERT_EQ(VMcreate_field(&set.slots[1], set.grid, 0, kNumberFloat64, 3, PointSet::kNodes), kStatusSuccess);
  for (int n = 0; n < PointSet::kNodes; ++n)
    for (int c = 0; c < 3; ++c) set.slots[1]->set_value(set.slots[1], std::size_t(3 * n + c), n * std::pow(10.0, c));
  const auto path = std::filesystem::temp_directory_path() / ("quandor-crossplot-c-" + std::to_string(::getpid()));
  // Every node lies in the box of attribute 0 against itself.
  const CrossplotBox box = CrossplotBoxOf(0.0, 0.0, 100.0, 100.0);
  // Both axes use slot 0, yet the lines must still carry slot 1: the export covers the dataset's
  // attributes, not just the plotted ones.
  ASSERT_TRUE(SaveSelectedCells(&set.ds, set.slots[0], set.slots[0], box, true, path.c_str()));
  const auto lines = crossplot_lines(crossplot_read(path));
  std::filesystem::remove(path);
  ASSERT_EQ(lines.size(), std::size_t(PointSet::kNodes));
  for (int n = 0; n < PointSet::kNodes; ++n) {
    char expect[256];
    // Node 4 reads 4, 0.5, -1, then 6, then its components 4, 40, 400, which sit at indices 12 to
    // 14 of the field.
    std::snprintf(expect, sizeof expect, "%f\t%f\t%f\t%f\t%f\t%f\t%f", double(n), (n % 4) + 0.5, -n * 0.25, n * 1.5,
                  double(n), 10.0 * n, 100.0 * n);
    EXPECT_EQ(lines[std::size_t(n)], expect);
  }
}

TEST(InspectCrossplotExport, CoordinatesAreWrittenAndShownInWorkingUnits) {
  PointSet set;
  // Four storage units per working unit across and two up, origin (100, 200, 300).
  const float origin[3] = {100, 200, 300};
  // Must follow the fixture's construction, which sets one-to-one units itself.
  ASSERT_EQ(VMset_direct_working_units("m", "m", 4.0f, 2.0f, origin), kStatusSuccess);
  const auto path = std::filesystem::temp_directory_path() / ("quandor-crossplot-w-" + std::to_string(::getpid()));
  ASSERT_TRUE(SaveSelectedCells(&set.ds, set.slots[0], set.slots[0], CrossplotBoxOf(0, 0, 100, 100), true,
                                path.c_str()));
  const auto lines = crossplot_lines(crossplot_read(path));
  std::filesystem::remove(path);
  ASSERT_EQ(lines.size(), std::size_t(PointSet::kNodes));
  for (int n = 0; n < PointSet::kNodes; ++n) {
    char expect[256];
    // Node 4 is stored at (4, 0.5, -1) and written as 4 / 4 + 100 = 101, 0.5 / 4 + 200 = 200.125
    // and -1 / 2 + 300 = 299.5.
    std::snprintf(expect, sizeof expect, "%f\t%f\t%f\t%f\t%f", n / 4.0 + 100, ((n % 4) + 0.5) / 4.0 + 200,
                  -n * 0.25 / 2.0 + 300, n * 1.5, 100.0 - n);
    EXPECT_EQ(lines[std::size_t(n)], expect);
  }
  // The axes and the readout show the coordinate fields the same way;
  // attribute values stay as they are.
  EXPECT_DOUBLE_EQ(CrossplotShownValue(set.slots[2], 8.0), 102.0);   // X
  EXPECT_DOUBLE_EQ(CrossplotShownValue(set.slots[3], 8.0), 202.0);   // Y
  // Z uses the vertical factor, 8 / 2 + 300 = 304, where Y uses the horizontal one, 8 / 4 + 200 =
  // 202.
  EXPECT_DOUBLE_EQ(CrossplotShownValue(set.slots[4], 8.0), 304.0);   // Z
  EXPECT_DOUBLE_EQ(CrossplotShownValue(set.slots[0], 8.0), 8.0);
}

TEST(InspectCrossplotExport, MissingCoordinateFieldRefused) {
  PointSet set;
  // A shallow copy that shares the fixture's fields and frees nothing; lowering nfields hides Y
  // and Z although their slots are still filled.
  Dataset partial = set.ds;
  partial.nfields = 3;  // the two attributes and X only
  const auto path = std::filesystem::temp_directory_path() / ("quandor-crossplot-x-" + std::to_string(::getpid()));
  EXPECT_FALSE(SaveSelectedCells(&partial, set.slots[0], set.slots[1], CrossplotBox{}, true, path.c_str()));
  // The refusal must come without leaving a file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}
