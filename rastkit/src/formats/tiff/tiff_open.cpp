// TIFF directory reading: the header and the whole chain of image file
// directories, the strip or tile layout of each, and the open for reading.
#include "rastkit/src/formats/tiff/tiff.h"

#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace rastkit;

namespace {

// Turns the header and directory chain of a file into a linked list of TiffDirectory objects hung
// on the handle, then describes the first one in the handle's own fields. tif_open_read attaches
// an empty directory and calls tif_read_directories, which checks the header and runs read_one on
// one directory after another. read_one gathers the tags first, has derive_layout check them and
// count the strips or tiles, and then loads the strip arrays, capped by that count. Parse failures
// are raised on the handle and passed up as 0, upon which tif_open_read frees the chain and the
// handle.
constexpr const char *kOpen = "TIFF/tifopen";
// A file may hold at most this many directories (images and overviews).
constexpr int kMaxDirectories = 4096;

// Pairs the stream with the byte order and data size found by tif_read_directories. Offsets given
// to it count from the handle's data offset, as the offsets stored in the file do.
struct Reader {
    RFILE *h;
    bool mm;
    int64_t size;  // bytes of the TIFF data from the data offset on

    bool read_at(int64_t offset, void *buf, int64_t n) const {
        // The length is compared with size - offset, not offset + n with size, so a huge n cannot
        // overflow the sum; the earlier test offset > size keeps that difference from going
        // negative.
        if (offset < 0 || n < 0 || offset > size || n > size - offset) return false;
        if (h->io_seek(h->stream, h->data_offset + offset, SEEK_SET) != 0) return false;
        return static_cast<int64_t>(h->io_read(buf, 1, static_cast<size_t>(n), h->stream)) == n;
    }
    // The bytes 01 00 give 256 when mm is set and 1 when it is not.
    uint16_t u16(const uint8_t *p) const { return mm ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
    uint32_t u32(const uint8_t *p) const {
        return mm ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                  : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
};

// One directory entry with its number fields decoded. The four value bytes stay in file order,
// because their meaning depends on type and count: the values themselves when these fit in four
// bytes, otherwise the file offset where they lie.
struct RawEntry {
    uint16_t tag, type;
    uint32_t count;
    uint8_t value[4];
};

// Bytes taken by one value of a field type. An unknown type gives 0, which entry_values takes as a
// refusal.
int type_size(int type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// Reads up to `max` integer values (BYTE, SHORT or LONG) of an entry.
// Values stored apart must lie in the file before anything of their
// number is allocated.
bool entry_values(const Reader &r, const RawEntry &e, std::vector<uint32_t> &out, uint32_t max) {
    const int size = type_size(e.type);
    if (size == 0 || size > 4) return false;
    const uint32_t n = std::min(e.count, max);
    // The full count decides where the values lie, not the capped one. Three SHORTs take 6 bytes
    // and are stored apart, so the value field is an offset even when max is 2 and the 4 bytes
    // wanted would have fitted. A count of 0 gives an empty result and still succeeds.
    const uint64_t total = uint64_t{e.count} * static_cast<uint64_t>(size);
    std::vector<uint8_t> bytes;
    const uint8_t *p = e.value;
    if (total > 4) {
        const int64_t want = static_cast<int64_t>(n) * size;
        const int64_t at = r.u32(e.value);
        if (at > r.size || want > r.size - at) return false;
        bytes.resize(static_cast<size_t>(want));
        if (!r.read_at(at, bytes.data(), want)) return false;
        p = bytes.data();
    }
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (size == 1) out[i] = p[i];
        else if (size == 2) out[i] = r.u16(p + 2 * i);
        else out[i] = r.u32(p + 4 * i);
    }
    return true;
}

// First value of an entry held in its value field. Short types sit at the front of the field, so
// they must be read at their own width: a big-endian SHORT 8 is stored as 00 08 00 00, which read
// as a LONG would be 524288.
uint32_t entry_value(const Reader &r, const RawEntry &e) {
    if (e.type == 3 || e.type == 8) return r.u16(e.value);
    if (e.type == 1 || e.type == 6) return e.value[0];
    return r.u32(e.value);
}

// Sizes (width, length, rows per strip, tile sizes) are SHORT or LONG
// values; an entry of any other type is passed over, as readers of the
// format do, rather than taking four bytes of it as a size.
bool is_size_type(const RawEntry &e) { return e.type == 3 || e.type == 4; }

// Raises an error on the handle and hands back the result of raise, which the int functions here
// return as their 0 for failure; derive_layout turns it into false with != 0.
int fail(RFILE *h, int word, const char *note) { return raise(h, word, kOpen, __LINE__, note, 0); }

// Parses one directory at `offset` into `d`; returns the next offset through
// `next`.  1 on success, 0 on failure (error raised).
int read_one(RFILE *h, const Reader &r, TiffDirectory *d, uint32_t offset, uint32_t *next) {
    uint8_t two[2];
    if (!r.read_at(offset, two, 2)) return fail(h, RKL_READFAIL, "entry_count");
    const uint16_t n = r.u16(two);
    if (n == 0) return fail(h, RKL_READFAIL, "Invalid entry count");
    std::vector<uint8_t> raw(static_cast<size_t>(n) * 12 + 4);
    if (!r.read_at(int64_t{offset} + 2, raw.data(), static_cast<int64_t>(n) * 12)) return fail(h, RKL_READFAIL, "IFD");
    uint8_t four[4];
    *next = r.read_at(int64_t{offset} + 2 + int64_t{n} * 12, four, 4) ? r.u32(four) : 0;
    // The position of the next-directory field is kept beside that of the directory itself: at
    // offset 8 with 10 entries it is 8 + 2 + 120 = 130.
    d->dir_offset = offset;
    d->link_pos = offset + 2 + uint32_t{n} * 12;
    d->byte_order = r.mm ? 0x4D4D : 0x4949;
    d->res_unit = 2;
    d->flags = kTdWritten | kTdStripsStored;

    // Sized once, before pointers into it are taken below; growing it later would leave those
    // pointers dangling.
    std::vector<RawEntry> entries(n);
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t *p = raw.data() + 12 * i;
        entries[i] = {r.u16(p), r.u16(p + 2), r.u32(p + 4), {p[8], p[9], p[10], p[11]}};
        TiffEntry te{entries[i].tag, entries[i].type, entries[i].count, 0, {}};
        // Copied without swapping, so the stored entry keeps the value bytes in file order;
        // byte_order tells how to read them.
        std::memcpy(&te.value, p + 8, 4);
        d->entries.push_back(std::move(te));
    }
    std::vector<uint32_t> v;
    // These three entries are only remembered during the loop. How many values to read from them
    // depends on the strip count and the bit depth, which are not settled until all tags have been
    // seen and checked.
    const RawEntry *offsets_entry = nullptr, *counts_entry = nullptr, *colour_entry = nullptr;
    bool tiled = false;
    bool have_rows = false;
    for (const RawEntry &e : entries) {
        switch (e.tag) {
            case 254: d->subfile_type = entry_value(r, e); break;
            case 256: if (is_size_type(e)) d->width = entry_value(r, e); break;
            case 257: if (is_size_type(e)) d->length = entry_value(r, e); break;
            case 258:
                if (!entry_values(r, e, v, kTiffMaxSamples)) return fail(h, RKL_READFAIL, "IFD");
                for (size_t i = 0; i < v.size(); ++i) d->bits[i] = static_cast<uint16_t>(v[i]);
                // A single depth stands for all samples: an image of three samples with the one
                // value 8 passes the equal-depth check in derive_layout as 8, 8, 8.
                if (v.size() == 1) std::fill(d->bits, d->bits + kTiffMaxSamples, d->bits[0]);
                break;
            case 259: d->compression = static_cast<uint16_t>(entry_value(r, e)); break;
            case 262: d->photometric = static_cast<uint16_t>(entry_value(r, e)); break;
            case 266: if (entry_value(r, e) == 2) h->flags |= kFlagLsbFirst; break;
            case 274: d->orientation = static_cast<uint16_t>(entry_value(r, e)); break;
            case 277: d->samples = static_cast<uint16_t>(entry_value(r, e)); break;
            case 278:
                if (is_size_type(e)) {
                    d->rows_per_strip = entry_value(r, e);
                    have_rows = true;
                }
                break;
            case 280: case 281: case 340: case 341: {
                // one value per sample, never more than the arrays hold
                if (!entry_values(r, e, v, kTiffMaxSamples)) break;
                // Tags 280 and 340 both fill the minimum, 281 and 341 the maximum, so the one
                // later in the directory wins. Unreadable values are passed over here, whereas
                // unreadable bit depths fail the directory.
                int32_t *dst = (e.tag == 280 || e.tag == 340) ? d->min_value : d->max_value;
                for (size_t i = 0; i < v.size(); ++i) dst[i] = static_cast<int32_t>(v[i]);
                break;
            }
            case 282: case 283: {
                uint8_t rat[8];
                // A RATIONAL takes eight bytes and so always lies elsewhere in the file. With
                // another type or a failed read the resolution keeps the value it had.
                if (e.type == 5 && r.read_at(r.u32(e.value), rat, 8)) {
                    uint32_t *dst = e.tag == 282 ? d->xres : d->yres;
                    dst[0] = r.u32(rat);
                    dst[1] = r.u32(rat + 4);
                }
                break;
            }
            case 284: d->planar = static_cast<uint16_t>(entry_value(r, e)); break;
            case 292: d->group3_options = entry_value(r, e); break;
            case 296: d->res_unit = static_cast<uint16_t>(entry_value(r, e)); break;
            case 317: d->predictor = static_cast<uint16_t>(entry_value(r, e)); break;
            case 320: colour_entry = &e; break;
            case 322:
                if (is_size_type(e)) {
                    d->tile_width = entry_value(r, e);
                    tiled = true;
                }
                break;
            case 323:
                if (is_size_type(e)) {
                    d->tile_length = entry_value(r, e);
                    tiled = true;
                }
                break;
            case 273: if (!tiled) offsets_entry = &e; break;
            case 279: if (!tiled) counts_entry = &e; break;
            case 324: offsets_entry = &e; tiled = true; break;
            case 325: counts_entry = &e; tiled = true; break;
            case 33918:
                if (e.type != 3) return fail(h, RKL_READFAIL, "Invalid packet type");
                // At most 1048576 values are taken. A packet that cannot be read fails the whole
                // directory, unlike tag 33919 below, which is then ignored.
                if (!entry_values(r, e, v, 1u << 20)) return fail(h, RKL_READFAIL, "Packet data");
                d->packets.assign(v.begin(), v.end());
                d->packet_words = static_cast<uint32_t>(v.size());
                d->packet_offset = r.u32(e.value);
                tiff::tif_find_matrix_packet(d);
                break;
            case 33919:
                if (entry_values(r, e, v, 16)) {
                    for (size_t i = 0; i < v.size(); ++i) d->overview_block[i] = static_cast<int16_t>(v[i]);
                }
                break;
            default: break;
        }
    }
    // 273/279 seen before 322/323 in a tiled file: the tile tags rule.
    for (const RawEntry &e : entries) {
        if (tiled && (e.tag == 324)) offsets_entry = &e;
        if (tiled && (e.tag == 325)) counts_entry = &e;
    }
    if (tiled) d->flags |= kTdTiled;
    // Without the tag the image is one strip: derive_layout cuts this value down to the image
    // length. In a tiled file it is replaced by the tile length.
    if (!have_rows) d->rows_per_strip = 0xFFFFFFFF;
    // Must come before derive_layout, which walks the bits array up to samples and would run past
    // its end on a larger number.
    if (d->samples < 1 || d->samples > kTiffMaxSamples) return fail(h, RKL_UNSUP_TIFF, "Tiff samples per pixel above 4");
    if (!tiff::derive_layout(h, d)) return 0;

    // Strip arrays: the values the file holds (at most one a strip of the
    // layout), never one entry for every strip a few bytes declare; a strip
    // without an entry fails when it is read.
    d->offsets.clear();
    d->byte_counts.clear();
    if (offsets_entry != nullptr) {
        // With 16 strips in the layout, an entry that claims a million values yields 16; one that
        // holds 10 yields 10, and offsets_given records that.
        if (!entry_values(r, *offsets_entry, v, static_cast<uint32_t>(d->strip_count))) return fail(h, RKL_READFAIL, "IFD");
        d->offsets.assign(v.begin(), v.end());
        d->offsets_given = static_cast<uint32_t>(v.size());
    }
    if (counts_entry != nullptr) {
        if (!entry_values(r, *counts_entry, v, static_cast<uint32_t>(d->strip_count))) return fail(h, RKL_READFAIL, "IFD");
        d->byte_counts.assign(v.begin(), v.end());
        d->counts_given = static_cast<uint32_t>(v.size());
    }
    // One strip without a byte count reaches to the end of the file.
    if (d->strip_count == 1 && d->offsets_given == 1 && d->counts_given == 0) {
        // A zero placeholder, which the next step replaces when it can. It also makes
        // byte_counts[0] exist for the test there.
        d->byte_counts.assign(1, 0);
        d->counts_given = 1;
    }
    if (d->strip_count == 1 && d->offsets_given == 1 && d->byte_counts[0] == 0 && d->offsets[0] > offset &&
        d->offsets[0] < r.size) {
        // With 1000 bytes of data and the strip at 200 the count becomes 800. This is done only
        // for a strip that starts behind the directory; one in front of it keeps the 0.
        d->byte_counts[0] = static_cast<uint32_t>(r.size - d->offsets[0]);
        d->counts_given = 1;
    }
    // The file packs the three colour planes one after another, each with one value per possible
    // sample; colour_map spaces them 256 apart. At 4 bits that is 48 values, and the second plane
    // moves from index 16 to 256. The limit of 8 bits keeps a plane within its 256 places, and a
    // map with too few values is left out entirely.
    if (colour_entry != nullptr && d->bits[0] <= 8) {
        const uint32_t entries_per = 1u << d->bits[0];
        if (entry_values(r, *colour_entry, v, 3 * entries_per) && v.size() == 3 * entries_per) {
            for (uint32_t c = 0; c < 3; ++c)
                for (uint32_t j = 0; j < entries_per; ++j) d->colour_map[c * 256 + j] = static_cast<uint16_t>(v[c * entries_per + j]);
            d->colour_entries = static_cast<int32_t>(entries_per);
            d->flags |= kTdColourMap;
        }
    }
    return 1;
}

}  // namespace

// Runs for each directory that free_chain deletes, so the LZW encoder state goes with its
// directory.
TiffDirectory::~TiffDirectory() {
    tif_lzw_free_encoder(&lzw);
}

namespace tiff {

// Walks back from the active directory to the head of the chain; null when no directory is active.
TiffDirectory *first(RFILE *h) {
    TiffDirectory *d = active(h);
    while (d != nullptr && d->prev != nullptr) d = d->prev;
    return d;
}

// Bits per sample as handed to callers. A single sample keeps its depth, say 16, while images of
// several samples are brought down to 8 at most.
int delivered_bits(const TiffDirectory *d) { return d->samples == 1 ? d->bits[0] : std::min<int>(d->bits[0], 8); }

// Depths up to 8 take one byte, up to 16 two, and the rest four. Because of the cap in
// delivered_bits, more than one byte occurs only with a single sample.
int delivered_bytes(const TiffDirectory *d) {
    const int bits = delivered_bits(d);
    return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

// Distance between pixels, in samples. With the four-byte flag three samples step by 4, leaving
// one unused; a single sample steps by 1 whatever the flag says.
int pixel_step(const RFILE *h, const TiffDirectory *d) {
    return d->samples > 1 && (h->flags & kFlagFourByteInterleave) ? std::max<int>(d->samples, 4) : d->samples;
}

// With planar 2 each sample has rows of its own: 100 pixels of three samples count as 100 values a
// row there, and as 300 when interleaved.
int64_t stored_row_bytes(const TiffDirectory *d, int64_t width) {
    const int64_t samples = d->planar == 2 ? 1 : d->samples;
    return row_bytes(width * samples, d->bits[0]);
}

// A tile side as the handle shows it.  Tiles of up to 1024 keep their side
// (other files, such as a catalogue's tiles, rely on it); a larger side is
// bounded by the image (rounded up to 16, at least 1024): what lies beyond
// is padding, not data, and a few bytes must not make the tile buffers of
// the core and of callers gigabytes large.  Tile indices stay the same.
uint32_t shown_tile_side(uint32_t side, uint32_t image) {
    if (side <= 1024) return side;
    // A side of 65536 over an image of 5000 becomes 5008. A side is cut only when it exceeds this
    // bound, which is never below the image side, so there was one tile in that direction before
    // and there is one after.
    const uint64_t bound = std::max<uint64_t>(1024, (uint64_t{image} + 15) / 16 * 16);
    return static_cast<uint32_t>(std::min<uint64_t>(side, bound));
}

// Checks the sizes and works out strip or tile counts, rows and bytes. It relies on the tag values
// and the kTdTiled flag being in place already, and on samples being within the bits array. False
// means an error was raised.
bool derive_layout(RFILE *h, TiffDirectory *d) {
    if (d->width == 0 || d->length == 0 || d->width > kTiffMaxSide || d->length > kTiffMaxSide)
        return fail(h, RKL_READFAIL, "Invalid image size") != 0;
    for (int i = 0; i < d->samples; ++i) {
        // Samples of different depths are refused, so the rest of the code can use bits[0] for all
        // of them.
        if (d->bits[i] < 1 || d->bits[i] > 32 || d->bits[i] != d->bits[0])
            return fail(h, RKL_UNSUP_TIFF, "Tiff bits per sample") != 0;
    }
    const uint64_t samples = d->planar == 2 ? 1 : d->samples;
    uint64_t rows;
    uint64_t across = 1, per_plane;
    if (d->flags & kTdTiled) {
        if (d->tile_width == 0 || d->tile_length == 0 || d->tile_width > kTiffMaxSide || d->tile_length > kTiffMaxSide)
            return fail(h, RKL_READFAIL, "Invalid tile size") != 0;
        // Rounded up, so a partly filled tile at the edge counts: a width of 1000 with tiles of
        // 256 gives 4. The sum is done in 64 bits so that it cannot wrap.
        across = (d->width + uint64_t{d->tile_width} - 1) / d->tile_width;
        const uint64_t down = (d->length + uint64_t{d->tile_length} - 1) / d->tile_length;
        d->tiles_across = static_cast<uint32_t>(across);
        d->tiles_down = static_cast<uint32_t>(down);
        per_plane = across * down;
        rows = d->tile_length;
        d->rows_per_strip = d->tile_length;
        // Rows of image data in the bottom tiles: a length of 1000 with tiles of 256 leaves 232.
        // An exact multiple means a full tile, not 0.
        d->rows_in_last = d->length % d->tile_length == 0 ? d->tile_length : d->length % d->tile_length;
        // Each row is rounded up to whole bytes before multiplying, since rows start on a byte
        // boundary. Edge tiles are stored at full size, so the stored sides count here, not the
        // shown ones.
        d->strip_size = (uint64_t{d->tile_width} * samples * d->bits[0] + 7) / 8 * rows;
        d->shown_tile_width = shown_tile_side(d->tile_width, d->width);
        d->shown_tile_length = shown_tile_side(d->tile_length, d->length);
    } else {
        // Zero must be refused before the divisions below.
        if (d->rows_per_strip == 0) return fail(h, RKL_READFAIL, "Invalid rows per strip") != 0;
        if (d->rows_per_strip > d->length) d->rows_per_strip = d->length;
        rows = d->rows_per_strip;
        // A length of 1000 in strips of 64 rows gives 16 strips, the last with 40 rows.
        per_plane = (d->length + rows - 1) / rows;
        d->rows_in_last = d->length % rows == 0 ? static_cast<uint32_t>(rows) : d->length % static_cast<uint32_t>(rows);
        d->strip_size = (uint64_t{d->width} * samples * d->bits[0] + 7) / 8 * rows;
    }
    // Separate planes each have a full set of strips, so 16 strips and three samples make 48. The
    // limit of 2^24 also keeps the count within the int32_t it is stored in.
    const uint64_t count = per_plane * (d->planar == 2 ? d->samples : 1);
    if (count > (uint64_t{1} << 24)) return fail(h, RKL_READFAIL, "Too many strips") != 0;
    if (d->strip_size > static_cast<uint64_t>(kTiffMaxStripBytes)) return fail(h, RKL_TILESIZE, "Strip too large") != 0;
    d->strip_count = static_cast<int32_t>(count);
    (void)across;
    return true;
}

// Translates the compression tag into the handle's own kind and mode. Tags 2, 3 and 4 share one
// kind and differ in mode; a value not listed, among them 1 for uncompressed data, gives 0 for
// both.
void set_compression_kind(RFILE *h, int compression) {
    switch (compression) {
        case 2: h->compression = 5; h->compression_mode = 1; break;
        case 3: h->compression = 5; h->compression_mode = 2; break;
        case 4: h->compression = 5; h->compression_mode = 4; break;
        case 5: h->compression = 3; h->compression_mode = 2; break;
        case 32773: h->compression = 2; h->compression_mode = 1; break;
        default: h->compression = 0; h->compression_mode = 0; break;
    }
}

void drop_strip(TiffDirectory *d) {
    for (auto &c : d->cache) {
        c.index = -1;
        c.rows = 0;
        // Swapping with an empty vector gives the memory back, where clear would keep the
        // capacity.
        std::vector<uint8_t>().swap(c.data);
    }
    d->cur_strip = -1;
}

void free_chain(RFILE *h) {
    TiffDirectory *d = first(h);
    while (d != nullptr) {
        // The link is read before the delete, as it is gone afterwards.
        TiffDirectory *n = d->next;
        delete d;
        d = n;
    }
    h->specs = nullptr;
}

// Makes the handle describe directory d: size, bands, depth, compression, tiling and colour table.
// What an earlier directory left in the colour table is freed first.
void set_handle_from(RFILE *h, TiffDirectory *d) {
    h->xsize = static_cast<int32_t>(d->width);
    h->ysize = static_cast<int32_t>(d->length);
    h->bands = d->samples;
    h->bits = delivered_bits(d);
    set_compression_kind(h, d->compression);
    if (d->flags & kTdTiled) {
        h->flags |= kFlagTiled;
        // derive_layout gives tiled directories a side above 0, so 0 marks one that has not been
        // through it; the stored side is shown then.
        if (d->shown_tile_width == 0) d->shown_tile_width = d->tile_width;
        if (d->shown_tile_length == 0) d->shown_tile_length = d->tile_length;
        rkl_set_tiling(h, static_cast<int>(d->shown_tile_width), static_cast<int>(d->shown_tile_length));
    } else if (h->tile_info != nullptr) {
        rkl_free_tile_info(h);
    }
    std::free(h->vlt_in);
    h->vlt_in = nullptr;
    h->vlt_in_entries = 0;
    h->vlt_bits = 0;
    if (d->flags & kTdColourMap) {
        // Zeroed and always 256 entries long, so a sample value beyond a map of 16 colours still
        // finds an entry, all zero.
        h->vlt_in = static_cast<unsigned char *>(std::calloc(256, 3));
        if (h->vlt_in != nullptr) {
            h->vlt_in_entries = 256;
            h->vlt_bits = 8;
            for (int j = 0; j < d->colour_entries && j < 256; ++j) {
                // Colour values are 16 bits wide in the file and the table takes the high byte:
                // 0x80FF becomes 0x80. The three planes are interleaved on the way.
                h->vlt_in[3 * j] = static_cast<unsigned char>(d->colour_map[j] >> 8);
                h->vlt_in[3 * j + 1] = static_cast<unsigned char>(d->colour_map[256 + j] >> 8);
                h->vlt_in[3 * j + 2] = static_cast<unsigned char>(d->colour_map[512 + j] >> 8);
            }
        }
    }
    h->dtype = tif_get_format(h);
}

}  // namespace tiff

extern "C" {

// Reads the chain into the directory already active on the handle and links new ones behind it.
// Returns 1 on success and 0 with an error raised; directories linked by then stay for the caller
// to free.
int tif_read_directories(RFILE *h) {
    Reader r{h, false, 0};
    if (h->io_seek(h->stream, 0, SEEK_END) != 0) return fail(h, RKL_READFAIL, "byte order");
    r.size = h->io_tell(h->stream) - h->data_offset;
    uint8_t hdr[8];
    if (r.size < 8 || !r.read_at(0, hdr, 8)) return fail(h, RKL_READFAIL, "byte order");
    if (hdr[0] == 'I' && hdr[1] == 'I') r.mm = false;
    else if (hdr[0] == 'M' && hdr[1] == 'M') r.mm = true;
    else return fail(h, RKL_READFAIL, "byte order");
    if (r.u16(hdr + 2) != 42) return fail(h, RKL_READFAIL, "version number");
    uint32_t offset = r.u32(hdr + 4);
    // The header fills bytes 0 to 7, so no directory can start before 8.
    if (offset <= 7) return fail(h, RKL_READFAIL, "Invalid ifd_offset");

    std::set<uint32_t> seen;
    TiffDirectory *d = tiff::active(h);
    for (int count = 0;; ++count) {
        if (count >= kMaxDirectories) return fail(h, RKL_READFAIL, "Too many directories");
        seen.insert(offset);
        uint32_t next = 0;
        if (read_one(h, r, d, offset, &next) == 0) return 0;
        // A link that leads back to a directory already read, or past the end of the data, ends
        // the chain like a 0 does, and what was read is kept: 8, 200, 8 gives two directories.
        // Without the set such a loop would run into the directory limit and fail.
        if (next == 0 || seen.count(next) != 0 || next >= r.size) break;
        auto *n = new (std::nothrow) TiffDirectory;
        if (n == nullptr) return fail(h, RKL_MALLOC, "IFD");
        // Linked before it is parsed, so that free_chain reaches it even when read_one fails on
        // it.
        d->next = n;
        n->prev = d;
        d = n;
        offset = next;
    }
    // Odd bit depths without min/max: the full range, for the samples the
    // image has (their depths are checked; values given past them are not).
    if (d->bits[0] != 1 && d->bits[0] != 8 && d->min_value[0] == d->max_value[0]) {
        for (int i = 0; i < d->samples && i < kTiffMaxSamples; ++i) {
            if (d->bits[i] < 1 || d->bits[i] > 32) continue;
            d->min_value[i] = 0;
            // Shifted in 64 bits because a depth of 32 would be out of range for a 32-bit shift;
            // 12 bits give 4095.
            d->max_value[i] = static_cast<int32_t>((uint64_t{1} << d->bits[i]) - 1);
        }
    }
    return 1;
}

// Opens the handle for reading. It returns h on success; on failure it returns null and has
// released h, so the caller must not use the handle again.
RFILE *tif_open_read(RFILE *h) {
    // Strips are read in blocks of a megabyte or more (see the strip
    // loader): plain reads serve that better than a mapped view of small
    // windows, each mapped and unmapped in turn.
    if (h->map_window != nullptr) rkl_unmap_file(h);
    // Cleared first because read_one can set this flag but never clears it.
    h->flags &= ~kFlagLsbFirst;
    h->flags |= kFlagWideTileLines;
    auto *d = new (std::nothrow) TiffDirectory;
    if (d == nullptr) {
        release_handle(h, false);
        RKL_RAISE(nullptr, RKL_MALLOC, "TIFF directory");
        return nullptr;
    }
    // Attached before parsing, since both tif_read_directories and free_chain find the directory
    // through the handle.
    h->specs = d;
    auto failed = [h]() -> RFILE * {
        // The error word is copied out first, as the handle cannot be read after its release; it
        // is then left in rkl_int_error for the caller. The chain goes before the handle because
        // free_chain works through it.
        const uint32_t word = h->last_error != 0 ? h->last_error : static_cast<uint32_t>(RKL_READFAIL);
        tiff::free_chain(h);
        release_handle(h, false);
        rkl_int_error = static_cast<int>(word);
        return nullptr;
    };
    if (tif_read_directories(h) == 0) return failed();
    h->standard = 1;
    // Bit 1 marks a reduced image and bit 4 a mask, which is neither an overview nor an image of
    // its own. A full image followed by two reduced ones gives 2 overviews. As soon as a second
    // full image turns up the file counts as multi-image, and the overview count goes to 0 and
    // stays there.
    for (TiffDirectory *n = d->next; n != nullptr; n = n->next) {
        if (n->subfile_type & 1) {
            if (!(h->flags & kFlagMultiImage)) ++d->overview_count;
        } else if (!(n->subfile_type & 4)) {
            h->flags |= kFlagMultiImage;
            d->overview_count = 0;
        }
    }
    for (TiffDirectory *n = d; n != nullptr; n = n->next) {
        if (n->photometric > 5 || n->photometric == 4) {
            raise(h, RKL_UNSUP_TIFF, kOpen, __LINE__, "Tiff photometric type", 0);
            // An unsupported first image fails the open. In a later directory the error is raised
            // but the loop goes on, so the first image can still be read.
            if (n == d) return failed();
        }
        // Compressions 2, 3 and 4 code black and white runs, so they are accepted for one sample
        // of one bit only.
        const bool bilevel = n->bits[0] == 1 && n->samples == 1;
        const int c = n->compression;
        const bool ok = c == 1 || c == 5 || c == 32773 || (bilevel && (c == 2 || c == 3 || c == 4));
        if (!ok) {
            raise(h, RKL_UNSUP_TIFF, kOpen, __LINE__, "Tiff compression type", 0);
            if (n == d) return failed();
        }
    }
    // Drops errors raised for later directories, so that the test after set_handle_from sees only
    // what that call raised.
    h->last_error = 0;
    h->active_image = 0;
    h->active_overview = -2;
    tiff::set_handle_from(h, d);
    if (h->last_error != 0) return failed();
    tiff::install_slots(h, true);
    return h;
}

}  // extern "C"
