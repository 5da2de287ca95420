// The workspace commands and the scattered-point import dialog in real
// windows (run under a display, e.g. xvfb-run): the program started on the
// example workspace shows it; the import dialog opens as a window with its
// multi-column list and closes; New (answered No) empties the views; the
// example opened again through the document shows the same picture; a
// turned view saved with the workspace comes back in its window.
#include <QMainWindow>
#include <QOpenGLContext>
#include <QTest>
#include <QWidget>
#include <filesystem>

#include "app/main_frame.h"
#include "app/quva_app.h"
#include "app/quva_view.h"
#include "display/display_kinds.h"
#include "exchange/ui/point_import_dialog.h"
#include "exchange/ui/workspace_commands.h"
#include "exchange/workspace/workspace_file.h"
#include "shading/color_table_file.h"
#include "frame_fixture.h"
#include "platform/ui/frame/qt/frame_qt.h"
#include "platform/ui/frame/qt/windowed.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/program_texts.h"
#include "tests/support/qt_test_app.h"
#include "views/views.h"

namespace fs = std::filesystem;
namespace ui = quandor::ui;

namespace {

class ExampleApp : public CQuvaApp {
 public:
  explicit ExampleApp(std::string file) : CQuvaApp(std::move(file)) {}
  bool LoadLanguage() override { return true; }  // the test's bundle is in force
  void FreeLanguage() override {}
  void StartInterrupt() override {}
  void StopInterrupt() override {}
};

// Share of pixels that are not the background (black).
double lit_share(const std::vector<std::uint8_t>& rgba) {
  if (rgba.empty()) return 0.0;
  std::size_t lit = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) > 16;
  return double(lit) / double(rgba.size() / 4);
}

class WorkspaceWindowTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
    quandor::test::application();
    ui::qt::install_frame_ui();
    ui::qt::install_gl_view_windows();
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    FrameTest::TearDown();
  }
  // The program started on the shipped example, its window `width` x
  // `height` on the screen.
  static void open_example(ExampleApp& app, CMainFrame*& frame, int width, int height) {
    ASSERT_TRUE(app.InitInstance());
    frame = GetMainFrame();
    ASSERT_NE(frame, nullptr);
    QMainWindow* window = ui::qt::main_window_of(*frame);
    ASSERT_NE(window, nullptr);
    window->resize(width, height);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(100);
  }
  const std::string example_ = (fs::path(QUANDOR_SOURCE_DIR) / "examples/dome/example.qux").string();
};

TEST_F(WorkspaceWindowTest, ExampleOpensAndTheCommandsRunInWindows) {
  const std::string& example = example_;
  ExampleApp app(example);
  CMainFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_example(app, frame, 800, 600));
  EXPECT_EQ(frame->GetActiveDocument()->GetTitle(), "example.qux");
  Workspace* ws = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_workspace(&ws, &code), kStatusSuccess);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->ndatasets, 2);  // the samples and the volume
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  std::vector<std::uint8_t> shown;
  int w = 0, h = 0;
  if (!view->ReadImage(&shown, &w, &h)) GTEST_SKIP() << "no OpenGL context on this display";
  view->Render();
  QTest::qWait(50);
  ASSERT_TRUE(view->ReadImage(&shown, &w, &h));
  EXPECT_GT(lit_share(shown), 0.1) << "the example is drawn";

  // The import dialog (32866) opens as a real window with its list.
  frame->UpdateCommandUi();
  EXPECT_TRUE(frame->command_state(32866).enabled);
  int opened = 0;
  ui::set_modal_driver([&](ui::Dialog& d) {
    ++opened;
    EXPECT_EQ(d.template_id(), CScatterImportDlg::IDD);
    QWidget* widget = ui::qt::widget_of(d);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(d.item(CScatterImportDlg::kAdd).enabled());
    EXPECT_FALSE(d.item(CScatterImportDlg::kImport).enabled());
    d.item(ui::kIdCancel).user_click();
  });
  ASSERT_TRUE(frame->user_command(32866));
  EXPECT_EQ(opened, 1);
  ui::set_modal_driver(nullptr);

  // New (57600), answered No: the views are empty and the title is the
  // default one.
  hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
  quandor::hooks::install(&hooks_);
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->user_command(57600));
  ws = nullptr;
  VMget_workspace(&ws, &code);
  EXPECT_EQ(ws, nullptr);
  EXPECT_EQ(frame->GetActiveDocument()->GetTitle(), "default.qux");
  view->Render();
  QTest::qWait(50);
  ASSERT_TRUE(view->ReadImage(&shown, &w, &h));
  EXPECT_LT(lit_share(shown), 0.02) << "nothing but the axes' marker is left";

  // The example again, as a dropped file opens.
  ASSERT_NE(app.OpenDocumentFile(example), nullptr);
  ASSERT_EQ(VMget_workspace(&ws, &code), kStatusSuccess);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->ndatasets, 2);
  app.ExitInstance();
  app.destroy_main_frame();
}

