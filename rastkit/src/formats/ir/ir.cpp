// Run-length scan files (standard 20): scanned one-bit or 8-bit grey images.
//
// What it is: u16 height and width, then the coded lines from the start of
// the file (16-bit values in the line byte order, "MM" = big-endian); after
// the lines an 8-byte image header {order, 0, height, width} and a block of
// 200 (one-bit) or 256 (grey) bytes, for grey images a histogram and a grey
// map; a 344-byte little-endian trailer at the very end points to them.
// One-bit lines are a count and pairs {first column of a 1-run, column after
// it}; grey lines alternate run records ((count << 8) | value words) and
// literal records (bytes padded to even), ended by two empty records.
// Read and written: data type 9 (one-bit, lines handed out packed or as
// runs) and 29 (grey bytes, through the grey map when reading); one image,
// no colour table; lines are written in "MM" order.
// Known limits: sizes up to 65535; lines are read in order, a line index
// built while reading gives random access; pairs and runs that pass the
// width are cut there; at most 20 trailer entries are looked at.
#include "rastkit/src/formats/ir/ir.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/line_runs.h"
#include "rastkit/src/core/squetch.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;

namespace {

constexpr int kMaxSide = 65535;
// The cap matches the trailer buffer: entries start at byte 24 and take 16 bytes, and 24 + 20 * 16
// = 344. A larger value would let the entry loop in ir_read_trailer run past the buffer.
constexpr int kMaxEntries = 20;
const unsigned char kSignature[8] = {0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};

// Gives null before an open routine has attached the specs and after ir_free_specs, so entry
// points that can be called in those states test the result.
IrSpecs *specs_of(RFILE *h) { return static_cast<IrSpecs *>(h->specs); }

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not shift
// into the sign of an int.
uint32_t le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put16(unsigned char *p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// Collects the bytes from the highest down into an integer and copies its bits into the double, so
// the host's byte order and the alignment of p do not matter.
double ledouble(const unsigned char *p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | p[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
void putdouble(unsigned char *p, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Appends a 16-bit value in the line byte order ("MM" when writing).
void push16(std::vector<unsigned char> &out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// Byte order comes from big_endian, so that must be set before any line is read. A short read
// leaves *v untouched.
bool read16(RFILE *h, uint16_t *v) {
    unsigned char b[2];
    if (h->io_read(b, 1, 2, h->stream) != 2) return false;
    *v = specs_of(h)->big_endian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

// Makes room for at least `values` 16-bit values, doubling so that slowly growing lines do not
// reallocate each time: with 1000 held, a request for 1001 gives 2000. If realloc fails, the old
// buffer stays valid and owned by s->code.
bool grow_code(IrSpecs *s, int64_t values) {
    if (values <= s->code_size) return true;
    const int64_t n = values > 2 * static_cast<int64_t>(s->code_size) ? values : 2 * static_cast<int64_t>(s->code_size);
    auto *p = static_cast<uint16_t *>(std::realloc(s->code, static_cast<size_t>(n) * sizeof(uint16_t)));
    if (p == nullptr) return false;
    s->code = p;
    s->code_size = static_cast<int32_t>(n);
    return true;
}

// Packed lines are whole 16-bit words: a width of 17 takes 2 words, so 4 bytes. A caller's line
// buffer must hold this rounded size, not just (xsize + 7) / 8.
int packed_bytes(const RFILE *h) { return ((h->xsize + 15) / 16) * 2; }
// The ^ 1 swaps the two bytes of each 16-bit word, so column 0 is the top bit of byte 1 and column
// 8 the top bit of byte 0. Read as a little-endian 16-bit word, column 0 is then bit 15. get_bit
// has to use the same layout.
void set_bit(unsigned char *line, int x) { line[(x / 8) ^ 1] |= static_cast<unsigned char>(0x80 >> (x % 8)); }
bool get_bit(const unsigned char *line, int x) { return (line[(x / 8) ^ 1] >> (7 - x % 8)) & 1; }

// Reads the line at the stream's position (line `next_line`) into `line`;
// notes its start in the line index.  The stream's line becomes unknown
// after a failure.
bool decode_next(RFILE *h, unsigned char *line) {
    IrSpecs *s = specs_of(h);
    if (h->line_index != nullptr && s->next_line >= 0 && s->next_line < h->ysize) {
        const int64_t pos = h->io_tell(h->stream);
        // A zero entry means "start not known", so an offset that does not fit the 32-bit index is
        // left out rather than cut.
        if (pos > 0 && pos <= 0x7FFFFFFF) h->line_index[s->next_line] = static_cast<int32_t>(pos);
    }
    int r = 0;
    if (h->dtype == 9) r = ir_read_binary_line(h, line);
    else if (h->dtype == 29) r = ir_read_grey_line(h, line);
    else RKL_RAISE(h, RKL_BADFORMAT, "IR/irgetli");
    // Both line readers return the width on success. A grey line whose records end before the
    // width returns fewer pels and is treated as a failure here.
    if (r != h->xsize) {
        s->next_line = -1;
        // The readers raise their own errors; this covers the short grey line, which comes back
        // without one, and keeps an error that is already set.
        if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, "IR/irgetli");
        return false;
    }
    s->next_line += 1;
    return true;
}

// Puts the stream at the start of file line k: from the index, or by
// reading forward from the stream's line.
bool position_at(RFILE *h, int k) {
    IrSpecs *s = specs_of(h);
    // The cases go from cheap to costly: already there, a seek through the index, then decoding
    // forward. A successful seek also makes next_line known again after a failed line.
    if (s->next_line == k) return true;
    if (h->line_index != nullptr && h->line_index[k] != 0) {
        if (h->io_seek(h->stream, h->line_index[k], 0) != 0) return RKL_RAISE_R(h, RKL_READFAIL, "IR/irseek", 0) != 0;
        s->next_line = k;
        return true;
    }
    // Coded lines differ in length, so without an index entry there is no way back, and no way on
    // from an unknown position (-1).
    if (s->next_line < 0 || s->next_line > k) return RKL_RAISE_R(h, RKL_READFAIL, "IR/irseek", 0) != 0;
    std::vector<unsigned char> scratch;
    try {
        // The size serves both line types: a grey line needs xsize bytes, and a packed line rounds
        // up to at most xsize / 8 + 2.
        scratch.assign(static_cast<size_t>(h->xsize) + 16, 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "IR/irseek", 0) != 0;
    }
    while (s->next_line < k) {
        if (!decode_next(h, scratch.data())) return false;
    }
    return true;
}

// The sign selects the unit: -300 means 300 dots per inch, while 100 means pels of 100
// micrometres, which gives 25400 / 100 = 254 dots per inch. Zero stays zero, which also avoids the
// division.
double resolution_from(int v) {
    if (v < 0) return -static_cast<double>(v);
    if (v == 0) return 0.0;
    return 25400.0 / v;  // a pel size in micrometres
}

// Codes outside 1 to 3 give 4, the value ir_get_hdr_data reports for id 9. That includes the 0
// that ir_write_trailer leaves in this field.
int orientation_of(int code) {
    switch (code) {
        case 1: return 1;
        case 2: return 7;
        case 3: return 2;
        default: return 4;
    }
}

// True once the header is written on a handle that can also read or modify. A write-only handle
// does not count as fixed here.
bool header_fixed(const RFILE *h) {
    return (h->flags & kFlagHeaderWritten) && (h->open_mode & (kModeRead | kModeModify | kModeWriteRead));
}

// Only one slot depends on the direction: a reading handle gets Getrleline and leaves Putline as
// it was, a writing handle the other way round. Getline goes through the generic routine, while
// Get_line reaches the decoder directly.
void install_slots(RFILE *h, bool reading) {
    h->Getline = rkl_generic_getline;
    h->Get_line = ir_get_line;
    if (reading) h->Getrleline = ir_getrleline;
    else h->Putline = ir_put_line;
    h->Put_line = ir_put_line;
    h->Seek = ir_seek;
    h->Rewind = ir_rewind;
    h->Wrt_hdr = ir_write_header;
    h->Get_hdr_data = ir_get_hdr_data;
    h->Get_stat = ir_get_stat;
    h->Get_format = ir_get_format;
    h->Set_hdr_data = ir_set_hdr_data;
    h->Set_stat = ir_set_stat;
    h->Close = ir_close;
    h->Free_specs = ir_free_specs;
    h->Number_of_images = ir_number_of_images;
    h->Set_number_of_images = ir_set_number_of_images;
    h->Set_active_image = ir_set_active_image;
    h->Randomize = ir_randomize;
}

// An empty block counts as written without calling the stream.
bool write_all(RFILE *h, const void *data, size_t n) { return n == 0 || h->io_write(data, 1, n, h->stream) == n; }

}  // namespace

extern "C" {

void ir_free_specs(RFILE *h) {
    // The line index is released together with the specs, so it must not outlive them. Clearing
    // both pointers makes a second call harmless; the open routines rely on this when they call it
    // first, and so does a failed open.
    IrSpecs *s = specs_of(h);
    if (s == nullptr) return;
    std::free(s->code);
    std::free(s);
    h->specs = nullptr;
    std::free(h->line_index);
    h->line_index = nullptr;
}

int ir_read_trailer(RFILE *h) {
    IrSpecs *s = specs_of(h);
    if (h->io_seek(h->stream, 0, 2) != 0) return RKL_RAISE(h, RKL_READFAIL, "IR/iropen");
    const int64_t size = h->io_tell(h->stream);
    if (size < 344 || h->io_seek(h->stream, size - 344, 0) != 0 ||
        h->io_read(s->trailer, 1, 344, h->stream) != 344)
        return RKL_RAISE(h, RKL_READFAIL, "IR/iropen");
    int entries = le16(s->trailer + 22);
    if (entries > kMaxEntries) entries = kMaxEntries;
    const unsigned char *data = nullptr, *head = nullptr, *map = nullptr, *hist = nullptr;
    for (int i = 0; i < entries; ++i) {
        const unsigned char *e = s->trailer + 24 + 16 * i;
        switch (le16(e)) {
            // The first entry of each type wins; later duplicates and unknown types are passed
            // over.
            case 1: if (data == nullptr) data = e; break;
            case 2: case 14: if (head == nullptr) head = e; break;
            case 12: if (map == nullptr) map = e; break;
            case 13: if (hist == nullptr) hist = e; break;
            default: break;
        }
    }
    // Coded lines and an image header are required in every file. The grey map is required only
    // for grey images, and the histogram may be absent.
    if (data == nullptr || head == nullptr) return RKL_RAISE(h, RKL_BADFORMAT2, "IR/iropen");
    s->kind = le16(data + 2);
    if (s->kind != 2 && s->kind != 262) return RKL_RAISE(h, RKL_BADFORMAT2, "IR/iropen");
    s->header_type = le16(head);
    const size_t block = s->kind == 2 ? 200 : 256;
    // image_header has room for the larger block. For a one-bit image the last 56 bytes keep the
    // zeros from calloc.
    if (h->io_seek(h->stream, le32(head + 8), 0) != 0 ||
        h->io_read(s->image_header, 1, 8 + block, h->stream) != 8 + block)
        return RKL_RAISE(h, RKL_READFAIL, "IR/iropen");
    if (s->kind == 262) {
        if (map == nullptr) return RKL_RAISE(h, RKL_BADFORMAT2, "IR/iropen");
        unsigned char m[258];
        if (h->io_seek(h->stream, le32(map + 8), 0) != 0 || h->io_read(m, 1, sizeof m, h->stream) != sizeof m)
            return RKL_RAISE(h, RKL_READFAIL, "IR/iropen");
        // The stored map starts with a 16-bit value ahead of its 256 entries; ir_write_trailer
        // puts 256 there.
        std::memcpy(s->grey_map, m + 2, 256);
        if (hist != nullptr) {
            unsigned char b[1028];
            if (h->io_seek(h->stream, le32(hist + 8), 0) != 0 || h->io_read(b, 1, sizeof b, h->stream) != sizeof b)
                return RKL_RAISE(h, RKL_READFAIL, "IR/iropen");
            for (int i = 0; i < 257; ++i) s->histogram[i] = le32(b + 4 * i);
        }
    }
    // The 4 bytes skipped are the height and width at the head of the coded data. Widening before
    // the addition keeps an offset near the 32-bit limit from wrapping.
    if (h->io_seek(h->stream, static_cast<int64_t>(le32(data + 8)) + 4, 0) != 0)
        return RKL_RAISE(h, RKL_READFAIL, "IR/iropen");
    return 0;
}

RFILE *ir_open_read(RFILE *h) {
    // Ends a failed open. The error word is passed by value, so last_error is read before the
    // handle is released, and the error is then raised without a handle.
    auto fail = [h](int word) {
        ir_free_specs(h);
        release_handle(h, false);
        RKL_RAISE(nullptr, word, "IR/iropen");
        return static_cast<RFILE *>(nullptr);
    };
    h->standard = 20;
    ir_free_specs(h);
    auto *s = static_cast<IrSpecs *>(std::calloc(1, sizeof(IrSpecs)));
    if (s == nullptr) return fail(RKL_MALLOC);
    h->specs = s;
    if (ir_read_trailer(h) != 0) return fail(static_cast<int>(h->last_error));
    const unsigned char *ih = s->image_header;
    // "MM" has two equal bytes, so this test works whichever order they are read in. Any other
    // mark means little-endian lines; the sizes below are little-endian in both cases.
    s->big_endian = le16(ih) == 0x4D4D;
    h->ysize = le16(ih + 4);
    h->xsize = le16(ih + 6);
    const unsigned char *block = ih + 8;
    s->resolution = ledouble(block + 24);
    // Written as a negated range test so that a NaN, for which both comparisons are false, also
    // becomes 0. The upper bound keeps the later casts of the resolution to int in range.
    if (!(s->resolution >= 0.0 && s->resolution < 1e9)) s->resolution = 0.0;
    s->next_line = 0;
    h->bands = 1;
    // Called for its side effects too: it sets bits, which the line readers check, as well as
    // giving the data type.
    h->dtype = ir_get_format(h);
    h->last_error = 0;
    h->cur_line = 0;
    h->active_overview = -2;
    h->data_offset = static_cast<int32_t>(le32(s->trailer + 24 + 8) + 4);
    if (h->ysize > 0) {
        h->line_index = static_cast<int32_t *>(std::calloc(static_cast<size_t>(h->ysize), sizeof(int32_t)));
        if (h->line_index == nullptr) return fail(RKL_MALLOC);
        const int64_t pos = h->io_tell(h->stream);
        if (pos > 0 && pos <= 0x7FFFFFFF) h->line_index[0] = static_cast<int32_t>(pos);
    }
    install_slots(h, true);
    return h;
}

int ir_open_write(RFILE *h) {
    ir_free_specs(h);
    auto *s = static_cast<IrSpecs *>(std::calloc(1, sizeof(IrSpecs)));
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "IR/iropen");
    h->specs = s;
    h->io_seek(h->stream, 0, 0);
    s->big_endian = true;
    // Slot 0 holds the number of counts that follow; the count for grey value g is in slot g + 1.
    s->histogram[0] = 256;
    // The map written is the identity, so grey bytes read back as they were put.
    for (int i = 0; i < 256; ++i) s->grey_map[i] = static_cast<unsigned char>(i);
    s->code = static_cast<uint16_t *>(std::calloc(1000, sizeof(uint16_t)));
    if (s->code == nullptr) return RKL_RAISE(h, RKL_MALLOC, "IR/iropen");
    s->code_size = 1000;
    // Kind stays 0 until ir_set_format chooses one, and ir_close writes no trailer while it is 0.
    s->kind = 0;
    h->bands = 1;
    install_slots(h, false);
    return 0;
}

int ir_get_format(RFILE *h) {
    IrSpecs *s = specs_of(h);
    const int kind = s != nullptr ? s->kind : 0;
    h->bands = 1;
    if (kind == 2) {
        h->bits = 1;
        return 9;
    }
    if (kind == 262) {
        h->bits = 8;
        return 29;
    }
    RKL_RAISE(h, RKL_UNSUP_IR, "IR numplanes");
    return 2;
}

// Folds the accepted types into the two the coder handles: 1 becomes 9, while 2 and 10 become 29.
// Callers should read h->dtype afterwards. An unsupported type is stored in h->dtype as well, but
// kind and bits keep their earlier values.
int ir_set_format(RFILE *h, int dtype) {
    IrSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "IR/irinfo");
    h->bands = 1;
    if (dtype == 1 || dtype == 9) {
        h->bits = 1;
        s->kind = 2;
        s->header_type = 2;
        s->header_size = 544;
        h->dtype = 9;
        return 0;
    }
    if (dtype == 2 || dtype == 10 || dtype == 29) {
        h->bits = 8;
        s->kind = 262;
        s->header_type = 14;
        s->header_size = 600;
        h->dtype = 29;
        return 0;
    }
    h->dtype = dtype;
    return RKL_RAISE(h, RKL_UNSUP_IR, "IR");
}

int ir_read_binary_line(RFILE *h, unsigned char *line) {
    IrSpecs *s = specs_of(h);
    if (h->bits != 1) return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irgetli", 0);
    uint16_t n = 0;
    if (!read16(h, &n)) return RKL_RAISE_R(h, RKL_READFAIL, "IR/irgetli", 0);
    // n can be 65535, which asks for 131071 values, so the sum is made in 64 bits. The buffer may
    // move here, so s->code must not be held across the call.
    if (!grow_code(s, 2 * static_cast<int64_t>(n) + 1)) return RKL_RAISE_R(h, RKL_MALLOC, "IR/irgetli", 0);
    for (int i = 0; i < 2 * n; ++i) {
        // All pairs are read before any is drawn, including those beyond the width, so the stream
        // ends at the start of the next line.
        if (!read16(h, &s->code[i])) return RKL_RAISE_R(h, RKL_READFAIL, "IR/irgetli", 0);
    }
    std::memset(line, 0, static_cast<size_t>(packed_bytes(h)));
    for (int i = 0; i < n; ++i) {
        const int from = s->code[2 * i];
        // With a width of 20, the pair (18, 25) sets columns 18 and 19. A pair whose start is not
        // below its end sets nothing.
        const int to = s->code[2 * i + 1] < h->xsize ? s->code[2 * i + 1] : h->xsize;
        for (int x = from; x < to; ++x) set_bit(line, x);
    }
    return h->xsize;
}

int ir_read_grey_line(RFILE *h, unsigned char *line) {
    IrSpecs *s = specs_of(h);
    if (h->bits != 8) return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irgetli", 0);
    const int width = h->xsize;
    // Pels that no record covers stay 0, without passing through the grey map.
    std::memset(line, 0, static_cast<size_t>(width));
    int x = 0;
    bool literal = false, last_empty = false;
    for (;;) {
        uint16_t count = 0;
        if (!read16(h, &count)) return RKL_RAISE_R(h, RKL_READFAIL, "IR/irgetli", 0);
        // A zero count is an empty record and still switches between runs and literals; only a
        // second one directly after it ends the line. For a width of 10, the values 2, 0x0A07, 0,
        // 0 are one run word giving ten pels of grey_map[7], then the end mark.
        if (count == 0) {
            if (last_empty) break;
            last_empty = true;
            literal = !literal;
            continue;
        }
        last_empty = false;
        // The count leaves out the pad byte: a literal of 5 takes 6 bytes from the stream. The sum
        // is made in size_t because 65535 + 1 would not fit 16 bits.
        const size_t bytes = (static_cast<size_t>(count) + 1) & ~static_cast<size_t>(1);
        if (!grow_code(s, static_cast<int64_t>(bytes / 2))) return RKL_RAISE_R(h, RKL_MALLOC, "IR/irgetli", 0);
        // The coding buffer is used as plain bytes here, so run words must be put together by hand
        // in the line byte order.
        auto *b = reinterpret_cast<unsigned char *>(s->code);
        if (h->io_read(b, 1, bytes, h->stream) != bytes) return RKL_RAISE_R(h, RKL_READFAIL, "IR/irgetli", 0);
        if (literal) {
            // Stopping at count leaves out the pad byte. Pels past the width are dropped, but the
            // record has already been read whole, so the stream stays in step.
            for (size_t i = 0; i < count && x < width; ++i) line[x++] = s->grey_map[b[i]];
        } else {
            for (size_t i = 0; i + 1 < bytes; i += 2) {
                const unsigned w = s->big_endian ? (b[i] << 8 | b[i + 1]) : (b[i] | b[i + 1] << 8);
                const unsigned char v = s->grey_map[w & 0xFF];
                // The high byte is the run length and the low byte the grey value. A length of 0
                // adds no pels.
                for (unsigned k = w >> 8; k > 0 && x < width; --k) line[x++] = v;
            }
        }
        literal = !literal;
    }
    return x;
}

// cur_line is the line the caller wants and next_line the one the stream stands at. position_at
// brings them together before decoding, so a change of cur_line alone is enough to read another
// line.
int ir_get_line(RFILE *h, int count, void **buffers) {
    IrSpecs *s = specs_of(h);
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irgetli", 0);
    if (s == nullptr || !readable(h)) return RKL_RAISE_R(h, RKL_NOTREADABLE, "IR/irgetli", 0);
    if (h->dtype != 9 && h->dtype != 29) return RKL_RAISE_R(h, RKL_BADFORMAT, "IR/irgetli", 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "IR/irgetli", 0);
    if (!position_at(h, h->cur_line)) {
        // A line that fails still counts as passed, so the next call tries the one after it.
        h->cur_line += 1;
        return 0;
    }
    const bool ok = decode_next(h, static_cast<unsigned char *>(buffers[0]));
    h->cur_line += 1;
    return ok ? h->xsize : 0;
}

int ir_getrleline(RFILE *h, int, void **buffers) {
    if (h->bits != 1) return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irgetli", 0);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "IR/irgetli", 0);
    if (rkl_check_line_read(h) != 0) return 0;
    std::vector<unsigned char> packed;
    try {
        packed.assign(static_cast<size_t>(packed_bytes(h)) + 2, 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "IR/irgetli", 0);
    }
    void *bufs[1] = {packed.data()};
    // Getline moves cur_line on, so the old value is kept for a retry with a larger buffer.
    const int before = h->cur_line;
    if (h->Getline(h, 1, bufs) == 0) return 0;
    // rle_size is the buffer's capacity on entry and the size used on return. A caller reusing a
    // larger buffer must set it again before each call, or the last line's size becomes the limit.
    int size = h->rle_size;
    const int covered = pnm_runs_from_bit_line(&size, h->xsize, reinterpret_cast<const uint16_t *>(packed.data()),
                                               static_cast<uint16_t *>(buffers[0]));
    // The converter reports a short buffer by asking for more room.
    if (covered < h->xsize || size > h->rle_size) {
        // The caller's buffer is too small: the line can be read again.
        h->cur_line = before;
        // Leaves the size asked for by the converter, so the caller can enlarge the buffer and
        // call again.
        h->rle_size = size;
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, "IR/irgetli", 0);
    }
    h->rle_size = size;
    return h->xsize;
}

int ir_seek(RFILE *h, int line) {
    IrSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "IR/irseek");
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "ir squetch");
        q->view_line = line;
        q->state |= kSquetchReload;
        line = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    }
    if (!readable(h)) {
        // Lines are written one after the other.
        if (line == h->cur_line) return 0;
        return RKL_RAISE(h, RKL_UNSUP_IR, "IR/irseek");
    }
    if (line < 0 || line >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, "IR/irseek");
    // cur_line changes only after the stream has been placed, so a failed seek leaves it where it
    // was.
    if (!position_at(h, line)) return 1;
    h->cur_line = line;
    return 0;
}

