// Design-file elements into reference geometry.
#include "exchange/design/reference/reference_convert.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "exchange/design/reference/reference_geometry.h"
#include "exchange/design/reference/reference_spline.h"
#include "model/status_codes.h"
#include "platform/sys/fail_inject.h"

namespace {

// Steps of 6 degrees from 0 to 360 need 61 points (60 x 6 = 360), so the last point returns to the
// first and the ellipse closes even when it is drawn as a line strip.
constexpr int kEllipseSlots = 61;
constexpr double kEllipseStepDegrees = 6.0;
// An arc sweeping round more than once is drawn over ten turns at most.
constexpr double kArcLongestSweep = 3600.0;
// The count for an arc inside a chain or shape, whatever its sweep; an arc drawn alone gets its
// count from arc_chords.
constexpr int kChainArcPoints = 100;
// Sixty steps go once round, so the last rim pair meets the first, up to rounding, and closes the
// side.
constexpr int kConeAngles = 61;
constexpr double kConeStep = 0.10471975511965977;  // 2 pi / 60
constexpr std::int32_t kGrowth = 500;

// The element being built: the one at index element_count.
CadReferenceElement& pending(CadElementGroup& g) { return g.elements[static_cast<std::size_t>(g.element_count)]; }

// Must follow ReserveReferenceElement, which leaves slot_count at the number of reserved slots.
// Setting it back to 0 makes it the write position for put; without that, put would write past the
// end of the vertices. Weight 0 gives a line width of 1.
void start(CadReferenceElement& el, const TranslatorElement& e) {
  el.color = e.color;
  el.line_width = e.weight + 1.0;
  el.slot_count = 0;
}

// Fills the next slot without a bounds check: the caller must have reserved at least as many slots
// as it puts. Slot 2, for example, starts at double 6.
void put(CadReferenceElement& el, const DesignPoint& p, double scale) {
  double* d = el.vertices.data() + 3 * static_cast<std::size_t>(el.slot_count);
  d[0] = p.x * scale;
  d[1] = p.y * scale;
  d[2] = p.z * scale;
  ++el.slot_count;
}

// A normal takes a whole slot, just as a position does, but is a direction, so the group's scale
// must not reach it.
void put_normal(CadReferenceElement& el, const DesignPoint& n) { put(el, n, 1.0); }

// Until this runs, the element lies beyond the count, so a converter that gives up earlier leaves
// nothing visible in the group.
void finish(CadElementGroup& g) { ++g.element_count; }

// The points a B-spline curve is drawn through (none when it has no
// curve); false when memory ran out.
bool curve_points(const TranslatorElement& e, std::vector<DesignPoint>& points) {
  // Cleared first, so a reused vector holds no points of an earlier curve. Results other than out
  // of memory count as true, and the caller goes by the points it finds.
  points.clear();
  const auto* s = std::get_if<DesignSpline>(&e.geometry);
  return !s || DesignSplinePoints(*s, &points) != kDesignCurveNoMemory;
}

// Slots of a component of a chain or shape; a B-spline curve's are the
// points it is drawn through, worked out here once.
int component_slots(const TranslatorElement& c, std::vector<DesignPoint>& curve) {
  // The result is an upper bound on what append_component puts for the same component. The two
  // switches must be kept in step, because put relies on the room counted here.
  switch (c.type) {
    case kElementLine: return 2;
    case kElementLineString:
      if (const auto* l = std::get_if<DesignPointList>(&c.geometry)) return static_cast<int>(l->points.size());
      return 0;
    case kElementArc: return kChainArcPoints;
    case kElementSplineCurve: return static_cast<int>(curve.size());
    default: return 0;
  }
}

// Appends the points of one component (a B-spline curve's from `curve`);
// an arc point that cannot be evaluated is left out (the slot count says
// how many were filled).
void append_component(CadReferenceElement& el, const TranslatorElement& c, const std::vector<DesignPoint>& curve,
                      double scale) {
  DesignGeometryFunctions& geo = design_geometry();
  switch (c.type) {
    case kElementLine:
      if (const auto* l = std::get_if<DesignLine>(&c.geometry)) {
        DesignPoint a, b;
        // When the ends cannot be evaluated both are left out; the two slots reserved for them
        // simply stay unused at the end of the vertices.
        if (geo.line_ends(*l, &a, &b) == 0) {
          put(el, a, scale);
          put(el, b, scale);
        }
      }
      break;
    case kElementLineString:
      if (const auto* l = std::get_if<DesignPointList>(&c.geometry))
        for (const DesignPoint& p : l->points) put(el, p, scale);
      break;
    case kElementArc:
      if (const auto* a = std::get_if<DesignEllipse>(&c.geometry)) {
        // Evenly from the start (0) to the end (1) of the arc, both ends
        // exact, so that the chain runs on from the arc's true end point.
        for (int k = 0; k < kChainArcPoints; ++k) {
          DesignPoint p;
          const double t = static_cast<double>(k) / (kChainArcPoints - 1);
          if (geo.arc_point(*a, t, &p) == 0) put(el, p, scale);
        }
      }
      break;
    case kElementSplineCurve:
      for (const DesignPoint& p : curve) put(el, p, scale);
      break;
    default: break;
  }
}

// Works in two passes: the first tessellates the curves and adds up the slots, the second fills
// one element with the points of every component in order. The joints are not merged, so an end
// point shared by two components appears twice.
int convert_complex(const TranslatorElement& e, double scale, CadElementGroup& group) {
  const auto* x = std::get_if<DesignComplex>(&e.geometry);
  if (!x) return kStatusSuccess;
  // One entry per component, empty for those that are not curves, so that both passes can use the
  // same index.
  std::vector<std::vector<DesignPoint>> curves;
  try {
    if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
    curves.resize(x->components.size());
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
  long long total = 0;
  for (std::size_t i = 0; i < x->components.size(); ++i) {
    const TranslatorElement& c = x->components[i];
    if (c.type == kElementSplineCurve && !curve_points(c, curves[i])) return kStatusNoMemory;
    total += component_slots(c, curves[i]);
  }
  // Summed in 64 bits and checked before the cast to int. The limit, 715827882 slots, also keeps
  // three coordinates per slot within the range of an int.
  if (total > 0x7FFFFFFF / 3) return kStatusNoMemory;
  if (ReserveReferenceElement(group, static_cast<int>(total)) != kStatusSuccess) return kStatusNoMemory;
  CadReferenceElement& el = pending(group);
  start(el, e);
  for (std::size_t i = 0; i < x->components.size(); ++i) append_component(el, x->components[i], curves[i], scale);
  design_geometry().complex_box(*x, el.box);
  finish(group);
  return kStatusSuccess;
}

// Chords of an arc drawn alone: as many as keep each within the step of a
// full ellipse (6 degrees of the arc's parameter), one at least.
int arc_chords(const DesignEllipse& arc) {
  // A negative sweep counts by its size. A sweep of 90 degrees gives 15 chords, 100 gives 17 (16.7
  // rounded up), and anything from 3600 up gives 600.
  const double sweep = std::fabs(arc.sweep_angle);
  // Written as a negation so that a NaN sweep also ends here and never reaches the cast to int.
  // The one chord also keeps ConvertArcElement from dividing by zero.
  if (!(sweep > 0)) return 1;
  return static_cast<int>(std::ceil(std::min(sweep, kArcLongestSweep) / kEllipseStepDegrees));
}

}  // namespace

int ReserveReferenceElement(CadElementGroup& group, int slots) {
  if (slots < 0) return kStatusNoMemory;
  // Grows while one entry is still free, so the array always keeps a spare one: with a capacity of
  // 500 it grows at count 499. An empty group (0 >= -1) grows at once. Growing moves the elements,
  // so references taken from pending before this call are no longer valid.
  if (group.element_count >= group.capacity - 1) {
    try {
      if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
      group.elements.resize(static_cast<std::size_t>(group.capacity) + kGrowth);
      group.capacity += kGrowth;
    } catch (const std::bad_alloc&) {
      // A failed resize leaves the array as it was, so its size is the capacity that still holds.
      group.capacity = static_cast<std::int32_t>(group.elements.size());
      return kStatusNoMemory;
    }
  }
  // The vertices are allocated apart from the group, so running out of memory here leaves the
  // pending entry untouched.
  std::vector<double> vertices;
  try {
    if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
    vertices.resize(3 * static_cast<std::size_t>(slots));
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
  CadReferenceElement& el = pending(group);
  // Clears whatever a partly built element left in this entry, including its primitive and box,
  // before the new vertices move in.
  el = CadReferenceElement{};
  el.vertices = std::move(vertices);
  el.slot_count = slots;
  return kStatusSuccess;
}

int ConvertLineElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  const auto* l = std::get_if<DesignLine>(&e.geometry);
  if (!l) return kStatusSuccess;
  DesignGeometryFunctions& geo = design_geometry();
  DesignPoint a, b;
  // Evaluated before anything is reserved, so a line without usable ends is skipped with success
  // and adds no element.
  if (geo.line_ends(*l, &a, &b) != 0) return kStatusSuccess;
  if (ReserveReferenceElement(group, 2) != kStatusSuccess) return kStatusNoMemory;
  CadReferenceElement& el = pending(group);
  start(el, e);
  put(el, a, scale);
  put(el, b, scale);
  geo.line_box(*l, el.box);
  finish(group);
  return kStatusSuccess;
}

int ConvertLineStringElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  const auto* l = std::get_if<DesignPointList>(&e.geometry);
  if (!l) return kStatusSuccess;
  if (ReserveReferenceElement(group, static_cast<int>(l->points.size())) != kStatusSuccess) return kStatusNoMemory;
  CadReferenceElement& el = pending(group);
  start(el, e);
  for (const DesignPoint& p : l->points) put(el, p, scale);
  design_geometry().point_list_box(*l, el.box);
  finish(group);
  return kStatusSuccess;
}

int ConvertShapeElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  const auto* l = std::get_if<DesignPointList>(&e.geometry);
  // An empty shape has to stop here, since front and back below need at least one point.
  if (!l || l->points.empty()) return kStatusSuccess;
  // The closed outline: back to the first point when the shape does not
  // repeat it itself.
  const DesignPoint& first = l->points.front();
  const DesignPoint& last = l->points.back();
  // The comparison is exact, in file coordinates before scaling. A square given by 4 points takes
  // 5 slots; one given by 5 points with the last equal to the first also takes 5.
  const bool open = first.x != last.x || first.y != last.y || first.z != last.z;
  const int slots = static_cast<int>(l->points.size()) + (open ? 1 : 0);
  if (ReserveReferenceElement(group, slots) != kStatusSuccess) return kStatusNoMemory;
  CadReferenceElement& el = pending(group);
  start(el, e);
  for (const DesignPoint& p : l->points) put(el, p, scale);
  if (open) put(el, first, scale);
  design_geometry().point_list_box(*l, el.box);
  finish(group);
  return kStatusSuccess;
}

int ConvertCurveElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  const auto* s = std::get_if<DesignSpline>(&e.geometry);
  if (!s) return kStatusSuccess;
  std::vector<DesignPoint> points;
  if (!curve_points(e, points)) return kStatusNoMemory;
  if (points.empty()) return kStatusSuccess;  // no curve to draw
  if (ReserveReferenceElement(group, static_cast<int>(points.size())) != kStatusSuccess) return kStatusNoMemory;
  CadReferenceElement& el = pending(group);
  start(el, e);
  for (const DesignPoint& p : points) put(el, p, scale);
  design_geometry().spline_box(*s, el.box);
  finish(group);
  return kStatusSuccess;
}

int ConvertEllipseElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  const auto* el_geo = std::get_if<DesignEllipse>(&e.geometry);
  if (!el_geo) return kStatusSuccess;
  if (ReserveReferenceElement(group, kEllipseSlots) != kStatusSuccess) return kStatusNoMemory;
  DesignGeometryFunctions& geo = design_geometry();
  CadReferenceElement& el = pending(group);
  start(el, e);
  for (int k = 0; k < kEllipseSlots; ++k) {
    DesignPoint p;
    // A point that fails is left out and its neighbours are joined directly; slot_count then ends
    // below 61.
    if (geo.ellipse_point(*el_geo, kEllipseStepDegrees * k, &p) == 0) put(el, p, scale);
  }
  geo.ellipse_box(*el_geo, el.box);
  finish(group);
  return kStatusSuccess;
}

int ConvertArcElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  const auto* arc = std::get_if<DesignEllipse>(&e.geometry);
  if (!arc) return kStatusSuccess;
  const int chords = arc_chords(*arc);
  // One point more than there are chords: a 90 degree arc has 15 chords and 16 points.
  if (ReserveReferenceElement(group, chords + 1) != kStatusSuccess) return kStatusNoMemory;
  DesignGeometryFunctions& geo = design_geometry();
  CadReferenceElement& el = pending(group);
  start(el, e);
  // Evenly from the start (0) to the end (1), both ends exact.
  for (int k = 0; k <= chords; ++k) {
    DesignPoint p;
    if (geo.arc_point(*arc, static_cast<double>(k) / chords, &p) == 0) put(el, p, scale);
  }
  geo.arc_box(*arc, el.box);
  finish(group);
  return kStatusSuccess;
}

int ConvertComplexChainElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  return convert_complex(e, scale, group);
}

int ConvertComplexShapeElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  return convert_complex(e, scale, group);
}

// Builds up to three elements: the side, then for a solid cone a cap at each end. When memory runs
// out at a cap, the elements finished before it stay counted in the group.
int ConvertConeElement(const TranslatorElement& e, double scale, CadElementGroup& group) {
  const auto* cone = std::get_if<DesignCone>(&e.geometry);
  if (!cone) return kStatusSuccess;
  DesignGeometryFunctions& geo = design_geometry();
  const DesignPoint& c0 = cone->centre[0];
  const DesignPoint& c1 = cone->centre[1];
  // The distance between the two centres, passed to cone_point as the height of end 1; end 0 is at
  // height 0.
  const double h = std::sqrt((c1.x - c0.x) * (c1.x - c0.x) + (c1.y - c0.y) * (c1.y - c0.y) +
                             (c1.z - c0.z) * (c1.z - c0.z));
  // The side: at every angle where both rims evaluate, the point at end 0
  // and the point at end 1 with their normals. Angles that fail are left
  // out whole, so the strip stays a strip and the caps take exactly the
  // rim points that exist.
  struct Rim {
    DesignPoint p0, n0, p1, n1;
  };
  std::vector<Rim> rims;
  rims.reserve(kConeAngles);
  double a = 0.0;
  double min_z = 1e38;
  for (int k = 0; k < kConeAngles; ++k, a += kConeStep) {
    Rim r;
    if (geo.cone_point(*cone, 0.0, a, &r.p0, &r.n0) != 0) continue;
    if (geo.cone_point(*cone, h, a, &r.p1, &r.n1) != 0) continue;
    min_z = std::min({min_z, r.p0.z, r.p1.z});
    rims.push_back(r);
  }
  // Fewer than two rim pairs make no triangle: the cone is skipped.
  if (rims.size() < 2) return kStatusSuccess;
  // Each rim pair takes four slots: normal and position at end 0, then normal and position at end
  // 1. All 61 angles give 244 slots.
  const int side_slots = static_cast<int>(4 * rims.size());
  if (ReserveReferenceElement(group, side_slots) != kStatusSuccess) return kStatusNoMemory;
  CadReferenceElement& side = pending(group);
  start(side, e);
  side.primitive = kCadTriangleStrip;
  for (const Rim& r : rims) {
    put_normal(side, r.n0);
    put(side, r.p0, scale);
    put_normal(side, r.n1);
    put(side, r.p1, scale);
  }
  geo.cone_box(*cone, side.box);
  // Replaces the third box value with the lowest z among the rim points kept. It stays in file
  // units, as min_z is taken before scaling.
  side.box[2] = min_z;
  // Copied out because reserving a cap may move the element array and leave the reference to the
  // side dangling.
  double side_box[6];
  std::copy(side.box, side.box + 6, side_box);
  finish(group);
  if (!cone->solid) return kStatusSuccess;
  // The centre with its normal, then each rim point with the same normal: 2 + 2 x 61 = 124 slots
  // for a full rim.
  const int cap_slots = static_cast<int>(2 + 2 * rims.size());
  for (int end = 0; end < 2; ++end) {
    DesignPoint n;
    const DesignPoint& axis = cone->normal;
    if (end == 0) {
      // The cap at end 0 faces against the axis, the one at end 1 along it. If normalising fails,
      // the plain negated axis is used.
      if (geo.normalise(&n, -axis.x, -axis.y, -axis.z) != 0) n = {-axis.x, -axis.y, -axis.z};
    } else {
      n = axis;
    }
    if (ReserveReferenceElement(group, cap_slots) != kStatusSuccess) return kStatusNoMemory;
    CadReferenceElement& cap = pending(group);
    start(cap, e);
    cap.primitive = kCadTriangleFan;
    // Both caps carry the box of the whole side, not one of their own.
    std::copy(side_box, side_box + 6, cap.box);
    put_normal(cap, n);
    put(cap, cone->centre[end], scale);
    for (const Rim& r : rims) {
      put_normal(cap, n);
      put(cap, end == 0 ? r.p0 : r.p1, scale);
    }
    finish(group);
  }
  return kStatusSuccess;
}

