#include <gtest/gtest.h>

#include "display/display_kinds.h"
#include "display/draw_context.h"
#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "shading/shader.h"

namespace {

class DrawContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_graphicsCaching = 0;
    ExportCaptureMode = 0;
    ActiveCadExporter = nullptr;
  }
  void TearDown() override {
    g_graphicsCaching = 0;
    ExportCaptureMode = 0;
    ActiveCadExporter = nullptr;
    for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
  }
};

// Counts what a cache holds, record by record.
struct RecordCounter : CacheReplaySink {
  int strips = 0, line_strips = 0;
  void color(const float*) override {}
  void material(const float*) override {}
  void strip(int, const float*, bool, bool) override { ++strips; }
  void lines(int, const float*, bool) override { ++line_strips; }
  void flush() override {}
};

struct CountingSink : PrimitiveSink {
  int strips = 0, lines = 0;
  void CaptureTriangles(const StripCapture&, int, int) override { ++strips; }
  void CaptureLineString(const LineCapture&, int) override { ++lines; }
};

// What the context is set to is what the algorithms below it read.
TEST_F(DrawContextTest, SettingTheStatePublishesIt) {
  Shader shader{};
  DrawContext c = DrawContext::begin();
  c.set_shading(&shader, 7, true, false, 0.25f);
  EXPECT_EQ(c.shader(), &shader);
  EXPECT_EQ(g_drawShader, &shader);
  EXPECT_EQ(c.color_mode(), 7);
  EXPECT_EQ(g_drawColorMode, 7);
  EXPECT_TRUE(c.value_colors());
  EXPECT_EQ(g_drawValueColors, 1);
  EXPECT_FALSE(c.normals());
  EXPECT_EQ(g_drawNormals, 0);
  EXPECT_FLOAT_EQ(c.transparency(), 0.25f);
  EXPECT_FLOAT_EQ(g_drawTransparency, 0.25f);
  c.set_normals(true);
  EXPECT_EQ(g_drawNormals, 1);
  // A context begun later starts from the state as it stands.
  const DrawContext later = DrawContext::begin();
  EXPECT_EQ(later.shader(), &shader);
  EXPECT_TRUE(later.normals());
  c.set_shader(nullptr);
}

// Outlines inside outlines: each gives back the switches it found.
TEST_F(DrawContextTest, SuspendedCapturesComeBackAsTheyWere) {
  g_graphicsCaching = 1;
  DrawContext c = DrawContext::begin();
  EXPECT_TRUE(c.capturing());
  const auto outer = c.suspend_capture();
  EXPECT_FALSE(c.capturing());
  EXPECT_EQ(g_graphicsCaching, 0);
  const auto inner = c.suspend_capture();
  c.restore_capture(inner);
  EXPECT_EQ(g_graphicsCaching, 0);
  c.restore_capture(outer);
  EXPECT_EQ(g_graphicsCaching, 1);
  EXPECT_TRUE(c.caching());
}

// The three sinks: the design-file capture while exporting, the cache
// recorder while caching, else the GL emitter, which keeps nothing.
TEST_F(DrawContextTest, TheSinkFollowsTheCaptureSwitches) {
  CountingSink exporter;
  ActiveCadExporter = &exporter;
  EXPECT_EQ(DrawContext::begin().sink(), &gl_emitter_sink());
  g_graphicsCaching = 1;
  EXPECT_EQ(DrawContext::begin().sink(), &cache_recorder_sink());
  ExportCaptureMode = 1;
  EXPECT_EQ(DrawContext::begin().sink(), &exporter);

  float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const StripCapture strip{pos, nullptr, nullptr, 3};
  const LineCapture line{pos, nullptr, 3, 3};
  DrawContext::begin().sink()->CaptureTriangles(strip, 0, 0);
  EXPECT_EQ(exporter.strips, 1);

  // The recorder writes into the cache being recorded; the emitter does not.
  ExportCaptureMode = 0;
  CacheChunk* cache = nullptr;
  VMcache_begin(&cache);
  cache_recorder_sink().CaptureTriangles(strip, 0, 0);
  cache_recorder_sink().CaptureLineString(line, 0);
  gl_emitter_sink().CaptureTriangles(strip, 0, 0);
  gl_emitter_sink().CaptureLineString(line, 0);
  VMcache_end();
  RecordCounter counted;
  VMcache_walk(cache, counted);
  EXPECT_EQ(counted.strips, 1);
  EXPECT_EQ(counted.line_strips, 1);
  VMcache_free(cache);
}

// draw() gives the kind's function the caller's context; a test's override
// replaces the row's until it is taken away.
TEST_F(DrawContextTest, DrawCallsTheKindsSlotWithTheContext) {
  static DrawContext* seen = nullptr;
  static int outline_calls = 0;
  quandor::display::override_draw_slots(
      kDisplayIsosurface, [](DisplayRecord*, DrawContext& c) { seen = &c; },
      [](DisplayRecord*, DrawContext&) { ++outline_calls; });
  DisplayRecord d{};
  d.kind = kDisplayIsosurface;
  DrawContext c = DrawContext::begin();
  quandor::display::draw(&d, 0, c);
  EXPECT_EQ(seen, &c);
  quandor::display::draw(&d, 1, c);
  EXPECT_EQ(outline_calls, 1);
  quandor::display::override_draw_slots(kDisplayIsosurface, nullptr, nullptr);
  EXPECT_EQ(quandor::display::draw_slot(kDisplayIsosurface, 0), VMdisplay_kind_row(kDisplayIsosurface)->draw);
  EXPECT_EQ(quandor::display::draw_slot(kDisplayKindCount, 0), nullptr);
  quandor::display::draw(nullptr, 0, c);  // nothing to draw
}

}  // namespace
