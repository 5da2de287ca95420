// What the splinekit fuzz targets share: the input bytes as a stream for the
// curve text reader, and the finiteness check of a curve record.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "splinekit.h"

namespace splinekit_fuzz {

// The bytes as a temporary file positioned at its start (the text reader
// reads streams); null when no temporary can be made. Close with fclose.
inline FILE *open_bytes(const uint8_t *data, size_t size) {
  FILE *fp = std::tmpfile();
  if (fp == nullptr) return nullptr;
  if (size > 0) std::fwrite(data, 1, size, fp);
  std::rewind(fp);
  return fp;
}

// True when every pole, knot and weight of cv is finite.
inline bool finite_record(const TRVbsp_curve *cv) {
  for (TRVlong i = 0; i < 3 * cv->num_poles; ++i)
    if (!std::isfinite(cv->poles[i])) return false;
  for (TRVlong i = 0; i < cv->num_knots; ++i)
    if (!std::isfinite(cv->knots[i])) return false;
  if (cv->rational)
    for (TRVlong i = 0; i < cv->num_poles; ++i)
      if (!std::isfinite(cv->weights[i])) return false;
  return true;
}

}  // namespace splinekit_fuzz
