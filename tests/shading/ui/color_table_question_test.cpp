// The question of a colour-table save onto a file that exists: its texts
// (caption 28688, replace 28689 or merge 28690 with the path), its buttons
// and icon, the answer, and redraw suspended only while it is open.
#include <memory>
#include <string>

#include "model/redraw_suspend.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "shading/ui/color_table_question.h"

namespace {

// The question's chooser; its file dialogs are not asked here.
class QuestionOnlyChooser : public ColorTableFileDialogs {
 public:
  bool choose(bool, const std::string&, std::string&, int&) override { return false; }
};

class ColorTableQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    ASSERT_TRUE(quandor::res::parse_source(
        "language 0x0409\nstrings\n  28688 \"Colour tables\"\n  28689 \"Replace %1?\"\n  28690 \"Merge into %1?\"\nend\n",
        "question.qrs", nullptr, *bundle, error))
        << error;
    quandor::res::set_current(std::move(bundle));
    quandor::hooks::install(&hooks_);
  }
  void TearDown() override {
    quandor::hooks::install(nullptr);
    quandor::res::set_current(nullptr);
  }
  quandor::hooks::HeadlessHooks hooks_;
};

TEST_F(ColorTableQuestionTest, AsksWithThePathAndAnswersYesOnly) {
  struct Case {
    int replace;
    int answer;
    const char* text;
    bool go_on;
  } const cases[] = {
      {1, quandor::hooks::kIdYes, "Replace /tmp/a.ctr?", true},
      {1, quandor::hooks::kIdNo, "Replace /tmp/a.ctr?", false},
      {0, quandor::hooks::kIdYes, "Merge into /tmp/a.ctr?", true},
      {0, quandor::hooks::kIdNo, "Merge into /tmp/a.ctr?", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int suspended_while_open = -1;
    hooks_.boxes.clear();
    hooks_.responder = [&](const quandor::hooks::HeadlessHooks::Box&) {
      suspended_while_open = g_redrawSuspendCount;
      return c.answer;
    };
    QuestionOnlyChooser dialogs;
    EXPECT_EQ(dialogs.confirm_existing("/tmp/a.ctr", c.replace), c.go_on);
    ASSERT_EQ(hooks_.boxes.size(), 1u);
    EXPECT_EQ(hooks_.boxes[0].text, c.text);
    EXPECT_EQ(hooks_.boxes[0].caption, "Colour tables");
    EXPECT_EQ(hooks_.boxes[0].style, quandor::hooks::kMbYesNo | quandor::hooks::kMbIconWarning);
    EXPECT_GT(suspended_while_open, 0);
    EXPECT_EQ(g_redrawSuspendCount, 0);
  }
  hooks_.responder = nullptr;
}

}  // namespace
