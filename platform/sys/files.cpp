#include "platform/sys/files.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandor::sys {

std::int64_t regular_file_size(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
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

int compare_nocase(const char* a, const char* b) { return ::strcasecmp(a, b); }

}  // namespace quandor::sys
