// What the shader dialogs need of the application and of each other: the
// services the frame provides (window placements, the Precision preference,
// redrawing every view), installed by the application at start-up, and
// small control helpers (scroll stepping, swatches, hit tests, shader and
// dataset combos). Without installed services placements are not kept,
// numbers use 6 decimals and a redraw goes to the user-interface hooks.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/core/dialog.h"

struct Shader;
struct Dataset;

namespace quandor::shading {

struct ShaderDialogServices {
  void (*restore_placement)(ui::Window* window, int template_id) = nullptr;
  void (*save_placement)(ui::Window* window, int template_id) = nullptr;
  int (*precision)() = nullptr;
  void (*redraw_all)() = nullptr;
};
ShaderDialogServices& shader_dialog_services();

void RestorePlacement(ui::Window* window, int template_id);
void SavePlacement(ui::Window* window, int template_id);
// The Precision preference (decimals), 6 without a provider; kept in 0..20.
int PrecisionPreference();
// Renders every open view again.
void RedrawAllViews();

// The slider rule: line -1/+1 (no move past a bound), page a tenth of the
// range when it exceeds 10 (clamped), else straight to the bound; thumb
// track and position take the given position; other codes change nothing.
void StepScrollBar(int code, int position, ui::Control* bar, int minimum, int maximum);
// True when the point lies in the control's rectangle (bounds inclusive).
bool IsPointInControl(int x, int y, const ui::Control* control);
// Fills a swatch with a colour word (negative: the button face).
void PaintSwatch(ui::Dialog* dialog, int id, std::int32_t word);

// Names of the shaders after `head`; selects `selected` (else the first).
// 28433, or 28056 when nothing follows the head.
int FillShaderComboFromList(ui::Control* combo, Shader* head, Shader* selected);
// The first shader after `head` (deleted ones skipped when asked) whose
// name equals `name`.
Shader* FindShaderAfterHead(Shader* head, const std::string& name, bool skip_deleted);
// Names of the current workspace's datasets, the current one selected.
// False (combo empty) without a workspace or datasets.
bool FillDatasetCombo(ui::Control* combo);
// "%.*g"-style formats with the Precision preference.
std::string FormatPrecisionG(double value, bool upper_left_aligned = false);

// Texts of the language library (empty when missing).
std::string LoadText(int id);
// Shows a message box with redraw suspended; returns the answer.
int ShaderMessageBox(int text_id, const std::string& argument, int caption_id, unsigned style);

// Makes EditShaderCopy run the level editor's single-shader form.
void InstallShaderLevelEditor();

}  // namespace quandor::shading
