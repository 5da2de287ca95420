// The report-log window driven headless: reading a log file back (the
// splitting cases and long lines), open in append and overwrite mode,
// close, clear (also when the file cannot be made again), and the window
// closed and opened again over an open file.
#include <gtest/gtest.h>

#include <sstream>

#include "analysis/ui/report_log_dlg.h"
#include "tests/analysis/ui/measure_dialog_fixture.h"

namespace ui = quandor::ui;

namespace {

class ReportLogWindowTest : public measure_dialog_test::MeasureDialogTest {
 protected:
  void SetUp() override {
    MeasureDialogTest::SetUp();
    InstallReportLogWindow();
  }
  // Answers the next file dialog with `p` (or cancels when empty).
  void answer_file_dialog(const std::string& p) {
    auto& headless = static_cast<ui::HeadlessBackend&>(ui::backend());
    headless.file_responder = [p](const ui::FileDialogRequest& r) {
      ui::FileDialogResult result;
      EXPECT_EQ(r.default_extension, "txt");
      EXPECT_EQ(r.filter, "Text files (*.txt)|*.txt|All files (*.*)|*.*||");
      if (!p.empty()) {
        result.accepted = true;
        result.paths = {p};
      }
      return result;
    };
  }
  CReportLogDlg* window() {
    ShowReportLog();
    return static_cast<CReportLogDlg*>(ReportLog.window);
  }
  static std::vector<std::string> rows(ui::Dialog* d) {
    std::vector<std::string> out;
    const ui::Control& list = d->item(CReportLogDlg::kIdcList);
    for (int i = 0; i < list.count(); ++i) out.push_back(list.item_text(i));
    return out;
  }
  // Open, Close, Clear, radios: enabled states.
  static std::string states(ui::Dialog* d) {
    std::string s;
    for (int id : {1019, 1660, 1021, 1662, 1663}) s += d->item(id).enabled() ? '1' : '0';
    return s;
  }
};

}  // namespace

TEST_F(ReportLogWindowTest, AFileIsReadBackInPiecesSplitAtNewlines) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\n", {"one", "two"}},
      {"\n", {" "}},
      {"word\n\nword", {"word", " ", "word"}},
      {std::string(600, 'x') + "\n", {std::string(510, 'x'), std::string(90, 'x')}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(ReadReportLogLines(in), c.lines) << c.text.size();
  }
}

TEST_F(ReportLogWindowTest, OpenAppendsOrOverwritesAndTheButtonsFollow) {
  const std::string p = path("old.txt");
  std::ofstream(p) << "first\nsecond\n";
  CReportLogDlg* w = window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(states(w), "10011");
  EXPECT_EQ(w->item(1662).check(), 1);  // append
  answer_file_dialog(p);
  w->item(1019).user_click();
  ASSERT_NE(ReportLog.file, nullptr);
  EXPECT_EQ(w->item(1661).text(), p);
  EXPECT_EQ(states(w), "01100");
  EXPECT_EQ(rows(w), (std::vector<std::string>{"first", "second"}));
  WriteReportText("third\n");
  EXPECT_EQ(contents(p), "first\nsecond\nthird\n");
  EXPECT_EQ(w->item(1015).cur_sel(), 2);
  // Close keeps the lines and shows the no-file state.
  w->item(1660).user_click();
  EXPECT_EQ(ReportLog.file, nullptr);
  EXPECT_EQ(states(w), "10011");
  EXPECT_EQ(w->item(1661).text(), "");
  EXPECT_EQ(rows(w).size(), 3u);
  WriteReportText("lost\n");
  EXPECT_EQ(contents(p), "first\nsecond\nthird\n");
  // Overwrite empties the file and the list.
  w->item(1663).user_click();
  w->item(1019).user_click();
  EXPECT_EQ(ReportLog.mode, 1);
  EXPECT_TRUE(rows(w).empty());
  EXPECT_EQ(contents(p), "");
  // Cancelling the file dialog changes nothing.
  w->item(1660).user_click();
  answer_file_dialog("");
  w->item(1019).user_click();
  EXPECT_EQ(ReportLog.file, nullptr);
}

TEST_F(ReportLogWindowTest, ClearEmptiesFileAndListAndAFailedClearShowsNoFile) {
  const std::string p = path("clear.txt");
  ASSERT_TRUE(OpenReportLogFile(p, 0));
  WriteReportText("a\nb\n");
  CReportLogDlg* w = window();
  EXPECT_EQ(rows(w), (std::vector<std::string>{"a", "b"}));
  w->item(1021).user_click();
  EXPECT_TRUE(rows(w).empty());
  EXPECT_EQ(contents(p), "");
  ASSERT_NE(ReportLog.file, nullptr);
  WriteReportText("c\n");
  EXPECT_EQ(contents(p), "c\n");
  // The folder goes away: the file cannot be made again.
  std::filesystem::remove_all(dir_);
  auto& headless = quandor::hooks::headless();
  headless.boxes.clear();
  w->item(1021).user_click();
  EXPECT_EQ(ReportLog.file, nullptr);
  EXPECT_EQ(states(w), "10011");
  EXPECT_EQ(w->item(1661).text(), "");
  ASSERT_EQ(headless.boxes.size(), 1u);
  EXPECT_NE(headless.boxes[0].text.find(p), std::string::npos);
}

TEST_F(ReportLogWindowTest, TheWindowClosedAndOpenedAgainShowsEveryLine) {
  const std::string p = path("again.txt");
  ASSERT_TRUE(OpenReportLogFile(p, 1));
  CReportLogDlg* w = window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(window(), w);  // the command does nothing while it is open
  WriteReportText("one\n");
  w->press_key(ui::Key::Escape);
  EXPECT_EQ(ReportLog.window, nullptr);
  WriteReportText("two\n\nthree\n");  // the file outlives the window
  CReportLogDlg* again = window();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(rows(again), (std::vector<std::string>{"one", "two", " ", "three"}));
  EXPECT_EQ(again->item(1015).cur_sel(), 3);
  EXPECT_EQ(states(again), "01100");
  EXPECT_EQ(again->item(1661).text(), p);
  again->item(1).user_click();
  EXPECT_EQ(ReportLog.window, nullptr);
  EXPECT_NE(ReportLog.file, nullptr);
}
