// One run of a polygon dragged towards a moved end point by a blending law:
// each inner point moves by the law's value at its chord-length position,
// which is level at the moved point (the neighbourhood there is translated
// almost rigidly) and level or vertical at the fixed end, as its tangent is
// held or not.
#include <algorithm>
#include <cstring>

#include "bs_modify.h"
#include "bsnumeric.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

namespace {

// The cubic Bezier function curves of the law on [0, 1] (x, y of each
// pole): moved point last without and with the fixed end's tangent held,
// then moved point first likewise.
constexpr double kThird = 1.0 / 3.0, kTwoThirds = 2.0 / 3.0;
constexpr double kLawPoles[4][12] = {
    {0, 0, 0, 0, kThird, 0, kTwoThirds, 1, 0, 1, 1, 0},
    {0, 0, 0, kThird, 0, 0, kTwoThirds, 1, 0, 1, 1, 0},
    {0, 1, 0, kThird, 1, 0, 1, kThird, 0, 1, 0, 0},
    {0, 1, 0, kThird, 1, 0, kTwoThirds, 0, 0, 1, 0, 0},
};
constexpr double kLawKnots[8] = {0, 0, 0, 0, 1, 1, 1, 1};

}  // namespace

extern "C" void BSmodnpptsl(int num, const double *pts, TRVshort start, const double *new_pt,
                            TRVshort klftt, TRVshort krhtt, TRVshort linear, double *mod_pts,
                            BSrc *rc) {
  RcScope status(rc, "BSmodnpptsl");
  if (!pts || !new_pt) {
    status.fail(BSNULL);
    return;
  }
  if (num < 2) {
    status.fail(BSINARG);
    return;
  }
  if (!splinekit::ext::finite3(new_pt)) {
    status.fail(BSINARG);
    return;
  }
  for (int i = 0; i < num; ++i)
    if (!splinekit::ext::finite3(pts + 3 * i)) {
      status.fail(BSINARG);
      return;
    }
  double *out = mod_pts ? mod_pts : const_cast<double *>(pts);
  const int moved = start == 0 ? num - 1 : 0;
  const int fixed = start == 0 ? 0 : num - 1;
  double vec[3];
  for (int c = 0; c < 3; ++c) vec[c] = new_pt[c] - pts[3 * moved + c];
  // Chord-length positions of the points.
  splinekit::ScratchArray<double, 100> cum(num - 1), s(num), f(num);
  if (!cum.ok() || !s.ok() || !f.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  BScumdistar(status.ptr(), &num, pts, nullptr, cum.data());
  if (status.failed()) return;
  const double total = cum[num - 2];
  // A polygon of no length gives no positions: nothing is written.
  if (!(total > 0.0)) {
    status.fail(BSDEGENERATE);
    return;
  }
  s[0] = 0.0;
  for (int i = 1; i < num - 1; ++i) s[i] = std::min(1.0, cum[i - 1] / total);
  s[num - 1] = 1.0;
  const bool held = start == 0 ? klftt != 0 : krhtt != 0;
  const double v0 = start == 0 ? 0.0 : 1.0, v1 = start == 0 ? 1.0 : 0.0;
  if (linear == 0 || held) {
    TRVbsp_curve law{};
    law.order = 4;
    law.num_poles = 4;
    law.num_knots = 8;
    law.poles = const_cast<double *>(kLawPoles[(start == 0 ? 0 : 2) + (held ? 1 : 0)]);
    law.knots = const_cast<double *>(kLawKnots);
    law.planar = 1;
    BSlawcvvals(&law, v0, v1, 0.0, 1.0, num, s.data(), 0, f.data(), status.ptr());
  } else {
    BSlawcvvals(nullptr, v0, v1, 0.0, 1.0, num, s.data(), 1, f.data(), status.ptr());
  }
  if (status.failed()) return;
  for (int i = 1; i < num - 1; ++i)
    for (int k = 0; k < 3; ++k) out[3 * i + k] = pts[3 * i + k] + f[i] * vec[k];
  for (int k = 0; k < 3; ++k) {
    out[3 * moved + k] = pts[3 * moved + k] + vec[k];
    out[3 * fixed + k] = pts[3 * fixed + k];
  }
}
