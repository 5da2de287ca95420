// The axis annotation dialog as a real window: it opens, and what is typed
// into it and confirmed (by a click on OK or by Enter in an edit) is what it
// shows when opened again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "views/tools/axis_annotation_dialog.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/model/core/model_fixture.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;

namespace {

// Drives the dialog through real Qt widgets. A test installs a modal driver that plays the user,
// then calls OnAxisAnnotation; the driver has to end with OK or Cancel. The global
// g_axisAnnotation carries settings from one opening to the next, so it is reset around each test.
class AxisAnnotationDlgGui : public ::testing::Test {
 protected:
  void SetUp() override {
    quandor::test::application();
    ui::qt::install_qt_backend();
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    ASSERT_TRUE(quandor::res::parse_source_file(
        std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_display.qrs", *bundle, error))
        << error;
    // Ownership of the bundle passes on here, so it has to be parsed before this.
    quandor::res::set_current(std::move(bundle));
    g_axisAnnotation = CAxisAnnotation{};
  }
  // The drivers capture locals of the test body by reference, so none may stay installed once the
  // test ends.
  void TearDown() override {
    g_axisAnnotation = CAxisAnnotation{};
    ui::set_modal_driver(nullptr);
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
  }
  // The cast is unchecked: the id must be that of an edit control.
  static QLineEdit* edit(ui::Dialog& d, int id) { return static_cast<QLineEdit*>(ui::qt::widget_of(d.item(id))); }
  static QCheckBox* check(ui::Dialog& d, int id) { return static_cast<QCheckBox*>(ui::qt::widget_of(d.item(id))); }
};

TEST_F(AxisAnnotationDlgGui, OpensAsAWindow) {
  // Starts false, so the test also fails if the driver never runs.
  bool shown = false;
  ui::set_modal_driver([&](ui::Dialog& d) {
    QApplication::processEvents();
    QWidget* w = ui::qt::widget_of(d);
    shown = w && w->isVisible() && d.template_id() == CAxisAnnotationDlg::IDD;
    d.item(ui::kIdOk).user_click();
  });
  OnAxisAnnotation();
  EXPECT_TRUE(shown);
}

TEST_F(AxisAnnotationDlgGui, ShowsAgainWhatOkKept) {
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "Enter in the text scale" : "OK clicked");
    // Without this reset the second round would start from the 4 and 0.5 kept by the first.
    g_axisAnnotation = CAxisAnnotation{};
    ui::set_modal_driver([&](ui::Dialog& d) {
      QApplication::processEvents();
      // The defaults the annotation starts with.
      EXPECT_EQ(edit(d, CAxisAnnotationDlg::kLevel)->text(), QStringLiteral("1"));
      EXPECT_EQ(edit(d, CAxisAnnotationDlg::kTextScale)->text(), QStringLiteral("0.2"));
      // Typed keys are inserted into the text already there: a 4 typed after the default 1 could
      // read 14.
      for (int id : {CAxisAnnotationDlg::kLevel, CAxisAnnotationDlg::kTextScale}) edit(d, id)->clear();
      QTest::keyClicks(edit(d, CAxisAnnotationDlg::kLevel), "4");
      // Clicks near the left edge, at half height, because a check box reacts only on its
      // indicator and label, not across its whole width.
      for (int id : {CAxisAnnotationDlg::kDisplayUnits, CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn})
        QTest::mouseClick(check(d, id), Qt::LeftButton, {}, QPoint(4, check(d, id)->height() / 2));
      // Typed last, so in the Enter round nothing but the key press itself can confirm the 0.5.
      QTest::keyClicks(edit(d, CAxisAnnotationDlg::kTextScale), "0.5");
      if (enter)
        QTest::keyClick(edit(d, CAxisAnnotationDlg::kTextScale), Qt::Key_Return);
      else
        QTest::mouseClick(ui::qt::widget_of(d.item(ui::kIdOk)), Qt::LeftButton);
    });
    OnAxisAnnotation();
    // This driver only reads and cancels.
    ui::set_modal_driver([&](ui::Dialog& d) {
      QApplication::processEvents();
      EXPECT_EQ(edit(d, CAxisAnnotationDlg::kLevel)->text(), QStringLiteral("4"));
      EXPECT_EQ(edit(d, CAxisAnnotationDlg::kTextScale)->text(), QStringLiteral("0.5"));
      for (int id : {CAxisAnnotationDlg::kDisplayUnits, CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn})
        EXPECT_TRUE(check(d, id)->isChecked()) << id;
      // Z was not clicked, so a switch stored under the wrong axis would show here.
      EXPECT_FALSE(check(d, CAxisAnnotationDlg::kZOn)->isChecked());
      d.item(ui::kIdCancel).user_click();
    });
    OnAxisAnnotation();
  }
}

}  // namespace
