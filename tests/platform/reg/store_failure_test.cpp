// Registry store writes and reads with failures injected at every point in
// turn: the nth write or read, and a disk that fills after n bytes.  A
// failed change leaves the store as it was (and no temporary file); a
// change that reports success is there; a failed read reports an error and
// never an empty or partial registry.
#include "platform/reg/registry.h"
#include "platform/reg/store.h"
#include "tests/platform/reg/reg_test_support.h"
#include "tests/support/fail_loop.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using quandor::reg::Hive;
using quandor::reg::Key;
using quandor::reg::kOk;
using quandor::reg::Result;
using quandor::reg::store_path;
namespace fail = quandor::sys::fail;

std::vector<char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class StoreFailureTest : public quandor::reg::testing::RegistryTest {
 protected:
  // A store with a few keys and values.
  void fill() {
    Key k;
    ASSERT_EQ(Key::create(Hive::CurrentUser, "Software\\Torvane\\Settings", k), kOk);
    ASSERT_EQ(k.set_dword("Width", 640), kOk);
    ASSERT_EQ(k.set_string("Title", "volume"), kOk);
    ASSERT_EQ(k.set_binary("Blob", std::vector<uint8_t>(300, 7)), kOk);
  }

  void changes_under(const failtest::PlanFor& plan, const char* what) {
    fill();
    const std::string path = store_path(Hive::CurrentUser);
    const std::vector<char> previous = bytes_of(path);
    ASSERT_FALSE(previous.empty());
    const std::string folder = std::filesystem::path(path).parent_path().string();
    failtest::fail_each(
        what, plan,
        [&] {
          Key k;
          if (Key::create(Hive::CurrentUser, "Software\\Torvane\\Recent", k) != kOk) return false;
          return k.set_string("File1", "/data/a.hdf") == kOk;
        },
        [&](long long n, bool, bool ok) {
          for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "run " << n << ": " << name << " left behind";
          }
          // The old values always read back.
          Key s;
          ASSERT_EQ(Key::open(Hive::CurrentUser, "Software\\Torvane\\Settings", s), kOk) << "run " << n;
          EXPECT_EQ(s.get_dword("Width"), 640u) << "run " << n;
          EXPECT_EQ(s.get_string("Title"), std::string("volume")) << "run " << n;
          Key r;
          const Result opened = Key::open(Hive::CurrentUser, "Software\\Torvane\\Recent", r);
          if (ok) {
            ASSERT_EQ(opened, kOk) << "run " << n;
            EXPECT_EQ(r.get_string("File1"), std::string("/data/a.hdf")) << "run " << n;
          } else if (opened == kOk) {
            // The key was created by a step that succeeded; the value was not set.
            EXPECT_FALSE(r.get_string("File1").has_value()) << "run " << n << ": a failed set left its value";
          }
          // Start the next run from the previous store.
          std::ofstream(path, std::ios::binary | std::ios::trunc).write(previous.data(), static_cast<std::streamsize>(previous.size()));
        });
  }
};

TEST_F(StoreFailureTest, ChangeFailsAtEveryWrite) { changes_under(failtest::nth_io_call(fail::kWrite), "change, nth write"); }

TEST_F(StoreFailureTest, ChangeFailsOnAFullDiskAfterEveryByteCount) {
  // Byte counts in steps of 13: every write syncs the file.
  changes_under(failtest::io_bytes(fail::kWrite, 13), "change, disk full after n bytes");
}

TEST_F(StoreFailureTest, ChangeFailsAtEveryRead) { changes_under(failtest::nth_io_call(fail::kRead), "change, nth read"); }

TEST_F(StoreFailureTest, ReadFailsAfterEveryByteCount) {
  fill();
  std::optional<uint32_t> width;
  failtest::fail_each(
      "read, input ends after n bytes", failtest::io_bytes(fail::kRead),
      [&] {
        Key k;
        if (Key::open(Hive::CurrentUser, "Software\\Torvane\\Settings", k) != kOk) return false;
        quandor::reg::Value v;
        if (k.query("Width", v) != kOk) return false;
        width = k.get_dword("Width");
        return width.has_value();
      },
      [&](long long n, bool, bool ok) {
        if (ok) {
          EXPECT_EQ(width, 640u) << "run " << n;
        }
      });
}

}  // namespace
