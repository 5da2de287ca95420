// Squetch view record: a resampled view of the image (header ids 404 and the
// squetch exports).  The core reads only the view geometry and the current
// view line; the squetch module owns the rest of the record.
#pragma once

#include "rfile.h"

struct RasterSquetchInfo {
    int32_t view_width;   // pixels per view line
    int32_t view_height;  // lines of the view
    int32_t view_line;    // current output line
    uint32_t state;       // kSquetchReload: the view line must be reloaded
};

constexpr uint32_t kSquetchReload = 0x2;

extern "C" {
// Frees the squetch record and its buffers; the handle's pointer becomes null.
void rkl_free_squetch_info(RFILE *h);
// Line reader of an active squetch view (the squetch module's).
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
