// JPEG codec bridge and the per-handle JPEG record.
//
// JPEG data of TRVN images (data types 30 to 32) and of the tile compression
// exports goes through a codec driver: an object opened by name with an open
// block (type "trvc", handler "JPEG", mode 1 compress or 2 decompress) that
// takes five requests: compress one image, decompress one image, start,
// stop, and load the quantisation tables.  The bridge functions rkl_codec_*
// wrap those requests and report the bridge numbers below (0 = success).
// The driver built into the library codes baseline JPEG through libjpeg; a
// different driver can be installed for tests (set_codec_driver_factory).
//
// The JPEG record (RasterJpegPacket) carries the quality, the base
// quantisation tables (JPEG Annex K by default, or those of the file's JPEG
// packet) and the 512-byte table block computed from them
// (trv_jpeg_tables), which the driver receives with the table request.
//
// The file's JPEG packet and its layout belong to the format (TRVN,
// formats/trvn/trvn_jpeg.cpp); the record reaches it through
// RasterJpegFileAccess, which the format installs.
#pragma once

#include "rastkit/src/core/codec_services.h"

#include <cstddef>
#include <cstdint>

// ---- bridge numbers (results of the rkl_codec_ functions) -------------------
constexpr int kCodecOk = 0;
constexpr int kCodecNotOwner = 215;      // (driver) the process does not own the codec
constexpr int kCodecInvalid = 216;       // the driver cannot be opened / no record
constexpr int kCodecFailed = 217;        // a request or the close of the driver failed
constexpr int kCodecInUse = 218;         // (driver)
constexpr int kCodecModeFailed = 223;    // switching the driver's mode failed
constexpr int kCodecTimedOut = 224;      // (driver)
constexpr int kCodecBusy = 226;          // (driver)
constexpr int kCodecUnsupported = 227;   // colour / layout of a request not supported
constexpr int kCodecNoMemory = 231;      // a record or buffer could not be allocated

// Driver modes: kCodecCompress, kCodecDecompress (core/codec_services.h).

// Colour and layout of a request.
constexpr int kJpegColourGrey = 0, kJpegColourCmyk = 1, kJpegColourRgb = 2;
constexpr int kJpegLayoutInterleaved = 1, kJpegLayoutPlanes = 2;

// jmode bits of the JPEG record.
constexpr uint32_t kJpegModeCompress = 0x80000000u, kJpegModeDecompress = 0x40000000u;
constexpr uint32_t kJpegLumFromFile = 0x1, kJpegChromFromFile = 0x2;

// Request numbers of the driver protocol (kept for traces and fakes).
constexpr uint32_t kDriverMsgCompress = 0x6001, kDriverMsgDecompress = 0x6002, kDriverMsgStart = 0x6003,
                   kDriverMsgStop = 0x6004, kDriverMsgTables = 0x6008;

// Open block handed to the driver (24 bytes).
struct RasterCodecOpenBlock {
    uint32_t size;          // 24
    uint32_t type_code;     // "trvc" in memory order
    uint32_t handler_code;  // "JPEG" in memory order
    uint32_t version;       // 0
    uint32_t mode;          // kCodecCompress or kCodecDecompress
    uint32_t error;         // 0
};

namespace rastkit {
class CodecDriver;
}

// An open driver connection: allocated by rkl_codec_open, freed by
// rkl_codec_close.
struct RasterCodec {
    rastkit::CodecDriver *driver;  // null after a failed reopen
    RasterCodecOpenBlock open;
};

// The last request of a JPEG record.
struct RasterJpegRequest {
    int32_t colour;             // kJpegColour*
    int32_t layout;             // kJpegLayout*
    int32_t width;
    int32_t height;
    unsigned char *planes[3];
    uint32_t result[2];         // [1]: compressed or produced byte count
};

// The handle's `jpeg` record.
struct RasterJpegPacket {
    uint32_t jmode;             // kJpegModeCompress or kJpegModeDecompress, plus kJpeg*FromFile
    int32_t data_capacity;      // size of `data`
    int32_t data_used;
    int32_t image_size;         // size of `image`
    int32_t data_size;          // compressed bytes in `data`
    RasterCodec **codec_ref;    // &codec
    RasterCodec *codec;         // open driver record, or null
    int32_t jquality;
    uint32_t driver_arg;        // 1000; passed to compress / decompress, unused there
    unsigned char *data;        // compressed block (malloc)
    unsigned char *image;       // decoded or collected image (malloc)
    uint32_t base_tables[128];  // luminance (64) then chrominance (64), row-major
    int16_t driver_tables[256]; // the table block of the table request
    RasterJpegRequest request;
};

