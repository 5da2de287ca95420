// The scattered-point import dialog (see point_import_dialog.h).
#include "exchange/ui/point_import_dialog.h"

#include <cstdlib>
#include <filesystem>

#include "dialog_kit/dialog_helpers.h"
#include "dialog_kit/multi_column_list.h"
#include "exchange/points/number_text.h"
#include "exchange/points/point_file.h"
#include "exchange/points/sample_files.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "platform/hooks/hooks.h"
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

// Shows a reader's refusal (its text names the file, line and column).
void show_text(const std::string& text) {
  quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
}

bool read_number(const std::string& text, double& v) {
  std::size_t a = 0, b = text.size();
  while (a < b && quandor::exchange::is_space(text[a])) ++a;
  while (b > a && quandor::exchange::is_space(text[b - 1])) --b;
  return a < b && quandor::exchange::scan_real(text.data() + a, text.data() + b, v) == text.data() + b;
}

// A row of a table as the preview shows it.
std::string preview_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "  |  " : "") + fields[i];
  return line;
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
  on(kMissingValue, ui::Notify::Change, [this] { m_missingValue = GetDlgItemText(kMissingValue); });
  for (int combo : {kXColumn, kYColumn, kZColumn})
    on(combo, ui::Notify::SelChange, [this, combo] { OnAxisChanged(combo); });
}

void CScatterImportDlg::new_default_name() {
  MakeDefaultDatasetName(m_datasetName);
}

bool CScatterImportDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  new_default_name();
  current_row_ = 0;
  for (int id : std::initializer_list<int>{kColumnNameLabel, kColumnName, kRemoveColumn, kRemoveFile, kImport, ui::kIdOk,
                                          kXColumn, kYColumn, kZColumn})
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
  ui::exchange_text(dx, kMissingValue, m_missingValue);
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
  std::string where = file.path;
  if (file.wells.size() > 1)
    where = quandor::status::format_message(kTextMoreWells, "%s%zu", file.path.c_str(), file.wells.size() - 1);
  for (const CScatterColumnNode& c : file.columns)
    list.AppendRow(MultiColumnList::JoinCells({where, std::to_string(c.column), std::to_string(file.data_lines), c.name}));
}

void CScatterImportDlg::rebuild_rows() {
  MultiColumnList(this, kList).Clear();
  for (const CScatterFileNode& f : files_) add_rows(f);
}

// The X, Y and Z combos and the first rows of a file: a table's columns to
// choose from; nothing to choose for point files and wells.
void CScatterImportDlg::show_file(std::size_t file) {
  shown_file_ = file;
  const CScatterFileNode* f = file < files_.size() ? &files_[file] : nullptr;
  const bool table = f && (f->form == SampleForm::kCsv || f->form == SampleForm::kGslib);
  const int combos[3] = {kXColumn, kYColumn, kZColumn};
  for (int a = 0; a < 3; ++a) {
    ui::Control& combo = item(combos[a]);
    combo.reset_content();
    if (table) {
      for (const std::string& name : f->names) combo.add_string(name);
      combo.set_cur_sel(a == 0 ? f->x : a == 1 ? f->y : f->z);
    }
    EnableDlgItem(combos[a], table);
  }
  ui::Control& rows = item(kFirstRows);
  rows.reset_content();
  if (f)
    for (const std::string& line : f->preview) rows.add_string(line);
}

void CScatterImportDlg::OnAxisChanged(int combo) {
  if (shown_file_ >= files_.size()) return;
  CScatterFileNode& f = files_[shown_file_];
  const int chosen = item(combo).cur_sel();
  int& axis = combo == kXColumn ? f.x : combo == kYColumn ? f.y : f.z;
  // A column is one axis at most: the axis that had it gives it up.
  for (int* other : {&f.x, &f.y, &f.z})
    if (other != &axis && *other == chosen) *other = axis;
  axis = chosen;
  // The values are the columns that are no axis.
  f.columns.clear();
  for (std::size_t c = 0; c < f.names.size(); ++c) {
    const int column = static_cast<int>(c);
    if (column != f.x && column != f.y && column != f.z) f.columns.push_back({f.names[c], column + 1});
  }
  rebuild_rows();
  show_file(shown_file_);
  current_row_ = 0;
  for (int id : {kColumnNameLabel, kColumnName, kRemoveColumn}) EnableDlgItem(id, false);
  show_buttons();
}

