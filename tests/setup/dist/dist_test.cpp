// The real distribution folder: install it into a temporary prefix, check
// every desktop entry with desktop-file-validate, start cubrix --headless
// through its launcher, check with ldd that the libraries resolve inside
// the prefix under the launcher's library path and, by the programs' own
// run paths (readelf), without it, and remove it again. An installation
// onto a read-only sysconfdir (a private mount namespace) says what failed.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <regex>
#include <sstream>

#include "tests/setup/setup_fixture.h"

namespace quandor::setup_test {
namespace {

struct Outcome {
  int code = -1;
  std::string out;
};

Outcome run(const std::string& command) {
  Outcome r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return r;
}

std::string q(const std::string& s) { return "'" + s + "'"; }

class Distribution : public SetupTest {
 protected:
  std::string dist() const { return std::string(QUANDOR_BINARY_DIR) + "/dist"; }
};

TEST_F(Distribution, InstallValidateStartRemove) {
  for (bool user : {false, true}) {
    const std::string before = State();
    std::string args;
    for (const auto& a : ScopeArgs(user)) args += " " + q(a);
    write(tmp_ / "a.ini", "[Standard]\nInstallType=typical\n");
    Outcome d = run(q(dist() + "/deliver") + " --answer-file " + q((tmp_ / "a.ini").string()) + args);
    ASSERT_EQ(d.code, 0) << d.out;
    const std::string prefix = Prefix(user);
    const fs::path data = user ? tmp_ / "home/data" : tmp_ / "sys/share";
    int entries = 0;
    for (const char* sub : {"applications", "desktop-directories"})
      for (auto& e : fs::directory_iterator(data / sub)) {
        Outcome v = run("desktop-file-validate " + q(e.path().string()));
        EXPECT_EQ(v.code, 0) << e.path() << "\n" << v.out;
        EXPECT_EQ(v.out.find("error"), std::string::npos) << v.out;
        ++entries;
      }
    EXPECT_GE(entries, 5);
    // The program starts from its launcher.
    Outcome c = run(q(prefix + "/bin/cubrix") + " --headless");
    EXPECT_EQ(c.code, 0) << c.out;
    // Both libraries resolve inside the prefix under the launcher's path.
    std::string launcher = read(prefix + "/bin/cubrix");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(launcher, m, std::regex("# path: ([^\n]*)")));
    Outcome l = run("LD_LIBRARY_PATH=" + q(m[1].str()) + " ldd " + q(std::string(QUANDOR_BINARY_DIR) + "/bin/setup_libprobe"));
    ASSERT_EQ(l.code, 0) << l.out;
    EXPECT_NE(l.out.find("librastkit.so.2 => " + prefix + "/common/librastkit.so.2"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("libsplinekit.so.2 => " + prefix + "/lib/libsplinekit.so.2"), std::string::npos) << l.out;
    // Every program and library installed finds its libraries only inside
    // the installation: run paths relative to its own folder, no build tree.
    for (auto& e : fs::recursive_directory_iterator(prefix)) {
      if (!e.is_regular_file() || fs::is_symlink(e.symlink_status())) continue;
      if (read(e.path()).compare(0, 4, "\x7f" "ELF") != 0) continue;
      Outcome d = run("readelf -d " + q(e.path().string()));
      ASSERT_EQ(d.code, 0) << d.out;
      static const std::regex runpath("R(UN)?PATH\\)[^\\[]*\\[([^\\]]*)\\]");
      for (auto it = std::sregex_iterator(d.out.begin(), d.out.end(), runpath); it != std::sregex_iterator(); ++it) {
        std::stringstream entries((*it)[2].str());
        for (std::string entry; std::getline(entries, entry, ':');)
          EXPECT_EQ(entry.rfind("$ORIGIN/", 0), 0u) << e.path() << ": " << (*it)[2].str();
      }
      EXPECT_EQ(d.out.find(QUANDOR_BINARY_DIR), std::string::npos) << e.path();
    }
    Outcome own = run("env -u LD_LIBRARY_PATH ldd " + q(prefix + "/Cubrix/BIN/cubrix"));
    ASSERT_EQ(own.code, 0) << own.out;
    EXPECT_NE(own.out.find("librastkit.so.2 => " + prefix + "/Cubrix/BIN/../../common/librastkit.so.2"), std::string::npos)
        << own.out;
    EXPECT_NE(own.out.find("libsplinekit.so.2 => " + prefix + "/Cubrix/BIN/../../lib/libsplinekit.so.2"), std::string::npos)
        << own.out;
    EXPECT_EQ(own.out.find("not found"), std::string::npos) << own.out;
    // The companion program is installed beside the program and runs
    // there, its language library found beside it.
    Outcome companion = run(q(prefix + "/Cubrix/BIN/rurorid2i") + " --in " +
                            q(std::string(QUANDOR_SOURCE_DIR) + "/examples/dome/dome.xyz") +
                            " --field porosity --method metric --nodes 5,5,3 --out " + q(tmp_.string() + "/companion.hdf"));
    EXPECT_EQ(companion.code, 0) << companion.out;
    EXPECT_TRUE(fs::exists(tmp_ / "companion.hdf"));
    Outcome r = run(q(prefix + "/Cubrix/remove") + " -s");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(State(), before);
  }
}

// The sysconfdir is not writable (as /etc on a read-only system): the
// answer-file installation exits 1, says what failed and that it was
// undone, and leaves nothing behind.
TEST_F(Distribution, ReadOnlySysconfdirSaysWhatFailed) {
  if (run("unshare -rm true").code != 0) GTEST_SKIP() << "no private mount namespaces here";
  const fs::path etc = tmp_ / "sys/etc";
  fs::create_directories(etc / "profile.d");
  const std::string before = State();
  std::string args;
  for (const auto& a : ScopeArgs(false)) args += " " + q(a);
  write(tmp_ / "a.ini", "[Standard]\nInstallType=typical\n");
  const std::string deliver = q(dist() + "/deliver") + " --answer-file " + q((tmp_ / "a.ini").string()) + args;
  Outcome d = run("unshare -rm sh -c " +
                  q("mount --bind " + etc.string() + " " + etc.string() + " && mount -o remount,bind,ro " +
                    etc.string() + " " + etc.string() + " && exec " + deliver));
  EXPECT_EQ(d.code, 1) << d.out;
  EXPECT_NE(d.out.find("the installation failed: "), std::string::npos) << d.out;
  EXPECT_NE(d.out.find((etc / "profile.d").string()), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("Read-only file system"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("was undone"), std::string::npos) << d.out;
  EXPECT_EQ(State(), before);
}

}  // namespace
}  // namespace quandor::setup_test
