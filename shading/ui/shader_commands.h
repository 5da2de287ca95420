// The six shader commands of the document: new shader (32822), levels from
// a value range (32823), the shader list (32824), the level editor (32825),
// lighting (32826) and colouring (32895). The command table calls these
// handlers; each returns a status code (28433 when the command ran, also
// when the user cancelled; 28124 when there is no user shader to edit).
//
// Every command but the new shader makes a working copy of the shader
// list, runs its dialog on it with redraw suspended, writes the copy back
// on OK, then frees it and purges the deleted shaders of the real list.
#pragma once

#include "shading/ui/shader_dialogs.h"

int OnNewShader();
int OnShaderRange();
int OnShaderSetup();
int OnEditShaders();
int OnShaderLighting();
int OnShaderColoring();

// The write-back of a command on OK (and of its dialog's Apply): ramps,
// shader-changed broadcasts, the commit and the active shader, in the
// command's order. `current` is the dialog's current shader (may be null).
void WriteBackShaderCopy(ShaderCommandKind kind, Shader* copy, Shader* real_head, Shader* current);
// The copy of the active shader in a working copy (from its head on).
Shader* CopyOfActiveShader(Shader* copy);
