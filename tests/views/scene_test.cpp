// Whole scenes rendered headless: a scene of known quads against its
// reference image, and the test dataset with an isosurface, a block and a
// slice drawn through the display draw table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "display/display_record.h"
#include "display/draw_context.h"
#include "analysis/ops/transform.h"
#include "model/fem_mesh.h"
#include "model/placement.h"
#include "model/test_dataset.h"
#include "shading/shader.h"
#include "view_fixture.h"

namespace {

// Reads a binary PPM (P6, maxval 255) as RGBA rows top-down.
bool read_ppm(const std::string& path, int* w, int* h, Image* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> *w >> *h >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();
  std::vector<char> rgb(static_cast<size_t>(*w) * *h * 3);
  if (!in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()))) return false;
  out->resize(static_cast<size_t>(*w) * *h * 4);
  for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    (*out)[j] = static_cast<std::uint8_t>(rgb[i]);
    (*out)[j + 1] = static_cast<std::uint8_t>(rgb[i + 1]);
    (*out)[j + 2] = static_cast<std::uint8_t>(rgb[i + 2]);
    (*out)[j + 3] = 255;
  }
  return true;
}

void write_ppm(const std::string& path, int w, int h, const Image& rgba) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}

// Share of pixels with a channel more than `tolerance` away.
double differing_share(const Image& a, const Image& b, int tolerance) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  size_t bad = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
        ++bad;
        break;
      }
  return double(bad) / double(a.size() / 4);
}

const std::string kDataDir = std::string(QUANDOR_SOURCE_DIR) + "/tests/views/data/";

}  // namespace

// Regenerate with QUANDOR_WRITE_REFERENCE=1 after a deliberate change of the picture.
TEST_F(ViewTest, QuadSceneMatchesItsReferenceImage) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.9f, -0.9f, 0.1f, 0.1f, -0.3f, {0.9f, 0.6f, 0.1f, 1}});
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.4f, {0.1f, 0.4f, 1.0f, 1}});
  add_quad(ds, {-0.2f, -0.7f, 0.8f, 0.3f, 0.0f, {1, 1, 1, 1}}, 1, 0.5f);
  COglView& v = make_view();
  v.SelectStandardView(7);
  v.SetModelBox(v.mbc);
  v.RenderFrame();
  const Image img = image();
  const std::string path = kDataDir + "quad_scene.ppm";
  if (std::getenv("QUANDOR_WRITE_REFERENCE")) write_ppm(path, kW, kH, img);
  int w = 0, h = 0;
  Image reference;
  ASSERT_TRUE(read_ppm(path, &w, &h, &reference)) << path;
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  EXPECT_LT(differing_share(reference, img, 8), 0.01);
}

// The test dataset with an isosurface, a block and a slice, drawn by the
// display draw table's own functions. Kinds whose slots are still empty
// draw nothing; the checks on the displays' pixels run for the kinds that
// draw.
TEST_F(ViewTest, TestDatasetWithIsosurfaceBlockAndSlice) {
  for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
  ASSERT_EQ(VMmake_test_dataset(16, 16, 16), kStatusSuccess);
  Dataset* ds = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
  const int kinds[] = {kDisplayIsosurface, kDisplayBlock, kDisplaySlice};
  DisplayRecord* displays[3] = {};
  for (int i = 0; i < 3; ++i) {
    int status = 0;
    ASSERT_EQ(VMcreate_display(kinds[i], ds, &displays[i], &status), kStatusSuccess) << kinds[i];
    displays[i]->mode = 0;
    ASSERT_EQ(VMadd_display(ds, displays[i], &status), kStatusSuccess);
  }
  auto view = std::make_unique<COglView>();
  view->Init(nullptr, surface_.get());
  view->FitToCurrentDataset();
  view->RenderFrame();
  const Image img = view->ReadImage();
  ASSERT_EQ(img.size(), static_cast<size_t>(kW * kH * 4));
  // The triad in its corner.
  const int cw = static_cast<int>(0.15 * kW), ch = static_cast<int>(0.15 * kH);
  int corner = 0, body = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = img.data() + 4 * (y * kW + x);
      const bool lit = p[0] || p[1] || p[2];
      if (x >= kW - cw && y < ch) corner += lit;
      else body += lit;
    }
  EXPECT_GT(corner, 10);
  const bool any_kind_draws = quandor::display::draw_slot(kDisplayIsosurface, 0) || quandor::display::draw_slot(kDisplayBlock, 0) ||
                              quandor::display::draw_slot(kDisplaySlice, 0);
  if (!any_kind_draws) {
    EXPECT_EQ(body, 0);
    return;
  }
  // Not blank where the model is.
  EXPECT_GT(body, kW * kH / 50);
  // Depth order: hiding the block (which encloses the slice and the
  // isosurface) changes the picture; the block alone hides what lies inside it.
  if (quandor::display::draw_slot(kDisplayBlock, 0)) {
    displays[1]->flags &= ~kDisplayVisible;
    view->RenderFrame();
    EXPECT_NE(img, view->ReadImage());
    displays[1]->flags |= kDisplayVisible;
  }
  const std::string path = kDataDir + "test_dataset_scene.ppm";
  if (std::getenv("QUANDOR_WRITE_REFERENCE")) write_ppm(path, kW, kH, img);
  int w = 0, h = 0;
  Image reference;
  if (!read_ppm(path, &w, &h, &reference)) GTEST_SKIP() << "no reference image yet: " << path;
  EXPECT_LT(differing_share(reference, img, 8), 0.01);
}

