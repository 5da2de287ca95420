// The list of attached design files: slots, freeing and extents.
#include "exchange/design/reference/reference_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "exchange/design/reference/reference_access.h"
#include "exchange/design/reference/reference_convert.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "platform/sys/fail_inject.h"

CadReferenceList* g_cadReferenceList = nullptr;
int CadReferenceAttachCount = 0;

namespace {

void empty_box(double box[6]) {
  for (int i = 0; i < 3; ++i) {
    box[i] = 1e38;
    box[i + 3] = -1e38;
  }
}

double dot(const DesignPoint& a, const DesignPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

DesignPoint combined(const DesignPoint& a, double ka, const DesignPoint& b, double kb) {
  return {a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb};
}

// The axes of an ellipse (or arc) under a scale per axis. Its scaled axes
// p and q are conjugate semi-diameters of the image, whose points are
// p cos t + q sin t; its principal axes are the points at t0 and t0 + 90
// degrees where tan 2 t0 = 2 p.q / (p.p - q.q) (t0 the one nearest 0), and
// the angles move back by t0. Without a shear (p.q = 0, as under one scale
// for every axis or an ellipse in a plane of the axes) the axes keep their
// directions.
void scale_ellipse(DesignEllipse& el, const double scale[3]) {
  const DesignPoint p{el.axis_u.x * el.primary * scale[0], el.axis_u.y * el.primary * scale[1],
                      el.axis_u.z * el.primary * scale[2]};
  const DesignPoint q{el.axis_v.x * el.secondary * scale[0], el.axis_v.y * el.secondary * scale[1],
                      el.axis_v.z * el.secondary * scale[2]};
  const double pq = dot(p, q), pp_qq = dot(p, p) - dot(q, q);
  const double quarter = 0.78539816339744830962;
  const double t0 = pq == 0.0 ? 0.0 : pp_qq == 0.0 ? std::copysign(quarter, pq) : 0.5 * std::atan(2.0 * pq / pp_qq);
  const DesignPoint u = combined(p, std::cos(t0), q, std::sin(t0)), v = combined(q, std::cos(t0), p, -std::sin(t0));
  const double lu = std::sqrt(dot(u, u)), lv = std::sqrt(dot(v, v));
  if (!(lu > 0.0) || !(lv > 0.0) || !std::isfinite(lu) || !std::isfinite(lv)) {
    // A flat ellipse (an axis of no length): its lengths take the x scale.
    el.primary *= scale[0];
    el.secondary *= scale[0];
    return;
  }
  el.primary = lu;
  el.secondary = lv;
  el.axis_u = {u.x / lu, u.y / lu, u.z / lu};
  el.axis_v = {v.x / lv, v.y / lv, v.z / lv};
  el.start_angle -= t0 * 45.0 / quarter;
}

// An element moved from its file's units to storage coordinates:
// p -> p x scale + shift per axis; ellipses and arcs take the scaled
// ellipse, cone radii the x scale, directions the scales alone.
void to_storage(TranslatorElement& e, const DesignStorageMap& m) {
  const auto point = [&](DesignPoint& p) {
    p.x = p.x * m.scale[0] + m.shift[0];
    p.y = p.y * m.scale[1] + m.shift[1];
    p.z = p.z * m.scale[2] + m.shift[2];
  };
  if (auto* line = std::get_if<DesignLine>(&e.geometry)) {
    point(line->start);
    point(line->end);
  } else if (auto* list = std::get_if<DesignPointList>(&e.geometry)) {
    for (DesignPoint& p : list->points) point(p);
  } else if (auto* el = std::get_if<DesignEllipse>(&e.geometry)) {
    point(el->centre);
    scale_ellipse(*el, m.scale);
  } else if (auto* cone = std::get_if<DesignCone>(&e.geometry)) {
    for (int k = 0; k < 2; ++k) {
      point(cone->centre[k]);
      cone->radius[k] *= m.scale[0];
    }
  } else if (auto* spline = std::get_if<DesignSpline>(&e.geometry)) {
    for (DesignPoint& p : spline->poles) point(p);
    for (DesignPoint& p : spline->fit_points) point(p);
    // Tangents are directions: scaled, not shifted.
    for (DesignPoint* t : {&spline->start_tangent, &spline->end_tangent}) {
      t->x *= m.scale[0];
      t->y *= m.scale[1];
      t->z *= m.scale[2];
    }
  } else if (auto* complex = std::get_if<DesignComplex>(&e.geometry)) {
    for (TranslatorElement& c : complex->components) to_storage(c, m);
  }
}

// The map that brings a file's elements to storage coordinates. A DGN file
// holds master units (what the export writes: working units in the master
// unit); a drawing that names its unit ($INSUNITS) holds working
// coordinates in that unit (its unit the xy working unit on every axis, as
// the export writes it). False for a unitless drawing, which is taken as it
// stands, and for working units that give no usable map.
bool file_to_storage(int kind, const DesignFileHeader* header, DesignStorageMap* map) {
  if (kind == kDesignKindDgn) {
    double k_xy = 1.0, k_z = 1.0;
    DgnUnitInWorkingUnits(header, &k_xy, &k_z);
    return DesignToStorageMap(k_xy, k_z, map);
  }
  if (!header || header->insunits <= 0) return false;
  const double k = DesignUnitInWorkingUnits(DxfInsunitsName(header->insunits), VMworking_units().xy_unit_name);
  return DesignToStorageMap(k, k, map);
}

}  // namespace

int CreateCadReferenceList(CadReferenceList** out) {
  *out = nullptr;
  if (quandor::sys::fail::alloc_fails()) return kStatusNoMemory;
  *out = new (std::nothrow) CadReferenceList();
  return *out ? kStatusSuccess : kStatusNoMemory;
}

int AddCadReferenceSlot(CadReferenceList** list) {
  if (!*list) {
    const int st = CreateCadReferenceList(list);
    if (st != kStatusSuccess) return st;
  }
  CadReferenceList* l = *list;
  const std::size_t n = static_cast<std::size_t>(l->file_count) + 1;
  try {
    if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
    l->groups.resize(n);
    l->files.resize(n);
    // Option records grow with the slots; a new one holds the defaults.
    if (l->edit.option_records.size() < n) l->edit.option_records.resize(n);
  } catch (const std::bad_alloc&) {
    FreeCadReferenceList(list);
    return kStatusNoMemory;
  }
  l->groups[n - 1] = CadElementGroup{};
  l->files[n - 1] = CadFileEntry{};
  l->file_count = static_cast<std::int32_t>(n);
  l->state = kCadListSlots;
  return kStatusSuccess;
}

void FreeCadElementGroup(CadElementGroup& group) {
  std::vector<CadReferenceElement>().swap(group.elements);
  group.element_count = 0;
  group.capacity = 0;
}

int FreeCadReferenceList(CadReferenceList** list) {
  delete *list;
  *list = nullptr;
  return kStatusSuccess;
}

int FreeCadReferenceGeometry() {
  CadReferenceList* l = g_cadReferenceList;
  if (!l) return kStatusSuccess;
  for (CadElementGroup& g : l->groups) FreeCadElementGroup(g);
  l->state = kCadListSlots;
  return kStatusSuccess;
}

void DropNewestCadReferenceSlot(CadReferenceList* list) {
  if (!list || list->file_count <= 0) return;
  const std::size_t last = static_cast<std::size_t>(list->file_count) - 1;
  FreeCadElementGroup(list->groups[last]);
  list->groups.resize(last);
  list->files.resize(last);
  list->file_count = static_cast<std::int32_t>(last);
}

void KeepOnlyNewestCadReferenceSlot(CadReferenceList* list) {
  if (!list || list->file_count <= 1) return;
  const std::size_t last = static_cast<std::size_t>(list->file_count) - 1;
  std::swap(list->groups[0], list->groups[last]);
  list->files[0] = list->files[last];
  list->groups.resize(1);  // frees the earlier groups' elements
  list->files.resize(1);
  list->file_count = 1;
}

int ComputeCadReferenceExtents(CadReferenceList* list) {
  if (!list) return kStatusSuccess;
  empty_box(list->extents);
  for (std::int32_t s = 0; s < list->file_count && s < static_cast<std::int32_t>(list->groups.size()); ++s) {
    CadElementGroup& g = list->groups[s];
    empty_box(g.box);
    for (std::int32_t e = 0; e < g.element_count; ++e) {
      const CadReferenceElement& el = g.elements[e];
      for (int i = 0; i < 3; ++i) {
        g.box[i] = std::min(g.box[i], el.box[i]);
        g.box[i + 3] = std::max(g.box[i + 3], el.box[i + 3]);
      }
    }
    // The box is in file units; the vertices are drawn times the group's
    // scale, so the box takes the same (real) scale. A group without
    // elements keeps its empty box, which merges as nothing.
    if (g.element_count > 0) {
      for (double& v : g.box) v *= g.scale;
      for (int i = 0; i < 3; ++i) {
        const double lo = std::min(g.box[i], g.box[i + 3]), hi = std::max(g.box[i], g.box[i + 3]);
        g.box[i] = lo;
        g.box[i + 3] = hi;
      }
      for (int i = 0; i < 3; ++i) {
        list->extents[i] = std::min(list->extents[i], g.box[i]);
        list->extents[i + 3] = std::max(list->extents[i + 3], g.box[i + 3]);
      }
    }
    list->state = kCadListExtents;
  }
  return kStatusSuccess;
}

int GetCadReferenceExtents(double out[6]) {
  const CadReferenceList* l = g_cadReferenceList;
  if (!l || l->state != kCadListExtents || l->file_count < 1 || l->groups.empty()) return 0;
  std::copy(l->extents, l->extents + 6, out);
  return 1;
}

int GetCadReferenceExtents(float out[6]) {
  double box[6];
  if (!GetCadReferenceExtents(box)) return 0;
  for (int i = 0; i < 6; ++i) out[i] = static_cast<float>(box[i]);
  return 1;
}

DesignReadOptions BuildDesignReadOptions(const CadFileEntry& entry) {
  DesignReadOptions o;
  std::copy(entry.level_mask, entry.level_mask + 4, o.level_mask);
  std::uint32_t types = 0;
  auto select = [&types](int t) { types |= 1u << t; };
  if (entry.flags[kCadLines]) select(kElementLine);
  if (entry.flags[kCadLineStrings]) {
    select(kElementLineString);
    select(kElementComplexChain);
  }
  if (entry.flags[kCadShapes]) {
    select(kElementShape);
    select(kElementComplexShape);
    select(kElementSolidHeader);
  }
  // Curves: type 11 and the B-spline curves (27) that the conversion
  // draws; without 27 no reader would ever hand one over.
  if (entry.flags[kCadCurves]) {
    select(kElementCurve);
    select(kElementSplineCurve);
  }
  if (entry.flags[kCadEllipses]) select(kElementEllipse);
  if (entry.flags[kCadArcs]) select(kElementArc);
  if (entry.flags[kCadCones]) select(kElementCone);
  o.element_types = types;
  return o;
}

int LoadCadReference(CadReferenceList* list) {
  if (!list || list->file_count < 1) return kStatusDesignUnreadable;
  const std::size_t slot = static_cast<std::size_t>(list->file_count) - 1;
  const CadFileEntry& entry = list->files[slot];
  CadElementGroup& group = list->groups[slot];
  const DesignReadOptions options = BuildDesignReadOptions(entry);
  DesignReader* reader = nullptr;
  int count = 0, convert = 0, status = 0;
  TranslatorElement** elements = nullptr;
  bool read = false;
  const int kind = GetDesignFileKind(entry.path);
  switch (kind) {
    case kDesignKindDgn:
      read = ReadDgnFile(entry.path, options, kDesignSelector3d, &reader, &count, &elements, &convert, &group.scale,
                         &status);
      break;
    case kDesignKindDxf:
      read = ReadDxfFile(entry.path, kDesignSelector3d, &reader, &count, &elements, &convert, &group.scale, &status);
      break;
    case kDesignKindDwg:
      read = ReadDwgFile(entry.path, options, kDesignSelector3d, &reader, &count, &elements, &convert, &group.scale,
                         &status);
      break;
    default: return kStatusDesignUnreadable;
  }
  if (!read || status != kStatusSuccess) {
    if (reader) reader->Release();
    return kStatusDesignUnreadable;
  }
  // The elements come to storage coordinates here, so the group draws
  // them as they are.
  DesignStorageMap map;
  if (file_to_storage(kind, reader->GetHeader(), &map))
    for (int i = 0; i < count; ++i)
      if (elements[i]) to_storage(*elements[i], map);
  group.scale = 1.0;
  int st = kStatusSuccess;
  if (convert) {
    for (int i = 0; i < count && st == kStatusSuccess; ++i)
      if (elements[i]) st = ConvertDesignElement(*elements[i], group.scale, entry.flags[kCadFill], group);
  }
  reader->FreeElements(kDesignSelector3d, count, elements);
  reader->Release();
  // The user-interface floor tells the user (message 28470).
  if (st != kStatusSuccess) return kStatusNoMemory;
  list->state = kCadListLoaded;
  return kStatusSuccess;
}
