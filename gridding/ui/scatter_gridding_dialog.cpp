/*
 * Runs a modal dialog that grids scattered samples onto a new lattice or into an existing dataset,
 * and cross-validates the same settings without making a dataset. OnInitDialog fills the controls
 * and hands the source to TakeSource, which collects its samples and sets defaults; change
 * handlers then keep the mode numbers, lattice and memory figures in step. Grid and Validate both
 * read the controls through ReadSettings, then prepare the work and run it under RunWork; only
 * Grid commits a result and closes the dialog. Search edges and spacings are shown in working
 * units but held in settings_ in storage units, with to_storage_ converting between them.
 */
#include "gridding/ui/scatter_gridding_dialog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

#include "dialog_kit/command_rows.h"
#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "dialog_kit/plot_figures.h"
#include "dialog_kit/progress_run.h"
#include "dialog_kit/report_log.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/variogram_models.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/sys/memory.h"
#include "platform/sys/process.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"

namespace ui = quandor::ui;
namespace gs = gridding_status;

namespace {

// Texts of the language library.
constexpr int kTextGridding = 28840;         // "Gridding \"%1\""
constexpr int kTextValidating = 28841;       // "Cross-validating \"%1\""
constexpr int kTextFieldOf = 28842;          // "%1: field %2 of %3"
constexpr int kTextSummary = 28843;          // "%1: RMS residual %2, largest %3 at sample %4."
constexpr int kTextNoReportLog = 28844;      // hint: open a report log
constexpr int kTextNodes = 28845;            // "%1 nodes"
constexpr int kTextMemory = 28846;           // "Memory: %1"
constexpr int kTextLengths = 28847;          // "Lengths in %1"
constexpr int kTextLengthsZ = 28848;         // "Lengths in %1, z in %2"
constexpr int kTextProcessorsOf = 28849;     // "of %1"
constexpr int kTextOwnNames = 28850;         // "(each its field's name)"
constexpr int kTextNoPointDataset = 28851;   // no point dataset in the workspace
constexpr int kTextNoneValidated = 28852;    // "%1: no sample could be predicted from the others."
constexpr int kTextInReportLog = 28853;      // the report log has the worst samples
constexpr int kTextKrigingSummary = 28920;   // "%1: mean error %2, RMS error %3, ... %6."
constexpr int kTextResidualRanges = 28921;   // "Measured across, predicted up, both %1 to %2. ..."

// These four tables are indexed by axis, 0 to 2 for x, y and z, so one loop can serve the three
// boxes of a kind. Their order must match the axis order of counts, spacing, search_ and factors_.
constexpr int kCountIds[3] = {CScatterGriddingDlg::kCountX, CScatterGriddingDlg::kCountY,
                              CScatterGriddingDlg::kCountZ};
constexpr int kSpacingIds[3] = {CScatterGriddingDlg::kSpacingX, CScatterGriddingDlg::kSpacingY,
                                CScatterGriddingDlg::kSpacingZ};
constexpr int kSearchIds[3] = {CScatterGriddingDlg::kSearchX, CScatterGriddingDlg::kSearchY,
                               CScatterGriddingDlg::kSearchZ};
constexpr int kFactorIds[3] = {CScatterGriddingDlg::kFactorX, CScatterGriddingDlg::kFactorY,
                               CScatterGriddingDlg::kFactorZ};

std::string text_of(int code) {
  std::string out;
  LoadMessageString(code, out);
  return out;
}

// A number as the dialog shows it.
std::string shown(double v) {
  // The spelling of a NaN from printf differs between platforms, so it is fixed here.
  // DoDataExchange accepts the same word, in either case, for the empty-node value.
  if (std::isnan(v)) return "NaN";
  char buf[64];
  // Six significant digits: 0.3333333333 is shown as 0.333333 and 1234567 as 1.23457e+06. Boxes
  // are read back when the work starts, so a value written through here is used as rounded.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  // A comma goes in where the digits left are a multiple of three. For 1234567 that is before i =
  // 1 (6 left) and i = 4 (3 left); the test i > 0 keeps 123456 from starting with a comma.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A null field gives false. Coordinates and constant fields are left out of both the source list
// and the zone list through this one test.
bool is_value_field(const Field* f) { return f && !(f->flags & (kFieldCoordinate | kFieldConstant)); }

// The whole text (blanks around it aside) as a node count of 1 or more, or
// as a spacing above 0: what the data exchange accepts.
bool read_count(const std::string& t, long* n) {
  // Since strtol stops at the first character it cannot use, "12.5" ends at the point and is
  // refused instead of being read as 12. The upper limit also catches the saturated value strtol
  // returns on overflow. *n is written only on success.
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (end == t.c_str()) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || v < 1 || v > 1000000000L) return false;
  *n = v;
  return true;
}

// The test !(v > 0.0) refuses NaN as well as zero and negative numbers, and isfinite refuses an
// overflow such as "1e999". *s keeps its value when the text is refused.
bool read_spacing(const std::string& t, double* s) {
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || !(v > 0.0) || !std::isfinite(v)) return false;
  *s = v;
  return true;
}

// Null stands for both a workspace that cannot be had and a name that is not in it, so callers
// test one result.
Dataset* dataset_named(const std::string& name) {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws) return nullptr;
  Dataset* found = nullptr;
  return VMfind_dataset(ws, name.c_str(), 0, &found) ? found : nullptr;
}

// The combo holds names, not pointers, so the dataset is looked up anew on each call. Without the
// control or a selection the result is null.
Dataset* selected_dataset(const ui::Dialog& dlg, int id) {
  const ui::Control* c = dlg.GetDlgItem(id);
  if (!c || c->cur_sel() < 0) return nullptr;
  return dataset_named(c->item_text(c->cur_sel()));
}

}  // namespace

