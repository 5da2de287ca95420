// The design-file writer of the scene export.
#include "exchange/design/reference/reference_export.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "exchange/design/reference/reference_access.h"
#include "exchange/design/reference/reference_list.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"
#include "shading/color_word.h"

int g_cadExportLevel = 0;
std::int32_t g_cadLineStringNumber = 0;

namespace {

// The level written: design files number their levels 1 to 63; the
// dialog's level 0 (none picked) writes level 1, which every reader
// selecting levels takes.
std::int32_t export_level() { return g_cadExportLevel >= 1 && g_cadExportLevel <= 63 ? g_cadExportLevel : 1; }

ColorWord vertex_color(const float* colors, int has_colors, int v) {
  ColorWord w = 0;
  if (has_colors && colors)
    PackColorWord(colors[4 * v], colors[4 * v + 1], colors[4 * v + 2], &w);
  else
    PackColorWord(0.5f, 1.0f, 0.0f, &w);
  return w;
}

// Whether the triangle of the three positions at `v` (x, y, z each) has no
// area: the cross product of two of its sides is exactly zero.
bool zero_area(const float* v) {
  const double a[3] = {double(v[3]) - v[0], double(v[4]) - v[1], double(v[5]) - v[2]};
  const double b[3] = {double(v[6]) - v[0], double(v[7]) - v[1], double(v[8]) - v[2]};
  return a[1] * b[2] - a[2] * b[1] == 0.0 && a[2] * b[0] - a[0] * b[2] == 0.0 && a[0] * b[1] - a[1] * b[0] == 0.0;
}

}  // namespace

CadWriterFactory& cad_writer_factory() {
  static CadWriterFactory factory = CreateDesignWriter;
  return factory;
}

CCadFile::~CCadFile() { Abandon(); }

void CCadFile::Abandon() {
  if (writer_) writer_->Release();  // an open file is abandoned: nothing is left
  writer_ = nullptr;
}

void CCadFile::PlaceDataset(const Dataset* dataset) {
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
  if (dataset && dataset->grid) {
    // Where the grid stands (model/placement.h), in double precision: its
    // matrix (shift included) and then the translation to its origin, z
    // exaggerated as drawn: T(E origin) M.
    const Grid* g = dataset->grid;
    const double origin[3] = {g->origin[0], g->origin[1], g->origin[2] * z_scale};
    VMgrid_matrix(g, m);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[4 * r + c] += origin[r] * m[12 + c];
  }
  SetPlacement(m);
}

void CCadFile::SetPlacement(const double matrix[16]) {
  placed_ = false;
  for (int i = 0; i < 16; ++i) {
    placement_[i] = matrix[i];
    if (matrix[i] != ((i % 5 == 0) ? 1.0 : 0.0)) placed_ = true;
  }
}

DesignPoint CCadFile::Exported(const float* vertex, double s) const {
  return placed(vertex[0], vertex[1], static_cast<double>(vertex[2]) * z_scale, s);
}

DesignPoint CCadFile::placed(double x, double y, double z, double s) const {
  if (placed_) {
    // As the views draw it: the dataset's transform, with the division of
    // projective coordinates.
    const double* m = placement_;
    const double w = m[12] * x + m[13] * y + m[14] * z + m[15];
    const double px = (m[0] * x + m[1] * y + m[2] * z + m[3]) / w;
    const double py = (m[4] * x + m[5] * y + m[6] * z + m[7]) / w;
    const double pz = (m[8] * x + m[9] * y + m[10] * z + m[11]) / w;
    x = px, y = py, z = pz;
  }
  return Written(x, y, z, s, s);
}

// The range: the box of every dataset's grid as the export draws it (its
// corners exaggerated by `z_factor` and placed), in the file's units; the
// workspace's world box when no dataset has a grid.
void CCadFile::scene_range(float z_factor, DesignRange& range) {
  const double s = 1.0 / (unit_factor_ * unit_count_);
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  if (!ws) return;
  double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  auto take = [&](const DesignPoint& p) {
    const double v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], v[k]), high[k] = std::max(high[k], v[k]);
  };
  Dataset* head = ws->datasets;
  for (Dataset* d = head; d; d = d->next) {
    if (d->grid && d->grid->type != kGridLinear) {
      PlaceDataset(d);
      float corners[8][3];
      VMbox_corners(corners, d->grid->box);
      for (const auto& c : corners) take(placed(c[0], c[1], static_cast<double>(c[2]) * z_factor, s));
    }
    if (d->next == head) break;
  }
  PlaceDataset(nullptr);
  if (!(low[0] <= high[0])) {
    const double* b = ws->world_box;
    take(Written(b[0], b[1], b[2], s, s * z_factor));
    take(Written(b[3], b[4], b[5], s, s * z_factor));
  }
  for (int k = 0; k < 3; ++k) {
    range.low[k] = low[k];
    range.high[k] = high[k];
  }
}

