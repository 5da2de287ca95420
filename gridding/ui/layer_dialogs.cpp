/*
 * Runs modal dialogs in which the user lists layer files, constants and zone values, turns the
 * rows into a GridLayerList, and passes that list to the builders of volumes, attribute fields and
 * zone fields. The dialogs with rows keep an entries vector in step with the list control, so a
 * row index addresses both. Handlers read the controls with UpdateData(true), change members, and
 * write back with UpdateData(false). A list is loaded only after OK, so a bad file is reported
 * once the dialog has closed. The create dialog opens two of the others as children and holds
 * their lists between visits. The command functions at the end own the lists and free them after
 * building.
 */
#include "gridding/ui/layer_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "gridding/gridlib/gridlib.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"

namespace ui = quandor::ui;

namespace {

constexpr int kDirGrids = 12;  // remembered-directory type of grid files

std::string text_of(int code) {
  std::string s;
  LoadMessageString(code, s);
  return s;
}

std::string formatted(int code, int number) {
  char buffer[kMessageTextSize];
  FormatMessageText(code, buffer, 0, 0, "%d", number);
  return buffer;
}

// Keeps the extension: "maps/top.grd" gives "top.grd". Only the row text uses this; entries hold
// the full path, which is needed later to load the file.
std::string file_title(const std::string& path) {
  if (path.empty()) return {};
  return std::filesystem::path(path).filename().string();
}

std::string folder_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// Prints six decimals, so 2.5 becomes "2.500000". The largest double has 309 digits before the
// point, so with sign, point, decimals and terminator it still fits in the 512 bytes.
std::string format_lf(double v) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%lf", v);
  return buffer;
}

// "name (*.ext)|*.ext|..." with the grid file and x y z file types, or the
// grid file type alone.
std::string layer_filter(bool both) {
  // Each file type is a pair of label and pattern closed by a bar, and one more bar ends the whole
  // string. With a name N and extension e the single-type form is "N (*.e)|*.e||".
  const std::string grid = text_of(kMsgGridFilesName), grid_ext = text_of(kMsgGridFilesExt);
  std::string f = grid + " (*." + grid_ext + ")|*." + grid_ext + "|";
  if (both) {
    const std::string xyz = text_of(kMsgXyzFilesName), xyz_ext = text_of(kMsgXyzFilesExt);
    f += xyz + " (*." + xyz_ext + ")|*." + xyz_ext + "|" + text_of(kMsgAllFilesName) + " (*.*)|*.*|";
  }
  return f + "|";
}

// The open-file dialog of the layer dialogs; empty when cancelled.
bool choose_file(ui::Window* parent, bool both, std::string& path) {
  ui::FileDialogRequest request;
  request.open = true;
  request.filter = layer_filter(both);
  request.default_extension = text_of(kMsgGridFilesExt);
  request.flags = ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnShowHelp | ui::kOfnHideReadOnly;
  request.parent = parent;
  // Browsing starts in the folder remembered under kDirGrids. The callers store the folder of the
  // chosen file under the same type, so these dialogs share one starting folder.
  GetRememberedDirectory(request.initial_folder, kDirGrids);
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  // On cancel, path is left untouched and the callers skip their whole update, so a file name
  // already in the dialog survives.
  if (!result.accepted || result.paths.empty()) return false;
  path = result.paths.front();
  return true;
}

// --- the multi-column list control ---
int selected_row(ui::Dialog* d, int id) { return static_cast<int>(d->item(id).send_message(ui::kLcSelectedRow, 0)); }
int row_count(ui::Dialog* d, int id) { return static_cast<int>(d->item(id).send_message(ui::kLcRowCount, 0)); }
// The text holds all cells of the row, each followed by a tab, the last one included. The row
// given here has to equal the index of the item in entries, because selections are mapped back by
// position.
void insert_row(ui::Control& c, int row, const std::string& text) {
  c.send_message(ui::kLcInsertRow, static_cast<uintptr_t>(row), std::string_view(text));
}
void delete_row(ui::Control& c, int row) { c.send_message(ui::kLcDeleteRow, static_cast<uintptr_t>(row)); }
void empty_rows(ui::Control& c) { c.send_message(ui::kLcEmpty, 8); }

// The copy is a malloc block that ends up in the layer list, so it must be released with free and
// not delete. It is null when the allocation fails.
char* copy_string(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// Reads a layer's file into the list (grid raster file, else x y z text).
int load_layer_file(GridLayerList* list, int i, const std::string& path) {
  // The name is stored before the file is read, so a list that failed halfway already holds this
  // copy and whoever drops the list has to release it too.
  list->file_names[i] = copy_string(path);
  ShowMessage(kMsgReadingLayer, 0, 0, "%s", path.c_str());
  GridHeader* grid = nullptr;
  // Whatever went wrong in reading is reported as kLayerUnreadable, including lack of memory. The
  // grid is stored before the transforms are set because VMset_layer_transforms gets only the list
  // and the index.
  if (VMread_layer_grid(path.c_str(), g_precision, &grid) != kStatusSuccess) return kLayerUnreadable;
  list->grids[i] = grid;
  return VMset_layer_transforms(list, i);
}

// Row text of a volume or attribute layer: number, file title, value.
std::string layer_row(int number, const std::string& title, int kind, double value) {
  // Only kinds 1 and 3, the constant layers, show a number; for the grid kinds the last cell stays
  // empty. Number 0, title "a.grd", kind 1 and value 2.5 give "0", "a.grd" and "2.500000", each
  // followed by a tab.
  const std::string v = (kind == 1 || kind == 3) ? format_lf(value) : std::string();
  return std::to_string(number) + "\t" + title + "\t" + v + "\t";
}

// Inserts the item before the first with a larger number; false (item
// dropped) when the number is taken.
template <typename Item>
int insert_sorted(std::vector<std::unique_ptr<Item>>& entries, std::unique_ptr<Item> item) {
  // Entries stay sorted by number without duplicates. With numbers 0, 1, 3 present, a 2 is
  // inserted at index 2 and that index is returned; another 3 returns -1 and the item is destroyed
  // on return. Index 0 is a valid result, so callers have to test for pos >= 0.
  size_t pos = 0;
  while (pos < entries.size() && entries[pos]->number < item->number) ++pos;
  if (pos < entries.size() && entries[pos]->number == item->number) return -1;
  entries.insert(entries.begin() + static_cast<long>(pos), std::move(item));
  return static_cast<int>(pos);
}

std::string trimmed(const std::string& s) {
  // Strips spaces and tabs only. A string of nothing but blanks comes back empty, which lets OnOK
  // treat a blank field name like a missing one.
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

// ===== CLayerFilesDlg ==========================================================================

CLayerFilesDlg::CLayerFilesDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  // The constructor suspends redraw and the destructor resumes it, so the suspension lasts as long
  // as the object and not just while the dialog is on screen. A child dialog nests its own pair
  // inside this one.
  VMsuspend_redraw();
  m_order = 1;
  on(kBrowse, ui::Notify::Clicked, [this] { OnBrowse(); });
  on(kAdd, ui::Notify::Clicked, [this] { OnAdd(); });
  on(kRemove, ui::Notify::Clicked, [this] { OnRemove(); });
  on(kEdit, ui::Notify::Clicked, [this] { EditEntry(); });
  on(kRows, ui::Notify::DoubleClicked, [this] { EditEntry(); });
  on(kDataset, ui::Notify::SelChange, [this] {
    UpdateData(true);
    UpdateData(false);
  });
  on(kFieldName, ui::Notify::KillFocus, [this] {
    UpdateData(true);
    if (m_fieldName.empty()) DefaultFieldName();
    UpdateData(false);
  });
  on(kDescription, ui::Notify::KillFocus, [this] {
    UpdateData(true);
    if (m_description.empty()) m_description = text_of(kMsgDefaultDescription);
    UpdateData(false);
  });
}

CLayerFilesDlg::~CLayerFilesDlg() { VMresume_redraw(); }

// The counter moves on with every call, so each time the user empties the name field a new number
// is proposed instead of the previous one.
void CLayerFilesDlg::DefaultFieldName() { m_fieldName = formatted(kMsgDefaultFieldName, name_counter++); }

bool CLayerFilesDlg::OnInitDialog() {
  // additions counts the successful adds since the dialog opened. It is both the next number
  // offered and the highest number OnAdd accepts, and it starts at 0 together with m_number.
  additions = 0;
  if (m_fieldName.empty()) {
    name_counter = 0;
    DefaultFieldName();
  }
  m_zoneAbove = m_zoneBelow = 0.0;
  m_number = 0;
  int st = 0;
  FillDatasetCombo(&item(kDataset), &st);
  // The combo may have no selection, for instance when it is empty. The name then becomes empty
  // instead of being read from item -1.
  m_dataset = item(kDataset).cur_sel() >= 0 ? item(kDataset).item_text(item(kDataset).cur_sel()) : std::string();
  FillDialogListsFromResource(this, IDD);
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CLayerFilesDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kDataset, m_dataset);
  ui::exchange_text(dx, kFieldName, m_fieldName);
  ui::exchange_text(dx, kDescription, m_description);
  // A failed check makes UpdateData(true) return false. OnOK then keeps the dialog open, while the
  // other handlers ignore the result and go on.
  ui::validate_max_chars(dx, m_description, 256);
  ui::exchange_text(dx, kNumber, m_number);
  ui::exchange_text(dx, kFile, m_file);
  ui::exchange_text(dx, kMiddle, m_middle);
  ui::exchange_radio(dx, kOrderBottomUp, m_order);
  ui::exchange_text(dx, kZoneAbove, m_zoneAbove);
  ui::exchange_text(dx, kZoneBelow, m_zoneBelow);
  ui::exchange_text(dx, kSpare, m_spare);
}

