// Gauss-Legendre quadrature with 2, 4 or 10 nodes on [-1, 1].
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" {

// Nodes in ascending order, 10 significant digits: 2, then 4, then 10 nodes.
double BSrtlgdtab[16] = {
    -0.5773502692, 0.5773502692,
    -0.8611363116, -0.3399810436, 0.3399810436, 0.8611363116,
    -0.9739065285, -0.8650633667, -0.6794095683, -0.4333953941, -0.148874339,
    0.148874339,   0.4333953941,  0.6794095683,  0.8650633667,  0.9739065285};

// Half weights of one symmetric pair, from the centre outward.
double BShitlgtab[8] = {0.5,
                        0.3260725774, 0.1739274226,
                        0.1477621124, 0.1346333597, 0.1095431813, 0.07472567458, 0.03333567215};

}  // extern "C"

namespace {

// Offset of the nodes in BSrtlgdtab and of the half weights in BShitlgtab.
bool tablesBSextrclgs(int ndeg, int *root_at, int *weight_at) {
  switch (ndeg) {
    case 2: *root_at = 0; *weight_at = 0; return true;
    case 4: *root_at = 2; *weight_at = 1; return true;
    case 10: *root_at = 6; *weight_at = 3; return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

void BSextrclgs(int ndeg, double **tabroot, BSrc *rc) {
  RcScope status(rc, "BSextrclgs");
  int root_at, weight_at;
  if (!tablesBSextrclgs(ndeg, &root_at, &weight_at)) {
    status.fail(BSINARG);
    return;
  }
  *tabroot = BSrtlgdtab + root_at;
}

void BSinteglgs(int ndeg, const double *valtab, double *x, BSrc *rc) {
  RcScope status(rc, "BSinteglgs");
  int root_at, weight_at;
  if (!tablesBSextrclgs(ndeg, &root_at, &weight_at)) {
    status.fail(BSINARG);
    return;
  }
  const int n = ndeg / 2;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (valtab[n - 1 - i] + valtab[n + i]) * BShitlgtab[weight_at + i];
  *x = 2.0 * sum;
}

}  // extern "C"
