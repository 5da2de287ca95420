// Setup-toolkit services: symbols and lists, the script reader, costing,
// the journal's rollback and the fence that keeps removals inside the
// installation's folders.
#include "platform/setup/toolkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quandor::setup {
namespace {

namespace fs = std::filesystem;

// Values and lists share one global symbol table, so the test clears it first. List positions run
// from 1 to the length; reading outside that range gives an empty string, and replacing there
// returns false and adds nothing.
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
  // The expected sums match the character codes of the first two letters: C is 67 and O is 79,
  // which gives 146. The rest of the word does not count, so BACK gives 66 + 65 = 131.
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
  // Covers the line forms: a source and a folder, the same with a third word that sets the target
  // name, and a link with its name, target and folder. Without a third word the name is the last
  // part of the source path, so x/y.txt becomes y.txt.
  ASSERT_TRUE(ParseInfText("# c\n[A]\nx/y.txt DIR\nz . other\nlink l.so l.so.1 .\n[B]\n", inf, error)) << error;
  ASSERT_EQ(inf.sections["A"].size(), 3u);
  EXPECT_EQ(inf.sections["A"][0].name, "y.txt");
  EXPECT_EQ(inf.sections["A"][1].name, "other");
  EXPECT_TRUE(inf.sections["A"][2].link);
  EXPECT_TRUE(inf.sections["B"].empty());
  // In order: an entry before any section, a source that climbs out, an absolute source, a folder
  // that climbs out, too many words, an unclosed section header, and a slash in a target name and
  // in a link name.
  for (const char* bad : {"x DIR\n", "[A]\n../x DIR\n", "[A]\n/abs DIR\n", "[A]\nx ../up\n", "[A]\na b c d e\n",
                          "[A\nx y\n", "[A]\nx y a/b\n", "[A]\nlink a/b t .\n"}) {
    EXPECT_FALSE(ParseInfText(bad, inf, error)) << bad;
    EXPECT_NE(error.find("setup.inf line"), std::string::npos);
  }
}

// Gives each test an empty folder and a registry inside it, so journal steps touch neither real
// files nor the user's registry.
class JournalTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quandor-journal-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    seam::reset();
    // The registry of these tests lives in their folder.
    if (const char* r = std::getenv("QUANDOR_REGISTRY_ROOT")) saved_registry_ = r;
    setenv("QUANDOR_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    // The seam's settings are global; a forced failure or a faked free space left behind would
    // reach the next test.
    seam::reset();
    // An empty saved value stands for a variable that was not set, so it is removed again instead
    // of being set to nothing.
    if (saved_registry_.empty()) unsetenv("QUANDOR_REGISTRY_ROOT");
    else setenv("QUANDOR_REGISTRY_ROOT", saved_registry_.c_str(), 1);
    fs::remove_all(root_);
  }
  // A fence around the whole test folder.
  PathFence everything() const {
    PathFence f;
    f.allow(root_.string());
    return f;
  }
  fs::path root_;
  // The value of QUANDOR_REGISTRY_ROOT before the test, put back by TearDown.
  std::string saved_registry_;
};

