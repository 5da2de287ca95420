/*
 * Edits the global axis annotation through a working copy, m_settings. The constructor and
 * OnInitDialog fill the copy, the control handlers change it as a control is left or clicked, and
 * OnOK writes it back and stores it in the workspace, while OnCancel drops it. Spacings pass
 * through two scales measured at the workspace box, one shared by x and y and one for z:
 * multiplied for display, divided when typed. Run shows the dialog with redraw suspended and
 * redraws the views after OK.
 */
#include "views/tools/axis_annotation_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dialog_kit/dialog_helpers.h"
#include "model/redraw_suspend.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "shading/ui/color_pick_dialog.h"
#include "views/ogl_view_list.h"

namespace ui = quandor::ui;

namespace {
constexpr int kSpacingIds[3] = {CAxisAnnotationDlg::kXSpacing, CAxisAnnotationDlg::kYSpacing,
                                CAxisAnnotationDlg::kZSpacing};
constexpr int kDigitIds[3] = {CAxisAnnotationDlg::kXDigits, CAxisAnnotationDlg::kYDigits,
                              CAxisAnnotationDlg::kZDigits};
constexpr int kOnIds[3] = {CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn, CAxisAnnotationDlg::kZOn};
// The controls of each axis that follow its check box.
constexpr int kAxisControls[3][4] = {{1427, 1433, 1428, 1436}, {1429, 1434, 1430, 1003}, {1432, 1435, 1431, 1005}};

Workspace* workspace() {
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  return ws;
}
}  // namespace

double AxisUnitScale(double storage_min, double storage_max, double working_min, double working_max) {
  const double storage = storage_max - storage_min;
  const double working = working_max - working_min;
  // The negated comparison also catches NaN. A ratio that is zero or not finite gives 1 too,
  // because OnSpacingKillFocus divides by the result. Storage 0 to 10 against working 0 to 1000
  // gives 100.
  if (!(std::fabs(storage) > 0.0) || !std::isfinite(working / storage) || working / storage == 0.0) return 1.0;
  return working / storage;
}

double AxisWorkingScale(const double box[6], int axis) {
  double lo[3] = {box[0], box[1], box[2]};
  double hi[3] = {box[3], box[4], box[5]};
  // An inverted extent counts as flat too. For z from 5 to 5 the second point is put at 5 +
  // max(10000, 5) = 10005, so the scale is measured over 10000 units.
  if (!(hi[axis] > lo[axis])) {
    // A step large beside the coordinate, so that the working units' text
    // does not round it away.
    std::copy(lo, lo + 3, hi);
    hi[axis] = lo[axis] + std::max(10000.0, std::fabs(lo[axis]));
  }
  // The results start as the storage values, so a conversion that writes nothing gives a scale of
  // 1.
  double wlo[3] = {lo[0], lo[1], lo[2]}, whi[3] = {hi[0], hi[1], hi[2]};
  VMstorage_to_working_via_text(lo, wlo);
  VMstorage_to_working_via_text(hi, whi);
  return AxisUnitScale(lo[axis], hi[axis], wlo[axis], whi[axis]);
}

CAxisAnnotationDlg::CAxisAnnotationDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  // Without a workspace the members keep their defaults until OnInitDialog. With one, the
  // annotation is marked valid as soon as the dialog is built, before OK or Cancel.
  if (workspace()) {
    g_axisAnnotation.GetSettings(&m_settings);
    for (int a = 0; a < 3; ++a) {
      m_digits[a] = m_settings.label_precision[a];
      m_on[a] = m_settings.axis_on[a] ? 1 : 0;
    }
    m_textScale = m_settings.label_scale;
    m_displayUnits = m_settings.display_units;
    m_level = m_settings.level;
    m_settings.valid = 1;
    g_axisAnnotation.SetSettings(m_settings);
  }
  on(kTextScale, ui::Notify::KillFocus, [this] {
    UpdateData(true);
    // A text scale of zero is replaced by 1 and shown again.
    if (m_textScale == 0.0f) m_textScale = 1.0f;
    m_settings.label_scale = m_textScale;
    UpdateData(false);
  });
  on(kLevel, ui::Notify::KillFocus, [this] {
    UpdateData(true);
    // The workspace keeps the level as one of the 64 layers (0 for none):
    // a larger value would not come back from the file.
    m_level = std::clamp(m_level, 0, 64);
    m_settings.level = static_cast<std::uint8_t>(m_level);
    UpdateData(false);
  });
  on(kDisplayUnits, ui::Notify::Clicked, [this] {
    UpdateData(true);
    m_settings.display_units = m_displayUnits ? 1 : 0;
  });
  // The axis index is captured by value, since the handlers run long after the loop has ended.
  for (int a = 0; a < 3; ++a) {
    on(kSpacingIds[a], ui::Notify::KillFocus, [this, a] { OnSpacingKillFocus(a); });
    on(kOnIds[a], ui::Notify::Clicked, [this, a] { OnAxisCheck(a); });
    on(kDigitIds[a], ui::Notify::KillFocus, [this, a] {
      UpdateData(true);
      m_settings.label_precision[a] = m_digits[a];
    });
  }
  on(kFont, ui::Notify::Clicked, [] { g_axisAnnotation.ChooseLabelFont(); });
  on(kRefresh, ui::Notify::Clicked, [this] {
    UpdateData(true);
    UpdateData(false);
  });
}

