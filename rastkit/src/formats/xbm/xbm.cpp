// X bitmaps (standard 13): bilevel images stored as C source text.
//
// What it is: "#define <name>_width", "_height" (and optionally "_x_hot",
// "_y_hot") statements, then a "static char <name>_bits[] = {" array of
// hexadecimal bytes, eight pixels a byte, the leftmost pixel in the least
// significant bit, rows padded to whole bytes.
// Read and written: data type 1 (packed bilevel lines, a set bit for a
// file's 1, the foreground); X10 bitmaps ("static short" arrays of 16-bit
// tokens, the leftmost pixel in the lowest bit) are read too.  The C
// identifier of the defines is kept (header id 652) so that a file written
// back uses it again; the hot spot is ids 650 and 651.
// Known limits: one image; the sniff looks at the first 4096 bytes of text
// only; a data token that is not hexadecimal keeps the previous byte value.
// Every row's first token is indexed by its byte offset, so seeks are exact
// whatever the line layout of the writer.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/formats/xbm/xbm.h"
#include "rastkit/src/core/squetch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using namespace rastkit;

namespace {

constexpr int kTextLine = 512;
constexpr int64_t kMaxSide = 1 << 20;

struct XbmSpecs {
    int32_t x_hot = -1;
    int32_t y_hot = -1;
    char name[32] = {};
    int32_t next_row = 0;     // the row the token reader stands at
    bool reading = false;     // opened for reading (the token reader is valid)
    int64_t size = -1;        // stream size measured at open (reading)
    bool x10 = false;         // X10 bitmap: the array is of "short", 16 pixels a token
};

XbmSpecs *specs_of(RFILE *h) { return static_cast<XbmSpecs *>(h->specs); }

// The text reader keeps its state in the handle: the text buffer holds the
// current text line, format_words[0] its byte offset in the stream,
// format_words[1] the cursor and format_words[2] its length.
int32_t &line_pos(RFILE *h) { return h->format_words[0]; }
int32_t &cursor(RFILE *h) { return h->format_words[1]; }
int32_t &line_len(RFILE *h) { return h->format_words[2]; }

// Reads the next text line (up to 512 bytes, through its newline).
bool read_text_line(RFILE *h) {
    const int64_t start = h->io_tell(h->stream);
    int n = 0;
    while (n < kTextLine) {
        const int c = h->io_getc(h->stream);
        if (c == EOF) break;
        h->scan_buffer[n++] = static_cast<unsigned char>(c);
        if (c == '\n') break;
    }
    h->scan_buffer[n] = '\0';
    line_pos(h) = static_cast<int32_t>(start < 0 ? 0 : (start > 0x7FFFFFFF ? 0x7FFFFFFF : start));
    // A line cut short before the end of the text is a failed read, not
    // data: its last token would be wrong.
    const XbmSpecs *s = static_cast<const XbmSpecs *>(h->specs);
    if (n > 0 && h->scan_buffer[n - 1] != '\n' && n < kTextLine && s != nullptr && s->reading && s->size >= 0 &&
        start + n < s->size) {
        line_len(h) = 0;
        cursor(h) = 0;
        return false;
    }
    cursor(h) = 0;
    line_len(h) = n;
    return n > 0;
}

void restart_text_at(RFILE *h, int64_t pos) {
    h->io_seek(h->stream, pos, 0);
    line_len(h) = 0;
    cursor(h) = 0;
    line_pos(h) = static_cast<int32_t>(pos);
}

bool is_delim(int c, const char *delims) { return c != '\0' && std::strchr(delims, c) != nullptr; }

// Skips delimiters, reading further text lines when `across` is set; true
// when a token starts at the cursor.
bool skip_to_token(RFILE *h, const char *delims, bool across) {
    for (;;) {
        while (cursor(h) < line_len(h) && is_delim(h->scan_buffer[cursor(h)], delims)) ++cursor(h);
        if (cursor(h) < line_len(h) && h->scan_buffer[cursor(h)] != '\0') return true;
        if (!across || !read_text_line(h)) return false;
    }
}

// The next token into `out` (cut to its size); false at the end of the text
// (or of the line without `across`).
bool next_token(RFILE *h, const char *delims, bool across, char *out, size_t size) {
    if (!skip_to_token(h, delims, across)) return false;
    size_t n = 0;
    while (cursor(h) < line_len(h)) {
        const int c = h->scan_buffer[cursor(h)];
        if (c == '\0' || is_delim(c, delims)) break;
        if (n + 1 < size) out[n++] = static_cast<char>(c);
        ++cursor(h);
    }
    out[n] = '\0';
    return true;
}

const char kDefDelims[] = " \n\t\r";
const char kDataDelims[] = ",}\n\t\r ";

unsigned char reverse_bits(unsigned v) {
    v = ((v & 0xF0) >> 4) | ((v & 0x0F) << 4);
    v = ((v & 0xCC) >> 2) | ((v & 0x33) << 2);
    v = ((v & 0xAA) >> 1) | ((v & 0x55) << 1);
    return static_cast<unsigned char>(v);
}

void make_name(const char *path, char *out) {
    const char *last = std::strrchr(path, '/');
    last = last != nullptr ? last + 1 : path;
    size_t n = 0;
    for (; last[n] != '\0' && n < 31; ++n) {
        const auto c = static_cast<unsigned char>(last[n]);
        out[n] = std::isalnum(c) ? static_cast<char>(c) : '_';
    }
    out[n] = '\0';
}

int row_bytes(const RFILE *h) { return (h->xsize + 7) / 8; }

// Data tokens of one row: bytes of X11 files, 16-bit words of X10 files.
int row_tokens(RFILE *h) {
    const XbmSpecs *s = specs_of(h);
    return s != nullptr && s->x10 ? (h->xsize + 15) / 16 : row_bytes(h);
}

uint16_t reverse_bits16(unsigned v) {
    return static_cast<uint16_t>(reverse_bits(v & 0xFF) << 8 | reverse_bits((v >> 8) & 0xFF));
}

int64_t stream_size(RFILE *h) {
    const int64_t saved = h->io_tell(h->stream);
    if (h->io_seek(h->stream, 0, 2) != 0) return -1;
    const int64_t size = h->io_tell(h->stream);
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    return size;
}

bool alloc_index(RFILE *h, int lines) {
    std::free(h->line_index);
    h->line_index = nullptr;
    if (lines <= 0) return true;
    h->line_index = static_cast<int32_t *>(std::calloc(static_cast<size_t>(lines), sizeof(int32_t)));
    return h->line_index != nullptr;
}

// Reads one row of data tokens at the reader's position into `out` (packed
// form) or drops it; records the row's first token in the line index.
bool read_row(RFILE *h, unsigned char *out) {
    XbmSpecs *s = specs_of(h);
    const int row = s->next_row;
    if (!skip_to_token(h, kDataDelims, true)) return false;
    if (h->line_index != nullptr && row >= 0 && row < h->ysize && h->line_index[row] == 0)
        h->line_index[row] = line_pos(h) + cursor(h);
    const int n = row_tokens(h);
    unsigned value = 0;
    char token[64];
    for (int i = 0; i < n; ++i) {
        if (!next_token(h, kDataDelims, true, token, sizeof token)) return false;
        unsigned v = 0;
        if (std::sscanf(token, "0x%x", &v) == 1 || std::sscanf(token, "0X%x", &v) == 1) value = v & (s->x10 ? 0xFFFF : 0xFF);
        if (out == nullptr) continue;
        if (s->x10) {
            // Sixteen pixels a token, the leftmost in its lowest bit: one
            // packed word.
            uint16_t word = reverse_bits16(value);
            if (i == n - 1 && h->xsize % 16 != 0) word &= static_cast<uint16_t>(0xFFFF0000u >> (h->xsize % 16));
            std::memcpy(out + 2 * i, &word, 2);
        } else {
            out[i ^ 1] = reverse_bits(value);
        }
    }
    s->next_row = row + 1;
    return true;
}

// Puts the token reader at the start of row `row`.
bool position_at(RFILE *h, int row) {
    XbmSpecs *s = specs_of(h);
    if (h->line_index != nullptr && h->line_index[row] != 0) {
        restart_text_at(h, h->line_index[row]);
        s->next_row = row;
        return true;
    }
    // Every row before the reader's position is indexed, so an unindexed
    // row lies at or after it.
    while (s->next_row < row) {
        if (!read_row(h, nullptr)) return false;
    }
    return s->next_row == row;
}

}  // namespace

