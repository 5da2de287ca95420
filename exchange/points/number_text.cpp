#include "exchange/points/number_text.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quandor::exchange {

namespace {

// The C locale as a locale object, for the few texts std::from_chars does
// not take (a leading '+', hexadecimal numbers, values out of range).
locale_t c_locale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Longest text handed to the slow path: a number longer than this is read
// from its first characters only (no real number needs more).
constexpr std::size_t kSlowPathChars = 512;

bool number_start(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
}

// strtod in the C locale over a NUL-terminated copy of the text.
template <class T>
const char* scan_slow(const char* p, const char* end, T& value) {
  char buffer[kSlowPathChars + 1];
  std::size_t n = static_cast<std::size_t>(end - p);
  if (n > kSlowPathChars) n = kSlowPathChars;
  std::memcpy(buffer, p, n);
  buffer[n] = '\0';
  // strtod would skip leading white space; scanf's caller has done that.
  if (n == 0 || !number_start(buffer[0])) return nullptr;
  char* stop = nullptr;
  locale_t c = c_locale();
  // A number longer than the copy is not read in pieces: it is none.
  const bool cut = static_cast<std::size_t>(end - p) > n;
  T v;
  if constexpr (std::is_same_v<T, float>)
    v = c ? strtof_l(buffer, &stop, c) : std::strtof(buffer, &stop);
  else
    v = c ? strtod_l(buffer, &stop, c) : std::strtod(buffer, &stop);
  if (stop == buffer || (cut && stop == buffer + n)) return nullptr;
  value = v;
  return p + (stop - buffer);
}

// Plain decimal texts of doubles without a detour: an optional '-', digits
// with an optional point, an optional exponent, digits that make an
// integer of at most 2^53 and a power of ten of at most 22 either way. The
// integer is then an exact double and so is the power of ten, and one
// multiplication or division of two exact doubles is correctly rounded:
// the same value std::from_chars gives. The end of the number, or null
// when the text is not of that kind (std::from_chars decides those).
const char* scan_plain_decimal(const char* p, const char* end, double& value) {
  static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9u; };
  const char* q = p;
  const bool negative = q < end && *q == '-';
  if (negative) ++q;
  // Every digit goes into the integer, leading zeros too; more than 19 of
  // them could overflow it, and such texts take the long way.
  std::uint64_t digits = 0;
  const char* first_digit = q;
  for (; q < end && digit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
  std::ptrdiff_t count = q - first_digit;
  int scale = 0;
  if (q < end && *q == '.') {
    const char* first_fraction = ++q;
    for (; q < end && digit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
    scale = -static_cast<int>(std::min<std::ptrdiff_t>(q - first_fraction, 1000));
    count += q - first_fraction;
  }
  if (count == 0 || count > 19 || digits > (std::uint64_t{1} << 53)) return nullptr;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* x = q + 1;
    const bool down = x < end && *x == '-';
    if (x < end && (*x == '-' || *x == '+')) ++x;
    if (!(x < end && digit(*x))) return nullptr;  // an 'e' not followed by an exponent
    int exponent = 0;
    for (; x < end && digit(*x); ++x) {
      if (exponent > 1000) return nullptr;
      exponent = exponent * 10 + (*x - '0');
    }
    scale += down ? -exponent : exponent;
    q = x;
  }
  if (q < end && (*q == 'x' || *q == 'X')) return nullptr;  // hexadecimal: the slow path's
  double v = static_cast<double>(digits);
  if (digits != 0) {
    if (scale < -22 || scale > 22) return nullptr;
    v = scale < 0 ? v / kPowers[-scale] : v * kPowers[scale];
  }
  value = negative ? -v : v;
  return q;
}

template <class T>
const char* scan_real_t(const char* p, const char* end, T& value) {
  if (!p || p >= end) return nullptr;
  const char first = *p;
  if constexpr (std::is_same_v<T, double>) {
    if (const char* q = scan_plain_decimal(p, end, value)) return q;
  }
  if (first != '+') {
    const char* digits = first == '-' ? p + 1 : p;
    const bool hex = end - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (!hex) {
      T v;
      const auto r = std::from_chars(p, end, v, std::chars_format::general);
      if (r.ec == std::errc()) {
        value = v;
        return r.ptr;
      }
      if (r.ec != std::errc::result_out_of_range) return nullptr;
    }
  }
  return scan_slow(p, end, value);
}

template <class T>
void append_t(std::string& out, T value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

}  // namespace

void append_real(std::string& out, double value) { append_t(out, value); }
void append_real(std::string& out, float value) { append_t(out, value); }

std::string real_text(double value) {
  std::string s;
  append_real(s, value);
  return s;
}

std::string real_text(float value) {
  std::string s;
  append_real(s, value);
  return s;
}

const char* scan_real(const char* p, const char* end, double& value) { return scan_real_t(p, end, value); }
const char* scan_real(const char* p, const char* end, float& value) { return scan_real_t(p, end, value); }

const char* scan_int(const char* p, const char* end, long long& value) {
  if (!p || p >= end) return nullptr;
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (q >= end || *q < '0' || *q > '9') return nullptr;
  unsigned long long v = 0;
  const unsigned long long limit = negative ? 1ull + static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                                            : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  for (; q < end && *q >= '0' && *q <= '9'; ++q) {
    const unsigned d = static_cast<unsigned>(*q - '0');
    if (v > (limit - d) / 10) return nullptr;
    v = v * 10 + d;
  }
  value = negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
  return q;
}

const char* scan_int(const char* p, const char* end, int& value) {
  long long v = 0;
  const char* q = scan_int(p, end, v);
  if (!q || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return nullptr;
  value = static_cast<int>(v);
  return q;
}

}  // namespace quandor::exchange
