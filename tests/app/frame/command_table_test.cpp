// The command table: its enable rules as a table of cases, routing of
// every command, the commands not built yet, the layer-mask text and the
// status-bar progress.
#include <algorithm>
#include <set>

#include "analysis/ui/move_dataset_dlg.h"
#include "app/quva_doc.h"
#include "dialog_kit/report_log.h"
#include "frame_fixture.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/test_dataset.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/frame/application.h"
#include "shading/color_table_file.h"
#include "shading/ui/color_table_dialogs.h"
#include "tests/support/program_texts.h"

namespace ui = quandor::ui;

namespace {

enum class State { kNoDataset, kGridDataset, kGridWithDisplay, kPointSet, kUserShader, kToolActive, kMeshLike };

// Sets the model up for a state.
void enter(State s) {
  if (s == State::kNoDataset) return;
  if (s == State::kUserShader) {
    Shader* sh = nullptr;
    ASSERT_EQ(DuplicateShader(&sh, nullptr), kStatusSuccess);
    SetActiveShader(sh);
    return;
  }
  ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
  Dataset* ds = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
  if (s == State::kGridWithDisplay || s == State::kToolActive) {
    DisplayRecord* d = nullptr;
    ASSERT_EQ(VMcreate_display(kDisplayBox, ds, &d, &code), kStatusSuccess);
    ASSERT_EQ(VMadd_display(ds, d, &code), kStatusSuccess);
  }
  if (s == State::kPointSet) {
    ds->type = kGridPoints;
    if (ds->grid) ds->grid->type = kGridPoints;
  }
  if (s == State::kMeshLike) {
    ds->type = kGridFemMesh;
    if (ds->grid) ds->grid->type = kGridFemMesh;
  }
  if (s == State::kToolActive) g_viewToolActive = 1;
}

void leave(State s) {
  Dataset* ds = nullptr;
  int code = 0;
  // The grid goes back to its own type before it is freed.
  if ((s == State::kPointSet || s == State::kMeshLike) && VMget_current_dataset(&ds, &code) == kStatusSuccess && ds) {
    ds->type = kGridStructured;
    if (ds->grid) ds->grid->type = kGridStructured;
  }
  if (s == State::kUserShader) {
    Shader* active = nullptr;
    GetActiveShader(&active);
    ResetActiveShader();
    // Not linked into the list: freed here.
    if (active && active != &DefaultShader) FreeShader(active);
  }
}

struct RuleCase {
  EnableRule rule;
  // Enabled in: no dataset, grid dataset, grid with display, point set,
  // user shader (no dataset), tool active (grid with display), mesh.
  bool expected[7];
};

const RuleCase kRuleCases[] = {
    {EnableRule::kNone, {1, 1, 1, 1, 1, 1, 1}},
    {EnableRule::kAlways, {1, 1, 1, 1, 1, 1, 1}},
    {EnableRule::kDisabled, {0, 0, 0, 0, 0, 0, 0}},
    {EnableRule::kDataset, {0, 1, 1, 1, 0, 0, 1}},
    {EnableRule::kGridDataset, {0, 1, 1, 0, 0, 0, 0}},
    {EnableRule::kDisplay, {0, 0, 1, 0, 0, 0, 0}},
    {EnableRule::kAnyDisplay, {0, 0, 1, 0, 0, 0, 0}},
    {EnableRule::kUserShader, {0, 0, 0, 0, 1, 0, 0}},
    {EnableRule::kToolInactive, {1, 1, 1, 1, 1, 0, 1}},
    {EnableRule::kPointSet, {0, 0, 0, 1, 0, 0, 0}},
    {EnableRule::kAnyPointSet, {0, 0, 0, 1, 0, 0, 0}},
    {EnableRule::kEditDisplay, {0, 0, 1, 0, 0, 0, 0}},
    {EnableRule::kNotMesh, {0, 1, 1, 1, 0, 0, 0}},
    {EnableRule::kNotPoints, {0, 1, 1, 0, 0, 0, 1}},
    {EnableRule::kProbe, {0, 1, 1, 0, 0, 0, 0}},
};

const State kStates[7] = {State::kNoDataset, State::kGridDataset, State::kGridWithDisplay, State::kPointSet,
                          State::kUserShader, State::kToolActive, State::kMeshLike};
const char* const kStateNames[7] = {"no dataset", "grid dataset", "grid with display", "point set",
                                    "user shader",  "tool active",  "mesh"};

class CommandTableTest : public FrameTest {};

TEST_F(CommandTableTest, EnableRulesInEveryState) {
  for (int s = 0; s < 7; ++s) {
    enter(kStates[s]);
    for (const RuleCase& c : kRuleCases)
      EXPECT_EQ(RuleEnabled(c.rule), c.expected[s])
          << "rule " << int(c.rule) << " in state \"" << kStateNames[s] << "\"";
    // The enable functions agree with the rules and set the command state.
    ui::CommandUi u(1);
    EXPECT_EQ(EnableIfDataset(&u), int(RuleEnabled(EnableRule::kDataset)));
    EXPECT_EQ(u.enabled(), RuleEnabled(EnableRule::kDataset));
    EXPECT_EQ(EnableIfGridDataset(&u), int(RuleEnabled(EnableRule::kGridDataset)));
    EXPECT_EQ(EnableIfDisplay(&u), int(RuleEnabled(EnableRule::kDisplay)));
    EXPECT_EQ(EnableIfAnyDisplay(&u), int(RuleEnabled(EnableRule::kAnyDisplay)));
    EXPECT_EQ(EnableIfUserShader(&u), int(RuleEnabled(EnableRule::kUserShader)));
    leave(kStates[s]);
    reset_model();
  }
}

// The display commands: with a point set only kind 20 is offered, with a
// structured grid every kind but 20.
// A command that is built can be reached: no built row is disabled for
// good (Shader > Axis Annotation was, though it works).
TEST_F(CommandTableTest, EveryBuiltCommandCanBeEnabled) {
  for (const CommandRow& row : CommandTable()) {
    if (row.available) {
      EXPECT_NE(row.rule, EnableRule::kDisabled) << row.id << " " << row.what;
    }
  }
  const CommandRow* axis = FindCommandRow(32813);
  ASSERT_NE(axis, nullptr);
  g_viewToolActive = 0;
  EXPECT_TRUE(RuleEnabled(axis->rule));
  g_viewToolActive = 1;
  EXPECT_FALSE(RuleEnabled(axis->rule));  // not while a view tool is open
  g_viewToolActive = 0;
}

TEST_F(CommandTableTest, DisplayCommandsFollowTheGridType) {
  CQuvaDoc doc;
  const int structured_kinds[] = {32794, 32797, 32795, 32791, 32796, 32793, 32800, 32792, 32799, 32798};
  auto enabled = [&doc](int id) {
    ui::CommandUi u(id);
    EXPECT_TRUE(doc.OnUpdateCommand(u));
    return u.enabled();
  };
  enter(State::kGridDataset);
  for (int id : structured_kinds) EXPECT_TRUE(enabled(id)) << id;
  EXPECT_FALSE(enabled(32801));
  leave(State::kGridDataset);
  reset_model();
  enter(State::kPointSet);
  for (int id : structured_kinds) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled(32801));
  leave(State::kPointSet);
}

