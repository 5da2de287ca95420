// One table of awkward curves for the constant-distance offset: every row
// offset to both sides, with sharp and rounded corners, with each loop code,
// once in the xy-plane and once tilted out of it (the same curve turned in
// space and offset along its turned plane). Each result is brought back to
// the row's own frame and checked there: the call succeeds (or gives its
// documented code), no self-intersection is left after loop removal,
// samples lie at |d| +- offset_tol from the base where that is promised, and
// the offset keeps the height of its base.
#include "tests/splinekit/offset/offset_fixture.h"

#include "bs_offset.h"

namespace {

class OffsetRobustness : public EvalTest {};

constexpr double kRobustHeight = 5.0;

struct RobustCurve {
  int order;
  std::vector<double> knots, poles, weights;  // poles in the plane, z added
};

// Polyline through (x, y) pairs.
RobustCurve robust_polyline(std::vector<double> xy) {
  RobustCurve c{2, {0.0}, {}, {}};
  const int n = static_cast<int>(xy.size() / 2);
  for (int i = 0; i < n; ++i) {
    c.poles.insert(c.poles.end(), {xy[2 * i], xy[2 * i + 1], 0.0});
    c.knots.push_back(i);
  }
  c.knots.push_back(n - 1);
  return c;
}

// Ellipse with half axes a, b whose seam lies at angle 0 (the end of the
// long axis) or, with turned, at 90 degrees (the middle of the long side).
RobustCurve robust_ellipse(double a, double b, bool turned) {
  const double w = std::sqrt(0.5);
  std::vector<std::array<double, 2>> p = {{a, 0}, {a, b}, {0, b}, {-a, b}, {-a, 0}, {-a, -b}, {0, -b}, {a, -b}};
  RobustCurve c{3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}, {}, {}};
  const int first = turned ? 2 : 0;
  for (int i = 0; i <= 8; ++i) {
    const auto &q = p[(first + i) % 8];
    c.poles.insert(c.poles.end(), {q[0], q[1], 0.0});
    c.weights.push_back(((first + i) % 2) ? w : 1.0);
  }
  return c;
}

struct RobustRow {
  const char *name;
  RobustCurve curve;
  double d;
  // The raw offset (loop code 0) is also at |d| from the base: no loops,
  // no corners.
  bool raw_at_distance;
  // Codes besides 0 that the row may give, with why.
  std::vector<BSrc> also;
  // Further pieces with the loops cut, offset by -d: where the offsets of
  // two legs cross inside the distance band before a tip, the loop they
  // close holds the cap round the tip, which lies at the distance.
  int further_left = 0;
};

std::vector<RobustRow> robust_rows() {
  return {
      // Two cubic pieces meeting at a corner knot, the second leaving along
      // the line the first came in on, backwards: a cusp.
      {"cusp at a corner knot",
       {4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0.2, 0, 2, 0.6, 0, 3, 1, 0, 2, 0.6, 0, 1, 1.6, 0, 0, 2.2, 0}, {}},
       0.3, false, {}, 1},
      // A cubic span with a zero tangent inside it: no offset direction exists
      // there, so the span offset may fail with -6.
      {"cusp inside a span", {4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 3, 3, 0, 0, 3, 0, 3, 0, 0}, {}}, 0.2, false,
       {BSDEGENERATE}},
      {"curvature radius below |d|", robust_ellipse(4.0, 1.0, true), 0.6, false, {}},
      {"closed, smooth seam", robust_ellipse(3.0, 2.0, false), 0.5, true, {}},
      {"closed, corner at the seam", robust_polyline({0, 0, 5, 0, 5, 3, 2, 3, 2, 5, 0, 5, 0, 0}), 0.5, false, {}},
      {"closed, offset starting inside a loop", robust_ellipse(4.0, 1.0, false), 0.6, false, {}},
      {"degenerate span", robust_polyline({0, 0, 2, 0, 2, 0, 2, 2, 4, 3}), 0.4, false, {}},
      {"collinear joints", robust_polyline({0, 0, 1, 0, 2, 0, 3, 0}), 0.4, true, {}},
      {"U-turn", robust_polyline({0, 0, 3, 0, 0.5, 0}), 0.4, false, {}},
      {"zero distance",
       {4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {0, 0, 0, 1, 0.6, 0, 2, -0.3, 0, 3, 0.45, 0, 4, 0, 0, 5, 0.3, 0}, {}},
       0.0, true, {}},
      {"quadratic turning back past 170 degrees", {3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 0.05, 0}, {}},
       0.01, false, {}},
  };
}

