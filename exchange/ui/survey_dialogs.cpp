/*
 * Runs the modal dialogs that export a structured grid to a survey file and import one as a
 * dataset. The export dialog keeps its choices in options_, with the coordinate orders apart in
 * coordinate_orders_ until ShowRows copies them over; handlers change that state first and then
 * redraw the controls from it. The import dialog reads a header through FileChosen, and last_read_
 * records which path settings_ describes, so Import reads the header only when the path differs.
 * Two file-level flags outlive the dialogs and decide whether a file dialog starts in the
 * remembered directory.
 */
#include "exchange/ui/survey_dialogs.h"

#include <algorithm>
#include <cstdlib>

#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "dialog_kit/multi_column_list.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/files.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/placement.h"
#include "platform/ui/frame/application.h"

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

constexpr int kDirSurvey = 15;        // remembered-directory type of survey files
constexpr int kTextWritten = 28392;   // state of a written row
constexpr int kTextNotWritten = 28379;
constexpr int kSurveyTextClose = 28533;
constexpr int kTextSurveyFiles = 28576;
constexpr int kTextSurveyExtension = 28577;
constexpr int kTextLowerOuter = 28580;
constexpr int kTextHigherOuter = 28581;
constexpr int kMsgNotWritable = 28466;
constexpr int kMsgNoFileToCreate = 28468;
constexpr int kMsgNoSuchFile = 28469;
constexpr int kMsgNoFileToRead = 28082;
// A survey file refused by the import (%1 its path; the reason follows).
constexpr int kMsgSurveyNotImported = 28747;
constexpr int kTextSurveyFileEmpty = 28091;
constexpr unsigned kExportBrowseFlags = 43030;
constexpr unsigned kImportBrowseFlags = 6164;

// Indexed by row of the coordinate list, in step with coordinate_orders_: row 0 is X, 1 is Y, 2 is
// Z.
const char* const kCoordinateNames[3] = {"X Coordinate", "Y Coordinate", "Z Coordinate"};

// One flag for each direction, kept outside the dialogs, so opening a dialog a second time does
// not bring back the remembered directory.
bool g_export_first_use = true;
bool g_import_first_use = true;

std::string survey_text(int code) {
  std::string s;
  LoadMessageString(code, s);
  return s;
}

void message(const std::string& text) {
  hooks::ui().message_box(text, quandor::status::kMessageBoxCaption, hooks::kMbOk);
}

// A status's text with a path (when the text takes one), and the detail
// that says why, on a line of its own.
void show_status(int code, const std::string& argument, const std::string& detail = {}) {
  std::string text = quandor::status::format_message(code, "%s", argument.c_str());
  // The blank line goes in only when there is a status text before it; with an empty text the
  // detail stands alone.
  if (!detail.empty()) text += (text.empty() ? "" : "\n\n") + detail;
  message(text);
}

// A survey file from the file dialog (to read, or to create); the first
// dialog of the run opens in the remembered directory of survey files. ""
// when none is chosen.
std::string browse_survey_file(ui::Window* parent, bool open, bool& first_use) {
  ui::FileDialogRequest request;
  request.open = open;
  const std::string name = survey_text(kTextSurveyFiles), ext = survey_text(kTextSurveyExtension);
  // The filter is pairs of label and pattern parted by bars, with a double bar at the end. With
  // the name "Survey" and the extension "abc" the first pair is "Survey (*.abc)|*.abc".
  request.filter = name + " (*." + ext + ")|*." + ext + "|" + survey_text(kTextAllFilesName) + " (*.*)|*.*||";
  request.default_extension = ext;
  request.flags = open ? kImportBrowseFlags : kExportBrowseFlags;
  request.parent = parent;
  if (first_use) {
    // Cleared before the dialog runs, so a cancelled dialog uses up the first use as well.
    first_use = false;
    GetRememberedDirectory(request.initial_folder, kDirSurvey);
  }
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  // An accepted dialog that returns no path counts as nothing chosen.
  return result.accepted && !result.paths.empty() ? result.paths.front() : std::string();
}

