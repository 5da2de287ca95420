// Every dialog template of the language library opened in real windows
// (run under a display, e.g. xvfb-run): no two visible controls overlap
// beyond a pixel of frame, every control lies inside its dialog, no static
// text shows a lone '&' (a mnemonic is underlined and Alt+letter reaches
// its control), combo boxes are one line high with the template's height
// as their drop-down list, and the layout keeps its proportions at any
// font size.
//
// QUANDOR_DUMP_DIALOGS=<folder> writes a screenshot of every dialog there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"

namespace fs = std::filesystem;
namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

// The language library as the program ships it, from its sources.
std::unique_ptr<quandor::res::Bundle> language_library() {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const auto& e : fs::directory_iterator(fs::path(QUANDOR_SOURCE_DIR) / "lang" / "0409"))
    if (e.path().extension() == ".qrs" && !quandor::res::parse_source_file(e.path().string(), *bundle, error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
  return bundle;
}

class DialogGeometryGui : public ::testing::Test {
 protected:
  void SetUp() override {
    quandor::test::application();
    qtb::install_qt_backend();
    bundle_ = language_library();
    ASSERT_NE(bundle_, nullptr);
    quandor::res::set_current(std::make_unique<quandor::res::Bundle>(*bundle_));
  }
  void TearDown() override {
    quandor::res::set_current(nullptr);
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    ui::set_font_metrics(nullptr);
  }
  std::unique_ptr<quandor::res::Bundle> bundle_;
};

// Group boxes frame other controls.
bool is_container(const ui::Control& c) { return c.kind() == ui::ControlKind::Group; }

// Controls that only mark a place for their dialog's arithmetic; the
// dialogs hide them when they open (the level picker and the view levels:
// the corners of the grid of cells).
struct Marker {
  int dialog, control;
};
constexpr Marker kPlaceMarkers[] = {{182, 1498}, {182, 1499}, {183, 1498}, {183, 1499}};

// Groups of controls that share one place and that their dialog shows one
// at a time (the volume cut: the plane's controls or the value's): each
// state is checked with the other group hidden.
struct Alternates {
  int dialog;
  std::vector<std::vector<int>> groups;
};
const Alternates kAlternates[] = {
    {238,
     {{1651, 1652, 1653, 1654, 1655, 1656, 1657, 1658, 1659, 1642, 1165, 1166, 1326, 1327, 1328, 1640, 1641},
      {1649, 1643, 1650, 1644, 1329, 1645, 1646, 1647, 1648}}},
};

// '&' not doubled: a mnemonic mark.
bool has_lone_ampersand(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

// Whether a control's text fits it in the dialog's font: a static text on
// its lines (word-wrapped where the box has room for more than one), a push
// button's text with a little space to each edge, a check box's or radio
// button's text beside its mark, a group box's title within the box.
std::vector<std::string> text_fit_faults(const ui::Control& c, QWidget* w) {
  std::vector<std::string> faults;
  const QFontMetrics fm(w->font());
  auto says = [&](const QString& text, int need, int have) {
    std::ostringstream s;
    s << ": \"" << text.toStdString() << "\" needs " << need << " pixels, has " << have;
    faults.push_back(s.str());
  };
  if (auto* label = qobject_cast<QLabel*>(w); label && c.kind() == ui::ControlKind::Static) {
    const uint32_t look = c.style() & 0x1F;
    if (look > 2 && look != 0xB && look != 0xC) return faults;  // pictures, frames, painted swatches
    const QString text = label->buddy() ? QString::fromStdString(ui::without_mnemonics(label->text().toStdString()))
                                        : label->text();
    if (text.isEmpty()) return faults;
    const QRect box = label->contentsRect();
    const bool lines = box.height() >= 2 * fm.height();
    const QRect need = lines ? fm.boundingRect(box, Qt::TextWordWrap, text) : fm.boundingRect(text);
    if (!lines && fm.horizontalAdvance(text) > box.width()) says(text, fm.horizontalAdvance(text), box.width());
    if (lines && (need.height() > box.height() || need.width() > box.width())) says(text, need.height(), box.height());
    return faults;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    const QString text = QString::fromStdString(ui::without_mnemonics(button->text().toStdString()));
    if (text.isEmpty()) return faults;
    const int width = fm.horizontalAdvance(text);
    const QStyle* style = button->style();
    int need = width;
    if (qobject_cast<QCheckBox*>(w))
      need += style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    else if (qobject_cast<QRadioButton*>(w))
      need += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
              style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    else if (qobject_cast<QPushButton*>(w))
      need += 2 * fm.averageCharWidth();  // a character's space to each edge
    else
      return faults;
    if (need > button->width()) says(text, need, button->width());
    return faults;
  }
  if (auto* box = qobject_cast<QGroupBox*>(w); box && !box->title().isEmpty()) {
    const QString text = QString::fromStdString(ui::without_mnemonics(box->title().toStdString()));
    const int need = fm.horizontalAdvance(text) + 2 * fm.averageCharWidth();
    if (need > box->width()) says(text, need, box->width());
  }
  return faults;
}

// What a user sees of one dialog: its faults, one line each.
std::vector<std::string> layout_faults(ui::Dialog& dialog) {
  std::vector<std::string> faults;
  QWidget* window = qtb::widget_of(dialog);
  if (!window) return {"no window"};
  const QRect inside(0, 0, window->width(), window->height());
  struct Placed {
    const ui::Control* control;
    QRect rect;
  };
  std::vector<Placed> placed;
  auto name = [](const ui::Control& c) {
    std::ostringstream s;
    s << c.definition().kind << ' ' << c.id() << " \"" << c.definition().caption << '"';
    return s.str();
  };
  for (const auto& c : dialog.controls()) {
    QWidget* w = qtb::widget_of(*c);
    if (!w || !w->isVisible()) continue;
    const QRect r = w->geometry();
    if (!inside.contains(r)) {
      std::ostringstream s;
      s << name(*c) << " reaches outside the dialog (" << r.x() << ',' << r.y() << ' ' << r.width() << 'x'
        << r.height() << " in " << inside.width() << 'x' << inside.height() << ')';
      faults.push_back(s.str());
    }
    if (auto* label = qobject_cast<QLabel*>(w); label && c->kind() == ui::ControlKind::Static) {
      // A label with a buddy underlines its mnemonic; one without shows
      // its text as it is.
      const bool literal = (c->style() & ui::kSsNoPrefix) != 0;
      const std::string text = label->text().toStdString();
      const std::string shown = label->buddy() ? ui::without_mnemonics(text) : text;
      if (!literal && has_lone_ampersand(QString::fromStdString(c->text())) && !label->buddy())
        faults.push_back(name(*c) + " has a lone '&' that no control takes as its mnemonic");
      if (shown != (literal ? c->text() : ui::without_mnemonics(c->text())))
        faults.push_back(name(*c) + " shows \"" + shown + "\"");
    }
    for (const std::string& f : text_fit_faults(*c, w)) faults.push_back(name(*c) + f);
    if (!is_container(*c)) placed.push_back({c.get(), r});
  }
  // A group box's title band belongs to the title: no control inside the
  // box reaches up into it.
  for (const auto& g : dialog.controls()) {
    auto* box = qobject_cast<QGroupBox*>(qtb::widget_of(*g));
    if (!is_container(*g) || !box || !box->isVisible() || box->title().isEmpty()) continue;
    const QRect frame = box->geometry();
    // The style's frame starts below the title: where the box's contents
    // begin (the box keeps them as its contents margins).
    const int title_bottom = frame.top() + box->contentsRect().top() - 1;
    for (const Placed& p : placed) {
      const QRect r = p.rect.adjusted(1, 1, -1, -1);
      if (frame.contains(r) && p.rect.top() < title_bottom)
        faults.push_back(name(*p.control) + " sits on the title of " + name(*g) + " (" +
                         std::to_string(title_bottom - p.rect.top()) + " pixels)");
    }
  }
  // A control crossing a group box's edge.
  for (const auto& g : dialog.controls()) {
    QWidget* gw = qtb::widget_of(*g);
    if (!is_container(*g) || !gw || !gw->isVisible()) continue;
    const QRect frame = gw->geometry();
    for (const Placed& p : placed) {
      const QRect r = p.rect.adjusted(1, 1, -1, -1);
      if (r.intersects(frame) && !frame.contains(r)) faults.push_back(name(*p.control) + " crosses the edge of " + name(*g));
    }
  }
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t j = i + 1; j < placed.size(); ++j) {
      // A pixel of frame on each side may touch.
      const QRect a = placed[i].rect.adjusted(1, 1, -1, -1);
      const QRect b = placed[j].rect.adjusted(1, 1, -1, -1);
      if (a.intersects(b)) faults.push_back(name(*placed[i].control) + " overlaps " + name(*placed[j].control));
    }
  return faults;
}

TEST_F(DialogGeometryGui, EveryTemplateIsLaidOutRight) {
  const char* dump = std::getenv("QUANDOR_DUMP_DIALOGS");
  int opened = 0;
  for (const auto& [id, t] : bundle_->dialogs_) {
    SCOPED_TRACE("dialog " + std::to_string(id) + " \"" + t.caption + "\"");
    ui::Dialog dialog(id);
    ASSERT_TRUE(dialog.Create());
    for (const Marker& m : kPlaceMarkers)
      if (m.dialog == id)
        if (ui::Control* c = dialog.GetDlgItem(m.control)) c->show(false);
    QWidget* window = qtb::widget_of(dialog);
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ++opened;
    if (dump) window->grab().save(QString::fromStdString((fs::path(dump) / ("dialog_" + std::to_string(id) + ".png")).string()));
    const Alternates* alternates = nullptr;
    for (const Alternates& a : kAlternates)
      if (a.dialog == id) alternates = &a;
    if (!alternates) {
      for (const std::string& f : layout_faults(dialog)) ADD_FAILURE() << f;
    } else {
      for (size_t shown = 0; shown < alternates->groups.size(); ++shown) {
        SCOPED_TRACE("group " + std::to_string(shown) + " shown");
        for (size_t g = 0; g < alternates->groups.size(); ++g)
          for (int control : alternates->groups[g])
            if (ui::Control* c = dialog.GetDlgItem(control)) c->show(g == shown);
        QCoreApplication::processEvents();
        for (const std::string& f : layout_faults(dialog)) ADD_FAILURE() << f;
      }
    }
    dialog.DestroyWindow();
  }
  EXPECT_EQ(opened, static_cast<int>(bundle_->dialogs_.size()));
  EXPECT_GE(opened, 40);
}

quandor::res::DialogControl control_def(int id, const char* kind, const char* caption, int x, int y, int cx, int cy,
                                        uint32_t style = 0) {
  quandor::res::DialogControl c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  c.style = style;
  return c;
}

// A small form: labels with mnemonics before an edit and a combo, a label
// with a literal '&', a label shown as it is, and a button.
quandor::res::DialogTemplate form_template(int font_size) {
  quandor::res::DialogTemplate t;
  t.id = 801;
  t.caption = "Form";
  t.font_name = "Sans";
  t.font_size = font_size;
  t.cx = 200;
  t.cy = 100;
  t.controls = {control_def(-1, "static", "&Name:", 8, 8, 40, 8),
                control_def(10, "edit", "", 50, 6, 100, 12, ui::kWsTabStop),
                control_def(-1, "static", "&Field:", 8, 26, 40, 8),
                control_def(11, "combo", "", 50, 24, 100, 70, uint32_t{ui::kWsTabStop} | ui::kCbsDropDownList),
                control_def(12, "static", "Salt && pepper", 8, 44, 80, 8),
                control_def(13, "static", "A & B", 8, 56, 80, 8, ui::kSsNoPrefix),
                control_def(14, "button", "&Go", 140, 80, 50, 14, ui::kWsTabStop)};
  return t;
}

class FormDialog : public ui::Dialog {
 public:
  explicit FormDialog(int font_size) : ui::Dialog(801) { use_template(form_template(font_size)); }
};

TEST_F(DialogGeometryGui, MnemonicsAreUnderlinedAndAltLetterReachesTheControl) {
  FormDialog d(8);
  ASSERT_TRUE(d.Create());
  QWidget* window = qtb::widget_of(d);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // Labels: the mark is taken by the buddy; "&&" shows one '&'; a label
  // without prefix processing shows its text as it is.
  auto* name = qobject_cast<QLabel*>(qtb::widget_of(*d.controls()[0]));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->buddy(), qtb::widget_of(d.item(10)));
  EXPECT_EQ(qobject_cast<QLabel*>(qtb::widget_of(d.item(12)))->text(), QStringLiteral("Salt & pepper"));
  EXPECT_EQ(qobject_cast<QLabel*>(qtb::widget_of(d.item(13)))->text(), QStringLiteral("A & B"));
  EXPECT_EQ(qobject_cast<QAbstractButton*>(qtb::widget_of(d.item(14)))->text(), QStringLiteral("&Go"));

  // Alt+F reaches the combo, Alt+N the edit, both as far as the dialog's
  // own idea of the focus.
  QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), qtb::widget_of(d.item(11)));
  EXPECT_EQ(d.focus(), &d.item(11));
  QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), qtb::widget_of(d.item(10)));
  EXPECT_EQ(d.focus(), &d.item(10));
  d.DestroyWindow();

  EXPECT_EQ(ui::mnemonic_of("&Dataset:"), 'D');
  EXPECT_EQ(ui::mnemonic_of("Inde&x:"), 'X');
  EXPECT_EQ(ui::mnemonic_of("Salt && pepper"), 0);
  EXPECT_EQ(ui::mnemonic_of("&& &more"), 'M');
  EXPECT_EQ(ui::mnemonic_of("trailing &"), 0);
  EXPECT_EQ(ui::without_mnemonics("Va&lue: && more&"), "Value: & more");
}

