// The mouse and the keys on a real view window (run under a display, e.g.
// xvfb-run): the test dataset with an isosurface, turned by a left drag,
// moved across by a middle drag, zoomed by the wheel and by Ctrl with a
// right drag, turned, moved and zoomed by the keys; many motions sent at
// once are drawn as few frames; a tool open keeps the mouse; the picture
// shown after the motions is the picture of the camera they made.
#include <QApplication>
#include <QMainWindow>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>
#include <QWheelEvent>

#include "app/main_frame.h"
#include "app/quva_app.h"
#include "app/quva_view.h"
#include "display/ui/display_dialogs.h"
#include "display/ui/edit_session.h"
#include "frame_fixture.h"
#include "platform/gl/view_surface.h"
#include "platform/ui/frame/qt/frame_qt.h"
#include "platform/ui/frame/qt/windowed.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/program_texts.h"
#include "tests/support/qt_test_app.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace view_navigation_gui_test {

namespace {

class AcceptDefaults : public DisplayDialogRunner {
 public:
  int run(DisplayEditSession&, int) override { return 1; }
};

class NavigationApp : public CQuvaApp {
 public:
  bool LoadLanguage() override { return true; }
  void FreeLanguage() override {}
  void StartInterrupt() override {}
  void StopInterrupt() override {}
};

struct Camera {
  double azimuth, declination, distance, vrp[3];
};

class NavigationWindowTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
    quandor::hooks::install(nullptr);
    quandor::test::application();
    ui::qt::install_frame_ui();
    ui::qt::install_gl_view_windows();
    InstallDisplayDialogRunner(&runner_);
  }
  void TearDown() override {
    InstallDisplayDialogRunner(nullptr);
    FrameTest::TearDown();
  }
  AcceptDefaults runner_;
};

Camera camera_of(const COglView& v) {
  return {v.camera_azimuth_deg, v.camera_declination_deg, v.camera_distance, {v.vrp[0], v.vrp[1], v.vrp[2]}};
}

void wheel(QWidget* w, QPoint at, int delta) {
  QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

double differing_share(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int tolerance) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < a.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a[i + std::size_t(c)]) - int(b[i + std::size_t(c)])) > tolerance) {
        ++bad;
        break;
      }
  return double(bad) / double(a.size() / 4);
}

}  // namespace

