// TIFF writing: the write set-up, the strip or tile layout, strips and tiles
// coded and appended as they complete, directories written and linked, and
// the strip arrays patched when an image is finished.  Files are written in
// Intel byte order; the first directory follows the 8-byte header.
#include "rastkit/src/formats/tiff/tiff.h"
#include "rastkit/src/core/bilevel.h"

#include "rastkit/src/codecs/ccitt/ccitt.h"
#include "rastkit/src/codecs/strip_codecs.h"
#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

constexpr const char *kPut = "TIFF/tifputli";
constexpr const char *kPutTile = "TIFF/tifputti";
constexpr const char *kWrtHd = "TIFF/tifwrthd";

// Stores byte by byte, low byte first, so the result does not depend on the host's byte order.
// This matches the "II" mark that tif_open_write puts in the header.
void le16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void le32(uint8_t *p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }

// A failed write marks the handle, so that the file is not left behind
// looking like an image.
bool write_at(RFILE *h, int64_t pos, const void *data, size_t n) {
    // `pos` is relative to `data_offset`, like the offsets stored in the file. A call with n == 0
    // succeeds after the seek alone, which tif_write_directory needs when a directory has no
    // out-of-line values.
    const bool ok = h->io_seek(h->stream, h->data_offset + pos, SEEK_SET) == 0 &&
                    (n == 0 || h->io_write(data, 1, n, h->stream) == n);
    if (!ok) h->flags |= kFlagWriteFailed;
    return ok;
}

// Position (relative to the data offset) of the end of the data.
int64_t end_pos(RFILE *h) {
    // This leaves the stream at its end. Nothing may rely on the stream position afterwards, which
    // is why write_at seeks before each write.
    h->io_seek(h->stream, 0, SEEK_END);
    return h->io_tell(h->stream) - h->data_offset;
}

// Unlike the reader's version, a tile counts all its rows here, padding included, because tiles
// are coded whole. For strips the index is first reduced to its place within the plane. With 200
// lines at 81 rows a strip there are 3 strips a plane, so index 5 gives 5 % 3 = 2, the last one,
// and its 38 rows.
int64_t rows_of(const TiffDirectory *d, int64_t index) {
    if (d->flags & kTdTiled) return d->tile_length;
    const int64_t per_plane = (d->length + int64_t{d->rows_per_strip} - 1) / d->rows_per_strip;
    return index % per_plane == per_plane - 1 ? d->rows_in_last : d->rows_per_strip;
}
int64_t pixels_of(const TiffDirectory *d) { return (d->flags & kTdTiled) ? d->tile_width : d->width; }
// `strip_count` covers all planes when samples are stored in separate planes, so it is divided
// back here. Strip s of plane p then has the index s + p * per_plane(d).
int64_t per_plane(const TiffDirectory *d) {
    return d->planar == 2 && d->samples > 1 ? d->strip_count / d->samples : d->strip_count;
}

// A byte sample widened to `bits` bits by repeating its bits (255 becomes
// the largest value, and the top byte reads back as the byte).
uint32_t widen(uint32_t v, int bits) {
    // The byte is laid down at falling shifts until the width is filled, and the last copy may be
    // cut short. For 12 bits the shifts are 4 and -4: 0xAB becomes 0xAB0 | 0x00A = 0xABA, and 255
    // becomes 0xFFF.
    uint32_t out = 0;
    for (int shift = bits - 8; shift > -8; shift -= 8) out |= shift >= 0 ? v << shift : v >> -shift;
    return out;
}

// Puts `n` samples from `in` (bytes, 16-bit or 32-bit samples, every
// `in_stride`) into a stored row at sample `first`, every `stride`.  With
// `bytes_in` the caller's samples are bytes, widened to samples of more
// than 8 bits.
void insert(uint8_t *row, int bits, bool bytes_in, int64_t first, int stride, int64_t n, const void *in, int in_stride) {
    // Byte samples need no conversion. `row + first` addresses a sample directly only because one
    // sample is one byte here.
    if (bits == 8) {
        const auto *s = static_cast<const uint8_t *>(in);
        if (stride == 1 && in_stride == 1) std::memcpy(row + first, s, static_cast<size_t>(n));
        else for (int64_t i = 0; i < n; ++i) row[first + i * stride] = s[i * in_stride];
        return;
    }
    auto value = [&](int64_t i) -> uint32_t {
        const int64_t at = i * in_stride;
        // The order of these tests decides how the caller's memory is read. Widths under 8 are
        // always one byte a sample, whatever `bytes_in` says, and only wider samples may come as
        // 16-bit or 32-bit values.
        if (bits < 8) return static_cast<const uint8_t *>(in)[at];
        if (bytes_in) return widen(static_cast<const uint8_t *>(in)[at], bits);
        if (bits <= 16) return static_cast<const uint16_t *>(in)[at];
        return static_cast<const uint32_t *>(in)[at];
    };
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v = value(i);
        const int64_t k = first + i * stride;
        if (bits == 16) {
            le16(row + 2 * k, v);
        } else if (bits == 32) {
            le32(row + 4 * k, v);
        } else {
            // Other widths form a bit stream, most significant bit first, which is how
            // stored_sample reads them. Sample 3 of a 4-bit row starts at bit 12, so its first bit
            // goes to byte 1 under mask 0x08.
            int64_t bit = k * bits;
            for (int b = bits - 1; b >= 0; --b, ++bit) {
                const uint8_t mask = static_cast<uint8_t>(0x80U >> (bit & 7));
                // Zero bits are cleared explicitly, so storing a line over an earlier one leaves
                // none of the old bits behind. Bits of `v` above the sample width are dropped.
                if ((v >> b) & 1U) row[bit >> 3] |= mask;
                else row[bit >> 3] &= static_cast<uint8_t>(~mask);
            }
        }
    }
}

