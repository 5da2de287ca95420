// Under a display: the installer's first dialogs and the remover's window
// shown from the setup bundle's templates as real windows, driven through
// their control objects.
#include <QApplication>
#include <QWidget>

#include "platform/setup/template_runner.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/setup/setup_fixture.h"
#include "tests/support/qt_test_app.h"

namespace quandor::setup_test {
namespace {

namespace qtb = quandor::ui::qt;

// Runs a whole user installation and then a removal with real windows, where the other setup tests
// use the scripted runner. Both must return 0, and the folders and registry must end as they
// began.
TEST_F(SetupTest, FirstDialogsAndRemovalWindowShow) {
  quandor::test::application();
  qtb::install_qt_backend();
  std::string error;
  auto bundle = res::Bundle::load_file((dist_ / "ui0409.qrb").string(), error);
  ASSERT_TRUE(bundle) << error;
  setup::TemplateDialogRunner runner(bundle.get());
  // Takes the place of the scripted runner that SetUp installed. The runner works from the raw
  // bundle pointer, so the bundle has to outlive it.
  setup::SetDialogRunner(&runner);
  std::vector<std::string> captions;
  std::string folder_shown;
  auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible()) << d.template_id();
    captions.push_back(d.dialog_template()->caption);
    // The folder text is read here, while the dialog is still up, and compared once the
    // installation has ended.
    if (d.template_id() == 300) folder_shown = d.GetDlgItemText(40);
    d.item(1).user_click();   // Continue
  });
  const std::string before = State();
  ASSERT_EQ(Deliver({"--user"}), 0);
  const std::string product = Prefix(true) + "/Cubrix/";
  EXPECT_TRUE(fs::exists(product + "MANIFEST.TXT"));
  ASSERT_GE(runner.shown.size(), 3u);
  EXPECT_EQ(runner.shown[0], 100);
  EXPECT_EQ(runner.shown[1], 300);
  EXPECT_EQ(captions[0], "Welcome");
  EXPECT_EQ(folder_shown, product);
  // Emptied so that shown[0] below is the removal's first dialog.
  runner.shown.clear();
  // The empty argument list replaces the default "-s"; a silent removal would not exercise the
  // window.
  EXPECT_EQ(Remove(product, {}), 0);
  ASSERT_FALSE(runner.shown.empty());
  EXPECT_EQ(runner.shown[0], 106);
  EXPECT_EQ(State(), before);
  // The driver captures locals by reference, so it must be taken out before they go out of scope.
  ui::set_modal_driver(std::move(previous));
  setup::SetDialogRunner(nullptr);
  ui::install_backend(nullptr);
}

}  // namespace
}  // namespace quandor::setup_test

