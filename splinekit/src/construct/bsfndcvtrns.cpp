// All turning points of a curve (one near each pole where the control polygon
// turns back) and the pieces of a straight curve between its reversals.
#include <cmath>
#include <cstring>

#include "bs_shape.h"
#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Euclidean poles and node parameters of a curve into the caller's scratch.
bool euclid_and_nodes(const TRVbsp_curve *cv, double *upoles, double *nodes, BSrc *rc) {
  const TRVlong np = cv->num_poles;
  if (cv->rational) {
    if (!BSunwght_p(rc, cv->poles, cv->weights, &np, upoles)) return false;
  } else {
    std::memcpy(upoles, cv->poles, sizeof(double) * 3 * np);
  }
  int num_vals = 0;
  BSnodevals(cv->order, cv->num_knots, cv->knots, 0, &num_vals, nodes, rc);
  return *rc == 0;
}

bool bad_curve(const TRVbsp_curve *cv) {
  return !cv || !cv->poles || !cv->knots || (cv->rational && !cv->weights) || cv->order < 2 ||
         cv->num_poles < cv->order;
}

}  // namespace

extern "C" void BSfndcvtrns(const TRVbsp_curve *cv, int *num, TRVpoint *turn_pts,
                            double *turn_pars, BSrc *rc) {
  RcScope status(rc, "BSfndcvtrns");
  if (bad_curve(cv) || !num || !turn_pts || !turn_pars) {
    status.fail(BSNULL);
    return;
  }
  *num = 0;
  const TRVlong np = cv->num_poles;
  ScratchArray<double, 300> upoles(3 * np);
  ScratchArray<double, 100> nodes(np);
  if (!upoles.ok() || !nodes.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  if (!euclid_and_nodes(cv, upoles.data(), nodes.data(), status.ptr())) return;
  const double *p = upoles.data();
  double prev[3], next[3];
  for (int k = 0; k < 3; ++k) prev[k] = p[3 + k] - p[k];
  for (TRVlong i = 1; i + 1 < np; ++i) {
    for (int k = 0; k < 3; ++k) next[k] = p[3 * (i + 1) + k] - p[3 * i + k];
    const double dot = prev[0] * next[0] + prev[1] * next[1] + prev[2] * next[2];
    if (dot < 0.0) {
      BSfndcvturn(cv, prev, nodes[i], &turn_pars[*num], turn_pts[*num], status.ptr());
      if (status.failed()) return;
      ++*num;
    }
    std::memcpy(prev, next, sizeof prev);
  }
}

extern "C" void BSfndturovr(const TRVbsp_curve *cv, int *num_pieces, TRVpoint *turn_pts,
                            double *turn_pars, int *num_over, double *over0, double *over1,
                            BSrc *rc) {
  RcScope status(rc, "BSfndturovr");
  if (bad_curve(cv) || !num_pieces || !turn_pts || !turn_pars || !num_over || !over0 || !over1) {
    status.fail(BSNULL);
    return;
  }
  *num_pieces = 0;
  *num_over = 0;
  const double dist_tol = BSparameters[BSTOLDIST];
  const TRVlong np = cv->num_poles;
  const int order = cv->order;
  ScratchArray<double, 300> upoles(3 * np);
  ScratchArray<double, 100> nodes(np);
  if (!upoles.ok() || !nodes.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  if (!euclid_and_nodes(cv, upoles.data(), nodes.data(), status.ptr())) return;
  const double *p = upoles.data();

  // The pieces run over the curve's parameter range. On clamped knots its
  // ends are the first and the last node, at the first and the last pole;
  // on unclamped knots those nodes lie outside the range, and the pieces
  // start and end at the curve's own end points instead.
  const double range_start = cv->knots[order - 1];
  const double range_end = cv->knots[np];
  auto range_point = [&](double t, double *out) {
    splinekit::curve_point(cv, t, out, status.ptr());
    return status.ok();
  };
  if (nodes[0] < range_start) {
    turn_pars[0] = range_start;
    if (!range_point(range_start, turn_pts[0])) return;
  } else {
    std::memcpy(turn_pts[0], p, 3 * sizeof(double));
    turn_pars[0] = nodes[0];
  }
  double prev[3], next[3];
  for (int k = 0; k < 3; ++k) prev[k] = p[3 + k] - p[k];
  double u = nodes[1];
  int zero_legs = 0;
  // A leg of non-zero length after the last stationary stretch: the curve
  // does not end standing still.
  bool moved_after_stretch = true;
  for (TRVlong i = 1; i + 1 < np; ++i) {
    for (int k = 0; k < 3; ++k) next[k] = p[3 * (i + 1) + k] - p[3 * i + k];
    const double d = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
    if (d <= dist_tol) {
      if (++zero_legs == order - 1) {
        const int s = *num_over;
        over0[2 * s] = nodes[i - order + 2];
        over0[2 * s + 1] = nodes[i + 1];
        over1[2 * s] = over1[2 * s + 1] = nodes[i + 1];
        ++*num_over;
        moved_after_stretch = false;
        zero_legs = 0;
      }
      continue;
    }
    moved_after_stretch = true;
    const double dot = prev[0] * next[0] + prev[1] * next[1] + prev[2] * next[2];
    if (dot < 0.0) {
      const int piece = *num_pieces;
      int stretch = -1;
      for (int s = 0; s < *num_over; ++s)
        if (over0[2 * s] <= u && u < over0[2 * s + 1]) stretch = s;
      double end_par = 0.0, end_pt[3];
      if (stretch >= 0) {
        end_par = over0[2 * stretch];
        double eval[1][3];
        BScveval(cv, end_par, 0, eval, status.ptr());
        if (status.failed()) return;
        std::memcpy(end_pt, eval[0], sizeof end_pt);
      } else {
        BSfndcvturn(cv, prev, u, &end_par, end_pt, status.ptr());
        if (status.failed()) return;
      }
      turn_pars[2 * piece + 1] = end_par;
      std::memcpy(turn_pts[2 * piece + 1], end_pt, sizeof end_pt);
      ++*num_pieces;
      turn_pars[2 * piece + 2] = stretch >= 0 ? over0[2 * stretch + 1] : end_par;
      std::memcpy(turn_pts[2 * piece + 2], end_pt, sizeof end_pt);
    }
    // Follow the polygon: the next reversal is searched from the pole this
    // leg ends at.
    std::memcpy(prev, next, sizeof prev);
    u = nodes[i + 1];
    zero_legs = 0;
  }
  if (*num_pieces == 0) return;
  const int piece = *num_pieces;
  if (nodes[np - 1] > range_end && (*num_over == 0 || moved_after_stretch)) {
    turn_pars[2 * piece + 1] = range_end;
    if (!range_point(range_end, turn_pts[2 * piece + 1])) return;
  } else {
    std::memcpy(turn_pts[2 * piece + 1], p + 3 * (np - 1), 3 * sizeof(double));
    turn_pars[2 * piece + 1] =
        (*num_over > 0 && !moved_after_stretch) ? over0[2 * (*num_over - 1)] : nodes[np - 1];
  }
  ++*num_pieces;
}
