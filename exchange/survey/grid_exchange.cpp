// Grid datasets written to and rebuilt from survey files.
#include "exchange/survey/grid_exchange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <tuple>

#include "exchange/points/number_text.h"
#include "exchange/survey/survey_reader.h"
#include "exchange/survey/survey_scanner.h"
#include "exchange/survey/survey_writer.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/extents.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/files.h"
#include "platform/sys/memory.h"

namespace {

constexpr std::uint32_t kBitNorthing = 0x1, kBitEasting = 0x2, kBitElevation = 0x4;

// The words every language library holds for the survey texts.
const char* builtin_text(int id) {
  switch (id) {
    case kTextSurveyMeshKind: return "tetrahedral_mesh";
    case kTextSurveyComment: return "Quandor survey export of";
    case kTextSurveyKindName: return "grid_type";
    case kTextSurveyStructuredKind: return "structured_grid";
    case kTextSurveyLinearKind: return "linear_grid";
    case kTextSurveySurfaceKind: return "surface_grid";
    case kTextSurveyLowerOuter: return "lower_axis_outside";
    case kTextSurveyCountI: return "nodes_along_i";
    case kTextSurveySlabAxis: return "slab_axis";
    case kTextSurveyCountJ: return "nodes_along_j";
    case kTextSurveyCountK: return "nodes_along_k";
    case kTextSurveyLoopOrder: return "loop_order";
    case kTextSurveyHigherOuter: return "higher_axis_outside";
    case kTextSurveyPointKind: return "point_grid";
    default: return "";
  }
}

int set_status(int* out, int code) {
  if (out) *out = code;
  return code;
}

// Node counts along axes 0 (I), 1 (J), 2 (K).
void axis_counts(const StructuredGrid* grid, long long n[3]) {
  n[0] = grid->dims[2];
  n[1] = grid->dims[1];
  n[2] = grid->dims[0];
}

// The two axes other than the slab axis, outer first.
void loop_axes(int slab, int inner_order, int* outer, int* inner) {
  const int a = slab == 0 ? 1 : 0;
  const int b = slab == 2 ? 1 : 2;
  *outer = inner_order ? a : b;
  *inner = inner_order ? b : a;
}

// A name as written: blanks become underscores.
std::string user_field_name(const char* name) {
  std::string s = name ? name : "";
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

bool same_name(const std::string& a, const std::string& b) { return ADFnames_equal(a.c_str(), b.c_str()) != 0; }

// The comment "<text> <path>", cut to the 77 characters a comment may hold
// (at a character boundary).
std::string comment_text(const std::string& path) {
  std::string s = SurveyExchangeText(kTextSurveyComment) + " " + path;
  if (s.size() > 77) {
    std::size_t cut = 77;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  return s;
}

AdfRecord attribute_record(const std::string& name, const std::string& value) {
  AdfRecord r{};
  r.kind = kAdfAttribute;
  ADFcopy_text(r.attribute.name, name.c_str(), kAdfTextSize);
  ADFcopy_text(r.attribute.value, value.c_str(), kAdfTextSize);
  return r;
}

// "%.9g" of a value, in the C locale.
void value_text(double v, char out[kAdfTextSize]) {
  const auto r = std::to_chars(out, out + kAdfTextSize - 1, v, std::chars_format::general, 9);
  *(r.ec == std::errc() ? r.ptr : out) = 0;
}

struct WrittenField {
  Field* field;
  std::string name;
  int order;
};

// Writes the sections of the file; kStatusSuccess or the writer's status.
int write_sections(Dataset* ds, const AdfExportOptions& o, const std::vector<WrittenField>& fields) {
  int st = ADFcomment(comment_text(o.file_name).c_str());
  if (st == kAdfSuccess) st = ADFwrite_version();
  auto attribute = [&](int name_id, const std::string& value) {
    if (st != kAdfSuccess) return;
    const AdfRecord r = attribute_record(SurveyExchangeText(name_id), value);
    st = ADFwrite_header(&r);
  };
  static const int kKindTexts[5] = {kTextSurveyStructuredKind, kTextSurveySurfaceKind, kTextSurveyLinearKind,
                                    kTextSurveyMeshKind, kTextSurveyPointKind};
  attribute(kTextSurveyKindName, SurveyExchangeText(kKindTexts[ds->type]));
  // The working units' records belong to a design file: with one, the
  // horizontal and vertical units and their factors (without one, as in
  // this program, none is written).
  std::string design_file;
  GetActiveDesignFile(design_file);
  if (!design_file.empty() && st == kAdfSuccess) {
    char xy_name[kUnitNameSize] = "", z_name[kUnitNameSize] = "";
    double xy_factor = 1.0, z_factor = 1.0;
    int code = 0;
    VMget_unit_name_texts(design_file.c_str(), xy_name, z_name, &code);
    VMget_unit_factors(design_file.c_str(), &xy_factor, &z_factor, &code);
    for (const auto& [kind, name, factor] : {std::tuple{kAdfUnitProjected, xy_name, xy_factor},
                                             std::tuple{kAdfUnitElevation, z_name, z_factor}}) {
      if (st != kAdfSuccess) break;
      AdfRecord u{};
      u.kind = kAdfUnits;
      u.unit.kind = kind;
      ADFcopy_text(u.unit.name, name, kAdfTextSize);
      u.unit.factor = factor;
      st = ADFwrite_header(&u);
    }
  }
  long long n[3] = {0, 0, 0};
  if (ds->type == kGridStructured) {
    axis_counts(static_cast<StructuredGrid*>(ds->grid), n);
    n[o.slab_axis] = o.last - o.first + 1;
    attribute(kTextSurveyCountI, std::to_string(n[0]));
    attribute(kTextSurveyCountJ, std::to_string(n[1]));
    attribute(kTextSurveyCountK, std::to_string(n[2]));
    attribute(kTextSurveyLoopOrder, SurveyExchangeText(o.inner_order ? kTextSurveyLowerOuter : kTextSurveyHigherOuter));
    attribute(kTextSurveySlabAxis, std::to_string(o.slab_axis));
  }
  // The fields' descriptions, in field order.
  std::vector<const WrittenField*> by_field;
  for (const WrittenField& f : fields) by_field.push_back(&f);
  for (Field* f : AdfAttributeFields(ds))
    for (const WrittenField* w : by_field)
      if (w->field == f && st == kAdfSuccess) {
        const AdfRecord r = attribute_record(w->name, f->description ? f->description : "");
        st = ADFwrite_header(&r);
      }
  if (st != kAdfSuccess) return st;

  // The point format: the coordinates in their order, then the attributes.
  AdfFormat format{};
  struct Coordinate {
    int order;
    std::uint32_t bit;
    const char* name;
  } coordinates[3] = {{o.x_order, kBitEasting, "EASTING"},
                      {o.y_order, kBitNorthing, "NORTHING"},
                      {o.z_order, kBitElevation, "ELEVATION"}};
  std::sort(std::begin(coordinates), std::end(coordinates),
            [](const Coordinate& a, const Coordinate& b) { return a.order < b.order; });
  std::uint32_t mask = 0;
  for (const Coordinate& c : coordinates) {
    if (c.order <= 0) continue;
    AdfField f{};
    ADFcopy_text(f.name, c.name, kAdfTextSize);
    f.bit = c.bit;
    mask |= c.bit;
    if (st == kAdfSuccess) st = ADFadd_field(&f, &format.record_fields);
  }
  for (const WrittenField& w : fields) {
    AdfField f{};
    ADFcopy_text(f.name, w.name.c_str(), kAdfTextSize);
    if (st == kAdfSuccess) st = ADFadd_field(&f, &format.record_fields);
  }
  AdfRecord format_record{};
  format_record.kind = kAdfPointFormat;
  format_record.format = &format;
  if (st == kAdfSuccess) st = ADFwrite_header(&format_record);
  ADFclear_format(&format);
  if (st != kAdfSuccess) return st;

  // The block, with zeroed header values.
  AdfDataRecord header{};
  AdfRecord block{};
  block.kind = kAdfPoints;
  block.data = &header;
  st = ADFwrite_header(&block);
  if (st != kAdfSuccess) return st;

  AdfDataRecord d{};
  d.mask = mask;
  for (const WrittenField& w : fields) {
    st = ADFappend_attribute(w.name.c_str(), "", &d.user_fields);
    if (st != kAdfSuccess) return st;
  }
  AdfRecord record{};
  record.data = &d;
  auto put = [&](const double working[3], std::uint64_t index) {
    d.points.easting = working[0];
    d.points.northing = working[1];
    d.points.elevation = working[2];
    for (std::size_t k = 0; k < fields.size(); ++k) {
      Field* f = fields[k].field;
      const std::uint64_t element = index * static_cast<std::uint64_t>(std::max(1, f->order));
      const double v = element < VMfield_element_count(f) ? f->get_value(f, element) : 0.0;
      value_text(v, d.user_fields.entries[k].value);
    }
    return ADFwrite_data(&record);
  };
  if (ds->type == kGridStructured) {
    const auto* g = static_cast<const StructuredGrid*>(ds->grid);
    long long full[3];
    axis_counts(g, full);
    int outer = 0, inner = 0;
    loop_axes(o.slab_axis, o.inner_order, &outer, &inner);
    long long ijk[3];
    for (long long s = o.first; s <= o.last && st == kAdfSuccess; ++s)
      for (long long p = 0; p < full[outer] && st == kAdfSuccess; ++p)
        for (long long q = 0; q < full[inner] && st == kAdfSuccess; ++q) {
          ijk[o.slab_axis] = s;
          ijk[outer] = p;
          ijk[inner] = q;
          // The node's place: its coordinates at the grid's origin, as the
          // decimals they were written as (the grid matrix is not applied).
          double storage[3];
          for (int axis = 0; axis < 3; ++axis)
            storage[axis] = g->origin[axis] + VMfloat_decimal(VMgrid_coordinate(g, axis, ijk[0], ijk[1], ijk[2]));
          double working[3];
          if (VMstorage_to_working_point(storage, working) != 0) st = kAdfMalformed;
          if (st == kAdfSuccess)
            st = put(working, (static_cast<std::uint64_t>(ijk[0]) * full[1] + ijk[1]) * full[2] + ijk[2]);
        }
  } else {
    const auto* g = static_cast<const PointGrid*>(ds->grid);
    for (int p = 0; p < g->node_count && st == kAdfSuccess; ++p) {
      double storage[3], working[3];
      for (int axis = 0; axis < 3; ++axis) storage[axis] = g->origin[axis] + g->nodes[3 * p + axis];
      if (VMstorage_to_working_via_text(storage, working) != 0) st = kAdfMalformed;
      if (st == kAdfSuccess) st = put(working, static_cast<std::uint64_t>(p));
    }
  }
  ADFfree_data_record(&d);
  if (st == kAdfSuccess) st = ADFend_data();
  return st;
}

// Whole number of an attribute value; false when it is none.
bool whole_number(const char* text, int* out) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  const char* end = text + std::strlen(text);
  while (end > text && (end[-1] == ' ' || end[-1] == '\t')) --end;
  long long v = 0;
  const auto r = std::from_chars(text, end, v);
  if (r.ec != std::errc() || r.ptr != end || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max())
    return false;
  *out = static_cast<int>(v);
  return true;
}

// The text of a whole number too large for a count (beyond what an int
// holds), blanks around it dropped; empty for a count that fits and for a
// text that is no whole number at all.
std::string oversized_count(const char* text) {
  if (!text) return {};
  while (*text == ' ' || *text == '\t') ++text;
  const char* end = text + std::strlen(text);
  while (end > text && (end[-1] == ' ' || end[-1] == '\t')) --end;
  unsigned long long v = 0;
  const auto r = std::from_chars(text, end, v);
  if (r.ptr != end || r.ptr == text) return {};
  if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && v > std::numeric_limits<int>::max()))
    return std::string(text, end);
  return {};
}

