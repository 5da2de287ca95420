// CALS pel data: Group 4 and uncompressed lines of untiled images, and the
// tiles of type II images.
//
// Group 4 data are stored with the bit order of every byte reversed against
// the core's CCITT routines (unless the handle's fill-order flag is set).
// Uncompressed lines are whole 16-bit words, the first pel in the most
// significant bit of the first byte (big-endian words); in memory packed
// lines are native 16-bit words, so the two bytes of every word are
// exchanged between file and memory -- always in a copy, never in the
// caller's buffer.
#include "rastkit/src/formats/cals/cals.h"

#include "rastkit/src/codecs/ccitt/ccitt.h"
#include "rastkit/src/codecs/ccitt/ccitt_lines.h"
#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rastkit;
using namespace cals;

namespace {

constexpr int kTile = 512;
constexpr int kTileRowBytes = kTile / 8;
constexpr int kTileBytes = kTileRowBytes * kTile;  // 32768

// Exchanges the two bytes of every 16-bit word of `n` bytes (n even).
void swap_words(unsigned char *p, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

bool reverse_bits(const RFILE *h) { return !(h->flags & kFlagLsbFirst); }

// Loads the coded data of the untiled image into the decode state and
// decodes it (whole, or the checkpoint block holding the current line).
int decode_image(RFILE *h, CalsSpecs *s) {
    static const char *note = "CALS/calgetli";
    if (rkl_init_decode_state(h) != 0) return 1;
    RasterDecodeState *st = h->decode_state;
    if (st->compressed == nullptr) {
        if (s->content_length <= 0 || s->content_length > 0x7FFFFFF0) return RKL_RAISE(h, RKL_READFAIL, note);
        const auto length = static_cast<size_t>(s->content_length);
        st->compressed = static_cast<uint8_t *>(std::malloc(length + 1));
        if (st->compressed == nullptr) return RKL_RAISE(h, RKL_MALLOC, note);
        const int64_t saved = h->io_tell(h->stream);
        const bool ok = h->io_seek(h->stream, s->content_start, SEEK_SET) == 0 &&
                        h->io_read(st->compressed, 1, length, h->stream) == length;
        h->io_seek(h->stream, saved < 0 ? 0 : saved, SEEK_SET);
        if (!ok) {
            std::free(st->compressed);
            st->compressed = nullptr;
            return RKL_RAISE(h, RKL_READFAIL, note);
        }
        st->compressed_length = static_cast<int32_t>(length);
        if (reverse_bits(h)) cit_reverse_bits(st->compressed, length);
    }
    // A hostile line count does not size the run index.
    const int32_t lines = cit_decodable_lines(CIT_KIND_G4, 0, st->compressed_length, h->ysize);
    int32_t rle = 0;
    int32_t r;
    if (st->lines_per_checkpoint > 0) {
        r = cit_decode_block(st, h->xsize, lines, std::clamp(h->cur_line, 0, std::max(lines - 1, 0)), &rle);
        st->needs_decoding = 0;
        if (r == CIT_NOMEM && !st->growable_runs) {
            h->rle_size = rle;
            return RKL_RAISE(h, RKL_RLEBUFSMALL, note);
        }
    } else {
        r = cit_decode_image(st, CIT_KIND_G4, h->xsize, lines, -1, &rle);
        st->needs_decoding = 0;
        // A stream that ends early shortens the image.
        if (r != CIT_OK && st->lines_decoded > 0 && st->lines_decoded < h->ysize) {
            h->ysize = st->lines_decoded;
            s->lines = h->ysize;
            r = CIT_OK;
        }
    }
    h->rle_size = rle;
    if (r != CIT_OK) return RKL_RAISE(h, r == CIT_NOMEM ? RKL_MALLOC : RKL_READFAIL, note);
    return 0;
}

// Runs of the current line of an untiled Group 4 image, or null.
const uint16_t *g4_line_runs(RFILE *h, CalsSpecs *s, int32_t *count) {
    RasterDecodeState *st = h->decode_state;
    if (st == nullptr || st->needs_decoding || st->compressed == nullptr) {
        if (decode_image(h, s) != 0) return nullptr;
        st = h->decode_state;
    }
    const uint16_t *runs = cit_line_runs(st, h->xsize, h->cur_line, count);
    if (runs == nullptr && st->lines_per_checkpoint > 0 && h->cur_line >= 0 && h->cur_line < h->ysize) {
        // A line outside the decoded block: decode the block that holds it.
        if (decode_image(h, s) != 0) return nullptr;
        runs = cit_line_runs(h->decode_state, h->xsize, h->cur_line, count);
    }
    if (runs == nullptr && h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, "CALS/calgetli");
    return runs;
}

int read_plain_line(RFILE *h, CalsSpecs *s, unsigned char *out) {
    const int64_t n = stored_line_bytes(h->xsize);
    const int64_t at = s->content_start + int64_t{h->cur_line} * n;
    if (s->content_length > 0 && (int64_t{h->cur_line} + 1) * n > s->content_length)
        return RKL_RAISE_R(h, RKL_READFAIL, "CALS/calgetli", 0);
    if (h->io_seek(h->stream, at, SEEK_SET) != 0 ||
        h->io_read(out, 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n))
        return RKL_RAISE_R(h, RKL_READFAIL, "CALS/calgetli", 0);
    swap_words(out, static_cast<size_t>(n));
    return h->xsize;
}

// Writes `data` completely; 0 or 1 with RKL_WRITEFAIL.
int write_all(RFILE *h, const void *data, size_t n, const char *note) {
    if (n == 0) return 0;
    if (h->io_write(data, 1, n, h->stream) != n) return RKL_RAISE(h, RKL_WRITEFAIL, note);
    return 0;
}

int write_content_header(RFILE *h, int64_t length, const char *note) {
    unsigned char head[12];
    head[0] = 0x04;
    const int n = 1 + put_content_length(head + 1, length);
    return write_all(h, head, static_cast<size_t>(n), note);
}

// Codes one packed line of an image or tile of width x height with Group 4;
// after the last line `*data` / `*bytes` give the finished stream.
int encode_line(RFILE *h, const uint16_t *packed, int width, int height, int line, bool tiled,
                const uint8_t **data, int32_t *bytes) {
    if (h->decode_state == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "CALS/calputli");
    const int32_t st = cit_encode_packed_line(h->decode_state, CIT_KIND_G4, packed, width, height, line,
                                              tiled ? 1 : 0, reverse_bits(h) ? 1 : 0, data, bytes);
    if (st == CIT_NOMEM || st == CIT_FULL) return RKL_RAISE(h, RKL_MALLOC, "CALS/calputli");
    if (st != CIT_OK) return RKL_RAISE(h, RKL_WRITEFAIL, "CALS/calputli");
    return 0;
}

// Group 4 line of an untiled image; the coded image is written after its
// last line, behind its content header for type II.
int put_g4_line(RFILE *h, CalsSpecs *s, const uint16_t *packed) {
    const uint8_t *data = nullptr;
    int32_t bytes = 0;
    if (encode_line(h, packed, h->xsize, h->ysize, h->cur_line, false, &data, &bytes) != 0) return 0;
    if (data != nullptr) {
        if (s->cals_type == 2 && write_content_header(h, bytes, "CALS/calputli") != 0) return 0;
        if (write_all(h, data, static_cast<size_t>(bytes), "CALS/calputli") != 0) return 0;
    }
    return h->xsize;
}

int put_plain_line(RFILE *h, CalsSpecs *s, const unsigned char *line) {
    const int64_t n = stored_line_bytes(h->xsize);
    if (s->cals_type == 2 && h->cur_line == 0 && !s->content_header_done) {
        // The bytes written: whole words per line.
        if (write_content_header(h, n * h->ysize, "CALS/calputli") != 0) return 0;
        s->content_header_done = 1;
    }
    std::vector<unsigned char> copy(line, line + n);
    swap_words(copy.data(), copy.size());
    if (write_all(h, copy.data(), copy.size(), "CALS/calputli") != 0) return 0;
    return h->xsize;
}

// ---- tiles ----------------------------------------------------------------------

int tile_kind(const CalsSpecs *s, int tile) {
    if (s->tile_kinds == nullptr || tile < 0 || tile >= s->tile_count) return 6;
    return s->tile_kinds[tile];
}

// Decodes a coded tile's data into 512 packed rows of `out`.
int decode_tile(RFILE *h, const uint8_t *data, int32_t length, bool reverse, unsigned char *out) {
    static const char *note = "CALS/calgetli";
    RasterDecodeState *st = nullptr;
    if (cit_new_decode_state(&st) != CIT_OK) return RKL_RAISE(h, RKL_MALLOC, note);
    st->compressed = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length) + 1));
    if (st->compressed == nullptr) {
        cit_delete_decode_state(st);
        return RKL_RAISE(h, RKL_MALLOC, note);
    }
    std::memcpy(st->compressed, data, static_cast<size_t>(length));
    st->compressed_length = length;
    if (reverse) cit_reverse_bits(st->compressed, static_cast<size_t>(length));
    int32_t rle = 0;
    // The decoder bounds the lines by what the tile's bytes can hold.
    cit_decode_image(st, CIT_KIND_G4, kTile, kTile, -1, &rle);
    int rc = 0;
    for (int y = 0; y < kTile; ++y) {
        int32_t count = 0;
        const uint16_t *runs = cit_line_runs(st, kTile, y, &count);
        if (runs == nullptr) {
            rc = RKL_RAISE(h, RKL_READFAIL, note);
            break;
        }
        rkl_rle_to_packed(kTile, runs, reinterpret_cast<uint16_t *>(out + y * kTileRowBytes));
    }
    cit_delete_decode_state(st);
    return rc;
}

