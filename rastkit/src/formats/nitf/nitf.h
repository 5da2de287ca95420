// NITF 2.0 files: the format record shared by the files of formats/nitf
// (headers, ids and status in nitf.cpp, pixel data in nitf_data.cpp).
#pragma once

#include "rastkit/src/formats/formats.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nitf {

// Header fields by name, each kept as the text that stands in the file.
using Fields = std::map<std::string, std::string>;

struct Band {
    Fields f;                  // IREPBAND, ISUBCAT, IFC, IMFLT, NLUTS, NELUT
    std::vector<uint8_t> lut;  // NLUTS x NELUT bytes
};

struct Image {
    Fields f;                           // the subheader fields
    std::vector<std::string> comments;  // NICOM texts of 80 characters
    std::vector<Band> bands;
    std::vector<uint8_t> udid, ixshd;
};

// One entry of a segment length table (two length texts).
struct LengthEntry {
    std::string header, data;
};

}  // namespace nitf

// The format record of an open NITF file (owned by the handle: created with
// new by the opens, deleted by the Close and Free_specs slots).
struct NitfSpecs {
    void *stream = nullptr;
    nitf::Fields file;                          // file-header fields 1 to 22
    std::vector<nitf::LengthEntry> tables[6];   // images, symbols, labels, texts, data and reserved extensions
    std::vector<uint8_t> udhd, xhd;
    std::vector<nitf::Image> images;
    // Writer state: the partial byte of the bit stream and its bit count.
    uint32_t carry = 0;
    int carry_bits = 0;
    bool dtype_set = false;  // ABPP stays "8 " until a data type is set
    // Positions: FL field, file-header length, per image subheader start,
    // data start and data end.
    int64_t fl_pos = 0, header_length = 0;
    std::vector<int64_t> sub_start, data_start, data_end;
};

namespace nitf {

inline NitfSpecs *specs_of(RFILE *h) { return static_cast<NitfSpecs *>(h->specs); }
int number(const std::string &text);
// The active image's subheader.
Image &active(RFILE *h);
// Effective sample width: ABPP, or NBPP when ABPP is 0 or above NBPP.
int effective_bits(const Image &im);
// Writes out the partial byte of a line-written image (its last bits).
int flush_bits(RFILE *h);
void install_data_slots(RFILE *h, bool writing);

}  // namespace nitf

extern "C" {
int nitf_get_format(RFILE *h);
int nitf_seek(RFILE *h, int line);
void nitf_rewind(RFILE *h);
int nitf_get_line(RFILE *h, int count, void **planes);
int nitf_read_plain_line(RFILE *h, void *plane);
int nitf_read_coded_line(RFILE *h, void **planes);
int nitf_read_rgb_coded_line(RFILE *h, void **planes);
int nitf_read_rgb_line(RFILE *h, void **planes);
int nitf_write_coded_line(RFILE *h, void **planes);
int nitf_write_rgb_line(RFILE *h, void **planes);
int nitf_write_rgb_coded_line(RFILE *h, void **planes);
int nitf_get_tile(RFILE *h, int count, void **planes, int *results);
int nitf_read_block(RFILE *h, int count, void **planes);
int nitf_put_line(RFILE *h, int count, void **planes);
int nitf_write_plain_line(RFILE *h, void *plane);
int nitf_put_tile(RFILE *h, int count, void **planes, void **uniform);
int nitf_write_block(RFILE *h, int count, void **planes);
int nitf_get_image_offset(RFILE *h);
int nitf_write_header(RFILE *h);
}