// Save, Save As and the toolbar's Save are grey while there is no dataset
// to save (nothing else goes into a workspace), and offered with one.
TEST_F(CommandTableTest, SaveCommandsWaitForADataset) {
  CQuvaDoc doc;
  auto enabled = [&doc](int id) {
    ui::CommandUi u(id);
    EXPECT_TRUE(doc.OnUpdateCommand(u));
    return u.enabled();
  };
  for (State s : {State::kNoDataset, State::kGridDataset}) {
    enter(s);
    for (int id : {32774, 32854, 57603}) EXPECT_EQ(enabled(id), s == State::kGridDataset) << id;
    leave(s);
    reset_model();
  }
}

TEST_F(CommandTableTest, EveryRowRoutesAndMissingOnesSayNotAvailable) {
  CQuvaDoc doc;
  std::set<int> ids;
  for (const CommandRow& row : CommandTable()) {
    EXPECT_TRUE(ids.insert(row.id).second) << "twice in the table: " << row.id;
    if (row.available) {
      EXPECT_TRUE(doc.HasCommand(row.id)) << row.id;
      continue;
    }
    ASSERT_TRUE(doc.HasCommand(row.id)) << row.id;
    ui::CommandUi u(row.id);
    ASSERT_TRUE(doc.OnUpdateCommand(u));
    EXPECT_FALSE(u.enabled()) << row.id;
    hooks_.status_history.clear();
    EXPECT_TRUE(doc.OnCommand(row.id));
    ASSERT_FALSE(hooks_.status_history.empty()) << row.id;
    EXPECT_NE(hooks_.status_history.back().find("not available yet"), std::string::npos) << row.id;
  }
  EXPECT_GE(CommandTable().size(), 80u);
}

