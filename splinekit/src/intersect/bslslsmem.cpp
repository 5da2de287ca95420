// Result store of the polyline intersection: a segment pair's two contacts
// in the collinear-overlap mode are an overlap, joined onto a stored one whose
// second end it continues; other results are points.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BSlslsmem(int tnum, const TRVpoint *seg_pts, const double *seg_par0, const double *seg_par1,
                          double dist_sqtol, int *tnum_int, TRVpoint **tpts, double **tpar0, double **tpar1,
                          int *n_over, TRVpoint **tover, double **tover0, double **tover1, int *pt_alloc,
                          int *over_alloc, BSrc *rc) {
  RcScope status(rc, "BSlslsmem");
  if (tnum <= 0) return;
  if (tnum == 2 && BSiparameters[2] != 0) {
    for (int k = *n_over - 1; k >= 0; --k) {
      if (!(splinekit::dist3_sq((*tover)[2 * k + 1], seg_pts[0]) < dist_sqtol)) continue;
      splinekit::copy3(seg_pts[1], (*tover)[2 * k + 1]);
      (*tover0)[2 * k + 1] = seg_par0[1];
      (*tover1)[2 * k + 1] = seg_par1[1];
      return;
    }
  }
  BSspnspnmem(tnum, seg_pts, seg_par0, seg_par1, (tnum == 2 && BSiparameters[2] != 0) ? TRUE : FALSE, dist_sqtol,
              tnum_int, tpts, tpar0, tpar1, n_over, tover, tover0, tover1, pt_alloc, over_alloc, status.ptr());
}
