// The nth tracked allocation failing in the curve offset: a memory code, the
// outputs null and empty, no block left behind, the tolerance table intact.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "splinekit.h"
#include "tests/splinekit/offset/offset_record.h"
#include "tests/splinekit/offset/owned_curve.h"
#include "tests/support/fail_loop.h"

namespace {

using OffRec = OwnedCurve;

// expect: the code of the call when no allocation fails (0, or
// BSNOSOLUTION where no offset exists).
bool offset_memory_code(BSrc rc, BSrc expect) {
  return rc == BSNOMEMORY || rc == BSNOSTKMEMORY || rc == expect;
}

// right_known: the side given (1 right, 0 left) about the normal (0, 0, 1)
// instead of the direction point q_in.
void offset_fail_loop(const char *what, OffRec &c, double d, int code1, int code2,
                      std::array<double, 3> q_in, BSrc expect = 0, const int *right_known = nullptr) {
  std::array<double, BS_NUM_PARAMETERS> saved{};
  std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
  BSdbglev = 20;
  failtest::fail_each(what, failtest::nth_alloc(),
      [&] {
        BSdbginit();
        TRVbsp_curve *off = nullptr, **loops = nullptr;
        int num = 7;
        TRVshort right = right_known ? static_cast<TRVshort>(*right_known) : 1;
        double q[3] = {q_in[0], q_in[1], q_in[2]}, normal[3] = {0, 0, 1};
        BSrc rc = 0;
        BScvoffsetd(&c.cv, d, q, right_known ? 1 : 0, code1, code2, &right, right_known ? normal : nullptr, &off,
                    &num, &loops, &rc);
        EXPECT_TRUE(offset_memory_code(rc, expect)) << what << " rc " << rc;
        if (rc != 0) {
          EXPECT_EQ(off, nullptr) << what;
          EXPECT_EQ(num, 0) << what;
          return rc == expect;
        }
        BSrc f = 0;
        BSfreecv(&f, off);
        for (int i = 0; i < num; ++i) BSfreecv(&f, loops[i]);
        if (loops) BSdbgfree(loops);
        return true;
      },
      [&](long long n, bool, bool) {
        EXPECT_EQ(BSlist_al.number, 0) << what << ": blocks left after run " << n;
        for (int i = 0; i < BS_NUM_PARAMETERS; ++i)
          EXPECT_EQ(BSparameters[i], saved[i]) << "slot " << i;
      });
  BSdbglev = 0;
}

TEST(OffsetFailureInjection, ClosedPolygonSharpAndRounded) {
  OffRec sq(2, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0});
  offset_fail_loop("square outward sharp", sq, -1.0, 0, 0, {2, 2, 0});
  offset_fail_loop("square outward rounded", sq, -1.0, 1, 0, {2, 2, 0});
  offset_fail_loop("square inward", sq, 1.0, 0, 2, {2, 2, 0});
}

TEST(OffsetFailureInjection, NarrowUWithLoops) {
  // The inner offset of a U narrower than twice the distance: every point of
  // it lies nearer the other leg, so with its loops cut there is no offset.
  OffRec u(2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 3, 0, 0, 3, 1, 0, 0, 1, 0});
  offset_fail_loop("narrow U, loops cut out", u, 0.8, 0, 2, {1.5, 0.5, 0}, BSNOSOLUTION);
  offset_fail_loop("narrow U, rounded, loops returned", u, 0.8, 1, 1, {1.5, 0.5, 0}, BSNOSOLUTION);
  // A wider U: its inner offset exists.
  OffRec wide(2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 3, 0, 0, 3, 1.2, 0, 0, 1.2, 0});
  offset_fail_loop("wide U, loops cut out", wide, 0.5, 0, 2, {1.5, 0.5, 0});
}

TEST(OffsetFailureInjection, ClosedOffsetStartingInALoop) {
  // An ellipse with half axes 4 and 1, its seam at the end of the long axis
  // (curvature radius 0.25): its inner offset by 0.6 starts inside a loop
  // and is restarted on its run at the distance before the loops are cut.
  const double w = std::sqrt(0.5);
  OffRec e(3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
           {4, 0, 0, 4, 1, 0, 0, 1, 0, -4, 1, 0, -4, 0, 0, -4, -1, 0, 0, -1, 0, 4, -1, 0, 4, 0, 0},
           {1, w, 1, w, 1, w, 1, w, 1});
  // A coarse tolerance keeps the offset to a few spans (and runs).
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = 0.05;
  offset_fail_loop("ellipse inward, loops cut out", e, 0.6, 1, 2, {0, 0, 0});
  BSparameters[BSTOLOFFSET] = saved;
}

TEST(OffsetFailureInjection, OffsetMadeFromTheRawOffset) {
  // A polyline bowl offset to its inside, whose loop removal keeps nothing
  // at the distance: the offset is made from the raw offset and its loops.
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-open-bowl-last-leg.txt"), &rec));
  std::vector<double> poles;
  for (size_t i = 0; i < rec.poles.size(); ++i) poles.push_back(rec.poles[i]);
  OffRec bowl(rec.order, rec.knots, poles);
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = rec.tol;
  offset_fail_loop("bowl inward, loops cut out", bowl, rec.d, rec.code1, rec.code2, {0, 0, 0}, 0, &rec.right);
  BSparameters[BSTOLOFFSET] = saved;
}

}  // namespace
