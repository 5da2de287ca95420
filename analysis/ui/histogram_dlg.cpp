#include "analysis/ui/histogram_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "dialog_kit/dialog_combos.h"
#include "model/field.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/memory.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "shading/shader.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kHistogramNoWorkspace = 28106;
constexpr int kTextFileDescription = 28566;
constexpr int kTextFileExtension = 28568;
constexpr const char* kMaximumTooSmall = "Enter a value greater than the minimum value";
constexpr const char* kMinimumTooLarge = "Enter a value less than the maximum value";

std::string histogram_message(int code) {
  std::string t;
  LoadMessageString(code, t);
  return t;
}

std::string histogram_g6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%1.6G", v);
  return buf;
}

// A statistic into its read-only edit: "%1.6G", as the report and the axis
// labels write it, so the number fits the narrow field and reads from its
// first digit (a full-precision text would show only its tail). The edit is
// never read back: the member keeps its full value for the report.
void exchange_statistic_text(ui::DataExchange& dx, int id, const std::string& text) {
  if (dx.save() || dx.failed()) return;
  if (ui::Control* c = dx.prepare(id)) c->set_text(text);
}

void exchange_statistic(ui::DataExchange& dx, int id, double value) {
  exchange_statistic_text(dx, id, histogram_g6(value));
}

// A bound of the range into its edit: "%1.6G", as the statistics and the
// axis labels show it. Read back, a text that is still the one shown for
// the held bound keeps the bound exactly (the text is rounded: the range
// of the data would otherwise shrink by the rounding and leave out the
// extreme values); any other text is read as a number.
void exchange_range_bound(ui::DataExchange& dx, int id, double& value) {
  if (dx.failed()) return;
  ui::Control* c = dx.prepare(id);
  if (!c) return;
  if (!dx.save()) {
    c->set_text(histogram_g6(value));
    return;
  }
  if (c->text() == histogram_g6(value)) return;
  ui::exchange_text(dx, id, value);
}

// A shader colour (components 0..1) as a colour word (bytes red, green,
// blue from the low end).
int32_t histogram_colour_word(const float rgb[3]) {
  auto byte = [](float c) { return int32_t(std::clamp(c, 0.0f, 1.0f) * 255.0f); };
  return byte(rgb[0]) | (byte(rgb[1]) << 8) | (byte(rgb[2]) << 16);
}

}  // namespace

CHistogramDlg::CHistogramDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kCompute, ui::Notify::Clicked, [this] { OnCompute(); });
  on(kSaveText, ui::Notify::Clicked, [this] { SaveHistogramText(); });
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetChanged(); });
  on(kAttribute, ui::Notify::SelChange, [this] { OnAttributeChanged(); });
  on(kShader, ui::Notify::SelChange, [this] { OnShaderChanged(); });
  on(kRangeMaximum, ui::Notify::KillFocus, [this] { OnMaximumEdited(); });
  on(kRangeMinimum, ui::Notify::KillFocus, [this] { OnMinimumEdited(); });
  on(kBins, ui::Notify::KillFocus, [this] { OnBinsEdited(); });
}

void CHistogramDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kShader, m_shaderName);
  ui::exchange_combo_string(dx, kAttribute, m_attributeName);
  ui::exchange_combo_string(dx, kDataset, m_datasetName);
  exchange_range_bound(dx, kRangeMaximum, m_rangeMaximum);
  exchange_range_bound(dx, kRangeMinimum, m_rangeMinimum);
  ui::exchange_text(dx, kBins, m_bins);
  ui::validate_range(dx, m_bins, kHistogramMinBins, kHistogramMaxBins);
  exchange_statistic(dx, kDataMaximum, m_dataMaximum);
  exchange_statistic(dx, kMean, m_mean);
  exchange_statistic(dx, kMedian, m_median);
  exchange_statistic(dx, kDataMinimum, m_dataMinimum);
  // The spread as its own texts: the same "%1.6G" digits, also where the
  // variance lies beyond the double range (m_variance is then infinite).
  exchange_statistic_text(dx, kStdDev, HistogramStdDevText(spread_));
  exchange_statistic_text(dx, kVariance, HistogramVarianceText(spread_));
}

