// Turning, moving across and zooming a view with the mouse and the keys,
// through the view window's handlers on a headless surface: which button
// and key does what, every tool keeping the mouse, frames drawn one per
// paint however many motions came (dropped, never queued), drags drawn
// from the graphics caches also with caching off (and the recordings gone
// when the drag ends), the standard view's check and the camera watcher
// following.
#include <cmath>
#include <memory>

#include "app/quva_app.h"
#include "app/quva_view.h"
#include "display/draw_context.h"
#include "display/graphics_cache.h"
#include "exchange/ui/workspace_commands.h"
#include "frame_fixture.h"
#include "tests/views/view_fixture.h"
#include "model/grid.h"
#include "views/tools/orientation_tools.h"
#include "views/view_messages.h"
#include "tests/support/program_texts.h"
#include "views/views.h"

#include <filesystem>

namespace ui = quandor::ui;

namespace view_navigation_test {

namespace {

constexpr int kSize = 120;

class Recorder : public ui::Window {
 public:
  long OnMessage(const ui::Message& m) override {
    ids.push_back(m.id);
    return 0;
  }
  std::vector<unsigned> ids;
};

// What the view's camera is.
struct Camera {
  double azimuth, declination, distance, vrp[3];
  int standard_view;
  bool operator==(const Camera& o) const {
    return azimuth == o.azimuth && declination == o.declination && distance == o.distance && vrp[0] == o.vrp[0] &&
           vrp[1] == o.vrp[1] && vrp[2] == o.vrp[2] && standard_view == o.standard_view;
  }
};

class ViewNavigationTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    std::string error;
    auto surface = quandor::gl::make_headless_surface(kSize, kSize, &error);
    if (!surface) GTEST_SKIP() << "no headless OpenGL: " << error;
    window_ = std::make_unique<TestViewWindow>(kSize, std::move(surface));
    g_graphicsCaching = 0;
    test_draw_calls() = 0;
    quandor::display::override_draw_slots(kDisplayBox, draw_test_quad, nullptr);
    make_dataset();
    ASSERT_TRUE(app_.InitInstance());
    frame_ = GetMainFrame();
    view_ = GetActiveQuvaView();
    ASSERT_NE(view_, nullptr);
    view_->OnViewWindow(window_.get());
    ASSERT_NE(v().surface(), nullptr);
  }
  void TearDown() override {
    if (view_) view_->OnViewWindow(nullptr);
    if (frame_) {
      app_.ExitInstance();
      app_.destroy_main_frame();
    }
    quandor::display::override_draw_slots(kDisplayBox, nullptr, nullptr);
    g_graphicsCaching = 0;
    FrameTest::TearDown();
  }
  // A quad through the middle of the dataset's box, drawn and recorded as
  // the emitters draw and record their strips.
  void make_dataset() {
    Dataset* ds = current_structured_dataset();
    ASSERT_NE(ds, nullptr);
    int status = 0;
    ASSERT_EQ(VMcreate_display(kDisplayBox, ds, &display_, &status), kStatusSuccess);
    display_->mode = 0;
    ASSERT_EQ(VMadd_display(ds, display_, &status), kStatusSuccess);
    display_->flags |= kDisplayVisible;
    *VMdisplay_params<TestQuad>(display_) = TestQuad{0, 0, 1, 1, 0.5f, {1, 0.2f, 0.2f, 1}};
  }

  COglView& v() { return view_->view_object(); }
  Camera camera() {
    const COglView& c = v();
    return {c.camera_azimuth_deg, c.camera_declination_deg, c.camera_distance, {c.vrp[0], c.vrp[1], c.vrp[2]},
            c.standard_view};
  }
  void mouse(ui::MouseEvent e, unsigned flags, ui::Point p) { view_->OnMouse(e, flags, p); }
  // A press, moves along `path` and a release of one button.
  void drag(ui::MouseEvent down, ui::MouseEvent up, unsigned button, unsigned keys,
            std::initializer_list<ui::Point> path) {
    auto it = path.begin();
    mouse(down, button | keys, *it);
    for (++it; it != path.end(); ++it) mouse(ui::MouseEvent::kMove, button | keys, *it);
    mouse(up, keys, *(path.end() - 1));
  }
  // The window paints: the frame asked for is drawn.
  void paint() { view_->OnRender(kSize, kSize); }
  bool checked(int command) {
    ui::CommandUi u(command);
    view_->OnUpdateCommand(u);
    return u.checked() == 1;
  }

