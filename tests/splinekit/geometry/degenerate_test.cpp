// Degenerate input across the geometry routines: zero-length segments and
// directions, coincident points, zero normals, too few points. Each case gives
// its documented code and leaves the outputs it does not own untouched.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../eval/eval_fixture.h"

namespace geometry_degenerate_test {

namespace {

using DegenerateInput = EvalTest;

// Outputs are preset to this and later compared with EXPECT_EQ, so even a write of a tiny value
// counts as a write. It is a whole number and so exact in a double.
constexpr double kUnset = -777.0;

// One row of the table. A run callback that also has int or boolean outputs presets them itself
// and returns 99 instead of the real code when they do not end as expected, so the single
// comparison of rc covers them too.
struct Case {
  std::string name;
  BSrc rc;  // expected code
  // Runs the routine with out[] preset to kUnset; returns the code.
  std::function<BSrc(double *out)> run;
  // Counts from out[0], so callbacks place the outputs to be guarded first. It must not exceed the
  // 12 entries of the buffer. The lldist row uses 7: the distance in out[0], one point in
  // out[1..3] and the other in out[4..6].
  int untouched;  // leading entries of out[] that must stay kUnset
};

// O stands for a position and ZERO, with the same values, for a vector without direction, so a row
// shows which argument is the degenerate one.
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
const double ZERO[3] = {0, 0, 0};

// Runs the table first, then two kinds of input that are not refused although they are degenerate:
// zero normals and zero-length segments.
TEST_F(DegenerateInput, CodesAndUnwrittenOutputs) {
  // Not every output stays as preset on refusal. The polarsrt2 row expects its count to be 1
  // beside BSNOSOLUTION, and the fndrtlgd1 row expects the count to be set to 0 while the root
  // array stays unset.
  const std::vector<Case> cases = {
      {"distptli coincident", 8, [](double *o) { BSrc rc; BSdistptli(&rc, X, O, O, o); return rc; }, 1},
      {"prptonln zero segment", BSDEGENERATE,
       [](double *o) { BSrc rc; int code = -1; BSprptonln(X, X, Y, &code, o, &rc); return code == -1 ? rc : 99; }, 1},
      {"pt_on_lne zero segment", BSNOSOLUTION,
       [](double *o) { BSrc rc; TRVboolean on = 5; BSpt_on_lne(&rc, X, X, Y, o, &on); return on == 5 ? rc : 99; }, 1},
      {"lftorrght coincident", BSDEGENERATE,
       [](double *) { BSrc rc; int i = 0, j = 1, t = -1; BSlftorrght(&rc, X, X, Y, &i, &j, &t); return t == -1 ? rc : 99; }, 0},
      {"lldist zero direction", BSDEGENERATE,
       [](double *o) { BSrc rc; TRVboolean par = 5; BSlldist(&rc, O, X, ZERO, Y, &par, o, o + 1, o + 4); return par == 5 ? rc : 99; }, 7},
      {"xln zero line", BSDEGENERATE, [](double *o) { BSrc rc; BSxln(&rc, O, X, Y, Y, o); return rc; }, 3},
      {"relplnln zero line", BSDEGENERATE, [](double *) { BSrc rc; BSrelplnln(&rc, O, X, Y, Y); return rc; }, 0},
      {"bx2 no points", BSINARG,
       [](double *o) { BSrc rc; const TRVlong n = 0; BSbx2(&rc, &n, X, nullptr, o, o + 3); return rc; }, 6},
      {"avgpts no points", BSINARG, [](double *o) { BSrc rc; BSavgpts(&rc, 0, X, nullptr, o); return rc; }, 3},
      {"avgdispts one point", BSINARG, [](double *o) { BSrc rc; BSavgdispts(1, X, nullptr, o, &rc); return rc; }, 1},
      {"lsqptlnpl no points", BSINARG,
       [](double *o) { BSrc rc; int code = -1; BSlsqptlnpl(0, X, nullptr, 3, &code, o, o + 3, o + 6, &rc); return code == -1 ? rc : 99; }, 7},
      {"sortptsln coincident", BSDEGENERATE,
       [](double *) { BSrc rc; int subs[2] = {-1, -1}; const double p[6] = {1, 1, 1, 1, 1, 1}; BSsortptsln(2, 0, p, nullptr, subs, &rc); return subs[0] == -1 ? rc : 99; }, 0},
      {"polarsrt2 coincident", BSNOSOLUTION,
       [](double *o) { BSrc rc; int n = -1; const double p[6] = {1, 1, 1, 1, 1, 1}; BSpolarsrt2(0, 1, 2, p, O, &n, o, &rc); return n == 1 ? rc : 99; }, 0},
      {"basisvect zero", BSDEGENERATE, [](double *o) { BSrc rc; BSbasisvect(&rc, ZERO, o, o + 3, o + 6); return rc; }, 9},
      {"localcord coincident", BSNOSOLUTION,
       [](double *o) { BSrc rc; const TRVshort rh = 1; BSlocalcord(&rc, X, X, Y, &rh, reinterpret_cast<double(*)[3]>(o)); return rc; }, 9},
      {"trans2 zero", BSDEGENERATE,
       [](double *o) { BSrc rc; BStrans2(ZERO, 1, reinterpret_cast<double(*)[3]>(o), &rc); return rc; }, 9},
      {"trans1 zero normal", BSNOMEMORY,
       [](double *o) { BSrc rc; double t[3], m[3][3]; BStrans1(&rc, O, ZERO, X, Z, t, m, o); return rc; }, 1},
      {"roto coincident axis", BSDEGLINE,
       [](double *o) { BSrc rc; const TRVshort f = 1; const double a = 1; BSroto(&rc, X, X, &f, &a, Y, o); return rc; }, 3},
      {"mklnintbx zero vec", BSDEGENERATE,
       [](double *o) { BSrc rc; double k[4]; TRVbsp_curve c{}; c.poles = o; c.knots = k; BSmklnintbx(O, ZERO, O, X, 0, &c, &rc); return c.order == 0 ? rc : 99; }, 6},
      {"mklnintbx no curve", BSNULL, [](double *) { BSrc rc; BSmklnintbx(O, X, O, X, 0, nullptr, &rc); return rc; }, 0},
      {"angqdofpt at centre", BSDEGENERATE,
       [](double *o) { BSrc rc; TRVshort q = -1; BSangqdofpt(0, X, X, Y, Z, X, &q, o, &rc); return q == -1 ? rc : 99; }, 1},
      {"fndrtlgd1 degree", BSINARG,
       [](double *o) { BSrc rc; int n = -5; const double c[2] = {0, 1}; BSfndrtlgd1(-1, c, 1e-9, &n, o, &rc); return n == 0 ? rc : 99; }, 1},
  };
  for (const Case &c : cases) {
    // Declared and refilled inside the loop, so a write made by one case cannot show up in the
    // next.
    double out[12];
    for (double &v : out) v = kUnset;
    // Has to run before the entry checks below, which look at what the call left in the buffer.
    EXPECT_EQ(c.run(out), c.rc) << c.name;
    for (int i = 0; i < c.untouched; ++i) EXPECT_EQ(out[i], kUnset) << c.name << " entry " << i;
  }
  // Zero normals: the planes count as parallel; q is not written.
  int flag = -1;
  double q[3] = {kUnset, kUnset, kUnset}, u[3];
  // Preset to a value other than 0, so that the check for 0 proves the call stored a code.
  BSrc rc = 9;
  BSpl_pl(O, ZERO, X, Z, &flag, q, u, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(flag, 4);
  EXPECT_EQ(q[0], kUnset);
  // Zero-length segments are points, not errors.
  const TRVpoint a[2] = {{1, 1, 0}, {1, 1, 0}}, b[2] = {{0, 0, 0}, {2, 2, 0}};
  int num = -1;
  TRVpoint pts[2];
  double p1[2], p2[2];
  // Segment a is the single point (1, 1, 0) and b runs from the origin to (2, 2, 0). The point
  // lies halfway along b, hence one hit with parameter 0.5 on b.
  BSxlnln(a, b, &num, pts, p1, p2, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(num, 1);
  EXPECT_NEAR(pts[0][0], 1, 1e-15);
  EXPECT_NEAR(p2[0], 0.5, 1e-15);
  // Both segments are now the same point, which still counts as exactly one intersection.
  BSxlnln(a, a, &num, pts, p1, p2, &rc);
  EXPECT_EQ(num, 1);
}

}  // namespace

}  // namespace geometry_degenerate_test
