// TRVN tiles and the tile directory.
//
// Reading a stored tile positions the stream at the tile and reads its lines
// with the ordinary line readers, the handle's sizes set to the tile's edge
// sizes; uncompressed full-width tiles are read or written in one stream
// operation (never more than the tile buffer holds, whatever the directory
// says).  Writing appends the tile at data_end and records its range in the
// directory, which close writes back.  Every offset and count of the
// directory is checked before use; a hostile directory gives RKL_READFAIL
// or RKL_BADFORMAT, never an access outside the buffers.
#include "rastkit/src/formats/trvn/trvn_tiles.h"

#include "rastkit/src/formats/trvn/trvn_jpeg.h"

#include "rastkit/src/codecs/ccitt/ccitt.h"
#include "rastkit/src/codecs/ccitt/ccitt_lines.h"
#include "rastkit/src/core/tiling.h"
#include "platform/sys/fail_inject.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;
using namespace trvn;

namespace {

bool uncompressed_one_band(int dt) { return dt >= 1 && dt <= 8; }
bool colour_type(int dt) { return dt == 25 || dt == 27 || dt == 28 || dt == 31; }

// Bytes of one sample in a tile buffer (binary: 0, packed 8 a byte).
int tile_sample_bytes(int dt) {
    switch (dt) {
        case 1: case 9: case 23: case 24: return 0;
        case 3: return 2;
        case 4: case 5: return 4;
        case 6: case 7: return 8;
        case 8: return 16;
        default: return 1;
    }
}

// Data types whose tiles the slots read and write.
bool tileable(int dt) {
    return (dt >= 1 && dt <= 10) || dt == 23 || dt == 24 || (dt >= 25 && dt <= 32) || dt == 67 || dt == 69;
}

bool ccitt_type(int dt) { return dt == 23 || dt == 24; }
// The only tile size of CCITT data.
constexpr int kCcittTile = 512;

uint8_t *directory(RFILE *h) {
    return h->tile_info != nullptr ? static_cast<uint8_t *>(h->tile_info->directory) : nullptr;
}

int64_t tile_count(const RasterTileInfo *t) { return int64_t{t->tiles_across} * t->tiles_down; }

// Entry `tile` of the directory, or null when it has none.
uint8_t *entry(RFILE *h, int64_t tile) {
    uint8_t *d = directory(h);
    const RasterTileInfo *t = h->tile_info;
    if (d == nullptr || tile < 0 || tile >= tile_count(t)) return nullptr;
    const int64_t at = kDirHeadBytes + kDirEntryBytes * tile;
    if (at + kDirEntryBytes > t->format_word) return nullptr;
    return d + at;
}

// Start of the active view's data: the image's, or the active overview's.
int64_t image_base(RFILE *h) { return trv_data_start(h); }

// Edge sizes of tile `tile`.
void edge_sizes(RFILE *h, int64_t tile, int64_t xs, int64_t ys, int64_t *w, int64_t *ht) {
    const RasterTileInfo *t = h->tile_info;
    const int64_t col = tile % t->tiles_across, row = tile / t->tiles_across;
    *w = std::min<int64_t>(t->tile_width, xs - col * t->tile_width);
    *ht = std::min<int64_t>(t->tile_height, ys - row * t->tile_height);
}

// Reads the first scan-line header of a stored tile into the specs.
void read_first_scan_header(RFILE *h) {
    TrvnSpecs *sp = trv_specs(h);
    uint8_t b[8];
    if (h->io_read(b, 1, 8, h->stream) == 8 && get16(b) == kScanType && get16(b + 2) >= 2) {
        const uint16_t line = get16(b + 4);
        if (line == 0) h->flags |= kTrvFlagScanFromZero; else h->flags &= ~kTrvFlagScanFromZero;
        sp->scan = TrvnScanHeader{kScanType, static_cast<uint16_t>(get16(b + 2) - 2),
                                  static_cast<uint16_t>(line == 0 ? 0 : line - 1), get16(b + 6)};
    } else {
        sp->scan = TrvnScanHeader{kScanType, 0, 0xFFFF, 0};
    }
}

// Restores the handle's sizes and moves to the next tile when it ends.
struct TileScope {
    RFILE *h;
    int32_t xs, ys, line;
    explicit TileScope(RFILE *hh) : h(hh), xs(hh->xsize), ys(hh->ysize), line(hh->cur_line) {}
    ~TileScope() {
        h->xsize = xs;
        h->ysize = ys;
        h->cur_line = line + 1;
        trv_specs(h)->tile_records_end = 0;
    }
};

// Positions the stream at a stored tile of `stored` bytes and makes the
// handle read it as an image of the tile's size (smaller at the right and
// bottom edges); the caller's scope puts the image geometry back. Scan-line
// records are read up to the tile's end only: the next tile's first record
// carries line 1 too, and after a tile of one line it would otherwise be
// read as more of that line. False when the tile has no area or its
// position cannot be reached.
bool enter_stored_tile(RFILE *h, const TileScope &scope, int64_t off, int64_t stored, int64_t *w, int64_t *ht) {
    edge_sizes(h, h->cur_line, scope.xs, scope.ys, w, ht);
    if (*w <= 0 || *ht <= 0) return false;
    const int64_t start = image_base(h) + off;
    if (h->io_seek(h->stream, start, 0) != 0) return false;
    if (h->flags & kFlagScanHeaders) {
        read_first_scan_header(h);
        trv_specs(h)->tile_records_end = start + stored;
    }
    h->cur_line = 0;
    h->xsize = static_cast<int32_t>(*w);
    h->ysize = static_cast<int32_t>(*ht);
    return true;
}

// True when a tile read delivers interleaved colour pixels (three bytes, or
// four).  A tile of fewer bands read interleaved is its band, one sample a
// pixel as the tile layer sizes its rows: filling or decoding it as pixels
// of three bytes would run past the caller's tile.
bool interleaved_pixels(const RFILE *h, int count) {
    return (h->flags & kFlagInterleaving) != 0 &&
           (h->bands >= 3 || (h->flags & kFlagFourByteInterleave) != 0 || count == 4);
}

// Fills a buffer with a uniform tile.
void fill_uniform(RFILE *h, int dt, int count, void **buffers, int32_t v, int64_t s) {
    const bool interleaved = interleaved_pixels(h, count);
    if (interleaved) {
        auto *p = static_cast<uint8_t *>(buffers[0]);
        if (p == nullptr) return;
        const bool four = (h->flags & kFlagFourByteInterleave) || h->bands == 4 || count == 4;
        for (int64_t i = 0; i < s; ++i) {
            if (four) {
                put32(p + 4 * i, static_cast<uint32_t>(v));
            } else {
                p[3 * i] = static_cast<uint8_t>(v >> 16);
                p[3 * i + 1] = static_cast<uint8_t>(v >> 8);
                p[3 * i + 2] = static_cast<uint8_t>(v);
            }
        }
        return;
    }
    if (colour_type(dt)) {
        for (int b = 0; b < std::min(count, 3); ++b)
            if (buffers[b] != nullptr)
                std::memset(buffers[b], static_cast<uint8_t>(v >> (16 - 8 * b)), static_cast<size_t>(s));
        return;
    }
    // Every band buffer (further ones of multi-band types, or of a one-band
    // type read into several buffers) gets the value in the type's own
    // sample size: a buffer of binary data holds only s / 8 bytes.
    for (int b = 0; b < count; ++b) {
        void *p = buffers[b];
        if (p == nullptr) continue;
        switch (tile_sample_bytes(dt)) {
            case 0: std::memset(p, (v & 0xFFFFFF) != 0 ? 0xFF : 0, static_cast<size_t>(s / 8)); break;
            case 2:
                for (int64_t i = 0; i < s; ++i) put16(static_cast<uint8_t *>(p) + 2 * i, static_cast<uint32_t>(v));
                break;
            case 4:
                if (dt == 4) {
                    for (int64_t i = 0; i < s; ++i) put32(static_cast<uint8_t *>(p) + 4 * i, static_cast<uint32_t>(v));
                    break;
                }
                [[fallthrough]];
            default: std::memset(p, static_cast<uint8_t>(v), static_cast<size_t>(s)); break;
        }
    }
}

// ---- tile layer hooks ----------------------------------------------------------

int hook_tile_entry(RFILE *h, int tile, int64_t *base, int64_t *offset, int64_t *bytes, int32_t *value) {
    const uint8_t *e = entry(h, tile);
    if (e == nullptr) return 1;
    *base = image_base(h);
    *offset = geti32(e);
    *bytes = geti32(e + 4);
    *value = geti32(e + 8);
    if (*offset > 0 && *bytes < 0) return 1;
    return 0;
}

void hook_record_tile(RFILE *h, int tile, int64_t start, int64_t bytes) {
    uint8_t *e = entry(h, tile);
    if (e == nullptr) return;
    const int64_t off = start - image_base(h);
    if (off <= 0 || off + bytes > INT32_MAX || bytes < 0) {
        RKL_RAISE(h, RKL_WRITEFAIL, "trv_put_tile");
        return;
    }
    put32(e, static_cast<uint32_t>(off));
    put32(e + 4, static_cast<uint32_t>(bytes));
    put32(e + 8, static_cast<uint32_t>(bytes));
    RasterTileInfo *t = h->tile_info;
    t->data_end = std::max<int32_t>(t->data_end, static_cast<int32_t>(off + bytes));
    t->data_length = t->data_end;
    h->flags |= kTrvFlagDirChanged;
}

int hook_image_extent(RFILE *h, int64_t *start, int64_t *length) { return trv_view_extent(h, start, length); }

const RasterTileFormatAccess kTrvnTileAccess = {hook_tile_entry, hook_image_extent, hook_record_tile, nullptr};

// Bytes of a full-width uncompressed tile row of `width` pixels.
int64_t plain_row_bytes(int dt, int64_t width) {
    const int sb = tile_sample_bytes(dt);
    return sb == 0 ? width / 8 : width * sb;
}

// A CCITT tile is one coded image of the tile's edge sizes: its stored
// bytes are decoded on their own (the line readers' decoder loads a whole
// image) into packed rows of the full tile width.
bool get_ccitt_tile(RFILE *h, int dt, void *out, int64_t stored, int64_t w, int64_t ht) {
    if (rkl_init_decode_state(h) != 0) return false;
    RasterDecodeState *s = h->decode_state;
    // Coded binary data never takes more than a few bytes a pixel.
    const int64_t cap = 4 * w * ht + 4096;
    if (stored <= 0 || stored > cap) return false;
    auto *data = static_cast<uint8_t *>(quandor::sys::fail::malloc(static_cast<size_t>(stored) + 1));
    if (data == nullptr) return false;
    if (rastkit::read_tile_bytes(h, data, stored, stored) != stored) {
        std::free(data);
        return false;
    }
    std::free(s->compressed);
    s->compressed = data;
    s->compressed_length = static_cast<int32_t>(stored);
    s->output_size = 0;
    const int32_t kind = dt == 23 ? CIT_KIND_G3 : CIT_KIND_G4;
    if (kind == CIT_KIND_G4 && !(h->flags & kFlagLsbFirst)) cit_reverse_bits(data, static_cast<size_t>(stored));
    int32_t rle = 0;
    const int32_t st = cit_decode_image(s, kind, static_cast<int32_t>(w), static_cast<int32_t>(ht), -1, &rle);
    // The line readers' decoder starts afresh after a tile.
    s->needs_decoding = 1;
    if (st != CIT_OK) return false;
    const int64_t row = h->tile_info->tile_width / 8;
    for (int64_t r = 0; r < ht; ++r) {
        int32_t count = 0;
        const uint16_t *runs = cit_line_runs(s, static_cast<int32_t>(w), static_cast<int32_t>(r), &count);
        if (runs == nullptr) return false;
        rkl_rle_to_packed(static_cast<int>(w), runs, reinterpret_cast<unsigned short *>(static_cast<uint8_t *>(out) + r * row));
    }
    return true;
}

// Tiles are only written into the last image of a multi-image file: the
// data of an earlier image ends where the next image's header begins.
bool refuse_not_last_image(RFILE *h, const char *note) {
    if (!(h->flags & kFlagMultiImage) || trv_specs(h) == nullptr || trv_specs(h)->header == nullptr) return false;
    if (geti32(trv_hdr(h) + kNextImage) == 0) return false;
    RKL_RAISE(h, RKL_NOIMAGE, note);
    return true;
}

// Full-width uncompressed tiles without scan-line headers are one block.
bool one_piece(RFILE *h, int dt, int64_t w) {
    return uncompressed_one_band(dt) && !(h->flags & kFlagInterleaving) && !(h->flags & kFlagScanHeaders) &&
           w == h->tile_info->tile_width;
}

}  // namespace