// Makes one change of each sort: new folders, a new file, an overwritten file, a link, a replaced
// registry value and a value under new keys. After the rollback the disk and the registry must
// look as they did before.
TEST_F(JournalTest, RollbackRestoresEverything) {
  std::ofstream(root_ / "old.txt") << "old";
  reg::Key k;
  reg::Key::create(reg::Hive::CurrentUser, "Software\\X", k);
  k.set_string("Keep", "before");
  Journal j;
  std::string error;
  ASSERT_TRUE(j.open((root_ / "j.journal").string(), error)) << error;
  // The fence limits what the rollback may remove, so it has to cover each path the steps below
  // create.
  j.set_fence(everything());
  ASSERT_TRUE(j.make_dirs((root_ / "a/b/c").string()));
  ASSERT_TRUE(j.write_file((root_ / "a/b/c/f").string(), "data", 0640));
  // This file exists already, so the journal must keep its old content for the rollback to bring
  // back.
  ASSERT_TRUE(j.write_file((root_ / "old.txt").string(), "new", 0644));
  ASSERT_TRUE(j.make_link((root_ / "a/l").string(), "b"));
  reg::Value v;
  v.type = reg::Type::String;
  v.data = {'n', 0};
  ASSERT_TRUE(j.set_reg_value(reg::Hive::CurrentUser, "Software\\X", "Keep", v));
  // Neither Y nor Z exists yet; both are created for the value, and the rollback has to take them
  // away too.
  ASSERT_TRUE(j.set_reg_value(reg::Hive::CurrentUser, "Software\\X\\Y\\Z", "New", v));
  EXPECT_EQ(fs::status(root_ / "a/b/c/f").permissions() & fs::perms::all, fs::perms(0640));
  // The journal on disk holds every step already.
  std::vector<JournalEntry> on_disk;
  ASSERT_TRUE(Journal::read((root_ / "j.journal").string(), on_disk));
  // Reading the file while the journal is still open shows that steps are written as they happen,
  // so another process could undo them after a crash.
  EXPECT_EQ(on_disk.size(), j.entries().size());
  j.rollback();
  EXPECT_FALSE(fs::exists(root_ / "a"));
  EXPECT_FALSE(fs::exists(root_ / "j.journal"));
  std::ifstream f(root_ / "old.txt");
  std::string s;
  f >> s;
  EXPECT_EQ(s, "old");
  EXPECT_EQ(k.get_string("Keep").value_or(""), "before");
  // The keys made for the value are gone as well, not just the value. The handle k is reused here,
  // which is why "Keep" is read before this line.
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\X\\Y", k), reg::kNotFound);
  // Nothing but the original file and the registry's folder is left.
  int n = 0;
  for (auto& e : fs::directory_iterator(root_)) n += e.exists();
  // The two are old.txt and the registry folder; a third entry would be a leftover backup, link or
  // journal.
  EXPECT_EQ(n, 2);
}

// A commit ends the journal the other way: its file becomes the manifest and the backup beside the
// overwritten file is deleted, since no rollback will need it.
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
  // The journal above still has this path open, so a new one is refused there.
  EXPECT_FALSE(Journal().open((root_ / "k.journal").string(), error)) << "a journal is never reused";
}

