// Fuzz target: rkl_decomp_only_tile on a hostile caller buffer.  Byte 0
// selects the data type and control bits, bytes 1 and 2 the tile width and
// height in units of 8 (1 .. 32); the rest fills the caller's buffer, which
// is exactly as large as rkl_comp_only_tile's output may be (8 + width x
// height x bands + 16 bytes), so that any read past it is caught.  The
// length word at its start comes from the input.
#include "rastkit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    static const int kTypes[4] = {2, 30, 25, 31};
    const int dtype = kTypes[data[0] & 3];
    const int bands = (dtype == 25 || dtype == 31) ? 3 : 1;
    const int width = 8 * (1 + data[1] % 32), height = 8 * (1 + data[2] % 32);
    const size_t room = 8 + static_cast<size_t>(width) * height * bands + 16;
    std::vector<unsigned char> input(room, 0);
    std::memcpy(input.data(), data + 3, std::min(room, size - 3));
    std::vector<unsigned char> out[3];
    for (auto &o : out) o.assign(static_cast<size_t>(width) * height, 0);
    void *state = nullptr;
    const int control = (data[0] & 4) ? 0x1 : 0x2;
    rkl_decomp_only_tile(control, dtype, 1 + (data[0] >> 3), out[0].data(), bands == 3 ? out[1].data() : nullptr,
                         bands == 3 ? out[2].data() : nullptr, input.data(), width, height, &state);
    // A kept record is closed with a second call (control 0x4) or dropped.
    if (state != nullptr)
        rkl_decomp_only_tile(0x4, dtype, 15, out[0].data(), bands == 3 ? out[1].data() : nullptr,
                             bands == 3 ? out[2].data() : nullptr, input.data(), width, height, &state);
    return 0;
}
