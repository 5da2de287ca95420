// The view window (see quva_view.h).
#include "app/quva_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "app/frame_port.h"
#include "model/placement.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/canvas.h"
#include "platform/ui/frame/application.h"
#include "views/legend_placement.h"
#include "views/view_messages.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kStatusStereoOn = 28266;
constexpr int kStatusStereoOff = 28269;
constexpr int kStatusRendering = 28427;
constexpr int kStatusNoCoordinates = 28476;

// Standard views 5, 6, 1, 2, 3, 4, 8, 7 and their commands.
constexpr int kStandardViewCommands[8] = {32869, 32870, 32871, 32872, 32874, 32875, 32889, 32887};
// Index for index the partner of kStandardViewCommands and of standard_view_checks, so the three
// arrays must be reordered together. Command 32874 sits at index 4 and therefore selects view 3;
// index 7, checked by default, is view 7.
constexpr int kStandardViewNumbers[8] = {5, 6, 1, 2, 3, 4, 8, 7};

// Both the return code 28433 and a non-null pointer are needed; if either is missing, the answer
// is that there is no current dataset.
bool have_current_dataset() {
  Dataset* ds = nullptr;
  int code = 0;
  return VMget_current_dataset(&ds, &code) == 28433 && ds;
}

// A null window is skipped, so a tool without a window gets no message while its marks are still
// drawn and erased in step.
void send_to(ui::Window* w, unsigned id, ui::Point a, ui::Point b = {}) {
  if (w) ui::send_message(*w, ui::Message{id, 0, ViewMessagePoints{a, b}});
}

}  // namespace

QUANDOR_REGISTER_CLASS(CQuvaView);
QUANDOR_REGISTER_CLASS(CQuvaMDIChildWnd);

// The base class runs first, so the bit cleared afterwards stays cleared even if the base sets it.
bool CQuvaMDIChildWnd::PreCreateWindow(uint32_t& style) {
  ui::ChildFrame::PreCreateWindow(style);
  style &= ~ui::kFwsAddToTitle;
  return true;
}

// Null when there is no application, main frame or active child, and also when the active view is
// of another class, because the cast then yields null. Callers have to test the result.
CQuvaView* GetActiveQuvaView() {
  ui::Application* app = ui::Application::instance();
  ui::MdiFrame* frame = app ? app->main_frame() : nullptr;
  if (!frame || !frame->MDIGetActive()) return nullptr;
  return dynamic_cast<CQuvaView*>(frame->MDIGetActive()->GetActiveView());
}

// Without a frame port the result is 0, which callers read the same way as no open tool.
int FirstOpenTool() {
  FramePort* f = GetFramePort();
  return f ? f->OpenViewTool() : 0;
}

void SetViewStereo(int on) {
  if (CQuvaView* v = GetActiveQuvaView()) v->SetStereo(on);
}

CQuvaView::CQuvaView() {
  // The view object knows its window from the start (before its surface
  // comes): a workspace's views find their windows' frames through it.
  view_.quvaview_object_ptr = this;
  // The handlers are bound before the view object is initialised, which is why those that move the
  // camera test view_ready_ when they run.
  RegisterCommands();
}

// An unfinished drag still owes the end_navigation that pairs with the begin_navigation of
// BeginNavigation. The body runs before the members are destroyed, so view_ still exists while the
// window is being detached.
CQuvaView::~CQuvaView() {
  // A drag the window's closing cut short.
  if (navigation_ != Navigation::kNone) quandor::views::end_navigation();
  if (view_window()) view_window()->detach_view();
}

int CQuvaView::OnCreate() { return 0; }

// Initialises the view object as soon as both the window and its surface exist. Several entry
// points call it because either may come late; until then it does nothing, and after the first
// success view_ready_ makes further calls return at once. Code after a call must still test
// view_ready_.
void CQuvaView::ensure_view_object() {
  if (view_ready_ || !view_window() || !view_window()->surface()) return;
  // The caption follows the view's title at every change.
  view_.on_title_changed = [this](const std::string& text) { SetCaption(text); };
  // The title callback is already installed here, so a title change made during Init reaches the
  // caption too.
  view_.Init(this, view_window()->surface());
  view_ready_ = true;
  // A camera brought back from a workspace before the window was ready
  // stays; any other is fitted to the current dataset.
  if (!view_.user_camera) view_.FitToCurrentDataset();
  view_.UpdateTitle();
}

