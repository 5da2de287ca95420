// The DGN reader component: reads a DGN version 7 design file (3-D, or 2-D
// with z = 0) into TranslatorElement records in master units relative to the
// global origin.
//
// The whole file is read into memory and walked element by element; every
// length, count and offset is checked against the element and the file
// before it is used, so a damaged file ends in kDesignErrorFormat with the
// offset of the element at fault.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "exchange/design/component_base.h"
#include "exchange/design/components.h"
#include "exchange/design/design_io.h"
#include "exchange/design/design_settings.h"
#include "exchange/design/dgn/dgn_codec.h"
#include "exchange/design/dgn/dgn_format.h"

namespace dgn {

namespace {

constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 31;

// A view of one element inside the reader's file bytes: p is not owned and dies with that buffer.
// The offset is kept for error messages and for finding the header's fields again.
struct RawElement {
  const std::uint8_t* p = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  int type = 0;
  int level = 0;
  bool complex = false;
  bool deleted = false;
};

class Parser {
 public:
  // Both arguments are kept by reference, so they must outlive the parser; ReadAll keeps its
  // palette in a local for that reason.
  Parser(const FileInfo& info, const Palette& palette) : info_(info), palette_(palette) {}

  // Converts one element group: `group[0]` the header (or a simple
  // element), the rest its components. False with `error` on damage.
  bool Convert(const std::vector<RawElement>& group, TranslatorElement& out, std::string& error);

 private:
  bool ConvertOne(const std::vector<RawElement>& group, std::size_t& index, TranslatorElement& out,
                  std::string& error, int depth);
  // Returns false in every case, so a check can set the message and leave in one return statement.
  bool Fail(const RawElement& e, const char* what, std::string& error) const {
    error = "damaged element (type " + std::to_string(e.type) + ") at byte " + std::to_string(e.offset) + ": " + what;
    return false;
  }
  // Scales first and then subtracts the origin, which is already in master units. With 1000
  // subunits of 10 units each the scale is 0.0001, so a stored 25000 with an origin of 1.0 gives
  // 2.5 - 1.0 = 1.5.
  DesignPoint IntPoint(const std::uint8_t* p) const {
    DesignPoint q;
    q.x = GetInt32(p) * info_.scale - info_.origin[0];
    q.y = GetInt32(p + 4) * info_.scale - info_.origin[1];
    q.z = info_.dimension == 3 ? GetInt32(p + 8) * info_.scale - info_.origin[2] : 0.0;
    return q;
  }
  DesignPoint DoublePoint(const std::uint8_t* p, int count) const {
    DesignPoint q;
    q.x = GetDouble(p) * info_.scale - info_.origin[0];
    q.y = GetDouble(p + 8) * info_.scale - info_.origin[1];
    q.z = count == 3 ? GetDouble(p + 16) * info_.scale - info_.origin[2] : 0.0;
    return q;
  }
  void Core(const RawElement& e, TranslatorElement& out) const;
  bool Points(const RawElement& e, std::vector<DesignPoint>& points, std::string& error) const;
  bool Arc(const RawElement& e, DesignEllipse& arc, std::string& error) const;
  bool Cone(const RawElement& e, DesignCone& cone, std::string& error) const;
  int FillColorIndex(const RawElement& e) const;

