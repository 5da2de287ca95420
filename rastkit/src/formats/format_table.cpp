// The format tables: the detection sequence for reading (first match wins),
// the write standards and the catalogue services.  Adding a format: write
// formats/<format>.cpp with its open routine, slots and write initialiser,
// declare them in formats.h and put them into the format's rows below in
// place of the null.
#include "rastkit/src/formats/formats.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace rastkit;

namespace {

bool bytes_are(const unsigned char *p, const char *text) { return std::memcmp(p, text, std::strlen(text)) == 0; }

bool name_ends(const char *name, const char *tail, size_t min_len) {
    if (name == nullptr) return false;
    const size_t n = std::strlen(name), t = std::strlen(tail);
    return n >= min_len && n >= t && std::strcmp(name + n - t, tail) == 0;
}

// ---- the frame's own tests ------------------------------------------------
bool is_trvn(RklProbe &p) {
    const unsigned char *b = p.head;
    return b[2] == 0xFE && b[3] != 0xFF && (b[0] == 0 || b[0] == 8 || b[0] == 9) && (b[1] == 0 || b[1] == 9);
}
bool is_tiff(RklProbe &p) { return bytes_are(p.head, "II*") || bytes_are(p.head, "MM"); }
bool is_gif(RklProbe &p) { return bytes_are(p.head, "GIF87a") || bytes_are(p.head, "GIF89a"); }
bool is_bmp(RklProbe &p) { return bytes_are(p.head, "BM"); }
bool is_raster_text(RklProbe &p) { return bytes_are(p.head, "Raster!"); }
bool is_jfif(RklProbe &p) { return bytes_are(p.head + 6, "JFIF"); }
bool is_eps(RklProbe &p) {
    return p.head[0] == 0xC5 && p.head[1] == 0xD0 && p.head[2] == 0xD3 && p.head[3] == 0xC6;
}
bool is_catalog(RklProbe &p) { return bytes_are(p.head, "SUPERT!"); }
bool is_mrg_companion(RklProbe &p) {
    for (const char *t : {"r.mrg", "R.MRG", "3.mrg", "3.MRG"}) {
        if (name_ends(p.name, t, 7)) return true;
    }
    return false;
}
bool is_mrg(RklProbe &p) {
    for (const char *t : {"h.mrg", "p.mrg", "241.mrg", "H.MRG", "P.MRG", "241.MRG"}) {
        if (name_ends(p.name, t, 0)) return true;
    }
    return false;
}
bool is_pnm(RklProbe &p) { return p.head[0] == 'P' && p.head[1] >= '1' && p.head[1] <= '6'; }
bool is_sun(RklProbe &p) {
    const unsigned char *b = p.head;
    return (b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95) ||
           (b[0] == 0x95 && b[1] == 0x6A && b[2] == 0xA6 && b[3] == 0x59);
}
// ADRG, ASRP and USRP: "2L   " at byte 5, then the ISO 8211 file-kind test.
// The kind found is kept in the probe's handle word for the open.
bool is_iso8211_image(RklProbe &p) {
    if (p.name == nullptr || !bytes_are(p.head + 5, "2L   ")) return false;
    const int kind = adr_check_file_kind(p.h, p.name, p.head + 5);
    if (kind < 1 || kind > 3) return false;
    p.h->format_word = kind;
    return true;
}

// ---- tests of the format modules ------------------------------------------
bool is_hrf(RklProbe &p) { return hrf_is_hrf(p.head) != 0; }
bool is_pcx(RklProbe &p) { return pcx_is_pcx(p.head) != 0; }
bool is_sym(RklProbe &p) { return sym_is_sym(p.head) != 0; }
bool is_ico(RklProbe &p) { return ico_is_icon(p.head) != 0; }
bool is_cals(RklProbe &p) { return cals_is_cals(p.head) != 0; }
bool is_nitf(RklProbe &p) { return nitf_is_nitf(p.head) != 0; }
bool is_xbm(RklProbe &p) { return xbm_is_xbm(p.name, p.h) != 0; }
bool is_usgs(RklProbe &p) { return usg_is_usgs(p.h->stream, p.h) != 0; }
bool is_ir(RklProbe &p) { return ir_is_ir(p.h) != 0; }
bool is_targa(RklProbe &p) { return tga_is_targa(p.head) != 0; }

// ---- open adapters ----------------------------------------------------------
RFILE *open_eps(RklProbe &p) { return rkl_open_eps_tiff(p.h); }
RFILE *open_trvn(RklProbe &p) { return trv_open_read(p.h, p.name); }
RFILE *open_tiff(RklProbe &p) { return tif_open_read(p.h); }
RFILE *open_raster_text(RklProbe &p) { return trv_open_rgb_text(p.h); }

// MRG companion files are refused without an error word.
RFILE *refuse_mrg_companion(RklProbe &p) {
    release_handle(p.h, false);
    rkl_int_error = 0;
    return nullptr;
}

// The detection sequence.  Order matters: byte signatures first, then the
// name tests, then tests that read more of the file; Targa last.
const RklReadFormat kReadFormats[] = {
    {"TRVN", is_trvn, open_trvn, RKL_UNSUP_TRVN, false},
    {"TIFF", is_tiff, open_tiff, RKL_UNSUP_TIFF, false},
    {"GIF", is_gif, nullptr, RKL_UNSUPPORTED, false},            // gif_open_read
    {"BMP", is_bmp, nullptr, RKL_UNSUP_BMP, false},              // bmp_open_read
    {"Raster!", is_raster_text, open_raster_text, RKL_UNSUP_TRVN, false},
    {"JFIF", is_jfif, nullptr, RKL_UNSUP_JFIF, false},           // jfif_open_read
    {"EPS", is_eps, open_eps, RKL_UNSUP_TIFF, false},            // rkl_open_eps_tiff
    {"SUPERT", is_catalog, nullptr, RKL_UNSUPPORTED, false},     // sut_open_read
    {"MRG companion", is_mrg_companion, refuse_mrg_companion, 0, false},
    {"MRG", is_mrg, nullptr, RKL_UNSUPPORTED, false},            // mrg_open_read (name, modify)
    {"PNM", is_pnm, nullptr, RKL_UNSUPPORTED, false},            // pnm_open_read
    {"SUN", is_sun, nullptr, RKL_UNSUPPORTED, false},            // sun_open_read
    {"ADRG", is_iso8211_image, nullptr, RKL_UNSUPPORTED, false}, // adr_open_read / asr_open_read (stream closed first)
    {"HRF", is_hrf, nullptr, RKL_UNSUPPORTED, false},            // hrf_open_read
    {"PCX", is_pcx, nullptr, RKL_UNSUP_PCX, false},              // pcx_open_read
    {"SYM", is_sym, nullptr, RKL_UNSUP_SYM, false},              // sym_open_read
    {"ICO", is_ico, nullptr, RKL_UNSUP_ICO, false},              // ico_open_read
    {"CALS", is_cals, nullptr, RKL_UNSUP_CALS, false},           // cals_open_read
    {"NITF", is_nitf, nullptr, RKL_UNSUP_NITF, false},           // nitf_open_read
    {"XBM", is_xbm, nullptr, RKL_UNSUPPORTED, false},            // xbm_open_read
    {"USGS", is_usgs, nullptr, RKL_UNSUPPORTED, false},          // usg_open_read (file_name set first)
    {"IR", is_ir, nullptr, RKL_UNSUP_IR, false},                 // ir_open_read
    {"TGA", is_targa, nullptr, RKL_READFAIL, true},              // tga_open_read
};

// Write standards 0 to 22.
const RklWriteFormat kWriteFormats[] = {
    {0, "TRVN", trv_open_write, false, RKL_UNSUP_TRVN},
    {1, "TIFF", tif_open_write, false, RKL_UNSUP_TIFF},
    {2, "GIF", nullptr, false, RKL_UNSUPPORTED},   // gif_open_write
    {3, "TGA", nullptr, false, RKL_UNSUP_TGA},     // tga_open_write
    {4, "BMP", nullptr, false, RKL_UNSUP_BMP},     // bmp_open_write
    {5, "PCX", nullptr, false, RKL_UNSUP_PCX},     // pcx_open_write
    {6, "JFIF", nullptr, false, RKL_UNSUP_JFIF},   // jfif_open_write
    {7, "RAW", nullptr, true, RKL_UNSUPPORTED},    // the raw opens only
    {8, "ADRG", nullptr, true, RKL_UNSUPPORTED},
    {9, "ICO", nullptr, false, RKL_UNSUP_ICO},     // ico_open_write
    {10, "SYM", nullptr, false, RKL_UNSUP_SYM},    // sym_open_write
    {11, "CALS", nullptr, false, RKL_UNSUP_CALS},  // cals_open_write
    {12, "NITF", nullptr, false, RKL_UNSUP_NITF},  // nitf_open_write
    {13, "XBM", nullptr, false, RKL_UNSUPPORTED},  // xbm_open_write
    {14, "PNM", nullptr, false, RKL_UNSUPPORTED},  // pnm_open_write
    {15, "SUN", nullptr, false, RKL_UNSUPPORTED},  // sun_open_write
    {16, "USGS", nullptr, false, RKL_UNSUPPORTED}, // usg_open_write
    {17, "MRG", nullptr, true, RKL_UNSUPPORTED},
    {18, "ASRP", nullptr, true, RKL_UNSUPPORTED},
    {19, "HRF", nullptr, false, RKL_UNSUPPORTED},  // hrf_open_write
    {20, "IR", nullptr, false, RKL_UNSUP_IR},      // ir_open_write
    {21, "PS", nullptr, false, RKL_UNSUPPORTED},   // ps_open_write
    {22, "USRP", nullptr, true, RKL_UNSUPPORTED},
};

const RklCatalogServices kCatalog = {nullptr, nullptr, nullptr};  // sut_open_write, sut_copy_data, sut_first_tile_file

}  // namespace

namespace rastkit {

const RklReadFormat *read_formats(size_t *count) {
    *count = sizeof kReadFormats / sizeof kReadFormats[0];
    return kReadFormats;
}

const RklWriteFormat *write_format(int standard) {
    constexpr int n = sizeof kWriteFormats / sizeof kWriteFormats[0];
    return (standard >= 0 && standard < n) ? &kWriteFormats[standard] : nullptr;
}

const RklCatalogServices &catalog_services() { return kCatalog; }

RFILE *not_built(RklProbe &p, const RklReadFormat &row) {
    char note[96];
    std::snprintf(note, sizeof note, "%s format not supported", row.name);
    release_handle(p.h, false);
    RKL_RAISE(nullptr, row.unsupported_word, note);
    return nullptr;
}

}  // namespace rastkit
