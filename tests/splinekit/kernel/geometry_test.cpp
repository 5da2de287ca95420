// Vectors, distances, coincidence, sorting, knot vectors and polygon lengths.
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <random>
#include <vector>

#include "kernel_fixture.h"

namespace {

using Vectors = KernelTest;
using Sorting = KernelTest;
using KernelKnots = KernelTest;

TEST_F(Vectors, Basics) {
  BSrc rc = 9;
  double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, out[3];
  EXPECT_TRUE(BScrossp(&rc, x, y, out));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 1);
  double a[3] = {1, 2, 3}, b[3] = {-4, 5, 0.5};
  // The products are 1 * -4, 2 * 5 and 3 * 0.5. All are exact in binary, so plain equality is
  // sound here.
  EXPECT_EQ(BSdotp(&rc, a, b), -4 + 10 + 1.5);
  EXPECT_EQ(BSlenvecsq(&rc, a), 14);
  EXPECT_DOUBLE_EQ(BSlenvec(&rc, a), std::sqrt(14.0));
  // The result is b minus a, -4 - 1 = -5 and 0.5 - 3 = -2.5, and it overwrites a, which is also an
  // input.
  EXPECT_TRUE(BSmkvec(&rc, a, a, b));  // in place
  EXPECT_EQ(a[0], -5);
  EXPECT_EQ(a[2], -2.5);
  double p[3] = {0, 0, 0}, q[3] = {3, 4, 12};
  EXPECT_EQ(BSdistptpt(&rc, p, q), 13);
  EXPECT_EQ(BSdistptpts(&rc, p, q), 169);
  double w1 = 2, w2 = 1;
  // The coordinates are stored multiplied by their weight. (2, 2, 2) with weight 2 is the point
  // (1, 1, 1), the same as pole2, so the distance is 0. Below, (4, 6, 14) with weight 2 is (2, 3,
  // 7), which differs from (1, 1, 1) by 1, 2 and 6.
  double pole1[3] = {2, 2, 2}, pole2[3] = {1, 1, 1};
  EXPECT_EQ(BSdistwpwp(&rc, pole1, &w1, pole2, &w2), 0);
  double pole3[3] = {4, 6, 14};
  EXPECT_EQ(BSdistwpwps(&rc, pole3, &w1, pole2, &w2), 1 + 4 + 36);
}

TEST_F(Vectors, Normalise) {
  BSrc rc;
  double v[3] = {3, 0, 4};
  EXPECT_TRUE(BSnorvec(&rc, v));
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  EXPECT_DOUBLE_EQ(v[2], 0.8);
  // The square of 1e-150 is 1e-300, still a normal double. The square of 1e-200 underflows to
  // zero, so that vector has no usable length: the call fails, logs itself and leaves the vector
  // unchanged.
  double tiny[3] = {1e-150, 0, 0};
  EXPECT_TRUE(BSnorvec(&rc, tiny));
  EXPECT_EQ(tiny[0], 1.0);
  double too_tiny[3] = {1e-200, 0, 0};
  EXPECT_FALSE(BSnorvec(&rc, too_tiny));
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(too_tiny[0], 1e-200);
  EXPECT_EQ(log_name(0), "BSnorvec");
}

TEST_F(Vectors, Distinct) {
  BSrc rc;
  double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  // Squared distance equal to dist_sqtol exactly: not distinct.
  q[0] = std::sqrt(BSparameters[BSTOLSQDIST]);
  // The boundary case only means something if the square root squares back to the tolerance
  // exactly, so that is checked first.
  ASSERT_EQ(q[0] * q[0], BSparameters[BSTOLSQDIST]);
  EXPECT_FALSE(BSdistnct2(&rc, p, q));
  q[0] *= 1.0000001;
  EXPECT_TRUE(BSdistnct2(&rc, p, q));
  // Points that are not distinct are an ordinary answer and must not leave an entry in the error
  // log.
  EXPECT_EQ(BSerrcount, 0);
}

