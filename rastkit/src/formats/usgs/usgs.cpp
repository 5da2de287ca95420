// USGS rasters (standard 16): four ASCII header lines, then lines of 8-bit
// pels; every line of the file, header lines included, is as wide as the
// image.
//
// What it is: the first 400 bytes of each header line are kept as header
// blocks 1 to 4; block 1 holds fixed-position decimal fields (height at 144,
// width at 150, plane code at 156, compression code at 159, the angle at
// 171, ...).  Plane code 1 is one plane (data type 2); plane code 5 three
// planes stored one after the other, red, green, blue (data type 28).
// Read: both plane codes, uncompressed; written: one plane, widths of 400
// and more.  The header is written before the first line when the caller
// has not written it.
// Known limits: header values that do not fit their fields (sizes above six
// digits, an angle outside 0 to 2 pi or beyond 24 characters) are refused,
// so that a written file passes the content test; the green and blue planes
// are read through two more streams on the same file.
#include "rastkit/src/formats/usgs/usgs.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/line_runs.h"
#include "rastkit/src/core/squetch.h"
#include "platform/sys/locale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;

namespace {

// Recognises, reads and writes rasters whose four text header lines are as wide as the pel lines
// behind them, so positions follow from the width alone. An open builds a UsgsSpecs holding the
// header blocks and codes, hangs it on the handle and installs the routines later calls go
// through. Reading and writing share h->cur_line, and each line transfer seeks to its own absolute
// offset first. When writing, sizes and codes must be set before the first line, because that line
// triggers the header. Closing frees the specs and file name and closes the extra plane streams.
constexpr int kBlock = 400;
constexpr int kMaxSide = 999999;
constexpr double kTwoPi = 6.283185307179586;

UsgsSpecs *specs_of(RFILE *h) { return static_cast<UsgsSpecs *>(h->specs); }

// A fixed-width decimal field (blanks read as 0).
long field_int(const char *block, int at, int width) {
    char text[32] = {};
    std::memcpy(text, block + at, static_cast<size_t>(width));
    return std::strtol(text, nullptr, 10);
}

// A fixed-width real field; 'D' may stand for the exponent letter.
double field_real(const char *block, int at, int width) {
    char text[40] = {};
    std::memcpy(text, block + at, static_cast<size_t>(width));
    for (char &c : text) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    // strtod follows the locale's decimal point, so the scope has to be alive during the
    // conversion. A field such as "1.5D+00" has become "1.5E+00" by now.
    const quandor::sys::CNumbersScope c_numbers;
    const double v = std::strtod(text, nullptr);
    // Infinity, NaN and overflowing exponents become 0, so callers can compare the result without
    // a NaN test.
    return std::isfinite(v) ? v : 0.0;
}

// Right-aligns the number with blanks: 512 in a field of 6 becomes three blanks and "512". A
// longer number would keep just its leading digits, which is why usg_write_header checks the sizes
// first.
void put_field(char *block, int at, int width, long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%*ld", width, v);
    std::memcpy(block + at, text, static_cast<size_t>(width));
}

// Line ends and NUL bytes fail too: the header lines are told apart by their width, not by a
// newline.
bool printable(const unsigned char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (b[i] < 0x20 || b[i] > 0x7E) return false;
    }
    return true;
}

bool in(long v, long lo, long hi) { return v >= lo && v <= hi; }

