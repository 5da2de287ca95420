// Light vectors and the lighting model, anaglyph composition, animation
// steps and the axis annotation's layout.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "views/axis_annotation.h"
#include "views/light_set.h"
#include "view_fixture.h"

namespace views_view_services_test {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// The window is 100 by 80 with y growing downwards, so a point maps to nx = (2x - 100) / 100 and
// ny = (80 - 2y) / 80. Inside the unit circle z completes the vector to length 1; outside it, x
// and y are divided by their length and z is 0.
TEST(LightSet, LightVectorFromWindowPoints) {
  struct Case {
    int x, y;
    float want[3];
  } cases[] = {
      {50, 40, {0, 0, 1}},         // centre
      {100, 40, {1, 0, 0}},        // right edge, half height
      {50, 0, {0, 1, 0}},          // top edge
      {0, 40, {-1, 0, 0}},         // left edge
      {200, 200, {0.6f, -0.8f, 0}} // beyond a corner: onto the unit circle
  };
  for (const auto& c : cases) {
    float v[4];
    quandor::views::light_vector_for_point(c.x, c.y, 100, 80, v);
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    if (c.x == 200) {
      // The point (200, 200) gives (3, -4), whose length is 5, hence (0.6, -0.8, 0).
      const double nx = 3.0, ny = -4.0, r = 5.0;  // (2*200-100)/100, (80-400)/80
      EXPECT_NEAR(v[0], nx / r, 1e-6);
      EXPECT_NEAR(v[1], ny / r, 1e-6);
    } else {
      EXPECT_NEAR(v[0], c.want[0], 1e-6);
      EXPECT_NEAR(v[1], c.want[1], 1e-6);
    }
    EXPECT_NEAR(v[2], c.want[2], 1e-6);
    // A fourth component of 0 makes OpenGL treat the vector as a direction and not as a position.
    EXPECT_EQ(v[3], 0);
  }
}

TEST(LightSet, LightingModelByPreference) {
  float ambient[4];
  // Starts at a value neither preference produces, so a call that left it unwritten would fail the
  // first check.
  int two_sided = -1;
  quandor::views::lighting_model_for(1, ambient, &two_sided);
  EXPECT_EQ(two_sided, 1);
  EXPECT_EQ(ambient[0], 0);
  EXPECT_EQ(ambient[3], 1);
  quandor::views::lighting_model_for(0, ambient, &two_sided);
  EXPECT_EQ(two_sided, 0);
  EXPECT_FLOAT_EQ(ambient[1], 0.1f);
}

TEST_F(ViewTest, LightSetSwitchesOnLightZeroWithTheLightingPreference) {
  COglView& v = make_view();
  for (int pref : {0, 1}) {
    g_viewSettings.lighting = pref;
    v.UpdateLighting();
    // The glGet and glIsEnabled calls below read whichever context is current on this thread, so
    // the view's own has to be current before them.
    ASSERT_TRUE(v.MakeCurrent());
    GLint two = -1;
    GLfloat amb[4];
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, amb);
    EXPECT_EQ(two, pref == 1 ? GL_TRUE : GL_FALSE);
    EXPECT_FLOAT_EQ(amb[0], pref == 1 ? 0.0f : 0.1f);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    v.ReleaseContext();
  }
  // The settings are global and outlive this view, so the preference goes back to 0 for whatever
  // runs next.
  g_viewSettings.lighting = 0;
  EXPECT_GE(g_lightSet.count, 1);
  EXPECT_EQ(g_lightSet.records[0], 1);
  // A light range outside the available lights changes nothing.
  ASSERT_TRUE(v.MakeCurrent());
  const float pos[4] = {0, 0, 1, 0};
  // First and last light are both one past the highest available: with 8 lights, numbered 0 to 7,
  // this asks for number 8. Light 0 must stay on.
  g_lightSet.EnableLights(GL_LIGHT0 + g_lightSet.count, GL_LIGHT0 + g_lightSet.count, pos);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  v.ReleaseContext();
}

