// TIFF run-length tiles and lines written from runs, copying between TIFF
// handles, and precompressed strip data.
#include "rastkit/src/formats/tiff/tiff.h"

#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstring>

using namespace rastkit;

namespace {

constexpr const char *kRle = "TIFF/tifrle";

// Runs of one bilevel row of `width` pixels (MSB-first bytes): white first,
// none longer than 32767, an odd count.  false when `capacity` runs do not
// hold them.
bool row_runs(const uint8_t *row, int64_t width, uint16_t *runs, int64_t capacity, int64_t *count) {
    int64_t n = 0, run = 0;
    bool black = false;
    // Appends one run and returns false when it would not fit in `capacity`. A length over 32767
    // is split with an empty run of the other colour between the parts, so the alternation holds:
    // 40000 becomes 32767, 0, 7233.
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
    for (int64_t x = 0; x < width; ++x) {
        // Pixel 10 lies in byte 1 at bit 5, because the leftmost pixel of a byte is its highest
        // bit.
        const bool bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
        // A row that begins with black closes an empty white run here, which gives the leading 0
        // that keeps white first.
        if (bit != black) {
            if (!emit(run)) return false;
            run = 0;
            black = bit;
        }
        ++run;
    }
    // The run that reaches the right edge has no colour change after it, so it is closed here; a
    // width of 0 yields the single run 0.
    if (!emit(run)) return false;
    // An even count means the row ended in black. A closing empty white run makes it odd: 5 white
    // and 3 black pixels give 5, 3, 0.
    if ((n & 1) == 0) {
        if (n + 1 > capacity) return false;
        runs[n++] = 0;
    }
    *count = n;
    return true;
}

// Writes precompressed data as the image's one strip.
int tif_put_comp_data(RFILE *h, const unsigned char *data, int64_t bytes) {
    // only handles the TIFF set-up made (their specs are TIFF directories)
    if (h->Wrt_hdr != tif_write_header) return raise(h, RKL_UNSUP_TIFF, "TIFF/tifputli", __LINE__, "not a TIFF handle", 1);
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr) return raise(h, RKL_NOTWRITABLE, "TIFF/tifputli", __LINE__, "no directory", 1);
    if (!d->layout_done && tif_compute_layout(h, d) != 0) return 1;
    if (d->strip_count != 1) return raise(h, RKL_UNSUP_TIFF, "TIFF/tifputli", __LINE__, "precompressed data needs one strip", 1);
    h->io_seek(h->stream, 0, SEEK_END);
    // Offsets in the directory count from the start of the TIFF data, which is `data_offset` bytes
    // into the stream.
    int64_t pos = h->io_tell(h->stream) - h->data_offset;
    // Keeps the strip at an even offset: an end at 1001 gets one zero byte and the strip starts at
    // 1002.
    if (pos & 1) {
        const uint8_t zero = 0;
        if (h->io_write(&zero, 1, 1, h->stream) != 1) return raise(h, RKL_WRITEFAIL, "TIFF/tifputli", __LINE__, "strip", 1);
        ++pos;
    }
    if (pos + bytes > 0xFFFFFFFFLL) return raise(h, RKL_WRITEFAIL, "TIFF/tifputli", __LINE__, "file past 4 GB", 1);
    if (bytes > 0 && h->io_write(data, 1, static_cast<size_t>(bytes), h->stream) != static_cast<size_t>(bytes))
        return raise(h, RKL_WRITEFAIL, "TIFF/tifputli", __LINE__, "short strip write", 1);
    // Recorded after the data is written, so a failed write leaves the old entries in place.
    d->offsets[0] = static_cast<uint32_t>(pos);
    d->byte_counts[0] = static_cast<uint32_t>(bytes);
    d->flags |= kTdStripsChanged;
    h->flags |= 0x80000;
    return 0;
}

// The first three entries are empty; just the one for precompressed data is served. The format
// table reaches it through tif_tile_access.
const RasterTileFormatAccess kAccess = {nullptr, nullptr, nullptr, tif_put_comp_data};

}  // namespace

namespace tiff {
void install_extra_slots(RFILE *h) {
    h->Getline16 = tif_getline16;
    h->Putline16 = tif_putline16;
    h->Gettile16 = tif_get_tile16;
    h->Puttile16 = tif_put_tile16;
    h->Getrletile = tif_get_rle_tile;
    h->Putrleline = tif_put_rle_line;
    h->copydata = tif_copy_data;
    h->init_std_hdr = tif_init_std_hdr;
}
}  // namespace tiff

const RasterTileFormatAccess *tif_tile_access() { return &kAccess; }