CScatterGriddingDlg::CScatterGriddingDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kSource, ui::Notify::SelChange, [this] { OnSourceSelected(); });
  on(kFields, ui::Notify::SelChange, [this] { OnFieldsSelected(); });
  on(kMethod, ui::Notify::SelChange, [this] { OnMethodSelected(); });
  for (int id : {int(kFitGlobal), int(kFitLocal), int(kFitZoned)}) on(id, ui::Notify::Clicked, [this] { OnFitChosen(); });
  for (int id : {int(kScaleNone), int(kScaleAuto), int(kScaleFactors)})
    on(id, ui::Notify::Clicked, [this] { OnScalingChosen(); });
  for (int id : {int(kTargetLattice), int(kTargetField)}) on(id, ui::Notify::Clicked, [this] { OnTargetChosen(); });
  on(kTargetDataset, ui::Notify::SelChange, [this] { OnTargetDatasetSelected(); });
  // The handlers outlive the loop, so the typed-text ones capture the axis by value. Leaving a box
  // needs no axis, because OnLatticeLeft redraws all three.
  for (int a = 0; a < 3; ++a) {
    on(kCountIds[a], ui::Notify::Change, [this, a] { OnCountTyped(a); });
    on(kSpacingIds[a], ui::Notify::Change, [this, a] { OnSpacingTyped(a); });
    on(kCountIds[a], ui::Notify::KillFocus, [this] { OnLatticeLeft(); });
    on(kSpacingIds[a], ui::Notify::KillFocus, [this] { OnLatticeLeft(); });
  }
  // The margin acts while it is being typed. Text that does not start with a finite number of 0 or
  // more leaves the last good margin in settings_, and OnLatticeLeft writes that one back when the
  // focus leaves the box.
  on(kMargin, ui::Notify::Change, [this] {
    char* end = nullptr;
    const std::string t = GetDlgItemText(kMargin);
    const double m = std::strtod(t.c_str(), &end);
    if (end != t.c_str() && std::isfinite(m) && m >= 0.0) {
      settings_.margin = m;
      ShowLattice();
    }
  });
  on(kMargin, ui::Notify::KillFocus, [this] { OnLatticeLeft(); });
  for (int id : {int(kGlobalNeighbourhood), int(kMovingNeighbourhood)})
    on(id, ui::Notify::Clicked, [this] {
      moving_ = IsDlgButtonChecked(kMovingNeighbourhood) ? 1 : 0;
      ShowTargetInfo();
      EnableControls();
    });
  on(kGrid, ui::Notify::Clicked, [this] { OnGrid(); });
  on(kValidate, ui::Notify::Clicked, [this] { OnValidate(); });
}

bool CScatterGriddingDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  const WorkingUnits& wu = VMworking_units();
  for (int a = 0; a < 3; ++a) {
    // W[0], W[5] and W[10] give the scales of x, y and z. The sign is dropped because lengths are
    // wanted, and a zero or non-finite scale becomes 1, so the later divisions by to_storage_ stay
    // finite. With a scale of 1000, a typed spacing of 2.5 is stored as 2500.
    const double f = std::fabs(static_cast<double>(wu.W[5 * a]));
    to_storage_[a] = f > 0.0 && std::isfinite(f) ? f : 1.0;
  }
  std::string xy, z;
  int code = 0;
  VMget_unit_names(xy, z, &code);
  SetDlgItemText(kLengthNote, xy == z ? quandor::status::format_message(kTextLengths, "%s", xy.c_str())
                                      : quandor::status::format_message(kTextLengthsZ, "%s%s", xy.c_str(), z.c_str()));
  ui::Control& methods = item(kMethod);
  methods.reset_content();
  // Methods are added in number order because the combo's row is used directly as method_, both in
  // OnMethodSelected and in the data exchange.
  for (int m = 0; m < kAllMethodCount; ++m) methods.add_string(VMmethod_name(m));
  CheckRadioButton(kGlobalNeighbourhood, kMovingNeighbourhood, kGlobalNeighbourhood);
  // The kriging boxes are given their starting texts here since DoDataExchange does not handle
  // them; ReadKriging parses them itself when a kriging method is run.
  SetDlgItemText(kMean, "0");
  SetDlgItemText(kMaxSamples, "32");
  SetDlgItemText(kMinSamples, "1");
  SetDlgItemText(kPerOctant, "0");
  SetDlgItemText(kRadius, "0");
  // The processors the process may run on, which may be fewer than the
  // machine has.
  const int processors = quandor::sys::usable_processors();
  threads_ = processors;
  SetDlgItemText(kThreads, std::to_string(threads_));
  SetDlgItemText(kThreadsNote, quandor::status::format_message(kTextProcessorsOf, "%d", processors));
  int status = 0;
  ui::Control& source = item(kSource);
  FillDatasetComboByType(&source, 1, &status);
  // If filling the combo selected nothing, the first dataset is taken, so there is a source
  // whenever the list has an entry.
  if (source.cur_sel() < 0 && source.count() > 0) source.set_cur_sel(0);
  // The target list and the target radio must be set before TakeSource below, which reads the
  // radio and enables controls according to the number of target datasets.
  FillTargetDatasets();
  CheckRadioButton(kTargetLattice, kTargetField, kTargetLattice);
  CheckRadioButton(kScaleNone, kScaleFactors, kScaleNone);
  for (int a = 0; a < 3; ++a) SetDlgItemText(kFactorIds[a], shown(factors_[a]));
  SetDlgItemText(kPower, shown(power_));
  SetDlgItemText(kSmoothing, shown(smoothing_));
  SetDlgItemText(kBackgroundValue, shown(background_value_));
  SetDlgItemText(kBackgroundDistance, shown(background_distance_));
  SetDlgItemText(kLowLimit, shown(low_limit_));
  SetDlgItemText(kHighLimit, shown(high_limit_));
  SetDlgItemText(kEmpty, empty_text_);
  SetDlgItemText(kMargin, shown(settings_.margin));
  // Filling the source-dependent controls comes last: it overwrites the search, method, fit and
  // lattice controls with defaults for these samples, then refreshes the figures and the enabled
  // state.
  TakeSource(selected_dataset(*this, kSource));
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CScatterGriddingDlg::FillTargetDatasets() {
  ui::Control& target = item(kTargetDataset);
  // The chosen name is remembered across the refill because the rows may move. If the dataset is
  // no longer listed, the selection left by the fill stands, or else the first row.
  const std::string before = target.cur_sel() >= 0 ? target.item_text(target.cur_sel()) : std::string();
  int status = 0;
  FillDatasetComboByType(&target, 0, &status);
  if (!before.empty()) {
    const int at = target.find_string_exact(-1, before);
    if (at >= 0) target.set_cur_sel(at);
  }
  if (target.cur_sel() < 0 && target.count() > 0) target.set_cur_sel(0);
  FillZoneFields();
}

