// Failure injection: makes the Nth allocation, or an I/O call or byte, fail
// on purpose so that tests reach the error paths of readers and writers.
//
// Production code calls the hooks below at its allocation and transfer
// points.  They are always compiled in and cost one relaxed atomic load
// while nothing is armed; only a test arms them (nothing in a file, the
// environment or a command line can), and every copy of this library inside
// a shared library (librastkit.so, libsplinekit.so) is private to it, so
// only programs linked against the static libraries can reach the counters.
//
// A test arms one plan, runs the operation, and disarms:
//
//   quandor::sys::fail::Armed plan(quandor::sys::fail::Plan::alloc(n));
//   bool ok = operation();
//   bool injected = plan.fired();
//
// tests/support/fail_loop.h runs an operation for n = 1, 2, ... until a run
// in which nothing was injected (docs/testing.md).  Single-threaded tests
// only: the counters are shared by the whole process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace quandor::sys::fail {

// Transfer directions.
enum Direction : unsigned { kRead = 1u, kWrite = 2u, kReadWrite = 3u };

// What to make fail.
struct Plan {
  enum class Kind { kNone, kAlloc, kIoCall, kIoBytes };
  Kind kind = Kind::kNone;
  unsigned direction = kReadWrite;  // for the I/O kinds
  long long n = 0;                  // 1 = the first allocation / call; bytes that still pass
  bool persistent = true;           // allocations: every one from the nth on fails

  // The nth allocation from now fails (and, when persistent, every later one).
  static Plan alloc(long long n, bool persistent = false) { return {Kind::kAlloc, kReadWrite, n, persistent}; }
  // The nth I/O call in `direction` fails, and every later one in it.
  static Plan io_call(unsigned direction, long long n) { return {Kind::kIoCall, direction, n, true}; }
  // Transfers in `direction` move n bytes in total; the transfer that would
  // cross that mark moves only the rest and fails, like a full disk.
  static Plan io_bytes(unsigned direction, long long n) { return {Kind::kIoBytes, direction, n, true}; }
};

// Arms a plan (replacing the one armed), disarms, and tells what happened
// since the last arm.
void arm(const Plan& plan);
void disarm();
bool fired();              // a failure was injected
long long allocations();   // allocations seen
long long io_calls();      // I/O calls seen in the plan's direction
long long io_bytes();      // bytes moved in the plan's direction

// Arms a plan for one scope.
class Armed {
 public:
  explicit Armed(const Plan& plan) { arm(plan); }
  ~Armed() { disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
  bool fired() const { return fail::fired(); }
};

// ---- hooks -----------------------------------------------------------------
namespace detail {
inline constexpr unsigned kAllocArmed = 1u, kIoArmed = 2u;
extern std::atomic<unsigned> armed;
bool alloc_fails_slow();
std::size_t io_allowed_slow(unsigned direction, std::size_t want);
void io_got_slow(unsigned direction, std::size_t allowed, std::size_t got);
bool io_fails_slow(unsigned direction);
}  // namespace detail

inline bool io_armed() { return (detail::armed.load(std::memory_order_relaxed) & detail::kIoArmed) != 0; }

// True when the allocation about to be made must fail.
inline bool alloc_fails() {
  return (detail::armed.load(std::memory_order_relaxed) & detail::kAllocArmed) != 0 && detail::alloc_fails_slow();
}

// Bytes of a `want`-byte transfer in `direction` that may move; fewer than
// `want` means the transfer fails after moving that many.
inline std::size_t io_allowed(unsigned direction, std::size_t want) {
  return io_armed() ? detail::io_allowed_slow(direction, want) : want;
}

// After a read that io_allowed cut: the source gave `got` of the `allowed`
// bytes. Fewer than allowed means the file ended before the mark, so the cut
// changed nothing: it does not count as an injected failure, and the bytes
// counted are those that moved. (Without this a read asking for a large
// buffer would count as failed at every mark below the buffer's size.)
inline void io_got(unsigned direction, std::size_t allowed, std::size_t got) {
  if (io_armed() && got < allowed) detail::io_got_slow(direction, allowed, got);
}

// True when an I/O call without a byte count (open, flush, close, rename)
// in `direction` must fail.
inline bool io_fails(unsigned direction) { return io_armed() && detail::io_fails_slow(direction); }

// The C allocation functions behind the allocation hook.  A failing
// realloc leaves the old block alone, as realloc does.
inline void* malloc(std::size_t size) { return alloc_fails() ? nullptr : std::malloc(size); }
inline void* calloc(std::size_t count, std::size_t size) { return alloc_fails() ? nullptr : std::calloc(count, size); }
inline void* realloc(void* block, std::size_t size) { return alloc_fails() ? nullptr : std::realloc(block, size); }

}  // namespace quandor::sys::fail