int64_t trv_tile_directory_bytes(int64_t tiles) {
    return kDirHeadBytes + kDirEntryBytes * tiles + ((tiles & 1) ? 4 : 0);
}

int trv_init_tile_directory(RFILE *h) {
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr) return RKL_RAISE(h, RKL_MALLOC, "Init_tile_pkt: Tile struct Not Malloced");
    if (t->directory != nullptr || t->tile_width == 0 || t->tile_height == 0) return 0;
    const int64_t across = (int64_t{h->xsize} + t->tile_width - 1) / t->tile_width;
    const int64_t down = (int64_t{h->ysize} + t->tile_height - 1) / t->tile_height;
    const int64_t n = across * down;
    const int64_t bytes = trv_tile_directory_bytes(n);
    if (bytes > INT32_MAX / 2) return RKL_RAISE(h, RKL_TILESIZE, "trv_init_tile_directory");
    auto *d = static_cast<uint8_t *>(quandor::sys::fail::calloc(1, static_cast<size_t>(bytes)));
    if (d == nullptr) return RKL_RAISE(h, RKL_MALLOC, "trv_init_tile_directory");
    const TrvnSpecs *s = trv_specs(h);
    put16(d, 1);
    put16(d + 2, 7);
    put32(d + 4, static_cast<uint32_t>(bytes / 2 - 4));
    put16(d + 8, 1);
    put16(d + 10, 1);
    const bool overviews = s->overview_packet != nullptr && geti32(s->overview_packet + 16) >= 1;
    put16(d + kDirFlags, overviews ? 3 : 1);
    put16(d + kDirDataType, static_cast<uint32_t>(s->spec_dtype));
    put32(d + kDirTileSize, static_cast<uint32_t>(t->tile_width));
    t->tiles_across = static_cast<int32_t>(across);
    t->tiles_down = static_cast<int32_t>(down);
    t->directory = d;
    t->format_word = static_cast<int32_t>(bytes);
    t->data_end = t->data_length = static_cast<int32_t>(bytes);
    // The header writer places the image's directory; an overview's goes
    // to the overview's start at once, before its first tile.
    if (h->active_overview >= 0 && writable(h)) {
        const size_t nb = static_cast<size_t>(bytes);
        if (h->io_seek(h->stream, image_base(h), 0) != 0 || h->io_write(d, 1, nb, h->stream) != nb)
            return RKL_RAISE(h, RKL_WRITEFAIL, "trv_init_tile_directory");
        h->io_flush(h->stream);
    }
    return 0;
}

