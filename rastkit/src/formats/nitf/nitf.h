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

// The public header record of header id 700: every field a NUL-terminated
// text of its width plus one, in file order.
struct NitfImageEntry { char LISH[7], LI[11]; };
struct NitfSymbolEntry { char LSSH[5], LS[7]; };
struct NitfLabelEntry { char LLSH[5], LL[4]; };
struct NitfTextEntry { char LTSH[5], LT[6]; };
struct NitfDataExtEntry { char LDSH[5], LD[10]; };
struct NitfResExtEntry { char LRESH[5], LRE[8]; };
struct NitfBand {
    char IREPBAND[3], ISUBCAT[7], IFC[2], IMFLT[4], NLUTS[2], NELUT[6];
    unsigned char *lut;  // NLUTS x NELUT bytes
};
struct NitfImageSubheader {
    char IM[3], IID[11], IDATIM[15], TGTID[18], ITITLE[81], ISCLAS[2], ISCODE[41], ISCTLH[41], ISREL[41], ISCAUT[21],
        ISCTLN[21], ISDWNG[7], ISDEVT[41], ENCRYP[2], ISORCE[43], NROWS[9], NCOLS[9], PVTYPE[4], IREP[9], ICAT[9],
        ABPP[3], PJUST[2], ICORDS[2], IGEOLO[61], NICOM[2];
    char ICOM[9][81];
    char IC[3], COMRAT[5], NBANDS[2];
    NitfBand *bands;
    char ISYNC[2], IMODE[2], NBPR[5], NBPC[5], NPPBH[5], NPPBV[5], NBPP[3], IDLVL[4], IALVL[4], ILOC[11], IMAG[5],
        UDIDL[6];
    unsigned char *udid;
    char IXSHDL[6];
    unsigned char *ixshd;
};
struct NitfHeader {
    char FHDR[10], CLEVEL[3], STYPE[5], OSTAID[11], FDT[15], FTITLE[81], FSCLAS[2], FSCODE[41], FSCTLH[41], FSREL[41],
        FSCAUT[21], FSCTLN[21], FSDWNG[7], FSDEVT[41], FSCOP[6], FSCPYS[6], ENCRYP[2], ONAME[28], OPHONE[19], FL[13],
        HL[7], NUMI[4];
    NitfImageEntry *images;
    char NUMS[4];
    NitfSymbolEntry *symbols;
    char NUML[4];
    NitfLabelEntry *labels;
    char NUMT[4];
    NitfTextEntry *texts;
    char NUMDES[4];
    NitfDataExtEntry *data_exts;
    char NUMRES[4];
    NitfResExtEntry *res_exts;
    char UDHDL[6];
    unsigned char *udhd;
    char XHDL[6];
    unsigned char *xhd;
    NitfImageSubheader *subheaders;
};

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
    // The copy handed out by header id 700, with the blocks it points to.
    NitfHeader exported{};
    std::vector<std::vector<unsigned char>> export_blocks;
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
extern const rastkit::RklSlots kDataSlots;  // line and tile slots of both opens
extern const rastkit::RklSlots kReadOnlySlots, kWriteSlots;  // what each open adds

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
// Header id 700: the whole header as a NitfHeader copy owned by the handle,
// and the reverse (every text cut to its field's width).
NitfHeader *nitf_export_header(RFILE *h);
int nitf_import_header(RFILE *h, const NitfHeader *header);
}