void ir_rewind(RFILE *h) {
    IrSpecs *s = specs_of(h);
    h->cur_line = 0;
    if (squetch_active(h)) h->squetch_info->view_line = 0;
    // A writing handle only has its counters reset. When reading, next_line becomes 0 only if the
    // seek worked; otherwise it still tells where the stream was, and position_at deals with that
    // on the next read.
    if (s != nullptr && readable(h) && h->line_index != nullptr && h->line_index[0] != 0 &&
        h->io_seek(h->stream, h->line_index[0], 0) == 0)
        s->next_line = 0;
}

int ir_write_header(RFILE *h) {
    IrSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "IR/irputli");
    unsigned char b[4] = {static_cast<unsigned char>(h->ysize >> 8), static_cast<unsigned char>(h->ysize),
                          static_cast<unsigned char>(h->xsize >> 8), static_cast<unsigned char>(h->xsize)};
    if (h->io_seek(h->stream, 0, 0) != 0 || !write_all(h, b, 4)) return RKL_RAISE(h, RKL_WRITEFAIL, "IR/irputli");
    h->flags |= kFlagHeaderWritten;
    return 0;
}

// Collects each run of 1-bits as its first column and the column after it, and returns the number
// of pairs. For the bits 0011101 it gives (2, 5) and (6, 7) and returns 2. A run reaching the edge
// ends at width.
int ir_black_runs(const unsigned char *line, int width, uint16_t *pairs) {
    int n = 0;
    for (int x = 0; x < width;) {
        if (!get_bit(line, x)) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < width && get_bit(line, x)) ++x;
        pairs[2 * n] = static_cast<uint16_t>(start);
        pairs[2 * n + 1] = static_cast<uint16_t>(x);
        ++n;
    }
    return n;
}