// A rotation about the axis (1, 1, 0) / sqrt(2) by 35 degrees.
struct RobustTilt {
  double m[3][3];
  RobustTilt() {
    const double a = 35.0 * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    const double u[3] = {std::sqrt(0.5), std::sqrt(0.5), 0.0};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = (i == j ? c : 0.0) + (1 - c) * u[i] * u[j];
    m[0][1] -= s * u[2], m[0][2] += s * u[1];
    m[1][0] += s * u[2], m[1][2] -= s * u[0];
    m[2][0] -= s * u[1], m[2][1] += s * u[0];
  }
  void apply(double *p, bool inverse) const {
    double q[3];
    for (int i = 0; i < 3; ++i)
      q[i] = inverse ? m[0][i] * p[0] + m[1][i] * p[1] + m[2][i] * p[2]
                     : m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2];
    std::copy(q, q + 3, p);
  }
};

// Smallest and largest distance in the plane from samples of off (five on
// every non-empty span) to base.
std::pair<double, double> robust_dist_range(const TRVbsp_curve &off, const TRVbsp_curve &base) {
  double lo = 1e300, hi = 0.0;
  for (int s = off.order - 1; s < off.num_poles; ++s) {
    const double a = off.knots[s], b = off.knots[s + 1];
    if (!(b > a)) continue;
    for (int i = 0; i <= 4; ++i) {
      const double dd = off_xy_dist(base, off_point(off, a + (b - a) * i / 4), 300);
      lo = std::min(lo, dd);
      hi = std::max(hi, dd);
    }
  }
  return {lo, hi};
}

TEST_F(OffsetRobustness, AwkwardCurvesBothSidesBothCornersEveryLoopCodeFlatAndTilted) {
  const double tol = BSparameters[BSTOLOFFSET];
  const RobustTilt tilt;
  for (const RobustRow &row : robust_rows()) {
    // The row's curve at height 5, in its own frame (checks) and placed.
    std::vector<double> own = row.curve.poles;
    for (size_t i = 2; i < own.size(); i += 3) own[i] = kRobustHeight;
    Curve base(row.curve.order, row.curve.knots, own, row.curve.weights);
    for (bool tilted : {false, true})
    for (double side : {1.0, -1.0})
    for (int code1 : {0, 1}) {
    std::vector<double> cleaned;  // the poles that loop code 1 gave
    for (int code2 : {0, 1, 2}) {
      const std::string what = std::string(row.name) + (tilted ? ", tilted" : "") + ", d " +
                               std::to_string(side * row.d) + ", code1 " + std::to_string(code1) +
                               ", code2 " + std::to_string(code2);
      std::vector<double> placed = own;
      double normal[3] = {0, 0, 1};
      if (tilted) {
        for (size_t i = 0; i < placed.size(); i += 3) tilt.apply(&placed[i], false);
        tilt.apply(normal, false);
      }
      Curve c(row.curve.order, row.curve.knots, placed, row.curve.weights);
      c.cv.planar = 1;
      OffResult r;
      BSrc rc = 0;
      TRVshort right = 1;
      double q[3] = {0, 0, 0};
      BScvoffsetd(&c.cv, side * row.d, q, 1, code1, code2, &right, normal, &r.cv, &r.num, &r.loops, &rc);
      if (rc != 0) {
        EXPECT_NE(std::find(row.also.begin(), row.also.end(), rc), row.also.end()) << what << ": rc " << rc;
        EXPECT_EQ(r.cv, nullptr) << what;
        EXPECT_EQ(r.num, 0) << what;
        BSdbginit();
        continue;
      }
      ASSERT_NE(r.cv, nullptr) << what;
      if (code2 == 0) EXPECT_EQ(r.num, 0) << what;
      // Loop code 2 drops the loops: what the array holds are the further
      // pieces at the distance, open.
      if (code2 == 2) {
        EXPECT_EQ(r.num, side < 0.0 ? row.further_left : 0) << what;
        for (int i = 0; i < r.num; ++i) {
          EXPECT_FALSE(r.loops[i]->phy_closed) << what;
          TRVbsp_curve piece = *r.loops[i];
          std::vector<double> flat(piece.poles, piece.poles + 3 * piece.num_poles);
          if (tilted)
            for (size_t j = 0; j < flat.size(); j += 3) tilt.apply(&flat[j], true);
          piece.poles = flat.data();
          // Its ends are cut where the near stretches begin: at |d| less
          // twice the tolerance.
          EXPECT_GT(robust_dist_range(piece, base.cv).first, row.d - tol * 2.01) << what;
        }
      }
      // Back into the row's frame: stored poles are weighted, which the
      // rotation does not disturb.
      if (tilted)
        for (int i = 0; i < r.cv->num_poles; ++i) tilt.apply(&r.cv->poles[3 * i], true);
      for (int i = 0; i < r.cv->num_poles; ++i) {
        const double w = r.cv->rational ? r.cv->weights[i] : 1.0;
        EXPECT_NEAR(r.cv->poles[3 * i + 2] / w, kRobustHeight, 1e-9) << what << ": pole " << i;
      }
      if (code2 == 1) cleaned.assign(r.cv->poles, r.cv->poles + 3 * r.cv->num_poles);
      if (code2 == 2) {
        // Loop code 2 cleans the offset as 1 does; it only drops the loops.
        EXPECT_EQ(std::vector<double>(r.cv->poles, r.cv->poles + 3 * r.cv->num_poles), cleaned) << what;
      }
      if (code2 == 1 || code2 == 2) {
        // Self-intersections are found in the plane of the offset.
        for (int i = 0; i < r.cv->num_poles; ++i) r.cv->poles[3 * i + 2] = 0.0;
        EXPECT_EQ(off_self_crossings(r.cv), 0) << what;
      }
      if (code2 == 0 && !row.raw_at_distance) continue;
      const auto range = robust_dist_range(*r.cv, base.cv);
      EXPECT_GT(range.first, row.d - tol * 1.01) << what;
      // Sharp corners reach farther than |d| (miter points, square ends).
      if (code1 == 1 || row.raw_at_distance) EXPECT_LT(range.second, row.d + tol * 1.01) << what;
    }
    }
  }
}

