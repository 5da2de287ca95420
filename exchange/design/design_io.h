// File access shared by the design-file components: whole-file reads with a
// size cap, and the staged output file that is written beside its target
// and renamed over it only when complete. Both pass through the
// failure-injection hooks, so tests reach every error path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sys/files.h"

namespace design_io {

// Reads the regular file `path` whole. False with `error` set when it is
// missing, not a regular file, larger than `max_bytes`, or a read fails.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error,
                   std::uint64_t max_bytes);

// An output file staged beside its target: Open makes a unique temporary in
// the target's folder, Write buffers and writes through, Commit flushes,
// closes and renames over the target; any failure (or Abandon, or the
// destructor without Commit) removes the temporary and leaves the target as
// it was.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool Open(const std::string& target, std::string& error);
  bool Write(const void* data, std::size_t size);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
  bool Commit(std::string& error);
  void Abandon();

  bool is_open() const { return file_ != nullptr; }
  // Why the last write failed, as the system gives it, with the target's
  // name ("cannot write PATH: No space left on device").
  std::string WriteError() const;
  bool failed() const { return failed_; }
  // Bytes written so far (the position of the next byte).
  std::uint64_t position() const { return written_ + buffer_.size(); }
  const std::string& temporary() const { return out_.temporary(); }

 private:
  bool Flush();

  quandor::sys::ReplacingFile out_;
  std::FILE* file_ = nullptr;  // out_'s stream while open
  std::vector<char> buffer_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
  int error_number_ = 0;  // errno of the failed write
};

}  // namespace design_io
