// The ASCII export dialog in a real window (run under a display, e.g.
// xvfb-run), as a user meets it: a volume file the export refuses is refused
// with its reason whether the ASCII file is new or one the user agreed to
// replace when the click on Convert left its edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "exchange/ui/ascii_convert_dialog.h"
#include "model/grid.h"
#include "model/volume_file.h"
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

// A volume file whose grid of 2 x 3 x 4 nodes stores an x list of 5.
void write_inconsistent_volume(const std::string& path) {
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  ASSERT_EQ(VFLopen(path.c_str(), kVflCreate, &file, &st), 0);
  ASSERT_EQ(VFLcreate_object(file, "uneven", nullptr, kVflVolume, &st), 0);
  const std::uint32_t dims[3] = {2, 3, 4}, methods[3] = {0, 0, 0};
  const std::int32_t counts[3] = {5, 3, 4};
  const float box[6] = {0, 1, 0, 1, 0, 1};
  float matrix[16];
  VMidentity_matrix(matrix);
  const std::vector<float> x(5, 1.0f), y(3, 1.0f), z(4, 1.0f);
  ASSERT_EQ(VFLwrite_grid_geometry(file, dims, methods, box, matrix, counts, x.data(), y.data(), z.data(), &st), 0);
  VFLclose(file, &st);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AsciiDialogGui, ARefusedExportSaysWhyAlsoOverAFileToReplace) {
  quandor::test::application();
  qtb::install_qt_backend();
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  const fs::path dir = fs::temp_directory_path() / ("ascii_dialog_gui_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string volume = (dir / "uneven.hdf").string();
  ASSERT_NO_FATAL_FAILURE(write_inconsistent_volume(volume));
  const std::string reason = "The grid geometry of the volume file could not be read, or it is inconsistent.";

  struct Case {
    const char* what;
    bool exists;
  } const cases[] = {{"a new ASCII file", false}, {"an ASCII file the user agrees to replace", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = (dir / (c.exists ? "there.txt" : "new.txt")).string();
    if (c.exists) std::ofstream(target) << "old";
    std::vector<std::string> said;
    qtb::qt_hooks().responder = [&said](const std::string& text, const std::string&, unsigned style) {
      said.push_back(text);
      return int{(style & 0xF) == hk::kMbYesNo ? hk::kIdYes : hk::kIdOk};
    };
    bool open_after = false;
    auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
      QWidget* window = qtb::widget_of(d);
      auto* source = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(CAsciiConvertDlg::kIdcSource)));
      auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(CAsciiConvertDlg::kIdcTarget)));
      QWidget* convert = qtb::widget_of(d.item(CAsciiConvertDlg::kIdcConvert));
      if (!window || !source || !edit || !convert) {
        d.EndDialog(ui::kIdCancel);
        ADD_FAILURE() << "controls missing";
        return;
      }
      quandor::test::type_over(window, source, volume.c_str());
      quandor::test::type_over(window, edit, target.c_str());
      // The press on Convert takes the focus from the edit, which asks about
      // an existing file: the user lets the mouse button go over the
      // question, so the button gets the press and no release. Without a
      // question the button is let go over itself.
      QTest::mousePress(convert, Qt::LeftButton);
      if (said.empty()) QTest::mouseRelease(convert, Qt::LeftButton);
      QApplication::processEvents();
      open_after = d.is_open();
      QTest::keyClick(window, Qt::Key_Escape);
    });
    CAsciiExportDlg dialog;
    dialog.DoModal();
    ui::set_modal_driver(std::move(previous));
    qtb::qt_hooks().responder = nullptr;
    EXPECT_TRUE(open_after);
    ASSERT_FALSE(said.empty());
    if (c.exists) {
      EXPECT_NE(said.front().find("exists. Do you want to replace it?"), std::string::npos) << said.front();
      EXPECT_EQ(read_file(target), "old");
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(said.back(), reason);
    EXPECT_EQ(said.size(), c.exists ? 2u : 1u);
  }
  fs::remove_all(dir);
  ui::install_backend(nullptr);
  hk::install(nullptr);
}

}  // namespace
