// The progress window of long operations (template 233): two text lines,
// a progress control with a count and a Cancel button that asks the
// running operation to stop through the abort flag.
#pragma once

#include <atomic>
#include <string>

#include "platform/sys/abort_flag.h"
#include "platform/ui/core/dialog.h"

class CProgressDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 233;
  enum : int { kFirstLine = 1576, kSecondLine = 1574, kProgress = 1575, kCancel = 1116, kIcon = 264 };

  // The window is made later, by Create.
  explicit CProgressDlg(quandor::ui::Window* parent);
  ~CProgressDlg() override;

  // The modeless window (no parent window).
  bool Create();
  bool OnInitDialog() override;

  void SetProgress(const char* first, const char* second, long current, long total);
  void StepProgress(long current);
};
