// Fuzz target of the intersections and the curve-to-curve minimum distance:
// the input holds two curves and optionally a surface in the text form, one
// after the other. Curves that read (order up to 16 and at most 200 poles,
// so that one input stays quick) are intersected both ways, with caller
// arrays too small for some results, and measured; the first is cut by the
// plane through the second's first pole, intersected with itself and
// classified against fences over the second (its polygon and, closed and
// planar, the curve itself); a surface that reads (at most 400 poles) is
// intersected with the first curve. With the tracked allocator at level 20,
// a guard overwritten, a block left behind, a changed tolerance table or a
// returned point off its curve by more than dist_tol aborts; so does a
// self-intersection pair out of order, or an overlap of the two curves or
// of the first with itself whose two stretches do not lie within dist_tol
// of each other all along (or whose matching ends, as BScveval evaluates
// them, lie farther apart).
// The surface is also recognised as an analytic kind (BSsftgeomsf; a
// failure must leave geom_prop 0) and intersected with lines
// (BSxlngmsf): up to six numbers after the surface give a line (a point
// and a direction), and the lines through the surface's box centre along
// the axes follow; every returned point lies within dist_tol of the
// surface at its (u, v).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "splinekit.h"
#include "fuzz/splinekit/curve_input.h"

namespace {

constexpr int kMaxPoles = 200;
constexpr long kMaxSurfacePoles = 400;

// Largest coordinate of the Cartesian poles: the scale of rounding.
double extent(const TRVbsp_curve *cv) {
  double m = 1.0;
  for (int i = 0; i < cv->num_poles; ++i)
    for (int c = 0; c < 3; ++c) {
      const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
      m = std::fmax(m, std::fabs(cv->poles[3 * i + c] / w));
    }
  return m;
}

// The point lies on the curve at par within dist_tol (and rounding at the
// curve's scale, or at the scale given: that of the larger of two curves
// whose meeting the point is); a curve that cannot be evaluated there is
// not judged.
void expect_on(const TRVbsp_curve *cv, double par, const double *p, double scale = 0.0) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(cv, par, 0, e, &rc);
  if (rc != 0 || !std::isfinite(e[0][0]) || !std::isfinite(p[0])) return;
  const double d = std::sqrt((e[0][0] - p[0]) * (e[0][0] - p[0]) + (e[0][1] - p[1]) * (e[0][1] - p[1]) +
                             (e[0][2] - p[2]) * (e[0][2] - p[2]));
  const double tol = BSparameters[BSTOLDIST] * (1.0 + 1e-9) + 1e-12 * std::fmax(extent(cv), scale);
  if (d > tol) std::abort();
}

void expect_overlap(const TRVbsp_curve *a, double knot_tol_a, double c, double d, const TRVbsp_curve *b,
                    double knot_tol_b, double e, double f);
double knot_tolerance(const TRVbsp_curve *cv);

void intersect(TRVbsp_curve *a, TRVbsp_curve *b) {
  TRVpoint ip[4], ep[4];
  double p0[4], p1[4], o0[4], o1[4];
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BSrc rc = 0;
  BScvcvint(a, b, 1, 4, 2, ip, p0, p1, ep, o0, o1, &n, &m, &pa, &oa, &xp, &x0, &x1, &xe, &y0, &y1, &rc);
  if (rc == 0) {
    const TRVpoint *P = pa ? xp : ip;
    const double *A = pa ? x0 : p0, *B = pa ? x1 : p1;
    for (int i = 0; i < n; ++i) {
      expect_on(a, A[i], P[i]);
      expect_on(b, B[i], P[i]);
    }
    // Each overlap's end points on both curves (a meeting of both, placed
    // within the rounding of the larger), its stretches along each other.
    const TRVpoint *E = oa ? xe : ep;
    const double *C = oa ? y0 : o0, *D = oa ? y1 : o1;
    const double kta = m > 0 ? knot_tolerance(a) : 0.0, ktb = m > 0 ? knot_tolerance(b) : 0.0;
    const double scale = std::fmax(extent(a), extent(b));
    for (int k = 0; k < m; ++k) {
      for (int e = 0; e < 2; ++e) {
        expect_on(a, C[2 * k + e], E[2 * k + e], scale);
        expect_on(b, D[2 * k + e], E[2 * k + e], scale);
      }
      expect_overlap(a, kta, C[2 * k], C[2 * k + 1], b, ktb, D[2 * k], D[2 * k + 1]);
    }
  }
  for (void *p : {static_cast<void *>(xp), static_cast<void *>(x0), static_cast<void *>(x1), static_cast<void *>(xe),
                  static_cast<void *>(y0), static_cast<void *>(y1)})
    if (p) BSdbgfree(p);
}

