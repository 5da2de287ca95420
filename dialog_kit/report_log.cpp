/*
 * Appends report text to the log file held in ReportLog and repeats it, line by line, in the list
 * box of the window held there. The file decides: while none is open, nothing reaches the window
 * either. The window pointer is set before the window is created and cleared if creation fails;
 * the plain window also clears it on destruction, after which ShowReportLog can make a new one.
 */
#include "dialog_kit/report_log.h"

ReportLogRecord ReportLog;

namespace ui = quandor::ui;

namespace {

// The report-log window as long as its own module has not installed one.
class PlainReportLogWindow : public ui::Dialog {
 public:
  PlainReportLogWindow() : ui::Dialog(kReportLogTemplate) {}
  void OnOK() override {}  // Enter does not close the log
  void OnCancel() override { DestroyWindow(); }
  void PostNcDestroy() override {
    if (ReportLog.window == this) ReportLog.window = nullptr;
    delete this;
  }
};

}  // namespace

std::function<ui::Dialog*()>& report_log_window_factory() {
  static std::function<ui::Dialog*()> factory;
  return factory;
}

std::vector<std::string> SplitReportLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return {std::string()};
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    // An empty piece becomes a blank, so "a\n\nb\n" gives "a", " " and "b".
    lines.push_back(nl == start ? std::string(" ") : text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool OpenReportLogFile(const std::string& path, int mode) {
  const auto how = std::ios::in | std::ios::out | std::ios::binary | (mode == 1 ? std::ios::trunc : std::ios::app);
  auto file = std::make_unique<std::fstream>(path, how);
  // A failed open returns before ReportLog is touched, so a log that was already open stays in
  // use.
  if (!file->is_open()) return false;
  ReportLog.file = std::move(file);
  ReportLog.path = path;
  return true;
}

void CloseReportLogFile() {
  ReportLog.file.reset();
  ReportLog.path.clear();
}

void WriteReportLine(const std::string& text) {
  if (!ReportLog.file) return;
  // Reading the same stream to its end leaves error bits that would make the write do nothing.
  ReportLog.file->clear();
  ReportLog.file->seekp(0, std::ios::end);
  *ReportLog.file << text;
  ReportLog.file->flush();
  if (!ReportLog.window) return;
  ui::Control* list = ReportLog.window->GetDlgItem(kReportLogList);
  if (!list) return;
  for (const std::string& line : SplitReportLines(text)) list->add_string(line);
  list->set_cur_sel(list->count() - 1);
}

void WriteReportText(const char* text) { WriteReportLine(text ? std::string(text) : std::string()); }

void ShowReportLog() {
  if (ReportLog.window) return;
  ui::Dialog* window = nullptr;
  if (auto& factory = report_log_window_factory())
    window = factory();
  else
    window = new PlainReportLogWindow();
  if (!window) return;
  ReportLog.window = window;
  if (!window->Create()) {
    ReportLog.window = nullptr;
    delete window;
  }
}
