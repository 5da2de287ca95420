// Overlap-safe byte move.
#include <cstring>

#include "splinekit.h"

extern "C" void BSblkmv(int n, const void *s, void *d) {
  // memmove gives exactly "copy through a separate buffer" semantics for
  // overlapping areas, works word-wise where it can and never allocates.
  if (n <= 0 || s == d) return;
  std::memmove(d, s, static_cast<std::size_t>(n));
}
