// PNM files: the portable bitmap, greymap and pixmap formats (PBM, PGM and
// PPM), standard 14.
//
// What it is: a text header "P<n> width height [maxval]" (comments start
// with '#') followed by the pixels, top line first, either as decimal text
// (P1 bitmap, P2 greymap, P3 pixmap) or as bytes (P4 packed bits with 1 =
// black, P5 one sample a pixel, P6 red, green and blue a pixel).
// Read: all six forms; a maximum value other than 255 is rescaled to 0..255
// (a maximum below 255 not while the keep-unscaled flag is set); P5 and P6
// with a maximum above 255 store two bytes a sample, read and rescaled the
// same way.  Lines are
// served as bytes, three planes, packed bits (a PBM 1, black, is a set bit,
// as in every one-bit line of the library) or runs (the line-to-run
// converters of core/line_runs.h).
// Written: P4, P5 and P6 by default, P1, P2 and P3 when the text form is
// chosen (header id 501 = 7 or id 660); maximum value 255 unless set (id 23).
// Known limits: one image; maximum values above 65535 or of 0 are refused;
// sizes are checked against the file's length before anything is allocated.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/line_runs.h"
#include "rastkit/src/core/squetch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

using namespace rastkit;
using namespace rastkit::comp;

// Turns PNM streams into the library's pixel lines and back, with the block at h->specs holding
// the form, the maximum value and the size. pnm_open_read parses the header, checks the size
// against the stream and installs the slot table; pnm_read_line then decodes one line at the
// current stream position and moves cur_line on. Line starts are noted in h->line_index as lines
// are reached, so pnm_seek can jump to a known line or read forward to a new one. For output,
// pnm_open_write picks a form from bands and bits, the header data calls may change it, and
// pnm_write_header must succeed before pnm_put_line accepts a line.
struct PnmSpecs {
    int16_t pnum;    // 1..6, 0 unknown
    // Divisor of scale_sample, so it must not be 0; opening and header id 23 both refuse 0. Values
    // above 255 also switch the binary forms to two bytes a sample.
    uint16_t maxval; // 255 by default
    int32_t width;
    int32_t height;
};

namespace {

constexpr int kTextCode = 7;  // the capability table's "Ascii" code

PnmSpecs *specs_of(RFILE *h) { return static_cast<PnmSpecs *>(h->specs); }
bool text_form(int pnum) { return pnum >= 1 && pnum <= 3; }
// Text and binary forms of one kind lie 3 apart, so P5 gives 5 - 3 = 2 and P2 gives 2 as well. An
// unknown form, 0, stays 0.
int kind_of(int pnum) { return pnum > 3 ? pnum - 3 : pnum; }  // 1 bitmap, 2 greymap, 3 pixmap

// The data type depends on the kind alone, so P3 and P6 both give 27. An unknown form gives 0.
int dtype_of(int pnum) {
    switch (kind_of(pnum)) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 27;
        default: return 0;
    }
}

// Bands and bits describe the lines as served, not as stored: a P5 with two bytes a sample still
// has 8 bits here, because scale_sample brings its samples down to a byte.
void set_geometry(RFILE *h, int pnum) {
    const int k = kind_of(pnum);
    h->bands = k == 3 ? 3 : 1;
    h->bits = k == 1 ? 1 : 8;
}

// Length of the stream; restores the position.  -1 when unknown.
int64_t stream_length(RFILE *h) {
    // The position is taken first because measuring moves the stream to its end; pnm_open_read
    // calls this between the header and the pixels and must not lose its place.
    const int64_t here = h->io_tell(h->stream);
    if (here < 0 || h->io_seek(h->stream, 0, SEEK_END) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, here, SEEK_SET);
    return end;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Header tokenizer: a decimal number, skipping blanks and '#' comments.
// Returns false at the end of the stream or on a character that is not a
// digit; the character after the number is consumed into *after.
bool header_number(RFILE *h, int64_t *value, int *after) {
    int c = h->io_getc(h->stream);
    // Blanks and comments can alternate, as in a comment followed by an indented comment, so both
    // skips repeat until something else turns up.
    for (;;) {
        while (c != EOF && is_blank(c)) c = h->io_getc(h->stream);
        if (c != '#') break;
        while (c != EOF && c != '\n' && c != '\r') c = h->io_getc(h->stream);
    }
    if (c < '0' || c > '9') return false;
    int64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        // Tested after every digit, so v is at most 0x7FFFFFFF before the next multiplication and
        // cannot overflow 64 bits; a longer number fails the header.
        if (v > 0x7FFFFFFF) return false;
        c = h->io_getc(h->stream);
    }
    *value = v;
    *after = c;
    return true;
}