// The order rules keep the positive orders at 1..n without gaps, so this count is also the highest
// order in use: {2, 0, 1} gives 2.
int written_count(const std::vector<int>& orders) {
  return static_cast<int>(std::count_if(orders.begin(), orders.end(), [](int o) { return o > 0; }));
}

// Also turns away the -1 that the dialogs pass when no row is selected.
bool valid_row(const std::vector<int>& orders, int row) { return row >= 0 && row < static_cast<int>(orders.size()); }

// Moves the row to `target` (clamped to 1..written rows); the row that held
// the place takes the old one.
bool move_to(std::vector<int>& orders, int row, int target) {
  if (!valid_row(orders, row) || orders[row] <= 0) return false;
  // The row itself is written, so the count is at least 1 and the clamp bounds are in order. In
  // {1, 2, 3} a move of row 2 to 4 is clamped to 3, its old place, and reports no change.
  target = std::clamp(target, 1, written_count(orders));
  const int old = orders[row];
  if (target == old) return false;
  // Swaps by value, and must run before the row gets its target: the other way round the loop
  // would find the row itself and put its old order back. Rows at 0 never match, since the target
  // is at least 1. With {1, 2, 3}, row 0 and target 2 the result is {2, 1, 3}.
  for (int& o : orders)
    if (o == target) o = old;
  orders[row] = target;
  return true;
}

}  // namespace

// ---- order rules ---------------------------------------------------------------------

bool AdfOrderInclude(std::vector<int>& orders, int row) {
  if (!valid_row(orders, row) || orders[row] > 0) return false;
  // The valid row guarantees a nonempty vector, so max_element has something to point at. {2, 0,
  // 1} with row 1 becomes {2, 3, 1}; when every row is 0 the first one included gets 1.
  orders[row] = *std::max_element(orders.begin(), orders.end()) + 1;
  return true;
}

bool AdfOrderExclude(std::vector<int>& orders, int row) {
  if (!valid_row(orders, row) || orders[row] <= 0) return false;
  // The old order is kept because the row is zeroed before the others close the gap. {2, 1, 3}
  // with row 1 becomes {1, 0, 2}; rows at 0 are not above the old order and stay as they are.
  const int old = orders[row];
  orders[row] = 0;
  for (int& o : orders)
    if (o > old) --o;
  return true;
}

bool AdfOrderMoveUp(std::vector<int>& orders, int row) {
  // Order 1 is already first and order 0 is not written, so both are refused before the swap.
  return valid_row(orders, row) && orders[row] > 1 && move_to(orders, row, orders[row] - 1);
}

bool AdfOrderMoveDown(std::vector<int>& orders, int row) {
  // The last written row passes this test, but move_to clamps its target back to its own place and
  // returns false.
  return valid_row(orders, row) && orders[row] > 0 && move_to(orders, row, orders[row] + 1);
}

// ---- the export dialog ---------------------------------------------------------------

void CAdfExportDlg::ResetFirstUseForTesting() { g_export_first_use = true; }

