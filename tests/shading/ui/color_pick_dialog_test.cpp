// The colour chooser a swatch click opens, headless.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/ui/core/backend.h"
#include "shading/color_word.h"
#include "shading/ui/color_pick_dialog.h"
#include "tests/shading/ui/shader_dialog_fixture.h"

namespace ui = quandor::ui;

namespace {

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
  // The callback runs for the host and for a chooser opened from inside it, so it tells them apart
  // by template_id.
  drive([&](ui::Dialog& d) {
    if (d.template_id() == CColorPickDlg::IDD) ++opened;
    if (d.template_id() != Host::CShaderLightingDlgId) return;
    ui::Control& swatch = d.item(1394);
    ColorWord word = 0x7f123456;  // top byte not 0x02: packing rewrites it
    // Five units past the right edge misses the swatch, so the word is unpacked and packed again
    // without a dialog.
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
      // The flag is set by the host's branch before its second pick, so the same callback accepts
      // the first chooser and cancels the second.
      if (cancel) return;  // left open: cancelled as Escape would
      auto& dlg = static_cast<CColorPickDlg&>(d);
      // Fixed colour with no choice offered: radios hidden.
      EXPECT_FALSE(d.item(CColorPickDlg::kFixed).visible());
      EXPECT_EQ(d.item(CColorPickDlg::kRedBar).scroll_pos(), 255);
      // The bars run in steps of 1/255. Red 255 and green 128 with no blue pack to 0x020080ff:
      // blue 00, green 80, red ff from high to low, under the fixed-colour byte 02. The start
      // swatch keeps the old red.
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
    // A negative word means shader-driven, and its magnitude still holds the colour bytes.
    // Choosing the fixed colour brings them back with the sign turned, giving 0x02000080.
    ColorWord word = -0x02000080;  // shader-driven, remembered red 0x80
    // Starts at a value outside the expected result, so a 0 afterwards shows that the call set it
    // for a fixed colour.
    int mode = -1;
    PickDlgItemColorWordMode(swatch.rect().left + 1, swatch.rect().top + 1, &d, 1394, word, mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(word, 0x02000080);
  });
  host.DoModal();
  // Without this check the test could pass with no chooser opened, as the expectations about its
  // controls sit inside the callback.
  EXPECT_TRUE(seen);
}

TEST_F(ColorChooserTest, AnOutOfRangePercentKeepsTheChooserOpen) {
  Host host;
  drive([&](ui::Dialog& d) {
    if (d.template_id() == CColorPickDlg::IDD) {
      // 150 percent is refused with a message box and the dialog stays open, so the same run can
      // type a valid value and press OK again.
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
    // 50 percent gives exactly 0.5. A value rounded to the bar's steps would be 127/255 or 128/255
    // and fail here.
    EXPECT_FLOAT_EQ(r, 0.5f);
  });
  host.DoModal();
}

}  // namespace