// Text sample reader of the data: skips blanks and comments; -1 at the end
// of the stream or on a character that is not a digit.
int text_number(RFILE *h) {
    int c = h->io_getc(h->stream);
    for (;;) {
        while (c != EOF && is_blank(c)) c = h->io_getc(h->stream);
        if (c != '#') break;
        while (c != EOF && c != '\n') c = h->io_getc(h->stream);
    }
    if (c < '0' || c > '9') return -1;
    int v = 0;
    while (c >= '0' && c <= '9') {
        // Digits past this bound are read but no longer added, which keeps v below 167772160 and
        // within an int. The oversized value is cut to the maximum later, by scale_sample.
        if (v < 0x1000000) v = v * 10 + (c - '0');
        c = h->io_getc(h->stream);
    }
    return v;
}

// Brings a stored sample into 0..255 for the caller's byte buffer. Samples above the stated
// maximum are cut to it first, so a faulty value cannot wrap round in the cast.
unsigned char scale_sample(const RFILE *h, int v) {
    const PnmSpecs *s = static_cast<const PnmSpecs *>(h->specs);
    if (v < 0) v = 0;
    if (v > s->maxval) v = s->maxval;
    // The keep-unscaled flag keeps samples that fit a byte as they are;
    // wider samples (a maximum above 255) are always scaled to a byte.
    if (s->maxval == 255 || ((h->flags & kFlagRawSamples) && s->maxval < 255)) return static_cast<unsigned char>(v);
    // The factor is 256, not 255, so the top sample lands at about 256 and is held at 255 below.
    // With a maximum of 15, sample 7 gives 7 * 17.07 = 119 and sample 15 gives 255.
    const int r = static_cast<int>(static_cast<double>(v) * (256.0 / s->maxval));
    return static_cast<unsigned char>(r > 255 ? 255 : r);
}

int bytes_per_sample(const PnmSpecs *s) { return s->maxval > 255 ? 2 : 1; }

// Must run before the first byte of line cur_line is read, as it stores the present stream
// position as that line's start. An offset beyond 32 bits is not stored; the entry stays -1 and
// pnm_seek reads forward instead.
int record_line_start(RFILE *h) {
    if (h->line_index != nullptr && h->cur_line >= 0 && h->cur_line < h->ysize) {
        const int64_t pos = h->io_tell(h->stream);
        if (pos >= 0 && pos <= 0x7FFFFFFF) h->line_index[h->cur_line] = static_cast<int32_t>(pos);
    }
    return 0;
}

// Replaces the index with a fresh one of `lines` entries and forgets the old offsets. With no
// lines the index is null and the call still succeeds, so users of the index test the pointer
// first.
int alloc_index(RFILE *h, int lines) {
    std::free(h->line_index);
    h->line_index = nullptr;
    if (lines <= 0) return 0;
    h->line_index = static_cast<int32_t *>(std::calloc(static_cast<size_t>(lines), sizeof(int32_t)));
    if (h->line_index == nullptr) return RKL_RAISE(h, RKL_MALLOC, "PNM/pnmopen");
    // Marks the entries as unknown with -1, since 0 would pass for a real offset in the tests for
    // >= 0.
    for (int i = 0; i < lines; ++i) h->line_index[i] = -1;
    return 0;
}

}  // namespace

