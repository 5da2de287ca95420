/*
 * Exercises the life of curve and surface records: allocation, release and copying. Records from
 * BSalloccv and BSallocsf belong to the caller until BSfreecv or BSfreesf takes them back, while
 * BSstallcvfl and BSstallsffl only attach temporary arrays to a record the caller already has,
 * which BSstfrecvfl and BSstfresffl detach again. Results come back through rc, and failures are
 * also counted in BSerrcount and named in a log the tests read. Array sizes are checked by reading
 * the block header that lies 16 bytes before the data.
 */
#include <vector>

#include "kernel_fixture.h"

namespace {

using Records = KernelTest;

// The arrays must already have room for 3 * n pole coordinates, n + order knots and, if rational
// is true, n weights. The record's own rational flag is left as the allocation set it.
void fill_curve(TRVbsp_curve *c, TRVshort order, TRVlong n, bool rational) {
  c->order = order;
  c->periodic = 0;
  c->non_uniform = 1;
  c->num_poles = n;
  c->num_knots = n + order;
  c->planar = 1;
  c->phy_closed = 0;
  for (int i = 0; i < 3 * n; ++i) c->poles[i] = 0.5 * i;
  for (int i = 0; i < n + order; ++i) c->knots[i] = i;
  if (rational)
    for (int i = 0; i < n; ++i) c->weights[i] = 1.0 + i;
}

TEST_F(Records, AllocCurveArraysAndBoundaries) {
  // Starts at a value the call should not return, so the 0 below proves that rc was written.
  BSrc rc = -99;
  TRVbsp_curve *cv = nullptr;
  // Order 4 with 7 poles needs 4 + 7 = 11 knots; the 3 boundaries take two doubles each, hence 6 *
  // 8 bytes below.
  BSalloccv(4, 7, 1, 3, &cv, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->rational, 1);
  EXPECT_EQ(cv->num_boundaries, 3);
  ASSERT_NE(cv->bdrys, nullptr);
  // Level 20 fills every new block with 0xFF; the sizes come from the header.
  EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(cv->knots) - 16), 11 * 8);
  EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(cv->bdrys) - 16), 6 * 8);
  EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(cv->weights) - 16), 7 * 8);
  EXPECT_TRUE(BSfreecv(&rc, cv));
  EXPECT_EQ(rc, 0);
}

TEST_F(Records, AllocCurveWithoutBoundariesOrWeights) {
  BSrc rc;
  TRVbsp_curve *cv = nullptr;
  // A negative boundary count is taken as none: the record stores 0 and gets no array.
  BSalloccv(2, 2, 0, -4, &cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(cv->num_boundaries, 0);
  EXPECT_EQ(cv->bdrys, nullptr);
  EXPECT_EQ(cv->weights, nullptr);
  EXPECT_EQ(cv->rational, 0);
  BSfreecv(&rc, cv);
}

TEST_F(Records, FreeingARecordTurnedNonRationalReleasesItsWeights) {
  // A record allocated rational and then marked non-rational (as BSadd_kts
  // writing a non-rational curve into it does) still holds its weights array;
  // the fixture's leak check (level 20) fails when BSfreecv leaves it behind.
  BSrc rc = -99;
  TRVbsp_curve *plain = nullptr;
  BSalloccv(4, 6, 0, 0, &plain, &rc);
  ASSERT_EQ(rc, 0);
  fill_curve(plain, 4, 6, false);
  TRVbsp_curve *cv = nullptr;
  BSalloccv(4, 6, 1, 0, &cv, &rc);
  ASSERT_EQ(rc, 0);
  // The target knots are plain's own, so no knot is added and the call only writes a non-rational
  // curve over the rational record.
  BSadd_kts(plain, 6, plain->knots, cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(cv->rational, 0);
  ASSERT_NE(cv->weights, nullptr);
  EXPECT_TRUE(BSfreecv(&rc, cv));
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(BSfreecv(&rc, plain));
  // The same for a surface.
  TRVbsp_surface *sf = nullptr;
  BSallocsf(3, 3, 4, 4, 1, 0, &sf, &rc);
  ASSERT_EQ(rc, 0);
  // Clearing the flag by hand brings about the same state as BSadd_kts did for the curve: weights
  // present, flag 0.
  sf->rational = 0;
  EXPECT_TRUE(BSfreesf(&rc, sf));
  EXPECT_EQ(rc, 0);
}

TEST_F(Records, AllocCurveZeroPolesFailsButCanBeFreed) {
  BSrc rc;
  TRVbsp_curve *cv = nullptr;
  // Even on failure a record comes back, with its array pointers null, so the caller still has to
  // free it.
  BSalloccv(4, 0, 1, 0, &cv, &rc);
  EXPECT_EQ(rc, BSNOMEMORY);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->poles, nullptr);
  EXPECT_EQ(cv->knots, nullptr);
  EXPECT_EQ(cv->weights, nullptr);
  ASSERT_EQ(BSerrcount, 1);
  EXPECT_EQ(log_name(0), "BSalloccv");
  EXPECT_EQ(BSfile_name[0].rc, -13);
  EXPECT_TRUE(BSfreecv(&rc, cv));
}

TEST_F(Records, AllocSurfaceIgnoresBoundaries) {
  BSrc rc;
  TRVbsp_surface *sf = nullptr;
  // Asks for 7 boundaries and gets none. The sizes below follow from the other arguments: 3 + 5 =
  // 8 u knots, 4 + 6 = 10 v knots and 5 * 6 poles of three doubles.
  BSallocsf(3, 4, 5, 6, 1, 7, &sf, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(sf->num_boundaries, 0);
  EXPECT_EQ(sf->bdrys, nullptr);
  EXPECT_EQ(sf->on_off, 1);
  EXPECT_EQ(sf->pos_orient, 1);
  EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(sf->poles) - 16), 5 * 6 * 3 * 8);
  EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(sf->u_knots) - 16), 8 * 8);
  EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(sf->v_knots) - 16), 10 * 8);
  EXPECT_TRUE(BSfreesf(&rc, sf));
}