// A point record's value: a number in the C locale ("%lf"'s notation,
// infinities and NaN included) filling the whole text but for blanks
// around it; false for a word, an empty text or a number with more after it.
bool record_value(const char* text, double* out) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  const char* end = text + std::strlen(text);
  while (end > text && (end[-1] == ' ' || end[-1] == '\t')) --end;
  double v = 0;
  const char* stop = quandor::exchange::scan_real(text, end, v);
  if (!stop || stop != end) return false;
  *out = v;
  return true;
}

// The import's bytes per node: three coordinates twice (see ImportAdfDataset)
// and the fields' values.
std::uint64_t bytes_per_node(int fields) { return sizeof(float) * (6 + static_cast<std::uint64_t>(std::max(0, fields))); }

// A key of a point as the file gives it: equal points have equal keys
// (a zero of either sign counts as zero), so different keys say the file
// tells two points apart.
std::uint64_t point_key(const double p[3]) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int a = 0; a < 3; ++a) {
    std::uint64_t bits = 0;
    if (p[a] != 0.0) std::memcpy(&bits, &p[a], sizeof bits);
    h ^= bits;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
  }
  return h;
}

// The refusal of a point that becomes the same float point as a neighbour
// the file tells apart from it.
std::string merged_nodes_text(int line, const double working[3], int neighbour_axis) {
  std::string point;
  for (int a = 0; a < 3; ++a) {
    if (a) point += ", ";
    quandor::exchange::append_real(point, working[a]);
  }
  static const char* const kAxes[3] = {"I", "J", "K"};
  std::string text = quandor::status::format_message(kMsgSurveyNodesMerge, "%d%s%s", line, point.c_str(),
                                                     kAxes[neighbour_axis]);
  if (text.empty())
    text = "the point at line " + std::to_string(line) + " (" + point + ") and its neighbour along " +
           kAxes[neighbour_axis] + " differ in the file but become the same single-precision point";
  return text;
}

