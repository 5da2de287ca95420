// Creating files: the write opens, the choice of standard, the raw opens, and
// the exports that work on two handles or on a catalogue's tile files.
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/formats/formats.h"
#include "platform/sys/fail_inject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace rastkit;

namespace {

// Allocates and initialises a handle for the write and raw opens. A failed allocation and a failed
// initialisation share one path, which works because free accepts null. The error is raised
// without a handle since none survives. On success the caller owns the handle and must pass it to
// release_handle on its own later failures.
RFILE *new_handle(const char *note) {
    auto *h = static_cast<RFILE *>(quandor::sys::fail::malloc(sizeof(RFILE)));
    if (h == nullptr || rkl_init_handle(h) == nullptr) {
        std::free(h);
        RKL_RAISE(nullptr, RKL_MALLOC, note);
        return nullptr;
    }
    return h;
}

// An unset variable and one whose text does not begin with a number both give 0, which then goes
// through the same lookup as an explicit 0.
int environment_standard() {
    const char *v = std::getenv("RKL_STANDARD");
    return v != nullptr ? std::atoi(v) : 0;
}

// The standard that a request (or "RKL_STANDARD" for -1) ends up with:
// numbers that no format can write fall back to the default standard, the
// first of the first format in the list (TRVN).
int default_standard() {
    size_t count = 0;
    // The list is indexed without looking at count, so it must hold at least one format with at
    // least one row of standards.
    return format_list(&count)[0]->standards[0].number;
}
int effective_standard(int request) {
    if (request < 0) request = environment_standard();
    const RklStandard *row = nullptr;
    const RklFormat *f = format_of_standard(request, &row);
    // The null test has to come first, because row is only known to be set when a format was
    // found.
    return (f == nullptr || row->read_only) ? default_standard() : request;
}

// True when the first bytes of an existing file are those of a supertile
// catalogue (the catalogue format's identification).
bool is_catalog_file(RFILE *h, const unsigned char *first, size_t n) {
    // The first catalogue format that has an identify function decides the answer; later ones in
    // the list are not asked.
    size_t count = 0;
    const RklFormat *const *formats = format_list(&count);
    for (size_t i = 0; i < count; ++i) {
        if (!(formats[i]->flags & kFormatCatalog) || formats[i]->identify == nullptr) continue;
        // Identification works on a 512-byte head, as in the read path, so the few bytes the
        // caller has are copied into a zeroed buffer of that size. A longer input is cut to 512.
        unsigned char head[512] = {};
        std::memcpy(head, first, n < sizeof head ? n : sizeof head);
        RklProbe probe{h, head, nullptr, 0};
        return formats[i]->identify(probe);
    }
    return false;
}

// Attaches a registered memory image as the handle's stream.
bool attach_memory(RFILE *h, const char *name) {
    long long id = 0;
    RasterMemFile *mem = resolve_memfile(name, &id);
    if (mem == nullptr) {
        // Id 0 is reported as an allocation failure and any other unresolved id as a failed open,
        // matching rkl_open_rm.
        RKL_RAISE(nullptr, id == 0 ? RKL_MALLOC : RKL_OPENFAIL, name);
        return false;
    }
    // The image may have been used before, so its position goes back to the start and access
    // begins at byte 0.
    mem->position = 0;
    h->stream = mem;
    h->flags |= kFlagInMemory;
    rkl_use_memory_io(h);
    return true;
}

}  // namespace