// The field checks of block 1.
bool block1_passes(const char *b) {
    const char ns = b[38], ew = b[39];
    // strchr also matches the terminating NUL of its list, so a NUL byte needs its own test.
    if (std::strchr(" NSns", ns) == nullptr || ns == '\0') return false;
    if (std::strchr(" EWew", ew) == nullptr || ew == '\0') return false;
    // A blank field reads as 0. It therefore fails where the range starts at 1, as here and at 167
    // and 169, and passes where the range starts at 0.
    if (!in(field_int(b, 141, 3), 1, 2)) return false;
    if (field_int(b, 144, 6) == 0 || field_int(b, 150, 6) == 0) return false;
    if (!in(field_int(b, 156, 3), 1, 9) || !in(field_int(b, 159, 3), 0, 2) || !in(field_int(b, 162, 3), 0, 4))
        return false;
    if (!in(field_int(b, 165, 2), 0, 4) || !in(field_int(b, 167, 2), 1, 6) || !in(field_int(b, 169, 2), 1, 6))
        return false;
    const double angle = field_real(b, 171, 24);
    if (!(angle >= 0.0 && angle <= kTwoPi)) return false;
    return in(field_int(b, 195, 3), 0, 2) && in(field_int(b, 204, 3), 0, 4);
}

// The 64-bit product matters: two sides of 999999 give nearly 10^12 bytes.
int64_t plane_bytes(const RFILE *h) { return static_cast<int64_t>(h->ysize) * h->xsize; }
int64_t line_pos(const RFILE *h, int line) { return static_cast<int64_t>(h->xsize) * (line + 4); }

int image_offset(RFILE *h) { return static_cast<int>(4 * static_cast<int64_t>(h->xsize)); }
int accept_std_hdr(RFILE *, RFILE *) { return 0; }
int no_rle_put(RFILE *, int, void **) { return 0; }
int no_randomize(RFILE *) { return 0; }
void rewind_to_start(RFILE *h) { usg_seek(h, 0); }

// One table serves readers and writers, so usg_write_header and usg_put_line test writable()
// themselves.
void install_slots(RFILE *h) {
    h->Getline = rkl_generic_getline;
    h->Get_line = usg_get_line;
    h->Getrleline = usg_get_rle_line;
    h->Putline = usg_put_line;
    h->Put_line = usg_put_line;
    h->Putrleline = no_rle_put;
    h->Get_hdr_data = usg_get_hdr_data;
    h->Set_hdr_data = usg_set_hdr_data;
    h->Get_stat = usg_get_stat;
    h->Set_stat = usg_set_stat;
    h->Get_format = usg_get_format;
    h->init_std_hdr = accept_std_hdr;
    h->Wrt_hdr = usg_write_header;
    h->Seek = usg_seek;
    h->Rewind = rewind_to_start;
    h->Get_image_offset = image_offset;
    h->Randomize = no_randomize;
    h->Close = usg_close;
    h->Free_specs = usg_free_specs;
}

UsgsSpecs *new_specs() {
    auto *s = static_cast<UsgsSpecs *>(std::calloc(1, sizeof(UsgsSpecs)));
    // Blocks start as blanks because the zero bytes from calloc would fail printable() when the
    // header is written. The calloc itself pairs with the std::free in usg_free_specs.
    if (s != nullptr) std::memset(s->blocks, ' ', sizeof s->blocks);
    return s;
}

// Opens one more reading stream on the handle's file: by name for files, a
// second cursor over the same bytes for memory images.
void *open_plane_stream(RFILE *h) {
    if (h->file_name == nullptr) return nullptr;
    if (is_inmem_name(h->file_name)) {
        long long id = 0;
        RasterMemFile *src = resolve_memfile(h->file_name, &id);
        if (src == nullptr) return nullptr;
        auto *m = static_cast<RasterMemFile *>(h->io_open(h->file_name, "rb"));
        if (m == nullptr) return nullptr;
        // The new cursor shares the source's bytes without copying them and has its own position,
        // so plane reads do not move the main stream.
        m->buffer = src->buffer;
        m->size = src->size;
        m->position = 0;
        return m;
    }
    return h->io_open(h->file_name, "rb");
}

// Seeks before each read, so where the stream stood earlier does not matter. A null buffer counts
// as success, which lets a caller leave out the green or blue plane.
bool read_plane(RFILE *h, void *stream, int64_t pos, void *buffer) {
    const size_t n = static_cast<size_t>(h->xsize);
    if (buffer == nullptr) return true;
    return stream != nullptr && h->io_seek(stream, pos, 0) == 0 && h->io_read(buffer, 1, n, stream) == n;
}

}  // namespace

