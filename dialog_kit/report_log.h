// The report log: measurement results appended to a log file and, while the
// report-log window is open, shown in its list box (control 1015).
//
// The window class and the opening and closing of the log file belong to
// the report-log window's own module; this one keeps the shared state, the
// writer and the command that opens the window.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/dialog.h"

struct ReportLogRecord {
  std::string path;                    // log file path; empty at start
  // The open log file, none when closed: read-write, so the window can read
  // it back ("a+" appends every write, "w+" starts empty).
  std::unique_ptr<std::fstream> file;
  quandor::ui::Dialog* window = nullptr;  // the report-log window, none until created
  int mode = 0;                        // open mode: 0 append, 1 overwrite
};

extern ReportLogRecord ReportLog;

inline constexpr int kReportLogTemplate = 239;
inline constexpr int kReportLogList = 1015;

// The list lines of a report text: one per newline-separated piece, an
// empty piece as a single blank, no line for the empty rest after a final
// newline; a text without a newline is one line (an empty text one empty line).
std::vector<std::string> SplitReportLines(const std::string& text);

// Opens `path` as the log file: mode 1 empties it ("w+"), else appends
// ("a+"). False, with no file, when it cannot be opened.
bool OpenReportLogFile(const std::string& path, int mode);
// Closes the log file (nothing when none is open) and empties the path.
void CloseReportLogFile();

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
