/*
 * Checks what a process can learn about itself (id, usable processors, program path, environment)
 * and how it starts others. A launch fills a Process with the child's pid; waiting on it yields
 * the exit code, while detaching lets it go. Failed launches are checked for their error code, for
 * a message naming the program, or for the pid of -1 they leave.
 */
#include "platform/sys/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/sys/error.h"
#include "tests/support/scoped_affinity.h"

namespace quandor::sys {
namespace {

TEST(Process, IdIsTheSystemsProcessId) { EXPECT_EQ(current_process_id(), static_cast<uint32_t>(getpid())); }

// The processors the process may use, as `taskset` restricts them, not the
// machine's.
TEST(Process, UsableProcessorsFollowTheAffinity) {
  // Read before any restriction, so that the last check can tell whether each ScopedAffinity put
  // the old set back when its block ended.
  const int all = usable_processors();
  EXPECT_GE(all, 1);
  {
    test::ScopedAffinity one(1);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.before(), all);
    EXPECT_EQ(usable_processors(), 1);
  }
  if (all >= 2) {
    test::ScopedAffinity two(2);
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(usable_processors(), 2);
  }
  EXPECT_EQ(usable_processors(), all);
}

TEST(Process, ProgramPathAndFolder) {
  const std::string path = program_path();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), QUANDOR_TEST_PROGRAM);
  EXPECT_EQ(program_folder() + "/" QUANDOR_TEST_PROGRAM, path);
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
}

TEST(Process, EnvironmentRoundTrip) {
  const std::string name = "QUANDOR_SYS_TEST_VAR";
  ASSERT_TRUE(unset_env(name));
  EXPECT_FALSE(get_env(name).has_value());
  ASSERT_TRUE(set_env(name, "C:\\quandor\\..\\cso"));
  EXPECT_EQ(get_env(name).value_or(""), "C:\\quandor\\..\\cso");
  // An empty value is not the same as no variable: get_env must return an empty string here, and
  // the fallback "missing" would expose a mix-up.
  ASSERT_TRUE(set_env(name, ""));
  EXPECT_EQ(get_env(name).value_or("missing"), "");
  ASSERT_TRUE(unset_env(name));
  EXPECT_FALSE(get_env(name).has_value());
}

TEST(Process, BadEnvironmentNamesAreRefused) {
  // The explicit length 3 keeps the zero byte in the string, which would otherwise end after the
  // A. Environment entries are NAME=value texts ended by a zero, so a name containing either
  // character could not be stored as given.
  for (const std::string& bad : {std::string(), std::string("A=B"), std::string("A\0B", 3)}) {
    EXPECT_FALSE(set_env(bad, "x"));
    EXPECT_FALSE(get_env(bad).has_value());
    EXPECT_FALSE(unset_env(bad));
  }
  EXPECT_FALSE(set_env("QUANDOR_SYS_TEST_VAR", std::string("a\0b", 3)));
}

// Starts a program, waits for it and returns its exit code. The code begins at -1, which no normal
// exit yields, so a wait that leaves it untouched is not taken for success.
int run(const std::string& program, const std::vector<std::string>& args) {
  Process p;
  std::string message;
  EXPECT_EQ(launch_process(program, args, p, &message), kOk) << message;
  int code = -1;
  EXPECT_EQ(wait_process(p, code), kOk);
  return code;
}

TEST(Process, LaunchReportsExitCodes) {
  EXPECT_EQ(run("/bin/true", {}), 0);
  EXPECT_EQ(run("/bin/false", {}), 1);
}

TEST(Process, ArgumentsReachTheProgramUninterpreted) {
  // No shell: quotes, blanks, ';' and "$(...)" arrive as they are.
  const std::string tricky = "a b;$(echo x)'\"*";
  // The started program compares its own arguments and exits with 0 only if they are equal. The
  // second run, with a different right side, shows that it really compares.
  EXPECT_EQ(run("test", {tricky, "=", tricky}), 0);  // found along PATH
  EXPECT_EQ(run("test", {tricky, "=", "a"}), 1);
}

TEST(Process, MissingProgramIsReportedClearly) {
  const std::string missing = std::string(QUANDOR_BINARY_DIR) + "/no-such-dir/rurorid2i";
  Process p;
  std::string message;
  EXPECT_EQ(launch_process(missing, {}, p, &message), kFileNotFound);
  EXPECT_EQ(p.pid, -1);
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_NE(message.find("not found"), std::string::npos) << message;
  EXPECT_EQ(launch_process("quandor-no-such-program-xyz", {}, p, &message), kFileNotFound);
  EXPECT_EQ(launch_process("", {}, p, &message), kInvalidParameter);
  int code = 0;
  // No launch above started anything, so p still holds -1. To waitpid that value means any child,
  // so it has to be refused before it gets there.
  EXPECT_EQ(wait_process(p, code), kInvalidHandle);
}

TEST(Process, NonExecutableFileIsRefused) {
  char dir_template[] = "/tmp/quandor-sys-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string file = dir + "/plain.txt";
  std::ofstream(file) << "not a program\n";
  Process p;
  std::string message;
  EXPECT_EQ(launch_process(file, {}, p, &message), kAccessDenied);
  EXPECT_NE(message.find(file), std::string::npos);
  // mkdtemp gives the folder mode 0700, so its execute bit is set; it must be refused all the
  // same, with the same code as the plain file.
  EXPECT_EQ(launch_process(dir, {}, p, &message), kAccessDenied);
  std::remove(file.c_str());
  rmdir(dir.c_str());
}

TEST(Process, DetachedProgramRunsOn) {
  Process p;
  ASSERT_EQ(launch_process("/bin/true", {}, p), kOk);
  detach_process(p);
  // Once detached, p no longer refers to the program, so it can't be waited for through p.
  EXPECT_EQ(p.pid, -1);
}

}  // namespace
}  // namespace quandor::sys