// Tests content only and puts the stream back where it was, whatever the result. Nothing is stored
// in the handle.
int usg_is_usgs(void *stream, RFILE *h) {
    if (h == nullptr || stream == nullptr) return 0;
    const int64_t saved = h->io_tell(stream);
    unsigned char b[kBlock];
    bool ok = h->io_seek(stream, 0, 0) == 0 && h->io_read(b, 1, kBlock, stream) == kBlock && printable(b, kBlock) &&
              block1_passes(reinterpret_cast<const char *>(b));
    if (ok) {
        const int64_t width = field_int(reinterpret_cast<const char *>(b), 150, 6);
        for (int k = 1; k <= 3 && ok; ++k) {
            // The other header lines are found through the width from block 1: a width of 512 puts
            // them at 512, 1024 and 1536. A file too short for them fails at the read.
            ok = width > 0 && h->io_seek(stream, width * k, 0) == 0 && h->io_read(b, 1, kBlock, stream) == kBlock &&
                 printable(b, kBlock);
        }
    }
    if (!ok && (rkl_debug & 0x10)) rkl_print_error(0, __FILE__, __LINE__, "USGS content test failed");
    h->io_seek(stream, saved < 0 ? 0 : saved, 0);
    return ok ? 1 : 0;
}

extern "C" {

// The pointers are cleared so that a second call does nothing. The file name must come from malloc
// or strdup.
void usg_free_specs(RFILE *h) {
    std::free(h->specs);
    h->specs = nullptr;
    std::free(h->file_name);
    h->file_name = nullptr;
}

// Plane streams are closed before the specs go; h->stream is left open here.
void usg_close(RFILE *h) {
    for (void *&c : h->companion) {
        if (c != nullptr) h->io_close(c);
        c = nullptr;
    }
    usg_free_specs(h);
}

RFILE *usg_open_read(RFILE *h) {
    // Ends a failed open. The plane streams are closed while the handle still exists, then the
    // handle is released, so the error is raised on a null handle and the caller must not use h
    // again.
    auto fail = [h](int word) {
        usg_close(h);
        release_handle(h, false);
        RKL_RAISE(nullptr, word, "USGS/usgopen");
        return static_cast<RFILE *>(nullptr);
    };
    UsgsSpecs *s = new_specs();
    if (s == nullptr) return fail(RKL_MALLOC);
    std::free(h->specs);
    h->specs = s;
    if (h->io_seek(h->stream, 0, 0) != 0 || h->io_read(s->blocks[0], 1, kBlock, h->stream) != kBlock)
        return fail(RKL_READFAIL);
    s->plane_code = static_cast<int16_t>(field_int(s->blocks[0], 156, 3));
    s->compression = static_cast<int16_t>(field_int(s->blocks[0], 159, 3));
    s->second_code = static_cast<int16_t>(field_int(s->blocks[0], 162, 3));
    const long height = field_int(s->blocks[0], 144, 6), width = field_int(s->blocks[0], 150, 6);
    // Blank size fields read as 0 and stop the open here, before the sizes are narrowed to 32 bits
    // and used as offsets.
    if (height <= 0 || width <= 0 || height > kMaxSide || width > kMaxSide) return fail(RKL_READFAIL);
    h->ysize = static_cast<int32_t>(height);
    h->xsize = static_cast<int32_t>(width);
    for (int k = 1; k < 4; ++k) {
        if (h->io_seek(h->stream, static_cast<int64_t>(width) * k, 0) != 0 ||
            h->io_read(s->blocks[k], 1, kBlock, h->stream) != kBlock)
            return fail(RKL_READFAIL);
    }
    h->io_seek(h->stream, line_pos(h, 0), 0);
    if (s->plane_code == 5) {
        // Without both plane streams no line could be read: the open fails.
        for (void *&c : h->companion) {
            c = open_plane_stream(h);
            if (c == nullptr) return fail(RKL_OPENFAIL);
        }
    }
    h->standard = 16;
    // This call also sets h->bits and h->bands, and it needs plane_code to be filled in already.
    h->dtype = usg_get_format(h);
    h->cur_line = 0;
    h->active_overview = -2;
    h->data_offset = image_offset(h);
    install_slots(h);
    return h;
}

// Writes nothing to the stream yet; the sizes come later, and the header goes out on request or
// with the first line. If the allocation fails the handle is not released, unlike in
// usg_open_read.
int usg_open_write(RFILE *h) {
    UsgsSpecs *s = new_specs();
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "USGS/usgopen");
    std::free(h->specs);
    h->specs = s;
    s->plane_code = 1;
    s->second_code = 1;
    s->compression = 0;
    h->bands = 1;
    h->bits = 8;
    h->dtype = 2;
    install_slots(h);
    return 0;
}

