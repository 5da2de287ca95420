// Helpers of the NITF tests: sample images, our writer and reader through
// the library's exports, and a fixture writer of NITF 2.0 files built from
// the field tables of the file header and the image subheader, independent
// of the library's writer.
#pragma once

#include "tests/rastkit/core/rk_test_util.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nitftest {

// One image: raw sample values (significant bits only).
struct Samples {
    int width = 0, height = 0;
    std::vector<uint32_t> v;  // width x height
    // Row by row from the top. Widening y first keeps the offset from overflowing int in large
    // images.
    uint32_t &at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
    uint32_t at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
    // Size counts as well as content, so the empty value returned by failed reads never equals an
    // image with pixels.
    bool operator==(const Samples &o) const { return width == o.width && height == o.height && v == o.v; }
};

// A linear congruential generator, wrapping modulo 2^32, so the same seed gives the same image
// everywhere. The low 8 bits are dropped because they repeat with short periods. Seed 1 gives
// 1103527590, and its shifted value masked to 8 bits makes the first sample 126.
inline Samples make_samples(int w, int h, int bits, unsigned seed = 1) {
    Samples s{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    unsigned r = seed;
    for (auto &x : s.v) {
        r = r * 1103515245u + 12345u;
        x = (r >> 8) & ((1u << bits) - 1);
    }
    return s;
}

// Library form of one line: packed words (1 bit), bytes (2-8), 16-bit values.
// A one-bit grey image stores 0 for black, which a line holds as a set bit:
// a stored sample 0 is a set bit, 1 a clear one.
inline std::vector<uint8_t> to_line(const Samples &s, int y, int bits) {
    // Two bytes per pixel hold the widest form, 16-bit values, and so also the two narrower ones.
    // The zero fill matters for one bit: only samples of 0 are set below, the rest stay clear.
    std::vector<uint8_t> out(static_cast<size_t>(s.width) * 2 + 4, 0);
    auto *w = reinterpret_cast<uint16_t *>(out.data());
    for (int x = 0; x < s.width; ++x) {
        const uint32_t v = s.at(x, y);
        if (bits == 1) {
            // The leftmost pixel is the top bit of its word: pixel 17 lies in word 1 under mask
            // 0x4000.
            if (v == 0) w[x / 16] = static_cast<uint16_t>(w[x / 16] | (0x8000u >> (x % 16)));
        } else if (bits <= 8) {
            out[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
        } else {
            w[x] = static_cast<uint16_t>(v);
        }
    }
    return out;
}

inline void from_line(Samples &s, int y, int bits, const std::vector<uint8_t> &in) {
    const auto *w = reinterpret_cast<const uint16_t *>(in.data());
    for (int x = 0; x < s.width; ++x) {
        // Undoes the packing of to_line: pixel 17 is read from word 1 by a shift of 14, and the
        // final flip turns a set bit back into sample 0.
        if (bits == 1) s.at(x, y) = ((w[x / 16] >> (15 - x % 16)) & 1) ^ 1;
        else if (bits <= 8) s.at(x, y) = in[static_cast<size_t>(x)];
        else s.at(x, y) = w[x];
    }
}

// Our writer: bits per sample through id 507, optional block size.
inline bool write_nitf(const std::string &path, const std::vector<Samples> &images, int bits, int block = 0,
                       const std::function<void(RFILE *, int)> &setup = {}) {
    RFILE *h = rkl_open_w(path.c_str());
    if (h == nullptr) return false;
    bool ok = rkl_select_standard(h, 12) == 0;
    int n = static_cast<int>(images.size());
    // The count must be known before an image other than the first can be made active; a single
    // image needs neither call.
    if (n > 1) ok = ok && rkl_set_hdr_data(h, 402, &n) == 0;
    for (int k = 0; k < n && ok; ++k) {
        if (k > 0) ok = rkl_set_active_image(h, k) == 0;
        const Samples &s = images[static_cast<size_t>(k)];
        int v = s.width;
        rkl_set_hdr_data(h, 1, &v);
        v = s.height;
        rkl_set_hdr_data(h, 2, &v);
        v = 2;
        rkl_set_hdr_data(h, 3, &v);
        v = bits;
        rkl_set_hdr_data(h, 507, &v);
        if (block > 0) ok = ok && rkl_set_hdr_data(h, 100, &block) == 0;
        // The hook runs once per image, after the size, depth and block size and before the first
        // line, which is where a colour table can still be added.
        if (setup) setup(h, k);
        for (int y = 0; y < s.height && ok; ++y) {
            auto line = to_line(s, y, bits);
            ok = rkl_put_line(h, line.data()) == 0;
        }
    }
    // The handle is closed on failure too, and the error word is read only afterwards, so that an
    // error recorded while closing also counts.
    rkl_close(h);
    return ok && rkl_int_error == 0;
}

// Reads the active image with the raw-sample flag (values as stored).
inline Samples read_image(RFILE *h, int bits) {
    int w = 0, ht = 0, raw = 1;
    rkl_get_hdr_data(h, 1, &w);
    rkl_get_hdr_data(h, 2, &ht);
    // The flag has to be set before the first line is fetched, because the comparison is with
    // stored values.
    rkl_set_hdr_data(h, 701, &raw);
    Samples s{w, ht, std::vector<uint32_t>(static_cast<size_t>(w) * ht)};
    std::vector<uint8_t> line(static_cast<size_t>(w) * 2 + 8);
    for (int y = 0; y < ht; ++y) {
        // One bad line discards the whole image: the empty result then fails the caller's
        // comparison.
        if (rkl_get_line(h, line.data()) != 0) return Samples{};
        from_line(s, y, bits, line);
    }
    return s;
}

// ---- fixture writer -----------------------------------------------------------

inline std::string txt(const std::string &v, size_t width) {
    std::string s = v.substr(0, width);
    return s + std::string(width - s.size(), ' ');
}
// A decimal field with leading zeros: 19 in width 8 becomes 00000019. The width is a minimum, so a
// value must fit it, or all fields after it would move.
inline std::string num(long long v, int width) {
    char b[32];
    std::snprintf(b, sizeof b, "%0*lld", width, v);
    return b;
}

// Describes one image for the fixture writer. The subheader and the data are built from it
// separately and must agree on depth, justification and blocks.
struct FixtureImage {
    Samples s;
    // Bits stored per pixel and bits that are significant; abpp must not exceed nbpp.
    int nbpp = 8, abpp = 8;
    // R keeps the significant bits at the low end of the stored field, L moves them to the high
    // end.
    char pjust = 'R';
    int block = 0;              // 0: one block
    std::string icords = "N";   // anything else carries IGEOLO
    std::string isdwng;         // "999998" carries ISDEVT
    // All tables need the same length, since the subheader takes it from the first one.
    std::vector<std::vector<uint8_t>> luts;  // NLUTS tables of NELUT bytes
    // Changes the subheader only; the data is written uncompressed whatever it says.
    std::string ic = "NC";
    std::string comment;        // one comment when not empty
};

// Bit-packs samples MSB first; a block or image starts on a byte boundary.
inline void pack_fields(std::vector<uint8_t> &out, const std::vector<uint32_t> &fields, int nbpp) {
    uint64_t acc = 0;
    int count = 0;
    for (uint32_t f : fields) {
        acc = (acc << nbpp) | f;
        count += nbpp;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (count - 8)));
            count -= 8;
        }
    }
    // The leftover bits go to the top of a last byte with zeros below; the single 1 of the example
    // becomes 0x80.
    if (count > 0) out.push_back(static_cast<uint8_t>(acc << (8 - count)));
}

