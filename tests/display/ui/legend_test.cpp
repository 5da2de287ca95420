// Legend settings, layout numbers with injected font metrics, and the
// legend window's rebuild and close on shader changes.
#include "platform/ui/core/geometry.h"
#include "display/ui/legend.h"
#include "views/legend_placement.h"
#include "tests/display/ui/display_dialog_fixture.h"

namespace ui = quandor::ui;
using display_dialog_test::DisplayDialogTest;

namespace {

class LegendTest : public DisplayDialogTest {
 protected:
  void SetUp() override {
    DisplayDialogTest::SetUp();
    ResetLegendSettings();
    ui::set_font_metrics(std::make_shared<ui::FixedFontMetrics>(6, 13));
  }
  void TearDown() override {
    ResetLegendSettings();
    ui::set_font_metrics(nullptr);
    DisplayDialogTest::TearDown();
  }
  LegendSettings settings(bool vertical, int precision = 5) {
    std::unique_ptr<LegendSettings> s;
    int status = 0;
    GetLegendSettings(&s, &status);
    EXPECT_EQ(status, 28433);
    s->vertical = vertical ? 1 : 0;
    s->precision = precision;
    SetLegendSettings(s.get(), &status);
    return *s;
  }
};

TEST_F(LegendTest, SettingsDefaultsAndRefusals) {
  SetActiveShader(nullptr);
  std::unique_ptr<LegendSettings> s;
  int status = 0;
  GetLegendSettings(&s, &status);
  EXPECT_EQ(status, 28124);
  EXPECT_FALSE(s);
  SetActiveShader(b);
  GetLegendSettings(&s, &status);
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->title, "Legend");
  EXPECT_STREQ(s->bottom_label, "Values");
  EXPECT_STREQ(s->shader_name, "B");
  EXPECT_EQ(s->vertical, 1);
  EXPECT_EQ(s->precision, 5);
  SetLegendSettings(nullptr, &status);
  EXPECT_EQ(status, 28034);
}

TEST_F(LegendTest, FormatLegendValue) {
  std::string t;
  FormatLegendValue(0.1f, 5, &t);
  EXPECT_EQ(t, "0.10000");
  FormatLegendValue(0.1f, 0, &t);
  EXPECT_EQ(t, "0");
  FormatLegendValue(-12.5f, 2, &t);
  EXPECT_EQ(t, "-12.50");
}

TEST_F(LegendTest, LayoutNumbers) {
  LegendSettings h = settings(false);
  // 13 entries, cell width 77: 1001 > 970 -> ceil(13 / 2) x 77 = 539, 2 rows of 7.
  LegendLayout l = ComputeLegendLayout(h, 13, 45, 77);
  EXPECT_EQ(l.content_width, 539);
  EXPECT_EQ(l.content_height, 90);
  EXPECT_EQ(l.per_line, 7);
  EXPECT_EQ(l.lines, 2);
  LegendSettings v = settings(true);
  // 42 entries vertical, cell height 26: 1092 > 650 -> ceil(42 / 2) x 26 = 546, 2 columns of 21.
  l = ComputeLegendLayout(v, 42, 26, 120);
  EXPECT_EQ(l.content_height, 546);
  EXPECT_EQ(l.content_width, 240);
  EXPECT_EQ(l.per_line, 21);
  EXPECT_EQ(l.lines, 2);
  // 5 entries never wrap, however wide.
  l = ComputeLegendLayout(h, 5, 45, 400);
  EXPECT_EQ(l.content_width, 2000);
  EXPECT_EQ(l.lines, 1);
  // Cell sizes: precision 5, swatch 25 x 13 dialog units at 6 x 13 metrics.
  int height = 0, width = 0;
  LegendCellSize(h, 38, 21, &height, &width);
  EXPECT_EQ(width, 77);
  EXPECT_EQ(height, 51);
  LegendCellSize(v, 38, 21, &height, &width);
  EXPECT_EQ(height, 26);
  LegendSettings h0 = settings(false, 0);
  LegendCellSize(h0, 38, 21, &height, &width);
  EXPECT_EQ(width, 43);  // at least Sw
}

TEST_F(LegendTest, WindowLaysOutThirteenEntriesInTwoRows) {
  settings(false);
  SetActiveShader(a);  // 11 levels -> 13 entries
  CLegendWnd w;
  w.m_deleteOnClose = false;
  ASSERT_TRUE(w.Create());
  int sw = 0, sh = 0;
  w.GetSwatchSize(&sw, &sh);
  EXPECT_EQ(sh, 21);
  int height = 0, width = 0;
  w.GetCellSize(&height, &width);
  EXPECT_EQ(width, 77);
  EXPECT_EQ(w.m_contentWidth, 539);
  EXPECT_EQ(w.m_settings->window_width, 569);
  ASSERT_EQ(w.m_entries.size(), 13u);
  EXPECT_EQ(w.m_entries[6].swatch[1], w.m_entries[0].swatch[1]);
  EXPECT_EQ(w.m_entries[7].swatch[0], 15);
  EXPECT_EQ(w.m_entries[7].swatch[1], 15 + height);
  EXPECT_EQ(w.m_entries[0].value_control->text(), "Below");
  EXPECT_EQ(w.m_entries[12].value_control->text(), "Above");
  EXPECT_EQ(w.m_entries[2].value_control->text(), "0.10000");
  w.OnClose();
}

