/*
 * Runs a function on a std::thread whose nice value is derived from a window-system priority.
 * start reads the caller's nice value, and the new thread adds the offset to it, applies the sum
 * to itself and reports the outcome through a promise before running the body.
 */
#include "platform/sys/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>

#include "platform/sys/error.h"

namespace quandor::sys {

int nice_offset_for_priority(int priority) {
  // Each step of the window system's scale doubles or halves a thread's
  // share roughly; five nice steps do about the same on Linux.
  if (priority <= kPriorityIdle) return 19;
  if (priority >= kPriorityTimeCritical) return -20;
  // Highest (2) gives -10 and below normal (-1) gives 5; a value between the named ones, such as
  // 7, counts as 2.
  return -5 * std::clamp(priority, -2, 2);
}

static pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int current_thread_nice() {
  // -1 is a valid nice value as well as the error return, so only errno tells them apart.
  errno = 0;
  int v = getpriority(PRIO_PROCESS, static_cast<id_t>(current_tid()));
  return errno == 0 ? v : 0;
}

bool set_current_thread_priority(int priority, int base_nice) {
  // A base of 10 with the idle offset of 19 makes 29, which is cut to 19.
  int target = std::clamp(base_nice + nice_offset_for_priority(priority), -20, 19);
  // PRIO_PROCESS with a thread id changes that one thread on Linux.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(current_tid()), target) == 0;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would terminate the program, so the old thread is
    // waited for first.
    join();
    thread_ = std::move(other.thread_);
    priority_ = other.priority_;
    priority_applied_ = other.priority_applied_;
  }
  return *this;
}

Thread::~Thread() { join(); }

uint32_t Thread::start(std::function<void()> body, int priority) {
  // A thread that has finished but was not joined is still joinable, so join must come before
  // another start.
  if (thread_.joinable() || !body) return kInvalidParameter;
  priority_ = priority;
  priority_applied_ = false;
  const int base = current_thread_nice();
  std::promise<bool> applied;
  std::future<bool> applied_future = applied.get_future();
  try {
    thread_ = std::thread([body = std::move(body), priority, base, applied = std::move(applied)]() mutable {
      bool ok = priority == kPriorityNormal ? true : set_current_thread_priority(priority, base);
      applied.set_value(ok);
      body();
    });
  } catch (const std::system_error& e) {
    return e.code().value() == EAGAIN ? kNotEnoughMemory : kGeneralFailure;
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  // Blocks until the new thread has tried its priority, so priority_applied is settled when start
  // returns.
  priority_applied_ = applied_future.get();
  return kOk;
}

void Thread::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace quandor::sys