void measure(TRVbsp_curve *a, TRVbsp_curve *b) {
  int num = 0;
  double *p1 = nullptr, *p2 = nullptr, dist = 0.0;
  TRVpoint *q1 = nullptr, *q2 = nullptr;
  BSrc rc = 0;
  BSmdistcvcv(a, b, &num, &p1, &p2, &q1, &q2, &dist, &rc);
  if (rc != 0 && (p1 || p2 || q1 || q2)) std::abort();
  for (void *p : {static_cast<void *>(p1), static_cast<void *>(p2), static_cast<void *>(q1), static_cast<void *>(q2)})
    if (p) BSdbgfree(p);
}

// The plane through the midpoint of b's first and middle poles, normal
// along their difference (a zero vector gives the zero-normal failure).
void plane(TRVbsp_curve *a, const TRVbsp_curve *b) {
  const int n = static_cast<int>(a->num_poles);
  double *work = static_cast<double *>(std::malloc(sizeof(double) * 6 * static_cast<size_t>(n)));
  if (work == nullptr) return;
  double *pts = work, *u = work + 3 * n, *sa = work + 4 * n, *sb = work + 5 * n;
  const double w0 = b->rational && b->weights ? b->weights[0] : 1.0;
  const long last = b->num_poles / 2;
  const double wl = b->rational && b->weights ? b->weights[last] : 1.0;
  double point[3], normal[3];
  for (int c = 0; c < 3; ++c) {
    normal[c] = b->poles[3 * last + c] / wl - b->poles[c] / w0;
    point[c] = b->poles[c] / w0 + 0.5 * normal[c];
  }
  int ni = 0, ns = 0;
  BSrc rc = 0;
  BSpl_cv_int(&rc, a, point, normal, &ni, pts, u, &ns, sa, sb);
  if (ni > n || ns > n) std::abort();
  if (rc == 0) {
    // Each point lies on its parameter's curve point and on the plane (the
    // call normalised normal), within dist_tol and rounding at the scale of
    // the curve and the plane's point.
    double scale = extent(a);
    for (int c = 0; c < 3; ++c) scale = std::fmax(scale, std::fabs(point[c]));
    const double tol = BSparameters[BSTOLDIST] * (1.0 + 1e-9) + 1e-12 * scale;
    for (int i = 0; i < ni; ++i) {
      expect_on(a, u[i], pts + 3 * i);
      const double *p = pts + 3 * i;
      const double off = (p[0] - point[0]) * normal[0] + (p[1] - point[1]) * normal[1] + (p[2] - point[2]) * normal[2];
      if (std::isfinite(off) && std::fabs(off) > tol) std::abort();
    }
  }
  std::free(work);
}

// Samples of a curve over [lo, hi], the ends included: 16 in each knot
// interval met (32 in one alone), so that no leg between two samples
// straddles a knot where the curve's speed changes; past 32 intervals, 512
// evenly. An interval shorter than the knot tolerance (copies of a knot a
// few rounding steps apart, where the curve may jump) is no span and gets
// no samples of its own. step[i] is how far the curve moves over one
// rounding step of the parameter at sample i (twice its speed inside the
// sample's span times the spacing of doubles there): where a short span
// carries a long stretch, no parameter names a point closer than that.
// False when an evaluation fails or is not finite (such a curve is not
// judged).
struct Stretch {
  int n = 0;
  double t[513];
  double p[513][3];
  double step[513];
};

