// Document windows made by the document template, captions, the menu in
// force, closing and the save question; frames made from the bundle's
// menus; status-bar panes and the toolbar combo box.
#include <gtest/gtest.h>

#include "platform/res/bundle.h"
#include "platform/ui/frame/application.h"
#include "tests/platform/ui/frame/frame_support.h"

namespace ui = quandor::ui;
using frame_test::journal;

namespace {

// The application owns the main frame; the plain pointer kept beside it is valid only until
// TearDown resets the application. The journal and the save answer are shared by all tests, so
// SetUp puts both back.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_test::load_bundle();
    journal().clear();
    // With 6 a modified document is saved and closed; with 2 its window stays open.
    frame_test::TestDoc::save_answer = 6;
    app = std::make_unique<frame_test::TestApp>();
    auto f = std::make_unique<frame_test::TestFrame>();
    ASSERT_TRUE(f->LoadFrame(128)) << f->error();
    app->set_main_frame(std::move(f));
    frame = app->main_frame();
  }
  void TearDown() override { app.reset(); }
  // Left to each test, because the child class decides whether the caption follows the view or the
  // document.
  void add_template(const char* child_class) {
    app->AddDocTemplate(std::make_unique<ui::DocTemplate>(224, "TestDoc", child_class, "TestView"));
  }

  std::unique_ptr<frame_test::TestApp> app;
  ui::MdiFrame* frame = nullptr;
};

TEST_F(DocumentTest, FrameTakesMenuAndTitleFromTheBundle) {
  EXPECT_EQ(frame->title(), "Quandor");
  EXPECT_EQ(frame->current_menu_id(), 128);
  ASSERT_NE(frame->current_menu(), nullptr);
  EXPECT_EQ(ui::menu_command_ids(*frame->current_menu()), (std::vector<int>{57600, 57601, 57665, 57664}));
  ASSERT_NE(frame->current_accelerators(), nullptr);
  EXPECT_EQ(frame->current_accelerators()->entries.size(), 2u);
  // Menu commands and toolbar buttons, each once.
  EXPECT_EQ(frame->command_ids(), (std::vector<int>{57600, 57601, 57665, 57664, 57603}));
  EXPECT_TRUE(frame->is_top_level_registered());
}

TEST_F(DocumentTest, LoadFrameFailsWithoutMenuOrAcceleratorsOrWhenCreationFails) {
  // Works on a copy of the current bundle: 128 loses its accelerators and 224 its menu, so each
  // load fails for a different reason, named in its error text.
  auto bundle = std::make_unique<quandor::res::Bundle>(*quandor::res::current());
  bundle->accelerators_.erase(128);
  bundle->menus_.erase(224);
  quandor::res::set_current(std::move(bundle));
  frame_test::TestFrame f1;
  EXPECT_FALSE(f1.LoadFrame(128));
  EXPECT_NE(f1.error().find("accelerator"), std::string::npos) << f1.error();
  EXPECT_FALSE(f1.LoadFrame(224));
  EXPECT_NE(f1.error().find("menu 224"), std::string::npos) << f1.error();
  EXPECT_FALSE(f1.created());
  // The full bundle has to be back first, so that the failed creation is the only reason left for
  // the load to fail.
  frame_test::load_bundle();
  frame_test::TestFrame f2;
  f2.fail_create = true;
  EXPECT_FALSE(f2.LoadFrame(128));
  // A failed creation must leave nothing half made: no bars, and no place in the broadcast list.
  EXPECT_TRUE(f2.bars().empty());
  EXPECT_FALSE(f2.is_top_level_registered());
}

TEST_F(DocumentTest, NewDocumentWindowSwitchesTheMenuAndTakesItsCaptionFromTheView) {
  add_template("CaptionChild");
  ui::Document* doc = app->OpenDocumentFile("");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "default");  // second field of string 224
  // The document is set up before its view, so the view can rely on it in its initial update.
  EXPECT_EQ(journal(), (std::vector<std::string>{"doc new default", "view initial"}));
  ASSERT_EQ(frame->children().size(), 1u);
  ui::ChildFrame* child = frame->MDIGetActive();
  EXPECT_EQ(child->title(), "View of default");
  doc->SetTitle("site.qux");  // the child keeps its view's caption
  EXPECT_EQ(child->title(), "View of default");
  // The main title follows the active document even though the child caption does not.
  EXPECT_EQ(frame->title(), "Quandor - site.qux");
  EXPECT_EQ(frame->current_menu_id(), 224);
  EXPECT_EQ(frame->GetActiveDocument(), doc);
}