// Horizontal differencing by sample, from the end of each row (on the
// library's own copy of the rows).
void apply_predictor(const TiffDirectory *d, uint8_t *data, int64_t rows, int64_t rb, int stride) {
    const int64_t samples = pixels_of(d) * stride;
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t *p = data + r * rb;
        if (d->bits[0] == 8) {
            // Running from the end keeps p[i - stride] at its original value until it has been
            // subtracted. Samples 10, 12, 15 become 10, 2, 3; from the front, the last would be
            // taken from the 2 already stored and give 13. The first `stride` samples of a row
            // stay as they are, as the starting values for undo_predictor.
            for (int64_t i = samples - 1; i >= stride; --i) p[i] = static_cast<uint8_t>(p[i] - p[i - stride]);
        } else if (d->bits[0] == 16) {
            for (int64_t i = samples - 1; i >= stride; --i) {
                // Both operands are assembled low byte first, because insert stored them that way.
                // The subtraction wraps modulo 65536, and the wrapping addition in undo_predictor
                // reverses it.
                const uint16_t a = uint16_t(p[2 * i] | p[2 * i + 1] << 8), b = uint16_t(p[2 * (i - stride)] | p[2 * (i - stride) + 1] << 8);
                le16(p + 2 * i, static_cast<uint16_t>(a - b));
            }
        } else if (d->bits[0] == 32) {
            auto get = [&](int64_t i) { const uint8_t *q = p + 4 * i; return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24; };
            for (int64_t i = samples - 1; i >= stride; --i) le32(p + 4 * i, get(i) - get(i - stride));
        }
    }
}

// Codes `rows` stored rows and appends them as strip or tile `index`.
bool write_chunk(RFILE *h, TiffDirectory *d, int64_t index, uint8_t *data, int64_t rows, const char *module) {
    // Padding columns of a tile are part of its stored rows, so the row size comes from the tile
    // width and not from the image width.
    const int64_t rb = tiff::stored_row_bytes(d, pixels_of(d));
    const int comp = d->compression;
    std::vector<uint8_t> out;
    const uint8_t *bytes = data;
    int64_t n = rb * rows;
    if (comp == 2 || comp == 3 || comp == 4) {
        RasterDecodeState *s = nullptr;
        if (cit_new_decode_state(&s) != CIT_OK) return raise(h, RKL_MALLOC, module, __LINE__, "CCITT state", 0) != 0;
        const int kind = comp == 2 ? CIT_KIND_MH : comp == 3 ? CIT_KIND_G3 : CIT_KIND_G4;
        const int64_t w = pixels_of(d);
        // The line coder takes packed 16-bit words with the first pixel in bit 15, while stored
        // rows are bytes. A 20-pixel row takes two words: the second has stored byte 2 in its high
        // half and, with no byte 3 in the row, zero in its low half.
        std::vector<uint16_t> packed(static_cast<size_t>((w + 15) / 16));
        const uint8_t *coded = nullptr;
        int32_t coded_bytes = 0;
        bool ok = true;
        for (int64_t r = 0; r < rows && ok; ++r) {
            const uint8_t *row = data + r * rb;
            for (int64_t k = 0; k < (w + 15) / 16; ++k)
                packed[static_cast<size_t>(k)] = static_cast<uint16_t>(row[2 * k] << 8 | (2 * k + 1 < rb ? row[2 * k + 1] : 0));
            ok = cit_encode_packed_line(s, kind, packed.data(), static_cast<int32_t>(w), static_cast<int32_t>(rows),
                                        static_cast<int32_t>(r), 0, 1, &coded, &coded_bytes) == CIT_OK;
        }
        // `coded` is replaced by each call, so the pointer and length of the last row's call
        // describe the result. The bytes are copied to `out` before the state is deleted, so
        // nothing afterwards depends on the state's storage.
        if (ok && coded != nullptr) out.assign(coded, coded + coded_bytes);
        cit_delete_decode_state(s);
        if (!ok || coded == nullptr) return raise(h, RKL_MALLOC, module, __LINE__, "CCITT coding", 0) != 0;
        bytes = out.data();
        n = static_cast<int64_t>(out.size());
    } else {
        // Tag 317 is written under this same condition in tif_build_entries. The two must change
        // together, or readers would undo a differencing that was not applied, or miss one that
        // was. With separate planes the neighbour is the previous sample, otherwise the same
        // sample of the previous pixel.
        if (d->predictor == 2 && comp == 5) apply_predictor(d, data, rows, rb, d->planar == 2 ? 1 : d->samples);
        if (comp != 1) {
            const RklStripCodec *codec = strip_codec(comp);
            if (codec == nullptr) return raise(h, RKL_UNSUP_TIFF, module, __LINE__, "tiff compression type", 0) != 0;
            if (!codec->encode(data, rb, rows, out, comp == 5 ? &d->lzw : nullptr, h)) return false;
            bytes = out.data();
            n = static_cast<int64_t>(out.size());
        }
    }
    // The check comes before the first write to the file, and it also guards the direct indexing
    // of `offsets` and `byte_counts` below.
    if (index < 0 || index >= d->strip_count) return raise(h, RKL_PASTEND, module, __LINE__, "strip index", 0) != 0;
    int64_t pos = end_pos(h);
    // TIFF wants data to begin on an even offset. If the file ends at 1001, a zero byte goes there
    // and the strip starts at 1002.
    if (pos & 1) {
        const uint8_t zero = 0;
        if (!write_at(h, pos, &zero, 1)) return raise(h, RKL_WRITEFAIL, module, __LINE__, "strip", 0) != 0;
        ++pos;
    }
    // Offsets in this format are 32 bits wide, so a chunk whose end would lie beyond that range is
    // refused before any of it is written.
    if (pos + n > 0xFFFFFFFFLL) return raise(h, RKL_WRITEFAIL, module, __LINE__, "file past 4 GB", 0) != 0;
    if (!write_at(h, pos, bytes, static_cast<size_t>(n))) return raise(h, RKL_WRITEFAIL, module, __LINE__, "short strip write", 0) != 0;
    // The position and size are recorded in memory here; they reach the file through
    // tif_patch_strip_arrays. Data is appended at the end of the file each time, so a strip
    // written twice has its entry moved to the newer copy and the older bytes are no longer
    // referred to.
    d->offsets[static_cast<size_t>(index)] = static_cast<uint32_t>(pos);
    d->byte_counts[static_cast<size_t>(index)] = static_cast<uint32_t>(n);
    d->flags |= kTdStripsChanged;
    // A handle that reads back what it writes decodes this strip afresh.
    for (auto &c : d->cache)
        if (c.index == index) c.index = -1;
    // The reader's read-ahead block mirrors a stretch of the file as it was before this write. A
    // negative start makes tif_read_tile_bytes seek and fill it again.
    d->block_start = -1;
    return true;
}