TEST_F(Records, MissingOutParameter) {
  BSrc rc = 0;
  BSalloccv(2, 2, 0, 0, nullptr, &rc);
  EXPECT_EQ(rc, BSNULL);
  BSallocsf(2, 2, 2, 2, 0, 0, nullptr, &rc);
  EXPECT_EQ(rc, BSNULL);
  BSreadcv(stdin, nullptr, &rc);
  EXPECT_EQ(rc, BSNULL);
  EXPECT_EQ(BSerrcount, 3);
}

TEST_F(Records, FreeNullRecords) {
  BSrc rc = 0;
  // The two families differ on a null record: BSfreecv and BSfreesf return true, the
  // temporary-array versions false. All four set BSNULL and log one entry.
  EXPECT_TRUE(BSfreecv(&rc, nullptr));
  EXPECT_EQ(rc, BSNULL);
  EXPECT_TRUE(BSfreesf(&rc, nullptr));
  EXPECT_EQ(rc, BSNULL);
  EXPECT_FALSE(BSstfrecvfl(&rc, nullptr));
  EXPECT_EQ(rc, BSNULL);
  EXPECT_FALSE(BSstfresffl(&rc, nullptr));
  EXPECT_EQ(rc, BSNULL);
  ASSERT_EQ(BSerrcount, 4);
  EXPECT_EQ(log_name(0), "BSfreecv");
  EXPECT_EQ(log_name(3), "BSstfresffl");
}

TEST_F(Records, FreeSurfaceWithBoundaries) {
  BSrc rc;
  TRVbsp_surface *sf = nullptr;
  BSallocsf(2, 2, 2, 2, 0, 0, &sf, &rc);
  ASSERT_EQ(rc, 0);
  sf->num_boundaries = 2;
  // The boundary array and its points come from BSdbgalloc because BSfreesf takes over their
  // release. Two points of two coordinates need 4 doubles; the second boundary covers the case of
  // no points at all.
  sf->bdrys = static_cast<TRVbsp_bdry_pts *>(BSdbgalloc(2 * sizeof(TRVbsp_bdry_pts)));
  sf->bdrys[0].num_points = 2;
  sf->bdrys[0].points = static_cast<double *>(BSdbgalloc(4 * sizeof(double)));
  sf->bdrys[1].num_points = 0;
  sf->bdrys[1].points = nullptr;
  EXPECT_TRUE(BSfreesf(&rc, sf));
  EXPECT_EQ(rc, 0);
}

TEST_F(Records, TemporaryArrays) {
  BSrc rc;
  TRVbsp_curve cv{};
  cv.num_boundaries = 5;
  // The third argument is the number of knots, not the order: 9 knots give the 9 * 8 bytes found
  // in the header.
  ASSERT_TRUE(BSstallcvfl(6, 1, 9, &cv, &rc));
  EXPECT_EQ(cv.rational, 1);
  EXPECT_EQ(cv.num_boundaries, 5);  // untouched
  EXPECT_EQ(*reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(cv.knots) - 16), 9 * 8);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(cv.poles)[-8], 'd');
  EXPECT_TRUE(BSstfrecvfl(&rc, &cv));
  EXPECT_EQ(cv.poles, nullptr);

  TRVbsp_surface sf{};
  ASSERT_TRUE(BSstallsffl(3, 2, 0, 6, 4, &sf, &rc));
  EXPECT_EQ(sf.weights, nullptr);
  EXPECT_EQ(sf.on_off, 1);
  EXPECT_EQ(sf.pos_orient, 1);
  EXPECT_TRUE(BSstfresffl(&rc, &sf));

  // A pole count of zero fails, yet the release that follows still returns true, so a caller may
  // release without looking at the outcome first.
  EXPECT_FALSE(BSstallcvfl(0, 0, 4, &cv, &rc));
  EXPECT_EQ(rc, BSNOSTKMEMORY);
  EXPECT_TRUE(BSstfrecvfl(&rc, &cv));
}

