// Result store of the polyline intersection: a segment pair's two contacts
// in the collinear-overlap mode are an overlap, joined onto a stored one whose
// second end it continues the same way on both polylines; other results are
// points.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// Two parameters of one polyline that name the same place: equal up to the
// rounding of mapping a segment's parameter onto its knots.
bool same_parameter(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b)); }

}  // namespace

extern "C" void BSlslsmem(int tnum, const TRVpoint *seg_pts, const double *seg_par0, const double *seg_par1,
                          double dist_sqtol, int *tnum_int, TRVpoint **tpts, double **tpar0, double **tpar1,
                          int *n_over, TRVpoint **tover, double **tover0, double **tover1, int *pt_alloc,
                          int *over_alloc, BSrc *rc) {
  RcScope status(rc, "BSlslsmem");
  if (tnum <= 0) return;
  if (tnum == 2 && BSiparameters[2] != 0) {
    for (int k = *n_over - 1; k >= 0; --k) {
      if (!(splinekit::dist3_sq((*tover)[2 * k + 1], seg_pts[0]) < dist_sqtol)) continue;
      // A piece continues a stored one only where it starts at the same
      // place of both polylines as that one ends (the contact of one vertex
      // with one segment, found for both pairs of segments: the same
      // parameters up to rounding), and the two run the same way on both
      // polylines (or opposite ways on both), as the chains of the merge do.
      // Where a polyline folds back there, several stored pieces end there,
      // or a polyline only passes the same point again, joining them would
      // pair a stretch running out and back with one running on; pieces
      // left apart here are still chained by the merge where they meet.
      if (!same_parameter((*tover0)[2 * k + 1], seg_par0[0]) || !same_parameter((*tover1)[2 * k + 1], seg_par1[0]))
        continue;
      const double d0 = ((*tover0)[2 * k + 1] - (*tover0)[2 * k]) * (seg_par0[1] - seg_par0[0]);
      const double d1 = ((*tover1)[2 * k + 1] - (*tover1)[2 * k]) * (seg_par1[1] - seg_par1[0]);
      if (!((d0 > 0.0 && d1 > 0.0) || (d0 < 0.0 && d1 < 0.0))) continue;
      splinekit::copy3(seg_pts[1], (*tover)[2 * k + 1]);
      (*tover0)[2 * k + 1] = seg_par0[1];
      (*tover1)[2 * k + 1] = seg_par1[1];
      return;
    }
  }
  BSspnspnmem(tnum, seg_pts, seg_par0, seg_par1, (tnum == 2 && BSiparameters[2] != 0) ? TRUE : FALSE, dist_sqtol,
              tnum_int, tpts, tpar0, tpar1, n_over, tover, tover0, tover1, pt_alloc, over_alloc, status.ptr());
}
