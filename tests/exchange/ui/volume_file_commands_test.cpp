// The volume-file commands of the File menu: open (every chosen file in
// order), save as (the dialog starts in the dataset's folder; another
// loaded dataset's file is refused) and delete (asked first), with the
// file dialogs answered by the headless volume-file user interface and the
// question by the headless hooks.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "exchange/ui/volume_file_commands.h"
#include "model/redraw_suspend.h"
#include "tests/model/volume_file/volume_test_support.h"
#include "tests/support/program_texts.h"

namespace {

using volume_test::count_datasets;
using volume_test::make_dataset;
using volume_test::ScratchDir;

class VolumeFileCommandsTest : public volume_test::HeadlessVolumeUiTest {};

TEST_F(VolumeFileCommandsTest, OpenCommandLoadsEveryChosenFileInOrder) {
  make_workspace();
  ScratchDir dir;
  for (const char* name : {"one", "three"}) {
    Dataset* ds = make_dataset(name, make_grid(2, 2, 2), {});
    int status = 0;
    ASSERT_EQ(WriteDatasetVolume(dir.file(std::string(name) + ".hdf").c_str(), ds, 1, kVflCreate, &status),
              kStatusSuccess);
    VMfree_dataset(ds);
  }
  volume_test::write_bytes(dir.file("two.hdf"), std::vector<char>(64, 0));
  StoreRememberedDirectory(dir.path().c_str(), kDirectoryVolumeFiles);
  headless_volume_file_ui().answers.push_back({dir.file("one.hdf"), dir.file("two.hdf"), dir.file("three.hdf")});
  int status = 0;
  EXPECT_EQ(OnOpenVolumeFile(&status), kStatusSuccess);
  ASSERT_EQ(headless_volume_file_ui().requests.size(), 1u);
  const VolumeFileDialogRequest& r = headless_volume_file_ui().requests[0];
  EXPECT_TRUE(r.open);
  EXPECT_TRUE(r.multiple);
  EXPECT_EQ(r.initial_folder, dir.path().string());
  EXPECT_EQ(r.help_context, kHelpOpenVolumeFile);
  EXPECT_EQ(g_redrawSuspendCount, 0);
  EXPECT_EQ(count_datasets(), 2);
  Dataset* current = nullptr;
  VMget_current_dataset(&current, nullptr);
  EXPECT_STREQ(current->name, "three");
  std::string remembered;
  GetRememberedDirectory(remembered, kDirectoryVolumeFiles);
  EXPECT_EQ(remembered, dir.file("three.hdf"));

  // Cancelled: nothing happens.
  EXPECT_EQ(OnOpenVolumeFile(&status), kStatusSuccess);
  EXPECT_EQ(count_datasets(), 2);
}

// A chosen file that does not load is named in a message box with the
// reason (an empty file, a file that is no volume file, a damaged volume
// file, a volume whose stored node count is 0); the files after it still
// load.
TEST_F(VolumeFileCommandsTest, OpenCommandNamesEveryFileThatDoesNotLoad) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  make_workspace();
  ScratchDir dir;
  Dataset* ds = make_dataset("good", make_grid(2, 2, 2), {});
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(dir.file("good.hdf").c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  VMfree_dataset(ds);
  // The good file's first 200 bytes: the HDF magic, then the end too soon.
  std::vector<char> cut(200);
  {
    std::FILE* f = std::fopen(dir.file("good.hdf").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(cut.data(), 1, cut.size(), f), cut.size());
    std::fclose(f);
  }
  std::vector<char> noise(3000);
  unsigned state = 12345;
  for (char& c : noise) c = char((state = state * 1103515245u + 12345u) >> 16);
  volume_test::write_bytes(dir.file("empty.hdf"), {});
  volume_test::write_bytes(dir.file("noise.hdf"), noise);
  volume_test::write_bytes(dir.file("cut.hdf"), cut);
  const std::string zero = std::string(QUANDOR_SOURCE_DIR) + "/tests/model/volume_file/data/zero-node-count.hdf";
  volume_test::write_bytes(dir.file("zero.hdf"), volume_test::read_bytes(zero));
  // A grid at 1e300 (the fuzz campaign's file): a damaged placement.
  const std::string far = std::string(QUANDOR_SOURCE_DIR) + "/tests/model/volume_file/data/volume-origin-1e300-loads.hdf";
  volume_test::write_bytes(dir.file("far.hdf"), volume_test::read_bytes(far));
  auto& h = quandor::hooks::headless();
  h.boxes.clear();
  headless_volume_file_ui().answers.push_back({dir.file("empty.hdf"), dir.file("noise.hdf"), dir.file("cut.hdf"),
                                               dir.file("zero.hdf"), dir.file("far.hdf"), dir.file("good.hdf")});
  EXPECT_EQ(OnOpenVolumeFile(&status), kStatusSuccess);
  EXPECT_EQ(count_datasets(), 1);
  ASSERT_EQ(h.boxes.size(), 5u);
  const struct {
    const char* file;
    const char* why;
  } expected[] = {{"empty.hdf", "The file is empty."},
                  {"noise.hdf", "The file is not a volume file (HDF)."},
                  {"cut.hdf", "The volume file"},
                  {"zero.hdf", "The grid geometry of the volume file could not be read, or it is inconsistent."},
                  {"far.hdf", "more than a billion times the dataset's extent"}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].file);
    const std::string& text = h.boxes[i].text;
    EXPECT_EQ(text.rfind("The volume file " + dir.file(expected[i].file) + " was not loaded: ", 0), 0u) << text;
    EXPECT_NE(text.find(expected[i].why, text.find(": ")), std::string::npos) << text;
  }
  // One empty file alone: its status is the command's, and it is named.
  h.boxes.clear();
  headless_volume_file_ui().answers.push_back({dir.file("empty.hdf")});
  EXPECT_EQ(OnOpenVolumeFile(&status), kStatusVolumeOpenFailed);
  EXPECT_EQ(h.boxes.size(), 1u);
}