void CQuvaView::OnViewWindow(ui::ViewWindow* window) {
  ui::View::OnViewWindow(window);
  if (window) ensure_view_object();
}

// The view object may have been made earlier, from OnViewWindow or OnSize, so title and fit are
// brought up to date again here; a camera marked as the user's is left alone.
void CQuvaView::OnInitialUpdate() {
  ensure_view_object();
  if (view_ready_) {
    view_.UpdateTitle();
    if (!view_.user_camera) view_.FitToCurrentDataset();
  }
}

void CQuvaView::OnUpdate(ui::View*, long) { Render(); }

// Draws synchronously, or not at all while redraw is suspended, an animation runs or the view
// object is not ready.
void CQuvaView::Render() {
  ensure_view_object();
  const bool navigation_frame = frame_pending_;
  // Cleared even when the frame below is skipped. If it stayed set, RequestFrame would return
  // early from then on and motions would no longer ask for a paint.
  frame_pending_ = false;
  if (view_ready_ && g_redrawSuspendCount <= 0 && !view_.animation_on) {
    view_.RenderFrame();
    // Counts just the frames that RequestFrame had asked for; repaints for other reasons leave the
    // counter alone.
    if (navigation_frame) ++navigation_frames_;
  }
}

void CQuvaView::OnRender(int, int) {
  // The surface is current: the view object leaves it so.
  Render();
  size_changed = 0;
}

// Sizes that arrive before the view object is ready are not recorded, so the first one after that
// counts as a change. A zero width or height gives draw_state 3 and no shape change, but it is
// remembered: going 800x600, 0x0, 800x600 reports the shape again at the third call.
void CQuvaView::OnSize(int width, int height) {
  ensure_view_object();
  if (!view_ready_) return;
  view_.draw_state = (width == 0 || height == 0) ? 3 : 1;
  if ((width != last_width_ || height != last_height_) && width > 0 && height > 0) {
    // A fitted view is fitted again; one the user turned, moved or zoomed
    // (or a workspace brought back) keeps its camera.
    VMsuspend_redraw();
    view_.WindowShapeChanged();
    VMresume_redraw();
  }
  last_width_ = width;
  last_height_ = height;
  size_changed = 1;
}

// The window's own picture comes first, the view's surface is the fallback. In the fallback width
// and height are written even if the image turns out empty, so the outputs count only when the
// result is true.
bool CQuvaView::ReadImage(std::vector<std::uint8_t>* rgba, int* width, int* height) {
  if (view_window() && view_window()->read_image(rgba, width, height)) return true;
  // Headless: the surface read back.
  if (!view_ready_ || !view_.surface()) return false;
  *rgba = view_.ReadImage();
  *width = view_.surface()->width();
  *height = view_.surface()->height();
  return !rgba->empty();
}

// Any nonzero value means on. The mode is stored even if the view object is not ready; drawing
// then waits. RenderStereo is called directly for both on and off, so the suspend and animation
// tests of Render do not apply here.
void CQuvaView::SetStereo(int on) {
  ShowStatus(on ? kStatusStereoOn : kStatusStereoOff, 1);
  view_.stereo_mode = static_cast<std::uint8_t>(on ? 1 : 0);
  view_.stereo_on = on ? 1 : 0;
  ShowStatus(kStatusRendering, 1);
  // Copied at the moment of switching: a later change of the global reaches this view through the
  // next call of SetStereo.
  view_.stereo_separation = g_stereoSeparation;
  if (view_ready_) view_.RenderStereo();
  ShowStatus(kStatusReady, 1);
}

// Takes the position in the command table, not the view number: index 0 selects view 5. It must
// lie in 0 to 7, as it is used unchecked to read the table.
void CQuvaView::StandardView(int index) {
  for (int i = 0; i < 8; ++i) standard_view_checks[i] = i == index ? 1 : 0;
  if (view_ready_) view_.SetStandardView(kStandardViewNumbers[index], 1, 1);
}