CAdfExportDlg::CAdfExportDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kIdcDataset, ui::Notify::SelChange, [this] {
    Dataset* chosen = nullptr;
    int st = 0;
    GetSelectedDataset(GetDlgItem(kIdcDataset), &chosen, &st);
    // The dataset changes only when the combo yields one; otherwise the previous dataset and its
    // settings stay. A new dataset needs the full Reset, because the attribute orders and the slab
    // range belong to the old one.
    if (chosen) {
      dataset_ = chosen;
      Reset();
    }
  });
  on(kIdcAxis, ui::Notify::SelChange, [this] { SetSlabAxis(item(kIdcAxis).cur_sel()); });
  on(kIdcFirst, ui::Notify::KillFocus, [this] { LeaveFirst(); });
  on(kIdcLast, ui::Notify::KillFocus, [this] { LeaveLast(); });
  // The two loop-order radios write inner_order directly: 0 for the higher axis outside, 1 for the
  // lower. CheckRadioButton takes the ends of the group and then the button to check.
  on(kIdcHigherOuter, ui::Notify::Clicked, [this] {
    options_.inner_order = 0;
    CheckRadioButton(kIdcHigherOuter, kIdcLowerOuter, kIdcHigherOuter);
  });
  on(kIdcLowerOuter, ui::Notify::Clicked, [this] {
    options_.inner_order = 1;
    CheckRadioButton(kIdcHigherOuter, kIdcLowerOuter, kIdcLowerOuter);
  });
  on(kIdcCoordinates, ui::Notify::SelChange, [this] { ShowRadios(kIdcCoordinates); });
  on(kIdcAttributes, ui::Notify::SelChange, [this] { ShowRadios(kIdcAttributes); });
  // All eight list buttons go through Change, which applies the given rule to the selected row of
  // the given list.
  on(kIdcCoordinateInclude, ui::Notify::Clicked, [this] { Change(kIdcCoordinates, AdfOrderInclude); });
  on(kIdcCoordinateExclude, ui::Notify::Clicked, [this] { Change(kIdcCoordinates, AdfOrderExclude); });
  on(kIdcCoordinateUp, ui::Notify::Clicked, [this] { Change(kIdcCoordinates, AdfOrderMoveUp); });
  on(kIdcCoordinateDown, ui::Notify::Clicked, [this] { Change(kIdcCoordinates, AdfOrderMoveDown); });
  on(kIdcAttributeInclude, ui::Notify::Clicked, [this] { Change(kIdcAttributes, AdfOrderInclude); });
  on(kIdcAttributeExclude, ui::Notify::Clicked, [this] { Change(kIdcAttributes, AdfOrderExclude); });
  on(kIdcAttributeUp, ui::Notify::Clicked, [this] { Change(kIdcAttributes, AdfOrderMoveUp); });
  on(kIdcAttributeDown, ui::Notify::Clicked, [this] { Change(kIdcAttributes, AdfOrderMoveDown); });
  on(kIdcFile, ui::Notify::KillFocus, [this] { CheckFile(); });
  on(kIdcBrowse, ui::Notify::Clicked, [this] { Browse(); });
  on(kIdcExport, ui::Notify::Clicked, [this] {
    // A successful export leaves the dialog open and gives the cancel button the closing text; a
    // failed one leaves the button alone.
    if (Export()) SetDlgItemText(ui::kIdCancel, survey_text(kSurveyTextClose));
  });
  on(kIdcReset, ui::Notify::Clicked, [this] {
    Reset();
    SetDlgItemText(ui::kIdCancel, survey_text(kSurveyTextClose));
  });
  on(kIdcExportClose, ui::Notify::Clicked, [this] { OnOK(); });
}

bool CAdfExportDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  int st = 0;
  Dataset* current = nullptr;
  st = VMget_current_dataset(&current, nullptr);
  if (st != kStatusSuccess) ShowMessage(kStatusNoWorkspace, kShowMessageBox, 0, nullptr);
  // Only a structured grid is accepted as the starting dataset, as Maximum reads the grid as a
  // StructuredGrid.
  dataset_ = current && current->type == kGridStructured ? current : nullptr;
  FillDatasetComboByType(GetDlgItem(kIdcDataset), 0, &st);
  if (!dataset_) {
    // The current dataset is no structured grid: take the one the combo shows.
    GetSelectedDataset(GetDlgItem(kIdcDataset), &dataset_, &st);
  }
  FillDialogListsFromResource(this, IDD);
  // Must follow the choice of dataset, since the attribute rows and the slab range are built from
  // it.
  Reset();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CAdfExportDlg::Reset() {
  // Starting from fresh options also drops the old attribute orders, which are appended one by one
  // below.
  options_ = AdfExportOptions{};
  SetDlgItemText(kIdcFile, "");
  coordinate_orders_ = {1, 2, 3};
  options_.inner_order = 0;
  CheckRadioButton(kIdcHigherOuter, kIdcLowerOuter, kIdcHigherOuter);
  if (dataset_) {
    options_.grid_type = dataset_->type;
    const std::vector<Field*> attributes = AdfAttributeFields(dataset_);
    options_.attribute_count = static_cast<int>(attributes.size());
    // Every attribute starts out written, in field order: three attributes give {1, 2, 3}.
    for (std::size_t i = 0; i < attributes.size(); ++i) options_.attribute_orders.push_back(static_cast<int>(i) + 1);
  }
  // The axis is set before Maximum is called, because Maximum picks the count by slab_axis. With
  // the range already whole, the clamping in SetSlabAxis leaves it unchanged and only the controls
  // are updated.
  options_.slab_axis = 2;
  options_.first = 0;
  options_.last = Maximum();
  SetSlabAxis(2);
  // Fills both lists and, through ShowRows, also copies the coordinate orders into the fresh
  // options.
  FillLists();
}