std::string CLayerFilesDlg::FormatRow(const CLayerFileItem& e) const {
  // The middle level goes through FormatDoubleString, the same formatting OnBrowse rounds with, so
  // the row and the edit field agree. The cell order is number, middle, file title, zone above,
  // zone below.
  std::string middle;
  FormatDoubleString(e.middle, middle);
  return std::to_string(e.number) + "\t" + middle + "\t" + file_title(e.file_name) + "\t" + format_lf(e.zone_above) +
         "\t" + format_lf(e.zone_below) + "\t";
}

void CLayerFilesDlg::OnBrowse() {
  UpdateData(true);
  std::string path;
  if (choose_file(this, true, path)) {
    m_file = path;
    if (!path.empty()) {
      double z = 0;
      int st = 0;
      VMgrid_file_mid_level(path.c_str(), g_precision, &z, &st);
      // Rounded to what the list shows.
      std::string shown;
      FormatDoubleString(z, shown);
      m_middle = std::strtod(shown.c_str(), nullptr);
      RememberDirectory(folder_of(path).c_str(), kDirGrids);
    }
  }
  UpdateData(false);
}

void CLayerFilesDlg::OnAdd() {
  UpdateData(true);
  // A number beyond the next free one is pulled back and nothing is added, so the user has to
  // press Add again. After three adds, additions is 3: entering 5 only changes the field to 3,
  // while entering 3 adds the row and offers 4.
  if (m_number > additions) {
    m_number = additions;
    UpdateData(false);
    return;
  }
  auto e = std::make_unique<CLayerFileItem>();
  e->number = m_number;
  e->middle = m_middle;
  e->file_name = m_file;
  e->zone_above = m_zoneAbove;
  e->zone_below = m_zoneBelow;
  // The row text has to be made before insert_sorted, because the move leaves e null whether or
  // not the item is accepted.
  const std::string row = FormatRow(*e);
  const int pos = insert_sorted(entries, std::move(e));
  // A number already in use adds nothing and leaves all fields as typed, so the user can correct
  // it. After a successful add, both zone values go up by one as a proposal for the next layer;
  // they can be overwritten.
  if (pos >= 0) {
    insert_row(item(kRows), pos, row);
    ++additions;
    m_number = additions;
    m_zoneAbove += 1;
    m_zoneBelow += 1;
  }
  UpdateData(false);
}

void CLayerFilesDlg::OnRemove() {
  UpdateData(true);
  const int row = selected_row(this, kRows);
  if (row >= 0 && row < static_cast<int>(entries.size())) {
    // The item and its row go together so that indexes keep matching. Neither additions nor the
    // numbers of the remaining entries change, so a removed number can be entered again and sorts
    // back into its old place.
    entries.erase(entries.begin() + row);
    delete_row(item(kRows), row);
  }
  UpdateData(false);
}

void CLayerFilesDlg::EditEntry() {
  UpdateData(true);
  const int row = selected_row(this, kRows);
  if (row >= 0 && row < static_cast<int>(entries.size())) {
    CLayerFileItem& e = *entries[static_cast<size_t>(row)];
    // The child works on copies, and the entry is written only after OK, so Cancel leaves it as it
    // was. The number is not editable there, which keeps the sort order valid and lets the row be
    // replaced at the same index.
    CLayerEntryDlg dlg(this);
    dlg.m_middle = e.middle;
    dlg.m_file = e.file_name;
    dlg.m_zoneBelow = e.zone_below;
    dlg.m_zoneAbove = e.zone_above;
    if (dlg.DoModal() == ui::kIdOk) {
      e.middle = dlg.m_middle;
      e.file_name = dlg.m_file;
      e.zone_below = dlg.m_zoneBelow;
      e.zone_above = dlg.m_zoneAbove;
      // A row is changed by deleting it and inserting the new text at the same index; the other
      // rows keep their positions relative to entries.
      delete_row(item(kRows), row);
      insert_row(item(kRows), row, FormatRow(e));
    }
  }
  UpdateData(false);
}

