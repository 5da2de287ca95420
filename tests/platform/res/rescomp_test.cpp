/*
 * Runs the built rescomp program as a child process and judges it by its exit code, its output and
 * the files it leaves. Each test writes small sources into a folder of its own, which the fixture
 * makes before and deletes after. The tests expect 0 for success, 1 for a bad source and 2 for a
 * bad command line.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/res/bundle.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  // Stays -1 when the shell could not be started or the command did not exit normally, so it
  // matches none of the expected codes.
  int code = -1;
  std::string out;
};

ToolRun rescomp(const std::string& args) {
  // popen captures standard output alone; 2>&1 adds standard error, so messages reach the result
  // from either stream.
  std::string cmd = std::string(QUANDOR_BINARY_DIR) + "/bin/rescomp " + args + " 2>&1";
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 256> buf;
  while (std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
  int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class RescompTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("rescomp_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
};

}  // namespace

TEST_F(RescompTest, CompilesSourcesIntoALoadableBundle) {
  write("a.qrs", "strings 1 \"one\" end\n");
  write("b.qrs", "menu 128 item 57665 \"E&xit\" end\n");
  ToolRun r = rescomp("-o " + path("out.qrb") + " -l 0x0407 " + path("a.qrs") + " " + path("b.qrs"));
  ASSERT_EQ(r.code, 0) << r.out;
  std::string error;
  auto b = quandor::res::Bundle::load_file(path("out.qrb"), error);
  ASSERT_TRUE(b) << error;
  EXPECT_EQ(b->language(), 0x0407);
  EXPECT_EQ(*b->string(1), "one");
  EXPECT_TRUE(b->menu(128));
}

TEST_F(RescompTest, BadSourceLeavesTheOldBundleAlone) {
  write("good.qrs", "strings 1 \"one\" end\n");
  ASSERT_EQ(rescomp("-o " + path("out.qrb") + " " + path("good.qrs")).code, 0);
  auto before = fs::file_size(dir_ / "out.qrb");

  write("bad.qrs", "strings\n  1 \"one\"\n  1 \"two\"\nend\n");
  ToolRun r = rescomp("-o " + path("out.qrb") + " " + path("bad.qrs"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("bad.qrs:3: string 1 is defined twice"), std::string::npos) << r.out;
  EXPECT_EQ(fs::file_size(dir_ / "out.qrb"), before);
  // The three entries are good.qrs, bad.qrs and out.qrb; a leftover temporary would make four.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);  // no temporary left
}

TEST_F(RescompTest, BadCommandLines) {
  EXPECT_EQ(rescomp("").code, 2);
  EXPECT_EQ(rescomp("-o " + path("x.qrb")).code, 2);
  write("a.qrs", "");
  // 0x10000 is one more than a 16-bit language id can hold.
  EXPECT_EQ(rescomp("-o " + path("x.qrb") + " -l 0x10000 " + path("a.qrs")).code, 2);
  EXPECT_EQ(rescomp("-o " + path("x.qrb") + " -l zz " + path("a.qrs")).code, 2);
  EXPECT_EQ(rescomp("--what " + path("a.qrs")).code, 2);
  EXPECT_FALSE(fs::exists(dir_ / "x.qrb"));
}