TEST_F(JournalTest, SeamFailsTheNthOperation) {
  Journal j;
  std::string error;
  // An empty path is accepted, and the rollback below still works from the entries held in memory.
  ASSERT_TRUE(j.open("", error));
  j.set_fence(everything());
  // Counting starts at 1: make_dirs is the first operation and succeeds, write_file is the second
  // and fails.
  seam::fail_operation_at(2);
  EXPECT_TRUE(j.make_dirs((root_ / "x").string()));
  EXPECT_FALSE(j.write_file((root_ / "x/f").string(), "d", 0644));
  EXPECT_FALSE(fs::exists(root_ / "x/f"));
  // The failed write left no file, so folder x is empty and the rollback can remove it.
  j.rollback();
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

// "path type [-> target]" of everything below a folder, to see that a
// fence left it alone.
std::string tree(const fs::path& root) {
  std::string out;
  // An error ends the walk instead of throwing, so a folder that cannot be read gives a shorter
  // listing.
  std::error_code ec;
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // symlink_status looks at the link itself; status would follow it and report the type of its
    // target.
    const auto st = fs::symlink_status(it->path());
    std::string l = it->path().lexically_relative(root).string() + (fs::is_symlink(st) ? " l" : fs::is_directory(st) ? " d" : " f");
    if (fs::is_symlink(st)) l += " -> " + fs::read_symlink(it->path()).string();
    lines.push_back(l);
  }
  // Directory order is unspecified, so the lines are sorted to make two listings comparable.
  std::sort(lines.begin(), lines.end());
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Adds a small installation with links that lead out of it, and a fence with one rule of each
// sort: a whole folder, a folder limited to a name prefix, and a folder that was made on the way.
class FenceTest : public JournalTest {
 protected:
  void SetUp() override {
    // The base sets root_, on which the paths below depend.
    JournalTest::SetUp();
    // inst: the installation's folder; apps: a shared folder where only
    // names beginning "quandor-x-" are ours; made/a/b: folders made for a
    // store; outside: someone else's files.
    for (const char* f : {"inst/sub/f", "inst/g", "apps/quandor-x-a.desktop", "apps/other.desktop", "outside/victim",
                          "outside/sub/f", "outside/g"})
      write(f);
    fs::create_directories(root_ / "made/a/b");
    fs::create_directories(root_ / "outside/empty");
    // This link and the next sit inside the fence but point outside it, so a removal that followed
    // them would hit files that are not ours.
    fs::create_directory_symlink(root_ / "outside", root_ / "inst/linkdir");
    fs::create_directory_symlink(root_ / "outside/sub", root_ / "inst/sublink");
    fence_.allow((root_ / "inst").string());
    fence_.allow((root_ / "apps").string(), {"quandor-x-"});
    fence_.allow_made_folder((root_ / "made/a/b").string());
  }
  void write(const std::string& relative) {
    fs::create_directories((root_ / relative).parent_path());
    // Each file contains its own relative path, so the files differ in content.
    std::ofstream(root_ / relative) << relative;
  }
  std::string p(const std::string& relative) const { return (root_ / relative).string(); }
  PathFence fence_;
};

// The rows run in order on one tree, and later rows rely on earlier ones: inst/sub/f is removed,
// then reported missing, and only then is inst/sub empty enough to go. Likewise made/a/b must go
// before made/a, and paths through the links are tried before the links themselves are removed.
TEST_F(FenceTest, RemovesOnlyInsideAndNeverThroughLinks) {
  using O = PathFence::Outcome;
  const std::string outside = tree(root_ / "outside");
  struct Row {
    std::string path;
    // Chooses remove_folder over remove_file.
    bool folder;
    O outcome;
  };
  const Row rows[] = {
      {p("outside/victim"), false, O::kRefused},                   // absolute, elsewhere
      {p("inst/../outside/victim"), false, O::kRefused},           // climbs out
      {p("inst/./g"), false, O::kRefused},                         // not plain
      {"inst/g", false, O::kRefused},                              // relative
      {p("inst/linkdir/victim"), false, O::kRefused},              // a link on the way
      {p("inst/linkdir/sub/f"), false, O::kRefused},
      {p("inst/sublink/f"), false, O::kRefused},
      {p("apps/other.desktop"), false, O::kRefused},               // not our name
      {p("inst"), false, O::kRefused},                             // the fence folder is no file
      {"/", true, O::kRefused},
      {p("outside/empty"), true, O::kRefused},                     // someone else's empty folder
      {p("inst/linkdir/empty"), true, O::kRefused},
      {p("inst/sub/f"), false, O::kDone},
      {p("inst/sub/f"), false, O::kMissing},
      {p("inst//g"), false, O::kDone},
      {p("apps/quandor-x-a.desktop"), false, O::kDone},
      {p("inst/sublink"), false, O::kDone},                        // the link itself
      {p("inst/linkdir"), true, O::kDone},                         // a link in place of a folder
      {p("inst/sub"), true, O::kDone},
      {p("made/a/b"), true, O::kDone},                             // made on the way, empty
      {p("made/a"), true, O::kDone},
      {p("made/a/b/x"), false, O::kRefused},                       // nothing inside a made folder
  };
  for (const Row& r : rows) {
    const auto result = r.folder ? fence_.remove_folder(r.path) : fence_.remove_file(r.path);
    // The outcomes are compared as int so that a failure prints readable numbers.
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(r.outcome)) << r.path << ": " << result.why;
    if (r.outcome == O::kRefused) EXPECT_FALSE(result.why.empty()) << r.path;
    // Checked after each row, so a failure names the path that caused the damage.
    EXPECT_EQ(tree(root_ / "outside"), outside) << r.path;
  }
  EXPECT_TRUE(fs::exists(root_ / "apps/other.desktop"));
  EXPECT_TRUE(fs::exists(root_ / "inst"));
  // A folder that still holds files is not removed.
  write("inst/keep/mine");
  const auto full = fence_.remove_folder(p("inst/keep"));
  EXPECT_EQ(full.outcome, O::kFailed);
  // The fence permits this path, so the outcome is a failure with the system's error and not a
  // refusal.
  EXPECT_EQ(full.error, ENOTEMPTY);
  // A fence folder below its base that was replaced by a link is not
  // followed either.
  fs::create_directories(root_ / "scope");
  fs::create_directory_symlink(root_ / "outside", root_ / "scope/apps");
  PathFence below;
  // The third argument is the base from which the way down is checked, so the link at scope/apps
  // is itself noticed.
  below.allow(p("scope/apps"), {}, p("scope"));
  EXPECT_EQ(below.remove_file(p("scope/apps/victim")).outcome, O::kRefused);
  EXPECT_EQ(below.remove_folder(p("scope/apps/empty")).outcome, O::kRefused);
  EXPECT_EQ(tree(root_ / "outside"), outside);
  // The root of the file system is never a fence folder.
  PathFence all;
  all.allow("/");
  EXPECT_FALSE(all.permits(p("outside/victim")));
}