// Writes the strip that `pending` collects (a partial strip as it stands,
// coded like the others).
// With `keep` the strip stays collecting (a move while writing: lines that
// follow for it are added and the strip is written again, whole).
bool flush_pending(RFILE *h, TiffDirectory *d, bool keep = false) {
    // No strip being collected, or one without a line so far, counts as success, so callers can
    // flush without checking first.
    if (d->pending_strip < 0 || d->strip_rows == 0) return true;
    // Equal counts mean that an earlier call with `keep` wrote the strip and no line has been
    // added since. Writing it again would only append a second copy to the file.
    if (d->pending_written == d->strip_rows) {
        // Written as it stands already.
        if (!keep) {
            d->strip_rows = 0;
            d->pending_strip = -1;
            d->pending_written = -1;
        }
        return true;
    }
    const int64_t rows = rows_of(d, d->pending_strip);
    const int64_t rb = tiff::stored_row_bytes(d, pixels_of(d));
    const int parts = d->planar == 2 && d->samples > 1 ? d->samples : 1;
    bool ok = true;
    // a strip the caller left unfinished holds only the rows it was given
    const int64_t filled = std::min<int64_t>(d->strip_rows, rows);
    // The buffer gives each plane room for all `rows` of the strip, so plane p starts at p * rows
    // * rb even when fewer rows are filled. With 3 planes of 4 strips each, strip 1 goes out as
    // indexes 1, 5 and 9. The loop stops at the first plane that fails.
    for (int p = 0; p < parts && ok; ++p)
        ok = write_chunk(h, d, d->pending_strip + p * per_plane(d), d->pending.data() + p * rows * rb, filled, kPut);
    if (keep) {
        d->pending_written = d->strip_rows;
        return ok;
    }
    // Collecting ends here even if a write failed. The result tells the caller, and the rows are
    // not tried again.
    d->strip_rows = 0;
    d->pending_strip = -1;
    d->pending_written = -1;
    return ok;
}

struct Built {
    std::vector<TiffEntry> entries;
};

// `count` is in units of the tag's type and is not checked against `data`, so the caller must pass
// exactly count times the type's size in bytes. The one exception to plain numbers is type 5,
// where each unit is two 32-bit values.
void add(std::vector<TiffEntry> &v, uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data) {
    TiffEntry e{tag, type, count, 0, std::move(data)};
    v.push_back(std::move(e));
}
// Gives the values as 16-bit numbers, low byte first: {258} becomes the bytes 02 01.
std::vector<uint8_t> shorts(std::initializer_list<uint32_t> vals) {
    std::vector<uint8_t> b;
    for (uint32_t v : vals) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
    return b;
}
std::vector<uint8_t> longs(std::initializer_list<uint32_t> vals) {
    std::vector<uint8_t> b;
    for (uint32_t v : vals) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v >> 16)); b.push_back(uint8_t(v >> 24)); }
    return b;
}

// Reduced-resolution directories carry the overview block as tag 33919.
void tif_add_overview_tag(RFILE *, TiffDirectory *d, std::vector<TiffEntry> &v) {
    // Bit 0 of the subfile type marks a reduced image. tif_add_packet_tag tests the same bit the
    // other way round, so a directory gets at most one of the two private tags from these
    // functions.
    if (!(d->subfile_type & 1)) return;
    std::vector<uint8_t> block;
    for (int32_t x : d->overview_block) {
        auto b = longs({static_cast<uint32_t>(x)});
        block.insert(block.end(), b.begin(), b.end());
    }
    // The count is fixed, so `overview_block` has to supply exactly 16 values.
    add(v, 33919, 4, 16, block);
}

// Full images carry their application packets as tag 33918, the matrix
// (type 2, code 10, 64 words) first.
void tif_add_packet_tag(RFILE *, TiffDirectory *d, std::vector<TiffEntry> &v) {
    if (d->subfile_type & 1) return;
    std::vector<uint16_t> words;
    if (d->flags & kTdMatrix) {
        // A packet begins with four words: type, code, and the length in words as a low and a high
        // half. The matrix length 64 is therefore written as 64, 0, and its 64 words follow.
        words = {2, 10, 64, 0};
        const auto *m = reinterpret_cast<const uint16_t *>(d->matrix);
        words.insert(words.end(), m, m + 64);
    }
    // a matrix packet among the caller's packets is replaced by the one above
    size_t i = 0;
    // Walks the caller's packets header by header. The words 2, 5, 3, 0, a, b, c are one packet
    // with length 3, so `end` is 0 + 4 + 3 = 7. Fewer than four words left at the end cannot hold
    // a header and are dropped.
    while (i + 4 <= d->packets.size()) {
        const uint32_t len = d->packets[i + 2] | uint32_t{d->packets[i + 3]} << 16;
        // A length that runs past the buffer is cut at its end. The comparison subtracts instead
        // of adding `len`, and the loop condition guarantees that the subtraction cannot go below
        // zero.
        const size_t end = len > d->packets.size() - i - 4 ? d->packets.size() : i + 4 + len;
        if (!(d->packets[i] == 2 && d->packets[i + 1] == 10 && (d->flags & kTdMatrix)))
            words.insert(words.end(), d->packets.begin() + static_cast<long>(i), d->packets.begin() + static_cast<long>(end));
        i = end;
    }
    if (words.empty()) return;
    std::vector<uint8_t> b;
    for (uint16_t w : words) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    }
    add(v, 33918, 3, static_cast<uint32_t>(words.size()), b);
}

