// Slider bindings of the display dialogs: a value bound to a scroll bar,
// an edit and two range labels. A float binding runs its bar over 0..steps
// positions mapped linearly onto its range; an int binding runs the bar
// directly over its index range. Linked partners keep a lower and an
// upper binding ordered.
//
// User-interface thread only; a binding owns nothing of the dialog.
#pragma once

#include <string>

#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/dialog.h"

namespace quandor::shading {

// "%.*f" with the Precision preference, trailing zeros removed, at least
// one decimal.
std::string FormatDialogFloat(float value);
// Parses a decimal number (at most 64 characters); false for an empty or
// non-numeric text.
bool ParseDialogFloat(const std::string& text, double* value);
bool ParseDialogInt(const std::string& text, long* value);

class SliderFloat {
 public:
  void Init(ui::Dialog* dialog, int scroll_id, int min_label_id, int max_label_id, int edit_id, int steps,
            float minimum, float maximum, float value, SliderFloat* lower, SliderFloat* upper);
  // Sets the value (no clamping), the edit and the bar; pushes partners.
  void SetValue(float value);
  int PositionOfValue(float value) const;
  float ValueOfPosition(int position) const;
  // Steps the bar by a scroll code and returns the new value.
  float OnScroll(int code, int position);
  // Reads the edit (clamped); an empty or bad text shows the value again.
  float ReadEdit();
  void Exchange(ui::DataExchange& dx);
  void MarkNotSetUp() { bound_ = false; }

  float value() const { return value_; }
  float minimum() const { return minimum_; }
  float maximum() const { return maximum_; }
  int scroll_id() const { return scroll_id_; }
  bool bound() const { return bound_; }

 private:
  void show();
  void push_partners();

  ui::Dialog* dialog_ = nullptr;
  int scroll_id_ = 0, min_label_id_ = 0, max_label_id_ = 0, edit_id_ = 0;
  int steps_ = 100;
  float minimum_ = 0, maximum_ = 0, value_ = 0;
  SliderFloat* lower_ = nullptr;
  SliderFloat* upper_ = nullptr;
  bool bound_ = false;
};

class SliderInt {
 public:
  void Init(ui::Dialog* dialog, int scroll_id, int min_label_id, int max_label_id, int edit_id, int minimum,
            int maximum, int value, SliderInt* lower, SliderInt* upper);
  void SetValue(int value);
  int OnScroll(int code, int position);
  int ReadEdit();
  void Exchange(ui::DataExchange& dx);
  void MarkNotSetUp() { bound_ = false; }

  int value() const { return value_; }
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int scroll_id() const { return scroll_id_; }
  int edit_id() const { return edit_id_; }

 private:
  void show();
  void push_partners();

  ui::Dialog* dialog_ = nullptr;
  int scroll_id_ = 0, min_label_id_ = 0, max_label_id_ = 0, edit_id_ = 0;
  int minimum_ = 0, maximum_ = 10, value_ = 0;
  SliderInt* lower_ = nullptr;
  SliderInt* upper_ = nullptr;
  bool bound_ = false;
};

}  // namespace quandor::shading
