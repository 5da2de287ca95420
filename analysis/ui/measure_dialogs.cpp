/*
 * Runs two modal measurements, surface area and volume at a threshold, over a temporary isosurface
 * display of the current dataset. A command creates the display, gives it to a dialog together
 * with the dataset and grid, and destroys it once the dialog has closed. The display's parameters
 * are the shared state: the field, slider and threshold handlers write to them and redraw, and
 * Compute takes its fields, block and threshold from there. The base class handles the controls
 * and totals and calls virtual methods for what differs. Numbers reach the screen in two steps:
 * WriteReport turns them into text members, then UpdateData(false) copies those to the controls.
 */
#include "analysis/ui/measure_dialogs.h"

#include <cstdio>

#include "analysis/measure/area_kernel.h"
#include "analysis/measure/report_text.h"
#include "analysis/measure/volume_kernel.h"
#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "dialog_kit/report_log.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/coordsys/coordsys.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

// Controls that are enabled only while weighting is on: the weighting field combo, the weighted
// result and total, and their units. Ids belong to one template: 1607 is a unit text here but the
// field combo in the volume dialog, so the two lists can't be merged.
constexpr int kAreaWeightIds[] = {1140, 1602, 1603, 1605, 1607};
constexpr int kVolumeWeightIds[] = {1615, 1617, 1618, 1621, 1622};

// The format must match the arguments: two conversions when c is null, three otherwise. "%s%d"
// with "m" and 2 gives "m2"; "%s%d*%s" with "ppm" added gives "m2*ppm". Results longer than 255
// characters are cut.
std::string format_string(const char* format, const char* a, int b, const char* c = nullptr) {
  char buffer[256];
  if (c)
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
  else
    std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

const char* units_of(const Field* f) { return f ? f->units : ""; }

// Runs one measurement dialog over a temporary isosurface display of the
// current dataset: the display is drawn under edit while the dialog runs
// and erased, removed and freed after it.
template <class Dlg>
void run_measurement(void (*prepare)(Dlg&)) {
  // Declared before the preview exists and destroyed at return, after the preview has been freed,
  // so a dialog's destructor must not touch m_preview.
  Dlg dialog;
  Dataset* ds = nullptr;
  int status = 0;
  if (VMget_current_dataset(&ds, &status) != kStatusSuccess || !ds) return;
  DisplayRecord* preview = nullptr;
  if (VMcreate_display(kDisplayIsosurface, ds, &preview, &status) != kStatusSuccess || !preview) return;
  // Until this succeeds the dataset does not list the display, so the failure path frees it
  // without removing it.
  if (VMadd_display(ds, preview, &status) != kStatusSuccess) {
    VMfree_display(preview);
    return;
  }
  preview->flags |= kDisplayHighlighted;
  preview->flags &= ~(kDisplayHighlightDrawn | kDisplayVisible | kDisplayOutlineCacheValid);
  quandor::views::draw_in_all_views(preview);
  // Must come before DoModal: the area dialog builds its unit texts in OnInitDialog from the unit
  // name that prepare fills in.
  prepare(dialog);
  dialog.m_dataset = ds;
  dialog.m_preview = preview;
  dialog.m_grid = static_cast<StructuredGrid*>(ds->grid);
  // Held for the whole modal run and released right after it; a return added between the two calls
  // would leave redrawing suspended.
  VMsuspend_redraw();
  dialog.DoModal();
  VMresume_redraw();
  // The erasing draw needs the record, so it comes before the removal and the free. The full
  // redraw comes last, when the preview is gone from the dataset.
  preview->flags &= ~(kDisplayHighlighted | kDisplayVisible);
  preview->flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(preview);
  VMremove_display(preview);
  VMfree_display(preview);
  quandor::views::redraw_all();
}

}  // namespace

// ---- shared behaviour ----------------------------------------------------------

