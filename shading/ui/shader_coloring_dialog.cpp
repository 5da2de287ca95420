/*
 * Lets the user choose how a shader's levels are coloured and previews the result as a bar.
 * ComputeLevelBar works the bar out as plain rectangles, and PaintLevelBar hands them to the
 * control. The dialog translates between the mode bits in the shader's flags and the radio
 * positions m_choice and m_variant: ShowColoringMode goes from flags to radios, OnRadio from
 * radios to flags. Edits go straight into m_currentShader, and OnApply passes them on through
 * CommitAndRestart and then reloads the controls.
 */
#include <algorithm>
#include <cmath>

#include "platform/ui/core/data_exchange.h"
#include "shading/ui/color_pick_dialog.h"
#include "shading/ui/shader_dialog_support.h"
#include "shading/ui/shader_dialogs.h"

namespace ui = quandor::ui;
using namespace quandor::shading;

namespace {

// Painted colours are clamped: a component a hair above 1 (white after
// interpolation) must not wrap to black.
ColorWord paint_word(const float c[3]) {
  // The marker sits in the red value itself, so such a triple must be passed on before anything is
  // clamped.
  if (IsShaderDrivenRed(c[0])) return PackColorWord(c);  // the button face
  float k[3];
  for (int i = 0; i < 3; ++i) k[i] = std::isfinite(c[i]) ? std::clamp(c[i], 0.0f, 1.0f) : 0.0f;
  return PackColorWord(k);
}

// The remembered plain colour of a shader-driven triple.
void plain(const float in[3], float out[3]) {
  // Undoes the marking: (-10.25, -0.5, -1) comes out as (0.25, 0.5, 1).
  if (IsShaderDrivenRed(in[0])) {
    out[0] = -10.0f - in[0];
    out[1] = -in[1];
    out[2] = -in[2];
  } else {
    std::copy(in, in + 3, out);
  }
}

}  // namespace

// Lays out a below cell, the level cells and an above cell from left to right, inside a margin of
// one pixel. Choice 0 draws lines, 1 bands, 2 blends from level to level and 3 blends with the
// blend colour. The result is empty without a shader or when the space is too small.
std::vector<ui::PaintRect> ComputeLevelBar(int width, int height, const Shader* shader, int choice, int variant,
                                           ColorWord blend) {
  std::vector<ui::PaintRect> rects;
  if (!shader || width <= 2 || height <= 2) return rects;
  const int top = 1, bottom = height - 1;
  const int W = width - 2;
  const int n = std::max(0, static_cast<int>(shader->nlevels));
  const int q = W / 4;
  double w = 0, s = 1;
  // q is how many cells of 4 pixels fit. At width 102, W is 100 and q is 25: 10 levels need 12
  // cells and get 8.33 pixels each. With 46 levels the cells stay at 4 pixels and s is 46 / 23 =
  // 2, so every second level is drawn.
  if (q >= n + 2) {
    w = static_cast<double>(W) / (n + 2);
  } else if (q - 2 >= 1) {
    w = 4;
    s = static_cast<double>(n) / (q - 2);
  } else {
    // Too narrow for a below cell, one level cell and an above cell: the
    // face alone (the step would divide by zero or run backwards).
    return rects;
  }
  auto rect = [&](double left, double right, ColorWord colour) {
    // Positions are cut to whole pixels, and a rectangle left without width is dropped.
    const int l = static_cast<int>(left), r = static_cast<int>(right);
    if (r > l) rects.push_back({{l, top, r, bottom}, colour});
  };
  auto column = [&](double x, ColorWord colour) { rect(x, static_cast<int>(x) + 1, colour); };
  if (choice != 0) rect(1, w, paint_word(shader->below_color));
  float blend_rgb[3];
  UnpackColorWord(blend, &blend_rgb[0], &blend_rgb[1], &blend_rgb[2]);
  double x = w;
  const int steps = static_cast<int>(w);
  for (int k = 0;; ++k) {
    // The level drawn in cell k. With no levels the loop ends at once.
    const int h = static_cast<int>(std::floor(k * s));
    if (h >= n) break;
    const float* colour = shader->color[h];
    const bool driven = IsShaderDrivenRed(colour[0]);
    switch (choice) {
      case 0:
        column(x, paint_word(colour));
        break;
      case 1:
        rect(x, x + w, paint_word(colour));
        break;
      case 2:
        // The last level has nothing to blend towards, and a shader-driven one has no fixed colour
        // to blend from, so both fill their cell evenly.
        if (h == n - 1 || driven) {
          rect(x, x + w, paint_word(colour));
        } else {
          column(x, paint_word(colour));
          // Blends towards the level of the next cell, which is not the next level when some are
          // skipped: with s = 2, cell 3 shows level 6 and runs towards level 8.
          const int to = std::min(static_cast<int>(std::floor((k + 1) * s)), n - 1);
          float target[3];
          // A driven target is turned back into its plain colour, or the mix would run towards the
          // marker values.
          plain(shader->color[to], target);
          for (int c = 1; c <= steps; ++c) {
            const float t = static_cast<float>(c / w);
            const float mix[3] = {colour[0] + (target[0] - colour[0]) * t, colour[1] + (target[1] - colour[1]) * t,
                                  colour[2] + (target[2] - colour[2]) * t};
            column(x + c, paint_word(mix));
          }
        }
        break;
      case 3:
        if (driven) {
          rect(x, x + w, paint_word(colour));
        } else {
          // Variant 1 runs from the level to the blend colour, variant 0 the other way.
          const float* from = variant == 1 ? colour : blend_rgb;
          const float* to = variant == 1 ? blend_rgb : colour;
          for (int c = 0; c <= steps; ++c) {
            const float t = static_cast<float>(c / w);
            const float mix[3] = {from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t,
                                  from[2] + (to[2] - from[2]) * t};
            column(x + c, paint_word(mix));
          }
        }
        break;
      default:
        break;
    }
    // x keeps its fraction, so cells of 8.33 pixels do not drift from their true places.
    x += w;
  }
  // Reaches to the right margin whatever x has come to, taking up any remainder.
  if (choice != 0) rect(x, width - 1, paint_word(shader->above_color));
  return rects;
}

