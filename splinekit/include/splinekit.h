/* splinekit - B-spline curve and surface library, C interface.
 *
 * Threads. The library's state is process-wide and has no lock:
 * - the tolerance table BSparameters and BSiparameters: every routine reads
 *   it; BSchangepar, BSchgdeppar and BSchangetol write it, and the routines
 *   listed below change a tolerance for the duration of a call (themselves or
 *   through a routine they call) and set it back before they return;
 * - the error log BSfile_name and BSerrcount: every routine that fails
 *   appends to it (BSdbginit empties it);
 * - tracked memory: BSdbglev; at level 20 the list of live blocks BSlist_al,
 *   which every allocation and release updates; BSlmemptr and BSlmemnumb of
 *   BSlockmem and BSchklmem; the flags BSalloczero and BSfreezero, set by a
 *   request for no bytes and by the release of a null pointer;
 * - tables filled when the library is loaded and only read afterwards:
 *   BScnp, BSrtlgdtab, BShitlgtab, BScan_to_lgd, BSlgd_to_can, BShlf_cut_lgd.
 * What routines keep besides, from one call to the next or for the length of
 * a call, is the calling thread's own: the last angle of BSroto with its
 * cosine and sine, the last nodal points of BSspnndptpr, the axis and height
 * of the last cone of the line-cone intersection (BSxlngmcon), the step
 * budget of a length measurement (BSarclength, BSnquad) and the working
 * arrays of BSspnoffset. No routine keeps anything else.
 * Calls may therefore run on several threads at once as long as none of them
 * writes the tolerance table (none of the routines below and none of the
 * three setters runs meanwhile), BSdbglev is not 20, and none of them fails
 * (a failure writes the shared error log). Otherwise the library is to be
 * used from one thread at a time. Routines that change a tolerance for the
 * duration of a call:
 *   BS2cvsoffpg BS2cvsoffwl BSactivsplt BSapproxcvs BSarccomp BSarclength BSbreakcv BSbzbz_int
 *   BSbzoverlap BSchgcvewlr BSchgcvewts BSchtptsfsz BSchtptstsf BSchtptstso BScmpcvoff1
 *   BScmpcvoffl BScmpextoff BScmpintoff BScmpmrgoff BScmpoffcls BScncxtdst BSconextend BSconic32
 *   BSconicgen3 BSconicgen4 BScv_in_fnc BScv_slfint BScvcvint BScvincvfnc BScvinttrmd BScvmidpt
 *   BScvnrpervc BScvoff3d BScvoffset BScvoffsetd BScvsfintrg BScvsfnpint BSdirfitarr BSdirfitcv
 *   BSdirfitsf BSdta_rducv BSelarptang BSendpoint BSeval BSextpolcv0 BSexttrmcmp BSfillet
 *   BSfillet3d BSfitratcv BSfitratpts BSfndoffdir BSget_u_nor BSgoodstart BSlawcvvals BSlnn2cvs
 *   BSlnxttpt BSmdistcvcv BSmdistptcv BSmdistptsf BSmdstbdcsi BSmdstbdcsp BSmdstbzbz BSmdstptcv
 *   BSmdstptscv BSmergarrcv BSmerge_cv BSmergecvnn BSmkcvscp BSmodnpptsl BSmodptslaw BSmodshpcvg
 *   BSnormals BSnrm_2_cvs BSoffsetpt BSofk3arc BSofmkcls BSofnorm BSofrmlp3 BSofupdeg BSpardelcv
 *   BSpartloop2 BSpartofcv BSpchnminpl BSperpa BSpjmptssf BSpl_cv_int BSpolxtdst0 BSpolyxcvcv
 *   BSpolyxd0 BSpolyxt0 BSpolyxtdst BSpolyxttpt BSprptoncv BSprptonsf BSprptscone BSprptscyl
 *   BSprptssph BSprptstor BSpt_in_cv BSpt_in_plg BSpt_pt BSptcv_int BSpts_infnc BSptsdlcv
 *   BSptsincfnc BSpttan2cvs BSrefktspol BSremloop BSrmktsnchg BSspnoffset BSspnpchint BSspnslfint
 *   BSsubdivsf BStransconc BStstspn1 BSupthe_deg BSupthedegr BSvrcvofntp BSvrcvofwtp BSx2gmcarcs
 *   BSxbzarcarc BSxbzlnarc BSxbzs4 BSxlngmcon BSxlngmcyl BSxlngmsf BSxlngmsph BSxlngmtor BSxspnspn
 *   BSxycvoff BSxycvoffwl
 *
 * Breaks. An inner knot of multiplicity order cuts a curve into two pieces
 * that need not meet: the curve may jump there. BScveval takes the knot value
 * for the end of the piece on its left (the span on the left of an inner
 * knot); the start of the piece on its right is named by the next double
 * above the knot, nextafter(knot, +infinity) (above its last copy when the
 * copies lie a few rounding steps apart), which BScveval evaluates on the
 * right piece. The intersections of two curves and of a curve with itself
 * (BScvcvint, BScv_slfint) return a point that lies on the start of the right
 * piece, and not within dist_tol of the left piece's end, with that name, so
 * that every parameter they return, evaluated by BScveval, gives a point
 * within dist_tol of the point returned with it (of the point of the other
 * parameter, for a self-intersection). Where the pieces do not meet, the left
 * piece's end and the right piece's start are the break and no
 * self-intersection: BScv_slfint returns no pair whose two parameters both
 * lie at the break within the curve's knot tolerance.
 */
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