extern "C" {

int xbm_parse_define(RFILE *h, int specs_present) {
    char token[kTextLine + 4];
    if (!read_text_line(h)) return 0;
    if (!next_token(h, kDefDelims, true, token, sizeof token)) return 0;
    if (token[0] == '{') return 0;
    if (token[0] != '#') {
        // Any other statement: skipped unless it opens the data array, whose
        // element type tells X10 bitmaps ("short") from X11 ones ("char").
        bool x10 = std::strcmp(token, "short") == 0;
        while (next_token(h, kDefDelims, false, token, sizeof token)) {
            if (std::strcmp(token, "short") == 0) x10 = true;
            if (token[0] == '{') {
                if (specs_present && specs_of(h) != nullptr) specs_of(h)->x10 = x10;
                return 0;
            }
        }
        return 1;
    }
    if (std::strcmp(token, "#define") != 0) {
        if (std::strcmp(token, "#") != 0) return 0;
        if (!next_token(h, kDefDelims, true, token, sizeof token) || std::strcmp(token, "define") != 0) return 0;
    }
    char name[kTextLine + 4], value[kTextLine + 4];
    if (!next_token(h, kDefDelims, true, name, sizeof name)) return 0;
    if (!next_token(h, kDefDelims, true, value, sizeof value)) return 0;
    const char *suffix = std::strrchr(name, '_');
    if (suffix == nullptr) return 0;
    const long v = std::strtol(value, nullptr, 10);
    const auto clamp = [](long x) { return static_cast<int32_t>(x < -0x7FFFFFFFL ? -0x7FFFFFFFL : (x > 0x7FFFFFFFL ? 0x7FFFFFFFL : x)); };
    if (std::strcmp(suffix, "_width") == 0) {
        h->xsize = clamp(v);
    } else if (std::strcmp(suffix, "_height") == 0) {
        h->ysize = clamp(v);
    } else if (specs_present && std::strcmp(suffix, "_hot") == 0 && suffix > name) {
        XbmSpecs *s = specs_of(h);
        if (s != nullptr && suffix[-1] == 'x') s->x_hot = clamp(v);
        if (s != nullptr && suffix[-1] == 'y') s->y_hot = clamp(v);
    }
    return 1;
}

int xbm_is_xbm(const char *name, RFILE *h) {
    if (h == nullptr || h->stream == nullptr) return 0;
    const int64_t saved = h->io_tell(h->stream);
    h->io_seek(h->stream, 0, 0);
    line_len(h) = cursor(h) = 0;
    h->xsize = h->ysize = 0;
    std::memset(h->scan_buffer, 0, sizeof h->scan_buffer);
    while (xbm_parse_define(h, 0) == 1 && h->io_tell(h->stream) <= 4096) {
    }
    const bool found = h->xsize != 0 && h->ysize != 0;
    if (found && name != nullptr) {
        auto *s = new (std::nothrow) XbmSpecs;
        if (s != nullptr) {
            make_name(name, s->name);
            s->x_hot = s->y_hot = 0;
            delete specs_of(h);
            h->specs = s;
        }
    }
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    return found ? 1 : 0;
}

void xbm_free_specs(RFILE *h) {
    std::free(h->line_index);
    h->line_index = nullptr;
    delete specs_of(h);
    h->specs = nullptr;
}

void xbm_close(RFILE *h) { xbm_free_specs(h); }

int xbm_get_line(RFILE *h, int count, void **buffers) {
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "XBM/xbminfo", 0);
    XbmSpecs *s = specs_of(h);
    if (s == nullptr || !s->reading || !readable(h)) return RKL_RAISE_R(h, RKL_NOTREADABLE, "XBM/xbminfo", 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "XBM/xbminfo", 0);
    if (!position_at(h, h->cur_line) || !read_row(h, static_cast<unsigned char *>(buffers[0]))) {
        h->cur_line += 1;
        return RKL_RAISE_R(h, RKL_READFAIL, "XBM/xbminfo", 0);
    }
    h->cur_line += 1;
    return h->xsize;
}

