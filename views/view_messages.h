// The private messages views send to the frame's tools, and their point
// payload.
#pragma once

#include "platform/ui/core/geometry.h"

// Private view messages (sent synchronously with a point payload).
enum ViewMessage : unsigned {
  UM_MOVE_DATASET_DOWN = 10000,
  UM_MOVE_DATASET_DRAG = 10001,
  UM_PICK_POINT_DOWN = 10002,
  UM_PICK_POINT_DRAG = 10003,
  UM_ROTATE_DATASET_DOWN = 10004,
  UM_ROTATE_DATASET_DRAG = 10005,
  UM_SHADER_CHANGED = 10006,
  UM_VIEW_CHANGED = 10008,
  UM_SCALE_DATASET_DOWN = 10009,
  UM_SCALE_DATASET_DRAG = 10010,
  UM_ROTATE_DATASET_UP = 10011,
  UM_PICK_POINT_UP = 10013,
  UM_VIEW_LBUTTONDOWN = 10014,
  UM_VIEW_RBUTTONDOWN = 10015,
  UM_MOVE_DATASET_UP = 10016,
  UM_SCALE_DATASET_UP = 10017,
  UM_ANIMATION_FRAME = 10019,
};
// The payload of the point messages: the point (wParam) and the second
// point (lParam), in the view's client pixels.
struct ViewMessagePoints {
  quandor::ui::Point first;
  quandor::ui::Point second;
};

