// The DXF writer component: writes an ASCII DXF drawing of release 12.
// Filled triangles (and quadrilaterals) become 3DFACE entities, shape
// outlines closed 3-D POLYLINEs, line strings open ones and lines LINEs; the
// level is the layer's name and the colour the nearest colour index. A seed
// drawing's entities come first, written in release-12 form (circles and
// arcs that lie in their own plane stay CIRCLE and ARC entities, other
// curves become polylines through points on them). The file is written
// beside its path and renamed onto it by Close.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/design/component_base.h"
#include "exchange/design/components.h"
#include "exchange/design/design_io.h"
#include "exchange/design/design_settings.h"
#include "exchange/design/dxf/dxf_codec.h"

namespace dxf {

namespace {

constexpr std::uint64_t kMaxSeedBytes = std::uint64_t{1} << 31;
constexpr double kPi = 3.14159265358979323846;

DesignPoint Cross(const DesignPoint& a, const DesignPoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const DesignPoint& a, const DesignPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

DesignPoint EllipsePoint(const DesignEllipse& e, double degrees) {
  const double a = degrees * kPi / 180.0;
  const double c = std::cos(a) * e.primary, s = std::sin(a) * e.secondary;
  return {e.centre.x + c * e.axis_u.x + s * e.axis_v.x, e.centre.y + c * e.axis_u.y + s * e.axis_v.y,
          e.centre.z + c * e.axis_u.z + s * e.axis_v.z};
}

void SampleEllipse(const DesignEllipse& e, std::vector<DesignPoint>& out) {
  // One point every 5 degrees; a sweep that is no number draws nothing,
  // and one beyond a full turn is drawn once round.
  if (!std::isfinite(e.sweep_angle) || !std::isfinite(e.start_angle)) return;
  const double turns = std::min(std::fabs(e.sweep_angle), 360.0);
  const int n = std::max(8, static_cast<int>(std::ceil(turns / 5.0)));
  for (int i = 0; i <= n; ++i) out.push_back(EllipsePoint(e, e.start_angle + e.sweep_angle * i / n));
}

// Points on a B-spline curve (de Boor), or its poles when the knots do not
// fit the poles and order; a spline given by fit points alone, the points
// it passes through.
void SampleSpline(const DesignSpline& s, std::vector<DesignPoint>& out) {
  if (s.poles.empty()) {
    out.insert(out.end(), s.fit_points.begin(), s.fit_points.end());
    return;
  }
  const std::size_t n = s.poles.size();
  const std::size_t k = static_cast<std::size_t>(s.order);
  if (k < 2 || n < k || s.knots.size() != n + k) {
    out.insert(out.end(), s.poles.begin(), s.poles.end());
    return;
  }
  const bool rational = s.weights.size() == n;
  const std::vector<double>& t = s.knots;
  const double t0 = t[k - 1], t1 = t[n];
  if (!(t1 > t0)) {
    out.insert(out.end(), s.poles.begin(), s.poles.end());
    return;
  }
  const int samples = static_cast<int>(std::min<std::size_t>(8 * n, 4000));
  std::vector<double> px(k), py(k), pz(k), pw(k);
  for (int i = 0; i <= samples; ++i) {
    const double u = t0 + (t1 - t0) * i / samples;
    // The knot span of u: t[span] <= u < t[span + 1], within k-1 .. n-1.
    std::size_t span = static_cast<std::size_t>(std::upper_bound(t.begin() + static_cast<std::ptrdiff_t>(k),
                                                                 t.begin() + static_cast<std::ptrdiff_t>(n), u) -
                                                t.begin()) - 1;
    for (std::size_t j = 0; j < k; ++j) {
      const DesignPoint& p = s.poles[span - (k - 1) + j];
      const double w = rational ? s.weights[span - (k - 1) + j] : 1.0;
      px[j] = p.x * w, py[j] = p.y * w, pz[j] = p.z * w, pw[j] = w;
    }
    for (std::size_t r = 1; r < k; ++r) {
      for (std::size_t j = k - 1; j >= r; --j) {
        const std::size_t idx = span - (k - 1) + j;
        const double denom = t[idx + k - r] - t[idx];
        const double a = denom > 0 ? (u - t[idx]) / denom : 0.0;
        px[j] = (1 - a) * px[j - 1] + a * px[j];
        py[j] = (1 - a) * py[j - 1] + a * py[j];
        pz[j] = (1 - a) * pz[j - 1] + a * pz[j];
        pw[j] = (1 - a) * pw[j - 1] + a * pw[j];
      }
    }
    const double w = pw[k - 1] != 0.0 ? pw[k - 1] : 1.0;
    out.push_back({px[k - 1] / w, py[k - 1] / w, pz[k - 1] / w});
  }
}

// The points of an element drawn as one path.
void PathPoints(const TranslatorElement& e, std::vector<DesignPoint>& out) {
  if (const auto* line = std::get_if<DesignLine>(&e.geometry)) {
    out.push_back(line->start);
    out.push_back(line->end);
  } else if (const auto* list = std::get_if<DesignPointList>(&e.geometry)) {
    out.insert(out.end(), list->points.begin(), list->points.end());
  } else if (const auto* ellipse = std::get_if<DesignEllipse>(&e.geometry)) {
    SampleEllipse(*ellipse, out);
  } else if (const auto* spline = std::get_if<DesignSpline>(&e.geometry)) {
    SampleSpline(*spline, out);
  } else if (const auto* complex = std::get_if<DesignComplex>(&e.geometry)) {
    for (const TranslatorElement& c : complex->components) {
      std::vector<DesignPoint> part;
      PathPoints(c, part);
      for (const DesignPoint& p : part) {
        if (!out.empty() && out.back().x == p.x && out.back().y == p.y && out.back().z == p.z) continue;
        out.push_back(p);
      }
    }
  }
}

constexpr std::size_t kMaxFillCorners = 4096;

// Triangles covering a simple polygon (no repeated closing point), by ear
// clipping in the plane its Newell normal faces most: concave outlines are
// covered exactly, never by a fan that spills over their notches. False
// when the outline crosses itself or has more than kMaxFillCorners corners.
bool EarTriangles(const std::vector<DesignPoint>& p, std::vector<std::array<std::size_t, 3>>& out) {
  out.clear();
  const std::size_t n = p.size();
  if (n < 3) return true;
  // The checks below take time with the square of the corners: an outline
  // of more corners than a fill ever needs is refused rather than left to
  // run for minutes.
  if (n > kMaxFillCorners) return false;
  DesignPoint normal{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    const DesignPoint& a = p[i];
    const DesignPoint& b = p[(i + 1) % n];
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  // Plane coordinates: drop the axis the normal points along most; the
  // outline then runs counter-clockwise when its normal component is positive.
  const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
  const int drop = az >= ax && az >= ay ? 2 : (ay >= ax ? 1 : 0);
  const double along = drop == 2 ? normal.z : (drop == 1 ? normal.y : normal.x);
  std::vector<double> u(n), v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const DesignPoint& q = p[i];
    u[i] = drop == 0 ? q.y : (drop == 1 ? q.z : q.x);
    v[i] = drop == 0 ? q.z : (drop == 1 ? q.x : q.y);
  }
  // Two edges that cross (not at a shared corner): no inside to fill.
  const auto side = [&](std::size_t a, std::size_t b, std::size_t c) {
    const double t = (u[b] - u[a]) * (v[c] - v[a]) - (v[b] - v[a]) * (u[c] - u[a]);
    return t > 0.0 ? 1 : (t < 0.0 ? -1 : 0);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t i2 = (i + 1) % n;
    for (std::size_t j = i + 2; j < n; ++j) {
      const std::size_t j2 = (j + 1) % n;
      if (j2 == i) continue;  // the edges meet at a corner
      if (side(i, i2, j) * side(i, i2, j2) < 0 && side(j, j2, i) * side(j, j2, i2) < 0) return false;
    }
  }
  const double orientation = along >= 0.0 ? 1.0 : -1.0;
  const auto cross = [&](std::size_t a, std::size_t b, std::size_t c) {
    return orientation * ((u[b] - u[a]) * (v[c] - v[a]) - (v[b] - v[a]) * (u[c] - u[a]));
  };
  std::vector<std::size_t> ring(n);
  for (std::size_t i = 0; i < n; ++i) ring[i] = i;
  std::size_t misses = 0;
  std::size_t at = 0;
  while (ring.size() > 3) {
    if (misses > ring.size()) return false;
    const std::size_t m = ring.size();
    const std::size_t ia = ring[(at + m - 1) % m], ib = ring[at % m], ic = ring[(at + 1) % m];
    const double turn = cross(ia, ib, ic);
    bool ear = turn > 0.0;
    for (std::size_t k = 0; ear && k < m; ++k) {
      const std::size_t q = ring[k];
      if (q == ia || q == ib || q == ic) continue;
      // A vertex inside or on the candidate triangle blocks the ear.
      if (cross(ia, ib, q) >= 0.0 && cross(ib, ic, q) >= 0.0 && cross(ic, ia, q) >= 0.0) ear = false;
    }
    if (turn == 0.0) {
      // A vertex on the line of its neighbours adds no area: drop it.
      ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(at % m));
      misses = 0;
      continue;
    }
    if (ear) {
      out.push_back({ia, ib, ic});
      ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(at % m));
      misses = 0;
    } else {
      at = (at + 1) % m;
      ++misses;
    }
  }
  if (cross(ring[0], ring[1], ring[2]) != 0.0) out.push_back({ring[0], ring[1], ring[2]});
  return true;
}

class DxfWriter final : public design_component::WriterBase {
 protected:
  std::initializer_list<const char*> SettingsKeys() const override { return kDxfSettingsKeys; }

