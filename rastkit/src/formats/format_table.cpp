// The list of format descriptors.  Its order is the detection sequence of
// the opens for reading (first match wins): byte signatures first, then the
// name tests, then tests that read more of the file; Targa last.  Adding a
// format is one line here (see docs/adding-a-raster-format.md).
#include "rastkit/src/formats/formats.h"

#include <cstdio>
#include <cstring>
#include <utility>

using namespace rastkit;

namespace {

const RklFormat *const kFormats[] = {
    &kTrvnFormat,          // TRVN, the library's own format
    &kTiffFormat,          // TIFF
    &kGifFormat,           // GIF
    &kBmpFormat,           // Windows bitmap
    &kRasterTextFormat,    // "Raster!" RGB text
    &kJfifFormat,          // JFIF
    &kEpsFormat,           // encapsulated PostScript with a TIFF section
    &kCatalogFormat,       // supertile catalogue
    &kMrgCompanionFormat,  // companion files of MRG rasters (refused)
    &kMrgFormat,           // MRG
    &kPnmFormat,           // PNM
    &kSunFormat,           // Sun raster
    &kAdrgFormat,          // ADRG, ASRP and USRP (ISO 8211)
    &kHrfFormat,           // HRF
    &kPcxFormat,           // PCX
    &kSymFormat,           // symbol and font raster
    &kIcoFormat,           // Windows icon
    &kCalsFormat,          // CALS
    &kNitfFormat,          // NITF
    &kXbmFormat,           // X bitmap
    &kUsgsFormat,          // USGS
    &kIrFormat,            // run-length scan format
    &kTgaFormat,           // Targa (last resort)
    &kRawFormat,           // raw files without header (raw opens only)
    &kPsFormat,            // PostScript (write only)
};

// The capability table keeps the order its users know (the status record
// reports a row's position): these formats first, in this order, then the
// rows of every other format in list order.
const RklFormat *const kCapabilityOrder[] = {
    &kTrvnFormat, &kTiffFormat, &kGifFormat, &kTgaFormat,  &kBmpFormat, &kPcxFormat, &kCalsFormat,
    &kJfifFormat, &kAdrgFormat, &kNitfFormat, &kXbmFormat, &kPnmFormat, &kSunFormat, &kUsgsFormat,
    &kMrgFormat,  &kHrfFormat,  &kIrFormat,
};

constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// Standard number -> (descriptor, row), built once from the descriptors.
struct StandardIndex {
    std::vector<std::pair<const RklFormat *, const RklStandard *>> by_number;
    StandardIndex() {
        for (const RklFormat *f : kFormats) {
            for (size_t i = 0; i < f->standard_count; ++i) {
                const RklStandard &s = f->standards[i];
                if (s.number < 0) continue;
                if (static_cast<size_t>(s.number) >= by_number.size()) by_number.resize(s.number + 1);
                by_number[s.number] = {f, &s};
            }
        }
    }
};

const StandardIndex &standard_index() {
    static const StandardIndex index;
    return index;
}

const RklCatalogServices kNoCatalog = {nullptr, nullptr, nullptr};

}  // namespace

void RklCapabilityRows::add(uint32_t standard, const char *name, int bits, int bands, uint32_t dtype, int32_t code,
                            const char *compression, int32_t extra, uint32_t mask) {
    RasterCapability r{};
    r.standard = standard;
    r.standard_name = name;
    r.bits = static_cast<uint8_t>(bits);
    r.bands = static_cast<uint8_t>(bands);
    r.dtype = dtype;
    r.native_compression = code;
    r.compression_name = compression;
    r.extra = extra;
    r.mask = mask;
    rows_.push_back(r);
}

namespace rastkit {

const RklFormat *const *format_list(size_t *count) {
    *count = kFormatCount;
    return kFormats;
}

const RklFormat *format_of_standard(int standard, const RklStandard **row) {
    const auto &by_number = standard_index().by_number;
    if (standard < 0 || static_cast<size_t>(standard) >= by_number.size()) return nullptr;
    if (row != nullptr) *row = by_number[standard].second;
    return by_number[standard].first;
}

const RklFormat *format_of(const RFILE *h) { return h != nullptr ? format_of_standard(h->standard) : nullptr; }

const RklFormat *find_format(const char *name) {
    for (const RklFormat *f : kFormats) {
        if (name != nullptr && std::strcmp(f->name, name) == 0) return f;
    }
    return nullptr;
}

int standard_count() { return static_cast<int>(standard_index().by_number.size()); }

void append_capabilities(std::vector<RasterCapability> &rows) {
    RklCapabilityRows out(rows);
    for (const RklFormat *f : kCapabilityOrder) {
        if (f->capabilities != nullptr) f->capabilities(out);
    }
    for (const RklFormat *f : kFormats) {
        bool listed = false;
        for (const RklFormat *g : kCapabilityOrder) listed = listed || g == f;
        if (!listed && f->capabilities != nullptr) f->capabilities(out);
    }
}

const RklCatalogServices &catalog_services() {
    for (const RklFormat *f : kFormats) {
        if ((f->flags & kFormatCatalog) && f->catalog != nullptr) return *f->catalog;
    }
    return kNoCatalog;
}

RFILE *not_built(RklProbe &p, const RklFormat &format) {
    char note[96];
    std::snprintf(note, sizeof note, "%s format not supported", format.name);
    release_handle(p.h, false);
    RKL_RAISE(nullptr, format.not_built_word, note);
    return nullptr;
}

}  // namespace rastkit
