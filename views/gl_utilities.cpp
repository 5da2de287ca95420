#include "views/gl_utilities.h"

#include <GL/gl.h>

#include <algorithm>

namespace quandor::views {

MaterialState compute_material_state(const float material[8]) {
  const float a = std::clamp(material[0], 0.0f, 1.0f);
  const float d = std::clamp(material[1], 0.0f, 1.0f);
  const float strength = material[2];
  // OpenGL accepts shininess in 0..128 only and ignores anything else with
  // an error, which would leave the previous display's gloss in place.
  const float gloss = std::clamp(material[6], 0.0f, 128.0f);
  const float transparency = material[7];
  MaterialState s{};
  const float la[4] = {a, a, a, 1.0f};
  const float ld[4] = {d, d, d, 1.0f};
  const float md[4] = {d, d, d, 1.0f - transparency};
  const float ms[4] = {material[3] * strength, material[4] * strength, material[5] * strength, 1.0f};
  std::copy(la, la + 4, s.light_ambient);
  std::copy(ld, ld + 4, s.light_diffuse);
  std::copy(la, la + 4, s.material_ambient);
  std::copy(md, md + 4, s.material_diffuse);
  std::copy(ms, ms + 4, s.material_specular);
  s.shininess = gloss;
  return s;
}

}  // namespace quandor::views

void SetLightsAndMaterial(const float* material) {
  const quandor::views::MaterialState s = quandor::views::compute_material_state(material);
  glLightfv(GL_LIGHT0, GL_AMBIENT, s.light_ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, s.light_diffuse);
  glDisable(GL_COLOR_MATERIAL);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, s.material_ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, s.material_diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, s.material_specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, s.shininess);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  // Tracking takes the current colour at once. A driver may hand a colour
  // to the tracked material only when the colour changes (Mesa does): the
  // second of two displays on one object colour sends the colour the first
  // left current, and would be lit in the grey levels set above instead.
  float current[4];
  glGetFloatv(GL_CURRENT_COLOR, current);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, current);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, current);
  glEnable(GL_COLOR_MATERIAL);
}

void TransposeMatrix4(float* destination, const float* source) {
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[4 * c + r] = source[4 * r + c];
  std::copy(t, t + 16, destination);
}

void TransposeMatrix4To(const float* source, float* destination) { TransposeMatrix4(destination, source); }

void ConcatMatrix4(float* destination, const float* a, const float* b) {
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += b[4 * r + k] * a[4 * k + c];
      t[4 * r + c] = sum;
    }
  std::copy(t, t + 16, destination);
}
