// The report-log window (template 239): a modeless window that shows the
// lines of the open log file, and opens, closes and clears the log file.
// The window exists at most once (ReportLog.window); the log file outlives
// it. InstallReportLogWindow makes the report-log command (32817) open this
// window.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "platform/ui/core/dialog.h"

class CReportLogDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 239;
  enum : int {
    kIdcList = 1015,
    kIdcOpen = 1019,
    kIdcClose = 1660,
    kIdcClear = 1021,
    kIdcPath = 1661,
    kIdcAppend = 1662,
    kIdcOverwrite = 1663,
  };

  CReportLogDlg();

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnClose() override;
  void PostNcDestroy() override;

  int m_openMode = -1;     // radio 1662/1663: 0 append, 1 overwrite
  std::string m_fileName;  // edit 1661

  void OnOpen();
  void OnCloseFile();
  void OnClear();

 private:
  void RefillFromFile();
  void ShowFileState(bool open);
  void CloseWindow();
};

// The list lines of a log file as the window shows them: the file is read
// in pieces of at most 510 characters, each ending after a newline, and
// each piece is split at its newlines (an empty piece of a line as " ").
std::vector<std::string> ReadReportLogLines(std::istream& in);

// Makes the report-log command create a CReportLogDlg.
void InstallReportLogWindow();
