/*
 * Drives a dialog that edits the lighting of one shader at a time: ambient, diffuse, highlight,
 * gloss, highlight colour and the normals flag. The shader stores fractions and a gloss exponent,
 * while the members, edits and scroll bars hold percents, so values are converted on the way in
 * and out. A scroll, a valid edit, a check or a colour pick writes straight into m_currentShader
 * and then calls MarkChanged. CommitAndRestart is called from Apply alone, after which the
 * controls are loaded again from m_currentShader.
 */
#include <algorithm>
#include <cmath>

#include "platform/ui/core/data_exchange.h"
#include "shading/ui/color_pick_dialog.h"
#include "shading/ui/shader_dialog_support.h"
#include "shading/ui/shader_dialogs.h"

namespace ui = quandor::ui;
using namespace quandor::shading;

// The cube spreads the low gloss values over more of the slider: 50 percent gives 0.125 * 128 =
// 16, and 100 percent gives 128.
float GlossFromPercent(float percent) {
  const double p = percent / 100.0;
  return static_cast<float>(p * p * p * 128.0);
}

// Inverse of GlossFromPercent, so the two must change together: 16 / 128 = 0.125, whose cube root
// 0.5 gives 50 percent.
float PercentFromGloss(float gloss) {
  return static_cast<float>(100.0 * std::cbrt(static_cast<double>(gloss) / 128.0));
}

namespace {

// Scroll bars take whole steps, so the fraction is cut off: 49.9 becomes 49. The finite test has
// to come first, because std::clamp lets a NaN through and casting that to int is undefined.
int position_of(float percent) {
  if (!std::isfinite(percent)) return 0;
  return static_cast<int>(std::clamp(percent, 0.0f, 100.0f));
}

}  // namespace

CShaderLightingDlg::CShaderLightingDlg(ui::Window* parent) : CShaderCopyDlg(IDD, parent) {
  on(kShaderCombo, ui::Notify::SelChange, [this] { OnSelectShader(); });
  // The id is captured by value, so each handler keeps the edit it was registered for after the
  // loop has ended.
  for (int id : {kAmbientEdit, kDiffuseEdit, kHighlightEdit, kGlossEdit})
    on(id, ui::Notify::KillFocus, [this, id] { OnEditKillFocus(id); });
  on(kNormalsCheck, ui::Notify::Clicked, [this] { OnNormals(); });
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
}

// Each range check directly follows the exchange of its own member, so that it tests the value
// just transferred and a refusal belongs to that edit. The limits are in percent, as the members
// are, not in the shader's own units.
void CShaderLightingDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kShaderCombo, m_name);
  ui::validate_max_chars(dx, m_name, 64);
  ui::exchange_check(dx, kNormalsCheck, m_normals);
  ui::exchange_text(dx, kAmbientEdit, m_ambient);
  ui::validate_range(dx, m_ambient, 0.0f, 100.0f);
  ui::exchange_text(dx, kDiffuseEdit, m_diffuse);
  ui::validate_range(dx, m_diffuse, 0.0f, 100.0f);
  ui::exchange_text(dx, kGlossEdit, m_gloss);
  ui::validate_range(dx, m_gloss, 0.0f, 100.0f);
  ui::exchange_text(dx, kHighlightEdit, m_highlight);
  ui::validate_range(dx, m_highlight, 0.0f, 100.0f);
}

// Loads the members, bars and swatch from the shader; an ambient of 0.25 becomes 25. The edits,
// the check box and the combo are not touched, so a caller whose controls are already showing
// follows this with UpdateData(false). With a null shader everything keeps its previous value.
void CShaderLightingDlg::SetLightingSliders(const Shader* s) {
  if (!s) return;
  m_ambient = s->lighting.ambient * 100.0f;
  m_diffuse = s->lighting.diffuse * 100.0f;
  m_highlight = s->lighting.highlight * 100.0f;
  m_gloss = PercentFromGloss(s->lighting.gloss);
  m_normals = (s->flags & kShaderNormals) ? 1 : 0;
  const struct {
    int id;
    float percent;
  } bars[] = {{kAmbientBar, m_ambient}, {kDiffuseBar, m_diffuse}, {kHighlightBar, m_highlight}, {kGlossBar, m_gloss}};
  for (const auto& b : bars)
    if (ui::Control* c = GetDlgItem(b.id)) {
      c->set_scroll_range(0, 100);
      c->set_scroll_pos(position_of(b.percent));
    }
  PaintDlgItemSwatch(this, kHighlightSwatch, PackColorWord(s->lighting.highlight_color));
}

bool CShaderLightingDlg::OnInitDialog() {
  FillShaderComboFromList(GetDlgItem(kShaderCombo), m_workingCopy, m_currentShader, nullptr);
  if (m_currentShader && m_currentShader->name) m_name = m_currentShader->name;
  SetLightingSliders(m_currentShader);
  RestoreWindowPlacement(this, IDD);
  ui::Dialog::OnInitDialog();
  return true;
}

// Callers write the new value first and then set both flags here; with no current shader it does
// nothing.
void CShaderLightingDlg::MarkChanged() {
  if (m_currentShader) m_currentShader->flags |= kShaderChanged | kShaderEdited;
}

void CShaderLightingDlg::OnSelectShader() {
  UpdateData(true);
  // When no shader is found for the combo text, the current one stays and its values are shown
  // again.
  if (Shader* s = ShaderNamed(GetDlgItemText(kShaderCombo), false)) m_currentShader = s;
  SetLightingSliders(m_currentShader);
  UpdateData(false);
}

