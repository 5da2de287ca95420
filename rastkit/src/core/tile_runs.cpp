// Run-length lines of tiled images, shared by the formats whose tiles are
// read through the tile layer: the current line comes from the row cache
// (which joins the tiles across) and is turned into runs, binary runs
// alternately clear and set, value / count pairs with equal neighbours
// joined up to 32767, or colour runs (red, green, blue, count up to 255).  The joins of stored tile run lists are not built:
// they refuse with RKL_UNSUP_TRVN.
#include "rastkit/src/core/rle_out.h"
#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <new>
#include <vector>

using namespace rastkit;

namespace {

}  // namespace

int trv_getrleline(RFILE *h, void *buffer) {
    static const char *const note = "getrleline from tiled";
    // The line comes from the tile row cache (which joins the tiles across)
    // and is turned into runs: binary runs alternately clear and set, or
    // value / count pairs with equal neighbours joined up to 32767.
    const int dt = h->Get_format(h);
    const bool binary = dt == 1 || dt == 9 || dt == 23 || dt == 24;
    const bool wide = dt == 10 || (dt == 26 && h->bits >= 16);
    const bool colour = dt == 25;
    if (!binary && !colour && dt != 2 && dt != 10 && dt != 26 && dt != 29)
        return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
    if (buffer == nullptr || h->rle_size < 0) return RKL_RAISE_R(h, RKL_NOOUTBUF, note, 0);
    const int64_t x = h->xsize;
    const int64_t given = h->rle_size;
    const int32_t line = h->cur_line;
    std::vector<uint16_t> samples;
    std::vector<uint8_t> bytes;
    void *bufs[3] = {nullptr, nullptr, nullptr};
    try {
        if (binary || wide) {
            samples.assign(static_cast<size_t>(binary ? (x + 15) / 16 : x), 0);
            bufs[0] = samples.data();
        } else {
            bytes.assign(static_cast<size_t>(x) * (colour ? 3 : 1), 0);
            for (int b = 0; b < (colour ? 3 : 1); ++b) bufs[b] = bytes.data() + static_cast<size_t>(b) * static_cast<size_t>(x);
        }
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, note, 0);
    }
    const uint32_t had = h->flags & kFlagRle16;
    if (wide) h->flags |= kFlagRle16;
    const int got = h->Getlinefromtile(h, colour ? 3 : 1, bufs);
    if (wide && !had) h->flags &= ~kFlagRle16;
    if (got == 0) return 0;
    RleOut o{static_cast<uint16_t *>(buffer), given / 2};
    if (binary) {
        std::vector<uint16_t> runs(static_cast<size_t>(x + 3));
        int n = rkl_packed_to_rle(static_cast<int>(x), samples.data(), runs.data());
        if (n < 0) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
        if (n % 2 == 0) runs[static_cast<size_t>(n++)] = 0;
        for (int i = 0; i < n; ++i) o.put(runs[static_cast<size_t>(i)]);
    } else if (wide) {
        for (int64_t i = 0; i < x;) {
            int64_t j = i + 1;
            while (j < x && samples[static_cast<size_t>(j)] == samples[static_cast<size_t>(i)] && j - i < 32767) ++j;
            o.put(samples[static_cast<size_t>(i)]);
            o.put(static_cast<uint16_t>(j - i));
            i = j;
        }
    } else if (colour) {
        // Colour runs: red, green, blue and a count of up to 255 pixels.
        const uint8_t *r = bytes.data(), *g = r + x, *b = g + x;
        for (int64_t i = 0; i < x;) {
            int64_t j = i + 1;
            while (j < x && j - i < 255 && r[j] == r[i] && g[j] == g[i] && b[j] == b[i]) ++j;
            o.put(r[i]);
            o.put(g[i]);
            o.put(b[i]);
            o.put(static_cast<uint16_t>(j - i));
            i = j;
        }
    } else {
        pairs_from_bytes(o, bytes.data(), x);
    }
    if (o.full) {
        // The caller asks again for the same line with a larger buffer.
        h->cur_line = line;
        h->rle_size = static_cast<int32_t>(std::min<int64_t>(2 * o.n + 256, 0x7FFFFFFF));
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, note, 0);
    }
    h->rle_size = static_cast<int32_t>(std::min<int64_t>(2 * o.n, 0x7FFFFFFF));
    return static_cast<int>(x);
}
int trv_join_binary_tile_runs(RFILE *h, void *) {
    return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_join_binary_tile_runs", 0);
}
int trv_join_byte_tile_runs(RFILE *h, void *) { return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "trv_join_byte_tile_runs", 0); }
int trv_load_tile_row_runs(RFILE *h) { return RKL_RAISE(h, RKL_UNSUP_TRVN, "trv_load_tile_row_runs"); }

