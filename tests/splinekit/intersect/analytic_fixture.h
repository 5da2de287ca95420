// Shared pieces of the analytic-surface tests: surfaces built by the
// library's own constructors (BSsf_rev, BSsf_proj, BSruled_sf1), a full
// turn written with four segments, knot ranges moved to [2, 7], records
// that free their generating curve, and sampling helpers.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "cut_fixture.h"

namespace xtest {

// A record over a surface, its generating curve freed at the end.
struct GeomRecord {
  BSgeom_bsp_surf g{};
  explicit GeomRecord(TRVbsp_surface *sf) { g.bspsf = sf; }
  ~GeomRecord() {
    if (g.sfgen_cv) {
      BSrc rc = 0;
      BSfreecv(&rc, g.sfgen_cv);
    }
  }
  GeomRecord(const GeomRecord &) = delete;
  GeomRecord &operator=(const GeomRecord &) = delete;
};

// A record with arrays for a constructor's output (n poles along the curve).
struct ScratchSurface {
  std::vector<double> poles, w, uk, vk;
  TRVbsp_surface sf{};
  explicit ScratchSurface(int n) : poles(3 * n * 9), w(n * 9), uk(n + 20), vk(20) {
    sf.poles = poles.data();
    sf.weights = w.data();
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
  }
};

// A surface of revolution of curve about p1-p2 (start and sweep in degrees).
inline OwnedSurface revolve(TRVbsp_curve &curve, const P3 &p1, const P3 &p2, bool full, double st_deg,
                            double sw_deg) {
  ScratchSurface buf(static_cast<int>(curve.num_poles));
  TRVbsp_surface &sf = buf.sf;
  const TRVshort f = full ? 1 : 0;
  BSrc rc = 0;
  BSsf_rev(&rc, p1.data(), p2.data(), &curve, &f, &st_deg, &sw_deg, &sf);
  EXPECT_EQ(rc, 0);
  return copy_surface(sf);
}

// The curve swept along p2 - p1.
inline OwnedSurface project(const TRVbsp_curve &curve, const P3 &p1, const P3 &p2) {
  ScratchSurface buf(static_cast<int>(curve.num_poles));
  TRVbsp_surface &sf = buf.sf;
  BSrc rc = 0;
  BSsf_proj(&rc, &curve, p1.data(), p2.data(), &sf);
  EXPECT_EQ(rc, 0);
  return copy_surface(sf);
}

inline OwnedSurface ruled(const TRVbsp_curve &a, const TRVbsp_curve &b) {
  ScratchSurface buf(static_cast<int>(a.num_poles));
  TRVbsp_surface &sf = buf.sf;
  BSrc rc = 0;
  BSruled_sf1(&rc, &a, &b, &sf);
  EXPECT_EQ(rc, 0);
  return copy_surface(sf);
}

// Both knot vectors mapped affinely onto [2, 7].
inline void move_knots(Surface &s, double a = 2.0, double b = 7.0) {
  auto map = [a, b](std::vector<double> &k) {
    const double k0 = k.front(), k1 = k.back();
    for (double &x : k) x = a + (b - a) * (x - k0) / (k1 - k0);
  };
  map(s.uknots);
  map(s.vknots);
}

// The profile (u, curve's own poles) revolved through a full turn written
// with four quadratic segments (9 poles along v).
inline OwnedSurface revolve_nine(const TRVbsp_curve &prof, const P3 &c, const P3 &axis_x, const P3 &axis_y,
                                 const P3 &axis_z) {
  const int n = static_cast<int>(prof.num_poles);
  const double h = std::sqrt(0.5);
  const double cw[9] = {1, h, 1, h, 1, h, 1, h, 1};
  const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  std::vector<double> cart, w;
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < n; ++i) {
      const double pw = prof.rational ? prof.weights[i] : 1.0;
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = prof.poles[3 * i + k] / pw - c[k];
      const double x = p[0] * axis_x[0] + p[1] * axis_x[1] + p[2] * axis_x[2];
      const double y = p[0] * axis_y[0] + p[1] * axis_y[1] + p[2] * axis_y[2];
      const double z = p[0] * axis_z[0] + p[1] * axis_z[1] + p[2] * axis_z[2];
      const double r = std::hypot(x, y);
      const double a0 = std::atan2(y, x);
      const double X = r * (std::cos(a0) * cx[j] - std::sin(a0) * cy[j]);
      const double Y = r * (std::sin(a0) * cx[j] + std::cos(a0) * cy[j]);
      for (int k = 0; k < 3; ++k) cart.push_back(c[k] + X * axis_x[k] + Y * axis_y[k] + z * axis_z[k]);
      w.push_back(pw * cw[j]);
    }
  std::vector<double> uk(prof.knots, prof.knots + prof.num_knots);
  return std::make_unique<Surface>(prof.order, 3, uk, std::vector<double>{0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1},
                                   cart, w);
}

inline P3 sf_eval(const TRVbsp_surface &sf, double u, double v) {
  double e[1][3];
  BSrc rc = 0;
  BSsfeval(&sf, u, v, 0, e, &rc);
  EXPECT_EQ(rc, 0);
  return {e[0][0], e[0][1], e[0][2]};
}

inline double pdist(const P3 &a, const P3 &b) { return dist(a.data(), b.data()); }
inline double dotp(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double dist_to_line(const double *p, const double *a, const double *u) {
  double d[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const double t = dotp(d, u) / dotp(u, u);
  for (int k = 0; k < 3; ++k) d[k] -= t * u[k];
  return std::sqrt(dotp(d, d));
}

inline TRVpoint *as_points(std::vector<P3> &v) { return reinterpret_cast<TRVpoint *>(v.data()); }

// BSxlngmsf with a buffer of four points; allocated overflow freed.
struct LineHits {
  BSrc rc = 0;
  std::vector<P3> pts;
  std::vector<std::array<double, 2>> uv;
  bool allocated = false;
};
inline LineHits line_hits(BSgeom_bsp_surf &g, const P3 &p1, const P3 &p2, bool infinite, int cap = 4) {
  LineHits r;
  std::vector<P3> pts(static_cast<size_t>(cap > 0 ? cap : 1));
  std::vector<double> uv(2 * pts.size(), -1e300);
  TRVboolean alloc = 0;
  int n = 77;
  TRVpoint *xp = nullptr;
  double *xuv = nullptr;
  BSxlngmsf(&g, p1.data(), p2.data(), infinite ? 1 : 0, cap, as_points(pts), uv.data(), &alloc, &n, &xp, &xuv, &r.rc);
  r.allocated = alloc != 0;
  const TRVpoint *P = alloc ? xp : as_points(pts);
  const double *U = alloc ? xuv : uv.data();
  if (r.rc == 0)
    for (int k = 0; k < n; ++k) {
      r.pts.push_back({P[k][0], P[k][1], P[k][2]});
      r.uv.push_back({U ? U[2 * k] : 0.0, U ? U[2 * k + 1] : 0.0});
    }
  if (alloc) {
    if (xp) BSdbgfree(xp);
    if (xuv) BSdbgfree(xuv);
  }
  return r;
}

}  // namespace xtest