// The file's side of the record.  A format that keeps the quality and the
// base tables in a packet of its files (TRVN) installs this access; the
// packet's layout is the format's business.
struct RasterJpegFileAccess {
    // Copies the base tables the handle's packet holds into `base_tables`
    // (luminance 64, then chrominance 64); returns the kJpeg*FromFile bits
    // of the tables it copied (0: none, the defaults stay).
    uint32_t (*load_tables)(RFILE *h, uint32_t *base_tables);
    // Stores the quality in the handle's packet when it has one.
    void (*store_quality)(RFILE *h, int quality);
    // Gives the handle a packet with `quality` and the default tables when
    // it has none.  0, or 1 with RKL_MALLOC raised.
    int (*ensure_packet)(RFILE *h, int quality);
    // A supertile catalogue keeps no JPEG packet: its packet words become 0
    // and its overview packet is detached.
    void (*drop_catalog_packets)(RFILE *h);
    // Data type of the active image (may differ from h->dtype while the type
    // is being changed); null: h->dtype.
    int (*data_type)(RFILE *h);
};

extern "C" {

// ---- bridge -------------------------------------------------------------
// Allocates a codec record and opens the driver in decompression mode.
// 0, kCodecNoMemory, kCodecInvalid (no driver, or `codec` null).
int rkl_codec_open(RasterCodec **codec);
// Closes the driver and frees the record; *codec becomes null.  0,
// kCodecInvalid (no address or no record), kCodecFailed (close failed; the
// record is freed all the same).
int rkl_codec_close(RasterCodec **codec);
// Switches the mode by closing and reopening the driver; nothing when the
// mode is in force.  0 or 1.
int rkl_codec_set_mode(RasterCodec **codec, int mode);
// Start / stop request in the given mode.  0, kCodecModeFailed, kCodecFailed.
int rkl_codec_start(RasterCodec **codec, int mode);
int rkl_codec_stop(RasterCodec **codec, int mode);
// Table request with the 256-entry table block.  0 or kCodecFailed.
int rkl_codec_set_tables(RasterCodec **codec, const int16_t *table_block);
// Start then stop in the given mode; failures are printed and ignored.  0.
int rkl_codec_reset(int mode, RasterJpegPacket *jpeg);
// Compresses one image (colour 0 layout 1: 8-bit grey from plane 0; colour 2
// layout 1: interleaved 24-bit pixels from plane 0; colour 2 layout 2: three
// planes) into `output` (`output_size` bytes); result[1] = compressed bytes.
// 0, kCodecModeFailed, kCodecUnsupported, kCodecNoMemory, kCodecFailed.
int rkl_codec_compress(RasterCodec **codec, int colour, int layout, int width, int height, const unsigned char *plane0,
                       const unsigned char *plane1, const unsigned char *plane2, unsigned char *output,
                       int output_size, uint32_t unused, uint32_t *result);
// Decompresses `size` bytes of `data` into the planes (same combinations);
// result[1] = bytes produced.  Same results.
int rkl_codec_decompress(RasterCodec **codec, int colour, int layout, int width, int height, unsigned char *plane0,
                         unsigned char *plane1, unsigned char *plane2, const unsigned char *data, int size,
                         uint32_t unused, uint32_t *result);

// ---- quantisation tables and the JPEG record --------------------------------
// The four 64-entry tables for quality `quality`: reciprocal forms (luminance,
// chrominance), then scaled forms (luminance, chrominance).
void trv_jpeg_tables(int quality, const uint32_t *lum_base, const uint32_t *chrom_base, int16_t *r_lum,
                     int16_t *r_chrom, int16_t *t_lum, int16_t *t_chrom);
// Sets the quality (also in the file's packet of `h`, which may be null),
// takes the base tables from that packet or the defaults, and computes the
// table block in the order of the record's mode.
void trv_set_jpeg_quality(RasterJpegPacket *jpeg, int quality, RFILE *h);
// Default base tables; with `h`, the file's JPEG packet (created when
// missing) and its tables.  0, or 1 with RKL_MALLOC.
int trv_init_jpeg_tables(RasterJpegPacket *jpeg, RFILE *h);
// Opens the handle's driver connection and loads the tables in `mode`
// (1 or 2).  0 or 1.
int trv_prepare_driver(RFILE *h, RasterJpegPacket *jpeg, int mode);

// A zeroed JPEG record with its codec slot and driver argument set, and a
// compressed-data buffer of `data_capacity` bytes (none for 0); null when
// memory runs out.
RasterJpegPacket *rkl_jpeg_new_record(int32_t data_capacity);
// Closes an open driver record and frees the record with its two buffers.
// Returns the bridge number of the close (0 when nothing was open).
int rkl_jpeg_free_record(RasterJpegPacket *jpeg);

// ---- handle services of the core -----------------------------------------
// Releases the handle's JPEG record (closing a driver connection).
void rkl_release_jpeg(RFILE *h);
int rkl_jpeg_get_quality(RFILE *h);
void rkl_jpeg_set_quality(RFILE *h, int quality);
// Opens the handle's driver connection in `mode` and loads the tables
// (header ids 405 and 406).  0 or 1.
int rkl_jpeg_connect(RFILE *h, int mode);
// Ends the handle's driver connection (codec_flags bits 1 and 2 cleared).
// 0, or the bridge number of the failed close (printed).
int rkl_jpeg_disconnect(RFILE *h);

}  // extern "C"

