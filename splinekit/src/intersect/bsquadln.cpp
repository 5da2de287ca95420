// A segment against a quadrilateral of four corners (the facet of a control
// net): a proper quadrilateral goes to BSquadln2; one with a collapsed edge
// is a triangle (apex at the middle of that edge) for BStrqdln2, whose
// parameters are carried back into the quadrilateral's own (u, v) so that a
// caller can map them onto its patch whichever edge collapsed.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BSquadln(const TRVpoint *qpts, const TRVpoint *line, double qdist, int *n_int, double *int_pt,
                         double *upar, double *vpar, double *tpar, TRVshort *out, BSrc *rc) {
  RcScope status(rc, "BSquadln");
  *n_int = 0;
  const double dist_sqtol = splinekit::dist_sqtol();
  if (splinekit::dist3_sq(line[0], line[1]) < dist_sqtol) return;
  const double *q0 = qpts[0], *q1 = qpts[1], *q2 = qpts[2], *q3 = qpts[3];
  const double e[4] = {splinekit::dist3_sq(q1, q0), splinekit::dist3_sq(q3, q2), splinekit::dist3_sq(q2, q0),
                       splinekit::dist3_sq(q3, q1)};
  int collapsed = -1, count = 0;
  for (int i = 0; i < 4; ++i)
    if (e[i] < dist_sqtol) {
      collapsed = i;
      ++count;
    }
  if (count >= 2) return;
  if (count == 0) {
    BSquadln2(q0, q1, q2, q3, line[0], line[1], qdist, n_int, int_pt, upar, vpar, tpar, out, status.ptr());
    return;
  }
  // Apex at the middle of the collapsed edge; a and b the opposite side.
  const double *ends[4][4] = {{q0, q1, q2, q3}, {q2, q3, q0, q1}, {q0, q2, q1, q3}, {q1, q3, q0, q2}};
  const double *const *row = ends[collapsed];
  double apex[3];
  splinekit::midpoint(row[0], row[1], apex);
  double tu = 0.0, tv = 0.0;
  BStrqdln2(apex, row[2], row[3], line[0], line[1], qdist, n_int, int_pt, &tu, &tv, tpar, out, status.ptr());
  if (status.failed() || *n_int == 0) return;
  // Triangle (u', v') to the quadrilateral's (u, v): u' runs from the
  // collapsed edge to the opposite one, v' along that opposite edge.
  switch (collapsed) {
    case 0:  // v = 0 collapsed
      *upar = tv;
      *vpar = tu;
      break;
    case 1:  // v = 1 collapsed
      *upar = tv;
      *vpar = 1.0 - tu;
      break;
    case 2:  // u = 0 collapsed
      *upar = tu;
      *vpar = tv;
      break;
    default:  // u = 1 collapsed
      *upar = 1.0 - tu;
      *vpar = tv;
      break;
  }
}
