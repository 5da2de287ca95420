// Design files from other programs and damaged ones, read through the
// components (fixtures in data/), and what the DXF writer makes of concave
// fills, non-finite numbers and a file system that stops taking bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/design/translator.h"
#include "tests/exchange/design/design_test_support.h"

namespace design_file_cases {

std::string Fixture(const std::string& name) {
  return std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/design/data/" + name;
}

// Area of the polygon through the points, projected on z = 0.
double PlanArea(const std::vector<DesignPoint>& p) {
  double twice = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const DesignPoint& a = p[i];
    const DesignPoint& b = p[(i + 1) % p.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::fabs(twice) / 2.0;
}

// Whether (x, y) lies strictly inside the polygon (even-odd rule).
bool Inside(const std::vector<DesignPoint>& p, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) in = !in;
  }
  return in;
}

TEST(DesignFileCases, FilesFromOtherProgramsReadAsTheyWereDrawn) {
  design_test::CacheScope cache;
  struct Case {
    const char* file;
    int kind;
    std::vector<int> types;  // the elements read, by type
  } cases[] = {
      // A polygon with a hole that ogr2ogr writes as a cell of two shapes.
      {"cell_polygon_with_hole.dgn", kDesignKindDgn, {6, 6}},
      // A line in model space and one in paper space: the model only.
      {"paperspace_line.dxf", kDesignKindDxf, {3}},
  };
  for (const Case& c : cases) {
    const design_test::ReadResult r = design_test::ReadDesign(c.kind, Fixture(c.file));
    ASSERT_EQ(r.open, 0) << c.file << ": " << r.error;
    EXPECT_EQ(r.read, 0) << c.file;
    std::vector<int> types;
    for (const TranslatorElement& e : r.elements) types.push_back(e.type);
    EXPECT_EQ(types, c.types) << c.file;
  }
  // The cell's shapes: an outer ring and a hole inside it, on the cell's level.
  const design_test::ReadResult cell = design_test::ReadDesign(kDesignKindDgn, Fixture("cell_polygon_with_hole.dgn"));
  ASSERT_EQ(cell.elements.size(), 2u);
  const auto& outer = std::get<DesignPointList>(cell.elements[0].geometry).points;
  const auto& hole = std::get<DesignPointList>(cell.elements[1].geometry).points;
  EXPECT_GT(PlanArea(outer), PlanArea(hole));
  for (const DesignPoint& p : hole) EXPECT_TRUE(Inside(outer, p.x, p.y));
  EXPECT_EQ(cell.elements[0].level, 12);
  // Only model space enters the drawing (and so the fit).
  const design_test::ReadResult paper = design_test::ReadDesign(kDesignKindDxf, Fixture("paperspace_line.dxf"));
  ASSERT_EQ(paper.elements.size(), 1u);
  EXPECT_EQ(std::get<DesignLine>(paper.elements[0].geometry).end.x, 1.0);
  // A cell whose kinds are not asked for gives nothing.
  DesignReadOptions lines_only;
  lines_only.element_types = 1u << 3;
  EXPECT_TRUE(design_test::ReadDesign(kDesignKindDgn, Fixture("cell_polygon_with_hole.dgn"), &lines_only)
                  .elements.empty());
}

TEST(DesignFileCases, DamagedFilesAreRefusedWithTheReason) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string ellipse = dir.File("ellipse.dxf"), arc = dir.File("arc.dxf");
  // Parameters that overflow the sweep: no number to draw.
  design_test::WriteText(ellipse,
                         "  0\nSECTION\n  2\nENTITIES\n  0\nELLIPSE\n  8\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n2.0\n"
                         " 21\n0.0\n 31\n0.0\n 40\n0.5\n 41\n-1e308\n 42\n1e308\n  0\nENDSEC\n  0\nEOF\n");
  design_test::WriteText(arc,
                         "  0\nSECTION\n  2\nENTITIES\n  0\nARC\n  8\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 40\n1.0\n"
                         " 50\n-1e308\n 51\n1e308\n  0\nENDSEC\n  0\nEOF\n");
  struct Case {
    std::string path;
    int kind;
    const char* reason;
  } cases[] = {
      {Fixture("dgn_cut_one_byte_past_element.dgn"), kDesignKindDgn, "cut off"},
      {ellipse, kDesignKindDxf, "ELLIPSE entity's geometry is not finite"},
      {arc, kDesignKindDxf, "ARC entity's geometry is not finite"},
  };
  for (const Case& c : cases) {
    const design_test::ReadResult r = design_test::ReadDesign(c.kind, c.path);
    EXPECT_EQ(r.open, kDesignErrorFormat) << c.path;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.path << ": " << r.error;
  }
  // Nothing of it is written either: such a seed is refused.
  std::vector<TranslatorElement> none;
  for (const std::string& seed : {ellipse, arc}) {
    const design_test::WriteResult w = design_test::WriteDesign(kDesignKindDxf, dir.File("out.dxf"), none,
                                                                seed.c_str());
    EXPECT_EQ(w.create, kDesignErrorSeed) << seed;
    EXPECT_FALSE(design_test::Exists(dir.File("out.dxf")));
  }
}

