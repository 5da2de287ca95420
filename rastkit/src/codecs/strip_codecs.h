// Byte-oriented strip codecs by TIFF compression number.  A codec is one
// source file (codecs/<name>/) and one row of the table in strip_codecs.cpp.
// The bilevel CCITT schemes work on run-length lines and are not in here.
#pragma once

#include <cstdint>
#include <vector>

struct RFILE;

struct RklStripCodec {
    uint16_t compression;  // TIFF compression number
    const char *name;
    // Decodes one strip of `rows` rows of `row_bytes` bytes.  Returns the
    // number of whole rows produced (rows it could not fill stay unset), or
    // -1 on corrupt data (error word set in the handle).
    int64_t (*decode)(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t row_bytes, int64_t rows, RFILE *h);
    // Encodes `rows` rows of `row_bytes` bytes, appending to `out`.  Returns
    // false after an allocation failure (error word set).
    bool (*encode)(const uint8_t *in, int64_t row_bytes, int64_t rows, std::vector<uint8_t> &out, void *state,
                   RFILE *h);
};

namespace rastkit {
// The codec of a compression number, or null.
const RklStripCodec *strip_codec(int compression);
}
