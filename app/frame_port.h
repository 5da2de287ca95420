// What the document, the view windows and snapshots ask of the main frame,
// without including it: the dataset box, the open view tools and click
// modes the views' mouse handling drives, the coordinate bar, and the
// progress display in the status bar. CMainFrame implements the port; the
// frame of a test may not, and then there is no port.
#pragma once

namespace quandor::ui {
class StatusBar;
class Window;
}  // namespace quandor::ui

class FramePort {
 public:
  virtual ~FramePort() = default;
  // Brings the toolbar's dataset combo in step with the model's list.
  virtual void SyncDatasetCombo() = 0;
  // The first open tool that works on a view's clicks: 1 pick point,
  // 2 move, 3 rotate, 4 scale, 0 none (that order of precedence), and its
  // window.
  virtual int OpenViewTool() const = 0;
  virtual quandor::ui::Window* ViewToolWindow(int tool) const = 0;
  // The click modes: a click places the light, or centres the view.
  virtual int LightClickMode() const = 0;
  virtual int CentreClickMode() const = 0;
  // A screen-region command waits for its rectangle (Snapshot of a Screen
  // Region, Copy a Screen Region): the mouse is the region's.
  virtual int RegionMode() const = 0;
  // The hidden bar of the cursor's coordinates; null without one.
  virtual quandor::ui::StatusBar* CoordinateBar() = 0;
};

// The main frame's port; null without a main frame or when it has none.
FramePort* GetFramePort();

// Progress blocks and percentage in panes 1 and 2 of the main frame's
// status bar 59393; 1 without a status bar, else 0. A negative percent
// removes the display.
int ShowProgress(int percent);
int ClearProgress();