void trv_find_tile_end(RFILE *h) {
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr || directory(h) == nullptr) return;
    int64_t best = -1, best_end = 0;
    for (int64_t i = 0; i < tile_count(t); ++i) {
        const uint8_t *e = entry(h, i);
        if (e == nullptr) break;
        const int64_t off = geti32(e), bytes = geti32(e + 4);
        if (off >= t->data_end && off >= best && bytes >= 0) {
            best = off;
            best_end = off + bytes;
        }
    }
    if (best >= 0 && best_end <= INT32_MAX) t->data_end = static_cast<int32_t>(best_end);
    t->data_length = t->data_end;
}

int trv_tile_seek(RFILE *h, int index) {
    if ((h->flags & kFlagTiled) && h->tile_info != nullptr && h->squetch_info == nullptr) {
        // The position is a tile for the tile calls and a line for the line
        // calls (served from the tile row cache): either may lie beyond the
        // other's count.
        if (index < 0 || (index >= tile_count(h->tile_info) && index >= h->ysize))
            return RKL_RAISE(h, RKL_PASTEND, "Trvn seek");
        h->cur_line = index;
        return 0;
    }
    // An untiled JPEG image is served from its decoded copy: no stream position.
    if (trv_is_jpeg_type(trv_specs(h)->spec_dtype) && h->squetch_info == nullptr && !(h->flags & kFlagTiled)) {
        if (index < 0 || index >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, "Trvn seek");
        h->cur_line = index;
        return 0;
    }
    return trv_seek(h, index);
}