TEST_F(DocumentTest, ChildFramesThatAddTheDocumentTitleFollowIt) {
  add_template("TestChild");
  // The same steps with the other child class: here the caption changes together with the document
  // title.
  ui::Document* doc = app->OpenDocumentFile("/data/runs/field.qux");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetPathName(), "/data/runs/field.qux");
  EXPECT_EQ(doc->GetTitle(), "field.qux");  // named after the file, nothing read
  doc->SetTitle("renamed.qux");
  EXPECT_EQ(frame->MDIGetActive()->title(), "renamed.qux");
}

TEST_F(DocumentTest, UnknownClassesCreateNothing) {
  // The frame class is unknown while the document and view classes are good. The failure must
  // leave no child, no document in the template and no change of menu.
  app->AddDocTemplate(std::make_unique<ui::DocTemplate>(224, "TestDoc", "NoSuchFrame", "TestView"));
  EXPECT_EQ(app->OpenDocumentFile(""), nullptr);
  EXPECT_TRUE(frame->children().empty());
  EXPECT_TRUE(app->doc_templates().front()->documents().empty());
  EXPECT_EQ(frame->current_menu_id(), 128);
}

TEST_F(DocumentTest, ClosingTheLastViewAsksTheDocumentAndCancelKeepsIt) {
  add_template("TestChild");
  ui::Document* first = app->OpenDocumentFile("");
  ui::Document* second = app->OpenDocumentFile("/tmp/two.qux");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(frame->GetActiveDocument(), second);
  // The flag makes closing ask the document. Answer 2 makes OnClose return false, and both windows
  // stay.
  second->SetModifiedFlag(true);
  frame_test::TestDoc::save_answer = 2;
  journal().clear();
  EXPECT_FALSE(frame->MDIGetActive()->OnClose());
  EXPECT_EQ(frame->children().size(), 2u);
  frame_test::TestDoc::save_answer = 6;
  journal().clear();
  EXPECT_TRUE(frame->MDIGetActive()->OnClose());
  // The order matters: the question and the save come while the view still exists, and the
  // document closes only after its last view is gone.
  EXPECT_EQ(journal(), (std::vector<std::string>{"doc asked", "doc saved", "view destroyed", "doc closed two.qux"}));
  // The remaining window becomes active; the document menu stays.
  ASSERT_EQ(frame->children().size(), 1u);
  EXPECT_EQ(frame->GetActiveDocument(), first);
  EXPECT_EQ(frame->current_menu_id(), 224);
  EXPECT_TRUE(frame->MDIGetActive()->OnClose());
  // With no child left, the frame's own menu 128 and its bare title come back.
  EXPECT_EQ(frame->current_menu_id(), 128);
  EXPECT_EQ(frame->title(), "Quandor");
  EXPECT_EQ(app->doc_templates().front()->documents().size(), 0u);
}

TEST_F(DocumentTest, FileNewCommandRunsTheTemplateAndUpdateAllViewsSkipsTheSender) {
  add_template("TestChild");
  EXPECT_TRUE(frame->user_command(ui::kIdFileNew));
  ASSERT_EQ(frame->children().size(), 1u);
  ui::View* v = frame->GetActiveView();
  journal().clear();
  v->GetDocument()->UpdateAllViews(nullptr, 5);
  // The sender is left out, and this document has only that one view, so 6 reaches nobody and the
  // journal holds 5 alone.
  v->GetDocument()->UpdateAllViews(v, 6);
  EXPECT_EQ(journal(), std::vector<std::string>{"view update 5"});
}

TEST_F(DocumentTest, FileOpenAsksForAFileAndNamesTheWindowAfterIt) {
  add_template("TestChild");
  auto& headless = ui::headless_backend();
  headless.file_responder = [](const ui::FileDialogRequest&) {
    ui::FileDialogResult r;
    r.accepted = true;
    r.paths = {"/somewhere/model.qux"};
    return r;
  };
  EXPECT_TRUE(frame->user_command(ui::kIdFileOpen));
  // The headless backend is shared, so the responder must not stay behind for later tests.
  headless.file_responder = nullptr;
  ASSERT_NE(frame->GetActiveDocument(), nullptr);
  EXPECT_EQ(frame->GetActiveDocument()->GetTitle(), "model.qux");
  EXPECT_EQ(headless.file_requests.back().flags & ui::kOfnFileMustExist, unsigned{ui::kOfnFileMustExist});
}

