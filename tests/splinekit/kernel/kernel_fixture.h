// Common fixture of the kernel tests: every test runs with the tracked
// allocator at level 20 (so that a block left behind by any routine, or a
// guard overwritten by one, fails the test), an empty error log, and a check
// that the tolerance table is the same after the test as before it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "splinekit.h"

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(saved_.data(), BSparameters, sizeof BSparameters);
    BSdbginit();
    BSdbglev = 20;
  }
  void TearDown() override {
    EXPECT_EQ(BSlist_al.number, 0) << "tracked blocks left behind";
    BSdbglev = 0;
    for (int i = 0; i < BS_NUM_PARAMETERS; ++i) EXPECT_EQ(BSparameters[i], saved_[i]) << "slot " << i;
  }

  // Name of log entry i (the name field need not be terminated).
  static std::string log_name(int i) { return std::string(BSfile_name[i].name, strnlen(BSfile_name[i].name, 20)); }

 private:
  std::array<double, BS_NUM_PARAMETERS> saved_{};
};
