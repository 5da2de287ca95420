// Fences: points against closed polygons and curves (BSpt_in_plg,
// BSpt_in_cv), arrays of points against prisms (BSpts_infnc, BSptsincfnc)
// and whole curves against prisms (BScv_in_fnc, BScvincvfnc): the rules of
// the routines as tables, placed by rigid motions, and a curve's class
// against the classes of its dense samples.
#include "cut_fixture.h"

using namespace xtest;

namespace {

// A rigid motion as a prism matrix (rows; fence to model coordinates).
void motion_matrix(const Motion &m, double *matrix) {
  // The motion is p -> R p + t, so the image of the origin is t itself. With it in hand, the
  // images of the unit vectors give the rotation without knowing the axis or angle.
  const P3 o = m.apply(P3{0, 0, 0}.data());
  for (int c = 0; c < 3; ++c) {
    P3 e{0, 0, 0};
    e[c] = 1.0;
    const P3 r = m.apply(e.data());
    // Subtracting the image of the origin leaves column c of the rotation. The matrix is stored
    // row by row, so entry (row, c) sits at 4 * row + c.
    for (int row = 0; row < 3; ++row) matrix[4 * row + c] = r[row] - o[row];
  }
  // The translation fills the fourth column, entries 3, 7 and 11. A default Motion therefore gives
  // the identity matrix.
  for (int row = 0; row < 3; ++row) matrix[4 * row + 3] = o[row];
  matrix[12] = matrix[13] = matrix[14] = 0.0;
  matrix[15] = 1.0;
}

// A prism over a polygon together with the motion that places it. The tests state points and
// curves in fence coordinates, with the base at z = 0; point() and curve() carry them through the
// same motion that went into rp.matrix before asking the library.
struct RightPrism {
  // Storage that rp.polygon.points refers to. It must not grow or be reassigned after
  // construction, or the record is left with a dangling pointer.
  std::vector<P3> pts;
  TRVrt_prism rp{};
  Motion motion;
  RightPrism(const std::vector<std::array<double, 2>> &xy, double height, const Motion &m = Motion{}) : motion(m) {
    for (const auto &p : xy) pts.push_back({p[0], p[1], 0.0});
    // The first corner is repeated to close the polygon, so the six corners of kL become seven
    // points.
    pts.push_back({xy[0][0], xy[0][1], 0.0});
    rp.polygon.num_points = static_cast<TRVlong>(pts.size());
    // The address is taken only after the last push_back, since an earlier one could be
    // invalidated by a reallocation.
    rp.polygon.points = reinterpret_cast<TRVpoint *>(pts.data());
    rp.height = height;
    motion_matrix(m, rp.matrix);
  }
  // A copied record would still point into the pts of the object it came from, so copying is ruled
  // out.
  RightPrism(const RightPrism &) = delete;
  // A point given in fence coordinates, in model coordinates.
  P3 model(const P3 &local) const { return motion.apply(local.data()); }
  // Classifies one point through the array routine, with null weights for Cartesian input. The
  // answer is 1 within the prism or on its boundary and 0 outside; the start value -1 shows up a
  // call that wrote nothing.
  int point(const P3 &local) {
    const P3 p = model(local);
    const TRVpoint q = {p[0], p[1], p[2]};
    int ind = -1;
    BSrc rc = 0;
    BSpts_infnc(1, &q, nullptr, &rp, &ind, &rc);
    EXPECT_EQ(rc, 0);
    return ind;
  }
  // Classifies a curve given in fence coordinates: 0 outside, 1 inside, 2 meeting the boundary. A
  // caller that passes rc_out takes over the check of the return code; otherwise any code but 0
  // fails the test.
  int curve(const TRVbsp_curve &local, BSrc *rc_out = nullptr) {
    Owned cv = moved(local, motion);
    int ind = -1;
    BSrc rc = 0;
    BScv_in_fnc(&rp, &cv->cv, &ind, &rc);
    if (rc_out) *rc_out = rc;
    else EXPECT_EQ(rc, 0);
    return ind;
  }
};

// Classifies a point against a closed point list: 0 outside, 1 inside, 2 on the boundary within
// dist_tol. The orientation is a by-value parameter, so what the routine writes back to it is lost
// to the caller; a test that wants it has to call BSpt_in_plg itself.
int in_polygon(const std::vector<P3> &pts, const P3 &p, TRVboolean known = FALSE, TRVboolean orient = TRUE,
               BSrc *rc_out = nullptr) {
  TRVpolyline poly{static_cast<TRVlong>(pts.size()), reinterpret_cast<TRVpoint *>(const_cast<P3 *>(pts.data()))};
  int ind = -1;
  BSrc rc = 0;
  BSpt_in_plg(poly, p.data(), known, &orient, &ind, &rc);
  if (rc_out) *rc_out = rc;
  else EXPECT_EQ(rc, 0);
  return ind;
}

// Lifts corners to z = 0 and repeats the first at the end. The list must not be empty, as xy[0] is
// read.
std::vector<P3> closed(const std::vector<std::array<double, 2>> &xy) {
  std::vector<P3> out;
  for (const auto &p : xy) out.push_back({p[0], p[1], 0.0});
  out.push_back({xy[0][0], xy[0][1], 0.0});
  return out;
}

// An L-shaped hexagon (counter-clockwise): its reflex vertex is (1, 1).
const std::vector<std::array<double, 2>> kL = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

}  // namespace