  bool ApplySettings(const design_settings::Settings& settings) override {
    long units = insunits_setting_;
    if (!design_settings::GetInt(settings, "insunits", 0, 24, units, error_)) return false;
    insunits_setting_ = static_cast<int>(units);
    return true;
  }

  int Begin(const char* seed) override {
    seed_ = Drawing{};
    if (seed) {
      std::vector<std::uint8_t> data;
      std::string why;
      if (!design_io::ReadWholeFile(seed, data, why, kMaxSeedBytes) ||
          !Parse(reinterpret_cast<const char*>(data.data()), data.size(), seed_, why)) {
        error_ = "cannot use the seed drawing: " + why;
        seed_ = Drawing{};
        return kDesignErrorSeed;
      }
    } else {
      seed_.insunits = insunits_setting_;
    }
    header_ = HeaderOf(seed_.insbase, seed_.insunits);
    started_ = false;
    not_finite_ = false;
    return 0;
  }

  bool RangeStillOpen() const override { return !started_; }

  bool Finish() override {
    if (!Start()) return false;
    text_.clear();
    text_ += "  0\nENDSEC\n  0\nEOF\n";
    return Flush();
  }

 private:
  bool Flush() {
    if (not_finite_) {
      error_ = "a coordinate or angle is not a number";
      return false;
    }
    return Put(text_.data(), text_.size());
  }