void CLayerFilesDlg::OnOK() {
  // Input that fails the exchange keeps the dialog open with nothing saved. A name of only blanks
  // is replaced by a default before closing.
  if (!UpdateData(true)) return;
  m_fieldName = trimmed(m_fieldName);
  if (m_fieldName.empty()) DefaultFieldName();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CLayerFilesDlg::OnCancel() {
  // The placement is saved on Cancel as well as on OK, so the next opening restores the position
  // however the dialog was closed.
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

int CLayerFilesDlg::Run(Workspace* workspace, Dataset** target_out, GridLayerList** list) {
  *list = nullptr;
  target = workspace ? workspace->current : nullptr;
  // On cancel *list is null but *target_out has not been written, so the caller should initialise
  // it and look at the status first.
  if (DoModal() != ui::kIdOk) return kLayerCancelled;
  if (m_description.empty()) m_description = text_of(kMsgDefaultDescription);
  if (m_fieldName.empty()) DefaultFieldName();
  Dataset* found = nullptr;
  // The dataset is looked up by the name chosen in the combo. If none is found, *target_out is
  // null while the status can still be success, so the caller has to check the pointer as well.
  VMfind_dataset(workspace, m_dataset.c_str(), 0, &found);
  target = found;
  *target_out = found;
  int status = kStatusSuccess;
  // On failure the message is shown here, and a partly filled list may remain in *list. The caller
  // has to free it on failure too, as OnZonesFromLayerFiles does.
  LoadZoneList(list, &status);
  if (status != kStatusSuccess) ShowMessage(status, kShowMessageBox, 0, nullptr);
  return status;
}

void CLayerFilesDlg::LoadZoneList(GridLayerList** out, int* status) {
  const int n = static_cast<int>(entries.size());
  *status = VMnew_grid_layer_list(kZoneList, n, out);
  if (*status != kStatusSuccess) return;
  GridLayerList* list = *out;
  std::snprintf(list->name, sizeof list->name, "%s", m_fieldName.c_str());
  std::snprintf(list->description, sizeof list->description, "%s", m_description.c_str());
  list->units[0] = '\0';
  // Button 0 of the order group, kOrderBottomUp, gives ascending 1 and the other gives 0. The
  // entries themselves are stored in number order either way.
  list->ascending = m_order == 0 ? 1 : 0;
  for (int i = 0; i < n && *status == kStatusSuccess; ++i) {
    const CLayerFileItem& e = *entries[static_cast<size_t>(i)];
    list->layer_values[i] = e.zone_above;
    *status = load_layer_file(list, i, e.file_name);
    // Lack of memory keeps its own status and ends the loop at once. Any other failure, also one
    // from setting the transforms, is reported as kLayerUnreadable.
    if (*status == kStatusNoMemory) break;
    if (*status != kStatusSuccess) *status = kLayerUnreadable;
  }
  // n files separate n + 1 zones, so the list takes the zone above each file plus the zone below
  // the last one. Three rows added with the proposed values 0/0, 1/1 and 2/2 give 0, 1, 2, 2. The
  // zone_below of the earlier entries is not used.
  if (*status == kStatusSuccess && n > 0) list->layer_values[n] = entries.back()->zone_below;
}

// ===== CLayerEntryDlg ==========================================================================

CLayerEntryDlg::CLayerEntryDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  VMsuspend_redraw();
  on(kBrowse, ui::Notify::Clicked, [this] { OnBrowse(); });
}

CLayerEntryDlg::~CLayerEntryDlg() { VMresume_redraw(); }

bool CLayerEntryDlg::OnInitDialog() {
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CLayerEntryDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kMiddle, m_middle);
  ui::exchange_text(dx, kFile, m_file);
  ui::exchange_text(dx, kZoneBelow, m_zoneBelow);
  ui::exchange_text(dx, kZoneAbove, m_zoneAbove);
}

void CLayerEntryDlg::OnBrowse() {
  UpdateData(true);
  std::string path;
  // Offers the grid file type alone, unlike the parent dialog, which also offers x y z files. The
  // middle level goes straight into m_middle and replaces what was typed there.
  if (choose_file(this, false, path)) {
    m_file = path;
    if (!path.empty()) {
      int st = 0;
      VMgrid_file_mid_level(path.c_str(), g_precision, &m_middle, &st);
      RememberDirectory(folder_of(path).c_str(), kDirGrids);
    }
  }
  UpdateData(false);
}

