// Refinements whose largest deviation rises or stalls for a few passes
// while they converge are carried to their offsets instead of being taken
// for diverging ones. The curves are recorded cases read from this folder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "splinekit.h"
#include "tests/splinekit/offset/offset_record.h"

namespace {

// One offset call: the recorded curve, the distance, the codes, the side
// and the tolerance it runs with.
struct OffsetCase {
  OffsetRecord rec;
  TRVbsp_curve cv{};
  TRVshort right = 0;
  TRVshort dir_know = 1;
  double q[3] = {0, 0, 0};
};

bool read_record(const std::string &name, OffsetCase *c) {
  if (!read_offset_record(offset_record_path(name), &c->rec)) return false;
  OffsetRecord &r = c->rec;
  c->cv.order = static_cast<TRVshort>(r.order);
  c->cv.num_poles = r.n;
  c->cv.num_knots = r.n + r.order;
  c->cv.poles = r.poles.data();
  c->cv.knots = r.knots.data();
  c->cv.rational = static_cast<TRVboolean>(r.rational);
  c->cv.weights = r.rational ? r.weights.data() : nullptr;
  c->cv.periodic = static_cast<TRVboolean>(r.periodic);
  c->cv.non_uniform = 1;
  c->cv.planar = 1;
  c->cv.phy_closed = static_cast<TRVboolean>(r.closed);
  c->right = static_cast<TRVshort>(r.right);
  return true;
}

struct Outcome {
  BSrc rc = 0;
  TRVbsp_curve *off = nullptr;
  int loops = 0;
  std::vector<TRVbsp_curve *> loop_curves;
};

// BScvoffsetd on the case (with its tolerance in force during the call); the
// caller frees out->off and the loop curves.
void run_offset(OffsetCase &c, Outcome *out) {
  const double saved = BSparameters[BSTOLOFFSET];
  if (c.rec.tol > 0.0) BSparameters[BSTOLOFFSET] = c.rec.tol;
  double normal[3] = {0, 0, 1};
  TRVbsp_curve **loops = nullptr;
  BScvoffsetd(&c.cv, c.rec.d, c.q, c.dir_know, c.rec.code1, c.rec.code2, &c.right, normal, &out->off,
              &out->loops, &loops, &out->rc);
  BSparameters[BSTOLOFFSET] = saved;
  for (int i = 0; i < out->loops; ++i) out->loop_curves.push_back(loops[i]);
  if (loops) BSdbgfree(loops);
}

void free_outcome(Outcome *o) {
  BSrc frc = 0;
  if (o->off) BSfreecv(&frc, o->off);
  for (TRVbsp_curve *l : o->loop_curves) BSfreecv(&frc, l);
  o->off = nullptr;
  o->loop_curves.clear();
}

void point_at(TRVbsp_curve *cv, double u, double p[3]) {
  double ev[1][3];
  BSrc rc = 0;
  BScveval(cv, u, 0, ev, &rc);
  ASSERT_EQ(rc, 0);
  for (int c = 0; c < 3; ++c) p[c] = ev[0][c];
}

// Distance in the xy-plane from p to cv: 200 samples a span, the nearest
// one refined by golden sections between its neighbours.
double xy_distance(TRVbsp_curve *cv, const double p[3]) {
  std::vector<double> us;
  for (TRVlong s = cv->order - 1; s < cv->num_poles; ++s) {
    const double a = cv->knots[s], b = cv->knots[s + 1];
    if (!(b > a)) continue;
    for (int i = us.empty() ? 0 : 1; i <= 200; ++i) us.push_back(a + (b - a) * i / 200);
  }
  auto f = [&](double u) {
    double q[3];
    point_at(cv, u, q);
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  size_t best = 0;
  double best_d = HUGE_VAL;
  for (size_t i = 0; i < us.size(); ++i) {
    const double d = f(us[i]);
    if (d < best_d) best_d = d, best = i;
  }
  double lo = us[best > 0 ? best - 1 : 0], hi = us[std::min(best + 1, us.size() - 1)];
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < 80; ++it) {
    if (f1 < f2)
      hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = f(x1);
    else
      lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = f(x2);
  }
  return std::min(best_d, std::min(f1, f2));
}

// The nearest and the farthest xy-distance from the curve of 401 points
// spread over the offset's parameter range.
void distance_range(TRVbsp_curve *cv, TRVbsp_curve *off, double *nearest, double *farthest) {
  *nearest = HUGE_VAL;
  *farthest = 0.0;
  const double a = off->knots[off->order - 1], b = off->knots[off->num_poles];
  for (int i = 0; i <= 400; ++i) {
    double p[3];
    point_at(off, a + (b - a) * i / 400, p);
    const double dist = xy_distance(cv, p);
    *nearest = std::min(*nearest, dist);
    *farthest = std::max(*farthest, dist);
  }
}

}  // namespace

