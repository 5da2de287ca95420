// Line-to-run converters: a decoded line (packed bits, bytes or three
// colour planes) turned into the run lines that the Getrleline slots of the
// simple formats hand out.  Shared by PNM, Sun raster and the USGS reader.
//
// Capacity and result go through *size, in bytes, as the handle's run-buffer
// size does: on entry the room in `runs`, on return the bytes used, or,
// when the room ran out, 2 x (entries used + 128) so that the caller can
// grow its buffer.  Each returns the pixels covered (less than `count` when
// the room ran out).
#pragma once

#include <cstdint>

extern "C" {
// Alternating 16-bit run lengths, first of clear bits then of set bits, an
// odd number of runs in all (a zero run is appended when needed).
int pnm_runs_from_bit_line(int *size, int count, const uint16_t *packed, uint16_t *runs);
// Pairs of 16-bit entries (value, run length), runs never longer than 65535.
int pnm_runs_from_byte_line(int *size, int count, const unsigned char *bytes, uint16_t *runs);
// 32-bit entries of four bytes: red, green, blue and a count of 1 to 255
// (longer runs are split); the capacity is *size / 4 entries.
int pnm_runs_from_rgb_line(int *size, int count, const unsigned char *red, const unsigned char *green,
                           const unsigned char *blue, unsigned char *runs);
}
