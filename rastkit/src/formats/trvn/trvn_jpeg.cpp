// JPEG-compressed TRVN lines and tiles (data types 30 to 32), and the
// file's JPEG packet (quality and base tables) as the JPEG record reads it.
#include "rastkit/src/formats/trvn/trvn_jpeg.h"

#include "rastkit/src/codecs/jpeg/jpeg_codec.h"
#include "platform/sys/fail_inject.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;
using namespace trvn;

namespace {

// Compresses and decodes whole images or single tiles through the JPEG codec driver, with the
// state kept in the handle's JPEG record. Setup must come first: it installs the packet functions,
// creates the record, opens the codec and sets the direction. Lines go through a full-image
// buffer: the first line read decodes everything and later ones copy from it, while written lines
// collect there until the last one triggers compression and the write. Tiles bypass that buffer
// and are coded in one call. In the record, `data` holds compressed bytes and `image` pixels; a
// null `image` with `image_size` -1 marks a failed read or decode.
constexpr int64_t kStreamHeaderRoom = 2048;

// Null until one of the setup functions has created the record, which is why the line and tile
// functions test it first.
RasterJpegPacket *record(RFILE *h) { return static_cast<RasterJpegPacket *>(h->jpeg); }

int64_t image_data_start(RFILE *h) { return int64_t{h->data_offset} + trv_header_bytes(h); }

// Bytes per pixel in the image buffer: three planes for type 31, four interleaved bytes for type
// 32, one byte for other types.
int bands_of(int dt) { return dt == 31 ? 3 : dt == 32 ? 4 : 1; }

// ---- the format's side of the JPEG record ------------------------------------

unsigned char *packet_of(RFILE *h, size_t *size) {
    if (!trv_is_trvn_handle(h)) return nullptr;
    uint8_t *p = trv_specs(h)->jpeg_packet;
    if (p == nullptr) return nullptr;
    // The length comes from the packet itself: 32 words give 2 x 32 + 8 = 72 bytes. A negative
    // count is treated as no packet, and `size` is then left untouched, so callers start it at 0.
    const int32_t words = geti32(p + 4);
    if (words < 0) return nullptr;
    *size = static_cast<size_t>(2 * int64_t{words} + 8);
    return p;
}

// Layout of the JPEG packet (little-endian): u16 type 2, u16 subtype 12,
// i32 words (the packet holds 2 x words + 8 bytes), u16 quality at byte 10,
// u16 table kind at byte 14 (0 default tables, 1 the luminance table, 2
// both tables), the table bytes (quantisers 1 to 255, row-major) from
// byte 72.
constexpr size_t kPacketQuality = 10, kPacketTableKind = 14;

// On success the TRVN record takes over `packet`, which must come from malloc because it is
// released with free; the previous packet is freed. On a return of 1 the caller still owns it.
int adopt(RFILE *h, unsigned char *packet, size_t size) {
    if (!trv_is_trvn_handle(h) || size < 8) return 1;
    TrvnSpecs *s = trv_specs(h);
    std::free(s->jpeg_packet);
    s->jpeg_packet = packet;
    uint8_t *hd = s->header->bytes;
    // The header's total counts 16-bit words with the packet's first 8 bytes included, hence the
    // extra 4: a packet of 72 bytes announces 32 words and adds 36.
    put32(hd + kPacketWords, static_cast<uint32_t>(geti32(hd + kPacketWords) + geti32(packet + 4) + 4));
    return 0;
}

// A handle of another format: "does not follow the TRVN standard".
int refuse_other_format(RFILE *h) { return h != nullptr ? RKL_RAISE(h, RKL_BADFORMAT, "TRVN") : 1; }

// Fits the quality into the packet's 16-bit field: 70000 is stored as 65535 and -5 as 0.
uint32_t packet_quality(int quality) { return static_cast<uint32_t>(std::clamp(quality, 0, 0xFFFF)); }

// Tables of the packet (kind 1: luminance, 2: both).  A packet too short for
// the tables its kind announces gives none.
uint32_t load_tables(RFILE *h, uint32_t *base_tables) {
    size_t size = 0;
    const unsigned char *packet = packet_of(h, &size);
    if (packet == nullptr) return 0;
    quandor::bytes::ByteReader reader(packet, size);
    reader.skip(kPacketTableKind);
    const int kind = reader.u16();
    // A packet that ends before byte 16 has no table kind and gives no tables.
    if (!reader.ok()) return 0;
    // Kind 1 needs 72 + 64 = 136 bytes and kind 2 needs 72 + 128 = 200. The returned bits tell
    // which tables were filled; with 0, `base_tables` is untouched.
    if (kind == 1 && size >= kTrvnJpegPacketBytes + 64) {
        for (int i = 0; i < 64; ++i) base_tables[i] = packet[kTrvnJpegPacketBytes + i];
        return kJpegLumFromFile;
    }
    if (kind == 2 && size >= kTrvnJpegPacketBytes + 128) {
        for (int i = 0; i < 128; ++i) base_tables[i] = packet[kTrvnJpegPacketBytes + i];
        return kJpegLumFromFile | kJpegChromFromFile;
    }
    return 0;
}

// Updates an existing packet in place. Without a packet, or with one shorter than 12 bytes,
// nothing is stored and no error is raised.
void store_quality(RFILE *h, int quality) {
    size_t size = 0;
    unsigned char *packet = packet_of(h, &size);
    if (packet != nullptr && size >= kPacketQuality + 2)
        put16(packet + kPacketQuality, packet_quality(quality));
}

// A packet with the quality and table kind 0 (default tables), zeros to 72
// bytes; its words and 4 are added to the header's packet words.
int ensure_packet(RFILE *h, int quality) {
    // Only a TRVN file has a JPEG packet: a handle of another format is refused.
    if (!trv_is_trvn_handle(h)) return refuse_other_format(h);
    size_t size = 0;
    // An existing packet is kept as it is, its quality included; the argument matters just for a
    // new one.
    if (packet_of(h, &size) != nullptr) return 0;
    // The fields written here take 16 bytes, which puts the quality at byte 10 and the table kind
    // at byte 14, where store_quality and load_tables expect them.
    quandor::bytes::ByteWriter writer;
    writer.u16(2);
    writer.u16(12);
    writer.i32(kTrvnJpegPacketWords);
    writer.u16(0);
    writer.u16(static_cast<uint16_t>(packet_quality(quality)));
    writer.u16(0);
    writer.u16(0);
    writer.data().resize(kTrvnJpegPacketBytes, 0);
    // The packet needs its own malloc block: the writer's storage ends with this function, and the
    // TRVN record releases its packet with free.
    auto *created = static_cast<unsigned char *>(quandor::sys::fail::malloc(kTrvnJpegPacketBytes));
    if (created == nullptr) return RKL_RAISE(h, RKL_MALLOC, "trv_init_jpeg_tables");
    std::memcpy(created, writer.data().data(), kTrvnJpegPacketBytes);
    if (adopt(h, created, kTrvnJpegPacketBytes) != 0) {
        std::free(created);
        return RKL_RAISE(h, RKL_MALLOC, "trv_init_jpeg_tables");
    }
    return 0;
}

// Clears the word total in the header; the packet in memory stays with the TRVN record.
void drop_catalog(RFILE *h) {
    if (h == nullptr || h->standard != 0 || h->specs == nullptr) return;
    put32(trv_hdr(h) + kPacketWords, 0);
}

int data_type(RFILE *h) {
    return (h != nullptr && h->standard == 0 && h->specs != nullptr) ? trv_specs(h)->spec_dtype : h->dtype;
}

// The functions are matched to the struct's members by position, so their order here must follow
// its declaration.
const RasterJpegFileAccess kAccess = {load_tables, store_quality, ensure_packet, drop_catalog, data_type};

// Falls back to 15 when the packet is missing, shorter than 12 bytes or holds 0, so a quality
// clamped to 0 on storing reads back as 15.
int quality_of_packet(RFILE *h) {
    size_t size = 0;
    const unsigned char *p = packet_of(h, &size);
    if (p == nullptr || size < 12) return 15;
    const int q = get16(p + 10);
    return q > 0 ? q : 15;
}

// Ends the driver connection unless the handle keeps it.
int end_connection(RFILE *h) {
    // With either flag set the connection stays up for the next request, and that counts as
    // success.
    if (h->codec_flags & (kCodecKeepForTiles | kCodecOn)) return 0;
    return rkl_jpeg_disconnect(h);
}

// Unlike end_connection this disconnects whatever the keep flags say, so a connection is not
// carried over from a failed request.
int codec_failure(RFILE *h, int rc, const char *note) {
    rkl_print_codec_error(rc);
    RKL_RAISE(h, RKL_JPEGHW2, note);
    rkl_jpeg_disconnect(h);
    return 1;
}

// Request shape for the handle's data type and access.
bool request_shape(RFILE *h, int count, unsigned char **planes, int *colour, int *layout, bool decompress) {
    const int dt = trv_specs(h)->spec_dtype;
    const bool interleaved = (h->flags & kFlagInterleaving) != 0;
    // The first match wins. Type 31 with the interleaving flag is one RGB buffer whatever `count`
    // says; without the flag it takes three planes. Decoding with fewer planes puts interleaved
    // RGB into planes[0], 3 bytes a pixel, while compressing with fewer treats planes[0] as grey.
    if (dt == 32) {
        *colour = kJpegColourCmyk;
        *layout = kJpegLayoutInterleaved;
    } else if (dt == 31 && interleaved) {
        *colour = kJpegColourRgb;
        *layout = kJpegLayoutInterleaved;
    } else if (dt == 31 && count >= 3) {
        *colour = kJpegColourRgb;
        *layout = kJpegLayoutPlanes;
        // The driver gets all three planes, so a missing one is refused. trv_jpeg_get_tile
        // substitutes a temporary buffer before it gets this far.
        if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr) return false;
    } else if (dt == 31 && decompress) {
        *colour = kJpegColourRgb;
        *layout = kJpegLayoutInterleaved;
    } else {
        *colour = kJpegColourGrey;
        *layout = kJpegLayoutInterleaved;
    }
    return planes[0] != nullptr;
}

}  // namespace

