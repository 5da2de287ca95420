// A workspace opened again draws every display as it was drawn when it was
// saved. For every row of the display kind table, on the default shader and
// on a user shader that colours by value: a display of that kind is made
// after an isosurface on the same shader (the way a user adds it: the
// frame drawn, then the new display drawn over it), the whole view is drawn
// again, the workspace is saved, a new one started and the file opened;
// the three pictures agree pixel for pixel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "exchange/points/point_file.h"
#include "exchange/workspace/workspace_file.h"
#include "model/volume_io.h"
#include "shading/shader.h"
#include "tests/exchange/workspace/workspace_fixture.h"
#include "view_fixture.h"

namespace {

namespace fs = std::filesystem;

double one_minus_radius(double x, double y, double z) { return 1.0 - std::sqrt(x * x + y * y + z * z); }
double height(double, double, double z) { return z; }

// Share of pixels that differ in any channel.
double differing(const Image& a, const Image& b) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < a.size(); i += 4)
    bad += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  return double(bad) / double(a.size() / 4);
}

// Pixels that are not the black background.
int lit(const Image& img) {
  int n = 0;
  for (std::size_t i = 0; i < img.size(); i += 4) n += (img[i] | img[i + 1] | img[i + 2]) != 0;
  return n;
}

// A node index block of the sphere's 17^3 grid (i0, i1, j0, j1, k0, k1).
constexpr IndexBlock kWhole{0, 16, 0, 16, 0, 16};
constexpr IndexBlock kPart{2, 14, 0, 12, 4, 16};

// Non-default parameters of a display of each kind the file keeps; `radius`
// is the sphere's field 1 - r, `z` its height, `points` the point
// dataset's value field.
struct Fields {
  Field* radius;
  Field* z;
  Field* points;
};
using Setup = std::function<void(DisplayRecord*, const Fields&)>;

const std::map<int, Setup>& setups() {
  static const std::map<int, Setup> table = {
      {kDisplayBox,
       [](DisplayRecord* d, const Fields&) {
         const float c[3] = {1.0f, 0.5f, 0.25f};
         std::memcpy(VMdisplay_params<ColorParams>(d)->color, c, sizeof c);
       }},
      {kDisplayIsosurface,
       [](DisplayRecord* d, const Fields& f) {
         *VMdisplay_params<IsosurfaceParams>(d) = {f.radius, f.z, kPart, 0.15};
       }},
      {kDisplaySlice,
       [](DisplayRecord* d, const Fields& f) { *VMdisplay_params<SliceParams>(d) = {f.radius, kWhole, 8, 2}; }},
      {kDisplayValueBand,
       [](DisplayRecord* d, const Fields& f) {
         *VMdisplay_params<ValueBandParams>(d) = {f.radius, f.z, kPart, 0.1, 0.5};
       }},
      {kDisplayCutaway,
       [](DisplayRecord* d, const Fields& f) {
         *VMdisplay_params<CutawayParams>(d) = {f.radius, kWhole, 8, 8, 8, 6};
       }},
      {kDisplayBlock, [](DisplayRecord* d, const Fields& f) { *VMdisplay_params<BlockParams>(d) = {f.radius, kPart}; }},
      {kDisplayBoundary, [](DisplayRecord* d, const Fields& f) { *VMdisplay_params<BlockParams>(d) = {f.z, kPart}; }},
      {kDisplayPlane,
       [](DisplayRecord* d, const Fields& f) {
         auto* p = VMdisplay_params<PlaneParams>(d);
         p->shade_field = f.radius, p->block = kWhole, p->pitch = 30, p->yaw = -45, p->distance = 0.1;
         VMcalc_display_plane(p->plane, d->dataset, p->distance, p->pitch, p->yaw);
         p->plane_z_scale = z_scale;
       }},
      {kDisplayGridOutline,
       [](DisplayRecord* d, const Fields&) {
         const float c[3] = {0.25f, 0.5f, 1.0f};
         std::memcpy(VMdisplay_params<ColorParams>(d)->color, c, sizeof c);
       }},
      {kDisplaySubBlock,
       [](DisplayRecord* d, const Fields& f) { *VMdisplay_params<BlockParams>(d) = {f.radius, kPart}; }},
      {kDisplayRangeSlice,
       [](DisplayRecord* d, const Fields& f) {
         *VMdisplay_params<RangeSliceParams>(d) = {f.radius, f.z, kWhole, 0.2, 0.8, 6, 1};
       }},
      {kDisplayEnvelope,
       [](DisplayRecord* d, const Fields& f) {
         *VMdisplay_params<EnvelopeParams>(d) = {f.radius, f.z, kWhole, 0.4, 0.1, 1};
       }},
      {kDisplaySourcePoints,
       [](DisplayRecord* d, const Fields& f) {
         auto* p = VMdisplay_params<SourcePointParams>(d);
         p->shade_field = f.points, p->value_min = 1, p->value_max = 7, p->weight_min = 0.02, p->weight_max = 0.08;
       }},
  };
  return table;
}

class WorkspacePictureTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    if (IsSkipped()) return;
    for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
    // The kinds' names, which the file names them by.
    ASSERT_NO_FATAL_FAILURE(wstest::load_language());
    dir_ = fs::temp_directory_path() / ("quandor-pictures-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    SetActiveShader(nullptr);
    ViewTest::TearDown();
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  // The sphere r = 0.6 on a 17^3 lattice over -1..1, kept in a volume file
  // and loaded from it, as a workspace names it.
  Dataset* sphere() {
    Dataset* ds = make_grid_dataset("ball", make_grid(17, 17, 17), 2, one_minus_radius);
    VMset_field_name(ds->fields[1], "height");
    VMfill_field_from_function(static_cast<StructuredGrid*>(ds->grid), ds->fields[1], height);
    VMupdate_field_range(ds->fields[1]);
    int st = 0;
    WriteDatasetVolume(path("ball.hdf").c_str(), ds, 1, 4, &st);
    EXPECT_EQ(st, kStatusSuccess);
    VMfree_dataset(ds);
    LoadVolumeFile(path("ball.hdf").c_str(), &st);
    EXPECT_EQ(st, kStatusSuccess);
    Dataset* loaded = nullptr;
    VMget_current_dataset(&loaded, &st);
    return loaded;
  }
  // Seven samples inside the sphere's box, with values 1 to 7.
  Dataset* points() {
    std::ofstream(path("samples.xyz")) << "* X Y Z grade\n-0.6 -0.6 -0.6 1\n-0.4 0.5 -0.2 2\n0.5 -0.4 0.1 3\n"
                                          "0 0 0.7 4\n0.6 0.6 0.3 5\n-0.7 0.2 0.5 6\n0.2 -0.7 -0.5 7\n";
    const char* names[1] = {"grade"};
    const int columns[1] = {1};
    int st = 0;
    EXPECT_EQ(ImportPointFiles(path("samples.xyz").c_str(), "samples", names, columns, 1, 1, &st), kStatusSuccess);
    Dataset* ds = nullptr;
    VMget_current_dataset(&ds, &st);
    return ds;
  }
  // A user shader colouring by value over -1..1, with per-vertex normals.
  static Shader* user_shader() {
    Shader* s = nullptr;
    EXPECT_EQ(DuplicateShader(&s, nullptr), kStatusSuccess);
    std::free(s->name);
    s->name = strdup("Grades");
    EXPECT_EQ(ResizeShaderLevels(s, 4), kStatusSuccess);
    const float levels[4] = {-1.0f, 0.0f, 0.5f, 1.0f};
    const float colors[4][3] = {{0.1f, 0.2f, 0.9f}, {0.2f, 0.8f, 0.3f}, {0.9f, 0.8f, 0.1f}, {0.9f, 0.1f, 0.1f}};
    for (int i = 0; i < 4; ++i) {
      s->level[i] = levels[i];
      std::memcpy(s->color[i], colors[i], sizeof colors[i]);
      std::snprintf(s->label[i], kShaderLabelSize, "L%d", i);
    }
    s->lighting.object_color[0] = 0.9f, s->lighting.object_color[1] = 0.6f, s->lighting.object_color[2] = 0.2f;
    s->flags = kShaderModeSmooth | kShaderValues | kShaderNormals | kShaderEdited;
    BuildShaderRamp(s);
    DefaultShader.next = s;
    s->prev = &DefaultShader;
    return s;
  }
  static DisplayRecord* add(Dataset* ds, int kind, Shader* shader) {
    DisplayRecord* d = nullptr;
    int st = 0;
    EXPECT_EQ(VMcreate_display(kind, ds, &d, &st), kStatusSuccess) << kind;
    if (!d) return nullptr;
    d->shader = shader;
    EXPECT_EQ(VMadd_display(ds, d, &st), kStatusSuccess);
    return d;
  }
  COglView& view() {
    COglView& v = make_view();
    v.SelectStandardView(7);
    v.SetModelBox(v.mbc);
    return v;
  }

  fs::path dir_;
};

