// The interface the layers above the views call (views/views.h): the
// active view without a frame, its picture and pick ray, what the views do
// after the view settings changed, stamps armed for the next click, and
// the camera watcher.
#include <gtest/gtest.h>

#include "platform/ui/core/window.h"
#include "tests/views/view_fixture.h"
#include "views/legend_placement.h"
#include "views/view_messages.h"
#include "views/views.h"

namespace views = quandor::views;
namespace ui = quandor::ui;

namespace {

class ViewsInterfaceTest : public ViewTest {
 protected:
  void TearDown() override {
    views::use_as_active_view(nullptr);
    views::cancel_stamp();
    ViewTest::TearDown();
  }
};

TEST(ViewsInterface, NothingIsActiveWithoutAFrameOrAChoice) {
  views::use_as_active_view(nullptr);
  EXPECT_EQ(views::active_view(), nullptr);
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  EXPECT_FALSE(views::active_view_image(&rgba, &w, &h));
  double world[3], eye[3];
  EXPECT_FALSE(views::pick_ray(10, 10, world, eye));
}

TEST_F(ViewsInterfaceTest, TheChosenViewIsActiveAndGivesItsPictureAndPickRay) {
  COglView& v = make_view();
  v.RenderFrame();
  views::use_as_active_view(&v);
  EXPECT_EQ(views::active_view(), &v);
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(views::active_view_image(&rgba, &w, &h));
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  EXPECT_EQ(rgba, v.ReadImage());
  // Looking straight down on -1..1: the centre of the window lies over the
  // centre of the box, the eye above it.
  double world[3], eye[3];
  ASSERT_TRUE(views::pick_ray(kW / 2, kH / 2, world, eye));
  EXPECT_NEAR(world[0], 0.0, 0.05);
  EXPECT_NEAR(world[1], 0.0, 0.05);
  EXPECT_NEAR(eye[0], world[0], 1e-6);
  EXPECT_NEAR(eye[1], world[1], 1e-6);
}

// The backing images follow the setting only when it was switched; every
// view is rendered again in either case.
TEST_F(ViewsInterfaceTest, SettingsMakeOrFreeBackingImagesOnlyWhenSwitched) {
  COglView& v = make_view();
  g_viewSettings.backing_store = 1;
  ASSERT_EQ(v.CreateBackingBitmap(), kStatusSuccess);
  ASSERT_FALSE(v.backing_image().empty());
  const int renders = v.render_requests;
  ViewSettings before = g_viewSettings;
  views::apply_settings(before);  // nothing switched: the image stays
  EXPECT_FALSE(v.backing_image().empty());
  EXPECT_EQ(v.render_requests, renders + 1);
  before = g_viewSettings;
  g_viewSettings.backing_store = 0;
  views::apply_settings(before);
  EXPECT_TRUE(v.backing_image().empty());
  before = g_viewSettings;
  views::apply_settings(before);  // still off: nothing is made
  EXPECT_TRUE(v.backing_image().empty());
  before = g_viewSettings;
  g_viewSettings.backing_store = 1;
  views::apply_settings(before);
  EXPECT_FALSE(v.backing_image().empty());
  g_viewSettings.backing_store = 0;
}

// A new background takes effect in every view.
TEST_F(ViewsInterfaceTest, SettingsBringTheBackgroundToEveryView) {
  COglView& v = make_view();
  const ViewSettings before = g_viewSettings;
  g_viewSettings.background_color = 0x020000FF;
  views::apply_settings(before);
  EXPECT_EQ(v.background_color, 0x020000FFu);
  g_viewSettings.background_color = 0;
}

TEST(ViewsInterface, StampsAreArmedCancelledAndForgotten) {
  int asked = 0;
  const int source = 0, other = 0;
  views::arm_picture_stamp(&source, [&](int* w, int* h) {
    ++asked;
    *w = *h = 0;
    return std::vector<std::uint8_t>{};
  });
  EXPECT_EQ(legend_placement().mode, 1);
  views::forget_stamp_source(&other);  // someone else's: stays armed
  EXPECT_EQ(legend_placement().mode, 1);
  views::forget_stamp_source(&source);
  EXPECT_EQ(legend_placement().mode, 0);
  views::arm_text_stamp(&source, "Title");
  EXPECT_EQ(legend_placement().mode, 2);
  EXPECT_EQ(legend_placement().title, "Title");
  views::cancel_stamp();
  EXPECT_EQ(legend_placement().mode, 0);
  EXPECT_EQ(asked, 0);  // the picture is asked for only at the click
}

// A window that counts the camera-change messages it receives.
class Watcher : public ui::Window {
 public:
  long OnMessage(const ui::Message& message) override {
    if (message.id == UM_VIEW_CHANGED) ++changes;
    return 0;
  }
  int changes = 0;
};

TEST(ViewsInterface, TheCameraWatcherIsToldUntilItGoes) {
  views::notify_camera_changed();  // nobody watches: nothing happens
  auto watcher = std::make_unique<Watcher>();
  views::set_camera_watcher(watcher.get());
  EXPECT_EQ(views::camera_watcher(), watcher.get());
  views::notify_camera_changed();
  EXPECT_EQ(watcher->changes, 1);
  watcher.reset();
  // A window that went away is never called.
  EXPECT_EQ(views::camera_watcher(), nullptr);
  views::notify_camera_changed();
  views::set_camera_watcher(nullptr);
}

}  // namespace
