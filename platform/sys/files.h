// File handling the program needs beyond the C++ library: sizes of regular
// files, files written beside their target and renamed over it when
// complete, in-memory read streams and case-blind name comparison.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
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

// Whether this process may replace the file at `path` as one it may write:
// 0 when nothing is there or the process may write the file itself, else
// why not, as an errno value (EACCES for a file it may not write, such as
// a read-only one; EROFS on a read-only file system; EISDIR for a folder).
// A rename replaces even a protected file in a folder the process may
// write: writers that keep a protected file as it is ask this first.
int replacement_refused(const char* path);

// A file written beside its target and renamed over it when complete: a
// write that fails, or is given up, never leaves a partial file in the
// target's place, and the target stays as it was.
//
//   ReplacingFile out;
//   std::FILE* f = out.create(path) ? out.open_stream() : nullptr;
//   bool ok = f && write_everything(f) && out.commit();
//
// Every way out but a successful commit removes the temporary (the
// destructor too). Writers that open the file by its name (other
// libraries) use temporary() after create() and do not open it here.
// While written the temporary is readable and writable by its owner only;
// commit gives it the permissions of the target it replaces, or those a new
// file gets (0666 less the process's file-creation mask) when there is
// none, or those set with set_permissions.
//
// The write failure-injection hooks (fail_inject.h) make three steps fail
// in turn, each an I/O call in the write direction: the creation, the
// closing flush of a stream or descriptor handed out, and the rename.
class ReplacingFile {
 public:
  // The step that failed.
  enum class Step { kNone, kCreate, kOpen, kWrite, kReplace };

  ReplacingFile() = default;
  ~ReplacingFile() { abandon(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Makes the new, empty temporary beside `target`, named `target` +
  // `suffix` with the suffix's closing "XXXXXX" made unique. Gives up a
  // temporary made before. False when it cannot be made (Step::kCreate).
  bool create(const std::string& target, const char* suffix = ".XXXXXX");
  // The temporary opened for writing as a binary stream, or as a
  // descriptor; one of them, once. commit and abandon close it. Null / -1
  // when it cannot be opened (Step::kOpen).
  std::FILE* open_stream();
  int open_fd();
  // The result gets `mode` less the process's file-creation mask, whatever
  // permissions the target had.
  void set_permissions(mode_t mode) {
    permissions_ = mode;
    fixed_permissions_ = true;
  }
  // Commit also syncs the file to the disk before the rename, and the
  // folder after it, so that the replacement survives a crash.
  void set_durable(bool durable) { durable_ = durable; }
  // Flushes and closes the stream or descriptor handed out (Step::kWrite
  // when that fails) and renames the temporary over the target
  // (Step::kReplace). On failure the temporary is removed.
  bool commit();
  // Closes what is open and removes the temporary; the target is untouched.
  void abandon();

  const std::string& target() const { return target_; }
  // The temporary's name; empty when none is made or it was committed.
  const std::string& temporary() const { return temporary_; }
  Step failed_step() const { return step_; }
  // errno of the step that failed; 0 when the failure was injected or its
  // cause is not known.
  int error() const { return error_; }

 private:
  bool give_up(Step step, int error);

  std::string target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  int fd_ = -1;
  bool handed_out_ = false;
  bool fixed_permissions_ = false;
  bool durable_ = false;
  mode_t permissions_ = 0;
  Step step_ = Step::kNone;
  int error_ = 0;
};

// Writes the file `path` through `body` by way of a ReplacingFile: `path`
// is replaced only when `body`, the flush, the close and the rename
// succeed. False on any failure (an empty path, a folder that does not
// exist, a full disk), with the target as it was and no temporary left.
bool write_file_replacing(const char* path, const std::function<bool(std::FILE*)>& body);

// Writes `size` bytes to `f` through the write failure-injection hook;
// false on a short write.
bool put_bytes(std::FILE* f, const void* data, std::size_t size);

// Bytes a file at `path` (existing or about to be created) may hold at
// most: the free space of its file system that the process may use, plus
// the file's present size, and no more than the process's file-size limit.
// INT64_MAX when neither is known or limited.
std::int64_t room_for_file(const char* path);

// A read-only stream over `size` bytes at `data` (which must outlive it).
// Close it with std::fclose. Null for an empty buffer (size 0) or when no
// stream can be made.
std::FILE* open_memory_stream(const void* data, std::size_t size);

// Opens the regular file `path` for reading ("rb"). Anything else (a
// folder, a pipe, a device, a missing file) is refused with null without
// waiting: the file is opened without blocking and checked before the
// stream is made, so a pipe put in the file's place cannot hang a reader.
// When `size` is given it receives the file's size in bytes.
std::FILE* open_regular_file(const char* path, std::int64_t* size = nullptr);

// Comparison of two texts ignoring the case of ASCII letters: < 0, 0 or
// > 0 like std::strcmp.
int compare_nocase(const char* a, const char* b);

}  // namespace quandor::sys
