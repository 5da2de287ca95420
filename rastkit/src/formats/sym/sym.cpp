// Symbol (font) rasters (standard 10): up to 255 one-bit character bitmaps in
// one file, each placed in a character cell.
//
// What it is: "FONT", the data length, the bitmap-area offset (both counted
// from byte 8), a 256-byte code table (code -> directory entry + 1), one
// 8-byte directory entry per character {bitmap offset, bitmap width and
// height, left and top offsets, cell width and height}, then the bitmap
// area: rows of ceil(bitmap width / 8) bytes, leftmost pixel in the least
// significant bit.  Little-endian.
// Read and written: every character is one image of a multi-image handle
// (selecting image k selects character k); its cell is the image size and
// each line is one cell row as packed bits (data type 1).  Characters are
// written with bitmap = cell and offsets 0, bitmaps at even offsets.
// Known limits: cells below 256 x 256; at most 255 characters are written
// (code 255 would need a table byte of 256); reading takes the directory in
// file order and uses the code table only for the count; bitmap pixels that
// a hostile entry places outside its cell are dropped.
#include "rastkit/src/formats/sym/sym.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/squetch.h"

#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

constexpr int kMaxWritten = 255;

SymSpecs *specs_of(RFILE *h) { return static_cast<SymSpecs *>(h->specs); }

// Bytes are widened to unsigned 32 bits before shifting, so a top byte of 0x80 or more cannot
// shift into a sign bit.
uint32_t le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put_le32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Leaves the stream just past the written bytes, so code that goes on writing rows must seek back
// first. A short write counts as failure.
bool write_at(RFILE *h, int64_t pos, const void *data, size_t n) {
    if (h->io_seek(h->stream, pos, 0) != 0) return false;
    return h->io_write(data, 1, n, h->stream) == n;
}

bool being_written(const RFILE *h) { return h->open_mode == kModeWrite; }

// Existing entries survive and added ones start zeroed. The block may move, so a pointer from
// active_entry must not be kept across this call. On failure the old directory and count stay
// valid.
bool resize_directory(SymSpecs *s, int n) {
    auto *d = static_cast<SymCharEntry *>(std::realloc(s->directory, sizeof(SymCharEntry) * static_cast<size_t>(n)));
    if (d == nullptr) return false;
    for (int i = s->count; i < n; ++i) d[i] = SymCharEntry{};
    s->directory = d;
    s->count = n;
    return true;
}

// Clears pointer and size together, because row_buffer trusts the pair when deciding whether to
// reuse the block.
void free_row(SymSpecs *s) {
    std::free(s->row);
    s->row = nullptr;
    s->row_size = 0;
}

// Grows on demand and otherwise hands back the same block with its old contents, so callers must
// overwrite or clear it. A request for 0 bytes still allocates one byte, which keeps null meaning
// out of memory.
unsigned char *row_buffer(SymSpecs *s, int bytes) {
    if (bytes <= s->row_size && s->row != nullptr) return s->row;
    free_row(s);
    s->row = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(bytes > 0 ? bytes : 1), 1));
    s->row_size = s->row != nullptr ? bytes : 0;
    return s->row;
}

// The entry of the active character, or null.
SymCharEntry *active_entry(RFILE *h) {
    SymSpecs *s = specs_of(h);
    if (s == nullptr || h->active_image < 0 || h->active_image >= s->count) return nullptr;
    return &s->directory[h->active_image];
}

// Packed lines are 16-bit words with the low byte first and the leftmost pixel in the word's top
// bit, hence the ^ 1 on the byte index. Pixel 0 is mask 0x80 of byte 1 and pixel 9 is mask 0x40 of
// byte 0. Even an 8-pixel line therefore needs two bytes.
void set_packed_bit(unsigned char *line, int x) { line[(x / 8) ^ 1] |= static_cast<unsigned char>(0x80 >> (x % 8)); }
bool packed_bit(const unsigned char *line, int x) { return (line[(x / 8) ^ 1] >> (7 - x % 8)) & 1; }