// Returns the index of the last slab along the current axis, not the number of slabs; without a
// structured grid it is 0, which leaves the range 0..0.
int CAdfExportDlg::Maximum() const {
  if (!dataset_ || !dataset_->grid || dataset_->type != kGridStructured) return 0;
  const auto* g = static_cast<const StructuredGrid*>(dataset_->grid);
  // The dims are stored in the reverse of the axis order. With dims {10, 20, 30}, axis 0 has 30
  // slabs and axis 2 has 10, so the maximum for axis 2 is 9.
  const unsigned counts[3] = {g->dims[2], g->dims[1], g->dims[0]};
  return static_cast<int>(counts[options_.slab_axis]) - 1;
}

// A new slab axis: its range is 0..count - 1; the first and last slab are
// clamped into it (at a reset the whole range is taken).
void CAdfExportDlg::SetSlabAxis(int axis) {
  // Guards the index into the three counts, for example when the combo has no selection and
  // reports a negative one.
  if (axis < 0 || axis > 2) return;
  options_.slab_axis = axis;
  const int maximum = Maximum();
  // The ends are clamped separately: going from 5..40 to an axis with maximum 19 gives 5..19.
  // Clamping both into the same bounds cannot put them out of order.
  options_.first = std::clamp(options_.first, 0, maximum);
  options_.last = std::clamp(options_.last, 0, maximum);
  item(kIdcAxis).set_cur_sel(axis);
  ShowRange();
}

void CAdfExportDlg::ShowRange() {
  SetDlgItemText(kIdcMinimum, "0");
  SetDlgItemText(kIdcMaximum, std::to_string(Maximum()));
  SetDlgItemText(kIdcFirst, std::to_string(options_.first));
  SetDlgItemText(kIdcLast, std::to_string(options_.last));
}

// Each end of the range is clamped into 0..maximum on leaving its edit, and
// the range kept in order.
void CAdfExportDlg::LeaveFirst() {
  const std::string text = GetDlgItemText(kIdcFirst);
  // atoi gives 0 for text that does not start with a number, so an emptied edit becomes slab 0.
  const int v = std::atoi(text.c_str());
  options_.first = std::clamp(v, 0, Maximum());
  // The end just edited wins and pulls the other along. With the range 3..7 and a maximum of 19,
  // entering 12 here gives 12..12.
  if (options_.first > options_.last) options_.last = options_.first;
  ShowRange();
}

void CAdfExportDlg::LeaveLast() {
  const std::string text = GetDlgItemText(kIdcLast);
  const int v = std::atoi(text.c_str());
  options_.last = std::clamp(v, 0, Maximum());
  // The mirror of LeaveFirst: with the range 3..7, entering 1 as the last slab gives 1..1.
  if (options_.last < options_.first) options_.first = options_.last;
  ShowRange();
}

void CAdfExportDlg::FillLists() {
  for (int list : {kIdcCoordinates, kIdcAttributes}) {
    MultiColumnList rows(this, list);
    if (!rows.valid()) continue;
    rows.Clear();
    const std::vector<int>& orders = list == kIdcCoordinates ? coordinate_orders_ : options_.attribute_orders;
    const std::vector<Field*> attributes = AdfAttributeFields(dataset_);
    // List row r, orders[r] and attributes[r] must mean the same field, since Change uses the
    // selected row as an index into the orders. That holds because Reset sized the orders from the
    // same AdfAttributeFields call.
    for (std::size_t r = 0; r < orders.size(); ++r) {
      const std::string name = list == kIdcCoordinates ? kCoordinateNames[r] : attributes[r]->name;
      rows.InsertRow(static_cast<int>(r), MultiColumnList::JoinCells({name, "", ""}));
    }
    ShowRows(list);
    ShowRadios(list);
  }
}

