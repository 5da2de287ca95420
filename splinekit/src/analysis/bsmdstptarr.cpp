// Closest pair of two point arrays; of equally near pairs the last in row
// order wins.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BSmdstptarr(int num1, const double *pts1, int num2, const double *pts2, int *ind1, int *ind2,
                 double *dist, BSrc *rc) {
  RcScope status(rc, "BSmdstptarr");
  // Both arrays must hold a point: the pair (0, 0) is the first best.
  if (num1 < 1 || num2 < 1) {
    status.fail(BSINARG);
    return;
  }
  double best = splinekit::dist3_sq(pts1, pts2);
  int b1 = 0, b2 = 0;
  for (int i = 0; i < num1; ++i)
    for (int j = 0; j < num2; ++j) {
      const double d = splinekit::dist3_sq(pts1 + 3 * i, pts2 + 3 * j);
      if (d <= best) {
        best = d;
        b1 = i;
        b2 = j;
      }
    }
  *ind1 = b1;
  *ind2 = b2;
  *dist = std::sqrt(best);
}