TEST_F(VolumeFileCommandsTest, SaveAsStartsInTheDatasetsFolderAndSavesThere) {
  make_workspace();
  ScratchDir dir;
  Dataset* ds = make_dataset("as", make_grid(2, 2, 2), {});
  std::snprintf(ds->volume_file, sizeof ds->volume_file, "%s", dir.file("old.hdf").c_str());
  headless_volume_file_ui().answers.push_back({dir.file("new.dat")});
  int status = 0;
  EXPECT_EQ(OnSaveDatasetAs(&status), kStatusSuccess);
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.hdf")));
  ASSERT_EQ(headless_volume_file_ui().requests.size(), 1u);
  EXPECT_FALSE(headless_volume_file_ui().requests[0].open);
  EXPECT_EQ(headless_volume_file_ui().requests[0].initial_folder, dir.path().string());
  EXPECT_EQ(headless_volume_file_ui().requests[0].help_context, kHelpSaveDatasetAs);
}

// Save Dataset As, and the file question of Save Dataset, refuse a file
// that another loaded dataset lives in: a message names that dataset, the
// file keeps its bytes and its time, and the dataset saved keeps its own
// file. Dataset0 and its copy Dataset0_2 (the same file loaded again under
// the name the question offers) live in Dataset0.hdf, "other" in
// other.hdf.
TEST_F(VolumeFileCommandsTest, SavingIntoAnotherLoadedDatasetsFileIsRefused) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  namespace fs = std::filesystem;
  struct Case {
    const char* command;
    const char* current;  // the dataset saved
    const char* chosen;   // typed in the file dialog
    const char* refused;  // the file refused
    const char* owner;    // the dataset that lives in it
  };
  const Case cases[] = {
      {"Save Dataset", "Dataset0_2", "Dataset0.hdf", "Dataset0.hdf", "Dataset0"},
      {"Save Dataset As", "Dataset0_2", "Dataset0.hdf", "Dataset0.hdf", "Dataset0"},
      {"Save Dataset As", "Dataset0", "Dataset0.hdf", "Dataset0.hdf", "Dataset0_2"},
      {"Save Dataset As", "Dataset0_2", "sub/../other", "other.hdf", "other"},
      {"Save Dataset As", "mine", "other.dat", "other.hdf", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " of " + c.current + " to " + c.chosen);
    make_workspace();
    ScratchDir dir;
    fs::create_directories(dir.path() / "sub");
    for (const char* name : {"Dataset0", "other"}) {
      Dataset* ds = make_dataset(name, make_grid(2, 2, 2), {});
      int status = 0;
      ASSERT_EQ(WriteDatasetVolume(dir.file(std::string(name) + ".hdf").c_str(), ds, 1, kVflCreate, &status),
                kStatusSuccess);
      VMfree_dataset(ds);
    }
    int status = 0;
    ASSERT_EQ(LoadVolumeFile(dir.file("Dataset0.hdf").c_str(), &status), kStatusSuccess);
    quandor::hooks::install_name_conflict_handler([](quandor::hooks::NameConflictQuestion& q) {
      q.choice = quandor::hooks::kConflictRename;
      return int{quandor::hooks::kIdOk};
    });
    ASSERT_EQ(LoadVolumeFile(dir.file("Dataset0.hdf").c_str(), &status), kStatusSuccess);
    quandor::hooks::install_name_conflict_handler(nullptr);
    ASSERT_EQ(LoadVolumeFile(dir.file("other.hdf").c_str(), &status), kStatusSuccess);
    Dataset* mine = make_dataset("mine", make_grid(3, 3, 3), {});
    std::snprintf(mine->volume_file, sizeof mine->volume_file, "%s", dir.file("mine.hdf").c_str());
    Workspace* ws = nullptr;
    VMget_workspace(&ws, nullptr);
    Dataset* saved = nullptr;
    ASSERT_EQ(VMfind_dataset(ws, c.current, 0, &saved), 1);
    ASSERT_EQ(VMset_current_dataset(saved, &status), kStatusSuccess);
    const std::string own = saved->volume_file;
    const std::string refused = dir.file(c.refused);
    fs::last_write_time(refused, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto written = fs::last_write_time(refused);
    const std::vector<char> bytes = volume_test::read_bytes(refused);
    auto& h = quandor::hooks::headless();
    h.boxes.clear();
    headless_volume_file_ui().requests.clear();
    headless_volume_file_ui().answers.push_back({dir.path().string() + "/" + c.chosen});
    const std::function<int(int*)> command = std::string(c.command) == "Save Dataset" ? OnSaveDataset : OnSaveDatasetAs;
    EXPECT_EQ(command(&status), kStatusVolumeFileOfAnother);
    EXPECT_EQ(status, kStatusVolumeFileOfAnother);
    EXPECT_EQ(headless_volume_file_ui().requests.size(), 1u);
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].text, std::string("The dataset \"") + c.current + "\" cannot be saved to " +
                                   dir.path().string() + "/" + fs::path(c.chosen).replace_extension(".hdf").string() +
                                   ": that is the file of the dataset \"" + c.owner +
                                   "\" of this workspace. Nothing was written.");
    EXPECT_EQ(volume_test::read_bytes(refused), bytes);
    EXPECT_EQ(fs::last_write_time(refused), written);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);  // no file left
    EXPECT_EQ(saved->volume_file, own);
    headless_volume_file_ui().answers.clear();
    int code = 0;
    VMset_workspace(nullptr, &code);
  }
}

