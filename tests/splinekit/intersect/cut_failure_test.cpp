// The plane, self-, fence and curve-surface routines with the nth tracked
// allocation failing, at every n in turn: a failure reports a memory code,
// every x pointer is NULL or an array the caller frees, no tracked block is
// left behind, the tolerance table is as it was; the run without a failure
// gives the full answer.
#include <cstring>

#include "cut_fixture.h"
#include "tests/support/fail_loop.h"

using namespace xtest;

namespace {

// The only codes accepted while an allocation is made to fail; any other nonzero code fails the
// test.
bool cut_memory_code(BSrc rc) { return rc == BSNOMEMORY || rc == BSNOSTKMEMORY; }

// Copies the tolerance table when built and compares it byte for byte later. It does not restore
// anything. Built once before a failure loop, it holds every run to the same starting state, so a
// change left by one run still shows in the next.
struct TableGuard {
  double saved[BS_NUM_PARAMETERS];
  TableGuard() { std::memcpy(saved, BSparameters, sizeof saved); }
  bool same() const { return std::memcmp(saved, BSparameters, sizeof saved) == 0; }
};

Owned wave_curve(int n) {
  std::vector<double> p;
  // The y coordinate of the poles jumps between -0.3 and 0.3, so the curve swings across a plane
  // near y = 0 again and again, and the number of crossings grows with n.
  for (int i = 0; i < n; ++i) p.insert(p.end(), {0.05 * i, (i % 2 ? 0.3 : -0.3), 0.1 * std::sin(0.3 * i)});
  return make(4, clamped_knots(4, n), p);
}

}  // namespace

TEST_F(IntersectTest, PlaneCurveUnderAllocationFailures) {
  Owned cv = wave_curve(150);
  const PlaneCut ref = plane_cut(cv->cv, {0, 0.01, 0}, {0, 1, 0});
  ASSERT_EQ(ref.rc, 0);
  // Keeps the case large: the failure loop is meant to run on an answer of more than 100 points.
  ASSERT_GT(ref.pts.size(), 100u);
  TableGuard table;
  failtest::fail_each("plane and curve", failtest::nth_alloc(), [&] {
    const PlaneCut r = plane_cut(cv->cv, {0, 0.01, 0}, {0, 1, 0});
    EXPECT_TRUE(table.same());
    if (r.rc != 0) EXPECT_TRUE(cut_memory_code(r.rc)) << r.rc;
    else EXPECT_EQ(r.pts.size(), ref.pts.size());
    // Counted after plane_cut has returned, so the helper has to have freed every array it was
    // handed. cv is still alive here and must not be among the tracked blocks.
    EXPECT_EQ(BSlist_al.number, 0);
    return r.rc == 0;
  });
}

TEST_F(IntersectTest, SelfIntersectionUnderAllocationFailures) {
  // Loops of a prolate cycloid, and a straight curve running back (overlaps).
  Owned loops = hermite([](double s) { return P3{s - 2 * std::sin(s), 1 - 2 * std::cos(s), 0.1 * std::cos(s)}; },
                        [](double s) { return P3{1 - 2 * std::cos(s), 2 * std::sin(s), -0.1 * std::sin(s)}; }, 0.0,
                        6 * kPi, 60);
  // The last leg returns from x = 3 to x = 0.5 along the x axis and so lies on top of the three
  // legs before it, across their corners at 1 and 2.
  Owned back = polyline({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0.5, 0, 0}});
  // A straight quadratic whose poles have x = 0, 2, 1, 3. It climbs to x = 1.6, falls back to 1.4
  // and then runs on to 3, so the stretch between 1.4 and 1.6 is covered three times.
  Owned straight = make(3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 2, 0, 0, 1, 0, 0, 3, 0, 0});
  for (TRVbsp_curve *cv : {&loops->cv, &back->cv, &straight->cv}) {
    const SelfCut ref = self_cut(*cv);
    ASSERT_EQ(ref.rc, 0);
    TableGuard table;
    failtest::fail_each("self-intersection", failtest::nth_alloc(), [&] {
      const SelfCut r = self_cut(*cv);  // frees whatever came back
      EXPECT_TRUE(table.same());
      if (r.rc != 0) {
        EXPECT_TRUE(cut_memory_code(r.rc)) << r.rc;
      } else {
        EXPECT_EQ(r.a.size(), ref.a.size());
        EXPECT_EQ(r.c.size(), ref.c.size());
      }
      // Checked on every run, failed or not.
      EXPECT_TRUE(r.all_null_when_empty);
      EXPECT_EQ(BSlist_al.number, 0);
      return r.rc == 0;
    });
  }
}