CThresholdMeasureDlg::CThresholdMeasureDlg(int template_id, const Ids& ids) : ui::Dialog(template_id), ids_(ids) {
  on(ids_.field, ui::Notify::SelChange, [this] { OnFieldChanged(); });
  on(ids_.weight, ui::Notify::SelChange, [this] { OnWeightChanged(); });
  on(ids_.weighting, ui::Notify::Clicked, [this] { OnWeightingSwitch(); });
  on(ids_.threshold, ui::Notify::KillFocus, [this] { OnThresholdEdited(); });
  on(ids_.block, ui::Notify::Clicked, [this] { OnBlock(); });
  on(ids_.compute, ui::Notify::Clicked, [this] { OnCompute(); });
  on(ids_.add, ui::Notify::Clicked, [this] { OnAdd(); });
  on(ids_.subtract, ui::Notify::Clicked, [this] { OnSubtract(); });
  on(ids_.clear, ui::Notify::Clicked, [this] { OnClearTotals(); });
}

// Points into the preview itself, so a write through it changes both what is drawn and what
// Compute measures. Callers test it for null.
IsosurfaceParams* CThresholdMeasureDlg::params() const { return VMdisplay_params<IsosurfaceParams>(m_preview); }

// Fields travel as names, not pointers. The change handlers turn a name back into a Field with
// VMfind_field.
void CThresholdMeasureDlg::ExchangeCommon(ui::DataExchange& dx) {
  ui::exchange_check(dx, ids_.weighting, m_weighting);
  ui::exchange_combo_string(dx, ids_.field, m_fieldName);
  ui::exchange_combo_string(dx, ids_.weight, m_weightName);
}

// Both ends are 0 when no field is set. The ends are rounded with HeldThreshold like the threshold
// itself, so that comparisons agree: in the volume dialog 0.1 is held as about 0.1000000015, which
// would count as above an unrounded upper end of 0.1.
void CThresholdMeasureDlg::FieldRange(double* low, double* high) const {
  *low = *high = 0.0;
  const IsosurfaceParams* p = params();
  if (p && p->iso_field) VMfield_range(p->iso_field, low, high);
  *low = HeldThreshold(*low);
  *high = HeldThreshold(*high);
}

// Marks the display as changed and drops its cached outline before drawing, since a new field or
// threshold gives a different surface.
void CThresholdMeasureDlg::RedrawPreview() {
  if (!m_preview) return;
  m_preview->flags |= kDisplayChanged;
  m_preview->flags &= ~kDisplayOutlineCacheValid;
  quandor::views::draw_in_all_views(m_preview);
}

void CThresholdMeasureDlg::StorePreviewThreshold(double threshold) {
  IsosurfaceParams* p = params();
  // An unchanged threshold costs no redraw. Callers that changed something else, such as the
  // field, must call RedrawPreview themselves.
  if (!p || p->threshold == threshold) return;
  p->threshold = threshold;
  RedrawPreview();
}

// With a range of 10 to 20, a stored threshold of 0 becomes 10 and one of 15 stays. Sets
// m_threshold as well, so SetSliderFromThreshold must be called after this, not before.
void CThresholdMeasureDlg::ClampPreviewThreshold() {
  IsosurfaceParams* p = params();
  if (!p) return;
  double low = 0, high = 0;
  FieldRange(&low, &high);
  double t = HeldThreshold(p->threshold);
  if (t < low)
    t = low;
  else if (t > high)
    t = high;
  m_threshold = t;
  StorePreviewThreshold(t);
}

void CThresholdMeasureDlg::SetSliderFromThreshold() {
  double low = 0, high = 0;
  FieldRange(&low, &high);
  // Percent of the range, with the fraction dropped: 12.57 in 10 to 20 gives 25. A constant field
  // has a range of zero width and gets position 0 instead of a division by zero. The threshold is
  // not changed to match the rounded position.
  m_slider = high - low == 0.0 ? 0 : static_cast<int>((m_threshold - low) / (high - low) * 100.0);
  if (ui::Control* bar = GetDlgItem(ids_.slider)) bar->set_scroll_pos(m_slider);
}

