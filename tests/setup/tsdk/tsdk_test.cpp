// The setup utility library: string lists, command-line splitting, path
// shortening, formatting, deletion and registry helpers.
#include "setup/tsdk/tsdk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quandor::tsdk {
namespace {

namespace fs = std::filesystem;

// Checks the list helpers with ';' as separator, together with the small quoting and joining
// helpers. The results come back as strings, and the out parameters say whether, or how often,
// something changed.
TEST(StringLists, AppendRemoveQuote) {
  struct Append {
    const char* list;
    const char* item;
    bool cs;
    const char* out;
    int added;
  };
  // With case ignored, "b" is already in "A;B" and nothing is added; with case respected, the list
  // becomes "A;B;b".
  for (const Append& a : {Append{"", "A", false, "A", 1}, Append{"A;B", "b", false, "A;B", 0},
                          Append{"A;B", "b", true, "A;B;b", 1}, Append{"A", "C", false, "A;C", 1}}) {
    // Starts at -1, a value no row expects, so a call that leaves the result unset fails the
    // check. The later -1 values serve the same purpose.
    int added = -1;
    EXPECT_EQ(TSDKAppendStringA(&added, a.list, a.item, ';', a.cs), a.out) << a.list << " + " << a.item;
    EXPECT_EQ(added, a.added);
  }
  struct Remove {
    const char* list;
    const char* item;
    const char* out;
    int removed;
  };
  // Removing "A" from "A;;B;A" takes both matches and also drops the empty item, leaving "B". The
  // result is still 1: it is a flag, not a count.
  for (const Remove& r : {Remove{"A;;B;A", "A", "B", 1}, Remove{"A;B", "C", "A;B", 0}, Remove{"a;B", "A", "B", 1},
                          Remove{"", "A", "", 0}}) {
    int removed = -1;
    EXPECT_EQ(TSDKRemoveStringA(&removed, r.list, r.item, ';', false), r.out) << r.list;
    EXPECT_EQ(removed, r.removed);
  }
  int n = 0;
  // Here the out parameter is a real count: three separators are removed, including both of the
  // adjacent pair.
  EXPECT_EQ(TSDKRemoveCharA("a;b;;c", ';', &n), "abc");
  EXPECT_EQ(n, 3);
  EXPECT_EQ(TSDKQuoteStringA("a b"), "\"a b\"");
  EXPECT_EQ(TSDKQuoteStringA("ab"), "ab");
  // An empty path stays empty, because adding a separator would turn it into the root folder.
  EXPECT_EQ(TSDKAppendSeparatorA("", '/'), "");
  EXPECT_EQ(TSDKAppendSeparatorA("a/", '/'), "a/");
  EXPECT_EQ(TSDKAppendSeparatorA("a", '/'), "a/");
  // Only one trailing separator is taken off, so "a//" keeps the other.
  EXPECT_EQ(TSDKRemoveSeparatorA("a//", '/'), "a/");
  EXPECT_EQ(TSDKStrCatN({"a", "b", "c"}), "abc");
  EXPECT_EQ(TSDKGetMultiString(TSDKGetWideString("abc")), "abc");
}

// Arguments split at spaces and tabs outside quotes. The quotes stay in the argument, even in the
// middle of a word, and an unclosed quote runs to the end of the line. Blank lines succeed with a
// count of 0.
TEST(ParseLine, Table) {
  struct Row {
    const wchar_t* line;
    std::vector<std::wstring> args;
  };
  const Row rows[] = {{L"", {}},
                      {L"   ", {}},
                      {L"remove", {L"remove"}},
                      {L"  remove  -s ", {L"remove", L"-s"}},
                      {L"a \"b c\" d", {L"a", L"\"b c\"", L"d"}},
                      {L"x\"y z\"w v", {L"x\"y z\"w", L"v"}},
                      {L"a \"open", {L"a", L"\"open"}},
                      {L"a\tb", {L"a", L"b"}}};
  for (const Row& r : rows) {
    std::wstring line = r.line;
    int count = -1;
    std::vector<std::wstring> args;
    EXPECT_EQ(TSDKParseLineW(&line, &count, &args), 1);
    EXPECT_EQ(count, static_cast<int>(r.args.size()));
    EXPECT_EQ(args, r.args);
  }
  int count = 0;
  // A null line is an error, unlike an empty one: the call returns 0 and sets the last error.
  EXPECT_EQ(TSDKParseLineW(nullptr, &count, nullptr), 0);
  EXPECT_EQ(TSDKGetLastError(), kErrorInvalidParameter);
}

// A path that fits is left alone; the first path has 19 characters, so width 19 still counts as
// fitting. A longer one keeps its start and end around "...", and the result must not exceed the
// width.
TEST(ChopDir, Table) {
  struct Row {
    const char* path;
    int width;
    const char* out;
  };
  const Row rows[] = {
      {"/opt/torvane/Cubrix", 40, "/opt/torvane/Cubrix"},   // fits: unchanged
      {"/opt/torvane/Cubrix", 19, "/opt/torvane/Cubrix"},
      {"/home/user/.local/opt/torvane/Cubrix", 20, "/ho.../torvane/Cubrix"},
      {"/home/user/.local/opt/torvane/Cubrix", 7, ""},
      {"/abcdefghijklmnop", 10, "/ab...nop"},
      {"/a/b/c/d/e/f", 3, "e/f"},                           // below 7: the tail
      {"/a/b/c/d/e/f", 0, ""},
      {"/a/b/c/d/e/f", -4, ""},
  };
  for (const Row& r : rows) {
    std::string p = r.path;
    TSDKChopDir(p, r.width);
    // The width is raised to 0 before the cast; -4 would otherwise become a huge unsigned number
    // and every path would seem to fit.
    EXPECT_LE(p.size(), static_cast<size_t>(std::max(r.width, 0))) << r.path << " " << r.width;
    if (std::string(r.path).size() <= static_cast<size_t>(std::max(r.width, 0))) {
      EXPECT_EQ(p, r.path);
    }
    // Below 7 there is no room for the dotted form, so the exact result is compared: width 3
    // leaves "e/f", and zero or less leaves nothing.
    if (r.width < 7) {
      EXPECT_EQ(p, r.out);
    }
    if (r.width >= 7 && std::string(r.path).size() > static_cast<size_t>(r.width)) {
      EXPECT_EQ(p.substr(3, 3), "...") << p;
      EXPECT_EQ(p.substr(0, 3), std::string(r.path).substr(0, 3));
      // The end of the path is kept (when there is room for it).
      if (r.width >= 10) {
        // Three leading characters and three dots use 6, so width 10 leaves 4, enough for the last
        // three characters of the path. At width 7 only one would be left, so the end is not
        // checked there.
        EXPECT_EQ(p.substr(p.size() - 3), std::string(r.path).substr(std::string(r.path).size() - 3)) << p;
      }
    }
  }
}

// Inserts are numbered from 1 and work with or without the "!s!" part. "%n" gives a line break,
// "%%" a percent sign, and a number with no matching insert gives empty text.
TEST(Format, Inserts) {
  EXPECT_EQ(TSDKFormatString("a %1!s! b%n%2", {"x", "y"}), "a x b\ny");
  EXPECT_EQ(TSDKFormatString("100%% %3!s!", {"x"}), "100% ");
}

TEST(Files, DeleteTreeNeverFollowsLinks) {
  char tmpl[] = "/tmp/quandor-tsdk-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "keep");
  std::ofstream(root / "keep/precious") << "x";
  fs::create_directories(root / "tree/sub");
  std::ofstream(root / "tree/sub/f") << "x";
  std::ofstream(root / "tree/ro") << "x";
  ::chmod((root / "tree/ro").c_str(), 0444);
  // The link points outside the tree. Following it during the deletion would destroy
  // keep/precious, which is checked below.
  fs::create_directory_symlink(root / "keep", root / "tree/link");
  int dirs = -1, files = -1;
  EXPECT_EQ(TSDKDirFilesExist((root / "tree").string(), &dirs, &files), 1);
  // Only "sub" counts as a folder; the link to a folder does not.
  EXPECT_EQ(dirs, 1);
  EXPECT_EQ(files, 2);
  EXPECT_EQ(TSDKDeleteDirectory((root / "tree").string()), 1);
  EXPECT_FALSE(fs::exists(root / "tree"));
  EXPECT_TRUE(fs::exists(root / "keep/precious"));
  // A missing file and a missing folder both return 0 but set different errors, so callers can
  // tell them apart.
  EXPECT_EQ(TSDKDeleteFile((root / "none").string(), true), 0);
  EXPECT_EQ(TSDKGetLastError(), kErrorFileNotFound);
  EXPECT_EQ(TSDKDeleteDirectory((root / "none").string()), 0);
  EXPECT_EQ(TSDKGetLastError(), kErrorPathNotFound);
  // The call creates the file as well as naming it, which reserves the name: a second call with
  // the same prefix has to give another.
  std::string t = TSDKGetTempFileName(root.string(), "tst");
  EXPECT_TRUE(fs::exists(t));
  EXPECT_NE(TSDKGetTempFileName(root.string(), "tst"), t);
  fs::remove_all(root);
}

TEST(Registry, DeleteNestedKeysAndValues) {
  reg::Key k;
  ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, "Software\\T\\A\\B\\C", k), reg::kOk);
  reg::Value v;
  v.type = reg::Type::String;
  // String data carries its terminating zero, which the query below leaves out of the text it
  // returns.
  v.data = {'x', 0};
  EXPECT_EQ(TSDKSetRegValue(reg::Hive::CurrentUser, "Software\\T\\A", "V", v), 1);
  reg::Type t;
  EXPECT_EQ(TSDKQueryRegValue(reg::Hive::CurrentUser, "Software\\T\\A", "V", &t).value_or(""), "x");
  int subkeys = -1, values = -1;
  EXPECT_EQ(TSDKKeyValuesExist(reg::Hive::CurrentUser, "Software\\T\\A", &subkeys, &values), 1);
  // Only B is counted, not C below it: the count covers direct subkeys.
  EXPECT_EQ(subkeys, 1);
  EXPECT_EQ(values, 1);
  // Deletes A with everything nested in it. Repeating the call finds no key, returns 0 and sets
  // the error.
  EXPECT_EQ(TSDKDeleteRegKey(reg::Hive::CurrentUser, "Software\\T", "A"), 1);
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, "Software\\T\\A\\B", k), reg::kNotFound);
  EXPECT_EQ(TSDKDeleteRegKey(reg::Hive::CurrentUser, "Software\\T", "A"), 0);
  EXPECT_EQ(TSDKGetLastError(), kErrorFileNotFound);
}

