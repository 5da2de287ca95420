/*
 * Holds the armed plan and counts allocations, I/O calls and bytes against it, deciding at each
 * hook whether to fail. The inline hooks test the atomic bits first and come here only while a
 * plan of their kind is armed. One mutex guards the plan and the counters; arm resets them all.
 */
#include "platform/sys/fail_inject.h"

#include <mutex>

namespace quandor::sys::fail {

namespace detail {
std::atomic<unsigned> armed{0};
}  // namespace detail

namespace {

std::mutex g_mutex;
Plan g_plan;
bool g_fired = false;
long long g_allocations = 0;
long long g_calls = 0;
long long g_bytes = 0;
// Remembering which call made the cut, and whether a failure had fired before it, lets io_got_slow
// undo exactly that cut.
long long g_cut_call = 0;       // the kIoBytes call that cut a transfer (0: none)
bool g_fired_before_cut = false;

bool in_plan(unsigned direction) { return (g_plan.direction & direction) != 0; }

}  // namespace

void arm(const Plan& plan) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_plan = plan;
  g_fired = false;
  g_allocations = g_calls = g_bytes = g_cut_call = 0;
  g_fired_before_cut = false;
  unsigned bits = 0;
  if (plan.kind == Plan::Kind::kAlloc) bits = detail::kAllocArmed;
  if (plan.kind == Plan::Kind::kIoCall || plan.kind == Plan::Kind::kIoBytes) bits = detail::kIoArmed;
  // A plan of kind kNone leaves the bits at 0, so the hooks stay on their fast path.
  detail::armed.store(bits, std::memory_order_relaxed);
}

void disarm() {
  std::lock_guard<std::mutex> guard(g_mutex);
  detail::armed.store(0, std::memory_order_relaxed);
  // The counters and g_fired are left alone, so a test can still read them after disarming.
  g_plan = Plan{};
}

bool fired() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_fired;
}

long long allocations() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_allocations;
}

long long io_calls() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_calls;
}

long long io_bytes() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_bytes;
}

namespace detail {

bool alloc_fails_slow() {
  std::lock_guard<std::mutex> guard(g_mutex);
  // The hook read the bits without the lock, so the kind is tested again under it.
  if (g_plan.kind != Plan::Kind::kAlloc) return false;
  const long long nth = ++g_allocations;
  if (nth == g_plan.n || (g_plan.persistent && nth > g_plan.n)) {
    g_fired = true;
    return true;
  }
  return false;
}

std::size_t io_allowed_slow(unsigned direction, std::size_t want) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (!in_plan(direction)) return want;
  if (g_plan.kind == Plan::Kind::kIoCall) {
    // With n = 3, calls 1 and 2 pass whole; the third and later ones move nothing.
    if (++g_calls >= g_plan.n) {
      g_fired = true;
      return 0;
    }
    g_bytes += static_cast<long long>(want);
    return want;
  }
  if (g_plan.kind != Plan::Kind::kIoBytes) return want;
  ++g_calls;
  // With n = 10 and transfers of 4 bytes, two pass whole and the third finds 2 left: it moves 2
  // and counts as failed. A transfer that ends exactly on the mark still passes.
  const long long left = g_plan.n > g_bytes ? g_plan.n - g_bytes : 0;
  if (static_cast<unsigned long long>(left) >= want) {
    g_bytes += static_cast<long long>(want);
    return want;
  }
  g_bytes += left;
  g_cut_call = g_calls;
  g_fired_before_cut = g_fired;
  g_fired = true;
  return static_cast<std::size_t>(left);
}

void io_got_slow(unsigned direction, std::size_t allowed, std::size_t got) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (!in_plan(direction) || g_plan.kind == Plan::Kind::kNone) return;
  // Takes back bytes that were allowed but never moved: 100 allowed and 60 read leaves 60 counted.
  g_bytes -= static_cast<long long>(allowed - got);
  // Only the call that made the cut can take it back.
  if (g_plan.kind == Plan::Kind::kIoBytes && g_cut_call == g_calls && g_cut_call != 0) {
    g_fired = g_fired_before_cut;
    g_cut_call = 0;
  }
}

bool io_fails_slow(unsigned direction) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (!in_plan(direction)) return false;
  if (g_plan.kind == Plan::Kind::kIoCall) {
    // g_fired stays set once the nth call is reached, so later calls fail too.
    if (++g_calls >= g_plan.n) g_fired = true;
    return g_fired;
  }
  // A full disk also refuses the flush and the close after it.
  return g_plan.kind == Plan::Kind::kIoBytes && g_fired;
}

}  // namespace detail

}  // namespace quandor::sys::fail
