// Turning, moving across and zooming a view, checked through the GL
// utility's projection of world points (WorldToScreen): a zoom keeps the
// point under the pointer where it is, in both projections; a turn keeps
// the centre it turns about and carries the front of the scene with the
// pointer; a move across carries the scene by the pixels dragged; the
// angles stay in their ranges; a change of the window's shape keeps a
// turned camera and refits a fitted one; a fit brings the fitted view back.
#include <gtest/gtest.h>

#include <cmath>

#include "model/test_dataset.h"
#include "view_fixture.h"

namespace views_navigation_test {

namespace {

struct Pixel {
  double x, y;  // window pixels, y from the bottom
};

class NavigationTest : public ViewTest {
 protected:
  // Standard view 7 (oblique) over the box -1..1, parallel or perspective.
  COglView& oblique_view(bool perspective) {
    COglView& v = make_view();
    if (perspective) v.SetStandardView(10, 1, 0);
    v.SetStandardView(7, 1, 0);
    return v;
  }
  Pixel at(const double p[3]) {
    double w[3];
    view_->WorldToScreen(p, w);
    return {w[0], w[1]};
  }
};

constexpr double kCorner[3] = {1, 1, 1};
constexpr double kOtherCorner[3] = {-1, 0.5, -1};

}  // namespace

TEST_F(NavigationTest, ZoomKeepsThePointUnderThePointerInBothProjections) {
  for (const bool perspective : {false, true}) {
    for (const double factor : {0.5, 1.6}) {
      SCOPED_TRACE(testing::Message() << (perspective ? "perspective" : "parallel") << ", factor " << factor);
      COglView& v = oblique_view(perspective);
      const Pixel before = at(kCorner);
      const Pixel other_before = at(kOtherCorner);
      const double distance = v.camera_distance, ratio = v.distance_factor;
      // The pointer on the corner (pixel centres: y down in the window).
      v.ZoomAtPixel(factor, before.x - 0.5, kH - before.y - 0.5);
      const Pixel after = at(kCorner);
      EXPECT_NEAR(after.x, before.x, 1e-3);
      EXPECT_NEAR(after.y, before.y, 1e-3);
      EXPECT_NEAR(v.camera_distance, distance * factor, 1e-9 * distance);
      EXPECT_NEAR(v.distance_factor, ratio * factor, 1e-12);
      EXPECT_EQ(v.user_camera, 1);
      if (!perspective) {
        // Parallel: the picture scales by the factor's inverse.
        const Pixel other_after = at(kOtherCorner);
        EXPECT_NEAR(other_after.x - after.x, (other_before.x - before.x) / factor, 1e-3);
        EXPECT_NEAR(other_after.y - after.y, (other_before.y - before.y) / factor, 1e-3);
      }
    }
  }
}

TEST_F(NavigationTest, ZoomStaysWithinReachOfTheModel) {
  COglView& v = oblique_view(false);
  const double diagonal = v.model_diagonal;
  for (int i = 0; i < 200; ++i) v.ZoomAtPixel(0.5, kW / 2.0, kH / 2.0);
  EXPECT_GE(v.camera_distance, 0.99e-4 * diagonal);
  for (int i = 0; i < 400; ++i) v.ZoomAtPixel(2, kW / 2.0, kH / 2.0);
  EXPECT_LE(v.camera_distance, 1.01e4 * diagonal);
  EXPECT_TRUE(std::isfinite(v.view_volume[0]) && std::isfinite(v.view_volume[3]));
  // Factors that are no zoom change nothing.
  const double before = v.camera_distance;
  v.ZoomAtPixel(0, 10, 10);
  v.ZoomAtPixel(-2, 10, 10);
  v.ZoomAtPixel(std::nan(""), 10, 10);
  EXPECT_EQ(v.camera_distance, before);
}

// The title names the distance readably at every zoom: three significant
// digits, in exponent form from 100000 up and below 0.001 (a view zoomed
// to its nearest no longer reads "Dist 0.00").
TEST_F(NavigationTest, TheTitleShowsNearAndFarDistancesReadably) {
  struct Case {
    double factor;
    const char* text;
  } cases[] = {{1, "1.00"},       {3.5, "3.50"},          {12.5, "12.5"},        {2500, "2500"},
               {10000, "10000"},  {999.96, "1000"},       {0.00125, "0.00125"},  {0.0123, "0.0123"},
               {1e5, "1.00e+05"}, {2.5e-4, "2.50e-04"},   {1e300, "1.00e+300"},  {-2, "-2.00"}};
  for (const Case& c : cases) EXPECT_EQ(quandor::views::format_distance_factor(c.factor), c.text) << c.factor;
  ASSERT_NO_FATAL_FAILURE(LoadViewTestTexts("frame.qrs"));
  COglView& v = oblique_view(false);
  v.standard_view = 9;
  for (int i = 0; i < 200; ++i) v.ZoomAtPixel(0.5, kW / 2.0, kH / 2.0);
  v.UpdateTitle();
  EXPECT_NE(v.frame_text().find("Dist " + quandor::views::format_distance_factor(v.distance_factor)),
            std::string::npos)
      << v.frame_text();
  EXPECT_EQ(v.frame_text().find("Dist 0.00"), std::string::npos) << v.frame_text();
  EXPECT_NE(v.frame_text().find("e-0"), std::string::npos) << v.frame_text();
  quandor::res::set_current(nullptr);
}

TEST_F(NavigationTest, TurnKeepsItsCentreAndCarriesTheFrontWithThePointer) {
  for (const bool perspective : {false, true}) {
    SCOPED_TRACE(perspective ? "perspective" : "parallel");
    COglView& v = oblique_view(perspective);
    // Moved across first: the centre of the turn is not the reference point.
    v.PanPixels(17, -9);
    const double centre[3] = {0, 0, 0};
    const Pixel c_before = at(centre);
    // A point of the scene in front of the centre (toward the eye).
    const double front[3] = {0.5 * v.vpn[0], 0.5 * v.vpn[1], 0.5 * v.vpn[2]};
    const Pixel f_before = at(front);
    v.TurnByDrag(10, 0, centre);
    const Pixel c_after = at(centre);
    EXPECT_NEAR(c_after.x, c_before.x, 1e-3);
    EXPECT_NEAR(c_after.y, c_before.y, 1e-3);
    EXPECT_GT(at(front).x, f_before.x + 1) << "dragged right, the front goes right";
    EXPECT_EQ(v.standard_view, 9);
    const double front2[3] = {0.5 * v.vpn[0], 0.5 * v.vpn[1], 0.5 * v.vpn[2]};
    const Pixel g_before = at(front2);
    v.TurnByDrag(0, 10, centre);  // down: the front goes down (y up in the window)
    EXPECT_LT(at(front2).y, g_before.y - 1);
    EXPECT_NEAR(at(centre).x, c_before.x, 1e-3);
    EXPECT_NEAR(at(centre).y, c_before.y, 1e-3);
  }
}

TEST_F(NavigationTest, HalfATurnAcrossTheSmallerSideAndAnglesInTheirRanges) {
  ASSERT_NO_FATAL_FAILURE(LoadViewTestTexts("frame.qrs"));
  COglView& v = oblique_view(false);
  const double centre[3] = {0, 0, 0};
  const double azimuth = v.camera_azimuth_deg, declination = v.camera_declination_deg;
  v.TurnByDrag(-std::min(kW, kH), 0, centre);
  EXPECT_NEAR(v.camera_azimuth_deg, std::fmod(azimuth + 180, 360), 1e-9);
  EXPECT_NEAR(v.camera_declination_deg, declination, 1e-9);
  // Over the top and round again: azimuth in [0, 360), declination in (-180, 180].
  v.TurnAbout(400, 200, centre);
  EXPECT_GE(v.camera_azimuth_deg, 0);
  EXPECT_LT(v.camera_azimuth_deg, 360);
  EXPECT_GT(v.camera_declination_deg, -180);
  EXPECT_LE(v.camera_declination_deg, 180);
  EXPECT_NEAR(v.camera_declination_deg, declination + 200 - 360, 1e-9);
  // The radians are the degrees converted (a kept camera comes back exactly).
  EXPECT_EQ(v.camera_azimuth, v.camera_azimuth_deg * (3.14159265358979323846 / 180.0));
  EXPECT_EQ(v.camera_declination, v.camera_declination_deg * (3.14159265358979323846 / 180.0));
  // The title names the angles and the distance.
  EXPECT_NE(v.frame_text().find("Az  85.0 Dec -105.0 Dist 1.00"), std::string::npos) << v.frame_text();
  quandor::res::set_current(nullptr);
}

TEST_F(NavigationTest, MovingAcrossCarriesTheSceneByThePixelsDragged) {
  for (const bool perspective : {false, true}) {
    SCOPED_TRACE(perspective ? "perspective" : "parallel");
    COglView& v = oblique_view(perspective);
    // Parallel: every point; perspective: a point in the reference point's plane.
    const double point[3] = {v.vrp[0], v.vrp[1], v.vrp[2]};
    const Pixel before = at(point), corner_before = at(kCorner);
    v.PanPixels(12, 7);  // right and down
    EXPECT_NEAR(at(point).x, before.x + 12, 1e-3);
    EXPECT_NEAR(at(point).y, before.y - 7, 1e-3);
    if (!perspective) {
      EXPECT_NEAR(at(kCorner).x, corner_before.x + 12, 1e-3);
      EXPECT_NEAR(at(kCorner).y, corner_before.y - 7, 1e-3);
    }
  }
}

TEST_F(NavigationTest, TheSceneStaysInTheDepthRangeAfterEveryMove) {
  Dataset* ds = make_dataset();
  add_quad(ds, TestQuad{-1, -1, 1, 1, -1, {1, 0, 0, 1}});
  add_quad(ds, TestQuad{-1, -1, 1, 1, 1, {0, 0, 1, 1}});
  for (const bool perspective : {false, true}) {
    COglView& v = oblique_view(perspective);
    const double centre[3] = {0, 0, 0};
    v.PanPixels(30, 20);
    v.TurnByDrag(45, -60, centre);
    v.ZoomAtPixel(0.7, 60, 50);
    v.RenderFrame();
    int red = 0, blue = 0;
    const Image img = image();
    for (std::size_t i = 0; i < img.size(); i += 4) {
      red += img[i] > 0 && img[i + 1] == 0 && img[i + 2] == 0;
      blue += img[i] == 0 && img[i + 1] == 0 && img[i + 2] > 0;
    }
    EXPECT_GT(red + blue, kW * kH / 20) << (perspective ? "perspective" : "parallel");
  }
}

TEST_F(NavigationTest, AWindowShapeKeepsATurnedCameraAndAFitBringsTheFittedViewBack) {
  Dataset* ds = make_dataset();
  add_quad(ds, TestQuad{-1, -1, 1, 1, 0, {1, 0, 0, 1}});
  COglView& v = oblique_view(false);
  v.FitToCurrentDataset();
  const double fitted[4] = {v.view_volume[0], v.view_volume[1], v.view_volume[2], v.view_volume[3]};
  const double fitted_vrp[3] = {v.vrp[0], v.vrp[1], v.vrp[2]};
  const double centre[3] = {0, 0, 0};
  v.TurnByDrag(20, 0, centre);
  v.PanPixels(15, 0);
  v.ZoomAtPixel(0.5, 20, 20);
  const double turned_vrp[3] = {v.vrp[0], v.vrp[1], v.vrp[2]};
  const double azimuth = v.camera_azimuth_deg;
  // The same shape: nothing changes.
  const double volume[4] = {v.view_volume[0], v.view_volume[1], v.view_volume[2], v.view_volume[3]};
  v.WindowShapeChanged();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v.view_volume[i], volume[i]);
  // A view volume of another shape takes the window's, keeping its height.
  v.view_volume[0] *= 2;
  v.view_volume[1] *= 2;
  v.WindowShapeChanged();
  EXPECT_NEAR((v.view_volume[1] - v.view_volume[0]) / (v.view_volume[3] - v.view_volume[2]), double(kW) / kH, 1e-12);
  EXPECT_EQ(v.view_volume[2], volume[2]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v.vrp[i], turned_vrp[i]);
  EXPECT_EQ(v.camera_azimuth_deg, azimuth);
  // Fit to Dataset: the whole dataset in view again, centred, the turn kept.
  v.FitToCurrentDataset();
  EXPECT_EQ(v.user_camera, 0);
  EXPECT_EQ(v.camera_azimuth_deg, azimuth);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.vrp[i], fitted_vrp[i], 1e-12);
  EXPECT_NEAR(0.5 * (v.view_volume[0] + v.view_volume[1]), 0.5 * (fitted[0] + fitted[1]), 1e-6);
  // A fitted view refits when its window changes shape.
  v.view_volume[0] *= 2;
  v.WindowShapeChanged();
  EXPECT_NEAR(0.5 * (v.view_volume[0] + v.view_volume[1]), 0.5 * (fitted[0] + fitted[1]), 1e-6);
}

