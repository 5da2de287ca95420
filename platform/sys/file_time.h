// File times in the window system's unit: 100-nanosecond intervals since
// 1601-01-01 UTC. The Unix epoch lies 116444736000000000 such intervals later.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace quandor::sys {

inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;

// Converts a Unix time to a file time, to the 100 ns below. Times before
// 1601 give 0 and false.
bool file_time_from_timespec(const timespec& ts, uint64_t& file_time);
// Converts a file time to a Unix time (seconds may be negative).
timespec timespec_from_file_time(uint64_t file_time);

struct FileTimes {
  uint64_t creation = 0;     // Linux keeps no creation time: the status-change time
  uint64_t last_access = 0;
  uint64_t last_write = 0;
};

// Reads the times of a file. Returns kOk or an error code of error.h.
uint32_t get_file_times(const std::string& path, FileTimes& out);
// Sets the last-access and last-write times of a file (a 0 leaves that time
// unchanged, as the window system does for a null argument).
uint32_t set_file_times(const std::string& path, uint64_t last_access, uint64_t last_write);

}  // namespace quandor::sys
