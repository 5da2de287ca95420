// Command routing through view, document, child frame, main frame and
// application; enable, check and text updates; idle processing; the
// run-time class registry; the wait cursor; accelerator and menu texts.
#include <gtest/gtest.h>

#include "platform/ui/frame/application.h"
#include "tests/platform/ui/frame/frame_support.h"

namespace ui = quandor::ui;
using frame_test::journal;

namespace {

// No target handles this id when a test starts, so each test decides alone who handles it.
// UpdateStates relies on that for its first case.
constexpr int kCommand = 32800;

// Builds a live chain of application, main frame, child frame, document and view, so a command can
// travel the whole way without a display. The application owns the frame, and the other pointers
// are borrowed.
class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_test::load_bundle();
    // The journal is shared between tests, so entries left by an earlier test would upset the
    // exact comparisons below.
    journal().clear();
    app = std::make_unique<frame_test::TestApp>();
    auto f = std::make_unique<frame_test::TestFrame>();
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // with a null frame.
    ASSERT_TRUE(f->LoadFrame(128)) << f->error();
    app->set_main_frame(std::move(f));
    // The move above emptied f, so the pointer is fetched back from its new owner.
    frame = app->main_frame();
    // The template has to be added before the open call, since it names the document, child frame
    // and view classes to create.
    app->AddDocTemplate(std::make_unique<ui::DocTemplate>(224, "TestDoc", "TestChild", "TestView"));
    ASSERT_NE(app->OpenDocumentFile(""), nullptr);
    view = frame->GetActiveView();
    ASSERT_NE(view, nullptr);
    doc = view->GetDocument();
    child = frame->MDIGetActive();
  }
  void TearDown() override { app.reset(); }

  // The five targets in routing order.
  std::vector<std::pair<std::string, ui::CommandTarget*>> targets() {
    // Built afresh from the raw members on each call. Once the child or frame has been closed
    // these pointers may be stale, so call this only while the chain is intact.
    return {{"view", view}, {"doc", doc}, {"child", child}, {"main", frame}, {"app", app.get()}};
  }

  std::unique_ptr<frame_test::TestApp> app;
  ui::MdiFrame* frame = nullptr;
  ui::View* view = nullptr;
  ui::Document* doc = nullptr;
  ui::ChildFrame* child = nullptr;
};

TEST_F(RoutingTest, FirstTargetInChainWithAHandlerCarriesOutTheCommand) {
  // The name is copied into the handler because the handler outlives the temporary vector that
  // this loop walks.
  for (auto& [name, t] : targets()) t->on_command(kCommand, [n = name] { journal().push_back(n); });
  // Remove handlers from the front of the chain one at a time.
  const std::vector<std::string> expected = {"view", "doc", "child", "main", "app"};
  // In round 0 the view answers and then loses its handler, in round 1 the document answers, and
  // so on to the application in round 4. The size check shows that one handler runs per command,
  // not the whole chain.
  for (size_t k = 0; k < expected.size(); ++k) {
    journal().clear();
    EXPECT_TRUE(frame->user_command(kCommand));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0], expected[k]);
    targets()[k].second->remove_command(kCommand);
  }
  journal().clear();
  // All five handlers are gone by now, so the command is reported as not carried out.
  EXPECT_FALSE(frame->user_command(kCommand));
  EXPECT_TRUE(journal().empty());
}

TEST_F(RoutingTest, WithoutAViewTheFrameAndApplicationRemain) {
  frame->on_command(kCommand, [] { journal().push_back("main"); });
  // Registered while the document is still open. Its absence from the journal later proves that a
  // closed document has left the chain.
  doc->on_command(kCommand, [] { journal().push_back("doc"); });
  child->user_close();
  ASSERT_EQ(frame->GetActiveView(), nullptr);
  // Cleared after closing, because closing can write journal entries of its own.
  journal().clear();
  EXPECT_TRUE(frame->user_command(kCommand));
  EXPECT_EQ(journal(), std::vector<std::string>{"main"});
}

TEST_F(RoutingTest, CommandRangeHandlersReceiveTheirId) {
  std::vector<int> seen;
  view->on_command_range(32869, 32875, [&](int id) { seen.push_back(id); });
  EXPECT_TRUE(frame->user_command(32871));
  EXPECT_TRUE(frame->user_command(32869));
  // One past the end of the range, so the handler is not called and the command finds no taker.
  // The lower end, 32869, is accepted above.
  EXPECT_FALSE(frame->user_command(32876));
  EXPECT_EQ(seen, (std::vector<int>{32871, 32869}));
}

