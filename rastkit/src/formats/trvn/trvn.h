// TRVN, the library's own raster format: records and operations shared by
// the TRVN source files.  All file records are read and written through the
// platform's little-endian helpers (platform/bytes), never by copying structs.
#pragma once

#include "rastkit/src/core/tiling.h"

#include "rastkit/src/formats/formats.h"

#include "platform/bytes/byte_stream.h"

#include <cstdint>
#include <cstring>

// Field offsets of the 1024-byte TrvnHeader.
namespace trvn {
constexpr int kHeaderType = 0, kWordsToFollow = 2, kDataType = 4, kAppType = 6, kTripleA = 8, kTripleB = 32,
              kMatrix = 56, kPixelsPerLine = 184, kNumberOfLines = 188, kResolution = 192, kOrientation = 194,
              kScanFlags = 195, kAngleA = 196, kAngleB = 204, kTypeModifier = 212, kNameA = 214, kNameB = 280,
              kNameC = 346, kDescription = 412, kMinValue = 492, kMaxValue = 500, kVersion = 511,
              kAspectRatio = 520, kNextImage = 528, kVltType = 532, kVltEntries = 536, kPacketOffset = 540,
              kPacketWords = 544, kExtValueA = 768, kExtValueB = 772, kExtValueC = 776, kExtText = 780;
constexpr int kHeaderBytes = 1024;
constexpr uint16_t kScanType = 0x5900;
constexpr int kWriteBufferBytes = 65530;

// Field access in the fixed-layout records (header, scan-line headers,
// packets): the platform's little-endian helpers under the short names the
// TRVN sources use.
inline uint16_t get16(const uint8_t *p) { return quandor::bytes::load_u16(p); }
inline int16_t geti16(const uint8_t *p) { return static_cast<int16_t>(quandor::bytes::load_u16(p)); }
inline uint32_t get32(const uint8_t *p) { return quandor::bytes::load_u32(p); }
inline int32_t geti32(const uint8_t *p) { return static_cast<int32_t>(quandor::bytes::load_u32(p)); }
inline void put16(uint8_t *p, uint32_t v) { quandor::bytes::store_u16(p, static_cast<uint16_t>(v)); }
inline void put32(uint8_t *p, uint32_t v) { quandor::bytes::store_u32(p, v); }
inline double getf64(const uint8_t *p) { return quandor::bytes::load_f64(p); }
inline void putf64(uint8_t *p, double d) { quandor::bytes::store_f64(p, d); }
}  // namespace trvn

// The header of the active image, as the same 1024 bytes as in the file.
struct TrvnHeader {
    uint8_t bytes[trvn::kHeaderBytes];
};

// Scan-line header in front of every record of a line (flag 0x40).
struct TrvnScanHeader {
    uint16_t type;   // 0x5900
    uint16_t words;  // in the file: 2 + data words; in memory after a read: data words
    uint16_t line;   // in the file: from 1 (or 0); in memory after a read: from 0
    uint16_t first;  // pixel index of the record's first pixel
};

// Head of an application packet.
struct TrvnPacketHead {
    uint16_t type;
    uint16_t subtype;
    int32_t words;  // 16-bit data words after the head
};

// One entry of a tile directory; the tile directory itself and the overview
// and JPEG packets are kept as the bytes of the file (their layouts are the
// tile, overview and JPEG modules').
struct TrvnTileEntry {
    int32_t tile_offset;
    int32_t tile_bytes;
    int32_t tile_value;
};

// Tile directory (packet type 1 subtype 7): head, dir_flags, the data type
// of the tiles, the tile size and one TrvnTileEntry per tile, row by row.
struct TrvnTileDirectory {
    TrvnPacketHead head;   // type 1, subtype 7, words = total words - 4
    uint16_t one_a, one_b; // 1, 1
    int32_t zero;          // 0
    uint16_t dir_flags;    // 3 with overviews, else 1
    uint16_t tile_data_type;
    int32_t tile_size;     // width and height of a tile (a multiple of 32)
    int32_t tile_count;    // entries that follow
    TrvnTileEntry *entries;
};

// Overview packet (type 1 subtype 10): N overview descriptions, then N
// placement records.
struct TrvnOverviewPacket {
    TrvnPacketHead head;
    int32_t count;  // N
    struct Overview {
        int32_t lines, pixels_per_line, ov_flags, reserved;
    } *overviews;
    struct Placement {
        int32_t ov_offset, bytes_written, bytes_written_again;
    } *placements;
};

// JPEG packet (type 2 subtype 12) of data types 30 to 32.
struct TrvnJpegPacket {
    TrvnPacketHead head;  // words 32
    uint16_t quality;     // default 15
    uint16_t table_kind;  // 0 default tables, 1 luminance, 2 luminance and chrominance follow
    uint8_t tables[128];
};

// The specs record of a TRVN handle (allocated with malloc, released by the
// Close / Free_specs slots and the frame).
struct TrvnSpecs {
    int32_t spec_xsize;
    int32_t spec_ysize;
    int32_t spec_dtype;
    int32_t spare_words;
    uint16_t *user_packets;
    uint8_t *overview_packet;
    uint8_t *jpeg_packet;
    uint8_t *reserved_packet;
    uint8_t *write_buffer;
    TrvnPacketHead packet_head;
    TrvnScanHeader scan;
    TrvnHeader *header;
    // A write-only handle cannot read its full-resolution tile directory
    // back: while one of its overviews is active the directory is kept here
    // (its byte length, the tile size and data_end with it).
    uint8_t *full_directory;
    int32_t full_directory_bytes;
    int32_t full_tile_size;
    int32_t full_data_end;
    // End of a read-only stream plus one (0: not measured yet): lines are
    // checked against the bytes the file holds before they are decoded.
    int64_t read_end_plus_one;
    // While a stored tile with scan-line headers is read: the file position
    // where its bytes end (0 otherwise).  Every tile numbers its lines from
    // 1, so the record after the tile's last one belongs to the next tile
    // and must not be taken as more of the last line.
    int64_t tile_records_end;
};

