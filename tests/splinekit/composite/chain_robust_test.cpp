// Robustness of the composite offset over one table of awkward chains, each
// offset to both sides, with sharp and rounded corners and with the loops
// kept, removed and handed back, or removed only: the call succeeds, leaves
// its input alone, fills only the slots it counts, its pieces meet (heights
// included) and BStstcvcnct finds no gap, every sample keeps the distance
// once the loops are gone (open chains too), loops come back closed with valid table entries,
// and removing loops without handing them back gives the same chain.
#include "tests/splinekit/composite/chain_fixture.h"
#include "tests/splinekit/eval/eval_fixture.h"

#include "bs_offset.h"

namespace chain_robust_test {

class CmpChainRobust : public EvalTest {};

using chainfx::P3;
using chainfx::Seg;
using chainfx::seg_arc;
using chainfx::seg_line;

struct RobustRow {
  const char *name;
  std::vector<Seg> segs;
  bool closed;
  std::vector<double> dist;  // one entry: uniform
  std::vector<int> codes;    // per curve when given, else 51
  P3 nor{0, 0, 1};
  bool expect_loop = false;  // loops on at least one side
};

std::vector<Seg> regular_polygon(int n, double r, double phase = 0.0) {
  std::vector<std::array<double, 2>> p;
  for (int i = 0; i < n; ++i) {
    const double t = phase + 2.0 * M_PI * i / n;
    p.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return chainfx::polygon(p);
}

std::vector<Seg> circle_of_arcs(int n, double r) {
  std::vector<Seg> s;
  for (int i = 0; i < n; ++i) s.push_back(seg_arc(0, 0, r, 2.0 * M_PI * i / n, 2.0 * M_PI / n));
  s.back().b = s.front().a;
  return s;
}

// A rectangle with rounded corners starting at the lower right corner arc.
std::vector<Seg> rounded_rectangle_from_arc(double w, double h, double r) {
  return {seg_arc(w - r, r, r, -M_PI / 2, M_PI / 2), seg_line({w, r, 0}, {w, h - r, 0}),
          seg_arc(w - r, h - r, r, 0, M_PI / 2),      seg_line({w - r, h, 0}, {r, h, 0}),
          seg_arc(r, h - r, r, M_PI / 2, M_PI / 2),   seg_line({0, h - r, 0}, {0, r, 0}),
          seg_arc(r, r, r, M_PI, M_PI / 2),           seg_line({r, 0, 0}, {w - r, 0, 0})};
}

std::vector<RobustRow> robust_rows() {
  std::vector<RobustRow> rows;
  rows.push_back({"turning back on itself",
                  {seg_line({0, 0, 0}, {4, 0, 0}), seg_line({4, 0, 0}, {1, 0, 0})}, false, {0.5}, {}});
  rows.push_back({"tangent joint, equal distances",
                  {seg_line({0, 0, 0}, {3, 0, 0}), seg_arc(3, 2, 2, -M_PI / 2, M_PI / 2)}, false, {0.5}, {}});
  rows.push_back({"tangent joint, different distances",
                  {seg_line({0, 0, 0}, {3, 0, 0}), seg_arc(3, 2, 2, -M_PI / 2, M_PI / 2)}, false, {0.4, 0.8}, {}});
  rows.push_back({"curvature radius below the distance",
                  {seg_line({0, 0, 0}, {2, 0, 0}), seg_arc(2, 0.3, 0.3, -M_PI / 2, M_PI),
                   seg_line({2, 0.6, 0}, {-1, 0.6, 0})},
                  false, {0.5}, {}});
  rows.push_back({"middle offset swallowed",
                  {seg_line({0, 0, 0}, {4, 0, 0}), seg_line({4, 0, 0}, {4.1, 0.1, 0}),
                   seg_line({4.1, 0.1, 0}, {4.1, 4, 0})},
                  false, {0.5}, {}});
  rows.push_back({"closed triangle", regular_polygon(3, 3.0), true, {0.4}, {}});
  rows.push_back({"closed pentagon", regular_polygon(5, 3.0), true, {0.4}, {}});
  rows.push_back({"closed circle of 3 arcs", circle_of_arcs(3, 2.0), true, {0.5}, {}});
  rows.push_back({"closed circle of 5 arcs", circle_of_arcs(5, 2.0), true, {0.5}, {}});
  {
    // The closing joint in the middle of a side: smooth between lines.
    auto s = chainfx::polygon({{0, 0}, {4, 0}, {4, 3}, {0, 3}});
    s.front() = seg_line({2, 0, 0}, {4, 0, 0});
    s.push_back(seg_line({0, 0, 0}, {2, 0, 0}));
    rows.push_back({"closed, smooth closing joint of lines", s, true, {0.5}, {}});
  }
  {
    auto s = rounded_rectangle_from_arc(6, 4, 1);
    std::vector<int> codes;
    for (size_t i = 0; i < s.size(); ++i) codes.push_back(i % 2 == 0 ? 52 : 51);
    rows.push_back({"closed, first curve code 52", s, true, std::vector<double>(s.size(), 0.5), codes});
  }
  rows.push_back({"degenerate along the normal",
                  {seg_line({0, 0, 0}, {2, 0, 0}), seg_line({2, 0, 0}, {2, 0, 1}), seg_line({2, 0, 1}, {2, 2, 1})},
                  false, {0.5}, {}});
  rows.push_back({"collinear consecutive lines",
                  chainfx::polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {0, 2}, {0, 1}}), true, {0.4}, {}});
  rows.push_back({"zero distances per curve", chainfx::polygon({{0, 0}, {4, 0}, {4, 3}, {0, 3}}), true,
                  {0.5, 0.0, 0.5, 0.0}, {}});
  rows.push_back({"uniform zero distance", chainfx::polygon({{0, 0}, {4, 0}, {4, 3}, {0, 3}}), true, {0.0}, {}});
  {
    // A polygon with heights, seen along a tilted normal.
    std::vector<Seg> s;
    const std::vector<P3> p = {{0, 0, 0}, {4, 0, 0.5}, {4, 3, 1.0}, {2, 1.5, 0.8}, {0, 3, 0.3}};
    for (size_t i = 0; i < p.size(); ++i) s.push_back(seg_line(p[i], p[(i + 1) % p.size()]));
    const double l = std::sqrt(0.3 * 0.3 + 0.2 * 0.2 + 1.0);
    rows.push_back({"3-D chain along a tilted normal", s, true, {0.3}, {}, {0.3 / l, 0.2 / l, 1.0 / l}});
  }
  rows.push_back({"loop spanning several pieces",
                  chainfx::polygon({{0, 0}, {6, 0}, {6, 4}, {3.4, 4}, {3.4, 1}, {2.6, 1}, {2.6, 4}, {0, 4}}), true,
                  {0.6}, {}, {0, 0, 1}, true});
  return rows;
}

