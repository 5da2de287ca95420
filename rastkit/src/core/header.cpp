// Header data ids, the status record, colour tables, application packets,
// old-style application data, header writing and positioning.
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/core/codec_services.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/squetch.h"
#include "rastkit/src/core/tiling.h"

#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

// Ids the format answers in both directions.
bool slot_id(int id) {
    // Ids in the gaps are handled elsewhere: 20 is read-only, and 31 and 506 to 508 live in the
    // handle. get_hdr and set_hdr test this list before their switch, so a case for an id listed
    // here would not be reached.
    return (id >= 5 && id <= 19) || (id >= 21 && id <= 30) || id == 33 || id == 200 || id == 401 ||
           (id >= 501 && id <= 505) || id == 509 || (id >= 600 && id <= 609) || id == 630 ||
           (id >= 640 && id <= 652) || id == 660 || (id >= 667 && id <= 674) || id == 700 || id == 720;
}
// Ids the format answers but that cannot be set.
bool get_only_slot_id(int id) { return id == 20 || id == 201 || id == 400 || id == 730; }

// Ids that change only how the file is read, so read-only handles may set them.
bool view_setting_id(int id) {
    // Being listed here only gets an id past the writable check in set_hdr; it still needs a case
    // there, or in set_hdr_overview while an overview is active.
    return id == 32 || id == 34 || id == 35 || id == 404 || id == 405 || id == 406 || id == 407 || id == 701;
}

// The pointer must be aligned for int; set_hdr copies with memcpy where that is not certain.
int &as_int(void *v) { return *static_cast<int *>(v); }

void set_flag(RFILE *h, uint32_t bit, bool on) {
    if (on) h->flags |= bit; else h->flags &= ~bit;
}

// The header counts as written (and some fields as fixed) unless the file is write-only.
bool header_fixed(const RFILE *h) { return (h->flags & kFlagHeaderWritten) && h->open_mode != kModeWrite; }

int driver_mode(const RFILE *h) { return h->open_mode == kModeRead ? 2 : 1; }

// Driver JPEG switches, ids 405 to 407.
int set_driver_switch(RFILE *h, int id, int v) {
    if (id == 405) {
        if (v != 0 && h->jpeg != nullptr) {
            h->codec_flags |= kCodecOn;
            if (codec_connect(h, driver_mode(h)) != 0) return 1;
        } else if (h->codec_flags & kCodecOn) {
            h->codec_flags &= ~kCodecOn;
            if (h->codec_flags & kCodecOpen) {
                // The flags are cleared before disconnecting, so the handle counts as switched off
                // even if codec_disconnect fails.
                h->codec_flags &= ~(kCodecOpen | kCodecOn);
                if (codec_disconnect(h) != 0) return RKL_RAISE(h, RKL_JPEGHW2, "rkl_set_hdr_data");
            }
        }
        return 0;
    }
    if (id == 406) {
        if (v != 0 && h->jpeg != nullptr) {
            // 406 needs the open connection that 405 sets up; without it the result is 1 and no
            // error word is recorded.
            if (!(h->codec_flags & kCodecOpen)) return 1;
            h->codec_flags |= kCodecKeepTables;
            if (codec_connect(h, driver_mode(h)) != 0) return 1;
        } else {
            h->codec_flags &= ~kCodecKeepTables;
        }
        return 0;
    }
    // 407
    if (v != 0) {
        if (h->codec_flags & kCodecOn) h->codec_flags |= kCodecOption407; else h->codec_flags &= ~kCodecOption407;
    } else {
        h->codec_flags |= kCodecOption407;
    }
    return 0;
}

