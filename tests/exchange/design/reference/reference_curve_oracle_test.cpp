// B-spline curves of attached drawings against their peers: DXF SPLINEs
// (control points, rational, non-uniform, closed, fit points with and
// without end tangents, closed fit points) and DGN B-spline curves
// (rational with interior knots, closed, closed with the knots of its
// period) written by ezdxf and the fixture writer of
// tests/exchange/design/design_oracle.py, read by our components, converted
// as the attach converts them, and compared with the curve ezdxf or SciPy
// evaluates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/design/reference/reference_convert.h"
#include "exchange/design/reference/reference_spline.h"
#include "model/status_codes.h"
#include "tests/exchange/design/design_test_support.h"
#include "tests/exchange/design/reference/curve_distance.h"

namespace {

using design_test::Lines;
using design_test::Words;

struct PeerCurve {
  std::string name;
  std::vector<DesignPoint> points;
};

struct PeerFile {
  std::string path;
  std::vector<PeerCurve> curves;
};

std::vector<PeerFile> curve_fixtures(const std::string& folder) {
  std::vector<PeerFile> files;
  for (const std::string& line :
       Lines(design_test::Run(design_test::Oracle() + "curve-fixtures '" + folder + "' 2>/dev/null"))) {
    const auto w = Words(line);
    if (w.size() == 2 && w[0] == "FILE") files.push_back({w[1], {}});
    if (w.size() < 3 || w[0] != "CURVE" || files.empty()) continue;
    PeerCurve c{w[1], {}};
    const std::size_t n = std::stoul(w[2]);
    if (w.size() != 3 + 3 * n) continue;
    for (std::size_t i = 0; i < n; ++i)
      c.points.push_back({std::stod(w[3 + 3 * i]), std::stod(w[4 + 3 * i]), std::stod(w[5 + 3 * i])});
    files.back().curves.push_back(std::move(c));
  }
  return files;
}

TEST(ReferenceCurveOracle, CurvesAreDrawnWhereTheirPeersEvaluateThem) {
  int status = 0;
  design_test::Run("/usr/bin/python3 -c 'import ezdxf, scipy' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "python3-ezdxf or python3-scipy is not installed";
  design_test::ScratchDir dir;
  design_test::CacheScope cache;
  const auto files = curve_fixtures(dir.path());
  ASSERT_EQ(files.size(), 2u);
  std::size_t curves = 0;
  for (const PeerFile& file : files) {
    const int kind = file.path.ends_with(".dgn") ? kDesignKindDgn : kDesignKindDxf;
    const auto read = design_test::ReadDesign(kind, file.path);
    ASSERT_EQ(read.read, 0) << file.path << ": " << read.error;
    ASSERT_EQ(read.elements.size(), file.curves.size()) << file.path;
    for (std::size_t i = 0; i < file.curves.size(); ++i) {
      const PeerCurve& peer = file.curves[i];
      ASSERT_EQ(read.elements[i].type, kElementSplineCurve) << peer.name;
      CadElementGroup group;
      ASSERT_EQ(ConvertDesignElement(read.elements[i], 1.0, 0, group), kStatusSuccess) << peer.name;
      ASSERT_EQ(group.element_count, 1) << peer.name;
      const std::vector<DesignPoint> drawn = curve_test::Positions(group.elements[0]);
      // Within twice the chord height of the curve's size (the drawing
      // takes it of the poles' box, which for these curves is less than
      // twice the curve's own), both ways: the polyline lies on the curve
      // and covers all of it.
      const double size = curve_test::Diagonal(peer.points);
      const double allowed = 2.0 * kDesignCurveChordHeight * size;
      EXPECT_LE(curve_test::Distance(drawn, peer.points), allowed) << peer.name << " off its curve";
      EXPECT_LE(curve_test::Distance(peer.points, drawn), allowed) << peer.name << " misses part of its curve";
      EXPECT_NEAR(drawn.front().x, peer.points.front().x, allowed) << peer.name;
      EXPECT_NEAR(drawn.back().y, peer.points.back().y, allowed) << peer.name;
      ++curves;
    }
  }
  EXPECT_EQ(curves, 10u);
}

}  // namespace
