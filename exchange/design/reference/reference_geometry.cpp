// Closed-form geometry of design-file elements.
#include "exchange/design/reference/reference_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "exchange/design/reference/reference_spline.h"

namespace {

// Radians in one degree: multiplying takes degrees to radians, dividing takes them back, as
// extreme_angles does.
constexpr double kDegree = std::numbers::pi / 180.0;

// Starts a box inside out, minimum above maximum, so that the first point added replaces both
// sides. A box nothing was added to stays inverted, which is how commit recognises it.
void empty(double box[6]) {
  for (int i = 0; i < 3; ++i) {
    box[i] = 1e38;
    box[i + 3] = -1e38;
  }
}

// The running box is the first argument of min and max on purpose: a NaN coordinate compares false
// and leaves the box as it was. An infinite one does get in, and commit then refuses the box.
void add(double box[6], const DesignPoint& p) {
  const double c[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    box[i] = std::min(box[i], c[i]);
    box[i + 3] = std::max(box[i + 3], c[i]);
  }
}

bool finite(const DesignPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Commits a box built in `work` when it holds something finite.
int commit(const double work[6], double box[6]) {
  // All six values are checked before any is copied, so a refused box leaves the caller's array
  // untouched.
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(work[i])) return 1;
  // An untouched box still has 1e38 against -1e38 here.
  if (work[0] > work[3]) return 1;
  std::copy(work, work + 6, box);
  return 0;
}

double coord(const DesignPoint& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }

bool valid_ellipse(const DesignEllipse& e) {
  return finite(e.centre) && finite(e.axis_u) && finite(e.axis_v) && std::isfinite(e.primary) &&
         std::isfinite(e.secondary) && std::isfinite(e.start_angle) && std::isfinite(e.sweep_angle);
}

// centre + primary cos(a) u + secondary sin(a) v, a in degrees reduced to
// [0, 360) first so that 0 and 360 give the same point exactly.
DesignPoint ellipse_at(const DesignEllipse& e, double degrees) {
  double a = std::fmod(degrees, 360.0);
  // fmod keeps the sign of its argument, so -90 stays -90 and becomes 270 here.
  if (a < 0) a += 360.0;
  const double c = std::cos(a * kDegree) * e.primary, s = std::sin(a * kDegree) * e.secondary;
  return {e.centre.x + c * e.axis_u.x + s * e.axis_v.x, e.centre.y + c * e.axis_u.y + s * e.axis_v.y,
          e.centre.z + c * e.axis_u.z + s * e.axis_v.z};
}

// The ellipse's extreme angles along each axis (degrees, two per axis).
void extreme_angles(const DesignEllipse& e, double out[6]) {
  for (int i = 0; i < 3; ++i) {
    // Along one axis the ellipse is centre + A cos a + B sin a, which peaks where tan a = B / A;
    // atan2 gives the maximum and the angle half a turn on the minimum. With A = 3 and B = 4 that
    // is about 53.13 degrees. Where both are 0 the coordinate is constant, so the angle 0 that
    // comes out does no harm.
    const double a = std::atan2(e.secondary * coord(e.axis_v, i), e.primary * coord(e.axis_u, i)) / kDegree;
    out[2 * i] = a;
    out[2 * i + 1] = a + 180.0;
  }
}

DesignPoint cross(const DesignPoint& a, const DesignPoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Declared ahead because the recursion runs both ways: DesignComplexBox asks it for each
// component's box, and it calls DesignComplexBox for a nested complex element.
int element_box(const TranslatorElement& e, double box[6]);

}  // namespace

int DesignLineBox(const DesignLine& line, double box[6]) {
  if (!finite(line.start) || !finite(line.end)) return 1;
  double w[6];
  empty(w);
  add(w, line.start);
  add(w, line.end);
  return commit(w, box);
}

int DesignLineEnds(const DesignLine& line, DesignPoint* first, DesignPoint* second) {
  if (!finite(line.start) || !finite(line.end)) return 1;
  *first = line.start;
  *second = line.end;
  return 0;
}

int DesignPointListBox(const DesignPointList& list, double box[6]) {
  double w[6];
  empty(w);
  for (const DesignPoint& p : list.points) add(w, p);
  return commit(w, box);
}

int DesignSplineBox(const DesignSpline& spline, double box[6]) {
  double w[6];
  empty(w);
  if (!spline.poles.empty()) {
    for (const DesignPoint& p : spline.poles) add(w, p);
  } else {
    // A spline through fit points: the poles of the curve drawn through
    // them (it may swing out beyond the points themselves).
    DesignSplineCurve curve;
    // Returning here leaves the caller's box as it was, since only w has been touched.
    if (DesignSplineToCurve(spline, &curve) != kDesignCurveDone) return 1;
    for (const DesignPoint& p : curve.poles) add(w, p);
  }
  return commit(w, box);
}

int DesignEllipseBox(const DesignEllipse& e, double box[6]) {
  if (!valid_ellipse(e)) return 1;
  double w[6];
  for (int i = 0; i < 3; ++i) {
    const double a = e.primary * coord(e.axis_u, i), b = e.secondary * coord(e.axis_v, i);
    // A cos t + B sin t swings between plus and minus sqrt(A² + B²), whatever the angle between
    // the axes. With a = 3, b = 4 and a centre coordinate of 10, the box runs from 5 to 15 on that
    // axis.
    const double half = std::sqrt(a * a + b * b);
    w[i] = coord(e.centre, i) - half;
    w[i + 3] = coord(e.centre, i) + half;
  }
  return commit(w, box);
}

int DesignEllipsePoint(const DesignEllipse& e, double degrees, DesignPoint* point) {
  if (!valid_ellipse(e) || !std::isfinite(degrees)) return 1;
  *point = ellipse_at(e, degrees);
  return 0;
}

int DesignArcBox(const DesignEllipse& e, double box[6]) {
  if (!valid_ellipse(e)) return 1;
  // From here on the arc spans less than a full turn, so each extreme angle falls on it at most
  // once.
  if (std::fabs(e.sweep_angle) >= 360.0) return DesignEllipseBox(e, box);
  double w[6];
  empty(w);
  add(w, ellipse_at(e, e.start_angle));
  add(w, ellipse_at(e, e.start_angle + e.sweep_angle));
  double extremes[6];
  extreme_angles(e, extremes);
  // A negative sweep runs backwards, so the ends are put in order first: start 30 with sweep -60
  // gives lo = -30 and hi = 30.
  const double lo = std::min(e.start_angle, e.start_angle + e.sweep_angle);
  const double hi = std::max(e.start_angle, e.start_angle + e.sweep_angle);
  // An arc reaches its limits at its ends or at an extreme angle it passes through. For start 350
  // and sweep 20 (lo 350, hi 370), the extreme angle 0 shifts to 360 and is added, while 180
  // shifts to 540 and is skipped. The inner fmod can be negative, hence the added turn and the
  // second fmod.
  for (double a : extremes) {
    // The extreme angle, shifted by whole turns into [lo, lo + 360).
    double t = lo + std::fmod(std::fmod(a - lo, 360.0) + 360.0, 360.0);
    if (t <= hi) add(w, ellipse_at(e, t));
  }
  return commit(w, box);
}

// t is not clamped, so values outside 0 to 1 continue along the ellipse past the arc's ends.
int DesignArcPoint(const DesignEllipse& e, double t, DesignPoint* point) {
  if (!valid_ellipse(e) || !std::isfinite(t)) return 1;
  *point = ellipse_at(e, e.start_angle + t * e.sweep_angle);
  return 0;
}

int DesignComplexBox(const DesignComplex& complex, double box[6]) {
  double w[6];
  empty(w);
  for (const TranslatorElement& c : complex.components) {
    double b[6];
    // A component without a box is passed over rather than failing the whole element; if none has
    // one, w stays empty and commit returns 1.
    if (element_box(c, b) != 0) continue;
    for (int i = 0; i < 3; ++i) {
      w[i] = std::min(w[i], b[i]);
      w[i + 3] = std::max(w[i + 3], b[i + 3]);
    }
  }
  return commit(w, box);
}

int DesignConeBox(const DesignCone& cone, double box[6]) {
  if (!finite(cone.centre[0]) || !finite(cone.centre[1]) || !finite(cone.axis_u) || !finite(cone.axis_v) ||
      !std::isfinite(cone.radius[0]) || !std::isfinite(cone.radius[1]))
    return 1;
  double w[6];
  empty(w);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) {
      const double u = coord(cone.axis_u, i), v = coord(cone.axis_v, i);
      // The ellipse formula with one radius for both axes. fabs keeps the half width from going
      // negative, which would swap the two sides.
      const double half = std::fabs(cone.radius[k]) * std::sqrt(u * u + v * v);
      w[i] = std::min(w[i], coord(cone.centre[k], i) - half);
      w[i + 3] = std::max(w[i + 3], coord(cone.centre[k], i) + half);
    }
  return commit(w, box);
}

