// The six layer dialogs open as real windows, draw their controls and
// close again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <memory>
#include <set>
#include <vector>

#include "gridding/ui/layer_dialogs.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"

namespace layers_layer_dialogs_gui_test {

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

// Reads every second pixel in both directions, a quarter of the image; the set drops repeats, so a
// window filled with one colour yields 1.
std::size_t distinct_colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

TEST(LayerDialogsGui, EveryDialogOpensForReal) {
  quandor::test::application();
  qtb::install_qt_backend();
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const char* name : {"dialogs_layers.qrs", "dialogs_prefs.qrs", "strings.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                error))
        << error;
  quandor::res::set_current(std::move(bundle));
  Workspace* ws = nullptr;
  VMcreate_workspace(&ws, "w");
  VMset_workspace(ws, nullptr);
  std::vector<int> shown;
  // The driver runs inside each DoModal below. An ASSERT in it leaves only the lambda, so the test
  // itself carries on, and the check on shown then fails because the id was never recorded.
  auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible()) << d.template_id();
    // A blank or flat window has one or two colours; more than three means that controls were
    // really painted.
    EXPECT_GT(distinct_colours(w->grab().toImage()), 3u) << d.template_id();
    shown.push_back(d.template_id());
    d.item(ui::kIdCancel).user_click();
  });
  CLayerFilesDlg zones;
  EXPECT_EQ(zones.DoModal(), ui::kIdCancel);
  CLayerEntryDlg entry;
  EXPECT_EQ(entry.DoModal(), ui::kIdCancel);
  CSourceFileDlg layers("", 0, 0, 0, nullptr, true);
  EXPECT_EQ(layers.DoModal(), ui::kIdCancel);
  EXPECT_EQ(layers.title(), "Volume Layers");
  CSourceValueDlg value(CGridLayerItem{});
  EXPECT_EQ(value.DoModal(), ui::kIdCancel);
  CSecondSourceDlg attributes("vol", 3, 2, 2, nullptr);
  EXPECT_EQ(attributes.DoModal(), ui::kIdCancel);
  CCreateDatasetDlg create;
  // Run reports a status where DoModal reports the button, so the same Cancel click appears as
  // 28435.
  EXPECT_EQ(create.Run(), 28435);
  // One id per dialog, in the order they were run above, proves the driver saw each exactly once.
  EXPECT_EQ(shown, (std::vector<int>{174, 194, 165, 201, 172, 164}));
  // Driver, backend, hooks and workspace are process-wide, so they are put back for later tests.
  ui::set_modal_driver(std::move(previous));
  ui::install_backend(nullptr);
  quandor::hooks::install(nullptr);
  VMset_workspace(nullptr, nullptr);
}

}  // namespace

}  // namespace layers_layer_dialogs_gui_test