// More than a query: it sets bits and bands to match the type it returns. A handle without specs
// is treated as one plane.
int usg_get_format(RFILE *h) {
    UsgsSpecs *s = specs_of(h);
    h->bits = 8;
    if (s != nullptr && s->plane_code == 5) {
        h->bands = 3;
        return 28;
    }
    h->bands = 1;
    return 2;
}

// Returns the width, or 0 on an error. The early refusals leave cur_line alone, while a failed
// read still moves it on, so the next call tries the following line.
int usg_get_line(RFILE *h, int count, void **buffers) {
    UsgsSpecs *s = specs_of(h);
    if (s == nullptr || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "USGS/usggetli", 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "USGS/usggetli", 0);
    if (s->compression != 0) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "USGS/usggetli", 0);
    const int line = h->cur_line;
    bool ok;
    if (s->plane_code == 1) {
        ok = read_plane(h, h->stream, line_pos(h, line), buffers[0]);
        // A caller asking for three bands of a one-plane image gets its pels passed through the
        // handle's table. The pels are already in buffers[0], which is handed over together with
        // the other two.
        if (ok && count == 3) rkl_apply_vlt_line(h, static_cast<unsigned char *>(buffers[0]),
                                                 static_cast<unsigned char *>(buffers[1]),
                                                 static_cast<unsigned char *>(buffers[2]), h->xsize);
    } else if (s->plane_code == 5) {
        ok = read_plane(h, h->stream, line_pos(h, line), buffers[0]);
        if (ok && count >= 3) {
            ok = read_plane(h, h->companion[0], line_pos(h, line) + plane_bytes(h), buffers[1]) &&
                 read_plane(h, h->companion[1], line_pos(h, line) + 2 * plane_bytes(h), buffers[2]);
        }
    } else {
        return RKL_RAISE_R(h, RKL_UNSUPPORTED, "USGS/usggetli", 0);
    }
    h->cur_line += 1;
    return ok ? h->xsize : RKL_RAISE_R(h, RKL_READFAIL, "USGS/usggetli", 0);
}

