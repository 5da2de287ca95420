// Start-up and shutdown in their order with a fake platform (the headless
// frame backend, no language file, no threads), the main frame's bars and
// tool flags, and the windowed program without a display server.
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <cstdio>

#include "app/quva_app.h"
#include <cstring>
#include "model/workspace.h"
#include "model/grid.h"
#include "model/volume_io.h"
#include "model/test_dataset.h"
#include "display/display_record.h"
#include "display/lines/grid_lines.h"
#include "gridding/ui/gridding_dialogs.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/backend.h"
#include "shading/ui/name_conflict_dialog.h"
#include "app/quva_doc.h"
#include "app/quva_view.h"
#include "frame_fixture.h"
#include "renamed_workspace.h"
#include "tests/support/program_texts.h"
#include "model/status.h"
#include "platform/ui/frame/application.h"

namespace ui = quandor::ui;

namespace {

class FakeApp : public CQuvaApp {
 public:
  explicit FakeApp(bool language_ok, std::string file = {}) : CQuvaApp(std::move(file)), language_ok_(language_ok) {}
  bool LoadLanguage() override { return language_ok_; }
  void FreeLanguage() override { startup_log.emplace_back("fake-free-language"); }
  void StartInterrupt() override { startup_log.emplace_back("fake-interrupt"); }
  void StopInterrupt() override { startup_log.emplace_back("fake-stop-interrupt"); }
  void InitComponentCache() override { startup_log.emplace_back("fake-cache"); }
  void FreeComponentCache() override { startup_log.emplace_back("fake-free-cache"); }

 private:
  bool language_ok_;
};

class StartupTest : public FrameTest {};

// A workspace of one point dataset (site.qux naming site.xyz by its full
// path), in a folder of its own named `prefix` and the process id.
std::filesystem::path point_workspace_folder(const std::string& prefix) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "site.xyz") << "* X Y Z gold\n0 0 0 1\n1 0 0 2\n0 1 1 3\n";
  std::ofstream(dir / "site.qux") << "QUVA_WORKSPACE\n2\nDATASET\nDATASET.SRCPT.NCOLS 1\nDATASET.SRCPT.COL 1\n"
                                     "DATASET.SRCPT.COL_NAME gold\nDATASET.FILENAME "
                                  << (dir / "site.xyz").string() << "\nDATASET.ACTIVE_GC 0\nEND\n";
  return dir;
}

TEST_F(StartupTest, StepsRunInOrder) {
  FakeApp app(true);
  ASSERT_TRUE(app.InitInstance());
  const std::vector<std::string> expected = {"language", "splash",   "preferences",    "template",
                                             "frame",    "palette",  "core",           "document",
                                             "drop",     "interrupt", "fake-interrupt", "cache",
                                             "fake-cache", "hide-splash", "show"};
  EXPECT_EQ(app.startup_log, expected);
  EXPECT_EQ(g_splashWnd, nullptr);
  EXPECT_EQ(g_noPalette, 1);
  // The core start-up's texts, the last one the ready text.
  ASSERT_GE(hooks_.status_history.size(), 3u);
  EXPECT_EQ(hooks_.status_history[hooks_.status_history.size() - 3], "Starting Quandor...");
  EXPECT_EQ(hooks_.status_history.back(), "Ready");
  // The first document window, titled "default.qux" without a workspace.
  ui::MdiFrame* frame = app.main_frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->accepts_files());
  ASSERT_EQ(frame->children().size(), 1u);
  ASSERT_NE(GetActiveQuvaView(), nullptr);
  EXPECT_EQ(frame->GetActiveDocument()->GetTitle(), "default.qux");
  EXPECT_NE(dynamic_cast<CQuvaDoc*>(frame->GetActiveDocument()), nullptr);
  // Menu 224 is in force while the document is active.
  EXPECT_EQ(frame->current_menu_id(), 224);

  app.startup_log.clear();
  EXPECT_EQ(app.ExitInstance(), 0);
  const std::vector<std::string> exit_steps = {"exit-interrupt", "fake-stop-interrupt", "exit-cache",
                                               "fake-free-cache", "exit-language", "fake-free-language"};
  EXPECT_EQ(app.startup_log, exit_steps);
  app.destroy_main_frame();
}

