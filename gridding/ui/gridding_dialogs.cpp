/*
 * Runs a window that interpolates field values around a picked node and a window that builds a
 * grid from clicks in the views. In the first, edits, scroll bars and buttons feed shared members;
 * the block and the displays are recomputed from these, and a run passes them on together with the
 * undo stack. The builder keeps a list of versions, newest first, each a dataset with its display:
 * a pick or a changed count adds one at the head, and the history commands undo, prune, keep or
 * drop them. Both windows hold global tool flags from constructor to destructor.
 */
#include "gridding/ui/gridding_dialogs.h"
#include "platform/hooks/dataset_combo.h"
#include "platform/hooks/hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "display/display_record.h"
#include "display/lines/grid_lines.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;
namespace gs = gridding_status;
namespace views = quandor::views;

namespace {

// The 0x100 bit makes the second button the default, as in Win32 message boxes: Cancel in this
// style, No in the next one.
constexpr unsigned kMbOkCancelQuestion = 0x1 | 0x20 | 0x100;
constexpr unsigned kMbYesNoCancelSecond = 0x3 | 0x30 | 0x100;
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6;

std::string message_text(int code) {
  std::string text;
  LoadMessageString(code, text);
  return text;
}

int ask(const std::string& text, const std::string& caption, unsigned style) {
  return quandor::hooks::ui().message_box(text, caption, style);
}

void status_bar(int code) { quandor::hooks::ui().set_status_text(0, message_text(code)); }

// The window's temporary displays: made on the dataset (null when the
// kind is refused), shown in its ring, taken away and freed.
DisplayRecord* create_display(Dataset* dataset, int kind) {
  DisplayRecord* d = nullptr;
  int code = 0;
  return VMcreate_display(kind, dataset, &d, &code) == gs::kSuccess ? d : nullptr;
}

void add_display(Dataset* dataset, DisplayRecord* d) {
  int code = 0;
  VMadd_display(dataset, d, &code);
}

// The display leaves its ring before it is freed; otherwise the ring would still hold the freed
// record.
void discard_display(DisplayRecord* d) {
  VMremove_display(d);
  VMfree_display(d);
}

// Grid lines along the axes of `mask` (bit 0 a, 1 b, 2 c).
void set_grid_line_axes(int mask) { VMset_grid_line_axes(mask & 1 ? 1 : 0, mask & 2 ? 1 : 0, mask & 4 ? 1 : 0); }

std::string format_double(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%lf", v);
  return b;
}

// Leaves *out alone and returns false when the text is empty or has anything after the number; a
// number out of range is clamped, not refused. With limits 2 and 1000, "1500" gives 1000 and "12x"
// changes nothing.
bool read_int(ui::Dialog* d, int id, int lo, int hi, int* out) {
  const std::string t = d->GetDlgItemText(id);
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (t.empty() || (end && *end)) return false;
  *out = static_cast<int>(std::clamp<long>(v, lo, hi));
  return true;
}

// Has the same rules as read_int but no limits, so a caller that needs a range must clamp the
// result.
bool read_double(ui::Dialog* d, int id, double* out) {
  const std::string t = d->GetDlgItemText(id);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (t.empty() || (end && *end)) return false;
  *out = v;
  return true;
}

}  // namespace

// Gridding dialog --------------------------------------------------------------------

int CGriddingDlg::CanOpen(const Dataset* d) {
  if (!d) return 28106;
  if (d->type != kGridStructured || !d->grid) return 28259;
  // One non-coordinate field is enough. The field list leaves out the same fields, so a dataset
  // accepted here shows at least one line.
  for (int i = 0; i < d->nfields; ++i)
    if (d->fields[i] && !(d->fields[i]->flags & kFieldCoordinate)) return gs::kSuccess;
  return 28393;
}

