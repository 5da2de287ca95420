// The plane, self-, fence and curve-surface intersections against peers:
//  - BSpl_cv_int against SISL's s1850 (points, and stretches in the plane as
//    intersection curves) and OpenCASCADE's GeomAPI_IntCS with a Geom_Plane;
//  - BScv_slfint on planar curves against Geom2dAPI_InterCurveCurve on the
//    single curve;
//  - the point fences against Boost.Geometry's covered_by outside the
//    dist_tol band, polygons in both orientations;
//  - BScvsfintrg against GeomAPI_IntCS (points with U, V, W) and SISL's
//    s1858; BSpjmptssf against GeomAPI_IntCS with a Geom_Line.
// Where ours and a peer differ, an independent reference decides; a point
// the reference has that we lack fails the test.
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <GeomAPI_IntCS.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Standard_Failure.hxx>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cstdio>
#include <cstdlib>

#include "cut_fixture.h"
#include "peers.h"

using namespace xtest;

namespace {

constexpr double kPointTol = 1e-7;  // dist_tol / 10
// Two points within dist_tol / 10 of a curve and a surface that cross at a
// shallow angle lie up to (dist_tol / 10) / sin(angle) apart along the
// curve: curve-surface points are matched within 10 dist_tol.
constexpr double kMatchTol = 1e-5;

bool near_any(const P3 &p, const std::vector<P3> &set, double tol) {
  for (const P3 &q : set)
    if (dist(p.data(), q.data()) <= tol) return true;
  return false;
}

struct Tally {
  int runs = 0, ours = 0, peer = 0, peer_missed = 0, peer_extra = 0;
  double worst = 0.0;
};

void report(const char *what, const Tally &t) {
  std::printf("%s: %d runs, ours %d points, peer %d; the peer missed %d and gave %d that are none;"
              " largest distance between matching points %.3g\n",
              what, t.runs, t.ours, t.peer, t.peer_missed, t.peer_extra, t.worst);
}

// Compares two point sets: each of the peer's points is one of ours (within
// match_tol) unless the reference lacks it; each of ours is the peer's
// unless the reference has it (then the peer missed it).
void compare(const std::vector<P3> &ours, const std::vector<P3> &peer, const std::vector<P3> &reference, double ref_tol,
             Tally &t, const std::string &what, double match_tol = kPointTol) {
  ++t.runs;
  t.ours += static_cast<int>(ours.size());
  t.peer += static_cast<int>(peer.size());
  for (const P3 &p : peer) {
    double best = 1e300;
    for (const P3 &o : ours) best = std::min(best, dist(o.data(), p.data()));
    if (best <= match_tol) {
      t.worst = std::max(t.worst, best);
      continue;
    }
    if (!near_any(p, reference, ref_tol)) {
      ++t.peer_extra;
      continue;
    }
    ADD_FAILURE() << what << ": the peer's point " << p[0] << ", " << p[1] << ", " << p[2] << " is not ours (nearest "
                  << best << ")";
  }
  for (const P3 &o : ours) {
    if (near_any(o, peer, match_tol)) continue;
    if (near_any(o, reference, ref_tol)) {
      ++t.peer_missed;
      continue;
    }
    ADD_FAILURE() << what << ": our point " << o[0] << ", " << o[1] << ", " << o[2] << " is neither the peer's nor the reference's";
  }
}

// The curve's crossings of a plane by dense sampling of the signed distance.
std::vector<P3> plane_reference(const TRVbsp_curve &cv, const P3 &pt, const P3 &n) {
  const double s0 = start_of(cv), s1 = end_of(cv);
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  auto f = [&](double t) {
    const P3 p = at(cv, t);
    return ((p[0] - pt[0]) * n[0] + (p[1] - pt[1]) * n[1] + (p[2] - pt[2]) * n[2]) / l;
  };
  std::vector<P3> out;
  const int samples = 20000;
  double prev = f(s0);
  if (std::fabs(prev) < 1e-9) out.push_back(at(cv, s0));
  for (int i = 1; i <= samples; ++i) {
    const double t = s0 + (s1 - s0) * i / samples, v = f(t);
    if ((prev < 0) != (v < 0) && prev != 0) {
      double a = s0 + (s1 - s0) * (i - 1) / samples, b = t, fa = prev;
      for (int it = 0; it < 80; ++it) {
        const double m = 0.5 * (a + b), fm = f(m);
        if ((fa < 0) == (fm < 0)) {
          a = m;
          fa = fm;
        } else {
          b = m;
        }
      }
      out.push_back(at(cv, 0.5 * (a + b)));
    }
    if (std::fabs(v) < 1e-9) out.push_back(at(cv, t));
    prev = v;
  }
  return out;
}

}  // namespace

