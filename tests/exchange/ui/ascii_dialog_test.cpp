// The converter dialogs, driven through their controls.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "exchange/ui/ascii_convert_dialog.h"
#include "tests/exchange/ascii_support.h"
#include "model/volume_io.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"

namespace ui = quandor::ui;

namespace {

// Runs the import and export dialogs without a window. The run() helper installs a driver and
// calls DoModal, and the driver then works the controls as a user would. Messages the dialogs show
// are collected in the headless hooks, and file dialogs are answered by the headless backend, so
// the tests check both afterwards. That state is shared by the whole process, which is why SetUp
// clears it and loads the string resources first. Each test gets a folder of its own.
class AsciiDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A registry root set from outside wins; otherwise the remembered settings go to a folder in
    // the build tree.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/ascii-manual", 1);
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"/lang/0409/units_ascii.qrs", "/lang/0409/strings.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + f, *bundle, error)) << error;
    quandor::res::set_current(std::move(bundle));
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and the process id keep runs that happen at the same time out of each other's
    // files.
    dir_ = std::filesystem::path(QUANDOR_BINARY_DIR) / "test-ascii-dialog" /
           (std::string(info->name()) + "." + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    hooks().boxes.clear();
    hooks().responder = nullptr;
    CAsciiConvertDlg::ResetFirstUseForTesting();
    // Otherwise a folder remembered by an earlier test would show up as the first folder of a
    // browse request.
    ResetRememberedDirectories();
  }
  void TearDown() override {
    // The drivers and responders may hold the test's this pointer, so they must go before the
    // fixture does.
    ui::set_modal_driver(nullptr);
    ui::headless_backend().file_responder = nullptr;
    ui::headless_backend().file_requests.clear();
    hooks().responder = nullptr;
    quandor::res::set_current(nullptr);
    std::filesystem::remove_all(dir_);
  }
  static quandor::hooks::HeadlessHooks& hooks() { return quandor::hooks::headless(); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  template <typename Dlg>
  void run(std::function<void(CAsciiConvertDlg&)> act) {
    // The action is copied into the driver. The cast holds because run() is only used with the two
    // converter dialogs.
    ui::set_modal_driver([act](ui::Dialog& d) { act(static_cast<CAsciiConvertDlg&>(d)); });
    Dlg dialog;
    dialog.DoModal();
  }
  std::filesystem::path dir_;
};

TEST_F(AsciiDialogTest, EmptyFieldsAreRefused) {
  run<CAsciiImportDlg>([](CAsciiConvertDlg& d) {
    // Both edits are still empty, and the source is asked for first.
    d.item(CAsciiConvertDlg::kIdcConvert).user_click();
    d.item(CAsciiConvertDlg::kIdcSource).user_type("something.txt");
    // This one click brings two messages: leaving the source edit reports the missing file, and
    // the conversion then asks for the target.
    d.item(CAsciiConvertDlg::kIdcConvert).user_click();
    EXPECT_EQ(d.item(ui::kIdCancel).text(), "Close");
    EXPECT_TRUE(d.is_open());
  });
  // Clicking the button takes the focus from the edit, which checks its path.
  ASSERT_EQ(hooks().boxes.size(), 3u);
  EXPECT_EQ(hooks().boxes[0].text, "Please give the file to read.");
  EXPECT_EQ(hooks().boxes[1].text, "The file \"something.txt\" does not exist.");
  EXPECT_EQ(hooks().boxes[2].text, "Please give the file to create.");
}

TEST_F(AsciiDialogTest, LeavingTheEditsChecksTheFiles) {
  std::ofstream(file("exists.hdf")) << "x";
  hooks().responder = [](const quandor::hooks::HeadlessHooks::Box&) { return static_cast<int>(quandor::hooks::kIdNo); };
  run<CAsciiImportDlg>([this](CAsciiConvertDlg& d) {
    d.item(CAsciiConvertDlg::kIdcSource).user_focus();
    d.item(CAsciiConvertDlg::kIdcSource).user_type(file("missing.txt"));
    d.item(CAsciiConvertDlg::kIdcTarget).user_focus();
    d.item(CAsciiConvertDlg::kIdcTarget).user_type(file("exists.hdf"));
    // Moving the focus back makes the target edit lose it, which raises the replace question. The
    // answer No empties the edit.
    d.item(CAsciiConvertDlg::kIdcSource).user_focus();
    EXPECT_EQ(d.item(CAsciiConvertDlg::kIdcTarget).text(), "");  // answered No
  });
  ASSERT_EQ(hooks().boxes.size(), 2u);
  EXPECT_NE(hooks().boxes[0].text.find("missing.txt\" does not exist"), std::string::npos);
  EXPECT_NE(hooks().boxes[1].text.find("exists. Do you want to replace it?"), std::string::npos);
  // The low four bits hold the set of buttons; masking leaves out the icon and other style flags.
  EXPECT_EQ(hooks().boxes[1].style & 0xF, quandor::hooks::kMbYesNo);
}

TEST_F(AsciiDialogTest, BrowseStartsInTheRememberedDirectoryOnce) {
  StoreRememberedDirectory(dir_.c_str(), 8);
  ui::headless_backend().file_responder = [this](const ui::FileDialogRequest&) {
    ui::FileDialogResult r;
    r.accepted = true;
    r.paths = {file("chosen.txt")};
    return r;
  };
  run<CAsciiImportDlg>([this](CAsciiConvertDlg& d) {
    d.item(CAsciiConvertDlg::kIdcBrowseSource).user_click();
    // The remembered folder is used up by the first browse, so the second request starts with an
    // empty one.
    d.item(CAsciiConvertDlg::kIdcBrowseSource).user_click();
    EXPECT_EQ(d.item(CAsciiConvertDlg::kIdcSource).text(), file("chosen.txt"));
    EXPECT_EQ(d.m_source, file("chosen.txt"));
  });
  const auto& requests = ui::headless_backend().file_requests;
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].initial_folder, dir_.string());
  EXPECT_EQ(requests[1].initial_folder, "");
  EXPECT_TRUE(requests[0].open);
  EXPECT_NE(requests[0].filter.find("ASCII exchange files (*.txt)|*.txt|All files (*.*)|*.*||"), std::string::npos);
  EXPECT_TRUE(requests[0].flags & ui::kOfnFileMustExist);
}