// The measurement commands open their dialogs; the report-log command opens
// the report-log window once.
TEST_F(CommandTableTest, MeasurementCommandsOpenTheirDialogs) {
  CQuvaDoc doc;
  ASSERT_TRUE(doc.OnCommand(32853));
  std::vector<int> opened;
  quandor::ui::set_modal_driver([&](quandor::ui::Dialog& d) {
    opened.push_back(d.template_id());
    d.press_key(quandor::ui::Key::Escape);
  });
  for (int id : {32808, 32806, 32807}) {
    ui::CommandUi u(id);
    ASSERT_TRUE(doc.OnUpdateCommand(u));
    EXPECT_TRUE(u.enabled()) << id;
    EXPECT_TRUE(doc.OnCommand(id));
  }
  quandor::ui::set_modal_driver(nullptr);
  EXPECT_EQ(opened, (std::vector<int>{235, 236, 238}));
  EXPECT_TRUE(doc.OnCommand(32817));
  ASSERT_NE(ReportLog.window, nullptr);
  EXPECT_EQ(ReportLog.window->template_id(), 239);
  EXPECT_NE(ReportLog.window->GetDlgItem(1019), nullptr);  // the real window: Open, Close, Clear
  ReportLog.window->DestroyWindow();
  EXPECT_EQ(ReportLog.window, nullptr);
}

// Commands carried out through the table change the model.
TEST_F(CommandTableTest, TestDatasetAndDrawModeThroughTheTable) {
  CQuvaDoc doc;
  ASSERT_TRUE(doc.OnCommand(32853));
  Dataset* ds = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
  ASSERT_NE(ds, nullptr);
  ASSERT_NE(ds->grid, nullptr);
  EXPECT_EQ(ds->grid->node_count, 27);
  // Without a display dialog the new display is cancelled again.
  ASSERT_TRUE(doc.OnCommand(32794));
  EXPECT_EQ(ds->displays, nullptr);
}

TEST_F(CommandTableTest, CompanionProgramMissingIsReportedAndFlagsRestored) {
  // The program is built beside the main program and starts from there.
  EXPECT_TRUE(std::filesystem::exists(CompanionProgramPath())) << CompanionProgramPath();
  hooks_.boxes.clear();
  LaunchCompanionProgramAt(std::string(QUANDOR_BINARY_DIR) + "/no-such-folder/rurorid2i");
  ASSERT_FALSE(hooks_.boxes.empty());
  EXPECT_NE(hooks_.boxes.back().text.find("rurorid2i could not be started"), std::string::npos);
  EXPECT_EQ(g_viewToolActive, 0);
}

struct MaskCase {
  std::vector<int> layers;
  const char* text;
};

