// The scattered-point import dialog (see point_import_dialog.h).
#include "exchange/ui/point_import_dialog.h"

#include <cstdlib>
#include <filesystem>

#include "dialog_kit/dialog_helpers.h"
#include "dialog_kit/multi_column_list.h"
#include "exchange/points/point_file.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "platform/ui/frame/application.h"

namespace ui = quandor::ui;

namespace {

std::string point_import_text(int id) {
  std::string s;
  LoadMessageString(id, s);
  return s;
}

// Statuses the import has shown already (in a message box, with the name
// or the path).
bool shown_by_import(int code) {
  return code == kStatusNameExists || code == kStatusPointFileEmpty || code == kStatusPointFileBadLine ||
         code == kStatusPointFileBadValue || code == kStatusPointFileBadNumber || code == kStatusBeyondReach;
}

}  // namespace

CScatterImportDlg::CScatterImportDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kAdd, ui::Notify::Clicked, [this] { OnAdd(); });
  on(kRemoveColumn, ui::Notify::Clicked, [this] { OnRemoveColumn(); });
  on(kRemoveFile, ui::Notify::Clicked, [this] { OnRemoveFile(); });
  on(kImport, ui::Notify::Clicked, [this] { OnImportButton(); });
  on(kList, ui::Notify::SelChange, [this] { OnListSelect(); });
  on(kList, ui::Notify::DoubleClicked, [this] {
    OnListSelect();
    OnRemoveColumn();
  });
  on(kColumnName, ui::Notify::Change, [this] { OnColumnNameChanged(); });
  on(kDatasetName, ui::Notify::Change, [this] { m_datasetName = GetDlgItemText(kDatasetName); });
}

void CScatterImportDlg::new_default_name() {
  MakeDefaultDatasetName(m_datasetName);
}

bool CScatterImportDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  new_default_name();
  current_row_ = 0;
  for (int id : std::initializer_list<int>{kColumnNameLabel, kColumnName, kRemoveColumn, kRemoveFile, kImport, ui::kIdOk})
    EnableDlgItem(id, false);
  UpdateData(false);
  FillDialogListsFromResource(this, IDD);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CScatterImportDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kDatasetName, m_datasetName);
  ui::exchange_text(dx, kColumnName, m_columnName);
  ui::validate_max_chars(dx, m_columnName, 100);
}

int CScatterImportDlg::row_count() const {
  MultiColumnList list(const_cast<CScatterImportDlg*>(this), kList);
  return list.RowCount();
}

bool CScatterImportDlg::node_of_row(int row, std::size_t* file, std::size_t* column) const {
  if (row < 0) return false;
  std::size_t r = static_cast<std::size_t>(row);
  for (std::size_t f = 0; f < files_.size(); ++f) {
    if (r < files_[f].columns.size()) {
      *file = f;
      *column = r;
      return true;
    }
    r -= files_[f].columns.size();
  }
  return false;
}

void CScatterImportDlg::add_rows(const CScatterFileNode& file) {
  MultiColumnList list(this, kList);
  for (const CScatterColumnNode& c : file.columns)
    list.AppendRow(MultiColumnList::JoinCells(
        {file.path, std::to_string(c.column), std::to_string(file.data_lines), c.name}));
}

// Import, OK and Remove file while rows remain; Add while there are none.
void CScatterImportDlg::show_buttons() {
  const bool rows = row_count() > 0;
  EnableDlgItem(kImport, rows);
  EnableDlgItem(ui::kIdOk, rows);
  EnableDlgItem(kRemoveFile, rows);
  EnableDlgItem(kAdd, !rows);
}

void CScatterImportDlg::OnAdd() {
  ui::FileDialogRequest request;
  request.open = true;
  const std::string ext = point_import_text(kTextPointFilesExt);
  request.filter = point_import_text(kTextPointFilesName) + " (*." + ext + ")|*." + ext + "|" + point_import_text(kTextAllFilesName) +
                   " (*.*)|*.*||";
  request.default_extension = ext;
  request.flags = ui::kOfnHideReadOnly | ui::kOfnShowHelp | ui::kOfnPathMustExist | ui::kOfnFileMustExist |
                  ui::kOfnAllowMultiSelect;
  request.parent = this;
  // A new Add starts over: files and rows both.
  files_.clear();
  MultiColumnList(this, kList).Clear();
  current_row_ = 0;
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (result.accepted) {
    ui::WaitCursor wait;
    // The dialog gives each chosen file's whole path (blanks in names too).
    for (const std::string& path : result.paths) {
      PointFileScan scan;
      if (ScanPointFile(path.c_str(), scan) != 0) break;  // the files before it stay
      CScatterFileNode node;
      node.path = path;
      node.data_lines = scan.data_lines;
      node.column_count = scan.columns();
      node.header_words = scan.header_words;
      // A file whose data does not begin with a number is no point file
      // (an image under a point file's name, a table with a header line
      // that is no "*" line): it lists nothing, and the user is told why.
      if (!scan.starts_with_number()) {
        if (scan.first_word_is_text())
          ShowMessage(kStatusPointFileWordFirst, kShowMessageBox, 0, "%s%lld%s", path.c_str(),
                      static_cast<long long>(scan.first_data_line), scan.first_word.c_str());
        else
          ShowMessage(kStatusPointFileNotText, kShowMessageBox, 0, "%s", path.c_str());
        continue;
      }
      // A file without a complete record of x, y, z and a value lists
      // nothing: say so rather than leave the list silently empty.
      if (scan.header_words == 0 && node.column_count < 4) {
        ShowMessage(kStatusPointFileEmpty, kShowMessageBox, 0, "%s", path.c_str());
        continue;
      }
      if (scan.header_words > 0) {
        int number = 1;
        for (const std::string& name : scan.header_names) node.columns.push_back({name, number++});
      } else {
        // Named after the file: points.xyz gives points_1, points_2, ...
        const std::string stem = std::filesystem::path(path).stem().string();
        for (int b = 1; b <= node.column_count - 3; ++b) node.columns.push_back({stem + "_" + std::to_string(b), b});
      }
      files_.push_back(node);
      add_rows(files_.back());
    }
  }
  show_buttons();
  set_focus(ui::kIdOk);
}

