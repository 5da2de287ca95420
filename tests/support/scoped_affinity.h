// Lets the calling thread run on only the first `count` of the processors it
// may run on, as `taskset` does to a program, for the life of the object; the
// earlier set comes back afterwards.
#pragma once

#include <sched.h>

namespace quandor::test {

class ScopedAffinity {
 public:
  explicit ScopedAffinity(int count) {
    CPU_ZERO(&old_);
    if (sched_getaffinity(0, sizeof old_, &old_) != 0) return;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
      if (CPU_ISSET(cpu, &old_)) {
        CPU_SET(cpu, &fewer);
        ++kept;
      }
    ok_ = kept == count && sched_setaffinity(0, sizeof fewer, &fewer) == 0;
  }
  ~ScopedAffinity() {
    if (ok_) sched_setaffinity(0, sizeof old_, &old_);
  }
  ScopedAffinity(const ScopedAffinity&) = delete;
  ScopedAffinity& operator=(const ScopedAffinity&) = delete;
  // False when the thread may not run on `count` processors to begin with.
  bool ok() const { return ok_; }
  // The processors of the earlier set.
  int before() const { return CPU_COUNT(&old_); }

 private:
  cpu_set_t old_;
  bool ok_ = false;
};

}  // namespace quandor::test
