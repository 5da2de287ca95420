// Fuzz target: USGS rasters from memory: the content test, header fields,
// one- and three-plane lines (the plane streams over the same bytes), run
// lines, seeks and squetch views.
#include "fuzz/support/image_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzsupport::fuzz_image_walk(data, size);
}