TEST_F(DocumentTest, DroppedFilesOnlyNameNewDocumentWindowsAndOnlyWhenAccepted) {
  add_template("TestChild");
  // Until the frame accepts files a drop opens nothing and counts 0.
  EXPECT_EQ(frame->user_drop_files({"/data/a.qux"}), 0);
  EXPECT_TRUE(frame->children().empty());
  frame->DragAcceptFiles();
  // The empty path is skipped, so three entries give two windows, and the last one opened is
  // active.
  EXPECT_EQ(frame->user_drop_files({"/data/a.qux", "", "/data/b.hdf"}), 2);
  ASSERT_EQ(frame->children().size(), 2u);
  EXPECT_EQ(frame->GetActiveDocument()->GetTitle(), "b.hdf");
}

TEST_F(DocumentTest, StatusBarPanes) {
  ui::StatusBar* bar = frame->status_bar(ui::kIdViewStatusBar);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->pane_count(), 6);
  EXPECT_EQ(bar->pane(1).width, 0);
  EXPECT_EQ(bar->pane(3).id, ui::kIdIndicatorCaps);
  EXPECT_TRUE(bar->SetPaneText(0, "Ready"));
  EXPECT_EQ(bar->GetPaneText(0), "Ready");
  // Six panes have indexes 0 to 5. Writing to 6 or -1 is refused, and reading pane 9 gives an
  // empty text.
  EXPECT_FALSE(bar->SetPaneText(6, "x"));
  EXPECT_FALSE(bar->SetPaneText(-1, "x"));
  EXPECT_EQ(bar->GetPaneText(9), "");
  EXPECT_TRUE(bar->SetPaneProgress(1, 8));
  EXPECT_EQ(bar->pane(1).progress_blocks, 8);
  // An empty list of indicators is refused.
  EXPECT_FALSE(bar->SetIndicators({}));
  ui::StatusBar* coordinates = frame->status_bar(104);
  ASSERT_NE(coordinates, nullptr);
  EXPECT_FALSE(coordinates->visible());
  frame->ShowControlBar(104, true);
  EXPECT_TRUE(coordinates->visible());
  frame->ShowControlBar(999, true);  // no such bar: nothing
}

TEST_F(DocumentTest, ToolbarComboKeepsSortedRowsAndNotifiesTheFrame) {
  ui::ToolBar* tools = frame->tool_bar(10018);
  ASSERT_NE(tools, nullptr);
  // The combo box sits in the place of a separator with the same id, 103, so that id is missing
  // from the command ids.
  EXPECT_EQ(tools->buttons()[5].id, 103);
  EXPECT_TRUE(tools->buttons()[5].separator);
  EXPECT_EQ(tools->command_ids(), (std::vector<int>{57600, 57601, 57603, 57664}));
  ui::ToolbarCombo* combo = tools->combo(103);
  ASSERT_NE(combo, nullptr);
  combo->AddString("gamma");
  combo->AddString("Alpha");
  combo->SetCurSel(1);  // gamma
  // Rows are sorted without regard to case. Inserting beta at row 1 pushes gamma to row 2, and the
  // selection moves with it.
  combo->AddString("beta");
  EXPECT_EQ(combo->items(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_EQ(combo->FindStringExact(-1, "BETA"), 1);
  EXPECT_EQ(combo->FindStringExact(-1, "delta"), -1);
  std::vector<std::string> seen;
  // The handler reads the selection back, so "change Alpha" also shows that the new row is set
  // before the notification is sent.
  frame->on_notify(103, ui::Notify::SelChange, [&] { seen.push_back("change " + combo->GetLBText(combo->GetCurSel())); });
  frame->on_notify(103, ui::Notify::CloseUp, [&] { seen.push_back("closeup"); });
  combo->user_select(0);
  combo->user_select(0);  // the same row: only the close-up
  combo->user_select(7);  // out of range: nothing
  EXPECT_EQ(seen, (std::vector<std::string>{"change Alpha", "closeup", "closeup"}));
  // Returns the number of rows left. The deleted row was the selected one, so the selection
  // becomes -1 instead of passing to the next row; a row that does not exist gives -1.
  EXPECT_EQ(combo->DeleteString(0), 2);
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->DeleteString(5), -1);
}

}  // namespace
