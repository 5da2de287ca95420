// Every view tool opened for real under a display: the windows show their
// controls, the dial is painted, and a mouse drag on the dial turns it.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "views/tools/dataset_commands.h"
#include "views/tools/orientation_tools.h"
#include "views/tools/pick_point_tool.h"
#include "views/tools/view_dialogs.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"
#include "tools_fixture.h"

namespace ui = quandor::ui;

namespace {


// Runs the view tools as real Qt windows, with the Qt backend installed on top of the setup
// inherited from ToolsTest. Message boxes go to a responder that records their text and answers at
// once, so no test waits for a person. Modal dialogs are checked from a driver that runs while
// DoModal is in progress and must click a button to end it. Modeless tools are created with new,
// own themselves and go away through their Cancel button.
class ToolsGuiTest : public ToolsTest {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made, so this comes first.
    quandor::test::application();
    ToolsTest::SetUp();
    quandor::ui::qt::install_qt_backend();
    quandor::ui::qt::qt_hooks().responder = [this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return 1;
    };
  }
  void TearDown() override {
    // The responder captures this fixture, so it is cleared before the fixture is destroyed.
    quandor::ui::qt::qt_hooks().responder = nullptr;
    quandor::hooks::install(nullptr);
    ui::install_backend(nullptr);
    ToolsTest::TearDown();
  }
  std::vector<std::string> boxes;
};

}  // namespace

TEST_F(ToolsGuiTest, ModalDialogsOpenAndClose) {
  dataset("cube", 3, 3, 3);
  std::vector<int> seen;
  ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* w = ui::qt::widget_of(d);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    seen.push_back(d.template_id());
    QApplication::processEvents();
    d.item(ui::kIdCancel).user_click();
  });
  CStereoSeparationDlg stereo;
  EXPECT_EQ(stereo.DoModal(), ui::kIdCancel);
  CZScaleDlg zscale;
  EXPECT_EQ(zscale.DoModal(), ui::kIdCancel);
  // Four 16-bit words hold 64 layers, lowest bit first: layer n is bit (n - 1) % 16 of word (n -
  // 1) / 16, so this mask has layers 1 to 16 on.
  const std::uint16_t mask[4] = {0xFFFF, 0, 0, 0};
  CViewLevelsDlg levels("Levels", mask, nullptr);
  EXPECT_EQ(levels.DoModal(), ui::kIdCancel);
  EXPECT_EQ(seen, (std::vector<int>{177, 195, 183}));
}

TEST_F(ToolsGuiTest, ProbeDialogOpensThroughTheCommand) {
  Dataset* d = dataset("cube", 3, 4, 5);
  bool shown = false;
  ui::set_modal_driver([&](ui::Dialog& dlg) {
    QWidget* w = ui::qt::widget_of(dlg);
    // With no widget, shown stays false and the OK click below still ends the dialog.
    shown = w && w->isVisible();
    EXPECT_EQ(dlg.item(CProbeDlg::kValues).count(), 1);
    dlg.item(ui::kIdOk).user_click();
  });
  OnProbeDataset(0);
  EXPECT_TRUE(shown);
  // While open, the probe links its own displays into the dataset's ring; an empty ring shows that
  // closing took them out again.
  EXPECT_TRUE(ring(d).empty());
}

TEST_F(ToolsGuiTest, ViewLevelsCellsFollowRealClicks) {
  auto* levels = new CViewLevelsDlg(&frame_);
  ASSERT_TRUE(levels->Create());
  QWidget* w = ui::qt::widget_of(*levels);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const ui::Rect r = levels->item(CViewLevelsDlg::kFirstCell).rect();
  // The click goes to the dialog's widget, so the point is in dialog coordinates, two pixels
  // inside the cell of layer 1.
  const QPoint inside(r.left + 2, r.top + 2);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_FALSE(levels->layer_on(1));
  // Ctrl+click after switching a layer off: everything off, then on.
  QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, inside, 400);
  // Ctrl+click follows the paint state: the plain click left it at off, so this one clears the
  // whole mask and flips the state for the next.
  EXPECT_FALSE(levels->layer_on(2));
  // Layer 64 has no cell, so it shows that the whole mask changed and not just the visible cells.
  EXPECT_FALSE(levels->layer_on(64));
  QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, inside, 400);
  EXPECT_TRUE(levels->layer_on(1));
  EXPECT_TRUE(levels->layer_on(64));
  levels->item(ui::kIdCancel).user_click();
}

