/*
 * Keeps an owner id and an entry count beside a recursive mutex, so that leave can turn away a
 * thread that does not hold it.
 */
#include "platform/sys/critical_section.h"

namespace quandor::sys {

void CriticalSection::enter() {
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
}

bool CriticalSection::try_enter() {
  if (!mutex_.try_lock()) return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
  return true;
}

bool CriticalSection::leave() {
  // Testing the owner first means depth_ is read by the owning thread alone.
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id() || depth_ == 0) return false;
  // Cleared before the unlock: afterwards another thread may have stored its own id.
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
  return true;
}

uint32_t CriticalSection::depth() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id() ? depth_ : 0;
}

}  // namespace quandor::sys
