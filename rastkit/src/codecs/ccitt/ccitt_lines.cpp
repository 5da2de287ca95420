// Handle-level services of CCITT-coded images: the decode state of a handle,
// the line readers and writers of Group 3 and Group 4 data and the strip
// decoders.  The codec itself (ccitt.h) knows nothing of handles; this file
// finds the compressed data in the file, turns codec status values into the
// library's error words and keeps the decoded runs in the handle's state.
//
// A decode error is never reported as success: the lines decoded before the
// fault stay readable, every later line fails with RKL_READFAIL.
#include "rastkit/src/codecs/ccitt/ccitt_lines.h"

#include "rastkit/src/codecs/ccitt/ccitt.h"
#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

int decode_word(int32_t status) { return status == CIT_NOMEM ? RKL_MALLOC : RKL_READFAIL; }

// Reads the image's compressed data into the decode state.  The data run
// from the image data start to the next image of a multi-image file, or to
// the end of the file.  Stream position and cur_line are restored.
int load_compressed(RFILE *h, RasterDecodeState *s, const char *note) {
    const int64_t saved = h->io_tell(h->stream);
    const int saved_line = h->cur_line;
    int64_t start = 0, end = -1;
    if (h->flags & kFlagTiled) {
        // Tiled CCITT data belongs to the tile module.
        return RKL_RAISE(h, RKL_UNSUPPORTED, note);
    }
    start = h->Get_image_offset(h);
    h->last_error = 0;
    if (h->io_seek(h->stream, 0, 2) != 0) return RKL_RAISE(h, RKL_READFAIL, note);
    end = h->io_tell(h->stream);
    // The next image of a multi-image file ends this one's data; an offset
    // outside the data is not believed.
    const int64_t next = trv_next_image_offset(h);
    if (next > start && next < end) end = next;
    int rc = 0;
    if (start < 0 || end < start || end - start > 0x7FFFFFF0) {
        rc = RKL_RAISE(h, RKL_READFAIL, note);
    } else {
        const auto length = static_cast<size_t>(end - start);
        std::free(s->compressed);
        s->compressed = static_cast<uint8_t *>(std::malloc(length + 1));
        s->compressed_length = 0;
        if (s->compressed == nullptr) {
            rc = RKL_RAISE(h, RKL_MALLOC, note);
        } else if (h->io_seek(h->stream, start, 0) != 0 ||
                   h->io_read(s->compressed, 1, length, h->stream) != length) {
            rc = RKL_RAISE(h, RKL_READFAIL, note);
        } else {
            s->compressed_length = static_cast<int32_t>(length);
        }
    }
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    h->cur_line = saved_line;
    return rc;
}

// Lines handed to the decoder: a hostile line count must not size the run
// index or the checkpoints.
int32_t decodable_lines(const RFILE *h, const RasterDecodeState *s, int kind) {
    return cit_decodable_lines(kind, -1, s->compressed_length, h->ysize);
}

int decode_strip(RFILE *h, int kind, const char *note) {
    if (rkl_init_decode_state(h) != 0) return 1;
    RasterDecodeState *s = h->decode_state;
    if (h->xsize < 1 || h->xsize > 65535 || h->ysize < 1) return RKL_RAISE(h, RKL_BADSIZE, note);
    if (load_compressed(h, s, note) != 0) {
        // Not retried line after line: the image simply has no decoded lines.
        s->needs_decoding = 0;
        s->lines_decoded = 0;
        return 1;
    }
    if (kind == CIT_KIND_G4 && !(h->flags & kFlagLsbFirst)) cit_reverse_bits(s->compressed, s->compressed_length);
    const int32_t lines = decodable_lines(h, s, kind);
    int32_t rle = 0;
    int32_t st;
    if (kind == CIT_KIND_G4 && s->lines_per_checkpoint > 0) {
        const int line = std::clamp(h->cur_line, 0, lines - 1);
        st = cit_decode_block(s, h->xsize, lines, line, &rle);
        s->needs_decoding = 0;
        if (st == CIT_NOMEM && !s->growable_runs) {
            h->rle_size = rle;
            return RKL_RAISE(h, RKL_RLEBUFSMALL, note);
        }
    } else {
        st = cit_decode_image(s, kind, h->xsize, lines, -1, &rle);
    }
    h->rle_size = rle;
    if (st != CIT_OK) {
        // The lines before the fault stay readable; the fault itself is reported.
        s->needs_decoding = 0;
        return RKL_RAISE(h, decode_word(st), note);
    }
    return 0;
}

