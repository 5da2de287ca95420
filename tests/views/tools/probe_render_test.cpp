// The Probe as the user leaves it: its slice, lines and block vanish from a
// real (headless) view, and what the workspace shows is drawn again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"
#include "tests/views/view_fixture.h"
#include "views/tools/dataset_commands.h"
#include "views/tools/view_dialogs.h"

namespace ui = quandor::ui;

namespace {

class ProbeRender : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    if (IsSkipped()) return;
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"dialogs_view_tools.qrs", "strings.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
          << error;
    quandor::res::set_current(std::move(bundle));
    // The probe's own displays draw as the program draws them.
    for (const int k : {kDisplaySlice, kDisplayProbeLines, kDisplayBlock})
      quandor::display::override_draw_slots(k, nullptr, nullptr);
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    ViewTest::TearDown();
  }
  // The green of the quad the workspace shows, at the middle of the view.
  static bool quad_shown(const Image& img) {
    const std::uint8_t* p = px(img, kW / 2, kH / 2);
    return p[0] < 60 && p[1] > 150 && p[2] < 60;
  }
};

TEST_F(ProbeRender, LeavingTheProbeDrawsTheWorkspaceAgain) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(3, 3, 3), 1, [](double x, double, double) { return x; });
  VMset_current_dataset(ds, nullptr);
  add_quad(ds, TestQuad{-0.8f, -0.8f, 0.8f, 0.8f, 0, {0.1f, 0.9f, 0.1f, 1}});
  COglView& view = make_view();
  for (const int button : {ui::kIdCancel, ui::kIdOk}) {
    SCOPED_TRACE(button == ui::kIdOk ? "OK" : "Cancel");
    view.RenderFrame();
    ASSERT_TRUE(quad_shown(image()));
    bool ran = false;
    ui::set_modal_driver([&](ui::Dialog& dlg) {
      ran = true;
      dlg.item(CProbeDlg::kBarI).user_scroll(ui::kSbThumbTrack, 1);
      dlg.item(button).user_click();
    });
    OnProbeDataset(0);
    ASSERT_TRUE(ran);
    EXPECT_EQ(LastProbeStatus(), 28433);
    EXPECT_TRUE(quad_shown(image()));
  }
}

}  // namespace
