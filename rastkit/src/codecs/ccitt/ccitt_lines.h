// Handle-level services of CCITT-coded images (ccitt_lines.cpp): decode
// state, line readers and writers and strip decoders that the format
// modules install for their Group 3 and Group 4 data types.
#pragma once

#include "rastkit/src/core/codec_services.h"

#include <cstdint>

extern "C" {
// Creates the handle's decode state when it has none; 0, or 1 with RKL_MALLOC.
int rkl_init_decode_state(RFILE *h);
// Frees the handle's decode state (closing the handle).
void rkl_free_decode_state(RFILE *h);
// Lines per checkpoint of the decode state (header id 32); -1 without one.
int rkl_decode_checkpoint_lines(RFILE *h);
// Decodes a whole CCITT Group 4 image into runs and a run index; 0 on
// success, 1 with the error word set.
int rkl_decode_rle_image(RFILE *h, void **runs, void **run_index);

// Line cur_line as a packed line, decoding the image (or the Group 4 block
// that holds the line) on first use.  Returns xsize, or 0 with the error
// word set (RKL_MALLOC, RKL_READFAIL for data that does not decode,
// RKL_RLEBUFSMALL for a full caller-given run buffer).
int cit_g3_getline(RFILE *h, unsigned short *packed);
int cit_g4_getline(RFILE *h, unsigned short *packed);
// Codes packed line cur_line (lines in order); after the last line the
// stream is written in one call.  Returns xsize, or 0 (RKL_MALLOC,
// RKL_WRITEFAIL).
int cit_g3_putline(RFILE *h, const unsigned short *packed);
int cit_g4_putline(RFILE *h, const unsigned short *packed);
// Reads the image's compressed data and decodes it into the run buffer;
// 0 on success, 1 with the error word set.
int cit_g3_decode_strip(RFILE *h);
int cit_g4_decode_strip(RFILE *h);
// Runs of a decoded line (null when it is not decoded).
const unsigned short *cit_decoded_line_runs(RFILE *h, int line, int *count);

// Absolute offset of the next image of a multi-image TRVN file, 0 for the
// last image or another format (formats/trvn.cpp).
int64_t trv_next_image_offset(RFILE *h);
}

namespace rastkit {
// The codec's row of the codec list: the handle's decode state.
extern const RklCodec kCcittCodec;
}