int CCadFile::Create(const std::string& path, const std::string& seed, float z_factor) {
  Abandon();
  write_error_ = 0;
  last_error_.clear();
  written_ = 0;
  unit_factor_ = 1.0;
  unit_count_ = 1.0;
  z_units_ratio_ = 1.0;
  offset_[0] = offset_[1] = offset_[2] = 0.0;
  PlaceDataset(nullptr);
  const int kind = GetDesignFileKind(path);
  if (kind != kDesignKindDgn && kind != kDesignKindDxf) {
    if (kind == kDesignKindDwg) {
      RCfatalerr(DesignComponentName(kind, true), context_, kDesignComponentUnavailable, path.c_str(), 0);
      last_error_ = "no component writes DWG drawings";
    }
    return kStatusDesignNoComponent;
  }
  settings_path_ = DesignSettingsPath(kind);
  seed_path_ = seed;
  if (seed_path_.empty() && kind == kDesignKindDgn && quandor::sys::regular_file_size(DesignSeedPath().c_str()) > 0)
    seed_path_ = DesignSeedPath();
  DesignWriter* w = nullptr;
  const int created = cad_writer_factory()(kind, context_, &w);
  if (created < 0 || !w) {
    RCfatalerr(DesignComponentName(kind, true), context_, created, path.c_str(), 0);
    last_error_ = "the " + DesignComponentName(kind, true) + " component cannot be created";
    return kStatusDesignUnreadable;
  }
  writer_ = w;
  auto refuse = [this] {
    last_error_ = writer_->LastError();
    Abandon();
    return kStatusDesignUnreadable;
  };
  if (!LoadDesignSettings(writer_, kind)) return refuse();
  if (writer_->Create(path, 0, seed_path_.empty() ? nullptr : seed_path_.c_str()) != 0) return refuse();
  // The file holds working coordinates (storage / storage units + origin)
  // in its own unit: a DGN file in its seed's master unit, a drawing in
  // the working unit, which the range names for the writer to put in the
  // drawing's header. A CAD program shows the model at its real size, and
  // an attach brings it back where it was drawn (the inverse of
  // DesignStorageMap). Working units that give no usable map leave the
  // scene's storage units as they are.
  int unit_id = 0;
  double k_xy = 1.0, k_z = 1.0;  // one file unit in working units
  if (kind == kDesignKindDgn) {
    const DesignFileHeader* h = writer_->GetHeader();
    if (h && h->master_unit[0]) {
      const char name[3] = {h->master_unit[0], h->master_unit[1], 0};
      if (!GetUnitId(0, 1, name, &unit_id)) unit_id = 0;
    }
    DgnUnitInWorkingUnits(h, &k_xy, &k_z);
  } else if (!GetUnitId(0, 1, VMworking_units().xy_unit_name.c_str(), &unit_id)) {
    unit_id = 0;
  }
  DesignStorageMap map;
  if (!DesignToStorageMap(k_xy, k_z, &map)) k_xy = 1.0;
  unit_factor_ = k_xy;
  unit_count_ = map.scale[0] / k_xy;
  z_units_ratio_ = map.scale[0] / map.scale[2];
  for (int i = 0; i < 3; ++i) offset_[i] = -map.shift[i] / map.scale[i];
  DesignRange range;
  range.unit_id = unit_id;
  scene_range(z_factor, range);
  if (writer_->SetRange(kDesignSelector3d, range) != 0) return refuse();
  return kStatusSuccess;
}

int CCadFile::Close() {
  if (!writer_) return kStatusSuccess;
  int st = kStatusSuccess;
  if (write_error_ != 0) {
    st = kStatusDesignNotStarted;  // the file is abandoned below
  } else if (!writer_->Close()) {
    last_error_ = writer_->LastError();
    st = kStatusDesignNotStarted;
  }
  writer_->Release();
  writer_ = nullptr;
  return st;
}

