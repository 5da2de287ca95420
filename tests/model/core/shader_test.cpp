/*
 * Checks how a shader turns a value into a colour, and how shaders are copied, edited, freed and
 * dumped. The levels split the value range into bands, and the help array holds one linear colour
 * ramp per band plus one entry below the first level and one above the last. Tests work on private
 * copies of DefaultShader, change levels, colours or flags, rebuild the ramp and then look up
 * colours. DefaultShader and ActiveShader are globals shared by the tests, so a test that links
 * shaders into the list has to unlink them again.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model_fixture.h"

namespace {

// A private copy of the built-in shader, freed at the end of the scope even when an ASSERT leaves
// the test early.
struct ShaderPtr {
  Shader* s = nullptr;
  ShaderPtr() { EXPECT_EQ(DuplicateShader(&s, nullptr), kStatusSuccess); }
  ~ShaderPtr() { FreeShader(s); }
};

// Replaces the mode bits and keeps the other flags. The ramp must be rebuilt afterwards, because
// assigning flags leaves the help entries as they were. The mode has to lie within
// kShaderModeMask, or it would set unrelated flags.
void set_mode(Shader* s, int mode) {
  s->flags = (s->flags & ~kShaderModeMask) | static_cast<std::uint32_t>(mode) | kShaderEdited;
  BuildShaderRamp(s);
}

using ShaderTest = ModelTest;

TEST_F(ShaderTest, DefaultShaderContents) {
  EXPECT_STREQ(DefaultShader.name, " ");
  EXPECT_EQ(DefaultShader.flags, 1u);
  EXPECT_EQ(DefaultShader.nlevels, 11);
  float rgb[3];
  // Values below, on, between and above the levels give one and the same colour here, although the
  // ramp is filled in.
  for (float v : {-5.0f, 0.0f, 0.55f, 7.0f}) {
    ShaderColorOfValue(&DefaultShader, v, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.7f);
    EXPECT_FLOAT_EQ(rgb[1], 1.0f);
    EXPECT_FLOAT_EQ(rgb[2], 0.7f);
  }
  // The built-in ramp runs level to level: slopes of +-5 or 0.
  const ColorRampEntry* h = DefaultShader.help;
  // Eleven levels give twelve entries: 0 lies below the first level, 1 to 10 are the bands, 11
  // lies above the last level.
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(h[0].intercept[c], 0.5f);
    EXPECT_EQ(h[0].slope[c], 0.0f);
    EXPECT_FLOAT_EQ(h[11].intercept[c], 0.5f);
  }
  for (int k = 1; k <= 10; ++k)
    for (int c = 0; c < 3; ++c) {
      // The levels are 0.1 apart and a colour component changes by 0.5 or not at all, so a slope
      // is 0.5 / 0.1 = 5 in size, or 0.
      const float s = h[k].slope[c];
      EXPECT_TRUE(std::fabs(s) < 1e-3f || std::fabs(std::fabs(s) - 5.0f) < 1e-3f) << k << " " << s;
    }
  Shader* head = nullptr;
  EXPECT_EQ(*GetShaderList(&head), &DefaultShader);
}

TEST_F(ShaderTest, ModesColourTheBand) {
  ShaderPtr p;
  float rgb[3];
  set_mode(p.s, kShaderModeSmooth);
  ShaderColorOfValue(p.s, 0.05f, rgb);  // halfway between red and orange
  EXPECT_NEAR(rgb[0], 1.0f, 1e-5);
  EXPECT_NEAR(rgb[1], 0.25f, 1e-5);
  EXPECT_NEAR(rgb[2], 0.0f, 1e-5);
  for (int mode : {kShaderModeNone, kShaderModeBands, kShaderModeLines}) {
    // These modes do not mix colours: in the middle of the first band green is still the 0 of red,
    // not 0.25.
    set_mode(p.s, mode);
    ShaderColorOfValue(p.s, 0.05f, rgb);
    EXPECT_NEAR(rgb[1], 0.0f, 1e-6) << mode;
  }
  set_mode(p.s, kShaderModeToBlend);  // blend colour black
  ShaderColorOfValue(p.s, 0.05f, rgb);
  EXPECT_NEAR(rgb[0], 0.5f, 1e-5);
  // Now the band runs from black to its upper colour, orange (1, 0.5, 0), so the middle is (0.5,
  // 0.25, 0).
  set_mode(p.s, kShaderModeFromBlend);
  ShaderColorOfValue(p.s, 0.05f, rgb);
  EXPECT_NEAR(rgb[0], 0.5f, 1e-5);
  EXPECT_NEAR(rgb[1], 0.25f, 1e-5);
}

TEST_F(ShaderTest, LevelsAndEnds) {
  ShaderPtr p;
  set_mode(p.s, kShaderModeBands);
  float rgb[3];
  // A level belongs to the band above it, so a value equal to a level takes that band's colour.
  ShaderColorOfValue(p.s, 0.2f, rgb);  // equal to level 2: band from level 2
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(rgb[1], 1.0f);
  ShaderColorOfValue(p.s, 1.0f, rgb);  // the last level: above colour
  EXPECT_FLOAT_EQ(rgb[0], 0.5f);
  ShaderColorOfValue(p.s, -0.1f, rgb);
  EXPECT_FLOAT_EQ(rgb[2], 0.5f);
  ShaderColorOfValue(p.s, std::nanf(""), rgb);  // not a number: the below colour
  EXPECT_FLOAT_EQ(rgb[0], 0.5f);
}

TEST_F(ShaderTest, NegativeComponentStaysConstant) {
  ShaderPtr p;
  // Colour 3 starts the band of help entry 4, because entry 0 is the one below the first level. A
  // negative component must pass through unchanged, without being mixed with the next colour.
  p.s->color[3][1] = -0.4f;
  for (int mode = 2; mode <= 6; ++mode) {
    set_mode(p.s, mode);
    EXPECT_EQ(p.s->help[4].slope[1], 0.0f) << mode;
    EXPECT_FLOAT_EQ(p.s->help[4].intercept[1], -0.4f);
  }
}

TEST_F(ShaderTest, ActiveShaderFollowsFreeing) {
  EXPECT_EQ(SetActiveShader(nullptr), &DefaultShader);
  Shader* a = nullptr;
  Shader* b = nullptr;
  DuplicateShader(&a, nullptr);
  DuplicateShader(&b, nullptr);
  // The list is linked by hand; DuplicateShader returns a shader that is in no list.
  DefaultShader.next = a;
  a->next = b;
  SetActiveShader(a);
  b->flags |= kShaderDeleted;
  FreeShader(a);  // b is marked deleted: back to the default
  EXPECT_EQ(ActiveShader, &DefaultShader);
  DefaultShader.next = b;
  b->flags &= ~kShaderDeleted;
  Shader* c = nullptr;
  DuplicateShader(&c, nullptr);
  b->next = c;
  SetActiveShader(c);
  FreeShader(c);
  EXPECT_EQ(ActiveShader, b);
  // c is gone, so the link to it is cleared before the list is used again.
  b->next = nullptr;
  // Freeing the built-in shader reports success but leaves it usable.
  EXPECT_EQ(FreeShader(&DefaultShader), kStatusSuccess);
  EXPECT_EQ(DefaultShader.nlevels, 11);
  // Cleared before b is freed, so the global list never points at freed memory, not even during
  // the reset in TearDown.
  DefaultShader.next = nullptr;
  FreeShader(b);
  EXPECT_EQ(ActiveShader, &DefaultShader);
}

TEST_F(ShaderTest, NoLevelsGivesAboveColour) {
  ShaderPtr p;
  ASSERT_EQ(ResizeShaderLevels(p.s, 0), kStatusSuccess);
  // Set before set_mode, so that the rebuilt ramp already sees the new colour.
  p.s->above_color[0] = 0.1f;
  set_mode(p.s, kShaderModeSmooth);
  float rgb[3];
  ShaderColorOfValue(p.s, 42.0f, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.1f);
}

TEST_F(ShaderTest, DuplicateOfNullCopiesDefault) {
  ShaderPtr p;
  EXPECT_NE(p.s->name, DefaultShader.name);
  EXPECT_STREQ(p.s->name, " ");
  EXPECT_EQ(p.s->copy_of, nullptr);
  EXPECT_EQ(p.s->next, nullptr);
  EXPECT_EQ(p.s->prev, nullptr);
  EXPECT_NE(p.s->level, DefaultShader.level);
  EXPECT_EQ(std::memcmp(p.s->help, DefaultShader.help, 12 * sizeof(ColorRampEntry)), 0);
}

TEST_F(ShaderTest, RescaleAndClip) {
  ShaderPtr p;
  // The limits are given high first, yet the levels come out ascending: level i moves from 0.1 * i
  // to 10 + i.
  RescaleShaderLevels(p.s, 20, 10, 1);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(p.s->level[i], 10.0f + i, 1e-4);
  ShaderPtr q;
  // Of the old levels only 0.3, 0.4 and 0.5 lie inside the limits; the two limits themselves
  // become the first and last level, which makes five.
  ClipShaderLevels(q.s, 0.25f, 0.55f, 0);
  ASSERT_EQ(q.s->nlevels, 5);
  const float expect[5] = {0.25f, 0.3f, 0.4f, 0.5f, 0.55f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(q.s->level[i], expect[i]);
  EXPECT_EQ(q.s->label[1][0], '\0');
}

TEST_F(ShaderTest, CopyAndDump) {
  ShaderPtr src, dst;
  // Leaves the levels 0.2, 0.3 and 0.4, hence "nlevels = 3" and a last ramp entry help[3] in the
  // dump.
  ClipShaderLevels(src.s, 0.2f, 0.4f, 1);
  src.s->flags = 5;
  CopyShader(src.s, dst.s);
  EXPECT_EQ(dst.s->nlevels, src.s->nlevels);
  EXPECT_EQ(dst.s->flags, 5u);
  EXPECT_NE(dst.s->level, src.s->level);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  DumpShader(f, dst.s);
  // The stream must be closed before buffer and size are read; the buffer is then the caller's to
  // free.
  std::fclose(f);
  const std::string text(buffer, size);
  std::free(buffer);
  // Searching backwards from position 0 tests for a prefix. The second blank after "name =" is the
  // name itself.
  EXPECT_EQ(text.rfind("name =  \nflags.mode = 5\nflags.normals = 0\n", 0), 0u) << text;
  EXPECT_NE(text.find("coloring.nlevels = 3\n"), std::string::npos);
  EXPECT_NE(text.find("help[3] = "), std::string::npos);
}

}  // namespace