CGriddingDlg::CGriddingDlg(Dataset* dataset, ui::Window* parent) : ui::Dialog(IDD, parent), dataset_(dataset) {
  g_viewToolActive = 1;
  on(kRun, ui::Notify::Clicked, [this] { OnRun(); });
  on(kUndo, ui::Notify::Clicked, [this] { OnUndo(); });
  on(kFieldList, ui::Notify::SelChange, [this] { OnFieldSelected(); });
  on(kFieldList, ui::Notify::DoubleClicked, [this] {
    OnFieldSelected();
    set_focus(kValue);
  });
  // No selection gives -1, which is taken as method 0. The power applies to method 1 alone, so its
  // controls are hidden for the others.
  on(kMethod, ui::Notify::SelChange, [this] {
    method_ = std::max(0, item(kMethod).cur_sel());
    item(kPower).show(method_ == 1);
    item(kPowerLabel).show(method_ == 1);
  });
  on(kCorners, ui::Notify::Clicked, [this] { corners_only_ = IsDlgButtonChecked(kCorners); });
  const int radios[3] = {kSliceA, kSliceB, kSliceC};
  for (int i = 0; i < 3; ++i)
    on(radios[i], ui::Notify::Clicked, [this, i] {
      // The window counts its axes a, b, c as 0, 1, 2, while the slice counts them the other way
      // round, hence 2 - i.
      slice_axis_ = i;
      if (slice_) {
        VMset_slice_position(slice_, 2 - i, pick_[i]);
        views::draw_in_all_views(slice_);
      }
      ShowCoordinates();
    });
  // The order matters: the edits are read and clamped first, then the block, the coordinates and
  // the field values at the node follow from them, and last the clamped numbers are written back
  // over what was typed.
  for (int id : {kIndexA, kIndexB, kIndexC, kHalfA, kHalfB, kHalfC})
    on(id, ui::Notify::KillFocus, [this] {
      ReadEdits();
      RecomputeBlock();
      ShowCoordinates();
      FillFieldList();
      WriteEdits();
    });
  for (int id : {kValue, kPower}) on(id, ui::Notify::KillFocus, [this] { ReadEdits(); });
  on(kDataset, ui::Notify::SelChange, [this] {
    Dataset* chosen = nullptr;
    int st = 0;
    GetSelectedDataset(&item(kDataset), &chosen, &st);
    // A refused or unchanged choice returns before anything is touched, so the window goes on with
    // its present dataset.
    if (!chosen || chosen == dataset_ || CanOpen(chosen) != gs::kSuccess) return;
    // The old displays go while dataset_ still names the dataset they were made on. Clearing the
    // pointers keeps the destructor from freeing them again should a new display not be created.
    for (DisplayRecord* d : {slice_, probe_, block_display_})
      if (d) discard_display(d);
    slice_ = probe_ = block_display_ = nullptr;
    dataset_ = chosen;
    VMset_current_dataset(chosen, nullptr);
    // The picks and the selected line belong to the old grid and its field list. The half widths
    // are kept and clamped to the new grid by Refresh.
    pick_[0] = pick_[1] = pick_[2] = 0;
    selected_line_ = -1;
    CreateDisplays();
  });
}

CGriddingDlg::~CGriddingDlg() {
  g_viewToolActive = 0;
  // The displays must be gone before the redraw below, or the views would draw them once more.
  for (DisplayRecord* d : {slice_, probe_, block_display_})
    if (d) discard_display(d);
  FreeUndoList(&undo_);
  // The views show what is left without the window's displays (clearing
  // them alone left them black until the next view command).
  views::redraw_all();
  if (is_open()) DestroyWindow();
}

bool CGriddingDlg::Create() { return ui::Dialog::Create(); }

bool CGriddingDlg::OnInitDialog() {
  CreateDisplays();
  int st = 0;
  FillDatasetComboByType(&item(kDataset), 0, &st);
  // The combo box is filled by dataset type, so the place of the current dataset is not known
  // beforehand and is looked up by its exact name.
  if (dataset_ && dataset_->name) {
    const int i = item(kDataset).find_string_exact(-1, dataset_->name);
    if (i >= 0) item(kDataset).set_cur_sel(i);
  }
  RestoreWindowPlacement(this, IDD);
  return ui::Dialog::OnInitDialog();
}

// A display that is refused stays null; the window works without it, and each use of the three
// pointers tests for that.
void CGriddingDlg::CreateDisplays() {
  slice_ = create_display(dataset_, kDisplaySlice);
  probe_ = create_display(dataset_, kDisplayProbeLines);
  block_display_ = create_display(dataset_, kDisplayBlock);
  Refresh();
}

// Fits the whole window to dataset_, which must have a structured grid. ReadEdits and OnHScroll
// rely on the limits set here.
void CGriddingDlg::Refresh() {
  const auto* g = static_cast<const StructuredGrid*>(dataset_->grid);
  const int label_ids[3][2] = {{1165, 1172}, {1167, 1174}, {1169, 1176}};
  const int bars[3] = {kBarA, kBarB, kBarC}, half_bars[3] = {kHalfBarA, kHalfBarB, kHalfBarC};
  for (int a = 0; a < 3; ++a) {
    // The limit is the last node index, so 11 nodes give 0 to 10. Picks and half widths are
    // clamped again because a newly chosen dataset may have fewer nodes.
    maximum_[a] = GriddingAxisCount(g, a) - 1;
    pick_[a] = std::clamp(pick_[a], 0, maximum_[a]);
    half_[a] = std::clamp(half_[a], 0, maximum_[a]);
    for (int id : label_ids[a]) SetDlgItemText(id, std::to_string(maximum_[a]));
    item(bars[a]).set_scroll_range(0, maximum_[a]);
    item(bars[a]).set_scroll_pos(pick_[a]);
    item(half_bars[a]).set_scroll_range(0, maximum_[a]);
    item(half_bars[a]).set_scroll_pos(half_[a]);
  }
  for (DisplayRecord* d : {slice_, probe_, block_display_})
    if (d) add_display(dataset_, d);
  FillFieldList();
  CheckRadioButton(kSliceA, kSliceC, slice_axis_ == 0 ? kSliceA : slice_axis_ == 1 ? kSliceB : kSliceC);
  CheckDlgButton(kCorners, corners_only_);
  ui::Control& methods = item(kMethod);
  methods.reset_content();
  for (const char* name : kInterpolationMethodNames) methods.add_string(name);
  methods.set_cur_sel(method_);
  item(kPower).show(method_ == 1);
  item(kPowerLabel).show(method_ == 1);
  RecomputeBlock();
  ShowCoordinates();
  WriteEdits();
}