extern "C" {

int pnm_get_format(RFILE *h) {
    const PnmSpecs *s = specs_of(h);
    return s != nullptr ? dtype_of(s->pnum) : 0;
}

// Decodes the line at the stream position, which must be the start of cur_line, and returns the
// pixel count or 0 on an error. A null plane pointer is allowed: its samples are consumed but not
// stored, so the stream still ends up at the next line. It reads at full size; pnm_getline adds
// the squetched view.
int pnm_read_line(RFILE *h, int count, void **buffers) {
    PnmSpecs *s = specs_of(h);
    if (s == nullptr || buffers == nullptr || count < 1) return RKL_RAISE_R(h, RKL_NOOUTBUF, "PNM/pnmgetli", 0);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "PNM/pnmgetli", 0);
    record_line_start(h);
    const int w = h->xsize;
    auto *b0 = static_cast<unsigned char *>(buffers[0]);
    // With fewer than three buffers the second and third entries of the array are not touched, as
    // the caller may have passed an array of one.
    auto *b1 = count >= 3 ? static_cast<unsigned char *>(buffers[1]) : nullptr;
    auto *b2 = count >= 3 ? static_cast<unsigned char *>(buffers[2]) : nullptr;
    int done = 0;
    switch (s->pnum) {
        case 1: {
            // Bit lines are whole 16-bit words, so the caller's buffer must hold the rounded size:
            // 20 pixels take 2 words, or 4 bytes. Clearing them first matters because the loop
            // sets bits but does not clear them.
            const size_t words = (static_cast<size_t>(w) + 15) / 16;
            if (b0 != nullptr) std::memset(b0, 0, words * 2);
            auto *packed = reinterpret_cast<uint16_t *>(b0);
            while (done < w) {
                // Pixels are taken one character at a time, since P1 digits need no blank between
                // them: "1011" is four pixels.
                int c = h->io_getc(h->stream);
                if (c == EOF) return RKL_RAISE_R(h, RKL_READFAIL, "PNM/pnmgetli", 0);
                if (is_blank(c)) continue;
                if (c == '#') {
                    while (c != EOF && c != '\n') c = h->io_getc(h->stream);
                    continue;
                }
                if (c != '0' && c != '1')
                    return RKL_RAISE_R(h, RKL_READFAIL, "Unexpected char in PBM file", 0);
                // The leftmost pixel is the highest bit of its word. Pixel 18 goes to word 1 with
                // the mask 0x8000 >> 2 = 0x2000.
                if (c == '1' && packed != nullptr) packed[done / 16] |= static_cast<uint16_t>(0x8000u >> (done % 16));
                ++done;
            }
            break;
        }
        case 2:
        case 3: {
            const int planes = s->pnum == 3 ? 3 : 1;
            unsigned char *dst[3] = {b0, b1, b2};
            for (; done < w; ++done) {
                for (int p = 0; p < planes; ++p) {
                    // The sample is parsed even when its plane has no buffer, because text samples
                    // vary in length and can't be stepped over by a fixed count.
                    const int v = text_number(h);
                    if (v < 0) return RKL_RAISE_R(h, RKL_READFAIL, "PNM/pnmgetli", 0);
                    if (dst[p] != nullptr) dst[p][done] = scale_sample(h, v);
                }
            }
            break;
        }
        case 4: {
            // File rows are padded to bytes while library rows are padded to words, so 20 pixels
            // are 3 bytes here and 4 in the buffer. The missing low byte of the last word is
            // filled with 0.
            const size_t n = (static_cast<size_t>(w) + 7) / 8;
            std::vector<unsigned char> raw(n + 1, 0);
            if (h->io_read(raw.data(), 1, n, h->stream) != n) return RKL_RAISE_R(h, RKL_READFAIL, "PNM/pnmgetli", 0);
            if (b0 != nullptr) {
                auto *packed = reinterpret_cast<uint16_t *>(b0);
                // Joining the bytes by shifts makes the first file byte the high half of the word
                // on any host: 0xA5, 0x3C becomes 0xA53C.
                for (size_t i = 0; i < n; i += 2)
                    packed[i / 2] = static_cast<uint16_t>((static_cast<unsigned>(raw[i]) << 8) | (i + 1 < n ? raw[i + 1] : 0));
                // Padding bits past the last pixel stay clear.
                if (w % 16 != 0) packed[w / 16] &= static_cast<uint16_t>(0xFFFF0000u >> (w % 16));
            }
            done = w;
            break;
        }
        case 5:
        case 6: {
            const int planes = s->pnum == 6 ? 3 : 1;
            const int bps = bytes_per_sample(s);
            const size_t n = static_cast<size_t>(w) * static_cast<size_t>(planes * bps);
            // A one-byte greymap line that nobody wants is stepped over by a seek, without a
            // buffer or a decode.
            if (s->pnum == 5 && bps == 1 && b0 == nullptr) {
                if (h->io_seek(h->stream, static_cast<int64_t>(n), SEEK_CUR) != 0)
                    return RKL_RAISE_R(h, RKL_READFAIL, "PNM/pnmgetli", 0);
                done = w;
                break;
            }
            std::vector<unsigned char> raw(n);
            if (h->io_read(raw.data(), 1, n, h->stream) != n) return RKL_RAISE_R(h, RKL_READFAIL, "PNM/pnmgetli", 0);
            unsigned char *dst[3] = {b0, b1, b2};
            size_t at = 0;
            for (; done < w; ++done) {
                for (int p = 0; p < planes; ++p) {
                    int v = raw[at];
                    // Two-byte samples come high byte first: 0x01, 0x2C is 300.
                    if (bps == 2) v = (v << 8) | raw[at + 1];
                    at += static_cast<size_t>(bps);
                    if (dst[p] != nullptr) dst[p][done] = scale_sample(h, v);
                }
            }
            break;
        }
        default: return RKL_RAISE_R(h, RKL_BADFORMAT, "Invalid file format for pnm", 0);
    }
    // A grey line asked for as three planes is widened through the colour table after decoding; b0
    // holds the grey samples at this point. If one of the three buffers is missing, the grey
    // samples stay as they are.
    if ((s->pnum == 2 || s->pnum == 5) && count >= 3 && b0 != nullptr && b1 != nullptr && b2 != nullptr)
        rkl_apply_vlt_line(h, b0, b1, b2, w);
    // Reached on a whole line; the error returns above leave cur_line where it was, though the
    // stream may already have moved.
    if (done == w) h->cur_line += 1;
    return done;
}

// Entry for callers that may have a squetched view active; without one it passes straight to the
// full-size reader.
int pnm_getline(RFILE *h, int count, void **buffers) {
    if (rkl_check_line_read(h) != 0) return 0;
    if (squetch_active(h)) return rkl_squetch_getline(h, count, buffers);
    return pnm_read_line(h, count, buffers);
}

