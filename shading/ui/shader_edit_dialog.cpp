/*
 * Edits a shader's levels, the colours and labels below and above them, and the choice between one
 * object colour and colours by value. Handlers change m_currentShader directly and mark it, while
 * the dialog's fields mirror the shown level for UpdateData and the swatches. AddShaderLevel and
 * DeleteShaderLevel change the number of levels, after which FillLevelLists rebuilds the three
 * parallel lists. The dialog works either on a working copy with Apply, or on a single shader when
 * SetSingleShader is called before DoModal. InstallShaderLevelEditor registers that second form
 * for other code.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/status_codes.h"
#include "platform/ui/core/data_exchange.h"
#include "shading/shader_list.h"
#include "shading/ui/color_pick_dialog.h"
#include "shading/ui/shader_dialog_support.h"
#include "shading/ui/shader_dialogs.h"

namespace ui = quandor::ui;
using namespace quandor::shading;

namespace {

// An absolute distance: near 1000, neighbouring floats are about 6e-5 apart, so there only an
// equal value counts as the same level.
constexpr float kReplaceTolerance = 1e-7f;
constexpr int kTextAboveCaption = 28589;
constexpr int kTextBelowCaption = 28590;
constexpr int kShaderEditTextClose = 28533;

// Changes the mode bits alone. Masking `mode` as well keeps a stray value from setting other
// flags.
void set_mode(Shader* s, int mode) {
  s->flags = (s->flags & ~std::uint32_t(kShaderModeMask)) | static_cast<std::uint32_t>(mode & kShaderModeMask);
}

// Clearing the whole array and copying at most kShaderLabelSize - 1 bytes leaves a terminating
// zero even when the text is cut.
void copy_label(char (&to)[kShaderLabelSize], const std::string& from) {
  std::memset(to, 0, kShaderLabelSize);
  std::memcpy(to, from.data(), std::min<std::size_t>(from.size(), kShaderLabelSize - 1));
}

}  // namespace

// Keeps the levels ascending by inserting before the first one that is not below `value`. Adding
// 25 to 10, 20, 30 gives place 2, moves 30 to index 3 and stores 25 at index 2. The shared
// DefaultShader is refused.
int AddShaderLevel(Shader* shader, float value, const char* label, const float color[3]) {
  if (!shader || shader == &DefaultShader) return -1;
  const int n = shader->nlevels;
  int place = 0;
  while (place < n && shader->level[place] < value) ++place;
  // The search stopped at the first level not below `value`, so the difference cannot be negative.
  // A level just under `value` is not replaced, however close it is.
  const bool replace = place < n && shader->level[place] - value < kReplaceTolerance;
  if (!replace) {
    // The arrays must grow first, because the shift below writes to index n.
    if (ResizeShaderLevels(shader, n + 1) != kStatusSuccess) return -1;
    // Runs from the end downwards, so each entry is copied up before it is overwritten.
    for (int i = n; i > place; --i) {
      shader->level[i] = shader->level[i - 1];
      std::memcpy(shader->color[i], shader->color[i - 1], sizeof(float[3]));
      std::memcpy(shader->label[i], shader->label[i - 1], kShaderLabelSize);
    }
  }
  shader->level[place] = value;
  std::memset(shader->label[place], 0, kShaderLabelSize);
  if (label) std::strncpy(shader->label[place], label, kShaderLabelSize - 1);
  // Without a colour the slot keeps what it holds, which for an insert before other levels is the
  // colour of the level just moved up.
  if (color) std::memcpy(shader->color[place], color, sizeof(float[3]));
  shader->flags |= kShaderEdited | kShaderChanged;
  return place;
}

// Returns the index to show next: the follower that moved into the gap, or the new last level.
// With three levels, removing index 0 returns 0 and removing index 2 returns 1.
int DeleteShaderLevel(Shader* shader, int index) {
  if (!shader || shader == &DefaultShader || shader->nlevels <= 1 || index < 0 || index >= shader->nlevels) return -1;
  const int n = shader->nlevels;
  // Closes the gap before the arrays shrink, since shrinking drops slot n - 1.
  for (int i = index; i + 1 < n; ++i) {
    shader->level[i] = shader->level[i + 1];
    std::memcpy(shader->color[i], shader->color[i + 1], sizeof(float[3]));
    std::memcpy(shader->label[i], shader->label[i + 1], kShaderLabelSize);
  }
  // Lowering the count by hand when the resize fails still takes the last slot out of use, so the
  // deletion holds either way.
  if (ResizeShaderLevels(shader, n - 1) != kStatusSuccess) shader->nlevels = n - 1;  // blocks stay larger
  shader->flags |= kShaderEdited | kShaderChanged;
  return std::min(index, shader->nlevels - 1);
}

CShaderEditDlg::CShaderEditDlg(ui::Window* parent) : CShaderCopyDlg(IDD, parent) {
  on(kShaderCombo, ui::Notify::SelChange, [this] { OnSelectShader(); });
  on(kObjectColour, ui::Notify::Clicked, [this] { OnObjectColour(); });
  on(kByValue, ui::Notify::Clicked, [this] { OnByValue(); });
  on(kAdd, ui::Notify::Clicked, [this] { OnAdd(); });
  on(kDelete, ui::Notify::Clicked, [this] { OnDelete(); });
  for (int id : {kValues, kLabels, kColors}) on(id, ui::Notify::SelChange, [this, id] { OnListSelect(id); });
  // Leaving one of these fields only reads the text and writes it back in its standard form. The
  // shader stays as it is until OnAdd uses the values.
  for (int id : {kValue, kLabel, kIncrement})
    on(id, ui::Notify::KillFocus, [this] {
      UpdateData(true);
      UpdateData(false);
    });
  on(kBelowLabel, ui::Notify::KillFocus, [this] { OnLabelKillFocus(kBelowLabel); });
  on(kAboveLabel, ui::Notify::KillFocus, [this] { OnLabelKillFocus(kAboveLabel); });
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
}

// The null lists make CommitAndRestart return at once, and ShaderNamed finds nothing. The shader
// stays the caller's and is edited in place.
void CShaderEditDlg::SetSingleShader(Shader* shader) {
  m_singleShader = 1;
  m_realHead = nullptr;
  m_workingCopy = nullptr;
  m_currentShader = shader;
}

void CShaderEditDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kShaderCombo, m_name);
  ui::validate_max_chars(dx, m_name, 255);
  // The index counts from kObjectColour: 0 is the object colour and 1 is by value, as
  // LoadShaderIntoEditor sets it.
  ui::exchange_radio(dx, kObjectColour, m_shading);
  ui::exchange_text(dx, kIncrement, m_increment);
  ui::exchange_text(dx, kLabel, m_levelLabel);
  ui::validate_max_chars(dx, m_levelLabel, 20);
  ui::exchange_text(dx, kValue, m_levelValue);
  ui::exchange_text(dx, kAboveLabel, m_aboveLabel);
  ui::validate_max_chars(dx, m_aboveLabel, 20);
  ui::exchange_text(dx, kAboveCaption, m_aboveCaption);
  ui::validate_max_chars(dx, m_aboveCaption, 20);
  ui::exchange_text(dx, kBelowCaption, m_belowCaption);
  ui::validate_max_chars(dx, m_belowCaption, 20);
  ui::exchange_text(dx, kBelowLabel, m_belowLabel);
  ui::validate_max_chars(dx, m_belowLabel, 20);
  ui::exchange_scroll(dx, kScroll, m_scrollPos);
}

void CShaderEditDlg::DisableLevelControls() {
  for (int id : {kValues, kLabels, kColors, kScroll, kValue, kLabel, kLevelSwatch, kIncrement, kAdd, kDelete,
                 kBelowCaption, kBelowLabel, kBelowSwatch, kAboveCaption, kAboveLabel, kAboveSwatch})
    EnableDlgItem(id, false);
  EnableDlgItem(kObjectSwatch, true);
}

void CShaderEditDlg::EnableLevelControls() {
  for (int id : {kValues, kLabels, kColors, kScroll, kValue, kLabel, kLevelSwatch, kIncrement, kAdd, kBelowCaption,
                 kBelowLabel, kBelowSwatch, kAboveCaption, kAboveLabel, kAboveSwatch})
    EnableDlgItem(id, true);
  // Delete is handled apart from the rest because a shader must keep at least one level. OnAdd and
  // OnDelete set it again when the count changes.
  EnableDlgItem(kDelete, m_currentShader && m_currentShader->nlevels > 1);
  EnableDlgItem(kObjectSwatch, false);
}

// Fills the fields only, so callers need UpdateData(false) and a repaint to show them. An index
// out of range leaves the previous level in place.
void CShaderEditDlg::ShowLevel(int index) {
  Shader* s = m_currentShader;
  if (!s || index < 0 || index >= s->nlevels) return;
  m_levelIndex = index;
  m_levelValue = s->level[index];
  // strnlen stops at the array size, so a label that fills its array without a terminating zero is
  // not read past its end.
  m_levelLabel.assign(s->label[index], strnlen(s->label[index], kShaderLabelSize));
  m_levelWord = PackColorWord(s->color[index]);
}

// `s` must already be m_currentShader, because ShowLevel and FillLevelLists read that member and
// not the argument. Callers also reset m_levelIndex first, as ShowLevel leaves it alone when the
// shader has no such level.
void CShaderEditDlg::LoadShaderIntoEditor(Shader* s, int index) {
  if (!s) return;
  if (ShaderMode(s) == kShaderModeObject) {
    m_shading = 0;
    DisableLevelControls();
  } else {
    m_shading = 1;
    EnableLevelControls();
  }
  m_objectWord = PackColorWord(s->lighting.object_color);
  m_belowWord = PackColorWord(s->below_color);
  m_aboveWord = PackColorWord(s->above_color);
  m_belowLabel.assign(s->below_label, strnlen(s->below_label, kShaderLabelSize));
  m_aboveLabel.assign(s->above_label, strnlen(s->above_label, kShaderLabelSize));
  ShowLevel(index);
  FillLevelLists();
}

// Row i of each list stands for level i, so all three must get the same number of rows. Without a
// shader the lists are just emptied.
void CShaderEditDlg::FillLevelLists() {
  Shader* s = m_currentShader;
  ui::Control* values = GetDlgItem(kValues);
  ui::Control* labels = GetDlgItem(kLabels);
  ui::Control* colors = GetDlgItem(kColors);
  for (ui::Control* c : {values, labels, colors})
    if (c) c->reset_content();
  if (!s) return;
  for (int i = 0; i < s->nlevels; ++i) {
    if (values) values->add_string(FormatPrecisionG(s->level[i], true));
    if (labels) labels->add_string(std::string(s->label[i], strnlen(s->label[i], kShaderLabelSize)));
    // The colour list needs a row to paint, so it gets a blank text that PaintLevelColorList then
    // fills.
    if (colors) colors->add_string(" ");
  }
  for (ui::Control* c : {values, labels, colors})
    if (c && m_levelIndex < c->count()) {
      c->set_cur_sel(m_levelIndex);
      c->set_top_index(m_levelIndex);
    }
  if (ui::Control* bar = GetDlgItem(kScroll)) {
    // Scroll positions are level indices: five levels give 0 to 4, and an empty shader gives 0 to
    // 0.
    bar->set_scroll_range(0, std::max(0, s->nlevels - 1));
    bar->set_scroll_pos(m_levelIndex);
    m_scrollPos = bar->scroll_pos();
  }
  PaintLevelColorList();
}

void CShaderEditDlg::PaintLevelColorList() {
  ui::Control* colors = GetDlgItem(kColors);
  Shader* s = m_currentShader;
  if (!colors || !s) return;
  // Every row is painted in its level's colour; the list shows the rows
  // that fit. Shader-driven colours show the window colour.
  for (int i = 0; i < colors->count() && i < s->nlevels; ++i) colors->set_item_fill(i, PackColorWord(s->color[i]));
}

bool CShaderEditDlg::OnInitDialog() {
  Shader* s = m_currentShader;
  m_name = s && s->name ? s->name : "";
  m_aboveCaption = LoadText(kTextAboveCaption);
  m_belowCaption = LoadText(kTextBelowCaption);
  ui::Control* combo = GetDlgItem(kShaderCombo);
  if (m_singleShader) {
    if (combo) {
      combo->reset_content();
      combo->add_string(m_name);
      combo->set_cur_sel(0);
      combo->enable(false);
    }
    if (ui::Control* apply = GetDlgItem(kApply)) {
      apply->enable(false);
      apply->show(false);
    }
  } else {
    FillShaderComboFromList(combo, m_workingCopy, s, nullptr);
    if (combo) combo->enable(true);
    if (ui::Control* apply = GetDlgItem(kApply)) {
      apply->enable(true);
      apply->show(true);
    }
  }
  // Kept so that OnByValue can return to this mode. A shader in object mode leaves the remembered
  // value alone, which is 2 at first.
  if (s && ShaderMode(s) != kShaderModeObject) m_rememberedMode = ShaderMode(s);
  m_levelIndex = 0;
  LoadShaderIntoEditor(s, 0);
  RestoreWindowPlacement(this, IDD);
  OnPaint();
  ui::Dialog::OnInitDialog();
  return true;
}

// The write-back tests these two flags to decide which shaders get a new ramp and a broadcast, so
// every edit of the shader must set them.
void CShaderEditDlg::MarkChanged() {
  if (m_currentShader) m_currentShader->flags |= kShaderEdited | kShaderChanged;
}

// Edits to the shader shown before are already in the working copy, so switching has nothing to
// store. In the single-shader form the lookup returns null and nothing changes.
void CShaderEditDlg::OnSelectShader() {
  UpdateData(true);
  Shader* s = ShaderNamed(GetDlgItemText(kShaderCombo), true);
  if (!s) return;
  m_currentShader = s;
  if (ShaderMode(s) != kShaderModeObject) m_rememberedMode = ShaderMode(s);
  m_levelIndex = 0;
  LoadShaderIntoEditor(s, 0);
  OnPaint();
  UpdateData(false);
}

void CShaderEditDlg::OnObjectColour() {
  UpdateData(true);
  Shader* s = m_currentShader;
  if (!s) return;
  // Must come before set_mode, which overwrites the mode that OnByValue later restores. The levels
  // themselves are kept, so switching back brings them into use again.
  if (ShaderMode(s) != kShaderModeObject) m_rememberedMode = ShaderMode(s);
  set_mode(s, kShaderModeObject);
  s->flags &= ~std::uint32_t(kShaderValues);
  MarkChanged();
  DisableLevelControls();
  UpdateData(false);
}

void CShaderEditDlg::OnByValue() {
  UpdateData(true);
  Shader* s = m_currentShader;
  if (!s) return;
  set_mode(s, m_rememberedMode);
  s->flags |= kShaderValues;
  MarkChanged();
  EnableLevelControls();
  UpdateData(false);
}

void CShaderEditDlg::OnAdd() {
  // Text that cannot be read or fails validation stops the command before the shader is touched.
  if (!UpdateData(true) || !m_currentShader) return;
  float rgb[3];
  UnpackColorWordVec(m_levelWord, rgb);
  const int at = AddShaderLevel(m_currentShader, m_levelValue, m_levelLabel.c_str(), rgb);
  if (at < 0) return;
  m_levelIndex = at;
  // Proposes the next level: with value 10 and increment 10, the first press adds 10 and shows 20,
  // and the next adds 20. m_levelIndex stays on the level just added.
  m_levelValue += m_increment;
  EnableDlgItem(kDelete, m_currentShader->nlevels > 1);
  FillLevelLists();
  PaintDlgItemSwatch(this, kLevelSwatch, m_levelWord);
  UpdateData(false);
}

// Removes the level at m_levelIndex, whatever number stands in the value field.
void CShaderEditDlg::OnDelete() {
  UpdateData(true);
  const int at = DeleteShaderLevel(m_currentShader, m_levelIndex);
  if (at < 0) return;
  EnableDlgItem(kDelete, m_currentShader->nlevels > 1);
  // Sets m_levelIndex, which FillLevelLists then uses for the selection and the top row.
  ShowLevel(at);
  FillLevelLists();
  OnPaint();
  UpdateData(false);
}

// Brings all three lists to the top row of list `id` and selects m_levelIndex in them, so
// ShowLevel must have set that index first.
void CShaderEditDlg::FollowTopRow(int id) {
  ui::Control* from = GetDlgItem(id);
  if (!from) return;
  for (int other : {kValues, kLabels, kColors})
    if (ui::Control* c = GetDlgItem(other)) {
      c->set_top_index(from->top_index());
      c->set_cur_sel(m_levelIndex);
    }
  if (ui::Control* bar = GetDlgItem(kScroll); bar && m_currentShader) {
    bar->set_scroll_range(0, std::max(0, m_currentShader->nlevels - 1));
    bar->set_scroll_pos(m_levelIndex);
    m_scrollPos = bar->scroll_pos();
  }
}

void CShaderEditDlg::OnListSelect(int id) {
  UpdateData(true);
  ui::Control* list = GetDlgItem(id);
  if (!list || !m_currentShader || list->cur_sel() < 0) return;
  ShowLevel(list->cur_sel());
  FollowTopRow(id);
  PaintLevelColorList();
  PaintDlgItemSwatch(this, kLevelSwatch, m_levelWord);
  UpdateData(false);
  if (id != kColors) return;
  // A click on a colour row opens the chooser for that level at once.
  Shader* s = m_currentShader;
  ui::Control* swatch = GetDlgItem(kLevelSwatch);
  if (!swatch) return;
  // Comparing with the earlier word means that a chooser closed without a new colour neither
  // writes to the shader nor marks it.
  const ColorWord before = m_levelWord;
  int mode = IsShaderDrivenRed(s->color[m_levelIndex][0]) ? 1 : 0;
  PickDlgItemColorWordMode(swatch->rect().left, swatch->rect().top, this, kLevelSwatch, m_levelWord, mode);
  if (m_levelWord != before) {
    UnpackColorWordVec(m_levelWord, s->color[m_levelIndex]);
    MarkChanged();
    PaintLevelColorList();
    PaintDlgItemSwatch(this, kLevelSwatch, m_levelWord);
  }
}

void CShaderEditDlg::OnVScroll(int code, int position, ui::Control* bar) {
  if (!bar || bar->id() != kScroll || !m_currentShader) return;
  StepScrollBar(code, position, bar, 0, m_currentShader->nlevels);
  // Scrolling moves only the visible rows; m_levelIndex and the edit fields stay on their level.
  // The clamp keeps the top row at the last level or before, so at most 4 with five levels.
  const int top = std::min(bar->scroll_pos(), std::max(0, m_currentShader->nlevels - 1));
  for (int id : {kValues, kLabels, kColors})
    if (ui::Control* c = GetDlgItem(id)) c->set_top_index(top);
  PaintLevelColorList();
}

void CShaderEditDlg::OnLButtonDown(ui::Point client) {
  Shader* s = m_currentShader;
  if (!s) return;
  const int x = client.x, y = client.y;
  // Edits a colour of the shader in place if the click hit swatch `id`. The shader is marked only
  // when the packed colour differs, but the swatch is repainted either way.
  auto pick_shader_colour = [&](int id, float* colour) {
    if (!IsPointInWindowRect(x, y, GetDlgItem(id))) return;
    ColorWord w = PackColorWord(colour);
    const ColorWord before = w;
    int mode = IsShaderDrivenRed(colour[0]) ? 1 : 0;
    PickDlgItemColorWordMode(x, y, this, id, w, mode);
    if (w != before) {
      UnpackColorWordVec(w, colour);
      MarkChanged();
    }
    PaintDlgItemSwatch(this, id, w);
  };
  // In object mode only the object swatch reacts, matching the controls that DisableLevelControls
  // leaves enabled.
  if (ShaderMode(s) == kShaderModeObject) {
    pick_shader_colour(kObjectSwatch, s->lighting.object_color);
    m_objectWord = PackColorWord(s->lighting.object_color);
    return;
  }
  // This changes only m_levelWord, the colour that OnAdd will use. An existing level takes it when
  // Add replaces that level at the same value, while a click in the colour list recolours the
  // level at once.
  if (IsPointInWindowRect(x, y, GetDlgItem(kLevelSwatch))) {
    int mode = m_levelWord < 0 ? 1 : 0;
    PickDlgItemColorWordMode(x, y, this, kLevelSwatch, m_levelWord, mode);
    PaintDlgItemSwatch(this, kLevelSwatch, m_levelWord);
  }
  pick_shader_colour(kBelowSwatch, s->below_color);
  pick_shader_colour(kAboveSwatch, s->above_color);
  // OnPaint draws from these words and not from the shader, so they must follow each pick.
  m_belowWord = PackColorWord(s->below_color);
  m_aboveWord = PackColorWord(s->above_color);
}

// Stores the label as soon as the field loses focus, and marks the shader even when the text
// stayed the same.
void CShaderEditDlg::OnLabelKillFocus(int id) {
  UpdateData(true);
  Shader* s = m_currentShader;
  if (!s) return;
  if (id == kBelowLabel)
    copy_label(s->below_label, m_belowLabel);
  else
    copy_label(s->above_label, m_aboveLabel);
  MarkChanged();
  UpdateData(false);
}

// Draws the swatches from the cached colour words, so handlers that call it update those words
// first.
void CShaderEditDlg::OnPaint() {
  PaintDlgItemSwatch(this, kObjectSwatch, m_objectWord);
  PaintDlgItemSwatch(this, kBelowSwatch, m_belowWord);
  PaintDlgItemSwatch(this, kAboveSwatch, m_aboveWord);
  PaintDlgItemSwatch(this, kLevelSwatch, m_levelWord);
  PaintLevelColorList();
}

void CShaderEditDlg::OnApply() {
  if (m_singleShader) return;
  UpdateData(true);
  // Frees the copy that m_currentShader pointed into, so the combo, the name and the level fields
  // below are all loaded again from the new one. Should no new copy be made, m_currentShader is
  // null and LoadShaderIntoEditor returns at once.
  CommitAndRestart(ShaderCommandKind::Edit);
  FillShaderComboFromList(GetDlgItem(kShaderCombo), m_workingCopy, m_currentShader, nullptr);
  m_name = m_currentShader && m_currentShader->name ? m_currentShader->name : "";
  m_levelIndex = 0;
  LoadShaderIntoEditor(m_currentShader, 0);
  OnPaint();
  UpdateData(false);
  // Cancel can no longer take back what was applied, so the button changes its text.
  SetDlgItemText(ui::kIdCancel, LoadText(kShaderEditTextClose));
}

// The edits are already in the shader, so only the window placement is saved here; writing back to
// the real list is left to the command that ran the dialog.
void CShaderEditDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnOK();
}

void CShaderEditDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}

namespace {

// The single-shader form behind EditShaderCopy.
class DialogShaderEditor : public ShaderEditor {
 public:
  // Returns 1 for OK and 0 otherwise. The dialog works on `shader` itself, so edits remain in it
  // after a cancel and the caller must decide by the result whether to keep them.
  int edit(Shader* shader) override {
    CShaderEditDlg dlg;
    dlg.SetSingleShader(shader);
    return dlg.DoModal() == ui::kIdOk ? 1 : 0;
  }
};

}  // namespace

namespace quandor::shading {

void InstallShaderLevelEditor() {
  // Static because its address is handed over and must stay valid after this function returns.
  // Calling again installs the same object.
  static DialogShaderEditor editor;
  InstallShaderEditor(&editor);
}

}  // namespace quandor::shading
