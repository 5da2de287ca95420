/*
 * Cuts a tetrahedral copy of the current dataset by a plane or by a field value, previews the cut
 * and measures the volume left. OnVolumeCut makes the copy and its boundary display, runs the
 * dialog on them, then keeps or frees the result according to how the dialog closed. Inside,
 * handlers read the controls with UpdateData(true), change members and preview, and write back
 * with UpdateData(false). In the comments W is m_mesh, the mesh being cut, and U is m_undoMesh,
 * the mesh before the last cut. OnUndo relies on a mesh holding its boundary display first and its
 * preview next.
 */
#include "analysis/ui/volume_cut_dlg.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "analysis/measure/mesh_volume.h"
#include "analysis/measure/report_text.h"
#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "dialog_kit/report_log.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/workspace.h"
#include "platform/hooks/dataset_combo.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/memory.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "shading/shader.h"
#include "shading/shader_list.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

// These numbers serve both as status codes and as message ids: OnVolumeCut passes the refusals to
// ShowMessage, and OnCut loads the text of a failed status with volume_cut_text for the report.
constexpr int kStatusPointsRefused = 28044;
constexpr int kStatusNotGridOrMesh = 28456;
constexpr int kStatusNothingKept = 28396;
constexpr int kStatusCutDone = 28426;
constexpr int kStatusCutting = 28428;
constexpr int kStatusRestoring = 28431;
constexpr int kStatusNothingRemoved = 28434;

// Control ids that ShowCutModeControls shows in plane mode and hides in value mode; kValueGroup is
// the opposite set. A control added to one mode's page has to be listed here, or it stays on show
// in both.
constexpr int kPlaneGroup[] = {1651, 1652, 1653, 1654, 1655, 1656, 1657, 1658, 1659, 1642, 1165, 1166, 1326, 1327, 1328,
                               1640, 1641};
constexpr int kValueGroup[] = {1649, 1643, 1650, 1644, 1329, 1645, 1646, 1647, 1648};
// Enabled only while weighting is switched on, see EnableCutWeightControls.
constexpr int kWeightControls[] = {1635, 1636, 1637, 1662, 1663};

// An id that cannot be loaded is not reported here, as the result of LoadMessageString is dropped.
std::string volume_cut_text(int id) {
  std::string s;
  LoadMessageString(id, s);
  return s;
}

// The type test has to come before the cast, since ds->grid is a common base for several grid
// types. Null comes back for a null dataset, a dataset without a grid and any other grid type, so
// callers test the result.
const FemMesh* mesh_of(const Dataset* ds) {
  return ds && ds->grid && ds->grid->type == kGridFemMesh ? static_cast<const FemMesh*>(ds->grid) : nullptr;
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// A new tetrahedral copy of the source (a mesh made from a structured
// grid, or a copy of a mesh); kStatusBadArgument for any other type. The
// conversion of a large lattice takes seconds, so it runs as an
// interruptible operation: the stop window shows meanwhile and its button
// ends the conversion with kStatusStopped, leaving nothing made.
int copy_source(int type, Dataset* grid_source, Dataset* mesh_source, Dataset** out) {
  *out = nullptr;
  // The begin and end calls must stay paired around the conversion whatever its status, so the
  // status is held in a variable and returned afterwards. The address of the abort flag goes in so
  // that a stop pressed during the work can be seen by it.
  if (type == kGridStructured) {
    quandor::views::begin_interruptible();
    const int status = VMgrid_dataset_to_fem(out, grid_source, &g_abortRequested);
    quandor::views::end_interruptible();
    return status;
  }
  if (type == kGridFemMesh) return VMcopy_fem_dataset(out, mesh_source);
  return kStatusBadArgument;
}

}  // namespace

// Gives the position of a field in the dataset's field array by comparing pointers, not names. The
// result is 0 both for the first field and for a null or foreign one, so a caller that must tell
// these apart also tests the field pointer, as the combo handlers do.
int FieldIndexOf(const Dataset* ds, const Field* field) {
  if (!ds || !field) return 0;
  for (int i = 0; i < ds->nfields; ++i)
    if (ds->fields[i] == field) return i;
  return 0;
}

// Gives the dataset a name no other dataset in the workspace bears, by replacing the last
// character of its name with the lowest free number from 1. With another "rock1" present, a
// dataset named "rock1" tries "rock1", finds it taken and becomes "rock2". When the search ends at
// the name it already has, nothing is changed.
void UniqueDatasetName(Dataset* ds) {
  Workspace* ws = nullptr;
  int code = 0;
  if (!ds || VMget_workspace(&ws, &code) != kStatusSuccess || !ws) return;
  const std::string old = ds->name ? ds->name : "";
  const std::string stem = old.empty() ? old : old.substr(0, old.size() - 1);
  // The dataset being renamed is passed as the exception, otherwise its own name would count as
  // taken and it would be renumbered on every call. The walk ends at the dataset count or at a
  // null link, whichever comes first.
  auto taken = [&](const std::string& name, const Dataset* except) {
    const Dataset* d = ws->datasets;
    for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next)
      if (d != except && d->name && name == d->name) return true;
    return false;
  };
  std::string candidate;
  for (int n = 1;; ++n) {
    candidate = stem + std::to_string(n);
    if (!taken(candidate, ds)) break;
  }
  if (candidate == old) return;
  // The new name is allocated before the old one is touched, so running out of memory leaves the
  // dataset with its old name. It comes from malloc because the name it replaces is released with
  // free.
  char* copy = static_cast<char*>(std::malloc(candidate.size() + 1));
  if (!copy) return;
  std::memcpy(copy, candidate.c_str(), candidate.size() + 1);
  // The frame's combo box lists each name once: the old name leaves it
  // unless another dataset still bears it.
  if (!taken(old, ds))
    if (DatasetComboBox* combo = quandor::hooks::dataset_combo())
      if (const int at = combo->find_exact(old); at >= 0) combo->delete_entry(at);
  // The old name may go only now: the combo box lookup above works on the copy in `old`, and
  // `copy` is already complete.
  std::free(ds->name);
  ds->name = copy;
}

// ---- the dialog ------------------------------------------------------------------