  void Number(int code, double v) {
    // Nothing that is no number reaches the file: the entity is refused
    // when it is flushed.
    if (!std::isfinite(v)) {
      not_finite_ = true;
      v = 0.0;
    }
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v == 0.0 ? 0.0 : v);
    Code(code);
    text_.append(buf, static_cast<std::size_t>(r.ptr - buf));
    text_ += '\n';
  }
  void Code(int code) {
    char buf[8];
    const auto r = std::to_chars(buf, buf + sizeof buf, code);
    const std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    text_.append(len < 3 ? 3 - len : 0, ' ');
    text_.append(buf, len);
    text_ += '\n';
  }
  void Text(int code, const std::string& value) {
    Code(code);
    text_ += value;
    text_ += '\n';
  }
  void Integer(int code, long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    Code(code);
    text_.append(buf, static_cast<std::size_t>(r.ptr - buf));
    text_ += '\n';
  }
  void Point(int code, const DesignPoint& p) {
    Number(code, p.x);
    Number(code + 10, p.y);
    Number(code + 20, p.z);
  }

  // The header, tables and the seed's entities, written before the first
  // element (so that a range set after Create still reaches the header).
  bool Start() {
    if (started_) return true;
    started_ = true;
    text_.clear();
    Text(0, "SECTION");
    Text(2, "HEADER");
    Text(9, "$ACADVER");
    Text(1, "AC1009");
    Text(9, "$INSBASE");
    Point(10, {seed_.insbase[0], seed_.insbase[1], seed_.insbase[2]});
    if (have_range_) {
      Text(9, "$EXTMIN");
      Point(10, {range_.low[0], range_.low[1], range_.low[2]});
      Text(9, "$EXTMAX");
      Point(10, {range_.high[0], range_.high[1], range_.high[2]});
    }
    // The unit the caller's range names is the unit of the coordinates
    // written: a CAD program opens the drawing at its real size.
    const int range_units = have_range_ ? DxfInsunitsOfUnit(range_.unit_id) : 0;
    const int insunits = range_units != 0 ? range_units : seed_.insunits;
    header_.insunits = insunits;
    if (insunits != 0) {
      Text(9, "$INSUNITS");
      Integer(70, insunits);
    }
    Text(0, "ENDSEC");
    Text(0, "SECTION");
    Text(2, "TABLES");
    Text(0, "TABLE");
    Text(2, "LAYER");
    Integer(70, 1);
    Text(0, "LAYER");
    Text(2, "0");
    Integer(70, 0);
    Integer(62, 7);
    Text(6, "CONTINUOUS");
    Text(0, "ENDTAB");
    Text(0, "ENDSEC");
    Text(0, "SECTION");
    Text(2, "ENTITIES");
    if (!Flush()) return false;
    for (const Entity& e : seed_.entities) {
      text_.clear();
      SeedEntity(e);
      if (!Flush()) return false;
    }
    seed_.entities.clear();
    seed_.entities.shrink_to_fit();
    return true;
  }

