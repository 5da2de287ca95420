// The longest continuation of a quadratic conic arc on its own conic: a
// circle or ellipse closed by the arc's complement, a parabola or hyperbola
// lengthened by one piece at each end; then reparametrised by the lengths of
// its smooth pieces' control polygons.
#include <cmath>

#include "bs_curves.h"
#include "bs_extend.h"
#include "bs_knotops.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
using splinekit::ScratchArray;
namespace ext = splinekit::ext;

// Checks the arguments, then splits on the type code: 8 and 9 give a closed rational curve, 6 and
// 7 an open one that is rational only if the arc is. An arc that is already closed is copied;
// otherwise the added parts are built in local records and merged with the arc. The three paths
// meet at the end, where the knots are normalised before the reparametrisation. A failure can
// leave arce partly written.
extern "C" TRVboolean BSconextend(BSrc *rc, const TRVshort *stype, const TRVbsp_curve *arc,
                                  TRVbsp_curve *arce) {
  RcScope status(rc, "BSconextend");
  if (!stype || !arc || !arce || !arce->poles || !arce->knots) return status.fail(BSNULL);
  if (*stype < 6 || *stype > 9) return status.fail(BSNOCONICCONT);
  if (!ext::usable_curve(arc) || arc->order != 3) return status.fail(BSINARG);
  const bool rat = arc->rational != 0;
  const TRVlong np = arc->num_poles;
  // A closed result is marked rational even for a polynomial arc, so types 8 and 9 need a weight
  // array in either case.
  if ((rat || *stype >= 8) && !arce->weights) return status.fail(BSNULL);
  // The intermediate merge holds at most the arc's poles plus six.
  ext::OwnedCurve temparc;
  if (*stype == 8 || *stype == 9) {
    double p0[3], p1[3];
    double ev0[1][3], ev1[1][3];
    BScveval(arc, ext::lo_knot(arc), 0, ev0, status.ptr());
    if (status.failed()) return FALSE;
    BScveval(arc, ext::hi_knot(arc), 0, ev1, status.ptr());
    if (status.failed()) return FALSE;
    for (int c = 0; c < 3; ++c) {
      p0[c] = ev0[0][c];
      p1[c] = ev1[0][c];
    }
    if (arc->phy_closed || std::sqrt(splinekit::dist3_sq(p0, p1)) < BSparameters[BSTOLDIST]) {
      // The caller's weight array is held across the copy, so that the result points to it
      // whatever the copy leaves in this field; a polynomial arc then gets ones there.
      double *weights = arce->weights;
      if (!BScv_copy(status.ptr(), arc, arce)) return FALSE;
      arce->weights = weights;
      if (!rat)
        for (TRVlong i = 0; i < np; ++i) weights[i] = 1.0;
      arce->order = 3;
      arce->rational = 1;
      arce->planar = 1;
      arce->phy_closed = 1;
    } else {
      ScratchArray<double, 300> cart(3 * np);
      if (!cart.ok()) return status.fail(BSNOSTKMEMORY);
      // Poles of a rational curve are stored multiplied by their weights, so the weights are
      // divided out before the points go to BSarccomp.
      if (rat) {
        if (!BSunwght_p(status.ptr(), arc->poles, arc->weights, &np, cart.data())) return FALSE;
      } else {
        for (TRVlong i = 0; i < 3 * np; ++i) cart[i] = arc->poles[i];
      }
      double normal[3];
      if (!BScvnormal(status.ptr(), arc, normal)) return FALSE;
      if (!temparc.alloc(3, 7, 1, status.ptr())) return FALSE;
      if (!BSarccomp(status.ptr(), normal, arc, cart.data(), temparc.cv)) return FALSE;
      BSmergecvnn(arc, temparc.cv, arce, status.ptr());
      if (status.failed()) return FALSE;
    }
  } else {
    ext::LocalCurve<3, 6> left, right;
    if (!rat) left.cv.weights = right.cv.weights = nullptr;
    if (!BSphypxtnd(status.ptr(), stype, arc, &left.cv, &right.cv)) return FALSE;
    // The left piece has three poles and shares the joint with the arc: 3 + np - 1 = np + 2. For
    // np = 3 that is 5, and the second merge needs room for 7 in arce.
    if (!temparc.alloc(3, np + 2, rat, status.ptr())) return FALSE;
    BSmergecvnn(&left.cv, arc, temparc.cv, status.ptr());
    if (status.failed()) return FALSE;
    BSmergecvnn(temparc.cv, &right.cv, arce, status.ptr());
    if (status.failed()) return FALSE;
  }
  if (!BSnorkts(status.ptr(), &arce->order, &arce->num_poles, arce->knots)) return FALSE;
  return BSarclnparc(status.ptr(), arce);
}
