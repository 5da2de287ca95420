// The failure-injection hooks themselves: which transfers count as cut.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sys/fail_inject.h"

namespace fail = quandor::sys::fail;

namespace {

// A reader asking for a large buffer from a short source: the cut reaches
// past the source's end, so nothing was injected and the bytes counted are
// the bytes that moved; a cut inside the source stays injected.
TEST(FailInjectBytes, ReadsEndingBeforeTheCutAreNotInjected) {
  struct Case {
    long long mark;        // bytes that pass
    std::size_t source;    // bytes the source holds
    bool injected;
    long long counted;
  } cases[] = {
      {100, 10, false, 10},   // the file ends first
      {5, 10, true, 5},       // cut inside the file
      {10, 10, true, 10},     // cut exactly at its end: cannot tell, counts
      {0, 0, true, 0},        // nothing may pass
  };
  for (const Case& c : cases) {
    fail::Armed armed(fail::Plan::io_bytes(fail::kRead, c.mark));
    const std::size_t want = 1 << 20;
    const std::size_t allowed = fail::io_allowed(fail::kRead, want);
    const std::size_t got = std::min(allowed, c.source);
    fail::io_got(fail::kRead, allowed, got);
    EXPECT_EQ(armed.fired(), c.injected) << "mark " << c.mark << " source " << c.source;
    EXPECT_EQ(fail::io_bytes(), c.counted) << "mark " << c.mark << " source " << c.source;
  }
}

// A failure already injected by an earlier call is not taken back by a
// later short read.
TEST(FailInjectBytes, AnEarlierCutStays) {
  fail::Armed armed(fail::Plan::io_bytes(fail::kRead, 4));
  EXPECT_EQ(fail::io_allowed(fail::kRead, 8), 4u);
  fail::io_got(fail::kRead, 4, 4);
  EXPECT_TRUE(armed.fired());
  EXPECT_EQ(fail::io_allowed(fail::kRead, 8), 0u);
  fail::io_got(fail::kRead, 0, 0);
  EXPECT_TRUE(armed.fired());
}

}  // namespace
