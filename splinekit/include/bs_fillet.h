/* splinekit - circular fillet arcs of a given radius between two coplanar
 * curves, and their lift onto curves in space seen along a view direction.
 */
#ifndef SPLINEKIT_BS_FILLET_H
#define SPLINEKIT_BS_FILLET_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