  HeadlessQuvaApp app_;
  std::unique_ptr<TestViewWindow> window_;
  CMainFrame* frame_ = nullptr;
  CQuvaView* view_ = nullptr;
  DisplayRecord* display_ = nullptr;
};

}  // namespace

TEST_F(ViewNavigationTest, ALeftDragTurnsAndMotionsBetweenPaintsMakeOneFrame) {
  EXPECT_TRUE(checked(32887));  // View 7
  const Camera before = camera();
  const int renders = v().render_requests;
  mouse(ui::MouseEvent::kLButtonDown, ui::kMkLButton, {60, 60});
  for (int x = 62; x <= 90; x += 2) mouse(ui::MouseEvent::kMove, ui::kMkLButton, {x, 60});
  // Fifteen motions: the camera follows each, nothing is drawn yet.
  EXPECT_TRUE(view_->frame_pending());
  EXPECT_EQ(v().render_requests, renders);
  EXPECT_NEAR(v().camera_azimuth_deg, std::fmod(before.azimuth - 30 * 180.0 / kSize + 360, 360), 1e-9);
  EXPECT_EQ(v().camera_declination_deg, before.declination);
  EXPECT_EQ(v().standard_view, 9);
  EXPECT_FALSE(checked(32887)) << "a turned view is no longer View 7";
  const std::string caption = view_->GetParentFrame()->title();
  EXPECT_NE(caption.find("Az 180.0 Dec  55.0 Dist 1.00"), std::string::npos) << caption;
  // One paint, one frame.
  paint();
  EXPECT_FALSE(view_->frame_pending());
  EXPECT_EQ(view_->navigation_frames(), 1);
  EXPECT_EQ(v().render_requests, renders + 1);
  mouse(ui::MouseEvent::kMove, ui::kMkLButton, {90, 70});
  mouse(ui::MouseEvent::kLButtonUp, 0, {90, 70});
  EXPECT_EQ(view_->navigation_frames(), 2) << "the drag's last frame, at its release";
  EXPECT_EQ(v().render_requests, renders + 2);
  // After the release moves are no drag.
  const Camera after = camera();
  mouse(ui::MouseEvent::kMove, 0, {10, 10});
  EXPECT_TRUE(camera() == after);
  // View 7 again checks it.
  view_->OnCommand(32887);
  EXPECT_TRUE(checked(32887));
}

TEST_F(ViewNavigationTest, DragsDrawFromTheCacheAndLeaveNoRecordingWithCachingOff) {
  for (const int caching : {0, 1}) {
    SCOPED_TRACE(caching ? "caching on" : "caching off");
    g_graphicsCaching = caching;
    display_->flags &= ~kDisplayBodyCacheValid;
    view_->Render();
    test_draw_calls() = 0;
    mouse(ui::MouseEvent::kLButtonDown, ui::kMkLButton, {60, 60});
    for (int frame = 0; frame < 5; ++frame) {
      mouse(ui::MouseEvent::kMove, ui::kMkLButton, {62 + 3 * frame, 61});
      paint();
    }
    // Recorded by the first frame where nothing was (caching off), then replayed.
    EXPECT_EQ(test_draw_calls(), caching ? 0 : 1);
    EXPECT_EQ(g_graphicsCaching, 1) << "recording while the drag lasts";
    mouse(ui::MouseEvent::kLButtonUp, 0, {74, 61});
    EXPECT_EQ(g_graphicsCaching, caching);
    EXPECT_FALSE(quandor::views::navigating());
    if (caching) {
      EXPECT_NE(display_->body_cache, nullptr);
    } else {
      EXPECT_EQ(display_->body_cache, nullptr);
      EXPECT_FALSE(display_->flags & kDisplayBodyCacheValid);
    }
  }
  // A release before the last frame was painted: that frame is drawn at
  // once, still from the recording, which goes after it.
  g_graphicsCaching = 0;
  display_->flags &= ~kDisplayBodyCacheValid;
  test_draw_calls() = 0;
  mouse(ui::MouseEvent::kLButtonDown, ui::kMkLButton, {60, 60});
  mouse(ui::MouseEvent::kMove, ui::kMkLButton, {64, 60});
  paint();
  mouse(ui::MouseEvent::kMove, ui::kMkLButton, {70, 60});
  const int frames = view_->navigation_frames();
  mouse(ui::MouseEvent::kLButtonUp, 0, {70, 60});
  EXPECT_EQ(view_->navigation_frames(), frames + 1);
  EXPECT_FALSE(view_->frame_pending());
  EXPECT_EQ(test_draw_calls(), 1);
  EXPECT_FALSE(quandor::views::navigating());
  EXPECT_EQ(display_->body_cache, nullptr);
}

