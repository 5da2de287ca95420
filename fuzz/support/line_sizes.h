// Exact sizes of the caller's buffers of the raster line, rectangle and tile
// reads, as the library documents them: a band buffer holds `xsize` samples
// of the data type's width (binary data packed into 16-bit words), 16-bit
// lines two bytes a sample, interleaved lines the bands side by side (four
// bytes a pixel when header id 35 asks for it), tiles `tile height` rows of
// the row bytes of the tile width (binary: 8 pixels a byte).  The harnesses
// allocate exactly these sizes, each buffer on its own, so that a reader
// writing one byte too far runs off its block where the sanitizer sees it.
//
// Widths are not capped at a fixed number: a harness reads a line when its
// bytes stay within what the file can describe (kLineBytesPerInputByte bytes
// of line a byte of input, from kMinLineBudget to kMaxLineBudget), so
// readers see wide images while memory stays bounded by the file.
#pragma once

#include "rastkit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

inline constexpr int64_t kLineBytesPerInputByte = 256;
inline constexpr int64_t kMinLineBudget = int64_t{1} << 20;
inline constexpr int64_t kMaxLineBudget = int64_t{16} << 20;

inline bool binary_dtype(int dtype) { return dtype == 1 || dtype == 9 || dtype == 23 || dtype == 24; }

// Bytes of one band of `pixels` samples of the data type.
inline int64_t band_bytes(int dtype, int64_t pixels) {
    if (pixels <= 0) return 0;
    switch (dtype) {
        case 1: case 9: case 23: case 24: return ((pixels + 15) >> 4) * 2;
        case 3: return 2 * pixels;
        case 4: case 5: return 4 * pixels;
        case 6: case 7: return 8 * pixels;
        case 8: return 16 * pixels;
        default: return pixels;
    }
}

// Bytes of one line as rkl_get_line delivers it.
inline int64_t line_bytes(const RasterStat &stat) { return band_bytes(stat.dtype, stat.xsize); }

// Bytes of each plane of a line or tile read in several planes (rgb, cmyk,
// multiband): the band's samples, except that one-bit palette images asked
// in colour planes receive a byte a pixel (the palette colours).
inline int64_t plane_bytes(int dtype, int64_t pixels) {
    const int64_t packed = band_bytes(dtype, pixels);
    return binary_dtype(dtype) ? std::max(packed, pixels) : packed;
}
inline int64_t plane_line_bytes(const RasterStat &stat) { return plane_bytes(stat.dtype, stat.xsize); }

// Bytes of a rkl_get_line16 line.
inline int64_t line16_bytes(const RasterStat &stat) { return stat.xsize > 0 ? 2 * int64_t{stat.xsize} : 0; }

// Interleaved reads are made only of images of at most this many bands.
inline constexpr int kMaxInterleavedBands = 64;

// Bytes of a rkl_get_interleaved_line line (one band: an ordinary line) of
// an image of at most kMaxInterleavedBands bands.
inline int64_t interleaved_bytes(RFILE *h, const RasterStat &stat) {
    if (stat.bands <= 1) return line_bytes(stat);
    int four = 0;
    rkl_get_hdr_data(h, 35, &four);
    const int64_t per_pixel = four != 0 ? 4 : stat.bands;
    return per_pixel * band_bytes(stat.dtype, stat.xsize);
}

// Bytes of each output of a rkl_get_file_area rectangle of w x lines.
inline int64_t area_bytes(int dtype, int64_t w, int64_t lines) { return band_bytes(dtype, w) * lines; }

// Bytes of a tile buffer of one band (rkl_get_tile and its colour forms).
inline int64_t tile_bytes(int dtype, int64_t tile_width, int64_t tile_height) {
    if (tile_width <= 0 || tile_height <= 0) return 0;
    const int64_t row = binary_dtype(dtype) ? (tile_width + 7) / 8 : band_bytes(dtype, tile_width);
    return row * tile_height;
}

// Bytes of a 16-bit tile buffer.
inline int64_t tile16_bytes(int64_t tile_width, int64_t tile_height) {
    return tile_width > 0 && tile_height > 0 ? 2 * tile_width * tile_height : 0;
}

// The largest line (in bytes, any form) a harness reads for an input of
// `input_size` bytes.
inline int64_t line_budget(size_t input_size) {
    return std::clamp<int64_t>(static_cast<int64_t>(input_size) * kLineBytesPerInputByte, kMinLineBudget,
                               kMaxLineBudget);
}

// True when lines of this image may be read by a harness given that input.
inline bool line_fits(const RasterStat &stat, size_t input_size) {
    if (stat.xsize <= 0) return false;
    // The widest form read is four bytes a pixel of 16-byte samples.
    return 4 * band_bytes(stat.dtype, stat.xsize) <= line_budget(input_size);
}

// Lines to read: at most `cap`, and no more than the line budget's worth
// of bytes in all (at least one line), so that a wide image costs no more
// time than a narrow one.
inline int lines_to_read(const RasterStat &stat, size_t input_size, int cap) {
    if (stat.ysize <= 0) return 0;
    const int64_t per = std::max<int64_t>(1, band_bytes(stat.dtype, stat.xsize));
    const int64_t by_budget = std::max<int64_t>(1, line_budget(input_size) / per);
    return static_cast<int>(std::min<int64_t>({stat.ysize, cap, by_budget}));
}

// A buffer of exactly n bytes (at least one, so that a zero-sized read still
// passes a valid pointer).
inline std::vector<uint8_t> exact_buffer(int64_t n) { return std::vector<uint8_t>(static_cast<size_t>(n > 0 ? n : 1)); }

}  // namespace fuzzsupport