// The entry table of a directory (values as little-endian bytes).
std::vector<TiffEntry> tif_build_entries(RFILE *h, TiffDirectory *d) {
    std::vector<TiffEntry> v;
    const bool tiled = (d->flags & kTdTiled) != 0;
    // The first directory of the chain is declared a full image whatever its `subfile_type` holds.
    add(v, 254, 4, 1, longs({d->prev == nullptr ? 0 : d->subfile_type}));
    add(v, 256, 4, 1, longs({d->width}));
    add(v, 257, 4, 1, longs({d->length}));
    std::vector<uint8_t> bits;
    for (int i = 0; i < d->samples; ++i) { bits.push_back(uint8_t(d->bits[i])); bits.push_back(uint8_t(d->bits[i] >> 8)); }
    add(v, 258, 3, d->samples, bits);
    add(v, 259, 3, 1, shorts({d->compression}));
    add(v, 262, 3, 1, shorts({d->photometric}));
    if (d->orientation != 1) add(v, 274, 3, 1, shorts({d->orientation}));
    add(v, 277, 3, 1, shorts({d->samples}));
    const uint32_t n = static_cast<uint32_t>(d->strip_count);
    // The strip or tile arrays go out as zeros, since the directory may be written before any
    // image data. The zeros reserve four bytes an entry, which tif_patch_strip_arrays later fills
    // in place, so the number of entries must not change in between.
    std::vector<uint8_t> zeros(static_cast<size_t>(n) * 4, 0);
    if (!tiled) {
        add(v, 273, 4, n, zeros);
        add(v, 278, 4, 1, longs({d->rows_per_strip}));
        add(v, 279, 4, n, zeros);
    }
    // A rational is two 32-bit values, numerator first, so a count of 1 stands for eight bytes.
    add(v, 282, 5, 1, longs({d->xres[0], d->xres[1]}));
    add(v, 283, 5, 1, longs({d->yres[0], d->yres[1]}));
    if (d->samples > 1) add(v, 284, 3, 1, shorts({d->planar}));
    add(v, 296, 3, 1, shorts({d->res_unit}));
    if (d->compression == 5 && d->predictor == 2) add(v, 317, 3, 1, shorts({2}));
    if ((d->flags & kTdColourMap) && d->samples == 1 && d->bits[0] <= 8) {
        // In memory each colour has 256 slots, while the file holds just the 2^bits in use. A
        // 4-bit image writes 3 * 16 = 48 values, and its blue entry 3 comes from colour_map[2 *
        // 256 + 3] = colour_map[515].
        const uint32_t per = 1u << d->bits[0];
        std::vector<uint8_t> map;
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t j = 0; j < per; ++j) { const uint16_t x = d->colour_map[c * 256 + j]; map.push_back(uint8_t(x)); map.push_back(uint8_t(x >> 8)); }
        add(v, 320, 3, 3 * per, map);
    }
    if (tiled) {
        add(v, 322, 3, 1, shorts({d->tile_width}));
        add(v, 323, 3, 1, shorts({d->tile_length}));
        add(v, 324, 4, n, zeros);
        add(v, 325, 4, n, zeros);
    }
    tif_add_overview_tag(h, d, v);
    tif_add_packet_tag(h, d, v);
    for (const TiffUserTag &u : d->user_tags) add(v, u.tag, u.type, u.count, u.data);
    // TIFF requires entries in ascending tag order, and the user tags were appended at the end.
    // The stable sort puts a user tag with the same number as a built-in one after it; duplicates
    // are not removed.
    std::stable_sort(v.begin(), v.end(), [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });
    (void)h;
    return v;
}

// Writes the directory at `pos` (moved on to an even position), its
// out-of-line values right after it, and links it from the last directory
// written.
bool tif_write_directory(RFILE *h, TiffDirectory *d, int64_t pos) {
    // Directories must begin on an even offset.
    if (pos & 1) ++pos;
    std::vector<TiffEntry> v = tif_build_entries(h, d);
    // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link to the next one. With 15
    // entries that is 2 + 180 + 4 = 186 bytes, and the out-of-line values start right behind.
    const int64_t ifd_bytes = 2 + 12 * static_cast<int64_t>(v.size()) + 4;
    int64_t data_pos = pos + ifd_bytes;
    std::vector<uint8_t> ifd(static_cast<size_t>(ifd_bytes), 0), extra;
    le16(ifd.data(), static_cast<uint32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
        uint8_t *e = ifd.data() + 2 + 12 * i;
        le16(e, v[i].tag);
        le16(e + 2, v[i].type);
        le32(e + 4, v[i].count);
        int64_t at;
        // A value of up to four bytes sits in the entry's own last field instead of an offset.
        // `at` is the place of the value in the file in both cases, so the array of a one-strip
        // image is patched inside the entry itself.
        if (v[i].data.size() <= 4) {
            std::memcpy(e + 8, v[i].data.data(), v[i].data.size());
            at = pos + 2 + 12 * static_cast<int64_t>(i) + 8;
        } else {
            at = data_pos + static_cast<int64_t>(extra.size());
            le32(e + 8, static_cast<uint32_t>(at));
            extra.insert(extra.end(), v[i].data.begin(), v[i].data.end());
            // `pos` and `ifd_bytes` are both even, so keeping `extra` at an even size puts each
            // out-of-line value on an even offset.
            if (extra.size() & 1) extra.push_back(0);
        }
        if (v[i].tag == 273 || v[i].tag == 324) d->offsets_at = static_cast<uint32_t>(at);
        if (v[i].tag == 279 || v[i].tag == 325) d->counts_at = static_cast<uint32_t>(at);
    }
    if (pos + ifd_bytes + static_cast<int64_t>(extra.size()) > 0xFFFFFFFFLL)
        return raise(h, RKL_WRITEFAIL, kWrtHd, __LINE__, "file past 4 GB", 0) != 0;
    // The directory and its values are written before anything points to them. If this fails, the
    // chain still ends at the previous directory.
    if (!write_at(h, pos, ifd.data(), ifd.size()) || !write_at(h, data_pos, extra.data(), extra.size()))
        return raise(h, RKL_WRITEFAIL, kWrtHd, __LINE__, "directory", 0) != 0;
    TiffDirectory *f = tiff::first(h);
    uint8_t link[4];
    le32(link, static_cast<uint32_t>(pos));
    // The first directory of the chain keeps the position of the last link for the whole file.
    // Zero means that no directory has been written yet, and the link then goes to offset 4, the
    // header's field for the first directory.
    const uint32_t from = f->last_link != 0 ? f->last_link : 4;
    if (!write_at(h, from, link, 4)) return raise(h, RKL_WRITEFAIL, kWrtHd, __LINE__, "directory link", 0) != 0;
    d->dir_offset = static_cast<uint32_t>(pos);
    // The link field is the last four bytes of the directory. It was left zero, which ends the
    // chain until a later directory overwrites it.
    d->link_pos = static_cast<uint32_t>(pos + ifd_bytes - 4);
    f->last_link = d->link_pos;
    d->flags = (d->flags & ~(kTdNotWritten | kTdNoEntries)) | kTdWritten;
    d->entries = std::move(v);
    return true;
}

