/*
 * Checks how a language bundle is picked, by writing small bundles into a scratch directory and
 * reading string 1 of the current one to see which file won. The order under test is the requested
 * id, then its primary language, then a message box and 0x0409. Another test runs the built
 * program as a child process and judges it by exit code and output, and two more parse the
 * language sources and look for clashing mnemonics. The current bundle and the recorded message
 * boxes outlive a test, so the fixture clears them.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/language_library.h"
#include "platform/hooks/hooks.h"
#include "platform/res/source.h"

namespace fs = std::filesystem;
using quandor::res::Bundle;

namespace {

class LanguageLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side out of each
    // other's directories.
    dir_ = fs::temp_directory_path() / ("lang_lib_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a killed run may have left a directory of this name. Its
    // bundles would join the search and change which file wins.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    hooks().boxes.clear();
    FreeLanguageLibrary();
  }
  void TearDown() override {
    FreeLanguageLibrary();
    fs::remove_all(dir_);
  }
  static quandor::hooks::HeadlessHooks& hooks() { return quandor::hooks::headless(); }

  // Writes a bundle for `id` whose string 1 names the id, so a test can tell
  // which file was loaded.
  void write_bundle(uint16_t id) {
    Bundle b;
    b.language_ = id;
    // Four hex digits and the terminator take five bytes, the most a 16-bit id can need here.
    char name[8];
    std::snprintf(name, sizeof name, "%04x", id);
    b.strings_[1] = name;
    std::string error;
    // A failed ASSERT leaves this helper alone; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(b.save_file(LanguageLibraryPath(dir_.string(), id), error)) << error;
  }
  // Dereferences string 1 unchecked, so a bundle loaded in these tests has to hold that string, as
  // those from write_bundle do.
  std::string loaded() const {
    return quandor::res::current() ? *quandor::res::current()->string(1) : std::string("none");
  }

  fs::path dir_;
};

}  // namespace

// The id is written as four lower-case hex digits padded with zeros, so 0x0007 gives 0007. The
// case matters on file systems that tell c from C.
TEST_F(LanguageLibraryTest, FileNamingRule) {
  EXPECT_EQ(LanguageLibraryPath("/opt/q/bin", 0x0409), "/opt/q/bin/lang0409.qrb");
  EXPECT_EQ(LanguageLibraryPath("/x", 0x0c0a), "/x/lang0c0a.qrb");
  EXPECT_EQ(LanguageLibraryPath("/x", 0x0007), "/x/lang0007.qrb");
}

// With all three candidates on disk, the order of the search alone decides.
TEST_F(LanguageLibraryTest, UserLanguageFirst) {
  write_bundle(0x0407);
  write_bundle(0x0007);
  write_bundle(0x0409);
  ASSERT_TRUE(LoadLanguageLibrary(dir_.string(), 0x0407));
  EXPECT_EQ(loaded(), "0407");
  EXPECT_TRUE(hooks().boxes.empty());
}

// 0x0807 has no file of its own. Its low ten bits are the primary language, 0x0807 & 0x3ff =
// 0x0007, and that file wins over the U.S. English one without a message.
TEST_F(LanguageLibraryTest, ThenThePrimaryLanguage) {
  write_bundle(0x0007);
  write_bundle(0x0409);
  const Bundle* b = LoadLanguageLibrary(dir_.string(), 0x0807);
  ASSERT_TRUE(b);
  EXPECT_EQ(b, quandor::res::current());
  EXPECT_EQ(loaded(), "0007");
  EXPECT_TRUE(hooks().boxes.empty());
}

// Both 0411 and its primary language 0011 are missing, so the box appears before 0409 loads. The
// errors vector gets one entry for each file that failed, in the order tried; 0409 succeeds and
// adds none.
TEST_F(LanguageLibraryTest, ThenTheMessageAndUSEnglish) {
  write_bundle(0x0409);
  std::vector<std::string> errors;
  ASSERT_TRUE(LoadLanguageLibrary(dir_.string(), 0x0411, &errors));
  EXPECT_EQ(loaded(), "0409");
  ASSERT_EQ(hooks().boxes.size(), 1u);
  EXPECT_EQ(hooks().boxes[0].text, "Cannot load current locale's resource library");
  EXPECT_EQ(hooks().boxes[0].style, quandor::hooks::kMbOk);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("lang0411.qrb"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("lang0011.qrb"), std::string::npos) << errors[1];
}

TEST_F(LanguageLibraryTest, ADamagedFileCountsAsMissing) {
  write_bundle(0x0409);
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // load below.
  std::ofstream(LanguageLibraryPath(dir_.string(), 0x0407), std::ios::binary) << "QRB\x1a garbage";
  std::vector<std::string> errors;
  ASSERT_TRUE(LoadLanguageLibrary(dir_.string(), 0x0407, &errors));
  EXPECT_EQ(loaded(), "0409");
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("not a valid resource bundle"), std::string::npos) << errors[0];
}

// The empty directory fails three times, for 0407, 0007 and 0409, hence three errors. The two
// boxes come from different steps: the first before the fall back to U.S. English, the second once
// that has failed too.
TEST_F(LanguageLibraryTest, NothingLoadsThenStartUpShowsTheExitMessage) {
  std::vector<std::string> errors;
  EXPECT_FALSE(StartLanguageLibrary(dir_.string(), 0x0407, &errors));
  EXPECT_EQ(g_languageLibrary, nullptr);
  EXPECT_EQ(quandor::res::current(), nullptr);
  ASSERT_EQ(hooks().boxes.size(), 2u);
  EXPECT_EQ(hooks().boxes[0].text, "Cannot load current locale's resource library");
  EXPECT_EQ(hooks().boxes[1].text,
            "Could not load resource library for current locale or U.S. English.\n\nQuandor must now exit.");
  EXPECT_EQ(hooks().boxes[1].style, quandor::hooks::kMbOk | quandor::hooks::kMbIconError);
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_NE(kExitNoLanguageLibrary, 0);
}

TEST_F(LanguageLibraryTest, StartUpKeepsTheLibrary) {
  write_bundle(0x0409);
  ASSERT_TRUE(StartLanguageLibrary(dir_.string(), 0x0409));
  EXPECT_EQ(g_languageLibrary, quandor::res::current());
  // Freeing has to clear both pointers, since they refer to the same bundle and either one left
  // behind would dangle.
  FreeLanguageLibrary();
  EXPECT_EQ(g_languageLibrary, nullptr);
  EXPECT_EQ(quandor::res::current(), nullptr);
}

// The program itself: copied into a folder of its own, it exits with a
// non-zero code and the exit message when no language library lies beside
// it, and shows the ready text when lang0409 does.
namespace {
struct RunResult {
  int exit_code = -1;
  std::string out;
};
// The command goes through the shell, so it can carry variable settings and redirections. The pipe
// takes standard output; a caller that wants the error stream too adds 2>&1.
RunResult run(const std::string& command) {
  RunResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 256> buf;
  while (std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
  // pclose waits for the child and returns a wait status, from which the exit code must be
  // extracted. A child ended by a signal has none and is reported as -1.
  int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
}  // namespace

TEST_F(LanguageLibraryTest, ProgramExitPath) {
  // The build directory has a lang0409.qrb beside the program, so the test runs a copy in the
  // scratch directory, where it decides which files exist.
  fs::path built = fs::path(QUANDOR_BINARY_DIR) / "bin" / "cubrix";
  if (!fs::exists(built)) GTEST_SKIP() << "cubrix is not built";
  fs::copy_file(built, dir_ / "cubrix");
  // LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed to let the German
  // setting count whatever the machine uses.
  std::string env = "env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 ";
  RunResult missing = run(env + (dir_ / "cubrix").string() + " --headless 2>&1");
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.out.find("Cannot load current locale's resource library"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("Could not load resource library for current locale or U.S. English.\n\n"
                             "Quandor must now exit."),
            std::string::npos)
      << missing.out;

  // A damaged U.S. English file is no better than a missing one.
  std::ofstream(dir_ / "lang0409.qrb", std::ios::binary) << "not a bundle";
  RunResult damaged = run(env + (dir_ / "cubrix").string() + " --headless 2>&1");
  EXPECT_NE(damaged.exit_code, 0);

  // The damaged file still lies at this path, and without overwrite_existing the copy would throw.
  fs::copy_file(fs::path(QUANDOR_BINARY_DIR) / "bin" / "lang0409.qrb", dir_ / "lang0409.qrb",
                fs::copy_options::overwrite_existing);
  // Standard error is dropped here because the output is compared as a whole.
  RunResult ok = run(env + (dir_ / "cubrix").string() + " --headless 2>/dev/null");
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "Ready\n");
}

// The menu bars' titles mark mnemonics no two titles share, so that each
// title is reached with Alt and its letter (Dataset with D, Display with I,
// Shader with S).
TEST(LanguageLibraryMenus, MenuBarTitlesHaveMnemonicsOfTheirOwn) {
  Bundle bundle;
  std::string error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/menus.qrs", bundle, error))
      << error;
  for (const int id : {128, 224}) {
    SCOPED_TRACE(id);
    const quandor::res::Menu* menu = bundle.menu(id);
    ASSERT_NE(menu, nullptr);
    // Letters need to differ within one bar, so each menu starts with an empty map.
    std::map<char, std::string> taken;
    for (const quandor::res::MenuItem& title : menu->items) {
      // A mark at the very end has no letter after it and fails as well. In a title written
      // D&isplay the mark is at 1 and the letter is i.
      const size_t mark = title.text.find('&');
      ASSERT_TRUE(mark != std::string::npos && mark + 1 < title.text.size()) << title.text;
      const char letter = char(std::tolower(static_cast<unsigned char>(title.text[mark + 1])));
      // emplace leaves an existing entry alone, so on a clash it still points at the earlier
      // title, which the message names.
      const auto [at, fresh] = taken.emplace(letter, title.text);
      EXPECT_TRUE(fresh) << title.text << " and " << at->second << " share " << letter;
    }
  }
}

// The I, J and K radio buttons that choose a grid axis are reached with
// Alt and their letter in every dialog that has them (New Slice, New Range
// Slice, the Probe), and no other control of those dialogs takes I, J or K.
TEST(LanguageLibraryDialogs, AxisButtonsTakeTheirLettersAsMnemonics) {
  Bundle bundle;
  std::string error;
  for (const char* name : {"dialogs_display.qrs", "dialogs_view_tools.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, bundle, error))
        << error;
  // The ids stand in the order I, J, K, because the check at the end of the loop uses the same
  // index for the id and the letter.
  const struct {
    int dialog;
    std::array<int, 3> axes;
  } cases[] = {{185, {1621, 1622, 1623}}, {186, {1621, 1622, 1623}}, {178, {1270, 1370, 1371}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    const quandor::res::DialogTemplate* d = bundle.dialog(c.dialog);
    ASSERT_NE(d, nullptr);
    std::map<char, std::string> taken;
    for (const quandor::res::DialogControl& control : d->controls) {
      const std::string& text = control.caption;
      for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        // A doubled ampersand is a literal one, so both characters are skipped. In "A && &B" the
        // scan jumps from 2 to 4 and finds the mnemonic b at 5.
        if (text[i + 1] == '&') {
          ++i;
          continue;
        }
        const char letter = char(std::tolower(static_cast<unsigned char>(text[i + 1])));
        const auto [at, fresh] = taken.emplace(letter, text);
        // Other letters go into the map too, but two controls sharing one of those is not a
        // failure here.
        if (letter == 'i' || letter == 'j' || letter == 'k')
          EXPECT_TRUE(fresh) << text << " and " << at->second << " share " << letter;
        break;
      }
      for (int a = 0; a < 3; ++a)
        if (control.id == c.axes[a]) EXPECT_EQ(text, std::string("&") + "IJK"[a]);
    }
  }
}