void PaintLevelBar(ui::Dialog* dialog, int id, const Shader* shader, int choice, int variant, ColorWord blend) {
  if (!dialog) return;
  ui::Control* c = dialog->GetDlgItem(id);
  if (!c) return;
  std::vector<ui::PaintRect> rects = ComputeLevelBar(c->rect().width(), c->rect().height(), shader, choice, variant, blend);
  // An empty picture would show the plain control: a face-coloured
  // rectangle stands for "nothing to preview".
  if (rects.empty()) rects.push_back({{0, 0, 0, 0}, -1});
  c->set_picture(std::move(rects));
}

CShaderColoringDlg::CShaderColoringDlg(ui::Window* parent) : CShaderCopyDlg(IDD, parent) {
  on(kShaderCombo, ui::Notify::SelChange, [this] { OnSelectShader(); });
  // The id is captured by value, as the loop variable is gone by the time a button is clicked.
  for (int id : {kLines, kBands, kLevelToLevel, kBlend, kBlendToLevel, kLevelToBlend})
    on(id, ui::Notify::Clicked, [this, id] { OnRadio(id); });
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
}

void CShaderColoringDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kShaderCombo, m_name);
  ui::validate_max_chars(dx, m_name, 256);
  ui::exchange_radio(dx, kBlendToLevel, m_variant);
  ui::exchange_radio(dx, kLines, m_choice);
}

// A disabled swatch also makes OnLButtonDown ignore clicks on it.
void CShaderColoringDlg::EnableBlendControls(bool on) {
  for (int id : {kBlendToLevel, kLevelToBlend, kBlendSwatch}) EnableDlgItem(id, on);
}

// Sets the radio members without writing them to the buttons; OnSelectShader and OnApply follow it
// with UpdateData(false).
void CShaderColoringDlg::ShowColoringMode(Shader* shader) {
  if (!shader) return;
  bool preview = true;
  switch (ShaderMode(shader)) {
    case kShaderModeBands:
      m_choice = 1;
      EnableBlendControls(false);
      break;
    case kShaderModeToBlend:
      m_choice = 3;
      m_variant = 1;
      EnableBlendControls(true);
      break;
    case kShaderModeFromBlend:
      m_choice = 3;
      m_variant = 0;
      EnableBlendControls(true);
      break;
    case kShaderModeSmooth:
      m_choice = 2;
      EnableBlendControls(false);
      break;
    // Object mode has no radio here, so showing such a shader turns its mode into lines.
    case kShaderModeObject:
    case kShaderModeLines:
      m_choice = 0;
      EnableBlendControls(false);
      shader->flags = (shader->flags & ~std::uint32_t(kShaderModeMask)) | kShaderModeLines;
      break;
    // For an unknown mode no radio is chosen and the preview is hidden, while the mode bits become
    // lines.
    default:
      m_choice = -1;
      EnableBlendControls(false);
      preview = false;
      shader->flags = (shader->flags & ~std::uint32_t(kShaderModeMask)) | kShaderModeLines;
      break;
  }
  if (ui::Control* c = GetDlgItem(kPreview)) c->show(preview);
  m_blendWord = PackColorWord(shader->blend_color);
  PaintDlgItemSwatch(this, kBlendSwatch, m_blendWord);
  PaintLevelBar(this, kPreview, shader, m_choice, m_variant, m_blendWord);
}

