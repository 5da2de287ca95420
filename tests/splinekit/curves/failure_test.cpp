// The curve operations with the nth tracked allocation failing, at every n in
// turn: a failed call reports BSNOMEMORY or BSNOSTKMEMORY (or a code passed
// on), leaves its outputs null or valid (never freed twice), leaves the
// tolerance table as it was (the fixture checks it) and leaves no tracked
// block behind once the caller has freed what it owns; the raised curve is
// unchanged after a failure; a broken curve's count covers exactly the
// pieces made.
#include "curves_fixture.h"
#include "tests/support/fail_loop.h"

namespace curves_failure_test {

namespace {

using CurveFailure = EvalTest;

bool memory_code(BSrc rc) { return rc == BSNOMEMORY || rc == BSNOSTKMEMORY; }

TEST_F(CurveFailure, RaiseLeavesTheCurveAsItWas) {
  std::mt19937 gen(41);
  // The range holds 130 poles of order 4, so a failed raise is checked against 390 coordinates and
  // 134 knots.
  auto c = random_curve(gen, {4, 0, 130, 0, true, false, 2});  // scratch beyond the local arrays
  BSrc rc = 0;
  failtest::fail_each("raise, nth allocation", failtest::nth_alloc(), [&] {
    TRVbsp_curve *cv = nullptr;
    BSrc own = 0;
    BSalloccv(c->cv.order, c->n(), 1, 0, &cv, &own);
    // The setup allocates under the same failing counter as the raise, so for small n the failure
    // lands in BSalloccv. That run frees whatever was handed back and returns false before
    // BSupthe_deg is reached.
    if (own != 0) {
      if (cv) BSfreecv(&own, cv);
      rc = own;
      return false;
    }
    BScv_copy(&own, &c->cv, cv);
    const TRVshort d = 5;
    const bool ok = BSupthe_deg(&rc, cv, &d) != 0;
    // The comparison is exact, not within a tolerance: a raise that fails halfway may not have
    // written to the order, the pole count, the poles or the knots. On success degree 5 means
    // order 6.
    if (!ok) {
      EXPECT_TRUE(memory_code(rc)) << rc;
      EXPECT_EQ(cv->order, 4);
      EXPECT_EQ(cv->num_poles, c->n());
      for (int i = 0; i < 3 * c->n(); ++i) EXPECT_EQ(cv->poles[i], c->poles[i]);
      for (int i = 0; i < c->n() + 4; ++i) EXPECT_EQ(cv->knots[i], c->knots[i]);
    } else {
      EXPECT_EQ(cv->order, 6);
    }
    // The free comes before the run ends, because the second callback expects the tracked count to
    // be back at 0.
    BSfreecv(&own, cv);
    return ok;
  }, [&](long long n, bool, bool) { EXPECT_EQ(BSlist_al.number, 0) << "run " << n; });
}

TEST_F(CurveFailure, BreakCountsThePiecesMade) {
  // Five corner knots: six pieces, each allocated on its own.
  std::vector<double> kn = {0, 0, 0, 0};
  // Triple knots at 1 to 5 between fourfold ends make 4 + 15 + 4 = 23 knots, hence 19 poles at
  // order 4. Six cubic pieces sharing their end poles need 6 * 3 + 1 = 19 as well.
  for (int i = 1; i <= 5; ++i) kn.insert(kn.end(), {double(i), double(i), double(i)});
  kn.insert(kn.end(), {6, 6, 6, 6});
  const int np = static_cast<int>(kn.size()) - 4;
  std::vector<double> cart(3 * np);
  for (int i = 0; i < 3 * np; ++i) cart[i] = std::sin(i * 0.7);
  Curve c(4, kn, cart);
  failtest::fail_each("break, nth allocation", failtest::nth_alloc(), [&] {
    // Starting at -1 shows up a call that fails without setting the count: with no array returned,
    // n must be 0.
    int n = -1;
    TRVbsp_curve **arr = nullptr;
    const TRVboolean plan = 0;
    BSrc rc = 0;
    const bool ok = BSbreakcv(&rc, &c.cv, &n, &arr, &plan) != 0;
    if (ok) {
      EXPECT_EQ(n, 6);
    } else {
      EXPECT_TRUE(memory_code(rc)) << rc;
      EXPECT_LE(n, 6);
    }
    // An array may come back from a failed call too. If the third piece could not be made, n is 2,
    // entries 0 and 1 are curves and entries 2 to 5 are null. The pieces are freed first, then the
    // array that holds their addresses.
    if (arr) {
      for (int i = 0; i < n; ++i) EXPECT_NE(arr[i], nullptr) << "piece " << i << " of " << n;
      for (int i = n; i < 6; ++i) EXPECT_EQ(arr[i], nullptr) << "entry " << i << " beyond " << n;
      for (int i = 0; i < n; ++i) BSfreecv(&rc, arr[i]);
      BSdbgfree(arr);
    } else {
      EXPECT_EQ(n, 0);
    }
    return ok;
  }, [&](long long n, bool, bool) { EXPECT_EQ(BSlist_al.number, 0) << "run " << n; });
}

TEST_F(CurveFailure, SplitArraysBelongToTheCaller) {
  std::mt19937 gen(42);
  auto c = random_curve(gen, {5, 0, 12, 0, true, false, 3});
  const double x = 0.5 * (c->start() + c->end());
  failtest::fail_each("split, nth allocation", failtest::nth_alloc(), [&] {
    // Both records start zeroed, so the loop below sees a null pointer for an array the failed
    // call never set.
    TRVbsp_curve l{}, r{};
    const TRVboolean plan = 1;
    BSrc rc = 0;
    const bool ok = BScvsplit(&rc, &c->cv, &x, &l, &r, &plan) != 0;
    if (!ok) {
      // The split is held to BSNOMEMORY alone; the stack code that memory_code also accepts does
      // not pass here.
      EXPECT_EQ(rc, BSNOMEMORY);
    }
    // The records l and r are locals, so just their arrays are handed back, one at a time, and
    // after success as well as failure.
    for (double *p : {l.poles, l.knots, l.weights, r.poles, r.knots, r.weights})
      if (p) BSdbgfree(p);
    return ok;
  }, [&](long long n, bool, bool) { EXPECT_EQ(BSlist_al.number, 0) << "run " << n; });
}

TEST_F(CurveFailure, ActivePartAndRestartRestoreTheKnotTolerance) {
  std::mt19937 gen(43);
  auto c = random_curve(gen, {4, 0, 150, 0, true, true, 2});
  auto closed = random_closed(gen, {4, 0, 150, 0, false, true, 2});
  failtest::fail_each("active part, nth allocation", failtest::nth_alloc(), [&] {
    // The result goes into storage the test provides, sized like the whole input, so there is no
    // returned curve to free.
    Out out(c->n(), c->n() + 4);
    const double a = c->start() + 0.3, b = c->end() - 0.3;
    const TRVboolean plan = 1;
    BSrc rc = 0;
    const bool ok = BSactivsplt(&rc, &c->cv, &a, &b, &out.cv, &plan) != 0;
    if (!ok) {
      EXPECT_TRUE(memory_code(rc)) << rc;
    }
    return ok;
  });
  failtest::fail_each("restart, nth allocation", failtest::nth_alloc(), [&] {
    Out out(closed->n() + 8, closed->n() + 16);
    const double par = 0.5 * (closed->start() + closed->end());
    const TRVshort dir = 0;
    BSrc rc = 0;
    const bool ok = BSclcvshffl(&rc, &closed->cv, &par, &dir, &out.cv) != 0;
    if (!ok) {
      EXPECT_TRUE(memory_code(rc)) << rc;
    }
    return ok;
  }, [&](long long n, bool, bool) { EXPECT_EQ(BSlist_al.number, 0) << "run " << n; });
}

TEST_F(CurveFailure, MergedAndCompatibleRecordsAreFreeable) {
  // Curve a ends and b starts at (3, 1, 0), which gives the merge a joint. The orders are 3 and 4
  // and just a has weights, so both differences must be settled on the way.
  Curve a(3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0}, {1, 2, 1, 1});
  Curve b(4, {0, 0, 0, 0, 0.3, 1, 1, 1, 1}, {3, 1, 0, 4, 2, 0, 5, 0, 0, 6, 1, 0, 7, 0, 0});
  TRVbsp_curve *in[2] = {&a.cv, &b.cv};
  failtest::fail_each("merge, nth allocation", failtest::nth_alloc(), [&] {
    TRVbsp_curve *merged = nullptr;
    BSrc rc = 0;
    BSmergarrcv(2, in, &merged, &rc);
    // The outcome is read before the curve is freed, since BSfreecv is given the same rc.
    const bool ok = rc == 0;
    if (!ok) {
      EXPECT_TRUE(memory_code(rc)) << rc;
    }
    if (merged) BSfreecv(&rc, merged);
    return ok;
  }, [&](long long n, bool, bool) { EXPECT_EQ(BSlist_al.number, 0) << "run " << n; });
  failtest::fail_each("compatible, nth allocation", failtest::nth_alloc(), [&] {
    TRVbsp_curve *out[2] = {nullptr, nullptr};
    BSrc rc = 0;
    BSmkcvscp(2, in, out, &rc);
    const bool ok = rc == 0;
    if (!ok) {
      EXPECT_TRUE(memory_code(rc)) << rc;
    }
    // A failure may come after one of the two curves has been made, so each entry is tested and
    // freed by itself.
    for (auto *cv : out)
      if (cv) BSfreecv(&rc, cv);
    return ok;
  }, [&](long long n, bool, bool) { EXPECT_EQ(BSlist_al.number, 0) << "run " << n; });
}

}  // namespace

}  // namespace curves_failure_test