TEST_F(IntersectTest, FencesUnderAllocationFailures) {
  // A right prism of more than 100 polygon points and a curve of 120 poles;
  // a curve prism crossed by a curve.
  std::vector<P3> ring;
  for (int i = 0; i < 120; ++i) ring.push_back({std::cos(2 * kPi * i / 120), std::sin(2 * kPi * i / 120), 0});
  // Repeating the first point closes the polygon, which then has 121 points.
  ring.push_back(ring[0]);
  TRVrt_prism rp{};
  // Entries 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this is the identity and the
  // prism stands where its polygon lies, from z = 0 to z = 1.
  for (int i = 0; i < 16; ++i) rp.matrix[i] = i % 5 == 0 ? 1.0 : 0.0;
  rp.polygon.num_points = static_cast<TRVlong>(ring.size());
  // The prism borrows the storage of ring. Adding points to ring after this could move the storage
  // and leave the pointer dangling.
  rp.polygon.points = reinterpret_cast<TRVpoint *>(ring.data());
  rp.height = 1.0;
  std::vector<double> p;
  // x runs from -0.5 to about 1.29 while z stays between 0.2 and 0.8. The curve starts inside and
  // leaves through the side wall, not through the bottom or the top.
  for (int i = 0; i < 120; ++i) p.insert(p.end(), {-0.5 + 0.015 * i, 0.2 * std::sin(0.2 * i), 0.5 + 0.3 * std::cos(0.1 * i)});
  Owned cv = make(4, clamped_knots(4, 120), p);
  // All poles lie well inside the unit circle and between z = 0.3 and z = 0.6. A B-spline stays
  // within the hull of its poles, so this curve is inside both prisms.
  Owned inner = make(4, clamped_knots(4, 6), {-0.2, 0, 0.3, -0.1, 0.1, 0.4, 0, 0, 0.5, 0.1, -0.1, 0.6, 0.2, 0, 0.5, 0.3, 0.1, 0.4});
  Owned base = circle({0, 0, 0}, 1.0, {0, 0, 1});
  // Set before the curve is copied into cp below; a later change to base->cv would not reach the
  // prism.
  base->cv.planar = 1;
  TRVcv_prism cp{};
  for (int i = 0; i < 16; ++i) cp.matrix[i] = i % 5 == 0 ? 1.0 : 0.0;
  cp.curve = base->cv;
  cp.height = 1.0;
  Owned crossing = make(4, clamped_knots(4, 5), {0, 0, 0.5, 0.5, 0.3, 0.6, 1.0, -0.2, 0.4, 1.5, 0.1, 0.5, 2, 0, 0.5});
  struct Case {
    const char *what;
    std::function<BSrc(int *)> run;
    // The value the routine should store through ind: 2 for a curve that crosses the fence, 1 for
    // one that lies inside.
    int expect;
  } cases[] = {
      {"right prism, crossing curve", [&](int *ind) { BSrc rc = 0; BScv_in_fnc(&rp, &cv->cv, ind, &rc); return rc; }, 2},
      {"right prism, curve inside", [&](int *ind) { BSrc rc = 0; BScv_in_fnc(&rp, &inner->cv, ind, &rc); return rc; }, 1},
      {"curve prism, crossing curve", [&](int *ind) { BSrc rc = 0; BScvincvfnc(&cp, &crossing->cv, ind, &rc); return rc; }, 2},
      {"curve prism, curve inside", [&](int *ind) { BSrc rc = 0; BScvincvfnc(&cp, &inner->cv, ind, &rc); return rc; }, 1},
  };
  for (const Case &c : cases) {
    // Neither expected answer is -1, so a routine that returns without writing ind is noticed.
    int ind = -1;
    ASSERT_EQ(c.run(&ind), 0) << c.what;
    ASSERT_EQ(ind, c.expect) << c.what;
    TableGuard table;
    failtest::fail_each(c.what, failtest::nth_alloc(), [&] {
      int got = -1;
      const BSrc rc = c.run(&got);
      EXPECT_TRUE(table.same()) << c.what;
      if (rc != 0) EXPECT_TRUE(cut_memory_code(rc)) << c.what << ": " << rc;
      else EXPECT_EQ(got, c.expect) << c.what;
      EXPECT_EQ(BSlist_al.number, 0) << c.what;
      return rc == 0;
    });
  }
}

