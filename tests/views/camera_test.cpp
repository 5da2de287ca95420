// The camera: standard views, angles, fits, depth ranges and matrices
// checked against the GL utility library, OpenGL's own matrix builders and
// direct computations.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "view_fixture.h"

namespace views_camera_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One row of the table below: the front viewing plane setting, the standard view number, and the
// camera angles that SelectStandardView must store for that pair.
struct StandardViewCase {
  int preference;
  int view;
  double azimuth, declination;  // degrees
};

// Compares element by element with an absolute tolerance, so both matrices must be in the same
// storage order. The callers pass the view's matrix and one read back by glGetFloatv, both column
// by column.
void expect_matrix_near(const float* a, const float* b, double tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

}  // namespace

TEST_F(ViewTest, StandardViewsForBothFrontViewingPlanes) {
  // From setting 0 to setting 1 the azimuth of views 1 to 6 moves on by 90 degrees, wrapping at
  // 360 (view 1 goes from 270 to 0, view 3 from 180 to 270). Views 7 and 8 keep the same angles
  // under both settings.
  const StandardViewCase cases[] = {
      {0, 1, 270, 0},  {0, 2, 270, 180}, {0, 3, 180, 90}, {0, 4, 0, 90},  {0, 5, 270, 90}, {0, 6, 90, 90},
      {0, 7, 225, 55}, {0, 8, 45, 55},   {1, 1, 0, 0},    {1, 2, 0, 180}, {1, 3, 270, 90}, {1, 4, 90, 90},
      {1, 5, 0, 90},   {1, 6, 180, 90},  {1, 7, 225, 55}, {1, 8, 45, 55},
  };
  COglView& v = make_view();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "preference " << c.preference << " view " << c.view);
    g_viewSettings.front_viewing_plane = c.preference;
    EXPECT_EQ(v.SelectStandardView(c.view), 1);
    EXPECT_DOUBLE_EQ(v.camera_azimuth_deg, c.azimuth);
    EXPECT_DOUBLE_EQ(v.camera_declination_deg, c.declination);
    // The view plane normal is the unit vector with these spherical angles, declination measured
    // from +z. View 5 under setting 0 has azimuth 270 and declination 90, which gives (0, -1, 0).
    const double a = c.azimuth * kPi / 180, d = c.declination * kPi / 180;
    EXPECT_NEAR(v.vpn[0], std::cos(a) * std::sin(d), 1e-6);
    EXPECT_NEAR(v.vpn[1], std::sin(a) * std::sin(d), 1e-6);
    EXPECT_NEAR(v.vpn[2], std::cos(d), 1e-6);
    EXPECT_NEAR(v.vup[2], std::sin(d), 1e-6);
  }
  // The two fixed points of the table.
  g_viewSettings.front_viewing_plane = 0;
  // Looking straight down, the z part of the up vector is 0 and the loop above says nothing about
  // its direction in the plane. Here it is pinned to +y.
  v.SelectStandardView(1);
  EXPECT_NEAR(v.vpn[2], 1, 1e-6);
  EXPECT_NEAR(v.vup[1], 1, 1e-6);
  v.SelectStandardView(5);
  EXPECT_NEAR(v.vpn[1], -1, 1e-6);
  EXPECT_NEAR(v.vup[2], 1, 1e-6);
  // View 9 keeps the angles; 10 toggles the projection; others refuse.
  v.SetAzimuth(33, 0);
  EXPECT_EQ(v.SelectStandardView(9), 1);
  EXPECT_DOUBLE_EQ(v.camera_azimuth_deg, 33);
  // The flag is expected to be 1 because the view starts in parallel projection; a second call
  // would be a toggle back.
  EXPECT_EQ(v.SelectStandardView(10), 1);
  EXPECT_EQ(v.perspective_flag, 1);
  EXPECT_EQ(v.SelectStandardView(11), 0);
  EXPECT_EQ(v.SelectStandardView(0), 0);
}