void CLayerEntryDlg::OnOK() {
  if (!UpdateData(true)) return;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CLayerEntryDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

// ===== CSourceFileDlg ==========================================================================

CSourceFileDlg::CSourceFileDlg(const std::string& name, int first_number, int columns, int rows,
                               GridLayerList** slot, bool alternative_title, ui::Window* parent)
    : ui::Dialog(IDD, parent),
      passed_name_(name),
      first_number_(first_number),
      columns_(columns),
      rows_(rows),
      slot_(slot),
      alternative_title_(alternative_title) {
  VMsuspend_redraw();
  // Wraps an action so that it sees the current control contents and its changes are shown
  // afterwards. The returned handler copies the action, because it is called long after this
  // constructor and its local lambdas are gone.
  auto exchanged = [this](auto action) {
    return [this, action] {
      UpdateData(true);
      action();
      UpdateData(false);
    };
  };
  on(kBrowse, ui::Notify::Clicked, [this] { OnBrowse(); });
  on(kAdd, ui::Notify::Clicked, [this] { OnAdd(); });
  on(kRemove, ui::Notify::Clicked, [this] { OnRemove(); });
  on(kEdit, ui::Notify::Clicked, [this] { OnEdit(); });
  on(kRows, ui::Notify::DoubleClicked, [this] { OnEdit(); });
  for (int id : {kSourceGrid, kSourceConstant})
    on(id, ui::Notify::Clicked, exchanged([this] {
         EnableDlgItem(kConstant, m_source == 1);
         ApplyVoidRule();
       }));
  for (int id : {kAbsolute, kRelative})
    on(id, ui::Notify::Clicked, exchanged([this] { EnableDlgItem(kReference, m_relation == 1); }));
  on(kUseFile, ui::Notify::Clicked, exchanged([this] {
       EnableDlgItem(kFile, m_useFile != 0);
       EnableDlgItem(kBrowse, m_useFile != 0);
       ApplyVoidRule();
     }));
  on(kName, ui::Notify::KillFocus, exchanged([this] {
       if (m_name.empty()) MakeDefaultDatasetName(m_name);
     }));
}

CSourceFileDlg::~CSourceFileDlg() { VMresume_redraw(); }

// The void level can be edited only for a layer that takes its values from a file in which voids
// were found. It depends on three members, so every handler that changes one of them has to call
// this again.
void CSourceFileDlg::ApplyVoidRule() { EnableDlgItem(kVoidLevel, m_useFile && has_voids && m_source == 0); }

bool CSourceFileDlg::OnInitDialog() {
  FillDialogListsFromResource(this, IDD);
  if (alternative_title_) set_title(text_of(kMsgLayersTitle));
  // A name passed in belongs to a dataset already chosen or named by the caller, so it is shown
  // but locked. Only an empty one lets the user type a name.
  if (!passed_name_.empty()) {
    m_name = passed_name_;
    EnableDlgItem(kName, false);
  } else {
    MakeDefaultDatasetName(m_name);
  }
  m_number = first_number_;
  const GridLayerList* list = slot_ ? *slot_ : nullptr;
  // A list from an earlier visit is turned back into rows so that it can be edited further.
  // Without one, or with one that has no kinds, the dialog starts with its default settings and no
  // rows.
  if (list && list->kinds) {
    if (!list->two_levels) {
      for (int i = 0; i < list->layer_count; ++i) {
        auto e = std::make_unique<CGridLayerItem>();
        // The list stores no numbers, so rows are renumbered by position: entries once numbered 0,
        // 2 and 5 come back as 0, 1 and 2.
        e->number = i;
        e->kind = list->kinds[i];
        e->reference = list->reference_levels[i];
        double value = list->layer_values[i];
        double void_level = list->void_levels ? list->void_levels[i] : 0.0;
        // Reverses the conversion done in LoadLayerList, so the user sees the levels in the
        // working units they were typed in. Leaving it out would convert them a second time at the
        // next OK.
        if (list->working_units) {
          VMstorage_z_to_working(static_cast<float>(value), &value);
          VMstorage_z_to_working(static_cast<float>(void_level), &void_level);
        }
        e->value = (e->kind == 1 || e->kind == 3) ? value : -1.0;
        e->void_level = void_level;
        e->file_name = list->file_names[i] ? list->file_names[i] : "";
        // A constant layer keeps the lattice file it was loaded with.
        e->has_file = list->file_names[i] ? 1 : 0;
        insert_row(item(kRows), i, layer_row(i, file_title(e->file_name), e->kind, e->value));
        entries.push_back(std::move(e));
      }
    }
  } else {
    m_useFile = 1;
    m_voidLevel = 0;
    m_source = 0;
    m_relation = 0;
    m_constant = 0;
    m_reference = 0;
    for (int id : {static_cast<int>(kConstant), static_cast<int>(kReference), static_cast<int>(kVoidLevel),
                   static_cast<int>(kEdit), static_cast<int>(kRemove)})
      EnableDlgItem(id, false);
  }
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CSourceFileDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kName, m_name);
  ui::exchange_text(dx, kFile, m_file);
  ui::exchange_text(dx, kNumber, m_number);
  // The range check applies to every exchange that reads the controls, but only OnAdd and OnOK
  // stop when it fails.
  ui::validate_range(dx, m_number, 0, 9999);
  ui::exchange_check(dx, kUseFile, m_useFile);
  ui::exchange_radio(dx, kSourceGrid, m_source);
  ui::exchange_radio(dx, kAbsolute, m_relation);
  ui::exchange_text(dx, kReference, m_reference);
  ui::exchange_radio(dx, kOrderBottomUp, m_order);
  ui::exchange_text(dx, kConstant, m_constant);
  ui::exchange_text(dx, kVoidLevel, m_voidLevel);
}

void CSourceFileDlg::OnBrowse() {
  UpdateData(true);
  std::string path;
  if (choose_file(this, true, path)) {
    m_file = path;
    if (path.empty()) {
      has_voids = 0;
    } else {
      int st = 0;
      // has_voids describes the file chosen last and feeds ApplyVoidRule. It is not stored with
      // the entry; the entry keeps only the void level.
      VMgrid_has_voids(path.c_str(), g_precision, &has_voids, &st);
      RememberDirectory(folder_of(path).c_str(), kDirGrids);
    }
    ApplyVoidRule();
  }
  UpdateData(false);
}

void CSourceFileDlg::OnAdd() {
  if (!UpdateData(true)) return;
  auto e = std::make_unique<CGridLayerItem>();
  e->number = m_number;
  e->file_name = m_useFile ? m_file : std::string();
  e->has_file = m_useFile ? 1 : 0;
  // A grid layer has no constant, so -1.0 is put in its place. Row texts and LoadLayerList look at
  // the kind first and do not use this value for kinds 0 and 2.
  e->value = m_source == 1 ? m_constant : -1.0;
  // The kind packs both radio groups: 0 is an absolute grid, 1 an absolute constant, 2 a relative
  // grid, 3 a relative constant. A constant (1) that is relative (1) gives 1 + 2 * 1 = 3.
  e->kind = m_source + 2 * m_relation;
  e->reference = m_reference;
  e->void_level = m_voidLevel;
  const std::string row = layer_row(e->number, e->has_file ? file_title(e->file_name) : "", e->kind, e->value);
  const int pos = insert_sorted(entries, std::move(e));
  if (pos >= 0) {
    insert_row(item(kRows), pos, row);
    m_number += 1;
    EnableDlgItem(kEdit, true);
    EnableDlgItem(kRemove, true);
  }
  UpdateData(false);
}

void CSourceFileDlg::OnRemove() {
  UpdateData(true);
  const int row = selected_row(this, kRows);
  if (row >= 0 && row < static_cast<int>(entries.size())) {
    entries.erase(entries.begin() + row);
    delete_row(item(kRows), row);
  }
  // Edit and Remove are enabled again by the next successful OnAdd.
  if (entries.empty()) {
    EnableDlgItem(kEdit, false);
    EnableDlgItem(kRemove, false);
  }
  UpdateData(false);
}

void CSourceFileDlg::OnEdit() {
  UpdateData(true);
  const int row = selected_row(this, kRows);
  if (row >= 0 && row < static_cast<int>(entries.size())) {
    CGridLayerItem& e = *entries[static_cast<size_t>(row)];
    CSourceValueDlg dlg(e, this);
    if (dlg.DoModal() == ui::kIdOk) {
      // Store changes the void level, value, kind and reference but not the number or the file, so
      // the entry stays at its index and only its row text has to be made again.
      dlg.Store(e);
      delete_row(item(kRows), row);
      insert_row(item(kRows), row, layer_row(e.number, e.has_file ? file_title(e.file_name) : "", e.kind, e.value));
    }
  }
  UpdateData(false);
}

