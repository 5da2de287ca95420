// NITF image data: lines and blocks of uncompressed single-band images.
//
// Samples are NBPP bits each, packed most significant bit first in one bit
// stream that restarts on a byte boundary at the start of each image and of
// each block; lines are not padded.  The ABPP significant bits stand at the
// top of the field (PJUST "L") or at the bottom.  In memory the samples are
// the library's forms: packed 16-bit words (first pel in bit 15) for one
// bit, bytes for 2 to 8 bits, 16-bit values for 9 to 16 bits.  Samples of 2
// to 7 bits are scaled to 8 bits once (by the core, not for palette
// indices or with the raw-sample flag); 9 to 15 bits are shifted up to 16
// bits unless the raw-sample flag is set.
#include "rastkit/src/formats/nitf/nitf.h"

#include "rastkit/src/core/bilevel.h"
#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace rastkit;
using namespace nitf;

namespace {

struct Layout {
    int nbpp;       // bits per stored field
    int eff;        // significant bits
    bool left;      // PJUST "L"
    int dtype;      // 1, 2 or 3
    bool raw;       // raw-sample flag (header id 701)
    bool ones_white;  // one bit a pixel: a stored 1 is the lighter colour (set bits are black)
};

// A one-bit image without a look-up table is a grey image (0 the darker
// level); with one, its first two entries give the colours.
bool one_is_white(const Image &im) {
    if (im.bands.empty()) return true;
    const Band &b = im.bands[0];
    const int luts = number(b.f.at("NLUTS")), nelut = number(b.f.at("NELUT"));
    if (luts < 1 || nelut < 2) return true;
    unsigned char c[2][3];
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
            const size_t at = static_cast<size_t>(luts == 1 ? 0 : std::min(k, luts - 1)) * nelut + i;
            c[i][k] = at < b.lut.size() ? b.lut[at] : 0;
        }
    return second_colour_is_white(c[0], c[1]);
}

Layout layout_of(RFILE *h) {
    Image &im = active(h);
    Layout l{};
    l.nbpp = number(im.f["NBPP"]);
    l.eff = effective_bits(im);
    l.left = im.f["PJUST"] == "L";
    l.dtype = h->dtype;
    l.raw = (h->flags & kFlagRawSamples) != 0;
    l.ones_white = l.dtype == 1 && one_is_white(im);
    return l;
}

int64_t image_data_start(RFILE *h) {
    NitfSpecs *s = specs_of(h);
    return s->data_start[static_cast<size_t>(std::max(h->active_image, 0))];
}

// Stores `n` fields that start `shift` bits into `buf` (which has two spare
// bytes) in the library's form into `out` (for one bit: packed words).
void extract_fields(const uint8_t *buf, int shift, const Layout &l, int n, void *out) {
    if (l.nbpp == 8 && l.eff == 8) {
        std::memcpy(out, buf, static_cast<size_t>(n));
        return;
    }
    const uint32_t field_mask = (1u << l.nbpp) - 1;
    const uint32_t eff_mask = (1u << l.eff) - 1;
    auto *words = static_cast<uint16_t *>(out);
    auto *bytes_out = static_cast<uint8_t *>(out);
    if (l.dtype == 1) std::memset(out, 0, static_cast<size_t>((n + 15) / 16) * 2);
    int64_t pos = shift;
    for (int i = 0; i < n; ++i, pos += l.nbpp) {
        // Up to 16 bits from at most three bytes.
        const size_t b = static_cast<size_t>(pos / 8);
        const uint32_t window = (uint32_t{buf[b]} << 16) | (uint32_t{buf[b + 1]} << 8) | buf[b + 2];
        const uint32_t f = (window >> (24 - static_cast<int>(pos % 8) - l.nbpp)) & field_mask;
        const uint32_t v = l.left ? (f >> (l.nbpp - l.eff)) & eff_mask : f & eff_mask;
        if (l.dtype == 1) {
            if ((v != 0) != l.ones_white) words[i / 16] = static_cast<uint16_t>(words[i / 16] | (0x8000u >> (i % 16)));
        } else if (l.dtype == 2) {
            bytes_out[i] = static_cast<uint8_t>(v);
        } else {
            words[i] = static_cast<uint16_t>(l.raw ? v : v << (16 - l.eff));
        }
    }
}

