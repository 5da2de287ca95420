// The frame that every display property dialog shares.
#include <algorithm>
#include <cstring>

#include "display/display_kinds.h"
#include "display/ui/display_dialogs.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "shading/shader.h"
#include "shading/ui/shader_dialog_support.h"

namespace ui = quandor::ui;

namespace quandor::display {

// An empty string comes back for a null field and for a coordinate field. The units array may be
// filled to its last byte without a terminator, so strnlen bounds the read.
std::string FieldUnits(const Field* field) {
  if (!field || (field->flags & kFieldCoordinate)) return {};
  return std::string(field->units, strnlen(field->units, sizeof field->units));
}

}  // namespace quandor::display

using namespace quandor::display;
using namespace quandor::shading;

CDisplayDlgFrame::CDisplayDlgFrame(int template_id, int kind_title_id, DisplayEditSession& session,
                                   ui::Window* parent)
    : ui::Dialog(template_id, parent), m_session(session), m_kindTitle(kind_title_id) {
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
  on(kShaderEditButton, ui::Notify::Clicked, [this] { m_session.EditShader(); });
  on(kLevelPickerButton, ui::Notify::Clicked, [this] { OnLevelPicker(); });
  on(kBlockButton, ui::Notify::Clicked, [this] { OnBlockRange(); });
  on(kTransparencyButton, ui::Notify::Clicked, [this] { OnTransparency(); });
  on(kLevelEdit, ui::Notify::KillFocus, [this] { OnLevelTyped(); });
  OnList(kShaderList, [this] { OnShaderSelected(); });
  OnList(kColorFieldList, [this] { OnColorFieldSelected(); });
  OnList(kDatasetList, [this] { OnDatasetSelected(); });
}

void CDisplayDlgFrame::OnList(int id, std::function<void()> handler) {
  // The rule is read when the notification arrives, so a dialog may set it
  // in its constructor after the frame registered the handler.
  auto shared = std::make_shared<std::function<void()>>(std::move(handler));
  // Both notifications are registered and share one handler, and the flag lets just one of them
  // through. A selection therefore runs the handler once, not again when the list closes.
  on(id, ui::Notify::SelChange, [this, shared] {
    if (m_listsOnSelChange) (*shared)();
  });
  on(id, ui::Notify::CloseUp, [this, shared] {
    if (!m_listsOnSelChange) (*shared)();
  });
}

void CDisplayDlgFrame::SetTitle() {
  set_title(LoadText(m_session.editing ? kTitleEdit : kTitleNew) + LoadText(m_kindTitle));
}

bool CDisplayDlgFrame::OnInitDialog() {
  SetTitle();
  LoadControls();
  ui::Dialog::OnInitDialog();
  RestoreWindowPlacement(this, template_id());
  return true;
}

// The level is checked first, and a failure returns before ExchangeValues, so the kind's own
// values stay unread until the level is within 1 to 63.
void CDisplayDlgFrame::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kLevelEdit, m_level);
  ui::validate_range(dx, m_level, 1, 63);
  if (dx.failed()) return;
  ExchangeValues(dx);
}

// The clamp keeps the narrowing to one byte harmless: a level of 0 is stored as 1 and 300 as 63,
// where a bare cast would turn 300 into 44.
void CDisplayDlgFrame::SyncLevel() {
  if (display()) display()->level = static_cast<std::uint8_t>(std::clamp(m_level, 1, 63));
}

void CDisplayDlgFrame::MarkChangedAndDraw() {
  if (!display()) return;
  display()->flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(display());
}

// A failed exchange leaves the dialog open with the record's level unchanged. Past that check
// m_level has been validated, and SyncLevel copies it into the display.
void CDisplayDlgFrame::OnOK() {
  SaveWindowPlacement(this, template_id());
  if (!UpdateData(true)) return;
  EndDialog(ui::kIdOk);
  SyncLevel();
}

void CDisplayDlgFrame::OnCancel() {
  SaveWindowPlacement(this, template_id());
  EndDialog(ui::kIdCancel);
}

// The level must reach the record before the session applies it. The controls are then reloaded
// from the session's display, and the cancel button reads Close from here on.
void CDisplayDlgFrame::OnApply() {
  SyncLevel();
  m_session.Apply();
  LoadControls();
  SetDlgItemText(ui::kIdCancel, "Close");
  m_applied = true;
}

