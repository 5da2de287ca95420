/*
 * Implements counting semaphores as shared State objects, each with its own mutex and condition
 * variable. Named ones are also listed in a process-wide table, where create and open look them up
 * under the table's mutex. The table holds weak references, so handles alone keep a State alive,
 * and its destructor removes the entry. wait and release leave the table alone and use only the
 * State's mutex.
 */
#include "platform/sys/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/sys/error.h"

namespace quandor::sys {

// count stays between 0 and maximum and is read and changed under mutex. name and maximum are set
// before the State is shared and do not change afterwards, so they are read without a lock.
struct Semaphore::State {
  std::string name;
  long maximum = 1;
  long count = 0;
  std::mutex mutex;
  std::condition_variable available;

  ~State();
};

namespace {

// The process's table of named semaphores. Entries are weak so that a name
// goes away with its last handle.
struct NameTable {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Semaphore::State>> names;
};

NameTable& name_table() {
  static NameTable* table = new NameTable;  // outlives static handles at exit
  return *table;
}

}  // namespace

Semaphore::State::~State() {
  // Unnamed semaphores were not entered in the table, so there is nothing to remove.
  if (name.empty()) return;
  NameTable& table = name_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.names.find(name);
  // A new semaphore of the same name may already have taken the slot.
  if (it != table.names.end() && it->second.expired()) table.names.erase(it);
}

uint32_t Semaphore::create(const std::string& name, long initial, long maximum, Semaphore& out,
                           bool* existed) {
  if (existed) *existed = false;
  if (maximum <= 0 || initial < 0 || initial > maximum) return kInvalidParameter;
  auto fresh = [&] {
    auto state = std::make_shared<State>();
    state->name = name;
    state->maximum = maximum;
    state->count = initial;
    return state;
  };
  if (name.empty()) {
    out.state_ = fresh();
    return kOk;
  }
  NameTable& table = name_table();
  // Held from the lookup to the insertion, so that two threads creating the same name end up with
  // one State.
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.names.find(name);
  if (it != table.names.end()) {
    // lock fails when the last handle is gone but the destructor has not yet cleared the entry.
    // The name then counts as free, and the slot is overwritten below.
    if (auto state = it->second.lock()) {
      out.state_ = std::move(state);
      if (existed) *existed = true;
      return kOk;
    }
  }
  auto state = fresh();
  table.names[name] = state;
  out.state_ = std::move(state);
  return kOk;
}

uint32_t Semaphore::open(const std::string& name, Semaphore& out) {
  if (name.empty()) return kInvalidParameter;
  NameTable& table = name_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.names.find(name);
  if (it == table.names.end()) return kFileNotFound;
  auto state = it->second.lock();
  if (!state) return kFileNotFound;
  out.state_ = std::move(state);
  return kOk;
}

WaitResult Semaphore::wait(uint32_t timeout_ms) const {
  if (!state_) return kWaitFailed;
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  auto ready = [&] { return s.count > 0; };
  if (timeout_ms == 0) {
    // A poll: answered under the lock alone, with no timed wait (and no
    // system call) when the count is zero.
    if (!ready()) return kWaitTimeout;
  } else if (timeout_ms == kInfinite) {
    // The predicate is tested again after each wakeup, so a spurious one, or a unit already taken
    // by another thread, sends the waiter back to sleep.
    s.available.wait(lock, ready);
  } else if (!s.available.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return kWaitTimeout;
  }
  --s.count;
  return kWaitSignaled;
}

uint32_t Semaphore::release(long count, long* previous) const {
  if (!state_) return kInvalidHandle;
  if (count <= 0) return kInvalidParameter;
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Written as a subtraction because adding to the count could overflow. With a maximum of 4 and
    // a count of 3, releasing 2 fails as 2 > 1.
    if (count > s.maximum - s.count) return kTooManyPosts;
    if (previous) *previous = s.count;
    s.count += count;
  }
  // One new unit can satisfy only one waiter. For several, all are woken, and those that find the
  // count at zero wait again.
  if (count == 1) {
    s.available.notify_one();
  } else {
    s.available.notify_all();
  }
  return kOk;
}

void Semaphore::close() { state_.reset(); }

const std::string& Semaphore::name() const {
  // The function returns a reference, so a closed handle needs a string that outlives the call.
  static const std::string none;
  return state_ ? state_->name : none;
}

long Semaphore::maximum() const { return state_ ? state_->maximum : 0; }

}  // namespace quandor::sys
