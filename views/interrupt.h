// Interruptible operations and the interrupt thread.
//
// Long operations run on the main thread, which does not handle events
// meanwhile. BeginInterruptible shows the stop window of the interrupt
// thread, whose button sets g_abortRequested at once; the long loops read
// the flag and stop; EndInterruptible hides the window again. The flag
// stays 1 after a stopped operation until the next begin.
#pragma once

#include <atomic>

#include "platform/sys/abort_flag.h"

namespace quandor::ui {
class StopWindow;
}

// 1 between a begin and its EndInterruptible.
extern std::atomic<int> g_interruptActive;
// The mode of the current operation: 2 shows the stop window.
extern std::atomic<int> g_interruptMode;

// The interrupt thread: owns the stop window on its own display connection.
class CProcInt {
 public:
  CProcInt();
  ~CProcInt();
  // Starts the thread and its (hidden) stop window; false without a display.
  bool InitInstance();
  // Ends the thread, waiting for it at most `timeout_ms`; true when joined.
  bool ExitInstance(int timeout_ms);
  void Show();
  void Hide();
  quandor::ui::StopWindow* window() { return window_; }
  int mode() const { return mode_; }

 private:
  int mode_;
  quandor::ui::StopWindow* window_;
};

extern CProcInt* g_interruptThread;

// Clears the abort flag and starts the interrupt thread (once, at start-up).
void StartInterruptThread();
// Ends the interrupt thread at exit: it is joined when it ends within the
// time-out, so no thread is left running behind the program.
void StopInterruptThread();
void BeginInterruptible();
void BeginInterruptibleEx(int mode);
void EndInterruptible();