double CAxisAnnotationDlg::StorageExtent(int axis) const {
  double box[6];
  return CAxisAnnotation::DefaultBox(box) ? box[axis + 3] - box[axis] : 0.0;
}

bool CAxisAnnotationDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  g_axisAnnotation.GetSettings(&m_settings);
  m_xyScale = m_zScale = 1.0;
  double box[6];
  if (CAxisAnnotation::DefaultBox(box)) {
    m_xyScale = AxisWorkingScale(box, 0);
    m_zScale = AxisWorkingScale(box, 2);
  }
  // The dialog shows what the annotation keeps, with or without a
  // workspace.
  m_displayUnits = m_settings.display_units ? 1 : 0;
  m_level = m_settings.level;
  m_textScale = m_settings.label_scale;
  for (int a = 0; a < 3; ++a) {
    m_on[a] = m_settings.axis_on[a] ? 1 : 0;
    // A stored spacing of 50 at a scale of 0.1 is shown as 5; y uses the scale measured along x.
    m_spacing[a] = static_cast<float>(m_settings.tick_spacing[a] * (a == 2 ? m_zScale : m_xyScale));
    m_digits[a] = m_settings.label_precision[a];
  }
  PackColorWordVec(m_settings.color, &m_colorWord);
  PaintDlgItemSwatch(this, kSwatch, m_colorWord);
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CAxisAnnotationDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_check(dx, kDisplayUnits, m_displayUnits);
  ui::exchange_text(dx, kLevel, m_level);
  ui::exchange_text(dx, kTextScale, m_textScale);
  // Stops after the first axis whose exchange fails, so the controls of later axes are not read
  // after an error.
  for (int a = 0; a < 3 && !dx.failed(); ++a) {
    ui::exchange_check(dx, kOnIds[a], m_on[a]);
    ui::exchange_text(dx, kSpacingIds[a], m_spacing[a]);
    ui::exchange_text(dx, kDigitIds[a], m_digits[a]);
  }
}

void CAxisAnnotationDlg::OnSpacingKillFocus(int a) {
  UpdateData(true);
  if (m_spacing[a] != 0.0f) {
    // The spacing is shown in working units; the annotation keeps storage
    // units, so the typed value is converted back.
    const double scale = a == 2 ? m_zScale : m_xyScale;
    // The inverse of the step in OnInitDialog: 5 typed at a scale of 0.1 is kept as 50. The scale
    // cannot be zero, as AxisUnitScale never returns that.
    m_settings.tick_spacing[a] = static_cast<float>(m_spacing[a] / scale);
  } else {
    m_settings.tick_spacing[a] = static_cast<float>(StorageExtent(a));
    m_spacing[a] = m_settings.tick_spacing[a];
  }
  UpdateData(false);
}

void CAxisAnnotationDlg::EnableAxis(int a, bool on) {
  for (int id : kAxisControls[a]) EnableDlgItem(id, on);
}

void CAxisAnnotationDlg::OnAxisCheck(int a) {
  UpdateData(true);
  m_settings.axis_on[a] = m_on[a];
  EnableAxis(a, m_on[a] != 0);
}

void CAxisAnnotationDlg::OnLButtonDown(ui::Point client) {
  PickColorWord(client.x, client.y, GetDlgItem(kSwatch), m_colorWord);
  const double k = 1.0 / 255.0;
  // The lowest byte of the word is component 0, so 0x0000FF gives 1, 0, 0; the fourth component is
  // fixed at 1.
  m_settings.color[0] = static_cast<float>((m_colorWord & 0xFF) * k);
  m_settings.color[1] = static_cast<float>(((m_colorWord >> 8) & 0xFF) * k);
  m_settings.color[2] = static_cast<float>(((m_colorWord >> 16) & 0xFF) * k);
  m_settings.color[3] = 1.0f;
  ui::Dialog::OnLButtonDown(client);
}

void CAxisAnnotationDlg::OnPaint() { PaintDlgItemSwatch(this, kSwatch, m_colorWord); }

// Takes m_settings as the handlers left it; the controls are not read again here.
void CAxisAnnotationDlg::OnOK() {
  m_settings.valid = 1;
  g_axisAnnotation.SetSettings(m_settings);
  // The workspace keeps what was confirmed, so that its file brings the
  // annotation back when it is opened again.
  g_axisAnnotation.StoreInWorkspace();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CAxisAnnotationDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

void CAxisAnnotationDlg::Run(int* status) {
  // Suspend and resume must stay paired around the modal loop. RedrawAll comes after the resume,
  // outside the suspension.
  VMsuspend_redraw();
  const int result = DoModal();
  VMresume_redraw();
  // The axes are a setting of every view: the views show what OK set at
  // once instead of at their next redraw, which may be long in coming.
  if (result == ui::kIdOk) COglViewList::RedrawAll();
  if (status) *status = result == ui::kIdOk ? 28433 : 28435;
}

void OnAxisAnnotation() {
  CAxisAnnotationDlg dlg;
  int status = 0;
  dlg.Run(&status);
}
