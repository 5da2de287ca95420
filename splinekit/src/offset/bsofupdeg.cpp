// Two consecutive offset pieces brought to a common order; the size of their
// join.
#include "splinekit/internal/offset.h"

using namespace splinekit;

// The lower-order curve is raised in the caller's own record, so the outputs are read only
// afterwards. The pole total counts the join once: 4 and 6 poles give 9. On failure the outputs
// stay unwritten.
extern "C" void BSofupdeg(TRVbsp_curve *cv1, TRVbsp_curve *cv2, TRVshort *order,
                          TRVshort *rational, TRVlong *nr_poles, BSrc *rc) {
  RcScope status(rc, "BSofupdeg");
  if (!cv1 || !cv2 || !order || !rational || !nr_poles) {
    status.fail(BSNULL);
    return;
  }
  // BSupthe_deg takes a degree, one less than the order: orders 3 and 4 raise cv1 to degree 3.
  // Equal orders leave both curves untouched.
  if (cv1->order < cv2->order) {
    const TRVshort deg = static_cast<TRVshort>(cv2->order - 1);
    if (!BSupthe_deg(status.ptr(), cv1, &deg)) return;
  } else if (cv2->order < cv1->order) {
    const TRVshort deg = static_cast<TRVshort>(cv1->order - 1);
    if (!BSupthe_deg(status.ptr(), cv2, &deg)) return;
  }
  *order = cv1->order;
  *rational = (cv1->rational || cv2->rational) ? 1 : 0;
  *nr_poles = cv1->num_poles + cv2->num_poles - 1;
}