// The first path is the backup, the second the place it returns to. A backup is accepted only next
// to its target: one outside the fence is refused, and so is inst/sub/f, which lies inside the
// fence but in another folder than inst/h.
TEST_F(FenceTest, RestoreStaysBesideThePath) {
  write("inst/h.deliver-old");
  using O = PathFence::Outcome;
  EXPECT_EQ(fence_.restore(p("outside/victim"), p("inst/h")).outcome, O::kRefused);
  EXPECT_EQ(fence_.restore(p("inst/sub/f"), p("inst/h")).outcome, O::kRefused);
  // Here the backup is fine, but the way to the target leads through a link.
  EXPECT_EQ(fence_.restore(p("inst/h.deliver-old"), p("inst/linkdir/h")).outcome, O::kRefused);
  EXPECT_EQ(fence_.restore(p("inst/h.deliver-old"), p("inst/h")).outcome, O::kDone);
  EXPECT_TRUE(fs::exists(root_ / "inst/h"));
  EXPECT_TRUE(fs::exists(root_ / "outside/victim"));
}

// A journal that names places outside the installation, or reaches them
// through a link put in place of one of its folders, changes nothing there.
TEST_F(FenceTest, RollbackOfAHostileJournalStaysInside) {
  const std::string outside = tree(root_ / "outside");
  // The journal lies inside the fence, so the rollback may delete it when it is done.
  const std::string journal = p("inst/.x.journal");
  {
    // Written by hand in the journal's own format: one step a line, with its fields separated by
    // tabs.
    std::ofstream j(journal);
    for (const std::string& line :
         {"file\tP\t" + p("outside/victim"), "file\tP\t" + p("inst/../outside/g"), "link\tP\t" + p("outside/g"),
          "file\tP\t" + p("inst/linkdir/victim"), "repl\tP\t" + p("outside/g") + "\t" + p("inst/g"),
          "repl\tP\t" + p("inst/g") + "\t" + p("outside/g"), "dir\tP\t" + p("outside/empty"),
          "dir\tS\t" + p("inst/linkdir/empty"), "dir\tP\t" + p("inst/sub"), "file\tP\t" + p("inst/sub/f")})
      j << line << "\n";
  }
  std::vector<JournalEntry> entries;
  ASSERT_TRUE(Journal::read(journal, entries));
  std::vector<std::string> refused;
  Journal::rollback_entries(entries, journal, fence_, &refused);
  EXPECT_EQ(tree(root_ / "outside"), outside);
  // Eight of the ten lines name a path outside, directly, by climbing, through a link or as one
  // side of a replacement. Only the last two, inst/sub and the file in it, are carried out.
  EXPECT_EQ(refused.size(), 8u);
  // The folder is listed before its file, so it can be removed only because the rollback works
  // from the last entry back to the first.
  EXPECT_FALSE(fs::exists(root_ / "inst/sub"));
  EXPECT_TRUE(fs::exists(root_ / "inst/g"));
  EXPECT_FALSE(fs::exists(journal));
}

