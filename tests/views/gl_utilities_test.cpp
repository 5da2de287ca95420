#include "views/gl_utilities.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "platform/gl/headless_context.h"

namespace {

using M = std::array<float, 16>;

const M kCounting = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(TransposeMatrix4, SwapsRowsAndColumns) {
  M t{};
  TransposeMatrix4(t.data(), kCounting.data());
  EXPECT_EQ(t, (M{1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
  M u{};
  TransposeMatrix4To(kCounting.data(), u.data());
  EXPECT_EQ(u, t);
}

TEST(TransposeMatrix4, TwiceGivesTheStartingMatrix) {
  M once{}, twice{};
  TransposeMatrix4(once.data(), kCounting.data());
  TransposeMatrix4To(once.data(), twice.data());
  EXPECT_EQ(twice, kCounting);
}

TEST(TransposeMatrix4, InPlace) {
  M m = kCounting;
  TransposeMatrix4(m.data(), m.data());
  EXPECT_EQ(m, (M{1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
  TransposeMatrix4To(m.data(), m.data());
  EXPECT_EQ(m, kCounting);
}

// Row-major with the translation in elements 3, 7 and 11: translate after
// scale is T x S, which ConcatMatrix4 forms from (S, T).
TEST(ConcatMatrix4, IsTheProductOfTheThirdAndTheSecond) {
  const M scale = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  const M translate = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
  M d{};
  ConcatMatrix4(d.data(), scale.data(), translate.data());
  EXPECT_EQ(d, (M{2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1}));
  ConcatMatrix4(d.data(), translate.data(), scale.data());  // S x T scales the translation
  EXPECT_EQ(d, (M{2, 0, 0, 2, 0, 3, 0, 6, 0, 0, 4, 12, 0, 0, 0, 1}));

  const M b = {2, 0, 1, 0, 0, 1, 0, 3, 1, 1, 1, 1, 0, -1, 2, 0};
  const M expected = {11, 14, 17, 20, 44, 48, 52, 56, 28, 32, 36, 40, 13, 14, 15, 16};
  ConcatMatrix4(d.data(), kCounting.data(), b.data());
  EXPECT_EQ(d, expected);
}

TEST(ConcatMatrix4, DestinationMayBeAnInput) {
  const M b = {2, 0, 1, 0, 0, 1, 0, 3, 1, 1, 1, 1, 0, -1, 2, 0};
  const M expected = {11, 14, 17, 20, 44, 48, 52, 56, 28, 32, 36, 40, 13, 14, 15, 16};
  M a = kCounting;
  ConcatMatrix4(a.data(), a.data(), b.data());
  EXPECT_EQ(a, expected);
  M b2 = b;
  ConcatMatrix4(b2.data(), kCounting.data(), b2.data());
  EXPECT_EQ(b2, expected);
}

TEST(MaterialState, LevelsAreClampedAndTransparencyBecomesAlpha) {
  // ambient, diffuse, strength, highlight r g b, gloss, transparency
  const float material[8] = {1.5f, -0.2f, 0.5f, 1.0f, 0.5f, 0.25f, 40.0f, 0.25f};
  const auto s = quandor::views::compute_material_state(material);
  EXPECT_EQ((std::array<float, 4>{s.light_ambient[0], s.light_ambient[1], s.light_ambient[2], s.light_ambient[3]}),
            (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ((std::array<float, 4>{s.light_diffuse[0], s.light_diffuse[1], s.light_diffuse[2], s.light_diffuse[3]}),
            (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_FLOAT_EQ(s.material_ambient[3], 1.0f);
  EXPECT_FLOAT_EQ(s.material_diffuse[0], 0.0f);
  EXPECT_FLOAT_EQ(s.material_diffuse[3], 0.75f);
  EXPECT_FLOAT_EQ(s.material_specular[0], 0.5f);
  EXPECT_FLOAT_EQ(s.material_specular[1], 0.25f);
  EXPECT_FLOAT_EQ(s.material_specular[2], 0.125f);
  EXPECT_FLOAT_EQ(s.material_specular[3], 1.0f);
  EXPECT_FLOAT_EQ(s.shininess, 40.0f);
}

TEST(MaterialState, GlossStaysInTheRangeOpenGLAccepts) {
  for (auto [gloss, expected] : {std::pair{-3.0f, 0.0f}, std::pair{0.0f, 0.0f}, std::pair{128.0f, 128.0f},
                                 std::pair{500.0f, 128.0f}}) {
    const float material[8] = {0.2f, 0.8f, 1, 1, 1, 1, gloss, 0};
    EXPECT_FLOAT_EQ(quandor::views::compute_material_state(material).shininess, expected) << gloss;
  }
}

class SetLightsAndMaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ctx_ = quandor::gl::HeadlessContext::create(8, 8, &error);
    ASSERT_NE(ctx_, nullptr) << error;
  }
  std::unique_ptr<quandor::gl::HeadlessContext> ctx_;
};

std::array<float, 4> light(GLenum pname) {
  std::array<float, 4> v{};
  glGetLightfv(GL_LIGHT0, pname, v.data());
  return v;
}

std::array<float, 4> material(GLenum face, GLenum pname) {
  std::array<float, 4> v{};
  glGetMaterialfv(face, pname, v.data());
  return v;
}

// A colour sent as a display sends it, with a point drawn in it.
void send_colour(const std::array<float, 4>& rgba) {
  glColor4fv(rgba.data());
  glBegin(GL_POINTS);
  glVertex2f(0, 0);
  glEnd();
}

// The ambient and diffuse material of both faces is `rgba`.
void expect_tracked(const std::array<float, 4>& rgba) {
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    SCOPED_TRACE(face == GL_FRONT ? "front" : "back");
    EXPECT_EQ(material(face, GL_AMBIENT), rgba);
    EXPECT_EQ(material(face, GL_DIFFUSE), rgba);
  }
}

TEST_F(SetLightsAndMaterialTest, ClampsTheLevelsOfLightZero) {
  const float m[8] = {1.5f, -0.2f, 0.5f, 1.0f, 0.5f, 0.25f, 40.0f, 0.25f};
  SetLightsAndMaterial(m);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(light(GL_AMBIENT), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(light(GL_DIFFUSE), (std::array<float, 4>{0, 0, 0, 1}));
}

// The lights, the highlight and the gloss are the material's; the ambient
// and diffuse colours track the current colour from the call on, before any
// colour is sent.
TEST_F(SetLightsAndMaterialTest, SetsTheMaterialOfBothFaces) {
  send_colour({0.25f, 0.5f, 0.75f, 0.5f});
  const float m[8] = {0.4f, 0.7f, 0.5f, 1.0f, 0.5f, 0.25f, 40.0f, 0.25f};
  SetLightsAndMaterial(m);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(light(GL_AMBIENT), (std::array<float, 4>{0.4f, 0.4f, 0.4f, 1}));
  EXPECT_EQ(light(GL_DIFFUSE), (std::array<float, 4>{0.7f, 0.7f, 0.7f, 1}));
  expect_tracked({0.25f, 0.5f, 0.75f, 0.5f});
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    SCOPED_TRACE(face == GL_FRONT ? "front" : "back");
    EXPECT_EQ(material(face, GL_SPECULAR), (std::array<float, 4>{0.5f, 0.25f, 0.125f, 1}));
    float shininess = 0;
    glGetMaterialfv(face, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(shininess, 40.0f);
  }
}

// Two displays of one colour, one after the other: the second sends the
// colour the first left current. The colour is its ambient and diffuse
// material all the same, not the grey levels of its material (a driver may
// hand a colour to the tracked material only when the colour changes).
TEST_F(SetLightsAndMaterialTest, AColourEqualToTheCurrentOneIsTheMaterial) {
  const float m[8] = {0.25f, 0.75f, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
  for (int display = 0; display < 2; ++display) {
    SCOPED_TRACE(display == 0 ? "first display" : "second display");
    SetLightsAndMaterial(m);
    send_colour({0.7f, 1.0f, 0.7f, 1.0f});
    expect_tracked({0.7f, 1.0f, 0.7f, 1.0f});
  }
}

TEST_F(SetLightsAndMaterialTest, LeavesColourTrackingOnForAmbientAndDiffuse) {
  glDisable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT, GL_EMISSION);
  const float m[8] = {0.4f, 0.7f, 0.5f, 1.0f, 0.5f, 0.25f, 40.0f, 0.0f};
  SetLightsAndMaterial(m);
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
  GLint face = 0, parameter = 0;
  glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
  glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &parameter);
  EXPECT_EQ(face, GL_FRONT_AND_BACK);
  EXPECT_EQ(parameter, GL_AMBIENT_AND_DIFFUSE);
  // A colour sent now becomes the ambient and diffuse material of both faces.
  send_colour({0.25f, 0.5f, 0.75f, 0.5f});
  expect_tracked({0.25f, 0.5f, 0.75f, 0.5f});
  for (GLenum f : {GL_FRONT, GL_BACK})
    EXPECT_EQ(material(f, GL_SPECULAR), (std::array<float, 4>{0.5f, 0.25f, 0.125f, 1}));
}

TEST_F(SetLightsAndMaterialTest, OversizedGlossRaisesNoError) {
  const float m[8] = {0.3f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f, 1000.0f, 0.0f};
  SetLightsAndMaterial(m);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  float shininess = 0;
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  EXPECT_FLOAT_EQ(shininess, 128.0f);
}

}  // namespace