int trv_get_tile(RFILE *h, int count, void **buffers, int *fill) {
    static const char *const note = "trv_get_tile";
    if (rkl_check_tile_read(h) != 0) return 0;
    if (count != 1 && count != 3 && count != 4) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
    bool any = false;
    for (int i = 0; buffers != nullptr && i < count; ++i) any = any || buffers[i] != nullptr;
    if (!any) {
        h->cur_line += 1;
        return 1;
    }
    if (fill != nullptr) *fill = -1;
    RasterTileInfo *t = h->tile_info;
    const int dt = trv_specs(h)->spec_dtype;
    const uint8_t *e = entry(h, h->cur_line);
    if (e == nullptr) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    const int64_t off = geti32(e), stored = geti32(e + 4);
    const int32_t v = geti32(e + 8);
    const int64_t s = int64_t{t->tile_width} * t->tile_height;
    if (off == 0) {
        if (fill != nullptr) {
            if (colour_type(dt) && !(h->flags & kFlagInterleaving)) {
                int given = 0, band = 0;
                for (int b = 0; b < std::min(count, 3); ++b)
                    if (buffers[b] != nullptr) ++given, band = b;
                *fill = given == 1 && count >= 3 ? (v >> (16 - 8 * band)) & 0xFF : v;
            } else {
                *fill = v;
            }
        } else {
            fill_uniform(h, dt, count, buffers, v, s);
        }
        h->cur_line += 1;
        return static_cast<int>(s);
    }
    if (!tileable(dt)) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
    if (off < 0 || stored <= 0) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    int64_t w = 0, ht = 0;
    TileScope scope(h);
    if (!enter_stored_tile(h, scope, off, stored, &w, &ht)) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);

    if (trv_is_jpeg_type(dt)) {
        // JPEG tiles are coded at the full tile size, also at the edges.
        h->xsize = t->tile_width;
        h->ysize = t->tile_height;
        const int r = trv_jpeg_get_tile(h, count, buffers, stored);
        if (r == 0 && h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, note);
        return r;
    }
    if (ccitt_type(dt)) {
        void *first = nullptr;
        for (int b = 0; b < count && first == nullptr; ++b) first = buffers[b];
        if (!get_ccitt_tile(h, dt, first, stored, w, ht)) {
            if (h->last_error != static_cast<uint32_t>(RKL_MALLOC)) h->last_error = 0;
            if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, note);
            return 0;
        }
        const size_t bytes = static_cast<size_t>(t->tile_width / 8 * ht);
        for (int b = 0; b < count; ++b)
            if (buffers[b] != nullptr && buffers[b] != first) std::memcpy(buffers[b], first, bytes);
        return static_cast<int>(w * ht);
    }
    if (one_piece(h, dt, w)) {
        const int64_t expected = plain_row_bytes(dt, t->tile_width) * ht;
        void *first = nullptr;
        for (int b = 0; b < count && first == nullptr; ++b) first = buffers[b];
        const int64_t got = rastkit::read_tile_bytes(h, first, stored, expected);
        // A directory that stores fewer bytes than the tile holds still
        // counts as complete once those bytes are read.
        if (got != expected && got != stored) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
        if (count == 3 && buffers[0] && buffers[1] && buffers[2] && tile_sample_bytes(dt) == 1) {
            for (int64_t r = 0; r < ht; ++r) {
                const int64_t at = r * t->tile_width;
                rkl_apply_vlt_line(h, static_cast<uint8_t *>(buffers[0]) + at,
                                   static_cast<uint8_t *>(buffers[1]) + at, static_cast<uint8_t *>(buffers[2]) + at,
                                   static_cast<int>(w));
            }
        } else {
            for (int b = 0; b < count; ++b)
                if (buffers[b] != nullptr && buffers[b] != first)
                    std::memcpy(buffers[b], first, static_cast<size_t>(std::min(got, expected)));
        }
        return static_cast<int>(w * ht);
    }

    const int64_t row = rastkit::tile_row_bytes(h, t->tile_width);
    const bool interleaved = interleaved_pixels(h, count);
    int64_t samples = 0;
    for (int64_t r = 0; r < ht; ++r) {
        int got;
        if (interleaved) {
            got = trv_get_interleaved(h, static_cast<uint8_t *>(buffers[0]) + r * row);
        } else {
            void *lines[4] = {nullptr, nullptr, nullptr, nullptr};
            for (int b = 0; b < count; ++b)
                if (buffers[b] != nullptr) lines[b] = static_cast<uint8_t *>(buffers[b]) + r * row;
            got = trv_get_line(h, count, lines);
        }
        if (got <= 0) break;
        samples += w;
    }
    if (samples < w * ht) {
        h->last_error = 0;
        return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    }
    return static_cast<int>(samples);
}

