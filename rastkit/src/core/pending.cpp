// Stubs of the library parts that are not built yet; see pending.h.
#include "rastkit/src/core/pending.h"
#include "rastkit/src/core/squetch.h"

#include <cstdlib>

using namespace rastkit;

extern "C" {

// The squetch view lives in squetch.cpp.

// The decode state of CCITT data lives in ccitt_lines.cpp.

}  // extern "C"
