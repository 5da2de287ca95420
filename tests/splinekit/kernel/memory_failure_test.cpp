// The tracked memory with the nth allocation failing, at every n in turn:
// record allocation and copying report BSNOMEMORY and leave nothing behind
// once the record is freed; the run without a failure gives a sound record.
// The fixture checks at the end that no tracked block is left.
#include "kernel_fixture.h"
#include "tests/support/fail_loop.h"

namespace {

using MemoryFailure = KernelTest;

// A rational curve with boundaries and a copy of it: every array of the
// record is allocated.
bool curve_and_copy(BSrc *out) {
  BSrc rc = BSSUCCESS;
  TRVbsp_curve *cv = nullptr;
  BSalloccv(4, 7, 1, 2, &cv, &rc);
  bool ok = rc == BSSUCCESS;
  if (ok) {
    cv->order = 4;
    cv->num_poles = 7;
    cv->num_knots = 11;
    for (int i = 0; i < 21; ++i) cv->poles[i] = i * 0.5;
    for (int i = 0; i < 7; ++i) cv->weights[i] = 1.0;
    for (int i = 0; i < 11; ++i) cv->knots[i] = i < 4 ? 0.0 : (i > 6 ? 1.0 : (i - 3) / 4.0);
    // The copy's target has boundaries of its own; the copy has none, and
    // the target's boundary array is released.
    TRVbsp_curve *copy = nullptr;
    BSalloccv(4, 7, 1, 3, &copy, &rc);
    ok = rc == BSSUCCESS && BScv_copy(&rc, cv, copy) && rc == BSSUCCESS;
    if (ok) ok = copy->poles[20] == 10.0 && copy->knots[10] == 1.0 && copy->weights[6] == 1.0 &&
                 copy->num_boundaries == 0 && copy->bdrys == nullptr;
    BSrc free_rc = BSSUCCESS;
    if (copy != nullptr) BSfreecv(&free_rc, copy);
  }
  if (!ok && out != nullptr) *out = rc;
  BSrc free_rc = BSSUCCESS;
  if (cv != nullptr) BSfreecv(&free_rc, cv);
  return ok;
}

bool surface() {
  BSrc rc = BSSUCCESS;
  TRVbsp_surface *sf = nullptr;
  BSallocsf(3, 4, 5, 6, 1, 0, &sf, &rc);
  const bool ok = rc == BSSUCCESS && sf != nullptr && sf->poles != nullptr && sf->weights != nullptr &&
                  sf->u_knots != nullptr && sf->v_knots != nullptr;
  BSrc free_rc = BSSUCCESS;
  if (sf != nullptr) BSfreesf(&free_rc, sf);
  return ok;
}

TEST_F(MemoryFailure, CurveAndCopyFailAtEveryAllocation) {
  for (int level : {0, 20}) {
    BSdbglev = level;
    BSrc rc = BSSUCCESS;
    failtest::fail_each(
        "curve and copy, nth allocation", failtest::nth_alloc(), [&] { return curve_and_copy(&rc); },
        [&](long long n, bool, bool ok) {
          if (!ok) {
            EXPECT_EQ(rc, BSNOMEMORY) << "run " << n << " at level " << level;
          }
          EXPECT_EQ(BSlist_al.number, 0) << "run " << n << " at level " << level << ": tracked blocks left behind";
          rc = BSSUCCESS;
        });
  }
  BSdbglev = 20;
}

TEST_F(MemoryFailure, SurfaceFailsAtEveryAllocation) {
  for (int level : {0, 20}) {
    BSdbglev = level;
    failtest::fail_each("surface, nth allocation", failtest::nth_alloc(), surface);
  }
  BSdbglev = 20;
}

}  // namespace