TEST_F(LegendTest, WindowLaysOutFortyTwoEntriesInTwoColumns) {
  settings(true);
  Shader* big = shader_test::add_shader("Big", 40);
  SetActiveShader(big);
  LegendSettings s = settings(true);
  std::snprintf(s.shader_name, sizeof s.shader_name, "Big");
  int status = 0;
  SetLegendSettings(&s, &status);
  CLegendWnd w;
  w.m_deleteOnClose = false;
  ASSERT_TRUE(w.Create());
  EXPECT_EQ(w.m_contentHeight, 546);
  ASSERT_EQ(w.m_entries.size(), 42u);
  // The above entry heads the first column; the second column starts at entry 20.
  EXPECT_EQ(w.m_entries[41].swatch[1], 15);
  EXPECT_EQ(w.m_entries[41].swatch[0], 15);
  EXPECT_EQ(w.m_entries[20].swatch[1], 15);
  EXPECT_GT(w.m_entries[20].swatch[0], 15);
  EXPECT_EQ(w.m_entries[0].swatch[0], w.m_entries[20].swatch[0]);
  w.OnClose();
}

TEST_F(LegendTest, RebuildsOnShaderChangeAndClosesWhenRemoved) {
  settings(false);
  CLegendWnd* w = OnShowLegend();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->m_entries.size(), 13u);
  // A renamed copy with fewer levels: rebuilt under the new name.
  Shader* copy = nullptr;
  DuplicateShader(&copy, b);
  std::free(copy->name);
  copy->name = strdup("A2");
  BroadcastShaderChanged(a, copy);
  EXPECT_EQ(w->m_entries.size(), 7u);
  EXPECT_STREQ(w->m_settings->shader_name, "A2");
  // Another shader's change leaves it alone.
  BroadcastShaderChanged(b, b);
  EXPECT_EQ(w->m_entries.size(), 7u);
  // Removal closes (and deletes) the window: no observer is left.
  EXPECT_EQ(BroadcastShaderChanged(copy, nullptr), 1);
  EXPECT_EQ(BroadcastShaderChanged(copy, nullptr), 0);
  FreeShader(copy);
}

// A rebuild deletes the old entries' controls: rebuilt again and again the
// window holds only what it shows.
TEST_F(LegendTest, RebuildsDeleteTheOldControls) {
  settings(false);
  CLegendWnd* w = OnShowLegend();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->m_entries.size(), 13u);
  const std::size_t first = w->controls().size();
  for (int i = 0; i < 5; ++i) {
    BroadcastShaderChanged(a, a);
    ASSERT_EQ(w->m_entries.size(), 13u);
    EXPECT_EQ(w->controls().size(), first) << "rebuild " << i;
  }
  // Every control left is one the window shows.
  for (const auto& c : w->controls()) EXPECT_TRUE(c->visible()) << c->id();
  EXPECT_EQ(BroadcastShaderChanged(a, nullptr), 1);
}

TEST_F(LegendTest, ViewRightClickCancelsAPlacementAndSaysSo) {
  auto w = std::make_unique<CLegendWnd>();
  w->m_deleteOnClose = false;
  ASSERT_TRUE(w->Create());
  // "Identify legend origin" arms the picture for the next view click.
  w->OnCommand(CLegendWnd::kIdentifyLegend, ui::Notify::Clicked);
  EXPECT_EQ(legend_placement().mode, 1);
  EXPECT_EQ(legend_placement().source, w.get());
  quandor::hooks::headless().status_history.clear();
  ui::Message m;
  m.id = 10015;
  w->OnMessage(m);
  EXPECT_EQ(legend_placement().mode, 0);
  EXPECT_FALSE(quandor::hooks::headless().status_history.empty());
  // The title is armed the same way; the window going away disarms it.
  w->OnCommand(CLegendWnd::kIdentifyTitle, ui::Notify::Clicked);
  EXPECT_EQ(legend_placement().mode, 2);
  w->OnClose();
  w.reset();
  EXPECT_EQ(legend_placement().mode, 0);
}

TEST_F(LegendTest, WithoutAUserShaderTheWindowStaysEmpty) {
  SetActiveShader(nullptr);
  CLegendWnd w;
  w.m_deleteOnClose = false;
  ASSERT_TRUE(w.Create());
  EXPECT_TRUE(w.m_entries.empty());
  EXPECT_FALSE(w.visible());
  w.OnClose();
}

TEST_F(LegendTest, SetupDialogMakesTheShaderActive) {
  drive([](ui::Dialog& d) {
    d.item(CLegendSetupDlg::kShader).user_select(1);
    d.item(CLegendSetupDlg::kTitle).user_type("Grades");
    d.item(CLegendSetupDlg::kHorizontal).user_click();
    d.item(1).user_click();
  });
  int status = 0;
  OnLegend(&status);
  EXPECT_EQ(status, 28433);
  Shader* active = nullptr;
  GetActiveShader(&active);
  EXPECT_EQ(active, b);
  std::unique_ptr<LegendSettings> s;
  GetLegendSettings(&s, &status);
  EXPECT_STREQ(s->title, "Grades");
  EXPECT_STREQ(s->shader_name, "B");
  EXPECT_EQ(s->vertical, 0);
  drive([](ui::Dialog& d) {
    d.item(CLegendSetupDlg::kPrecision).user_type("9");
    d.item(1).user_click();  // refused by the range check
    EXPECT_TRUE(d.is_open());
    d.item(2).user_click();
  });
  OnLegend(&status);
  EXPECT_EQ(status, 28435);
}

}  // namespace
