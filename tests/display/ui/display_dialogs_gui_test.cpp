// Every display dialog, sub-dialog and the legend window open as real
// windows; the legend window's picture shows its swatches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <QtTest/QTest>
#include <set>

#include "platform/ui/qt/qt_backend.h"
#include "display/ui/legend.h"
#include "shading/ui/shader_commands.h"
#include "shading/ui/shader_dialogs.h"
#include "tests/display/ui/display_dialog_fixture.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/qt_typing.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

class DisplayDialogsGui : public display_dialog_test::DisplayDialogTest {
 protected:
  void SetUp() override {
    quandor::test::application();
    qtb::install_qt_backend();
    DisplayDialogTest::SetUp();
    ResetLegendSettings();
  }
  void TearDown() override {
    qtb::qt_hooks().responder = nullptr;
    DisplayDialogTest::TearDown();
    ResetLegendSettings();
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
  }
};

TEST_F(DisplayDialogsGui, EveryDialogOpensAsAWindow) {
  const int kinds[] = {kDisplayIsosurface, kDisplayValueBand, kDisplayRangeSlice, kDisplaySlice,
                       kDisplayCutaway,    kDisplayBlock,     kDisplayBoundary,   kDisplayGridOutline,
                       kDisplayEnvelope,   kDisplayPlane,     kDisplaySourcePoints};
  std::set<int> opened;
  drive([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    QApplication::processEvents();
    if (w && w->isVisible()) opened.insert(d.template_id());
    // From the isosurface dialog open the three sub-dialogs as well.
    if (d.template_id() == CIsosurfaceDisplayDlg::IDD) {
      d.item(CDisplayDlgFrame::kLevelPickerButton).user_click();
      d.item(CDisplayDlgFrame::kBlockButton).user_click();
      d.item(CDisplayDlgFrame::kTransparencyButton).user_click();
    }
    d.EndDialog(ui::kIdCancel);
  });
  for (int kind : kinds) {
    VMset_current_dataset(kind == kDisplaySourcePoints ? wells : cube, nullptr);
    VMnew_display(kind);
  }
  const std::set<int> expected = {171, 173, 186, 185, 170, 166, 167, 169, 168, 187, 188, 181, 182, 237};
  EXPECT_EQ(opened, expected);
}

// The isosurface threshold typed as a user types it: 1e308 and Tab is
// refused once with the float range (not replaced by the field's maximum),
// the edit shows the threshold again and the display keeps it; typed again
// and followed by a click on OK, it is refused again and the dialog stays
// open; a second click makes the display with the threshold it had.
TEST_F(DisplayDialogsGui, ThresholdBeyondTheFloatRangeIsRefusedOnTabAndOk) {
  const std::string range = "Please enter a number between -3.40282e+38 and 3.40282e+38.";
  std::vector<std::string> said;
  quandor::test::record_message_boxes(said);
  DisplayRecord* shown = nullptr;
  double kept = 0;
  drive([&](ui::Dialog& d) {
    auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(CIsosurfaceDisplayDlg::kEdit)));
    auto* ok = qobject_cast<QPushButton*>(qtb::widget_of(d.item(ui::kIdOk)));
    QWidget* window = qtb::widget_of(d);
    if (!edit || !ok || !window) {
      d.EndDialog(ui::kIdCancel);
      FAIL() << "controls missing";
    }
    // Focus moves as on a desktop only in the active window.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    shown = static_cast<CDisplayDlgFrame&>(d).display();
    kept = VMdisplay_params<IsosurfaceParams>(shown)->threshold;
    const QString before = edit->text();
    auto type_huge = [&] {
      edit->setFocus();
      QApplication::processEvents();
      edit->selectAll();
      QTest::keyClicks(edit, "1e308");
    };
    type_huge();
    QTest::keyClick(edit, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(said, std::vector<std::string>{range});
    EXPECT_EQ(edit->text(), before);
    EXPECT_EQ(VMdisplay_params<IsosurfaceParams>(shown)->threshold, kept);
    type_huge();
    QTest::mouseClick(ok, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(edit->text(), before);
    if (d.is_open()) QTest::mouseClick(ok, Qt::LeftButton);
    QApplication::processEvents();
  });
  EXPECT_EQ(VMnew_display(kDisplayIsosurface), kStatusSuccess);
  qtb::qt_hooks().responder = nullptr;
  EXPECT_EQ(said, (std::vector<std::string>{range, range}));
  EXPECT_TRUE(shown->flags & kDisplayVisible);
  EXPECT_EQ(VMdisplay_params<IsosurfaceParams>(shown)->threshold, kept);
}

