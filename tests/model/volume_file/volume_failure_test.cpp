// Volume-file saves and loads with failures injected at every point in
// turn: the nth allocation, the nth write or read, and a disk that fills
// after n bytes (records).  A failed save leaves the previous file as it was
// and no temporary file; a failed load leaves no dataset behind; a save or
// load that reports success has the right content.
#include "tests/model/volume_file/volume_test_support.h"
#include "tests/support/fail_loop.h"

#include <filesystem>

namespace {

using volume_test::count_datasets;
using volume_test::make_constant_field;
using volume_test::make_dataset;
using volume_test::make_value_field;
using volume_test::read_bytes;
using volume_test::ScratchDir;
namespace fail = quandor::sys::fail;

class VolumeFailureTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    make_workspace();
  }

  static Dataset* find(const char* name) {
    Workspace* ws = nullptr;
    VMget_workspace(&ws, nullptr);
    Dataset* ds = nullptr;
    return ws && VMfind_dataset(ws, name, 0, &ds) ? ds : nullptr;
  }

  // A dataset with a value field and a constant field on a 3 x 2 x 2 grid.
  static Dataset* make_volume(const char* name) {
    StructuredGrid* grid = make_grid(3, 2, 2);
    return make_dataset(name, grid,
                        {make_value_field(grid, "density", kNumberFloat32, 1),
                         make_constant_field(grid, "offset", {1.5, -2.0})});
  }

  // True when `ds` holds what make_volume puts there.
  static void expect_volume(const Dataset* ds) {
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->nfields, 11);
    const Field* f = ds->fields[0];
    EXPECT_STREQ(f->name, "density");
    for (std::uint64_t e = 0; e < VMfield_element_count(f); ++e)
      EXPECT_FLOAT_EQ(static_cast<float>(f->get_value(f, e)), static_cast<float>(((e * 7) % 101) * 0.37 - 12.5)) << e;
    EXPECT_STREQ(ds->fields[1]->name, "offset");
  }

  // Files of the folder other than `keep`.
  static std::vector<std::string> strays(const ScratchDir& dir, const std::string& keep) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    return out;
  }

  void saves_under(const failtest::PlanFor& plan, const char* what) {
    ScratchDir dir;
    const std::string path = dir.file("v.hdf");
    int status = 0;
    // The previous good file: another dataset.
    Dataset* old = make_volume("old");
    ASSERT_EQ(WriteDatasetVolume(path.c_str(), old, 1, kVflCreate, &status), kStatusSuccess);
    const std::vector<char> previous = read_bytes(path);
    Dataset* const ds = make_volume("vol");
    failtest::fail_each(
        what, plan, [&] { return WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status) == kStatusSuccess; },
        [&](long long n, bool, bool ok) {
          EXPECT_TRUE(strays(dir, "v.hdf").empty()) << "run " << n << ": a temporary file was left behind";
          if (!ok) {
            EXPECT_EQ(status != kStatusSuccess, true) << "run " << n;
            EXPECT_TRUE(read_bytes(path) == previous) << "run " << n << ": a failed save changed the previous file";
            return;
          }
          // A save that reports success has written the dataset (its content
          // is checked by the load loops).
          VflFile* file = nullptr;
          std::uint32_t st = 0;
          ASSERT_EQ(VFLopen(path.c_str(), kVflRead, &file, &st), 0) << "run " << n;
          int count = 0;
          EXPECT_EQ(VFLcount_objects(file, &count, &st), 0);
          ASSERT_EQ(count, 1) << "run " << n;
          std::uint16_t refs[1];
          char names[1][kVflObjectNameSize];
          EXPECT_EQ(VFLget_object_names(file, refs, names, 1, &st), 0);
          EXPECT_STREQ(names[0], "vol") << "run " << n;
          VFLclose(file, &st);
          // Put the previous file back for the next run.
          volume_test::write_bytes(path, previous);
        });
  }

  void loads_under(const failtest::PlanFor& plan, const char* what) {
    ScratchDir dir;
    const std::string path = dir.file("v.hdf");
    int status = 0;
    Dataset* ds = make_volume("vol");
    ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
    VMfree_dataset(ds);
    const int before = count_datasets();
    failtest::fail_each(
        what, plan, [&] { return LoadVolumeFile(path.c_str(), &status) == kStatusSuccess; },
        [&](long long n, bool, bool ok) {
          Dataset* loaded = find("vol");
          if (ok) {
            expect_volume(loaded);
          } else {
            EXPECT_EQ(loaded, nullptr) << "run " << n << ": a failed load left a dataset";
          }
          if (loaded) VMfree_dataset(loaded);
          EXPECT_EQ(count_datasets(), before) << "run " << n;
        });
  }
};

TEST_F(VolumeFailureTest, SaveFailsAtEveryWrite) { saves_under(failtest::nth_io_call(fail::kWrite), "save, nth write"); }

TEST_F(VolumeFailureTest, SaveFailsOnAFullDiskAfterEveryCount) {
  saves_under(failtest::io_bytes(fail::kWrite), "save, disk full after n");
}

TEST_F(VolumeFailureTest, SaveFailsAtEveryAllocation) { saves_under(failtest::nth_alloc(), "save, nth allocation"); }

TEST_F(VolumeFailureTest, LoadFailsAtEveryRead) { loads_under(failtest::nth_io_call(fail::kRead), "load, nth read"); }

TEST_F(VolumeFailureTest, LoadStopsShortAfterEveryCount) {
  loads_under(failtest::io_bytes(fail::kRead), "load, input ends after n");
}

TEST_F(VolumeFailureTest, LoadFailsAtEveryAllocation) { loads_under(failtest::nth_alloc(), "load, nth allocation"); }

}  // namespace