TEST_F(CommandTableTest, LayerMaskText) {
  const MaskCase cases[] = {
      {{}, ""},
      {{1, 2, 3, 5, 6, 64}, "1-3,5,6 64"},
      {{1}, "1 "},
      {{64}, "64"},
      {{63, 64}, "63,64"},
      {{62, 63, 64}, "62-64"},
      {{2, 3}, "2,3 "},
      {{10, 20, 30}, "10,20,30 "},
      {{16, 17}, "16,17 "},
  };
  for (const MaskCase& c : cases) {
    std::uint16_t mask[4] = {0, 0, 0, 0};
    for (int l : c.layers) mask[(l - 1) / 16] |= std::uint16_t(1u << ((l - 1) % 16));
    std::string text;
    FormatLayerMask(mask, text);
    EXPECT_EQ(text, c.text);
  }
  std::uint16_t all[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::string text;
  FormatLayerMask(all, text);
  EXPECT_EQ(text, "1-64");
}

class ProgressFrame : public ui::MdiFrame {
 public:
  int OnCreate() override {
    ui::StatusBar& s = CreateStatusBar(59393);
    s.SetIndicators({0, 0, 0});
    return 0;
  }
};

TEST_F(CommandTableTest, ProgressInTheStatusBar) {
  EXPECT_EQ(ShowProgress(10), 1);  // no frame
  EXPECT_EQ(ClearProgress(), 1);
  ui::Application app;
  auto frame = std::make_unique<ProgressFrame>();
  ASSERT_TRUE(frame->LoadFrame(128)) << frame->error();
  app.set_main_frame(std::move(frame));
  ui::StatusBar* bar = app.main_frame()->status_bar(59393);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(ShowProgress(40), 0);
  EXPECT_EQ(bar->pane(1).progress_blocks, 8);
  EXPECT_EQ(bar->pane(1).width, 260);
  EXPECT_EQ(bar->GetPaneText(2), "40%");
  // Between multiples of 5 only the text changes.
  EXPECT_EQ(ShowProgress(37), 0);
  EXPECT_EQ(bar->pane(1).progress_blocks, 8);
  EXPECT_EQ(bar->GetPaneText(2), "37%");
  EXPECT_EQ(ShowProgress(250), 0);
  EXPECT_EQ(bar->pane(1).progress_blocks, 20);
  EXPECT_EQ(bar->GetPaneText(2), "100%");
  EXPECT_EQ(ClearProgress(), 0);
  EXPECT_EQ(bar->pane(1).progress_blocks, -1);
  EXPECT_EQ(bar->pane(1).width, 0);
  EXPECT_EQ(bar->GetPaneText(2), "");
  app.destroy_main_frame();
}

// What a command says in the status bar while it works, or as it ends,
// gives way to the ready text once it is over, so that it never stands
// beside what the user does next (a survey import, a new isosurface, a
// resampling after a refused colour table).
TEST_F(CommandTableTest, ACommandsTextsGiveWayToTheReadyTextWhenItEnds) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  CQuvaDoc doc;
  ColorTableDialogChooser chooser;
  InstallColorTableFileChooser(&chooser);
  const std::string not_a_table = std::string(QUANDOR_SOURCE_DIR) + "/tests/shading/ui/data/png_named_ctr.ctr";
  ui::headless_backend().file_responder = [&](const ui::FileDialogRequest& request) {
    ui::FileDialogResult r;
    r.accepted = true;
    r.paths = {not_a_table};
    r.choice = request.choice;
    return r;
  };
  ui::set_modal_driver([](ui::Dialog& d) { d.item(ui::kIdCancel).user_click(); });
  hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
  struct Case {
    int id;
    const char* what;
    const char* shown_on_the_way;  // a text the command shows first; null: none looked for
  } const cases[] = {
      {57600, "File > New, not saving", "Creating a new workspace..."},
      {32819, "Delete Dataset, not confirmed", "Deleting the current dataset..."},
      {32862, "Volume from Grid Layers, cancelled", "Create a volume from grid layers"},
      {32863, "Volume from Grids, cancelled", "Create a volume or an attribute field from grid files"},
      {32864, "Zones from Layer Files, cancelled", "Create zones from layer files"},
      {32778, "Load Colour Table of a file that is none", nullptr},
      {32781, "Attach Design File, cancelled", nullptr},
      {32788, "Export Design File, cancelled", nullptr},
      {32804, "Delete Display", "Deleting the current display..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
    hooks_.status_history.clear();
    hooks_.boxes.clear();
    EXPECT_TRUE(doc.OnCommand(c.id));
    const std::vector<std::string>& shown = hooks_.status_history;
    ASSERT_FALSE(shown.empty());
    if (c.shown_on_the_way) {
      EXPECT_NE(std::find(shown.begin(), shown.end(), c.shown_on_the_way), shown.end());
    }
    EXPECT_EQ(shown.back(), "Ready");
    EXPECT_EQ(hooks_.status_panes[0], "Ready");
  }
  ui::set_modal_driver(nullptr);
  ui::headless_backend().file_responder = nullptr;
  InstallColorTableFileChooser(nullptr);
}

// What a command left in the status bar (how it ended, a refusal) gives way
// to the ready text when the user chooses the next command, whichever
// window carries it out (the document, the view, the main frame), also one
// that shows nothing of its own.
TEST_F(CommandTableTest, AnEarlierCommandsTextGivesWayToTheNextCommand) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  HeadlessQuvaApp app;
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = GetMainFrame();
  ASSERT_NE(frame, nullptr);
  struct Case {
    const char* what;
    int code;        // the earlier text
    const char* format;
    const char* argument;
    int id;          // the next command
  } const cases[] = {
      {"a stopped operation, then Test Dataset (document)", kStatusStopped, nullptr, nullptr, 32853},
      {"a refused volume file, then Test Dataset", 28745, "%s%s", "a.hdf", 32853},
      {"a stopped operation, then Draw Filled (document)", kStatusStopped, nullptr, nullptr, 32914},
      {"a stopped operation, then Fit to Dataset (view)", kStatusStopped, nullptr, nullptr, 32876},
      {"a refused volume file, then View 5 (view)", 28745, "%s%s", "a.hdf", 32869},
      {"a stopped operation, then Utility Bar (main frame)", kStatusStopped, nullptr, nullptr, 32893},
      {"a stopped operation, then Move Dataset (main frame)", kStatusStopped, nullptr, nullptr, 32833},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(enter(State::kGridWithDisplay));  // a dataset with a display
    if (c.format)
      ShowMessage(c.code, kShowStatusBar, 0, c.format, c.argument, "why");
    else
      ShowStatus(c.code, kShowStatusBar);
    ASSERT_NE(hooks_.status_panes[0], "Ready");
    ASSERT_FALSE(hooks_.status_panes[0].empty());
    EXPECT_TRUE(frame->user_command(c.id));
    EXPECT_EQ(hooks_.status_panes[0], "Ready");
    if (auto* move = dynamic_cast<CMoveDatasetDlg*>(frame->move_window)) move->OnCancel();
  }
  EXPECT_EQ(frame->move_window, nullptr);
  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace
