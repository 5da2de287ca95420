// Fuzz target: symbol (font) rasters from memory: every character, each row
// inside and outside its bitmap, seeks, squetch views and header fields.
#include "fuzz/support/image_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzsupport::fuzz_image_walk(data, size);
}
