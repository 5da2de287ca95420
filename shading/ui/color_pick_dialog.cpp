/*
 * Runs the colour chooser and carries a colour between its caller, the sliders and the percent
 * edits. The percent members arrive as fractions, are scaled up in OnInitDialog and scaled down
 * again in Finish. Meanwhile m_red, m_green and m_blue hold the working fractions, which slider
 * moves and edits update before OnPaint refreshes the preview. PickColor wraps one run for a click
 * on a swatch and translates the negative encoding of shader-driven colours; the colour-word
 * functions unpack, go through it and pack again.
 */
#include "shading/ui/color_pick_dialog.h"

#include <cmath>

#include "platform/ui/core/data_exchange.h"
#include "shading/ui/shader_dialog_support.h"

namespace ui = quandor::ui;
using namespace quandor::shading;

namespace {

// The single-precision value nearest 1/255.
constexpr float kSliderFactor = 0.003921569f;

// The cast drops the fraction, so 0.5 gives 127.5 and then slider position 127. Infinities and NaN
// are caught first because converting them to int is undefined.
int slider_of(float fraction) {
  const float v = fraction * 255.0f;
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(v);
}

}  // namespace

CColorPickDlg::CColorPickDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  // The id is captured by value because the loop variable is gone by the time the event arrives.
  for (int id : {kRedEdit, kGreenEdit, kBlueEdit})
    on(id, ui::Notify::KillFocus, [this, id] { OnEditKillFocus(id); });
  on(kFixed, ui::Notify::Clicked, [this] { OnModeClicked(); });
  on(kShaderDriven, ui::Notify::Clicked, [this] { OnModeClicked(); });
}

void CColorPickDlg::DoDataExchange(ui::DataExchange& dx) {
  // The radio group comes first, so m_mode is read before a percent can fail its range check.
  // OnModeClicked ignores the result of the exchange and depends on this order.
  ui::exchange_radio(dx, kFixed, m_mode);
  ui::exchange_text(dx, kBlueEdit, m_bluePercent);
  ui::validate_range(dx, m_bluePercent, 0.0f, 100.0f);
  ui::exchange_text(dx, kGreenEdit, m_greenPercent);
  ui::validate_range(dx, m_greenPercent, 0.0f, 100.0f);
  ui::exchange_text(dx, kRedEdit, m_redPercent);
  ui::validate_range(dx, m_redPercent, 0.0f, 100.0f);
}

bool CColorPickDlg::OnInitDialog() {
  finished_ = false;
  // The fractions must be saved before the percent members are scaled: an incoming 0.25 leaves
  // m_red at 0.25 and m_redPercent at 25.
  m_red = m_redPercent;
  m_green = m_greenPercent;
  m_blue = m_bluePercent;
  m_redPercent = m_red * 100.0f;
  m_greenPercent = m_green * 100.0f;
  m_bluePercent = m_blue * 100.0f;
  PackColorWord(m_red, m_green, m_blue, &m_startColor);
  const struct {
    int id;
    float fraction;
  } bars[] = {{kRedBar, m_red}, {kGreenBar, m_green}, {kBlueBar, m_blue}};
  for (const auto& b : bars)
    if (ui::Control* c = GetDlgItem(b.id)) {
      c->set_scroll_range(0, 255);
      c->set_scroll_pos(slider_of(b.fraction));
    }
  if (m_mode == -1) {
    for (int id : {kFixed, kShaderDriven})
      if (ui::Control* c = GetDlgItem(id)) {
        c->enable(false);
        c->show(false);
      }
  } else if (m_mode == 1) {
    EnableColorControls(false);
  } else if (m_mode == 0) {
    EnableColorControls(true);
  }
  RestoreWindowPlacement(this, IDD);
  ui::Dialog::OnInitDialog();
  OnPaint();
  return true;
}

void CColorPickDlg::EnableColorControls(bool on) {
  for (int id : {kRedBar, kGreenBar, kBlueBar, kRedEdit, kGreenEdit, kBlueEdit}) EnableDlgItem(id, on);
}

void CColorPickDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (!bar) return;
  const int id = bar->id();
  if (id != kRedBar && id != kGreenBar && id != kBlueBar) return;
  StepScrollBar(code, position, bar, 0, 255);
  // The position is read back from the bar because `position` counts only for thumb codes, and
  // StepScrollBar may have clamped it. Position 51 gives a fraction of about 0.2, shown as about
  // 20 percent.
  const float fraction = static_cast<float>(bar->scroll_pos()) * kSliderFactor;
  const float percent = fraction * 100.0f;
  if (id == kRedBar) {
    m_red = fraction;
    m_redPercent = percent;
  } else if (id == kGreenBar) {
    m_green = fraction;
    m_greenPercent = percent;
  } else {
    m_blue = fraction;
    m_bluePercent = percent;
  }
  UpdateData(false);
  OnPaint();
}

