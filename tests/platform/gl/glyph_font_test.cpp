// Label glyphs from a system font: rasterised bitmaps and the display
// lists built from them.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "platform/gl/glyph_font.h"
#include "platform/gl/headless_context.h"

namespace gl = quandor::gl;

namespace {
// Counts all eight bits of each byte, so a stray bit in the padding at the end of a row counts
// too.
int set_bits(const gl::GlyphBitmap& g) {
  int n = 0;
  for (auto b : g.rows)
    for (int i = 0; i < 8; ++i) n += (b >> i) & 1;
  return n;
}
}  // namespace

TEST(GlyphFont, RasterisesTheLatin1Characters) {
  std::vector<gl::GlyphBitmap> glyphs;
  if (!gl::rasterise_font("monospace", 13, &glyphs)) GTEST_SKIP() << "no system font";
  ASSERT_EQ(glyphs.size(), 256u);
  for (char c : std::string("0123456789+-.e")) {
    // Plain char may be signed, so the cast keeps the index from turning negative.
    const auto& g = glyphs[static_cast<unsigned char>(c)];
    SCOPED_TRACE(c);
    EXPECT_GT(g.width, 0);
    EXPECT_GT(g.height, 0);
    // Rows are padded to whole bytes: a width of 7 takes one byte a row, a width of 9 takes two.
    // The division must come before the multiplication by the height.
    EXPECT_EQ(g.rows.size(), static_cast<size_t>((g.width + 7) / 8 * g.height));
    EXPECT_GT(set_bits(g), 2);
    EXPECT_GT(g.advance, 0);
  }
  // A monospace font: digits advance alike; the blank draws nothing.
  EXPECT_EQ(glyphs['1'].advance, glyphs['8'].advance);
  EXPECT_EQ(set_bits(glyphs[' ']), 0);
  EXPECT_GT(glyphs[' '].advance, 0);
  // '.' sits on the baseline, '-' above it.
  EXPECT_LE(glyphs['.'].yorig, 1);
  EXPECT_LT(glyphs['-'].yorig, 0);
}

TEST(GlyphFont, RefusesUnusableSizes) {
  // Three glyphs to begin with, so the empty check below proves that a refused call clears the
  // vector.
  std::vector<gl::GlyphBitmap> glyphs(3);
  EXPECT_FALSE(gl::rasterise_font("monospace", 0, &glyphs));
  EXPECT_TRUE(glyphs.empty());
  EXPECT_FALSE(gl::rasterise_font("monospace", 100000, &glyphs));
}

TEST(GlyphFont, ListsDrawTheGlyphs) {
  std::vector<gl::GlyphBitmap> glyphs;
  if (!gl::rasterise_font("monospace", 13, &glyphs)) GTEST_SKIP() << "no system font";
  std::string error;
  auto context = gl::HeadlessContext::create(64, 32, &error);
  if (!context) GTEST_SKIP() << error;
  // The lists go into the current context, so the context has to exist first.
  gl::build_glyph_lists(glyphs, 2000);
  EXPECT_TRUE(glIsList(2000 + '8'));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 64, 0, 32, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRasterPos2i(2, 10);
  glListBase(2000);
  const char text[] = "1.5e+00";
  // The list base is added to each byte: '1' is 49 and calls list 2049. The count 7 leaves out the
  // closing NUL.
  glCallLists(7, GL_UNSIGNED_BYTE, text);
  glFinish();
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(context->read_pixels(0, 0, 64, 32, rgba));
  int lit = 0, right_edge = 0;
  // White on black, so the red byte alone tells a lit pixel.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      if (rgba[4 * (y * 64 + x)] > 128) {
        ++lit;
        right_edge = std::max(right_edge, x);
      }
  EXPECT_GT(lit, 30);
  // Seven characters advance the pen well past the start.
  EXPECT_GT(right_edge, 2 + 5 * static_cast<int>(glyphs['1'].advance));
  glDeleteLists(2000, 256);
}
