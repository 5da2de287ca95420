// Threads with window-system style priorities over std::thread.
//
// Priorities are numbered as the window system numbers them relative to the
// process: -15 idle, -2 lowest, -1 below normal, 0 normal, 1 above normal,
// 2 highest, 15 time critical. On Linux each thread has its own nice value,
// so a priority is applied as a nice offset from the starting thread's nice
// value. Raising a priority needs a privilege the program usually lacks; the
// thread then simply runs at the priority it inherited. Applying a priority
// never fails a start.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace quandor::sys {

enum ThreadPriority : int {
  kPriorityIdle = -15,
  kPriorityLowest = -2,
  kPriorityBelowNormal = -1,
  kPriorityNormal = 0,
  kPriorityAboveNormal = 1,
  kPriorityHighest = 2,
  kPriorityTimeCritical = 15,
};

// The nice offset used for a priority (negative = more CPU).
int nice_offset_for_priority(int priority);

// Applies a priority to the calling thread; true when the nice value could
// be set, false when it was not permitted (the thread keeps running).
bool set_current_thread_priority(int priority, int base_nice);

// The calling thread's nice value.
int current_thread_nice();

class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) noexcept;
  // Joins a thread that is still running.
  ~Thread();

  // Starts `body` on a new thread at `priority`. Returns an error code of
  // error.h (kOk, or kNotEnoughMemory/kGeneralFailure when the system could
  // not create the thread). A thread object starts at most one thread at a
  // time: starting while one is running gives kInvalidParameter.
  uint32_t start(std::function<void()> body, int priority = kPriorityNormal);

  // Waits for the thread to end. Does nothing when none runs.
  void join();
  bool running() const { return thread_.joinable(); }

  // The priority asked for and whether it took effect in the thread.
  int priority() const { return priority_; }
  bool priority_applied() const { return priority_applied_; }

 private:
  std::thread thread_;
  int priority_ = kPriorityNormal;
  bool priority_applied_ = false;
};

}  // namespace quandor::sys
