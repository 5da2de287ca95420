/*
 * Fills the shared service slots of the shader dialogs with lambdas that capture nothing and
 * forward to the application's own functions.
 */
#include "app/shader_dialog_wiring.h"

#include "app/preferences.h"
#include "platform/hooks/hooks.h"
#include "shading/ColorPickDlg.h"
#include "shading/shader_dialog_support.h"

namespace ui = quandor::ui;

void InstallShaderDialogServices() {
  auto& services = quandor::shading::shader_dialog_services();
  services.restore_placement = [](ui::Window* window, int id) { RestoreWindowPlacement(window, id); };
  services.save_placement = [](ui::Window* window, int id) { SaveWindowPlacement(window, id); };
  services.precision = [] { return g_precision; };
  // The hook is looked up on each call, so one set or cleared later takes effect; an empty hook
  // falls back to the general redraw request.
  services.redraw_all = [] {
    if (const auto& redraw = view_settings_hooks().RedrawAll)
      redraw();
    else
      quandor::hooks::ui().request_redraw(true);
  };
  color_word_picker() = [](int x, int y, ui::Control* swatch, int32_t& word) { PickColorWord(x, y, swatch, word); };
}
