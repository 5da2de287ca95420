// TIFF strip and tile reading: stored rows of a strip or tile (decoded once
// per strip and kept), unpacking of every sample width, lines, interleaved
// lines, run-length lines, tiles and positioning.
#include "rastkit/src/formats/tiff/tiff.h"

#include "rastkit/src/codecs/ccitt/ccitt.h"
#include "rastkit/src/codecs/strip_codecs.h"
#include "rastkit/src/core/bilevel.h"
#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

constexpr const char *kGetLine = "TIFF/tifgetli";
constexpr const char *kGetTile = "TIFF/tifgetti";
constexpr const char *kRle = "TIFF/tifrle";
constexpr const char *kPos = "TIFF/tifpos";

int fail(RFILE *h, int word, const char *module, int line, const char *note) { return raise(h, word, module, line, note, 0); }
#define FAIL(h, word, module, note) fail((h), (word), (module), __LINE__, (note))

int64_t file_size(RFILE *h) {
    const int64_t pos = h->io_tell(h->stream);
    h->io_seek(h->stream, 0, SEEK_END);
    const int64_t size = h->io_tell(h->stream);
    h->io_seek(h->stream, pos, SEEK_SET);
    return size;
}

// Rows of strip (or tile) `index` within its plane that lie in the image:
// a tile's rows past the image are padding, never decoded.
int64_t rows_of(const TiffDirectory *d, int64_t index) {
    if (d->flags & kTdTiled) {
        const int64_t per_plane = int64_t{d->tiles_across} * d->tiles_down;
        const int64_t row = per_plane > 0 && d->tiles_across > 0 ? (index % per_plane) / d->tiles_across : 0;
        return std::clamp<int64_t>(int64_t{d->length} - row * d->tile_length, 0, d->tile_length);
    }
    const int64_t per_plane = (d->length + int64_t{d->rows_per_strip} - 1) / d->rows_per_strip;
    const int64_t in_plane = index % per_plane;
    return in_plane == per_plane - 1 ? d->rows_in_last : d->rows_per_strip;
}

// Byte-wise run of pixels of one stored row.
int64_t pixels_of(const TiffDirectory *d) { return (d->flags & kTdTiled) ? d->tile_width : d->width; }

// Undoes horizontal differencing (predictor 2) on `rows` rows, by sample.
void undo_predictor(const TiffDirectory *d, uint8_t *data, int64_t rows, int64_t row_bytes) {
    const int stride = d->planar == 2 ? 1 : d->samples;
    const int64_t samples = pixels_of(d) * stride;
    const bool mm = d->byte_order == 0x4D4D;
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t *p = data + r * row_bytes;
        if (d->bits[0] == 8) {
            for (int64_t i = stride; i < samples; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - stride]);
        } else if (d->bits[0] == 16) {
            auto get = [&](int64_t i) { return mm ? uint16_t(p[2 * i] << 8 | p[2 * i + 1]) : uint16_t(p[2 * i + 1] << 8 | p[2 * i]); };
            auto put = [&](int64_t i, uint16_t v) {
                if (mm) { p[2 * i] = uint8_t(v >> 8); p[2 * i + 1] = uint8_t(v); }
                else { p[2 * i] = uint8_t(v); p[2 * i + 1] = uint8_t(v >> 8); }
            };
            for (int64_t i = stride; i < samples; ++i) put(i, static_cast<uint16_t>(get(i) + get(i - stride)));
        } else if (d->bits[0] == 32) {
            auto get = [&](int64_t i) {
                const uint8_t *q = p + 4 * i;
                return mm ? (uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3])
                          : (uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]);
            };
            for (int64_t i = stride; i < samples; ++i) {
                const uint32_t v = get(i) + get(i - stride);
                uint8_t *q = p + 4 * i;
                if (mm) { q[0] = uint8_t(v >> 24); q[1] = uint8_t(v >> 16); q[2] = uint8_t(v >> 8); q[3] = uint8_t(v); }
                else { q[0] = uint8_t(v); q[1] = uint8_t(v >> 8); q[2] = uint8_t(v >> 16); q[3] = uint8_t(v >> 24); }
            }
        }
    }
}

