// The program in a real window (run under a display, e.g. xvfb-run), driven
// by commands through the command table as a user would: the test
// dataset, a new isosurface, a rotation (a standard view), a zoom, a
// snapshot and a copy; the mouse and the keys turning, moving and zooming the
// view. The window's picture must equal the same scene drawn
// headless; the snapshot files read back by libtiff's and netpbm's tools
// must equal the window's pixels; the clipboard holds the picture.
//
// Reference screenshots of the isosurface: while the display draw table
// has no isosurface function the isosurface draws nothing and that part is
// skipped; once it is filled the picture is compared with
// data/isosurface_view5.png (written when QUANDOR_UPDATE_REFERENCES=1).
// The main window, the Isosurface dialog and the Gridding window are
// compared with main_window.png, isosurface_dialog.png and
// gridding_window.png there in the same way.
#include <chrono>
#include <thread>
#include <QMainWindow>
#include <QOpenGLContext>
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <QOpenGLWidget>
#include <QWidgetAction>
#include <filesystem>
#include <fstream>

#include "app/main_frame.h"
#include "display/draw_context.h"
#include "views/ogl_view.h"
#include "app/quva_app.h"
#include "app/quva_view.h"
#include "app/snapshot.h"
#include "model/status.h"
#include "analysis/ui/move_dataset_dlg.h"
#include "analysis/ui/volume_cut_dlg.h"
#include "display/ui/display_dialogs.h"
#include "display/ui/edit_session.h"
#include "exchange/ui/survey_dialogs.h"
#include "frame_fixture.h"
#include "platform/gl/view_surface.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/frame/qt/frame_qt.h"
#include "platform/ui/frame/qt/windowed.h"
#include "platform/ui/qt/qt_backend.h"
#include "views/views.h"
#include "tests/support/program_texts.h"
#include "tests/support/qt_test_app.h"

namespace fs = std::filesystem;
namespace ui = quandor::ui;

namespace {

class AcceptDefaults : public DisplayDialogRunner {
 public:
  int run(DisplayEditSession&, int) override {
    ++runs;
    return 1;
  }
  int runs = 0;
};

class WindowApp : public CQuvaApp {
 public:
  bool LoadLanguage() override { return true; }  // the test's bundle is in force
  void FreeLanguage() override {}
  void StartInterrupt() override {}
  void StopInterrupt() override {}
};

struct Picture {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
};

// Reads a binary PPM (P6, maxval 255) from the output of a command.
bool read_ppm_from(const std::string& command, Picture* out) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return false;
  std::string data;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) data.append(buf, n);
  if (::pclose(p) != 0) return false;
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    std::size_t start = pos;
    while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P6") return false;
  out->w = std::stoi(token());
  out->h = std::stoi(token());
  if (token() != "255") return false;
  ++pos;
  const std::size_t size = std::size_t(out->w) * std::size_t(out->h) * 3;
  if (data.size() - pos != size) return false;
  out->rgb.assign(data.begin() + long(pos), data.end());
  return true;
}

// The window's pixels (RGBA, top-down) without the outer row and column
// on each side, as a snapshot captures them.
Picture inner(const std::vector<std::uint8_t>& rgba, int w, int h) {
  Picture p;
  p.w = w - 1;
  p.h = h - 1;
  for (int y = 1; y < h; ++y)
    for (int x = 1; x < w; ++x)
      for (int c = 0; c < 3; ++c) p.rgb.push_back(rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + c]);
  return p;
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

