// The core's side of codec registration: each service goes to the first
// listed codec that fills its slot.
#include "rastkit/src/core/codec_services.h"

using namespace rastkit;

namespace {

// The slots of every listed codec merged once: for each slot, the first
// codec that fills it.
const RklCodec &codec_slots() {
    // Built on the first call and kept, so the codec list is read for these slots only once. Slots
    // may come from different codecs: one can supply `connect` and a later one `decode_rle_image`.
    static const RklCodec merged = [] {
        RklCodec m{};
        size_t count = 0;
        const RklCodec *const *list = codec_list(&count);
        // Generic because every slot has its own function pointer type. A slot that is already
        // filled is kept, which gives earlier codecs precedence.
        auto take = [](auto &slot, auto from) {
            if (slot == nullptr) slot = from;
        };
        for (size_t i = 0; i < count; ++i) {
            const RklCodec &c = *list[i];
            take(m.connect, c.connect);
            take(m.disconnect, c.disconnect);
            take(m.get_quality, c.get_quality);
            take(m.set_quality, c.set_quality);
            take(m.checkpoint_lines, c.checkpoint_lines);
            take(m.decode_rle_image, c.decode_rle_image);
        }
        // `name` and `release` stay null in the merged record; release must reach each codec, not
        // just the first.
        return m;
    }();
    return merged;
}

}  // namespace

namespace rastkit {

// Walks the list itself instead of using the merged slots, since several codecs may keep state on
// the same handle.
void release_codec_state(RFILE *h) {
    size_t count = 0;
    const RklCodec *const *list = codec_list(&count);
    for (size_t i = 0; i < count; ++i)
        if (list[i]->release != nullptr) list[i]->release(h);
}

int codec_connect(RFILE *h, int mode) {
    if (codec_slots().connect == nullptr) return RKL_RAISE(h, RKL_JPEGHW, "no codec driver");
    return codec_slots().connect(h, mode);
}

// With no driver there is nothing to end, so a missing slot counts as success.
int codec_disconnect(RFILE *h) {
    return codec_slots().disconnect != nullptr ? codec_slots().disconnect(h) : 0;
}

int codec_get_quality(RFILE *h) {
    return codec_slots().get_quality != nullptr ? codec_slots().get_quality(h) : 0;
}

void codec_set_quality(RFILE *h, int quality) {
    if (codec_slots().set_quality != nullptr) codec_slots().set_quality(h, quality);
}

// A missing slot gives the same -1 as a handle without decode state, so callers need only one
// test.
int codec_checkpoint_lines(RFILE *h) {
    return codec_slots().checkpoint_lines != nullptr ? codec_slots().checkpoint_lines(h) : -1;
}

int codec_decode_rle_image(RFILE *h, void **runs, void **run_index) {
    if (codec_slots().decode_rle_image == nullptr) return RKL_RAISE(h, RKL_UNSUPPORTED, "rkl_get_rle_image");
    return codec_slots().decode_rle_image(h, runs, run_index);
}

}  // namespace rastkit
