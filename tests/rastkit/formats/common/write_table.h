// Every writable format and data type, written through the plain put-line
// protocol: open, choose the standard, set the size and data type, put the
// lines (the first one writes the header), close.  Shared by the round-trip
// test and the peer table test.
#pragma once

#include "tests/rastkit/core/rk_test_util.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace writetable {

// The kind fixes how a line lies in memory for both write_plain and read_back: packed 16-bit words
// for Binary, one uint16_t per sample for Word, one byte per sample for Byte, and one byte buffer
// per colour plane for Rgb and Cmyk.
enum class Kind { Binary, Byte, Word, Rgb, Cmyk };

// The helper in cases() fills this struct by position, so a field that is added or moved must be
// matched there.
struct Case {
    const char *name;
    int standard;
    int dtype;       // set with id 3 (0: the format's default)
    int bits;        // bits per sample set with id 507 (0: the data type's)
    int width, height;
    Kind kind;
    bool readable;   // the library reads the standard
    bool lossy;      // JPEG
    // Runs on the open handle after size, data type and bits are set and before the first line
    // writes the header; an empty function is skipped.
    std::function<void(RFILE *)> setup = {};
};

// The data type decides first, and the bit count matters only for types not listed here. Type 2
// with 4 bits is Byte, type 0 with 1 bit is Binary, and type 0 with 12 bits is Word.
inline Kind kind_of(int dtype, int bits) {
    switch (dtype) {
        case 1: case 9: case 23: case 24: return Kind::Binary;
        case 3: return Kind::Word;
        case 25: case 27: case 28: case 31: return Kind::Rgb;
        case 32: case 67: case 69: return Kind::Cmyk;
        default: return bits == 1 ? Kind::Binary : bits > 8 ? Kind::Word : Kind::Byte;
    }
}

inline int planes_of(Kind k) { return k == Kind::Rgb ? 3 : k == Kind::Cmyk ? 4 : 1; }

// The image as samples: planes x height x width, each below 2^bits (one bit
// for bilevel images; 8 for colour).
struct Image {
    int width = 0, height = 0, planes = 1;
    std::vector<uint32_t> v;
    // Samples lie plane after plane, row after row. In a 37 x 11 image, at(1, 2, 3) is index (1 *
    // 11 + 3) * 37 + 2 = 520. The indices are not checked, so callers must stay inside the image.
    uint32_t &at(int p, int x, int y) { return v[(static_cast<size_t>(p) * height + y) * width + x]; }
    uint32_t at(int p, int x, int y) const { return v[(static_cast<size_t>(p) * height + y) * width + x]; }
};

// Binary is one bit whatever the case asks for, and colour kinds ignore the bits field. For the
// rest a zero means the full width of the kind, 16 for Word and 8 for Byte.
inline int sample_bits(const Case &c) {
    if (c.kind == Kind::Binary) return 1;
    if (c.kind == Kind::Word) return c.bits > 0 ? c.bits : 16;
    if (c.kind == Kind::Byte) return c.bits > 0 ? c.bits : 8;
    return 8;
}

// Runs of equal values and noise, so that coders meet both; JPEG images are
// smooth so that a decoder's output is comparable.
inline Image make_image(const Case &c) {
    Image im{c.width, c.height, planes_of(c.kind), {}};
    im.v.resize(static_cast<size_t>(im.planes) * c.width * c.height);
    const int bits = sample_bits(c);
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate branch. Otherwise 4
    // bits give a top of 15 and 12 bits give 4095.
    const uint32_t top = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // The seed depends on the case alone, so a test can call this again and get the same image to
    // compare with. For trvn_bits it is 0 * 131 + 1 * 17 + 1 = 18.
    uint32_t seed = static_cast<uint32_t>(c.standard * 131 + c.dtype * 17 + bits);
    for (int p = 0; p < im.planes; ++p)
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. It
                // advances on every sample, even those that take their value from a run.
                seed = seed * 1103515245u + 12345u;
                uint32_t v;
                // The lossy ramp peaks at 39 * 3 + 23 * 2 + 2 * 40 = 243 for a 40 x 24 colour
                // image, so the mask below never wraps it into a hard edge; a larger lossy case
                // could. In the other cases, runs are five pixels wide (x 0 to 4 and 15 to 19 on
                // row 0), and the noise drops the low eight bits, the least random ones of such a
                // generator.
                if (c.lossy) v = static_cast<uint32_t>(x * 3 + y * 2 + p * 40);
                else if ((x / 5 + y) % 3 == 0) v = static_cast<uint32_t>((y + p) % 7);
                else v = seed >> 8;
                im.at(p, x, y) = v & top;
            }
    return im;
}