TEST_F(StartupTest, HelpOfTheFrameOrTemplateOpensTheContents) {
  FakeApp app(true);
  struct Case {
    unsigned long data;
    unsigned command;
    unsigned long want_data;
    unsigned want_command;
  };
  for (Case c : {Case{0x20080, 1, 0, 3}, Case{0x20081, 1, 0, 3}, Case{0x200E0, 1, 0, 3}, Case{0x20090, 1, 0x20090, 1}}) {
    app.WinHelp(c.data, c.command);
    EXPECT_EQ(app.help_data, c.want_data);
    EXPECT_EQ(app.help_command, c.want_command);
  }
}

// File > Exit with a dataset loaded asks once whether to save the
// workspace: No ends the program, Cancel keeps it open, and so does Yes
// when Save As is cancelled (the status bar then says "Ready" again).
TEST_F(StartupTest, ExitAsksWhetherToSaveTheWorkspace) {
  struct Case {
    int answer;
    bool frame_gone;
  };
  for (const Case c : {Case{7, true}, Case{2, false}, Case{6, false}}) {
    SCOPED_TRACE(c.answer);
    FakeApp app(true);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.main_frame()->route_command(32853));  // the test dataset: something to lose
    hooks_.boxes.clear();
    hooks_.responder = [&](const quandor::hooks::HeadlessHooks::Box&) { return c.answer; };
    ui::headless_backend().file_requests.clear();
    app.main_frame()->route_command(ui::kIdAppExit);  // the file dialog, if any, is cancelled
    ASSERT_EQ(hooks_.boxes.size(), 1u);
    EXPECT_EQ(app.main_frame() == nullptr, c.frame_gone);
    EXPECT_EQ(ui::headless_backend().file_requests.size(), c.answer == 6 ? 1u : 0u);
    if (c.answer == 6) {
      EXPECT_EQ(hooks_.status_history.back(), "Ready");
    }
    hooks_.responder = nullptr;
    app.ExitInstance();
    app.destroy_main_frame();
  }
}

// The program asks name conflicts in the dialog (template 175), not with
// the stand-in that answers Cancel unseen: the user sees the clashing name
// and picks, here, a new name.
TEST_F(StartupTest, NameConflictsAreAskedInTheDialog) {
  FakeApp app(true);
  ASSERT_TRUE(app.InitInstance());
  int opened = 0;
  std::string shown_name;
  bool shader_choices_shown = true;
  ui::ModalDriver previous = ui::set_modal_driver([&](ui::Dialog& d) {
    if (d.template_id() != 175) return;
    ++opened;
    shown_name = d.GetDlgItemText(1008);
    shader_choices_shown = d.GetDlgItem(1005)->visible();
    d.GetDlgItem(1003)->user_click();
    d.GetDlgItem(1007)->user_type("beta");
    d.GetDlgItem(1)->user_click();
  });
  CNameConflictDlg dlg(nullptr, 1);
  dlg.m_existingName = "alpha";
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(shown_name, "alpha");
  EXPECT_FALSE(shader_choices_shown);  // the dataset form has no "all" choices
  EXPECT_EQ(dlg.m_choice, kConflictRename);
  EXPECT_EQ(dlg.m_newName, "beta");
  ui::set_modal_driver(previous);
  app.ExitInstance();
  app.destroy_main_frame();
}