CVolumeCutDlg::CVolumeCutDlg() : ui::Dialog(IDD) {
  // Both radio buttons of a pair share one handler, which finds out from the exchanged member
  // which of them is set.
  on(kIdcModePlane, ui::Notify::Clicked, [this] { OnModeChanged(); });
  on(kIdcModeValue, ui::Notify::Clicked, [this] { OnModeChanged(); });
  on(kIdcPlaneKeepFront, ui::Notify::Clicked, [this] { OnPlaneSide(); });
  on(kIdcPlaneKeepBack, ui::Notify::Clicked, [this] { OnPlaneSide(); });
  on(kIdcValueKeepAbove, ui::Notify::Clicked, [this] { OnValueSide(); });
  on(kIdcValueKeepBelow, ui::Notify::Clicked, [this] { OnValueSide(); });
  on(kIdcValueField, ui::Notify::SelChange, [this] { OnValueFieldChanged(); });
  on(kIdcColorField, ui::Notify::SelChange, [this] { OnColorFieldChanged(); });
  on(kIdcShader, ui::Notify::SelChange, [this] { OnShaderChanged(); });
  on(kIdcEditShader, ui::Notify::Clicked, [this] { OnEditShader(); });
  // Typed values are taken when the edit loses the focus, so half-typed numbers are neither
  // clamped nor drawn.
  on(kIdcLevel, ui::Notify::KillFocus, [this] { OnLevelEdited(); });
  on(kIdcLevelButton, ui::Notify::Clicked, [this] { OnLevelButton(); });
  for (int id : {kIdcPitch, kIdcYaw, kIdcDistance})
    on(id, ui::Notify::KillFocus, [this, id] { OnPlaneEdited(id); });
  on(kIdcThreshold, ui::Notify::KillFocus, [this] { OnThresholdEdited(); });
  on(kIdcCut, ui::Notify::Clicked, [this] { OnCut(); });
  on(kIdcUndo, ui::Notify::Clicked, [this] { OnUndo(); });
  on(kIdcReset, ui::Notify::Clicked, [this] { ResetVolumeCut(); });
  on(kIdcWeighting, ui::Notify::Clicked, [this] { OnWeightingSwitch(); });
  on(kIdcWeightField, ui::Notify::SelChange, [this] { OnWeightFieldChanged(); });
  on(kIdcComputeVolume, ui::Notify::Clicked, [this] { OnComputeVolume(); });
  on(kIdcAdd, ui::Notify::Clicked, [this] { OnAddVolume(); });
  on(kIdcSubtract, ui::Notify::Clicked, [this] { OnSubtractVolume(); });
  on(kIdcClearTotals, ui::Notify::Clicked, [this] { OnClearVolumeTotals(); });
}

CVolumeCutDlg::~CVolumeCutDlg() = default;

// One list serves both directions: UpdateData(true) fills the members from the controls and
// UpdateData(false) the controls from the members. Since the whole list moves at once, a handler
// has to read before it changes a member, or the old control contents would overwrite the change.
void CVolumeCutDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kIdcName, m_datasetName);
  ui::exchange_radio(dx, kIdcModePlane, m_mode);
  ui::exchange_text(dx, kIdcPitch, m_pitch);
  ui::exchange_text(dx, kIdcYaw, m_yaw);
  ui::exchange_text(dx, kIdcDistance, m_distance);
  ui::exchange_scroll(dx, kIdcPitchBar, m_pitchPos);
  ui::exchange_scroll(dx, kIdcYawBar, m_yawPos);
  ui::exchange_scroll(dx, kIdcDistanceBar, m_distancePos);
  ui::exchange_radio(dx, kIdcPlaneKeepFront, m_planeSide);
  ui::exchange_combo_string(dx, kIdcValueField, m_valueName);
  ui::exchange_text(dx, kIdcThreshold, m_threshold);
  ui::exchange_scroll(dx, kIdcThresholdBar, m_thresholdPos);
  ui::exchange_radio(dx, kIdcValueKeepAbove, m_valueSide);
  ui::exchange_combo_string(dx, kIdcColorField, m_colorName);
  ui::exchange_combo_string(dx, kIdcShader, m_shaderName);
  ui::exchange_text(dx, kIdcLevel, m_level);
  ui::exchange_check(dx, kIdcWeighting, m_weighting);
  ui::exchange_combo_string(dx, kIdcWeightField, m_weightName);
  ui::exchange_text(dx, kIdcVolume, m_volumeText);
  ui::exchange_text(dx, kIdcTotalVolume, m_totalText);
  ui::exchange_text(dx, kIdcWeighted, m_weightedText);
  ui::exchange_text(dx, kIdcTotalWeighted, m_totalWeightedText);
  ui::exchange_text(dx, kIdcVolumeUnit, m_volumeUnit);
  ui::exchange_text(dx, kIdcTotalUnit, m_totalUnit);
  ui::exchange_text(dx, kIdcWeightedUnit, m_weightedUnit);
  ui::exchange_text(dx, kIdcTotalWeightedUnit, m_totalWeightedUnit);
}

// Turns a field index into a pointer in the present W. Null comes back without a mesh or for an
// index outside 0 .. nfields - 1, which matters because W is replaced by cuts, undo and reset
// while the indices stay.
Field* CVolumeCutDlg::field_at(int index) const {
  if (!m_mesh || index < 0 || index >= m_mesh->nfields) return nullptr;
  return m_mesh->fields[index];
}

// Both ends are 0 when there is no value field, so callers always get a defined range, though one
// of zero width.
void CVolumeCutDlg::ValueRange(double* low, double* high) const {
  *low = *high = 0.0;
  if (const Field* f = field_at(m_valueField)) VMfield_range(f, low, high);
}

// Takes a display off the screen without unlinking or freeing it: with the visible and highlighted
// flags cleared and the changed flag set, the draw call shows it gone. The record stays with its
// mesh, which is what lets OnUndo bring it back.
void CVolumeCutDlg::EraseDisplay(DisplayRecord* d) {
  if (!d) return;
  d->flags &= ~(kDisplayVisible | kDisplayHighlighted);
  d->flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(d);
}

// The preview is drawn as highlighted and not as visible, which sets it apart from the boundary
// display. Clearing the outline cache flag makes the drawing use the present parameters.
void CVolumeCutDlg::DrawPreviewUnderEdit() {
  if (!m_preview) return;
  m_preview->flags |= kDisplayHighlighted | kDisplayChanged;
  m_preview->flags &= ~(kDisplayVisible | kDisplayOutlineCacheValid);
  quandor::views::draw_in_all_views(m_preview);
}

// The preview of the mode in force on W: a mesh isosurface of the value
// field at the threshold, or the cutting plane.
bool CVolumeCutDlg::MakePreview() {
  // The pointer is cleared first, so after any failure below the dialog simply has no preview. A
  // caller that still needs the old record has to keep or drop it beforehand.
  m_preview = nullptr;
  if (!m_mesh) return false;
  int status = 0;
  DisplayRecord* d = nullptr;
  if (VMcreate_display(m_mode == 1 ? kDisplayMeshIsosurface : kDisplayMeshCut, m_mesh, &d, &status) !=
          kStatusSuccess ||
      !d)
    return false;
  // The parameter type found in the record decides the branch: the isosurface takes the threshold
  // and the value field, the cut takes the angles, the distance and the side, from which the
  // plane's coefficients are computed. OnUndo later reads these same parameters back.
  if (auto* p = VMdisplay_params<MeshIsosurfaceParams>(d)) {
    p->threshold = m_threshold;
    p->iso_field = p->shade_field = field_at(m_valueField);
  } else if (auto* q = VMdisplay_params<MeshPlaneParams>(d)) {
    q->pitch = m_pitch;
    q->yaw = m_yaw;
    q->distance = m_distance;
    q->cut_side = static_cast<float>(m_keepSide);
    VMcalc_display_plane(q->plane, m_mesh, m_distance, m_pitch, m_yaw);
  }
  // Until it is added to the mesh the record belongs to this method, so a refused one is freed
  // here. It must be added after the boundary display, because OnUndo takes the second display of
  // a mesh for the preview.
  if (VMadd_display(m_mesh, d, &status) != kStatusSuccess) {
    VMfree_display(d);
    return false;
  }
  m_preview = d;
  return true;
}