struct ButtonCase {
  const char* what;
  ui::MouseEvent down, up;
  unsigned button, keys;
  enum { kTurns, kMovesAcross, kZoomsIn, kNothing } effect;
};

TEST_F(ViewNavigationTest, EachButtonDoesItsOwnPart) {
  const ButtonCase cases[] = {
      {"left", ui::MouseEvent::kLButtonDown, ui::MouseEvent::kLButtonUp, ui::kMkLButton, 0, ButtonCase::kTurns},
      {"Shift + left", ui::MouseEvent::kLButtonDown, ui::MouseEvent::kLButtonUp, ui::kMkLButton, ui::kMkShift,
       ButtonCase::kMovesAcross},
      {"middle", ui::MouseEvent::kMButtonDown, ui::MouseEvent::kMButtonUp, ui::kMkMButton, 0, ButtonCase::kMovesAcross},
      {"Ctrl + left", ui::MouseEvent::kLButtonDown, ui::MouseEvent::kLButtonUp, ui::kMkLButton, ui::kMkControl,
       ButtonCase::kZoomsIn},
      {"Ctrl + right", ui::MouseEvent::kRButtonDown, ui::MouseEvent::kRButtonUp, ui::kMkRButton, ui::kMkControl,
       ButtonCase::kZoomsIn},
      {"right", ui::MouseEvent::kRButtonDown, ui::MouseEvent::kRButtonUp, ui::kMkRButton, 0, ButtonCase::kNothing},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.what);
    v().FitToCurrentDataset();
    const Camera before = camera();
    drag(c.down, c.up, c.button, c.keys, {{60, 60}, {70, 55}, {80, 40}});  // right and up
    const Camera after = camera();
    switch (c.effect) {
      case ButtonCase::kTurns:
        EXPECT_NE(after.azimuth, before.azimuth);
        EXPECT_NE(after.declination, before.declination);
        EXPECT_EQ(after.distance, before.distance);
        break;
      case ButtonCase::kMovesAcross:
        EXPECT_EQ(after.azimuth, before.azimuth);
        EXPECT_EQ(after.distance, before.distance);
        EXPECT_NE(after.vrp[0], before.vrp[0]);
        EXPECT_EQ(after.standard_view, before.standard_view);
        break;
      case ButtonCase::kZoomsIn:
        EXPECT_EQ(after.azimuth, before.azimuth);
        EXPECT_NEAR(after.distance, before.distance * std::pow(CQuvaView::kDragZoomPerPixel, 20), 1e-12);
        break;
      case ButtonCase::kNothing:
        EXPECT_TRUE(after == before);
        break;
    }
    EXPECT_FALSE(quandor::views::navigating());
  }
}

TEST_F(ViewNavigationTest, TheWheelZoomsTowardThePointer) {
  const double d = v().camera_distance;
  const double corner[3] = {1, 1, 1};
  double w[3];
  v().WorldToScreen(corner, w);
  const ui::Point at{int(w[0]), kSize - 1 - int(w[1])};
  double before[3];
  v().WorldToScreen(corner, before);
  view_->OnWheel(2 * ui::kWheelNotch, 0, at);
  EXPECT_NEAR(v().camera_distance, d * CQuvaView::kWheelZoom * CQuvaView::kWheelZoom, 1e-12);
  double after[3];
  v().WorldToScreen(corner, after);
  // The corner stays within a pixel of where it was (the pointer is on a
  // pixel, the corner somewhere inside it).
  EXPECT_NEAR(after[0], before[0], 1.0);
  EXPECT_NEAR(after[1], before[1], 1.0);
  view_->OnWheel(-2 * ui::kWheelNotch, 0, at);
  EXPECT_NEAR(v().camera_distance, d, 1e-12);
  EXPECT_TRUE(view_->frame_pending());
}

