// Gives every registry test its own registry folder below the one CTest
// names, so tests of one program can run side by side.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quandor::reg::testing {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("QUANDOR_REGISTRY_ROOT");
    std::filesystem::path root =
        base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path() / "quandor-reg-tests";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root /= std::string(info->test_suite_name()) + "." + info->name();
    std::filesystem::remove_all(root);
    root_ = root.string();
    saved_root_ = base ? std::string(base) : std::string();
    had_root_ = base != nullptr;
    setenv("QUANDOR_REGISTRY_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    if (had_root_) {
      setenv("QUANDOR_REGISTRY_ROOT", saved_root_.c_str(), 1);
    } else {
      unsetenv("QUANDOR_REGISTRY_ROOT");
    }
  }
  std::string root_;

 private:
  std::string saved_root_;
  bool had_root_ = false;
};

}  // namespace quandor::reg::testing