int write_tile_kind(RFILE *h, CalsSpecs *s, int tile, unsigned char kind) {
    if (s->kind_pos <= 0) return 0;
    const int64_t end = h->io_tell(h->stream);
    const bool ok = h->io_seek(h->stream, s->kind_pos + 3 * int64_t{tile}, SEEK_SET) == 0 &&
                    h->io_write(&kind, 1, 1, h->stream) == 1;
    h->io_seek(h->stream, end, SEEK_SET);
    return ok ? 0 : RKL_RAISE(h, RKL_WRITEFAIL, "CALS/calputli");
}

// Writes a tile uncompressed from a copy of the caller's rows.
int write_bitmap_tile(RFILE *h, const unsigned char *tile) {
    static const unsigned char head[4] = {0x04, 0x82, 0x80, 0x00};
    std::vector<unsigned char> copy(tile, tile + kTileBytes);
    swap_words(copy.data(), copy.size());
    if (write_all(h, head, 4, "CALS/calputli") != 0) return 1;
    return write_all(h, copy.data(), copy.size(), "CALS/calputli");
}

int write_g4_tile(RFILE *h, CalsSpecs *s, int tile, const unsigned char *rows) {
    const uint8_t *data = nullptr;
    int32_t bytes = 0;
    for (int y = 0; y < kTile; ++y) {
        if (encode_line(h, reinterpret_cast<const uint16_t *>(rows + y * kTileRowBytes), kTile, kTile, y, true, &data,
                        &bytes) != 0)
            return 1;
    }
    if (data == nullptr) return RKL_RAISE(h, RKL_WRITEFAIL, "CALS/calputli");
    // A coded tile that is not smaller than the bitmap is stored as the
    // bitmap -- only where a tile-kind list can say so.
    if (bytes > kTileBytes && s->kind_pos > 0) {
        if (write_bitmap_tile(h, rows) != 0) return 1;
        return write_tile_kind(h, s, tile, 5);
    }
    if (write_content_header(h, bytes, "CALS/calputli") != 0) return 1;
    return write_all(h, data, static_cast<size_t>(bytes), "CALS/calputli");
}

}  // namespace

