// Offset of a whole curve by moving its control polygon, refined by knot
// insertion until the offset agrees with exact offset points within
// offset_tol; a rational circular arc of higher order gets the exact arc.
// The exact points are taken on every span of the refined curve and matched
// with the offset by Newton steps from their own parameter (near a cusp, where
// the two parameters drift apart, over the spans around it as well); each
// pass inserts all its knots at once. Where the polygon offset would need
// too many spans, or cannot reach the tolerance, the refinement starts over
// with an offset that interpolates the exact one, measured at the samples'
// own parameters.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bs_analysis.h"
#include "bs_eval.h"
#include "bs_knotops.h"

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

constexpr int kMaxPasses = 15;
// Share of the tolerance a split span aims at.
constexpr double kSplitTargetBSspnoffset = 0.95;
// Share of the tolerance above which a span beside a split span is split too.
constexpr double kNearTolBSspnoffset = 0.9;
// The same two shares for an interpolated offset refined again after its
// refinement ran out of passes a tolerance's breadth short: every new knot
// moves the interpolated offset a little on the spans around it, which
// lifts spans just within the tolerance out of it, pass after pass.
constexpr double kCarefulShareBSspnoffset = 0.5;
// Most poles a refinement may reach. Every failing span is split into up to
// eight parts a pass, so a tolerance the curve cannot reach would otherwise
// multiply the record eightfold on every pass.
constexpr long kMaxPolesBSspnoffset = 1L << 20;
// Most spans the polygon offset may be expected to need (at the best rate of
// its convergence) before the refinement turns to the interpolated offset.
// At a tolerance far below the curve's size (1e-7 on curves a few thousand
// long) the polygon offset needs hundreds of thousands of spans and seconds;
// the interpolated one a few thousand.
constexpr long kInterpolateAfterSpansBSspnoffset = 4096;
// A refinement diverges when over this many passes its failing spans have
// grown by this factor, to at least this share of the curve's spans, while
// their largest deviation has come down neither over these passes nor since
// the first pass, nor pass by pass over the last two.
constexpr int kTrendPassesBSspnoffset = 3;
constexpr int kTrendGrowthBSspnoffset = 8;
constexpr int kTrendShareNumBSspnoffset = 3, kTrendShareDenBSspnoffset = 4;
// Spans for every pole of the input that the whole-curve closest-point
// searches of one pass may seek feet on beyond the floor
// (kSpanOffsetSoughtFloor).
constexpr long kSoughtPerPoleBSspnoffset = 100;
// Most poles of an input whose working copy is kept on the stack.
constexpr int kLocalPolesBSspnoffset = 16;
// How far beyond the tolerance an offset may stay at a cusp of the exact
// offset on spans too short to split.
constexpr double kCuspTolFactorBSspnoffset = 10.0;
// Spans on either side of a sample's own span over which a failing sample
// near a cusp looks for a nearer foot (the offset's parameter there drifts
// from the exact offset's by up to about twenty spans).
constexpr int kCuspWindowBSspnoffset = 32;
// Share of the near tolerance (the deviation above which a passing span is
// split with a failing neighbour) above which a span whose samples pass is
// sampled again between them, next to the samples above it
// (SpnSampleTest). A passing span's deviation counts only against that and
// the tolerance: below two thirds of it, the humps between samples (up to
// about a quarter above the samples beside them on the bench's curves)
// change neither.
constexpr double kRecheckShareBSspnoffset = 2.0 / 3.0;
// Speed (the derivative's length times the length of the span it was taken
// on, as a share of the size of the cusp point and its end leg) below which
// the tangent on the half of a curve run into a cusp of equal poles is taken
// from the poles' offsets from the cusp point (BaseEval::tangent). The
// derivative taken from the poles themselves carries a rounding of about
// the unit roundoff times the size and the basis' derivatives (up to a few
// hundred units for order 8 and uneven weights); its direction strays by
// that over the speed, the offset point by the distance times that. At a
// share of 1e-7 the direction strays by some 1e-8 of a radian (2e-7 on a
// distance of 12, beyond a tolerance of 1e-7, where the refinement then
// stalls); below 1e-3 the offset point strays by under 1e-10 of the
// distance.
constexpr double kCuspTangentSpeedBSspnoffset = 1e-3;

// Smallest deviation that double arithmetic can resolve on an offset by d of
// a curve with these poles: a few units in the last place of the largest
// coordinate or distance involved. A tolerance below it cannot be met.
double precision_floor(const TRVbsp_curve *cv, double d) {
  double size = std::fabs(d);
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
    for (int c = 0; c < 2; ++c)
      if (w != 0.0) size = std::max(size, std::fabs(cv->poles[3 * i + c] / w));
  }
  return 64.0 * std::numeric_limits<double>::epsilon() * size;
}

void span_basis(const double *U, int k, int s, double u, double *N);

// The values N and first derivatives dN of the order nonzero basis
// functions of span s at u (functions s - order + 1 to s), the derivatives
// from the basis of one order less.
void span_basis_der(const double *U, int k, int s, double u, double *N, double *dN) {
  span_basis(U, k, s, u, N);
  double M[16];
  span_basis(U, k - 1, s, u, M);
  for (int r = 0; r < k; ++r) {
    const int i = s - k + 1 + r;
    double v = 0.0;
    if (r >= 1) v += M[r - 1] / (U[i + k - 1] - U[i]);
    if (r <= k - 2) v -= M[r] / (U[i + k] - U[i + 1]);
    dN[r] = (k - 1) * v;
  }
}

// Points and derivatives of the curve being offset at parameters of span s
// of its refined working copy: on that span, or, with `input` given, on the
// input's own span that holds it. Knot insertion leaves the curve as it
// was, but on ever shorter spans its derivatives come from differences of
// ever nearer poles, which lose digits as the spans shrink. Where the curve
// slows down to a tight turn, the offset direction taken from them then
// strays by more than a fine tolerance (1e-6 on a curve hundreds long), and
// the exact offset points the refinement aims at stray with it.
class BaseEval {
 public:
  BaseEval(const TRVbsp_curve *refined, const TRVbsp_curve *input)
      : refined_(refined), input_(input), on_refined_(refined), on_input_(input ? input : refined) {
    find_cusp_ends(input ? input : refined);
  }
  void eval(int s, double u, double (*ev)[3]) {
    if (!input_) {
      on_refined_.eval(s, u, ev);
      return;
    }
    on_input_.eval(input_span(s), u, ev);
  }
  // The tangent at u, where the curve has point and derivatives ev there.
  // Where the curve stops in a cusp at an end of its range (poles repeated
  // at that end: a curve cut at a cusp of equal poles), its derivative
  // falls on the end span with a power of the distance from the end (up to
  // the degree less one), below the rounding of the points it is taken from
  // long before the end. Where it is that small, the tangent is the
  // derivative's direction taken from the poles' offsets from the end point
  // (cusp_tangent), or the end leg where that vanishes too.
  // Whether the curve stops in such a cusp at its start (end 0) or its end
  // (end 1).
  bool cusp_end(int e) const { return cusp_[e].cusp; }
  void tangent(int s, double u, const double (*ev)[3], double *tan) {
    tan[0] = ev[1][0];
    tan[1] = ev[1][1];
    tan[2] = 0.0;
    for (int e = 0; e < 2; ++e) {
      const CuspEnd &x = cusp_[e];
      if (!x.cusp || (e == 0 ? u > mid_ : u < mid_)) continue;
      // The length of the span the derivative was taken on.
      const TRVbsp_curve *on = input_ ? input_ : refined_;
      const int si = input_ ? input_span(s) : s;
      const double h = on->knots[si + 1] - on->knots[si];
      if (std::hypot(tan[0], tan[1]) * h > kCuspTangentSpeedBSspnoffset * x.mag) return;
      if (!cusp_tangent(on, si, u, x.pt, tan)) {
        tan[0] = x.leg[0];
        tan[1] = x.leg[1];
      }
      return;
    }
  }

