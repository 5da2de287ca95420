// The 256-case marching-cubes table, built once from its rules.
//
// Corner c carries bit 2^(7 - c) of the case index; a set bit means the
// corner lies above the threshold. For each case the surface consists of
// one polygon per group of corners that the surface cuts off:
//   - on a face whose four edges are all cut (two diagonal corners above,
//     two below) the two corners above are cut off singly, whatever the
//     other corners do: the classic table's choice. A case and its
//     complement therefore give the same polygons wound the other way only
//     when no face of the case is ambiguous;
//   - the polygon's vertices are the cut edges in order around it, wound
//     counter-clockwise seen from the side above the threshold (its normal
//     points toward increasing values).
// A triangle goes into a group of separate triangles; a polygon of four to
// six vertices becomes a strip p0, p1, pn-1, p2, pn-2, ...; a heptagon
// gives one triangle to the triangle group and the hexagon left a strip.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "display/structured/isopara.h"

const std::int8_t g_cubeEdgeCorners[2][12] = {{0, 1, 3, 0, 4, 5, 7, 4, 0, 1, 2, 3},
                                              {1, 2, 2, 3, 5, 6, 6, 7, 4, 5, 6, 7}};

namespace {

constexpr int kCornerPos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};

int edge_of(int a, int b) {
  for (int e = 0; e < 12; ++e)
    if ((g_cubeEdgeCorners[0][e] == a && g_cubeEdgeCorners[1][e] == b) ||
        (g_cubeEdgeCorners[0][e] == b && g_cubeEdgeCorners[1][e] == a))
      return e;
  return -1;
}

bool above(int cs, int c) { return ((cs >> (7 - c)) & 1) != 0; }

void midpoint(int e, double p[3]) {
  for (int x = 0; x < 3; ++x)
    p[x] = 0.5 * (kCornerPos[g_cubeEdgeCorners[0][e]][x] + kCornerPos[g_cubeEdgeCorners[1][e]][x]);
}

}  // namespace

std::vector<std::vector<int>> CubeCasePolygons(int cs, const int (&faces)[6][4]) {
  const bool isolate_above = true;
  std::vector<std::array<int, 2>> links[12];
  std::vector<int> partner[12];
  for (const auto& f : faces) {
    int cut[4], n = 0;
    for (int s = 0; s < 4; ++s) {
      const int a = f[s], b = f[(s + 1) % 4];
      if (above(cs, a) != above(cs, b)) cut[n++] = edge_of(a, b);
    }
    if (n == 2) {
      partner[cut[0]].push_back(cut[1]);
      partner[cut[1]].push_back(cut[0]);
    } else if (n == 4) {
      for (int s = 0; s < 4; ++s) {
        const int x = f[s];
        if (above(cs, x) != isolate_above) continue;
        const int e1 = edge_of(f[(s + 3) % 4], x), e2 = edge_of(x, f[(s + 1) % 4]);
        partner[e1].push_back(e2);
        partner[e2].push_back(e1);
      }
    }
  }
  std::vector<std::vector<int>> loops;
  bool used[12] = {};
  for (int start = 0; start < 12; ++start) {
    if (used[start] || partner[start].empty()) continue;
    std::vector<int> loop{start};
    used[start] = true;
    int prev = -1, cur = start;
    for (;;) {
      int next = partner[cur][0] != prev ? partner[cur][0] : partner[cur][1];
      if (partner[cur].size() == 2 && partner[cur][0] == partner[cur][1]) next = partner[cur][0];
      if (next == start) break;
      if (used[next]) break;
      used[next] = true;
      loop.push_back(next);
      prev = cur;
      cur = next;
    }
    // Orientation: the polygon's normal must point toward the corners above.
    double nrm[3] = {0, 0, 0};
    const std::size_t m = loop.size();
    for (std::size_t v = 0; v < m; ++v) {
      double p[3], q[3];
      midpoint(loop[v], p);
      midpoint(loop[(v + 1) % m], q);
      nrm[0] += (p[1] - q[1]) * (p[2] + q[2]);
      nrm[1] += (p[2] - q[2]) * (p[0] + q[0]);
      nrm[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    double dot = 0;
    for (int e : loop) {
      int a = g_cubeEdgeCorners[0][e], b = g_cubeEdgeCorners[1][e];
      if (!above(cs, a)) std::swap(a, b);
      for (int x = 0; x < 3; ++x) dot += nrm[x] * (kCornerPos[a][x] - kCornerPos[b][x]);
    }
    if (dot < 0) std::reverse(loop.begin(), loop.end());
    loops.push_back(loop);
  }
  return loops;
}

namespace {

std::vector<std::vector<int>> polygons_of(int cs) { return CubeCasePolygons(cs, kFaces); }

struct Table {
  CubeCase rows[256];
  Table() {
    std::memset(rows, 0, sizeof rows);
    for (int cs = 0; cs < 256; ++cs) {
      CubeCase& row = rows[cs];
      for (int e = 0; e < 12; ++e)
        if (above(cs, g_cubeEdgeCorners[0][e]) != above(cs, g_cubeEdgeCorners[1][e])) row.edge_mask |= 1u << e;
      auto loops = polygons_of(cs);
      std::vector<int> triangles;
      std::vector<std::vector<int>> strips;
      for (auto l : loops) {
        // A polygon of seven cut edges: one triangle off it, the rest a strip.
        while (l.size() > 6) {
          triangles.insert(triangles.end(), {l[0], l[1], l[2]});
          l.erase(l.begin() + 1);
        }
        if (l.size() == 3) {
          triangles.insert(triangles.end(), l.begin(), l.end());
        } else {
          std::vector<int> s{l[0]};
          int lo = 1, hi = int(l.size()) - 1;
          while (lo <= hi) {
            s.push_back(l[lo++]);
            if (lo <= hi) s.push_back(l[hi--]);
          }
          strips.push_back(s);
        }
      }
      int g = 0, k = 0;
      for (auto& s : strips) {
        if (g >= 2) break;
        row.group[g][0] = 1;
        row.group[g][1] = std::int8_t(s.size());
        for (int e : s) row.edges[k++] = std::int8_t(e);
        ++g;
      }
      if (!triangles.empty() && g < 2) {
        row.group[g][0] = 2;
        row.group[g][1] = std::int8_t(triangles.size() / 3);
        for (int e : triangles) row.edges[k++] = std::int8_t(e);
      }
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

const CubeCase* const g_cubeCaseTable = table().rows;
