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
// Each polygon is split into triangles once (CubeCaseSplitOf): a fan from
// the polygon's first cut point, except in the rows whose diagonals the
// classic table fixes. The isosurface area is measured over that split and
// the drawing draws it: a polygon's triangles become one strip where they
// chain (at most six vertices), the rest go into a group of separate
// triangles, so what is measured is exactly what is shown.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "display/structured/cells.h"

namespace {

constexpr int kCornerPos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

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

using Tri = std::array<int, 3>;

// The faces in the order that fixes where each polygon's walk starts, and
// with it the split below: the first cut point of a polygon is the common
// corner of the triangles of its fan.
constexpr int kSplitFaces[6][4] = {{0, 1, 2, 3}, {1, 2, 6, 5}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}};

// Rows whose diagonals are the classic table's rather than the fan's: their
// triangles as the classic table lists them (winding set from the polygon).
struct PinnedRow {
  int cs;
  std::vector<Tri> triangles;
};
const std::vector<PinnedRow>& pinned_rows() {
  static const std::vector<PinnedRow> rows = {
      {6, {{9, 10, 4}, {10, 4, 6}}},
      {21, {{6, 2, 7}, {2, 7, 3}, {4, 9, 5}}},
      {31, {{2, 3, 10}, {3, 8, 10}, {8, 10, 9}}},
      {60, {{9, 5, 8}, {5, 8, 7}, {1, 3, 10}, {3, 10, 11}}},
      {85, {{0, 1, 4}, {1, 4, 5}, {3, 7, 2}, {7, 2, 6}}},
      {105, {{6, 11, 4}, {11, 4, 8}, {10, 9, 2}, {9, 2, 0}}},
      {252, {{7, 11, 5}, {11, 5, 10}}},
  };
  return rows;
}

// The triangle {a, b, c} of `loop` wound as the loop runs; false when one
// of its corners is not on the loop.
bool wound_as(const std::vector<int>& loop, const Tri& t, Tri& out) {
  std::array<std::pair<std::size_t, int>, 3> at;
  for (int v = 0; v < 3; ++v) {
    const auto it = std::find(loop.begin(), loop.end(), t[v]);
    if (it == loop.end()) return false;
    at[v] = {std::size_t(it - loop.begin()), t[v]};
  }
  std::sort(at.begin(), at.end());
  out = {at[0].second, at[1].second, at[2].second};
  return true;
}

// A triangle turned so that it starts with its smallest edge number (the
// same triangle with the same winding compares equal).
Tri canonical(Tri t) {
  while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
  return t;
}

// Each case's polygons with their triangles.
struct SplitPolygon {
  std::vector<int> loop;
  std::vector<Tri> triangles;
};

std::vector<SplitPolygon> split_of(int cs) {
  std::vector<SplitPolygon> out;
  const PinnedRow* pin = nullptr;
  for (const PinnedRow& r : pinned_rows())
    if (r.cs == cs) pin = &r;
  for (const auto& loop : CubeCasePolygons(cs, kSplitFaces)) {
    SplitPolygon p{loop, {}};
    if (pin) {
      for (const Tri& t : pin->triangles) {
        Tri w;
        if (wound_as(loop, t, w)) p.triangles.push_back(w);
      }
    }
    if (p.triangles.size() != loop.size() - 2) {
      p.triangles.clear();
      for (std::size_t v = 1; v + 1 < loop.size(); ++v) p.triangles.push_back({loop[0], loop[v], loop[v + 1]});
    }
    out.push_back(std::move(p));
  }
  return out;
}

struct SplitTable {
  CubeCaseSplit rows[256];
  SplitTable() {
    std::memset(rows, 0, sizeof rows);
    for (int cs = 0; cs < 256; ++cs) {
      CubeCaseSplit& row = rows[cs];
      for (const SplitPolygon& p : split_of(cs))
        for (const Tri& t : p.triangles) {
          if (row.count >= 5) break;
          for (int v = 0; v < 3; ++v) row.edges[row.count][v] = std::int8_t(t[v]);
          ++row.count;
        }
    }
  }
};

const SplitTable& split_table() {
  static const SplitTable t;
  return t;
}

// The longest strip (at most six vertices) of the polygon's own triangles,
// each with its winding (strips alternate: the odd triangles of a strip are
// read second vertex first); empty when none of four or more vertices
// exists.
std::vector<int> strip_of(const SplitPolygon& p) {
  std::vector<Tri> wanted;
  for (const Tri& t : p.triangles) wanted.push_back(canonical(t));
  const int m = int(p.loop.size());
  std::vector<int> seq;
  std::vector<char> used(std::size_t(m), 0);
  std::vector<int> best;
  // Depth-first over sequences of loop vertices; every new vertex must close
  // a wanted triangle with the two before it.
  std::function<void()> grow = [&]() {
    if (seq.size() > best.size()) best = seq;
    if (seq.size() == std::size_t(std::min(m, 6)) || best.size() == std::size_t(std::min(m, 6))) return;
    for (int v = 0; v < m; ++v) {
      if (used[std::size_t(v)]) continue;
      const int e = p.loop[std::size_t(v)];
      const std::size_t k = seq.size();
      if (k >= 2) {
        const Tri t = k % 2 == 0 ? Tri{seq[k - 2], seq[k - 1], e} : Tri{seq[k - 1], seq[k - 2], e};
        if (std::find(wanted.begin(), wanted.end(), canonical(t)) == wanted.end()) continue;
      }
      used[std::size_t(v)] = 1;
      seq.push_back(e);
      grow();
      seq.pop_back();
      used[std::size_t(v)] = 0;
    }
  };
  grow();
  if (best.size() < 4) best.clear();
  return best;
}

// The triangles of a strip, with their windings.
std::vector<Tri> unfold(const std::vector<int>& s) {
  std::vector<Tri> out;
  for (std::size_t m = 0; m + 2 < s.size(); ++m)
    out.push_back(canonical(m % 2 == 0 ? Tri{s[m], s[m + 1], s[m + 2]} : Tri{s[m + 1], s[m], s[m + 2]}));
  return out;
}

struct Table {
  CubeCase rows[256];
  Table() {
    std::memset(rows, 0, sizeof rows);
    for (int cs = 0; cs < 256; ++cs) {
      CubeCase& row = rows[cs];
      for (int e = 0; e < 12; ++e)
        if (above(cs, g_cubeEdgeCorners[0][e]) != above(cs, g_cubeEdgeCorners[1][e])) row.edge_mask |= 1u << e;
      // The drawing draws the measured split: each polygon's triangles as
      // one strip where they chain, the rest as separate triangles.
      std::vector<int> triangles;
      std::vector<std::vector<int>> strips;
      for (const SplitPolygon& p : split_of(cs)) {
        std::vector<int> s = p.triangles.size() >= 2 && strips.size() < 2 ? strip_of(p) : std::vector<int>{};
        const std::vector<Tri> in_strip = unfold(s);
        for (const Tri& t : p.triangles)
          if (std::find(in_strip.begin(), in_strip.end(), canonical(t)) == in_strip.end())
            triangles.insert(triangles.end(), t.begin(), t.end());
        if (!s.empty()) strips.push_back(std::move(s));
      }
      int g = 0, k = 0;
      for (auto& s : strips) {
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

const CubeCaseSplit& CubeCaseSplitOf(int cs) { return split_table().rows[cs & 255]; }
const CubeCase* const g_cubeCaseTable = table().rows;
