// HRF tiled raster files (standard 19).
//
// What it is: a 1024-byte main header starting "CADC/KR RST" (version
// "01" to "03", byte-order flag, layout variant), a block directory, a
// management block, one layer header (sizes, resolution, tile grid, the
// tile-directory offset), the tiles as records {u16 length, type 5, 0,
// data}, then the tile directory {length, type 4} with one file offset per
// tile and an end record.
// Read and written: one-bit tiles plain (1) or byte-run coded (9), 8-bit
// (2, 29) and 24-bit interleaved (28, 27) tiles plain or as one LZW strip;
// the handle is always tiled (default tiles 400 x 320 one-bit, 120 x 128
// otherwise); either byte order and variant 0 read, little-endian variant 1
// written.  The creation date comes from `hrf_clock`.
// Known limits: images placed in the tile grid with a column or row offset
// are refused (RKL_UNSUP_IR); a tile record holds at most 65531 data bytes
// (larger tiles fail with RKL_WRITEFAIL); one-bit tiles need a width that
// is a multiple of 16.
#include "rastkit/src/formats/hrf/hrf.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/codecs/lzw/lzw.h"
#include "rastkit/src/core/tiling.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;

// Reads and writes tiled images through handle slots that share one HrfSpecs on h->specs.
// hrf_open_read loads the layer header and the whole tile offset table before installing the
// slots; hrf_get_tile then goes through decode_tile and read_tile_record. For writing, the size
// and format must be set before the first tile or line, because that call writes the header and
// allocates the offset table. hrf_put_tile appends records and notes their offsets in memory.
// hrf_close must follow, since only there do the directory and its position reach the file. The
// tile functions treat h->cur_line as a tile number.
HrfClock hrf_clock = [] { return std::time(nullptr); };

namespace {

// hrf_write_header builds the file around these offsets, and the blocks must not overlap. The
// management block is given 320 bytes, so 2048 + 320 = 2368 is where the layer block starts.
// fill_to only pads forward, so a block that outgrows its space would push the following ones off
// these positions.
constexpr uint32_t kDirectoryAt = 1024, kManageAt = 2048, kLayerAt = 2368;
// 67108864 bytes. hrf_open_read counts one byte per pixel even for one-bit tiles, so an 8192 x
// 8192 tile just passes and a wider one of that height is refused with RKL_TILESIZE.
constexpr int64_t kMaxTileBytes = 64 << 20;

HrfSpecs *specs_of(RFILE *h) { return static_cast<HrfSpecs *>(h->specs); }

// ---- numbers in the file's byte order -----------------------------------------
struct Reader {
    RFILE *h;
    bool swap;
    // Sticky: after one short read no further read is attempted and the numbers come back as 0.
    // Callers can therefore read a group of fields and test ok once at the end, but must do so
    // before relying on any of them.
    bool ok = true;
    void bytes(void *p, size_t n) {
        if (ok && h->io_read(p, 1, n, h->stream) != n) ok = false;
    }
    // Assembles the value byte by byte, so the host's byte order plays no part. The bytes 01 02
    // give 0x0201 = 513 without swap and 0x0102 = 258 with it. size may be at most 8, the length
    // of the buffer.
    uint64_t num(int size) {
        unsigned char b[8] = {};
        bytes(b, static_cast<size_t>(size));
        uint64_t v = 0;
        for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(b[swap ? size - 1 - i : i]) << (8 * i);
        return v;
    }
    uint16_t u16() { return static_cast<uint16_t>(num(2)); }
    uint32_t u32() { return static_cast<uint32_t>(num(4)); }
    // The eight bytes are ordered as an integer first and the bit pattern is then copied into the
    // double, so swapping works for reals as it does for integers.
    double real() {
        const uint64_t u = num(8);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // Reads and discards in pieces of up to 64 bytes instead of seeking, so that a file ending
    // inside the skipped part clears ok.
    void skip(size_t n) {
        unsigned char b[64];
        while (n > 0 && ok) {
            const size_t k = n < sizeof b ? n : sizeof b;
            bytes(b, k);
            n -= k;
        }
    }
};

// Collects output in memory, least significant byte first whatever the host. Because
// hrf_write_header stores its buffer at file position 0, b.size() there is also the file offset of
// the next field.
struct Writer {
    std::vector<unsigned char> b;
    void u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); }
    void u16(unsigned v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void real(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        u32(static_cast<uint32_t>(u)), u32(static_cast<uint32_t>(u >> 32));
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    // Emits exactly n bytes: shorter text is padded with zeros, longer text is cut, and no
    // terminator is added beyond the padding.
    void text(const char *t, size_t n) {
        const size_t k = std::strlen(t);
        for (size_t i = 0; i < n; ++i) u8(i < k ? static_cast<unsigned char>(t[i]) : 0);
    }
    // Does nothing when the buffer is already at or past the given position; it never truncates.
    void fill_to(size_t at) {
        if (b.size() < at) zeros(at - b.size());
    }
};

bool is_binary(const RFILE *h) { return h->bits == 1; }
// Grey and RGB images both have h->bits of 8, so only the layer's own bit count tells them apart.
bool is_rgb(const RFILE *h) { return static_cast<const HrfSpecs *>(h->specs)->layer.bits == 24; }
// One-bit rows are stored in whole 16-bit words, so the width is rounded up to a multiple of 16
// pixels: 400 pixels give 25 words, or 50 bytes.
int64_t row_bytes(const RFILE *h) {
    const HrfSpecs *s = static_cast<const HrfSpecs *>(h->specs);
    return ((static_cast<int64_t>(s->layer.tile_width) + 15) / 16) * 2;
}
int64_t tile_pixels(const RFILE *h) {
    const HrfSpecs *s = static_cast<const HrfSpecs *>(h->specs);
    return static_cast<int64_t>(s->layer.tile_width) * s->layer.tile_height;
}
// Bytes of one tile's data when stored plain.
int64_t plain_bytes(const RFILE *h) {
    const HrfSpecs *s = static_cast<const HrfSpecs *>(h->specs);
    if (is_binary(h)) return row_bytes(h) * s->layer.tile_height;
    return tile_pixels(h) * (is_rgb(h) ? 3 : 1);
}

void set_tile_size(HrfSpecs *s, int dtype) {
    const bool binary = dtype == 1 || dtype == 9;
    s->layer.tile_width = binary ? 400 : 120;
    s->layer.tile_height = binary ? 320 : 128;
}

// A value carries either of two meanings by its sign: -300 is a resolution of 300 as it stands,
// while 100 is a pel size and gives 25400 / 100 = 254. Zero stays zero, meaning no resolution, and
// avoids the division.
double resolution_from(int v) {
    if (v < 0) return -static_cast<double>(v);
    if (v == 0) return 0.0;
    return 25400.0 / v;  // a pel size in micrometres
}

// Clamps before rounding so that the result fits the 16-bit header field. A pel size of 85 gives
// 298.8, which is stored as 299.
uint16_t dpi_field(double v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : std::lround(v))); }