void trv_install_jpeg_access() { set_jpeg_file_access(&kAccess); }

// Sets up a handle with the caller's quality, where 0 selects 15. A repeated call reuses the
// record and the open codec.
int trv_jpeg_setup(RFILE *h, int quality) {
    if (!trv_is_trvn_handle(h)) return refuse_other_format(h);
    // JPEG codes blocks of 8 x 8 pixels, so the sides of an untiled image must divide by 8: 104
    // passes, 100 is refused. With tiling on, the sides are not tested here.
    if (!(h->flags & kFlagTiled)) {
        if (h->xsize % 8 != 0) return RKL_RAISE(h, RKL_BADFIELD, "JPEG xsize must be multiple of 8");
        if (h->ysize % 8 != 0) return RKL_RAISE(h, RKL_BADFIELD, "JPEG ysize must be multiple of 8");
    }
    trv_install_jpeg_access();
    if (h->jpeg == nullptr) {
        h->jpeg = rkl_jpeg_new_record(0);
        if (h->jpeg == nullptr) return RKL_RAISE(h, RKL_MALLOC, "trv_jpeg_setup");
    }
    RasterJpegPacket *jpeg = record(h);
    if (!(h->codec_flags & kCodecOpen)) {
        const int rc = rkl_codec_open(&jpeg->codec);
        if (rc != 0) {
            rkl_print_codec_error(rc);
            return RKL_RAISE(h, RKL_JPEGHW3, "trv_jpeg_setup");
        }
        h->codec_flags |= kCodecOpen;
        // The open only proves that the driver is there.
        if (!(h->codec_flags & kCodecOn)) rkl_jpeg_disconnect(h);
    }
    if (trv_init_jpeg_tables(jpeg, h) != 0) return 1;
    // The low byte of `jmode` is kept; the bits above it are replaced by the direction that
    // follows from the open mode.
    jpeg->jmode = (jpeg->jmode & 0xFFu) | (h->open_mode == kModeRead ? kJpegModeDecompress : kJpegModeCompress);
    trv_set_jpeg_quality(jpeg, quality != 0 ? quality : 15, h);
    return 0;
}

