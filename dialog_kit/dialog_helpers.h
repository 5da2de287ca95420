// Small helpers that the program's dialogs share: rubber bands, colour
// swatches, number formatting with the Precision preference, floats in
// dialog controls, the scroll-bar/edit sliders, default dataset names and
// the filling of dialog lists from the language library's list resources.
//
// Main user-interface thread only. None of these owns the dialog or the
// controls it is given.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/core/canvas.h"
#include "platform/ui/core/dialog.h"

// The Precision preference: the decimals FormatFloat and the dialogs'
// number formats show (6 until the preferences are loaded).
extern int g_precision;

// --- drawing and geometry ---

// Inverts the one-pixel frame of the rectangle as four strips (top row,
// left column, right column at right - 1, bottom row at bottom - 1); each
// corner lies on two strips. Drawing the same rectangle twice restores
// the surface.
void DrawXorRect(quandor::ui::Canvas* dc, int left, int top, int right, int bottom);

// Position that centres a width x height picture on a control (rounded by
// adding 0.5 and truncating). Always 1.
int CenterInDlgItem(quandor::ui::Dialog* dialog, int id, int width, int height, int* x, int* y);
int CenterInDlgItem(quandor::ui::Dialog* dialog, int id, int width, int height, int xy[2]);

// 1 when left <= x <= right and top <= y <= bottom of the control's
// normal-position rectangle (dialog client coordinates), else 0.
int IsPointInWindowRect(int x, int y, const quandor::ui::Control* window);
// The same with a window's screen rectangle.
int IsPointInWindowRect(int x, int y, const quandor::ui::Window* window);

// Fills a swatch with a ColorWord (negative: the button-face colour), as a
// solid rectangle from (left + 1, top + 1) to (right, bottom).
void PaintColorSwatch(quandor::ui::Control* control, int32_t colour);
void PaintDlgItemSwatch(quandor::ui::Dialog* dialog, int id, int32_t colour);

// --- numbers ---

// "%.*f" with the Precision preference, trailing zeros after the point
// removed (a bare point gets one "0"); returns the length. `buffer` holds
// at least 64 characters.
int FormatFloat(float value, char* buffer);
void FormatFloatString(float value, std::string& out);
// A double is first rounded to single precision.
void FormatDoubleString(double value, std::string& out);

void SetDlgItemFloat(quandor::ui::Dialog* dialog, int id, float value);
// Reads the control: 0 with the value unchanged when the dialog or control
// is missing or the text is empty or not a number; otherwise stores the
// number clamped to minimum..maximum and returns 1 when it was inside.
int GetDlgItemFloat(quandor::ui::Dialog* dialog, int id, float minimum, float maximum, float* value);
float ClampFloat(float value, float minimum, float maximum);
// Refuses a number typed into a float control that no float holds (1e39,
// 1e308, 1e999) as the dialog's data exchange refuses it on OK, with the
// message that names the float range. True when refused; a number a float
// holds, and text that is no number at all, are left to the caller.
bool RefuseFloatBeyondRange(quandor::ui::Dialog* dialog, int id);

// The scroll rule of every slider: line, page (a tenth of the range when
// the range exceeds 10, else straight to the end), thumb position and track.
void StepScrollBar(int code, int position, quandor::ui::Control* bar, int minimum, int maximum);

// A float value bound to a scroll bar, an edit and two range labels.
class CScrollEditFloat {
 public:
  CScrollEditFloat() = default;
  ~CScrollEditFloat() = default;

  void Init(quandor::ui::Dialog* dialog, int scroll_id, int min_label_id, int max_label_id, int edit_id, int steps,
            float minimum, float maximum, float value, CScrollEditFloat* lower, CScrollEditFloat* upper);
  int SetValue(float value, int redraw);
  void ShowValue(float value);
  int PositionOfValue(float value) const;
  void SetScrollFromValue(float value, int redraw);
  float GetValueFromScroll() const;
  float ReadEdit();
  float OnScroll(int code, int position, quandor::ui::Control* bar);
  void Exchange(quandor::ui::DataExchange& dx);