void CSourceFileDlg::OnOK() {
  if (!UpdateData(true)) return;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CSourceFileDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

int CSourceFileDlg::Run(const std::string& name, int first_number, int columns, int rows, GridLayerList** slot,
                        bool alternative_title) {
  CSourceFileDlg dlg(name, first_number, columns, rows, slot, alternative_title);
  if (dlg.DoModal() != ui::kIdOk) return kLayerCancelled;
  // The new list is built beside the old one, and the slot is replaced only after every layer has
  // loaded. A failed load therefore costs the user the new rows but not the list from the previous
  // visit.
  GridLayerList* loaded = nullptr;
  int status = kStatusSuccess;
  dlg.LoadLayerList(&loaded, &status);
  if (status != kStatusSuccess) {
    // The list already in the slot stays.
    ShowMessage(status, kShowMessageBox, 0, nullptr);
    return status;
  }
  // The old list has to be released before the pointer is overwritten, since the slot holds the
  // only reference used here.
  VMfree_grid_layer_list(slot);
  *slot = loaded;
  return status;
}

void CSourceFileDlg::LoadLayerList(GridLayerList** out, int* status) {
  const int n = static_cast<int>(entries.size());
  *status = VMnew_grid_layer_list(kGeometryList, n, out);
  if (*status != kStatusSuccess) return;
  GridLayerList* list = *out;
  // Marks that the levels were entered in working units. They are stored converted, and the flag
  // tells OnInitDialog and FillLayerRows to convert them back for display.
  list->working_units = 1;
  std::snprintf(list->name, sizeof list->name, "%s", m_name.c_str());
  list->ascending = m_order != 1 ? 1 : 0;
  for (int i = 0; i < n && *status == kStatusSuccess; ++i) {
    const CGridLayerItem& e = *entries[static_cast<size_t>(i)];
    list->kinds[i] = e.kind;
    list->current_layer = i;
    float storage = 0;
    // A constant layer with a file is read as well: the file supplies its rows and columns, while
    // the level comes from the constant set below. A constant without a file leaves its grid
    // unset.
    if (e.kind == 0 || e.kind == 2 || e.has_file) {
      *status = load_layer_file(list, i, e.file_name);
      if (*status != kStatusSuccess && *status != kStatusNoMemory) *status = kLayerUnreadable;
    }
    if (e.kind == 1 || e.kind == 3) {
      VMworking_z_to_storage(e.value, &storage);
      list->layer_values[i] = storage;
    }
    VMworking_z_to_storage(e.void_level, &storage);
    list->void_levels[i] = storage;
    // The reference is written for relative layers only. For absolute layers the entry in the list
    // keeps the value VMnew_grid_layer_list gave it.
    if (e.kind == 2 || e.kind == 3) list->reference_levels[i] = static_cast<int>(e.reference);
  }
  // All grids must have the rows and columns of the first one found; layers without a grid are
  // skipped. Two files of 50 x 40 and one of 50 x 41 give kLayerSizesDiffer.
  if (*status == kStatusSuccess) {
    const GridHeader* first = nullptr;
    for (int i = 0; i < n && *status == kStatusSuccess; ++i) {
      const GridHeader* g = list->grids[i];
      if (!g) continue;
      if (!first)
        first = g;
      else if (g->rows != first->rows || g->columns != first->columns)
        *status = kLayerSizesDiffer;
    }
    // Constants alone cannot define a lattice, so at least one layer must have a file. When a grid
    // was found, the result of the size comparison stands.
    if (n == 0 || !first) *status = kLayerNoGrid;
  }
  // Unlike the attribute version, this one releases the partly built list itself, so its caller
  // has only the status to deal with.
  if (*status != kStatusSuccess) VMfree_grid_layer_list(out);
}

// ===== CSourceValueDlg ==========================================================================

CSourceValueDlg::CSourceValueDlg(const CGridLayerItem& e, ui::Window* parent) : ui::Dialog(IDD, parent) {
  VMsuspend_redraw();
  m_voidLevel = e.void_level;
  // Unpacks the kind into the two radio groups, the reverse of the formula in Store: kind 3 gives
  // source 1 and relation 1, kind 2 gives source 0 and relation 1.
  m_source = (e.kind == 1 || e.kind == 3) ? 1 : 0;
  m_relation = (e.kind == 2 || e.kind == 3) ? 1 : 0;
  m_reference = static_cast<int>(e.reference);
  m_value = m_source == 1 ? e.value : 0.0;
  has_file = e.has_file;
  on(kSourceConstant, ui::Notify::Clicked, [this] { EnableDlgItem(kValue, true); });
  on(kSourceGrid, ui::Notify::Clicked, [this] { EnableDlgItem(kValue, false); });
  on(kRelative, ui::Notify::Clicked, [this] { EnableDlgItem(kReference, true); });
  on(kAbsolute, ui::Notify::Clicked, [this] { EnableDlgItem(kReference, false); });
}

CSourceValueDlg::~CSourceValueDlg() { VMresume_redraw(); }

bool CSourceValueDlg::OnInitDialog() {
  // A void level matters only where a file is read, so the field stays disabled for a layer
  // without one, whatever its kind.
  EnableDlgItem(kVoidLevel, has_file != 0);
  EnableDlgItem(kValue, m_source == 1);
  EnableDlgItem(kReference, m_relation == 1);
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CSourceValueDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kVoidLevel, m_voidLevel);
  ui::exchange_radio(dx, kSourceGrid, m_source);
  ui::exchange_text(dx, kReference, m_reference);
  ui::exchange_radio(dx, kAbsolute, m_relation);
  ui::exchange_text(dx, kValue, m_value);
}

void CSourceValueDlg::Store(CGridLayerItem& e) const {
  e.void_level = m_voidLevel;
  // Changes reach the entry only through this call, which the parent makes after OK. Switching a
  // constant layer to a grid drops its constant and puts back the -1.0 that OnAdd uses.
  e.value = m_source == 1 ? m_value : -1.0;
  e.kind = m_source + 2 * m_relation;
  e.reference = m_reference;
}

