/*
 * Keeps one drawing's state in two places at once: the DrawContext handed to a kind's function,
 * and the globals read by code that is given no context. begin() copies the globals into a new
 * context, and the setters then write member and global together, so the two agree while changes
 * go through them. sink() chooses where captures go from the context's own switches, and draw()
 * looks up the kind's function, an override before the kind's row.
 */
#include "display/draw_context.h"

#include "display/display_kinds.h"
#include "display/emitters.h"

// The published drawing state (see draw_context.h); written only here.
Shader* g_drawShader = nullptr;
int g_drawColorMode = 0;
std::uint8_t g_drawNormals = 0;
std::uint8_t g_drawValueColors = 0;
float g_drawTransparency = 0.0f;

namespace {

class GlEmitter final : public PrimitiveSink {
 public:
  void CaptureTriangles(const StripCapture&, int, int) override {}
  void CaptureLineString(const LineCapture&, int) override {}
};
GlEmitter g_glEmitter;

struct DrawSlots {
  DisplayDrawFunction draw = nullptr;
  DisplayDrawFunction outline = nullptr;
  bool set = false;
};
DrawSlots g_overrides[kDisplayKindCount];

}  // namespace

PrimitiveSink& gl_emitter_sink() { return g_glEmitter; }

DrawContext DrawContext::begin() {
  DrawContext c;
  c.shader_ = g_drawShader;
  c.color_mode_ = g_drawColorMode;
  c.normals_ = g_drawNormals;
  c.value_colors_ = g_drawValueColors;
  c.transparency_ = g_drawTransparency;
  c.caching_ = g_graphicsCaching;
  c.exporting_ = ExportCaptureMode;
  return c;
}

PrimitiveSink* DrawContext::sink() const {
  // Export is tested first, so it wins when both switches are 1. With no active exporter the
  // captures go to the emitter that keeps nothing, so the result is never null.
  if (exporting()) return ActiveCadExporter ? ActiveCadExporter : &g_glEmitter;
  return caching() ? &cache_recorder_sink() : &g_glEmitter;
}

void DrawContext::set_shading(Shader* shader, int color_mode, bool value_colors, bool normals, float transparency) {
  set_shader(shader);
  set_transparency(transparency);
  set_color_mode(color_mode);
  set_value_colors(value_colors);
  set_normals(normals);
}

// The global alone changes here: a context already begun keeps its color_mode_, so the caller must
// publish the former mode itself afterwards.
void DrawContext::publish_color_mode(int mode) { g_drawColorMode = mode; }

void DrawContext::set_shader(Shader* shader) { g_drawShader = shader_ = shader; }
void DrawContext::set_color_mode(int mode) { g_drawColorMode = color_mode_ = mode; }
void DrawContext::set_normals(bool on) { g_drawNormals = normals_ = on ? 1 : 0; }
void DrawContext::set_value_colors(bool on) { g_drawValueColors = value_colors_ = on ? 1 : 0; }
void DrawContext::set_transparency(float transparency) { g_drawTransparency = transparency_ = transparency; }

DrawContext::CaptureSwitches DrawContext::suspend_capture() {
  // Copied before the next line zeroes them. Members are cleared along with the globals so that
  // sink() and readers of the globals both see capture off.
  const CaptureSwitches was{g_graphicsCaching, ExportCaptureMode};
  g_graphicsCaching = ExportCaptureMode = caching_ = exporting_ = 0;
  return was;
}

void DrawContext::restore_capture(CaptureSwitches switches) {
  g_graphicsCaching = caching_ = switches.caching;
  ExportCaptureMode = exporting_ = switches.exporting;
}

namespace quandor::display {

void override_draw_slots(int kind, DisplayDrawFunction draw, DisplayDrawFunction outline) {
  if (kind < 0 || kind >= kDisplayKindCount) return;
  // With one function given, `set` is true and the null half draws nothing; it does not fall back
  // to the row.
  g_overrides[kind] = {draw, outline, draw != nullptr || outline != nullptr};
}

DisplayDrawFunction draw_slot(int kind, int outline) {
  if (kind < 0 || kind >= kDisplayKindCount) return nullptr;
  if (g_overrides[kind].set) return outline ? g_overrides[kind].outline : g_overrides[kind].draw;
  const DisplayKindRow* row = VMdisplay_kind_row(kind);
  return outline ? row->outline : row->draw;
}

void draw(DisplayRecord* display, int outline, DrawContext& context) {
  if (!display) return;
  if (DisplayDrawFunction f = draw_slot(display->kind, outline)) f(display, context);
}

}  // namespace quandor::display