// Reads a plain line into a scratch buffer and turns it into runs. h->rle_size carries the room
// available on entry and the size used on success; when the room is short it comes back as a
// larger size to retry with.
int usg_get_rle_line(RFILE *h, int, void **buffers) {
    UsgsSpecs *s = specs_of(h);
    if (s == nullptr || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "USGS/usggetli", 0);
    if (s->plane_code != 1 && s->plane_code != 5) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "USGS/usggetli", 0);
    if (rkl_check_line_read(h) != 0) return 0;
    const int w = h->xsize;
    const int planes = s->plane_code == 5 ? 3 : 1;
    std::vector<unsigned char> lines;
    // Caught here so that no C++ exception leaves a C-linkage routine.
    try {
        lines.assign(static_cast<size_t>(w) * planes, 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "USGS/usggetli", 0);
    }
    // The planes lie one after the other in the scratch buffer: at a width of 500, red starts at
    // 0, green at 500 and blue at 1000.
    void *bufs[3] = {lines.data(), planes == 3 ? lines.data() + w : nullptr, planes == 3 ? lines.data() + 2 * w : nullptr};
    const int64_t pos = h->io_tell(h->stream);
    // Passing 1 for a one-plane image keeps usg_get_line from applying the table, so the runs hold
    // the stored pel values.
    if (usg_get_line(h, planes, bufs) != w) return 0;
    int size = h->rle_size;
    const int covered = planes == 1 ? pnm_runs_from_byte_line(&size, w, lines.data(), static_cast<uint16_t *>(buffers[0]))
                                    : pnm_runs_from_rgb_line(&size, w, lines.data(), lines.data() + w,
                                                             lines.data() + 2 * w, static_cast<unsigned char *>(buffers[0]));
    if (covered < w || size > h->rle_size) {
        // The plane streams are placed at each read, so the main stream
        // going back is enough for a retry to read the same line.
        h->io_seek(h->stream, pos < 0 ? 0 : pos, 0);
        h->cur_line -= 1;
        // Scales the size by the share of the line that fitted: 100 with 255 of 512 pels covered
        // gives 100 * 512 / 256 = 200. The added 1 avoids a division by zero when nothing fitted,
        // and the 64-bit product is capped before it is narrowed.
        const int64_t grown = static_cast<int64_t>(h->rle_size) * w / (covered + 1);
        h->rle_size = static_cast<int>(grown > 0x7FFFFFFF ? 0x7FFFFFFF : (grown > size ? grown : size));
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, "USGS/usggetli", 0);
    }
    h->rle_size = size;
    return w;
}

int usg_seek(RFILE *h, int line) {
    UsgsSpecs *s = specs_of(h);
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "USGS/usginfo");
        q->view_line = line;
        q->state |= kSquetchReload;
        line = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    }
    if (line < 0 || (line >= h->ysize && !(line == 0 && h->ysize == 0))) return RKL_RAISE(h, RKL_PASTEND, "USGS/usginfo");
    // Handles that cannot be read need no move here, since usg_put_line seeks from cur_line
    // itself.
    if (s != nullptr && readable(h)) h->io_seek(h->stream, line_pos(h, line), 0);
    h->cur_line = line;
    return 0;
}

int usg_write_header(RFILE *h) {
    UsgsSpecs *s = specs_of(h);
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "USGS/usginfo");
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "USGS/usginfo");
    // A narrower line could not hold a 400-byte block, and the copy below would run past the line
    // buffer.
    if (h->xsize < kBlock) return RKL_RAISE(h, RKL_HDRFULL, "USGS/usginfo");
    if (h->xsize > kMaxSide || h->ysize <= 0 || h->ysize > kMaxSide) return RKL_RAISE(h, RKL_BADVALUE, "USGS/usginfo");
    char *b = s->blocks[0];
    put_field(b, 144, 6, h->ysize);
    put_field(b, 150, 6, h->xsize);
    put_field(b, 156, 3, s->plane_code);
    put_field(b, 159, 3, s->compression);
    put_field(b, 162, 3, s->second_code);
    // Codes the library does not use get a value inside their range.
    if (!in(field_int(b, 141, 3), 1, 2)) put_field(b, 141, 3, 1);
    if (!in(field_int(b, 167, 2), 1, 6)) put_field(b, 167, 2, 1);
    if (!in(field_int(b, 169, 2), 1, 6)) put_field(b, 169, 2, 1);
    // A header a reader would not recognise is refused.
    for (const char *block : s->blocks) {
        if (!printable(reinterpret_cast<const unsigned char *>(block), kBlock))
            return RKL_RAISE(h, RKL_BADVALUE, "USGS/usginfo");
    }
    if (!block1_passes(b)) return RKL_RAISE(h, RKL_BADVALUE, "USGS/usginfo");
    // Bytes beyond the block stay blank for all four lines: at a width of 512 each line is 400
    // block bytes and 112 blanks, and image data then starts at 2048.
    std::vector<char> line(static_cast<size_t>(h->xsize), ' ');
    if (h->io_seek(h->stream, 0, 0) != 0) return RKL_RAISE(h, RKL_WRITEFAIL, "USGS/usginfo");
    for (const char *block : s->blocks) {
        std::memcpy(line.data(), block, kBlock);
        if (h->io_write(line.data(), 1, line.size(), h->stream) != line.size())
            return RKL_RAISE(h, RKL_WRITEFAIL, "USGS/usginfo");
    }
    // Set only after all four lines are written, so a failed attempt is repeated by the next
    // usg_put_line.
    h->flags |= kFlagHeaderWritten;
    return 0;
}

