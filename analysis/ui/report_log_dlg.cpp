/*
 * Shows the text of the open log file in a list and lets the user open, close or empty that file.
 * The lasting state is the shared ReportLog (file, path, mode, window), while m_openMode and
 * m_fileName carry values to and from the controls. A button handler reads the controls, changes
 * ReportLog and the members, and then writes the controls back with UpdateData(false).
 * RefillFromFile loads the list through ReadReportLogLines, and ShowFileState keeps the buttons in
 * step with whether a file is open.
 */
#include "analysis/ui/report_log_dlg.h"

#include "dialog_kit/report_log.h"
#include "model/status.h"
#include "model/volume_io.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"

namespace ui = quandor::ui;

namespace {

constexpr int kMessageFileFailed = 28162;
constexpr int kTextLogExtension = 28568;
constexpr int kTextLogFilter = 28611;
// The line reader's count: a read ends after a newline or 510 characters.
constexpr std::size_t kReadPiece = 510;

std::string report_log_text(int id) {
  std::string s;
  LoadMessageString(id, s);
  return s;
}

}  // namespace

// A piece is cut at a newline or at 510 characters, whichever comes first: 1200 characters without
// a newline give pieces of 510, 510 and 180. A line of exactly 510 characters leaves its newline
// as a piece of its own. The stream ends up in a failed state, which the caller must clear before
// using it again.
std::vector<std::string> ReadReportLogLines(std::istream& in) {
  std::vector<std::string> lines;
  std::string piece;
  char c = 0;
  while (in.get(c)) {
    piece.push_back(c);
    if (c == '\n' || piece.size() == kReadPiece) {
      for (std::string& l : SplitReportLines(piece)) lines.push_back(std::move(l));
      piece.clear();
    }
  }
  // A last line without a newline is still in the piece here and would otherwise be lost.
  if (!piece.empty())
    for (std::string& l : SplitReportLines(piece)) lines.push_back(std::move(l));
  return lines;
}

CReportLogDlg::CReportLogDlg() : ui::Dialog(IDD) {
  on(kIdcOpen, ui::Notify::Clicked, [this] { OnOpen(); });
  on(kIdcClose, ui::Notify::Clicked, [this] { OnCloseFile(); });
  on(kIdcClear, ui::Notify::Clicked, [this] { OnClear(); });
  auto radios = [this] {
    UpdateData(true);
    UpdateData(false);
  };
  on(kIdcAppend, ui::Notify::Clicked, radios);
  on(kIdcOverwrite, ui::Notify::Clicked, radios);
}

void CReportLogDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_radio(dx, kIdcAppend, m_openMode);
  ui::exchange_text(dx, kIdcPath, m_fileName);
}

// Buttons and radios of the two states: no log file, or one open.
void CReportLogDlg::ShowFileState(bool open) {
  EnableDlgItem(kIdcAppend, !open);
  EnableDlgItem(kIdcOverwrite, !open);
  EnableDlgItem(kIdcOpen, !open);
  EnableDlgItem(kIdcClose, open);
  EnableDlgItem(kIdcClear, open);
}

bool CReportLogDlg::OnInitDialog() {
  m_openMode = ReportLog.mode;
  const bool open = ReportLog.file != nullptr;
  if (open) {
    m_fileName = ReportLog.path;
    RefillFromFile();
  } else {
    m_fileName.clear();
    item(kIdcList).reset_content();
  }
  ShowFileState(open);
  RestoreWindowPlacement(this, IDD);
  ui::Dialog::OnInitDialog();
  return true;
}

void CReportLogDlg::RefillFromFile() {
  ui::Control& list = item(kIdcList);
  list.reset_content();
  if (!ReportLog.file) return;
  std::fstream& f = *ReportLog.file;
  // An earlier read to the end may have left the stream failed, and seekg has no effect on a
  // failed stream.
  f.clear();
  f.seekg(0, std::ios::beg);
  for (std::string& line : ReadReportLogLines(f)) list.add_string(std::move(line));
  // The read to the end set the fail state again; until it is cleared, writes to this shared
  // stream would fail too.
  f.clear();
  list.set_cur_sel(list.count() - 1);
}

void CReportLogDlg::OnOpen() {
  if (ReportLog.file) return;
  UpdateData(true);
  // Stored before the file dialog runs, so the choice stays even when that is cancelled. Anything
  // but 1, such as the initial -1, counts as append.
  ReportLog.mode = m_openMode == 1 ? 1 : 0;
  ui::FileDialogRequest request;
  request.open = true;
  request.default_extension = report_log_text(kTextLogExtension);
  request.filter = report_log_text(kTextLogFilter);
  request.flags = ui::kOfnHideReadOnly | ui::kOfnPathMustExist;
  GetRememberedDirectory(request.initial_folder, 0);
  request.parent = this;
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (result.accepted && !result.paths.empty()) {
    const std::string path = result.paths.front();
    if (OpenReportLogFile(path, ReportLog.mode)) {
      item(kIdcList).reset_content();
      if (ReportLog.mode != 1) RefillFromFile();
      m_fileName = path;
      ShowFileState(true);
    } else {
      ShowMessage(kMessageFileFailed, kShowBoth, 0, "%s", path.c_str());
    }
  }
  UpdateData(false);
}

void CReportLogDlg::OnCloseFile() {
  UpdateData(true);
  if (ReportLog.file) {
    CloseReportLogFile();
    m_fileName.clear();
  }
  ShowFileState(false);
  UpdateData(false);
}

// Empties the log file by opening it again as a new file. When that fails
// the log is left without a file and the window shows the no-file state.
void CReportLogDlg::OnClear() {
  UpdateData(true);
  if (ReportLog.file) {
    // Copied before the close, so that the reopening does not depend on what the close leaves in
    // ReportLog.
    const std::string path = ReportLog.path;
    CloseReportLogFile();
    if (!OpenReportLogFile(path, 1)) {
      ShowMessage(kMessageFileFailed, kShowBoth, 0, "%s", path.c_str());
      m_fileName.clear();
      ShowFileState(false);
    }
  }
  item(kIdcList).reset_content();
  UpdateData(false);
}

void CReportLogDlg::CloseWindow() {
  // The placement is saved while the window still exists. PostNcDestroy deletes this object, so
  // nothing may touch a member after DestroyWindow.
  SaveWindowPlacement(this, IDD);
  DestroyWindow();
}

void CReportLogDlg::OnOK() { CloseWindow(); }
void CReportLogDlg::OnCancel() { CloseWindow(); }
void CReportLogDlg::OnClose() { CloseWindow(); }

// The window owns itself and must therefore be created with new, as the factory below does.
void CReportLogDlg::PostNcDestroy() {
  if (ReportLog.window == this) ReportLog.window = nullptr;
  delete this;
}

void InstallReportLogWindow() {
  report_log_window_factory() = [] { return static_cast<ui::Dialog*>(new CReportLogDlg()); };
}