TEST_F(RoutingTest, UpdateStates) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    bool enabled;
    int checked;
  };
  const std::vector<Case> cases = {
      {"no handler anywhere: disabled", [] {}, false, 0},
      {"a command handler only: enabled", [&] { app->on_command(kCommand, [] {}); }, true, 0},
      {"an update handler later in the chain decides over an earlier command handler",
       [&] {
         view->on_command(kCommand, [] {});
         frame->on_update(kCommand, [](ui::CommandUi& u) { u.Enable(false); });
       },
       false, 0},
      {"the first update handler in the chain wins",
       [&] {
         doc->on_update(kCommand, [](ui::CommandUi& u) {
           u.Enable(true);
           u.SetCheck(1);
         });
         frame->on_update(kCommand, [](ui::CommandUi& u) { u.Enable(false); });
       },
       true, 1},
      {"an update handler that only checks leaves enabling to the handlers",
       [&] {
         // Enable is never called here, so the enabled state comes from whether a command handler
         // exists. The application has one, which gives enabled with check value 2.
         child->on_update(kCommand, [](ui::CommandUi& u) { u.SetCheck(2); });
         app->on_command(kCommand, [] {});
       },
       true, 2},
      {"an update handler that only checks, no command handler",
       [&] { child->on_update(kCommand, [](ui::CommandUi& u) { u.SetCheck(1); }); }, false, 1},
  };
  for (const Case& c : cases) {
    // Wipes both kinds of handler from all five targets before each case. Otherwise the
    // application's handler from the fifth case would enable the command in the sixth, which
    // expects it disabled.
    for (auto& [name, t] : targets()) {
      t->remove_command(kCommand);
      t->remove_update(kCommand);
    }
    c.setup();
    // Works out the state on the spot by asking the chain, whereas command_state returns what idle
    // processing last settled.
    const ui::CommandState s = frame->query_command_state(kCommand);
    EXPECT_EQ(s.enabled, c.enabled) << c.what;
    EXPECT_EQ(s.checked, c.checked) << c.what;
  }
}

// A command marked as one of a set of choices shows its check box also
// while unchecked; others only once checked.
TEST_F(RoutingTest, ChoicesAreCheckableAlsoUnchecked) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because these lambdas capture nothing.
    void (*update)(ui::CommandUi&);
    // Kept apart from the check value: a plain check mark that is on gives checked 1 while
    // checkable stays false.
    bool checkable;
    int checked;
  };
  const Case cases[] = {
      {"a check mark off", [](ui::CommandUi& u) { u.SetCheck(0); }, false, 0},
      {"a check mark on", [](ui::CommandUi& u) { u.SetCheck(1); }, false, 1},
      {"a choice not chosen",
       [](ui::CommandUi& u) {
         u.SetCheckable();
         u.SetCheck(0);
       },
       true, 0},
      {"the chosen choice",
       [](ui::CommandUi& u) {
         u.SetCheckable();
         u.SetCheck(1);
       },
       true, 1},
  };
  for (const Case& c : cases) {
    // Drops the previous case's handler first, so that only the current one can answer.
    view->remove_update(kCommand);
    view->on_update(kCommand, c.update);
    const ui::CommandState s = frame->query_command_state(kCommand);
    EXPECT_EQ(s.checkable, c.checkable) << c.what;
    EXPECT_EQ(s.checked, c.checked) << c.what;
  }
  view->remove_update(kCommand);
}

TEST_F(RoutingTest, DisabledCommandIsNotCarriedOut) {
  int runs = 0;
  view->on_command(kCommand, [&] { ++runs; });
  bool allowed = false;
  // Captures the flag by reference, so changing it below alters the answer without registering
  // again. The document comes after the view in the chain, yet its update handler still blocks the
  // view's command.
  doc->on_update(kCommand, [&](ui::CommandUi& u) { u.Enable(allowed); });
  EXPECT_FALSE(frame->user_command(kCommand));
  EXPECT_EQ(runs, 0);
  allowed = true;
  EXPECT_TRUE(frame->user_command(kCommand));
  EXPECT_EQ(runs, 1);
  // Routing directly does not look at the state.
  allowed = false;
  EXPECT_TRUE(frame->route_command(kCommand));
  EXPECT_EQ(runs, 2);
}

TEST_F(RoutingTest, IdleSettlesTheStatesOfMenuAndToolbarCommands) {
  // 57600 and 57601 have the application's handlers; About (57664, menu
  // and toolbar) and Save (57603, toolbar only) have none yet.
  bool checked = false;
  // Reads the local flag through a reference, so the later change to true shows up at the next
  // idle pass.
  frame->on_update(57603, [&](ui::CommandUi& u) {
    u.Enable(true);
    u.SetCheck(checked ? 1 : 0);
    u.SetText("Save now");
  });
  EXPECT_FALSE(frame->command_state(57600).enabled);  // nothing settled yet
  // Marks idle work as wanted and sets the count back to 0. The states are settled by the run that
  // follows, not by this call.
  app->idle_message();
  EXPECT_TRUE(app->run_idle_once());  // count 0
  EXPECT_TRUE(frame->command_state(57600).enabled);
  EXPECT_TRUE(frame->command_state(57601).enabled);
  EXPECT_FALSE(frame->command_state(57664).enabled);
  EXPECT_TRUE(frame->command_state(57603).enabled);
  EXPECT_EQ(frame->command_state(57603).text, std::optional<std::string>("Save now"));
  EXPECT_FALSE(app->run_idle_once());  // count 1: no more wanted
  EXPECT_FALSE(app->idle_wanted());
  checked = true;
  app->idle_message();
  app->run_idle_once();
  EXPECT_EQ(frame->command_state(57603).checked, 1);
  // The first message led to runs 0 and 1, and the second restarted the count, so its single run
  // is 0 again.
  EXPECT_EQ(app->idle_counts, (std::vector<long>{0, 1, 0}));
}

// The application's message filter lets input through and restarts idle
// processing at count 0, so the command states settle after every input.
TEST_F(RoutingTest, TheMessageFilterLetsInputThroughAndRestartsIdle) {
  app->idle_message();
  // Uses up pending idle work first, so that a wanted state seen later can only come from the
  // filter.
  while (app->run_idle_once()) {
  }
  EXPECT_FALSE(app->idle_wanted());
  for (unsigned id : {unsigned(ui::kMsgKeyDown), unsigned(ui::kMsgButtonDown), unsigned(ui::kMsgMouseWheel)}) {
    ui::Message m;
    m.id = id;
    EXPECT_FALSE(app->PreTranslateMessage(m)) << id;
    EXPECT_TRUE(app->idle_wanted()) << id;
    EXPECT_EQ(app->idle_count(), 0) << id;
    // Two runs, counts 0 and 1, finish the idle work again, so the next message id starts from the
    // same quiet state.
    app->run_idle_once();
    app->run_idle_once();
    EXPECT_FALSE(app->idle_wanted()) << id;
  }
}

TEST_F(RoutingTest, AnAnimatingApplicationKeepsIdleRunningUntilInputRestartsTheCount) {
  app->animate_frames = 5;
  app->idle_message();
  int runs = 0;
  while (app->run_idle_once()) ++runs;
  EXPECT_EQ(runs, 5);  // five frames wanted more, the sixth call did not
  // Six entries against five in runs, because the call that returned false was counted as well.
  EXPECT_EQ(app->idle_counts, (std::vector<long>{0, 1, 2, 3, 4, 5}));
  app->idle_counts.clear();
  // With one frame to animate, the first run asks for another. The message in between makes that
  // next run count 0 instead of 1.
  app->animate_frames = 1;
  app->idle_message();
  app->run_idle_once();
  app->idle_message();  // input arrived: the count starts again
  app->run_idle_once();
  EXPECT_EQ(app->idle_counts, (std::vector<long>{0, 0}));
}

TEST_F(RoutingTest, HeadlessLoopRunsIdleUntilQuitAndRunReturnsTheCode) {
  // Quitting at count 3 ends the loop long before the 100 frames run out, so the quit request is
  // what stops it, not a lack of idle work.
  app->quit_at_count = 3;
  app->animate_frames = 100;
  std::vector<std::string> exits;
  app->add_exit_handler([&] { exits.push_back("first"); });
  app->add_exit_handler([&] { exits.push_back("second"); });
  EXPECT_EQ(app->Run(), 7);
  EXPECT_EQ(app->idle_counts, (std::vector<long>{0, 1, 2, 3}));
  // Exit handlers run in the reverse of the order in which they were added.
  EXPECT_EQ(exits, (std::vector<std::string>{"second", "first"}));
}