// Writes `im` through the plain protocol.  Returns "" or what went wrong.
inline std::string write_plain(const std::string &path, const Case &c, const Image &im) {
    RFILE *h = rkl_open_w(path.c_str());
    if (h == nullptr) return "open: " + std::to_string(rkl_int_error);
    std::string why;
    // Only the first failure is kept, so that errors it causes later do not hide it. The error
    // number is read at the moment of the call, so fail must directly follow the library call it
    // reports.
    auto fail = [&](const std::string &what) {
        if (why.empty()) why = what + ": error " + std::to_string(rkl_int_error);
    };
    if (rkl_select_standard(h, c.standard) != 0) fail("standard");
    int v = c.width;
    if (rkl_set_hdr_data(h, 1, &v) != 0) fail("width");
    v = c.height;
    if (rkl_set_hdr_data(h, 2, &v) != 0) fail("height");
    if (c.dtype != 0) {
        v = c.dtype;
        if (rkl_set_hdr_data(h, 3, &v) != 0) fail("data type");
    }
    if (c.bits != 0) {
        v = c.bits;
        if (rkl_set_hdr_data(h, 507, &v) != 0) fail("bits");
    }
    // This has to come before the line loop, because the first line put writes the header and the
    // ids set here would then be too late for it.
    if (c.setup) c.setup(h);
    const size_t w = static_cast<size_t>(c.width);
    // Four buffers serve the kind with the most planes. Each has room to spare: a word line of 37
    // samples fills 74 of its 164 bytes.
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(w * 4 + 16));
    // A failure in the set-up calls or in a line leaves why non-empty, which stops the loop, so no
    // line is put after an error.
    for (int y = 0; y < c.height && why.empty(); ++y) {
        int r = 0;
        switch (c.kind) {
            case Kind::Binary: {
                auto *words = reinterpret_cast<uint16_t *>(planes[0].data());
                // The buffer is reused for each row and the pixels below are only ORed in, so
                // black pixels of the previous row would remain without this. A width of 37 clears
                // (37 + 15) / 16 = 3 words.
                std::fill(words, words + (w + 15) / 16, 0);
                // The leftmost pixel is the top bit of its word: x = 0 sets 0x8000 in word 0, and
                // x = 17 sets 0x4000 in word 1.
                for (int x = 0; x < c.width; ++x)
                    if (im.at(0, x, y)) words[x / 16] = static_cast<uint16_t>(words[x / 16] | (0x8000u >> (x % 16)));
                r = rkl_put_line(h, planes[0].data());
                break;
            }
            case Kind::Word: {
                auto *words = reinterpret_cast<uint16_t *>(planes[0].data());
                for (int x = 0; x < c.width; ++x) words[x] = static_cast<uint16_t>(im.at(0, x, y));
                r = rkl_put_line(h, planes[0].data());
                break;
            }
            default:
                for (int p = 0; p < im.planes; ++p)
                    for (int x = 0; x < c.width; ++x) planes[static_cast<size_t>(p)][static_cast<size_t>(x)] = static_cast<uint8_t>(im.at(p, x, y));
                // The plane count picks the call: a single plane goes out as a plain line, while
                // three or four planes go as separate buffers, not interleaved.
                if (im.planes == 1) r = rkl_put_line(h, planes[0].data());
                else if (im.planes == 3) r = rkl_put_rgb_line(h, planes[0].data(), planes[1].data(), planes[2].data());
                else r = rkl_put_cmyk_line(h, planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data());
        }
        if (r != 0) fail("line " + std::to_string(y));
    }
    rkl_close(h);
    // Closing can still record an error after every line went well, so the error number is looked
    // at once more, unless an earlier failure is already noted.
    if (why.empty() && rkl_int_error != 0) fail("close");
    return why;
}

