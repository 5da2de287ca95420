// The axis annotation dialog opens as a real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "views/tools/axis_annotation_dialog.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/model/core/model_fixture.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;

namespace {

TEST(AxisAnnotationDlgGui, OpensAsAWindow) {
  quandor::test::application();
  ui::qt::install_qt_backend();
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_display.qrs",
                                              *bundle, error))
      << error;
  quandor::res::set_current(std::move(bundle));
  bool shown = false;
  ui::set_modal_driver([&](ui::Dialog& d) {
    QApplication::processEvents();
    QWidget* w = ui::qt::widget_of(d);
    shown = w && w->isVisible() && d.template_id() == CAxisAnnotationDlg::IDD;
    d.item(ui::kIdOk).user_click();
  });
  OnAxisAnnotation();
  EXPECT_TRUE(shown);
  ui::set_modal_driver(nullptr);
  ui::install_backend(nullptr);
  ui::set_font_metrics(nullptr);
}

}  // namespace