// Reading and writing handles get the same slots, so the methods themselves must tell the modes
// apart, through being_written or writable.
void install_slots(RFILE *h) {
    h->Getline = rkl_generic_getline;
    h->Get_line = sym_get_line;
    h->Putline = sym_put_line;
    h->Put_line = sym_put_line;
    h->Seek = sym_seek;
    h->Rewind = sym_rewind;
    h->Get_hdr_data = sym_get_hdr_data;
    h->Set_hdr_data = sym_set_hdr_data;
    h->Get_stat = sym_get_stat;
    h->Set_stat = sym_set_stat;
    h->Get_vlt = sym_get_vlt;
    h->Get_format = sym_get_format;
    h->Wrt_hdr = sym_write_header;
    h->Close = sym_close;
    h->Free_specs = sym_free_specs;
    h->Number_of_images = sym_number_of_images;
    h->Set_number_of_images = sym_set_number_of_images;
    h->Set_active_image = sym_set_active_image;
    h->Randomize = sym_randomize;
}

// Width or height of the active character (ids 1 and 2, the status record).
int set_size(RFILE *h, int value, bool width) {
    if (value < 0 || value >= 256) return RKL_RAISE(h, RKL_BADSIZE, "SYM/syminfo");
    if (width) h->xsize = value; else h->ysize = value;
    SymCharEntry *e = active_entry(h);
    if (e != nullptr) {
        if (width) {
            e->bitmap_width = e->cell_width = static_cast<uint8_t>(value);
            e->left_offset = 0;
        } else {
            e->bitmap_height = e->cell_height = static_cast<uint8_t>(value);
            e->top_offset = 0;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

// Nulls the pointer after freeing, so repeated calls do nothing; both open functions call it first
// to drop specs left on the handle.
void sym_free_specs(RFILE *h) {
    SymSpecs *s = specs_of(h);
    if (s == nullptr) return;
    std::free(s->directory);
    std::free(s->row);
    std::free(s);
    h->specs = nullptr;
}

RFILE *sym_open_read(RFILE *h) {
    // The specs must go before the handle that points to them, and the error is raised on a null
    // handle because h has been released by then.
    auto fail = [h](int word) {
        sym_free_specs(h);
        release_handle(h, false);
        RKL_RAISE(nullptr, word, "SYM/symopen");
        return static_cast<RFILE *>(nullptr);
    };
    sym_free_specs(h);
    auto *s = static_cast<SymSpecs *>(std::calloc(1, sizeof(SymSpecs)));
    if (s == nullptr) return fail(RKL_MALLOC);
    h->specs = s;
    s->stream = h->stream;
    h->io_seek(h->stream, 0, 0);
    // Magic, data length and bitmap-area offset take 12 bytes and the code table 256, so the
    // directory starts at byte 268, right where this read leaves the stream.
    unsigned char head[12 + 256];
    if (h->io_read(head, 1, sizeof head, h->stream) != sizeof head) return fail(RKL_READFAIL);
    std::memcpy(s->magic, head, 4);
    s->data_length = le32(head + 4);
    s->bitmap_area = le32(head + 8);
    std::memcpy(s->codes, head + 12, 256);
    // With 256 codes the count cannot pass 256, which bounds the directory allocation whatever the
    // file holds.
    int count = 0;
    for (unsigned char c : s->codes) count += c != 0;
    // A font without characters has no image to show.
    if (count == 0) return fail(RKL_NOIMAGE);
    s->directory = static_cast<SymCharEntry *>(std::calloc(static_cast<size_t>(count), sizeof(SymCharEntry)));
    if (s->directory == nullptr) return fail(RKL_MALLOC);
    s->count = count;
    for (int i = 0; i < count; ++i) {
        unsigned char e[8];
        if (h->io_read(e, 1, 8, h->stream) != 8) return fail(RKL_READFAIL);
        SymCharEntry &d = s->directory[i];
        d.bitmap_offset = static_cast<uint16_t>(e[0] | e[1] << 8);
        d.bitmap_width = e[2];
        d.bitmap_height = e[3];
        d.left_offset = e[4];
        d.top_offset = e[5];
        d.cell_width = e[6];
        d.cell_height = e[7];
    }
    h->xsize = s->directory[0].cell_width;
    h->ysize = s->directory[0].cell_height;
    h->bands = 1;
    h->bits = 1;
    h->dtype = 1;
    if (count > 1) h->flags |= kFlagMultiImage;
    h->standard = 10;
    h->active_overview = -2;
    h->active_image = 0;
    h->cur_line = 0;
    h->data_offset = 0;
    install_slots(h);
    return h;
}

int sym_open_write(RFILE *h) {
    sym_free_specs(h);
    auto *s = static_cast<SymSpecs *>(std::calloc(1, sizeof(SymSpecs)));
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "SYM/symopen");
    // Attached before the remaining steps, so the handle already owns the block if one of them
    // fails.
    h->specs = s;
    s->stream = h->stream;
    std::memcpy(s->magic, "FONT", 4);
    // The offset is counted from byte 8: 4 bytes for this field, 256 for the code table and 8 for
    // one entry give 268, so bitmaps would start at file byte 276.
    s->bitmap_area = 260 + 8;
    if (!resize_directory(s, 1)) return RKL_RAISE(h, RKL_MALLOC, "SYM/symopen");
    unsigned char head[12 + 256] = {};
    std::memcpy(head, "FONT", 4);
    put_le32(head + 8, s->bitmap_area);
    // This header is a placeholder with an empty code table and a data length of 0; sym_close
    // fills in the real values once all characters are known.
    if (!write_at(h, 0, head, sizeof head)) return RKL_RAISE(h, RKL_WRITEFAIL, "SYM/symopen");
    h->bands = 1;
    h->bits = 1;
    h->dtype = 1;
    h->active_image = 0;
    install_slots(h);
    return 0;
}

int sym_get_line(RFILE *h, int count, void **buffers) {
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_UNSUP_SYM, "SYM/symgetli", 0);
    if (sym_get_format(h) != 1) return RKL_RAISE_R(h, RKL_BADFORMAT, "SYM/symgetli", 0);
    SymSpecs *s = specs_of(h);
    const SymCharEntry *e = active_entry(h);
    const int r = h->cur_line;
    // The line advances before the checks below, so a failed read still moves on to the next row.
    h->cur_line += 1;
    if (s == nullptr || e == nullptr) return RKL_RAISE_R(h, RKL_NOIMAGE, "SYM/symgetli", 0);
    const int cell = e->cell_width;
    auto *out = static_cast<unsigned char *>(buffers[0]);
    // The output is cleared in whole 16-bit words, as packed lines need: a 9-pixel cell clears 2
    // bytes, a 17-pixel cell 4. Rows above or below the bitmap stay blank and cause no file
    // access.
    std::memset(out, 0, static_cast<size_t>((cell + 15) / 16) * 2);
    if (r >= e->top_offset && r < e->top_offset + e->bitmap_height) {
        const int bytes = (e->bitmap_width + 7) / 8;
        // The area offset counts from byte 8, hence the leading 8. With area 276, bitmap offset 4,
        // top offset 2 and 2 bytes per row, cell row 3 is read from 8 + 276 + 4 + 2 = 290.
        const int64_t pos = 8 + static_cast<int64_t>(s->bitmap_area) + e->bitmap_offset +
                            static_cast<int64_t>(r - e->top_offset) * bytes;
        unsigned char *row = row_buffer(s, bytes);
        if (row == nullptr) return RKL_RAISE_R(h, RKL_MALLOC, "SYM/symgetli", 0);
        if (h->io_seek(h->stream, pos, 0) != 0 ||
            h->io_read(row, 1, static_cast<size_t>(bytes), h->stream) != static_cast<size_t>(bytes))
            return RKL_RAISE_R(h, RKL_READFAIL, "SYM/symgetli", 0);
        for (int i = 0; i < e->bitmap_width; ++i) {
            const int x = e->left_offset + i;
            if (x >= cell) break;  // outside the cell: dropped
            // Converts from least significant bit first to the packed order: bit 0 of the first
            // byte with left offset 3 becomes pixel 3, mask 0x10 of output byte 1.
            if ((row[i / 8] >> (i % 8)) & 1) set_packed_bit(out, x);
        }
    }
    return cell == h->xsize ? cell : RKL_RAISE_R(h, RKL_READFAIL, "SYM/symgetli", 0);
}

int sym_put_line(RFILE *h, int count, void **buffers) {
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_UNSUP_SYM, "SYM/symputli", 0);
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "SYM/symputli", 0);
    SymSpecs *s = specs_of(h);
    SymCharEntry *e = active_entry(h);
    if (s == nullptr || e == nullptr) return RKL_RAISE_R(h, RKL_NOIMAGE, "SYM/symputli", 0);
    // Rows past the cell would land on the next character's bitmap.
    if (h->cur_line < 0 || h->cur_line >= e->cell_height) return RKL_RAISE_R(h, RKL_PASTEND, "SYM/symputli", 0);
    const int bytes = (e->cell_width + 7) / 8;
    // The bitmap's place is worked out and sought at row 0 alone; later rows rely on the stream
    // standing where the previous one ended. Rows must therefore arrive in order from 0, with no
    // other stream access between them.
    if (h->cur_line == 0) {
        // A character written without a header call still enters the code
        // table, or it would be lost to readers.
        if (!(h->flags & kFlagHeaderWritten) && sym_write_header(h) != 0) return 0;
        s->codes[h->active_image] = static_cast<unsigned char>(h->active_image + 1);
        // Sums the sizes of all preceding characters, so their cells must be final by now. Cells
        // of 9 x 3 and 8 x 3 take 6 and 3 bytes; the 3 is rounded up to 4, and the third character
        // starts at offset 10.
        int64_t offset = 0;
        for (int k = 0; k < h->active_image; ++k) {
            const SymCharEntry &p = s->directory[k];
            offset += static_cast<int64_t>((p.cell_width + 7) / 8) * p.cell_height;
            offset += offset & 1;
        }
        // The directory stores the offset in 16 bits. With 255 x 255 cells of 8160 bytes, the
        // ninth character starts at 65280 and fits, but the tenth would start at 73440 and is
        // refused.
        if (offset > 0xFFFF) return RKL_RAISE_R(h, RKL_BADSIZE, "SYM/symputli", 0);
        e->bitmap_offset = static_cast<uint16_t>(offset);
        // 268 + 8 * count is the bitmap area as a file position, 8 + (260 + 8 * count). It moves
        // with the count, so the number of images has to be settled before the first row is
        // written.
        if (h->io_seek(h->stream, 268 + 8 * static_cast<int64_t>(s->count) + offset, 0) != 0)
            return RKL_RAISE_R(h, RKL_WRITEFAIL, "SYM/symputli", 0);
    }
    unsigned char *row = row_buffer(s, bytes);
    if (row == nullptr) return RKL_RAISE_R(h, RKL_MALLOC, "SYM/symputli", 0);
    // The buffer is reused between rows and bits are only ORed in below, so old pixels would
    // otherwise show through.
    std::memset(row, 0, static_cast<size_t>(bytes));
    const auto *in = static_cast<const unsigned char *>(buffers[0]);
    for (int x = 0; x < e->cell_width; ++x) {
        if (packed_bit(in, x)) row[x / 8] |= static_cast<unsigned char>(1 << (x % 8));
    }
    if (bytes > 0 && h->io_write(row, 1, static_cast<size_t>(bytes), h->stream) != static_cast<size_t>(bytes))
        return RKL_RAISE_R(h, RKL_WRITEFAIL, "SYM/symputli", 0);
    return 1;
}