// Tile width (100) or height (104) of a tiled handle: the format's answer,
// or, where its slot gives none (it does not know the id, or answers 0),
// the side of the tiling record, which every tile read fills.
int tile_side(RFILE *h, int id, void *value) {
    const RasterTileInfo *t = h->tile_info;
    const int record = t == nullptr ? 0 : id == 100 ? t->tile_width : t->tile_height;
    // The record's value is stored first, so that a slot which returns without writing still
    // leaves a defined number behind.
    as_int(value) = record;
    const int r = h->Get_hdr_data(h, id, value);
    // With a record of 256, a slot that writes 0 still yields 256, and the error it may have
    // raised is cleared because the question was answered. Without a record the slot's result and
    // error stand.
    if ((r != 0 || as_int(value) <= 0) && record > 0) {
        as_int(value) = record;
        h->last_error = 0;
        return 0;
    }
    return r;
}

// Sends each id to one of three places: 3 and 4 are special, listed ids go to the format's slot,
// and the rest are answered from the handle. 0 is success.
int get_hdr(RFILE *h, int id, void *value) {
    if (value == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "rkl_get_hdr_data");
    if (id == 4) {
        auto *m = static_cast<double *>(value);
        // Indexes 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix. The identity is stored
        // before the slot is asked, so a format that writes no matrix leaves a usable one. value
        // must have room for 16 doubles.
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
        return h->Get_hdr_data(h, id, value);
    }
    if (id == 3) {
        // Asks the format directly instead of returning h->dtype, and leaves that field unchanged.
        as_int(value) = h->Get_format(h);
        return 0;
    }
    if (slot_id(id) || get_only_slot_id(id)) return h->Get_hdr_data(h, id, value);
    switch (id) {
        case 1: as_int(value) = h->xsize; return 0;
        case 2: as_int(value) = h->ysize; return 0;
        case 31: as_int(value) = h->vlt_bits; return 0;
        case 32: as_int(value) = codec_checkpoint_lines(h); return 0;
        // 34 can only be set; set_hdr hands its value to rkl_map_file.
        case 34: return RKL_RAISE(h, RKL_BADFIELD, "rkl_get_hdr_data");
        case 35: as_int(value) = (h->flags & kFlagFourByteInterleave) ? 1 : 0; return 0;
        case 36: as_int(value) = (h->flags & kFlagCatalog) ? 1 : 0; return 0;
        case 100: case 101: case 102: case 103: case 104:
            // An untiled image answers 0 for these ids, which is not an error.
            if (!(h->flags & kFlagTiled)) {
                as_int(value) = 0;
                return 0;
            }
            if (id == 100 || id == 104) return tile_side(h, id, value);
            return h->Get_hdr_data(h, id, value);
        case 402:
            // The count is given only while the first image is active; from any other image the
            // answer is -1. Number_of_images is not called unless kFlagMultiImage is set.
            if (h->active_image != 0) as_int(value) = -1;
            else if (h->flags & kFlagMultiImage) as_int(value) = h->Number_of_images(h);
            else as_int(value) = 1;
            return 0;
        case 403:
            // The class is derived from dtype, so that is brought up to date first.
            refresh_dtype(h);
            as_int(value) = type_class(h->dtype, h->bits);
            return 0;
        case 404: as_int(value) = (h->flags & kFlagSquetchAverage) ? 1 : 0; return 0;
        case 405: as_int(value) = (h->codec_flags & kCodecOn) ? 1 : 0; return 0;
        case 406: as_int(value) = (h->codec_flags & kCodecKeepTables) ? 1 : 0; return 0;
        // Stored inverted: the flag being set reads as 0.
        case 407: as_int(value) = (h->codec_flags & kCodecOption407) ? 0 : 1; return 0;
        case 500: as_int(value) = h->standard; return 0;
        case 506: as_int(value) = h->bands; return 0;
        case 507: as_int(value) = h->bits; return 0;
        case 508: as_int(value) = h->jpeg != nullptr ? codec_get_quality(h) : 0; return 0;
        case 701: as_int(value) = (h->flags & kFlagRawSamples) ? 1 : 0; return 0;
        case 702: as_int(value) = static_cast<int>(h->last_error); return 0;
        default: return RKL_RAISE(h, RKL_BADFIELD, "rkl_get_hdr_data");
    }
}