// Once this holds, hrf_set_hdr_data accepts ids 1 to 3 but leaves the size and format alone.
bool header_fixed(const RFILE *h) {
    return (h->flags & kFlagHeaderWritten) && (h->open_mode & (kModeRead | kModeModify | kModeWriteRead));
}

// Reads the current tile's record into `data`.
bool read_tile_record(RFILE *h, std::vector<unsigned char> &data) {
    HrfSpecs *s = specs_of(h);
    const int t = s->current;
    if (t < 0 || t >= s->tile_count) return RKL_RAISE_R(h, RKL_PASTEND, "hrf/hrfget", 0) != 0;
    Reader r{h, s->byte_order != 0};
    if (h->io_seek(h->stream, s->tiles[t], 0) != 0) return RKL_RAISE_R(h, RKL_READFAIL, "hrf/hrfget", 0) != 0;
    const uint16_t length = r.u16();
    unsigned char type[2] = {};
    r.bytes(type, 2);
    // The stored length counts its own four header bytes, so 4 means an empty tile and anything
    // less is malformed. A directory entry of 0 leads to the start of the main header, whose third
    // byte is a letter and not 5, so a tile that was never stored also fails here.
    if (!r.ok || type[0] != 5 || length < 4) return RKL_RAISE_R(h, RKL_READFAIL, "hrf/hrfget", 0) != 0;
    try {
        data.assign(length - 4u, 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "hrf/hrfget", 0) != 0;
    }
    r.bytes(data.data(), data.size());
    if (!r.ok) return RKL_RAISE_R(h, RKL_READFAIL, "hrf/hrfget", 0) != 0;
    s->current = t + 1;
    return true;
}

// One tile decoded into file-order bytes: packed one-bit rows, grey bytes
// or interleaved RGB.
bool decode_tile(RFILE *h, std::vector<unsigned char> &out) {
    HrfSpecs *s = specs_of(h);
    std::vector<unsigned char> data;
    if (!read_tile_record(h, data)) return false;
    const int64_t bytes = plain_bytes(h);
    try {
        // The zero fill matters: plain data shorter than a tile, coded rows that end early and
        // empty LZW data all leave the remainder at zero.
        out.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "hrf/hrfget", 0) != 0;
    }
    if (!s->layer.compressed) {
        // Copies the smaller of the two sizes, so surplus bytes in the record are ignored and a
        // short record cannot be read past its end.
        std::memcpy(out.data(), data.data(), std::min(data.size(), out.size()));
        return true;
    }
    if (is_binary(h)) {
        int64_t at = 0;
        const int64_t rb = row_bytes(h);
        for (uint32_t y = 0; y < s->layer.tile_height; ++y) {
            int64_t used = 0;
            // Rows are coded one after another without an index, so each row's start is known only
            // from the bytes used by the rows before it. When the data runs out, the remaining
            // rows consume nothing and stay zero.
            hrf_decode_row(data.data() + at, static_cast<int64_t>(data.size()) - at, &used, out.data() + y * rb,
                           static_cast<int>(rb));
            at += used;
        }
        return true;
    }
    int64_t produced = 0;
    if (!data.empty() && tif_lzw_decode(data.data(), static_cast<int64_t>(data.size()), out.data(), 8, bytes, h, &produced) == 0)
        return false;
    return true;
}

// The inverse of the switch in hrf_set_format; a new format code has to be added to both.
int get_format_of(const HrfSpecs *s) {
    if (s->layer.compressed) return s->layer.bits == 8 ? 29 : (s->layer.bits == 24 ? 27 : 9);
    return s->layer.bits == 8 ? 2 : (s->layer.bits == 24 ? 28 : 1);
}

void install_read_slots(RFILE *h) {
    h->Getline = rkl_generic_getline;
    h->Gettile = hrf_get_tile;
    // Lines in order through the tile row cache: the resampled view reads
    // its source lines through Get_line, which must advance.
    h->Get_line = rkl_getline_from_tiles;
    h->Getrleline = hrf_getrleline;
    h->Getrletile = hrf_get_rle_tile;
    h->Puttile = hrf_put_tile;
    h->Seek = hrf_seek;
    h->Rewind = hrf_rewind;
    h->Get_hdr_data = hrf_get_hdr_data;
    h->Get_stat = hrf_get_stat;
    h->Get_format = hrf_get_format;
    h->Set_hdr_data = hrf_set_hdr_data;
    h->Set_stat = hrf_set_stat;
    h->Wrt_hdr = hrf_write_header;
    h->Close = hrf_close;
    h->Free_specs = hrf_free_specs;
    h->Randomize = hrf_randomize;
}

// Unlike the read set this one installs Putline, and it does not set Gettile, Get_line, Getrleline
// or Getrletile.
void install_write_slots(RFILE *h) {
    h->Puttile = hrf_put_tile;
    h->Putline = hrf_putline;
    h->Close = hrf_close;
    h->Free_specs = hrf_free_specs;
    h->Get_format = hrf_get_format;
    h->Get_hdr_data = hrf_get_hdr_data;
    h->Getline = rkl_generic_getline;
    h->Get_stat = hrf_get_stat;
    h->Randomize = hrf_randomize;
    h->Rewind = hrf_rewind;
    h->Seek = hrf_seek;
    h->Set_hdr_data = hrf_set_hdr_data;
    h->Set_stat = hrf_set_stat;
    h->Wrt_hdr = hrf_write_header;
}