TEST_F(ViewNavigationTest, KeysTurnMoveAndZoom) {
  const Camera start = camera();
  EXPECT_TRUE(view_->OnKey(ui::ViewKey::kLeft, 0));
  EXPECT_NEAR(camera().azimuth, start.azimuth + CQuvaView::kKeyTurnDegrees, 1e-9);
  EXPECT_TRUE(view_->OnKey(ui::ViewKey::kRight, 0));
  EXPECT_NEAR(camera().azimuth, start.azimuth, 1e-9);
  view_->OnKey(ui::ViewKey::kUp, 0);
  EXPECT_NEAR(camera().declination, start.declination + CQuvaView::kKeyTurnDegrees, 1e-9);
  view_->OnKey(ui::ViewKey::kDown, 0);
  EXPECT_NEAR(camera().declination, start.declination, 1e-9);
  EXPECT_EQ(camera().standard_view, 9);
  // Shift: across, the angles kept.
  const Camera turned = camera();
  view_->OnKey(ui::ViewKey::kRight, ui::kMkShift);
  EXPECT_EQ(camera().azimuth, turned.azimuth);
  EXPECT_NE(camera().vrp[0], turned.vrp[0]);
  // + and -.
  const double d = camera().distance;
  view_->OnKey(ui::ViewKey::kPlus, 0);
  EXPECT_NEAR(camera().distance, d * CQuvaView::kKeyZoom, 1e-12);
  view_->OnKey(ui::ViewKey::kMinus, 0);
  EXPECT_NEAR(camera().distance, d, 1e-12);
  EXPECT_TRUE(view_->frame_pending());
  paint();
  EXPECT_EQ(view_->navigation_frames(), 1);
}

TEST_F(ViewNavigationTest, TheOrientationToolHearsEveryMotion) {
  Recorder watcher;
  quandor::views::set_camera_watcher(&watcher);
  drag(ui::MouseEvent::kLButtonDown, ui::MouseEvent::kLButtonUp, ui::kMkLButton, 0, {{60, 60}, {65, 60}, {70, 62}});
  view_->OnWheel(ui::kWheelNotch, 0, {30, 30});
  quandor::views::set_camera_watcher(nullptr);
  EXPECT_EQ(std::count(watcher.ids.begin(), watcher.ids.end(), unsigned(UM_VIEW_CHANGED)), 3);
}

// View > Orientation open: a drag shows the new azimuth, declination and
// distance in it as they change.
TEST_F(ViewNavigationTest, TheOrientationToolShowsTheCameraAsItTurns) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  ASSERT_TRUE(frame_->route_command(32882));
  auto* tool = dynamic_cast<CViewOrientDlg*>(frame_->orientation_window);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->azimuth(), 225);
  mouse(ui::MouseEvent::kLButtonDown, ui::kMkLButton, {60, 60});
  mouse(ui::MouseEvent::kMove, ui::kMkLButton, {80, 40});  // 30 degrees each way
  EXPECT_EQ(tool->azimuth(), quandor::views::view_angle_shown(v().camera_azimuth_deg, true));
  EXPECT_EQ(tool->azimuth(), 195);
  EXPECT_EQ(tool->declination(), 85);
  EXPECT_EQ(tool->GetDlgItemText(CViewOrientDlg::kAzimuth), "195.0");
  mouse(ui::MouseEvent::kLButtonUp, 0, {80, 40});
  view_->OnWheel(ui::kWheelNotch, 0, {60, 60});
  EXPECT_FLOAT_EQ(tool->distance_factor(), float(v().distance_factor));
  EXPECT_LT(tool->distance_factor(), 1.0f);
  tool->OnCancel();
  EXPECT_EQ(frame_->orientation_window, nullptr);
}

