// The light set shared by every view: one directional light fixed to the
// camera (light 0, a head light the user may turn with the mouse), one- or
// two-sided by the Lighting preference, with colour material tracking so
// that the colours the display engine emits colour the lit surfaces.
#pragma once

#include <cstdint>
#include <vector>

class COglLightSet {
 public:
  COglLightSet() = default;
  // Only the first time: the number of lights of the current context and
  // the records (each disabled), the model ambient colour.
  void Initialize();
  // Switches the lights first..last (GL identifiers, GL_LIGHT0 upwards) on
  // with light 0 at `position` in eye coordinates; a range outside the
  // available lights changes nothing.
  void EnableLights(int first, int last, const float position[4]);

  int count = 0;
  float model_ambient[4] = {0, 0, 0, 1};
  std::vector<std::int32_t> records;  // enabled flag per light
  int initialized = 0;
};

extern COglLightSet g_lightSet;

namespace quandor::views {
// The model ambient colour and two-sidedness for a Lighting preference.
void lighting_model_for(int preference, float ambient[4], int* two_sided);
// The light vector for a window point (x right, y down) of a w x h viewport.
void light_vector_for_point(int x, int y, int w, int h, float out[4]);
}  // namespace quandor::views
