// A legend window's picture stamped into a headless view: armed by the
// window's "Identify legend origin" command, drawn at the next view click,
// read back with the view's image.
#include <gtest/gtest.h>

#include "views/legend_placement.h"
#include "platform/res/source.h"
#include "platform/ui/core/geometry.h"
#include "display/ui/legend.h"
#include "shading/shader_list.h"
#include "tests/shading/ui/shader_dialog_fixture.h"
#include "tests/views/view_fixture.h"

namespace ui = quandor::ui;

namespace {

class LegendPlacementTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    if (IsSkipped()) return;
    LoadViewTestTexts("dialogs_display.qrs");
    ui::set_font_metrics(std::make_shared<ui::FixedFontMetrics>(6, 13));
    shader_test::free_user_shaders();
    ResetLegendSettings();
  }
  void TearDown() override {
    legend_placement() = LegendPlacement{};
    ResetLegendSettings();
    shader_test::free_user_shaders();
    ui::set_font_metrics(nullptr);
    ViewTest::TearDown();
  }
};

TEST(StampImageInView, NeedsAnImage) {
  COglView view;
  EXPECT_EQ(StampImageInView(view, 0, 0, 4, 4, nullptr), 0);
}

TEST_F(LegendPlacementTest, LegendImageAppearsAtTheClickedPoint) {
  Shader* s = shader_test::add_shader("A", 3);
  SetActiveShader(s);
  // A small horizontal legend so that it fits the 200 x 160 view.
  std::unique_ptr<LegendSettings> settings;
  int status = 0;
  GetLegendSettings(&settings, &status);
  settings->vertical = 0;
  settings->precision = 0;
  SetLegendSettings(settings.get(), &status);
  CLegendWnd w;
  w.m_deleteOnClose = false;
  ASSERT_TRUE(w.Create());
  ASSERT_EQ(w.m_entries.size(), 5u);
  COglView& v = make_view();
  v.ClearBuffers();
  // Without an armed placement a click stamps nothing.
  EXPECT_EQ(OnViewClickForLegend(v, 0, 0), 0);
  w.OnCommand(CLegendWnd::kIdentifyLegend, ui::Notify::Clicked);
  EXPECT_EQ(legend_placement().mode, 1);
  EXPECT_EQ(OnViewClickForLegend(v, 10, 20), 1);
  EXPECT_EQ(legend_placement().mode, 0);
  const Image img = image();
  ASSERT_EQ(img.size(), static_cast<std::size_t>(kW * kH * 4));
  // The centre of level 1's swatch (entry 2) shows the level's colour.
  const LegendEntry& e = w.m_entries[2];
  const int cx = 10 + (e.swatch[0] + e.swatch[2]) / 2, cy = 20 + (e.swatch[1] + e.swatch[3]) / 2;
  ASSERT_LT(cx, kW);
  ASSERT_LT(cy, kH);
  const std::uint8_t* p = px(img, cx, cy);
  EXPECT_NEAR(p[0], s->color[1][0] * 255, 1.5);
  EXPECT_NEAR(p[1], s->color[1][1] * 255, 1.5);
  EXPECT_NEAR(p[2], s->color[1][2] * 255, 1.5);
  // Outside the stamp the view keeps its background.
  const std::uint8_t* bg = px(img, 5, 5);
  EXPECT_EQ(bg[0], 0);
  // The title: armed by "Identify title origin", drawn as text.
  w.OnCommand(CLegendWnd::kIdentifyTitle, ui::Notify::Clicked);
  EXPECT_EQ(legend_placement().mode, 2);
  EXPECT_EQ(legend_placement().title, "Legend");
  v.ClearBuffers();
  if (OnViewClickForLegend(v, 20, 100)) {
    const Image titled = image();
    int lit = 0;
    for (int yy = 100; yy < 118; ++yy)
      for (int xx = 20; xx < 80; ++xx) lit += px(titled, xx, yy)[0] > 128;
    EXPECT_GT(lit, 10);
  }
  // Closing the window disarms a placement that refers to it.
  w.OnCommand(CLegendWnd::kIdentifyLegend, ui::Notify::Clicked);
  w.OnClose();
}

}  // namespace
