// Join of an offset piece to the ones before it where the offsets overlap:
// the middle and the next offset cut at their crossing; failing that, the
// earlier offset cut against the next one (the middle one shrinks to a
// point); failing that, the middle and the next offset extended or trimmed,
// possibly with a connecting line.
#include "splinekit/internal/composite.h"

using namespace splinekit;
using namespace splinekit::cmp;
using splinekit::off::OwnedCurve;

// Works on copies of the offsets and tries up to three joins in turn, going on when the previous
// one reports nothing to cut. Cuts change the copies in place; res2 and res3 then point at
// whichever curves won, and these are handed out in chain order. A pending start cut travels
// between calls in after_int and ret_pt. Table entries are added for off3 and for a connecting
// line, not for off2. A null off1 is allowed and rules out the second join.
extern "C" void BScmpintoff(TRVbsp_curve *off1, TRVbsp_curve *off2, TRVbsp_curve *off3,
                            int position, double d1, double d2, double d3, int cv_index,
                            int *tab_inx, int *off_table, double *noff_dist, TRVshort *after_int,
                            double *ret_pt, TRVbsp_curve **outcv1, TRVbsp_curve **outcv2,
                            TRVbsp_curve **outcv3, TRVbsp_curve **outcv4, BSrc *rc) {
  RcScope status(rc, "BScmpintoff");
  if (!off2 || !off3 || !tab_inx || !off_table || !noff_dist || !after_int || !ret_pt ||
      !outcv1 || !outcv2 || !outcv3 || !outcv4) {
    status.fail(BSNULL);
    return;
  }
  OwnedCurve c1, c2, c3, r2, r3, line, point;
  if (off1 && !copy_new(off1, &c1, status.ptr())) return;
  if (!copy_new(off2, &c2, status.ptr()) || !copy_new(off3, &c3, status.ptr())) return;
  // Ranges are read before any cut because cutting changes them. If c2 runs from 0 to 10 and is
  // cut at 6, BSofrparcv later puts the remaining part back on 0 to 10.
  const double lo2 = off::lo_knot(c2.cv), hi2 = off::hi_knot(c2.cv);
  const double lo3 = off::lo_knot(c3.cv), hi3 = off::hi_knot(c3.cv);
  TRVbsp_curve *res2 = c2.cv, *res3 = c3.cv;
  bool swallowed = false;

  int degen = 0;
  // Kept apart from status because BSPARALLEL means nothing was cut and leads on to the next
  // attempt; other nonzero codes end the join.
  BSrc first = 0;
  BScvinttrmd(d2, d3, c2.cv, c3.cv, position, ret_pt, after_int, &degen, &first);
  if (first != 0 && first != BSPARALLEL) {
    status.fail(first);
    return;
  }
  bool done = false;
  if (first == 0) {
    BSofrparcv(c2.cv, lo2, hi2, status.ptr());
    if (status.failed()) return;
    BSofrparcv(c3.cv, lo3, hi3, status.ptr());
    if (status.failed()) return;
    if (!snap_near_end(c2.cv, c3.cv, ret_pt, status.ptr())) return;
    done = true;
  } else if (*tab_inx >= 2 && c1.cv) {
    const double lo1 = off::lo_knot(c1.cv), hi1 = off::hi_knot(c1.cv);
    BSrc second = 0;
    BScvinttrmd(d1, d3, c1.cv, c3.cv, position, ret_pt, after_int, &degen, &second);
    if (second != 0 && second != BSPARALLEL) {
      status.fail(second);
      return;
    }
    if (second == 0) {
      // Outside positions 3 and 4 BScvinttrmd cuts c1 but leaves c3 whole, so the start of c3 is
      // trimmed here to the same crossing.
      off::trim1BScmpextoff(c3.cv, ret_pt, status.ptr());
      if (status.failed()) return;
      BSofrparcv(c1.cv, lo1, hi1, status.ptr());
      if (status.failed()) return;
      BSofrparcv(c3.cv, lo3, hi3, status.ptr());
      if (status.failed()) return;
      swallowed = true;
      done = true;
    }
  }
  if (!done) {
    if (!extension_record(c2.cv, 2, &r2, status.ptr()) ||
        !extension_record(c3.cv, 2, &r3, status.ptr()))
      return;
    TRVshort polyext = 0;
    BSexttrmcmp(c2.cv, c3.cv, d2, d3, after_int, ret_pt, &line.cv, &polyext, r2.cv, r3.cv,
                status.ptr());
    if (status.failed()) return;
    BSofrparcv(r2.cv, lo2, hi2, status.ptr());
    if (status.failed()) return;
    BSofrparcv(r3.cv, lo3, hi3, status.ptr());
    if (status.failed()) return;
    res2 = r2.cv;
    res3 = r3.cv;
  }
  if (swallowed) {
    // The swallowed piece still fills outcv2, as a point at the crossing of c1 and c3.
    if (!off::point_curve(ret_pt, 2, 0, &point, status.ptr())) return;
    res2 = point.cv;
  }

  TRVbsp_curve *o1 = nullptr, *o2 = nullptr, *o3 = nullptr, *o4 = nullptr;
  if (c1.cv) {
    if (!hand_out(c1.cv, &o1, status.ptr())) return;
    *outcv1 = o1;
  }
  if (!hand_out(res2, &o2, status.ptr())) return;
  *outcv2 = o2;
  // A connecting line takes outcv3 and pushes the third piece to outcv4; without one outcv4 is not
  // written.
  if (line.cv) {
    if (!hand_out(line.cv, &o3, status.ptr())) return;
    *outcv3 = o3;
    if (!hand_out(res3, &o4, status.ptr())) return;
    *outcv4 = o4;
    // Entries follow the output order: with cv_index 7 and d3 2.0, the line's -61 comes first,
    // then 7 with distance 2.0.
    const int idx[2] = {-61, cv_index};
    const double dist[2] = {joint_distance(d2, d3), d3};
    add_entries(tab_inx, off_table, noff_dist, 2, idx, dist);
  } else {
    if (!hand_out(res3, &o3, status.ptr())) return;
    *outcv3 = o3;
    const int idx[1] = {cv_index};
    const double dist[1] = {d3};
    add_entries(tab_inx, off_table, noff_dist, 1, idx, dist);
  }
  BSrc fr = status.code();
  free_temp(&point, &fr);
  free_temp(&line, &fr);
  free_temp(&r2, &fr);
  free_temp(&r3, &fr);
  free_temp(&c1, &fr);
  free_temp(&c2, &fr);
  free_temp(&c3, &fr);
  status.code() = fr;
}