extern "C" {

int cals_read_line(RFILE *h, int count, void **buffers) {
    CalsSpecs *s = specs_of(h);
    void *out = nullptr;
    for (int i = 0; i < count && out == nullptr; ++i) out = buffers[i];
    if (out == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "CALS/calgetli", 0);
    int r = 0;
    if (s->dtype == 1) {
        r = read_plain_line(h, s, static_cast<unsigned char *>(out));
    } else if (s->dtype == 24) {
        int32_t n = 0;
        const uint16_t *runs = g4_line_runs(h, s, &n);
        if (runs != nullptr) r = rkl_rle_to_packed(h->xsize, runs, static_cast<uint16_t *>(out));
    } else {
        return RKL_RAISE_R(h, RKL_BADFORMAT, "CALS/calgetli", 0);
    }
    h->cur_line += 1;
    if (r != h->xsize) {
        if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, "CALS/calgetli");
        return 0;
    }
    return r;
}

int cals_get_line(RFILE *h, int count, void **buffers) {
    h->last_error = 0;
    if (count != 1) return RKL_RAISE_R(h, RKL_UNSUP_CALS, "CALS/calgetli", 0);
    return cals_read_line(h, count, buffers);
}

int cals_get_rle_line(RFILE *h, int, void **buffers) {
    static const char *note = "CALS/calgetrl";
    if (rkl_check_line_read(h) != 0) return 0;
    if ((h->flags & kFlagSquetch) || (h->flags & kFlagScanHeaders)) return 0;
    if (h->flags & kFlagTiled) return cals_getrleline_tiled(h, buffers[0]);
    CalsSpecs *s = specs_of(h);
    auto *out = static_cast<uint16_t *>(buffers[0]);
    if (out == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, note, 0);
    const int slots = h->rle_size / 2;
    std::vector<uint16_t> local;
    const uint16_t *runs = nullptr;
    int32_t n = 0;
    if (s->dtype == 1) {
        std::vector<unsigned char> line(static_cast<size_t>(stored_line_bytes(h->xsize)) + 2);
        if (read_plain_line(h, s, line.data()) == 0) return 0;
        local.resize(static_cast<size_t>(h->xsize) + 2);
        n = rkl_packed_to_rle(h->xsize, reinterpret_cast<uint16_t *>(line.data()), local.data());
        runs = local.data();
    } else {
        runs = g4_line_runs(h, s, &n);
        if (runs == nullptr) return 0;
    }
    // Copy the runs until they cover the width; one slot is always kept for
    // the closing zero run of an even count.
    int covered = 0, used = 0;
    while (covered < h->xsize && used < n) {
        if (used + 1 >= slots) {
            const int64_t left = h->xsize - covered;
            int64_t hint = (left > 0 ? int64_t{h->xsize} * h->rle_size / std::max<int64_t>(covered, 1) : 0) + 128;
            h->rle_size = static_cast<int32_t>(std::min<int64_t>(hint, 0xFFFF));
            return RKL_RAISE_R(h, RKL_RLEBUFSMALL, note, 0);
        }
        out[used] = runs[used];
        covered += runs[used];
        ++used;
    }
    if (used % 2 == 0) {
        if (used + 1 > slots) {
            h->rle_size = used + 129;
            return RKL_RAISE_R(h, RKL_RLEBUFSMALL, note, 0);
        }
        out[used++] = 0;
    }
    h->rle_size = used * 2;
    h->cur_line += 1;
    return h->xsize;
}

