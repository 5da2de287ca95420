// Fuzz target: run-length scan files from memory: the trailer and its
// entries, every line (pairs, run and literal records), run lines, seeks
// through the line index and squetch views.
#include "fuzz/support/image_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzsupport::fuzz_image_walk(data, size);
}
