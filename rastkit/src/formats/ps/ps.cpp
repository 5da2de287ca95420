// PostScript pages: an image written as a PostScript program that prints it
// in grey levels on one US letter page (standard 21).
//
// What it is: a short prologue (half-tone screen, a "screen" procedure that
// runs the "image" operator over hexadecimal samples read from the file),
// the transform that rotates the image by 90 degrees and scales it to fit a
// 540 x 720 point area centred on the 612 x 792 point page, the samples as
// two hexadecimal digits each, 40 samples a text line, and a trailer.
// Read and written: written only.  One-band lines are palette indices (or
// grey levels) mapped through the caller's colour table; three-band lines
// are converted to grey with (77 r + 150 g + 29 b) >> 8; one-bit lines
// (data types 1, 9, 23, 24) print their set bits black and the rest white.
// Known limits: grey output only; no reader (nothing detects PostScript);
// the page is always portrait letter with the image rotated.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/formats/ps/ps.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

using namespace rastkit;

namespace {

struct PsSpecs {
    unsigned char palette[256][3];
    char grey_code[256][3];
    int32_t palette_entries = 256;
    int32_t width = 0;
    int32_t height = 0;
    bool bilevel = false;  // one-bit lines (data type 1, 9, 23 or 24 set through id 3)
};

PsSpecs *specs_of(RFILE *h) { return static_cast<PsSpecs *>(h->specs); }

int grey_of(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

void compute_grey_codes(PsSpecs *s) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
        const int grey = grey_of(s->palette[i][0], s->palette[i][1], s->palette[i][2]);
        s->grey_code[i][0] = kDigits[(grey >> 4) & 0xF];
        s->grey_code[i][1] = kDigits[grey & 0xF];
        s->grey_code[i][2] = '\0';
    }
}

// Writes formatted text; false (with RKL_WRITEFAIL) when the stream refuses it.
bool put_text(RFILE *h, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool put_text(RFILE *h, const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
        RKL_RAISE(h, RKL_WRITEFAIL, "ps text");
        return false;
    }
    if (h->io_write(text, 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n)) {
        return RKL_WRITE_FAILED_R(h, "ps write", false);
    }
    return true;
}

bool put_char(RFILE *h, int c) {
    if (h->io_putc(c, h->stream) == EOF) {
        return RKL_WRITE_FAILED_R(h, "ps write", false);
    }
    return true;
}

int ps_nothing(RFILE *, int) { return 0; }
int ps_no_stat(RFILE *, RasterStat *) { return 0; }
int ps_no_vlt(RFILE *, void *) { return 0; }
int ps_no_format(RFILE *) { return 0; }
// Header data are not kept, except whether lines come as one-bit packed
// words (id 3).
int ps_set_hdr_data(RFILE *h, int id, void *value) {
    PsSpecs *s = specs_of(h);
    if (id == 3 && s != nullptr && value != nullptr) {
        const int t = *static_cast<const int *>(value);
        s->bilevel = t == 1 || t == 9 || t == 23 || t == 24;
    }
    return 0;
}
void ps_no_rewind(RFILE *) {}

}  // namespace

extern "C" {

void ps_free_specs(RFILE *h) {
    delete specs_of(h);
    h->specs = nullptr;
}

int ps_write_header(RFILE *h) {
    PsSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "ps/psopen");
    s->width = h->xsize;
    s->height = h->ysize;
    if (s->width <= 0 || s->height <= 0 || s->width > 0x7FFF || s->height > 0x7FFF)
        return RKL_RAISE(h, RKL_BADVALUE, "ps size");
    if (h->vlt_out != nullptr) {
        // Each table entry names the palette position it fills; positions
        // outside the palette are not used.
        const auto *table = static_cast<const uint16_t *>(h->vlt_out);
        const int n = std::clamp(s->palette_entries, 0, 256);
        for (int i = 0; i < n; ++i) {
            const uint16_t *e = table + 4 * i;
            const int pos = e[0];
            if (pos < 0 || pos > 255) continue;
            s->palette[pos][0] = static_cast<unsigned char>(e[1] >> 8);
            s->palette[pos][1] = static_cast<unsigned char>(e[2] >> 8);
            s->palette[pos][2] = static_cast<unsigned char>(e[3] >> 8);
        }
        compute_grey_codes(s);
    }
    const double scale = std::min(720.0 / s->width, 540.0 / s->height);
    const int w = static_cast<int>(s->width * scale + 0.5);
    const int hh = static_cast<int>(s->height * scale + 0.5);
    const int tx = hh / 2 + 306, ty = 396 - w / 2;
    // The rotated image covers x from tx - h to tx and y from ty to ty + w.
    const bool ok = put_text(h, "%%!PS-Adobe-2.0\n") &&
                    put_text(h, "%%%%BoundingBox: %d %d %d %d \n", tx - hh, ty, tx, ty + w) &&
                    put_text(h, "%%%%EndComments\n") &&
                    put_text(h, "currentscreen /proc exch def /angle exch def /frequency exch def\n") &&
                    put_text(h, "/angle 90 def /frequency 60 def\n") &&
                    put_text(h, "frequency angle /proc load setscreen\n") &&
                    put_text(h, "/picstr %d string def\n", s->width) &&
                    put_text(h, "/screen {%d %d 8 [%d 0 0 -%d 0 %d]\n", s->width, s->height, s->width, s->height,
                             s->height) &&
                    put_text(h, "   {currentfile picstr readhexstring pop} image} def\n") &&
                    put_text(h, "%d %d translate 90 rotate %d %d scale screen\n", tx, ty, w, hh);
    if (!ok) return 1;
    h->flags |= kFlagHeaderWritten;
    return 0;
}