extern "C" {

// Gives the handle a standard and lets the matching format set it up; 0 means success. A negative
// request takes the number from the environment. The state of the old standard is dropped first,
// then the default operations are installed, then the format's set_up runs on top of them.
RKL_API int rkl_select_standard(RFILE *h, int standard) {
    return call(h, nullptr, 1, [&] {
        const int asked = standard >= 0 ? standard : environment_standard();
        if (standard >= 0 && standard != h->standard) {
            // Free_specs belongs to the old standard, so it must run while that standard's slots
            // and specs are still in place, before rkl_set_default_ops below. A value of -1 means
            // no standard was chosen yet.
            if (h->standard != -1) h->Free_specs(h);
            std::free(h->specs);
            h->specs = nullptr;
            h->last_error = 0;
        }
        // Asking again for the current standard changes nothing. The comparison uses the number
        // asked for, not the fallback: if 999 is unknown and the default was installed, a second
        // request for 999 differs from h->standard and sets the default up afresh.
        if (h->standard != -1 && h->standard == asked) return 0;
        const int chosen = effective_standard(asked);
        if (chosen != asked && rkl_debug != 0) std::fprintf(stderr, "Unknown standard %d\n", asked);
        rkl_set_default_ops(h);
        h->standard = chosen;
        const RklStandard *row = nullptr;
        const RklFormat *f = format_of_standard(chosen, &row);
        int result = 1;
        // A format can be listed without write support. The handle then keeps the chosen number,
        // the format's own error word is raised and the result stays 1.
        if (f->set_up == nullptr) {
            char note[96];
            std::snprintf(note, sizeof note, "%s format not supported for writing", row->name);
            RKL_RAISE(h, f->not_built_word, note);
        } else {
            result = f->set_up(h);
        }
        load_debug_env();
        return result;
    });
}

// Creates a file, or writes to stdout or a memory image. An existing disk file is first opened for
// reading to see whether it is a supertile catalogue, which is opened in place instead of being
// truncated. Otherwise the standard is checked, the file is created, and rkl_select_standard
// finishes the handle.
RKL_API RFILE *rkl_open_wm(const char *name, int read_back) {
    rkl_int_error = 0;
    const char *note = name != nullptr ? name : "stdout";
    RFILE *h = new_handle(note);
    if (h == nullptr) return nullptr;
    // Standard output cannot be read back, so read_back is ignored when there is no name.
    h->open_mode = (name != nullptr && read_back) ? kModeWriteRead : kModeWrite;

    bool created = false;
    if (name == nullptr) {
        rkl_use_stream_io(h);
        h->stream = stdout;
    } else if (is_inmem_name(name)) {
        if (!attach_memory(h, name)) {
            // The error word is saved around release_handle so that the caller sees the cause of
            // the failure and not whatever the cleanup leaves there.
            const int word = rkl_int_error;
            release_handle(h, false);
            rkl_int_error = word;
            return nullptr;
        }
    } else {
        rkl_use_stream_io(h);
        bool existed = false;
        if (void *probe = h->io_open(name, "rb")) {
            existed = true;
            // Zeroed so that a file shorter than 16 bytes is still tested on defined contents.
            unsigned char first[16] = {};
            h->io_read(first, 1, sizeof first, probe);
            if (is_catalog_file(h, first, sizeof first)) {
                // The probe stream now belongs to the handle, so this branch does not close it
                // itself.
                h->stream = probe;
                // The catalogue names its tile files relative to its folder.
                h->file_name = ::strdup(name);
                const RklCatalogServices &cat = catalog_services();
                // Here a non-zero result means success, the opposite of rkl_select_standard. A
                // catalogue returns at once and never reaches the standard selection below.
                if (cat.open_write != nullptr && cat.open_write(h) != 0) return h;
                if (cat.open_write == nullptr) RKL_RAISE(nullptr, RKL_UNSUPPORTED, "supertile catalogue format not supported");
                const int word = rkl_int_error;
                release_handle(h, false);
                rkl_int_error = word;
                if (rkl_debug != 0) rkl_print_error(word, __FILE__, __LINE__, note);
                return nullptr;
            }
            h->io_close(probe);
        }
        // Refuse before touching the file when the standard cannot be written.
        const RklStandard *row = nullptr;
        // Resolves the standard just as rkl_select_standard(h, -1) will later. It has to happen
        // before the open below, since both of its modes empty an existing file.
        const RklFormat *f = format_of_standard(effective_standard(-1), &row);
        if (f->set_up == nullptr) {
            release_handle(h, false);
            char text[128];
            std::snprintf(text, sizeof text, "%s: %s format not supported for writing", note, row->name);
            RKL_RAISE(nullptr, RKL_OPENFAIL, text);
            return nullptr;
        }
        h->stream = h->io_open(name, h->open_mode == kModeWriteRead ? "w+b" : "wb");
        // Only a file that the probe could not open counts as created, so a failure below does not
        // delete one that was found earlier. For stdout and memory images this stays false.
        created = !existed;
        // Kept so that close can remove the file when writing it fails.
        if (h->stream != nullptr) h->file_name = ::strdup(name);
    }
    if (h->stream == nullptr) {
        release_handle(h, false);
        RKL_RAISE(nullptr, RKL_OPENFAIL, note);
        return nullptr;
    }
    if (rkl_select_standard(h, -1) != 0) {
        release_handle(h, false);
        // A file created by this open is not left behind half made.
        if (created) ::unlink(name);
        RKL_RAISE(nullptr, RKL_OPENFAIL, note);
        return nullptr;
    }
    rkl_int_error = 0;
    return h;
}

RKL_API RFILE *rkl_open_w(const char *name) { return rkl_open_wm(name, 0); }
RKL_API RFILE *rkl_open_mn(const char *name) { return rkl_open_wm(name, 1); }

}  // extern "C"

