// The two design-file dialogs open as real windows, draw their controls
// and close again; their read-only edits are painted on the dialog's own
// background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <memory>
#include <set>
#include <vector>

#include "exchange/design/reference/reference_list.h"
#include "exchange/ui/cad_options_dialog.h"
#include "exchange/ui/dgn_export_dialog.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

// Opens the two design-file dialogs as real Qt windows and checks that they are visible, drawn and
// closed again by Cancel. Counting colours on every second pixel of every second row is enough to
// tell a drawn dialog from a blank one. The modal driver does the checks while each dialog is open
// and records its template id, so the order of the two runs can be verified at the end.
std::size_t design_distinct_colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

TEST(DesignDialogsGui, BothDialogsOpenForReal) {
  quandor::test::application();
  qtb::install_qt_backend();
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const char* name : {"dialogs_exchange.qrs", "strings.qrs", "units_ascii.qrs", "dialogs_prefs.qrs", "frame.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                error))
        << error;
  quandor::res::set_current(std::move(bundle));
  std::vector<int> shown;
  // The driver runs inside the dialog's modal loop, and its closing click on Cancel is what lets
  // that loop return.
  auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible()) << d.template_id();
    EXPECT_GT(design_distinct_colours(w->grab().toImage()), 3u) << d.template_id();
    // Each dialog has a different read-only edit. Both ids are made int so that the two enum types
    // can meet in one conditional expression.
    const int read_only = d.template_id() == CDgnExportDlg::IDD ? int{CDgnExportDlg::kIdcLayerText}
                                                                : int{CCadOptionsDlg::kIdcLevelText};
    auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(read_only)));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->palette().color(QPalette::Base), w->palette().color(QPalette::Window));
    shown.push_back(d.template_id());
    d.item(ui::kIdCancel).user_click();
  });
  CadReferenceList* list = nullptr;
  // The options dialog works on a slot of a reference list, so one is added before the run and the
  // list is freed after it.
  ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
  EXPECT_EQ(RunCadOptionsDialog(list), kStatusDesignCancelled);
  FreeCadReferenceList(&list);
  CDgnExportDlg exporter;
  EXPECT_EQ(exporter.DoModal(), ui::kIdCancel);
  EXPECT_EQ(shown, (std::vector<int>{207, 208}));
  ui::set_modal_driver(std::move(previous));
  // Puts back the default backend and hooks, so later tests in the same process do not run on Qt.
  ui::install_backend(nullptr);
  quandor::hooks::install(nullptr);
}

}  // namespace