// Must run after each change of pick_, half_ or dataset_: block_ is derived from them, and the
// parameter, source and undo steps read it without recomputing it.
void CGriddingDlg::RecomputeBlock() {
  ComputeGriddingBlock(static_cast<const StructuredGrid*>(dataset_->grid), pick_, half_, &block_);
  if (block_display_) {
    const int r[6] = {block_.axis[0].lo_in, block_.axis[0].hi_in, block_.axis[1].lo_in,
                      block_.axis[1].hi_in, block_.axis[2].lo_in, block_.axis[2].hi_in};
    VMset_block_ranges(block_display_, r);
    views::draw_in_all_views(block_display_);
  }
}

// Also moves the probe lines to the picked node and sets the Undo button, so it closes each update
// of the picks.
void CGriddingDlg::ShowCoordinates() {
  double p[3];
  GriddingNodePosition(static_cast<const StructuredGrid*>(dataset_->grid), pick_[0], pick_[1], pick_[2], p);
  const int ids[3] = {kCoordX, kCoordY, kCoordZ};
  // In working units with their unit names, as every other place shows a
  // position; the storage numbers only when the units cannot format it.
  const float node[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  char texts[3][kPointTextSize] = {};
  int code = 0;
  const bool formatted = VMformat_point(texts[0], texts[1], texts[2], node, nullptr, &code) == kStatusSuccess;
  for (int i = 0; i < 3; ++i) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", p[i]);
    SetDlgItemText(ids[i], formatted ? texts[i] : b);
  }
  if (probe_) {
    VMset_probe_node(probe_, pick_, slice_axis_);
    views::draw_in_all_views(probe_);
  }
  EnableDlgItem(kUndo, undo_.newest != nullptr);
}

int CGriddingDlg::field_slot(int line) const {
  if (line < 0) return -1;
  int n = 0;
  for (int i = 0; i < dataset_->nfields; ++i) {
    const Field* f = dataset_->fields[i];
    if (!f || (f->flags & kFieldCoordinate)) continue;
    if (n++ == line) return i;
  }
  return -1;
}

// Must skip the same fields as field_slot, or a line would stand for the wrong field. The tab
// before the value is what OnFieldSelected splits the line at.
void CGriddingDlg::FillFieldList() {
  ui::Control& list = item(kFieldList);
  list.reset_content();
  const auto* g = static_cast<const StructuredGrid*>(dataset_->grid);
  const std::int64_t node = GriddingNodeNumber(g, pick_[0], pick_[1], pick_[2]);
  for (int i = 0; i < dataset_->nfields; ++i) {
    const Field* f = dataset_->fields[i];
    if (!f || (f->flags & kFieldCoordinate)) continue;
    char b[128];
    std::snprintf(b, sizeof b, "%s\t%lf", f->name, f->get_value(f, static_cast<std::size_t>(node)));
    list.add_string(b);
  }
  // Emptying the list dropped its selection, so it is set again from selected_line_.
  if (selected_line_ >= 0) list.set_cur_sel(selected_line_);
}

// A text that is not a number leaves its member as it was. Indices and half widths are held to 0
// up to the axis limit.
void CGriddingDlg::ReadEdits() {
  const int idx[3] = {kIndexA, kIndexB, kIndexC}, halves[3] = {kHalfA, kHalfB, kHalfC};
  for (int a = 0; a < 3; ++a) {
    read_int(this, idx[a], 0, maximum_[a], &pick_[a]);
    read_int(this, halves[a], 0, maximum_[a], &half_[a]);
  }
  read_double(this, kValue, &value_);
  // The power is read into a copy, so power_ takes only a clamped value: 25 becomes 10, and 0
  // becomes 0.1.
  double p = power_;
  if (read_double(this, kPower, &p)) power_ = std::clamp(p, 0.1, 10.0);
}

void CGriddingDlg::WriteEdits() {
  const int idx[3] = {kIndexA, kIndexB, kIndexC}, halves[3] = {kHalfA, kHalfB, kHalfC};
  const int bars[3] = {kBarA, kBarB, kBarC}, half_bars[3] = {kHalfBarA, kHalfBarB, kHalfBarC};
  for (int a = 0; a < 3; ++a) {
    SetDlgItemText(idx[a], std::to_string(pick_[a]));
    SetDlgItemText(halves[a], std::to_string(half_[a]));
    item(bars[a]).set_scroll_pos(pick_[a]);
    item(half_bars[a]).set_scroll_pos(half_[a]);
  }
  SetDlgItemText(kValue, format_double(value_));
  SetDlgItemText(kPower, format_double(power_));
}

