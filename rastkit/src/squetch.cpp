// Squetch view record: release.  The view's line reader lives with the
// squetch module (see pending.cpp until it is built).
#include "squetch.h"

#include <cstdlib>

extern "C" void rkl_free_squetch_info(RFILE *h) {
    std::free(h->squetch_info);
    h->squetch_info = nullptr;
    h->flags &= ~kFlagSquetch;
}