// Runs of a CCITT line into MSB-first bytes (1 = black).
void runs_to_msb(const uint16_t *runs, int32_t count, int64_t width, uint8_t *out) {
    std::memset(out, 0, static_cast<size_t>((width + 7) / 8));
    int64_t pos = 0;
    for (int32_t i = 0; i < count && pos < width; ++i) {
        const int64_t end = std::min<int64_t>(width, pos + runs[i]);
        if (i & 1) {
            for (int64_t p = pos; p < end; ++p) out[p >> 3] |= static_cast<uint8_t>(0x80U >> (p & 7));
        }
        pos = end;
    }
}

// Loads strip or tile `index` of the directory into the plane's cache:
// stored rows, decoded, predictor undone.  Rows the data did not fill are
// not counted in `rows`.  false with the error word raised.
bool tif_read_tile_bytes(RFILE *h, TiffDirectory *d, int plane, int64_t index, const char *module) {
    TiffDirectory::Decoded &c = d->cache[plane];
    if (c.index == index) return true;
    c.index = static_cast<int32_t>(index);
    c.rows = 0;
    if (index < 0 || index >= d->strip_count || index >= d->offsets_given)
        return FAIL(h, RKL_READFAIL, module, "strip without an entry") != 0;
    const int64_t rows = rows_of(d, index);
    const int64_t rb = tiff::stored_row_bytes(d, pixels_of(d));
    const int64_t expected = rb * rows;
    const int64_t offset = d->offsets[static_cast<size_t>(index)];
    int64_t stored = index < d->counts_given ? d->byte_counts[static_cast<size_t>(index)] : 0;
    if (stored == 0 && d->compression == 1) stored = expected;
    if (d->file_bytes < 0 || writable(h)) d->file_bytes = file_size(h);
    const int64_t avail = std::max<int64_t>(0, d->file_bytes - h->data_offset - offset);
    if (offset < 8 || stored <= 0) return FAIL(h, RKL_READFAIL, module, "strip offset or byte count") != 0;
    stored = std::min(stored, avail);
    // A strip that holds no bytes in the file has nothing to decode.
    if (stored <= 0) return FAIL(h, RKL_READFAIL, module, "strip past the end of the file") != 0;
    // Compressed data never needs to be larger than the worst expansion of
    // its coder; anything beyond is not read.
    stored = std::min<int64_t>(stored, std::min<int64_t>(kTiffMaxStripBytes, expected * 2 + 4096));
    // Strips are read through a read-ahead block of at least 1 MB, so that
    // small consecutive strips cost one read between them.
    constexpr int64_t kReadAhead = int64_t{1} << 20;
    std::vector<uint8_t> &block = d->strip_in;
    const uint8_t *in_data = nullptr;
    if (stored > 0) {
        if (d->block_start < 0 || offset < d->block_start ||
            offset + stored > d->block_start + static_cast<int64_t>(d->block_bytes)) {
            const int64_t want = std::min(std::max(stored, kReadAhead), avail);
            if (block.size() < static_cast<size_t>(want)) block.resize(static_cast<size_t>(want));
            d->block_start = -1;
            if (h->io_seek(h->stream, h->data_offset + offset, SEEK_SET) != 0) return FAIL(h, RKL_READFAIL, module, "strip seek") != 0;
            d->block_bytes = h->io_read(block.data(), 1, static_cast<size_t>(want), h->stream);
            d->block_start = offset;
        }
        const int64_t at = offset - d->block_start;
        stored = std::min<int64_t>(stored, static_cast<int64_t>(d->block_bytes) - at);
        in_data = block.data() + at;
    }
    if (stored <= 0 || in_data == nullptr) return FAIL(h, RKL_READFAIL, module, "strip not in the file") != 0;
    std::vector<uint8_t> ccitt_in;
    const int comp = d->compression;
    // Never allocate more rows than the stored bytes can produce: a few
    // bytes that claim a huge strip get a small buffer (and fail the rows
    // they cannot fill).
    int64_t producible;
    if (comp == 1) producible = stored;
    else if (comp == 32773) producible = stored * 64 + 128;
    else if (comp == 5) producible = stored * 1400 + 4096;
    else producible = (stored * 8 + 1) * rb;
    // Only whole rows count, so a row the bytes cannot fill is never
    // allocated (one stored row of a wide tile may be hundreds of MB).
    const int64_t rows_alloc = std::min<int64_t>(rows, std::max<int64_t>(0, producible) / std::max<int64_t>(rb, 1));
    c.data.resize(static_cast<size_t>(rows_alloc * rb));
    if (comp == 2 || comp == 3 || comp == 4) {
        ccitt_in.assign(in_data, in_data + std::max<int64_t>(stored, 0));
        if (!(h->flags & kFlagLsbFirst)) cit_reverse_bits(ccitt_in.data(), ccitt_in.size());
        RasterDecodeState *s = nullptr;
        if (cit_new_decode_state(&s) != CIT_OK) return FAIL(h, RKL_MALLOC, module, "CCITT state") != 0;
        s->compressed = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(std::max<int64_t>(stored, 1))));
        if (s->compressed == nullptr) {
            cit_delete_decode_state(s);
            return FAIL(h, RKL_MALLOC, module, "CCITT strip") != 0;
        }
        std::memcpy(s->compressed, ccitt_in.data(), ccitt_in.size());
        s->compressed_length = static_cast<int32_t>(stored);
        const int kind = comp == 2 ? CIT_KIND_MH : comp == 3 ? CIT_KIND_G3 : CIT_KIND_G4;
        const int k = comp == 3 && (d->group3_options & 1) ? 0 : -1;
        int32_t rle_bytes = 0;
        // A coded tile holds all its rows (padding ones included): it is
        // decoded as coded, and only the rows inside the image are kept.
        const int64_t coded_rows = (d->flags & kTdTiled) ? int64_t{d->tile_length} : rows;
        const int32_t st = cit_decode_image(s, kind, static_cast<int32_t>(pixels_of(d)), static_cast<int32_t>(coded_rows), k, &rle_bytes);
        int64_t good = 0;
        for (int64_t r = 0; r < rows_alloc; ++r) {
            int32_t n = 0;
            const uint16_t *runs = cit_line_runs(s, static_cast<int32_t>(pixels_of(d)), static_cast<int32_t>(r), &n);
            if (runs == nullptr) break;
            runs_to_msb(runs, n, pixels_of(d), c.data.data() + r * rb);
            good = r + 1;
        }
        cit_delete_decode_state(s);
        c.rows = good;
        if (st != CIT_OK && good < rows) FAIL(h, RKL_READFAIL, module, "Bad Return from cit");
    } else {
        const RklStripCodec *codec = strip_codec(comp);
        if (codec == nullptr) return FAIL(h, RKL_UNSUP_TIFF, module, "tiff compression type") != 0;
        const int64_t got = codec->decode(in_data, std::max<int64_t>(stored, 0), c.data.data(), rb, rows_alloc, h);
        c.rows = got < 0 ? 0 : got;
        if (d->predictor == 2 && c.rows > 0) undo_predictor(d, c.data.data(), c.rows, rb);
    }
    if (tiff::ones_white(d)) {
        for (int64_t r = 0; r < c.rows; ++r) invert_bit_row(c.data.data() + r * rb, pixels_of(d));
    }
    h->last_error = 0;
    return true;
}