void CGriddingDlg::OnHScroll(int code, int position, ui::Control* bar) {
  // These codes end a scroll or a drag; the codes before them have already moved the bar.
  if (!bar || code == ui::kSbEndScroll || code == ui::kSbThumbPosition) return;
  const int bars[3] = {kBarA, kBarB, kBarC}, half_bars[3] = {kHalfBarA, kHalfBarB, kHalfBarC};
  for (int a = 0; a < 3; ++a) {
    if (bar->id() == bars[a]) {
      StepScrollBar(code, position, bar, 0, maximum_[a]);
      pick_[a] = bar->scroll_pos();
      // The slice follows only the bar of its own axis. A new pick also changes the node whose
      // values the list shows, which a new half width does not.
      if (slice_axis_ == a && slice_) VMset_slice_position(slice_, 2 - a, pick_[a]);
      FillFieldList();
    } else if (bar->id() == half_bars[a]) {
      StepScrollBar(code, position, bar, 0, maximum_[a]);
      half_[a] = bar->scroll_pos();
    }
  }
  RecomputeBlock();
  if (slice_) views::draw_in_all_views(slice_);
  ShowCoordinates();
  WriteEdits();
}

void CGriddingDlg::OnFieldSelected() {
  // Takes in a value still being typed, so that the test for unsaved changes sees it.
  ReadEdits();
  const int line = item(kFieldList).cur_sel();
  // The exact comparison works because the list and the edit box both print six decimals: a value
  // taken from the list and read back from the box is the same number.
  const bool pending = value_ != applied_value_;
  if (pending) {
    // Selecting the same line again keeps the pending value instead of reloading the old one from
    // the list.
    if (line == selected_line_) return;
    const int previous = field_slot(selected_line_);
    const std::string name = previous >= 0 ? dataset_->fields[previous]->name : "";
    if (ask("Discard changes to " + name + "?", "Gridding", kMbOkCancelQuestion) == kIdCancel) {
      // Cancel puts the selection back, so that the list and selected_line_ agree again.
      item(kFieldList).set_cur_sel(selected_line_);
      return;
    }
  }
  selected_line_ = line;
  if (line < 0) return;
  const std::string text = item(kFieldList).item_text(line);
  const auto tab = text.find('\t');
  double v = 0;
  // Setting both values marks the field as unchanged. If no number follows a tab, for instance
  // when a long name has filled the line buffer of the list, the value in the box stays.
  if (tab != std::string::npos && std::sscanf(text.c_str() + tab + 1, "%lf", &v) == 1) value_ = applied_value_ = v;
  WriteEdits();
}

// Copies the members as they stand, so ReadEdits must have run for typed text to count. The slot
// may be -1 when no field is selected.
GriddingEdit CGriddingDlg::CurrentEdit(int slot) const {
  GriddingEdit e{};
  e.field_index = slot;
  e.method = method_;
  e.power = power_;
  e.corners_only = corners_only_;
  for (int a = 0; a < 3; ++a) e.pick[a] = pick_[a], e.half[a] = half_[a];
  e.value = value_;
  return e;
}

void CGriddingDlg::OnRun() {
  ReadEdits();
  if (item(kFieldList).cur_sel() < 0) {
    ask("Select the field to be changed", "Gridding", 0);
    return;
  }
  last_status_ = RunGridding();
  // After a successful run the value counts as applied, so choosing another field does not ask
  // about discarding it. The list is refilled because the picked node may have a new value.
  if (last_status_ == gs::kSuccess) {
    views::redraw_changed();
    EnableDlgItem(kUndo, true);
    applied_value_ = value_;
    SetDlgItemText(kClose, "Close");
    FillFieldList();
  } else {
    // A failed run says why (the values are already back), naming the
    // source point the interpolation refused.
    std::string text = message_text(last_status_);
    if (last_status_ == gs::kNonFinitePoint) {
      char buffer[kMessageTextSize];
      FormatMessageText(last_status_, buffer, 0, 0, "%d", int(refused_point_));
      text = buffer;
    }
    ask(text, "Gridding", 0x30);
  }
}

// Takes the field from the list's present selection and the rest from the members. The undo stack
// is handed over with the edit, and refused_point_ receives the source point that the message in
// OnRun names.
int CGriddingDlg::RunGridding() {
  const int slot = field_slot(item(kFieldList).cur_sel());
  if (slot < 0) return 28034;
  return RunGriddingEdit(dataset_, CurrentEdit(slot), &undo_, &refused_point_);
}

// Reads block_ and selected_line_ as they stand; both must be up to date.
int CGriddingDlg::InitParams(GriddingJob* job, const Field* field, const GriddingUndoEntry& entry) {
  return InitGriddingParams(static_cast<const StructuredGrid*>(dataset_->grid), field, block_,
                            CurrentEdit(field_slot(selected_line_)), entry, job);
}