// The first key written into a hive without a store makes the store; the
// rollback takes the store and the folders made for it away again.
TEST_F(JournalTest, RollbackRemovesTheStoreItMade) {
  // Replaces the root set by the fixture with a path of which neither folder exists yet; TearDown
  // still restores the original value.
  setenv("QUANDOR_REGISTRY_ROOT", (root_ / "config/quandor").c_str(), 1);
  Journal j;
  std::string error;
  ASSERT_TRUE(j.open((root_ / "j.journal").string(), error));
  PathFence f;
  // Lets the rollback remove this folder and the config folder above it once they are empty, but
  // nothing else inside them.
  f.allow_made_folder((root_ / "config/quandor").string());
  j.set_fence(f);
  reg::Value v;
  v.type = reg::Type::String;
  v.data = {'x', 0};
  ASSERT_TRUE(j.set_reg_value(reg::Hive::CurrentUser, "Software\\Torvane", "V", v));
  EXPECT_TRUE(fs::exists(reg::store_path(reg::Hive::CurrentUser)));
  int stores = 0;
  // Each comparison adds 0 or 1, so this counts the entries that record a new store.
  for (const auto& e : j.entries()) stores += e.kind == "store";
  EXPECT_EQ(stores, 1);
  j.rollback();
  EXPECT_FALSE(fs::exists(root_ / "config")) << tree(root_);
  // A store that existed before stays, emptied.
  reg::Key k;
  // Written directly and not through a journal, so the store is already there when the second
  // journal starts and does not belong to it.
  ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, "Software\\Other", k), reg::kOk);
  Journal again;
  ASSERT_TRUE(again.open((root_ / "k.journal").string(), error));
  again.set_fence(f);
  ASSERT_TRUE(again.set_reg_value(reg::Hive::CurrentUser, "Software\\Torvane", "V", v));
  again.rollback();
  EXPECT_TRUE(fs::exists(reg::store_path(reg::Hive::CurrentUser)));
  // The rollback removed its own key and left the one that was there before.
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\Other", k), reg::kOk);
  // The store still holds Software\Other, so it is not empty and the call refuses to remove it.
  EXPECT_EQ(reg::remove_empty_store(reg::Hive::CurrentUser), reg::kInvalid);
}

// A value is kept in the journal as a type, a colon and hex digits, and has to survive the way
// there and back.
TEST_F(JournalTest, ValueEncoding) {
  reg::Value v;
  v.type = reg::Type::Dword;
  v.data = {1, 2, 3, 4};
  auto back = decode_value(encode_value(v));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, v.data);
  // The three refusals are an unknown type, half a byte and characters that are not hex digits.
  EXPECT_FALSE(decode_value("9:00"));
  EXPECT_FALSE(decode_value("1:0"));
  EXPECT_FALSE(decode_value("1:zz"));
}