int ir_write_binary_line(RFILE *h, const unsigned char *line) {
    IrSpecs *s = specs_of(h);
    if (h->bits != 1) return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irputli", 0);
    // Alternating pels are the worst case: width 5 as 10101 gives 3 pairs, 6 values, which is
    // width + 1. ir_black_runs does no bounds check, so this room must be made first.
    if (!grow_code(s, static_cast<int64_t>(h->xsize) + 2)) return RKL_RAISE_R(h, RKL_MALLOC, "IR/irputli", 0);
    const int n = ir_black_runs(line, h->xsize, s->code);
    std::vector<unsigned char> out;
    out.reserve(2 + 4 * static_cast<size_t>(n));
    push16(out, static_cast<unsigned>(n));
    for (int i = 0; i < 2 * n; ++i) push16(out, s->code[i]);
    if (!write_all(h, out.data(), out.size())) return RKL_RAISE_R(h, RKL_WRITEFAIL, "IR/irputli", 0);
    return h->xsize;
}

int ir_write_grey_line(RFILE *h, const unsigned char *line) {
    IrSpecs *s = specs_of(h);
    if (h->bits != 8) return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irputli", 0);
    const int width = h->xsize;
    for (int x = 0; x < width; ++x) s->histogram[1 + line[x]] += 1;
    // Length of the run of equal pels at p, held to 255 because a run word has one byte for it. Of
    // 260 equal pels, 255 become a run word and the last 5 go into the literal record.
    auto run_at = [&](int p) {
        int k = 1;
        while (p + k < width && line[p + k] == line[p] && k < 255) ++k;
        return k;
    };
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(width) + 64);
    bool last_empty = false, prev_empty = false;
    // Fills in the count left open by push16 once the record is complete. It takes an index, not a
    // pointer, because out may have moved as it grew. The two flags remember whether the last two
    // records were empty.
    auto record = [&](size_t count_at, size_t bytes) {
        out[count_at] = static_cast<unsigned char>(bytes >> 8);
        out[count_at + 1] = static_cast<unsigned char>(bytes);
        prev_empty = last_empty;
        last_empty = bytes == 0;
    };
    int x = 0;
    do {
        size_t at = out.size();
        push16(out, 0);
        size_t bytes = 0;
        // A run becomes a run word from 8 pels on. This loop stops at the width or at a shorter
        // run, so the literal record below is empty only at the end of the line, and no end mark
        // can appear before it.
        while (x < width && run_at(x) >= 8) {
            const int k = run_at(x);
            push16(out, static_cast<unsigned>(k << 8 | line[x]));
            bytes += 2;
            x += k;
        }
        record(at, bytes);
        at = out.size();
        push16(out, 0);
        bytes = 0;
        while (x < width && run_at(x) < 8) {
            out.push_back(line[x++]);
            ++bytes;
        }
        // The pad byte is not added to bytes; the reader works it out from the odd count.
        if (bytes & 1) out.push_back(0);
        record(at, bytes);
    } while (x < width);
    // Adds only the empty records still needed for two in a row: two after a literal, one if the
    // line ended with a run, as the empty literal record after it already counts. Ten pels of
    // value 7 give 00 02 0A 07 00 00 00 00.
    while (!(last_empty && prev_empty)) {
        push16(out, 0);
        prev_empty = last_empty;
        last_empty = true;
    }
    if (!write_all(h, out.data(), out.size())) return RKL_RAISE_R(h, RKL_WRITEFAIL, "IR/irputli", 0);
    return width;
}