int CGriddingDlg::CollectSourcePoints(const Field* field, int* count, double** x, double** y, double** z,
                                      double** values) {
  return CollectGriddingSources(static_cast<const StructuredGrid*>(dataset_->grid), field, block_,
                                CurrentEdit(field_slot(selected_line_)), count, x, y, z, values);
}

// The target nodes come from the undo entry and not from block_, so the entry has to exist first.
int CGriddingDlg::CollectTargetNodes(const GriddingUndoEntry& entry, double** node_xyz, double box[6]) {
  return CollectGriddingTargets(static_cast<const StructuredGrid*>(dataset_->grid), entry, node_xyz, box);
}

int CGriddingDlg::BeginUndoEntry() {
  return BeginGriddingUndoEntry(&undo_, dataset_, field_slot(item(kFieldList).cur_sel()), block_);
}

void CGriddingDlg::UndoLast(GriddingUndoStack* stack) { UndoLastGridding(stack); }

void CGriddingDlg::FreeUndoList(GriddingUndoStack* stack) { FreeGriddingUndoList(stack); }

void CGriddingDlg::OnUndo() {
  if (!undo_.newest) return;
  UndoLast(&undo_);
  views::redraw_changed();
  FillFieldList();
  // With nothing left to take back the button says Cancel again; a successful run turns it into
  // Close.
  if (!undo_.newest) {
    EnableDlgItem(kUndo, false);
    SetDlgItemText(kClose, "Cancel");
  }
}

void CGriddingDlg::OnOK() { OnCancel(); }

// Closing undoes nothing: finished runs stay in the dataset. The placement is saved first, while
// the window still exists.
void CGriddingDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  DestroyWindow();
}

// Grid builder ------------------------------------------------------------------------

CGridBuilderDlg::CGridBuilderDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  // The second flag is set by this window alone, which takes clicks from the views; the gridding
  // window sets only the first.
  g_viewToolActive = 1;
  g_clickToolOpen = 1;
  on(kInsertOne, ui::Notify::Clicked, [this] { SetOperation(kGridOpInsertOne, 28368); });
  on(kInsertBetween, ui::Notify::Clicked, [this] { SetOperation(kGridOpInsertBetween, 28366); });
  on(kRemoveOne, ui::Notify::Clicked, [this] { SetOperation(kGridOpRemoveOne, 28373); });
  on(kRemoveBetween, ui::Notify::Clicked, [this] { SetOperation(kGridOpRemoveBetween, 28366); });
  // Axis numbers are indices of the grid's dims, where a is 2 and c is 0.
  on(kAxisA, ui::Notify::Clicked, [this] { SetAxis(2); });
  on(kAxisB, ui::Notify::Clicked, [this] { SetAxis(1); });
  on(kAxisC, ui::Notify::Clicked, [this] { SetAxis(0); });
  // Setting the present axis again applies the new choice of grid lines and redraws.
  on(kAllLines, ui::Notify::Clicked, [this] {
    all_grid_lines_ = IsDlgButtonChecked(kAllLines);
    SetAxis(axis_);
  });
  on(kPlanes, ui::Notify::KillFocus, [this] { read_int(this, kPlanes, 2, 1000, &plane_count_); });
  for (int id : {kCountA, kCountB, kCountC}) on(id, ui::Notify::KillFocus, [this] { OnCountsChanged(); });
  on(kUndo, ui::Notify::Clicked, [this] { ApplyHistory(kUndo); });
  on(kKeepNewest, ui::Notify::Clicked, [this] { ApplyHistory(kKeepNewest); });
  on(kDone, ui::Notify::Clicked, [this] { ApplyHistory(kDone); });
  on(kName, ui::Notify::KillFocus, [this] { OnNameChosen(); });
}

CGridBuilderDlg::~CGridBuilderDlg() {
  set_grid_line_axes(7);
  g_viewToolActive = 0;
  g_clickToolOpen = 0;
  // After Done or Cancel the list is already empty; this frees the versions when the window goes
  // in another way.
  while (versions_) {
    GridBuilderVersion* v = versions_;
    versions_ = v->older;
    FreeVersion(v, true);
  }
  if (is_open()) DestroyWindow();
}

bool CGridBuilderDlg::Create() { return ui::Dialog::Create(); }

void CGridBuilderDlg::InitState() {
  operation_ = kGridOpNone;
  axis_ = 2;
  stage_ = 0;
  plane_count_ = 2;
  all_grid_lines_ = 1;
  description_ = "created graphically";
  const float box[6] = {0, 1000, 0, 1000, 0, 1000};
  std::copy(box, box + 6, box_);
}