void CHistogramDlg::FieldOfDataset() {
  field_ = nullptr;
  if (!dataset_) return;
  field_ = dataset_->current_field;
  if (!field_ && dataset_->nfields > 0) field_ = dataset_->fields[0];
}

void CHistogramDlg::SetNames() {
  m_datasetName = dataset_ && dataset_->name ? dataset_->name : "";
  m_attributeName = field_ ? field_->name : "";
}

void CHistogramDlg::TakeRange() {
  double low = 0.0, high = 0.0;
  if (field_) VMfield_range(field_, &low, &high);
  // The data minimum and maximum are statistics too: void values and values
  // that are not finite are left out of them as of the others (a void
  // sentinel would otherwise stretch the range over empty bins).
  if (field_ && field_->count > 0 && field_->get_value) {
    const bool has_void = (field_->flags & kFieldVoid) != 0;
    const double void_read =
        (field_->flags & kFieldMult) ? field_->void_value * field_->multiplier : field_->void_value;
    const std::size_t n = (field_->flags & kFieldConstant) ? std::size_t(std::max(1, field_->order))
                                                            : std::size_t(field_->count);
    bool any = false;
    double lo = 0.0, hi = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = field_->get_value(field_, i);
      if (!std::isfinite(v) || (has_void && v == void_read)) continue;
      if (!any || v < lo) lo = v;
      if (!any || v > hi) hi = v;
      any = true;
    }
    if (any) low = lo, high = hi;
  }
  m_dataMinimum = m_rangeMinimum = low;
  m_dataMaximum = m_rangeMaximum = high;
}

void CHistogramDlg::ZeroStatistics() {
  m_dataMaximum = m_mean = m_median = m_dataMinimum = m_stdDev = m_variance = 0.0;
  spread_ = HistogramStatistics{};
  m_rangeMaximum = m_rangeMinimum = 0.0;
}

bool CHistogramDlg::OnInitDialog() {
  int status = 0;
  FillDatasetComboByType(GetDlgItem(kDataset), 3, &status);
  VMget_current_dataset(&dataset_, &status);
  FillFieldComboCurrent(GetDlgItem(kAttribute), dataset_);
  FillShaderComboDefault(GetDlgItem(kShader), &status);
  GetActiveShader(&shader_);
  if (ui::Control* c = GetDlgItem(kShader); c && shader_ && shader_->name) {
    const int at = c->find_string_exact(-1, shader_->name);
    if (at >= 0) c->set_cur_sel(at);
  }
  m_shaderName = shader_ && shader_->name ? shader_->name : "";
  EnableDlgItem(kSaveText, false);
  FieldOfDataset();
  SetNames();
  TakeRange();
  RestoreWindowPlacement(this, IDD);
  ui::Dialog::OnInitDialog();
  return true;
}

void CHistogramDlg::OnOK() { SaveWindowPlacement(this, IDD); }

void CHistogramDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

void CHistogramDlg::ClearHistogram() {
  bars_.clear();
  highlighted_ = -1;
  for (int id : {int(kAxisMinimum), int(kAxisMaximum), int(kReadout)}) SetDlgItemText(id, "");
  for (int id = kFrequencyTop; id <= kFrequencyBottom; ++id) SetDlgItemText(id, "");
  drawn_ = false;
  if (ui::Control* frame = GetDlgItem(kFrame)) frame->set_picture({});
  RedrawWindow();
  EnableDlgItem(kSaveText, false);
}

