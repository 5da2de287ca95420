// The DGN writer component: writes line strings and shapes (and lines) into
// a 3-D DGN version 7 file.
//
// The file starts with the seed's elements (its control block, colour table
// and drawing) or, without a seed, with a control block of the settings'
// units and origin and the default colour table. Coordinates in master
// units relative to the global origin are rounded to units of resolution,
// which a DGN file keeps as 32-bit integers: the design plane reaches
// 2^31 - 1 units of resolution from the global origin. A file made without
// a seed whose range does not fit the plane around the settings' origin
// takes the range's centre (in whole master units) as its global origin,
// so that a scene at map coordinates fits; a seed's origin is kept, and a
// coordinate beyond its plane fails the element with the plane's reach.
// a line string or shape of more than 101 points becomes a complex chain or
// complex shape of line strings sharing their end points. Every element's
// range holds all its points. The file is written beside its path and
// renamed onto it by Close.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/design/component_base.h"
#include "exchange/design/components.h"
#include "exchange/design/design_io.h"
#include "exchange/design/design_settings.h"
#include "exchange/design/dgn/dgn_codec.h"
#include "exchange/design/dgn/dgn_format.h"

namespace dgn {

namespace {

constexpr std::uint64_t kMaxSeedBytes = std::uint64_t{1} << 31;

struct IntPoint {
  std::int32_t v[3];
};

void PutRange(std::uint8_t* p, const IntPoint& low, const IntPoint& high) {
  for (int k = 0; k < 3; ++k) {
    PutInt32(p + 4 + 4 * k, static_cast<std::int32_t>(static_cast<std::uint32_t>(low.v[k]) ^ 0x80000000u));
    PutInt32(p + 16 + 4 * k, static_cast<std::int32_t>(static_cast<std::uint32_t>(high.v[k]) ^ 0x80000000u));
  }
}

class DgnWriter final : public design_component::WriterBase {
 protected:
  std::initializer_list<const char*> SettingsKeys() const override { return kSettingsKeys; }

  bool ApplySettings(const design_settings::Settings& settings) override {
    FileInfo info = defaults_;
    if (!dgn::ApplySettings(settings, info, error_)) return false;
    defaults_ = info;
    return true;
  }

  int Begin(const char* seed) override {
    head_.clear();
    seeded_ = seed != nullptr;
    head_pending_ = false;
    if (seed) {
      const int result = ReadSeed(seed, head_);
      if (result != 0) return result;
    } else {
      info_ = defaults_;
      MakeHead(head_);
    }
    header_ = info_.header;
    per_master_ = static_cast<double>(info_.subunits_per_master) * info_.uor_per_subunit;
    if (!(per_master_ > 0.0)) per_master_ = 1.0;
    color_cache_.clear();
    return 0;
  }

  bool Opened() override {
    // Without a seed the control block waits for the range, which may move
    // the global origin.
    head_pending_ = true;
    return seeded_ ? PutHead() : true;
  }

  bool PutHead() {
    if (!head_pending_) return true;
    head_pending_ = false;
    const bool ok = Put(head_.data(), head_.size());
    head_.clear();
    head_.shrink_to_fit();
    return ok;
  }

  void RangeTaken() override {
    if (seeded_ || !head_pending_) return;
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
      if (InPlane(range_.low[k], k) && InPlane(range_.high[k], k)) continue;
      info_.origin[k] = -std::nearbyint(0.5 * (range_.low[k] + range_.high[k]));
      moved = true;
    }
    if (!moved) return;
    MakeHead(head_);
    header_ = info_.header;
  }

  // Whether a coordinate (master units) lies in the design plane around
  // the global origin on axis k.
  bool InPlane(double c, int k) const {
    const double v = std::nearbyint((c + info_.origin[k]) * per_master_);
    return v >= -2147483647.0 && v <= 2147483647.0;
  }

  bool Finish() override {
    if (!PutHead()) return false;
    const std::uint8_t end[2] = {0xFF, 0xFF};
    return Put(end, 2);
  }

