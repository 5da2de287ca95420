// Fuzz target: PCX files from memory: every image, line, run line, palette and
// header field.
#include "fuzz/support/image_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzsupport::fuzz_image_walk(data, size);
}
