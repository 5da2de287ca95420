// Colour words and the colour chooser: packing both ways, the chooser's
// controls and the swatch-click entry points, driven headless.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/ui/core/backend.h"
#include "shading/ColorPickDlg.h"
#include "shading/color_word.h"
#include "tests/shading/shader_dialog_fixture.h"

namespace ui = quandor::ui;

namespace {

TEST(ColorWord, EveryFixedWordSurvivesUnpackAndPack) {
  // All 2^24 fixed words: each byte in every combination.
  std::uint32_t failures = 0;
  for (std::uint32_t v = 0; v < (1u << 24); ++v) {
    const ColorWord word = static_cast<ColorWord>(0x02000000u | v);
    float r, g, b;
    UnpackColorWord(word, &r, &g, &b);
    ColorWord back = 0;
    PackColorWord(r, g, b, &back);
    if (back != word) ++failures;
  }
  EXPECT_EQ(failures, 0u);
}

TEST(ColorWord, ShaderDrivenWordsKeepTheirKindAndColour) {
  // Green and blue come back exactly; red is carried at an offset of 10 in
  // single precision, so its byte may come back one lower.
  std::uint32_t exact = 0, worse = 0;
  for (std::uint32_t v = 0; v < (1u << 24); ++v) {
    const ColorWord word = -static_cast<ColorWord>(0x02000000u | v);
    float r, g, b;
    UnpackColorWord(word, &r, &g, &b);
    ColorWord back = 0;
    PackColorWord(r, g, b, &back);
    const std::uint32_t m = static_cast<std::uint32_t>(-back);
    if (back == word)
      ++exact;
    else if (back > 0 || (m & 0xFFFF00u) != (v & 0xFFFF00u) || (v & 0xFF) - (m & 0xFF) != 1)
      ++worse;
  }
  EXPECT_EQ(worse, 0u);
  EXPECT_GT(exact, 0u);
}

TEST(ColorWord, KnownWords) {
  const struct {
    float r, g, b;
    std::uint32_t word;
  } cases[] = {
      {-10.0f, 0.0f, 0.0f, 0xfe000000u},   // shader-driven black
      {-0.0f, 0.0f, 0.0f, 0x02000000u},    // -0.0 red is fixed
      {1.0f, 1.0f, 1.0f, 0x02ffffffu},     // white
      {0.5f, 0.5f, 0.5f, 0x027f7f7fu},     // truncation, not rounding
      {1.01f, 0.0f, 0.0f, 0x02000001u},    // above 1 wraps
      {1.0f, 0.0f, 0.0f, 0x020000ffu},
      {0.0f, 0.0f, 1.0f, 0x02ff0000u},
  };
  for (const auto& c : cases) {
    ColorWord w = 0;
    PackColorWord(c.r, c.g, c.b, &w);
    EXPECT_EQ(static_cast<std::uint32_t>(w), c.word) << c.r << " " << c.g << " " << c.b;
  }
  float r, g, b;
  UnpackColorWord(static_cast<ColorWord>(0xfe000000u), &r, &g, &b);
  EXPECT_EQ(r, -10.0f);
  EXPECT_EQ(g, 0.0f);
  EXPECT_FALSE(std::signbit(g));  // a zero byte gives +0.0
  EXPECT_FALSE(std::signbit(b));
  float t[3];
  UnpackColorWordVec(0x02ffffff, t);
  EXPECT_NEAR(t[0], 1.0f, 1e-6f);
  ColorWord w = 0;
  PackColorWordVec(t, &w);
  EXPECT_EQ(w, 0x02ffffff);
  EXPECT_TRUE(IsShaderDrivenRed(-10.0f));
  EXPECT_FALSE(IsShaderDrivenRed(-0.0f));
}

class ColorChooserTest : public shader_test::ShaderDialogTest {};

// A host dialog with one swatch (control 1394 of the chooser's own
// template serves as a swatch to click on).
class Host : public ui::Dialog {
 public:
  Host() : ui::Dialog(CShaderLightingDlgId) {}
  static constexpr int CShaderLightingDlgId = 189;
};

TEST_F(ColorChooserTest, AClickOutsideOpensNothingButRewritesTheWord) {
  Host host;
  int opened = 0;
  drive([&](ui::Dialog& d) {
    if (d.template_id() == CColorPickDlg::IDD) ++opened;
    if (d.template_id() != Host::CShaderLightingDlgId) return;
    ui::Control& swatch = d.item(1394);
    ColorWord word = 0x7f123456;  // top byte not 0x02: packing rewrites it
    PickColorWord(swatch.rect().right + 5, swatch.rect().top, &swatch, word);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(word, 0x02123456);
  });
  host.DoModal();
}

TEST_F(ColorChooserTest, SliderAndOkGiveTheNewColourCancelKeepsTheOld) {
  Host host;
  bool cancel = false;
  drive([&](ui::Dialog& d) {
    if (d.template_id() == CColorPickDlg::IDD) {
      if (cancel) return;  // left open: cancelled as Escape would
      auto& dlg = static_cast<CColorPickDlg&>(d);
      // Fixed colour with no choice offered: radios hidden.
      EXPECT_FALSE(d.item(CColorPickDlg::kFixed).visible());
      EXPECT_EQ(d.item(CColorPickDlg::kRedBar).scroll_pos(), 255);
      d.item(CColorPickDlg::kGreenBar).user_scroll(ui::kSbThumbPosition, 128);
      EXPECT_EQ(d.item(CColorPickDlg::kColorSwatch).fill(), 0x020080ff);
      EXPECT_EQ(d.item(CColorPickDlg::kStartSwatch).fill(), 0x020000ff);
      if (dlg.m_blue == 0.0f) d.item(ui::kIdOk).user_click();
      return;
    }
    if (d.template_id() != Host::CShaderLightingDlgId) return;
    ui::Control& swatch = d.item(1394);
    float r = 1, g = 0, b = 0;
    PickDlgItemColor(swatch.rect().left, swatch.rect().top, &d, 1394, r, g, b);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_NEAR(g, 128 / 255.0, 1e-6);
    EXPECT_EQ(swatch.fill(), 0x020080ff);
    // A second run that cancels leaves the triple and the swatch alone.
    swatch.set_fill(1);
    cancel = true;
    float r2 = 0.25f, g2 = 0.5f, b2 = 0.75f;
    PickDlgItemColor(swatch.rect().left, swatch.rect().top, &d, 1394, r2, g2, b2);
    EXPECT_EQ(r2, 0.25f);
    EXPECT_EQ(b2, 0.75f);
    EXPECT_EQ(swatch.fill(), 1);
  });
  host.DoModal();
}

TEST_F(ColorChooserTest, ShaderDrivenColourShowsTheChoiceWithSlidersFrozen) {
  Host host;
  bool seen = false;
  drive([&](ui::Dialog& d) {
    if (d.template_id() == CColorPickDlg::IDD) {
      seen = true;
      EXPECT_TRUE(d.item(CColorPickDlg::kFixed).visible());
      EXPECT_EQ(d.item(CColorPickDlg::kShaderDriven).check(), 1);
      EXPECT_FALSE(d.item(CColorPickDlg::kRedBar).enabled());
      EXPECT_FALSE(d.item(CColorPickDlg::kBlueEdit).enabled());
      // Back to a fixed colour frees them; OK returns the fixed colour.
      d.item(CColorPickDlg::kFixed).user_click();
      EXPECT_TRUE(d.item(CColorPickDlg::kRedBar).enabled());
      d.item(ui::kIdOk).user_click();
      return;
    }
    if (d.template_id() != Host::CShaderLightingDlgId) return;
    ui::Control& swatch = d.item(1394);
    ColorWord word = -0x02000080;  // shader-driven, remembered red 0x80
    int mode = -1;
    PickDlgItemColorWordMode(swatch.rect().left + 1, swatch.rect().top + 1, &d, 1394, word, mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(word, 0x02000080);
  });
  host.DoModal();
  EXPECT_TRUE(seen);
}

TEST_F(ColorChooserTest, AnOutOfRangePercentKeepsTheChooserOpen) {
  Host host;
  drive([&](ui::Dialog& d) {
    if (d.template_id() == CColorPickDlg::IDD) {
      d.item(CColorPickDlg::kRedEdit).user_type("150");
      d.item(ui::kIdOk).user_click();
      EXPECT_TRUE(d.is_open());
      EXPECT_FALSE(headless_.boxes.empty());
      d.item(CColorPickDlg::kRedEdit).user_type("50");
      d.item(ui::kIdOk).user_click();
      return;
    }
    if (d.template_id() != Host::CShaderLightingDlgId) return;
    float r = 0, g = 0, b = 0;
    PickDlgItemColor(d.item(1394).rect().left, d.item(1394).rect().top, &d, 1394, r, g, b);
    EXPECT_FLOAT_EQ(r, 0.5f);
  });
  host.DoModal();
}

}  // namespace
