// The gridding dialog and the grid builder open as real windows, draw
// their controls and close again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <memory>
#include <set>

#include "gridding/ui/gridding_dialogs.h"
#include "model/field.h"
#include "model/grid.h"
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

// Counts the different colours on every second pixel of every second row, which tells a window
// with drawn controls from a blank one. The test below sets up the Qt backend, the dialog texts
// and a workspace with a one-field dataset, then opens the two dialogs in turn and grabs their
// images. Each dialog lives in its own block, so it is gone before the backend is removed and the
// workspace freed.
std::size_t distinct_colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

TEST(GriddingDialogsGui, BothDialogsOpenForReal) {
  // Qt requires its application object before the first widget is created.
  quandor::test::application();
  qtb::install_qt_backend();
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_gridding.qrs",
                                              *bundle, error))
      << error;
  // The bundle is handed over here, and the local pointer is null afterwards.
  quandor::res::set_current(std::move(bundle));
  Workspace* ws = nullptr;
  VMcreate_workspace(&ws, "w");
  VMset_workspace(ws, nullptr);
  const float box[6] = {0, 1, 0, 1, 0, 1};
  const unsigned dims[3] = {4, 4, 4};
  const int methods[3] = {0, 0, 0};
  StructuredGrid* g = nullptr;
  VMcreate_grid(&g, box, dims, methods);
  Dataset* ds = nullptr;
  VMcreate_dataset(&ds, "cube", nullptr, kGridStructured, g, 1, 0);
  Field* f = nullptr;
  VMcreate_field(&f, g, 0, kNumberFloat64, 1, g->node_count);
  ds->fields[0] = f;
  VMset_current_dataset(ds, nullptr);
  {
    CGriddingDlg dlg(ds);
    ASSERT_TRUE(dlg.Create());
    QWidget* w = qtb::widget_of(dlg);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // More than four sampled colours are required, so a plain background with one text colour
    // would fail.
    EXPECT_GT(distinct_colours(w->grab().toImage()), 4u);
    dlg.DestroyWindow();
  }
  {
    CGridBuilderDlg dlg;
    ASSERT_TRUE(dlg.Create());
    QWidget* w = qtb::widget_of(dlg);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_GT(distinct_colours(w->grab().toImage()), 4u);
    // This dialog is closed through its Cancel button, the first one directly by DestroyWindow.
    dlg.item(CGridBuilderDlg::kCancel).user_click();
  }
  ui::install_backend(nullptr);
  quandor::hooks::install(nullptr);
  VMfree_workspace(ws);
}

}  // namespace
