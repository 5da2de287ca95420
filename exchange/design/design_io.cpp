/*
 * Reads whole files into memory and writes files that replace their target only once complete. On
 * the writing side, bytes gather in a 1 MiB buffer, go to the stream of a temporary when more data
 * meets a full buffer, and reach the target at Commit. Open must succeed before Write, and after a
 * failed flush further writes are refused until the next Open. Reads and writes ask the failure
 * hooks how many bytes they may move, so a shortened transfer takes the same path as a real fault.
 */
#include "exchange/design/design_io.h"

#include <cerrno>
#include <cstring>

#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"

namespace fail = quandor::sys::fail;

namespace design_io {

namespace {

constexpr std::size_t kBufferBytes = 1u << 20;

std::string system_error_text(int code) { return code ? std::strerror(code) : "input/output error"; }

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error,
                   std::uint64_t max_bytes) {
  data.clear();
  std::int64_t size = 0;
  // The open can fail without a system error, or the hook can skip it; clearing errno lets the
  // message below tell those cases from a real system error.
  errno = 0;
  std::FILE* f = fail::io_fails(fail::kRead) ? nullptr : quandor::sys::open_regular_file(path.c_str(), &size);
  if (!f) {
    error = "cannot open " + path + ": " + (errno ? system_error_text(errno) : "not a regular file");
    return false;
  }
  bool ok = true;
  if (size < 0 || static_cast<std::uint64_t>(size) > max_bytes) {
    error = path + " is too large to read";
    ok = false;
  } else {
    data.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (ok && done < data.size()) {
      const std::size_t want = std::min<std::size_t>(data.size() - done, kBufferBytes);
      const std::size_t allowed = fail::io_allowed(fail::kRead, want);
      const std::size_t got = allowed ? std::fread(data.data() + done, 1, allowed, f) : 0;
      done += got;
      // A short read ends the loop even without a stream error, as when the file shrank after its
      // size was taken; code 0 then gives the text "input/output error".
      if (got < want) {
        error = "cannot read " + path + ": " + system_error_text(std::ferror(f) ? errno : 0);
        ok = false;
      }
    }
  }
  std::fclose(f);
  if (!ok) data.clear();
  return ok;
}

StagedFile::~StagedFile() { Abandon(); }

bool StagedFile::Open(const std::string& target, std::string& error) {
  // Drops any file still being staged, so one object can write several files in turn.
  Abandon();
  failed_ = false;
  error_number_ = 0;
  written_ = 0;
  file_ = out_.create(target) ? out_.open_stream() : nullptr;
  if (!file_) {
    if (out_.failed_step() == quandor::sys::ReplacingFile::Step::kCreate)
      error = "cannot create a file beside " + target + ": " + system_error_text(out_.error());
    else
      error = "cannot open " + out_.temporary() + ": " + system_error_text(out_.error());
    out_.abandon();
    return false;
  }
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  return true;
}

bool StagedFile::Flush() {
  if (buffer_.empty() || failed_) return !failed_;
  const std::size_t allowed = fail::io_allowed(fail::kWrite, buffer_.size());
  errno = 0;
  const std::size_t wrote = allowed ? std::fwrite(buffer_.data(), 1, allowed, file_) : 0;
  if (wrote < buffer_.size()) {
    failed_ = true;
    // A write cut short by the failure hooks leaves errno 0: an I/O error.
    error_number_ = allowed < buffer_.size() ? EIO : errno;
    // Buffered data that did not reach the file yet may fail at the flush.
    if (!error_number_ && std::fflush(file_) != 0) error_number_ = errno;
    if (!error_number_) error_number_ = EIO;
  }
  written_ += wrote;
  buffer_.clear();
  return !failed_;
}

std::string StagedFile::WriteError() const {
  return "cannot write " + out_.target() + ": " + system_error_text(error_number_ ? error_number_ : EIO);
}

bool StagedFile::Write(const void* data, std::size_t size) {
  if (!file_ || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // The flush waits until more data meets a full buffer, so the last bytes are left for Commit
    // to write.
    if (buffer_.size() == kBufferBytes && !Flush()) return false;
    const std::size_t n = std::min(size, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), p, p + n);
    p += n;
    size -= n;
  }
  return true;
}

bool StagedFile::Commit(std::string& error) {
  if (!file_) {
    error = "no file is being written";
    return false;
  }
  bool ok = Flush();
  const int flush_errno = errno;
  // The stream belongs to out_, so the pointer is dropped and not closed here; Write then refuses
  // until the next Open.
  file_ = nullptr;
  if (!ok) {
    out_.abandon();
    error = "cannot write " + out_.target() + ": " + system_error_text(flush_errno);
  } else if (!out_.commit()) {
    const bool written = out_.failed_step() != quandor::sys::ReplacingFile::Step::kWrite;
    error = (written ? "cannot replace " : "cannot write ") + out_.target() + ": " + system_error_text(out_.error());
    ok = false;
  }
  failed_ = !ok;
  return ok;
}

void StagedFile::Abandon() {
  file_ = nullptr;
  out_.abandon();
  buffer_.clear();
}

}  // namespace design_io