  const FileInfo& info_;
  const Palette& palette_;
};

// Packs the colour with red in the lowest byte, then green and blue, under a fixed top byte of 2:
// the default entry 3, {255, 0, 0}, becomes 0x020000FF. The mask keeps the index inside the 256
// entries.
ColorWord WordOf(const Palette& palette, int index) {
  const auto& c = palette[static_cast<std::size_t>(index & 0xFF)];
  return static_cast<ColorWord>(0x02000000u | (std::uint32_t{c[2]} << 16) | (std::uint32_t{c[1]} << 8) | c[0]);
}

// Reads up to byte 35, so the caller must have checked for 36 bytes first.
void Parser::Core(const RawElement& e, TranslatorElement& out) const {
  out.type = static_cast<std::uint8_t>(e.type);
  out.level = e.level;
  out.graphic_group = GetUint16(e.p + 28);
  // The weight is the upper five bits, 0 to 31; a byte of 0x1B gives 3. The lower three bits are
  // not used.
  out.weight = (e.p[34] & 0xF8) >> 3;
  out.color = WordOf(palette_, e.p[35]);
}

bool Parser::Points(const RawElement& e, std::vector<DesignPoint>& points, std::string& error) const {
  const std::size_t point_bytes = 4u * static_cast<std::size_t>(info_.dimension);
  if (e.size < 38) return Fail(e, "too short for its point count", error);
  const std::size_t count = GetUint16(e.p + 36);
  if (count < 2) return Fail(e, "fewer than two points", error);
  // The count comes from the file, so it is held against the element's real size before any point
  // is read. In 3-D, 5 points need 38 + 5 * 12 = 98 bytes.
  if (38 + count * point_bytes > e.size) return Fail(e, "more points than the element holds", error);
  // Points are appended, not replaced: a B-spline curve calls this once for each pole element and
  // gathers them all in one list.
  points.reserve(points.size() + count);
  for (std::size_t i = 0; i < count; ++i) points.push_back(IntPoint(e.p + 38 + i * point_bytes));
  return true;
}

namespace {

void AxesFromQuaternion(const std::uint8_t* q, DesignPoint& u, DesignPoint& v, DesignPoint& n) {
  // The components are fractions of 2^31, so each lies from -1 up to just below 1.
  double w = GetInt32(q) / 2147483648.0, x = GetInt32(q + 4) / 2147483648.0, y = GetInt32(q + 8) / 2147483648.0,
         z = GetInt32(q + 12) / 2147483648.0;
  const double norm = std::sqrt(w * w + x * x + y * y + z * z);
  // A quaternion of almost no length has no direction to normalise; the identity rotation is used
  // in its place, which avoids a division by zero.
  if (!(norm > 1e-9)) {
    w = 1.0, x = y = z = 0.0;
  } else {
    // The matrix below yields unit axes only for a unit quaternion, so rounding in the stored
    // values is taken out here.
    w /= norm, x /= norm, y /= norm, z /= norm;
  }
  // Rows of the rotation matrix of the quaternion: the element's own axes
  // in file coordinates (a rotation by a about z is stored as the
  // quaternion of -a).
  u = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)};
  // For a turn of 90 degrees about z the stored values are w = 0.7071 and z = -0.7071, which gives
  // u = (0, 1, 0) and v = (-1, 0, 0).
  v = {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)};
  n = {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
}

// The 2-D counterpart of the quaternion: u is the x axis turned counterclockwise by the angle, and
// v is u turned a further 90 degrees.
void AxesFromRotation(double degrees, DesignPoint& u, DesignPoint& v) {
  const double a = degrees * M_PI / 180.0;
  u = {std::cos(a), std::sin(a), 0.0};
  v = {-std::sin(a), std::cos(a), 0.0};
}

}  // namespace

bool Parser::Arc(const RawElement& e, DesignEllipse& arc, std::string& error) const {
  const bool is_arc = e.type == kElementArc;
  // An arc holds its start and sweep angles in bytes 36 to 43, so the fields it shares with an
  // ellipse start eight bytes later.
  const int base = is_arc ? 44 : 36;  // primary axis
  // After the base come two axis lengths (16 bytes), then in 3-D a quaternion (16) and a centre
  // (24), in 2-D an angle (4) and a centre (16). For a 3-D arc that is 44 + 56 = 100, for a 2-D
  // ellipse 36 + 36 = 72.
  const std::size_t need = info_.dimension == 3 ? (is_arc ? 100 : 92) : (is_arc ? 80 : 72);
  if (e.size < need) return Fail(e, "too short for an arc or ellipse", error);
  if (is_arc) {
    // Angles are stored in units of 1/360000 degree: 32400000 is 90 degrees.
    arc.start_angle = GetInt32(e.p + 36) / 360000.0;
    // The sweep is a sign bit and a magnitude, not two's complement. The sign is the top bit of
    // byte 41, the most significant byte in this word order, and is cleared in a copy before the
    // number is read.
    std::uint8_t sweep[4] = {e.p[40], static_cast<std::uint8_t>(e.p[41] & 0x7F), e.p[42], e.p[43]};
    const double magnitude = GetInt32(sweep) / 360000.0;
    // A stored sweep of zero stands for the full ellipse, whatever the sign bit says.
    arc.sweep_angle = magnitude == 0.0 ? 360.0 : (e.p[41] & 0x80 ? -magnitude : magnitude);
  } else {
    arc.start_angle = 0.0;
    arc.sweep_angle = 360.0;
  }
  arc.primary = GetDouble(e.p + base) * info_.scale;
  arc.secondary = GetDouble(e.p + base + 8) * info_.scale;
  DesignPoint normal;
  if (info_.dimension == 3) {
    AxesFromQuaternion(e.p + base + 16, arc.axis_u, arc.axis_v, normal);
    arc.centre = DoublePoint(e.p + base + 32, 3);
  } else {
    AxesFromRotation(GetInt32(e.p + base + 16) / 360000.0, arc.axis_u, arc.axis_v);
    arc.centre = DoublePoint(e.p + base + 20, 2);
  }
  if (!std::isfinite(arc.primary) || !std::isfinite(arc.secondary) || !std::isfinite(arc.centre.x) ||
      !std::isfinite(arc.centre.y) || !std::isfinite(arc.centre.z))
    return Fail(e, "axis or centre is not a number", error);
  return true;
}