bool tif_patch_strip_arrays(RFILE *h, TiffDirectory *d) {
    // Without a directory in the file there is nowhere to put the arrays, and that is not an
    // error. The positions were noted by tif_write_directory.
    if (!(d->flags & kTdWritten) || d->offsets_at == 0 || d->counts_at == 0) return true;
    std::vector<uint8_t> off(d->offsets.size() * 4), cnt(d->byte_counts.size() * 4);
    for (size_t i = 0; i < d->offsets.size(); ++i) {
        le32(off.data() + 4 * i, d->offsets[i]);
        le32(cnt.data() + 4 * i, d->byte_counts[i]);
    }
    // Overwrites the zeros reserved by tif_build_entries. No error is raised on failure here;
    // finish_image does that.
    if (!write_at(h, d->offsets_at, off.data(), off.size()) || !write_at(h, d->counts_at, cnt.data(), cnt.size()))
        return false;
    d->flags = (d->flags & ~(kTdStripsChanged | kTdStripsNew)) | kTdStripsStored;
    return true;
}

TiffDirectory *new_directory() {
    auto *d = new (std::nothrow) TiffDirectory;
    if (d == nullptr) return nullptr;
    // Zero means not chosen yet: tif_compute_layout then takes the sample width from the handle
    // and works out the rows a strip.
    d->bits[0] = d->bits[1] = d->bits[2] = d->bits[3] = 0;
    d->photometric = 1;
    d->res_unit = 1;
    d->rows_per_strip = 0;
    d->flags = kTdNotWritten | kTdNoEntries | kTdStripsNew;
    return d;
}

bool binary(const TiffDirectory *d) { return d->samples == 1 && d->bits[0] == 1; }

// Converts a caller's line (planes, or with `interleaved` one buffer of
// pixels that many samples apart) into stored row `row` of the pending
// strip or a tile buffer.
void store_line(const TiffDirectory *d, int count, void **buffers, int interleaved, uint8_t *base, int64_t rows,
                int64_t row, int64_t width) {
    const int64_t rb = tiff::stored_row_bytes(d, width);
    const int spp = d->samples;
    const int bits = d->bits[0];
    const bool bytes_in = tiff::delivered_bits(d) < bits;
    if (binary(d)) {
        uint8_t *dst = base + row * rb;
        const auto *w = static_cast<const uint16_t *>(buffers[0]);
        // The caller's words have the first pixel in bit 15, so the high half becomes the even
        // byte: 0x8001 is stored as 80 01 on any host.
        for (int64_t i = 0; i < rb; ++i) dst[i] = static_cast<uint8_t>(i & 1 ? w[i / 2] & 0xFF : w[i / 2] >> 8);
        // The reader inverts under this same condition, so a line reads back as it was given.
        if (tiff::ones_white(d)) invert_bit_row(dst, width);
        return;
    }
    const int sb = tiff::delivered_bytes(d);
    if (spp == 1) {
        insert(base + row * rb, bits, bytes_in, 0, 1, width, buffers[0], 1);
        return;
    }
    for (int p = 0; p < spp; ++p) {
        // In an interleaved buffer sample p of the first pixel lies p * sb bytes in, and the next
        // one `interleaved` samples further on. Without interleaving each plane has its own
        // buffer, and a plane beyond `count` is treated like a null one.
        const void *src = interleaved != 0 ? static_cast<const uint8_t *>(buffers[0]) + p * sb : (p < count ? buffers[p] : nullptr);
        const int in_stride = interleaved != 0 ? interleaved : 1;
        if (d->planar == 2) {
            // Planes lie one after another, each `rows` rows long, and flush_pending and the tile
            // writer address them the same way. For plane 2, row 5 of a 10-row strip this is
            // stored row 25.
            uint8_t *dst = base + (p * rows + row) * rb;
            if (src == nullptr) std::memset(dst, 0, static_cast<size_t>(rb));
            else insert(dst, bits, bytes_in, 0, 1, width, src, in_stride);
        } else if (src != nullptr) {
            // A null plane is skipped, because the other samples share the row. Its samples keep
            // what the buffer held, which is zero in a freshly assigned one.
            insert(base + row * rb, bits, bytes_in, p, spp, width, src, in_stride);
        }
    }
}

}  // namespace

namespace tiff {

// tif_seek and tif_rewind call this before the position moves. True also covers having nothing to
// write, so a handle open for reading can be positioned freely.
bool flush_pending_strip(RFILE *h) {
    TiffDirectory *d = active(h);
    if (d == nullptr || !writable(h) || !d->layout_done) return true;
    return flush_pending(h, d, true);
}

// Returns 0 on success and 1 on failure. The order matters: the last strip gives the final
// offsets, the directory fixes where the arrays lie, and only then can they be patched. Without a
// layout no strip has been collected, so there is nothing to finish.
int finish_image(RFILE *h) {
    TiffDirectory *d = active(h);
    if (d == nullptr || !writable(h)) return 0;
    if (!d->layout_done) return 0;
    if (!flush_pending(h, d)) return 1;
    // A directory still unwritten goes behind the image data, and its zero arrays are patched
    // straight afterwards.
    if (d->flags & kTdNotWritten) {
        if (!tif_write_directory(h, d, end_pos(h))) return 1;
        h->flags |= kFlagHeaderWritten;
    }
    if (!tif_patch_strip_arrays(h, d)) return raise(h, RKL_WRITEFAIL, "TIFF/tifmulti", __LINE__, "strip arrays", 1);
    // buffered writes fail at the latest here
    if (h->io_flush(h->stream) != 0) return write_failed(h, RKL_WRITEFAIL, "TIFF/tifmulti", __LINE__, "flush");
    return 0;
}

}  // namespace tiff

