// tools/lsan.supp hides the leaks of the system's graphics and font
// libraries and nothing of ours. The probe program (lsan_probe.cpp) leaks
// under function names of our own code and inside a library laid out like
// Mesa's DRI drivers; run with the file, LeakSanitizer must report each of
// our leaks and only the driver's block must be suppressed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lsan_suppressions_test {

namespace fs = std::filesystem;

struct ProbeRun {
  int exit_code = -1;
  std::string report;
};

fs::path probe_program() { return fs::path(QUANDOR_BINARY_DIR) / "bin" / "lsan_probe"; }
fs::path suppression_file() { return fs::path(QUANDOR_SOURCE_DIR) / "tools" / "lsan.supp"; }

// Runs the probe with the leak checker on and the suppressions of `file`.
ProbeRun run_probe(const fs::path& file) {
  const std::string command = "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 LSAN_OPTIONS='suppressions=" +
                              file.string() + ":print_suppressions=1' '" + probe_program().string() + "' 2>&1";
  ProbeRun run;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return run;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) run.report.append(buf, n);
  const int status = ::pclose(p);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool reports_leak_of(const std::string& report, int bytes) {
  return report.find("leak of " + std::to_string(bytes) + " byte(s)") != std::string::npos;
}

// The leaks the probe makes under names of our own code.
struct OwnLeak {
  const char* function;
  int bytes;
};
const OwnLeak kOwnLeaks[] = {
    {"open_driver", 101},
    {"trv_prepare_driver", 102},
    {"rastkit::builtin_codec_driver", 103},
    {"VMmultiquadric_weights", 104},
};
constexpr int kDriverLeakBytes = 4099;

class LsanSuppressions : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(probe_program())) GTEST_SKIP() << "the probe is not built here (a ThreadSanitizer build)";
  }
};

TEST_F(LsanSuppressions, OwnLeaksAreReportedAndTheDriversIsHidden) {
  const ProbeRun run = run_probe(suppression_file());
  ASSERT_NE(run.report.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << run.report;
  EXPECT_NE(run.exit_code, 0) << run.report;
  for (const OwnLeak& leak : kOwnLeaks) {
    EXPECT_TRUE(reports_leak_of(run.report, leak.bytes)) << leak.function << "\n" << run.report;
    EXPECT_NE(run.report.find(std::string(" in ") + leak.function), std::string::npos)
        << leak.function << "\n" << run.report;
  }
  EXPECT_NE(run.report.find("SUMMARY: AddressSanitizer: 410 byte(s) leaked in 4 allocation(s)."), std::string::npos)
      << run.report;
  // The driver's block is hidden, by the line meant for Mesa's drivers.
  EXPECT_FALSE(reports_leak_of(run.report, kDriverLeakBytes)) << run.report;
  EXPECT_NE(run.report.find("/dri/*_dri.so"), std::string::npos) << run.report;
}

// The probe tells a pattern that also matches our names from one that does
// not: a bare "dri" hides every one of our leaks (open_driver, the
// *_driver functions, VMmultiquadric_weights).
TEST_F(LsanSuppressions, TheProbeSeesAPatternThatHidesOurLeaks) {
  const fs::path dir = fs::temp_directory_path() / ("lsan_supp_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "bare.supp";
  std::ofstream(file) << "leak:dri\n";
  const ProbeRun run = run_probe(file);
  fs::remove_all(dir);
  for (const OwnLeak& leak : kOwnLeaks) EXPECT_FALSE(reports_leak_of(run.report, leak.bytes)) << leak.function;
  EXPECT_FALSE(reports_leak_of(run.report, kDriverLeakBytes)) << run.report;
  EXPECT_EQ(run.exit_code, 0) << run.report;
}

// Every line names a shared library by a part of its path: with a '/' and
// ".so" in it, a pattern cannot match a function name.
TEST(LsanSuppressionFile, EveryPatternNamesASharedLibrary) {
  std::ifstream in(suppression_file());
  ASSERT_TRUE(in) << suppression_file();
  std::string line;
  int patterns = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++patterns;
    ASSERT_EQ(line.rfind("leak:", 0), 0u) << line;
    const std::string pattern = line.substr(5);
    EXPECT_EQ(pattern.front(), '/') << line;
    EXPECT_NE(pattern.find(".so"), std::string::npos) << line;
  }
  EXPECT_GT(patterns, 0);
}

}  // namespace lsan_suppressions_test
