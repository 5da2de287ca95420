// Numbers in text files, written and read the C way whatever the process's
// locale says (LC_NUMERIC may ask for a decimal comma; files never use one).
//
// Writing gives the shortest text that reads back to exactly the same value
// (std::to_chars): 123.4567 stays 123.4567, 0.1f is "0.1", 1e+20 keeps its
// exponent. The text follows the grammar of "%g": a scan with "%lf" or the
// readers below gives the value back.
//
// Reading takes what "%lf" takes, starting exactly at the given position
// (no white space is skipped): an optional sign, a decimal or hexadecimal
// number with optional exponent, "inf"/"infinity" and "nan" in any case. The
// number is the longest such prefix; what follows it is the caller's (so
// "1.5abc" reads 1.5 and leaves "abc", as scanf would). Values beyond the
// range of the type read as infinity (or zero), as strtod gives them.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace quandor::exchange {

// Appends the shortest exact text of a value.
void append_real(std::string& out, double value);
void append_real(std::string& out, float value);
std::string real_text(double value);
std::string real_text(float value);

// The end of the number that starts at `p` (before `end`), with its value;
// null when no number starts there.
const char* scan_real(const char* p, const char* end, double& value);
const char* scan_real(const char* p, const char* end, float& value);
// An integer as "%d" reads it: optional sign and decimal digits. Null when
// none starts at `p` or when it does not fit the type.
const char* scan_int(const char* p, const char* end, long long& value);
const char* scan_int(const char* p, const char* end, int& value);

// True for the white space that separates numbers (blank, tab, line feed,
// carriage return, vertical tab, form feed), as isspace in the C locale.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What a float field keeps of a number read as a double: the readers keep
// values and coordinates as floats, where a number beyond the float range
// would turn into an infinity.

// True when `v` becomes a finite float: below the largest float plus half
// its last unit (exactly half rounds up, to even, to infinity). The largest
// float as written with nine digits (3.40282347e+38) is a little above it
// and rounds down to it.
inline bool RoundsToFiniteFloat(double v) {
  static const double kRoundsToInfinity =
      static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
  return std::fabs(v) < kRoundsToInfinity;
}

// True when the number written from `text` on (after blanks and a sign) is
// an infinity or NaN by name ("inf", "-Infinity", "nan"), not a number too
// large.
inline bool NamedNonFinite(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '+' || *text == '-') ++text;
  return *text == 'i' || *text == 'I' || *text == 'n' || *text == 'N';
}

// True when a value read as `v` from `text` is one a float field keeps as
// written: a number that becomes a finite float, or an infinity or NaN
// written by name. A number beyond the range (1e39, or 1e400, which reads
// as an infinity because it is beyond even a double) is not.
inline bool ValueFitsFloat(double v, const char* text) { return RoundsToFiniteFloat(v) || NamedNonFinite(text); }

// The same for a double field: a number beyond the double range (1e400)
// reads as an infinity and is not kept as written.
inline bool ValueFitsDouble(double v, const char* text) { return std::isfinite(v) || NamedNonFinite(text); }

}  // namespace quandor::exchange