TEST_F(IntersectTest, PlaneCurveMatchesSislAndOpenCascade) {
  std::mt19937 gen(61);
  std::uniform_real_distribution<double> c(-1, 1);
  Tally sisl, occ;
  for (int i = 0; i < 150; ++i) {
    const int k = 2 + i % 5;
    Owned cv = random_curve(gen, k, k + 3 + i % 6, false, i % 3 == 0);
    const P3 pt{0.5 + 0.2 * c(gen), 0.5 + 0.2 * c(gen), 0.1}, n{c(gen), c(gen), c(gen)};
    const PlaneCut r = plane_cut(cv->cv, pt, n);
    ASSERT_EQ(r.rc, 0) << i;
    const std::vector<P3> ref = plane_reference(cv->cv, pt, n);
    // SISL.
    {
      SISLCurve *sc = peers::sisl(cv->cv);
      double point[3] = {pt[0], pt[1], pt[2]}, normal[3] = {n[0], n[1], n[2]};
      int jpt = 0, jcrv = 0, stat = 0;
      double *gpar = nullptr;
      SISLIntcurve **wc = nullptr;
      s1850(sc, point, normal, 3, 1e-15, 1e-9, &jpt, &gpar, &jcrv, &wc, &stat);
      EXPECT_GE(stat, 0);
      std::vector<P3> peer;
      for (int j = 0; j < jpt; ++j) {
        const P3 q = at(cv->cv, gpar[j]);
        if (!near_any(q, peer, 1e-6)) peer.push_back(q);
      }
      compare(r.pts, peer, ref, 1e-6, sisl, "s1850, curve " + std::to_string(i));
      EXPECT_EQ(jcrv, static_cast<int>(r.a.size())) << i;
      if (gpar) free(gpar);
      if (wc) freeIntcrvlist(wc, jcrv);
      freeCurve(sc);
    }
    // OpenCASCADE.
    try {
      Handle(Geom_Plane) plane = new Geom_Plane(gp_Pnt(pt[0], pt[1], pt[2]), gp_Dir(n[0], n[1], n[2]));
      GeomAPI_IntCS inter(peers::occt3d(cv->cv), plane);
      std::vector<P3> peer;
      if (inter.IsDone())
        for (int j = 1; j <= inter.NbPoints(); ++j) {
          const gp_Pnt p = inter.Point(j);
          const P3 q{p.X(), p.Y(), p.Z()};
          if (!near_any(q, peer, 1e-6)) peer.push_back(q);
        }
      compare(r.pts, peer, ref, 1e-6, occ, "GeomAPI_IntCS plane, curve " + std::to_string(i));
    } catch (const Standard_Failure &) {
    }
  }
  // Stretches lying in the plane. SISL reports a curve lying wholly in the
  // plane as one intersection curve over its range, and a stretch of a curve
  // that leaves the plane as one point of the stretch: the first must be our
  // one segment, the second must lie inside it.
  for (int i = 0; i < 10; ++i) {
    const bool whole = i % 2 == 0;
    const double y0 = whole ? 0.0 : 1.0;
    Owned cv = make(4, clamped_knots(4, 6),
                    {0, y0, 0, 0.3 + 0.02 * i, 0, 0, 0.6, 0, 0, 0.9, 0, 0, 1.2, 0, 0, 1.5, y0, 0});
    const PlaneCut r = plane_cut(cv->cv, {0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.a.size(), 1u) << i;
    EXPECT_TRUE(r.pts.empty()) << i;
    SISLCurve *sc = peers::sisl(cv->cv);
    double point[3] = {0, 0, 0}, normal[3] = {0, 1, 0};
    int jpt = 0, jcrv = 0, stat = 0;
    double *gpar = nullptr;
    SISLIntcurve **wc = nullptr;
    s1850(sc, point, normal, 3, 1e-15, 1e-9, &jpt, &gpar, &jcrv, &wc, &stat);
    EXPECT_GE(stat, 0);
    if (whole) {
      EXPECT_EQ(jpt, 0) << i;
      ASSERT_EQ(jcrv, 1) << i;
      const double lo = std::min(wc[0]->epar1[0], wc[0]->epar1[wc[0]->ipoint - 1]);
      const double hi = std::max(wc[0]->epar1[0], wc[0]->epar1[wc[0]->ipoint - 1]);
      EXPECT_NEAR(r.a[0], lo, 1e-9) << i;
      EXPECT_NEAR(r.b[0], hi, 1e-9) << i;
    } else {
      EXPECT_EQ(jcrv, 0) << i;
      ASSERT_EQ(jpt, 1) << i;
      EXPECT_GE(gpar[0], r.a[0] - 1e-9) << i;
      EXPECT_LE(gpar[0], r.b[0] + 1e-9) << i;
      EXPECT_NEAR(r.a[0], 1.0, 1e-9) << i;  // the span over poles 1 to 4
      EXPECT_NEAR(r.b[0], 2.0, 1e-9) << i;
    }
    if (gpar) free(gpar);
    if (wc) freeIntcrvlist(wc, jcrv);
    freeCurve(sc);
  }
  report("BSpl_cv_int against s1850", sisl);
  report("BSpl_cv_int against GeomAPI_IntCS", occ);
}

TEST_F(IntersectTest, SelfIntersectionMatchesOpenCascade) {
  // Planar random curves (often looping): the pairs against the single-curve
  // Geom2dAPI_InterCurveCurve.
  std::mt19937 gen(62);
  std::uniform_real_distribution<double> c(-1, 1);
  Tally occ;
  int junction_checked = 0;
  for (int i = 0; i < 80; ++i) {
    const int k = 3 + i % 3, n = 7 + i % 6;
    std::vector<double> p;
    for (int j = 0; j < n; ++j) p.insert(p.end(), {c(gen), c(gen), 0.0});
    Owned cv = make(k, clamped_knots(k, n), p);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << i;
    std::vector<P3> ours, peer, ref;
    for (size_t j = 0; j < r.a.size(); ++j) ours.push_back(at(cv->cv, r.a[j]));
    try {
      Geom2dAPI_InterCurveCurve inter(peers::occt2d(cv->cv), 1e-9);
      for (int j = 1; j <= inter.NbPoints(); ++j) {
        const gp_Pnt2d q = inter.Point(j);
        const P3 pq{q.X(), q.Y(), 0.0};
        if (!near_any(pq, peer, 1e-6)) peer.push_back(pq);
      }
    } catch (const Standard_Failure &) {
    }
    // The reference: every pair of parameters where the curve meets itself,
    // from Newton on close samples. A crossing of two neighbouring spans
    // close to their junction (within 2e-3) is easily taken for the
    // junction contact, which is no crossing: such crossings are counted and
    // must each be among ours, besides the comparison with the peer.
    const double s0 = start_of(cv->cv), s1 = end_of(cv->cv);
    const std::vector<double> &kn = cv->knots;
    auto near_junction = [&](double u, double v, const P3 &q) {
      for (int j = k; j < n; ++j) {
        if (!(kn[j - 1] < kn[j] && kn[j] < kn[j + 1])) continue;
        const bool neighbours = (u >= kn[j - 1] && u <= kn[j] && v >= kn[j] && v <= kn[j + 1]) ||
                                (v >= kn[j - 1] && v <= kn[j] && u >= kn[j] && u <= kn[j + 1]);
        if (neighbours && dist(at(cv->cv, kn[j]).data(), q.data()) < 2e-3) return true;
      }
      return false;
    };
    const int samples = 1500;
    std::vector<P3> pts(samples + 1);
    for (int j = 0; j <= samples; ++j) pts[j] = at(cv->cv, s0 + (s1 - s0) * j / samples);
    std::vector<P3> by_junction;
    for (int a = 0; a < samples; ++a)
      for (int b = a + 3; b < samples; ++b) {
        if (dist(pts[a].data(), pts[b].data()) > 0.02) continue;
        double u = s0 + (s1 - s0) * a / samples, v = s0 + (s1 - s0) * b / samples;
        if (!newton(cv->cv, cv->cv, u, v) || std::fabs(u - v) < 1e-3) continue;
        const P3 q = at(cv->cv, u);
        if (near_any(q, ref, 1e-6)) continue;
        ref.push_back(q);
        if (near_junction(u, v, q)) by_junction.push_back(q);
      }
    for (const P3 &q : by_junction) {
      ++junction_checked;
      EXPECT_TRUE(near_any(q, ours, 1e-6)) << "curve " << i << ": the crossing at " << q[0] << ", " << q[1]
                                           << " next to a junction is lost";
    }
    compare(ours, peer, ref, 1e-6, occ, "Geom2dAPI_InterCurveCurve, curve " + std::to_string(i));
  }
  std::printf("crossings of neighbouring spans next to their junction, checked: %d\n", junction_checked);
  report("BScv_slfint against Geom2dAPI_InterCurveCurve", occ);
}

TEST_F(IntersectTest, FencesMatchBoostGeometry) {
  namespace bg = boost::geometry;
  using BPoint = bg::model::d2::point_xy<double>;
  std::mt19937 gen(63);
  std::uniform_real_distribution<double> u01(0, 1), coord(-1.3, 1.3);
  int compared = 0, skipped = 0;
  for (int shape = 0; shape < 30; ++shape) {
    // A random star-shaped polygon about the origin.
    const int n = 5 + shape % 11;
    std::vector<std::array<double, 2>> xy;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * kPi * (i + 0.3 * u01(gen)) / n, r = 0.3 + 0.7 * u01(gen);
      xy.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int orient = 0; orient < 2; ++orient) {
      std::vector<std::array<double, 2>> v = xy;
      if (orient) std::reverse(v.begin(), v.end());
      std::vector<P3> closed;
      for (const auto &q : v) closed.push_back({q[0], q[1], 0});
      closed.push_back(closed.front());
      bg::model::polygon<BPoint, false> poly;  // counter-clockwise rings
      for (const auto &q : v) bg::append(poly.outer(), BPoint(q[0], q[1]));
      bg::append(poly.outer(), BPoint(v[0][0], v[0][1]));
      bg::correct(poly);
      TRVpolyline pl{static_cast<TRVlong>(closed.size()), reinterpret_cast<TRVpoint *>(closed.data())};
      for (int i = 0; i < 300; ++i) {
        const P3 p{coord(gen), coord(gen), 0};
        const BPoint bp(p[0], p[1]);
        // Outside the dist_tol band only.
        if (bg::distance(bp, poly.outer()) < 2e-6) {
          ++skipped;
          continue;
        }
        TRVboolean pos = 0;
        int ind = -1;
        BSrc rc = 0;
        BSpt_in_plg(pl, p.data(), FALSE, &pos, &ind, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ind != 0, bg::covered_by(bp, poly)) << "shape " << shape << " orientation " << orient << " point "
                                                      << p[0] << ", " << p[1];
        ++compared;
      }
      // The same points on a band within dist_tol of the edges: on it (2).
      for (int e = 0; e < n; ++e) {
        const double s = u01(gen);
        const P3 a = closed[e], b = closed[e + 1];
        const double dx = b[0] - a[0], dy = b[1] - a[1], l = std::hypot(dx, dy);
        const P3 p{a[0] + s * dx - 4e-7 * dy / l, a[1] + s * dy + 4e-7 * dx / l, 0};
        TRVboolean pos = 0;
        int ind = -1;
        BSrc rc = 0;
        BSpt_in_plg(pl, p.data(), FALSE, &pos, &ind, &rc);
        EXPECT_EQ(ind, 2) << "shape " << shape << " edge " << e;
      }
    }
  }
  std::printf("fences against covered_by: %d points compared, %d within the dist_tol band left out\n", compared, skipped);
}

