/*
 * Draws pixels or text straight into a view's colour buffer, at a point counted from the top-left
 * corner. A click takes the armed placement, disarms it and hands its picture or title to one of
 * two stamping functions. Both reject unusable input before making the context current, draw in a
 * projection of one unit per pixel, then restore matrices and attributes and release the context.
 */
#include "views/legend_placement.h"

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "platform/gl/glyph_font.h"
#include "views/ogl_view.h"

int StampImageInView(COglView& view, int x, int y, int width, int height, const std::uint8_t* rgba) {
  if (!rgba || width <= 0 || height <= 0 || !view.surface()) return 0;
  const int vw = view.surface()->width(), vh = view.surface()->height();
  // Clip against the view in window coordinates (y from the top).
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  // In a view 100 wide, x = 90 and width = 30 give x0 = 90 and x1 = 100, so ten columns remain.
  // Clipping also keeps the raster position inside the viewport; outside it, OpenGL would drop the
  // whole image.
  const int x1 = std::min(vw, x + width), y1 = std::min(vh, y + height);
  if (x0 >= x1 || y0 >= y1) return 0;
  const int cw = x1 - x0, ch = y1 - y0;
  // Rows bottom-up for the colour buffer.
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(cw) * ch * 4);
  for (int r = 0; r < ch; ++r) {
    // y0 - y and x0 - x are the rows and columns cut off at the top and left: with y = -3, copying
    // starts at image row 3.
    const std::uint8_t* src = rgba + (static_cast<std::size_t>(y0 - y + r) * width + (x0 - x)) * 4;
    std::copy(src, src + static_cast<std::size_t>(cw) * 4, rows.begin() + static_cast<std::size_t>(ch - 1 - r) * cw * 4);
  }
  if (!view.MakeCurrent()) {
    view.ReleaseContext();
    return 0;
  }
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glViewport(0, 0, vw, vh);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, vw, 0, vh, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelZoom(1, 1);
  glRasterPos2i(x0, vh - y1);
  glDrawPixels(cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  glFlush();
  view.ReleaseContext();
  return 1;
}

LegendPlacement& legend_placement() {
  static LegendPlacement placement;
  return placement;
}

int StampTextInView(COglView& view, int x, int y, const std::string& text, const float rgb[3]) {
  std::vector<quandor::gl::GlyphBitmap> glyphs;
  if (text.empty() || !view.surface() || !quandor::gl::rasterise_font("monospace", 13, &glyphs)) return 0;
  const int vh = view.surface()->height(), vw = view.surface()->width();
  if (x < 0 || y < 0 || x >= vw || y >= vh) return 0;
  if (!view.MakeCurrent()) {
    view.ReleaseContext();
    return 0;
  }
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glViewport(0, 0, vw, vh);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, vw, 0, vh, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The colour must come before glRasterPos2i, which latches it for the bitmaps that follow.
  glColor3fv(rgb);
  // The text's top-left corner at (x, y): the baseline one line lower.
  glRasterPos2i(x, std::max(0, vh - y - 13));
  for (unsigned char ch : text) {
    if (ch >= glyphs.size()) continue;
    const auto& g = glyphs[ch];
    glBitmap(g.width, g.height, g.xorig, g.yorig, g.advance, 0, g.rows.empty() ? nullptr : g.rows.data());
  }
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  glFlush();
  view.ReleaseContext();
  return 1;
}

int OnViewClickForLegend(COglView& view, int x, int y) {
  LegendPlacement& p = legend_placement();
  if (p.mode == 2) {
    const std::string title = p.title;
    // The title is copied first because this reset clears it; resetting before the stamp disarms
    // the placement even when nothing gets drawn.
    p = LegendPlacement{};
    const float white[3] = {1, 1, 1};
    return StampTextInView(view, x, y, title, white);
  }
  if (p.mode != 1 || !p.picture) {
    p = LegendPlacement{};
    return 0;
  }
  int w = 0, h = 0;
  // The callback must run before the reset that destroys it. If it leaves the sizes at 0, the
  // stamp returns 0.
  const std::vector<std::uint8_t> image = p.picture(&w, &h);
  p = LegendPlacement{};
  return StampImageInView(view, x, y, w, h, image.data());
}
