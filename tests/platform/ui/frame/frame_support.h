// Shared pieces of the framework tests: the language bundle with the
// program's menus and strings, and a small program made of registered
// document, child-frame and view classes that log what reaches them.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/frame/application.h"

namespace frame_test {

// Makes the current bundle hold lang/0409's menus, accelerators and
// strings, read from their source in the tree.
void load_bundle();

// What reached the objects, in order ("view 1000", "doc 1000", ...).
std::vector<std::string>& journal();

// Registered as "TestDoc", "TestChild", "TestView" and "CaptionChild" (a
// child frame that keeps the caption its view gives it).
class TestDoc : public quandor::ui::Document {
 public:
  bool OnNewDocument() override;
  bool SaveModified() override;
  bool OnSaveDocument(const std::string& path) override;
  void OnCloseDocument() override;
  static int save_answer;  // 6 yes, 7 no, 2 cancel (asked only when modified)
};

class TestChild : public quandor::ui::ChildFrame {};

class CaptionChild : public quandor::ui::ChildFrame {
 public:
  bool PreCreateWindow(uint32_t& style) override;
};

class TestView : public quandor::ui::View {
 public:
  void OnInitialUpdate() override;
  void OnUpdate(quandor::ui::View* sender, long hint) override;
  void OnDestroy() override;
};

// A main frame with the program's bars: status bar 59393 (six panes),
// the hidden bar 104 and a toolbar 10018 holding combo box 103.
class TestFrame : public quandor::ui::MdiFrame {
 public:
  int OnCreate() override;
  bool fail_create = false;
};

class TestApp : public quandor::ui::Application {
 public:
  bool OnIdle(long count) override;
  std::vector<long> idle_counts;
  int animate_frames = 0;   // OnIdle keeps asking for more while > 0
  long quit_at_count = -1;  // Quit from OnIdle at this count
};

}  // namespace frame_test
