/*
 * Turns a caller's writer function into an all-or-nothing file write: the bytes go to a uniquely
 * named sibling, and one running flag decides between the rename and the removal.
 */
#include "analysis/inspect/text_file.h"

#include <string>

#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"

namespace fail = quandor::sys::fail;

bool PutFileBytes(std::FILE* f, const void* data, std::size_t size) {
  if (size == 0) return true;
  const std::size_t allowed = fail::io_allowed(fail::kWrite, size);
  return std::fwrite(data, 1, allowed, f) == size && allowed == size;
}

bool WriteFileReplacing(const char* path, const std::function<bool(std::FILE*)>& body) {
  if (!path || !*path) return false;
  std::string temporary = std::string(path) + ".XXXXXX";
  if (!quandor::sys::create_unique_file(temporary)) return false;
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && body(f);
  // The close runs even after a failed flush; either can be the first to report a full disk.
  if (f) ok = (std::fflush(f) == 0) && ok, ok = (std::fclose(f) == 0) && ok;
  ok = ok && !fail::io_fails(fail::kWrite) && quandor::sys::replace_file(temporary, path);
  if (!ok) std::remove(temporary.c_str());
  return ok;
}