bool point_at(const TRVbsp_curve *cv, double t, double *p, double *d1 = nullptr) {
  double e[2][3];
  BSrc rc = 0;
  BScveval(cv, t, d1 ? 1 : 0, e, &rc);
  if (rc != 0) return false;
  for (int c = 0; c < 3; ++c) {
    p[c] = e[0][c];
    if (d1) d1[c] = e[1][c];
  }
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

double dist3(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool sample(const TRVbsp_curve *cv, double lo, double hi, double knot_tol, Stretch *s) {
  double cuts[34];
  int nc = 0;
  cuts[nc++] = lo;
  for (long i = cv->order; i < cv->num_poles && nc < 33; ++i)
    if (cv->knots[i] > cuts[nc - 1] && cv->knots[i] < hi) cuts[nc++] = cv->knots[i];
  bool many = false;
  for (long i = cv->order; i < cv->num_poles; ++i)
    if (cv->knots[i] > cuts[nc - 1] && cv->knots[i] < hi) many = true;
  if (many) nc = 1;
  cuts[nc++] = hi;
  const int spans = nc - 1, each = many ? 512 : spans == 1 ? 32 : 16;
  // Whether the knot interval that holds [a, b] is shorter than the knot
  // tolerance.
  const double *kb = cv->knots + cv->order - 1, *ke = cv->knots + cv->num_poles + 1;
  auto no_span = [&](double a, double b) {
    const double *up = std::upper_bound(kb, ke, 0.5 * (a + b));
    return up > kb && up < ke && up[0] - up[-1] < knot_tol;
  };
  bool any = false;
  for (int j = 0; j < spans; ++j) any = any || !no_span(cuts[j], cuts[j + 1]);
  // The span a sample lies in, where its speed is taken: strictly inside.
  double in_lo[513], in_hi[513];
  s->n = 0;
  s->t[0] = lo;
  for (int j = 0; j < spans; ++j) {
    const double a = cuts[j], b = cuts[j + 1];
    if (any && no_span(a, b)) continue;
    if (s->n == 0) in_lo[0] = a + (b - a) / 64, in_hi[0] = b - (b - a) / 64;
    for (int i = 1; i <= each; ++i) {
      s->t[++s->n] = i == each ? b : a + (b - a) * i / each;
      in_lo[s->n] = a + (b - a) / 64;
      in_hi[s->n] = b - (b - a) / 64;
    }
  }
  if (s->n == 0) {  // a single point: the range of a record standing still
    s->t[++s->n] = hi;
    in_lo[0] = in_lo[1] = lo;
    in_hi[0] = in_hi[1] = hi;
  }
  for (int i = 0; i <= s->n; ++i) {
    double d1[3], q[3];
    if (!point_at(cv, s->t[i], s->p[i]) || !point_at(cv, std::fmin(in_hi[i], std::fmax(in_lo[i], s->t[i])), q, d1))
      return false;
    const double ulp = std::nextafter(std::fabs(s->t[i]), HUGE_VAL) - std::fabs(s->t[i]);
    s->step[i] = 2.0 * std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]) * ulp;
    if (!std::isfinite(s->step[i])) return false;
  }
  return true;
}

// The fraction u along leg i of the samples (from sample i to i + 1) of the
// foot of q on that leg, and the distance of q from the foot.
double leg_foot(const Stretch &s, int i, const double *q, double *u) {
  double v[3], w[3], vv = 0.0, vw = 0.0;
  for (int c = 0; c < 3; ++c) {
    v[c] = s.p[i + 1][c] - s.p[i][c];
    w[c] = q[c] - s.p[i][c];
    vv += v[c] * v[c];
    vw += v[c] * w[c];
  }
  *u = vv > 0.0 ? std::fmin(1.0, std::fmax(0.0, vw / vv)) : 0.0;
  double foot[3];
  for (int c = 0; c < 3; ++c) foot[c] = s.p[i][c] + *u * v[c];
  return dist3(foot, q);
}