TEST_F(RoutingTest, ExitCommandClosesTheFrameAskingTheDocumentFirst) {
  doc->SetModifiedFlag(true);
  frame_test::TestDoc::save_answer = 2;  // cancel
  journal().clear();
  // True although the user cancelled: the result says that the command found a handler, not that
  // the frame closed.
  EXPECT_TRUE(frame->user_command(ui::kIdAppExit));
  EXPECT_NE(app->main_frame(), nullptr);  // kept open
  EXPECT_EQ(journal(), std::vector<std::string>{"doc asked"});
  frame_test::TestDoc::save_answer = 7;  // no
  journal().clear();
  EXPECT_TRUE(frame->user_command(ui::kIdAppExit));
  // The frame, view, document and child pointers of the fixture are dead from here on, so the rest
  // of the test uses only the application and the backend.
  EXPECT_EQ(app->main_frame(), nullptr);
  EXPECT_EQ(journal(), (std::vector<std::string>{"doc asked", "view destroyed", "doc closed default"}));
  EXPECT_TRUE(ui::headless_frame_backend().quit_requested());
  // The headless backend is shared between tests, so a quit request left pending would end the
  // next test's loop early.
  EXPECT_EQ(ui::headless_frame_backend().run_loop(*app), 0);  // consumes the quit
}

TEST(RuntimeClassTest, CreatesRegisteredClassesByName) {
  auto doc = ui::create_object_as<ui::Document>("TestDoc");
  ASSERT_NE(doc, nullptr);
  EXPECT_NE(dynamic_cast<frame_test::TestDoc*>(doc.get()), nullptr);
  EXPECT_EQ(doc->runtime_class_name(), "TestDoc");
  // An unknown name gives null, and so does a known name asked for as the wrong type, as the next
  // check shows.
  EXPECT_EQ(ui::create_object("NoSuchClass"), nullptr);
  // The right name, the wrong kind of object.
  EXPECT_EQ(ui::create_object_as<ui::View>("TestDoc"), nullptr);
  EXPECT_TRUE(ui::is_class_registered("CaptionChild"));
  // The name is already taken, so registering it again is refused.
  EXPECT_FALSE(ui::register_class("TestView", [] { return std::unique_ptr<ui::Object>(new frame_test::TestView); }));
}

TEST(WaitCursorTest, NestsAndShowsWhileTheDepthIsAboveZero) {
  auto& b = ui::headless_frame_backend();
  EXPECT_EQ(ui::wait_cursor_depth(), 0);
  {
    ui::WaitCursor outer;
    EXPECT_TRUE(b.wait_cursor_on);
    {
      ui::WaitCursor inner;
      EXPECT_EQ(ui::wait_cursor_depth(), 2);
    }
    // Ending the inner scope lowers the depth from 2 to 1, which is still above zero, so the
    // cursor stays on.
    EXPECT_TRUE(b.wait_cursor_on);
  }
  EXPECT_FALSE(b.wait_cursor_on);
  // The depth stops at 0. If it fell to -1, the next wait cursor would only bring it back to 0 and
  // would not show.
  ui::end_wait_cursor();  // unbalanced: ignored
  EXPECT_EQ(ui::wait_cursor_depth(), 0);
}

TEST(AcceleratorTextTest, NamesTheKeys) {
  struct Case {
    // In the rows below, 8 adds Ctrl, 4 adds Shift and 16 adds Alt. Bit 1 marks the key as a key
    // code, and without it the key is taken as a character. So 1 | 8 | 4 with 'S' reads
    // Ctrl+Shift+S.
    uint16_t flags, key;
    const char* text;
  };
  const Case cases[] = {
      {1 | 8, 'N', "Ctrl+N"},       {1 | 8 | 4, 'S', "Ctrl+Shift+S"}, {1, 0x74, "F5"},
      {1 | 16, 0x73, "Alt+F4"},     {1, 0x2E, "Del"},                {1 | 8, 0x2D, "Ctrl+Ins"},
      {0, 'a', "a"},                {1, 0x90, ""} /* Num Lock: not used */,
      {0, 0x07, ""} /* control char */,
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::accelerator_key_text({c.flags, c.key, 1}), c.text) << c.flags << " " << c.key;
  // The label ends at the tab, which separates it from the shortcut text. The ampersand that marks
  // the mnemonic is kept.
  EXPECT_EQ(ui::menu_item_label("&New\tCtrl+N"), "&New");
  EXPECT_EQ(ui::menu_item_label("E&xit"), "E&xit");
}

}  // namespace
