#include "shading/color_word.h"

#include <cmath>

namespace {

// A decimal just above 1/255; each product is formed in double precision.
constexpr double kUnpackFactor = 0.003921568627451;

std::uint32_t byte_of(float component) {
  // Truncation toward zero, low 8 bits kept (a component above 1 wraps).
  const double scaled = static_cast<double>(component) * 255.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 2147483647.0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)) & 0xFFu;
}

// The red byte of a shader-driven colour, carried as -10 - byte/255 in
// single precision: the offset is formed in double and a value within float
// error below a whole byte counts as that byte (a bare truncation lost one
// step of red on every round trip).
std::uint32_t offset_red_byte(float red) {
  const double scaled = -(static_cast<double>(red) + 10.0) * 255.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 2147483647.0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled + 1.0 / 512.0)) & 0xFFu;
}

std::int32_t fixed_word(std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) {
  return static_cast<std::int32_t>((0x02u << 24) | (bb << 16) | (gg << 8) | rr);
}

}  // namespace

bool IsShaderDrivenRed(float red) { return std::signbit(red) && red != 0.0f; }

void PackColorWord(float red, float green, float blue, ColorWord* word) {
  if (!word) return;
  if (!IsShaderDrivenRed(red)) {
    *word = fixed_word(byte_of(red), byte_of(green), byte_of(blue));
  } else {
    *word = -fixed_word(offset_red_byte(red), byte_of(-green), byte_of(-blue));
  }
}

void UnpackColorWord(ColorWord word, float* red, float* green, float* blue) {
  float r, g, b;
  if (word >= 0) {
    r = static_cast<float>((word & 0xFF) * kUnpackFactor);
    g = static_cast<float>(((word >> 8) & 0xFF) * kUnpackFactor);
    b = static_cast<float>(((word >> 16) & 0xFF) * kUnpackFactor);
  } else {
    // The negation of a negative 32-bit word fits: the top byte is 0x02.
    const std::uint32_t m = static_cast<std::uint32_t>(-static_cast<std::int64_t>(word));
    const int rr = static_cast<int>(m & 0xFF), gg = static_cast<int>((m >> 8) & 0xFF),
              bb = static_cast<int>((m >> 16) & 0xFF);
    r = static_cast<float>((-rr) * kUnpackFactor - 10.0);
    // A zero byte gives +0.0, not -0.0: the negation is on the integer.
    g = static_cast<float>((-gg) * kUnpackFactor);
    b = static_cast<float>((-bb) * kUnpackFactor);
  }
  if (red) *red = r;
  if (green) *green = g;
  if (blue) *blue = b;
}

void PackColorWordVec(const float triple[3], ColorWord* word) { PackColorWord(triple[0], triple[1], triple[2], word); }

void UnpackColorWordVec(ColorWord word, float triple[3]) { UnpackColorWord(word, &triple[0], &triple[1], &triple[2]); }

ColorWord PackColorWord(const float triple[3]) {
  ColorWord w = 0;
  PackColorWordVec(triple, &w);
  return w;
}