struct GridBuild {
  StructuredGrid* grid = nullptr;
  StructuredGrid* near = nullptr;  // the coordinates as storage floats
  std::vector<Field*> fields;
  ~GridBuild() {
    for (Field* f : fields) VMfree_field(f);
    VMfree_grid(grid);
    VMfree_grid(near);
  }
};

// The reader's message with the bytes of the file it quotes made
// printable: control bytes and bytes that are no UTF-8 character (a binary
// file) are written as \xNN.
std::string reader_message() {
  const std::string m = ADFerror_text();
  std::string out;
  out.reserve(m.size());
  char hex[5];
  for (std::size_t i = 0; i < m.size();) {
    const auto c = static_cast<unsigned char>(m[i]);
    std::size_t length = 0;  // of a whole character here; 0: escape the byte
    if (c >= 0x20 && c < 0x7F) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xF4) {
      const std::size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      std::size_t k = 1;
      while (k < need && i + k < m.size() && (static_cast<unsigned char>(m[i + k]) & 0xC0) == 0x80) ++k;
      if (k == need) length = need;
    }
    if (length) {
      out.append(m, i, length);
      i += length;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string SurveyExchangeText(int id) {
  std::string text;
  LoadMessageString(id, text);
  if (text.empty()) text = builtin_text(id);
  return text;
}

std::vector<Field*> AdfAttributeFields(Dataset* dataset) {
  std::vector<Field*> out;
  if (!dataset) return out;
  for (int i = 0; i < dataset->nfields; ++i) {
    Field* f = dataset->fields[i];
    if (f && !(f->flags & kFieldCoordinate)) out.push_back(f);
  }
  return out;
}

int ExportDatasetToAdf(Dataset* dataset, const AdfExportOptions& options, int* status, std::string* detail) {
  if (detail) detail->clear();
  if (!dataset || !dataset->grid) return set_status(status, kStatusBadArgument);
  if (dataset->type == kGridFemMesh) return set_status(status, kMsgSurveyMeshRefused);
  if (dataset->type != kGridStructured && dataset->type != kGridPoints) return set_status(status, kStatusBadArgument);
  if (options.file_name.empty()) return set_status(status, kStatusBadArgument);
  AdfExportOptions o = options;
  if (dataset->type == kGridStructured) {
    long long n[3];
    axis_counts(static_cast<StructuredGrid*>(dataset->grid), n);
    if (o.slab_axis < 0 || o.slab_axis > 2 || o.first < 0 || o.first > o.last || o.last >= n[o.slab_axis])
      return set_status(status, kStatusBadArgument);
  }
  try {
    // The attributes to write in their order; names with blanks replaced,
    // made distinct (names compare without regard to case) so that each
    // value is written under its own name.
    const std::vector<Field*> attributes = AdfAttributeFields(dataset);
    std::vector<WrittenField> fields;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      const int order = i < o.attribute_orders.size() ? o.attribute_orders[i] : 0;
      if (order > 0) fields.push_back({attributes[i], user_field_name(attributes[i]->name), order});
    }
    std::stable_sort(fields.begin(), fields.end(),
                     [](const WrittenField& a, const WrittenField& b) { return a.order < b.order; });
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string base = fields[i].name;
      for (int n = 2;; ++n) {
        bool clash = false;
        for (std::size_t j = 0; j < i; ++j) clash |= same_name(fields[j].name, fields[i].name);
        if (!clash) break;
        fields[i].name = base + "_" + std::to_string(n);
      }
    }

    // Written beside the target, renamed over it when complete.
    quandor::sys::ReplacingFile replacing;
    if (!replacing.create(o.file_name)) {
      if (detail) *detail = "the file beside the target cannot be created";
      return set_status(status, kMsgSurveyNotWritable);
    }
    int st = ADFopen_write(replacing.temporary().c_str(), 1);
    if (st == kAdfSuccess) {
      st = ADFset_precision(9);
      if (st == kAdfSuccess) st = write_sections(dataset, o, fields);
      const int closed = ADFclose_write();
      if (st == kAdfSuccess) st = closed;
    }
    ADFset_precision(6);
    if (st != kAdfSuccess) {
      if (detail) *detail = ADFerror_text();
      ADFreset_writer();
      return set_status(status, st == kAdfNoMemory ? static_cast<int>(kStatusNoMemory) : static_cast<int>(kMsgSurveyNotWritable));
    }
    if (!replacing.commit()) {
      if (detail) *detail = "the file cannot be renamed into place";
      return set_status(status, kMsgSurveyNotWritable);
    }
    return set_status(status, kStatusSuccess);
  } catch (const std::bad_alloc&) {
    ADFreset_writer();
    return set_status(status, kStatusNoMemory);
  }
}