extern "C" {

int tif_open_write(RFILE *h) {
    h->flags &= ~kFlagLsbFirst;
    h->flags |= kFlagWideTileLines;
    TiffDirectory *d = new_directory();
    if (d == nullptr) return raise(h, RKL_MALLOC, "TIFF/tifopen", __LINE__, nullptr, 1);
    // The directory is attached before the header is written, so that free_chain can release it if
    // the write fails.
    h->specs = d;
    // "II" and 42 identify a little-endian TIFF. The last four bytes, the offset of the first
    // directory, stay zero until tif_write_directory links one.
    const uint8_t hdr[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    if (!write_at(h, 0, hdr, 8)) {
        tiff::free_chain(h);
        return raise(h, RKL_WRITEFAIL, "TIFF/tifopen", __LINE__, "header", 1);
    }
    h->standard = 1;
    tiff::install_slots(h, false);
    return 0;
}

int tif_compute_layout(RFILE *h, TiffDirectory *d) {
    // Sizes already set in the directory win over those of the handle. A negative handle size
    // becomes zero and is rejected below.
    if (d->width == 0) d->width = static_cast<uint32_t>(std::max(h->xsize, 0));
    if (d->length == 0) d->length = static_cast<uint32_t>(std::max(h->ysize, 0));
    if (d->width == 0 || d->length == 0 || d->width > kTiffMaxSide || d->length > kTiffMaxSide)
        return raise(h, RKL_BADVALUE, kWrtHd, __LINE__, "image size", 1);
    if (d->bits[0] == 0) std::fill(d->bits, d->bits + kTiffMaxSamples, static_cast<uint16_t>(h->bits == 1 ? 1 : 8));
    // Images of several samples are written as RGB (2) or CMYK (5): four samples give 5, other
    // counts 2. A value of 2 or 5 already set is kept.
    if (d->samples > 1 && d->photometric != 2 && d->photometric != 5) d->photometric = d->samples == 4 ? 5 : 2;
    const uint64_t w = d->width, len = d->length;
    if ((h->flags & kFlagTiled) && h->tile_info != nullptr) {
        const RasterTileInfo *t = h->tile_info;
        // TIFF requires tile sides that are multiples of 16.
        if (t->tile_width <= 0 || t->tile_height <= 0 || t->tile_width % 16 != 0 || t->tile_height % 16 != 0)
            return raise(h, RKL_TILESIZE, kWrtHd, __LINE__, "Invalid tile size", 1);
        d->flags |= kTdTiled;
        d->tile_width = static_cast<uint32_t>(t->tile_width);
        d->tile_length = static_cast<uint32_t>(t->tile_height);
        // Rounds up, so a partial tile at the edge counts as a whole one: 1000 pixels with
        // 256-pixel tiles give 1255 / 256 = 4 across.
        d->tiles_across = static_cast<uint32_t>((w + d->tile_width - 1) / d->tile_width);
        d->tiles_down = static_cast<uint32_t>((len + d->tile_length - 1) / d->tile_length);
        d->strip_count = static_cast<int32_t>(d->tiles_across * d->tiles_down);
        // A tile is treated as a strip of `tile_length` rows, which lets the size check below
        // serve both layouts.
        d->rows_per_strip = d->rows_in_last = d->tile_length;
    } else {
        d->flags &= ~kTdTiled;
        const uint64_t line = binary(d) ? (w + 7) / 8 : w * d->bits[0] / 8 * (d->samples > 1 && d->planar != 2 ? 1 : 1);
        uint64_t target = 8192, rows;
        if (d->samples == 3) target = d->planar == 2 ? 8192 : 3072;
        if (d->samples == 4) target = d->planar == 2 ? 8192 : 2048;
        // 0xFFFFFFFF asks for one strip holding the whole image, and a value within the image
        // length is used as given. Zero or a larger value is replaced by what fits the target: 100
        // bytes a line give 8192 / 100 = 81 rows. A line longer than the target still gets one
        // row.
        if (d->rows_per_strip == 0xFFFFFFFF) rows = len;
        else if (d->rows_per_strip != 0 && d->rows_per_strip <= len) rows = d->rows_per_strip;
        else rows = std::max<uint64_t>(1, target / std::max<uint64_t>(line, 1));
        rows = std::min(rows, len);
        d->rows_per_strip = static_cast<uint32_t>(rows);
        d->strip_count = static_cast<int32_t>((len + rows - 1) / rows);
        // The last strip takes what is left: 200 lines at 81 rows make 3 strips, the last with 200
        // - 162 = 38 rows.
        d->rows_in_last = static_cast<uint32_t>(len - rows * (d->strip_count - 1));
    }
    // Must come after the count for one plane is settled, since `rows_in_last` was derived from
    // it.
    if (d->planar == 2 && d->samples > 1) d->strip_count *= d->samples;
    d->strip_size = static_cast<uint64_t>(tiff::stored_row_bytes(d, pixels_of(d))) * d->rows_per_strip;
    if (d->strip_size > static_cast<uint64_t>(kTiffMaxStripBytes)) return raise(h, RKL_TILESIZE, kWrtHd, __LINE__, "strip too large", 1);
    d->offsets.assign(static_cast<size_t>(d->strip_count), 0);
    d->byte_counts.assign(static_cast<size_t>(d->strip_count), 0);
    // Every strip has its entry; those not written yet (offset 0) fail to
    // read back.
    d->offsets_given = d->counts_given = static_cast<uint32_t>(d->strip_count);
    d->flags |= kTdStripsNew | kTdStripsChanged;
    // the colour table to write
    if ((d->flags & kTdColourMap) && h->vlt_out != nullptr && d->bits[0] <= 8) {
        // Each table entry names its own slot, so entries may come in any order, and the last one
        // for a slot wins. The map has to be in place before lines are stored, because ones_white
        // looks at it for bilevel palette images.
        const auto *e = static_cast<const RasterVltEntry *>(h->vlt_out);
        const int n = d->colour_entries > 0 ? std::min(d->colour_entries, 256) : 1 << d->bits[0];
        for (int i = 0; i < n; ++i) {
            const int j = e[i].index & 0xFF;
            d->colour_map[j] = e[i].red;
            d->colour_map[256 + j] = e[i].green;
            d->colour_map[512 + j] = e[i].blue;
        }
        d->photometric = 3;
    }
    // Set once the checks above have passed; after a failure the layout is computed again on the
    // next attempt.
    d->layout_done = true;
    h->xsize = static_cast<int32_t>(d->width);
    h->ysize = static_cast<int32_t>(d->length);
    h->bands = d->samples;
    h->bits = tiff::delivered_bits(d);
    return 0;
}

// Returns 0 on success, the opposite of the line and tile functions that call it. The directory is
// written ahead of the image data, with strip arrays that finish_image patches.
int tif_write_header(RFILE *h) {
    // Files opened for modification are not rewritten in place.
    if (h->open_mode == kModeModify) return raise(h, RKL_MODCOMP, kWrtHd, __LINE__, "TIFF files are not modified in place", 1);
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr) return raise(h, RKL_NOTWRITABLE, kWrtHd, __LINE__, "no directory", 1);
    if (!d->layout_done && tif_compute_layout(h, d) != 0) return 1;
    if (d->flags & kTdNotWritten) {
        // The first directory follows the 8-byte header if the file holds nothing else. Later
        // ones, or a first one after existing data, go to the end.
        const int64_t pos = d->prev == nullptr && end_pos(h) <= 8 ? 8 : end_pos(h);
        if (!tif_write_directory(h, d, pos)) return 1;
    }
    h->flags |= kFlagHeaderWritten;
    h->dtype = tif_get_format(h);
    return 0;
}

int tif_put_line(RFILE *h, int count, void **buffers) {
    if (!writable(h)) return raise(h, RKL_NOTWRITABLE, kPut, __LINE__, "tif_put_line", 0);
    if (h->open_mode == kModeModify) return raise(h, RKL_MODCOMP, kPut, __LINE__, "TIFF files are not modified in place", 0);
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || buffers == nullptr || buffers[0] == nullptr) return raise(h, RKL_BADVALUE, kPut, __LINE__, "tif_put_line", 0);
    // The first line written triggers the header, so a caller need not write it separately.
    // tif_write_header reports failure as nonzero, and this function as 0.
    if (!(h->flags & kFlagHeaderWritten) || !d->layout_done) {
        if (tif_write_header(h) != 0) return 0;
    }
    if (h->cur_line < 0 || h->cur_line >= static_cast<int32_t>(d->length)) return raise(h, RKL_PASTEND, kPut, __LINE__, "tif_putline", 0);
    // tif_close tests this same bit before it sends out a partly collected row of tiles.
    h->flags |= 0x80000;
    if (h->flags & kFlagTiled) return rkl_put_line_to_tiles(h, count, buffers);
    return tif_put_line_by_photometric(h, count, buffers);
}

