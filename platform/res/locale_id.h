// POSIX locale names mapped to the window system's language identifiers
// (primary language in bits 0-9, sub-language in bits 10-15), which name
// the language bundles ("lang" + "%04x").
#pragma once

#include <cstdint>
#include <string_view>

namespace quandor::res {

inline constexpr uint16_t kLangEnglishUS = 0x0409;

// Language identifier of a locale name such as "de_DE.UTF-8@euro". A known
// language with an unknown or missing territory gives its primary language
// identifier ("de" -> 0x0007); "C", "POSIX", the empty name and unknown
// languages give 0x0409.
uint16_t language_id_from_locale(std::string_view locale);

// The user's language identifier from the environment: the first non-empty
// of LC_ALL, LC_MESSAGES and LANG.
uint16_t user_default_language_id();

// Primary language of an identifier (its low 10 bits).
constexpr uint16_t primary_language(uint16_t id) { return id & 0x3FF; }

}  // namespace quandor::res