 private:
  struct CuspEnd {
    bool cusp = false;
    double mag = 0.0, pt[3] = {0, 0, 0}, leg[3] = {0, 0, 0};
  };
  void find_cusp_ends(const TRVbsp_curve *cv) {
    const int k = cv->order, n = static_cast<int>(cv->num_poles);
    if (k < 3 || n < 2) return;
    mid_ = 0.5 * (cv->knots[k - 1] + cv->knots[n]);
    for (int e = 0; e < 2; ++e) {
      CuspEnd &x = cusp_[e];
      double q[3];
      cart_pole(cv, e == 0 ? 0 : n - 1, x.pt);
      cart_pole(cv, e == 0 ? 1 : n - 2, q);
      if (!same_pole_xy(x.pt, q) || !end_leg(cv, e == 1, x.leg)) continue;
      x.mag = std::max(std::fabs(x.pt[0]), std::fabs(x.pt[1])) + std::hypot(x.leg[0], x.leg[1]);
      x.cusp = true;
    }
  }
  // The direction of the derivative at u on span s of cv, taken from the
  // poles' offsets from the cusp point pt rather than from the curve's
  // point and derivative: with C - pt = D / W (D the sum of the basis
  // functions times w_i (P_i - pt), W that of the weights), the derivative
  // is (D' W - D W') / W^2. The run's poles give exact zeros, and near the
  // cusp the remaining terms are of the size of the result, so it keeps its
  // digits where the curve's point lies within rounding of pt (a chord from
  // pt there has only a few digits, and the offset direction strays by
  // d times their error). False where it vanishes (u at the cusp point).
  static bool cusp_tangent(const TRVbsp_curve *cv, int s, double u, const double *pt, double *tan) {
    const int k = cv->order;
    if (k > 16) return false;
    double N[16], dN[16];
    span_basis_der(cv->knots, k, s, u, N, dN);
    double D[2] = {0.0, 0.0}, dD[2] = {0.0, 0.0}, W = 0.0, dW = 0.0;
    for (int r = 0; r < k; ++r) {
      const TRVlong i = s - k + 1 + r;
      const double w = cv->rational ? cv->weights[i] : 1.0;
      double q[3];
      cart_pole(cv, i, q);
      W += N[r] * w;
      dW += dN[r] * w;
      if (same_pole_xy(q, pt)) continue;
      for (int c = 0; c < 2; ++c) {
        D[c] += N[r] * w * (q[c] - pt[c]);
        dD[c] += dN[r] * w * (q[c] - pt[c]);
      }
    }
    const double t[2] = {dD[0] * W - D[0] * dW, dD[1] * W - D[1] * dW};
    const double big = std::max(std::fabs(t[0]), std::fabs(t[1]));
    if (!(big > 0.0) || !std::isfinite(big)) return false;
    tan[0] = t[0] / big;
    tan[1] = t[1] / big;
    return true;
  }
  CuspEnd cusp_[2];
  double mid_ = 0.0;
  // The non-empty span of the input that holds span s of the refined copy
  // (found from its middle, so that a parameter on a knot of the input is
  // taken on the side of span s).
  int input_span(int s) {
    if (s == last_s_) return last_in_;
    const double mid = 0.5 * (refined_->knots[s] + refined_->knots[s + 1]);
    const double *U = input_->knots;
    const int k = input_->order, n = static_cast<int>(input_->num_poles);
    int j = static_cast<int>(std::upper_bound(U + k - 1, U + n, mid) - U) - 1;
    j = std::clamp(j, k - 1, n - 1);
    while (j > k - 1 && !(U[j + 1] > U[j])) --j;
    last_s_ = s;
    last_in_ = j;
    return j;
  }
  const TRVbsp_curve *refined_, *input_;
  SpanCache on_refined_, on_input_;
  int last_s_ = -1, last_in_ = -1;
};

// The offset of a curve whose Cartesian poles lie on the line from its
// first pole to its last within rounding, each no farther back along it
// than the one before: the curve runs along the line without turning back,
// and its offset is the curve moved by d along the line's normal (weights
// and heights kept). q has the curve's knots and room for its poles
// (assign_grow). *done false where the poles are not so.
void straight_offset(const TRVbsp_curve *cv, double d, const double *normal, int right_side, TRVbsp_curve *q,
                     bool *done) {
  *done = false;
  const TRVlong n = cv->num_poles;
  double a[3], b[3], p[3];
  cart_pole(cv, 0, a);
  cart_pole(cv, n - 1, b);
  const double dir[3] = {b[0] - a[0], b[1] - a[1], 0.0};
  const double len = std::hypot(dir[0], dir[1]);
  if (!(len > 0.0) || !std::isfinite(len)) return;
  double mag = 0.0;
  for (TRVlong i = 0; i < n; ++i) {
    cart_pole(cv, i, p);
    mag = std::max({mag, std::fabs(p[0]), std::fabs(p[1])});
  }
  const double slack = 64.0 * DBL_EPSILON * mag;
  double along = -HUGE_VAL;
  for (TRVlong i = 0; i < n; ++i) {
    cart_pole(cv, i, p);
    const double rx = p[0] - a[0], ry = p[1] - a[1];
    if (std::fabs(rx * dir[1] - ry * dir[0]) / len > slack) return;
    const double t = (rx * dir[0] + ry * dir[1]) / len;
    if (t < along - slack) return;
    along = std::max(along, t);
  }
  double c[3];
  cross3(dir, normal, c);
  const double cl = std::hypot(c[0], c[1]);
  if (!(cl > 0.0)) return;
  const double move[2] = {right_side * d * c[0] / cl, right_side * d * c[1] / cl};
  for (TRVlong i = 0; i < n; ++i) {
    const double w = cv->rational ? cv->weights[i] : 1.0;
    q->poles[3 * i] = cv->poles[3 * i] + w * move[0];
    q->poles[3 * i + 1] = cv->poles[3 * i + 1] + w * move[1];
    q->poles[3 * i + 2] = cv->poles[3 * i + 2];
  }
  *done = true;
}

// Polygon offset of every pole of p into q: the end spans through BSsetspn,
// every interior pole between them as BSsetq makes it, each leg's
// perpendicular taken once for the poles at both its ends.
bool polygon_offset(TRVbsp_curve *p, double d, double *normal, int right_side, TRVbsp_curve *q,
                    BSrc *rc) {
  const int k = p->order, n = static_cast<int>(p->num_poles);
  BSsetspn(k - 1, p, d, normal, right_side, q, rc);
  if (*rc != 0) return false;
  double leg[3];
  bool known = false;
  for (int j = k; j <= n - 2; ++j) {
    if (!miter_offset_pole(p, j, d, normal, right_side, q, known ? leg : nullptr, leg, &known)) {
      // BSsetq reports the failure as its own.
      BSsetq(j, p, d, normal, right_side, q, rc);
      if (*rc == 0) *rc = BSDEGENERATE;
      return false;
    }
  }
  if (n - 1 > k - 1) {
    BSsetspn(n - 1, p, d, normal, right_side, q, rc);
    if (*rc != 0) return false;
  }
  return true;
}

// The sample test of one span. Samples lie at m + 1 equally spaced
// parameters of span s of the working copy (its ends included, the curve's
// own end parameters too: an offset whose end poles stray from the exact
// offset's ends fails there); at each the exact offset point is compared
// with the nearest point of the offset curve found from the same parameter.
struct SpnSampleTest {
  TRVbsp_curve *cv;       // the refined input
  TRVbsp_curve *off;      // its polygon offset (same knot vector)
  double d;
  double *normal;
  int right_side;
  int m;                  // sample intervals per span
  double tol;             // offset_tol
  double par_tol;         // squared distance from the foot to the offset at the same parameter
  long max_sought;        // most spans the whole-curve searches of a pass may seek feet on
  double near_tol = 0.0;  // the deviation above which a passing span is split beside a failing one
  // The offset interpolates the exact offset at the same parameters
  // (interpolated_offset): the deviation is the distance from the exact
  // point to the offset's point at the sample's own parameter, which bounds
  // the distance to the nearest point, and no foot is sought.
  bool same_parameter = false;
  // Whether the input repeats a pole (span_offset_limited's pole_runs).
  bool pole_runs = false;
  // The input, on whose own spans the curve's points and derivatives are
  // taken (BaseEval); null: on the refined copy's.
  const TRVbsp_curve *input = nullptr;
  // Largest deviation on span s, the peak between samples estimated by a
  // parabola through three neighbouring deviations; *par_bad when a foot
  // lies away from the offset point of its own parameter.
  // offc holds spans of off in Bezier form and whole what the nearest point
  // over all of off needs; both are kept across the spans of one pass (off
  // is not changed within a pass).
  // winc serves the searches around a sample near a cusp; base evaluates
  // cv (or input) and is kept across the spans of a pass like offc.
  bool run(int s, SpanCache &offc, SpanCache &winc, BaseEval &base, std::unique_ptr<CurveNearest> *whole,
           double *err, bool *par_bad, BSrc *rc) const;
};