bool Parser::Cone(const RawElement& e, DesignCone& cone, std::string& error) const {
  if (info_.dimension != 3) return Fail(e, "a cone in a 2-D file", error);
  // The second radius is the last field read, eight bytes from 110, so 118 bytes cover every read
  // below.
  if (e.size < 118) return Fail(e, "too short for a cone", error);
  AxesFromQuaternion(e.p + 38, cone.axis_u, cone.axis_v, cone.normal);
  cone.centre[0] = DoublePoint(e.p + 54, 3);
  cone.radius[0] = GetDouble(e.p + 78) * info_.scale;
  cone.centre[1] = DoublePoint(e.p + 86, 3);
  cone.radius[1] = GetDouble(e.p + 110) * info_.scale;
  // The hole property marks the cone as open; with the bit clear it counts as solid.
  cone.solid = (GetUint16(e.p + 32) & kPropertyHole) == 0;
  for (int k = 0; k < 2; ++k) {
    if (!std::isfinite(cone.radius[k]) || !std::isfinite(cone.centre[k].x) || !std::isfinite(cone.centre[k].y) ||
        !std::isfinite(cone.centre[k].z))
      return Fail(e, "radius or centre is not a number", error);
  }
  return true;
}

// The fill colour index of the element's shape-fill linkage, -1 when none.
int Parser::FillColorIndex(const RawElement& e) const {
  // Without the attribute bit no linkage data is looked for.
  if (!(GetUint16(e.p + 32) & kPropertyAttributes)) return -1;
  // The attribute index counts 16-bit words from byte 32. A 3-D shape of 5 points ends at byte 98,
  // so its index is (98 - 32) / 2 = 33.
  std::size_t at = 32 + 2 * static_cast<std::size_t>(GetUint16(e.p + 30));
  while (at + 4 <= e.size) {
    const std::uint8_t* l = e.p + at;
    std::size_t link_size = 0;
    int link_type = -1;
    // This kind of linkage has no length field and takes a fixed eight bytes; its type stays -1,
    // so it is stepped over.
    if (l[0] == 0 && (l[1] == 0 || l[1] == 0x80)) {
      link_size = 8;
    } else if (l[1] & 0x10) {
      // The first byte counts the words after the first one: a value of 7 means 2 * 7 + 2 = 16
      // bytes. The result is at least 2, so the loop moves on.
      link_size = 2 * static_cast<std::size_t>(l[0]) + 2;
      link_type = l[2] | (l[3] << 8);
    } else {
      // A linkage of unknown form has no known length, so nothing after it can be located and the
      // search ends.
      break;
    }
    if (at + link_size > e.size) break;
    // The colour index is byte 8 of the linkage, hence at least nine bytes.
    if (link_type == kLinkageShapeFill && link_size >= 9) return l[8];
    at += link_size;
  }
  return -1;
}

