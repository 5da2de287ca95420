// The main frame in a real window (run under a display, e.g. xvfb-run):
// the status text set through the program's UI hooks shows in pane 0 of
// status bar 59393, the window is not blank, menus and toolbar follow the
// command states settled at idle, child frames show their views' captions,
// and the program itself starts and exits cleanly.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <sys/wait.h>

#include "platform/hooks/hooks.h"
#include "platform/ui/frame/application.h"
#include "platform/ui/frame/qt/frame_qt.h"
#include "platform/ui/frame/qt/gl_view_widget.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"
#include "tests/platform/ui/frame/frame_support.h"

namespace ui = quandor::ui;
namespace qtf = quandor::ui::qt;

namespace {

using quandor::test::application;

size_t distinct_colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

class FrameGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    qtf::install_frame_ui();
    frame_test::load_bundle();
    frame_test::journal().clear();
    app = std::make_unique<frame_test::TestApp>();
    auto f = std::make_unique<frame_test::TestFrame>();
    ASSERT_TRUE(f->LoadFrame(128)) << f->error();
    app->set_main_frame(std::move(f));
    frame = app->main_frame();
    frame->show(true);
    window = qtf::main_window_of(*frame);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  void TearDown() override {
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qtf::qt_hooks().status_sink = nullptr;
    quandor::hooks::install(nullptr);
    ui::install_frame_backend(nullptr);
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
  }

  std::unique_ptr<frame_test::TestApp> app;
  ui::MdiFrame* frame = nullptr;
  QMainWindow* window = nullptr;
};

TEST_F(FrameGuiTest, StatusTextGoesToPaneZeroOfTheMainStatusBar) {
  EXPECT_TRUE(quandor::hooks::ui().set_status_text(0, "Ready"));
  QLabel* pane = qtf::status_pane_widget(*frame, ui::kIdViewStatusBar, 0);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->text(), QStringLiteral("Ready"));
  EXPECT_EQ(window->statusBar(), qtf::status_bar_widget(*frame, ui::kIdViewStatusBar));
  EXPECT_TRUE(window->statusBar()->isVisible());
  // Panes 1 and 2 wait for the progress display; bar 104 starts hidden.
  EXPECT_FALSE(qtf::status_pane_widget(*frame, ui::kIdViewStatusBar, 1)->isVisible());
  ASSERT_NE(qtf::status_bar_widget(*frame, 104), nullptr);
  EXPECT_FALSE(qtf::status_bar_widget(*frame, 104)->isVisible());
  // A pane that does not exist is refused.
  EXPECT_FALSE(quandor::hooks::ui().set_status_text(8, "x"));

  QTest::qWait(50);
  const QImage shot = window->grab().toImage();
  EXPECT_GT(distinct_colours(shot), 3u);
  // The pane shows text: more than its background colour.
  EXPECT_GT(distinct_colours(pane->grab().toImage()), 1u);
}

TEST_F(FrameGuiTest, MenuItemsShowTheirPromptWhileHoveredAndTheTextComesBack) {
  auto bundle = std::make_unique<quandor::res::Bundle>(*quandor::res::current());
  bundle->strings_[ui::kIdFileNew] = "Start a new workspace\nNew";
  quandor::res::set_current(std::move(bundle));
  ASSERT_TRUE(quandor::hooks::ui().set_status_text(0, "Ready"));
  QAction* file_new = qtf::menu_action(*frame, ui::kIdFileNew);
  ASSERT_NE(file_new, nullptr);
  QLabel* pane = qtf::status_pane_widget(*frame, ui::kIdViewStatusBar, 0);
  emit file_new->hovered();
  EXPECT_EQ(pane->text(), QStringLiteral("Start a new workspace"));
  emit qtf::menu_action(*frame, ui::kIdFileOpen)->hovered();
  EXPECT_EQ(pane->text(), QStringLiteral(""));  // no prompt in the bundle
  auto* menu = qobject_cast<QMenu*>(file_new->parent());
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToHide();
  EXPECT_EQ(pane->text(), QStringLiteral("Ready"));
}

// Pointing at a menu item: the menu emits the item's hovered signal and
// then sends the item's status tip through the menu bar to the window; the
// prompt stays.
TEST_F(FrameGuiTest, MenuItemPromptSurvivesTheMenusStatusTip) {
  auto bundle = std::make_unique<quandor::res::Bundle>(*quandor::res::current());
  bundle->strings_[ui::kIdFileNew] = "Start a new workspace\nNew";
  quandor::res::set_current(std::move(bundle));
  auto* peer = dynamic_cast<ui::FramePeer*>(frame->peer());
  ASSERT_NE(peer, nullptr);
  peer->menu_changed();  // the menus again, with the new prompt
  ASSERT_TRUE(quandor::hooks::ui().set_status_text(0, "Ready"));
  QAction* file_new = qtf::menu_action(*frame, ui::kIdFileNew);
  ASSERT_NE(file_new, nullptr);
  auto* menu = qobject_cast<QMenu*>(file_new->parent());
  ASSERT_NE(menu, nullptr);
  QLabel* pane = qtf::status_pane_widget(*frame, ui::kIdViewStatusBar, 0);
  emit file_new->hovered();
  file_new->showStatusText(window->menuBar());  // the widget that opened the menu
  EXPECT_EQ(pane->text(), QStringLiteral("Start a new workspace"));
  emit menu->aboutToHide();
  EXPECT_EQ(pane->text(), QStringLiteral("Ready"));
}

TEST_F(FrameGuiTest, WithoutAMainFrameStatusTextsAreRefused) {
  app->destroy_main_frame();
  EXPECT_FALSE(quandor::hooks::ui().set_status_text(0, "Ready"));
}

TEST_F(FrameGuiTest, MenusAndToolbarFollowTheStatesSettledAtIdle) {
  QAction* file_new = qtf::menu_action(*frame, ui::kIdFileNew);
  QAction* about = qtf::menu_action(*frame, ui::kIdAppAbout);
  ASSERT_TRUE(file_new && about);
  EXPECT_EQ(file_new->text(), QStringLiteral("&New\tCtrl+N"));
  EXPECT_EQ(window->menuBar()->actions().size(), 2);
  app->idle_message();
  QTest::qWait(50);
  EXPECT_TRUE(file_new->isEnabled());
  EXPECT_FALSE(about->isEnabled());  // nobody handles About yet
  bool shown = false;
  frame->on_command(ui::kIdAppAbout, [&] { shown = true; });
  frame->on_update(ui::kIdAppAbout, [](ui::CommandUi& u) {
    u.Enable(true);
    u.SetCheck(1);
  });
  app->idle_message();
  QTest::qWait(50);
  EXPECT_TRUE(about->isEnabled());
  EXPECT_TRUE(about->isChecked());
  about->trigger();
  EXPECT_TRUE(shown);

  QToolBar* tools = qtf::toolbar_widget(*frame, 10018);
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->windowTitle(), QStringLiteral("Tool Bar"));
  QComboBox* box = qtf::toolbar_combo_widget(*frame, 103);
  ASSERT_NE(box, nullptr);
  ui::ToolbarCombo* combo = frame->tool_bar(10018)->combo(103);
  combo->AddString("north");
  combo->AddString("east");
  EXPECT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0), QStringLiteral("east"));
  std::string chosen;
  frame->on_notify(103, ui::Notify::SelChange, [&] { chosen = combo->GetLBText(combo->GetCurSel()); });
  emit box->activated(1);
  EXPECT_EQ(chosen, "north");
}

