/*
 * Sets up OpenGL lighting from the view settings and turns a window point into a light direction.
 * EnableLights initialises the set on first use, so a context must be current; it then switches
 * the requested range off, reloads the light model and switches the range on again, noting each
 * light's state in records when that could be allocated.
 */
#include "views/light_set.h"

#include <GL/gl.h>

#include <cmath>
#include <new>

#include "display/structured/isopara.h"
#include "views/view_settings.h"

COglLightSet g_lightSet;

namespace quandor::views {

void lighting_model_for(int preference, float ambient[4], int* two_sided) {
  const float level = preference == 1 ? 0.0f : 0.1f;
  ambient[0] = ambient[1] = ambient[2] = level;
  ambient[3] = 1.0f;
  *two_sided = preference == 1 ? 1 : 0;
}

// Maps the point onto a hemisphere facing the viewer. In a 200 x 100 window, (150, 50) gives nx =
// 0.5, ny = 0 and nz = 0.866; points beyond the unit circle are pulled back to its rim, where nz =
// 0.
void light_vector_for_point(int x, int y, int w, int h, float out[4]) {
  const double ww = w > 0 ? w : 1, hh = h > 0 ? h : 1;
  double nx = (2.0 * x - ww) / ww;
  double ny = (hh - 2.0 * y) / hh;
  const double sum = nx * nx + ny * ny;
  double r = sum > 1e-30 ? std::sqrt(sum) : sum;
  if (r > 1) {
    nx /= r;
    ny /= r;
    r = 1;
  }
  const double rest = 1 - r * r;
  const double nz = rest < 1e-30 ? 0.0 : std::sqrt(rest);
  out[0] = static_cast<float>(nx);
  out[1] = static_cast<float>(ny);
  out[2] = static_cast<float>(nz);
  // A zero fourth component makes this a directional light in OpenGL.
  out[3] = 0;
}

}  // namespace quandor::views

void COglLightSet::Initialize() {
  if (initialized) return;
  initialized = 1;
  GLint max_lights = 0;
  glGetIntegerv(GL_MAX_LIGHTS, &max_lights);
  count = max_lights > 0 ? max_lights : 1;
  try {
    records.assign(static_cast<std::size_t>(count), 0);
  } catch (const std::bad_alloc&) {
    records.clear();  // light 0 still works; only the flags are not kept
  }
  int two_sided = 0;
  quandor::views::lighting_model_for(g_viewSettings.lighting, model_ambient, &two_sided);
}

void COglLightSet::EnableLights(int first, int last, const float position[4]) {
  Initialize();
  const int a = first - GL_LIGHT0, b = last - GL_LIGHT0;
  if (a < 0 || a >= count || b < 0 || b >= count) return;
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  for (int i = a; i <= b; ++i) {
    glDisable(GL_LIGHT0 + i);
    if (static_cast<std::size_t>(i) < records.size()) records[i] = 0;
  }
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // OpenGL transforms a light position by the current model-view matrix, so the identity keeps the
  // light fixed relative to the viewer, not the model.
  glLoadIdentity();
  int two_sided = 0;
  quandor::views::lighting_model_for(g_viewSettings.lighting, model_ambient, &two_sided);
  // Isosurface normals follow the lighting model: one-sided lighting lights
  // the side of the lower values.
  g_lightingPreference = g_viewSettings.lighting;
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glPopMatrix();
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, two_sided ? GL_TRUE : GL_FALSE);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
  glEnable(GL_NORMALIZE);
  glEnable(GL_LIGHTING);
  for (int i = a; i <= b; ++i) {
    glEnable(GL_LIGHT0 + i);
    if (static_cast<std::size_t>(i) < records.size()) records[i] = 1;
  }
  glEnable(GL_COLOR_MATERIAL);
}
