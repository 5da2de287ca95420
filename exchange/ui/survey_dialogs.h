// The survey file dialogs.
//
// CAdfExportDlg (template 209, command 32789) writes a structured dataset
// to a survey file: the user chooses the dataset, a range of slabs along one
// axis, the loop order of the other two axes, which coordinates and
// attribute fields are written and in which order, and the file; Export
// writes and stays open for the next export, Export and Close writes and
// ends the dialog, Reset starts over.
//
// CAdfImportDlg (template 243, command 32897) reads a survey file's header
// as soon as the file is chosen, shows the grid it describes, and builds
// the dataset on Import.
//
// The order rules of the export's two lists (include, exclude, move up and
// down) are the free functions below, so they can be checked on their own.
#pragma once

#include <string>
#include <vector>

#include "exchange/survey/grid_exchange.h"
#include "platform/ui/core/dialog.h"

struct Dataset;

// Orders of one list's rows: 0 not written, 1.. the row's position among the
// written rows. Each returns true when it changed something.
// The row becomes written, after every other written row.
bool AdfOrderInclude(std::vector<int>& orders, int row);
// The row is no longer written; the rows after it move up one place.
bool AdfOrderExclude(std::vector<int>& orders, int row);
// The written row moves one place up (down); the row that held that place
// takes the old one. Orders stay within 1..written rows.
bool AdfOrderMoveUp(std::vector<int>& orders, int row);
bool AdfOrderMoveDown(std::vector<int>& orders, int row);

class CAdfExportDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 209;
  enum : int {
    kIdcDataset = 1175,
    kIdcAxis = 1674,
    kIdcFirst = 1106,
    kIdcLast = 1108,
    kIdcMinimum = 1104,
    kIdcMaximum = 1105,
    kIdcHigherOuter = 1671,
    kIdcLowerOuter = 1672,
    kIdcCoordinates = 1316,
    kIdcCoordinateInclude = 1678,
    kIdcCoordinateExclude = 1679,
    kIdcCoordinateUp = 1019,
    kIdcCoordinateDown = 1021,
    kIdcAttributes = 1317,
    kIdcAttributeInclude = 1682,
    kIdcAttributeExclude = 1683,
    kIdcAttributeUp = 1020,
    kIdcAttributeDown = 1022,
    kIdcFile = 1232,
    kIdcBrowse = 1213,
    kIdcExport = 3,
    kIdcReset = 4,
    kIdcExportClose = 1688,
  };

  explicit CAdfExportDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  const AdfExportOptions& options() const { return options_; }
  Dataset* dataset() const { return dataset_; }
  // The browse button opens its first file dialog of the run in the
  // remembered directory of survey files; this resets that (tests).
  static void ResetFirstUseForTesting();

 private:
  void Reset();
  void SetSlabAxis(int axis);
  void ShowRange();
  void LeaveFirst();
  void LeaveLast();
  void FillLists();
  void ShowRows(int list);
  void ShowRadios(int list);
  void Change(int list, bool (*rule)(std::vector<int>&, int));
  void CheckFile();
  void Browse();
  bool Export();
  int Maximum() const;

  Dataset* dataset_ = nullptr;
  AdfExportOptions options_;
  std::vector<int> coordinate_orders_;  // X, Y, Z
};

class CAdfImportDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 243;
  enum : int {
    kIdcFile = 1668,
    kIdcBrowse = 1213,
    kIdcName = 1677,
    kIdcDescription = 1670,
    kIdcAxis = 1674,
    kIdcCountI = 1671,
    kIdcCountJ = 1672,
    kIdcCountK = 1673,
    kIdcOrder = 1678,
    kIdcImport = 3,
    kIdcReset = 4,
    kIdcImportClose = 1688,
  };

  explicit CAdfImportDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  const AdfImportSettings& settings() const { return settings_; }
  static void ResetFirstUseForTesting();

 private:
  void Clear();
  void FileChosen(std::string path);
  // Shows what the header read gave (read), or empties those fields (a file
  // that was not read shows nothing as if it were).
  void ShowHeader(bool read);
  bool Import();
  void Browse();

  AdfImportSettings settings_;
  std::string last_read_;
};

// The commands: open the dialogs.
void OnExportSurveyFile();
void OnImportSurveyFile();