extern "C" {

// ---- 16-bit samples ------------------------------------------------------------
// Images of one band of 9 to 16 bits a sample move through the 16-bit line
// and tile exports as 16-bit values (the ordinary exports carry the same
// values); other depths are refused.
namespace {
bool sixteen_bit(RFILE *h) {
    const TiffDirectory *d = tiff::active(h);
    return d != nullptr && d->samples == 1 && d->bits[0] > 8 && d->bits[0] <= 16;
}
}  // namespace

int tif_getline16(RFILE *h, int count, void **buffers) {
    if (!sixteen_bit(h)) return raise(h, RKL_BADFORMAT, "TIFF/tifgetli", __LINE__, "no 16-bit samples", 0);
    // Goes through the handle's slot, so the installed line reader does the work, whereas the
    // write side calls tif_put_line directly.
    return h->Getline(h, count, buffers);
}

int tif_putline16(RFILE *h, int count, void **buffers) {
    if (!sixteen_bit(h)) return raise(h, RKL_BADFORMAT, "TIFF/tifputli", __LINE__, "no 16-bit samples", 0);
    return tif_put_line(h, count, buffers);
}

int tif_get_tile16(RFILE *h, void *buffer, int *result) {
    if (!sixteen_bit(h)) return raise(h, RKL_BADFORMAT, "TIFF/tifgetti", __LINE__, "no 16-bit samples", 0);
    void *bufs[1] = {buffer};
    return tif_get_tile(h, 1, bufs, result);
}

int tif_put_tile16(RFILE *h, void *buffer) {
    if (!sixteen_bit(h)) return raise(h, RKL_BADFORMAT, "TIFF/tifputti", __LINE__, "no 16-bit samples", 0);
    void *bufs[1] = {buffer};
    return tif_put_tile(h, 1, bufs, nullptr);
}

// Delivers the tile numbered `cur_line` as runs, row after row, and moves on to the next tile on
// success. `rle_size` is the buffer size in bytes on entry and the bytes used on return, so a
// caller must set it again before the next tile.
int tif_get_rle_tile(RFILE *h, int, void **buffers, int *) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || d->samples != 1 || d->bits[0] != 1)
        return raise(h, RKL_UNSUP_TIFF, kRle, __LINE__, "tiff rle is for binary only", 0);
    if (!(d->flags & kTdTiled)) return raise(h, RKL_UNTILEDFILE, kRle, __LINE__, "tif_get_rle_tile", 0);
    const int64_t tile = h->cur_line;
    const int64_t per_plane = int64_t{d->tiles_across} * d->tiles_down;
    if (tile < 0 || tile >= per_plane) return raise(h, RKL_PASTEND, kRle, __LINE__, "tif_get_rle_tile", 0);
    auto *runs = static_cast<uint16_t *>(buffers != nullptr ? buffers[0] : nullptr);
    const int64_t capacity = h->rle_size / 2;
    if (runs == nullptr) return raise(h, RKL_NOOUTBUF, kRle, __LINE__, "tif_get_rle_tile", 0);
    // rows inside the image, pixels inside the image
    const int64_t col = tile % d->tiles_across, row0 = tile / d->tiles_across;
    // Tiles at the bottom and right edges are cut to the image: with 600 rows and tiles of 256,
    // the third row of tiles has 600 - 512 = 88 rows.
    const int64_t rows = std::min<int64_t>(d->tile_length, int64_t{d->length} - row0 * d->tile_length);
    const int64_t width = std::min<int64_t>(d->tile_width, int64_t{d->width} - col * d->tile_width);
    int64_t used = 0;
    for (int64_t r = 0; r < rows; ++r) {
        const uint8_t *row = tiff::tile_row(h, d, tile, r);
        if (row == nullptr) return raise(h, RKL_READFAIL, kRle, __LINE__, "tile data", 0);
        int64_t n = 0;
        if (!row_runs(row, width, runs + used, capacity - used, &n)) {
            // Suggests a size from the average so far: 100 runs after 4 of 64 rows give 200 * 64 /
            // 4 + 128 = 3328 bytes. With no finished row to average, the old size grows by 128.
            // `cur_line` stays, so the same tile can be asked for again.
            h->rle_size = static_cast<int32_t>(r > 0 ? used * 2 * rows / r + 128 : h->rle_size + 128);
            return raise(h, RKL_RLEBUFSMALL, kRle, __LINE__, "run buffer", 0);
        }
        used += n;
    }
    h->rle_size = static_cast<int32_t>(used * 2);
    h->cur_line = static_cast<int32_t>(tile + 1);
    return 1;
}