 private:
  int ReadSeed(const char* seed, std::vector<std::uint8_t>& head) {
    std::vector<std::uint8_t> data;
    std::string why;
    std::size_t end = 0;
    if (!design_io::ReadWholeFile(seed, data, why, kMaxSeedBytes) ||
        !ParseControlBlock(data.data(), data.size(), info_, why) || !WalkElements(data.data(), data.size(), end, why)) {
      error_ = "cannot use the seed file: " + why;
      return kDesignErrorSeed;
    }
    if (info_.dimension != 3) {
      error_ = "cannot use the seed file " + std::string(seed) + ": it is a 2-D design file";
      return kDesignErrorSeed;
    }
    palette_ = FilePalette(data.data(), info_.tcb_bytes, end);
    data.resize(end);
    head = std::move(data);
    return 0;
  }

  // The control block and colour table of a file made without a seed.
  void MakeHead(std::vector<std::uint8_t>& head) {
    head.assign(kTcbBytes + kColorTableBytes, 0);
    std::uint8_t* t = head.data();
    t[0] = 8;
    t[1] = 9;
    PutUint16(t + 2, (kTcbBytes - 4) / 2);
    t[kTcbFlags] |= 0x40;
    PutInt32(t + kTcbSubunitsPerMaster, info_.subunits_per_master);
    PutInt32(t + kTcbUorPerSubunit, info_.uor_per_subunit);
    for (int k = 0; k < 2; ++k) {
      t[kTcbMasterName + k] = static_cast<std::uint8_t>(info_.header.master_unit[k]);
      t[kTcbSubName + k] = static_cast<std::uint8_t>(info_.header.sub_unit[k]);
    }
    const double per_master = static_cast<double>(info_.subunits_per_master) * info_.uor_per_subunit;
    for (int k = 0; k < 3; ++k) PutDouble(t + kTcbOrigin + 8 * k, info_.origin[k] * per_master);
    info_.tcb_bytes = kTcbBytes;
    info_.dimension = 3;
    info_.scale = 1.0 / per_master;
    DesignFileHeader& h = info_.header;
    for (int k = 0; k < 3; ++k) h.origin[k] = info_.origin[k];
    h.subunits_per_master = info_.subunits_per_master;
    h.uor_per_subunit = info_.uor_per_subunit;
    h.insunits = -1;
    h.dimension = 3;

    palette_ = DefaultPalette();
    std::uint8_t* c = t + kTcbBytes;
    c[0] = 1;  // level 1
    c[1] = 5;  // group data: colour table
    PutUint16(c + 2, (kColorTableBytes - 4) / 2);
    PutUint16(c + 30, (kColorTableBytes - 32) / 2);
    c[38] = palette_[255][0], c[39] = palette_[255][1], c[40] = palette_[255][2];
    for (int i = 0; i < 255; ++i)
      for (int k = 0; k < 3; ++k) c[41 + 3 * i + k] = palette_[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
  }

  int ColorIndex(ColorWord word) {
    const auto hit = color_cache_.find(word);
    if (hit != color_cache_.end()) return hit->second;
    const std::uint32_t w = static_cast<std::uint32_t>(word < 0 ? -static_cast<std::int64_t>(word) : word);
    const int r = w & 0xFF, g = (w >> 8) & 0xFF, b = (w >> 16) & 0xFF;
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < 256; ++i) {
      const auto& p = palette_[static_cast<std::size_t>(i)];
      const long dr = p[0] - r, dg = p[1] - g, db = p[2] - b;
      const long distance = dr * dr + dg * dg + db * db;
      if (best_distance < 0 || distance < best_distance) best = i, best_distance = distance;
    }
    if (color_cache_.size() > 4096) color_cache_.clear();
    color_cache_[word] = best;
    return best;
  }

  bool ToUor(const DesignPoint& p, IntPoint& q) {
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      const double v = std::nearbyint((c[k] + info_.origin[k]) * per_master_);
      if (!(v >= -2147483647.0 && v <= 2147483647.0)) {
        char reach[64];
        std::snprintf(reach, sizeof reach, "%.10g", 2147483647.0 / per_master_);
        error_ = "a coordinate lies outside the design plane of the file's units (they reach " + std::string(reach) +
                 " master units from the file's global origin)";
        return false;
      }
      q.v[k] = static_cast<std::int32_t>(v);
    }
    return true;
  }

  struct Style {
    int level = 1;
    int color = 0;
    int weight = 0;
    int graphic_group = 0;
    int fill = -1;
  };