// Stored row `row` of strip or tile `index` of a plane, or null (error
// raised) when the data did not reach it.
const uint8_t *stored_row(RFILE *h, TiffDirectory *d, int plane, int64_t index, int64_t row, const char *module) {
    if (!tif_read_tile_bytes(h, d, plane, index, module)) return nullptr;
    const TiffDirectory::Decoded &c = d->cache[plane];
    if (row >= c.rows) {
        FAIL(h, RKL_READFAIL, module, "line not in the strip data");
        return nullptr;
    }
    return c.data.data() + row * tiff::stored_row_bytes(d, pixels_of(d));
}

// How the samples of a directory's stored rows become the samples a read
// delivers.
struct Unpack {
    int bits;     // stored bits a sample
    bool mm;      // big-endian file
    bool keep;    // samples under 8 bits stay unscaled
    bool narrow;  // samples of more than 8 bits give their high byte
};

Unpack unpack_of(const RFILE *h, const TiffDirectory *d) {
    const bool keep = (h->flags & kFlagRawSamples) != 0 || (d->flags & kTdColourMap) != 0;
    return {d->bits[0], d->byte_order == 0x4D4D, keep, tiff::delivered_bits(d) < d->bits[0]};
}

// Stored sample `i` of a row: 16- and 32-bit samples in the file's byte
// order, other widths a bit stream, most significant bit first, in both
// byte orders.
uint32_t stored_sample(const uint8_t *row, int bits, bool mm, int64_t i) {
    if (bits == 16) {
        const uint8_t *q = row + 2 * i;
        return mm ? uint32_t(q[0] << 8 | q[1]) : uint32_t(q[1] << 8 | q[0]);
    }
    if (bits == 32) {
        const uint8_t *q = row + 4 * i;
        return mm ? (uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3])
                  : (uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]);
    }
    int64_t bit = i * bits;
    uint32_t v = 0;
    for (int b = 0; b < bits; ++b, ++bit) v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1U);
    return v;
}