// Reads `n` fields starting `bit` bits after byte `at` into `out`.
int read_fields(RFILE *h, const Layout &l, int64_t at, int64_t bit, int n, void *out) {
    static const char *note = "NITF/nitgetli";
    at += bit / 8;
    const int shift = static_cast<int>(bit % 8);
    const int64_t bytes = (shift + int64_t{n} * l.nbpp + 7) / 8;
    if (l.nbpp == 8 && l.eff == 8) {
        // Plain bytes: straight into the caller's plane.
        if (h->io_seek(h->stream, at, SEEK_SET) != 0 ||
            h->io_read(out, 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n))
            return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
        return n;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(bytes) + 8, 0);
    if (h->io_seek(h->stream, at, SEEK_SET) != 0 ||
        h->io_read(buf.data(), 1, static_cast<size_t>(bytes), h->stream) != static_cast<size_t>(bytes))
        return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    extract_fields(buf.data(), shift, l, n, out);
    return n;
}

// Reads line `row` of a plane of `width` fields stored `stride` fields
// apart from `base`, then scales byte samples.
int read_row(RFILE *h, const Layout &l, int64_t base, int64_t row, int64_t stride, int width, void *out) {
    if (l.nbpp < 1 || l.nbpp > 16) return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitgetli", 0);
    const int r = read_fields(h, l, base, row * stride * l.nbpp, width, out);
    if (r != width) return 0;
    if (l.dtype == 2 && h->bits < 8) rkl_scale_line_bits(h, static_cast<unsigned char *>(out), width);
    return r;
}

bool image_readable(RFILE *h) {
    Image &im = active(h);
    if (number(im.f["ISYNC"]) != 0 || im.f["IC"] != "NC" || number(im.f["NBANDS"]) != 1)
        return RKL_RAISE(h, RKL_UNSUP_NITF, "NITF/nitgetli") == 0;
    return true;
}

int64_t block_bytes(const Image &im) {
    return (int64_t{number(im.f.at("NBPP"))} * number(im.f.at("NPPBH")) * number(im.f.at("NPPBV")) + 7) / 8;
}

// Byte offset of block `k` from the image data (IMODE rules; one band).
int64_t block_offset(RFILE *h, const Image &im, int k) {
    const std::string &mode = im.f.at("IMODE");
    const int bands = std::max(1, number(im.f.at("NBANDS")));
    if (mode == "S" || bands == 1) return block_bytes(im) * k;
    if (mode == "B" || mode == "I") return int64_t{bands} * block_bytes(im) * k;
    if (mode == "P")
        return (int64_t{bands} * number(im.f.at("NBPP")) * number(im.f.at("NPPBH")) * number(im.f.at("NPPBV")) +
                7) / 8 * k;
    RKL_RAISE(h, RKL_UNSUP_NITF, "NITF/nitgetti");
    return -1;
}

// ---- writing ------------------------------------------------------------------

// Appends `bits` bits of `v` to a byte vector through a carry.
struct BitSink {
    std::vector<uint8_t> &out;
    uint32_t acc;
    int count;
    void put(uint32_t v, int bits) {
        acc = (acc << bits) | (v & ((1u << bits) - 1));
        count += bits;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (count - 8)));
            count -= 8;
        }
        acc &= (1u << count) - 1;
    }
};

// Turns one line of the caller's samples into fields appended to `sink`
// (the caller's buffer is read only).
void encode_line(const Layout &l, const void *in, int n, BitSink &sink) {
    const auto *words = static_cast<const uint16_t *>(in);
    const auto *bytes = static_cast<const uint8_t *>(in);
    const uint32_t eff_mask = (1u << l.eff) - 1;
    for (int i = 0; i < n; ++i) {
        uint32_t v;
        if (l.dtype == 1) v = ((words[i / 16] >> (15 - i % 16)) & 1) ^ (l.ones_white ? 1 : 0);
        else if (l.dtype == 2) v = bytes[i];
        else v = words[i];
        v &= eff_mask;
        sink.put(l.left ? v << (l.nbpp - l.eff) : v, l.nbpp);
    }
}

int write_bytes(RFILE *h, const std::vector<uint8_t> &b, const char *note) {
    if (!b.empty() && h->io_write(b.data(), 1, b.size(), h->stream) != b.size())
        return RKL_RAISE(h, RKL_WRITEFAIL, note);
    return 0;
}

}  // namespace

namespace nitf {

int flush_bits(RFILE *h) {
    NitfSpecs *s = specs_of(h);
    if (s->carry_bits == 0) return 0;
    const auto b = static_cast<uint8_t>(s->carry << (8 - s->carry_bits));
    s->carry = 0;
    s->carry_bits = 0;
    h->io_seek(h->stream, 0, SEEK_END);
    if (h->io_write(&b, 1, 1, h->stream) != 1) return RKL_RAISE(h, RKL_WRITEFAIL, "NITF/nitputli");
    return 0;
}

// Line and tile slots of both opens, then what each adds: a reading
// handle's Putline refuses through the line writer's checks.
const RklSlots kDataSlots = {
    .Get_line = nitf_get_line,
    .Gettile = nitf_get_tile,
    .Seek = nitf_seek,
    .Rewind = nitf_rewind,
    .Get_image_offset = nitf_get_image_offset,
};
const RklSlots kReadOnlySlots = {.Putline = nitf_put_line};
const RklSlots kWriteSlots = {.Putline = rkl_putline, .Put_line = nitf_put_line, .Puttile = nitf_put_tile};

}  // namespace nitf

