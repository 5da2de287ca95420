// Dialogs in real windows (run under a display, e.g. xvfb-run): the
// preferences dialog changed through its control objects and confirmed by
// a real click on OK, its screenshot, placements of a window the user
// moved, and the progress window's Cancel button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QComboBox>
#include <QListWidget>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTest>
#include <set>

#include "app/preferences.h"
#include "dialog_kit/dialog_helpers.h"
#include "display/graphics_cache.h"
#include "views/view_settings.h"
#include "dialog_kit/progress_dialog.h"
#include "platform/hooks/hooks.h"
#include "platform/reg/registry.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"
#include "tests/dialog_kit/dialog_test_support.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;
namespace reg = quandor::reg;

namespace {

using quandor::test::application;

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    qtb::install_qt_backend();
    qtb::qt_hooks().responder = [this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return int{quandor::hooks::kIdOk};
    };
    ui_test::load_bundle();
    ui_test::reset_registry_and_preferences();
  }
  void TearDown() override {
    qtb::qt_hooks().responder = nullptr;
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    ui::set_font_metrics(nullptr);
    ui_test::reset_registry_and_preferences();
  }
  std::vector<std::string> boxes;
};

// Colours seen in an image.
size_t distinct_colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

TEST_F(GuiTest, PreferencesDialogInARealWindowStoresWhatChangedOnOk) {
  CPreferencesDlg dlg;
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
      const ui::Rect r = d.item(id).rect();
      EXPECT_EQ(w->geometry(), QRect(r.left, r.top, r.width(), r.height())) << id;
    }
    d.item(1000).user_click();
    d.item(1003).user_click();
    d.item(1001).user_click();
    d.item(1008).user_scroll(ui::kSbLineUp, 0);
    d.item(1197).user_type("4");
    // The widgets show the new state.
    EXPECT_TRUE(static_cast<QCheckBox*>(qtb::widget_of(d.item(1000)))->isChecked());
    EXPECT_TRUE(static_cast<QRadioButton*>(qtb::widget_of(d.item(1003)))->isChecked());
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
  EXPECT_EQ(g_viewSettings.depth_cueing, 1);
}

TEST_F(GuiTest, PreferencesDialogScreenshotIsNotBlank) {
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
  const QColor centre = shot.pixelColor(static_cast<int>((sketch.left + sketch.right) / 2 * scale),
                                        static_cast<int>((sketch.top + sketch.bottom) / 2 * scale));
  EXPECT_EQ(centre, QColor(0, 255, 255));
}

TEST_F(GuiTest, AWindowMovedByTheUserOpensThereAgainWithItsOwnSize) {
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

TEST_F(GuiTest, ValidationMessagesComeThroughTheHooksAndKeepTheWindowOpen) {
  CPreferencesDlg dlg;
  ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    d.item(1197).user_type("99");
    QTest::mouseClick(qtb::widget_of(d.item(1)), Qt::LeftButton);
    EXPECT_TRUE(qtb::widget_of(d)->isVisible());
    EXPECT_EQ(d.focus()->id(), 1197);
    QTest::mouseClick(qtb::widget_of(d.item(2)), Qt::LeftButton);
  });
  EXPECT_EQ(dlg.result(), ui::kIdCancel);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Please enter an integer between 0 and 18.");
}

TEST_F(GuiTest, ProgressWindowShowsAndItsCancelButtonRaisesTheAbortFlag) {
  g_abortRequested = 0;
  CProgressDlg progress(nullptr);
  ASSERT_TRUE(progress.Create());
  QWidget* w = qtb::widget_of(progress);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  progress.SetProgress("Importing", "points.dat", 30, 60);
  const QImage shot = w->grab().toImage();
  EXPECT_GT(distinct_colours(shot), 4u);
  QTest::mouseClick(qtb::widget_of(progress.item(CProgressDlg::kCancel)), Qt::LeftButton);
  EXPECT_EQ(g_abortRequested.load(), 1);
  EXPECT_TRUE(w->isVisible());
  progress.DestroyWindow();
  EXPECT_EQ(qtb::widget_of(progress), nullptr);
  g_abortRequested = 0;
}

TEST_F(GuiTest, FontMetricsComeFromTheRealFont) {
  const auto units = ui::font_metrics().base_units("Sans", 8);
  EXPECT_GT(units.x, 2);
  EXPECT_GT(units.y, 6);
  EXPECT_GT(ui::font_metrics().text_width("Sans", 8, "Quandor"), ui::font_metrics().text_width("Sans", 8, "Q"));
  EXPECT_EQ(qtb::qt_name_filters("Workspaces (*.qux)|*.qux|Images|*.bmp;*.tif||"),
            "Workspaces (*.qux);;Images (*.bmp *.tif)");
}