// Reads one line into scratch planes and converts it to runs in buffers[0], whose capacity is
// h->rle_size. Returns the pixels covered, or 0 on failure. When the runs don't fit, the line is
// given back, so the caller can enlarge the buffer and ask again.
int pnm_get_rle_line(RFILE *h, int, void **buffers) {
    PnmSpecs *s = specs_of(h);
    if (s == nullptr || buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "PNM/pnmgetli", 0);
    const int w = h->xsize;
    const int k = kind_of(s->pnum);
    const int planes = k == 3 ? 3 : 1;
    const size_t len = k == 1 ? ((static_cast<size_t>(w) + 15) / 16) * 2 : static_cast<size_t>(w);
    std::vector<unsigned char> lines(len * static_cast<size_t>(planes) + 2);
    void *bufs[3] = {lines.data(), planes == 3 ? lines.data() + len : nullptr,
                     planes == 3 ? lines.data() + 2 * len : nullptr};
    // Kept from before the read, so that a line whose runs don't fit can be read a second time.
    const int64_t pos = h->io_tell(h->stream);
    // Goes through the slot rather than straight to pnm_read_line, so the read check and an active
    // squetch apply to runs as well.
    if (h->Getline(h, planes, bufs) != w) return 0;
    int size = h->rle_size;
    int covered;
    if (k == 1) {
        covered = pnm_runs_from_bit_line(&size, w, reinterpret_cast<const uint16_t *>(lines.data()),
                                         static_cast<uint16_t *>(buffers[0]));
    } else if (k == 2) {
        covered = pnm_runs_from_byte_line(&size, w, lines.data(), static_cast<uint16_t *>(buffers[0]));
    } else {
        covered = pnm_runs_from_rgb_line(&size, w, lines.data(), lines.data() + len, lines.data() + 2 * len,
                                         static_cast<unsigned char *>(buffers[0]));
    }
    if (covered < w) {
        // Stream and cur_line must go back together; restoring just one would pair the next read
        // with the wrong line number.
        h->io_seek(h->stream, pos, SEEK_SET);
        h->cur_line -= 1;
        // Estimates the size needed from the share of the line that fitted: with rle_size 100, w
        // 1000 and 499 covered, 100 * 1000 / 500 = 200. The + 1 avoids a division by zero when
        // nothing fitted. The new rle_size is at least `size` and is held within an int.
        const int64_t grown = static_cast<int64_t>(h->rle_size) * w / (covered + 1);
        h->rle_size = static_cast<int>(grown > 0x7FFFFFFF ? 0x7FFFFFFF : (grown > size ? grown : size));
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, "PNM/pnmgetli", 0);
    }
    h->rle_size = size;
    return covered;
}

// Encodes one line into `out` and writes it with a single call, returning the width or 0. It uses
// specs and buffers without testing them for null; pnm_putline makes those tests before calling
// it. Samples are written as given, with no scaling to the maximum value.
int pnm_put_line(RFILE *h, int count, void **buffers) {
    PnmSpecs *s = specs_of(h);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "PNM putline", 0);
    if (!(h->flags & kFlagHeaderWritten)) return RKL_RAISE_R(h, RKL_WRITEFAIL, "PNM putline: no header", 0);
    record_line_start(h);
    const int w = h->xsize;
    const auto *b0 = static_cast<const unsigned char *>(buffers[0]);
    std::vector<unsigned char> out;
    int result = 0;
    // A pixmap needs its three planes together, because their samples are interleaved in the
    // output; the other kinds use the first buffer alone.
    if (kind_of(s->pnum) == 3) {
        if (count < 3 || buffers[0] == nullptr || buffers[1] == nullptr || buffers[2] == nullptr)
            return RKL_RAISE_R(h, RKL_NOOUTBUF, "PNM putline: three planes needed", 0);
    } else if (b0 == nullptr) {
        return RKL_RAISE_R(h, RKL_NOOUTBUF, "PNM putline", 0);
    }
    const auto *r = static_cast<const unsigned char *>(buffers[0]);
    const auto *g = count >= 3 ? static_cast<const unsigned char *>(buffers[1]) : nullptr;
    const auto *b = count >= 3 ? static_cast<const unsigned char *>(buffers[2]) : nullptr;
    char text[48];
    switch (s->pnum) {
        case 1: {
            const auto *packed = reinterpret_cast<const uint16_t *>(b0);
            for (int x = 0; x < w; ++x) {
                const bool set = (packed[x / 16] & (0x8000u >> (x % 16))) != 0;
                out.push_back(set ? '1' : '0');
                const int n = x + 1;
                // Breaks the text after every 32nd pixel to keep its lines short; the break is a
                // blank to the reader.
                out.push_back(n % 8 == 0 && n % 32 == 0 ? '\n' : ' ');
            }
            out.push_back('\n');
            result = w;
            break;
        }
        case 2:
            for (int x = 0; x < w; ++x) {
                // Four columns leave at least one blank before a byte value, which has at most
                // three digits, so neighbouring numbers can't run together. Sixteen of them make a
                // text line of 64 characters.
                const int n = std::snprintf(text, sizeof text, "%4d", b0[x]);
                out.insert(out.end(), text, text + n);
                if ((x + 1) % 16 == 0) out.push_back('\n');
            }
            // A width that is a multiple of 16 has already ended with a line break, so none is
            // added; 20 pixels still need one after the last four.
            if (out.empty() || out.back() != '\n') out.push_back('\n');
            result = w;
            break;
        case 3:
            for (int x = 0; x < w; ++x) {
                const int n = std::snprintf(text, sizeof text, "%4d%4d%4d", r[x], g[x], b[x]);
                out.insert(out.end(), text, text + n);
                if ((x + 1) % 6 == 0) out.push_back('\n');
            }
            if (out.empty() || out.back() != '\n') out.push_back('\n');
            result = w;
            break;
        case 4: {
            const size_t n = (static_cast<size_t>(w) + 7) / 8;
            const auto *packed = reinterpret_cast<const uint16_t *>(b0);
            // Undoes the word order of the reader: even bytes come from the high half of a word.
            // For 20 pixels three bytes are written and the low half of word 1 is dropped.
            for (size_t i = 0; i < n; ++i) {
                const uint16_t word = packed[i / 2];
                const unsigned byte = (i % 2 == 0) ? (word >> 8) : (word & 0xFF);
                out.push_back(static_cast<unsigned char>(byte));
            }
            result = w;
            break;
        }
        case 5:
            out.assign(b0, b0 + w);
            result = w;
            break;
        case 6:
            out.resize(static_cast<size_t>(w) * 3);
            for (int x = 0; x < w; ++x) {
                out[3 * static_cast<size_t>(x)] = r[x];
                out[3 * static_cast<size_t>(x) + 1] = g[x];
                out[3 * static_cast<size_t>(x) + 2] = b[x];
            }
            result = w;
            break;
        default: return RKL_RAISE_R(h, RKL_BADFORMAT, "Invalid file format for pnm", 0);
    }
    if (!out.empty() && h->io_write(out.data(), 1, out.size(), h->stream) != out.size())
        return RKL_RAISE_R(h, RKL_WRITEFAIL, "PNM/pnmputli", 0);
    return result;
}

