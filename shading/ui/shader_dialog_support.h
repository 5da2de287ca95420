// What the shader dialogs share beyond the dialog kit (dialog_kit/): the
// Precision preference kept in range, a shader found by name after a list
// head, "%g"-style numbers, texts of the language library, a message box
// with redraw suspended, and the installation of the dialogs that the
// layers below ask for (the name-conflict question and the level editor).
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

// The dialog kit, window placements and the views' redraws that every
// shader and display dialog uses.
#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

struct Shader;

namespace quandor::ui {
class Control;
}

namespace quandor::shading {

// The Precision preference (decimals), kept in 0..20.
int PrecisionPreference();

// The first shader after `head` (deleted ones skipped when asked) whose
// name equals `name`.
Shader* FindShaderAfterHead(Shader* head, const std::string& name, bool skip_deleted);
// "%.*g"-style formats with the Precision preference.
std::string FormatPrecisionG(double value, bool upper_left_aligned = false);

// Fills a combo with the workspace's datasets, the current one selected
// (FillDatasetCombo of the dialog kit); true when it lists any.
bool FillsDatasetCombo(quandor::ui::Control* combo);

// Texts of the language library (empty when missing).
std::string LoadText(int id);
// Shows a message box with redraw suspended; returns the answer.
int ShaderMessageBox(int text_id, const std::string& argument, int caption_id, unsigned style);

// Makes EditShaderCopy run the level editor's single-shader form.
void InstallShaderLevelEditor();
// Installs what the layers below ask the user through: the name-conflict
// dialog as the answer to quandor::hooks::ask_name_conflict and the level
// editor. The application calls it once at start-up; again changes nothing.
void install_dialogs();

}  // namespace quandor::shading