int xbm_getline(RFILE *h, int count, void **buffers) {
    if (count != 1) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "XBM/xbminfo", 0);
    if (squetch_active(h)) {
        if (rkl_check_line_read(h) != 0) return 0;
        return rkl_squetch_getline(h, count, buffers) != 0 ? 1 : 0;
    }
    return xbm_get_line(h, count, buffers) != 0 ? 1 : 0;
}

int xbm_seek(RFILE *h, int line) {
    int source = line;
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "xbm squetch");
        q->view_line = line;
        q->state |= kSquetchReload;
        source = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    }
    if (source < 0 || source >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, "XBM/xbmseek");
    XbmSpecs *s = specs_of(h);
    if (s == nullptr || !s->reading) {
        h->cur_line = source;
        return 0;
    }
    const bool reached = position_at(h, source);
    h->cur_line = reached ? source : s->next_row;
    return reached ? 0 : 1;
}

void xbm_rewind(RFILE *h) {
    h->cur_line = 0;
    XbmSpecs *s = specs_of(h);
    if (s != nullptr && s->reading && h->line_index != nullptr && h->line_index[0] != 0) {
        restart_text_at(h, h->line_index[0]);
        s->next_row = 0;
    }
    squetch_reset(h);
}

int xbm_write_header(RFILE *h) {
    XbmSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "XBM/xbmopen");
    if (h->xsize <= 0 || h->ysize <= 0) return RKL_RAISE(h, RKL_BADVALUE, "XBM/xbmopen");
    if (s->name[0] == '\0' && h->file_name != nullptr) make_name(h->file_name, s->name);
    h->io_seek(h->stream, 0, 0);
    char text[256];
    const int n = std::snprintf(text, sizeof text,
                                "#define %s_width %d\n#define %s_height %d\n#define %s_x_hot %d\n"
                                "#define %s_y_hot %d\nstatic char %s_bits[] = {\n",
                                s->name, h->xsize, s->name, h->ysize, s->name, s->x_hot, s->name, s->y_hot, s->name);
    if (n <= 0 || h->io_write(text, 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n)) {
        return RKL_WRITE_FAILED(h, "XBM/xbmopen");
    }
    h->flags |= kFlagHeaderWritten;
    return 0;
}