TEST_F(ViewTest, CameraAngleRanges) {
  COglView& v = make_view();
  struct Case {
    double in, stored;
  } cases[] = {{-90, 270}, {200, 0}, {45, 45}, {0, 0}, {180, 180}, {-180, 0}};
  // A negative declination is stored with 360 added (-90 becomes 270), while values out of range
  // are stored as 0. The ends differ: 180 is kept, -180 becomes 0.
  for (const auto& c : cases) {
    v.SetCameraAngles(&c.in, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(v.camera_declination_deg, c.stored) << c.in;
  }
  // There is nothing to compare here: the call shows that all four pointers may be null at once.
  v.SetCameraAngles(nullptr, nullptr, nullptr, nullptr);
  // GetCameraAngles reads its arguments before it writes them: the value passed in chooses the
  // form of the answer. With 270 stored, a negative value on entry returns -90, 10 returns 270,
  // and 500 returns 0.
  double d = -10, a = 0, f = 0, k = 0;
  const double decl = -90;  // stored as 270
  v.SetCameraAngles(&decl, nullptr, nullptr, nullptr);
  v.GetCameraAngles(&d, &a, &f, &k);
  EXPECT_DOUBLE_EQ(d, -90);
  d = 10;
  v.GetCameraAngles(&d, nullptr, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(d, 270);
  d = 500;
  v.GetCameraAngles(&d, nullptr, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(d, 0);
}

// Each projection has its own reference: the parallel matrix is checked through a transformed
// point and the up vector, the perspective one as a whole against gluLookAt from the view's own
// eye, reference point and up vector.
TEST_F(ViewTest, ModelviewAgainstDirectComputationAndGluLookAt) {
  COglView& v = make_view();
  const float box[6] = {0, 0, 0, 4, 2, 1};
  for (int perspective = 0; perspective < 2; ++perspective) {
    for (int view = 1; view <= 8; ++view) {
      SCOPED_TRACE(testing::Message() << "perspective " << perspective << " view " << view);
      v.perspective_flag = perspective;
      v.SelectStandardView(view);
      v.SetModelBox(box);
      v.BuildModelviewMatrix();
      if (!perspective) {
        // Eye coordinates = R (x - vrp) with rows u, v, n.
        const double n[3] = {v.vpn[0], v.vpn[1], v.vpn[2]};
        const double p[3] = {3, 1.5, 0.25};
        double e[3];
        for (int r = 0; r < 3; ++r)
          e[r] = v.modelview_matrix[r] * p[0] + v.modelview_matrix[4 + r] * p[1] + v.modelview_matrix[8 + r] * p[2] +
                 v.modelview_matrix[12 + r];
        // The signed distance of the point from the reference point along the view normal.
        // Equality with eye z means that the parallel matrix puts the eye origin at the reference
        // point, without a shift along the line of sight.
        const double depth = n[0] * (p[0] - v.vrp[0]) + n[1] * (p[1] - v.vrp[1]) + n[2] * (p[2] - v.vrp[2]);
        EXPECT_NEAR(e[2], depth, 1e-5);
        // Vertical in eye space is the view-up vector's direction.
        const double up = v.modelview_matrix[1] * v.vup[0] + v.modelview_matrix[5] * v.vup[1] +
                          v.modelview_matrix[9] * v.vup[2];
        // The y part of the rotated up vector is the cosine of its angle to the screen's vertical,
        // so 0.99 allows about 8 degrees. It catches a flipped or rolled camera.
        EXPECT_GT(up, 0.99);
      } else {
        // GLU and glGetFloatv work on the matrix stack of the current context, so the view's
        // context has to be current until the result is read back.
        ASSERT_TRUE(v.MakeCurrent());
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(v.eye[0], v.eye[1], v.eye[2], v.vrp[0], v.vrp[1], v.vrp[2], v.vup[0], v.vup[1], v.vup[2]);
        float glu[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, glu);
        v.ReleaseContext();
        expect_matrix_near(v.modelview_matrix, glu, 1e-4);
      }
    }
  }
}

TEST_F(ViewTest, ProjectionAgainstGlOrthoAndGlFrustum) {
  COglView& v = make_view();
  for (int perspective = 0; perspective < 2; ++perspective) {
    v.perspective_flag = perspective;
    const float box[6] = {-2, -1, 0, 2, 1, 3};
    v.SetModelBox(box);
    v.BuildProjectionMatrix();
    ASSERT_TRUE(v.MakeCurrent());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (!perspective) {
      // The view volume holds left, right, bottom and top in the order that glOrtho takes them.
      glOrtho(v.view_volume[0], v.view_volume[1], v.view_volume[2], v.view_volume[3], v.near, v.far);
    } else {
      // Half height from the arctangent of the half field, half width the
      // half height times the window's aspect.
      const double n = v.near, f = v.camera_field, a = double(kW) / kH, t = n * std::atan(f / 2);
      glFrustum(-a * t, a * t, -t, t, n, v.far);
    }
    float gl[16];
    glGetFloatv(GL_PROJECTION_MATRIX, gl);
    glMatrixMode(GL_MODELVIEW);
    v.ReleaseContext();
    expect_matrix_near(v.projection_matrix, gl, 1e-4);
  }
}

// With a field of 46 degrees the half angle is 23 degrees, or 0.4014 radians. Its arctangent is
// 0.3817 and its tangent 0.4245, so the two checks tell the formula in use from the usual tangent
// one.
TEST_F(ViewTest, FrustumUsesTheArctangentOfTheHalfAngle) {
  auto square = quandor::gl::make_headless_surface(100, 100);
  ASSERT_TRUE(square);
  COglView v;
  // The view gets a plain pointer to the surface. The surface is declared before the view here and
  // in the tests below, so it is destroyed after it.
  v.Init(nullptr, square.get());
  v.perspective_flag = 1;
  v.camera_field = 46.0 * kPi / 180;
  v.near = 1;
  v.far = 10;
  v.ApplyViewport();
  v.BuildProjectionMatrix();
  // m[5] = 2n / (t - b) = 1 / (t / n).
  EXPECT_NEAR(1.0 / v.projection_matrix[5], 0.3817, 1e-4);
  EXPECT_GT(std::fabs(1.0 / v.projection_matrix[5] - 0.4245), 0.04);
}

// Pixels that a unit length along the screen's x and y axes through the
// reference point takes in the window (through the view's own model-view,
// projection and viewport).
void pixels_per_unit(const COglView& v, double* across, double* up) {
  const float* m = v.modelview_matrix;  // GL order: row r is m[r], m[4 + r], m[8 + r]
  // Half the measured segment: a twentieth of the diagonal, which keeps both ends close to the
  // reference point whatever the size of the model.
  const double d = 0.05 * v.model_diagonal;
  double len[2];
  for (int r = 0; r < 2; ++r) {
    double a[3], b[3], wa[3], wb[3];
    for (int i = 0; i < 3; ++i) {
      // Row r of the rotation is the screen's x or y axis in world coordinates. Stepping along it
      // from the reference point keeps the depth constant, so in perspective both ends are divided
      // by the same w and the pixel length is not foreshortened.
      a[i] = v.vrp[i] - d * m[4 * i + r];
      b[i] = v.vrp[i] + d * m[4 * i + r];
    }
    v.WorldToScreen(a, wa);
    v.WorldToScreen(b, wb);
    len[r] = std::hypot(wb[0] - wa[0], wb[1] - wa[1]) / (2 * d);
  }
  *across = len[0];
  *up = len[1];
}

TEST_F(ViewTest, AUnitTakesAsManyPixelsAcrossAsUp) {
  struct Window {
    int width, height;
  } windows[] = {{1200, 600}, {600, 1200}, {800, 800}, {1000, 300}};
  // A cube, a flat box and a thin tall one: a scale taken from the box's proportions instead of
  // the window's would show up as a ratio other than 1.
  const float boxes[][6] = {{0, 0, 0, 100, 100, 100}, {0, 0, 0, 4, 2, 1}, {-5, 0, 0, 5, 0.5f, 20}};
  for (const Window& w : windows) {
    auto surface = quandor::gl::make_headless_surface(w.width, w.height);
    ASSERT_TRUE(surface);
    COglView v;
    v.Init(nullptr, surface.get());
    for (int perspective = 0; perspective < 2; ++perspective) {
      for (int view : {1, 5, 7}) {
        for (const auto& box : boxes) {
          SCOPED_TRACE(testing::Message() << w.width << "x" << w.height << " perspective " << perspective << " view "
                                          << view << " box " << box[3] << " " << box[4] << " " << box[5]);
          v.perspective_flag = perspective;
          v.SelectStandardView(view);
          v.SetModelBox(box);
          double across = 0, up = 0;
          pixels_per_unit(v, &across, &up);
          // Guards the divisions that follow; a collapsed vertical scale ends the test here.
          ASSERT_GT(up, 0);
          EXPECT_NEAR(across / up, 1.0, 1e-3);
          // Zoomed by the field angle, and refitted with the reference
          // point moved off the box's centre: still square.
          v.SetFieldAngle(30, 0);
          pixels_per_unit(v, &across, &up);
          EXPECT_NEAR(across / up, 1.0, 1e-3);
          v.user_centre_flag = 1;
          // The point lies 30 percent along each side, so for the cube of side 100 it is (30, 30,
          // 30) instead of (50, 50, 50).
          for (int i = 0; i < 3; ++i) v.vrp[i] = box[i] + 0.3f * (box[i + 3] - box[i]);
          v.RefitViewVolume();
          v.RebuildGLState(0);
          pixels_per_unit(v, &across, &up);
          EXPECT_NEAR(across / up, 1.0, 1e-3);
          // The same view serves all the boxes and directions of this window, so the flag must be
          // cleared before the next SetModelBox.
          v.user_centre_flag = 0;
        }
      }
    }
  }
}

TEST_F(ViewTest, FittedViewsKeepTheBoxInsideTheWindowWithItsMargins) {
  // Parallel fits: the box's screen extent fills the window's tighter
  // direction up to the margin of a twentieth of each side.
  struct Window {
    int width, height;
  } windows[] = {{1200, 600}, {600, 1200}, {800, 800}};
  const float box[6] = {0, 0, 0, 100, 100, 100};
  for (const Window& w : windows) {
    auto surface = quandor::gl::make_headless_surface(w.width, w.height);
    ASSERT_TRUE(surface);
    COglView v;
    v.Init(nullptr, surface.get());
    v.SelectStandardView(1);
    v.SetModelBox(box);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (int c = 0; c < 8; ++c) {
      // The bits of c choose the maximum or minimum on x, y and z: c = 5 gives maximum x, minimum
      // y and maximum z.
      const double p[3] = {box[(c & 1) ? 3 : 0], box[(c & 2) ? 4 : 1], box[(c & 4) ? 5 : 2]};
      double s[3];
      v.WorldToScreen(p, s);
      for (int i = 0; i < 2; ++i) {
        lo[i] = std::min(lo[i], s[i]);
        hi[i] = std::max(hi[i], s[i]);
      }
    }
    SCOPED_TRACE(testing::Message() << w.width << "x" << w.height);
    // Seen from above the cube is a square. In the 1200 by 600 window 105 units span the 600
    // pixels, so the 100 units of the cube take 571.4 pixels in both directions.
    const double side = std::min(w.width, w.height) / 1.05;
    EXPECT_NEAR(hi[0] - lo[0], side, 0.5);
    EXPECT_NEAR(hi[1] - lo[1], side, 0.5);
    // The sum of the two ends equals the window's size just when the box is centred: 314.3 + 885.7
    // = 1200.
    EXPECT_NEAR(lo[0] + hi[0], w.width, 0.5);
    EXPECT_NEAR(lo[1] + hi[1], w.height, 0.5);
  }
}

TEST_F(ViewTest, ASquareIsDrawnSquareInWideTallAndSquareWindows) {
  g_viewSettings.view_axis = 0;  // no triad in the corner
  Dataset* ds = make_dataset();
  add_quad(ds, TestQuad{-0.75f, -0.75f, 0.75f, 0.75f, 0, {1, 0, 0, 1}});
  struct Window {
    int width, height;
  } windows[] = {{600, 300}, {300, 600}, {400, 400}};
  for (const Window& w : windows) {
    auto surface = quandor::gl::make_headless_surface(w.width, w.height);
    ASSERT_TRUE(surface);
    for (int perspective = 0; perspective < 2; ++perspective) {
      SCOPED_TRACE(testing::Message() << w.width << "x" << w.height << " perspective " << perspective);
      COglView v;
      v.Init(nullptr, surface.get());
      v.perspective_flag = perspective;
      v.SelectStandardView(1);
      const float box[6] = {-1, -1, -1, 1, 1, 1};
      v.SetModelBox(box);
      v.RenderFrame();
      const std::vector<std::uint8_t> img = v.ReadImage();
      ASSERT_EQ(img.size(), static_cast<std::size_t>(w.width) * w.height * 4);
      // The bounds start inverted, so an image with nothing drawn leaves x1 below x0 and fails the
      // assertion after the loops instead of passing as a square of size zero.
      int x0 = w.width, x1 = -1, y0 = w.height, y1 = -1;
      for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
          const std::uint8_t* p = img.data() + 4 * (static_cast<std::size_t>(y) * w.width + x);
          if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
      ASSERT_GT(x1, x0);
      // One pixel of difference is allowed for the rounding of edges to pixel centres.
      EXPECT_NEAR(x1 - x0, y1 - y0, 1);
    }
  }
}

TEST_F(ViewTest, DepthRangesKeepWithinTheLimits) {
  COglView& v = make_view();
  v.perspective_flag = 1;
  v.distance_factor = 3.5;
  v.sphere_radius = 2000.0 / 8.0;  // far = 3.5 * 2R + R = 8R = 2000
  v.SetDepthRange();
  EXPECT_DOUBLE_EQ(v.far, 2000);
  EXPECT_DOUBLE_EQ(v.near, 2000.0 / 32768);
  // Here far / 32768 would be about 0.00024, and near stays at 1/30. Both cases agree with taking
  // the larger of the two values.
  v.sphere_radius = 1;
  v.SetDepthRange();
  EXPECT_DOUBLE_EQ(v.near, 1.0 / 30);
  EXPECT_DOUBLE_EQ(v.far, 8);
  v.perspective_flag = 0;
  v.eye_extents[2] = -3;
  v.eye_extents[5] = 1;
  v.SetDepthRange();
  // In parallel projection near may be negative, as the volume also reaches behind the reference
  // point. Eye depths of -3 to 1 give a range symmetric about zero that holds the box with room to
  // spare.
  EXPECT_DOUBLE_EQ(v.near, -6);
  EXPECT_DOUBLE_EQ(v.far, 6);
}

TEST_F(ViewTest, FitsToSceneAndDataset) {
  COglView& v = make_view();
  // Parallel fit: field from the box width and the distance.
  const float box[6] = {0, 0, 0, 4, 2, 1};
  v.SetModelBox(box);
  EXPECT_NEAR(v.model_diagonal, std::sqrt(21.0), 1e-5);
  EXPECT_DOUBLE_EQ(v.distance_factor, 1.0);
  // Half the box width over the distance is 2 / 4.583, which makes the field about 0.823 radians.
  EXPECT_NEAR(v.camera_field, 2 * std::atan(4.0 / 2 / std::sqrt(21.0)), 1e-6);
  EXPECT_FLOAT_EQ(v.vrp[0], 2);
  EXPECT_FLOAT_EQ(v.animation_zoom_total, 1);
  // The box fits in the view volume (every corner projects inside the window).
  for (int c = 0; c < 8; ++c) {
    const double p[3] = {box[(c & 1) ? 3 : 0], box[(c & 2) ? 4 : 1], box[(c & 4) ? 5 : 2]};
    double w[3];
    v.WorldToScreen(p, w);
    EXPECT_GE(w[0], 0);
    EXPECT_LE(w[0], kW);
    EXPECT_GE(w[1], 0);
    EXPECT_LE(w[1], kH);
    EXPECT_GE(w[2], 0);
    EXPECT_LE(w[2], 1);
  }
  // Perspective fit: distance factor 3.5, field 2 atan(Rm / e).
  v.perspective_flag = 1;
  v.FitCameraToModel();
  EXPECT_DOUBLE_EQ(v.distance_factor, 3.5);
  // The diagonal cancels out, leaving 2 atan(1/7), about 0.284 radians for a box of any size.
  EXPECT_NEAR(v.camera_field, 2 * std::atan(std::sqrt(21.0) / 2 / (3.5 * std::sqrt(21.0))), 1e-5);
  v.perspective_flag = 0;
  // Fit to the current dataset: the grid box.
  make_workspace();
  // The grid box lists ranges axis by axis, while the model box lists the three minima and then
  // the three maxima. So the y maximum 25 is element 3 here and mbc[4] after the fit.
  const float gbox[6] = {10, 12, 20, 25, -1, 1};
  make_grid_dataset("d", make_grid(2, 2, 2, gbox));
  EXPECT_EQ(v.FitToCurrentDataset(), 1);
  EXPECT_FLOAT_EQ(v.mbc[0], 10);
  EXPECT_FLOAT_EQ(v.mbc[4], 25);
  EXPECT_FLOAT_EQ(v.mbc[5], 1);
  // Fit to the scene: the scene extents.
  VMupdate_scene_extents();
  // The extents are brought up to date first, as the loop below compares the fitted box with that
  // global array.
  EXPECT_EQ(v.FitToScene(), 1);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(v.mbc[i], g_sceneExtents[i]);
}

// With no dataset the fit still returns 1, so the return value does not tell whether the box
// changed.
TEST_F(ViewTest, FitToSceneWithoutDatasetKeepsTheBox) {
  COglView& v = make_view();
  float before[6];
  std::memcpy(before, v.mbc, sizeof before);
  EXPECT_EQ(v.FitToScene(), 1);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(v.mbc[i], before[i]);
}

TEST_F(ViewTest, ProjectAndUnprojectAgainstGluAndDirectMatrices) {
  COglView& v = make_view();
  const float box[6] = {-1, -2, 0, 3, 2, 2};
  const double points[][3] = {{0, 0, 1}, {2.5, -1, 0.5}, {-1, 2, 2}, {3, -2, 0}};
  for (float zs : {1.0f, 2.5f}) {
    z_scale = zs;
    // View 9 keeps the angles of view 7 before it, so it repeats that direction through the other
    // branch of the selection.
    for (int view : {1, 3, 5, 7, 9}) {
      SCOPED_TRACE(testing::Message() << "z_scale " << zs << " view " << view);
      v.SelectStandardView(view);
      v.SetModelBox(box);
      for (const auto& p : points) {
        double w[3];
        v.WorldToScreen(p, w);
        // Direct: clip = P * E * p, window = viewport mapping.
        float e[16];
        v.ExaggeratedModelview(e);
        double eye4[4], clip[4];
        // The exaggerated model-view is stored row by row, the projection matrix column by column,
        // which is why the two products index their matrices differently.
        for (int r = 0; r < 4; ++r) eye4[r] = e[4 * r] * p[0] + e[4 * r + 1] * p[1] + e[4 * r + 2] * p[2] + e[4 * r + 3];
        for (int r = 0; r < 4; ++r) {
          clip[r] = 0;
          for (int c = 0; c < 4; ++c) clip[r] += v.projection_matrix[4 * c + r] * eye4[c];
        }
        EXPECT_NEAR(w[0], v.viewport[0] + v.viewport[2] * (clip[0] / clip[3] + 1) / 2, 1e-3);
        EXPECT_NEAR(w[1], v.viewport[1] + v.viewport[3] * (clip[1] / clip[3] + 1) / 2, 1e-3);
        EXPECT_NEAR(w[2], (clip[2] / clip[3] + 1) / 2, 1e-5);
        // Unproject through the GL utility gives the point back.
        float gl_mv[16];
        // GLU expects column order, so the row-ordered matrix is transposed; the projection needs
        // no more than the conversion to double.
        TransposeMatrix4To(e, gl_mv);
        double mv[16], pr[16], back[3];
        for (int i = 0; i < 16; ++i) {
          mv[i] = gl_mv[i];
          pr[i] = v.projection_matrix[i];
        }
        const GLint vp[4] = {v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]};
        ASSERT_EQ(gluUnProject(w[0], w[1], w[2], mv, pr, vp, &back[0], &back[1], &back[2]), GL_TRUE);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-3);
      }
      // ScreenToWorld: window point (y from the top) back onto the model.
      const double centre[3] = {1, 0, 1};
      double w[3];
      v.WorldToScreen(centre, w);
      // WorldToScreen gives y from the bottom of the window and ScreenToWorld takes it from the
      // top, hence the flip.
      const double window_point[2] = {w[0] - 0.5, kH - w[1]};
      double world[3];
      EXPECT_EQ(v.ScreenToWorld(window_point, world), GL_TRUE);
      // Looking along z in parallel projection, x and y do not depend on the depth at which the
      // window point is taken back. In the other views they may, so only the return value is
      // checked there.
      if (view == 1) {
        EXPECT_NEAR(world[0], 1, 1e-2);
        EXPECT_NEAR(world[1], 0, 1e-2);
      }
    }
  }
  // The exaggeration is a global that outlives the view, so it is set back to 1 for the tests that
  // follow.
  z_scale = 1;
}

TEST_F(ViewTest, ZeroExaggerationDoesNotDivideByZero) {
  COglView& v = make_view();
  z_scale = 0;
  double lo = -1, hi = -1;
  v.ModelBoxWindowDepth(&lo, &hi);
  EXPECT_TRUE(std::isfinite(lo));
  EXPECT_TRUE(std::isfinite(hi));
  double out[3];
  // A null point is accepted too, and must also give finite coordinates with the exaggeration at
  // 0.
  v.ProjectToViewPlane(nullptr, out);
  for (double c : out) EXPECT_TRUE(std::isfinite(c));
  const double p[3] = {0.2, 0.1, 0.3};
  v.ProjectToViewPlane(p, out);
  for (double c : out) EXPECT_TRUE(std::isfinite(c));
  z_scale = 1;
}

TEST_F(ViewTest, ToggleToPerspectiveFitsTwice) {
  COglView& v = make_view();
  make_workspace();
  make_grid_dataset("d", make_grid(2, 2, 2));
  v.SetStandardView(10, 1, 1);
  EXPECT_EQ(v.perspective_flag, 1);
  // The parallel fit leaves this factor at 1, so 3.5 shows that the camera was fitted again after
  // the projection changed.
  EXPECT_DOUBLE_EQ(v.distance_factor, 3.5);
  EXPECT_GT(v.far, v.near);
  EXPECT_GT(v.near, 0);
}

TEST_F(ViewTest, NewViewDefaults) {
  // The view is built by hand and given nothing but Init, so that the values below are those of a
  // new view before any box or direction is set.
  COglView& v = *(view_ = std::make_unique<COglView>());
  v.Init(nullptr, surface_.get());
  EXPECT_EQ(v.standard_view, 7);
  EXPECT_EQ(v.perspective_flag, 0);
  EXPECT_DOUBLE_EQ(v.camera_azimuth_deg, 225);
  EXPECT_DOUBLE_EQ(v.camera_declination_deg, 55);
  EXPECT_DOUBLE_EQ(v.camera_field_deg, 46.0);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(v.current_layers[w], 0xFFFF);
  EXPECT_EQ(v.draw_state, 1);
  EXPECT_GT(g_viewsCreated, 0);
}

}  // namespace views_camera_test
