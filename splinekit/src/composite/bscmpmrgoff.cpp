// Join of two offset pieces at a smooth joint: kept when they touch, the end
// of the first moved onto the start of the second when both have the same
// distance, otherwise extended or trimmed (possibly with a connecting line).
#include <cmath>

#include "splinekit/internal/composite.h"

using namespace splinekit;
using namespace splinekit::cmp;
using splinekit::off::OwnedCurve;

// Settles any pending start cut on the first piece, then measures the gap between its end and the
// start of the second to pick the join. Both inputs are copied, so moving a pole or trimming
// leaves the caller's curves alone. res1 and res2 point at the copies or, after an extension, at
// the new records. Two curves come out, or three with the connecting line in the middle, and the
// table grows by one or two entries to match.
extern "C" void BScmpmrgoff(TRVbsp_curve *off1, TRVbsp_curve *off2, double d1, double d2,
                            int cv_index, TRVshort *after_int, double *ret_pt, int *tab_inx,
                            int *off_table, double *noff_dist, TRVbsp_curve **outcv1,
                            TRVbsp_curve **outcv2, TRVbsp_curve **outcv3, BSrc *rc) {
  RcScope status(rc, "BScmpmrgoff");
  if (!off1 || !off2 || !after_int || !ret_pt || !tab_inx || !off_table || !noff_dist ||
      !outcv1 || !outcv2 || !outcv3) {
    status.fail(BSNULL);
    return;
  }
  OwnedCurve c1, c2, r1, r2, line;
  if (!copy_new(off1, &c1, status.ptr()) || !copy_new(off2, &c2, status.ptr())) return;
  // The start cut left by the previous joint is made first and the flag cleared, so BSexttrmcmp
  // below does not receive it as still pending.
  if (*after_int) {
    off::trim1BScmpextoff(c1.cv, ret_pt, status.ptr());
    if (status.failed()) return;
    *after_int = 0;
  }
  double a[3], b[3];
  end_point(c1.cv, a);
  start_point(c2.cv, b);
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  TRVbsp_curve *res1 = c1.cv, *res2 = c2.cv;
  // Squared gap against squared tolerance, so no root is needed: offsets of 0.003 in x and 0.004
  // in y give 0.000025, a gap of 0.005.
  if (dx * dx + dy * dy + dz * dz < BSparameters[BSTOLSQDIST]) {
    // Touching: kept.
  } else if (std::fabs(d1 - d2) <= BSparameters[BSTOLDIST]) {
    // Just the last pole changes, so the parameter range stays as it was and needs no BSofrparcv.
    off::set_pole(c1.cv, c1.cv->num_poles - 1, b);
  } else {
    if (!extension_record(c1.cv, 0, &r1, status.ptr()) ||
        !extension_record(c2.cv, 0, &r2, status.ptr()))
      return;
    // The original ranges are noted so that the extended or trimmed records can be put back on
    // them.
    const double lo1 = off::lo_knot(c1.cv), hi1 = off::hi_knot(c1.cv);
    const double lo2 = off::lo_knot(c2.cv), hi2 = off::hi_knot(c2.cv);
    TRVshort polyext = 0;
    BSexttrmcmp(c1.cv, c2.cv, d1, d2, after_int, ret_pt, &line.cv, &polyext, r1.cv, r2.cv,
                status.ptr());
    if (status.failed()) return;
    BSofrparcv(r1.cv, lo1, hi1, status.ptr());
    if (status.failed()) return;
    BSofrparcv(r2.cv, lo2, hi2, status.ptr());
    if (status.failed()) return;
    res1 = r1.cv;
    res2 = r2.cv;
  }
  if (!line.cv) {
    TRVbsp_curve *o1 = nullptr, *o2 = nullptr;
    if (!hand_out(res1, &o1, status.ptr())) return;
    *outcv1 = o1;
    if (!hand_out(res2, &o2, status.ptr())) return;
    *outcv2 = o2;
    const int idx[1] = {cv_index};
    const double dist[1] = {d2};
    add_entries(tab_inx, off_table, noff_dist, 1, idx, dist);
  } else {
    TRVbsp_curve *o1 = nullptr, *o2 = nullptr, *o3 = nullptr;
    if (!hand_out(res1, &o1, status.ptr())) return;
    *outcv1 = o1;
    if (!hand_out(line.cv, &o2, status.ptr())) return;
    *outcv2 = o2;
    if (!hand_out(res2, &o3, status.ptr())) return;
    *outcv3 = o3;
    // The line's entry precedes the piece's, as in the outputs: with cv_index 4 and d2 3.0, -61 is
    // followed by 4 with distance 3.0.
    const int idx[2] = {-61, cv_index};
    const double dist[2] = {joint_distance(d1, d2), d2};
    add_entries(tab_inx, off_table, noff_dist, 2, idx, dist);
  }
  BSrc fr = status.code();
  free_temp(&line, &fr);
  free_temp(&r1, &fr);
  free_temp(&r2, &fr);
  free_temp(&c1, &fr);
  free_temp(&c2, &fr);
  status.code() = fr;
}
