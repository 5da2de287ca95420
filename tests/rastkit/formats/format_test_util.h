// Helpers of the tests of the common raster formats: images written and read
// through the library's exports, PNM files for the outside tools, commands.
#pragma once

#include "tests/rastkit/core/rk_test_util.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fmttest {

using rktest::Bytes;

// An image as one byte per sample: one plane (grey, index or 0/1 bits) or
// three (red, green, blue).
struct Image {
    int width = 0, height = 0, bands = 1;
    std::vector<unsigned char> px;  // bands planes of width x height
    // Planes follow one another whole. In a 4 x 3 image, at(1, 2, 0) is index (1 * 3 + 0) * 4 + 2
    // = 14. Nothing checks the indices.
    unsigned char &at(int b, int x, int y) { return px[(static_cast<size_t>(b) * height + y) * width + x]; }
    unsigned char at(int b, int x, int y) const { return px[(static_cast<size_t>(b) * height + y) * width + x]; }
    // The sizes are compared as well as the samples, since a 2 x 3 and a 3 x 2 image can hold the
    // same bytes.
    bool operator==(const Image &o) const {
        return width == o.width && height == o.height && bands == o.bands && px == o.px;
    }
};

// Every sample is below levels, which must be from 1 to 256; 2 gives the 0/1 pixels that pack_row
// expects. The C++ standard fixes the output of mt19937, so a seed gives the same image on every
// platform.
inline Image make_image(int w, int h, int bands, int levels, unsigned seed) {
    Image im{w, h, bands, std::vector<unsigned char>(static_cast<size_t>(w) * h * bands)};
    std::mt19937 rng(seed);
    // Runs of equal values and noise, so that coded files have both packets.
    for (size_t i = 0; i < im.px.size(); ++i) {
        // Works on groups of seven samples, one run and then two of noise: samples 0 to 6 are all
        // 0, 7 to 20 are random, and 21 to 27 are all 1 % levels. Runs pass over row ends where
        // the width makes them.
        const bool run = (i / 7) % 3 == 0;
        im.px[i] = static_cast<unsigned char>(run ? (i / 21) % levels : rng() % levels);
    }
    return im;
}