// The Delete key reaches the dialog when the focused control does not use
// it (a button), not when an edit deletes text with it.
class DeleteKeyFormDialog : public FormDialog {
 public:
  DeleteKeyFormDialog() : FormDialog(8) {}
  void OnKeyDown(ui::Key key) override {
    if (key == ui::Key::Delete) deletes.push_back(focus() ? focus()->id() : 0);
  }
  std::vector<int> deletes;
};

TEST_F(DialogGeometryGui, TheDeleteKeyReachesTheDialogFromAButton) {
  DeleteKeyFormDialog d;
  ASSERT_TRUE(d.Create());
  QWidget* window = qtb::widget_of(d);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  d.set_focus(14);
  qtb::widget_of(d.item(14))->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(d.deletes, std::vector<int>{14});
  d.item(10).set_text("abc");
  d.set_focus(10);
  qtb::widget_of(d.item(10))->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(d.deletes, std::vector<int>{14});
  EXPECT_TRUE(d.is_open());
  d.DestroyWindow();
}

TEST_F(DialogGeometryGui, ComboBoxesAreOneLineHighWithTheTemplateHeightAsTheirList) {
  FormDialog d(8);
  ASSERT_TRUE(d.Create());
  auto* combo = qobject_cast<QComboBox*>(qtb::widget_of(d.item(11)));
  ASSERT_NE(combo, nullptr);
  const int line = QFontMetrics(combo->font()).height();
  EXPECT_LT(combo->height(), 2 * line + 4);
  EXPECT_GE(combo->height(), line);
  // The template rectangle stays the control's (70 units high); the list
  // below the box takes what the box leaves of it.
  EXPECT_GT(d.item(11).rect().height(), 3 * combo->height());
  const int rows = (d.item(11).rect().height() - combo->height()) / (line + 2);
  EXPECT_EQ(combo->maxVisibleItems(), rows);
  EXPECT_GE(rows, 3);
  d.DestroyWindow();
}