// Converts the element at `index` and moves `index` past it and the components it takes, so a
// complex element can call this for each component in turn. `depth` is 0 for the group's head and
// grows by one with each nested call.
bool Parser::ConvertOne(const std::vector<RawElement>& group, std::size_t& index, TranslatorElement& out,
                        std::string& error, int depth) {
  const RawElement& e = group[index++];
  if (e.size < 36) return Fail(e, "too short for a graphic element", error);
  Core(e, out);
  switch (e.type) {
    case kElementLine: {
      // Two points after the 36-byte header: 24 bytes in 3-D, 16 in 2-D.
      const std::size_t need = info_.dimension == 3 ? 60 : 52;
      if (e.size < need) return Fail(e, "too short for a line", error);
      DesignLine line;
      line.start = IntPoint(e.p + 36);
      line.end = IntPoint(e.p + 36 + 4 * info_.dimension);
      out.geometry = line;
      return true;
    }
    case kElementLineString:
    case kElementShape:
    case kElementCurve: {
      DesignPointList list;
      if (!Points(e, list.points, error)) return false;
      if (e.type == kElementShape) {
        list.closure = 1;
        const int fill = FillColorIndex(e);
        // Index 0 is a valid fill colour, so only a negative result means no fill.
        if (fill >= 0) {
          list.form = 2;
          out.fill_color = WordOf(palette_, fill);
        }
      }
      out.geometry = std::move(list);
      return true;
    }
    case kElementEllipse:
    case kElementArc: {
      DesignEllipse arc;
      if (!Arc(e, arc, error)) return false;
      if (e.type == kElementEllipse) {
        const int fill = FillColorIndex(e);
        if (fill >= 0) out.fill_color = WordOf(palette_, fill);
      }
      out.geometry = arc;
      return true;
    }
    case kElementCone: {
      DesignCone cone;
      if (!Cone(e, cone, error)) return false;
      out.geometry = cone;
      return true;
    }
    case kElementSplineCurve: {
      if (e.size < 46) return Fail(e, "too short for a B-spline curve header", error);
      DesignSpline spline;
      // The low four bits hold the order less two, so 2 there means order 4, a cubic. The same
      // byte carries the closed flag (0x80) and the rational flag (0x40).
      spline.order = (e.p[40] & 0x0F) + 2;
      spline.closed = (e.p[40] & 0x80) != 0;
      const bool rational = (e.p[40] & 0x40) != 0;
      // The header's pole count is only compared with the poles found, after the loop; it does not
      // size anything.
      const std::size_t poles = GetUint16(e.p + 42);
      // Poles, knots and weights follow as components.
      while (index < group.size()) {
        const RawElement& c = group[index];
        if (c.type == kElementSplinePole) {
          if (c.size < 36) return Fail(c, "too short for a pole element", error);
          if (!Points(c, spline.poles, error)) return false;
        } else if (c.type == kElementSplineKnot || c.type == kElementSplineWeight) {
          std::vector<double>& values = c.type == kElementSplineKnot ? spline.knots : spline.weights;
          std::size_t end = c.size;
          if (GetUint16(c.p + 32) & kPropertyAttributes) {
            const std::size_t attr = 32 + 2 * static_cast<std::size_t>(GetUint16(c.p + 30));
            if (attr < end) end = attr;
          }
          // Values are scaled so that the largest 32-bit integer gives exactly 1.0. Reading stops
          // where attribute data begins, since linkage bytes would otherwise be taken for more
          // knots or weights.
          for (std::size_t at = 36; at + 4 <= end; at += 4) values.push_back(GetInt32(c.p + at) / 2147483647.0);
        } else {
          // The first component of another kind belongs to the enclosing complex element, so
          // `index` is left on it.
          break;
        }
        ++index;
      }
      if (spline.poles.size() != poles) return Fail(e, "pole count differs from the poles that follow", error);
      if (spline.order > static_cast<int>(poles)) return Fail(e, "order above the pole count", error);
      // Weight elements are consumed in any case but kept only for a rational curve, so a curve
      // without the flag is handed out with no weights.
      if (!rational) spline.weights.clear();
      out.geometry = std::move(spline);
      return true;
    }
    case kElementComplexChain:
    case kElementComplexShape:
    case kElementSurfaceHeader:
    case kElementSolidHeader: {
      if (e.size < 40) return Fail(e, "too short for a complex header", error);
      DesignComplex complex;
      while (index < group.size()) {
        TranslatorElement component;
        const std::size_t before = index;
        const int type = group[index].type;
        // A solid may hold complex shapes; deeper nesting is passed over.
        const bool nested = (type == kElementComplexChain || type == kElementComplexShape) && depth == 0 &&
                            (e.type == kElementSurfaceHeader || e.type == kElementSolidHeader);
        if (type == kElementLine || type == kElementLineString || type == kElementShape || type == kElementCurve ||
            type == kElementEllipse || type == kElementArc || type == kElementCone || type == kElementSplineCurve ||
            nested) {
          if (!ConvertOne(group, index, component, error, depth + 1)) return false;
          complex.components.push_back(std::move(component));
        } else {
          ++index;  // components of other kinds (text, stray poles) are passed over
        }
        if (index == before) ++index;
      }
      if (e.type == kElementComplexShape) {
        const int fill = FillColorIndex(e);
        if (fill >= 0) out.fill_color = WordOf(palette_, fill);
      }
      out.geometry = std::move(complex);
      return true;
    }
    default:
      return true;
  }
}

bool Parser::Convert(const std::vector<RawElement>& group, TranslatorElement& out, std::string& error) {
  std::size_t index = 0;
  return ConvertOne(group, index, out, error, 0);
}

// Decides which elements can become records of their own. ReadAll uses it both to count candidates
// for the reserve and to choose what to convert; the two uses must agree, or the reserve could be
// too small.
bool IsConvertedType(int type) {
  switch (type) {
    case kElementLine:
    case kElementLineString:
    case kElementShape:
    case kElementCurve:
    case kElementComplexChain:
    case kElementComplexShape:
    case kElementEllipse:
    case kElementArc:
    case kElementSolidHeader:
    case kElementCone:
    case kElementSplineCurve:
      return true;
    default:
      return false;
  }
}