// TRVN handle flags besides the core's.
constexpr uint32_t kTrvFlagJpegReady = 0x20;
constexpr uint32_t kTrvFlagDirChanged = 0x200;
constexpr uint32_t kTrvFlagOwnPackets = 0x800;
constexpr uint32_t kTrvFlagScanFromZero = 0x2000;
constexpr uint32_t kTrvFlagPad28 = 0x4000;

// True for a handle whose format records are TRVN's (standard 0); the
// routines below that reach the TRVN records may only be given such a handle.
inline bool trv_is_trvn_handle(const RFILE *h) { return h != nullptr && h->standard == 0 && h->specs != nullptr; }
inline TrvnSpecs *trv_specs(RFILE *h) { return static_cast<TrvnSpecs *>(h->specs); }
inline uint8_t *trv_hdr(RFILE *h) { return trv_specs(h)->header->bytes; }

// Shared operations (trvn.cpp, trvn_read.cpp, trvn_write.cpp).
void trv_set_defaults(RFILE *h);
int trv_validate_header(RFILE *h, const char *name);
void trv_load_vlt(RFILE *h);
void trv_load_packets(RFILE *h);
void trv_flush_directories(RFILE *h);
void trv_close(RFILE *h);
void trv_free_specs(RFILE *h);
int trv_write_header(RFILE *h);
int trv_get_hdr_data(RFILE *h, int id, void *value);
int trv_set_hdr_data(RFILE *h, int id, void *value);
int trv_get_stat(RFILE *h, RasterStat *stat);
int trv_set_stat(RFILE *h, RasterStat *stat);
int trv_get_packets(RFILE *h, void *buffer);
int trv_put_packets(RFILE *h, void *buffer);
// Header length H of the active image in bytes (2 x (words_to_follow + 2)).
int64_t trv_header_bytes(RFILE *h);
// Bands and bits of a data type (bits of 26 stay as they are).
void trv_type_shape(RFILE *h, int dtype);

// Line reading and positioning (trvn_read.cpp).
int trv_getline(RFILE *h, int count, void **buffers);
int trv_get_line(RFILE *h, int count, void **buffers);
int trv_getline16(RFILE *h, int count, void **buffers);
int trv_get_line16(RFILE *h, int count, void **buffers);
int trv_get_interleaved(RFILE *h, void *pixels);
int trv_seek(RFILE *h, int line);
void trv_rewind(RFILE *h);
int trv_get_image_offset(RFILE *h);
int trv_randomize(RFILE *h);
int64_t trv_skip_lines(RFILE *h, int target);
int trv_get_rle_line(RFILE *h, int count, void **buffers);
int trv_get_rle_tile(RFILE *h, int count, void **buffers, int *results);
int trv_get_rle_strip(RFILE *h, int count, void **buffers);
void trv_detect_pad28(RFILE *h);

// Run-length lines of tiled images and the joining of tile runs are core
// services (core/tile_runs.cpp, declared in core/tiling.h).
int trv_free_header_blocks(RFILE *h);

// Line writing (trvn_write.cpp).
int trv_encode_g4_runs(RFILE *h, const uint16_t *packed);
int trv_putline(RFILE *h, int count, void **buffers);
int trv_put_line(RFILE *h, int count, void **buffers);
int trv_putline16(RFILE *h, int count, void **buffers);
int trv_put_line16(RFILE *h, int count, void **buffers);
int trv_put_interleaved(RFILE *h, void *pixels);
int trv_put_rle_line(RFILE *h, int count, void **buffers);

// Overviews and the overview packet (trvn_header_write.cpp).
// Words of an overview packet for n overviews, head included.
int64_t trv_overview_packet_words(int n);
// Overviews recorded in the handle's overview packet (0 without one).
int trv_overview_count(RFILE *h);
// Absolute offset of the active view's data: the image's offset plus its
// header length, plus the overview's offset when an overview is active.
int64_t trv_data_start(RFILE *h);
// Stored data of the active untiled view: absolute start and byte length
// (full resolution up to its first overview or the next image, an overview
// its recorded bytes; else up to the end of the file).  0 or 1.
int trv_view_extent(RFILE *h, int64_t *start, int64_t *length);
// Header id 200: number of overviews of a new image.
int trv_set_overview_count(RFILE *h, int n);
// Gives the active overview its place at the (8-byte aligned) end of the file.
int trv_place_overview(RFILE *h);
// Writes a changed overview packet back into the header area.
int trv_flush_overview_packet(RFILE *h);
// setactiveov slot: overview o, negative for the full-resolution image.
int trv_set_active_overview(RFILE *h, int o);
// Selects the full-resolution view of the active image (trvn.cpp).
int trv_set_active_ov(RFILE *h, int overview);

// Multi-image files (trvn_images.cpp).
int trv_count_images(RFILE *h);
int trv_set_number_of_images(RFILE *h, int n);
int trv_set_active_image(RFILE *h, int image);
