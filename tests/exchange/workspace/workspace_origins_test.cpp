// A workspace with one dataset of every origin -- the grid builder, the
// test dataset, resampling, sub-volume extraction, the volume cut, a point
// import and a survey import -- saved and opened again. Every dataset
// without a file is asked for one (a tetrahedral mesh cannot be kept and
// is left out), no line names an empty file, and every dataset and display
// comes back.
#include "analysis/ops/extract.h"
#include "analysis/ops/resample.h"
#include "exchange/survey/grid_exchange.h"
#include "model/fem_mesh.h"
#include "model/test_dataset.h"
#include "tests/exchange/workspace/workspace_scene.h"

namespace wstest {
namespace {

class WorkspaceOrigins : public WorkspaceTest {
 protected:
  static Dataset* current() {
    Dataset* ds = nullptr;
    int st = 0;
    VMget_current_dataset(&ds, &st);
    return ds;
  }

  // A workspace file `name` of a point dataset in `file` (value column 1 of
  // `ncols`) and then the volume dataset in vol.hdf; returns its path.
  std::string point_workspace(const std::string& name, const std::string& file, const std::string& ncols) {
    write_text(path(name), "QUVA_WORKSPACE\n2\nDATASET\nDATASET.SRCPT.NCOLS " + ncols +
                               "\nDATASET.SRCPT.COL 1\nDATASET.SRCPT.COL_NAME v\nDATASET.FILENAME " + file +
                               "\nEND\nDATASET\nDATASET.FILENAME vol.hdf\nEND\n");
    return path(name);
  }

  // One dataset of each origin, each with a display; returns the mesh.
  Dataset* build_scene() {
    // The grid builder: a structured grid with its coordinate fields, no
    // file and not marked unsaved, shown by a grid outline.
    Dataset* built = make_grid_dataset("Grid 1", 4, 3, 2);
    add_display(built, kDisplayGridOutline);
    // The test dataset.
    EXPECT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
    add_display(current(), kDisplayBox);
    // A volume file and what the operations make of it.
    Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 6, 5, 4);
    add_display(vol, kDisplayBox);
    ResampleSettings& settings = ResampleState();
    settings.reset();
    EXPECT_TRUE(SetResampleSource(settings, vol));
    SetResampleMode(settings, kResampleEveryNth);
    settings.factor[0] = settings.factor[1] = settings.factor[2] = 2;
    UpdateResampleCounts(settings);
    EXPECT_EQ(BuildResampledDataset("resampled", settings), kStatusSuccess);
    add_display(current(), kDisplayBlock);
    SubVolumeRequest request;
    request.name = "extracted";
    request.last1 = 2, request.last2 = 3, request.last3 = 2;
    EXPECT_EQ(ExtractSubVolume(vol, request), kStatusSuccess);
    add_display(current(), kDisplayBoundary);
    // The volume cut: a tetrahedral copy.
    Dataset* mesh = nullptr;
    EXPECT_EQ(VMgrid_dataset_to_fem(&mesh, vol), kStatusSuccess);
    // A point import.
    write_text(path("wells.xyz"), "* X Y Z gold\n1 2 3 0.5\n4 5 6 0.25\n7 8 9 1\n");
    const char* names[1] = {"gold"};
    const int columns[1] = {1};
    int st = 0;
    EXPECT_EQ(ImportPointFiles(path("wells.xyz").c_str(), "wells", names, columns, 1, 1, &st), kStatusSuccess);
    add_display(current(), kDisplaySourcePoints);
    // A survey import of the volume.
    AdfExportOptions out;
    out.slab_axis = 2, out.first = 0, out.last = 5;
    out.grid_type = vol->type;
    out.file_name = path("vol.adf");
    const std::vector<Field*> attributes = AdfAttributeFields(vol);
    out.attribute_count = static_cast<int>(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) out.attribute_orders.push_back(static_cast<int>(i) + 1);
    EXPECT_EQ(ExportDatasetToAdf(vol, out, &st), kStatusSuccess);
    AdfImportSettings in;
    in.file_name = path("vol.adf");
    in.dataset_name = "surveyed";
    EXPECT_EQ(ImportAdfDataset(&in, &st), kStatusSuccess);
    add_display(current(), kDisplayGridOutline);
    return mesh;
  }
};

TEST_F(WorkspaceOrigins, EveryDatasetWithoutAFileIsAskedForOneAndComesBack) {
  Dataset* mesh = build_scene();
  if (HasFatalFailure()) return;
  ASSERT_EQ(dataset_count(), 8);
  // The file dialog answers for every dataset without a file, in ring order.
  std::vector<std::string> asked;
  for (int i = 0; i < dataset_count(); ++i) {
    Dataset* ds = dataset_at(i);
    if (ds->volume_file[0] || ds == mesh) continue;
    asked.push_back(ds->name);
    headless_volume_file_ui().answers.push_back({path("ds" + std::to_string(i) + ".hdf")});
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"Grid 1", "Test Dataset 1", "resampled", "extracted", "surveyed"}));
  const std::string file = path("scene.qux");
  ASSERT_EQ(VMws_save(file.c_str()), kStatusSuccess);
  EXPECT_EQ(headless_volume_file_ui().requests.size(), asked.size());
  // The mesh, which the file cannot keep, was named before the save.
  auto& boxes = quandor::hooks::headless().boxes;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(std::string("\"") + mesh->name + "\""), std::string::npos) << boxes[0].text;
  boxes.clear();
  // No line names an empty file; the files beside the workspace are named
  // relative to its folder.
  const std::string text = read_text(file);
  for (const std::string& line : lines_of(text))
    if (line.rfind("DATASET.FILENAME", 0) == 0) {
      EXPECT_GT(line.size(), std::string("DATASET.FILENAME ").size()) << text;
      EXPECT_EQ(line.find('/'), std::string::npos) << line;
    }
  EXPECT_NE(text.find("DATASET.FILENAME ds0.hdf\n"), std::string::npos) << text;
  // The mesh cannot be kept in a workspace; everything else comes back.
  VMfree_dataset(mesh);
  const std::string before = describe_scene(0);
  new_workspace();
  ASSERT_EQ(VMws_load(file.c_str()), kStatusSuccess) << text;
  EXPECT_EQ(dataset_count(), 7);
  // The test dataset's fields come back in the volume file's order and
  // with its name length; everything else is compared whole.
  const std::string test_file = path("ds1.hdf") + " fields";
  auto comparable = [&test_file](const std::string& scene) {
    std::string out;
    for (const std::string& line : lines_of(scene)) {
      const std::size_t at = line.find(test_file);
      out += (at == std::string::npos ? line : line.substr(0, at + test_file.size())) + "\n";
    }
    return out;
  };
  EXPECT_EQ(comparable(describe_scene(0)), comparable(before));
  EXPECT_EQ(dataset_at(1)->nfields, 4 + 9);
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
}

