// The scene export against the peers of the design files: a moved dataset
// and one resampled from it, exported as a drawing and as a DGN file and
// read by ezdxf and by GDAL's ogr2ogr (through
// tests/exchange/design/design_oracle.py): the peers find every coordinate
// where the datasets are drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/exchange/design/design_test_support.h"
#include "tests/exchange/ui/design_export_fixture.h"

namespace {

using namespace design_export;

bool PeersPresent() {
  int status = 0;
  design_test::Run("ogr2ogr --version >/dev/null 2>&1 && /usr/bin/python3 -c 'import ezdxf' 2>/dev/null", &status);
  return status == 0;
}

// The box of a peer's coordinates (x, y, z in turn) and how many fell
// outside `box` (a thousandth of a unit allowed).
struct PeerBox {
  double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  std::size_t points = 0;
  std::size_t outside = 0;
  void take(const std::vector<double>& xyz, const std::array<double, 6>& box) {
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3, ++points)
      for (int a = 0; a < 3; ++a) {
        const double v = xyz[i + a];
        low[a] = std::min(low[a], v);
        high[a] = std::max(high[a], v);
        outside += v < box[2 * a] - 1e-3 || v > box[2 * a + 1] + 1e-3;
      }
  }
  void expect_fills(const std::array<double, 6>& box) const {
    EXPECT_GT(points, 100u);
    EXPECT_EQ(outside, 0u);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(low[a], box[2 * a], 1e-3) << a;
      EXPECT_NEAR(high[a], box[2 * a + 1], 1e-3) << a;
    }
  }
};

std::vector<double> numbers(const std::vector<std::string>& words, std::size_t from) {
  std::vector<double> out;
  for (std::size_t i = from; i < words.size(); ++i) out.push_back(std::strtod(words[i].c_str(), nullptr));
  return out;
}

// The words of each line a peer prints for `path` (design_oracle.py's
// command `command`) that starts with `tag`.
std::vector<std::vector<std::string>> peer_lines(const std::string& command, const std::string& path,
                                                 const std::string& tag) {
  std::vector<std::vector<std::string>> found;
  const std::string out = design_test::Run(design_test::Oracle() + command + " '" + path + "' 2>/dev/null");
  for (const std::string& line : design_test::Lines(out)) {
    auto w = design_test::Words(line);
    if (!w.empty() && w[0] == tag) found.push_back(std::move(w));
  }
  return found;
}

// Every coordinate of every feature ogr2ogr reads (3-D geometries).
PeerBox ogr_box(const std::string& path, const std::array<double, 6>& box) {
  PeerBox found;
  for (const auto& w : peer_lines("ogr", path, "F")) {
    if (w.size() < 8) continue;
    const std::vector<double> xyz = numbers(w, 8);
    EXPECT_EQ(xyz.size() % 3, 0u) << w[1];
    found.take(xyz, box);
  }
  return found;
}

// Every corner of every 3DFACE and vertex of every POLYLINE ezdxf reads.
PeerBox ezdxf_box(const std::string& path, const std::array<double, 6>& box) {
  PeerBox found;
  for (const auto& w : peer_lines("ezdxf-read", path, "E")) {
    if (w.size() > 4 && w[1] == "3DFACE") found.take(numbers(w, 4), box);
    if (w.size() > 5 && w[1] == "POLYLINE") found.take(numbers(w, 5), box);  // after the closed flag
  }
  return found;
}

// The same scene near the storage origin and at map coordinates (a
// UTM-like place, in metres): the peers find it where it is drawn, the DGN
// file through the global origin the export gave it.
TEST_F(DesignExportTest, PeersReadAMovedSceneWhereItIsDrawn) {
  if (!PeersPresent()) GTEST_SKIP() << "ogr2ogr or python3-ezdxf is not installed";
  for (const std::array<double, 3> at : {std::array<double, 3>{0, 0, 0}, {500000.04, 4500000.04, 1000}}) {
    SCOPED_TRACE(at[0]);
    const std::array<double, 6> box = moved_scene(at);
    for (const bool drawing : {true, false}) {
      const std::string target = folder + (drawing ? "/walk.dxf" : "/walk.dgn");
      SCOPED_TRACE(target);
      std::remove(target.c_str());
      ASSERT_EQ(export_to(target, {CDgnExportDlg::kIdcAllFilledOn}), kStatusSuccess);
      ogr_box(target, box).expect_fills(box);
      if (drawing) ezdxf_box(target, box).expect_fills(box);
    }
  }
}

}  // namespace
