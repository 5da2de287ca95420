// Label glyphs for OpenGL bitmap text: the characters 0..255 (Latin-1) of
// a font file rasterised by FreeType (a file named by path, or the first
// standard monospace font installed: DejaVu Sans Mono, Liberation Mono,
// FreeMono, Noto Sans Mono), turned into one bitmap display list per
// character code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandor::gl {

struct GlyphBitmap {
  int width = 0;
  int height = 0;
  float xorig = 0;    // left bearing, negated as glBitmap wants it
  float yorig = 0;    // rows below the baseline
  float advance = 0;  // pen advance in pixels
  // Rows bottom-up, (width + 7) / 8 bytes each, most significant bit leftmost.
  std::vector<std::uint8_t> rows;
};

// Rasterises codes 0..255 of the font `family` (a path or a family name) at `pixel_size`
// pixels; false (and `glyphs` empty) when no font can be found or loaded.
// The result for a family and size is kept, so later calls are cheap.
bool rasterise_font(const std::string& family, int pixel_size, std::vector<GlyphBitmap>* glyphs);

// Builds the display lists base .. base + glyphs.size() - 1 in the current
// context, one glBitmap each.
void build_glyph_lists(const std::vector<GlyphBitmap>& glyphs, int base);

}  // namespace quandor::gl