TEST(Platform, CodeAndRights) {
  EXPECT_EQ(TSDKGetPlatform(), 6);
  EXPECT_EQ(TSDKCheckForAdministrator("/tmp/some/new/folder"), 1);
  // The refusal is process-wide and lasts until it is switched off, so the last line restores it
  // for later tests.
  TSDKSetRightsRefusedForTest(true);
  EXPECT_EQ(TSDKCheckForAdministrator("/tmp"), 0);
  EXPECT_EQ(TSDKGetLastError(), kErrorPrivilegeNotHeld);
  TSDKSetRightsRefusedForTest(false);
}

}  // namespace
}  // namespace quandor::tsdk

namespace quandor::tsdk {
namespace {

// Section and key names match without regard to case, and the spaces around "=" are not part of
// the value.
TEST(Profiles, SectionsAndValues) {
  char tmpl[] = "/tmp/quandor-ini-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(tmpl) << "[Common]\nCommon = /opt/torvane/common/\nEmpty=\n[none]\n";
  size_t size = 0;
  EXPECT_EQ(TSDKGetPrivateProfileStr("common", "COMMON", tmpl, &size).value_or(""), "/opt/torvane/common/");
  // The path has 20 characters; the size also counts a terminating zero.
  EXPECT_EQ(size, 21u);
  // A key with nothing after "=" is reported like a failure, with no value and an error set.
  EXPECT_FALSE(TSDKGetPrivateProfileStr("Common", "Empty", tmpl, &size));
  EXPECT_EQ(TSDKGetLastError(), kErrorInvalidParameter);
  auto sec = TSDKGetPrivateProfileSec("Common", tmpl, &size);
  ASSERT_TRUE(sec);
  // Two entry lines plus a closing empty string. A section without lines gives no list at all.
  EXPECT_EQ(sec->size(), 3u);
  EXPECT_EQ(sec->back(), "");
  EXPECT_FALSE(TSDKGetPrivateProfileSec("none", tmpl, &size));
  EXPECT_FALSE(TSDKGetPrivateProfileStr("Common", "Common", "/nonexistent/x.ini", &size));
  EXPECT_EQ(TSDKGetLastError(), kErrorFileNotFound);
  std::remove(tmpl);
}

TEST(Names, FoldersAndWindows) {
  EXPECT_FALSE(TSDKGetDirectory(3, "/p"));
  EXPECT_EQ(TSDKGetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(TSDKGetDirectory(1, "/p").value_or(""), "/p/lib/");
  size_t part = 0;
  EXPECT_EQ(TSDKGetFullPathName("/a/b/../c.txt", &part), "/a/c.txt");
  // The offset of the last component in the resolved path: in "/a/c.txt" the name starts at index
  // 3.
  EXPECT_EQ(part, 3u);
  EXPECT_EQ(TSDKGetShortPathName("/a b/c"), "/a b/c");
  EXPECT_FALSE(TSDKLoadString(nullptr, 10010));
  EXPECT_EQ(TSDKGetLastError(), kErrorNotEnoughMemory);
  int child[4] = {0, 0, 100, 50};
  // The array holds x, y, width and height. Centring gives (300 - 100) / 2 = 100 and (150 - 50) /
  // 2 = 50. A second call returns 0 because the position is already right.
  EXPECT_EQ(TSDKCenterWindow(300, 150, child), 1);
  EXPECT_EQ(child[0], 100);
  EXPECT_EQ(child[1], 50);
  EXPECT_EQ(TSDKCenterWindow(300, 150, child), 0);
  // Larger than the parent: (300 - 400) / 2 would be -50, so the position is held at 0 and the top
  // left corner stays visible.
  int big[4] = {5, 5, 400, 400};
  TSDKCenterWindow(300, 150, big);
  EXPECT_EQ(big[0], 0);
  EXPECT_EQ(big[1], 0);
}

}  // namespace
}  // namespace quandor::tsdk