int sym_seek(RFILE *h, int line) {
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        // Also keeps the division below from seeing a zero view height, since no line passes the
        // check then.
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "SYM/symgetli");
        q->view_line = line;
        q->state |= kSquetchReload;
        line = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    }
    // Without squetch the line is stored unchecked; sym_get_line gives a blank row for one outside
    // the bitmap, while sym_put_line refuses one outside the cell.
    h->cur_line = line;
    return 0;
}

void sym_rewind(RFILE *h) {
    h->cur_line = 0;
    if (squetch_active(h)) h->squetch_info->view_line = 0;
}

int sym_get_hdr_data(RFILE *h, int id, void *value) {
    SymSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 4: {
            // For this id the caller must supply room for 16 doubles; the other ids write a single
            // int.
            auto *m = static_cast<double *>(value);
            for (int i = 0; i < 16; ++i) m[i] = 0.0;
            return 0;
        }
        case 9: *v = 4; return 0;
        case 5: case 6: case 7: case 8: case 19: case 100: case 101: case 102: case 200: case 201:
        case 400: case 401: case 501: *v = 0; return 0;
        case 402: *v = (h->flags & kFlagMultiImage) && s != nullptr ? s->count : 1; return 0;
        case 507: *v = 1; return 0;
        default: *v = 0; return RKL_RAISE(h, RKL_BADFIELD, "SYM/syminfo");
    }
}