// Checked entry of the line writer: the form must be known and at least one buffer given. The
// stricter test for three planes is left to pnm_put_line.
int pnm_putline(RFILE *h, int count, void **buffers) {
    PnmSpecs *s = specs_of(h);
    if (s == nullptr || s->pnum < 1 || s->pnum > 6) return RKL_RAISE_R(h, RKL_BADFORMAT, "Invalid file format for pnm", 0);
    bool any = false;
    for (int i = 0; buffers != nullptr && i < count; ++i) any = any || buffers[i] != nullptr;
    if (!any) return RKL_RAISE_R(h, RKL_NOOUTBUF, "PNM/pnmputli", 0);
    return pnm_put_line(h, count, buffers);
}

// The type behind `value` depends on the id: 26 stores a double, the other ids an int, so the
// caller's variable must match. An id not listed is an error here, while pnm_set_hdr_data ignores
// unknown ids.
int pnm_get_hdr_data(RFILE *h, int id, void *value) {
    const PnmSpecs *s = specs_of(h);
    const bool text = s != nullptr && text_form(s->pnum);
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 5: case 6: case 7: case 8: case 10: case 19: case 21: case 200: case 201: case 400: case 401: case 508:
            *v = 0;
            return 0;
        case 9: *v = 4; return 0;
        case 26: *static_cast<double *>(value) = 1.0; return 0;
        case 501: *v = text ? kTextCode : 0; return 0;
        case 503: *v = 1; return 0;
        case 660: *v = text ? 1 : 0; return 0;
        default: return RKL_RAISE(h, RKL_BADFIELD, "PNM/pnminfo");
    }
}

int pnm_set_hdr_data(RFILE *h, int id, void *value) {
    PnmSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADFORMAT, "PNM/pnminfo");
    // Read as an int before the id is looked at, so `value` must point to a readable int even for
    // ids that are then ignored.
    const int v = *static_cast<int *>(value);
    switch (id) {
        case 1: s->width = v; return 0;
        case 2:
            s->height = v;
            return alloc_index(h, h->ysize);
        // Changing the data type keeps the text or binary choice: a P2 given type 27 picks 6 and
        // becomes P3. Several types share a form, and bands and bits follow the new one.
        case 3: {
            const bool text = text_form(s->pnum);
            int pnum;
            if (v == 25 || v == 27 || v == 28 || v == 31) pnum = 6;
            else if (v == 2 || v == 10 || v == 29 || v == 30) pnum = 5;
            else if (v == 1 || v == 9 || v == 23 || v == 24) pnum = 4;
            else return RKL_RAISE(h, RKL_BADFIELD, "PNM/pnminfo");
            s->pnum = static_cast<int16_t>(text ? pnum - 3 : pnum);
            set_geometry(h, s->pnum);
            return 0;
        }
        case 23:
            // The writer stores one byte a sample, so the two-byte range that the reader accepts
            // is refused here.
            if (v < 1 || v > 255) return RKL_RAISE(h, RKL_BADVALUE, "PNM/pnminfo: maximum value 1..255");
            s->maxval = static_cast<uint16_t>(v);
            return 0;
        case 501:
        case 660: {
            const bool text = id == 501 ? v == kTextCode : v != 0;
            // Moves between the two forms of the same kind, P5 to P2 or back. Asking for the form
            // already set changes nothing, and an unknown form, 0, stays 0.
            if (s->pnum >= 4 && text) s->pnum = static_cast<int16_t>(s->pnum - 3);
            else if (s->pnum >= 1 && s->pnum <= 3 && !text) s->pnum = static_cast<int16_t>(s->pnum + 3);
            return 0;
        }
        default: return 0;
    }
}