// The result overwrites the right picture: its red becomes the grey of the left pixel, its green
// and blue the grey of the right one. The left picture is only read.
TEST(Anaglyph, GreyWeightsOnAKnownPair) {
  // Four RGBA pixels for each eye. The right alpha of 7 in the third pixel differs from the left's
  // 255, so an alpha copied from the wrong side would show.
  const std::uint8_t left[] = {255, 0, 0, 255, 0, 255, 0, 255, 10, 20, 30, 255, 255, 255, 255, 255};
  std::uint8_t right[] = {0, 0, 255, 255, 255, 0, 0, 255, 100, 100, 100, 7, 0, 0, 0, 255};
  quandor::views::ComposeAnaglyph(left, right, 4);
  // The cast truncates and does not round: pure green gives 0.587 * 255 = 149.685, which becomes
  // 149. Code that rounded would give 150 and fail.
  auto grey = [](double r, double g, double b) { return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b); };
  EXPECT_EQ(right[0], grey(255, 0, 0));  // 76
  EXPECT_EQ(right[1], grey(0, 0, 255));  // 29
  EXPECT_EQ(right[2], grey(0, 0, 255));
  EXPECT_EQ(right[4], grey(0, 255, 0));  // 149
  EXPECT_EQ(right[5], grey(255, 0, 0));
  EXPECT_EQ(right[8], grey(10, 20, 30));
  EXPECT_EQ(right[9], grey(100, 100, 100));
  EXPECT_EQ(right[11], 7);  // alpha untouched
  // White is checked against a literal, since a weighted sum falling just short of 255 would
  // truncate to 254.
  EXPECT_EQ(right[12], 255);
  EXPECT_EQ(right[13], 0);
}

TEST_F(ViewTest, AnimationWrapsAnglesAndSwingsTheZoom) {
  COglView& v = make_view();
  v.StartAnimation();
  // The counter is shared by the views, so this expects that no other view is animating;
  // StopAnimation must bring it back to 0 at the end.
  EXPECT_EQ(g_animatingViews, 1);
  // Azimuth wraps at a full turn: 2 pi - 0.05 + 0.1 passes 2 pi by 0.05 and comes out as 0.05.
  v.camera_azimuth = 2 * kPi - 0.05;
  v.animation_azimuth_step = 0.1f;
  // Declination runs from -pi to pi, so pi - 0.05 + 0.1 re-enters at the other end as -pi + 0.05.
  v.camera_declination = kPi - 0.05;
  v.animation_declination_step = 0.1f;
  v.AnimateStep();
  EXPECT_NEAR(v.camera_azimuth, 0.05, 1e-6);
  EXPECT_NEAR(v.camera_declination, -kPi + 0.05, 1e-6);
  EXPECT_NEAR(v.camera_azimuth_deg, v.camera_azimuth * 180 / kPi, 1e-9);
  // Now the lower end is crossed: -pi + 0.05 - 0.2 lies 0.15 below -pi and has to be brought back
  // into the range.
  v.animation_declination_step = -0.2f;
  v.AnimateStep();
  EXPECT_GE(v.camera_declination, -kPi);
  EXPECT_LE(v.camera_declination, kPi);
  // Zoom 1.0 only turns.
  v.animation_azimuth_step = 0.01f;
  v.animation_declination_step = 0;
  v.animation_zoom_step = 1.0f;
  v.animation_zoom_factor = 1.0f;
  v.animation_zoom_total = 1.0f;
  v.AnimateStep();
  EXPECT_FLOAT_EQ(v.animation_zoom_total, 1.0f);
  // Zoom 1.05 swings between 0.2 and 10; the distance factor stays at or below 10.
  v.animation_zoom_step = 1.05f;
  v.animation_zoom_factor = 1.05f;
  float lo = 1e9f, hi = 0;
  bool flipped_down = false, flipped_up = false;
  // At about 5% a step, growing from 1 to 10 takes some 48 steps and shrinking from 10 to 0.2 some
  // 80, so 400 steps reach both turning points.
  for (int i = 0; i < 400; ++i) {
    // A factor above 1 grows the total and one below 1 shrinks it, so a reversal shows as the
    // factor crossing 1 within a single step.
    const float before = v.animation_zoom_factor;
    v.AnimateStep();
    lo = std::min(lo, v.animation_zoom_total);
    hi = std::max(hi, v.animation_zoom_total);
    if (before > 1 && v.animation_zoom_factor < 1) flipped_down = true;
    if (before < 1 && v.animation_zoom_factor > 1) flipped_up = true;
    EXPECT_LE(v.distance_factor, 10.0);
  }
  EXPECT_TRUE(flipped_down);
  EXPECT_TRUE(flipped_up);
  // The total may pass a limit by one step before the direction turns, hence the extra factor of
  // 1.05 here and at the lower bound.
  EXPECT_LE(hi, 10.0f * 1.05f + 1e-3f);
  EXPECT_GE(lo, 0.2f / 1.05f - 1e-3f);
  v.StopAnimation();
  EXPECT_EQ(g_animatingViews, 0);
}