// Erases, unlinks and frees the preview.
void CVolumeCutDlg::DropPreview() {
  if (!m_preview) return;
  // The record is drawn once with its highlight cleared so that it leaves the views, then
  // unlinked, then freed. Freeing it first would leave the mesh's display list pointing at
  // released memory.
  m_preview->flags &= ~kDisplayHighlighted;
  m_preview->flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(m_preview);
  VMremove_display(m_preview);
  VMfree_display(m_preview);
  m_preview = nullptr;
}

// A boundary display on W with the dialog's level, colour field and shader,
// drawn; false (and none) when it cannot be made.
bool CVolumeCutDlg::MakeBoundary() {
  // Callers that may have to go back must save m_boundary first, as TakeNewMesh does, because it
  // is cleared here even when the making fails.
  m_boundary = nullptr;
  if (!m_mesh) return false;
  int status = 0;
  DisplayRecord* d = nullptr;
  if (VMcreate_display(kDisplayMeshBoundary, m_mesh, &d, &status) != kStatusSuccess || !d) return false;
  if (VMadd_display(m_mesh, d, &status) != kStatusSuccess) {
    VMfree_display(d);
    return false;
  }
  // A mesh with fewer fields than the last one falls back to its first field instead of losing its
  // colouring.
  if (m_colorField >= m_mesh->nfields) m_colorField = 0;
  d->level = static_cast<std::uint8_t>(m_level);
  if (auto* p = VMdisplay_params<MeshFieldsParams>(d)) p->fields[0] = field_at(m_colorField);
  // The private shader copy comes first, so edits made in this dialog stay on show after a cut or
  // reset; next comes the chosen shader, and last the one the record was created with.
  d->shader = m_hasOwnCopy && m_ownCopy ? m_ownCopy : m_shader ? m_shader : d->shader;
  d->flags |= kDisplayVisible | kDisplayChanged;
  d->flags &= ~kDisplayHighlighted;
  quandor::views::draw_in_all_views(d);
  m_boundary = d;
  return true;
}

// Controls of the other mode are disabled as well as hidden, so they cannot be reached by the
// keyboard.
void CVolumeCutDlg::ShowCutModeControls() {
  const bool plane = m_mode == 0;
  for (int id : kPlaneGroup)
    if (ui::Control* c = GetDlgItem(id)) c->show(plane), c->enable(plane);
  for (int id : kValueGroup)
    if (ui::Control* c = GetDlgItem(id)) c->show(!plane), c->enable(!plane);
}

// Shows the ends of the range and places the slider at the threshold's percentage of it. With low
// 2, high 10 and threshold 4 the position is (4 - 2) / 8 * 100 = 25. The threshold's own edit is
// not written here; the caller's UpdateData(false) does that.
void CVolumeCutDlg::SetCutThresholdControls(double low, double high, double threshold) {
  SetDlgItemText(kIdcLow, FormatPrecisionG(low, g_precision));
  SetDlgItemText(kIdcHigh, FormatPrecisionG(high, g_precision));
  // A field with one single value has a range of zero width; the slider then rests at 0 instead of
  // dividing by zero.
  m_thresholdPos = high - low == 0.0 ? 0 : static_cast<int>((threshold - low) / (high - low) * 100.0);
  if (ui::Control* bar = GetDlgItem(kIdcThresholdBar)) {
    bar->set_scroll_range(0, 100);
    bar->set_scroll_pos(m_thresholdPos);
  }
}

void CVolumeCutDlg::SetCutPlaneSliders() {
  m_pitchPos = static_cast<int>((m_pitch + 90.0) * (1.0 / 180.0) * 100.0);
  m_yawPos = static_cast<int>(m_yaw * (1.0 / 360.0) * 100.0);
  m_distancePos = static_cast<int>((m_distance + 1.0) * 50.0);
  const std::pair<int, int> bars[] = {{kIdcPitchBar, m_pitchPos}, {kIdcYawBar, m_yawPos}, {kIdcDistanceBar, m_distancePos}};
  for (const auto& [id, pos] : bars)
    if (ui::Control* bar = GetDlgItem(id)) {
      bar->set_scroll_range(0, 100);
      bar->set_scroll_pos(pos);
    }
}

// Moves the existing plane preview instead of making a new one, so it keeps its place in the
// mesh's display list. It does nothing when the preview is not a plane. The coefficients must be
// computed again along with the angles, and the cached outline dropped, or the old plane would be
// drawn.
void CVolumeCutDlg::UpdateCutPlanePreview() {
  auto* p = VMdisplay_params<MeshPlaneParams>(m_preview);
  if (!p) return;
  p->pitch = m_pitch;
  p->yaw = m_yaw;
  p->distance = m_distance;
  p->cut_side = static_cast<float>(m_keepSide);
  VMcalc_display_plane(p->plane, m_mesh, m_distance, m_pitch, m_yaw);
  m_preview->flags &= ~kDisplayOutlineCacheValid;
  m_preview->flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(m_preview);
}

// The counterpart for value mode: only the threshold changes here, while a change of field is
// handled in OnValueFieldChanged.
void CVolumeCutDlg::UpdateCutValuePreview() {
  auto* p = VMdisplay_params<MeshIsosurfaceParams>(m_preview);
  if (!p) return;
  p->threshold = m_threshold;
  m_preview->flags &= ~kDisplayOutlineCacheValid;
  m_preview->flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(m_preview);
}

void CVolumeCutDlg::EnableCutWeightControls() {
  for (int id : kWeightControls) EnableDlgItem(id, m_weighting != 0);
}

// The value and unit texts of the four results.
void CVolumeCutDlg::FormatResultTexts() {
  const Field* f = field_at(m_weightField);
  const VolumeTexts t =
      FormatVolumeTexts(g_precision, m_volume, m_weighted, m_totalVolume, m_totalWeighted, f ? f->units : nullptr);
  m_volumeText = t.volume, m_volumeUnit = t.volume_unit;
  m_weightedText = t.weighted, m_weightedUnit = t.weighted_unit;
  m_totalText = t.total, m_totalUnit = t.total_unit;
  m_totalWeightedText = t.total_weighted, m_totalWeightedUnit = t.total_weighted_unit;
}

void CVolumeCutDlg::InitVolumeMeasurement() {
  EnableCutWeightControls();
  m_volume = m_weighted = m_totalVolume = m_totalWeighted = 0.0;
  FormatResultTexts();
  // The next report line is to carry its column heading; WriteCutVolumeReport clears this once the
  // heading is written.
  m_headerDue = 1;
}