// Takes `n` samples, starting at sample `first`, every `stride` samples,
// from a stored row into `out` (byte, 16-bit or 32-bit samples as
// delivered, every `out_stride` samples).  Widths below 8 are shifted up to
// 8 bits unless kept; narrowed samples give their most significant 8 bits.
void tif_unpack_samples(const Unpack &u, const uint8_t *row, int64_t first, int stride, int64_t n, void *out, int out_stride) {
    if (u.bits == 8) {
        auto *o = static_cast<uint8_t *>(out);
        const uint8_t *p = row + first;
        if (stride == 1 && out_stride == 1) {
            std::memcpy(o, p, static_cast<size_t>(n));
        } else {
            for (int64_t i = 0; i < n; ++i) o[i * out_stride] = p[i * stride];
        }
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v = stored_sample(row, u.bits, u.mm, first + i * stride);
        if (u.bits < 8) static_cast<uint8_t *>(out)[i * out_stride] = static_cast<uint8_t>(u.keep ? v : v << (8 - u.bits));
        else if (u.narrow) static_cast<uint8_t *>(out)[i * out_stride] = static_cast<uint8_t>(v >> (u.bits - 8));
        else if (u.bits <= 16) static_cast<uint16_t *>(out)[i * out_stride] = static_cast<uint16_t>(v);
        else static_cast<uint32_t *>(out)[i * out_stride] = v;
    }
}

// Bilevel stored row (MSB-first bytes) into the library's packed form:
// 16-bit words, first pixel in bit 15.
void to_packed(const uint8_t *row, int64_t width, void *out) {
    const int64_t bytes = (width + 7) / 8;
    auto *o = static_cast<uint16_t *>(out);
    for (int64_t w = 0; w < (width + 15) / 16; ++w) {
        const uint8_t hi = row[2 * w];
        const uint8_t lo = 2 * w + 1 < bytes ? row[2 * w + 1] : 0;
        o[w] = static_cast<uint16_t>(hi << 8 | lo);
    }
}

