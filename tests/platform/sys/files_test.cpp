/*
 * Checks file helpers around one idea: new content goes into a private temporary beside the target
 * and takes the target's place only when complete. The low-level pair create_unique_file and
 * replace_file is tried first, then write_file_replacing, which runs a body on a stream, and
 * ReplacingFile, which goes from create through writing to commit or is given up. After failures
 * the tests look for the old text, the old permissions and no stray temporary. Size, free space,
 * memory streams, case-blind comparison and the locale have short tests of their own.
 */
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
#include <vector>

#include "platform/sys/error.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/locale.h"
#include "tests/support/fail_loop.h"
#include "tests/support/unprivileged.h"

namespace quandor::sys {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, removed afterwards with everything in it. Since nothing else
// writes there, names() can be compared with the complete list of files a test should leave.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quandor_files_XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern names the folder only after
    // this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
  // the text can be read back as soon as write returns. An existing file is truncated but keeps
  // its permissions.
  static void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Gives 0 when stat fails, so a missing file cannot match any of the modes the tests expect.
  static mode_t permissions(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // The names in the test's folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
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
  // The child gets its own copy of the process, so lowering its limit leaves this process and the
  // later tests unrestricted.
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit rl{12345, 12345};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    // With more than 12345 bytes free the answer must be exactly 12345; with less, the free space
    // still decides.
    const std::int64_t limited = room_for_file(path("new").c_str());
    // The verdict travels in the exit status, because a failure recorded in the child would be
    // lost to this process. _Exit also skips the exit handlers and the flushing of stream buffers
    // copied by fork, which could print output twice.
    std::_Exit(limited == std::min<std::int64_t>(room, 12345) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only after a normal exit, so a child ended by a signal must stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FilesTest, UniqueFilesAreNewPrivateAndDistinct) {
  std::string a = path("target.tmpXXXXXX");
  // The name is filled in within the string itself, so the pattern has to be copied before the
  // first call uses it up. Equal patterns must still give two different files.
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
  // Without the trailing X's there is nothing to make unique, and the call fails instead of using
  // the plain name.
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
  // The temporary was created for its owner alone, so 0640 can only have come from the file that
  // was replaced.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Whether a file may be replaced is the system's own decision for the
// user: a protected (read-only) file, or any file in a read-only folder's
// place, is refused to a user other than root with the system's reason,
// although a rename would replace it; a writable file or none is not.
TEST_F(FilesTest, ReplacementIsRefusedForFilesTheUserMayNotWrite) {
  write(path("open.qux"), "x");
  write(path("protected.qux"), "x");
  fs::create_directories(path("folder"));
  // The empty name selects the test's folder itself. mkdtemp creates it with mode 0700, so the
  // other user could not reach the files inside if only they were handed over.
  for (const char* name : {"", "open.qux", "protected.qux", "folder"})
    ASSERT_TRUE(test::give_to_unprivileged(name[0] ? path(name) : dir_.string())) << name;
  ASSERT_EQ(::chmod(path("protected.qux").c_str(), 0444), 0);
  // Root may write a file of mode 0444, so the protected case shows nothing unless an ordinary
  // user asks. The answers are gathered in one string, which is compared out here after the run.
  const auto seen = test::run_unprivileged([&] {
    std::string out;
    for (const char* name : {"missing.qux", "open.qux", "protected.qux", "folder", "missing/inside.qux"})
      out += std::string(name) + ": " + std::to_string(replacement_refused(path(name).c_str())) + "\n";
    return out;
  });
  ASSERT_TRUE(seen.has_value());
  // 0 means no objection. It is also the answer for a missing file, even in a missing folder: only
  // something already in the target's place is a ground for refusal here, and a missing folder
  // shows up later, when the file is created.
  EXPECT_EQ(*seen, "missing.qux: 0\nopen.qux: 0\nprotected.qux: " + std::to_string(EACCES) + "\nfolder: " +
                       std::to_string(EISDIR) + "\nmissing/inside.qux: 0\n");
  EXPECT_EQ(replacement_refused(""), ENOENT);
  EXPECT_EQ(system_reason(EACCES), "permission denied");
  // An error number of 0 names no cause, yet the message still needs words, so a general text is
  // given.
  EXPECT_EQ(system_reason(0), "input/output error");
}

TEST_F(FilesTest, ReplaceGivesANewFileTheUsualPermissions) {
  // The umask belongs to the whole process. It is fixed to make the expected mode predictable and
  // put back before the checks, so that a failed assertion there cannot leave it changed for later
  // tests.
  const mode_t mask = ::umask(022);
  const std::string target = path("fresh.vol");
  std::string temporary = target + ".tmpXXXXXX";
  ASSERT_TRUE(create_unique_file(temporary));
  ASSERT_TRUE(replace_file(temporary, target.c_str()));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The usual 0666 less the mask 022 gives 0644, in place of the private mode the temporary was
  // created with.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FilesTest, FailedReplaceLeavesTheTemporary) {
  std::string temporary = path("t.tmpXXXXXX");
  ASSERT_TRUE(create_unique_file(temporary));
  EXPECT_FALSE(replace_file(temporary, path("no-such-folder/target").c_str()));
  // replace_file does not clean up after a failure: the temporary still belongs to the caller, who
  // can try again or remove it. ReplacingFile below behaves differently and removes it itself.
  EXPECT_TRUE(fs::exists(temporary));
}

// ---- files replaced when complete ---------------------------------------------

// A body writing `text` through the injection hooks.
std::function<bool(std::FILE*)> replacing_body(const std::string& text) {
  // The function holds its own copy of the text, so it stays usable after the string passed in is
  // gone.
  return [text](std::FILE* f) { return put_bytes(f, text.data(), text.size()); };
}

TEST_F(FilesTest, WriteReplacingMakesANewFileWithTheUsualPermissions) {
  const mode_t mask = ::umask(027);
  const std::string target = path("new.txt");
  const bool ok = write_file_replacing(target.c_str(), replacing_body("fresh text"));
  ::umask(mask);
  ASSERT_TRUE(ok);
  EXPECT_EQ(read(target), "fresh text");
  // 0666 less the mask 027 gives 0640.
  EXPECT_EQ(permissions(target), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"new.txt"}) << "no temporary is left";
}

TEST_F(FilesTest, WriteReplacingKeepsTheTargetsPermissions) {
  const std::string target = path("old.txt");
  write(target, "old text");
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  ASSERT_TRUE(write_file_replacing(target.c_str(), replacing_body("")));
  EXPECT_EQ(read(target), "") << "an empty body makes an empty file";
  EXPECT_EQ(permissions(target), 0604u);
  EXPECT_EQ(names(), std::vector<std::string>{"old.txt"});
}

TEST_F(FilesTest, WriteReplacingFailuresLeaveTheTargetAndNoTemporary) {
  const std::string target = path("kept.txt");
  write(target, "kept");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // the body fails after writing part of the file
  EXPECT_FALSE(write_file_replacing(target.c_str(), [](std::FILE* f) { return put_bytes(f, "part", 4) && false; }));
  // the target's folder does not exist
  EXPECT_FALSE(write_file_replacing(path("missing/x.txt").c_str(), replacing_body("x")));
  // no path at all
  EXPECT_FALSE(write_file_replacing("", replacing_body("x")));
  EXPECT_FALSE(write_file_replacing(nullptr, replacing_body("x")));
  // One of the failed calls had already written part of its text for this target. The old content
  // is whole because that part went to a temporary, which is gone as well.
  EXPECT_EQ(read(target), "kept");
  EXPECT_EQ(permissions(target), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"kept.txt"});
}

TEST_F(FilesTest, ReplacingFileReportsTheFailedStep) {
  struct Case {
    const char* what;
    std::string target;
    ReplacingFile::Step step;
    int error;
  };
  // A folder in the target's place cannot be replaced by a file.
  ASSERT_TRUE(fs::create_directory(path("folder")));
  // Lets the end of the test show that the refused replacement left the folder's contents alone.
  write(path("folder/inside"), "x");
  // The empty name fails with error 0, so error() alone does not tell whether something went
  // wrong; failed_step() does.
  const Case cases[] = {{"missing folder", path("missing/t"), ReplacingFile::Step::kCreate, ENOENT},
                        {"empty name", "", ReplacingFile::Step::kCreate, 0},
                        {"folder in the way", path("folder"), ReplacingFile::Step::kReplace, EISDIR}};
  for (const Case& c : cases) {
    ReplacingFile out;
    // Creating, opening, writing and committing run in this order and stop at the first failure,
    // so that the step reported afterwards is the one that broke the chain.
    std::FILE* f = out.create(c.target) ? out.open_stream() : nullptr;
    EXPECT_FALSE(f && put_bytes(f, "abc", 3) && out.commit()) << c.what;
    EXPECT_EQ(out.failed_step(), c.step) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
    // An empty name after a failure tells the caller that there is no temporary left to remove.
    EXPECT_TRUE(out.temporary().empty()) << c.what;
  }
  EXPECT_EQ(names(), std::vector<std::string>{"folder"});
  EXPECT_EQ(read(path("folder/inside")), "x");
}

TEST_F(FilesTest, ReplacingFileGivenUpLeavesNothing) {
  const std::string target = path("t.bin");
  write(target, "before");
  std::string temporary;
  {
    ReplacingFile out;
    ASSERT_TRUE(out.create(target, ".partXXXXXX"));
    // The name is copied out because it is needed after the object, and its file, are gone.
    temporary = out.temporary();
    // Searching backwards from position 0 can match only at the start. The temporary must
    // therefore begin with the target's full path, which puts it in the same folder, where a
    // rename does not cross file systems.
    EXPECT_EQ(temporary.rfind(target + ".part", 0), 0u) << temporary;
    EXPECT_EQ(permissions(temporary), 0600u) << "only the owner may read a file being written";
    std::FILE* f = out.open_stream();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(out.open_fd(), -1) << "the file is handed out once";
    ASSERT_TRUE(put_bytes(f, "half", 4));
  }  // no commit: the destructor gives it up
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(read(target), "before");
  ReplacingFile again;
  ASSERT_TRUE(again.create(target));
  // Giving up by hand ends like the destructor above, with no temporary and the target untouched,
  // and the object then refuses to commit.
  again.abandon();
  EXPECT_FALSE(again.commit()) << "nothing left to commit";
  EXPECT_EQ(names(), std::vector<std::string>{"t.bin"});
}

TEST_F(FilesTest, ReplacingFileByNameDescriptorAndFixedPermissions) {
  const mode_t mask = ::umask(022);
  // written by name, as libraries that open files themselves do
  const std::string by_name = path("by_name.dat");
  {
    ReplacingFile out;
    ASSERT_TRUE(out.create(by_name, ".tmpXXXXXX"));
    // Neither open_stream nor open_fd is called here: commit has to accept a temporary that was
    // filled only through its name.
    write(out.temporary(), "written by name");
    EXPECT_TRUE(out.commit());
  }
  // through a descriptor, synced, with permissions of its own
  const std::string by_fd = path("by_fd.dat");
  write(by_fd, "old");
  ASSERT_EQ(::chmod(by_fd.c_str(), 0600), 0);
  {
    ReplacingFile out;
    out.set_permissions(0666);
    out.set_durable(true);
    ASSERT_TRUE(out.create(by_fd));
    const int fd = out.open_fd();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "descriptor", 10), 10);
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(out.failed_step(), ReplacingFile::Step::kNone);
  }
  ::umask(mask);
  EXPECT_EQ(read(by_name), "written by name");
  EXPECT_EQ(permissions(by_name), 0644u);
  EXPECT_EQ(read(by_fd), "descriptor");
  EXPECT_EQ(permissions(by_fd), 0644u) << "the permissions set, less the mask, not the target's";
  EXPECT_EQ(names(), (std::vector<std::string>{"by_fd.dat", "by_name.dat"}));
}

