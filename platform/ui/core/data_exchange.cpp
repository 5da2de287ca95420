/*
 * Moves values between a dialog's controls and its members, in the one direction a DataExchange is
 * built for. An exchange first asks failed(), then calls prepare(), which records the id that
 * later failures are blamed on, so a validator has to follow the exchange of its own control
 * directly. A number outside what its member holds is only parked: the next validate_range reports
 * it with its own limits, or the next failed() with the type's limits. Once something has failed,
 * later steps leave controls and members untouched.
 */
#include "platform/ui/core/data_exchange.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/hooks/hooks.h"
#include "platform/ui/core/dialog.h"

namespace quandor::ui {

const char* const kMsgEnterInteger = "Please enter an integer.";
const char* const kMsgEnterNumber = "Please enter a number.";
const char* const kMsgIntegerRange = "Please enter an integer between %1 and %2.";
const char* const kMsgNumberRange = "Please enter a number between %1 and %2.";
const char* const kMsgMaxChars = "Please enter no more than %1 characters.";

Control* DataExchange::prepare(int id) {
  last_id_ = id;
  return dialog_.GetDlgItem(id);
}

void DataExchange::fail(const std::string& message) {
  if (failed_) return;
  if (!message.empty())
    hooks::ui().message_box(message, dialog_.title(), hooks::kMbOk | hooks::kMbIconWarning);
  failed_ = true;
  failed_id_ = last_id_;
  if (save_) dialog_.note_refusal(failed_id_);
}

void DataExchange::refuse_out_of_range(const std::string& type_range_message) {
  if (failed_) return;
  out_of_range_ = true;
  out_of_range_message_ = type_range_message;
}

bool DataExchange::take_out_of_range() {
  if (!out_of_range_) return false;
  out_of_range_ = false;
  out_of_range_message_.clear();
  return true;
}

void DataExchange::settle() {
  if (!out_of_range_) return;
  out_of_range_ = false;
  fail(out_of_range_message_);
  // fail() was given this string by reference, so it may be cleared only now.
  out_of_range_message_.clear();
}

// One pass over the pattern, so text put in is not searched again: a %2 inside a1 stays as it is.
// A lone % or a %3 is copied unchanged.
std::string fill_message(const std::string& pattern, const std::string& a1, const std::string& a2) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
      out += pattern[i + 1] == '1' ? a1 : a2;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool only_blanks(const char* p) {
  while (*p && blank(*p)) ++p;
  return *p == '\0';
}

// %g drops trailing zeros and turns to an exponent for large values: with 6 digits, 0.5 gives
// "0.5" and 1234567 gives "1.23457e+06".
std::string format_g(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// Reads an integer control into a member that holds minimum..maximum.
template <class Int>
void exchange_integer(DataExchange& dx, int id, Int& value, long minimum, long maximum) {
  // Must come before prepare(): failed() may settle the refusal of the previous control, which is
  // blamed on last_id_, and prepare() overwrites that id.
  if (dx.failed()) return;
  Control* c = dx.prepare(id);
  if (!c) return;
  if (!dx.save()) {
    c->set_text(std::to_string(value));
    return;
  }
  long v = 0;
  NumberText read = read_int(c->text(), v);
  if (read == NumberText::kNotANumber) {
    // A number written with a point or an exponent: one beyond what the
    // member holds (1e308) is refused with the range, as 99999999999 is;
    // one inside it (2.5, 1e3) is no integer.
    double number = 0;
    const NumberText as_number = read_double(c->text(), number);
    if (as_number == NumberText::kOutOfRange ||
        (as_number == NumberText::kNumber && (number < minimum || number > maximum)))
      read = NumberText::kOutOfRange;
  }
  if (read == NumberText::kNotANumber) {
    dx.fail(kMsgEnterInteger);
    return;
  }
  // The status counts apart from v, which is still 0 when the text did not fit a long. For an int
  // member, 99999999999 fails v > maximum where long has 64 bits and comes in as kOutOfRange where
  // it has 32.
  if (read == NumberText::kOutOfRange || v < minimum || v > maximum) {
    dx.refuse_out_of_range(fill_message(kMsgIntegerRange, std::to_string(minimum), std::to_string(maximum)));
    return;
  }
  // Here minimum <= v <= maximum, so the cast keeps the number; the refusals above return first
  // and leave the member's old value.
  value = static_cast<Int>(v);
}

// Reads a number control into a floating member of magnitude up to `largest`.
template <class Float>
void exchange_floating(DataExchange& dx, int id, Float& value, double largest, int digits) {
  if (dx.failed()) return;
  Control* c = dx.prepare(id);
  if (!c) return;
  if (!dx.save()) {
    c->set_text(format_g(value, digits));
    return;
  }
  double v = 0;
  const NumberText read = read_double(c->text(), v);
  if (read == NumberText::kNotANumber) {
    dx.fail(kMsgEnterNumber);
    return;
  }
  // For a float member, 1e39 is a finite double but above FLT_MAX (about 3.4e38), so it is refused
  // before the cast below; for a double member the status alone decides.
  if (read == NumberText::kOutOfRange || std::fabs(v) > largest) {
    dx.refuse_out_of_range(fill_message(kMsgNumberRange, format_g(-largest, digits), format_g(largest, digits)));
    return;
  }
  value = static_cast<Float>(v);
}

}  // namespace

NumberText read_int(const std::string& text, long& out) {
  const char* s = text.c_str();
  while (*s && blank(*s)) ++s;
  if (!*s) return NumberText::kNotANumber;
  // strtol sets errno on overflow but does not clear it on success, so a leftover ERANGE would
  // turn a good number into a refusal.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  // Tested before the overflow, so digits followed by letters are no number, however many digits
  // there are; end == s means that no digit was read.
  if (end == s || !only_blanks(end)) return NumberText::kNotANumber;
  if (errno == ERANGE) return NumberText::kOutOfRange;
  out = v;
  return NumberText::kNumber;
}

NumberText read_double(const std::string& text, double& out) {
  const char* s = text.c_str();
  while (*s && blank(*s)) ++s;
  if (!*s) return NumberText::kNotANumber;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s || !only_blanks(end)) return NumberText::kNotANumber;
  // Too large for a double comes back infinite with ERANGE; a written
  // "inf" or "nan" is no number (a value too small becomes 0 or a
  // subnormal and is taken).
  if (!std::isfinite(v)) return errno == ERANGE ? NumberText::kOutOfRange : NumberText::kNotANumber;
  out = v;
  return NumberText::kNumber;
}