void CScatterGriddingDlg::FillZoneFields() {
  ui::Control& zones = item(kZoneField);
  zones.reset_content();
  Dataset* target = selected_dataset(*this, kTargetDataset);
  // Without a target the list stays empty, and EnableControls then turns the zoned fit off.
  if (!target) return;
  for (int i = 0; i < target->nfields; ++i) {
    const Field* f = target->fields[i];
    if (is_value_field(f)) zones.add_string(f->name);
  }
  if (zones.count() > 0) zones.set_cur_sel(0);
}

void CScatterGriddingDlg::GiveBackProposedName() {
  // The counter is given back only while a proposal is outstanding. Clearing proposed_ afterwards
  // makes a second call do nothing, so a name is not returned twice.
  if (!proposed_.empty()) GiveBackNameCounter(proposed_base_, proposed_);
  proposed_.clear();
}

// Makes a dataset the source and resets what depends on it. With a null dataset the field list is
// emptied, but the method, fit, search box and proposed name stay as they were.
void CScatterGriddingDlg::TakeSource(Dataset* dataset) {
  settings_.source = dataset;
  CollectPointSamples(dataset, &samples_);
  value_fields_.clear();
  ui::Control& list = item(kFields);
  list.reset_content();
  if (dataset) {
    for (int i = 0; i < dataset->nfields; ++i)
      if (is_value_field(dataset->fields[i])) {
        // Each field goes into the vector and the list in the same step, so row r of the list is
        // value_fields_[r]. The other methods index the vector with selected rows and rely on
        // this.
        value_fields_.push_back(dataset->fields[i]);
        list.add_string(dataset->fields[i]->name);
      }
    // Row 0 is the fallback when the dataset's current field is not a value field and so has no
    // row.
    int chosen = 0;
    for (std::size_t r = 0; r < value_fields_.size(); ++r)
      if (value_fields_[r] == dataset->current_field) chosen = static_cast<int>(r);
    if (!value_fields_.empty()) {
      list.set_item_selected(chosen, true);
      list.set_cur_sel(chosen);
    }
    // Defaults that suit these samples.
    DefaultLatticeCounts(samples_.box, settings_.counts);
    // Each axis starts from its default count, with the spacing derived. The refusal flags must be
    // cleared too, or ShowLattice would skip those axes and leave text typed for the previous
    // source.
    for (bool& b : settings_.by_spacing) b = false;
    for (bool& r : lattice_refused_) r = false;
    double search[3];
    DefaultSearchSize(samples_, search);
    // DefaultSearchSize answers in storage units; the box shows working units, so with a scale of
    // 1000 an edge of 2500 becomes 2.5. ReadSettings multiplies it back.
    for (int a = 0; a < 3; ++a) search_[a] = search[a] / to_storage_[a];
    PointFit fit = PointFit::kGlobal;
    DefaultMethodAndFit(samples_.size(), &method_, &fit);
    fit_ = static_cast<int>(fit);
    // The name proposed for the dataset taken before is free again.
    GiveBackProposedName();
    // The base is replaced only after the old proposal has been given back, because
    // GiveBackProposedName needs the base that name was built from. AppendNameCounter then extends
    // name_ in place, and proposed_ keeps a copy to tell later whether the user changed it.
    proposed_base_ = dataset->name ? dataset->name : "";
    name_ = proposed_base_;
    AppendNameCounter(name_);
    proposed_ = name_;
  }
  item(kMethod).set_cur_sel(method_);
  FillVariograms();
  CheckRadioButton(kFitGlobal, kFitZoned, fit_ == 0 ? kFitGlobal : fit_ == 1 ? kFitLocal : kFitZoned);
  for (int a = 0; a < 3; ++a) SetDlgItemText(kSearchIds[a], shown(search_[a]));
  target_ = IsDlgButtonChecked(kTargetField) ? 1 : 0;
  SetDlgItemText(kName, target_ == 0 ? name_ : std::string());
  // With target_ already 1, OnTargetChosen sees no switch from the lattice, so it fills the box
  // with the field's name and does not take the box's text as the dataset name.
  if (target_ == 1) OnTargetChosen();
  ShowLattice();
  EnableControls();
}

void CScatterGriddingDlg::OnSourceSelected() { TakeSource(selected_dataset(*this, kSource)); }

void CScatterGriddingDlg::OnFieldsSelected() {
  // The variogram box follows the chosen fields, and the memory figure depends on how many are
  // chosen, so both are refreshed.
  FillVariograms();
  if (target_ == 1) OnTargetChosen();  // the field's name follows the choice
  ShowTargetInfo();
  EnableControls();
}

void CScatterGriddingDlg::OnMethodSelected() {
  // An empty selection gives -1, which is raised to method 0 so that method_ can be used as a
  // number everywhere.
  method_ = std::max(0, item(kMethod).cur_sel());
  // Kriging searches its own neighbourhood: no search box.
  if (VMis_kriging(method_) && fit_ == 1) {
    fit_ = 0;
    CheckRadioButton(kFitGlobal, kFitZoned, kFitGlobal);
  }
  ShowTargetInfo();
  EnableControls();
}

