// ASCII DXF parsing: group codes and values line by line, the header
// variables $ACADVER, $INSBASE and $INSUNITS, the layer table's colours, and
// the drawn entities of the ENTITIES section (LINE, ARC, CIRCLE, ELLIPSE,
// LWPOLYLINE, POLYLINE with VERTEX and SEQEND, SPLINE, 3DFACE). Entities of
// other kinds, block definitions and the objects are passed over.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <type_traits>
#include <utility>

#include "exchange/design/component_base.h"
#include "exchange/design/dxf/dxf_codec.h"

namespace dxf {

namespace {

// Reads a drawing in two stages. Parse takes code and value pairs from Scanner, follows the
// current section, and gathers header values, layer colours and the raw pairs of entities. The
// entities wait until the whole text is read, so that the layer colours are complete and a
// POLYLINE can look ahead to its vertices. Builder then makes the elements: Common settles layer,
// colour and normal, Entity or Polyline the geometry, and Emit stores the result. Pairs are views
// into the caller's buffer, which must stay alive until Parse returns. A failure comes back as
// false with the reason in error.
constexpr double kPi = 3.14159265358979323846;

// One group: the value is a view into the scanned text, not a copy, and line is the number of the
// value's line, counted from 1.
struct Pair {
  int code = 0;
  std::string_view value;
  std::size_t line = 0;
};

// Walks the buffer once, front to back, and owns nothing. After Next returns false, failed()
// separates a malformed pair from the plain end of the data.
class Scanner {
 public:
  Scanner(const char* data, std::size_t size) : p_(data), end_(data + size) {}

  // The next pair; false at the end of the data (ok() tells whether the end
  // came cleanly) or on a malformed code.
  bool Next(Pair& pair, std::string& error) {
    std::string_view code_line;
    if (!Line(code_line)) return false;
    std::string_view value_line;
    // Saved before the value is read because Line advances line_: errors about the code name this
    // line, while pair.line gets the one after it.
    const std::size_t code_number = line_;
    if (!Line(value_line)) {
      error = "line " + std::to_string(code_number) + ": a group code without its value";
      failed_ = true;
      return false;
    }
    while (!code_line.empty() && (code_line.front() == ' ' || code_line.front() == '\t')) code_line.remove_prefix(1);
    while (!code_line.empty() && (code_line.back() == ' ' || code_line.back() == '\t')) code_line.remove_suffix(1);
    int code = 0;
    const auto [ptr, ec] = std::from_chars(code_line.data(), code_line.data() + code_line.size(), code);
    // The number must fill the trimmed line. "10x" stops short of the end and a blank line has no
    // digits, so both are refused, as are negative codes.
    if (ec != std::errc() || ptr != code_line.data() + code_line.size() || code < 0 || code > 1071) {
      error = "line " + std::to_string(code_number) + ": \"" + std::string(code_line.substr(0, 40)) +
              "\" is not a group code";
      failed_ = true;
      return false;
    }
    pair.code = code;
    pair.value = value_line;
    pair.line = line_;
    return true;
  }
  bool failed() const { return failed_; }

 private:
  // Cuts one line off the front without copying it. A last line without a newline still counts,
  // and a carriage return before the newline is dropped so that both line-ending styles give the
  // same values.
  bool Line(std::string_view& line) {
    if (p_ >= end_) return false;
    const char* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
    const char* stop = nl ? nl : end_;
    line = std::string_view(p_, static_cast<std::size_t>(stop - p_));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    p_ = nl ? nl + 1 : end_;
    ++line_;
    return true;
  }

