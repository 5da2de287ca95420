/* splinekit - B-spline curve and surface library, C interface.
 * Single-threaded: all state (tolerances, error log, tracked blocks) is global. */
#ifndef SPLINEKIT_H
#define SPLINEKIT_H

#include "bstypes.h"
#include "bserror.h"
#include "bsparams.h"
#include "bsmemory.h"
#include "bsrecords.h"
#include "bsvector.h"
#include "bssort.h"
#include "bsknots.h"
#include "bspoly.h"
#include "bsnumeric.h"
#include "bstext.h"
#include "bs_eval.h"
#include "bs_solve.h"
#include "bs_geometry.h"
#include "bs_legendre.h"
#include "bs_surface.h"
#include "bs_knotops.h"
#include "bs_curves.h"
#include "bs_construct.h"
#include "bs_shape.h"
#include "bs_conic.h"
#include "bs_analysis.h"
#include "bs_fitting.h"
#include "bs_extend.h"
#include "bs_fillet.h"
#include "bs_modify.h"
#include "bs_intersect.h"
#include "bs_offset.h"

#endif
