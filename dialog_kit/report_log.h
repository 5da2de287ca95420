// The report log: measurement results appended to a log file and, while the
// report-log window is open, shown in its list box (control 1015).
//
// The window class and the opening and closing of the log file belong to
// the report-log window's own module; this one keeps the shared state, the
// writer and the command that opens the window.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/ui/core/dialog.h"

struct ReportLogRecord {
  std::string path;                    // log file path; empty at start
  std::unique_ptr<std::ostream> file;  // the open log file, none when closed
  quandor::ui::Dialog* window = nullptr;  // the report-log window, none until created
  int mode = 0;                        // open mode, kept by the window's module
};

extern ReportLogRecord ReportLog;

inline constexpr int kReportLogTemplate = 239;
inline constexpr int kReportLogList = 1015;

// Appends the text to the open log file and its lines to the open window;
// does nothing while no log file is open.
void WriteReportLine(const std::string& text);
void WriteReportText(const char* text);

// Command 32817: creates the report-log window when there is none.
void ShowReportLog();

// Makes the report-log window (the window's module installs its class
// here). Unset, a plain window of template 239 is made that clears
// ReportLog.window and deletes itself when closed.
std::function<quandor::ui::Dialog*()>& report_log_window_factory();