// Reads plane `plane` (or, with plane -1, all samples interleaved) of image
// line `line` of an untiled directory into `out`.
bool read_line_into(RFILE *h, TiffDirectory *d, int plane, int64_t line, void *out, int out_stride) {
    const int64_t rps = d->rows_per_strip;
    const int64_t strip = line / rps, row = line % rps;
    const int64_t per_plane = (d->length + rps - 1) / rps;
    const Unpack u = unpack_of(h, d);
    const int sb = tiff::delivered_bytes(d);
    const int spp = d->samples;
    if (d->planar == 2 && spp > 1) {
        const int first = plane < 0 ? 0 : plane, last = plane < 0 ? spp - 1 : plane;
        for (int p = first; p <= last; ++p) {
            const uint8_t *r = stored_row(h, d, p, strip + p * per_plane, row, kGetLine);
            if (r == nullptr) return false;
            auto *o = static_cast<uint8_t *>(out) + (plane < 0 ? p * sb : 0);
            tif_unpack_samples(u, r, 0, 1, d->width, o, out_stride);
        }
        return true;
    }
    const uint8_t *r = stored_row(h, d, 0, strip, row, kGetLine);
    if (r == nullptr) return false;
    if (spp == 1 && d->bits[0] == 1) {
        to_packed(r, d->width, out);
        return true;
    }
    if (plane < 0) {
        if (d->bits[0] == 8 && out_stride == spp) {
            std::memcpy(out, r, static_cast<size_t>(d->width * spp));
            return true;
        }
        for (int p = 0; p < spp; ++p) tif_unpack_samples(u, r, p, spp, d->width, static_cast<uint8_t *>(out) + p * sb, out_stride);
        return true;
    }
    tif_unpack_samples(u, r, plane, spp, d->width, out, out_stride);
    return true;
}

// One plane line by compression (all share the strip loader, which decodes
// through the codec table or the CCITT decoders).
bool tif_read_raw_line(RFILE *h, TiffDirectory *d, void *dest) { return read_line_into(h, d, 0, h->cur_line, dest, 1); }
bool tif_read_ccitt_line(RFILE *h, TiffDirectory *d, void *dest) { return read_line_into(h, d, 0, h->cur_line, dest, 1); }
bool tif_read_lzw_line(RFILE *h, TiffDirectory *d, void *dest) { return read_line_into(h, d, 0, h->cur_line, dest, 1); }
bool tif_read_packbits_line(RFILE *h, TiffDirectory *d, void *dest) { return read_line_into(h, d, 0, h->cur_line, dest, 1); }

bool tif_read_plane_line(RFILE *h, TiffDirectory *d, void *dest) {
    switch (d->compression) {
        case 1: return tif_read_raw_line(h, d, dest);
        case 2: case 3: case 4: return tif_read_ccitt_line(h, d, dest);
        case 5: return tif_read_lzw_line(h, d, dest);
        case 32773: return tif_read_packbits_line(h, d, dest);
        default: return FAIL(h, RKL_UNSUP_TIFF, kGetLine, "tiff compression type") != 0;
    }
}

// Three (RGB) or four (CMYK) planes of the current line; null planes are
// skipped.
bool tif_read_rgb_line(RFILE *h, TiffDirectory *d, int count, void **buffers, int planes) {
    bool ok = true;
    for (int p = 0; p < planes && p < count && ok; ++p) {
        if (buffers[p] != nullptr) ok = read_line_into(h, d, p, h->cur_line, buffers[p], 1);
    }
    return ok;
}
bool tif_read_cmyk_line(RFILE *h, TiffDirectory *d, int count, void **buffers) { return tif_read_rgb_line(h, d, count, buffers, 4); }

// A one-bit line asked in three planes: each pixel gets one byte per plane.
// The packed line is read into a copy (it is not the caller's layout) and
// expanded by the core, each pixel's stored bit selecting its palette entry.
bool bit_line_in_three_planes(RFILE *h, TiffDirectory *d, void **buffers) {
    const int64_t width = std::max<int64_t>(d->width, h->xsize);
    std::vector<uint16_t> packed(static_cast<size_t>((width + 15) / 16), 0);
    if (!tif_read_plane_line(h, d, packed.data())) return false;
    const bool palette = (d->flags & kTdColourMap) != 0 && h->vlt_in != nullptr;
    rkl_bit_line_to_planes(h, packed.data(), static_cast<unsigned char *>(buffers[0]),
                           static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]),
                           h->xsize, palette && tiff::ones_white(d) ? 1 : 0);
    return true;
}