void CScatterImportDlg::add_table(const std::string& path, SampleForm form) {
  SampleTableScan scan;
  std::string why;
  const int code = ScanSampleTable(path.c_str(), form, scan, &why);
  if (code != kStatusSuccess) {
    if (why.empty())
      ShowMessage(code, kShowMessageBox, 0, nullptr);
    else
      show_text(why);
    return;
  }
  if (scan.names.size() < 4) {
    show_text(quandor::status::format_message(kStatusSampleTooFewColumns, "%s%zu", path.c_str(), scan.names.size()));
    return;
  }
  CScatterFileNode node;
  node.path = path;
  node.form = form;
  node.data_lines = scan.rows;
  node.column_count = static_cast<int>(scan.names.size());
  node.names = scan.names;
  // Unguessed axes take the first columns no other axis has.
  int* axes[3] = {&scan.x, &scan.y, &scan.z};
  for (int a = 0, next = 0; a < 3; ++a) {
    if (*axes[a] >= 0) continue;
    while (next == scan.x || next == scan.y || next == scan.z) ++next;
    *axes[a] = next++;
  }
  node.x = scan.x, node.y = scan.y, node.z = scan.z;
  for (std::size_t c = 0; c < scan.names.size(); ++c) {
    const int column = static_cast<int>(c);
    if (column != node.x && column != node.y && column != node.z) node.columns.push_back({scan.names[c], column + 1});
  }
  if (form == SampleForm::kGslib) node.preview.push_back(scan.title);
  node.preview.push_back(preview_line(scan.names));
  for (const auto& row : scan.first_rows) node.preview.push_back(preview_line(row));
  files_.push_back(node);
  add_rows(files_.back());
}

void CScatterImportDlg::add_wells(const std::vector<std::string>& paths) {
  CScatterFileNode node;
  node.form = SampleForm::kLas;
  for (const std::string& path : paths) {
    LasWellScan scan;
    std::string why;
    const int code = ScanLasFile(path.c_str(), scan, &why);
    if (code != kStatusSuccess) {
      if (why.empty())
        ShowMessage(code, kShowMessageBox, 0, nullptr);
      else
        show_text(why);
      continue;  // the other wells stay
    }
    node.data_lines += scan.rows;
    // One row per curve over all wells, in the order first seen.
    for (const std::string& curve : scan.curves) {
      bool listed = false;
      for (const CScatterColumnNode& c : node.columns) listed |= c.name == curve;
      if (!listed) {
        node.columns.push_back({curve, static_cast<int>(node.columns.size()) + 1});
        node.names.push_back(curve);
      }
    }
    node.preview.push_back(scan.well + "  (" + path + ")");
    node.wells.push_back(std::move(scan));
  }
  if (node.wells.empty() || node.columns.empty()) return;
  node.path = node.wells.front().path;
  node.column_count = static_cast<int>(node.columns.size());
  files_.push_back(node);
  add_rows(files_.back());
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
  request.filter = point_import_text(kTextPointFilesName) + " (*." + ext + ")|*." + ext + "|" +
                   point_import_text(kTextCsvFiles) + " (*.csv)|*.csv|" + point_import_text(kTextGslibFiles) +
                   " (*.gslib)|*.gslib|" + point_import_text(kTextLasFiles) + " (*.las)|*.las|" +
                   point_import_text(kTextAllFilesName) + " (*.*)|*.*||";
  request.default_extension = ext;
  request.flags = ui::kOfnHideReadOnly | ui::kOfnShowHelp | ui::kOfnPathMustExist | ui::kOfnFileMustExist |
                  ui::kOfnAllowMultiSelect;
  request.parent = this;
  // A new Add starts over: files and rows both.
  files_.clear();
  MultiColumnList(this, kList).Clear();
  current_row_ = 0;
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (result.accepted) AddFiles(result.paths);
  show_file(0);
  show_buttons();
  set_focus(ui::kIdOk);
}