// A file name without a folder (a dialog that gives the name as typed, or
// a volume-file name typed in Dataset Information) is taken in the folder a
// file dialog started without one shows: the current folder, while no
// folder of volume files is remembered. That folder is remembered, and the
// next bare name goes there too; nothing goes into the root folder.
TEST_F(VolumeFileCommandsTest, ABareFileNameIsSavedInTheCurrentFolder) {
  namespace fs = std::filesystem;
  struct Case {
    std::string command;  // Save Dataset As answered with `name`, or Save Dataset of a dataset whose file is `name`
    std::string name;
    std::string written;  // the file written in the current folder
  };
  const std::string tag = std::to_string(::getpid());
  const std::string as = "bare_as_" + tag, own = "bare_own_" + tag + ".hdf";
  const Case cases[] = {
      {"Save Dataset As", as, as + ".hdf"},
      {"Save Dataset", own, own},
  };
  const fs::path before = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.name);
    ResetRememberedDirectories();
    make_workspace();
    ScratchDir dir;
    fs::current_path(dir.path());
    const std::string& written = c.written;
    Dataset* ds = make_dataset("bare", make_grid(2, 2, 2), {});
    int status = 0;
    int code = 0;
    if (c.command == "Save Dataset") {
      std::snprintf(ds->volume_file, sizeof ds->volume_file, "%s", c.name.c_str());
      code = OnSaveDataset(&status);
    } else {
      headless_volume_file_ui().answers.push_back({c.name});
      code = OnSaveDatasetAs(&status);
    }
    EXPECT_EQ(code, kStatusSuccess);
    EXPECT_TRUE(fs::exists(dir.path() / written));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::path("/") / written, ec)) << "written into the root folder";
    fs::remove(fs::path("/") / written, ec);
    std::string remembered;
    GetRememberedDirectory(remembered, kDirectoryVolumeFiles);
    EXPECT_EQ(fs::path(remembered), dir.path());
    // The next bare name goes into the folder remembered.
    const std::string next = "next_" + tag;
    headless_volume_file_ui().answers.push_back({next});
    EXPECT_EQ(OnSaveDatasetAs(&status), kStatusSuccess);
    EXPECT_TRUE(fs::exists(dir.path() / (next + ".hdf")));
    fs::remove(fs::path("/") / (next + ".hdf"), ec);
    headless_volume_file_ui().answers.clear();
    fs::current_path(before);
    VMset_workspace(nullptr, &code);
  }
}

TEST_F(VolumeFileCommandsTest, DeleteAsksAndFreesOnlyOnOk) {
  make_workspace();
  make_dataset("keep me", make_grid(2, 2, 2), {});
  auto& h = quandor::hooks::headless();
  h.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return static_cast<int>(quandor::hooks::kIdCancel); };
  EXPECT_EQ(OnDeleteDataset(), 1);
  EXPECT_EQ(count_datasets(), 1);
  ASSERT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(h.boxes[0].text, "Are you sure you want to delete keep me?");
  EXPECT_EQ(h.boxes[0].caption, "Warning");
  h.responder = nullptr;
  EXPECT_EQ(OnDeleteDataset(), 1);
  EXPECT_EQ(count_datasets(), 0);
  EXPECT_EQ(headless_volume_file_ui().dirty_clears, 1);
  EXPECT_EQ(OnDeleteDataset(), 1);  // nothing left to delete
}

}  // namespace