// Fills the dialog for the mesh and boundary display that OnVolumeCut has put into m_mesh and
// m_boundary. The order matters: the field indices are made valid first, then the shader is
// settled, then the threshold is set, and only after that is the preview made from these values.
bool CVolumeCutDlg::OnInitDialog() {
  EnableDlgItem(kIdcUndo, false);
  const int count = m_mesh ? m_mesh->nfields : 0;
  for (int* index : {&m_valueField, &m_colorField, &m_weightField})
    if (*index >= count || *index < 0) *index = 0;
  // OnVolumeCut creates the boundary display without choosing a field, so the colour field is set
  // here.
  if (auto* p = VMdisplay_params<MeshFieldsParams>(m_boundary)) p->fields[0] = field_at(m_colorField);
  GetShaderList(&m_shaderHead);
  GetActiveShader(&m_shader);
  m_datasetName = m_mesh && m_mesh->name ? m_mesh->name : "";
  const struct {
    int id;
    int index;
    std::string* name;
  } combos[] = {{kIdcValueField, m_valueField, &m_valueName},
                {kIdcColorField, m_colorField, &m_colorName},
                {kIdcWeightField, m_weightField, &m_weightName}};
  // The field goes to the combo box by address and the name is taken from it afterwards, so text
  // and selection agree.
  for (const auto& c : combos) {
    Field* f = field_at(c.index);
    FillFieldComboSelect(GetDlgItem(c.id), m_mesh, &f);
    *c.name = f ? f->name : "";
  }
  int status = 0;
  FillShaderComboFromList(GetDlgItem(kIdcShader), m_shaderHead, m_shader, &status);
  if (m_boundary) m_boundary->shader = m_shader;
  m_shaderName = m_shader && m_shader->name ? m_shader->name : "";
  m_hasOwnCopy = 0;
  // Shader edits go to a private copy and reach the shared shader only when the dialog closes. No
  // copy is made when the shader list has no entries, for the default shader, or when duplicating
  // fails; the shader controls are then disabled.
  if (m_shaderHead && m_shaderHead->next && m_shader && m_shader != &DefaultShader &&
      DuplicateShader(&m_ownCopy, m_shader) == kStatusSuccess) {
    // The link back to the original tells OnVolumeCut which shader to write the copy into, and
    // OnShaderChanged whether the choice really changed.
    m_ownCopy->copy_of = m_shader;
    m_hasOwnCopy = 1;
  }
  EnableDlgItem(kIdcShader, m_hasOwnCopy != 0);
  EnableDlgItem(kIdcEditShader, m_hasOwnCopy != 0);
  ShowCutModeControls();
  double low = 0, high = 0;
  ValueRange(&low, &high);
  // The middle of the range is a starting threshold that lies inside the field's values: for 2 ..
  // 10 it is 6.
  m_threshold = (low + high) / 2.0;
  SetCutThresholdControls(low, high, m_threshold);
  SetCutPlaneSliders();
  MakePreview();
  std::uint8_t layer = 1;
  GetCurrentLayer(&layer);
  // The current layer is brought into 1 .. 63, the same limits as SetLevel, before it becomes the
  // boundary's level.
  m_level = layer < 1 ? 1 : layer > 63 ? 63 : layer;
  if (m_boundary) m_boundary->level = static_cast<std::uint8_t>(m_level);
  InitVolumeMeasurement();
  if (m_boundary) {
    m_boundary->flags |= kDisplayChanged;
    quandor::views::draw_in_all_views(m_boundary);
  }
  DrawPreviewUnderEdit();
  RestoreWindowPlacement(this, IDD);
  ui::Dialog::OnInitDialog();
  return true;
}

// The bar is stepped first and its position read back, so the value follows where the bar really
// stands within 0 .. 100. The conversions reverse those of the Set methods: yaw position 25 gives
// 90, distance 75 gives 0.5, pitch 50 gives 0.
void CVolumeCutDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (!bar) return;
  StepScrollBar(code, position, bar, 0, 100);
  const int pos = bar->scroll_pos();
  switch (bar->id()) {
    case kIdcYawBar:
      m_yawPos = pos;
      m_yaw = 3.6 * pos;
      UpdateCutPlanePreview();
      break;
    case kIdcDistanceBar:
      m_distancePos = pos;
      m_distance = 0.02 * pos - 1.0;
      UpdateCutPlanePreview();
      break;
    case kIdcPitchBar:
      m_pitchPos = pos;
      m_pitch = 1.8 * pos - 90.0;
      UpdateCutPlanePreview();
      break;
    case kIdcThresholdBar: {
      m_thresholdPos = pos;
      double low = 0, high = 0;
      ValueRange(&low, &high);
      // The percentage is taken back into the field's range: for 2 .. 10, position 25 gives 2 + 25
      // * 8 * 0.01 = 4.
      m_threshold = low + pos * (high - low) * 0.01;
      UpdateCutValuePreview();
      break;
    }
    default: break;
  }
  UpdateData(false);
}

// Only the edit that lost the focus is clamped, but sliders and preview are brought up to date for
// the whole plane. A pitch typed as 120 becomes 90, its slider goes to 100, and the final
// UpdateData(false) shows the 90 in the edit.
void CVolumeCutDlg::OnPlaneEdited(int id) {
  if (!UpdateData(true)) return;
  if (id == kIdcPitch) m_pitch = clamp(m_pitch, -90.0, 90.0);
  if (id == kIdcYaw) m_yaw = clamp(m_yaw, 0.0, 360.0);
  if (id == kIdcDistance) m_distance = clamp(m_distance, -1.0, 1.0);
  SetCutPlaneSliders();
  UpdateCutPlanePreview();
  UpdateData(false);
}

// The threshold is held within the range of the value field in the present W. Without a field that
// range is 0 .. 0, so the threshold becomes 0.
void CVolumeCutDlg::OnThresholdEdited() {
  if (!UpdateData(true)) return;
  double low = 0, high = 0;
  ValueRange(&low, &high);
  m_threshold = clamp(m_threshold, low, high);
  SetCutThresholdControls(low, high, m_threshold);
  UpdateCutValuePreview();
  UpdateData(false);
}

void CVolumeCutDlg::SetLevel(int level) {
  // Levels are 1..63 (a level of 0 would be ignored by the current layer).
  level = level < 1 ? 1 : level > 63 ? 63 : level;
  m_level = level;
  if (m_boundary) {
    m_boundary->level = static_cast<std::uint8_t>(level);
    m_boundary->flags |= kDisplayChanged;
    quandor::views::draw_in_all_views(m_boundary);
  }
}

