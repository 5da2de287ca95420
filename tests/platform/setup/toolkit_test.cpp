// Setup-toolkit services: symbols and lists, the script reader, costing
// and the journal's rollback.
#include "platform/setup/toolkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quandor::setup {
namespace {

namespace fs = std::filesystem;

TEST(Symbols, ListsAreOneBased) {
  ResetSymbols();
  SetSymbolValue("A", "x");
  EXPECT_EQ(GetSymbolValue("A"), "x");
  AddListItem("L", "1");
  AddListItem("L", "2");
  EXPECT_EQ(GetListLength("L"), 2);
  EXPECT_EQ(GetListItem("L", 2), "2");
  EXPECT_EQ(GetListItem("L", 0), "");
  EXPECT_EQ(GetListItem("L", 3), "");
  EXPECT_TRUE(ReplaceListItem("L", 1, "one"));
  EXPECT_FALSE(ReplaceListItem("L", 3, "x"));
  EXPECT_EQ(GetListItem("L", 1), "one");
  EXPECT_EQ(WordSum("CONTINUE"), 146);
  EXPECT_EQ(WordSum("BACK"), 131);
  EXPECT_EQ(WordSum("CANCEL"), 132);
  EXPECT_EQ(WordSum("EXIT"), 157);
  EXPECT_EQ(WordSum("REACTIVATE"), 151);
  EXPECT_EQ(WordSum("BROWSE"), 148);
}

TEST(InfFile, ParsesAndRefuses) {
  InfFile inf;
  std::string error;
  ASSERT_TRUE(ParseInfText("# c\n[A]\nx/y.txt DIR\nz . other\nlink l.so l.so.1 .\n[B]\n", inf, error)) << error;
  ASSERT_EQ(inf.sections["A"].size(), 3u);
  EXPECT_EQ(inf.sections["A"][0].name, "y.txt");
  EXPECT_EQ(inf.sections["A"][1].name, "other");
  EXPECT_TRUE(inf.sections["A"][2].link);
  EXPECT_TRUE(inf.sections["B"].empty());
  for (const char* bad : {"x DIR\n", "[A]\n../x DIR\n", "[A]\n/abs DIR\n", "[A]\nx ../up\n", "[A]\na b c d e\n",
                          "[A\nx y\n", "[A]\nx y a/b\n", "[A]\nlink a/b t .\n"}) {
    EXPECT_FALSE(ParseInfText(bad, inf, error)) << bad;
    EXPECT_NE(error.find("setup.inf line"), std::string::npos);
  }
}

class JournalTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quandor-journal-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    seam::reset();
  }
  void TearDown() override {
    seam::reset();
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(JournalTest, RollbackRestoresEverything) {
  std::ofstream(root_ / "old.txt") << "old";
  reg::Key k;
  reg::Key::create(reg::Hive::CurrentUser, "Software\\X", k);
  k.set_string("Keep", "before");
  Journal j;
  std::string error;
  ASSERT_TRUE(j.open((root_ / "j.journal").string(), error)) << error;
  ASSERT_TRUE(j.make_dirs((root_ / "a/b/c").string()));
  ASSERT_TRUE(j.write_file((root_ / "a/b/c/f").string(), "data", 0640));
  ASSERT_TRUE(j.write_file((root_ / "old.txt").string(), "new", 0644));
  ASSERT_TRUE(j.make_link((root_ / "a/l").string(), "b"));
  reg::Value v;
  v.type = reg::Type::String;
  v.data = {'n', 0};
  ASSERT_TRUE(j.set_reg_value(reg::Hive::CurrentUser, "Software\\X", "Keep", v));
  ASSERT_TRUE(j.set_reg_value(reg::Hive::CurrentUser, "Software\\X\\Y\\Z", "New", v));
  EXPECT_EQ(fs::status(root_ / "a/b/c/f").permissions() & fs::perms::all, fs::perms(0640));
  // The journal on disk holds every step already.
  std::vector<JournalEntry> on_disk;
  ASSERT_TRUE(Journal::read((root_ / "j.journal").string(), on_disk));
  EXPECT_EQ(on_disk.size(), j.entries().size());
  j.rollback();
  EXPECT_FALSE(fs::exists(root_ / "a"));
  EXPECT_FALSE(fs::exists(root_ / "j.journal"));
  std::ifstream f(root_ / "old.txt");
  std::string s;
  f >> s;
  EXPECT_EQ(s, "old");
  EXPECT_EQ(k.get_string("Keep").value_or(""), "before");
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\X\\Y", k), reg::kNotFound);
  // Nothing but the original file is left.
  int n = 0;
  for (auto& e : fs::directory_iterator(root_)) n += e.exists();
  EXPECT_EQ(n, 1);
}

TEST_F(JournalTest, CommitMovesJournalAndDropsBackups) {
  std::ofstream(root_ / "old.txt") << "old";
  Journal j;
  std::string error;
  ASSERT_TRUE(j.open((root_ / "j.journal").string(), error));
  ASSERT_TRUE(j.write_file((root_ / "old.txt").string(), "new", 0644));
  ASSERT_TRUE(j.commit((root_ / "MANIFEST.TXT").string()));
  EXPECT_TRUE(fs::exists(root_ / "MANIFEST.TXT"));
  EXPECT_FALSE(fs::exists(root_ / "old.txt.deliver-old"));
  Journal again;
  EXPECT_TRUE(again.open((root_ / "k.journal").string(), error));
  EXPECT_FALSE(Journal().open((root_ / "k.journal").string(), error)) << "a journal is never reused";
}

TEST_F(JournalTest, SeamFailsTheNthOperation) {
  Journal j;
  std::string error;
  ASSERT_TRUE(j.open("", error));
  seam::fail_operation_at(2);
  EXPECT_TRUE(j.make_dirs((root_ / "x").string()));
  EXPECT_FALSE(j.write_file((root_ / "x/f").string(), "d", 0644));
  EXPECT_FALSE(fs::exists(root_ / "x/f"));
  j.rollback();
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

TEST_F(JournalTest, ValueEncoding) {
  reg::Value v;
  v.type = reg::Type::Dword;
  v.data = {1, 2, 3, 4};
  auto back = decode_value(encode_value(v));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, v.data);
  EXPECT_FALSE(decode_value("9:00"));
  EXPECT_FALSE(decode_value("1:0"));
  EXPECT_FALSE(decode_value("1:zz"));
}

TEST_F(JournalTest, CostingAndFreeSpace) {
  InfFile inf;
  std::string error;
  std::ofstream(root_ / "f1") << std::string(5000, 'x');
  std::ofstream(root_ / "sinf") << "[S]\nf1 .\n";
  ASSERT_TRUE(ReadInfFile((root_ / "sinf").string(), error)) << error;
  SetPrefixForDrives((root_ / "prefix").string());
  ResetSymbols();
  for (int i = 0; i < 26; ++i) AddListItem("Extra", "0");
  ClearCopyList();
  ASSERT_TRUE(AddSectionFilesToCopyList("S", root_.string(), (root_ / "prefix/dest").string()));
  EXPECT_FALSE(AddSectionFilesToCopyList("None", root_.string(), root_.string()));
  seam::set_free_bytes(uint64_t{1} << 40);
  EXPECT_EQ(GetCopyListCost("Extra", "Needs"), 0u);
  EXPECT_EQ(GetListItem("Needs", 3), "8192");
  seam::set_free_bytes(1000);
  EXPECT_EQ(GetCopyListCost("Extra", "Needs"), 8192u - 1000u);
  EXPECT_EQ(GetFreeSpaceForDrive(3), 1000u);
  seam::set_free_bytes(std::nullopt);
  EXPECT_GT(GetFreeSpaceForPath("/tmp"), 0u);
  EXPECT_TRUE(FValidDir("/a/b"));
  for (const char* bad : {"", "a/b", "/a/../b", "/a/./b", "/a\n"}) EXPECT_FALSE(FValidDir(bad)) << bad;
}

}  // namespace
}  // namespace quandor::setup

