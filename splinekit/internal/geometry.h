// Helpers shared by the line and segment routines (not exported).
#pragma once

#include "splinekit.h"

extern "C" {
// Least-squares solution sol (2 values) of the 3 x 2 system cmat (row-major)
// times sol = rmat by two Householder reflections; both inputs are
// overwritten. rc -1 when a column vanishes, -5 when the triangular factor is
// singular. Does not log.
void househldBSlldist(BSrc *rc, double *cmat, double *rmat, double *sol);
}