// Counterpart of trv_jpeg_setup that takes the quality from the file's packet and does not test
// the sides. kTrvFlagJpegReady is set after the other steps have succeeded.
int trv_jpeg_open_setup(RFILE *h) {
    if (!trv_is_trvn_handle(h)) return refuse_other_format(h);
    trv_install_jpeg_access();
    if (h->jpeg == nullptr) {
        h->jpeg = rkl_jpeg_new_record(0);
        if (h->jpeg == nullptr) return RKL_RAISE(h, RKL_MALLOC, "trv_jpeg_open_setup");
    }
    RasterJpegPacket *jpeg = record(h);
    if (!(h->codec_flags & kCodecOpen)) {
        const int rc = rkl_codec_open(&jpeg->codec);
        if (rc != 0) {
            rkl_print_codec_error(rc);
            return RKL_RAISE(h, RKL_JPEGHW3, "trv_jpeg_open_setup");
        }
        h->codec_flags |= kCodecOpen;
        if (!(h->codec_flags & kCodecOn)) rkl_jpeg_disconnect(h);
    }
    // Taken before the tables are set up, so that the value handed to trv_set_jpeg_quality is the
    // one the packet held on entry.
    const int quality = quality_of_packet(h);
    if (trv_init_jpeg_tables(jpeg, h) != 0) return 1;
    jpeg->jmode = (jpeg->jmode & 0xFFu) | ((h->open_mode & kModeWrite) ? kJpegModeCompress : kJpegModeDecompress);
    trv_set_jpeg_quality(jpeg, quality, h);
    h->flags |= kTrvFlagJpegReady;
    return 0;
}