TEST_F(Records, CopyCurve) {
  BSrc rc;
  TRVbsp_curve *a = nullptr, *b = nullptr;
  BSalloccv(3, 5, 1, 2, &a, &rc);
  BSalloccv(3, 5, 1, 0, &b, &rc);
  fill_curve(a, 3, 5, true);
  a->bdrys[0] = 0.1;
  ASSERT_TRUE(BScv_copy(&rc, a, b));
  EXPECT_EQ(b->order, 3);
  EXPECT_EQ(b->num_boundaries, 0);
  EXPECT_EQ(b->bdrys, nullptr);
  // Three coordinates for each of 5 poles make 15 values, and 5 poles of order 3 make 8 knots.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(b->poles[i], a->poles[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b->knots[i], a->knots[i]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b->weights[i], a->weights[i]);
  // Onto itself: nothing changes.
  EXPECT_TRUE(BScv_copy(&rc, a, a));
  EXPECT_EQ(a->num_boundaries, 2);
  // Non-rational into a record with weights: the output loses its pointer
  // (the array itself stays the caller's).
  double *old_weights = b->weights;
  a->rational = 0;
  ASSERT_TRUE(BScv_copy(&rc, a, b));
  EXPECT_EQ(b->rational, 0);
  EXPECT_EQ(b->weights, nullptr);
  // The copy has set b->weights to null, so BSfreecv could no longer reach this block; the pointer
  // saved before the copy is the only way to release it.
  BSdbgfree(old_weights);
  a->rational = 1;
  BSfreecv(&rc, a);
  BSfreecv(&rc, b);
}

TEST_F(Records, CopyCurveFailures) {
  BSrc rc;
  TRVbsp_curve *a = nullptr;
  BSalloccv(2, 2, 1, 0, &a, &rc);
  fill_curve(a, 2, 2, true);
  // Starts with null arrays. The refusals are met one after another as the gaps are filled: first
  // the poles, then the weights of the output, then those of the input.
  TRVbsp_curve out{};
  EXPECT_FALSE(BScv_copy(&rc, a, nullptr));
  EXPECT_EQ(rc, BSNULL);
  EXPECT_FALSE(BScv_copy(&rc, a, &out));  // no poles array
  EXPECT_EQ(rc, BSNULL);
  double poles[6], knots[4];
  out.poles = poles;
  out.knots = knots;
  EXPECT_FALSE(BScv_copy(&rc, a, &out));  // no weights array
  EXPECT_EQ(rc, BSNULL);
  double *w = a->weights;
  a->weights = nullptr;
  EXPECT_FALSE(BScv_copy(&rc, a, &out));  // rational input without weights
  EXPECT_EQ(rc, BSINARG);
  // Put back before the release, or BSfreecv would not find the block.
  a->weights = w;
  BSfreecv(&rc, a);
}

TEST_F(Records, CopySurfaceWithBoundaries) {
  BSrc rc;
  TRVbsp_surface *a = nullptr, *b = nullptr;
  BSallocsf(2, 2, 2, 3, 1, 0, &a, &rc);
  BSallocsf(2, 2, 2, 3, 1, 0, &b, &rc);
  a->u_order = 2;
  a->v_order = 2;
  a->u_num_poles = 2;
  a->v_num_poles = 3;
  a->u_num_knots = 4;
  a->v_num_knots = 5;
  a->pos_orient = 0;
  for (int i = 0; i < 18; ++i) a->poles[i] = i;
  for (int i = 0; i < 6; ++i) a->weights[i] = 2.0;
  for (int i = 0; i < 4; ++i) a->u_knots[i] = i;
  for (int i = 0; i < 5; ++i) a->v_knots[i] = 10 + i;
  double in_pts[4] = {0.1, 0.2, 0.3, 0.4};
  double out_pts[4] = {};
  // out_b starts with 0 points but is filled all the same: the copy goes by the input's count, so
  // the output's buffer must be large enough for it.
  TRVbsp_bdry_pts in_b{2, in_pts}, out_b{0, out_pts};
  a->num_boundaries = 1;
  a->bdrys = &in_b;
  b->bdrys = &out_b;
  ASSERT_TRUE(BSsf_copy(&rc, a, b));
  EXPECT_EQ(b->pos_orient, 0);
  EXPECT_EQ(b->num_boundaries, 1);
  EXPECT_EQ(out_b.num_points, 2);
  EXPECT_EQ(out_pts[3], 0.4);
  EXPECT_EQ(b->v_knots[4], 14.0);
  EXPECT_EQ(b->weights[5], 2.0);
  // Output without a boundary array: boundaries are dropped.
  b->bdrys = nullptr;
  ASSERT_TRUE(BSsf_copy(&rc, a, b));
  EXPECT_EQ(b->num_boundaries, 0);
  // A boundary of the input without points.
  b->bdrys = &out_b;
  in_b.points = nullptr;
  EXPECT_FALSE(BSsf_copy(&rc, a, b));
  EXPECT_EQ(rc, BSINARG);
  // The boundaries live on the stack here, so both records must let go of them before BSfreesf,
  // which would otherwise try to release them.
  a->num_boundaries = 0;
  a->bdrys = nullptr;
  b->num_boundaries = 0;
  b->bdrys = nullptr;
  BSfreesf(&rc, a);
  BSfreesf(&rc, b);
}

}  // namespace
