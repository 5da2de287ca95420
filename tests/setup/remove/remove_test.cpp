// The remover: command line and exit codes, the product-folder check, the
// table's names without regard to case, and silent failures.
#include <functional>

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

namespace quandor::setup_test {
namespace {

bool said(const std::string& text) {
  for (const auto& m : remove::g_messages)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// Every entry of a hostile or damaged record, and every folder of the
// installation replaced by a symbolic link, leaves the files outside the
// installation as they were; the removal names what it skipped and still
// takes away what the installation made.
TEST_F(SetupTest, RemovalStaysInsideTheInstallation) {
  const fs::path victim = tmp_ / "victim";
  const std::string product = Prefix(true) + "/Cubrix/";
  const std::string up = fs::relative(victim, product).string();   // ../../../../../victim
  struct Row {
    const char* name;
    std::function<void()> spoil;
    const char* named;   // a text the skip message holds
  };
  auto add_line = [&](const std::string& line) {
    std::ofstream(product + "MANIFEST.TXT", std::ios::app) << line << "\n";
  };
  auto replace_by_link = [&](const fs::path& folder, const fs::path& target) {
    fs::remove_all(folder);
    fs::create_directory_symlink(target, folder);
  };
  const Row rows[] = {
      {"AbsoluteFile", [&] { add_line("file\tP\t" + (victim / "a").string()); }, "lies outside"},
      {"Climbing", [&] { add_line("file\tP\t" + product + up + "/b"); }, "climbs"},
      {"LinkEntry", [&] { add_line("link\tP\t" + (victim / "c").string()); }, "lies outside"},
      {"ReplEntry", [&] { add_line("repl\tP\t" + (victim / "d").string() + "\t" + (victim / "d.old").string()); },
       "lies outside"},
      {"FolderEntry", [&] { add_line("dir\tP\t" + (victim / "empty").string()); }, "lies outside"},
      {"OtherDesktopEntry",
       [&] { add_line("file\tP\t" + (tmp_ / "home/data/applications/other.desktop").string()); },
       "is not a name the installation gives"},
      {"ProductBinIsALink", [&] { replace_by_link(product + "BIN", victim / "BIN"); }, "symbolic link"},
      {"LauncherFolderIsALink", [&] { replace_by_link(Prefix(true) + "/bin", victim / "launchers"); },
       "symbolic link"},
      {"ApplicationsIsALink", [&] { replace_by_link(tmp_ / "home/data/applications", victim / "apps"); },
       "symbolic link"},
      {"ValueElsewhere", [&] { add_line("val\tP\tHKCU\tSoftware\\Other\tName\t-"); }, "Software\\Other"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(victim);
    for (const char* f : {"a", "b", "c", "d", "d.old", "BIN/cubrix", "BIN/lang0409.qrb", "launchers/cubrix",
                          "apps/quandor-cubrix-quandor.desktop", "apps/other.desktop"})
      write(victim / f, std::string("victim ") + f);
    fs::create_directories(victim / "empty");
    write(tmp_ / "home/data/applications/other.desktop", "someone else's");
    reg::Key other;
    ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, "Software\\Other", other), reg::kOk);
    other.set_string("Name", "kept");
    const std::string outside = listing(victim);
    ASSERT_EQ(Deliver({"--user"}), 0);
    row.spoil();
    EXPECT_EQ(Remove(product), 0);
    EXPECT_EQ(listing(victim), outside);
    EXPECT_EQ(other.get_string("Name").value_or(""), "kept");
    EXPECT_TRUE(fs::exists(tmp_ / "home/data/applications/other.desktop"));
    EXPECT_TRUE(said("did not delete these entries")) << row.name;
    EXPECT_TRUE(said(row.named)) << row.name;
    // What the installation made is gone all the same.
    EXPECT_FALSE(fs::exists(product + "README.TXT"));
    EXPECT_FALSE(fs::exists(Prefix(true) + "/common/librastkit.so"));
    reg::Key k;
    EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\Torvane\\Cubrix", k), reg::kNotFound);
    // Links left in place of the installation's folders go as links.
    std::error_code ec;
    fs::remove(Prefix(true) + "/bin", ec);
    fs::remove(tmp_ / "home/data/applications", ec);
    fs::remove(tmp_ / "home/data/applications/other.desktop", ec);
    reg::Key::remove(reg::Hive::CurrentUser, "Software\\Other");
  }
}

// Files a user put in the installed folders stay, and the removal names
// them; everything the installation made goes.
TEST_F(SetupTest, UserFilesStayAndAreNamed) {
  const std::string product = Prefix(true) + "/Cubrix/";
  ASSERT_EQ(Deliver({"--user"}), 0);
  const std::vector<std::string> mine = {"BIN/my-script", "CFG/settings.ini", "SAMPLES/my-data/grid.dat",
                                         "notes.txt"};
  for (const auto& f : mine) write(product + f, "mine");
  EXPECT_EQ(Remove(product), 0);
  for (const auto& f : mine) {
    EXPECT_TRUE(fs::exists(product + f)) << f;
    EXPECT_TRUE(said(f)) << f;
  }
  EXPECT_TRUE(said("the installation did not make them"));
  for (const char* made : {"BIN/cubrix", "BIN/lang0409.qrb", "CFG/quva.png", "SAMPLES/README.TXT", "README.TXT",
                           "INSTALL.LOG", "MANIFEST.TXT", "remove", "ui0409.qrb"})
    EXPECT_FALSE(fs::exists(product + made)) << made;
  std::vector<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(product)) left.push_back(e.path().lexically_relative(product).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"BIN", "BIN/my-script", "CFG", "CFG/settings.ini", "SAMPLES",
                                            "SAMPLES/my-data", "SAMPLES/my-data/grid.dat", "notes.txt"}));
}

