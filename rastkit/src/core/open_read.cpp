// Opening an existing file for reading or modification: the stream, the
// handle, the first 512 bytes and the detection sequence of the format table.
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/formats/formats.h"
#include "platform/sys/fail_inject.h"

#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

constexpr size_t kHeadSize = 512;

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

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

    RklProbe probe{h, head, name, modify};
    size_t count = 0;
    const RklReadFormat *rows = read_formats(&count);
    for (size_t i = 0; i < count; ++i) {
        const RklReadFormat &row = rows[i];
        if (!row.detect(probe)) continue;
        if (row.open == nullptr && !row.frame_releases) return not_built(probe, row);
        RFILE *opened = row.open != nullptr ? row.open(probe) : nullptr;
        if (opened != nullptr || !row.frame_releases) return opened;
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

RKL_API RFILE *rkl_open_eps_tiff(RFILE *h) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return nullptr;
    }
    unsigned char hdr[32] = {};
    bool ok = h->io_seek(h->stream, 0, 0) == 0 && h->io_read(hdr, 1, sizeof hdr, h->stream) == sizeof hdr;
    uint32_t tiff_offset = 0, tiff_length = 0;
    if (ok) {
        tiff_offset = le32(hdr + 20);
        tiff_length = le32(hdr + 24);
        ok = tiff_offset != 0 && tiff_length != 0 && tiff_offset <= 0x7FFFFFFFu;
    }
    if (ok) {
        const uint16_t sum = le16(hdr + 28);
        if (sum != 0xFFFF) {
            uint16_t x = 0;
            for (int i = 0; i < 28; i += 2) x ^= le16(hdr + i);
            ok = x == sum;
        }
    }
    if (!ok) {
        // Not a usable encapsulated PostScript header: the open fails
        // without an error word.
        release_handle(h, false);
        rkl_int_error = 0;
        return nullptr;
    }
    h->data_offset = static_cast<int32_t>(tiff_offset);
    // The TIFF section is read by the TIFF reader, relative to data_offset.
    size_t count = 0;
    const RklReadFormat *rows = read_formats(&count);
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(rows[i].name, "TIFF") != 0) continue;
        unsigned char head[kHeadSize] = {};
        h->io_seek(h->stream, tiff_offset, 0);
        h->io_read(head, 1, kHeadSize, h->stream);
        RklProbe probe{h, head, nullptr, 0};
        if (rows[i].open == nullptr) return not_built(probe, rows[i]);
        return rows[i].open(probe);
    }
    release_handle(h, false);
    return nullptr;
}

}  // extern "C"
