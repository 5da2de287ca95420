// The result-buffer protocol on a fake producer (a table of capacities and
// result counts), the segment-pair variation, the analytic-arc routine's
// clearing of every output, and an allocation failing at every n: the x
// pointers stay valid or NULL, nothing leaks, the tolerance table stays.
#include <cmath>
#include <limits>

#include "intersect_fixture.h"
#include "splinekit/internal/intersect.h"
#include "tests/support/fail_loop.h"

using namespace xtest;

namespace {

// The fake producer writes only values of zero or more (i, 100 + i, 200 + i), so a slot that still
// holds this negative number was never written.
constexpr double kUnwritten = -12345.0;

// A producer of n points and m overlaps through the shared writer.
void fake_producer(int n, int m, int min_room, const splinekit::ResultBuffers &out, BSrc *rc) {
  *rc = 0;
  // With n and m both 0 neither slot function is called, so the zero counts, clear flags and NULL
  // pointers the test then expects come from this call alone.
  out.clear();
  splinekit::ResultBuffers::Points p{};
  // Points are asked for before overlaps. On a failure the producer stops here, and the overlap
  // outputs stay as clear() left them.
  if (n > 0 && (*rc = out.point_slots(n, &p)) != 0) return;
  for (int i = 0; i < n; ++i) {
    p.pts[i][0] = i;
    p.pts[i][1] = p.pts[i][2] = 0.0;
    p.par0[i] = i;
    p.par1[i] = 100 + i;
  }
  splinekit::ResultBuffers::Overlaps o{};
  // A failure here comes after the points were handed out, so the caller may hold point arrays
  // although rc is not 0 and still has to free them.
  if (m > 0 && (*rc = out.overlap_slots(m, &o, min_room)) != 0) return;
  // Each overlap takes two entries, one per end. With m = 2, entries 0 to 3 are filled and over1
  // holds 200 to 203.
  for (int i = 0; i < 2 * m; ++i) {
    o.ends[i][0] = o.ends[i][1] = o.ends[i][2] = i;
    o.over0[i] = i;
    o.over1[i] = 200 + i;
  }
}

// The caller's side of the protocol. Counts, flags and x pointers start at values that no correct
// run leaves behind, so an output the routine forgets to set shows up in the comparisons.
struct Call {
  std::vector<TRVpoint> ip, ep;
  std::vector<double> p0, p1, o0, o1;
  int n = -1, m = -1;
  TRVboolean pa = 9, oa = 9;
  // An address that is neither NULL nor the result of an allocation. It must be overwritten before
  // free_all runs, which would otherwise pass it to BSdbgfree.
  TRVpoint *xp = reinterpret_cast<TRVpoint *>(0x10), *xe = reinterpret_cast<TRVpoint *>(0x10);
  double *x0 = reinterpret_cast<double *>(0x10), *x1 = x0, *y0 = x0, *y1 = x0;
  splinekit::ResultBuffers out;

  // One spare point entry and two spare overlap entries keep the arrays non-empty at capacity 0,
  // so data() can be handed over and p0[0] can be read.
  Call(int cap_pts, int cap_over)
      : ip(cap_pts + 1), ep(2 * cap_over + 2), p0(cap_pts + 1, kUnwritten), p1(cap_pts + 1, kUnwritten),
        o0(2 * cap_over + 2, kUnwritten), o1(2 * cap_over + 2, kUnwritten) {
    // out keeps the addresses of this object's own members and vector storage. A copied Call would
    // still write into the original, so each test builds its own in place.
    out = {cap_pts, cap_over, ip.data(), p0.data(), p1.data(), ep.data(), o0.data(), o1.data(), &n, &m, &pa, &oa,
           &xp, &x0, &x1, &xe, &y0, &y1};
  }
  // Resetting the pointers makes a second call harmless. Pointers left NULL by a partial run are
  // skipped, so this works after a failure too.
  void free_all() {
    for (void *p : {static_cast<void *>(xp), static_cast<void *>(x0), static_cast<void *>(x1), static_cast<void *>(xe),
                    static_cast<void *>(y0), static_cast<void *>(y1)})
      if (p) BSdbgfree(p);
    xp = xe = nullptr;
    x0 = x1 = y0 = y1 = nullptr;
  }
};

}  // namespace