TEST_F(Vectors, Coincidence) {
  BSrc rc;
  // Sorted by x the points are 0, 0.9e-6 and 1.8e-6. Each is close enough to its neighbour, so the
  // set counts as coincident although its ends are 1.8e-6 apart. Two points 1.1e-6 apart do not.
  const double chained[9] = {1.8e-6, 5, 5, 0, 5, 5, 0.9e-6, 5, 5};
  EXPECT_TRUE(BScoincida(3, chained, &rc));
  EXPECT_EQ(rc, 0);
  const double apart[6] = {0, 1, 1, 1.1e-6, 1, 1};
  EXPECT_FALSE(BScoincida(2, apart, &rc));
  EXPECT_EQ(rc, 0);
  // One point coincides with itself. A count of zero also gives FALSE, but with a failure code, so
  // callers have to look at rc to tell it from points that are apart.
  EXPECT_TRUE(BScoincida(1, apart, &rc));
  EXPECT_FALSE(BScoincida(0, apart, &rc));
  EXPECT_EQ(rc, BSNOSTKMEMORY);
  // The pointer array comes back in lexicographic order.
  double t[4][3] = {{1, 2, 3}, {1, 2, 2}, {0, 5, 5}, {1, 2, 2}};
  double *ptrs[4] = {t[0], t[1], t[2], t[3]};
  EXPECT_FALSE(BScoincidpa(4, ptrs, &rc));
  // Only the two ends are checked: t[1] and t[3] are equal, so either may come first between them.
  EXPECT_EQ(ptrs[0], t[2]);
  EXPECT_EQ(ptrs[3], t[0]);
}

