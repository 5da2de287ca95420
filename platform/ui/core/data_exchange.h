// Dialog data exchange and validation.
//
// DoDataExchange calls these functions once per control; in the load
// direction they put member values into the controls, in the save
// direction they read and check the controls. The first failure shows the
// standard message through the message-box hook, marks the exchange as
// failed (later calls do nothing) and names the control that takes the
// focus; Dialog::UpdateData then returns false and the dialog stays open.
//
// A number that is written correctly but does not fit the member (1e400, or
// 99999999999 or 1e308 for an int) is refused with a range text, not with
// "Please enter a number." or "Please enter an integer.": the range check
// that follows names the allowed range; without one the member type's own
// range is named.
#pragma once

#include <string>

namespace quandor::ui {

class Dialog;
class Control;

// The class library's standard texts.
extern const char* const kMsgEnterInteger;         // "Please enter an integer."
extern const char* const kMsgEnterNumber;          // "Please enter a number."
extern const char* const kMsgIntegerRange;         // "Please enter an integer between %1 and %2."
extern const char* const kMsgNumberRange;          // "Please enter a number between %1 and %2."
extern const char* const kMsgMaxChars;             // "Please enter no more than %1 characters."

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool save_and_validate) : dialog_(dialog), save_(save_and_validate) {}
  Dialog& dialog() const { return dialog_; }
  bool save() const { return save_; }
  // Settles a pending out-of-range refusal first (see refuse_out_of_range).
  bool failed() {
    settle();
    return failed_;
  }
  int failed_id() const { return failed_id_; }
  // The control the next validation refers to (the last one exchanged).
  int last_id() const { return last_id_; }
  // The control of this id; remembered for validation messages.
  Control* prepare(int id);
  // Shows `message` (when not empty) and fails on the last control.
  void fail(const std::string& message);
  // The last control held a number outside what its member can hold. The
  // refusal waits for the range check of that control, which then names the
  // allowed range (take_out_of_range); any other step of the exchange, or a
  // look at failed(), shows `type_range_message` instead.
  void refuse_out_of_range(const std::string& type_range_message);
  // True (and the pending refusal is the caller's to show) when the control
  // just exchanged was refused as out of range.
  bool take_out_of_range();

 private:
  void settle();

  Dialog& dialog_;
  bool save_;
  bool failed_ = false;
  int failed_id_ = 0;
  int last_id_ = 0;
  bool out_of_range_ = false;
  std::string out_of_range_message_;
};

// Replaces %1 and %2 in a standard text.
std::string fill_message(const std::string& pattern, const std::string& a1, const std::string& a2 = {});

// Text <-> number: the save direction parses the whole text (leading and
// trailing blanks allowed) and fails with the standard message otherwise.
void exchange_text(DataExchange& dx, int id, int& value);
void exchange_text(DataExchange& dx, int id, unsigned& value);
void exchange_text(DataExchange& dx, int id, long& value);
void exchange_text(DataExchange& dx, int id, float& value);
void exchange_text(DataExchange& dx, int id, double& value);
void exchange_text(DataExchange& dx, int id, std::string& value);

// Range and length checks (save direction only) on the value just read.
void validate_range(DataExchange& dx, int value, int minimum, int maximum);
void validate_range(DataExchange& dx, long value, long minimum, long maximum);
void validate_range(DataExchange& dx, float value, float minimum, float maximum);
void validate_range(DataExchange& dx, double value, double minimum, double maximum);
void validate_max_chars(DataExchange& dx, const std::string& value, int count);

// Check box state (0, 1, 2).
void exchange_check(DataExchange& dx, int id, int& value);
// Radio group starting at `first_id`: index of the checked button, -1 none.
void exchange_radio(DataExchange& dx, int first_id, int& value);
// Combo or list box: selected index (-1 none).
void exchange_combo_index(DataExchange& dx, int id, int& value);
void exchange_list_index(DataExchange& dx, int id, int& value);
// Combo: the text (load: an editable combo takes the text, a list-only
// combo selects the exact match).
void exchange_combo_string(DataExchange& dx, int id, std::string& value);
// Scroll bar position.
void exchange_scroll(DataExchange& dx, int id, int& value);

// Number formatting of the exchange: floats with 6 significant digits,
// doubles with 15, as the class library writes them.
std::string format_exchange_float(float value);
std::string format_exchange_double(double value);
// How a text reads as a number: a number, a number written correctly but
// beyond what a long or a double holds, or no number at all.
enum class NumberText { kNumber, kOutOfRange, kNotANumber };
NumberText read_int(const std::string& text, long& out);
NumberText read_double(const std::string& text, double& out);
// Parsers used by the exchange; false when the text is not a number or is
// out of range (out keeps its value then).
bool parse_int(const std::string& text, long& out);
bool parse_double(const std::string& text, double& out);

}  // namespace quandor::ui
