// Shared set-up of the dialog tests: the language bundle with the dialogs'
// templates, a clean registry and default preferences.
#pragma once

#include <functional>
#include <initializer_list>

#include "platform/ui/core/dialog.h"

namespace ui_test {

// Makes the current bundle hold the preferences, progress and report-log
// templates and texts, read from their source in the tree, and those of
// the further sources named (file names under lang/0409).
void load_bundle(std::initializer_list<const char*> more = {});
// Removes the program's registry keys and restores the preference defaults.
void reset_registry_and_preferences();
// Runs `body` on the dialog once it is open; returns DoModal's result.
int run_modal(quandor::ui::Dialog& dialog, std::function<void(quandor::ui::Dialog&)> body);

}  // namespace ui_test
