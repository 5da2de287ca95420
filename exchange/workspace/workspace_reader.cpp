// Reading workspace files (see workspace_file.h).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "exchange/points/number_text.h"
#include "exchange/points/point_file.h"
#include "exchange/points/sample_files.h"
#include "exchange/workspace/workspace_file.h"
#include "exchange/workspace/workspace_text.h"
#include "model/annotation_defaults.h"
#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/variogram_models.h"
#include "model/volume_io.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"
#include "shading/color_table_file.h"
#include "shading/shader.h"

namespace fail = quandor::sys::fail;
using quandor::exchange::is_space;
using quandor::exchange::scan_int;
using quandor::exchange::scan_real;
using namespace quandor::exchange::workspace_text;

// The open workspace file: its lines, one at a time, and what the load
// keeps between sections.
class WorkspaceInput {
 public:
  // `lines_before`: the lines of the file read before it (the header).
  WorkspaceInput(std::FILE* f, std::int64_t size, std::string folder, std::int64_t lines_before = 0)
      : folder(std::move(folder)), f_(f), size_(size), line_number_(lines_before) {}

  // The next line that holds something; false at the end of the file.
  bool next_line() {
    if (unread_) {
      unread_ = false;
      return true;
    }
    for (;;) {
      line_.clear();
      int c = 0;
      bool any = false;
      while ((c = std::getc(f_)) != EOF) {
        ++consumed_;
        any = true;
        if (c == '\n') break;
        if (line_.size() < kMaxLineBytes) line_.push_back(static_cast<char>(c));
      }
      if (!any) return false;
      ++line_number_;
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      std::size_t p = 0;
      while (p < line_.size() && is_space(line_[p])) ++p;
      if (p == line_.size()) {
        if (c == EOF) return false;
        continue;
      }
      std::size_t e = p;
      while (e < line_.size() && !is_space(line_[e])) ++e;
      token_ = std::string_view(line_).substr(p, e - p);
      rest_ = std::string_view(line_).substr(e);
      tag_ = kWorkspaceTagCount;
      if (token_.size() < 32) {
        char buffer[32];
        std::memcpy(buffer, token_.data(), token_.size());
        buffer[token_.size()] = '\0';
        tag_ = VMws_tag_index(buffer);
      }
      return true;
    }
  }
  // The line just read is read again by the next next_line().
  void unread() { unread_ = true; }

  int tag() const { return tag_; }
  // The number (from 1) of the line just read.
  std::int64_t line_number() const { return line_number_; }
  std::string_view token() const { return token_; }
  std::string_view rest() const { return rest_; }
  // Bytes of the file not read yet.
  std::int64_t remaining() const { return size_ > consumed_ ? size_ - consumed_ : 0; }

  // A file the workspace names: relative names are taken in the workspace
  // file's folder when the file is there, else in the current folder (as
  // older workspaces, read before the workspace's folder was looked in,
  // expect). The result is a full path, so that the dataset keeps its
  // file's name whatever the current folder becomes. `elsewhere` tells
  // whether the file named is one the current folder gave although it is
  // not beside the workspace: the user is told which file that is.
  std::string resolve(const std::string& name, bool* elsewhere = nullptr) const {
    namespace fs = std::filesystem;
    if (elsewhere) *elsewhere = false;
    if (name.empty()) return name;
    std::error_code ec;
    fs::path chosen = name;
    if (name.front() != '/' && !folder.empty()) {
      const fs::path candidate = fs::path(folder) / name;
      if (fs::exists(candidate, ec))
        chosen = candidate;
      else if (elsewhere)
        *elsewhere = fs::exists(chosen, ec);
    }
    const fs::path full = fs::absolute(chosen, ec).lexically_normal();
    return ec ? chosen.string() : full.string();
  }

  int version = kWorkspaceVersion;
  std::string folder;
  // The dataset the DISPLAY sections belong to; the displays of a dataset
  // that failed are skipped.
  Dataset* dataset = nullptr;
  bool skip_displays = false;
  std::vector<std::pair<Dataset*, int>> active;            // ACTIVE_GC per dataset
  std::vector<std::pair<DisplayRecord*, int>> shaders;     // SHADER_NUM per display
  std::optional<AnnotationSettings> annotation;
  int annotation_spacings = 0;  // bit n: the file gave axis n's spacing
  // The views: the VIEWS section's ids and active view (its line; 0 when
  // the file has none), the VIEW sections read, and the first fault found
  // in them (its line and tag).
  std::int64_t views_line = 0;
  std::vector<int> view_ids;
  int active_view = 0;
  std::vector<ViewRecord> views;
  std::int64_t views_fault_line = 0;
  std::string views_fault_tag;
  void view_fault(std::int64_t line, const char* tag) {
    if (views_fault_line != 0) return;
    views_fault_line = line;
    views_fault_tag = tag;
  }

 private:
  std::FILE* f_;
  std::int64_t size_;
  std::int64_t consumed_ = 0;
  std::int64_t line_number_;
  std::string line_;
  std::string_view token_, rest_;
  int tag_ = kWorkspaceTagCount;
  bool unread_ = false;
};

