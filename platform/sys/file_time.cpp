/*
 * Converts between timespec and 100 ns ticks, and reads and sets a file's times through stat and
 * utimensat. System failures are returned as codes through error_from_errno.
 */
#include "platform/sys/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/sys/error.h"

namespace quandor::sys {

bool file_time_from_timespec(const timespec& ts, uint64_t& file_time) {
  // Seconds since 1601 in 64-bit signed arithmetic; ticks overflow only
  // about 29000 years after 1601.
  const int64_t epoch_seconds = static_cast<int64_t>(kFileTimeUnixEpoch / kFileTimeTicksPerSecond);
  // The last whole second is given up so that adding up to 9999999 ticks of fraction cannot
  // overflow.
  const int64_t max_seconds = static_cast<int64_t>(UINT64_MAX / kFileTimeTicksPerSecond) - epoch_seconds - 1;
  int64_t sec = static_cast<int64_t>(ts.tv_sec);
  int64_t nsec = static_cast<int64_t>(ts.tv_nsec);
  // Brings nsec into 0..999999999. Division truncates toward zero, so a negative rest borrows a
  // second: 5 s and -1 ns become 4 s and 999999999 ns.
  if (nsec < 0 || nsec >= 1000000000) {
    sec += nsec / 1000000000;
    nsec %= 1000000000;
    if (nsec < 0) {
      nsec += 1000000000;
      --sec;
    }
  }
  if (sec < -epoch_seconds || sec > max_seconds) {
    file_time = 0;
    return false;
  }
  file_time = static_cast<uint64_t>(sec + epoch_seconds) * kFileTimeTicksPerSecond +
              static_cast<uint64_t>(nsec / 100);
  return true;
}

timespec timespec_from_file_time(uint64_t file_time) {
  // Splitting before the epoch is subtracted keeps tv_nsec non-negative: one tick before 1970
  // gives -1 s and 999999900 ns.
  const uint64_t secs_since_1601 = file_time / kFileTimeTicksPerSecond;
  const uint64_t ticks = file_time % kFileTimeTicksPerSecond;
  const int64_t epoch_seconds = static_cast<int64_t>(kFileTimeUnixEpoch / kFileTimeTicksPerSecond);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(secs_since_1601) - epoch_seconds);
  ts.tv_nsec = static_cast<long>(ticks * 100);
  return ts;
}

uint32_t get_file_times(const std::string& path, FileTimes& out) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return error_from_errno(errno);
  FileTimes t;
  // A time outside the range is stored as 0 without an error, and set_file_times reads 0 as "leave
  // unchanged".
  file_time_from_timespec(st.st_ctim, t.creation);
  file_time_from_timespec(st.st_atim, t.last_access);
  file_time_from_timespec(st.st_mtim, t.last_write);
  out = t;
  return kOk;
}

uint32_t set_file_times(const std::string& path, uint64_t last_access, uint64_t last_write) {
  timespec times[2];
  // UTIME_OMIT in the nanosecond field makes utimensat skip that time.
  times[0] = last_access ? timespec_from_file_time(last_access) : timespec{0, UTIME_OMIT};
  times[1] = last_write ? timespec_from_file_time(last_write) : timespec{0, UTIME_OMIT};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return error_from_errno(errno);
  return kOk;
}

}  // namespace quandor::sys
