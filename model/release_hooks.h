// What freeing model objects asks of the layers above the model.
//
// A dataset owns the ring of its display records and the workspace owns the
// user shaders of the shader list, but both kinds of record are built and
// freed by code above the model (display/ and shading/). Those layers
// install their release functions here at start-up (the application, and
// tests that make displays or shaders, call
// quandor::display::install_model_hooks() and
// quandor::shading::install_model_hooks()), so the model frees what it owns
// without including or linking them. Without a release function installed
// the model leaves such records alone: a process that never links display/
// or shading/ cannot have made any.
// User-interface thread only.
#pragma once

struct DisplayRecord;

namespace quandor::model {

// Frees a dataset's ring of display records, given its head, and everything
// they own. The ring ends at the head or at a null link.
using DisplayRingRelease = void (*)(DisplayRecord* head);
// Frees every user shader of the shader list (the built-in default shader
// stays) and makes the default shader active again.
using UserShaderRelease = void (*)();

// Install a release function; null uninstalls it.
void install_display_ring_release(DisplayRingRelease release);
void install_user_shader_release(UserShaderRelease release);

// Called by the model: freeing a dataset frees its display ring (a null
// head is ignored), freeing or replacing the workspace frees the user
// shaders.
void release_display_ring(DisplayRecord* head);
void release_user_shaders();

}  // namespace quandor::model