bool parse_int(const std::string& text, long& out) { return read_int(text, out) == NumberText::kNumber; }

bool parse_double(const std::string& text, double& out) { return read_double(text, out) == NumberText::kNumber; }

std::string format_exchange_float(float value) { return format_g(value, FLT_DIG); }
std::string format_exchange_double(double value) { return format_g(value, DBL_DIG); }

void exchange_text(DataExchange& dx, int id, int& value) { exchange_integer(dx, id, value, INT_MIN, INT_MAX); }
void exchange_text(DataExchange& dx, int id, unsigned& value) { exchange_integer(dx, id, value, 0, UINT_MAX); }
void exchange_text(DataExchange& dx, int id, long& value) { exchange_integer(dx, id, value, LONG_MIN, LONG_MAX); }

void exchange_text(DataExchange& dx, int id, float& value) { exchange_floating(dx, id, value, FLT_MAX, FLT_DIG); }

void exchange_text(DataExchange& dx, int id, double& value) { exchange_floating(dx, id, value, DBL_MAX, DBL_DIG); }

void exchange_text(DataExchange& dx, int id, std::string& value) {
  if (dx.failed()) return;
  Control* c = dx.prepare(id);
  if (!c) return;
  if (dx.save())
    value = c->text();
  else
    c->set_text(value);
}

// The casts select the long overload; with plain int arguments this function would call itself
// without end.
void validate_range(DataExchange& dx, int value, int minimum, int maximum) {
  validate_range(dx, static_cast<long>(value), static_cast<long>(minimum), static_cast<long>(maximum));
}