int ReadAdfImportHeader(AdfImportSettings* s, std::string* detail) {
  if (detail) detail->clear();
  if (!s) return kStatusBadArgument;
  if (s->file_name.empty()) return kStatusSuccess;
  const int filter[3] = {kAdfUnits, kAdfAttribute, kAdfPointFormat};
  if (ADFopen_read(s->file_name.c_str(), 3, filter) != kAdfSuccess) {
    if (detail) *detail = reader_message();
    return kStatusBadArgument;
  }
  // Each control attribute counts once: a field description of the same
  // name that follows is the field's.
  bool seen[6] = {false, false, false, false, false, false};
  const int names[6] = {kTextSurveyCountI, kTextSurveyCountJ, kTextSurveyCountK,
                        kTextSurveyLoopOrder, kTextSurveySlabAxis, kTextSurveyKindName};
  std::string texts[6];
  for (int i = 0; i < 6; ++i) texts[i] = SurveyExchangeText(names[i]);
  s->user_attributes.clear();
  s->grid_kind = 0;
  s->slab_axis = 0;
  s->counts[0] = s->counts[1] = s->counts[2] = 0;
  for (std::string& text : s->oversized_counts) text.clear();
  s->inner_order = 0;
  s->user_fields = 0;
  s->x_present = s->y_present = s->z_present = false;
  s->missing_attributes.clear();
  s->format_seen = false;
  s->end_line = 0;
  int result = kStatusSuccess;
  try {
    for (;;) {
      AdfRecord r{};
      const long long before = ADFread_progress();
      const int st = ADFnext_header(&r);
      if (st == kAdfEndOfFile) {
        s->end_line = ADFerror_line();
        break;
      }
      if (st != kAdfSuccess) {
        // A failed record is passed over, unless the reader stands where it
        // stood: then asking again would give the same failure for ever.
        if (ADFread_progress() == before) {
          if (detail) *detail = reader_message();
          result = kStatusBadArgument;
          break;
        }
        continue;
      }
      if (r.kind == kAdfUnits) {
        if (r.unit.kind == kAdfUnitProjected) {
          s->xy_unit = r.unit.name;
          s->xy_factor = r.unit.factor;
        } else if (r.unit.kind == kAdfUnitElevation) {
          s->z_unit = r.unit.name;
          s->z_factor = r.unit.factor;
        }
      } else if (r.kind == kAdfAttribute) {
        const char* name = r.attribute.name;
        const char* value = r.attribute.value;
        int which = -1;
        for (int i = 0; i < 6 && which < 0; ++i)
          if (!seen[i] && ADFnames_equal(name, texts[i].c_str())) which = i;
        if (which < 0) {
          s->user_attributes.emplace_back(name, value);
          continue;
        }
        seen[which] = true;
        switch (which) {
          case 0:
          case 1:
          case 2:
            if (!whole_number(value, &s->counts[which])) s->counts[which] = 0;
            s->oversized_counts[which] = oversized_count(value);
            break;
          case 3: s->inner_order = ADFnames_equal(value, SurveyExchangeText(kTextSurveyLowerOuter).c_str()); break;
          case 4:
            if (!whole_number(value, &s->slab_axis)) s->slab_axis = -1;
            break;
          case 5:
            s->grid_kind = ADFnames_equal(value, SurveyExchangeText(kTextSurveyPointKind).c_str())  ? 4
                           : ADFnames_equal(value, SurveyExchangeText(kTextSurveyMeshKind).c_str()) ? 3
                                                                                                     : 0;
            break;
          default: break;
        }
      } else if (r.kind == kAdfPointFormat && r.format) {
        const AdfFieldList& f = r.format->record_fields;
        s->x_present = (f.mask & kBitEasting) != 0;
        s->y_present = (f.mask & kBitNorthing) != 0;
        s->z_present = (f.mask & kBitElevation) != 0;
        for (int i = 0; i < f.count; ++i)
          if (f.entries[i].bit == 0) ++s->user_fields;
        s->format_seen = true;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    result = kStatusNoMemory;
  }
  ADFclose_read();
  const int required[4] = {0, 1, 2, 4};
  for (int i : required)
    if (!seen[i]) s->missing_attributes.push_back(texts[i]);
  if (result == kStatusSuccess) s->header_read = true;
  return result;
}

int ImportAdfDataset(AdfImportSettings* s, int* status, std::string* detail) {
  if (detail) detail->clear();
  if (!s || s->file_name.empty()) return set_status(status, kStatusBadArgument);
  if (!s->header_read) {
    const int h = ReadAdfImportHeader(s, detail);
    if (h != kStatusSuccess) return set_status(status, h);
  }
  if (s->grid_kind == 3 || s->grid_kind == 4) {
    ShowMessage(kMsgSurveyStructuredOnly, kShowStatusBar, 0, nullptr);
    return set_status(status, kMsgSurveyStructuredOnly);
  }
  auto refuse = [&](int code, const std::string& why) {
    if (detail) *detail = why;
    return set_status(status, code);
  };
  // Everything the counts ask for is checked before anything is allocated.
  // Which attributes are missing, when the header ends with the file.
  std::string missing;
  for (const std::string& name : s->missing_attributes) missing += (missing.empty() ? "" : ", ") + name;
  if (!s->format_seen)
    return refuse(kStatusBadArgument, "the file ends at line " + std::to_string(s->end_line) +
                                          " inside its header, before the POINT_FORMAT and POINTS block" +
                                          (missing.empty() ? std::string() : " (missing too: " + missing + ")") +
                                          "; it may have been cut short");
  const int count_names[3] = {kTextSurveyCountI, kTextSurveyCountJ, kTextSurveyCountK};
  std::string oversized;
  for (int a = 0; a < 3; ++a)
    if (!s->oversized_counts[a].empty())
      oversized += (oversized.empty() ? "" : ", ") + SurveyExchangeText(count_names[a]) + " " + s->oversized_counts[a];
  if (!oversized.empty())
    return refuse(kStatusBadArgument, "the node count is too large (" + oversized + "): a grid holds at most " +
                                          std::to_string(std::numeric_limits<int>::max()) + " nodes");
  if (s->counts[0] < 1 || s->counts[1] < 1 || s->counts[2] < 1) {
    std::string which;
    for (int a = 0; a < 3; ++a)
      if (s->counts[a] < 1) which += (which.empty() ? "" : ", ") + SurveyExchangeText(count_names[a]);
    return refuse(kStatusBadArgument, "the node counts must be at least 1 (" + which + ")");
  }
  if (s->slab_axis < 0 || s->slab_axis > 2) return refuse(kStatusBadArgument, "the slab axis must be 0, 1 or 2");
  const std::int64_t file_size = quandor::sys::regular_file_size(s->file_name.c_str());
  const std::uint64_t nodes = static_cast<std::uint64_t>(s->counts[0]) * static_cast<std::uint64_t>(s->counts[1]);
  // Every node needs a record of at least one byte.
  const bool too_many = file_size <= 0 || nodes > static_cast<std::uint64_t>(file_size) ||
                        static_cast<std::uint64_t>(s->counts[2]) > static_cast<std::uint64_t>(file_size) / nodes;
  if (too_many) return refuse(kStatusBadArgument, "the file is too small to hold a record for every node");
  const std::uint64_t node_count = nodes * static_cast<std::uint64_t>(s->counts[2]);
  if (node_count > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
      node_count > quandor::sys::memory_budget() / bytes_per_node(s->user_fields))
    return set_status(status, kStatusNoMemory);

  int result = kStatusSuccess;
  try {
    GridBuild build;
    const unsigned dims[3] = {static_cast<unsigned>(s->counts[2]), static_cast<unsigned>(s->counts[1]),
                              static_cast<unsigned>(s->counts[0])};
    const int methods[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
    const float inf = std::numeric_limits<float>::infinity();
    float box[6] = {inf, -inf, inf, -inf, inf, -inf};
    int grid_code = VMcreate_grid(&build.grid, box, dims, methods);
    if (grid_code == kStatusSuccess) grid_code = VMcreate_grid(&build.near, box, dims, methods);
    if (grid_code != kStatusSuccess || !build.grid || !build.near)
      return set_status(status, grid_code == kStatusSuccess ? kStatusNoMemory : grid_code);
    float near_box[6] = {inf, -inf, inf, -inf, inf, -inf};

    const int filter[2] = {kAdfPointFormat, kAdfPoints};
    if (ADFopen_read(s->file_name.c_str(), 2, filter) != kAdfSuccess)
      return refuse(kStatusBadArgument, reader_message());
    struct Closer {
      ~Closer() { ADFclose_read(); }
    } closer;
    AdfRecord r{};
    if (ADFnext_header(&r) != kAdfSuccess || r.kind != kAdfPointFormat)
      return refuse(kStatusBadArgument, r.kind == kAdfPoints ? "the points come before their format" : reader_message());
    const std::uint32_t mask = r.format->record_fields.mask;
    s->x_present = (mask & kBitEasting) != 0;
    s->y_present = (mask & kBitNorthing) != 0;
    s->z_present = (mask & kBitElevation) != 0;
    if (ADFnext_header(&r) != kAdfSuccess || r.kind != kAdfPoints)
      return refuse(kStatusBadArgument, ADFerror_code() ? reader_message() : "the point format has no points block");
    int st = ADFnext_data(&r);
    if (st != kAdfSuccess)
      return refuse(kStatusBadArgument, st == kAdfEndOfBlock ? "the points block is empty" : reader_message());
    // The line of the record in hand (where its last token started).
    int record_line = ADFerror_line();

    // One float field per user field of the first record.
    const AdfAttributeList& first = r.data->user_fields;
    if (node_count > quandor::sys::memory_budget() / bytes_per_node(first.count))
      return set_status(status, kStatusNoMemory);
    for (int k = 0; k < first.count; ++k) {
      Field* f = nullptr;
      const int fc = VMcreate_field(&f, build.grid, 0, kNumberFloat32, 1, static_cast<int>(node_count));
      if (fc != kStatusSuccess) return set_status(status, fc);
      build.fields.push_back(f);
      VMset_field_name(f, first.entries[k].name);
      for (const auto& [name, value] : s->user_attributes)
        if (ADFnames_equal(name.c_str(), first.entries[k].name)) {
          if (VMset_field_description(f, value.c_str()) != kStatusSuccess) return set_status(status, kStatusNoMemory);
          break;
        }
    }

    // The nodes in the export's loop order.
    const long long n[3] = {s->counts[0], s->counts[1], s->counts[2]};
    int outer = 0, inner = 0;
    loop_axes(s->slab_axis, s->inner_order, &outer, &inner);
    StructuredGrid* g = build.grid;
    long long visited = 0;
    long long ijk[3];
    // The grid keeps its coordinates relative to an origin (model/placement.h):
    // 0 near the storage origin, else the low corner of its box, which is
    // known only once every node is read. Meanwhile the nodes are kept
    // twice: as storage floats (`near`, what a grid near the origin keeps)
    // and relative to the first node's place (`g`).
    bool origin_set = false;
    // Neighbouring nodes must stay apart in the floats the grid keeps: too
    // close together for them, a grid's nodes would become one point. Each
    // node is compared with its neighbours read before it (along the inner
    // axis, the outer axis and the slab axis); the keys of the file's points
    // are kept for the slab in hand (for one slab, for the row in hand).
    // The first merge of either kind of floats is kept until the origin is
    // known.
    std::string merged[2];  // relative to the first node, storage floats
    const bool slabs = n[s->slab_axis] > 1;
    const std::size_t row = static_cast<std::size_t>(n[inner]);
    std::vector<std::uint64_t> keys((slabs ? static_cast<std::size_t>(n[outer]) : 1) * row);
    auto coordinate_at = [](StructuredGrid* grid, int axis, const long long at[3]) {
      char* base = reinterpret_cast<char*>(grid->coords[axis]);
      return reinterpret_cast<float*>(base + at[0] * grid->strides[axis][0] + at[1] * grid->strides[axis][1] +
                                      at[2] * grid->strides[axis][2]);
    };
    for (long long a = 0; a < n[s->slab_axis] && st == kAdfSuccess; ++a)
      for (long long p = 0; p < n[outer] && st == kAdfSuccess; ++p)
        for (long long q = 0; q < n[inner] && st == kAdfSuccess; ++q) {
          ijk[s->slab_axis] = a;
          ijk[outer] = p;
          ijk[inner] = q;
          const AdfDataRecord& d = *r.data;
          if (d.user_fields.count > static_cast<int>(build.fields.size()))
            return refuse(kStatusBadArgument, "a point record has more values than the first record");
          const double working[3] = {s->x_present ? d.points.easting : static_cast<double>(ijk[2]),
                                     s->y_present ? d.points.northing : static_cast<double>(ijk[1]),
                                     s->z_present ? d.points.elevation : static_cast<double>(ijk[0])};
          double place[3];
          float storage[3];
          const bool converted = VMworking_point_to_storage(working, place) == 0;
          if (converted && !origin_set && std::isfinite(place[0]) && std::isfinite(place[1]) &&
              std::isfinite(place[2])) {
            std::copy(place, place + 3, g->origin);
            origin_set = true;
          }
          float near_storage[3];
          for (int axis = 0; axis < 3; ++axis) {
            storage[axis] = static_cast<float>(place[axis] - g->origin[axis]);
            near_storage[axis] = static_cast<float>(place[axis]);
          }
          // A coordinate must become a finite float: a node at infinity
          // would make the grid's box, and every view fitted to it, infinite.
          bool finite = converted;
          for (int axis = 0; axis < 3; ++axis)
            finite = finite && std::isfinite(storage[axis]) && std::isfinite(near_storage[axis]);
          if (!finite)
            return refuse(kStatusBadArgument, "the point at line " + std::to_string(record_line) +
                                                  " cannot be turned into storage coordinates (a coordinate is "
                                                  "beyond a single-precision number, at most about 3.4e38)");
          const std::uint64_t index = (static_cast<std::uint64_t>(ijk[0]) * n[1] + ijk[1]) * n[2] + ijk[2];
          for (int axis = 0; axis < 3; ++axis) {
            *coordinate_at(g, axis, ijk) = storage[axis];
            *coordinate_at(build.near, axis, ijk) = near_storage[axis];
            box[2 * axis] = std::min(box[2 * axis], storage[axis]);
            box[2 * axis + 1] = std::max(box[2 * axis + 1], storage[axis]);
            near_box[2 * axis] = std::min(near_box[2 * axis], near_storage[axis]);
            near_box[2 * axis + 1] = std::max(near_box[2 * axis + 1], near_storage[axis]);
          }
          {
            const std::uint64_t key = point_key(working);
            const std::size_t pos = (slabs ? static_cast<std::size_t>(p) * row : 0) + static_cast<std::size_t>(q);
            // The neighbours read before: key and axis of each.
            struct Neighbour {
              bool present;
              std::uint64_t key;
              int axis;
            } neighbours[3] = {
                {q > 0, q > 0 ? keys[pos - 1] : 0, inner},
                {p > 0, p > 0 ? (slabs ? keys[pos - row] : keys[pos]) : 0, outer},
                {slabs && a > 0, keys[pos], s->slab_axis},
            };
            for (const Neighbour& nb : neighbours) {
              if (!nb.present || nb.key == key) continue;
              long long other[3] = {ijk[0], ijk[1], ijk[2]};
              --other[nb.axis];
              const float* here[2] = {storage, near_storage};
              StructuredGrid* kept[2] = {g, build.near};
              for (int kind = 0; kind < 2; ++kind) {
                bool same = merged[kind].empty();
                for (int axis = 0; axis < 3 && same; ++axis)
                  same = *coordinate_at(kept[kind], axis, other) == here[kind][axis];
                if (same) merged[kind] = merged_nodes_text(record_line, working, nb.axis);
              }
            }
            keys[pos] = key;
          }
          for (int k = 0; k < d.user_fields.count; ++k) {
            Field* f = build.fields[static_cast<std::size_t>(k)];
            double v = 0;
            if (!record_value(d.user_fields.entries[k].value, &v))
              return refuse(kStatusBadArgument, "the value \"" + std::string(d.user_fields.entries[k].value) +
                                                    "\" of " + d.user_fields.entries[k].name + " at line " +
                                                    std::to_string(record_line) + " is not a number");
            if (!quandor::exchange::ValueFitsFloat(v, d.user_fields.entries[k].value))
              return refuse(kStatusBadArgument,
                            "the value \"" + std::string(d.user_fields.entries[k].value) + "\" of " +
                                d.user_fields.entries[k].name + " (value " + std::to_string(k + 1) +
                                " of the record) at line " + std::to_string(record_line) +
                                " is beyond what a dataset keeps (single-precision numbers, at most about 3.4e38)");
            f->set_value(f, index, v);
          }
          ++visited;
          // The block must end after the last node: a record cut short by
          // the end of the file, or records beyond the grid's nodes, show
          // a file that is not what its counts say.
          st = ADFnext_data(&r);
          record_line = ADFerror_line();
          if (visited == static_cast<long long>(node_count)) {
            if (st == kAdfSuccess)
              return refuse(kStatusBadArgument, "the points block holds more records than the grid's " +
                                                    std::to_string(node_count) + " nodes (line " +
                                                    std::to_string(record_line) + ")");
            if (st != kAdfEndOfBlock) return refuse(kStatusBadArgument, reader_message());
            st = kAdfSuccess;
          }
        }
    if (visited < static_cast<long long>(node_count)) {
      if (st != kAdfEndOfBlock) return refuse(kStatusBadArgument, reader_message());
      if (detail) {
        *detail = quandor::status::format_message(kMsgSurveyTooFewRecords, "%lld%llu", visited,
                                                  static_cast<unsigned long long>(node_count));
        if (detail->empty())
          *detail = std::to_string(visited) + " point records for " + std::to_string(node_count) + " nodes";
      }
      return set_status(status, kMsgSurveyTooFewRecords);
    }

    // Where the grid stands: as far out as a dataset keeps its place, and
    // with the origin of its box. Near the storage origin the grid keeps
    // the storage floats, as it always did; farther out its coordinates
    // relative to the first node go over to the low corner.
    {
      double low[3], high[3], origin[3];
      for (int axis = 0; axis < 3; ++axis) {
        low[axis] = g->origin[axis] + box[2 * axis];
        high[axis] = g->origin[axis] + box[2 * axis + 1];
      }
      std::string beyond;
      if (VMplace_check_reach(low, high, &beyond) != kStatusSuccess) return refuse(kStatusBadArgument, beyond);
      const bool far = VMplace_origin_for(low, high, origin);
      if (!merged[far ? 0 : 1].empty()) return refuse(kStatusBadArgument, merged[far ? 0 : 1]);
      if (!far) {
        for (int axis = 0; axis < 3; ++axis) std::swap(g->coords[axis], build.near->coords[axis]);
        std::copy(near_box, near_box + 6, box);
      } else {
        for (int axis = 0; axis < 3; ++axis) {
          const std::uint64_t length = VMaxis_array_length(g, axis, g->methods[axis]);
          // Rebased in double precision: one rounding to the new floats.
          const double apart = g->origin[axis] - origin[axis];
          if (apart != 0)
            for (std::uint64_t m = 0; m < length; ++m)
              g->coords[axis][m] = static_cast<float>(apart + g->coords[axis][m]);
          box[2 * axis] = static_cast<float>(low[axis] - origin[axis]);
          box[2 * axis + 1] = static_cast<float>(high[axis] - origin[axis]);
        }
      }
      std::copy(origin, origin + 3, g->origin);
      VMfree_grid(build.near);
      build.near = nullptr;
    }

    // The dataset.
    std::memcpy(g->box, box, sizeof box);
    VMcompute_combined_matrix(g);
    if (VMgrid_is_left_handed(g)) g->flags |= kGridLeftHanded;
    Workspace* ws = nullptr;
    if (VMget_workspace(&ws, nullptr) != kStatusSuccess || !ws) {
      const int wc = VMcreate_workspace(&ws, s->dataset_name.c_str());
      if (wc != kStatusSuccess) return set_status(status, wc);
      VMset_workspace(ws, nullptr);
    }
    char name[256];
    ADFcopy_text(name, s->dataset_name.c_str(), sizeof name);
    int code = kStatusSuccess;
    VMresolve_dataset_name(name, sizeof name, &code);
    if (code == kStatusCancelled) return set_status(status, kStatusCancelled);
    const int field_count = static_cast<int>(build.fields.size());
    Dataset* ds = nullptr;
    code = VMcreate_dataset(&ds, name, s->description.c_str(), kGridStructured, g, field_count + 9, 0);
    if (code != kStatusSuccess) return set_status(status, code);
    build.grid = nullptr;  // the dataset owns the grid now
    for (int k = 0; k < field_count; ++k) {
      Field* f = build.fields[static_cast<std::size_t>(k)];
      VMupdate_field_range(f);
      ds->fields[k] = f;
    }
    build.fields.clear();
    ds->flags |= kDatasetDerived;
    VMadd_coordinate_fields_at(ds, field_count);
    ds->current_field = ds->fields[0];
    VMupdate_workspace_extents();
    VMset_current_dataset(ds, nullptr);
    result = kStatusSuccess;
  } catch (const std::bad_alloc&) {
    result = kStatusNoMemory;
  }
  return set_status(status, result);
}