void CThresholdMeasureDlg::ShowRange() {
  double low = 0, high = 0;
  FieldRange(&low, &high);
  SetDlgItemText(ids_.low, RangeText(low));
  SetDlgItemText(ids_.high, RangeText(high));
}

void CThresholdMeasureDlg::EnableWeightControls() {
  const int* ids = nullptr;
  const int n = WeightControls(&ids);
  // Follows m_weighting, which is current only after UpdateData(true) has read the check box.
  for (int i = 0; i < n; ++i) EnableDlgItem(ids[i], m_weighting != 0);
}

bool CThresholdMeasureDlg::OnInitDialog() {
  IsosurfaceParams* p = params();
  if (m_dataset) SetDlgItemText(ids_.name, m_dataset->name ? m_dataset->name : "");
  if (p) {
    // Both attributes start as the dataset's current field.
    p->iso_field = nullptr;
    // The combo helper gets the address of the preview's field pointer, so the choice lands in the
    // preview directly. The pointer is cleared first and may still be null afterwards, hence the
    // tests on the names below.
    FillFieldComboSelect(GetDlgItem(ids_.field), m_dataset, &p->iso_field);
    p->shade_field = nullptr;
    FillFieldComboSelect(GetDlgItem(ids_.weight), m_dataset, &p->shade_field);
    m_fieldName = p->iso_field ? p->iso_field->name : "";
    m_weightName = p->shade_field ? p->shade_field->name : "";
  }
  EnableWeightControls();
  if (ui::Control* bar = GetDlgItem(ids_.slider)) bar->set_scroll_range(0, 100);
  // The order matters from here: clamping needs the field chosen above and sets the m_threshold
  // that the slider position is computed from.
  ClampPreviewThreshold();
  ShowRange();
  SetSliderFromThreshold();
  // Zeroed before InitResultTexts, because the volume dialog formats its first texts from these
  // numbers.
  m_result = m_weighted = m_total = m_totalWeighted = 0.0;
  InitResultTexts();
  m_headerDue = 1;
  RestoreWindowPlacement(this, template_id());
  ui::Dialog::OnInitDialog();
  return true;
}

void CThresholdMeasureDlg::OnFieldChanged() {
  if (!UpdateData(true)) return;
  IsosurfaceParams* p = params();
  Field* f = nullptr;
  // Choosing the same field again does nothing, so it causes neither a redraw nor a new report
  // header.
  if (p && VMfind_field(m_dataset, m_fieldName.c_str(), 1, &f) && f != p->iso_field) {
    p->iso_field = f;
    // Drawn here because the clamp below redraws only if the new field's range moves the
    // threshold.
    RedrawPreview();
    // The report header names the field, so the next report line has to start with a new one.
    m_headerDue = 1;
    ClampPreviewThreshold();
    ShowRange();
    SetSliderFromThreshold();
  }
  UpdateData(false);
}

// Works like OnFieldChanged but leaves the threshold alone, since the range comes from iso_field
// only. The weighted units are rebuilt because they contain the units of the weighting field.
void CThresholdMeasureDlg::OnWeightChanged() {
  if (!UpdateData(true)) return;
  IsosurfaceParams* p = params();
  Field* f = nullptr;
  if (p && VMfind_field(m_dataset, m_weightName.c_str(), 1, &f) && f != p->shade_field) {
    p->shade_field = f;
    WeightUnitsChanged();
    RedrawPreview();
    m_headerDue = 1;
  }
  UpdateData(false);
}

void CThresholdMeasureDlg::OnWeightingSwitch() {
  UpdateData(true);
  // The weighting state is read at the next Compute; switching it does not measure again or make a
  // header due.
  EnableWeightControls();
}

void CThresholdMeasureDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (!bar) return;
  // Moves the bar within 0 to 100 first; the handler then reads the resulting position back from
  // the bar instead of trusting the message's own position.
  StepScrollBar(code, position, bar, 0, 100);
  if (bar->id() == ids_.slider) {
    m_slider = bar->scroll_pos();
    double low = 0, high = 0;
    FieldRange(&low, &high);
    // The inverse of SetSliderFromThreshold: position 25 in a range of 10 to 20 gives 10 + 10 * 25
    // * 0.01 = 12.5.
    const double t = low + (high - low) * m_slider * 0.01;
    // The preview takes the exact value; the dialog holds it as it shows it.
    m_threshold = HeldThreshold(t);
    StorePreviewThreshold(t);
  }
  UpdateData(false);
}

// Typed values are held to the field's range: 25 in a range of 10 to 20 becomes 20 and puts the
// slider at 100. If the edits can't be read, dialog and preview keep their state.
void CThresholdMeasureDlg::OnThresholdEdited() {
  if (!UpdateData(true)) return;
  double low = 0, high = 0;
  FieldRange(&low, &high);
  double t = HeldThreshold(m_threshold);
  if (t < low)
    t = low;
  else if (t > high)
    t = high;
  m_threshold = t;
  SetSliderFromThreshold();
  StorePreviewThreshold(t);
  UpdateData(false);
}

void CThresholdMeasureDlg::OnBlock() {
  IsosurfaceParams* p = params();
  if (!p || !m_grid) return;
  VMsuspend_redraw();
  // Dimensions are passed in reverse index order, 2, 1, 0. The dialog gets the address of the
  // preview's block, which is the same block that Measure passes to the kernel.
  RunBlockRangeDialog(m_grid->dims[2], m_grid->dims[1], m_grid->dims[0], &p->block, m_preview);
  VMresume_redraw();
}

// Replaces the last result but leaves the totals alone; only Add and Subtract change those.
// Measure alone runs between the interruptible calls, and the report is written after they are
// closed.
void CThresholdMeasureDlg::OnCompute() {
  if (!UpdateData(true)) return;
  quandor::views::begin_interruptible();
  Measure();
  quandor::views::end_interruptible();
  WriteReport();
  UpdateData(false);
}

// Adds the last computed result without measuring again, so pressing it twice counts the result
// twice: a result of 5 on a total of 10 gives 15, then 20.
void CThresholdMeasureDlg::OnAdd() {
  m_total += m_result;
  m_totalWeighted += m_weighted;
  WriteReport();
  UpdateData(false);
}

// Totals may go below zero: subtracting a result of 5 from a cleared total leaves -5.
void CThresholdMeasureDlg::OnSubtract() {
  m_total -= m_result;
  m_totalWeighted -= m_weighted;
  WriteReport();
  UpdateData(false);
}

// The last result stays, so Add right after this starts a new total from it. The numbers are
// cleared here and their texts by ClearTotalTexts; both are needed, since the controls show the
// texts.
void CThresholdMeasureDlg::OnClearTotals() {
  m_total = m_totalWeighted = 0.0;
  ClearTotalTexts();
  m_headerDue = 1;
  UpdateData(false);
}

void CThresholdMeasureDlg::OnOK() {
  // The window placement is saved on OK only; Cancel leaves the one stored before.
  SaveWindowPlacement(this, template_id());
  EndDialog(ui::kIdOk);
}

void CThresholdMeasureDlg::OnCancel() { EndDialog(ui::kIdCancel); }

// ---- isosurface area -----------------------------------------------------------

CIsosurfaceAreaDlg::CIsosurfaceAreaDlg()
    : CThresholdMeasureDlg(IDD, Ids{1139, 1140, 1007, 1584, 1585, 1582, 1583, 1581, 1598, 1019, 1021, 1022, 1599}) {}

