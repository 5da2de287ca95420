// BScv_slfint where one branch is crossed by two others a few dist_tol
// apart: every crossing comes back, whatever the curve's size (a recorded
// curve 1.6e-4 across, the same curve scaled), against the crossings of its
// span pairs found by subdivision and Newton.
#include <string>
#include <vector>

#include "../offset/offset_record.h"
#include "cut_fixture.h"

using namespace xtest;

namespace {

Owned read_curve(const std::string &name) {
  OffsetRecord rec;
  if (!read_offset_record(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/" + name, &rec)) return nullptr;
  std::vector<double> cart = rec.poles;  // stored times the weights
  for (size_t i = 0; i < rec.weights.size(); ++i)
    for (int d = 0; d < 3; ++d) cart[3 * i + d] /= rec.weights[i];
  Owned cv = make(rec.order, rec.knots, cart, rec.weights);
  cv->cv.phy_closed = static_cast<TRVshort>(rec.closed);
  return cv;
}

Owned scaled(const TRVbsp_curve &cv, double s) {
  std::vector<double> p = cartesian(cv);
  for (double &x : p) x *= s;
  return make(cv.order, knots_of(cv), p, weights_of(cv));
}

// Crossings of different spans of a non-rational curve (no loops inside a
// span), as pairs a < b with the sine of the angle there: each pair of spans
// by subdivision and Newton, the contact of neighbouring spans at their
// common knot left out.
struct SelfRef {
  double a, b, sine;
};
std::vector<SelfRef> span_pair_crossings(const TRVbsp_curve &cv) {
  std::vector<int> spans;
  for (int j = cv.order - 1; j < cv.num_poles; ++j)
    if (cv.knots[j + 1] > cv.knots[j]) spans.push_back(j);
  std::vector<SelfRef> out;
  for (size_t x = 0; x < spans.size(); ++x)
    for (size_t y = x + 1; y < spans.size(); ++y) {
      const SpanOf s(cv, spans[x]), t(cv, spans[y]);
      for (const RefPoint &r : reference_crossings(s.s, t.s)) {
        if (std::fabs(r.u - r.v) < 1e-7) continue;  // the common knot
        double e1[2][3], e2[2][3];
        BSrc rc = 0;
        BScveval(&cv, r.u, 1, e1, &rc);
        BScveval(&cv, r.v, 1, e2, &rc);
        const double c[3] = {e1[1][1] * e2[1][2] - e1[1][2] * e2[1][1], e1[1][2] * e2[1][0] - e1[1][0] * e2[1][2],
                             e1[1][0] * e2[1][1] - e1[1][1] * e2[1][0]};
        const double n1 = dist(e1[1], P3{0, 0, 0}.data()), n2 = dist(e2[1], P3{0, 0, 0}.data());
        out.push_back({r.u, r.v, dist(c, P3{0, 0, 0}.data()) / (n1 * n2)});
      }
    }
  return out;
}

// The recorded curve at 1e-4, 1.6e-4 (as recorded), 1 and 1e4 across: its
// three crossings each time, among them the one at 39 degrees whose branch
// is crossed by another 2.76e-6 away (at the recorded size); each within its
// reach (dist_tol over the sine of its angle) of the reference, the two
// parameters naming points within dist_tol of each other.
TEST_F(IntersectTest, SelfCrossingsCloseTogetherAtEverySize) {
  const double tol = BSparameters[BSTOLDIST];
  Owned rec = read_curve("self_close_crossings.txt");
  ASSERT_TRUE(rec);
  const double recorded = 1.6e-4;
  // The reference on the curve 1 across: parameters do not change with the
  // size.
  Owned unit = scaled(rec->cv, 1.0 / recorded);
  const std::vector<SelfRef> ref = span_pair_crossings(unit->cv);
  ASSERT_EQ(ref.size(), 3u);
  bool steep = false;
  for (const SelfRef &r : ref)
    steep = steep || (std::fabs(r.a - 0.39967620690901662) < 1e-9 && std::fabs(r.b - 0.63106433247726035) < 1e-9);
  ASSERT_TRUE(steep);
  for (const double across : {1e-4, 1.6e-4, 1.0, 1e4}) {
    Owned cv = scaled(rec->cv, across / recorded);
    const std::string what = "across " + std::to_string(across);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(r.c.empty()) << what;
    EXPECT_EQ(r.a.size(), ref.size()) << what;
    for (size_t k = 0; k < r.a.size(); ++k)
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << what << " pair " << k;
    for (const SelfRef &x : ref) {
      const double reach = tol / x.sine;
      const P3 pa = at(cv->cv, x.a), pb = at(cv->cv, x.b);
      bool found = false;
      for (size_t k = 0; k < r.a.size(); ++k)
        found = found || (dist(at(cv->cv, r.a[k]).data(), pa.data()) < reach &&
                          dist(at(cv->cv, r.b[k]).data(), pb.data()) < reach);
      EXPECT_TRUE(found) << what << ": crossing at " << x.a << " " << x.b << " missed";
    }
  }
}

}  // namespace