TEST_F(AsciiDialogTest, ImportThenExportThroughTheDialogs) {
  std::ofstream(file("in.txt")) << with_header(
      "dataset \"d\" \"\" VOLUME\ndimensions 2 1 1\nattribute \"a\" \"\"\ndata_type DOUBLE\ndata 0.1 0.2\n");
  run<CAsciiImportDlg>([this](CAsciiConvertDlg& d) {
    d.item(CAsciiConvertDlg::kIdcSource).user_type(file("in.txt"));
    d.item(CAsciiConvertDlg::kIdcTarget).user_type(file("out.hdf"));
    // Enter starts the conversion here, just as the button does.
    d.press_key(ui::Key::Enter);
    EXPECT_TRUE(d.is_open());
    // After a conversion that worked the dialog stays open with both edits emptied, ready for
    // another file.
    EXPECT_EQ(d.item(CAsciiConvertDlg::kIdcSource).text(), "");
    EXPECT_EQ(d.item(CAsciiConvertDlg::kIdcTarget).text(), "");
  });
  // The target is new, so no replace question appears either.
  EXPECT_TRUE(hooks().boxes.empty());
  ASSERT_TRUE(std::filesystem::exists(file("out.hdf")));
  EXPECT_EQ(hooks().status_panes[0], "Ready");

  run<CAsciiExportDlg>([this](CAsciiConvertDlg& d) {
    // Takes the volume file the import has just made, so this half depends on the first. The
    // values must come back as they were typed, 0.1 and 0.2.
    d.item(CAsciiConvertDlg::kIdcSource).user_type(file("out.hdf"));
    d.item(CAsciiConvertDlg::kIdcTarget).user_type(file("back.txt"));
    d.item(CAsciiConvertDlg::kIdcConvert).user_click();
  });
  std::ifstream in(file("back.txt"));
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("data\n0.1 0.2 \n"), std::string::npos) << text;
}

}  // namespace
