// The window of one 3-D view (CQuvaView) and its child frame
// (CQuvaMDIChildWnd): painting through the view object, the view commands
// (standard views, projection, fits, stereo, copy, print), the live cursor
// coordinates, the mouse handling that drives the tool windows through
// the private view messages (main_frame.h), and the mouse and keys that
// turn, move and zoom the view when no tool takes them.
//
// Turning the view: a left drag turns it about the centre of the scene, a
// middle drag or Shift with a left drag moves it across, the wheel and
// Ctrl with a left or right drag zoom toward the point under the pointer;
// the arrow keys turn it by a fixed step, Shift with an arrow moves it
// across, + and - zoom. While a tool takes the view's clicks (an open
// pick-point or transform tool, the light or centre click mode, a screen
// region command, the grid builder, a legend or text to place) the mouse
// is the tool's. A motion changes the camera at once and asks for a frame;
// the frame is drawn when the window paints next, so motions that come
// faster than frames are drawn are folded into one frame (frames are
// dropped, never queued). Drags draw from the graphics caches
// (views.h: begin_navigation).
//
// Mouse feedback marks are drawn on the view window's overlay by inverting
// the picture's pixels (drawing a mark twice erases it), never on the
// screen. Printing renders the view into an image and writes it as a page
// of PDF.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/frame/document.h"
#include "views/ogl_view.h"

class CQuvaView : public quandor::ui::View {
 public:
  CQuvaView();
  ~CQuvaView() override;

  int OnCreate() override;
  void OnInitialUpdate() override;
  void OnUpdate(quandor::ui::View* sender, long hint) override;
  void OnViewWindow(quandor::ui::ViewWindow* window) override;
  void OnRender(int width, int height) override;
  void OnSize(int width, int height) override;
  void OnMouse(quandor::ui::MouseEvent event, unsigned flags, quandor::ui::Point point) override;
  void OnWheel(int delta, unsigned flags, quandor::ui::Point point) override;
  bool OnKey(quandor::ui::ViewKey key, unsigned flags) override;

  COglView& view_object() { return view_; }
  // Renders unless redraw is suspended or the view animates.
  void Render();
  // The picture as shown (RGBA8, rows top-down).
  bool ReadImage(std::vector<std::uint8_t>* rgba, int* width, int* height);
  // Printing (57607): the view's picture as a page of PDF at `path`.
  bool PrintToPdf(const std::string& path, int scale_percent = 100);
  // Stereo on (1) or off (0) in this view.
  void SetStereo(int on);
  // Whether a tool takes the view's clicks and drags (see above).
  bool ToolTakesMouse() const;
  // A frame was asked for and is not drawn yet.
  bool frame_pending() const { return frame_pending_; }
  // Frames drawn for motions of the mouse and keys so far.
  int navigation_frames() const { return navigation_frames_; }

  // Degrees an arrow key turns the view; the share of the window Shift
  // with an arrow moves it; the zoom of + (and 1 / it of -); the zoom of
  // one notch of the wheel; the zoom of a drag of one pixel up.
  static constexpr double kKeyTurnDegrees = 5.0;
  static constexpr double kKeyPanShare = 0.05;
  static constexpr double kKeyZoom = 0.8;
  static constexpr double kWheelZoom = 0.85;
  static constexpr double kDragZoomPerPixel = 0.99;

  // Members in the order of the original window.
  int perspective_check = 0;
  int show_design_files = 1;
  // Views 5, 6, 1, 2, 3, 4, 8, 7.
  int standard_view_checks[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  int place_text = 0;
  std::string placement_text;
  quandor::ui::Rect placement_box{0, 0, 0, 0};
  quandor::ui::Point centre{};
  quandor::ui::Point last_mark{};
  quandor::ui::Point drag_start{};
  int first_move_pending = 0;
  int outline_shown = 0;
  int size_changed = 0;

 private:
  void RegisterCommands();
  void StandardView(int n);
  void DrawCross(quandor::ui::Point p);
  void DrawLine(quandor::ui::Point a, quandor::ui::Point b);
  void DrawArc(quandor::ui::Point from, quandor::ui::Point to);
  void DrawOriginMark();
  void DrawRuler(quandor::ui::Point p);
  void ShowCursorCoordinates(quandor::ui::Point p);
  void LButtonDown(quandor::ui::Point p, unsigned flags);
  void MouseMove(unsigned flags, quandor::ui::Point p);
  void LButtonUp(quandor::ui::Point p);
  void ensure_view_object();

  // Turning, moving across and zooming with the mouse.
  enum class Navigation { kNone, kTurn, kPan, kZoom };
  void BeginNavigation(Navigation kind, quandor::ui::MouseEvent release, quandor::ui::Point p);
  void Navigate(quandor::ui::Point p);
  // The button whose release ended the drag; nothing for another button.
  void EndNavigation(quandor::ui::MouseEvent release);
  // The next paint draws the view (one frame however many motions came).
  void RequestFrame();
  Navigation navigation_ = Navigation::kNone;
  quandor::ui::MouseEvent navigation_release_ = quandor::ui::MouseEvent::kLButtonUp;
  quandor::ui::Point navigation_last_{};
  quandor::ui::Point zoom_anchor_{};
  double turn_centre_[3] = {0, 0, 0};
  bool frame_pending_ = false;
  // A tool's press is on (its marks are on the overlay): keys wait.
  bool tool_drag_ = false;
  int navigation_frames_ = 0;

  COglView view_;
  bool view_ready_ = false;
  int last_width_ = 0, last_height_ = 0;
};

class CQuvaMDIChildWnd : public quandor::ui::ChildFrame {
 public:
  // The child keeps the caption its view gives it.
  bool PreCreateWindow(uint32_t& style) override;
};

// The PDF writer of printing: (path, RGBA8 image, width, height, scale
// percent); the windowed program installs it, null headless.
extern bool (*g_writePdfImage)(const std::string&, const std::vector<std::uint8_t>&, int, int, int);

// The active view of the main frame when it is a CQuvaView, else null.
CQuvaView* GetActiveQuvaView();
// Document commands 32906 and 32917, carried out in the active view.
void SetViewStereo(int on);
// The first open tool of the main frame: 1 pick point, 2 move, 3 rotate,
// 4 scale, 0 none (that order of precedence).
int FirstOpenTool();