void CScatterImportDlg::OnListSelect() {
  current_row_ = MultiColumnList(this, kList).SelectedRow();
  std::size_t f = 0, c = 0;
  if (!node_of_row(current_row_, &f, &c)) return;
  m_columnName = files_[f].columns[c].name;
  SetDlgItemText(kColumnName, m_columnName);
  for (int id : {kColumnNameLabel, kColumnName, kRemoveColumn}) EnableDlgItem(id, true);
}

void CScatterImportDlg::OnColumnNameChanged() {
  std::size_t f = 0, c = 0;
  if (!node_of_row(current_row_, &f, &c)) return;
  m_columnName = GetDlgItemText(kColumnName);
  if (m_columnName.size() > 100) m_columnName = CutName(m_columnName, 100);
  files_[f].columns[c].name = m_columnName;
  MultiColumnList(this, kList).SetCell(current_row_, 3, m_columnName);
}

void CScatterImportDlg::OnRemoveColumn() {
  std::size_t f = 0, c = 0;
  m_columnName.clear();
  SetDlgItemText(kColumnName, "");
  if (node_of_row(current_row_, &f, &c)) {
    MultiColumnList(this, kList).DeleteRow(current_row_);
    // The file keeps its number of columns: the reader steps over them all.
    files_[f].columns.erase(files_[f].columns.begin() + static_cast<std::ptrdiff_t>(c));
  }
  for (int id : {kColumnNameLabel, kColumnName, kRemoveColumn}) EnableDlgItem(id, false);
  show_buttons();
}

void CScatterImportDlg::OnRemoveFile() {
  std::size_t f = 0, c = 0;
  m_columnName.clear();
  SetDlgItemText(kColumnName, "");
  // The file of the current row, whichever row that is.
  if (node_of_row(current_row_, &f, &c)) {
    MultiColumnList list(this, kList);
    std::size_t first = 0;
    for (std::size_t i = 0; i < f; ++i) first += files_[i].columns.size();
    for (std::size_t i = 0; i < files_[f].columns.size(); ++i) list.DeleteRow(static_cast<int>(first));
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(f));
  }
  current_row_ = 0;
  for (int id : {kColumnNameLabel, kColumnName, kRemoveColumn}) EnableDlgItem(id, false);
  show_buttons();
  EnableDlgItem(kAdd, true);
}

int CScatterImportDlg::Import() {
  ui::WaitCursor wait;
  int result = kStatusSuccess;
  // The first file takes the dialog's name, each next one a new default
  // name; a name is taken once a dataset has it.
  std::string name = m_datasetName;
  bool taken = false;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (taken) {
      MakeDefaultDatasetName(name);
      taken = false;
    }
    const CScatterFileNode& file = files_[i];
    if (file.header_words > 0 && file.header_words != file.column_count) {
      ShowMessage(kMessageHeaderMismatch, kShowMessageBox, 0, "%s", file.path.c_str());
      result = kMessageHeaderMismatch;
      break;
    }
    const int value_columns = (file.header_words > 0 ? file.header_words : file.column_count) - 3;
    if (value_columns < 1) break;
    if (file.columns.empty()) continue;  // every column removed
    std::vector<const char*> names;
    std::vector<int> numbers;
    for (const CScatterColumnNode& c : file.columns) {
      names.push_back(c.name.c_str());
      numbers.push_back(c.column);
    }
    int code = kStatusSuccess;
    ImportPointFiles(file.path.c_str(), name.c_str(), names.data(), numbers.data(), value_columns,
                     static_cast<int>(numbers.size()), &code);
    if (code != kStatusSuccess) {
      // A failing import says so and stops. A name already in use is not
      // offered again.
      if (!shown_by_import(code)) ShowMessage(code, kShowMessageBox, 0, nullptr);
      result = code;
      taken = code == kStatusNameExists;
      break;
    }
    taken = true;
  }
  // A default name no dataset took is free for the next import.
  if (!taken) GiveBackDefaultDatasetName(name);
  last_status_ = result;
  return result;
}

void CScatterImportDlg::Reset() {
  new_default_name();
  current_row_ = 0;
  m_columnName.clear();
  files_.clear();
  MultiColumnList(this, kList).Clear();
  UpdateData(false);
  for (int id : std::initializer_list<int>{kImport, ui::kIdOk, kColumnNameLabel, kColumnName, kRemoveColumn, kRemoveFile})
    EnableDlgItem(id, false);
  EnableDlgItem(kAdd, true);
}

void CScatterImportDlg::OnImportButton() {
  m_datasetName = GetDlgItemText(kDatasetName);
  Import();
  Reset();
  SetDlgItemText(ui::kIdCancel, point_import_text(kTextClose));
}

void CScatterImportDlg::OnOK() {
  m_datasetName = GetDlgItemText(kDatasetName);
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
  Import();
}

void CScatterImportDlg::OnCancel() {
  // The name offered and not used is free for the next import.
  GiveBackDefaultDatasetName(GetDlgItemText(kDatasetName));
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

int OnImportPointFiles() {
  CScatterImportDlg dlg;
  dlg.DoModal();
  return dlg.last_status();
}
