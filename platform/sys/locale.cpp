/*
 * Tries the locales in turn and accepts a setlocale success only once nl_langinfo confirms that
 * the LC_CTYPE now in force encodes text as UTF-8.
 */
#include "platform/sys/locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace quandor::sys {

bool use_utf8_ctype_locale() {
  auto utf8 = [] {
    const char* cs = nl_langinfo(CODESET);
    return cs && std::strcmp(cs, "UTF-8") == 0;
  };
  if (std::setlocale(LC_CTYPE, "") && utf8()) return true;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") && utf8()) return true;
  return std::setlocale(LC_CTYPE, "en_US.UTF-8") && utf8();
}

}  // namespace quandor::sys
