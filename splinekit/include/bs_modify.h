/* splinekit - curves reshaped locally: tangent poles moved with the control
 * polygon dragged along.
 */
#ifndef SPLINEKIT_BS_MODIFY_H
#define SPLINEKIT_BS_MODIFY_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
