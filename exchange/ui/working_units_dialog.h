// The working-units command (32907) and its dialog (template 232).
//
// The dialog offers two modes: units from a file (a coordinate-system file,
// a workspace file whose working-units section is read, or a design file
// whose working units give the scale) or direct entry of unit names,
// storage units per working unit and the origin. OnWorkingUnits applies
// the choice to the working-units setting (model/working_units.h).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/core/dialog.h"

class CWorkingUnitsDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 232;
  enum : int {
    kIdcFromFile = 1557,
    kIdcDirect = 1558,
    kIdcUnitsFile = 1559,
    kIdcBrowse = 1560,
    kIdcXyName = 1561,
    kIdcZName = 1562,
    kIdcXyStorage = 1563,
    kIdcZStorage = 1564,
    kIdcOriginX = 1565,
    kIdcOriginY = 1566,
    kIdcOriginZ = 1574,
    kIdcDirectGroup = 1679,
  };

  explicit CWorkingUnitsDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  int m_mode = 1;  // 0 from a file, 1 direct entry
  std::string m_unitsFile;
  std::string m_xyUnitName;
  std::string m_zUnitName;
  float m_xyStorageUnits = 100.0f;
  float m_zStorageUnits = 100.0f;
  float m_originX = 0.0f;
  float m_originY = 0.0f;
  float m_originZ = 0.0f;

 private:
  void EnableModeControls();
  void CheckStorageUnits(int id);
  void OnBrowse();
};

// What the working-units command needs from the workspace and design-file
// readers; an empty function counts as "not such a file".
struct WorkingUnitsFileReaders {
  // Reads the working-units section of a workspace file; 28433 on success.
  std::function<int(const char* path)> load_workspace_units;
  // Scale (storage units per working unit), unit name and origin of a
  // design file; 28433 when the file is a design file that could be read.
  std::function<int(const char* path, double* scale, std::string& unit_name, double origin[3])> design_file_scale;
};
WorkingUnitsFileReaders& working_units_file_readers();

// Applies a dialog's result to the working-units setting (steps of the
// command after OK).
void ApplyWorkingUnits(const CWorkingUnitsDlg& dialog);
// The command: runs the dialog and applies the result on OK.
void OnWorkingUnits();