// The least distance from q to the curve near leg i of the samples that
// Newton steps from the foot of q on that leg meet, staying between the
// leg's neighbours, then (with `thorough`) a golden-section search there;
// -1 when an evaluation fails. Every distance taken is that of a curve
// point, so no answer falls below the true least distance.
double leg_distance(const TRVbsp_curve *cv, const Stretch &s, int i, const double *q, double tol, bool thorough) {
  double u = 0.0;
  leg_foot(s, i, q, &u);
  const double a0 = s.t[i > 0 ? i - 1 : 0], b0 = s.t[i + 2 <= s.n ? i + 2 : s.n];
  const double lo = std::fmin(a0, b0), hi = std::fmax(a0, b0);
  double best = std::fmin(dist3(s.p[i], q), dist3(s.p[i + 1], q));
  double t = s.t[i] + u * (s.t[i + 1] - s.t[i]), p[3], d1[3];
  for (int it = 0; it < 6 && best > tol; ++it) {
    if (!point_at(cv, t, p, d1)) return -1.0;
    best = std::fmin(best, dist3(p, q));
    double num = 0.0, den = 0.0;
    for (int c = 0; c < 3; ++c) {
      num += (q[c] - p[c]) * d1[c];
      den += d1[c] * d1[c];
    }
    if (!(den > 0.0)) break;
    t = std::fmin(hi, std::fmax(lo, t + num / den));
  }
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double a = lo, b = hi;
  for (int it = 0; thorough && it < 60 && best > tol && b > a; ++it) {
    const double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double p1[3], p2[3];
    if (!point_at(cv, x1, p1) || !point_at(cv, x2, p2)) return -1.0;
    const double f1 = dist3(p1, q), f2 = dist3(p2, q);
    best = std::fmin(best, std::fmin(f1, f2));
    if (f1 < f2)
      b = x2;
    else
      a = x1;
  }
  return best;
}

