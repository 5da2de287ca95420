// Tile exports: single tiles, blocks of tiles, run-length tiles and
// compressed data as stored.  Each export follows the library's calling
// pattern (handle check, lock, error words) and returns 0 on success and 1
// on failure; the tile is the one at `cur_line` (tiles numbered row by row).
#include "rastkit/src/core/tiling.h"
#include "rastkit/src/formats/formats.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

using namespace rastkit;

namespace {

// A tile slot returns non-zero on success.  A slot that declines without an
// error word (a band count it does not take) still fails visibly.
template <class Slot>
int tile_call(RFILE *h, Slot &&slot) {
    // The slot's sense is turned round here: non-zero from the slot becomes 0 for the caller, and
    // 0 becomes 1. A lambda passed to tile_call must therefore return 0 to fail.
    return call(h, nullptr, 1, [&] {
        if (slot() != 0) return 0;
        // Raised only when the word is still clear, so a more exact error from the slot or a check
        // is kept.
        if (h->last_error == 0) RKL_RAISE(h, RKL_UNSUPPORTED, "tile operation");
        return 1;
    });
}

// Uses the slot convention (0 is failure), so it must run inside tile_call. The tile check comes
// first, and a refused handle leaves *result untouched.
int get_tile(RFILE *h, int count, void **buffers, int *result) {
    if (rkl_check_tile_read(h) != 0) return 0;
    // The -1 stays in place when the format's slot stores no value of its own.
    if (result != nullptr) *result = -1;
    return h->Gettile(h, count, buffers, result);
}

// `uniform` is null for ordinary pixel data; rkl_put_solid_tile passes one value pointer per band
// instead, with null buffers.
int put_tile(RFILE *h, int count, void **buffers, void **uniform) {
    if (rkl_check_tile_write(h) != 0) return 0;
    return h->Puttile(h, count, buffers, uniform);
}

// Arguments are not tested here because the engine does it: a null array, a count or size below 1,
// or an array of only null buffers is refused there.
int tile_block_get(RFILE *h, int count, void **buffers, int line_bytes, int across, int rows) {
    return tile_call(h, [&] { return rkl_get_tiles_to_buffer(h, count, buffers, line_bytes, across, rows); });
}

int tile_block_put(RFILE *h, int count, void **buffers, int line_bytes, int across, int rows) {
    return tile_call(h, [&] {
        // The refusal belongs to this export path alone. The engine itself has a whole-tile path
        // for catalogue handles, so a direct caller of it is not stopped by this test.
        if (h->flags & kFlagCatalog) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "supertile catalogue format not supported", 0);
        return rkl_put_tiles_from_buffer(h, count, buffers, line_bytes, across, rows);
    });
}

// Returns 0 on success, the reverse of the tile slots. A short read counts as failure, so a caller
// never takes a partly filled buffer for a whole tile.
int read_exact(RFILE *h, int64_t at, void *buffer, int64_t bytes) {
    if (at < 0 || h->io_seek(h->stream, at, 0) != 0) return 1;
    return read_tile_bytes(h, buffer, bytes, bytes) == bytes ? 0 : 1;
}

// rkl_get_comp_data for a tiled TRVN handle.
int comp_data_tile(RFILE *h, const RasterTileFormatAccess *access, void *buffer, int *result, int *size) {
    static const char *const note = "rkl_get_comp_data";
    int64_t base = 0, offset = 0, bytes = 0;
    int32_t value = 0;
    // A missing hook and a hook that fails end alike, as an unsupported variant. Only after a 0
    // return are base, offset, bytes and value used.
    if (access == nullptr || access->tile_entry == nullptr ||
        access->tile_entry(h, h->cur_line, &base, &offset, &bytes, &value) != 0)
        return RKL_RAISE(h, RKL_UNSUP_TRVN, note);
    RasterTileInfo *t = h->tile_info;
    // A positive offset locates stored data at base + offset; zero or below means there is nothing
    // to read, and the answer goes out through *result, which is then required.
    if (offset <= 0) {
        // A tile stored as one uniform value.
        if (result == nullptr) return RKL_RAISE(h, RKL_READFAIL, note);
        *result = value;
        *size = 0;
        t->current_tile_size = 0;
        // Stepping to the next tile lets repeated calls walk through the image without a seek.
        h->cur_line += 1;
        return 0;
    }
    // A null buffer skips a stored tile: the position moves on, yet the return is 1 and no error
    // word is raised here.
    if (buffer == nullptr) {
        *size = 0;
        h->cur_line += 1;
        return 1;
    }
    // The tests run left to right: base is known to be non-negative before INT64_MAX - base is
    // formed, so neither that nor the later base + offset can overflow. The INT_MAX bound lets the
    // length fit the caller's int.
    if (bytes < 0 || bytes > INT_MAX || base < 0 || offset > INT64_MAX - base) {
        *size = 0;
        return RKL_RAISE(h, RKL_READFAIL, note);
    }
    // The needed length goes back through *size and the position stays, so the same tile can be
    // asked for again. With *size 100 and a tile of 250 bytes, the call fails with *size set to
    // 250.
    if (*size < bytes) {
        *size = static_cast<int>(bytes);
        return RKL_RAISE(h, RKL_RLEBUFSMALL, note);
    }
    if (read_exact(h, base + offset, buffer, bytes) != 0) {
        *size = 0;
        return RKL_RAISE(h, RKL_READFAIL, note);
    }
    *size = static_cast<int>(bytes);
    // Holds the stored byte length of the tile just read; the uniform branch above sets it to 0.
    t->current_tile_size = static_cast<int32_t>(bytes);
    h->cur_line += 1;
    return 0;
}