// A click that only gives the view the keys (a press and release without
// motion) leaves its standard view checked; the first motion of the drag
// takes the check away.
TEST_F(ViewNavigationTest, AClickWithoutMotionKeepsTheStandardViewChecked) {
  ASSERT_TRUE(checked(32887));  // View 7
  mouse(ui::MouseEvent::kLButtonDown, ui::kMkLButton, {60, 60});
  mouse(ui::MouseEvent::kLButtonUp, 0, {60, 60});
  EXPECT_TRUE(checked(32887)) << "nothing turned";
  EXPECT_EQ(v().standard_view, 7);
  drag(ui::MouseEvent::kLButtonDown, ui::MouseEvent::kLButtonUp, ui::kMkLButton, 0, {{60, 60}, {64, 60}});
  EXPECT_FALSE(checked(32887));
}

// The title names the distance the camera has now, also after a fit sets
// it: Fit to Dataset and Fit to Scene of a turned and zoomed view, and
// Perspective, which fits the view in its new projection.
TEST_F(ViewNavigationTest, TheTitleNamesTheDistanceAFitSets) {
  const auto caption = [this] { return view_->GetParentFrame()->title(); };
  view_->OnKey(ui::ViewKey::kLeft, 0);
  view_->OnWheel(2 * ui::kWheelNotch, 0, {60, 60});
  ASSERT_EQ(caption().find("Dist 1.00"), std::string::npos) << caption();
  for (const int fit : {32876, 32877}) {  // Fit to Dataset, Fit to Scene
    SCOPED_TRACE(fit);
    view_->OnWheel(ui::kWheelNotch, 0, {60, 60});
    view_->OnCommand(fit);
    EXPECT_NE(caption().find("Az 230.0"), std::string::npos) << caption() << ": the direction is kept";
    EXPECT_NE(caption().find("Dist 1.00"), std::string::npos) << caption();
  }
  view_->OnCommand(32873);  // Perspective
  EXPECT_NE(caption().find("Dist 3.50"), std::string::npos) << caption();
  EXPECT_NE(caption().find("Perspective"), std::string::npos) << caption();
}

// A view brought back from a workspace in perspective at View 3: Perspective
// and View 3 are checked, and Perspective switches it to parallel (and
// takes its check away), as for a view switched by the command.
TEST_F(ViewNavigationTest, TheChecksFollowAViewAWorkspaceBringsBack) {
  ViewRecord kept = quandor::views::view_record(v());
  kept.perspective = true;
  kept.standard_view = 3;
  quandor::views::apply_view_record(v(), kept);
  ASSERT_EQ(v().perspective_flag, 1);
  EXPECT_TRUE(checked(32873));
  EXPECT_TRUE(checked(32874)) << "View 3";
  EXPECT_FALSE(checked(32887)) << "View 7";
  view_->OnCommand(32873);
  EXPECT_EQ(v().perspective_flag, 0);
  EXPECT_FALSE(checked(32873));
  view_->OnCommand(32873);
  EXPECT_EQ(v().perspective_flag, 1);
  EXPECT_TRUE(checked(32873));
}

// View > Orientation open while the mouse turns and zooms the view by
// fractions of a degree: closing it leaves the camera exactly as it was
// (the tool shows tenths of a degree, and gives the view back only what
// was changed in it).
TEST_F(ViewNavigationTest, ClosingTheOrientationToolKeepsATurnedCamera) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  ASSERT_TRUE(frame_->route_command(32882));
  auto* tool = dynamic_cast<CViewOrientDlg*>(frame_->orientation_window);
  ASSERT_NE(tool, nullptr);
  drag(ui::MouseEvent::kLButtonDown, ui::MouseEvent::kLButtonUp, ui::kMkLButton, 0, {{60, 60}, {67, 55}});
  view_->OnWheel(ui::kWheelNotch, 0, {40, 70});
  const Camera turned = camera();
  const double field = v().camera_field_deg, factor = v().distance_factor;
  ASSERT_NE(turned.azimuth, std::floor(turned.azimuth)) << "a fraction of a degree to keep";
  tool->OnCancel();
  EXPECT_EQ(frame_->orientation_window, nullptr);
  EXPECT_TRUE(camera() == turned);
  EXPECT_EQ(v().camera_field_deg, field);
  EXPECT_EQ(v().distance_factor, factor);
}

