// Export Displays as VTK on a headless view (EGL), read by VTK itself
// (python3-vtk9 through tests/exchange/vtk/vtk_oracle.py): one polydata per
// display with its triangles, lines, normals and colours, in a multiblock
// or in files of their own, placed where the displays are drawn.
#include <gtest/gtest.h>

#include <sstream>

#include "exchange/ui/vtk_commands.h"
#include "exchange/vtk/vtk_displays.h"
#include "tests/exchange/ui/design_export_fixture.h"
#include "tests/exchange/vtk/vtk_test_support.h"
#include "views/views.h"

namespace design_export {
namespace {

class VtkDisplayExportTest : public DesignExportTest {
 protected:
  void SetUp() override {
    DesignExportTest::SetUp();
    if (IsSkipped()) return;
    if (!vtk_test::PeerPresent()) GTEST_SKIP() << "python3-vtk9 is not installed";
    quandor::views::use_as_active_view(view_.get());
  }
  void TearDown() override {
    quandor::views::use_as_active_view(nullptr);
    static_cast<ui::HeadlessBackend&>(ui::backend()).file_responder = nullptr;
    DesignExportTest::TearDown();
  }
  // The file dialog answers `path`.
  static void answer_file(const std::string& path) {
    static_cast<ui::HeadlessBackend&>(ui::backend()).file_responder = [path](const ui::FileDialogRequest&) {
      ui::FileDialogResult r;
      r.accepted = true;
      r.paths = {path};
      return r;
    };
  }
};

struct Block {
  std::string name;
  long points = 0, cells = 0;
  bool normals = false, colors = false;
};

std::vector<Block> Blocks(const std::string& vtm) {
  std::vector<Block> out;
  std::istringstream in(vtk_test::Run(vtk_test::Oracle() + "multiblock '" + vtm + "' 2>&1"));
  std::string key;
  while (in >> key) {
    if (key != "BLOCK") {
      std::string rest;
      std::getline(in, rest);
      continue;
    }
    Block b;
    int n = 0, c = 0;
    in >> b.name >> b.points >> b.cells >> n >> c;
    b.normals = n != 0;
    b.colors = c != 0;
    out.push_back(b);
  }
  return out;
}

TEST_F(VtkDisplayExportTest, EveryShownDisplayIsABlockWithItsTrianglesLinesNormalsAndColours) {
  std::map<int, DisplayRecord*> displays = scene();
  // A display on a layer the view hides and one switched off stay out.
  displays[2]->flags &= ~kDisplayVisible;
  const std::string path = folder + "/scene.vtm";
  answer_file(path);
  ASSERT_EQ(OnExportDisplaysVtk(), kStatusSuccess);
  const std::vector<Block> blocks = Blocks(path);
  ASSERT_EQ(blocks.size(), displays.size() - 1);
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.name);
    // A strip of 5 vertices (3 triangles) and a line strip of 3.
    EXPECT_EQ(b.points, 8);
    EXPECT_EQ(b.cells, 4);
    EXPECT_TRUE(b.normals);
    EXPECT_TRUE(b.colors);
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "/scene/scene_0.vtp"));
}