// Cancel in a dataset's file dialog cancels the whole save: the workspace
// file there stays as it was and no dataset keeps a name it was not saved
// under.
TEST_F(WorkspaceOrigins, CancelInADatasetsFileDialogCancelsTheSave) {
  Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 4, 3, 2);
  add_display(vol, kDisplayBox);
  const std::string file = path("scene.qux");
  ASSERT_EQ(VMws_save(file.c_str()), kStatusSuccess);
  const std::string previous = read_text(file);
  Dataset* first = make_grid_dataset("first", 3, 3, 3);
  Dataset* second = make_grid_dataset("second", 3, 3, 3);
  headless_volume_file_ui().answers.push_back({path("first.hdf")});
  headless_volume_file_ui().answers.push_back({});  // cancelled
  EXPECT_EQ(VMws_save(file.c_str()), kStatusSaveAsCancelled);
  EXPECT_EQ(read_text(file), previous);
  EXPECT_STREQ(first->volume_file, "");
  EXPECT_STREQ(second->volume_file, "");
  EXPECT_FALSE(fs::exists(path("first.hdf")));
}

// A dataset that cannot have a volume file and has no file of its own is
// refused by name; nothing is written.
TEST_F(WorkspaceOrigins, ADatasetThatCannotBeKeptIsNamedAndNothingIsWritten) {
  write_text(path("wells.xyz"), "* X Y Z gold\n1 2 3 0.5\n4 5 6 0.25\n7 8 9 1\n");
  const char* names[1] = {"gold"};
  const int columns[1] = {1};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(path("wells.xyz").c_str(), "wells", names, columns, 1, 1, &st), kStatusSuccess);
  Dataset* points = current();
  points->volume_file[0] = '\0';
  EXPECT_EQ(VMws_save(path("scene.qux").c_str()), kStatusWorkspaceVolumeNotWritten);
  EXPECT_FALSE(fs::exists(path("scene.qux")));
  EXPECT_EQ(boxes_with("\"wells\""), 1);
  std::string text;
  VMws_write_dataset(text, points);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace wstest

