// PackBits coder of TIFF compression 32773 and the bilevel run-length
// helpers that feed it.  Packets: control n in 0..127 copies n + 1 literal
// bytes, n in -127..-1 repeats the next byte 1 - n times, -128 is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Decodes up to `count` bytes from at most `source_length` source bytes.
// Returns the source bytes consumed; *produced (when given) receives the
// bytes written, less than `count` when the source ran out.
int64_t packbits_decode_row(const uint8_t *source, int64_t source_length, uint8_t *dest, int64_t count,
                            int64_t *produced);
// Encodes `count` bytes; returns the bytes written (at most
// packbits_encode_bound(count)).
int64_t packbits_encode_bytes(const uint8_t *source, uint8_t *dest, int64_t count);
int64_t packbits_encode_bound(int64_t count);
// Encodes one bilevel line given as run lengths (white first, 0 bits white,
// white bytes 0x00 and black 0xFF); returns the bytes written (at most
// packbits_encode_bound(ceil(width / 8))).
int64_t packbits_encode_runs(const uint16_t *runs, uint8_t *dest, int32_t width);
// Writes the line's bits, least significant bit of each byte first (1 black);
// returns the bytes touched plus one.
int32_t runs_to_bits(int32_t width, const uint16_t *runs, uint8_t *dest);
}