int cals_encode_g4_line(RFILE *h, const unsigned short *packed) {
    return put_g4_line(h, specs_of(h), packed);
}

// Run lengths of a whole tile: every row of the tile (null tiles included)
// as an odd-count run list, one after the other.  The size is the capacity
// in bytes and comes back as the bytes used (or, with RKL_RLEBUFSMALL, as
// the bytes a retry needs).
int cals_get_rle_tile(RFILE *h, int count, void **buffers, int *results) {
    static const char *note = "CALS/cgetrlet";
    auto *out = static_cast<uint16_t *>(buffers[0]);
    if (out == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, note, 0);
    std::vector<unsigned char> tile(kTileBytes);
    void *bufs[1] = {tile.data()};
    const int tile_index = h->cur_line;
    const int capacity = h->rle_size;
    if (cals_get_tile(h, count, bufs, results) == 0) return 0;
    std::vector<uint16_t> runs(kTile + 2);
    int64_t used = 0;
    for (int y = 0; y < kTile; ++y) {
        int n = rkl_packed_to_rle(kTile, reinterpret_cast<const uint16_t *>(tile.data() + y * kTileRowBytes),
                                  runs.data());
        if (n % 2 == 0) runs[static_cast<size_t>(n++)] = 0;
        if ((used + n) * 2 <= capacity) std::memcpy(out + used, runs.data(), static_cast<size_t>(n) * 2);
        used += n;
    }
    if (used * 2 > capacity) {
        h->cur_line = tile_index;  // the tile can be read again
        h->rle_size = static_cast<int32_t>(std::min<int64_t>(used * 2, 0x7FFFFFFF));
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, note, 0);
    }
    h->rle_size = static_cast<int32_t>(used * 2);
    return kTile * kTile;
}

