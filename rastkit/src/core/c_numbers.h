// Numbers in raster headers are written and read with a decimal point,
// whatever LC_NUMERIC the calling program has set: while a CNumbersScope
// lives, this thread formats and parses numbers in the C locale.
#pragma once

#include <locale.h>

class CNumbersScope {
 public:
    CNumbersScope() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        previous_ = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    }
    ~CNumbersScope() {
        if (previous_) uselocale(previous_);
    }
    CNumbersScope(const CNumbersScope &) = delete;
    CNumbersScope &operator=(const CNumbersScope &) = delete;

 private:
    locale_t previous_;
};
