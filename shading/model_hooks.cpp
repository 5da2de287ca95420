#include "shading/model_hooks.h"

#include "model/release_hooks.h"
#include "platform/hooks/hooks.h"
#include "shading/NameConflictDlg.h"
#include "shading/shader.h"
#include "shading/shader_dialog_support.h"

namespace quandor::shading {

namespace {

// Frees every shader after the default one. The chain is detached first:
// FreeShader looks for a new active shader along the list, which must
// never lead it into shaders already freed; with the chain detached it
// falls back to the default.
void free_user_shaders() {
  Shader* s = DefaultShader.next;
  DefaultShader.next = nullptr;
  while (s) {
    Shader* next = s->next;
    s->next = s->prev = nullptr;
    FreeShader(s);
    s = next;
  }
}

// One run of the name-conflict dialog for a question of the hooks.
int ask_with_dialog(hooks::NameConflictQuestion& question) {
  CNameConflictDlg dlg(nullptr, question.dataset_form ? 1 : 0);
  dlg.m_existingName = question.existing_name;
  dlg.m_newName = question.new_name;
  dlg.m_choice = question.choice;
  const int result = dlg.DoModal();
  question.choice = dlg.m_choice;
  question.new_name = dlg.m_newName;
  return result;
}

}  // namespace

void install_model_hooks() {
  model::install_user_shader_release(free_user_shaders);
  hooks::install_name_conflict_handler(ask_with_dialog);
  InstallShaderLevelEditor();
}

}  // namespace quandor::shading