// Each of these routes ends in tif_collect_line; the compression takes effect only when
// write_chunk codes the whole strip.
int tif_put_line_by_photometric(RFILE *h, int count, void **buffers) {
    TiffDirectory *d = tiff::active(h);
    if (d->photometric == 5) return tif_write_cmyk_line(h, count, buffers);
    if (d->photometric == 2) return tif_write_rgb_line(h, count, buffers);
    return tif_write_plane_line(h, count, buffers);
}

// Bilevel lines of the CCITT compressions are collected like the others;
// the strip is coded when it is complete.
int tif_write_mh_line(RFILE *h, int count, void **buffers) { return tif_collect_line(h, count, buffers); }
int tif_write_t4_line(RFILE *h, int count, void **buffers) { return tif_collect_line(h, count, buffers); }
int tif_write_g4_line(RFILE *h, int count, void **buffers) { return tif_collect_line(h, count, buffers); }
int tif_write_rgb_line(RFILE *h, int count, void **buffers) { return tif_collect_line(h, count, buffers); }
int tif_write_cmyk_line(RFILE *h, int count, void **buffers) { return tif_collect_line(h, count, buffers); }

int tif_write_plane_line(RFILE *h, int count, void **buffers) {
    const TiffDirectory *d = tiff::active(h);
    if (binary(d) && d->compression == 2) return tif_write_mh_line(h, count, buffers);
    if (binary(d) && d->compression == 3) return tif_write_t4_line(h, count, buffers);
    if (binary(d) && d->compression == 4) return tif_write_g4_line(h, count, buffers);
    return tif_collect_line(h, count, buffers);
}

// Appends a line to the strip being assembled; writes the strip when it is
// complete.
int tif_collect_line(RFILE *h, int count, void **buffers) {
    TiffDirectory *d = tiff::active(h);
    const int64_t line = h->cur_line;
    const int64_t rps = d->rows_per_strip;
    const int32_t strip = static_cast<int32_t>(line / rps);
    const int64_t row = line % rps;
    if (d->pending_strip != strip) {
        // The strip collected so far must go out before its buffer is reused for another one.
        if (!flush_pending(h, d)) return 0;
        const int64_t rows = rows_of(d, strip);
        const int parts = d->planar == 2 && d->samples > 1 ? d->samples : 1;
        // The buffer has room for all planes of the strip and starts as zeros, so rows and planes
        // the caller leaves out are stored as zero.
        d->pending.assign(static_cast<size_t>(tiff::stored_row_bytes(d, d->width) * rows * parts), 0);
        d->pending_strip = strip;
        d->strip_rows = 0;
        d->pending_written = -1;
    }
    const int64_t rows = rows_of(d, strip);
    store_line(d, count, buffers, (h->flags & kFlagInterleaving) ? tiff::pixel_step(h, d) : 0, d->pending.data(), rows, row, d->width);
    ++d->strip_rows;
    // `rows` comes from rows_of, so the shorter last strip is written as soon as its own rows are
    // in.
    if (d->strip_rows >= rows) {
        if (!flush_pending(h, d)) return 0;
    }
    return 1;
}

