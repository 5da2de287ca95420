// Key and button flags delivered with mouse events and messages, as the
// window system reports them (shared by dialogs and view windows).
#pragma once

namespace quandor::ui {

enum MouseKeys : unsigned { kMkLButton = 0x1, kMkRButton = 0x2, kMkShift = 0x4, kMkControl = 0x8, kMkMButton = 0x10 };

}  // namespace quandor::ui
