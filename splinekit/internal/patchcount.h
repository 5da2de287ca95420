// The patch counts shared by the chord-height and spacing variants.
#pragma once

#include "splinekit.h"

namespace splinekit {

void insBSpchnumins(double dot, double cos_alpha, double dist, double chrdht_tol, int *ins);
void insBSpchnminsz(double dot, double cos_alpha, double dist, double chrdht_tol, double maxdist,
                    int *ins);
void patch_counts(const TRVbsp_surface *surf, int unum, int vnum, const double *upars,
                  const double *vpars, TRVshort all_pch, double maxdist, int *insert, int *umax,
                  int *vmax, BSrc *rc);

}  // namespace splinekit