int CHistogramDlg::ComputeHistogram() {
  result_ = HistogramResult{};
  m_mean = m_median = m_variance = m_stdDev = 0.0;
  spread_ = HistogramStatistics{};
  if (!field_ || field_->count < 0) return 0;
  const std::size_t n = std::size_t(field_->count);
  // The values are copied for the median: the copy must fit the budget.
  if (double(n) * sizeof(double) > double(quandor::sys::memory_budget())) {
    ShowMessage(kStatusNoMemory, kShowMessageBox, 0, nullptr);
    return 0;
  }
  std::vector<double> values;
  try {
    if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
    values.resize(n);
  } catch (const std::bad_alloc&) {
    ShowMessage(kStatusNoMemory, kShowMessageBox, 0, nullptr);
    return 0;
  }
  // Void values are left out of the counts and of every statistic, as the
  // engine leaves out values that are not finite.
  std::size_t kept = 0;
  if (!ReadHistogramValues(field_, n, values.data(), &kept)) return 0;
  const bool ok = ComputeHistogramInPlace(values.data(), kept, m_rangeMinimum, m_rangeMaximum, m_bins, result_);
  // The mean of a single value is shown too; an interrupted count shows
  // nothing.
  m_mean = result_.stats.mean;
  if (!ok) return 0;
  m_median = result_.stats.median;
  m_variance = result_.stats.variance;
  m_stdDev = result_.stats.std_dev;
  spread_ = result_.stats;
  DrawHistogram();
  ShowAxisLabels();
  return 1;
}

void CHistogramDlg::ShowAxisLabels() {
  SetDlgItemText(kAxisMinimum, histogram_g6(m_rangeMinimum));
  SetDlgItemText(kAxisMaximum, histogram_g6(m_rangeMaximum));
  for (int k = 0; k <= 6; ++k) SetDlgItemText(kFrequencyBottom - k, HistogramFrequencyLabel(result_.largest, k));
}

int CHistogramDlg::DrawHistogram() {
  ui::Control* frame = GetDlgItem(kFrame);
  if (!frame) return 1;
  drawn_ = true;
  highlighted_ = -1;
  bars_ = LayoutHistogramBars(result_.counts, result_.largest, frame->rect().width(), frame->rect().height());
  PaintBars();
  return 1;
}