inline std::vector<uint8_t> fixture_data(const FixtureImage &im) {
    // With 8 stored and 6 significant bits, left justification turns the sample 5 into 20.
    auto field = [&](uint32_t v) { return im.pjust == 'L' ? v << (im.nbpp - im.abpp) : v; };
    std::vector<uint8_t> out;
    // Rows are not aligned here: the pixels form one run of bits, so 19 x 7 at one bit takes 133
    // bits, or 17 bytes.
    if (im.block == 0) {
        std::vector<uint32_t> f;
        for (uint32_t v : im.s.v) f.push_back(field(v));
        pack_fields(out, f, im.nbpp);
        return out;
    }
    // Rounds up, so 19 pixels in blocks of 16 give (19 + 15) / 16 = 2 blocks.
    const int across = (im.s.width + im.block - 1) / im.block, down = (im.s.height + im.block - 1) / im.block;
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            std::vector<uint32_t> f;
            for (int y = 0; y < im.block; ++y)
                for (int x = 0; x < im.block; ++x) {
                    const int X = bx * im.block + x, Y = by * im.block + y;
                    // Pixels beyond the right or bottom edge are written as 0, so that each block
                    // has its full size: 256 bytes for 16 x 16 at 8 bits.
                    f.push_back(X < im.s.width && Y < im.s.height ? field(im.s.at(X, Y)) : 0);
                }
            pack_fields(out, f, im.nbpp);
        }
    return out;
}

