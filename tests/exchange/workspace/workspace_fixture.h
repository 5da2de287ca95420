// Shared set-up of the workspace and point-file tests: every test starts
// without a workspace, user shaders or queued answers, with the U.S.
// English language bundle (the display kinds' names), the display and
// shading floors connected to the model, and a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "exchange/points/point_file.h"
#include "exchange/workspace/workspace_file.h"
#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/status_codes.h"
#include "model/volume_file.h"
#include "model/volume_io.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "shading/model_hooks.h"
#include "shading/shader.h"

namespace wstest {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream closes on return, so the file can be read at once.
inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A newline at the end adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three
// with an empty one between. Empty text gives none.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// Installs the U.S. English bundle once per test program.
inline void load_language() {
  // Loaded again when a test before took the program's texts away (the
  // dialog tests that set a bundle of their own reset it after them).
  bool loaded = quandor::res::current() != nullptr;
  if (!loaded) {
    std::string error;
    auto b = quandor::res::Bundle::load_file(std::string(QUANDOR_BINARY_DIR) + "/bin/lang0409.qrb", error);
    // Taken before the move below, which hands the bundle over and leaves b without it.
    loaded = b != nullptr;
    if (b) quandor::res::set_current(std::move(b));
  }
  // Fatal only for this function: the names are not loaded without a bundle, SetUp goes on to its
  // next line, and GoogleTest then does not run the test body.
  ASSERT_TRUE(loaded) << "the language bundle bin/lang0409.qrb is missing";
  // Runs for each test, not only after a load, so the names follow the bundle that is current now.
  VMload_display_kind_names();
}

// The model, display and shading layers keep their state in globals, so each test is bracketed by
// reset(). Most helpers are static and work on the current workspace; path() and
// load_grid_dataset() belong to the test object.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_language();
    reset();
    // The process number keeps test programs running side by side apart, and the test's name does
    // so for tests within one program.
    dir_ = fs::temp_directory_path() /
           ("quandor-ws-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same number would otherwise bring its files
    // into this test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Lets go of the workspace before the folder disappears.
    reset();
    // With an error code the removal does not throw, so a file that cannot be deleted does not
    // fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Brings the globals back to their starting values. The hooks are installed first, so that
  // dropping the workspace already runs with the display and shading layers connected.
  static void reset() {
    quandor::display::install_model_hooks();
    quandor::shading::install_model_hooks();
    int code = 0;
    VMset_workspace(nullptr, &code);
    auto& h = quandor::hooks::headless();
    // The recorded boxes and status lines go, so boxes_with() counts those of the current test
    // only, and no responder of an earlier test answers for this one.
    h.boxes.clear();
    h.responder = nullptr;
    h.status_history.clear();
    VMreset_working_units();
    VMunload_coordinate_system();
    g_redrawSuspendCount = 0;
    z_scale = 1.0f;
    g_currentLayer = 1;
    VMset_graphics_caching(0);
    // Both the answers still queued and the requests already recorded are dropped, so neither
    // reaches the next test.
    headless_volume_file_ui().answers.clear();
    headless_volume_file_ui().requests.clear();
    ResetRememberedDirectories();
    // The functions return references, so assigning a new value here resets the stored legend and
    // views themselves.
    VMws_legend() = WorkspaceLegend();
    VMws_views() = WorkspaceViews();
    SetActiveShader(nullptr);
  }

  // Only builds the name; the file itself need not exist.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Gives null when no workspace is set, which make_grid_dataset() and the dataset helpers below
  // test for.
  static Workspace* workspace() {
    Workspace* ws = nullptr;
    int code = 0;
    VMget_workspace(&ws, &code);
    return ws;
  }

  // The new workspace is also made the current one, so later calls that look for a workspace find
  // it.
  static Workspace* make_workspace() {
    Workspace* ws = nullptr;
    EXPECT_EQ(VMcreate_workspace(&ws, nullptr), kStatusSuccess);
    int code = 0;
    VMset_workspace(ws, &code);
    return ws;
  }

  // A structured dataset of d0 x d1 x d2 nodes (d0 fastest) with value
  // fields "value" = x + 2y + 3z and "depth" = z, then the coordinates.
  static Dataset* make_grid_dataset(const char* name, unsigned d0, unsigned d1, unsigned d2) {
    // A workspace that is already set is kept, so a test can call this several times without
    // losing its earlier datasets.
    if (!workspace()) make_workspace();
    // Lowest and highest value for x, y and z in turn. At the centre (5, 10, 0) "value" is 5 + 20
    // + 0 = 25; over the whole box it runs from -15 to 65.
    const float box[6] = {0, 10, 0, 20, -5, 5};
    const unsigned dims[3] = {d0, d1, d2};
    const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
    StructuredGrid* g = nullptr;
    EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, name, "test", kGridStructured, g, 11, 0), kStatusSuccess);
    const char* names[2] = {"value", "depth"};
    double (*fns[2])(double, double, double) = {[](double x, double y, double z) { return x + 2 * y + 3 * z; },
                                                [](double, double, double z) { return z; }};
    for (int s = 0; s < 2; ++s) {
      Field* f = nullptr;
      EXPECT_EQ(VMcreate_field(&f, g, 0, kNumberFloat32, 1, g->node_count), kStatusSuccess);
      VMset_field_name(f, names[s]);
      VMfill_field_from_function(g, f, fns[s]);
      // The range comes from the values, so this has to follow the fill.
      VMupdate_field_range(f);
      ds->fields[s] = f;
    }
    // Slots 0 and 1 hold the two value fields, so the coordinates start at slot 2.
    EXPECT_EQ(VMadd_coordinate_fields_at(ds, 2), kStatusSuccess);
    ds->current_field = ds->fields[0];
    return ds;
  }

  // The same dataset, written to a volume file and loaded from it.
  Dataset* load_grid_dataset(const char* name, const std::string& file, unsigned d0, unsigned d1, unsigned d2) {
    Dataset* ds = make_grid_dataset(name, d0, d1, d2);
    int st = 0;
    WriteDatasetVolume(file.c_str(), ds, 1, 4, &st);
    EXPECT_EQ(st, kStatusSuccess);
    // Freed before the load, so that what the caller gets can come only from the file.
    VMfree_dataset(ds);
    LoadVolumeFile(file.c_str(), &st);
    EXPECT_EQ(st, kStatusSuccess);
    // The load leaves its dataset as the current one, which is how it is found here. It stays null
    // if there is none.
    Dataset* loaded = nullptr;
    VMget_current_dataset(&loaded, &st);
    return loaded;
  }

  // A volume file of one object per name, in that order, as other programs
  // write them: object i a grid of (i + 2)^3 nodes with one field "value".
  static void write_volume_file_of(const std::string& file, const std::vector<std::string>& names) {
    VflFile* out = nullptr;
    std::uint32_t st = 0;
    ASSERT_EQ(VFLopen(file.c_str(), kVflCreate, &out, &st), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Starts at two nodes a side, which keeps the division by n - 1 below away from zero. The
      // first object has 8 nodes, the second 27.
      const std::uint32_t n = static_cast<std::uint32_t>(i) + 2;
      const std::uint32_t dims[3] = {n, n, n}, methods[3] = {0, 0, 0};
      const std::int32_t counts[3] = {std::int32_t(n), std::int32_t(n), std::int32_t(n)};
      const float box[6] = {0, 10, 0, 20, -5, 5};
      float matrix[16];
      VMidentity_matrix(matrix);
      std::vector<float> c[3];
      // Spreads n coordinates evenly from the low to the high end of each axis: with n = 3 the y
      // axis gets 0, 10 and 20.
      for (int a = 0; a < 3; ++a)
        for (std::uint32_t k = 0; k < n; ++k) c[a].push_back(box[2 * a] + (box[2 * a + 1] - box[2 * a]) * k / (n - 1));
      // The geometry and the attribute that follow name no object; they go to the one created
      // here, so the order of the three calls matters.
      ASSERT_EQ(VFLcreate_object(out, names[i].c_str(), nullptr, kGridStructured, &st), 0);
      ASSERT_EQ(VFLwrite_grid_geometry(out, dims, methods, box, matrix, counts, c[0].data(), c[1].data(), c[2].data(),
                                       &st),
                0);
      std::vector<float> values(n * n * n);
      // Each value is its own node number, so a wrong order shows after loading. With n = 2 they
      // run from 0 to 7.
      for (std::size_t v = 0; v < values.size(); ++v) values[v] = static_cast<float>(v);
      ASSERT_EQ(VFLwrite_attribute(out, "value", nullptr, 0, double(values.size() - 1), 0, 1, "", 0,
                                   std::int32_t(values.size()), 1, kNumberFloat32, values.data(), &st),
                0);
    }
    ASSERT_EQ(VFLclose(out, &st), 0);
  }

  // Creating a display does not attach it; the second call does. Returns null when the creation
  // failed.
  static DisplayRecord* add_display(Dataset* ds, int kind) {
    DisplayRecord* d = nullptr;
    int st = 0;
    EXPECT_EQ(VMcreate_display(kind, ds, &d, &st), kStatusSuccess) << "kind " << kind;
    if (!d) return nullptr;
    EXPECT_EQ(VMadd_display(ds, d, &st), kStatusSuccess);
    return d;
  }

  // A user shader at the end of the list.
  static Shader* add_shader(const char* name, int levels) {
    Shader* s = nullptr;
    EXPECT_EQ(DuplicateShader(&s, nullptr), kStatusSuccess);
    // The name is released with free, so its replacement has to come from the same allocator, as
    // strdup's does.
    std::free(s->name);
    s->name = strdup(name);
    // Has to come before the loop, which writes one level, colour and label for each index below
    // levels.
    EXPECT_EQ(ResizeShaderLevels(s, levels), kStatusSuccess);
    for (int i = 0; i < levels; ++i) {
      s->level[i] = static_cast<float>(i) * 0.5f;
      // The colours cycle through quarters, so neighbouring levels differ: level 3 gets 0.75, 0
      // and 0.25.
      for (int c = 0; c < 3; ++c) s->color[i][c] = static_cast<float>((i + c) % 4) / 4.0f;
      std::snprintf(s->label[i], kShaderLabelSize, "L%d", i);
    }
    s->flags = kShaderModeSmooth | kShaderEdited;
    // Built last, from the levels and colours set above.
    BuildShaderRamp(s);
    // The default shader is itself the head of the list, so there is always a tail to append to.
    // Both links are set, as the list runs in both directions.
    Shader* tail = &DefaultShader;
    while (tail->next) tail = tail->next;
    tail->next = s;
    s->prev = tail;
    return s;
  }

  static int dataset_count() {
    Workspace* ws = workspace();
    return ws ? ws->ndatasets : 0;
  }

  // The index must be below dataset_count(), because the walk follows next without testing for the
  // end.
  static Dataset* dataset_at(int i) {
    Workspace* ws = workspace();
    if (!ws || !ws->datasets) return nullptr;
    Dataset* d = ws->datasets;
    for (int n = 0; n < i; ++n) d = d->next;
    return d;
  }

  // Works for a list that ends in null and for one that closes into a ring: with two displays
  // linked in a ring it stops on coming back to the first and returns both once.
  static std::vector<DisplayRecord*> displays_of(const Dataset* ds) {
    std::vector<DisplayRecord*> list;
    if (!ds || !ds->displays) return list;
    DisplayRecord* d = ds->displays;
    do {
      list.push_back(d);
      d = d->next;
    } while (d && d != ds->displays);
    return list;
  }

  // Counts boxes, not occurrences: a box that holds the text twice counts once.
  static int boxes_with(const std::string& text) {
    int n = 0;
    for (const auto& b : quandor::hooks::headless().boxes) n += b.text.find(text) != std::string::npos;
    return n;
  }

  // Made empty by SetUp and removed with its contents by TearDown, so nothing a test puts here
  // outlives it.
  fs::path dir_;
};

}  // namespace wstest
