// The shader dialogs open as real windows; the colouring dialog's level bar
// on screen shows the colours the preview function computes; the colour-table
// file dialogs offer their merge and replace radios.
#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QImage>
#include <QWidget>
#include <QtTest/QTest>

#include "platform/ui/qt/qt_backend.h"
#include "shading/ui/color_table_dialogs.h"
#include "shading/ui/shader_commands.h"
#include "tests/shading/ui/shader_dialog_fixture.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;
using shader_test::add_shader;

namespace {

class ShaderDialogsGui : public shader_test::ShaderDialogTest {
 protected:
  void SetUp() override {
    quandor::test::application();
    qtb::install_qt_backend();
    shader_test::ShaderDialogTest::SetUp();
    qtb::qt_hooks().responder = [](const std::string&, const std::string&, unsigned) {
      return int{quandor::hooks::kIdOk};
    };
    quandor::hooks::install(&qtb::qt_hooks());
  }
  void TearDown() override {
    shader_test::ShaderDialogTest::TearDown();
    qtb::qt_hooks().responder = nullptr;
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
  }
};

QColor colour_of(ColorWord w, const QPalette& p) {
  if (w < 0) return p.color(QPalette::Button);
  return QColor(w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF);
}

TEST_F(ShaderDialogsGui, LevelBarOnScreenMatchesThePreviewFunction) {
  Shader* a = add_shader("A", 11, 5);
  SetActiveShader(a);
  bool checked = false;
  drive([&](ui::Dialog& d) {
    QWidget* window = qtb::widget_of(d);
    if (!window) {
      d.EndDialog(ui::kIdCancel);
      FAIL() << "no window";
    }
    EXPECT_TRUE(window->isVisible());
    ui::Control& bar = d.item(CShaderColoringDlg::kPreview);
    QWidget* w = qtb::widget_of(bar);
    if (!w || d.template_id() != CShaderColoringDlg::IDD) {
      d.EndDialog(ui::kIdCancel);
      FAIL() << "no preview";
    }
    QApplication::processEvents();
    const QImage shot = w->grab().toImage();
    const auto rects = ComputeLevelBar(bar.rect().width(), bar.rect().height(), a, 2, 0, 0x02000000);
    EXPECT_FALSE(rects.empty());
    // The expected picture: the face, then every rectangle in order.
    const int y = bar.rect().height() / 2;
    std::vector<QColor> expected(bar.rect().width(), w->palette().color(QPalette::Button));
    for (const auto& r : rects)
      if (y >= r.rect.top && y < r.rect.bottom)
        for (int x = std::max(0, r.rect.left); x < std::min(r.rect.right, bar.rect().width()); ++x)
          expected[x] = colour_of(r.colour, w->palette());
    int mismatches = 0;
    for (int x = 0; x < std::min(shot.width(), bar.rect().width()); ++x)
      if (QColor(shot.pixel(x, y)) != expected[x]) ++mismatches;
    EXPECT_EQ(mismatches, 0);
    checked = true;
    d.item(ui::kIdCancel).user_click();
  });
  OnShaderColoring();
  EXPECT_TRUE(checked);
}

TEST_F(ShaderDialogsGui, EveryShaderDialogOpensForReal) {
  Shader* a = add_shader("A", 5, 2);
  SetActiveShader(a);
  std::vector<int> opened;
  drive([&](ui::Dialog& d) {
    QWidget* window = qtb::widget_of(d);
    EXPECT_TRUE(window && window->isVisible());
    opened.push_back(d.template_id());
    // Open the colour chooser from the lighting dialog's swatch.
    if (d.template_id() == CShaderLightingDlg::IDD) {
      const ui::Rect r = d.item(CShaderLightingDlg::kHighlightSwatch).rect();
      d.OnLButtonDown({r.left + 2, r.top + 2});
    }
    d.item(ui::kIdCancel).user_click();
  });
  OnShaderLighting();
  OnShaderColoring();
  OnShaderRange();
  OnShaderSetup();
  OnEditShaders();
  OnNewShader();
  EXPECT_EQ(opened, (std::vector<int>{189, 193, 223, 212, 213, 226, 221}));
}

// The lighting dialog with the mouse and keys: the shader box names the
// shader from the start; an ambient of 99999 and a click on Apply is refused
// once with the range, the text stays, nothing is committed and the box still
// names the shader; a valid value then goes through.
TEST_F(ShaderDialogsGui, LightingShowsItsShaderAndRefusesAnOutOfRangeApply) {
  Shader* a = add_shader("A");
  add_shader("B");
  SetActiveShader(a);
  std::vector<std::string> said;
  qtb::qt_hooks().responder = [&said](const std::string& text, const std::string&, unsigned) {
    said.push_back(text);
    return int{quandor::hooks::kIdOk};
  };
  bool checked = false;
  drive([&](ui::Dialog& d) {
    auto* combo = qobject_cast<QComboBox*>(qtb::widget_of(d.item(CShaderLightingDlg::kShaderCombo)));
    auto* ambient = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(CShaderLightingDlg::kAmbientEdit)));
    auto* apply = qobject_cast<QPushButton*>(qtb::widget_of(d.item(CShaderLightingDlg::kApply)));
    QWidget* window = qtb::widget_of(d);
    if (!combo || !ambient || !apply || !window) {
      d.EndDialog(ui::kIdCancel);
      FAIL() << "controls missing";
    }
    // Focus moves as on a desktop only in the active window.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(combo->currentText().toStdString(), "A");
    ambient->setFocus();
    QApplication::processEvents();
    ambient->selectAll();
    QTest::keyClicks(ambient, "99999");
    QTest::mouseClick(apply, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(said, std::vector<std::string>{"Please enter a number between 0 and 100."});
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(ambient->text().toStdString(), "99999");
    EXPECT_FLOAT_EQ(a->lighting.ambient, 0.25f);
    EXPECT_EQ(combo->currentText().toStdString(), "A");
    ambient->setFocus();
    QApplication::processEvents();
    ambient->selectAll();
    QTest::keyClicks(ambient, "60");
    QTest::mouseClick(apply, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(a->lighting.ambient, 0.6f);
    EXPECT_EQ(combo->currentText().toStdString(), "A");
    checked = true;
    d.item(ui::kIdCancel).user_click();
  });
  OnShaderLighting();
  EXPECT_TRUE(checked);
}

// The colour-table dialogs in the toolkit's file dialog: the merge and
// replace radios in that order, the dialog's own choice checked at first,
// and the other one, once checked, as the replace flag.
TEST_F(ShaderDialogsGui, ColourTableDialogsOfferMergeAndReplace) {
  const std::string file = ::testing::TempDir() + "colour_tables_gui.ctr";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save);
    QStringList labels;
    int checked_first = -1;
    QTimer::singleShot(0, [&] {
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!fd) return;
      const QList<QRadioButton*> radios = fd->findChildren<QRadioButton*>();
      for (int i = 0; i < radios.size(); ++i) {
        labels << radios[i]->text();
        if (radios[i]->isChecked()) checked_first = i;
      }
      if (radios.size() == 2) radios[save ? 0 : 1]->setChecked(true);
      fd->selectFile(QString::fromStdString(file));
      QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
    });
    const std::string ext = quandor::shading::LoadText(28604), filter = quandor::shading::LoadText(28605);
    CColorTableFileDlg open_dialog(ext, filter);
    CColorTableSaveDlg save_dialog(ext, filter);
    CColorTableFileDlg& dlg = save ? save_dialog : open_dialog;
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(labels, (QStringList{"&Merge", "&Replace"}));
    EXPECT_EQ(checked_first, save ? 1 : 0);
    EXPECT_EQ(dlg.m_replace, save ? 0 : 1);
    EXPECT_EQ(dlg.GetPathName(), file);
  }
  std::remove(file.c_str());
}

}  // namespace
