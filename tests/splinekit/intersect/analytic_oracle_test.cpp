// Analytic surfaces against OpenCASCADE and SISL: recognition of surfaces
// in OpenCASCADE's own B-spline layout, the analytic data against
// OpenCASCADE's conversion to analytic form, and lines against
// IntAna_IntConicQuad, IntAna_IntLinTorus, GeomAPI_IntCS and SISL
// s1371, s1372, s1373, s1375 and s1856.
#include <gtest/gtest.h>

#include <GeomAPI_IntCS.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomConvert.hxx>
#include <GeomLib_IsPlanarSurface.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Line.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <IntAna_IntConicQuad.hxx>
#include <IntAna_IntLinTorus.hxx>
#include <IntAna_Quadric.hxx>
#include <ShapeCustom_Surface.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>
#include <gp_Pln.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>

#include "analytic_fixture.h"
#include "peers.h"

using namespace xtest;

namespace {

using AnalyticOracleTest = IntersectTest;

// Order 2 on the clamped knots 0, 0, 1, 1 makes the curve a + t(b - a) for t from 0 to 1, so the
// two poles are also its ends. The cone and frustum cases revolve it as their profile.
Owned oracle_seg(const P3 &a, const P3 &b) { return make(2, {0, 0, 1, 1}, {a[0], a[1], a[2], b[0], b[1], b[2]}); }

// An OpenCASCADE B-spline surface in this library's layout (poles times weights).
OwnedSurface from_occt(const Handle(Geom_BSplineSurface) & periodic) {
  // The clamped form: a periodic surface is opened at its seam first.
  Handle(Geom_BSplineSurface) bs = Handle(Geom_BSplineSurface)::DownCast(periodic->Copy());
  // Opening changes the numbers of poles and knots, so it has to come before any count or array
  // below is read. It acts on the copy, which leaves the caller's surface periodic.
  if (bs->IsUPeriodic()) bs->SetUNotPeriodic();
  if (bs->IsVPeriodic()) bs->SetVNotPeriodic();
  const int nu = bs->NbUPoles(), nv = bs->NbVPoles();
  std::vector<double> cart, w;
  // OpenCASCADE counts poles from 1. With u in the inner loop, pole (i, j) lands at index (j - 1)
  // * nu + i - 1, so u runs fastest, the same order revolve_nine builds.
  for (int j = 1; j <= nv; ++j)
    for (int i = 1; i <= nu; ++i) {
      const gp_Pnt p = bs->Pole(i, j);
      // Pole gives plain coordinates, not coordinates times weight. They go to Surface that way,
      // with the weights in a list of their own.
      cart.insert(cart.end(), {p.X(), p.Y(), p.Z()});
      w.push_back(bs->Weight(i, j));
    }
  // Writes each distinct knot as often as its multiplicity. Knots 0, 1, 2 with multiplicities 3,
  // 2, 3 become 0, 0, 0, 1, 1, 2, 2, 2: eight values, which is five poles plus order 3.
  auto flat_knots = [](const TColStd_Array1OfReal &k, const TColStd_Array1OfInteger &m) {
    std::vector<double> out;
    for (int i = k.Lower(); i <= k.Upper(); ++i)
      for (int r = 0; r < m(i); ++r) out.push_back(k(i));
    return out;
  };
  // The knot and multiplicity getters fill arrays supplied by the caller and require their length
  // to equal the number of distinct knots, hence the sizes taken from the opened surface.
  TColStd_Array1OfReal uk(1, bs->NbUKnots()), vk(1, bs->NbVKnots());
  TColStd_Array1OfInteger um(1, bs->NbUKnots()), vm(1, bs->NbVKnots());
  bs->UKnots(uk);
  bs->VKnots(vk);
  bs->UMultiplicities(um);
  bs->VMultiplicities(vm);
  // Weights are passed if either direction is rational; an empty list stands for a surface without
  // weights. Orders are degrees plus one.
  const bool rational = bs->IsURational() || bs->IsVRational();
  return std::make_unique<Surface>(bs->UDegree() + 1, bs->VDegree() + 1, flat_knots(uk, um), flat_knots(vk, vm), cart,
                                   rational ? w : std::vector<double>{});
}

// Compares directions without regard to sense, since either end of an axis is a valid answer. Both
// vectors must have unit length. As 1 - cos t is about t * t / 2, a tol of 1e-9 admits an angle of
// roughly 4.5e-5 radians, much looser than the number suggests.
bool parallel_axes(const double *a, const gp_Dir &d, double tol) {
  const double c = a[0] * d.X() + a[1] * d.Y() + a[2] * d.Z();
  return std::fabs(std::fabs(c) - 1.0) < tol;
}

// Distance to the unbounded axis line, so a base point may sit anywhere along the axis and still
// give zero.
double to_axis(const double *p, const gp_Ax1 &ax) {
  const double o[3] = {ax.Location().X(), ax.Location().Y(), ax.Location().Z()};
  const double d[3] = {ax.Direction().X(), ax.Direction().Y(), ax.Direction().Z()};
  return dist_to_line(p, o, d);
}

// Surfaces in OpenCASCADE's layout (knots in radians): the right kind with
// the right data.
TEST_F(AnalyticOracleTest, OpenCascadeLayoutRecognised) {
  const gp_Ax3 ax(gp_Pnt(1, 2, 3), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0));
  // Two codes are accepted per row: kind for the full surface and partial for the bounded or
  // part-turn form. The radius is the one checked further down, which for the torus is the major
  // radius 5, not the tube's 1.
  struct Row {
    const char *name;
    Handle(Geom_Surface) s;
    double u0, u1, v0, v1;
    int kind, partial;
    double radius;
  } rows[] = {
      {"cylinder", new Geom_CylindricalSurface(ax, 2.0), 0, 2 * M_PI, 0, 5, 2, 4, 2.0},
      {"quarter cylinder", new Geom_CylindricalSurface(ax, 2.0), 0, M_PI / 2, 0, 5, 4, 4, 2.0},
      {"cone", new Geom_ConicalSurface(ax, 0.4, 1.0), 0, 2 * M_PI, 0, 3, 3, 5, 1.0},
      {"sphere", new Geom_SphericalSurface(ax, 2.0), 0, 2 * M_PI, -M_PI / 2, M_PI / 2, 1, 8, 2.0},
      {"half sphere", new Geom_SphericalSurface(ax, 2.0), 0, M_PI, -M_PI / 2, M_PI / 2, 8, 8, 2.0},
      {"torus", new Geom_ToroidalSurface(ax, 5.0, 1.0), 0, 2 * M_PI, 0, 2 * M_PI, 6, 7, 5.0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Cylinders and cones are unbounded in OpenCASCADE, so each surface is cut to a finite
    // parameter rectangle before it can be converted to a B-spline.
    Handle(Geom_RectangularTrimmedSurface) t = new Geom_RectangularTrimmedSurface(r.s, r.u0, r.u1, r.v0, r.v1);
    Handle(Geom_BSplineSurface) bs = GeomConvert::SurfaceToBSplineSurface(t);
    OwnedSurface s = from_occt(bs);
    // The record keeps a pointer into s, so s has to be declared first and outlive it.
    GeomRecord g(&s->sf);
    BSrc rc = 0;
    BSdbginit();
    BSsftgeomsf(&g.g, 0, 0, &rc);
    std::string log;
    // The logged routine names and codes go into the assertion message. The length is capped at 20
    // so that a name without a terminator in its field is not read past that point.
    for (int e = 0; e < BSerrcount; ++e)
      log += std::string(BSfile_name[e].name, strnlen(BSfile_name[e].name, 20)) + " " + std::to_string(BSfile_name[e].rc) + "; ";
    ASSERT_EQ(rc, 0) << log << " type " << g.g.type << " poles " << s->sf.u_num_poles << " x " << s->sf.v_num_poles;
    const int k = g.g.type;
    ASSERT_TRUE(k == r.kind || k == r.partial) << "kind " << k;
    EXPECT_TRUE(parallel_axes(g.g.vec1, gp::DZ(), 1e-9));
    if (k == 2 || k == 4) EXPECT_NEAR(g.g.len1, r.radius, 1e-9);
    if (k == 1 || k == 8) EXPECT_NEAR(g.g.len1, r.radius, 1e-9);
    if (k == 6 || k == 7) EXPECT_NEAR(g.g.len2, r.radius, 1e-9);
    // Parameters on the radian knots: a horizontal line from the axis
    // through a surface point finds that point, and every point found lies
    // on the surface at the (u, v) returned.
    const double um = 0.5 * (g.g.urange[0] + g.g.urange[1]) + 0.1, vm = 0.5 * (g.g.vrange[0] + g.g.vrange[1]) + 0.1;
    // The line runs through S, horizontally and straight away from the axis at x = 1, y = 2, so S
    // itself must be among the hits. The division by rl needs S off the axis; on the torus, for
    // instance, mid-range v is the inner side of the tube and rl is about 4.
    const P3 S = sf_eval(s->sf, um, vm);
    const double rl = std::hypot(S[0] - 1.0, S[1] - 2.0);
    const double dir[3] = {(S[0] - 1.0) / rl, (S[1] - 2.0) / rl, 0.0};  // unit, as an unbounded line takes it
    TRVpoint pts[4];
    double uv[8];
    TRVboolean alloc = 0;
    int n = 0;
    TRVpoint *xp = nullptr;
    double *xuv = nullptr;
    BSxlngmsf(&g.g, S.data(), dir, 1, 4, pts, uv, &alloc, &n, &xp, &xuv, &rc);
    ASSERT_EQ(rc, 0);
    // Results are in the local buffers unless alloc is set, in which case they are in the
    // allocated arrays, to be freed once the loop has read them.
    const TRVpoint *P = alloc ? xp : pts;
    const double *UV = alloc ? xuv : uv;
    bool found = false;
    for (int i = 0; i < n; ++i) {
      found = found || dist(P[i], S.data()) < 1e-7;
      const P3 e = sf_eval(s->sf, UV[2 * i], UV[2 * i + 1]);
      EXPECT_LT(dist(e.data(), P[i]), 1e-6) << "point " << i << " at " << UV[2 * i] << ", " << UV[2 * i + 1];
    }
    EXPECT_TRUE(found);
    if (xp) BSdbgfree(xp);
    if (xuv) BSdbgfree(xuv);
  }
}

// Our analytic data against OpenCASCADE's conversion of the same B-spline
// surface to analytic form (ShapeCustom_Surface::ConvertToAnalytical, the
// conversion of this OpenCASCADE release), its kind read by GetType.
TEST_F(AnalyticOracleTest, GeometryAgainstOpenCascade) {
  // The sweep (3, 0, 4) is five times the circle's unit normal (0.6, 0, 0.8). That makes a right
  // cylinder of length 5 on a slanted axis; a sweep off the normal would not be recognised as a
  // cylinder.
  Owned circ = circle({1, 2, 3}, 2.0, {0.6, 0, 0.8});
  OwnedSurface cyl = project(circ->cv, {1, 2, 3}, {4, 2, 7});
  // The profile starts on the axis, which puts the apex at the origin. Its end is 3 along the unit
  // axis and sqrt(14 - 9) = 2.236 away from it, a half angle of about 36.7 degrees.
  Owned apex_line = oracle_seg({0, 0, 0}, {2, 1, 3});
  OwnedSurface cone = revolve(apex_line->cv, {0, 0, 0}, {0, 0.6, 0.8}, true, 0.0, 360.0);
  OwnedSurface sph = sphere({1, -1, 2}, 3.0);
  // The circle lies in a plane containing the axis, 5 away from it, and gives a ring torus of
  // radii 5 and 1 centred at (0, 0, 1).
  Owned minor = circle({5, 0, 1}, 1.0, {0, 1, 0});
  OwnedSurface tor = revolve(minor->cv, {0, 0, 1}, {0, 0, 2}, true, 0.0, 360.0);
  OwnedSurface rect = flat({1, 2, 3}, {4, 0, 0}, {0, 3, 0});
  struct Row {
    const char *name;
    Surface *s;
    int kind;
    GeomAbs_SurfaceType occt;
  } rows[] = {{"cylinder", cyl.get(), 2, GeomAbs_Cylinder},
              {"cone", cone.get(), 3, GeomAbs_Cone},
              {"sphere", sph.get(), 1, GeomAbs_Sphere},
              {"torus", tor.get(), 6, GeomAbs_Torus}};
  int compared = 0;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    GeomRecord g(&r.s->sf);
    BSrc rc = 0;
    BSsftgeomsf(&g.g, 0, 0, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(g.g.type, r.kind);
    Handle(Geom_BSplineSurface) bs = peers::occt_surface(r.s->sf);
    ShapeCustom_Surface conv(bs);
    // With the second argument false the converter returns the analytic surface and keeps its own
    // B-spline.
    Handle(Geom_Surface) ana = conv.ConvertToAnalytical(1e-7, Standard_False);
    if (ana.IsNull()) continue;  // a kind this release does not convert
    GeomAdaptor_Surface ad(ana);
    ASSERT_EQ(ad.GetType(), r.occt);
    ++compared;
    switch (r.occt) {
      case GeomAbs_Cylinder: {
        const gp_Cylinder c = ad.Cylinder();
        EXPECT_NEAR(c.Radius(), g.g.len1, 1e-9);
        EXPECT_TRUE(parallel_axes(g.g.vec1, c.Axis().Direction(), 1e-9));
        // The two libraries may choose different base points along the axis, so the distance to
        // the axis is checked rather than the distance between points.
        EXPECT_LT(to_axis(g.g.pt1, c.Axis()), 1e-9);
        break;
      }
      case GeomAbs_Cone: {
        const gp_Cone c = ad.Cone();
        // OpenCASCADE's half angle is signed, according to which way the cone opens along its
        // axis, while len4 is compared as a positive angle. The apex is unique, so it can be
        // compared as a point.
        EXPECT_NEAR(std::fabs(c.SemiAngle()), g.g.len4, 1e-9);
        EXPECT_TRUE(parallel_axes(g.g.vec1, c.Axis().Direction(), 1e-9));
        const gp_Pnt a = c.Apex();
        const double apex[3] = {a.X(), a.Y(), a.Z()};
        EXPECT_LT(dist(apex, g.g.pt5), 1e-9);
        break;
      }
      case GeomAbs_Sphere: {
        const gp_Sphere sp = ad.Sphere();
        EXPECT_NEAR(sp.Radius(), g.g.len1, 1e-9);
        const double c[3] = {sp.Location().X(), sp.Location().Y(), sp.Location().Z()};
        EXPECT_LT(dist(c, g.g.pt1), 1e-9);
        break;
      }
      case GeomAbs_Torus: {
        const gp_Torus t = ad.Torus();
        // On a torus len1 is the tube's radius and len2 the major one, whereas on cylinders and
        // spheres len1 is the radius itself.
        EXPECT_NEAR(t.MajorRadius(), g.g.len2, 1e-9);
        EXPECT_NEAR(t.MinorRadius(), g.g.len1, 1e-9);
        EXPECT_TRUE(parallel_axes(g.g.vec1, t.Axis().Direction(), 1e-9));
        const double c[3] = {t.Location().X(), t.Location().Y(), t.Location().Z()};
        EXPECT_LT(dist(c, g.g.pt1), 1e-9);
        break;
      }
      default: break;
    }
  }
  // Kinds that OpenCASCADE leaves unconverted are skipped above; this bound stops the test from
  // passing with next to nothing compared.
  EXPECT_GE(compared, 2);
  // Planes: GeomLib_IsPlanarSurface on the rectangle.
  GeomRecord g(&rect->sf);
  BSrc rc = 0;
  BSsftgeomsf(&g.g, 0, 0, &rc);
  ASSERT_EQ(g.g.type, 0);
  GeomLib_IsPlanarSurface pl(peers::occt_surface(rect->sf), 1e-9);
  ASSERT_TRUE(pl.IsPlanar());
  EXPECT_TRUE(parallel_axes(g.g.vec1, pl.Plan().Axis().Direction(), 1e-9));
  EXPECT_NEAR(pl.Plan().Distance(gp_Pnt(g.g.pt1[0], g.g.pt1[1], g.g.pt1[2])), 0.0, 1e-9);
}

// Appends x unless a point within 1e-7 is there already (peers may report
// a tangent or seam point twice).
void add_unique(std::vector<P3> &out, const P3 &x) {
  // The first of several close points is kept. The 1e-7 is finer than the 1e-6 used when sets are
  // compared, so merging does not hide a difference that the comparison would report.
  for (const P3 &y : out)
    if (pdist(x, y) < 1e-7) return;
  out.push_back(x);
}

// Point sets equal within tol (each point near one of the other set).
void expect_same_points(const std::vector<P3> &a, const std::vector<P3> &b, double tol, const char *peer) {
  // Two empty sets agree, which is how a miss on both sides passes. If only b is empty, best stays
  // at 1e300 and every point of a is reported.
  EXPECT_EQ(a.size(), b.size()) << peer;
  for (const P3 &p : a) {
    double best = 1e300;
    for (const P3 &q : b) best = std::min(best, pdist(p, q));
    EXPECT_LT(best, tol) << peer;
  }
}

// The line is unbounded and gp_Dir normalises d, which must not be zero. An intersection that is
// not done yields an empty set, which then fails against any points of ours.
std::vector<P3> occt_intcs(const Handle(Geom_BSplineSurface) & bs, const P3 &p, const P3 &d) {
  Handle(Geom_Line) ln = new Geom_Line(gp_Pnt(p[0], p[1], p[2]), gp_Dir(d[0], d[1], d[2]));
  GeomAPI_IntCS cs(ln, bs);
  std::vector<P3> out;
  if (!cs.IsDone()) return out;
  for (int i = 1; i <= cs.NbPoints(); ++i) {
    const gp_Pnt q = cs.Point(i);
    P3 x{q.X(), q.Y(), q.Z()};
    add_unique(out, x);
  }
  return out;
}

// s1856 returns parameter pairs, not points, so each pair is evaluated on the surface by s1424
// with no derivatives. SISL allocates both result arrays, and they are released here.
std::vector<P3> sisl_line_surface(SISLSurf *ss, const P3 &p, const P3 &d) {
  double pt[3] = {p[0], p[1], p[2]}, dir[3] = {d[0], d[1], d[2]};
  int jpt = 0, jcrv = 0, stat = 0;
  double *gpar = nullptr;
  SISLIntcurve **curves = nullptr;
  s1856(ss, pt, dir, 3, 1e-12, 1e-9, &jpt, &gpar, &jcrv, &curves, &stat);
  std::vector<P3> out;
  for (int i = 0; i < jpt; ++i) {
    int left1 = 0, left2 = 0;
    double der[3];
    double uv[2] = {gpar[2 * i], gpar[2 * i + 1]};
    s1424(ss, 0, 0, uv, &left1, &left2, der, &stat);
    P3 x{der[0], der[1], der[2]};
    add_unique(out, x);
  }
  if (gpar) free(gpar);
  if (curves) freeIntcrvlist(curves, jcrv);
  return out;
}

// Lines per kind on the bounded surfaces: BSxlngmsf against GeomAPI_IntCS
// and s1856 on the same B-spline form.
TEST_F(AnalyticOracleTest, LinesAgainstBSplinePeers) {
  Owned circ = circle({1, 2, 3}, 2.0, {0, 0, 1});
  OwnedSurface cyl = project(circ->cv, {1, 2, 3}, {1, 2, 8});
  Owned fr = oracle_seg({1, 0, 0}, {3, 0, 4});
  OwnedSurface frustum = revolve(fr->cv, {0, 0, 0}, {0, 0, 1}, true, 0.0, 360.0);
  OwnedSurface sph = sphere({1, 1, 1}, 2.0);
  Owned minor = circle({5, 0, 0}, 1.0, {0, 1, 0});
  OwnedSurface tor = revolve(minor->cv, {0, 0, 0}, {0, 0, 1}, true, 0.0, 360.0);
  // Line points are drawn from a cube of half-width spread about centre, so that many lines hit
  // and some miss. The torus flag restricts the directions.
  struct Row {
    const char *name;
    Surface *s;
    P3 centre;
    double spread;
    bool torus;
  } rows[] = {{"cylinder", cyl.get(), {1, 2, 5.5}, 3, false},
              {"cone", frustum.get(), {0, 0, 2}, 3, false},
              {"sphere", sph.get(), {1, 1, 1}, 2.5, false},
              {"torus", tor.get(), {0, 0, 0}, 6, true}};
  std::mt19937 gen(1371);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    GeomRecord g(&r.s->sf);
    BSrc rc = 0;
    BSsftgeomsf(&g.g, 0, 0, &rc);
    ASSERT_EQ(rc, 0);
    Handle(Geom_BSplineSurface) bs = peers::occt_surface(r.s->sf);
    SISLSurf *ss = peers::sisl_surface(r.s->sf);
    int hits = 0;
    for (int trial = 0; trial < 30; ++trial) {
      P3 p{r.centre[0] + r.spread * U(gen), r.centre[1] + r.spread * U(gen), r.centre[2] + r.spread * U(gen)};
      P3 d{U(gen), U(gen), U(gen)};
      // Odd trials run parallel to the torus axis and even ones perpendicular to it, trial 2 at
      // 1.4 radians. These are the directions the torus routine solves itself; it refuses slanted
      // lines. The three random numbers are drawn regardless, so each trial uses six.
      if (r.torus) d = trial % 2 ? P3{0, 0, 1} : P3{std::cos(trial * 0.7), std::sin(trial * 0.7), 0};
      const double l = std::sqrt(dotp(d.data(), d.data()));
      for (double &x : d) x /= l;
      LineHits ours = line_hits(g.g, p, d, true, 8);
      // BSPARALLEL also reports a plain miss, and line_hits then returns no points. Clearing it
      // lets the empty set be compared with the peers, while other codes still fail the test.
      if (ours.rc == BSPARALLEL) ours.rc = 0;
      ASSERT_EQ(ours.rc, 0);
      expect_same_points(ours.pts, occt_intcs(bs, p, d), 1e-6, "GeomAPI_IntCS");
      expect_same_points(ours.pts, sisl_line_surface(ss, p, d), 1e-6, "s1856");
      hits += static_cast<int>(ours.pts.size());
    }
    // Guards against a run in which the lines mostly miss and empty sets agree trivially.
    EXPECT_GT(hits, 10);
    freeSurf(ss);
  }
}

