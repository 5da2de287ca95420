// Test entry point shared by every test program. Besides running the tests
// it gives each test a registry folder of its own: CTest runs the tests of
// one program in parallel, and tests that share a store would see each
// other's values. The folder is emptied when the test starts so that a
// rerun starts from the same state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class RegistryPerTest : public testing::EmptyTestEventListener {
 public:
  explicit RegistryPerTest(std::string base) : base_(std::move(base)) {}

  void OnTestStart(const testing::TestInfo& info) override {
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    const std::filesystem::path root = std::filesystem::path(base_) / name;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    setenv("QUANDOR_REGISTRY_ROOT", root.c_str(), 1);
  }

 private:
  std::string base_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Only a folder that the build set up for tests is divided and emptied.
  const char* base = std::getenv("QUANDOR_REGISTRY_ROOT");
  if (base && std::string(base).find("/test-registry/") != std::string::npos)
    testing::UnitTest::GetInstance()->listeners().Append(new RegistryPerTest(base));
  return RUN_ALL_TESTS();
}