int ir_put_line_unguarded(RFILE *h, int count, void **buffers) {
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irputli", 0);
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "IR/irputli", 0);
    // The header (sizes) goes first: lines written before it would be
    // overwritten by it.
    if (!(h->flags & kFlagHeaderWritten)) {
        // The sizes must be known before the first line, since the header is written ahead of it
        // and limits which lines are accepted.
        if (h->xsize <= 0 || h->ysize <= 0) return RKL_RAISE_R(h, RKL_BADSIZE, "IR/irputli", 0);
        if (ir_write_header(h) != 0) return 0;
    }
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "IR/irputli", 0);
    const auto *line = static_cast<const unsigned char *>(buffers[0]);
    if (h->dtype == 9) return ir_write_binary_line(h, line);
    if (h->dtype == 29) return ir_write_grey_line(h, line);
    return RKL_RAISE_R(h, RKL_BADFORMAT, "IR/irputli", 0);
}

// The coders build lines in vectors that may throw; catching it here gives callers the usual 0 and
// an error instead of an exception.
int ir_put_line(RFILE *h, int count, void **buffers) {
    try {
        return ir_put_line_unguarded(h, count, buffers);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "IR/irputli", 0);
    }
}

// Appends the image header, for grey images the histogram and map, and last the trailer, whose
// offsets follow from the end of the coded lines. If a grey image's lines end at 1000, the header
// is at 1000, the histogram at 1264, the map at 2292 and the trailer at 2550.
int ir_write_trailer(RFILE *h) {
    IrSpecs *s = specs_of(h);
    const bool grey = s->kind == 262;
    if (h->io_seek(h->stream, 0, 2) != 0) return RKL_RAISE(h, RKL_WRITEFAIL, "IR/irclose");
    const int64_t data_size = h->io_tell(h->stream);
    unsigned char head[8 + 256] = {};
    put16(head, 0x4D4D);
    put16(head + 4, static_cast<unsigned>(h->ysize));
    put16(head + 6, static_cast<unsigned>(h->xsize));
    unsigned char *b = head + 8;
    putdouble(b + 16, 1.0);
    putdouble(b + 24, s->resolution);
    putdouble(b + 32, 0.0);
    // The two kinds lay out the rest of the block differently. The orientation field, at b + 44
    // for one-bit and b + 52 for grey images, stays 0, which orientation_of turns into 4.
    if (!grey) {
        put16(b + 40, 1);
        put16(b + 46, 1);
        put16(b + 48, 1);
        put16(b + 50, 1);
    } else {
        putdouble(b + 40, 1.0);
        put16(b + 50, 1);
        put16(b + 54, 1);
    }
    unsigned char t[344] = {};
    std::memcpy(t + 8, kSignature, 8);
    put16(t + 16, 0x4949);
    put16(t + 18, 0xFFFF);
    put16(t + 20, 2);
    put16(t + 22, grey ? 4 : 2);
    unsigned char *e = t + 24;
    put16(e, 1);
    put16(e + 2, grey ? 262 : 2);
    put16(e + 4, 2);
    // The offset of this entry stays 0 because the coded data begins at the start of the file. The
    // size counts the 4 bytes of height and width too.
    put32(e + 12, static_cast<uint32_t>(data_size));
    e += 16;
    put16(e, grey ? 14 : 2);
    put16(e + 4, 2);
    put16(e + 6, 1);
    put32(e + 8, static_cast<uint32_t>(data_size));
    put32(e + 12, grey ? 600 : 544);
    const size_t head_bytes = 8 + (grey ? 256 : 200);
    bool ok = write_all(h, head, head_bytes);
    if (grey) {
        unsigned char hist[1028], map[258];
        for (int i = 0; i < 257; ++i) put32(hist + 4 * i, i == 0 ? 256 : s->histogram[i]);
        put16(map, 256);
        std::memcpy(map + 2, s->grey_map, 256);
        e += 16;
        put16(e, 13);
        put16(e + 4, 2);
        put32(e + 8, static_cast<uint32_t>(data_size + static_cast<int64_t>(head_bytes)));
        put32(e + 12, 1028);
        e += 16;
        put16(e, 12);
        put16(e + 4, 2);
        // These offsets repeat the order of the writes below: header, histogram, map. Changing a
        // size or the order in one place means changing the other.
        put32(e + 8, static_cast<uint32_t>(data_size + static_cast<int64_t>(head_bytes) + 1028));
        put32(e + 12, 258);
        ok = ok && write_all(h, hist, sizeof hist) && write_all(h, map, sizeof map);
    }
    // The flush is part of the test, so an error held back by buffering is still reported.
    ok = ok && write_all(h, t, sizeof t) && h->io_flush(h->stream) == 0;
    return ok ? 0 : RKL_RAISE(h, RKL_WRITEFAIL, "IR/irclose");
}

