// Chains whose offset, once its loops are removed, would still run nearer
// the chain than the distance: a curve's offset inside the distance band of
// another curve that crosses no other part of the offset, or a connecting
// piece put where two offsets did not meet. Those stretches are cut off:
// every sample of what comes back keeps its distance (measured on samples
// of the chain, independently of the library), the pieces follow each other,
// the runs left apart come back after the loops, and where nothing remains
// the call says there is no offset.
#include "tests/splinekit/composite/chain_fixture.h"
#include "tests/splinekit/eval/eval_fixture.h"

#include "bs_offset.h"

namespace chain_near_test {

class CmpChainNear : public EvalTest {};

using chainfx::P3;
using chainfx::Seg;
using chainfx::seg_arc;
using chainfx::seg_line;
using chainfx::seg_spline;

struct NearRow {
  const char *name;
  std::vector<Seg> segs;
  bool closed;
  std::vector<double> dist;  // one entry: uniform
  int none_side;             // the side (right_side) with no offset at all, or -1
};

// A line, a half circle of radius 0.3 turning left and a line back along
// the first, 0.6 above it.
std::vector<Seg> near_hairpin() {
  return {seg_line({0, 0, 0}, {2, 0, 0}), seg_arc(2, 0.3, 0.3, -M_PI / 2, M_PI), seg_line({2, 0.6, 0}, {-1, 0.6, 0})};
}

// The hairpin followed by a half circle turning right and a line on.
std::vector<Seg> near_two_hairpins() {
  return {seg_line({0, 0, 0}, {4, 0, 0}), seg_arc(4, 0.3, 0.3, -M_PI / 2, M_PI), seg_line({4, 0.6, 0}, {2, 0.6, 0}),
          seg_arc(2, 0.9, 0.3, -M_PI / 2, -M_PI), seg_line({2, 1.2, 0}, {6, 1.2, 0})};
}

// A line and an order-8 spline that curls back under it, smaller than the
// distance 0.8.
std::vector<Seg> near_curl() {
  return {seg_line({0, 0, 0}, {0.89568181361580523, 0, 0}),
          seg_spline(8,
                     {0, 0, 0, 0, 0, 0, 0, 0, 0.68549897446588515, 1.2991162807630796, 1.9193742482633058,
                      2.7205548543607394, 3.3861329403256306, 3.3861329403256306, 3.3861329403256306,
                      3.3861329403256306, 3.3861329403256306, 3.3861329403256306, 3.3861329403256306,
                      3.3861329403256306},
                     {0.89568181361580523,  0,
                      0,                    0.76969025824119242,
                      -0.024287247568895352, 0,
                      0.66498946363602984,  -0.09845925057026042,
                      0,                    0.57120161039219497,
                      -0.18602397522636741, 0,
                      0.53655893010138123,  -0.3095700278644643,
                      0,                    0.41567201852790048,
                      -0.35258278214052047, 0,
                      0.30790280404516335,  -0.42222141243980726,
                      0,                    0.18019282276768137,
                      -0.43462718135157341, 0,
                      0.060744231239006408, -0.38776806908936018,
                      0,                    -0.045137813357809184,
                      -0.3152923141627304,  0,
                      -0.083604310046655639, -0.19288287395212447,
                      0,                    -0.084748361089768479,
                      -0.064576858631728462, 0})};
}

// Two lines and an arc that doubles back beside the second line, nearer it
// than twice the distance 0.8.
std::vector<Seg> near_arc_back() {
  Seg arc = seg_arc(8.8830611387526552, 2.218831013807538, 5.1324867395241007, -3.1291985547351522, 0.3403712387697494);
  arc.a = {3.7509686042865185, 2.1552200944015674, 0};
  arc.b = {4.066628343614763, 0.44558673810525229, 0};
  return {seg_line({0, 0, 0}, {2.8158378472792873, 0, 0}),
          seg_line({2.8158378472792873, 0, 0}, {3.7509686042865185, 2.1552200944015674, 0}), arc};
}

std::vector<NearRow> near_rows() {
  std::vector<NearRow> v;
  v.push_back({"hairpin tighter than the distance", near_hairpin(), false, {0.5}, -1});
  v.push_back({"hairpin, distances per curve", near_hairpin(), false, {0.5, 0.35, 0.45}, -1});
  v.push_back({"two hairpins", near_two_hairpins(), false, {0.5}, -1});
  v.push_back({"spline curling back under a line", near_curl(), false, {0.8}, 1});
  v.push_back({"arc doubling back beside a line", near_arc_back(), false, {0.8}, -1});
  // A thin triangle: no inward offset at 0.8 (its inscribed circle is
  // smaller); outward it closes.
  v.push_back({"thin triangle",
               chainfx::polygon({{1.0091843119098003, 1.7875565176972552},
                                 {0.021509515916502426, 2.4662290578230528},
                                 {-3.7216382963116552, 1.1794427912574568}}),
               true,
               {0.8},
               0});
  return v;
}

// The start and end point of the run of pieces.
P3 near_start(const chainfx::CmpResult &r) { return chainfx::cpoint(*r.off[0], chainfx::clo(*r.off[0])); }
P3 near_end(const chainfx::CmpResult &r) {
  return chainfx::cpoint(*r.off[r.num - 1], chainfx::chi(*r.off[r.num - 1]));
}

TEST_F(CmpChainNear, NoStretchNearerThanTheDistanceOnEitherSide) {
  const double dist_tol = BSparameters[BSTOLDIST];
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], dist_tol);
  for (const NearRow &row : near_rows()) {
    for (TRVshort side : {1, 0}) {
      for (TRVshort fillet : {0, 1}) {
        std::vector<double> kept_sig;
        for (TRVshort rm_loop : {1, 2}) {
          SCOPED_TRACE(std::string(row.name) + " side " + std::to_string(side) + " fillet " +
                       std::to_string(fillet) + " rm_loop " + std::to_string(rm_loop));
          chainfx::Chain ch(row.segs);
          const auto before = ch.snapshot();
          chainfx::CmpArgs a;
          a.right_side = side;
          a.dist = row.dist;
          a.fillet = fillet;
          a.rm_loop = rm_loop;
          a.closed = row.closed ? 1 : 0;
          chainfx::CmpResult r(ch.n());
          chainfx::run_cmp(ch, a, r);
          EXPECT_EQ(ch.snapshot(), before) << "input changed";
          if (row.none_side == side) {
            EXPECT_EQ(r.rc, BSNOSOLUTION);
            continue;
          }
          ASSERT_EQ(r.rc, 0);
          ASSERT_GE(r.num, 1);
          for (int i = 0; i < 2 * ch.n() + 1; ++i) {
            if (i < r.num) {
              ASSERT_NE(r.off[i], nullptr);
              EXPECT_LT(r.table[i], ch.n());
            } else {
              EXPECT_EQ(r.off[i], nullptr);
            }
          }
          EXPECT_GE(chainfx::least_margin(r, ch, row.dist), -slack * 1.01);
          EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, row.closed), 2 * dist_tol);
          EXPECT_EQ(chainfx::cnct_gaps(r, row.closed), 0);
          if (rm_loop == 1) {
            // Runs left apart come back as loops, their pieces in order and
            // each at its distance too.
            int k = 0;
            for (int l = 0; l < r.num_loops; ++l) {
              ASSERT_GE(r.numcvs_lp[l], 1);
              for (int j = 0; j < r.numcvs_lp[l]; ++j, ++k) {
                ASSERT_NE(r.loops[k], nullptr);
                EXPECT_LT(r.loop_table[k], ch.n());
                if (j > 0) {
                  EXPECT_LE(chainfx::dist3(chainfx::cpoint(*r.loops[k - 1], chainfx::chi(*r.loops[k - 1])),
                                           chainfx::cpoint(*r.loops[k], chainfx::clo(*r.loops[k]))),
                            2 * dist_tol);
                }
              }
            }
            EXPECT_EQ(r.loops[k], nullptr);
            kept_sig = chainfx::signature(r);
          } else {
            EXPECT_EQ(chainfx::signature(r), kept_sig) << "rm_loop 2 keeps another chain than 1";
          }
        }
      }
    }
  }
}