int cals_getrleline_tiled(RFILE *h, void *buffer) { return trv_getrleline(h, buffer); }

int cals_put_line(RFILE *h, int count, void **buffers) {
    CalsSpecs *s = specs_of(h);
    if (count != 1) return RKL_RAISE_R(h, RKL_UNSUP_CALS, "CALS/calputli", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "CALS/calputli", 0);
    int r;
    if (s->dtype == 1) r = put_plain_line(h, s, static_cast<const unsigned char *>(buffers[0]));
    else if (s->dtype == 24) r = put_g4_line(h, s, static_cast<const uint16_t *>(buffers[0]));
    else return RKL_RAISE_R(h, RKL_BADFORMAT, "CALS/calputli", 0);
    if (r == 0 && h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, "CALS/calputli");
    return r;
}

int cals_putline(RFILE *h, int count, void **buffers) {
    h->last_error = 0;
    if (count != 1) return RKL_RAISE_R(h, RKL_UNSUP_CALS, "CALS/calputli", 0);
    return rkl_putline(h, count, buffers);
}

int cals_put_rle_line(RFILE *h, int, void **buffers) {
    static const char *note = "CALS/calputrl";
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, note, 0);
    if (h->open_mode & (kModeModify | kModeWriteRead)) {
        const int64_t pos = h->io_tell(h->stream);
        const int c = h->io_getc(h->stream);
        h->io_seek(h->stream, pos < 0 ? 0 : pos, SEEK_SET);
        if (c != -1) return RKL_RAISE_R(h, RKL_MODCOMP, note, 0);
    }
    if (!(h->flags & kFlagHeaderWritten) && h->Wrt_hdr(h) != 0) return 0;
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, note, 0);
    if (h->flags & kFlagTiled) return RKL_RAISE_R(h, RKL_UNSUP_CALS, note, 0);
    CalsSpecs *s = specs_of(h);
    if (s->dtype != 24 || h->decode_state == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, note, 0);
    const auto *runs = static_cast<const uint16_t *>(buffers[0]);
    const int n = h->rle_size;
    if (runs == nullptr || n < 1) return RKL_RAISE_R(h, RKL_BADVALUE, note, 0);
    // The runs must cover the line exactly (the packer writes no bit past it).
    int64_t total = 0;
    for (int i = 0; i < n; ++i) total += runs[i];
    if (total < h->xsize) return RKL_RAISE_R(h, RKL_BADVALUE, note, 0);
    std::vector<uint16_t> packed(static_cast<size_t>((h->xsize + 15) / 16) + 1, 0);
    std::vector<uint16_t> closed(runs, runs + n);
    rkl_rle_to_packed(h->xsize, closed.data(), packed.data());
    const int r = put_g4_line(h, s, packed.data());
    if (r == 0 && h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, note);
    return r;
}

