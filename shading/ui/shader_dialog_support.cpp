/*
 * Gives the shader dialogs their shared helpers for number formatting, texts, message boxes and
 * shader lookup, and connects questions from lower layers to dialogs. install_dialogs registers
 * ask_with_dialog as the name-conflict handler and installs the level editor. A question then
 * travels into the dialog's fields, and the answer travels back the same way.
 */
#include "shading/ui/shader_dialog_support.h"

#include <algorithm>
#include <cstdio>

#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "model/mbstring.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "shading/shader.h"
#include "shading/ui/name_conflict_dialog.h"

namespace quandor::shading {

namespace {

// One run of the name-conflict dialog for a question of the hooks.
int ask_with_dialog(hooks::NameConflictQuestion& question) {
  CNameConflictDlg dlg(nullptr, question.dataset_form ? 1 : 0);
  dlg.m_existingName = question.existing_name;
  dlg.m_newName = question.new_name;
  dlg.m_choice = question.choice;
  const int result = dlg.DoModal();
  // Choice and name are copied back after a cancel too, so the caller must check the returned
  // result.
  question.choice = dlg.m_choice;
  question.new_name = dlg.m_newName;
  return result;
}

}  // namespace

void install_dialogs() {
  hooks::install_name_conflict_handler(ask_with_dialog);
  InstallShaderLevelEditor();
}

int PrecisionPreference() { return std::clamp(g_precision, 0, 20); }

// The head itself is never compared, and unnamed shaders never match.
Shader* FindShaderAfterHead(Shader* head, const std::string& name, bool skip_deleted) {
  if (!head) return nullptr;
  for (Shader* s = head->next; s; s = s->next) {
    if (skip_deleted && (s->flags & kShaderDeleted)) continue;
    if (s->name && MbsCompare(s->name, name.c_str()) == 0) return s;
  }
  return nullptr;
}

bool FillsDatasetCombo(ui::Control* combo) {
  if (!combo) return false;
  int status = kStatusSuccess;
  FillDatasetCombo(combo, &status);
  return status == kStatusSuccess && combo->count() > 0;
}

// The precision counts significant digits here: 1234.5 at precision 3 gives "1.23e+03", or
// "1.23E+03" with upper_left_aligned. The limit of 20 digits keeps the text well within the
// buffer.
std::string FormatPrecisionG(double value, bool upper_left_aligned) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, upper_left_aligned ? "%-.*G" : "%.*g", PrecisionPreference(), value);
  return buffer;
}

std::string LoadText(int id) {
  std::string text;
  LoadMessageString(id, text);
  return text;
}

int ShaderMessageBox(int text_id, const std::string& argument, int caption_id, unsigned style) {
  // The texts take their one argument at the marker %1.
  const std::string text = status::format_message(text_id, "%s", argument.c_str());
  VMsuspend_redraw();
  const int answer = ui::message_box(text, LoadText(caption_id), style);
  VMresume_redraw();
  return answer;
}

}  // namespace quandor::shading
