/*
 * Examines, creates, replaces and opens files through POSIX calls. ReplacingFile is the core:
 * create makes a temporary, open_stream or open_fd hands it out, and commit closes it and renames
 * it over the target. Failures in create and commit go through give_up, which cleans up and
 * records the step. write_file_replacing wraps that sequence around a callback.
 */
#include "platform/sys/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/sys/fail_inject.h"

namespace quandor::sys {

namespace {

// The folder holding `path`: "." for a bare name.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A slash at position 0 needs its own case, as the text before it is empty: "/a" gives "/",
  // "b/a" gives "b".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The process's file-creation mask. Read from /proc where it is shown:
// setting the mask to read it would, for a moment, let files that other
// threads create go without it.
mode_t creation_mask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  // umask can be read only by setting it, so the old mask is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Gives `temporary` the permissions `mode` and renames it over `target`.
bool rename_with_permissions(const std::string& temporary, const char* target, mode_t mode) {
  ::chmod(temporary.c_str(), mode);
  // The permissions are set before the rename, so that the target's name does not first show a
  // file with the temporary's owner-only mode.
  return std::rename(temporary.c_str(), target) == 0;
}

}  // namespace

std::int64_t regular_file_size(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t room_for_file(const char* path) {
  std::int64_t room = INT64_MAX;
  if (!path || !*path) return room;
  const std::string directory = folder_of(path);
  struct statvfs fs {};
  if (::statvfs(directory.c_str(), &fs) == 0) {
    // f_bavail is counted in units of f_frsize; f_bsize stands in where that is 0.
    const unsigned long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    // The product is formed in long double, since it could exceed 64 bits on a huge file system.
    const long double free_bytes = static_cast<long double>(fs.f_bavail) * unit;
    if (free_bytes < static_cast<long double>(INT64_MAX)) room = static_cast<std::int64_t>(free_bytes);
    const std::int64_t present = regular_file_size(path);
    // A file about to be replaced or rewritten counts as room; the test keeps the sum from
    // overflowing.
    if (present > 0 && room <= INT64_MAX - present) room += present;
  }
  struct rlimit limit {};
  // rlim_t is unsigned, so the limit is compared with INT64_MAX before it is cast to a signed
  // type.
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(INT64_MAX))
    room = std::min(room, static_cast<std::int64_t>(limit.rlim_cur));
  return room;
}

bool create_unique_file(std::string& pattern) {
  // mkstemp writes the final name into the string's own buffer, so the caller's pattern changes in
  // place.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool replace_file(const std::string& temporary, const char* target) {
  struct stat st {};
  // With no target and a mask of 022, 0666 becomes 0644. An existing target passes on its set-id
  // and sticky bits as well.
  const mode_t permissions = ::stat(target, &st) == 0 ? st.st_mode & 07777 : 0666 & ~creation_mask();
  return rename_with_permissions(temporary, target, permissions);
}

int replacement_refused(const char* path) {
  if (!path || !*path) return ENOENT;
  struct stat st {};
  // Here ENOENT means nothing stands in the way, while an empty path above is refused with the
  // same value.
  if (::stat(path, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // The decision the system makes for this process's own writes (its
  // effective user and groups; the superuser may write any file).
  if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

bool ReplacingFile::create(const std::string& target, const char* suffix) {
  // Lets one object be used for several files in turn. Settings made with set_permissions and
  // set_durable carry over to the next file.
  abandon();
  target_ = target;
  step_ = Step::kNone;
  error_ = 0;
  handed_out_ = false;
  if (target.empty()) return give_up(Step::kCreate, 0);
  if (fail::io_fails(fail::kWrite)) return give_up(Step::kCreate, 0);
  std::string pattern = target + (suffix ? suffix : ".XXXXXX");
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return give_up(Step::kCreate, errno);
  fd_ = fd;
  // The name is stored only once the file exists, so abandon never removes a file this object did
  // not make.
  temporary_ = std::move(pattern);
  return true;
}

std::FILE* ReplacingFile::open_stream() {
  if (fd_ < 0 || handed_out_) return nullptr;
  std::FILE* f = ::fdopen(fd_, "wb");
  if (!f) {
    step_ = Step::kOpen;
    error_ = errno;
    return nullptr;
  }
  stream_ = f;
  // The stream now owns the descriptor and fclose will close it; keeping the number here would
  // close it twice.
  fd_ = -1;
  handed_out_ = true;
  return f;
}

int ReplacingFile::open_fd() {
  if (fd_ < 0 || handed_out_) return -1;
  handed_out_ = true;
  // The object keeps ownership: the caller writes to the descriptor but must not close it, as
  // commit and abandon do.
  return fd_;
}

bool ReplacingFile::commit() {
  // No temporary: it was never made, or was given up or committed already. A step recorded earlier
  // is kept.
  if (temporary_.empty()) {
    if (step_ == Step::kNone) step_ = Step::kCreate;
    return false;
  }
  if (handed_out_) {
    // What was written must reach the file: the flush, the sync and the
    // close are checked. A failure injected here stands for any of them.
    int error = 0;
    bool ok = !fail::io_fails(fail::kWrite);
    // The flush must come before fsync, which sees only what has left the stream's buffer. Each
    // step runs only while ok holds, so error keeps the first cause.
    if (ok && stream_ && std::fflush(stream_) != 0) ok = false, error = errno;
    if (ok && durable_ && ::fsync(stream_ ? ::fileno(stream_) : fd_) != 0) ok = false, error = errno;
    // Closes even after a failed step, so that nothing stays open; its own error counts only if no
    // earlier one did.
    const int closed = stream_ ? std::fclose(stream_) : ::close(fd_);
    if (closed != 0 && ok) ok = false, error = errno;
    // Reset before give_up, whose call to abandon would otherwise close them a second time.
    stream_ = nullptr;
    fd_ = -1;
    if (!ok) return give_up(Step::kWrite, error);
  } else if (fd_ >= 0) {
    // Written by name by someone else: this descriptor wrote nothing.
    ::close(fd_);
    fd_ = -1;
  }
  if (fail::io_fails(fail::kWrite)) return give_up(Step::kReplace, 0);
  errno = 0;
  // A fixed mode of 0666 with a mask of 027 gives 0640.
  const bool renamed = fixed_permissions_
                           ? rename_with_permissions(temporary_, target_.c_str(), permissions_ & ~creation_mask())
                           : replace_file(temporary_, target_.c_str());
  if (!renamed) return give_up(Step::kReplace, errno);
  // The temporary's name is free again; without this the destructor could remove another file that
  // has since taken it.
  temporary_.clear();
  if (durable_) {
    // The rename itself is durable only once the folder is synced.
    const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  return true;
}

// Can be called repeatedly, since each resource is forgotten once released. The recorded step and
// error stay readable.
void ReplacingFile::abandon() {
  if (stream_) std::fclose(stream_);
  if (fd_ >= 0) ::close(fd_);
  stream_ = nullptr;
  fd_ = -1;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

// The error arrives by value, so the calls in abandon cannot disturb it by changing errno.
bool ReplacingFile::give_up(Step step, int error) {
  abandon();
  step_ = step;
  error_ = error;
  return false;
}

bool write_file_replacing(const char* path, const std::function<bool(std::FILE*)>& body) {
  if (!path || !*path) return false;
  ReplacingFile out;
  std::FILE* f = out.create(path) ? out.open_stream() : nullptr;
  // If body returns false, commit is skipped and the destructor of out closes the stream and
  // removes the temporary. The body must not close f itself.
  return f && body(f) && out.commit();
}

bool put_bytes(std::FILE* f, const void* data, std::size_t size) {
  if (size == 0) return true;
  // The allowed part is really written, as on a full disk: of 100 bytes with 40 allowed, 40 reach
  // the stream and the result is false. Empty writes return earlier and are not counted as calls.
  const std::size_t allowed = fail::io_allowed(fail::kWrite, size);
  return std::fwrite(data, 1, allowed, f) == size && allowed == size;
}

std::FILE* open_memory_stream(const void* data, std::size_t size) {
  if (!data || size == 0) return nullptr;
  // The cast only satisfies fmemopen's signature; mode "r" does not write to the buffer.
  return ::fmemopen(const_cast<void*>(data), size, "r");
}

std::FILE* open_regular_file(const char* path, std::int64_t* size) {
  if (!path || !*path) return nullptr;
  // Without O_NONBLOCK, opening a pipe would wait for a writer. O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Examines the open descriptor, not the path, so the file checked is the one that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was needed for the open alone, so the stream gets a descriptor with ordinary
  // flags.
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  if (size) *size = static_cast<std::int64_t>(st.st_size);
  return f;
}

// Neither text may be null.
int compare_nocase(const char* a, const char* b) { return ::strcasecmp(a, b); }

}  // namespace quandor::sys
