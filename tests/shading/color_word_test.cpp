// Colour words: packing and unpacking both ways, fixed and shader-driven.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "shading/color_word.h"

namespace {

TEST(ColorWord, EveryFixedWordSurvivesUnpackAndPack) {
  // All 2^24 fixed words: each byte in every combination.
  std::uint32_t failures = 0;
  for (std::uint32_t v = 0; v < (1u << 24); ++v) {
    const ColorWord word = static_cast<ColorWord>(0x02000000u | v);
    float r, g, b;
    UnpackColorWord(word, &r, &g, &b);
    ColorWord back = 0;
    PackColorWord(r, g, b, &back);
    if (back != word) ++failures;
  }
  EXPECT_EQ(failures, 0u);
}

TEST(ColorWord, ShaderDrivenWordsKeepTheirKindAndColour) {
  // Green and blue come back exactly; red is carried at an offset of 10 in
  // single precision, so its byte may come back one lower.
  std::uint32_t exact = 0, worse = 0;
  for (std::uint32_t v = 0; v < (1u << 24); ++v) {
    const ColorWord word = -static_cast<ColorWord>(0x02000000u | v);
    float r, g, b;
    UnpackColorWord(word, &r, &g, &b);
    ColorWord back = 0;
    PackColorWord(r, g, b, &back);
    const std::uint32_t m = static_cast<std::uint32_t>(-back);
    if (back == word)
      ++exact;
    else if (back > 0 || (m & 0xFFFF00u) != (v & 0xFFFF00u) || (v & 0xFF) - (m & 0xFF) != 1)
      ++worse;
  }
  EXPECT_EQ(worse, 0u);
  EXPECT_GT(exact, 0u);
}

TEST(ColorWord, KnownWords) {
  const struct {
    float r, g, b;
    std::uint32_t word;
  } cases[] = {
      {-10.0f, 0.0f, 0.0f, 0xfe000000u},   // shader-driven black
      {-0.0f, 0.0f, 0.0f, 0x02000000u},    // -0.0 red is fixed
      {1.0f, 1.0f, 1.0f, 0x02ffffffu},     // white
      {0.5f, 0.5f, 0.5f, 0x027f7f7fu},     // truncation, not rounding
      {1.01f, 0.0f, 0.0f, 0x02000001u},    // above 1 wraps
      {1.0f, 0.0f, 0.0f, 0x020000ffu},
      {0.0f, 0.0f, 1.0f, 0x02ff0000u},
  };
  for (const auto& c : cases) {
    ColorWord w = 0;
    PackColorWord(c.r, c.g, c.b, &w);
    EXPECT_EQ(static_cast<std::uint32_t>(w), c.word) << c.r << " " << c.g << " " << c.b;
  }
  float r, g, b;
  UnpackColorWord(static_cast<ColorWord>(0xfe000000u), &r, &g, &b);
  EXPECT_EQ(r, -10.0f);
  EXPECT_EQ(g, 0.0f);
  EXPECT_FALSE(std::signbit(g));  // a zero byte gives +0.0
  EXPECT_FALSE(std::signbit(b));
  float t[3];
  UnpackColorWordVec(0x02ffffff, t);
  EXPECT_NEAR(t[0], 1.0f, 1e-6f);
  ColorWord w = 0;
  PackColorWordVec(t, &w);
  EXPECT_EQ(w, 0x02ffffff);
  EXPECT_TRUE(IsShaderDrivenRed(-10.0f));
  EXPECT_FALSE(IsShaderDrivenRed(-0.0f));
}

}  // namespace