// The view turned and zoomed by its keys, its window moved and sized,
// the workspace saved with its views; New; the workspace opened again:
// the window where it was and the picture as it was, to the pixel.
TEST_F(WorkspaceWindowTest, ATurnedViewAndItsWindowComeBackWithTheWorkspace) {
  ExampleApp app(example_);
  CMainFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_example(app, frame, 900, 700));
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  std::vector<std::uint8_t> shown;
  int w = 0, h = 0;
  if (!view->ReadImage(&shown, &w, &h)) GTEST_SKIP() << "no OpenGL context on this display";
  view->GetParentFrame()->move_window({20, 10, 520, 390});
  QTest::qWait(100);
  view->OnKey(ui::ViewKey::kLeft, 0);
  view->OnKey(ui::ViewKey::kUp, 0);
  view->OnKey(ui::ViewKey::kPlus, 0);
  view->Render();
  QTest::qWait(50);
  ASSERT_TRUE(view->ReadImage(&shown, &w, &h));
  const ui::Rect placed = view->GetParentFrame()->window_rect();
  const double azimuth = view->view_object().camera_azimuth_deg;
  // What Save As writes (the commands take the views' records first).
  const fs::path dir = fs::temp_directory_path() / ("kept_view_window_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string saved = (dir / "turned.qux").string();
  VMws_views().views = quandor::views::view_records();
  ASSERT_EQ(VMws_views().views.size(), 1u);
  // The colour-table question that follows a save with user shaders is
  // answered Cancel.
  struct Cancel : ColorTableFileChooser {
    bool choose(bool, const std::string&, std::string&, int&) override { return false; }
    bool confirm_existing(const std::string&, int) override { return false; }
  } cancel;
  InstallColorTableFileChooser(&cancel);
  ASSERT_EQ(VMws_save(saved.c_str()), kStatusSuccess);
  InstallColorTableFileChooser(nullptr);
  hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
  quandor::hooks::install(&hooks_);
  int st = 0;
  ASSERT_EQ(OnNewWorkspace(1, &st), kStatusSuccess);
  // Elsewhere and turned back in the meantime.
  view->GetParentFrame()->move_window({0, 0, 300, 200});
  view->OnCommand(32887);
  QTest::qWait(100);
  ASSERT_EQ(OpenWorkspaceFile(saved, &st), kStatusSuccess);
  QTest::qWait(150);
  EXPECT_EQ(view->GetParentFrame()->window_rect().left, placed.left);
  EXPECT_EQ(view->GetParentFrame()->window_rect().top, placed.top);
  EXPECT_EQ(view->GetParentFrame()->window_rect().width(), placed.width());
  EXPECT_EQ(view->GetParentFrame()->window_rect().height(), placed.height());
  EXPECT_EQ(view->view_object().camera_azimuth_deg, azimuth);
  std::vector<std::uint8_t> again;
  int w2 = 0, h2 = 0;
  ASSERT_TRUE(view->ReadImage(&again, &w2, &h2));
  ASSERT_EQ(w2, w);
  ASSERT_EQ(h2, h);
  EXPECT_TRUE(again == shown) << "the picture as it was before the save";
  fs::remove_all(dir);
  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace
