// Variogram model lines: ParseModel on any bytes; a line it accepts is
// written again and must read back to the same model.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gridding/interp/variogram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  geostat::VariogramModel m;
  std::string reason;
  if (geostat::ParseModel(text, &m, &reason) != geostat::status::kSuccess) return 0;
  geostat::VariogramModel again;
  if (geostat::ParseModel(geostat::FormatModel(m), &again, &reason) != geostat::status::kSuccess) std::abort();
  if (std::memcmp(&again, &m, sizeof m) != 0 && geostat::FormatModel(again) != geostat::FormatModel(m)) std::abort();
  const geostat::PreparedModel pm(m);
  (void)pm.semivariance(1.0, 2.0, 3.0);
  return 0;
}
