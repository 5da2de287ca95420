/*
 * Exercises the Thread wrapper from outside: the mapping from priority levels to nice offsets, and
 * the life of a thread from start through join. Bodies that report back do so through atomics
 * captured by reference. Results are read after the join, explicit or in the destructor, so the
 * expectations do not depend on timing.
 */
#include "platform/sys/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "platform/sys/error.h"
#include "platform/sys/semaphore.h"

namespace quandor::sys {
namespace {

TEST(Thread, PriorityScaleMapsToNiceOffsets) {
  struct Case { int priority, offset; };
  // The bare values -20 and 7 share the offsets of the idle level (19) and the highest level
  // (-10).
  for (const Case c : {Case{kPriorityIdle, 19}, Case{-20, 19}, Case{kPriorityLowest, 10},
                       Case{kPriorityBelowNormal, 5}, Case{kPriorityNormal, 0}, Case{kPriorityAboveNormal, -5},
                       Case{kPriorityHighest, -10}, Case{kPriorityTimeCritical, -20}, Case{7, -10}}) {
    EXPECT_EQ(nice_offset_for_priority(c.priority), c.offset) << c.priority;
  }
}

TEST(Thread, RunsTheBodyAndJoins) {
  std::atomic<int> ran{0};
  Thread t;
  ASSERT_EQ(t.start([&] { ran = 1; }), kOk);
  t.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(t.running());
  // The object can start another thread once the first has ended.
  ASSERT_EQ(t.start([&] { ran = 2; }), kOk);
  t.join();
  EXPECT_EQ(ran.load(), 2);
}

TEST(Thread, LowerPriorityIsAppliedInTheNewThread) {
  const int base = current_thread_nice();
  std::atomic<int> seen{-100};
  Thread t;
  ASSERT_EQ(t.start([&] { seen = current_thread_nice(); }, kPriorityBelowNormal), kOk);
  t.join();
  EXPECT_TRUE(t.priority_applied());
  // The offset adds to the starting nice value and stops at 19: base 0 gives 5, base 16 gives 19.
  EXPECT_EQ(seen.load(), std::min(base + 5, 19));
  // The starting thread keeps its own priority.
  EXPECT_EQ(current_thread_nice(), base);
}

TEST(Thread, RaisedPriorityNeverStopsTheThread) {
  // Raising needs a privilege; with or without it the body runs.
  std::atomic<int> ran{0};
  Thread t;
  ASSERT_EQ(t.start([&] { ran = 1; }, kPriorityAboveNormal), kOk);
  t.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(t.priority(), kPriorityAboveNormal);
}

TEST(Thread, SecondStartWhileRunningIsRefused) {
  Semaphore go;
  // With a count of 0 the body blocks until release, so the second start surely meets a running
  // thread.
  ASSERT_EQ(Semaphore::create("", 0, 1, go), kOk);
  Thread t;
  ASSERT_EQ(t.start([&] { go.wait(); }), kOk);
  EXPECT_EQ(t.start([] {}), kInvalidParameter);
  EXPECT_EQ(t.start(nullptr), kInvalidParameter);
  go.release();
  t.join();
  // On an idle thread the refusal can come only from the null body.
  Thread empty;
  EXPECT_EQ(empty.start(nullptr), kInvalidParameter);
}

TEST(Thread, DestructorJoins) {
  std::atomic<int> ran{0};
  {
    Thread t;
    ASSERT_EQ(t.start([&] { ran = 1; }), kOk);
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace quandor::sys
