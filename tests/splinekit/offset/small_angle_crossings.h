// Two straight pieces that cross at a small angle and run past their
// crossing by a trace: the intersection sees an overlap about the crossing
// there, and the crossing itself is a closed form (the rows' point).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

struct SmallAngleCrossing {
  double x, y;  // the crossing
  double turn;  // degrees from the first piece's direction to the second's
  double past;  // how far each piece runs past the crossing
  double len;   // the length of each piece before (after) it

  // The first piece runs from a0 to a1 (past the crossing), the second
  // from b0 (before the crossing) to b1; x and y only.
  void ends(double a0[2], double a1[2], double b0[2], double b1[2]) const {
    const double ang0 = 0.3, ang1 = ang0 + turn * M_PI / 180.0;
    const double ta[2] = {std::cos(ang0), std::sin(ang0)}, tb[2] = {std::cos(ang1), std::sin(ang1)};
    a0[0] = x - len * ta[0], a0[1] = y - len * ta[1];
    a1[0] = x + past * ta[0], a1[1] = y + past * ta[1];
    b0[0] = x - past * tb[0], b0[1] = y - past * tb[1];
    b1[0] = x + len * tb[0], b1[1] = y + len * tb[1];
  }
  // How near a computed crossing must come to the exact one.
  double close() const { return 1e-12 * std::max(1.0, std::hypot(x, y)); }
};

// Crossings at 8 to 40 degrees, a few tens of dist_tol past, on pieces of
// sizes 0.05 to 1 about points near and away from the origin.
inline std::vector<SmallAngleCrossing> small_angle_crossings() {
  return {
      {2.0, 1.0, 21.46, 2.2e-6, 0.3},
      {-5.0, 3.0, 40.0, 1.2e-6, 1.0},
      {0.5, 0.25, 8.0, 5e-6, 0.05},
  };
}
