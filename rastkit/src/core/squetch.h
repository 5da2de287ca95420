// Squetch view record: a resampled view of the image (header id 404 and the
// squetch exports).  The core reads only the view geometry, the current
// view line and the state bits; the rest belongs to squetch.cpp.
//
// Reading through a view reduces or enlarges every source line horizontally
// and groups or repeats source lines vertically, by averaging (header id
// 404, the default) or by nearest-neighbour sampling.  Samples of one byte
// and bilevel data (packed 16-bit words) are resampled; other sample sizes
// are refused when a view line is read.
#pragma once

#include "rastkit/src/core/rfile.h"

struct RasterSquetchInfo {
    int32_t view_width;   // pixels per view line
    int32_t view_height;  // lines of the view
    int32_t view_line;    // current output line
    uint32_t state;       // kSquetchAverage | kSquetchReload | kSquetchBands
    // owned by squetch.cpp
    int32_t acc_width;    // output width when the accumulators were made
    int32_t reserved[2];  // 0
    int32_t carry;        // 2048ths of a source line carried to the next view line
    int32_t bands;        // band buffers per source line
    int32_t src_len;      // bytes of each source buffer
    unsigned char *src[8];   // source lines: [band] current, [4 + band] next
    uint32_t *acc[8];        // accumulators (as long as the output width)
    int32_t cached[2];       // source line held in src[0..] and src[4..], -1 none
    unsigned char *block;    // memory behind src and acc
};

constexpr uint32_t kSquetchAverage = 0x1;
constexpr uint32_t kSquetchReload = 0x2;
constexpr uint32_t kSquetchBands = 0x4;

extern "C" {
// Frees the squetch record and its buffers; the handle's pointer becomes null.
void rkl_free_squetch_info(RFILE *h);
// Line reader of an active squetch view: the next view line into the
// caller's buffers; the view width, or 0 with the error word set.
int rkl_squetch_getline(RFILE *h, int count, void **buffers);
// Interleaved line of an active squetch view.
int rkl_squetch_get_interleaved(RFILE *h, void *pixels);
}

namespace rastkit {
inline bool squetch_active(const RFILE *h) { return (h->flags & kFlagSquetch) != 0 && h->squetch_info != nullptr; }
// Marks the view's line cache stale and returns to output line 0 (rewind).
inline void squetch_reset(RFILE *h) {
    if (squetch_active(h)) {
        h->squetch_info->state |= kSquetchReload;
        h->squetch_info->view_line = 0;
    }
}
}  // namespace rastkit
