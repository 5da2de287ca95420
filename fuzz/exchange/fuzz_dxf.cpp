// The DXF reader on arbitrary bytes and the DXF writer with them as seed
// (the seed's entities re-drawn: curves sampled, splines evaluated).
#include "fuzz/exchange/design_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return design_fuzz::Run(kDesignKindDxf, ".dxf", data, size);
}