// The state and order cells of every row ("%s\t%s\t%d", the order empty
// when the row is not written).
void CAdfExportDlg::ShowRows(int list) {
  MultiColumnList rows(this, list);
  const std::vector<int>& orders = list == kIdcCoordinates ? coordinate_orders_ : options_.attribute_orders;
  for (std::size_t r = 0; r < orders.size(); ++r) {
    const int row = static_cast<int>(r);
    rows.SetCell(row, 1, survey_text(orders[r] > 0 ? kTextWritten : kTextNotWritten));
    rows.SetCell(row, 2, orders[r] > 0 ? std::to_string(orders[r]) : "");
  }
  // The options hold the coordinate orders as three separate fields, so they are refreshed from
  // the vector after each change. The attribute orders need no copy, as they are edited in the
  // options themselves.
  options_.x_order = coordinate_orders_[0];
  options_.y_order = coordinate_orders_[1];
  options_.z_order = coordinate_orders_[2];
}

// The include and exclude radios follow the selected row.
void CAdfExportDlg::ShowRadios(int list) {
  MultiColumnList rows(this, list);
  const std::vector<int>& orders = list == kIdcCoordinates ? coordinate_orders_ : options_.attribute_orders;
  const int include = list == kIdcCoordinates ? kIdcCoordinateInclude : kIdcAttributeInclude;
  const int exclude = list == kIdcCoordinates ? kIdcCoordinateExclude : kIdcAttributeExclude;
  const int row = rows.valid() ? rows.SelectedRow() : -1;
  // With no row selected neither radio applies, so both are cleared.
  if (!valid_row(orders, row)) {
    CheckDlgButton(include, 0);
    CheckDlgButton(exclude, 0);
    return;
  }
  CheckRadioButton(include, exclude, orders[row] > 0 ? include : exclude);
}

void CAdfExportDlg::Change(int list, bool (*rule)(std::vector<int>&, int)) {
  MultiColumnList rows(this, list);
  std::vector<int>& orders = list == kIdcCoordinates ? coordinate_orders_ : options_.attribute_orders;
  const int row = rows.valid() ? rows.SelectedRow() : -1;
  // The rule's result is not needed: the rows and radios are redrawn either way, so a click with
  // no row selected also clears the radio just pressed.
  if (valid_row(orders, row)) rule(orders, row);
  ShowRows(list);
  ShowRadios(list);
}

void CAdfExportDlg::CheckFile() {
  options_.file_name = GetDlgItemText(kIdcFile);
  // Only a name that already exists needs the confirmation; a new name is taken as typed.
  if (options_.file_name.empty() || !FileExists(options_.file_name)) return;
  ConfirmFileToCreate(options_.file_name);
  // Shows the name as it stands in the options after the confirmation, so the edit and the options
  // agree.
  SetDlgItemText(kIdcFile, options_.file_name);
}

void CAdfExportDlg::Browse() {
  std::string path = browse_survey_file(this, false, g_export_first_use);
  // Cancelling the file dialog keeps the name already entered.
  if (path.empty()) return;
  if (FileExists(path) && !FileWritable(path)) {
    show_status(kMsgNotWritable, path);
    // The emptied path goes on to the options and the edit, so a file that cannot be written does
    // not stay selected.
    path.clear();
  }
  options_.file_name = path;
  SetDlgItemText(kIdcFile, path);
}