// --- Axis annotation layout -------------------------------------------------

namespace {
// Switches on all three axes with the same spacing and precision; a test that wants fewer axes
// clears axis_on afterwards.
AxisAnnotationSettings settings_with(float spacing, int precision = 3) {
  AxisAnnotationSettings s;
  for (int i = 0; i < 3; ++i) {
    s.tick_spacing[i] = spacing;
    s.axis_on[i] = 1;
    s.label_precision[i] = precision;
  }
  return s;
}
}  // namespace

// Positions are distances from the start of the axis. The label count is the number of whole
// spacings in the extent plus two: 1.2 / 0.5 holds two, so four labels, the last of which would
// fall at 1.5 and is pulled back to 1.2.
TEST(AxisAnnotation, LabelPositionsAndTexts) {
  struct Case {
    float extent, spacing;
    std::vector<float> positions;
  } cases[] = {
      {1.2f, 0.5f, {0, 0.5f, 1.0f, 1.2f}},          // last moved to the end
      {1.0f, 0.5f, {0, 0.5f, 1.0f, 1.0f}},          // exact multiple: two labels at the end
      {0.3f, 0.5f, {0, 0.3f}},                       // shorter than one spacing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extent << " / " << c.spacing);
    // A box is x0, y0, z0, x1, y1, z1. Starting x at 2 shows that labels carry the coordinate
    // itself and not the distance along the axis.
    const float box[6] = {2, 1, 0, 2 + c.extent, 3, 4};
    const double wmin[3] = {0, 0, 0}, wmax[3] = {10, 10, 0};
    AxisLayout layout;
    ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, settings_with(c.spacing), box, wmin, wmax, &layout));
    ASSERT_EQ(layout.labels.size(), c.positions.size());
    for (size_t i = 0; i < c.positions.size(); ++i) {
      EXPECT_NEAR(layout.labels[i].position[0], 2 + c.positions[i], 1e-6);
      char want[64];
      // The field is 8 characters wider than the precision, 11 for three decimals, so "1.500e+00"
      // gets two leading blanks.
      std::snprintf(want, sizeof want, "%*.*e", 11, 3, static_cast<double>(layout.labels[i].position[0]));
      EXPECT_EQ(layout.labels[i].text, want);
    }
  }
  AxisLayout layout;
  const float box[6] = {0, 0, 0, 1.5f, 1, 1};
  const double w0[3] = {0, 0, 0};
  ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, settings_with(1.5f), box, w0, w0, &layout));
  EXPECT_EQ(layout.labels[1].text, "  1.500e+00");
  EXPECT_EQ(layout.labels[1].text.size(), 11u);
}