extern "C" {

int nitf_seek(RFILE *h, int line) {
    // Lines are found by their bit offset, so any line can be the next one.
    h->cur_line = line;
    if (!writable(h) && !(h->flags & kFlagTiled) && line >= 0) {
        Image &im = active(h);
        const int64_t bit = int64_t{line} * number(im.f["NCOLS"]) * number(im.f["NBPP"]);
        h->io_seek(h->stream, image_data_start(h) + bit / 8, SEEK_SET);
    }
    return 0;
}

void nitf_rewind(RFILE *h) { nitf_seek(h, 0); }

int nitf_get_image_offset(RFILE *h) {
    return static_cast<int>(std::min<int64_t>(image_data_start(h), 0x7FFFFFFF));
}

int nitf_read_plain_line(RFILE *h, void *plane) {
    Image &im = active(h);
    if (number(im.f["ISYNC"]) != 0) return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitgetli", 0);
    const Layout l = layout_of(h);
    const int64_t cols = number(im.f["NCOLS"]);
    return read_row(h, l, image_data_start(h), h->cur_line, cols, static_cast<int>(cols), plane);
}

int nitf_get_line(RFILE *h, int count, void **planes) {
    h->last_error = 0;
    const int dtype = nitf_get_format(h);
    if (h->last_error != 0) return 0;
    int r = 0;
    if (dtype == 1 || dtype == 2 || dtype == 3) {
        if (!image_readable(h)) return 0;
        void *out = planes[0];
        if (out == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "NITF/nitgetli", 0);
        // Palette indices are expanded after the read; the plane is read unscaled then.
        r = nitf_read_plain_line(h, out);
        if (r != 0 && count >= 3 && dtype == 2 && planes[1] != nullptr && planes[2] != nullptr)
            rkl_apply_vlt_line(h, static_cast<unsigned char *>(out), static_cast<unsigned char *>(planes[1]),
                               static_cast<unsigned char *>(planes[2]), r);
    } else if (dtype == 9 || dtype == 29) {
        r = nitf_read_coded_line(h, planes);
    } else if (dtype == 27) {
        r = nitf_read_rgb_coded_line(h, planes);
    } else if (dtype == 28) {
        r = nitf_read_rgb_line(h, planes);
    } else if (dtype == 4 || dtype == 10 || dtype == 30 || dtype == 25 || dtype == 31) {
        return RKL_RAISE_R(h, RKL_BADFORMAT, "NITF/nitgetli", 0);
    } else {
        return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitgetli", 0);
    }
    h->cur_line += 1;
    if (r != h->xsize) {
        h->last_error = 0;
        return RKL_RAISE_R(h, RKL_READFAIL, "NITF/nitgetli", 0);
    }
    return r;
}

int nitf_read_block(RFILE *h, int, void **planes) {
    static const char *note = "NITF/nitgetti";
    Image &im = active(h);
    const int k = h->cur_line;
    const int across = std::max(1, number(im.f["NBPR"])), down = std::max(1, number(im.f["NBPC"]));
    const int bw = number(im.f["NPPBH"]), bh = number(im.f["NPPBV"]);
    const int width = (k % across == across - 1) ? h->xsize - (across - 1) * bw : bw;
    const int rows = (k / across == down - 1) ? h->ysize - (down - 1) * bh : bh;
    if (width < 1 || rows < 1 || width > bw || rows > bh) return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    const int64_t offset = block_offset(h, im, k);
    if (offset < 0) return 0;
    const Layout l = layout_of(h);
    // Each row of the caller's tile is a full tile row of its own form.
    const int64_t row_bytes = tile_row_bytes(h, bw);
    auto *out = static_cast<uint8_t *>(planes[0]);
    std::vector<uint16_t> packed(static_cast<size_t>(bw) / 16 + 2);
    if (l.nbpp < 1 || l.nbpp > 16) return RKL_RAISE_R(h, RKL_UNSUP_NITF, note, 0);
    // The block's rows in one read (the open checked that a block fits the file).
    const int64_t stored = (int64_t{rows - 1} * bw * l.nbpp + int64_t{width} * l.nbpp + 7) / 8;
    std::vector<uint8_t> data(static_cast<size_t>(stored) + 8, 0);
    if (h->io_seek(h->stream, image_data_start(h) + offset, SEEK_SET) != 0 ||
        h->io_read(data.data(), 1, static_cast<size_t>(stored), h->stream) != static_cast<size_t>(stored)) {
        h->cur_line = k + 1;
        return RKL_RAISE_R(h, RKL_READFAIL, note, 0);
    }
    int64_t samples = 0;
    for (int r = 0; r < rows; ++r) {
        void *dst = l.dtype == 1 ? static_cast<void *>(packed.data()) : static_cast<void *>(out + r * row_bytes);
        const int64_t bit = int64_t{r} * bw * l.nbpp;
        extract_fields(data.data() + bit / 8, static_cast<int>(bit % 8), l, width, dst);
        if (l.dtype == 2 && h->bits < 8) rkl_scale_line_bits(h, static_cast<unsigned char *>(dst), width);
        if (l.dtype == 1) std::memcpy(out + r * row_bytes, packed.data(), static_cast<size_t>(row_bytes));
        samples += width;
    }
    h->cur_line = k + 1;
    if (samples != int64_t{width} * rows) {
        if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, note);
        return 0;
    }
    return static_cast<int>(samples);
}

int nitf_get_tile(RFILE *h, int count, void **planes, int *) {
    if (count != 1 && count != 3 && count != 4) return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitgetti", 0);
    h->last_error = 0;
    nitf_get_format(h);
    if (h->last_error != 0 || !image_readable(h)) return 0;
    if (planes[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "NITF/nitgetti", 0);
    return nitf_read_block(h, count, planes);
}

int nitf_write_plain_line(RFILE *h, void *plane) {
    static const char *note = "NITF/nitputli";
    NitfSpecs *s = specs_of(h);
    Image &im = active(h);
    if (number(im.f["ISYNC"]) != 0) return RKL_RAISE_R(h, RKL_UNSUP_NITF, note, 0);
    const Layout l = layout_of(h);
    if (l.nbpp < 1 || l.nbpp > 16) return RKL_RAISE_R(h, RKL_UNSUP_NITF, note, 0);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>((int64_t{h->xsize} * l.nbpp) / 8 + 2));
    BitSink sink{out, s->carry, s->carry_bits};
    encode_line(l, plane, h->xsize, sink);
    s->carry = sink.acc;
    s->carry_bits = sink.count;
    h->io_seek(h->stream, 0, SEEK_END);
    if (write_bytes(h, out, note) != 0) return 0;
    // The image's last line ends the bit stream on a byte boundary.
    if (h->cur_line == h->ysize - 1 && flush_bits(h) != 0) return 0;
    return h->xsize;
}