HrfSpecs *new_specs() {
    // Zeroed memory gives a null tile table, zero placement offsets and no compression. Both this
    // block and s->tiles come from calloc, so hrf_free_specs releases them with std::free.
    auto *s = static_cast<HrfSpecs *>(std::calloc(1, sizeof(HrfSpecs)));
    if (s == nullptr) return nullptr;
    s->version[0] = '0';
    s->version[1] = '3';
    s->variant = 1;
    s->layer_offset = kLayerAt;
    s->layer.unit_code = s->layer.second_unit_code = 32;
    s->layer.bits = 1;
    set_tile_size(s, 9);
    return s;
}

}  // namespace

extern "C" {

// Splits the row into groups: a run of 0x00, a run of 0xFF, or a literal stretch of other bytes.
// The top two bits of the first byte hold the kind (00, 11 or 10) and the low bits the count.
// Three literal bytes become 0x83 followed by the bytes themselves. The caller supplies the room;
// twice the row length is enough, since a lone literal byte costs two bytes. The return value is
// the number of bytes written.
int hrf_encode_row(const unsigned char *row, int bytes, unsigned char *out) {
    int n = 0;
    for (int i = 0; i < bytes;) {
        const unsigned char b = row[i];
        int k = 1;
        unsigned code;
        if (b == 0x00 || b == 0xFF) {
            while (i + k < bytes && row[i + k] == b && k < 8191) ++k;
            code = b == 0 ? 0x00 : 0xC0;
        } else {
            while (i + k < bytes && row[i + k] != 0x00 && row[i + k] != 0xFF && k < 8191) ++k;
            code = 0x80;
        }
        if (k < 32) {
            out[n++] = static_cast<unsigned char>(code | k);
        } else {
            // Counts from 32 up take a second byte, marked by bit 0x20, which leaves 13 bits and
            // hence the limit of 8191 per group. A run of 300 bytes of 0xFF is 0x12C and is
            // written as 0xE1 0x2C; longer runs are split into several groups.
            out[n++] = static_cast<unsigned char>(code | 0x20 | (k >> 8));
            out[n++] = static_cast<unsigned char>(k & 0xFF);
        }
        if (code == 0x80) {
            std::memcpy(out + n, row + i, static_cast<size_t>(k));
            n += k;
        }
        i += k;
    }
    return n;
}

// Decodes a single row and stops when it is full or the input ends. Bytes of the row that were not
// reached are left untouched, so the caller must have cleared them; the return value tells how
// many were filled. *used tells where the next row begins.
int hrf_decode_row(const unsigned char *in, int64_t in_len, int64_t *used, unsigned char *row, int bytes) {
    int64_t p = 0;
    int x = 0;
    while (x < bytes && p < in_len) {
        const unsigned c = in[p++];
        if ((c & 0xC0) == 0x40) break;  // never written: the row ends here
        int count = static_cast<int>(c & 0x1F);
        if (c & 0x20) {
            if (p >= in_len) break;
            // The low five bits of the first byte are the high part of the count: 0xE1 0x2C gives
            // (1 << 8) + 44 = 300.
            count = (count << 8) + in[p++];
        }
        // A count may exceed what is left of the row. With 50 bytes left, a run of 300 fills only
        // those 50.
        const int k = count < bytes - x ? count : bytes - x;
        if ((c & 0xC0) == 0x80) {
            const int64_t avail = in_len - p;
            const int copy = static_cast<int>(k < avail ? k : avail);
            std::memcpy(row + x, in + p, static_cast<size_t>(copy));
            // Steps over the full literal count, not just the part that fitted the row, so that
            // the next row starts at a code byte and not inside literal data.
            p += count < avail ? count : avail;
            x += copy;
        } else {
            std::memset(row + x, (c & 0xC0) == 0xC0 ? 0xFF : 0x00, static_cast<size_t>(k));
            x += k;
        }
    }
    *used = p;
    return x;
}

// Clears h->specs after freeing, so a second call on the same handle does nothing.
void hrf_free_specs(RFILE *h) {
    HrfSpecs *s = specs_of(h);
    if (s == nullptr) return;
    std::free(s->tiles);
    std::free(s);
    h->specs = nullptr;
}

// Follows the offsets from the main header to the layer block, checks the sizes, and then loads
// the tile directory. Nothing is decoded here. On failure the handle is released and null is
// returned, so the caller must not use h afterwards.
RFILE *hrf_open_read(RFILE *h) {
    auto fail = [h](int word) {
        // The specs must go first, while the handle still exists. The error is then raised with a
        // null handle because h has been released.
        hrf_free_specs(h);
        release_handle(h, false);
        RKL_RAISE(nullptr, word, "hrf/hrfopen");
        return static_cast<RFILE *>(nullptr);
    };
    HrfSpecs *s = new_specs();
    if (s == nullptr) return fail(RKL_MALLOC);
    std::free(h->specs);
    h->specs = s;
    h->io_seek(h->stream, 0, 0);
    // Long enough to cover the layer offset at byte 280. That field is read again through Reader
    // below, since the byte order only becomes known from byte 33 of this block.
    unsigned char main[296];
    if (h->io_read(main, 1, sizeof main, h->stream) != sizeof main) return fail(RKL_READFAIL);
    s->version[0] = static_cast<char>(main[16]);
    s->version[1] = static_cast<char>(main[17]);
    if (s->version[0] != '0' || s->version[1] < '1' || s->version[1] > '3') return fail(RKL_BADFORMAT);
    s->byte_order = main[33];
    s->variant = main[35];
    Reader r{h, s->byte_order != 0};
    if (h->io_seek(h->stream, 280, 0) != 0) return fail(RKL_READFAIL);
    s->layer_offset = r.u32();
    if (!r.ok || h->io_seek(h->stream, s->layer_offset, 0) != 0) return fail(RKL_READFAIL);
    // A 24-byte block with type 1 in its third byte precedes the layer header proper, which has
    // type 3. hrf_write_header emits the same pair.
    unsigned char block[24];
    r.bytes(block, sizeof block);
    if (!r.ok || block[2] != 1) return fail(RKL_READFAIL);
    HrfLayer &l = s->layer;
    r.u16();
    unsigned char type[2] = {};
    r.bytes(type, 2);
    if (!r.ok || type[0] != 3) return fail(RKL_READFAIL);
    r.skip(30);
    r.u16();
    r.real();
    r.u16();
    r.u16();
    r.u16();
    l.compressed = r.u16();
    l.height = r.u32();
    l.width = r.u32();
    // The two variants hold the same fields in a different order: variant 1 has two reals before
    // these four words, the others have them after. Reading them in the wrong order would misplace
    // the values without any read failing.
    auto words = [&] {
        l.x_resolution = r.u16();
        l.y_resolution = r.u16();
        l.unit_code = r.u16();
        l.second_unit_code = r.u16();
    };
    if (s->variant == 1) {
        r.real();
        r.real();
        words();
    } else {
        words();
        r.real();
        r.real();
    }
    l.tiles_across = r.u16();
    l.tiles_down = r.u16();
    l.tile_width = r.u32();
    l.tile_height = r.u32();
    s->directory_field = h->io_tell(h->stream);
    l.directory_offset = r.u32();
    l.column_offset = r.u16();
    l.row_offset = r.u16();
    r.u16();
    r.u16();
    l.bits = r.u16();
    if (!r.ok) return fail(RKL_READFAIL);
    // The bit count field is used only for variant 1; every other variant is treated as one-bit
    // whatever the field holds.
    if (s->variant != 1) l.bits = 1;
    if (l.bits != 1 && l.bits != 8 && l.bits != 24) return fail(RKL_UNSUP_IR);
    if (l.column_offset != 0 || l.row_offset != 0) return fail(RKL_UNSUP_IR);
    // Sizes and the tile grid must agree and stay within what one tile
    // buffer may hold.
    if (l.width == 0 || l.height == 0 || l.width > 0x7FFFFFFF || l.height > 0x7FFFFFFF || l.tile_width == 0 ||
        l.tile_height == 0 || l.tile_width > 65536 || l.tile_height > 65536)
        return fail(RKL_READFAIL);
    if (l.bits == 1 && l.tile_width % 16 != 0) return fail(RKL_UNSUP_IR);
    if (static_cast<int64_t>(l.tile_width) * l.tile_height * (l.bits == 24 ? 3 : 1) > kMaxTileBytes)
        return fail(RKL_TILESIZE);
    // Rounds up: a width of 1000 with tiles of 400 needs (1000 + 399) / 400 = 3 tiles. The file's
    // grid may be larger than needed but not smaller, or some pixels would have no tile.
    const int64_t across = (static_cast<int64_t>(l.width) + l.tile_width - 1) / l.tile_width;
    const int64_t down = (static_cast<int64_t>(l.height) + l.tile_height - 1) / l.tile_height;
    if (across > l.tiles_across || down > l.tiles_down) return fail(RKL_READFAIL);
    h->xsize = static_cast<int32_t>(l.width);
    h->ysize = static_cast<int32_t>(l.height);
    h->bits = l.bits == 24 ? 8 : l.bits;
    h->bands = l.bits == 24 ? 3 : 1;
    h->standard = 19;
    h->dtype = get_format_of(s);
    h->compression = !l.compressed ? 0 : (l.bits == 1 ? 1 : 3);
    h->active_overview = -2;
    h->cur_line = 0;
    // The tile directory: one offset per tile of the grid.
    const int entry = s->variant == 1 ? 8 : 6;
    s->tile_count = static_cast<int64_t>(l.tiles_across) * l.tiles_down;
    if (h->io_seek(h->stream, 0, 2) != 0) return fail(RKL_READFAIL);
    const int64_t size = h->io_tell(h->stream);
    // Compares the directory's size with the file's before allocating, so a damaged grid cannot
    // ask for a huge table. A grid of 3 x 2 in variant 1 needs 48 bytes.
    if (s->tile_count * entry > size) return fail(RKL_READFAIL);
    s->tiles = static_cast<uint32_t *>(std::calloc(static_cast<size_t>(s->tile_count), sizeof(uint32_t)));
    if (s->tiles == nullptr) return fail(RKL_MALLOC);
    if (h->io_seek(h->stream, l.directory_offset, 0) != 0) return fail(RKL_READFAIL);
    r.u16();
    unsigned char dtype[2] = {};
    r.bytes(dtype, 2);
    if (!r.ok) return fail(RKL_READFAIL);
    if (dtype[0] != 4) return fail(RKL_BADFORMAT2);
    for (int64_t i = 0; i < s->tile_count && r.ok; ++i) {
        s->tiles[i] = r.u32();
        r.skip(static_cast<size_t>(entry - 4));
    }
    if (!r.ok) return fail(RKL_READFAIL);
    h->flags |= kFlagTiled | kFlagWideTileLines;
    install_read_slots(h);
    // The tile grid of the file, whose tiles across may exceed the image's.
    if (rkl_set_tiling(h, static_cast<int>(l.tile_width), static_cast<int>(l.tile_height)) != 0)
        return fail(static_cast<int>(h->last_error));
    h->tile_info->tiles_across = l.tiles_across;
    h->tile_info->tiles_down = l.tiles_down;
    h->last_error = 0;
    return h;
}

// Only sets up memory and defaults; the header is written by the first put or by an explicit
// Wrt_hdr, which leaves time to change the size and format.
int hrf_open_write(RFILE *h) {
    HrfSpecs *s = new_specs();
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "hrf/hrfopen");
    std::free(h->specs);
    h->specs = s;
    h->io_seek(h->stream, 0, 0);
    h->bands = 1;
    h->bits = 1;
    h->dtype = 9;
    // new_specs leaves this at 0, and get_format_of would then report 1 instead of the default 9.
    s->layer.compressed = 1;
    install_write_slots(h);
    return 0;
}