// wmin and wmax are the window positions of the box's minimum and maximum corners, with y growing
// upwards here. They only decide which edge carries the axis; the edge itself is in box
// coordinates.
TEST(AxisAnnotation, EdgeChoiceByWindowCorners) {
  const float box[6] = {1, 2, 3, 5, 6, 7};
  struct Case {
    int axis;
    // The offset multiplies the chosen coordinate, so y0 = 2 becomes 1.9 and y1 = 6 becomes 5.7,
    // while the coordinate along the axis keeps its full range.
    double wmin[3], wmax[3];
    float start[3], end[3];
  } cases[] = {
      // x axis: y' = y0 when the minimum corner is above the maximum one, else y1; offsets scaled.
      {0, {0, 100, 0}, {50, 10, 0}, {1, 2 * 0.95f, 3}, {5, 2 * 0.95f, 3}},
      {0, {0, 10, 0}, {50, 100, 0}, {1, 6 * 0.95f, 3}, {5, 6 * 0.95f, 3}},
      // y axis: x' = x1 when the maximum corner lies right of the minimum one, else x0.
      {1, {0, 0, 0}, {50, 0, 0}, {5 * 0.95f, 2, 3}, {5 * 0.95f, 6, 3}},
      {1, {50, 0, 0}, {0, 0, 0}, {1 * 0.95f, 2, 3}, {1 * 0.95f, 6, 3}},
      // z axis along the chosen y edge at x0.
      {2, {0, 100, 0}, {50, 10, 0}, {1, 2 * 0.95f, 3}, {1, 2 * 0.95f, 7}},
  };
  for (const auto& c : cases) {
    AxisLayout layout;
    ASSERT_TRUE(CAxisAnnotation::BuildAxis(c.axis, settings_with(1), box, c.wmin, c.wmax, &layout));
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(layout.edge[0][i], c.start[i]) << "axis " << c.axis;
      EXPECT_FLOAT_EQ(layout.edge[1][i], c.end[i]) << "axis " << c.axis;
    }
  }
  // A zero or negative offset coordinate is pushed out by 1.05.
  const float neg[6] = {-4, -2, 0, 4, 0, 1};
  AxisLayout layout;
  const double up[3] = {0, 0, 0}, down[3] = {0, 100, 0};
  // The minimum corner is not above the maximum one here, so y1 = 0 is chosen, and scaling leaves
  // a zero where it is. Swapping the corners below picks y0 = -2, which becomes -2.1.
  ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, settings_with(1), neg, up, down, &layout));
  EXPECT_FLOAT_EQ(layout.edge[0][1], 0.0f);  // y1 = 0 -> 0
  ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, settings_with(1), neg, down, up, &layout));
  EXPECT_FLOAT_EQ(layout.edge[0][1], -2 * 1.05f);
}

// A view far out draws its box relative to its own origin: the layout is
// relative to it as the box is, and the labels show the places themselves.
TEST(AxisAnnotation, LabelsOfABoxRelativeToAViewsOriginShowThePlaces) {
  const float box[6] = {0, 0, 0, 2, 1, 1};
  // Kept in double because neighbouring floats near 1e9 are 64 apart, which would swallow a
  // spacing of 1. Positions stay small and relative, and the origin is added for the text only.
  const double origin[3] = {1e9 + 0.25, 4.5e8, 1e5};
  const double w[3] = {0, 0, 0};
  AxisLayout layout;
  AxisAnnotationSettings s = settings_with(1);
  s.label_precision[0] = 3;
  ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, s, box, w, w, &layout, origin));
  ASSERT_EQ(layout.labels.size(), 4u);
  EXPECT_FLOAT_EQ(layout.labels[1].position[0], 1.0f);
  EXPECT_EQ(layout.labels[1].text, "  1.000e+09");
  s.label_precision[0] = 9;
  ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, s, box, w, w, &layout, origin));
  // The place is 1e9 + 0.25 + 1 = 1000000001.25, and nine decimals are just enough to show the
  // added 1, which three decimals hide.
  EXPECT_EQ(layout.labels[1].text, "  1.000000001e+09");
}