// Lines parallel to the quadric or lying in it have no isolated points to read, so they count as
// an empty set. IsDone is asked first because the other queries are valid only after a finished
// computation.
std::vector<P3> intana(const IntAna_IntConicQuad &q) {
  std::vector<P3> out;
  if (!q.IsDone() || q.IsParallel() || q.IsInQuadric()) return out;
  for (int i = 1; i <= q.NbPoints(); ++i) {
    const gp_Pnt x = q.Point(i);
    P3 y{x.X(), x.Y(), x.Z()};
    add_unique(out, y);
  }
  return out;
}

// A long two-pole line for SISL's curve routines.
SISLCurve *sisl_line(const P3 &p, const P3 &d, double half) {
  // The poles are p - half * d and p + half * d, so p sits at parameter 0.5. With d of unit length
  // and half 1000 the line is 2000 long.
  double coef[6];
  for (int k = 0; k < 3; ++k) {
    coef[k] = p[k] - half * d[k];
    coef[3 + k] = p[k] + half * d[k];
  }
  double knots[4] = {0, 0, 1, 1};
  // The last argument makes SISL copy the knots and coefficients, which is why local arrays
  // suffice. The caller frees the curve with freeCurve.
  return newCurve(2, 2, knots, coef, 1, 3, 1);
}