int hrf_get_format(RFILE *h) {
    HrfSpecs *s = specs_of(h);
    return s != nullptr ? get_format_of(s) : 9;
}

// Keeps h->bits, h->bands and the layer's bits and compression in step, as the tile functions
// consult both sets. It also puts the tile size back to the default for the format.
int hrf_set_format(RFILE *h, int dtype) {
    HrfSpecs *s = specs_of(h);
    h->dtype = dtype;
    switch (dtype) {
        case 9: case 1: h->bands = 1; h->bits = 1; s->layer.bits = 1; break;
        case 29: case 2: h->bands = 1; h->bits = 8; s->layer.bits = 8; break;
        case 27: case 28: h->bands = 3; h->bits = 8; s->layer.bits = 24; break;
        default: return RKL_RAISE(h, RKL_UNSUP_IR, "HRF");
    }
    s->layer.compressed = (dtype == 9 || dtype == 29 || dtype == 27) ? 1 : 0;
    set_tile_size(s, dtype);
    return 0;
}

// Does not check the tile number; reading or writing the tile does, and reports RKL_PASTEND. Both
// counters are set so that they agree.
int hrf_seek(RFILE *h, int tile) {
    HrfSpecs *s = specs_of(h);
    if (s != nullptr) s->current = tile;
    h->cur_line = tile;
    return 0;
}