void CVolumeCutDlg::OnLevelEdited() {
  // A text that cannot be read must not disturb the level in force, so the previous value is kept
  // and put back when the exchange fails.
  const int before = m_level;
  if (!UpdateData(true)) {
    m_level = before;
    return;
  }
  // An out of range number passes through SetLevel even if it did not change, and the write below
  // then shows the limited value: 80 typed in comes back as 63.
  if (m_level != before || m_level < 1 || m_level > 63) SetLevel(m_level);
  UpdateData(false);
}

void CVolumeCutDlg::OnLevelButton() {
  // The picker works on a local copy, so nothing has to be restored when it is left without a
  // change.
  int level = m_level;
  VMsuspend_redraw();
  const int changed = RunLevelPickerDialog(&level, nullptr);
  VMresume_redraw();
  if (changed && level != m_level) {
    SetLevel(level);
    UpdateData(false);
  }
}

// The two modes use different kinds of display record, so the preview is dropped and made anew and
// not updated in place. UpdateData(true) has to run first, since it brings the new mode into
// m_mode, on which everything after it depends.
void CVolumeCutDlg::OnModeChanged() {
  if (!UpdateData(true)) return;
  ShowCutModeControls();
  DropPreview();
  MakePreview();
  DrawPreviewUnderEdit();
  if (m_mode == 0) {
    SetCutPlaneSliders();
  } else {
    double low = 0, high = 0;
    ValueRange(&low, &high);
    SetCutThresholdControls(low, high, m_threshold);
  }
  UpdateData(false);
}

// m_keepSide is the side used by both modes: 1 for the first radio button, 0 for the second.
// Copying the choice to the other mode's pair keeps the side the same when the mode is switched.
// OnValueSide does the same the other way round.
void CVolumeCutDlg::OnPlaneSide() {
  UpdateData(true);
  m_keepSide = m_planeSide == 0 ? 1 : 0;
  m_valueSide = m_planeSide;
  UpdateData(false);
}

void CVolumeCutDlg::OnValueSide() {
  UpdateData(true);
  m_keepSide = m_valueSide == 0 ? 1 : 0;
  m_planeSide = m_valueSide;
  UpdateData(false);
}

void CVolumeCutDlg::OnValueFieldChanged() {
  if (!UpdateData(true)) return;
  Field* f = nullptr;
  VMfind_field(m_mesh, m_valueName.c_str(), 1, &f);
  const int index = FieldIndexOf(m_mesh, f);
  // The index alone is no proof of a match, since FieldIndexOf gives 0 for a missing field as
  // well; hence the test of f.
  if (f && index != m_valueField) {
    m_valueField = index;
    m_headerDue = 1;
    double low = 0, high = 0;
    ValueRange(&low, &high);
    m_threshold = (low + high) / 2.0;
    // In plane mode there is no isosurface to change. The new field and threshold are then just
    // stored, and MakePreview uses them when the mode is switched.
    if (auto* p = VMdisplay_params<MeshIsosurfaceParams>(m_preview)) {
      p->threshold = m_threshold;
      p->iso_field = p->shade_field = f;
      m_preview->flags &= ~kDisplayOutlineCacheValid;
      m_preview->flags |= kDisplayChanged;
      quandor::views::draw_in_all_views(m_preview);
    }
    SetCutThresholdControls(low, high, m_threshold);
  }
  UpdateData(false);
}

void CVolumeCutDlg::OnColorFieldChanged() {
  if (!UpdateData(true)) return;
  Field* f = nullptr;
  VMfind_field(m_mesh, m_colorName.c_str(), 0, &f);
  const int index = FieldIndexOf(m_mesh, f);
  if (f && index != m_colorField) {
    m_colorField = index;
    if (auto* p = VMdisplay_params<MeshFieldsParams>(m_boundary)) {
      p->fields[0] = f;
      // The body cache is dropped together with the outline, unlike for the previews, because the
      // colouring of the boundary's surface depends on the field.
      m_boundary->flags &= ~(kDisplayOutlineCacheValid | kDisplayBodyCacheValid);
      m_boundary->flags |= kDisplayChanged;
      quandor::views::draw_in_all_views(m_boundary);
    }
  }
}

void CVolumeCutDlg::OnShaderChanged() {
  if (!UpdateData(true)) return;
  Shader* chosen = nullptr;
  // The shader list is a ring whose head is not an entry itself, so the search starts behind the
  // head and ends on coming back to it. Shaders marked deleted stay in the ring and are passed
  // over.
  for (Shader* s = m_shaderHead ? m_shaderHead->next : nullptr; s && s != m_shaderHead; s = s->next)
    if (!(s->flags & kShaderDeleted) && s->name && m_shaderName == s->name) {
      chosen = s;
      break;
    }
  if (!chosen) return;
  m_shader = chosen;
  if (m_hasOwnCopy && m_ownCopy && m_ownCopy->copy_of != chosen) {
    // The new copy is made before the old one is freed, so a failed duplication leaves m_ownCopy
    // usable. Choosing another shader discards edits made to the previous copy, which is why
    // m_copyEdited goes back to 0.
    Shader* copy = nullptr;
    if (DuplicateShader(&copy, chosen) != kStatusSuccess) return;
    copy->copy_of = chosen;
    FreeShader(m_ownCopy);
    m_ownCopy = copy;
    m_copyEdited = 0;
    if (m_boundary) {
      // The boundary may still point at the copy just freed, so it gets the new one before
      // anything is drawn.
      m_boundary->shader = m_ownCopy;
      m_boundary->flags &= ~(kDisplayOutlineCacheValid | kDisplayBodyCacheValid);
      m_boundary->flags |= kDisplayChanged;
      quandor::views::draw_in_all_views(m_boundary);
    }
  }
}

// Works on the private copy alone; the shared shader stays unchanged until the dialog closes.
// After an edit the colour ramp is rebuilt before the boundary is redrawn, since it is derived
// from the edited settings.
void CVolumeCutDlg::OnEditShader() {
  if (!m_hasOwnCopy || !m_ownCopy) return;
  int edited = 0;
  EditShaderCopy(m_ownCopy, &edited);
  if (!edited) return;
  m_copyEdited = 1;
  m_ownCopy->flags |= kShaderEdited;
  BuildShaderRamp(m_ownCopy);
  if (m_boundary) {
    m_boundary->shader = m_ownCopy;
    m_boundary->flags &= ~(kDisplayOutlineCacheValid | kDisplayBodyCacheValid);
    m_boundary->flags |= kDisplayChanged;
    quandor::views::draw_in_all_views(m_boundary);
  }
}