TEST_F(FilesTest, WriteReplacingUnderInjectedFailures) {
  const std::string target = path("target.txt");
  const std::string text(5000, 'q');
  const std::pair<const char*, failtest::PlanFor> plans[] = {
      {"nth write call", failtest::nth_io_call(fail::kWrite)}, {"full disk", failtest::io_bytes(fail::kWrite, 997)}};
  for (const auto& [what, plan] : plans) {
    write(target, "before");
    const auto result = failtest::fail_each(
        what, plan, [&] { return write_file_replacing(target.c_str(), replacing_body(text)); },
        [&](long long n, bool injected, bool ok) {
          // Whatever fails, the folder holds the target alone, with either the whole old text or
          // the whole new one and never a mixture.
          EXPECT_EQ(names(), std::vector<std::string>{"target.txt"}) << what << ", run " << n;
          EXPECT_EQ(read(target), ok ? text : std::string("before")) << what << ", run " << n;
          // A run that succeeded in spite of its injected failure would leave the new text behind.
          // Writing the old one again gives the next run the same start.
          if (injected) write(target, "before");
        });
    EXPECT_EQ(result.recovered, 0) << what;
  }
  // the creation, the body's write, the flush and the rename each fail once
  failtest::LoopResult calls = failtest::fail_each("calls", failtest::nth_io_call(fail::kWrite), [&] {
    return write_file_replacing(target.c_str(), replacing_body("x"));
  });
  EXPECT_EQ(calls.injected, 4);
}