void hrf_rewind(RFILE *h) { hrf_seek(h, 0); }
int hrf_randomize(RFILE *) { return 0; }

int hrf_get_tile(RFILE *h, int count, void **buffers, int *) {
    HrfSpecs *s = specs_of(h);
    if (s == nullptr || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "hrf/hrfget", 0);
    // cur_line is the position that counts. Copying it here also undoes any advance of s->current
    // left by a read that succeeded but whose decoding failed.
    s->current = h->cur_line;
    std::vector<unsigned char> tile;
    const bool binary = is_binary(h), rgb = s->layer.bits == 24;
    if (!(binary || s->layer.bits == 8 || (rgb && count == 3))) return RKL_RAISE_R(h, RKL_UNSUP_IR, "hrf/hrfget", 0);
    if (!decode_tile(h, tile)) return 0;
    const int64_t px = tile_pixels(h);
    if (binary) {
        // File-order bytes to the library's packed words.
        auto *out = static_cast<unsigned char *>(buffers[0]);
        const int64_t rb = row_bytes(h);
        for (uint32_t y = 0; y < s->layer.tile_height; ++y)
            for (int64_t i = 0; i + 1 < rb; i += 2) {
                // Swaps the bytes within each 16-bit word: file bytes 12 34 are stored as 34 12,
                // which a little-endian host reads as the word 0x1234. hrf_put_tile does the
                // reverse.
                out[y * rb + i] = tile[y * rb + i + 1];
                out[y * rb + i + 1] = tile[y * rb + i];
            }
    } else if (!rgb) {
        std::memcpy(buffers[0], tile.data(), static_cast<size_t>(px));
    } else {
        for (int b = 0; b < 3; ++b) {
            auto *out = static_cast<unsigned char *>(buffers[b]);
            // A caller may leave out the second or third plane by passing null; the first is
            // required by the check at the top.
            if (out == nullptr) continue;
            for (int64_t i = 0; i < px; ++i) out[i] = tile[3 * i + b];
        }
    }
    h->cur_line = s->current;
    return static_cast<int>(px);
}

// Decodes the tile through hrf_get_tile and converts it row by row. The return value counts 16-bit
// entries, while h->rle_size is in bytes, both as the limit on entry and as the size used on
// return.
int hrf_get_rle_tile(RFILE *h, int, void **buffers, int *) {
    HrfSpecs *s = specs_of(h);
    if (s == nullptr || !is_binary(h)) return RKL_RAISE_R(h, RKL_UNSUP_TRVN, "hrf/hrfget", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "hrf/hrfget", 0);
    const int64_t rb = row_bytes(h);
    std::vector<unsigned char> packed;
    try {
        packed.assign(static_cast<size_t>(rb * s->layer.tile_height), 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "hrf/hrfget", 0);
    }
    void *bufs[1] = {packed.data()};
    if (hrf_get_tile(h, 1, bufs, nullptr) == 0) return 0;
    // Runs of every row, then copied when the caller's buffer holds them.
    std::vector<unsigned short> runs;
    const int w = static_cast<int>(s->layer.tile_width);
    try {
        runs.assign(static_cast<size_t>(w + 2) * s->layer.tile_height, 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "hrf/hrfget", 0);
    }
    int64_t n = 0;
    for (uint32_t y = 0; y < s->layer.tile_height; ++y) {
        const int k = rkl_packed_to_rle(w, reinterpret_cast<const unsigned short *>(packed.data() + y * rb), runs.data() + n);
        n += k;
        // Pads each row to an odd number of entries: a row of 4 runs gets a zero run and takes 5
        // entries.
        if (k % 2 == 0) runs[static_cast<size_t>(n++)] = 0;
    }
    if (2 * n > h->rle_size) {
        // Reports the size needed, so the caller can provide a larger buffer. By now hrf_get_tile
        // has moved cur_line on to the next tile.
        h->rle_size = static_cast<int32_t>(2 * n);
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, "hrf/hrfget", 0);
    }
    std::memcpy(buffers[0], runs.data(), static_cast<size_t>(2 * n));
    h->rle_size = static_cast<int32_t>(2 * n);
    return static_cast<int>(n);
}

int hrf_getrleline(RFILE *h, int, void **buffers) {
    if (rkl_check_line_read(h) != 0) return 0;
    if (h->flags & kFlagSquetch) return 0;
    return trv_getrleline(h, buffers != nullptr ? buffers[0] : nullptr);
}