namespace quandor::setup {
namespace {

TEST(Services, VersionsRegistryAndRestart) {
  EXPECT_EQ(GetVersionOfFile("/x/libsplinekit.so.2.31"), "2.31");
  EXPECT_EQ(GetVersionOfFile("/x/libsplinekit.so"), "");
  EXPECT_EQ(GetVersionNthField("2.31.0.7", 2), 31);
  EXPECT_EQ(GetVersionNthField("2.31", 4), 0);
  EXPECT_EQ(SzCatStr("a", "b"), "ab");
  EXPECT_EQ(DoesRegKeyExistEx(reg::Hive::CurrentUser, "Software\\Svc"), 0);
  reg::Value v;
  v.type = reg::Type::String;
  v.data = {'x', 0};
  EXPECT_EQ(SetRegKeyValueEx(reg::Hive::CurrentUser, "Software\\Svc", "V", v), 0);
  EXPECT_EQ(CreateRegKeyValueEx(reg::Hive::CurrentUser, "Software\\Svc", "V", v), 1);
  EXPECT_EQ(GetRegKeyValueEx(reg::Hive::CurrentUser, "Software\\Svc", "V")->data, v.data);
  EXPECT_TRUE(RestartListEmpty());
  EXPECT_EQ(InitSetupToolkit("x"), 1);
  SetTitle("Quandor");
  EXPECT_EQ(GetSymbolValue("STF_TITLE"), "Quandor");
  EndSetupToolkit();
}

}  // namespace
}  // namespace quandor::setup