// A volume file whose dataset's name is taken: the dialog offers a free
// name to rename it to; a taken name typed instead is refused with a
// message and the question is asked again; the offered name loads it.
TEST_F(StartupTest, AVolumeFileUnderATakenNameIsOfferedAFreeName) {
  namespace fs = std::filesystem;
  FakeApp app(true);
  ASSERT_TRUE(app.InitInstance());
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMget_current_dataset(&ds, nullptr), kStatusSuccess);
  const std::string first = ds->name;
  Dataset* other = nullptr;
  ASSERT_EQ(VMcreate_dataset(&other, (first + "_2").c_str(), "", kGridLinear, nullptr, 0, 1), kStatusSuccess);
  VMset_current_dataset(ds, nullptr);
  const fs::path file = fs::temp_directory_path() / ("taken_" + std::to_string(::getpid()) + ".hdf");
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(file.c_str(), ds, 1, 4, &status), kStatusSuccess);
  std::vector<std::string> offered;
  hooks_.boxes.clear();
  ui::ModalDriver previous = ui::set_modal_driver([&](ui::Dialog& d) {
    if (d.template_id() != 175) return;
    offered.push_back(d.GetDlgItemText(1007));
    d.GetDlgItem(1003)->user_click();
    // The taken name is refused and the question stays open, with the name
    // as typed; then the name offered is taken.
    d.GetDlgItem(1007)->user_type(first);
    d.GetDlgItem(1)->user_click();
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(hooks_.boxes.size(), 1u);
    EXPECT_EQ(d.GetDlgItemText(1007), first);
    d.GetDlgItem(1007)->user_type(first + "_3");
    d.GetDlgItem(1)->user_click();
  });
  EXPECT_EQ(LoadVolumeFile(file.c_str(), &status), kStatusSuccess);
  ui::set_modal_driver(previous);
  EXPECT_EQ(offered, (std::vector<std::string>{first + "_3"}));  // one question
  ASSERT_EQ(hooks_.boxes.size(), 1u);
  EXPECT_NE(hooks_.boxes[0].text.find("exists already"), std::string::npos) << hooks_.boxes[0].text;
  Workspace* ws = nullptr;
  ASSERT_EQ(VMget_workspace(&ws, nullptr), kStatusSuccess);
  EXPECT_EQ(ws->ndatasets, 3);
  Dataset* loaded = nullptr;
  EXPECT_EQ(VMfind_dataset(ws, (first + "_3").c_str(), 0, &loaded), 1);
  fs::remove(file);
  app.ExitInstance();
  app.destroy_main_frame();
}

// A workspace file dropped on the frame while a workspace with data is
// shown asks whether to save it, with Yes, No and Cancel. Cancel, or Yes
// with Save As cancelled, keeps the workspace and its datasets, loads
// nothing and opens no window; No opens the dropped workspace.
TEST_F(StartupTest, ADroppedWorkspaceAsksFirstAndCancelKeepsTheShownOne) {
  namespace fs = std::filesystem;
  const fs::path dir = point_workspace_folder("startup_drop_");
  struct Case {
    const char* what;
    int answer;
    bool opened;
  };
  const Case cases[] = {{"Cancel", quandor::hooks::kIdCancel, false},
                        {"Yes, Save As cancelled", quandor::hooks::kIdYes, false},
                        {"No", quandor::hooks::kIdNo, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_model();
    FakeApp app(true);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.main_frame()->route_command(32853));  // the test dataset: something to lose
    Workspace* ws = nullptr;
    int code = 0;
    ASSERT_EQ(VMget_workspace(&ws, &code), kStatusSuccess);
    ASSERT_NE(ws, nullptr);
    Dataset* shown = ws->datasets;
    hooks_.boxes.clear();
    hooks_.status_history.clear();
    hooks_.responder = [&](const quandor::hooks::HeadlessHooks::Box&) { return c.answer; };
    ui::headless_backend().file_requests.clear();  // Save As's dialog is cancelled
    EXPECT_EQ(app.main_frame()->user_drop_files({(dir / "site.qux").string()}), c.opened ? 1 : 0);
    hooks_.responder = nullptr;
    ASSERT_FALSE(hooks_.boxes.empty());
    EXPECT_EQ(hooks_.boxes[0].style & 0xF, quandor::hooks::kMbYesNoCancel);
    EXPECT_EQ(app.main_frame()->children().size(), c.opened ? 2u : 1u);
    Workspace* now = nullptr;
    ASSERT_EQ(VMget_workspace(&now, &code), kStatusSuccess);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->ndatasets, 1);
    if (c.opened) {
      EXPECT_EQ(fs::path(now->name), dir / "site.qux");
    } else {
      EXPECT_EQ(now, ws);
      EXPECT_EQ(now->datasets, shown);
    }
    if (c.answer == quandor::hooks::kIdYes) {
      EXPECT_EQ(ui::headless_backend().file_requests.size(), 1u);
      ASSERT_FALSE(hooks_.status_history.empty());
      EXPECT_EQ(hooks_.status_history.back(), "Ready");
    }
    app.ExitInstance();
    app.destroy_main_frame();
  }
  fs::remove_all(dir);
}