// The range check of the control just exchanged: a text that was a number
// beyond what the member holds is refused here too, naming this range.
void validate_range(DataExchange& dx, long value, long minimum, long maximum) {
  // Taken before failed() is asked, because failed() would settle the refusal with the type's
  // limits: 99999999999 checked against 1 to 10 has to name 1 and 10. The member kept its old
  // value, which may well lie inside the range, so beyond refuses on its own.
  const bool beyond = dx.take_out_of_range();
  if (dx.failed() || !dx.save()) return;
  if (beyond || value < minimum || value > maximum)
    dx.fail(fill_message(kMsgIntegerRange, std::to_string(minimum), std::to_string(maximum)));
}

void validate_range(DataExchange& dx, float value, float minimum, float maximum) {
  const bool beyond = dx.take_out_of_range();
  if (dx.failed() || !dx.save()) return;
  // Written as a negated "inside" test so that a NaN, for which both comparisons are false, is
  // refused too; the limits themselves are accepted.
  if (beyond || !(value >= minimum && value <= maximum))
    dx.fail(fill_message(kMsgNumberRange, format_exchange_float(minimum), format_exchange_float(maximum)));
}

void validate_range(DataExchange& dx, double value, double minimum, double maximum) {
  const bool beyond = dx.take_out_of_range();
  if (dx.failed() || !dx.save()) return;
  if (beyond || !(value >= minimum && value <= maximum))
    dx.fail(fill_message(kMsgNumberRange, format_exchange_double(minimum), format_exchange_double(maximum)));
}

void validate_max_chars(DataExchange& dx, const std::string& value, int count) {
  if (dx.failed() || !dx.save()) return;
  if (static_cast<long>(value.size()) > count) dx.fail(fill_message(kMsgMaxChars, std::to_string(count)));
}

void exchange_check(DataExchange& dx, int id, int& value) {
  if (dx.failed()) return;
  Control* c = dx.prepare(id);
  if (!c) return;
  if (dx.save())
    value = c->check();
  else
    c->set_check(value < 0 || value > 2 ? 0 : value);
}

// The index counts from the start of the group, even if first_id lies further in: with buttons 10,
// 11 and 12, a checked 11 saves 1. An empty group saves -1, and loading -1 unchecks the whole
// group. The result of prepare() is not needed, only the id it records.
void exchange_radio(DataExchange& dx, int first_id, int& value) {
  if (dx.failed()) return;
  dx.prepare(first_id);
  const std::vector<int> group = dx.dialog().radio_group(first_id);
  if (dx.save()) value = -1;
  for (size_t i = 0; i < group.size(); ++i) {
    Control* c = dx.dialog().GetDlgItem(group[i]);
    if (dx.save()) {
      if (c->check()) value = static_cast<int>(i);
    } else {
      c->set_check(static_cast<int>(i) == value ? 1 : 0);
    }
  }
}

void exchange_combo_index(DataExchange& dx, int id, int& value) {
  if (dx.failed()) return;
  Control* c = dx.prepare(id);
  if (!c) return;
  if (dx.save())
    value = c->cur_sel();
  else
    c->set_cur_sel(value);
}

void exchange_list_index(DataExchange& dx, int id, int& value) { exchange_combo_index(dx, id, value); }

void exchange_combo_string(DataExchange& dx, int id, std::string& value) {
  if (dx.failed()) return;
  Control* c = dx.prepare(id);
  if (!c) return;
  if (dx.save()) {
    value = c->text();
    return;
  }
  if (c->editable_combo()) {
    const int at = c->find_string_exact(-1, value);
    if (at >= 0) c->set_cur_sel(at);
    // Set after the selection, so the edit part shows the value itself whether or not the list
    // contains it.
    c->set_text(value);
  } else {
    c->set_cur_sel(c->find_string_exact(-1, value));
  }
}

void exchange_scroll(DataExchange& dx, int id, int& value) {
  if (dx.failed()) return;
  Control* c = dx.prepare(id);
  if (!c) return;
  if (dx.save())
    value = c->scroll_pos();
  else
    c->set_scroll_pos(value);
}

}  // namespace quandor::ui
