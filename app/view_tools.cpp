/*
 * Holds the orientation tool as a window handle that is looked up again on each use, so a
 * notification goes out only if a window is found; the active view comes from an installed
 * service.
 */
#include "app/view_tools.h"

#include "app/ogl_view.h"

namespace ui = quandor::ui;

namespace {
// The orientation tool registers itself here while it is open.
uint64_t g_orientationToolHandle = 0;
}  // namespace

ViewToolServices& ViewTools() {
  static ViewToolServices services;
  return services;
}

COglView* ActiveOglView() {
  const auto& s = ViewTools();
  return s.active_view ? s.active_view() : nullptr;
}

// Passing null clears the registration.
void SetOrientationToolWindow(ui::Window* window) { g_orientationToolHandle = window ? window->handle() : 0; }

ui::Window* OrientationToolWindow() {
  return g_orientationToolHandle ? ui::find_window(g_orientationToolHandle) : nullptr;
}

void NotifyOrientationTool() {
  if (ui::Window* w = OrientationToolWindow()) ui::send_message(*w, ui::Message{UM_VIEW_CHANGED, 0, {}});
}
