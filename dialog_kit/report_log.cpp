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

void WriteReportLine(const std::string& text) {
  if (!ReportLog.file) return;
  *ReportLog.file << text;
  ReportLog.file->flush();
  if (!ReportLog.window) return;
  ui::Control* list = ReportLog.window->GetDlgItem(kReportLogList);
  if (!list) return;
  std::string rest = text;
  for (;;) {
    const size_t nl = rest.find('\n');
    if (nl == std::string::npos) {
      list->add_string(rest);
      break;
    }
    list->add_string(nl == 0 ? std::string(" ") : rest.substr(0, nl));
    if (nl == rest.size() - 1) break;
    rest = rest.substr(nl + 1);
  }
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