// Makes `mesh` W with a new boundary display, erasing the displays of the
// mesh it replaces (which keeps them, for Undo). When the boundary display
// cannot be made nothing changes and false comes back.
bool CVolumeCutDlg::TakeNewMesh(Dataset* mesh) {
  Dataset* old = m_mesh;
  DisplayRecord* old_boundary = m_boundary;
  DisplayRecord* old_preview = m_preview;
  // MakeBoundary and field_at work on m_mesh, so the new mesh has to be in place before the
  // boundary is made. The three saved pointers put the dialog back if that fails.
  m_mesh = mesh;
  if (!MakeBoundary()) {
    m_mesh = old;
    m_boundary = old_boundary;
    m_preview = old_preview;
    return false;
  }
  // The old records are only switched off. They stay linked to the old mesh, where OnUndo finds
  // them and reads the former cut settings from the preview.
  if (old_preview) {
    old_preview->flags &= ~(kDisplayVisible | kDisplayHighlighted);
    old_preview->flags |= kDisplayChanged;
  }
  EraseDisplay(old_boundary);
  ShowCutModeControls();
  if (m_mode == 1) {
    double low = 0, high = 0;
    ValueRange(&low, &high);
    SetCutThresholdControls(low, high, m_threshold);
  } else {
    SetCutPlaneSliders();
  }
  // The pointer is let go without freeing the record, which the old mesh still holds. The new
  // preview follows the new boundary into the display list, the order OnUndo expects. Having no
  // preview is not a failure: the cut can go on without it.
  m_preview = nullptr;
  MakePreview();
  DrawPreviewUnderEdit();
  return true;
}

// Gives each node of W a number, clips the mesh at one cut value, and makes the result the new W
// with the old one as U. Both modes come down to the same clipping: a field is compared with the
// threshold, a plane with its offset. The clip can fail, keep nothing, remove nothing or give a
// new mesh, and each case settles m_mesh, m_undoMesh and the Undo button for itself.
void CVolumeCutDlg::OnCut() {
  if (!UpdateData(true) || !m_mesh) return;
  ShowMessage(kStatusCutting, kShowStatusBar, 0, nullptr);
  const FemMesh* fm = mesh_of(m_mesh);
  const std::size_t nodes = fm && fm->node_count > 0 ? static_cast<std::size_t>(fm->node_count) : 0;
  // The value buffer is had before the undo mesh goes, so a refusal keeps
  // Undo as it was.
  std::vector<float> values;
  // The size is checked against the memory budget before the allocation is tried. Each early
  // return here comes before any change to W or U.
  if (nodes * sizeof(float) > quandor::sys::memory_budget() || quandor::sys::fail::alloc_fails()) {
    ShowMessage(kStatusNoMemory, kShowBoth, 0, nullptr);
    return;
  }
  try {
    values.resize(nodes);
  } catch (const std::bad_alloc&) {
    ShowMessage(kStatusNoMemory, kShowBoth, 0, nullptr);
    return;
  }
  // There is one level of undo. From here on the earlier U is gone, even when the new cut fails or
  // changes nothing.
  if (m_undoMesh) {
    VMfree_dataset(m_undoMesh);
    m_undoMesh = nullptr;
  }
  EnableDlgItem(kIdcUndo, true);
  WriteReportText("\n");
  std::string description;
  if (m_mode == 1) {
    const Field* f = field_at(m_valueField);
    // Without a readable field the values stay at the 0 they got from resize.
    if (f && f->get_value)
      for (std::size_t n = 0; n < nodes; ++n) values[n] = static_cast<float>(f->get_value(f, n));
    m_cutValue = m_threshold;
    description = CutByValueText(f ? f->name : "", m_valueSide == 0, m_threshold);
  } else {
    double plane[4] = {0, 0, 0, 0};
    VMcalc_display_plane(plane, m_mesh, m_distance, m_pitch, m_yaw);
    for (std::size_t n = 0; n < nodes; ++n) {
      const float* p = fm->nodes + 3 * n;
      // For the plane ax + by + cz + d = 0 the node value is ax + by + cz and the cut value is -d,
      // so comparing the two tells the side. For the plane z = 5, stored as 0, 0, 1, -5, a node at
      // z = 7 has the value 7 against a cut value of 5.
      values[n] = static_cast<float>(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2]);
    }
    m_cutValue = -plane[3];
    description = CutByPlaneText(m_pitch, m_yaw, m_distance, m_planeSide == 0);
  }
  WriteReportText(description.c_str());
  // The clipping is always done the same way round, so the other side is kept by negating values
  // and cut value together. Nodes of 3 and 7 against a cut at 5 become -3 and -7 against -5, and
  // the node of 3 is now the higher one. Negating just one of the two would move the cut.
  if (m_keepSide == 0) {
    for (float& v : values) v = -v;
    m_cutValue = -m_cutValue;
  }
  m_undoMesh = m_mesh;
  Dataset* kept = nullptr;
  const int status = VMfem_clip_by_value(&kept, m_mesh, values.data(), m_cutValue);
  // The node values are no longer needed, and on a large mesh they take much memory, so it is
  // given up before the new displays are built.
  values.clear();
  values.shrink_to_fit();
  if (status != kStatusSuccess) {
    // The clipping failed: W is as it was and the failure is what the
    // report says.
    m_mesh = m_undoMesh;
    m_undoMesh = nullptr;
    EnableDlgItem(kIdcUndo, false);
    ShowMessage(status, kShowBoth, 0, nullptr);
    WriteReportText(("\n" + volume_cut_text(status) + "\n").c_str());
    UpdateData(false);
    return;
  }
  ShowMessage(kStatusCutDone, kShowStatusBar, 0, nullptr);
  // Success without a mesh means that nothing lies on the kept side. An empty W would be of no
  // use, so the mesh before the cut stays and there is nothing to undo.
  if (!kept) {
    m_mesh = m_undoMesh;
    m_undoMesh = nullptr;
    EnableDlgItem(kIdcUndo, false);
    ShowMessage(kStatusNothingKept, kShowStatusBar, 0, nullptr);
    WriteReportText(("\n" + volume_cut_text(kTextCutNothingKept) + "\n").c_str());
  } else if (kept == m_mesh) {
    m_undoMesh = nullptr;
    EnableDlgItem(kIdcUndo, false);
    ShowMessage(kStatusNothingRemoved, kShowStatusBar, 0, nullptr);
    WriteReportText(("\n" + volume_cut_text(kTextCutNothingRemoved) + "\n").c_str());
  } else {
    Dataset* before = m_undoMesh;
    m_mesh = before;
    // On success m_undoMesh still holds the mesh before the cut, and the Undo button enabled above
    // stays enabled.
    if (TakeNewMesh(kept)) {
      WriteReportText(("\n" + volume_cut_text(kTextCutDone) + "\n").c_str());
    } else {
      // The cut mesh cannot be shown: it goes, and W stays as it was.
      VMfree_dataset(kept);
      m_undoMesh = nullptr;
      EnableDlgItem(kIdcUndo, false);
      ShowMessage(kStatusNoMemory, kShowBoth, 0, nullptr);
      WriteReportText(("\n" + volume_cut_text(kStatusNoMemory) + "\n").c_str());
    }
  }
  UpdateData(false);
}

