// Named counting semaphores with a maximum count, as the drawing workers use
// them to hand rows over ("VMisopara_empty_buffer" and the process id, ...).
//
// Names live in a table local to the process: creating a name that exists
// opens the existing semaphore (its initial count and maximum stay), and the
// name disappears when its last handle is closed. An empty name makes an
// unnamed semaphore. Handles are cheap to copy; copies refer to the same
// semaphore and each copy counts as one handle until it is closed or
// destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quandor::sys {

// Wait results, numbered like the window system's.
enum WaitResult : uint32_t { kWaitSignaled = 0, kWaitTimeout = 258, kWaitFailed = 0xFFFFFFFFu };
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Semaphore {
 public:
  Semaphore() = default;

  // Creates the semaphore `name` with `initial` count and `maximum`, or opens
  // it when the name exists (then *existed is set to true). Errors:
  // kInvalidParameter when maximum <= 0, initial < 0 or initial > maximum.
  static uint32_t create(const std::string& name, long initial, long maximum, Semaphore& out,
                         bool* existed = nullptr);
  // Opens an existing named semaphore; kFileNotFound when there is none.
  static uint32_t open(const std::string& name, Semaphore& out);

  // Waits until the count is above zero and takes one, or until timeout_ms
  // milliseconds have passed (kInfinite waits without limit). kWaitFailed on
  // a closed handle.
  WaitResult wait(uint32_t timeout_ms = kInfinite) const;

  // Adds `count` (> 0) to the count. kTooManyPosts, with the count unchanged,
  // when it would exceed the maximum; the count before is returned through
  // `previous` on success.
  uint32_t release(long count = 1, long* previous = nullptr) const;

  // Drops this handle. Further calls on it fail with kInvalidHandle.
  void close();

  bool valid() const { return state_ != nullptr; }
  const std::string& name() const;
  long maximum() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quandor::sys
