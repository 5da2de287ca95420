// The scattered-point import dialog (template 184, command 32866): the user
// adds point files; each is scanned for its data lines, its columns and
// the names of a "*" header line, and listed one row per value column
// ("%s\t%d\t%d\t%s": path, column, data lines, name). Columns and files can
// be renamed and removed and the dataset named; Import (or OK) makes one
// point dataset per file (ImportPointFiles, exchange/points/point_file.h),
// the first under the dialog's name, the others under new default names.
// Import leaves the dialog open and empty, its Cancel button reading
// "Close".
//
// Besides point files the dialog reads CSV and GSLIB tables and LAS well
// logs (exchange/points/sample_files.h). A table lists one row per column
// that is not X, Y or Z; the X, Y and Z columns are chosen in their combos
// (guessed from the names first), and the first rows of the file of the
// current row are shown. GSLIB samples holding the missing-value code are
// left out. All LAS files of one Add are one entry and become one point
// dataset; it lists one row per curve, and a well whose file gives no
// location or reference elevation is asked for them at the import.
//
// The list is the platform's multi-column list (dialog_kit's
// MultiColumnList): row r belongs to the r-th column over all files in
// order. Its selection (Notify::SelChange) makes a row current and shows
// its name for editing; a double click removes that row's column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/points/sample_files.h"
#include "platform/ui/core/dialog.h"

struct CScatterColumnNode {
  std::string name;
  int column = 0;  // value column, 1 = the first value after x, y, z
};

struct CScatterFileNode {
  std::string path;
  std::vector<CScatterColumnNode> columns;
  std::int64_t data_lines = 0;
  int column_count = 0;  // words per data line, x, y and z included
  int header_words = 0;  // words of its "*" line; 0 without one
  SampleForm form = SampleForm::kPointText;
  // Tables: every column's name, the X, Y and Z columns (from 0) and the
  // first rows as the file writes them. Wells: the curves' mnemonics (a
  // column node's number counts from 1 into them).
  std::vector<std::string> names;
  int x = -1, y = -1, z = -1;
  std::vector<std::string> preview;
  // LAS: the wells, one file each (path is the first).
  std::vector<LasWellScan> wells;
};

class CScatterImportDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 184;
  enum : int {
    kAdd = 101,
    kDatasetName = 1170,
    kColumnName = 1233,
    kColumnNameLabel = 1680,
    kList = 1316,
    kRemoveColumn = 1214,
    kRemoveFile = 1215,
    kImport = 3,
    kXColumn = 1701,
    kYColumn = 1703,
    kZColumn = 1705,
    kMissingValue = 1707,
    kFirstRows = 1709,
  };
  static constexpr int kMessageHeaderMismatch = 28682;
  static constexpr int kTextPointFilesExt = 28680;
  static constexpr int kTextPointFilesName = 28681;
  static constexpr int kTextClose = 28533;
  static constexpr int kMessageMissingNotNumber = 28666;
  static constexpr int kTextMoreWells = 28668;
  static constexpr int kTextCsvFiles = 28677;
  static constexpr int kTextGslibFiles = 28678;
  static constexpr int kTextLasFiles = 28679;

  explicit CScatterImportDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  // The buttons and notifications (public for tests that drive them).
  void OnAdd();
  // What Add does with the files chosen: scans and lists them.
  void AddFiles(const std::vector<std::string>& paths);
  void OnRemoveColumn();
  void OnRemoveFile();
  void OnImportButton();
  void OnListSelect();
  void OnColumnNameChanged();
  void OnAxisChanged(int combo);

  // Imports every file; the first failing status (shown), else 28433.
  int Import();
  // Empties the list and the files and takes a new default name.
  void Reset();

  const std::vector<CScatterFileNode>& files() const { return files_; }
  int current_row() const { return current_row_; }
  int last_status() const { return last_status_; }

  std::string m_datasetName;
  std::string m_columnName;
  std::string m_missingValue = "-999";

 private:
  // The file and column of list row `row`; false when there is none.
  bool node_of_row(int row, std::size_t* file, std::size_t* column) const;
  int row_count() const;
  void add_rows(const CScatterFileNode& file);
  void show_buttons();
  void new_default_name();
  void rebuild_rows();
  void show_file(std::size_t file);
  void add_table(const std::string& path, SampleForm form);
  void add_wells(const std::vector<std::string>& paths);
  int import_samples(const CScatterFileNode& file, const std::string& name);
  // The file whose columns and first rows are shown.
  std::size_t shown_file_ = 0;

  std::vector<CScatterFileNode> files_;
  int current_row_ = 0;
  int last_status_ = 28433;
};

// Asks for the location of a well whose LAS file gives none (template
// 190): X, Y and the reference elevation, filled with what the file gives.
class CWellLocationDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 190;
  enum : int { kWell = 1710, kX = 1711, kY = 1712, kReference = 1713 };
  static constexpr int kMessageNotNumber = 28666;
  CWellLocationDlg(const LasWellScan& well, quandor::ui::Window* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  double x = 0, y = 0, reference = 0;

 private:
  const LasWellScan& well_;
};

// Command 32866: runs the dialog; returns its last import's status (28433
// when nothing was imported).
int OnImportPointFiles();
