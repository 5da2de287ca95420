// The self-intersection loops of an offset cut out: the cleaned curve keeps
// the offset's parameter range; on request the nested loops are added to the
// caller's array as closed curves.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace splinekit::off {

bool add_to_array(int *num_cur, TRVbsp_curve ***array, TRVbsp_curve *const *curves, int n) {
  if (n <= 0) return true;
  if (*num_cur > 0) {
    auto *grown = static_cast<TRVbsp_curve **>(
        BSdbgralloc(*array, alloc_bytes(*num_cur + n, sizeof(TRVbsp_curve *))));
    if (!grown) return false;
    *array = grown;
  } else if (!*array) {
    *array = static_cast<TRVbsp_curve **>(BSdbgalloc(alloc_bytes(n, sizeof(TRVbsp_curve *))));
    if (!*array) return false;
  }
  for (int i = 0; i < n; ++i) (*array)[*num_cur + i] = curves[i];
  *num_cur += n;
  return true;
}

void remove_loops(TRVbsp_curve *cv, TRVshort code, int *num_cur, TRVbsp_curve ***array,
                  TRVbsp_curve **new_cur, const SelfHits *known, BSrc *rc, SelfHits *used) {
  RcScope status(rc, "BSofrmlp3");
  if (!cv || !num_cur || !array || !new_cur) {
    status.fail(BSNULL);
    return;
  }
  *new_cur = nullptr;
  // The tighter tolerances are derived from a tenth of the basis tolerance for
  // the analysis; the caller's table, values of its own included, comes back
  // as it was on every path.
  ScopedTable table;
  BSrc own = 0;
  BSchgdeppar(BSparameters[BSTOLBASIS] / 10.0, &own);
  if (own != 0) {
    status.fail(as_no_result(own));
    return;
  }
  SelfHits found;
  if (!known && !self_intersect(cv, &found, &own)) {
    status.fail(as_no_result(own));
    return;
  }
  SelfHits sh = known ? *known : std::move(found);
  if (used) *used = sh;
  OwnedCurve out;
  if (sh.n_int + sh.nover == 0) {
    if (!copy_new(cv, &out, &own)) {
      status.fail(as_no_result(own));
      return;
    }
    *new_cur = out.take();
    return;
  }
  TRVbsp_curve *clean = nullptr;
  TRVbsp_curve **loops = nullptr;
  int nl = 0;
  BSpartloop2(&own, cv, &sh.n_int, sh.a.data(), sh.b.data(), &sh.nover, sh.c.data(), sh.d.data(),
              sh.e.data(), sh.f.data(), code, &clean, &nl, &loops);
  out.cv = clean;
  auto free_loops = [&]() {
    for (int i = 0; i < nl; ++i) {
      BSrc f = 0;
      BSfreecv(&f, loops[i]);
    }
    if (loops) BSdbgfree(loops);
  };
  if (own != 0) {
    status.fail(as_no_result(own));
    return;
  }
  BSofrparcv(out.cv, lo_knot(cv), hi_knot(cv), &own);
  if (own != 0) {
    free_loops();
    status.fail(as_no_result(own));
    return;
  }
  if (nl > 0) {
    if (!add_to_array(num_cur, array, loops, nl)) {
      free_loops();
      status.fail(BSNOMEMORY);
      return;
    }
    BSdbgfree(loops);
  }
  *new_cur = out.take();
}

}  // namespace splinekit::off

extern "C" void BSofrmlp3(TRVbsp_curve *cv, TRVshort code, int *num_cur, TRVbsp_curve ***array,
                          TRVbsp_curve **new_cur, BSrc *rc) {
  remove_loops(cv, code, num_cur, array, new_cur, nullptr, rc);
}