void CSourceValueDlg::OnOK() {
  if (!UpdateData(true)) return;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CSourceValueDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

// ===== CSecondSourceDlg ==========================================================================

CSecondSourceDlg::CSecondSourceDlg(const std::string& name, int levels, int columns, int rows, GridLayerList** slot,
                                   ui::Window* parent)
    : ui::Dialog(IDD, parent), m_dataset(name), levels_(levels), columns_(columns), rows_(rows), slot_(slot) {
  // The number of rows is fixed by the levels passed in: rows are filled or cleared here but not
  // added or removed, so there is one entry for each level.
  VMsuspend_redraw();
  on(kBrowse, ui::Notify::Clicked, [this] { OnBrowse(); });
  on(kSet, ui::Notify::Clicked, [this] { OnSet(); });
  on(kClear, ui::Notify::Clicked, [this] { OnClear(); });
  on(kSourceGrid, ui::Notify::Clicked, [this] {
    UpdateData(true);
    EnableDlgItem(kConstant, false);
    EnableDlgItem(kBrowse, true);
  });
  on(kSourceConstant, ui::Notify::Clicked, [this] {
    UpdateData(true);
    EnableDlgItem(kConstant, true);
    EnableDlgItem(kBrowse, false);
  });
  on(kAsIs, ui::Notify::Clicked, [this] { EnableDlgItem(kReference, false); });
  on(kRelative, ui::Notify::Clicked, [this] { EnableDlgItem(kReference, true); });
  on(kRow, ui::Notify::KillFocus, [this] {
    UpdateData(true);
    ClampRow();
    UpdateData(false);
  });
  on(kFieldName, ui::Notify::KillFocus, [this] {
    UpdateData(true);
    if (m_fieldName.empty()) DefaultFieldName();
    UpdateData(false);
  });
  on(kDescription, ui::Notify::KillFocus, [this] {
    UpdateData(true);
    if (m_description.empty()) m_description = text_of(kMsgDefaultDescription);
    UpdateData(false);
  });
}

CSecondSourceDlg::~CSecondSourceDlg() { VMresume_redraw(); }

void CSecondSourceDlg::DefaultFieldName() { m_fieldName = formatted(kMsgDefaultFieldName, name_counter++); }

void CSecondSourceDlg::ClampRow() {
  // Keeps the row within 0 to levels_ - 1: with 5 levels, -2 becomes 0 and 7 becomes 4. It needs
  // at least one level, which OnAttributes checks before opening the dialog.
  if (m_row < levels_)
    m_row = std::max(m_row, 0);
  else
    m_row = levels_ - 1;
}

bool CSecondSourceDlg::OnInitDialog() {
  FillDialogListsFromResource(this, IDD);
  EnableDlgItem(kDataset, false);
  if (!m_dataset.empty()) item(kDataset).set_text(m_dataset);
  if (m_description.empty()) m_description = text_of(kMsgDefaultDescription);
  const GridLayerList* list = slot_ ? *slot_ : nullptr;
  if (list && list->kinds) {
    m_fieldName = list->name;
    m_description = list->description;
    m_units = list->units;
    m_fill = list->fill_value;
    if (!list->two_levels) {
      for (int i = 0; i < list->layer_count; ++i) {
        auto e = std::make_unique<CGridLayerItem>();
        e->number = i;
        e->kind = list->kinds[i];
        e->reference = list->reference_levels[i];
        // Attribute values are not levels, so they are shown as stored, without the unit
        // conversion the geometry dialog applies.
        e->value = (e->kind == 1 || e->kind == 3) ? list->layer_values[i] : 0.0;
        e->file_name = list->file_names[i] ? list->file_names[i] : "";
        insert_row(item(kRows), i, layer_row(i, file_title(e->file_name), e->kind, e->value));
        entries.push_back(std::move(e));
      }
    }
  } else {
    m_row = 0;
    m_source = 0;
    m_relation = 0;
    m_fill = 0;
    m_reference = 0;
    EnableDlgItem(kConstant, false);
    EnableDlgItem(kReference, false);
    // One empty row for each level is made up front, since OnSet can only overwrite a row that
    // exists.
    for (int i = 0; i < levels_; ++i) {
      auto e = std::make_unique<CGridLayerItem>();
      e->number = i;
      e->value = 0.0;
      insert_row(item(kRows), i, std::to_string(i) + "\t\t\t");
      entries.push_back(std::move(e));
    }
  }
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CSecondSourceDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kFieldName, m_fieldName);
  ui::exchange_text(dx, kDescription, m_description);
  ui::exchange_text(dx, kUnits, m_units);
  ui::exchange_text(dx, kFill, m_fill);
  ui::exchange_text(dx, kRow, m_row);
  ui::exchange_text(dx, kFile, m_file);
  ui::exchange_radio(dx, kSourceGrid, m_source);
  ui::exchange_text(dx, kConstant, m_constant);
  ui::exchange_radio(dx, kAsIs, m_relation);
  ui::exchange_text(dx, kReference, m_reference);
}

void CSecondSourceDlg::OnBrowse() {
  UpdateData(true);
  std::string path;
  if (choose_file(this, true, path)) {
    m_file = path;
    if (!path.empty()) RememberDirectory(folder_of(path).c_str(), kDirGrids);
  }
  UpdateData(false);
}

int CSecondSourceDlg::OnSet() {
  UpdateData(true);
  const int count = row_count(this, kRows);
  // The row has to exist both in the control and in entries. Otherwise nothing is changed and
  // kLayerRowBeyond is returned.
  if (count <= 0 || m_row >= count || m_row < 0 || m_row >= static_cast<int>(entries.size())) {
    UpdateData(false);
    return kLayerRowBeyond;
  }
  CGridLayerItem& e = *entries[static_cast<size_t>(m_row)];
  if (m_source == 1) {
    // Constant and file exclude each other here: setting one clears the other, so a constant
    // attribute layer carries no file, unlike a constant geometry layer.
    e.value = m_constant;
    e.file_name.clear();
  } else {
    e.value = 0;
    e.file_name = m_file;
  }
  e.kind = m_source + 2 * m_relation;
  e.reference = m_reference;
  delete_row(item(kRows), m_row);
  insert_row(item(kRows), m_row, layer_row(e.number, file_title(e.file_name), e.kind, e.value));
  // Moves to the next level so that rows can be filled one after the other; at the last level it
  // stays there. The file name is cleared so that the next Set does not take over the same file
  // unnoticed.
  m_row += 1;
  ClampRow();
  m_file.clear();
  UpdateData(false);
  return kStatusSuccess;
}

void CSecondSourceDlg::OnClear() {
  UpdateData(true);
  const int row = selected_row(this, kRows);
  if (row >= 0 && row < static_cast<int>(entries.size())) {
    CGridLayerItem& e = *entries[static_cast<size_t>(row)];
    e.file_name.clear();
    e.value = 0;
    e.kind = 0;
    e.reference = 0;
    delete_row(item(kRows), row);
    insert_row(item(kRows), row, layer_row(e.number, "", 0, 0));
  }
  UpdateData(false);
}

