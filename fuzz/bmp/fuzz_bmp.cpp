// Fuzz target: a Windows bitmap from memory.
#include "fuzz/support/raster_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzsupport::fuzz_raster_reader(data, size);
}
