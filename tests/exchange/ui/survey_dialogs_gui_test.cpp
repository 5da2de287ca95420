// The two survey dialogs open as real windows, draw their controls and
// close again; their read-only edits are painted on the dialog's own
// background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <memory>
#include <set>
#include <vector>

#include "exchange/ui/survey_dialogs.h"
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

// Samples every second pixel in both directions, which is enough to tell a drawn window from a
// blank one: a single flat colour gives 1.
std::size_t distinct_colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

TEST(SurveyDialogsGui, BothDialogsOpenForReal) {
  // Qt needs its application object before the first widget exists, so this comes ahead of the
  // backend and the dialogs.
  quandor::test::application();
  qtb::install_qt_backend();
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const char* name : {"dialogs_exchange.qrs", "strings.qrs", "units_ascii.qrs", "dialogs_prefs.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                error))
        << error;
  quandor::res::set_current(std::move(bundle));
  Workspace* ws = nullptr;
  VMcreate_workspace(&ws, "w");
  VMset_workspace(ws, nullptr);
  const unsigned dims[3] = {3, 4, 5};
  const int methods[3] = {0, 0, 0};
  const float box[6] = {0, 1, 0, 1, 0, 1};
  StructuredGrid* g = nullptr;
  ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMcreate_dataset(&ds, "grid", "", kGridStructured, g, 9, 0), kStatusSuccess);
  // The dataset has no other fields, so the coordinate fields start at slot 0.
  VMadd_coordinate_fields_at(ds, 0);

  std::vector<int> shown;
  // Runs inside DoModal while the dialog is open, once for each dialog. An ASSERT in here leaves
  // only this lambda, not the test, so the list in shown is what proves that both runs reached
  // their end.
  auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible()) << d.template_id();
    const QImage image = w->grab().toImage();
    EXPECT_GT(distinct_colours(image), 3u) << d.template_id();
    // A read-only edit is painted like the dialog's background.
    const bool exporting = d.template_id() == CAdfExportDlg::IDD;
    // The conversions to int give both arms of the conditional one type.
    const int read_only = exporting ? int{CAdfExportDlg::kIdcMaximum} : int{CAdfImportDlg::kIdcCountI};
    auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(read_only)));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->palette().color(QPalette::Base), w->palette().color(QPalette::Window));
    const QImage field = edit->grab().toImage();
    // Reads one painted pixel near the right edge at half height, because the palette alone does
    // not prove what was drawn.
    EXPECT_EQ(QColor(field.pixel(field.width() - 3, field.height() / 2)), w->palette().color(QPalette::Window));
    // An editable one is not.
    const int editable = exporting ? int{CAdfExportDlg::kIdcFile} : int{CAdfImportDlg::kIdcFile};
    auto* input = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(editable)));
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(input->isReadOnly());
    shown.push_back(d.template_id());
    // Ends the modal run; DoModal then returns the id of the clicked button.
    d.item(ui::kIdCancel).user_click();
  });
  CAdfExportDlg exporter;
  EXPECT_EQ(exporter.DoModal(), ui::kIdCancel);
  CAdfImportDlg importer;
  EXPECT_EQ(importer.DoModal(), ui::kIdCancel);
  EXPECT_EQ(shown, (std::vector<int>{209, 243}));
  // The driver, the backend, the hooks and the workspace are global, so they are put back for the
  // tests that follow in the same process.
  ui::set_modal_driver(std::move(previous));
  ui::install_backend(nullptr);
  quandor::hooks::install(nullptr);
  VMset_workspace(nullptr, nullptr);
}

}  // namespace