int finish_line(RFILE *h, int result) {
    ++h->cur_line;
    if (h->last_error != 0) {
        if (h->last_error != static_cast<uint32_t>(RKL_JPEGHW)) h->last_error = static_cast<uint32_t>(RKL_READFAIL);
        return 0;
    }
    return result;
}

}  // namespace

namespace tiff {
bool ones_white(const TiffDirectory *d) {
    if (d->samples != 1 || d->bits[0] != 1) return false;
    if (d->photometric == 1) return true;
    if (d->photometric != 3) return false;
    const unsigned char c0[3] = {static_cast<unsigned char>(d->colour_map[0] >> 8),
                                 static_cast<unsigned char>(d->colour_map[256] >> 8),
                                 static_cast<unsigned char>(d->colour_map[512] >> 8)};
    const unsigned char c1[3] = {static_cast<unsigned char>(d->colour_map[1] >> 8),
                                 static_cast<unsigned char>(d->colour_map[257] >> 8),
                                 static_cast<unsigned char>(d->colour_map[513] >> 8)};
    return second_colour_is_white(c0, c1);
}

const uint8_t *tile_row(RFILE *h, TiffDirectory *d, int64_t tile, int64_t row) {
    return stored_row(h, d, 0, tile, row, kRle);
}
}  // namespace tiff

extern "C" {

int tif_get_line(RFILE *h, int count, void **buffers) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || buffers == nullptr || count <= 0) return 0;
    void *dest = nullptr;
    for (int i = 0; i < count && dest == nullptr; ++i) dest = buffers[i];
    if (dest == nullptr) return 0;
    // The lines of a tiled image lie in its tiles: they come from the tile
    // row cache (its rows are not strips).
    if (d->flags & kTdTiled) return rkl_getline_from_tiles(h, count, buffers);
    if (h->cur_line < 0 || h->cur_line >= static_cast<int32_t>(d->length))
        return FAIL(h, RKL_PASTEND, kGetLine, "tif_get_line");
    h->last_error = 0;
    const int64_t line = h->cur_line;
    if (h->flags & kFlagInterleaving) {
        if (!read_line_into(h, d, -1, line, buffers[0], tiff::pixel_step(h, d))) return finish_line(h, 0);
        return finish_line(h, h->xsize);
    }
    if (d->samples == 1) {
        const bool three = count >= 3 && buffers[0] != nullptr && buffers[1] != nullptr && buffers[2] != nullptr;
        if (three && d->bits[0] == 1) return finish_line(h, bit_line_in_three_planes(h, d, buffers) ? h->xsize : 0);
        const uint32_t saved = h->flags;
        if (d->flags & kTdColourMap) h->flags |= kFlagRawSamples;
        const bool ok = tif_read_plane_line(h, d, buffers[0] != nullptr ? buffers[0] : dest);
        h->flags = (h->flags & ~kFlagRawSamples) | (saved & kFlagRawSamples);
        if (ok && three && d->bits[0] <= 8) {
            rkl_apply_vlt_line(h, static_cast<unsigned char *>(buffers[0]), static_cast<unsigned char *>(buffers[1]),
                               static_cast<unsigned char *>(buffers[2]), h->xsize);
        }
        return finish_line(h, ok ? h->xsize : 0);
    }
    if (d->samples == 3 || d->samples == 4) {
        if (d->photometric != 2 && d->photometric != 5 && d->photometric != 6)
            return finish_line(h, FAIL(h, RKL_UNSUP_TIFF, kGetLine, "Tiff RGB/CMYK"));
        const bool ok = d->photometric == 5 ? tif_read_cmyk_line(h, d, count, buffers) : tif_read_rgb_line(h, d, count, buffers, 3);
        return finish_line(h, ok ? h->xsize : 0);
    }
    return finish_line(h, FAIL(h, RKL_UNSUP_TIFF, kGetLine, "Tiff samp/pix"));
}

