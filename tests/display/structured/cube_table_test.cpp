// The marching-cubes case table built from its rules, checked against the
// rows fixed by hand, the complement rule and the classic case statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "display/structured/cells.h"

namespace {

using Triangle = std::array<int, 3>;

// The triangles of a row (edge numbers), strips unfolded with alternating
// winding.
std::vector<Triangle> triangles_of(const CubeCase& c) {
  std::vector<Triangle> out;
  int at = 0;
  for (int g = 0; g < 2; ++g) {
    const int kind = c.group[g][0], count = c.group[g][1];
    if (kind == 1) {
      for (int m = 0; m + 2 < count; ++m) {
        Triangle t = m % 2 == 0 ? Triangle{c.edges[at + m], c.edges[at + m + 1], c.edges[at + m + 2]}
                                : Triangle{c.edges[at + m + 1], c.edges[at + m], c.edges[at + m + 2]};
        out.push_back(t);
      }
      at += count;
    } else if (kind == 2) {
      for (int t = 0; t < count; ++t, at += 3) out.push_back({c.edges[at], c.edges[at + 1], c.edges[at + 2]});
    }
  }
  return out;
}

// The boundary of a set of triangles as directed edge pairs: the polygons
// they form, independent of how each polygon is cut into triangles.
std::multiset<std::pair<int, int>> boundary(const std::vector<Triangle>& tris) {
  std::multiset<std::pair<int, int>> directed;
  for (const auto& t : tris)
    for (int e = 0; e < 3; ++e) directed.insert({t[e], t[(e + 1) % 3]});
  std::multiset<std::pair<int, int>> out;
  for (const auto& d : directed)
    if (!directed.count({d.second, d.first})) out.insert(d);
  return out;
}

struct FixedRow {
  int index;
  unsigned mask;
  std::vector<std::vector<int>> strips;
  std::vector<Triangle> triangles;
};

std::vector<Triangle> unfold(const FixedRow& r) {
  std::vector<Triangle> out = r.triangles;
  for (const auto& s : r.strips)
    for (std::size_t m = 0; m + 2 < s.size(); ++m)
      out.push_back(m % 2 == 0 ? Triangle{s[m], s[m + 1], s[m + 2]} : Triangle{s[m + 1], s[m], s[m + 2]});
  return out;
}

TEST(CubeCaseTable, MatchesTheRowsFixedByHand) {
  const std::vector<FixedRow> fixed = {
      {1, 0x8C0, {}, {{11, 7, 6}}},
      {3, 0xCA0, {{7, 5, 11, 10}}, {}},
      {6, 0x650, {{9, 10, 4, 6}}, {}},
      {7, 0xE90, {{10, 11, 9, 7, 4}}, {}},
      {15, 0xF00, {{9, 10, 8, 11}}, {}},
      {21, 0x2FC, {{6, 2, 7, 3}}, {{4, 9, 5}}},
      {24, 0x99C, {}, {{11, 2, 3}, {7, 8, 4}}},
      {31, 0x70C, {{3, 8, 10, 9}}, {{2, 3, 10}}},
      {60, 0xFAA, {{9, 5, 8, 7}, {1, 3, 10, 11}}, {}},
      {85, 0x0FF, {{0, 1, 4, 5}, {3, 7, 2, 6}}, {}},
      {105, 0xF55, {{6, 11, 4, 8}, {10, 9, 2, 0}}, {}},
      {128, 0x109, {}, {{8, 3, 0}}},
      {252, 0xCA0, {{7, 11, 5, 10}}, {}},
      {254, 0x8C0, {}, {{11, 6, 7}}},
  };
  for (const auto& f : fixed) {
    SCOPED_TRACE(f.index);
    const CubeCase& row = g_cubeCaseTable[f.index];
    EXPECT_EQ(row.edge_mask, f.mask);
    EXPECT_EQ(boundary(triangles_of(row)), boundary(unfold(f)));
    EXPECT_EQ(triangles_of(row).size(), unfold(f).size());
  }
}

TEST(CubeCaseTable, TheRowsFixedByHandKeepTheirDiagonals) {
  // The hand-fixed rows as triangles with their winding, not only as
  // polygons: each polygon is split along the classic table's diagonals.
  const std::vector<FixedRow> fixed = {
      {3, 0xCA0, {{7, 5, 11, 10}}, {}},          {6, 0x650, {{9, 10, 4, 6}}, {}},
      {7, 0xE90, {{10, 11, 9, 7, 4}}, {}},       {15, 0xF00, {{9, 10, 8, 11}}, {}},
      {21, 0x2FC, {{6, 2, 7, 3}}, {{4, 9, 5}}},  {31, 0x70C, {{3, 8, 10, 9}}, {{2, 3, 10}}},
      {60, 0xFAA, {{9, 5, 8, 7}, {1, 3, 10, 11}}, {}}, {85, 0x0FF, {{0, 1, 4, 5}, {3, 7, 2, 6}}, {}},
      {105, 0xF55, {{6, 11, 4, 8}, {10, 9, 2, 0}}, {}}, {252, 0xCA0, {{7, 11, 5, 10}}, {}},
  };
  auto turned = [](std::vector<Triangle> ts) {
    for (Triangle& t : ts) std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    std::sort(ts.begin(), ts.end());
    return ts;
  };
  for (const auto& f : fixed) EXPECT_EQ(turned(triangles_of(g_cubeCaseTable[f.index])), turned(unfold(f))) << f.index;
}

TEST(CubeCaseTable, ComplementsShareTheirCutEdges) {
  for (int c = 0; c < 256; ++c) EXPECT_EQ(g_cubeCaseTable[c].edge_mask, g_cubeCaseTable[255 - c].edge_mask) << c;
}

TEST(CubeCaseTable, EdgeMaskIsTheSetOfEdgesWithCornersOnBothSides) {
  for (int c = 0; c < 256; ++c) {
    unsigned mask = 0;
    for (int e = 0; e < 12; ++e) {
      const int a = g_cubeEdgeCorners[0][e], b = g_cubeEdgeCorners[1][e];
      if (((c >> (7 - a)) & 1) != ((c >> (7 - b)) & 1)) mask |= 1u << e;
    }
    EXPECT_EQ(g_cubeCaseTable[c].edge_mask, mask) << c;
    EXPECT_EQ(g_cubeCaseTable[c].zero, 0);
  }
}

TEST(CubeCaseTable, HasTheClassicTriangleCountsAndShapes) {
  std::map<int, int> cases_with;
  for (int c = 0; c < 256; ++c) {
    const CubeCase& row = g_cubeCaseTable[c];
    const auto tris = triangles_of(row);
    ++cases_with[int(tris.size())];
    int edges = 0;
    for (int g = 0; g < 2; ++g) {
      if (row.group[g][0] == 1) {
        EXPECT_GE(row.group[g][1], 4) << c;
        EXPECT_LE(row.group[g][1], 6) << c;
        edges += row.group[g][1];
      } else if (row.group[g][0] == 2) {
        edges += 3 * row.group[g][1];
      }
    }
    EXPECT_LE(edges, 12) << c;
    // Every vertex lies on a cut edge, and every cut edge is used.
    unsigned used = 0;
    for (const auto& t : tris)
      for (int e : t) used |= 1u << e;
    EXPECT_EQ(used, row.edge_mask) << c;
  }
  EXPECT_EQ(cases_with[0], 2);
  EXPECT_EQ(cases_with[1], 16);
  EXPECT_EQ(cases_with[2], 50);
  EXPECT_EQ(cases_with[3], 80);
  EXPECT_EQ(cases_with[4], 76);
  EXPECT_EQ(cases_with[5], 32);
}

bool has_ambiguous_face(int c) {
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
  for (const auto& f : faces) {
    int bit[4];
    for (int s = 0; s < 4; ++s) bit[s] = (c >> (7 - f[s])) & 1;
    if (bit[0] == bit[2] && bit[1] == bit[3] && bit[0] != bit[1]) return true;
  }
  return false;
}

// Complements give the same polygons wound the other way, except where a
// face is ambiguous: both sides then cut off their own corners above.
TEST(CubeCaseTable, ComplementsAreReversedPolygons) {
  for (int c = 0; c < 256; ++c) {
    if (has_ambiguous_face(c)) continue;
    auto a = boundary(triangles_of(g_cubeCaseTable[c]));
    std::multiset<std::pair<int, int>> reversed;
    for (const auto& e : boundary(triangles_of(g_cubeCaseTable[255 - c]))) reversed.insert({e.second, e.first});
    EXPECT_EQ(a, reversed) << c;
  }
}

}  // namespace