bool CAdfExportDlg::Export() {
  // Read from the edit again, so the export uses the text on screen whatever CheckFile or Browse
  // stored earlier.
  options_.file_name = GetDlgItemText(kIdcFile);
  if (options_.file_name.empty()) {
    ShowMessage(kMsgNoFileToCreate, kShowMessageBox, 0, nullptr);
    return false;
  }
  int status = 0;
  std::string detail;
  {
    // The inner block ends the wait cursor before a message box can open.
    ui::WaitCursor wait;
    ExportDatasetToAdf(dataset_, options_, &status, &detail);
  }
  if (status != kStatusSuccess) {
    show_status(status, options_.file_name, detail);
    return false;
  }
  // Ready for the next export: the settings start over.
  Dataset* current = nullptr;
  if (VMget_current_dataset(&current, nullptr) != kStatusSuccess)
    ShowMessage(kStatusNoWorkspace, kShowMessageBox, 0, nullptr);
  // Also empties the file edit, so the next export needs a file chosen anew.
  Reset();
  return true;
}

void CAdfExportDlg::OnOK() {
  // A failed export keeps the dialog open with its settings, so the user can correct them and try
  // again.
  if (Export()) {
    SaveWindowPlacement(this, IDD);
    EndDialog(ui::kIdOk);
  }
}

void CAdfExportDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

// ---- the import dialog ---------------------------------------------------------------

void CAdfImportDlg::ResetFirstUseForTesting() { g_import_first_use = true; }

CAdfImportDlg::CAdfImportDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  // Leaving the edit without changing the path costs nothing, as FileChosen returns early for the
  // path it last read.
  on(kIdcFile, ui::Notify::KillFocus, [this] { FileChosen(GetDlgItemText(kIdcFile)); });
  on(kIdcBrowse, ui::Notify::Clicked, [this] { Browse(); });
  on(kIdcImport, ui::Notify::Clicked, [this] {
    if (Import()) {
      Clear();
      SetDlgItemText(ui::kIdCancel, survey_text(kSurveyTextClose));
    }
  });
  on(kIdcReset, ui::Notify::Clicked, [this] { Clear(); });
  on(kIdcImportClose, ui::Notify::Clicked, [this] { OnOK(); });
}

bool CAdfImportDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // Comes before the default name is set, because Clear empties the name edit too.
  Clear();
  std::string name;
  MakeDefaultDatasetName(name);
  SetDlgItemText(kIdcName, name);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CAdfImportDlg::Clear() {
  settings_ = AdfImportSettings{};
  // Forgetting the path makes the next choice of the same file read its header again.
  last_read_.clear();
  for (int id : {kIdcFile, kIdcName, kIdcDescription, kIdcAxis, kIdcCountI, kIdcCountJ, kIdcCountK, kIdcOrder})
    SetDlgItemText(id, "");
}

void CAdfImportDlg::FileChosen(std::string path) {
  if (path.empty()) return;
  if (!FileExists(path)) {
    show_status(kMsgNoSuchFile, path);
    SetDlgItemText(kIdcFile, "");
    return;
  }
  if (path == last_read_) return;
  // An empty file holds no header: nothing is shown as read from it.
  if (quandor::sys::regular_file_size(path.c_str()) == 0) {
    show_status(kMsgSurveyNotImported, path, survey_text(kTextSurveyFileEmpty));
    SetDlgItemText(kIdcFile, "");
    ShowHeader(false);
    return;
  }
  settings_.file_name = path;
  settings_.header_read = false;
  // Set ahead of the read and cleared again if it fails, so after a failure the same path can be
  // tried once more.
  last_read_ = path;
  std::string detail;
  int status = 0;
  {
    ui::WaitCursor wait;
    status = ReadAdfImportHeader(&settings_, &detail);
  }
  if (status != kStatusSuccess) {
    show_status(kMsgSurveyNotImported, path, detail);
    last_read_.clear();
    ShowHeader(false);
    return;
  }
  ShowHeader(true);
}

