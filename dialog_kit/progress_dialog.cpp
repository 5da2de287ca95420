/*
 * Shows how far a long operation has got and passes a press of Cancel on through g_abortRequested.
 * SetProgress writes the two lines, the total and the count; StepProgress moves the count alone
 * and relies on the total sent earlier. Both leave out the bar when its control is not found.
 */
#include "dialog_kit/progress_dialog.h"

namespace ui = quandor::ui;

CProgressDlg::CProgressDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  // The window stays open: the operation that polls the flag decides.
  on(kCancel, ui::Notify::Clicked, [] { g_abortRequested = 1; });
}

CProgressDlg::~CProgressDlg() {
  // An owner may let the dialog go while its window is still open.
  if (is_open()) DestroyWindow();
}

bool CProgressDlg::Create() {
  // Drops the parent given to the constructor, so it has no effect on the window made here.
  set_parent(nullptr);
  return ui::Dialog::Create();
}

bool CProgressDlg::OnInitDialog() {
  set_icon_id(kIcon);
  return ui::Dialog::OnInitDialog();
}

void CProgressDlg::SetProgress(const char* first, const char* second, long current, long total) {
  SetDlgItemText(kFirstLine, first ? first : "");
  SetDlgItemText(kSecondLine, second ? second : "");
  if (ui::Control* bar = GetDlgItem(kProgress)) {
    bar->send_message(ui::kPcSetTotal, 0, static_cast<intptr_t>(total));
    bar->send_message(ui::kPcSetCurrent, 0, static_cast<intptr_t>(current));
    bar->send_message(ui::kPcUpdate, 0);
    bar->send_message(ui::kWmSetText, 0, std::string_view("%d"));
  }
  RedrawWindow();
}

void CProgressDlg::StepProgress(long current) {
  if (ui::Control* bar = GetDlgItem(kProgress)) {
    bar->send_message(ui::kPcSetCurrent, 0, static_cast<intptr_t>(current));
    bar->send_message(ui::kWmSetText, 0, std::string_view("%d"));
  }
  RedrawWindow();
}