// The arrays of the refinement passes.
struct SpnPassArrays {
  std::vector<double> err, dev, old_err, old_knots, old_poles, old_weights, new_knots;
  std::vector<char> ok, old_ok, split;
  std::vector<int> live;
  // Releases the arrays grown beyond a few thousand entries when a call ends.
  struct Release {
    SpnPassArrays *a;
    ~Release() {
      constexpr size_t kKeep = 4096;
      auto trim = [](auto &v) {
        if (v.capacity() > kKeep) std::remove_reference_t<decltype(v)>().swap(v);
      };
      trim(a->err);
      trim(a->dev);
      trim(a->old_err);
      trim(a->old_knots);
      trim(a->old_poles);
      trim(a->old_weights);
      trim(a->new_knots);
      trim(a->ok);
      trim(a->old_ok);
      trim(a->split);
      trim(a->live);
    }
  };
};

// Parts a failing span with deviation dev must be cut into for the polygon
// offset, which converges with the square of the span length, to come within
// the tolerance: what a split aims at, without the limit of one pass.
double parts_wanted(double dev, double tol, double power, double target = kSplitTargetBSspnoffset) {
  const double r = dev / (target * tol);
  return std::max(2.0, std::ceil(power == 2.0 ? std::sqrt(r) : std::pow(r, 1.0 / power)));
}

// Whether the refinement can still reach the tolerance: the spans that the
// deviations ask for, at the best rate of convergence, must fit the pole
// limit. On a huge distance against the curve's size they do not from the
// first pass on, and the routine fails at once instead of refining for
// minutes towards a record it may not grow to.
struct SpnReachable {
  int k;
  double tol;
  double power;  // the power of the span length the deviation falls with
  double target;  // share of the tolerance a split span aims at
  bool operator()(const std::vector<double> &dev, const std::vector<char> &ok,
                  const std::vector<int> &live, long most) const {
    double spans = k - 1;
    for (int s : live) spans += ok[s] ? 1.0 : parts_wanted(dev[s], tol, power, target);
    return spans <= static_cast<double>(most);
  }
};

// Whether the exact offset of cv by d has a cusp on span s or on a span next
// to it: the factor 1 + d k (k the curvature, signed so that a bend away
// from the offset side is positive) by which the offset's speed scales the
// curve's changes sign there (or the curve stands still).
bool cusp_beside(TRVbsp_curve *cv, int s, double d, const double *normal, int right_side,
                 bool *cusp, BSrc *rc) {
  const int k = cv->order, n = static_cast<int>(cv->num_poles);
  const double *U = cv->knots;
  int lo = s, hi = s + 1;
  while (lo > k - 1 && !(U[lo] > U[lo - 1])) --lo;
  if (lo > k - 1) --lo;
  while (hi < n && !(U[hi + 1] > U[hi])) ++hi;
  if (hi < n) ++hi;
  // The side the polygon offset moves to: the right of the walker seen from
  // +z for normal (0, 0, 1) and right_side 1.
  const double side = (normal[2] == 1.0 ? 1.0 : -1.0) * right_side;
  const double a = U[lo], b = U[hi];
  bool neg = false, pos = false;
  constexpr int kSamples = 16;
  for (int i = 0; i <= kSamples; ++i) {
    double ev[3][3];
    BScveval(cv, a + (b - a) * i / kSamples, 2, ev, rc);
    if (*rc != 0) return false;
    const double x1 = ev[1][0], y1 = ev[1][1], speed = std::hypot(x1, y1);
    if (!(speed > 0.0)) {
      neg = pos = true;
      break;
    }
    const double bend = (x1 * ev[2][1] - y1 * ev[2][0]) / (speed * speed * speed);
    const double f = 1.0 + side * d * bend;
    (f > 0.0 ? pos : neg) = true;
  }
  *cusp = pos && neg;
  return true;
}

// The course of a refinement over its passes: the failing spans and the
// largest deviation of each pass.
struct SpnProgress {
  static constexpr int kSlots = kTrendPassesBSspnoffset + 1;
  std::pair<int, double> trend[kSlots];  // by pass number, round
  double first = 0.0;                    // largest deviation of the first pass

  // Whether the failing spans found so far in pass `pass`, of the `spans`
  // non-empty spans of the curve, show a diverging refinement: three in
  // four of the spans and eightfold the failing spans of three passes
  // before, while the largest deviation has not come down: it has not
  // fallen at each of the last two passes, and it is at least what it was
  // three passes before and at the first pass, or at least the largest of
  // the three passes between (a stall). A diverging refinement fails nearly
  // everywhere, and its deviation does not fall pass after pass. Not
  // stopped are a refinement whose failing spans multiply around a tight
  // bend while most of the curve is within the tolerance; one whose
  // deviation rises for a few passes while it cuts the spans around a bend,
  // but stays below where it started and below its recent peak; and one
  // whose deviation, low at a first pass of few spans, leaps at the second
  // and then falls pass by pass (0.45, 22, 10, 2.2 and on to the
  // tolerance).
  bool diverging(int pass, int failing, double worst, int spans) const {
    if (pass < kTrendPassesBSspnoffset) return false;
    if (static_cast<long>(kTrendShareDenBSspnoffset) * failing <
        static_cast<long>(kTrendShareNumBSspnoffset) * spans)
      return false;
    const double last = trend[(pass + kSlots - 1) % kSlots].second;
    const double second_last = trend[(pass + kSlots - 2) % kSlots].second;
    if (worst < last && last < second_last) return false;
    const auto &before = trend[(pass + kSlots - kTrendPassesBSspnoffset) % kSlots];
    if (failing < kTrendGrowthBSspnoffset * before.first) return false;
    double peak = 0.0;
    for (int back = 1; back <= kTrendPassesBSspnoffset; ++back)
      peak = std::max(peak, trend[(pass + kSlots - back) % kSlots].second);
    return (worst >= before.second && worst >= first) || worst >= peak;
  }

  // Records pass `pass` (failing spans, largest deviation).
  void record(int pass, int failing, double worst) {
    trend[pass % kSlots] = {failing, worst};
    if (pass == 0) first = worst;
  }
};

// A nearer point to target on the spans of the offset within
// kCuspWindowBSspnoffset spans of span s: five points of every span whose
// poles' box comes within the tolerance tol of the target (only there can
// the sample's verdict change), then Newton steps from the nearest of them
// over its span and the neighbouring ones. winc is a cache of spans of the
// offset of its own (the sample's spans stay in the caller's). *t, foot and
// *dsq (the squared distance) hold the best point found so far and are
// improved.
bool window_foot(SpanCache &winc, const double *target, int s, double tol, double settle, double *t,
                 double *foot, double *dsq, BSrc *rc) {
  const TRVbsp_curve *off = winc.curve();
  const int k = off->order, n = static_cast<int>(off->num_poles);
  const double *U = off->knots;
  const double *w = off->rational ? off->weights : nullptr;
  int near_span = -1;
  double near_u = 0.0;
  for (int j = std::max(k - 1, s - kCuspWindowBSspnoffset);
       j <= std::min(n - 1, s + kCuspWindowBSspnoffset); ++j) {
    if (!(U[j + 1] > U[j])) continue;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int i = j - k + 1; i <= j; ++i)
      for (int c = 0; c < 2; ++c) {
        const double v = off->poles[3 * i + c] / (w ? w[i] : 1.0);
        lo[c] = std::min(lo[c], v);
        hi[c] = std::max(hi[c], v);
      }
    const double gx = std::max({0.0, lo[0] - target[0], target[0] - hi[0]});
    const double gy = std::max({0.0, lo[1] - target[1], target[1] - hi[1]});
    if (!(gx * gx + gy * gy <= tol * tol)) continue;
    for (int q = 0; q <= 4; ++q) {
      const double v = U[j] + (U[j + 1] - U[j]) * q / 4;
      double p[3];
      BScveval0(rc, k, off->poles, w, U, j, v, p);
      if (*rc != 0) return false;
      const double e = (p[0] - target[0]) * (p[0] - target[0]) + (p[1] - target[1]) * (p[1] - target[1]);
      if (e < *dsq) {
        *dsq = e;
        *t = v;
        copy3(p, foot);
        near_span = j;
        near_u = v;
      }
    }
  }
  if (near_span < 0) return true;
  double tj = near_u, fj[3], ej = 0.0;
  if (local_foot(winc, target, near_u, U[std::max(near_span - 1, k - 1)], U[std::min(near_span + 2, n)],
                 settle, &tj, fj, &ej, nullptr, near_span) &&
      ej < *dsq) {
    *dsq = ej;
    *t = tj;
    copy3(fj, foot);
  }
  return true;
}

