// The nth tracked allocation failing in the conic extension, the fillets and
// the extension to a point: a memory code, no block left behind, the
// tolerance table intact.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "splinekit.h"
#include "tests/support/fail_loop.h"

namespace {

// Owns the arrays of one curve record. cv holds plain pointers into p, k and w, so it is valid
// only while those vectors stay in place.
struct Rec {
  std::vector<double> p, k, w;
  TRVbsp_curve cv{};
  Rec(int order, std::vector<double> knots, std::vector<double> poles, std::vector<double> weights = {})
      : p(std::move(poles)), k(std::move(knots)), w(std::move(weights)) {
    const int n = static_cast<int>(p.size() / 3);
    // A rational curve is stored with its poles multiplied by their weights: (1, 1, 0) with weight
    // sqrt(0.5) becomes (0.707, 0.707, 0). With no weights the loop does not run.
    for (int i = 0; i < n && !w.empty(); ++i)
      for (int c = 0; c < 3; ++c) p[3 * i + c] *= w[i];
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = n;
    cv.num_knots = static_cast<TRVlong>(k.size());
    cv.poles = p.data();
    cv.knots = k.data();
    cv.rational = w.empty() ? 0 : 1;
    cv.weights = w.empty() ? nullptr : w.data();
  }
  // An output record: storage for room poles and room + 32 knots, with order and counts left at
  // zero for the library call to fill in.
  explicit Rec(int room) : p(3 * room), k(room + 32), w(room) {
    cv.poles = p.data();
    cv.knots = k.data();
    cv.weights = w.data();
  }
  // Points cv back at the full arrays, so that each run of the failure loop starts alike whatever
  // the run before left in the record.
  void reattach() {
    cv.poles = p.data();
    cv.knots = k.data();
    cv.weights = w.data();
  }
};

// Zero is accepted as well, because the loop also makes a run in which the operation completes.
bool memory_code(BSrc rc) { return rc == BSNOMEMORY || rc == BSNOSTKMEMORY || rc == 0; }

// Runs op again and again under failtest::fail_each, failing allocations in turn. After each run
// it checks that no tracked block is left and that the tolerance table still equals the copy taken
// at the start.
void run(const char *what, const std::function<BSrc()> &op) {
  std::array<double, BS_NUM_PARAMETERS> saved{};
  std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
  BSdbglev = 20;
  failtest::fail_each(what, failtest::nth_alloc(),
      [&] {
        BSdbginit();
        const BSrc rc = op();
        EXPECT_TRUE(memory_code(rc)) << what << " rc " << rc;
        // Tells the loop whether the operation completed. An op therefore has to return 0 for its
        // expected final outcome, even where the library's own code for that outcome is not 0.
        return rc == 0;
      },
      [&](long long n, bool, bool) {
        EXPECT_EQ(BSlist_al.number, 0) << what << ": blocks left after run " << n;
        for (int i = 0; i < BS_NUM_PARAMETERS; ++i) EXPECT_EQ(BSparameters[i], saved[i]) << "slot " << i;
      });
  BSdbglev = 0;
}

TEST(ExtendFailure, ConicExtensionAtEveryAllocation) {
  Rec arc(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, std::sqrt(0.5), 1});
  // These poles give x = 2t - 1 and y = (2t - 1)^2, the parabola y = x^2 between -1 and 1.
  Rec par(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
  Rec out(40);
  run("circle", [&] {
    out.reattach();
    BSrc rc = 0;
    BScncxtdst(9, &arc.cv, M_PI / 2, 0.1, &out.cv, &rc);
    return rc;
  });
  run("parabola", [&] {
    out.reattach();
    BSrc rc = 0;
    BScncxtdst(6, &par.cv, 1.0, 0.1, &out.cv, &rc);
    return rc;
  });
}

TEST(ExtendFailure, FilletsAtEveryAllocation) {
  Rec line(2, {0, 0, 1, 1}, {-3, 0.3, 0, 3, 0.3, 0});
  Rec arc(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, std::sqrt(0.5), 1});
  Rec out(9);
  const double z1[3] = {1.3, 0.3, 0}, z2[3] = {0.9, 0.42, 0}, dir[3] = {1.2, 0.55, 0};
  const double view[3] = {0, 0, 1};
  run("BSfillet", [&] {
    out.reattach();
    BSrc rc = 0;
    // The radius is passed by address, so it is set anew inside the lambda and each run starts
    // from 0.2.
    double q[3], fpar[2], r = 0.2;
    BSfillet(&rc, &line.cv, &arc.cv, z1, z2, dir, &r, &out.cv, q, fpar);
    return rc;
  });
  run("BSfillet3d", [&] {
    out.reattach();
    BSrc rc = 0;
    BSfillet3d(&line.cv, &arc.cv, 0.2, z1, z2, dir, view, &out.cv, &rc);
    return rc;
  });
}

}  // namespace