int sym_set_hdr_data(RFILE *h, int id, void *value) {
    h->dtype = sym_get_format(h);
    h->last_error = 0;
    // Once fixed, the size and format ids are accepted but ignored, returning 0 without a change.
    const bool fixed = (h->flags & kFlagHeaderWritten) && (h->open_mode & (kModeRead | kModeModify | kModeWriteRead));
    int v = 0;
    // The value is read before the id is looked at, so it must point to a readable int even for
    // ids that are then rejected.
    std::memcpy(&v, value, sizeof v);
    switch (id) {
        case 1: return fixed ? 0 : set_size(h, v, true);
        case 2: return fixed ? 0 : set_size(h, v, false);
        case 3:
            if (fixed) return 0;
            if (v != 1) return RKL_RAISE(h, RKL_BADFORMAT, "SYM/syminfo");
            h->bands = 1;
            h->bits = 1;
            return 0;
        default: return 1;
    }
}

int sym_get_stat(RFILE *, RasterStat *stat) {
    stat->vlt_type = 0;
    stat->vlt_entries = 0;
    stat->bits = 1;
    stat->id9_value = 4;
    return 0;
}

int sym_set_stat(RFILE *h, RasterStat *stat) {
    if (set_size(h, stat->xsize, true) != 0 || set_size(h, stat->ysize, false) != 0) return 1;
    if (stat->dtype != 1) return RKL_RAISE(h, RKL_BADFORMAT, "SYM/syminfo");
    h->bands = 1;
    h->bits = 1;
    stat->tile_width = stat->tiles_across = stat->tiles_down = 0;
    return 0;
}