// ReadAll uses this in two ways: to gather the components behind header types that have no branch
// of their own, and to tell a header carrying the complex bit from a component that has lost its
// header.
bool ReadsComponents(int type) {
  // Headers whose components follow with the complex bit set.
  switch (type) {
    case kElementCellHeader:
    case kElementTextNode:
    case kElementComplexChain:
    case kElementComplexShape:
    case kElementSurfaceHeader:
    case kElementSolidHeader:
    case kElementSplineSurfaceHeader:
    case kElementSplineCurve:
    case kElementSharedCellDefinition:
    case kElementSharedCell:
      return true;
    default:
      return false;
  }
}

class DgnReader final : public design_component::ReaderBase {
 protected:
  std::initializer_list<const char*> SettingsKeys() const override { return kSettingsKeys; }
  bool ApplySettings(const design_settings::Settings& settings) override {
    // The settings are checked against a scratch record that is then dropped. A bad settings file
    // is refused, but the units and origin used for reading come from the design file's control
    // block.
    FileInfo scratch;
    return dgn::ApplySettings(settings, scratch, error_);
  }

  int OpenFile(const std::string& path) override {
    if (!design_io::ReadWholeFile(path, data_, error_, kMaxFileBytes)) return kDesignErrorOpen;
    // WalkElements proves that every element up to data_end_ lies whole inside the data. The later
    // walks rely on this and test only that a four-byte element header remains.
    if (!ParseControlBlock(data_.data(), data_.size(), info_, error_) ||
        !WalkElements(data_.data(), data_.size(), data_end_, error_))
      return kDesignErrorFormat;
    header_ = info_.header;
    return 0;
  }

  void Forget() override {
    held_.clear();
    data_.clear();
    // clear() alone keeps the capacity, and the buffer can be as large as the file.
    data_.shrink_to_fit();
  }

  int Collect(std::vector<TranslatorElement*>& out) override {
    if (!ReadAll()) return kDesignErrorFormat;
    out.reserve(held_.size());
    // The pointers lead into held_, so they stay valid until the records are freed or forgotten,
    // and only as long as the vector does not grow past its reserve.
    for (auto& e : held_) out.push_back(&e);
    return 0;
  }

  void FreeElementsHeld() override { held_.clear(); }

  // The elements are copies: the file's bytes can go once it is closed.
  void DropFile() override {
    data_.clear();
    data_.shrink_to_fit();
  }

 private:
  bool ReadAll() {
    const std::uint8_t* d = data_.data();
    const Palette palette = FilePalette(d, info_.tcb_bytes, data_end_);
    Parser parser(info_, palette);
    // Every element that can become a record: of a converted type and
    // long enough for a graphic element (so at most one record a 36 bytes).
    std::size_t candidates = 0;
    for (std::size_t at = info_.tcb_bytes; at + 4 <= data_end_;) {
      const std::size_t size = 4 + 2 * static_cast<std::size_t>(GetUint16(d + at + 2));
      // Deleted and unselected elements are counted too, as are the components inside cells and
      // chains, so the count is an upper bound on the records and not their number.
      if (IsConvertedType(d[at + 1] & 0x7F) && size >= 36) ++candidates;
      // The size is at least 4 even when the word count is zero, so the walk moves forward.
      at += size;
    }
    held_.reserve(candidates);
    std::vector<RawElement> group;
    std::size_t at = info_.tcb_bytes;
    while (at + 4 <= data_end_) {
      RawElement head = Raw(at);
      at += head.size;
      group.clear();
      group.push_back(head);
      if (head.type == kElementComplexChain || head.type == kElementComplexShape) {
        // As many components as the header counts; a B-spline component
        // brings its poles, knots and weights along.
        const std::size_t components = head.size >= 40 ? GetUint16(d + head.offset + 38) : 0;
        // The complex bit alone would not show where the chain ends, because the next header may
        // carry the bit as well; the count does. A component without the bit ends the chain early.
        for (std::size_t k = 0; k < components && at + 4 <= data_end_ && (d[at] & 0x80); ++k) {
          RawElement c = Raw(at);
          at += c.size;
          if (!c.deleted) group.push_back(c);
          // The parts of a B-spline do not use up the header's count: a chain that counts 2
          // components may bring many more elements.
          if (c.type == kElementSplineCurve) at = TakeSplineParts(at, group);
        }
      } else if (head.type == kElementSplineCurve) {
        at = TakeSplineParts(at, group);
      } else if (head.type == kElementCellHeader) {
        // A cell: its elements follow with the complex bit set; each is
        // read as an element of its own (nested cells unfolded).
        while (at + 4 <= data_end_ && (d[at] & 0x80)) {
          RawElement c = Raw(at);
          at += c.size;
          if (!c.deleted) group.push_back(c);
        }
        // A deleted cell takes its contents with it; `at` already lies past them.
        if (head.deleted) continue;
        // The cell's own type and level are not tested against the options; ReadCell tests each
        // element inside.
        if (!ReadCell(head, group, parser)) return false;
        continue;
      } else if (ReadsComponents(head.type)) {
        while (at + 4 <= data_end_ && (d[at] & 0x80)) {
          RawElement c = Raw(at);
          at += c.size;
          if (!c.deleted) group.push_back(c);
        }
      }
      // Components without their header, deleted elements, and elements
      // not asked for are passed over. (Some writers mark complex headers
      // with the complex bit too.)
      if ((head.complex && !ReadsComponents(head.type)) || head.deleted || !IsConvertedType(head.type)) continue;
      if (!options_.SelectsType(head.type)) continue;
      // An element on level 0 is taken only when the whole level mask is set.
      if (head.level == 0 ? !AllLevels() : !options_.SelectsLevel(head.level)) continue;
      // Within the reserve, so the records never move once made; an element
      // too short to have been counted fails its conversion.
      TranslatorElement scratch;
      TranslatorElement& element = held_.size() < held_.capacity() ? held_.emplace_back() : scratch;
      if (!parser.Convert(group, element, error_)) return false;
      // A conversion that succeeds with the block full would lose its record in the scratch, so
      // the read fails instead of dropping an element silently.
      if (&element == &scratch) {
        error_ = "damaged element at byte " + std::to_string(head.offset);
        return false;
      }
    }
    return true;
  }

