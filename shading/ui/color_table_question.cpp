// The colour-table file question (see color_table_question.h).
#include "shading/ui/color_table_question.h"

#include "model/redraw_suspend.h"
#include "model/status.h"
#include "platform/hooks/hooks.h"

namespace {

constexpr int kColorTableAskCaption = 28688;
constexpr int kColorTableAskReplace = 28689;
constexpr int kColorTableAskMerge = 28690;

}  // namespace

// Any nonzero `replace` selects the replace wording, zero the merge wording, and the path fills
// the text's argument. Only Yes returns true.
bool AskColorTableFileExisting(const std::string& path, int replace) {
  std::string caption;
  LoadMessageString(kColorTableAskCaption, caption);
  const std::string text =
      quandor::status::format_message(replace ? kColorTableAskReplace : kColorTableAskMerge, "%s", path.c_str());
  // Redraw is held while the box waits; the resume comes before the answer is tested, so both
  // outcomes end the suspension.
  VMsuspend_redraw();
  const int answer =
      quandor::hooks::ui().message_box(text, caption, quandor::hooks::kMbYesNo | quandor::hooks::kMbIconWarning);
  VMresume_redraw();
  return answer == quandor::hooks::kIdYes;
}
