// JPEG coding of tiles that the caller keeps itself, through the codec
// driver (jpeg_codec.h), and the test whether the driver is present.
//
// Byte tiles (data types 2, 10, 29, 30) are coded from the first plane as
// 8-bit grey; three-band colour tiles (25, 27, 28, 31) from three planes.
// Tile width and height must be multiples of 8.  Errors have no handle: they
// go to rkl_int_error.
#include "rastkit/src/core/tiling.h"
#include "rastkit/src/codecs/jpeg/jpeg_codec.h"
#include "platform/bytes/byte_stream.h"
#include "platform/sys/fail_inject.h"

#include <cstdlib>
#include <cstring>

using namespace rastkit;

namespace {

// Three entry points code a tile: rkl_compress_tile compresses and at once decompresses it, while
// the other two split that work, one writing a block with its length in front and the other
// reading it back. Each first has tile_shape check its arguments and fill the TileShape that
// steers the codec. The round trip builds and frees its own RasterJpegPacket; the split pair keeps
// one behind the caller's state pointer, where control bits decide when tables are loaded and the
// record is released. The codec is opened before load_tables runs, and coding comes last.
constexpr int kBadArgument = RKL_ERROR_WORD(9);
constexpr int kEndMarkBytes = 4;  // 0xFF bytes after the compressed data

// After an error from tile_shape the fields may be only partly filled, so they count only after a
// 0 return.
struct TileShape {
    int colour = 0;
    int layout = 0;
    int bands = 1;
    int64_t pixels = 0;
};

bool three_band(int dtype) { return dtype == 25 || dtype == 27 || dtype == 28 || dtype == 31; }
bool byte_type(int dtype) { return dtype == 2 || dtype == 10 || dtype == 29 || dtype == 30; }

// Checks type, planes, size and quality; 0 or the error word.
int tile_shape(int dtype, int quality, const void *p0, const void *p1, const void *p2, int width, int height,
               TileShape &s) {
    // The first failing test decides the word: type and planes, then size, then quality. A colour
    // tile with a missing plane and quality 0 gives kBadArgument, not RKL_BADVALUE.
    if (three_band(dtype)) {
        if (p0 == nullptr || p1 == nullptr || p2 == nullptr) return kBadArgument;
        s.colour = kJpegColourRgb;
        s.layout = kJpegLayoutPlanes;
        s.bands = 3;
    } else if (byte_type(dtype)) {
        if (p0 == nullptr) return kBadArgument;
        s.colour = kJpegColourGrey;
        s.layout = kJpegLayoutInterleaved;
        s.bands = 1;
    } else if (dtype == 32) {
        return kBadArgument;
    } else {
        return RKL_BADFORMAT;
    }
    if (width <= 0 || height <= 0 || width % 8 != 0 || height % 8 != 0) return kBadArgument;
    s.pixels = static_cast<int64_t>(width) * height;
    // Grey is also charged three bytes per pixel, so one test covers both the round trip's pixels
    // * 3 and the pair's pixels * bands + 16. An 8 x 8 tile counts as 64 * 3 + 16 = 208 bytes.
    if (s.pixels * 3 + 16 > kMaxTileBufferBytes) return RKL_TILESIZE;
    if (quality <= 0) return RKL_BADVALUE;
    return 0;
}

int fail(int word, const char *note) { return RKL_RAISE(nullptr, word, note); }

int shape_failure(int word) { return fail(word, word == RKL_BADVALUE ? "new_q too small" : "tile coding"); }

int codec_failure(int rc, int word, const char *note) {
    rkl_print_codec_error(rc);
    return fail(word, note);
}

// Puts the record's driver into `mode` with the quality's tables.
int load_tables(RasterJpegPacket *jpeg, int quality, uint32_t mode) {
    // The low byte of jmode survives and the rest is replaced by the new direction, which lets
    // rkl_compress_tile turn one record from compressing to decompressing.
    jpeg->jmode = (jpeg->jmode & 0xFFu) | (mode == kCodecCompress ? kJpegModeCompress : kJpegModeDecompress);
    trv_set_jpeg_quality(jpeg, quality, nullptr);
    rkl_codec_reset(static_cast<int>(mode), jpeg);
    return rkl_codec_set_tables(&jpeg->codec, jpeg->driver_tables);
}

// An open codec is kept, so a connect bit on a connected record does not open a second one.
int open_codec(RasterJpegPacket *jpeg) { return jpeg->codec != nullptr ? 0 : rkl_codec_open(&jpeg->codec); }

// The compressed-data buffer holds at least `bytes`.
bool reserve_data(RasterJpegPacket *jpeg, int64_t bytes) {
    if (jpeg->data != nullptr && jpeg->data_capacity >= bytes) return true;
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves the
    // record's pointer and capacity matching. Old contents are not copied, hence data_used returns
    // to 0.
    auto *data = static_cast<unsigned char *>(quandor::sys::fail::malloc(static_cast<size_t>(bytes)));
    if (data == nullptr) return false;
    std::free(jpeg->data);
    jpeg->data = data;
    jpeg->data_capacity = static_cast<int32_t>(bytes);
    jpeg->data_used = 0;
    return true;
}

// Control bits that (re)open the driver connection, that load the quality
// and tables, and that close the connection after the tile.
constexpr int kOpensConnection = RKL_TILE_CONNECT | RKL_TILE_ONE_CALL;
// RKL_TILE_TABLES alone reloads the tables on a connection that is already open, for instance
// after a change of quality.
constexpr int kLoadsTables = RKL_TILE_CONNECT | RKL_TILE_ONE_CALL | RKL_TILE_TABLES;
constexpr int kClosesConnection = RKL_TILE_ONE_CALL | RKL_TILE_CLOSE;

// The caller's record for one-direction coding, created on the first call.
RasterJpegPacket *caller_record(void **state, int64_t capacity, int quality, uint32_t mode) {
    auto *jpeg = static_cast<RasterJpegPacket *>(*state);
    // Capacity, quality and mode count only on creation. For an existing record a new quality
    // takes effect through load_tables, and more room comes from reserve_data.
    if (jpeg == nullptr) {
        jpeg = rkl_jpeg_new_record(static_cast<int32_t>(capacity));
        if (jpeg == nullptr) return nullptr;
        jpeg->jmode = mode == kCodecCompress ? kJpegModeCompress : kJpegModeDecompress;
        trv_set_jpeg_quality(jpeg, quality, nullptr);
        *state = jpeg;
    }
    return jpeg;
}

// The caller's pointer is cleared even when freeing reports an error, so a later call builds a new
// record. That error is only printed and does not change the tile call's result.
void release_record(void **state) {
    auto *jpeg = static_cast<RasterJpegPacket *>(*state);
    *state = nullptr;
    const int rc = rkl_jpeg_free_record(jpeg);
    if (rc != 0) rkl_print_codec_error(rc);
}

}  // namespace