// Frees the cut mesh and makes U the working mesh again, with the cut settings read from U's own
// preview. Level, colour field and shader are not taken back: the restored boundary gets the
// dialog's present ones. The volume totals are not touched either.
void CVolumeCutDlg::OnUndo() {
  EnableDlgItem(kIdcUndo, false);
  if (!m_undoMesh) return;
  ShowMessage(kStatusRestoring, kShowStatusBar, 0, nullptr);
  if (m_preview) {
    m_preview->flags &= ~(kDisplayVisible | kDisplayHighlighted);
    m_preview->flags |= kDisplayChanged;
  }
  // The displays of the cut mesh are switched off while their mesh still exists; after
  // VMfree_dataset the old pointers must not be used, and both are set again below.
  EraseDisplay(m_boundary);
  VMfree_dataset(m_mesh);
  m_mesh = m_undoMesh;
  m_undoMesh = nullptr;
  // The boundary was added to the mesh first and the preview second, so they are found by
  // position. A display whose next link leads to itself is alone in the ring, and there is no
  // preview.
  m_boundary = m_mesh->displays;
  m_preview = m_boundary && m_boundary->next != m_boundary ? m_boundary->next : nullptr;
  if (m_preview) {
    m_preview->flags |= kDisplayHighlighted | kDisplayChanged;
    m_preview->flags &= ~kDisplayOutlineCacheValid;
  }
  // The settings may have been changed since the cut, so mode, threshold and field, or the plane
  // and its side, come from the preview's parameters. Reading the mode here also undoes a switch
  // of mode made after the cut.
  if (const auto* p = VMdisplay_params<MeshIsosurfaceParams>(m_preview)) {
    m_mode = 1;
    m_threshold = p->threshold;
    m_valueField = FieldIndexOf(m_mesh, p->iso_field);
    ShowCutModeControls();
    double low = 0, high = 0;
    ValueRange(&low, &high);
    SetCutThresholdControls(low, high, m_threshold);
  } else if (const auto* q = VMdisplay_params<MeshPlaneParams>(m_preview)) {
    m_mode = 0;
    m_pitch = q->pitch;
    m_yaw = q->yaw;
    m_distance = q->distance;
    m_keepSide = q->cut_side != 0.0f ? 1 : 0;
    // The radio buttons count the other way round from m_keepSide: side 1 is button 0.
    m_planeSide = m_valueSide = m_keepSide ? 0 : 1;
    ShowCutModeControls();
    SetCutPlaneSliders();
  }
  if (m_preview) quandor::views::draw_in_all_views(m_preview);
  if (m_boundary) {
    // The colour field may have been chosen on another mesh, so its index is checked against the
    // restored one.
    if (m_colorField >= m_mesh->nfields) m_colorField = 0;
    m_boundary->flags |= kDisplayVisible | kDisplayChanged;
    m_boundary->flags &= ~kDisplayHighlighted;
    m_boundary->level = static_cast<std::uint8_t>(m_level);
    m_boundary->shader = m_hasOwnCopy && m_ownCopy ? m_ownCopy : m_shader ? m_shader : m_boundary->shader;
    if (auto* p = VMdisplay_params<MeshFieldsParams>(m_boundary)) p->fields[0] = field_at(m_colorField);
    quandor::views::draw_in_all_views(m_boundary);
  }
  ShowMessage(kStatusCutDone, kShowStatusBar, 0, nullptr);
  UpdateData(false);
}

// A fresh copy of the source replaces W and U. The copy and its boundary
// display are made first, so a failure leaves W and U as they were.
void CVolumeCutDlg::ResetVolumeCut() {
  Dataset* fresh = nullptr;
  int status = copy_source(m_sourceType, m_gridSource, m_meshSource, &fresh);
  // Success without a mesh is turned into an error, so that the message below never reports a
  // failure with a success code.
  if (status == kStatusSuccess && !fresh) status = kStatusBadArgument;
  if (status == kStatusSuccess) {
    // Named a first time while W still exists, so that two datasets do not bear one name at the
    // same moment.
    UniqueDatasetName(fresh);
    Dataset* old = m_mesh;
    if (!TakeNewMesh(fresh)) {
      status = kStatusNoMemory;
    } else {
      EnableDlgItem(kIdcUndo, false);
      ShowMessage(kStatusRestoring, kShowStatusBar, 0, nullptr);
      // The old meshes are freed only after TakeNewMesh has switched their displays off and moved
      // the dialog to the new mesh.
      if (old) VMfree_dataset(old);
      if (m_undoMesh) VMfree_dataset(m_undoMesh);
      m_undoMesh = nullptr;
      // With the old meshes gone a lower number may be free again: if W was "rock1" and the fresh
      // copy had to be "rock2", it now becomes "rock1". So repeated resets do not count the name
      // up.
      UniqueDatasetName(m_mesh);
      m_datasetName = m_mesh->name ? m_mesh->name : "";
      UpdateData(false);
      return;
    }
  }
  // After a failure the fresh copy belongs to nobody else, while W, U and the Undo button are as
  // before.
  if (fresh) VMfree_dataset(fresh);
  ShowMessage(status, kShowBoth, 0, nullptr);
}

// ---- the volume measurement ------------------------------------------------------

void CVolumeCutDlg::OnWeightingSwitch() {
  UpdateData(true);
  EnableCutWeightControls();
}

void CVolumeCutDlg::OnWeightFieldChanged() {
  if (!UpdateData(true)) return;
  Field* f = nullptr;
  VMfind_field(m_mesh, m_weightName.c_str(), 1, &f);
  const int index = FieldIndexOf(m_mesh, f);
  if (f && index != m_weightField) {
    // The heading names the weight field, so a new field asks for a new heading in the report.
    m_weightField = index;
    m_headerDue = 1;
    m_weightedUnit = m_volumeUnit + "*" + f->units;
    m_totalWeightedUnit = m_weightedUnit;
  }
  UpdateData(false);
}

// Results stay in storage units; FormatVolumeText converts them once.
void CVolumeCutDlg::OnComputeVolume() {
  // The computed numbers replace those of the last computation but leave the totals alone; they
  // enter the totals through Add or Subtract only.
  if (!UpdateData(true)) return;
  ComputeMeshVolume(m_weighting, m_mesh, m_weightField, &m_volume, &m_weighted);
  WriteCutVolumeReport(g_precision);
  UpdateData(false);
}

// Adds the last computed result, not a new measurement, so each press adds it again: with a volume
// of 50, two presses make the total 100 and one Subtract brings it back to 50. Volume and weighted
// sum always move together.
void CVolumeCutDlg::OnAddVolume() {
  m_totalVolume += m_volume;
  m_totalWeighted += m_weighted;
  WriteCutVolumeReport(g_precision);
  UpdateData(false);
}

void CVolumeCutDlg::OnSubtractVolume() {
  m_totalVolume -= m_volume;
  m_totalWeighted -= m_weighted;
  WriteCutVolumeReport(g_precision);
  UpdateData(false);
}