void CAdfImportDlg::ShowHeader(bool read) {
  for (int id : {kIdcAxis, kIdcCountI, kIdcCountJ, kIdcCountK, kIdcOrder}) SetDlgItemText(id, "");
  // The fields were emptied above, so a header not read, or one with a nonzero grid kind, leaves
  // them blank.
  if (!read || settings_.grid_kind != 0) return;
  static const char* const kLetters[3] = {"I", "J", "K"};
  if (settings_.slab_axis >= 0 && settings_.slab_axis <= 2) SetDlgItemText(kIdcAxis, kLetters[settings_.slab_axis]);
  // A count too large for a grid is shown as the file gives it (the import
  // refuses it), not as the 0 it is held as.
  const int count_ids[3] = {kIdcCountI, kIdcCountJ, kIdcCountK};
  for (int a = 0; a < 3; ++a)
    SetDlgItemText(count_ids[a], settings_.oversized_counts[a].empty() ? std::to_string(settings_.counts[a])
                                                                       : settings_.oversized_counts[a]);
  // The same meaning as in the export: 0 is the higher axis outside, nonzero the lower.
  SetDlgItemText(kIdcOrder, survey_text(settings_.inner_order ? kTextLowerOuter : kTextHigherOuter));
}

void CAdfImportDlg::Browse() {
  const std::string path = browse_survey_file(this, true, g_import_first_use);
  if (path.empty()) return;
  SetDlgItemText(kIdcFile, path);
  // Called directly, so the header is read at once and not only when the edit loses focus.
  FileChosen(path);
}

bool CAdfImportDlg::Import() {
  const std::string path = GetDlgItemText(kIdcFile);
  if (path.empty()) {
    ShowMessage(kMsgNoFileToRead, kShowMessageBox, 0, nullptr);
    return false;
  }
  if (path != last_read_) {
    FileChosen(path);
    // FileChosen records the path only when the header was read. If it still differs, the user has
    // already been told why and no second message is needed.
    if (path != last_read_) return false;
  }
  std::string name = GetDlgItemText(kIdcName);
  // Remembers that the name edit was blank, as only a name made in this call may be given back
  // below.
  const bool named_here = name.empty();
  if (named_here) MakeDefaultDatasetName(name);
  settings_.dataset_name = name;
  settings_.description = GetDlgItemText(kIdcDescription);
  int status = 0;
  std::string detail;
  {
    ui::WaitCursor wait;
    ImportAdfDataset(&settings_, &status, &detail);
  }
  // A default name made here and not taken is free for the next import
  // (one already in use is not offered again).
  if (status != kStatusSuccess && status != kStatusNameExists && named_here) GiveBackDefaultDatasetName(name);
  // A cancelled import shows no message and keeps the header that was read, so pressing Import
  // again does not read it anew.
  if (status == kStatusCancelled) return false;
  if (status == kStatusBadArgument || status == kMsgSurveyTooFewRecords) {
    // A file the import refuses shows nothing as read from it; the next
    // import reads its header again.
    last_read_.clear();
    ShowHeader(false);
  }
  if (status != kStatusSuccess) {
    // Three forms of message: for too few records the detail is the whole text, for a bad argument
    // it follows the path as the reason, and any other status speaks with its own text and adds
    // the detail if there is one.
    if (status == kMsgSurveyTooFewRecords && !detail.empty())
      message(detail);
    else if (status == kStatusBadArgument && !detail.empty())
      show_status(kMsgSurveyNotImported, path, detail);  // the file's fault, said with its reason
    else
      show_status(status, path, detail);
    return false;
  }
  return true;
}

void CAdfImportDlg::OnOK() {
  // A failed or cancelled import leaves the dialog open; only a dataset actually imported closes
  // it.
  if (Import()) {
    SaveWindowPlacement(this, IDD);
    EndDialog(ui::kIdOk);
  }
}

void CAdfImportDlg::OnCancel() {
  // The name offered and not used is free for the next import.
  GiveBackDefaultDatasetName(GetDlgItemText(kIdcName));
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

// ---- the commands --------------------------------------------------------------------

void OnExportSurveyFile() {
  // The dialog lives only for this call, so its settings start over each time the command is used;
  // the first-use flag does not.
  CAdfExportDlg dlg;
  dlg.DoModal();
}

void OnImportSurveyFile() {
  CAdfImportDlg dlg;
  dlg.DoModal();
}
