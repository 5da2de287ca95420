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

bool name_ends(const char *name, const char *tail, size_t min_len) {
    if (name == nullptr) return false;
    const size_t n = std::strlen(name), t = std::strlen(tail);
    return n >= min_len && n >= t && std::strcmp(name + n - t, tail) == 0;
}

// ---- identification tests ---------------------------------------------------
bool is_mrg_companion(RklProbe &p) {
    for (const char *t : {"r.mrg", "R.MRG", "3.mrg", "3.MRG"}) {
        if (name_ends(p.name, t, 7)) return true;
    }
    return false;
}

// MRG companion files are refused without an error word.
RFILE *refuse_mrg_companion(RklProbe &p) {
    release_handle(p.h, false);
    rkl_int_error = 0;
    return nullptr;
}

// ---- capability rows -----------------------------------------------------------

template <size_t N>
constexpr size_t count_of(const RklStandard (&)[N]) {
    return N;
}

}  // namespace

#define RKL_STANDARDS(a) a, count_of(a)

// name, identify, open, set-up, standards, capability rows, flags, not-built word
const RklFormat kMrgCompanionFormat = {"MRG companion", is_mrg_companion, refuse_mrg_companion, nullptr, nullptr, 0,
                                       nullptr, 0, 0, nullptr, nullptr};