// Reads a file through the library into the form `make_image` gives: bits
// of bilevel lines, samples as stored (header id 701), colour planes.
inline std::string read_back(const std::string &path, const Case &c, Image *out) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) return "open: " + std::to_string(rkl_int_error);
    int raw = 1;
    rkl_set_hdr_data(h, 701, &raw);
    int w = 0, ht = 0;
    rkl_get_hdr_data(h, 1, &w);
    rkl_get_hdr_data(h, 2, &ht);
    // The size comes from the file and not from the case, so a wrong size in the header shows up
    // when the images are compared. The plane count does come from the case.
    Image im{w, ht, planes_of(c.kind), {}};
    im.v.assign(static_cast<size_t>(im.planes) * w * ht, 0);
    // A bilevel image a format stores as palette indices (GIF) reads as
    // bytes: its black pixels, the set bits, are the dark ones.
    int dtype = 0;
    rkl_get_hdr_data(h, 3, &dtype);
    // These four types are the ones kind_of calls Binary by type. When a bilevel case reads back
    // as any other type, its lines are fetched as colours and thresholded below.
    const bool as_colours = c.kind == Kind::Binary && dtype != 1 && dtype != 9 && dtype != 23 && dtype != 24;
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(static_cast<size_t>(w) * 4 + 16));
    std::string why;
    for (int y = 0; y < ht && why.empty(); ++y) {
        int r;
        if (im.planes == 3 || as_colours) r = rkl_get_rgb_line(h, planes[0].data(), planes[1].data(), planes[2].data());
        else if (im.planes == 4) r = rkl_get_cmyk_line(h, planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data());
        else r = rkl_get_line(h, planes[0].data());
        // Rows from the failed one on stay zero, and the partly filled image still reaches the
        // caller along with the message. Only a failed open leaves *out untouched.
        if (r != 0) {
            why = "line " + std::to_string(y) + ": error " + std::to_string(rkl_int_error);
            break;
        }
        for (int p = 0; p < im.planes; ++p)
            for (int x = 0; x < w; ++x) {
                const uint8_t *b = planes[static_cast<size_t>(p)].data();
                const auto *words = reinterpret_cast<const uint16_t *>(b);
                uint32_t v;
                // The weights add up to 256, so the shift brings the grey value back to 0 to 255.
                // White gives 255 and reads as 0; black gives 0 and reads as 1.
                if (as_colours) v = (77 * planes[0][x] + 150 * planes[1][x] + 29 * planes[2][x]) >> 8 < 128 ? 1 : 0;
                else if (c.kind == Kind::Binary) v = (words[x / 16] >> (15 - x % 16)) & 1;
                else if (c.kind == Kind::Word) v = words[x];
                else v = b[x];
                im.at(p, x, y) = v;
            }
    }
    rkl_close(h);
    *out = im;
    return why;
}

