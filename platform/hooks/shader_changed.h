// The in-process list of observers told when a shader changed or went away
// (the legend window and anything else that shows shaders). Observers are
// called synchronously, in order of registration, so they may read both
// shaders before a working copy is freed; they identify shaders by name.
// User-interface thread only.
#pragma once

#include <functional>

struct Shader;

namespace quandor::hooks {

// Called with the shader that changed or went away and the one that now
// stands for it (null when it was removed).
using ShaderChangedObserver = std::function<void(const Shader* old_shader, const Shader* new_shader)>;

// Registers an observer; returns a token for removing it.
int add_shader_changed_observer(ShaderChangedObserver observer);
void remove_shader_changed_observer(int token);
// Tells every observer; returns how many were told.
int notify_shader_changed(const Shader* old_shader, const Shader* new_shader);

}  // namespace quandor::hooks
