// Fuzz target: old application data of a TRVN file from memory.  The file
// is opened; then ranges of its old application data are read at offsets
// and counts taken from the file's own last bytes (inside the header's
// block, across its end, past the end of the file, negative), into buffers
// of exactly the requested size.
#include "rastkit.h"
#include "fuzz/support/line_sizes.h"
#include "fuzz/support/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzzsupport::for_each_open(data, size, 1, [&](RFILE *h, int) {
        // Offsets and counts from the last 16 bytes, then fixed probes of the
        // header's block.
        std::vector<std::pair<int, int>> probes = {{0, 16}, {512, 512}, {1000, 48}, {0, 1024}, {-1, 4}, {4, -1}};
        for (size_t k = 0; k + 4 <= 16 && k + 4 <= size; k += 4) {
            const uint8_t *p = data + size - 4 - k;
            probes.emplace_back(static_cast<int16_t>(p[0] | p[1] << 8) * 4, p[2] | (p[3] & 0x0F) << 8);
        }
        for (const auto &[offset, count] : probes) {
            std::vector<uint8_t> buffer(count > 0 ? static_cast<size_t>(count) : 1);
            const int r = rkl_get_obsolete_app_data(h, offset, count, buffer.data());
            // A failed read always says why.
            if (r != 0 && rkl_int_error == 0) __builtin_trap();
        }
        // Reads still work afterwards: the stream is where it was.
        RasterStat stat{};
        if (rkl_get_stat(h, &stat) == 0 && stat.xsize > 0 && stat.xsize <= 4096) {
            auto line = fuzzsupport::exact_buffer(fuzzsupport::line_bytes(stat));
            rkl_get_line(h, line.data());
        }
    });
    return 0;
}
