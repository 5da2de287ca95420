#include "platform/sys/files.h"

#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quandor::sys {

std::int64_t regular_file_size(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t room_for_file(const char* path) {
  std::int64_t room = INT64_MAX;
  if (!path || !*path) return room;
  const std::string name(path);
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  struct statvfs fs {};
  if (::statvfs(directory.c_str(), &fs) == 0) {
    const unsigned long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    const long double free_bytes = static_cast<long double>(fs.f_bavail) * unit;
    if (free_bytes < static_cast<long double>(INT64_MAX)) room = static_cast<std::int64_t>(free_bytes);
    const std::int64_t present = regular_file_size(path);
    if (present > 0 && room <= INT64_MAX - present) room += present;
  }
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(INT64_MAX))
    room = std::min(room, static_cast<std::int64_t>(limit.rlim_cur));
  return room;
}

bool create_unique_file(std::string& pattern) {
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool replace_file(const std::string& temporary, const char* target) {
  struct stat st {};
  mode_t permissions = 0;
  if (::stat(target, &st) == 0) {
    permissions = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    permissions = 0666 & ~mask;
  }
  ::chmod(temporary.c_str(), permissions);
  return std::rename(temporary.c_str(), target) == 0;
}

std::FILE* open_memory_stream(const void* data, std::size_t size) {
  if (!data || size == 0) return nullptr;
  return ::fmemopen(const_cast<void*>(data), size, "r");
}

std::FILE* open_regular_file(const char* path, std::int64_t* size) {
  if (!path || !*path) return nullptr;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  if (size) *size = static_cast<std::int64_t>(st.st_size);
  return f;
}

int compare_nocase(const char* a, const char* b) { return ::strcasecmp(a, b); }

}  // namespace quandor::sys