// Switches the record between compressing and decoding. A call for the direction already set
// returns at once and leaves collected lines alone; other mode values are ignored with success.
int trv_check_jpeg(RFILE *h, uint32_t mode) {
    if (mode != kJpegModeCompress && mode != kJpegModeDecompress) return 0;
    if (!trv_is_trvn_handle(h)) return refuse_other_format(h);
    RasterJpegPacket *jpeg = record(h);
    if (jpeg == nullptr) return RKL_RAISE(h, RKL_JPEGHW3, "trv_check_jpeg");
    if (jpeg->jmode & mode) return 0;
    jpeg->jmode = (jpeg->jmode & ~(kJpegModeCompress | kJpegModeDecompress)) | mode;
    // A decoded or collected image of the other direction is dropped.
    std::free(jpeg->image);
    jpeg->image = nullptr;
    // Size 0 also lifts the -1 mark of a failed decode, so lines can be tried again after a change
    // of direction.
    jpeg->image_size = 0;
    trv_set_jpeg_quality(jpeg, quality_of_packet(h), h);
    if (trv_prepare_driver(h, jpeg, mode == kJpegModeCompress ? 1 : 2) != 0) return 1;
    return mode == kJpegModeCompress ? trv_jpeg_prepare_block(h) : 0;
}

int trv_jpeg_prepare_block(RFILE *h) {
    if (!trv_is_trvn_handle(h)) return refuse_other_format(h);
    RasterJpegPacket *jpeg = record(h);
    if (jpeg == nullptr) return RKL_RAISE(h, RKL_MALLOC, "trv_jpeg_prepare_block");
    const int dt = trv_specs(h)->spec_dtype;
    // For 64 x 64 pixels of one band the result is 4096 + 16 + 2048 = 6160 bytes, for three bands
    // (4096 + 16) x 3 + 2048 = 14384.
    int64_t size = int64_t{h->xsize} * h->ysize + 16;
    if (is_three_band_type(dt)) size *= 3;
    if (is_four_band_type(dt)) size *= 4;
    // Room for the stream's markers, tables and Huffman codes: without it
    // small images and tiles do not fit their own compressed stream.
    size += kStreamHeaderRoom;
    if (size <= 0 || size > INT_MAX) return RKL_RAISE(h, RKL_BADSIZE, "trv_jpeg_prepare_block");
    // `data_capacity` is the room behind the first `data_used` bytes, so their sum is the usable
    // extent of the buffer. A buffer that is large enough is reused with its used part intact; a
    // new one starts with both at 0.
    if (jpeg->data == nullptr || jpeg->data_capacity + jpeg->data_used < size) {
        std::free(jpeg->data);
        jpeg->data = static_cast<unsigned char *>(quandor::sys::fail::malloc(static_cast<size_t>(size)));
        jpeg->data_capacity = 0;
        jpeg->data_used = 0;
        if (jpeg->data == nullptr) return RKL_RAISE(h, RKL_MALLOC, "trv_jpeg_prepare_block");
    }
    jpeg->data_capacity = static_cast<int32_t>(size - jpeg->data_used);
    // A driver that is already connected is prepared again here; otherwise trv_jpeg_compress does
    // it just before its request.
    if ((h->codec_flags & kCodecOn) && trv_prepare_driver(h, jpeg, 1) != 0) return 1;
    return 0;
}

namespace {

// Whether `pixels` pixels can come out of `stored` bytes of JPEG data.  A
// Huffman-coded stream spends at least two bits (DC difference and end of
// block) on every 8 x 8 block of its first component, so it never holds more
// than 256 pixels a byte; the slack covers the blocks of tiny images.  A
// larger declared size is a damaged header and is refused before the
// decoded image is allocated.
bool stream_can_hold(int64_t stored, int64_t pixels) { return pixels <= stored * 256 + 4096; }

// Reads `size` compressed bytes at the stream position into `data`.
int read_block_bytes(RFILE *h, int64_t size) {
    RasterJpegPacket *jpeg = record(h);
    if (size <= 0 || size > INT_MAX - 8) return RKL_RAISE(h, RKL_READFAIL, "trv_jpeg_read_block");
    // Rounds to a multiple of 4 with 4 to 7 spare bytes: 100 becomes 104 and 101 becomes 108. The
    // limit above keeps the result within 32 bits.
    const int64_t buffer = (size + 7) & ~int64_t{3};
    if (jpeg->data == nullptr || jpeg->data_capacity < buffer || jpeg->data_capacity < 8) {
        std::free(jpeg->data);
        jpeg->data = static_cast<unsigned char *>(quandor::sys::fail::malloc(static_cast<size_t>(buffer)));
        jpeg->data_capacity = jpeg->data != nullptr ? static_cast<int32_t>(buffer) : 0;
        jpeg->data_used = 0;
        if (jpeg->data == nullptr) return RKL_RAISE(h, RKL_MALLOC, "trv_jpeg_read_block");
    }
    // Reading fills the buffer from its front, not from behind `data_used` as compression does. A
    // short read is an error.
    if (h->io_read(jpeg->data, 1, static_cast<size_t>(size), h->stream) != static_cast<size_t>(size))
        return RKL_RAISE(h, RKL_READFAIL, "trv_jpeg_read_block");
    // Pads the whole rest of the buffer with 0xFF, which JPEG permits as fill before a marker.
    // `data_size` then covers the padding too, so after a read it is the buffer's size and not the
    // length of the stored stream.
    std::memset(jpeg->data + size, 0xFF, static_cast<size_t>(jpeg->data_capacity - size));
    jpeg->data_size = jpeg->data_capacity;
    return 0;
}

// Puts the stream back where it was, or at the start if the position could not be told. Callers
// treat a negative result as a failure.
int64_t file_length(RFILE *h) {
    const int64_t here = h->io_tell(h->stream);
    if (h->io_seek(h->stream, 0, 2) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, here < 0 ? 0 : here, 0);
    return end;
}

}  // namespace

