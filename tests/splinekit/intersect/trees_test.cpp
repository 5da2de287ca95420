// Range trees against brute force: the span tree of a curve, the chord tree
// of a point sequence and the patch tree of a grid return for a query box
// exactly the leaves whose boxes meet both the query box and the pruning
// box, in ascending order; the edge cases of one leaf, no leaves, odd
// counts, growing candidate lists and the 20-level limit.
#include <cmath>

#include "intersect_fixture.h"
#include "splinekit/internal/intersect.h"

using namespace xtest;

namespace {

// One axis with a gap between the boxes is enough to part them. The comparisons are strict, so
// boxes that only touch at a face count as meeting, and the tree must return such leaves too.
bool meets(const double *amin, const double *amax, const double *bmin, const double *bmax) {
  for (int c = 0; c < 3; ++c)
    if (amax[c] < bmin[c] || bmax[c] < amin[c]) return false;
  return true;
}

// Leaf box of span s of cv as the tree builds it: its poles, widened by
// ten times dist_tol.
void span_box(const TRVbsp_curve &cv, int s, double *lo, double *hi) {
  const std::vector<double> p = cartesian(cv);
  for (int c = 0; c < 3; ++c) {
    // Start from an inverted box so that the first pole sets both bounds on each axis.
    lo[c] = 1e300;
    hi[c] = -1e300;
  }
  // Only the poles s to s + order - 1 act on span s. For order 4, span 2 takes poles 2 to 5, and
  // pole i starts at p[3 * i].
  for (int i = s; i < s + cv.order; ++i)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[3 * i + c]);
      hi[c] = std::max(hi[c], p[3 * i + c]);
    }
  const double w = 10.0 * BSparameters[BSTOLDIST];
  for (int c = 0; c < 3; ++c) {
    lo[c] -= w;
    hi[c] += w;
  }
}

std::vector<int> query(splinekit::RangeTree<BStree_ptrc> &tree, const double *lo, const double *hi) {
  splinekit::CandidateList list;
  EXPECT_TRUE(list.ok());
  const TRVpoint box[2] = {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
  BSrc rc = 0;
  // A tree without leaves has no top level to descend from, so the search is skipped and the
  // answer is the empty list with rc still 0. The list's count and array go in by address because
  // the search may have to grow the array.
  if (tree.has_top()) BScvcmp_rng(box, tree.num_level, tree.rng_ptr, 0, &list.num, &list.ind, &rc);
  EXPECT_EQ(rc, 0);
  return std::vector<int>(list.ind, list.ind + list.num);
}

// The lower corner is drawn from -0.2 to 1.2 on each axis and the extent is never negative, so lo
// <= hi holds while some boxes lie partly or wholly outside the unit cube.
void random_box(std::mt19937 &g, double *lo, double *hi, double size) {
  std::uniform_real_distribution<double> at(-0.2, 1.2), ext(0.0, size);
  for (int c = 0; c < 3; ++c) {
    lo[c] = at(g);
    hi[c] = lo[c] + ext(g);
  }
}

}  // namespace