  void Head(const char* type, const std::string& layer, int aci) {
    Text(0, type);
    Text(8, layer);
    Integer(62, aci);
  }

  void Face(const std::string& layer, int aci, const DesignPoint& a, const DesignPoint& b, const DesignPoint& c,
            const DesignPoint& d) {
    Head("3DFACE", layer, aci);
    Point(10, a);
    Point(11, b);
    Point(12, c);
    Point(13, d);
  }

  void Polyline(const std::string& layer, int aci, const std::vector<DesignPoint>& points, bool closed) {
    Head("POLYLINE", layer, aci);
    Integer(66, 1);
    Point(10, {0.0, 0.0, 0.0});
    Integer(70, closed ? 9 : 8);
    for (const DesignPoint& p : points) {
      Text(0, "VERTEX");
      Text(8, layer);
      Point(10, p);
      Integer(70, 32);
    }
    Text(0, "SEQEND");
    Text(8, layer);
  }

  // Filled polygons as 3DFACEs: a triangle or a convex quadrilateral as
  // one, any other polygon as the triangles of its ear clipping. False
  // (nothing written) for an outline that crosses itself.
  bool Faces(const std::string& layer, int aci, const std::vector<DesignPoint>& p) {
    const std::size_t n = p.size();
    if (n < 3) return true;
    if (!EarTriangles(p, triangles_)) return false;
    if (n == 3 || (n == 4 && triangles_.size() == 2 && ConvexQuad(p))) {
      Face(layer, aci, p[0], p[1], p[2], p[n - 1]);
      return true;
    }
    for (const auto& t : triangles_) Face(layer, aci, p[t[0]], p[t[1]], p[t[2]], p[t[2]]);
    return true;
  }