void CScatterGriddingDlg::OnFitChosen() {
  fit_ = IsDlgButtonChecked(kFitLocal) ? 1 : IsDlgButtonChecked(kFitZoned) ? 2 : 0;
  ShowTargetInfo();
  EnableControls();
}

void CScatterGriddingDlg::OnScalingChosen() {
  scaling_ = IsDlgButtonChecked(kScaleAuto) ? 1 : IsDlgButtonChecked(kScaleFactors) ? 2 : 0;
  EnableControls();
}

void CScatterGriddingDlg::OnTargetChosen() {
  // The previous target decides whether the name box holds a dataset name worth keeping. It is
  // saved only on the change from lattice to field; on a repeated call the box already holds a
  // field's name.
  const int before = target_;
  target_ = IsDlgButtonChecked(kTargetField) ? 1 : 0;
  // The name box names the new dataset, or the new field (one field: its
  // source's name to start with; several: each its own).
  if (before == 0 && target_ == 1) name_ = GetDlgItemText(kName);
  if (target_ == 0) {
    SetDlgItemText(kName, name_);
  } else {
    // Only a single selected field can be renamed. No selection and several selections both show
    // the note that each field keeps its own name, and EnableControls disables the box for them.
    const std::vector<int> rows = item(kFields).selected_items();
    if (rows.size() == 1) SetDlgItemText(kName, value_fields_[static_cast<std::size_t>(rows[0])]->name);
    else SetDlgItemText(kName, text_of(kTextOwnNames));
  }
  // Zones come from a field of the target dataset, which a new lattice does not have, so a zoned
  // fit falls back to the global one.
  if (target_ == 0 && fit_ == 2) {
    fit_ = 0;
    CheckRadioButton(kFitGlobal, kFitZoned, kFitGlobal);
  }
  ShowTargetInfo();
  EnableControls();
}

void CScatterGriddingDlg::OnTargetDatasetSelected() {
  // The zone fields belong to the target dataset, so they are refilled before EnableControls
  // counts them to decide whether a zoned fit is possible.
  FillZoneFields();
  ShowTargetInfo();
  EnableControls();
}

void CScatterGriddingDlg::OnCountTyped(int axis) {
  // The axis goes by the count typed, even one that is refused: the node
  // count shown follows it (no lattice) and Grid refuses it.
  settings_.by_spacing[axis] = false;
  long n = 0;
  lattice_refused_[axis] = !read_count(GetDlgItemText(kCountIds[axis]), &n);
  if (lattice_refused_[axis]) return ShowTargetInfo();
  settings_.counts[axis] = static_cast<int>(n);
  // The plan is made after the count is stored, so it gives the spacing that this count leads to.
  // Only the partner box is rewritten; the box being typed in is left alone.
  const LatticePlan plan = PlanLattice(samples_.box, settings_);
  SetDlgItemText(kSpacingIds[axis], shown(plan.spacing[axis] / to_storage_[axis]));
  ShowTargetInfo();
}

void CScatterGriddingDlg::OnSpacingTyped(int axis) {
  // The axis goes by its spacing from the first keystroke, even if the text is refused, so
  // ReadSettings later checks the spacing box and not a count the user has stopped using.
  settings_.by_spacing[axis] = true;
  double s = 0.0;
  lattice_refused_[axis] = !read_spacing(GetDlgItemText(kSpacingIds[axis]), &s);
  if (lattice_refused_[axis]) return ShowTargetInfo();
  // PlanLattice works in storage units, so the typed value is scaled before planning. The count it
  // derives goes into the partner box.
  settings_.spacing[axis] = s * to_storage_[axis];
  const LatticePlan plan = PlanLattice(samples_.box, settings_);
  SetDlgItemText(kCountIds[axis], std::to_string(plan.counts[axis]));
  ShowTargetInfo();
}

void CScatterGriddingDlg::OnLatticeLeft() {
  // Writing the margin back from settings_ replaces refused or half-typed text with the value in
  // use. ShowLattice then updates the axis boxes that were skipped while they had the focus.
  SetDlgItemText(kMargin, shown(settings_.margin));
  ShowLattice();
}

// Shows the planned count and spacing on each axis, whichever of the two the user gave. It ends
// with ShowTargetInfo, so callers need not refresh the node and memory figures themselves.
void CScatterGriddingDlg::ShowLattice() {
  const LatticePlan plan = PlanLattice(samples_.box, settings_);
  for (int a = 0; a < 3; ++a) {
    // An axis whose typed count or spacing is refused keeps it for Grid to
    // refuse; the edit being typed in keeps its text.
    if (lattice_refused_[a]) continue;
    const ui::Control* focus = this->focus();
    if (!focus || focus->id() != kCountIds[a]) SetDlgItemText(kCountIds[a], std::to_string(plan.counts[a]));
    if (!focus || focus->id() != kSpacingIds[a])
      SetDlgItemText(kSpacingIds[a], shown(plan.spacing[a] / to_storage_[a]));
  }
  ShowTargetInfo();
}