void CIsosurfaceAreaDlg::DoDataExchange(ui::DataExchange& dx) {
  ExchangeCommon(dx);
  ui::exchange_text(dx, 1585, m_threshold);
  ui::exchange_text(dx, 1600, m_areaText);
  ui::exchange_text(dx, 1602, m_weightedText);
  ui::exchange_text(dx, 1601, m_totalText);
  ui::exchange_text(dx, 1603, m_totalWeightedText);
  ui::exchange_text(dx, 1604, m_areaUnit);
  // Result and total share one unit member, shown in two controls; the same goes for the weighted
  // pair below.
  ui::exchange_text(dx, 1606, m_areaUnit);
  ui::exchange_text(dx, 1605, m_weightedUnit);
  ui::exchange_text(dx, 1607, m_weightedUnit);
}

std::string CIsosurfaceAreaDlg::RangeText(double value) const { return FormatPrecisionG(value, 6); }

int CIsosurfaceAreaDlg::WeightControls(const int** ids) const {
  *ids = kAreaWeightIds;
  return int(std::size(kAreaWeightIds));
}

void CIsosurfaceAreaDlg::InitResultTexts() {
  // The square of the unit is written as a plain 2 after the name, so "m" becomes "m2".
  m_areaUnit = format_string("%s%d", m_xyUnitName.c_str(), 2);
  WeightUnitsChanged();
  m_areaText = m_weightedText = m_totalText = m_totalWeightedText = FormatPrecisionG(0.0, 6);
}

void CIsosurfaceAreaDlg::WeightUnitsChanged() {
  const IsosurfaceParams* p = params();
  m_weightedUnit = format_string("%s%d*%s", m_xyUnitName.c_str(), 2, units_of(p ? p->shade_field : nullptr));
}

void CIsosurfaceAreaDlg::ClearTotalTexts() { m_totalText = m_totalWeightedText = FormatPrecisionG(0.0, 6); }

void CIsosurfaceAreaDlg::Measure() {
  // Cleared first, so that a return without parameters leaves zeros and not the previous
  // measurement.
  m_result = m_weighted = 0.0;
  m_leftOut = 0;
  const IsosurfaceParams* p = params();
  if (!p) return;
  ComputeIsosurfaceArea(m_weighting, m_grid, p->iso_field, m_weighting == 1 ? p->shade_field : nullptr, p->block,
                        p->threshold, m_xyFactor, m_zFactor, &m_result, &m_weighted, &m_leftOut);
}

// Refreshes the text members from the numbers and then reuses them for the report, so dialog and
// log show the same digits. The caller must follow with UpdateData(false) to bring them to the
// screen.
void CIsosurfaceAreaDlg::WriteAreaReport() {
  m_areaText = AreaValueText(m_result, g_precision);
  m_weightedText = AreaValueText(m_weighted, g_precision);
  m_totalText = AreaValueText(m_total, g_precision);
  m_totalWeightedText = AreaValueText(m_totalWeighted, g_precision);
  const IsosurfaceParams* p = params();
  AreaReport r;
  r.dataset = m_dataset && m_dataset->name ? m_dataset->name : "";
  r.field = p && p->iso_field ? p->iso_field->name : "";
  // The header names the weighting field only while weighting is on.
  r.weight = m_weighting && p && p->shade_field ? p->shade_field->name : "";
  r.area_unit = m_areaUnit;
  r.weighted_unit = m_weightedUnit;
  r.area = m_areaText;
  r.weighted = m_weightedText;
  r.total_area = m_totalText;
  r.total_weighted = m_totalWeightedText;
  r.block = p ? &p->block : nullptr;
  r.threshold = p ? p->threshold : 0.0;
  r.left_out = m_leftOut;
  // The header goes out with the first line after it became due; the flag is then cleared so that
  // later lines follow under it.
  WriteReportLine(AreaReportText(r, m_headerDue != 0));
  m_headerDue = 0;
}

// ---- threshold volume ----------------------------------------------------------

