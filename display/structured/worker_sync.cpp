// What the row workers and the drawing thread synchronise with: semaphores
// and threads over platform/sys, failures shown on the main thread or
// posted to it, and the test hooks that make them fail.
#include <atomic>
#include <new>

#include "display/structured/internal.h"
#include "model/status.h"
#include "platform/hooks/posted.h"
#include "platform/sys/process.h"
#include "platform/sys/semaphore.h"
#include "platform/sys/thread.h"

namespace quandor::display {

namespace {
std::atomic<int> g_failSyncAfter{0};
std::atomic<int> g_failThreadStarts{0};
std::atomic<bool> g_rowSkipping{true};
std::atomic<bool> g_inlineRows{false};
std::atomic<int> g_workerProcessors{0};
thread_local long t_lastSyncError = 0;
// Waits of the drawing thread spin a little before sleeping; the workers,
// which run at a raised priority, sleep at once so as not to take the
// drawing thread's processor.
thread_local int t_spin = 2000;

// Counts down an armed failure; true for the one that must fail.
bool take_fault(std::atomic<int>& counter) {
  int n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

constexpr long kErrorInvalidHandle = 6;  // the system's "invalid handle"
constexpr long kErrorTooManyPosts = 298;
}  // namespace

namespace testing {
void fail_sync_after(int n) { g_failSyncAfter.store(n > 0 ? n : 0); }
void fail_next_thread_start(int count) { g_failThreadStarts.store(count > 0 ? count : 0); }
void set_row_skipping(bool on) { g_rowSkipping.store(on); }
void set_pipeline_rows_inline(bool on) { g_inlineRows.store(on); }
void set_worker_processors(int count) { g_workerProcessors.store(count > 0 ? count : 0); }
}  // namespace testing

namespace detail {

bool create_semaphore(void** out, const char* name) {
  *out = nullptr;
  auto* s = new (std::nothrow) quandor::sys::Semaphore;
  if (!s) return false;
  if (quandor::sys::Semaphore::create(name, 0, 1, *s) != 0) {
    delete s;
    return false;
  }
  *out = s;
  return true;
}

void close_semaphore(void** sem) {
  if (!*sem) return;
  auto* s = static_cast<quandor::sys::Semaphore*>(*sem);
  s->close();
  delete s;
  *sem = nullptr;
}

bool wait_semaphore(void* sem) {
  if (!sem || take_fault(g_failSyncAfter)) {
    t_lastSyncError = kErrorInvalidHandle;
    return false;
  }
  auto* s = static_cast<quandor::sys::Semaphore*>(sem);
  // Rows are handed over thousands of times a second: a short spin catches
  // most hand-overs before the thread would sleep.
  for (int spin = 0; spin < t_spin; ++spin) {
    if (s->wait(0) == quandor::sys::kWaitSignaled) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  if (s->wait() != quandor::sys::kWaitSignaled) {
    t_lastSyncError = kErrorInvalidHandle;
    return false;
  }
  return true;
}

int wait_semaphore_for(void* sem, unsigned ms) {
  if (!sem || take_fault(g_failSyncAfter)) {
    t_lastSyncError = kErrorInvalidHandle;
    return -1;
  }
  switch (static_cast<quandor::sys::Semaphore*>(sem)->wait(ms)) {
    case quandor::sys::kWaitSignaled:
      return 1;
    case quandor::sys::kWaitTimeout:
      return 0;
    default:
      t_lastSyncError = kErrorInvalidHandle;
      return -1;
  }
}

bool release_semaphore(void* sem) {
  if (!sem || take_fault(g_failSyncAfter)) {
    t_lastSyncError = kErrorInvalidHandle;
    return false;
  }
  if (static_cast<quandor::sys::Semaphore*>(sem)->release(1) != 0) {
    t_lastSyncError = kErrorTooManyPosts;
    return false;
  }
  return true;
}

long last_sync_error() { return t_lastSyncError; }
void no_spin() { t_spin = 0; }

bool start_thread(void** out, void (*body)(void*), void* arg) {
  *out = nullptr;
  if (take_fault(g_failThreadStarts)) return false;
  auto* t = new (std::nothrow) quandor::sys::Thread;
  if (!t) return false;
  // Above normal, as the drawing workers ask; a priority the system will not
  // grant is ignored by the thread layer.
  if (t->start([body, arg] { body(arg); }, quandor::sys::kPriorityAboveNormal) != 0) {
    delete t;
    return false;
  }
  *out = t;
  return true;
}

void join_thread(void** thread) {
  if (!*thread) return;
  auto* t = static_cast<quandor::sys::Thread*>(*thread);
  t->join();
  delete t;
  *thread = nullptr;
}

void show_failure(int code, const char* format, long error) {
  if (format)
    ShowMessage(code, kShowMessageBox, 0, format, error);
  else
    ShowMessage(code, kShowMessageBox, 0, nullptr);
}

void post_failure(int code, const char* format, long error) {
  const char* f = format;
  quandor::hooks::post_to_main_thread([code, f, error] { show_failure(code, f, error); });
}

void deliver_posted() { quandor::hooks::run_posted_messages(); }

bool capturing() { return g_graphicsCaching == 1 || ExportCaptureMode == 1; }
bool row_skipping() { return g_rowSkipping.load(); }
bool pipeline_inline() { return g_inlineRows.load(); }
int worker_processors() {
  const int n = g_workerProcessors.load();
  return n > 0 ? n : quandor::sys::usable_processors();
}

}  // namespace detail
}  // namespace quandor::display
