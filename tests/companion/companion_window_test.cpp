// The window of rurorid2i started without arguments: its choices make the
// command line, a refusal says why with the focus on the choice, and Run
// writes the volume (the progress window on the way).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/companion_run.h"
#include "companion/companion_window.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/control.h"

namespace companion_window_test {

namespace fs = std::filesystem;

// Drives a CompanionWindow without a screen: text is typed and buttons are clicked through its
// controls, as a user would. The tests then read back the argument list, the message boxes
// recorded in hooks_, the focus and the files left in dir_. Each test gets a newly created window,
// so a choice it does not set keeps the window's initial value.
class CompanionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartCompanion(std::string(QUANDOR_BINARY_DIR) + "/bin", &error)) << error;
    quandor::hooks::install(&hooks_);
    // The process id in the name keeps test processes running side by side out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("companion_window_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_TRUE(window_.Create());
  }
  void TearDown() override {
    // The window goes while the hooks still stand. The global hook pointer is then cleared before
    // hooks_ dies with the fixture.
    window_.DestroyWindow();
    quandor::hooks::install(nullptr);
    fs::remove_all(dir_);
  }
  void type(int id, const std::string& text) { window_.item(id).user_type(text); }
  quandor::hooks::HeadlessHooks hooks_;
  fs::path dir_;
  CompanionWindow window_;
};

TEST_F(CompanionWindowTest, ChoicesMakeTheCommandLine) {
  type(CompanionWindow::kSamples, "/data/a b.csv; /data/c.csv");
  type(CompanionWindow::kFields, "porosity, perm");
  window_.item(CompanionWindow::kMethod).user_select(6);  // kriging
  type(CompanionWindow::kVariogram, "0.05; sph 0.8 300 150 30 45 0 0");
  window_.item(CompanionWindow::kMoving).user_click();
  type(CompanionWindow::kMax, "24");
  type(CompanionWindow::kNodes, "10,10,5");
  type(CompanionWindow::kOutput, "/data/m.vti");
  // Samples split at the semicolon, so the blank inside "a b.csv" survives, while the variogram
  // stays one argument despite its semicolon. The values for --kriging, --min and --octant were
  // not set above and are the window's initial ones.
  const std::vector<std::string> expected = {
      "--in", "/data/a b.csv", "/data/c.csv", "--field", "porosity", "perm", "--method", "kriging", "--variogram",
      "0.05; sph 0.8 300 150 30 45 0 0", "--kriging", "ordinary", "--neighbourhood", "moving", "--max", "24",
      "--min", "1", "--octant", "0", "--nodes", "10,10,5", "--out", "/data/m.vti"};
  EXPECT_EQ(window_.Arguments(), expected);
  // The power belongs to "metric" alone, the variogram to kriging.
  EXPECT_FALSE(window_.item(CompanionWindow::kPower).enabled());
  EXPECT_TRUE(window_.item(CompanionWindow::kVariogram).enabled());
  EXPECT_TRUE(window_.item(CompanionWindow::kMax).enabled());
}

TEST_F(CompanionWindowTest, ARefusalSaysWhyWithTheFocusOnTheChoice) {
  type(CompanionWindow::kSamples, std::string(QUANDOR_SOURCE_DIR) + "/examples/dome/dome.xyz");
  type(CompanionWindow::kFields, "porosity");
  type(CompanionWindow::kNodes, "0,10,10");
  type(CompanionWindow::kOutput, (dir_ / "m.hdf").string());
  window_.item(1).user_click();
  // Stops the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(hooks_.boxes.empty());
  EXPECT_NE(hooks_.boxes.back().text.find("--nodes"), std::string::npos) << hooks_.boxes.back().text;
  EXPECT_EQ(window_.focus(), window_.GetDlgItem(CompanionWindow::kNodes));
  // The refusal must come before any output file is created.
  EXPECT_FALSE(fs::exists(dir_ / "m.hdf"));
}

TEST_F(CompanionWindowTest, RunWritesTheVolumeAndTheWindowStays) {
  type(CompanionWindow::kSamples, std::string(QUANDOR_SOURCE_DIR) + "/examples/dome/dome.xyz");
  type(CompanionWindow::kFields, "porosity");
  window_.item(CompanionWindow::kMethod).user_select(0);  // metric
  type(CompanionWindow::kNodes, "8,8,4");
  type(CompanionWindow::kOutput, (dir_ / "m.hdf").string());
  type(CompanionWindow::kCrossValidation, (dir_ / "cv.csv").string());
  window_.item(1).user_click();
  EXPECT_EQ(window_.last_code(), kCompanionExitSuccess) << window_.outcome();
  EXPECT_TRUE(fs::exists(dir_ / "m.hdf"));
  EXPECT_TRUE(fs::exists(dir_ / "cv.csv"));
  // The outcome control has to name the file written, not just report success.
  EXPECT_NE(window_.item(CompanionWindow::kOutcome).text().find("m.hdf"), std::string::npos);
  EXPECT_TRUE(window_.is_open());
}

}  // namespace companion_window_test
