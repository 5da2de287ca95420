// The preferences dialog in a real window (run under a display, e.g.
// xvfb-run): changed through its control objects and confirmed by a real
// click on OK, its screenshot, the placement of the window the user moved,
// and a validation message that keeps the window open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "app/preferences.h"
#include "views/view_settings.h"
#include "platform/reg/registry.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/dialog_kit/dialog_gui_fixture.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;
namespace reg = quandor::reg;

namespace {

using PreferencesWindowTest = DialogGuiTest;

TEST_F(PreferencesWindowTest, PreferencesDialogInARealWindowStoresWhatChangedOnOk) {
  CPreferencesDlg dlg;
  // The expectations sit in the callback, so a callback that did not run would let them pass
  // unseen. The flag is asserted after the dialog closes.
  bool driven = false;
  const int result = ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    driven = true;
    QWidget* window = qtb::widget_of(d);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Every control shows where the template puts it.
    for (int id : {1000, 1197, 1006, 1}) {
      QWidget* w = qtb::widget_of(d.item(id));
      ASSERT_NE(w, nullptr) << id;
      // QRect takes a width and a height where ui::Rect holds right and bottom edges, hence the
      // conversion.
      const ui::Rect r = d.item(id).rect();
      EXPECT_EQ(w->geometry(), QRect(r.left, r.top, r.width(), r.height())) << id;
    }
    d.item(1000).user_click();
    d.item(1003).user_click();
    // Switching depth cueing on is what enables the scale control 1006, checked further down.
    d.item(1001).user_click();
    // One line up moves the back scale from its default 100 to 99, which must show in both the
    // edit 1009 and the scroll bar 1008.
    d.item(1008).user_scroll(ui::kSbLineUp, 0);
    d.item(1197).user_type("4");
    // The widgets show the new state.
    EXPECT_TRUE(static_cast<QCheckBox*>(qtb::widget_of(d.item(1000)))->isChecked());
    EXPECT_TRUE(static_cast<QRadioButton*>(qtb::widget_of(d.item(1003)))->isChecked());
    // 1002 is the lighting choice checked by default; choosing 1003 has to clear it, as the two
    // belong to one group.
    EXPECT_FALSE(static_cast<QRadioButton*>(qtb::widget_of(d.item(1002)))->isChecked());
    EXPECT_EQ(static_cast<QLineEdit*>(qtb::widget_of(d.item(1009)))->text(), QStringLiteral("99"));
    EXPECT_EQ(static_cast<QScrollBar*>(qtb::widget_of(d.item(1008)))->value(), 99);
    EXPECT_TRUE(qtb::widget_of(d.item(1006))->isEnabled());
    // A real click on OK.
    QTest::mouseClick(qtb::widget_of(d.item(1)), Qt::LeftButton);
  });
  ASSERT_TRUE(driven);
  EXPECT_EQ(result, ui::kIdOk);
  EXPECT_TRUE(boxes.empty());
  reg::Key k;
  ASSERT_EQ(reg::Key::open(reg::Hive::CurrentUser, kPreferencesKey, k), reg::kOk);
  EXPECT_EQ(*k.get_dword("Graphics Caching"), 1u);
  EXPECT_EQ(*k.get_dword("Lighting"), 1u);
  EXPECT_EQ(*k.get_dword("Cueing Back Scale"), 99u);
  EXPECT_EQ(*k.get_dword("Precision"), 4u);
  // Depth cueing is checked in the global because it is not among the values stored in the
  // registry.
  EXPECT_EQ(g_viewSettings.depth_cueing, 1);
}

// The picture and the swatch rectangle are copied out while the dialog is open, since its widgets
// are no longer there to ask once it has closed.
TEST_F(PreferencesWindowTest, PreferencesDialogScreenshotIsNotBlank) {
  CPreferencesDlg dlg;
  QImage shot;
  ui::Rect sketch;
  ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    shot = qtb::widget_of(d)->grab().toImage();
    sketch = d.item(1011).rect();
    QTest::keyClick(qtb::widget_of(d), Qt::Key_Escape);
  });
  EXPECT_EQ(dlg.result(), ui::kIdCancel);
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(shot.width(), 200);
  EXPECT_GT(distinct_colours(shot), 8u);
  // The sketch colour swatch (0x02FFFF00: red 0, green 255, blue 255).
  const qreal scale = shot.devicePixelRatio();
  // Control rectangles are in logical units and the grabbed image in device pixels. At a scale of
  // 2, a swatch from 10 to 30 has its centre at 20 and is sampled at pixel 40.
  const QColor centre = shot.pixelColor(static_cast<int>((sketch.left + sketch.right) / 2 * scale),
                                        static_cast<int>((sketch.top + sketch.bottom) / 2 * scale));
  EXPECT_EQ(centre, QColor(0, 255, 255));
}

// Closing with Escape stores the position as well, so the second dialog, a new object, finds it.
// Both checks use the frame geometry because move() places the frame of a top-level window, title
// bar included.
TEST_F(PreferencesWindowTest, AWindowMovedByTheUserOpensThereAgainWithItsOwnSize) {
  QSize size_at_first;
  {
    CPreferencesDlg dlg;
    ui_test::run_modal(dlg, [&](ui::Dialog& d) {
      QWidget* w = qtb::widget_of(d);
      size_at_first = w->frameGeometry().size();
      w->move(123, 77);
      QTest::keyClick(w, Qt::Key_Escape);
    });
  }
  CPreferencesDlg again;
  ui_test::run_modal(again, [&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(123, 77));
    EXPECT_EQ(w->frameGeometry().size(), size_at_first);
    EXPECT_EQ(d.window_rect().left, 123);
    QTest::keyClick(w, Qt::Key_Return);  // Enter is OK
  });
  EXPECT_EQ(again.result(), ui::kIdOk);
}

// 99 lies outside 0 to 18, so OK is refused and the focus goes back to the edit.
TEST_F(PreferencesWindowTest, ValidationMessagesComeThroughTheHooksAndKeepTheWindowOpen) {
  CPreferencesDlg dlg;
  ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    d.item(1197).user_type("99");
    QTest::mouseClick(qtb::widget_of(d.item(1)), Qt::LeftButton);
    EXPECT_TRUE(qtb::widget_of(d)->isVisible());
    EXPECT_EQ(d.focus()->id(), 1197);
    // Cancel must work with the bad text still in the edit; otherwise the modal loop would not
    // end.
    QTest::mouseClick(qtb::widget_of(d.item(2)), Qt::LeftButton);
  });
  EXPECT_EQ(dlg.result(), ui::kIdCancel);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Please enter an integer between 0 and 18.");
}

}  // namespace