namespace {
double one_minus_radius(double x, double y, double z) { return 1.0 - std::sqrt(x * x + y * y + z * z); }
double radius(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
int brightness(const std::uint8_t* p) { return int(p[0]) + int(p[1]) + int(p[2]); }
}  // namespace

// Views of the sphere r = 0.6: the isosurface at 0.4 of the field 1 - r on
// a 33^3 grid, drawn by the kinds' own draw functions.
class SphereViewTest : public ViewTest {
 protected:
  // The field falls outwards (1 - r, threshold 0.4) or, with `rising`,
  // rises outwards (r, threshold 0.6): the same sphere, its gradient
  // normals pointing in or out. With `mirrored` the grid's nodes run
  // downwards (z from 1 to -1), as in files that list the top layer first
  // (the mesh made from it then has all its tetrahedra wound the other
  // way). With `mesh` the surface is the mesh isosurface of the
  // tetrahedral copy of the grid dataset.
  static void add_sphere_isosurface(DisplayRecord** out, bool rising = false, bool mirrored = false,
                                    bool mesh = false) {
    for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
    make_workspace();
    static const float downwards[6] = {-1, 1, -1, 1, 1, -1};
    Dataset* ds = make_grid_dataset("sphere", make_grid(33, 33, 33, mirrored ? downwards : nullptr), 1,
                                    rising ? radius : one_minus_radius);
    if (mesh) ASSERT_EQ(VMgrid_dataset_to_fem(&ds, ds), kStatusSuccess);
    int status = 0;
    DisplayRecord* d = nullptr;
    ASSERT_EQ(VMcreate_display(mesh ? kDisplayMeshIsosurface : kDisplayIsosurface, ds, &d, &status), kStatusSuccess);
    auto set = [&](auto* p) {
      p->iso_field = p->shade_field = ds->fields[0];
      p->threshold = rising ? 0.6 : 0.4;
    };
    if (mesh) set(VMdisplay_params<MeshIsosurfaceParams>(d));
    else set(VMdisplay_params<IsosurfaceParams>(d));
    d->mode = 0;
    ASSERT_EQ(VMadd_display(ds, d, &status), kStatusSuccess);
    *out = d;
  }
};

// A lit isosurface: the sphere r = 0.6 seen from above under the head
// light is brightest where its normal faces the light (the middle) and
// darker where the normal turns away (towards the rim), with gradient
// normals and with facet normals; never the ambient light alone. One-sided
// lighting lights the side of the lower values (outside where the field
// falls outwards) of a grid's isosurface, and the side of the higher values
// of a mesh isosurface, whose gradient normals are never turned round;
// two-sided lighting lights the side facing the light whichever way the
// field rises and however the grid's nodes or the mesh's tetrahedra wind,
// so the sphere looks the same either way.
TEST_F(SphereViewTest, LitIsosurfaceBrightnessFollowsItsNormal) {
  const std::uint32_t saved_flags = DefaultShader.flags;
  const int saved_lighting = g_viewSettings.lighting;
  constexpr float kR = 0.6f;
  struct Case {
    int lighting;
    bool rising, mirrored, mesh;
  } const cases[] = {{0, false, false, false}, {1, false, false, false}, {1, true, false, false},
                     {0, false, true, false},  {1, false, true, false},  {1, true, true, false},
                     {0, true, false, true},   {1, false, false, true},  {1, true, false, true},
                     {0, true, true, true},    {1, false, true, true},   {1, true, true, true}};
  for (const Case& c : cases)
    for (bool gradient : {true, false}) {
      if (c.mesh && !gradient) continue;  // a mesh surface without gradient normals is shaded by its elements' faces
      SCOPED_TRACE(std::string(c.mesh ? "mesh, " : "") + (c.lighting ? "two-sided" : "one-sided") +
                   (c.rising ? ", rising outwards" : "") + (c.mirrored ? ", nodes running downwards" : "") +
                   (gradient ? ", gradient normals" : ", facet normals"));
      DisplayRecord* d = nullptr;
      ASSERT_NO_FATAL_FAILURE(add_sphere_isosurface(&d, c.rising, c.mirrored, c.mesh));
      g_viewSettings.lighting = c.lighting;
      DefaultShader.flags = gradient ? (saved_flags | kShaderNormals) : (saved_flags & ~std::uint32_t(kShaderNormals));
      COglView& v = make_view();
      v.RenderFrame();
      const Image img = image();
      int x = 0, y = 0;
      window_of(0, 0, kR, &x, &y);
      const int middle = brightness(px(img, x, y));
      // The same surface where its normal leans 58 degrees from the light.
      const float s = 0.85f * kR;
      window_of(s, 0, std::sqrt(kR * kR - s * s), &x, &y);
      const int rim = brightness(px(img, x, y));
      window_of(-s, 0, std::sqrt(kR * kR - s * s), &x, &y);
      const int other_rim = brightness(px(img, x, y));
      EXPECT_GT(rim, 0);
      EXPECT_GT(middle, rim + rim / 3) << middle << " vs " << rim;
      EXPECT_NEAR(rim, other_rim, 24);
      // Ambient light alone gives a tenth of the colour at most.
      int brightest = 0;
      for (std::size_t i = 0; i < img.size(); i += 4) brightest = std::max(brightest, brightness(&img[i]));
      EXPECT_GE(middle, brightest - 24);
      EXPECT_GT(middle, 115);  // three times the ambient share of a full colour
    }
  g_viewSettings.lighting = saved_lighting;
  DefaultShader.flags = saved_flags;
}

// Recording a display into its graphics cache draws the isosurface's
// strips from their records: the same picture, pixel for pixel, as drawing
// it without a cache and as replaying the recording, lit one-sided and
// two-sided, in the object's colour and in the colours of a class field's
// nodes (each cell in its corner's class colour).
TEST_F(SphereViewTest, RecordedIsosurfaceDrawsTheSamePictureAsDirectDrawing) {
  DisplayRecord* d = nullptr;
  ASSERT_NO_FATAL_FAILURE(add_sphere_isosurface(&d));
  const std::uint32_t saved_flags = DefaultShader.flags;
  const int saved_lighting = g_viewSettings.lighting;
  DefaultShader.flags = saved_flags | kShaderNormals;
  auto* params = VMdisplay_params<IsosurfaceParams>(d);
  Field* const values = params->shade_field;
  Field* classes = nullptr;
  ASSERT_EQ(VMcreate_field(&classes, values->grid, kFieldSymbol, kNumberFloat32, 1, values->grid->node_count),
            kStatusSuccess);
  VMfill_field_from_function(values->grid, classes, [](double x, double y, double) {
    return std::floor(2.5 * (x + 1.0)) + (y > 0.2 ? 1.0 : 0.0);
  });
  struct Case {
    const char* name;
    int lighting;
    Field* shade;
  };
  const Case cases[] = {{"one-sided, object colour", 0, values},
                        {"two-sided, object colour", 1, values},
                        {"one-sided, class colours", 0, classes},
                        {"two-sided, class colours", 1, classes}};
  Image object_colour[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params->shade_field = c.shade;
    g_viewSettings.lighting = c.lighting;
    // A new view may draw (and record) as it starts: each frame compared
    // draws the display afresh.
    g_graphicsCaching = 0;
    COglView& v = make_view();
    d->flags &= ~kDisplayBodyCacheValid;
    v.RenderFrame();
    const Image direct = image();
    g_graphicsCaching = 1;
    d->flags &= ~kDisplayBodyCacheValid;
    v.RenderFrame();
    ASSERT_TRUE(d->flags & kDisplayBodyCacheValid);
    EXPECT_TRUE(direct == image()) << "recording";
    v.RenderFrame();
    EXPECT_TRUE(direct == image()) << "replay";
    // The class colours are drawn: not the object's colour.
    if (c.shade == values) object_colour[c.lighting] = direct;
    else EXPECT_FALSE(direct == object_colour[c.lighting]);
  }
  params->shade_field = values;
  VMfree_field(classes);
  g_graphicsCaching = 0;
  g_viewSettings.lighting = saved_lighting;
  DefaultShader.flags = saved_flags;
}

// A dataset as far from the origin as the move tool lets it go
// (kPlaceReach times its size) is fitted and drawn as at the origin, give
// or take a pixel along its edges: the views draw relative to an origin of
// their own.
TEST_F(ViewTest, ADatasetAtTheMoveToolsReachIsFittedAsAtTheOrigin) {
  Dataset* ds = make_dataset();  // the box -1..1: size 2
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, {1, 1, 1, 1}});
  auto lit_pixels = [&](float shift) {
    ds->grid->matrix[3] = shift;
    ds->grid->matrix[7] = -shift;
    COglView& v = make_view();
    v.FitToCurrentDataset();
    v.RenderFrame();
    const Image img = image();
    int lit = 0;
    for (std::size_t i = 0; i < img.size(); i += 4) lit += img[i] > 128 && img[i + 1] > 128 && img[i + 2] > 128;
    return lit;
  };
  const int at_origin = lit_pixels(0.0f);
  ASSERT_GT(at_origin, kW * kH / 20);
  const float reach = static_cast<float>(kPlaceReach * 2 - 1);
  EXPECT_NEAR(lit_pixels(reach), at_origin, at_origin / 10);
  EXPECT_NEAR(lit_pixels(-reach), at_origin, at_origin / 10);
}