bool CShaderColoringDlg::OnInitDialog() {
  FillShaderComboFromList(GetDlgItem(kShaderCombo), m_workingCopy, m_currentShader, nullptr);
  if (m_currentShader && m_currentShader->name) m_name = m_currentShader->name;
  ShowColoringMode(m_currentShader);
  RestoreWindowPlacement(this, IDD);
  OnPaint();
  ui::Dialog::OnInitDialog();
  return true;
}

void CShaderColoringDlg::OnRadio(int id) {
  UpdateData(true);
  Shader* s = m_currentShader;
  if (!s) return;
  int mode = ShaderMode(s);
  switch (id) {
    case kLines: mode = kShaderModeLines; break;
    case kBands: mode = kShaderModeBands; break;
    case kLevelToLevel: mode = kShaderModeSmooth; break;
    case kBlend:
      // Choosing blend starts with the direction from blend colour to level. m_variant is set here
      // so that UpdateData(false) below checks the matching button.
      mode = kShaderModeFromBlend;
      m_variant = 0;
      m_blendWord = PackColorWord(s->blend_color);
      PaintDlgItemSwatch(this, kBlendSwatch, m_blendWord);
      break;
    case kBlendToLevel: mode = kShaderModeFromBlend; break;
    case kLevelToBlend: mode = kShaderModeToBlend; break;
    default: return;
  }
  // The old mode bits are cleared first, since the modes share one field in the flags.
  s->flags = (s->flags & ~std::uint32_t(kShaderModeMask)) | static_cast<std::uint32_t>(mode);
  s->flags |= kShaderValues | kShaderChanged | kShaderEdited;
  const bool blend = id == kBlend || id == kBlendToLevel || id == kLevelToBlend;
  EnableBlendControls(blend);
  // ShowColoringMode may have hidden the preview for an unknown mode; now there is one to show.
  if (ui::Control* c = GetDlgItem(kPreview)) c->show(true);
  UpdateData(false);
  PaintLevelBar(this, kPreview, s, m_choice, m_variant, m_blendWord);
}

void CShaderColoringDlg::OnLButtonDown(ui::Point client) {
  Shader* s = m_currentShader;
  if (!s || !IsPointInWindowRect(client.x, client.y, GetDlgItem(kBlendSwatch))) return;
  if (ui::Control* c = GetDlgItem(kBlendSwatch); c && !c->enabled()) return;
  const ColorWord before = m_blendWord;
  PickDlgItemColorWord(client.x, client.y, this, kBlendSwatch, m_blendWord);
  // The shader is marked as changed only if the pick gave a different colour.
  if (m_blendWord != before) {
    UnpackColorWordVec(m_blendWord, s->blend_color);
    s->flags |= kShaderChanged | kShaderEdited;
    PaintLevelBar(this, kPreview, s, m_choice, m_variant, m_blendWord);
  }
}

void CShaderColoringDlg::OnSelectShader() {
  UpdateData(true);
  // If no shader has the chosen name, the current one stays.
  if (Shader* s = ShaderNamed(GetDlgItemText(kShaderCombo), false)) m_currentShader = s;
  ShowColoringMode(m_currentShader);
  OnPaint();
  UpdateData(false);
}

void CShaderColoringDlg::OnPaint() {
  PaintDlgItemSwatch(this, kBlendSwatch, m_blendWord);
  PaintLevelBar(this, kPreview, m_currentShader, m_choice, m_variant, m_blendWord);
}

void CShaderColoringDlg::OnApply() {
  UpdateData(true);
  // The controls are reloaded from m_workingCopy and m_currentShader after the commit, not from
  // values read before it.
  CommitAndRestart(ShaderCommandKind::Coloring);
  FillShaderComboFromList(GetDlgItem(kShaderCombo), m_workingCopy, m_currentShader, nullptr);
  if (m_currentShader && m_currentShader->name) m_name = m_currentShader->name;
  ShowColoringMode(m_currentShader);
  UpdateData(false);
  SetDlgItemText(ui::kIdCancel, "Close");
}

void CShaderColoringDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnOK();
}

void CShaderColoringDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}