// rkl_get_comp_data for an untiled TRVN handle: the whole image's data.
int comp_data_image(RFILE *h, const RasterTileFormatAccess *access, void *buffer, int *size) {
    static const char *const note = "rkl_get_comp_data";
    int64_t start = 0, length = 0;
    if (access == nullptr || access->image_extent == nullptr || access->image_extent(h, &start, &length) != 0)
        return RKL_RAISE(h, RKL_UNSUP_TRVN, note);
    if (buffer == nullptr) {
        *size = 0;
        h->cur_line += 1;
        return 1;
    }
    // A length of 0 passes, and the call then succeeds with *size 0. Bounding the length here
    // makes the narrowing casts below exact.
    if (start < 0 || length < 0 || length > INT_MAX) {
        *size = 0;
        return RKL_RAISE(h, RKL_READFAIL, note);
    }
    // Same size exchange as for a tile: the required length is reported and cur_line is unchanged.
    if (*size < length) {
        *size = static_cast<int>(length);
        return RKL_RAISE(h, RKL_RLEBUFSMALL, note);
    }
    if (read_exact(h, start, buffer, length) != 0) {
        *size = 0;
        return RKL_RAISE(h, RKL_READFAIL, note);
    }
    *size = static_cast<int>(length);
    // The position ends on the last line, not past it: a height of 100 gives 99, and an empty
    // image gives 0.
    h->cur_line = h->ysize > 0 ? h->ysize - 1 : 0;
    return 0;
}

}  // namespace