int tif_put_tile(RFILE *h, int count, void **buffers, void **uniform) {
    const TiffDirectory *d = tiff::active(h);
    if (d != nullptr && d->samples > 1) return tif_write_multiplane_tile(h, count, buffers, uniform);
    return tif_write_plane_tile(h, count, buffers, uniform);
}

int tif_write_plane_tile(RFILE *h, int count, void **buffers, void **uniform) {
    return tif_write_multiplane_tile(h, count, buffers, uniform);
}

// One tile of one or several planes: stored rows, coded, appended.
int tif_write_multiplane_tile(RFILE *h, int count, void **buffers, void **uniform) {
    TiffDirectory *d = tiff::active(h);
    if (d == nullptr || !writable(h)) return raise(h, RKL_NOTWRITABLE, kPutTile, __LINE__, "tif_put_tile", 0);
    if (h->open_mode == kModeModify) return raise(h, RKL_MODCOMP, kPutTile, __LINE__, "TIFF files are not modified in place", 0);
    if (!(h->flags & kFlagHeaderWritten) || !d->layout_done) {
        if (tif_write_header(h) != 0) return 0;
    }
    if (!(d->flags & kTdTiled)) return 0;
    // In tile calls `cur_line` counts tiles within a plane, not image lines.
    const int64_t tile = h->cur_line;
    const int64_t pp = per_plane(d);
    if (tile < 0 || tile >= pp) return raise(h, RKL_PASTEND, kPutTile, __LINE__, "tile index", 0);
    const int64_t tw = d->tile_width, tl = d->tile_length;
    const int64_t in_row = tile_row_bytes(h, tw);
    const int64_t rb = tiff::stored_row_bytes(d, tw);
    const int parts = d->planar == 2 && d->samples > 1 ? d->samples : 1;
    const bool interleaved = (h->flags & kFlagInterleaving) != 0;
    std::vector<uint8_t> data(static_cast<size_t>(rb * tl * parts), 0);
    std::vector<std::vector<uint8_t>> fill;
    void *planes[kTiffMaxSamples] = {};
    // An interleaved tile comes in one buffer. Otherwise the count is held between 1 and the size
    // of `planes`, which the loops below index without a check.
    const int nplanes = interleaved ? 1 : std::min<int>(std::max(count, 1), kTiffMaxSamples);
    for (int p = 0; p < nplanes; ++p) {
        planes[p] = buffers != nullptr ? buffers[p] : nullptr;
        if (planes[p] == nullptr) {
            // A missing plane is acceptable only if the caller gives a uniform value to fill it
            // with.
            if (uniform == nullptr) return raise(h, RKL_NOOUTBUF, kPutTile, __LINE__, "tile plane", 0);
            const uint32_t value = uniform[0] != nullptr ? *static_cast<const uint32_t *>(uniform[0]) : 0;
            // The value holds three bytes, the first plane's highest: 0x112233 fills planes 0, 1
            // and 2 with 0x11, 0x22 and 0x33. Further planes are filled with zero.
            const int shift = p == 0 ? 16 : p == 1 ? 8 : p == 2 ? 0 : -1;
            fill.emplace_back(static_cast<size_t>(in_row * tl), shift < 0 ? 0 : static_cast<uint8_t>(value >> shift));
            // The pointer stays valid when `fill` grows, because moving an inner vector keeps its
            // storage.
            planes[p] = fill.back().data();
        }
    }
    // All `tile_length` rows are read, padding included, so a caller's buffer must hold a full
    // tile even at the bottom edge of the image.
    for (int64_t r = 0; r < tl; ++r) {
        void *rowp[kTiffMaxSamples] = {};
        for (int p = 0; p < nplanes; ++p) rowp[p] = static_cast<uint8_t *>(planes[p]) + r * in_row;
        if (binary(d)) {
            // binary tile rows hold packed 16-bit words, as lines do
            const auto *w = static_cast<const uint16_t *>(rowp[0]);
            uint8_t *dst = data.data() + r * rb;
            for (int64_t i = 0; i < rb; ++i) dst[i] = static_cast<uint8_t>(i & 1 ? w[i / 2] & 0xFF : w[i / 2] >> 8);
            if (tiff::ones_white(d)) invert_bit_row(dst, tw);
            continue;
        }
        store_line(d, nplanes, rowp, interleaved ? tiff::pixel_step(h, d) : 0, data.data(), tl, r, tw);
    }
    // store_line was given `tl` as the rows of a plane, so plane p starts at p * rb * tl. Its
    // entry lies `pp` tiles after that of the plane before.
    for (int p = 0; p < parts; ++p) {
        if (!write_chunk(h, d, tile + p * pp, data.data() + p * rb * tl, tl, kPutTile)) return 0;
    }
    h->flags |= 0x80000;
    h->cur_line = static_cast<int32_t>(tile + 1);
    return 1;
}

void tif_close(RFILE *h) {
    if (h->specs == nullptr) return;
    if (writable(h)) {
        TiffDirectory *d = tiff::active(h);
        // This has to come before finish_image, since the tiles it writes add offsets that must be
        // in the arrays when they are patched.
        if (d != nullptr && (h->flags & kFlagTiled) && d->layout_done && (h->flags & 0x80000)) {
            // a partly collected row of tiles goes out first
            if (h->tile_info != nullptr && h->tile_info->row_use == TileRowUse::WriteCollect &&
                h->tile_info->row_next > h->tile_info->row_start && h->tile_info->row_start < h->ysize)
                rkl_write_tile_row(h, h->tile_info->row_buffer_size / std::max(h->tile_info->row_planes, 1));
        }
        tiff::finish_image(h);
    }
    tiff::free_chain(h);
}

void tif_free_specs(RFILE *h) { tiff::free_chain(h); }

}  // extern "C"