// A workspace made for an imported dataset is named after it ("Ball")
// and has no file yet: the window is titled "default.qux". Every way into
// Save As through the program (Open, New, Save As, a workspace file
// dropped on the frame, Exit), answered Yes and then Esc in the file
// dialog, proposes "Ball.qux" and leaves the window's title and the
// workspace's name as they were.
TEST_F(StartupTest, ACancelledSaveAsKeepsTheTitleAndTheName) {
  namespace fs = std::filesystem;
  const fs::path dir = point_workspace_folder("startup_ball_");
  enum Way { kCommand, kDrop };
  struct Case {
    const char* what;
    Way way;
    unsigned command;
  };
  const Case cases[] = {{"Open", kCommand, 32771},
                        {"New", kCommand, 57600},
                        {"Save As", kCommand, 32854},
                        {"a dropped workspace", kDrop, 0},
                        {"Exit", kCommand, ui::kIdAppExit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_model();
    FakeApp app(true);
    ASSERT_TRUE(app.InitInstance());
    Workspace* ws = nullptr;
    ASSERT_EQ(VMcreate_workspace(&ws, "Ball"), kStatusSuccess);
    int code = 0;
    VMset_workspace(ws, &code);
    ASSERT_TRUE(app.main_frame()->route_command(32853));  // the test dataset in it: something to lose
    ui::Document* doc = app.main_frame()->GetActiveDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), "default.qux");
    hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdYes; };
    // The Open dialog chooses a workspace; the Save As dialog is cancelled.
    ui::headless_backend().file_requests.clear();
    ui::headless_backend().file_responder = [&](const ui::FileDialogRequest& r) {
      ui::FileDialogResult result;
      if (r.open) {
        result.accepted = true;
        result.paths.push_back((dir / "site.qux").string());
      }
      return result;
    };
    if (c.way == kDrop)
      EXPECT_EQ(app.main_frame()->user_drop_files({(dir / "site.qux").string()}), 0);
    else
      app.main_frame()->route_command(c.command);
    ui::headless_backend().file_responder = nullptr;
    hooks_.responder = nullptr;
    ASSERT_NE(app.main_frame(), nullptr) << "the program stays";
    ASSERT_FALSE(ui::headless_backend().file_requests.empty());
    const ui::FileDialogRequest& save_as = ui::headless_backend().file_requests.back();
    EXPECT_FALSE(save_as.open);
    EXPECT_EQ(save_as.file_name, "Ball.qux");
    Workspace* now = nullptr;
    ASSERT_EQ(VMget_workspace(&now, &code), kStatusSuccess);
    EXPECT_EQ(now, ws);
    EXPECT_STREQ(ws->name, "Ball");
    EXPECT_EQ(app.main_frame()->children().size(), 1u);
    EXPECT_EQ(app.main_frame()->GetActiveDocument(), doc);
    EXPECT_EQ(doc->GetTitle(), "default.qux");
    ui::headless_backend().file_requests.clear();
    app.ExitInstance();
    app.destroy_main_frame();
  }
  fs::remove_all(dir);
}

// The program installs the colour-table file dialogs: Load Colour Table
// opens the open dialog (merge first) and Save Colour Table the save
// dialog (replace first), each with its flags and the merge/replace radios.
TEST_F(StartupTest, ColourTableCommandsOpenTheirFileDialogs) {
  FakeApp app(true);
  ASSERT_TRUE(app.InitInstance());
  Shader* user = nullptr;
  ASSERT_EQ(DuplicateShader(&user, nullptr), kStatusSuccess);
  DefaultShader.next = user;
  user->prev = &DefaultShader;
  struct Case {
    unsigned command;
    bool open;
    unsigned flags;
    int choice;
  };
  for (const Case c : {Case{32778, true, 0x1814, 0}, Case{32856, false, 0xA814, 1}}) {
    SCOPED_TRACE(c.command);
    ui::headless_backend().file_requests.clear();
    ASSERT_TRUE(app.main_frame()->route_command(c.command));
    ASSERT_EQ(ui::headless_backend().file_requests.size(), 1u);
    const ui::FileDialogRequest& r = ui::headless_backend().file_requests[0];
    EXPECT_EQ(r.open, c.open);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.choices.size(), 2u);
    EXPECT_EQ(r.choice, c.choice);
  }
  ui::headless_backend().file_requests.clear();
  app.ExitInstance();
  app.destroy_main_frame();
}