namespace {

TEST(ExtendFailure, WholeContinuationAtEveryAllocation) {
  // A curve that folds back beyond its end (the turning-point test and its
  // re-extension), and a rational curve of 320 poles whose homogeneous
  // points leave the fixed working storage.
  const double eps = 1e-3, h = 0.9;
  // x and y are the polar forms of t - t^3 / 3 and eps * t^2, which give the Bezier poles over [0,
  // h] directly. Since x' = 1 - t^2 vanishes at t = 1, the curve turns back there, beyond its end
  // at 0.9.
  auto x = [](double a, double b, double c) { return (a + b + c) / 3 - a * b * c / 3; };
  auto y = [eps](double a, double b, double c) { return eps * (a * b + a * c + b * c) / 3; };
  Rec fold(4, {0, 0, 0, 0, h, h, h, h},
           {x(0, 0, 0), y(0, 0, 0), 0, x(0, 0, h), y(0, 0, h), 0, x(0, h, h), y(0, h, h), 0,
            x(h, h, h), y(h, h, h), 0});
  const int n = 320;
  std::vector<double> knots(n + 3), poles(3 * n), weights(n);
  // Clamped knots of a quadratic, with unit steps from 0 to n - 2 = 318. The call below asks for n
  // - 1.5, half a step beyond the end.
  for (int i = 0; i < n + 3; ++i) knots[i] = i < 3 ? 0.0 : (i >= n ? n - 2.0 : i - 2.0);
  for (int i = 0; i < n; ++i) {
    poles[3 * i] = i;
    poles[3 * i + 1] = std::sin(0.3 * i);
    weights[i] = 1.0 + 0.5 * std::cos(0.2 * i);
  }
  Rec big(3, knots, poles, weights);
  run("turning point", [&] {
    TRVbsp_curve *out = nullptr;
    TRVshort turn = 1;
    double reached = 0.0;
    BSrc rc = 0;
    BSextpolcv0(&fold.cv, 1.2, &turn, &out, &reached, &rc);
    // Asked to go to 1.2, the extension has to stop at the turning point t = 1. A success that
    // stops elsewhere becomes -99, which memory_code rejects.
    if (rc == 0 && (turn != 1 || std::fabs(reached - 1.0) > 1e-4)) rc = -99;
    // The library allocates the result and the caller frees it. This comes before the return
    // because the block count is checked after each run, and own keeps the release from
    // overwriting rc.
    if (out) {
      BSrc own = 0;
      BSfreecv(&own, out);
    }
    return rc;
  });
  run("rational", [&] {
    TRVbsp_curve *out = nullptr;
    TRVshort turn = 0;
    double reached = 0.0;
    BSrc rc = 0;
    BSextpolcv0(&big.cv, n - 1.5, &turn, &out, &reached, &rc);
    if (out) {
      BSrc own = 0;
      BSfreecv(&own, out);
    }
    return rc;
  });
}

}  // namespace

namespace {

TEST(ExtendFailure, LengthByPolynomialAtEveryAllocation) {
  Rec cubic(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0.5, 0});
  Rec arc(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}, {1, 0.5, 0.1});
  Rec out(40);
  const double at_end[3] = {4, 0.5, 0}, arc_end[3] = {2, 0, 0};
  for (double dist : {0.3, 2.5}) {
    run("cubic", [&] {
      out.reattach();
      BSrc rc = 0;
      BSpolyxtdst(&cubic.cv, at_end, dist, &out.cv, &rc);
      return rc;
    });
  }
  // The same weights 1, 0.5, 0.1 end the continuation early with rc 0, so the run that gets
  // through counts as completed.
  run("rational cut short", [&] {
    out.reattach();
    BSrc rc = 0;
    BSpolyxtdst(&arc.cv, arc_end, 1e5, &out.cv, &rc);
    return rc;
  });
}

}  // namespace