TEST_F(ToolsGuiTest, OrientationDialIsPaintedAndDragged) {
  dataset("scene", 3, 3, 3);
  auto* t = new CViewOrientDlg(&frame_);
  ASSERT_TRUE(t->Create());
  QWidget* w = ui::qt::widget_of(*t);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // The dial face is white and the ring grey in the control's place.
  const ui::Rect dial = t->item(CViewOrientDlg::kDial).rect();
  const QImage shot = w->grab().toImage();
  const ui::Point c = t->centre();
  const QColor face = shot.pixelColor(c.x + 10, c.y + 10);
  EXPECT_EQ(face, QColor(Qt::white));
  EXPECT_NE(shot.pixelColor(dial.left + 1, dial.top + 1), QColor(Qt::white));
  // Drag from right of the centre to below it.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(c.x + 20, c.y));
  // Azimuth runs clockwise from straight up, so an offset of (20, 0) gives 90 and (0, 20) gives
  // 180.
  EXPECT_EQ(t->azimuth(), 90);
  EXPECT_TRUE(t->has_capture());
  // A move names no button as its cause; the left button among the held ones is what makes it a
  // drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(c.x, c.y + 20), w->mapToGlobal(QPointF(c.x, c.y + 20)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so the new azimuth can be checked right away.
  QApplication::sendEvent(w, &move);
  EXPECT_EQ(t->azimuth(), 180);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, c.y + 20));
  EXPECT_FALSE(t->has_capture());
  EXPECT_DOUBLE_EQ(view_->camera_azimuth_deg, 180.0);
  // The dial is round whatever the font's units: with the needle pointing
  // down, the face's grey rim lies as far from the centre to the left, to
  // the right and upwards.
  QApplication::processEvents();
  const QImage turned = w->grab().toImage();
  // Walks outwards from the centre one pixel at a time and returns the distance of the first pixel
  // in exactly the rim's grey, or -1 if none lies within 199 pixels.
  auto rim = [&](int dx, int dy) {
    for (int d = 1; d < 200; ++d)
      if (turned.pixelColor(c.x + d * dx, c.y + d * dy) == QColor(128, 128, 128)) return d;
    return -1;
  };
  // Also rules out -1, which would otherwise let the comparisons below pass with no rim found at
  // all.
  EXPECT_GT(rim(1, 0), 50);
  EXPECT_NEAR(rim(1, 0), rim(-1, 0), 1);
  EXPECT_NEAR(rim(1, 0), rim(0, -1), 1);
  t->item(ui::kIdCancel).user_click();
}

TEST_F(ToolsGuiTest, PickPointAndAnimationToolsOpen) {
  dataset("placed", 2, 2, 2);
  auto* pick = new CPickPointDlg(&frame_);
  ASSERT_TRUE(pick->Create());
  QWidget* w = ui::qt::widget_of(*pick);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
  pick->item(ui::kIdCancel).user_click();
  auto* anim = new CAnimationDlg(&frame_);
  ASSERT_TRUE(anim->Create());
  QWidget* a = ui::qt::widget_of(*anim);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(a));
  anim->item(CAnimationDlg::kZoomBar).user_scroll(ui::kSbThumbTrack, 5);
  // The bar counts percent per step: position 5 gives 1 + 5 / 100 = 1.05.
  EXPECT_FLOAT_EQ(view_->animation_zoom_factor, 1.05f);
  anim->item(ui::kIdCancel).user_click();
  // Ids stand in closing order, the pick point tool first.
  EXPECT_EQ(closed, (std::vector<int>{132, 210}));
}
