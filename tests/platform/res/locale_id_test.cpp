/*
 * Checks how POSIX locale names map to Windows language ids, whose low ten bits hold the primary
 * language and whose upper six hold the sublanguage. One table drives the name lookup, three ids
 * check the mask, and the last test changes environment variables step by step to see which one
 * decides.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/res/locale_id.h"

using namespace quandor::res;

TEST(LocaleId, CommonLocales) {
  struct Case {
    const char* locale;
    uint16_t id;
  } cases[] = {
      {"en_US", 0x0409},       {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809}, {"de_DE.UTF-8@euro", 0x0407},
      {"de_AT", 0x0c07},       {"fr_FR", 0x040c},       {"fr_CA.utf8", 0x0c0c},  {"es_ES", 0x0c0a},
      {"it_IT", 0x0410},       {"ja_JP.eucJP", 0x0411}, {"pt_BR", 0x0416},       {"pt_PT", 0x0816},
      {"zh_CN.GB18030", 0x0804}, {"zh_TW", 0x0404},     {"ru_RU.KOI8-R", 0x0419}, {"nl_NL", 0x0413},
      {"sv_SE", 0x041d},       {"de-CH", 0x0807},       {"EN_us", 0x0409},
      // The language alone, or with a territory the table lacks: the primary id.
      {"de", 0x0007},          {"de_BE", 0x0007},       {"fr", 0x000c},          {"en", 0x0009},
      {"ja", 0x0011},
      // No language: U.S. English.
      {"", 0x0409},            {"C", 0x0409},           {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"xx_YY", 0x0409},       {"_", 0x0409},           {".@", 0x0409},
  };
  for (const Case& c : cases) EXPECT_EQ(language_id_from_locale(c.locale), c.id) << c.locale;
}

TEST(LocaleId, PrimaryLanguage) {
  // 0x0407 & 0x03ff leaves 0x0007, the same id the table above gives for plain "de".
  EXPECT_EQ(primary_language(0x0407), 0x0007);
  EXPECT_EQ(primary_language(0x0c0a), 0x000a);
  EXPECT_EQ(primary_language(0x0409), 0x0009);
}

TEST(LocaleId, EnvironmentOrder) {
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(user_default_language_id(), 0x040c);  // empty LC_ALL is skipped
  ::setenv("LC_ALL", "ja_JP", 1);
  // LC_ALL now has a value and wins over LC_MESSAGES and LANG, which are both still set.
  EXPECT_EQ(user_default_language_id(), 0x0411);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // With the other two gone LANG decides, and de_DE gives 0x0407.
  EXPECT_EQ(user_default_language_id(), 0x0407);
  ::unsetenv("LANG");
  EXPECT_EQ(user_default_language_id(), 0x0409);
}
