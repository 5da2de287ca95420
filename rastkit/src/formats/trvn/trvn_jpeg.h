// JPEG-compressed TRVN data (data types 30 to 32) through the codec bridge
// of jpeg_codec.h.  An untiled image is one compressed block from the image
// data to the end of the file: line reads decode it whole at the first line
// and serve lines from memory; line writes collect the whole image and
// compress it at the last line.  A tiled image stores one block per tile,
// coded at the full tile size also at the edges.
//
// The decoded (reading) or collected (writing) image lives in the JPEG
// record's `image`; its presence is the "loaded" / "collecting" state
// (image_size -1: the block did not decode; later lines fail at once).  An
// image still collecting when the handle closes was not written: close
// reports RKL_WRITEFAIL (the file keeps no image data, as before).
#pragma once

#include "rastkit/src/formats/trvn/trvn.h"

struct RasterJpegPacket;

// Size in bytes of a JPEG packet written by the library, and its words field.
constexpr size_t kTrvnJpegPacketBytes = 72;
constexpr int32_t kTrvnJpegPacketWords = 32;

int trv_jpeg_setup(RFILE *h, int quality);
int trv_jpeg_open_setup(RFILE *h);
// Switches the record to compression (0x80000000) or decompression
// (0x40000000); other modes return 0 at once.
int trv_check_jpeg(RFILE *h, uint32_t mode);
int trv_jpeg_read_block(RFILE *h);
int trv_jpeg_prepare_block(RFILE *h);
int trv_jpeg_compress(RFILE *h, int count, unsigned char **planes);
int trv_jpeg_decompress(RFILE *h, int count, unsigned char **planes);
int trv_jpeg_get_line(RFILE *h, int count, void **planes);
int trv_jpeg_put_line(RFILE *h, int count, void **planes);
// Tile of `stored` bytes at the stream position, coded at the handle's
// (full tile) sizes.
int trv_jpeg_get_tile(RFILE *h, int count, void **planes, int64_t stored);
int trv_jpeg_put_tile(RFILE *h, int count, void **planes);
// Interleaved line of 1, 3 (31) or 4-byte (32) pixels; `write` collects it.
int trv_jpeg_interleaved(RFILE *h, void *pixels, bool write);
// Close: an image still being collected is reported (RKL_WRITEFAIL).
void trv_jpeg_close_check(RFILE *h);
// Installs the format's JPEG packet access in the codec bridge (once).
void trv_install_jpeg_access();
inline bool trv_is_jpeg_type(int dt) { return dt >= 30 && dt <= 32; }