// Everything from the end of the header to the end of the file is taken as the image's stream.
// This moves the stream position, so trv_jpeg_get_line saves and restores it.
int trv_jpeg_read_block(RFILE *h) {
    const int64_t start = image_data_start(h);
    const int64_t end = file_length(h);
    if (end < 0 || end <= start) return RKL_RAISE(h, RKL_READFAIL, "trv_jpeg_read_block");
    if (h->io_seek(h->stream, start, 0) != 0) return RKL_RAISE(h, RKL_READFAIL, "trv_jpeg_read_block");
    return read_block_bytes(h, end - start);
}

int trv_jpeg_compress(RFILE *h, int count, unsigned char **planes) {
    RasterJpegPacket *jpeg = record(h);
    int colour, layout;
    if (!request_shape(h, count, planes, &colour, &layout, false))
        return RKL_RAISE(h, RKL_NOOUTBUF, "trv_jpeg_compress");
    // A connection marked as on is used as it stands; otherwise the driver is prepared for this
    // request and end_connection may drop it afterwards.
    if (!(h->codec_flags & kCodecOn) && trv_prepare_driver(h, jpeg, 1) != 0) return 1;
    uint32_t result[2] = {0, 0};
    const int rc = rkl_codec_compress(&jpeg->codec, colour, layout, h->xsize, h->ysize, planes[0],
                                      layout == kJpegLayoutPlanes ? planes[1] : nullptr,
                                      layout == kJpegLayoutPlanes ? planes[2] : nullptr, jpeg->data + jpeg->data_used,
                                      jpeg->data_capacity, jpeg->driver_arg, result);
    if (rc != 0) return codec_failure(h, rc, "trv_jpeg_compress");
    // The reported length is capped at the room given to the driver, so the callers' write from
    // `data + data_used` stays inside the buffer.
    jpeg->data_size = static_cast<int32_t>(std::min<uint32_t>(result[1], static_cast<uint32_t>(jpeg->data_capacity)));
    if (end_connection(h) != 0) return RKL_RAISE(h, RKL_JPEGHW2, "trv_jpeg_compress");
    return 0;
}

int trv_jpeg_decompress(RFILE *h, int count, unsigned char **planes) {
    RasterJpegPacket *jpeg = record(h);
    int colour, layout;
    if (!request_shape(h, count, planes, &colour, &layout, true))
        return RKL_RAISE(h, RKL_NOOUTBUF, "trv_jpeg_decompress");
    if (!(h->codec_flags & kCodecOn) && trv_prepare_driver(h, jpeg, 2) != 0) return 1;
    uint32_t result[2] = {0, 0};
    const int rc = rkl_codec_decompress(&jpeg->codec, colour, layout, h->xsize, h->ysize, planes[0],
                                        layout == kJpegLayoutPlanes ? planes[1] : nullptr,
                                        layout == kJpegLayoutPlanes ? planes[2] : nullptr, jpeg->data,
                                        jpeg->data_size, jpeg->driver_arg, result);
    if (rc != 0) return codec_failure(h, rc, "trv_jpeg_decompress");
    const int closed = end_connection(h);
    if (closed != 0) {
        // The disconnect's own code becomes the last error. trv_jpeg_get_line raises its general
        // read error just when none is set, so this code survives.
        h->last_error = static_cast<uint32_t>(closed);
        return 1;
    }
    return 0;
}