// Settings while an overview is active. Width and height go to the slot without changing h->xsize
// or h->ysize, and ids without a case here are refused even if set_hdr would take them for the
// main image.
int set_hdr_overview(RFILE *h, int id, void *value) {
    const int v = as_int(value);
    switch (id) {
        case 1: case 2: case 32: case 201: return h->Set_hdr_data(h, id, value);
        case 100:
            if (rkl_set_tiling(h, v, v) != 0) return 1;
            return h->Set_hdr_data(h, id, value);
        case 104:
            if (h->flags & kFlagTiled) {
                // Keeps the present width and changes the height alone: after 100 with 256, 104
                // with 128 gives tiles of 256 by 128.
                const int width = h->tile_info != nullptr ? h->tile_info->tile_width : v;
                if (v == 0) {
                    rkl_set_tiling(h, 0, 0);
                } else if (rkl_set_tiling(h, width, v) != 0) {
                    return 1;
                }
            }
            return h->Set_hdr_data(h, id, value);
        case 405: case 406: case 407: return set_driver_switch(h, id, v);
        default: return RKL_RAISE(h, RKL_BADFIELD, "rkl_set_hdr_data");
    }
}

// The order of the checks matters: null value, write permission, active overview, ids for the
// slot, and last the fields kept in the handle.
int set_hdr(RFILE *h, int id, void *value) {
    if (value == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "rkl_set_hdr_data");
    if (!writable(h) && !view_setting_id(id)) return RKL_RAISE(h, RKL_NOTWRITABLE, "rkl_set_hdr_data");
    if (h->active_overview >= 0) return set_hdr_overview(h, id, value);
    // These are passed on without updating the handle here; for formats with their own Get_format,
    // write_header later refreshes dtype.
    if (slot_id(id) || id == 3 || id == 4 || id == 32 || id == 403) return h->Set_hdr_data(h, id, value);
    int v = 0;  // the ids below carry an int, not necessarily aligned
    std::memcpy(&v, value, sizeof v);
    switch (id) {
        case 1:
            // Once the header is fixed, the new width is ignored and the call still returns 0. Ids
            // 100, 104 and 500 behave the same way.
            if (header_fixed(h)) return 0;
            h->xsize = v;
            return h->Set_hdr_data(h, id, value);
        case 2:
            // Unlike the width, the height may still change after the header has been written.
            h->ysize = v;
            return h->Set_hdr_data(h, id, value);
        case 31:
            h->vlt_bits = v;
            return h->Set_hdr_data(h, id, value);
        case 34: return rkl_map_file(h, v);
        case 35: set_flag(h, kFlagFourByteInterleave, v != 0); return 0;
        case 100:
            if (header_fixed(h)) return 0;
            // One value sets both sides, so tiles start out square; 104 can then change the
            // height.
            if (rkl_set_tiling(h, v, v) != 0) return 1;
            return h->Set_hdr_data(h, id, value);
        case 104: {
            if (header_fixed(h)) return 0;
            // If no tile width is known yet, the height serves for both sides, so setting 104
            // before 100 also gives square tiles.
            const int width = (h->tile_info != nullptr && h->tile_info->tile_width > 0) ? h->tile_info->tile_width : v;
            if (rkl_set_tiling(h, width, v) != 0) return 1;
            return h->Set_hdr_data(h, id, value);
        }
        case 402:
            // The flag is set for counts above 1 and is not cleared by a later 1, so reading 402
            // then still asks the format.
            if (v > 1) h->flags |= kFlagMultiImage;
            return h->Set_number_of_images(h, v);
        case 404: set_flag(h, kFlagSquetchAverage, v != 0); return 0;
        case 405: case 406: case 407: return set_driver_switch(h, id, v);
        case 500:
            if (header_fixed(h)) return 0;
            return rkl_select_standard(h, v);
        case 506:
            // The same condition as !header_fixed. Otherwise the value is dropped and the call
            // still succeeds; 507 follows suit.
            if (h->open_mode == kModeWrite || !(h->flags & kFlagHeaderWritten)) h->bands = v;
            return 0;
        case 507:
            if (h->open_mode == kModeWrite || !(h->flags & kFlagHeaderWritten)) h->bits = v;
            return 0;
        case 508:
            if (h->jpeg != nullptr) codec_set_quality(h, v);
            return 0;
        // Exactly 1 switches this on. A value of 2 switches it off, whereas 35 and 404 take any
        // non-zero value as on.
        case 701: set_flag(h, kFlagRawSamples, v == 1); return 0;
        default: return RKL_RAISE(h, RKL_BADFIELD, "rkl_set_hdr_data");
    }
}

