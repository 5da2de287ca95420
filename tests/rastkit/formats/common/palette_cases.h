// Palette images of every format that writes a colour table: the table goes
// in through rkl_put_vlt as the library's 8-byte entries {slot, red, green,
// blue} (an 8-bit intensity in the high byte) and comes back through
// rkl_get_vlt into a block of exactly 256 such entries.  Shared by the
// round-trip test and the peer test.
#pragma once

#include "tests/rastkit/formats/format_test_util.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace palettecases {

struct Case {
    const char *name;
    const char *suffix;  // file name ending the peers recognise
    int standard;
    int dtype;
    int bits;     // bits per sample set with id 507 (0: the data type's)
    int size;     // width and height
    int entries;  // colour-table entries written (id 6)
    int vlt_type; // id 5 (0: not set)
};

inline std::vector<Case> cases() {
    return {
        {"trvn_type2", ".trv", 0, 2, 0, 16, 16, 2},
        {"trvn_type2_full", ".trv", 0, 2, 0, 16, 256, 2},
        {"trvn_type1", ".trv", 0, 2, 0, 16, 256, 1},
        {"tiff", ".tif", 1, 2, 0, 16, 256, 2},
        {"gif", ".gif", 2, 29, 0, 16, 256, 0},
        {"tga", ".tga", 3, 2, 0, 16, 16, 0},
        {"bmp", ".bmp", 4, 2, 0, 16, 256, 0},
        {"bmp_nibble", ".bmp", 4, 2, 4, 16, 16, 0},
        {"pcx", ".pcx", 5, 29, 0, 16, 256, 0},
        {"ico", ".ico", 9, 2, 4, 16, 16, 0},
        {"nitf", ".ntf", 12, 2, 0, 16, 16, 0},
        {"sun", ".ras", 15, 2, 0, 16, 256, 2},
    };
}

// Distinct colours in every entry, 8-bit intensities in the high bytes.
inline std::vector<uint16_t> table_of(int entries) {
    std::vector<uint16_t> t(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        t[4 * i] = static_cast<uint16_t>(i);
        if (i >= entries) continue;
        t[4 * i + 1] = static_cast<uint16_t>(((i * 37 + 11) & 0xFF) << 8);
        t[4 * i + 2] = static_cast<uint16_t>((255 - i) << 8);
        t[4 * i + 3] = static_cast<uint16_t>(((i * 101) ^ 0x5A) << 8 & 0xFF00);
    }
    return t;
}

inline std::string write_case(const std::string &path, const Case &c, std::vector<uint16_t> &table) {
    fmttest::Image im = fmttest::make_image(c.size, c.size, 1, c.entries, 7);
    const bool ok = fmttest::write_image(path, c.standard, c.dtype, im, [&](RFILE *w) {
        int v = 0;
        if (c.bits != 0) {
            v = c.bits;
            rkl_set_hdr_data(w, 507, &v);
        }
        if (c.vlt_type != 0) {
            v = c.vlt_type;
            rkl_set_hdr_data(w, 5, &v);
        }
        v = c.entries;
        rkl_set_hdr_data(w, 6, &v);
        rkl_put_vlt(w, table.data());
    });
    return ok ? "" : "write failed: error " + std::to_string(rkl_int_error);
}

// The table the library reads back, in a heap block of exactly 256 entries.
inline std::vector<uint16_t> read_table(const std::string &path, std::string *why) {
    std::vector<uint16_t> out;
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) {
        *why = "open: error " + std::to_string(rkl_int_error);
        return out;
    }
    std::unique_ptr<uint16_t[]> block(new uint16_t[256 * 4]());
    if (rkl_get_vlt(h, block.get()) != 0) *why = "rkl_get_vlt: error " + std::to_string(rkl_int_error);
    else out.assign(block.get(), block.get() + 256 * 4);
    rkl_close(h);
    return out;
}

}  // namespace palettecases