quandor::res::DialogControl control_def(int id, const char* kind, int x, int y, int cx, int cy, uint32_t style = 0) {
  quandor::res::DialogControl c;
  c.id = id;
  c.kind = kind;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  c.style = style;
  return c;
}

// Lists, a combo and a scroll bar whose handler moves the bar by its own
// rule (ten positions per line step).
class ListsDialog : public ui::Dialog {
 public:
  ListsDialog() : ui::Dialog(800) {
    quandor::res::DialogTemplate t;
    t.id = 800;
    t.caption = "Lists";
    t.cx = 220;
    t.cy = 140;
    t.controls = {control_def(10, "listctrl", 5, 5, 100, 60), control_def(11, "listbox", 110, 5, 100, 60),
                  control_def(12, "combo", 5, 70, 100, 60, ui::kCbsDropDownList),
                  control_def(13, "scrollbar", 5, 90, 200, 10), control_def(2, "button", 160, 120, 50, 14)};
    use_template(t);
    on(11, ui::Notify::SelChange, [this] { selections.push_back(item(11).cur_sel()); });
    on(12, ui::Notify::SelChange, [this] { combo_events.push_back("select"); });
    on(12, ui::Notify::CloseUp, [this] { combo_events.push_back("closeup"); });
  }
  void OnHScroll(int code, int, ui::Control* bar) override {
    codes.push_back(code);
    if (code == ui::kSbLineDown) bar->set_scroll_pos(bar->scroll_pos() + 10);
  }
  std::vector<int> selections;
  std::vector<std::string> combo_events;
  std::vector<int> codes;
};

TEST_F(GuiTest, ListsComboAndScrollBarMapBothWays) {
  ListsDialog d;
  ASSERT_TRUE(d.Create());
  ui::Control& lc = d.item(10);
  lc.send_message(ui::kLcAppendRow, 0, std::string_view("depth\t0\t100"));
  lc.send_message(ui::kLcAppendRow, 0, std::string_view("porosity\t0.1\t0.3"));
  auto* tree = static_cast<QTreeWidget*>(qtb::widget_of(lc));
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->columnCount(), 3);
  EXPECT_EQ(tree->topLevelItem(1)->text(2), QStringLiteral("0.3"));
  lc.send_message(ui::kLcDeleteRow, 0);
  EXPECT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("porosity"));

  ui::Control& list = d.item(11);
  for (const char* s : {"one", "two", "three"}) list.add_string(s);
  auto* lw = static_cast<QListWidget*>(qtb::widget_of(list));
  ASSERT_EQ(lw->count(), 3);
  lw->setCurrentRow(2);  // as the user's click does
  EXPECT_EQ(list.cur_sel(), 2);
  EXPECT_EQ(d.selections, std::vector<int>{2});
  list.set_cur_sel(0);  // the program's change notifies nobody
  EXPECT_EQ(lw->currentRow(), 0);
  EXPECT_EQ(d.selections.size(), 1u);

  ui::Control& combo = d.item(12);
  for (const char* s : {"red", "green"}) combo.add_string(s);
  auto* cb = static_cast<QComboBox*>(qtb::widget_of(combo));
  ASSERT_EQ(cb->count(), 2);
  emit cb->activated(1);
  EXPECT_EQ(combo.cur_sel(), 1);
  EXPECT_EQ(d.combo_events, (std::vector<std::string>{"select", "closeup"}));

  ui::Control& bar = d.item(13);
  bar.set_scroll_range(0, 100);
  bar.set_scroll_pos(20);
  auto* sb = static_cast<QScrollBar*>(qtb::widget_of(bar));
  EXPECT_EQ(sb->value(), 20);
  sb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar.scroll_pos(), 30);  // where the handler put it, not 21
  EXPECT_EQ(sb->value(), 30);
  sb->triggerAction(QAbstractSlider::SliderPageStepSub);  // the handler ignores it
  EXPECT_EQ(sb->value(), 30);
  EXPECT_EQ(d.codes, (std::vector<int>{ui::kSbLineDown, ui::kSbEndScroll, ui::kSbPageUp, ui::kSbEndScroll}));
  d.DestroyWindow();
}

TEST_F(GuiTest, PostedMessagesArriveThroughTheEventLoop) {
  struct Receiver : ui::Window {
    int got = 0;
    long OnMessage(const ui::Message&) override {
      ++got;
      return 0;
    }
  } r;
  ui::post_message(r, {10019, 0, {}});
  EXPECT_EQ(r.got, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(r.got, 1);
}

}  // namespace
