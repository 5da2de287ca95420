// Copies of model texts (names, descriptions, units) in storage that the
// model frees with free(): the records that hold them are plain C structs.
#pragma once

#include <cstdlib>
#include <cstring>

#include "platform/sys/fail_inject.h"

namespace quandor::model {

// A malloc'd copy of `text`, or null when `text` is null or memory runs out.
inline char* duplicate_text(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(quandor::sys::fail::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace quandor::model