TEST_F(StartupTest, FileOnTheCommandLineNamesTheWindow) {
  namespace fs = std::filesystem;
  const fs::path dir = point_workspace_folder("startup_ws_");
  {
    FakeApp app(true, (dir / "site.qux").string());
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.main_frame()->GetActiveDocument()->GetTitle(), "site.qux");
    Workspace* ws = nullptr;
    int code = 0;
    ASSERT_EQ(VMget_workspace(&ws, &code), kStatusSuccess);
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->ndatasets, 1);
    // Opened again through the Open command: the title keeps the same form.
    auto* doc = dynamic_cast<CQuvaDoc*>(app.main_frame()->GetActiveDocument());
    ASSERT_NE(doc, nullptr);
    ui::headless_backend().file_responder = [&](const ui::FileDialogRequest&) {
      ui::FileDialogResult r;
      r.accepted = true;
      r.paths.push_back((dir / "site.qux").string());
      return r;
    };
    hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
    doc->OnCommand(32771);
    ui::headless_backend().file_responder = nullptr;
    hooks_.responder = nullptr;
    EXPECT_EQ(doc->GetTitle(), "site.qux");
    // Save As cancelled in its file dialog, and Save: the status bar does
    // not keep saying that the workspace is being saved.
    for (int command : {32854, 57603}) {
      SCOPED_TRACE(command);
      doc->OnCommand(command);
      ASSERT_FALSE(hooks_.status_history.empty());
      EXPECT_EQ(hooks_.status_history.back(), "Ready");
    }
    app.ExitInstance();
    app.destroy_main_frame();
  }
  reset_model();
  {
    // A file that is not there: said in a message box; the window is an
    // empty workspace's.
    hooks_.boxes.clear();
    FakeApp app(true, (dir / "gone.qux").string());
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.main_frame()->GetActiveDocument()->GetTitle(), "default.qux");
    EXPECT_EQ(hooks_.boxes.size(), 1u);
    app.ExitInstance();
    app.destroy_main_frame();
  }
  fs::remove_all(dir);
}

// A workspace named on the command line is opened before the main window
// is up, where nobody can answer a name question: a dataset saved under a
// name its volume file does not hold comes back under that name with its
// display. A workspace that older saves wrote (both datasets naming one
// file) takes the name the question offers and says so; nothing says that
// something was cancelled.
TEST_F(StartupTest, ARenamedDatasetComesBackFromTheCommandLine) {
  namespace fs = std::filesystem;
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  const fs::path dir = fs::temp_directory_path() / ("startup_renamed_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_NO_FATAL_FAILURE(renamed_workspace::make(dir));
  struct Case {
    const char* file;
    int told;  // message boxes that say a name was taken
  };
  for (const Case& c : {Case{"site.qux", 0}, Case{"older.qux", 1}}) {
    SCOPED_TRACE(c.file);
    reset_model();
    hooks_.boxes.clear();
    FakeApp app(true, (dir / c.file).string());
    ASSERT_TRUE(app.InitInstance());
    Workspace* ws = nullptr;
    ASSERT_EQ(VMget_workspace(&ws, nullptr), kStatusSuccess);
    EXPECT_EQ(ws->ndatasets, 2);
    Dataset* second = nullptr;
    ASSERT_EQ(VMfind_dataset(ws, "Dataset0_2", 0, &second), 1);
    ASSERT_TRUE(second->displays);
    EXPECT_EQ(second->displays->kind, kDisplayIsosurface);
    int told = 0;
    for (const auto& box : hooks_.boxes) {
      EXPECT_EQ(box.text.find("cancelled"), std::string::npos) << box.text;
      told += box.text ==
              "A dataset named Dataset0 is loaded already: the dataset of that name brought in now is named "
              "Dataset0_2.";
    }
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(hooks_.boxes.size(), std::size_t(c.told));
    app.ExitInstance();
    app.destroy_main_frame();
  }
  fs::remove_all(dir);
}

TEST_F(StartupTest, NoLanguageLibraryStopsFirst) {
  FakeApp app(false);
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.startup_log, std::vector<std::string>{"language"});
  EXPECT_EQ(app.main_frame(), nullptr);
  EXPECT_NE(app.ExitInstance(), 0);
}