  // The elements of a cell (`cell[0]` its header, the rest its components
  // in file order) as elements of their own: simple elements alone,
  // complex chains and shapes with the components they count, B-spline
  // curves with their poles, knots and weights. A component on level 0
  // takes the cell's level. An element of a kind no record holds (text,
  // nested cell headers) is passed over.
  bool ReadCell(const RawElement& cell, const std::vector<RawElement>& items, Parser& parser) {
    std::vector<RawElement> sub;
    // Item 0 is the cell header itself.
    std::size_t i = 1;
    while (i < items.size()) {
      RawElement head = items[i++];
      // Only the head takes over the cell's level; components inside a chain or solid keep the
      // level they were stored with.
      if (head.level == 0) head.level = cell.level;
      sub.clear();
      sub.push_back(head);
      if (head.type == kElementComplexChain || head.type == kElementComplexShape) {
        const std::size_t components = head.size >= 40 ? GetUint16(head.p + 38) : 0;
        for (std::size_t k = 0; k < components && i < items.size(); ++k) {
          sub.push_back(items[i++]);
          if (sub.back().type == kElementSplineCurve)
            while (i < items.size() && (items[i].type == kElementSplinePole || items[i].type == kElementSplineKnot ||
                                        items[i].type == kElementSplineWeight))
              sub.push_back(items[i++]);
        }
      } else if (head.type == kElementSplineCurve) {
        while (i < items.size() && (items[i].type == kElementSplinePole || items[i].type == kElementSplineKnot ||
                                    items[i].type == kElementSplineWeight))
          sub.push_back(items[i++]);
      } else if (head.type == kElementSurfaceHeader || head.type == kElementSolidHeader) {
        // No count is read for a surface or solid: it takes everything up to the next cell,
        // surface or solid header, or the end of the cell.
        while (i < items.size() && items[i].type != kElementCellHeader && items[i].type != kElementSurfaceHeader &&
               items[i].type != kElementSolidHeader)
          sub.push_back(items[i++]);
      }
      // The filters come after the components have been taken, so an unselected chain's parts do
      // not turn into elements of their own.
      if (!IsConvertedType(head.type) || !options_.SelectsType(head.type)) continue;
      if (head.level == 0 ? !AllLevels() : !options_.SelectsLevel(head.level)) continue;
      TranslatorElement scratch;
      TranslatorElement& element = held_.size() < held_.capacity() ? held_.emplace_back() : scratch;
      if (!parser.Convert(sub, element, error_)) return false;
      if (&element == &scratch) {
        error_ = "damaged element at byte " + std::to_string(head.offset);
        return false;
      }
    }
    return true;
  }