bool SpnSampleTest::run(int s, SpanCache &offc, SpanCache &winc, BaseEval &base,
                        std::unique_ptr<CurveNearest> *whole, double *err, bool *par_bad, BSrc *rc) const {
  const int k = cv->order, n = static_cast<int>(cv->num_poles);
  const double *U = cv->knots;
  const double a = U[s], b = U[s + 1];
  const double lo = U[k - 1], hi = U[n];
  const double t_lo = U[std::max(s - 1, k - 1)], t_hi = U[std::min(s + 2, n)];
  // A foot is settled when a Newton step moves it by a thousandth of the
  // tolerance: the distance it gives is then exact to far below that (and
  // never below the true distance).
  const double settle = 1e-3 * tol;
  *err = 0.0;
  *par_bad = false;
  // Samples of the span (four times m where the exact offset slows down to
  // a cusp; see below), and whether a sample there has been found failing
  // after a search around its own span.
  int mm = m;
  bool span_fails = false;
  // Deviation of the exact offset point at u from the offset curve.
  // pre: the base point and derivatives at u when already evaluated.
  auto deviation = [&](double u, const double (*pre)[3], double *dev) -> bool {
    double ev[3][3];
    if (pre)
      std::memcpy(ev, pre, sizeof ev);
    else
      base.eval(s, u, ev);
    double tan[3], c[3];
    base.tangent(s, u, ev, tan);
    cross3(tan, normal, c);
    // Normalised as BSnorvec does it; a vector too short for that goes to
    // BSnorvec itself, which reports the failure. A curve that stops inside
    // the span (poles repeated there exactly: a cusp) has no normal at that
    // sample, and the offset cannot be checked there: the refinement fails
    // as one that cannot reach the tolerance does.
    const double csq = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    if (csq > DBL_MIN) {
      const double len = std::sqrt(csq);
      c[0] /= len;
      c[1] /= len;
      c[2] /= len;
    } else if (!BSnorvec(rc, c)) {
      if (*rc == BSDEGENERATE && pole_runs) *rc = BSNOSOLUTION;
      return false;
    }
    const double target[3] = {ev[0][0] + right_side * d * c[0], ev[0][1] + right_side * d * c[1],
                              0.0};
    double t = u, foot[3], dsq = 0.0, at_u[3];
    if (same_parameter) {
      double ev_off[3][3];
      offc.eval(s, u, ev_off);
      copy3(ev_off[0], at_u);
      *dev = std::hypot(at_u[0] - target[0], at_u[1] - target[1]);
      return true;
    }
    if (!local_foot(offc, target, u, t_lo, t_hi, settle, &t, foot, &dsq, at_u, s)) {
      // The steps from the sample's own parameter did not settle: the
      // nearest point over the whole curve.
      double dist = 0.0;
      if (!nearest_point(off, whole, target, &t, foot, &dist, rc)) return false;
      if ((*whole)->spans_sought() > max_sought) {
        *rc = BSNOSOLUTION;
        return false;
      }
      BScveval0(rc, k, off->poles, off->rational ? off->weights : nullptr, off->knots, s, u, at_u);
      if (*rc != 0) return false;
      dsq = (foot[0] - target[0]) * (foot[0] - target[0]) +
            (foot[1] - target[1]) * (foot[1] - target[1]);
    }
    if (mm > m && !span_fails && dsq > tol * tol) {
      // Near a cusp the offset moves along so slowly that its parameter
      // and the exact offset's drift apart by several spans, and the steps
      // from the sample's own parameter may settle on a foot that is not
      // the nearest point (or leave its neighbourhood, and the nearest point
      // over the whole curve is found only to the distance tolerance): a
      // sample that fails there looks for a nearer foot on the spans around
      // its own, until one sample of the span fails with that search too.
      if (!window_foot(winc, target, s, tol, settle, &t, foot, &dsq, rc)) return false;
      span_fails = dsq > tol * tol;
    }
    const double fx = foot[0] - at_u[0], fy = foot[1] - at_u[1];
    if (fx * fx + fy * fy > par_tol) *par_bad = true;
    *dev = std::sqrt(dsq);
    return true;
  };
  // Where the distance comes near a radius of curvature the exact offset
  // slows down to a cusp and the deviation no longer varies smoothly along
  // the span: such spans are sampled four times as densely and their largest
  // deviation is searched for between the samples.
  // The base at these samples, kept for the deviations at the same
  // parameters (m is at most 30, for order 16, and the dense samples 4m).
  double ev_at[33][3][3];
  double u_at[33];
  int evaluated = 0;
  for (int j = 0; j <= m && mm == m; ++j) {
    double (*ev)[3] = ev_at[j];
    u_at[j] = a + (b - a) * j / m;
    base.eval(s, u_at[j], ev);
    evaluated = j + 1;
    const double sp2 = ev[1][0] * ev[1][0] + ev[1][1] * ev[1][1];
    const double cr = std::fabs(ev[1][0] * ev[2][1] - ev[1][1] * ev[2][0]);
    if (std::fabs(d) * cr > 0.5 * sp2 * std::sqrt(sp2)) mm = 4 * m;
  }
  // Every fourth dense sample falls on a sparse one already evaluated.
  const int step = mm / m;
  double e[129];
  bool have[129];
  int top = -1;
  for (int j = 0; j <= mm; ++j) {
    have[j] = false;
    const double u = j == mm ? b : a + (b - a) * j / mm;
    const bool known = j % step == 0 && j / step < evaluated && u == u_at[j / step];
    if (!deviation(u, known ? ev_at[j / step] : nullptr, &e[j])) return false;
    have[j] = true;
    if (top < 0 || e[j] > e[top]) top = j;
    *err = std::max(*err, e[j]);
  }
  // A deviation peaking between samples: the vertex of the parabola through
  // a sampled local maximum and its two neighbours.
  auto peaks = [&](const double *v, const bool *h, int last) {
    for (int j = 1; j < last; ++j) {
      if (!h[j - 1] || !h[j] || !h[j + 1]) continue;
      if (v[j] < v[j - 1] || v[j] < v[j + 1]) continue;
      const double den = 2.0 * v[j] - v[j - 1] - v[j + 1];
      if (!(den > 0.0)) continue;
      const double q = v[j - 1] - v[j + 1];
      *err = std::max(*err, v[j] + q * q / (8.0 * den));
    }
  };
  peaks(e, have, mm);
  const double reach = kRecheckShareBSspnoffset * near_tol;
  if (mm == m && *err <= tol && *err > reach) {
    // A span that passes within reach of the near tolerance is sampled
    // again halfway between those of its samples that are. The deviation
    // of a polygon offset, zero where it crosses the exact offset, has humps
    // of its own between those crossings; on a span a few crossings long,
    // m samples can fall beside a hump's top and pass a span that reaches
    // beyond the tolerance between them (by 2 % on a quadratic at 1e-5).
    double f[2 * 32 + 1];
    bool fh[2 * 32 + 1];
    for (int j = 0; j <= m; ++j) {
      f[2 * j] = e[j];
      fh[2 * j] = have[j];
    }
    for (int j = 0; j < m; ++j) {
      fh[2 * j + 1] = false;
      const double u = a + (b - a) * (2 * j + 1) / (2 * m);
      if (u <= lo || u >= hi) continue;
      if (have[j] && have[j + 1] && !(std::max(e[j], e[j + 1]) > reach)) continue;
      if (!deviation(u, nullptr, &f[2 * j + 1])) return false;
      fh[2 * j + 1] = true;
      *err = std::max(*err, f[2 * j + 1]);
    }
    peaks(f, fh, 2 * m);
  }
  if (mm > m && top >= 0) {
    // Golden-section search for the largest deviation around the largest
    // sample, between its neighbours.
    double x0 = a + (b - a) * std::max(top - 1, 0) / mm;
    double x1 = a + (b - a) * std::min(top + 1, mm) / mm;
    x0 = std::max(x0, lo);
    x1 = std::min(x1, hi);
    const double g = 0.3819660112501051;
    double p1 = x0 + g * (x1 - x0), p2 = x1 - g * (x1 - x0), f1 = 0.0, f2 = 0.0;
    if (!deviation(p1, nullptr, &f1) || !deviation(p2, nullptr, &f2)) return false;
    for (int it = 0; it < 16; ++it) {
      *err = std::max(*err, std::max(f1, f2));
      if (f1 > f2) {
        x1 = p2;
        p2 = p1;
        f2 = f1;
        p1 = x0 + g * (x1 - x0);
        if (!deviation(p1, nullptr, &f1)) return false;
      } else {
        x0 = p1;
        p1 = p2;
        f1 = f2;
        p2 = x1 - g * (x1 - x0);
        if (!deviation(p2, nullptr, &f2)) return false;
      }
    }
    *err = std::max(*err, std::max(f1, f2));
  }
  return true;
}