void CScatterGriddingDlg::ShowTargetInfo() {
  std::uint64_t nodes = 0;
  // A copy is filled with the current choices, so the estimate follows the controls at once while
  // settings_ is left for ReadSettings to complete.
  PointGriddingSettings probe = settings_;
  probe.method = method_;
  probe.fit = static_cast<PointFit>(fit_);
  probe.kriging.neighbourhood.global = moving_ == 0;
  probe.target = static_cast<PointTarget>(target_);
  probe.fields.clear();
  for (int r : item(kFields).selected_items()) probe.fields.push_back(value_fields_[static_cast<std::size_t>(r)]);
  // With no field selected the first value field stands in, so the memory figure is that of
  // gridding one field.
  if (probe.fields.empty() && !value_fields_.empty()) probe.fields.push_back(value_fields_.front());
  if (target_ == 0) {
    bool refused = false;
    // A refusal counts only where the boxes are enabled, since a disabled axis is not read when
    // the work starts. The count box speaks for the spacing box too, as EnableControls switches
    // the two together.
    for (int a = 0; a < 3; ++a) refused = refused || (lattice_refused_[a] && item(kCountIds[a]).enabled());
    nodes = refused ? 0 : PlanLattice(samples_.box, settings_).nodes();
  } else if (const Dataset* t = selected_dataset(*this, kTargetDataset); t && t->grid) {
    // A negative node count is shown as 0; cast to unsigned directly it would become a huge
    // number.
    nodes = static_cast<std::uint64_t>(std::max(0, t->grid->node_count));
  }
  SetDlgItemText(kNodeCount, quandor::status::format_message(kTextNodes, "%s", grouped(nodes).c_str()));
  const std::uint64_t bytes = PointGriddingBytes(probe, nodes, samples_.size());
  SetDlgItemText(kMemory, quandor::status::format_message(kTextMemory, "%s", quandor::sys::byte_text(bytes).c_str()));
}

void CScatterGriddingDlg::EnableControls() {
  const bool any_source = settings_.source && !value_fields_.empty();
  // The method number picks the parameters: power belongs to method 1, smoothing to method 2, and
  // the background value and distance to methods 1 and 3.
  EnableDlgItem(kPowerLabel, method_ == 1);
  EnableDlgItem(kPower, method_ == 1);
  for (int id : {int(kSmoothingLabel), int(kSmoothing), int(kSmoothingNote)}) EnableDlgItem(id, method_ == 2);
  for (int id : {int(kBackgroundLabel), int(kBackgroundValue), int(kDistanceLabel), int(kBackgroundDistance),
                 int(kDistanceNote)})
    EnableDlgItem(id, method_ == 1 || method_ == 3);
  EnableDlgItem(kEmptyLabel, fit_ != 0);
  EnableDlgItem(kEmpty, fit_ != 0);
  EnableDlgItem(kSearchLabel, fit_ == 1);
  for (int id : kSearchIds) EnableDlgItem(id, fit_ == 1);
  const bool zones_possible = target_ == 1 && item(kZoneField).count() > 0;
  EnableDlgItem(kFitZoned, zones_possible);
  EnableDlgItem(kZoneLabel, fit_ == 2);
  EnableDlgItem(kZoneField, fit_ == 2);
  for (int id : kFactorIds) EnableDlgItem(id, scaling_ == 2);
  EnableDlgItem(kTargetField, item(kTargetDataset).count() > 0);
  EnableDlgItem(kTargetDataset, target_ == 1);
  EnableDlgItem(kMargin, target_ == 0);
  for (int a = 0; a < 3; ++a) {
    // The box holds low and high in pairs, so axis 1 compares entries 3 and 2. An axis with no
    // extent, or with NaN bounds, counts as flat, and its count and spacing cannot be edited.
    const bool flat = !(samples_.box[2 * a + 1] - samples_.box[2 * a] > 0.0);
    EnableDlgItem(kCountIds[a], target_ == 0 && !flat);
    EnableDlgItem(kSpacingIds[a], target_ == 0 && !flat);
  }
  EnableDlgItem(kName, target_ == 0 || item(kFields).selected_items().size() == 1);
  EnableDlgItem(kGrid, any_source);
  EnableDlgItem(kValidate, any_source);
  const bool kriging = VMis_kriging(method_);
  // Matches OnMethodSelected, which moves a local fit to the global one when kriging is chosen.
  EnableDlgItem(kFitLocal, !kriging);
  for (int id : {int(kVariogramLabel), int(kVariogram), int(kGlobalNeighbourhood), int(kMovingNeighbourhood)})
    EnableDlgItem(id, kriging);
  for (int id : {int(kMeanLabel), int(kMean)}) EnableDlgItem(id, method_ == kSimpleKriging);
  for (int id : {int(kMaxSamples), int(kMinLabel), int(kMinSamples), int(kOctantLabel), int(kPerOctant),
                 int(kRadiusLabel), int(kRadius)})
    EnableDlgItem(id, kriging && moving_ == 1);
  // Kriging with a moving neighbourhood also offers the empty-node value, even with a global fit.
  // This must stay after the fit_ test above, which would otherwise disable the boxes again.
  if (kriging && moving_ == 1) EnableDlgItem(kEmptyLabel, true), EnableDlgItem(kEmpty, true);
}

void CScatterGriddingDlg::FillVariograms() {
  // The models the workspace keeps for the source's fields, the chosen
  // field's first: the box shows it, and the list offers the others.
  ui::Control& box = item(kVariogram);
  // The text is saved before the reset, so that a model typed by hand survives when the source has
  // no kept models.
  const std::string typed = box.text();
  box.reset_content();
  std::string first;
  if (Dataset* src = settings_.source) {
    std::vector<std::string> texts;
    // Models of the selected fields go in first, which makes the front one the text shown. If
    // those fields have none, another field's model is shown instead. Texts already in the list
    // are not added twice.
    for (int r : item(kFields).selected_items()) {
      const std::string t = VMvariogram_model(src, value_fields_[static_cast<std::size_t>(r)]->name);
      if (!t.empty()) texts.push_back(t);
    }
    for (const auto& [field, text] : VMvariogram_models(src)) texts.push_back(text);
    for (const std::string& t : texts)
      if (box.find_string_exact(-1, t) < 0) box.add_string(t);
    if (!texts.empty()) first = texts.front();
  }
  box.set_text(first.empty() ? typed : first);
}

