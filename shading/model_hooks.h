// Connects the shading layer to the layers below it: installs the release
// of user shaders into the model (freeing or replacing the workspace frees
// them) and the name-conflict dialog as the handler of
// quandor::hooks::ask_name_conflict. The application calls it once at
// start-up; tests that free workspaces with user shaders or answer name
// conflicts call it too. Calling it again changes nothing.
#pragma once

namespace quandor::shading {

void install_model_hooks();

}  // namespace quandor::shading
