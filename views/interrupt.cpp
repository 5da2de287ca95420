/*
 * Keeps one shared stop-window object and the flags around long operations. StartInterruptThread
 * creates the object; a begin clears the abort flag before a window can show, the window's button
 * raises the flag, and an end hides the window again.
 */
#include "views/interrupt.h"

#include "platform/ui/stop/stop_window.h"

std::atomic<int> g_interruptActive{0};
std::atomic<int> g_interruptMode{2};
CProcInt* g_interruptThread = nullptr;

namespace {
constexpr int kExitTimeoutMs = 2000;
}

// Every mode but 1 becomes 2, and the value is fixed here: a later change of g_interruptMode does
// not alter what Show does.
CProcInt::CProcInt() : mode_(g_interruptMode.load() == 1 ? 1 : 2), window_(new quandor::ui::StopWindow) {}

CProcInt::~CProcInt() {
  ExitInstance(kExitTimeoutMs);
  delete window_;
}

bool CProcInt::InitInstance() {
  // The button only ever raises the flag; the operation decides when to stop.
  return window_->start([] { g_abortRequested.store(1); });
}

bool CProcInt::ExitInstance(int timeout_ms) { return window_->stop(timeout_ms); }

void CProcInt::Show() {
  if (mode_ == 2) window_->show();
}

void CProcInt::Hide() { window_->hide(); }

void StartInterruptThread() {
  g_abortRequested = 0;
  if (g_interruptThread) return;
  g_interruptThread = new CProcInt;
  g_interruptThread->InitInstance();  // without a display the flag still works
}

void StopInterruptThread() {
  if (!g_interruptThread) return;
  g_interruptThread->ExitInstance(kExitTimeoutMs);
  delete g_interruptThread;
  g_interruptThread = nullptr;
}

void BeginInterruptible() { BeginInterruptibleEx(2); }

void BeginInterruptibleEx(int mode) {
  g_abortRequested = 0;
  g_interruptActive = 1;
  g_interruptMode = mode;
  if (mode == 2 && g_interruptThread) g_interruptThread->Show();
}

void EndInterruptible() {
  // The active state is a flag, not a count: the first end closes nested begins, and an end
  // without a begin does nothing.
  if (!g_interruptActive.exchange(0)) return;
  if (g_interruptThread) g_interruptThread->Hide();
}