void CQuvaView::RegisterCommands() {
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the handler runs long after the loop variable is
    // gone.
    on_command(kStandardViewCommands[i], [this, i] { StandardView(i); });
    // The eight views are one choice: each item shows its check box from
    // the start, the current view's checked.
    on_update(kStandardViewCommands[i], [this, i](ui::CommandUi& u) {
      u.SetCheckable();
      // A view turned away from its standard view checks none.
      u.SetCheck(standard_view_checks[i] && (!view_ready_ || view_.standard_view == kStandardViewNumbers[i]));
    });
  }
  // The same call with 10, a number outside the standard view table, serves both directions; the
  // toggled member itself only drives the check mark.
  on_command(32873, [this] {
    perspective_check = !perspective_check;
    if (view_ready_) view_.SetStandardView(10, 1, 1);
  });
  on_update(32873, [this](ui::CommandUi& u) { u.SetCheck(perspective_check); });
  on_command(32876, [this] {
    if (view_ready_) view_.FitToCurrentDataset();
  });
  on_update(32876, [](ui::CommandUi& u) { u.Enable(have_current_dataset()); });
  on_command(32877, [this] {
    if (view_ready_) view_.FitToScene();
  });
  // Fit to Scene fits whatever is drawn: datasets or attached drawings.
  on_update(32877, [](ui::CommandUi& u) {
    // The box is required as an output but not used; the result alone decides whether the command
    // is enabled.
    double box[6];
    u.Enable(quandor::views::scene_box(box));
  });
  on_command(32918, [this] {
    show_design_files = !show_design_files;
    view_.show_cad_references = show_design_files;
  });
  on_update(32918, [this](ui::CommandUi& u) { u.SetCheck(show_design_files); });
  on_command(57607, [this] {
    ui::FileDialogRequest request;
    request.open = false;
    request.title = "Print to PDF";
    request.filter = "PDF Files (*.pdf)|*.pdf||";
    request.default_extension = "pdf";
    request.file_name = "view.pdf";
    request.flags = ui::kOfnOverwritePrompt | ui::kOfnHideReadOnly;
    const ui::FileDialogResult r = ui::backend().file_dialog(request);
    if (r.accepted && !r.paths.empty()) PrintToPdf(r.paths.front());
  });
  // The view's file dialogs: whatever is chosen is not used.
  for (int id : {57601, 57604}) {
    on_command(id, [id] {
      ui::FileDialogRequest request;
      request.open = id == 57601;
      request.title = id == 57601 ? "Open File" : "Save File As...";
      request.filter =
          "All Files (*.*)|*.*|QUVA Files (*.qux)|*.qux|HDF Files (*.hdf)|*.hdf|Color Table Files (*.ctr)|*.ctr|"
          "------------------------------|*.*|Design Files (*.dgn)|*.dgn||";
      request.flags = ui::kOfnHideReadOnly | ui::kOfnOverwritePrompt;
      (void)ui::backend().file_dialog(request);
    });
  }
}

// ---- printing -------------------------------------------------------------------

// The PDF writer of the windowed program (null headless).
bool (*g_writePdfImage)(const std::string&, const std::vector<std::uint8_t>&, int, int, int) = nullptr;

// The frame is brought up to date first, unless redraw is suspended, in which case the picture
// last drawn is printed. Returns false when no image can be read or no PDF writer is installed,
// otherwise the writer's own result.
bool CQuvaView::PrintToPdf(const std::string& path, int scale_percent) {
  if (g_redrawSuspendCount == 0) Render();
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  if (!ReadImage(&rgba, &w, &h) || !g_writePdfImage) return false;
  return g_writePdfImage(path, rgba, w, h, scale_percent);
}

// ---- marks ----------------------------------------------------------------------

static void add_point(std::vector<ui::Rect>& rects, int x, int y) { rects.push_back(ui::Rect{x, y, x + 1, y + 1}); }

