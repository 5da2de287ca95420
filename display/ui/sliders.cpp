/*
 * Converts numbers to and from dialog text and keeps a scroll bar, an edit field and one value in
 * step, for floats and for integers. Init comes first, since it stores the control ids, range and
 * partners that the other methods use. Input then arrives through OnScroll, ReadEdit or Exchange,
 * and show writes the value back to the controls. Scrolling, ReadEdit and SetValue also drag the
 * linked lower and upper sliders along, so the three values stay in order.
 */
#include "display/ui/sliders.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "shading/ui/shader_dialog_support.h"

namespace quandor::shading {

namespace {
// The smallest normal single-precision float: a narrower range does not
// move the bar.
constexpr float kTinyRange = 1.1754944e-38f;
}  // namespace

std::string FormatDialogFloat(float value) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.*f", PrecisionPreference(), static_cast<double>(value));
  std::string s = buffer;
  const auto dot = s.find('.');
  if (dot == std::string::npos) return s + ".0";
  while (s.size() > dot + 2 && s.back() == '0') s.pop_back();
  return s;
}

bool ParseDialogFloat(const std::string& text, double* value) {
  if (text.empty() || text.size() > 64) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // An overflow such as 1e999 comes back from strtod as infinity, so the finite test rejects it
  // along with typed inf and nan.
  if (end == text.c_str() || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *value = v;
  return true;
}

bool ParseDialogInt(const std::string& text, long* value) {
  if (text.empty() || text.size() > 64) return false;
  char* end = nullptr;
  // On overflow strtol returns a limit that is also a valid number, so only errno tells them
  // apart, and it must be cleared first.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *value = v;
  return true;
}

// --- float ---

void SliderFloat::Init(ui::Dialog* dialog, int scroll_id, int min_label_id, int max_label_id, int edit_id, int steps,
                       float minimum, float maximum, float value, SliderFloat* lower, SliderFloat* upper) {
  dialog_ = dialog;
  scroll_id_ = scroll_id;
  min_label_id_ = min_label_id;
  max_label_id_ = max_label_id;
  edit_id_ = edit_id;
  // ValueOfPosition divides by steps_, so it must not be zero.
  steps_ = steps > 0 ? steps : 100;
  minimum_ = minimum;
  maximum_ = maximum;
  lower_ = lower;
  upper_ = upper;
  // Partners ignore a slider until this is set, so linked sliders can be initialised one after
  // another.
  bound_ = true;
  if (dialog_) {
    if (auto* bar = dialog_->GetDlgItem(scroll_id_)) bar->set_scroll_range(0, steps_);
    if (min_label_id_) dialog_->SetDlgItemText(min_label_id_, FormatDialogFloat(minimum_));
    if (max_label_id_) dialog_->SetDlgItemText(max_label_id_, FormatDialogFloat(maximum_));
  }
  SetValue(value);
}

// The fraction is cut off, not rounded: with 0..10 and 100 steps, 2.57 gives 25.7 and so position
// 25.
int SliderFloat::PositionOfValue(float v) const {
  const float range = maximum_ - minimum_;
  // Written as a negation so that a NaN range also ends here.
  if (!(range >= kTinyRange)) return 0;
  const double p = static_cast<double>(v - minimum_) / static_cast<double>(range) * steps_;
  return std::clamp(static_cast<int>(p), 0, steps_);
}

float SliderFloat::ValueOfPosition(int position) const {
  return minimum_ + static_cast<float>(position) / static_cast<float>(steps_) * (maximum_ - minimum_);
}

void SliderFloat::show() {
  if (!dialog_) return;
  if (edit_id_) dialog_->SetDlgItemText(edit_id_, FormatDialogFloat(value_));
  if (maximum_ - minimum_ >= kTinyRange)
    if (auto* bar = dialog_->GetDlgItem(scroll_id_)) bar->set_scroll_pos(PositionOfValue(value_));
}

// Partners get the value and a show(), not SetValue, so two sliders linked to each other cannot
// call back and forth. With this slider at 7 and its upper partner at 6, the partner moves to 7.
void SliderFloat::push_partners() {
  if (lower_ && lower_->bound_ && value_ < lower_->value_) {
    lower_->value_ = value_;
    lower_->show();
  }
  if (upper_ && upper_->bound_ && !(upper_->value_ >= value_)) {
    upper_->value_ = value_;
    upper_->show();
  }
}

void SliderFloat::SetValue(float v) {
  value_ = v;
  show();
  push_partners();
}

float SliderFloat::OnScroll(int code, int position) {
  if (!dialog_) return value_;
  auto* bar = dialog_->GetDlgItem(scroll_id_);
  if (!bar) return value_;
  if (!(maximum_ - minimum_ >= kTinyRange)) return value_;
  const int before = bar->scroll_pos();
  StepScrollBar(code, position, bar, 0, steps_);
  const int after = bar->scroll_pos();
  // If the bar did not move, the finer value is kept: 2.57 sits at position 25 and would otherwise
  // turn into 2.5.
  if (after == before && code != ui::kSbThumbPosition && code != ui::kSbThumbTrack) return value_;
  value_ = std::clamp(ValueOfPosition(after), minimum_, maximum_);
  // Only the text is refreshed; show() would compute the position again, and its truncation could
  // pull the bar back a step.
  if (edit_id_) dialog_->SetDlgItemText(edit_id_, FormatDialogFloat(value_));
  push_partners();
  return value_;
}

float SliderFloat::ReadEdit() {
  if (!dialog_ || !edit_id_) return value_;
  double v = 0;
  if (!ParseDialogFloat(dialog_->GetDlgItemText(edit_id_), &v)) {
    show();
    return value_;
  }
  // Init stores the float maximum unchecked, so the upper bound is raised to minimum_ here to keep
  // std::clamp valid.
  SetValue(std::clamp(static_cast<float>(v), minimum_, std::max(minimum_, maximum_)));
  return value_;
}

void SliderFloat::Exchange(ui::DataExchange& dx) {
  if (!edit_id_ || !dialog_ || !dialog_->GetDlgItem(edit_id_)) return;
  if (dx.save()) {
    float v = value_;
    ui::exchange_text(dx, edit_id_, v);
    // Returning before show() leaves the rejected text in the field and value_ as it was.
    if (dx.failed()) return;
    value_ = std::clamp(v, minimum_, std::max(minimum_, maximum_));
  }
  show();
}

// --- int ---

void SliderInt::Init(ui::Dialog* dialog, int scroll_id, int min_label_id, int max_label_id, int edit_id, int minimum,
                     int maximum, int value, SliderInt* lower, SliderInt* upper) {
  dialog_ = dialog;
  scroll_id_ = scroll_id;
  min_label_id_ = min_label_id;
  max_label_id_ = max_label_id;
  edit_id_ = edit_id;
  minimum_ = minimum;
  // Later clamps rely on minimum_ <= maximum_. Bar positions are the values themselves, so no step
  // count is needed.
  maximum_ = std::max(minimum, maximum);
  lower_ = lower;
  upper_ = upper;
  bound_ = true;
  if (dialog_) {
    if (auto* bar = dialog_->GetDlgItem(scroll_id_)) bar->set_scroll_range(minimum_, maximum_);
    if (min_label_id_) dialog_->SetDlgItemText(min_label_id_, std::to_string(minimum_));
    if (max_label_id_) dialog_->SetDlgItemText(max_label_id_, std::to_string(maximum_));
  }
  SetValue(value);
}

void SliderInt::show() {
  if (!dialog_) return;
  if (edit_id_) dialog_->SetDlgItemText(edit_id_, std::to_string(value_));
  if (auto* bar = dialog_->GetDlgItem(scroll_id_)) bar->set_scroll_pos(value_);
}

void SliderInt::push_partners() {
  if (lower_ && lower_->bound_ && value_ < lower_->value_) {
    lower_->value_ = value_;
    lower_->show();
  }
  if (upper_ && upper_->bound_ && upper_->value_ < value_) {
    upper_->value_ = value_;
    upper_->show();
  }
}

void SliderInt::SetValue(int v) {
  value_ = v;
  show();
  push_partners();
}

int SliderInt::OnScroll(int code, int position) {
  if (!dialog_) return value_;
  auto* bar = dialog_->GetDlgItem(scroll_id_);
  if (!bar) return value_;
  StepScrollBar(code, position, bar, minimum_, maximum_);
  value_ = std::clamp(bar->scroll_pos(), minimum_, maximum_);
  if (edit_id_) dialog_->SetDlgItemText(edit_id_, std::to_string(value_));
  push_partners();
  return value_;
}

int SliderInt::ReadEdit() {
  if (!dialog_ || !edit_id_) return value_;
  long v = 0;
  if (!ParseDialogInt(dialog_->GetDlgItemText(edit_id_), &v)) {
    show();
    return value_;
  }
  // Clamping comes before the cast, so a long outside the range of int ends at a bound instead of
  // being altered by the narrowing.
  SetValue(static_cast<int>(std::clamp<long>(v, minimum_, maximum_)));
  return value_;
}

void SliderInt::Exchange(ui::DataExchange& dx) {
  if (!edit_id_ || !dialog_ || !dialog_->GetDlgItem(edit_id_)) return;
  if (dx.save()) {
    int v = value_;
    ui::exchange_text(dx, edit_id_, v);
    if (dx.failed()) return;
    // Unlike the float version, which clamps, a number that fails this check is not stored and
    // value_ keeps its old setting.
    ui::validate_range(dx, v, minimum_, maximum_);
    if (dx.failed()) return;
    value_ = v;
  }
  show();
}

}  // namespace quandor::shading