int trv_get_tile16(RFILE *h, void *buffer, int *fill) {
    static const char *const note = "trv_get_tile16";
    if (rkl_check_tile_read(h) != 0) return 0;
    if (buffer == nullptr) {
        h->cur_line += 1;
        return 1;
    }
    if (fill != nullptr) *fill = -1;
    RasterTileInfo *t = h->tile_info;
    const int dt = trv_specs(h)->spec_dtype;
    const uint8_t *e = entry(h, h->cur_line);
    if (e == nullptr) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    const int64_t off = geti32(e), stored = geti32(e + 4);
    const int32_t v = geti32(e + 8);
    const int64_t s = int64_t{t->tile_width} * t->tile_height;
    if (off == 0) {
        if (fill != nullptr) {
            *fill = v;
        } else {
            auto *p = static_cast<uint8_t *>(buffer);
            for (int64_t i = 0; i < s; ++i) {
                if (dt == 4) put32(p + 4 * i, static_cast<uint32_t>(v));
                else put16(p + 2 * i, static_cast<uint32_t>(v));
            }
        }
        h->cur_line += 1;
        return static_cast<int>(s);
    }
    if (!tileable(dt)) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
    if (off < 0 || stored <= 0) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    int64_t w = 0, ht = 0;
    TileScope scope(h);
    if (!enter_stored_tile(h, scope, off, stored, &w, &ht)) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    const int64_t row = 2 * int64_t{t->tile_width};
    if (ccitt_type(dt)) {
        // Decoded as packed rows, then one 16-bit sample a pixel: 1 set, 0 clear.
        const int64_t packed_row = t->tile_width / 8;
        std::vector<uint16_t> packed;
        try {
            packed.assign(static_cast<size_t>((packed_row * t->tile_height + 1) / 2), 0);
        } catch (const std::bad_alloc &) {
            return RKL_RAISE_R(h, RKL_MALLOC, note, 0);
        }
        if (!get_ccitt_tile(h, dt, packed.data(), stored, w, ht)) {
            if (h->last_error != static_cast<uint32_t>(RKL_MALLOC)) h->last_error = 0;
            if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, note);
            return 0;
        }
        const auto *bytes = reinterpret_cast<const uint8_t *>(packed.data());
        for (int64_t r = 0; r < ht; ++r) {
            uint8_t *out = static_cast<uint8_t *>(buffer) + r * row;
            const uint8_t *in = bytes + r * packed_row;
            for (int64_t x = 0; x < w; ++x) {
                const uint32_t word = get16(in + (x / 16) * 2);
                put16(out + 2 * x, (word >> (15 - x % 16)) & 1u);
            }
        }
        return static_cast<int>(w * ht);
    }
    if (dt == 3 && one_piece(h, dt, w)) {
        const int64_t expected = row * ht;
        const int64_t got = rastkit::read_tile_bytes(h, buffer, stored, expected);
        if (got != expected && got != stored) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
        return static_cast<int>(w * ht);
    }
    for (int64_t r = 0; r < ht; ++r) {
        void *lines[1] = {static_cast<uint8_t *>(buffer) + r * row};
        if (trv_get_line16(h, 1, lines) <= 0) {
            h->last_error = 0;
            return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
        }
    }
    return static_cast<int>(w * ht);
}