// A refusal is not a failure: BuildAxis still returns true and fills in the edge, but sets refused
// and leaves the labels empty. Zero, negative and non-finite spacings are refused as well as those
// that are merely too small.
TEST(AxisAnnotation, RefusesSpacingsThatExplodeTheLabelCount) {
  const float box[6] = {0, 0, 0, 1000, 1, 1};
  const double w[3] = {0, 0, 0};
  for (float spacing : {0.0f, -1.0f, 1e-6f, 0.2f, NAN, INFINITY}) {
    AxisLayout layout;
    ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, settings_with(spacing), box, w, w, &layout));
    SCOPED_TRACE(spacing);
    EXPECT_TRUE(layout.refused);
    EXPECT_TRUE(layout.labels.empty());
    EXPECT_FLOAT_EQ(layout.edge[1][0], 1000);  // the edge is still drawn
  }
  AxisLayout layout;
  ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, settings_with(0.25f), box, w, w, &layout));
  // 1000 / 0.25 = 4000 whole spacings plus two. A spacing of 0.2 needs about 5000 labels and is
  // refused above, so the limit has to lie between the two.
  EXPECT_EQ(layout.labels.size(), 4002u);
  EXPECT_LE(layout.labels.size(), static_cast<size_t>(kMaxAxisLabels));
}

// A suite of its own, because googletest does not let TEST and TEST_F share one suite name.
class AxisAnnotationTest : public ModelTest {};

TEST_F(AxisAnnotationTest, FirstReadDefaultsSpacingToATenthOfTheWorldBox) {
  CAxisAnnotation a;
  AxisAnnotationSettings s;
  a.GetSettings(&s);
  EXPECT_FLOAT_EQ(s.tick_spacing[0], 0.5f);  // no workspace: defaults stay
  // Without a workspace the settings must not count as made, or the later read could no longer
  // derive them from the world box.
  EXPECT_EQ(a.settings_made, 0);
  Workspace* ws = make_workspace();
  const float world[6] = {0, 10, 100, 20, 30, 300};
  std::copy(world, world + 6, ws->world_box);
  a.GetSettings(&s);
  // A tenth of each side: (20 - 0) / 10 = 2, (30 - 10) / 10 = 2 and (300 - 100) / 10 = 20.
  EXPECT_FLOAT_EQ(s.tick_spacing[0], 2.0f);
  EXPECT_FLOAT_EQ(s.tick_spacing[1], 2.0f);
  EXPECT_FLOAT_EQ(s.tick_spacing[2], 20.0f);
  EXPECT_EQ(a.settings_made, 1);
  s.tick_spacing[0] = 7;
  a.SetSettings(s);
  AxisAnnotationSettings back;
  a.GetSettings(&back);
  // Once the settings are made, a read returns what was stored and does not derive the spacing
  // again.
  EXPECT_FLOAT_EQ(back.tick_spacing[0], 7);
}

TEST_F(ViewTest, AxisAnnotationDrawsLabelsWhenTheWorkspaceAsksForIt) {
  Dataset* ds = make_dataset();
  (void)ds;
  COglView& v = make_view();
  v.RenderFrame();
  const Image plain = image();
  AnnotationSettings record{};
  record.valid = 1;
  VMset_annotation_settings(&record);
  AxisAnnotationSettings s = settings_with(0.5f);
  s.axis_on[1] = s.axis_on[2] = 0;
  g_axisAnnotation.SetSettings(s);
  v.RenderFrame();
  const Image annotated = image();
  int differing = 0;
  // Steps by whole RGBA pixels and compares the red byte alone, so a change only in green or blue
  // is not counted.
  for (size_t i = 0; i < plain.size(); i += 4) differing += plain[i] != annotated[i];
  EXPECT_GT(differing, 50);  // the edge, its ticks and five labels
  // All axes off: nothing drawn.
  s.axis_on[0] = 0;
  // The annotation record is still valid at this point, so the axis switches alone have to bring
  // back the plain picture, byte for byte.
  g_axisAnnotation.SetSettings(s);
  v.RenderFrame();
  EXPECT_EQ(plain, image());
  // g_axisAnnotation is global, so default settings are put back for the tests that follow.
  g_axisAnnotation.SetSettings(AxisAnnotationSettings{});
}

}  // namespace views_view_services_test