void CColorPickDlg::OnEditKillFocus(int edit_id) {
  // One exchange covers the three edits, so a bad percent in another edit also keeps this one from
  // reaching its slider.
  if (!UpdateData(true)) return;
  int bar = kRedBar;
  float* fraction = &m_red;
  float percent = m_redPercent;
  if (edit_id == kGreenEdit) {
    bar = kGreenBar;
    fraction = &m_green;
    percent = m_greenPercent;
  } else if (edit_id == kBlueEdit) {
    bar = kBlueBar;
    fraction = &m_blue;
    percent = m_bluePercent;
  }
  *fraction = percent * 0.01f;
  // The slider is coarser than the edit: 50 percent puts it at 127, while the working fraction
  // stays 0.5 and is not read back from the bar.
  if (ui::Control* c = GetDlgItem(bar)) c->set_scroll_pos(slider_of(*fraction));
  OnPaint();
}

void CColorPickDlg::OnModeClicked() {
  UpdateData(true);
  if (m_mode == 0)
    EnableColorControls(true);
  else if (m_mode == 1)
    EnableColorControls(false);
}

// The handlers also call this directly after a change. The starting colour was packed once in
// OnInitDialog, whereas the preview is packed anew from the working fractions each time.
void CColorPickDlg::OnPaint() {
  PaintDlgItemSwatch(this, kStartSwatch, m_startColor);
  ColorWord w = 0;
  PackColorWord(m_red, m_green, m_blue, &w);
  PaintDlgItemSwatch(this, kColorSwatch, w);
}

void CColorPickDlg::Finish(int result) {
  // The placement is saved before EndDialog, while the dialog is still open.
  SaveWindowPlacement(this, IDD);
  EndDialog(result);
  // The scaling must happen once per run, as a second pass would turn 0.25 into 0.0025.
  // OnInitDialog clears the flag, so the same object can be run again.
  if (finished_) return;
  finished_ = true;
  m_redPercent *= 0.01f;
  m_greenPercent *= 0.01f;
  m_bluePercent *= 0.01f;
}

void CColorPickDlg::OnOK() {
  // An out-of-range percent keeps the dialog open with the range message.
  if (!UpdateData(true)) return;
  Finish(ui::kIdOk);
}

void CColorPickDlg::OnCancel() { Finish(ui::kIdCancel); }

void PickColor(int x, int y, ui::Control* swatch, float& red, float& green, float& blue, int& mode) {
  if (!IsPointInWindowRect(x, y, swatch)) return;
  CColorPickDlg dlg(swatch->owner());
  // A shader-driven triple stores red as -10 - r and the others negated: (-10.25, -0.5, -0.75)
  // opens the chooser with 0.25, 0.5 and 0.75. `mode` is set before the dialog runs, so it
  // replaces a caller's -1 and stays 1 even after Cancel.
  if (IsShaderDrivenRed(red)) {
    dlg.m_redPercent = -10.0f - red;
    dlg.m_greenPercent = -green;
    dlg.m_bluePercent = -blue;
    mode = 1;
  } else {
    dlg.m_redPercent = red;
    dlg.m_greenPercent = green;
    dlg.m_bluePercent = blue;
  }
  dlg.m_mode = mode;
  if (dlg.DoModal() != ui::kIdOk) return;
  mode = dlg.m_mode;
  // The mode chosen in the dialog decides the encoding, not the one the triple came with, so
  // switching to fixed stores plain fractions.
  if (mode == 1) {
    red = -10.0f - dlg.m_redPercent;
    green = -dlg.m_greenPercent;
    blue = -dlg.m_bluePercent;
  } else {
    red = dlg.m_redPercent;
    green = dlg.m_greenPercent;
    blue = dlg.m_bluePercent;
  }
  ColorWord w = 0;
  PackColorWord(red, green, blue, &w);
  swatch->set_fill(w);
}

void PickDlgItemColor(int x, int y, ui::Dialog* dialog, int id, float& red, float& green, float& blue) {
  if (!dialog) return;
  // The mode is dropped afterwards because the triple itself shows by its encoding whether it is
  // shader-driven.
  int mode = -1;
  PickColor(x, y, dialog->GetDlgItem(id), red, green, blue, mode);
}

namespace {

void pick_word(int x, int y, ui::Control* swatch, ColorWord& word, int& mode) {
  float r, g, b;
  UnpackColorWord(word, &r, &g, &b);
  PickColor(x, y, swatch, r, g, b, mode);
  PackColorWord(r, g, b, &word);
}

}  // namespace

void PickColorWord(int x, int y, ui::Control* swatch, ColorWord& word) {
  int mode = -1;
  pick_word(x, y, swatch, word, mode);
}

void PickDlgItemColorWord(int x, int y, ui::Dialog* dialog, int id, ColorWord& word) {
  PickColorWord(x, y, dialog ? dialog->GetDlgItem(id) : nullptr, word);
}

// Here the caller's mode goes in and comes back, so passing 0 or 1 offers the fixed or
// shader-driven choice that PickColorWord leaves out with its -1.
void PickDlgItemColorWordMode(int x, int y, ui::Dialog* dialog, int id, ColorWord& word, int& mode) {
  pick_word(x, y, dialog ? dialog->GetDlgItem(id) : nullptr, word, mode);
}
