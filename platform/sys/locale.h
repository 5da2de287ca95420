// The process's locale, as far as the multibyte and wide-character
// conversions of the C library depend on it.
#pragma once

namespace quandor::sys {

// Makes the character classification and the multibyte conversions
// (LC_CTYPE) use UTF-8: the user's locale when it is UTF-8, else C.UTF-8,
// else en_US.UTF-8. Returns false when none of them is available (the
// category then stays as the last attempt left it).
bool use_utf8_ctype_locale();

}  // namespace quandor::sys