// Returns xsize, or 0 on failure. The line is chosen by `cur_line`, which is not advanced here,
// and bands with a null plane pointer are skipped.
int trv_jpeg_get_line(RFILE *h, int count, void **planes) {
    RasterJpegPacket *jpeg = record(h);
    if (jpeg == nullptr) return RKL_RAISE_R(h, RKL_JPEGHW3, "trv_jpeg_get_line", 0);
    const int dt = trv_specs(h)->spec_dtype;
    const int64_t plane = int64_t{h->xsize} * h->ysize;
    const int bands = bands_of(dt);
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "trv_jpeg_get_line", 0);
    // A block that did not decode fails every later line at once.
    if (jpeg->image == nullptr && jpeg->image_size < 0)
        return RKL_RAISE_R(h, RKL_READFAIL, "trv_jpeg_get_line", 0);
    // The first line asked for reads and decodes the whole image; later lines are plain copies
    // that do not touch the stream.
    if (jpeg->image == nullptr) {
        const int64_t here = h->io_tell(h->stream);
        const int rc = trv_jpeg_read_block(h);
        h->io_seek(h->stream, here < 0 ? 0 : here, 0);
        if (rc != 0) {
            jpeg->image_size = -1;
            return 0;
        }
        const int64_t bytes = plane * bands + 12;
        if (bytes > INT_MAX) return RKL_RAISE_R(h, RKL_BADSIZE, "trv_jpeg_get_line", 0);
        if (!stream_can_hold(jpeg->data_size, plane)) {
            jpeg->image_size = -1;
            return RKL_RAISE_R(h, RKL_READFAIL, "trv_jpeg_get_line: image larger than its data", 0);
        }
        jpeg->image = static_cast<unsigned char *>(quandor::sys::fail::malloc(static_cast<size_t>(bytes)));
        // Running out of memory does not set the -1 mark, so the next line tries the decode again.
        if (jpeg->image == nullptr) return RKL_RAISE_R(h, RKL_MALLOC, "trv_jpeg_get_line", 0);
        jpeg->image_size = static_cast<int32_t>(bytes);
        unsigned char *p[3] = {jpeg->image, jpeg->image + plane, jpeg->image + 2 * plane};
        // Three-band data is decoded into three planes one after another.
        const uint32_t keep = h->flags & kFlagInterleaving;
        // With the flag off, request_shape chooses the planar layout that the copies below rely
        // on, whatever layout the handle asks for. The flag is put back before the result is
        // looked at.
        h->flags &= ~kFlagInterleaving;
        const int failed = trv_jpeg_decompress(h, dt == 31 ? 3 : 1, p);
        h->flags |= keep;
        if (failed != 0) {
            std::free(jpeg->image);
            jpeg->image = nullptr;
            jpeg->image_size = -1;
            if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, "trv_jpeg_get_line");
            return 0;
        }
    }
    const int64_t x = h->xsize, y = h->cur_line;
    if (dt == 32) {
        if (planes[0] != nullptr) std::memcpy(planes[0], jpeg->image + 4 * x * y, static_cast<size_t>(4 * x));
    } else {
        for (int b = 0; b < (dt == 31 ? std::min(count, 3) : 1); ++b)
            if (planes[b] != nullptr)
                std::memcpy(planes[b], jpeg->image + b * plane + x * y, static_cast<size_t>(x));
    }
    return h->xsize;
}

// Stores a line at the place given by `cur_line`. Lines may come in any order except that line
// ysize - 1 must be last, because its arrival compresses and writes the image.
int trv_jpeg_put_line(RFILE *h, int count, void **planes) {
    RasterJpegPacket *jpeg = record(h);
    if (jpeg == nullptr) return RKL_RAISE_R(h, RKL_JPEGHW3, "trv_jpeg_put_line", 0);
    const int dt = trv_specs(h)->spec_dtype;
    const int64_t x = h->xsize, plane = x * h->ysize;
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "trv_jpeg_put_line", 0);
    if (jpeg->data == nullptr || jpeg->data_capacity <= 0) {
        if (trv_jpeg_prepare_block(h) != 0) return 0;
    }
    const int bands = bands_of(dt);
    if (jpeg->image == nullptr) {
        const int64_t bytes = plane * bands;
        if (bytes <= 0 || bytes > INT_MAX) return RKL_RAISE_R(h, RKL_BADSIZE, "trv_jpeg_put_line", 0);
        // The memory is zeroed, so lines or bands that were not supplied are compressed as 0.
        jpeg->image = static_cast<unsigned char *>(quandor::sys::fail::calloc(1, static_cast<size_t>(bytes)));
        if (jpeg->image == nullptr) return RKL_RAISE_R(h, RKL_MALLOC, "trv_jpeg_put_line", 0);
        jpeg->image_size = static_cast<int32_t>(bytes);
    }
    const int64_t y = h->cur_line;
    if (dt == 32) {
        if (planes[0] != nullptr) std::memcpy(jpeg->image + 4 * x * y, planes[0], static_cast<size_t>(4 * x));
    } else {
        for (int b = 0; b < (dt == 31 ? std::min(count, 3) : 1); ++b)
            if (planes[b] != nullptr) std::memcpy(jpeg->image + b * plane + x * y, planes[b], static_cast<size_t>(x));
    }
    if (y != h->ysize - 1) return h->xsize;
    // The last line: compress the collection and write it.  On a failure
    // the collection is kept so that close reports the lost image.
    unsigned char *p[3] = {jpeg->image, jpeg->image + plane, jpeg->image + 2 * plane};
    const uint32_t keep = h->flags & kFlagInterleaving;
    h->flags &= ~kFlagInterleaving;
    const int failed = trv_jpeg_compress(h, dt == 31 ? 3 : 1, p);
    h->flags |= keep;
    if (failed != 0) {
        if (h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, "trv_jpeg_put_line");
        return 0;
    }
    const size_t n = static_cast<size_t>(jpeg->data_size);
    // The stream is written at the current position; the caller must have placed it there.
    if (h->io_write(jpeg->data + jpeg->data_used, 1, n, h->stream) != n)
        return RKL_RAISE_R(h, RKL_WRITEFAIL, "trv_jpeg_put_line", 0);
    // Dropping the collection marks the image as written: trv_jpeg_close_check takes one that is
    // still there for lost data.
    std::free(jpeg->image);
    jpeg->image = nullptr;
    jpeg->image_size = 0;
    return h->xsize;
}

