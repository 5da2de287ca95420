/*
 * Turns error codes and errno values into text, and errno values into the codes of the enum. The
 * two code functions are fixed tables with a fallback, so each input gives a result.
 */
#include "platform/sys/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace quandor::sys {

std::string error_text(uint32_t code) {
  switch (code) {
    case kOk: return "The operation completed successfully.";
    case kFileNotFound: return "The system cannot find the file specified.";
    case kAccessDenied: return "Access is denied.";
    case kInvalidHandle: return "The handle is invalid.";
    case kNotEnoughMemory: return "Not enough memory resources are available.";
    case kInvalidParameter: return "The parameter is incorrect.";
    case kAlreadyExists: return "The object already exists.";
    case kTooManyPosts: return "Too many posts were made to a semaphore.";
    case kNotOwner: return "The caller does not own the object.";
    case kGeneralFailure: return "A device attached to the system is not functioning.";
    // Unlisted codes keep their number: 1234 gives "Error 1234."
    default: {
      std::string text = "Error ";
      text += std::to_string(code);
      text += '.';
      return text;
    }
  }
}

std::string system_reason(int err) {
  // Text for errno 0 would report success, so 0 borrows the text of EIO.
  std::string text = std::strerror(err != 0 ? err : EIO);
  // tolower is undefined for negative char values, hence the cast to unsigned char.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

uint32_t error_from_errno(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    case EACCES:
    case EPERM: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOMEM:
    case EAGAIN: return kNotEnoughMemory;
    case EINVAL: return kInvalidParameter;
    case EEXIST: return kAlreadyExists;
    // Several errno values share a code, and unlisted ones such as ENOSPC end here, so the errno
    // cannot be recovered from the result.
    default: return kGeneralFailure;
  }
}

}  // namespace quandor::sys
