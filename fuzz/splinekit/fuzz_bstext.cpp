// Fuzz target of the text-form readers: the input is read as a curve and as a
// surface, with the tracked allocator at level 20 so that an overwritten guard
// or a block left behind shows up. A record that reads back is written and read
// again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "splinekit.h"
#include "fuzz/splinekit/curve_input.h"

namespace {

void check_no_leak() {
  if (BSlist_al.number != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  splinekit_fuzz::make_lasting_state(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  BSdbglev = 20;
  BSdbginit();
  FILE *fp = splinekit_fuzz::open_bytes(data, size);
  if (fp == nullptr) return 0;

  TRVbsp_curve *cv = nullptr;
  BSrc rc = 0, frc = 0;
  BSreadcv(fp, &cv, &rc);
  if (rc == 0) {
    FILE *out = std::tmpfile();
    if (out && BSwrbscvwhx(out, "fuzz", cv, 0, 0)) {
      std::rewind(out);
      TRVbsp_curve *again = nullptr;
      BSrc rc2 = 0;
      BSreadcv(out, &again, &rc2);
      if (rc2 != 0 || again->num_poles != cv->num_poles || again->num_knots != cv->num_knots) std::abort();
      BSfreecv(&frc, again);
    }
    if (out) std::fclose(out);
  }
  BSfreecv(&frc, cv);

  std::rewind(fp);
  TRVbsp_surface *sf = nullptr;
  BSreadsf(fp, &sf, &rc);
  if (rc == 0) {
    FILE *out = std::tmpfile();
    if (out) {
      BSwrbssfwhx(out, "fuzz", sf, 1, 0);
      std::fclose(out);
    }
  }
  BSfreesf(&frc, sf);
  std::fclose(fp);
  check_no_leak();
  return 0;
}