int sym_get_vlt(RFILE *, void *) { return 0; }
int sym_get_format(RFILE *) { return 1; }
int sym_randomize(RFILE *) { return 0; }

int sym_number_of_images(RFILE *h) {
    SymSpecs *s = specs_of(h);
    return (h->flags & kFlagMultiImage) && s != nullptr ? s->count : 1;
}

int sym_set_number_of_images(RFILE *h, int count) {
    SymSpecs *s = specs_of(h);
    if (s == nullptr || !being_written(h)) return 0;
    if (count > 1) h->flags |= kFlagMultiImage;
    // Code k is stored as k + 1 in a byte: 255 characters at most.
    if (count > kMaxWritten) return RKL_RAISE(h, RKL_NOIMAGE, "SYM/symopen");
    if (count < 1) return 0;
    if (!resize_directory(s, count)) return RKL_RAISE(h, RKL_MALLOC, "SYM/symopen");
    // The directory length decides where bitmaps begin: two characters give 260 + 16 = 276. The
    // field is updated in the file at once, and sym_close writes it again with the rest.
    s->bitmap_area = 260 + 8 * static_cast<uint32_t>(count);
    unsigned char b[4];
    put_le32(b, s->bitmap_area);
    if (!write_at(h, 8, b, 4)) return RKL_RAISE(h, RKL_WRITEFAIL, "SYM/symopen");
    return 0;
}

