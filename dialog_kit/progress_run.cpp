/*
 * Runs a work function on a second thread while the calling thread shows its progress, handles
 * events and finally returns the work's status. The worker touches no window: it leaves lines and
 * counts in WorkProgress, and the loop in RunWithProgress picks them up. Cancel only raises the
 * abort flag, so the work has to poll it and return before the loop can end.
 */
#include "dialog_kit/progress_run.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "dialog_kit/progress_dialog.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/abort_flag.h"
#include "platform/ui/core/backend.h"
#include "views/views.h"

namespace ui = quandor::ui;

void WorkProgress::set_lines(std::string first, std::string second) {
  std::lock_guard<std::mutex> lock(mutex_);
  first_ = std::move(first);
  second_ = std::move(second);
  changed_ = true;
}

void WorkProgress::set_count(long current, long total) {
  total_ = total;
  current_ = current;
}

// Hands each change over once. When nothing is new the arguments stay untouched, so the caller can
// go on showing the lines it already has.
bool WorkProgress::take_lines(std::string& first, std::string& second) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!changed_) return false;
  first = first_;
  second = second_;
  changed_ = false;
  return true;
}

std::function<void(CProgressDlg&)>& progress_window_watcher() {
  static std::function<void(CProgressDlg&)> watcher;
  return watcher;
}

namespace {

// The progress window of one run: Cancel, Escape and the close box ask the
// work to stop; the window stays until the work has ended.
class RunProgressWindow : public CProgressDlg {
 public:
  explicit RunProgressWindow(ui::Window* owner) : CProgressDlg(owner) {}
  void OnCancel() override { g_abortRequested = 1; }
  void OnClose() override { g_abortRequested = 1; }
  void OnOK() override {}
};

// Running out of memory becomes a status here. The work must let no other exception out, since one
// that leaves a thread's function ends the program.
int run_work(const std::function<int(WorkProgress&)>& work, WorkProgress& progress) {
  try {
    return work(progress);
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
}

}  // namespace

int RunWithProgress(const std::string& title, ui::Window* owner, const std::function<int(WorkProgress&)>& work) {
  quandor::views::begin_interruptible(2);
  WorkProgress progress;
  progress.set_lines(title, std::string());
  RunProgressWindow window(owner);
  window.Create();
  // Guards done and status, which the worker writes and the loop below reads.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int status = kStatusSuccess;
  std::thread worker;
  try {
    worker = std::thread([&] {
      const int result = run_work(work, progress);
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Stored under the same lock as done, so whoever sees done set also sees the final status.
        status = result;
        done = true;
      }
      ended.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread could be started, so the work runs here to its end, without window updates, and
    // the loop below leaves on its first pass.
    status = run_work(work, progress);
    done = true;
  }
  std::string first = title, second;
  // No real count or percentage is -1, so the first pass reports even a plain 0.
  long shown_current = -1, shown_total = -1;
  int shown_percent = -1;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Wakes at once when the work ends, otherwise after 40 ms, which sets the pace of window
      // updates and event handling. The lock is released before either, so the worker can finish
      // meanwhile.
      ended.wait_for(lock, std::chrono::milliseconds(40), [&] { return done; });
      if (done) break;
    }
    const bool lines = progress.take_lines(first, second);
    const long current = progress.current(), total = progress.total();
    if (window.is_open() && (lines || current != shown_current || total != shown_total)) {
      window.SetProgress(first.c_str(), second.c_str(), current, total);
      shown_current = current;
      shown_total = total;
    }
    // Computed in double so that a large count cannot overflow, then truncated: 199 of 200 shows
    // 99. An unknown total of 0 counts as 0 percent.
    const int percent = total > 0 ? static_cast<int>(100.0 * static_cast<double>(current) / total) : 0;
    if (percent != shown_percent) {
      quandor::hooks::ui().show_progress(percent);
      shown_percent = percent;
    }
    if (auto& watcher = progress_window_watcher(); watcher && window.is_open()) watcher(window);
    ui::backend().process_events_while_busy(window.is_open() ? &window : nullptr);
  }
  // The worker uses this function's locals by reference, so it must have ended before they go.
  // After a failed start there is no thread to join.
  if (worker.joinable()) worker.join();
  quandor::hooks::ui().clear_progress();
  if (window.is_open()) window.DestroyWindow();
  quandor::views::end_interruptible();
  return status;
}
