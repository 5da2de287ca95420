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
// The list is the platform's multi-column list (dialog_kit's
// MultiColumnList): row r belongs to the r-th column over all files in
// order. Its selection (Notify::SelChange) makes a row current and shows
// its name for editing; a double click removes that row's column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  };
  static constexpr int kMessageHeaderMismatch = 28682;
  static constexpr int kTextPointFilesExt = 28680;
  static constexpr int kTextPointFilesName = 28681;
  static constexpr int kTextClose = 28533;

  explicit CScatterImportDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  // The buttons and notifications (public for tests that drive them).
  void OnAdd();
  void OnRemoveColumn();
  void OnRemoveFile();
  void OnImportButton();
  void OnListSelect();
  void OnColumnNameChanged();

  // Imports every file; the first failing status (shown), else 28433.
  int Import();
  // Empties the list and the files and takes a new default name.
  void Reset();

  const std::vector<CScatterFileNode>& files() const { return files_; }
  int current_row() const { return current_row_; }
  int last_status() const { return last_status_; }

  std::string m_datasetName;
  std::string m_columnName;

 private:
  // The file and column of list row `row`; false when there is none.
  bool node_of_row(int row, std::size_t* file, std::size_t* column) const;
  int row_count() const;
  void add_rows(const CScatterFileNode& file);
  void show_buttons();
  void new_default_name();

  std::vector<CScatterFileNode> files_;
  int current_row_ = 0;
  int last_status_ = 28433;
};

// Command 32866: runs the dialog; returns its last import's status (28433
// when nothing was imported).
int OnImportPointFiles();