TEST(MemoryStream, ReadsTheBufferAndEndsThere) {
  const char text[] = {'a', 'b', '\0', 'c'};
  // All four bytes count, the zero in the middle included: the stream ends by length, not at a
  // terminator, and this array has none at its end.
  std::FILE* in = open_memory_stream(text, sizeof text);
  ASSERT_NE(in, nullptr);
  char got[8] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, in), sizeof text);
  EXPECT_EQ(std::memcmp(got, text, sizeof text), 0);
  EXPECT_EQ(std::fgetc(in), EOF);
  std::fclose(in);
  // No bytes or no buffer gives a null pointer, not an empty stream, so a caller with possibly
  // empty data must handle that case first.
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
    // Reduces the result to -1, 0 or 1, since the size of a nonzero result is not checked: 25
    // becomes 1 and -7 becomes -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(Locale, Utf8CtypeWhenAvailable) {
  // mblen follows the LC_CTYPE locale currently set, so the check below needs a UTF-8 one to be in
  // force.
  if (!use_utf8_ctype_locale()) GTEST_SKIP() << "no UTF-8 locale on this machine";
  // A two-byte character counts as one.
  EXPECT_EQ(std::mblen("\xC3\xA9", 2), 2);
}

}  // namespace
}  // namespace quandor::sys
