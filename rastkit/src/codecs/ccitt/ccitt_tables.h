// Code tables of the CCITT codec (internal to the codec sources).
#pragma once

#include <cstdint>

namespace rastkit::cit {

// One code: its bits with the first transmitted bit in bit 0, and its length.
struct Code {
  uint16_t bits;
  uint8_t len;
};

// Two-dimensional modes (value in Tables::mode_dec >> 3).
enum Mode : int { kModeInvalid = 0, kModePass = 1, kModeHoriz = 2, kModeVL3 = 3, kModeV0 = 6, kModeVR3 = 9 };

struct Tables {
  Code term[2][64];     // terminating codes, [colour][run]; colour 0 white
  Code makeup[2][27];   // make-up codes 64 .. 1728, [colour][run / 64 - 1]
  Code ext_makeup[13];  // make-up codes 1792 .. 2560 of both colours
  Code mode[10];        // two-dimensional mode codes by Mode
  // Indexed by the next 13 bits of the stream (first bit lowest): run * 16 +
  // code length, 0 for no code. Run 64 or more is a make-up code.
  uint16_t run_dec[2][8192];
  // Indexed by the next 7 bits: mode << 3 | code length, 0 for no mode code.
  uint8_t mode_dec[128];
  bool consistent;  // every code prefix-free within its table
};

const Tables& tables();

}  // namespace rastkit::cit
