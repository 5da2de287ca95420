// Colour words: the packed 32-bit form of a colour that swatches paint
// with, preferences keep and design files carry, and its conversion to and
// from the colour triple (three floats 0..1) of the model and the drawing
// code.
//
// A colour is fixed (RGB) or shader-driven (the object takes its colours
// from its shader; the value still remembers an RGB colour for when the
// user switches back). Neither form has a separate flag:
//   triple: fixed (R, G, B); shader-driven (-10 - R, -G, -B), told by a
//           negative red (a red of -0.0 counts as fixed);
//   word:   fixed 0x02bbggrr (the constant 0x02 in the top byte);
//           shader-driven the two's-complement negation of that word, so
//           always negative.
// Components are truncated to bytes (0.5 gives 0x7f) and not clamped: a
// component above 1 wraps, as stored files and callers expect.
#pragma once

#include <cstdint>

using ColorWord = std::int32_t;

// True when a red component marks a shader-driven triple (sign bit set and
// not -0.0).
bool IsShaderDrivenRed(float red);

void PackColorWord(float red, float green, float blue, ColorWord* word);
void UnpackColorWord(ColorWord word, float* red, float* green, float* blue);
void PackColorWordVec(const float triple[3], ColorWord* word);
void UnpackColorWordVec(ColorWord word, float triple[3]);

// Convenience forms returning the word.
ColorWord PackColorWord(const float triple[3]);
