/*
 * Sets up the state a dialog test starts from and drives modal dialogs without a user. Templates
 * and texts are parsed from the source tree into one bundle that becomes current, preferences go
 * back to fixed values, and a modal run lends the test's function to the modal driver while
 * DoModal is active.
 */
#include "tests/dialog_kit/dialog_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dialog_kit/dialog_helpers.h"
#include "display/graphics_cache.h"
#include "platform/ui/core/placement.h"
#include "views/view_settings.h"
#include "platform/reg/registry.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"

namespace ui_test {

void load_bundle(std::initializer_list<const char*> more) {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  const bool ok = quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_prefs.qrs",
                                                  *bundle, error);
  // A failed assertion returns from this function only, before set_current, so the bundle that was
  // current stays in place.
  ASSERT_TRUE(ok) << error;
  for (const char* name : more)
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle, error))
        << error;
  quandor::res::set_current(std::move(bundle));
}

void reset_registry_and_preferences() {
  // Run outside CTest, keep the registry inside the build tree all the same.
  if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
    setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/ui-manual", 1);
  // The root variable has to be set before this, since the removal deletes a whole key.
  quandor::reg::Key::remove(quandor::reg::Hive::CurrentUser, "Software\\Torvane");
  g_viewSettings.view_axis = 1;
  g_viewSettings.cueing_front_scale = 0;
  g_viewSettings.cueing_back_scale = 100;
  g_graphicsCaching = 0;
  g_viewSettings.backing_store = 1;
  g_viewSettings.lighting = 0;
  g_viewSettings.front_viewing_plane = 0;
  g_precision = 6;
  g_viewSettings.background_color = 0;
  g_viewSettings.sketch_color = 0x02FFFF00;
  g_viewSettings.cueing_color = 0;
  g_viewSettings.depth_cueing = 0;
}

int run_modal(quandor::ui::Dialog& dialog, std::function<void(quandor::ui::Dialog&)> body) {
  auto previous = quandor::ui::set_modal_driver(std::move(body));
  const int result = dialog.DoModal();
  // The driver is shared, so the earlier one goes back; otherwise this body would also run for
  // later dialogs.
  quandor::ui::set_modal_driver(std::move(previous));
  return result;
}

}  // namespace ui_test