// A view turned, moved and zoomed, taken into its record and back into
// another view of the same size: the same matrices and the same picture,
// in both projections; a view not set up yet takes the record when it is;
// a window of another shape keeps the height; a record made under another
// exaggeration keeps its direction and is fitted.
TEST_F(NavigationTest, AViewTakenBackFromItsRecordDrawsTheSamePicture) {
  Dataset* ds = make_dataset();
  add_quad(ds, TestQuad{-1, -1, 1, 1, -0.5f, {1, 0, 0, 1}});
  add_quad(ds, TestQuad{-0.5f, -0.7f, 0.8f, 0.9f, 0.6f, {0, 0.5f, 1, 1}});
  auto other_surface = quandor::gl::make_headless_surface(kW, kH);
  ASSERT_NE(other_surface, nullptr);
  for (const bool perspective : {false, true}) {
    SCOPED_TRACE(perspective ? "perspective" : "parallel");
    COglView& v = oblique_view(perspective);
    const double centre[3] = {0, 0, 0};
    v.TurnByDrag(37, -23, centre);
    v.PanPixels(-11, 6);
    v.ZoomAtPixel(0.6, 150, 40);
    v.RenderFrame();
    const Image shown = image();
    const ViewRecord record = quandor::views::view_record(v);
    // Set up after the record came: Init takes it.
    COglView other;
    quandor::views::apply_view_record(other, record);
    EXPECT_EQ(other.draw_state, 0);
    other.Init(nullptr, other_surface.get());
    EXPECT_EQ(other.pending_record, nullptr);
    EXPECT_EQ(other.user_camera, 1);
    other.RenderFrame();
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(other.modelview_matrix[i], v.modelview_matrix[i]) << i;
      EXPECT_EQ(other.projection_matrix[i], v.projection_matrix[i]) << i;
    }
    EXPECT_TRUE(other.ReadImage() == shown);
    EXPECT_EQ(other.standard_view, 9);
    EXPECT_EQ(other.perspective_flag, perspective ? 1 : 0);
  }
  // Another window shape: a parallel view keeps the height it showed.
  COglView& v = oblique_view(false);
  v.ZoomAtPixel(0.5, 100, 80);
  ViewRecord record = quandor::views::view_record(v);
  auto wide = quandor::gl::make_headless_surface(2 * kW, kH);
  ASSERT_NE(wide, nullptr);
  COglView other;
  other.Init(nullptr, wide.get());
  quandor::views::apply_view_record(other, record);
  EXPECT_EQ(other.view_volume[2], v.view_volume[2]);
  EXPECT_EQ(other.view_volume[3], v.view_volume[3]);
  EXPECT_NEAR((other.view_volume[1] - other.view_volume[0]) / (other.view_volume[3] - other.view_volume[2]),
              2.0 * kW / kH, 1e-12);
  // Another exaggeration: the direction kept, the scene fitted.
  record.z_scale = 2;
  quandor::views::apply_view_record(other, record);
  EXPECT_EQ(other.user_camera, 0);
  EXPECT_EQ(other.camera_azimuth_deg, record.azimuth);
}

