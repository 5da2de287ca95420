// The LAS sample reader on arbitrary bytes (see sample_fuzz.h).
#include "fuzz/exchange/sample_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return sample_fuzz::run(data, size, SampleForm::kLas, ".las");
}
