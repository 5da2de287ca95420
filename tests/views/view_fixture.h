// Shared set-up of the view tests: a headless view on an EGL surface, a
// workspace with one structured dataset, and test draw functions that draw
// known axis-aligned quads (recorded into the graphics cache the way the
// emitters record their strips).
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/draw_context.h"
#include "tests/model/core/model_fixture.h"
#include "views/gl_utilities.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "display/graphics_cache.h"
#include "views/view_settings.h"
#include "views/views.h"
#include "display/display_kinds.h"
#include "platform/hooks/hooks.h"
#include "platform/res/source.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"

// A quad in the plane z (model coordinates) over x0..x1, y0..y1 with colour rgba.
struct TestQuad {
  static constexpr unsigned kKinds = kind_bit(kDisplayBox);  // the test displays are boxes
  float x0, y0, x1, y1, z;
  float rgba[4];
};

static_assert(sizeof(TestQuad) <= kDisplayParamBytes);
// The quad of a test display lives in its parameter bytes, so copies of
// the display (the saved copy of a highlighted one) carry it too.
inline const TestQuad& quad_of(const DisplayRecord* d) { return *VMdisplay_params<TestQuad>(d); }
inline int& test_draw_calls() {
  static int n = 0;
  return n;
}
// When set, the test draw function raises the abort flag after drawing.
inline bool& test_abort_after_draw() {
  static bool b = false;
  return b;
}

inline void draw_test_quad(DisplayRecord* d, DrawContext&) {
  ++test_draw_calls();
  const TestQuad& q = quad_of(d);
  float alpha = 1.0f - d->transparency;
  float colors[16], normals[12], positions[12] = {q.x0, q.y0, q.z, q.x1, q.y0, q.z, q.x0, q.y1, q.z, q.x1, q.y1, q.z};
  for (int v = 0; v < 4; ++v) {
    for (int c = 0; c < 3; ++c) colors[4 * v + c] = q.rgba[c];
    colors[4 * v + 3] = alpha;
    normals[3 * v] = normals[3 * v + 1] = 0;
    normals[3 * v + 2] = 1;
  }
  glBegin(GL_TRIANGLE_STRIP);
  for (int v = 0; v < 4; ++v) {
    glColor4fv(colors + 4 * v);
    glNormal3fv(normals + 3 * v);
    glVertex3fv(positions + 3 * v);
  }
  glEnd();
  StripCapture strip{positions, normals, colors, 4};
  VMcapture_strip(&strip, 1, 1);
  if (test_abort_after_draw()) g_abortRequested = 1;
}

// Outline: the quad's border as a line loop.
inline void outline_test_quad(DisplayRecord* d, DrawContext&) {
  const TestQuad& q = quad_of(d);
  glBegin(GL_LINE_LOOP);
  glVertex3f(q.x0, q.y0, q.z);
  glVertex3f(q.x1, q.y0, q.z);
  glVertex3f(q.x1, q.y1, q.z);
  glVertex3f(q.x0, q.y1, q.z);
  glEnd();
}

using Image = std::vector<std::uint8_t>;

// A drawing in one plane (z 0) that draws nothing itself: what the views
// draw as reference geometry, for its box alone (storage units).
class FlatDrawing final : public quandor::views::ReferenceGeometry {
 public:
  FlatDrawing(float x0, float y0, float x1, float y1) : box_{x0, y0, 0, x1, y1, 0} {}
  bool filled() const override { return false; }
  bool extents(double box[6]) const override {
    std::copy(box_, box_ + 6, box);
    return true;
  }
  void for_each_shape(const std::function<void(const quandor::views::ReferenceShape&)>&) const override {}

 private:
  float box_[6];
};

// Makes the texts of one language file of lang/0409 (such as
// "dialogs_display.qrs") the current resource bundle.
inline void LoadViewTestTexts(const char* file) {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + file, *bundle, error))
      << error;
  quandor::res::set_current(std::move(bundle));
}

class ViewTest : public ModelTest {
 protected:
  static constexpr int kW = 200, kH = 160;

  void SetUp() override {
    ModelTest::SetUp();
    g_viewSettings.view_axis = 1;
    g_viewSettings.background_color = 0;
    g_graphicsCaching = 0;
    g_viewSettings.backing_store = 0;
    g_viewSettings.depth_cueing = 0;
    g_viewSettings.front_viewing_plane = 0;
    g_abortRequested = 0;
    test_draw_calls() = 0;
    test_abort_after_draw() = false;
    for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, draw_test_quad, outline_test_quad);
    std::string error;
    surface_ = quandor::gl::make_headless_surface(kW, kH, &error);
    if (!surface_) GTEST_SKIP() << "no headless OpenGL: " << error;
  }
  void TearDown() override {
    view_.reset();
    for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
    g_abortRequested = 0;
    g_graphicsCaching = 0;
    ModelTest::TearDown();
    surface_.reset();
  }

  // A view looking straight down (standard view 1) at the box -1..1 in
  // parallel projection.
  COglView& make_view() {
    view_ = std::make_unique<COglView>();
    view_->Init(nullptr, surface_.get());
    view_->standard_view = 1;
    view_->ApplyStandardView();
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    view_->SetModelBox(box);
    return *view_;
  }

  Dataset* make_dataset() {
    make_workspace();
    return make_grid_dataset("d", make_grid(3, 3, 3));
  }

  DisplayRecord* add_quad(Dataset* ds, const TestQuad& q, int level = 1, float transparency = 0) {
    DisplayRecord* d = nullptr;
    int status = 0;
    EXPECT_EQ(VMcreate_display(kDisplayBox, ds, &d, &status), kStatusSuccess);
    d->mode = 0;
    d->level = static_cast<std::uint8_t>(level);
    d->transparency = transparency;
    EXPECT_EQ(VMadd_display(ds, d, &status), kStatusSuccess);
    *VMdisplay_params<TestQuad>(d) = q;
    return d;
  }

  Image image() { return view_->ReadImage(); }
  // Pixel (x, y) with y counted from the top.
  static const std::uint8_t* px(const Image& img, int x, int y) { return img.data() + 4 * (y * kW + x); }
  // Window pixel of a model point (x, y, z).
  void window_of(float x, float y, float z, int* wx, int* wy) {
    const double p[3] = {x, y, z};
    double w[3];
    view_->WorldToScreen(p, w);
    *wx = static_cast<int>(w[0]);
    *wy = kH - 1 - static_cast<int>(w[1]);
  }

  std::unique_ptr<quandor::gl::ViewSurface> surface_;
  std::unique_ptr<COglView> view_;
};