TEST_F(IntersectTest, ResultBufferProtocolTable) {
  struct Row {
    const char *what;
    // min_room is the overlap capacity below which an array is allocated even if the result would
    // fit. With m = 1 and min_room = 2, capacity 1 allocates and capacity 2 does not.
    int cap_pts, cap_over, n, m, min_room;
    bool pt_alloc, over_alloc;
  } rows[] = {
      {"no result", 4, 2, 0, 0, 1, false, false},
      {"exactly the capacity", 4, 2, 4, 2, 1, false, false},
      {"one point more", 4, 2, 5, 0, 1, true, false},
      {"capacity 0, one point", 0, 0, 1, 0, 1, true, false},
      {"points fit, overlaps do not", 4, 1, 3, 2, 1, false, true},
      {"overlaps fit, points do not", 2, 3, 3, 3, 1, true, false},
      {"both allocated", 0, 0, 7, 5, 1, true, true},
      {"segment pair: one overlap, room for one", 4, 1, 0, 1, 2, false, true},
      {"segment pair: one overlap, room for two", 4, 2, 0, 1, 2, false, false},
  };
  for (const Row &row : rows) {
    Call c(row.cap_pts, row.cap_over);
    BSrc rc = 0;
    fake_producer(row.n, row.m, row.min_room, c.out, &rc);
    ASSERT_EQ(rc, 0) << row.what;
    EXPECT_EQ(c.n, row.n) << row.what;
    EXPECT_EQ(c.m, row.m) << row.what;
    EXPECT_EQ(c.pa != 0, row.pt_alloc) << row.what;
    EXPECT_EQ(c.oa != 0, row.over_alloc) << row.what;
    // Allocated arrays exactly where the flag says; the caller's arrays of
    // an allocated kind are not written at all.
    EXPECT_EQ(c.xp != nullptr, row.pt_alloc) << row.what;
    EXPECT_EQ(c.x0 != nullptr, row.pt_alloc) << row.what;
    EXPECT_EQ(c.x1 != nullptr, row.pt_alloc) << row.what;
    EXPECT_EQ(c.xe != nullptr, row.over_alloc) << row.what;
    EXPECT_EQ(c.y0 != nullptr, row.over_alloc) << row.what;
    EXPECT_EQ(c.y1 != nullptr, row.over_alloc) << row.what;
    // Results are read from wherever the row says they belong: the allocated arrays, or the
    // caller's own when the points fit.
    const double *P0 = row.pt_alloc ? c.x0 : c.p0.data(), *P1 = row.pt_alloc ? c.x1 : c.p1.data();
    for (int i = 0; i < row.n; ++i) {
      EXPECT_EQ(P0[i], i) << row.what;
      EXPECT_EQ(P1[i], 100 + i) << row.what;
    }
    if (row.pt_alloc)
      for (double v : c.p0) EXPECT_EQ(v, kUnwritten) << row.what;
    if (row.over_alloc)
      for (double v : c.o0) EXPECT_EQ(v, kUnwritten) << row.what;
    if (row.n == 0) EXPECT_EQ(c.p0[0], kUnwritten) << row.what;
    const double *O1 = row.over_alloc ? c.y1 : c.o1.data();
    for (int i = 0; i < 2 * row.m; ++i) EXPECT_EQ(O1[i], 200 + i) << row.what;
    c.free_all();
  }
}

