/*
 * Finds the resource bundle for a language, puts it in force and keeps a global pointer to it.
 * StartLanguageLibrary calls LoadLanguageLibrary, which makes up to three attempts through
 * try_load and moves the first bundle that loads into the resource module, which then owns it.
 * FreeLanguageLibrary ends that use, so pointers obtained earlier must not outlive it.
 */
#include "app/language_library.h"

#include <cstdio>

#include "platform/hooks/hooks.h"
#include "platform/res/locale_id.h"
#include "platform/sys/process.h"

const quandor::res::Bundle* g_languageLibrary = nullptr;

namespace {

constexpr const char* kCaption = "Quandor";

std::unique_ptr<quandor::res::Bundle> try_load(const std::string& folder, uint16_t id,
                                               std::vector<std::string>* errors) {
  std::string error;
  std::unique_ptr<quandor::res::Bundle> b;
  if (folder.empty())
    error = "the program's folder is unknown";
  else
    b = quandor::res::Bundle::load_file(LanguageLibraryPath(folder, id), error);
  if (!b && errors) errors->push_back(error);
  return b;
}

}  // namespace

std::string LanguageLibraryPath(const std::string& folder, uint16_t language_id) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", language_id);
  return folder + "/lang" + digits + quandor::res::kBundleExtension;
}

const quandor::res::Bundle* LoadLanguageLibrary(const std::string& folder, uint16_t language_id,
                                                std::vector<std::string>* errors) {
  auto b = try_load(folder, language_id, errors);
  // For 0x0407 this tries 0x0007, the file lang0007.qrb. An id that is already primary tries the
  // same file again, so `errors` can receive two entries for it.
  if (!b) b = try_load(folder, quandor::res::primary_language(language_id), errors);
  if (!b) {
    quandor::hooks::ui().message_box(kNoLocaleLibraryText, kCaption, quandor::hooks::kMbOk);
    b = try_load(folder, quandor::res::kLangEnglishUS, errors);
  }
  // Leaving before set_current means a failed load does not replace the bundle in force.
  if (!b) return nullptr;
  quandor::res::set_current(std::move(b));
  return quandor::res::current();
}

const quandor::res::Bundle* LoadLanguageLibrary() {
  return LoadLanguageLibrary(quandor::sys::program_folder(), quandor::res::user_default_language_id());
}

bool StartLanguageLibrary(const std::string& folder, uint16_t language_id, std::vector<std::string>* errors) {
  g_languageLibrary = LoadLanguageLibrary(folder, language_id, errors);
  if (g_languageLibrary) return true;
  quandor::hooks::ui().message_box(std::string(kNoLanguageLibraryText) + kMustExitText, kCaption,
                                   quandor::hooks::kMbOk | quandor::hooks::kMbIconError);
  return false;
}

bool StartLanguageLibrary() {
  return StartLanguageLibrary(quandor::sys::program_folder(), quandor::res::user_default_language_id());
}

void FreeLanguageLibrary() {
  // Cleared first, so that the global does not point at a bundle already given up.
  g_languageLibrary = nullptr;
  quandor::res::set_current(nullptr);
}