// Covers the line with rectangles that include both end points and do not overlap, since a pixel
// inverted twice would vanish. Right and bottom edges are exclusive: (5,2) to (1,2) gives
// {1,2,6,3}, five pixels.
static void line_rects(std::vector<ui::Rect>& rects, ui::Point a, ui::Point b) {
  if (a.y == b.y) {
    rects.push_back(ui::Rect{std::min(a.x, b.x), a.y, std::max(a.x, b.x) + 1, a.y + 1});
    return;
  }
  if (a.x == b.x) {
    rects.push_back(ui::Rect{a.x, std::min(a.y, b.y), a.x + 1, std::max(a.y, b.y) + 1});
    return;
  }
  // Bresenham's algorithm, with dy kept negative and err as the running error. From (0,0) to (3,1)
  // it visits (0,0), (1,0), (2,1), (3,1). The direction matters for erasing: (0,0) to (2,1) passes
  // through (1,1), the reverse through (1,0), so a line must be erased with its ends in the order
  // they were drawn.
  int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  int err = dx + dy, x = a.x, y = a.y;
  for (;;) {
    add_point(rects, x, y);
    if (x == b.x && y == b.y) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void CQuvaView::DrawCross(ui::Point p) {
  ui::Canvas* c = view_window() ? view_window()->overlay() : nullptr;
  if (!c) return;
  // Two lines of 20 pixels; the centre pixel belongs to the horizontal one
  // only, so it is inverted once.
  c->invert_rects({ui::Rect{p.x - 10, p.y, p.x + 10, p.y + 1}, ui::Rect{p.x, p.y - 10, p.x + 1, p.y},
                   ui::Rect{p.x, p.y + 1, p.x + 1, p.y + 10}});
}

void CQuvaView::DrawLine(ui::Point a, ui::Point b) {
  ui::Canvas* c = view_window() ? view_window()->overlay() : nullptr;
  if (!c) return;
  std::vector<ui::Rect> rects;
  line_rects(rects, a, b);
  c->invert_rects(rects);
}

void CQuvaView::DrawArc(ui::Point from, ui::Point to) {
  ui::Canvas* c = view_window() ? view_window()->overlay() : nullptr;
  if (!c) return;
  // An arc of radius 30 around the centre, from the direction of `from` to
  // that of `to`: counter-clockwise (on screen) when `to` lies left of
  // `from`, else clockwise.
  const double a0 = std::atan2(-(from.y - centre.y), from.x - centre.x);
  // Screen y grows downward, so it is negated to get the usual angles, which atan2 returns between
  // -pi and pi. A full turn is added or taken off to keep the sweep in the chosen direction. With
  // `from` straight above the centre (90 degrees) and `to` at the lower left (-135), the end
  // becomes 225 and the arc sweeps 135 degrees counter-clockwise.
  double a1 = std::atan2(-(to.y - centre.y), to.x - centre.x);
  const bool ccw = to.x < from.x;
  if (ccw && a1 < a0) a1 += 2 * M_PI;
  if (!ccw && a1 > a0) a1 -= 2 * M_PI;
  std::vector<ui::Rect> rects;
  // Angle times radius 30 is the arc length in pixels, so a step is about one pixel: a quarter
  // turn gives 47 steps. The minimum of 2 keeps the division below valid when both directions
  // coincide.
  const int steps = std::max(2, int(std::fabs(a1 - a0) * 30));
  int px = -100000, py = -100000;
  for (int i = 0; i <= steps; ++i) {
    const double t = a0 + (a1 - a0) * i / steps;
    const int x = centre.x + int(std::lround(30 * std::cos(t))), y = centre.y - int(std::lround(30 * std::sin(t)));
    // Neighbouring steps can round to the same pixel; adding it again would invert it back. The
    // far-off starting values of px and py let the first point through.
    if (x != px || y != py) add_point(rects, x, y);
    px = x;
    py = y;
  }
  c->invert_rects(rects);
}

// Projects the world origin with the active view's camera but draws on this view's overlay. The
// mark is drawn at the press and erased by a second call at the release, so the origin must
// project to the same pixel both times; OnKey and OnWheel leave the camera alone during a tool
// drag.
void CQuvaView::DrawOriginMark() {
  CQuvaView* active = GetActiveQuvaView();
  if (!active || !active->view_ready_) return;
  const double origin[3] = {0, 0, 0};
  double win[3] = {0, 0, 0};
  active->view_.WorldToScreen(origin, win);
  // Converting a non-finite number to int is undefined, so an origin without a usable screen
  // position gets no mark.
  if (!std::isfinite(win[0]) || !std::isfinite(win[1])) return;
  DrawCross(ui::Point{int(win[0]), int(win[1])});
}

// Draws ticks at 25, 50, 75 and 100 pixels on both sides of p, with half-heights 3, 6, 3 and 10,
// and one at p itself. The origin mark is included, so the scale tool does not draw it separately;
// calling this again with the same p erases the whole set.
void CQuvaView::DrawRuler(ui::Point p) {
  for (int dx : {25, 75}) {
    DrawLine({p.x - dx, p.y - 3}, {p.x - dx, p.y + 3});
    DrawLine({p.x + dx, p.y - 3}, {p.x + dx, p.y + 3});
  }
  DrawLine({p.x - 50, p.y - 6}, {p.x - 50, p.y + 6});
  DrawLine({p.x + 50, p.y - 6}, {p.x + 50, p.y + 6});
  DrawLine({p.x - 100, p.y - 10}, {p.x - 100, p.y + 10});
  DrawLine({p.x + 100, p.y - 10}, {p.x + 100, p.y + 10});
  DrawOriginMark();
  DrawLine({p.x, p.y - 10}, {p.x, p.y + 10});
}

// ---- mouse ----------------------------------------------------------------------

void CQuvaView::OnMouse(ui::MouseEvent event, unsigned flags, ui::Point p) {
  switch (event) {
    case ui::MouseEvent::kLButtonDown: LButtonDown(p, flags); break;
    case ui::MouseEvent::kMove: MouseMove(flags, p); break;
    case ui::MouseEvent::kLButtonUp:
      // During a navigation drag a left release goes to EndNavigation even if another button
      // started the drag; it is ignored there, and no tool hears of it.
      if (navigation_ != Navigation::kNone)
        EndNavigation(event);
      else
        LButtonUp(p);
      break;
    case ui::MouseEvent::kRButtonDown:
      ui::broadcast(ui::Message{UM_VIEW_RBUTTONDOWN, 0, ViewMessagePoints{p, {}}});
      if ((flags & ui::kMkControl) && navigation_ == Navigation::kNone && !ToolTakesMouse())
        BeginNavigation(Navigation::kZoom, ui::MouseEvent::kRButtonUp, p);
      break;
    case ui::MouseEvent::kMButtonDown:
      if (navigation_ == Navigation::kNone && !ToolTakesMouse())
        BeginNavigation(Navigation::kPan, ui::MouseEvent::kMButtonUp, p);
      break;
    case ui::MouseEvent::kRButtonUp:
    case ui::MouseEvent::kMButtonUp: EndNavigation(event); break;
  }
}

// ---- turning, moving across, zooming --------------------------------------------

bool CQuvaView::ToolTakesMouse() const {
  if (legend_placement().mode != 0 || place_text) return true;
  // The grid builder and every tool that hears the views' clicks.
  if (g_clickToolOpen) return true;
  FramePort* f = GetFramePort();
  // A missing frame port counts as no tool.
  return f && (f->OpenViewTool() != 0 || f->LightClickMode() || f->CentreClickMode() || f->RegionMode());
}

void CQuvaView::RequestFrame() {
  if (frame_pending_) return;
  frame_pending_ = true;
  if (view_window()) view_window()->render_later();
}

// Does nothing before the view object is ready; navigation_ then stays kNone, so no end_navigation
// follows without its begin.
void CQuvaView::BeginNavigation(Navigation kind, ui::MouseEvent release, ui::Point p) {
  if (!view_ready_) return;
  navigation_ = kind;
  navigation_release_ = release;
  // The two points part ways from here: navigation_last_ follows the pointer, while zoom_anchor_
  // stays at the press so that the zoom keeps its target.
  navigation_last_ = zoom_anchor_ = p;
  quandor::views::begin_navigation();
  // The pivot is taken once, at the press, and held for the whole drag.
  if (kind == Navigation::kTurn) view_.SceneCentre(turn_centre_);
  // The standard view's check goes with the first turn.
  if (kind == Navigation::kTurn) std::fill(std::begin(standard_view_checks), std::end(standard_view_checks), 0);
}

void CQuvaView::Navigate(ui::Point p) {
  const double dx = p.x - navigation_last_.x, dy = p.y - navigation_last_.y;
  navigation_last_ = p;
  if (dx == 0 && dy == 0) return;
  switch (navigation_) {
    case Navigation::kTurn: view_.TurnByDrag(dx, dy, turn_centre_); break;
    case Navigation::kPan: view_.PanPixels(dx, dy); break;
    // Ten pixels up means dy = -10 and a factor of 0.99^10, about 0.904; ten down gives about
    // 1.106. Powers multiply, so a drag split into many events zooms as far as a single long one.
    case Navigation::kZoom:
      // Up zooms in, down out, toward the point pressed.
      view_.ZoomAtPixel(std::pow(kDragZoomPerPixel, -dy), zoom_anchor_.x, zoom_anchor_.y);
      break;
    case Navigation::kNone: return;
  }
  RequestFrame();
}

// The release of a button other than the one that began the drag is ignored and the drag goes on.
void CQuvaView::EndNavigation(ui::MouseEvent release) {
  if (navigation_ == Navigation::kNone || release != navigation_release_) return;
  navigation_ = Navigation::kNone;
  // The drag's last frame is drawn now, from the caches it recorded (the
  // paint asked for need not draw it again).
  if (frame_pending_) {
    Render();
    if (view_window()) view_window()->rendered_now();
  }
  // Has to follow the Render above, which still belongs to the drag and draws from its caches.
  quandor::views::end_navigation();
}

void CQuvaView::OnWheel(int delta, unsigned, ui::Point p) {
  if (!view_ready_ || delta == 0 || ToolTakesMouse()) return;
  // A factor below 1 zooms in: one notch forward gives 0.85, half a notch about 0.922, one notch
  // back about 1.176. The conversion to double keeps parts of a notch that integer division would
  // drop.
  view_.ZoomAtPixel(std::pow(kWheelZoom, double(delta) / ui::kWheelNotch), p.x, p.y);
  RequestFrame();
}

// True means the key is used up, even when it is only held back during a drag; false leaves it to
// the caller, which happens before the view object is ready.
bool CQuvaView::OnKey(ui::ViewKey key, unsigned flags) {
  if (!view_ready_) return false;
  // A tool's marks or a drag of the view's own are on: keys wait.
  if (tool_drag_ || navigation_ != Navigation::kNone) return true;
  const bool shift = (flags & ui::kMkShift) != 0;
  const double w = view_.viewport[2], h = view_.viewport[3];
  // Turning as a drag that way would: the front of the scene goes with the key.
  const double upright = std::sin(view_.camera_declination) >= 0 ? 1.0 : -1.0;
  double centre[3];
  view_.SceneCentre(centre);
  switch (key) {
    case ui::ViewKey::kLeft:
    case ui::ViewKey::kRight: {
      // Left has sense -1: alone it turns by +5 degrees times upright, with Shift it pans by -50
      // pixels in a window 1000 wide.
      const double sense = key == ui::ViewKey::kLeft ? -1.0 : 1.0;
      if (shift)
        view_.PanPixels(sense * kKeyPanShare * w, 0);
      else
        view_.TurnAbout(-sense * kKeyTurnDegrees * upright, 0, centre);
      break;
    }
    case ui::ViewKey::kUp:
    case ui::ViewKey::kDown: {
      const double sense = key == ui::ViewKey::kUp ? -1.0 : 1.0;
      if (shift)
        view_.PanPixels(0, sense * kKeyPanShare * h);
      else
        view_.TurnAbout(0, -sense * kKeyTurnDegrees, centre);
      break;
    }
    // (w - 1) / 2 is the middle of the pixel range, 400 in a window 801 wide. The factors 0.8 and
    // 1.25 are reciprocal, so + followed by - restores the scale.
    case ui::ViewKey::kPlus: view_.ZoomAtPixel(kKeyZoom, (w - 1) / 2, (h - 1) / 2); break;
    case ui::ViewKey::kMinus: view_.ZoomAtPixel(1 / kKeyZoom, (w - 1) / 2, (h - 1) / 2); break;
  }
  // Panning and zooming keep the viewing direction, so the standard view's check survives them; a
  // turn clears it.
  const bool turned = !shift && key != ui::ViewKey::kPlus && key != ui::ViewKey::kMinus;
  if (turned) std::fill(std::begin(standard_view_checks), std::end(standard_view_checks), 0);
  RequestFrame();
  return true;
}

void CQuvaView::LButtonDown(ui::Point p, unsigned flags) {
  // An armed legend (or its title) is stamped where the user clicks.
  if (view_ready_ && legend_placement().mode != 0) {
    // This branch returns before the broadcast, so a click that stamps a legend is not heard by
    // the listeners of the view's clicks.
    if (OnViewClickForLegend(view_, p.x, p.y)) Render();
    return;
  }
  ui::broadcast(ui::Message{UM_VIEW_LBUTTONDOWN, 0, ViewMessagePoints{p, {}}});
  FramePort* f = GetFramePort();
  // The order of the tests sets the precedence: light mode, centre mode, the open tool, then
  // navigation.
  if (f && f->LightClickMode()) {
    if (view_ready_) view_.SetLightFromScreenPoint(p.x, p.y);
    Render();
  } else if (f && f->CentreClickMode()) {
    if (have_current_dataset() && view_ready_) view_.CentreOnScreenPoint(p.x, p.y);
    Render();
  } else if (f && FirstOpenTool() != 0) {
    tool_drag_ = true;
    switch (FirstOpenTool()) {
      case 1:
        DrawOriginMark();
        DrawCross(p);
        send_to(f->ViewToolWindow(1), UM_PICK_POINT_DOWN, p);
        // The first move erases the cross at last_mark, so it has to hold the press point already.
        last_mark = p;
        break;
      case 2:
        // Tells the first move and the release that no moving marks are on the overlay yet.
        // Erasing marks that were never drawn would paint them instead.
        first_move_pending = 1;
        DrawCross(p);
        DrawOriginMark();
        send_to(f->ViewToolWindow(2), UM_MOVE_DATASET_DOWN, p);
        drag_start = p;
        break;
      case 3:
        // The press point is the centre of rotation, and the reference direction starts 30 pixels
        // above it, the radius DrawArc uses: a press at (200,150) gives (200,120).
        drag_start = ui::Point{p.x, p.y - 30};
        first_move_pending = 1;
        DrawLine(drag_start, p);
        DrawCross(p);
        DrawOriginMark();
        send_to(f->ViewToolWindow(3), UM_ROTATE_DATASET_DOWN, drag_start);
        centre = p;
        break;
      case 4:
        first_move_pending = 1;
        DrawRuler(p);
        send_to(f->ViewToolWindow(4), UM_SCALE_DATASET_DOWN, p);
        drag_start = p;
        break;
      default: break;
    }
  } else if (!ToolTakesMouse() && navigation_ == Navigation::kNone) {
    // No tool takes the click: the view turns, moves across or zooms.
    const Navigation kind = (flags & ui::kMkControl) ? Navigation::kZoom
                            : (flags & ui::kMkShift) ? Navigation::kPan
                                                     : Navigation::kTurn;
    BeginNavigation(kind, ui::MouseEvent::kLButtonUp, p);
  }
  // Cleared after the branches above, because ToolTakesMouse reads it: the click that ends text
  // placement must not also begin a navigation drag.
  if (place_text) {
    place_text = 0;
    outline_shown = 0;
    ShowStatus(kStatusReady, 1);
  }
}

void CQuvaView::MouseMove(unsigned flags, ui::Point p) {
  if (navigation_ != Navigation::kNone) {
    Navigate(p);
    ShowCursorCoordinates(p);
    return;
  }
  FramePort* f = GetFramePort();
  if (flags != 0 && f) {
    switch (FirstOpenTool()) {
      // Inverting the old cross erases it, then the new one is drawn. The other tools do the same
      // but skip the erasing on their first move.
      case 1:
        DrawCross(last_mark);
        DrawCross(p);
        last_mark = p;
        send_to(f->ViewToolWindow(1), UM_PICK_POINT_DRAG, p);
        break;
      case 2:
        if (!first_move_pending) {
          DrawLine(drag_start, last_mark);
          DrawCross(last_mark);
        }
        first_move_pending = 0;
        DrawLine(drag_start, p);
        DrawCross(p);
        last_mark = p;
        send_to(f->ViewToolWindow(2), UM_MOVE_DATASET_DRAG, p, drag_start);
        break;
      case 3:
        if (!first_move_pending) {
          DrawArc(drag_start, last_mark);
          DrawLine(centre, last_mark);
          DrawCross(last_mark);
        }
        first_move_pending = 0;
        DrawArc(drag_start, p);
        DrawLine(centre, p);
        DrawCross(p);
        last_mark = p;
        send_to(f->ViewToolWindow(3), UM_ROTATE_DATASET_DRAG, last_mark, centre);
        break;
      case 4:
        if (!first_move_pending) {
          // The mark takes its height from the press point, so the scale line stays level with the
          // ruler; the tool window still gets the pointer's full position.
          DrawLine(drag_start, {last_mark.x, drag_start.y});
          DrawLine({last_mark.x, drag_start.y - 10}, {last_mark.x, drag_start.y + 10});
        }
        first_move_pending = 0;
        DrawLine(drag_start, {p.x, drag_start.y});
        DrawLine({p.x, drag_start.y - 10}, {p.x, drag_start.y + 10});
        last_mark = p;
        send_to(f->ViewToolWindow(4), UM_SCALE_DATASET_DRAG, p, drag_start);
        break;
      default: break;
    }
  }
  ShowCursorCoordinates(p);
}

// Repeats the drawing calls for what is still on the overlay, which inverts it away, and then
// tells the tool window. Marks added in LButtonDown or MouseMove need their counterpart here.
void CQuvaView::LButtonUp(ui::Point p) {
  tool_drag_ = false;
  FramePort* f = GetFramePort();
  if (!f) return;
  switch (FirstOpenTool()) {
    case 1:
      DrawOriginMark();
      // The marks stand where the last move drew them, which may differ from the release point p,
      // so last_mark is used for erasing and p goes into the message.
      DrawCross(last_mark);
      send_to(f->ViewToolWindow(1), UM_PICK_POINT_UP, p);
      break;
    case 2:
      DrawOriginMark();
      DrawCross(drag_start);
      if (!first_move_pending) {
        DrawLine(drag_start, last_mark);
        DrawCross(last_mark);
      }
      send_to(f->ViewToolWindow(2), UM_MOVE_DATASET_UP, p, drag_start);
      break;
    case 3:
      DrawOriginMark();
      // The press marks go as they came.
      DrawLine(drag_start, centre);
      DrawCross(centre);
      if (!first_move_pending) {
        DrawArc(drag_start, last_mark);
        DrawCross(last_mark);
        DrawLine(centre, last_mark);
        // Sent only after a move: a plain click with the rotate tool ends without this message,
        // whereas the other three tools get theirs in either case.
        send_to(f->ViewToolWindow(3), UM_ROTATE_DATASET_UP, p, centre);
      }
      break;
    case 4:
      DrawRuler(drag_start);
      if (!first_move_pending) {
        DrawLine(drag_start, {last_mark.x, drag_start.y});
        DrawLine({last_mark.x, drag_start.y - 10}, {last_mark.x, drag_start.y + 10});
      }
      send_to(f->ViewToolWindow(4), UM_SCALE_DATASET_UP, p, drag_start);
      break;
    default: break;
  }
}

void CQuvaView::ShowCursorCoordinates(ui::Point p) {
  FramePort* f = GetFramePort();
  ui::StatusBar* bar = f ? f->CoordinateBar() : nullptr;
  if (!bar) return;
  const double screen[2] = {double(p.x), double(p.y)};
  double world[3] = {0, 0, 0};
  bool shown = false;
  if (view_ready_ && view_.ScreenToWorld(screen, world) && have_current_dataset()) {
    // With the digits the view's single-precision numbers carry about its
    // origin: a pointer position has no more.
    double origin[3], place[3];
    view_.StorageOrigin(origin);
    VMplace_round(origin, world, place);
    std::string xv, xu, yv, yu, zv, zu;
    int code = 0;
    if (VMformat_point_parts(xv, xu, yv, yu, zv, zu, place, nullptr, &code) == 28433) {
      // Pane 0 carries the message text when there are no coordinates, so it is blanked before the
      // three values are shown.
      bar->SetPaneText(0, " ");
      bar->SetPaneText(1, xv + " " + xu);
      bar->SetPaneText(2, yv + " " + yu);
      bar->SetPaneText(3, zv + " " + zu);
      shown = true;
    }
  }
  // Reached when the view object is not ready, the pixel has no world point, there is no current
  // dataset or the formatting fails; all four show the same message.
  if (!shown) {
    std::string text;
    LoadMessageString(kStatusNoCoordinates, text);
    bar->SetPaneText(0, text);
  }
  bar->UpdateWindow();
}