TEST_F(IntersectTest, PointInPolygonRules) {
  const auto ccw = closed(kL);
  // Reversing the corner list also moves the closing vertex: the counter-clockwise polygon closes
  // at (0, 0), this one at (0, 2). The rows about the closing vertex thus exercise it in the first
  // polygon only.
  std::vector<std::array<double, 2>> rev(kL.rbegin(), kL.rend());
  const auto cw = closed(rev);
  struct Row {
    const char *what;
    P3 p;
    int ind;
  } rows[] = {
      {"inside", {0.5, 0.5, 0}, 1},
      {"inside the other arm", {0.5, 1.7, 0}, 1},
      {"outside in the notch", {1.5, 1.5, 0}, 0},
      {"on an edge", {1.5, 0, 0}, 2},
      {"within dist_tol of an edge, inside", {1.5, 5e-7, 0}, 2},
      {"within dist_tol outside an edge on the box", {2 + 5e-7, 0.5, 0}, 2},
      {"just beyond dist_tol outside the box edge", {2 + 2e-6, 0.5, 0}, 0},
      {"on the closing vertex", {0, 0, 0}, 2},
      {"nearest the reflex vertex, inside", {0.9, 0.9, 0}, 1},
      {"nearest the reflex vertex, outside", {1.2, 1.2, 0}, 0},
      {"nearest a convex vertex, outside", {2.3, 1.4, 0}, 0},
      {"nearest the closing vertex, outside", {-0.3, -0.2, 0}, 0},
      {"nearest the closing vertex, inside", {0.01, 0.02, 0}, 1},
      {"far outside", {9, 9, 0}, 0},
      {"above the plane", {0.5, 0.5, 0.1}, 0},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(in_polygon(ccw, r.p), r.ind) << r.what << " (counter-clockwise)";
    EXPECT_EQ(in_polygon(cw, r.p), r.ind) << r.what << " (clockwise)";
    // A wrong orientation given as known swaps inside and outside (of the
    // points that the box test does not settle).
    const int swapped = in_polygon(ccw, r.p, TRUE, FALSE);
    // The box of the L is [0, 2] x [0, 2] in the plane z = 0, widened by 1e-6. The notch point
    // (1.5, 1.5) is in it, so a wrong orientation turns its 0 into 1, while (2.3, 1.4) is beyond
    // it and stays 0.
    const bool in_box = r.p[0] > -1e-6 && r.p[0] < 2 + 1e-6 && r.p[1] > -1e-6 && r.p[1] < 2 + 1e-6 && r.p[2] == 0;
    // Boundary points are left out here, because 1 - ind only makes sense for the classes 0 and 1.
    if (r.ind != 2 && in_box) {
      EXPECT_EQ(swapped, 1 - r.ind) << r.what << " (wrong orientation)";
    }
    if (!in_box) {
      EXPECT_EQ(swapped, 0) << r.what;
    }
  }
  // Neither TRUE nor FALSE, so the value found afterwards must have been written by the routine.
  TRVboolean orient = 7;
  TRVpolyline poly{static_cast<TRVlong>(cw.size()), reinterpret_cast<TRVpoint *>(const_cast<P3 *>(cw.data()))};
  int ind = 0;
  BSrc rc = 0;
  BSpt_in_plg(poly, P3{0.5, 0.5, 0}.data(), FALSE, &orient, &ind, &rc);
  EXPECT_EQ(orient, FALSE) << "the orientation worked out is returned";

  // A polygon that does not close.
  std::vector<P3> open = ccw;
  // The gap of 1e-5 is well above the 2e-6 that the rows above already treat as beyond dist_tol.
  open.back()[0] += 1e-5;
  // The comma operator runs the call first, which fills rc, and then yields rc for the comparison.
  // Passing &rc also keeps in_polygon from expecting success.
  EXPECT_EQ((in_polygon(open, {0.5, 0.5, 0}, FALSE, TRUE, &rc), rc), BSINARG);
}