// Builds the whole header in memory and writes it in one piece at position 0, then allocates the
// table that collects tile offsets. Both image dimensions must be positive by then. The field
// order has to match what hrf_open_read expects for variant 1.
int hrf_write_header(RFILE *h) {
    HrfSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "hrf/hrfput");
    HrfLayer &l = s->layer;
    if (h->xsize <= 0 || h->ysize <= 0) return RKL_RAISE(h, RKL_BADSIZE, "hrf/hrfput");
    l.width = static_cast<uint32_t>(h->xsize);
    l.height = static_cast<uint32_t>(h->ysize);
    rkl_set_tiling(h, 0, 0);
    h->flags |= kFlagTiled | kFlagWideTileLines;
    if (rkl_set_tiling(h, static_cast<int>(l.tile_width), static_cast<int>(l.tile_height)) != 0) return 1;
    const int64_t across = (static_cast<int64_t>(l.column_offset) + l.width + l.tile_width - 1) / l.tile_width;
    const int64_t down = (static_cast<int64_t>(l.row_offset) + l.height + l.tile_height - 1) / l.tile_height;
    // The grid counts are stored in 16-bit fields, so a larger grid cannot be recorded.
    if (across > 65535 || down > 65535) return RKL_RAISE(h, RKL_BADSIZE, "hrf/hrfput");
    l.tiles_across = static_cast<uint16_t>(across);
    l.tiles_down = static_cast<uint16_t>(down);
    Writer w;
    w.text("CADC/KR RST", 16);
    w.u8('0'), w.u8('3'), w.u8('0'), w.u8('0');
    const std::time_t now = hrf_clock();
    std::tm t{};
    localtime_r(&now, &t);
    char date[16];
    // Each number is reduced to two digits and padded with a space, so the text always fills its
    // 8-byte field: month 3, day 7 and a tm_year of 124 give " 3/ 7/24".
    std::snprintf(date, sizeof date, "%2d/%2d/%2d", (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_year % 100);
    w.text(date, 8);
    w.zeros(4);
    // These are bytes 32 to 35; hrf_open_read takes the byte order from 33 and the variant from
    // 35.
    w.u8(0), w.u8(0), w.u8(0), w.u8(1);
    w.zeros(220);
    w.u32(kDirectoryAt), w.u32(kDirectoryAt + 128), w.u32(0), w.u32(kManageAt), w.u32(kManageAt + 320), w.u32(0);
    // The first value lands at byte 280, where hrf_open_read looks for the layer offset; the
    // lengths of the fields before it must keep adding up to that.
    w.u32(kLayerAt), w.u32(0), w.u32(0), w.u32(1);
    w.fill_to(kDirectoryAt);
    // Each directory entry is 32 + 4 + 4 + 4 + 20 = 64 bytes, so the two end at kDirectoryAt +
    // 128, the end position given in the main header.
    w.text("_MANAGE", 32), w.zeros(4), w.u32(kManageAt), w.u32(256), w.zeros(20);
    w.text("_LAYER0", 32), w.zeros(4), w.u32(kLayerAt - 64), w.u32(64), w.zeros(20);
    w.fill_to(kManageAt);
    w.zeros(32), w.u32(0), w.zeros(32), w.real(0.0), w.real(0.0);
    double ex = 0.0, ey = 0.0;
    if (l.x_resolution != 0) {
        // The size divided by the resolution: 2000 pixels at 200 give 10.0. Without an x
        // resolution the extents stay zero, and a missing y resolution is replaced by the x value.
        ex = static_cast<double>(l.width) / l.x_resolution;
        ey = static_cast<double>(l.height) / (l.y_resolution != 0 ? l.y_resolution : l.x_resolution);
    }
    w.real(ex), w.real(ey), w.real(ex), w.real(ey);
    w.u16(32), w.u16(32), w.zeros(120);
    w.b.insert(w.b.end(), 64, 0xFF);
    w.fill_to(kLayerAt);
    w.u16(24), w.u8(1), w.zeros(7), w.u16(0), w.zeros(12);
    w.u16(24), w.u8(3), w.u8(0);
    w.b.insert(w.b.end(), 30, ' ');
    w.u16(32), w.real(1.0), w.u16(8), w.u16(1), w.u16(0), w.u16(l.compressed);
    w.u32(l.height), w.u32(l.width), w.real(0.0), w.real(0.0);
    w.u16(l.x_resolution), w.u16(l.y_resolution), w.u16(l.unit_code), w.u16(l.second_unit_code);
    w.u16(l.tiles_across), w.u16(l.tiles_down), w.u32(l.tile_width), w.u32(l.tile_height);
    // Remembers where the directory offset belongs, byte 2488 with this layout. The zero written
    // here is replaced in hrf_close, once the end of the tile data is known.
    s->directory_field = static_cast<int64_t>(w.b.size());
    w.u32(0), w.u16(l.column_offset), w.u16(l.row_offset), w.u16(0), w.u16(0), w.u16(l.bits), w.u32(0);
    if (h->io_seek(h->stream, 0, 0) != 0 || h->io_write(w.b.data(), 1, w.b.size(), h->stream) != w.b.size())
        return RKL_RAISE(h, RKL_WRITEFAIL, "hrf/hrfput");
    h->flags |= kFlagHeaderWritten;
    s->current = 0;
    std::free(s->tiles);
    s->tile_count = static_cast<int64_t>(l.tiles_across) * l.tiles_down;
    // Zeroed, so tiles that are never put keep an offset of 0 in the directory.
    s->tiles = static_cast<uint32_t *>(std::calloc(static_cast<size_t>(s->tile_count), sizeof(uint32_t)));
    if (s->tiles == nullptr) return RKL_RAISE(h, RKL_MALLOC, "hrf/hrfput");
    return 0;
}

// Here cur_line is an image line, checked against ysize, whereas hrf_put_tile reads the same field
// as a tile number.
int hrf_putline(RFILE *h, int count, void **buffers) {
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "hrf/hrfput", 0);
    if (!(h->flags & kFlagHeaderWritten) && hrf_write_header(h) != 0) return 0;
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "hrf/hrfput", 0);
    return rkl_put_line_to_tiles(h, count, buffers);
}

