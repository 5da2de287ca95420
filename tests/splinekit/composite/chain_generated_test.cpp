// Generated chains (chain_generator.h) with one distance whose offsets were
// wrong, judged independently: every point of a curve's exact offset that
// lies clear of every curve's distance is on the result, nothing of the
// result comes nearer the chain than the distance, and a closed chain's
// offset closes.
#include "tests/splinekit/composite/chain_generator.h"
#include "tests/splinekit/eval/eval_fixture.h"

#include "bs_offset.h"

namespace chain_generated_test {

class CmpChainGenerated : public EvalTest {};

using chainfx::P3;

struct Row {
  unsigned seed;
  const char *what;
  bool negate = false;  // the distance negated: the offset to the other side
  bool spike = false;
  int order = 0;  // every spline edge of this order when nonzero
};

// At offset_tol 1e-6, with sharp corners: a piece's extension missed the
// other piece's end about the corner (an arc's offset continued along its
// circle, a spline's offset continued along its last span, which is short at
// that tolerance) and ran on to cross the other piece away from the corner;
// cutting that piece there dropped a stretch of true offset (lying outside
// the band of the extended piece's curve), and the result followed the
// continued circle instead. The pieces are joined by the corner piece.
TEST_F(CmpChainGenerated, SharpCornersJoinedAboutTheCorner) {
  const std::vector<Row> rows = {
      {2, "a nearly straight spline into an arc, outward by a negative distance", true},
      {10, "an arc into a cubic spline, its circle crossing the spline's offset 1.1 from the corner", true},
      {171, "open, an arc into an order-8 spline, its circle crossing the spline's offset past the corner", true},
  };
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = 1e-6;
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]) * 1.01;
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.seed) + " " + row.what);
    const chaingen::GenChain g = chaingen::generate(row.seed, false, row.spike, row.order);
    chainfx::Chain ch(g.segs);
    chainfx::CmpArgs a;
    a.right_side = g.right_side;
    a.dist = {row.negate ? -g.dist[0] : g.dist[0]};
    a.fillet = g.fillet;
    a.rm_loop = 1;
    a.closed = g.closed ? 1 : 0;
    chainfx::CmpResult r(ch.n());
    chainfx::run_cmp(ch, a, r);
    ASSERT_EQ(r.rc, 0);
    EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, g.closed), 2 * BSparameters[BSTOLDIST]);
    const double side = (g.right_side ? 1.0 : -1.0) * (row.negate ? -1.0 : 1.0);
    int points = 0;
    EXPECT_LE(chaingen::cover_miss(r, ch, g.dist, side, slack, nullptr, &points), slack);
    EXPECT_GT(points, 20);
    const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, g.closed, 2);
    EXPECT_GE(v.near, -slack) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
    EXPECT_LE(v.far, slack) << "piece " << v.far_piece << " at " << v.far_at[0] << " " << v.far_at[1];
  }
  BSparameters[BSTOLOFFSET] = saved;
}

}  // namespace chain_generated_test
