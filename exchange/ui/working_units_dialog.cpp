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

constexpr int kDirectIds[] = {CWorkingUnitsDlg::kIdcXyName,    CWorkingUnitsDlg::kIdcZName,
                              CWorkingUnitsDlg::kIdcXyStorage, CWorkingUnitsDlg::kIdcZStorage,
                              CWorkingUnitsDlg::kIdcOriginX,   CWorkingUnitsDlg::kIdcOriginY,
                              CWorkingUnitsDlg::kIdcOriginZ,   1567, 1568, 1569, 1570, 1571, 1572, 1573,
                              CWorkingUnitsDlg::kIdcDirectGroup};

std::string text_of(int code) {
  std::string s;
  LoadMessageString(code, s);
  return s;
}

void set_diagonals(WorkingUnits& u) {
  u.W[0] = u.W[5] = u.xy_storage_units;
  u.W[10] = u.z_storage_units;
  u.S[0] = u.S[5] = 1.0f / u.xy_storage_units;
  u.S[10] = 1.0f / u.z_storage_units;
}

}  // namespace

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
  UpdateData(false);
  EnableModeControls();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CWorkingUnitsDlg::DoDataExchange(ui::DataExchange& dx) {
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
  const float current = id == kIdcXyStorage ? u.xy_storage_units : u.z_storage_units;
  (id == kIdcXyStorage ? m_xyStorageUnits : m_zStorageUnits) = current;
  SetDlgItemText(id, ui::format_exchange_float(current));
  ShowMessage(kStatusBadUnitCount, kShowMessageBox, 0, nullptr);
  set_focus(id);
}

void CWorkingUnitsDlg::OnBrowse() {
  const std::string ws_name = text_of(kTextWorkspaceFilesName), ws_ext = text_of(kTextWorkspaceFilesExt);
  const std::string cs_name = text_of(kTextCoordSysFilesName), cs_ext1 = text_of(kTextCoordSysFilesExt1),
                    cs_ext2 = text_of(kTextCoordSysFilesExt2);
  const std::string dg_name = text_of(kTextDesignFilesName), dg_ext = text_of(kTextDesignFilesExt);
  const std::string all = text_of(kTextAllFilesName);
  ui::FileDialogRequest request;
  request.open = true;
  request.filter = ws_name + " (*." + ws_ext + ")|*." + ws_ext + "|" + cs_name + " (*." + cs_ext1 + ",*." + cs_ext2 +
                   ")|*." + cs_ext1 + ";*." + cs_ext2 + "|" + dg_name + " (*." + dg_ext + ")|*." + dg_ext + "|" + all +
                   " (*.*)|*.*||";
  request.default_extension = ws_ext;
  request.flags = ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnHideReadOnly;
  request.parent = this;
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (!result.accepted || result.paths.empty()) return;
  m_unitsFile = result.paths.front();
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
    if (!(d.m_xyStorageUnits > 0.0f) || !(d.m_zStorageUnits > 0.0f)) return;  // the dialog refuses these
    VMunload_coordinate_system();
    u.units_flags = 0;
    u.xy_unit_name = d.m_xyUnitName;
    u.z_unit_name = d.m_zUnitName;
    u.xy_storage_units = d.m_xyStorageUnits;
    u.z_storage_units = d.m_zStorageUnits;
    u.origin[0] = d.m_originX;
    u.origin[1] = d.m_originY;
    u.origin[2] = d.m_originZ;
    set_diagonals(u);
    return;
  }
  const char* file = d.m_unitsFile.c_str();
  const WorkingUnitsFileReaders& readers = working_units_file_readers();
  if (IsWorkspaceFileName(file)) {
    if (readers.load_workspace_units && readers.load_workspace_units(file) == kStatusSuccess &&
        u.xy_storage_units > 0.0f && u.z_storage_units > 0.0f)
      set_diagonals(u);
    return;
  }
  if (VMload_coordinate_system(file) == 0) {
    float W[16];
    int code = 0;
    if (VMworking_to_storage_matrix(W, "", &code) != kStatusSuccess || W[0] == 0.0f || W[10] == 0.0f) return;
    std::copy(W, W + 16, u.W);
    u.xy_storage_units = W[0];
    u.z_storage_units = W[10];
    u.origin[0] = W[3];
    u.origin[1] = W[7];
    u.origin[2] = W[11];
    std::string xv, xu, yv, yu, zv, zu;
    const float zero[3] = {0, 0, 0};
    if (VMformat_point_parts(xv, xu, yv, yu, zv, zu, zero, "", &code) == kStatusSuccess) {
      u.xy_unit_name = xu;
      u.z_unit_name = zu;
    }
    // S is the full inverse of W, so storage-to-working undoes the
    // translation too; a W that cannot be inverted keeps the reciprocal scales.
    float S[16];
    if (InvertMatrix4(S, u.W) == 0) {
      std::copy(S, S + 16, u.S);
    } else {
      u.S[0] = u.S[5] = 1.0f / W[0];
      u.S[10] = 1.0f / W[10];
    }
    u.units_file = d.m_unitsFile;
    u.units_flags = 1;
    return;
  }
  double scale = 0.0, origin[3] = {0, 0, 0};
  std::string unit_name;
  if (readers.design_file_scale && readers.design_file_scale(file, &scale, unit_name, origin) == kStatusSuccess &&
      scale > 0.0) {
    u.xy_storage_units = u.z_storage_units = static_cast<float>(scale);
    u.xy_unit_name = u.z_unit_name = unit_name;
    for (int a = 0; a < 3; ++a) u.origin[a] = static_cast<float>(origin[a]);
    set_diagonals(u);
  }
}

void OnWorkingUnits() {
  CWorkingUnitsDlg dialog;
  if (dialog.DoModal() == ui::kIdOk) ApplyWorkingUnits(dialog);
}