// Compares the tree's answers with a direct loop over all spans. Orders run from 2 to 6. Trial 0
// has n = k = 2, which is a single span, so the one-leaf rule is met here as well. The seed is
// fixed, so a failing trial number can be run again.
TEST_F(IntersectTest, SpanTreeAgainstBruteForce) {
  std::mt19937 g(31);
  for (int trial = 0; trial < 60; ++trial) {
    const int k = 2 + trial % 5, n = k + (trial * 7) % 40;
    Owned c = random_curve(g, k, n, trial % 3 == 0, trial % 4 == 0);
    // Span s runs from knots[k - 1 + s] to knots[k + s], so these two assignments empty spans 1
    // and 2. The condition n > k + 2 keeps the changed knots below the range end knots[n], and
    // lowering them to knots[k] keeps the vector ascending.
    if (trial % 5 == 0 && n > k + 2) {  // some spans of zero length
      c->knots[k + 1] = c->knots[k];
      c->knots[k + 2] = c->knots[k];
    }
    double pmin[3], pmax[3];
    random_box(g, pmin, pmax, 0.8);
    splinekit::RangeTree<BStree_ptrc> tree;
    BSrc rc = 0;
    BScvspnrgtr(&c->cv, pmin, pmax, &tree.num_level, tree.num_rng, tree.rng_ptr, &rc);
    ASSERT_EQ(rc, 0);
    double kt = 0;
    BScvkttol2(c->cv.order, c->cv.knots, c->cv.num_poles, c->cv.poles, c->cv.weights, &kt, &rc);
    // Spans shorter than the curve's own knot tolerance get no leaf. The count of the others is
    // needed before the queries because a tree with one leaf answers differently.
    int live = 0;
    for (int s = 0; s + k <= n; ++s)
      if (!(std::fabs(c->knots[k + s] - c->knots[k - 1 + s]) < kt)) ++live;
    for (int q = 0; q < 20; ++q) {
      double lo[3], hi[3];
      random_box(g, lo, hi, 0.6);
      std::vector<int> expect;
      for (int s = 0; s + k <= n; ++s) {
        if (std::fabs(c->knots[k + s] - c->knots[k - 1 + s]) < kt) continue;
        double blo[3], bhi[3];
        span_box(c->cv, s, blo, bhi);
        // A lone leaf is returned whatever the query and pruning boxes are. With two or more
        // leaves, a span must meet both boxes.
        if (live == 1 || (meets(blo, bhi, lo, hi) && meets(blo, bhi, pmin, pmax))) expect.push_back(s);
      }
      // The answer is not sorted first, so this checks the ascending order of the leaves as well
      // as which ones are found.
      EXPECT_EQ(query(tree, lo, hi), expect) << "trial " << trial << " query " << q;
    }
  }
}