// Unlike BSpt_in_plg, the array routine has no separate class for the boundary: points on a face,
// or within dist_tol of it, count as inside. The slanted motion makes every answer depend on the
// prism matrix.
TEST_F(IntersectTest, PointsAgainstRightPrisms) {
  const Motion m{{1, -2, 0.5}, 0.8, {3, -1, 2}};
  RightPrism prism(kL, 1.5, m);
  struct Row {
    const char *what;
    P3 local;
    int ind;
  } rows[] = {
      {"inside", {0.5, 0.5, 0.7}, 1},
      {"on a side face", {1.5, 0, 0.7}, 1},
      {"on the top face", {0.5, 0.5, 1.5}, 1},
      {"within dist_tol above the top", {0.5, 0.5, 1.5 + 5e-7}, 1},
      {"above the top", {0.5, 0.5, 1.5 + 2e-6}, 0},
      {"below the bottom", {0.5, 0.5, -2e-6}, 0},
      {"in the notch", {1.5, 1.5, 0.7}, 0},
      {"far away", {10, 0, 0}, 0},
  };
  std::vector<P3> all;
  for (const Row &r : rows) {
    EXPECT_EQ(prism.point(r.local), r.ind) << r.what;
    const P3 p = prism.model(r.local);
    all.push_back({p[0], p[1], p[2]});
  }
  // The same points in one call, and with weights (homogeneous input).
  std::vector<int> inds(all.size(), -1);
  BSrc rc = 0;
  BSpts_infnc(static_cast<int>(all.size()), reinterpret_cast<const TRVpoint *>(all.data()), nullptr, &prism.rp, inds.data(), &rc);
  ASSERT_EQ(rc, 0);
  std::vector<double> w(all.size());
  std::vector<P3> hom = all;
  for (size_t i = 0; i < all.size(); ++i) {
    // Each point gets a weight of its own, 0.5, 1.5, 2.5 and so on, and its coordinates are
    // multiplied by it. Dividing by a neighbour's weight, or not at all, would put the point
    // somewhere else.
    w[i] = 0.5 + i;
    for (int c = 0; c < 3; ++c) hom[i][c] *= w[i];
  }
  std::vector<int> winds(all.size(), -1);
  BSpts_infnc(static_cast<int>(all.size()), reinterpret_cast<const TRVpoint *>(hom.data()), w.data(), &prism.rp, winds.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < all.size(); ++i) {
    // The points were collected in row order, so index i names the same case in rows, inds and
    // winds.
    EXPECT_EQ(inds[i], rows[i].ind) << rows[i].what;
    EXPECT_EQ(winds[i], rows[i].ind) << rows[i].what << " (weighted)";
  }

  // A rectangle prism: points well inside (and far away) by boxes.
  RightPrism box({{0, 0}, {4, 0}, {4, 3}, {0, 3}}, 2.0, m);
  std::vector<P3> inner;
  for (int i = 0; i < 150; ++i) {
    // The points run from (0.5, 0.5, 0.1) to (3.48, 1.99, 1.59) at i = 149, clear of every face of
    // the 4 x 3 x 2 prism.
    const P3 p = box.model({0.5 + 0.02 * i, 0.5 + 0.01 * i, 0.1 + 0.01 * i});
    inner.push_back({p[0], p[1], p[2]});
  }
  std::vector<int> ii(inner.size(), -1);
  BSpts_infnc(static_cast<int>(inner.size()), reinterpret_cast<const TRVpoint *>(inner.data()), nullptr, &box.rp, ii.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (int v : ii) EXPECT_EQ(v, 1);

  // A negative height: the array routine finds no point within it.
  RightPrism down(kL, -1.0);
  // The point lies between z = -1 and z = 0 and over the polygon, yet 0 is expected. The curve
  // routines differ here: they do accept a negative height, as a later test checks.
  EXPECT_EQ(down.point({0.5, 0.5, -0.5}), 0);
}

TEST_F(IntersectTest, PointsAgainstClosedCurves) {
  Owned c = circle({0, 0, 0}, 2.0, {0, 0, 1});
  // The circle comes out of copy(), which hands on phy_closed and periodic but not planar, so the
  // flag is set by hand.
  c->cv.planar = 1;
  const double t0 = start_of(c->cv);
  // The rows near the seam are derived from its actual position, so they hold wherever the circle
  // starts. Scaling by 0.9 or 1.1 gives radii of about 1.8 and 2.2, and the shift of 0.01 takes
  // the points off the ray through the seam in general.
  const P3 seam = at(c->cv, t0);
  struct Row {
    const char *what;
    P3 p;
    int ind;
  } rows[] = {
      {"centre", {0, 0, 0}, 1},
      {"inside near the seam", {seam[0] * 0.9, seam[1] * 0.9 + 0.01, 0}, 1},
      {"outside near the seam", {seam[0] * 1.1, seam[1] * 1.1 - 0.01, 0}, 0},
      {"on the curve", {0, 2, 0}, 2},
      {"within dist_tol of the curve", {0, -2 - 5e-7, 0}, 2},
      {"outside", {1.5, 1.5, 0}, 0},
      {"far outside", {0, 9, 0}, 0},
  };
  // The same circle run clockwise. The classes must not change, while the orientation handed back
  // must turn to FALSE.
  Owned r = reversed(c->cv);
  r->cv.planar = 1;
  r->cv.phy_closed = 1;
  for (const Row &row : rows)
    for (TRVbsp_curve *cv : {&c->cv, &r->cv}) {
      int ind = -1;
      TRVboolean orient = 0;
      BSrc rc = 0;
      BSpt_in_cv(cv, row.p.data(), FALSE, &orient, &ind, &rc);
      ASSERT_EQ(rc, 0) << row.what;
      EXPECT_EQ(ind, row.ind) << row.what << (cv == &c->cv ? "" : " (reversed)");
      EXPECT_EQ(orient, cv == &c->cv ? TRUE : FALSE);
    }
  // Not closed, not planar, a two-pole point curve.
  {
    Owned open = copy(c->cv);
    open->cv.planar = 1;
    // Only the flag is cleared; the poles still describe the full circle. The rejection therefore
    // rests on phy_closed and not on the geometry.
    open->cv.phy_closed = 0;
    int ind = 0;
    TRVboolean orient = 0;
    BSrc rc = 0;
    BSpt_in_cv(&open->cv, P3{0, 0, 0}.data(), FALSE, &orient, &ind, &rc);
    EXPECT_EQ(rc, BSINARG);
    // Both poles are (1, 1, 0), so the curve is a single point. The queried point coincides with
    // it and counts as on the curve, with orientation TRUE.
    Owned pt = make(2, {0, 0, 1, 1}, {1, 1, 0, 1, 1, 0});
    pt->cv.phy_closed = 1;
    pt->cv.planar = 1;
    BSpt_in_cv(&pt->cv, P3{1, 1, 0}.data(), FALSE, &orient, &ind, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ind, 2);
    EXPECT_EQ(orient, TRUE);
    // Flagged closed although its ends (1, 1, 0) and (2, 1, 0) are 1 apart, which must be refused.
    Owned seg = make(2, {0, 0, 1, 1}, {1, 1, 0, 2, 1, 0});
    seg->cv.phy_closed = 1;
    seg->cv.planar = 1;
    BSpt_in_cv(&seg->cv, P3{1, 1, 0}.data(), FALSE, &orient, &ind, &rc);
    EXPECT_EQ(rc, BSINARG);
  }
  // The array routine, including a point within dist_tol outside the curve
  // where the curve touches its pole box.
  TRVcv_prism prism{};
  motion_matrix(Motion{}, prism.matrix);
  // This copies the record but not its arrays: the prism goes on using the poles and knots owned
  // by c, which has to outlive it.
  prism.curve = c->cv;
  prism.height = 1.0;
  // In order: well inside, within dist_tol outside the circle, just beyond dist_tol, above the
  // height of 1, and on the top plane at radius sqrt(1.9 * 1.9 + 0.1 * 0.1), about 1.903, which
  // counts as inside.
  const TRVpoint pts[] = {{0, 0, 0.5}, {2 + 5e-7, 0, 0.5}, {2 + 2e-6, 0, 0.5}, {0, 0, 1.5}, {1.9, 0.1, 1.0}};
  const int expect[] = {1, 1, 0, 0, 1};
  int inds[5];
  BSrc rc = 0;
  BSptsincfnc(5, pts, nullptr, &prism, inds, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(inds[i], expect[i]) << "point " << i;
}

TEST_F(IntersectTest, CurvesAgainstRightPrisms) {
  const Motion m{{0.3, 1, -0.4}, 1.1, {-2, 5, 1}};
  RightPrism prism(kL, 1.0, m);
  // A rectangle fills its own bounding box, so boxes alone can show that a curve is inside. The
  // box of the L also covers the notch and proves nothing of the kind.
  RightPrism rect({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 1.0, m);
  // A curve lying in a cap plane over the polygon counts as inside, not as crossing. In the row
  // beyond the edge, x peaks at 0.25 * 1.5 + 0.5 * 2.5 + 0.25 * 1.5 = 2 where y = 1.5; the face at
  // x = 2 ends at y = 1, so meeting its plane there leaves the class at 0.
  struct Row {
    const char *what;
    RightPrism *prism;
    std::function<Owned()> curve;
    int ind;
  } rows[] = {
      {"apart", &prism, [] { return line({5, 5, 0.5}, {6, 7, 0.5}); }, 0},
      {"inside a rectangle (boxes)", &rect, [] { return line({0.5, 0.5, 0.2}, {1.5, 0.6, 0.8}); }, 1},
      {"inside the L, touching nothing", &prism,
       [] { return make(3, {0, 0, 0, 1, 1, 1}, {0.2, 0.2, 0.2, 0.8, 0.5, 0.5, 0.3, 1.8, 0.7}); }, 1},
      {"through a side face", &prism, [] { return line({0.5, 0.5, 0.5}, {0.5, -1, 0.5}); }, 2},
      {"through a side plane beyond the edge", &prism,
       [] { return make(3, {0, 0, 0, 1, 1, 1}, {1.5, 1.3, 0.5, 2.5, 1.5, 0.5, 1.5, 1.7, 0.5}); }, 0},
      {"through the top face", &prism, [] { return line({0.5, 0.5, 0.5}, {0.6, 0.4, 3}); }, 2},
      {"through the top plane beside the prism", &prism, [] { return line({3, 3, 0.5}, {3, 3.5, 3}); }, 0},
      {"in the top plane over the polygon", &prism, [] { return line({0.2, 0.3, 1}, {0.7, 0.6, 1}); }, 1},
      {"in the top plane beside it", &prism, [] { return line({1.3, 1.4, 1}, {1.8, 1.9, 1}); }, 0},
      {"in the bottom plane crossing an edge", &prism, [] { return line({0.5, 0.5, 0}, {0.5, -0.5, 0}); }, 2},
      {"in the notch", &prism, [] { return line({1.3, 1.4, 0.5}, {1.8, 1.9, 0.5}); }, 0},
      {"a point curve inside", &prism, [] { return make(2, {0, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}); }, 1},
      {"a point curve outside", &prism, [] { return make(2, {0, 0, 1, 1}, {1.5, 1.5, 0.5, 1.5, 1.5, 0.5}); }, 0},
  };
  for (const Row &r : rows) {
    Owned cv = r.curve();
    EXPECT_EQ(r.prism->curve(cv->cv), r.ind) << r.what;
    // The class must not depend on the direction in which the curve is run.
    Owned back = reversed(cv->cv);
    EXPECT_EQ(r.prism->curve(back->cv), r.ind) << r.what << " (reversed)";
  }
  // Two equal consecutive polygon points: BSDEGENERATE.
  RightPrism dup({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0);
  BSrc rc = 0;
  Owned cv = line({0.5, 0.5, 0.5}, {0.6, 0.6, 0.5});
  // The class is ignored; only the code matters, and passing &rc stops the helper from expecting
  // 0.
  dup.curve(cv->cv, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
}

TEST_F(IntersectTest, CurvesAgainstPrismsOfNegativeHeight) {
  // A curve prism of height -1 contains what the prism of height 1 mirrored
  // below the boundary contains; for a point curve too (its classification
  // used to assume a positive height and gave 0 below the boundary).
  RightPrism up(kL, 1.0), down(kL, -1.0);
  // Built by a lambda with emplace_back because the pairs hold unique_ptrs, which cannot be copied
  // out of a braced initializer list.
  const std::vector<std::pair<Owned, int>> cases = [] {
    std::vector<std::pair<Owned, int>> v;
    v.emplace_back(line({0.5, 0.5, 0.5}, {0.6, 0.4, 0.7}), 1);
    v.emplace_back(line({0.5, 0.5, 0.5}, {0.6, 0.4, 3}), 2);
    v.emplace_back(line({1.5, 1.5, 0.5}, {1.6, 1.7, 0.7}), 0);
    v.emplace_back(make(2, {0, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}), 1);
    v.emplace_back(make(2, {0, 0, 1, 1}, {0.5, 0.5, 1.5, 0.5, 0.5, 1.5}), 0);
    return v;
  }();
  for (const auto &[cv, ind] : cases) {
    EXPECT_EQ(up.curve(cv->cv), ind);
    std::vector<double> p = cartesian(cv->cv);
    // Every third value from index 2 is a z coordinate. Negating it mirrors the curve in the base
    // plane, so (0.5, 0.5, 0.5) becomes (0.5, 0.5, -0.5), inside the prism from z = -1 to 0.
    for (size_t k = 2; k < p.size(); k += 3) p[k] = -p[k];
    Owned flipped = make(cv->cv.order, knots_of(cv->cv), p);
    EXPECT_EQ(down.curve(flipped->cv), ind);
  }
  // The same for a curve prism.
  Owned base = circle({0, 0, 0}, 1.0, {0, 0, 1});
  base->cv.planar = 1;
  TRVcv_prism cp{};
  motion_matrix(Motion{}, cp.matrix);
  cp.curve = base->cv;
  cp.height = -1.0;
  // A point curve at radius sqrt(0.05), about 0.22, and halfway down the prism, hence inside.
  Owned below = make(2, {0, 0, 1, 1}, {0.2, 0.1, -0.5, 0.2, 0.1, -0.5});
  int ind = -1;
  BSrc rc = 0;
  BScvincvfnc(&cp, &below->cv, &ind, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ind, 1);
  // Starts inside the downward prism and leaves it through the base plane z = 0, hence 2.
  Owned crossing = line({0.2, 0.1, -0.5}, {0.2, 0.1, 0.5});
  BScvincvfnc(&cp, &crossing->cv, &ind, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ind, 2);
}

TEST_F(IntersectTest, CurvesAgainstCurvePrisms) {
  const Motion m{{1, 1, 1}, 0.6, {1, 2, 3}};
  Owned base = circle({0, 0, 0}, 2.0, {0, 0, 1});
  base->cv.planar = 1;
  TRVcv_prism prism{};
  motion_matrix(m, prism.matrix);
  prism.curve = base->cv;
  prism.height = 1.0;
  // Touching is enough for class 2: the line x = 2 meets the circle of radius 2 only at (2, 0) and
  // is outside everywhere else. Crossing the extended side surface at z = 1.5, above the height of
  // 1, does not count.
  struct Row {
    const char *what;
    std::function<Owned()> curve;
    int ind;
  } rows[] = {
      {"apart", [] { return line({5, 5, 0.5}, {6, 7, 0.5}); }, 0},
      {"inside", [] { return make(3, {0, 0, 0, 1, 1, 1}, {-1, 0, 0.2, 0, 1, 0.9, 1, 0, 0.3}); }, 1},
      {"through the side surface", [] { return line({0, 0, 0.5}, {3, 0, 0.5}); }, 2},
      {"across the side surface above the prism", [] { return line({0, 0, 1.5}, {3, 0, 1.5}); }, 0},
      {"through the top face", [] { return line({0.5, 0.5, 0.5}, {0.5, 0.7, 2}); }, 2},
      {"through the bottom face", [] { return line({0.5, 0.5, 0.5}, {0.5, 0.7, -2}); }, 2},
      {"in the top plane inside", [] { return line({-1, 0, 1}, {1, 0.5, 1}); }, 1},
      {"in the top plane outside", [] { return line({2.5, 0, 1}, {3, 0.5, 1}); }, 0},
      {"beside the prism", [] { return make(3, {0, 0, 0, 1, 1, 1}, {2.5, -1, 0.5, 3.5, 0, 0.5, 2.5, 1, 0.5}); }, 0},
      {"touching the side surface", [] { return line({2, -1, 0.5}, {2, 1, 0.5}); }, 2},
  };
  for (const Row &r : rows) {
    Owned local = r.curve();
    Owned cv = moved(local->cv, m);
    int ind = -1;
    BSrc rc = 0;
    BScvincvfnc(&prism, &cv->cv, &ind, &rc);
    ASSERT_EQ(rc, 0) << r.what;
    EXPECT_EQ(ind, r.ind) << r.what;
  }
  // Height 0: the side surface and the samples alone.
  prism.height = 0.0;
  // Both lines lie in the base plane. The first stays within radius 2; the second runs from the
  // centre to x = 3 and so leaves the circle. The temporaries may go at the end of the statement
  // because moved() builds new curves.
  Owned flat_in = moved(line({-1, 0, 0}, {1, 0.5, 0})->cv, m), flat_cross = moved(line({0, 0, 0}, {3, 0, 0})->cv, m);
  int ind = -1;
  BSrc rc = 0;
  BScvincvfnc(&prism, &flat_in->cv, &ind, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ind, 1);
  BScvincvfnc(&prism, &flat_cross->cv, &ind, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ind, 2);
}

TEST_F(IntersectTest, CurveClassAgreesWithItsDenseSamples) {
  // Random cubics against a star-shaped prism (both orientations): a curve
  // whose samples are all inside is 1, all outside 0; a curve with samples
  // on both sides is 2.
  std::vector<std::array<double, 2>> star;
  for (int i = 0; i < 10; ++i) {
    // Ten vertices 36 degrees apart alternate between radius 1 and 0.45, which gives five points
    // with reflex corners between them.
    const double a = 2 * kPi * i / 10, r = i % 2 ? 0.45 : 1.0;
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  std::vector<std::array<double, 2>> rstar(star.rbegin(), star.rend());
  const Motion m{{2, 1, 3}, 0.4, {1, -1, 0.5}};
  RightPrism p1(star, 0.8, m), p2(rstar, 0.8, m);
  // The fixed seed repeats the same curves on every run, so the limits on the counts below are not
  // a matter of luck.
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> c(-1.3, 1.3), z(-0.4, 1.2);
  int counts[3] = {0, 0, 0}, grazing = 0;
  for (int i = 0; i < 300; ++i) {
    const double s = i % 3 == 0 ? 0.2 : 1.0;  // some small curves, often wholly on one side
    double ox = c(gen), oy = c(gen), oz = z(gen);
    // Every sixth curve. Its poles keep |x| and |y| within 0.15 * 1.3 + 0.13 = 0.325 and z between
    // 0.24 and 0.72, inside the height of 0.8, so that enough curves end up in class 1.
    if (i % 3 == 0 && i % 2 == 0) {  // small curves in the star's core
      ox *= 0.15;
      oy *= 0.15;
      oz = 0.4 + 0.2 * oz;
    }
    std::vector<double> p;
    // Elements of a braced list are evaluated from left to right, so the draws are always taken in
    // the order x, y, z. Subtracting 0.4 centres the z range of -0.4 to 1.2 on zero.
    for (int k = 0; k < 5; ++k) p.insert(p.end(), {ox + s * c(gen) * 0.5, oy + s * c(gen) * 0.5, oz + s * (z(gen) - 0.4) * 0.5});
    Owned local = make(4, clamped_knots(4, 5), p);
    for (RightPrism *prism : {&p1, &p2}) {
      const int ind = prism->curve(local->cv);
      // Stops before -1, the start value in curve(), could be used as an index into counts.
      ASSERT_GE(ind, 0);
      int in = 0, out = 0;
      // 401 samples including both ends, each classified by the point routine, which serves as the
      // independent answer.
      for (int k = 0; k <= 400; ++k) {
        const P3 q = at(local->cv, start_of(local->cv) + (end_of(local->cv) - start_of(local->cv)) * k / 400.0);
        (prism->point(q) ? in : out)++;
      }
      // Samples on both sides prove a crossing. Samples on one side only do not exclude one, so a
      // 2 is then tallied as grazing, while a 0 or 1 has to match the side the samples are on.
      if (in > 0 && out > 0) EXPECT_EQ(ind, 2) << "curve " << i;
      else if (ind != 2) EXPECT_EQ(ind, in > 0 ? 1 : 0) << "curve " << i;
      else ++grazing;  // touches the boundary between samples
      counts[ind]++;
    }
  }
  std::printf("curves against a star prism: %d outside, %d inside, %d crossing (%d between samples)\n", counts[0],
              counts[1], counts[2], grazing);
  // Of the 600 classifications, 300 curves against two prisms, at most 3 may be a 2 that the
  // samples do not confirm. Without this limit, a routine that answered 2 too often would pass.
  EXPECT_LE(grazing, 3);
  // Each class must turn up more than 20 times, or the agreement above would say little about it.
  EXPECT_GT(counts[0], 20);
  EXPECT_GT(counts[1], 20);
  EXPECT_GT(counts[2], 20);
}