TEST_F(IntersectTest, CurveSurfaceUnderAllocationFailures) {
  HeightField h = height_field(23, 23, 0, 4, 0, 4, [](double x, double y) { return 0.15 * std::sin(3.1 * x) * std::cos(2.3 * y); });
  std::vector<double> p;
  // The poles alternate between z = -0.25 and z = 0.25 around a surface that stays within 0.15 of
  // z = 0, which gives many crossings. x and y stay inside the 0 to 4 square, so the same curve
  // also serves the flat surface.
  for (int i = 0; i < 40; ++i) p.insert(p.end(), {0.1 + 0.095 * i, 2 + 1.5 * std::sin(0.4 * i), 0.25 * (i % 2 ? 1 : -1)});
  Owned general = make(4, clamped_knots(4, 40), p);
  OwnedSurface plane = flat({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  OwnedSurface sp = sphere({0, 0, 0}, 1.0);
  // Passes through the unit sphere at y = 0.1, z = 0.2 and meets it twice, near x = -0.97 and x =
  // 0.97. That is one more point than the room given to it below.
  Owned seg = line({-2, 0.1, 0.2}, {2, 0.1, 0.2});
  Owned diagonal = make(4, clamped_knots(4, 6), {0, 0, -1, 0.8, 0.8, -0.2, 1.6, 1.6, 0.5, 2.4, 2.4, -0.5, 3.2, 3.2, 0.4, 4, 4, -0.3});
  struct Case {
    const char *what;
    TRVbsp_curve *cv;
    TRVbsp_surface *sf;
    // Room for points, chosen smaller than the answer. The check on ref.pts below makes sure of
    // that, so the result arrays have to be allocated and their failures are covered as well.
    int cap;
  } cases[] = {
      {"general path", &general->cv, &h.s->sf, 2},
      {"planar path", &general->cv, &plane->sf, 2},
      {"line path", &seg->cv, &sp->sf, 1},
      {"turned pair", &diagonal->cv, &h.s->sf, 1},
  };
  for (const Case &c : cases) {
    const SurfaceHits ref = surface_cut(*c.cv, *c.sf, true, c.cap);
    ASSERT_EQ(ref.rc, 0) << c.what;
    ASSERT_GT(ref.pts.size(), static_cast<size_t>(c.cap)) << c.what;
    TableGuard table;
    failtest::fail_each(c.what, failtest::nth_alloc(), [&] {
      const SurfaceHits r = surface_cut(*c.cv, *c.sf, true, c.cap);
      EXPECT_TRUE(table.same()) << c.what;
      // Holds for failed runs too: whatever the routine left in the x pointers has to be NULL or
      // an array that can be freed.
      EXPECT_TRUE(r.x_pointers_ok) << c.what;
      if (r.rc != 0) EXPECT_TRUE(cut_memory_code(r.rc)) << c.what << ": " << r.rc;
      else EXPECT_EQ(r.pts.size(), ref.pts.size()) << c.what;
      EXPECT_EQ(BSlist_al.number, 0) << c.what;
      return r.rc == 0;
    });
  }
}

TEST_F(IntersectTest, ProjectionUnderAllocationFailures) {
  OwnedSurface sp = sphere({0, 0, 0}, 1.0);
  std::vector<P3> pts;
  // The points lie at z = 3 above the sphere, with x from -0.6 to about 0.59 and y within 0.3.
  // Along the slightly tilted direction each line passes right through the sphere and meets it
  // twice.
  for (int i = 0; i < 150; ++i) pts.push_back({-0.6 + 0.008 * i, 0.3 * std::sin(0.1 * i), 3});
  const P3 vec{0.05, 0, -1};
  // The knots at order - 1 and at the number of poles bound the range on which a B-spline is
  // defined, so the whole surface is searched in both directions.
  const double ur[2] = {sp->sf.u_knots[sp->sf.u_order - 1], sp->sf.u_knots[sp->sf.u_num_poles]};
  const double vr[2] = {sp->sf.v_knots[sp->sf.v_order - 1], sp->sf.v_knots[sp->sf.v_num_poles]};
  auto run = [&](int *total, BSrc *rc) {
    // Starting at -1 makes a count that was never written lower the sum, so it cannot pass for a
    // point without hits.
    std::vector<int> num(pts.size(), -1);
    TRVpoint small[4];
    double uv[4][2];
    TRVboolean had = 7;
    // A non-NULL filler that the routine must replace. The checks below name a pointer left
    // untouched before it reaches BSdbgfree.
    TRVpoint *x = reinterpret_cast<TRVpoint *>(8);
    double(*xuv)[2] = reinterpret_cast<double(*)[2]>(8);
    BSpjmptssf(&sp->sf, static_cast<int>(pts.size()), reinterpret_cast<const TRVpoint *>(pts.data()), 1,
               reinterpret_cast<const TRVpoint *>(&vec), ur, vr, TRUE, 4, small, uv, &had, num.data(), &x, &xuv, rc);
    EXPECT_TRUE(x == nullptr || had) << "an x pointer neither NULL nor handed out";
    EXPECT_NE(x, reinterpret_cast<TRVpoint *>(8));
    EXPECT_NE(xuv, reinterpret_cast<double(*)[2]>(8));
    if (x) BSdbgfree(x);
    if (xuv) BSdbgfree(xuv);
    *total = 0;
    // After a failure some counts may still be -1, so the total is compared only when the code is
    // 0.
    for (int n : num) *total += n;
  };
  int ref = 0;
  BSrc rc = 0;
  run(&ref, &rc);
  ASSERT_EQ(rc, 0);
  // 150 points with two hits each. The caller's arrays hold 4, so the results have to go into
  // allocated arrays.
  ASSERT_EQ(ref, 300);
  TableGuard table;
  failtest::fail_each("projection", failtest::nth_alloc(), [&] {
    int total = 0;
    BSrc code = 0;
    run(&total, &code);
    EXPECT_TRUE(table.same());
    if (code != 0) EXPECT_TRUE(cut_memory_code(code)) << code;
    else EXPECT_EQ(total, ref);
    EXPECT_EQ(BSlist_al.number, 0);
    return code == 0;
  });
}