// Compares a window's picture with the reference kept in data/ (written
// when QUANDOR_UPDATE_REFERENCES=1): same size, and no more than `share` of
// the pixels off by more than `tolerance` in a channel (fonts and
// antialiasing may move a few).
void expect_like_reference(const QImage& picture, const char* name, int tolerance = 16, double share = 0.03) {
  const fs::path ref = fs::path(QUANDOR_SOURCE_DIR) / "tests/app/frame/data" / name;
  const QImage now = picture.convertToFormat(QImage::Format_RGBA8888);
  ASSERT_FALSE(now.isNull()) << name;
  if (std::getenv("QUANDOR_UPDATE_REFERENCES")) {
    fs::create_directories(ref.parent_path());
    now.save(QString::fromStdString(ref.string()));
  }
  QImage stored(QString::fromStdString(ref.string()));
  ASSERT_FALSE(stored.isNull()) << name << ": no reference picture; run once with QUANDOR_UPDATE_REFERENCES=1";
  stored = stored.convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(stored.size(), now.size()) << name;
  const std::size_t bytes = std::size_t(now.width()) * std::size_t(now.height()) * 4;
  std::vector<std::uint8_t> a, b;
  for (int y = 0; y < now.height(); ++y) {
    a.insert(a.end(), now.constScanLine(y), now.constScanLine(y) + now.width() * 4);
    b.insert(b.end(), stored.constScanLine(y), stored.constScanLine(y) + now.width() * 4);
  }
  ASSERT_EQ(a.size(), bytes);
  EXPECT_LT(differing_share(b, a, tolerance), share) << name;
}

class CubrixWindowTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
    quandor::hooks::install(nullptr);
    quandor::test::application();
    ui::qt::install_frame_ui();
    ui::qt::install_gl_view_windows();
    snapshot_services().set_clipboard_image = ui::qt::set_clipboard_image;
    InstallDisplayDialogRunner(&runner_);
    dir_ = fs::temp_directory_path() / ("cubrix_window_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    InstallDisplayDialogRunner(nullptr);
    snapshot_services() = SnapshotServices{};
    fs::remove_all(dir_);
    FrameTest::TearDown();
  }
  // Starts the program and shows its window at `width` x `height`.
  static void open_window(WindowApp& app, CMainFrame*& frame, QMainWindow*& window, int width, int height) {
    ASSERT_TRUE(app.InitInstance());
    frame = GetMainFrame();
    ASSERT_NE(frame, nullptr);
    window = ui::qt::main_window_of(*frame);
    ASSERT_NE(window, nullptr);
    window->resize(width, height);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  AcceptDefaults runner_;
  fs::path dir_;
};

