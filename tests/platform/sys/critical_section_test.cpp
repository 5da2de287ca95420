/*
 * Checks a recursive lock from its owner's side and from a second thread's: enters nest, the same
 * number of leaves frees the lock, and a leave with nothing to release returns false. The last
 * test takes the scoped lock twice in each of four threads, so its counter comes out right only if
 * nesting still keeps the other threads out.
 */
#include "platform/sys/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quandor::sys {
namespace {

TEST(CriticalSection, OwnerMayEnterAgain) {
  CriticalSection cs;
  cs.enter();
  cs.enter();
  EXPECT_TRUE(cs.try_enter());
  EXPECT_EQ(cs.depth(), 3u);
  EXPECT_TRUE(cs.leave());
  EXPECT_TRUE(cs.leave());
  EXPECT_EQ(cs.depth(), 1u);
  EXPECT_TRUE(cs.leave());
  EXPECT_EQ(cs.depth(), 0u);
  EXPECT_FALSE(cs.leave());  // more leaves than enters
}

TEST(CriticalSection, OtherThreadsWaitUntilTheLastLeave) {
  CriticalSection cs;
  cs.enter();
  cs.enter();
  auto other_can_enter = [&] {
    bool got = false;
    bool left_foreign = true;
    // A new thread is needed because the owner's own try_enter succeeds at any depth. The join
    // below makes both results readable here.
    std::thread t([&] {
      left_foreign = cs.leave();  // not the owner: nothing happens
      got = cs.try_enter();
      if (got) cs.leave();
    });
    t.join();
    EXPECT_FALSE(left_foreign);
    return got;
  };
  EXPECT_FALSE(other_can_enter());
  cs.leave();
  EXPECT_FALSE(other_can_enter());
  cs.leave();
  EXPECT_TRUE(other_can_enter());
}

TEST(CriticalSection, GuardsACounterAcrossThreads) {
  CriticalSection cs;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CriticalSectionLock outer(cs);
        CriticalSectionLock inner(cs);  // the library re-enters its own lock
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(cs.depth(), 0u);
}

}  // namespace
}  // namespace quandor::sys