// Finds the first row that matches standard, dtype, bits and bands together; -1 means no such
// combination is listed.
int capability_index(const RFILE *h) {
    const RasterCapability *rows = capability_table();
    const int n = capability_count();
    for (int i = 0; i < n; ++i) {
        const RasterCapability &r = rows[i];
        if (static_cast<int>(r.standard) == h->standard && static_cast<int>(r.dtype) == h->dtype && r.bits == h->bits &&
            r.bands == h->bands)
            return i;
    }
    return -1;
}

// Old-style application data at an absolute byte offset.
int app_data(RFILE *h, int offset, int count, void *buffer, bool write) {
    const char *note = write ? "rkl_put_obsolete_app_data" : "rkl_get_obsolete_app_data";
    if (h->flags & kFlagCatalog) return RKL_RAISE(h, RKL_UNSUP_APPDATA, note);
    // A count of 0 may come with a null buffer.
    if (offset < 0 || count < 0 || (count > 0 && buffer == nullptr)) return RKL_RAISE(h, RKL_BADVALUE, note);
    if (write) {
        if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, note);
        if (h->flags & kFlagHeaderWritten) return RKL_RAISE(h, RKL_HDRFULL, note);
        if (format_flags(h) & kFormatProtectsHeader) {
            // The header's length is where the image data begin.
            const int64_t header_length = h->Get_image_offset(h);
            h->last_error = 0;
            if (offset < header_length) return RKL_RAISE(h, RKL_HDRFULL, note);
        }
    }
    const int64_t saved = h->io_tell(h->stream);
    if (h->io_seek(h->stream, offset, 0) != 0) return RKL_RAISE(h, write ? RKL_WRITEFAIL : RKL_READFAIL, note);
    const auto n = static_cast<size_t>(count);
    const size_t moved = write ? h->io_write(buffer, 1, n, h->stream) : h->io_read(buffer, 1, n, h->stream);
    // The position is restored before the result is judged, so a short transfer does not leave the
    // stream displaced. If the old position could not be read, it goes to the start.
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    if (moved != n) return RKL_RAISE(h, write ? RKL_WRITEFAIL : RKL_READFAIL, note);
    return 0;
}

}  // namespace

namespace rastkit {

// On failure the flag stays clear, so the header still counts as unwritten and
// write_header_before_lines would try again.
int write_header(RFILE *h) {
    const int r = h->Wrt_hdr(h);
    if (r != 0) return r;
    h->flags |= kFlagHeaderWritten;
    refresh_dtype(h);
    if (uses_memory_io(h)) {
        // The stream position right after the slot is taken as the header's length, so Wrt_hdr
        // must leave the stream at the end of the header and nothing may move it in between.
        const int64_t pos = h->io_tell(h->stream);
        static_cast<RasterMemFile *>(h->stream)->header_size = static_cast<int32_t>(pos);
    }
    return 0;
}

// Can be called ahead of each line: once the header is written, or on raw or read-only handles, it
// returns 0 without doing anything.
int write_header_before_lines(RFILE *h) {
    if (!writable(h) || (h->flags & (kFlagHeaderWritten | kFlagRaw))) return 0;
    return write_header(h);
}

}  // namespace rastkit