CIsosurfaceVolumeDlg::CIsosurfaceVolumeDlg()
    : CThresholdMeasureDlg(IDD, Ids{1607, 1615, 1616, 1586, 1587, 1588, 1589, 1604, 1608, 1609, 1610, 1611, 1612}) {
  // Either side button reads all the controls and writes them back, so m_side is up to date and
  // the threshold edit shows the value as held in single precision.
  auto side = [this] {
    UpdateData(true);
    UpdateData(false);
  };
  on(1605, ui::Notify::Clicked, side);
  on(1606, ui::Notify::Clicked, side);
}

void CIsosurfaceVolumeDlg::DoDataExchange(ui::DataExchange& dx) {
  ExchangeCommon(dx);
  ui::exchange_radio(dx, 1605, m_side);
  // The edit works on a float copy: narrowed before the exchange when writing to the controls,
  // widened after it when reading. The order of these three steps matters, and it leaves
  // m_threshold with a value that HeldThreshold would not change.
  if (!dx.save()) m_thresholdSingle = static_cast<float>(m_threshold);
  ui::exchange_text(dx, 1587, m_thresholdSingle);
  if (dx.save()) m_threshold = m_thresholdSingle;
  ui::exchange_text(dx, 1613, m_volumeText);
  ui::exchange_text(dx, 1619, m_volumeUnit);
  ui::exchange_text(dx, 1614, m_totalText);
  ui::exchange_text(dx, 1620, m_totalUnit);
  ui::exchange_text(dx, 1617, m_weightedText);
  ui::exchange_text(dx, 1621, m_weightedUnit);
  ui::exchange_text(dx, 1618, m_totalWeightedText);
  ui::exchange_text(dx, 1622, m_totalWeightedUnit);
}

std::string CIsosurfaceVolumeDlg::RangeText(double value) const { return FormatPrecisionG(value, g_precision); }

int CIsosurfaceVolumeDlg::WeightControls(const int** ids) const {
  *ids = kVolumeWeightIds;
  return int(std::size(kVolumeWeightIds));
}

// Value and unit texts of the four results; the weighted units carry "*"
// and the weighting field's units.
void CIsosurfaceVolumeDlg::FormatAll() {
  // The weighting field's units are looked up on each call, so this serves as the start, unit
  // change and report step alike.
  const IsosurfaceParams* p = params();
  const VolumeTexts t = FormatVolumeTexts(g_precision, m_result, m_weighted, m_total, m_totalWeighted,
                                          units_of(p ? p->shade_field : nullptr));
  m_volumeText = t.volume, m_volumeUnit = t.volume_unit;
  m_weightedText = t.weighted, m_weightedUnit = t.weighted_unit;
  m_totalText = t.total, m_totalUnit = t.total_unit;
  m_totalWeightedText = t.total_weighted, m_totalWeightedUnit = t.total_weighted_unit;
}

void CIsosurfaceVolumeDlg::InitResultTexts() { FormatAll(); }
void CIsosurfaceVolumeDlg::WeightUnitsChanged() { FormatAll(); }

// Resets the texts only; OnClearTotals has already zeroed the numbers, so a later FormatAll gives
// zero totals too.
void CIsosurfaceVolumeDlg::ClearTotalTexts() {
  m_totalText = m_totalWeightedText = FormatPrecisionG(0.0, g_precision);
}

// Volumes stay in storage units: FormatVolumeText converts them once.
void CIsosurfaceVolumeDlg::Measure() {
  m_result = m_weighted = 0.0;
  m_leftOut = 0;
  const IsosurfaceParams* p = params();
  if (!p) return;
  // A null weighting field tells the kernel that weighting is off. The side is passed as 0 for
  // above the threshold and 0xFF for at or below.
  ComputeIsosurfaceVolume(m_grid, p->iso_field, m_weighting ? p->shade_field : nullptr, p->block, p->threshold,
                          m_side == 0 ? 0 : 0xFF, &m_result, &m_weighted, &m_leftOut);
}