struct ToolCase {
  const char* what;
  std::function<void(CMainFrame&, Recorder&)> open;
  std::function<void(CMainFrame&)> close;
  bool moves_reference_point;  // the centre click mode centres the view
};

TEST_F(ViewNavigationTest, ToolsKeepTheMouse) {
  const ToolCase cases[] = {
      {"pick point", [](CMainFrame& f, Recorder& r) { f.pick_point_open = 1, f.pick_point_window = &r; },
       [](CMainFrame& f) { f.pick_point_open = 0, f.pick_point_window = nullptr; }, false},
      {"move", [](CMainFrame& f, Recorder& r) { f.move_open = 1, f.move_window = &r; },
       [](CMainFrame& f) { f.move_open = 0, f.move_window = nullptr; }, false},
      {"rotate", [](CMainFrame& f, Recorder& r) { f.rotate_open = 1, f.rotate_window = &r; },
       [](CMainFrame& f) { f.rotate_open = 0, f.rotate_window = nullptr; }, false},
      {"scale", [](CMainFrame& f, Recorder& r) { f.scale_open = 1, f.scale_window = &r; },
       [](CMainFrame& f) { f.scale_open = 0, f.scale_window = nullptr; }, false},
      {"light click mode", [](CMainFrame& f, Recorder&) { f.light_click_mode = 1; },
       [](CMainFrame& f) { f.light_click_mode = 0; }, false},
      {"centre click mode", [](CMainFrame& f, Recorder&) { f.centre_click_mode = 1; },
       [](CMainFrame& f) { f.centre_click_mode = 0; }, true},
      {"screen region", [](CMainFrame& f, Recorder&) { f.snapshot_region_mode = 1; },
       [](CMainFrame& f) { f.snapshot_region_mode = 0; }, false},
      {"grid builder", [](CMainFrame&, Recorder&) { g_clickToolOpen = 1; }, [](CMainFrame&) { g_clickToolOpen = 0; },
       false},
      {"legend to place", [](CMainFrame&, Recorder& r) { quandor::views::arm_text_stamp(&r, "Legend"); },
       [](CMainFrame&) { quandor::views::cancel_stamp(); }, false},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder tool;
    c.open(*frame_, tool);
    const Camera before = camera();
    view_->OnWheel(ui::kWheelNotch, 0, {60, 60});
    drag(ui::MouseEvent::kMButtonDown, ui::MouseEvent::kMButtonUp, ui::kMkMButton, 0, {{60, 60}, {80, 70}});
    drag(ui::MouseEvent::kRButtonDown, ui::MouseEvent::kRButtonUp, ui::kMkRButton, ui::kMkControl,
         {{60, 60}, {60, 30}});
    // Last: the legend is placed by this click (and the mouse is free again).
    drag(ui::MouseEvent::kLButtonDown, ui::MouseEvent::kLButtonUp, ui::kMkLButton, 0, {{60, 60}, {90, 75}});
    const Camera after = camera();
    EXPECT_EQ(after.azimuth, before.azimuth);
    EXPECT_EQ(after.declination, before.declination);
    EXPECT_EQ(after.distance, before.distance);
    if (!c.moves_reference_point) EXPECT_TRUE(after == before);
    EXPECT_FALSE(quandor::views::navigating());
    c.close(*frame_);
  }
  // With the tools gone the mouse turns the view again.
  const Camera before = camera();
  drag(ui::MouseEvent::kLButtonDown, ui::MouseEvent::kLButtonUp, ui::kMkLButton, 0, {{60, 60}, {90, 75}});
  EXPECT_NE(camera().azimuth, before.azimuth);
}

}  // namespace view_navigation_test

namespace view_navigation_test {

namespace {

const std::string kKeptExample = std::string(QUANDOR_SOURCE_DIR) + "/examples/dome/example.qux";

class KeptViewsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
    VMload_display_kind_names();
    dir_ = std::filesystem::temp_directory_path() / ("kept_views_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ui::headless_backend().file_responder = nullptr;
    std::filesystem::remove_all(dir_);
    FrameTest::TearDown();
  }
  // A window on a headless surface for `view`.
  TestViewWindow* give_window(CQuvaView* view) {
    auto surface = quandor::gl::make_headless_surface(kSize, kSize);
    if (!surface) return nullptr;
    windows_.push_back(std::make_unique<TestViewWindow>(kSize, std::move(surface)));
    view->OnViewWindow(windows_.back().get());
    return windows_.back().get();
  }
  std::filesystem::path dir_;
  std::vector<std::unique_ptr<TestViewWindow>> windows_;
};

}  // namespace