  // Takes the pole, knot and weight elements that follow a B-spline curve
  // header at `at` into the group; returns the position after them.
  std::size_t TakeSplineParts(std::size_t at, std::vector<RawElement>& group) const {
    const std::uint8_t* d = data_.data();
    while (at + 4 <= data_end_ && (d[at] & 0x80)) {
      const int type = d[at + 1] & 0x7F;
      // The first element that is not a pole, knot or weight stays unread, and the caller goes on
      // from it.
      if (type != kElementSplinePole && type != kElementSplineKnot && type != kElementSplineWeight) break;
      RawElement c = Raw(at);
      at += c.size;
      if (!c.deleted) group.push_back(c);
    }
    return at;
  }

  bool AllLevels() const {
    for (std::uint16_t w : options_.level_mask)
      if (w != 0xFFFF) return false;
    return true;
  }

  // Decodes the four-byte header at `at`, which must lie at least four bytes before data_end_.
  // Nothing is copied: the result points into data_.
  RawElement Raw(std::size_t at) const {
    const std::uint8_t* p = data_.data() + at;
    RawElement e;
    e.p = p;
    e.offset = at;
    // The word count leaves out the first four bytes: 28 words mean 4 + 56 = 60 bytes, the size of
    // a plain 3-D line.
    e.size = 4 + 2 * static_cast<std::size_t>(GetUint16(p + 2));
    e.level = p[0] & 0x3F;
    e.complex = (p[0] & 0x80) != 0;
    e.type = p[1] & 0x7F;
    e.deleted = (p[1] & 0x80) != 0;
    return e;
  }

  std::vector<std::uint8_t> data_;
  // Offset of the end marker, or the data's size when there is none; the walks stop here.
  std::size_t data_end_ = 0;
  FileInfo info_;
  // The records of the last read, in one block (reserved for every element
  // that could be one, so that the pointers handed out stay valid).
  std::vector<TranslatorElement> held_;
};

}  // namespace

bool ParseControlBlock(const std::uint8_t* d, std::size_t size, FileInfo& info, std::string& error) {
  // The masks leave the complex and deleted bits out of the test, so only level 8 and the type
  // matter.
  if (size < 4 || !((d[0] & 0x3F) == 8 && (d[1] & 0x7F) == kElementControlBlock)) {
    error = "not a DGN design file (no control block at its start)";
    return false;
  }
  const std::size_t tcb = 4 + 2 * static_cast<std::size_t>(GetUint16(d + 2));
  // The highest field read below, the origin, ends at 1240 + 24 = 1264, so a block of at least
  // 1536 bytes that fits the data covers every fixed offset.
  if (tcb < kTcbBytes || tcb > size) {
    error = "not a DGN design file (control block is short)";
    return false;
  }
  // Starts from defaults, so nothing of a file read before stays in `info`.
  info = FileInfo{};
  info.tcb_bytes = tcb;
  info.dimension = (d[kTcbFlags] & 0x40) ? 3 : 2;
  info.subunits_per_master = GetInt32(d + kTcbSubunitsPerMaster);
  info.uor_per_subunit = GetInt32(d + kTcbUorPerSubunit);
  // A file whose units are missing keeps units of resolution as master
  // units, as other readers do.
  const double per_master = static_cast<double>(info.subunits_per_master) * info.uor_per_subunit;
  // With 1000 subunits of 10 units, per_master is 10000 and the scale 0.0001. A zero or negative
  // product falls back to 1.0, which avoids a division by zero and mirrored coordinates.
  info.scale = per_master > 0.0 ? 1.0 / per_master : 1.0;
  for (int k = 0; k < 3; ++k) {
    // Stored in units of resolution and turned into master units once, here; the point conversions
    // subtract it after scaling.
    info.origin[k] = GetDouble(d + kTcbOrigin + 8 * k) * info.scale;
    if (!std::isfinite(info.origin[k])) {
      error = "damaged control block: the global origin is not a number";
      return false;
    }
  }
  DesignFileHeader& h = info.header;
  for (int k = 0; k < 2; ++k) {
    // Bytes outside printable ASCII become blanks, so the unit names can be shown as text.
    const auto clean = [](std::uint8_t c) { return static_cast<char>(c >= 0x20 && c < 0x7F ? c : ' '); };
    h.master_unit[k] = d[kTcbMasterName + k] ? clean(d[kTcbMasterName + k]) : '\0';
    h.sub_unit[k] = d[kTcbSubName + k] ? clean(d[kTcbSubName + k]) : '\0';
  }
  // A name that starts with a zero byte is empty.
  if (!h.master_unit[0]) h.master_unit[1] = '\0';
  if (!h.sub_unit[0]) h.sub_unit[1] = '\0';
  h.master_unit[2] = h.sub_unit[2] = '\0';
  for (int k = 0; k < 3; ++k) h.origin[k] = info.origin[k];
  h.subunits_per_master = info.subunits_per_master;
  h.uor_per_subunit = info.uor_per_subunit;
  h.insunits = -1;
  h.dimension = info.dimension;
  return true;
}