// Returns the number of pels written, or 0 on an error. It writes at cur_line but does not advance
// it, unlike usg_get_line.
int usg_put_line(RFILE *h, int, void **buffers) {
    UsgsSpecs *s = specs_of(h);
    if (s == nullptr || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "USGS/usgputli", 0);
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "USGS/usgputli", 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "USGS/usgputli", 0);
    if (s->compression != 0 || s->plane_code != 1) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "USGS/usgputli", 0);
    // The header goes first: lines written before it would land where it
    // belongs.
    if (!(h->flags & kFlagHeaderWritten) && usg_write_header(h) != 0) return 0;
    const size_t n = static_cast<size_t>(h->xsize);
    if (h->io_seek(h->stream, line_pos(h, h->cur_line), 0) != 0 || h->io_write(buffers[0], 1, n, h->stream) != n)
        return RKL_RAISE_R(h, RKL_WRITEFAIL, "USGS/usgputli", 0);
    return static_cast<int>(n);
}

// What `value` must point to depends on the id: a double array of at least 8 for 4, one double for
// 26 and 29, four char pointers for 720, and an int for the others, unknown ids included.
int usg_get_hdr_data(RFILE *h, int id, void *value) {
    UsgsSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "USGS/usginfo");
    switch (id) {
        case 4: {
            auto *m = static_cast<double *>(value);
            // Only entries 0, 3, 5 and 7 are written; the caller's other entries stay as they
            // were.
            m[0] = field_real(s->blocks[3], 59, 12);
            m[3] = field_real(s->blocks[2], 288, 24);
            m[5] = field_real(s->blocks[3], 71, 12);
            m[7] = field_real(s->blocks[2], 312, 24);
            return 0;
        }
        case 8: *v = static_cast<int>(field_int(s->blocks[3], 276, 6)); return 0;
        case 9: *v = 4; return 0;
        case 16: case 20: case 503: *v = 1; return 0;
        case 26: {
            const double one = 1.0;
            std::memcpy(value, &one, sizeof one);
            return 0;
        }
        case 29: {
            const double a = field_real(s->blocks[0], 171, 24);
            std::memcpy(value, &a, sizeof a);
            return 0;
        }
        case 720: {
            char **out = static_cast<char **>(value);
            for (int k = 0; k < 4; ++k) {
                // A null pointer skips its block. Each target needs 400 bytes and gets no
                // terminating NUL.
                if (out[k] != nullptr) std::memcpy(out[k], s->blocks[k], kBlock);
            }
            return 0;
        }
        case 5: case 6: case 7: case 10: case 19: case 21: case 200: case 201: case 400: case 401: case 501:
            *v = 0;
            return 0;
        default: *v = 0; return RKL_RAISE(h, RKL_BADFIELD, "USGS/usginfo");
    }
}

