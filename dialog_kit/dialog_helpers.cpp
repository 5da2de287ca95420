/*
 * Gives dialogs their shared parts: hit tests and centring, float text, sliders tied to an edit
 * field, default names, list contents from a resource, file checks and layer lists. The two slider
 * classes hold most of the logic. After Init has bound the controls, scrolling, typed text and the
 * dialog's data exchange each enter by their own method and end in ShowValue, which stores the
 * value, writes the text and pushes the linked lower and upper sliders so that the order between
 * them holds. Float text shown by these helpers goes through FormatFloat and so follows one
 * precision setting, while two file-level counters number the default and derived names for all
 * callers.
 */
#include "dialog_kit/dialog_helpers.h"

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "model/status.h"
#include "model/working_units.h"
#include "platform/bytes/byte_stream.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/ui/core/data_exchange.h"

namespace ui = quandor::ui;

// Decimals shown for floats. Any value may be stored here, since FormatFloat limits it to 0 to 18
// on use.
int g_precision = 6;

// Inverts a frame one pixel wide, so a second call with the same corners restores the picture and
// no background has to be saved.
void DrawXorRect(ui::Canvas* dc, int left, int top, int right, int bottom) {
  if (!dc) return;
  dc->invert_rect({left, top, right, top + 1});
  dc->invert_rect({left, top, left + 1, bottom});
  dc->invert_rect({right - 1, top, right, bottom});
  dc->invert_rect({left, bottom - 1, right, bottom});
}

int CenterInDlgItem(ui::Dialog* dialog, int id, int width, int height, int* x, int* y) {
  const ui::Control* c = dialog ? dialog->GetDlgItem(id) : nullptr;
  const ui::Rect r = c ? c->rect() : ui::Rect{};
  // The added 0.5 rounds a positive result when the cast cuts it: an item from 10 to 51 and a
  // width of 20 give 30.5 - 10 + 0.5 = 21. A missing item counts as an empty rectangle at the
  // origin, and the result is still 1.
  const double cx = (r.left + r.right) / 2.0 - width / 2.0 + 0.5;
  const double cy = (r.top + r.bottom) / 2.0 - height / 2.0 + 0.5;
  if (x) *x = static_cast<int>(cx);
  if (y) *y = static_cast<int>(cy);
  return 1;
}

int CenterInDlgItem(ui::Dialog* dialog, int id, int width, int height, int xy[2]) {
  return CenterInDlgItem(dialog, id, width, height, &xy[0], &xy[1]);
}

// The right and bottom edges count as inside. The point must be in the coordinates of the
// control's rect().
int IsPointInWindowRect(int x, int y, const ui::Control* window) {
  if (!window) return 0;
  const ui::Rect& r = window->rect();
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom ? 1 : 0;
}

// The same test against window_rect(), so the point must be in that rectangle's coordinates.
int IsPointInWindowRect(int x, int y, const ui::Window* window) {
  if (!window) return 0;
  const ui::Rect r = window->window_rect();
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom ? 1 : 0;
}

void PaintColorSwatch(ui::Control* control, int32_t colour) {
  if (control) control->set_fill(colour);
}

void PaintDlgItemSwatch(ui::Dialog* dialog, int id, int32_t colour) {
  if (dialog) PaintColorSwatch(dialog->GetDlgItem(id), colour);
}

// The buffer must hold 64 characters; the result is the text's length without its terminator. With
// 6 decimals, 2.5 is printed as "2.500000" and cut to "2.5".
int FormatFloat(float value, char* buffer) {
  // The registry may hold any number: keep the text within 64 characters.
  const int decimals = g_precision < 0 ? 0 : g_precision > 18 ? 18 : g_precision;
  int n = std::snprintf(buffer, 64, "%.*f", decimals, VMfloat_decimal(value));
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // snprintf reports the length the full text would have had, which may exceed what the buffer
  // holds.
  if (n > 63) n = 63;
  // Zeros are cut only behind a decimal point; without this test "100" printed with 0 decimals
  // would shrink to "1".
  if (std::memchr(buffer, '.', static_cast<size_t>(n))) {
    while (n > 0 && buffer[n - 1] == '0') --n;
    // Keeps one decimal, so 3 reads "3.0" and not "3.". The zero goes where a cut one stood, so
    // the text cannot outgrow the buffer.
    if (n > 0 && buffer[n - 1] == '.') buffer[n++] = '0';
    buffer[n] = '\0';
  }
  return n;
}

void FormatFloatString(float value, std::string& out) {
  char buffer[64];
  const int n = FormatFloat(value, buffer);
  out.assign(buffer, static_cast<size_t>(n));
}

