// Helpers shared by the joins of a composite curve's offset pieces: the
// output table, copies handed to the caller, extension records and the
// distance a joint piece carries.
#pragma once

#include <array>
#include <memory>
#include <vector>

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

// Whether two curves cross in the plane z = 0.
bool flat_cross(TRVbsp_curve *a, TRVbsp_curve *b, bool *met, BSrc *rc);

// The corner piece where the chain turns back almost on itself at the joint
// of in1 (ending there) and in2 (a turn of over 168 degrees),
// in1 and in2 cross away from the joint, and the offsets off1 (end) and
// off2 (start), both at one distance from the joint point, never cross: the
// chain crosses itself before the joint, so the offsets on the inside of
// the turn run apart, and the boundary of the band there is the circle
// about the joint point. *arc (a new record) runs from off1's end round the
// joint point, through the point ahead of it, to off2's start. *made false
// (nothing made, rc 0) where the joint is not such a turn.
bool round_turn_back(TRVbsp_curve *in1, TRVbsp_curve *in2, TRVbsp_curve *off1, TRVbsp_curve *off2,
                     double d1, double d2, OwnedCurve *arc, bool *made, BSrc *rc);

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
// point of the offset; nor, at equal distances, when one end is extended
// and the other cut back by a stretch whose middle lies outside the band of
// the other input curve (in1 for c2, in2 for c1): the extension
// crossed the cut piece away from the corner, and the stretch cut off is
// offset. c1, c2, in1 and in2 are not changed when the call returns.
bool extend_ends_to_meet(TRVbsp_curve *c1, TRVbsp_curve *c2, TRVbsp_curve *in1, TRVbsp_curve *in2,
                         const double *corner, double d1, double d2, OwnedCurve *out1,
                         OwnedCurve *out2, bool *met, BSrc *rc);

// The join of off1 (made at the distance d1) and off2 (at d2 != d1) about
// the corner point of their input curves (its height ignored), where the
// joins by crossing and extension left a connecting line that may run
// nearer the chain than either distance: the nearer offset is cut where it
// leaves the circle of the larger distance about the corner, and an arc of
// that circle, turning the way the offsets run, joins the two; what lies
// about the corner is then as far from both curves as the larger distance
// asks. New records in *cut1, *cut2 (the offsets, one of them cut) and *arc
// when *made, with the angle the arc sweeps in *swept (may be null);
// *made false (nothing made, rc 0) when the nearer offset does not leave
// the circle or the arc would turn more than half way round, save where
// the chain turns back on itself: the arc may then run on by at most half a
// circle along the nearer offset to its end and turn about the corner from
// there (the caller checks that such an arc keeps the distance).
bool join_at_larger_distance(TRVbsp_curve *off1, TRVbsp_curve *off2, const double *corner, double d1,
                             double d2, OwnedCurve *cut1, OwnedCurve *cut2, OwnedCurve *arc, bool *made,
                             double *swept, BSrc *rc);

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

namespace splinekit::cmp {

// Whether points lie at their offset distance from a chain of curves, seen
// from above (heights ignored): a point of an offset made at the distance
// `own` lies at the distance when no curve j of the chain is nearer than
// the smaller of `own` and its own distance d_j, less the slack. Each curve
// is judged by its own off::BaseDistance, only where the point lies in the
// box of its poles grown by that mark (curves found through a grid).
class ChainDistance {
 public:
  // base: the curves in the offset plane's frame; dist: their distances.
  bool init(const std::vector<TRVbsp_curve *> &base, const std::vector<double> &dist,
            double slack, BSrc *rc);
  bool at_distance(const double *p, double own, bool *yes, BSrc *rc);
  double slack() const { return slack_; }

 private:
  int cell(double v, int axis) const;
  std::vector<std::unique_ptr<off::BaseDistance>> judges_;
  std::vector<std::array<double, 4>> box_;  // x low, x high, y low, y high
  std::vector<double> dist_;
  std::vector<int> unbounded_;  // curves whose poles do not bound them
  double slack_ = 0.0, lo_[2] = {0, 0}, hi_[2] = {0, 0}, cw_[2] = {1, 1};
  int nx_ = 0, ny_ = 0;
  std::vector<std::size_t> start_;  // per cell, its first entry in cells_
  std::vector<int> cells_;          // curve indices by cell
};

// A stretch of a chain of offset pieces: chain parameters t0 < t1 (piece p
// over [p, p + 1], at the fraction t - p of its own range), its length
// (chords through the samples that judged it) and whether a near stretch
// was cut off before and after it.
using ChainStretch = off::KeptStretch;

// The stretches of the offset pieces (in the frame, in chain order, piece k
// made at the distance own[k]) that lie at their distance from the chain as
// judge measures it, in chain order. *cut false when no stretch is nearer
// (kept then holds the whole chain); otherwise stretches shorter than ten
// slacks are left out, and kept may be empty. Sets *rc (not logged).
bool chain_stretches_at_distance(const std::vector<TRVbsp_curve *> &pieces,
                                 const std::vector<double> &own, ChainDistance &judge,
                                 std::vector<ChainStretch> *kept, bool *cut, BSrc *rc);

}  // namespace splinekit::cmp