int ConvertDesignElement(const TranslatorElement& element, double scale, int fill, CadElementGroup& group) {
  // The index at which the first new element will land, needed below to set its primitive.
  const std::int32_t before = group.element_count;
  int st = kStatusSuccess;
  std::int32_t primitive = kCadLineStrip;
  switch (element.type) {
    case kElementLine: st = ConvertLineElement(element, scale, group); break;
    case kElementLineString: st = ConvertLineStringElement(element, scale, group); break;
    case kElementShape: st = ConvertShapeElement(element, scale, group); break;
    case kElementComplexChain: st = ConvertComplexChainElement(element, scale, group); break;
    case kElementComplexShape:
      st = ConvertComplexShapeElement(element, scale, group);
      primitive = kCadPolygon;
      break;
    case kElementEllipse:
      st = ConvertEllipseElement(element, scale, group);
      // Only ellipses look at fill; complex shapes become polygons whatever it says.
      primitive = fill ? kCadPolygon : kCadLineStrip;
      break;
    case kElementArc: st = ConvertArcElement(element, scale, group); break;
    case kElementCone:
      st = ConvertConeElement(element, scale, group);
      primitive = kCadTriangleStrip;
      break;
    case kElementSplineCurve: st = ConvertCurveElement(element, scale, group); break;
    default: return kStatusSuccess;
  }
  // A skipped element leaves the count unchanged, and then there is nothing to set. For a solid
  // cone only the side, at index before, is touched here, so the caps keep the triangle fan that
  // ConvertConeElement gave them.
  if (st == kStatusSuccess && group.element_count > before)
    group.elements[static_cast<std::size_t>(before)].primitive = primitive;
  return st;
}