int tif_get_interleaved(RFILE *h, void *pixels) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || pixels == nullptr) return 0;
    if (h->cur_line < 0 || h->cur_line >= static_cast<int32_t>(d->length)) return FAIL(h, RKL_PASTEND, kGetLine, "tif_get_interleaved");
    if (d->samples != 1 && d->samples != 3 && d->samples != 4) return FAIL(h, RKL_UNSUP_TIFF, kGetLine, "Tiff samp/pix");
    h->last_error = 0;
    if (!read_line_into(h, d, d->samples == 1 ? 0 : -1, h->cur_line, pixels, tiff::pixel_step(h, d))) {
        h->last_error = static_cast<uint32_t>(RKL_READFAIL);
        return 0;
    }
    ++h->cur_line;
    return 1;
}

int tif_get_rle_line(RFILE *h, int, void **buffers) {
    if (rkl_check_line_read(h) != 0) return 0;
    TiffDirectory *d = tiff::active(h);
    if (h->flags & kFlagSquetch) return FAIL(h, RKL_UNSUP_TIFF, kRle, "No squetch for RLE lines");
    if (d->samples != 1 || d->bits[0] != 1) return FAIL(h, RKL_UNSUP_TIFF, kRle, "No RLE line this file");
    // tiled files: the core's run lines from the tile row cache
    if (h->flags & kFlagTiled) return trv_getrleline(h, buffers != nullptr ? buffers[0] : nullptr) != 0 ? 1 : 0;
    auto *runs = static_cast<uint16_t *>(buffers != nullptr ? buffers[0] : nullptr);
    const int64_t capacity = h->rle_size / 2;
    if (runs == nullptr || capacity < 2) {
        h->rle_size += 128;
        return FAIL(h, RKL_RLEBUFSMALL, kRle, "run buffer");
    }
    const int64_t rps = d->rows_per_strip;
    const uint8_t *row = stored_row(h, d, 0, h->cur_line / rps, h->cur_line % rps, kRle);
    if (row == nullptr) {
        h->last_error = static_cast<uint32_t>(RKL_READFAIL);
        return 0;
    }
    int64_t n = 0, done = 0;
    bool black = false;
    int64_t run = 0;
    auto emit = [&](int64_t length) {
        while (length > 32767) {
            if (n + 2 > capacity) return false;
            runs[n++] = 32767;
            runs[n++] = 0;
            length -= 32767;
        }
        if (n + 1 > capacity) return false;
        runs[n++] = static_cast<uint16_t>(length);
        return true;
    };
    bool fits = true;
    for (int64_t x = 0; x < d->width && fits; ++x) {
        const bool bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (bit != black) {
            fits = emit(run);
            done = x;
            run = 0;
            black = bit;
        }
        ++run;
    }
    if (fits) fits = emit(run);
    if (fits && (n & 1) == 0) {
        if (n + 1 > capacity) fits = false;
        else runs[n++] = 0;
    }
    if (!fits) {
        h->rle_size = static_cast<int32_t>(done > 0 ? n * 2 * d->width / done + 128 : h->rle_size + 128);
        return FAIL(h, RKL_RLEBUFSMALL, kRle, "run buffer");
    }
    h->rle_size = static_cast<int32_t>(n * 2);
    ++h->cur_line;
    return 1;
}