// A closed quartic offset by 0.18 with a tolerance of 1e-7: its largest
// deviation rises over three passes (0.20, 0.29, 0.37) while the spans
// around a tight bend multiply, then comes down to the tolerance. Taken for
// a diverging refinement, it failed with -1; it is carried to the offset,
// every point of which lies within the tolerance of the distance.
TEST(SpanOffsetConverging, RisingDeviationBelowItsStartConverges) {
  OffsetCase c;
  ASSERT_TRUE(read_record("offset-converging-1.txt", &c));
  Outcome o;
  run_offset(c, &o);
  ASSERT_EQ(o.rc, 0);
  ASSERT_NE(o.off, nullptr);
  EXPECT_EQ(o.loops, 0);
  double nearest = 0.0, farthest = 0.0;
  distance_range(&c.cv, o.off, &nearest, &farthest);
  EXPECT_LE(std::max(farthest - std::fabs(c.rec.d), std::fabs(c.rec.d) - nearest), 1e-7);
  free_outcome(&o);
  BSdbginit();
}

// Refinements the divergence test stopped while they converge, recorded
// from a differential run against the library without the test: the
// failing spans multiplied eightfold over three passes while the largest
// deviation did not come down, but either most of the curve was already
// within the tolerance (the failing spans of one bend multiplying), or the
// deviation was falling pass by pass (a first pass of few spans that found
// a low value, then a leap, then a fall at each later pass). Each is
// carried to its offset, as without the test, and every point of it, and
// of every loop returned with it, lies no farther from the curve than the
// distance and twice the tolerance; a refinement that diverges (the heavy
// weight of SpanOffsetPasses) still stops. Whether a loop comes back
// depends on crossings within the tolerance of the exact offset: that of
// offset-converging-2.txt turns on a hairpin whose sides come within 1.2e-3
// of each other, and its offset may cross itself there (tolerance 1e-3).
TEST(SpanOffsetConverging, StoppedOnlyWhenDiverging) {
  const char *files[] = {"offset-converging-2.txt", "offset-converging-3.txt",
                         "offset-converging-4.txt", "offset-converging-5.txt"};
  for (const char *name : files) {
    OffsetCase c;
    ASSERT_TRUE(read_record(name, &c)) << name;
    Outcome o;
    if (std::string(name) == "offset-converging-5.txt") {
      // The ellipse offset inward by far more than it is wide: no point of
      // its offset lies at the distance, so with its loops cut there is no
      // offset. The refinement is carried on the raw offset.
      run_offset(c, &o);
      EXPECT_EQ(o.rc, BSNOSOLUTION) << name;
      EXPECT_EQ(o.off, nullptr) << name;
      c.rec.code2 = 0;
      o = Outcome();
    }
    run_offset(c, &o);
    EXPECT_EQ(o.rc, 0) << name;
    if (o.rc != 0 || !o.off) continue;
    std::vector<TRVbsp_curve *> parts = o.loop_curves;
    parts.push_back(o.off);
    for (TRVbsp_curve *part : parts) {
      double nearest = 0.0, farthest = 0.0;
      distance_range(&c.cv, part, &nearest, &farthest);
      EXPECT_LE(farthest, std::fabs(c.rec.d) + 2.0 * c.rec.tol) << name;
    }
    free_outcome(&o);
  }
  BSdbginit();
}