// Compressed and three-band data have no reader or writer: refused before
// anything is read or written.
int nitf_read_coded_line(RFILE *h, void **) { return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitgetli", 0); }
int nitf_read_rgb_coded_line(RFILE *h, void **) { return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitgetli", 0); }
int nitf_read_rgb_line(RFILE *h, void **) { return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitgetli", 0); }
int nitf_write_coded_line(RFILE *h, void **) { return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitputli", 0); }
int nitf_write_rgb_line(RFILE *h, void **) { return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitputli", 0); }
int nitf_write_rgb_coded_line(RFILE *h, void **) { return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitputli", 0); }

int nitf_put_line(RFILE *h, int count, void **planes) {
    if (putline_error_check(h) != 0) return 0;
    if (planes == nullptr || planes[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "NITF/nitputli", 0);
    const int dtype = h->dtype;
    if (count == 1) {
        if (dtype == 1 || dtype == 2 || dtype == 3) return nitf_write_plain_line(h, planes[0]);
        if (dtype == 9 || dtype == 29) return nitf_write_coded_line(h, planes);
        return RKL_RAISE_R(h, RKL_BADFORMAT, "NITF/nitputli", 0);
    }
    if (count == 3) {
        if (dtype == 27) return nitf_write_rgb_coded_line(h, planes);
        if (dtype == 28) return nitf_write_rgb_line(h, planes);
        return RKL_RAISE_R(h, RKL_BADFORMAT, "NITF/nitputli", 0);
    }
    return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitputli", 0);
}

int nitf_write_block(RFILE *h, int, void **planes) {
    static const char *note = "NITF/nitputti";
    Image &im = active(h);
    const int k = h->cur_line;
    const int bw = number(im.f["NPPBH"]), bh = number(im.f["NPPBV"]);
    const int64_t offset = block_offset(h, im, k);
    if (offset < 0) return 0;
    const Layout l = layout_of(h);
    if (l.nbpp < 1 || l.nbpp > 16) return RKL_RAISE_R(h, RKL_UNSUP_NITF, note, 0);
    const int64_t row_bytes = tile_row_bytes(h, bw);
    const auto *in = static_cast<const uint8_t *>(planes[0]);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(block_bytes(im)));
    BitSink sink{out, 0, 0};
    std::vector<uint16_t> packed(static_cast<size_t>(bw) / 16 + 2);
    for (int r = 0; r < bh; ++r) {
        const void *row = in + r * row_bytes;
        if (l.dtype == 1) {
            std::fill(packed.begin(), packed.end(), 0);
            std::memcpy(packed.data(), row, static_cast<size_t>(row_bytes));
            row = packed.data();
        }
        encode_line(l, row, bw, sink);
    }
    if (sink.count > 0) sink.put(0, 8 - sink.count);
    h->cur_line = k + 1;
    if (h->io_seek(h->stream, image_data_start(h) + offset, SEEK_SET) != 0 || write_bytes(h, out, note) != 0)
        return 0;
    return bw * bh;
}

int nitf_put_tile(RFILE *h, int count, void **planes, void **) {
    if (count != 1 && count != 3 && count != 4) return RKL_RAISE_R(h, RKL_UNSUP_NITF, "NITF/nitputti", 0);
    if (rkl_check_tile_write(h) != 0) return 0;
    if (planes == nullptr || planes[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "NITF/nitputti", 0);
    return nitf_write_block(h, count, planes);
}

}  // extern "C"