bool CScatterGriddingDlg::ReadKriging() {
  geostat::KrigingSettings& k = settings_.kriging;
  // Records the refusal, shows it, moves the focus to the box at fault and returns false, so each
  // check can refuse and leave in one statement.
  auto refuse = [this](int id, const std::string& text) {
    last_status_ = kStatusBadArgument;
    last_refusal_ = text;
    quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption,
                                     quandor::hooks::kMbOk | quandor::hooks::kMbIconWarning);
    set_focus(id);
    return false;
  };
  // The whole text must be a number within the limits. Unlike in read_count, blanks after it are
  // refused, and *out is written only on success.
  auto whole = [this](int id, int low, int high, int* out) {
    const std::string t = GetDlgItemText(id);
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0' || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
  };
  auto real = [this](int id, double* out) {
    const std::string t = GetDlgItemText(id);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
  };
  // Starting from fresh defaults keeps the mean or neighbourhood limits of an earlier attempt out
  // of this one, since some boxes below are read only for certain choices.
  k = geostat::KrigingSettings{};
  // Simple kriging becomes kind 0 and the methods after it 1 and up, so the kriging methods must
  // be numbered in a row, in the order of KrigingKind.
  k.kind = static_cast<geostat::KrigingKind>(method_ - kSimpleKriging);
  std::string why;
  const std::string text = item(kVariogram).text();
  if (text.find_first_not_of(" \t") == std::string::npos)
    return refuse(kVariogram,
                  "Give the variogram model: fit one in Analysis > Variogram and Keep it, or type it as "
                  "\"NUGGET; TYPE SILL RANGE_MAJOR RANGE_MINOR RANGE_VERTICAL AZIMUTH DIP RAKE\".");
  // The parser's own explanation is added to the message, so the user can see which part of the
  // typed model is wrong.
  if (geostat::ParseModel(text, &k.model, &why) != geostat::status::kSuccess)
    return refuse(kVariogram, "The variogram model cannot be used: " + why);
  if (method_ == kSimpleKriging && !real(kMean, &k.mean))
    return refuse(kMean, "Simple kriging's mean must be a number.");
  k.neighbourhood.global = moving_ == 0;
  if (moving_ == 1) {
    geostat::Neighbourhood& nb = k.neighbourhood;
    // The maximum is read first because it bounds the next two: with 32, the minimum may be 1 to
    // 32 and the octant limit 0 to 32.
    if (!whole(kMaxSamples, 1, 100000, &nb.max_samples))
      return refuse(kMaxSamples, "The most samples a node takes must be a whole number from 1 to 100000.");
    if (!whole(kMinSamples, 1, nb.max_samples, &nb.min_samples))
      return refuse(kMinSamples, "The least samples a node takes must be a whole number from 1 to " +
                                     std::to_string(nb.max_samples) + ".");
    if (!whole(kPerOctant, 0, nb.max_samples, &nb.max_per_octant))
      return refuse(kPerOctant, "The most samples from one octant must be a whole number from 0 (no limit) to " +
                                    std::to_string(nb.max_samples) + ".");
    if (!real(kRadius, &nb.radius) || nb.radius < 0.0)
      return refuse(kRadius, "The search radius must be a number of 0 (no limit) or more.");
  }
  return true;
}

void CScatterGriddingDlg::DrawResiduals(const std::vector<FieldValidation>& results) {
  ui::Control* plot = GetDlgItem(kResidualPlot);
  if (!plot) return;
  std::vector<PlotSeries> series;
  for (const FieldValidation& v : results) {
    PlotSeries s;
    // The colour number is the count of series already added, so the fields are coloured in the
    // order of the results.
    s.colour = PlotColour(static_cast<int>(series.size()));
    s.x = v.observed;
    s.y = v.predicted;
    series.push_back(std::move(s));
  }
  const PlotWindow w = PlotWindowOf(series, false, true);
  // The window is worked out from all the series together, so every field is drawn to the same
  // scale, and the note below quotes that window's x range.
  plot->set_figures(PlotFigures(plot->rect(), w, series, true));
  // One scale on both axes.
  SetDlgItemText(kResidualPlotNote, quandor::status::format_message(kTextResidualRanges, "%s%s", shown(w.x0).c_str(),
                                                                    shown(w.x1).c_str()));
}

