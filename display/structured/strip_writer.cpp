// A triangle strip drawn to OpenGL and appended to the capture.
#include <GL/gl.h>

#include <algorithm>

#include "display/structured/internal.h"

namespace quandor::display::detail {

// Ends an open strip first, as OpenGL does not allow glBegin inside another glBegin.
void StripWriter::begin() {
  end();
  glBegin(GL_TRIANGLE_STRIP);
  open_ = true;
  if (cap_) cap_->count = 0;
}

// Keeps the pointer, not the values: rgba must stay valid while vertices are added, as the capture
// reads it for each.
void StripWriter::color(const float* rgba) {
  color_ = rgba;
  glColor4fv(rgba);
}

void StripWriter::vertex(const NodeVertex& v) {
  if (!open_) begin();
  if (colors_ && !color_) glColor4fv(v.color);
  glNormal3fv(v.normal);
  // glVertex emits the vertex with the current colour and normal, so it comes last.
  glVertex3fv(v.position);
  if (cap_ && cap_->positions && capturing()) {
    const int n = cap_->count++;
    std::copy(v.position, v.position + 3, cap_->positions + 3 * n);
    std::copy(v.normal, v.normal + 3, cap_->normals + 3 * n);
    const float* c = color_ ? color_ : v.color;
    std::copy(c, c + 4, cap_->colors + 4 * n);
  }
}

// Does nothing when no strip is open.
void StripWriter::end() {
  if (!open_) return;
  glEnd();
  open_ = false;
  color_ = nullptr;
  if (cap_ && cap_->positions && capturing() && cap_->count > 0) VMcapture_strip(cap_, normals_ ? 1 : 0, colors_ ? 1 : 0);
  if (cap_) cap_->count = 0;
}

}  // namespace quandor::display::detail