void CSecondSourceDlg::OnOK() {
  if (!UpdateData(true)) return;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CSecondSourceDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

int CSecondSourceDlg::Run(const std::string& name, int levels, int columns, int rows, GridLayerList** slot) {
  CSecondSourceDlg dlg(name, levels, columns, rows, slot);
  if (dlg.DoModal() != ui::kIdOk) return kLayerCancelled;
  GridLayerList* loaded = nullptr;
  int status = kStatusSuccess;
  dlg.LoadLayerList(&loaded, &status);
  if (status != kStatusSuccess) {
    // The list already in the slot stays.
    ShowMessage(status, kShowMessageBox, 0, nullptr);
    // LoadLayerList leaves a partly filled list behind on failure, so it is released here and not
    // there.
    VMfree_grid_layer_list(&loaded);
    return status;
  }
  VMfree_grid_layer_list(slot);
  *slot = loaded;
  return status;
}

void CSecondSourceDlg::LoadLayerList(GridLayerList** out, int* status) {
  if (m_fieldName.empty()) DefaultFieldName();
  if (m_description.empty()) m_description = text_of(kMsgDefaultDescription);
  const int n = static_cast<int>(entries.size());
  *status = VMnew_grid_layer_list(kAttributeList, n, out);
  if (*status != kStatusSuccess) return;
  GridLayerList* list = *out;
  std::snprintf(list->name, sizeof list->name, "%s", m_fieldName.c_str());
  std::snprintf(list->description, sizeof list->description, "%s", m_description.c_str());
  std::snprintf(list->units, sizeof list->units, "%s", m_units.c_str());
  list->fill_value = m_fill;
  for (int i = 0; i < n && *status == kStatusSuccess; ++i) {
    const CGridLayerItem& e = *entries[static_cast<size_t>(i)];
    // The reference is stored for every kind here, while the geometry list stores it only for the
    // relative ones.
    list->reference_levels[i] = static_cast<int>(e.reference);
    list->kinds[i] = e.kind;
    if (e.kind == 1 || e.kind == 3) {
      list->layer_values[i] = e.value;
    } else {
      *status = load_layer_file(list, i, e.file_name);
      if (*status != kStatusSuccess && *status != kStatusNoMemory) *status = kLayerUnreadable;
    }
  }
}

// ===== CCreateDatasetDlg ==========================================================================

namespace {

// The buttons are not in the order of the mode numbers: button 0 is mode 1, button 1 is mode 0,
// button 2 is mode 2. radio_of_mode is the inverse, and the two have to be changed together.
constexpr int kModeOfRadio[3] = {1, 0, 2};

int radio_of_mode(int mode) { return mode == 1 ? 0 : mode == 0 ? 1 : 2; }

}  // namespace

CCreateDatasetDlg::CCreateDatasetDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  VMsuspend_redraw();
  on(kResample, ui::Notify::Clicked, [this] {
    UpdateData(true);
    EnableModeControls();
    UpdateData(false);
  });
  on(kSurfaces, ui::Notify::Clicked, [this] { OnSurfaces(); });
  on(kAttributes, ui::Notify::Clicked, [this] { OnAttributes(); });
  on(kExisting, ui::Notify::Clicked, [this] { OnSourceChanged(); });
  on(kNew, ui::Notify::Clicked, [this] { OnSourceChanged(); });
  on(kDatasets, ui::Notify::SelChange, [this] { OnDatasetChosen(); });
  for (int id : {kModeBlock, kModeStep, kModeInterpolate})
    on(id, ui::Notify::Clicked, [this] {
      UpdateData(true);
      // m_mode indexes a table of three, so it is limited to 0 to 2 first in case the group
      // delivers something else. The mode goes straight to params, which OnValueEdited reads for
      // its lower limit.
      params.mode = kModeOfRadio[std::clamp(m_mode, 0, 2)];
      UpdateData(false);
    });
  on(kRowsGiven, ui::Notify::Clicked, [this] {
    UpdateData(true);
    params.rows_given = m_rowsGiven;
    EnableDlgItem(kRows, m_rowsGiven != 0);
    UpdateData(false);
  });
  on(kColumnsGiven, ui::Notify::Clicked, [this] {
    UpdateData(true);
    params.columns_given = m_columnsGiven;
    EnableDlgItem(kColumns, m_columnsGiven != 0);
    UpdateData(false);
  });
  on(kRows, ui::Notify::KillFocus, [this] { OnValueEdited(true); });
  on(kColumns, ui::Notify::KillFocus, [this] { OnValueEdited(false); });
  on(kName, ui::Notify::KillFocus, [this] {
    UpdateData(true);
    if (m_name.empty()) MakeDefaultDatasetName(m_name);
    UpdateData(false);
  });
}

CCreateDatasetDlg::~CCreateDatasetDlg() { VMresume_redraw(); }

void CCreateDatasetDlg::EnableModeControls() {
  // Everything is switched with the resample box first, and then the two count fields are disabled
  // again unless their own box is checked. The reverse order would enable them regardless of those
  // boxes.
  const bool on = m_resample != 0;
  for (int id : {kModeBlock, kModeStep, kModeInterpolate, kRowsGiven, kColumnsGiven, kRows, kColumns, kModeFrame})
    EnableDlgItem(id, on);
  if (on) {
    if (!m_rowsGiven) EnableDlgItem(kRows, false);
    if (!m_columnsGiven) EnableDlgItem(kColumns, false);
  }
}

bool CCreateDatasetDlg::OnInitDialog() {
  FillDialogListsFromResource(this, IDD);
  m_resample = params.resample;
  m_rowsGiven = params.rows_given;
  m_columnsGiven = params.columns_given;
  m_rows = params.rows;
  m_columns = params.columns;
  // An unknown mode falls back to 2, so that the radio group and params agree from the start.
  if (params.mode != 0 && params.mode != 1 && params.mode != 2) params.mode = 2;
  m_mode = radio_of_mode(params.mode);
  EnableModeControls();
  Dataset* current = nullptr;
  int st = 0;
  VMget_workspace(&workspace, &st);
  if (workspace && VMget_current_dataset(&current, &st) == kStatusSuccess && current) {
    FillDatasetCombo(&item(kDatasets), &st);
    m_dataset = item(kDatasets).cur_sel() >= 0 ? item(kDatasets).item_text(item(kDatasets).cur_sel()) : "";
    m_source = 0;
    EnableDlgItem(kName, false);
    EnableDlgItem(kSurfaceRows, false);
    EnableDlgItem(kSurfaces, false);
    dataset = current;
    if (current->grid && current->grid->type == kGridStructured) {
      auto* g = static_cast<StructuredGrid*>(current->grid);
      // The third dimension counts the levels, the first the columns and the second the rows.
      // levels then sets the number of rows in the attribute dialog.
      levels = static_cast<int>(g->dims[2]);
      columns = static_cast<int>(g->dims[0]);
      rows = static_cast<int>(g->dims[1]);
    }
    use_existing = 1;
  } else {
    // Without a current dataset only a new one can be made. use_existing is not set in this
    // branch, so the caller has to set it to 0 before Run, as OnVolumeFromGrids does.
    EnableDlgItem(kExisting, false);
    EnableDlgItem(kDatasets, false);
    m_source = 1;
    EnableDlgItem(kSurfaceRows, true);
    EnableDlgItem(kSurfaces, true);
    columns = rows = 0;
    set_focus(kName);
  }
  // A new dataset needs surfaces, so OK stays disabled until OnSurfaces has loaded a list.
  if (m_source == 1) EnableDlgItem(ui::kIdOk, false);
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CCreateDatasetDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_radio(dx, kExisting, m_source);
  ui::exchange_text(dx, kName, m_name);
  ui::exchange_check(dx, kResample, m_resample);
  ui::exchange_radio(dx, kModeBlock, m_mode);
  ui::exchange_check(dx, kRowsGiven, m_rowsGiven);
  ui::exchange_text(dx, kRows, m_rows);
  ui::exchange_check(dx, kColumnsGiven, m_columnsGiven);
  ui::exchange_text(dx, kColumns, m_columns);
  ui::exchange_combo_string(dx, kDatasets, m_dataset);
}

void CCreateDatasetDlg::OnSourceChanged() {
  UpdateData(true);
  const bool existing = m_source == 0;
  EnableDlgItem(kDatasets, existing);
  EnableDlgItem(kName, !existing);
  EnableDlgItem(kSurfaceRows, !existing);
  EnableDlgItem(kSurfaces, !existing);
  use_existing = existing ? 1 : 0;
  UpdateData(false);
}

void CCreateDatasetDlg::OnDatasetChosen() {
  UpdateData(true);
  Dataset* chosen = nullptr;
  if (VMfind_dataset(workspace, m_dataset.c_str(), 0, &chosen) && chosen && chosen->grid &&
      chosen->grid->type == kGridStructured) {
    auto* g = static_cast<StructuredGrid*>(chosen->grid);
    levels = static_cast<int>(g->dims[2]);
    columns = static_cast<int>(g->dims[0]);
    rows = static_cast<int>(g->dims[1]);
    dataset = chosen;
  }
  use_existing = 1;
  UpdateData(false);
}