int get_line(RFILE *h, unsigned short *packed, int kind, const char *note) {
    RasterDecodeState *s = h->decode_state;
    if (s == nullptr || s->needs_decoding) {
        const int failed = decode_strip(h, kind, note);
        s = h->decode_state;
        if (failed && s == nullptr) return 0;
        h->last_error = failed ? h->last_error : 0;
    }
    int32_t count = 0;
    const uint16_t *runs = cit_line_runs(s, h->xsize, h->cur_line, &count);
    if (runs == nullptr && kind == CIT_KIND_G4 && s->lines_per_checkpoint > 0 && h->cur_line >= 0 &&
        h->cur_line < h->ysize) {
        // A line outside the decoded block: decode the block that holds it.
        int32_t rle = 0;
        const int32_t st = cit_decode_block(s, h->xsize, decodable_lines(h, s, kind), h->cur_line, &rle);
        if (st != CIT_OK) return RKL_RAISE_R(h, decode_word(st), note, 0);
        runs = cit_line_runs(s, h->xsize, h->cur_line, &count);
    }
    if (runs == nullptr) {
        if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, note);
        return 0;
    }
    h->last_error = 0;
    if (packed != nullptr) rkl_rle_to_packed(h->xsize, runs, packed);
    return h->xsize;
}

int put_line(RFILE *h, const unsigned short *packed, int kind, const char *note) {
    if (rkl_init_decode_state(h) != 0) return 0;
    const uint8_t *data = nullptr;
    int32_t bytes = 0;
    const int tiled = (h->flags & kFlagTiled) ? 1 : 0;
    const int reverse = (kind == CIT_KIND_G4 && !(h->flags & kFlagLsbFirst)) ? 1 : 0;
    const int32_t st = cit_encode_packed_line(h->decode_state, kind, reinterpret_cast<const uint16_t *>(packed),
                                              h->xsize, h->ysize, h->cur_line, tiled, reverse, &data, &bytes);
    if (st == CIT_NOMEM || st == CIT_FULL) return RKL_RAISE_R(h, RKL_MALLOC, note, 0);
    if (st != CIT_OK) return RKL_RAISE_R(h, RKL_WRITEFAIL, note, 0);
    if (data != nullptr) {
        if (bytes < 0 || h->io_write(data, 1, static_cast<size_t>(bytes), h->stream) != static_cast<size_t>(bytes))
            return RKL_RAISE_R(h, RKL_WRITEFAIL, note, 0);
        if (tiled) h->cur_line = -1;
    }
    return h->xsize;
}

}  // namespace

extern "C" {

int rkl_init_decode_state(RFILE *h) {
    if (h->decode_state != nullptr) return 0;
    if (cit_new_decode_state(&h->decode_state) != CIT_OK) {
        h->decode_state = nullptr;
        RKL_RAISE(h, RKL_MALLOC, "rkl_init_decode_state");
        rkl_int_error = RKL_MALLOC;
        return 1;
    }
    return 0;
}

void rkl_free_decode_state(RFILE *h) {
    cit_delete_decode_state(h->decode_state);
    h->decode_state = nullptr;
}

int rkl_decode_checkpoint_lines(RFILE *h) {
    return h->decode_state != nullptr ? h->decode_state->lines_per_checkpoint : -1;
}

int rkl_decode_rle_image(RFILE *h, void **runs, void **run_index) {
    RasterDecodeState *s = h->decode_state;
    if (s == nullptr) return RKL_RAISE(h, RKL_UNSUPPORTED, "rkl_get_rle_image");
    if (s->lines_per_checkpoint > 0) return RKL_RAISE(h, RKL_UNSUPPORTED, "rkl_get_rle_image");
    if (s->needs_decoding && decode_strip(h, CIT_KIND_G4, "rkl_get_rle_image") != 0) return 1;
    *runs = s->run_buffer;
    *run_index = s->run_index;
    return 0;
}

int cit_g3_getline(RFILE *h, unsigned short *packed) { return get_line(h, packed, CIT_KIND_G3, "cit_g3_getline"); }
int cit_g4_getline(RFILE *h, unsigned short *packed) { return get_line(h, packed, CIT_KIND_G4, "cit_g4_getline"); }
int cit_g3_putline(RFILE *h, const unsigned short *packed) {
    return put_line(h, packed, CIT_KIND_G3, "cit_g3_putline");
}
int cit_g4_putline(RFILE *h, const unsigned short *packed) {
    return put_line(h, packed, CIT_KIND_G4, "cit_g4_putline");
}
int cit_g3_decode_strip(RFILE *h) { return decode_strip(h, CIT_KIND_G3, "cit_g3_decode_strip"); }
int cit_g4_decode_strip(RFILE *h) { return decode_strip(h, CIT_KIND_G4, "cit_g4_decode_strip"); }

const unsigned short *cit_decoded_line_runs(RFILE *h, int line, int *count) {
    RasterDecodeState *s = h->decode_state;
    if (s == nullptr) return nullptr;
    int32_t n = 0;
    const uint16_t *runs = cit_line_runs(s, h->xsize, line, &n);
    *count = n;
    return runs;
}

}  // extern "C"

namespace rastkit {
const RklCodec kCcittCodec = {
    "CCITT",
    rkl_free_decode_state,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    rkl_decode_checkpoint_lines,
    rkl_decode_rle_image,
};
}  // namespace rastkit
