// The program's main frame: four toolbars (one carrying the dataset combo
// box), the status bar and the hidden coordinate bar, the flags of the
// modeless tool windows that work on a view, the two click modes and the
// two screen-region capture modes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/frame_port.h"
#include "platform/hooks/dataset_combo.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/frame/main_frame.h"
#include "views/view_messages.h"
#include "views/views.h"

// The view-tool flags the frame enables its commands by live with the
// views (views/views.h): g_viewToolActive is 1 while a tool that works on
// the current dataset through a view is open (pick point, the move, rotate
// and scale dataset tools, the gridding window, the graphical grid
// builder) and while the companion program starts, and every
// command-enable rule disables its commands then; g_clickToolOpen is 1
// while one of the five view-click tools exists, and the click modes are
// disabled then.

// Toolbar, bar and combo ids.
inline constexpr int kIdToolBar = 10018;
inline constexpr int kIdViewControlBar = 105;
inline constexpr int kIdGraphicsBar = 107;
inline constexpr int kIdUtilityBar = 108;
inline constexpr int kIdStatusBar = 59393;
inline constexpr int kIdCoordinateBar = 104;
inline constexpr int kIdDatasetCombo = 103;

class CMainFrame : public quandor::ui::MdiFrame, public FramePort {
 public:
  CMainFrame();
  ~CMainFrame() override;

  int OnCreate() override;
  bool OnClose() override;
  quandor::ui::Document* GetActiveDocument() override;
  // Every command the user chooses starts from a clean status bar and a
  // repainted frame (BeforeUserCommand).
  void OnUserCommand(int id) override;

  // The toolbars' button ids (0 a separator).
  static const std::vector<int>& ToolBarButtons(int bar_id);
  // Commands not built yet say so; others show their prompt.
  std::string CommandStatusPrompt(int id) override;
  std::string CommandIconName(int id) const override;

  // Region capture (commands 32903 and 32909), in screen coordinates.
  // The Qt side passes the frame's mouse events while a mode is set.
  void OnRegionLButtonDown(quandor::ui::Point screen);
  void OnRegionMouseMove(quandor::ui::Point screen);
  void OnRegionLButtonUp(quandor::ui::Point screen);
  bool region_mode() const { return snapshot_region_mode || copy_region_mode; }
  // The pixels of a screen rectangle as the frame's windows show them
  // (the Qt side installs it): RGBA8, rows top-down.
  std::function<bool(const quandor::ui::Rect&, std::vector<std::uint8_t>*, int*, int*)> grab_screen;
  // The rubber band (the Qt side draws it over the frame); empty rect: none.
  std::function<void(const quandor::ui::Rect&)> show_rubber_band;
  // What becomes of a captured region (RGBA8, rows top-down): a snapshot,
  // or with `copy` the clipboard (the application installs it).
  std::function<void(bool copy, std::vector<std::uint8_t> rgba, int width, int height)> region_captured;

  // Flags and pointers of the tool windows (the windows clear theirs).
  int orientation_open = 0;
  int animation_open = 0;
  quandor::ui::Window* orientation_window = nullptr;
  quandor::ui::Window* animation_window = nullptr;
  quandor::ui::Window* view_levels_window = nullptr;
  quandor::ui::Window* pick_point_window = nullptr;
  quandor::ui::Window* move_window = nullptr;
  quandor::ui::Window* rotate_window = nullptr;
  quandor::ui::Window* scale_window = nullptr;
  int light_click_mode = 0;
  int centre_click_mode = 0;
  int view_levels_open = 0;
  int pick_point_open = 0;
  int move_open = 0;
  int rotate_open = 0;
  int scale_open = 0;
  quandor::ui::Point anchor{};
  int dragging = 0;
  quandor::ui::Point current{};
  int capturing = 0;
  int snapshot_region_mode = 0;
  int copy_region_mode = 0;

  // The port (frame_port.h).
  void SyncDatasetCombo() override;
  int OpenViewTool() const override;
  quandor::ui::Window* ViewToolWindow(int tool) const override;
  int LightClickMode() const override { return light_click_mode; }
  int CentreClickMode() const override { return centre_click_mode; }
  int RegionMode() const override { return region_mode() ? 1 : 0; }
  quandor::ui::StatusBar* CoordinateBar() override { return status_bar(kIdCoordinateBar); }

  // Icon animation: the 17-entry sweep and the counter.
  static const int kAnimationIcons[17];
  int icon_counter = 0;
  // Timer 2 (every 250 ms): the next icon while minimised; returns its id
  // (0 when not minimised).
  int OnIconTimer(bool minimised);

 private:
  // The model's list of dataset names behind combo 103.
  DatasetComboBox dataset_list_;
  void ToggleBar(int id);
  void ToggleClickMode(bool light);
  void ArmRegion(bool copy);
  void RegisterCommands();
  // A view window is active (the transform tools work in it).
  bool HasActiveView();
};

CMainFrame* GetMainFrame();
// Fills the view tools' services from the frame (done when the frame starts).
void InstallViewToolServices();