bool CGridBuilderDlg::OnInitDialog() {
  InitState();
  Workspace* ws = nullptr;
  VMget_workspace(&ws, nullptr);
  if (!ws) {
    if (VMcreate_workspace(&ws, "Workspace") != gs::kSuccess || !ws) return false;
    VMset_workspace(ws, nullptr);
  }
  std::vector<std::string> names;
  Dataset* d = ws->datasets;
  // Remembers the structured datasets present at opening. Names typed later are compared with
  // these alone, not with the builder's own versions.
  for (int i = 0; i < ws->ndatasets && d; ++i, d = d->next)
    if (d->type == kGridStructured) {
      structured_.push_back(d);
      names.push_back(d->name ? d->name : "");
      item(kName).add_string(names.back());
    }
  name_ = UniqueGridName("grid_1", names);
  // Has to be read before the first AddVersion, which makes the new grid the current dataset;
  // Cancel goes back to this one.
  opening_current_ = ws->current;
  // The first grid covers the current dataset's box, whatever its kind (a
  // point dataset too), in the same storage coordinates and with the same
  // matrices, so that it lies over the dataset in the views.
  const Grid* current_grid = nullptr;
  if (ws->current && ws->current->grid) {
    current_grid = ws->current->grid;
    std::copy(current_grid->box, current_grid->box + 6, box_);
  }
  const unsigned dims[3] = {2, 2, 2};
  const int methods[3] = {0, 0, 0};
  StructuredGrid* g = nullptr;
  if (VMcreate_grid(&g, box_, dims, methods) != gs::kSuccess) return false;
  if (current_grid) {
    VMcopy_grid_placement(g, current_grid);
  }
  if (VMgrid_is_left_handed(g)) g->flags |= kGridLeftHanded;
  last_status_ = AddVersion(g);
  const bool ok = ui::Dialog::OnInitDialog();
  RestoreWindowPlacement(this, IDD);
  status_bar(28388);
  return ok;
}

int CGridBuilderDlg::version_count() const {
  int n = 0;
  for (const GridBuilderVersion* v = versions_; v; v = v->older) ++n;
  return n;
}

// Does not unlink the version, so the caller must first take it off the list. The display goes
// before the dataset it was made on; with free_dataset false the dataset lives on.
void CGridBuilderDlg::FreeVersion(GridBuilderVersion* v, bool free_dataset) {
  if (v->display) discard_display(v->display);
  if (free_dataset && v->dataset) VMfree_dataset(v->dataset);
  std::free(v);
}

// Takes over the grid: it is freed here if no dataset can be made, and belongs to the dataset from
// then on. The older versions are untouched, so a grid the new one was derived from stays valid.
int CGridBuilderDlg::AddVersion(StructuredGrid* grid) {
  Dataset* d = nullptr;
  int st = VMcreate_dataset(&d, name_.c_str(), description_.c_str(), kGridStructured, grid, 9, 0);
  if (st != gs::kSuccess) {
    VMfree_grid(grid);
    return st;
  }
  d->flags |= kDatasetDerived;
  DisplayRecord* display = create_display(d, kDisplayBoundary);
  // The former version's display is only taken out of the ring, not freed, so Undo can show it
  // again.
  if (versions_ && versions_->display) VMremove_display(versions_->display);
  auto* v = static_cast<GridBuilderVersion*>(std::calloc(1, sizeof(GridBuilderVersion)));
  if (!v) {
    VMfree_display(display);
    VMfree_dataset(d);
    return gs::kNoMemory;
  }
  v->dataset = d;
  v->display = display;
  v->older = versions_;
  versions_ = v;
  ShowNewestVersion();
  return gs::kSuccess;
}

void CGridBuilderDlg::ShowNewestVersion() {
  // A first pick made on another version has no meaning on this grid, so the pair starts afresh.
  stage_ = 0;
  if (!versions_) return;
  VMset_current_dataset(versions_->dataset, nullptr);
  if (versions_->display) {
    add_display(versions_->dataset, versions_->display);
    views::draw_in_all_views(versions_->display);
  }
  views::redraw_all();
  // After an undo this brings back the name the older version had.
  if (versions_->dataset->name) name_ = versions_->dataset->name;
  Refresh();
}

void CGridBuilderDlg::Refresh() {
  // While OnNameChosen is at work busy_ holds this back; otherwise adding a version would
  // overwrite the typed name with the old one.
  if (busy_ || !is_open() || !versions_) return;
  const auto* g = static_cast<const StructuredGrid*>(versions_->dataset->grid);
  SetDlgItemText(kName, name_);
  // OnCountsChanged rebuilds the grid with method 0 on all axes, so the counts are open only for a
  // grid that already has these methods.
  const bool uniform = g->methods[0] == 0 && g->methods[1] == 0 && g->methods[2] == 0;
  const int counts[3] = {kCountA, kCountB, kCountC};
  for (int i = 0; i < 3; ++i) {
    SetDlgItemText(counts[i], std::to_string(g->dims[2 - i]));
    EnableDlgItem(counts[i], uniform);
  }
  CheckRadioButton(kAxisA, kAxisC, axis_ == 2 ? kAxisA : axis_ == 1 ? kAxisB : kAxisC);
  SetDlgItemText(kPlanes, std::to_string(plane_count_));
  EnableDlgItem(kPlanes, operation_ == kGridOpInsertBetween);
  // A grid keeps at least two planes along each axis, so removal is offered only from three on.
  EnableDlgItem(kRemoveOne, g->dims[axis_] > 2);
  EnableDlgItem(kRemoveBetween, g->dims[axis_] > 2);
  CheckDlgButton(kAllLines, all_grid_lines_);
  EnableDlgItem(kUndo, version_count() >= 2);
}