// Inside the hairpin the two lines' offsets pass each other 0.1 from the
// other line without crossing: what keeps the distance 0.5 is the end of
// the last line's offset, y = 0.1, from x = -sqrt(0.5^2 - 0.1^2) on.
TEST_F(CmpChainNear, HairpinInsideKeepsOnlyTheEndOfTheLastOffset) {
  for (TRVshort fillet : {0, 1}) {
    SCOPED_TRACE("fillet " + std::to_string(fillet));
    chainfx::Chain ch(near_hairpin());
    chainfx::CmpArgs a;
    a.right_side = 0;  // left: into the hairpin
    a.dist = {0.5};
    a.fillet = fillet;
    a.rm_loop = 2;
    a.closed = 0;
    chainfx::CmpResult r(ch.n());
    chainfx::run_cmp(ch, a, r);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.num, 1);
    EXPECT_EQ(r.table[0], 2);
    // The cut lies where the distance to the first line's start falls to
    // 0.5, less the slack the offset allows.
    const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
    const P3 s = near_start(r), e = near_end(r);
    EXPECT_LT(s[0], 0.0);
    EXPECT_GE(std::hypot(s[0], s[1]), 0.5 - slack);
    EXPECT_LE(std::hypot(s[0], s[1]), 0.5 + 1e-9);
    EXPECT_NEAR(s[1], 0.1, 1e-9);
    EXPECT_NEAR(e[0], -1.0, 1e-9);
    EXPECT_NEAR(e[1], 0.1, 1e-9);
  }
}

// With the loops kept (rm_loop 0) nothing is cut: the raw pieces come back.
TEST_F(CmpChainNear, LoopsKeptCutsNothing) {
  chainfx::Chain ch(near_hairpin());
  chainfx::CmpArgs a;
  a.right_side = 0;
  a.dist = {0.5};
  a.rm_loop = 0;
  a.closed = 0;
  chainfx::CmpResult r(ch.n());
  chainfx::run_cmp(ch, a, r);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.num_loops, 0);
  // The first line's offset is there whole, from (0, 0.5).
  const P3 s = near_start(r);
  EXPECT_NEAR(s[0], 0.0, 1e-9);
  EXPECT_NEAR(s[1], 0.5, 1e-9);
  EXPECT_EQ(r.table[0], 0);
}

}  // namespace chain_near_test