TEST_F(StartupTest, FrameBarsAndToolFlags) {
  FakeApp app(true);
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* f = GetMainFrame();
  ASSERT_NE(f, nullptr);
  struct BarCase {
    int id;
    std::size_t buttons;
  };
  for (BarCase c : {BarCase{kIdToolBar, 62}, BarCase{kIdViewControlBar, 25}, BarCase{kIdGraphicsBar, 11},
                    BarCase{kIdUtilityBar, 2}}) {
    ui::ToolBar* bar = f->tool_bar(c.id);
    ASSERT_NE(bar, nullptr) << c.id;
    EXPECT_EQ(bar->buttons().size(), c.buttons) << c.id;
  }
  ASSERT_NE(f->tool_bar(kIdToolBar)->combo(kIdDatasetCombo), nullptr);
  // All four toolbars show at start.
  for (int id : {kIdToolBar, kIdViewControlBar, kIdGraphicsBar, kIdUtilityBar})
    EXPECT_TRUE(f->tool_bar(id)->visible()) << id;
  ui::StatusBar* status = f->status_bar(kIdStatusBar);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->pane_count(), 6);
  ui::StatusBar* coords = f->status_bar(kIdCoordinateBar);
  ASSERT_NE(coords, nullptr);
  EXPECT_FALSE(coords->visible());

  // Bars toggle through their commands, with the check following.
  EXPECT_EQ(f->query_command_state(32893).checked, 1);
  EXPECT_TRUE(f->route_command(32893));
  EXPECT_FALSE(f->tool_bar(kIdUtilityBar)->visible());
  EXPECT_EQ(f->query_command_state(32893).checked, 0);
  EXPECT_TRUE(f->route_command(32893));
  EXPECT_TRUE(f->tool_bar(kIdUtilityBar)->visible());
  EXPECT_EQ(f->query_command_state(32893).checked, 1);

  // The click modes exclude each other and are disabled while a click tool
  // is open.
  f->route_command(32885);
  EXPECT_EQ(f->light_click_mode, 1);
  f->route_command(32884);
  EXPECT_EQ(f->centre_click_mode, 1);
  EXPECT_EQ(f->light_click_mode, 0);
  // Off again: its own text, not gridding's "first pick cancelled".
  f->route_command(32884);
  EXPECT_EQ(f->centre_click_mode, 0);
  ASSERT_FALSE(hooks_.status_history.empty());
  EXPECT_EQ(hooks_.status_history.back(), "Click mode off.");
  f->route_command(32884);
  EXPECT_EQ(f->centre_click_mode, 1);
  g_clickToolOpen = 1;
  EXPECT_FALSE(f->query_command_state(32885).enabled);
  EXPECT_FALSE(f->user_command(32885));
  g_clickToolOpen = 0;

  // A tool open disables the guarded commands of the document, not the
  // always-enabled ones.
  f->route_command(32853);
  EXPECT_TRUE(f->query_command_state(32794).enabled);
  EXPECT_TRUE(f->query_command_state(32816).enabled);
  g_viewToolActive = 1;
  EXPECT_FALSE(f->query_command_state(32794).enabled);
  EXPECT_FALSE(f->query_command_state(32816).enabled);
  EXPECT_TRUE(f->query_command_state(32902).enabled);
  EXPECT_TRUE(f->query_command_state(32790).enabled);
  g_viewToolActive = 0;

  // The modeless view tools open once each from the frame and clear their
  // flags when they close; the pick-point tool holds the view-tool flag.
  struct ToolCase {
    int command;
    int CMainFrame::*open;
    quandor::ui::Window* CMainFrame::*window;
  };
  for (const ToolCase& c : {ToolCase{32882, &CMainFrame::orientation_open, &CMainFrame::orientation_window},
                            ToolCase{32883, &CMainFrame::animation_open, &CMainFrame::animation_window},
                            ToolCase{32894, &CMainFrame::view_levels_open, &CMainFrame::view_levels_window},
                            ToolCase{32832, &CMainFrame::pick_point_open, &CMainFrame::pick_point_window}}) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(f->query_command_state(c.command).enabled);
    f->route_command(c.command);
    ASSERT_EQ(f->*c.open, 1);
    quandor::ui::Window* w = f->*c.window;
    ASSERT_NE(w, nullptr);
    f->route_command(c.command);  // a second time: the same window
    EXPECT_EQ(f->*c.window, w);
    EXPECT_EQ(g_viewToolActive, c.command == 32832 ? 1 : 0);
    dynamic_cast<quandor::ui::Dialog*>(w)->item(quandor::ui::kIdCancel).user_click();
    EXPECT_EQ(f->*c.open, 0);
    EXPECT_EQ(f->*c.window, nullptr);
    EXPECT_EQ(g_viewToolActive, 0);
  }

  // Copy region: a click without a drag keeps the mode, a drag uses it.
  f->route_command(32909);
  EXPECT_EQ(f->copy_region_mode, 1);
  f->OnRegionLButtonDown({10, 10});
  f->OnRegionLButtonUp({10, 10});
  EXPECT_EQ(f->copy_region_mode, 1);
  EXPECT_EQ(f->capturing, 0);
  int grabbed = 0;
  f->grab_screen = [&grabbed](const ui::Rect& r, std::vector<std::uint8_t>* rgba, int* w, int* h) {
    ++grabbed;
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 8);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 40);
    *w = r.width();
    *h = r.height();
    rgba->assign(std::size_t(*w) * std::size_t(*h) * 4, 0);
    return true;
  };
  f->OnRegionLButtonDown({30, 8});
  f->OnRegionMouseMove({20, 20});
  f->OnRegionLButtonUp({5, 40});
  EXPECT_EQ(grabbed, 1);
  EXPECT_EQ(f->copy_region_mode, 0);

  // The icon sweep while minimised.
  EXPECT_EQ(f->OnIconTimer(false), 0);
  std::vector<int> icons;
  for (int i = 0; i < 18; ++i) icons.push_back(f->OnIconTimer(true));
  EXPECT_EQ(icons[0], 250);
  EXPECT_EQ(icons[8], 249);
  EXPECT_EQ(icons[16], 250);
  EXPECT_EQ(icons[17], 250);

  app.ExitInstance();
  app.destroy_main_frame();
}