void CGridBuilderDlg::SetOperation(int op, int message) {
  operation_ = op;
  stage_ = 0;
  EnableDlgItem(kPlanes, op == kGridOpInsertBetween);
  status_bar(message);
}

void CGridBuilderDlg::SetAxis(int axis) {
  axis_ = axis;
  stage_ = 0;
  // With all lines off, axis 2 gives 7 & ~4 = 3: the lines of the chosen axis are hidden and the
  // other two sets stay.
  set_grid_line_axes(all_grid_lines_ ? 7 : 7 & ~(1 << axis));
  ShowNewestVersion();
}

void CGridBuilderDlg::OnCountsChanged() {
  if (!versions_) return;
  const auto* g = static_cast<const StructuredGrid*>(versions_->dataset->grid);
  unsigned dims[3] = {g->dims[0], g->dims[1], g->dims[2]};
  const int ids[3] = {kCountA, kCountB, kCountC};
  for (int i = 0; i < 3; ++i) {
    int v = static_cast<int>(dims[2 - i]);
    read_int(this, ids[i], 2, 1000, &v);
    dims[2 - i] = static_cast<unsigned>(v);
  }
  // Leaving an edit box without a change must not add a version, or Undo would have steps that do
  // nothing.
  if (dims[0] == g->dims[0] && dims[1] == g->dims[1] && dims[2] == g->dims[2]) return;
  const int methods[3] = {0, 0, 0};
  StructuredGrid* ng = nullptr;
  // The box stays the same, so new counts change the spacing and not the extent. A failure leaves
  // the present version in use.
  last_status_ = VMcreate_grid(&ng, g->box, dims, methods);
  if (last_status_ != gs::kSuccess) return;
  VMcopy_grid_placement(ng, g);
  if (VMgrid_is_left_handed(ng)) ng->flags |= kGridLeftHanded;
  last_status_ = AddVersion(ng);
}

void CGridBuilderDlg::OnViewClick(int x, int y) {
  double world[3], eye[3];
  if (!views::pick_ray(x, y, world, eye)) return;
  ProcessPick(world, eye);
}

// Drops a first pick but keeps the chosen operation, so the next click begins a new pair.
void CGridBuilderDlg::OnViewRightClick() {
  stage_ = 0;
  Refresh();
  status_bar(28356);
}

// Single-plane operations build at the first pick; the "between" ones store it, set stage_ to 1
// and build at the second. A click that misses the grid returns before stage_ changes, so it can
// simply be repeated.
void CGridBuilderDlg::ProcessPick(const double world[3], const double eye[3]) {
  if (operation_ == kGridOpNone) {
    status_bar(28388);
    return;
  }
  if (!versions_) return;
  const auto* g = static_cast<const StructuredGrid*>(versions_->dataset->grid);
  // The placement is taken off both ends of the sight line, because the search runs in the grid's
  // own coordinates.
  double origin[3], through[3];
  VMgrid_unplace(g, eye, origin);
  VMgrid_unplace(g, world, through);
  PlanePick pick{};
  last_status_ = FindBoundaryPick(g, axis_, origin, through, &pick, nullptr);
  if (last_status_ != gs::kSuccess) return;
  picks_[stage_] = pick;
  auto build = [&] {
    StructuredGrid* ng = nullptr;
    last_status_ = InsertGridPlane(g, operation_, axis_, picks_[0], picks_[1], plane_count_, &ng);
    if (last_status_ == gs::kSuccess) last_status_ = AddVersion(ng);
    stage_ = 0;
  };
  if (operation_ == kGridOpInsertOne || operation_ == kGridOpRemoveOne) {
    build();
  } else if (stage_ == 0) {
    stage_ = 1;
    status_bar(28367);
  } else {
    status_bar(28366);
    // Two picks in one cell are enough to insert planes but not to remove any.
    if (operation_ == kGridOpInsertBetween || picks_[0].cell != picks_[1].cell) build();
  }
}

