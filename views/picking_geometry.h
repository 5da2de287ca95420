// Picking geometry: projection of a point onto the line through two points.
#pragma once

// Projects p onto the line through a and b (three doubles each). Writes the
// foot of the perpendicular and the line parameter t (foot = a + t (b - a);
// t is not clamped). When a and b coincide (|b - a|^2 < 1e-30) the foot is a
// and t is 0. Returns 1 when t < 0 or t > 1 (the foot lies outside the
// segment), else 0.
int ProjectPointOnLine3D(const double p[3], const double a[3], const double b[3], double foot[3], double* t);