extern "C" {

// ---- reading tiles ---------------------------------------------------------------

RKL_API int rkl_get_tile(RFILE *h, void *buffer, int *result) {
    return tile_call(h, [&] {
        // Only the first pointer is set. For a three-band type the slot still gets a count of 3,
        // with null for the other two bands.
        void *bufs[3] = {buffer, nullptr, nullptr};
        return get_tile(h, is_three_band_type(h->dtype) ? 3 : 1, bufs, result);
    });
}

RKL_API int rkl_get_tile16(RFILE *h, void *buffer, int *result) {
    return tile_call(h, [&] {
        // Tested ahead of the tile check, so a multiband handle gets this error even when it is
        // not tiled.
        if (is_three_band_type(h->dtype) || is_four_band_type(h->dtype))
            return RKL_RAISE_R(h, RKL_UNSUPPORTED, "16 bit get_tile not for multiband data", 0);
        if (rkl_check_tile_read(h) != 0) return 0;
        if (result != nullptr) *result = -1;
        return h->Gettile16(h, buffer, result);
    });
}

RKL_API int rkl_get_rgb_tile(RFILE *h, void *red, void *green, void *blue, int *result) {
    return tile_call(h, [&] {
        // The type is not compared with the band count here; a slot that declines three bands
        // returns 0 and tile_call supplies the error.
        void *bufs[3] = {red, green, blue};
        return get_tile(h, 3, bufs, result);
    });
}

RKL_API int rkl_get_cmyk_tile(RFILE *h, void *cyan, void *magenta, void *yellow, void *black, int *result) {
    return tile_call(h, [&] {
        void *bufs[4] = {cyan, magenta, yellow, black};
        return get_tile(h, 4, bufs, result);
    });
}

RKL_API int rkl_get_multiband_tile(RFILE *h, int count, void **buffers, int *result) {
    return tile_call(h, [&] {
        // The array comes from the caller here, whereas the fixed-band exports build their own, so
        // it must be tested before use.
        if (count <= 0 || buffers == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_get_multiband_tile", 0);
        return get_tile(h, count, buffers, result);
    });
}

RKL_API int rkl_get_interleaved_tile(RFILE *h, void *buffer) {
    return tile_call(h, [&] {
        void *bufs[1] = {buffer};
        // The flag tells the slot how to lay out the single buffer. It is cleared on success and
        // failure alike, so later band reads do not inherit it.
        h->flags |= kFlagInterleaving;
        const int r = get_tile(h, 1, bufs, nullptr);
        h->flags &= ~kFlagInterleaving;
        return r;
    });
}

// The engine clips the block to the tiles that remain. With 4 tiles across and cur_line 6 (row 1,
// column 2), asking for 5 across and 1 row reads 2 tiles and leaves cur_line at 8.
RKL_API int rkl_get_tile_block(RFILE *h, void *buffer, int line_bytes, int tiles_across, int tile_rows) {
    void *bufs[1] = {buffer};
    return tile_block_get(h, 1, bufs, line_bytes, tiles_across, tile_rows);
}

RKL_API int rkl_get_rgb_tile_block(RFILE *h, void *red, void *green, void *blue, int line_bytes, int tiles_across,
                                   int tile_rows) {
    // A null band is left out as long as another band has a buffer; the engine allocates and
    // copies nothing for it.
    void *bufs[3] = {red, green, blue};
    return tile_block_get(h, 3, bufs, line_bytes, tiles_across, tile_rows);
}

RKL_API int rkl_get_cmyk_tile_block(RFILE *h, void *cyan, void *magenta, void *yellow, void *black, int line_bytes,
                                    int tiles_across, int tile_rows) {
    void *bufs[4] = {cyan, magenta, yellow, black};
    return tile_block_get(h, 4, bufs, line_bytes, tiles_across, tile_rows);
}

RKL_API int rkl_get_multiband_tile_block(RFILE *h, int count, void **buffers, int line_bytes, int tiles_across,
                                         int tile_rows) {
    return tile_block_get(h, count, buffers, line_bytes, tiles_across, tile_rows);
}

RKL_API int rkl_get_rle_tile(RFILE *h, void *runs, int *size, int *result) {
    return tile_call(h, [&] {
        if (size == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_get_rle_tile", 0);
        if (result != nullptr) *result = -1;
        // Getrletile has no size parameter, so the capacity travels in rle_size. The same field is
        // copied back to *size afterwards, whether or not the slot succeeded.
        h->rle_size = *size;
        void *bufs[1] = {runs};
        const int r = h->Getrletile(h, 1, bufs, result);
        *size = h->rle_size;
        return r;
    });
}

RKL_API int rkl_get_comp_data(RFILE *h, void *buffer, int *result, int *size) {
    return call(h, nullptr, 1, [&] {
        static const char *const note = "rkl_get_comp_data";
        if (!(format_flags(h) & kFormatReadsCompData))
            return RKL_RAISE(h, RKL_UNSUP_TRVN, "Not supported for non-Trvn files");
        if (size == nullptr) return RKL_RAISE(h, RKL_BADVALUE, note);
        if (result != nullptr) *result = -1;
        // The tile check runs silently; an untiled image is accepted.
        const int debug = rkl_debug;
        // The global level is lowered for this one check and put back straight after it, before
        // any path can return.
        rkl_debug = 0;
        const int checked = rkl_check_tile_read(h);
        rkl_debug = debug;
        const RasterTileFormatAccess *access = tile_format_access(h->standard);
        if (checked != 0) {
            // An untiled file is the one failure tolerated. Its error word is cleared below so
            // that it does not outlive a successful image read.
            if (h->last_error != static_cast<uint32_t>(RKL_UNTILEDFILE)) return 1;
            h->last_error = 0;
            if (!readable(h)) return RKL_RAISE(h, RKL_NOTREADABLE, note);
            // `result` is not passed on, so it keeps the -1 set above: an untiled image has no
            // uniform value.
            return comp_data_image(h, access, buffer, size);
        }
        return comp_data_tile(h, access, buffer, result, size);
    });
}

// ---- writing tiles -------------------------------------------------------------

RKL_API int rkl_put_tile(RFILE *h, void *buffer) {
    return tile_call(h, [&] {
        void *bufs[1] = {buffer};
        return put_tile(h, 1, bufs, nullptr);
    });
}

RKL_API int rkl_put_tile16(RFILE *h, void *buffer) {
    return tile_call(h, [&] {
        if (rkl_check_tile_write(h) != 0) return 0;
        return h->Puttile16(h, buffer);
    });
}

RKL_API int rkl_put_rgb_tile(RFILE *h, void *red, void *green, void *blue) {
    return tile_call(h, [&] {
        void *bufs[3] = {red, green, blue};
        return put_tile(h, 3, bufs, nullptr);
    });
}

RKL_API int rkl_put_cmyk_tile(RFILE *h, void *cyan, void *magenta, void *yellow, void *black) {
    return tile_call(h, [&] {
        void *bufs[4] = {cyan, magenta, yellow, black};
        return put_tile(h, 4, bufs, nullptr);
    });
}

RKL_API int rkl_put_multiband_tile(RFILE *h, int count, void **buffers) {
    return tile_call(h, [&] {
        if (count <= 0 || buffers == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_put_multiband_tile", 0);
        return put_tile(h, count, buffers, nullptr);
    });
}

RKL_API int rkl_put_interleaved_tile(RFILE *h, void *buffer) {
    return tile_call(h, [&] {
        void *bufs[1] = {buffer};
        h->flags |= kFlagInterleaving;
        const int r = put_tile(h, 1, bufs, nullptr);
        h->flags &= ~kFlagInterleaving;
        return r;
    });
}

RKL_API int rkl_put_solid_tile(RFILE *h, int value) {
    return tile_call(h, [&] {
        // Keeps the vectors between 1 and 64 entries: a band count of 0 gives 1, and 100 gives 64.
        const int bands = std::clamp(h->bands, 1, 64);
        std::vector<void *> bufs, uniform;
        try {
            // All pixel buffers are null and every band's uniform entry points to the same `value`
            // parameter, which lives until Puttile returns.
            bufs.assign(static_cast<size_t>(bands), nullptr);
            uniform.assign(static_cast<size_t>(bands), &value);
        } catch (const std::bad_alloc &) {
            // Caught here so that no exception crosses the C interface.
            return RKL_RAISE_R(h, RKL_MALLOC, "rkl_put_solid_tile", 0);
        }
        return put_tile(h, bands, bufs.data(), uniform.data());
    });
}

RKL_API int rkl_put_tile_block(RFILE *h, void *buffer, int line_bytes, int tiles_across, int tile_rows) {
    void *bufs[1] = {buffer};
    return tile_block_put(h, 1, bufs, line_bytes, tiles_across, tile_rows);
}

RKL_API int rkl_put_rgb_tile_block(RFILE *h, void *red, void *green, void *blue, int line_bytes, int tiles_across,
                                   int tile_rows) {
    void *bufs[3] = {red, green, blue};
    return tile_block_put(h, 3, bufs, line_bytes, tiles_across, tile_rows);
}

RKL_API int rkl_put_rle_tile(RFILE *h, void *, int *) {
    return call(h, nullptr, 1, [&] { return RKL_RAISE(h, RKL_UNSUPPORTED, "rkl_put_rle_tile"); });
}

RKL_API int rkl_put_comp_data(RFILE *h, void *data, int bytes) {
    return call(h, nullptr, 1, [&] {
        static const char *const note = "rkl_put_comp_data";
        if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, note);
        if (h->flags & (kFlagTiled | kFlagCatalog | kFlagRaw)) return RKL_RAISE(h, RKL_BADFORMAT, note);
        // Zero bytes with a null pointer is accepted; a null pointer with a positive length is
        // not.
        if (bytes < 0 || (bytes > 0 && data == nullptr)) return RKL_RAISE(h, RKL_BADVALUE, note);
        const RasterTileFormatAccess *access = tile_format_access(h->standard);
        const RklFormat *format = format_of(h);
        const uint32_t flags = format != nullptr ? format->flags : 0;
        const bool as_is = (flags & kFormatWritesCompDataAsIs) != 0;
        const bool hook = access != nullptr && access->put_comp_data != nullptr;
        // Refuse before the header is written: nothing is left half done.
        if (!as_is && !hook) {
            // The flag can be set only when `format` is non-null, since flags is 0 otherwise, so
            // the dereference below needs no test of its own.
            if (flags & kFormatOwnCompDataWord)
                return RKL_RAISE(h, format->not_built_word, "precompressed data not supported");
            return RKL_RAISE(h, RKL_UNSUPPORTED, "precompressed data not supported for this standard");
        }
        if (write_header_before_lines(h) != 0) {
            if (h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, note);
            return 1;
        }
        // Success moves cur_line to ysize, so one call must supply the whole image; a second call
        // stops here, as does an image of height 0.
        if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, note);
        // Writing as is takes precedence over a hook when a format has both.
        if (as_is) {
            const auto n = static_cast<size_t>(bytes);
            if (n > 0 && h->io_write(data, 1, n, h->stream) != n) return RKL_RAISE(h, RKL_WRITEFAIL, note);
        } else if (access->put_comp_data(h, static_cast<const unsigned char *>(data), bytes) != 0) {
            if (h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, note);
            return 1;
        }
        h->cur_line = h->ysize;
        // An error word left by a step that reported success still makes the call fail.
        return h->last_error != 0 ? 1 : 0;
    });
}

}  // extern "C"