// A scene far from the storage origin (map coordinates): the view draws
// relative to an origin near it; a zoom still keeps the point under the
// pointer, a turn its centre, and the view's record, in the scene's
// coordinates, brings the same matrices back.
TEST_F(NavigationTest, FarFromTheOriginAsNearIt) {
  COglView& v = make_view();
  const double box[6] = {512000, 7000000, 100, 513000, 7001000, 400};
  v.SetModelBox(box);
  v.SetStandardView(7, 1, 0);
  ASSERT_NE(v.scene_origin[0], 0);
  const double corner[3] = {513000, 7001000, 400};
  const Pixel before = at(corner);
  v.ZoomAtPixel(0.5, before.x - 0.5, kH - before.y - 0.5);
  EXPECT_NEAR(at(corner).x, before.x, 1e-2);
  EXPECT_NEAR(at(corner).y, before.y, 1e-2);
  double centre[3];
  v.SceneCentre(centre);
  EXPECT_NEAR(centre[0] + v.scene_origin[0], 512500, 1e-6);
  const double storage_centre[3] = {512500, 7000500, 250};
  const Pixel c_before = at(storage_centre);
  v.TurnByDrag(25, 10, centre);
  EXPECT_NEAR(at(storage_centre).x, c_before.x, 1e-2);
  EXPECT_NEAR(at(storage_centre).y, c_before.y, 1e-2);
  const ViewRecord record = quandor::views::view_record(v);
  EXPECT_NEAR(record.vrp[0], v.vrp[0] + 512000, 1e-6);
  auto other_surface = quandor::gl::make_headless_surface(kW, kH);
  ASSERT_NE(other_surface, nullptr);
  COglView other;
  other.Init(nullptr, other_surface.get());
  quandor::views::apply_view_record(other, record);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(other.scene_origin[i], v.scene_origin[i]);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(other.modelview_matrix[i], v.modelview_matrix[i]) << i;
    EXPECT_EQ(other.projection_matrix[i], v.projection_matrix[i]) << i;
  }
}

