// The language bundle reader with failures injected at every point in turn:
// the nth read, input that ends after n bytes, and the nth allocation (the
// reader is built on the standard containers; tests/support/fail_new.cpp
// routes them through the allocation hook).  Every run gives a bundle equal
// to the one written or no bundle and an error.  Saves with the nth write
// failing, or the disk full after n bytes, keep the bundle that was there
// and leave no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "platform/res/bundle.h"
#include "tests/support/fail_loop.h"

using namespace quandor::res;
namespace fail = quandor::sys::fail;

namespace {

// A bundle of several reads' worth of bytes (the reader reads 64 KB at a time).
Bundle big_bundle() {
  Bundle b;
  b.language_ = 0x0407;
  for (int i = 0; i < 40; ++i) b.strings_[1000 + i] = "Zeichenkette " + std::to_string(i) + std::string(2000, 'x');
  DialogTemplate d;
  d.id = 100;
  d.caption = "Einstellungen";
  d.controls.push_back(DialogControl{1, "button", "OK", 1, 2, 30, 12, 0});
  b.dialogs_[100] = d;
  Menu m;
  m.id = 128;
  m.items.push_back(MenuItem{MenuItem::Kind::Command, 57600, "&Neu\tStrg+N", {}});
  b.menus_[128] = m;
  b.custom_[{kListResourceType, 100}] = std::vector<uint8_t>(80000, 3);
  return b;
}

bool same(const Bundle& a, const Bundle& b) {
  return a.language_ == b.language_ && a.strings_ == b.strings_ && a.dialogs_ == b.dialogs_ && a.menus_ == b.menus_ &&
         a.accelerators_ == b.accelerators_ && a.images_ == b.images_ && a.custom_ == b.custom_;
}

class BundleFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("res_bundle_failure_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "lang0407.qrb").string();
    std::string error;
    ASSERT_TRUE(written_.save_file(path_, error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void loads_under(const failtest::PlanFor& plan, const char* what) {
    std::unique_ptr<Bundle> got;
    std::string error;
    failtest::fail_each(
        what, plan,
        [&] {
          error.clear();
          got = Bundle::load_file(path_, error);
          return got != nullptr;
        },
        [&](long long n, bool injected, bool ok) {
          if (ok) {
            EXPECT_TRUE(same(*got, written_)) << "run " << n << ": a load reported success with a different bundle";
          } else {
            EXPECT_FALSE(error.empty()) << "run " << n << ": a failed load gave no error text";
            if (!injected) ADD_FAILURE() << error;
          }
          got.reset();
        });
  }

  std::filesystem::path dir_;
  std::string path_;
  Bundle written_ = big_bundle();
};

TEST_F(BundleFailure, LoadFailsAtEveryRead) { loads_under(failtest::nth_io_call(fail::kRead), "load, nth read"); }

TEST_F(BundleFailure, LoadStopsShortAfterEveryByteCount) {
  // Byte counts in steps of 997 across the file's 150 KB.
  loads_under(failtest::io_bytes(fail::kRead, 997), "load, input ends after n bytes");
}

TEST_F(BundleFailure, LoadFailsAtEveryAllocation) { loads_under(failtest::nth_alloc(), "load, nth allocation"); }

TEST_F(BundleFailure, FailedSavesKeepTheOldBundle) {
  Bundle old;
  old.language_ = 0x0407;
  old.strings_[1] = "alt";
  const std::pair<const char*, failtest::PlanFor> plans[] = {
      {"save, nth write", failtest::nth_io_call(fail::kWrite)},
      {"save, disk full after n bytes", failtest::io_bytes(fail::kWrite, 9973)}};
  for (const auto& [what, plan] : plans) {
    std::string error;
    ASSERT_TRUE(old.save_file(path_, error)) << error;
    failtest::fail_each(
        what, plan,
        [&] {
          error.clear();
          return written_.save_file(path_, error);
        },
        [&](long long n, bool, bool ok) {
          if (!ok) {
            EXPECT_FALSE(error.empty()) << what << ", run " << n;
          }
          std::vector<std::string> names;
          for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
          EXPECT_EQ(names, std::vector<std::string>{"lang0407.qrb"}) << what << ", run " << n;
          std::string load_error;
          const std::unique_ptr<Bundle> back = Bundle::load_file(path_, load_error);
          ASSERT_TRUE(back) << what << ", run " << n << ": " << load_error;
          EXPECT_TRUE(same(*back, ok ? written_ : old)) << what << ", run " << n;
          if (ok) {
            ASSERT_TRUE(old.save_file(path_, load_error)) << load_error;
          }
        });
  }
}

}  // namespace