TEST_F(IntersectTest, ResultBuffersUnderAllocationFailures) {
  failtest::fail_each("fake producer, nth allocation", failtest::nth_alloc(), [&] {
    // Room for one against 3 points and 2 overlaps makes both kinds allocate, so the failing n
    // reaches the point arrays as well as the overlap arrays.
    Call c(1, 1);
    BSrc rc = 0;
    fake_producer(3, 2, 1, c.out, &rc);
    const bool ok = rc == 0;
    if (!ok) {
      EXPECT_EQ(rc, BSNOMEMORY);
      // Arrays made before the failing one stay pointed to; the others are NULL.
      if (c.x0) EXPECT_NE(c.xp, nullptr);
      if (c.x1) EXPECT_NE(c.x0, nullptr);
      if (c.y0) EXPECT_NE(c.xe, nullptr);
    }
    // Runs after failed calls too, since arrays made before the failing allocation already belong
    // to the caller.
    c.free_all();
    return ok;
  });
}

TEST_F(IntersectTest, SegmentPairOverlapVariation) {
  // The segments share x from 1 to 2. That is 0.5 to 1.0 on a, which runs from 0 to 2, and 0.0 to
  // 0.5 on b, which runs from 1 to 3.
  Owned a = line({0, 0, 0}, {2, 0, 0}), b = line({1, 0, 0}, {3, 0, 0});
  for (int room : {0, 1, 2}) {
    const Crossings x = intersect(a->cv, b->cv, true, 4, room);
    ASSERT_EQ(x.rc, 0);
    ASSERT_EQ(x.num_over(), 1);
    // Room for one would hold the single overlap, yet allocation is expected: this pair wants room
    // for two, as in the last two rows of the protocol table.
    EXPECT_EQ(x.over_alloc, room < 2) << room;
    EXPECT_DOUBLE_EQ(x.o0[0], 0.5);
    EXPECT_DOUBLE_EQ(x.o0[1], 1.0);
    EXPECT_DOUBLE_EQ(x.o1[0], 0.0);
    EXPECT_DOUBLE_EQ(x.o1[1], 0.5);
  }
}

TEST_F(IntersectTest, AnalyticArcsClearEveryOutput) {
  // Two circles in parallel planes: no result, and every output cleared
  // although the caller left the flags and pointers set.
  Owned c1 = circle({0, 0, 0}, 1.0, {0, 0, 1}), c2 = circle({0, 0, 1}, 1.0, {0, 0, 1});
  // The descriptions repeat c1 and c2 by hand: centre in pt1, normal in vec1, radius in len1, full
  // turn in len2. They have to agree with the curves behind bspcv.
  BSgeom_bsp_curve g1{}, g2{};
  g1.type = g2.type = 2;
  g1.pt1[2] = 0.0;
  g2.pt1[2] = 1.0;
  g1.vec1[2] = g2.vec1[2] = 1.0;
  g1.vec2[0] = g2.vec2[0] = 1.0;
  g1.len1 = g2.len1 = 1.0;
  g1.len2 = g2.len2 = 2 * kPi;
  g1.bspcv = &c1->cv;
  g2.bspcv = &c2->cv;
  // Supplies the counts of -1, flags of 9 and non-NULL pointers that the routine has to overwrite.
  // Nothing is freed at the end because the pointers are all expected to be NULL.
  Call c(2, 2);
  BSrc rc = 0;
  BSx2gmcarcs(&g1, &g2, 2, 2, c.ip.data(), c.p0.data(), c.p1.data(), c.ep.data(), c.o0.data(), c.o1.data(), &c.n,
              &c.m, &c.pa, &c.oa, &c.xp, &c.x0, &c.x1, &c.xe, &c.y0, &c.y1, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(c.n, 0);
  EXPECT_EQ(c.m, 0);
  EXPECT_EQ(c.pa, 0);
  EXPECT_EQ(c.oa, 0);
  for (void *p : {static_cast<void *>(c.xp), static_cast<void *>(c.x0), static_cast<void *>(c.x1),
                  static_cast<void *>(c.xe), static_cast<void *>(c.y0), static_cast<void *>(c.y1)})
    EXPECT_EQ(p, nullptr);
}
