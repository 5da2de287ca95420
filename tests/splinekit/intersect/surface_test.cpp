// Curve and surface (BScvsfintrg and its paths), projections onto surfaces
// (BSpjmptssf) and major directions (BScvmajdir, BSsfmajdir, BSfxcvsfdir):
// one robustness table in several placements, completeness against a
// dense-sampling reference on a wavy surface, the routines' rules, and the
// faults mended (x pointers set at entry, a zero tangent or normal at a
// refined point, a collapsed edge's parameters).
#include "cut_fixture.h"

using namespace xtest;

namespace {

OwnedSurface moved_surface(const TRVbsp_surface &sf, const Motion &m) {
  // Works on a copy, so weights, knots and orders stay as they were and the caller's surface is
  // left alone.
  OwnedSurface s = copy_surface(sf);
  const int n = sf.u_num_poles * sf.v_num_poles;
  for (int i = 0; i < n; ++i) {
    const double w = sf.rational ? sf.weights[i] : 1.0;
    // The stored poles are already multiplied by their weights, so they are divided out before the
    // motion and multiplied in again after it. Otherwise a translation would be applied at the
    // wrong scale: with weight 0.5, a shift of 10 must change the stored coordinate by 5.
    const P3 p{sf.poles[3 * i] / w, sf.poles[3 * i + 1] / w, sf.poles[3 * i + 2] / w};
    const P3 q = m.apply(p.data());
    for (int c = 0; c < 3; ++c) s->poles[3 * i + c] = q[c] * w;
  }
  return s;
}

// The two terms are bounded by 0.15 and 0.05, so the height stays within 0.2 of zero. The tests
// rely on this when they place curves clearly above or below the surface.
double wave(double x, double y) { return 0.15 * std::sin(3.1 * x) * std::cos(2.3 * y) + 0.05 * std::sin(7 * x * y); }

// Every point lies on the curve at t and on the surface at (u, v); returns
// the larger distance.
double off_both(const SurfaceHits &h, size_t i, const TRVbsp_curve &cv, const TRVbsp_surface &sf) {
  // Evaluated at the returned (u, v) rather than projected, so a wrong parameter pair shows up as
  // distance even if the returned point itself lies on the surface.
  const P3 s = sf_at(sf, h.u[i], h.v[i]);
  return std::max(off(cv, h.t[i], h.pts[i]), dist(s.data(), h.pts[i].data()));
}

// One case of the robustness table. The fields after max_points are given by position in the rows
// below and may be left off from the end, so inserting or reordering a field changes what the
// existing rows mean.
struct Row {
  std::string what;
  std::function<std::pair<Owned, OwnedSurface>()> make;
  // Both bounds are inclusive and hold for each placement and each direction of the curve.
  int min_points, max_points;
  // Passed on as the duplicate removal flag; when it is set, the table also requires any two
  // returned points to be more than 1e-6 apart.
  bool duplicate = true;
  // Upper limit for the distance of a point from either object. Tangential and degenerate rows
  // raise it to 1e-6.
  double on_tol = 1e-7;
  bool ascending = true;  // the planar path keeps the plane routine's order
  bool stable = true;     // the same count in every placement
};

std::vector<Row> rows() {
  std::vector<Row> r;
  r.push_back({"transversal crossings of a wavy surface", [] {
                 HeightField h = height_field(12, 12, 0, 2, 0, 2, wave);
                 // Order 4 with 8 poles whose heights alternate in sign, so the curve weaves
                 // through the surface. The count is only bracketed, since it follows from the
                 // wavy shape and not from a closed form.
                 Owned cv = make(4, clamped_knots(4, 8),
                                 {0.1, 0.2, 0.4, 0.4, 0.3, -0.4, 0.7, 0.9, 0.5, 1.0, 1.1, -0.4, 1.3, 0.8, 0.5, 1.5, 1.4,
                                  -0.5, 1.8, 1.6, 0.4, 1.9, 1.9, -0.3});
                 return std::make_pair(std::move(cv), std::move(h.s));
               },
               3, 12});
  r.push_back({"a tangential touch", [] {
                 HeightField h = height_field(5, 5, -1, 1, -1, 1, [](double, double) { return 0.0; });
                 // The heights 0.36, -0.36, 0.36 give z = 0.36 (1 - 2t)^2, which is zero only at t
                 // = 0.5. The curve touches the plane at (0, 0.1, 0) without passing through it.
                 Owned cv = make(3, {0, 0, 0, 1, 1, 1}, {-0.6, 0.1, 0.36, 0.0, 0.1, -0.36, 0.6, 0.1, 0.36});
                 return std::make_pair(std::move(cv), std::move(h.s));
               },
               1, 1, true, 1e-6});
  r.push_back({"a miss by 1e-7", [] {
                 HeightField h = height_field(5, 5, -1, 1, -1, 1, [](double, double) { return 0.0; });
                 // Adding 1e-7 to all three heights lifts the whole curve by that amount, because
                 // the basis functions sum to one. The least gap is then 1e-7, so both no point
                 // and one point are accepted, and the count may differ from one placement to
                 // another.
                 Owned cv = make(3, {0, 0, 0, 1, 1, 1}, {-0.6, 0.1, 0.36 + 1e-7, 0.0, 0.1, -0.36 + 1e-7, 0.6, 0.1, 0.36 + 1e-7});
                 return std::make_pair(std::move(cv), std::move(h.s));
               },
               0, 1, true, 1e-6, true, false});
  r.push_back({"two crossings 1e-4 apart", [] {
                 HeightField h = height_field(5, 5, -1, 1, -1, 1, [](double, double) { return 0.0; });
                 // z = 0.72 s^2 - 0.36 (s in [-1, 1]) lowered to cross at s = -+5e-5 / 0.6 ...
                 const double lift = -0.72 * std::pow(5e-5 / 0.6, 2);
                 // The lift is about -5e-9, so between its two crossings the curve is never deeper
                 // than that below the plane. Reporting one point or two is therefore accepted,
                 // but the choice must be the same in every placement.
                 Owned cv = make(3, {0, 0, 0, 1, 1, 1}, {-0.6, 0.1, 0.36 + lift, 0.0, 0.1, -0.36 + lift, 0.6, 0.1, 0.36 + lift});
                 return std::make_pair(std::move(cv), std::move(h.s));
               },
               1, 2, true, 1e-6});
  r.push_back({"a crossing on a patch corner (knot lines)", [] {
                 HeightField h = height_field(7, 7, 0, 4, 0, 4, wave);
                 const double x = 1.0 * 4 / h.U, y = 2.0 * 4 / h.V;  // above u = 1, v = 2
                 const double z = sf_at(h.s->sf, 1.0, 2.0)[2];
                 Owned cv = make(4, {0, 0, 0, 0, 1, 2, 2, 2, 2},
                                 {x - 0.3, y - 0.2, z + 0.5, x - 0.1, y - 0.1, z + 0.3, x, y, z, x + 0.1, y + 0.05, z - 0.3,
                                  x + 0.2, y + 0.1, z - 0.6});
                 return std::make_pair(std::move(cv), std::move(h.s));
               },
               1, 1});
  r.push_back({"a crossing on a knot line of the surface", [] {
                 HeightField h = height_field(7, 7, 0, 4, 0, 4, wave);
                 const double x = 1.0 * 4 / h.U, y = 1.37;
                 // The height is read from the surface itself and not from wave, so the target
                 // point lies on the surface however closely the height field follows the
                 // function.
                 const double z = sf_at(h.s->sf, 1.0, h.v_of(y))[2];
                 Owned cv = line({x, y, z + 1}, {x, y, z - 1});
                 // At t = 0.5 the poles weigh 1/4, 1/2 and 1/4, and the outer two are symmetric
                 // about the middle one, so the curve passes exactly through (x, y, z). That point
                 // belongs to the patches on both sides of u = 1 but must be returned once.
                 Owned c3 = make(3, {0, 0, 0, 1, 1, 1}, {x - 0.2, y, z + 1, x, y, z, x + 0.2, y, z - 1});
                 return std::make_pair(std::move(c3), std::move(h.s));
               },
               1, 1});
  r.push_back({"a closed curve crossing at its seam (duplicate)", [] {
                 HeightField h = height_field(6, 6, -2, 2, -2, 2, [](double x, double) { return 0.1 * x; });
                 Owned c = circle({0, 0, 0}, 1.0, {0, 1, 0.1});  // seam near the surface
                 return std::make_pair(std::move(c), std::move(h.s));
               },
               2, 2, true});
  // Same geometry as the row before. With removal off, the crossing by the seam may come back from
  // both ends of the parameter range, hence up to three points instead of two.
  r.push_back({"a closed curve crossing at its seam (no duplicate removal)", [] {
                 HeightField h = height_field(6, 6, -2, 2, -2, 2, [](double x, double) { return 0.1 * x; });
                 Owned c = circle({0, 0, 0}, 1.0, {0, 1, 0.1});
                 return std::make_pair(std::move(c), std::move(h.s));
               },
               2, 3, false});
  // A curve lying wholly in the plane has no isolated crossing, so the expected answer is an empty
  // list with return code 0, not an error.
  r.push_back({"a curve lying in a planar surface", [] {
                 OwnedSurface s = flat({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
                 Owned cv = make(4, clamped_knots(4, 5), {0.2, 0.2, 0, 0.6, 1.5, 0, 1.0, 0.1, 0, 1.4, 1.6, 0, 1.8, 0.3, 0});
                 return std::make_pair(std::move(cv), std::move(s));
               },
               0, 0});
  r.push_back({"a curve crossing a planar surface", [] {
                 OwnedSurface s = flat({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
                 // At the knot t = 1 the middle three poles weigh 1/4, 1/2 and 1/4, so z = -1/4 +
                 // 1/2 - 1/4 = 0. This is the touch counted as the third point.
                 Owned cv = make(4, clamped_knots(4, 5), {0.2, 0.2, 1, 0.6, 1.5, -1, 1.0, 0.1, 1, 1.4, 1.6, -1, 1.8, 0.3, 1});
                 return std::make_pair(std::move(cv), std::move(s));
               },
               3, 3, true, 1e-7, false});  // two crossings and a touch at the knot t = 1
  r.push_back({"a cubic through a sphere's poles", [] {
                 OwnedSurface s = sphere({0, 0, 0}, 1.0);
                 // The curve runs straight up the z axis and meets the sphere at z = -1 and z = 1,
                 // where a whole boundary of the parameter range shrinks to one point. Many
                 // parameter pairs are right there, so the table compares points in space and not
                 // u and v.
                 Owned cv = make(4, clamped_knots(4, 4), {0, 0, -2, 0, 0, -0.5, 0, 0, 0.5, 0, 0, 2});
                 return std::make_pair(std::move(cv), std::move(s));
               },
               2, 2, true, 1e-6});
  r.push_back({"a rational circle against a sphere", [] {
                 OwnedSurface s = sphere({0, 0, 0}, 1.0);
                 Owned c = circle({0.5, 0.2, 0.3}, 1.0, {0.3, 1, 0.2});
                 return std::make_pair(std::move(c), std::move(s));
               },
               2, 2});
  r.push_back({"a collapsed edge", [] {
                 // A bicubic whose row v = 0 is one point (a triangle-like patch).
                 std::vector<double> p;
                 for (int j = 0; j < 4; ++j)
                   for (int i = 0; i < 4; ++i) {
                     // s takes the values 0, 1/3, 2/3, 1 and scales x, y and height alike. For j =
                     // 0 all four poles therefore fall on the origin, and each later row is as
                     // wide as its s.
                     const double s = j / 3.0;
                     p.insert(p.end(), {s * (i / 3.0 - 0.5), s, 0.2 * s * s * std::sin(i)});
                   }
                 OwnedSurface sf = std::make_unique<Surface>(4, 4, clamped_knots(4, 4), clamped_knots(4, 4), p);
                 Owned cv = line({0.05, 0.3, 1}, {0.02, 0.35, -1});
                 Owned c3 = make(3, {0, 0, 0, 1, 1, 1}, {0.05, 0.3, 1, 0.0, 0.32, 0.0, 0.02, 0.35, -1});
                 return std::make_pair(std::move(c3), std::move(sf));
               },
               1, 1});
  return r;
}

}  // namespace

TEST_F(IntersectTest, CurveSurfaceRobustnessTable) {
  // The first placement is the identity. The other two rotate about a skew and a coordinate axis
  // and then shift, so that no result can depend on the objects being aligned with the axes.
  const Motion motions[] = {Motion{}, Motion{{1, 2, 3}, 0.9, {10, -3, 7}}, Motion{{0, 1, 0}, 2.5, {-1, 0.5, 2}}};
  double worst = 0.0;
  for (const Row &row : rows()) {
    auto [c0, s0] = row.make();
    // Set by the first call of a row and then compared across all three motions and both
    // directions, so it has to be reset for each row.
    int first_count = -1;
    for (int mi = 0; mi < 3; ++mi) {
      Owned cv = moved(c0->cv, motions[mi]);
      // The closed flag is carried over explicitly, so the closed rows are still treated as closed
      // after the motion.
      cv->cv.phy_closed = c0->cv.phy_closed;
      OwnedSurface sf = moved_surface(s0->sf, motions[mi]);
      for (int rev = 0; rev < 2; ++rev) {
        Owned use = rev ? reversed(cv->cv) : copy(cv->cv);
        const std::string what = row.what + " (motion " + std::to_string(mi) + (rev ? ", reversed)" : ")");
        // The caller's room is only 2 points, so rows with three or more also go through the
        // arrays the routine allocates.
        const SurfaceHits h = surface_cut(use->cv, sf->sf, row.duplicate, 2);
        ASSERT_EQ(h.rc, 0) << what;
        EXPECT_TRUE(h.x_pointers_ok) << what;
        EXPECT_GE(static_cast<int>(h.pts.size()), row.min_points) << what;
        EXPECT_LE(static_cast<int>(h.pts.size()), row.max_points) << what;
        if (first_count < 0) first_count = static_cast<int>(h.pts.size());
        if (row.stable) {
          EXPECT_EQ(static_cast<int>(h.pts.size()), first_count) << what << ": not as in the first placement";
        }
        for (size_t i = 0; i < h.pts.size(); ++i) {
          const double d = off_both(h, i, use->cv, sf->sf);
          worst = std::max(worst, d);
          EXPECT_LT(d, row.on_tol) << what << " point " << i;
          if (i > 0 && row.ascending) {
            EXPECT_LE(h.t[i - 1], h.t[i]) << what;
          }
          if (row.duplicate) {
            // Compares with every earlier point and not just the previous one: on a closed curve
            // the seam's two copies would stand first and last in the list.
            for (size_t j = 0; j < i; ++j) {
              EXPECT_GT(dist(h.pts[i].data(), h.pts[j].data()), 1e-6) << what;
            }
          }
        }
      }
    }
  }
  std::printf("largest distance of a curve-surface point from either object %.3g\n", worst);
}

TEST_F(IntersectTest, CurveSurfaceSubRanges) {
  HeightField h = height_field(12, 12, 0, 2, 0, 2, wave);
  Owned cv = make(4, clamped_knots(4, 8),
                  {0.1, 0.2, 0.4, 0.4, 0.3, -0.4, 0.7, 0.9, 0.5, 1.0, 1.1, -0.4, 1.3, 0.8, 0.5, 1.5, 1.4, -0.5, 1.8, 1.6,
                   0.4, 1.9, 1.9, -0.3});
  // The answer over the full ranges serves as the reference for the restricted call below.
  const SurfaceHits all = surface_cut(cv->cv, h.s->sf);
  ASSERT_EQ(all.rc, 0);
  ASSERT_GE(all.pts.size(), 3u);
  const std::array<double, 2> tr = {1.0, 4.0}, ur = {1.0, 7.5}, vr = {0.5, 8.0};
  const SurfaceHits part = surface_cut(cv->cv, h.s->sf, true, 8, tr, ur, vr);
  ASSERT_EQ(part.rc, 0);
  int inside = 0;
  for (size_t i = 0; i < all.pts.size(); ++i)
    inside += all.t[i] > tr[0] && all.t[i] < tr[1] && all.u[i] > ur[0] && all.u[i] < ur[1] && all.v[i] > vr[0] &&
              all.v[i] < vr[1];
  // The reference counts strictly inside the limits, while the checks below admit points on them.
  // The counts can agree only as long as no crossing falls on a limit, which matters when changing
  // the ranges or the curve.
  EXPECT_EQ(static_cast<int>(part.pts.size()), inside);
  for (size_t i = 0; i < part.pts.size(); ++i) {
    EXPECT_GE(part.t[i], tr[0]);
    EXPECT_LE(part.t[i], tr[1]);
    EXPECT_GE(part.u[i], ur[0]);
    EXPECT_LE(part.u[i], ur[1]);
  }
  // A range outside the curve's: BSINARG.
  const SurfaceHits bad = surface_cut(cv->cv, h.s->sf, true, 8, {3.0, 9.0});
  // The curve has 8 poles of order 4, so 5 spans, and its range ends well before 9. The call must
  // refuse such a range and not clip it.
  EXPECT_EQ(bad.rc, BSINARG);
}

TEST_F(IntersectTest, CurveSurfaceCompletenessOnAWavySurface) {
  // Random cubics of 10 spans over a wavy 20 x 20-patch bicubic against the
  // dense-sampling reference: no crossing missed, none twice, every point on
  // both objects within dist_tol / 10 (grazing touches within 1e-6 of the
  // surface may be found or not).
  HeightField h = height_field(23, 23, 0, 4, 0, 4, wave);
  // The fixed seed makes repeated runs with one standard library draw the same curves, so a curve
  // number in a failure message can be looked up again. Another library may map the generator's
  // output to other values.
  std::mt19937 gen(41);
  std::uniform_real_distribution<double> xy(0.1, 3.9), z(-0.3, 0.3);
  int reference = 0, found = 0, missed = 0, extra = 0;
  double worst = 0.0;
  for (int i = 0; i < 120; ++i) {
    std::vector<double> p;
    // Initialisers in braces are evaluated from left to right, so x, y and z are drawn in a fixed
    // order. 13 poles of order 4 make the 10 spans.
    for (int k = 0; k < 13; ++k) p.insert(p.end(), {xy(gen), xy(gen), z(gen)});
    Owned cv = make(4, clamped_knots(4, 13), p);
    const HeightCrossings hc = height_crossings(cv->cv, h, 40000);
    const std::vector<double> &ref = hc.crossings;
    const SurfaceHits hits = surface_cut(cv->cv, h.s->sf, true, 4);
    ASSERT_EQ(hits.rc, 0) << i;
    reference += static_cast<int>(ref.size());
    found += static_cast<int>(hits.pts.size());
    for (size_t k = 0; k < hits.pts.size(); ++k) {
      const double d = off_both(hits, k, cv->cv, h.s->sf);
      worst = std::max(worst, d);
      EXPECT_LT(d, 1e-7) << "curve " << i << " point " << k;
      double best = 1e300;
      for (double t : ref) best = std::min(best, dist(at(cv->cv, t).data(), hits.pts[k].data()));
      // Touches count as valid neighbours here, so a returned grazing point is not extra. The loop
      // over ref below leaves them out, so a grazing point that was not returned is not missed
      // either.
      for (double t : hc.touches) best = std::min(best, dist(at(cv->cv, t).data(), hits.pts[k].data()));
      if (best > 1e-5) {
        ++extra;
        ADD_FAILURE() << "curve " << i << ": point at t " << hits.t[k] << " is no crossing of the reference";
      }
    }
    for (double t : ref) {
      const P3 q = at(cv->cv, t);
      int near = 0;
      // Adds one for each returned point within 1e-5 in space. Zero means the crossing was missed,
      // more than one that it was returned twice.
      for (const P3 &p2 : hits.pts) near += dist(p2.data(), q.data()) < 1e-5;
      if (near == 0) {
        ++missed;
        ADD_FAILURE() << "curve " << i << ": missed the crossing at t " << t;
        double e[2][3];
        BSrc erc = 0;
        BScveval(&cv->cv, t, 1, e, &erc);
        double se[4][3];
        // Over a height field the parameters follow directly from x and y, so no projection is
        // needed to evaluate the surface below the missed crossing.
        BSsfeval(&h.s->sf, h.u_of(q[0]), h.v_of(q[1]), 1, se, &erc);
        double n[3] = {se[1][1] * se[2][2] - se[1][2] * se[2][1], se[1][2] * se[2][0] - se[1][0] * se[2][2],
                       se[1][0] * se[2][1] - se[1][1] * se[2][0]};
        // Cosine between the curve's tangent and the surface normal, printed to help explain a
        // miss: near zero the curve grazes the surface, near 1 or -1 it goes straight through.
        const double c = (e[1][0] * n[0] + e[1][1] * n[1] + e[1][2] * n[2]) /
                         (std::sqrt(e[1][0] * e[1][0] + e[1][1] * e[1][1] + e[1][2] * e[1][2]) *
                          std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
        std::printf("  cosine of the crossing %.3g, u %.6f v %.6f\n", c, h.u_of(q[0]), h.v_of(q[1]));
        for (double tt : ref) std::printf("  ref t %.9f\n", tt);
        for (size_t k = 0; k < hits.pts.size(); ++k) std::printf("  ours t %.9f\n", hits.t[k]);
      }
      EXPECT_LE(near, 1) << "curve " << i << ": the crossing at t " << t << " found twice";
    }
  }
  std::printf("curves over a wavy surface: %d reference crossings, %d found, missed %d, extra %d;"
              " largest distance from curve or surface %.3g\n",
              reference, found, missed, extra, worst);
}

TEST_F(IntersectTest, CurveSurfacePlanarPathAndCapacity) {
  // More plane crossings than the caller's room of which only some lie on
  // the surface: allocated arrays sized for all of them, the kept count
  // smaller.
  OwnedSurface s = flat({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  std::vector<double> p;
  // Poles alternate between z = -0.5 and 0.5, so each of the 11 segments crosses z = 0 at its
  // middle. The segment from x = 0 to 0.25, for example, crosses at 0.125. Only the crossings at
  // 0.125, 0.375, 0.625 and 0.875 lie on the unit square.
  for (int k = 0; k < 12; ++k) p.insert(p.end(), {-1.0 + 0.25 * k, 0.5, k % 2 ? 0.5 : -0.5});
  Owned cv = make(2, [] {
    // Knots for order 2: 0 and 11 doubled at the ends, giving 14 knots for 12 poles. The curve is
    // then the polyline through its poles and reaches pole k at t = k.
    std::vector<double> k = {0};
    for (int i = 0; i < 12; ++i) k.push_back(i);
    k.push_back(11);
    return k;
  }(), p);
  const SurfaceHits h = surface_cut(cv->cv, s->sf, true, 2);
  ASSERT_EQ(h.rc, 0);
  EXPECT_TRUE(h.allocated);
  EXPECT_EQ(h.pts.size(), 4u);  // x = -0.875 .. 1.875 step 0.25: four in [0, 1]
  for (size_t i = 0; i < h.pts.size(); ++i) {
    EXPECT_GE(h.pts[i][0], 0.0);
    EXPECT_LE(h.pts[i][0], 1.0);
  }
  // Apart by more than dist_tol: nothing, code 0.
  Owned far = line({0.5, 0.5, 3}, {0.6, 0.6, 4});
  const SurfaceHits none = surface_cut(far->cv, s->sf);
  EXPECT_EQ(none.rc, 0);
  EXPECT_TRUE(none.pts.empty());
  EXPECT_TRUE(none.x_pointers_ok);
}

TEST_F(IntersectTest, CurveSurfaceLinePath) {
  HeightField h = height_field(8, 8, 0, 2, 0, 2, wave);
  // A segment through the surface: one point; one that ends before it: none.
  Owned through = line({0.7, 0.8, 1}, {0.9, 0.6, -1});
  const SurfaceHits a = surface_cut(through->cv, h.s->sf);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(a.pts.size(), 1u);
  EXPECT_LT(off_both(a, 0, through->cv, h.s->sf), 1e-7);
  // This segment stops at z = 0.8, while wave stays below 0.2. The infinite line through it would
  // still meet the surface, so the test shows that the segment's end is respected.
  Owned shorter = line({0.7, 0.8, 1}, {0.72, 0.78, 0.8});
  const SurfaceHits b = surface_cut(shorter->cv, h.s->sf);
  ASSERT_EQ(b.rc, 0);
  EXPECT_TRUE(b.pts.empty());
  // A segment against a bilinear (2 x 2) surface takes the general path.
  OwnedSurface bil = std::make_unique<Surface>(2, 2, std::vector<double>{0, 0, 1, 1}, std::vector<double>{0, 0, 1, 1},
                                               std::vector<double>{0, 0, 0, 1, 0, 0.3, 0, 1, -0.2, 1, 1, 0.4});
  Owned seg = line({0.3, 0.4, 1}, {0.35, 0.45, -1});
  const SurfaceHits c = surface_cut(seg->cv, bil->sf);
  ASSERT_EQ(c.rc, 0);
  ASSERT_EQ(c.pts.size(), 1u);
  EXPECT_LT(off_both(c, 0, seg->cv, bil->sf), 1e-7);
  // A segment through a sphere: two points, ascending.
  OwnedSurface sp = sphere({0, 0, 0}, 1.0);
  Owned across = line({-2, 0.1, 0.2}, {2, 0.1, 0.2});
  const SurfaceHits d = surface_cut(across->cv, sp->sf);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.pts.size(), 2u);
  EXPECT_LT(d.t[0], d.t[1]);
  // On the unit sphere with y = 0.1 and z = 0.2, x^2 = 1 - 0.01 - 0.04 = 0.95, so the points lie
  // at x of about -0.975 and 0.975.
  const double x = std::sqrt(1 - 0.01 - 0.04);
  EXPECT_NEAR(d.pts[0][0], -x, 1e-7);
  EXPECT_NEAR(d.pts[1][0], x, 1e-7);
}

TEST_F(IntersectTest, ProjectionOntoSurfaces) {
  OwnedSurface bil = std::make_unique<Surface>(2, 2, std::vector<double>{0, 0, 1, 1}, std::vector<double>{0, 0, 1, 1},
                                               std::vector<double>{0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0});
  const double ur[2] = {0, 1}, vr[2] = {0, 1};
  // Calls BSpjmptssf over the surface's full range and gathers the result in the same form whether
  // it came back in the caller's arrays or in allocated ones. It returns the routine's code, so
  // the failing case can use it too.
  auto project = [&](TRVbsp_surface &sf, const std::vector<P3> &pts, const std::vector<P3> &vecs, bool both, int mem,
                     std::vector<int> *counts, std::vector<P3> *out, std::vector<std::array<double, 2>> *uv,
                     bool *alloc) {
    std::vector<P3> pp(std::max(mem, 1));
    std::vector<std::array<double, 2>> uu(std::max(mem, 1));
    // Starts at -1 so that a count the routine did not write stands out. If all stay that way, the
    // total below is negative and nothing is copied.
    counts->assign(pts.size(), -1);
    TRVboolean had = 7;
    // Both pointers start at a value that is neither null nor usable, so the null checks below
    // pass only if the routine itself cleared them.
    TRVpoint *x = reinterpret_cast<TRVpoint *>(8);
    double(*xuv)[2] = reinterpret_cast<double(*)[2]>(8);
    BSrc rc = 0;
    // The valid range runs from knot order - 1 to knot num_poles. For the bilinear surface's knots
    // 0, 0, 1, 1 these are entries 1 and 2, that is 0 and 1.
    const double u0[2] = {sf.u_knots[sf.u_order - 1], sf.u_knots[sf.u_num_poles]};
    const double v0[2] = {sf.v_knots[sf.v_order - 1], sf.v_knots[sf.v_num_poles]};
    BSpjmptssf(&sf, static_cast<int>(pts.size()), reinterpret_cast<const TRVpoint *>(pts.data()),
               static_cast<int>(vecs.size()), reinterpret_cast<const TRVpoint *>(vecs.data()), u0, v0, both ? 1 : 0, mem,
               reinterpret_cast<TRVpoint *>(pp.data()), reinterpret_cast<double(*)[2]>(uu.data()), &had,
               counts->data(), &x, &xuv, &rc);
    *alloc = had != 0;
    int total = 0;
    // Results are packed one input point after the other, so the sum of the counts is the length
    // of the list, and a point without a hit takes no place in it.
    for (int c : *counts) total += c;
    out->clear();
    uv->clear();
    for (int i = 0; i < total; ++i) {
      out->push_back(had ? P3{x[i][0], x[i][1], x[i][2]} : pp[i]);
      uv->push_back(had ? std::array<double, 2>{xuv[i][0], xuv[i][1]} : uu[i]);
    }
    if (had) {
      // Allocated arrays belong to the caller. They are released only after the loop above has
      // copied their contents.
      BSdbgfree(x);
      BSdbgfree(xuv);
    } else {
      EXPECT_EQ(x, nullptr);
      EXPECT_EQ(xuv, nullptr);
    }
    return rc;
  };
  (void)ur;
  (void)vr;
  std::vector<int> counts;
  std::vector<P3> out;
  std::vector<std::array<double, 2>> uv;
  bool alloc = false;
  // Along the normal (exactly z): one point; against it with half lines:
  // none; with whole lines: one.
  ASSERT_EQ(project(bil->sf, {{0.5, 1.5, 1}}, {{0, 0, -1}}, false, 4, &counts, &out, &uv, &alloc), 0);
  ASSERT_EQ(counts[0], 1);
  EXPECT_LT(dist(out[0].data(), P3{0.5, 1.5, 0}.data()), 1e-9);
  // The surface spans 0 to 2 in x and y over parameters 0 to 1, so u = 0.5 / 2 = 0.25 and v = 1.5
  // / 2 = 0.75.
  EXPECT_NEAR(uv[0][0], 0.25, 1e-9);
  EXPECT_NEAR(uv[0][1], 0.75, 1e-9);
  ASSERT_EQ(project(bil->sf, {{0.5, 1.5, 1}}, {{0, 0, 1}}, false, 4, &counts, &out, &uv, &alloc), 0);
  EXPECT_EQ(counts[0], 0);
  ASSERT_EQ(project(bil->sf, {{0.5, 1.5, 1}}, {{0, 0, 1}}, true, 4, &counts, &out, &uv, &alloc), 0);
  EXPECT_EQ(counts[0], 1);
  // A slanted direction, several points with one vector and with one each.
  ASSERT_EQ(project(bil->sf, {{0.5, 0.5, 1}, {1.2, 0.5, 2}, {5, 5, 1}, {1.5, 0.5, 2}}, {{0.3, 0.2, -1}}, false, 4,
                    &counts, &out, &uv, &alloc),
            0);
  // Each point travels its own height times (0.3, 0.2): the first ends at (0.8, 0.7), the second,
  // from z = 2, at (1.8, 0.9). The third starts outside the square and stays outside.
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(counts[3], 0) << "meets the plane beyond the surface, at (2.1, 0.9)";
  ASSERT_EQ(out.size(), 2u);
  // Only the first two inputs have a hit, so in the packed list out[0] and out[1] belong to them.
  EXPECT_LT(dist(out[0].data(), P3{0.8, 0.7, 0}.data()), 1e-9);
  EXPECT_LT(dist(out[1].data(), P3{1.8, 0.9, 0}.data()), 1e-9);
  ASSERT_EQ(project(bil->sf, {{0.5, 0.5, 1}, {1.5, 0.5, 2}}, {{0.3, 0.2, -1}, {0, 0, -1}}, false, 4, &counts, &out, &uv,
                    &alloc),
            0);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 1);
  // A sphere met twice by each line: both points; beyond the room: allocated.
  OwnedSurface sp = sphere({0, 0, 0}, 1.0);
  // Two lines with two hits each make four points for a room of one, which forces allocation. The
  // same call with room for exactly four must then use the caller's arrays.
  ASSERT_EQ(project(sp->sf, {{0.1, 0.2, 3}, {-0.3, 0.1, 3}}, {{0, 0.1, -1}}, true, 1, &counts, &out, &uv, &alloc), 0);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 2);
  EXPECT_TRUE(alloc);
  for (const P3 &p : out) EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, 1e-7);
  ASSERT_EQ(project(sp->sf, {{0.1, 0.2, 3}, {-0.3, 0.1, 3}}, {{0, 0.1, -1}}, true, 4, &counts, &out, &uv, &alloc), 0);
  EXPECT_FALSE(alloc);
  EXPECT_EQ(out.size(), 4u);
  // Through the sphere's pole (a collapsed boundary).
  ASSERT_EQ(project(sp->sf, {{0, 0, 3}}, {{0, 0, -1}}, false, 4, &counts, &out, &uv, &alloc), 0);
  ASSERT_EQ(counts[0], 2);
  // Sorted by max and min, because the test does not assume in which order the two hits on one
  // line are returned.
  EXPECT_NEAR(std::max(out[0][2], out[1][2]), 1.0, 1e-7);
  EXPECT_NEAR(std::min(out[0][2], out[1][2]), -1.0, 1e-7);
  for (const P3 &p : out) EXPECT_LT(std::hypot(p[0], p[1]), 1e-7);
  // num_vec neither 1 nor the number of points.
  EXPECT_EQ(project(bil->sf, {{0.5, 0.5, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 0, -1}, {0, 0, -1}}, false, 4, &counts, &out,
                    &uv, &alloc),
            BSINARG);
}

TEST_F(IntersectTest, NewtonAtAPoleAndAStandingCurve) {
  // A zero surface normal at the refined point (the sphere's pole) or a zero
  // curve tangent there used to fail the whole call: the point is kept as a
  // crossing.
  OwnedSurface sp = sphere({0, 0, 0}, 1.0);
  // At t = 0.5 the height is 1.5/4 + 0.5/2 + 1.5/4 = 1 and x is 0, so the curve reaches the
  // sphere's pole. Its tangent there is horizontal, so it touches the sphere without entering it.
  Owned through_pole = make(3, {0, 0, 0, 1, 1, 1}, {0.3, 0.0, 1.5, 0.0, 0.0, 0.5, -0.3, 0.0, 1.5});
  SurfaceHits h = surface_cut(through_pole->cv, sp->sf);
  ASSERT_EQ(h.rc, 0);
  ASSERT_GE(h.pts.size(), 1u);
  for (size_t i = 0; i < h.pts.size(); ++i) EXPECT_LT(off_both(h, i, through_pole->cv, sp->sf), 1e-6);
  // A cubic whose first two poles coincide (a zero tangent at its start)
  // starting on the surface: the point there is kept.
  HeightField level = height_field(5, 5, -1, 1, -1, 1, [](double, double) { return 0.06; });
  const double z0 = 0.06;
  // The derivative at the start is a multiple of the difference of the first two poles, hence
  // zero. The later poles lie higher, so the curve leaves the plane at once and t = 0 is its only
  // contact.
  Owned still = make(4, clamped_knots(4, 4), {0.3, 0.2, z0, 0.3, 0.2, z0, 0.4, 0.4, 0.5, 0.5, 0.3, 1});
  h = surface_cut(still->cv, level.s->sf);
  ASSERT_EQ(h.rc, 0);
  ASSERT_EQ(h.pts.size(), 1u);
  EXPECT_NEAR(h.t[0], 0.0, 1e-9);
  EXPECT_LT(dist(h.pts[0].data(), P3{0.3, 0.2, z0}.data()), 1e-7);
}

TEST_F(IntersectTest, MajorDirections) {
  int dir = 0;
  double maj[3], mag = 0;
  BSrc rc = 0;
  Owned along_x = make(4, clamped_knots(4, 4), {0, 0, 0, 1, 0.01, 0, 2, -0.01, 0, 3, 0, 0});
  BScvmajdir(&along_x->cv, &dir, maj, &mag, &rc);
  EXPECT_EQ(dir, 1);
  // The curve's end poles are 3 apart along x; the small sideways offsets of 0.01 must not change
  // the magnitude.
  EXPECT_NEAR(mag, 3.0, 1e-12);
  // The legs of this pole polygon turn well away from x and back again, so no single direction
  // fits and the result is -1.
  Owned turning = make(4, clamped_knots(4, 4), {0, 0, 0, 1, 0, 0, 1.5, 1, 0, 3, 0, 0});
  BScvmajdir(&turning->cv, &dir, maj, &mag, &rc);
  EXPECT_EQ(dir, -1);
  Owned two = line({0, 0, 0}, {1, 2, 2});
  BScvmajdir(&two->cv, &dir, maj, &mag, &rc);
  EXPECT_EQ(dir, 1);
  // The segment (1, 2, 2) has length 3, so the unit direction's second component is 2/3.
  EXPECT_NEAR(maj[1], 2.0 / 3, 1e-12);
  // A planar bilinear surface with diagonal rows and columns: both directions,
  // and the rotation makes its plane a coordinate plane.
  OwnedSurface diag = flat({0, 0, 0}, {1, 1, 1}, {-1, 1, 0}, false);
  double umaj[3], vmaj[3], umag = 0, vmag = 0;
  BSsfmajdir(&diag->sf, &dir, umaj, vmaj, &umag, &vmag, &rc);
  EXPECT_EQ(dir, 2);
  HeightField wavy = height_field(8, 8, 0, 2, 0, 2, wave);
  TRVboolean rotate = 0;
  double mat[3][3];
  BSfxcvsfdir(&along_x->cv, &wavy.s->sf, &rotate, mat, &rc);
  EXPECT_EQ(rotate, 0) << "aligned with x: no rotation";
  Owned slanted = line({0, 0, 0}, {1, 1, 1});
  BSfxcvsfdir(&slanted->cv, &wavy.s->sf, &rotate, mat, &rc);
  EXPECT_EQ(rotate, 1);
  // The rows of the matrix are the new axes, so row 2 must equal the unit vector along (1, 1, 1).
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(mat[2][c], 1 / std::sqrt(3.0), 1e-12) << "the third axis is the curve's";
  // The turning curve has no major direction of its own, as checked above, so here the rotation
  // has to come from the surface.
  BSfxcvsfdir(&turning->cv, &diag->sf, &rotate, mat, &rc);
  ASSERT_EQ(rotate, 1);
  // The plane's normal becomes the third axis.
  double n[3] = {1 * 0 - 1 * 1, 1 * -1 - 1 * 0, 1 * 1 - 1 * -1};
  const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // n is the cross product of the surface's two edges, (-1, -1, 2). The absolute value accepts
  // either sign, since a plane's normal may point to either side.
  EXPECT_NEAR(std::fabs(mat[2][0] * n[0] + mat[2][1] * n[1] + mat[2][2] * n[2]) / ln, 1.0, 1e-12);
}
