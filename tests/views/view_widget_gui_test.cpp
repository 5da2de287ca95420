// A view drawing through the GL widget of a real window (run under a
// display, e.g. xvfb-run): the same scene as on a headless surface gives
// the same picture, and incremental drawing lands in the widget's
// persistent image.
#include <QTest>
#include <QWidget>

#include "platform/ui/frame/qt/gl_view_widget.h"
#include "tests/support/qt_test_app.h"
#include "view_fixture.h"

namespace {

// Share of pixels whose channels differ by more than `tolerance`.
double differing_share(const Image& a, const Image& b, int tolerance) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  size_t bad = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
        ++bad;
        break;
      }
  return double(bad) / double(a.size() / 4);
}

}  // namespace

TEST_F(ViewTest, WidgetPictureMatchesTheHeadlessOne) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}});
  add_quad(ds, {-0.8f, -0.8f, 0.8f, 0.8f, -0.5f, {0, 1, 0, 1}});
  COglView& headless = make_view();
  headless.RenderFrame();
  const Image reference = image();

  quandor::test::application();
  QWidget top;
  top.resize(kW, kH);
  auto* gl = new quandor::ui::qt::GlViewWidget(&top);
  gl->setGeometry(0, 0, kW, kH);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  QTest::qWait(50);
  if (!gl->isValid() || !gl->has_fixed_function()) GTEST_SKIP() << "no compatibility OpenGL context on this display";
  if (gl->surface()->width() != kW || gl->surface()->height() != kH) GTEST_SKIP() << "scaled display";
  COglView on_screen;
  on_screen.Init(nullptr, gl->surface());
  on_screen.standard_view = 1;
  on_screen.ApplyStandardView();
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  on_screen.SetModelBox(box);
  gl->set_render_function([&](int, int) { on_screen.RenderFrame(); });
  on_screen.RenderFrame();
  QTest::qWait(20);
  const Image shown = on_screen.ReadImage();
  EXPECT_LT(differing_share(reference, shown, 8), 0.01);

  // A repaint of the widget shows the persistent image as it is.
  gl->update();
  QTest::qWait(50);
  EXPECT_LT(differing_share(shown, on_screen.ReadImage(), 0), 1e-9);

  // Incremental drawing onto the widget's picture.
  DisplayRecord* added = add_quad(ds, {0.6f, 0.6f, 0.9f, 0.9f, 0.9f, {0, 0, 1, 1}});
  EXPECT_EQ(COglViewList::DrawObjectInAllViews(added), 2);  // the headless view and the widget's
  const Image after = on_screen.ReadImage();
  EXPECT_NE(after, shown);
  EXPECT_LT(differing_share(after, view_->ReadImage(), 8), 0.01);
}