extern "C" {

RKL_API int rkl_get_hdr_data(RFILE *h, int id, void *value) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        if (rkl_debug != 0) rkl_print_error(RKL_BADRFILE, __FILE__, __LINE__, "rkl_get_hdr_data");
        return 1;
    }
    HandleLock guard(h);
    // 702 asks for the error left by the previous call; clearing the word first would make its
    // answer 0 every time.
    if (id != 702) {
        h->last_error = 0;
        rkl_int_error = 0;
    }
    const int r = get_hdr(h, id, value);
    rkl_int_error = static_cast<int>(h->last_error);
    return r;
}

RKL_API int rkl_set_hdr_data(RFILE *h, int id, void *value) {
    return call(h, "rkl_get_hdr_data", 1, [&] { return set_hdr(h, id, value); });
}

RKL_API int rkl_get_stat(RFILE *h, RasterStat *s) {
    // Fills the record from the handle first and then lets the slot change it, so a format needs
    // to supply only what differs.
    return call(h, "rkl_get_stat", 1, [&] {
        if (s == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "rkl_get_stat");
        std::memset(s, 0, sizeof *s);
        s->xsize = h->xsize;
        s->ysize = h->ysize;
        s->dtype = h->dtype;
        s->standard = h->standard;
        s->bands = h->bands;
        s->bits = h->bits;
        s->id8_value = 0;
        s->id9_value = 4;
        s->scanline_headers = (h->flags & kFlagScanHeaders) ? 1 : 0;
        s->id10_value = 0;
        // For an untiled image the tile fields keep the 0 from the memset.
        if ((h->flags & kFlagTiled) && h->tile_info != nullptr) {
            s->tile_width = h->tile_info->tile_width;
            s->tiles_across = h->tile_info->tiles_across;
            s->tiles_down = h->tile_info->tiles_down;
        }
        s->images = (h->active_image != 0 || h->cur_line != 0) ? -1 : h->Number_of_images(h);
        s->active_image = h->active_image;
        s->active_overview = h->active_overview;
        s->vlt_bits = h->vlt_bits;
        s->stat_version = 1;
        s->type_class = stat_type_class(h->dtype);
        for (int i = 0; i < 16; ++i) s->matrix[i] = (i % 5 == 0) ? 1.0 : 0.0;
        s->id26_value = 1.0;
        const int r = h->Get_stat(h, s);
        // Matched against the handle's fields, not the record's, and after the slot, so that
        // changes the slot makes to the handle are taken into account.
        s->capability = capability_index(h);
        return r;
    });
}

RKL_API int rkl_set_stat(RFILE *h, RasterStat *s) {
    return call(h, "rkl_set_stat", 1, [&] {
        if (s == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "rkl_set_stat");
        if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "rkl_set_stat");
        // The standard is settled before tiling and before Set_stat, so the slot called below is
        // the one in place after that choice. With an overview active or a fixed header, a
        // different standard is ignored.
        if (h->active_overview < 0 && s->standard != h->standard && !header_fixed(h)) {
            if (rkl_select_standard(h, s->standard) != 0) return 1;
        }
        // Only tile_width is taken from the record, so the tiles are square.
        if (rkl_set_tiling(h, s->tile_width, s->tile_width) != 0) return 1;
        const int r = h->Set_stat(h, s);
        // Read after the slot has run, so a type that the slot changed in the record is the one
        // kept.
        h->dtype = s->dtype;
        // The slot may have changed the image size: size the tile grid again.
        if (h->tile_info != nullptr) rkl_set_tiling(h, h->tile_info->tile_width, h->tile_info->tile_height);
        return r;
    });
}

RKL_API int rkl_get_vlt(RFILE *h, void *table) {
    return call(h, "rkl_get_vlt", 1, [&] { return h->Get_vlt(h, table); });
}

RKL_API int rkl_put_vlt(RFILE *h, void *table) {
    return call(h, "rkl_put_vlt", 1, [&] {
        if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "rkl_put_vlt");
        // Stores the pointer, not the table: the caller must keep it alive while the handle may
        // use it, and release_handle does not free it.
        h->vlt_out = table;
        return 0;
    });
}