TEST(ProgramStart, WithoutADisplayServerFailsClearly) {
  const std::string cubrix = std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix";
  FILE* p = ::popen(("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + cubrix + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 256> buf;
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(out.find("no display server"), std::string::npos) << out;
}

// The program run with `args` (shell words), without a display server:
// its exit code and what it wrote to both streams.
static int run_cubrix(const std::string& args, std::string* out) {
  const std::string cubrix = std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix";
  FILE* p = ::popen(("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + cubrix + " " + args + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 256> buf;
  while (std::fgets(buf.data(), buf.size(), p)) *out += buf.data();
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same with standard output and standard error kept apart.
static int run_cubrix_split(const std::string& args, std::string* out, std::string* err) {
  namespace fs = std::filesystem;
  const fs::path err_file = fs::temp_directory_path() / ("cubrix_err_" + std::to_string(::getpid()));
  const std::string cubrix = std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix";
  FILE* p = ::popen(("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + cubrix + " " + args + " 2>'" +
                     err_file.string() + "'")
                        .c_str(),
                    "r");
  if (!p) return -1;
  std::array<char, 256> buf;
  while (std::fgets(buf.data(), buf.size(), p)) *out += buf.data();
  const int status = ::pclose(p);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(err_file);
  return code;
}

// The first bytes of a file.
static std::string file_head(const std::filesystem::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), std::streamsize(n));
  head.resize(std::size_t(in.gcount()));
  return head;
}

// Snapshot names: the extension chooses one of the formats the program
// writes, and any other name is refused before anything is drawn, with a
// message saying what was wrong and a non-zero exit; so are malformed or
// missing --size values.
TEST(ProgramStart, SnapshotCommandLineIsParsedStrictly) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("cubrix_cli_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    std::string args;  // %D: the folder
    int code;
    std::string says;  // part of the message (refusals)
    std::string file;  // the file written (successes)
    std::string magic;
  };
  const Case cases[] = {
      {"--snapshot %D/v.png", 2, "not written as .png", "", ""},
      {"--snapshot %D/v.ppm", 2, "not written as .ppm", "", ""},
      {"--snapshot %D/v", 2, "has no extension", "", ""},
      {"--snapshot %D/", 2, "is a folder", "", ""},
      {"--snapshot %D", 2, "is a folder", "", ""},
      {"--snapshot %D/missing/v.bmp", 2, "does not exist", "", ""},
      {"--snapshot", 2, "--snapshot wants a value", "", ""},
      {"--snapshot %D/s.bmp --size", 2, "--size wants a value", "", ""},
      {"--snapshot %D/s.bmp --size 800x600junk", 2, "WIDTHxHEIGHT", "", ""},
      {"--snapshot %D/s.bmp --size 800", 2, "WIDTHxHEIGHT", "", ""},
      {"--snapshot %D/s.bmp --size x600", 2, "WIDTHxHEIGHT", "", ""},
      {"--snapshot %D/s.bmp --size -800x600", 2, "WIDTHxHEIGHT", "", ""},
      {"--snapshot %D/s.bmp --size 8x600", 2, "WIDTHxHEIGHT", "", ""},
      {"--snapshot %D/s.bmp --size 99999999999x600", 2, "WIDTHxHEIGHT", "", ""},
      {"--snapshot %D/s.bmp --size 64x48", 0, "", "s.bmp", "BM"},
      {"--snapshot %D/s.TIF --size 64x48", 0, "", "s.TIF", "II"},
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    if (const std::size_t at = args.find("%D"); at != std::string::npos) args.replace(at, 2, dir.string());
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(run_cubrix(args, &out), c.code) << out;
    if (c.code != 0) {
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
      if (c.says.find("not written") != std::string::npos || c.says.find("extension") != std::string::npos) {
        EXPECT_NE(out.find(".bmp, .trv, .pcx, .tif (.tiff) or .tga"), std::string::npos) << out;
      }
    } else {
      EXPECT_EQ(file_head(dir / c.file, 2), c.magic);
    }
  }
  // Nothing was written under a refused name.
  for (const char* name : {"v.png", "v.ppm", "v", "s.bmp.tmp"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
  fs::remove_all(dir);
}

// --help, -h and --version answer on standard output and end the program;
// an option it does not know is refused with the usage on standard error,
// before any window could open (here there is no display server: a start
// would say so instead).
TEST(ProgramStart, HelpVersionAndUnknownOptions) {
  struct Case {
    std::string args;
    int code;
    std::string out;  // part of standard output ("" : nothing at all)
    std::string err;  // part of standard error ("" : nothing at all)
  };
  const Case cases[] = {
      {"--help", 0, "usage: cubrix", ""},
      {"-h", 0, "--snapshot FILE", ""},
      {"--version", 0, "2.0", ""},
      {"--test-dataset --help", 0, "usage: cubrix", ""},
      {"--bogus", 2, "", "unknown option --bogus"},
      {"-x site.qux", 2, "", "unknown option -x"},
      {"--snapshot-size 10", 2, "", "usage: cubrix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out, err;
    EXPECT_EQ(run_cubrix_split(c.args, &out, &err), c.code);
    if (c.out.empty()) EXPECT_EQ(out, "");
    else EXPECT_NE(out.find(c.out), std::string::npos) << out;
    if (c.err.empty()) EXPECT_EQ(err, "");
    else {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
      EXPECT_NE(err.find("usage: cubrix"), std::string::npos) << err;
    }
    EXPECT_EQ(out.find("no display server"), std::string::npos) << out;
    EXPECT_EQ(err.find("no display server"), std::string::npos) << err;
  }
}

TEST(ProgramStart, DesktopEntryOnlyOnRequest) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("desktop_" + std::to_string(::getpid()));
  ASSERT_TRUE(RegisterDesktopEntry(dir.string(), "/opt/quandor/bin/cubrix"));
  std::ifstream entry(dir / "applications" / "cubrix.desktop");
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("MimeType=application/x-quandor-workspace;"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "mime" / "packages" / "quandor-workspace.xml"));
  fs::remove_all(dir);
}

}  // namespace