// The table: every standard the library writes with each data type it
// takes (aliases of one storage form once), sized to exercise padding.
inline std::vector<Case> cases() {
    // The kind is derived from data type and bits here, so a row of the table cannot contradict
    // itself.
    auto A = [](const char *name, int standard, int dtype, int bits, int w, int h, bool readable = true,
                bool lossy = false, std::function<void(RFILE *)> setup = {}) {
        return Case{name, standard, dtype, bits, w, h, kind_of(dtype, bits), readable, lossy, std::move(setup)};
    };
    // The returned function runs long after this call, so it holds both numbers by value. The
    // local copy gives the library an int to point at.
    auto id = [](int hid, int value) {
        return [hid, value](RFILE *h) {
            int v = value;
            rkl_set_hdr_data(h, hid, &v);
        };
    };
    // A width of 37 is a multiple of neither 8 nor 16: a packed row needs 5 bytes with 3 bits
    // unused, or 3 words with 11 unused. Rows with data type 0 and a bit count leave id 3 unset
    // and get their kind from the bits alone. The PS rows are marked as not readable, so they have
    // no read-back to compare.
    return {
        A("trvn_bits", 0, 1, 0, 37, 11),        A("trvn_byte", 0, 2, 0, 37, 11),
        A("trvn_word", 0, 3, 0, 37, 11),        A("trvn_bits_rle", 0, 9, 0, 37, 11),
        A("trvn_byte_rle", 0, 10, 0, 37, 11),   A("trvn_g3", 0, 23, 0, 37, 11),
        A("trvn_g4", 0, 24, 0, 37, 11),         A("trvn_rgb_modrle", 0, 27, 0, 37, 11),
        A("trvn_rgb", 0, 28, 0, 37, 11),        A("trvn_byte_modrle", 0, 29, 0, 37, 11),
        A("trvn_cmyk_modrle", 0, 67, 0, 37, 11), A("trvn_cmyk", 0, 69, 0, 37, 11),
        A("tiff_bits", 1, 1, 0, 37, 11),        A("tiff_byte", 1, 2, 0, 37, 11),
        A("tiff_word", 1, 3, 0, 37, 11),        A("tiff_bits_packbits", 1, 9, 0, 37, 11),
        A("tiff_g3", 1, 23, 0, 37, 11),         A("tiff_g4", 1, 24, 0, 37, 11),
        A("tiff_rgb_lzw", 1, 27, 0, 37, 11),    A("tiff_rgb", 1, 28, 0, 37, 11),
        A("tiff_byte_lzw", 1, 29, 0, 37, 11),   A("tiff_cmyk_lzw", 1, 67, 0, 37, 11),
        A("tiff_cmyk", 1, 69, 0, 37, 11),
        A("gif_bits", 2, 9, 0, 37, 11),         A("gif_byte", 2, 29, 0, 37, 11),
        A("tga_grey", 3, 2, 0, 37, 11),         A("tga_rgb_rle", 3, 27, 0, 37, 11),
        A("tga_rgb", 3, 28, 0, 37, 11),         A("tga_grey_rle", 3, 29, 0, 37, 11),
        A("bmp_bits", 4, 1, 0, 37, 11),         A("bmp_byte", 4, 2, 0, 37, 11),
        A("bmp_nibble", 4, 2, 4, 37, 11),       A("bmp_rgb", 4, 28, 0, 37, 11),
        A("bmp_byte_rle", 4, 29, 0, 37, 11),    A("bmp_nibble_rle", 4, 29, 4, 37, 11),
        A("pcx_bits", 5, 9, 0, 37, 11),         A("pcx_rgb", 5, 27, 0, 37, 11),
        A("pcx_byte", 5, 29, 0, 37, 11),
        A("jfif_grey", 6, 30, 0, 40, 24, true, true), A("jfif_rgb", 6, 31, 0, 40, 24, true, true),
        A("ico_bits", 9, 1, 0, 32, 32),         A("ico_nibble", 9, 2, 4, 32, 32),
        A("sym_bits", 10, 1, 0, 24, 16),
        // Uncompressed lines are a type II form.
        A("cals_bits", 11, 1, 0, 37, 11, true, false, id(670, 2)),
        A("cals_g4", 11, 24, 0, 37, 11, true, false, [](RFILE *h) { char k = 'A'; rkl_set_hdr_data(h, 644, &k); }),
        A("nitf_bits", 12, 0, 1, 37, 11),       A("nitf_byte", 12, 2, 0, 37, 11),
        A("nitf_nibble", 12, 2, 4, 37, 11),     A("nitf_word", 12, 0, 12, 37, 11),
        A("nitf_word16", 12, 0, 16, 37, 11),
        A("xbm_bits", 13, 1, 0, 37, 11),
        A("pnm_bits", 14, 1, 0, 37, 11),        A("pnm_byte", 14, 2, 0, 37, 11),
        A("pnm_rgb", 14, 27, 0, 37, 11),
        A("pnm_text_bits", 14, 1, 0, 37, 11, true, false, id(660, 1)),
        A("pnm_text_byte", 14, 2, 0, 37, 11, true, false, id(660, 1)),
        A("pnm_text_rgb", 14, 27, 0, 37, 11, true, false, id(660, 1)),
        A("sun_bits", 15, 1, 0, 37, 11),        A("sun_bits_rle", 15, 9, 0, 37, 11),
        A("sun_byte", 15, 2, 0, 37, 11),        A("sun_rgb", 15, 27, 0, 37, 11),
        // GDAL takes a USGS raster for one from 500 x 500 pels on.
        A("usgs_byte", 16, 2, 0, 500, 500),
        A("hrf_bits", 19, 1, 0, 48, 11),        A("hrf_bits_rle", 19, 9, 0, 48, 11),
        A("hrf_byte", 19, 2, 0, 37, 11),        A("hrf_byte_lzw", 19, 29, 0, 37, 11),
        A("hrf_rgb", 19, 28, 0, 37, 11),        A("hrf_rgb_lzw", 19, 27, 0, 37, 11),
        A("ir_bits", 20, 9, 0, 37, 11),         A("ir_grey", 20, 29, 0, 37, 11),
        A("ps_bits", 21, 1, 0, 40, 30, false),  A("ps_grey", 21, 2, 0, 40, 30, false),
        A("ps_rgb", 21, 28, 0, 40, 30, false),
    };
}

}  // namespace writetable
