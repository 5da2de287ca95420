// Connects the shading layer to the model below it: installs the release
// of user shaders (freeing or replacing the workspace frees them). The
// application calls it once at start-up; tests that free workspaces with
// user shaders call it too. Calling it again changes nothing. The dialogs
// the model asks through (the name-conflict question) are installed by
// shading/ui (quandor::shading::install_dialogs).
#pragma once

namespace quandor::shading {

void install_model_hooks();

}  // namespace quandor::shading
