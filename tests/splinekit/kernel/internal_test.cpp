// The internal helpers every routine uses: the return-code scope, the scoped
// tolerance override and the scratch array.
#include <stdexcept>

#include "kernel_fixture.h"
#include "splinekit/internal/kernel.h"

namespace {

using splinekit::RcScope;
using splinekit::ScopedParameter;
using splinekit::ScratchArray;

using Internal = KernelTest;

// A routine in the library's style that passes a callee's code on.
void BSouter(TRVlong poles, BSrc *rc) {
  RcScope status(rc, "BSouter");
  TRVbsp_curve *cv = nullptr;
  BSalloccv(2, poles, 0, 0, &cv, status.ptr());
  BSrc ignored;
  BSfreecv(&ignored, cv);
}

TEST_F(Internal, CalleeIsLoggedBeforeCaller) {
  BSrc rc = 5;
  BSouter(2, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(BSerrcount, 0);
  BSouter(0, &rc);
  EXPECT_EQ(rc, BSNOMEMORY);
  ASSERT_EQ(BSerrcount, 2);
  EXPECT_EQ(log_name(0), "BSalloccv");
  EXPECT_EQ(BSfile_name[0].rc, -13);
  EXPECT_EQ(log_name(1), "BSouter");
  EXPECT_EQ(BSfile_name[1].rc, -13);
}

TEST_F(Internal, ScopeToleratesNullRc) {
  {
    RcScope status(nullptr, "BSnull");
    status.fail(BSINARG);
    EXPECT_TRUE(status.failed());
  }
  EXPECT_EQ(log_name(0), "BSnull");
}

// A routine that runs with its own knot tolerance and fails in several ways.
TRVboolean BSwithtol(int how, BSrc *rc) {
  RcScope status(rc, "BSwithtol");
  ScopedParameter knot_tol(BSTOLKNOT, 0.125);
  EXPECT_TRUE(knot_tol.active());
  EXPECT_EQ(BSparameters[BSTOLKNOT], 0.125);
  if (how == 1) return status.fail(BSINARG);
  if (how == 2) throw std::runtime_error("unwinding");
  if (how == 3) {
    BSchangepar(status.ptr(), 99, 1.0);  // a failing callee
    return FALSE;
  }
  {
    ScopedParameter nested(BSTOLKNOT, 0.5);
    EXPECT_EQ(BSparameters[BSTOLKNOT], 0.5);
  }
  EXPECT_EQ(BSparameters[BSTOLKNOT], 0.125);
  return TRUE;
}

TEST_F(Internal, ScopedParameterRestoresOnEveryExit) {
  const double before = BSparameters[BSTOLKNOT];
  BSrc rc;
  for (int how : {0, 1, 3}) {
    BSwithtol(how, &rc);
    EXPECT_EQ(BSparameters[BSTOLKNOT], before) << how;
  }
  EXPECT_THROW(BSwithtol(2, &rc), std::runtime_error);
  EXPECT_EQ(BSparameters[BSTOLKNOT], before);
  // The override keeps the caller's code: the failing callee's 27 stays.
  BSwithtol(3, &rc);
  EXPECT_EQ(rc, BSBADTOLINDEX);
  ScopedParameter bad(40, 1.0);
  EXPECT_FALSE(bad.active());
}

TEST_F(Internal, ScratchArrayUsesTemporaryPathAboveItsLocalSize) {
  {
    ScratchArray<double, 16> small(16);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(BSlist_al.number, 0);
    ScratchArray<double, 16> large(17);
    ASSERT_TRUE(large.ok());
    EXPECT_EQ(BSlist_al.number, 1);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(large.data())[-8], 'd');
    ScratchArray<double, 16> huge(int64_t{1} << 40);
    EXPECT_FALSE(huge.ok());
    ScratchArray<double, 16> negative(-1);
    EXPECT_FALSE(negative.ok());
  }
  EXPECT_EQ(BSlist_al.number, 0);
}

TEST_F(Internal, AllocationSizesAreChecked) {
  EXPECT_EQ(splinekit::alloc_bytes(3, 8), 24);
  EXPECT_EQ(splinekit::alloc_bytes(0, 8), 0);
  EXPECT_EQ(splinekit::alloc_bytes(int64_t{1} << 31, 8), -1);
  EXPECT_EQ(splinekit::alloc_doubles(int64_t{1} << 40), nullptr);
  // A record too large for the allocator is refused, not wrapped around.
  BSrc rc;
  TRVbsp_curve *cv = nullptr;
  BSalloccv(4, 0x7fffffff, 0, 0, &cv, &rc);
  EXPECT_EQ(rc, BSNOMEMORY);
  BSfreecv(&rc, cv);
}

}  // namespace
