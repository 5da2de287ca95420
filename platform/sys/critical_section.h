// Re-entrant critical sections: the owning thread may enter again, and the
// section is free once it has left as often as it entered.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quandor::sys {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter();
  bool try_enter();
  // Leaves once. A thread that does not own the section leaves nothing and
  // gets false (instead of undefined behaviour).
  bool leave();

  // How often the calling thread has entered (0 when it is not the owner).
  uint32_t depth() const;

 private:
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  uint32_t depth_ = 0;  // written only by the owner
};

// Enters on construction and leaves on destruction.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.enter(); }
  ~CriticalSectionLock() { section_.leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace quandor::sys
