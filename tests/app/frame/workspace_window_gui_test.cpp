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
#include <fstream>
#include <sstream>

#include "app/main_frame.h"
#include "app/quva_app.h"
#include "app/quva_view.h"
#include "display/display_kinds.h"
#include "exchange/ui/point_import_dialog.h"
#include "exchange/ui/workspace_commands.h"
#include "exchange/workspace/workspace_file.h"
#include "views/ogl_view_list.h"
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
  // What Save As writes to `path` (the commands take the views' records
  // first); the colour-table question that follows a save with user
  // shaders is answered Cancel.
  static void save_with_views(const std::string& path, std::size_t views = 1) {
    VMws_views().views = quandor::views::view_records();
    ASSERT_EQ(VMws_views().views.size(), views);
    struct Cancel : ColorTableFileChooser {
      bool choose(bool, const std::string&, std::string&, int&) override { return false; }
      bool confirm_existing(const std::string&, int) override { return false; }
    } cancel;
    InstallColorTableFileChooser(&cancel);
    const int saved = VMws_save(path.c_str());
    InstallColorTableFileChooser(nullptr);
    ASSERT_EQ(saved, kStatusSuccess);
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
  const fs::path dir = fs::temp_directory_path() / ("kept_view_window_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string saved = (dir / "turned.qux").string();
  ASSERT_NO_FATAL_FAILURE(save_with_views(saved));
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

// A workspace named when the program starts (the command line) puts its
// first view's window where it was saved, as Open Workspace does: the
// window is made after the workspace was read.
TEST_F(WorkspaceWindowTest, AWorkspaceOpenedWithTheProgramPlacesItsFirstWindow) {
  const fs::path dir = fs::temp_directory_path() / ("placed_first_window_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string saved = (dir / "placed.qux").string();
  ui::Rect placed;
  {
    ExampleApp app(example_);
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_example(app, frame, 900, 700));
    CQuvaView* view = GetActiveQuvaView();
    ASSERT_NE(view, nullptr);
    view->GetParentFrame()->move_window({30, 20, 630, 470});
    QTest::qWait(100);
    placed = view->GetParentFrame()->window_rect();
    ASSERT_EQ(placed.width(), 600);
    ASSERT_NO_FATAL_FAILURE(save_with_views(saved));
    ASSERT_TRUE(VMws_views().views[0].placed);
    app.ExitInstance();
    app.destroy_main_frame();
  }
  // A new start finds no workspace open.
  reset_model();
  ExampleApp again(saved);
  CMainFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_example(again, frame, 900, 700));
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  const ui::Rect now = view->GetParentFrame()->window_rect();
  EXPECT_EQ(now.left, placed.left);
  EXPECT_EQ(now.top, placed.top);
  EXPECT_EQ(now.width(), placed.width());
  EXPECT_EQ(now.height(), placed.height());
  again.ExitInstance();
  again.destroy_main_frame();
  fs::remove_all(dir);
}

// A view saved maximised comes back maximised, showing the same picture;
// a place saved on a larger screen, off the frame's client area now, is
// brought onto it. Windows shown as placed write no state line.
TEST_F(WorkspaceWindowTest, AMaximisedViewComesBackMaximisedAndAPlaceOffTheAreaComesOntoIt) {
  ExampleApp app(example_);
  CMainFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_example(app, frame, 900, 700));
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  std::vector<std::uint8_t> shown;
  int w = 0, h = 0;
  if (!view->ReadImage(&shown, &w, &h)) GTEST_SKIP() << "no OpenGL context on this display";
  ui::Window* child = view->GetParentFrame();
  child->move_window({20, 10, 420, 310});
  child->set_show_state(ui::kWindowMaximised);
  QTest::qWait(150);
  ASSERT_EQ(child->show_state(), ui::kWindowMaximised);
  view->OnKey(ui::ViewKey::kLeft, 0);
  view->Render();
  QTest::qWait(50);
  ASSERT_TRUE(view->ReadImage(&shown, &w, &h));
  const ui::Rect area = child->visible_area();
  ASSERT_GT(area.width(), 0);
  EXPECT_GT(w, 400) << "the maximised view is larger than its place";
  const fs::path dir = fs::temp_directory_path() / ("maximised_view_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string saved = (dir / "maximised.qux").string();
  ASSERT_NO_FATAL_FAILURE(save_with_views(saved));
  EXPECT_EQ(VMws_views().views[0].window_state, ui::kWindowMaximised);
  {
    std::ifstream in(saved);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("VIEW.STAT 1\n"), std::string::npos);
  }
  hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
  quandor::hooks::install(&hooks_);
  int st = 0;
  ASSERT_EQ(OnNewWorkspace(1, &st), kStatusSuccess);
  child->set_show_state(ui::kWindowNormal);
  child->move_window({0, 0, 300, 200});
  QTest::qWait(150);
  ASSERT_EQ(OpenWorkspaceFile(saved, &st), kStatusSuccess);
  QTest::qWait(200);
  EXPECT_EQ(child->show_state(), ui::kWindowMaximised);
  std::vector<std::uint8_t> again;
  int w2 = 0, h2 = 0;
  view->Render();
  QTest::qWait(50);
  ASSERT_TRUE(view->ReadImage(&again, &w2, &h2));
  ASSERT_EQ(w2, w);
  ASSERT_EQ(h2, h);
  EXPECT_TRUE(again == shown) << "the picture as it was before the save";

  // The same workspace with the window's place far beyond the area (a
  // larger screen): it opens in sight, as large as the area allows.
  VMws_views().views = quandor::views::view_records();
  ASSERT_EQ(VMws_views().views.size(), 1u);
  ViewRecord& r = VMws_views().views[0];
  r.window_state = ui::kWindowNormal;
  r.x = area.width() + 3000;
  r.y = area.height() + 2000;
  r.width = 640;
  r.height = area.height() + 500;
  const std::string far_place = (dir / "far.qux").string();
  ASSERT_EQ(VMws_save(far_place.c_str()), kStatusSuccess);
  ASSERT_EQ(OnNewWorkspace(1, &st), kStatusSuccess);
  ASSERT_EQ(OpenWorkspaceFile(far_place, &st), kStatusSuccess);
  QTest::qWait(200);
  EXPECT_EQ(child->show_state(), ui::kWindowNormal);
  const ui::Rect now = child->window_rect();
  EXPECT_GE(now.left, area.left);
  EXPECT_GE(now.top, area.top);
  EXPECT_LE(now.right, area.right);
  EXPECT_LE(now.bottom, area.bottom);
  EXPECT_EQ(now.width(), std::min(640, area.width()));
  EXPECT_EQ(now.height(), area.height());
  fs::remove_all(dir);
  app.ExitInstance();
  app.destroy_main_frame();
}

