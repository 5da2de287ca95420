/*
 * Gives the frame tests a resource bundle and a tiny document/view program whose overrides report
 * what the framework does. Document and view callbacks append to one shared journal, so a test can
 * check the order of calls across objects. The frame builds its bars in OnCreate, and the
 * application records idle counts; public members set beforehand steer both.
 */
#include "tests/platform/ui/frame/frame_support.h"

#include <gtest/gtest.h>

#include "platform/res/source.h"

namespace ui = quandor::ui;

namespace frame_test {

void load_bundle() {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  for (const char* file : {"menus.qrs", "strings.qrs"}) {
    // ASSERT_TRUE returns from this void function at the first file that fails to parse, so the
    // current bundle is replaced only after both files were read.
    std::string error;
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + file, *bundle, error))
        << error;
  }
  quandor::res::set_current(std::move(bundle));
}

std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

int TestDoc::save_answer = 6;

bool TestDoc::OnNewDocument() {
  journal().push_back("doc new " + GetTitle());
  return true;
}

// Journals the question even for an unmodified document. An answer of 6 returns the result of
// saving, 7 goes on without saving, and anything else, such as 2, returns false.
bool TestDoc::SaveModified() {
  journal().push_back("doc asked");
  if (!IsModified()) return true;
  if (save_answer == 6) return OnSaveDocument(GetPathName());
  return save_answer == 7;
}

bool TestDoc::OnSaveDocument(const std::string&) {
  journal().push_back("doc saved");
  SetModifiedFlag(false);
  return true;
}

void TestDoc::OnCloseDocument() { journal().push_back("doc closed " + GetTitle()); }

bool CaptionChild::PreCreateWindow(uint32_t& style) {
  // The base runs first so that nothing it sets in style can bring the cleared bit back.
  ChildFrame::PreCreateWindow(style);
  style &= ~ui::kFwsAddToTitle;
  return true;
}

void TestView::OnInitialUpdate() {
  journal().push_back("view initial");
  SetCaption("View of " + GetDocument()->GetTitle());
}

void TestView::OnUpdate(ui::View*, long hint) { journal().push_back("view update " + std::to_string(hint)); }

void TestView::OnDestroy() { journal().push_back("view destroyed"); }

QUANDOR_REGISTER_CLASS(TestDoc);
QUANDOR_REGISTER_CLASS(TestChild);
QUANDOR_REGISTER_CLASS(CaptionChild);
QUANDOR_REGISTER_CLASS(TestView);

int TestFrame::OnCreate() {
  if (fail_create) return -1;
  ui::StatusBar& status = CreateStatusBar(ui::kIdViewStatusBar);
  if (!status.SetIndicators({0, 0, 0, ui::kIdIndicatorCaps, ui::kIdIndicatorNum, ui::kIdIndicatorScroll})) return -1;
  status.SetPaneInfo(1, 0, ui::kSbpsNoBorders, 0);
  status.SetPaneInfo(2, 0, ui::kSbpsNoBorders, 0);
  ui::StatusBar& coordinates = CreateStatusBar(104, false);
  if (!coordinates.SetIndicators({0, 0, 0, 0})) return -1;
  for (int i = 1; i <= 3; ++i) coordinates.SetPaneInfo(i, 0, ui::kSbpsNormal, 150);
  ui::ToolBar& tools = CreateToolBar(10018, ui::kBarVisible | ui::kCbrsAlignTop);
  std::vector<int> buttons = {57600, 57601, 57603, 0};
  // Makes 11 entries in all: 57664 lands at index 10, and index 5, tied to combo 103 below, is one
  // of these zeros.
  for (int i = 0; i < 6; ++i) buttons.push_back(0);
  buttons.push_back(57664);
  if (!tools.SetButtons(buttons)) return -1;
  tools.AddCombo(103, {165, 3, 492, 203}, ui::ToolbarCombo::kCbsSort);
  tools.SetButtonInfo(5, 103, true, 10);
  tools.SetWindowText("Tool Bar");
  return 0;
}

bool TestApp::OnIdle(long count) {
  idle_counts.push_back(count);
  const bool base = Application::OnIdle(count);
  if (count == quit_at_count) Quit(7);
  // With animate_frames at 2, the next two calls return true whatever the base says, and the third
  // returns the base's answer.
  if (animate_frames > 0) {
    --animate_frames;
    return true;
  }
  return base;
}

}  // namespace frame_test