  // A quadrilateral whose diagonal 0-2 lies inside it (a 3DFACE of four
  // corners is drawn as the triangles 0-1-2 and 0-2-3).
  static bool ConvexQuad(const std::vector<DesignPoint>& p) {
    const DesignPoint d{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
    const DesignPoint a{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
    const DesignPoint b{p[3].x - p[0].x, p[3].y - p[0].y, p[3].z - p[0].z};
    // Corners 1 and 3 on opposite sides of the diagonal.
    return Dot(Cross(d, a), Cross(d, b)) < 0.0;
  }

  static void DropClosingPoint(std::vector<DesignPoint>& p) {
    if (p.size() >= 2) {
      const DesignPoint& f = p.front();
      const DesignPoint& l = p.back();
      if (f.x == l.x && f.y == l.y && f.z == l.z) p.pop_back();
    }
  }

  void SeedEntity(const Entity& e) {
    const TranslatorElement& el = e.element;
    std::vector<DesignPoint> points;
    if (const auto* line = std::get_if<DesignLine>(&el.geometry)) {
      Head("LINE", e.layer, e.aci);
      Point(10, line->start);
      Point(11, line->end);
      return;
    }
    if (const auto* ellipse = std::get_if<DesignEllipse>(&el.geometry)) {
      if (CircleOrArc(e, *ellipse)) return;
    }
    if (el.type == kElementComplexShape && el.fill_color != 0) {
      PathPoints(el, points);
      DropClosingPoint(points);
      if (Faces(e.layer, e.aci, points)) return;
      points.clear();  // an outline that crosses itself stays an outline
    }
    PathPoints(el, points);
    const bool closed = el.type == kElementComplexShape || el.type == kElementEllipse || el.type == kElementShape;
    if (closed) DropClosingPoint(points);
    if (points.size() >= 2) Polyline(e.layer, e.aci, points, closed);
  }

  // A circle or circular arc stays a CIRCLE or ARC entity in the object
  // frame of its plane.
  bool CircleOrArc(const Entity& e, const DesignEllipse& c) {
    if (std::fabs(c.primary - c.secondary) > 1e-12 * std::max(1.0, std::fabs(c.primary))) return false;
    const DesignPoint normal = Cross(c.axis_u, c.axis_v);
    if (std::fabs(Dot(normal, normal) - 1.0) > 1e-9) return false;
    DesignPoint ax, ay, az;
    ObjectFrame(normal, ax, ay, az);
    const DesignPoint centre{Dot(c.centre, ax), Dot(c.centre, ay), Dot(c.centre, az)};
    const double base = std::atan2(Dot(c.axis_u, ay), Dot(c.axis_u, ax)) * 180.0 / kPi;
    const bool full = std::fabs(c.sweep_angle) >= 360.0 - 1e-9;
    Head(full ? "CIRCLE" : "ARC", e.layer, e.aci);
    Point(10, centre);
    Number(40, c.primary);
    if (!full) {
      double start = base + c.start_angle, sweep = c.sweep_angle;
      if (sweep < 0) start += sweep, sweep = -sweep;
      Number(50, start);
      Number(51, start + sweep);
    }
    if (std::fabs(az.z - 1.0) > 1e-15) Point(210, az);
    return true;
  }

  int WriteOne(const TranslatorElement& element) override {
    if (!Start()) return kDesignErrorWrite;
    text_.clear();
    const int result = Written(element);
    if (result != 0) return result;
    return Flush() ? 0 : kDesignErrorWrite;
  }

  int Written(const TranslatorElement& element) {
    if (element.level < 0) {
      error_ = "level " + std::to_string(element.level) + " is not a layer number";
      return kDesignErrorArgument;
    }
    const std::string layer = std::to_string(element.level == 0 ? 1 : element.level);
    const int aci = Aci(element.color);
    if (element.type == kElementLine) {
      const auto* line = std::get_if<DesignLine>(&element.geometry);
      if (!line) return WrongGeometry(element);
      if (!Finite(line->start) || !Finite(line->end)) return NotANumber();
      Head("LINE", layer, aci);
      Point(10, line->start);
      Point(11, line->end);
      return 0;
    }
    const auto* list = std::get_if<DesignPointList>(&element.geometry);
    if (element.type != kElementLineString || !list) return WrongGeometry(element);
    for (const DesignPoint& p : list->points)
      if (!Finite(p)) return NotANumber();
    std::vector<DesignPoint>& points = scratch_;
    points.assign(list->points.begin(), list->points.end());
    const bool shape = element.shape_code == 13 || list->closure == 1;
    if (shape) DropClosingPoint(points);
    if (shape && (list->form == 2 || element.fill_color != 0)) {
      if (Faces(layer, element.fill_color != 0 ? Aci(element.fill_color) : aci, points)) return 0;
      error_ = "cannot fill a shape whose outline crosses itself or has more than " +
               std::to_string(kMaxFillCorners) + " corners";
      return kDesignErrorArgument;
    }
    // A single point draws nothing and is passed over.
    if (points.size() >= 2) Polyline(layer, aci, points, shape);
    return 0;
  }

  int Aci(ColorWord word) {
    const auto hit = aci_cache_.find(word);
    if (hit != aci_cache_.end()) return hit->second;
    const int aci = NearestAci(word);
    if (aci_cache_.size() > 4096) aci_cache_.clear();
    aci_cache_[word] = aci;
    return aci;
  }

  static bool Finite(const DesignPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
  int NotANumber() {
    error_ = "a coordinate is not a number";
    return kDesignErrorArgument;
  }
  int WrongGeometry(const TranslatorElement& element) {
    error_ = "cannot write an element of type " + std::to_string(element.type) +
             " (the writer takes line strings and shapes of type 4, and lines of type 3)";
    return kDesignErrorArgument;
  }

  int insunits_setting_ = 0;
  Drawing seed_;
  bool started_ = false;
  std::string text_;
  std::vector<DesignPoint> scratch_;
  std::vector<std::array<std::size_t, 3>> triangles_;
  bool not_finite_ = false;
  std::unordered_map<ColorWord, int> aci_cache_;
};

}  // namespace

}  // namespace dxf

DesignWriter* NewDxfWriter() { return new (std::nothrow) dxf::DxfWriter; }