TEST_F(FrameGuiTest, ChildFramesShowTheirViewsCaptionsAndCloseThroughTheFrame) {
  app->AddDocTemplate(std::make_unique<ui::DocTemplate>(224, "TestDoc", "CaptionChild", "TestView"));
  ASSERT_NE(app->OpenDocumentFile(""), nullptr);
  ui::ChildFrame* child = frame->MDIGetActive();
  QMdiSubWindow* sub = qtf::child_window_of(*child);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->windowTitle(), QStringLiteral("View of default"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Quandor - default"));
  child->GetActiveView()->SetCaption("Top view");
  EXPECT_EQ(sub->windowTitle(), QStringLiteral("Top view"));
  // The close box of the child window asks the document and closes it.
  frame_test::journal().clear();
  sub->close();
  EXPECT_TRUE(frame->children().empty());
  EXPECT_EQ(frame_test::journal().front(), "doc asked");
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Quandor"));
  // The close box of the frame ends the frame.
  window->close();
  EXPECT_EQ(app->main_frame(), nullptr);
}

// Pixel coordinates of the view below, with a top-left origin.
void pixel_projection(int w, int h) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, h, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

TEST(GlViewWidgetTest, IncrementalDrawingPersistsAcrossRepaintsUntilTheViewRendersAgain) {
  application();
  QWidget top;
  top.resize(200, 150);
  auto* gl = new qtf::GlViewWidget(&top);
  gl->setGeometry(0, 0, 200, 150);
  int renders = 0;
  gl->set_render_function([&](int, int) {
    ++renders;
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  });
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  QTest::qWait(50);
  if (!gl->isValid()) GTEST_SKIP() << "no OpenGL context on this display";
  EXPECT_TRUE(gl->has_fixed_function());
  EXPECT_EQ(renders, 1);
  EXPECT_NE(QOpenGLContext::currentContext(), gl->context());

  // Immediate mode, drawn outside a paint: a green left half.
  ASSERT_TRUE(gl->draw([] {
    pixel_projection(200, 150);
    glColor3f(0, 1, 0);
    glBegin(GL_QUADS);
    glVertex2i(0, 0);
    glVertex2i(100, 0);
    glVertex2i(100, 150);
    glVertex2i(0, 150);
    glEnd();
  }));
  EXPECT_NE(QOpenGLContext::currentContext(), gl->context());  // released after drawing
  gl->repaint();
  QTest::qWait(30);
  QImage image = gl->read_pixels({0, 0, 200, 150});
  ASSERT_EQ(image.size(), QSize(200, 150));
  EXPECT_EQ(image.pixel(50, 75) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(image.pixel(150, 75) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(renders, 1);  // repaints show the image, they do not render

  // A mark inverts in place; the same mark again erases it.
  gl->invert_rect({140, 10, 170, 30});
  image = gl->read_pixels({0, 0, 200, 150});
  EXPECT_EQ(image.pixel(150, 20) & 0xFFFFFF, 0x00FFFFu);
  EXPECT_EQ(image.pixel(150, 40) & 0xFFFFFF, 0xFF0000u);
  gl->invert_rect({140, 10, 170, 30});
  EXPECT_EQ(gl->read_pixels({150, 20, 151, 21}).pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  // Rectangles outside the view read nothing.
  EXPECT_TRUE(gl->read_pixels({300, 300, 310, 310}).isNull());

  gl->render_later();
  QTest::qWait(50);
  gl->repaint();
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(gl->read_pixels({0, 0, 200, 150}).pixel(50, 75) & 0xFFFFFF, 0xFF0000u);
}

// The views clear to a background of alpha 0. A grab of the window around
// the view (what a screen region's snapshot or copy takes) shows the view's
// picture as drawn, its background black, not the window behind it: after
// a render, after drawing outside a paint and after an inverted mark.
TEST(GlViewWidgetTest, AGrabOfItsWindowShowsThePictureAsDrawn) {
  application();
  QWidget top;
  top.resize(200, 150);
  QPalette palette = top.palette();
  palette.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
  top.setPalette(palette);
  top.setAutoFillBackground(true);
  auto* gl = new qtf::GlViewWidget(&top);
  gl->setGeometry(20, 10, 160, 120);
  gl->set_render_function([](int, int) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  });
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  QTest::qWait(50);
  if (!gl->isValid()) GTEST_SKIP() << "no OpenGL context on this display";
  const auto grabbed = [&top](int x, int y) { return top.grab().toImage().pixel(x, y) & 0xFFFFFF; };
  EXPECT_EQ(grabbed(5, 5), 0xEFEFEFu) << "the window itself";
  EXPECT_EQ(grabbed(100, 70), 0x000000u) << "the view's background, rendered";
  ASSERT_TRUE(gl->draw([] {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }));
  QTest::qWait(30);
  EXPECT_EQ(grabbed(100, 70), 0x000000u) << "drawn outside a paint";
  gl->invert_rect({0, 0, 40, 40});
  QTest::qWait(30);
  EXPECT_EQ(grabbed(30, 20), 0xFFFFFFu) << "an inverted mark";
  EXPECT_EQ(grabbed(100, 70), 0x000000u);
}

struct RunResult {
  int exit_code = -1;
  std::string out;
};

RunResult run(const std::string& command) {
  RunResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 256> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), p)) r.out.append(buffer.data(), n);
  const int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Records what passes the application's message filter; swallows key
// presses while `eat` is set.
class FilteringApp : public ui::Application {
 public:
  bool PreTranslateMessage(const ui::Message& message) override {
    seen.push_back(message.id);
    if (message.id == ui::kMsgKeyDown) keys.push_back(message.wparam);
    if (eat && message.id == ui::kMsgKeyDown) return true;
    return Application::PreTranslateMessage(message);
  }
  std::vector<unsigned> seen;
  std::vector<uintptr_t> keys;
  bool eat = false;
};

class KeyCountingWindow : public QWidget {
 public:
  int presses = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override { ++presses; }
};

// Input to a window of the program reaches the application's message
// filter before the window; what the filter keeps, the window never sees.
TEST(MessageFilterGuiTest, InputPassesTheApplicationsFilterBeforeItsWindow) {
  application();
  qtf::install_frame_ui();
  {
    FilteringApp app;
    ui::frame_backend().request_idle();  // the loop's filter in place
    KeyCountingWindow top;
    top.resize(120, 90);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    app.seen.clear();
    QTest::keyClick(&top, Qt::Key_A);
    EXPECT_EQ(top.presses, 1);
    ASSERT_EQ(app.keys.size(), 1u);
    EXPECT_EQ(app.keys[0], uintptr_t(Qt::Key_A));
    EXPECT_NE(std::find(app.seen.begin(), app.seen.end(), unsigned(ui::kMsgKeyUp)), app.seen.end());
    EXPECT_TRUE(app.idle_wanted());
    app.eat = true;
    QTest::keyClick(&top, Qt::Key_B);
    EXPECT_EQ(top.presses, 1);  // kept from the window
    EXPECT_EQ(app.keys.size(), 2u);
    QTest::mouseClick(&top, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_NE(std::find(app.seen.begin(), app.seen.end(), unsigned(ui::kMsgButtonDown)), app.seen.end());
  }
  ui::install_frame_backend(nullptr);
  ui::install_backend(nullptr);
  ui::set_font_metrics(nullptr);
}

// A widget inside a window: counts the clicks and keys it takes, or leaves
// them to its parent.
class InnerInputWidget : public QWidget {
 public:
  InnerInputWidget(QWidget* parent, bool takes) : QWidget(parent), takes_(takes) {
    setFocusPolicy(Qt::StrongFocus);
  }
  int presses = 0, keys = 0;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (takes_)
      ++presses;
    else
      QWidget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!takes_) QWidget::mouseReleaseEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (takes_)
      ++keys;
    else
      QWidget::keyPressEvent(e);
  }

 private:
  bool takes_;
};