TEST_F(IntersectTest, CurveSurfaceMatchesOpenCascadeAndSisl) {
  HeightField h = height_field(23, 23, 0, 4, 0, 4, [](double x, double y) {
    return 0.15 * std::sin(3.1 * x) * std::cos(2.3 * y) + 0.05 * std::sin(7 * x * y);
  });
  Handle(Geom_BSplineSurface) occ_sf = peers::occt_surface(h.s->sf);
  SISLSurf *sisl_sf = peers::sisl_surface(h.s->sf);
  std::mt19937 gen(64);
  std::uniform_real_distribution<double> xy(0.1, 3.9), z(-0.3, 0.3);
  Tally occ, sisl;
  double worst_param = 0.0, worst_on = 0.0;
  for (int i = 0; i < 60; ++i) {
    std::vector<double> p;
    for (int k = 0; k < 13; ++k) p.insert(p.end(), {xy(gen), xy(gen), z(gen)});
    Owned cv = make(4, clamped_knots(4, 13), p);
    const SurfaceHits hits = surface_cut(cv->cv, h.s->sf, true, 4);
    ASSERT_EQ(hits.rc, 0) << i;
    // Each of our points on the curve and the surface within dist_tol / 10.
    for (size_t k = 0; k < hits.pts.size(); ++k) {
      const double dc = dist(at(cv->cv, hits.t[k]).data(), hits.pts[k].data());
      const double ds = dist(sf_at(h.s->sf, hits.u[k], hits.v[k]).data(), hits.pts[k].data());
      worst_on = std::max({worst_on, dc, ds});
      EXPECT_LT(std::max(dc, ds), kPointTol) << "curve " << i << " point " << k;
    }
    const HeightCrossings hc = height_crossings(cv->cv, h, 40000);
    std::vector<P3> ref;
    for (double t : hc.crossings) ref.push_back(at(cv->cv, t));
    for (double t : hc.touches) ref.push_back(at(cv->cv, t));
    try {
      GeomAPI_IntCS inter(peers::occt3d(cv->cv), occ_sf);
      std::vector<P3> peer;
      if (inter.IsDone())
        for (int j = 1; j <= inter.NbPoints(); ++j) {
          const gp_Pnt q = inter.Point(j);
          const P3 pq{q.X(), q.Y(), q.Z()};
          if (near_any(pq, peer, 1e-6)) continue;
          peer.push_back(pq);
          // Parameters against ours at the same point.
          double U = 0, V = 0, W = 0;
          inter.Parameters(j, U, V, W);
          for (size_t k = 0; k < hits.pts.size(); ++k)
            if (dist(hits.pts[k].data(), pq.data()) < kMatchTol)
              worst_param = std::max({worst_param, std::fabs(hits.u[k] - U), std::fabs(hits.v[k] - V),
                                      std::fabs(hits.t[k] - W)});
        }
      compare(hits.pts, peer, ref, 1e-5, occ, "GeomAPI_IntCS, curve " + std::to_string(i), kMatchTol);
    } catch (const Standard_Failure &) {
    }
    SISLCurve *sc = peers::sisl(cv->cv);
    int jpt = 0, jcrv = 0, stat = 0;
    double *g1 = nullptr, *g2 = nullptr;
    SISLIntcurve **wc = nullptr;
    s1858(sisl_sf, sc, 1e-15, 1e-7, &jpt, &g1, &g2, &jcrv, &wc, &stat);
    EXPECT_GE(stat, 0);
    std::vector<P3> peer;
    for (int j = 0; j < jpt; ++j) {
      const P3 q = at(cv->cv, g2[j]);
      if (!near_any(q, peer, 1e-6)) peer.push_back(q);
    }
    compare(hits.pts, peer, ref, 1e-5, sisl, "s1858, curve " + std::to_string(i), kMatchTol);
    if (g1) free(g1);
    if (g2) free(g2);
    if (wc) freeIntcrvlist(wc, jcrv);
    freeCurve(sc);
  }
  freeSurf(sisl_sf);
  report("BScvsfintrg against GeomAPI_IntCS", occ);
  report("BScvsfintrg against s1858", sisl);
  std::printf("  largest parameter difference from GeomAPI_IntCS (u, v, t) %.3g; largest distance of ours from"
              " curve or surface %.3g\n", worst_param, worst_on);
  EXPECT_LT(worst_param, 1e-5);
}