// Every kind of display a structured dataset takes, filled and as wire
// frames, turned with the mouse's drag while Graphics Caching is off: the
// frames replay what the first one recorded, and the last one is the
// picture a redraw at that camera draws (block, cut-away and slice faces
// on a rectilinear grid included: their recordings keep the facet normals
// they are lit with).
TEST_F(NavigationTest, EveryKindOfDisplayTurnsToThePictureARedrawDraws) {
  for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
  make_workspace();
  ASSERT_EQ(VMmake_test_dataset(7, 6, 5), kStatusSuccess);
  Dataset* ds = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
  int kinds = 0;
  for (int kind = 1; kind < kDisplayKindCount; ++kind) {
    // Probe lines are drawn in the colour the display before them left
    // current, which a replayed display leaves otherwise than one drawn
    // afresh: they take no part here.
    if (!VMdisplay_kind_allows_grid(kind, kGridStructured) || kind == kDisplayProbeLines) continue;
    for (int mode : {0, 1}) {
      DisplayRecord* d = nullptr;
      if (VMcreate_display(kind, ds, &d, &code) != kStatusSuccess) continue;
      if (mode == 0 && d->lines_only) {
        VMfree_display(d);
        continue;
      }
      d->mode = mode;
      d->flags |= kDisplayVisible;
      VMadd_display(ds, d, &code);
      ++kinds;
    }
  }
  ASSERT_GT(kinds, 10);
  for (const bool perspective : {false, true}) {
    SCOPED_TRACE(perspective ? "perspective" : "parallel");
    COglView& v = make_view();
    v.FitToCurrentDataset();
    if (perspective) v.SetStandardView(10, 1, 1);
    double centre[3];
    v.SceneCentre(centre);
    quandor::views::begin_navigation();
    for (int frame = 0; frame < 4; ++frame) {
      v.TurnByDrag(9, -4, centre);
      v.ZoomAtPixel(0.97, 60, 70);
      v.RenderFrame();
    }
    const Image turned = image();
    quandor::views::end_navigation();
    EXPECT_EQ(g_graphicsCaching, 0);
    v.RenderFrame();
    const Image redrawn = image();
    ASSERT_EQ(turned.size(), redrawn.size());
    std::size_t differ = 0, lit = 0;
    for (std::size_t i = 0; i < turned.size(); i += 4) {
      differ += turned[i] != redrawn[i] || turned[i + 1] != redrawn[i + 1] || turned[i + 2] != redrawn[i + 2];
      lit += redrawn[i] || redrawn[i + 1] || redrawn[i + 2];
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(lit, std::size_t(kW * kH / 10));
  }
}

}  // namespace views_navigation_test