TEST_F(OffsetRobustness, NonPlanarCurveRefusedByTheSimpleCall) {
  const RobustTilt tilt;
  for (bool tilted : {false, true}) {
    std::vector<double> poles = {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1};
    if (tilted)
      for (size_t i = 0; i < poles.size(); i += 3) tilt.apply(&poles[i], false);
    Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, poles);
    c.cv.planar = 0;
    for (int code2 : {0, 1, 2}) {
      OffResult r;
      BSrc rc = 0;
      double d = 0.5, q[3] = {3, -5, 0};
      int code1 = 1;
      EXPECT_FALSE(BScvoffset(&rc, &c.cv, &d, q, &code1, &code2, &r.cv, &r.num, &r.loops));
      EXPECT_EQ(rc, BSINARG);
      EXPECT_EQ(r.cv, nullptr);
      EXPECT_EQ(r.num, 0);
    }
  }
}

// Whether a curve is closed is read from its end poles, not from its flags:
// a C whose ends lie 0.6 apart gives the same offset (bit for bit, open)
// however it is flagged, and a closed rounded square flagged open gives the closed
// offset it gives flagged closed. The caller's record keeps its flags.
TEST_F(OffsetRobustness, ClosureIsReadFromTheEndPolesNotTheFlags) {
  struct Row {
    const char *name;
    std::vector<double> knots, poles;
    bool ends_meet;
  };
  const std::vector<Row> rows = {
      {"C, ends apart", {0, 0, 0, 1, 2, 3, 3, 3}, {1, 0.2, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0.8, 0}, false},
      {"rounded square, ends met",
       {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
       {0.5, 0, 0, 1, 0, 0, 1, 0.5, 0, 1, 1, 0, 0.5, 1, 0, 0, 1, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0},
       true},
  };
  for (const Row &row : rows) {
    uint64_t want[2] = {0, 0};  // by dir_know: the sides differ on the closed curve
    for (int flags = 0; flags < 3; ++flags) {
      std::vector<double> knots = row.knots, poles = row.poles;
      poles.resize(3 * (knots.size() - 3));
      TRVbsp_curve cv = plane_record(3, knots, poles);
      cv.phy_closed = flags > 0 ? 1 : 0;
      cv.periodic = flags == 2 ? 1 : 0;
      for (int dir_know : {0, 1}) {
        OffResult r;
        double q[3] = {0.5, 0.5, 0}, normal[3] = {0, 0, 1};
        TRVshort right = 1;
        BSrc rc = 0;
        BScvoffsetd(&cv, 0.1, q, static_cast<TRVshort>(dir_know), 1, 2, &right, normal, &r.cv, &r.num, &r.loops,
                    &rc);
        ASSERT_EQ(rc, 0) << row.name << " flags " << flags << " dir_know " << dir_know;
        ASSERT_NE(r.cv, nullptr);
        EXPECT_EQ(r.cv->phy_closed != 0, row.ends_meet) << row.name << " flags " << flags;
        EXPECT_EQ(cv.phy_closed, flags > 0 ? 1 : 0) << row.name;
        EXPECT_EQ(cv.periodic, flags == 2 ? 1 : 0) << row.name;
        uint64_t h = 1469598103934665603ULL;
        hash_curve(&h, r.cv);
        if (flags == 0) want[dir_know] = h;
        EXPECT_EQ(h, want[dir_know]) << row.name << " flags " << flags << " dir_know " << dir_know;
      }
    }
  }
}

}  // namespace
