// The language library: the bundle of every user-visible resource of the
// main program, chosen by the user's language. Files sit in the program's
// folder and are named "lang" + the language identifier as four lower-case
// hex digits + ".qrb" (lang0409.qrb is U.S. English).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/res/bundle.h"

// The loaded language library (also the resource bundle in force); null
// until loaded.
extern const quandor::res::Bundle* g_languageLibrary;

// Shown (OK only) when neither the user's language nor its primary language
// has a library, before U.S. English is tried.
inline constexpr const char* kNoLocaleLibraryText = "Cannot load current locale's resource library";
// Shown (stop icon) when no library loads at all, followed by kMustExitText.
inline constexpr const char* kNoLanguageLibraryText =
    "Could not load resource library for current locale or U.S. English.\n\n";
inline constexpr const char* kMustExitText = "Quandor must now exit.";
// Exit code of the program when no language library loads.
inline constexpr int kExitNoLanguageLibrary = 1;

// Path of the library for `language_id` in `folder`.
std::string LanguageLibraryPath(const std::string& folder, uint16_t language_id);

// Loads the library of the user's language from the program's folder, in
// this order: the language identifier, its primary language (id & 0x3FF),
// then, after the message kNoLocaleLibraryText, U.S. English (0409). The
// library that loads becomes the current resource bundle. Returns it, or
// null when even U.S. English fails.
const quandor::res::Bundle* LoadLanguageLibrary();
// The same with the folder and language given; `errors` (when given)
// receives why each attempt failed.
const quandor::res::Bundle* LoadLanguageLibrary(const std::string& folder, uint16_t language_id,
                                                std::vector<std::string>* errors = nullptr);

// The start-up step: loads the library into g_languageLibrary. When none
// loads, shows kNoLanguageLibraryText + kMustExitText with the stop icon and
// returns false; the caller then ends the process with
// kExitNoLanguageLibrary.
bool StartLanguageLibrary();
bool StartLanguageLibrary(const std::string& folder, uint16_t language_id,
                          std::vector<std::string>* errors = nullptr);

// Releases the library at exit.
void FreeLanguageLibrary();
