// The scattered-point import dialog in a real window (run under a display,
// e.g. xvfb-run), with the choices of sample tables and wells as a user
// meets them: the X, Y and Z combos filled and guessed, another Z chosen
// with the keys, the first rows shown, the missing-value code typed, and
// the location of a well asked in a window of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "exchange/ui/point_import_dialog.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/program_texts.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/qt_typing.h"

namespace fs = std::filesystem;
namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;
namespace hk = quandor::hooks;

namespace {

// Drives the import dialog through its real Qt widgets and checks the dataset it leaves behind.
// Each test writes a small sample file into a directory of its own process, then installs a modal
// driver, a callback that gets the open dialog during DoModal and works its controls. After
// DoModal returns, the test puts the earlier driver back and reads the current dataset. Message
// box texts collect in said_, so a test can also check which refusals the user saw.
class PointImportGui : public ::testing::Test {
 protected:
  void SetUp() override {
    quandor::test::application();
    qtb::install_qt_backend();
    ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
    // The process id keeps test processes running side by side apart; clearing the directory first
    // removes what an earlier process with the same id left.
    dir_ = fs::temp_directory_path() / ("point_import_gui_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    quandor::test::record_message_boxes(said_);
  }
  // The responder, workspace, backend and hooks are process-wide and outlive the fixture, so each
  // is reset here or the next test would start with them.
  void TearDown() override {
    qtb::qt_hooks().responder = nullptr;
    int code = 0;
    VMset_workspace(nullptr, &code);
    fs::remove_all(dir_);
    ui::install_backend(nullptr);
    hk::install(nullptr);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = (dir_ / name).string();
    // Binary mode keeps the line ends as given on every platform. The temporary stream closes at
    // the end of the statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static Dataset* current() {
    Dataset* ds = nullptr;
    int code = 0;
    VMget_current_dataset(&ds, &code);
    return ds;
  }
  template <class T>
  static T* widget(ui::Dialog& d, int id) {
    // The cast gives null when the control is of another widget class, so callers check every
    // pointer before use.
    return qobject_cast<T*>(qtb::widget_of(d.item(id)));
  }

  fs::path dir_;
  std::vector<std::string> said_;
};

TEST_F(PointImportGui, TableColumnsAndMissingValueAreChosenInTheWindow) {
  // Counted from 0, Depth is column 2 and Elevation column 3. Gold holds -1 in the second row and
  // -999 in the third, so the missing-value code decides which row is lost.
  const std::string gslib = write("drill.dat",
                                  "Drill holes\n5\nEasting\nNorthing\nDepth\nElevation\nGold\n"
                                  "512000.5 6100200.25 10 -10 0.5\n512010.5 6100210.25 12 -12 -1\n"
                                  "512020.5 6100220.25 14 -14 -999\n");
  bool checked = false;
  auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* window = qtb::widget_of(d);
    auto* x = widget<QComboBox>(d, CScatterImportDlg::kXColumn);
    auto* z = widget<QComboBox>(d, CScatterImportDlg::kZColumn);
    auto* first = widget<QListWidget>(d, CScatterImportDlg::kFirstRows);
    auto* missing = widget<QLineEdit>(d, CScatterImportDlg::kMissingValue);
    auto* ok = widget<QPushButton>(d, ui::kIdOk);
    if (!window || !x || !z || !first || !missing || !ok) {
      // The dialog is closed before the failure is reported, so DoModal can return instead of
      // waiting for input.
      d.EndDialog(ui::kIdCancel);
      ADD_FAILURE() << "controls missing";
      return;
    }
    EXPECT_FALSE(z->isEnabled());
    static_cast<CScatterImportDlg&>(d).AddFiles({gslib});
    QApplication::processEvents();
    EXPECT_TRUE(z->isEnabled());
    ASSERT_EQ(z->count(), 5);
    EXPECT_EQ(x->currentText().toStdString(), "Easting");
    EXPECT_EQ(z->currentText().toStdString(), "Elevation");
    ASSERT_EQ(first->count(), 5);  // the title, the names and three rows
    EXPECT_EQ(first->item(0)->text().toStdString(), "Drill holes");
    EXPECT_EQ(missing->text().toStdString(), "-999");
    // Depth becomes a value, Elevation stays Z: one key up and down again.
    window->activateWindow();
    // Key presses reach the combo reliably only once its window is active and it has the focus.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    z->setFocus();
    QTest::keyClick(z, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(z->currentText().toStdString(), "Depth");
    EXPECT_EQ(static_cast<CScatterImportDlg&>(d).files()[0].z, 2);
    QTest::keyClick(z, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(static_cast<CScatterImportDlg&>(d).files()[0].z, 3);
    quandor::test::type_over(window, missing, "-1");
    QTest::mouseClick(ok, Qt::LeftButton);
    QApplication::processEvents();
    checked = true;
  });
  CScatterImportDlg dialog;
  dialog.DoModal();
  // Restored before the assertions: a failing ASSERT returns at once, and would leave a driver
  // installed that refers to dead locals.
  ui::set_modal_driver(std::move(previous));
  ASSERT_TRUE(checked);
  EXPECT_TRUE(said_.empty());
  Dataset* ds = current();
  ASSERT_TRUE(ds);
  // -1 is missing now; -999 is a value.
  EXPECT_EQ(ds->grid->node_count, 2);
  ASSERT_EQ(ds->nfields, 8);
  EXPECT_STREQ(ds->fields[0]->name, "Depth");
  EXPECT_STREQ(ds->fields[1]->name, "Gold");
  // With -1 as the code the second row goes, leaving Gold values 0.5 and -999, so the lowest is
  // -999.
  EXPECT_DOUBLE_EQ(ds->fields[1]->low, -999.0);
}

TEST_F(PointImportGui, AWellsLocationIsAskedInAWindow) {
  const std::string las = write("well.las", "~V\nVERS. 2.0 :\n~W\nWELL. W-7 :\nKB.M 100 :\n~C\nDEPT.M :\nGR.GAPI :\n"
                                            "~A\n10 40\n20 50\n");
  std::vector<int> shown;
  // One driver serves both windows. The OK click in the import dialog opens the location window,
  // so the driver is entered again before that click returns; the template id tells the calls
  // apart.
  auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
    shown.push_back(d.template_id());
    QWidget* window = qtb::widget_of(d);
    if (d.template_id() == CWellLocationDlg::IDD) {
      auto* x = widget<QLineEdit>(d, CWellLocationDlg::kX);
      auto* y = widget<QLineEdit>(d, CWellLocationDlg::kY);
      auto* reference = widget<QLineEdit>(d, CWellLocationDlg::kReference);
      auto* ok = widget<QPushButton>(d, ui::kIdOk);
      if (!window || !x || !y || !reference || !ok) {
        d.EndDialog(ui::kIdCancel);
        ADD_FAILURE() << "controls missing";
        return;
      }
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(reference->text().toStdString(), "100");
      // A location that is no number is refused and the window stays.
      quandor::test::type_over(window, x, "east");
      QTest::mouseClick(ok, Qt::LeftButton);
      QApplication::processEvents();
      EXPECT_TRUE(d.is_open());
      quandor::test::type_over(window, x, "512000.5");
      quandor::test::type_over(window, y, "6100200.25");
      QTest::mouseClick(ok, Qt::LeftButton);
      QApplication::processEvents();
      return;
    }
    auto* ok = widget<QPushButton>(d, ui::kIdOk);
    ASSERT_TRUE(ok);
    static_cast<CScatterImportDlg&>(d).AddFiles({las});
    QApplication::processEvents();
    QTest::mouseClick(ok, Qt::LeftButton);
    QApplication::processEvents();
  });
  CScatterImportDlg dialog;
  dialog.DoModal();
  ui::set_modal_driver(std::move(previous));
  EXPECT_EQ(shown, (std::vector<int>{CScatterImportDlg::IDD, CWellLocationDlg::IDD}));
  // Y was still empty at the first OK click, yet only the bad X is reported: one message per
  // attempt here.
  EXPECT_EQ(said_, std::vector<std::string>{"\"east\" is not a number."});
  Dataset* ds = current();
  ASSERT_TRUE(ds);
  // One node for each depth sample, 10 and 20.
  EXPECT_EQ(ds->grid->node_count, 2);
  ASSERT_EQ(ds->nfields, 8);
  EXPECT_STREQ(ds->fields[0]->description, "1 W-7");
  EXPECT_STREQ(ds->fields[1]->name, "GR");
}

}  // namespace