namespace {

// Shortest SHADER.COLORING.COLOR line: what one level takes of the file.
constexpr std::int64_t kMinColorLineBytes = 30;

bool section_keyword(int tag) {
  return tag == kTagShader || tag == kTagDataset || tag == kTagDisplay || tag == kTagUserPref ||
         tag == kTagAnnotation || tag == kTagWorkingUnits || tag == kTagLegend || tag == kTagViews || tag == kTagView;
}

// The next line of a section: false at its END, at the end of the file, or
// at another section's keyword (left for the caller's caller: a section
// whose END is missing ends where the next begins).
bool section_line(WorkspaceInput& in) {
  if (!in.next_line()) return false;
  if (in.tag() == kTagEnd) return false;
  if (section_keyword(in.tag())) {
    in.unread();
    return false;
  }
  return true;
}

void skip_section(WorkspaceInput& in) {
  while (section_line(in)) {
  }
}

// Up to `count` numbers from the text; returns how many were read.
template <class T>
int numbers(std::string_view text, T* out, int count) {
  const char* p = text.data();
  const char* e = p + text.size();
  int n = 0;
  for (; n < count; ++n) {
    while (p < e && is_space(*p)) ++p;
    T v{};
    const char* q = nullptr;
    if constexpr (std::is_integral_v<T>)
      q = scan_int(p, e, v);
    else
      q = scan_real(p, e, v);
    if (!q) break;
    out[n] = v;
    p = q;
  }
  return n;
}

// Numbers followed by a label: the label is what follows the numbers, less
// one separating blank (older files glued the label to the last number).
template <class T>
int numbers_then_label(std::string_view text, T* out, int count, std::string_view* label) {
  const char* p = text.data();
  const char* e = p + text.size();
  int n = 0;
  for (; n < count; ++n) {
    while (p < e && is_space(*p)) ++p;
    T v{};
    const char* q = scan_real(p, e, v);
    if (!q) break;
    out[n] = v;
    p = q;
  }
  if (p < e && *p == ' ') ++p;
  *label = std::string_view(p, static_cast<std::size_t>(e - p));
  return n;
}

bool integer(std::string_view text, int& out) {
  const char* p = text.data();
  const char* e = p + text.size();
  while (p < e && is_space(*p)) ++p;
  return scan_int(p, e, out) != nullptr;
}

std::string_view drop_leading(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trimmed(std::string_view s) {
  s = drop_leading(s);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view drop_one_blank(std::string_view s) {
  if (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// A name cut to `bytes` at a character boundary.
std::string cut(std::string_view s, std::size_t bytes) {
  return CutName(std::string(s), bytes);
}

void copy_label(char (&label)[kShaderLabelSize], std::string_view text) {
  const std::string s = cut(text, kShaderLabelSize - 1);
  std::memcpy(label, s.data(), s.size());
  label[s.size()] = '\0';
}

bool finite(double v) { return std::isfinite(v); }

void print_unrecognized(const char* what, std::string_view token) {
  std::printf("%s%.*s\n", what, static_cast<int>(token.size()), token.data());
}

Shader* new_shader() {
  auto* s = static_cast<Shader*>(fail::calloc(1, sizeof(Shader)));
  if (!s) return nullptr;
  s->name = static_cast<char*>(fail::calloc(1, 1));
  s->help = static_cast<ColorRampEntry*>(fail::calloc(1, sizeof(ColorRampEntry)));
  if (!s->name || !s->help) {
    std::free(s->name);
    std::free(s->help);
    std::free(s);
    return nullptr;
  }
  Shader* tail = &DefaultShader;
  while (tail->next) tail = tail->next;
  tail->next = s;
  s->prev = tail;
  return s;
}

// A free name for a point dataset: "sparse0", else "sparse1", ...
std::string free_point_name() {
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  for (int i = 0;; ++i) {
    const std::string name = "sparse" + std::to_string(i);
    Dataset* found = nullptr;
    if (!ws || !VMfind_dataset(ws, name.c_str(), 0, &found)) return name;
  }
}

// What a DATASET section says of its point file's value columns: the
// count (SRCPT.NCOLS, with the line that gives it; line 0 when none does)
// and each column read (SRCPT.COL, with its line).
struct PointColumnLines {
  int count = 0;
  std::int64_t count_line = 0;
  std::string count_text;
  std::vector<int> numbers;
  std::vector<std::int64_t> lines;
};

// Empty when the count and every column read agree (1 <= column <= count);
// else why the file cannot be read so, naming the workspace's lines.
std::string point_columns_disagree(const PointColumnLines& c) {
  namespace st = quandor::status;
  if (c.count_line > 0 && c.count < 1)
    return st::format_message(kStatusWorkspacePointNoColumns, "%lld%s", static_cast<long long>(c.count_line),
                              c.count_text.c_str());
  for (std::size_t i = 0; i < c.numbers.size(); ++i) {
    const int column = c.numbers[i];
    const long long line = static_cast<long long>(c.lines[i]);
    if (c.count_line == 0)
      return st::format_message(kStatusWorkspacePointColumnsMissing, "%lld%d", line, column);
    if (column < 1 || column > c.count)
      return st::format_message(kStatusWorkspacePointColumnOutside, "%lld%d%lld%d", line, column,
                                static_cast<long long>(c.count_line), c.count);
  }
  return {};
}

Field* field_named(Dataset* ds, const std::string& name, bool* missing) {
  if (name.empty()) return nullptr;  // the display names no field
  // A name saved whole while the volume file kept only its start finds the
  // field loaded under that start.
  if (Field* f = VolumeFieldNamed(ds, name.c_str())) return f;
  // A dataset made in the program calls its data-coordinate fields
  // "X data field", the same dataset loaded from its volume file
  // "X Data field": a coordinate field answers to either spelling.
  for (int s = 0; s < ds->nfields; ++s) {
    Field* c = ds->fields[s];
    if (c && (c->flags & kFieldCoordinate) && quandor::sys::compare_nocase(c->name, name.c_str()) == 0) return c;
  }
  *missing = true;
  return nullptr;
}

// The values of one DISPLAY section, all zero until read.
struct DisplayValues {
  int flags = 0, shader = 0, axis = 0, corner = 0, envelope_flag = 0, mode = 0;
  float color[3] = {0, 0, 0};
  double block[6] = {0, 0, 0, 0, 0, 0};
  double threshold = 0, low = 0, high = 0, envelope_value = 0, envelope_tolerance = 0;
  double parameter = 0, cx = 0, cy = 0, cz = 0, pitch = 0, yaw = 0, distance = 0;
  double value_min = 0, value_max = 0, weight_min = 0, weight_max = 0;
  double plane[4] = {0, 0, 0, 0};
  float transparency = 0;
  std::string iso_field, shade_field, blob_field;
};

IndexBlock block_of(const double f[6], const unsigned n[3]) {
  return {fraction_index(f[0], n[0]), fraction_index(f[1], n[0]), fraction_index(f[2], n[1]),
          fraction_index(f[3], n[1]), fraction_index(f[4], n[2]), fraction_index(f[5], n[2])};
}

// The section's values as a display kind's load reads them; a field name
// the dataset lacks is remembered as missing.
class KindValues : public DisplayItemReader {
 public:
  KindValues(Dataset* dataset, const DisplayValues& values) : ds_(dataset), v_(values) { axis_counts(dataset, n_); }
  const float* get_floats(DisplayItem item) const override { return item == kItemColor ? v_.color : kNoFloats; }
  const double* get_reals(DisplayItem item) const override {
    switch (item) {
      case kItemThreshold: return &v_.threshold;
      case kItemLow: return &v_.low;
      case kItemHigh: return &v_.high;
      case kItemParameter: return &v_.parameter;
      case kItemCx: return &v_.cx;
      case kItemCy: return &v_.cy;
      case kItemCz: return &v_.cz;
      case kItemPlanePitch: return &v_.pitch;
      case kItemPlaneYaw: return &v_.yaw;
      case kItemPlaneDistance: return &v_.distance;
      case kItemPlane: return v_.plane;
      case kItemEnvelopeValue: return &v_.envelope_value;
      case kItemEnvelopeTolerance: return &v_.envelope_tolerance;
      case kItemValueMin: return &v_.value_min;
      case kItemValueMax: return &v_.value_max;
      case kItemWeightMin: return &v_.weight_min;
      case kItemWeightMax: return &v_.weight_max;
      default: return kNoReals;
    }
  }
  int get_integer(DisplayItem item) const override {
    switch (item) {
      case kItemAxis: return v_.axis;
      case kItemCorner: return v_.corner;
      case kItemEnvelopeFlag: return v_.envelope_flag;
      default: return 0;
    }
  }
  Field* get_field(DisplayItem item) const override {
    const std::string* name = item == kItemIsoField     ? &v_.iso_field
                              : item == kItemShadeField ? &v_.shade_field
                              : item == kItemBlobField  ? &v_.blob_field
                                                        : nullptr;
    return name ? field_named(ds_, *name, &missing_) : nullptr;
  }
  IndexBlock get_block() const override { return block_of(v_.block, n_); }
  std::uint32_t get_index(DisplayItem item, int axis) const override {
    return fraction_index(get_real(item), node_count(axis));
  }
  unsigned node_count(int axis) const override { return n_[axis >= 0 && axis <= 2 ? axis : 0]; }
  bool missing() const { return missing_; }

 private:
  static constexpr float kNoFloats[4] = {0, 0, 0, 0};
  static constexpr double kNoReals[4] = {0, 0, 0, 0};
  Dataset* ds_;
  const DisplayValues& v_;
  unsigned n_[3];
  mutable bool missing_ = false;
};

// Puts the kind's values into the display (a kind that saves nothing keeps
// the values VMcreate_display gave); false when a named field is missing.
bool apply_kind_values(DisplayRecord* d, Dataset* ds, const DisplayValues& v) {
  const DisplayKindRow* row = VMdisplay_kind_row(d->kind);
  if (!row || !row->load) return true;
  KindValues values(ds, v);
  row->load(d, values);
  return !values.missing();
}

// A double from a DISPLAY line: kept only when it is a finite number.
void read_double(std::string_view rest, double& out) {
  double v = 0;
  if (numbers(rest, &v, 1) == 1 && finite(v)) out = v;
}

void read_doubles(std::string_view rest, double* out, int count) {
  double v[6] = {};
  const int n = numbers(rest, v, count);
  for (int i = 0; i < n; ++i)
    if (finite(v[i])) out[i] = v[i];
}

// The kind whose name the text is; 21 when none.
int kind_of_name(std::string_view name) {
  for (int k = 1; k < kDisplayKindCount; ++k)
    if (g_displayKindNames[k][0] && name == g_displayKindNames[k]) return k;
  return kDisplayKindCount;
}

// What the load has to tell about a file the workspace names: the message
// in a box, and on the standard error stream too when the boxes go to a
// window (the headless hooks record or print them already).
void report_file(const std::string& text) {
  quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
  if (!dynamic_cast<quandor::hooks::HeadlessHooks*>(&quandor::hooks::ui())) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
}

// A dataset of the workspace left out of the load.
void report_left_out(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report_left_out(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = quandor::status::vformat_message(code, format, args);
  va_end(args);
  report_file(text);
}

// A file named relative to the workspace that is not beside it, read from
// the current folder instead: which file that is (`given` as the workspace
// names it, `path` the file read).
void report_taken_from_current_folder(const std::string& given, const std::string& path) {
  report_file(quandor::status::format_message(kStatusWorkspaceFileFromCurrentFolder, "%s%s", given.c_str(),
                                              path.c_str()));
}

}  // namespace

// ---- sections -----------------------------------------------------------------------

int VMws_read_userprefs(WorkspaceInput& in) {
  while (section_line(in)) {
    int i = 0;
    float f = 0;
    switch (in.tag()) {
      case kTagPrefCache:
        if (integer(in.rest(), i)) VMset_graphics_caching(i ? 1 : 0);
        break;
      case kTagPrefCascade:
        break;  // no setting keeps it
      case kTagPrefZScale:
        if (numbers(in.rest(), &f, 1) == 1 && std::isfinite(f) && f > 0.0f) z_scale = f;
        break;
      default:
        print_unrecognized("Unrecognized user preference tag in workspace file: ", in.token());
        break;
    }
  }
  return 0;
}

int VMws_read_shaders(WorkspaceInput& in, int version) {
  Shader* s = new_shader();
  if (!s) {
    std::fprintf(stderr, "VMws_read_shaders error: cannot create shader\n");
    return 1;
  }
  int counter = 0;
  bool levels = false;
  auto finish = [&] {
    s->flags |= kShaderEdited;
    BuildShaderRamp(s);
    SetActiveShader(s);
  };
  while (section_line(in)) {
    const std::string_view rest = in.rest();
    float v[4] = {0, 0, 0, 0};
    int i = 0;
    std::string_view label;
    switch (in.tag()) {
      case kTagShaderName: {
        const std::string name = cut(drop_leading(rest), 255);
        char* copy = static_cast<char*>(fail::malloc(name.size() + 1));
        if (!copy) {
          std::fprintf(stderr, "VMLoadModel Error: Not enough space for shader name\n");
          finish();
          return 1;
        }
        std::memcpy(copy, name.c_str(), name.size() + 1);
        std::free(s->name);
        s->name = copy;
        break;
      }
      case kTagShaderFlags:
        if (integer(rest, i)) {
          std::uint32_t flags = static_cast<std::uint32_t>(i) & ~static_cast<std::uint32_t>(kShaderEdited |
                                                                                              kShaderChanged |
                                                                                              kShaderDeleted);
          if ((flags & kShaderModeMask) > kShaderModeLines) flags &= ~static_cast<std::uint32_t>(kShaderModeMask);
          s->flags = flags;
        }
        break;
      case kTagShaderAmbient:
        if (numbers(rest, v, 1) == 1) s->lighting.ambient = v[0];
        break;
      case kTagShaderDiffuse:
        if (numbers(rest, v, 1) == 1) s->lighting.diffuse = v[0];
        break;
      case kTagShaderHighlight:
        if (numbers(rest, v, 1) == 1) s->lighting.highlight = v[0];
        break;
      case kTagShaderGloss:
        if (numbers(rest, v, 1) == 1) s->lighting.gloss = v[0];
        break;
      case kTagShaderAlpha:
        if (numbers(rest, v, 1) == 1) s->lighting.alpha = v[0];
        break;
      case kTagShaderHighlightColor:
        for (int c = 0, n = numbers(rest, v, 3); c < n; ++c) s->lighting.highlight_color[c] = v[c];
        break;
      case kTagShaderObjectColor:
        for (int c = 0, n = numbers(rest, v, 3); c < n; ++c) s->lighting.object_color[c] = v[c];
        break;
      case kTagShaderBlend:
        for (int c = 0, n = numbers(rest, v, 3); c < n; ++c) s->blend_color[c] = v[c];
        break;
      case kTagShaderNLevels: {
        if (!integer(rest, i)) break;
        // No more levels than the rest of the file has COLOR lines for.
        const std::int64_t most = std::min<std::int64_t>(kColorTableMaxLevels, in.remaining() / kMinColorLineBytes);
        const int count = static_cast<int>(std::clamp<std::int64_t>(i, 0, most));
        if (ResizeShaderLevels(s, count) != kStatusSuccess) {
          std::fprintf(stderr, "VMws_read_shaders error: cannot create shader\n");
          finish();
          return 1;
        }
        const auto m = static_cast<std::size_t>(count);
        if (m) {
          std::memset(s->level, 0, m * sizeof(float));
          std::memset(s->color, 0, m * sizeof(float[3]));
          std::memset(s->label, 0, m * kShaderLabelSize);
        }
        counter = 0;
        levels = true;
        break;
      }
      case kTagShaderBelow:
      case kTagShaderAbove: {
        const int n = numbers_then_label(rest, v, 3, &label);
        float* color = in.tag() == kTagShaderBelow ? s->below_color : s->above_color;
        char(&text)[kShaderLabelSize] = in.tag() == kTagShaderBelow ? s->below_label : s->above_label;
        for (int c = 0; c < n; ++c) color[c] = v[c];
        copy_label(text, version >= 2 && n == 3 ? label : std::string_view());
        break;
      }
      case kTagShaderColor: {
        // COLOR lines count only after NLEVELS and up to its number.
        if (!levels || counter >= s->nlevels) break;
        const int n = numbers_then_label(rest, v, 4, &label);
        if (n >= 1) s->level[counter] = v[0];
        for (int c = 1; c < n; ++c) s->color[counter][c - 1] = v[c];
        copy_label(s->label[counter], version >= 2 && n == 4 ? label : std::string_view());
        ++counter;
        break;
      }
      default:
        break;
    }
  }
  finish();
  return 0;
}

namespace {

// What the DATASET.SAMPLES lines of a section say (see workspace_file.h):
// the form, the columns or curves, the missing-value code, and the well
// files as written with the location given for each.
struct SampleLines {
  SampleSource source;  // paths and places are filled when the files are found
  std::vector<std::string> wells;
  struct Given {
    bool any = false;
    double xyz[3] = {0, 0, 0};
  };
  std::vector<Given> places;
};

// "n name": a column by its number (from 1) and its name; number -1 when
// the line holds no number (the read then refuses it by that number).
SampleSourceColumn sample_column(std::string_view text) {
  text = drop_one_blank(text);
  SampleSourceColumn c;
  const char* p = text.data();
  const char* e = p + text.size();
  int n = 0;
  const char* q = scan_int(p, e, n);
  if (!q || n < 1) return c;
  c.number = n - 1;
  c.name = cut(drop_one_blank(std::string_view(q, static_cast<std::size_t>(e - q))), kMaxLineBytes);
  return c;
}

// A number, or NaN for "none" or anything else that is no number.
double given_number(std::string_view word) {
  double v = 0;
  if (numbers(word, &v, 1) == 1 && std::isfinite(v)) return v;
  return std::nan("");
}

// Takes a DATASET.SAMPLES line into `lines`; false when the token is none.
bool take_sample_line(const WorkspaceInput& in, SampleLines& lines) {
  const std::string_view token = in.token();
  const std::string_view rest = in.rest();
  SampleSource& s = lines.source;
  if (token == kSamplesFormTag) {
    const std::string_view form = trimmed(rest);
    s.form = form == "CSV" ? 1 : form == "GSLIB" ? 2 : form == "LAS" ? 3 : 0;
  } else if (token == kSamplesXTag) {
    s.x = sample_column(rest);
  } else if (token == kSamplesYTag) {
    s.y = sample_column(rest);
  } else if (token == kSamplesZTag) {
    s.z = sample_column(rest);
  } else if (token == kSamplesValueTag) {
    s.values.push_back(sample_column(rest));
  } else if (token == kSamplesMissingTag) {
    const double v = given_number(trimmed(rest));
    s.use_missing = !std::isnan(v);
    s.missing = s.use_missing ? v : 0.0;
  } else if (token == kSamplesCurveTag) {
    s.curves.push_back(cut(trimmed(rest), kMaxLineBytes));
  } else if (token == kSamplesWellTag) {
    lines.wells.emplace_back(trimmed(rest));
    lines.places.emplace_back();
  } else if (token == kSamplesPlaceTag) {
    if (lines.places.empty()) return true;  // no well before it
    SampleLines::Given& g = lines.places.back();
    std::string_view words = trimmed(rest);
    for (double& v : g.xyz) {
      words = drop_leading(words);
      std::size_t e = 0;
      while (e < words.size() && !is_space(words[e])) ++e;
      v = given_number(words.substr(0, e));
      words.remove_prefix(e);
    }
    g.any = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int VMws_read_dataset(WorkspaceInput& in, int* active_gc, int* status) {
  PointColumnLines described;
  int& columns = described.count;
  std::vector<int>& column_numbers = described.numbers;
  std::vector<std::string> column_names;
  int gc = 0;
  Dataset* made = nullptr;
  bool named = false;
  // The object of the volume file that is this dataset (none: every object).
  std::optional<std::string> object;
  std::string variogram_field;
  SampleLines samples;
  *status = kStatusSuccess;
  in.dataset = nullptr;
  in.skip_displays = false;
  while (section_line(in)) {
    int i = 0;
    switch (in.tag()) {
      case kTagSrcptNcols:
        // A count that is no number counts as none (0), and is said so.
        columns = integer(in.rest(), i) ? i : 0;
        described.count_line = in.line_number();
        described.count_text = cut(trimmed(in.rest()), 32);  // as written, for the message
        break;
      case kTagSrcptCol:
        if (integer(in.rest(), i)) {
          column_numbers.push_back(i);
          described.lines.push_back(in.line_number());
        }
        break;
      case kTagSrcptColName:
        column_names.push_back(cut(trimmed(in.rest()), kFieldNameSize - 1));
        break;
      case kTagActiveGc:
        if (integer(in.rest(), i)) gc = i;
        break;
      case kWorkspaceTagCount:
        // Not a tag of the table: the object of the file, before the file.
        if (in.token() == kDatasetObjectTag && !named) object = cut(drop_one_blank(in.rest()), kMaxLineBytes);
        // A variogram model of a field of the dataset loaded: the field's
        // line, then the model's. A model of a field the dataset does not
        // hold, or before its file, is passed over.
        if (in.token() == kVariogramFieldTag) variogram_field = cut(drop_one_blank(in.rest()), kFieldNameSize - 1);
        if (in.token() == kVariogramModelTag && made && !variogram_field.empty()) {
          Field* f = nullptr;
          if (VMfind_field(made, variogram_field.c_str(), 0, &f) && f && !(f->flags & kFieldCoordinate))
            VMset_variogram_model(made, f->name, cut(drop_one_blank(in.rest()), kMaxLineBytes));
          variogram_field.clear();
        }
        // How a point dataset was read from a CSV, GSLIB or LAS file.
        if (!named) take_sample_line(in, samples);
        break;
      case kTagDatasetFilename: {
        if (named) break;  // one file per section
        named = true;
        const std::string given(trimmed(in.rest()));
        if (given.empty()) {
          report_left_out(kStatusWorkspaceFileUnnamed, "%s", "");
          *status = kStatusWorkspaceFileAccess;
          return 1;
        }
        bool elsewhere = false;
        const std::string path = in.resolve(given, &elsewhere);
        int code = path.size() < static_cast<std::size_t>(kVolumeFileNameSize) ? CheckFileAccess(path.c_str(), 4)
                                                                                : int{kStatusFileMissing};
        if (code != 0) {
          report_left_out(kStatusWorkspaceFileAccess, "%s", given.c_str());
          *status = kStatusWorkspaceFileAccess;
          return 1;
        }
        code = kStatusSuccess;
        std::string why;
        std::int64_t bytes = -1;
        if (std::FILE* probe = quandor::sys::open_regular_file(path.c_str(), &bytes)) std::fclose(probe);
        if (bytes == 0) {
          code = kStatusWorkspaceFileEmpty;
        } else if (IsHdfFile(path.c_str())) {
          if (object) {
            LoadVolumeFileObject(path.c_str(), object->c_str(), &code, &why);
            if (code == kStatusVolumeNameNotHeld)
              why = quandor::status::format_message(kTextWorkspaceObjectMissing, "%s", object->c_str());
          } else {
            LoadVolumeFile(path.c_str(), &code, &why);
          }
        } else if (samples.source.form != 0) {
          // A CSV, GSLIB or LAS file: read again with the same readers and
          // choice; the fields take the names the SRCPT lines give them.
          SampleSource& source = samples.source;
          source.paths = {path};
          if (source.form == static_cast<int>(SampleForm::kLas) && !samples.wells.empty()) {
            source.paths.clear();
            for (std::size_t w = 0; w < samples.wells.size(); ++w) {
              const std::string& well = samples.wells[w];
              const std::string found = in.resolve(well);
              if (well.empty() || found.size() >= static_cast<std::size_t>(kVolumeFileNameSize) ||
                  CheckFileAccess(found.c_str(), 4) != 0) {
                report_left_out(kStatusWorkspaceFileAccess, "%s", well.empty() ? given.c_str() : well.c_str());
                *status = kStatusWorkspaceFileAccess;
                return 1;
              }
              source.paths.push_back(found);
              const SampleLines::Given& g = samples.places[w];
              if (g.any) source.places.push_back({found, g.xyz[0], g.xyz[1], g.xyz[2]});
            }
          }
          SampleSet set;
          code = ReadSampleSource(source, set, &why);
          if (code == kStatusSuccess) {
            for (std::size_t v = 0; v < set.names.size() && v < set.source_columns.size(); ++v)
              for (std::size_t c = 0; c < column_numbers.size() && c < column_names.size(); ++c)
                if (column_numbers[c] == set.source_columns[v] && !column_names[c].empty()) {
                  set.names[v] = column_names[c];
                  break;
                }
            const std::string name = free_point_name();
            // The dataset names its first file, as the import made it.
            code = ImportSampleSet(set, source.paths[0].c_str(), name.c_str(), &why);
            Dataset* ds = nullptr;
            int c = 0;
            if (code == kStatusSuccess && VMget_current_dataset(&ds, &c) == kStatusSuccess && ds) {
              // The Well field of wells under the name it was kept by, when
              // no other field has that name.
              Field* taken = nullptr;
              for (std::size_t n = 0; n < column_numbers.size() && n < column_names.size(); ++n)
                for (int f = 0; column_numbers[n] == 0 && !column_names[n].empty() && f < ds->nfields; ++f)
                  if (ds->fields[f] && !(ds->fields[f]->flags & kFieldCoordinate) &&
                      ds->fields[f]->source_column == 0 && !VMfind_field(ds, column_names[n].c_str(), 0, &taken))
                    VMset_field_name(ds->fields[f], column_names[n].c_str());
            }
          }
        } else if (!column_numbers.empty() && !column_names.empty()) {
          // A record of x, y, z and N values takes at least 2 (3 + N) - 1
          // bytes: a count the file cannot hold is refused with its line
          // before the file is read.
          const std::int64_t most = std::max<std::int64_t>(0, (bytes + 1) / 2 - 3);
          if (bytes > 0 && columns > most) {
            why = quandor::status::format_message(kStatusWorkspacePointColumns, "%lld%d%lld%lld",
                                                  static_cast<long long>(described.count_line), columns,
                                                  static_cast<long long>(bytes), static_cast<long long>(most));
            code = kStatusWorkspacePointColumns;
          } else if (!(why = point_columns_disagree(described)).empty()) {
            // A column the count does not hold, or no count: the lines that
            // disagree are named before the file is read.
            code = kStatusWorkspacePointColumnOutside;
          } else {
            const std::size_t k = std::min(column_numbers.size(), column_names.size());
            std::vector<const char*> names;
            for (std::size_t c = 0; c < k; ++c) names.push_back(column_names[c].c_str());
            const std::string name = free_point_name();
            // What the import has to say goes into the one message below.
            ImportPointFiles(path.c_str(), name.c_str(), names.data(), column_numbers.data(), columns,
                             static_cast<int>(k), &code, &why);
            // A line of the file that does not hold a record of the count:
            // the workspace's line that gives the count is named too.
            if (code == kStatusPointFileBadLine)
              why += " " + quandor::status::format_message(kStatusWorkspacePointCountLine, "%lld%d",
                                                           static_cast<long long>(described.count_line), columns);
          }
        } else {
          code = kStatusWorkspaceFileNoKind;
        }
        if (code != kStatusSuccess) {
          // The rest of the workspace still loads; the user learns which
          // dataset is missing and why.
          if (why.empty()) LoadMessageString(code, why);
          if (why.empty()) why = "status " + std::to_string(code);
          report_left_out(kStatusWorkspaceDatasetLeftOut, "%s%s", given.c_str(), why.c_str());
          *status = code == kStatusWorkspaceFileEmpty || code == kStatusWorkspaceFileNoKind
                        ? int{kStatusWorkspaceNoDataset}
                        : code;
          return 1;
        }
        if (elsewhere) report_taken_from_current_folder(given, path);
        int c = 0;
        VMget_current_dataset(&made, &c);
        in.dataset = made;
        break;
      }
      default:
        break;
    }
  }
  if (!made) {
    // A section that names no file makes no dataset; its displays have none.
    if (!named) report_left_out(kStatusWorkspaceFileUnnamed, "%s", "");
    *status = kStatusWorkspaceNoDataset;
    in.skip_displays = true;
    return 1;
  }
  if (active_gc) *active_gc = gc;
  in.active.emplace_back(made, gc);
  return 0;
}

int VMws_skip_to_dataset(WorkspaceInput& in) {
  in.dataset = nullptr;
  in.skip_displays = true;
  while (in.next_line()) {
    if (in.tag() == kTagEnd) return 0;
    if (section_keyword(in.tag())) {
      in.unread();
      return 0;
    }
  }
  return 1;
}

int VMws_read_displays(WorkspaceInput& in) {
  if (in.skip_displays) {
    skip_section(in);
    return 1;
  }
  Dataset* ds = in.dataset;
  DisplayValues v;
  DisplayRecord* d = nullptr;
  int kind = 0;
  bool typed = false;
  while (section_line(in)) {
    const std::string_view rest = in.rest();
    int i = 0;
    switch (in.tag()) {
      case kTagDisplayType: {
        if (typed) break;  // one display per section
        typed = true;
        kind = kind_of_name(drop_leading(rest));
        if (kind < kDisplayKindCount) {
          int code = 0;
          VMcreate_display(kind, ds, &d, &code);
        }
        break;
      }
      case kTagDisplayLevel:
        if (d && integer(rest, i)) d->level = static_cast<std::uint8_t>(std::clamp(i, 1, 64));
        break;
      case kTagDisplayFlags:
        if (integer(rest, i)) v.flags = i;
        break;
      case kTagDisplayShaderNum:
        if (integer(rest, i)) v.shader = i;
        break;
      case kTagDisplayAxis:
        if (integer(rest, i)) v.axis = i;
        break;
      case kTagDisplayCorner:
        if (integer(rest, i)) v.corner = i;
        break;
      case kTagDisplayEnvelopFlag:
        if (integer(rest, i)) v.envelope_flag = i;
        break;
      case kTagDisplayMode:
        if (integer(rest, i)) v.mode = i;
        break;
      case kTagDisplayColor: {
        float c[3] = {0, 0, 0};
        const int n = numbers(rest, c, 3);
        for (int k = 0; k < n; ++k)
          if (std::isfinite(c[k])) v.color[k] = c[k];
        break;
      }
      case kTagDisplayBlock:
        read_doubles(rest, v.block, 6);
        break;
      case kTagDisplayPlane:
        read_doubles(rest, v.plane, 4);
        break;
      case kTagDisplayThreshold: read_double(rest, v.threshold); break;
      case kTagDisplayLow: read_double(rest, v.low); break;
      case kTagDisplayHigh: read_double(rest, v.high); break;
      case kTagDisplayEnvelopVal: read_double(rest, v.envelope_value); break;
      case kTagDisplayEnvelopTol: read_double(rest, v.envelope_tolerance); break;
      case kTagDisplayParameter: read_double(rest, v.parameter); break;
      case kTagDisplayCx: read_double(rest, v.cx); break;
      case kTagDisplayCy: read_double(rest, v.cy); break;
      case kTagDisplayCz: read_double(rest, v.cz); break;
      case kTagDisplayPlanePitch: read_double(rest, v.pitch); break;
      case kTagDisplayPlaneYaw: read_double(rest, v.yaw); break;
      case kTagDisplayPlaneDist: read_double(rest, v.distance); break;
      case kTagDisplaySrcValMin: read_double(rest, v.value_min); break;
      case kTagDisplaySrcValMax: read_double(rest, v.value_max); break;
      case kTagDisplaySrcWgtMin: read_double(rest, v.weight_min); break;
      case kTagDisplaySrcWgtMax: read_double(rest, v.weight_max); break;
      case kTagDisplayTransparency: {
        float t = 0;
        if (numbers(rest, &t, 1) == 1 && std::isfinite(t)) v.transparency = std::clamp(t, 0.0f, 1.0f);
        break;
      }
      case kTagDisplayIsoField: v.iso_field = std::string(drop_leading(rest)); break;
      case kTagDisplayShadeField: v.shade_field = std::string(drop_leading(rest)); break;
      case kTagDisplayBlobField: v.blob_field = std::string(drop_leading(rest)); break;
      default:
        print_unrecognized("Unrecognized display tag: ", in.token());
        break;
    }
  }
  if (!d) {
    // No TYPE line (0) or a name that is no kind (21); a kind the dataset's
    // grid does not take was refused by VMcreate_display with its message.
    if (!typed || kind >= kDisplayKindCount) ShowMessage(kStatusDisplayKindRefused, kShowMessageBox, 0, "%d", kind);
    return 1;
  }
  d->drawn_level = -1;
  d->flags = static_cast<std::uint32_t>(v.flags) & 0x7Fu &
             ~static_cast<std::uint32_t>(kDisplayBodyCacheValid | kDisplayOutlineCacheValid);
  d->shader = &DefaultShader;  // resolved once every shader is read
  d->dataset = ds;
  if (v.mode >= 0 && v.mode <= 2 && !(v.mode == 0 && d->lines_only)) d->mode = v.mode;
  d->transparency = v.transparency;
  if (!apply_kind_values(d, ds, v)) {
    ShowMessage(kStatusDisplayFieldMissing, kShowMessageBox, 0, nullptr);
    VMfree_display(d);
    return 1;
  }
  int code = 0;
  if (VMadd_display(ds, d, &code) != kStatusSuccess) {
    VMfree_display(d);
    return 1;
  }
  in.shaders.emplace_back(d, v.shader);
  return 0;
}

int VMws_read_annotation(WorkspaceInput& in) {
  AnnotationSettings a{};
  // Digits the file does not give are the default ones; spacings it does
  // not give are set by VMws_load once the world box is known.
  for (int& digits : a.significant_digits) digits = kAnnotationDefaultDigits;
  int spacings = 0;
  int axis = -1;
  bool axis_named = false;
  while (section_line(in)) {
    const std::string_view rest = in.rest();
    int i = 0;
    float f[3] = {0, 0, 0};
    int d[3] = {0, 0, 0};
    switch (in.tag()) {
      case kTagAnnoColor:
        for (int c = 0, n = numbers(rest, f, 3); c < n; ++c) a.color[c] = f[c];
        break;
      case kTagAnnoTextScale:
        if (numbers(rest, f, 1) == 1 && std::isfinite(f[0])) a.text_scale = f[0];
        break;
      case kTagAnnoLevel:
        if (integer(rest, i)) a.level = static_cast<std::int8_t>(std::clamp(i, 0, 64));
        break;
      case kTagAnnoDispUnits:
        a.display_units = 1;
        break;
      case kTagAnnoAxis:
        // An axis other than 0, 1 or 2 switches nothing on; its lines go nowhere.
        axis = integer(rest, i) && i >= 0 && i <= 2 ? i : -1;
        axis_named = true;
        if (axis >= 0) a.axis_on[axis] = 1;
        break;
      case kTagAnnoAxisDelta:
        // Before the first ANNO.AXIS line: the spacings of axes 0, 1, 2 in
        // turn (the axes that are off keep theirs so).
        if (!axis_named) {
          for (int c = 0, n = numbers(rest, f, 3); c < n; ++c)
            if (std::isfinite(f[c])) a.tick_delta[c] = f[c], spacings |= 1 << c;
        } else if (axis >= 0 && numbers(rest, f, 1) == 1 && std::isfinite(f[0])) {
          a.tick_delta[axis] = f[0];
          spacings |= 1 << axis;
        }
        break;
      case kTagAnnoAxisSigDig:
        if (!axis_named) {
          for (int c = 0, n = numbers(rest, d, 3); c < n; ++c)
            a.significant_digits[c] = std::clamp(d[c], 0, kAnnotationMaxDigits);
        } else if (axis >= 0 && integer(rest, i)) {
          a.significant_digits[axis] = std::clamp(i, 0, kAnnotationMaxDigits);
        }
        break;
      default:
        print_unrecognized("Unrecognized annotation tag in workspace file: ", in.token());
        break;
    }
  }
  a.valid = 1;
  in.annotation = a;
  in.annotation_spacings = spacings;
  return 0;
}

int VMws_read_legend(WorkspaceInput& in) {
  WorkspaceLegend legend;
  legend.present = true;
  while (section_line(in)) {
    const std::string_view rest = in.rest();
    int i = 0;
    switch (in.tag()) {
      case kTagLegendTitle: legend.title = cut(drop_one_blank(rest), 255); break;
      case kTagLegendLabel: legend.bottom_label = cut(drop_one_blank(rest), 255); break;
      case kTagLegendOrient:
        if (integer(rest, i)) legend.vertical = i ? 1 : 0;
        break;
      case kTagLegendPrecision:
        if (integer(rest, i)) legend.precision = std::clamp(i, 0, 18);
        break;
      case kTagLegendShader: legend.shader_name = cut(drop_leading(rest), 255); break;
      default: break;
    }
  }
  VMws_legend() = legend;
  return 0;
}

// ---- views ---------------------------------------------------------------------------

namespace {

// Exactly `count` numbers (at most six) and nothing after them: one more
// is looked for, so the buffer holds seven.
template <class T>
bool exact_numbers(std::string_view text, T* out, int count) {
  T values[7] = {};
  if (count > 6 || numbers(text, values, count + 1) != count) return false;
  std::copy(values, values + count, out);
  return true;
}

}  // namespace

int VMws_read_views(WorkspaceInput& in) {
  const std::int64_t line = in.line_number();
  if (in.views_line != 0) in.view_fault(line, WorkspaceTagTable[kTagViews]);  // two tables of views
  in.views_line = line;
  in.view_ids.clear();
  while (section_line(in)) {
    int id = 0;
    switch (in.tag()) {
      case kTagViewId:
        if (!exact_numbers(in.rest(), &id, 1) || id < 1)
          in.view_fault(in.line_number(), WorkspaceTagTable[kTagViewId]);
        else
          in.view_ids.push_back(id);
        break;
      case kTagViewActive:
        if (!exact_numbers(in.rest(), &id, 1) || id < 1)
          in.view_fault(in.line_number(), WorkspaceTagTable[kTagViewActive]);
        else
          in.active_view = id;
        break;
      default:
        break;  // a later version's line
    }
  }
  return 0;
}

int VMws_read_view(WorkspaceInput& in) {
  const std::int64_t section = in.line_number();
  ViewRecord v;
  v.id = static_cast<int>(in.views.size()) + 1;
  // The line of each value read (its tag's index), for the fault found at
  // the end.
  std::int64_t lines[kWorkspaceTagCount] = {};
  bool camera = false, vrp = false, vpn = false, vup = false, placed[4] = {false, false, false, false};
  bool front = false, back = false;
  while (section_line(in)) {
    const int tag = in.tag();
    const std::string_view rest = in.rest();
    bool ok = true;
    switch (tag) {
      case kTagViewId: ok = exact_numbers(rest, &v.id, 1); break;
      case kTagViewX: ok = placed[0] = exact_numbers(rest, &v.x, 1); break;
      case kTagViewY: ok = placed[1] = exact_numbers(rest, &v.y, 1); break;
      case kTagViewWidth: ok = placed[2] = exact_numbers(rest, &v.width, 1); break;
      case kTagViewHeight: ok = placed[3] = exact_numbers(rest, &v.height, 1); break;
      case kTagViewState: ok = exact_numbers(rest, &v.window_state, 1); break;
      case kTagViewLevel: {
        long long words[4] = {};
        ok = exact_numbers(rest, words, 4);
        for (int i = 0; ok && i < 4; ++i) {
          ok = words[i] >= 0 && words[i] <= 0xFFFF;
          v.layers[i] = static_cast<std::uint16_t>(words[i]);
        }
        break;
      }
      case kTagViewStandard: ok = exact_numbers(rest, &v.standard_view, 1); break;
      case kTagViewProjection: {
        int p = 0;
        ok = exact_numbers(rest, &p, 1) && (p == 0 || p == 1);
        v.perspective = p == 1;
        break;
      }
      case kTagViewFlags: {
        int f = 0;
        ok = exact_numbers(rest, &f, 1);
        v.user_centre = (f & kViewFlagUserCentre) != 0;
        break;
      }
      case kTagViewMbc: ok = v.has_model_box = exact_numbers(rest, v.model_box, 6); break;
      case kTagViewCamera: {
        // Azimuth, declination, distance and field angle; the fitted field
        // angle and the distance factor may follow.
        double c[7] = {0, 0, 0, 0, 0, 0, 0};  // a seventh number makes the line wrong
        const int n = numbers(rest, c, 7);
        ok = camera = (n == 4 || n == 6);
        if (ok) {
          v.azimuth = c[0];
          v.declination = c[1];
          v.distance = c[2];
          v.field = c[3];
          v.fitted_field = n == 6 ? c[4] : c[3];
          v.distance_factor = n == 6 ? c[5] : 0;  // not known: from the model box when taken back
        }
        break;
      }
      case kTagViewVrp: ok = vrp = exact_numbers(rest, v.vrp, 3); break;
      case kTagViewVpn: ok = vpn = exact_numbers(rest, v.vpn, 3); break;
      case kTagViewVup: ok = vup = exact_numbers(rest, v.vup, 3); break;
      case kTagViewPlaneLimits: ok = v.has_view_volume = exact_numbers(rest, v.view_volume, 4); break;
      case kTagViewFrontPlane: ok = front = exact_numbers(rest, &v.near_plane, 1); break;
      case kTagViewBackPlane: ok = back = exact_numbers(rest, &v.far_plane, 1); break;
      case kTagViewZScale: ok = exact_numbers(rest, &v.z_scale, 1); break;
      case kTagViewLightDirection: {
        float l[5] = {0, 0, 0, 0, 0};  // a fifth number makes the line wrong
        const int n = numbers(rest, l, 5);
        ok = n == 3 || n == 4;
        if (ok) std::copy(l, l + 4, v.light);
        break;
      }
      default:
        break;  // a later version's line
    }
    if (tag >= 0 && tag < kWorkspaceTagCount) lines[tag] = in.line_number();
    if (!ok) in.view_fault(in.line_number(), WorkspaceTagTable[tag]);
  }
  // What a camera cannot do without.
  if (!camera) in.view_fault(section, WorkspaceTagTable[kTagViewCamera]);
  if (!vrp) in.view_fault(section, WorkspaceTagTable[kTagViewVrp]);
  v.placed = placed[0] && placed[1] && placed[2] && placed[3];
  v.has_depth_range = front && back;
  // A file may leave out the normal and the up vector: they are the angles'.
  constexpr double kDeg = 3.14159265358979323846 / 180.0;
  const double a = v.azimuth * kDeg, d = v.declination * kDeg;
  if (!vpn) {
    v.vpn[0] = std::cos(a) * std::sin(d);
    v.vpn[1] = std::sin(a) * std::sin(d);
    v.vpn[2] = std::cos(d);
  }
  if (!vup) {
    v.vup[0] = -std::cos(a) * std::cos(d);
    v.vup[1] = -std::sin(a) * std::cos(d);
    v.vup[2] = std::sin(d);
  }
  if (const char* fault = view_record_fault(v)) {
    const int tag = VMws_tag_index(fault);
    in.view_fault(tag < kWorkspaceTagCount && lines[tag] ? lines[tag] : section, fault);
  }
  // Two views of one id cannot both be kept.
  for (const ViewRecord& other : in.views)
    if (other.id == v.id) in.view_fault(lines[kTagViewId] ? lines[kTagViewId] : section, WorkspaceTagTable[kTagViewId]);
  in.views.push_back(v);
  return 0;
}

namespace {

// The views the file keeps, once it is read: a table of views (VIEWS)
// that agrees with the views (VIEW), or views alone; none when a section
// was faulty (the fault said once), none in a file without views.
void gather_views(WorkspaceInput& in, const char* path) {
  WorkspaceViews& out = VMws_views();
  out = WorkspaceViews();
  if (in.views_line == 0 && in.views.empty()) return;
  if (in.views_line != 0 && in.views_fault_line == 0) {
    bool agree = in.view_ids.size() == in.views.size();
    for (std::size_t i = 0; agree && i < in.views.size(); ++i) agree = in.view_ids[i] == in.views[i].id;
    if (!agree) in.view_fault(in.views_line, WorkspaceTagTable[kTagViewId]);
  }
  if (in.views_fault_line == 0 && in.active_view != 0 &&
      std::none_of(in.views.begin(), in.views.end(), [&in](const ViewRecord& v) { return v.id == in.active_view; }))
    in.view_fault(in.views_line, WorkspaceTagTable[kTagViewActive]);
  if (in.views_fault_line != 0) {
    out.damaged_line = in.views_fault_line;
    report_file(quandor::status::format_message(kStatusWorkspaceViewsDamaged, "%s%lld%s", path,
                                                static_cast<long long>(out.damaged_line), in.views_fault_tag.c_str()));
    return;
  }
  if (in.views.empty()) return;  // an empty table of views
  out.views = std::move(in.views);
  // The active view: the one named, else the first.
  bool any = false;
  for (ViewRecord& v : out.views) any = any || (v.active = v.id == in.active_view);
  if (!any) out.views.front().active = true;
}

}  // namespace

int VMws_read_workingunits(WorkspaceInput& in, int* status) {
  int flags = 1;
  std::string file, xy_name, z_name;
  const WorkingUnits& now = VMworking_units();
  float xy_units = now.xy_storage_units, z_units = now.z_storage_units;
  float origin[3] = {now.origin[0], now.origin[1], now.origin[2]};
  *status = kStatusSuccess;
  while (section_line(in)) {
    const std::string_view rest = in.rest();
    int i = 0;
    float f = 0;
    switch (in.tag()) {
      case kTagUnitsFlags:
        if (integer(rest, i)) flags = i;
        break;
      case kTagUnitsFilename: {
        const std::string given(trimmed(rest));
        file = in.resolve(given);
        if (CheckFileAccess(file.c_str(), 4) != 0) {
          ShowMessage(kStatusWorkspaceFileAccess, kShowMessageBox, 0, "%s", given.c_str());
          *status = kStatusWorkspaceFileAccess;
          return 1;
        }
        break;
      }
      case kTagUnitsXyUnits: xy_name = cut(trimmed(rest), 255); break;
      case kTagUnitsZUnits: z_name = cut(trimmed(rest), 255); break;
      case kTagUnitsXyUors:
        if (numbers(rest, &f, 1) == 1) xy_units = f;
        break;
      case kTagUnitsZUors:
        if (numbers(rest, &f, 1) == 1) z_units = f;
        break;
      case kTagUnitsXOrigin:
      case kTagUnitsYOrigin:
      case kTagUnitsZOrigin:
        if (numbers(rest, &f, 1) == 1 && std::isfinite(f)) origin[in.tag() - kTagUnitsXOrigin] = f;
        break;
      default:
        break;
    }
  }
  if (flags == 0) {
    if (!file.empty()) VMuse_coordinate_system_file(file.c_str());
  } else {
    // Counts that are not above 0 keep the units as they are.
    VMset_direct_working_units(xy_name, z_name, xy_units, z_units, origin);
  }
  return 0;
}

// ---- whole files ------------------------------------------------------------------------

namespace {

struct OpenedFile {
  std::FILE* f = nullptr;
  std::int64_t size = 0;
  int version = 0;
  std::int64_t header_lines = 0;  // the lines the header took
  ~OpenedFile() {
    if (f) std::fclose(f);
  }
};

// Opens the file and reads its header: "QUVA_WORKSPACE" and a version.
bool open_workspace(const char* path, OpenedFile& file) {
  if (!path || !*path || fail::io_fails(fail::kRead)) return false;
  file.f = quandor::sys::open_regular_file(path, &file.size);
  if (!file.f) return false;
  WorkspaceInput in(file.f, file.size, std::string());
  if (!in.next_line() || in.token() != kWorkspaceMagic || !trimmed(in.rest()).empty()) return false;
  int version = 0;
  if (!in.next_line() || !integer(in.token(), version) || version < 1 || version > kWorkspaceVersion) return false;
  file.version = version;
  file.header_lines = in.line_number();
  return true;
}

// The full path of a workspace file named relative to the current folder.
std::string full_path_of(const char* path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
  return ec ? std::string(path) : full.string();
}

std::string folder_of(const char* path) {
  const std::filesystem::path p(full_path_of(path));
  return p.has_parent_path() ? p.parent_path().string() : std::string();
}

}  // namespace

int VMws_check_header(const char* path) {
  OpenedFile file;
  return open_workspace(path, file) ? int{kStatusSuccess} : int{kStatusWorkspaceNotOpened};
}

int VMws_load(const char* path) {
  OpenedFile file;
  if (!path || std::strlen(path) >= static_cast<std::size_t>(kWorkspaceNameSize) || !open_workspace(path, file))
    return kStatusWorkspaceNotOpened;

  // A new workspace replaces the current one (and its user shaders).
  Workspace* ws = nullptr;
  int code = VMcreate_workspace(&ws, "frontier");
  if (code != kStatusSuccess) return code;
  VMset_workspace(ws, &code);
  ws->flags &= ~kWorkspaceRefit;
  // The workspace is named by its file's full path: Save writes back to it
  // whatever the current folder becomes.
  const std::string full = full_path_of(path);
  const char* name = full.size() < sizeof ws->name ? full.c_str() : path;
  std::strncpy(ws->name, name, sizeof ws->name - 1);
  ws->name[sizeof ws->name - 1] = '\0';
  ws->flags |= kWorkspaceNamedByFile;
  VMws_legend() = WorkspaceLegend();

  WorkspaceInput in(file.f, file.size, folder_of(path), file.header_lines);
  in.version = file.version;
  int status = kStatusSuccess;
  while (in.next_line()) {
    int st = kStatusSuccess;
    switch (in.tag()) {
      case kTagWorkingUnits:
        if (VMws_read_workingunits(in, &st) != 0) status = st;
        break;
      case kTagUserPref:
        VMws_read_userprefs(in);
        break;
      case kTagAnnotation:
        VMws_read_annotation(in);
        break;
      case kTagLegend:
        VMws_read_legend(in);
        break;
      case kTagShader:
        VMws_read_shaders(in, in.version);
        break;
      case kTagDataset: {
        int gc = 0;
        if (VMws_read_dataset(in, &gc, &st) != 0) VMws_skip_to_dataset(in);
        status = st;
        break;
      }
      case kTagDisplay:
        VMws_read_displays(in);
        break;
      case kTagViews:
        VMws_read_views(in);
        break;
      case kTagView:
        VMws_read_view(in);
        break;
      default:
        break;  // anything else is skipped
    }
  }
  gather_views(in, path);

  // The first user shader is active.
  SetActiveShader(DefaultShader.next);
  // Shaders by position, every display visible, each dataset's current
  // display at its saved position.
  for (auto& [d, number] : in.shaders) {
    Shader* s = &DefaultShader;
    for (int n = 0; n < number && s; ++n) s = s->next;
    d->shader = (number >= 0 && s) ? s : &DefaultShader;
    d->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted);
    d->flags |= kDisplayChanged | kDisplayVisible | kDisplayDrawn;
    if (d->kind == kDisplayPlane) VMdisplay_params<PlaneParams>(d)->plane_z_scale = z_scale;
  }
  for (auto& [ds, position] : in.active) {
    if (!ds->displays) continue;
    // A position beyond the ring names the head.
    DisplayRecord* d = ds->displays;
    for (int n = 0; n < position; ++n) {
      d = d->next;
      if (!d || d == ds->displays) {
        d = ds->displays;
        break;
      }
    }
    ds->current_display = d;
  }
  // The annotation is the workspace's once its extents are final (every
  // change of the world box discards the record).
  // An axis whose spacing the file does not give (an older file names only
  // the axes that are on) gets the default one of the world box.
  if (in.annotation) {
    for (int a = 0; a < 3; ++a)
      if (!(in.annotation_spacings & (1 << a)))
        in.annotation->tick_delta[a] = VMdefault_tick_spacing(ws->world_box, a);
    VMset_annotation_settings(&*in.annotation);
  }
  if (ws->ndatasets == 0) status = kStatusWorkspaceNoDataset;
  quandor::hooks::ui().request_redraw(true);
  return status;
}

int VMws_load_workingunits(const char* path) {
  OpenedFile file;
  if (!open_workspace(path, file)) return kStatusWorkspaceNotOpened;
  WorkspaceInput in(file.f, file.size, folder_of(path), file.header_lines);
  while (in.next_line()) {
    if (in.tag() != kTagWorkingUnits) continue;
    int st = kStatusSuccess;
    VMws_read_workingunits(in, &st);
  }
  return kStatusSuccess;
}