TEST(DesignFileCases, ConcaveFillsAreCoveredExactly) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  // Filled outlines (closed) and the area each covers.
  const std::vector<std::vector<DesignPoint>> outlines = {
      // An L of area 20: a fan from its first corner covers 36.
      {{0, 0, 0}, {6, 0, 0}, {6, 2, 0}, {2, 2, 0}, {2, 6, 0}, {0, 6, 0}},
      // A quadrilateral with a notch at its third corner.
      {{0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {0, 4, 0}},
      // A comb, clockwise.
      {{0, 0, 0}, {0, 3, 0}, {1, 3, 0}, {1, 1, 0}, {2, 1, 0}, {2, 3, 0}, {3, 3, 0}, {3, 0, 0}},
      // A convex hexagon.
      {{2, 0, 0}, {4, 1, 0}, {4, 3, 0}, {2, 4, 0}, {0, 3, 0}, {0, 1, 0}},
  };
  for (const auto& outline : outlines) {
    std::vector<DesignPoint> closed = outline;
    closed.push_back(outline.front());
    TranslatorElement e = design_test::LineString(closed, 1, 0x020000FF);
    std::get<DesignPointList>(e.geometry).form = 2;
    std::get<DesignPointList>(e.geometry).closure = 1;
    e.shape_code = 13;
    e.fill_color = e.color;
    std::vector<TranslatorElement> in{e};
    const std::string path = dir.File("fill.dxf");
    ASSERT_EQ(design_test::WriteDesign(kDesignKindDxf, path, in).close, 1);
    const design_test::ReadResult r = design_test::ReadDesign(kDesignKindDxf, path);
    ASSERT_EQ(r.read, 0);
    double covered = 0.0;
    for (const TranslatorElement& face : r.elements) {
      ASSERT_EQ(face.type, 14);
      const auto& c = std::get<DesignComplex>(face.geometry).components;
      ASSERT_EQ(c.size(), 1u);
      std::vector<DesignPoint> corners = std::get<DesignPointList>(c[0].geometry).points;
      corners.pop_back();  // the closing point
      // A face of four corners is drawn as the triangles 0-1-2 and 0-2-3.
      std::vector<std::vector<DesignPoint>> triangles = {{corners[0], corners[1], corners[2]}};
      if (corners.size() == 4) triangles.push_back({corners[0], corners[2], corners[3]});
      for (const auto& t : triangles) {
        covered += PlanArea(t);
        const double cx = (t[0].x + t[1].x + t[2].x) / 3, cy = (t[0].y + t[1].y + t[2].y) / 3;
        EXPECT_TRUE(Inside(outline, cx, cy)) << cx << " " << cy;
      }
    }
    EXPECT_NEAR(covered, PlanArea(outline), 1e-9);
  }
  // An outline that crosses itself has no fill to give.
  TranslatorElement bow = design_test::LineString({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}}, 1, 0x020000FF);
  std::get<DesignPointList>(bow.geometry).form = 2;
  std::get<DesignPointList>(bow.geometry).closure = 1;
  bow.shape_code = 13;
  bow.fill_color = bow.color;
  std::vector<TranslatorElement> in{bow};
  const design_test::WriteResult w = design_test::WriteDesign(kDesignKindDxf, dir.File("bow.dxf"), in);
  EXPECT_EQ(w.write, kDesignErrorArgument);
  EXPECT_EQ(w.close, 0);
}

TEST(DesignFileCases, AWriteCutShortGivesTheSystemsReason) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  // More than the writers buffer, so that a write fails while elements
  // are written and not only when the file is closed.
  std::vector<DesignPoint> points;
  for (int i = 0; i < 200000; ++i) points.push_back({i * 0.5, i * 0.25, 1.0});
  for (int kind : {kDesignKindDgn, kDesignKindDxf}) {
    std::vector<TranslatorElement> in;
    for (std::size_t at = 0; at < points.size(); at += 100)
      in.push_back(design_test::LineString({points.begin() + at, points.begin() + at + 100}, 1, 0x020000FF));
    const std::string path = dir.File(kind == kDesignKindDgn ? "big.dgn" : "big.dxf");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const design_test::WriteResult w = design_test::WriteDesign(kind, path, in);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_NE(w.write, 0) << kind;
    EXPECT_EQ(w.close, 0) << kind;
    EXPECT_NE(w.error.find(std::strerror(EFBIG)), std::string::npos) << kind << ": " << w.error;
    EXPECT_FALSE(design_test::Exists(path));
    EXPECT_EQ(dir.Files().size(), 0u);  // no temporary is left
  }
}

}  // namespace design_file_cases
