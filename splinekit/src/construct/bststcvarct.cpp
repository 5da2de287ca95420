// Whether a curve is a circular arc or a full circle; when it is, its centre,
// radius and the same arc rebuilt exactly.
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "bs_shape.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Poles are stored multiplied by their weight, so a rational pole is divided by it to get its true
// position: (4, 2, 0) with weight 2 stands for (2, 1, 0).
void euclid(const TRVbsp_curve *cv, TRVlong i, double *out) {
  const double w = cv->rational ? cv->weights[i] : 1.0;
  for (int k = 0; k < 3; ++k) out[k] = cv->poles[3 * i + k] / w;
}

using splinekit::cross3;
using splinekit::dist3;


}  // namespace

// Finds a trial centre and radius, checks them within circ_tol and then builds the arc. With three
// poles the centre comes from the control polygon, otherwise it is the mean of the centres of
// curvature at the nodes. arc_ind ends as 0 for no arc, 1 for an open arc and 2 for a full circle.
// A late rejection can leave trial values in center and rad, so they count only when arc_ind is
// not 0.
extern "C" void BStstcvarct(const TRVbsp_curve *curve, double circ_tol, TRVshort *arc_ind,
                            double *center, double *rad, TRVbsp_curve *arc, BSrc *rc) {
  RcScope status(rc, "BStstcvarct");
  if (!curve || !arc_ind || !center || !rad || !arc || !curve->poles || !curve->knots ||
      (curve->rational && !curve->weights)) {
    status.fail(BSNULL);
    return;
  }
  *arc_ind = 0;
  *rad = 0.0;
  center[0] = center[1] = center[2] = 0.0;
  const double circ_sqtol = circ_tol * circ_tol;
  const double dist_tol = BSparameters[BSTOLDIST];
  // A polynomial curve cannot trace a circular arc exactly and order 2 gives a polyline, so both
  // leave with arc_ind 0 and no error.
  if (!curve->rational || curve->order == 2) return;

  const TRVlong np = curve->num_poles;
  ScratchArray<double, 100> nodes(np), radii(np);
  ScratchArray<double, 300> centres(3 * np);
  if (!nodes.ok() || !radii.ok() || !centres.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int num_vals = 0;
  BSnodevals(curve->order, curve->num_knots, curve->knots, 0, &num_vals, nodes.data(),
             status.ptr());
  if (status.failed()) return;

  double p1[3], p3[3], vec1[3], vec2[3];
  int num_radii = 0;
  if (np == 3) {
    double a[3], m[3], b[3];
    euclid(curve, 0, a);
    euclid(curve, 1, m);
    euclid(curve, 2, b);
    // Both legs must be tangents from the middle pole to one circle, and such tangents have equal
    // length.
    if (std::fabs(dist3(a, m) - dist3(b, m)) > dist_tol) return;
    for (int k = 0; k < 3; ++k) {
      vec1[k] = m[k] - a[k];
      vec2[k] = b[k] - m[k];
    }
    if (!BSnorvec(status.ptr(), vec1) || !BSnorvec(status.ptr(), vec2)) return;
    double normal[3];
    cross3(vec2, vec1, normal);
    if (!BSnorvec(status.ptr(), normal)) {
      status.code() = 0;  // collinear poles: not an arc
      return;
    }
    double nvec1[3], nvec2[3];
    // Turning each leg by a right angle within the plane gives the direction of the radius at its
    // end. For a = (1, 0, 0), m = (1, 1, 0), b = (0, 1, 0) the two lines are the x and y axes,
    // which meet at the origin.
    cross3(vec1, normal, nvec1);
    cross3(vec2, normal, nvec2);
    if (!BSnorvec(status.ptr(), nvec1) || !BSnorvec(status.ptr(), nvec2)) return;
    TRVboolean parallel = FALSE;
    double d = 0.0, q1[3], q2[3];
    if (!BSlldist(status.ptr(), a, b, nvec1, nvec2, &parallel, &d, q1, q2)) return;
    if (parallel || d > circ_tol) return;
    for (int k = 0; k < 3; ++k) center[k] = 0.5 * (q1[k] + q2[k]);
    radii[0] = dist3(center, a);
    radii[2] = dist3(center, b);
    *rad = 0.5 * (radii[0] + radii[2]);
    double mid[1][3];
    // The poles alone say nothing about the weights, so a point of the curve itself is measured.
    // With the poles of the example, equal weights put it at (0.75, 0.75, 0), about 1.06 from the
    // centre instead of 1.
    BScveval(curve, 0.5 * (curve->knots[curve->order - 1] + curve->knots[np]), 0, mid,
             status.ptr());
    if (status.failed()) return;
    radii[1] = dist3(center, mid[0]);
    num_radii = 3;
    std::memcpy(p1, a, sizeof p1);
    std::memcpy(p3, b, sizeof p3);
    for (int k = 0; k < 3; ++k) {
      vec1[k] = a[k] - center[k];
      vec2[k] = b[k] - center[k];
    }
  } else {
    for (int i = 0; i < num_vals; ++i) {
      TRVshort boundary = 0;
      double kl, kr, rl, rr, cl[3], cr[3];
      // A separate code keeps BSDEGENERATE out of the caller's status, since a straight stretch is
      // an answer and not an error.
      BSrc own = 0;
      if (!BSrdcencrcv(&own, curve, &nodes[i], &boundary, &kl, &kr, &rl, &rr, cl, cr)) {
        if (own == BSDEGENERATE) return;  // a straight or degenerate stretch
        status.fail(own);
        return;
      }
      // At a break the two sides must agree in radius and centre; after that the left values stand
      // for both.
      if (boundary) {
        const double dc = (cl[0] - cr[0]) * (cl[0] - cr[0]) + (cl[1] - cr[1]) * (cl[1] - cr[1]) +
                          (cl[2] - cr[2]) * (cl[2] - cr[2]);
        if (std::fabs(rl - rr) > circ_tol || dc > circ_sqtol) return;
      }
      radii[i] = rl;
      *rad += rl;
      for (int k = 0; k < 3; ++k) {
        centres[3 * i + k] = cl[k];
        center[k] += cl[k];
      }
    }
    num_radii = num_vals;
    *rad /= num_vals;
    for (int k = 0; k < 3; ++k) center[k] /= num_vals;
    double p2[3];
    euclid(curve, 0, p1);
    euclid(curve, num_vals - 1, p3);
    euclid(curve, 1, p2);
    for (int k = 0; k < 3; ++k) {
      // The second pole, not the last, gives the sense of travel: on a closed curve the first and
      // last poles coincide and their cross product would vanish.
      vec1[k] = p1[k] - center[k];
      vec2[k] = p2[k] - center[k];
    }
    for (int i = 0; i < num_vals; ++i) {
      const double *c = &centres[3 * i];
      const double dc = (c[0] - center[0]) * (c[0] - center[0]) +
                        (c[1] - center[1]) * (c[1] - center[1]) +
                        (c[2] - center[2]) * (c[2] - center[2]);
      if (dc > circ_sqtol) return;
    }
  }
  for (int i = 0; i < num_radii; ++i)
    if (std::fabs(radii[i] - *rad) > circ_tol) return;
  double normal[3];
  cross3(vec1, vec2, normal);
  if (!BSnorvec(status.ptr(), normal)) return;
  double unit_normal[3];
  int type = 0;
  if (curve->phy_closed) {
    if (!BSprepcircp(status.ptr(), center, p1, normal, arc, unit_normal, &type)) return;
    *arc_ind = 2;
  } else {
    *arc_ind = 1;
    // arc_ind is already 1 when the arc is built, so rc must be checked before arc is used.
    BSprepcarc(status.ptr(), p1, center, p3, normal, arc, unit_normal, &type);
  }
}

extern "C" void BStstcvfarc(const TRVbsp_curve *curve, TRVshort *arc_ind, double *center,
                            double *rad, TRVbsp_curve *arc, BSrc *rc) {
  RcScope status(rc, "BStstcvfarc");
  BStstcvarct(curve, BSparameters[BSTOLDIST], arc_ind, center, rad, arc, status.ptr());
}

// A cheap filter in front of BStstcvarct that lets through only quadratics of one, two or three
// segments with equal legs and evenly spaced knots. A rejection by the filter leaves center and
// rad as they were.
extern "C" void BStstcvcarc(const TRVbsp_curve *cv, TRVshort *arc_ind, double *center,
                            double *rad, BSrc *rc) {
  RcScope status(rc, "BStstcvcarc");
  if (!cv || !arc_ind || !center || !rad) {
    status.fail(BSNULL);
    return;
  }
  *arc_ind = 0;
  const double dist_tol = BSparameters[BSTOLDIST];
  const TRVlong np = cv->num_poles;
  if (!cv->rational || cv->order != 3 || (np != 3 && np != 5 && np != 7)) return;
  if (!cv->poles || !cv->knots || !cv->weights) {
    status.fail(BSNULL);
    return;
  }
  double prev_leg = 0.0;
  for (TRVlong i = 0; i + 1 < np; ++i) {
    const double leg = BSdistwpwp(status.ptr(), cv->poles + 3 * i, cv->weights + i,
                                  cv->poles + 3 * (i + 1), cv->weights + i + 1);
    if (status.failed()) return;
    if (i > 0 && std::fabs(leg - prev_leg) > dist_tol) return;
    prev_leg = leg;
  }
  if (np > 3) {
    double knot_tol = 0.0;
    BScvkttol2(cv->order, cv->knots, np, cv->poles, cv->weights, &knot_tol, status.ptr());
    if (status.failed()) return;
    // The segments divide the parameter range into equal parts, whatever
    // the range (the library's own arcs run on [0, 1]; others, in radians
    // for instance, on their own range).
    const double *t = cv->knots;
    const double s = t[2], len = t[np] - t[2];
    auto at = [s, len](double f) { return s + len * f; };
    if (np == 5) {
      // Knots 3 and 4 form the one interior double knot, so both must sit at the middle: at 3 on a
      // range of [0, 6]. With seven poles the two pairs sit at 2 and 4.
      if (std::fabs(t[3] - at(0.5)) > knot_tol || std::fabs(t[4] - at(0.5)) > knot_tol) return;
    } else {
      if (std::fabs(t[3] - at(1.0 / 3)) > knot_tol || std::fabs(t[4] - at(1.0 / 3)) > knot_tol ||
          std::fabs(t[5] - at(2.0 / 3)) > knot_tol || std::fabs(t[6] - at(2.0 / 3)) > knot_tol)
        return;
    }
  }
  // Room for the rebuilt arc, which is discarded here: seven poles of three coordinates, seven
  // weights and 7 + 3 = 10 knots.
  double poles[21], knots[10], weights[7];
  TRVbsp_curve arc{};
  arc.order = 3;
  arc.num_poles = 7;
  arc.rational = 1;
  arc.poles = poles;
  arc.knots = knots;
  arc.weights = weights;
  BStstcvarct(cv, dist_tol, arc_ind, center, rad, &arc, status.ptr());
}
