/*
 * Edits a copy of the working-units setting in a modal dialog and applies it only after OK.
 * Opening the dialog copies the setting into its members, data exchange moves them to and from the
 * controls, and the mode decides which controls are enabled. ApplyWorkingUnits then takes the
 * typed values, or hands the chosen file to the reader for its kind. The workspace and design-file
 * readers are hooks in one shared object, to be installed before the command runs; a hook left
 * empty makes its kind of file have no effect.
 */
#include "exchange/ui/working_units_dialog.h"

#include <cstdio>

#include "model/matrix.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"

namespace ui = quandor::ui;

namespace {

// Enabled in direct mode only. A direct-entry control left out of this list would stay enabled in
// file mode.
constexpr int kDirectIds[] = {CWorkingUnitsDlg::kIdcXyName,    CWorkingUnitsDlg::kIdcZName,
                              CWorkingUnitsDlg::kIdcXyStorage, CWorkingUnitsDlg::kIdcZStorage,
                              CWorkingUnitsDlg::kIdcOriginX,   CWorkingUnitsDlg::kIdcOriginY,
                              CWorkingUnitsDlg::kIdcOriginZ,   1567, 1568, 1569, 1570, 1571, 1572, 1573,
                              CWorkingUnitsDlg::kIdcDirectGroup};

std::string working_units_text(int code) {
  std::string s;
  LoadMessageString(code, s);
  return s;
}

// Sets the scale diagonals of the two matrices, S holding the reciprocals of W: 100 storage units
// give 100 in W and 0.01 in S. Both counts must be above 0, which the caller checks, because they
// are divisors here.
void set_diagonals(WorkingUnits& u) {
  u.W[0] = u.W[5] = u.xy_storage_units;
  u.W[10] = u.z_storage_units;
  u.S[0] = u.S[5] = 1.0f / u.xy_storage_units;
  u.S[10] = 1.0f / u.z_storage_units;
}

}  // namespace

// Built on first use and returned by reference, so a reader assigned through it is the one
// ApplyWorkingUnits finds later.
WorkingUnitsFileReaders& working_units_file_readers() {
  static WorkingUnitsFileReaders readers;
  return readers;
}

CWorkingUnitsDlg::CWorkingUnitsDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kIdcFromFile, ui::Notify::Clicked, [this] {
    m_mode = 0;
    EnableModeControls();
  });
  on(kIdcDirect, ui::Notify::Clicked, [this] {
    m_mode = 1;
    EnableModeControls();
  });
  on(kIdcBrowse, ui::Notify::Clicked, [this] { OnBrowse(); });
  on(kIdcXyStorage, ui::Notify::KillFocus, [this] { CheckStorageUnits(kIdcXyStorage); });
  on(kIdcZStorage, ui::Notify::KillFocus, [this] { CheckStorageUnits(kIdcZStorage); });
}

bool CWorkingUnitsDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  const WorkingUnits& u = VMworking_units();
  m_mode = u.system_loaded ? 0 : 1;
  m_unitsFile = u.units_file;
  m_xyUnitName = u.xy_unit_name;
  m_zUnitName = u.z_unit_name;
  m_xyStorageUnits = u.xy_storage_units;
  m_zStorageUnits = u.z_storage_units;
  m_originX = u.origin[0];
  m_originY = u.origin[1];
  m_originZ = u.origin[2];
  // The members must be filled by now: this copies them into the controls, and the enabling after
  // it goes by m_mode.
  UpdateData(false);
  EnableModeControls();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CWorkingUnitsDlg::DoDataExchange(ui::DataExchange& dx) {
  // m_mode is the position in the radio group that starts at this button, so the order of the two
  // buttons fixes what 0 and 1 mean.
  ui::exchange_radio(dx, kIdcFromFile, m_mode);
  ui::exchange_text(dx, kIdcUnitsFile, m_unitsFile);
  ui::exchange_text(dx, kIdcXyName, m_xyUnitName);
  ui::exchange_text(dx, kIdcZName, m_zUnitName);
  ui::exchange_text(dx, kIdcXyStorage, m_xyStorageUnits);
  ui::exchange_text(dx, kIdcZStorage, m_zStorageUnits);
  ui::exchange_text(dx, kIdcOriginX, m_originX);
  ui::exchange_text(dx, kIdcOriginY, m_originY);
  ui::exchange_text(dx, kIdcOriginZ, m_originZ);
}

void CWorkingUnitsDlg::EnableModeControls() {
  const bool file = m_mode == 0;
  EnableDlgItem(kIdcUnitsFile, file);
  EnableDlgItem(kIdcBrowse, file);
  for (int id : kDirectIds) EnableDlgItem(id, !file);
  if (ui::Control* group = GetDlgItem(kIdcDirectGroup)) group->show(!file);
}