// Two views turned their own ways, their windows placed, saved through Save
// As; New; the workspace opened again through Open Workspace with one view
// window open: both views come back (the second in a window opened for it,
// set up when it gets its surface), each with its camera and its place.
TEST_F(KeptViewsTest, AWorkspaceKeepsItsViewsAndOpensThemAgain) {
  if (!quandor::gl::make_headless_surface(8, 8)) GTEST_SKIP() << "no headless OpenGL here";
  HeadlessQuvaApp app;
  ASSERT_TRUE(app.InitInstance());
  CQuvaView* first = GetActiveQuvaView();
  ASSERT_NE(give_window(first), nullptr);
  int st = 0;
  ASSERT_EQ(OpenWorkspaceFile(kKeptExample, &st), kStatusSuccess);
  ui::Document* doc = app.OpenDocumentFile("");
  ASSERT_NE(doc, nullptr);
  CQuvaView* second = dynamic_cast<CQuvaView*>(doc->views().front());
  ASSERT_NE(second, nullptr);
  ASSERT_NE(give_window(second), nullptr);
  first->OnKey(ui::ViewKey::kLeft, 0);
  first->OnKey(ui::ViewKey::kPlus, 0);
  second->OnCommand(32873);  // perspective
  second->OnKey(ui::ViewKey::kDown, 0);
  second->OnKey(ui::ViewKey::kRight, ui::kMkShift);
  first->GetParentFrame()->move_window({10, 20, 330, 260});
  second->GetParentFrame()->move_window({40, 50, 400, 330});
  const ViewRecord kept[2] = {quandor::views::view_record(first->view_object()),
                              quandor::views::view_record(second->view_object())};
  const std::string path = (dir_ / "two_views.qux").string();
  ui::headless_backend().file_responder = [path](const ui::FileDialogRequest& request) {
    ui::FileDialogResult r;
    r.accepted = request.default_extension == "qux";
    if (r.accepted) r.paths = {path};
    return r;
  };
  ASSERT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  // The second window goes; New; Open.
  second->GetParentFrame()->user_close();
  hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
  ASSERT_EQ(OnNewWorkspace(1, &st), kStatusSuccess);
  ui::headless_backend().file_responder = [path](const ui::FileDialogRequest&) {
    ui::FileDialogResult r;
    r.accepted = true;
    r.paths = {path};
    return r;
  };
  ASSERT_EQ(OnOpenWorkspace(&st), kStatusSuccess);
  // The first view is the first window; the second view a new one.
  CQuvaView* again[2] = {first, nullptr};
  for (const auto& d : app.doc_templates().front()->documents())
    for (ui::View* v : d->views())
      if (v != first) again[1] = dynamic_cast<CQuvaView*>(v);
  ASSERT_NE(again[1], nullptr);
  EXPECT_NE(again[1]->view_object().pending_record, nullptr) << "taken when its window is up";
  ASSERT_NE(give_window(again[1]), nullptr);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ViewRecord now = quandor::views::view_record(again[i]->view_object());
    EXPECT_EQ(now.azimuth, kept[i].azimuth);
    EXPECT_EQ(now.declination, kept[i].declination);
    EXPECT_EQ(now.distance, kept[i].distance);
    EXPECT_EQ(now.perspective, kept[i].perspective);
    EXPECT_EQ(now.standard_view, kept[i].standard_view);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(now.vrp[k], kept[i].vrp[k]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(now.view_volume[k], kept[i].view_volume[k]);
  }
  EXPECT_EQ(again[0]->GetParentFrame()->window_rect().left, 10);
  EXPECT_EQ(again[1]->GetParentFrame()->window_rect().top, 50);
  EXPECT_EQ(again[1]->GetParentFrame()->window_rect().width(), 360);
  for (auto* v : {first, again[1]}) v->OnViewWindow(nullptr);
  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace view_navigation_test