// Fields have no separators, so order and width alone define them. The optional ones are added
// only when the field before them announces them, which moves everything behind.
inline std::string fixture_subheader(const FixtureImage &im) {
    std::string h = "IM" + txt("fixture", 10) + txt("", 14) + txt("", 17) + txt("a fixture image", 80) + "U" +
                    txt("", 40) + txt("", 40) + txt("", 40) + txt("", 20) + txt("", 20) + txt(im.isdwng, 6);
    if (im.isdwng == "999998") h += txt("event", 40);
    // Rows come before columns, the reverse of the usual width and height.
    h += "0" + txt("", 42) + num(im.s.height, 8) + num(im.s.width, 8) + "INT" +
         txt(im.luts.empty() ? "MONO" : "RGB/LUT", 8) + txt("VIS", 8) + num(im.abpp, 2) + std::string(1, im.pjust) +
         im.icords;
    if (im.icords != "N") h += txt("", 60);
    // The plus binds tighter than the conditional, so the comment text follows only the count of
    // 1.
    h += im.comment.empty() ? "0" : "1" + txt(im.comment, 80);
    h += im.ic;
    // Any code other than NC is followed by a four-character rate field, left blank here.
    if (im.ic != "NC") h += "    ";
    h += "1" + txt(im.luts.empty() ? "" : "LU", 2) + txt("", 6) + "N" + txt("", 3) + num(static_cast<long long>(im.luts.size()), 1);
    if (!im.luts.empty()) {
        h += num(static_cast<long long>(im.luts[0].size()), 5);
        for (const auto &l : im.luts) h += std::string(l.begin(), l.end());
    }
    // An unblocked image is declared as one block of the image's own size, which gives counts of 1
    // x 1. The block sides have four digits, so they must stay below 10000.
    const int bw = im.block == 0 ? im.s.width : im.block, bh = im.block == 0 ? im.s.height : im.block;
    const int across = (im.s.width + bw - 1) / bw, down = (im.s.height + bh - 1) / bh;
    h += "0" + std::string(1, 'B') + num(across, 4) + num(down, 4) + num(bw, 4) + num(bh, 4) + num(im.nbpp, 2) +
         "001" + "000" + txt("0000000000", 10) + txt("", 4) + "00000" + "00000";
    return h;
}

// A whole NITF 2.0 file of the given images.
inline std::vector<uint8_t> fixture_file(const std::vector<FixtureImage> &images, const std::string &fsdwng = "") {
    std::string head = "NITF02.00" + std::string("01") + txt("", 4) + txt("FIXTURE", 10) + txt("", 14) +
                       txt("fixture file", 80) + "U" + txt("", 40) + txt("", 40) + txt("", 40) + txt("", 20) +
                       txt("", 20) + txt(fsdwng, 6);
    if (fsdwng == "999998") head += txt("downgrade event", 40);
    head += "00000" + std::string("00000") + "0" + txt("", 27) + txt("", 18);
    std::vector<std::string> subs;
    std::vector<std::vector<uint8_t>> datas;
    // Both parts are built before the header is finished, because its tables hold their lengths.
    for (const auto &im : images) {
        subs.push_back(fixture_subheader(im));
        datas.push_back(fixture_data(im));
    }
    std::string tables = num(static_cast<long long>(images.size()), 3);
    for (size_t i = 0; i < images.size(); ++i)
        tables += num(static_cast<long long>(subs[i].size()), 6) + num(static_cast<long long>(datas[i].size()), 10);
    tables += "000000000000000" + std::string("00000") + "00000";
    // The header length counts itself: 12 digits for the file length and 6 for its own. With one
    // image and no downgrade event that is 342 + 18 + 44 = 404 bytes.
    const size_t hl = head.size() + 12 + 6 + tables.size();
    size_t fl = hl;
    for (size_t i = 0; i < images.size(); ++i) fl += subs[i].size() + datas[i].size();
    std::string all = head + num(static_cast<long long>(fl), 12) + num(static_cast<long long>(hl), 6) + tables;
    std::vector<uint8_t> out(all.begin(), all.end());
    // Each subheader is followed directly by its data, in the order of the length table; a reader
    // finds later images by adding up those lengths.
    for (size_t i = 0; i < images.size(); ++i) {
        out.insert(out.end(), subs[i].begin(), subs[i].end());
        out.insert(out.end(), datas[i].begin(), datas[i].end());
    }
    return out;
}

}  // namespace nitftest
