// Analytic surfaces: recognition of the library's own constructions, the
// analytic data against the constructors' inputs and dense samples, point
// parameters on [0, 1] and [2, 7] knots, line tables per kind and the
// analytic path against the general one on random lines.
#include <gtest/gtest.h>

#include "analytic_fixture.h"

using namespace xtest;

namespace {

using AnalyticSurfaceTest = IntersectTest;

Owned seg_curve(const P3 &a, const P3 &b) { return make(2, {0, 0, 1, 1}, {a[0], a[1], a[2], b[0], b[1], b[2]}); }

TRVshort kind_of(TRVbsp_surface &sf, BSrc *rc_out = nullptr, GeomRecord *keep = nullptr) {
  GeomRecord local(&sf);
  GeomRecord &r = keep ? *keep : local;
  BSrc rc = 0;
  BSsftgeomsf(&r.g, 0, 0, &rc);
  if (rc_out) *rc_out = rc;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(r.g.bounded, 1);
  EXPECT_EQ(r.g.urange[0], sf.u_knots[sf.u_order - 1]);
  EXPECT_EQ(r.g.urange[1], sf.u_knots[sf.u_num_poles]);
  EXPECT_EQ(r.g.vrange[0], sf.v_knots[sf.v_order - 1]);
  EXPECT_EQ(r.g.vrange[1], sf.v_knots[sf.v_num_poles]);
  return r.g.type;
}

const P3 kZ0{0, 0, 0}, kZ1{0, 0, 1};

// Named fixtures of the recognition table.
struct Fixtures {
  OwnedSurface rect, rect_rational, rect_unflagged, parallelogram, cyl, cyl_tilted, cyl_arc, cyl_arc_off,
      sphere_full, sphere_half, zone, sphere_nine, torus, spindle, hyperboloid, cone, cone_part, frustum,
      parallel_full, parallel_part, torus_270, crossing_arc, ruled_cyl, ruled_cone;
};

Fixtures build_fixtures() {
  Fixtures f;
  f.rect = flat({1, 2, 3}, {4, 0, 0}, {0, 3, 0});
  {
    const auto &s = f.rect->sf;
    std::vector<double> cart(s.poles, s.poles + 12);
    f.rect_rational = std::make_unique<Surface>(2, 2, std::vector<double>{0, 0, 1, 1}, std::vector<double>{0, 0, 1, 1},
                                                cart, std::vector<double>{1, 1, 1, 1});
    f.rect_rational->sf.planar = 1;
  }
  f.rect_unflagged = flat({1, 2, 3}, {4, 0, 0}, {0, 3, 0}, false);
  f.parallelogram = flat({0, 0, 0}, {4, 0, 0}, {1, 3, 0});
  Owned circ = circle({1, 2, 3}, 2.0, {0, 0, 1});
  f.cyl = project(circ->cv, {1, 2, 3}, {1, 2, 8});
  f.cyl_tilted = project(circ->cv, {1, 2, 3}, {1.01, 2, 8});
  Owned quarter = arc({3, 2, 3}, {1, 2, 3}, {1, 4, 3}, {0, 0, 1});
  f.cyl_arc = project(quarter->cv, {1, 2, 3}, {1, 2, 8});
  f.cyl_arc_off = project(quarter->cv, {1, 2, 3}, {1, 2, 8});
  {
    auto &s = *f.cyl_arc_off;
    const int nu = s.sf.u_num_poles;
    const double w = s.weights[nu];  // first pole of the second row
    for (int c = 0; c < 3; ++c) s.poles[3 * nu + c] *= (w + 1e-9) / w;
    s.weights[nu] = w + 1e-9;
  }
  f.sphere_full = sphere({1, 1, 1}, 2.0);
  Owned half = arc({1, 1, -1}, {1, 1, 1}, {1, 1, 3}, {0, -1, 0});
  f.sphere_half = revolve(half->cv, {1, 1, 0}, {1, 1, 2}, false, 0.0, 180.0);
  Owned zone_arc = arc({3, 1, 1}, {1, 1, 1}, {1 + 2 * std::cos(1.0), 1, 1 + 2 * std::sin(1.0)}, {0, -1, 0});
  f.zone = revolve(zone_arc->cv, {1, 1, 0}, {1, 1, 2}, true, 0.0, 360.0);
  f.sphere_nine = revolve_nine(half->cv, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  Owned minor = circle({5, 0, 0}, 1.0, {0, 1, 0});
  f.torus = revolve(minor->cv, kZ0, kZ1, true, 0.0, 360.0);
  Owned spindle_c = circle({1, 0, 0}, 2.0, {0, 1, 0});
  f.spindle = revolve(spindle_c->cv, kZ0, kZ1, true, 0.0, 360.0);
  Owned skew = seg_curve({1, 0, 0}, {1, 1, 3});
  f.hyperboloid = revolve(skew->cv, kZ0, kZ1, true, 0.0, 360.0);
  Owned apex_line = seg_curve({0, 0, 0}, {2, 0, 3});
  f.cone = revolve(apex_line->cv, kZ0, kZ1, true, 0.0, 360.0);
  Owned apex_line2 = seg_curve({0, 0, 0}, {2, 0, 3});
  f.cone_part = revolve(apex_line2->cv, kZ0, kZ1, false, 0.0, 120.0);
  Owned fr = seg_curve({1, 0, 0}, {3, 0, 4});
  f.frustum = revolve(fr->cv, kZ0, kZ1, true, 0.0, 360.0);
  Owned par = seg_curve({3, 0, 0}, {3, 0, 4});
  f.parallel_full = revolve(par->cv, kZ0, kZ1, true, 0.0, 360.0);
  Owned par2 = seg_curve({3, 0, 0}, {3, 0, 4});
  f.parallel_part = revolve(par2->cv, kZ0, kZ1, false, 30.0, 100.0);
  Owned minor2 = circle({5, 0, 0}, 1.0, {0, 1, 0});
  f.torus_270 = revolve(minor2->cv, kZ0, kZ1, false, 0.0, 270.0);
  // An arc centred on the axis that crosses it in its interior.
  Owned crossing = arc({2 * std::cos(-0.5), 0, 2 * std::sin(-0.5)}, {0, 0, 0},
                       {-2 * std::cos(0.5), 0, 2 * std::sin(0.5)}, {0, -1, 0});
  f.crossing_arc = revolve(crossing->cv, kZ0, kZ1, false, 0.0, 90.0);
  // Ruled surfaces between two coaxial circles: of one radius (a cylinder
  // through the projection test) and of two radii (a frustum through the
  // revolution test, circles along u).
  Owned low = circle({0, 0, 0}, 2.0, {0, 0, 1}), high = circle({0, 0, 4}, 2.0, {0, 0, 1});
  f.ruled_cyl = ruled(low->cv, high->cv);
  Owned wide = circle({0, 0, 4}, 3.0, {0, 0, 1});
  f.ruled_cone = ruled(low->cv, wide->cv);
  return f;
}

TEST_F(AnalyticSurfaceTest, RecognitionTable) {
  Fixtures f = build_fixtures();
  struct Row {
    const char *name;
    Surface *s;
    int kind;
  } rows[] = {
      {"rectangle", f.rect.get(), 0},
      {"rational rectangle", f.rect_rational.get(), 97},
      {"unflagged rectangle", f.rect_unflagged.get(), 97},
      {"parallelogram", f.parallelogram.get(), 97},
      {"extruded circle", f.cyl.get(), 2},
      {"tilted extrusion", f.cyl_tilted.get(), 97},
      {"extruded 90 degree arc", f.cyl_arc.get(), 4},
      {"arc with a weight off by 1e-9", f.cyl_arc_off.get(), 97},
      {"sphere", f.sphere_full.get(), 1},
      {"half-turn sphere", f.sphere_half.get(), 8},
      {"spherical zone", f.zone.get(), 8},
      {"sphere of nine poles", f.sphere_nine.get(), 99},
      {"ring torus", f.torus.get(), 6},
      {"spindle torus", f.spindle.get(), 98},
      {"hyperboloid", f.hyperboloid.get(), 98},
      {"cone", f.cone.get(), 3},
      {"partial cone", f.cone_part.get(), 5},
      {"frustum", f.frustum.get(), 3},
      {"line parallel to the axis", f.parallel_full.get(), 2},
      {"partial turn of a parallel line", f.parallel_part.get(), 4},
      {"torus through 270 degrees", f.torus_270.get(), 7},
      {"arc crossing the axis", f.crossing_arc.get(), 98},
      {"ruled between equal circles", f.ruled_cyl.get(), 2},
      {"ruled between coaxial circles of two radii", f.ruled_cone.get(), 3},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(kind_of(r.s->sf), r.kind);
    // The same kind whatever the knot range: knots on [2, 7] and in radians.
    for (const double hi : {7.0, 2 * kPi}) {
      OwnedSurface moved = copy_surface(r.s->sf);
      move_knots(*moved, hi == 7.0 ? 2.0 : 0.0, hi);
      EXPECT_EQ(kind_of(moved->sf), r.kind) << "knots up to " << hi;
    }
  }
}

// Dense samples of a recognised surface lie on its analytic form.
void expect_samples_on(const BSgeom_bsp_surf &g, const std::function<double(const P3 &)> &residual) {
  const TRVbsp_surface &sf = *g.bspsf;
  for (int i = 0; i <= 20; ++i)
    for (int j = 0; j <= 20; ++j) {
      const double u = g.urange[0] + (g.urange[1] - g.urange[0]) * i / 20.0;
      const double v = g.vrange[0] + (g.vrange[1] - g.vrange[0]) * j / 20.0;
      const P3 p = sf_eval(sf, u, v);
      ASSERT_LT(std::fabs(residual(p)), 1e-10) << "at " << u << ", " << v;
    }
}

double radial(const P3 &p, const double *a, const double *axis) { return dist_to_line(p.data(), a, axis); }

TEST_F(AnalyticSurfaceTest, PropertiesMatchTheConstructors) {
  Fixtures f = build_fixtures();
  {
    GeomRecord r(&f.rect->sf);
    kind_of(f.rect->sf, nullptr, &r);
    EXPECT_NEAR(r.g.len1, 4.0, 1e-12);
    EXPECT_NEAR(r.g.len2, 3.0, 1e-12);
    EXPECT_NEAR(r.g.vec1[2], 1.0, 1e-12);
  }
  {
    GeomRecord r(&f.cyl->sf);
    ASSERT_EQ(kind_of(f.cyl->sf, nullptr, &r), 2);
    EXPECT_EQ(r.g.geom_prop, 1);
    EXPECT_NEAR(r.g.len1, 2.0, 1e-12);
    EXPECT_NEAR(r.g.len2, 5.0, 1e-12);
    EXPECT_NEAR(std::fabs(r.g.vec1[2]), 1.0, 1e-12);
    EXPECT_NEAR(radial({1, 2, 0}, r.g.pt1, r.g.vec1), 0.0, 1e-12);
    EXPECT_EQ(r.g.sfgen_cv, nullptr);
    expect_samples_on(r.g, [&](const P3 &p) { return radial(p, r.g.pt1, r.g.vec1) - 2.0; });
  }
  {
    GeomRecord r(&f.cyl_arc->sf);
    ASSERT_EQ(kind_of(f.cyl_arc->sf, nullptr, &r), 4);
    EXPECT_NEAR(r.g.len3, kPi / 2, 1e-12);
  }
  {
    GeomRecord r(&f.parallel_full->sf);
    ASSERT_EQ(kind_of(f.parallel_full->sf, nullptr, &r), 2);
    EXPECT_NEAR(r.g.len1, 3.0, 1e-12);
    EXPECT_NEAR(r.g.len2, 4.0, 1e-12);
    expect_samples_on(r.g, [&](const P3 &p) { return radial(p, r.g.pt1, r.g.vec1) - 3.0; });
  }
  {
    GeomRecord r(&f.parallel_part->sf);
    ASSERT_EQ(kind_of(f.parallel_part->sf, nullptr, &r), 4);
    EXPECT_NEAR(r.g.len3, 100.0 * kPi / 180.0, 1e-12);
  }
  {
    GeomRecord r(&f.sphere_full->sf);
    ASSERT_EQ(kind_of(f.sphere_full->sf, nullptr, &r), 1);
    EXPECT_NEAR(r.g.len1, 2.0, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.g.pt1[k], 1.0, 1e-12);
    expect_samples_on(r.g, [&](const P3 &p) { return dist(p.data(), r.g.pt1) - 2.0; });
  }
  {
    GeomRecord r(&f.sphere_half->sf);
    ASSERT_EQ(kind_of(f.sphere_half->sf, nullptr, &r), 8);
    EXPECT_NEAR(r.g.len2, kPi, 1e-12);
    EXPECT_NEAR(r.g.len3, kPi, 1e-12);
  }
  {
    GeomRecord r(&f.torus->sf);
    ASSERT_EQ(kind_of(f.torus->sf, nullptr, &r), 6);
    EXPECT_NEAR(r.g.len1, 1.0, 1e-12);
    EXPECT_NEAR(r.g.len2, 5.0, 1e-12);
    EXPECT_NEAR(std::fabs(r.g.vec1[2]), 1.0, 1e-12);
    EXPECT_NE(r.g.sfgen_cv, nullptr);  // the torus keeps its generating curve
    expect_samples_on(r.g, [&](const P3 &p) {
      const double rr = radial(p, r.g.pt1, r.g.vec1);
      const double z = (p[0] - r.g.pt1[0]) * r.g.vec1[0] + (p[1] - r.g.pt1[1]) * r.g.vec1[1] +
                       (p[2] - r.g.pt1[2]) * r.g.vec1[2];
      return std::hypot(rr - 5.0, z) - 1.0;
    });
  }
  {
    GeomRecord r(&f.torus_270->sf);
    ASSERT_EQ(kind_of(f.torus_270->sf, nullptr, &r), 7);
    EXPECT_NEAR(r.g.len4, 1.5 * kPi, 1e-12);
    EXPECT_NEAR(r.g.len3, 2 * kPi, 1e-12);
  }
  {
    GeomRecord r(&f.cone->sf);
    ASSERT_EQ(kind_of(f.cone->sf, nullptr, &r), 3);
    EXPECT_NEAR(r.g.len4, std::atan2(2.0, 3.0), 1e-12);
    EXPECT_NEAR(dist(r.g.pt5, kZ0.data()), 0.0, 1e-12);
    EXPECT_NEAR(r.g.len3, 3.0, 1e-12);
    EXPECT_TRUE(r.g.flag1 == 1 || r.g.flag1 == 2);
    expect_samples_on(r.g, [&](const P3 &p) { return radial(p, r.g.pt1, r.g.vec1) - 2.0 / 3.0 * std::fabs(p[2]); });
  }
  {
    GeomRecord r(&f.frustum->sf);
    ASSERT_EQ(kind_of(f.frustum->sf, nullptr, &r), 3);
    EXPECT_EQ(r.g.flag1, 0);
    EXPECT_NEAR(std::min(r.g.len1, r.g.len2), 1.0, 1e-12);
    EXPECT_NEAR(std::max(r.g.len1, r.g.len2), 3.0, 1e-12);
    EXPECT_NEAR(r.g.pt5[2], -2.0, 1e-12);  // the rulings meet below the surface
  }
  {
    GeomRecord r(&f.cone_part->sf);
    ASSERT_EQ(kind_of(f.cone_part->sf, nullptr, &r), 5);
    EXPECT_NEAR(r.g.len6, 120.0 * kPi / 180.0, 1e-12);
  }
}

// A failed property routine leaves geom_prop 0, not 1 over half-written fields.
TEST_F(AnalyticSurfaceTest, FailedPropertiesLeaveTheRecordUncomputed) {
  OwnedSurface bad = flat({0, 0, 0}, {0, 0, 0}, {0, 3, 0});
  GeomRecord r(&bad->sf);
  r.g.type = 0;
  BSrc rc = 0;
  BSrecplprop(&r.g, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(r.g.geom_prop, 0);
  // A non-rational surface handed to the sphere, cylinder and cone routines.
  for (int kind : {1, 2, 3}) {
    r.g.type = static_cast<TRVshort>(kind);
    BSgmsfprop(&r.g, &rc);
    EXPECT_EQ(rc, BSINARG);
    EXPECT_EQ(r.g.geom_prop, 0);
  }
  // Kinds without an analytic form.
  for (int kind : {-1, 99, 42}) {
    r.g.type = static_cast<TRVshort>(kind);
    BSgmsfprop(&r.g, &rc);
    EXPECT_EQ(rc, BSNOTANALYTIC);
  }
  // The cone routine refuses parallel rulings (a cylinder of revolution).
  Fixtures f = build_fixtures();
  GeomRecord c(&f.parallel_full->sf);
  c.g.type = 3;
  BScone_prop(&c.g, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(c.g.geom_prop, 0);
}

// A sphere whose meridians run along v (u and v exchanged) keeps its centre
// and radius: the meridian is read from column 0.
TEST_F(AnalyticSurfaceTest, SphereWithMeridiansAlongV) {
  OwnedSurface s = sphere({1, 1, 1}, 2.0);
  std::vector<double> pl(s->poles.size()), w(s->weights.size()), uk(40), vk(40);
  TRVbsp_surface ex{};
  ex.poles = pl.data();
  ex.weights = w.data();
  ex.u_knots = uk.data();
  ex.v_knots = vk.data();
  BSrc rc = 0;
  ASSERT_TRUE(BSexch_u_v(&rc, &s->sf, &ex));
  OwnedSurface t = copy_surface(ex);
  GeomRecord r(&t->sf);
  ASSERT_EQ(kind_of(t->sf, nullptr, &r), 1);
  EXPECT_NEAR(r.g.len1, 2.0, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.g.pt1[k], 1.0, 1e-12);
  // Point parameters come back in the surface's own order.
  for (double u : {0.2, 0.5, 0.9})
    for (double v : {0.1, 0.3, 0.8}) {
      const double uu = r.g.urange[0] + u * (r.g.urange[1] - r.g.urange[0]);
      const double vv = r.g.vrange[0] + v * (r.g.vrange[1] - r.g.vrange[0]);
      TRVpoint p;
      const P3 q = sf_eval(t->sf, uu, vv);
      for (int k = 0; k < 3; ++k) p[k] = q[k];
      int one = 1;
      double uv[2];
      TRVshort flag = 0;
      BSprptssph(&r.g, &one, &p, 0, uv, &flag, &rc);
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(flag, 2);
      EXPECT_LT(pdist(sf_eval(t->sf, uv[0], uv[1]), q), 1e-9);
    }
}

// Point parameters: the B-spline at the returned (u, v) gives the point.
void check_point_parameters(Surface &s, int kind, double margin = 0.05) {
  for (int moved = 0; moved < 2; ++moved) {
    ASSERT_EQ(kind_of(s.sf), kind);
    OwnedSurface t = copy_surface(s.sf);
    if (moved) move_knots(*t);
    // The kind as recognised on the constructors' knots; the analytic data
    // are computed on demand for the moved knots.
    GeomRecord r(&t->sf);
    r.g.type = static_cast<TRVshort>(kind);
    r.g.bounded = 1;
    r.g.urange[0] = t->u0();
    r.g.urange[1] = t->u1();
    r.g.vrange[0] = t->v0();
    r.g.vrange[1] = t->v1();
    const int n = 7;
    std::vector<P3> pts;
    std::vector<P3> ref;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double a = margin + (1 - 2 * margin) * i / (n - 1.0), b = margin + (1 - 2 * margin) * j / (n - 1.0);
        const double u = r.g.urange[0] + a * (r.g.urange[1] - r.g.urange[0]);
        const double v = r.g.vrange[0] + b * (r.g.vrange[1] - r.g.vrange[0]);
        const P3 p = sf_eval(t->sf, u, v);
        TRVpoint q = {p[0], p[1], p[2]};
        pts.push_back({q[0], q[1], q[2]});
        ref.push_back(p);
      }
    for (size_t k = 0; k < pts.size(); ++k) {
      TRVpoint one_pt = {pts[k][0], pts[k][1], pts[k][2]};
      double uv[2] = {-1, -1};
      TRVshort flag = -1;
      BSrc rc = 0;
      int one = 1;
      switch (kind) {
        case 2: case 4: BSprptscyl(&r.g, 1, &one_pt, 0, uv, &flag, &rc); break;
        case 3: case 5: BSprptscone(&r.g, &one, &one_pt, 0, uv, &flag, &rc); break;
        case 1: case 8: BSprptssph(&r.g, &one, &one_pt, 0, uv, &flag, &rc); break;
        case 6: case 7: BSprptstor(&r.g, 1, &one_pt, 0, uv, &flag, &rc); break;
        case 0: BSprptsrcpl(&r.g, 1, &one_pt, uv, &flag, &rc); break;
        default: FAIL();
      }
      ASSERT_EQ(rc, 0) << "kind " << kind << " moved " << moved << " point " << k;
      EXPECT_EQ(flag, 2) << "kind " << kind << " moved " << moved << " point " << k;
      EXPECT_LT(pdist(sf_eval(t->sf, uv[0], uv[1]), ref[k]), 1e-9)
          << "kind " << kind << " moved " << moved << " point " << k << " uv " << uv[0] << ", " << uv[1];
    }
  }
}

TEST_F(AnalyticSurfaceTest, PointParametersOnEachKind) {
  Fixtures f = build_fixtures();
  check_point_parameters(*f.rect, 0);
  check_point_parameters(*f.cyl, 2);
  check_point_parameters(*f.cyl_arc, 4);
  check_point_parameters(*f.ruled_cyl, 2);
  check_point_parameters(*f.ruled_cone, 3);
  check_point_parameters(*f.parallel_full, 2);
  check_point_parameters(*f.parallel_part, 4);
  check_point_parameters(*f.frustum, 3);
  check_point_parameters(*f.cone, 3);
  check_point_parameters(*f.cone_part, 5);
  check_point_parameters(*f.sphere_full, 1);
  check_point_parameters(*f.sphere_half, 8);
  check_point_parameters(*f.torus, 6);
  check_point_parameters(*f.torus_270, 7);
}

TEST_F(AnalyticSurfaceTest, ConePointParametersAtSeamAndApex) {
  Fixtures f = build_fixtures();
  for (int moved = 0; moved < 2; ++moved) {
    ASSERT_EQ(kind_of(f.cone_part->sf), 5);
    OwnedSurface t = copy_surface(f.cone_part->sf);
    if (moved) move_knots(*t);
    GeomRecord r(&t->sf);
    r.g.type = 5;
    r.g.bounded = 1;
    r.g.urange[0] = t->u0();
    r.g.urange[1] = t->u1();
    r.g.vrange[0] = t->v0();
    r.g.vrange[1] = t->v1();
    BSrc prc = 0;
    BSgmsfprop(&r.g, &prc);
    ASSERT_EQ(prc, 0);
    const TRVbsp_surface &sf = t->sf;
    const bool ang_u = sf.v_num_poles == 2;
    const double a_st = ang_u ? r.g.urange[0] : r.g.vrange[0], a_en = ang_u ? r.g.urange[1] : r.g.vrange[1];
    // On the start and end seam rulings: the exact ends of the knot range.
    TRVpoint seam[2];
    const P3 s0 = ang_u ? sf_eval(sf, a_st, r.g.vrange[0] + 0.6 * (r.g.vrange[1] - r.g.vrange[0]))
                        : sf_eval(sf, r.g.urange[0] + 0.6 * (r.g.urange[1] - r.g.urange[0]), a_st);
    const P3 s1 = ang_u ? sf_eval(sf, a_en, r.g.vrange[0] + 0.3 * (r.g.vrange[1] - r.g.vrange[0]))
                        : sf_eval(sf, r.g.urange[0] + 0.3 * (r.g.urange[1] - r.g.urange[0]), a_en);
    for (int k = 0; k < 3; ++k) {
      seam[0][k] = s0[k];
      seam[1][k] = s1[k];
    }
    for (int which = 0; which < 2; ++which) {
      int one = 1;
      double uv[2];
      TRVshort flag = 0;
      BSrc rc = 0;
      BSprptscone(&r.g, &one, &seam[which], 0, uv, &flag, &rc);
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(flag, 2);
      EXPECT_EQ(ang_u ? uv[0] : uv[1], which == 0 ? a_st : a_en);
    }
    // A sequence through the apex: the apex inside takes the u of the point
    // before (not 10.0); an apex at the end is extrapolated within the range.
    const P3 apex = {r.g.pt5[0], r.g.pt5[1], r.g.pt5[2]};
    std::vector<P3> seq;
    for (double a : {0.3, 0.2, 0.1}) {
      const P3 p = ang_u ? sf_eval(sf, r.g.urange[0] + 0.5 * (r.g.urange[1] - r.g.urange[0]),
                                   r.g.vrange[0] + a * (r.g.vrange[1] - r.g.vrange[0]))
                         : sf_eval(sf, r.g.urange[0] + a * (r.g.urange[1] - r.g.urange[0]),
                                   r.g.vrange[0] + 0.5 * (r.g.vrange[1] - r.g.vrange[0]));
      seq.push_back({p[0], p[1], p[2]});
    }
    seq.push_back({apex[0], apex[1], apex[2]});
    seq.push_back(seq[2]);
    int n = static_cast<int>(seq.size());
    std::vector<double> uv(2 * n);
    std::vector<TRVshort> flags(n);
    BSrc rc = 0;
    BSprptscone(&r.g, &n, as_points(seq), 0, uv.data(), flags.data(), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(flags[3], 2);
    const int ai = ang_u ? 0 : 1;
    EXPECT_EQ(uv[2 * 3 + ai], uv[2 * 2 + ai]);
    for (int k = 0; k < n; ++k) {
      EXPECT_GE(uv[2 * k + ai], a_st);
      EXPECT_LE(uv[2 * k + ai], a_en);
    }
    // A point on the axis between the end levels: flag 0, the call goes on.
    TRVpoint mixed[2] = {{0, 0, 1.5}, {seq[0][0], seq[0][1], seq[0][2]}};
    int two = 2;
    double uv2[4];
    TRVshort f2[2];
    BSprptscone(&r.g, &two, mixed, 0, uv2, f2, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(f2[0], 0);
    EXPECT_EQ(f2[1], 2);
  }
}

// ---- lines ------------------------------------------------------------------------------------

struct LineRow {
  const char *name;
  P3 p1, p2;
  bool infinite;
  BSrc rc;
  int count;
};

void run_rows(BSgeom_bsp_surf &g, const std::vector<LineRow> &rows,
              const std::function<double(const P3 &)> &residual) {
  for (const LineRow &row : rows) {
    SCOPED_TRACE(row.name);
    LineHits h = line_hits(g, row.p1, row.p2, row.infinite);
    EXPECT_EQ(h.rc, row.rc);
    if (h.rc != 0) continue;
    EXPECT_EQ(static_cast<int>(h.pts.size()), row.count);
    double dir[3];
    for (int k = 0; k < 3; ++k) dir[k] = row.infinite ? row.p2[k] : row.p2[k] - row.p1[k];
    for (size_t k = 0; k < h.pts.size(); ++k) {
      EXPECT_LT(std::fabs(residual(h.pts[k])), 1e-9);
      EXPECT_LT(dist_to_line(h.pts[k].data(), row.p1.data(), dir), 1e-9);
      if (g.bounded) EXPECT_LT(pdist(sf_eval(*g.bspsf, h.uv[k][0], h.uv[k][1]), h.pts[k]), 1e-9);
    }
  }
}

TEST_F(AnalyticSurfaceTest, LinesAgainstCylinders) {
  Fixtures f = build_fixtures();
  GeomRecord r(&f.cyl->sf);  // axis (1, 2, z), radius 2, z from 3 to 8
  ASSERT_EQ(kind_of(f.cyl->sf, nullptr, &r), 2);
  auto res = [&](const P3 &p) { return std::hypot(p[0] - 1, p[1] - 2) - 2.0; };
  std::vector<LineRow> rows = {
      {"across", {-5, 2, 5}, {1, 0, 0}, true, 0, 2},
      {"segment ending inside", {-5, 2, 5}, {1, 2, 5}, false, 0, 1},
      {"segment inside", {0, 2, 5}, {2, 2, 5}, false, BSPARALLEL, 0},
      {"tangent", {3, -5, 5}, {0, 1, 0}, true, 0, 1},
      {"parallel to the axis", {0, 0, 0}, {0, 0, 1}, true, BSPARALLEL, 0},
      {"along the axis", {1, 2, 0}, {0, 0, 1}, true, BSPARALLEL, 0},
      {"on the surface", {3, 2, 0}, {0, 0, 1}, true, BSCOINCLINES, 0},
      {"below the base", {-5, 2, 1}, {1, 0, 0}, true, BSPARALLEL, 0},
      {"through both end discs", {1.5, 2, 0}, {0.05, 0, 1}, true, BSPARALLEL, 0},
      {"on the top rim level", {-5, 2, 8}, {1, 0, 0}, true, 0, 2},
      {"oblique", {-4, -3, 1}, {0.6, 0.64, 0.48}, true, 0, 2},
  };
  for (LineRow &row : rows)
    if (row.infinite) {
      const double l = std::sqrt(dotp(row.p2.data(), row.p2.data()));
      for (double &c : row.p2) c /= l;
    }
  run_rows(r.g, rows, res);
  // The partial cylinder: seams and 1e-10 rad beyond the sweep.
  GeomRecord q(&f.cyl_arc->sf);  // quarter from (3, 2) to (1, 4) about (1, 2)
  ASSERT_EQ(kind_of(f.cyl_arc->sf, nullptr, &q), 4);
  const double a = kPi / 2 + 1e-10;
  std::vector<LineRow> prow = {
      {"through the sector", {1, 2, 5}, {std::cos(0.7), std::sin(0.7), 0}, true, 0, 1},
      {"beyond the sweep by 1e-10", {1, 2, 5}, {std::cos(a), std::sin(a), 0}, true, 0, 1},
      {"outside the sector", {-5, 1, 5}, {1, 0, 0}, true, BSPARALLEL, 0},
  };
  run_rows(q.g, prow, res);
  // BSxcylln clears num on a miss.
  TRVshort code = 9;
  int num = 77;
  TRVpoint pts[2];
  BSrc rc = 0;
  const double pt[3] = {10, 10, 0}, u[3] = {0, 0, 1};
  BSxcylln(r.g.pt1, r.g.vec1, r.g.len1, r.g.vec2, 1, r.g.pt2, 0, 0.0, pt, u, &code, &num, pts, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(num, 0);
}

TEST_F(AnalyticSurfaceTest, LinesAgainstCones) {
  Fixtures f = build_fixtures();
  GeomRecord r(&f.cone->sf);  // apex at the origin, radius 2 at z = 3
  ASSERT_EQ(kind_of(f.cone->sf, nullptr, &r), 3);
  auto res = [&](const P3 &p) { return std::hypot(p[0], p[1]) - 2.0 / 3.0 * std::fabs(p[2]); };
  const double s = std::sqrt(13.0);
  std::vector<LineRow> rows = {
      {"across", {-5, 0, 1.5}, {1, 0, 0}, true, 0, 2},
      {"parallel to the axis", {1, 0, -1}, {0, 0, 1}, true, 0, 1},
      {"along the axis", {0, 0, -1}, {0, 0, 1}, true, 0, 1},
      {"through the apex", {-1, -1, -1}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}, true, 0, 1},
      {"a ruling", {0, 0, 0}, {2 / s, 0, 3 / s}, true, BSCOINCLINES, 0},
      {"parallel to a ruling", {-1, 0, 0}, {2 / s, 0, 3 / s}, true, 0, 1},
      {"above the top", {-5, 0, 4}, {1, 0, 0}, true, BSPARALLEL, 0},
      {"segment ending before", {-5, 0, 1.5}, {-2, 0, 1.5}, false, BSPARALLEL, 0},
  };
  run_rows(r.g, rows, res);
  // The unbounded double cone meets a line across both nappes twice.
  GeomRecord u(&f.cone->sf);
  ASSERT_EQ(kind_of(f.cone->sf, nullptr, &u), 3);
  u.g.bounded = 0;
  const double d[3] = {0.3, 0, 0.9539392014169456};
  LineHits h = line_hits(u.g, {0.5, 0, 0}, {d[0], d[1], d[2]}, true);
  EXPECT_EQ(h.rc, 0);
  EXPECT_EQ(h.pts.size(), 2u);
  for (const P3 &p : h.pts) EXPECT_LT(std::fabs(res(p)), 1e-9);
  bool both = h.pts.size() == 2 && h.pts[0][2] * h.pts[1][2] < 0;
  EXPECT_TRUE(both) << "both nappes";
}

TEST_F(AnalyticSurfaceTest, LinesAgainstSpheres) {
  Fixtures f = build_fixtures();
  GeomRecord r(&f.sphere_full->sf);  // centre (1, 1, 1), radius 2
  ASSERT_EQ(kind_of(f.sphere_full->sf, nullptr, &r), 1);
  auto res = [&](const P3 &p) { return std::sqrt((p[0] - 1) * (p[0] - 1) + (p[1] - 1) * (p[1] - 1) + (p[2] - 1) * (p[2] - 1)) - 2.0; };
  std::vector<LineRow> rows = {
      {"through the centre", {-5, 1, 1}, {1, 0, 0}, true, 0, 2},
      {"along the axis through the poles", {1, 1, -5}, {0, 0, 1}, true, 0, 2},
      {"tangent", {3, 1, -5}, {0, 0, 1}, true, 0, 1},
      {"missing", {4, 1, -5}, {0, 0, 1}, true, BSPARALLEL, 0},
      {"segment ending inside", {-5, 1, 1}, {1, 1, 1}, false, 0, 1},
      {"segment short of it", {-5, 1, 1}, {-2, 1, 1}, false, BSPARALLEL, 0},
  };
  run_rows(r.g, rows, res);
  GeomRecord h(&f.sphere_half->sf);  // the half with y >= 1 (or <= 1)
  ASSERT_EQ(kind_of(f.sphere_half->sf, nullptr, &h), 8);
  LineHits one = line_hits(h.g, {1, -5, 1}, {0, 1, 0}, true);
  EXPECT_EQ(one.rc, 0);
  EXPECT_EQ(one.pts.size(), 1u);
  // Two points into a buffer of one: both returned in allocated arrays.
  LineHits two = line_hits(r.g, {-5, 1, 1}, {1, 0, 0}, true, 1);
  EXPECT_EQ(two.rc, 0);
  EXPECT_TRUE(two.allocated);
  EXPECT_EQ(two.pts.size(), 2u);
}

TEST_F(AnalyticSurfaceTest, LinesAgainstTori) {
  Fixtures f = build_fixtures();
  GeomRecord r(&f.torus->sf);  // axis z, R 5, r 1
  ASSERT_EQ(kind_of(f.torus->sf, nullptr, &r), 6);
  auto res = [&](const P3 &p) { return std::hypot(std::hypot(p[0], p[1]) - 5.0, p[2]) - 1.0; };
  std::vector<LineRow> rows = {
      {"perpendicular through the centre", {-10, 0.0, 0}, {1, 0, 0}, true, 0, 4},
      {"perpendicular off centre", {-10, 3.0, 0.5}, {1, 0, 0}, true, 0, 4},
      {"parallel through the tube", {5, 0, -3}, {0, 0, 1}, true, 0, 2},
      {"parallel outside", {7, 0, -3}, {0, 0, 1}, true, BSPARALLEL, 0},
      {"the axis", {0, 0, -3}, {0, 0, 1}, true, BSPARALLEL, 0},
      {"segment ending inside the tube", {-10, 0, 0}, {-5, 0, 0}, false, 0, 1},
      {"slanted, general path", {-10, 0.5, -1}, {0.9, 0, 0.1}, true, 0, 4},
  };
  for (LineRow &row : rows)
    if (row.infinite) {
      const double l = std::sqrt(dotp(row.p2.data(), row.p2.data()));
      for (double &c : row.p2) c /= l;
    }
  run_rows(r.g, rows, res);
  // The torus routine itself refuses the slanted line with 48.
  TRVpoint pts[4];
  double uv[8];
  int n = 0;
  BSrc rc = 0;
  const double a[3] = {-10, 0.5, -1}, b[3] = {-9.1, 0.5, -0.9};
  BSxlngmtor(a, b, 1, &r.g, pts, uv, &n, &rc);
  EXPECT_EQ(rc, BSNOTANALYTIC);
  // A horn torus hit on its axis: the point's parameters cannot be measured.
  Owned horn_c = circle({1, 0, 0}, 1.0, {0, 1, 0});
  OwnedSurface horn = revolve(horn_c->cv, kZ0, kZ1, true, 0.0, 360.0);
  GeomRecord hr(&horn->sf);
  hr.g.type = 6;
  hr.g.bounded = 1;
  const double c1[3] = {0, 0, -3}, c2[3] = {0, 0, 3};
  BSxlngmtor(c1, c2, 0, &hr.g, pts, uv, &n, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
}

// A point on the circle of the tube's centres has no direction on its base
// circle. Amid other points it must not cost them their answers (before, the
// whole call failed with -6 where the measurement met a zero vector): it
// takes the start of the base arc, a foot on the torus at the tube's radius,
// with flag 1, and the other points keep the answers they get alone.
TEST_F(AnalyticSurfaceTest, TorusPointsOnTheTubeCentreCircle) {
  Fixtures f = build_fixtures();
  // A quarter base arc turned through 120 degrees: a partial base arc too.
  Owned quarter = arc({6, 0, 0}, {5, 0, 0}, {5, 0, 1}, {0, -1, 0});
  OwnedSurface part = revolve(quarter->cv, kZ0, kZ1, false, 0.0, 120.0);
  struct Row {
    const char *name;
    Surface *s;
    TRVshort kind;
    double sweep;  // of the revolution
  } rows[] = {{"full torus", f.torus.get(), 6, 2 * kPi},
              {"torus through 270 degrees", f.torus_270.get(), 7, 1.5 * kPi},
              {"quarter tube through 120 degrees", part.get(), 7, 2 * kPi / 3}};
  for (const Row &row : rows) {
    const TRVbsp_surface &sf = row.s->sf;
    GeomRecord r(&row.s->sf);
    r.g.type = row.kind;
    r.g.bounded = 1;
    r.g.urange[0] = row.s->u0();
    r.g.urange[1] = row.s->u1();
    r.g.vrange[0] = row.s->v0();
    r.g.vrange[1] = row.s->v1();
    BSrc prc = 0;
    BSgmsfprop(&r.g, &prc);
    ASSERT_EQ(prc, 0) << row.name;
    const BSgeom_bsp_surf &g = r.g;
    const int base = g.gencv_ind == 0 ? 0 : 1;
    const double base_start = base == 0 ? row.s->u0() : row.s->v0();
    const double ax2[3] = {g.vec1[1] * g.vec2[2] - g.vec1[2] * g.vec2[1], g.vec1[2] * g.vec2[0] - g.vec1[0] * g.vec2[2],
                           g.vec1[0] * g.vec2[1] - g.vec1[1] * g.vec2[0]};
    for (int k = 0; k < 16; ++k) {
      const double th = k * kPi / 8;
      if (th > row.sweep) break;
      TRVpoint pts[5];
      for (int i = 0; i < 5; ++i) {
        const double a = 0.15 + 0.17 * i, b = 0.8 - 0.13 * i;
        const P3 p = sf_eval(sf, row.s->u0() + a * (row.s->u1() - row.s->u0()),
                             row.s->v0() + b * (row.s->v1() - row.s->v0()));
        for (int c = 0; c < 3; ++c) pts[i][c] = p[c];
      }
      const double along = g.len2 * std::cos(th), across = g.len2 * std::sin(th);
      for (int c = 0; c < 3; ++c) pts[2][c] = g.pt1[c] + along * g.vec2[c] + across * ax2[c];
      for (TRVshort angle = 0; angle < 2; ++angle) {
        double uv[10];
        TRVshort flag[5];
        BSrc rc = 0;
        BSprptstor(&r.g, 5, pts, angle, uv, flag, &rc);
        ASSERT_EQ(rc, 0) << row.name << " at " << th << " angle " << angle;
        for (int i : {0, 1, 3, 4}) {
          double one[2];
          TRVshort one_flag = -1;
          BSprptstor(&r.g, 1, &pts[i], angle, one, &one_flag, &rc);
          ASSERT_EQ(rc, 0);
          EXPECT_EQ(flag[i], one_flag) << row.name << " point " << i;
          EXPECT_EQ(uv[2 * i], one[0]) << row.name << " point " << i;
          EXPECT_EQ(uv[2 * i + 1], one[1]) << row.name << " point " << i;
        }
        EXPECT_EQ(flag[2], 1) << row.name << " at " << th;
        EXPECT_EQ(uv[4 + base], angle ? 0.0 : base_start) << row.name << " at " << th;
        if (angle) {
          EXPECT_NEAR(uv[4 + 1 - base], th, 1e-9) << row.name;
        } else {
          const P3 foot = sf_eval(sf, uv[4], uv[5]);
          EXPECT_NEAR(pdist(foot, P3{pts[2][0], pts[2][1], pts[2][2]}), g.len1, 1e-9) << row.name << " at " << th;
        }
      }
    }
  }
}

TEST_F(AnalyticSurfaceTest, LinesAgainstPlanes) {
  Fixtures f = build_fixtures();
  GeomRecord r(&f.rect->sf);  // corner (1, 2, 3), 4 by 3 in z = 3
  ASSERT_EQ(kind_of(f.rect->sf, nullptr, &r), 0);
  auto res = [](const P3 &p) { return p[2] - 3.0; };
  const double dt = BSparameters[BSTOLDIST];
  std::vector<LineRow> rows = {
      {"across", {2, 3, 0}, {0, 0, 1}, true, 0, 1},
      {"outside the rectangle", {9, 3, 0}, {0, 0, 1}, true, BSPARALLEL, 0},
      {"parallel", {2, 3, 0}, {1, 0, 0}, true, BSPARALLEL, 0},
      {"in the plane", {2, 3, 3}, {1, 0, 0}, true, BSCOINCLINES, 0},
      {"segment short by half dist_tol", {2, 3, 0}, {2, 3, 3 - dt / 2}, false, 0, 1},
      {"segment short by twice dist_tol", {2, 3, 0}, {2, 3, 3 - 2 * dt}, false, BSPARALLEL, 0},
      {"on the far u edge", {5, 3, 0}, {0, 0, 1}, true, 0, 1},
  };
  run_rows(r.g, rows, res);
  LineHits far = line_hits(r.g, {5, 3, 0}, {0, 0, 1}, true);
  ASSERT_EQ(far.uv.size(), 1u);
  EXPECT_EQ(far.uv[0][0], f.rect->sf.u_knots[2]);
  // An unbounded plane: the point without (u, v).
  BSgeom_bsp_surf pl{};
  pl.type = -1;
  pl.pt1[2] = 1.0;
  pl.vec1[2] = 1.0;
  LineHits h = line_hits(pl, {0, 0, 0}, {0, 0, 1}, true);
  EXPECT_EQ(h.rc, 0);
  ASSERT_EQ(h.pts.size(), 1u);
  EXPECT_EQ(h.uv[0][0], -1e300);
}

// A quad flagged planar whose fourth corner is off the plane of the other
// three: its opposite edges are as long as each other and its edges meet at
// a right angle, but it is no rectangle. Taken for one, a line through it
// met the plane of the rectangle's data, away from the surface at the
// (u, v) returned. A corner off by less than dist_tol keeps the rectangle.
TEST_F(AnalyticSurfaceTest, ATwistedQuadFlaggedPlanarIsNoRectangle) {
  const double dt = BSparameters[BSTOLDIST];
  for (const double lift : {20.0 * dt, 0.5 * dt}) {
    SCOPED_TRACE(lift);
    OwnedSurface q = flat({0, 0, 0}, {4, 0, 0}, {0, 3, 0});
    q->sf.poles[3 * 1 + 2] += lift;  // the corner at u = 1, v = 0
    GeomRecord r(&q->sf);
    const TRVshort kind = kind_of(q->sf, nullptr, &r);
    EXPECT_EQ(kind == 0, lift < dt) << "kind " << kind;
    LineHits h = line_hits(r.g, {1, 1, -2}, {0, 0, 1}, true);
    ASSERT_EQ(h.rc, 0);
    ASSERT_EQ(h.pts.size(), 1u);
    const P3 on = sf_at(q->sf, h.uv[0][0], h.uv[0][1]);
    EXPECT_LE(dist(on.data(), h.pts[0].data()), dt);
  }
}

// npts is cleared at entry: a failure never leaves a stale count behind.
TEST_F(AnalyticSurfaceTest, CountClearedOnEveryPath) {
  Fixtures f = build_fixtures();
  GeomRecord r(&f.sphere_full->sf);
  ASSERT_EQ(kind_of(f.sphere_full->sf, nullptr, &r), 1);
  TRVpoint pts[4];
  double uv[8];
  TRVboolean alloc = 1;
  int n = 55;
  TRVpoint *xp = nullptr;
  double *xuv = nullptr;
  BSrc rc = 0;
  const double p1[3] = {10, 10, 10}, p2[3] = {0, 0, 1};
  BSxlngmsf(&r.g, p1, p2, 1, 4, pts, uv, &alloc, &n, &xp, &xuv, &rc);
  EXPECT_EQ(rc, BSPARALLEL);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(alloc, 0);
}

// Random lines: the analytic path and the general path (the same record
// as kind 99) give the same points within dist_tol.
TEST_F(AnalyticSurfaceTest, AnalyticAgreesWithGeneralPath) {
  Fixtures f = build_fixtures();
  std::mt19937 gen(53);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  struct Case {
    Surface *s;
    int kind;
    bool axis_lines;
  } cases[] = {{f.cyl.get(), 2, false},    {f.cyl_arc.get(), 4, false}, {f.frustum.get(), 3, false},
               {f.cone_part.get(), 5, false}, {f.sphere_full.get(), 1, false}, {f.sphere_half.get(), 8, false},
               {f.torus.get(), 6, true},   {f.rect.get(), 0, false}};
  const double tol = BSparameters[BSTOLDIST];
  for (const Case &c : cases) {
    GeomRecord a(&c.s->sf), b(&c.s->sf);
    ASSERT_EQ(kind_of(c.s->sf, nullptr, &a), c.kind);
    b.g = a.g;
    b.g.sfgen_cv = nullptr;
    b.g.type = 99;
    int compared = 0;
    for (int trial = 0; trial < 40; ++trial) {
      P3 p{U(gen) * 3 + a.g.pt1[0], U(gen) * 3 + a.g.pt1[1], U(gen) * 3 + a.g.pt1[2]};
      P3 d{U(gen), U(gen), U(gen)};
      if (c.axis_lines) {
        if (trial % 2) d = {0, 0, 1};
        else d = {std::cos(trial * 1.0), std::sin(trial * 1.0), 0};
      }
      const double l = std::sqrt(dotp(d.data(), d.data()));
      for (double &x : d) x /= l;
      LineHits x = line_hits(a.g, p, d, true, 8);
      LineHits y = line_hits(b.g, p, d, true, 8);
      if (x.rc == BSPARALLEL) x.rc = 0;
      ASSERT_EQ(x.rc, 0);
      ASSERT_EQ(y.rc, 0);
      if (x.pts.size() != y.pts.size()) {
        // Tangent and grazing lines may differ by a double root: every
        // point of either is still near a point of the other.
      }
      for (const P3 &q : x.pts) {
        double best = 1e300;
        for (const P3 &w : y.pts) best = std::min(best, pdist(q, w));
        EXPECT_LT(best, tol) << "kind " << c.kind << " trial " << trial;
      }
      for (const P3 &q : y.pts) {
        double best = 1e300;
        for (const P3 &w : x.pts) best = std::min(best, pdist(q, w));
        EXPECT_LT(best, tol) << "kind " << c.kind << " trial " << trial;
      }
      compared += static_cast<int>(x.pts.size());
    }
    EXPECT_GT(compared, 0) << "kind " << c.kind;
  }
}

// The box clip of an unbounded line; boxes without a diagonal are refused.
TEST_F(AnalyticSurfaceTest, LineClippedToBoxes) {
  Fixtures f = build_fixtures();
  double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  TRVline line{a, b};
  double poles[6], knots[4];
  TRVbsp_curve ex{};
  ex.poles = poles;
  ex.knots = knots;
  TRVbsp_surface *sfs[1] = {&f.cyl->sf};
  BSrc rc = 0;
  BSxtlntcsbx(&line, 0, nullptr, 1, sfs, &ex, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ex.num_poles, 2);
  EXPECT_LT(poles[0], poles[3]);  // runs from point1 towards point2
  EXPECT_LT(poles[0], -1.0);
  EXPECT_GT(poles[3], 3.0);
  OwnedSurface dot = flat({1, 1, 1}, {0, 0, 0}, {0, 0, 0});
  sfs[0] = &dot->sf;
  BSxtlntcsbx(&line, 0, nullptr, 1, sfs, &ex, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  BSxtlntcsbx(&line, 0, nullptr, 0, sfs, &ex, &rc);
  EXPECT_EQ(rc, BSINARG);
}

// The line-arc routine logs "xlnarc" and then "BSxlnarc" on failure.
TEST_F(AnalyticSurfaceTest, LineArcTableAndLog) {
  const double c[3] = {0, 0, 0}, s[3] = {1, 0, 0}, e[3] = {-1, 0, 0}, n[3] = {0, 0, 1};
  struct Row {
    P3 a, b;
    TRVshort inf;
    int count;
  } rows[] = {
      {{0, -5, 0}, {0, 5, 0}, 1, 1},      // through the centre of the half circle
      {{-5, 1, 0}, {5, 1, 0}, 1, 1},      // tangent at the middle
      {{0, 0, 5}, {0.1, 0.2, 6}, 1, 0},   // away from the plane
      {{1, -5, 0}, {1, 5, 0}, 1, 1},      // through the start point
      {{0, -5, 0}, {0, -2, 0}, 0, 0},     // segment ending before the circle
  };
  for (const Row &r : rows) {
    int num = -1;
    TRVpoint pts[2];
    BSrc rc = 0;
    BSxlnarc(r.a.data(), r.b.data(), r.inf, c, s, e, n, 1.0, 0, nullptr, nullptr, &num, pts, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(num, r.count);
  }
  int num = -1;
  TRVpoint pts[2];
  BSrc rc = 0;
  BSdbginit();
  BSxlnarc(c, s, 1, c, s, s, n, 1.0, 0, nullptr, nullptr, &num, pts, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(num, 2);  // the full circle
  BSxlnarc(c, c, 1, c, s, e, n, 1.0, 0, nullptr, nullptr, &num, pts, &rc);
  EXPECT_EQ(rc, BSCOINCPOINTS);
  ASSERT_GE(BSerrcount, 2);
  EXPECT_EQ(std::string(BSfile_name[BSerrcount - 2].name, strnlen(BSfile_name[BSerrcount - 2].name, 20)), "xlnarc");
  EXPECT_EQ(std::string(BSfile_name[BSerrcount - 1].name, strnlen(BSfile_name[BSerrcount - 1].name, 20)), "BSxlnarc");
}

// A zero-length projection is not a projected surface.
TEST_F(AnalyticSurfaceTest, ZeroLengthProjection) {
  Owned circ = circle({0, 0, 0}, 1.0, {0, 0, 1});
  std::vector<double> cart, w;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < circ->cv.num_poles; ++i) {
      for (int k = 0; k < 3; ++k) cart.push_back(circ->cv.poles[3 * i + k] / circ->cv.weights[i]);
      w.push_back(circ->cv.weights[i]);
    }
  Surface s(3, 2, std::vector<double>(circ->cv.knots, circ->cv.knots + circ->cv.num_knots),
            std::vector<double>{0, 0, 1, 1}, cart, w);
  TRVshort prj = 7, uvf = 0;
  double len = -1, vec[3];
  TRVbsp_curve *gen = nullptr;
  BSrc rc = 0;
  BSsfprjtest(&s.sf, &prj, &uvf, &len, vec, &gen, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(prj, 0);
  EXPECT_EQ(gen, nullptr);
}

}  // namespace

namespace {

// A sequence ending at a pole of a sphere on knots moved to [2, 7]: the
// pole's longitude is extrapolated and clamped to the surface's own range,
// and the point is moved exactly onto the pole.
TEST_F(AnalyticSurfaceTest, SpherePoleLongitudeOnMovedKnots) {
  OwnedSurface base = sphere({0, 0, 0}, 2.0);
  OwnedSurface t = copy_surface(base->sf);
  move_knots(*t);
  GeomRecord r(&t->sf);
  r.g.type = 1;
  r.g.bounded = 1;
  BSrc rc = 0;
  BSgmsfprop(&r.g, &rc);
  ASSERT_EQ(rc, 0);
  // Along a slanted path towards the top pole: u rises, v moves too.
  std::vector<P3> seq;
  for (int k = 0; k < 4; ++k) {
    const double u = 2.0 + 5.0 * (0.6 + 0.1 * k), v = 2.0 + 5.0 * (0.3 + 0.05 * k);
    seq.push_back(sf_eval(t->sf, u, v));
  }
  const P3 top = sf_eval(t->sf, 7.0, 2.0);
  seq.push_back({top[0], top[1], top[2] + 1e-8});
  int n = static_cast<int>(seq.size());
  std::vector<double> uv(2 * n);
  std::vector<TRVshort> flags(n);
  BSprptssph(&r.g, &n, as_points(seq), 0, uv.data(), flags.data(), &rc);
  ASSERT_EQ(rc, 0);
  const double vlast = uv[2 * (n - 1) + 1];
  EXPECT_GE(vlast, 2.0);
  EXPECT_LE(vlast, 7.0);
  EXPECT_GT(vlast, uv[2 * (n - 2) + 1]);  // extrapolated in the path's sense
  EXPECT_LT(pdist(seq[n - 1], top), 1e-12);  // moved onto the pole
  for (int k = 0; k + 1 < n; ++k) EXPECT_LT(pdist(sf_eval(t->sf, uv[2 * k], uv[2 * k + 1]), seq[k]), 1e-9);
}

}  // namespace

namespace {

// Circles whose knots do not divide the range into equal parts do not
// follow the arc layout the point parameters rest on: such a surface stays
// a general surface of revolution (its (u, v) would not match the B-spline).
TEST_F(AnalyticSurfaceTest, NonStandardArcKnotsStayGeneral) {
  OwnedSurface s = sphere({0, 0, 0}, 2.0);
  ASSERT_EQ(kind_of(s->sf), 1);
  OwnedSurface t = copy_surface(s->sf);
  // Full turn of three segments: interior knots at 1/3 and 2/3; move one pair.
  auto &vk = t->vknots;
  ASSERT_EQ(vk.size(), 10u);
  vk[3] = vk[4] = 0.3;
  const int k = kind_of(t->sf);
  EXPECT_TRUE(k == 98 || k == 99) << k;
}

}  // namespace