// ---- raw files ------------------------------------------------------------
namespace {

// Shared body of the raw opens. The caller supplies the geometry, as there is no header to read it
// from, and the image becomes one band whose pixels are bytes_per_pixel bytes wide.
RFILE *open_raw(const char *name, int pixels, int lines, int bytes_per_pixel, int offset, uint32_t mode) {
    rkl_int_error = 0;
    const char *note = name != nullptr ? name : (mode == kModeWrite ? "stdout" : "stdin");
    // Widened before multiplying so that the range test sees the true product: 70000 pixels of
    // 40000 bytes make 2800000000, which is above 0x7FFFFFFF and refused instead of wrapping. An
    // ordinary 1000 pixels of 3 bytes give xsize 3000 and bits 24.
    const int64_t xsize = static_cast<int64_t>(pixels) * bytes_per_pixel;
    const int64_t bits = static_cast<int64_t>(bytes_per_pixel) * 8;
    // Zero lines are accepted, while zero pixels or zero bytes per pixel are not.
    if (pixels <= 0 || lines < 0 || bytes_per_pixel <= 0 || offset < 0 || xsize > 0x7FFFFFFF || bits > 0x7FFFFFFF) {
        RKL_RAISE(nullptr, RKL_BADSIZE, note);
        return nullptr;
    }
    RFILE *h = new_handle(note);
    if (h == nullptr) return nullptr;
    if (is_inmem_name(name)) {
        if (!attach_memory(h, name)) {
            const int word = rkl_int_error;
            release_handle(h, false);
            rkl_int_error = word;
            return nullptr;
        }
    } else {
        rkl_use_stream_io(h);
        if (name == nullptr) {
            h->stream = mode == kModeWrite ? stdout : stdin;
        } else {
            // The write form writes into an existing file: no creation, no truncation.
            h->stream = h->io_open(name, mode == kModeRead ? "rb" : "r+b");
        }
    }
    if (h->stream == nullptr) {
        release_handle(h, false);
        RKL_RAISE(nullptr, RKL_OPENFAIL, note);
        return nullptr;
    }
    h->xsize = static_cast<int32_t>(xsize);
    h->ysize = lines;
    h->bands = 1;
    h->bits = static_cast<int32_t>(bits);
    h->open_mode = mode;
    h->data_offset = mode == kModeWrite ? 0 : offset;
    // Modification treats the header as already written; reading and writing mark the handle as
    // raw instead.
    if (mode == kModeModify) {
        h->flags |= kFlagHeaderWritten;
    } else {
        h->flags |= kFlagRaw;
    }
    raw_install_slots(h);
    // A seek result of 0 means the stream now stands at the first pixel. Otherwise offset bytes
    // are read one by one, and running out of them fails the open.
    if (mode != kModeWrite && offset > 0 && h->io_seek(h->stream, offset, 0) != 0) {
        // A stream that cannot seek (a pipe) skips the bytes instead.
        for (int i = 0; i < offset; ++i) {
            if (h->io_getc(h->stream) < 0) {
                release_handle(h, false);
                RKL_RAISE(nullptr, RKL_READFAIL, note);
                return nullptr;
            }
        }
    }
    return h;
}

}  // namespace

