// Fuzz target: a grid file from memory. GRread_header and GRread must end
// with a status, never a fault, whatever size the header declares (what the
// reader allocates is bounded by the bytes the file holds); a grid that
// reads is sampled through its handlers, ranged, copied and released, and
// its lines are read again as a line-block grid.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gridding/gridlib/gridlib.h"

namespace {

bool known_status(int32_t s) { return (s & 0xFFFF8000) == 0x0FC78000; }

void sample(GridHeader *g) {
    const int64_t n = int64_t{g->rows} * g->columns;
    double v = 0;
    int32_t st = 0;
    for (int64_t i = 0; i < n && i < 4096; i += 1 + n / 64) GRget_at_index(g, i, &v, &st);
    GRget_value(g, g->rows - 1, g->columns - 1, &v, &st);
    double x = 0, y = 0, c = 0, r = 0;
    GRcell_to_world(g, 1.5, 2.5, &x, &y, &st);
    GRworld_to_cell(g, x, y, &c, &r, &st);
    GRminmax(g, &st);
    GridHeader *copy = GRnew();
    if (copy != nullptr) {
        GRcopy_header(g, copy, &st);
        copy->cells = nullptr;
        GRfree(copy, &st);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    RasterMemFile mem{};
    mem.buffer = bytes.data();
    mem.size = static_cast<int32_t>(bytes.size());
    const int id = rkl_register_memfile(&mem);
    if (id <= 0) return 0;
    char name[64];
    std::snprintf(name, sizeof name, "/INMEM/%d", id);

    GridHeader *g = GRnew();
    int32_t st = 0;
    mem.position = 0;
    const int r = GRread_header(name, g, kGrAllApplications, kGrAllDataTypes, &st);
    if (!known_status(st)) __builtin_trap();
    if (r == 0) {
        mem.position = 0;
        const int rr = GRread(name, g, kGrAllApplications, kGrAllDataTypes, &st);
        if (!known_status(st)) __builtin_trap();
        if (rr != 1) {
            if (g->cells == nullptr) __builtin_trap();
            sample(g);
        }
        GridHeader *blocks = GRnew();
        mem.position = 0;
        if (GRopen_line_blocks(name, blocks, 4, 2, &st) == 0) sample(blocks);
        GRfree(blocks, &st);
    }
    GRfree(g, &st);
    rkl_unregister_memfile(id);
    return 0;
}