int cals_get_tile(RFILE *h, int count, void **buffers, int *) {
    static const char *note = "CALS/calgetli";
    h->flags |= kFlagWideTileLines;
    CalsSpecs *s = specs_of(h);
    if (count < 1 || s->cals_type != 2) return RKL_RAISE_R(h, RKL_UNSUP_CALS, note, 0);
    if (rkl_check_tile_read(h) != 0) return 0;
    const int tile = h->cur_line;
    auto *out = static_cast<unsigned char *>(buffers[0]);
    if (out == nullptr) {
        h->cur_line = tile + 1;
        return kTile * kTile;
    }
    const int kind = tile_kind(s, tile);
    int rc = 0;
    if (kind == 0 || kind == 1) {
        std::memset(out, kind == 0 ? 0x00 : 0xFF, kTileBytes);
    } else {
        if (s->tile_offsets == nullptr || tile >= s->tile_count) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
        const int64_t at = s->tile_offsets[tile];
        const int32_t length = s->tile_lengths[tile];
        if (kind == 5) {
            std::memset(out, 0, kTileBytes);
            if (h->io_seek(h->stream, at, SEEK_SET) != 0 ||
                read_tile_bytes(h, out, length, kTileBytes) != std::min<int64_t>(length, kTileBytes) ||
                length < kTileBytes)
                rc = RKL_RAISE(h, RKL_READFAIL, note);
            swap_words(out, kTileBytes);
        } else {
            std::vector<uint8_t> data(static_cast<size_t>(length));
            if (h->io_seek(h->stream, at, SEEK_SET) != 0 ||
                h->io_read(data.data(), 1, data.size(), h->stream) != data.size())
                rc = RKL_RAISE(h, RKL_READFAIL, note);
            else
                rc = decode_tile(h, data.data(), length, kind != 2 && reverse_bits(h), out);
        }
    }
    h->cur_line = tile + 1;
    s->tile_counter = tile + 2;
    return rc == 0 ? kTile * kTile : 0;
}

int cals_put_tile(RFILE *h, int count, void **buffers, void **) {
    static const char *note = "CALS/calputli";
    CalsSpecs *s = specs_of(h);
    if (s->cals_type != 2 || count < 1) return RKL_RAISE_R(h, RKL_UNSUP_CALS, note, 0);
    const auto *rows = static_cast<const unsigned char *>(buffers[0]);
    if (rows == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, note, 0);
    const int tile = h->cur_line;
    h->io_seek(h->stream, 0, SEEK_END);
    int rc;
    if (s->dtype == 1) {
        rc = write_bitmap_tile(h, rows);
    } else {
        const int32_t w = h->xsize, ht = h->ysize;
        rc = write_g4_tile(h, s, tile, rows);
        h->xsize = w;
        h->ysize = ht;
    }
    h->cur_line = tile + 1;
    // The tile layer takes a non-zero result as success.
    return rc == 0 ? kTile * kTile : 0;
}

}  // extern "C"

namespace cals {

// Line and tile slots of both opens; run-length tiles are read, whole
// tiles written.
const RklSlots kDataSlots = {
    .Get_line = cals_get_line,
    .Getrleline = cals_get_rle_line,
    .Putline = cals_putline,
    .Put_line = cals_put_line,
    .Putrleline = cals_put_rle_line,
    .Gettile = cals_get_tile,
};
const RklSlots kReadTileSlots = {.Getrletile = cals_get_rle_tile};
const RklSlots kWriteTileSlots = {.Puttile = cals_put_tile};

void free_data(CalsSpecs *s) {
    std::free(s->tile_offsets);
    std::free(s->tile_lengths);
    std::free(s->tile_kinds);
    s->tile_offsets = nullptr;
    s->tile_lengths = nullptr;
    s->tile_kinds = nullptr;
}

}  // namespace cals
