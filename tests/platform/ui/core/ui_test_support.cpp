/*
 * Prepares the state that the dialog tests run in and drives modal dialogs from a test body. The
 * parsed bundle becomes the current one for the whole process. Stored keys and globals are reset
 * together, since either left alone would carry one test's values into the next.
 */
#include "tests/platform/ui/core/ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/preferences.h"
#include "platform/reg/registry.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"

namespace ui_test {

void load_bundle() {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  const bool ok = quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_prefs.qrs",
                                                  *bundle, error);
  ASSERT_TRUE(ok) << error;
  quandor::res::set_current(std::move(bundle));
}

void reset_registry_and_preferences() {
  // Run outside CTest, keep the registry inside the build tree all the same.
  if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
    setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/ui-manual", 1);
  quandor::reg::Key::remove(quandor::reg::Hive::CurrentUser, "Software\\Torvane");
  g_viewAxis = 1;
  g_cueingFrontScale = 0;
  g_cueingBackScale = 100;
  g_graphicsCaching = 0;
  g_backingStore = 1;
  g_lighting = 0;
  g_frontViewingPlane = 0;
  g_precision = 6;
  g_backgroundColor = 0;
  g_sketchColor = 0x02FFFF00;
  g_cueingColor = 0;
  g_depthCueing = 0;
}

int run_modal(quandor::ui::Dialog& dialog, std::function<void(quandor::ui::Dialog&)> body) {
  auto previous = quandor::ui::set_modal_driver(std::move(body));
  const int result = dialog.DoModal();
  // Puts the earlier driver back, so this body, which may refer to the caller's locals, does not
  // outlive the call as the driver.
  quandor::ui::set_modal_driver(std::move(previous));
  return result;
}

}  // namespace ui_test