int pnm_set_stat(RFILE *h, RasterStat *stat) {
    PnmSpecs *s = specs_of(h);
    if (s == nullptr || stat == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "PNM/pnminfo");
    s->width = h->xsize = stat->xsize;
    s->height = h->ysize = stat->ysize;
    if (stat->xsize != 0 && alloc_index(h, h->ysize) != 0) return 1;
    int t = static_cast<int>(stat->dtype);
    // The type goes through the header data call, so the form, bands and bits are derived in one
    // place; a type without a PNM form makes this call fail.
    return pnm_set_hdr_data(h, 3, &t);
}

int pnm_copy_data(RFILE *from, RFILE *to) {
    const PnmSpecs *s = specs_of(from);
    PnmSpecs *d = specs_of(to);
    if (s == nullptr || d == nullptr) return RKL_RAISE(to, RKL_BADFORMAT, "PNM/pnmmisc");
    to->xsize = from->xsize;
    to->ysize = from->ysize;
    to->bands = from->bands;
    to->bits = from->bits;
    to->flags = from->flags;
    *d = *s;
    // The target gets an index of its own and the offsets are copied into it. Sharing the pointer
    // would have both handles free the same block in pnm_free_specs.
    if (alloc_index(to, s->height) != 0) return 1;
    if (from->line_index != nullptr && to->line_index != nullptr && s->height > 0)
        std::memcpy(to->line_index, from->line_index, static_cast<size_t>(s->height) * sizeof(int32_t));
    return 0;
}

// Writes the text header at the present stream position and sets the flag that pnm_put_line
// demands. Form, size and maximum value must be final by now, as later changes don't reach the
// header.
int pnm_write_header(RFILE *h) {
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "PNM/pnmputli");
    PnmSpecs *s = specs_of(h);
    char text[96];
    int n;
    if (s == nullptr || s->pnum < 1 || s->pnum > 6) {
        h->io_flush(h->stream);
        return RKL_RAISE(h, RKL_WRITEFAIL, "PNM/pnmputli: no PNM kind for this data type");
    }
    if (h->xsize <= 0 || h->ysize <= 0) {
        h->io_flush(h->stream);
        return RKL_RAISE(h, RKL_BADSIZE, "PNM/pnmputli");
    }
    s->width = h->xsize;
    s->height = h->ysize;
    // Bitmaps have no maximum value in their header. A 640 by 480 P5 gives "P5 640 480 255", and
    // the line break is the single blank before the pixels.
    if (s->pnum == 1 || s->pnum == 4) n = std::snprintf(text, sizeof text, "P%1d %d %d\n", s->pnum, s->width, s->height);
    else n = std::snprintf(text, sizeof text, "P%1d %d %d %d\n", s->pnum, s->width, s->height, s->maxval);
    if (h->line_index == nullptr && alloc_index(h, h->ysize) != 0) return 1;
    const bool ok = h->io_write(text, 1, static_cast<size_t>(n), h->stream) == static_cast<size_t>(n);
    h->io_flush(h->stream);
    if (!ok) return RKL_RAISE(h, RKL_WRITEFAIL, "PNM/pnmputli");
    // Set only after the header was written in full, so a failed write leaves the handle refusing
    // lines.
    h->cur_line = 0;
    h->flags |= kFlagHeaderWritten;
    return 0;
}

