// Error codes of the platform services, numbered like the window system's
// own so that messages which print "the system error" show familiar values.
#pragma once

#include <cstdint>
#include <string>

namespace quandor::sys {

enum Error : uint32_t {
  kOk = 0,
  kFileNotFound = 2,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidParameter = 87,
  kAlreadyExists = 183,
  kTooManyPosts = 298,
  kNotOwner = 288,
  kGeneralFailure = 31,
};

// A short English description of an error code, for logs and messages.
std::string error_text(uint32_t code);

// The system's words for an errno value as a reason inside a sentence,
// starting in lower case ("permission denied"); 0 (a cause not known) is
// an input/output error.
std::string system_reason(int err);

// Maps an errno value to the nearest error code above.
uint32_t error_from_errno(int err);

}  // namespace quandor::sys