namespace wstest {
namespace {

// A dataset whose file is cut, empty or holds a word where a value should
// be, or a point dataset whose column count its file cannot hold, or whose
// count and columns read disagree (the workspace's lines named, the file
// not read), or whose file's lines disagree with the count (the file's line
// and the workspace's line named), or with a number its floats
// cannot hold (the point file's line named), is left out in one message
// that names its file and says why; the other datasets load, and the load
// does not claim that nothing loaded.
TEST_F(WorkspaceOrigins, DatasetsLeftOutAreNamedWithTheReason) {
  load_grid_dataset("vol", path("vol.hdf"), 4, 3, 2);
  new_workspace();
  write_text(path("empty.hdf"), "");
  write_text(path("empty_last.qux"),
             "QUVA_WORKSPACE\n2\nDATASET\nDATASET.FILENAME vol.hdf\nEND\nDATASET\nDATASET.FILENAME empty.hdf\nEND\n");
  write_text(path("unnamed.qux"),
             "QUVA_WORKSPACE\n2\nDATASET\nDATASET.FILENAME \nEND\nDATASET\nDATASET.FILENAME vol.hdf\nEND\n");
  write_text(path("pts.xyz"), "1 2 3 4\n");
  fs::copy_file(std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/points/data/overflowing_coordinates.xyz",
                path("over.xyz"));
  const std::string repro = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/workspace/data/left_out/";
  struct Case {
    std::string workspace;
    std::string message;
  };
  const Case cases[] = {
      {repro + "volume_cut.qux", "The dataset in cut.hdf was left out: The volume file"},
      // A grid placed at 1e300 (the fuzz campaign's file): the reach message.
      {repro + "volume_far.qux", "The dataset in far.hdf was left out: The nodes reach "},
      {repro + "point_word.qux",
       "The dataset in word.xyz was left out: Line 2 of the point file " + repro + "word.xyz holds \"two\" where a "
       "number should be."},
      {path("empty_last.qux"), "The dataset in empty.hdf was left out: The file is empty."},
      {path("unnamed.qux"), "A dataset of the workspace names no file; it was left out."},
      {point_workspace("wide.qux", "pts.xyz", "2147483647"),
       "The dataset in pts.xyz was left out: Line 4 of the workspace gives it 2147483647 value columns, more than a "
       "point file of 8 bytes can hold (1 at most)."},
      {point_workspace("over.qux", "over.xyz", "1"),
       "The dataset in over.xyz was left out: Line 3 of the point file " + path("over.xyz") +
           " holds the number 1e308,"},
      // A column count or a column read that disagrees with the point file:
      // the workspace's lines that disagree are named.
      {repro + "column_outside.qux",
       "The dataset in pts.xyz was left out: Line 5 of the workspace reads value column 2 of the point file; its "
       "columns are numbered from 1 to the count that line 4 gives, 1."},
      {repro + "column_zero.qux",
       "The dataset in pts.xyz was left out: Line 6 of the workspace reads value column 0 of the point file; its "
       "columns are numbered from 1 to the count that line 4 gives, 1."},
      {repro + "count_missing.qux",
       "The dataset in pts.xyz was left out: Line 4 of the workspace reads value column 1 of the point file, but no "
       "line gives the file's number of value columns."},
      {repro + "count_zero.qux",
       "The dataset in pts.xyz was left out: Line 4 of the workspace gives the point file 0 value columns; a point "
       "file has at least 1."},
      {repro + "count_disagrees.qux",
       "The dataset in pts.xyz was left out: Line 1 of the point file " + repro + "pts.xyz holds 4 numbers, but each "
       "record has 5 (x, y, z and the value columns). Nothing was imported. Line 4 of the workspace gives the file 2 "
       "value columns."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workspace);
    new_workspace();
    quandor::hooks::headless().boxes.clear();
    VMws_load(c.workspace.c_str());
    EXPECT_EQ(dataset_count(), 1);
    const auto& boxes = quandor::hooks::headless().boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(c.message, 0), 0u) << boxes[0].text;
  }
}

}  // namespace
}  // namespace wstest

namespace wstest {
namespace {

// A point dataset whose column count its file holds loads beside the other.
TEST_F(WorkspaceOrigins, PointDatasetOfAColumnCountItsFileHoldsLoads) {
  load_grid_dataset("vol", path("vol.hdf"), 2, 2, 2);
  write_text(path("pts.xyz"), "1 2 3 4\n");
  new_workspace();
  quandor::hooks::headless().boxes.clear();
  VMws_load(point_workspace("fits.qux", "pts.xyz", "1").c_str());
  EXPECT_EQ(dataset_count(), 2);
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
}

}  // namespace
}  // namespace wstest