// Reads one tile of `stored` bytes at the current stream position, with xsize and ysize as the
// tile's sides. The interleaving flag is not cleared as it is for lines, so the tile arrives in
// the handle's own layout. Returns the pixel count, or 0 on failure.
int trv_jpeg_get_tile(RFILE *h, int count, void **planes, int64_t stored) {
    RasterJpegPacket *jpeg = record(h);
    if (jpeg == nullptr) return RKL_RAISE_R(h, RKL_JPEGHW3, "trv_jpeg_get_tile", 0);
    if (trv_check_jpeg(h, kJpegModeDecompress) != 0) return 0;
    // A stored size beyond the file is refused before anything is allocated.
    const int64_t here = h->io_tell(h->stream), end = file_length(h);
    // At position 1000 of a 1500-byte file, for instance, a stored size above 500 is refused.
    if (stored <= 0 || here < 0 || end < 0 || stored > end - here)
        return RKL_RAISE_R(h, RKL_READFAIL, "trv_jpeg_get_tile", 0);
    const int64_t pixels = int64_t{h->xsize} * h->ysize;
    if (!stream_can_hold(stored, pixels))
        return RKL_RAISE_R(h, RKL_READFAIL, "trv_jpeg_get_tile: tile larger than its data", 0);
    if (read_block_bytes(h, stored) != 0) return 0;
    const int dt = trv_specs(h)->spec_dtype;
    unsigned char *p[3] = {static_cast<unsigned char *>(planes[0]), count > 1 ? static_cast<unsigned char *>(planes[1]) : nullptr,
                           count > 2 ? static_cast<unsigned char *>(planes[2]) : nullptr};
    const bool interleaved = (h->flags & kFlagInterleaving) != 0;
    if (dt == 31 && interleaved && (h->flags & kFlagFourByteInterleave)) {
        // Decode 3-byte pixels, then spread them to 4 bytes from the end.
        if (trv_jpeg_decompress(h, 1, p) != 0) return 0;
        // Source and target share one buffer, which must hold 4 bytes a pixel. Going forwards,
        // clearing byte 3 for pixel 0 would destroy the first byte of pixel 1. Within a pixel the
        // order counts too: pixel 2 moves bytes 8, 7, 6 to 10, 9, 8, so byte 8 must be read before
        // it is overwritten.
        for (int64_t i = pixels - 1; i >= 0; --i) {
            p[0][4 * i + 3] = 0;
            p[0][4 * i + 2] = p[0][3 * i + 2];
            p[0][4 * i + 1] = p[0][3 * i + 1];
            p[0][4 * i] = p[0][3 * i];
        }
        return static_cast<int>(pixels);
    }
    if (dt == 31 && !interleaved && (p[0] == nullptr || p[1] == nullptr || p[2] == nullptr)) {
        // A single band of three-band data: decode all three into a temporary.
        const int64_t bytes = pixels * 3 + 16;
        // `aux_owned` is the size of a buffer the handle owns; 0 means that the current buffer
        // must not be freed here, just replaced. A large enough buffer is reused for the next
        // tile.
        if (h->aux_buffer == nullptr || h->aux_owned < bytes) {
            if (h->aux_owned != 0) std::free(h->aux_buffer);
            h->aux_buffer = quandor::sys::fail::malloc(static_cast<size_t>(bytes));
            h->aux_owned = h->aux_buffer != nullptr ? static_cast<int32_t>(bytes) : 0;
            if (h->aux_buffer == nullptr) return RKL_RAISE_R(h, RKL_MALLOC, "trv_jpeg_get_tile", 0);
        }
        auto *aux = static_cast<unsigned char *>(h->aux_buffer);
        unsigned char *t[3] = {aux, aux + pixels, aux + 2 * pixels};
        if (trv_jpeg_decompress(h, 3, t) != 0) return 0;
        for (int b = 0; b < 3; ++b)
            if (p[b] != nullptr) std::memcpy(p[b], t[b], static_cast<size_t>(pixels));
        return static_cast<int>(pixels);
    }
    if (trv_jpeg_decompress(h, count, p) != 0) return 0;
    return static_cast<int>(pixels);
}

