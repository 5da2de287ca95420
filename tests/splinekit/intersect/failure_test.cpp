// BScvcvint with the nth tracked allocation failing, at every n in turn: a
// failure reports a memory code, leaves every x pointer NULL or pointing to
// an array the caller frees, no tracked block behind and the tolerance table
// as it was; the run without a failure gives the full answer.
#include <cstring>

#include "intersect_fixture.h"
#include "tests/support/fail_loop.h"

using namespace xtest;

namespace {

bool memory_code(BSrc rc) { return rc == BSNOMEMORY || rc == BSNOSTKMEMORY; }

// A wave of n poles along x crossed by a line near its axis: about n crossings.
Owned wave(int n) {
  std::vector<double> p, k = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) p.insert(p.end(), {0.1 * i, (i % 2 ? 0.3 : -0.3), 0.0});
  for (int i = 1; i < n - 3; ++i) k.push_back(i);
  k.insert(k.end(), 4, static_cast<double>(n - 3));
  return make(4, k, p);
}

void run_loop(const char *what, TRVbsp_curve &a, TRVbsp_curve &b, int points, int overlaps) {
  double saved[BS_NUM_PARAMETERS];
  std::memcpy(saved, BSparameters, sizeof saved);
  failtest::fail_each(what, failtest::nth_alloc(), [&] {
    int n = 0, m = 0;
    TRVboolean pa = 0, oa = 0;
    TRVpoint *xp = nullptr, *xe = nullptr;
    double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
    BSrc rc = 0;
    BScvcvint(&a, &b, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n, &m, &pa, &oa, &xp, &x0,
              &x1, &xe, &y0, &y1, &rc);
    EXPECT_EQ(std::memcmp(saved, BSparameters, sizeof saved), 0) << what << ": tolerance table changed";
    if (rc != 0) {
      EXPECT_TRUE(memory_code(rc)) << what << ": " << rc;
    } else {
      EXPECT_EQ(n, points) << what;
      EXPECT_EQ(m, overlaps) << what;
    }
    for (void *p : {static_cast<void *>(xp), static_cast<void *>(x0), static_cast<void *>(x1),
                    static_cast<void *>(xe), static_cast<void *>(y0), static_cast<void *>(y1)})
      if (p) BSdbgfree(p);
    EXPECT_EQ(BSlist_al.number, 0) << what << ": tracked blocks left behind";
    return rc == 0;
  });
}

}  // namespace

TEST_F(IntersectTest, CurveCurveUnderAllocationFailures) {
  Owned w = wave(150), l = line({-1, 0.01, 0}, {16, 0.02, 0});
  const Crossings ref = intersect(w->cv, l->cv);
  ASSERT_EQ(ref.rc, 0);
  ASSERT_GT(ref.pts.size(), 100u);  // the raw store and the merge leave their fixed arrays
  run_loop("wave and line", w->cv, l->cv, static_cast<int>(ref.pts.size()), 0);
}

TEST_F(IntersectTest, OverlapsAndPolylinesUnderAllocationFailures) {
  std::vector<P3> zig;
  for (int i = 0; i < 130; ++i) zig.push_back({0.1 * i, (i % 2) * 0.5, 0.0});
  Owned a = polyline(zig);
  std::vector<P3> other;
  for (int i = 0; i < 120; ++i) other.push_back({0.1 * i + 0.05, 0.25 + 0.01 * (i % 3), 0.0});
  Owned b = polyline(other);
  const Crossings ref = intersect(a->cv, b->cv);
  ASSERT_EQ(ref.rc, 0);
  run_loop("two polylines", a->cv, b->cv, static_cast<int>(ref.pts.size()), ref.num_over());

  Owned c = wave(40);
  Owned d = copy(c->cv);
  const Crossings same = intersect(c->cv, d->cv);
  ASSERT_EQ(same.rc, 0);
  ASSERT_EQ(same.num_over(), 1);
  run_loop("a curve and its copy", c->cv, d->cv, static_cast<int>(same.pts.size()), 1);
}