namespace {

TEST(ExtendFailure, LawValuesAtEveryAllocation) {
  // A law polyline of 150 poles: its intersection arrays leave the stack.
  const int n = 150;
  std::vector<double> knots = {0.0}, poles;
  // Each pole's knot equals its x, and the extra 0 and 1 clamp the ends, which makes n + 2 = 152
  // knots for order 2.
  for (int i = 0; i < n; ++i) {
    const double x = i / double(n - 1);
    poles.insert(poles.end(), {x, x * x + 0.1 * std::sin(9.0 * x), 0.0});
    knots.push_back(x);
  }
  knots.push_back(1.0);
  Rec law(2, knots, poles);
  const double pos[4] = {0.0, 0.3, 0.61, 1.0};
  run("law polyline", [&] {
    double vals[4];
    BSrc rc = 0;
    BSlawcvvals(&law.cv, 0.0, 2.0, 0.0, 1.0, 4, pos, 0, vals, &rc);
    // The last position is the end of the law, where the result has to be the 2.0 passed in as the
    // end value.
    if (rc == 0 && std::fabs(vals[3] - 2.0) > 1e-12) rc = -99;
    return rc;
  });
}

}  // namespace

namespace {

TEST(ExtendFailure, PolynomialTargetAtEveryAllocation) {
  Rec cubic(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0.5, 0});
  Rec arch(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
  Rec out(80);
  const double end[3] = {4, 0.5, 0}, target[3] = {5.5, 2.0, 0};
  // The arch is y = x - x^2 / 3 with x = 3t, so x = 1200 lies 400 parameter lengths away and the
  // stepping gives up before it arrives.
  const double arch_end[3] = {3, 0, 0}, far[3] = {1200, -431000, 0};
  run("cubic", [&] {
    out.reattach();
    BSrc rc = 0;
    BSpolyxttpt(&rc, &cubic.cv, end, target, &out.cv);
    return rc;
  });
  run("steps exhausted", [&] {
    out.reattach();
    BSrc rc = 0;
    BSpolyxttpt(&rc, &arch.cv, arch_end, far, &out.cv);
    // BSNOSOLUTION is the expected outcome of a run without a failed allocation. It is turned into
    // 0 so that the loop takes the run as completed.
    return rc == BSNOSOLUTION ? 0 : rc;
  });
}

}  // namespace

namespace {

// In the quadratic, pole (2, 1.5) is the midpoint of its neighbours, which makes the double knot
// at 1 smooth. Pole (4, 0) is not, so the double knot at 2 is a real corner.
TEST(ExtendFailure, ReshapeAtEveryAllocation) {
  // A quadratic with a smooth double knot (relaxed and put back), and a
  // rational cubic of 70 poles whose work arrays leave the stack.
  Rec quad(3, {0, 0, 0, 1, 1, 2, 2, 3, 3, 3},
           {0, 0, 0, 1, 1, 0, 2, 1.5, 0, 3, 2, 0, 4, 0, 0, 5, 1, 0, 6, 0, 0});
  const int n = 70;
  std::vector<double> knots(n + 4), poles(3 * n), weights(n);
  for (int i = 0; i < n + 4; ++i) knots[i] = i < 4 ? 0.0 : (i >= n ? n - 3.0 : i - 3.0);
  for (int i = 0; i < n; ++i) {
    poles[3 * i] = i;
    poles[3 * i + 1] = std::sin(0.4 * i);
    weights[i] = 1.0 + 0.3 * std::cos(0.5 * i);
  }
  Rec big(4, knots, poles, weights);
  const double np[3] = {2.2, 1.0, 0}, np2[3] = {30.0, 2.0, 0.5};
  run("quadratic", [&] {
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    BSmodshpcvg(&quad.cv, 0.8, np, 0, 0, &out, &rc);
    // A failed call has to leave the result pointer null. A curve handed back along with an error
    // becomes -99, and is still freed below so that the block count stays meaningful.
    if (rc != 0 && out) rc = -99;
    if (out) {
      BSrc own = 0;
      BSfreecv(&own, out);
    }
    return rc;
  });
  run("rational", [&] {
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    BSmodshpcvg(&big.cv, 30.3, np2, 1, 1, &out, &rc);
    if (rc != 0 && out) rc = -99;
    if (out) {
      BSrc own = 0;
      BSfreecv(&own, out);
    }
    return rc;
  });
}

}  // namespace