TEST_F(WorkspacePictureTest, EveryKindOpensDrawnAsItWasSaved) {
  struct Variant {
    const char* what;
    bool user_shader;
    int caching;  // drawn through the graphics cache (kept in the file)
  };
  const Variant variants[] = {{"default shader", false, 0},
                              {"user shader", true, 0},
                              {"default shader, cached", false, 1},
                              {"user shader, cached", true, 1}};
  for (const DisplayKindRow& row : kDisplayKindTable) {
    const int kind = row.kind;
    if (!row.saved) {
      // The file keeps no display of this kind (no kind at all, probe
      // lines, the unused kind 14 and the tetrahedral-mesh kinds, whose
      // datasets are left out): nothing to compare.
      EXPECT_EQ(setups().count(kind), 0u) << "kind " << kind << " has parameters but is not saved";
      continue;
    }
    ASSERT_EQ(setups().count(kind), 1u) << "kind " << kind << " is saved: give it parameters here";
    for (const Variant& variant : variants) {
      SCOPED_TRACE(std::string(row.label) + ", " + variant.what);
      reset();
      SetActiveShader(nullptr);
      make_workspace();
      VMset_direct_working_units("ft", "ft", 1.0f, 1.0f, std::array<float, 3>{0, 0, 0}.data());
      VMset_graphics_caching(variant.caching);
      Shader* shader = variant.user_shader ? user_shader() : &DefaultShader;
      Dataset* ball = sphere();
      ASSERT_TRUE(ball);
      Fields fields{ball->fields[0], ball->fields[1], nullptr};
      // An isosurface of the same shader comes first: a display that
      // sends the same colour as the one before it is drawn in it too.
      DisplayRecord* first = add(ball, kDisplayIsosurface, shader);
      *VMdisplay_params<IsosurfaceParams>(first) = {fields.radius, fields.radius, kWhole, 0.75};
      Dataset* owner = ball;
      if (VMdisplay_kind_allows_grid(kind, kGridPoints) && !VMdisplay_kind_allows_grid(kind, kGridStructured)) {
        owner = points();
        ASSERT_TRUE(owner);
        fields.points = owner->fields[0];
      }
      DisplayRecord* d = add(owner, kind, shader);
      ASSERT_TRUE(d);
      setups().at(kind)(d, fields);
      // Lines only in wireframe; a sub-block has nothing but its sketch.
      d->mode = kind == kDisplaySubBlock ? 2 : row.lines_only ? 1 : 0;

      // As the user sees it made: the frame, then the new display over it.
      d->flags &= ~std::uint32_t(kDisplayVisible);
      COglView& v = view();
      v.RenderFrame();
      const Image without = image();
      d->flags |= kDisplayVisible | kDisplayChanged;
      v.DrawDisplayIncremental(d, 0);
      const Image made = image();
      EXPECT_GT(differing(without, made), 0.0) << "the display draws something";
      // The whole view drawn again.
      v.RenderFrame();
      const Image redrawn = image();
      EXPECT_EQ(differing(made, redrawn), 0.0);

      // Saved, a new workspace, opened again.
      ASSERT_EQ(VMws_save(path("scene.qux").c_str()), kStatusSuccess);
      int st = 0;
      VMset_workspace(nullptr, &st);
      SetActiveShader(nullptr);
      VMset_graphics_caching(0);
      v.RenderFrame();
      ASSERT_LT(lit(image()), lit(made) / 2) << "the new workspace is empty";
      ASSERT_EQ(VMws_load(path("scene.qux").c_str()), kStatusSuccess);
      int caching = 0;
      VMget_graphics_caching(&caching);
      EXPECT_EQ(caching, variant.caching);
      v.RenderFrame();
      const Image opened = image();
      EXPECT_EQ(differing(made, opened), 0.0);
    }
  }
}

}  // namespace
