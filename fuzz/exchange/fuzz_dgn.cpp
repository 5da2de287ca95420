// The DGN reader on arbitrary bytes and the DGN writer with them as seed
// (element sizes, point, component and pole counts, the colour table: all
// bounded by the file).
#include "fuzz/exchange/design_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return design_fuzz::Run(kDesignKindDgn, ".dgn", data, size);
}
