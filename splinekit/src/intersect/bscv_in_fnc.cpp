// A whole curve against a right prism: 0 wholly outside, 1 wholly inside, 2
// crossing or touching its boundary. The curve is carried into fence
// coordinates; boxes settle the easy cases; each side face is the vertical
// plane of an edge cut with BSpl_cv_int (a meeting point inside the edge and
// within the height means 2), then the top and bottom planes (a meeting
// point over the polygon means 2); otherwise a sample point decides.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// A curve whose poles all coincide: its point against the prism. The array
// routine takes a positive height; under a negative one the point is tested
// against the range [height, 0] here and classified in the boundary's plane.
void pointBScv_in_fnc(TRVrt_prism *prism, const TRVbsp_curve *cv, int *ind, BSrc *rc) {
  const double w = cv->rational ? cv->weights[0] : 1.0;
  if (prism->height >= 0.0) {
    const TRVpoint p = {cv->poles[0], cv->poles[1], cv->poles[2]};
    BSpts_infnc(1, &p, cv->rational ? cv->weights : nullptr, prism, ind, rc);
    return;
  }
  double q[3];
  splinekit::fence_point(prism->matrix, cv->poles, w, q);
  *ind = 0;
  if (!splinekit::within_height(q[2], prism->height, splinekit::dist_tol())) return;
  TRVrt_prism flat = *prism;
  for (int i = 0; i < 16; ++i) flat.matrix[i] = (i % 5 == 0) ? 1.0 : 0.0;
  flat.height = -prism->height;
  const TRVpoint p = {q[0], q[1], 0.0};
  BSpts_infnc(1, &p, nullptr, &flat, ind, rc);
}

}  // namespace