void ir_close(RFILE *h) {
    IrSpecs *s = specs_of(h);
    // A file is completed only in plain write mode and once a format is set; in other cases
    // closing just frees the specs.
    if (s != nullptr && h->open_mode == kModeWrite && h->stream != nullptr && (s->kind == 2 || s->kind == 262)) {
        // With no line put, the header has not been written yet and is added now, as the trailer
        // belongs after it. A failure can only be passed on through the flag, because the routine
        // returns nothing.
        bool ok = (h->flags & kFlagHeaderWritten) || ir_write_header(h) == 0;
        ok = ok && ir_write_trailer(h) == 0;
        if (!ok) h->flags |= kFlagWriteFailed;
    }
    ir_free_specs(h);
}

int ir_get_hdr_data(RFILE *h, int id, void *value) {
    IrSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    switch (id) {
        // Negative because ids 8 use that sign for dots per inch; resolution_from reads it back
        // the same way. The fraction is cut off.
        case 8: *v = s != nullptr ? -static_cast<int>(s->resolution) : 0; return 0;
        case 9: *v = 4; return 0;
        // This id stores a double, so value must have room for 8 bytes here, while the other ids
        // store an int.
        case 26: {
            const double one = 1.0;
            std::memcpy(value, &one, sizeof one);
            return 0;
        }
        case 402: case 501: case 503: *v = 1; return 0;
        case 507: *v = h->bits; return 0;
        default: *v = 0; return 0;
    }
}