// Every row offset to both sides, sharp and rounded, with each loop mode.
void run_robust_row(const RobustRow &row) {
  const double offset_tol = BSparameters[BSTOLOFFSET], dist_tol = BSparameters[BSTOLDIST];
  {
    bool looped = false;
    for (TRVshort side : {1, 0}) {
      for (TRVshort fillet : {0, 1}) {
        std::vector<double> removed_sig;
        for (TRVshort rm_loop : {0, 1, 2}) {
          SCOPED_TRACE(std::string(row.name) + " side " + std::to_string(side) + " fillet " +
                       std::to_string(fillet) + " rm_loop " + std::to_string(rm_loop));
          chainfx::Chain ch(row.segs);
          const auto before = ch.snapshot();
          chainfx::CmpArgs a;
          a.right_side = side;
          a.nor = row.nor;
          a.dist = row.dist;
          if (!row.codes.empty()) a.codes = row.codes;
          a.fillet = fillet;
          a.rm_loop = rm_loop;
          a.closed = row.closed ? 1 : 0;
          chainfx::CmpResult r(ch.n());
          chainfx::run_cmp(ch, a, r);
          EXPECT_EQ(ch.snapshot(), before) << "input changed";
          if (r.rc != 0) {
            ADD_FAILURE() << "rc " << r.rc;
            continue;
          }
          ASSERT_GE(r.num, 1);
          ASSERT_LE(r.num, 2 * ch.n() + 1);
          for (int i = 0; i < 2 * ch.n() + 1; ++i) {
            if (i < r.num) {
              ASSERT_NE(r.off[i], nullptr) << i;
              EXPECT_LT(r.table[i], ch.n()) << i;
            } else {
              EXPECT_EQ(r.off[i], nullptr) << i;
            }
          }
          EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, row.closed), 2 * dist_tol);
          EXPECT_EQ(chainfx::cnct_gaps(r, row.closed), 0);
          if (rm_loop == 0) {
            EXPECT_EQ(r.num_loops, 0);
          }
          // Loop removal leaves the offset at its distance, open chains'
          // too (what passes near a far part of the chain without crossing
          // the offset is cut off). Distances are measured in the xy-plane.
          const bool one_distance = row.dist.size() == 1 && row.dist[0] > dist_tol;
          if (rm_loop != 0 && one_distance && row.nor == P3{0, 0, 1}) {
            EXPECT_GE(chainfx::nearest_to_chain(r, ch), row.dist[0] - (row.closed ? 1.0 : 2.0) * offset_tol);
          }
          {
            // Offsets move within the plane of the normal: heights along
            // it stay within those of the chain, at the cuts too.
            auto height = [&](const P3 &p) { return p[0] * row.nor[0] + p[1] * row.nor[1] + p[2] * row.nor[2]; };
            double lo = 1e300, hi = -1e300;
            const chainfx::Sampled base(chainfx::chain_tracks(ch), 16);
            const chainfx::Sampled pieces(chainfx::record_tracks(r.off, r.num), 16);
            for (const P3 &p : base.points()) lo = std::min(lo, height(p)), hi = std::max(hi, height(p));
            for (const P3 &p : pieces.points()) {
              EXPECT_GE(height(p), lo - 1e-6);
              EXPECT_LE(height(p), hi + 1e-6);
            }
          }
          if (rm_loop == 1) {
            looped = looped || r.num_loops > 0;
            removed_sig = chainfx::signature(r);
            int k = 0;
            for (int l = 0; l < r.num_loops; ++l) {
              ASSERT_GE(r.numcvs_lp[l], 1);
              const int first = k;
              for (int j = 0; j < r.numcvs_lp[l]; ++j, ++k) {
                ASSERT_NE(r.loops[k], nullptr) << "loop curve " << k;
                EXPECT_LT(r.loop_table[k], ch.n());
                EXPECT_NE(r.loop_table[k], 12345);
                if (j > 0) {
                  EXPECT_LE(chainfx::dist3(chainfx::cpoint(*r.loops[k - 1], chainfx::chi(*r.loops[k - 1])),
                                           chainfx::cpoint(*r.loops[k], chainfx::clo(*r.loops[k]))),
                            2 * dist_tol);
                }
              }
              // A loop ends where it began (seen along the normal).
              const P3 s = chainfx::cpoint(*r.loops[first], chainfx::clo(*r.loops[first]));
              const P3 e = chainfx::cpoint(*r.loops[k - 1], chainfx::chi(*r.loops[k - 1]));
              if (row.nor == P3{0, 0, 1}) {
                EXPECT_LT(std::hypot(s[0] - e[0], s[1] - e[1]), 1e-4);
              }
            }
            EXPECT_EQ(r.loops[k], nullptr) << "a loop curve beyond the counted ones";
          }
          if (rm_loop == 2) {
            EXPECT_EQ(chainfx::signature(r), removed_sig) << "rm_loop 2 differs from 1";
            EXPECT_EQ(r.loops[0], nullptr);
            EXPECT_EQ(r.numcvs_lp[0], 0);
          }
        }
      }
    }
    if (row.expect_loop) {
      EXPECT_TRUE(looped) << row.name;
    }
  }
}