// Input to a widget inside a window (a view, a dialog's edit) passes the
// application's filter too, once, whether the widget takes it or leaves it
// to its parents; idle processing starts again after it (the command
// states settle after a drag in a view).
TEST(MessageFilterGuiTest, InputToAWidgetInsideAWindowPassesTheFilterOnce) {
  application();
  qtf::install_frame_ui();
  {
    FilteringApp app;
    ui::frame_backend().request_idle();  // the loop's filter in place
    for (const bool takes : {true, false}) {
      SCOPED_TRACE(takes ? "the widget takes the input" : "the widget leaves it to its window");
      QWidget top;
      top.resize(160, 120);
      auto* inner = new InnerInputWidget(&top, takes);
      inner->setGeometry(10, 10, 80, 60);
      top.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
      inner->setFocus();
      while (app.run_idle_once()) {
      }
      ASSERT_FALSE(app.idle_wanted());
      app.seen.clear();
      app.keys.clear();
      QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(20, 20));
      EXPECT_EQ(inner->presses, takes ? 1 : 0);
      EXPECT_EQ(std::count(app.seen.begin(), app.seen.end(), unsigned(ui::kMsgButtonDown)), 1);
      EXPECT_EQ(std::count(app.seen.begin(), app.seen.end(), unsigned(ui::kMsgButtonUp)), 1);
      EXPECT_TRUE(app.idle_wanted());
      QTest::keyClick(inner, Qt::Key_A);
      EXPECT_EQ(inner->keys, takes ? 1 : 0);
      ASSERT_EQ(app.keys.size(), 1u);
      EXPECT_EQ(app.keys[0], uintptr_t(Qt::Key_A));
    }
  }
  ui::install_frame_backend(nullptr);
  ui::install_backend(nullptr);
  ui::set_font_metrics(nullptr);
}

TEST(ProgramStartTest, ShowsTheFrameWithReadyAndExitsCleanly) {
  const std::string cubrix = std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix";
  const RunResult flag = run(cubrix + " --exit-after-start 2>/dev/null");
  EXPECT_EQ(flag.exit_code, 0);
  EXPECT_EQ(flag.out, "Ready\n");
  const RunResult env = run("QUANDOR_EXIT_AFTER_START=1 " + cubrix + " 2>/dev/null");
  EXPECT_EQ(env.exit_code, 0);
  EXPECT_EQ(env.out, "Ready\n");
}

}  // namespace
