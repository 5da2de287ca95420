// Installs from a small distribution into the test's folder and removes
// again: the folders and the registry must be as they were.
#include <signal.h>
#include <sys/wait.h>

#include "setup/tsdk/tsdk.h"
#include "tests/setup/setup_fixture.h"

namespace quandor::setup_test {
namespace {

// Drives the installer (Deliver) and the remover (Remove) inside the fixture's temporary tree and
// compares State() snapshots taken around them, so a leftover shows as a difference. The usual
// order is snapshot, Deliver, checks on files and registry records, Remove, second snapshot. Tests
// of failure first make a clean run to learn how many operations an installation takes, then
// repeat it with a failure or a kill at chosen points. Interactive runs take their answers from
// runner_, whose per_dialog queues and on_show hook must be filled before Deliver is called.
struct Case {
  const char* name;
  bool user;
  const char* answers;  // empty: interactive, scripted
};

class InstallRemove : public SetupTest, public testing::WithParamInterface<Case> {};

TEST_P(InstallRemove, LeavesNoTrace) {
  const Case c = GetParam();
  const std::string before = State();
  std::vector<std::string> args = ScopeArgs(c.user);
  // Without answer text no --answer-file is passed, so the same test body also covers the
  // dialog-driven path.
  if (*c.answers) {
    args.push_back("--answer-file");
    args.push_back(AnswerFile(c.answers));
  }
  ASSERT_EQ(Deliver(args), 0);
  const std::string product = Prefix(c.user) + "/Cubrix/";
  ASSERT_TRUE(fs::exists(product + "MANIFEST.TXT"));
  ASSERT_TRUE(fs::exists(product + "remove"));
  // Guards the last comparison: if State() did not notice the installation, finding it equal after
  // the removal would prove nothing.
  EXPECT_NE(State(), before);
  reg::Key k;
  ASSERT_EQ(reg::Key::open(c.user ? reg::Hive::CurrentUser : reg::Hive::LocalMachine,
                           "Software\\Torvane\\Cubrix\\CurrentVersion", k),
            reg::kOk);
  EXPECT_EQ(k.get_string("PathName").value_or(""), product);
  EXPECT_EQ(k.get_string("InstallMode").value_or(""), "Standalone");
  EXPECT_EQ(Remove(product), 0);
  EXPECT_EQ(State(), before);
}

// Each install type runs in both scopes, since they use different prefixes and registry hives.
// SystemCustom mixes "yes" and "YES" to cover the case of option values, and UserCustom leaves out
// [Options] altogether. The lambda turns the name field into the test's suffix, so names must be
// unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Scopes, InstallRemove,
    testing::Values(Case{"SystemTypical", false, "[Standard]\nInstallType=typical\n"},
                    Case{"SystemCompact", false, "[Standard]\nInstallType=compact\n"},
                    Case{"SystemCustom", false, "[Standard]\nInstallType=custom\n[Options]\nBase=yes\nHelp=YES\n"},
                    Case{"UserTypical", true, "[Standard]\nInstallType=typical\n"},
                    Case{"UserCompact", true, "[Standard]\nInstallType=compact\n"},
                    Case{"UserCustom", true, "[Standard]\nInstallType=custom\n"},
                    Case{"SystemInteractive", false, ""},
                    Case{"UserInteractive", true, ""}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST_F(SetupTest, CompactCopiesNoOptionsAndHelpItemsPointToTheSource) {
  ASSERT_EQ(Deliver({"--user", "--answer-file", AnswerFile("[Standard]\nInstallType=compact\n")}), 0);
  const std::string product = Prefix(true) + "/Cubrix/";
  EXPECT_FALSE(fs::exists(product + "SAMPLES"));
  EXPECT_FALSE(fs::exists(product + "BIN/cubrix.html"));
  std::string entry = read(tmp_ / "home/data/applications/quandor-cubrix-quandor-reference.desktop");
  // Compact copies no help file, so the menu entry must open the one in the source folder. The
  // file name is joined on directly because CanonicalFolder's result ends in a slash.
  EXPECT_NE(entry.find("Exec=xdg-open " + deliver::CanonicalFolder(dist_.string()) + "cubrix.html"), std::string::npos)
      << entry;
}

TEST_F(SetupTest, CustomWithoutBaseInstallsNoLibraryAndNoRecord) {
  ASSERT_EQ(Deliver({"--user", "--answer-file",
                     AnswerFile("[Standard]\nInstallType=custom\n[Options]\nBase=no\nExamples=yes\n")}),
            0);
  // Declining Base must skip both halves, the library file and its registry record; a record
  // without the file would count a reference to something absent.
  EXPECT_FALSE(fs::exists(Prefix(true) + "/common/librastkit.so"));
  reg::Key k;
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, deliver::RklRecordKey(), k), reg::kNotFound);
}

TEST_F(SetupTest, AnswerFileEdgeCases) {
  // "Custom" with a capital letter is typical; a DestPath equal to the
  // source gives the default folder.
  ASSERT_EQ(Deliver({"--user", "--answer-file",
                     AnswerFile("[Standard]\nInstallType=Custom\nDestPath=" + dist_.string() + "\n")}),
            0);
  EXPECT_EQ(deliver::installType, 1);
  // SAMPLES tells typical from compact, which copies none, and its place under the prefix shows
  // that the DestPath equal to the source was not used.
  EXPECT_TRUE(fs::exists(Prefix(true) + "/Cubrix/SAMPLES/README.TXT"));
}

TEST_F(SetupTest, DestinationWithSpaceGivesEscapedExec) {
  const std::string dest = Prefix(true) + "/My Cubrix $x";
  ASSERT_EQ(Deliver({"--user", "--answer-file", AnswerFile("[Standard]\nDestPath=" + dest + "\n")}), 0);
  std::string entry = read(tmp_ / "home/data/applications/quandor-cubrix-quandor-readme.desktop");
  // The last two characters, "$x", are cut off and put back behind two backslashes. Exec quoting
  // turns $ into \$, and the desktop file's own string escaping then doubles that backslash. The
  // space is what can be seen unescaped inside the double quotes.
  EXPECT_NE(entry.find("Exec=xdg-open \"" + dest.substr(0, dest.size() - 2) + "\\\\$x/README.TXT\""), std::string::npos)
      << entry;
  const std::string before_remove = dest + "/";
  EXPECT_EQ(Remove(before_remove), 0);
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(SetupTest, TwoProductsShareTheRasterLibrary) {
  const std::string before = State();
  const fs::path other = tmp_ / "dist2";
  MakeDistribution(other, "Othrix");
  ASSERT_EQ(Deliver({"--user"}), 0);
  ASSERT_EQ(Deliver({"--user"}, other), 0);
  const std::string p = Prefix(true);
  reg::Key k;
  ASSERT_EQ(reg::Key::open(reg::Hive::CurrentUser, deliver::RklRecordKey(), k), reg::kOk);
  // The record holds one entry for each product, separated by semicolons in order of installation.
  // The shared libraries live as long as this list has an entry.
  EXPECT_EQ(k.get_string("RefList").value_or(""), "Cubrix\\CurrentVersion;Othrix\\CurrentVersion");
  EXPECT_EQ(Remove(p + "/Cubrix/"), 0);
  // Othrix still holds a reference, so removing Cubrix may only take its own entry off the list
  // and must leave both shared libraries in place.
  EXPECT_TRUE(fs::exists(p + "/common/librastkit.so"));
  EXPECT_TRUE(fs::exists(p + "/lib/libsplinekit.so.2.0"));
  bool said = false;
  for (const auto& m : remove::g_messages)
    said = said || m.find("still used by Othrix\\CurrentVersion") != std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_EQ(Remove(p + "/Othrix/"), 0);
  // The second removal empties the list, and only then does the library go.
  EXPECT_FALSE(fs::exists(p + "/common/librastkit.so"));
  EXPECT_EQ(State(), before);
}

TEST_F(SetupTest, AdministratorImageThenWorkstation) {
  const fs::path image_prefix = tmp_ / "sys/opt";
  runner_.per_dialog[8250] = {"CONTINUE"};
  ASSERT_EQ(Deliver({"--admin", "--prefix", image_prefix.string(), "--datadir", (tmp_ / "sys/share").string(),
                     "--sysconfdir", (tmp_ / "sys/etc").string()}),
            0);
  const fs::path image = image_prefix / "Cubrix";
  ASSERT_TRUE(fs::exists(image / "client.lst"));
  ASSERT_TRUE(fs::exists(image / "BIN/cubrix"));
  EXPECT_EQ(registry_dump(), "machine:\n[]\nuser:\n[]\n") << "an image writes no records";
  // Taken after the image is made, so the removal below must undo the workstation's part and leave
  // the image whole.
  const std::string before = State();
  // The image now serves as the source folder in place of the distribution.
  ASSERT_EQ(Deliver({"--network", "--user"}, image), 0);
  EXPECT_EQ(deliver::FromAdmin, 1);
  reg::Key k;
  ASSERT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\Torvane\\Cubrix\\CurrentVersion", k), reg::kOk);
  EXPECT_EQ(k.get_string("InstallMode").value_or(""), "Workstation");
  // For a workstation PathName is the shared image and LocalPathName the user's own folder. An
  // ordinary installation has its own product folder in PathName.
  EXPECT_EQ(k.get_string("PathName").value_or(""), deliver::CanonicalFolder(image.string()));
  EXPECT_EQ(k.get_string("LocalPathName").value_or(""), Prefix(true) + "/Cubrix/");
  // The program stays in the image; the user's launcher has to name it there.
  EXPECT_NE(read(Prefix(true) + "/bin/cubrix").find((image / "BIN/cubrix").string()), std::string::npos);
  EXPECT_EQ(Remove(Prefix(true) + "/Cubrix/"), 0);
  EXPECT_EQ(State(), before);
}

// A failing nth operation rolls everything back.
TEST_F(SetupTest, FailedOperationRollsBack) {
  const std::string before = State();
  ASSERT_EQ(Deliver({"--user"}), 0);
  // Read before Remove runs, so the count does not take in the removal's operations.
  const long total = setup::seam::operations();
  ASSERT_EQ(Remove(Prefix(true) + "/Cubrix/"), 0);
  ASSERT_EQ(State(), before);
  // Covers the start, the middle and the end of a run: with a total of 40 the failures fall at
  // operations 1, 2, 3, 10, 20, 38 and 39.
  for (long n : {1L, 2L, 3L, total / 4, total / 2, total - 2, total - 1}) {
    // The seam keeps its state after Deliver returns, so it is reset before each new failure point
    // is set.
    setup::seam::reset();
    setup::seam::fail_operation_at(n);
    EXPECT_EQ(Deliver({"--user", "--answer-file", AnswerFile("[Standard]\nInstallType=typical\n")}), 1) << n;
    EXPECT_EQ(State(), before) << "operation " << n;
  }
}

// A kill at several points: the next run finishes the rollback.
TEST_F(SetupTest, KillThenRecover) {
  const std::string before = State();
  ASSERT_EQ(Deliver({"--user"}), 0);
  const long total = setup::seam::operations();
  ASSERT_EQ(Remove(Prefix(true) + "/Cubrix/"), 0);
  // With a total of 30 the kills come at operations 3, 10 and 29.
  for (long n : {3L, total / 3, total - 1}) {
    ASSERT_TRUE(DeliverKilledAt(n, {"--user"})) << n;
    // A killed process cannot roll back, so something must remain; otherwise the recovery below
    // would have nothing to do.
    EXPECT_NE(State(), before) << "the kill left work behind at " << n;
    // With --recover the run only undoes the interrupted work. It does not go on to install, as
    // the unchanged State() shows.
    EXPECT_EQ(Deliver({"--user", "--recover"}), 0);
    EXPECT_EQ(State(), before) << "operation " << n;
  }
}

// Kills from the first operation on until two have landed while a file's
// content was written but not yet in place (a program being copied), and
// the last ones: the next run undoes what the interrupted one made, its
// temporary files and the folders it made for the installation (the product
// folder and the prefix's folders) with them.
TEST_F(SetupTest, KillWhileCopyingThenRecoverLeavesNoFolders) {
  const std::string before = State();
  ASSERT_EQ(Deliver({"--user"}), 0);
  const long total = setup::seam::operations();
  ASSERT_EQ(Remove(Prefix(true) + "/Cubrix/"), 0);
  ASSERT_EQ(State(), before);
  ASSERT_FALSE(fs::exists(Prefix(true)));
  int mid_copy = 0;
  for (long n = 1; n <= total; ++n) {
    // Once two half-written files have been seen, the loop skips ahead to the last three
    // operations: with a total of 40, to 38, 39 and 40. This limits the number of killed runs.
    if (mid_copy >= 2 && n < total - 2) continue;
    ASSERT_TRUE(DeliverKilledAt(n, {"--user"})) << n;
    // A kill between a file's writing and its renaming leaves the content
    // beside the target.
    std::error_code ec;
    // An early kill may come before the home folder exists. With ec the iterator then simply
    // equals the end, where the form without it would throw.
    for (auto it = fs::recursive_directory_iterator(tmp_ / "home", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename().string().find(".deliver-new") != std::string::npos) ++mid_copy;
    // The next run: the installer's recovery, or the remover's.
    if (n % 2 == 0) EXPECT_EQ(Deliver({"--user", "--recover"}), 0) << n;
    else Remove(Prefix(true) + "/Cubrix/", {"--user", "-s"});
    // This is an ASSERT because each pass relies on a restored starting state. Remove's exit code
    // is not checked for odd n; the comparison here decides.
    ASSERT_EQ(State(), before) << "operation " << n << (n % 2 == 0 ? " (deliver)" : " (remove)");
  }
  EXPECT_GT(mid_copy, 0) << "no kill landed while a file was being written";
}

TEST_F(SetupTest, TooLittleSpace) {
  const std::string before = State();
  setup::seam::set_free_bytes(1000);
  // Without dialogs, lack of space is a plain failure with exit code 1.
  EXPECT_EQ(Deliver({"--user", "--answer-file", AnswerFile("[Standard]\n")}), 1);
  EXPECT_EQ(State(), before);
  // Interactive: the too-big dialog, then the user quits.
  runner_.per_dialog[6300] = {"CONTINUE"};
  // Dialog 300 gets two answers: CONTINUE on its first showing, EXIT when it comes up again after
  // the too-big dialog. Dialog 200 then takes EXIT as well.
  runner_.per_dialog[300] = {"CONTINUE", "EXIT"};
  runner_.per_dialog[200] = {"EXIT"};
  // Leaving through the dialogs counts as the user's choice, so the exit code is 0, unlike the
  // answer-file run above.
  EXPECT_EQ(Deliver({"--user"}), 0);
  EXPECT_NE(std::find(runner_.shown.begin(), runner_.shown.end(), 6300), runner_.shown.end());
  EXPECT_EQ(State(), before);
}

TEST_F(SetupTest, RefusedRightsShowDialog1500) {
  tsdk::TSDKSetRightsRefusedForTest(true);
  const std::string before = State();
  EXPECT_EQ(Deliver({"--user"}), 0);
  // The switch outlives the test object, so it is turned off right after the run, before the
  // checks.
  tsdk::TSDKSetRightsRefusedForTest(false);
  EXPECT_NE(std::find(runner_.shown.begin(), runner_.shown.end(), 1500), runner_.shown.end());
  EXPECT_EQ(State(), before);
}

TEST_F(SetupTest, InteractiveCustomChoosesOptions) {
  setup::SetSymbolValue("ButtonChecked", "3");
  runner_.on_show = [](int id) {
    if (id == 800) setup::SetSymbolValue("ButtonChecked", "3");
    if (id == 6200) setup::ReplaceListItem("CheckItemsState", 2, "OFF");
  };
  runner_.per_dialog[6200] = {"CHK2", "CONTINUE"};
  ASSERT_EQ(Deliver({"--user"}), 0);
  // The two checks together rule out the other types: typical would have copied SAMPLES, and
  // compact would have left out cubrix.html.
  EXPECT_FALSE(fs::exists(Prefix(true) + "/Cubrix/SAMPLES"));
  EXPECT_TRUE(fs::exists(Prefix(true) + "/Cubrix/BIN/cubrix.html"));
}

// A signal during the run stops it at the next step and undoes the work.
TEST_F(SetupTest, SignalRollsBack) {
  const std::string before = State();
  runner_.on_show = [](int id) {
    // raise() delivers the signal to this thread and returns after its handler has run, so the
    // signal arrives at a known dialog on every run.
    if (id == 800) raise(SIGTERM);
  };
  EXPECT_EQ(Deliver({"--user"}), 0);
  EXPECT_NE(std::find(runner_.shown.begin(), runner_.shown.end(), 500), runner_.shown.end());
  EXPECT_EQ(State(), before);
  // Signal handling belongs to the whole process; the default is put back for the tests that
  // follow.
  signal(SIGTERM, SIG_DFL);
}

TEST_F(SetupTest, ResultLogReportsSuccessAndFailure) {
  const std::string log = (tmp_ / "result.log").string();
  ASSERT_EQ(Deliver({"--user", "--answer-file", AnswerFile("[Standard]\n"), "--result-log", log}), 0);
  EXPECT_EQ(read(log), "1 Cubrix XT4P917CC-0200A " + Prefix(true) + "/Cubrix/\n");
  ASSERT_EQ(Remove(Prefix(true) + "/Cubrix/"), 0);
  setup::seam::reset();
  setup::seam::fail_operation_at(5);
  EXPECT_EQ(Deliver({"--user", "--answer-file", AnswerFile("[Standard]\n"), "--result-log", log}), 1);
  // The log is appended to: the text after the first newline belongs to the second run, and its
  // leading 0 marks failure where 1 marks success.
  EXPECT_EQ(read(log).substr(read(log).find('\n') + 1, 2), "0 ");
}

TEST_F(SetupTest, InstallTwiceThenRemove) {
  const std::string before = State();
  ASSERT_EQ(Deliver({"--user", "--answer-file", AnswerFile("[Standard]\nInstallType=compact\n")}), 0);
  ASSERT_EQ(Deliver({"--user", "--answer-file", AnswerFile("[Standard]\nInstallType=typical\n")}), 0);
  reg::Key k;
  ASSERT_EQ(reg::Key::open(reg::Hive::CurrentUser, deliver::RklRecordKey(), k), reg::kOk);
  // Installing over an existing copy must not add a second reference, or the single Remove below
  // would leave the libraries behind.
  EXPECT_EQ(k.get_string("RefList").value_or(""), "Cubrix\\CurrentVersion");
  EXPECT_EQ(Remove(Prefix(true) + "/Cubrix/"), 0);
  EXPECT_EQ(State(), before);
}

TEST_F(SetupTest, QuitBeforeInstallingLeavesNothing) {
  const std::string before = State();
  runner_.per_dialog[100] = {"CANCEL"};
  // Cancelling the first dialog leads to dialog 200, where EXIT confirms leaving.
  runner_.per_dialog[200] = {"EXIT"};
  EXPECT_EQ(Deliver({"--user"}), 0);
  EXPECT_EQ(State(), before);
}

}  // namespace
}  // namespace quandor::setup_test

namespace quandor::setup_test {
namespace {

// An answer-file installation that fails says what failed, and that it
// was undone: here the environment file's folder is not a folder.
TEST_F(SetupTest, FailureSaysWhatFailed) {
  // With a plain file named profile.d, quandor.sh cannot be created inside it. The snapshot comes
  // after this write, so the rollback must keep the obstacle too.
  write(tmp_ / "sys/etc/profile.d", "a file where the folder should be");
  const std::string before = State();
  std::vector<std::string> args = ScopeArgs(false);
  args.insert(args.end(), {"--answer-file", AnswerFile("[Standard]\nInstallType=typical\n")});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Deliver(args), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the installation failed: "), std::string::npos) << err;
  EXPECT_NE(err.find((tmp_ / "sys/etc/profile.d/quandor.sh").string()), std::string::npos) << err;
  EXPECT_NE(err.find("was undone"), std::string::npos) << err;
  EXPECT_EQ(State(), before);
  // A usage error shows the options and every exit code.
  testing::internal::CaptureStderr();
  // A usage error has its own exit code, 2, apart from the 1 of a failed installation.
  EXPECT_EQ(Deliver({"--bogus"}), 2);
  const std::string usage = testing::internal::GetCapturedStderr();
  for (const char* text : {"Unknown argument: --bogus", "--answer-file", "Exit codes: 0", "1 an answer-file", "2 a usage"})
    EXPECT_NE(usage.find(text), std::string::npos) << text << "\n" << usage;
}

// The language bundle's handle and the root of the file system, under the
// names the installer's other routines know them by.
TEST_F(SetupTest, LanguageHandleAndFileSystemRoot) {
  // Clears what earlier tests left in the globals, so that the null check below tells of this
  // run's loading.
  deliver::ResetGlobals();
  EXPECT_EQ(deliver::hUI_DLL, nullptr);
  ASSERT_EQ(deliver::DeliverMain({"--user", "--answer-file", AnswerFile("[Standard]\n")}, dist_.string()), 0);
  ASSERT_NE(deliver::hUI_DLL, nullptr);
  EXPECT_EQ(deliver::hUI_DLL, deliver::UIBundle());
  // string() gives a pointer, checked here because the next line dereferences it.
  ASSERT_NE(deliver::hUI_DLL->string(10010), nullptr);
  EXPECT_EQ(*deliver::hUI_DLL->string(10010), "Cubrix");
  EXPECT_EQ(deliver::szUI_DLL, deliver::CanonicalFolder(dist_.string()) + "ui0409.qrb");
  EXPECT_EQ(deliver::szWinDrive, "/");
  deliver::ResetGlobals();
  EXPECT_EQ(deliver::hUI_DLL, nullptr);
}

}  // namespace
}  // namespace quandor::setup_test