void CCreateDatasetDlg::OnValueEdited(bool for_rows) {
  UpdateData(true);
  int& v = for_rows ? m_rows : m_columns;
  // Mode 2 needs at least 2 rows or columns, the other modes 1: a 1 typed in mode 2 becomes 2. The
  // corrected value goes to both the field and params.
  v = std::max(v, params.mode == 2 ? 2 : 1);
  (for_rows ? params.rows : params.columns) = v;
  UpdateData(false);
}

// Gives the child dialogs the name of the dataset being worked on. For a new dataset it is never
// passed on empty without first asking for a default, and the result is kept in m_name.
std::string CCreateDatasetDlg::PassedName() {
  if (m_source == 1) {
    if (m_name.empty()) MakeDefaultDatasetName(m_name);
    return m_name;
  }
  return m_dataset;
}

void CCreateDatasetDlg::FillLayerRows(ui::Control* control, const GridLayerList* list) {
  if (!control || !list || list->two_levels) return;
  for (int i = 0; i < list->layer_count; ++i) {
    const int kind = list->kinds ? list->kinds[i] : 0;
    double value = list->layer_values[i];
    // Only constant levels entered in working units are converted. Attribute lists have
    // working_units set to 0 by the command before building, and their values are shown as they
    // are.
    if ((kind == 1 || kind == 3) && list->working_units) VMstorage_z_to_working(static_cast<float>(value), &value);
    const std::string title = list->file_names[i] ? file_title(list->file_names[i]) : "";
    insert_row(*control, i, layer_row(i, title, kind, value));
  }
}

void CCreateDatasetDlg::OnSurfaces() {
  UpdateData(true);
  const std::string name = PassedName();
  if (CSourceFileDlg::Run(name, levels, columns, rows, &geometry, false) == kStatusSuccess) {
    empty_rows(item(kSurfaceRows));
    FillLayerRows(&item(kSurfaceRows), geometry);
    // The loaded surfaces now decide the number of levels. The attribute dialog opens with that
    // many rows, and the next visit to the surface dialog offers this number for the next layer.
    levels = geometry->layer_count;
    EnableDlgItem(ui::kIdOk, true);
  }
  UpdateData(false);
}

void CCreateDatasetDlg::OnAttributes() {
  UpdateData(true);
  const std::string name = PassedName();
  // The attribute dialog has one row for each level, so with no level known the button does
  // nothing.
  if (levels != 0 && CSecondSourceDlg::Run(name, levels, columns, rows, &attributes) == kStatusSuccess) {
    empty_rows(item(kAttributeRows));
    FillLayerRows(&item(kAttributeRows), attributes);
  }
  UpdateData(false);
}

void CCreateDatasetDlg::OnOK() {
  if (!UpdateData(true)) return;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CCreateDatasetDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

int CCreateDatasetDlg::Run() {
  levels = 0;
  dataset = nullptr;
  workspace = nullptr;
  if (DoModal() != ui::kIdOk) return kLayerCancelled;
  // The mode, the two check boxes and the counts were copied to params by their handlers; the
  // resample flag is taken over only here, after OK.
  params.resample = m_resample;
  return kStatusSuccess;
}

// ===== commands ==========================================================================

void OnVolumeFromGridLayers(int* status) {
  ShowStatus(kMsgVolumeFromLayers, kShowStatusBar);
  GridLayerList* list = nullptr;
  *status = CSourceFileDlg::Run("", 0, 0, 0, &list, false);
  if (*status == kStatusSuccess) {
    const LayerSamplingParams params{0, 2, 1, 1, 3, 3};
    VMbuild_volume_from_grids(list, &params, status);
  }
  VMfree_grid_layer_list(&list);
}

void OnVolumeFromGrids(int* status) {
  // The dialog object lives to the end of the command, so the redraw suspension begun in its
  // constructor also covers the building below.
  CCreateDatasetDlg dlg;
  ShowStatus(kMsgVolumeFromGrids, kShowStatusBar);
  dlg.params = LayerSamplingParams{0, 2, 1, 1, 3, 3};
  dlg.geometry = nullptr;
  dlg.attributes = nullptr;
  dlg.use_existing = 0;
  *status = dlg.Run();
  if (*status == kStatusSuccess) {
    // The surfaces are built first, and the attributes only if that succeeded. With an existing
    // dataset the surface step is skipped and *status is still the success of Run.
    if (!dlg.use_existing && dlg.geometry) {
      dlg.geometry->working_units = 1;
      VMbuild_volume_from_grids(dlg.geometry, &dlg.params, status);
    }
    if (dlg.attributes && *status == kStatusSuccess) {
      dlg.attributes->working_units = 0;
      Workspace* ws = nullptr;
      // No status is passed here or to VMset_current_dataset, so *status keeps describing the
      // build.
      VMget_workspace(&ws, nullptr);
      if (dlg.m_source == 0 && ws) {
        Dataset* chosen = nullptr;
        VMfind_dataset(ws, dlg.m_dataset.c_str(), 0, &chosen);
        // VMbuild_attribute_field is not given a dataset, so the one chosen in the dialog is made
        // current first.
        if (chosen) VMset_current_dataset(chosen, nullptr);
      }
      VMbuild_attribute_field(dlg.attributes, &dlg.params, status);
      // Made current again so the frame's dataset list shows the new field's dataset.
      if (ws && ws->current) VMset_current_dataset(ws->current, nullptr);
    }
  }
  // Reached after cancel, failure and success alike. The dialog does not release the two lists in
  // its destructor body, so this command has to.
  VMfree_grid_layer_list(&dlg.geometry);
  VMfree_grid_layer_list(&dlg.attributes);
}

void OnZonesFromLayerFiles(int* status) {
  ShowStatus(kMsgZonesFromFiles, kShowStatusBar);
  Workspace* ws = nullptr;
  if (VMget_workspace(&ws, status) != kStatusSuccess) return;
  // Zones are stored in an existing dataset, so an empty workspace is refused before the dialog
  // opens.
  if (ws->ndatasets == 0 || !ws->datasets) {
    // Nothing to classify.
    *status = kStatusNoDataset;
    ShowMessage(*status, kShowMessageBox, 0, nullptr);
    return;
  }
  CLayerFilesDlg dlg;
  Dataset* target = nullptr;
  GridLayerList* list = nullptr;
  *status = dlg.Run(ws, &target, &list);
  if (*status == kStatusSuccess) {
    if (target) {
      VMbuild_zone_field(target, list, status);
      // A separate status is used for the switch of the current dataset, so the caller still
      // receives the result of the build.
      int st = 0;
      if (*status == kStatusSuccess) VMset_current_dataset(target, &st);
    } else {
      *status = kStatusNoDataset;
    }
  }
  VMfree_grid_layer_list(&list);
}