// Whether q lies within tol (and the rounding steps about either point) of
// the curve over the samples' range: first about the leg that served the
// query before (*hint), then about the three legs nearest q. True also
// when an evaluation fails (not judged).
bool near_stretch(const TRVbsp_curve *cv, const Stretch &s, const double *q, double tol, int *hint) {
  for (int i = *hint - 1; i <= *hint + 1; ++i) {
    if (i < 0 || i >= s.n) continue;
    const double leg_tol = tol + std::fmax(s.step[i], s.step[i + 1]);
    const double d = leg_distance(cv, s, i, q, leg_tol, false);
    if (d < 0.0) return true;
    if (d <= leg_tol) {
      *hint = i;
      return true;
    }
  }
  int legs[3] = {-1, -1, -1};
  double leg_d[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  for (int i = 0; i < s.n; ++i) {
    double u = 0.0;
    const double d = leg_foot(s, i, q, &u);
    for (int k = 0; k < 3; ++k)
      if (d < leg_d[k]) {
        for (int j = 2; j > k; --j) {
          leg_d[j] = leg_d[j - 1];
          legs[j] = legs[j - 1];
        }
        leg_d[k] = d;
        legs[k] = i;
        break;
      }
  }
  for (int k = 0; k < 3; ++k) {
    if (legs[k] < 0) continue;
    const double leg_tol = tol + std::fmax(s.step[legs[k]], s.step[legs[k] + 1]);
    const double d = leg_distance(cv, s, legs[k], q, leg_tol, true);
    if (d < 0.0) return true;
    if (d <= leg_tol) {
      *hint = legs[k];
      return true;
    }
  }
  // Where the stretch runs back and forth beside itself (a squashed fold),
  // the legs of its other branches may lie nearer q than the chord of the
  // branch q is on: every other leg is searched too before q is judged
  // apart.
  for (int i = 0; i < s.n; ++i) {
    if (i == legs[0] || i == legs[1] || i == legs[2]) continue;
    const double leg_tol = tol + std::fmax(s.step[i], s.step[i + 1]);
    const double d = leg_distance(cv, s, i, q, leg_tol, true);
    if (d < 0.0) return true;
    if (d <= leg_tol) {
      *hint = i;
      return true;
    }
  }
  return false;
}

// An overlap record pairing [c, d] of curve a with [e, f] of curve b (e
// matching c, f matching d; a and b may be one curve): its matching ends
// together and each sample of either stretch within dist_tol of the other
// stretch (and the rounding of coordinates and parameters).
void expect_overlap(const TRVbsp_curve *a, double knot_tol_a, double c, double d, const TRVbsp_curve *b,
                    double knot_tol_b, double e, double f) {
  static Stretch first, second;
  if (!sample(a, c, d, knot_tol_a, &first) || !sample(b, std::fmin(e, f), std::fmax(e, f), knot_tol_b, &second))
    return;
  const double tol = BSparameters[BSTOLDIST] * (1.0 + 1e-9) + 1e-12 * std::fmax(extent(a), extent(b));
  double pc[3], pd[3], pe[3], pf[3];
  if (!point_at(a, c, pc) || !point_at(a, d, pd) || !point_at(b, e, pe) || !point_at(b, f, pf)) return;
  const double step_e = e <= f ? second.step[0] : second.step[second.n];
  const double step_f = e <= f ? second.step[second.n] : second.step[0];
  if (dist3(pc, pe) > tol + first.step[0] + step_e || dist3(pd, pf) > tol + first.step[first.n] + step_f)
    std::abort();
  int hint = 0;
  for (int i = 0; i <= first.n; ++i)
    if (!near_stretch(b, second, first.p[i], tol + first.step[i], &hint)) std::abort();
  hint = 0;
  for (int i = 0; i <= second.n; ++i)
    if (!near_stretch(a, first, second.p[i], tol + second.step[i], &hint)) std::abort();
}

// The knot tolerance of a curve (0 when it cannot be had).
double knot_tolerance(const TRVbsp_curve *cv) {
  double knot_tol = 0.0;
  BSrc rc = 0;
  BScvkttol2(cv->order, cv->knots, cv->num_poles, cv->poles, cv->weights, &knot_tol, &rc);
  return rc == 0 ? knot_tol : 0.0;
}

void self(TRVbsp_curve *a) {
  int n = 0, m = 0;
  double *p[6] = {};
  BSrc rc = 0;
  BScv_slfint(&rc, a, &n, &p[0], &p[1], &m, &p[2], &p[3], &p[4], &p[5]);
  for (int i = 0; rc == 0 && i < n; ++i)
    if (p[0][i] > p[1][i]) std::abort();
  const double knot_tol = knot_tolerance(a);
  for (int i = 0; rc == 0 && i < m; ++i) expect_overlap(a, knot_tol, p[2][i], p[3][i], a, knot_tol, p[4][i], p[5][i]);
  for (double *q : p)
    if (q) BSdbgfree(q);
}

// Fences over b: its Cartesian poles as a closed polygon in z = 0, and b
// itself as a curve fence; the height's sign from b's pole count.
void fences(TRVbsp_curve *a, TRVbsp_curve *b) {
  const long n = b->num_poles;
  TRVpoint *poly = static_cast<TRVpoint *>(std::malloc(sizeof(TRVpoint) * static_cast<size_t>(n + 1)));
  if (poly == nullptr) return;
  for (long i = 0; i < n; ++i) {
    const double w = b->rational && b->weights ? b->weights[i] : 1.0;
    poly[i][0] = b->poles[3 * i] / w;
    poly[i][1] = b->poles[3 * i + 1] / w;
    poly[i][2] = 0.0;
  }
  for (int c = 0; c < 3; ++c) poly[n][c] = poly[0][c];
  const double height = n % 2 ? 1.0 : -1.0;
  TRVrt_prism rp{};
  for (int i = 0; i < 4; ++i) rp.matrix[5 * i] = 1.0;
  rp.polygon.num_points = n + 1;
  rp.polygon.points = poly;
  rp.height = height;
  int ind = -1;
  BSrc rc = 0;
  BScv_in_fnc(&rp, a, &ind, &rc);
  if (rc == 0 && (ind < 0 || ind > 2)) std::abort();
  TRVcv_prism cp{};
  for (int i = 0; i < 4; ++i) cp.matrix[5 * i] = 1.0;
  cp.curve = *b;
  cp.height = height;
  rc = 0;
  ind = -1;
  BScvincvfnc(&cp, a, &ind, &rc);
  if (rc == 0 && (ind < 0 || ind > 2)) std::abort();
  std::free(poly);
}

void surface(TRVbsp_curve *a, TRVbsp_surface *sf) {
  const double trng[2] = {a->knots[a->order - 1], a->knots[a->num_poles]};
  const double urng[2] = {sf->u_knots[sf->u_order - 1], sf->u_knots[sf->u_num_poles]};
  const double vrng[2] = {sf->v_knots[sf->v_order - 1], sf->v_knots[sf->v_num_poles]};
  TRVpoint ip[4];
  double tp[4], uv[4][2];
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xo = nullptr;
  double *xt = nullptr, *xto = nullptr;
  double(*xuv)[2] = nullptr;
  double(*xuvo)[2] = nullptr;
  BSrc rc = 0;
  BScvsfintrg(a, sf, trng, urng, vrng, 4, ip, tp, uv, 0, nullptr, nullptr, nullptr, 1, &n, &m, &pa, &oa, &xp, &xt,
              &xuv, &xo, &xto, &xuvo, &rc);
  if (rc == 0) {
    const TRVpoint *P = pa ? xp : ip;
    const double *T = pa ? xt : tp;
    for (int i = 0; i < n; ++i) expect_on(a, T[i], P[i]);
  }
  for (void *p : {static_cast<void *>(xp), static_cast<void *>(xt), static_cast<void *>(xuv), static_cast<void *>(xo),
                  static_cast<void *>(xto), static_cast<void *>(xuvo)})
    if (p) BSdbgfree(p);
}

// Largest coordinate of the surface's Cartesian poles.
double sf_extent(const TRVbsp_surface *sf) {
  double m = 1.0;
  const long n = sf->u_num_poles * sf->v_num_poles;
  for (long i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const double w = sf->rational && sf->weights ? sf->weights[i] : 1.0;
      m = std::fmax(m, std::fabs(sf->poles[3 * i + c] / w));
    }
  return m;
}

void analytic_line(BSgeom_bsp_surf *g, const double *p, const double *d, TRVshort infinite) {
  TRVpoint pts[2];
  double uv[4];
  TRVboolean alloc = 0;
  int n = -1;
  TRVpoint *xp = nullptr;
  double *xuv = nullptr;
  BSrc rc = 0;
  BSxlngmsf(g, p, d, infinite, 2, pts, uv, &alloc, &n, &xp, &xuv, &rc);
  if (rc == 0) {
    const TRVpoint *P = alloc ? xp : pts;
    const double *UV = alloc ? xuv : uv;
    const bool has_uv = g->bounded && (!alloc || xuv != nullptr);
    const double tol = BSparameters[BSTOLDIST] * (1.0 + 1e-9) + 1e-9 * sf_extent(g->bspsf);
    for (int i = 0; has_uv && i < n; ++i) {
      double e[1][3];
      BSrc erc = 0;
      BSsfeval(g->bspsf, UV[2 * i], UV[2 * i + 1], 0, e, &erc);
      if (erc != 0 || !std::isfinite(e[0][0]) || !std::isfinite(P[i][0])) continue;
      const double dd = std::sqrt((e[0][0] - P[i][0]) * (e[0][0] - P[i][0]) + (e[0][1] - P[i][1]) * (e[0][1] - P[i][1]) +
                                  (e[0][2] - P[i][2]) * (e[0][2] - P[i][2]));
      if (dd > tol) std::abort();
    }
  } else if (n != 0 && rc != BSNOMEMORY) {
    std::abort();  // the count is cleared at entry
  }
  if (xp) BSdbgfree(xp);
  if (xuv) BSdbgfree(xuv);
}

void analytic(TRVbsp_surface *sf, const char *rest, size_t size) {
  BSgeom_bsp_surf g{};
  g.bspsf = sf;
  BSrc rc = 0;
  BSsftgeomsf(&g, 0, 0, &rc);
  if (rc != 0 && g.geom_prop != 0) std::abort();
  if (rc == 0) {
    // The line from the bytes after the surface, then the axis lines
    // through the centre of the surface's box.
    double num[6] = {0, 0, 0, 0, 0, 1};
    int k = 0;
    char buf[512];
    const size_t len = size < sizeof buf - 1 ? size : sizeof buf - 1;
    std::memcpy(buf, rest, len);
    buf[len] = 0;
    for (char *cur = buf; k < 6;) {
      char *end = nullptr;
      const double x = std::strtod(cur, &end);
      if (end == cur) break;
      if (std::isfinite(x)) num[k++] = x;
      cur = end;
    }
    const long np = sf->u_num_poles * sf->v_num_poles;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (long i = 0; i < np; ++i)
      for (int c = 0; c < 3; ++c) {
        const double w = sf->rational && sf->weights ? sf->weights[i] : 1.0;
        const double x = sf->poles[3 * i + c] / w;
        if (i == 0 || x < lo[c]) lo[c] = x;
        if (i == 0 || x > hi[c]) hi[c] = x;
      }
    double dir[3] = {num[3], num[4], num[5]};
    const double l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (l > 0 && std::isfinite(l)) {
      for (double &x : dir) x /= l;
      analytic_line(&g, num, dir, 1);
      const double end[3] = {num[0] + 3 * dir[0], num[1] + 3 * dir[1], num[2] + 3 * dir[2]};
      analytic_line(&g, num, end, 0);
    }
    const double c[3] = {0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), 0.5 * (lo[2] + hi[2]) + 0.1 * (hi[2] - lo[2])};
    for (int a = 0; a < 3; ++a) {
      double ax[3] = {0, 0, 0};
      ax[a] = 1.0;
      analytic_line(&g, c, ax, 1);
    }
    // The record as a general surface: the general path on the same line.
    g.type = 99;
    const double zdir[3] = {0, 0, 1};
    analytic_line(&g, c, l > 0 && std::isfinite(l) ? dir : zdir, 1);
  }
  BSrc frc = 0;
  if (g.sfgen_cv) BSfreecv(&frc, g.sfgen_cv);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  splinekit_fuzz::make_lasting_state(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  BSdbglev = 20;
  BSdbginit();
  double saved[BS_NUM_PARAMETERS];
  std::memcpy(saved, BSparameters, sizeof saved);
  FILE *fp = splinekit_fuzz::open_bytes(data, size);
  if (fp == nullptr) return 0;
  TRVbsp_curve *a = nullptr, *b = nullptr;
  TRVbsp_surface *sf = nullptr;
  BSrc ra = 0, rb = 0, rs = 1, frc = 0;
  BSreadcv(fp, &a, &ra);
  if (ra == 0) BSreadcv(fp, &b, &rb);
  if (ra == 0 && rb == 0) {
    rs = 0;
    BSreadsf(fp, &sf, &rs);
  }
  long pos = std::ftell(fp);
  if (pos < 0 || static_cast<size_t>(pos) > size) pos = static_cast<long>(size);
  std::fclose(fp);
  if (ra == 0 && rb == 0 && a->num_poles <= kMaxPoles && b->num_poles <= kMaxPoles) {
    intersect(a, b);
    intersect(b, a);
    measure(a, b);
    plane(a, b);
    self(a);
    fences(a, b);
    if (rs == 0 && sf->u_num_poles * sf->v_num_poles <= kMaxSurfacePoles) {
      surface(a, sf);
      analytic(sf, reinterpret_cast<const char *>(data) + pos, size - static_cast<size_t>(pos));
    }
  }
  if (a) BSfreecv(&frc, a);
  if (b) BSfreecv(&frc, b);
  if (sf) BSfreesf(&frc, sf);
  if (std::memcmp(saved, BSparameters, sizeof saved) != 0) std::abort();
  if (BSlist_al.number != 0) std::abort();
  return 0;
}
