// The composite offset of closed outlines against OpenCASCADE: the same wire
// offset with BRepOffsetAPI_MakeOffset at one distance (lines and arcs with
// sharp corners against GeomAbs_Intersection and rounded corners against
// GeomAbs_Arc, B-spline edges against GeomAbs_Arc), compared by the
// Hausdorff distance of the sampled results; every result's pieces meet,
// BStstcvcnct finds no gap, no crossing is left after loop removal
// (Geom2dAPI_InterCurveCurve on the merged pieces), and no sample lies
// nearer the chain than the distance less offset_tol.
#include <Geom2dAPI_InterCurveCurve.hxx>

#include "tests/splinekit/composite/chain_occt.h"
#include "tests/splinekit/eval/eval_fixture.h"

#include "bs_offset.h"

namespace chain_oracle_test {

class CmpChainOracle : public EvalTest {};

using chainfx::Seg;

struct OracleOutline {
  const char *name;
  std::vector<Seg> segs;
  std::vector<int> fillets;  // the corner treatments compared
  double d;
};

std::vector<OracleOutline> oracle_outlines() {
  std::vector<OracleOutline> v;
  // A concave L of lines.
  v.push_back({"L of lines", chainfx::polygon({{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 5}, {0, 5}}), {0, 1}, 0.5});
  // A gear of 5 teeth: 20 lines and arcs, concave corners at the roots.
  v.push_back({"gear of 5 teeth", chainfx::gear(5, 2.0, 3.0), {0, 1}, 0.2});
  // A slot: two lines and two half circles meeting tangentially.
  v.push_back({"slot",
               {chainfx::seg_line({0, 0, 0}, {4, 0, 0}), chainfx::seg_arc(4, 1, 1, -M_PI / 2, M_PI),
                chainfx::seg_line({4, 2, 0}, {0, 2, 0}), chainfx::seg_arc(0, 1, 1, M_PI / 2, M_PI)},
               {0, 1},
               0.3});
  // A cubic B-spline edge closed by three lines.
  v.push_back({"cubic with lines",
               {chainfx::seg_spline(4, {0, 0, 0, 0, 1, 2, 2, 2, 2},
                                    {4, 0, 0, 4.5, 1, 0, 3, 2.5, 0, 1, 2, 0, 0, 3, 0}),
                chainfx::seg_line({0, 3, 0}, {-1, 3, 0}), chainfx::seg_line({-1, 3, 0}, {-1, 0, 0}),
                chainfx::seg_line({-1, 0, 0}, {4, 0, 0})},
               {1},
               0.25});
  return v;
}

// Crossings of the merged pieces with themselves, the closing point left out.
int merged_self_crossings(const chainfx::CmpResult &r) {
  if (r.num < 1) return 0;
  TRVbsp_curve *merged = nullptr;
  BSrc rc = 0;
  std::vector<TRVbsp_curve *> pcs(r.off.begin(), r.off.begin() + r.num);
  if (r.num == 1) {
    Geom2dAPI_InterCurveCurve self(peers::occt2d(*pcs[0]), 1e-7);
    return self.NbPoints();
  }
  BSmergarrcv(r.num, pcs.data(), &merged, &rc);
  if (rc != 0) {
    if (merged) BSfreecv(&rc, merged);
    return -1;
  }
  Handle(Geom2d_BSplineCurve) c = peers::occt2d(*merged);
  BSfreecv(&rc, merged);
  Geom2dAPI_InterCurveCurve self(c, 1e-7);
  int n = 0;
  for (int i = 1; i <= self.NbPoints(); ++i)
    if (self.Point(i).Distance(c->Value(c->FirstParameter())) > 1e-6) ++n;
  return n;
}

TEST_F(CmpChainOracle, ClosedOutlinesAgainstMakeOffset) {
  const double offset_tol = BSparameters[BSTOLOFFSET], dist_tol = BSparameters[BSTOLDIST];
  for (const OracleOutline &o : oracle_outlines()) {
    for (int fillet : o.fillets) {
      for (int outward : {1, 0}) {
        for (TRVshort rm_loop : {0, 1, 2}) {
          SCOPED_TRACE(std::string(o.name) + " fillet " + std::to_string(fillet) + (outward ? " out" : " in") +
                       " rm_loop " + std::to_string(rm_loop));
          chainfx::Chain ch(o.segs);
          const auto before = ch.snapshot();
          chainfx::CmpArgs a;
          a.right_side = static_cast<TRVshort>(outward);  // right of a counter-clockwise outline is outside
          a.dist = {o.d};
          a.fillet = static_cast<TRVshort>(fillet);
          a.rm_loop = rm_loop;
          chainfx::CmpResult r(ch.n());
          chainfx::run_cmp(ch, a, r);
          ASSERT_EQ(r.rc, 0);
          EXPECT_EQ(ch.snapshot(), before) << "input changed";
          ASSERT_GE(r.num, 1);
          for (int i = 0; i < r.num; ++i) {
            ASSERT_NE(r.off[i], nullptr);
            EXPECT_LT(r.table[i], ch.n());
          }
          EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, true), dist_tol);
          EXPECT_EQ(chainfx::cnct_gaps(r, true), 0);
          if (rm_loop != 0) {
            EXPECT_EQ(merged_self_crossings(r), 0);
          }
          EXPECT_GE(chainfx::nearest_to_chain(r, ch), o.d - offset_tol);

          if (rm_loop == 1) continue;  // the same chain as rm_loop 2 (the robustness table checks it)
          const auto occ = chainfx::occ_offset(chainfx::occ_wire(o.segs), outward ? o.d : -o.d,
                                               fillet ? GeomAbs_Arc : GeomAbs_Intersection);
          ASSERT_TRUE(occ.done);
          chainfx::Sampled theirs(chainfx::occ_tracks(occ.shape), 100);
          chainfx::Sampled ours(chainfx::record_tracks(r.off, r.num), 30);
          EXPECT_LT(chainfx::hausdorff(ours, theirs), 2.0 * offset_tol);
        }
      }
    }
  }
}

}  // namespace chain_oracle_test
