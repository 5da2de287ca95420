// The view tools: the probe, stereo separation and view levels dialogs,
// the dataset transform and probe commands, the pick-point tool, the Z
// scale dialog, the view orientation tool and the animation tool.
//
// The tools reach the views through views/views.h (the active view, redraws,
// the camera watcher). What they tell the application frame (its open flags
// and tool pointers, its view-click modes) goes through ViewToolServices,
// which the frame fills when it starts; unset, closing a tool tells nobody
// (headless, tests).
#pragma once

#include <functional>

#include "platform/ui/core/window.h"
#include "views/view_messages.h"

class COglView;

// The private messages the tools receive: views/view_messages.h.

// Template ids of the tools (also the ids a closing tool reports).
inline constexpr int kPickPointTemplate = 132;
inline constexpr int kStereoSeparationTemplate = 177;
inline constexpr int kProbeTemplate = 178;
inline constexpr int kViewLevelsTemplate = 183;
inline constexpr int kZScaleTemplate = 195;
inline constexpr int kViewOrientTemplate = 196;
inline constexpr int kAnimationTemplate = 210;

struct ViewToolServices {
  // A modeless tool of this template closed: the main frame clears its open
  // flag and its pointer to the tool (and, for the pick-point tool, the
  // view tool flag it set).
  std::function<void(int template_id)> tool_closed;
  // The pick-point tool opened: the main frame switches off its two
  // view-click modes.
  std::function<void()> click_modes_off;
};
ViewToolServices& ViewTools();