int tif_put_rle_line(RFILE *h, int, void **buffers) {
    if (h->flags & kFlagSquetch) return raise(h, RKL_UNSUP_TIFF, kRle, __LINE__, "NO squetch for RLE lines", 0);
    if (h->flags & kFlagTiled) return raise(h, RKL_UNSUP_TIFF, kRle, __LINE__, "No RLE line for Tiled files", 0);
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || buffers == nullptr || buffers[0] == nullptr) return raise(h, RKL_BADVALUE, kRle, __LINE__, "runs", 0);
    if (d->samples != 1 || (d->bits[0] != 1 && d->bits[0] != 0) || h->bits != 1)
        return raise(h, RKL_UNSUP_TIFF, kRle, __LINE__, "RLE line not implemented", 0);
    // runs (of the caller's buffer size) into a packed line, then the
    // line writer
    const auto *runs = static_cast<const uint16_t *>(buffers[0]);
    const int64_t n = h->rle_size / 2;
    // Works on a copy, because runs may be appended and the caller's buffer must stay unchanged; a
    // negative size counts as no runs.
    std::vector<uint16_t> copy(runs, runs + std::max<int64_t>(n, 0));
    int64_t sum = 0;
    for (uint16_t r : copy) sum += r;
    // rkl_rle_to_packed is given the width but no run count, so the runs have to cover the line.
    // The added pair carries the last run's colour to the edge: 5, 3, 2 on a 16-pixel line becomes
    // 5, 3, 2, 0, 6, where the 0 keeps the alternation.
    if (sum < h->xsize) copy.push_back(static_cast<uint16_t>(0)), copy.push_back(static_cast<uint16_t>(std::min<int64_t>(h->xsize - sum, 65535)));
    // Whole 16-bit words plus one spare: 1730 pixels take 109 words and get 110.
    std::vector<uint16_t> packed(static_cast<size_t>((h->xsize + 15) / 16) + 1, 0);
    rkl_rle_to_packed(h->xsize, copy.data(), packed.data());
    void *bufs[1] = {packed.data()};
    return tif_put_line(h, 1, bufs) != 0 ? h->xsize : 0;
}

// Prepares `dst` for an image like the one active in `src`, with the same size, samples,
// compression and strip or tile shape, which tif_copy_data relies on to move blocks undecoded.
int tif_init_std_hdr(RFILE *dst, RFILE *src) {
    TiffDirectory *s = tiff::active(src), *t = tiff::active(dst);
    if (s == nullptr || t == nullptr) return 1;
    tiff::tif_copy_settings(t, s);
    t->flags &= ~kTdCopied;
    t->width = s->width;
    t->length = s->length;
    t->subfile_type = 0;
    // tif_copy_settings keeps a strip height only when it is 0xFFFFFFFF, so the source's own value
    // is put back; otherwise the strip counts could differ and tif_copy_data would refuse.
    t->rows_per_strip = s->flags & kTdTiled ? 0 : s->rows_per_strip;
    dst->xsize = src->xsize;
    dst->ysize = src->ysize;
    dst->bands = src->bands;
    dst->bits = src->bits;
    tiff::set_compression_kind(dst, t->compression);
    if (s->flags & kTdTiled) {
        dst->flags |= kFlagTiled;
        rkl_set_tiling(dst, static_cast<int>(s->tile_width), static_cast<int>(s->tile_length));
    }
    // Comes last, because tif_get_format reads the samples, bits and compression from the
    // directory just filled.
    dst->dtype = tif_get_format(dst);
    return 0;
}

// Copies the stored strips or tiles byte for byte, without decoding, so both directories must
// describe the same layout and coding.
int tif_copy_data(RFILE *src, RFILE *dst) {
    TiffDirectory *s = tiff::active(src), *t = tiff::active(dst);
    if (s == nullptr || t == nullptr) return 1;
    if (!(dst->flags & kFlagHeaderWritten) && tif_write_header(dst) != 0) return 1;
    if (t->strip_count != s->strip_count) return raise(dst, RKL_BADFORMAT, "TIFF/tifmulti", __LINE__, "layouts differ", 1);
    std::vector<uint8_t> block(1024);
    for (int32_t i = 0; i < s->strip_count; ++i) {
        if (static_cast<uint32_t>(i) >= s->offsets_given) break;
        int64_t left = i < static_cast<int32_t>(s->counts_given) ? s->byte_counts[static_cast<size_t>(i)] : 0;
        dst->io_seek(dst->stream, 0, SEEK_END);
        int64_t pos = dst->io_tell(dst->stream) - dst->data_offset;
        if (pos & 1) {
            const uint8_t zero = 0;
            dst->io_write(&zero, 1, 1, dst->stream);
            ++pos;
        }
        // Each handle adds its own `data_offset`, as either TIFF may start inside a larger stream.
        if (src->io_seek(src->stream, src->data_offset + int64_t{s->offsets[static_cast<size_t>(i)]}, SEEK_SET) != 0)
            return raise(src, RKL_READFAIL, "TIFF/tifmulti", __LINE__, "strip", 1);
        int64_t written = 0;
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, 1024));
            const size_t got = src->io_read(block.data(), 1, want, src->stream);
            if (got == 0) break;
            if (dst->io_write(block.data(), 1, got, dst->stream) != got)
                return raise(dst, RKL_WRITEFAIL, "TIFF/tifmulti", __LINE__, "strip", 1);
            written += static_cast<int64_t>(got);
            left -= static_cast<int64_t>(got);
        }
        t->offsets[static_cast<size_t>(i)] = static_cast<uint32_t>(pos);
        t->byte_counts[static_cast<size_t>(i)] = static_cast<uint32_t>(written);
    }
    t->flags |= kTdStripsChanged;
    dst->flags |= 0x80000;
    dst->io_flush(dst->stream);
    return 0;
}

}  // extern "C"