TEST_F(IntersectTest, ProjectionMatchesOpenCascadeLines) {
  HeightField h = height_field(12, 12, 0, 2, 0, 2, [](double x, double y) { return 0.2 * std::sin(3 * x) * std::cos(2 * y); });
  OwnedSurface sp = sphere({0.3, -0.2, 0.1}, 1.2);
  Handle(Geom_BSplineSurface) occ_h = peers::occt_surface(h.s->sf), occ_sp = peers::occt_surface(sp->sf);
  std::mt19937 gen(65);
  std::uniform_real_distribution<double> c(-1, 1);
  Tally t;
  for (int i = 0; i < 120; ++i) {
    const bool on_sphere = i % 2 == 1;
    TRVbsp_surface &sf = on_sphere ? sp->sf : h.s->sf;
    const P3 pt = on_sphere ? P3{0.3 + c(gen), -0.2 + c(gen), 0.1 + 2.5 * c(gen)} : P3{1 + 0.8 * c(gen), 1 + 0.8 * c(gen), 1.0};
    P3 dir{0.3 * c(gen), 0.3 * c(gen), -1};
    if (i % 4 >= 2) dir = {-dir[0], -dir[1], -dir[2]};
    const bool both = i % 3 == 0;
    const double ur[2] = {sf.u_knots[sf.u_order - 1], sf.u_knots[sf.u_num_poles]};
    const double vr[2] = {sf.v_knots[sf.v_order - 1], sf.v_knots[sf.v_num_poles]};
    TRVpoint proj[8];
    double uv[8][2];
    int num = 0;
    TRVboolean had = 0;
    TRVpoint *x = nullptr;
    double(*xuv)[2] = nullptr;
    BSrc rc = 0;
    BSpjmptssf(&sf, 1, reinterpret_cast<const TRVpoint *>(&pt), 1, reinterpret_cast<const TRVpoint *>(&dir), ur, vr,
               both ? 1 : 0, 8, proj, uv, &had, &num, &x, &xuv, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_FALSE(had);
    std::vector<P3> ours;
    for (int k = 0; k < num; ++k) {
      ours.push_back({proj[k][0], proj[k][1], proj[k][2]});
      EXPECT_LT(dist(sf_at(sf, uv[k][0], uv[k][1]).data(), ours.back().data()), 1e-7);
    }
    std::vector<P3> peer;
    try {
      Handle(Geom_Line) ln = new Geom_Line(gp_Pnt(pt[0], pt[1], pt[2]), gp_Dir(dir[0], dir[1], dir[2]));
      GeomAPI_IntCS inter(ln, on_sphere ? occ_sp : occ_h);
      if (inter.IsDone())
        for (int j = 1; j <= inter.NbPoints(); ++j) {
          double U = 0, V = 0, W = 0;
          inter.Parameters(j, U, V, W);
          if (!both && W < 0) continue;  // the half line ahead of the point
          const gp_Pnt q = inter.Point(j);
          const P3 pq{q.X(), q.Y(), q.Z()};
          if (!near_any(pq, peer, 1e-6)) peer.push_back(pq);
        }
    } catch (const Standard_Failure &) {
    }
    // Reference: the peer's points that lie on the surface and the line.
    compare(ours, peer, peer, 1e-6, t, "projection " + std::to_string(i));
    EXPECT_EQ(ours.size(), peer.size()) << "projection " << i;
  }
  report("BSpjmptssf against GeomAPI_IntCS with lines", t);
}
