// Codec registration: how a compression scheme offers the core the services
// it keeps on a handle.
//
// The core never includes a codec's own header.  Every codec that keeps
// state on a handle exports one descriptor (RklCodec) that fills the slots
// it serves; codecs/codec_table.cpp lists the descriptors.  The core calls
// the services below, each answered by the first listed codec that fills
// the slot; a service no listed codec fills fails with a clear error word
// instead of reaching a missing routine.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstddef>
#include <cstdint>

// Modes of a driver connection.
constexpr uint32_t kCodecCompress = 1, kCodecDecompress = 2;

struct RklCodec {
    const char *name;  // codec name for messages
    // Frees what the codec keeps on a handle being closed; null: nothing.
    void (*release)(RFILE *h);
    // Opens the handle's driver connection in `mode` (kCodecCompress or
    // kCodecDecompress) and loads its tables; 0 or 1.
    int (*connect)(RFILE *h, int mode);
    // Ends the handle's driver connection; 0 or the codec's failure number.
    int (*disconnect)(RFILE *h);
    // Quality of the handle's coded data (the handle has a codec record).
    int (*get_quality)(RFILE *h);
    void (*set_quality)(RFILE *h, int quality);
    // Lines per checkpoint of the handle's decode state; -1 without one.
    int (*checkpoint_lines)(RFILE *h);
    // A whole run-length image decoded from the handle's bilevel data; 0 or 1
    // with the error word set.
    int (*decode_rle_image)(RFILE *h, void **runs, void **run_index);
};

namespace rastkit {

// The codec list (codecs/codec_table.cpp).
const RklCodec *const *codec_list(size_t *count);

// ---- services the core calls ----------------------------------------------
// Releases every codec's state of a handle being closed, in list order.
void release_codec_state(RFILE *h);
int codec_connect(RFILE *h, int mode);
int codec_disconnect(RFILE *h);
int codec_get_quality(RFILE *h);
void codec_set_quality(RFILE *h, int quality);
int codec_checkpoint_lines(RFILE *h);
int codec_decode_rle_image(RFILE *h, void **runs, void **run_index);

}  // namespace rastkit
