// Descriptors of the formats whose code is not built yet.  Each keeps its
// place in the detection sequence (its identification test), its write
// standards and its capability rows; its open and set-up are null, so that
// a file of the format, or a request for one of its standards, fails with
// the descriptor's error word ("<name> format not supported").  Building a
// format moves its descriptor into the format's own folder.
#include "rastkit/src/formats/formats.h"

#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>

using namespace rastkit;
using namespace rastkit::comp;

namespace {

bool bytes_are(const unsigned char *p, const char *text) { return std::memcmp(p, text, std::strlen(text)) == 0; }

bool name_ends(const char *name, const char *tail, size_t min_len) {
    if (name == nullptr) return false;
    const size_t n = std::strlen(name), t = std::strlen(tail);
    return n >= min_len && n >= t && std::strcmp(name + n - t, tail) == 0;
}

// ---- identification tests ---------------------------------------------------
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
// ADRG, ASRP and USRP: "2L   " at byte 5, then the ISO 8211 file-kind test.
// The kind found is kept in the probe's handle word for the open.
bool is_iso8211_image(RklProbe &p) {
    if (p.name == nullptr || !bytes_are(p.head + 5, "2L   ")) return false;
    const int kind = adr_check_file_kind(p.h, p.name, p.head + 5);
    if (kind < 1 || kind > 3) return false;
    p.h->format_word = kind;
    return true;
}
bool is_hrf(RklProbe &p) { return hrf_is_hrf(p.head) != 0; }
bool is_sym(RklProbe &p) { return sym_is_sym(p.head) != 0; }
bool is_usgs(RklProbe &p) { return usg_is_usgs(p.h->stream, p.h) != 0; }
bool is_ir(RklProbe &p) { return ir_is_ir(p.h) != 0; }

// MRG companion files are refused without an error word.
RFILE *refuse_mrg_companion(RklProbe &p) {
    release_handle(p.h, false);
    rkl_int_error = 0;
    return nullptr;
}

// ---- capability rows -----------------------------------------------------------
void adrg_rows(RklCapabilityRows &b) {
    b.add(8, "ADRI", 8, 1, 2, 0, kUncomp, 0, 0x80);
    b.add(8, "ADRG", 8, 3, 27, 0, kUncomp, 0, 0x80);
    b.add(18, "ASRP", 8, 1, 29, 1, kRle, 0, 0x80);
    b.add(22, "USRP", 8, 1, 29, 1, kRle, 0, 0x80);
}
void usgs_rows(RklCapabilityRows &b) {
    b.add(16, "USGS", 8, 1, 2, -1, kUncomp);
    b.add(16, "USGS", 8, 3, 28, -1, kUncomp);
}
void mrg_rows(RklCapabilityRows &b) {
    b.add(17, "MRG", 1, 1, 1, -1, kUncomp, 0, 0x10);
    for (int bits = 2; bits <= 4; ++bits) b.add(17, "MRG", bits, 1, 2, -1, kUncomp, 0, 0x10);
}
void hrf_rows(RklCapabilityRows &b) {
    b.add(19, "HRF", 1, 1, 9, -1, kComp);
    b.add(19, "HRF", 8, 1, 29, -1, kComp);
    b.add(19, "HRF", 8, 3, 27, -1, kComp);
    b.add(19, "HRF", 1, 1, 1, -1, kUncomp);
    b.add(19, "HRF", 8, 1, 2, -1, kUncomp);
    b.add(19, "HRF", 8, 3, 28, -1, kUncomp);
}
void ir_rows(RklCapabilityRows &b) {
    b.add(20, "IR", 1, 1, 9, 1, kComp);
    b.add(20, "IR", 8, 1, 29, 1, kComp);
}

// ---- write standards ------------------------------------------------------------
const RklStandard kAdrgStd[] = {{8, "ADRG", true}, {18, "ASRP", true}, {22, "USRP", true}};
const RklStandard kSymStd[] = {{10, "SYM", false}};
const RklStandard kUsgsStd[] = {{16, "USGS", false}};
const RklStandard kMrgStd[] = {{17, "MRG", true}};
const RklStandard kHrfStd[] = {{19, "HRF", false}};
const RklStandard kIrStd[] = {{20, "IR", false}};

template <size_t N>
constexpr size_t count_of(const RklStandard (&)[N]) {
    return N;
}

}  // namespace

#define RKL_STANDARDS(a) a, count_of(a)

// name, identify, open, set-up, standards, capability rows, flags, not-built word
// The catalogue has no standard of its own: its tile files carry theirs.
const RklFormat kCatalogFormat = {"SUPERT", is_catalog, nullptr, nullptr, nullptr, 0, nullptr,
                                  kFormatCatalog, RKL_UNSUPPORTED, nullptr, nullptr};
const RklFormat kMrgCompanionFormat = {"MRG companion", is_mrg_companion, refuse_mrg_companion, nullptr, nullptr, 0,
                                       nullptr, 0, 0, nullptr, nullptr};
const RklFormat kMrgFormat = {"MRG", is_mrg, nullptr, nullptr, RKL_STANDARDS(kMrgStd), mrg_rows,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};
const RklFormat kAdrgFormat = {"ADRG", is_iso8211_image, nullptr, nullptr, RKL_STANDARDS(kAdrgStd), adrg_rows,
                               0, RKL_UNSUPPORTED, nullptr, nullptr};
const RklFormat kHrfFormat = {"HRF", is_hrf, nullptr, nullptr, RKL_STANDARDS(kHrfStd), hrf_rows,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};
const RklFormat kSymFormat = {"SYM", is_sym, nullptr, nullptr, RKL_STANDARDS(kSymStd), nullptr,
                              0, RKL_UNSUP_SYM, nullptr, nullptr};
const RklFormat kUsgsFormat = {"USGS", is_usgs, nullptr, nullptr, RKL_STANDARDS(kUsgsStd), usgs_rows,
                               0, RKL_UNSUPPORTED, nullptr, nullptr};
const RklFormat kIrFormat = {"IR", is_ir, nullptr, nullptr, RKL_STANDARDS(kIrStd), ir_rows,
                             0, RKL_UNSUP_IR, nullptr, nullptr};
