// The shader list's working copies: shader dialogs edit a copy of the whole
// list and write it back in one step (the commit), telling the display
// engine which displays must be redrawn and the shader-changed observers
// which shaders changed or went away.
#pragma once

#include "shading/shader.h"

// How the display engine gives every display of `old_shader` the shader
// `new_shader` (null: DefaultShader) and drops their cached drawings; the
// display layer installs it (quandor::display::install_model_hooks).
using ShaderReplaceHook = int (*)(Shader* old_shader, Shader* new_shader);
void InstallShaderReplaceHook(ShaderReplaceHook hook);
// Runs the installed replacement; 0 without one.
int ReplaceShaderInDisplays(Shader* old_shader, Shader* new_shader);

// Working copy of the whole list, head included, each user copy's copy_of
// naming its source. 28433; 28094 when memory runs out (nothing is made
// and *out stays as it was); a null head leaves *out as it was.
int CopyShaderList(Shader* head, Shader** out);
// Writes a working copy back into the real list. When memory runs out
// while preparing it, 28094 and the real list is left exactly as it was.
int CommitShaderList(Shader* copy, Shader* real_head);
// Frees `first` and every shader after it; returns null.
Shader* FreeShaderList(Shader* first);
// Unlinks and frees every shader after the head that has deleted set.
void PurgeDeletedShaders(Shader* head);
// The first live shader of the list (DefaultShader included) named `name`.
Shader** FindShaderByName(const char* name, Shader** out);
// Tells the shader-changed observers; returns how many were told.
int BroadcastShaderChanged(const Shader* old_shader, const Shader* new_shader);

// Edits a shader; the application installs its level editor. Returns 1
// when the user confirmed (OK) and the shader passed in was changed.
class ShaderEditor {
 public:
  virtual ~ShaderEditor() = default;
  virtual int edit(Shader* shader) = 0;
};
void InstallShaderEditor(ShaderEditor* editor);
// Runs the editor on a duplicate of `shader`; on OK copies it back and sets
// edited and changed. *changed is 1 then, else 0. 28433 or 28094.
int EditShaderCopy(Shader* shader, int* changed);
