// Fuzz target: a JFIF file from memory (libjpeg's error exits trapped).
#include "fuzz/support/raster_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzsupport::fuzz_raster_reader(data, size);
}
