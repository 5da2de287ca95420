// File handling the program needs beyond the C++ library: sizes of regular
// files, files written beside their target and renamed over it when
// complete, in-memory read streams and case-blind name comparison.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace quandor::sys {

// An open file descriptor, closed when it goes out of scope (-1: none).
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Size in bytes of the regular file `path`; -1 when it does not exist, is
// not a regular file or cannot be examined.
std::int64_t regular_file_size(const char* path);

// Creates a new, empty file from `pattern`, whose name ends in "XXXXXX"
// (replaced by characters that make the name unique; the file is made
// exclusively, readable and writable by the owner only), and closes it.
// On success `pattern` holds the name; false when no file could be made.
bool create_unique_file(std::string& pattern);

// Renames the complete file `temporary` over `target`. The file takes the
// permissions of the target it replaces, or those a new file gets (0666
// less the process's file-creation mask) when there is none. False when the
// rename fails; `temporary` is then left in place for the caller to remove.
bool replace_file(const std::string& temporary, const char* target);

// Bytes a file at `path` (existing or about to be created) may hold at
// most: the free space of its file system that the process may use, plus
// the file's present size, and no more than the process's file-size limit.
// INT64_MAX when neither is known or limited.
std::int64_t room_for_file(const char* path);

// A read-only stream over `size` bytes at `data` (which must outlive it).
// Close it with std::fclose. Null for an empty buffer (size 0) or when no
// stream can be made.
std::FILE* open_memory_stream(const void* data, std::size_t size);

// Comparison of two texts ignoring the case of ASCII letters: < 0, 0 or
// > 0 like std::strcmp.
int compare_nocase(const char* a, const char* b);

}  // namespace quandor::sys