// Only the four lighting bars are handled. The position is read back after StepScrollBar has moved
// the bar, so the shader gets the value the bar really shows: 30 on the ambient bar stores 0.3,
// and 50 on the gloss bar stores 16. UpdateData(false) then brings the matching edit into line.
void CShaderLightingDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (!bar || !m_currentShader) return;
  const int id = bar->id();
  if (id != kAmbientBar && id != kDiffuseBar && id != kHighlightBar && id != kGlossBar) return;
  StepScrollBar(code, position, bar, 0, 100);
  const float p = static_cast<float>(bar->scroll_pos());
  ShaderLighting& l = m_currentShader->lighting;
  if (id == kAmbientBar) {
    m_ambient = p;
    l.ambient = p / 100.0f;
  } else if (id == kDiffuseBar) {
    m_diffuse = p;
    l.diffuse = p / 100.0f;
  } else if (id == kHighlightBar) {
    m_highlight = p;
    l.highlight = p / 100.0f;
  } else {
    m_gloss = p;
    l.gloss = GlossFromPercent(p);
  }
  MarkChanged();
  UpdateData(false);
}

void CShaderLightingDlg::OnEditKillFocus(int edit_id) {
  if (!m_currentShader) return;
  // Only the edit that lost the focus is taken into the shader. A text that
  // is no number or lies outside 0..100 is refused and the shader keeps its
  // last valid value; the text stays as typed. Reading the controls says so
  // (the range check's message) and puts the focus back into the edit,
  // except when the focus went to a push button: Apply and OK read the
  // controls themselves and say it once, Cancel needs no word.
  float* member = &m_ambient;
  // Ambient is the default, so the tests below need to name only the other three edits.
  int bar = kAmbientBar;
  if (edit_id == kDiffuseEdit) {
    member = &m_diffuse;
    bar = kDiffuseBar;
  } else if (edit_id == kHighlightEdit) {
    member = &m_highlight;
    bar = kHighlightBar;
  } else if (edit_id == kGlossEdit) {
    member = &m_gloss;
    bar = kGlossBar;
  }
  double value = 0;
  // The negated form also refuses a NaN, since both comparisons are false for it; testing for
  // below 0 or above 100 would let it pass.
  if (!ui::parse_double(GetDlgItemText(edit_id), value) || !(value >= 0.0 && value <= 100.0)) {
    const ui::Control* to = focus();
    const bool to_button = to && (to->kind() == ui::ControlKind::Button || to->kind() == ui::ControlKind::DefButton ||
                                  to->kind() == ui::ControlKind::BitmapButton);
    if (!to_button) UpdateData(true);
    return;
  }
  *member = static_cast<float>(value);
  ShaderLighting& l = m_currentShader->lighting;
  if (edit_id == kAmbientEdit)
    l.ambient = *member / 100.0f;
  else if (edit_id == kDiffuseEdit)
    l.diffuse = *member / 100.0f;
  else if (edit_id == kHighlightEdit)
    l.highlight = *member / 100.0f;
  else
    l.gloss = GlossFromPercent(*member);
  MarkChanged();
  // Only the bar follows, and in whole steps: a typed 33.7 stores 0.337 in the shader while the
  // bar stands at 33.
  if (ui::Control* c = GetDlgItem(bar)) c->set_scroll_pos(position_of(*member));
}

void CShaderLightingDlg::OnNormals() {
  if (!m_currentShader) return;
  m_normals = IsDlgButtonChecked(kNormalsCheck) ? 1 : 0;
  if (m_normals)
    m_currentShader->flags |= kShaderNormals;
  else
    m_currentShader->flags &= ~std::uint32_t(kShaderNormals);
  MarkChanged();
}

void CShaderLightingDlg::OnLButtonDown(ui::Point client) {
  if (!m_currentShader) return;
  if (!IsPointInWindowRect(client.x, client.y, GetDlgItem(kHighlightSwatch))) return;
  // This points at the shader's own colour components, so the repaint below shows whatever they
  // hold once the picker has returned.
  float* c = m_currentShader->lighting.highlight_color;
  PickDlgItemColor(client.x, client.y, this, kHighlightSwatch, c[0], c[1], c[2]);
  PaintDlgItemSwatch(this, kHighlightSwatch, PackColorWord(c));
  MarkChanged();
}

void CShaderLightingDlg::OnPaint() {
  if (m_currentShader) PaintDlgItemSwatch(this, kHighlightSwatch, PackColorWord(m_currentShader->lighting.highlight_color));
}

void CShaderLightingDlg::OnApply() {
  // A refused entry (the message is shown, the focus is in its edit) stops
  // Apply: nothing is committed and the controls keep what was typed.
  if (!UpdateData(true)) return;
  CommitAndRestart(ShaderCommandKind::Lighting);
  // The combo, name and sliders are filled only after CommitAndRestart, so they come from the list
  // and current shader that stand once it has returned.
  FillShaderComboFromList(GetDlgItem(kShaderCombo), m_workingCopy, m_currentShader, nullptr);
  if (m_currentShader && m_currentShader->name) m_name = m_currentShader->name;
  SetLightingSliders(m_currentShader);
  UpdateData(false);
}

// The placement is saved before the base class handles OK, while the window still exists; OnCancel
// does the same, so it is kept whichever way the dialog ends.
void CShaderLightingDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnOK();
}

void CShaderLightingDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}
