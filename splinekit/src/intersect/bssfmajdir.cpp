// The major directions of a surface: the u legs of every row of its control
// net run one way (within about 25.8 degrees of the first leg of row 0), and
// likewise the v legs of every column; each direction found is that of row 0
// (column 0) from end to end, its magnitude their length.
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Whether every leg (stride between neighbours, count legs per line, lines
// apart by line_stride) agrees with the first leg of line 0.
bool legs_agree(const double *poles, int per_line, int lines, int stride, int line_stride) {
  double ref[3];
  splinekit::sub3(poles + 3 * stride, poles, ref);
  BSrc own = 0;
  BSnorvec(&own, ref);
  for (int l = 0; l < lines; ++l)
    for (int i = 0; i + 1 < per_line; ++i) {
      const double *a = poles + 3 * (l * line_stride + i * stride), *b = a + 3 * stride;
      double leg[3];
      splinekit::sub3(b, a, leg);
      own = 0;
      if (!BSnorvec(&own, leg)) return false;  // a zero leg ends the test
      if (splinekit::dot3(leg, ref) < 0.9) return false;
    }
  return true;
}

}  // namespace

extern "C" void BSsfmajdir(const TRVbsp_surface *surf, int *dir, double *umaj, double *vmaj, double *umag,
                           double *vmag, BSrc *rc) {
  RcScope status(rc, "BSsfmajdir");
  if (!surf || !dir || !umaj || !vmaj || !umag || !vmag || !surf->poles || (surf->rational && !surf->weights)) {
    status.fail(BSNULL);
    return;
  }
  *dir = -1;
  *umag = *vmag = 0.0;
  for (int c = 0; c < 3; ++c) umaj[c] = vmaj[c] = 0.0;
  const int nu = surf->u_num_poles, nv = surf->v_num_poles;
  const std::int64_t count = static_cast<std::int64_t>(nu) * nv;
  if (nu < 2 || nv < 2) return;
  ScratchArray<double, 3> copy(surf->rational ? 3 * count : 0);
  const double *poles = surf->poles;
  if (surf->rational) {
    if (!copy.ok()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    const TRVlong n = static_cast<TRVlong>(count);
    if (!BSunwght_p(status.ptr(), surf->poles, surf->weights, &n, copy.data())) return;
    poles = copy.data();
  }
  auto extent = [&](const double *end, double *dir_out, double *mag_out) {
    double e[3];
    splinekit::sub3(end, poles, e);
    const double m = splinekit::norm3(e);
    if (!(m > 0.0)) return false;
    *mag_out = m;
    for (int c = 0; c < 3; ++c) dir_out[c] = e[c] / m;
    return true;
  };
  if (legs_agree(poles, nu, nv, 1, nu) && extent(poles + 3 * (nu - 1), umaj, umag)) *dir = 0;
  if (legs_agree(poles, nv, nu, nu, 1) && extent(poles + 3 * static_cast<std::int64_t>(nu) * (nv - 1), vmaj, vmag))
    *dir = *dir == 0 ? 2 : 1;
}
