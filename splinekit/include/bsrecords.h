/* splinekit - allocating, copying and releasing curve and surface records. */
#ifndef SPLINEKIT_BSRECORDS_H
#define SPLINEKIT_BSRECORDS_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Persistent records (heap path). Codes: BSNULL for a null curve / surf
 * pointer; BSNOMEMORY when the record or an array cannot be allocated, a
 * partly built record then stays in *curve / *surf with its missing arrays
 * null, for BSfreecv/BSfreesf. */
void BSalloccv(TRVshort order, TRVlong num_poles, TRVboolean rational,
               TRVshort num_boundaries, TRVbsp_curve **curve, BSrc *rc);
void BSallocsf(TRVshort u_order, TRVshort v_order, TRVlong u_num_poles,
               TRVlong v_num_poles, TRVboolean rational, TRVshort num_boundaries,
               TRVbsp_surface **surf, BSrc *rc);
/* Codes: BSNULL (FALSE) for a null record. */
TRVboolean BSfreecv(BSrc *rc, TRVbsp_curve *curve);
TRVboolean BSfreesf(BSrc *rc, TRVbsp_surface *surface);

/* Caller-owned records with temporary-path arrays. Codes: BSNULL for a null
 * record; BSNOSTKMEMORY when an array cannot be allocated. BSstfrecvfl and
 * BSstfresffl: BSNULL for a null record. */
TRVboolean BSstallcvfl(TRVlong num_poles, TRVboolean rational, TRVlong num_knots,
                       TRVbsp_curve *curve, BSrc *rc);
TRVboolean BSstallsffl(TRVlong u_num_poles, TRVlong v_num_poles, TRVboolean rational,
                       TRVlong u_num_knots, TRVlong v_num_knots,
                       TRVbsp_surface *surf, BSrc *rc);
TRVboolean BSstfrecvfl(BSrc *rc, TRVbsp_curve *curve);
TRVboolean BSstfresffl(BSrc *rc, TRVbsp_surface *surface);

/* Copies into records whose arrays exist and are large enough.
 * Codes: BSNULL for a null record or a missing output array; BSINARG for a
 * rational input without weights or a boundary without points. */
TRVboolean BScv_copy(BSrc *rc, const TRVbsp_curve *in_cu, TRVbsp_curve *out_cu);
TRVboolean BSsf_copy(BSrc *rc, const TRVbsp_surface *insurf, TRVbsp_surface *outsurf);

#ifdef __cplusplus
}
#endif

#endif