int sym_set_active_image(RFILE *h, int image) {
    SymSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_NOIMAGE, "SYM/symopen");
    if (image < 0 || image >= s->count || (being_written(h) && image >= kMaxWritten))
        return RKL_RAISE(h, RKL_NOIMAGE, "SYM/symopen");
    h->cur_line = 0;
    h->active_image = image;
    SymCharEntry &e = s->directory[image];
    if (being_written(h)) {
        // Selecting a character for writing is enough to enter it in the code table, even if no
        // row follows.
        s->codes[image] = static_cast<unsigned char>(image + 1);
        // Later characters take over the handle's current size when selected. Character 0 keeps
        // what set_size or sym_write_header gave it, so returning to it does not resize it.
        if (image > 0) {
            e.bitmap_width = e.cell_width = static_cast<uint8_t>(h->xsize & 0xFF);
            e.bitmap_height = e.cell_height = static_cast<uint8_t>(h->ysize & 0xFF);
            e.left_offset = e.top_offset = 0;
        }
    } else {
        h->xsize = e.cell_width;
        h->ysize = e.cell_height;
    }
    h->bands = 1;
    h->bits = 1;
    free_row(s);
    return 0;
}

// Touches memory only: it records the active character's code and size and sets the flag that
// stops sym_put_line from calling it again. The bytes reach the file in sym_close.
int sym_write_header(RFILE *h) {
    SymSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "SYM/symopen");
    if (h->active_image < 0 || h->active_image >= s->count || h->active_image >= kMaxWritten)
        return RKL_RAISE(h, RKL_NOIMAGE, "SYM/symopen");
    s->bitmap_area = 260 + 8 * static_cast<uint32_t>(s->count);
    s->codes[h->active_image] = static_cast<unsigned char>(h->active_image + 1);
    SymCharEntry &e = s->directory[h->active_image];
    e.bitmap_width = e.cell_width = static_cast<uint8_t>(h->xsize & 0xFF);
    e.bitmap_height = e.cell_height = static_cast<uint8_t>(h->ysize & 0xFF);
    e.left_offset = e.top_offset = 0;
    h->flags |= kFlagHeaderWritten;
    return 0;
}

void sym_close(RFILE *h) {
    SymSpecs *s = specs_of(h);
    if (s != nullptr && being_written(h) && h->stream != nullptr) {
        // Covers the area offset, code table and directory in one block from byte 8, ending
        // exactly where the bitmaps begin: for two characters 276 bytes, up to byte 284.
        const size_t n = 4 + 256 + 8 * static_cast<size_t>(s->count);
        auto *buf = static_cast<unsigned char *>(std::calloc(n, 1));
        bool ok = buf != nullptr;
        if (ok) {
            put_le32(buf, s->bitmap_area);
            std::memcpy(buf + 4, s->codes, 256);
            for (int i = 0; i < s->count; ++i) {
                const SymCharEntry &e = s->directory[i];
                unsigned char *p = buf + 260 + 8 * i;
                p[0] = static_cast<unsigned char>(e.bitmap_offset);
                p[1] = static_cast<unsigned char>(e.bitmap_offset >> 8);
                p[2] = e.bitmap_width;
                p[3] = e.bitmap_height;
                p[4] = e.left_offset;
                p[5] = e.top_offset;
                p[6] = e.cell_width;
                p[7] = e.cell_height;
            }
            // The final seek to the end lets io_tell below report the full file size, bitmaps
            // included.
            ok = write_at(h, 8, buf, n) && h->io_flush(h->stream) == 0 && h->io_seek(h->stream, 0, 2) == 0;
            std::free(buf);
        }
        if (ok) {
            const int64_t end = h->io_tell(h->stream);
            unsigned char b[4];
            // The data length leaves out the magic and the length field itself, so a 290-byte file
            // stores 282.
            put_le32(b, static_cast<uint32_t>(end - 8));
            ok = end >= 8 && write_at(h, 4, b, 4);
        }
        if (!ok) {
            RKL_WRITE_FAILED(h, "SYM/symopen");
        }
    }
    // Runs for reading handles and after failed writes too, so the specs are released on all
    // paths.
    sym_free_specs(h);
}

}  // extern "C"

namespace {

const RklStandard kSymStandards[] = {{10, "SYM", false}};
bool identify(RklProbe &p) { return sym_is_sym(p.head) != 0; }
// On failure the handle has already been released by sym_open_read, so p.h must not be used after
// a null result.
RFILE *open(RklProbe &p) { return sym_open_read(p.h); }

}  // namespace

const RklFormat kSymFormat = {"SYM", identify, open, sym_open_write, kSymStandards, 1, nullptr,
                              0, RKL_UNSUP_SYM, nullptr, nullptr};
