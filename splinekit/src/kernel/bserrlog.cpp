// The error log: BSdbgrc appends (routine name, code), BSdbginit empties it.
#include <cstring>

#include "splinekit.h"

extern "C" {

BSroutine_name BSfile_name[BS_ERRLOG_SIZE];
TRVlong BSerrcount = 0;

BSrc BSdbgrc(BSrc rc, const char *name) {
  if (BSerrcount < 0 || BSerrcount >= BS_ERRLOG_SIZE) return rc;
  BSroutine_name &entry = BSfile_name[BSerrcount];
  // strncpy semantics: a shorter name keeps its terminator, a name of 20
  // characters or more is cut to 20 without one.
  std::memset(entry.name, 0, sizeof entry.name);
  if (name != nullptr) {
    const std::size_t len = strnlen(name, sizeof entry.name);
    std::memcpy(entry.name, name, len);
  }
  entry.rc = rc;
  ++BSerrcount;
  return rc;
}

void BSdbginit(void) { BSerrcount = 0; }

}  // extern "C"
