// The dataset and display list and the dataset information editor open as
// real windows, draw their controls, take the Delete key and close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <memory>
#include <set>

#include "analysis/ui/dataset_info_dlg.h"
#include "analysis/ui/display_list_dlg.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

std::size_t colours_of(QWidget* w) {
  std::set<QRgb> colours;
  const QImage image = w->grab().toImage();
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return colours.size();
}

TEST(DatasetDialogsGui, OpenForRealAndAct) {
  quandor::test::application();
  qtb::install_qt_backend();
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const char* name : {"dialogs_dataset_info.qrs", "strings.qrs", "units_ascii.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                error))
        << error;
  quandor::res::set_current(std::move(bundle));
  // As the program does: freeing the workspace frees the datasets' displays.
  quandor::display::install_model_hooks();
  Workspace* ws = nullptr;
  VMcreate_workspace(&ws, "w");
  VMset_workspace(ws, nullptr);
  const unsigned dims[3] = {4, 3, 2};
  const int methods[3] = {0, 0, 0};
  const float box[6] = {0, 1, 0, 1, 0, 1};
  StructuredGrid* g = nullptr;
  ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMcreate_dataset(&ds, "grid", "", kGridStructured, g, 10, 0), kStatusSuccess);
  Field* f = nullptr;
  ASSERT_EQ(VMcreate_field(&f, g, 0, kNumberFloat32, 1, g->node_count), kStatusSuccess);
  VMset_field_name(f, "value");
  ds->fields[0] = f;
  ds->current_field = f;
  VMadd_coordinate_fields_at(ds, 1);
  for (int kind : {kDisplayBox, kDisplayGridOutline}) {
    DisplayRecord* r = nullptr;
    int st = 0;
    ASSERT_EQ(VMcreate_display(kind, ds, &r, &st), kStatusSuccess);
    VMadd_display(ds, r, &st);
  }

  // The display list: the Delete key on the Delete-display button deletes
  // the chosen display.
  InstallDisplayList();
  auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_GT(colours_of(w), 3u);
    // The checks run in a function of their own so that a failed one still
    // ends the dialog below: a modal dialog left open would hang the test.
    if (d.template_id() == CDisplayListDlg::IDD) {
      [&] {
        auto& list = static_cast<CDisplayListDlg&>(d);
        ASSERT_NE(list.highlight(), nullptr);
        // The key goes straight to the button: whether the window became the
        // active one depends on the other windows of a shared display.
        w->activateWindow();
        d.set_focus(CDisplayListDlg::kDeleteDisplay);
        QWidget* button = qtb::widget_of(d.item(CDisplayListDlg::kDeleteDisplay));
        ASSERT_NE(button, nullptr);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Delete);
        EXPECT_EQ(d.item(CDisplayListDlg::kDisplays).count(), 1);
      }();
      d.item(ui::kIdCancel).user_click();
      return;
    }
    // The information editor: read-only texts are read-only widgets.
    [&] {
      auto* kind = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(CDatasetInfoDlg::kGridKind)));
      ASSERT_NE(kind, nullptr);
      EXPECT_TRUE(kind->isReadOnly());
      EXPECT_EQ(kind->text().toStdString(), "Structured grid");
    }();
    d.item(CDatasetInfoDlg::kUnits).user_type("ft");
    d.item(ui::kIdOk).user_click();
  });
  int status = 0;
  OnDisplayList(&status);
  int left = 0;
  for (DisplayRecord* r = ds->displays; r; r = r->next == ds->displays ? nullptr : r->next) ++left;
  EXPECT_EQ(left, 1);
  OnDatasetInfo();
  EXPECT_STREQ(f->units, "ft");
  ui::set_modal_driver(std::move(previous));
  InstallDisplayListDialog(nullptr);
  ui::install_backend(nullptr);
  quandor::hooks::install(nullptr);
  VMset_workspace(nullptr, nullptr);
}

}  // namespace
