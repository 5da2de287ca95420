// The remover: command line and exit codes, the product-folder check, the
// table's names without regard to case, and silent failures.
#include "setup/tsdk/tsdk.h"
#include "tests/setup/setup_fixture.h"

namespace quandor::setup_test {
namespace {

TEST_F(SetupTest, RemoveCommandLineAndExitCodes) {
  ASSERT_EQ(Deliver({"--user"}), 0);
  const std::string product = Prefix(true) + "/Cubrix/";
  struct Row {
    std::vector<std::string> args;
    bool box_open;
    int code;
  };
  // Usage errors: 5 when the box is closed, 4 when the timer closes it.
  const Row rows[] = {{{"/S"}, false, 5}, {{"s"}, false, 5}, {{"-s", "x"}, false, 5},
                      {{"-s", "-s", "-s"}, false, 5}, {{"/x"}, true, 4}};
  for (const Row& r : rows) {
    remove::ResetRemove();
    remove::SetBoxLeftOpenForTest(r.box_open);
    remove::SetTimerForTest(10);
    EXPECT_EQ(remove::RemoveMain(r.args, product), r.code) << r.args[0];
    EXPECT_TRUE(fs::exists(product + "MANIFEST.TXT"));
  }
  // Refused rights: 2, or 4 when the message stays open.
  tsdk::TSDKSetRightsRefusedForTest(true);
  remove::ResetRemove();
  EXPECT_EQ(remove::RemoveMain({"-s"}, product), 2);
  remove::ResetRemove();
  remove::SetBoxLeftOpenForTest(true);
  remove::SetTimerForTest(10);
  EXPECT_EQ(remove::RemoveMain({"-s"}, product), 4);
  tsdk::TSDKSetRightsRefusedForTest(false);
  // "-sx" is silent.
  remove::ResetRemove();
  EXPECT_EQ(remove::RemoveMain({"-sx"}, product), 0);
  EXPECT_FALSE(fs::exists(product));
}

TEST_F(SetupTest, SilentExitCodes) {
  EXPECT_EQ(remove::SilentExitCode(0), 0);
  EXPECT_EQ(remove::SilentExitCode(1), 6);
  EXPECT_EQ(remove::SilentExitCode(2), 7);
  EXPECT_EQ(remove::SilentExitCode(3), 8);
}

// A product record whose folder is not a product folder is refused, and
// nothing is deleted.
TEST_F(SetupTest, BadPathNameIsRefused) {
  ASSERT_EQ(Deliver({"--user"}), 0);
  const std::string product = Prefix(true) + "/Cubrix/";
  reg::Key k;
  ASSERT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\Torvane\\Cubrix\\CurrentVersion", k), reg::kOk);
  const fs::path victim = tmp_ / "victim";
  write(victim / "BIN/keep", "x");
  write(victim / "MANIFEST.TXT", "");
  fs::create_directories(Prefix(true) + "/empty");
  for (const std::string& bad : {std::string(""), std::string("/"), victim.string() + "/", std::string("relative/"),
                                 Prefix(true) + "/", Prefix(true) + "/empty/", Prefix(true) + "/Cubrix/../"}) {
    k.set_string("PathName", bad);
    const std::string before = State();
    EXPECT_EQ(Remove(product), 7) << bad;
    EXPECT_EQ(State(), before) << bad;
    bool said = false;
    for (const auto& m : remove::g_messages) said = said || m.find("cannot determine required product") != std::string::npos;
    EXPECT_TRUE(said);
  }
  EXPECT_TRUE(fs::exists(victim / "BIN/keep"));
  // A symbolic link in place of BIN is removed as a link only.
  k.set_string("PathName", product);
  fs::remove_all(product + "BIN");
  fs::create_directory_symlink(victim / "BIN", product + "BIN");
  EXPECT_EQ(Remove(product), 0);
  EXPECT_TRUE(fs::exists(victim / "BIN/keep"));
  EXPECT_FALSE(fs::exists(product));
}

TEST_F(SetupTest, MissingModeOrFolderAborts) {
  ASSERT_EQ(Deliver({"--user"}), 0);
  const std::string product = Prefix(true) + "/Cubrix/";
  reg::Key k;
  ASSERT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\Torvane\\Cubrix\\CurrentVersion", k), reg::kOk);
  k.set_string("InstallMode", "standalone");
  EXPECT_EQ(Remove(product), 7);
  k.set_string("InstallMode", "Standalone");
  k.remove_value("PathName");
  EXPECT_EQ(Remove(product), 7);
  EXPECT_TRUE(fs::exists(product + "remove"));
}

TEST_F(SetupTest, TableNamesIgnoreCaseAndMissingFoldersCountAsDone) {
  ASSERT_EQ(Deliver({"--user"}), 0);
  const std::string product = Prefix(true) + "/Cubrix/";
  fs::remove_all(product + "BIN");
  write(product + "install.LOG.x", "not in the table");
  write(product + "Prod.Ini", "in the table");
  EXPECT_EQ(Remove(product), 0);
  EXPECT_FALSE(fs::exists(product + "Prod.Ini"));
  EXPECT_FALSE(fs::exists(product + "INSTALL.LOG"));
  EXPECT_TRUE(fs::exists(product + "install.LOG.x"));
}

TEST_F(SetupTest, InteractiveRemovalAndCancel) {
  ASSERT_EQ(Deliver({"--user"}), 0);
  const std::string product = Prefix(true) + "/Cubrix/";
  runner_.per_dialog[106] = {"CANCEL"};
  EXPECT_EQ(Remove(product, {}), 0);
  EXPECT_TRUE(fs::exists(product));
  runner_.per_dialog[106] = {"CONTINUE"};
  EXPECT_EQ(Remove(product, {}), 0);
  EXPECT_FALSE(fs::exists(product));
  EXPECT_NE(std::find(runner_.shown.begin(), runner_.shown.end(), 11219), runner_.shown.end());
}

TEST_F(SetupTest, SilentErrorAbortsAndKeepsTheLibraries) {
  ASSERT_EQ(Deliver({"--user"}), 0);
  const std::string product = Prefix(true) + "/Cubrix/";
  // A file that cannot be deleted: its folder is a file's place taken by a
  // non-empty folder where the table expects a file.
  fs::create_directories(product + "README.TXT.d");
  fs::remove(product + "README.TXT");
  fs::create_directories(product + "README.TXT/inner");
  EXPECT_EQ(Remove(product), 7);
  EXPECT_TRUE(fs::exists(Prefix(true) + "/common/librastkit.so"));
  reg::Key k;
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\Torvane\\Cubrix\\CurrentVersion", k), reg::kOk);
}

}  // namespace
}  // namespace quandor::setup_test