// A value refused as its edit is left keeps the dialog open when OK is
// reached with Enter: one refusal, the dialog still open with the focus on
// the edit, and after Escape nothing was made or changed.
TEST_F(DisplayDialogsGui, AValueRefusedOnEnterKeepsTheDialogOpenAndMakesNothing) {
  const std::string range = "Please enter a number between -3.40282e+38 and 3.40282e+38.";
  // An isosurface to edit.
  drive([](ui::Dialog& d) { d.item(ui::kIdOk).user_click(); });
  ASSERT_EQ(VMnew_display(kDisplayIsosurface), kStatusSuccess);
  DisplayRecord* made = cube->current_display;
  ASSERT_NE(made, nullptr);
  // What the commands could make or change: the displays of the cube with
  // their parameters, and the shader list.
  auto state = [&] {
    std::vector<std::string> out = shader_test::list_snapshot();
    for (DisplayRecord* r = cube->displays; r;) {
      out.emplace_back(reinterpret_cast<const char*>(r->params), sizeof r->params);
      r = r->next;
      if (r == cube->displays) break;
    }
    return out;
  };
  struct Case {
    const char* name;
    int edit;
    std::function<void()> command;
  } const cases[] = {
      {"new isosurface", CIsosurfaceDisplayDlg::kEdit, [] { VMnew_display(kDisplayIsosurface); }},
      {"edit isosurface", CIsosurfaceDisplayDlg::kEdit, [] { VMedit_current_display(); }},
      {"new value band low", CIsoBandDisplayDlg::kLowEdit, [] { VMnew_display(kDisplayValueBand); }},
      {"new shader step", CNewShaderDlg::kStep, [] { OnNewShader(); }},
      {"edit shader levels value", CShaderEditDlg::kValue, [] { OnEditShaders(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VMset_current_dataset(cube, nullptr);
    cube->current_display = made;
    const std::vector<std::string> before = state();
    std::vector<std::string> said;
    quandor::test::record_message_boxes(said);
    bool open_after_enter = false;
    int focus_after_enter = 0;
    drive([&](ui::Dialog& d) {
      auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(c.edit)));
      QWidget* window = qtb::widget_of(d);
      if (!edit || !window) {
        d.EndDialog(ui::kIdCancel);
        ADD_FAILURE() << "controls missing";
        return;
      }
      quandor::test::type_over(window, edit, "1e308");
      QTest::keyClick(edit, Qt::Key_Return);
      QApplication::processEvents();
      open_after_enter = d.is_open() && d.result() == 0;
      focus_after_enter = d.focus() ? d.focus()->id() : 0;
      if (d.is_open()) QTest::keyClick(window, Qt::Key_Escape);
    });
    c.command();
    qtb::qt_hooks().responder = nullptr;
    EXPECT_EQ(said, std::vector<std::string>{range});
    EXPECT_TRUE(open_after_enter);
    EXPECT_EQ(focus_after_enter, c.edit);
    EXPECT_EQ(state(), before);
  }
}

// The legend definition with a precision it refuses (99) closes when
// Cancel is clicked, without a message; a click on OK keeps it open.
TEST_F(DisplayDialogsGui, CancelClosesTheLegendDefinitionOverARefusedPrecision) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "Cancel" : "OK");
    std::vector<std::string> said;
    quandor::test::record_message_boxes(said);
    bool open_after_click = false;
    drive([&](ui::Dialog& d) {
      auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(CLegendSetupDlg::kPrecision)));
      QWidget* button = qtb::widget_of(d.item(cancel ? ui::kIdCancel : ui::kIdOk));
      QWidget* window = qtb::widget_of(d);
      if (!edit || !button || !window) {
        d.EndDialog(ui::kIdCancel);
        ADD_FAILURE() << "controls missing";
        return;
      }
      quandor::test::type_over(window, edit, "99");
      QTest::mouseClick(button, Qt::LeftButton);
      QApplication::processEvents();
      open_after_click = d.is_open() && d.result() == 0;
      if (open_after_click) QTest::keyClick(window, Qt::Key_Escape);
    });
    int status = 0;
    OnLegend(&status);
    qtb::qt_hooks().responder = nullptr;
    EXPECT_EQ(status, 28435);
    EXPECT_EQ(open_after_click, !cancel);
    EXPECT_EQ(said.size(), cancel ? 0u : 1u);
  }
}

// The widgets of a rebuilt legend's old entries are deleted with them.
TEST_F(DisplayDialogsGui, RebuiltLegendDeletesTheOldWidgets) {
  SetActiveShader(a);
  CLegendWnd* w = OnShowLegend();
  ASSERT_NE(w, nullptr);
  QWidget* widget = qtb::widget_of(*w);
  ASSERT_NE(widget, nullptr);
  auto settle = [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  };
  settle();
  const auto first = widget->findChildren<QWidget*>().size();
  for (int i = 0; i < 4; ++i) {
    BroadcastShaderChanged(a, a);
    settle();
    EXPECT_EQ(widget->findChildren<QWidget*>().size(), first) << "rebuild " << i;
  }
  w->OnClose();
}

TEST_F(DisplayDialogsGui, LegendWindowScreenshotShowsTheSwatches) {
  SetActiveShader(a);
  CLegendWnd* w = OnShowLegend();
  ASSERT_NE(w, nullptr);
  QWidget* widget = qtb::widget_of(*w);
  ASSERT_NE(widget, nullptr);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(widget->isVisible());
  const QImage shot = widget->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 5u);  // not blank: swatches of several colours
  // The swatch of level 0 (entry 1) shows the level's colour.
  const LegendEntry& e = w->m_entries[1];
  const QColor c(shot.pixel((e.swatch[0] + e.swatch[2]) / 2, (e.swatch[1] + e.swatch[3]) / 2));
  EXPECT_NEAR(c.redF(), a->color[0][0], 0.02);
  EXPECT_NEAR(c.greenF(), a->color[0][1], 0.02);
  w->OnClose();
}

}  // namespace
