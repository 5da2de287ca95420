/*
 * Checks a counting semaphore with a maximum, used through handles that can be copied and that may
 * share one semaphore by name. A release that would pass the maximum is refused as a whole, and a
 * wait reports a signal, a timeout or a failure. A name lives as long as some handle to it is
 * open. The last test puts the pieces together: two threads pass jobs and results back and forth,
 * one at a time, and then shut down in order.
 */
#include "platform/sys/semaphore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/error.h"
#include "platform/sys/process.h"
#include "platform/sys/thread.h"

namespace quandor::sys {
namespace {

// The process id keeps two test programs running at the same time from choosing the same name.
std::string unique_name(const std::string& base) { return base + std::to_string(current_process_id()); }

TEST(Semaphore, CountNeverExceedsTheMaximum) {
  Semaphore s;
  ASSERT_EQ(Semaphore::create("", 0, 1, s), kOk);
  EXPECT_EQ(s.wait(0), kWaitTimeout);
  long previous = -1;
  EXPECT_EQ(s.release(1, &previous), kOk);
  EXPECT_EQ(previous, 0);
  // Set to a value no count can have, to show that a refused release leaves the output alone.
  previous = -1;
  EXPECT_EQ(s.release(1, &previous), kTooManyPosts);
  EXPECT_EQ(previous, -1);
  EXPECT_EQ(s.wait(0), kWaitSignaled);
  EXPECT_EQ(s.wait(0), kWaitTimeout);
}

TEST(Semaphore, ReleaseOfSeveralIsAllOrNothing) {
  Semaphore s;
  ASSERT_EQ(Semaphore::create("", 1, 3, s), kOk);
  // 1 + 3 would be 4, above the maximum of 3, so nothing is added. The release of 2 below still
  // finds a count of 1 and brings it to 3, which exactly three waits use up.
  EXPECT_EQ(s.release(3), kTooManyPosts);
  long previous = 0;
  EXPECT_EQ(s.release(2, &previous), kOk);
  EXPECT_EQ(previous, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.wait(0), kWaitSignaled);
  EXPECT_EQ(s.wait(0), kWaitTimeout);
}

TEST(Semaphore, BadArgumentsAreRefused) {
  struct Case { long initial, maximum; };
  // The maximum must be at least 1 and the initial count must lie between 0 and the maximum.
  for (const Case c : {Case{0, 0}, Case{-1, 1}, Case{2, 1}, Case{0, -5}}) {
    Semaphore s;
    EXPECT_EQ(Semaphore::create("", c.initial, c.maximum, s), kInvalidParameter)
        << c.initial << " / " << c.maximum;
    EXPECT_FALSE(s.valid());
  }
  Semaphore s;
  ASSERT_EQ(Semaphore::create("", 0, 1, s), kOk);
  EXPECT_EQ(s.release(0), kInvalidParameter);
  EXPECT_EQ(s.release(-1), kInvalidParameter);
}

TEST(Semaphore, TimedWaitTimesOutThenSucceedsAfterRelease) {
  Semaphore s;
  ASSERT_EQ(Semaphore::create("", 0, 1, s), kOk);
  EXPECT_EQ(s.wait(20), kWaitTimeout);
  ASSERT_EQ(s.release(), kOk);
  EXPECT_EQ(s.wait(20), kWaitSignaled);
}

TEST(Semaphore, SameNameOpensTheSameSemaphore) {
  const std::string name = unique_name("VMisopara_empty_buffer");
  Semaphore a, b, c;
  bool existed = true;
  ASSERT_EQ(Semaphore::create(name, 0, 1, a, &existed), kOk);
  EXPECT_FALSE(existed);
  // Initial count and maximum of a second create are ignored.
  ASSERT_EQ(Semaphore::create(name, 5, 9, b, &existed), kOk);
  EXPECT_TRUE(existed);
  EXPECT_EQ(b.maximum(), 1);
  ASSERT_EQ(Semaphore::open(name, c), kOk);
  EXPECT_EQ(c.name(), name);
  ASSERT_EQ(a.release(), kOk);
  // The release through a has filled the shared count to its maximum of 1, so one through c is too
  // many. Then b takes the single unit and a finds none.
  EXPECT_EQ(c.release(), kTooManyPosts);
  EXPECT_EQ(b.wait(0), kWaitSignaled);
  EXPECT_EQ(a.wait(0), kWaitTimeout);
}

TEST(Semaphore, NameGoesAwayWithItsLastHandle) {
  const std::string name = unique_name("VMisopara_full_buffer");
  Semaphore probe;
  EXPECT_EQ(Semaphore::open(name, probe), kFileNotFound);
  {
    Semaphore a, b;
    ASSERT_EQ(Semaphore::create(name, 0, 1, a), kOk);
    // The copy makes b a second holder: after a is closed the name can still be opened, until b is
    // destroyed at the end of the block.
    b = a;
    a.close();
    EXPECT_EQ(Semaphore::open(name, probe), kOk);
    // probe is declared outside the block, so left open it would keep the name alive beyond it.
    probe.close();
  }
  EXPECT_EQ(Semaphore::open(name, probe), kFileNotFound);
  // A new semaphore of that name starts afresh.
  Semaphore fresh;
  bool existed = true;
  ASSERT_EQ(Semaphore::create(name, 1, 2, fresh, &existed), kOk);
  EXPECT_FALSE(existed);
  EXPECT_EQ(fresh.maximum(), 2);
}

TEST(Semaphore, DifferentNamesAreIndependent) {
  Semaphore a, b;
  ASSERT_EQ(Semaphore::create(unique_name("VMisopara_empty_buffer0_"), 0, 1, a), kOk);
  ASSERT_EQ(Semaphore::create(unique_name("VMisopara_empty_buffer1_"), 0, 1, b), kOk);
  ASSERT_EQ(a.release(), kOk);
  EXPECT_EQ(b.wait(0), kWaitTimeout);
  EXPECT_EQ(a.wait(0), kWaitSignaled);
}

TEST(Semaphore, ClosedHandleFails) {
  Semaphore s;
  EXPECT_EQ(s.wait(0), kWaitFailed);
  EXPECT_EQ(s.release(), kInvalidHandle);
  ASSERT_EQ(Semaphore::create("", 1, 1, s), kOk);
  s.close();
  EXPECT_EQ(s.wait(0), kWaitFailed);
  EXPECT_EQ(Semaphore::open("", s), kInvalidParameter);
}

// The row hand-over of the drawing workers: the drawing thread posts a job
// on "empty", the worker answers on "full", and at the end a stop request
// is answered on "complete".
TEST(Semaphore, RowHandOverBetweenTwoThreads) {
  const std::string pid = std::to_string(current_process_id());
  Semaphore empty, full, complete;
  ASSERT_EQ(Semaphore::create("VMisopara_empty_buffer" + pid, 0, 1, empty), kOk);
  ASSERT_EQ(Semaphore::create("VMisopara_full_buffer" + pid, 0, 1, full), kOk);
  ASSERT_EQ(Semaphore::create("VMisopara_thread_complete" + pid, 0, 1, complete), kOk);
  int job = 0;
  int result = 0;
  // These are plain variables shared by both threads. The semaphores make that work: each side
  // touches them only between its own successful wait and its next release, so an access outside
  // that turn would be a data race.
  bool run = true;
  Thread worker;
  ASSERT_EQ(worker.start(
                [&] {
                  for (;;) {
                    if (empty.wait() != kWaitSignaled) return;
                    // The stop request arrives on the same semaphore as a job, so run must be
                    // cleared before that release. The worker then answers on both semaphores the
                    // drawing side waits for.
                    if (!run) {
                      full.release();
                      complete.release();
                      return;
                    }
                    result = job * job;
                    full.release();
                  }
                },
                kPriorityAboveNormal),
            kOk);
  long sum = 0;
  for (int row = 1; row <= 200; ++row) {
    job = row;
    ASSERT_EQ(empty.release(), kOk);
    ASSERT_EQ(full.wait(), kWaitSignaled);
    sum += result;
  }
  run = false;
  ASSERT_EQ(empty.release(), kOk);
  EXPECT_EQ(full.wait(), kWaitSignaled);
  EXPECT_EQ(complete.wait(), kWaitSignaled);
  worker.join();
  // The sum of the squares from 1 to 200 is 2686700; a lost, repeated or stale result would almost
  // surely change it.
  EXPECT_EQ(sum, 200L * 201 * 401 / 6);
}

}  // namespace
}  // namespace quandor::sys