TEST_F(VtkDisplayExportTest, DrawnDisplaysAtMapCoordinatesLandWhereTheyAreDrawn) {
  // The displays of a dataset at map coordinates land at those coordinates
  // in working units: in metres kept as they are, and in feet kept as
  // hundredths of a foot from an origin (storage (512000, 6100000, 250) ft
  // is (1200000, 10000000, 25000)).
  struct Units {
    const char* what;
    const char* name;
    float per_unit;
    float origin[3];
    std::array<double, 3> at;  // the dataset's storage origin
  } const cases[] = {
      {"metres", "m", 1.0f, {0, 0, 0}, {512000.0, 6100000.0, 250.0}},
      {"feet", "ft", 100.0f, {500000.0f, 6000000.0f, 0.0f}, {1200000.0, 10000000.0, 25000.0}},
  };
  for (const Units& u : cases) {
    SCOPED_TRACE(u.what);
    ASSERT_EQ(VMset_direct_working_units(u.name, u.name, u.per_unit, u.per_unit, u.origin), kStatusSuccess);
    const std::array<double, 6> stored = moved_scene(u.at);
    std::array<double, 6> box;
    for (int i = 0; i < 6; ++i) box[static_cast<std::size_t>(i)] = stored[static_cast<std::size_t>(i)] / u.per_unit + u.origin[i / 2];
    const double tolerance = 1e-6 * 20 / u.per_unit;
    std::vector<VtkData> displays;
    std::vector<std::string> names;
    CaptureViewDisplays(view_.get(), &displays, &names);
    ASSERT_EQ(displays.size(), 3u);  // slice, cut-away, block
    const std::string path = folder + "/drawn_" + u.name + ".vtp";
    std::vector<std::string> files;
    ASSERT_TRUE(VtkWriteDisplays(displays, names, path, false, &files).ok());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], path);
    EXPECT_EQ(files[1], folder + "/drawn_" + u.name + "_2.vtp");
    std::string command = vtk_test::Oracle() + "dump";
    for (const std::string& f : files) command += " '" + f + "'";
    std::istringstream in(vtk_test::Run(command + " 2>&1"));
    std::string line;
    int file = -1;
    long points = 0, polys = 0, seen = 0;
    while (std::getline(in, line)) {
      std::istringstream w(line);
      std::string key;
      w >> key;
      if (key == "FILE") ++file;
      if (key == "NPOINTS") w >> points;
      if (key == "NCELLS") {
        w >> polys;
        EXPECT_GT(points, 0) << file;
        EXPECT_GT(polys, 0) << file;
      }
      if (key == "NORMALS") {
        int n = 0;
        w >> n;
        EXPECT_EQ(n, 1) << file;
      }
      if (key == "POINT") {
        double p[3];
        w >> p[0] >> p[1] >> p[2];
        ++seen;
        for (int a = 0; a < 3; ++a) {
          EXPECT_GE(p[a], box[2 * a] - tolerance) << file;
          EXPECT_LE(p[a], box[2 * a + 1] + tolerance) << file;
        }
      }
    }
    EXPECT_EQ(file, 2);
    EXPECT_GT(seen, 0);
  }
}

TEST_F(VtkDisplayExportTest, TheFileCommandsWriteTheCurrentDatasetAndReadItBack) {
  make_workspace();
  Dataset* ds = vtk_test::MakeDataset(vtk_test::Kind::kFarImage);
  int code = 0;
  VMset_current_dataset(ds, &code);
  const std::string path = folder + "/model.vti";
  answer_file(path);
  ASSERT_EQ(OnExportVtkFile(), kStatusSuccess);
  ASSERT_TRUE(std::filesystem::exists(path));
  // The file dialog offered the dataset's name and both forms of a regular grid.
  const auto& requests = static_cast<ui::HeadlessBackend&>(ui::backend()).file_requests;
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().file_name, "far_image.vti");
  EXPECT_NE(requests.back().filter.find("*.vts"), std::string::npos);
  Workspace* ws = nullptr;
  VMget_workspace(&ws, &code);
  const int before = ws->ndatasets;
  ASSERT_EQ(OnImportVtkFile(), kStatusSuccess);
  EXPECT_EQ(ws->ndatasets, before + 1);
  Dataset* back = nullptr;
  ASSERT_EQ(VMget_current_dataset(&back, &code), kStatusSuccess);
  EXPECT_STREQ(back->name, "model");
  // A file that is no VTK file: refused in a message box, nothing made.
  vtk_test::WriteAll(folder + "/broken.vti", "<VTKFile type=\"ImageData\"><ImageData WholeExtent=\"0 1");
  answer_file(folder + "/broken.vti");
  const std::size_t boxes = hooks::headless().boxes.size();
  EXPECT_EQ(OnImportVtkFile(), kMsgVtkTruncated);
  EXPECT_EQ(hooks::headless().boxes.size(), boxes + 1);
  EXPECT_EQ(ws->ndatasets, before + 1);
}

TEST_F(VtkDisplayExportTest, NothingShownWritesNothing) {
  make_workspace();
  const std::string path = folder + "/none.vtp";
  answer_file(path);
  EXPECT_EQ(OnExportDisplaysVtk(), kMsgVtkNoDisplays);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace design_export