// Clears the totals but keeps the last computed volume, which can be added again. No report line
// is written; the next one starts with a heading.
void CVolumeCutDlg::OnClearVolumeTotals() {
  m_totalVolume = m_totalWeighted = 0.0;
  FormatVolumeText(g_precision, 0.0, m_totalText, m_totalUnit);
  FormatVolumeText(g_precision, 0.0, m_totalWeightedText, m_totalWeightedUnit);
  m_headerDue = 1;
  UpdateData(false);
}

// Refreshes the texts first, so the report and the dialog show the same figures; the caller then
// needs UpdateData(false) to bring them to the controls. The heading is written when it is due and
// left out on the following lines.
void CVolumeCutDlg::WriteCutVolumeReport(int /*precision*/) {
  FormatResultTexts();
  const Field* f = field_at(m_weightField);
  CutVolumeReport r;
  r.dataset = m_datasetName;
  r.weight = f ? f->name : "";
  r.volume_unit = m_volumeUnit;
  r.weighted_unit = m_weightedUnit;
  r.total_unit = m_totalUnit;
  r.total_weighted_unit = m_totalWeightedUnit;
  r.volume = m_volumeText;
  r.weighted = m_weightedText;
  r.total_volume = m_totalText;
  r.total_weighted = m_totalWeightedText;
  WriteReportLine(CutVolumeReportText(r, m_headerDue != 0));
  m_headerDue = 0;
}

// Closing only reports the choice. Keeping or freeing the meshes and displays is left to
// OnVolumeCut, which still has the dialog object after DoModal.
void CVolumeCutDlg::OnOK() {
  UpdateData(true);
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CVolumeCutDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

// ---- the command -------------------------------------------------------------------

void OnVolumeCut() {
  CVolumeCutDlg dlg;
  Dataset* source = nullptr;
  int code = 0;
  int status = VMget_current_dataset(&source, &code);
  Dataset* mesh = nullptr;
  if (status == kStatusSuccess && source) {
    dlg.m_sourceType = source->type;
    if (source->type == kGridStructured || source->type == kGridFemMesh) {
      // The source is remembered by its kind because ResetVolumeCut makes a fresh copy from it
      // later, so it has to outlive the dialog. It is never cut itself.
      if (source->type == kGridStructured)
        dlg.m_gridSource = source;
      else
        dlg.m_meshSource = source;
      status = copy_source(source->type, dlg.m_gridSource, dlg.m_meshSource, &mesh);
    } else if (source->type == kGridPoints) {
      status = kStatusPointsRefused;
    } else {
      status = kStatusNotGridOrMesh;
    }
  }
  // Also catches the case of no current dataset reported as success.
  if (status == kStatusSuccess && !mesh) status = kStatusBadArgument;
  if (status == kStatusSuccess) {
    UniqueDatasetName(mesh);
    VMset_current_dataset(mesh, &code);
    DisplayRecord* boundary = nullptr;
    if (VMcreate_display(kDisplayMeshBoundary, mesh, &boundary, &status) != kStatusSuccess || !boundary ||
        VMadd_display(mesh, boundary, &status) != kStatusSuccess) {
      // The record may have been created but not added, and then it must be freed here. A missing
      // record with a success status is turned into an error, so the common failure path below is
      // taken.
      if (boundary) VMfree_display(boundary);
      if (status == kStatusSuccess) status = kStatusNoMemory;
    } else {
      dlg.m_mesh = mesh;
      dlg.m_boundary = boundary;
    }
  }
  // The one way out for failures before the dialog opens: the copy is freed and the source made
  // current again, as the copy may have taken its place.
  if (status != kStatusSuccess) {
    if (mesh) VMfree_dataset(mesh);
    if (source) VMset_current_dataset(source, &code);
    ShowMessage(status, kShowBoth, 0, nullptr);
    return;
  }

  // General redraws are held back while the dialog is open; its methods draw single displays
  // themselves with draw_in_all_views.
  VMsuspend_redraw();
  const int result = dlg.DoModal();
  VMresume_redraw();

  // The preview belongs to the dialog and is not part of the result, so it goes after OK too. It
  // is unlinked before it is freed, as W may live on.
  if (dlg.m_preview) {
    dlg.m_preview->flags &= ~(kDisplayHighlighted | kDisplayVisible);
    dlg.m_preview->flags |= kDisplayChanged;
    VMremove_display(dlg.m_preview);
    VMfree_display(dlg.m_preview);
    dlg.m_preview = nullptr;
  }
  // The shader choices take effect whatever the result.
  if (dlg.m_hasOwnCopy && dlg.m_ownCopy) {
    Shader* parent = dlg.m_ownCopy->copy_of;
    // The original is written only if the boundary shows something other than it, or the copy was
    // edited. An untouched shader is thus not marked as edited.
    if (parent && dlg.m_boundary && (dlg.m_boundary->shader != parent || dlg.m_copyEdited)) {
      // Copying overwrites the whole record, its list links included. The original's own links are
      // saved and put back, or it would drop out of the shader ring. Its copy_of is cleared
      // because it is itself no copy.
      Shader* next = parent->next;
      Shader* prev = parent->prev;
      CopyShader(dlg.m_ownCopy, parent);
      parent->next = next;
      parent->prev = prev;
      parent->copy_of = nullptr;
      dlg.m_boundary->shader = parent;
      parent->flags |= kShaderEdited;
      BuildShaderRamp(parent);
      VMreplace_shader(parent, parent);
    }
    // The copy is about to be freed, so a boundary still pointing at it is moved to the chosen
    // shader first.
    if (dlg.m_boundary && dlg.m_boundary->shader == dlg.m_ownCopy) dlg.m_boundary->shader = dlg.m_shader;
    FreeShader(dlg.m_ownCopy);
    dlg.m_ownCopy = nullptr;
  }
  SetCurrentLayer(dlg.m_level);
  if (result == ui::kIdOk) {
    // Cuts and resets replace the mesh that was made current before the dialog opened, so the
    // final one has to be made current here.
    if (dlg.m_mesh) VMset_current_dataset(dlg.m_mesh, &code);
  } else {
    // After Cancel the boundary is erased from the views before its record and then the mesh are
    // freed, and the source becomes the current dataset again.
    if (dlg.m_boundary) {
      dlg.m_boundary->flags &= ~(kDisplayHighlighted | kDisplayVisible);
      dlg.m_boundary->flags |= kDisplayChanged;
      quandor::views::draw_in_all_views(dlg.m_boundary);
      VMremove_display(dlg.m_boundary);
      VMfree_display(dlg.m_boundary);
      dlg.m_boundary = nullptr;
    }
    if (dlg.m_mesh) VMfree_dataset(dlg.m_mesh);
    dlg.m_mesh = nullptr;
    if (source) VMset_current_dataset(source, &code);
  }
  // U is needed only for Undo inside the dialog, so it goes after both OK and Cancel.
  if (dlg.m_undoMesh) VMfree_dataset(dlg.m_undoMesh);
  dlg.m_undoMesh = nullptr;
  // One full redraw: the preview is gone and W (after OK) stays on show.
  quandor::views::redraw_all();
}
