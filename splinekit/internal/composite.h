// Helpers shared by the joins of a composite curve's offset pieces: the
// output table, copies handed to the caller, extension records and the
// distance a joint piece carries.
#pragma once

#include "splinekit/internal/offset.h"

namespace splinekit::cmp {

using off::copy_new;
using off::OwnedCurve;

// The distance a piece put between two offsets carries: the larger of both.
inline double joint_distance(double d1, double d2) { return d2 < d1 ? d1 : d2; }

// A copy of src handed to the caller through *out (a new record).
inline bool hand_out(const TRVbsp_curve *src, TRVbsp_curve **out, BSrc *rc) {
  OwnedCurve c;
  if (!copy_new(src, &c, rc)) return false;
  *out = c.take();
  return true;
}

// A record with room for 2 x order + num_poles (+ extra) poles of cv, for
// the extension and trimming of neighbouring pieces.
inline bool extension_record(const TRVbsp_curve *cv, int extra, OwnedCurve *out, BSrc *rc) {
  if (!out->alloc(cv->order, 2 * cv->order + cv->num_poles + extra, cv->rational, rc))
    return false;
  out->cv->num_poles = cv->num_poles;
  out->cv->num_knots = cv->num_poles + cv->order;
  return true;
}

// Cartesian end points of a curve (last and first pole).
inline void end_point(const TRVbsp_curve *cv, double *p) { off::cart_pole(cv, cv->num_poles - 1, p); }
inline void start_point(const TRVbsp_curve *cv, double *p) { off::cart_pole(cv, 0, p); }

// Table entries written in order; *tab_inx advanced by their number.
inline void add_entries(int *tab_inx, int *off_table, double *noff_dist, int n, const int *idx,
                        const double *dist) {
  for (int i = 0; i < n; ++i) {
    off_table[*tab_inx + i] = idx[i];
    noff_dist[*tab_inx + i] = dist[i];
  }
  *tab_inx += n;
}

// The end pole of `moved` nearer (in x and y) to the point of `target` at
// the crossing ret_pt is put on that point when farther than dist_tol.
bool snap_near_end(TRVbsp_curve *moved, TRVbsp_curve *target, const double *ret_pt, BSrc *rc);

// The end of c1 and the start of c2, the offsets by d1 and d2 of two input
// pieces whose corner (where the first ends) is `corner`, extended
// polynomially until they meet in the plane z = 0 (or cut back to the
// meeting point), heights carried along: the kept parts keep their poles'
// heights, an added part lies at the height of the end it continues. out1
// and out2 are new records with knots 0..1; a lengthened 2-pole line that
// stays flat is again a 2-pole line. *met false (nothing made, rc 0) when
// the extensions do not meet, or when both ends are cut back to a point
// nearer the corner (in x and y) than the smaller distance: both ends then
// lie in swallowtails about the corner, and where their arms cross is no
// point of the offset. c1 and c2 are not changed when the call returns.
bool extend_ends_to_meet(TRVbsp_curve *c1, TRVbsp_curve *c2, const double *corner, double d1,
                         double d2, OwnedCurve *out1, OwnedCurve *out2, bool *met, BSrc *rc);

// Freeing a temporary record: a failure makes rc -1 whatever it was.
inline void free_temp(OwnedCurve *c, BSrc *rc) {
  if (!c->cv) return;
  BSrc own = 0;
  BSfreecv(&own, c->cv);
  c->cv = nullptr;
  if (own != 0) *rc = BSNOSOLUTION;
}

}  // namespace splinekit::cmp

namespace splinekit::cmp {

// cv extended by the length dist at the end whose parameter is par into a
// new record *ext_cv: a line along itself, a circular arc along its circle
// (BSEXTSHORT past its whole circle is a failure), any other curve by
// continuing its end span. Sets *rc (not logged); *ext_cv null on failure.
void extcvBScmpcvoff1(TRVbsp_curve *cv, double dist, double par, TRVbsp_curve **ext_cv,
                      BSrc *rc);

}  // namespace splinekit::cmp
