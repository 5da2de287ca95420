#include "platform/sys/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/locale.h"

namespace quandor::sys {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quandor_files_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(FilesTest, RegularFileSize) {
  write(path("seven"), "1234567");
  write(path("empty"), "");
  EXPECT_EQ(regular_file_size(path("seven").c_str()), 7);
  EXPECT_EQ(regular_file_size(path("empty").c_str()), 0);
  EXPECT_EQ(regular_file_size(path("missing").c_str()), -1);
  EXPECT_EQ(regular_file_size(dir_.c_str()), -1) << "a folder is not a regular file";
  EXPECT_EQ(regular_file_size(nullptr), -1);
}

TEST_F(FilesTest, RoomForAFileIsTheFreeSpaceWithinTheFileSizeLimit) {
  write(path("some"), std::string(1000, 'x'));
  const std::int64_t room = room_for_file(path("new").c_str());
  EXPECT_GT(room, 0);
  // the present size of an existing file counts as room
  EXPECT_GE(room_for_file(path("some").c_str()), 1000);
  // a process with a file-size limit has no more room than that (child
  // process: the limit cannot be raised again)
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit rl{12345, 12345};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    const std::int64_t limited = room_for_file(path("new").c_str());
    std::_Exit(limited == std::min<std::int64_t>(room, 12345) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FilesTest, UniqueFilesAreNewPrivateAndDistinct) {
  std::string a = path("target.tmpXXXXXX");
  std::string b = a;
  ASSERT_TRUE(create_unique_file(a));
  ASSERT_TRUE(create_unique_file(b));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find("XXXXXX"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may read a file being written";
  std::string bad = path("no-such-folder/x.tmpXXXXXX");
  EXPECT_FALSE(create_unique_file(bad));
  std::string no_pattern = path("plain");
  EXPECT_FALSE(create_unique_file(no_pattern));
}

TEST_F(FilesTest, ReplaceKeepsTheTargetsPermissions) {
  const std::string target = path("data.vol");
  write(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  std::string temporary = target + ".tmpXXXXXX";
  ASSERT_TRUE(create_unique_file(temporary));
  write(temporary, "new");
  ASSERT_TRUE(replace_file(temporary, target.c_str()));
  EXPECT_EQ(read(target), "new");
  EXPECT_FALSE(fs::exists(temporary));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, ReplaceGivesANewFileTheUsualPermissions) {
  const mode_t mask = ::umask(022);
  const std::string target = path("fresh.vol");
  std::string temporary = target + ".tmpXXXXXX";
  ASSERT_TRUE(create_unique_file(temporary));
  ASSERT_TRUE(replace_file(temporary, target.c_str()));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FilesTest, FailedReplaceLeavesTheTemporary) {
  std::string temporary = path("t.tmpXXXXXX");
  ASSERT_TRUE(create_unique_file(temporary));
  EXPECT_FALSE(replace_file(temporary, path("no-such-folder/target").c_str()));
  EXPECT_TRUE(fs::exists(temporary));
}

TEST(MemoryStream, ReadsTheBufferAndEndsThere) {
  const char text[] = {'a', 'b', '\0', 'c'};
  std::FILE* in = open_memory_stream(text, sizeof text);
  ASSERT_NE(in, nullptr);
  char got[8] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, in), sizeof text);
  EXPECT_EQ(std::memcmp(got, text, sizeof text), 0);
  EXPECT_EQ(std::fgetc(in), EOF);
  std::fclose(in);
  EXPECT_EQ(open_memory_stream(text, 0), nullptr);
  EXPECT_EQ(open_memory_stream(nullptr, 4), nullptr);
}

TEST(CompareNocase, AsciiCaseIsIgnored) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {{"qux", "QUX", 0}, {"Qux", "qUx", 0}, {"abc", "abd", -1}, {"b", "A", 1}, {"", "", 0}, {"a", "", 1}};
  for (const Case& c : cases) {
    const int r = compare_nocase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(Locale, Utf8CtypeWhenAvailable) {
  if (!use_utf8_ctype_locale()) GTEST_SKIP() << "no UTF-8 locale on this machine";
  // A two-byte character counts as one.
  EXPECT_EQ(std::mblen("\xC3\xA9", 2), 2);
}

}  // namespace
}  // namespace quandor::sys