void CScatterGriddingDlg::DoDataExchange(ui::DataExchange& dx) {
  // An earlier failure is left to stand, so the user sees the first refused box. Calling prepare
  // first ties the message to this control; the comparison is written so that NaN fails too.
  auto positive = [&dx](int id, double value, const char* what) {
    if (dx.failed()) return;
    dx.prepare(id);
    if (!(value > 0.0) || !std::isfinite(value)) dx.fail(std::string(what));
  };
  ui::exchange_combo_index(dx, kMethod, method_);
  ui::exchange_text(dx, kPower, power_);
  ui::validate_range(dx, power_, 0.1, 10.0);
  ui::exchange_text(dx, kSmoothing, smoothing_);
  ui::validate_range(dx, smoothing_, 0.0, 1.0);
  ui::exchange_text(dx, kBackgroundValue, background_value_);
  ui::exchange_text(dx, kBackgroundDistance, background_distance_);
  ui::validate_range(dx, background_distance_, 0.0, 1000.0);
  ui::exchange_check(dx, kLogarithms, log_values_);
  ui::exchange_check(dx, kLowLimitOn, clamp_low_);
  ui::exchange_text(dx, kLowLimit, low_limit_);
  ui::exchange_check(dx, kHighLimitOn, clamp_high_);
  ui::exchange_text(dx, kHighLimit, high_limit_);
  ui::exchange_text(dx, kEmpty, empty_text_);
  // The text is interpreted only when values are being read from the controls and nothing has
  // failed so far; when the dialog is being filled, only the text itself is moved.
  if (!dx.failed() && dx.save()) {
    // Empty, or "NaN": nodes without a value hold NaN.
    std::string t = empty_text_;
    // Blank text is handled as well: for "   " the first search gives npos and the whole string is
    // erased; the second then gives npos, and npos + 1 wraps to 0, which is valid for an empty
    // string. Empty text means NaN.
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    std::string lower = t;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    dx.prepare(kEmpty);
    if (t.empty() || lower == "nan") settings_.empty_value = std::numeric_limits<double>::quiet_NaN();
    else if (end != t.c_str() && *end == '\0' && std::isfinite(v)) settings_.empty_value = v;
    else dx.fail(ui::kMsgEnterNumber);
  }
  ui::exchange_radio(dx, kFitGlobal, fit_);
  for (int a = 0; a < 3; ++a) {
    ui::exchange_text(dx, kSearchIds[a], search_[a]);
    // fit_ was read just above, so the edges are checked against the choice on screen. Edges of an
    // unused search box may be zero or less, though they must still be numbers.
    if (fit_ == 1) positive(kSearchIds[a], search_[a], "The search box's edges must be above 0.");
  }
  ui::exchange_radio(dx, kScaleNone, scaling_);
  for (int a = 0; a < 3; ++a) {
    ui::exchange_text(dx, kFactorIds[a], factors_[a]);
    if (scaling_ == 2) positive(kFactorIds[a], factors_[a], "The scaling factors must be above 0.");
  }
  ui::exchange_text(dx, kThreads, threads_);
  ui::validate_range(dx, threads_, 1, 4096);
  ui::exchange_radio(dx, kTargetLattice, target_);
  if (target_ == 0) {
    // Margin, spacing and counts go into members of their own; ReadSettings copies them to
    // settings_ only once the whole exchange has succeeded.
    ui::exchange_text(dx, kMargin, margin_);
    ui::validate_range(dx, margin_, 0.0, 1000.0);
    for (int a = 0; a < 3; ++a) {
      // A flat axis has its boxes disabled, so nothing is read or checked for it. On the others,
      // only the one of count and spacing that the user gave is read.
      if (!item(kCountIds[a]).enabled()) continue;
      if (settings_.by_spacing[a]) {
        ui::exchange_text(dx, kSpacingIds[a], spacing_[a]);
        positive(kSpacingIds[a], spacing_[a], "The spacing must be above 0.");
      } else {
        ui::exchange_text(dx, kCountIds[a], counts_[a]);
        ui::validate_range(dx, counts_[a], 1, 1000000000);
      }
    }
  }
  ui::exchange_text(dx, kName, name_);
  // One character of the field name size is kept for the terminating null. The limit applies only
  // when the box names a single field, not when it shows the note about own names.
  if (target_ == 1 && item(kName).enabled()) ui::validate_max_chars(dx, name_, kFieldNameSize - 1);
}

bool CScatterGriddingDlg::ReadSettings() {
  // The dataset name stays while the name box names a field.
  const std::string dataset_name = name_;
  // Carries the typed values into name_ and the other members, and must come before the kriging
  // test, which depends on the method_ it reads.
  if (!UpdateData(true)) return false;
  if (VMis_kriging(method_) && !ReadKriging()) return false;
  PointGriddingSettings& st = settings_;
  // Source and fields are taken again from the controls, so the run uses what is selected now.
  st.source = selected_dataset(*this, kSource);
  st.fields.clear();
  for (int r : item(kFields).selected_items()) st.fields.push_back(value_fields_[static_cast<std::size_t>(r)]);
  st.method = method_;
  st.power = power_;
  st.smoothing = smoothing_;
  st.background_value = background_value_;
  st.background_distance = background_distance_;
  st.fit = static_cast<PointFit>(fit_);
  for (int a = 0; a < 3; ++a) st.search[a] = search_[a] * to_storage_[a];
  // Cleared first so that a zone field from an earlier attempt is not left behind. It stays null
  // unless the fit is zoned and the named field is found in the target.
  st.zone_field = nullptr;
  if (Dataset* t = selected_dataset(*this, kTargetDataset); t && fit_ == 2) {
    const ui::Control& z = item(kZoneField);
    Field* f = nullptr;
    if (z.cur_sel() >= 0) VMfind_field(t, z.item_text(z.cur_sel()).c_str(), 0, &f);
    st.zone_field = f;
  }
  st.log_values = log_values_ != 0;
  st.clamp_low = clamp_low_ != 0;
  st.clamp_high = clamp_high_ != 0;
  st.low_limit = low_limit_;
  st.high_limit = high_limit_;
  // The radio position is cast straight to the enumeration, so the order none, automatic, factors
  // must be the same in both. The fit and target numbers rely on the same agreement.
  st.axis_scaling = static_cast<AxisScaling>(scaling_);
  for (int a = 0; a < 3; ++a) st.factors[a] = factors_[a];
  st.threads = threads_;
  st.target = static_cast<PointTarget>(target_);
  st.target_dataset = target_ == 1 ? selected_dataset(*this, kTargetDataset) : nullptr;
  if (target_ == 0) {
    st.margin = margin_;
    for (int a = 0; a < 3; ++a) {
      if (settings_.by_spacing[a]) st.spacing[a] = spacing_[a] * to_storage_[a];
      else st.counts[a] = counts_[a];
    }
    st.name = name_;
  } else {
    // An empty name is passed when the box is disabled, so the note text shown in it is not
    // mistaken for a field name.
    st.name = item(kName).enabled() ? name_ : std::string();
    // The exchange put the field's name into name_. The dataset name goes back, so that switching
    // to a new lattice shows it again.
    name_ = dataset_name;
  }
  return true;
}

void CScatterGriddingDlg::Refuse(int status, const std::string& reason, int sample) {
  last_status_ = status;
  std::string text;
  // The placeholder differs by status: a name clash takes the name and a non-finite point takes
  // the sample number. A bad argument gets no general text, so the reason alone is shown.
  if (status == kStatusNameExists) text = quandor::status::format_message(status, "%s", settings_.name.c_str());
  else if (status == gs::kNonFinitePoint) text = quandor::status::format_message(status, "%d", sample);
  else if (status != kStatusBadArgument) text = quandor::status::format_message(status, "%s", "");
  // The blank line between the two texts is added only when there is a general text to separate
  // from the reason.
  if (!reason.empty()) text += (text.empty() ? "" : "\n\n") + reason;
  last_refusal_ = text;
  quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption,
                                   quandor::hooks::kMbOk | quandor::hooks::kMbIconWarning);
}

