// Fuzz target: the LZW and PackBits strip decoders.  The first byte picks
// the coder and the row width; the decoders must stay inside the input and
// the output, whatever the data.
#include "rastkit/src/codecs/lzw/lzw.h"
#include "rastkit/src/codecs/packbits/packbits.h"
#include "rastkit/src/codecs/strip_codecs.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const int which = data[0] & 3;
    const int64_t row = 1 + data[1];
    const uint8_t *in = data + 2;
    const auto n = static_cast<int64_t>(size - 2);
    const int64_t rows = 64;
    std::vector<uint8_t> out(static_cast<size_t>(row * rows));
    if (which == 0) {
        int64_t produced = 0;
        tif_lzw_decode(in, n, out.data(), 8, row * rows, nullptr, &produced);
        if (produced < 0 || produced > row * rows) __builtin_trap();
    } else if (which == 1) {
        int64_t produced = 0;
        const int64_t used = packbits_decode_row(in, n, out.data(), row * rows, &produced);
        if (used < 0 || used > n || produced > row * rows) __builtin_trap();
    } else {
        const RklStripCodec *c = rastkit::strip_codec(which == 2 ? 5 : 32773);
        const int64_t got = c->decode(in, n, out.data(), row, rows, nullptr);
        if (got > rows) __builtin_trap();
        // what decodes must encode and decode back to itself
        if (got > 0) {
            std::vector<uint8_t> enc;
            if (!c->encode(out.data(), row, got, enc, nullptr, nullptr)) return 0;
            std::vector<uint8_t> back(static_cast<size_t>(row * got));
            if (c->decode(enc.data(), static_cast<int64_t>(enc.size()), back.data(), row, got, nullptr) != got) __builtin_trap();
            for (size_t i = 0; i < back.size(); ++i)
                if (back[i] != out[i]) __builtin_trap();
        }
    }
    return 0;
}