// Converts one tile to file order, compresses it if the format asks for it, and appends it to the
// file. Tiles may arrive in any order. Putting the same tile again appends a new record and
// redirects the directory entry to it; the earlier record stays in the file unreferenced. The
// return value is the pixel count, or 0 on failure.
int hrf_put_tile(RFILE *h, int count, void **buffers, void **) {
    HrfSpecs *s = specs_of(h);
    if (s == nullptr || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "hrf/hrfput", 0);
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "hrf/hrfput", 0);
    if (!(h->flags & kFlagHeaderWritten) && hrf_write_header(h) != 0) return 0;
    const int t = h->cur_line;
    if (t < 0 || t >= s->tile_count) return RKL_RAISE_R(h, RKL_PASTEND, "hrf/hrfput", 0);
    const int64_t px = tile_pixels(h);
    std::vector<unsigned char> plain, data;
    try {
        if (is_binary(h)) {
            const int64_t rb = row_bytes(h);
            plain.assign(static_cast<size_t>(rb * s->layer.tile_height), 0);
            const auto *in = static_cast<const unsigned char *>(buffers[0]);
            const int64_t in_rb = (s->layer.tile_width + 7) / 8;
            for (uint32_t y = 0; y < s->layer.tile_height; ++y)
                for (int64_t i = 0; i + 1 < rb; i += 2) {
                    plain[y * rb + i] = in[y * in_rb + i + 1];
                    plain[y * rb + i + 1] = in[y * in_rb + i];
                }
            if (s->layer.compressed) {
                // Room for the worst case of hrf_encode_row in every row; the vector is cut to the
                // real length afterwards.
                data.assign(static_cast<size_t>(2 * rb + 4) * s->layer.tile_height, 0);
                size_t n = 0;
                for (uint32_t y = 0; y < s->layer.tile_height; ++y)
                    n += static_cast<size_t>(hrf_encode_row(plain.data() + y * rb, static_cast<int>(rb), data.data() + n));
                data.resize(n);
            } else {
                data.swap(plain);
            }
        } else if (s->layer.bits == 8 || (s->layer.bits == 24 && count == 3)) {
            const bool rgb = s->layer.bits == 24;
            plain.assign(static_cast<size_t>(px * (rgb ? 3 : 1)), 0);
            if (!rgb) {
                std::memcpy(plain.data(), buffers[0], static_cast<size_t>(px));
            } else {
                for (int b = 0; b < 3; ++b) {
                    const auto *in = static_cast<const unsigned char *>(buffers[b]);
                    // A missing second or third plane leaves its samples at zero.
                    if (in == nullptr) continue;
                    for (int64_t i = 0; i < px; ++i) plain[3 * i + b] = in[i];
                }
            }
            if (s->layer.compressed) {
                data.assign(static_cast<size_t>(tif_lzw_encode_bound(static_cast<int64_t>(plain.size()))), 0);
                TiffLzwEncoder enc{};
                const int64_t n = tif_lzw_encode(plain.data(), data.data(), static_cast<int64_t>(plain.size()), &enc, h);
                // Freed before the result is tested, so the failure path does not leak the
                // encoder's memory.
                tif_lzw_free_encoder(&enc);
                if (n == 0) return RKL_RAISE_R(h, RKL_MALLOC, "hrf/hrfput", 0);
                data.resize(static_cast<size_t>(n));
            } else {
                data.swap(plain);
            }
        } else {
            return RKL_RAISE_R(h, RKL_UNSUP_IR, "hrf/hrfput", 0);
        }
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "hrf/hrfput", 0);
    }
    // The record length is 16 bits.
    if (data.size() + 4 > 0xFFFF) return RKL_RAISE_R(h, RKL_WRITEFAIL, "hrf/hrfput: tile record too long", 0);
    if (h->io_seek(h->stream, 0, 2) != 0) return RKL_RAISE_R(h, RKL_WRITEFAIL, "hrf/hrfput", 0);
    const int64_t at = h->io_tell(h->stream);
    // Directory entries are 32 bits wide, so a record starting beyond 4 GiB could not be
    // addressed.
    if (at < 0 || at > 0xFFFFFFFFll) return RKL_RAISE_R(h, RKL_WRITEFAIL, "hrf/hrfput", 0);
    Writer w;
    w.u16(static_cast<unsigned>(data.size() + 4)), w.u8(5), w.u8(0);
    w.b.insert(w.b.end(), data.begin(), data.end());
    if (h->io_write(w.b.data(), 1, w.b.size(), h->stream) != w.b.size()) return RKL_RAISE_R(h, RKL_WRITEFAIL, "hrf/hrfput", 0);
    // Recorded only after the write has succeeded, so a failed put leaves the previous entry in
    // force.
    s->tiles[t] = static_cast<uint32_t>(at);
    s->current = t + 1;
    h->cur_line = s->current;
    return static_cast<int>(px);
}

// Completes a file opened with kModeWrite whose header was written; in other cases it only frees
// the specs. As it returns nothing, a failure is reported solely through RKL_WRITE_FAILED.
void hrf_close(RFILE *h) {
    HrfSpecs *s = specs_of(h);
    if (s != nullptr && h->open_mode == kModeWrite && h->stream != nullptr && (h->flags & kFlagHeaderWritten)) {
        bool ok = h->io_seek(h->stream, 0, 2) == 0;
        const int64_t end = ok ? h->io_tell(h->stream) : -1;
        Writer f;
        f.u32(static_cast<uint32_t>(end));
        // Patches the header with the current end of file, then returns to that end so that the
        // directory is written at exactly the offset just stored.
        ok = ok && end >= 0 && h->io_seek(h->stream, s->directory_field, 0) == 0 &&
             h->io_write(f.b.data(), 1, 4, h->stream) == 4 && h->io_seek(h->stream, 0, 2) == 0;
        Writer d;
        // Only the low 16 bits of the length fit: 9000 tiles make 72004 bytes, stored as 6468.
        // hrf_open_read does not use this length and takes the entry count from the tile grid.
        d.u16(static_cast<unsigned>((s->tile_count * 8 + 4) & 0xFFFF)), d.u8(4), d.u8(0);
        // Offset plus four zero bytes, the 8-byte entry that hrf_open_read expects for variant 1.
        for (int64_t i = 0; i < s->tile_count; ++i) d.u32(s->tiles[i]), d.u32(0);
        d.u16(4), d.u8(2), d.u8(0);
        ok = ok && h->io_write(d.b.data(), 1, d.b.size(), h->stream) == d.b.size() && h->io_flush(h->stream) == 0;
        if (!ok) {
            RKL_WRITE_FAILED(h, "hrf/hrfput");
        }
    }
    hrf_free_specs(h);
}