TEST_F(JournalTest, CostingAndFreeSpace) {
  InfFile inf;
  std::string error;
  std::ofstream(root_ / "f1") << std::string(5000, 'x');
  std::ofstream(root_ / "sinf") << "[S]\nf1 .\n";
  // The sections read here are kept globally; AddSectionFilesToCopyList finds "S" by name further
  // down.
  ASSERT_TRUE(ReadInfFile((root_ / "sinf").string(), error)) << error;
  SetPrefixForDrives((root_ / "prefix").string());
  ResetSymbols();
  // Extra holds one number for each of 26 drives, all zero here, so the cost comes from the copied
  // file alone.
  for (int i = 0; i < 26; ++i) AddListItem("Extra", "0");
  // The copy list is global as well and may still hold files from an earlier test.
  ClearCopyList();
  ASSERT_TRUE(AddSectionFilesToCopyList("S", root_.string(), (root_ / "prefix/dest").string()));
  EXPECT_FALSE(AddSectionFilesToCopyList("None", root_.string(), root_.string()));
  seam::set_free_bytes(uint64_t{1} << 40);
  // With 2^40 bytes free nothing is lacking. The result is the shortfall, not the space needed,
  // which goes into the Needs list.
  EXPECT_EQ(GetCopyListCost("Extra", "Needs"), 0u);
  // The 5000 bytes are rounded up to whole blocks of 4096, so two blocks make 8192. They are
  // charged to drive 3, the third item.
  EXPECT_EQ(GetListItem("Needs", 3), "8192");
  seam::set_free_bytes(1000);
  // Now 1000 bytes are free, so 8192 - 1000 = 7192 are missing.
  EXPECT_EQ(GetCopyListCost("Extra", "Needs"), 8192u - 1000u);
  EXPECT_EQ(GetFreeSpaceForDrive(3), 1000u);
  // Without a set value the real file system is asked again.
  seam::set_free_bytes(std::nullopt);
  EXPECT_GT(GetFreeSpaceForPath("/tmp"), 0u);
  EXPECT_TRUE(FValidDir("/a/b"));
  // A valid folder is absolute, has no "." or ".." part and contains no line break.
  for (const char* bad : {"", "a/b", "/a/../b", "/a/./b", "/a\n"}) EXPECT_FALSE(FValidDir(bad)) << bad;
}

}  // namespace
}  // namespace quandor::setup

namespace quandor::setup {
namespace {

TEST(Services, VersionsRegistryAndRestart) {
  // The version is what follows ".so." in the file name; a name that ends in ".so" has none.
  EXPECT_EQ(GetVersionOfFile("/x/libsplinekit.so.2.31"), "2.31");
  EXPECT_EQ(GetVersionOfFile("/x/libsplinekit.so"), "");
  EXPECT_EQ(GetVersionNthField("2.31.0.7", 2), 31);
  EXPECT_EQ(GetVersionNthField("2.31", 4), 0);
  EXPECT_EQ(SzCatStr("a", "b"), "ab");
  EXPECT_EQ(DoesRegKeyExistEx(reg::Hive::CurrentUser, "Software\\Svc"), 0);
  reg::Value v;
  v.type = reg::Type::String;
  v.data = {'x', 0};
  // Setting a value does not create its key: it returns 0 while the key is missing, and the create
  // call after it returns 1.
  EXPECT_EQ(SetRegKeyValueEx(reg::Hive::CurrentUser, "Software\\Svc", "V", v), 0);
  EXPECT_EQ(CreateRegKeyValueEx(reg::Hive::CurrentUser, "Software\\Svc", "V", v), 1);
  EXPECT_EQ(GetRegKeyValueEx(reg::Hive::CurrentUser, "Software\\Svc", "V")->data, v.data);
  EXPECT_TRUE(RestartListEmpty());
  EXPECT_EQ(InitSetupToolkit("x"), 1);
  SetTitle("Quandor");
  // The title is kept as an ordinary symbol, so scripts can read it by name.
  EXPECT_EQ(GetSymbolValue("STF_TITLE"), "Quandor");
  EndSetupToolkit();
}

}  // namespace
}  // namespace quandor::setup
