// Fuzz target: a PNM file (any of P1 to P6) from memory.
#include "fuzz/support/raster_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzsupport::fuzz_raster_reader(data, size);
}
