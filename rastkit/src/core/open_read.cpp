// Opening an existing file for reading or modification: the stream, the
// handle, the first 512 bytes and the detection sequence of the format
// descriptors.  (rkl_open_eps_tiff lives with its format, formats/eps.)
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/formats/formats.h"
#include "platform/sys/fail_inject.h"

#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

constexpr size_t kHeadSize = 512;

}  // namespace

extern "C" {

RKL_API RFILE *rkl_open_rm(const char *name, int modify) {
    rkl_int_error = 0;
    const char *note = name != nullptr ? name : "stdin";

    // 1. The stream.
    void *stream = nullptr;
    bool in_memory = false;
    if (name == nullptr) {
        stream = fd_stdin();
        modify = 0;
    } else if (is_inmem_name(name)) {
        long long id = 0;
        RasterMemFile *mem = resolve_memfile(name, &id);
        if (mem == nullptr) {
            // Id 0 (or no id) stands for the null record; any other id names
            // no live memory image.
            RKL_RAISE(nullptr, id == 0 ? RKL_MALLOC : RKL_OPENFAIL, note);
            return nullptr;
        }
        mem->position = 0;
        stream = mem;
        in_memory = true;
    } else {
        // The file must exist, also for modification.
        stream = fd_open_existing(name, modify != 0);
        if (stream == nullptr) {
            RKL_RAISE(nullptr, RKL_OPENFAIL, note);
            return nullptr;
        }
    }

    load_debug_env();

    // 2. The handle.
    auto *h = static_cast<RFILE *>(quandor::sys::fail::malloc(sizeof(RFILE)));
    if (h == nullptr || rkl_init_handle(h) == nullptr) {
        std::free(h);
        if (!in_memory) fd_close(stream);
        RKL_RAISE(nullptr, RKL_MALLOC, note);
        return nullptr;
    }
    h->stream = stream;
    if (modify) {
        h->open_mode = kModeModify;
        h->flags |= kFlagHeaderWritten;
    } else {
        h->open_mode = kModeRead;
        h->flags &= ~kFlagHeaderWritten;
    }
    if (in_memory) {
        h->flags |= kFlagInMemory;
        rkl_use_memory_io(h);
    } else {
        h->flags &= ~kFlagInMemory;
        rkl_use_handle_io(h);
    }

    // 3. Read-only files go through the mapped view when it can be made.
    if (!modify && !in_memory) {
        rkl_map_file(h, 1);
        h->last_error = 0;
        rkl_int_error = 0;
    }

    // 4. The first bytes, zero padded.
    unsigned char head[kHeadSize] = {};
    h->io_read(head, 1, kHeadSize, h->stream);

    // 5. The detection sequence: the descriptors in list order.
    RklProbe probe{h, head, name, modify};
    size_t count = 0;
    const RklFormat *const *formats = format_list(&count);
    for (size_t i = 0; i < count; ++i) {
        const RklFormat &f = *formats[i];
        if (f.identify == nullptr || !f.identify(probe)) continue;
        const bool last_resort = (f.flags & kFormatLastResort) != 0;
        if (f.open == nullptr && !last_resort) return not_built(probe, f);
        RFILE *opened = f.open != nullptr ? f.open(probe) : nullptr;
        if (opened != nullptr || !last_resort) return opened;
        break;  // a failed last-resort open ends like no match
    }

    release_handle(h, false);
    RKL_RAISE(nullptr, RKL_READFAIL, note);
    return nullptr;
}

RKL_API RFILE *rkl_open_r(const char *name) {
    RFILE *h = rkl_open_rm(name, 0);
    if (h != nullptr) {
        HandleLock guard(h);
        refresh_dtype(h);
    }
    return h;
}

RKL_API RFILE *rkl_open_m(const char *name) {
    RFILE *h = rkl_open_rm(name, 1);
    if (h != nullptr) {
        HandleLock guard(h);
        refresh_dtype(h);
    }
    return h;
}

}  // extern "C"