// Places the stream at the start of a line. Offsets can't be computed for the text forms, so known
// starts come from the index and unknown ones are found by reading. With a squetched view active,
// `line` counts view lines.
int pnm_seek(RFILE *h, int line) {
    int target = line;
    if (squetch_active(h)) {
        RasterSquetchInfo *q = h->squetch_info;
        // Passing this test also means view_height is above 0, which the division below relies on.
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "PNM squetch");
        q->view_line = line;
        q->state |= kSquetchReload;
        target = static_cast<int>(static_cast<int64_t>(line) * h->ysize / q->view_height);
    }
    if (target < 0 || target >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, "PNM/pnmpos");
    if (h->line_index != nullptr && h->line_index[target] >= 0) {
        if (h->io_seek(h->stream, h->line_index[target], SEEK_SET) != 0) return RKL_RAISE(h, RKL_READFAIL, "PNM/pnmpos");
        h->cur_line = target;
        return 0;
    }
    // Not indexed yet: read forward from the last indexed line.
    int from = 0;
    for (int i = target; i >= 0; --i) {
        if (h->line_index != nullptr && h->line_index[i] >= 0) {
            from = i;
            break;
        }
    }
    const int64_t start = h->line_index != nullptr && h->line_index[from] >= 0 ? h->line_index[from] : h->data_offset;
    if (h->io_seek(h->stream, start, SEEK_SET) != 0) return RKL_RAISE(h, RKL_READFAIL, "PNM/pnmpos");
    h->cur_line = from;
    const int planes = h->bands == 3 ? 3 : 1;
    // One byte a pixel plus 16 is enough for byte lines and for bit lines rounded up to whole
    // words, so one size serves all kinds.
    const size_t len = static_cast<size_t>(h->xsize) + 16;
    std::vector<unsigned char> scratch;
    try {
        scratch.resize(len * static_cast<size_t>(planes));
    } catch (...) {
        return RKL_RAISE(h, RKL_MALLOC, "PNM/pnmpos");
    }
    void *bufs[3] = {scratch.data(), planes == 3 ? scratch.data() + len : nullptr,
                     planes == 3 ? scratch.data() + 2 * len : nullptr};
    while (h->cur_line < target) {
        // Each line read is also indexed by pnm_read_line, so a later seek into this stretch is
        // direct. A failure has already been raised there.
        if (pnm_read_line(h, planes, bufs) != h->xsize) return 1;
    }
    // The loop stops before reading the target, so its start has to be noted here.
    record_line_start(h);
    return 0;
}

void pnm_rewind(RFILE *h) {
    const int64_t start = h->line_index != nullptr && h->line_index[0] >= 0 ? h->line_index[0] : h->data_offset;
    h->io_seek(h->stream, start, SEEK_SET);
    h->cur_line = 0;
}

// Clears the pointers after freeing them, so a second call does no harm. It also works when
// opening failed before the specs or the index existed, as free accepts null.
void pnm_free_specs(RFILE *h) {
    std::free(h->line_index);
    h->line_index = nullptr;
    std::free(h->specs);
    h->specs = nullptr;
}

}  // extern "C"

namespace {

int no_stat(RFILE *, RasterStat *) { return 0; }
void pnm_close(RFILE *) {}

// Getline is the checked entry that honours a squetched view, while Get_line reads the file line
// directly. Put_line likewise leaves out the checks that Putline makes first.
constexpr RklSlots kPnmSlots = {
    .Getline = pnm_getline,
    .Get_line = pnm_read_line,
    .Getrleline = pnm_get_rle_line,
    .Putline = pnm_putline,
    .Put_line = pnm_put_line,
    .Get_hdr_data = pnm_get_hdr_data,
    .Set_hdr_data = pnm_set_hdr_data,
    .Get_stat = no_stat,
    .Set_stat = pnm_set_stat,
    .Get_format = pnm_get_format,
    .copydata = pnm_copy_data,
    .Wrt_hdr = pnm_write_header,
    .Seek = pnm_seek,
    .Number_of_images = single_image,
    .Randomize = nothing_to_index,
    .Rewind = pnm_rewind,
    .Close = pnm_close,
    .Free_specs = pnm_free_specs,
};

// Supplies this format's clean-up routine, so the failure exits of pnm_open_read need no release
// code of their own.
RFILE *fail_open(RFILE *h, int word, const char *note) { return rastkit::fail_open(h, pnm_free_specs, word, note); }

}  // namespace