namespace {

// Positions the stream where tile `tile` goes; returns its start or -1.
int64_t place_tile(RFILE *h, int dt, const uint8_t *e) {
    RasterTileInfo *t = h->tile_info;
    const int64_t base = image_base(h);
    const int64_t off = geti32(e);
    const bool rewrite = (h->open_mode & (kModeModify | kModeWriteRead)) && off > 0 &&
                         (uncompressed_one_band(dt) || dt == 28);
    int64_t at;
    if (rewrite) {
        at = base + off;
    } else {
        trv_find_tile_end(h);
        at = base + t->data_end;
    }
    if (h->io_seek(h->stream, at, 0) != 0) return -1;
    return at;
}

// Records the tile that starts at `start` and ends at the stream position.
int finish_tile(RFILE *h, uint8_t *e, int64_t start, bool ok) {
    static const char *const note = "trv_put_tile";
    h->io_flush(h->stream);
    const int64_t end = h->io_tell(h->stream);
    const int64_t base = image_base(h);
    if (!ok || end < start || end - base > INT32_MAX || start - base <= 0) {
        if (h->last_error != static_cast<uint32_t>(RKL_JPEGHW2)) h->last_error = 0;
        if (h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, note);
        return 0;
    }
    const int64_t bytes = end - start;
    put32(e, static_cast<uint32_t>(start - base));
    put32(e + 4, static_cast<uint32_t>(bytes));
    put32(e + 8, static_cast<uint32_t>(bytes));
    RasterTileInfo *t = h->tile_info;
    t->data_end = std::max<int32_t>(t->data_end, static_cast<int32_t>(end - base));
    t->data_length = t->data_end;
    h->flags |= kTrvFlagDirChanged;
    return static_cast<int>(std::max<int64_t>(bytes, 1));
}

int put_solid(RFILE *h, uint8_t *e, int32_t value) {
    put32(e, 0);
    put32(e + 4, 0);
    put32(e + 8, static_cast<uint32_t>(value));
    h->flags |= kTrvFlagDirChanged;
    h->cur_line += 1;
    return h->tile_info->tile_width * h->tile_info->tile_height;
}

}  // namespace

int trv_put_tile(RFILE *h, int count, void **buffers, void **fill) {
    static const char *const note = "trv_put_tile";
    if (refuse_not_last_image(h, note)) return 0;
    if (rkl_check_tile_write(h) != 0) return 0;
    if (count != 1 && count != 3 && count != 4) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
    if (trv_init_tile_directory(h) != 0) return 0;
    RasterTileInfo *t = h->tile_info;
    uint8_t *e = entry(h, h->cur_line);
    if (e == nullptr) return RKL_RAISE_R(h, RKL_PASTEND, note, 0);
    if (fill != nullptr && fill[0] != nullptr) return put_solid(h, e, *static_cast<const int32_t *>(fill[0]));
    if (buffers == nullptr) return RKL_RAISE_R(h, RKL_MALLOC, note, 0);
    const int dt = trv_specs(h)->spec_dtype;
    if (!tileable(dt)) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
    const int64_t start = place_tile(h, dt, e);
    if (start < 0) return RKL_RAISE_R(h, RKL_WRITEFAIL, note, 0);
    int64_t w = 0, ht = 0;
    TileScope scope(h);
    edge_sizes(h, h->cur_line, scope.xs, scope.ys, &w, &ht);
    h->xsize = static_cast<int32_t>(w);
    h->ysize = static_cast<int32_t>(ht);
    h->cur_line = 0;
    bool ok = true;
    if (trv_is_jpeg_type(dt)) {
        h->xsize = t->tile_width;
        h->ysize = t->tile_height;
        ok = trv_jpeg_put_tile(h, count, buffers) != 0;
        if (!ok) return 0;
    } else if (one_piece(h, dt, w)) {
        if (buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, note, 0);
        const size_t n = static_cast<size_t>(plain_row_bytes(dt, t->tile_width) * ht);
        ok = h->io_write(buffers[0], 1, n, h->stream) == n;
    } else {
        const int64_t row = rastkit::tile_row_bytes(h, t->tile_width);
        const bool interleaved = (h->flags & kFlagInterleaving) != 0;
        for (int64_t r = 0; r < ht && ok; ++r) {
            if (interleaved) {
                if (buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, note, 0);
                ok = trv_put_interleaved(h, static_cast<uint8_t *>(buffers[0]) + r * row) > 0;
            } else {
                void *lines[4] = {nullptr, nullptr, nullptr, nullptr};
                for (int b = 0; b < count; ++b)
                    if (buffers[b] != nullptr) lines[b] = static_cast<uint8_t *>(buffers[b]) + r * row;
                ok = trv_put_line(h, count, lines) > 0;
            }
            h->cur_line += 1;
        }
    }
    return finish_tile(h, e, start, ok);
}

int trv_put_tile16(RFILE *h, void *buffer) {
    static const char *const note = "trv_put_tile16";
    if (refuse_not_last_image(h, note)) return 0;
    if (rkl_check_tile_write(h) != 0) return 0;
    if (trv_init_tile_directory(h) != 0) return 0;
    RasterTileInfo *t = h->tile_info;
    uint8_t *e = entry(h, h->cur_line);
    if (e == nullptr) return RKL_RAISE_R(h, RKL_PASTEND, note, 0);
    if (buffer == nullptr) return RKL_RAISE_R(h, RKL_MALLOC, note, 0);
    const int dt = trv_specs(h)->spec_dtype;
    if (!tileable(dt)) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, note, 0);
    const int64_t start = place_tile(h, dt, e);
    if (start < 0) return RKL_RAISE_R(h, RKL_WRITEFAIL, note, 0);
    int64_t w = 0, ht = 0;
    TileScope scope(h);
    edge_sizes(h, h->cur_line, scope.xs, scope.ys, &w, &ht);
    h->xsize = static_cast<int32_t>(w);
    h->ysize = static_cast<int32_t>(ht);
    h->cur_line = 0;
    const int64_t row = 2 * int64_t{t->tile_width};
    bool ok = true;
    if (dt == 3 && one_piece(h, dt, w)) {
        const size_t n = static_cast<size_t>(row * ht);
        ok = h->io_write(buffer, 1, n, h->stream) == n;
    } else {
        for (int64_t r = 0; r < ht && ok; ++r) {
            void *lines[1] = {static_cast<uint8_t *>(buffer) + r * row};
            ok = trv_put_line16(h, 1, lines) > 0;
            h->cur_line += 1;
        }
    }
    return finish_tile(h, e, start, ok);
}