int xbm_put_line_unguarded(RFILE *h, int count, void **buffers) {
    if (h->line_index != nullptr && h->cur_line >= 0 && h->cur_line < h->ysize) {
        const int64_t pos = h->io_tell(h->stream);
        if (pos > 0 && pos <= 0x7FFFFFFF) h->line_index[h->cur_line] = static_cast<int32_t>(pos);
    }
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "XBM/xbmopen", 0);
    if (!(h->flags & kFlagHeaderWritten) && xbm_write_header(h) != 0) return 0;
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "XBM/xbmopen", 0);
    const auto *in = static_cast<const unsigned char *>(buffers[0]);
    const int n = row_bytes(h);
    const bool last_line = h->cur_line == h->ysize - 1;
    std::string text;
    text.reserve(static_cast<size_t>(n) * 7 + n / 8 + 4);
    char item[16];
    for (int i = 0; i < n; ++i) {
        const bool last = i == n - 1;
        std::snprintf(item, sizeof item, "0x%2.2x%s", reverse_bits(in[i ^ 1]), last && last_line ? "};" : ", ");
        text += item;
        if (n > 8 && (i + 1) % 8 == 0 && !last) text += '\n';
    }
    text += '\n';
    if (h->io_write(text.data(), 1, text.size(), h->stream) != text.size() || h->io_flush(h->stream) != 0) {
        return RKL_WRITE_FAILED_R(h, "XBM/xbmopen", 0);
    }
    return 1;
}