int ps_put_line(RFILE *h, int count, void **buffers) {
    PsSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUP_IR, "ps planes", 0);
    if (s == nullptr || buffers == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "ps line", 0);
    for (int b = 0; b < count; ++b) {
        if (buffers[b] == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "ps line", 0);
    }
    if (!(h->flags & kFlagHeaderWritten) && ps_write_header(h) != 0) return 0;
    const auto *p0 = static_cast<const unsigned char *>(buffers[0]);
    const auto *p1 = count == 3 ? static_cast<const unsigned char *>(buffers[1]) : nullptr;
    const auto *p2 = count == 3 ? static_cast<const unsigned char *>(buffers[2]) : nullptr;
    // One-bit lines are packed words whose set bits are black.
    const bool bilevel = count == 1 && s->bilevel;
    const auto *words = static_cast<const uint16_t *>(buffers[0]);
    for (int i = 0; i < s->width; ++i) {
        if (i % 40 == 0 && !put_char(h, '\n')) return 0;
        if (bilevel) {
            const char digit = (words[i / 16] >> (15 - i % 16)) & 1 ? '0' : 'F';
            if (!put_char(h, digit) || !put_char(h, digit)) return 0;
            continue;
        }
        const int entry = count == 1 ? p0[i] : grey_of(p0[i], p1[i], p2[i]);
        if (!put_char(h, s->grey_code[entry][0]) || !put_char(h, s->grey_code[entry][1])) return 0;
    }
    if (!put_char(h, '\n')) return 0;
    return s->width > 0 ? s->width : 1;
}

void ps_close(RFILE *h) {
    if (specs_of(h) != nullptr && writable(h)) {
        if (put_text(h, "%%%%Trailer\n")) put_text(h, "showpage\n");
    }
    ps_free_specs(h);
}

int ps_set_stat(RFILE *h, RasterStat *stat) {
    PsSpecs *s = specs_of(h);
    if (s == nullptr || stat == nullptr) return 0;
    if (stat->vlt_type == 2 && stat->vlt_entries != 0) s->palette_entries = std::clamp(stat->vlt_entries, 0, 256);
    s->width = stat->xsize;
    s->height = stat->ysize;
    h->xsize = stat->xsize;
    h->ysize = stat->ysize;
    return 0;
}

int ps_open_write(RFILE *h) {
    auto *s = new (std::nothrow) PsSpecs;
    if (s == nullptr) return RKL_RAISE(h, RKL_MALLOC, "ps/psopen");
    h->specs = s;
    h->io_rewind(h->stream);
    for (int i = 0; i < 256; ++i) s->palette[i][0] = s->palette[i][1] = s->palette[i][2] = static_cast<unsigned char>(i);
    compute_grey_codes(s);
    std::free(h->line_index);
    h->line_index = nullptr;
    h->rle_size = 0;
    h->Putline = ps_put_line;
    h->Put_line = ps_put_line;
    h->Wrt_hdr = ps_write_header;
    h->Close = ps_close;
    h->Free_specs = ps_free_specs;
    h->Set_stat = ps_set_stat;
    h->Seek = ps_nothing;
    h->Get_stat = ps_no_stat;
    h->Get_vlt = ps_no_vlt;
    h->Get_format = ps_no_format;
    h->Set_hdr_data = ps_set_hdr_data;
    h->Rewind = ps_no_rewind;
    return 0;
}

}  // extern "C"

namespace {
const RklStandard kPsStandards[] = {{21, "PS", false}};
int set_up(RFILE *h) { return ps_open_write(h); }
}  // namespace

// PostScript is written only: nothing detects it.
const RklFormat kPsFormat = {"PS", nullptr, nullptr, set_up, kPsStandards, 1, nullptr,
                             0, RKL_UNSUPPORTED, nullptr, nullptr};