namespace rastkit {

// Default base tables: JPEG Annex K tables K.1 and K.2, row-major.
extern const uint32_t kJpegLuminanceBase[64];
extern const uint32_t kJpegChrominanceBase[64];

// The two forms of quantiser q at block position i (0..63), as in the table
// block.
int32_t jpeg_reciprocal_form(int i, int64_t q);
uint16_t jpeg_scaled_form(int i, int64_t q);
// The quantiser (1..32767) that gives both forms at position i; when no
// quantiser gives both, the one that gives the reciprocal form.
int jpeg_quantiser_from_forms(int i, int32_t reciprocal, uint16_t scaled);

// Compress request (8 or 24 bits per pixel; 24: interleaved RGB).
struct CodecCompressRequest {
    uint32_t width;
    uint32_t height;
    uint32_t bits;
    const unsigned char *pixels;
    unsigned char *output;
    uint32_t output_size;
};

// Decompress request; `pixels` holds width x height x bits / 8 bytes.
struct CodecDecompressRequest {
    uint32_t width;
    uint32_t height;
    uint32_t bits;
    unsigned char *pixels;
    const unsigned char *data;
    uint32_t data_size;
};

// A codec driver.  Every request returns 0 on success and non-zero on a
// failure; no request throws.
class CodecDriver {
public:
    virtual ~CodecDriver() = default;
    virtual int compress(const CodecCompressRequest &request, uint32_t *compressed_bytes) = 0;
    virtual int decompress(const CodecDecompressRequest &request, uint32_t *produced_bytes) = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    // The 256-entry table block (four tables of 64, in the order of the mode).
    virtual int set_tables(const int16_t *table_block) = 0;
    // Called before the driver is deleted; non-zero when closing failed.
    virtual int close() { return 0; }
};

// Opens a driver by name with an open block; null when none answers.  May
// throw (the bridge catches it).
using CodecDriverFactory = CodecDriver *(*)(const char16_t *name, const RasterCodecOpenBlock &block);

// Installs a driver factory (null: the built-in libjpeg driver); returns the
// previous one.
CodecDriverFactory set_codec_driver_factory(CodecDriverFactory factory);
// The built-in factory: the libjpeg driver for "msvideo" / "trvc" / "JPEG".
CodecDriver *builtin_codec_driver(const char16_t *name, const RasterCodecOpenBlock &block);

// Installs the TRVN format's packet access (null: handles have no packet).
void set_jpeg_file_access(const RasterJpegFileAccess *access);

// The codec's row of the codec list: the handle's JPEG record and driver
// connection.
extern const RklCodec kJpegCodec;

}  // namespace rastkit