void CIsosurfaceVolumeDlg::WriteVolumeReport() {
  // Must come first: the report below copies the text and unit members that this fills.
  FormatAll();
  const IsosurfaceParams* p = params();
  VolumeReport r;
  r.dataset = m_dataset && m_dataset->name ? m_dataset->name : "";
  r.field = p && p->iso_field ? p->iso_field->name : "";
  // The header names the weighting field only while weighting is on.
  r.weight = m_weighting && p && p->shade_field ? p->shade_field->name : "";
  r.volume_unit = m_volumeUnit;
  r.weighted_unit = m_weightedUnit;
  r.total_unit = m_totalUnit;
  r.total_weighted_unit = m_totalWeightedUnit;
  r.volume = m_volumeText;
  r.weighted = m_weightedText;
  r.total_volume = m_totalText;
  r.total_weighted = m_totalWeightedText;
  r.block = p ? &p->block : nullptr;
  r.threshold = p ? p->threshold : 0.0;
  r.side = m_side;
  r.left_out = m_leftOut;
  WriteReportLine(VolumeReportText(r, m_headerDue != 0));
  m_headerDue = 0;
}

// ---- commands ------------------------------------------------------------------

void AreaUnitsAndFactors(std::string& xy_name, double* xy_factor, double* z_factor) {
  // Stays as the unit name if the coordinate system can't supply one; the factors likewise keep
  // 1.0 for each step that fails.
  LoadMessageString(kTextNoUnit, xy_name);
  std::string z_name = xy_name;
  *xy_factor = *z_factor = 1.0;
  const WorkingUnits& u = VMworking_units();
  if (!u.system_loaded) {
    xy_name = u.xy_unit_name;
    // With 1000 storage units to one xy unit the factor is 0.001, so a difference of 5000 becomes
    // 5. A zero size keeps the factor at 1.0 and avoids the division.
    if (u.xy_storage_units != 0.0f) *xy_factor = 1.0 / u.xy_storage_units;
    if (u.z_storage_units != 0.0f) *z_factor = 1.0 / u.z_storage_units;
    return;
  }
  char name[64] = {};
  int status = 0;
  double d = 0.0;
  CSOufs_get_unit(u.format_handle, kCsoUnitHorizontal, name, sizeof name, &status);
  // An odd status counts as success for these calls, so the low bit is tested after each one
  // before its output is used.
  if (status & 1) {
    xy_name = name;
    CSOcs_convert_planar_distance(u.format_handle, kCsoUnitHorizontal, 1.0, &d, &status);
    if ((status & 1) && d != 0.0) *xy_factor = 1.0 / d;
  }
  CSOufs_get_unit(u.format_handle, kCsoUnitVertical, name, sizeof name, &status);
  if (status & 1) {
    z_name = name;
    CSOcs_convert_planar_distance(u.format_handle, 1, 1.0, &d, &status);
    if ((status & 1) && d != 0.0) *z_factor = 1.0 / d;
    // Area mixes horizontal and vertical lengths, so the z factor is also brought to the xy unit.
    // With z in feet, xy in metres and a z factor of 0.001, c is 0.3048 and the factor becomes
    // 0.0003048.
    double c = 1.0;
    CSOconvert_unit(z_name.c_str(), xy_name.c_str(), 1.0, &c, &status);
    if (status & 1) *z_factor *= c;
  }
}

void OnIsosurfaceArea() {
  run_measurement<CIsosurfaceAreaDlg>(
      [](CIsosurfaceAreaDlg& d) { AreaUnitsAndFactors(d.m_xyUnitName, &d.m_xyFactor, &d.m_zFactor); });
}

void OnIsosurfaceVolume() {
  // Nothing to prepare: the volume dialog measures in storage units and takes no unit name or
  // factors.
  run_measurement<CIsosurfaceVolumeDlg>([](CIsosurfaceVolumeDlg&) {});
}