  // Fills the display header of an element of `size` bytes whose fixed
  // part ends at `fixed` (a fill linkage, when asked, follows it).
  void Header(std::uint8_t* e, int type, std::size_t size, std::size_t fixed, const Style& style, bool component,
              const IntPoint& low, const IntPoint& high) {
    e[0] = static_cast<std::uint8_t>(style.level | (component ? 0x80 : 0));
    e[1] = static_cast<std::uint8_t>(type);
    PutUint16(e + 2, static_cast<std::uint16_t>((size - 4) / 2));
    PutRange(e, low, high);
    PutUint16(e + 28, static_cast<std::uint16_t>(style.graphic_group));
    PutUint16(e + 30, static_cast<std::uint16_t>((fixed - 32) / 2));
    PutUint16(e + 32, fixed < size ? kPropertyAttributes : 0);
    e[34] = static_cast<std::uint8_t>(style.weight << 3);
    e[35] = static_cast<std::uint8_t>(style.color);
    if (fixed < size) {
      // Shape fill: a user linkage of 16 bytes holding the fill colour.
      std::uint8_t* l = e + fixed;
      l[0] = 7, l[1] = 0x10, l[2] = kLinkageShapeFill & 0xFF, l[3] = 0;
      l[4] = 2, l[5] = 8, l[6] = 1;
      l[8] = static_cast<std::uint8_t>(style.fill);
    }
  }

  void Bounds(const IntPoint* p, std::size_t n, IntPoint& low, IntPoint& high) {
    low = high = p[0];
    for (std::size_t i = 1; i < n; ++i)
      for (int k = 0; k < 3; ++k) low.v[k] = std::min(low.v[k], p[i].v[k]), high.v[k] = std::max(high.v[k], p[i].v[k]);
  }

  // Appends a line string or shape element of n <= 101 points.
  void AppendPoints(int type, const IntPoint* p, std::size_t n, const Style& style, bool component) {
    const std::size_t fixed = 38 + 12 * n;
    const std::size_t size = fixed + (style.fill >= 0 ? 16 : 0);
    const std::size_t at = out_.size();
    out_.resize(at + size, 0);
    std::uint8_t* e = out_.data() + at;
    IntPoint low, high;
    Bounds(p, n, low, high);
    Header(e, type, size, fixed, style, component, low, high);
    PutUint16(e + 36, static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) PutInt32(e + 38 + 12 * i + 4 * k, p[i].v[k]);
  }