void CDisplayDlgFrame::OnHScroll(int code, int position, ui::Control* bar) {
  if (bar) OnSlider(bar->id(), code, position);
}

// Settles the two field pointers in one direction or the other: a field the display already has
// becomes the dataset's current field, otherwise the display takes the dataset's. It can still be
// null afterwards if neither side had one.
void CDisplayDlgFrame::TakeShadeField(Field** shade_field) {
  Dataset* ds = dataset();
  if (!ds) return;
  if (*shade_field)
    ds->current_field = *shade_field;
  else
    *shade_field = ds->current_field;
}

void CDisplayDlgFrame::BeginShaderEdit() {
  int enabled = 0;
  m_session.BeginShaderEdit(&enabled);
  EnableDlgItem(kShaderEditButton, enabled != 0);
}

// The flag changes just the order in which the colour field and shader lists are filled. The
// dataset list is usable for a new display but locked while an existing one is edited.
void CDisplayDlgFrame::FillFrameLists(Field* shade_field, bool color_field_first) {
  FillDatasetComboByType(GetDlgItem(kDatasetList), m_datasetFilter, nullptr);
  if (color_field_first) FillAllFieldsCombo(GetDlgItem(kColorFieldList), dataset(), shade_field);
  if (display()) FillShaderCombo(GetDlgItem(kShaderList), display()->shader, nullptr);
  if (!color_field_first) FillAllFieldsCombo(GetDlgItem(kColorFieldList), dataset(), shade_field);
  EnableDlgItem(kDatasetList, !m_session.editing);
}

void CDisplayDlgFrame::OnShaderSelected() {
  Shader* s = nullptr;
  if (!GetSelectedShader(GetDlgItem(kShaderList), &s)) return;
  m_session.SelectShader(s);
  if (m_focusAfterShader) FocusOk();
}

// Kinds without a colour field give a null slot and are left alone. Choosing the field already in
// use does not mark the display as changed. Nothing is drawn here.
void CDisplayDlgFrame::OnColorFieldSelected() {
  Field* f = nullptr;
  GetSelectedField(GetDlgItem(kColorFieldList), &f);
  // The kind's colour field, where its parameters keep one.
  Field** shade = VMdisplay_shade_field(display());
  if (f && shade) {
    if (*shade != f) {
      display()->flags |= kDisplayChanged;
      dataset()->current_field = f;
      *shade = f;
    }
  }
  if (m_focusAfterColorField) FocusOk();
}

// The level is saved first because LoadControls may read it back from the record. The controls are
// reloaded only when ChangeDataset returns 28433, the value a session's status starts with.
void CDisplayDlgFrame::OnDatasetSelected() {
  SyncLevel();
  Dataset* ds = nullptr;
  GetSelectedDataset(GetDlgItem(kDatasetList), &ds, nullptr);
  if (ds && m_session.ChangeDataset(ds) == 28433) {
    LoadControls();
    if (m_drawAfterDatasetChange) MarkChangedAndDraw();
  }
  if (m_focusAfterDataset) FocusOk();
}

void CDisplayDlgFrame::OnBlockRange() {
  // The type check is what makes the cast to StructuredGrid valid; displays on other grids ignore
  // the button.
  if (!display() || !dataset() || !dataset()->grid || dataset()->grid->type != kGridStructured) return;
  auto* g = static_cast<StructuredGrid*>(dataset()->grid);
  // The kind's index block, where its parameters keep one.
  if (IndexBlock* block = VMdisplay_block(display()))
    RunBlockRangeDialog(g->dims[2], g->dims[1], g->dims[0], block, display());
  if (m_focusAfterButtons) FocusOk();
}

void CDisplayDlgFrame::OnLevelPicker() {
  if (RunLevelPickerDialog(&m_level, display())) UpdateData(false);
  if (m_focusAfterButtons) FocusOk();
}

void CDisplayDlgFrame::OnTransparency() {
  RunTransparencyDialog(display());
  if (m_focusAfterButtons) FocusOk();
}

void CDisplayDlgFrame::OnLevelTyped() { ReadDisplayLevel(this, kLevelEdit, &m_level, display()); }