// The base units of a font as the window system computes them: the
// average width of the 52 letters, rounded, and the line height.
ui::FontMetrics::BaseUnits units_of(const QFont& font) {
  const QFontMetrics fm(font);
  const int all = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(all / 26 + 1) / 2, fm.height()};
}

TEST_F(DialogGeometryGui, DialogUnitsFollowTheDialogFontAtEverySize) {
  double width_per_x_unit[2] = {0, 0};
  int sizes[2] = {8, 16};
  for (int k = 0; k < 2; ++k) {
    FormDialog d(sizes[k]);
    ASSERT_TRUE(d.Create());
    QWidget* window = qtb::widget_of(d);
    EXPECT_EQ(window->font().pointSize(), sizes[k]);
    // Pixels from units through the font the dialog is drawn with.
    const ui::FontMetrics::BaseUnits u = units_of(window->font());
    const ui::Rect edit = ui::dialog_rect_to_pixels(50, 6, 100, 12, u);
    const QRect shown = qtb::widget_of(d.item(10))->geometry();
    EXPECT_EQ(shown, QRect(edit.left, edit.top, edit.width(), edit.height())) << sizes[k] << " pt";
    const ui::Rect whole = ui::dialog_rect_to_pixels(0, 0, 200, 100, u);
    EXPECT_EQ(window->width(), whole.width());
    EXPECT_EQ(window->height(), whole.height());
    width_per_x_unit[k] = double(window->width()) / 200.0;
    // Nothing overlaps at either size.
    for (const std::string& f : layout_faults(d)) ADD_FAILURE() << sizes[k] << " pt: " << f;
    d.DestroyWindow();
  }
  // Twice the font, about twice the dialog.
  EXPECT_NEAR(width_per_x_unit[1] / width_per_x_unit[0], 2.0, 0.3);
}

}  // namespace
