// The program's colour chooser (template 193) and the swatch-click entry
// points that open it.
//
// The chooser edits one colour as three sliders (0..255) and three percent
// edits (0..100), previews it in swatch 1394 beside the starting colour in
// swatch 1393, and, when the caller offers the choice, switches between a
// fixed colour and a shader-driven one (radios 1360/1361; the shader-driven
// form freezes the sliders and edits).
//
// Callers hand the starting fractions in through the percent members and
// read fractions back from them after the dialog closed. The Pick*
// functions take a mouse-button-down point in the dialog's client pixels
// and do nothing unless it lies in the swatch (bounds inclusive), so a
// button-down handler passes every click to every swatch it has.
#pragma once

#include <cstdint>

#include "platform/ui/core/dialog.h"
#include "shading/color_word.h"

class CColorPickDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 193;
  enum Control : int {
    kFixed = 1360,
    kShaderDriven = 1361,
    kRedBar = 1362,
    kGreenBar = 1363,
    kBlueBar = 1364,
    kRedEdit = 1365,
    kGreenEdit = 1366,
    kBlueEdit = 1367,
    kStartSwatch = 1393,
    kColorSwatch = 1394,
  };

  explicit CColorPickDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnPaint() override;

  ColorWord m_startColor = 0;
  float m_red = 0, m_green = 0, m_blue = 0;
  // -1 no fixed/shader choice offered, 0 fixed, 1 shader-driven.
  int m_mode = -1;
  // Fractions before and after the run; percentages 0..100 while it runs.
  float m_bluePercent = 0, m_greenPercent = 0, m_redPercent = 0;

 private:
  void OnEditKillFocus(int edit_id);
  void OnModeClicked();
  void EnableColorControls(bool on);
  // Percentages back to fractions once the window is gone.
  void Finish(int result);
  bool finished_ = false;
};

// Opens the chooser for a colour triple when (x, y) lies in the swatch;
// `mode` as the chooser's (a shader-driven triple forces 1). On OK the
// triple and mode are replaced and the swatch repainted; on Cancel the
// triple is left as it was.
void PickColor(int x, int y, quandor::ui::Control* swatch, float& red, float& green, float& blue, int& mode);
void PickDlgItemColor(int x, int y, quandor::ui::Dialog* dialog, int id, float& red, float& green, float& blue);
// The same for a colour word; the word is rewritten (unpacked and packed
// again) on every call, also when the point misses the swatch.
void PickColorWord(int x, int y, quandor::ui::Control* swatch, ColorWord& word);
void PickDlgItemColorWord(int x, int y, quandor::ui::Dialog* dialog, int id, ColorWord& word);
void PickDlgItemColorWordMode(int x, int y, quandor::ui::Dialog* dialog, int id, ColorWord& word, int& mode);