// Runs work on a thread with a small stack: a sort whose recursion depth grows
// with the input length overflows it, one that recurses into the smaller part
// first does not.
void on_small_stack(std::function<void()> work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the function pointer pthread_create needs. The work
  // itself travels as the address of the parameter, which stays valid because the thread is joined
  // before this function returns.
  auto body = [](void *arg) -> void * {
    (*static_cast<std::function<void()> *>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// The sort elements hold pointers to the values, so sorting rearranges the pointers and leaves the
// array of doubles as it was.
int compare_doubles(BSsort_element *a, BSsort_element *b, BSrc *rc) {
  *rc = 0;
  return *a->d_ptr < *b->d_ptr ? -1 : (*a->d_ptr > *b->d_ptr ? 1 : 0);
}

// Returns 0, a valid result for equal elements, so rc is the only sign of the failure and the sort
// has to look at it after a comparison.
int failing_compare(BSsort_element *, BSsort_element *, BSrc *rc) {
  *rc = 77;
  return 0;
}

TEST_F(Sorting, GenericSortMatchesStdSort) {
  std::mt19937 gen(7);
  // The sizes cover empty and single-element input and the neighbours of the border value 20. With
  // only 50 possible values, the larger inputs must contain duplicates.
  for (int n : {0, 1, 2, 5, 19, 20, 21, 100, 1000}) {
    for (int border : {1, 20}) {
      std::vector<double> values(n);
      for (double &v : values) v = static_cast<double>(gen() % 50);
      std::vector<BSsort_element> e(n);
      for (int i = 0; i < n; ++i) e[i].d_ptr = &values[i];
      // Starting from 1 shows that the sort sets rc to success itself, even when there is nothing
      // to sort.
      BSrc rc = 1;
      BSsort(border, compare_doubles, n, e.data(), &rc);
      EXPECT_EQ(rc, 0);
      std::vector<double> got, want = values;
      for (auto &x : e) got.push_back(*x.d_ptr);
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << n << " " << border;
    }
  }
}

TEST_F(Sorting, AllEqualAndSortedInputs) {
  std::vector<double> same(50, 3.0);
  std::vector<BSsort_element> e(50);
  for (int i = 0; i < 50; ++i) e[i].d_ptr = &same[i];
  BSrc rc;
  BSsort(20, compare_doubles, 50, e.data(), &rc);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(e[i].d_ptr, &same[i]);  // untouched
  // Reverse-sorted input splits off one element per step: the recursion
  // must still stay shallow.
  const int n = 30000;
  std::vector<double> values(n);
  std::vector<BSsort_element> big(n);
  for (int i = 0; i < n; ++i) {
    // The values fall from 30000 to 1.
    values[i] = n - i;
    big[i].d_ptr = &values[i];
  }
  on_small_stack([&] { BSsort(2, compare_doubles, n, big.data(), &rc); });
  EXPECT_EQ(rc, 0);
  for (int i = 1; i < n; ++i) ASSERT_LE(*big[i - 1].d_ptr, *big[i].d_ptr);
}

TEST_F(Sorting, ComparisonFailureStops) {
  double a = 1, b = 2;
  BSsort_element e[2];
  e[0].d_ptr = &a;
  e[1].d_ptr = &b;
  BSrc rc;
  BSsort(20, failing_compare, 2, e, &rc);
  // The comparison's own code reaches the caller unchanged, while the log entry names the sort.
  EXPECT_EQ(rc, 77);
  EXPECT_EQ(log_name(0), "BSsort");
}

TEST_F(Sorting, Triples) {
  double t[3][3] = {{1, 2, 3}, {1, 2, 2}, {0, 5, 5}};
  double *p[3] = {t[0], t[1], t[2]};
  BSrc rc;
  BSsorttrpls(3, p, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(p[0], t[2]);
  EXPECT_EQ(p[1], t[1]);
  EXPECT_EQ(p[2], t[0]);
  // The first two coordinates tie, so the third decides: 3 against 2 gives 1.
  EXPECT_EQ(BStrplcomp(t[0], t[1], &rc), 1);
  EXPECT_EQ(BStrplcomp(t[1], t[1], &rc), 0);
  EXPECT_EQ(BStrplcomp(t[2], t[1], &rc), -1);
}

// A tag sort leaves the values in place and returns the subscripts in ascending order of value.
// For 3, 1, 2, 1 that is 1, 3, 2, 0, with the two equal values in input order. One value is
// accepted, while a count of zero is an argument error.
TEST_F(Sorting, TagSorts) {
  BSrc rc;
  const double values[4] = {3, 1, 2, 1};
  int subs[4];
  int n = 4;
  EXPECT_TRUE(BStagsort(&rc, &n, values, subs));
  EXPECT_EQ(std::vector<int>(subs, subs + 4), (std::vector<int>{1, 3, 2, 0}));
  n = 1;
  EXPECT_TRUE(BStagsort(&rc, &n, values, subs));
  EXPECT_EQ(subs[0], 0);
  n = 0;
  EXPECT_FALSE(BStagsort(&rc, &n, values, subs));
  EXPECT_EQ(rc, BSINARG);
  const int ivalues[5] = {5, -1, 5, 0, -1};
  int isubs[5];
  n = 5;
  BStagsorti(&n, ivalues, isubs, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::vector<int>(isubs, isubs + 5), (std::vector<int>{1, 4, 3, 0, 2}));
}

TEST_F(Sorting, QuickSort) {
  std::mt19937 gen(3);
  std::vector<double> v(1000);
  for (double &x : v) x = static_cast<double>(gen() % 100);
  std::vector<double> want = v;
  // The upper bound 900 is inclusive, hence the end iterator at 901. Comparing the whole vectors
  // also shows that values outside 10 to 900 were not moved.
  std::sort(want.begin() + 10, want.begin() + 901);
  int lb = 10, ub = 900, n = 1000;
  BSrc rc = 5;
  EXPECT_TRUE(BSquicksort(&rc, &lb, &ub, &n, v.data()));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(v, want);
  // Already sorted input: one recursion level per value before.
  std::vector<double> sorted(30000);
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<double>(i);
  lb = 0;
  ub = static_cast<int>(sorted.size()) - 1;
  on_small_stack([&] { EXPECT_TRUE(BSquicksort(&rc, &lb, &ub, &n, sorted.data())); });
  for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], static_cast<double>(i));
}

TEST_F(KernelKnots, Multiplicities) {
  BSrc rc;
  const double knots[11] = {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3};
  TRVshort ord = 4;
  // Here n is the highest pole index, not the number of poles: 4 + 6 = 10 is the subscript of the
  // last knot. Counting it is what gives the final value 3 its multiplicity of 4.
  int n = 6, num = 0;
  double d[11];
  int m[11];
  EXPECT_TRUE(BSgetmult(&rc, &ord, &n, knots, &num, d, m));
  ASSERT_EQ(num, 4);
  EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(std::vector<int>(m, m + 4), (std::vector<int>{4, 1, 2, 4}));
}

TEST_F(KernelKnots, CornerKnots) {
  BSrc rc;
  TRVshort order = 4;
  TRVlong np = 9;
  // A triple knot at 1 (reported) and a double knot at 2 (not reported).
  const double knots[13] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 3};
  double tol = 1e-9, tmul[13];
  int num = -1, index[13];
  EXPECT_TRUE(BSfindmkts(&rc, &order, &np, knots, &tol, &num, tmul, index));
  ASSERT_EQ(num, 1);
  EXPECT_EQ(tmul[0], 1.0);
  // The index is that of the first knot of the group, and knots 4 to 6 hold the value 1.
  EXPECT_EQ(index[0], 4);
  // With four poles the range ends at knots[4] = 1, so the same triple knot is now an end of the
  // range and is not reported.
  TRVlong bezier = 4;
  EXPECT_TRUE(BSfindmkts(&rc, &order, &bezier, knots, &tol, &num, tmul, index));
  EXPECT_EQ(num, 0);
}

TEST_F(KernelKnots, CornerKnotsAreInteriorOnly) {
  // Open (unclamped) knot vectors: the range ends are no corners, whatever
  // their multiplicity.
  struct Case {
    TRVshort order;
    TRVlong np;
    std::vector<double> knots;
    std::vector<double> corners;
  };
  // The range runs from knots[order - 1] to knots[np], and a knot strictly inside it is a corner
  // once its multiplicity reaches order - 1. That makes simple knots corners for order 2 and
  // double knots for order 3. In the third case the range is 2 to 4, so the double 3 is reported
  // and the double 4 is not.
  const Case cases[] = {
      // Order 2, knots 0 .. 5: range [1, 4], interior knots 2 and 3.
      {2, 4, {0, 1, 2, 3, 4, 5}, {2, 3}},
      // Order 2 with the range start repeated.
      {2, 5, {0, 1, 1, 2, 3, 4, 5}, {2, 3}},
      // Order 3: a double knot at the range end (index np) and one inside.
      {3, 6, {0, 1, 2, 3, 3, 4, 4, 5, 6}, {3}},
      // Order 3: a double knot at the range start.
      {3, 6, {0, 1, 2, 2, 3, 4, 5, 6, 7}, {}},
      // Clamped order 2: interior knots only.
      {2, 4, {0, 0, 1, 2, 3, 3}, {1, 2}},
  };
  for (const Case &c : cases) {
    BSrc rc = 1;
    const double tol = 1e-9;
    double tmul[16];
    int num = -1, index[16];
    EXPECT_TRUE(BSfindmkts(&rc, &c.order, &c.np, c.knots.data(), &tol, &num, tmul, index));
    EXPECT_EQ(rc, BSSUCCESS);
    EXPECT_EQ(std::vector<double>(tmul, tmul + num), c.corners) << "order " << c.order;
  }
}

TEST_F(KernelKnots, Normalise) {
  BSrc rc;
  TRVshort k = 2;
  TRVlong n = 2;
  double knots[4] = {2, 2, 4, 4};
  // The range 2 to 4 is mapped to 0 to 1 by subtracting 2 and dividing by 2.
  EXPECT_TRUE(BSnorkts(&rc, &k, &n, knots));
  EXPECT_EQ(std::vector<double>(knots, knots + 4), (std::vector<double>{0, 0, 1, 1}));
  double flat[4] = {5, 5, 5, 5};
  EXPECT_FALSE(BSnorkts(&rc, &k, &n, flat));
  EXPECT_EQ(rc, BSINARG);
  // The failing call still changes its argument: the knots come back shifted to zero, so a caller
  // that needs the old values must keep a copy.
  EXPECT_EQ(std::vector<double>(flat, flat + 4), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(log_name(0), "BSnorkts");
}

TEST_F(KernelKnots, NonDegenerateSpans) {
  BSrc rc;
  double knots[8] = {0, 0, 0, 1, 1, 2, 2, 2};
  TRVbsp_curve cv{};
  cv.order = 3;
  cv.num_poles = 5;
  cv.num_knots = 8;
  cv.knots = knots;
  // Five poles of order 3 have at most 5 - 3 + 1 = 3 spans, which is the room needed. Each is
  // reported by the index of its starting knot: 2 for 0 to 1 and 4 for 1 to 2, while index 3
  // starts the empty span from 1 to 1.
  int num = 0, spans[3];
  BScvndegspn(&cv, &num, spans, &rc);
  ASSERT_EQ(num, 2);
  EXPECT_EQ(spans[0], 2);
  EXPECT_EQ(spans[1], 4);
}

TEST_F(KernelKnots, ClampAndWrap) {
  BSrc rc;
  const double knots[6] = {0, 0, 0.5, 2, 2, 2};
  // With order 2 and four poles the range is knots[1] = 0 to knots[4] = 2. Values outside move to
  // the nearer end and 1.5 stays as it is.
  double par = -1;
  BSadjpar(knots, 2, 4, &par, &rc);
  EXPECT_EQ(par, 0);
  par = 3;
  BSadjpar(knots, 2, 4, &par, &rc);
  EXPECT_EQ(par, 2);
  par = 1.5;
  BSadjpar(knots, 2, 4, &par, &rc);
  EXPECT_EQ(par, 1.5);

  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  const TRVshort periodic[3] = {1, 1, 0};
  // In the periodic directions whole periods are removed or added: 2.25 - 2 = 0.25 and -0.5 + 1 =
  // 0.5. The third direction is not periodic, so 7 is kept although it lies beyond hi.
  double x[3] = {2.25, -0.5, 7}, z[3];
  EXPECT_TRUE(BSadjust(&rc, 3, lo, hi, periodic, x, z));
  EXPECT_DOUBLE_EQ(z[0], 0.25);
  EXPECT_DOUBLE_EQ(z[1], 0.5);
  EXPECT_EQ(z[2], 7);
  // Values many periods away must still land in the range. Only the bounds are checked, since
  // rounding at this size may cost digits. The count is 2, so zf[2] is neither set nor read.
  double far[3] = {1e12 + 0.5, -3e9, 1}, zf[3];
  BSadjust(&rc, 2, lo, hi, periodic, far, zf);
  EXPECT_GE(zf[0], 0);
  EXPECT_LE(zf[0], 1);
  EXPECT_GE(zf[1], 0);
  EXPECT_LE(zf[1], 1);
}

TEST_F(Vectors, PolygonLengths) {
  BSrc rc;
  const double pts[9] = {0, 0, 0, 3, 4, 0, 3, 4, 12};
  TRVlong n = 3;
  double total = -1;
  // 5 + 12: the polygon (0,0,0), (3,4,0), (3,4,12).
  EXPECT_TRUE(BScumdist(&rc, &n, pts, nullptr, &total));
  EXPECT_EQ(total, 17);
  int ni = 3;
  // There is one running length per edge, so three points need two entries, and the last equals
  // the total.
  double running[2];
  EXPECT_TRUE(BScumdistar(&rc, &ni, pts, nullptr, running));
  EXPECT_EQ(running[0], 5);
  EXPECT_EQ(running[1], 17);
  // Doubled coordinates with weights of 2 describe the same points, so the length must stay 17.
  double doubled[9], w[3] = {2, 2, 2};
  for (int i = 0; i < 9; ++i) doubled[i] = 2 * pts[i];
  EXPECT_TRUE(BScumdist(&rc, &n, doubled, w, &total));
  EXPECT_EQ(total, 17);
  // A single point has no edges: the length is 0 and the call succeeds.
  n = 1;
  EXPECT_TRUE(BScumdist(&rc, &n, pts, nullptr, &total));
  EXPECT_EQ(total, 0);
  const double same[6] = {1, 1, 1, 1, 1, 1};
  n = 2;
  EXPECT_TRUE(BScumdist(&rc, &n, same, nullptr, &total));
  EXPECT_EQ(total, 0);
}

}  // namespace