int ir_set_hdr_data(RFILE *h, int id, void *value) {
    IrSpecs *s = specs_of(h);
    if (s != nullptr && s->kind != 0) h->dtype = ir_get_format(h);
    h->last_error = 0;
    int v = 0;
    std::memcpy(&v, value, sizeof v);
    // Size and type changes after the header is fixed are ignored and still reported as success.
    if (id >= 1 && id <= 3 && header_fixed(h)) return 0;
    switch (id) {
        case 1: case 2:
            if (v < 0 || v > kMaxSide) return RKL_RAISE(h, RKL_UNSUP_IR, "IR numplanes");
            if (id == 1) h->xsize = v; else h->ysize = v;
            return 0;
        case 3: return ir_set_format(h, v);
        case 8:
            if (s != nullptr) s->resolution = resolution_from(v);
            return 0;
        default: return 0;
    }
}

int ir_get_stat(RFILE *h, RasterStat *stat) {
    IrSpecs *s = specs_of(h);
    stat->dtype = h->dtype;
    stat->bits = h->bits;
    stat->vlt_type = 0;
    stat->vlt_entries = 0;
    int code = 0;
    // The orientation code sits at a different place in the block for each kind: byte 52 for grey
    // images, byte 44 otherwise.
    if (s != nullptr) code = le16(s->image_header + 8 + (s->kind == 262 ? 52 : 44));
    stat->id9_value = orientation_of(code);
    stat->id8_value = s != nullptr ? -static_cast<int>(s->resolution) : 0;
    stat->id26_value = 1.0;
    return 0;
}

