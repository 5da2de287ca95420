// The process's locale, as far as the multibyte and wide-character
// conversions of the C library depend on it, and the C locale for numbers
// in files.
#pragma once

#include <locale.h>

namespace quandor::sys {

// Makes the character classification and the multibyte conversions
// (LC_CTYPE) use UTF-8: the user's locale when it is UTF-8, else C.UTF-8,
// else en_US.UTF-8. Returns false when none of them is available (the
// category then stays as the last attempt left it).
bool use_utf8_ctype_locale();

// Numbers in files are written and read with a decimal point, whatever
// LC_NUMERIC the calling program has set: while a CNumbersScope lives, this
// thread formats and parses numbers in the C locale.
class CNumbersScope {
 public:
  CNumbersScope() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    previous_ = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  }
  ~CNumbersScope() {
    if (previous_) uselocale(previous_);
  }
  CNumbersScope(const CNumbersScope&) = delete;
  CNumbersScope& operator=(const CNumbersScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace quandor::sys