int DesignConePoint(const DesignCone& cone, double axial, double radians, DesignPoint* point, DesignPoint* normal) {
  const DesignPoint& c0 = cone.centre[0];
  const DesignPoint& c1 = cone.centre[1];
  const DesignPoint d{c1.x - c0.x, c1.y - c0.y, c1.z - c0.z};
  const double h = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Written as !(h > 0) so that a NaN length is refused along with coinciding centres; h is
  // divided by next.
  if (!(h > 0) || !std::isfinite(h) || !std::isfinite(axial) || !std::isfinite(radians) ||
      !std::isfinite(cone.radius[0]) || !std::isfinite(cone.radius[1]))
    return 1;
  // axial is a length, not a fraction: with h = 10, radii 4 and 2 and axial 5, t is 0.5 and r is
  // 3.
  const double t = axial / h;
  const double r = cone.radius[0] + t * (cone.radius[1] - cone.radius[0]);
  const double ca = std::cos(radians), sa = std::sin(radians);
  const DesignPoint e{ca * cone.axis_u.x + sa * cone.axis_v.x, ca * cone.axis_u.y + sa * cone.axis_v.y,
                      ca * cone.axis_u.z + sa * cone.axis_v.z};
  const DesignPoint de{-sa * cone.axis_u.x + ca * cone.axis_v.x, -sa * cone.axis_u.y + ca * cone.axis_v.y,
                       -sa * cone.axis_u.z + ca * cone.axis_v.z};
  // Side surface P(t, a) = c0 + t (c1 - c0) + r(t) e(a); its outward normal
  // is e'(a) x dP/dt (the radius factor of dP/da left out, so the apex of a
  // pointed cone still has one).
  const double dr = cone.radius[1] - cone.radius[0];
  const DesignPoint dt{d.x + dr * e.x, d.y + dr * e.y, d.z + dr * e.z};
  // The order of the factors sets the side: with axis_u along x, axis_v along y and end 1 above
  // end 0 in z, angle 0 gives a normal along +x, away from the axis.
  const DesignPoint n = cross(de, dt);
  DesignPoint unit;
  // The normal is settled before either output is written, so a failure changes neither.
  if (DesignNormalise(&unit, n.x, n.y, n.z) != 0) return 1;
  *point = {c0.x + t * d.x + r * e.x, c0.y + t * d.y + r * e.y, c0.z + t * d.z + r * e.z};
  *normal = unit;
  return 0;
}