void CHistogramDlg::PaintBars() {
  ui::Control* frame = GetDlgItem(kFrame);
  if (!frame) return;
  std::vector<ui::PaintRect> picture;
  picture.reserve(bars_.size() * 2);
  for (std::size_t i = 0; i < bars_.size(); ++i) {
    if (g_abortRequested.load(std::memory_order_relaxed)) break;
    const HistogramBar& b = bars_[i];
    if (b.right <= b.left || b.bottom <= b.top) continue;  // an empty bar
    int32_t fill = kBarRed;
    if (shader_) {
      float rgb[3] = {0, 0, 0};
      ShaderColorOfValue(shader_, float(HistogramBinCentre(result_, int(i))), rgb);
      fill = histogram_colour_word(rgb);
    }
    const int32_t outline = int(i) == highlighted_ ? kFrameWhite : kFrameBlack;
    picture.push_back({{b.left, b.top, b.right, b.bottom}, outline});
    if (b.right - b.left > 2 && b.bottom - b.top > 2)
      picture.push_back({{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, fill});
  }
  frame->set_picture(std::move(picture));
}

void CHistogramDlg::OnCompute() {
  if (!UpdateData(true)) return;
  if (m_rangeMaximum < m_rangeMinimum) {
    ui::message_box(kMaximumTooSmall, "", 0);
    set_focus(kRangeMaximum);
    return;
  }
  if (drawn_) ClearHistogram();
  quandor::views::begin_interruptible(2);
  const int drawn = ComputeHistogram();
  UpdateData(false);
  quandor::views::end_interruptible();
  // A report needs counts: saving is offered once bars are on show.
  EnableDlgItem(kSaveText, drawn == 1);
}

void CHistogramDlg::OnMouseMove(unsigned, ui::Point client) {
  if (!drawn_) return;
  ui::Control* frame = GetDlgItem(kFrame);
  if (!frame) return;
  const int bar = HistogramBarAt(bars_, client.x - frame->rect().left, client.y - frame->rect().top);
  if (bar == highlighted_) return;
  highlighted_ = bar;
  PaintBars();
  SetDlgItemText(kReadout, bar >= 0 ? HistogramReadoutText(result_, bar) : std::string());
}

void CHistogramDlg::OnPaint() {
  // The bars follow the current shader.
  if (drawn_) PaintBars();
}

void CHistogramDlg::OnDatasetChanged() {
  Dataset* ds = nullptr;
  int status = 0;
  GetSelectedDataset(GetDlgItem(kDataset), &ds, &status);
  if (!ds) return;
  dataset_ = ds;
  VMset_current_dataset(ds, &status);
  ZeroStatistics();
  if (drawn_) ClearHistogram();
  FillFieldComboCurrent(GetDlgItem(kAttribute), dataset_);
  FieldOfDataset();
  SetNames();
  TakeRange();
  UpdateData(false);
}

void CHistogramDlg::OnAttributeChanged() {
  Field* f = nullptr;
  if (!GetSelectedFieldEx(GetDlgItem(kAttribute), 1, &f) || !f) return;
  field_ = f;
  ZeroStatistics();
  if (drawn_) ClearHistogram();
  SetNames();
  TakeRange();
  UpdateData(false);
}

void CHistogramDlg::OnShaderChanged() {
  Shader* found = nullptr;
  if (GetSelectedShader(GetDlgItem(kShader), &found) && found) {
    SetActiveShader(found);
    shader_ = found;
    m_shaderName = found->name ? found->name : "";
  }
  if (drawn_) ClearHistogram();
}

bool CHistogramDlg::ReadNumber(int id, double& value) {
  ui::DataExchange dx(*this, true);
  double v = value;
  exchange_range_bound(dx, id, v);
  if (dx.failed()) {
    // The standard message was shown; the old value stays, the focus goes
    // back to the edit.
    SetDlgItemText(id, histogram_g6(value));
    set_focus(id);
    return false;
  }
  value = v;
  return true;
}

void CHistogramDlg::OnMaximumEdited() {
  double v = m_rangeMaximum;
  if (!ReadNumber(kRangeMaximum, v)) return;
  if (v == m_rangeMaximum) return;
  if (!(v > m_rangeMinimum)) {
    ui::message_box(kMaximumTooSmall, "", 0);
    set_focus(kRangeMaximum);
    return;
  }
  m_rangeMaximum = v;
  if (drawn_) ClearHistogram();
}

void CHistogramDlg::OnMinimumEdited() {
  double v = m_rangeMinimum;
  if (!ReadNumber(kRangeMinimum, v)) return;
  if (v == m_rangeMinimum) return;
  if (v > m_rangeMaximum) {
    ui::message_box(kMinimumTooLarge, "", 0);
    set_focus(kRangeMinimum);
    return;
  }
  m_rangeMinimum = v;
  if (drawn_) ClearHistogram();
}

void CHistogramDlg::OnBinsEdited() {
  const int before = m_bins;
  if (!UpdateData(true)) {
    m_bins = before;
    SetDlgItemText(kBins, std::to_string(before));
    return;
  }
  if (m_bins != before && drawn_) ClearHistogram();
}

bool CHistogramDlg::SaveHistogramText() {
  const std::string description = histogram_message(kTextFileDescription);
  const std::string extension = histogram_message(kTextFileExtension);
  ui::FileDialogRequest request;
  request.open = false;
  request.default_extension = extension;
  request.filter = description + " (*." + extension + ")|*." + extension + "||";
  request.flags = ui::kOfnHideReadOnly | ui::kOfnOverwritePrompt | ui::kOfnShowHelp | ui::kOfnPathMustExist;
  request.parent = this;
  const ui::FileDialogResult chosen = ui::backend().file_dialog(request);
  if (!chosen.accepted || chosen.paths.empty()) return false;
  HistogramReportInput in;
  in.dataset = m_datasetName;
  in.attribute = m_attributeName;
  in.data_minimum = m_dataMinimum;
  in.data_maximum = m_dataMaximum;
  HistogramResult shown = result_;
  shown.stats.mean = m_mean;
  if (WriteTextFileReplacing(chosen.paths.front().c_str(), HistogramReportText(in, shown))) return true;
  ShowMessage(kMsgExchangeNotWritten, kShowMessageBox, 0, "%s", chosen.paths.front().c_str());
  return false;
}

void OnHistogram() {
  Dataset* ds = nullptr;
  int status = 0;
  if (VMget_current_dataset(&ds, &status) != kStatusSuccess || !ds) {
    ShowStatus(kHistogramNoWorkspace, kShowStatusBar);
    return;
  }
  CHistogramDlg dialog;
  dialog.DoModal();
}
