// The installer's routines one by one: versions, reference lists, sizes,
// the environment file, desktop-entry quoting, the product record, the
// prerequisite test and the product-list file.
#include "setup/tsdk/tsdk.h"
#include "tests/setup/setup_fixture.h"

namespace quandor::setup_test {
namespace {

using namespace quandor::deliver;

// Checks the installer's helpers mostly with tables of inputs and expected results, then runs
// whole Deliver and Remove cycles for the rules on shared libraries. Plain TEST cases need no
// files, while those on the fixture work in its temporary folder and registry. Several routines
// read globals such as g_scope and szInstallPath, so these are set before the calls. Table loops
// that install must clear the files and registry keys of the previous row themselves, because the
// fixture is set up once for each test, not for each row.
TEST(Versions, ParseAndCompare) {
  struct Row {
    const char* text;
    int v[4];
  };
  // Fields are read as numbers, so leading zeros vanish. Missing fields become 0, letters behind
  // the digits are ignored and a fifth field is dropped: "7a.8b.9" gives 7, 8, 9, 0.
  const Row rows[] = {{"02.03.00.05", {2, 3, 0, 5}}, {"2.31", {2, 31, 0, 0}}, {"", {0, 0, 0, 0}},
                      {"7a.8b.9", {7, 8, 9, 0}},   {"1.2.3.4.5", {1, 2, 3, 4}}};
  for (const auto& r : rows) {
    int v[4];
    parseVersion(r.text, v);
    EXPECT_EQ(std::vector<int>(v, v + 4), std::vector<int>(r.v, r.v + 4)) << r.text;
  }
  // Ours is 02.03.00.05: against the installed record's version.
  struct Cmp {
    const char* installed;
    int result;
  };
  for (const Cmp& c : {Cmp{"02.03.00.07", 0}, Cmp{"02.02.09.99", 1}, Cmp{"03.00.00.00", 0}, Cmp{"02.03.00.05", 1}}) {
    int a[4], b[4];
    parseVersion(kRklVersion, a);
    parseVersion(c.installed, b);
    EXPECT_EQ(compareVersions(a, b), c.result) << c.installed;
  }
  EXPECT_EQ(VersionFromRealName("libsplinekit.so.2.0"), "2.0");
}

TEST(ReferenceLists, AppendAndRemove) {
  std::string l = "Cubrix\\CurrentVersion";
  // Entries match regardless of case, and 0 reports that nothing was added.
  EXPECT_EQ(appendToRegValue(l, "cubrix\\currentversion"), 0);
  EXPECT_EQ(appendToRegValue(l, "Othrix\\CurrentVersion"), 1);
  EXPECT_EQ(l, "Cubrix\\CurrentVersion;Othrix\\CurrentVersion");
  // Here the result tells whether entries remain: 1 while Othrix is still listed, 0 once the list
  // is empty.
  EXPECT_EQ(removeFromRegValue(l, "CUBRIX\\CurrentVersion"), 1);
  EXPECT_EQ(l, "Othrix\\CurrentVersion");
  EXPECT_EQ(removeFromRegValue(l, "Othrix\\CurrentVersion"), 0);
  EXPECT_EQ(l, "");
}

TEST(FormatValueTable, Units) {
  struct Row {
    uint64_t v;
    const char* text;
  };
  // A larger unit starts only above its limit, not at it: 1073741824 still reads 1024.00 MB, and
  // one byte more gives 1.00 GB. Likewise 1024 stays in bytes, while 1536 / 1024 gives 1.50 KB.
  for (const Row& r : {Row{1048576, "1024.00 KB"}, Row{1073741824, "1024.00 MB"}, Row{1073741825, "1.00 GB"},
                       Row{1536, "1.50 KB"}, Row{1024, "1024 bytes"}, Row{0, "0 bytes"}})
    EXPECT_EQ(FormatValue(r.v), r.text) << r.v;
}

TEST(DesktopEntries, ExecQuoting) {
  struct Row {
    const char* arg;
    const char* exec;
  };
  // A space, $, double quote or backslash puts the argument in double quotes, the last three with
  // a backslash before them. A percent sign is doubled, since a single one starts a field code in
  // Exec. An empty argument becomes a pair of quotes, or it would vanish from the command.
  for (const Row& r : {Row{"/opt/a/b", "/opt/a/b"}, Row{"/opt/my dir/x", "\"/opt/my dir/x\""},
                       Row{"/a/$HOME", "\"/a/\\$HOME\""}, Row{"/a/100%", "/a/100%%"},
                       Row{"/a/\"q\"", "\"/a/\\\"q\\\"\""}, Row{"/a/b\\c", "\"/a/b\\\\c\""}, Row{"", "\"\""}})
    EXPECT_EQ(EscapeExecArgument(r.arg), r.exec) << r.arg;
}

class EnvFile : public SetupTest {};

TEST_F(EnvFile, PathLineTexts) {
  struct Row {
    const char* old_text;   // nullptr: no old file
    const char* expected;
    int changed;
  };
  // Without a PATH line an export is added at the end; otherwise the folder goes on the existing
  // line, inside its closing quote if there is one. A later line that builds on $PATH inherits the
  // addition and stays as it is, but a later absolute one would discard it and so is extended too.
  // Text from the 0x1A character on, the DOS end-of-file mark, is dropped.
  const Row rows[] = {
      {nullptr, "export PATH=\"$PATH:/q/bin\"\n", 1},
      {"echo hi\n", "echo hi\nexport PATH=\"$PATH:/q/bin\"\n", 1},
      {"SET PATH=/usr/bin\n", "SET PATH=/usr/bin:/q/bin\n", 1},
      {"export PATH=\"/usr/bin\"\n", "export PATH=\"/usr/bin:/q/bin\"\n", 1},
      {"PATH=/a\nPATH=$PATH:/b\n", "PATH=/a:/q/bin\nPATH=$PATH:/b\n", 1},
      {"PATH=/a\nPATH=/c\n", "PATH=/a:/q/bin\nPATH=/c:/q/bin\n", 1},
      {"PATH=/a:/q/bin\n", "PATH=/a:/q/bin\n", 0},
      {"PATH=/a\n\x1a" "PATH=/z\n", "PATH=/a:/q/bin\n", 1},
  };
  for (const Row& r : rows) {
    const fs::path old_file = tmp_ / "old.sh", new_file = tmp_ / "new.sh";
    if (r.old_text) write(old_file, r.old_text);
    int changed = -1;
    // The folder is passed with a trailing slash, yet the expected lines have none. Starting
    // changed at -1 shows that the routine sets it even when it reports 0.
    ASSERT_EQ(TSDKAppendToAEPathEx(&changed, r.old_text ? old_file.string() : "", new_file.string(), "/q/bin/"), 1);
    EXPECT_EQ(read(new_file), r.expected) << (r.old_text ? r.old_text : "(none)");
    EXPECT_EQ(changed, r.changed);
  }
  // Too large an old file is refused.
  write(tmp_ / "big.sh", std::string(327600, '#'));
  EXPECT_EQ(TSDKAppendToAEPath((tmp_ / "big.sh").string(), (tmp_ / "n.sh").string(), "/q"), 0);
}

TEST_F(EnvFile, LineRoutines) {
  bool echo = false;
  // The result is the offset where the value starts: in "@path=c:\dos" the c is at 6. The 99
  // stands for no match and equals no expected offset.
  EXPECT_EQ(WszFindPath(L"@path=c:\\dos", &echo).value_or(99), 6u);
  EXPECT_TRUE(echo);
  EXPECT_EQ(WszFindPath(L"set  path = /x", &echo).value_or(99), 12u);
  EXPECT_FALSE(WszFindPath(L"pathology", &echo));
  EXPECT_TRUE(WszFindDirInPath(L"/q/BIN", L"/a:/q/bin"));
  // Whole entries are compared, so /q does not match /q/bin, though the case of letters is ignored
  // above.
  EXPECT_FALSE(WszFindDirInPath(L"/q", L"/a:/q/bin"));
  EXPECT_TRUE(FPathRefInPath(L"%Path%;x"));
  EXPECT_TRUE(FPathRefInPath(L"$PATH:x"));
  EXPECT_TRUE(FWinInLine(L"c:\\windows\\WIN.COM"));
  EXPECT_EQ(cbLineLength(L"abc\r\ndef"), 3u);
}

TEST_F(EnvFile, BackupNames) {
  const std::string f = (tmp_ / "quandor.sh").string();
  EXPECT_EQ(EnvironmentBackupName(f), f + ".000");
  // Takes all the names from .000 to .999.
  for (int i = 0; i < 1000; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, ".%03d", i);
    write(f + b, "");
  }
  // All taken: no name (the file is then not replaced, rather than the
  // last backup overwritten).
  EXPECT_EQ(EnvironmentBackupName(f), "");
}

TEST_F(SetupTest, ProductRecordAndPrerequisite) {
  g_scope.user = true;
  TrvnReg r;
  r.Version = "02.00.00.05";
  r.InstallMode = "Standalone";
  // While g_scope.user is set, a record for the machine hive is refused with 0, and the error is
  // left for TSDKGetLastError.
  EXPECT_EQ(TrvnSetRegKey(reg::Hive::LocalMachine, "Cubrix", "CurrentVersion", r), 0);
  EXPECT_EQ(tsdk::TSDKGetLastError(), 87u);
  EXPECT_EQ(TrvnSetRegKey(reg::Hive::CurrentUser, "", "CurrentVersion", r), 0);
  ASSERT_EQ(TrvnSetRegKey(reg::Hive::CurrentUser, "Cubrix", "CurrentVersion", r), 1);
  EXPECT_EQ(CheckPrerequisite("Cubrix", "02.00.00.22"), 3);
  EXPECT_EQ(CheckPrerequisite("Cubrix", "03.00.00.22"), 0);
  EXPECT_EQ(CheckPrerequisite("Cubrix", ""), 1);
  EXPECT_EQ(CheckPrerequisite("Othrix", "02.00"), 0);
  ASSERT_EQ(TrvnSetRegKey(reg::Hive::CurrentUser, "Cubrix", "01.07", r), 1);
  // The record's key is "01.07" and the request "1.7", so versions are matched as numbers and not
  // as text.
  EXPECT_EQ(CheckPrerequisite("Cubrix", "1.7"), 2);
}

TEST_F(SetupTest, ProductListFile) {
  g_scope.user = true;
  szInstallPath = "/opt/q/Cubrix/";
  const fs::path list = tmp_ / "plx.prd";
  setenv("PLXPRD", list.c_str(), 1);
  EXPECT_EQ(UpdatePlxPrd("CBX", "Quandor", "02.00.00.22", 0, 5, "CBXDIR", 0), 0);
  // The trailing slash of szInstallPath is dropped, and only the first two version fields are
  // written.
  EXPECT_EQ(read(list), "CBX /opt/q/Cubrix \"Quandor\" 02.00 5 CBXDIR\n");
  const std::string long_line = "ZZZ " + std::string(400, 'x');
  write(list, long_line + "\nCBX old line\nABC keep\n");
  EXPECT_EQ(UpdatePlxPrd("CBX", "Quandor", "", 7, 2, "V", 0), 0);
  // The old CBX line is replaced by one at the end, other lines keep their order, and the line of
  // over 400 characters comes through uncut. With no version text the number 7 is written instead.
  EXPECT_EQ(read(list), long_line + "\nABC keep\nCBX /opt/q/Cubrix \"Quandor\" 7 2 V\n");
  unsetenv("PLXPRD");
  EXPECT_EQ(UpdatePlxPrd("CBX", "Quandor", "", 7, 2, "V", 0), 1);
  // No temporary file is left beside the list.
  int files = 0;
  // rfind at position 0 tests for a prefix, and each match adds 1. The list itself, plx.prd, has
  // no leading dot and is not counted.
  for (auto& e : fs::directory_iterator(tmp_)) files += e.path().filename().string().rfind(".plx", 0) == 0;
  EXPECT_EQ(files, 0);
}

TEST_F(SetupTest, RasterLibraryVersionTable) {
  struct Row {
    const char* installed;
    int stat;
    bool copied;
  };
  for (const Row& r : {Row{"02.03.00.07", 0, false}, Row{"02.02.09.99", 1, true}, Row{"03.00.00.00", 0, false},
                       Row{nullptr, 2, true}}) {
    // The rows share one fixture, so files and records of the previous pass are cleared first.
    fs::remove_all(tmp_ / "home/.local");
    reg::Key::remove(reg::Hive::CurrentUser, "Software");
    if (r.installed) {
      reg::Key k;
      // Only the record is made, not the library file, so a file found after Deliver must have
      // been copied by it.
      reg::Key::create(reg::Hive::CurrentUser, RklRecordKey(), k);
      k.set_string("Version", r.installed);
      k.set_string("RefList", "Other\\CurrentVersion");
    }
    ASSERT_EQ(Deliver({"--user"}), 0);
    EXPECT_EQ(statRKL, r.stat);
    EXPECT_EQ(fs::exists(Prefix(true) + "/common/librastkit.so"), r.copied) << (r.installed ? r.installed : "none");
    reg::Key k;
    ASSERT_EQ(reg::Key::open(reg::Hive::CurrentUser, RklRecordKey(), k), reg::kOk);
    // The product is added to the reference list even when the installed library is newer and
    // nothing is copied.
    EXPECT_NE(k.get_string("RefList").value_or("").find("Cubrix\\CurrentVersion"), std::string::npos);
    ASSERT_EQ(Remove(Prefix(true) + "/Cubrix/"), 0);
  }
}

TEST_F(SetupTest, SystemLibraryVersionTable) {
  struct Row {
    const char* installed;   // real name already in lib/
    bool replaced;
  };
  for (const Row& r : {Row{"libsplinekit.so.1.9", true}, Row{"libsplinekit.so.2.0", false},
                       Row{"libsplinekit.so.3.1", false}}) {
    fs::remove_all(tmp_ / "home/.local");
    reg::Key::remove(reg::Hive::CurrentUser, "Software");
    const fs::path lib = Prefix(true) + "/lib";
    // The content "old" differs from the shipped "splinekit", so the check below can tell a kept
    // file from a replaced one of the same name.
    write(lib / r.installed, "old");
    ASSERT_EQ(Deliver({"--user"}), 0);
    EXPECT_EQ(read(lib / "libsplinekit.so.2.0") == "splinekit", r.replaced) << r.installed;
    // An older library is deleted under its own real name, as with 1.9, while an equal or newer
    // one stays.
    EXPECT_EQ(fs::exists(lib / r.installed), !r.replaced || std::string(r.installed) == "libsplinekit.so.2.0");
    reg::Key k;
    ASSERT_EQ(reg::Key::open(reg::Hive::CurrentUser, SplineRecordKey(), k), reg::kOk);
    EXPECT_EQ(k.get_string("RefList").value_or(""), "Cubrix\\CurrentVersion");
  }
}

TEST_F(SetupTest, FilesIdentical) {
  write(tmp_ / "a", "x\ny\n");
  write(tmp_ / "b", "x\ny\n");
  // This file is the beginning of a, so a comparison that stopped at the shorter end would wrongly
  // call them equal.
  write(tmp_ / "c", "x\n");
  EXPECT_EQ(files_identical((tmp_ / "a").string(), (tmp_ / "b").string()), 1);
  EXPECT_EQ(files_identical((tmp_ / "a").string(), (tmp_ / "c").string()), 0);
  // A missing file counts as different and gives the same 0.
  EXPECT_EQ(files_identical((tmp_ / "a").string(), (tmp_ / "none").string()), 0);
}

}  // namespace
}  // namespace quandor::setup_test