int trv_open_tiled_image(RFILE *h) {
    const uint8_t *hd = trv_hdr(h);
    h->active_overview = -1;
    return trv_open_tiled_view(h, geti32(hd + kPixelsPerLine), geti32(hd + kNumberOfLines));
}

int trv_open_tiled_view(RFILE *h, int64_t xs, int64_t ys) {
    static const char *const note = "trv_open_tiled_image";
    TrvnSpecs *s = trv_specs(h);
    if (xs < 1 || ys < 1 || xs > 0x7FFFFFF) return RKL_RAISE(h, RKL_BADSIZE, note);
    const int64_t base = image_base(h);
    uint8_t head[kDirHeadBytes];
    if (h->io_seek(h->stream, base, 0) != 0 || h->io_read(head, 1, sizeof head, h->stream) != sizeof head)
        return RKL_RAISE(h, RKL_READFAIL, note);
    if (get16(head) != 1 || get16(head + 2) != 7) return RKL_RAISE(h, RKL_BADFORMAT, "no TRVN tile directory");
    const int dt = geti16(head + kDirDataType);
    const int64_t size = geti32(head + kDirTileSize);
    if (!tileable(dt)) return RKL_RAISE(h, RKL_UNSUP_TRVN, "TRVN tiles of this data type are not supported");
    // A tile larger than 1024 and than the image (rounded to 32) would be
    // padding only: such directories are refused rather than filled.
    const int64_t extent = (std::max(xs, ys) + 31) / 32 * 32;
    if (size < 32 || size % 32 != 0 || size > 65536 || (size > 1024 && size > extent) ||
        (ccitt_type(dt) && size != kCcittTile) || (ccitt_type(dt) && xs > 65535))
        return RKL_RAISE(h, RKL_TILESIZE, note);
    const int64_t n = ((xs + size - 1) / size) * ((ys + size - 1) / size);
    const int64_t bytes = trv_tile_directory_bytes(n);
    const int64_t declared = (int64_t{geti32(head + 4)} + 4) * 2;
    if (bytes > INT32_MAX / 2 || declared < kDirHeadBytes + kDirEntryBytes * n)
        return RKL_RAISE(h, RKL_BADFORMAT, "TRVN tile directory too short");
    // The directory must lie inside the file before it is allocated.
    const int64_t here = h->io_tell(h->stream);
    if (h->io_seek(h->stream, 0, 2) != 0) return RKL_RAISE(h, RKL_READFAIL, note);
    const int64_t file_end = h->io_tell(h->stream);
    if (file_end < 0 || base + kDirHeadBytes + kDirEntryBytes * n > file_end)
        return RKL_RAISE(h, RKL_READFAIL, "TRVN tile directory truncated");
    h->io_seek(h->stream, here, 0);
    auto *d = static_cast<uint8_t *>(quandor::sys::fail::calloc(1, static_cast<size_t>(bytes)));
    if (d == nullptr) return RKL_RAISE(h, RKL_MALLOC, note);
    std::memcpy(d, head, sizeof head);
    const size_t rest = static_cast<size_t>(kDirEntryBytes * n);
    if (h->io_read(d + kDirHeadBytes, 1, rest, h->stream) != rest) {
        std::free(d);
        return RKL_RAISE(h, RKL_READFAIL, note);
    }
    h->xsize = s->spec_xsize = static_cast<int32_t>(xs);
    h->ysize = s->spec_ysize = static_cast<int32_t>(ys);
    s->spec_dtype = h->dtype = dt;
    trv_type_shape(h, dt);
    if (dt == 26 && h->bits != 8 && h->bits != 16) h->bits = 8;
    if (rkl_set_tiling(h, static_cast<int>(size), static_cast<int>(size)) != 0) {
        std::free(d);
        return 1;
    }
    RasterTileInfo *t = h->tile_info;
    std::free(t->directory);
    t->directory = d;
    t->format_word = static_cast<int32_t>(bytes);
    t->data_end = static_cast<int32_t>(bytes);
    trv_find_tile_end(h);
    h->flags |= kFlagHeaderWritten;
    h->cur_line = 0;
    if (trv_is_jpeg_type(dt) && trv_jpeg_open_setup(h) != 0) return 1;
    return 0;
}

int trv_write_tile_directory_at_header(RFILE *h) {
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr) return RKL_RAISE(h, RKL_UNTILEDFILE, "trv_write_header");
    const int size = t->tile_width;
    if (size < 32 || size % 32 != 0 || t->tile_height != size) return RKL_RAISE(h, RKL_TILESIZE, "trv_write_header");
    if (!tileable(trv_specs(h)->spec_dtype))
        return RKL_RAISE(h, RKL_UNSUP_TRVN, "TRVN tiles of this data type are not supported");
    if (ccitt_type(trv_specs(h)->spec_dtype) && size != kCcittTile) return RKL_RAISE(h, RKL_TILESIZE, "trv_write_header");
    // The sizes may have changed since the tile size was set.
    std::free(t->directory);
    t->directory = nullptr;
    if (trv_init_tile_directory(h) != 0) return 1;
    const size_t n = static_cast<size_t>(t->format_word);
    if (h->io_write(t->directory, 1, n, h->stream) != n) return RKL_RAISE(h, RKL_WRITEFAIL, "trv_write_header");
    return 0;
}