int CCadFile::write(TranslatorElement* const* records, int count) {
  if (!writer_) return kDesignErrorState;
  if (write_error_ != 0) return write_error_;  // the file is spoilt already
  if (quandor::sys::fail::io_fails(quandor::sys::fail::kWrite)) {
    write_error_ = kDesignErrorWrite;
    last_error_ = "writing failed";
    return write_error_;
  }
  const int r = writer_->WriteElements(kDesignSelector3d, count, records, 0, 0);
  if (r != 0) {
    write_error_ = r;
    last_error_ = writer_->LastError();
    return r;
  }
  written_ += count;
  return kStatusSuccess;
}

int CCadFile::write_shapes(const StripCapture& strip, int has_colors, bool filled) {
  const int n = strip.count;
  if (n < 3 || !strip.positions) return kStatusSuccess;
  if (!writer_) return kDesignErrorState;
  if (write_error_ != 0) return write_error_;
  const double s = 1.0 / (unit_factor_ * unit_count_);
  std::vector<TranslatorElement> records;
  std::vector<TranslatorElement*> pointers;
  try {
    if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
    records.resize(static_cast<std::size_t>(n) - 2);
    pointers.resize(records.size());
  } catch (const std::bad_alloc&) {
    write_error_ = kDesignErrorMemory;
    last_error_ = "not enough memory";
    return write_error_;
  }
  const float* p = strip.positions;
  std::size_t count = 0;
  for (int k = 0; k + 2 < n; ++k) {
    // A filled face of no area (two corners in one place or all three on a
    // line, as where an isosurface passes through lattice nodes) fills
    // nothing and is no valid face for the readers of the file: it is left
    // out.
    if (filled && zero_area(p + 3 * k)) continue;
    TranslatorElement& r = records[count];
    r.type = kElementLineString;
    DesignPointList list;
    list.form = filled ? 2 : 1;
    list.closure = 1;
    list.points.reserve(4);
    for (int v : {k, k + 1, k + 2, k}) list.points.push_back(Exported(p + 3 * v, s));
    r.geometry = std::move(list);
    r.color = vertex_color(strip.colors, has_colors, k == 0 ? 0 : k + 2);
    r.fill_color = filled ? r.color : 0;
    r.shape_code = 13;
    r.level = export_level();
    pointers[count++] = &r;
  }
  if (count == 0) return kStatusSuccess;
  return write(pointers.data(), static_cast<int>(count));
}

int CCadFile::WriteTriangleStrips(const StripCapture& strip, int, int has_colors) {
  return write_shapes(strip, has_colors, true);
}

int CCadFile::WriteTriangles(const StripCapture& strip, int, int has_colors) {
  return write_shapes(strip, has_colors, false);
}

int CCadFile::WriteLineString(const LineCapture& lines, int has_colors) {
  const int n = lines.count;
  if (n < 2 || !lines.positions) return kStatusSuccess;  // no line to draw
  if (!writer_) return kDesignErrorState;
  if (write_error_ != 0) return write_error_;
  const double s = 1.0 / (unit_factor_ * unit_count_);
  TranslatorElement r;
  r.type = kElementLineString;
  DesignPointList list;
  try {
    if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
    list.points.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    write_error_ = kDesignErrorMemory;
    last_error_ = "not enough memory";
    return write_error_;
  }
  // Positions are scaled as they are; the writer rounds them to its units
  // of resolution.
  const float* p = lines.positions;
  for (int v = 0; v < n; ++v) list.points.push_back(Exported(p + 3 * v, s));
  list.form = 1;
  list.closure = 0;
  r.geometry = std::move(list);
  r.color = vertex_color(lines.colors, has_colors, 0);
  r.line_string_flag = 1;
  r.level = export_level();
  r.number = ++g_cadLineStringNumber;
  TranslatorElement* one = &r;
  return write(&one, 1);
}

long long CadEstimateStartBytes(int kind) {
  switch (kind) {
    case kDesignKindDgn: return 15872;
    case kDesignKindDxf: return 5277;
    case kDesignKindDwg: return 59569;
    default: return 0;
  }
}

long long CadEstimateStripBytes(int kind, int n, int shape_flag) {
  const long long triangles = std::max(n - 2, 0);
  switch (kind) {
    case kDesignKindDgn: return 36 * triangles + (shape_flag ? 32 : 46);
    case kDesignKindDxf: return 144 * triangles + 111;
    case kDesignKindDwg: return 432 * triangles + 111;
    default: return 0;
  }
}

long long CadEstimateLineBytes(int n, int shape_flag) { return 12LL * std::max(n, 0) + (shape_flag ? 32 : 0); }

long long CadEstimateBlocks(long long bytes) { return bytes / 512 + 1; }