extern "C" RFILE *pnm_open_read(RFILE *h) {
    // On entry data_offset is where the PNM header starts; once the header is read it is changed
    // to the start of the pixels, which pnm_rewind and pnm_seek depend on.
    h->io_seek(h->stream, h->data_offset, SEEK_SET);
    const int c0 = h->io_getc(h->stream), c1 = h->io_getc(h->stream);
    if (c0 != 'P' || c1 < '1' || c1 > '6') return fail_open(h, RKL_READFAIL, "PNM/pnmopen: not a PNM file");
    const int pnum = c1 - '0';
    // Bitmaps have no maximum value to read, so the starting value 1 carries them through the
    // range test.
    int64_t width = 0, height = 0, maxval = 1;
    int after = 0;
    if (!header_number(h, &width, &after) || !header_number(h, &height, &after))
        return fail_open(h, RKL_READFAIL, "PNM/pnmopen: bad header");
    // For greymaps and pixmaps `after` is overwritten by the character behind the maximum value,
    // so the blank test below looks at the end of the header for every kind.
    if (kind_of(pnum) != 1 && !header_number(h, &maxval, &after))
        return fail_open(h, RKL_READFAIL, "PNM/pnmopen: bad header");
    // Exactly one white-space character separates the header from the data.
    if (!is_blank(after)) return fail_open(h, RKL_READFAIL, "PNM/pnmopen: bad header");
    if (width <= 0 || height <= 0) return fail_open(h, RKL_BADSIZE, "PNM/pnmopen: empty image");
    if (maxval < 1 || maxval > 65535) return fail_open(h, RKL_BADVALUE, "PNM/pnmopen: maximum value out of range");
    const int64_t data = h->io_tell(h->stream);
    const int64_t length = stream_length(h);
    if (data < 0 || length < 0) return fail_open(h, RKL_READFAIL, "PNM/pnmopen");
    // What the pixels take at the least: bytes for the binary forms, one
    // character a sample for the text forms.
    const int64_t planes = kind_of(pnum) == 3 ? 3 : 1;
    const int64_t bps = maxval > 255 ? 2 : 1;
    int64_t need;
    // For 10 by 3 pixels a P4 needs 2 * 3 = 6 bytes, a P6 90, or 180 with two bytes a sample. A P3
    // needs at least 90 characters; its separators are not counted, so a text file that is too
    // short may show up only while its lines are read.
    if (pnum == 4) need = (width + 7) / 8 * height;
    else if (pnum >= 5) need = width * planes * bps * height;
    else need = width * planes * height;
    if (width > (1 << 28) || height > (1 << 28) || need > length - data)
        return fail_open(h, RKL_READFAIL, "PNM/pnmopen: image larger than the file");
    auto *s = static_cast<PnmSpecs *>(std::calloc(1, sizeof(PnmSpecs)));
    if (s == nullptr) return fail_open(h, RKL_MALLOC, "PNM/pnmopen");
    h->specs = s;
    s->pnum = static_cast<int16_t>(pnum);
    s->maxval = static_cast<uint16_t>(maxval);
    s->width = static_cast<int32_t>(width);
    s->height = static_cast<int32_t>(height);
    h->xsize = s->width;
    h->ysize = s->height;
    if (alloc_index(h, h->ysize) != 0) return fail_open(h, RKL_MALLOC, "PNM/pnmopen");
    h->line_index[0] = static_cast<int32_t>(data);
    h->data_offset = static_cast<int32_t>(data);
    h->standard = 14;
    h->active_overview = -1;
    h->vlt_bits = 0;
    set_geometry(h, pnum);
    install_slots(h, kPnmSlots);
    h->dtype = dtype_of(pnum);
    h->cur_line = 0;
    return h;
}

extern "C" int pnm_open_write(RFILE *h) {
    // Specs already on the handle are reused, but their form, size and maximum value are set again
    // below.
    if (h->specs == nullptr) {
        h->specs = std::calloc(1, sizeof(PnmSpecs));
        if (h->specs == nullptr) return RKL_RAISE(h, RKL_MALLOC, "PNM/pnmopen");
    }
    PnmSpecs *s = specs_of(h);
    h->io_seek(h->stream, 0, SEEK_SET);
    // Starts with a binary form; the text form comes later through id 501 or 660. A layout that
    // fits none gets 0, which pnm_write_header refuses unless a data type is set first.
    if (h->bands == 1 && h->bits == 1) s->pnum = 4;
    else if (h->bands == 1 && h->bits == 8) s->pnum = 5;
    else if (h->bands == 3) s->pnum = 6;
    else s->pnum = 0;
    s->width = h->xsize;
    s->height = h->ysize;
    s->maxval = 255;
    install_slots(h, kPnmSlots);
    // The size may still be unknown at this point; the index is then made by pnm_set_stat or, at
    // the latest, by pnm_write_header.
    if (h->xsize != 0 && alloc_index(h, h->ysize) != 0) return 1;
    return 0;
}

// ---- descriptor ------------------------------------------------------------------
namespace {

// Looks at the two signature bytes alone; a file that merely begins with them is turned down later
// by the header checks of pnm_open_read.
bool is_pnm(RklProbe &p) { return p.head[0] == 'P' && p.head[1] >= '1' && p.head[1] <= '6'; }
RFILE *open_pnm(RklProbe &p) { return pnm_open_read(p.h); }

// Each kind as binary and as text.
void pnm_rows(RklCapabilityRows &b) {
    // Gives six rows, binary and text for each of three layouts. The types 1, 2 and 27 must agree
    // with dtype_of, and the 7 of the text rows with kTextCode.
    for (auto [bits, bands, t] : {std::tuple<int, int, uint32_t>{1, 1, 1}, {8, 1, 2}, {8, 3, 27}}) {
        b.add(14, "PNM", bits, bands, t, 0, kUncomp);
        b.add(14, "PNM", bits, bands, t, 7, kAscii);
    }
}

const RklStandard kPnmStd[] = {{14, "PNM", false}};

}  // namespace

const RklFormat kPnmFormat = {"PNM", is_pnm, open_pnm, pnm_open_write, kPnmStd, 1, pnm_rows,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};