TEST_F(CubrixWindowTest, DrivenThroughTheCommandTable) {
  WindowApp app;
  CMainFrame* frame = nullptr;
  QMainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_window(app, frame, window, 900, 700));
  QTest::qWait(100);
  // A reader's progress, reported through the hooks, reaches the frame's
  // status bar.
  ui::StatusBar* bar = frame->status_bar(59393);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(quandor::hooks::ui().show_progress(40), 0);
  EXPECT_EQ(bar->pane(1).progress_blocks, 8);
  EXPECT_EQ(bar->GetPaneText(2), "40%");
  EXPECT_EQ(quandor::hooks::ui().clear_progress(), 0);
  EXPECT_EQ(bar->GetPaneText(2), "");
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->view_window(), nullptr);
  std::vector<std::uint8_t> probe;
  int w = 0, h = 0;
  if (!view->ReadImage(&probe, &w, &h)) GTEST_SKIP() << "no OpenGL context on this display";

  // The menus and buttons settle their states at idle.
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->command_state(32794).enabled);  // no dataset yet
  ASSERT_TRUE(frame->user_command(32853));             // Dataset > Test Dataset
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->command_state(32794).enabled);
  ASSERT_TRUE(frame->user_command(32794));  // Display > New Isosurface
  EXPECT_EQ(runner_.runs, 1);
  Dataset* ds = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
  ASSERT_NE(ds->displays, nullptr);
  EXPECT_EQ(ds->displays->kind, kDisplayIsosurface);
  ASSERT_TRUE(frame->user_command(32876));  // fit
  ASSERT_TRUE(frame->user_command(32869));  // rotate: standard view 5
  EXPECT_EQ(view->standard_view_checks[0], 1);
  view->view_object().SetDistanceFactor(0.8, 1);  // zoom, as the orientation tool does
  view->Render();
  QTest::qWait(50);

  std::vector<std::uint8_t> shown;
  ASSERT_TRUE(view->ReadImage(&shown, &w, &h));
  ASSERT_EQ(shown.size(), std::size_t(w) * std::size_t(h) * 4);

  // The same scene drawn headless.
  // Qt may leave the widget's context current after a paint.
  if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
  std::string why;
  std::unique_ptr<quandor::gl::ViewSurface> surface = quandor::gl::make_headless_surface(w, h, &why);
  ASSERT_NE(surface, nullptr) << why << " (" << w << " x " << h << ")";
  {
    COglView reference;
    reference.Init(nullptr, surface.get());
    reference.FitToCurrentDataset();
    reference.SetStandardView(5, 1, 1);
    reference.SetDistanceFactor(0.8, 1);
    reference.RenderFrame();
    EXPECT_LT(differing_share(reference.ReadImage(), shown, 8), 0.01);
  }

  // Stored reference of the isosurface, once isosurfaces draw.
  if (quandor::display::draw_slot(kDisplayIsosurface, 0) != nullptr) {
    const fs::path ref = fs::path(QUANDOR_SOURCE_DIR) / "tests/app/frame/data/isosurface_view5.png";
    QImage now(shown.data(), w, h, QImage::Format_RGBA8888);
    if (std::getenv("QUANDOR_UPDATE_REFERENCES")) {
      fs::create_directories(ref.parent_path());
      now.save(QString::fromStdString(ref.string()));
    }
    QImage stored(QString::fromStdString(ref.string()));
    ASSERT_FALSE(stored.isNull()) << "no reference picture; run once with QUANDOR_UPDATE_REFERENCES=1";
    stored = stored.convertToFormat(QImage::Format_RGBA8888).scaled(w, h);
    std::vector<std::uint8_t> want(stored.constBits(), stored.constBits() + std::size_t(w) * std::size_t(h) * 4);
    EXPECT_LT(differing_share(want, shown, 12), 0.02);
  }

  // Snapshot (32902) to TIFF and BMP: the tools read back the window's
  // pixels without the outer rows and columns.
  const Picture expected = inner(shown, w, h);
  struct Case {
    int format;
    const char* name;
    const char* reader;
  };
  for (Case c : {Case{5, "view.tif", "tifftopnm"}, Case{4, "lzw.tif", "tifftopnm"}, Case{0, "view.bmp", "bmptopnm"}}) {
    InitSnapshotSettings(&g_snapshotSettings);
    g_snapshotSettingsReady = 1;
    g_snapshotSettings.format = c.format;
    g_snapshotSettings.auto_number = 0;
    g_snapshotSettings.path = (dir_ / c.name).string();
    ASSERT_TRUE(frame->user_command(32902)) << c.name;
    ASSERT_TRUE(fs::exists(g_snapshotSettings.path)) << c.name;
    Picture got;
    ASSERT_TRUE(read_ppm_from(std::string(c.reader) + " '" + g_snapshotSettings.path + "' 2>/dev/null", &got))
        << c.name;
    EXPECT_EQ(got.w, expected.w);
    EXPECT_EQ(got.h, expected.h);
    EXPECT_TRUE(got.rgb == expected.rgb) << c.name;
  }
  // tiffinfo sees the LZW compression of format 4.
  {
    FILE* p = ::popen(("tiffinfo '" + (dir_ / "lzw.tif").string() + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string info;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) info += buf;
    ::pclose(p);
    EXPECT_NE(info.find("LZW"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: " + std::to_string(w - 1)), std::string::npos) << info;
  }

  // Copy (57634): the clipboard holds the picture.
  ASSERT_TRUE(frame->user_command(57634));
  std::vector<std::uint8_t> clip;
  int cw = 0, ch = 0;
  ASSERT_TRUE(ui::qt::clipboard_image(&clip, &cw, &ch));
  EXPECT_EQ(cw, w);
  EXPECT_EQ(ch, h);
  EXPECT_LT(differing_share(clip, shown, 0), 0.001);

  // Printing writes a page of PDF.
  const std::string pdf = (dir_ / "view.pdf").string();
  g_writePdfImage = ui::qt::write_pdf_image;
  EXPECT_TRUE(view->PrintToPdf(pdf));
  std::ifstream in(pdf, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  g_writePdfImage = nullptr;

  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace

namespace {

// The toolbars as a user meets them: all four shown, buttons with theme
// icons or their text (never a command id), the states settled after
// start-up and after a command the program sends itself (no input
// needed), and the pointer over a button puts its prompt in the status
// bar, without hiding what a command showed there meanwhile.
TEST_F(CubrixWindowTest, ToolbarsAsAUserMeetsThem) {
  // A registry of its own: the bars' stored states are the defaults.
  const fs::path registry = dir_ / "registry";
  const char* old_root = std::getenv("QUANDOR_REGISTRY_ROOT");
  const std::string saved_root = old_root ? old_root : "";
  ::setenv("QUANDOR_REGISTRY_ROOT", registry.c_str(), 1);
  WindowApp app;
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = GetMainFrame();
  ASSERT_NE(frame, nullptr);
  QMainWindow* window = ui::qt::main_window_of(*frame);
  ASSERT_NE(window, nullptr);
  window->resize(1400, 900);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(50);
  int icons = 0;
  for (int bar_id : {kIdToolBar, kIdViewControlBar, kIdGraphicsBar, kIdUtilityBar}) {
    QToolBar* bar = ui::qt::toolbar_widget(*frame, bar_id);
    ASSERT_NE(bar, nullptr) << bar_id;
    EXPECT_TRUE(frame->tool_bar(bar_id)->visible()) << bar_id;
    EXPECT_TRUE(bar->isVisible()) << bar_id;
    for (QAction* a : bar->actions()) {
      if (a->isSeparator() || qobject_cast<QWidgetAction*>(a)) continue;
      bool number = false;
      a->text().toInt(&number);
      EXPECT_FALSE(number) << "a button reads " << a->text().toStdString();
      EXPECT_FALSE(a->text().isEmpty() && a->icon().isNull()) << bar_id;
      if (!a->icon().isNull()) ++icons;
    }
  }
  EXPECT_GE(icons, 10);  // the file, copy, print, fit, snapshot and preferences buttons at least

  // A command the program sends itself (as --test-dataset does from a
  // timer): the buttons follow without any input.
  auto action = [&](int bar_id, int id) -> QAction* {
    QToolBar* bar = ui::qt::toolbar_widget(*frame, bar_id);
    for (QAction* a : bar->actions())
      if (QWidget* w = bar->widgetForAction(a); w && a->toolTip() == QString::fromStdString(frame->command_prompt(id)))
        return a;
    return nullptr;
  };
  QAction* fit = action(kIdViewControlBar, 32876);
  ASSERT_NE(fit, nullptr);
  EXPECT_FALSE(fit->isEnabled());
  ASSERT_TRUE(frame->route_command(32853));  // the test dataset
  QTest::qWait(100);
  EXPECT_TRUE(fit->isEnabled());

  // Hovering: the prompt, then the old text when the pointer leaves.
  ui::StatusBar* status = frame->status_bar(ui::kIdViewStatusBar);
  ASSERT_NE(status, nullptr);
  const std::string before = status->GetPaneText(0);
  QToolBar* tools = ui::qt::toolbar_widget(*frame, kIdToolBar);
  QWidget* new_button = tools->widgetForAction(tools->actions().front());
  ASSERT_NE(new_button, nullptr);
  // The pointer's entry and exit as events to the button (the real
  // pointer may be over another program's window on a shared display).
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), new_button->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(new_button, &enter);
  EXPECT_EQ(status->GetPaneText(0), frame->CommandStatusPrompt(57600));
  EXPECT_FALSE(status->GetPaneText(0).empty());
  EXPECT_NE(status->GetPaneText(0), before);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(new_button, &leave);
  EXPECT_EQ(status->GetPaneText(0), before);
  // A button whose command tells the user what to do next (the light
  // click mode: click in a view): its text outlives the pointer leaving
  // the button on the way to the view, and the next hover brings it back.
  QAction* light = action(kIdViewControlBar, 32885);
  ASSERT_NE(light, nullptr);
  QToolBar* view_bar = ui::qt::toolbar_widget(*frame, kIdViewControlBar);
  QWidget* light_button = view_bar->widgetForAction(light);
  ASSERT_NE(light_button, nullptr);
  frame->UpdateCommandUi();
  ASSERT_TRUE(light->isEnabled());
  QEnterEvent enter_light(QPointF(2, 2), QPointF(2, 2), light_button->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(light_button, &enter_light);
  EXPECT_EQ(status->GetPaneText(0), frame->CommandStatusPrompt(32885));
  light->trigger();
  const std::string instruction = "Click in a view to set the light direction.";
  EXPECT_EQ(status->GetPaneText(0), instruction);
  QApplication::sendEvent(light_button, &leave);
  EXPECT_EQ(status->GetPaneText(0), instruction);
  QApplication::sendEvent(new_button, &enter);
  QApplication::sendEvent(new_button, &leave);
  EXPECT_EQ(status->GetPaneText(0), instruction);
  light->trigger();  // the mode off again
  for (int id : {32788, 32810, 32835})
    EXPECT_EQ(frame->CommandStatusPrompt(id).find("not available"), std::string::npos) << id;
  frame->UpdateCommandUi();
  app.ExitInstance();
  app.destroy_main_frame();
  if (old_root)
    ::setenv("QUANDOR_REGISTRY_ROOT", saved_root.c_str(), 1);
  else
    ::unsetenv("QUANDOR_REGISTRY_ROOT");
}

}  // namespace

namespace {

// Screenshots as a user meets them, compared with the pictures kept in
// data/: the main window with the test dataset and an isosurface, the
// Isosurface dialog, the Gridding window.
TEST_F(CubrixWindowTest, ScreenshotsLikeTheReferences) {
  const fs::path registry = dir_ / "registry";
  const char* old_root = std::getenv("QUANDOR_REGISTRY_ROOT");
  const std::string saved_root = old_root ? old_root : "";
  ::setenv("QUANDOR_REGISTRY_ROOT", registry.c_str(), 1);
  WindowApp app;
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = GetMainFrame();
  ASSERT_NE(frame, nullptr);
  QMainWindow* window = ui::qt::main_window_of(*frame);
  ASSERT_NE(window, nullptr);
  window->move(0, 0);
  window->resize(1000, 700);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(100);
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  std::vector<std::uint8_t> probe;
  int w = 0, h = 0;
  if (!view->ReadImage(&probe, &w, &h)) GTEST_SKIP() << "no OpenGL context on this display";

  ASSERT_TRUE(frame->user_command(32853));  // Dataset > Test Dataset
  ASSERT_TRUE(frame->user_command(32794));  // Display > New Isosurface (defaults)
  ASSERT_TRUE(frame->user_command(32876));  // fit
  frame->UpdateCommandUi();
  QTest::qWait(200);
  expect_like_reference(window->grab().toImage(), "main_window.png");

  // The Isosurface dialog, opened for real on the isosurface.
  InstallDisplayDialogs();
  int dialogs = 0;
  ui::ModalDriver old_driver = ui::set_modal_driver([&](ui::Dialog& d) {
    if (d.template_id() != 171) return;
    ++dialogs;
    QWidget* widget = ui::qt::widget_of(d);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QTest::qWait(100);
    expect_like_reference(widget->grab().toImage(), "isosurface_dialog.png");
    d.EndDialog(ui::kIdCancel);
  });
  ASSERT_TRUE(frame->user_command(32794));
  ui::set_modal_driver(std::move(old_driver));
  InstallDisplayDialogRunner(&runner_);
  EXPECT_EQ(dialogs, 1);

  // The Gridding window (modeless).
  ASSERT_TRUE(frame->user_command(32901));
  QWidget* gridding = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == QStringLiteral("Gridding")) gridding = top;
  ASSERT_NE(gridding, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(gridding));
  QTest::qWait(100);
  expect_like_reference(gridding->grab().toImage(), "gridding_window.png");
  gridding->close();
  QTest::qWait(50);

  app.ExitInstance();
  app.destroy_main_frame();
  if (old_root)
    ::setenv("QUANDOR_REGISTRY_ROOT", saved_root.c_str(), 1);
  else
    ::unsetenv("QUANDOR_REGISTRY_ROOT");
}

}  // namespace

namespace {

// Volume Cut as a user meets it: after a cut and OK the toolbar's dataset
// box lists the kept mesh and shows it, and what the cut left in the status
// bar gives way to Ready when the next command is chosen.
TEST_F(CubrixWindowTest, TheDatasetBoxAndTheStatusBarAfterAVolumeCut) {
  WindowApp app;
  CMainFrame* frame = nullptr;
  QMainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_window(app, frame, window, 900, 700));
  ASSERT_TRUE(frame->user_command(32853));  // Dataset > Test Dataset
  int cuts = 0;
  ui::ModalDriver old_driver = ui::set_modal_driver([&](ui::Dialog& d) {
    if (d.template_id() != CVolumeCutDlg::IDD) return;
    ++cuts;
    d.item(CVolumeCutDlg::kIdcCut).user_click();
    d.item(ui::kIdOk).user_click();
  });
  ASSERT_TRUE(frame->user_command(32807));  // Volume Cut, Cut, OK
  ui::set_modal_driver(std::move(old_driver));
  EXPECT_EQ(cuts, 1);
  QTest::qWait(50);
  ui::ToolbarCombo* box = frame->tool_bar(kIdToolBar)->combo(kIdDatasetCombo);
  ASSERT_NE(box, nullptr);
  // The lattice (its name counts the test datasets made so far) and the mesh.
  ASSERT_EQ(box->items().size(), 2u);
  EXPECT_EQ(box->items()[1].rfind("Test Dataset ", 0), 0u);
  ASSERT_GE(box->GetCurSel(), 0);
  EXPECT_EQ(box->items()[std::size_t(box->GetCurSel())], "Irreg1");
  ui::StatusBar* status = frame->status_bar(ui::kIdViewStatusBar);
  ASSERT_NE(status, nullptr);
  // A conversion stopped by the user says so; the next command says Ready.
  ShowStatus(kStatusStopped, kShowStatusBar);
  EXPECT_EQ(status->GetPaneText(0), "The operation was stopped.");
  ASSERT_TRUE(frame->user_command(32853));
  EXPECT_EQ(status->GetPaneText(0), "Ready");
  app.ExitInstance();
  app.destroy_main_frame();
}

// Import Survey File stays open after Import: the toolbar's dataset box
// shows each dataset as it is imported, not only once the dialog closes.
TEST_F(CubrixWindowTest, TheDatasetBoxShowsEachSurveyImportWhileTheDialogStaysOpen) {
  WindowApp app;
  CMainFrame* frame = nullptr;
  QMainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_window(app, frame, window, 900, 700));
  ui::ToolbarCombo* box = frame->tool_bar(kIdToolBar)->combo(kIdDatasetCombo);
  ASSERT_NE(box, nullptr);
  const std::string file = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/survey/data/good.adf";
  std::vector<std::string> shown;
  ui::ModalDriver old_driver = ui::set_modal_driver([&](ui::Dialog& d) {
    if (d.template_id() != CAdfImportDlg::IDD) return;
    auto type = [&d](int id, const std::string& text) {
      d.item(id).user_focus();
      d.item(id).user_type(text);
    };
    for (const char* name : {"north", "south"}) {
      type(CAdfImportDlg::kIdcFile, file);
      type(CAdfImportDlg::kIdcName, name);
      d.item(CAdfImportDlg::kIdcImport).user_click();
      QTest::qWait(50);
      shown.push_back(box->GetCurSel() >= 0 ? box->GetLBText(box->GetCurSel()) : "");
    }
    d.item(ui::kIdCancel).user_click();
  });
  ASSERT_TRUE(frame->user_command(32897));  // File > Import Survey File
  ui::set_modal_driver(std::move(old_driver));
  EXPECT_EQ(shown, (std::vector<std::string>{"north", "south"}));
  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace

namespace {

// Every command a user chooses through a menu item says Ready where the
// last command left its ending ("The operation was stopped."), whichever
// window carries it out: the main frame (Move Dataset), the view (Fit to
// Dataset, View 1) or the document (Test Dataset).
TEST_F(CubrixWindowTest, TheStoppedTextGivesWayToEveryMenuCommand) {
  WindowApp app;
  CMainFrame* frame = nullptr;
  QMainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_window(app, frame, window, 900, 700));
  ASSERT_TRUE(frame->user_command(32853));  // Dataset > Test Dataset
  ui::StatusBar* status = frame->status_bar(ui::kIdViewStatusBar);
  ASSERT_NE(status, nullptr);
  struct Case {
    int id;
    const char* what;
  } const cases[] = {
      {32833, "Move Dataset"}, {32876, "Fit to Dataset"}, {32871, "View 1"}, {32853, "Test Dataset"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame->UpdateCommandUi();
    QAction* item = ui::qt::menu_action(*frame, c.id);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    ShowStatus(kStatusStopped, kShowStatusBar);
    ASSERT_EQ(status->GetPaneText(0), "The operation was stopped.");
    item->trigger();
    EXPECT_EQ(status->GetPaneText(0), "Ready");
    if (auto* move = dynamic_cast<CMoveDatasetDlg*>(frame->move_window)) move->OnCancel();
    QTest::qWait(20);
  }
  EXPECT_EQ(frame->move_window, nullptr);
  app.ExitInstance();
  app.destroy_main_frame();
}

// The View menu's eight standard views are one choice: every item shows
// its check box from the start, the current view (7 in a new window)
// checked, and choosing another moves the check.
TEST_F(CubrixWindowTest, TheStandardViewsAreCheckableFromTheStart) {
  WindowApp app;
  CMainFrame* frame = nullptr;
  QMainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_window(app, frame, window, 900, 700));
  ASSERT_TRUE(frame->user_command(32853));  // Dataset > Test Dataset
  QTest::qWait(50);
  const int views[8] = {32871, 32872, 32874, 32875, 32869, 32870, 32887, 32889};  // View 1 ... 8
  auto expect_checked = [&](int current) {
    for (int v = 0; v < 8; ++v) {
      QAction* item = ui::qt::menu_action(*frame, views[v]);
      ASSERT_NE(item, nullptr) << "View " << v + 1;
      EXPECT_TRUE(item->isCheckable()) << "View " << v + 1;
      EXPECT_EQ(item->isChecked(), v + 1 == current) << "View " << v + 1;
    }
  };
  frame->UpdateCommandUi();
  expect_checked(7);
  ui::qt::menu_action(*frame, 32871)->trigger();  // View 1
  frame->UpdateCommandUi();
  expect_checked(1);
  ui::qt::menu_action(*frame, 32889)->trigger();  // View 8
  frame->UpdateCommandUi();
  expect_checked(8);
  app.ExitInstance();
  app.destroy_main_frame();
}

// A command chosen from a menu runs with the menu gone from the screen:
// before Volume Cut converts the lattice (the stop window showing), the
// frame has painted over the place of the closed Analysis menu. What the
// screen shows there while the command runs is read back from the X
// server and compared with the frame as it was before the menu opened.
TEST_F(CubrixWindowTest, TheMenuIsGoneFromTheScreenWhenItsCommandRuns) {
  WindowApp app;
  CMainFrame* frame = nullptr;
  QMainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_window(app, frame, window, 900, 700));
  window->move(0, 0);
  ASSERT_TRUE(frame->user_command(32853));  // Dataset > Test Dataset
  frame->UpdateCommandUi();
  QScreen* screen = window->screen();
  ASSERT_NE(screen, nullptr);
  auto grab = [&](const QRect& r) {
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(
        QImage::Format_RGB32);
  };
  // The frame once its picture has stopped changing (on a loaded machine
  // the views may take a while to show theirs).
  const QRect frame_rect(window->mapToGlobal(QPoint(0, 0)), window->size());
  QImage before = grab(frame_rect);
  for (int tries = 0; tries < 50; ++tries) {
    QTest::qWait(100);
    QImage now = grab(frame_rect);
    if (now == before) break;
    before = now;
  }
  ASSERT_FALSE(before.isNull());

  QAction* cut = ui::qt::menu_action(*frame, 32807);  // Analysis > Volume Cut
  ASSERT_NE(cut, nullptr);
  ASSERT_TRUE(cut->isEnabled());
  QMenu* menu = nullptr;
  QAction* title = nullptr;
  for (QAction* top : window->menuBar()->actions())
    if (top->menu() && top->menu()->actions().contains(cut)) {
      menu = top->menu();
      title = top;
    }
  ASSERT_NE(menu, nullptr);
  window->menuBar()->setActiveAction(title);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QTest::qWait(200);
  const QRect menu_rect = menu->geometry().intersected(frame_rect);
  ASSERT_FALSE(menu_rect.isEmpty());

  // The command itself only looks at the screen where the menu was.
  ui::Document* doc = frame->GetActiveDocument();
  ASSERT_NE(doc, nullptr);
  const QImage was = before.copy(menu_rect.translated(-frame_rect.topLeft()));
  auto count_differing = [&](const QImage& during) {
    int differing = 0;
    for (int y = 0; y < was.height(); ++y)
      for (int x = 0; x < was.width(); ++x) {
        const QRgb a = was.pixel(x, y), b = during.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > 16 || std::abs(qGreen(a) - qGreen(b)) > 16 ||
            std::abs(qBlue(a) - qBlue(b)) > 16)
          ++differing;
      }
    return differing;
  };
  // Inside the command no event is handled, so what is on the screen there
  // is what the command started with; the views' pictures travel to the
  // display server on a connection of their own, so the screen is read
  // again for up to two seconds while it still differs.
  QImage during;
  int differing = -1;
  doc->on_command(32807, [&] {
    for (int tries = 0; tries < 40; ++tries) {
      during = grab(menu_rect);
      if (during.size() != was.size()) return;
      differing = count_differing(during);
      if (double(differing) / double(was.width() * was.height()) < 0.02) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  menu->setActiveAction(cut);
  QTest::keyClick(menu, Qt::Key_Return);
  ASSERT_FALSE(during.isNull());
  ASSERT_EQ(during.size(), menu_rect.size());
  EXPECT_LT(double(differing) / double(was.width() * was.height()), 0.02)
      << differing << " of " << was.width() * was.height() << " pixels differ where the menu was";
  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace

namespace {

// The mouse and the keys on the view window: the test dataset with an
// isosurface, turned by a left drag, moved across by a middle drag, zoomed
// by the wheel and by Ctrl with a right drag, turned, moved and zoomed by
// the keys; many motions sent at once are drawn as few frames; a tool open
// keeps the mouse; the picture shown after the motions is the picture of
// the camera they made.
// What the view's camera is.
struct Camera {
  double azimuth, declination, distance, vrp[3];
};

Camera camera_of(const COglView& v) {
  return {v.camera_azimuth_deg, v.camera_declination_deg, v.camera_distance, {v.vrp[0], v.vrp[1], v.vrp[2]}};
}

// A turn of the wheel by `delta` over `w` at `at`.
void wheel(QWidget* w, QPoint at, int delta) {
  QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

TEST_F(CubrixWindowTest, MouseAndKeysTurnMoveAndZoomTheView) {
  WindowApp app;
  CMainFrame* frame = nullptr;
  QMainWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_window(app, frame, window, 800, 600));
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
  const double upright = std::sin(v.camera_declination) >= 0 ? 1 : -1;
  EXPECT_NEAR(v.camera_azimuth_deg, std::fmod(before.azimuth + CQuvaView::kKeyTurnDegrees * upright + 360, 360), 1e-9);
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

}  // namespace