RKL_API int rkl_get_packet_data(RFILE *h, void *request) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        if (rkl_debug != 0) rkl_print_error(RKL_BADRFILE, __FILE__, __LINE__, "rkl_get_packet_data");
        return 1;
    }
    HandleLock guard(h);
    // Nothing is cleared before the slot runs, so a word from an earlier call remains unless the
    // slot resets it. Judge success by the result. rkl_put_packet_data works the same way.
    const int r = h->Get_packet(h, request);
    rkl_int_error = static_cast<int>(h->last_error);
    return r;
}

RKL_API int rkl_put_packet_data(RFILE *h, void *packet) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        if (rkl_debug != 0) rkl_print_error(RKL_BADRFILE, __FILE__, __LINE__, "rkl_put_packet_data");
        return 1;
    }
    HandleLock guard(h);
    const int r = h->Put_packet(h, packet);
    rkl_int_error = static_cast<int>(h->last_error);
    return r;
}

RKL_API int rkl_get_obsolete_app_data(RFILE *h, int offset, int count, void *buffer) {
    return call(h, "rkl_get_obsolete_app_data", 1, [&] { return app_data(h, offset, count, buffer, false); });
}

RKL_API int rkl_put_obsolete_app_data(RFILE *h, int offset, int count, void *buffer) {
    return call(h, "rkl_put_obsolete_app_data", 1, [&] { return app_data(h, offset, count, buffer, true); });
}

RKL_API int rkl_write_header(RFILE *h) {
    return call(h, "rkl_write_header", 1, [&] { return write_header(h); });
}

RKL_API int rkl_seek(RFILE *h, int line) {
    return call(h, "rkl_seek", 1, [&] { return h->Seek(h, line); });
}

RKL_API int rkl_skip(RFILE *h, int count) {
    return call(h, "rkl_skip", 1, [&] {
        const int64_t target = static_cast<int64_t>(h->cur_line) + count;
        if (target < 0 || target > 0x7FFFFFFF) return RKL_RAISE(h, RKL_PASTEND, "rkl_skip");
        return h->Seek(h, static_cast<int>(target));
    });
}

RKL_API int rkl_tell(RFILE *h) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        if (rkl_debug != 0) rkl_print_error(RKL_BADRFILE, __FILE__, __LINE__, "rkl_tell");
        // 1 is also a possible line number, so rkl_int_error is needed to tell the two apart.
        return 1;
    }
    h->last_error = 0;
    HandleLock guard(h);
    rkl_int_error = 0;
    return h->cur_line;
}

RKL_API void rkl_rewind(RFILE *h) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return;
    }
    HandleLock guard(h);
    h->last_error = 0;
    h->Rewind(h);
    rkl_int_error = static_cast<int>(h->last_error);
    // The resampled view is reset whether or not the slot recorded an error, and after the error
    // word has been copied.
    squetch_reset(h);
}

RKL_API int rkl_set_active_ov(RFILE *h, int overview) {
    // Choosing the overview that is already active keeps its resampled view and does not reach the
    // format.
    if (valid(h) && overview == h->active_overview) {
        h->last_error = 0;
        rkl_int_error = 0;
        return 0;
    }
    return call(h, "rkl_set_active_ov", 1, [&] {
        // A resampled view is sized for the geometry of one image or
        // overview; it does not carry over to another.
        rkl_free_squetch_info(h);
        // The view is already freed at this point, so it is gone even if the slot refuses the
        // change. A negative number returns to the main image.
        return h->setactiveov(h, overview);
    });
}

RKL_API int rkl_set_active_image(RFILE *h, int image) {
    return call(h, "rkl_set_active_image", 1, [&] {
        // There is no shortcut for the image already active, so even choosing the same one
        // discards the resampled view.
        rkl_free_squetch_info(h);
        return h->Set_active_image(h, image);
    });
}

}  // extern "C"
