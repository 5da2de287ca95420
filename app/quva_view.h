// The window of one 3-D view (CQuvaView) and its child frame
// (CQuvaMDIChildWnd): painting through the view object, the view commands
// (standard views, projection, fits, stereo, copy, print), the live cursor
// coordinates and the mouse handling that drives the tool windows through
// the private view messages (main_frame.h).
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

  COglView& view_object() { return view_; }
  // Renders unless redraw is suspended or the view animates.
  void Render();
  // The picture as shown (RGBA8, rows top-down).
  bool ReadImage(std::vector<std::uint8_t>* rgba, int* width, int* height);
  // Printing (57607): the view's picture as a page of PDF at `path`.
  bool PrintToPdf(const std::string& path, int scale_percent = 100);
  // Stereo on (1) or off (0) in this view.
  void SetStereo(int on);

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
  void LButtonDown(quandor::ui::Point p);
  void MouseMove(unsigned flags, quandor::ui::Point p);
  void LButtonUp(quandor::ui::Point p);
  void ensure_view_object();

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