int ir_set_stat(RFILE *h, RasterStat *stat) {
    IrSpecs *s = specs_of(h);
    // Once the header is written, the sizes, type and resolution asked for are ignored and the
    // call still succeeds.
    if (!(h->flags & kFlagHeaderWritten)) {
        if (stat->xsize < 0 || stat->xsize > kMaxSide || stat->ysize < 0 || stat->ysize > kMaxSide)
            return RKL_RAISE(h, RKL_UNSUP_IR, "IR numplanes");
        h->xsize = stat->xsize;
        h->ysize = stat->ysize;
        if (ir_set_format(h, stat->dtype) != 0) return 1;
        // Tells the caller the type really used: a request for 1 comes back as 9.
        stat->dtype = h->dtype;
        if (s != nullptr) s->resolution = resolution_from(stat->id8_value);
    }
    stat->tile_width = stat->tiles_across = stat->tiles_down = 0;
    return 0;
}

int ir_number_of_images(RFILE *) { return 1; }
int ir_set_number_of_images(RFILE *h, int) { return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irinfo", 0); }
int ir_set_active_image(RFILE *h, int) { return RKL_RAISE_R(h, RKL_UNSUP_IR, "IR/irinfo", 0); }
int ir_randomize(RFILE *) { return 0; }

}  // extern "C"

namespace {

const RklStandard kIrStandards[] = {{20, "IR", false}};
bool identify(RklProbe &p) { return ir_is_ir(p.h) != 0; }
RFILE *open(RklProbe &p) { return ir_open_read(p.h); }
void rows(RklCapabilityRows &b) {
    b.add(20, "IR", 1, 1, 9, 1, rastkit::comp::kComp);
    b.add(20, "IR", 8, 1, 29, 1, rastkit::comp::kComp);
}

}  // namespace

// The entries are matched to the fields of RklFormat by position, so their order must follow that
// type. Reading goes through the probe wrappers above, while ir_open_write is entered directly.
const RklFormat kIrFormat = {"IR", identify, open, ir_open_write, kIrStandards, 1, rows,
                             0, RKL_UNSUP_IR, nullptr, nullptr};
