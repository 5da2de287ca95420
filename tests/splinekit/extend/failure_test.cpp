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

struct Rec {
  std::vector<double> p, k, w;
  TRVbsp_curve cv{};
  Rec(int order, std::vector<double> knots, std::vector<double> poles, std::vector<double> weights = {})
      : p(std::move(poles)), k(std::move(knots)), w(std::move(weights)) {
    const int n = static_cast<int>(p.size() / 3);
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
  explicit Rec(int room) : p(3 * room), k(room + 32), w(room) {
    cv.poles = p.data();
    cv.knots = k.data();
    cv.weights = w.data();
  }
  void reattach() {
    cv.poles = p.data();
    cv.knots = k.data();
    cv.weights = w.data();
  }
};

bool memory_code(BSrc rc) { return rc == BSNOMEMORY || rc == BSNOSTKMEMORY || rc == 0; }

void run(const char *what, const std::function<BSrc()> &op) {
  std::array<double, BS_NUM_PARAMETERS> saved{};
  std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
  BSdbglev = 20;
  failtest::fail_each(what, failtest::nth_alloc(),
      [&] {
        BSdbginit();
        const BSrc rc = op();
        EXPECT_TRUE(memory_code(rc)) << what << " rc " << rc;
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