// A workspace of 1,000 views (the fuzz campaign's file, its dataset the
// example's volume) opens the first kMaxWorkspaceViews of them in windows
// and says how many it did not open; saved again, it keeps all 1,000, the
// ones not opened as they were read.
TEST_F(WorkspaceWindowTest, AThousandViewsOpenTheMostAWorkspaceOpensAndKeepTheRest) {
  ExampleApp app(example_);
  CMainFrame* frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_example(app, frame, 900, 700));
  const fs::path dir = fs::temp_directory_path() / ("many_views_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string text;
  {
    std::ifstream in(std::string(QUANDOR_SOURCE_DIR) + "/tests/app/frame/data/workspace-1000-views-abort.qux");
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  auto replace = [&text](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("DATASET.FILENAME vol.hdf", "DATASET.FILENAME " + (fs::path(QUANDOR_SOURCE_DIR) / "examples/dome/dome.hdf").string());
  replace("DISPLAY.SHADE_FIELD value", "DISPLAY.SHADE_FIELD porosity");
  const std::string many = (dir / "many.qux").string();
  std::ofstream(many) << text;
  // The records as the file gives them.
  ASSERT_EQ(VMws_load(many.c_str()), kStatusSuccess);
  const std::vector<ViewRecord> read = VMws_views().views;
  ASSERT_EQ(read.size(), 1000u);
  hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
  quandor::hooks::install(&hooks_);
  int st = 0;
  ASSERT_EQ(OnNewWorkspace(1, &st), kStatusSuccess);
  hooks_.boxes.clear();
  ASSERT_EQ(OpenWorkspaceFile(many, &st), kStatusSuccess);
  QTest::qWait(100);
  std::vector<ViewTableEntry> entries;
  COglViewList::CopyEntries(&entries, nullptr);
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(quandor::views::kMaxWorkspaceViews));
  EXPECT_EQ(quandor::views::views_not_opened().size(), 1000u - quandor::views::kMaxWorkspaceViews);
  ASSERT_EQ(hooks_.boxes.size(), 1u);
  EXPECT_EQ(hooks_.boxes[0].text, quandor::status::format_message(28877, "%d%d%d", 968, 1000, 32));
  // Saved again: every view, those not opened unchanged.
  const std::string again = (dir / "again.qux").string();
  ASSERT_NO_FATAL_FAILURE(save_with_views(again, 1000));
  ASSERT_EQ(VMws_load(again.c_str()), kStatusSuccess);
  const std::vector<ViewRecord>& kept = VMws_views().views;
  ASSERT_EQ(kept.size(), 1000u);
  for (std::size_t i = quandor::views::kMaxWorkspaceViews; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kept[i].id, read[i].id);
    EXPECT_EQ(kept[i].azimuth, read[i].azimuth);
    EXPECT_EQ(kept[i].declination, read[i].declination);
    EXPECT_EQ(kept[i].distance, read[i].distance);
    EXPECT_EQ(kept[i].field, read[i].field);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(kept[i].vrp[a], read[i].vrp[a]);
    EXPECT_EQ(kept[i].placed, read[i].placed);
  }
  fs::remove_all(dir);
  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace
