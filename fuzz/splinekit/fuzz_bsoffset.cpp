// Fuzz target of the curve offset. The input is an optional first line
// "O d side code1 code2 qx qy qz [tol]" (distance, side: 0 the direction
// point chooses, positive right and negative left about +z, corner and loop
// codes, direction point; any may be non-finite; tol, when given finite in
// [1e-9, 1], is offset_tol for this input only) followed by a curve in the text
// form (order up to 16, up to 200 poles). The offset runs with the tracked
// allocator at level 20: a crash, an overwritten guard, a block left behind,
// a changed tolerance table, a non-finite input that is not refused with
// BSINARG, or a success whose result is not a finite record aborts. So does
// a success that strays from its base: for an open, smooth, regular curve
// offset in the xy-plane with its loops kept (loop code 0), every point of
// the exact offset lies within |d| of the base in x and y, so every sample
// of the result must lie within |d| + 2 x offset_tol (the refinement tests
// its own samples against offset_tol; the factor leaves room between them).
// Corners (miter points, square ends, corner pieces) and closing pieces lie
// farther by design and are not checked; nor is the nearer side there, which
// the loops of a raw offset legitimately cross. With the loops cut (loop code
// 1 or 2) the near side is checked instead: no sample of the offset (seen
// from +z, side given or the curve in a plane z = const), nor of the
// further pieces that follow the loops,
// lies nearer the curve than |d| less twice offset_tol, open and closed
// curves alike.
// A first line "L d1 d2 side code1 linear" offsets the curve by a distance
// law instead (BSxycvoffwl; side positive right, otherwise left): a straight
// blend from d1 to d2 when linear is nonzero, else the course of a law
// curve read after the curve (missing or hostile ones included).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "splinekit.h"
#include "fuzz/splinekit/curve_input.h"

namespace {

constexpr int kMaxPoles = 200;

std::array<double, BS_NUM_PARAMETERS> saved_table;

double lo_par(const TRVbsp_curve *cv) { return cv->knots[cv->order - 1]; }
double hi_par(const TRVbsp_curve *cv) { return cv->knots[cv->num_poles]; }

bool point_at(const TRVbsp_curve *cv, double u, double p[3]) {
  double ev[1][3];
  BSrc rc = 0;
  BScveval(cv, u, 0, ev, &rc);
  if (rc != 0) return false;
  for (int c = 0; c < 3; ++c) p[c] = ev[0][c];
  return true;
}

// Whether the curve is open (its end points, as BSofchkln sees them, are
// apart), has no interior knot run of multiplicity order - 1 or more (no
// corner, runs closer than 1e-4 of the range counting as one) and a
// tangent in the xy-plane that nowhere shrinks below a thousandth of its
// largest length (no cusp, no turn in place).
bool smooth_open_regular(const TRVbsp_curve *cv) {
  const double a = lo_par(cv), b = hi_par(cv);
  if (!(b > a)) return false;
  // The offset clamps its copy of the curve first, so its end poles are the
  // curve's end points.
  double p0[3], p1[3];
  const TRVlong n = cv->num_poles;
  if (!point_at(cv, a, p0) || !point_at(cv, b, p1)) return false;
  const double gap2 = (p0[0] - p1[0]) * (p0[0] - p1[0]) + (p0[1] - p1[1]) * (p0[1] - p1[1]) +
                      (p0[2] - p1[2]) * (p0[2] - p1[2]);
  if (!(gap2 > 1e-12)) return false;
  const double ktol = 1e-4 * (b - a);
  for (TRVlong i = cv->order; i < n;) {
    TRVlong j = i;
    while (j + 1 < n && cv->knots[j + 1] - cv->knots[i] <= ktol) ++j;
    if (j - i + 1 >= cv->order - 1) return false;
    i = j + 1;
  }
  double lmin = 1e300, lmax = 0.0;
  for (int i = 0; i <= 256; ++i) {
    double ev[2][3];
    BSrc rc = 0;
    BScveval(cv, a + (b - a) * i / 256, 1, ev, &rc);
    if (rc != 0) return false;
    const double l = std::hypot(ev[1][0], ev[1][1]);
    lmin = std::min(lmin, l);
    lmax = std::max(lmax, l);
  }
  return std::isfinite(lmax) && lmax > 0.0 && lmin > 1e-3 * lmax;
}

// Distance in the xy-plane from p to the curve, sampled at the parameters
// us (ascending): a golden-section search around every sampled local
// minimum, or only around those within twice the best sample.
double xy_dist_at(const TRVbsp_curve *cv, const double p[3], const std::vector<double> &us, bool near_best_only) {
  auto f = [&](double u) {
    double q[3];
    if (!point_at(cv, u, q)) return 1e300;
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  return splinekit_fuzz::least_over_samples(us, f, near_best_only);
}

// The base curve's points at the quick estimate's 513 samples, evaluated
// once for all the points of a result measured against the curve (at least
// three in each of its spans, so thousands on a result of many spans).
struct BaseSamples {
  std::vector<double> us;
  std::vector<std::array<double, 3>> pts;
  std::vector<char> ok;
  explicit BaseSamples(const TRVbsp_curve *cv) {
    constexpr int kSamples = 512;
    const double a = lo_par(cv), b = hi_par(cv);
    us.resize(kSamples + 1);
    pts.resize(kSamples + 1);
    ok.resize(kSamples + 1);
    for (int i = 0; i <= kSamples; ++i) {
      us[i] = a + (b - a) * i / kSamples;
      ok[i] = point_at(cv, us[i], pts[i].data());
    }
  }
};

// The quick estimate: the 513 samples, refined near the best. It can miss
// the nearest stretch of a curve whose speed varies widely (a long thin
// spike between two samples), so a distance it finds too large is checked
// again by xy_dist_dense.
double xy_dist(const TRVbsp_curve *cv, const BaseSamples &s, const double p[3]) {
  auto f = [&](double u) {
    double q[3];
    if (!point_at(cv, u, q)) return 1e300;
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  std::vector<double> v(s.us.size());
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = s.ok[i] ? std::hypot(s.pts[i][0] - p[0], s.pts[i][1] - p[1]) : 1e300;
  return splinekit_fuzz::least_over_values(s.us, v, f, true);
}

double xy_dist(const TRVbsp_curve *cv, const double p[3]) { return xy_dist(cv, BaseSamples(cv), p); }

// The careful distance: 1,024 samples in every non-empty span, every
// sampled local minimum refined.
double xy_dist_dense(const TRVbsp_curve *cv, const double p[3]) {
  constexpr int kPerSpan = 1024;
  std::vector<double> us;
  for (TRVlong s = cv->order - 1; s < cv->num_poles; ++s) {
    const double a = cv->knots[s], b = cv->knots[s + 1];
    if (!(b > a)) continue;
    for (int i = us.empty() ? 0 : 1; i <= kPerSpan; ++i) us.push_back(a + (b - a) * i / kPerSpan);
  }
  return us.empty() ? xy_dist(cv, p) : xy_dist_at(cv, p, us, false);
}

// Largest distance in the xy-plane from samples of off (96 spread over its
// non-empty spans, and at least three in each) to base, less |d|; the
// allowance for rounding grows with the size of the coordinates.
bool within_distance(const TRVbsp_curve *base, const TRVbsp_curve *off, double d) {
  double scale = 1.0;
  for (TRVlong i = 0; i < 3 * base->num_poles; ++i) scale = std::max(scale, std::fabs(base->poles[i]));
  const double allowed = std::fabs(d) + 2.0 * BSparameters[BSTOLOFFSET] + 1e-9 * (scale + std::fabs(d));
  const BaseSamples samples(base);
  int spans = 0;
  for (TRVlong s = off->order - 1; s < off->num_poles; ++s) spans += off->knots[s + 1] > off->knots[s];
  const int per = std::max(2, 96 / std::max(1, spans));
  for (TRVlong s = off->order - 1; s < off->num_poles; ++s) {
    const double a = off->knots[s], b = off->knots[s + 1];
    if (!(b > a)) continue;
    for (int i = 0; i <= per; ++i) {
      double p[3];
      if (!point_at(off, a + (b - a) * i / per, p)) return false;
      if (xy_dist(base, samples, p) > allowed && xy_dist_dense(base, p) > allowed) return false;
    }
  }
  return true;
}

// Whether no sample of off (96 spread over its non-empty spans, and at
// least the ends and the middle of each) lies
// nearer base in the xy-plane than |d| less the slack the offset allows
// (twice offset_tol, at least dist_tol) and the rounding of the
// coordinates. A sampled distance is never below the true one, so a sample
// found nearer is nearer.
bool beyond_near_side(const TRVbsp_curve *base, const TRVbsp_curve *off, double d) {
  double scale = 1.0;
  for (TRVlong i = 0; i < 3 * base->num_poles; ++i) scale = std::max(scale, std::fabs(base->poles[i]));
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  const double least = std::fabs(d) - slack - 1e-9 * (scale + std::fabs(d));
  const BaseSamples samples(base);
  int spans = 0;
  for (TRVlong s = off->order - 1; s < off->num_poles; ++s) spans += off->knots[s + 1] > off->knots[s];
  const int per = std::max(2, 96 / std::max(1, spans));
  for (TRVlong s = off->order - 1; s < off->num_poles; ++s) {
    const double a = off->knots[s], b = off->knots[s + 1];
    if (!(b > a)) continue;
    for (int i = 0; i <= per; ++i) {
      double p[3];
      if (!point_at(off, a + (b - a) * i / per, p)) return false;
      if (xy_dist(base, samples, p) < least) return false;
    }
  }
  return true;
}

// Whether every point of cv lies in one plane z = const (its poles do):
// the offset lies in that plane too, whichever way its side was chosen, and
// distances in the xy-plane are the true ones.
bool flat_in_xy(const TRVbsp_curve *cv) {
  double z0 = 0.0;
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
    const double z = cv->poles[3 * i + 2] / w;
    if (!std::isfinite(z)) return false;
    if (i == 0) z0 = z;
    if (z != z0) return false;
  }
  return cv->num_poles > 0;
}

bool usable_record(const TRVbsp_curve *cv) {
  return cv->order >= 1 && cv->order <= 16 && cv->num_poles >= 1 && cv->num_poles <= kMaxPoles &&
         cv->num_boundaries == 0;
}

// The law offset of cv (read with code read_rc; freed here), with a law
// curve read next from fp when the law is not a straight blend.
void law_offset(TRVbsp_curve *cv, BSrc read_rc, double d1, double d2, double side, int code1,
                bool linear, FILE *fp) {
  BSrc rc = 0, frc = 0;
  TRVbsp_curve *law_cv = nullptr;
  if (!linear) {
    BSreadcv(fp, &law_cv, &rc);
    if (rc != 0 || !usable_record(law_cv)) {
      if (law_cv) BSfreecv(&frc, law_cv);
      law_cv = nullptr;
    }
  }
  if (read_rc == 0 && usable_record(cv)) {
    const bool finite = splinekit_fuzz::finite_record(cv) && std::isfinite(d1) && std::isfinite(d2) &&
                        (!law_cv || splinekit_fuzz::finite_record(law_cv));
    TRVbsp_curve *off = nullptr;
    double normal[3] = {0, 0, 1};
    BSxycvoffwl(cv, d1, d2, linear ? 1 : 0, law_cv, 0.0, 1.0, static_cast<TRVshort>(code1), normal,
                side > 0.0 ? 1 : -1, &off, &rc);
    if (!finite && rc != BSINARG) std::abort();
    if (rc != 0 && off != nullptr) std::abort();
    if (rc == 0 && (off == nullptr || !splinekit_fuzz::finite_record(off))) std::abort();
    if (off) BSfreecv(&frc, off);
  }
  if (law_cv) BSfreecv(&frc, law_cv);
  if (cv) BSfreecv(&frc, cv);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  splinekit_fuzz::make_lasting_state(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  BSdbglev = 20;
  BSdbginit();
  std::memcpy(saved_table.data(), BSparameters, sizeof BSparameters);
  FILE *fp = splinekit_fuzz::open_bytes(data, size);
  if (fp == nullptr) return 0;
  double d = 0.5, d2 = 0.5, side = 0.0, q[3] = {0.0, -1.0, 0.0}, tol = NAN;
  int code1 = 0, code2 = 0;
  bool law_path = false, linear = true;
  char line[512];
  const bool has_line = std::fgets(line, sizeof line, fp) != nullptr;
  if (has_line && line[0] == 'O') {
    double v[8];
    const int n = std::sscanf(line + 1, "%lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6], &v[7]);
    if (n >= 1) d = v[0];
    if (n >= 2) side = v[1];
    if (n >= 3 && std::isfinite(v[2])) code1 = static_cast<int>(std::fmod(v[2], 4.0));
    if (n >= 4 && std::isfinite(v[3])) code2 = static_cast<int>(std::fmod(v[3], 4.0));
    if (n >= 7) q[0] = v[4], q[1] = v[5], q[2] = v[6];
    if (n >= 8 && v[7] >= 1e-9 && v[7] <= 1.0) tol = v[7];
  } else if (has_line && line[0] == 'L') {
    law_path = true;
    double v[5];
    const int n = std::sscanf(line + 1, "%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]);
    if (n >= 1) d = v[0];
    if (n >= 2) d2 = v[1];
    if (n >= 3) side = v[2];
    if (n >= 4 && std::isfinite(v[3])) code1 = static_cast<int>(std::fmod(v[3], 4.0));
    if (n >= 5) linear = v[4] != 0.0;
  } else {
    std::rewind(fp);
  }
  // The table as the offset must leave it: offset_tol set for this input.
  const double default_tol = BSparameters[BSTOLOFFSET];
  if (!std::isnan(tol)) BSparameters[BSTOLOFFSET] = saved_table[BSTOLOFFSET] = tol;
  TRVbsp_curve *cv = nullptr;
  BSrc rc = 0, frc = 0;
  BSreadcv(fp, &cv, &rc);
  if (law_path) {
    law_offset(cv, rc, d, d2, side, code1, linear, fp);
    cv = nullptr;
  } else if (rc == 0 && cv->order >= 1 && cv->order <= 16 && cv->num_poles >= 1 &&
      cv->num_poles <= kMaxPoles && cv->num_boundaries == 0) {
    const bool finite = splinekit_fuzz::finite_record(cv) && std::isfinite(d) &&
                        (side != 0.0 || (std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2])));
    TRVbsp_curve *off = nullptr, **loops = nullptr;
    int num = 0;
    double normal[3] = {0, 0, 1};
    TRVshort right = side > 0 ? 1 : 0;
    BScvoffsetd(cv, d, q, side != 0.0 ? 1 : 0, code1, code2, &right, normal, &off, &num, &loops,
                &rc);
    if (!finite && rc != BSINARG) std::abort();
    if (rc != 0 && (off != nullptr || num != 0)) std::abort();
    if (rc == 0 && (off == nullptr || !splinekit_fuzz::finite_record(off))) std::abort();
    if (rc == 0 && side != 0.0 && code2 != 1 && code2 != 2 && smooth_open_regular(cv) &&
        !within_distance(cv, off, d))
      std::abort();
    // With the loops cut, the offset and its further pieces (the open
    // curves of the array; loops are closed) keep to the far side of the
    // distance less its slack, open and closed curves alike, with the side
    // given or chosen by the direction point (for a curve in a plane
    // z = const, whose offset lies in it).
    if (rc == 0 && (side != 0.0 || flat_in_xy(cv)) && (code2 == 1 || code2 == 2)) {
      if (!beyond_near_side(cv, off, d)) std::abort();
      for (int i = 0; i < num; ++i)
        if (!loops[i]->phy_closed && !beyond_near_side(cv, loops[i], d)) std::abort();
    }
    if (off) BSfreecv(&frc, off);
    for (int i = 0; i < num; ++i) BSfreecv(&frc, loops[i]);
    if (loops) BSdbgfree(loops);
  }
  if (cv) BSfreecv(&frc, cv);
  std::fclose(fp);
  if (BSlist_al.number != 0) std::abort();
  if (std::memcmp(saved_table.data(), BSparameters, sizeof BSparameters) != 0) std::abort();
  BSparameters[BSTOLOFFSET] = default_tol;
  return 0;
}
