// A view window's caption names its view, standard view and projection,
// and follows every camera change at once: the projection command, a
// standard view, a turn by a tool.
#include <functional>
#include <memory>
#include <string>

#include "app/quva_app.h"
#include "app/quva_view.h"
#include "frame_fixture.h"
#include "platform/ui/frame/document.h"

namespace ui = quandor::ui;

namespace {

// Starts the application headless, attaches a test window to its active view and checks the parent
// frame's title after each entry in a table of camera changes. The steps share one view, so each
// starts from the projection the previous one left, and their order matters. The title is read
// straight after each change, so an update deferred to a later event would fail.
class ViewCaptionTest : public FrameTest {};

bool ends_with(const std::string& s, const std::string& tail) {
  // Size is tested first: with a longer tail the unsigned subtraction would wrap and compare would
  // throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(ViewCaptionTest, FollowsEveryCameraChangeAtOnce) {
  std::string error;
  auto surface = quandor::gl::make_headless_surface(64, 64, &error);
  if (!surface) GTEST_SKIP() << "no headless OpenGL: " << error;
  TestViewWindow window(64, std::move(surface));  // outlives the view
  HeadlessQuvaApp app;
  ASSERT_TRUE(app.InitInstance());
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  view->OnViewWindow(&window);
  ASSERT_NE(view->GetParentFrame(), nullptr);
  const auto caption = [&] { return view->GetParentFrame()->title(); };
  EXPECT_TRUE(ends_with(caption(), ":  Iso 225/55 :  Parallel")) << caption();

  // The perspective command toggles: its second run restores Parallel, which the two later steps
  // expect.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* caption_tail;
  } const steps[] = {
      {"View > Perspective", [&] { view->OnCommand(32873); }, ":  Iso 225/55 :  Perspective"},
      {"View > Perspective again", [&] { view->OnCommand(32873); }, ":  Iso 225/55 :  Parallel"},
      {"View > Top", [&] { view->OnCommand(32871); }, ":  Top :  Parallel"},
      {"a turn by the orientation tool",
       [&] {
         view->view_object().SelectStandardView(9);
         view->view_object().SetAzimuth(30, 1);
       },
       ":  Az  30.0 Dec   0.0 Dist 1.00 :  Parallel"},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_TRUE(ends_with(caption(), s.caption_tail)) << s.what << ": " << caption();
    // Covers the start of the title too, which the tail check ignores.
    EXPECT_EQ(caption(), view->view_object().frame_text()) << s.what;
  }
  // Detached while the window and the view both still exist.
  view->OnViewWindow(nullptr);
  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace
