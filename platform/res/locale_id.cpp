/*
 * Maps a locale name to a 16-bit language identifier by cutting the name into language and
 * territory, folding their case and scanning one constant table. An exact pair of language and
 * territory ends the scan at once, while the language's own row is only remembered as a fallback,
 * so the order of a language's rows does not matter. The environment lookup picks one variable and
 * hands its value to the same mapping. No error is reported: a name the table does not cover gives
 * kLangEnglishUS.
 */
#include "platform/res/locale_id.h"

#include <cstdlib>
#include <string>

namespace quandor::res {

namespace {

struct LocaleRow {
  const char* lang;       // ISO 639 language code
  const char* territory;  // ISO 3166 territory code; null: the language alone
  // Sub-language shifted left by 10, or'ed with the primary language: {"de", "AT"} is 3 << 10 | 7
  // = 0x0c07.
  uint16_t id;
};

// Primary rows (territory null) give the language's primary identifier.
constexpr LocaleRow kLocales[] = {
    {"ar", nullptr, 0x0001}, {"ar", "SA", 0x0401}, {"ar", "EG", 0x0c01},
    {"bg", nullptr, 0x0002}, {"bg", "BG", 0x0402},
    {"ca", nullptr, 0x0003}, {"ca", "ES", 0x0403},
    {"zh", nullptr, 0x0004}, {"zh", "TW", 0x0404}, {"zh", "CN", 0x0804}, {"zh", "HK", 0x0c04}, {"zh", "SG", 0x1004},
    {"cs", nullptr, 0x0005}, {"cs", "CZ", 0x0405},
    {"da", nullptr, 0x0006}, {"da", "DK", 0x0406},
    {"de", nullptr, 0x0007}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0c07}, {"de", "LU", 0x1007},
    {"el", nullptr, 0x0008}, {"el", "GR", 0x0408},
    {"en", nullptr, 0x0009}, {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0c09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1c09}, {"en", "IN", 0x4009},
    {"es", nullptr, 0x000a}, {"es", "ES", 0x0c0a}, {"es", "MX", 0x080a}, {"es", "AR", 0x2c0a}, {"es", "CO", 0x240a},
    {"es", "CL", 0x340a}, {"es", "US", 0x540a},
    {"fi", nullptr, 0x000b}, {"fi", "FI", 0x040b},
    {"fr", nullptr, 0x000c}, {"fr", "FR", 0x040c}, {"fr", "BE", 0x080c}, {"fr", "CA", 0x0c0c}, {"fr", "CH", 0x100c},
    {"fr", "LU", 0x140c},
    {"he", nullptr, 0x000d}, {"he", "IL", 0x040d},
    {"hu", nullptr, 0x000e}, {"hu", "HU", 0x040e},
    {"is", nullptr, 0x000f}, {"is", "IS", 0x040f},
    {"it", nullptr, 0x0010}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"ja", nullptr, 0x0011}, {"ja", "JP", 0x0411},
    {"ko", nullptr, 0x0012}, {"ko", "KR", 0x0412},
    {"nl", nullptr, 0x0013}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
    {"nb", nullptr, 0x0014}, {"nb", "NO", 0x0414}, {"no", nullptr, 0x0014}, {"no", "NO", 0x0414},
    {"nn", nullptr, 0x0014}, {"nn", "NO", 0x0814},
    {"pl", nullptr, 0x0015}, {"pl", "PL", 0x0415},
    {"pt", nullptr, 0x0016}, {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816},
    {"ro", nullptr, 0x0018}, {"ro", "RO", 0x0418},
    {"ru", nullptr, 0x0019}, {"ru", "RU", 0x0419},
    {"hr", nullptr, 0x001a}, {"hr", "HR", 0x041a},
    {"sk", nullptr, 0x001b}, {"sk", "SK", 0x041b},
    {"sv", nullptr, 0x001d}, {"sv", "SE", 0x041d}, {"sv", "FI", 0x081d},
    {"th", nullptr, 0x001e}, {"th", "TH", 0x041e},
    {"tr", nullptr, 0x001f}, {"tr", "TR", 0x041f},
    {"id", nullptr, 0x0021}, {"id", "ID", 0x0421},
    {"uk", nullptr, 0x0022}, {"uk", "UA", 0x0422},
    {"sl", nullptr, 0x0024}, {"sl", "SI", 0x0424},
    {"et", nullptr, 0x0025}, {"et", "EE", 0x0425},
    {"lv", nullptr, 0x0026}, {"lv", "LV", 0x0426},
    {"lt", nullptr, 0x0027}, {"lt", "LT", 0x0427},
    {"vi", nullptr, 0x002a}, {"vi", "VN", 0x042a},
    {"hi", nullptr, 0x0039}, {"hi", "IN", 0x0439},
};

// Folds ASCII letters only, independent of the C locale, because the table's codes are plain
// ASCII; other bytes pass through unchanged.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace

uint16_t language_id_from_locale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  size_t cut = locale.find_first_of(".@");
  // Without a codeset or modifier `cut` is npos and substr keeps the whole name.
  std::string_view base = locale.substr(0, cut);
  // Tested after the cut, so "C.UTF-8" is caught here as well.
  if (base.empty() || base == "C" || base == "POSIX") return kLangEnglishUS;
  // Accepting '-' too makes "pt-BR" equal to "pt_BR". Only the first separator splits, so
  // "zh_Hant_TW" has the territory "HANT_TW", matches no pair and ends at 0x0004.
  size_t us = base.find_first_of("_-");
  std::string lang = lower(base.substr(0, us));
  std::string territory = us == std::string_view::npos ? std::string() : upper(base.substr(us + 1));
  const LocaleRow* primary = nullptr;
  for (const LocaleRow& row : kLocales) {
    if (lang != row.lang) continue;
    if (!row.territory) {
      if (!primary) primary = &row;
    } else if (territory == row.territory) {
      return row.id;
    }
  }
  return primary ? primary->id : kLangEnglishUS;
}

uint16_t user_default_language_id() {
  // The first non-empty variable decides alone: with LC_ALL=xx and LANG=de_DE the result is
  // 0x0409, since LANG is not consulted after an unknown language.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return language_id_from_locale(v);
  }
  return kLangEnglishUS;
}

}  // namespace quandor::res
