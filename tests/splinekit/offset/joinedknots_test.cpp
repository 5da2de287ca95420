// Inner knots of full multiplicity (the order) with the same pole either
// side: the curve is joined there. The offset's copy of the curve keeps such
// a knot order - 1 times and the pole once (exact knot removal), so that the
// offset sees one joined curve. Checked here: the removal keeps the curve
// (evaluated before and after at many parameters, the knots and their
// neighbourhoods included) and leaves knots that are not joined alone; and
// recorded open curves with such knots, whose offset failed (BSNOSOLUTION)
// or came back far from the exact offset, are offset.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "splinekit.h"
#include "splinekit/internal/offset.h"
#include "tests/splinekit/offset/offset_fixture.h"

namespace {

// A planar curve of order k made of `pieces` clamped pieces of k poles each,
// joined at full-multiplicity knots, each piece's first pole the one before
// it (so the poles either side of every inner knot are equal). Rational
// when `rational`: the weights of the shared poles are equal, the poles
// stored times their weights; with `rescaled`, each piece after the first
// has all its weights (and stored poles) multiplied by a factor of its own,
// which changes no point of the curve, so that the poles either side of a
// knot are the same point with different weights.
struct Joined {
  int order = 2;
  std::vector<double> knots, poles, weights;
  TRVbsp_curve cv{};
  Joined(int k, int pieces, bool rational, std::mt19937_64 &rng, bool rescaled = false) : order(k) {
    std::uniform_real_distribution<double> step(-1.0, 1.0), gap(0.3, 2.0), wt(0.3, 3.0);
    double t = step(rng);
    std::array<double, 2> p{step(rng), step(rng)};
    double w = wt(rng);
    for (int i = 0; i < k; ++i) knots.push_back(t);
    for (int piece = 0; piece < pieces; ++piece) {
      for (int i = 0; i < k; ++i) {
        if (i > 0) {
          p = {p[0] + step(rng), p[1] + step(rng)};
          w = wt(rng);
        }
        const double s = rational ? w : 1.0;
        poles.insert(poles.end(), {p[0] * s, p[1] * s, 0.0});
        weights.push_back(w);
      }
      if (rational && rescaled && piece > 0) {
        const double f = wt(rng);
        for (size_t i = weights.size() - k; i < weights.size(); ++i) {
          weights[i] *= f;
          for (int c = 0; c < 3; ++c) poles[3 * i + c] *= f;
        }
      }
      t += gap(rng);
      for (int i = 0; i < k; ++i) knots.push_back(t);
    }
    cv = plane_record(k, knots, poles);
    if (rational) {
      cv.rational = 1;
      cv.weights = weights.data();
    }
  }
};

double largest_gap(const TRVbsp_curve &a, const TRVbsp_curve &b, const std::vector<double> &at) {
  double gap = 0.0;
  for (double u : at) {
    const auto p = off_point(a, u), q = off_point(b, u);
    gap = std::max(gap, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
  }
  return gap;
}

TEST(OffsetJoinedKnots, RemovingAJoinedFullKnotKeepsTheCurve) {
  std::mt19937_64 rng(7);
  for (int k = 2; k <= 7; ++k)
    for (int pieces = 1; pieces <= 3; ++pieces)
      for (int kind : {0, 1, 2}) {
        // 0: polynomial; 1: rational; 2: rational, the pieces' weights scaled
        // apart (the same point either side of a knot, two weights).
        const bool rational = kind > 0;
        SCOPED_TRACE(::testing::Message() << "order " << k << " pieces " << pieces << " kind " << kind);
        Joined in(k, pieces, rational, rng, kind == 2);
        std::vector<double> knots = in.knots, poles = in.poles, weights = in.weights;
        TRVbsp_curve out = in.cv;
        out.knots = knots.data();
        out.poles = poles.data();
        if (rational) out.weights = weights.data();
        splinekit::off::join_full_knots(&out);
        // One pole and one knot fewer for each joined inner knot.
        EXPECT_EQ(out.num_poles, in.cv.num_poles - (pieces - 1));
        EXPECT_EQ(out.num_knots, out.num_poles + k);
        // The same parameter range, the same points: 400 parameters, the
        // knots and points just beside them.
        EXPECT_EQ(off_range_lo(out), off_range_lo(in.cv));
        EXPECT_EQ(off_range_hi(out), off_range_hi(in.cv));
        const double lo = off_range_lo(in.cv), hi = off_range_hi(in.cv);
        std::vector<double> at;
        for (int i = 0; i <= 400; ++i) at.push_back(lo + (hi - lo) * i / 400.0);
        for (double u : in.knots)
          for (double e : {-1e-9, 0.0, 1e-9}) at.push_back(std::clamp(u + e, lo, hi));
        EXPECT_LE(largest_gap(in.cv, out, at), 1e-12);
        // Every inner knot now appears order - 1 times.
        for (TRVlong j = k; j < out.num_poles; ++j)
          EXPECT_EQ(std::count(knots.begin(), knots.begin() + out.num_knots, knots[j]), k - 1);
      }
}

TEST(OffsetJoinedKnots, KnotsThatAreNotJoinedStay) {
  std::mt19937_64 rng(11);
  struct Case {
    const char *name;
    bool rational;
    // A coordinate of the pole after the inner knot (pole 4) moved by 1e-9:
    // its stored value, or on a rational curve the point it stands for with
    // its weight doubled.
    bool reweighted;
  };
  for (const Case c : {Case{"pole moved", true, false}, Case{"pole moved, polynomial", false, false},
                       Case{"pole moved and weight changed", true, true}}) {
    Joined in(4, 2, c.rational, rng);
    in.poles[3 * 4] += 1e-9 * (c.rational ? in.weights[4] : 1.0);
    if (c.reweighted) {
      for (int i = 0; i < 3; ++i) in.poles[3 * 4 + i] *= 2.0;
      in.weights[4] *= 2.0;
    }
    const std::vector<double> knots = in.knots, poles = in.poles, weights = in.weights;
    splinekit::off::join_full_knots(&in.cv);
    EXPECT_EQ(in.cv.num_poles, 8) << c.name;
    EXPECT_EQ(in.knots, knots) << c.name;
    EXPECT_EQ(in.poles, poles) << c.name;
    EXPECT_EQ(in.weights, weights) << c.name;
  }
  // A periodic record is left as it is.
  Joined per(3, 2, false, rng);
  per.cv.periodic = 1;
  splinekit::off::join_full_knots(&per.cv);
  EXPECT_EQ(per.cv.num_poles, 6);
}

// Recorded open polylines (order 2) of random poles with joined
// full-multiplicity knots, offset with rounded corners and loops cut: the
// offset left exact offset points tens to hundreds of tolerances from it.
// And a rational quadratic whose poles either side of such a knot are one
// point with different weights: the knot was no corner to the offset, whose
// refinement across it failed (BSNOSOLUTION). Each call
// succeeds; every piece's samples lie no nearer the curve than |d| less two
// tolerances, and every point at |d| from the whole curve (the curve's
// points moved along their normals, the arcs about its corners) lies within
// the tolerance of the piece nearest it.
TEST(OffsetJoinedKnots, RecordedCurvesWithJoinedKnotsAreOffset) {
  for (const char *name : {"offset-open-joined-knots-polyline.txt", "offset-open-joined-knots-polyline-fine.txt",
                           "offset-open-joined-knots-polyline-wide.txt",
                           "offset-open-joined-knots-rational-weights-apart.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    std::vector<const TRVbsp_curve *> pieces{r.cv};
    for (int i = 0; i < r.num; ++i) pieces.push_back(r.loops[i]);
    const double ad = std::fabs(rec.d);
    for (const TRVbsp_curve *p : pieces)
      EXPECT_GE(off_dist_range(*p, cv, 60).first, ad - 2.0 * rec.tol - 1e-9 * ad) << name;
    std::vector<DenseCurve> dense;
    for (const TRVbsp_curve *p : pieces) dense.emplace_back(*p, 8);
    // The exact offset points are placed on the joined form of the curve (the
    // same curve, as the removal test above shows), whose corners the judge
    // finds at knots of multiplicity order - 1.
    std::vector<double> jknots = rec.knots, jpoles = rec.poles, jweights = rec.weights;
    TRVbsp_curve joined = cv;
    joined.knots = jknots.data();
    joined.poles = jpoles.data();
    if (rec.rational) joined.weights = jweights.data();
    splinekit::off::join_full_knots(&joined);
    double far = 0.0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      double over = 0.0, piece_far = 0.0;
      check_offset(joined, *pieces[i], rec.d, rec.right, rec.tol, &over, &piece_far, [&](const std::array<double, 3> &q) {
        const double mine = dense[i].dist(q);
        for (size_t j = 0; j < dense.size(); ++j)
          if (j != i && dense[j].dist(q) < mine) return false;
        return true;
      });
      far = std::max(far, piece_far);
    }
    EXPECT_LE(far, rec.tol) << name;
  }
}

// A recorded open polyline with joined full-multiplicity knots and a
// hairpin, offset with sharp corners and loops cut. Once joined, the
// extended offset of a leg at a convex corner crosses the offset of the
// first leg, and loop removal cuts the loop between the two; inside it, the
// offsets of the hairpin's legs cross too, and beyond that crossing a
// stretch of a leg's offset a twentieth of its span long lies at the
// distance between two samples that do not. That stretch was lost (exact
// offset points 110 tolerances from every piece). Every sample of the
// pieces keeps |d| less two tolerances from the curve, and every exact
// offset point on a leg (the curve's points moved along their normals)
// that lies at |d| from the whole curve lies within the tolerance of the
// pieces; the arcs about the corners, which sharp corners replace by their
// miters, are not sought.
//
// The same judge holds a recorded polyline offset with sharp corners whose
// joined knot turns back by all but 0.04 degrees of a half turn: joined, its
// corner was taken as a miter, not the square end, and the offset of one
// side of the turn was lost (exact offset points 1,780 tolerances from every
// piece); with sharp corners such a knot stays as it is.
TEST(OffsetJoinedKnots, RecordedSharpCornersKeepAStretchBeyondACrossingInALoop) {
  for (const char *name : {"offset-open-joined-knots-polyline-sharp-hairpin.txt",
                           "offset-open-joined-knots-polyline-sharp-turn-back.txt"}) {
    SCOPED_TRACE(name);
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    ASSERT_EQ(rec.code1, 0);
    ASSERT_EQ(rec.order, 2);
    std::vector<const TRVbsp_curve *> pieces{r.cv};
    for (int i = 0; i < r.num; ++i) pieces.push_back(r.loops[i]);
    const double ad = std::fabs(rec.d);
    for (const TRVbsp_curve *p : pieces) EXPECT_GE(off_dist_range(*p, cv, 60).first, ad - 2.0 * rec.tol - 1e-9 * ad);
    std::vector<DenseCurve> dense;
    for (const TRVbsp_curve *p : pieces) dense.emplace_back(*p, 8);
    // The corners of the polyline: its inner poles.
    std::vector<std::array<double, 2>> corners;
    for (int i = 1; i + 1 < rec.n; ++i) corners.push_back({rec.poles[3 * i], rec.poles[3 * i + 1]});
    auto on_an_arc = [&](const std::array<double, 3> &q) {
      for (const auto &c : corners)
        if (std::hypot(q[0] - c[0], q[1] - c[1]) <= ad * (1.0 + 1e-9)) return true;
      return false;
    };
    double far = 0.0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      double over = 0.0, piece_far = 0.0;
      check_offset(cv, *pieces[i], rec.d, rec.right, rec.tol, &over, &piece_far, [&](const std::array<double, 3> &q) {
        if (on_an_arc(q)) return false;
        const double mine = dense[i].dist(q);
        for (size_t j = 0; j < dense.size(); ++j)
          if (j != i && dense[j].dist(q) < mine) return false;
        return true;
      });
      far = std::max(far, piece_far);
    }
    EXPECT_LE(far, rec.tol);
  }
}

}  // namespace