int usg_set_hdr_data(RFILE *h, int id, void *value) {
    UsgsSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "USGS/usginfo");
    int v = 0;
    // This runs before the id is looked at, so `value` must point to at least an int's worth of
    // bytes for every id.
    std::memcpy(&v, value, sizeof v);
    switch (id) {
        case 1: case 2:
            // Sizes are only checked here, not stored.
            if (v > kMaxSide) return RKL_RAISE(h, RKL_BADVALUE, "USGS/usginfo");
            return 0;
        case 3:
            // Each accepted type is stored as one plane; 28 is refused because three planes are
            // read but not written.
            if (v == 2 || v == 10 || v == 29 || v == 30) {
                s->plane_code = 1;
                s->second_code = 0;
                return 0;
            }
            return RKL_RAISE(h, RKL_BADFORMAT, "USGS/usginfo");
        case 29: {
            double a;
            std::memcpy(&a, value, sizeof a);
            char text[64];
            const quandor::sys::CNumbersScope c_numbers;
            const int n = std::snprintf(text, sizeof text, "%25.15f", a);
            // The field holds 24 characters of an angle from 0 to 2 pi.
            if (!(a >= 0.0 && a <= kTwoPi) || n < 24 || n > 25) return RKL_RAISE(h, RKL_BADVALUE, "USGS/usginfo");
            // An angle in range prints as 25 characters, and dropping the last one cuts the 15th
            // decimal instead of rounding. 2 pi is thus stored as 6.28318530717958; rounded up to
            // ...59 it would exceed the limit in block1_passes.
            std::memcpy(s->blocks[0] + 171, text, 24);
            return 0;
        }
        case 720: {
            char *const *in = static_cast<char *const *>(value);
            for (int k = 0; k < 4; ++k) {
                // The text is taken unchecked; usg_write_header tests it later and overwrites the
                // size, plane and compression fields from the handle and specs.
                if (in[k] != nullptr) std::memcpy(s->blocks[k], in[k], kBlock);
            }
            return 0;
        }
        default: return RKL_RAISE(h, RKL_BADFIELD, "USGS/usginfo");
    }
}

int usg_get_stat(RFILE *h, RasterStat *stat) {
    stat->standard = 16;
    int res = 0;
    double m[16];
    // Seeded from the caller's matrix because the query fills in only some of the entries.
    std::memcpy(m, stat->matrix, sizeof m);
    const uint32_t saved = h->last_error;
    usg_get_hdr_data(h, 8, &res);
    usg_get_hdr_data(h, 4, m);
    // Errors of the two queries are kept out of the handle: without specs the call still returns
    // 0, with a value of 0 and the matrix unchanged.
    h->last_error = saved;
    stat->id8_value = res;
    std::memcpy(stat->matrix, m, sizeof m);
    return 0;
}

// Zero sizes pass here, but usg_write_header refuses them. The type in `stat` is set to 2 whatever
// was asked for, which tells the caller what will be written.
int usg_set_stat(RFILE *h, RasterStat *stat) {
    UsgsSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "USGS/usginfo");
    if (stat->xsize < 0 || stat->xsize > kMaxSide || stat->ysize < 0 || stat->ysize > kMaxSide)
        return RKL_RAISE(h, RKL_BADVALUE, "USGS/usginfo");
    h->xsize = stat->xsize;
    h->ysize = stat->ysize;
    s->plane_code = 1;
    s->second_code = 0;
    s->compression = 0;
    stat->dtype = 2;
    return 0;
}

}  // extern "C"

namespace {

const RklStandard kUsgsStandards[] = {{16, "USGS", false}};
bool identify(RklProbe &p) { return usg_is_usgs(p.h->stream, p.h) != 0; }
RFILE *open(RklProbe &p) {
    // The three-plane reader opens the file again by its name.
    if (p.name != nullptr && p.h->file_name == nullptr) p.h->file_name = ::strdup(p.name);
    return usg_open_read(p.h);
}
// The second row is the three-plane layout that usg_get_format reports as 28.
void rows(RklCapabilityRows &b) {
    b.add(16, "USGS", 8, 1, 2, -1, rastkit::comp::kUncomp);
    b.add(16, "USGS", 8, 3, 28, -1, rastkit::comp::kUncomp);
}

}  // namespace

const RklFormat kUsgsFormat = {"USGS", identify, open, usg_open_write, kUsgsStandards, 1, rows,
                               0, RKL_UNSUPPORTED, nullptr, nullptr};