// The values of the order nonzero basis functions of span s (functions
// s - order + 1 to s) at u.
void span_basis(const double *U, int k, int s, double u, double *N) {
  double left[16], right[16];
  N[0] = 1.0;
  for (int j = 1; j < k; ++j) {
    left[j] = u - U[s + 1 - j];
    right[j] = U[s + j] - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double tmp = N[r] / (right[r + 1] + left[j - r]);
      N[r] = saved + right[r + 1] * tmp;
      saved = left[j - r] * tmp;
    }
    N[j] = saved;
  }
}

// The offset of p by d that interpolates the exact offset at the Greville
// abscissae of p's knot vector, in p's spline space (its knots and, for a
// rational curve, its weights), into q's poles (heights 0). Unlike the
// polygon offset, whose error falls with the square of the span length,
// it approaches a smooth exact offset with the order's power of it, also
// through the cusps of the exact offset (a point where the offset's
// parametrisation stands still, not a break in it); where the input's
// curvature jumps at a knot, the exact offset loses a derivative there, and
// the caller gives such a knot one more multiplicity. *ok false where the
// curve stands still at an abscissa (no offset direction) or the system has
// no usable pivot: the caller keeps the polygon offset. With `input` given,
// the exact offset is taken on the input's own spans (BaseEval).
bool interpolated_offset(TRVbsp_curve *p, const TRVbsp_curve *input, double d, const double *normal,
                         int right_side, TRVbsp_curve *q, bool *ok, BSrc *rc) {
  *ok = false;
  const int k = p->order, n = static_cast<int>(p->num_poles);
  if (k > 16 || n < k || n < 4) return true;
  const double *U = p->knots;
  const double side = (normal[2] == 1.0 ? 1.0 : -1.0) * right_side;
  const double *w = p->rational ? p->weights : nullptr;
  const int width = 2 * k - 1;  // columns j - k + 1 to j + k - 1 of row j
  std::vector<double> band(static_cast<size_t>(n) * width, 0.0), rhs(2 * static_cast<size_t>(n));
  BaseEval base(p, input);
  int s = k - 1;
  for (int j = 0; j < n; ++j) {
    double tau = 0.0;
    for (int i = j + 1; i <= j + k - 1; ++i) tau += U[i];
    tau /= (k - 1);
    tau = std::clamp(tau, U[k - 1], U[n]);
    while (s < n - 1 && !(U[s + 1] > tau)) ++s;
    while (s > k - 1 && !(U[s + 1] > U[s])) --s;
    if (!(U[s + 1] > U[s])) return true;
    double ev[3][3];
    base.eval(s, tau, ev);
    // The tangent as the sample test takes it: at an end where the curve
    // stops in a cusp its derivative vanishes, and the end leg gives it.
    double tan[3], c[3];
    base.tangent(s, tau, ev, tan);
    cross3(tan, normal, c);
    const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (!(len > DBL_MIN) || !std::isfinite(len)) return true;
    double N[16];
    span_basis(U, k, s, tau, N);
    double W = 1.0;
    if (w) {
      W = 0.0;
      for (int i = 0; i < k; ++i) W += N[i] * w[s - k + 1 + i];
    }
    for (int i = 0; i < k; ++i) {
      const int col = s - k + 1 + i;
      const int off = col - j + k - 1;
      if (off < 0 || off >= width) return true;
      band[static_cast<size_t>(j) * width + off] = N[i];
    }
    rhs[2 * j] = W * (ev[0][0] + right_side * d * c[0] / len);
    rhs[2 * j + 1] = W * (ev[0][1] + right_side * d * c[1] / len);
    if (j != 1 && j != n - 2) continue;
    // At an end where the curve stops in a cusp its derivative vanishes and
    // gives no end tangent to match: the offset interpolates there as
    // elsewhere (its own end tangent lies along the end leg, as the
    // offset's normal turns about the cusp point).
    if (base.cusp_end(j == 1 ? 0 : 1)) continue;
    // The second and the last but one pole: the exact offset's derivative at
    // the curve's end instead, (1 + d k) times the curve's, so that the
    // offset's end tangents are those of the curve, as the polygon offset's
    // are (the corners between pieces are made from them).
    const bool start = j == 1;
    const double t_end = start ? U[k - 1] : U[n];
    int se = start ? k - 1 : n - 1;
    while (start && se < n - 1 && !(U[se + 1] > U[se])) ++se;
    while (!start && se > k - 1 && !(U[se + 1] > U[se])) --se;
    double ee[3][3];
    base.eval(se, t_end, ee);
    const double x1 = ee[1][0], y1 = ee[1][1], sp2 = x1 * x1 + y1 * y1;
    if (!(sp2 > DBL_MIN) || !std::isfinite(sp2)) return true;
    const double f = 1.0 + side * d * (x1 * ee[2][1] - y1 * ee[2][0]) / (sp2 * std::sqrt(sp2));
    double ce[3], te[3] = {x1, y1, 0.0};
    cross3(te, normal, ce);
    const double le = std::sqrt(ce[0] * ce[0] + ce[1] * ce[1] + ce[2] * ce[2]);
    const double o[2] = {ee[0][0] + right_side * d * ce[0] / le, ee[0][1] + right_side * d * ce[1] / le};
    // Y1 - Y0 = h w0 O' + (w1 - w0) O at the start, Y(n-1) - Y(n-2) =
    // h w(n-1) O' + (w(n-1) - w(n-2)) O at the end, with h the knot span
    // over the degree that scales the end legs into the derivative.
    const double h = start ? (U[k] - U[1]) / (k - 1) : (U[n + k - 2] - U[n - 1]) / (k - 1);
    const int inner = start ? 1 : n - 2, outer = start ? 0 : n - 1;
    const double wi = w ? w[inner] : 1.0, wo = w ? w[outer] : 1.0;
    for (int off = 0; off < width; ++off) band[static_cast<size_t>(j) * width + off] = 0.0;
    band[static_cast<size_t>(j) * width + (inner - j + k - 1)] = start ? 1.0 : -1.0;
    band[static_cast<size_t>(j) * width + (outer - j + k - 1)] = start ? -1.0 : 1.0;
    for (int c2 = 0; c2 < 2; ++c2)
      rhs[2 * j + c2] = h * wo * f * (c2 == 0 ? x1 : y1) + (start ? wi - wo : wo - wi) * o[c2];
  }
  // The unknowns are the poles as the record stores them (multiplied by
  // their weights), whose combination is the weight function times the
  // offset point.
  // Gaussian elimination in the band without pivoting (a collocation matrix
  // at the Greville abscissae is totally positive).
  auto at = [&](int r, int col) -> double & {
    return band[static_cast<size_t>(r) * width + (col - r + k - 1)];
  };
  for (int c = 0; c < n; ++c) {
    const double piv = at(c, c);
    if (!(std::fabs(piv) > 1e-14) || !std::isfinite(piv)) return true;
    for (int r = c + 1; r <= std::min(n - 1, c + k - 1); ++r) {
      const double f = at(r, c) / piv;
      if (f == 0.0) continue;
      for (int col = c; col <= std::min(n - 1, c + k - 1); ++col) at(r, col) -= f * at(c, col);
      rhs[2 * r] -= f * rhs[2 * c];
      rhs[2 * r + 1] -= f * rhs[2 * c + 1];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double x = rhs[2 * r], y = rhs[2 * r + 1];
    for (int col = r + 1; col <= std::min(n - 1, r + k - 1); ++col) {
      x -= at(r, col) * rhs[2 * col];
      y -= at(r, col) * rhs[2 * col + 1];
    }
    rhs[2 * r] = x / at(r, r);
    rhs[2 * r + 1] = y / at(r, r);
    if (!std::isfinite(rhs[2 * r]) || !std::isfinite(rhs[2 * r + 1])) return true;
  }
  for (int i = 0; i < n; ++i) {
    q->poles[3 * i] = rhs[2 * i];
    q->poles[3 * i + 1] = rhs[2 * i + 1];
    q->poles[3 * i + 2] = 0.0;
    if (w && q->rational) q->weights[i] = w[i];
  }
  (void)rc;
  *ok = true;
  return true;
}

// The exact offset of a rational circular arc (order above 3): a point curve
// at the centre when the offset reaches it, otherwise the arc through the
// moved start, middle and end points, raised to the curve's order. False with
// *done false when the curve is no circular arc.
bool arc_offset(TRVbsp_curve *cv, double d, const double *normal, int right_side,
                TRVbsp_curve *off_cur, bool *done, BSrc *rc) {
  *done = false;
  ext::LocalCurve<7, 10> arc;
  TRVshort arc_ind = 0;
  double center[3], rad = 0.0;
  BStstcvfarc(cv, &arc_ind, center, &rad, &arc.cv, rc);
  if (*rc != 0) return false;
  if (!arc_ind) return true;
  double p0[3], p1[3], tan[3], cvec[3], dir[3];
  cart_pole(cv, 0, p0);
  cart_pole(cv, 1, p1);
  sub3(p1, p0, tan);
  sub3(center, p0, cvec);
  cross3(tan, normal, dir);
  for (double &v : dir) v *= right_side;
  if (std::fabs(rad - d) < BSparameters[BSTOLDIST] && dot3(cvec, dir) > 0.0) {
    if (!ensure_room(off_cur, cv->order, cv->order, cv->rational, rc)) return false;
    BSptcvgen(center, cv->order, cv->rational, off_cur, rc);
    if (*rc != 0) return false;
    *done = true;
    return true;
  }
  const double pars[3] = {lo_knot(cv), 0.5 * (lo_knot(cv) + hi_knot(cv)), hi_knot(cv)};
  double pts[3][3];
  for (int i = 0; i < 3; ++i) {
    double der[3], c[3];
    if (!eval1(cv, pars[i], pts[i], der, rc)) return false;
    if (!BSnorvec(rc, der)) return false;
    cross3(der, normal, c);
    if (!BSnorvec(rc, c)) return false;
    for (int k = 0; k < 3; ++k) pts[i][k] += right_side * d * c[k];
  }
  OwnedCurve out;
  if (!out.alloc(3, 7, 1, rc)) return false;
  if (!BSarc3pts(rc, pts[0], pts[1], pts[2], out.cv)) return false;
  const TRVshort deg = static_cast<TRVshort>(cv->order - 1);
  if (!BSupthe_deg(rc, out.cv, &deg)) return false;
  // The raised arc may need more poles than the caller's record holds.
  if (!assign_grow(off_cur, out.cv, rc)) return false;
  *done = true;
  return true;
}

}  // namespace