extern "C" void BScv_in_fnc(TRVrt_prism *r_prism, TRVbsp_curve *curve, int *ind, BSrc *rc) {
  RcScope status(rc, "BScv_in_fnc");
  if (!r_prism || !curve || !ind || !r_prism->polygon.points) {
    status.fail(BSNULL);
    return;
  }
  *ind = 0;
  splinekit::null_weights(curve);
  const BSrc bad = splinekit::check_curve(curve, BS_MAX_SPAN_ORDER);
  if (bad != BSSUCCESS) {
    status.fail(bad);
    return;
  }
  const TRVpolyline &poly = r_prism->polygon;
  const int npts = poly.num_points;
  if (npts < 2) {
    status.fail(BSINARG);
    return;
  }
  const double dist_tol = splinekit::dist_tol(), height = r_prism->height;
  TRVboolean degen = FALSE;
  BStstcvdegn(curve, &degen, status.ptr());
  if (status.failed()) return;
  if (degen) {
    pointBScv_in_fnc(r_prism, curve, ind, status.ptr());
    return;
  }
  const bool rectangle = splinekit::axis_rectangle(poly, dist_tol);
  splinekit::FenceCurve local;
  if (!local.build(curve, r_prism->matrix, false, status.ptr())) return;
  TRVbsp_curve *lc = &local.cv;

  double clo[3], chi[3], flo[3], fhi[3];
  splinekit::pole_box(lc, clo, chi, status.ptr());
  if (status.failed()) return;
  if (!splinekit::prism_box(poly, height, true, flo, fhi, status.ptr())) return;
  if (rectangle) {
    bool inside = true, apart = false;
    for (int c = 0; c < 3; ++c) {
      inside = inside && clo[c] > flo[c] + dist_tol && chi[c] < fhi[c] - dist_tol;
      apart = apart || clo[c] > fhi[c] + dist_tol || chi[c] < flo[c] - dist_tol;
    }
    if (inside) {
      *ind = 1;
      return;
    }
    if (apart) return;
  } else if (!BSbxint(status.ptr(), clo, chi, flo, fhi)) {
    return;
  }

  // Room for num_poles results per plane: the side planes, top and bottom.
  const int np = static_cast<int>(lc->num_poles);
  const int planes = npts - 1 + 2;
  const std::int64_t room = static_cast<std::int64_t>(np) * planes;
  ScratchArray<double, 300> pts(3 * room);
  ScratchArray<double, 100> pars(room), sa(room), sb(room);
  ScratchArray<int, 100> nint(planes), nseg(planes);
  if (!pts.ok() || !pars.ok() || !sa.ok() || !sb.ok() || !nint.ok() || !nseg.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const double ts = splinekit::range_start(lc), te = splinekit::range_end(lc);
  const double zero_len = BSparameters[BSTOLCLOSETOZERO];
  int stored_segs = 0;
  std::int64_t at = 0;  // first free entry
  bool side_segment = false;
  TRVboolean pos_orient = TRUE;

  // Side faces.
  for (int i = 0; i + 1 < npts; ++i) {
    const double *p0 = poly.points[i], *p1 = poly.points[i + 1];
    double normal[3] = {p1[1] - p0[1], -(p1[0] - p0[0]), 0.0};
    if (splinekit::dot3(normal, normal) < zero_len * zero_len) {
      status.fail(BSDEGENERATE);
      return;
    }
    int *ni = &nint[i], *ns = &nseg[i];
    if (!BSpl_cv_int(status.ptr(), lc, p0, normal, ni, &pts[3 * at], &pars[at], ns, &sa[at], &sb[at])) return;
    for (int k = 0; k < *ni; ++k) {
      double q[3];
      splinekit::copy3(&pts[3 * (at + k)], q);
      if (!splinekit::within_height(q[2], height, dist_tol)) continue;
      q[2] = 0.0;
      double u = 0.0;
      TRVboolean online = FALSE;
      const double e0[3] = {p0[0], p0[1], 0.0}, e1[3] = {p1[0], p1[1], 0.0};
      if (!BSpt_on_lne(status.ptr(), e0, e1, q, &u, &online)) return;
      if (online) {
        *ind = 2;
        return;
      }
    }
    if (*ns > 0) side_segment = true;
    stored_segs += *ns;
    at += np;
  }

  // Top and bottom faces.
  const int top = npts - 1, bottom = npts;
  for (int f = top; f <= bottom; ++f) {
    const double origin[3] = {poly.points[0][0], poly.points[0][1], f == top ? height : poly.points[0][2]};
    double normal[3] = {0.0, 0.0, 1.0};
    int *ni = &nint[f], *ns = &nseg[f];
    if (!BSpl_cv_int(status.ptr(), lc, origin, normal, ni, &pts[3 * at], &pars[at], ns, &sa[at], &sb[at])) return;
    for (int k = 0; k < *ni; ++k) {
      double q[3];
      splinekit::copy3(&pts[3 * (at + k)], q);
      q[2] = 0.0;
      int code = 0;
      BSpt_in_plg(poly, q, FALSE, &pos_orient, &code, status.ptr());
      if (status.failed()) return;
      if (code != 0) {
        *ind = 2;
        return;
      }
    }
    stored_segs += *ns;
    at += np;
  }

  // Classifies the curve point at t in the boundary's plane (z range tested
  // when check_height); *ind as the point's code.
  auto sample = [&](double t, bool check_height, int *code) {
    double q[3];
    splinekit::curve_point(lc, t, q, status.ptr());
    if (status.failed()) return false;
    if (check_height && !splinekit::within_height(q[2], height, dist_tol)) {
      *code = 0;
      return true;
    }
    q[2] = 0.0;
    BSpt_in_plg(poly, q, FALSE, &pos_orient, code, status.ptr());
    return status.ok();
  };
  // A sample at a quarter of the range, or at its middle when that one lies
  // on the boundary; both on it cannot be told apart.
  auto decide = [&](bool check_height) {
    int code = 0;
    if (!sample((3.0 * ts + te) / 4.0, check_height, &code)) return;
    if (code == 2 && !sample((ts + te) / 2.0, check_height, &code)) return;
    if (code == 2) {
      status.fail(BSDEGENERATE);
      return;
    }
    *ind = code;
  };

  // The curve lying wholly in the top or the bottom plane.
  const std::int64_t top_at = static_cast<std::int64_t>(np) * top, bottom_at = static_cast<std::int64_t>(np) * bottom;
  const bool in_top = nseg[top] == 1 && sa[top_at] == ts && sb[top_at] == te;
  const bool in_bottom = nseg[bottom] == 1 && sa[bottom_at] == ts && sb[bottom_at] == te;
  if (!side_segment && (in_top || in_bottom)) {
    decide(false);
    return;
  }
  // Stretches lying in a face plane: their start points over the polygon
  // and within the height meet the fence.
  if (stored_segs > 0) {
    for (int f = 0; f < planes; ++f) {
      const std::int64_t base = static_cast<std::int64_t>(np) * f;
      for (int s = 0; s < nseg[f]; ++s) {
        int code = 0;
        if (!sample(sa[base + s], true, &code)) return;
        if (code != 0) {
          *ind = 2;
          return;
        }
      }
    }
    return;
  }
  decide(true);
}
