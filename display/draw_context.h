// The drawing state of one display's drawing, built once per draw and
// passed to the kind's draw or outline function: the shader, the colouring
// mode, whether normals and value colours are sent, the transparency, the
// capture switches (graphics caching, design-file export) and the primitive
// sink the captures go to.
//
// The drawing algorithms, row workers and emitters below the kinds' draw
// functions read the drawing state under its long-standing names
// (g_drawShader, g_drawColorMode, g_drawNormals, g_drawValueColors,
// g_drawTransparency, g_graphicsCaching, ExportCaptureMode): those are the
// published copy of the context being drawn with, and only the context
// (draw_context.cpp) writes them while drawing. Main thread only; one
// drawing at a time.
#pragma once

#include <cstdint>

#include "display/graphics_cache.h"

struct Shader;
struct DisplayRecord;

class DrawContext {
 public:
  // The context of a drawing that starts now: the capture switches in
  // force (the Graphics Caching preference, a design-file export) with the
  // sink they choose, and the drawing state as it stands.
  static DrawContext begin();

  Shader* shader() const { return shader_; }
  int color_mode() const { return color_mode_; }
  bool normals() const { return normals_ != 0; }
  bool value_colors() const { return value_colors_ != 0; }
  float transparency() const { return transparency_; }
  bool caching() const { return caching_ == 1; }
  bool exporting() const { return exporting_ == 1; }
  // Whether drawn primitives are also captured (for a cache or an export).
  bool capturing() const { return caching() || exporting(); }
  // Where captured primitives go: the design-file capture while exporting,
  // the cache recorder while caching, the GL emitter (nothing kept) else.
  PrimitiveSink* sink() const;

  // The drawing state of a display's draw function (each publishes what it sets).
  void set_shading(Shader* shader, int color_mode, bool value_colors, bool normals, float transparency);
  void set_shader(Shader* shader);
  void set_color_mode(int mode);
  void set_normals(bool on);
  void set_value_colors(bool on);
  void set_transparency(float transparency);

  // An algorithm's own colouring mode for the length of one of its calls
  // (the cell algorithms draw half-cell colouring as whole cells), set and
  // given back by the algorithm without a context at hand.
  static void publish_color_mode(int mode);

  // Outlines capture nothing: turns both capture switches off and returns
  // the ones in force, which restore_capture gives back.
  struct CaptureSwitches {
    int caching, exporting;
  };
  CaptureSwitches suspend_capture();
  void restore_capture(CaptureSwitches switches);

 private:
  Shader* shader_ = nullptr;
  int color_mode_ = 0;
  std::uint8_t normals_ = 0;
  std::uint8_t value_colors_ = 0;
  float transparency_ = 0.0f;
  int caching_ = 0;
  int exporting_ = 0;
};

// The sink that keeps nothing: the primitives are on the screen already.
PrimitiveSink& gl_emitter_sink();
// The sink that records into the graphics cache being recorded.
PrimitiveSink& cache_recorder_sink();

// Draws a display, or its outline (outline 1), as its kind's row says (or
// as a test's override of the kind says), with `context`.
using DisplayDrawFunction = void (*)(DisplayRecord* display, DrawContext& context);

namespace quandor::display {

void draw(DisplayRecord* display, int outline, DrawContext& context);
// Replaces a kind's draw and outline for tests and benchmarks (both null:
// the row's again).
void override_draw_slots(int kind, DisplayDrawFunction draw, DisplayDrawFunction outline);
// The function draw() calls for the kind (an override or the row's); null: none.
DisplayDrawFunction draw_slot(int kind, int outline);

}  // namespace quandor::display