bool WalkElements(const std::uint8_t* d, std::size_t size, std::size_t& end, std::string& error) {
  // Starts at the control block, whose length chains to the next element like any other.
  std::size_t at = 0;
  while (at + 2 <= size) {
    // Tested before the four-byte check, since the marker may be the last two bytes of the data.
    // Data that ends exactly after an element, with no marker, is accepted too.
    if (d[at] == 0xFF && d[at + 1] == 0xFF) break;
    if (at + 4 > size) {
      error = "the element at byte " + std::to_string(at) + " is cut off";
      return false;
    }
    // At most 4 + 2 * 65535 = 131074 bytes and at least 4, so the sum below cannot overflow in
    // practice and the walk moves forward.
    const std::size_t element = 4 + 2 * static_cast<std::size_t>(GetUint16(d + at + 2));
    if (at + element > size) {
      error = "the element at byte " + std::to_string(at) + " runs past the end of the file";
      return false;
    }
    at += element;
  }
  // A single byte after the last whole element is the start of one cut
  // off: the elements that followed are lost.
  if (at + 1 == size) {
    error = "the element at byte " + std::to_string(at) + " is cut off";
    return false;
  }
  end = at;
  return true;
}

Palette FilePalette(const std::uint8_t* d, std::size_t start, std::size_t end) {
  Palette palette = DefaultPalette();
  for (std::size_t at = start; at + 4 <= end;) {
    const std::size_t size = 4 + 2 * static_cast<std::size_t>(GetUint16(d + at + 2));
    // A table counts only on level 1, not deleted, and with room for all 256 entries: 38 + 768 =
    // 806 bytes. A shorter one is ignored and the earlier palette stays.
    if ((d[at + 1] & 0x7F) == kElementColorTable && (d[at] & 0x3F) == 1 && !(d[at + 1] & 0x80) &&
        size >= kColorTableBytes && at + size <= end) {
      palette[255] = {d[at + 38], d[at + 39], d[at + 40]};
      // Entry i starts at byte 41 + 3 * i, so entry 254 ends at byte 805, the last of the table.
      // Each later table replaces the whole palette.
      for (std::size_t i = 0; i < 255; ++i) palette[i] = {d[at + 41 + 3 * i], d[at + 42 + 3 * i], d[at + 43 + 3 * i]};
    }
    at += size;
  }
  return palette;
}

bool ApplySettings(const design_settings::Settings& settings, FileInfo& info, std::string& error) {
  // Absent keys keep what `info` already holds. The origin is written straight into `info`, so a
  // false return can leave it partly changed.
  long subunits = info.subunits_per_master, uor = info.uor_per_subunit;
  if (!design_settings::GetInt(settings, "subunits_per_master", 1, 1000000, subunits, error) ||
      !design_settings::GetInt(settings, "uor_per_subunit", 1, 1000000, uor, error) ||
      !design_settings::GetDoubles(settings, "origin", info.origin, 3, error))
    return false;
  // Multiplied as double, because each factor may be 1000000 and their product, 10^12, would
  // overflow a 32-bit long. 100000 * 10000 = 10^9 passes.
  if (static_cast<double>(subunits) * uor > 2147483647.0) {
    error = "units of resolution per master unit must stay below 2^31";
    return false;
  }
  info.subunits_per_master = static_cast<std::int32_t>(subunits);
  info.uor_per_subunit = static_cast<std::int32_t>(uor);
  for (const char* key : {"master_unit", "sub_unit"}) {
    const auto it = settings.find(key);
    if (it == settings.end()) continue;
    // Two characters and the closing zero written below fill indexes 0 to 2 of the name.
    if (it->second.size() > 2) {
      error = std::string("setting ") + key + " must be at most two characters";
      return false;
    }
    char* name = std::string(key) == "master_unit" ? info.header.master_unit : info.header.sub_unit;
    // An empty value is allowed and gives an empty name.
    name[0] = it->second.size() > 0 ? it->second[0] : '\0';
    name[1] = it->second.size() > 1 ? it->second[1] : '\0';
    name[2] = '\0';
  }
  return true;
}

}  // namespace dgn

// Gives null instead of throwing when the memory for the object cannot be had.
DesignReader* NewDgnReader() { return new (std::nothrow) dgn::DgnReader; }
