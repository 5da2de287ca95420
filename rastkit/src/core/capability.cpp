// The capability table: every combination of standard, bits, bands and data
// type the library knows, in a fixed order (the status record reports the
// position of the first matching row).
#include "rastkit/src/core/rfile.h"

#include <tuple>
#include <utility>
#include <vector>

namespace {

struct Builder {
    std::vector<RasterCapability> rows;
    void add(uint32_t standard, const char *name, int bits, int bands, uint32_t dtype, int32_t code,
             const char *comp, int32_t extra = 0, uint32_t mask = 0) {
        RasterCapability r{};
        r.standard = standard;
        r.standard_name = name;
        r.bits = static_cast<uint8_t>(bits);
        r.bands = static_cast<uint8_t>(bands);
        r.dtype = dtype;
        r.native_compression = code;
        r.compression_name = comp;
        r.extra = extra;
        r.mask = mask;
        rows.push_back(r);
    }
};

constexpr const char *kUncomp = "Uncomp.", *kRle = "Run Length", *kG3 = "CCITT Group 3", *kG3b = "CCITT Group 3b",
                     *kG4 = "CCITT Group 4", *kModRle = "Mod. Run Length", *kJpeg = "Jpeg", *kLzw = "LZW",
                     *kPackbits = "Packbits", *kComp = "Comp.", *kAscii = "Ascii";

std::vector<RasterCapability> build() {
    Builder b;
    // TRVN
    auto trvn = [&](int bits, int bands, uint32_t t, const char *c, uint32_t mask = 0x7E0) {
        b.add(0, "TRVN", bits, bands, t, -1, c, 79, mask);
    };
    trvn(1, 1, 1, kUncomp);
    trvn(8, 1, 2, kUncomp);
    trvn(16, 1, 3, kUncomp);
    trvn(32, 1, 4, kUncomp);
    trvn(32, 1, 5, kUncomp);
    trvn(64, 1, 6, kUncomp);
    trvn(64, 1, 7, kUncomp);
    trvn(1, 1, 9, kRle);
    trvn(8, 1, 10, kRle);
    trvn(1, 1, 23, kG3, 0x200);
    trvn(1, 1, 24, kG4, 0x200);
    trvn(8, 1, 26, kRle);
    trvn(16, 1, 26, kRle);
    trvn(8, 1, 29, kModRle);
    trvn(8, 1, 30, kJpeg);
    trvn(8, 3, 27, kModRle);
    trvn(8, 3, 28, kUncomp);
    trvn(8, 3, 31, kJpeg);
    trvn(8, 4, 67, kModRle);
    trvn(8, 4, 69, kUncomp);
    // TIFF
    auto tiff = [&](int bits, int bands, uint32_t t, int32_t code, const char *c) {
        b.add(1, "TIFF", bits, bands, t, code, c, 0, 0x7E0);
    };
    tiff(1, 1, 23, 2, kG3b);
    tiff(1, 1, 24, 4, kG4);
    tiff(1, 1, 1, 1, kUncomp);
    for (int bits = 2; bits <= 8; ++bits) tiff(bits, 1, 2, 1, kUncomp);
    for (int bits = 1; bits <= 8; ++bits) tiff(bits, 3, 28, 1, kUncomp);
    for (int bits = 1; bits <= 8; ++bits) tiff(bits, 4, 69, 1, kUncomp);
    for (auto [code, name] : {std::pair<int32_t, const char *>{5, kLzw}, {32773, kPackbits}}) {
        tiff(1, 1, 9, code, name);
        for (int bits = 2; bits <= 8; ++bits) tiff(bits, 1, 29, code, name);
        for (int bits = 1; bits <= 8; ++bits) tiff(bits, 3, 27, code, name);
        for (int bits = 1; bits <= 8; ++bits) tiff(bits, 4, 67, code, name);
    }
    // GIF
    for (int bits = 1; bits <= 8; ++bits) b.add(2, "GIF", bits, 1, 29, 1, kLzw);
    // Targa
    b.add(3, "TGA", 5, 3, 28, 0, kUncomp);
    b.add(3, "TGA", 8, 3, 28, 0, kUncomp);
    b.add(3, "TGA", 8, 1, 2, 0, kUncomp);
    b.add(3, "TGA", 5, 3, 27, 1, kComp);
    b.add(3, "TGA", 8, 3, 27, 1, kComp);
    b.add(3, "TGA", 8, 1, 29, 1, kComp);
    // BMP
    b.add(4, "BMP", 8, 3, 28, 0, kUncomp);
    b.add(4, "BMP", 8, 1, 2, 0, kUncomp);
    b.add(4, "BMP", 4, 1, 2, 0, kUncomp);
    b.add(4, "BMP", 1, 1, 1, 0, kUncomp);
    b.add(4, "BMP", 8, 1, 29, 1, kComp);
    b.add(4, "BMP", 4, 1, 29, 1, kComp);
    b.add(4, "BMP", 1, 1, 9, 1, kComp);
    // PCX
    b.add(5, "PCX", 8, 3, 27, 1, kComp);
    b.add(5, "PCX", 1, 1, 9, 1, kComp);
    b.add(5, "PCX", 4, 1, 29, 1, kComp);
    b.add(5, "PCX", 8, 1, 29, 1, kComp);
    // CALS
    b.add(11, "CALS", 1, 1, 24, 0, kComp, 120);
    // JFIF
    b.add(6, "JFIF", 8, 1, 30, -1, kJpeg);
    b.add(6, "JFIF", 8, 3, 31, -1, kJpeg);
    // ADRG, ASRP, USRP
    b.add(8, "ADRI", 8, 1, 2, 0, kUncomp, 0, 0x80);
    b.add(8, "ADRG", 8, 3, 27, 0, kUncomp, 0, 0x80);
    b.add(18, "ASRP", 8, 1, 29, 1, kRle, 0, 0x80);
    b.add(22, "USRP", 8, 1, 29, 1, kRle, 0, 0x80);
    // NITF
    b.add(12, "NITF", 1, 1, 1, 0, kUncomp, 0, 0x7E0);
    for (int bits = 2; bits <= 8; ++bits) b.add(12, "NITF", bits, 1, 2, 0, kUncomp, 0, 0x7E0);
    for (int bits = 9; bits <= 16; ++bits) b.add(12, "NITF", bits, 1, 3, 0, kUncomp, 0, 0x7E0);
    b.add(12, "NITF", 8, 3, 28, 0, kUncomp, 0, 0x7E0);
    // XBM
    b.add(13, "XBM", 1, 1, 1, -1, kUncomp);
    // PNM: each kind as binary and as text
    for (auto [bits, bands, t] : {std::tuple<int, int, uint32_t>{1, 1, 1}, {8, 1, 2}, {8, 3, 27}}) {
        b.add(14, "PNM", bits, bands, t, 0, kUncomp);
        b.add(14, "PNM", bits, bands, t, 7, kAscii);
    }
    // Sun raster
    b.add(15, "SUN", 1, 1, 1, -1, kUncomp);
    b.add(15, "SUN", 8, 1, 2, -1, kUncomp);
    b.add(15, "SUN", 8, 3, 27, -1, kUncomp);
    b.add(15, "SUN", 1, 1, 9, -1, kComp);
    // USGS
    b.add(16, "USGS", 8, 1, 2, -1, kUncomp);
    b.add(16, "USGS", 8, 3, 28, -1, kUncomp);
    // MRG
    b.add(17, "MRG", 1, 1, 1, -1, kUncomp, 0, 0x10);
    for (int bits = 2; bits <= 4; ++bits) b.add(17, "MRG", bits, 1, 2, -1, kUncomp, 0, 0x10);
    // HRF
    b.add(19, "HRF", 1, 1, 9, -1, kComp);
    b.add(19, "HRF", 8, 1, 29, -1, kComp);
    b.add(19, "HRF", 8, 3, 27, -1, kComp);
    b.add(19, "HRF", 1, 1, 1, -1, kUncomp);
    b.add(19, "HRF", 8, 1, 2, -1, kUncomp);
    b.add(19, "HRF", 8, 3, 28, -1, kUncomp);
    // run-length scan format
    b.add(20, "IR", 1, 1, 9, 1, kComp);
    b.add(20, "IR", 8, 1, 29, 1, kComp);
    return b.rows;
}

const std::vector<RasterCapability> &table() {
    static const std::vector<RasterCapability> rows = build();
    return rows;
}

}  // namespace

namespace rastkit {
int capability_count() { return static_cast<int>(table().size()); }
const RasterCapability *capability_table() { return table().data(); }
}  // namespace rastkit