  float value() const { return value_; }

  int bound_ = 0;
  quandor::ui::Control* scroll_bar_ = nullptr;
  quandor::ui::Dialog* dialog_ = nullptr;
  int scroll_id_ = 0;
  int min_label_id_ = 0;
  int max_label_id_ = 0;
  int edit_id_ = 0;
  int steps_ = 0;
  float minimum_ = 0;
  float maximum_ = 0;
  float value_ = 0;
  CScrollEditFloat* lower_ = nullptr;
  CScrollEditFloat* upper_ = nullptr;
  std::string label_text_;
  int fixed_ = 0;
};

// The integer counterpart: one scroll position per integer.
class CScrollEditInt {
 public:
  void Init(quandor::ui::Dialog* dialog, int scroll_id, int min_label_id, int max_label_id, int edit_id, int minimum,
            int maximum, int value, CScrollEditInt* lower, CScrollEditInt* upper);
  int SetValue(int value, int redraw);
  void ShowValue(int value);
  void SetScrollPos(int position, int redraw);
  int ReadEdit(int report_errors);
  int OnScroll(int code, int position, quandor::ui::Control* bar);
  void Exchange(quandor::ui::DataExchange& dx);

  int value() const { return value_; }

  quandor::ui::Control* scroll_bar_ = nullptr;
  quandor::ui::Dialog* dialog_ = nullptr;
  int scroll_id_ = 0;
  int min_label_id_ = 0;
  int max_label_id_ = 0;
  int edit_id_ = 0;
  int minimum_ = 0;
  int maximum_ = 0;
  int value_ = 0;
  CScrollEditInt* lower_ = nullptr;
  CScrollEditInt* upper_ = nullptr;
  int fixed_ = 0;
  int bound_ = 0;
};

// --- default names ---

// Message 28313 formatted with the next default-name counter (first 0);
// *text receives a copy allocated with malloc (release with free); returns
// its size including the terminator, 0 when out of memory.
int AllocDefaultDatasetName(char** text);
void MakeDefaultDatasetName(std::string& out);
// Gives a default name back when no dataset took it (an import refused or
// cancelled): when `name` is the last one handed out, the counter steps
// back, so the next default name is that one again. Any other name changes
// nothing. Returns whether the name was given back.
bool GiveBackDefaultDatasetName(const std::string& name);
// name = name followed by the next derived-name counter.
void AppendNameCounter(std::string& name);
// Gives a derived name back when no dataset took it (a build refused, a
// dialog cancelled): when `name` is `base` followed by the last counter
// value handed out, the counter steps back, so the next name proposed for
// `base` is that one again. Any other name changes nothing. Returns whether
// the name was given back.
bool GiveBackNameCounter(const std::string& base, const std::string& name);
void SetNameCounter(int value);
// The cascade preference is not kept: the getter leaves its argument, the
// setter stores nothing.
void GetCascadePreference(int& value);
void SetCascadePreference(int value);

// --- dialog lists ---

// Fills the dialog's list controls from the list resource (type 911) of
// the template id: 1 when done (also for id 0 or no resource), 0 when a
// control refused an entry or the resource is malformed.
int FillDialogListsFromResource(quandor::ui::Dialog* dialog, int template_id);

// --- files a dialog reads or creates ---

bool FileExists(const std::string& path);
bool FileWritable(const std::string& path);
// A file the dialog is to create: when it exists, message 28472 asks
// whether to replace it ("No" clears the path), and one that cannot be
// written gives message 28466 with the path (cleared too). True when the
// path is kept.
bool ConfirmFileToCreate(std::string& path);

// --- layer masks ---

// The layers set in a 64-layer mask as text ("1-3, 5, 6 64" with the
// separator and range mark of messages 28546 and 28548).
void FormatLayerMask(const std::uint16_t mask[4], std::string& text);