  int WriteOne(const TranslatorElement& element) override {
    if (!PutHead()) return kDesignErrorWrite;
    Style style;
    if (element.level < 0 || element.level > 63) {
      error_ = "level " + std::to_string(element.level) + " is not a DGN level (1 to 63)";
      return kDesignErrorArgument;
    }
    style.level = element.level == 0 ? 1 : element.level;
    style.color = ColorIndex(element.color);
    style.weight = std::clamp(static_cast<int>(std::lround(std::isfinite(element.weight) ? element.weight : 0.0)), 0, 31);
    style.graphic_group = std::clamp(element.graphic_group, 0, 65535);

    points_.clear();
    bool shape = false;
    if (element.type == kElementLine) {
      const DesignLine* line = std::get_if<DesignLine>(&element.geometry);
      if (!line) return WrongGeometry(element);
      IntPoint a, b;
      if (!ToUor(line->start, a) || !ToUor(line->end, b)) return kDesignErrorArgument;
      out_.clear();
      const std::size_t at = out_.size();
      out_.resize(at + 60, 0);
      std::uint8_t* e = out_.data() + at;
      const IntPoint ends[2] = {a, b};
      IntPoint low, high;
      Bounds(ends, 2, low, high);
      Header(e, kElementLine, 60, 60, style, false, low, high);
      for (int k = 0; k < 3; ++k) PutInt32(e + 36 + 4 * k, a.v[k]), PutInt32(e + 48 + 4 * k, b.v[k]);
      return Flush();
    }
    const DesignPointList* list = std::get_if<DesignPointList>(&element.geometry);
    if (element.type != kElementLineString || !list) return WrongGeometry(element);
    points_.reserve(list->points.size() + 1);
    for (const DesignPoint& p : list->points) {
      IntPoint q;
      if (!ToUor(p, q)) return kDesignErrorArgument;
      points_.push_back(q);
    }
    shape = element.shape_code == 13 || list->closure == 1;
    if (shape && points_.size() >= 2) {
      const IntPoint& f = points_.front();
      const IntPoint& l = points_.back();
      if (f.v[0] != l.v[0] || f.v[1] != l.v[1] || f.v[2] != l.v[2]) points_.push_back(f);
    }
    // A single point cannot be drawn as a DGN element; it is passed over.
    if (points_.size() < 2) return 0;
    if (shape && (list->form == 2 || element.fill_color != 0))
      style.fill = ColorIndex(element.fill_color != 0 ? element.fill_color : element.color);

    out_.clear();
    const std::size_t n = points_.size();
    if (n <= static_cast<std::size_t>(kMaxPointsPerElement)) {
      AppendPoints(shape ? kElementShape : kElementLineString, points_.data(), n, style, false);
      return Flush();
    }
    // Complex chain or shape: line strings of up to 101 points, each
    // starting where the previous one ended.
    const std::size_t step = kMaxPointsPerElement - 1;
    const std::size_t pieces = (n - 1 + step - 1) / step;
    const std::size_t header_fixed = 40 + 8;
    const std::size_t header_size = header_fixed + (style.fill >= 0 ? 16 : 0);
    out_.resize(header_size, 0);
    Style piece_style = style;
    piece_style.fill = -1;
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::size_t first = i * step;
      const std::size_t count = std::min(step + 1, n - first);
      AppendPoints(kElementLineString, points_.data() + first, count, piece_style, true);
    }
    const std::size_t component_words = (out_.size() - header_size) / 2;
    if (component_words + (header_size - 38) / 2 > 65535) {
      error_ = "a line string of " + std::to_string(n) + " points is too long for one complex element";
      return kDesignErrorArgument;
    }
    IntPoint low, high;
    Bounds(points_.data(), n, low, high);
    std::uint8_t* h = out_.data();
    // The zero linkage fills the header out to its 48 bytes, like other
    // writers do; the fill linkage (shapes) follows it.
    Header(h, shape ? kElementComplexShape : kElementComplexChain, header_size, header_fixed, style, false, low, high);
    PutUint16(h + 30, static_cast<std::uint16_t>((40 - 32) / 2));
    PutUint16(h + 32, kPropertyAttributes);
    if (style.fill >= 0) {
      std::uint8_t* l = h + header_fixed;
      std::fill(h + 40, h + header_fixed, 0);
      l[0] = 7, l[1] = 0x10, l[2] = kLinkageShapeFill & 0xFF, l[3] = 0, l[4] = 2, l[5] = 8, l[6] = 1;
      l[8] = static_cast<std::uint8_t>(style.fill);
    }
    PutUint16(h + 36, static_cast<std::uint16_t>(component_words + (header_size - 38) / 2));
    PutUint16(h + 38, static_cast<std::uint16_t>(pieces));
    return Flush();
  }

  int WrongGeometry(const TranslatorElement& element) {
    error_ = "cannot write an element of type " + std::to_string(element.type) +
             " (the writer takes line strings and shapes of type 4, and lines of type 3)";
    return kDesignErrorArgument;
  }

  int Flush() { return Put(out_.data(), out_.size()) ? 0 : kDesignErrorWrite; }

  FileInfo defaults_ = [] {
    FileInfo f;
    f.subunits_per_master = 1000;
    f.uor_per_subunit = 10;
    f.header.master_unit[0] = 'm';
    f.header.master_unit[1] = ' ';
    f.header.sub_unit[0] = 'm';
    f.header.sub_unit[1] = 'm';
    return f;
  }();
  FileInfo info_;
  double per_master_ = 1.0;
  Palette palette_{};
  std::unordered_map<ColorWord, int> color_cache_;
  std::vector<std::uint8_t> head_;
  bool seeded_ = false;
  bool head_pending_ = false;  // the control block is not written yet
  std::vector<IntPoint> points_;
  std::vector<std::uint8_t> out_;
};

}  // namespace

}  // namespace dgn

DesignWriter* NewDgnWriter() { return new (std::nothrow) dgn::DgnWriter; }
