/*
 * rastkit: conversions between packed bilevel lines and run-length lines.
 *
 * Packed line: 16-bit words, pixel i is bit (15 - i % 16) of word i / 16, a
 * set bit is black. Run-length line: 16-bit run lengths, alternately white
 * and black, starting with a white run (0 when the line starts black); the
 * runs add up to the width. Lines stored by the library's decoders have an
 * odd number of runs: a line that ends black is closed by a white run of 0.
 *
 * These functions take no handle, take no lock and leave rkl_int_error alone.
 */
#ifndef RASTKIT_RLE_H
#define RASTKIT_RLE_H

#ifndef RKL_API
#if defined(RASTKIT_BUILDING) || defined(RASTKIT_STATIC)
#define RKL_API __attribute__((visibility("default")))
#else
#define RKL_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the runs of a packed line of `width` pixels (1 .. 65535) into
 * `runs`, starting with white, and returns the number of runs written. The
 * last run is the one that reaches the end of the line, so the count is odd
 * when the line ends white and even when it ends black. `runs` needs room
 * for width + 1 entries. Returns 0 for a width outside 1 .. 65535. */
RKL_API int rkl_packed_to_rle(int width, const unsigned short *packed, unsigned short *runs);

/* Sets and clears the bits of `packed` run by run until the runs cover
 * `width` pixels and returns the number of pixels covered (the width). A run
 * that passes the width is cut there: no bit beyond the width is written and
 * the bits of the last word beyond the width keep their values. The runs
 * must reach the width. Returns 0 for a width below 1. */
RKL_API int rkl_rle_to_packed(int width, const unsigned short *runs, unsigned short *packed);

/* Expands `lines` run-length lines of `width` pixels into bytes, one byte per
 * pixel: `white` for white runs, `black` for black runs, every line starting
 * white. After a line that used an even number of runs one more run word
 * (the closing 0) is skipped. Returns 0. */
RKL_API int rkl_unpack_rle(const unsigned short *runs, unsigned char *out, int width, int lines,
                           int white, int black);

#ifdef __cplusplus
}
#endif

#endif /* RASTKIT_RLE_H */