// The value is narrowed first, so digits beyond a float's precision are lost.
void FormatDoubleString(double value, std::string& out) { FormatFloatString(static_cast<float>(value), out); }

void SetDlgItemFloat(ui::Dialog* dialog, int id, float value) {
  if (!dialog || !id) return;
  std::string text;
  FormatFloatString(value, text);
  dialog->SetDlgItemText(id, text);
}

// A NaN fails both comparisons and is returned unchanged.
float ClampFloat(float value, float minimum, float maximum) {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

// The result tells whether the typed number was in range, not whether *value was written. With a
// range of 0 to 10, "12" stores 10 and returns 0, while "abc" also returns 0 but leaves *value
// alone.
int GetDlgItemFloat(ui::Dialog* dialog, int id, float minimum, float maximum, float* value) {
  if (!dialog || !id || !value) return 0;
  const ui::Control* c = dialog->GetDlgItem(id);
  if (!c) return 0;
  const std::string text = c->text().substr(0, 64);
  float number = 0;
  // A text that does not begin with a number counts as empty, and so does
  // one whose number overflows a float (it reads as infinite).
  if (text.empty() || std::sscanf(text.c_str(), "%f", &number) != 1 || !std::isfinite(number)) return 0;
  *value = ClampFloat(number, minimum, maximum);
  return minimum <= number && number <= maximum ? 1 : 0;
}

// Answers true only for a number that a float cannot hold. Text that is no number gives false
// without a message, and the caller deals with it.
bool RefuseFloatBeyondRange(ui::Dialog* dialog, int id) {
  if (!dialog || !id || !dialog->GetDlgItem(id)) return false;
  double number = 0;
  if (ui::read_double(dialog->GetDlgItemText(id), number) == ui::NumberText::kNotANumber) return false;
  // The exchange of this one control in the save direction: it takes a
  // number a float holds and refuses any other with the range message.
  ui::DataExchange dx(*dialog, true);
  // Only a target for the exchange; the number is dropped and just the failure is passed on.
  float value = 0;
  ui::exchange_text(dx, id, value);
  return dx.failed();
}

void StepScrollBar(int code, int position, ui::Control* bar, int minimum, int maximum) {
  if (!bar) return;
  const int p = bar->scroll_pos();
  // Taken as long because the distance between two ints can be wider than an int.
  const long range = static_cast<long>(maximum) - minimum;
  switch (code) {
    case ui::kSbLineUp:
      // A line step beyond either end is dropped, so the bar stays where it is.
      if (p - 1 >= minimum) bar->set_scroll_pos(p - 1, true);
      break;
    case ui::kSbLineDown:
      if (p + 1 <= maximum) bar->set_scroll_pos(p + 1, true);
      break;
    case ui::kSbPageUp:
      // A page is a tenth of the range, held at the ends: in 0 to 200, page up from 15 gives 15 -
      // 20 = -5 and so 0. In a range of 10 or less a page goes straight to the end.
      if (range > 10) {
        const long q = p + (static_cast<long>(minimum) - maximum) / 10;
        bar->set_scroll_pos(static_cast<int>(q < minimum ? minimum : q), true);
      } else {
        bar->set_scroll_pos(minimum, true);
      }
      break;
    case ui::kSbPageDown:
      if (range > 10) {
        const long q = p + range / 10;
        bar->set_scroll_pos(static_cast<int>(q > maximum ? maximum : q), true);
      } else {
        bar->set_scroll_pos(maximum, true);
      }
      break;
    case ui::kSbThumbPosition:
    case ui::kSbThumbTrack:
      bar->set_scroll_pos(position, true);
      break;
    default:
      break;  // top, bottom, end of scroll
  }
}

// --- CScrollEditFloat ---

void CScrollEditFloat::Init(ui::Dialog* dialog, int scroll_id, int min_label_id, int max_label_id, int edit_id,
                            int steps, float minimum, float maximum, float value, CScrollEditFloat* lower,
                            CScrollEditFloat* upper) {
  dialog_ = dialog;
  scroll_id_ = scroll_id;
  min_label_id_ = min_label_id;
  max_label_id_ = max_label_id;
  edit_id_ = edit_id;
  steps_ = steps;
  minimum_ = minimum;
  maximum_ = maximum;
  value_ = value;
  lower_ = lower;
  upper_ = upper;
  // Marks a range with practically one value; PositionOfValue then returns 0 instead of dividing
  // by the zero width.
  fixed_ = std::fabs(maximum - minimum) < FLT_MIN ? 1 : 0;
  if (!dialog) return;
  scroll_bar_ = scroll_id ? dialog->GetDlgItem(scroll_id) : nullptr;
  if (scroll_bar_) scroll_bar_->set_scroll_range(0, steps, false);
  SetValue(value, 1);
  FormatFloatString(minimum, label_text_);
  if (min_label_id) dialog->SetDlgItemText(min_label_id, label_text_);
  FormatFloatString(maximum, label_text_);
  if (max_label_id) dialog->SetDlgItemText(max_label_id, label_text_);
  // Set last, once range, value and controls are in place, because a partner's ShowValue pushes
  // only sliders that are bound. This lets linked sliders be set up one after the other.
  bound_ = 1;
}

// Out-of-range values are pulled to the nearer end, whereas the integer slider refuses them.
int CScrollEditFloat::SetValue(float value, int redraw) {
  value = ClampFloat(value, minimum_, maximum_);
  ShowValue(value);
  SetScrollFromValue(value, redraw);
  return 1;
}

void CScrollEditFloat::ShowValue(float value) {
  // Stored before the partners are pushed, since they compare back with it. If this slider drops
  // from 5 to 2 and its lower partner stands at 3, the partner moves to 2, finds this value no
  // smaller than its own and stops.
  value_ = value;
  SetDlgItemFloat(dialog_, edit_id_, value);
  if (lower_ && lower_->bound_ && lower_->value_ > value) lower_->SetValue(value, 1);
  // The negated comparison is also true when the partner holds a NaN, so that gets replaced as
  // well.
  if (upper_ && upper_->bound_ && !(upper_->value_ >= value)) upper_->SetValue(value, 1);
}

int CScrollEditFloat::PositionOfValue(float value) const {
  if (fixed_) return 0;
  // Cuts to a whole step: in 0 to 10 with 100 steps, 2.57 gives position 25. The stored value
  // stays 2.57, because the bar is read back only when it is scrolled.
  return static_cast<int>(std::trunc((value - minimum_) / (maximum_ - minimum_) * static_cast<float>(steps_)));
}

void CScrollEditFloat::SetScrollFromValue(float value, int redraw) {
  if (!scroll_bar_ || fixed_) return;
  scroll_bar_->set_scroll_pos(PositionOfValue(value), redraw != 0);
}

// The inverse of PositionOfValue: position 25 of 100 steps over 0 to 10 gives 2.5. Without a bar
// the stored value stands.
float CScrollEditFloat::GetValueFromScroll() const {
  if (!scroll_bar_) return value_;
  // Without steps every position is the minimum.
  if (steps_ <= 0) return minimum_;
  return minimum_ + static_cast<float>(scroll_bar_->scroll_pos()) / static_cast<float>(steps_) * (maximum_ - minimum_);
}

float CScrollEditFloat::ReadEdit() {
  if (!edit_id_) return value_;
  // A number in the float range is clamped to the slider's range; one
  // beyond it is refused with that range and the value shows again.
  if (!RefuseFloatBeyondRange(dialog_, edit_id_)) GetDlgItemFloat(dialog_, edit_id_, minimum_, maximum_, &value_);
  // Runs after unreadable or refused text too, so the edit field returns to the last stored value.
  SetScrollFromValue(value_, 1);
  ShowValue(value_);
  return value_;
}

float CScrollEditFloat::OnScroll(int code, int position, ui::Control* bar) {
  // A dialog can offer each scroll message to all its sliders; one that does not own the bar just
  // reports its value.
  if (!bar || bar != scroll_bar_) return value_;
  StepScrollBar(code, position, bar, 0, steps_);
  ShowValue(GetValueFromScroll());
  return value_;
}

void CScrollEditFloat::Exchange(ui::DataExchange& dx) {
  if (!edit_id_) return;
  ui::exchange_text(dx, edit_id_, value_);
  // After a failed exchange neither the bar nor the partners are moved.
  if (dx.failed()) return;
  SetValue(value_, 1);
}

// --- CScrollEditInt ---

void CScrollEditInt::Init(ui::Dialog* dialog, int scroll_id, int min_label_id, int max_label_id, int edit_id,
                          int minimum, int maximum, int value, CScrollEditInt* lower, CScrollEditInt* upper) {
  dialog_ = dialog;
  scroll_id_ = scroll_id;
  min_label_id_ = min_label_id;
  max_label_id_ = max_label_id;
  edit_id_ = edit_id;
  minimum_ = minimum;
  maximum_ = maximum;
  value_ = value;
  lower_ = lower;
  upper_ = upper;
  fixed_ = maximum == minimum ? 1 : 0;
  if (!dialog) return;
  scroll_bar_ = scroll_id ? dialog->GetDlgItem(scroll_id) : nullptr;
  if (min_label_id) dialog->SetDlgItemText(min_label_id, std::to_string(minimum));
  if (max_label_id) dialog->SetDlgItemText(max_label_id, std::to_string(maximum));
  // The bar runs over the values themselves, so position and value are the same number and need no
  // conversion.
  if (scroll_bar_) scroll_bar_->set_scroll_range(minimum, maximum, false);
  SetValue(value, 1);
  bound_ = 1;
}

int CScrollEditInt::SetValue(int value, int redraw) {
  // Refuses instead of clamping, and a push from a partner is refused in the same way.
  if (value < minimum_ || value > maximum_) return 0;
  ShowValue(value);
  SetScrollPos(value, redraw);
  return 1;
}

void CScrollEditInt::ShowValue(int value) {
  value_ = value;
  if (dialog_ && edit_id_) dialog_->SetDlgItemText(edit_id_, std::to_string(value));
  if (lower_ && lower_->bound_ && lower_->value_ > value) lower_->SetValue(value, 1);
  if (upper_ && upper_->bound_ && upper_->value_ < value) upper_->SetValue(value, 1);
}

void CScrollEditInt::SetScrollPos(int position, int redraw) {
  if (!scroll_bar_ || fixed_) return;
  scroll_bar_->set_scroll_pos(position, redraw != 0);
}

int CScrollEditInt::ReadEdit(int report_errors) {
  if (!edit_id_ || !dialog_) return value_;
  long v = 0;
  if (ui::parse_int(dialog_->GetDlgItemText(edit_id_), v)) {
    // Compared as long before narrowing, so a number too large for an int becomes the maximum
    // instead of wrapping round.
    const int clamped = v < minimum_ ? minimum_ : v > maximum_ ? maximum_ : static_cast<int>(v);
    SetScrollPos(clamped, 1);
    ShowValue(clamped);
  } else if (report_errors) {
    // Leaves the unreadable text to the dialog's own exchange. Without report_errors the text
    // stays in the field and the old value is returned.
    dialog_->UpdateData(true);
  }
  return value_;
}

int CScrollEditInt::OnScroll(int code, int position, ui::Control* bar) {
  if (!bar || bar != scroll_bar_) return value_;
  StepScrollBar(code, position, bar, minimum_, maximum_);
  ShowValue(bar->scroll_pos());
  return value_;
}

void CScrollEditInt::Exchange(ui::DataExchange& dx) {
  if (!edit_id_) return;
  ui::exchange_text(dx, edit_id_, value_);
  // Checked before SetValue, which would turn down an out-of-range value without a message.
  ui::validate_range(dx, value_, minimum_, maximum_);
  if (dx.failed()) return;
  SetValue(value_, 1);
}

// --- default names ---

namespace {
// The next number to hand out, shared by both functions that make default dataset names, so their
// names never repeat a number unless one is given back.
int g_defaultNameCounter = 0;
int g_derivedNameCounter = 0;
constexpr int kDefaultDatasetNameMessage = 28313;
}  // namespace

// The caller owns the text and releases it with free. The result is the size including the
// terminator, or 0 with *text null when memory runs out; the number is used up even then.
int AllocDefaultDatasetName(char** text) {
  if (!text) return 0;
  const std::string name = quandor::status::format_message(kDefaultDatasetNameMessage, "%d", g_defaultNameCounter++);
  char* copy = static_cast<char*>(std::malloc(name.size() + 1));
  *text = copy;
  if (!copy) return 0;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return static_cast<int>(name.size() + 1);
}

void MakeDefaultDatasetName(std::string& out) {
  out = quandor::status::format_message(kDefaultDatasetNameMessage, "%d", g_defaultNameCounter++);
}

// Only the newest name can be given back: with the counter at 5, the name numbered 4 sets it to 4,
// and an older name changes nothing.
bool GiveBackDefaultDatasetName(const std::string& name) {
  if (g_defaultNameCounter < 1 ||
      name != quandor::status::format_message(kDefaultDatasetNameMessage, "%d", g_defaultNameCounter - 1))
    return false;
  --g_defaultNameCounter;
  return true;
}

void AppendNameCounter(std::string& name) { name += std::to_string(g_derivedNameCounter++); }

// The base must be the text the number was appended to: with the counter at 3 and the base "grid",
// only "grid2" is taken back.
bool GiveBackNameCounter(const std::string& base, const std::string& name) {
  if (g_derivedNameCounter < 1 || name != base + std::to_string(g_derivedNameCounter - 1)) return false;
  --g_derivedNameCounter;
  return true;
}

void SetNameCounter(int value) { g_derivedNameCounter = value; }

void GetCascadePreference(int&) {}
void SetCascadePreference(int) {}

// --- dialog lists ---

int FillDialogListsFromResource(ui::Dialog* dialog, int template_id) {
  if (template_id == 0 || !dialog) return 1;
  const quandor::res::Bundle* bundle = quandor::res::current();
  const std::vector<uint8_t>* data = bundle ? bundle->custom(quandor::res::kListResourceType, template_id) : nullptr;
  // A template without a list resource has nothing to fill and counts as success.
  if (!data) return 1;
  quandor::bytes::ByteReader r(data->data(), data->size());
  int previous_id = -1;
  int index = 0;
  // Every record is checked against the resource's size before it is used.
  while (r.remaining() >= 2) {
    // A record is four 16-bit numbers (control id, message parameter, item data, text length)
    // followed by the text; a control id of 0 closes the list.
    const int control_id = r.u16();
    if (control_id == 0) return 1;
    if (r.remaining() < 6) return 0;
    const int parameter = r.u16();
    const int item_data = r.u16();
    const size_t length = r.u16();
    std::vector<uint8_t> bytes;
    if (!r.bytes(length, bytes)) return 0;
    // The length counts whatever terminator the resource holds.
    std::string text(bytes.begin(), bytes.end());
    if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    // The index is the entry's place in its control's list, needed to attach the item data. It
    // restarts whenever the id changes, so the records of one control must stand together, and the
    // list must start empty and keep the order of adding.
    if (control_id != previous_id) index = 0;
    previous_id = control_id;
    if (ui::Control* c = dialog->GetDlgItem(control_id)) {
      if (c->send_message(ui::kLcAddText, static_cast<uintptr_t>(parameter), std::string_view(text)) == -1) return 0;
      if (c->send_message(ui::kLcSetItemData, static_cast<uintptr_t>(index), static_cast<intptr_t>(item_data)) == -1)
        return 0;
    }
    ++index;
  }
  return 1;  // the data ended without the closing record
}

// --- files a dialog reads or creates ---

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The form with an error code does not throw; a path that cannot be examined counts as missing.
  return std::filesystem::exists(path, ec);
}