TEST_F(NavigationWindowTest, MouseAndKeysTurnMoveAndZoomTheView) {
  NavigationApp app;
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = GetMainFrame();
  ASSERT_NE(frame, nullptr);
  QMainWindow* window = ui::qt::main_window_of(*frame);
  ASSERT_NE(window, nullptr);
  window->resize(800, 600);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(100);
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  std::vector<std::uint8_t> shown;
  int w = 0, h = 0;
  if (!view->ReadImage(&shown, &w, &h)) GTEST_SKIP() << "no OpenGL context on this display";
  auto* gl = window->findChild<QOpenGLWidget*>();
  ASSERT_NE(gl, nullptr);
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->user_command(32853));  // Dataset > Test Dataset
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->user_command(32794));  // Display > New Isosurface
  ASSERT_TRUE(frame->user_command(32876));  // Fit to Dataset
  QTest::qWait(50);
  COglView& v = view->view_object();
  const QPoint middle(gl->width() / 2, gl->height() / 2);

  // A left drag turns the view; the caption names the new orientation.
  Camera before = camera_of(v);
  QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, middle);
  for (int i = 1; i <= 40; ++i) QTest::mouseMove(gl, middle + QPoint(2 * i, i));
  QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, middle + QPoint(80, 40));
  QTest::qWait(50);
  EXPECT_NE(v.camera_azimuth_deg, before.azimuth);
  EXPECT_NE(v.camera_declination_deg, before.declination);
  EXPECT_EQ(v.standard_view, 9);
  EXPECT_NE(view->GetParentFrame()->title().find(":  Az "), std::string::npos) << view->GetParentFrame()->title();
  // Forty motions, far fewer frames (they come as fast as they are sent).
  EXPECT_GE(view->navigation_frames(), 1);
  EXPECT_LT(view->navigation_frames(), 40);
  EXPECT_FALSE(quandor::views::navigating());

  // A middle drag moves it across.
  before = camera_of(v);
  QTest::mousePress(gl, Qt::MiddleButton, Qt::NoModifier, middle);
  QTest::mouseMove(gl, middle + QPoint(30, 0));
  QTest::mouseRelease(gl, Qt::MiddleButton, Qt::NoModifier, middle + QPoint(30, 0));
  EXPECT_EQ(v.camera_azimuth_deg, before.azimuth);
  EXPECT_NE(v.vrp[0] - before.vrp[0] + v.vrp[1] - before.vrp[1] + v.vrp[2] - before.vrp[2], 0);

  // The wheel and Ctrl with a right drag zoom.
  before = camera_of(v);
  wheel(gl, middle, 120);
  EXPECT_NEAR(v.camera_distance, before.distance * CQuvaView::kWheelZoom, 1e-9 * before.distance);
  before = camera_of(v);
  QTest::mousePress(gl, Qt::RightButton, Qt::ControlModifier, middle);
  QTest::mouseMove(gl, middle + QPoint(0, -20));
  QTest::mouseRelease(gl, Qt::RightButton, Qt::ControlModifier, middle + QPoint(0, -20));
  EXPECT_LT(v.camera_distance, before.distance);

  // The keys, with the view's window focused.
  gl->setFocus();
  QTest::qWait(20);
  before = camera_of(v);
  QTest::keyClick(gl, Qt::Key_Left);
  EXPECT_NEAR(v.camera_azimuth_deg, std::fmod(before.azimuth + CQuvaView::kKeyTurnDegrees * (std::sin(v.camera_declination) >= 0 ? 1 : -1) + 360, 360), 1e-9);
  before = camera_of(v);
  QTest::keyClick(gl, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(v.camera_azimuth_deg, before.azimuth);
  EXPECT_NE(v.vrp[0] - before.vrp[0] + v.vrp[1] - before.vrp[1] + v.vrp[2] - before.vrp[2], 0);
  before = camera_of(v);
  QTest::keyClick(gl, Qt::Key_Plus);
  EXPECT_NEAR(v.camera_distance, before.distance * CQuvaView::kKeyZoom, 1e-9 * before.distance);
  QTest::keyClick(gl, Qt::Key_Minus);
  EXPECT_NEAR(v.camera_distance, before.distance, 1e-9 * before.distance);

  // The picture on the screen is the camera's: the same view drawn headless.
  QTest::qWait(100);
  ASSERT_TRUE(view->ReadImage(&shown, &w, &h));
  if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
  std::unique_ptr<quandor::gl::ViewSurface> surface = quandor::gl::make_headless_surface(w, h);
  ASSERT_NE(surface, nullptr);
  {
    COglView reference;
    reference.Init(nullptr, surface.get());
    reference.FitToCurrentDataset();
    reference.SetAnglesDegrees(v.camera_azimuth_deg, v.camera_declination_deg);
    reference.standard_view = 9;
    reference.user_centre_flag = 1;
    for (int i = 0; i < 3; ++i) reference.vrp[i] = v.vrp[i];
    reference.camera_distance = v.camera_distance;
    reference.distance_factor = v.distance_factor;
    for (int i = 0; i < 4; ++i) reference.view_volume[i] = v.view_volume[i];
    reference.near = v.near;
    reference.far = v.far;
    reference.RebuildGLState(1);
    reference.ReleaseContext();
    reference.RenderFrame();
    EXPECT_LT(differing_share(reference.ReadImage(), shown, 8), 0.01);
  }

  // With the move tool open the mouse is the tool's.
  frame->move_open = 1;
  before = camera_of(v);
  QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, middle);
  QTest::mouseMove(gl, middle + QPoint(40, 0));
  QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, middle + QPoint(40, 0));
  wheel(gl, middle, 120);
  EXPECT_EQ(v.camera_azimuth_deg, before.azimuth);
  EXPECT_EQ(v.camera_distance, before.distance);
  frame->move_open = 0;

  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace view_navigation_gui_test
