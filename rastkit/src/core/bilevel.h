// One-bit pixels: a set bit is black, a clear bit white, in every one-bit
// line, tile and run the library exchanges (rastkit.h).  Formats that store
// a one-bit pixel as a palette index, or as a sample whose 1 means white,
// turn it into that form at the file boundary with these helpers.
#pragma once

#include <cstdint>

namespace rastkit {

// Grey weight of a colour (77 r + 150 g + 29 b).
inline int grey_weight(int r, int g, int b) { return 77 * r + 150 * g + 29 * b; }

// True when index 1 of a two-colour palette is the white one: its colour is
// lighter than index 0's, or the two are alike (then index 0 counts as black,
// the order every palette format writes by default).  Colours are r, g, b.
inline bool second_colour_is_white(const unsigned char *c0, const unsigned char *c1) {
    return grey_weight(c1[0], c1[1], c1[2]) >= grey_weight(c0[0], c0[1], c0[2]);
}

// Flips the first `width` pixels of a row of bytes, most significant bit
// first; the padding bits of the last byte stay clear.
void invert_bit_row(uint8_t *row, int64_t width);

// The same for a packed line (16-bit words in memory order, first pixel in
// bit 15 of the first word).
void invert_packed_line(uint16_t *line, int64_t width);

// Clears every pixel from `width` on in the first `bytes` bytes of a packed
// line, so that the last word of a line ends in clear bits as a packed line
// made by rkl_pack_binary does; a last odd byte is the first byte of its
// word in memory.
void clear_packed_tail(unsigned char *line, int64_t width, int64_t bytes);

}  // namespace rastkit