// False for a missing file too, so ConfirmFileToCreate asks this only about an existing one.
bool FileWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool ConfirmFileToCreate(std::string& path) {
  namespace hooks = quandor::hooks;
  // A path where nothing exists yet is accepted without a question, and whether it can be created
  // is not tested here.
  if (path.empty() || !FileExists(path)) return !path.empty();
  const std::string question = quandor::status::format_message(28472, "%s", path.c_str());
  const int answer = hooks::ui().message_box(question, quandor::status::kMessageBoxCaption,
                                             hooks::kMbYesNo | hooks::kMbIconQuestion);
  if (answer != hooks::kIdYes) {
    // A refusal empties the caller's path, so the path and the result always agree.
    path.clear();
  } else if (!FileWritable(path)) {
    ShowMessage(28466, kShowMessageBox, 0, "%s", path.c_str());
    path.clear();
  }
  return !path.empty();
}

void FormatLayerMask(const std::uint16_t mask[4], std::string& text) {
  constexpr int kMessageLayerSeparator = 28546, kMessageLayerRange = 28548;
  std::string sep, range;
  LoadMessageString(kMessageLayerSeparator, sep);
  LoadMessageString(kMessageLayerRange, range);
  text.clear();
  int start = 0;  // 0: no run open
  for (int layer = 1; layer <= 64; ++layer) {
    // Layers count from 1 and bits from 0: layer 18 is bit 1 of mask[1].
    const bool set = (mask[(layer - 1) / 16] >> ((layer - 1) % 16)) & 1;
    if (set && start == 0) start = layer;
    if (!set && start != 0) {
      const int s = start, e = layer - 1;
      // Three or more layers in a row become a range, two are listed singly. If the loaded texts
      // were "," and "-", layers 1, 2, 3 and 5 would give "1-3,5,".
      if (e - s >= 2)
        text += std::to_string(s) + range + std::to_string(e) + sep;
      else if (e - s == 1)
        text += std::to_string(s) + sep + std::to_string(e) + sep;
      else
        text += std::to_string(s) + sep;
      start = 0;
    }
  }
  // Turns the last character of the closing separator into a blank.
  if (!text.empty()) text.back() = ' ';
  // A run is closed by the first clear layer after it, so one still open here reaches layer 64 and
  // has to be written separately.
  if (start != 0) {
    if (64 - start >= 2)
      text += std::to_string(start) + range + "64";
    else if (64 - start == 1)
      text += std::to_string(start) + sep + "64";
    else
      text += "64";
  }
}
