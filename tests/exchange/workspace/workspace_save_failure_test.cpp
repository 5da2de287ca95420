// Saving a workspace over an existing file with an allocation, a write call
// or the disk failing at every point in turn: the failure is reported, the
// previous file is byte for byte as it was and no temporary file is left.
// A save that reports success wrote the whole file.
#include "tests/exchange/workspace/workspace_scene.h"
#include "tests/support/fail_loop.h"

namespace wstest {
namespace {

class WorkspaceSaveFailure : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 4, 5, 6);
    Shader* s = add_shader("Layers", 3);
    DisplayRecord* d = add_display(vol, kDisplayIsosurface);
    auto* p = VMdisplay_params<IsosurfaceParams>(d);
    p->block = {1, 4, 0, 3, 0, 2};
    p->iso_field = p->shade_field = vol->fields[0];
    p->threshold = 12.5;
    d->shader = s;
    add_display(vol, kDisplayBox);
    target_ = path("scene.qux");
    ASSERT_EQ(VMws_save(path("expected.qux").c_str()), kStatusSuccess);
    expected_ = read_text(path("expected.qux"));
    fs::remove(path("expected.qux"));
    previous_ = "QUVA_WORKSPACE\n2\n# the previous file, which a failed save must leave alone\n";
  }

  // Everything in the folder but the volume file and the target.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "vol.hdf" && name != "scene.qux") extra.push_back(name);
    }
    return extra;
  }

  void run(const char* what, const failtest::PlanFor& plan) {
    write_text(target_, previous_);
    failtest::fail_each(
        what, plan, [&] { return VMws_save(target_.c_str()) == kStatusSuccess; },
        [&](long long n, bool, bool ok) {
          EXPECT_EQ(read_text(target_), ok ? expected_ : previous_) << what << ", run " << n;
          const auto extra = leftovers();
          EXPECT_TRUE(extra.empty()) << what << ", run " << n << ": " << extra.front();
          write_text(target_, previous_);
        });
  }

  std::string target_, expected_, previous_;
};

TEST_F(WorkspaceSaveFailure, EveryAllocation) { run("save, nth allocation", failtest::nth_alloc()); }

TEST_F(WorkspaceSaveFailure, EveryWriteCall) {
  run("save, nth write call", failtest::nth_io_call(quandor::sys::fail::kWrite));
}

TEST_F(WorkspaceSaveFailure, DiskFullAtEveryByte) {
  run("save, disk full", failtest::io_bytes(quandor::sys::fail::kWrite, 7));
}

TEST_F(WorkspaceSaveFailure, FailingSavesReportTheirStatus) {
  write_text(target_, previous_);
  {
    quandor::sys::fail::Armed armed(quandor::sys::fail::Plan::io_bytes(quandor::sys::fail::kWrite, 10));
    EXPECT_EQ(VMws_save(target_.c_str()), kStatusWorkspaceNotWritten);
  }
  {
    quandor::sys::fail::Armed armed(quandor::sys::fail::Plan::alloc(1, true));
    EXPECT_EQ(VMws_save(target_.c_str()), kStatusNoMemory);
  }
  // A folder that does not exist.
  EXPECT_EQ(VMws_save(path("no/such/folder/scene.qux").c_str()), kStatusWorkspaceNotWritten);
  EXPECT_EQ(read_text(target_), previous_);
}

TEST_F(WorkspaceSaveFailure, AVolumeFileThatCannotBeWrittenStopsTheSave) {
  // A derived dataset whose volume file goes into a folder that does not
  // exist: reported with its path, nothing written, the old file kept.
  Dataset* derived = make_grid_dataset("derived data", 3, 3, 3);
  derived->flags |= kDatasetDerived;
  headless_volume_file_ui().answers.push_back({path("missing folder/derived.hdf")});
  write_text(target_, previous_);
  EXPECT_EQ(VMws_save(target_.c_str()), kStatusWorkspaceVolumeNotWritten);
  EXPECT_EQ(read_text(target_), previous_);
  EXPECT_EQ(boxes_with(path("missing folder/derived.hdf")), 1);
  // The dataset still has no file and is still to be saved.
  EXPECT_STREQ(derived->volume_file, "");
  EXPECT_TRUE(derived->flags & kDatasetDerived);
  // The default name offered is the part of the name after its last blank.
  ASSERT_FALSE(headless_volume_file_ui().requests.empty());
  EXPECT_EQ(headless_volume_file_ui().requests.back().file_name, "data.hdf");
  // Cancelling the dialog cancels the save: the old file stays.
  EXPECT_EQ(VMws_save(target_.c_str()), kStatusSaveAsCancelled);
  EXPECT_EQ(read_text(target_), previous_);
  EXPECT_STREQ(derived->volume_file, "");
}

}  // namespace
}  // namespace wstest
