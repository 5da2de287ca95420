// Long work on a thread of its own while the user-interface thread shows
// its progress: the progress window (template 233, whose Cancel stops the
// work), the stop window of interruptible operations and the status bar's
// progress; the views and every other window stay painted, and no other
// command can start meanwhile (their input is dropped). Both the progress
// window's Cancel and the stop window raise g_abortRequested, which the
// work reads.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CProgressDlg;

namespace quandor::ui {
class Window;
}

// What the work tells the waiting thread; written on the work's thread.
class WorkProgress {
 public:
  // The two text lines of the progress window.
  void set_lines(std::string first, std::string second);
  // The count done of a total (the window shows the count and its bar).
  void set_count(long current, long total);
  void add_count(long more) { current_.fetch_add(more); }

  // For the waiting thread: the lines (and whether they changed since the
  // last call), the count and the total.
  bool take_lines(std::string& first, std::string& second);
  long current() const { return current_.load(); }
  long total() const { return total_.load(); }

 private:
  std::mutex mutex_;
  std::string first_, second_;
  bool changed_ = false;
  std::atomic<long> current_{0}, total_{0};
};

// Runs `work` on a thread of its own and returns its status; until it
// returns, the calling (user-interface) thread shows the progress window
// (its first line `title`; `owner`, when given, is the modal dialog the
// work was started from) and the stop window, and keeps the windows
// painted. The abort flag is cleared first. Work that cannot get a thread
// runs on the calling thread. A std::bad_alloc thrown by the work ends it
// with the status kStatusNoMemory.
int RunWithProgress(const std::string& title, quandor::ui::Window* owner,
                    const std::function<int(WorkProgress&)>& work);

// Test seam: called on the user-interface thread with the progress window
// every time it is brought up to date while the work runs.
std::function<void(CProgressDlg&)>& progress_window_watcher();