// Allocation failures inside the routine end it with RKL_MALLOC.
int xbm_put_line(RFILE *h, int count, void **buffers) {
    try {
        return xbm_put_line_unguarded(h, count, buffers);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "XBM/xbmopen", 0);
    }
}

int xbm_get_hdr_data(RFILE *h, int id, void *value) {
    XbmSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 5: case 6: case 7: case 8: case 19: case 200: case 201: case 400: case 501: *v = 0; return 0;
        case 9: *v = 4; return 0;
        case 26: v[0] = v[1] = 0; return 0;
        case 503: *v = 1; return 0;
        case 650: *v = s != nullptr ? s->x_hot : 0; return 0;
        case 651: *v = s != nullptr ? s->y_hot : 0; return 0;
        case 652: std::strcpy(static_cast<char *>(value), s != nullptr ? s->name : ""); return 0;
        default: return RKL_RAISE(h, RKL_BADFIELD, "XBM/xbminfo");
    }
}

int xbm_set_hdr_data(RFILE *h, int id, void *value) {
    XbmSpecs *s = specs_of(h);
    const bool fixed = (h->flags & kFlagHeaderWritten) && h->open_mode != kModeWrite;
    const int v = *static_cast<int *>(value);
    switch (id) {
        case 1:
            if (fixed) return RKL_RAISE(h, RKL_NOTWRITABLE, "XBM/xbminfo");
            return 0;
        case 2:
            if (fixed) return RKL_RAISE(h, RKL_NOTWRITABLE, "XBM/xbminfo");
            if (h->ysize > kMaxSide * 64) return RKL_RAISE(h, RKL_BADVALUE, "XBM/xbminfo");
            if (!alloc_index(h, h->ysize)) return RKL_RAISE(h, RKL_MALLOC, "XBM/xbminfo");
            return 0;
        case 3:
            if (v == 1 || v == 9 || v == 23 || v == 24) return 0;
            return RKL_RAISE(h, RKL_BADFORMAT, "XBM/xbminfo");
        case 650: if (s != nullptr) s->x_hot = v; return 0;
        case 651: if (s != nullptr) s->y_hot = v; return 0;
        case 652: if (s != nullptr) make_name(static_cast<const char *>(value), s->name); return 0;
        default: return 0;
    }
}

int xbm_get_stat(RFILE *, RasterStat *stat) {
    stat->standard = 13;
    return 0;
}

int xbm_set_stat(RFILE *h, RasterStat *stat) {
    if (h->xsize == 0) h->xsize = stat->xsize;
    if (h->ysize == 0 && stat->ysize > 0) {
        if (stat->ysize > kMaxSide * 64) return RKL_RAISE(h, RKL_BADVALUE, "XBM/xbminfo");
        h->ysize = stat->ysize;
        if (!alloc_index(h, h->ysize)) return RKL_RAISE(h, RKL_MALLOC, "XBM/xbminfo");
    }
    h->bands = 1;
    h->bits = 1;
    h->flags = kFlagRaw | (h->flags & (kFlagInMemory | kFlagWriteFailed | kFlagSquetchAverage));
    h->compression = 2;
    h->compression_mode = 32;
    h->standard = stat->standard;
    h->active_overview = -1;
    h->data_offset = 0;
    h->active_image = 0;
    stat->dtype = 1;
    return 0;
}

int xbm_copy_data(RFILE *src, RFILE *dst) {
    XbmSpecs *a = specs_of(src);
    if (a == nullptr || dst == nullptr || dst->standard != src->standard) return 0;
    XbmSpecs *b = specs_of(dst);
    if (b == nullptr) {
        b = new (std::nothrow) XbmSpecs;
        if (b == nullptr) return RKL_RAISE(dst, RKL_MALLOC, "XBM/xbmopen");
        dst->specs = b;
    }
    b->x_hot = a->x_hot;
    b->y_hot = a->y_hot;
    std::memcpy(b->name, a->name, sizeof b->name);
    return 0;
}

}  // extern "C"

