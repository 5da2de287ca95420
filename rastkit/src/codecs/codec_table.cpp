// The list of codecs that keep state on a handle (core/codec_services.h).
// The order is the order in which a closing handle releases their state;
// adding such a codec is one line here.
#include "rastkit/src/codecs/ccitt/ccitt_lines.h"
#include "rastkit/src/codecs/jpeg/jpeg_codec.h"

namespace {

const RklCodec *const kCodecs[] = {
    &rastkit::kCcittCodec,  // CCITT Group 3/4: the decode state
    &rastkit::kJpegCodec,   // JPEG: the record and the driver connection
};

}  // namespace

namespace rastkit {

const RklCodec *const *codec_list(size_t *count) {
    *count = sizeof kCodecs / sizeof kCodecs[0];
    return kCodecs;
}

}  // namespace rastkit