void CGridBuilderDlg::OnNameChosen() {
  const std::string typed = GetDlgItemText(kName);
  if (typed.empty() || typed == name_ || typed.size() > 256 || !versions_) return;
  busy_ = true;
  stage_ = 0;
  std::string chosen = typed;
  // A name already in use asks first. Yes loads a copy under that name and marks the old dataset
  // for removal at Done; No loads the copy too but keeps the builder's present name; Cancel
  // restores the box and changes nothing.
  for (Dataset* d : structured_) {
    if (!d->name || typed != d->name) continue;
    char text[kMessageTextSize];
    FormatMessageText(28360, text, 0, 0, "%s", typed.c_str());
    const int answer = ask(text, "Warning", kMbYesNoCancelSecond);
    if (answer == kIdCancel) {
      busy_ = false;
      SetDlgItemText(kName, name_);
      return;
    }
    replaced_ = answer == kIdYes ? d : nullptr;
    if (answer != kIdYes) chosen = name_;
    StructuredGrid* copy = nullptr;
    // Works on a copy, so the existing dataset stays as it is until Done.
    if (d->grid && InsertGridPlane(static_cast<StructuredGrid*>(d->grid), kGridOpCopy, 0, {}, {}, 2, &copy) ==
                       gs::kSuccess) {
      if (d->description) description_ = d->description;
      AddVersion(copy);
    }
    break;
  }
  // Read only now, since the loop may have added a version. The old name is copied before it is
  // freed because the combo box is searched for it.
  Dataset* newest = versions_->dataset;
  const std::string previous = newest->name ? newest->name : "";
  std::free(newest->name);
  newest->name = static_cast<char*>(std::malloc(chosen.size() + 1));
  if (newest->name) std::memcpy(newest->name, chosen.c_str(), chosen.size() + 1);
  name_ = chosen;
  // The frame's dataset box shows the new name in its sorted place.
  if (DatasetComboBox* combo = quandor::hooks::dataset_combo(); combo && newest->name && previous != chosen) {
    const int at = combo->find_exact(previous);
    if (at >= 0) {
      const bool selected = combo->selection() == at;
      combo->delete_entry(at);
      const int added = combo->add(chosen);
      if (selected) combo->select(added);
      quandor::hooks::ui().refresh_dataset_combo();
    }
  }
  // Cleared before Refresh, which does nothing while busy_ is set.
  busy_ = false;
  Refresh();
}

// The operation is the control id of the button pressed. Each case starts without a pending first
// pick.
void CGridBuilderDlg::ApplyHistory(int operation) {
  stage_ = 0;
  // Cuts the tail off the newest version before freeing it, so versions_ does not point to freed
  // entries.
  auto drop_older = [&] {
    if (!versions_) return;
    GridBuilderVersion* v = versions_->older;
    versions_->older = nullptr;
    while (v) {
      GridBuilderVersion* next = v->older;
      FreeVersion(v, true);
      v = next;
    }
  };
  switch (operation) {
    case kUndo:
      // One version always remains to work on, so undo needs two.
      if (version_count() >= 2) {
        GridBuilderVersion* v = versions_;
        versions_ = v->older;
        FreeVersion(v, true);
        ShowNewestVersion();
      }
      break;
    case kKeepNewest:
      drop_older();
      // The existing dataset is no longer marked, so a later Done does not free it.
      replaced_ = nullptr;
      ShowNewestVersion();
      break;
    case kDone: {
      if (!versions_) break;
      drop_older();
      GridBuilderVersion* v = versions_;
      // Emptying the list first hands the dataset over: the destructor finds nothing to free. The
      // derived flag is cleared, and FreeVersion then drops only the display and the entry.
      versions_ = nullptr;
      int code = 0;
      VMadd_coordinate_fields(v->dataset, &code);
      Dataset* kept = v->dataset;
      v->dataset->flags &= ~kDatasetDerived;
      FreeVersion(v, false);
      if (replaced_) VMfree_dataset(replaced_);
      replaced_ = nullptr;
      VMset_current_dataset(kept, nullptr);
      SaveWindowPlacement(this, IDD);
      DestroyWindow();
      // The kept grid has no display: the outline of its last version goes
      // from the views now (it stayed until something redrew them all), the
      // other displays draw their grid lines along every axis again, and
      // the builder's prompts go with it.
      set_grid_line_axes(7);
      views::redraw_all();
      ShowReadyStatus();
      break;
    }
    case kCancel:
      // Frees all versions with their datasets, the current one among them, so the dataset current
      // at opening is restored afterwards.
      while (versions_) {
        GridBuilderVersion* v = versions_;
        versions_ = v->older;
        FreeVersion(v, true);
      }
      if (!structured_.empty() && opening_current_) VMset_current_dataset(opening_current_, nullptr);
      last_status_ = gs::kSuccess;
      SaveWindowPlacement(this, IDD);
      DestroyWindow();
      // The outline of the last version goes from the views now, not at
      // some later redraw, the other displays draw their grid lines along
      // every axis again (the window object lives on until the program
      // sweeps it), and the builder's prompts go with it.
      set_grid_line_axes(7);
      views::redraw_all();
      ShowReadyStatus();
      break;
    default:
      break;
  }
}

void CGridBuilderDlg::OnCancel() { ApplyHistory(kCancel); }