  const char* p_;
  const char* end_;
  std::size_t line_ = 0;
  bool failed_ = false;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A group value as a number of type T (double or long); false (with the
// line) when it is none or, for doubles, not finite.
template <typename T>
bool ToNumber(const Pair& pair, T& value, std::string& error) {
  const std::string_view s = Trim(pair.value);
  const char* b = s.data();
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  if (!s.empty() && *b == '+') ++b;
  const auto [ptr, ec] = std::from_chars(b, s.data() + s.size(), value);
  // Text left over after the number is an error, so a value such as "7.0" fails as a long but
  // passes as a double.
  bool ok = ec == std::errc() && ptr == s.data() + s.size();
  // std::from_chars also reads "inf" and "nan", which must not reach the geometry.
  if constexpr (std::is_floating_point_v<T>) ok = ok && std::isfinite(value);
  if (!ok)
    error = "line " + std::to_string(pair.line) + ": \"" + std::string(s.substr(0, 40)) + "\" is not " +
            (std::is_floating_point_v<T> ? "a number" : "a whole number");
  return ok;
}
bool ToDouble(const Pair& pair, double& value, std::string& error) { return ToNumber(pair, value, error); }
bool ToInt(const Pair& pair, long& value, std::string& error) { return ToNumber(pair, value, error); }

// A whole number from a group value read as a double (flags, degrees),
// 0 when it lies far outside any meaningful range.
long Whole(double v) { return v >= -1e9 && v <= 1e9 ? static_cast<long>(v) : 0; }

DesignPoint Cross(const DesignPoint& a, const DesignPoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const DesignPoint& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// A zero vector has no direction and would divide by zero, so it becomes +Z, the same direction
// Common assumes when an entity states no normal.
DesignPoint Unit(const DesignPoint& a) {
  const double l = Length(a);
  return l > 0.0 ? DesignPoint{a.x / l, a.y / l, a.z / l} : DesignPoint{0.0, 0.0, 1.0};
}
// Takes p as coordinates along the three axes and sums the scaled axes. With the axes from
// ObjectFrame this carries object coordinates to world coordinates.
DesignPoint ToWorld(const DesignPoint& p, const DesignPoint& ax, const DesignPoint& ay, const DesignPoint& az) {
  return {p.x * ax.x + p.y * ay.x + p.z * az.x, p.x * ax.y + p.y * ay.y + p.z * az.y,
          p.x * ax.z + p.y * ay.z + p.z * az.z};
}

// The raw group values of one entity.
struct Raw {
  std::string type;
  std::vector<Pair> pairs;
};

struct Vertex {
  DesignPoint p;
  double bulge = 0.0;
};

// An entity of paper space (group 67 set to 1): it belongs to a layout
// sheet (title blocks, viewports, notes), not to the model.
bool InPaperSpace(const Raw& raw) {
  for (const Pair& pr : raw.pairs)
    if (pr.code == 67) return Trim(pr.value) == "1";
  return false;
}

// Appends finished elements to the drawing. Both references must outlive the builder, and the
// layer colours must be complete before the first call. Entity and Polyline also return true for
// input they pass over, so true does not mean that something was added.
class Builder {
 public:
  Builder(Drawing& drawing, const std::map<std::string, int>& layer_colors)
      : drawing_(drawing), layer_colors_(layer_colors) {}

  bool Entity(const Raw& raw, std::string& error);
  // POLYLINE with its VERTEX entities.
  bool Polyline(const Raw& head, const std::vector<Raw>& vertices, std::string& error);

 private:
  // Fills layer and colour, and the common extrusion.
  bool Common(const Raw& raw, dxf::Entity& e, DesignPoint& normal, std::string& error);
  // Keeps a built entity; an entity whose numbers overflow (an infinite or
  // undefined coordinate, length or angle) damages the drawing.
  bool Emit(dxf::Entity&& e, const Raw& raw, std::string& error) {
    // Finite input can still overflow in the arithmetic, for instance when a huge coordinate is
    // squared, so the finished element is checked before it is stored.
    if (!design_component::FiniteElement(e.element)) {
      const std::size_t line = raw.pairs.empty() ? 0 : raw.pairs.front().line;
      error = "line " + std::to_string(line) + ": the " + raw.type + " entity's geometry is not finite";
      return false;
    }
    drawing_.entities.push_back(std::move(e));
    return true;
  }
  void PolyVertices(dxf::Entity& e, const std::vector<Vertex>& v, bool closed, const DesignPoint& ax,
                    const DesignPoint& ay, const DesignPoint& az, bool object_coords);

  Drawing& drawing_;
  const std::map<std::string, int>& layer_colors_;
};

bool Builder::Common(const Raw& raw, dxf::Entity& e, DesignPoint& normal, std::string& error) {
  e.layer = "0";
  // 256 stands for "by layer", which is what an entity without group 62 gets.
  long color = 256;
  normal = {0.0, 0.0, 1.0};
  for (const Pair& pr : raw.pairs) {
    switch (pr.code) {
      case 8:
        e.layer = std::string(Trim(pr.value));
        break;
      case 62:
        if (!ToInt(pr, color, error)) return false;
        break;
      case 420: {
        long rgb = 0;
        if (!ToInt(pr, rgb, error)) return false;
        // Keeps the low 24 bits, so the stored value is never negative and cannot be mistaken for
        // the "no true colour" case tested below.
        e.true_color = static_cast<std::int32_t>(rgb & 0xFFFFFF);
        break;
      }
      case 210:
        if (!ToDouble(pr, normal.x, error)) return false;
        break;
      case 220:
        if (!ToDouble(pr, normal.y, error)) return false;
        break;
      case 230:
        if (!ToDouble(pr, normal.z, error)) return false;
        break;
      default:
        break;
    }
  }
  color = std::labs(color);  // a negative index marks a layer that is off
  // By layer (256), by block (0) and numbers past the palette take the layer's colour, looked up
  // under the name found in the loop above. A layer missing from the table gives 7.
  if (color == 256 || color == 0 || color > 256) {
    const auto it = layer_colors_.find(e.layer);
    color = it != layer_colors_.end() ? it->second : 7;
  }
  // The layer's own number comes straight from the file and may lie outside the palette, so it is
  // limited once more.
  e.aci = static_cast<int>(color >= 1 && color <= 255 ? color : 7);
  // A true colour wins over the index in the element, while e.aci still keeps the index.
  if (e.true_color >= 0) {
    const std::uint32_t rgb = static_cast<std::uint32_t>(e.true_color);
    // Swaps the red and blue bytes, since group 420 has red highest and the colour word has red
    // lowest: 0xFF8000 becomes 0x020080FF.
    e.element.color = static_cast<ColorWord>(0x02000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  } else {
    e.element.color = AciWord(e.aci);
  }
  return true;
}

// A polyline's vertices as elements: a line string (or, closed, a complex
// shape of one line string) when no segment bulges, else a complex chain or
// shape of line strings and arcs.
void Builder::PolyVertices(dxf::Entity& e, const std::vector<Vertex>& v, bool closed, const DesignPoint& ax,
                           const DesignPoint& ay, const DesignPoint& az, bool object_coords) {
  // The vertices of a 3D polyline are world coordinates already; the others lie in the plane of
  // the object frame.
  const auto world = [&](const DesignPoint& p) { return object_coords ? ToWorld(p, ax, ay, az) : p; };
  const std::size_t n = v.size();
  // A closed polyline has one more segment, from the last vertex back to the first. In an open one
  // the last vertex's bulge is not used.
  const std::size_t segments = closed ? n : n - 1;
  std::vector<TranslatorElement> parts;
  const auto add_part = [&](int type, DesignGeometry geometry) {
    TranslatorElement part;
    part.type = static_cast<std::uint8_t>(type);
    part.color = e.element.color;
    part.level = e.element.level;
    part.geometry = std::move(geometry);
    parts.push_back(std::move(part));
  };
  // Collects consecutive straight segments into one line string until an arc or the end of the
  // polyline interrupts them.
  DesignPointList run;
  const auto flush_run = [&]() {
    if (run.points.size() >= 2) add_part(kElementLineString, run);
    run.points.clear();
  };
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& a = v[i];
    const Vertex& b = v[(i + 1) % n];
    const double bulge = a.bulge;
    if (std::fabs(bulge) < 1e-12) {
      // Only the first segment of a run adds its start point; later ones start where the previous
      // one ended. A closed square thus gives five points, the last equal to the first.
      if (run.points.empty()) run.points.push_back(world(a.p));
      run.points.push_back(world(b.p));
      continue;
    }
    // The straight run before this arc must be stored first, or the parts would lie out of order
    // along the curve.
    flush_run();
    // The arc through a and b whose sweep is 4 atan(bulge), counter-clockwise
    // for a positive bulge, in object coordinates.
    const double sweep = 4.0 * std::atan(bulge);
    const double dx = b.p.x - a.p.x, dy = b.p.y - a.p.y;
    const double chord = std::hypot(dx, dy);
    // Two vertices at the same place define no arc, and the chord is divided by below.
    if (chord <= 0.0) continue;
    // Half the chord is radius * sin(sweep / 2). A chord of 2 with a sweep of 90 degrees gives 2 /
    // (2 * 0.7071) = 1.4142.
    const double radius = chord / (2.0 * std::sin(std::fabs(sweep) / 2.0));
    const double mx = (a.p.x + b.p.x) / 2.0, my = (a.p.y + b.p.y) / 2.0;
    // Signed distance from the chord's middle to the centre. It is about 0 for a half circle and
    // negative beyond that, which moves the centre to the other side of the chord.
    const double sagitta_to_centre = radius * std::cos(sweep / 2.0);
    // Left normal of the chord for counter-clockwise arcs.
    const double nx = -dy / chord, ny = dx / chord;
    const double sign = sweep > 0 ? 1.0 : -1.0;
    // From (0,0) to (2,0) with bulge 0.4142, the distance is 1 and the left normal is (0,1), so
    // the centre is (1,1). The start angle becomes -135 degrees, and a sweep of 90 ends at -45,
    // which is the point (2,0).
    const DesignPoint centre{mx + sign * nx * sagitta_to_centre, my + sign * ny * sagitta_to_centre, a.p.z};
    DesignEllipse arc;
    arc.centre = world(centre);
    arc.primary = arc.secondary = radius;
    // The angles below are measured in object coordinates, so the arc needs the same axes to have
    // them mean the same in the world.
    arc.axis_u = object_coords ? ax : DesignPoint{1.0, 0.0, 0.0};
    arc.axis_v = object_coords ? ay : DesignPoint{0.0, 1.0, 0.0};
    arc.start_angle = std::atan2(a.p.y - centre.y, a.p.x - centre.x) * 180.0 / kPi;
    arc.sweep_angle = sweep * 180.0 / kPi;
    add_part(kElementArc, arc);
  }
  flush_run();
  // A single straight run needs no wrapping. An open polyline of one arc stays a chain with one
  // component, and a closed one is a shape even when it has one part.
  if (parts.size() == 1 && parts[0].type == kElementLineString && !closed) {
    e.element.type = kElementLineString;
    e.element.geometry = std::move(parts[0].geometry);
    return;
  }
  e.element.type = closed ? kElementComplexShape : kElementComplexChain;
  DesignComplex complex;
  complex.components = std::move(parts);
  e.element.geometry = std::move(complex);
}

bool Builder::Entity(const Raw& raw, std::string& error) {
  dxf::Entity e;
  DesignPoint normal;
  if (!Common(raw, e, normal, error)) return false;
  DesignPoint ax, ay, az;
  // The normal from Common fixes the frame that CIRCLE, ARC and LWPOLYLINE coordinates are given
  // in. LINE, ELLIPSE, SPLINE and 3DFACE points are used as world coordinates.
  ObjectFrame(normal, ax, ay, az);
  // Collect the numbers by group code (repeated codes in order).
  std::vector<std::pair<int, double>> values;
  values.reserve(raw.pairs.size());
  for (const Pair& pr : raw.pairs) {
    const int c = pr.code;
    // Only codes that carry numbers are converted; names and handles under other codes would fail.
    // The check runs before the type is looked at, so a bad number here stops the parse even in an
    // entity that is not drawn.
    if ((c >= 10 && c <= 59) || (c >= 70 && c <= 79) || (c >= 90 && c <= 99) || (c >= 210 && c <= 239)) {
      double v = 0.0;
      if (!ToDouble(pr, v, error)) return false;
      values.emplace_back(c, v);
    }
  }
  // Gives the first value under a code, or the fallback if there is none. Entities that repeat a
  // code for successive points walk the list themselves.
  const auto get = [&](int code, double fallback) {
    for (const auto& [c, v] : values)
      if (c == code) return v;
    return fallback;
  };
  const std::string& type = raw.type;
  if (type == "LINE") {
    DesignLine line;
    line.start = {get(10, 0), get(20, 0), get(30, 0)};
    line.end = {get(11, 0), get(21, 0), get(31, 0)};
    e.element.type = kElementLine;
    e.element.geometry = line;
  } else if (type == "CIRCLE" || type == "ARC") {
    DesignEllipse arc;
    // Object coordinates, so a normal pointing down (0,0,-1) mirrors the centre's x.
    arc.centre = ToWorld({get(10, 0), get(20, 0), get(30, 0)}, ax, ay, az);
    arc.primary = arc.secondary = get(40, 0);
    arc.axis_u = ax;
    arc.axis_v = ay;
    if (type == "ARC") {
      const double start = get(50, 0), end = get(51, 360);
      // Brings the counter-clockwise sweep into the range above 0 up to 360. From 350 to 10 the
      // difference is -340, which becomes 20; equal angles become a full turn.
      double sweep = std::fmod(end - start, 360.0);
      if (sweep <= 0.0) sweep += 360.0;
      arc.start_angle = start;
      arc.sweep_angle = sweep;
      e.element.type = kElementArc;
    } else {
      e.element.type = kElementEllipse;
    }
    e.element.geometry = arc;
  } else if (type == "ELLIPSE") {
    DesignEllipse arc;
    arc.centre = {get(10, 0), get(20, 0), get(30, 0)};
    // The major axis end is given relative to the centre, so its length is the half axis and group
    // 40 scales it to the minor one.
    const DesignPoint major{get(11, 1), get(21, 0), get(31, 0)};
    arc.primary = Length(major);
    arc.secondary = arc.primary * get(40, 1);
    arc.axis_u = Unit(major);
    // Normal cross major axis gives the minor axis on the side that makes parameters run
    // counter-clockwise about the normal.
    arc.axis_v = Unit(Cross(Unit(normal), arc.axis_u));
    // Unlike those of an ARC, these limits are in radians; they are turned into degrees only when
    // an arc is stored.
    const double start = get(41, 0), end = get(42, 2 * kPi);
    double sweep = std::fmod(end - start, 2 * kPi);
    if (sweep <= 1e-12) sweep += 2 * kPi;
    // A sweep within rounding of a full turn becomes a closed ellipse, where the start no longer
    // matters.
    if (std::fabs(sweep - 2 * kPi) < 1e-9) {
      e.element.type = kElementEllipse;
    } else {
      e.element.type = kElementArc;
      arc.start_angle = start * 180.0 / kPi;
      arc.sweep_angle = sweep * 180.0 / kPi;
    }
    e.element.geometry = arc;
  } else if (type == "LWPOLYLINE") {
    std::vector<Vertex> v;
    const double elevation = get(38, 0);
    for (const auto& [c, val] : values) {
      // Each group 10 opens a new vertex, and the groups 20 and 42 after it fill that one in. This
      // works only because values keeps the file's order.
      if (c == 10) {
        v.push_back({{val, 0.0, elevation}, 0.0});
      } else if (c == 20 && !v.empty()) {
        v.back().p.y = val;
      } else if (c == 42 && !v.empty()) {
        v.back().bulge = val;
      }
    }
    if (v.size() < 2) return true;  // nothing to draw
    const bool closed = (Whole(get(70, 0)) & 1) != 0;
    PolyVertices(e, v, closed, ax, ay, az, true);
  } else if (type == "3DFACE") {
    DesignPointList face;
    // Corner k has its coordinates under codes 10 + k, 20 + k and 30 + k.
    for (int k = 0; k < 4; ++k) face.points.push_back({get(10 + k, 0), get(20 + k, 0), get(30 + k, 0)});
    const DesignPoint& c2 = face.points[2];
    const DesignPoint& c3 = face.points[3];
    // A fourth corner equal to the third marks a triangle. Without the repeat, and with the first
    // point added again to close the outline, a triangle has 4 points and a quadrilateral 5.
    if (c2.x == c3.x && c2.y == c3.y && c2.z == c3.z) face.points.pop_back();
    face.points.push_back(face.points.front());
    face.form = 2;
    face.closure = 1;
    TranslatorElement outline;
    outline.type = kElementLineString;
    outline.color = e.element.color;
    outline.geometry = face;
    outline.fill_color = e.element.color;
    DesignComplex complex;
    complex.components.push_back(std::move(outline));
    e.element.type = kElementComplexShape;
    e.element.fill_color = e.element.color;
    e.element.geometry = std::move(complex);
  } else if (type == "SPLINE") {
    DesignSpline spline;
    const long flags = Whole(get(70, 0));
    spline.closed = (flags & 1) != 0;
    const long degree = Whole(get(71, 3));
    // Tested while still a long, before the cast and the + 1 for the order.
    if (degree < 1 || degree > 25) {
      error = "a SPLINE entity's degree of " + std::to_string(degree) + " is not read (1 to 25)";
      return false;
    }
    spline.order = static_cast<int>(degree) + 1;
    // Groups 10, 20 and 30 build the poles and 11, 21 and 31 the fit points. The two lists stay
    // apart because an entity may hold both, and then the poles are used.
    std::vector<DesignPoint> fit;
    for (const auto& [c, val] : values) {
      if (c == 10) spline.poles.push_back({val, 0.0, 0.0});
      if (c == 20 && !spline.poles.empty()) spline.poles.back().y = val;
      if (c == 30 && !spline.poles.empty()) spline.poles.back().z = val;
      if (c == 11) fit.push_back({val, 0.0, 0.0});
      if (c == 21 && !fit.empty()) fit.back().y = val;
      if (c == 31 && !fit.empty()) fit.back().z = val;
      if (c == 40) spline.knots.push_back(val);
      if (c == 41) spline.weights.push_back(val);
    }
    if (spline.poles.empty()) {
      // A spline given by fit points alone: the curve runs through them
      // (a cubic, whatever degree the entity states), with the end
      // tangents when the entity has them.
      if (fit.size() < 2) return true;
      spline.fit_points = std::move(fit);
      // Knots and weights belong to poles, and there are none in this branch.
      spline.knots.clear();
      spline.weights.clear();
      spline.order = 4;
      // A tangent the entity does not state is left as a zero vector.
      spline.start_tangent = {get(12, 0), get(22, 0), get(32, 0)};
      spline.end_tangent = {get(13, 0), get(23, 0), get(33, 0)};
    } else {
      if (spline.poles.size() < 2) return true;
      // A curve needs at least as many poles as its order: a cubic has order 4 and so needs four.
      if (spline.order < 2 || spline.order > static_cast<int>(spline.poles.size())) {
        error = "a SPLINE entity's degree does not fit its points";
        return false;
      }
    }
    e.element.type = kElementSplineCurve;
    e.element.geometry = std::move(spline);
  } else {
    return true;  // not a drawn entity of ours
  }
  return Emit(std::move(e), raw, error);
}

// Takes the flags, elevation, layer, colour and normal from the head; from the vertices it uses
// only position, bulge and flags.
bool Builder::Polyline(const Raw& head, const std::vector<Raw>& vertices, std::string& error) {
  dxf::Entity e;
  DesignPoint normal;
  if (!Common(head, e, normal, error)) return false;
  long flags = 0;
  double elevation = 0.0;
  for (const Pair& pr : head.pairs) {
    if (pr.code == 70 && !ToInt(pr, flags, error)) return false;
    if (pr.code == 30 && !ToDouble(pr, elevation, error)) return false;
  }
  if (flags & (16 | 64)) return true;  // polygon and polyface meshes are not read
  const bool three_d = (flags & 8) != 0;
  std::vector<Vertex> v;
  for (const Raw& raw : vertices) {
    Vertex vertex;
    // A flat polyline has one height, taken from the head's group 30, and a z in its vertices is
    // ignored below. A 3D one takes z from each vertex.
    vertex.p.z = three_d ? 0.0 : elevation;
    long vflags = 0;
    for (const Pair& pr : raw.pairs) {
      switch (pr.code) {
        case 10:
          if (!ToDouble(pr, vertex.p.x, error)) return false;
          break;
        case 20:
          if (!ToDouble(pr, vertex.p.y, error)) return false;
          break;
        case 30:
          if (three_d && !ToDouble(pr, vertex.p.z, error)) return false;
          break;
        case 42:
          if (!ToDouble(pr, vertex.bulge, error)) return false;
          break;
        case 70:
          if (!ToInt(pr, vflags, error)) return false;
          break;
        default:
          break;
      }
    }
    if (vflags & 16) continue;  // spline frame control points
    // Segments of a 3D polyline are straight, and PolyVertices works out arcs from x and y alone.
    if (three_d) vertex.bulge = 0.0;
    v.push_back(vertex);
  }
  if (v.size() < 2) return true;
  DesignPoint ax, ay, az;
  ObjectFrame(normal, ax, ay, az);
  PolyVertices(e, v, (flags & 1) != 0, ax, ay, az, !three_d);
  return Emit(std::move(e), head, error);
}

}  // namespace

// Derives the x and y axes from the normal alone, as the DXF rules for object coordinates
// prescribe, so the result must match that rule exactly. For (0,0,1) the frame equals the world
// axes; for (0,0,-1) x turns to (-1,0,0) while y stays (0,1,0).
void ObjectFrame(const DesignPoint& normal, DesignPoint& ax, DesignPoint& ay, DesignPoint& az) {
  az = Unit(normal);
  const DesignPoint wy{0.0, 1.0, 0.0}, wz{0.0, 0.0, 1.0};
  // Close to the Z axis the cross product with world Z would shrink towards zero, so world Y takes
  // its place. The limit of 1/64 is part of the format's rule.
  ax = (std::fabs(az.x) < 1.0 / 64 && std::fabs(az.y) < 1.0 / 64) ? Unit(Cross(wy, az)) : Unit(Cross(wz, az));
  ay = Unit(Cross(az, ax));
}

bool Parse(const char* data, std::size_t size, Drawing& drawing, std::string& error) {
  // Drops what an earlier call left behind. After a failure the drawing may hold part of the new
  // data.
  drawing = Drawing{};
  static const char kBinarySentinel[] = "AutoCAD Binary DXF";
  // The size is compared first so that memcmp cannot read past a short buffer; the - 1 leaves out
  // the string's closing null.
  if (size >= sizeof kBinarySentinel - 1 && std::memcmp(data, kBinarySentinel, sizeof kBinarySentinel - 1) == 0) {
    error = "a binary DXF file: save the drawing as ASCII DXF";
    return false;
  }
  Scanner scanner(data, size);
  Pair pair;
  std::string section;
  bool saw_section = false, saw_eof = false;
  std::map<std::string, int> layer_colors;
  std::vector<Raw> pending;  // entities of the ENTITIES section, in order
  Raw current;
  bool in_entity = false;
  std::string header_variable;
  std::string table_entry;
  std::string layer_name;
  long layer_color = 7;

  // A layer record has no end mark of its own, so it is stored when the next group 0 arrives. The
  // reset keeps one record's name and colour out of the next.
  const auto finish_layer = [&]() {
    if (table_entry == "LAYER" && !layer_name.empty()) layer_colors[layer_name] = static_cast<int>(std::labs(layer_color));
    table_entry.clear();
    layer_name.clear();
    layer_color = 7;
  };

  while (scanner.Next(pair, error)) {
    // Group 999 is a comment and may stand between other pairs.
    if (pair.code == 999) continue;
    if (pair.code == 0) {
      const std::string_view name = Trim(pair.value);
      // Group 0 ends the entity before it, whatever comes next, ENDSEC included.
      if (in_entity) {
        pending.push_back(std::move(current));
        current = Raw{};
        in_entity = false;
      }
      if (section == "TABLES") finish_layer();
      if (name == "SECTION") {
        // An empty name means that the section's group 2 is still awaited.
        section.clear();
        saw_section = true;
        continue;
      }
      if (name == "ENDSEC") {
        // A name that matches no section, so pairs up to the next SECTION are passed over instead
        // of being taken for a section name.
        section = "-";
        continue;
      }
      if (name == "EOF") {
        // Whatever follows the EOF marker is not read.
        saw_eof = true;
        break;
      }
      if (section == "ENTITIES") {
        current.type = std::string(name);
        in_entity = true;
      } else if (section == "TABLES") {
        table_entry = std::string(name);
      }
      continue;
    }
    if (section.empty()) {
      if (pair.code == 2) section = std::string(Trim(pair.value));
      continue;
    }
    if (section == "HEADER") {
      if (pair.code == 9) {
        header_variable = std::string(Trim(pair.value));
      } else if (header_variable == "$INSBASE" && (pair.code == 10 || pair.code == 20 || pair.code == 30)) {
        // Codes 10, 20 and 30 map to the indices 0, 1 and 2.
        if (!ToDouble(pair, drawing.insbase[pair.code / 10 - 1], error)) return false;
      } else if (header_variable == "$INSUNITS" && pair.code == 70) {
        long units = 0;
        if (!ToInt(pair, units, error)) return false;
        drawing.insunits = static_cast<int>(units);
      } else if (header_variable == "$ACADVER" && pair.code == 1) {
        drawing.version = std::string(Trim(pair.value));
      }
    } else if (section == "TABLES") {
      if (table_entry == "LAYER") {
        if (pair.code == 2) layer_name = std::string(Trim(pair.value));
        if (pair.code == 62 && !ToInt(pair, layer_color, error)) return false;
      }
    } else if (section == "ENTITIES" && in_entity) {
      current.pairs.push_back(pair);
    }
  }
  // Comes before the checks below so that the scanner's own message is kept.
  if (scanner.failed()) return false;
  if (!saw_section) {
    error = "not a DXF drawing (no SECTION)";
    return false;
  }
  if (!saw_eof) {
    error = "the DXF file is cut off (no EOF)";
    return false;
  }
  Builder builder(drawing, layer_colors);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const bool paper = InPaperSpace(pending[i]);
    if (pending[i].type == "POLYLINE") {
      // The vertices are moved out of pending, which is fine because the loop then steps past
      // them. This happens for paper space and mesh polylines too.
      std::vector<Raw> vertices;
      std::size_t j = i + 1;
      while (j < pending.size() && pending[j].type == "VERTEX") vertices.push_back(std::move(pending[j++]));
      if (j < pending.size() && pending[j].type == "SEQEND") ++j;
      if (!paper && !builder.Polyline(pending[i], vertices, error)) return false;
      // j is the first entity after the group and the loop adds 1. With POLYLINE at 4, vertices at
      // 5 to 7 and SEQEND at 8, j is 9 and i becomes 8.
      i = j - 1;
    } else if (paper) {
      continue;  // the layout's sheet, not the model
    } else if (!builder.Entity(pending[i], error)) {
      return false;
    }
  }
  return true;
}

DesignFileHeader HeaderOf(const double insbase[3], int insunits) {
  DesignFileHeader h;
  const char* name = DxfInsunitsName(insunits);
  h.master_unit[0] = name[0];
  // The second character is read only if the first is not the terminator, so an empty unit name
  // gives two nulls.
  h.master_unit[1] = name[0] ? name[1] : '\0';
  for (int k = 0; k < 3; ++k) h.origin[k] = insbase[k];
  h.insunits = insunits;
  h.dimension = 3;
  return h;
}

// ---------------------------------------------------------------- colours

std::array<std::uint8_t, 3> AciColor(int index) {
  // The AutoCAD colour index palette as drawing readers interpret it: the
  // seven named colours, two greys, 24 hues of ten shades each (entries 10
  // to 249) and six greys. Entry 0 (by block) is unused.
  static const std::uint8_t table[256][3] = {
      {0, 0, 0}, {255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255}, {255, 0, 255}, {255, 255, 255},
      {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {255, 127, 127}, {165, 0, 0}, {165, 82, 82}, {127, 0, 0}, {127, 63, 63},
      {76, 0, 0}, {76, 38, 38}, {38, 0, 0}, {38, 19, 19}, {255, 63, 0}, {255, 159, 127}, {165, 41, 0}, {165, 103, 82},
      {127, 31, 0}, {127, 79, 63}, {76, 19, 0}, {76, 47, 38}, {38, 9, 0}, {38, 23, 19}, {255, 127, 0}, {255, 191, 127},
      {165, 82, 0}, {165, 124, 82}, {127, 63, 0}, {127, 95, 63}, {76, 38, 0}, {76, 57, 38}, {38, 19, 0}, {38, 28, 19},
      {255, 191, 0}, {255, 223, 127}, {165, 124, 0}, {165, 145, 82}, {127, 95, 0}, {127, 111, 63}, {76, 57, 0}, {76, 66, 38},
      {38, 28, 0}, {38, 33, 19}, {255, 255, 0}, {255, 255, 127}, {165, 165, 0}, {165, 165, 82}, {127, 127, 0}, {127, 127, 63},
      {76, 76, 0}, {76, 76, 38}, {38, 38, 0}, {38, 38, 19}, {191, 255, 0}, {223, 255, 127}, {124, 165, 0}, {145, 165, 82},
      {95, 127, 0}, {111, 127, 63}, {57, 76, 0}, {66, 76, 38}, {28, 38, 0}, {33, 38, 19}, {127, 255, 0}, {191, 255, 127},
      {82, 165, 0}, {124, 165, 82}, {63, 127, 0}, {95, 127, 63}, {38, 76, 0}, {57, 76, 38}, {19, 38, 0}, {28, 38, 19},
      {63, 255, 0}, {159, 255, 127}, {41, 165, 0}, {103, 165, 82}, {31, 127, 0}, {79, 127, 63}, {19, 76, 0}, {47, 76, 38},
      {9, 38, 0}, {23, 38, 19}, {0, 255, 0}, {127, 255, 127}, {0, 165, 0}, {82, 165, 82}, {0, 127, 0}, {63, 127, 63},
      {0, 76, 0}, {38, 76, 38}, {0, 38, 0}, {19, 38, 19}, {0, 255, 63}, {127, 255, 159}, {0, 165, 41}, {82, 165, 103},
      {0, 127, 31}, {63, 127, 79}, {0, 76, 19}, {38, 76, 47}, {0, 38, 9}, {19, 88, 23}, {0, 255, 127}, {127, 255, 191},
      {0, 165, 82}, {82, 165, 124}, {0, 127, 63}, {63, 127, 95}, {0, 76, 38}, {38, 76, 57}, {0, 38, 19}, {19, 88, 28},
      {0, 255, 191}, {127, 255, 223}, {0, 165, 124}, {82, 165, 145}, {0, 127, 95}, {63, 127, 111}, {0, 76, 57}, {38, 76, 66},
      {0, 38, 28}, {19, 88, 88}, {0, 255, 255}, {127, 255, 255}, {0, 165, 165}, {82, 165, 165}, {0, 127, 127}, {63, 127, 127},
      {0, 76, 76}, {38, 76, 76}, {0, 38, 38}, {19, 88, 88}, {0, 191, 255}, {127, 223, 255}, {0, 124, 165}, {82, 145, 165},
      {0, 95, 127}, {63, 111, 127}, {0, 57, 76}, {38, 66, 126}, {0, 28, 38}, {19, 88, 88}, {0, 127, 255}, {127, 191, 255},
      {0, 82, 165}, {82, 124, 165}, {0, 63, 127}, {63, 95, 127}, {0, 38, 76}, {38, 57, 126}, {0, 19, 38}, {19, 28, 88},
      {0, 63, 255}, {127, 159, 255}, {0, 41, 165}, {82, 103, 165}, {0, 31, 127}, {63, 79, 127}, {0, 19, 76}, {38, 47, 126},
      {0, 9, 38}, {19, 23, 88}, {0, 0, 255}, {127, 127, 255}, {0, 0, 165}, {82, 82, 165}, {0, 0, 127}, {63, 63, 127},
      {0, 0, 76}, {38, 38, 126}, {0, 0, 38}, {19, 19, 88}, {63, 0, 255}, {159, 127, 255}, {41, 0, 165}, {103, 82, 165},
      {31, 0, 127}, {79, 63, 127}, {19, 0, 76}, {47, 38, 126}, {9, 0, 38}, {23, 19, 88}, {127, 0, 255}, {191, 127, 255},
      {82, 0, 165}, {124, 82, 165}, {63, 0, 127}, {95, 63, 127}, {38, 0, 76}, {57, 38, 126}, {19, 0, 38}, {28, 19, 88},
      {191, 0, 255}, {223, 127, 255}, {124, 0, 165}, {145, 82, 165}, {95, 0, 127}, {111, 63, 127}, {57, 0, 76}, {66, 38, 76},
      {28, 0, 38}, {88, 19, 88}, {255, 0, 255}, {255, 127, 255}, {165, 0, 165}, {165, 82, 165}, {127, 0, 127}, {127, 63, 127},
      {76, 0, 76}, {76, 38, 76}, {38, 0, 38}, {88, 19, 88}, {255, 0, 191}, {255, 127, 223}, {165, 0, 124}, {165, 82, 145},
      {127, 0, 95}, {127, 63, 111}, {76, 0, 57}, {76, 38, 66}, {38, 0, 28}, {88, 19, 88}, {255, 0, 127}, {255, 127, 191},
      {165, 0, 82}, {165, 82, 124}, {127, 0, 63}, {127, 63, 95}, {76, 0, 38}, {76, 38, 57}, {38, 0, 19}, {88, 19, 28},
      {255, 0, 63}, {255, 127, 159}, {165, 0, 41}, {165, 82, 103}, {127, 0, 31}, {127, 63, 79}, {76, 0, 19}, {76, 38, 47},
      {38, 0, 9}, {88, 19, 23}, {0, 0, 0}, {101, 101, 101}, {102, 102, 102}, {153, 153, 153}, {204, 204, 204}, {255, 255, 255},
  };
  // The mask keeps the lookup inside the 256 entries: 256 wraps to 0 and -1 to 255.
  const auto& c = table[index & 0xFF];
  return {c[0], c[1], c[2]};
}

ColorWord AciWord(int index) {
  const auto c = AciColor(index);
  return static_cast<ColorWord>(0x02000000u | (std::uint32_t{c[2]} << 16) | (std::uint32_t{c[1]} << 8) | c[0]);
}

// Compares squared distances in red, green and blue with the whole palette except entry 0. Of
// equally near entries the lowest index wins, because only a smaller distance replaces the best.
int NearestAci(ColorWord word) {
  // Negated in 64 bits, since the lowest 32-bit value has no positive counterpart. Only the low 24
  // bits are used afterwards.
  const std::uint32_t w = static_cast<std::uint32_t>(word < 0 ? -static_cast<std::int64_t>(word) : word);
  const int r = w & 0xFF, g = (w >> 8) & 0xFF, b = (w >> 16) & 0xFF;
  int best = 7;
  long best_distance = -1;
  for (int i = 1; i < 256; ++i) {
    const auto c = AciColor(i);
    const long dr = c[0] - r, dg = c[1] - g, db = c[2] - b;
    const long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
  }
  return best;
}

}  // namespace dxf