int tif_get_tile(RFILE *h, int count, void **buffers, int *) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || !(d->flags & kTdTiled)) return FAIL(h, RKL_UNTILEDFILE, kGetTile, "tif_get_tile");
    const int64_t per_plane = int64_t{d->tiles_across} * d->tiles_down;
    const int64_t tile = h->cur_line;
    if (tile < 0 || tile >= per_plane) return FAIL(h, RKL_PASTEND, kGetTile, "tif_get_tile");
    h->last_error = 0;
    const Unpack u = unpack_of(h, d);
    const int spp = d->samples;
    // The tile as the handle shows it: rows and columns past the image
    // (beyond the shown sides) are padding and are not delivered.
    const int64_t tw = d->shown_tile_width != 0 ? d->shown_tile_width : d->tile_width;
    const int64_t tl = d->shown_tile_length != 0 ? d->shown_tile_length : d->tile_length;
    const int64_t out_row = tile_row_bytes(h, tw);
    const bool interleave = (h->flags & kFlagInterleaving) != 0;
    const int sb = tiff::delivered_bytes(d);
    const int step = tiff::pixel_step(h, d);
    const bool bilevel = spp == 1 && d->bits[0] == 1;
    // A bilevel tile row is 16-bit words (as lines are) in a row of
    // tile width / 8 bytes: only whole words fit.
    if (bilevel && tw % 16 != 0) return FAIL(h, RKL_TILESIZE, kGetTile, "bilevel tile width not a multiple of 16");
    // Rows of this tile inside the image (an edge tile has fewer).
    const int64_t inside = rows_of(d, tile);
    for (int64_t r = 0; r < tl && r < inside; ++r) {
        if (spp == 1 || d->planar != 2) {
            const uint8_t *row = stored_row(h, d, 0, tile, r, kGetTile);
            if (row == nullptr) return FAIL(h, RKL_READFAIL, kGetTile, "tile data");
            if (bilevel) {
                if (buffers[0] != nullptr) to_packed(row, tw, static_cast<uint8_t *>(buffers[0]) + r * out_row);
                continue;
            }
            if (interleave) {
                if (buffers[0] == nullptr) continue;
                for (int p = 0; p < spp; ++p)
                    tif_unpack_samples(u, row, p, spp, tw, static_cast<uint8_t *>(buffers[0]) + r * out_row + p * sb, step);
                continue;
            }
            for (int p = 0; p < spp && p < count; ++p) {
                if (buffers[p] != nullptr) tif_unpack_samples(u, row, p, spp, tw, static_cast<uint8_t *>(buffers[p]) + r * out_row, 1);
            }
        } else {
            for (int p = 0; p < spp; ++p) {
                void *dst = interleave ? buffers[0] : (p < count ? buffers[p] : nullptr);
                if (dst == nullptr) continue;
                const uint8_t *row = stored_row(h, d, p, tile + p * per_plane, r, kGetTile);
                if (row == nullptr) return FAIL(h, RKL_READFAIL, kGetTile, "tile data");
                if (interleave) tif_unpack_samples(u, row, 0, 1, tw, static_cast<uint8_t *>(dst) + r * out_row + p * sb, step);
                else tif_unpack_samples(u, row, 0, 1, tw, static_cast<uint8_t *>(dst) + r * out_row, 1);
            }
        }
    }
    h->cur_line = static_cast<int32_t>(tile + 1);
    return 1;
}

int tif_seek(RFILE *h, int line) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr) return 1;
    // A strip being written goes out before the position moves: lines
    // written later start a new strip, and a handle that reads back finds
    // the lines it wrote.
    if (!(h->flags & kFlagTiled) && !tiff::flush_pending_strip(h)) return 1;
    if (h->flags & kFlagTiled) {
        h->cur_line = line;
        return 0;
    }
    if (line < 0 || line >= static_cast<int32_t>(d->length)) return raise(h, RKL_PASTEND, kPos, __LINE__, "tiff seek", 1);
    h->cur_line = line;
    return 0;
}

void tif_rewind(RFILE *h) {
    if (!(h->flags & kFlagTiled)) tiff::flush_pending_strip(h);
    h->cur_line = 0;
}

int tif_randomize(RFILE *) { return 0; }

int tif_image_offset(RFILE *) { return 8; }

}  // extern "C"
