/*
 * Makes a new shader out of a list of value segments, each with a step count, a range and two end
 * colours, edited one at a time. ShowShaderSegment copies the segment at m_segmentIndex to the
 * controls; the focus handlers check what was typed, write it to m_segments and let
 * FitShaderSegment undo overlaps. BuildShader then turns the list into the level arrays of
 * m_shader. OnApply builds, links the shader at the end of the list and starts over with a fresh
 * one, while OnOK just checks the name and ends the dialog.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dialog_kit/dialog_helpers.h"
#include "model/mbstring.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/data_exchange.h"
#include "shading/ui/color_pick_dialog.h"
#include "shading/ui/shader_dialog_support.h"
#include "shading/ui/shader_dialogs.h"

namespace ui = quandor::ui;
using namespace quandor::shading;

namespace {

constexpr int kTextNameExists = 28017;
constexpr int kCaptionNewShader = 28178;
constexpr int kDefaultNamePattern = 28311;
constexpr int kTextClose = 28533;
// Segment ends closer than this count as touching when a picked swatch colour is carried over to
// the neighbour.
constexpr float kMeetTolerance = 1e-7f;

// The finite test comes first because std::clamp would hand a NaN back unchanged; an infinity also
// becomes 0, not 1.
float clamp_component(float c) { return std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f; }

// A float of a double, infinite where the double lies beyond the float range.
float narrow(double v) {
  // Casting a double beyond the float range is undefined in C++, hence the test before the cast.
  if (std::fabs(v) > FLT_MAX) return v < 0 ? -HUGE_VALF : HUGE_VALF;
  return static_cast<float>(v);
}

// The step of a segment, worked out in double: a span wider than the float
// range (-3e38 to 3e38) still has a step; infinite when the step itself is
// beyond the float range.
float segment_step(float start, float end, std::uint32_t count) {
  // A range of 0 to 1 in 10 steps gives 0.1. The callers see to it that count is not 0.
  return narrow((static_cast<double>(end) - static_cast<double>(start)) / static_cast<double>(count));
}

}  // namespace

// The first segment runs from 0 to 1 in 10 steps between two fixed colours; a later one carries on
// from the last. Returns false, with the list unchanged, when memory runs out.
bool AppendShaderSegment(std::vector<ShaderSegment>& segments) {
  ShaderSegment seg{};
  if (segments.empty()) {
    const float start[3] = {0.0f, 0.0f, 0.765625f}, end[3] = {0.0f, 0.765625f, 0.0f};
    seg.count = 10;
    seg.start = 0.0f;
    seg.end = 1.0f;
    seg.start_color = PackColorWord(start);
    seg.end_color = PackColorWord(end);
  } else {
    const ShaderSegment& last = segments.back();
    seg.count = last.count;
    seg.start = last.end;
    // Keeps the width of the last segment: after 2 to 5 comes 5 to 8, since 2 * 5 - 2 is 8.
    seg.end = 2.0f * last.end - last.start;
    // Both ends take the last end colour, so the new segment joins without a jump and stays flat
    // until a colour is picked.
    seg.start_color = seg.end_color = last.end_color;
  }
  try {
    segments.push_back(seg);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Call this after the new range is written, with the range it replaced. An end that runs into a
// neighbour goes back to its old value on its own, the other end keeping the new one.
void FitShaderSegment(std::vector<ShaderSegment>& segments, int index, float previous_start, float previous_end) {
  const int n = static_cast<int>(segments.size());
  // A lone segment has no neighbours, so its range stays as the caller wrote it.
  if (n <= 1 || index < 0 || index >= n) return;
  ShaderSegment& s = segments[index];
  if (index > 0 && s.start < segments[index - 1].end) s.start = previous_start;
  if (index + 1 < n && s.end > segments[index + 1].start) s.end = previous_end;
  // Undoing one end can leave the two reversed. Say 1 to 2 becomes 5 to 9 while the next segment
  // starts at 2: the end goes back to 2, start 5 now lies above it, and both return to 1 to 2.
  if (s.start > s.end) {
    s.start = previous_start;
    s.end = previous_end;
  }
}

// Tries the numbers from 0 upwards and returns the first name no shader has. The search begins
// after head, whose own name is not compared; a null head means nothing is taken.
std::string MakeUniqueShaderName(const Shader* head) {
  for (int k = 0;; ++k) {
    const std::string name = quandor::status::format_message(kDefaultNamePattern, "%d", k);
    bool taken = false;
    for (const Shader* s = head ? head->next : nullptr; s && !taken; s = s->next)
      taken = s->name && MbsCompare(s->name, name.c_str()) == 0;
    // The limit ends the loop even if the pattern text gives the same name for every number; the
    // name at the limit is returned without regard to whether it is taken.
    if (!taken || k == 1000000) return name;
  }
}

// Counts the levels, allocates, fills the new arrays and only then swaps them into the shader, so
// a bad argument or lack of memory leaves the shader as it was. The shader takes ownership of the
// new arrays.
int BuildShaderFromSegments(const std::string& name, ColorWord below, ColorWord above,
                            const std::vector<ShaderSegment>& segments, Shader* shader) {
  if (!shader || segments.empty()) return kStatusBadArgument;
  long m = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].count == 0 || segments[i].count > 100000) return kStatusBadArgument;
    // A segment of count steps has count + 1 levels, and a border shared with the next segment is
    // counted once. Two segments 0 to 1 and 1 to 2 of 10 steps each give 11 - 1 + 11 = 21 levels.
    m += segments[i].count + 1;
    if (i + 1 < segments.size() && segments[i].end == segments[i + 1].start) --m;
  }
  char* new_name = static_cast<char*>(std::malloc(name.size() + 1));
  auto* levels = static_cast<float*>(std::calloc(m, sizeof(float)));
  auto* colors = static_cast<float(*)[3]>(std::calloc(m, sizeof(float[3])));
  auto* labels = static_cast<char(*)[kShaderLabelSize]>(std::calloc(m, kShaderLabelSize));
  // The ramp is sized for the new levels at once, so the shader is never
  // left with a ramp shorter than its level count.
  auto* ramp = static_cast<ColorRampEntry*>(std::calloc(m + 1, sizeof(ColorRampEntry)));
  // Freeing a null pointer does nothing, so one path serves whichever allocation failed.
  if (!new_name || !levels || !colors || !labels || !ramp) {
    std::free(ramp);
    std::free(new_name);
    std::free(levels);
    std::free(colors);
    std::free(labels);
    return kStatusNoMemory;
  }
  std::memcpy(new_name, name.c_str(), name.size() + 1);
  long L = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ShaderSegment& seg = segments[i];
    float c0[3], c1[3];
    UnpackColorWordVec(seg.start_color, c0);
    UnpackColorWordVec(seg.end_color, c1);
    const double step = (static_cast<double>(seg.end) - seg.start) / seg.count;
    // Goes back onto the shared border level, so this segment's start colour replaces the end
    // colour of the one before. The test must stay the same as in the counting loop, or the levels
    // filled would not match m.
    if (i > 0 && segments[i - 1].end == seg.start) --L;
    for (std::uint32_t j = 0; j <= seg.count && L < m; ++j, ++L) {
      // Each level is worked out from the start rather than from the level before, so rounding
      // errors do not add up.
      levels[L] = narrow(seg.start + j * step);
      for (int c = 0; c < 3; ++c) {
        const float dc = (c1[c] - c0[c]) / static_cast<float>(seg.count);
        // Clamped: a component a hair above 1 at the last step must not
        // wrap round to 0 (a white end colour coming out black).
        colors[L][c] = clamp_component(c0[c] + static_cast<float>(j) * dc);
      }
    }
  }
  // From here on nothing can fail, so the old arrays can go.
  std::free(shader->name);
  std::free(shader->level);
  std::free(shader->color);
  std::free(shader->label);
  std::free(shader->help);
  shader->help = ramp;
  shader->name = new_name;
  shader->level = levels;
  shader->color = colors;
  shader->label = labels;
  UnpackColorWordVec(below, shader->below_color);
  UnpackColorWordVec(above, shader->above_color);
  shader->below_label[0] = '\0';
  shader->above_label[0] = '\0';
  // Only the mode bits are replaced, by bands; the other flags the shader had are kept.
  shader->flags = (shader->flags & ~std::uint32_t(kShaderModeMask)) | kShaderValues | kShaderModeBands;
  shader->nlevels = static_cast<std::int32_t>(m);
  return kStatusSuccess;
}

// Both pointers are kept as given: shader is filled in place, and real_head is the list that names
// are checked against and Apply appends to.
CNewShaderDlg::CNewShaderDlg(Shader* shader, Shader* real_head, ui::Window* parent)
    : ui::Dialog(IDD, parent), m_shader(shader), m_realHead(real_head) {
  if (shader) m_savedLevelCount = shader->nlevels;
  on(kName, ui::Notify::KillFocus, [this] { OnNameKillFocus(); });
  on(kStart, ui::Notify::KillFocus, [this] { OnRangeKillFocus(kStart); });
  on(kEnd, ui::Notify::KillFocus, [this] { OnRangeKillFocus(kEnd); });
  on(kStep, ui::Notify::KillFocus, [this] { OnStepKillFocus(); });
  on(kCount, ui::Notify::KillFocus, [this] { OnCountKillFocus(); });
  on(kDatasetCombo, ui::Notify::SelChange, [this] { OnSelectDataset(); });
  on(kFieldList, ui::Notify::SelChange, [this] { OnSelectField(); });
  on(kPrevious, ui::Notify::Clicked, [this] { OnPrevious(); });
  on(kNext, ui::Notify::Clicked, [this] { OnNext(); });
  on(kDeleteSegment, ui::Notify::Clicked, [this] { OnDeleteSegment(); });
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
}

CNewShaderDlg::~CNewShaderDlg() = default;

// The index is reset with the list because the handlers check just that the list is not empty
// before they use it.
void CNewShaderDlg::FreeShaderSegments() {
  m_segments.clear();
  m_segmentIndex = 0;
}

void CNewShaderDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kStart, m_start);
  ui::exchange_text(dx, kName, m_name);
  ui::validate_max_chars(dx, m_name, 256);
  ui::exchange_text(dx, kEnd, m_end);
  ui::exchange_text(dx, kStep, m_step);
  ui::exchange_text(dx, kCount, m_count);
  ui::exchange_combo_string(dx, kDatasetCombo, m_datasetName);
  ui::validate_max_chars(dx, m_datasetName, 256);
}

// The way back from a segment to the controls, used after each change of segment or range so that
// the edits show what was really stored. An index outside the list is ignored.
void CNewShaderDlg::ShowShaderSegment(int index) {
  if (index < 0 || index >= static_cast<int>(m_segments.size())) return;
  const ShaderSegment& s = m_segments[index];
  m_count = s.count;
  m_start = s.start;
  m_end = s.end;
  m_startColor = s.start_color;
  m_endColor = s.end_color;
  // A segment of no width is shown as one step of size 0; the count stored in the segment does not
  // change.
  if (s.start == s.end) {
    m_count = 1;
    m_step = 0;
  } else {
    m_step = s.count ? segment_step(s.start, s.end, s.count) : 0.0f;
  }
  // These are the last accepted numbers: a refused edit gets its text back from them, and
  // OnRangeKillFocus takes the end that was not edited from them.
  shown_start_ = m_start;
  shown_end_ = m_end;
  shown_count_ = m_count;
  shown_step_ = m_step;
  PaintDlgItemSwatch(this, kStartSwatch, m_startColor);
  PaintDlgItemSwatch(this, kEndSwatch, m_endColor);
  UpdateData(false);
}

// Reads the combo box itself rather than m_datasetName, so it does not depend on an earlier
// UpdateData. Null without a workspace or a name.
Dataset* CNewShaderDlg::ChosenDataset() const {
  if (!m_workspace) return nullptr;
  Dataset* d = nullptr;
  const std::string name = GetDlgItemText(kDatasetCombo);
  if (!name.empty()) VMfind_dataset(m_workspace, name.c_str(), 0, &d);
  return d;
}

// Gives the current segment a field's range as far as the neighbours allow. With segments 0 to 1
// and 1 to 2, a field of -5 to 10 put on the second makes it 1 to 10: the start would overlap and
// goes back, the end is free.
void CNewShaderDlg::SetSegmentRange(float minimum, float maximum) {
  if (m_segments.empty()) return;
  ShaderSegment& s = m_segments[m_segmentIndex];
  const float ps = s.start, pe = s.end;
  s.start = minimum;
  s.end = maximum;
  FitShaderSegment(m_segments, m_segmentIndex, ps, pe);
}

// Runs when the dialog opens and again from OnApply, so it resets the segments, name and colours
// itself.
bool CNewShaderDlg::OnInitDialog() {
  m_segments.clear();
  m_segmentIndex = 0;
  AppendShaderSegment(m_segments);
  m_name = MakeUniqueShaderName(m_realHead);
  m_workspace = nullptr;
  VMget_workspace(&m_workspace, nullptr);
  if (m_workspace && m_workspace->ndatasets > 0 && FillsDatasetCombo(GetDlgItem(kDatasetCombo))) {
    Dataset* d = m_workspace->current ? m_workspace->current : m_workspace->datasets;
    if (d && d->name)
      if (ui::Control* c = GetDlgItem(kDatasetCombo)) c->set_cur_sel(c->find_string_exact(-1, d->name));
    // Read back because ShowShaderSegment below writes m_datasetName to the combo box again.
    m_datasetName = GetDlgItemText(kDatasetCombo);
    FillFieldRangeList(this, kFieldList, d);
    float lo = 0, hi = 0;
    // Without a usable field range the first segment keeps its default of 0 to 1.
    if (GetSelectedFieldRange(this, kFieldList, d, &lo, &hi)) {
      m_segments[0].start = lo;
      m_segments[0].end = hi;
    }
  } else {
    EnableDlgItem(kDatasetCombo, false);
    EnableDlgItem(kFieldList, false);
  }
  m_belowColor = 0x02000000;
  m_aboveColor = 0x02FFFFFF;
  PaintDlgItemSwatch(this, kBelowSwatch, m_belowColor);
  PaintDlgItemSwatch(this, kAboveSwatch, m_aboveColor);
  ShowShaderSegment(m_segmentIndex);
  EnableDlgItem(kPrevious, false);
  EnableDlgItem(kDeleteSegment, false);
  RestoreWindowPlacement(this, IDD);
  ui::Dialog::OnInitDialog();
  return true;
}

// An emptied name is replaced by a free default one. A name already taken passes here and is
// refused by OnApply or OnOK.
void CNewShaderDlg::OnNameKillFocus() {
  UpdateData(true);
  if (m_name.empty()) {
    m_name = MakeUniqueShaderName(m_realHead);
    UpdateData(false);
  }
}

void CNewShaderDlg::OnRangeKillFocus(int id) {
  if (m_segments.empty()) return;
  double value = 0;
  // A number no float holds is refused with the float range; that and
  // text that is no number give the edit its previous value back.
  if (RefuseFloatBeyondRange(this, id) || !ui::parse_double(GetDlgItemText(id), value)) {
    SetDlgItemText(id, ui::format_exchange_float(id == kStart ? shown_start_ : shown_end_));
    return;
  }
  const float start = id == kStart ? static_cast<float>(value) : shown_start_;
  const float end = id == kEnd ? static_cast<float>(value) : shown_end_;
  // A span whose step would lie beyond the float range is refused too.
  const std::uint32_t count = std::max<std::uint32_t>(1, m_segments[m_segmentIndex].count);
  // Equal ends are allowed. From -3e38 to 3e38 a count of 1 needs a step of 6e38, which no float
  // holds, so the edit is refused; with a count of 2 the step is 3e38 and it is accepted.
  if (end >= start && std::isfinite(segment_step(start, end, count))) {
    ShaderSegment& s = m_segments[m_segmentIndex];
    const float ps = s.start, pe = s.end;
    s.start = start;
    s.end = end;
    FitShaderSegment(m_segments, m_segmentIndex, ps, pe);
    ShowShaderSegment(m_segmentIndex);
  } else {
    SetDlgItemText(id, ui::format_exchange_float(id == kStart ? shown_start_ : shown_end_));
  }
}

// A new step moves the end and leaves start and count alone: start 0, count 10 and step 0.5 give
// an end of 5. If that runs into the next segment, the old end returns and the edit shows the old
// step again.
void CNewShaderDlg::OnStepKillFocus() {
  if (m_segments.empty()) return;
  double value = 0;
  ShaderSegment& s = m_segments[m_segmentIndex];
  // A negative step, or one whose end would lie beyond the float range, is
  // refused like a number no float holds.
  const bool refused = RefuseFloatBeyondRange(this, kStep) || !ui::parse_double(GetDlgItemText(kStep), value) ||
                       value < 0 || !std::isfinite(narrow(s.count * static_cast<double>(float(value)) + s.start));
  if (refused) {
    SetDlgItemText(kStep, ui::format_exchange_float(shown_step_));
    return;
  }
  const float ps = s.start, pe = s.end;
  s.end = narrow(s.count * static_cast<double>(float(value)) + s.start);
  FitShaderSegment(m_segments, m_segmentIndex, ps, pe);
  ShowShaderSegment(m_segmentIndex);
}

// A new count leaves the range alone and changes the step: 0 to 1 with a count of 4 gives 0.25.
// The upper limit is the one BuildShaderFromSegments accepts.
void CNewShaderDlg::OnCountKillFocus() {
  if (m_segments.empty()) return;
  long value = 0;
  ShaderSegment& s = m_segments[m_segmentIndex];
  // A count of 0 (or no number) is refused: the segment's count again; so
  // is a count too small for the step over the span to fit a float.
  if (!ui::parse_int(GetDlgItemText(kCount), value) || value <= 0 || value > 100000 ||
      !std::isfinite(segment_step(s.start, s.end, static_cast<std::uint32_t>(value)))) {
    SetDlgItemText(kCount, std::to_string(s.count));
    return;
  }
  s.count = static_cast<std::uint32_t>(value);
  m_count = s.count;
  shown_count_ = m_count;
  m_step = shown_step_ = segment_step(s.start, s.end, s.count);
  SetDlgItemText(kStep, ui::format_exchange_float(m_step));
}

void CNewShaderDlg::OnSelectDataset() {
  UpdateData(true);
  Dataset* d = ChosenDataset();
  // The field list must be refilled before its selection is read, or the range would come from the
  // previous dataset's fields.
  FillFieldRangeList(this, kFieldList, d);
  float lo = 0, hi = 0;
  if (GetSelectedFieldRange(this, kFieldList, d, &lo, &hi)) SetSegmentRange(lo, hi);
  ShowShaderSegment(m_segmentIndex);
  EnableDlgItem(kPrevious, m_segmentIndex > 0);
  EnableDlgItem(kDeleteSegment, m_segmentIndex > 0 || m_segments.size() > 1);
}

void CNewShaderDlg::OnSelectField() {
  float lo = 0, hi = 0;
  if (GetSelectedFieldRange(this, kFieldList, ChosenDataset(), &lo, &hi)) SetSegmentRange(lo, hi);
  ShowShaderSegment(m_segmentIndex);
}

// Nothing needs saving before the move, as the focus and colour handlers have already written
// their edits to m_segments.
void CNewShaderDlg::OnPrevious() {
  if (m_segmentIndex > 0) --m_segmentIndex;
  EnableDlgItem(kPrevious, m_segmentIndex > 0);
  ShowShaderSegment(m_segmentIndex);
}

void CNewShaderDlg::OnNext() {
  ++m_segmentIndex;
  // Stepping past the last segment adds one; if that fails, the index goes back to the last
  // segment so it stays valid.
  if (m_segmentIndex >= static_cast<int>(m_segments.size()) && !AppendShaderSegment(m_segments))
    m_segmentIndex = static_cast<int>(m_segments.size()) - 1;
  ShowShaderSegment(m_segmentIndex);
  EnableDlgItem(kPrevious, m_segmentIndex > 0);
  EnableDlgItem(kDeleteSegment, true);
}

// The neighbours keep their ranges, so a gap can remain: taking the middle one out of 0 to 1, 1 to
// 2 and 2 to 3 leaves levels at 1 and 2 with none between. The last remaining segment cannot be
// deleted.
void CNewShaderDlg::OnDeleteSegment() {
  if (m_segments.size() <= 1) {
    EnableDlgItem(kDeleteSegment, false);
    return;
  }
  m_segments.erase(m_segments.begin() + m_segmentIndex);
  if (m_segmentIndex >= static_cast<int>(m_segments.size())) m_segmentIndex = static_cast<int>(m_segments.size()) - 1;
  EnableDlgItem(kPrevious, m_segmentIndex > 0);
  EnableDlgItem(kDeleteSegment, m_segments.size() > 1);
  ShowShaderSegment(m_segmentIndex);
}

void CNewShaderDlg::OnLButtonDown(ui::Point client) {
  const int x = client.x, y = client.y;
  PickDlgItemColorWord(x, y, this, kBelowSwatch, m_belowColor);
  PickDlgItemColorWord(x, y, this, kAboveSwatch, m_aboveColor);
  if (m_segments.empty()) return;
  ShaderSegment& s = m_segments[m_segmentIndex];
  const int n = static_cast<int>(m_segments.size());
  if (IsPointInWindowRect(x, y, GetDlgItem(kStartSwatch))) {
    PickDlgItemColorWord(x, y, this, kStartSwatch, m_startColor);
    s.start_color = m_startColor;
    // A colour picked at a shared border goes to the touching segment too. Otherwise the two would
    // disagree about that level, and the build would use the later segment's start colour.
    if (m_segmentIndex > 0 && std::fabs(s.start - m_segments[m_segmentIndex - 1].end) < kMeetTolerance)
      m_segments[m_segmentIndex - 1].end_color = m_startColor;
  }
  if (IsPointInWindowRect(x, y, GetDlgItem(kEndSwatch))) {
    PickDlgItemColorWord(x, y, this, kEndSwatch, m_endColor);
    s.end_color = m_endColor;
    if (m_segmentIndex + 1 < n && std::fabs(s.end - m_segments[m_segmentIndex + 1].start) < kMeetTolerance)
      m_segments[m_segmentIndex + 1].start_color = m_endColor;
  }
  OnPaint();
}

void CNewShaderDlg::OnPaint() {
  PaintDlgItemSwatch(this, kBelowSwatch, m_belowColor);
  PaintDlgItemSwatch(this, kAboveSwatch, m_aboveColor);
  PaintDlgItemSwatch(this, kStartSwatch, m_startColor);
  PaintDlgItemSwatch(this, kEndSwatch, m_endColor);
}

// BuildShaderFromSegments leaves the ramp zeroed, so BuildShaderRamp has to follow once the levels
// are in place.
int CNewShaderDlg::BuildShader() {
  if (!m_shader) return kStatusBadArgument;
  const int status = BuildShaderFromSegments(m_name, m_belowColor, m_aboveColor, m_segments, m_shader);
  if (status != kStatusSuccess) return status;
  m_shader->flags |= kShaderEdited | kShaderChanged;
  BuildShaderRamp(m_shader);
  return kStatusSuccess;
}

// Tests m_name, so UpdateData(true) has to come first to fetch what was typed.
bool CNewShaderDlg::NameTaken() const { return FindShaderAfterHead(m_realHead, m_name, false) != nullptr; }

void CNewShaderDlg::RefuseName() {
  ShaderMessageBox(kTextNameExists, m_name, kCaptionNewShader,
                   quandor::hooks::kMbOk | quandor::hooks::kMbIconWarning);
  set_focus(kName);
}

void CNewShaderDlg::OnApply() {
  if (!UpdateData(true) || !m_realHead) return;
  // The name is checked as OK checks it: Apply never adds a second
  // shader of a name already in the list.
  if (NameTaken()) {
    RefuseName();
    return;
  }
  // A failed build stops here, before the list is touched.
  if (BuildShader() != kStatusSuccess) return;
  Shader* last = m_realHead;
  while (last->next) last = last->next;
  m_shader->prev = last;
  m_shader->next = nullptr;
  last->next = m_shader;
  // The shader now belongs to the list, so m_shader is cleared at once and the next build cannot
  // write into it.
  SetActiveShader(m_shader);
  // Start over with a fresh shader.
  m_shader = nullptr;
  Shader* fresh = nullptr;
  // If no fresh shader can be made the dialog ends with Cancel, but the one just applied stays in
  // the list.
  if (DuplicateShader(&fresh, nullptr) != kStatusSuccess) {
    EndDialog(ui::kIdCancel);
    return;
  }
  m_shader = fresh;
  m_savedLevelCount = fresh->nlevels;
  FreeShaderSegments();
  m_start = m_end = m_step = 0;
  m_count = 0;
  // The applied shader is in the list by now, so the default name chosen here differs from its
  // name.
  OnInitDialog();
  SetDlgItemText(ui::kIdCancel, LoadText(kTextClose));
}

// Neither builds nor links the shader; BuildShader is a separate call.
void CNewShaderDlg::OnOK() {
  if (!UpdateData(true)) return;
  if (NameTaken()) {
    RefuseName();
    return;
  }
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CNewShaderDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}