int trv_flush_tile_directory(RFILE *h) {
    const uint8_t *d = directory(h);
    if (d == nullptr || !(h->flags & kTrvFlagDirChanged) || !writable(h)) return 0;
    const int64_t here = h->io_tell(h->stream);
    const size_t n = static_cast<size_t>(h->tile_info->format_word);
    const bool ok = h->io_seek(h->stream, image_base(h), 0) == 0 && h->io_write(d, 1, n, h->stream) == n;
    if (here >= 0) h->io_seek(h->stream, here, 0);
    h->io_flush(h->stream);
    if (!ok) return RKL_RAISE(h, RKL_WRITEFAIL, "trv_flush_tile_directory");
    h->flags &= ~kTrvFlagDirChanged;
    return 0;
}

int trv_set_tile_size(RFILE *h, int size) {
    if (size == 0) return rkl_set_tiling(h, 0, 0);
    if (size < 0 || size % 32 != 0 || (ccitt_type(trv_specs(h)->spec_dtype) && size != kCcittTile))
        return RKL_RAISE(h, RKL_TILESIZE, "trv_set_hdr_data");
    // The same size again (a status record read and set back) keeps the
    // directory and any collected tile row.
    if (h->tile_info != nullptr && h->tile_info->directory != nullptr && h->tile_info->tile_width == size &&
        h->tile_info->tile_height == size)
        return 0;
    if (h->tile_info != nullptr) {
        std::free(h->tile_info->directory);
        h->tile_info->directory = nullptr;
    }
    return rkl_set_tiling(h, size, size);
}

int trv_leave_tiled_view(RFILE *h) {
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr) return 0;
    int rc = 0;
    if (t->directory != nullptr && writable(h) && (h->flags & kTrvFlagDirChanged)) rc = trv_flush_tile_directory(h);
    TrvnSpecs *s = trv_specs(h);
    if (rc == 0 && !readable(h) && h->active_overview < 0 && t->directory != nullptr) {
        std::free(s->full_directory);
        s->full_directory = static_cast<uint8_t *>(t->directory);
        s->full_directory_bytes = t->format_word;
        s->full_tile_size = t->tile_width;
        s->full_data_end = t->data_end;
        t->directory = nullptr;
    }
    std::free(t->directory);
    t->directory = nullptr;
    rkl_set_tiling(h, 0, 0);
    h->flags &= ~(kFlagTiled | kTrvFlagDirChanged);
    return rc;
}

int trv_resume_full_tiles(RFILE *h) {
    static const char *const note = "trv_set_active_overview";
    TrvnSpecs *s = trv_specs(h);
    const uint8_t *hd = trv_hdr(h);
    if (s->full_directory == nullptr) return RKL_RAISE(h, RKL_NOTREADABLE, note);
    const int32_t xs = geti32(hd + kPixelsPerLine), ys = geti32(hd + kNumberOfLines);
    const int dt = geti16(s->full_directory + kDirDataType);
    h->active_overview = -1;
    h->xsize = s->spec_xsize = xs;
    h->ysize = s->spec_ysize = ys;
    s->spec_dtype = h->dtype = dt;
    trv_type_shape(h, dt);
    if (rkl_set_tiling(h, s->full_tile_size, s->full_tile_size) != 0) return 1;
    RasterTileInfo *t = h->tile_info;
    std::free(t->directory);
    t->directory = s->full_directory;
    t->format_word = s->full_directory_bytes;
    t->data_end = t->data_length = s->full_data_end;
    t->tiles_across = (xs + t->tile_width - 1) / t->tile_width;
    t->tiles_down = (ys + t->tile_height - 1) / t->tile_height;
    s->full_directory = nullptr;
    h->cur_line = 0;
    return 0;
}

int trv_overview_tiles_ready(RFILE *h) {
    RasterTileInfo *t = h->tile_info;
    if (h->active_overview < 0 || !writable(h) || t == nullptr || h->xsize < 1 || h->ysize < 1) return 0;
    const int64_t across = (int64_t{h->xsize} + t->tile_width - 1) / t->tile_width;
    const int64_t down = (int64_t{h->ysize} + t->tile_height - 1) / t->tile_height;
    if (t->directory != nullptr) {
        if (across == t->tiles_across && down == t->tiles_down) return 0;
        // The grid changed: only a directory without tiles is replaced.
        if (t->data_end > t->format_word)
            return RKL_RAISE(h, RKL_BADFIELD, "Field cannot be modified\n");
        std::free(t->directory);
        t->directory = nullptr;
    }
    return trv_init_tile_directory(h);
}

const RasterTileFormatAccess *trv_tile_access() { return &kTrvnTileAccess; }