// value must point to an int, except for id 26, which stores a double and needs room for one.
// Unknown ids yield 0 and still count as success.
int hrf_get_hdr_data(RFILE *h, int id, void *value) {
    HrfSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "hrf/hrfinfo");
    const HrfLayer &l = s->layer;
    switch (id) {
        // The resolution is returned negated, the sign convention resolution_from understands: 200
        // comes back as -200.
        case 8: *v = l.unit_code == 32 ? -static_cast<int>(l.x_resolution) : 0; return 0;
        case 9: *v = 4; return 0;
        // 48 is the character code of '0', so version '3' gives 48 - 51 = -3.
        case 21: *v = 48 - s->version[1]; return 0;
        case 26: {
            const double r = (l.x_resolution == 0 || l.y_resolution == 0)
                                 ? 1.0
                                 : static_cast<double>(l.x_resolution) / l.y_resolution;
            std::memcpy(value, &r, sizeof r);
            return 0;
        }
        case 100: *v = static_cast<int>(l.tile_width); return 0;
        case 101: *v = l.tiles_across; return 0;
        case 102: *v = l.tiles_down; return 0;
        case 104: *v = static_cast<int>(l.tile_height); return 0;
        case 402: case 503: *v = 1; return 0;
        case 501: *v = -1; return 0;
        case 507: *v = l.bits; return 0;
        default: *v = 0; return 0;
    }
}

int hrf_set_hdr_data(RFILE *h, int id, void *value) {
    HrfSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "hrf/hrfinfo");
    h->dtype = hrf_get_format(h);
    int v = 0;
    std::memcpy(&v, value, sizeof v);
    if (id >= 1 && id <= 3 && header_fixed(h)) return 0;
    switch (id) {
        case 1: h->xsize = v; return 0;
        case 2: h->ysize = v; return 0;
        case 3: return hrf_set_format(h, v);
        case 8: {
            const uint16_t dpi = dpi_field(resolution_from(v));
            s->layer.x_resolution = dpi;
            // With a positive v, y_resolution keeps its value. While that is 0, id 26 reads as 1.0
            // and hrf_write_header uses x_resolution for the height as well.
            if (v <= 0) s->layer.y_resolution = dpi;
            s->layer.unit_code = s->layer.second_unit_code = 32;
            return 0;
        }
        case 26: {
            double r;
            // The int copied above is meaningless for this id, so the value is read again at its
            // full width. Zero and non-finite ratios are ignored, which keeps the division below
            // defined.
            std::memcpy(&r, value, sizeof r);
            if (r != 0.0 && std::isfinite(r)) {
                s->aspect = r;
                s->layer.y_resolution = s->layer.x_resolution;
                if (s->layer.x_resolution != 0) s->layer.x_resolution = dpi_field(s->layer.x_resolution / r);
            }
            return 0;
        }
        default: return 0;
    }
}

int hrf_get_stat(RFILE *h, RasterStat *stat) {
    HrfSpecs *s = specs_of(h);
    if (s == nullptr) return 0;
    stat->dtype = hrf_get_format(h);
    stat->vlt_type = 0;
    stat->vlt_entries = 0;
    stat->id9_value = 4;
    stat->tile_width = static_cast<int32_t>(s->layer.tile_width);
    stat->id8_value = s->layer.unit_code == 32 ? -static_cast<int>(s->layer.x_resolution) : 0;
    stat->id26_value = (s->layer.x_resolution == 0 || s->layer.y_resolution == 0)
                           ? 1.0
                           : static_cast<double>(s->layer.x_resolution) / s->layer.y_resolution;
    stat->bits = h->bits;
    return 0;
}

int hrf_set_stat(RFILE *h, RasterStat *stat) {
    HrfSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "hrf/hrfinfo");
    // The size and format are taken only while no header exists, because the header and the offset
    // table are both derived from them. The resolution below is passed on in either case.
    if (!(h->flags & kFlagHeaderWritten)) {
        h->xsize = stat->xsize;
        h->ysize = stat->ysize;
        if (hrf_set_format(h, stat->dtype) != 0) return 1;
    }
    int res = stat->id8_value;
    hrf_set_hdr_data(h, 8, &res);
    // Must follow id 8, since id 26 scales the x_resolution set there; with no resolution there is
    // nothing to scale.
    if (res != 0 && stat->id26_value != 0.0) hrf_set_hdr_data(h, 26, &stat->id26_value);
    // The caller's tile size is not adopted: the layer keeps the one chosen by hrf_set_format, and
    // these fields are handed back as zero.
    stat->tile_width = stat->tiles_across = stat->tiles_down = 0;
    return 0;
}

}  // extern "C"

namespace {

const RklStandard kHrfStandards[] = {{19, "HRF", false}};
bool identify(RklProbe &p) { return hrf_is_hrf(p.head) != 0; }
RFILE *open(RklProbe &p) { return hrf_open_read(p.h); }
// The format codes listed here have to match those hrf_set_format accepts, with the same bits and
// bands.
void rows(RklCapabilityRows &b) {
    using namespace rastkit::comp;
    b.add(19, "HRF", 1, 1, 9, -1, kComp);
    b.add(19, "HRF", 8, 1, 29, -1, kComp);
    b.add(19, "HRF", 8, 3, 27, -1, kComp);
    b.add(19, "HRF", 1, 1, 1, -1, kUncomp);
    b.add(19, "HRF", 8, 1, 2, -1, kUncomp);
    b.add(19, "HRF", 8, 3, 28, -1, kUncomp);
}

}  // namespace

const RklFormat kHrfFormat = {"HRF", identify, open, hrf_open_write, kHrfStandards, 1, rows,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};