// Leaving a storage-unit edit with a value that is not above 0 puts the
// setting's value back, says why and keeps the focus there.
void CWorkingUnitsDlg::CheckStorageUnits(int id) {
  double value = 0.0;
  if (ui::parse_double(GetDlgItemText(id), value) && value > 0.0) return;
  const WorkingUnits& u = VMworking_units();
  // The value comes from the setting, not from the last good entry: with 100 in the setting,
  // typing 50 and later 0 brings back 100.
  const float current = id == kIdcXyStorage ? u.xy_storage_units : u.z_storage_units;
  (id == kIdcXyStorage ? m_xyStorageUnits : m_zStorageUnits) = current;
  // Corrected before the message box opens, so if the box makes the edit lose focus again, the
  // check finds the restored value.
  SetDlgItemText(id, ui::format_exchange_float(current));
  ShowMessage(kStatusBadUnitCount, kShowMessageBox, 0, nullptr);
  set_focus(id);
}

void CWorkingUnitsDlg::OnBrowse() {
  ui::FileDialogRequest request;
  request.open = true;
  request.filter = WorkingUnitsFileFilter();
  request.default_extension = working_units_text(kTextDesignFilesExt);
  request.flags = ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnHideReadOnly;
  request.parent = this;
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (!result.accepted || result.paths.empty()) return;
  m_unitsFile = result.paths.front();
  // Only this control is written; a full UpdateData(false) would overwrite what the user has typed
  // in the others.
  SetDlgItemText(kIdcUnitsFile, m_unitsFile);
}

void CWorkingUnitsDlg::OnOK() {
  if (!UpdateData(true)) return;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CWorkingUnitsDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

void ApplyWorkingUnits(const CWorkingUnitsDlg& d) {
  WorkingUnits& u = VMworking_units();
  if (d.m_mode == 1) {
    // The dialog refuses counts that are not above 0; the setting does too.
    const float origin[3] = {d.m_originX, d.m_originY, d.m_originZ};
    VMset_direct_working_units(d.m_xyUnitName, d.m_zUnitName, d.m_xyStorageUnits, d.m_zStorageUnits, origin);
    return;
  }
  const char* file = d.m_unitsFile.c_str();
  const WorkingUnitsFileReaders& readers = working_units_file_readers();
  // Decided by the name alone: such a file is not tried as another kind, even when reading it
  // fails.
  if (IsWorkspaceFileName(file)) {
    // The reader gets only the path and fills the setting itself, which u refers to, so the counts
    // are tested after it has run.
    if (readers.load_workspace_units && readers.load_workspace_units(file) == kStatusSuccess &&
        u.xy_storage_units > 0.0f && u.z_storage_units > 0.0f)
      set_diagonals(u);
    return;
  }
  // A failure here is no error yet; the file may still be a design file.
  if (VMuse_coordinate_system_file(file) == kStatusSuccess) return;
  double scale = 0.0, origin[3] = {0, 0, 0};
  std::string unit_name;
  if (readers.design_file_scale && readers.design_file_scale(file, &scale, unit_name, origin) == kStatusSuccess &&
      scale > 0.0) {
    // A design file has a single scale and unit name, used for both xy and z.
    const float o[3] = {static_cast<float>(origin[0]), static_cast<float>(origin[1]), static_cast<float>(origin[2])};
    VMset_direct_working_units(unit_name, unit_name, static_cast<float>(scale), static_cast<float>(scale), o);
  }
}

std::string WorkingUnitsFileFilter() {
  const std::string dg_ext = working_units_text(kTextDesignFilesExt), dw_ext1 = working_units_text(kTextDrawingFilesExt1),
                    dw_ext2 = working_units_text(kTextDrawingFilesExt2), ws_ext = working_units_text(kTextWorkspaceFilesExt),
                    cs_ext1 = working_units_text(kTextCoordSysFilesExt1), cs_ext2 = working_units_text(kTextCoordSysFilesExt2);
  auto one = [](const std::string& name, const std::string& ext) { return name + " (*." + ext + ")|*." + ext + "|"; };
  // The label shows a comma between the two patterns, but the pattern part needs a semicolon:
  // "(*.a,*.b)|*.a;*.b|".
  auto two = [](const std::string& name, const std::string& a, const std::string& b) {
    return name + " (*." + a + ",*." + b + ")|*." + a + ";*." + b + "|";
  };
  return one(working_units_text(kTextDesignFilesName), dg_ext) + two(working_units_text(kTextDrawingFilesName), dw_ext1, dw_ext2) +
         one(working_units_text(kTextWorkspaceFilesName), ws_ext) + two(working_units_text(kTextCoordSysFilesName), cs_ext1, cs_ext2) +
         working_units_text(kTextAllFilesName) + " (*.*)|*.*||";
}

void OnWorkingUnits() {
  CWorkingUnitsDlg dialog;
  if (dialog.DoModal() == ui::kIdOk) ApplyWorkingUnits(dialog);
}
