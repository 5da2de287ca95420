// A dialog runner that shows the setup dialogs from the templates of the
// setup language bundle through the window and dialog layer (headless or a
// real display, whichever backend is installed). Buttons give the result
// words: 1 "CONTINUE", 2 "CANCEL" (in the quit dialog "EXIT"), 3 "BROWSE"
// (the custom dialog's folder button "PATH"), 4 "BACK", 5 "REACTIVATE";
// check boxes 21 to 24 switch "CheckItemsState" and give "CHK1" to "CHK4";
// radio buttons 11 to 13 set "ButtonChecked". Static 40 shows "Text1In"
// (or "DirName" in a folder dialog). Ids without a template answer
// "CONTINUE" at once.
#pragma once

#include "platform/res/bundle.h"
#include "platform/setup/toolkit.h"

namespace quandor::setup {

class TemplateDialogRunner : public DialogRunner {
 public:
  explicit TemplateDialogRunner(const res::Bundle* bundle) : bundle_(bundle) {}
  std::string run(int id, const std::string& procedure) override;
  std::vector<int> shown;
 private:
  const res::Bundle* bundle_;
};

}  // namespace quandor::setup