namespace {

int xbm_format(RFILE *) { return 1; }
int xbm_images(RFILE *) { return 1; }
int xbm_randomize(RFILE *) { return 0; }

void install_slots(RFILE *h) {
    h->Getline = xbm_getline;
    h->Get_line = xbm_get_line;
    h->Putline = xbm_put_line;
    h->Put_line = xbm_put_line;
    h->Wrt_hdr = xbm_write_header;
    h->Seek = xbm_seek;
    h->Rewind = xbm_rewind;
    h->Get_hdr_data = xbm_get_hdr_data;
    h->Set_hdr_data = xbm_set_hdr_data;
    h->Get_stat = xbm_get_stat;
    h->Set_stat = xbm_set_stat;
    h->Get_format = xbm_format;
    h->Number_of_images = xbm_images;
    h->Randomize = xbm_randomize;
    h->copydata = xbm_copy_data;
    h->Close = xbm_close;
    h->Free_specs = xbm_free_specs;
}

}  // namespace

extern "C" RFILE *xbm_open_read(RFILE *h) {
    auto fail = [h](int word) {
        xbm_free_specs(h);
        release_handle(h, false);
        RKL_RAISE(nullptr, word, "XBM/xbmopen");
        return static_cast<RFILE *>(nullptr);
    };
    if (specs_of(h) == nullptr) {
        h->specs = new (std::nothrow) XbmSpecs;
        if (h->specs == nullptr) return fail(RKL_MALLOC);
        specs_of(h)->x_hot = specs_of(h)->y_hot = 0;
    }
    h->io_seek(h->stream, 0, 0);
    line_len(h) = cursor(h) = 0;
    h->xsize = h->ysize = 0;
    while (xbm_parse_define(h, 1) == 1) {
    }
    if (h->xsize <= 0 || h->ysize <= 0 || h->xsize > kMaxSide) return fail(RKL_READFAIL);
    // Every byte of the image is a token of at least one character and a
    // separator: the text must be large enough for the sizes it declares.
    const int64_t size = stream_size(h);
    const int64_t tokens = static_cast<int64_t>(h->ysize) * row_tokens(h);
    if (size < 0 || tokens > size / 2 + 1) return fail(RKL_READFAIL);
    if (!alloc_index(h, h->ysize)) return fail(RKL_MALLOC);
    XbmSpecs *s = specs_of(h);
    s->reading = true;
    s->size = size;
    s->next_row = 0;
    h->bands = 1;
    h->bits = 1;
    h->dtype = 1;
    h->standard = 13;
    h->data_offset = 0;
    h->active_overview = -2;
    h->cur_line = 0;
    install_slots(h);
    return h;
}

extern "C" int xbm_open_write(RFILE *h) {
    if (specs_of(h) == nullptr) {
        h->specs = new (std::nothrow) XbmSpecs;
        if (h->specs == nullptr) return RKL_RAISE(h, RKL_MALLOC, "XBM/xbmopen");
    }
    XbmSpecs *s = specs_of(h);
    h->io_seek(h->stream, 0, 0);
    h->xsize = h->ysize = 0;
    s->x_hot = s->y_hot = 0;
    s->name[0] = '\0';
    s->reading = false;
    h->bands = 1;
    h->bits = 1;
    h->dtype = 1;
    install_slots(h);
    return 0;
}

namespace {

const RklStandard kXbmStandards[] = {{13, "XBM", false}};
bool identify(RklProbe &p) { return xbm_is_xbm(p.name, p.h) != 0; }
RFILE *open(RklProbe &p) { return xbm_open_read(p.h); }
void rows(RklCapabilityRows &b) { b.add(13, "XBM", 1, 1, 1, -1, rastkit::comp::kUncomp); }

}  // namespace

const RklFormat kXbmFormat = {"XBM", identify, open, xbm_open_write, kXbmStandards, 1, rows,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};