void CScatterImportDlg::AddFiles(const std::vector<std::string>& paths) {
  ui::WaitCursor wait;
  // The dialog gives each chosen file's whole path (blanks in names too).
  // The LAS files among them are the wells of one dataset.
  std::vector<std::string> wells;
  for (const std::string& path : paths) {
    const SampleForm form = DetectSampleForm(path.c_str());
    if (form == SampleForm::kLas) {
      wells.push_back(path);
      continue;
    }
    if (form != SampleForm::kPointText) {
      add_table(path, form);
      continue;
    }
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
  if (!wells.empty()) add_wells(wells);
  show_file(0);
  show_buttons();
}

void CScatterImportDlg::OnListSelect() {
  current_row_ = MultiColumnList(this, kList).SelectedRow();
  std::size_t f = 0, c = 0;
  if (!node_of_row(current_row_, &f, &c)) return;
  m_columnName = files_[f].columns[c].name;
  SetDlgItemText(kColumnName, m_columnName);
  if (f != shown_file_) show_file(f);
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
  show_file(0);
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
    if (file.form != SampleForm::kPointText) {
      if (file.columns.empty()) continue;
      const int code = import_samples(file, name);
      if (code != kStatusSuccess) {
        result = code;
        taken = code == kStatusNameExists;
        break;
      }
      taken = true;
      continue;
    }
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

// A table or the wells of one entry into one point dataset.
int CScatterImportDlg::import_samples(const CScatterFileNode& file, const std::string& name) {
  SampleChoice choice;
  if (file.form == SampleForm::kGslib && !read_number(m_missingValue, choice.missing)) {
    ShowMessage(kMessageMissingNotNumber, kShowMessageBox, 0, "%s", m_missingValue.c_str());
    return kMessageMissingNotNumber;
  }
  SampleSet set;
  std::string why;
  int code = kStatusSuccess;
  if (file.form == SampleForm::kLas) {
    std::vector<std::string> paths;
    for (const LasWellScan& well : file.wells) {
      paths.push_back(well.path);
      if (well.has_xy && well.has_reference) continue;
      // The file does not say where the well is: the user does, or the
      // import stops.
      CWellLocationDlg ask(well, this);
      if (ask.DoModal() != ui::kIdOk) return kStatusCancelled;
      choice.places.push_back({well.path, ask.x, ask.y, ask.reference});
    }
    // The curves by their mnemonics, whatever the user named the columns.
    for (const CScatterColumnNode& c : file.columns) choice.curves.push_back(file.names[static_cast<std::size_t>(c.column - 1)]);
    code = ReadLasWells(paths, choice, set, &why);
  } else {
    choice.x = file.x, choice.y = file.y, choice.z = file.z;
    for (const CScatterColumnNode& c : file.columns) choice.values.push_back(c.column - 1);
    code = ReadSampleTable(file.path.c_str(), file.form, choice, set, &why);
  }
  if (code == kStatusSuccess) {
    // The names the user gave the columns.
    for (std::size_t c = 0; c < file.columns.size() && c < set.names.size(); ++c) set.names[c] = file.columns[c].name;
    const std::int64_t imported = set.points.count, left_out = set.left_out;
    code = ImportSampleSet(set, file.path.c_str(), name.c_str(), &why);
    if (code == kStatusSuccess && left_out > 0)
      quandor::hooks::ui().set_status_text(0, SampleLeftOutText(name.c_str(), imported, left_out));
  }
  if (code != kStatusSuccess && code != kStatusNameExists) {
    if (why.empty())
      ShowMessage(code, kShowMessageBox, 0, nullptr);
    else
      show_text(why);
  }
  return code;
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
  show_file(0);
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

CWellLocationDlg::CWellLocationDlg(const LasWellScan& well, ui::Window* parent)
    : ui::Dialog(IDD, parent), well_(well) {}

bool CWellLocationDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  SetDlgItemText(kWell, well_.well + "  (" + well_.path + ")");
  if (well_.has_xy) {
    SetDlgItemText(kX, quandor::exchange::real_text(well_.x));
    SetDlgItemText(kY, quandor::exchange::real_text(well_.y));
  }
  if (well_.has_reference) SetDlgItemText(kReference, quandor::exchange::real_text(well_.reference));
  return true;
}

void CWellLocationDlg::OnOK() {
  double* out[3] = {&x, &y, &reference};
  const int ids[3] = {kX, kY, kReference};
  for (int i = 0; i < 3; ++i) {
    const std::string text = GetDlgItemText(ids[i]);
    if (!read_number(text, *out[i])) {
      ShowMessage(kMessageNotNumber, kShowMessageBox, 0, "%s", text.c_str());
      set_focus(ids[i]);
      return;
    }
  }
  EndDialog(ui::kIdOk);
}