// Turns the curve parameters found by SISL back into points, merging repeats. The curve and gpar
// stay the caller's, and the curve must still exist here.
std::vector<P3> sisl_points(SISLCurve *c, int jpt, double *gpar) {
  std::vector<P3> out;
  for (int i = 0; i < jpt; ++i) {
    int left = 0, stat = 0;
    double der[3];
    s1221(c, 0, gpar[i], &left, der, &stat);
    P3 x{der[0], der[1], der[2]};
    add_unique(out, x);
  }
  return out;
}

// The unbounded analytic surfaces (bounded 0): IntAna on the analytic form
// and SISL's curve routines against sphere, cylinder, cone and torus.
TEST_F(AnalyticOracleTest, LinesAgainstAnalyticPeers) {
  Owned circ = circle({1, 2, 3}, 2.0, {0, 0, 1});
  OwnedSurface cyl = project(circ->cv, {1, 2, 3}, {1, 2, 8});
  Owned apex_line = oracle_seg({0, 0, 0}, {2, 0, 3});
  OwnedSurface cone = revolve(apex_line->cv, {0, 0, 0}, {0, 0, 1}, true, 0.0, 360.0);
  OwnedSurface sph = sphere({1, 1, 1}, 2.0);
  Owned minor = circle({5, 0, 0}, 1.0, {0, 1, 0});
  OwnedSurface tor = revolve(minor->cv, {0, 0, 0}, {0, 0, 1}, true, 0.0, 360.0);
  std::mt19937 gen(1856);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  const gp_Ax3 zc(gp_Pnt(1, 2, 3), gp_Dir(0, 0, 1)), z0(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
  struct Row {
    const char *name;
    Surface *s;
    int which;
  } rows[] = {{"cylinder", cyl.get(), 0}, {"cone", cone.get(), 1}, {"sphere", sph.get(), 2}, {"torus", tor.get(), 3}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    GeomRecord g(&r.s->sf);
    BSrc rc = 0;
    BSsftgeomsf(&g.g, 0, 0, &rc);
    ASSERT_EQ(rc, 0);
    // Recognition sets bounded to 1, so this has to follow it. The cylinder and cone then extend
    // without end, and the cone has both nappes, as in the peers' quadrics.
    g.g.bounded = 0;
    int hits = 0;
    for (int trial = 0; trial < 30; ++trial) {
      P3 p{4 * U(gen), 4 * U(gen), 4 * U(gen)};
      // Heights stay within 0.8, below the tube radius of 1, so lines perpendicular to the axis
      // run at a level where the torus has material.
      if (r.which == 3) p = {6 * U(gen), 6 * U(gen), 0.8 * U(gen)};
      P3 d{U(gen), U(gen), U(gen)};
      if (r.which == 3) d = trial % 2 ? P3{0, 0, 1} : P3{std::cos(trial * 0.7), std::sin(trial * 0.7), 0};
      const double l = std::sqrt(dotp(d.data(), d.data()));
      for (double &x : d) x /= l;
      LineHits ours = line_hits(g.g, p, d, true, 8);
      if (ours.rc == BSPARALLEL) ours.rc = 0;
      ASSERT_EQ(ours.rc, 0);
      const gp_Lin line(gp_Pnt(p[0], p[1], p[2]), gp_Dir(d[0], d[1], d[2]));
      std::vector<P3> peer;
      // Long enough for the far points of the unbounded cylinder and the
      // double cone; the closed sphere and torus take a short line (SISL's
      // tolerance is relative to the curve's extent).
      SISLCurve *sc = sisl_line(p, d, r.which <= 1 ? 1000.0 : 20.0);
      int jpt = 0, jcrv = 0, stat = 0;
      double *gpar = nullptr;
      SISLIntcurve **curves = nullptr;
      double c1[3] = {1, 2, 3}, axis[3] = {0, 0, 1}, o[3] = {0, 0, 0}, c2[3] = {1, 1, 1};
      double conept[3] = {2, 0, 3};
      switch (r.which) {
        case 0:
          peer = intana(IntAna_IntConicQuad(line, IntAna_Quadric(gp_Cylinder(zc, 2.0))));
          s1372(sc, c1, axis, 2.0, 3, 1e-12, 1e-9, &jpt, &gpar, &jcrv, &curves, &stat);
          break;
        case 1:
          // The same cone described twice: OpenCASCADE takes the radius 2 at z = 3 and the half
          // angle atan(2/3), which puts the apex at 3 - 2 / (2/3) = 0; SISL takes that apex, the
          // axis and the point (2, 0, 3) on the cone.
          peer = intana(IntAna_IntConicQuad(line, IntAna_Quadric(gp_Cone(gp_Ax3(gp_Pnt(0, 0, 3), gp_Dir(0, 0, 1)),
                                                                          std::atan2(2.0, 3.0), 2.0))));
          s1373(sc, o, axis, conept, 3, 1e-12, 1e-9, &jpt, &gpar, &jcrv, &curves, &stat);
          break;
        case 2:
          peer = intana(IntAna_IntConicQuad(line, IntAna_Quadric(gp_Sphere(gp_Ax3(gp_Pnt(1, 1, 1), gp::DZ()), 2.0))));
          s1371(sc, c2, 2.0, 3, 1e-12, 1e-9, &jpt, &gpar, &jcrv, &curves, &stat);
          break;
        case 3: {
          IntAna_IntLinTorus it(line, gp_Torus(z0, 5.0, 1.0));
          if (it.IsDone())
            for (int i = 1; i <= it.NbPoints(); ++i) {
              const gp_Pnt x = it.Value(i);
              add_unique(peer, {x.X(), x.Y(), x.Z()});
            }
          s1375(sc, o, axis, 5.0, 1.0, 3, 1e-12, 1e-9, &jpt, &gpar, &jcrv, &curves, &stat);
          break;
        }
      }
      // The parameters refer to sc, so the points are evaluated before the curve and the arrays
      // are freed.
      std::vector<P3> sisl_pts = sisl_points(sc, jpt, gpar);
      if (gpar) free(gpar);
      if (curves) freeIntcrvlist(curves, jcrv);
      freeCurve(sc);
      expect_same_points(ours.pts, peer, 1e-6, r.which == 3 ? "IntAna_IntLinTorus" : "IntAna_IntConicQuad");
      expect_same_points(ours.pts, sisl_pts, 1e-6, "SISL");

      hits += static_cast<int>(ours.pts.size());
    }
    EXPECT_GT(hits, 10);
  }
}

}  // namespace