int DesignNormalise(DesignPoint* out, double x, double y, double z) {
  const double l = std::sqrt(x * x + y * y + z * z);
  // Refuses a zero or NaN length, and an infinite one, which finite components can also give when
  // their squares overflow.
  if (!(l > 0) || !std::isfinite(l)) return 1;
  *out = {x / l, y / l, z / l};
  return 0;
}

// One table for the whole process, handed out by reference, so a replaced entry stays until it is
// set back. The functions here call each other directly: replacing ellipse_box does not change
// what DesignArcBox or DesignComplexBox does.
DesignGeometryFunctions& design_geometry() {
  static DesignGeometryFunctions table;
  return table;
}

namespace {

int element_box(const TranslatorElement& e, double box[6]) {
  if (const auto* l = std::get_if<DesignLine>(&e.geometry)) return DesignLineBox(*l, box);
  if (const auto* p = std::get_if<DesignPointList>(&e.geometry)) return DesignPointListBox(*p, box);
  if (const auto* s = std::get_if<DesignSpline>(&e.geometry)) return DesignSplineBox(*s, box);
  // Ellipses and arcs share one record, so only the element's type tells whether the sweep limits
  // the box.
  if (const auto* el = std::get_if<DesignEllipse>(&e.geometry))
    return e.type == kElementArc ? DesignArcBox(*el, box) : DesignEllipseBox(*el, box);
  if (const auto* c = std::get_if<DesignCone>(&e.geometry)) return DesignConeBox(*c, box);
  if (const auto* x = std::get_if<DesignComplex>(&e.geometry)) return DesignComplexBox(*x, box);
  return 1;
}

}  // namespace