// Compresses one tile and writes it at the current stream position. The compressed length stays in
// the record's `data_size`; the return value is the pixel count, or 0 on failure.
int trv_jpeg_put_tile(RFILE *h, int count, void **planes) {
    RasterJpegPacket *jpeg = record(h);
    if (jpeg == nullptr) return RKL_RAISE_R(h, RKL_JPEGHW3, "trv_jpeg_put_tile", 0);
    if (trv_check_jpeg(h, kJpegModeCompress) != 0) return 0;
    // Needed even after trv_check_jpeg, which returns early when the direction is unchanged and
    // then does not fit the buffer to this tile.
    if (trv_jpeg_prepare_block(h) != 0) return 0;
    unsigned char *p[3] = {static_cast<unsigned char *>(planes[0]), count > 1 ? static_cast<unsigned char *>(planes[1]) : nullptr,
                           count > 2 ? static_cast<unsigned char *>(planes[2]) : nullptr};
    if (trv_jpeg_compress(h, count, p) != 0) {
        if (h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, "trv_jpeg_put_tile");
        return 0;
    }
    const size_t n = static_cast<size_t>(jpeg->data_size);
    if (h->io_write(jpeg->data + jpeg->data_used, 1, n, h->stream) != n)
        return RKL_RAISE_R(h, RKL_WRITEFAIL, "trv_jpeg_put_tile", 0);
    return h->xsize * h->ysize;
}

void trv_jpeg_close_check(RFILE *h) {
    RasterJpegPacket *jpeg = record(h);
    // A collection still present in compress mode means that the last line did not arrive, or that
    // compressing or writing it failed.
    if (jpeg == nullptr || !writable(h) || !(jpeg->jmode & kJpegModeCompress) || jpeg->image == nullptr) return;
    if (h->flags & kFlagTiled) return;
    // Lines were collected but the image was never compressed and written.
    RKL_RAISE(h, RKL_WRITEFAIL, "JPEG image incomplete at close: no image data written");
}

// Transfers one line of interleaved pixels through the line functions, which hold type 31 as
// planes. Other types need no rearranging and are passed straight on.
int trv_jpeg_interleaved(RFILE *h, void *pixels, bool write) {
    const int dt = trv_specs(h)->spec_dtype;
    const uint32_t mode = write ? kJpegModeCompress : kJpegModeDecompress;
    if (trv_check_jpeg(h, mode) != 0) return 0;
    void *one[1] = {pixels};
    if (dt != 31) return write ? trv_jpeg_put_line(h, 1, one) : trv_jpeg_get_line(h, 1, one);
    const int64_t x = h->xsize;
    const int step = (h->flags & kFlagFourByteInterleave) ? 4 : 3;
    auto *px = static_cast<unsigned char *>(pixels);
    std::vector<unsigned char> planes;
    try {
        // A failed allocation becomes an error on the handle and a return of 0, so no exception
        // leaves this function.
        planes.assign(static_cast<size_t>(3 * x), 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "trv_jpeg_interleaved", 0);
    }
    void *three[3] = {planes.data(), planes.data() + x, planes.data() + 2 * x};
    if (write) {
        // In a line of 16 pixels, band 1 of pixel 5 goes from px[3 x 5 + 1] = px[16] to planes[16
        // + 5] = planes[21]. With 4-byte pixels the fourth byte is skipped.
        for (int64_t i = 0; i < x; ++i)
            for (int k = 0; k < 3; ++k) planes[static_cast<size_t>(k * x + i)] = px[step * i + k];
        return trv_jpeg_put_line(h, 3, three);
    }
    const int r = trv_jpeg_get_line(h, 3, three);
    if (r == 0) return 0;
    for (int64_t i = 0; i < x; ++i) {
        for (int k = 0; k < 3; ++k) px[step * i + k] = planes[static_cast<size_t>(k * x + i)];
        // The fourth byte belongs to no band and is cleared, as in trv_jpeg_get_tile.
        if (step == 4) px[4 * i + 3] = 0;
    }
    return r;
}