// After a kill in the middle of an installation, the next removal finishes
// the rollback in the scope the journal records and ends with 0, whether
// or not it is given the scope.
TEST_F(SetupTest, RemovalAfterAKilledInstallation) {
  const std::string before = State();
  ASSERT_EQ(Deliver({"--user"}), 0);
  const long total = setup::seam::operations();
  ASSERT_EQ(Remove(Prefix(true) + "/Cubrix/"), 0);
  ASSERT_EQ(State(), before);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-s"}, {"--user", "-s"}, {}})
    for (long n : {3L, total / 2, total - 1}) {
      ASSERT_TRUE(DeliverKilledAt(n, {"--user"})) << n;
      ASSERT_NE(State(), before) << n;
      EXPECT_EQ(Remove(Prefix(true) + "/Cubrix/", args), 0) << n << " " << args.size();
      EXPECT_EQ(State(), before) << n << " " << args.size();
      EXPECT_TRUE(said("finished undoing an interrupted installation")) << n;
    }
}

// Runs a silent removal of `product` in a child process that the nth
// deletion kills; true when the child died of the kill.
bool RemoveKilledAt(long n, const std::string& product) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setup::seam::reset();
    setup::seam::kill_at_operation(n);
    remove::ResetRemove();
    remove::RemoveMain({"-s"}, product);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  setup::seam::reset();
  return WIFSIGNALED(status);
}

// A removal killed at any of its deletions, the remover's own file among
// them (the manifest and the product record are gone by then), is
// finished by the next removal, with or without the scope given: nothing
// of the installation stays, no emptied folder it made either, and the
// silent removal ends with 0. An installation over the interrupted removal
// starts clean: its own removal leaves nothing behind.
TEST_F(SetupTest, KilledRemovalIsFinishedByTheNext) {
  const std::string before = State();
  const std::string product = Prefix(true) + "/Cubrix/";
  ASSERT_EQ(Deliver({"--user"}), 0);
  setup::seam::reset();
  ASSERT_EQ(Remove(product), 0);
  const long total = setup::seam::operations();
  ASSERT_EQ(State(), before);
  ASSERT_GT(total, 3);
  int late = 0;
  for (long n = 1; n <= total; ++n) {
    if (n > 3 && n % 4 != 0 && n < total - 12) continue;
    SCOPED_TRACE("deletion " + std::to_string(n));
    ASSERT_EQ(Deliver({"--user"}), 0);
    ASSERT_TRUE(RemoveKilledAt(n, product));
    ASSERT_NE(State(), before);
    // Late in the run: the manifest and the product record are gone.
    reg::Key record;
    if (!fs::exists(product + "MANIFEST.TXT") &&
        reg::Key::open(reg::Hive::CurrentUser, "Software\\Torvane\\Cubrix", record) != reg::kOk)
      ++late;
    if (n % 3 == 2) {
      ASSERT_EQ(Deliver({"--user"}), 0);
    }
    const std::vector<std::string> args = n % 2 ? std::vector<std::string>{"-s"} : std::vector<std::string>{"--user", "-s"};
    EXPECT_EQ(Remove(product, args), 0);
    ASSERT_EQ(State(), before);
  }
  EXPECT_GT(late, 0) << "no kill landed after the manifest and the record were deleted";
}

// A user installation into the home folder itself, with the registry in
// the XDG config folder: the removal takes the environment file, the
// registry store and the folders made for them away again.
TEST_F(SetupTest, UserInstallationInHomeLeavesTheConfigFolderAsItWas) {
  unsetenv("QUANDOR_REGISTRY_ROOT");
  const fs::path home = tmp_ / "home";
  fs::create_directories(home / "config/other");
  write(home / "config/other/settings", "kept");
  const std::string before = listing(home);
  const std::vector<std::string> scope = {"--user", "--prefix", home.string()};
  std::vector<std::string> args = scope;
  args.insert(args.end(), {"--answer-file", AnswerFile("[Standard]\nInstallType=typical\n")});
  ASSERT_EQ(Deliver(args), 0);
  EXPECT_TRUE(fs::exists(home / "config/quandor/profile.sh"));
  EXPECT_TRUE(fs::exists(home / "config/quandor/registry.store"));
  args = scope;
  args.push_back("-s");
  EXPECT_EQ(Remove((home / "Cubrix/").string(), args), 0);
  EXPECT_EQ(listing(home), before);
  setenv("QUANDOR_REGISTRY_ROOT", (tmp_ / "registry").c_str(), 1);
}

// The usage text names both forms of the switch, the scope options and
// every exit code.
TEST_F(SetupTest, RemoveUsageTextNamesSwitchesAndExitCodes) {
  ASSERT_EQ(Deliver({"--user"}), 0);
  remove::ResetRemove();
  EXPECT_EQ(remove::RemoveMain({"--help"}, Prefix(true) + "/Cubrix/"), 5);
  ASSERT_FALSE(remove::g_messages.empty());
  const std::string usage = remove::g_messages.back();
  for (const char* text : {"[/s]", "-s", "--user", "--prefix", "0 done", "2 no right", "4 a usage", "5 a usage",
                           "6 silent", "7 silent", "8 silent"})
    EXPECT_NE(usage.find(text), std::string::npos) << text << "\n" << usage;
}

}  // namespace
}  // namespace quandor::setup_test
