/*
 * Renders a font into 256 one-bit glyph bitmaps and compiles those into OpenGL display lists.
 * rasterise_font consults a process-wide cache keyed by family and pixel size; on a miss it
 * resolves the name to a file and has FreeType draw the codes. build_glyph_lists is a separate
 * later step: it needs a current OpenGL context, while rasterising needs none.
 */
#include "platform/gl/glyph_font.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace quandor::gl {
namespace {

// The font file for a name: the name itself when it is a readable file,
// otherwise the first standard monospace font installed ("monospace" and
// any other family name alike).
std::string font_file_for(const std::string& family) {
  auto readable = [](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
  };
  // Only a name containing a slash is tried as a path: "mono.ttf" goes straight to the list below,
  // "./mono.ttf" is opened.
  if (!family.empty() && family.find('/') != std::string::npos && readable(family)) return family;
  static const char* const kMonospace[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
      "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
  };
  for (const char* path : kMonospace)
    if (readable(path)) return path;
  return {};
}

bool rasterise(const std::string& file, int pixel_size, std::vector<GlyphBitmap>* glyphs) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) return false;
  FT_Face face = nullptr;
  bool ok = false;
  // FreeType calls return 0 on success, hence the negations.
  if (!FT_New_Face(library, file.c_str(), 0, &face) && !FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size))) {
    glyphs->assign(256, GlyphBitmap{});
    for (int code = 0; code < 256; ++code) {
      GlyphBitmap& g = (*glyphs)[static_cast<std::size_t>(code)];
      // Control codes and characters that fail to load become blank cells half the pixel size
      // wide, 8 pixels at size 16, so one bad glyph does not fail the font.
      if (code < 32 || FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) {
        g.advance = static_cast<float>(pixel_size) / 2;
        continue;
      }
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      // The advance is in 1/64 pixel: 640 means 10 pixels. It is set before the next test so that
      // a space, which has no bitmap, still moves the pen.
      g.advance = static_cast<float>(slot->advance.x) / 64.0f;
      if (bm.pixel_mode != FT_PIXEL_MODE_MONO || bm.width == 0 || bm.rows == 0) continue;
      g.width = static_cast<int>(bm.width);
      g.height = static_cast<int>(bm.rows);
      g.xorig = static_cast<float>(-slot->bitmap_left);
      // bitmap_top counts rows above the baseline: a 10-row glyph with top 8 has 2 rows below it.
      g.yorig = static_cast<float>(g.height - slot->bitmap_top);
      const int row_bytes = (g.width + 7) / 8;
      g.rows.assign(static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(g.height), 0);
      for (int r = 0; r < g.height; ++r) {
        // FreeType's pitch can exceed row_bytes, so rows are copied one by one, and reversed
        // because glBitmap wants the bottom row first.
        const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
        std::uint8_t* dst = g.rows.data() + static_cast<std::size_t>(g.height - 1 - r) * row_bytes;
        for (int b = 0; b < row_bytes; ++b) dst[b] = src[b];
      }
    }
    ok = true;
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (!ok) glyphs->clear();
  return ok;
}

}  // namespace

bool rasterise_font(const std::string& family, int pixel_size, std::vector<GlyphBitmap>* glyphs) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, int>, std::vector<GlyphBitmap>> kept;
  // Held while rendering too, so two threads asking for the same font do not both rasterise it.
  std::lock_guard<std::mutex> lock(mutex);
  glyphs->clear();
  if (pixel_size < 4 || pixel_size > 256) return false;
  const auto key = std::make_pair(family, pixel_size);
  auto it = kept.find(key);
  if (it == kept.end()) {
    const std::string file = font_file_for(family);
    std::vector<GlyphBitmap> made;
    // Failures are not kept; the next call tries again.
    if (file.empty() || !rasterise(file, pixel_size, &made)) return false;
    it = kept.emplace(key, std::move(made)).first;
  }
  *glyphs = it->second;
  return true;
}

void build_glyph_lists(const std::vector<GlyphBitmap>& glyphs, int base) {
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // Rows are packed to whole bytes. With alignment 4, a 10-pixel-wide glyph would be read at 4
  // bytes per row instead of 2, past the end of its data.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  static const std::uint8_t kEmpty = 0;
  for (std::size_t code = 0; code < glyphs.size(); ++code) {
    const GlyphBitmap& g = glyphs[code];
    glNewList(static_cast<GLuint>(base) + static_cast<GLuint>(code), GL_COMPILE);
    // An empty glyph still gets its glBitmap call, because that is what moves the raster position
    // by the advance.
    glBitmap(g.width, g.height, g.xorig, g.yorig, g.advance, 0, g.rows.empty() ? &kEmpty : g.rows.data());
    glEndList();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

}  // namespace quandor::gl
