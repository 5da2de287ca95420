/*
 * Checks the conversion between timespec and 64-bit counts of 100 ns since 1601-01-01, and the
 * setting and reading of a file's access and write times in that unit. The conversions are tried
 * with fixed values and by a round trip; the file test works on a temporary file that it creates
 * and unlinks itself.
 */
#include "platform/sys/file_time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/sys/error.h"

namespace quandor::sys {
namespace {

TEST(FileTime, ClosedFormValues) {
  struct Case { time_t sec; long nsec; uint64_t file_time; };
  const Case cases[] = {
      {0, 0, 116444736000000000ULL},                   // 1970-01-01
      {946684800, 0, 125911584000000000ULL},           // 2000-01-01: 116444736e9 + 946684800e7
      {-11644473600LL, 0, 0ULL},                       // 1601-01-01
      {-1, 500000000, 116444735995000000ULL},          // half a second before 1970
      {1, 123456789, 116444736011234567ULL},           // below 100 ns is cut
  };
  for (const Case& c : cases) {
    // Starts at 1 so that the 1601 row, whose answer is 0, passes only if the function stores its
    // result.
    uint64_t ft = 1;
    ASSERT_TRUE(file_time_from_timespec(timespec{c.sec, c.nsec}, ft)) << c.sec;
    EXPECT_EQ(ft, c.file_time) << c.sec;
  }
}

TEST(FileTime, BeforeSixteenHundredOneIsRefused) {
  uint64_t ft = 7;
  // One nanosecond before 1601. The count would be negative, which the unsigned result cannot
  // hold, so the call fails and sets ft to 0.
  EXPECT_FALSE(file_time_from_timespec(timespec{-11644473601LL, 999999999}, ft));
  EXPECT_EQ(ft, 0u);
}

TEST(FileTime, RoundTripKeepsHundredNanoseconds) {
  // 116444735999999999 is 100 ns before 1970: its timespec must be -1 s and 999999900 ns, not 0 s
  // with a negative tv_nsec.
  for (uint64_t ft : {0ULL, 1ULL, 116444736000000000ULL, 116444735999999999ULL, 133000000001234567ULL}) {
    const timespec ts = timespec_from_file_time(ft);
    EXPECT_GE(ts.tv_nsec, 0);
    EXPECT_LT(ts.tv_nsec, 1000000000);
    uint64_t back = 0;
    ASSERT_TRUE(file_time_from_timespec(ts, back));
    EXPECT_EQ(back, ft);
  }
}

TEST(FileTime, FileTimesCanBeSetAndRead) {
  char path[] = "/tmp/quandor-ft-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const uint64_t access = 125911584000000000ULL + 1234567;   // 2000-01-01 + 0.1234567 s
  const uint64_t write = 133000000000000000ULL;
  ASSERT_EQ(set_file_times(path, access, write), kOk);
  FileTimes t;
  ASSERT_EQ(get_file_times(path, t), kOk);
  EXPECT_EQ(t.last_access, access);
  EXPECT_EQ(t.last_write, write);
  // 0 leaves a time as it is.
  ASSERT_EQ(set_file_times(path, 0, write + 10), kOk);
  ASSERT_EQ(get_file_times(path, t), kOk);
  EXPECT_EQ(t.last_access, access);
  EXPECT_EQ(t.last_write, write + 10);
  unlink(path);
  EXPECT_EQ(get_file_times(path, t), kFileNotFound);
  EXPECT_EQ(set_file_times(path, access, write), kFileNotFound);
}

}  // namespace
}  // namespace quandor::sys