// Lets a test find out whether an outside program is installed before relying on it; the shell's
// command -v returns 0 when it finds the name.
inline bool have_tool(const char *name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Returns the status from std::system, where 0 means success. In a pipeline the redirection
// silences the last command only.
inline int run(const std::string &cmd) { return std::system((cmd + " 2>/dev/null").c_str()); }

// Packs a row of 0/1 pixels into the library's packed words.
inline std::vector<unsigned char> pack_row(const Image &im, int y) {
    // Rows are padded to whole 16-bit words, so 37 pixels take 6 bytes, not 5.
    std::vector<unsigned char> out(static_cast<size_t>((im.width + 15) / 16) * 2, 0);
    for (int x = 0; x < im.width; ++x) {
        // The ^ 1 swaps the two bytes of each word, as a little-endian machine stores them: pixel
        // 0 is the top bit of byte 1, and pixel 8 the top bit of byte 0.
        if (im.at(0, x, y)) out[static_cast<size_t>((x / 8) ^ 1)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    return out;
}
// The inverse of pack_row. Even a row of five pixels reads byte 1, so the input must hold whole
// words.
inline void unpack_row(const unsigned char *in, Image &im, int y) {
    for (int x = 0; x < im.width; ++x) im.at(0, x, y) = (in[(x / 8) ^ 1] >> (7 - x % 8)) & 1;
}

// Writes `im` through the exports: standard, data type, then `setup` (header
// ids, colour table) before the header; binary images as packed lines.
inline bool write_image(const std::string &path, int standard, int dtype, const Image &im,
                        const std::function<void(RFILE *)> &setup = {}) {
    RFILE *w = rkl_open_w(path.c_str());
    if (w == nullptr) return false;
    bool ok = rkl_select_standard(w, standard) == 0;
    int v = im.width;
    rkl_set_hdr_data(w, 1, &v);
    v = im.height;
    rkl_set_hdr_data(w, 2, &v);
    v = dtype;
    rkl_set_hdr_data(w, 3, &v);
    if (setup) setup(w);
    // The header is written explicitly here, so setup has to run before it. If the standard was
    // refused, the header and all the lines are skipped.
    ok = ok && rkl_write_header(w) == 0;
    const bool binary = dtype == 1 || dtype == 9;
    for (int y = 0; y < im.height && ok; ++y) {
        if (binary) {
            auto row = pack_row(im, y);
            ok = rkl_put_line(w, row.data()) == 0;
        } else if (im.bands == 3) {
            std::vector<unsigned char> r(im.width), g(im.width), b(im.width);
            for (int x = 0; x < im.width; ++x) {
                r[x] = im.at(0, x, y);
                g[x] = im.at(1, x, y);
                b[x] = im.at(2, x, y);
            }
            ok = rkl_put_rgb_line(w, r.data(), g.data(), b.data()) == 0;
        } else {
            // Cuts row y out of the first plane; with a width of 37, row 2 is samples 74 to 110.
            std::vector<unsigned char> row(im.px.begin() + static_cast<long>(y) * im.width,
                                           im.px.begin() + static_cast<long>(y + 1) * im.width);
            ok = rkl_put_line(w, row.data()) == 0;
        }
    }
    rkl_close(w);
    // The error number is read after closing, so that a failure while finishing the file also
    // counts.
    return ok && rkl_int_error == 0;
}

// Reads every line of an open handle: binary types unpacked to 0/1, byte
// types as indices (one plane) or through the colour table (`rgb`).
inline Image read_lines(RFILE *h, bool rgb = false) {
    Image im;
    rkl_get_hdr_data(h, 1, &im.width);
    rkl_get_hdr_data(h, 2, &im.height);
    int dtype = 0;
    rkl_get_hdr_data(h, 3, &dtype);
    // Types 27 and 28 hold three planes by themselves; the rgb argument asks for the same from an
    // image with a colour table.
    const bool three = rgb || dtype == 27 || dtype == 28;
    im.bands = three ? 3 : 1;
    im.px.assign(static_cast<size_t>(im.width) * im.height * im.bands, 0);
    std::vector<unsigned char> p0(static_cast<size_t>(im.width) + 16), p1(p0.size()), p2(p0.size());
    for (int y = 0; y < im.height; ++y) {
        int r;
        if (three) r = rkl_get_rgb_line(h, p0.data(), p1.data(), p2.data());
        else r = rkl_get_line(h, p0.data());
        if (r != 0) {
            // Marks the test as failed but lets it go on, with the unread rows left at zero. The
            // handle stays open for the caller to close.
            ADD_FAILURE() << "line " << y << " error " << std::hex << rkl_int_error;
            return im;
        }
        if (dtype == 1 || dtype == 9) {
            unpack_row(p0.data(), im, y);
            continue;
        }
        for (int x = 0; x < im.width; ++x) {
            im.at(0, x, y) = p0[x];
            if (three) {
                im.at(1, x, y) = p1[x];
                im.at(2, x, y) = p2[x];
            }
        }
    }
    return im;
}

inline Image read_image(const std::string &path, bool rgb = false) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) {
        ADD_FAILURE() << path << " does not open: " << std::hex << rkl_int_error;
        // The caller gets an empty 0 x 0 image, so a later comparison fails too instead of
        // crashing.
        return {};
    }
    Image im = read_lines(h, rgb);
    rkl_close(h);
    return im;
}

// PNM files (P4, P5, P6, maxval up to 255) for the netpbm tools.
inline Bytes to_pnm(const Image &im, bool bitmap = false) {
    std::ostringstream head;
    // A P4 header has no maxval line. The other two state 255 even when the image uses fewer
    // levels, so samples are never rescaled.
    if (bitmap) head << "P4\n" << im.width << " " << im.height << "\n";
    else head << (im.bands == 3 ? "P6\n" : "P5\n") << im.width << " " << im.height << "\n255\n";
    const std::string h = head.str();
    Bytes out(h.begin(), h.end());
    for (int y = 0; y < im.height; ++y) {
        if (bitmap) {
            // P4 pads rows to whole bytes and keeps them in reading order, unlike pack_row: 37
            // pixels take 5 bytes, with no swap.
            std::vector<unsigned char> row(static_cast<size_t>((im.width + 7) / 8), 0);
            for (int x = 0; x < im.width; ++x)
                if (im.at(0, x, y)) row[static_cast<size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
            out.insert(out.end(), row.begin(), row.end());
            continue;
        }
        // PNM stores colour pixel by pixel, so the planes are interleaved here as red, green,
        // blue.
        for (int x = 0; x < im.width; ++x)
            for (int b = 0; b < im.bands; ++b) out.push_back(im.at(b, x, y));
    }
    return out;
}

inline Image from_pnm(const Bytes &data) {
    Image im;
    size_t p = 0;
    auto token = [&]() {
        std::string t;
        while (p < data.size()) {
            const char c = static_cast<char>(data[p]);
            if (c == '#') {
                while (p < data.size() && data[p] != '\n') ++p;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                // Stops in front of the white space that ends the token, without consuming it; the
                // step past the header below depends on this.
                if (!t.empty()) break;
                ++p;
            } else {
                t += c;
                ++p;
            }
        }
        return t;
    };
    const std::string magic = token();
    // Any other kind of file comes back as an empty 0 x 0 image.
    if (magic != "P4" && magic != "P5" && magic != "P6") return im;
    im.width = std::atoi(token().c_str());
    im.height = std::atoi(token().c_str());
    // The maxval is read only to get past it, so samples are returned as stored.
    if (magic != "P4") token();
    // Exactly one white-space byte separates header and pixels. Skipping more could swallow
    // samples that happen to equal a space or a newline.
    ++p;
    im.bands = magic == "P6" ? 3 : 1;
    im.px.assign(static_cast<size_t>(im.width) * im.height * im.bands, 0);
    for (int y = 0; y < im.height; ++y) {
        if (magic == "P4") {
            const size_t rb = static_cast<size_t>((im.width + 7) / 8);
            // When the data ends early, the remaining pixels keep the 0 they were given above.
            for (int x = 0; x < im.width && p + x / 8 < data.size(); ++x) im.at(0, x, y) = (data[p + x / 8] >> (7 - x % 8)) & 1;
            p += rb;
            continue;
        }
        for (int x = 0; x < im.width; ++x)
            for (int b = 0; b < im.bands; ++b) im.at(b, x, y) = p < data.size() ? data[p++] : 0;
    }
    return im;
}

// The image with its one plane repeated as red, green and blue.
inline Image as_rgb(const Image &grey) {
    Image out{grey.width, grey.height, 3, {}};
    // Because planes are stored whole, appending the grey samples three times builds the colour
    // image; the source must have just one plane.
    for (int b = 0; b < 3; ++b) out.px.insert(out.px.end(), grey.px.begin(), grey.px.end());
    return out;
}

}  // namespace fmttest