namespace splinekit::off {

void span_offset_limited(TRVbsp_curve *in_cur, double d, double *normal, int right_side,
                         TRVbsp_curve *off_cur, int max_passes, long sought_floor, int *passes_made,
                         long *most_sought, BSrc *rc) {
  RcScope status(rc, "BSspnoffset");
  if (passes_made) *passes_made = 0;
  if (most_sought) *most_sought = 0;
  if (!in_cur || !normal || !off_cur || !usable_curve(in_cur)) {
    status.fail(in_cur && normal && off_cur ? BSINARG : BSNULL);
    return;
  }
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  // The working copy of the input: in a record on the stack when it fits
  // (most pieces of an outline are a span or a few), otherwise on the heap;
  // a refinement moves it to the heap record the knots are inserted into.
  ext::LocalCurve<kLocalPolesBSspnoffset, 2 * kLocalPolesBSspnoffset> local;
  OwnedCurve work;
  TRVbsp_curve *cv = nullptr;
  if (in_cur->num_poles <= kLocalPolesBSspnoffset &&
      in_cur->num_knots <= 2 * kLocalPolesBSspnoffset) {
    if (!BScv_copy(status.ptr(), in_cur, &local.cv)) return;
    cv = &local.cv;
  } else {
    if (!copy_new(in_cur, &work, status.ptr())) return;
    cv = work.cv;
  }
  const int k = cv->order;

  // Exact arc path.
  if (cv->rational && k > 3) {
    TRVboolean planar = 0;
    double nvec[3] = {0, 0, 0};
    BSrc own = 0;
    BStst_plan(static_cast<int>(cv->num_poles), cv->poles, cv->weights, &planar, nvec, &own);
    if (own == 0 && planar && std::fabs(1.0 - std::fabs(dot3(normal, nvec))) < dot_tol) {
      bool done = false;
      if (!arc_offset(cv, d, normal, right_side, off_cur, &done, status.ptr())) return;
      if (done) return;
    }
  }

  // A tolerance finer than the arithmetic can resolve at this size (a huge
  // distance or far-away coordinates) fails at once instead of refining in
  // vain through every pass.
  if (!(precision_floor(cv, d) < BSparameters[BSTOLOFFSET])) {
    status.fail(BSNOSOLUTION);
    return;
  }

  double knot_tol = 0.0;
  if (!off::knot_tol(cv, &knot_tol, status.ptr())) return;
  if (!assign_grow(off_cur, cv, status.ptr())) return;
  // Whether the input repeats a pole (a curve cut at a cusp of equal
  // poles): the knots inserted into it make the run's poles one point only
  // within rounding, and they are made one point again (snap_pole_runs).
  bool pole_runs = false;
  for (TRVlong i = 1; i < in_cur->num_poles && !pole_runs; ++i) {
    double a[3], b[3];
    cart_pole(in_cur, i - 1, a);
    cart_pole(in_cur, i, b);
    pole_runs = same_pole_xy(a, b);
  }
  if (pole_runs) snap_pole_runs(cv);
  // Whether the input has a pole apart from its first: a curve of one point
  // has no offset at all, and fails as degenerate.
  bool spread = false;
  for (TRVlong i = 1; i < in_cur->num_poles && !spread; ++i) {
    double a[3], b[3];
    cart_pole(in_cur, 0, a);
    cart_pole(in_cur, i, b);
    spread = !same_pole_xy(a, b);
  }
  // A piece cut at a cusp of equal poles whose poles all lie on one line
  // in their order (a straight leg run into the cusp) has the translated
  // curve as its exact offset. The refinement of the polygon offset would
  // make poles a rounding apart near the run, whose legs' directions are
  // noise, and wander pass after pass.
  if (pole_runs && spread) {
    bool done = false;
    straight_offset(cv, d, normal, right_side, off_cur, &done);
    if (done) return;
  }

  // Length of the control polygon in the plane.
  double cumsq_tol = 0.0;
  {
    FlatZ flat(cv);
    if (!flat.flatten()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    double len = 0.0;
    if (!BScumdist(status.ptr(), &cv->num_poles, cv->poles, cv->rational ? cv->weights : nullptr,
                   &len))
      return;
    cumsq_tol = len / 100.0;
  }

  // The polygon offset first. Where its refinement diverges, runs out of
  // whole-curve searches or of spans to split, or would need more spans than
  // kInterpolateAfterSpans, the refinement starts again from the input with
  // the interpolated offset (the pass limit and the pole limit hold for
  // both);
  // where that fails too after a polygon offset cut short by the span
  // estimate, the polygon offset's refinement runs again without the
  // estimate. A polygon refinement held up until the pass limit hands over
  // too; an interpolated one that reaches it is made once more with the
  // careful splitting.
  bool interpolate = false, cut_short = false, last = false, careful = false;
  // The polygon offset was cut short by the span estimate while stalled:
  // after several passes its largest deviation was still at least what it
  // was at the first pass. Its refinement run again without the estimate
  // repeats the same passes and goes on stalling on ever more spans (a cusp
  // of the exact offset far beyond the tolerance, where the polygon offset
  // cannot follow), each pass dearer than the last with whole-curve
  // searches, until a limit stops it seconds later; so where the
  // interpolated offset fails too, the call fails at once.
  bool cut_stalled = false;
  // Which refinement ran out of passes: the polygon offset's hands over to
  // the interpolated offset, whose own is tried once more with the careful
  // splitting.
  bool out_of_passes = false;
  // An interpolated refinement whose deviation, come near the tolerance,
  // grows again as its spans shrink (the exact points taken on the refined
  // copy lose digits, see BaseEval) is made once more with them taken on
  // the input's own spans (precise). It was held up so (lost_digits) in
  // the pass just ended.
  bool precise = false, lost_digits = false;
  for (;;) {
    bool retry = false;
    if (!interpolate && last) {
      if (!copy_new(in_cur, &work, status.ptr())) return;
      cv = work.cv;
      if (pole_runs) snap_pole_runs(cv);
      if (!assign_grow(off_cur, cv, status.ptr())) return;
    }
    if (interpolate) {
      // Every interior knot of the input one more time (up to order - 1):
      // the exact offset has one derivative fewer than the curve there.
      OwnedCurve fresh;
      if (!copy_new(in_cur, &fresh, status.ptr())) return;
      const TRVbsp_curve *c0 = fresh.cv;
      const int n0 = static_cast<int>(c0->num_poles);
      std::vector<double> kn;
      kn.reserve(static_cast<size_t>(2 * (n0 + k)));
      for (int i = 0; i < n0 + k; ++i) {
        kn.push_back(c0->knots[i]);
        if (i < k - 1 || i > n0) continue;
        if (i + 1 < n0 + k && c0->knots[i + 1] == c0->knots[i]) continue;  // the last of its run
        if (!(c0->knots[i] > c0->knots[k - 1] && c0->knots[i] < c0->knots[n0])) continue;
        int mult = 0;
        for (int j = i; j >= 0 && c0->knots[j] == c0->knots[i]; --j) ++mult;
        if (mult < k - 1) kn.push_back(c0->knots[i]);
      }
      const int new_n = static_cast<int>(kn.size()) - k;
      OwnedCurve raised;
      if (!raised.alloc(c0->order, new_n, c0->rational, status.ptr())) return;
      BSadd_kts(c0, new_n, kn.data(), raised.cv, status.ptr());
      if (status.failed()) return;
      if (pole_runs) snap_pole_runs(raised.cv);
      adopt(&work, &raised);
      cv = work.cv;
      if (!assign_grow(off_cur, cv, status.ptr())) return;
    }
    // The offset of the working copy into off_cur; with the interpolated
    // offset where it can be made (otherwise the polygon offset again).
    auto make_offset = [&]() -> bool {
      if (interpolate) {
        bool ok = false;
        if (!interpolated_offset(cv, precise ? in_cur : nullptr, d, normal, right_side, off_cur, &ok,
                                 status.ptr()))
          return false;
        if (ok) return true;
      }
      if (polygon_offset(cv, d, normal, right_side, off_cur, status.ptr())) return true;
      // Poles of a run that the refinement drew apart by more than the
      // rounding yet by too little for a direction leave a pole with no
      // leg: the offset cannot be refined on there, and the call fails as
      // a refinement that cannot reach the tolerance.
      if (pole_runs && spread && status.code() == BSDEGENERATE) status.code() = BSNOSOLUTION;
      return false;
    };
    if (!make_offset()) return;
    TRVboolean degen = 0;
    BStstcvdegn(off_cur, &degen, status.ptr());
    if (status.failed()) return;
    if (degen || k < 3) break;
    // Every span of the refined curve whose offset changed is sampled again
    // in every pass, so a deviation between the knots of a refined curve
    // cannot slip through; spans whose offset poles and knots are unchanged
    // keep their verdict. A failing span is split into as many equal parts
    // as its deviation asks for (the polygon offset converges with the
    // square of the span length), at least two and at most eight a pass.
    const double tol = BSparameters[BSTOLOFFSET];
    SpnSampleTest tester{cv, off_cur, d, normal, right_side, k <= 4 ? 6 : 2 * (k - 1), tol,
                         std::max(tol * tol, cumsq_tol),
                         sought_floor + kSoughtPerPoleBSspnoffset * in_cur->num_poles};
    tester.same_parameter = interpolate;
    tester.near_tol = (careful ? kCarefulShareBSspnoffset : kNearTolBSspnoffset) * tol;
    tester.pole_runs = pole_runs && spread;
    tester.input = precise ? in_cur : nullptr;
    // The polygon offset's error falls with the square of the span length,
    // the interpolated one's with the order's power.
    const double power = interpolate ? k : 2.0;
    const double target = careful ? kCarefulShareBSspnoffset : kSplitTargetBSspnoffset;
    const SpnReachable reachable{k, tol, power, target};
    // A failure of the polygon offset's refinement hands it over to the
    // interpolated offset; a failure of that ends the call.
    auto give_up = [&]() {
      if (last || (interpolate && (!cut_short || cut_stalled || (pole_runs && spread)))) {
        status.fail(BSNOSOLUTION);
        return true;
      }
      retry = true;
      return false;
    };
    // The pass arrays are kept by the thread from call to call (every one
    // is assigned before it is read), so the pieces of an outline allocate
    // none; large ones are released when the call ends.
    thread_local SpnPassArrays arrays;
    SpnPassArrays::Release release{&arrays};
    std::vector<double> &err = arrays.err, &dev = arrays.dev, &old_err = arrays.old_err,
                        &old_knots = arrays.old_knots, &old_poles = arrays.old_poles,
                        &old_weights = arrays.old_weights, &new_knots = arrays.new_knots;
    std::vector<char> &ok = arrays.ok, &old_ok = arrays.old_ok, &split = arrays.split;
    std::vector<int> &live = arrays.live;
    SpnProgress progress;
    // Whether the polygon refinement is stalled at pass `pass` with this
    // largest deviation (cut_stalled).
    auto stalled = [&](int pass, double worst) {
      return pass >= kTrendPassesBSspnoffset && worst >= progress.first;
    };
    std::vector<double> worst_by_pass;
    for (int passes = 0;; ++passes) {
      if (passes_made) *passes_made = passes;
      const int n = static_cast<int>(cv->num_poles);
      const double *U = cv->knots;
      ok.assign(n, 0);
      err.assign(n, 0.0);
      dev.assign(n, 0.0);
      if (passes > 0) {
        // Spans carried over from the last pass unchanged.
        const int on = static_cast<int>(old_knots.size()) - k;
        int i = k - 1;
        for (int j = k - 1; j <= n - 1; ++j) {
          if (!(U[j + 1] > U[j])) continue;
          while (i < on - 1 && old_knots[i + 1] <= U[j]) ++i;
          if (!old_ok[i] || old_knots[i] != U[j] || old_knots[i + 1] != U[j + 1]) continue;
          bool same = std::equal(U + j - k + 2, U + j + k, old_knots.begin() + (i - k + 2));
          same = same && std::equal(off_cur->poles + 3 * (j - k + 1), off_cur->poles + 3 * (j + 1),
                                    old_poles.begin() + 3 * (i - k + 1));
          if (same && off_cur->rational)
            same = std::equal(off_cur->weights + (j - k + 1), off_cur->weights + (j + 1),
                              old_weights.begin() + (i - k + 1));
          if (!same) continue;
          ok[j] = 1;
          err[j] = old_err[i];
        }
      }
      bool all_in = true;
      SpanCache offc(off_cur), winc(off_cur);
      BaseEval base(cv, tester.input);
      std::unique_ptr<CurveNearest> whole;
      // A refinement whose failing spans have multiplied eightfold over
      // three passes, to three in four of the curve's spans, while their
      // largest deviation has not come down (SpnProgress) moves away from
      // the offset instead of towards it (as where the curve's
      // parametrisation nearly stands still and the polygon offset cannot
      // follow its turning normal). It fails as soon as the failing spans
      // of this pass show it, rather than testing the rest of the pass (on
      // a diverging refinement most samples need a closest-point search over
      // the whole curve) and growing the curve towards the pass or pole
      // limit.
      int failing_so_far = 0, spans = 0;
      double worst_so_far = 0.0, wanted_so_far = 0.0;
      for (int s = k - 1; s <= n - 1; ++s)
        if (U[s + 1] > U[s]) ++spans;
      for (int s = k - 1; s <= n - 1; ++s) {
        if (ok[s]) continue;
        if (!(U[s + 1] > U[s])) {
          ok[s] = 1;
          continue;
        }
        double e = 0.0;
        bool par_bad = false;
        if (!tester.run(s, offc, winc, base, &whole, &e, &par_bad, status.ptr())) {
          if (most_sought && whole) *most_sought = std::max(*most_sought, whole->spans_sought());
          if (status.code() != BSNOSOLUTION || last || interpolate) return;
          status.code() = 0;
          retry = true;
          break;
        }
        err[s] = par_bad ? -1.0 : e;
        dev[s] = e;
        ok[s] = !par_bad && e <= tol;
        if (!ok[s]) {
          all_in = false;
          ++failing_so_far;
          worst_so_far = std::max(worst_so_far, e);
          if (progress.diverging(passes, failing_so_far, worst_so_far, spans)) {
            // The interpolated offset's failing spans multiply so also
            // where its exact points, taken on the refined copy, lose digits
            // as its spans shrink round a turn where the curve nearly stops
            // (BaseEval): its deviation, come within a few tens of
            // tolerances, then grows again on ever more spans. It is made
            // once more with them taken on the input's own spans (precise)
            // before the call gives up, as where it fails to halve below.
            if (interpolate && !precise && !last) {
              retry = lost_digits = true;
              break;
            }
            if (give_up()) return;
            break;
          }
          // A stalled polygon refinement whose failing spans found so far
          // already ask for more spans than the span estimate allows (every
          // span not yet tested counted once) is cut short at once, as the
          // end of the pass would cut it, without testing the rest.
          if (!interpolate && !last && passes < max_passes) {
            wanted_so_far += parts_wanted(e, tol, power, target) - 1.0;
            if ((k - 1) + spans + wanted_so_far > static_cast<double>(kInterpolateAfterSpansBSspnoffset) &&
                stalled(passes, worst_so_far)) {
              retry = cut_short = cut_stalled = true;
              break;
            }
          }
        }
      }
      if (retry) break;
      if (most_sought && whole) *most_sought = std::max(*most_sought, whole->spans_sought());
      if (all_in) break;
      // A pass that brought every sample within tolerance is accepted, the
      // last one included; failing samples after the last pass are a failure.
      if (passes >= max_passes) {
        // The polygon offset's deviation falls with the square of the span
        // length, at least fourfold a pass where its spans are halved; a
        // refinement that came down by less over its passes was held up all
        // along (a turn far tighter than the distance, where its spans keep
        // failing), and the interpolated offset takes over. One that came
        // down at that rate and was merely cut short by the limit fails, as
        // does the interpolated offset's refinement run a second time.
        const bool held_up =
            !interpolate && passes > 0 &&
            !(progress.first >= std::pow(4.0, passes) * worst_so_far);
        if (last || careful || (!interpolate && !held_up)) {
          status.fail(BSNOSOLUTION);
          return;
        }
        retry = out_of_passes = true;
        break;
      }
      // The interpolated offset converges fast wherever there is an offset
      // to converge to: where its largest deviation, still well above the
      // tolerance, has not halved over four passes (a curve that stands
      // still inside a span, whose offset jumps there), it fails.
      if (interpolate) {
        worst_by_pass.push_back(worst_so_far);
        if (passes >= 4 && worst_so_far > 4.0 * tol &&
            worst_so_far > 0.5 * worst_by_pass[passes - 4]) {
          if (!precise && !last) {
            retry = lost_digits = true;
            break;
          }
          if (give_up()) return;
          break;
        }
      }
      // This pass's failing spans and their largest deviation, for the trend
      // test above in the passes to come.
      progress.record(passes, failing_so_far, worst_so_far);
      // Spans to split: every failing span, and with it every run of spans
      // next to it whose deviation is close to the tolerance. A split span
      // beside an unsplit one changes the polygon offset across their joint
      // (the legs there are no longer alike), which lifts a neighbour just
      // within the tolerance out of it; split one by one, such a run would
      // move along by one span a pass.
      split.assign(n, 0);
      live.clear();
      for (int s = k - 1; s <= n - 1; ++s) {
        if (!(U[s + 1] > U[s])) continue;
        live.push_back(s);
        split[s] = !ok[s];
      }
      if (!reachable(dev, ok, live, kMaxPolesBSspnoffset)) {
        status.fail(BSNOSOLUTION);
        return;
      }
      // A polygon offset that would need more spans than the interpolated
      // one is given up for it at once.
      if (!interpolate && !last && !reachable(dev, ok, live, kInterpolateAfterSpansBSspnoffset)) {
        retry = cut_short = true;
        cut_stalled = stalled(passes, worst_so_far);
        break;
      }
      const double near_tol = tester.near_tol;
      for (size_t q = 1; q < live.size(); ++q)
        if (split[live[q - 1]] && !split[live[q]] && err[live[q]] > near_tol) split[live[q]] = 1;
      for (size_t q = live.size(); q-- > 1;)
        if (split[live[q]] && !split[live[q - 1]] && err[live[q - 1]] > near_tol)
          split[live[q - 1]] = 1;
      // The refined knot vector: every span to split cut into equal parts,
      // values closer to a knot than the knot tolerance left out.
      new_knots.clear();
      new_knots.reserve(static_cast<size_t>(cv->num_knots) * 2);
      for (int i = 0; i < k; ++i) new_knots.push_back(U[i]);
      for (int s = k - 1; s <= n - 1; ++s) {
        if (split[s]) {
          const double a = U[s], b = U[s + 1];
          int parts = 2;
          if (err[s] > 0.0) {
            parts = static_cast<int>(std::min(parts_wanted(err[s], tol, power, target), 8.0));
          }
          for (int q = 1; q < parts; ++q) {
            const double v = a + (b - a) * q / parts;
            if (v - a > knot_tol && b - v > knot_tol) new_knots.push_back(v);
          }
        }
        new_knots.push_back(U[s + 1]);
      }
      for (int i = n + 1; i < n + k; ++i) new_knots.push_back(U[i]);
      const int new_n = static_cast<int>(new_knots.size()) - k;
      if (new_n == n) {
        // No failing span can be split any further (each is shorter than
        // twice the knot tolerance). Where each lies at a cusp of the exact
        // offset (the curve bends there with the radius of the distance,
        // and the offset turns back on itself), that is what keeps it from
        // the tolerance: a smooth curve meets a cusp only on ever shorter
        // spans. The offset is within the tolerance everywhere else, and
        // such a cusp lies in a loop of the offset, which loop removal cuts
        // out; it is accepted where it keeps within ten times the tolerance.
        bool at_cusps = true;
        for (int s = k - 1; s <= n - 1 && at_cusps; ++s) {
          if (ok[s] || !(U[s + 1] > U[s])) continue;
          at_cusps = err[s] >= 0.0 && err[s] <= kCuspTolFactorBSspnoffset * tol;
          if (at_cusps && !cusp_beside(cv, s, d, normal, right_side, &at_cusps, status.ptr())) return;
        }
        if (at_cusps) break;
      }
      if (new_n == n || new_n > kMaxPolesBSspnoffset) {
        // Nothing could be inserted (spans below the knot tolerance), or the
        // refinement would outgrow any sensible record.
        if (give_up()) return;
        break;
      }
      old_knots.assign(U, U + n + k);
      old_poles.assign(off_cur->poles, off_cur->poles + 3 * n);
      if (off_cur->rational) old_weights.assign(off_cur->weights, off_cur->weights + n);
      old_ok.swap(ok);
      old_err.swap(err);
      // All knots of the pass inserted at once.
      OwnedCurve refined;
      if (!refined.alloc(cv->order, new_n, cv->rational, status.ptr())) return;
      BSadd_kts(cv, new_n, new_knots.data(), refined.cv, status.ptr());
      if (status.failed()) return;
      if (pole_runs) snap_pole_runs(refined.cv);
      if (cv == work.cv) {
        swap_records(cv, refined.cv);
      } else {
        work.cv = refined.take();
        cv = work.cv;
        tester.cv = cv;
      }
      if (!assign_grow(off_cur, cv, status.ptr())) return;
      if (!make_offset()) return;
    }
    if (!retry) break;
    if (lost_digits) {
      lost_digits = false;
      precise = true;
    } else if (out_of_passes) {
      out_of_passes = false;
      careful = interpolate;
      interpolate = true;
    } else if (interpolate) {
      interpolate = false;
      precise = false;
      last = true;
    } else {
      interpolate = true;
    }
  }
  // The offset keeps the heights of the (refined) input.
  for (TRVlong i = 0; i < off_cur->num_poles && i < cv->num_poles; ++i)
    off_cur->poles[3 * i + 2] = cv->poles[3 * i + 2];
}

}  // namespace splinekit::off

extern "C" void BSspnoffset(TRVbsp_curve *in_cur, double d, double *normal, int right_side,
                            TRVbsp_curve *off_cur, BSrc *rc) {
  span_offset_limited(in_cur, d, normal, right_side, off_cur, kMaxPasses, kSpanOffsetSoughtFloor, nullptr,
                      nullptr, rc);
}