// Rows run as tests of their own (the chain rows their names select).
bool robust_own_test(const RobustRow &row) {
  const std::string n = row.name;
  return n == "loop spanning several pieces" || n == "degenerate along the normal";
}
void run_robust_named(const std::string &name) {
  for (const RobustRow &row : robust_rows())
    if (name == row.name) run_robust_row(row);
}

TEST_F(CmpChainRobust, AwkwardChainsBothSidesEveryCornerAndLoopMode) {
  for (const RobustRow &row : robust_rows())
    if (!robust_own_test(row)) run_robust_row(row);
}

// The offsets of a notch's walls pass each other: the notch bottom's offset
// is swallowed between two parallel offsets, and the notch comes back as a
// loop of several pieces; with the loops kept the pieces still follow each
// other head to tail.
TEST_F(CmpChainRobust, LoopSpanningSeveralPieces) { run_robust_named("loop spanning several pieces"); }

// A segment along the normal is left out; its neighbours' offsets lie at
// different heights and are joined in height too, on either side.
TEST_F(CmpChainRobust, CurveDegenerateAlongTheNormal) { run_robust_named("degenerate along the normal"); }

}  // namespace chain_robust_test

namespace chain_robust_test {

// The notch outline offset outward: its walls' offsets cross, so the notch
// bottom's offset lies swallowed between them. Kept, it runs head to tail
// from one wall offset to the other; removed, the stretch cut out comes back
// as a closed loop, sharp corners and rounded alike.
TEST_F(CmpChainRobust, SwallowedNotchBottomStaysInOrderAndItsLoopIsReturned) {
  const double dist_tol = BSparameters[BSTOLDIST];
  for (TRVshort fillet : {0, 1}) {
    for (TRVshort rm_loop : {0, 1}) {
      SCOPED_TRACE("fillet " + std::to_string(fillet) + " rm_loop " + std::to_string(rm_loop));
      chainfx::Chain ch(chainfx::polygon({{0, 0}, {6, 0}, {6, 4}, {3.4, 4}, {3.4, 1}, {2.6, 1}, {2.6, 4}, {0, 4}}));
      chainfx::CmpArgs a;
      a.right_side = 1;
      a.dist = {0.6};
      a.fillet = fillet;
      a.rm_loop = rm_loop;
      a.closed = 1;
      chainfx::CmpResult r(ch.n());
      chainfx::run_cmp(ch, a, r);
      ASSERT_EQ(r.rc, 0);
      for (int i = 0; i < r.num; ++i) {
        const int j = (i + 1) % r.num;
        EXPECT_LE(chainfx::dist3(chainfx::cpoint(*r.off[i], chainfx::chi(*r.off[i])),
                                 chainfx::cpoint(*r.off[j], chainfx::clo(*r.off[j]))),
                  2 * dist_tol)
            << "piece " << i << " does not run into piece " << j;
      }
      if (rm_loop == 0) {
        // The bottom's offset joins (2.8, 1.6) to (3.2, 1.6), in that order.
        bool found = false;
        for (int i = 0; i < r.num; ++i) {
          if (r.table[i] != 4) continue;
          const P3 s = chainfx::cpoint(*r.off[i], chainfx::clo(*r.off[i]));
          const P3 e = chainfx::cpoint(*r.off[i], chainfx::chi(*r.off[i]));
          EXPECT_NEAR(s[0], 2.8, 1e-9);
          EXPECT_NEAR(e[0], 3.2, 1e-9);
          EXPECT_NEAR(s[1], 1.6, 1e-9);
          EXPECT_NEAR(e[1], 1.6, 1e-9);
          found = true;
        }
        EXPECT_TRUE(found);
      } else {
        ASSERT_GE(r.num_loops, 1);
        // The loop lies in the notch's offset band 2.8 <= x <= 3.2.
        for (int k = 0; k < r.loop_curves(); ++k) {
          ASSERT_NE(r.loops[k], nullptr);
          EXPECT_LT(r.loop_table[k], ch.n());
          for (double t : {0.0, 0.5, 1.0}) {
            const double u = chainfx::clo(*r.loops[k]) + t * (chainfx::chi(*r.loops[k]) - chainfx::clo(*r.loops[k]));
            const P3 p = chainfx::cpoint(*r.loops[k], u);
            EXPECT_GE(p[0], 2.8 - 1e-6);
            EXPECT_LE(p[0], 3.2 + 1e-6);
          }
        }
      }
    }
  }
}

}  // namespace chain_robust_test