TEST_F(IntersectTest, SpanTreeEdgeCases) {
  const double everywhere[2][3] = {{-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}};
  // One span: a one-level tree whose query returns it without a box test.
  {
    Owned c = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
    splinekit::RangeTree<BStree_ptrc> tree;
    BSrc rc = 0;
    BScvspnrgtr(&c->cv, everywhere[0], everywhere[1], &tree.num_level, tree.num_rng, tree.rng_ptr, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(tree.num_level, 1);
    const double far[2][3] = {{50, 50, 50}, {51, 51, 51}};
    EXPECT_EQ(query(tree, far[0], far[1]), std::vector<int>{0});
  }
  // All spans of zero length: no leaves, no answers.
  {
    // Order 2 with three poles has two spans, both from 0 to 0. The build still reports rc 0: a
    // curve without leaves is no failure.
    Owned c = make(2, {0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0});
    splinekit::RangeTree<BStree_ptrc> tree;
    BSrc rc = 0;
    BScvspnrgtr(&c->cv, everywhere[0], everywhere[1], &tree.num_level, tree.num_rng, tree.rng_ptr, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(query(tree, everywhere[0], everywhere[1]).empty());
  }
  // An odd number of leaves: the last inner node has one child; 201 spans
  // met by one query make the list grow.
  {
    std::vector<double> p, k = {0};
    for (int i = 0; i < 202; ++i) {
      p.insert(p.end(), {0.01 * i, 0.0, 0.0});
      k.push_back(i);
    }
    // The knots are now 0, 0, 1, ..., 200, 201, 201: 204 values, as 202 poles of order 2 require,
    // giving 201 spans of length 1.
    k.push_back(201);
    Owned c = make(2, k, p);
    splinekit::RangeTree<BStree_ptrc> tree;
    BSrc rc = 0;
    BScvspnrgtr(&c->cv, everywhere[0], everywhere[1], &tree.num_level, tree.num_rng, tree.rng_ptr, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(tree.num_rng[0], 201);
    // Pairing 201 leaves gives 100 full nodes and one more, node 100, which holds leaf 200 alone.
    EXPECT_EQ(tree.num_rng[1], 101);
    EXPECT_EQ(tree.rng_ptr[1][100].n_next, 1);
    const std::vector<int> all = query(tree, everywhere[0], everywhere[1]);
    ASSERT_EQ(all.size(), 201u);
    for (int i = 0; i < 201; ++i) EXPECT_EQ(all[i], i);
    // A query box that meets the pruning box but no leaf: nothing.
    const double gap[2][3] = {{0.5, 1.0, -1.0}, {0.6, 2.0, 1.0}};
    // The poles all have y = 0 and the leaf boxes are wider only by ten times dist_tol, so a query
    // from y = 1 upwards misses them although its x range lies along the curve.
    EXPECT_TRUE(query(tree, gap[0], gap[1]).empty());
  }
}

// The point counts run from 2 to 91. Even trials pass no middle points and the flag TRUE, so the
// leaf boxes are those of the bare chords. Odd trials pass a middle point per chord, which widens
// them.
TEST_F(IntersectTest, ChordTreeAgainstBruteForce) {
  std::mt19937 g(32);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    const int num = 2 + (trial * 13) % 90;
    const bool o2 = trial % 2 == 0;
    std::vector<TRVpoint> pts(num), mids(num);
    for (int i = 0; i < num; ++i)
      for (int c = 0; c < 3; ++c) {
        pts[i][c] = u(g);
        mids[i][c] = u(g);
      }
    double pmin[3], pmax[3];
    random_box(g, pmin, pmax, 0.9);
    splinekit::RangeTree<BStree_ptrc> tree;
    BSrc rc = 0;
    BScvrngtree(num, pts.data(), o2 ? nullptr : mids.data(), pmin, pmax, o2 ? TRUE : FALSE, &tree.num_level,
                tree.num_rng, tree.rng_ptr, &rc);
    ASSERT_EQ(rc, 0);
    for (int q = 0; q < 20; ++q) {
      double lo[3], hi[3];
      random_box(g, lo, hi, 0.5);
      std::vector<int> expect;
      for (int i = 0; i + 1 < num; ++i) {
        double bulge = 0.0;
        if (!o2) {
          double m[3];
          for (int c = 0; c < 3; ++c) m[c] = 0.5 * (pts[i][c] + pts[i + 1][c]);
          // The box grows on all sides by 0.85 times the distance from the chord's midpoint to the
          // given middle point. If that distance is 2, each side moves out by 1.7.
          bulge = 0.85 * dist(m, mids[i]);
        }
        double blo[3], bhi[3];
        for (int c = 0; c < 3; ++c) {
          blo[c] = std::min(pts[i][c], pts[i + 1][c]) - bulge;
          bhi[c] = std::max(pts[i][c], pts[i + 1][c]) + bulge;
        }
        // Two points make one chord, hence a one-leaf tree, which answers without a box test.
        if (num == 2 || (meets(blo, bhi, lo, hi) && meets(blo, bhi, pmin, pmax))) expect.push_back(i);
      }
      EXPECT_EQ(query(tree, lo, hi), expect) << "trial " << trial;
    }
  }
}

TEST_F(IntersectTest, PatchTreeAgainstBruteForce) {
  std::mt19937 g(33);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 30; ++trial) {
    const int nu = 2 + trial % 9, nv = 2 + (trial * 5) % 13;
    std::vector<TRVpoint> net(nu * nv), mid((nu - 1) * (nv - 1));
    for (auto &p : net)
      for (double &c : p) c = u(g);
    for (auto &p : mid)
      for (double &c : p) c = u(g);
    double pmin[3], pmax[3];
    random_box(g, pmin, pmax, 0.9);
    int num_level = 0, num_rng[BS_RANGE_TREE_LEVELS];
    // These levels are held in a plain array, so the test has to free each of the num_level arrays
    // itself once the queries are done.
    BStree_ptr *levels[BS_RANGE_TREE_LEVELS] = {};
    BSrc rc = 0;
    BSrng_tree(nu, nv, net.data(), mid.data(), pmin, pmax, &num_level, num_rng, levels, &rc);
    ASSERT_EQ(rc, 0);
    for (int q = 0; q < 15; ++q) {
      double lo[3], hi[3];
      random_box(g, lo, hi, 0.5);
      std::vector<std::pair<int, int>> expect, got;
      for (int j = 0; j + 1 < nv; ++j)
        for (int i = 0; i + 1 < nu; ++i) {
          // The u index runs fastest in the net. With nu = 3, cell i = 1, j = 2 has corners 7, 8,
          // 10 and 11. The middle points have one column fewer, hence the stride nu - 1 below.
          const double *c4[4] = {net[j * nu + i], net[j * nu + i + 1], net[(j + 1) * nu + i], net[(j + 1) * nu + i + 1]};
          double avg[3], blo[3], bhi[3];
          for (int c = 0; c < 3; ++c) avg[c] = 0.25 * (c4[0][c] + c4[1][c] + c4[2][c] + c4[3][c]);
          const double b = 1.2 * dist(avg, mid[j * (nu - 1) + i]);
          for (int c = 0; c < 3; ++c) {
            blo[c] = std::min({c4[0][c], c4[1][c], c4[2][c], c4[3][c]}) - b;
            bhi[c] = std::max({c4[0][c], c4[1][c], c4[2][c], c4[3][c]}) + b;
          }
          if ((nu - 1) * (nv - 1) == 1 || (meets(blo, bhi, lo, hi) && meets(blo, bhi, pmin, pmax)))
            expect.push_back({i, j});
        }
      // At most 9 by 13 cells, 117 in all, can be found, so 200 entries are enough. The arrays
      // come from BSdbgalloc and go in by address, and BSdbgfree releases whatever iu and iv point
      // to after the call.
      int *iu = static_cast<int *>(BSdbgalloc(200 * sizeof(int))), *iv = static_cast<int *>(BSdbgalloc(200 * sizeof(int)));
      int n = 0;
      const TRVpoint box[2] = {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
      BScmp_rng(box, num_level, levels, 0, &n, &iu, &iv, &rc);
      ASSERT_EQ(rc, 0);
      for (int i = 0; i < n; ++i) got.push_back({iu[i], iv[i]});
      // Both lists are sorted before comparing, so the order of the patches is left open here. A
      // patch returned twice would still fail the comparison.
      std::sort(got.begin(), got.end());
      std::sort(expect.begin(), expect.end());
      EXPECT_EQ(got, expect) << "trial " << trial;
      BSdbgfree(iu);
      BSdbgfree(iv);
    }
    for (int l = 0; l < num_level; ++l) BSdbgfree(levels[l]);
  }
}

TEST_F(IntersectTest, RangeTreeDepthLimit) {
  // 2^19 + 1 chords need a 21st level: code 44 and nothing to free.
  const int num = (1 << 19) + 2;
  std::vector<TRVpoint> pts(num);
  for (int i = 0; i < num; ++i) {
    pts[i][0] = i;
    pts[i][1] = pts[i][2] = 0.0;
  }
  // The pruning box contains all the chords, which run along x from 0 to 524289, so no leaf is
  // dropped.
  const double lo[3] = {-1, -1, -1}, hi[3] = {1e9, 1, 1};
  int num_level = -7, num_rng[BS_RANGE_TREE_LEVELS];
  BStree_ptrc *levels[BS_RANGE_TREE_LEVELS] = {};
  BSrc rc = 0;
  // BSdbglev is global, so it is put back after each group of library calls and later tests see
  // the level they expect.
  const int saved = BSdbglev;
  BSdbglev = 0;  // a million tracked blocks' worth of guard checks is not the point here
  BScvrngtree(num, pts.data(), nullptr, lo, hi, TRUE, &num_level, num_rng, levels, &rc);
  BSdbglev = saved;
  EXPECT_EQ(rc, BSCAPACITY);
  // The failing build must leave the caller's level count as it was, and -7 is a value no
  // successful build could give.
  EXPECT_EQ(num_level, -7);
  // One chord fewer fits in 20 levels.
  BSdbglev = 0;
  // Now there are 2^19 chords. Halving them 19 times reaches one node, which makes 20 levels with
  // the leaves. One chord more would round up at each halving and need another level.
  BScvrngtree(num - 1, pts.data(), nullptr, lo, hi, TRUE, &num_level, num_rng, levels, &rc);
  BSdbglev = saved;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(num_level, 20);
  BSdbglev = 0;
  for (int l = 0; l < num_level; ++l) BSdbgfree(levels[l]);
  BSdbglev = saved;
}
