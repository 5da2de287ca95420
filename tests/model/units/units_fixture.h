/*
 * Gives each test freshly reset working units and its own scratch folder, removed afterwards.
 * SetUp creates that folder, so write_file works only after it has run. A derived fixture
 * overriding SetUp or TearDown must call these versions too.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "model/working_units.h"

// A temporary coordinate-system file; the setting is reset and any loaded
// system unloaded around each test.
class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VMunload_coordinate_system();
    VMreset_working_units();
    // Process id and test name keep test processes running side by side apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("quandor-units-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    VMunload_coordinate_system();
    VMreset_working_units();
    std::filesystem::remove_all(dir_);
  }
  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};