bool CScatterGriddingDlg::RunWork(int title_code, const std::function<int(const PointGriddingProgress&)>& work,
                                  const std::function<std::string()>& why, const std::function<int()>& sample) {
  const char* source = settings_.source->name ? settings_.source->name : "";
  const std::string title = quandor::status::format_message(title_code, "%s", source);
  // The texts come from the language library here, on the user-interface
  // thread; the work only fills them in.
  const std::string field_of = quandor::res::load_string(kTextFieldOf);
  last_status_ = RunWithProgress(title, this, [&](WorkProgress& progress) {
    PointGriddingProgress report;
    // These callbacks hold references to locals of this call, so the work must not keep them after
    // it returns. Numbers go in as strings because format_strings fills the loaded pattern from
    // text pieces.
    report.field = [&](const std::string& field, int number, int fields) {
      const std::string pieces[3] = {field, std::to_string(number), std::to_string(fields)};
      progress.set_lines(title, quandor::res::format_strings(field_of, pieces, 3));
    };
    report.count = [&](long done, long total) { progress.set_count(done, total); };
    return work(report);
  });
  // A stop by the user is not an error, so it gives a status-bar message and not the refusal box.
  if (last_status_ == gs::kAborted) {
    // Stopped: nothing was made; the dialog stays for another try.
    ShowMessage(kStatusStopped, kShowStatusBar, 0, nullptr);
    return false;
  }
  if (last_status_ != kStatusSuccess) {
    Refuse(last_status_, why(), sample());
    return false;
  }
  return true;
}

void CScatterGriddingDlg::OnGrid() {
  if (!ReadSettings()) return;
  PointGriddingRunPtr run;
  std::string reason;
  // Gridding goes in three steps: prepare checks the settings, run computes under the progress
  // window, and commit makes the result. A failure or stop in the first two returns before the
  // commit and leaves the dialog open.
  last_status_ = PreparePointGridding(settings_, &run, &reason);
  if (last_status_ != kStatusSuccess) return Refuse(last_status_, reason);
  if (!RunWork(
          kTextGridding, [&](const PointGriddingProgress& report) { return RunPointGridding(*run, report); },
          [&] { return PointGriddingRefusal(*run); }, [&] { return PointGriddingRefusedSample(*run); }))
    return;
  Dataset* made = nullptr;
  // Ownership of the run passes to the commit, so run is empty afterwards and a failure here has
  // no reason text to ask it for.
  last_status_ = CommitPointGridding(std::move(run), &made);
  if (last_status_ != kStatusSuccess) return Refuse(last_status_, "");
  // The proposed name is taken by the new dataset, or free again.
  if (target_ == 0 && name_ == proposed_) proposed_.clear();
  else GiveBackProposedName();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

// Predicts samples from the others with the current settings and shows the residuals. It commits
// nothing and leaves the dialog open, so settings can be compared before gridding.
void CScatterGriddingDlg::OnValidate() {
  if (!ReadSettings()) return;
  PointValidationPtr validation;
  std::string reason;
  last_status_ = PreparePointValidation(settings_, &validation, &reason);
  if (last_status_ != kStatusSuccess) return Refuse(last_status_, reason);
  if (!RunWork(
          kTextValidating,
          [&](const PointGriddingProgress& report) { return RunPointValidation(*validation, report); },
          [&] { return PointValidationRefusal(*validation); },
          [&] { return PointValidationRefusedSample(*validation); }))
    return;
  WriteReportLine(PointValidationReport(*validation));
  std::string summary;
  for (const FieldValidation& v : PointValidationResults(*validation)) {
    // Each field gets its own line in the summary. Sample positions count from 0, so 1 is added to
    // the largest residual's position for display.
    const ResidualSummary s = SummariseResiduals(v);
    if (!summary.empty()) summary += "\n";
    // A finite mean of standardised squares selects the longer kriging text. Otherwise the plain
    // RMS text is used, or a note that nothing could be predicted when the count is 0.
    if (s.predicted > 0 && std::isfinite(s.mean_standardised_squared))
      summary += quandor::status::format_message(kTextKrigingSummary, "%s%.3g%.3g%.3g%.3g%d", v.field.c_str(), s.mean,
                                                 s.rms, s.mean_standardised_squared, s.largest, s.largest_at + 1);
    else
      summary += s.predicted == 0 ? quandor::status::format_message(kTextNoneValidated, "%s", v.field.c_str())
                                  : quandor::status::format_message(kTextSummary, "%s%.3g%.3g%d", v.field.c_str(),
                                                                    s.rms, s.largest, s.largest_at + 1);
  }
  DrawResiduals(PointValidationResults(*validation));
  // The last line depends on whether a report log is open: it either points to the log for the
  // worst samples or suggests opening one.
  summary += "\n" + text_of(ReportLog.file ? kTextInReportLog : kTextNoReportLog);
  SetDlgItemText(kSummary, summary);
}

void CScatterGriddingDlg::OnCancel() {
  // Nothing was made: the name proposed is free for the next dataset.
  GiveBackProposedName();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

void OnGridScatteredPoints() {
  // The check comes before the dialog is built, so a workspace without point datasets gives a
  // message and not a dialog with an empty source list.
  if (!WorkspaceHoldsGridType(kGridPoints)) {
    ShowMessage(kTextNoPointDataset, kShowMessageBox, 0, nullptr);
    return;
  }
  CScatterGriddingDlg dlg;
  // The return value is not needed, because OnGrid has already committed the result by the time
  // the dialog closes.
  dlg.DoModal();
}