extern "C" {

// Presence is tested by opening a connection and closing it again, so a driver that cannot be
// opened also gives 0.
RKL_API int rkl_JPEG_check(void) {
    RasterCodec *codec = nullptr;
    const int rc = rkl_codec_open(&codec);
    if (rc != 0) {
        rkl_print_codec_error(rc);
        return 0;
    }
    rkl_codec_close(&codec);
    return 1;
}

RKL_API int rkl_compress_tile(int dtype, int quality, unsigned char *in1, unsigned char *in2, unsigned char *in3,
                              unsigned char *out1, unsigned char *out2, unsigned char *out3, int width, int height,
                              double *ratio) {
    static const char *const note = "rkl_compress_tile";
    rkl_int_error = 0;
    TileShape s;
    if (int word = tile_shape(dtype, quality, in1, in2, in3, width, height, s); word != 0) return shape_failure(word);
    // This shape serves only to check the output planes. Type, size and quality have already
    // passed, so a failure here means a missing plane.
    TileShape o;
    if (tile_shape(dtype, quality, out1, out2, out3, width, height, o) != 0) return fail(kBadArgument, note);

    // The compressed data and the end mark must fit the buffer of
    // width x height x 3 bytes: the codec gets the room less the mark.
    const int64_t capacity = s.pixels * 3;
    RasterJpegPacket *jpeg = rkl_jpeg_new_record(static_cast<int32_t>(capacity));
    if (jpeg == nullptr) return fail(RKL_MALLOC, note);
    int result = 0;
    uint32_t words[2] = {0, 0};
    int rc = rkl_codec_open(&jpeg->codec);
    // Each step runs only if those before it succeeded, and every branch falls through to
    // rkl_jpeg_free_record, so failures release the record too.
    if (rc != 0) {
        result = codec_failure(rc, RKL_JPEGHW, note);
    } else if ((rc = load_tables(jpeg, quality, kCodecCompress)) != 0) {
        result = codec_failure(rc, RKL_JPEGHW2, note);
    } else if ((rc = rkl_codec_compress(&jpeg->codec, s.colour, s.layout, width, height, in1, in2, in3, jpeg->data,
                                        static_cast<int>(capacity - kEndMarkBytes), jpeg->driver_arg, words)) != 0) {
        result = codec_failure(rc, RKL_JPEGHW2, note);
    } else if (words[1] == 0 || words[1] > static_cast<uint64_t>(capacity - kEndMarkBytes)) {
        // Here rc is 0, so there is no driver code to print. An 8 x 8 tile has a capacity of 192,
        // which accepts sizes from 1 to 188.
        result = fail(RKL_JPEGHW2, note);
    } else {
        const uint32_t compressed = words[1];
        // The end mark is not counted: a 64 x 64 colour tile has 12288 bytes, and 1024 compressed
        // bytes give 12.0. The ratio stays written even if decompression then fails.
        if (ratio != nullptr) *ratio = static_cast<double>(s.pixels * s.bands) / compressed;
        std::memset(jpeg->data + compressed, 0xFF, kEndMarkBytes);
        jpeg->data_size = static_cast<int32_t>(compressed + kEndMarkBytes);
        if ((rc = load_tables(jpeg, quality, kCodecDecompress)) != 0 ||
            (rc = rkl_codec_decompress(&jpeg->codec, s.colour, s.layout, width, height, out1, out2, out3, jpeg->data,
                                       jpeg->data_size, jpeg->driver_arg, words)) != 0) {
            result = codec_failure(rc, RKL_JPEGHW2, note);
        }
    }
    rc = rkl_jpeg_free_record(jpeg);
    if (rc != 0 && result == 0) result = codec_failure(rc, RKL_JPEGHW2, note);
    return result;
}

RKL_API int rkl_comp_only_tile(int control, int dtype, int quality, unsigned char *in1, unsigned char *in2,
                               unsigned char *in3, unsigned char *output, int width, int height, double *ratio,
                               void **state) {
    static const char *const note = "rkl_comp_only_tile";
    rkl_int_error = 0;
    TileShape s;
    if (int word = tile_shape(dtype, quality, in1, in2, in3, width, height, s); word != 0) return shape_failure(word);
    if (output == nullptr || state == nullptr) return fail(kBadArgument, note);
    // The same sum bounds the length in rkl_decomp_only_tile, so the two must change together.
    const int64_t capacity = s.pixels * s.bands + 16;
    RasterJpegPacket *jpeg = caller_record(state, capacity, quality, kCodecCompress);
    if (jpeg == nullptr || !reserve_data(jpeg, capacity)) return fail(RKL_MALLOC, note);

    int rc = 0;
    int word = 0;
    if ((control & kOpensConnection) != 0 || jpeg->codec == nullptr) {
        if ((rc = open_codec(jpeg)) != 0) word = RKL_JPEGHW;
    }
    // Opening a codec does not load tables, so the first call on a record needs one of these bits.
    // Later tiles can leave them out and reuse what is loaded.
    if (word == 0 && (control & kLoadsTables) != 0) {
        if ((rc = load_tables(jpeg, quality, kCodecCompress)) != 0) word = RKL_JPEGHW2;
    }
    uint32_t words[2] = {0, 0};
    if (word == 0) {
        rc = rkl_codec_compress(&jpeg->codec, s.colour, s.layout, width, height, in1, in2, in3, jpeg->data,
                                jpeg->data_capacity, jpeg->driver_arg, words);
        if (rc != 0 || words[1] == 0 || words[1] > static_cast<uint32_t>(jpeg->data_capacity)) word = RKL_JPEGHW2;
    }
    if (word != 0) {
        // A failed connection is not kept: the next call starts afresh.
        release_record(state);
        return rc != 0 ? codec_failure(rc, word, note) : fail(word, note);
    }
    jpeg->data_size = static_cast<int32_t>(words[1]);
    // The length covers the data only, not these eight header bytes. rkl_decomp_only_tile starts
    // at input + 8 and does not look at the second word.
    quandor::bytes::store_u32(output, words[1]);
    quandor::bytes::store_u32(output + 4, 0);
    std::memcpy(output + 8, jpeg->data, words[1]);
    if (ratio != nullptr) *ratio = static_cast<double>(s.pixels * s.bands) / words[1];
    // Without a closing bit the record, its buffer and the connection stay behind *state, so the
    // last tile must carry one.
    if (control & kClosesConnection) release_record(state);
    return 0;
}

RKL_API int rkl_decomp_only_tile(int control, int dtype, int quality, unsigned char *out1, unsigned char *out2,
                                 unsigned char *out3, const unsigned char *input, int width, int height,
                                 void **state) {
    static const char *const note = "rkl_decomp_only_tile";
    rkl_int_error = 0;
    TileShape s;
    if (int word = tile_shape(dtype, quality, out1, out2, out3, width, height, s); word != 0)
        return shape_failure(word);
    if (input == nullptr || state == nullptr) return fail(kBadArgument, note);
    const uint32_t length = quandor::bytes::load_u32(input);
    // The caller's buffer holds what rkl_comp_only_tile can write there:
    // 8 + width x height x bands + 16 bytes; a length word beyond that would
    // make the decoder read past the buffer.
    const uint64_t room = static_cast<uint64_t>(s.pixels) * static_cast<uint64_t>(s.bands) + 16;
    // For a 64 x 64 grey tile room is 4096 + 16 = 4112, so a length of 4113 is refused. The record
    // goes too, and the next call must connect and load tables again.
    if (length == 0 || length > room || length > static_cast<uint64_t>(kMaxTileBufferBytes)) {
        release_record(state);
        return fail(RKL_READFAIL, note);
    }
    // Capacity is 0 because the driver reads straight from the caller's input.
    RasterJpegPacket *jpeg = caller_record(state, 0, quality, kCodecDecompress);
    if (jpeg == nullptr) return fail(RKL_MALLOC, note);

    int rc = 0;
    int word = 0;
    if ((control & kOpensConnection) != 0 || jpeg->codec == nullptr) {
        if ((rc = open_codec(jpeg)) != 0) word = RKL_JPEGHW;
    }
    if (word == 0 && (control & kLoadsTables) != 0) {
        if ((rc = load_tables(jpeg, quality, kCodecDecompress)) != 0) word = RKL_JPEGHW2;
    }
    uint32_t words[2] = {0, 0};
    if (word == 0) {
        rc = rkl_codec_decompress(&jpeg->codec, s.colour, s.layout, width, height, out1, out2, out3, input + 8,
                                  static_cast<int>(length), jpeg->driver_arg, words);
        if (rc != 0) word = RKL_JPEGHW2;
    }
    if (word != 0) {
        release_record(state);
        // Every path to a nonzero word here also leaves rc nonzero, so there is a driver code to
        // print.
        return codec_failure(rc, word, note);
    }
    if (control & kClosesConnection) release_record(state);
    return 0;
}

}  // extern "C"