extern "C" {

RKL_API RFILE *rkl_open_raw_r(const char *name, int pixels, int lines, int bytes_per_pixel, int offset) {
    return open_raw(name, pixels, lines, bytes_per_pixel, offset, kModeRead);
}
RKL_API RFILE *rkl_open_raw_m(const char *name, int pixels, int lines, int bytes_per_pixel, int offset) {
    return open_raw(name, pixels, lines, bytes_per_pixel, offset, kModeModify);
}
RKL_API RFILE *rkl_open_raw_w(const char *name, int pixels, int lines, int bytes_per_pixel) {
    return open_raw(name, pixels, lines, bytes_per_pixel, 0, kModeWrite);
}

// ---- two-handle exports ------------------------------------------------------

RKL_API int rkl_copy_data(RFILE *src, RFILE *dst) {
    if (!valid(src) || !valid(dst)) {
        rkl_int_error = RKL_BADRFILE;
        if (rkl_debug != 0) rkl_print_error(RKL_BADRFILE, __FILE__, __LINE__, "rkl_copy_data");
        return 1;
    }
    HandleLock guard(dst);
    src->last_error = 0;
    dst->last_error = 0;
    // Stays 1 on every refused path; only a copy that actually runs replaces it.
    int result = 1;
    if (!readable(src)) {
        RKL_RAISE(src, RKL_NOTREADABLE, "rkl_copy_data");
    } else if (!writable(dst)) {
        RKL_RAISE(dst, RKL_NOTWRITABLE, "rkl_copy_data");
    } else if ((src->flags & kFlagCatalog) || (dst->flags & kFlagCatalog)) {
        const RklCatalogServices &cat = catalog_services();
        if (cat.copy_data != nullptr) result = cat.copy_data(src, dst);
        else RKL_RAISE(dst, RKL_UNSUPPORTED, "supertile catalogue format not supported");
    } else if (src->copydata == dst->copydata) {
        result = src->copydata(src, dst);
    } else {
        RKL_RAISE(src, RKL_UNSUPPORTED, "files have different standards");
        // RKL_RAISE was given the source only, so the target's word is set by hand and both
        // handles report the mismatch.
        dst->last_error = RKL_UNSUPPORTED;
    }
    // The target's error takes precedence; the source's is used when the target has none.
    rkl_int_error = static_cast<int>(dst->last_error != 0 ? dst->last_error : src->last_error);
    return result;
}

RKL_API int rkl_init_std_hdr(RFILE *nw, RFILE *model) {
    if (!valid(nw) || !valid(model)) {
        rkl_int_error = RKL_BADRFILE;
        return 1;
    }
    lock(model);
    // model may be replaced below by a tile file or by null, so the handle that was locked is
    // remembered for the unlock and for its error word.
    RFILE *locked = model;
    nw->last_error = 0;
    model->last_error = 0;
    int result = 1;
    // A catalogue model is swapped for one of its tile files when the new file is not a catalogue
    // itself, because the two standards must match below.
    if ((model->flags & kFlagCatalog) && !(nw->flags & kFlagCatalog)) {
        const RklCatalogServices &cat = catalog_services();
        if (cat.first_tile_file != nullptr) {
            cat.first_tile_file(&model);
        } else {
            RKL_RAISE(model, RKL_UNSUPPORTED, "supertile catalogue format not supported");
            model = nullptr;
        }
    }
    if (model == nullptr || !valid(model)) {
        if (model != nullptr) rkl_int_error = RKL_BADRFILE;
    } else if (nw->standard == model->standard) {
        result = nw->init_std_hdr(nw, model);
    } else {
        RKL_RAISE(nw, RKL_BADFORMAT, "rkl_init_std_hdr");
        model->last_error = RKL_BADFORMAT;
    }
    const uint32_t model_word = (model != nullptr && valid(model)) ? model->last_error : locked->last_error;
    rkl_int_error = static_cast<int>(model_word != 0 ? model_word : nw->last_error);
    unlock(locked);
    return result;
}

RKL_API int rkl_init_ov_pkt(RFILE *packet_handle, RFILE *h) {
    if (!valid(packet_handle) || !valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 1;
    }
    HandleLock guard(h);
    packet_handle->last_error = 0;
    h->last_error = 0;
    int result = 1;
    // The packet is initialised through its own slot, and only when both handles carry the same
    // standard; otherwise both get the error word.
    if (packet_handle->standard == h->standard) {
        result = packet_handle->init_ov(packet_handle, h);
    } else {
        RKL_RAISE(packet_handle, RKL_UNSUP_IR, "rkl_init_ov_pkt");
        h->last_error = RKL_UNSUP_IR;
    }
    rkl_int_error = static_cast<int>(h->last_error != 0 ? h->last_error : packet_handle->last_error);
    return result;
}

// Opens the listed tile files of a catalogue; a handle that is no catalogue succeeds with nothing
// done. A failure part way returns 1 but leaves the tiles opened so far open and counted.
RKL_API int rkl_open_subfiles(RFILE *catalog, int count, const int *indices) {
    return call(catalog, nullptr, 1, [&] {
        if (!(catalog->flags & kFlagCatalog)) return 0;
        auto *cat = static_cast<SupertileCatalog *>(catalog->specs);
        if (cat == nullptr || cat->tile_files == nullptr || cat->tile_names == nullptr || count < 0 ||
            (count > 0 && indices == nullptr))
            return RKL_RAISE(catalog, RKL_BADVALUE, "rkl_open_subfiles");
        for (int i = 0; i < count; ++i) {
            const int k = indices[i];
            if (k < 0 || k >= cat->tile_file_count) return RKL_RAISE(catalog, RKL_OPENFAIL, "rkl_open_subfiles");
            // Already open tiles are skipped, so a repeated index, as in 2, 2, opens and counts
            // the tile once.
            if (cat->tile_files[k] != nullptr) continue;
            // Tiles take the catalogue's own access: modifiable when it is writable, read-only
            // otherwise.
            RFILE *t = writable(catalog) ? rkl_open_m(cat->tile_names[k]) : rkl_open_r(cat->tile_names[k]);
            if (t == nullptr) {
                catalog->last_error = static_cast<uint32_t>(rkl_int_error);
                return 1;
            }
            t->flags |= kFlagCatalogTile;
            cat->tile_files[k] = t;
            // open_count moves together with the slot in tile_files, here and in
            // rkl_close_subfiles, so the two must be changed as a pair.
            cat->open_count += 1;
        }
        // The first listed tile becomes current, even if it was open before. An empty list leaves
        // current as it was.
        if (count > 0) cat->current = indices[0];
        return 0;
    });
}

RKL_API int rkl_close_subfiles(RFILE *catalog, int count, const int *indices) {
    return call(catalog, nullptr, 1, [&] {
        if (!(catalog->flags & kFlagCatalog)) return 0;
        auto *cat = static_cast<SupertileCatalog *>(catalog->specs);
        if (cat == nullptr || cat->tile_files == nullptr || (count > 0 && indices == nullptr)) return 0;
        for (int i = 0; i < count; ++i) {
            const int k = indices[i];
            // Unlike opening, closing passes over indices that are out of range or not open, so a
            // repeated index is harmless.
            if (k < 0 || k >= cat->tile_file_count || cat->tile_files[k] == nullptr) continue;
            rkl_close(cat->tile_files[k]);
            cat->tile_files[k] = nullptr;
            cat->open_count -= 1;
        }
        // No tile is current afterwards, even when the list was empty or the former current tile
        // is still open.
        cat->current = -1;
        catalog->last_error = 0;
        return 0;
    });
}

// An invalid handle answers 0, the same as a valid one without the flag.
RKL_API int rkl_cdras_file(RFILE *h) { return (valid(h) && (h->flags & kFlagAdrg)) ? 1 : 0; }

}  // extern "C"
