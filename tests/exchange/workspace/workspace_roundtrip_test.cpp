// Save, New, Open, save: the scene comes back and the second file differs
// from the first at most in the display flags that loading sets.
#include <algorithm>
#include <cstring>

#include "model/variogram_models.h"
#include "tests/exchange/workspace/workspace_scene.h"

namespace wstest {
namespace {

class WorkspaceRoundTrip : public WorkspaceTest {
 protected:
  // A volume dataset of 6 x 21 x 11 nodes (i has 11), a derived dataset not
  // yet saved, and a point dataset with renamed and reordered columns;
  // every kind the file keeps, on partial blocks, some hidden, with two
  // user shaders whose labels start with digits, signs, points and blanks.
  void build_scene() {
    VMset_direct_working_units("US survey foot", "US survey foot", 30.480061f, 30.480061f,
                               std::array<float, 3>{1000.5f, -200.25f, 12.0f}.data());
    z_scale = 2.5f;
    VMset_graphics_caching(1);
    Shader* a = add_shader("Layers A", 4);
    std::strcpy(a->below_label, "1st below");
    std::strcpy(a->above_label, "-above");
    std::strcpy(a->label[0], ".5 m");
    std::strcpy(a->label[1], "e-layer");
    std::strcpy(a->label[2], " leading blank");
    std::strcpy(a->label[3], "");
    a->lighting.gloss = 12.5f;
    a->lighting.highlight_color[1] = 0.1f;
    Shader* b = add_shader("Second shader", 2);
    std::strcpy(b->below_label, "Below");
    b->below_color[0] = b->below_color[1] = b->below_color[2] = 0.5f;
    b->level[1] = 123.4567f;

    Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 6, 21, 11);
    ASSERT_TRUE(vol);
    Field* value = nullptr;
    Field* depth = nullptr;
    ASSERT_TRUE(VMfind_field(vol, "value", 0, &value));
    ASSERT_TRUE(VMfind_field(vol, "depth", 0, &depth));
    const IndexBlock part{2, 10, 3, 17, 1, 4};

    DisplayRecord* d = add_display(vol, kDisplayBox);
    float red[3] = {1, 0.25f, 0.1f};
    std::memcpy(VMdisplay_params<ColorParams>(d)->color, red, sizeof red);
    d->shader = a;

    d = add_display(vol, kDisplayIsosurface);
    auto* iso = VMdisplay_params<IsosurfaceParams>(d);
    iso->block = part, iso->iso_field = value, iso->shade_field = depth, iso->threshold = 123.4567;
    d->shader = b;
    d->level = 5;
    d->transparency = 0.3f;

    d = add_display(vol, kDisplaySlice);
    auto* slice = VMdisplay_params<SliceParams>(d);
    slice->block = part, slice->shade_field = value, slice->index = 7, slice->axis = 1;
    d->flags &= ~static_cast<std::uint32_t>(kDisplayVisible);  // hidden
    d->shader = a;
    DisplayRecord* current = d;

    d = add_display(vol, kDisplayValueBand);
    auto* band = VMdisplay_params<ValueBandParams>(d);
    band->block = part, band->iso_field = value, band->shade_field = depth, band->low = -1.5, band->high = 2.25e-7;

    d = add_display(vol, kDisplayCutaway);
    auto* cut = VMdisplay_params<CutawayParams>(d);
    cut->block = part, cut->shade_field = value, cut->cx = 5, cut->cy = 10, cut->cz = 2, cut->corner = 6;
    d->mode = 1;

    for (int kind : {kDisplayBlock, kDisplayBoundary, kDisplaySubBlock}) {
      d = add_display(vol, kind);
      auto* p = VMdisplay_params<BlockParams>(d);
      p->block = part, p->shade_field = kind == kDisplayBoundary ? depth : value;
    }

    d = add_display(vol, kDisplayPlane);
    auto* plane = VMdisplay_params<PlaneParams>(d);
    plane->block = part, plane->shade_field = value, plane->pitch = 30, plane->yaw = -45.5, plane->distance = 0.25;
    VMcalc_display_plane(plane->plane, vol, plane->distance, plane->pitch, plane->yaw);
    plane->plane_z_scale = z_scale;

    d = add_display(vol, kDisplayGridOutline);
    std::memcpy(VMdisplay_params<ColorParams>(d)->color, red, sizeof red);

    d = add_display(vol, kDisplayRangeSlice);
    auto* range = VMdisplay_params<RangeSliceParams>(d);
    range->block = part, range->iso_field = value, range->shade_field = depth, range->low = 1, range->high = 30;
    range->index = 2, range->axis = 2;

    d = add_display(vol, kDisplayEnvelope);
    auto* env = VMdisplay_params<EnvelopeParams>(d);
    env->block = part, env->blob_field = value, env->shade_field = depth, env->value = 10, env->tolerance = 0.5;
    env->flag = 1;
    d->flags &= ~static_cast<std::uint32_t>(kDisplayVisible);  // hidden
    vol->current_display = current;

    // A derived dataset: the save asks where its volume file goes.
    Dataset* derived = make_grid_dataset("made from vol", 5, 4, 3);
    derived->flags |= kDatasetDerived;
    d = add_display(derived, kDisplayIsosurface);
    iso = VMdisplay_params<IsosurfaceParams>(d);
    VMfull_index_block(&iso->block, static_cast<StructuredGrid*>(derived->grid));
    iso->iso_field = derived->fields[0], iso->shade_field = derived->fields[1], iso->threshold = 20;
    add_display(derived, kDisplayBox);
    headless_volume_file_ui().answers.push_back({path("derived.hdf")});

    // A point dataset with renamed columns, read in another order.
    write_text(path("wells.xyz"),
               "# drill samples\n* X Y Z gold copper lead\n"
               "1 2 3 0.5 10 100\n4 5 6 0.25 20 200\n7 8 -9 1e-3 30 300\n10 11 12 2 40 400\n");
    const char* names[2] = {"Pb ppm", "Au g/t"};
    const int columns[2] = {3, 1};
    int st = 0;
    ASSERT_EQ(ImportPointFiles(path("wells.xyz").c_str(), "wells", names, columns, 3, 2, &st), kStatusSuccess);
    Dataset* pts = nullptr;
    VMget_current_dataset(&pts, &st);
    d = add_display(pts, kDisplaySourcePoints);
    auto* src = VMdisplay_params<SourcePointParams>(d);
    src->shade_field = pts->fields[1], src->value_min = 0.001, src->value_max = 2, src->weight_min = 1;
    src->weight_max = 4.5;
    DisplayRecord* box = add_display(pts, kDisplayBox);
    pts->current_display = d;
    (void)box;

    // Annotation on the second axis only (after the last extents update,
    // which discards the record).
    AnnotationSettings an{};
    an.display_units = 1;
    an.level = 3;
    an.axis_on[1] = 1;
    an.tick_delta[1] = 250.5f;
    an.significant_digits[1] = 4;
    an.text_scale = 1.25f;
    an.color[0] = 0.9f, an.color[1] = 0.8f, an.color[2] = 0.1f;
    VMset_annotation_settings(&an);

    WorkspaceLegend& legend = VMws_legend();
    legend.present = true;
    legend.title = " Grade (g/t)";
    legend.bottom_label = "2 ppm and more";
    legend.vertical = 1;
    legend.precision = 3;
    legend.shader_name = "Layers A";
  }
};

// Flags compared: a load sets changed, visible and drawn, clears under-edit.
constexpr std::uint32_t kKeptFlags =
    0xFF & ~static_cast<std::uint32_t>(kDisplayChanged | kDisplayVisible | kDisplayDrawn | kDisplayHighlighted);

TEST_F(WorkspaceRoundTrip, SaveNewOpenSaveKeepsEverything) {
  build_scene();
  if (HasFatalFailure()) return;
  const std::string first = path("scene.qux"), second = path("again.qux");
  ASSERT_EQ(VMws_save(first.c_str()), kStatusSuccess);
  // The derived dataset went to the file the dialog gave and is saved now.
  EXPECT_TRUE(fs::exists(path("derived.hdf")));
  Dataset* derived = dataset_at(1);
  EXPECT_STREQ(derived->volume_file, path("derived.hdf").c_str());
  EXPECT_FALSE(derived->flags & kDatasetDerived);
  const std::string before = describe_scene(kKeptFlags);

  new_workspace();
  EXPECT_EQ(dataset_count(), 0);
  ASSERT_EQ(VMws_load(first.c_str()), kStatusSuccess) << read_text(first);
  EXPECT_STREQ(workspace()->name, first.c_str());
  // The point dataset takes the first free point name.
  EXPECT_STREQ(dataset_at(2)->name, "sparse0");
  EXPECT_EQ(describe_scene(kKeptFlags), before);
  // Every display comes back visible, the hidden ones too.
  for (int i = 0; i < dataset_count(); ++i)
    for (DisplayRecord* d : displays_of(dataset_at(i))) EXPECT_TRUE(d->flags & kDisplayVisible) << int(d->kind);
  // The first user shader is active.
  Shader* active = nullptr;
  GetActiveShader(&active);
  EXPECT_EQ(active, DefaultShader.next);

  ASSERT_EQ(VMws_save(second.c_str()), kStatusSuccess);
  const auto a = lines_of(read_text(first)), b = lines_of(read_text(second));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].rfind("DISPLAY.FLAGS ", 0) != 0) EXPECT_EQ(a[i], b[i]) << "line " << i + 1;
}

TEST_F(WorkspaceRoundTrip, TheFileKeepsExactNumbersLabelsAndFractions) {
  build_scene();
  if (HasFatalFailure()) return;
  ASSERT_EQ(VMws_save(path("scene.qux").c_str()), kStatusSuccess);
  const std::string text = read_text(path("scene.qux"));
  // Shortest exact reals, whatever the precision of "%g" would have kept.
  EXPECT_NE(text.find("DISPLAY.THRESHOLD 123.4567\n"), std::string::npos);
  // 11 nodes along i, block 2..10: 0.2 and 1.
  EXPECT_NE(text.find("DISPLAY.BLOCK 0.2 1 0.15 0.85 0.2 0.8\n"), std::string::npos);
  // Labels after one blank: a label that starts with a digit, a sign, a
  // point or an exponent letter stays a label.
  EXPECT_NE(text.find("SHADER.COLORING.BELOW 0.5 0.5 0.5 1st below\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SHADER.COLORING.ABOVE 0.5 0.5 0.5 -above\n"), std::string::npos);
  EXPECT_NE(text.find(" .5 m\n"), std::string::npos);
  EXPECT_NE(text.find(" e-layer\n"), std::string::npos);
  EXPECT_NE(text.find("  leading blank\n"), std::string::npos);
  // SRCPT lines for the point dataset only, its columns in slot order.
  EXPECT_NE(text.find("DATASET.SRCPT.NCOLS 3\nDATASET.SRCPT.COL 3\nDATASET.SRCPT.COL_NAME Pb ppm\n"
                      "DATASET.SRCPT.COL 1\nDATASET.SRCPT.COL_NAME Au g/t\nDATASET.FILENAME "),
            std::string::npos);
  EXPECT_EQ(text.find("SRCPT.NCOLS"), text.rfind("SRCPT.NCOLS"));
  EXPECT_NE(text.find("WORKINGUNITS.XYUNITS US survey foot\n"), std::string::npos);
  EXPECT_NE(text.find("PREF.CASCADE 0\n"), std::string::npos);
  EXPECT_NE(text.find("ANNO.AXIS 1\nANNO.AXIS.DELTA 250.5\nANNO.AXIS.SIGDIG 4\n"), std::string::npos);
  EXPECT_EQ(text.find("ANNO.AXIS 0"), std::string::npos);
  EXPECT_EQ(text.find("ANNO.AXIS 2"), std::string::npos);
}

// A slice's axis and index, whatever its kind.
std::pair<int, std::uint32_t> slice_place(const DisplayRecord* d) {
  if (d->kind == kDisplaySlice) {
    const auto* p = VMdisplay_params<SliceParams>(const_cast<DisplayRecord*>(d));
    return {p->axis, p->index};
  }
  const auto* p = VMdisplay_params<RangeSliceParams>(const_cast<DisplayRecord*>(d));
  return {p->axis, p->index};
}

void place_slice(DisplayRecord* d, int axis, std::uint32_t index) {
  if (d->kind == kDisplaySlice) {
    auto* p = VMdisplay_params<SliceParams>(d);
    p->axis = std::uint8_t(axis), p->index = index;
  } else {
    auto* p = VMdisplay_params<RangeSliceParams>(d);
    p->axis = std::uint8_t(axis), p->index = index;
  }
}

// A slice is kept with the grid dimension it lies across as AXIS (0 the
// fastest) and its index as a fraction of that dimension's node count less
// one. On lattices whose dimensions differ (4 x 3 x 2 and 6 x 21 x 11
// nodes, fastest first) every slice of either kind comes back where it was,
// at the last index of its axis too.
TEST_F(WorkspaceRoundTrip, SlicesComeBackAcrossTheAxisTheyLieAcross) {
  Dataset* lattice = load_grid_dataset("lattice", path("lattice.hdf"), 4, 3, 2);
  Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 6, 21, 11);
  ASSERT_TRUE(lattice && vol);
  struct Case {
    int dataset, kind, axis;
    std::uint32_t index;
    const char* lines;  // what the file holds
  } const cases[] = {
      {0, kDisplaySlice, 0, 3, "DISPLAY.PARAMETER 1\nDISPLAY.AXIS 0\n"},
      {0, kDisplaySlice, 1, 1, "DISPLAY.PARAMETER 0.5\nDISPLAY.AXIS 1\n"},
      {0, kDisplaySlice, 2, 1, "DISPLAY.PARAMETER 1\nDISPLAY.AXIS 2\n"},
      {0, kDisplayRangeSlice, 0, 2, "DISPLAY.AXIS 0\n"},
      {0, kDisplayRangeSlice, 2, 0, "DISPLAY.PARAMETER 0\nDISPLAY.AXIS 2\n"},
      {1, kDisplaySlice, 0, 4, "DISPLAY.PARAMETER 0.8\nDISPLAY.AXIS 0\n"},
      {1, kDisplayRangeSlice, 2, 2, "DISPLAY.PARAMETER 0.2\nDISPLAY.AXIS 2\n"},
      {1, kDisplayRangeSlice, 1, 20, "DISPLAY.PARAMETER 1\nDISPLAY.AXIS 1\n"},
  };
  for (const Case& c : cases) place_slice(add_display(c.dataset ? vol : lattice, c.kind), c.axis, c.index);
  ASSERT_EQ(VMws_save(path("slices.qux").c_str()), kStatusSuccess);
  const std::string text = read_text(path("slices.qux"));
  for (const Case& c : cases) EXPECT_NE(text.find(c.lines), std::string::npos) << c.lines << text;

  new_workspace();
  ASSERT_EQ(VMws_load(path("slices.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 2);
  const std::vector<DisplayRecord*> back[2] = {displays_of(dataset_at(0)), displays_of(dataset_at(1))};
  std::size_t next[2] = {0, 0};
  for (const Case& c : cases) {
    ASSERT_LT(next[c.dataset], back[c.dataset].size());
    const DisplayRecord* d = back[c.dataset][next[c.dataset]++];
    EXPECT_EQ(d->kind, c.kind);
    EXPECT_EQ(slice_place(d), std::make_pair(c.axis, c.index)) << c.lines;
  }
}

// Files of earlier builds kept the axis the same way but wrote the index
// over the node count of another dimension: the block pair numbered like
// the axis (the slowest for axis 0). Such a PARAMETER above 1 can only come
// from them and is taken back through that count, clamped to the slice's
// axis; one up to 1 is read as a fraction of the slice's own axis, as the
// file says. Values no file should hold land on an end.
TEST_F(WorkspaceRoundTrip, SliceIndicesOfEarlierFilesAreReadBackSensibly) {
  Dataset* lattice = load_grid_dataset("lattice", path("lattice.hdf"), 4, 3, 2);
  ASSERT_TRUE(lattice);
  place_slice(add_display(lattice, kDisplaySlice), 0, 0);
  ASSERT_EQ(VMws_save(path("now.qux").c_str()), kStatusSuccess);
  const std::string now = read_text(path("now.qux"));
  const std::string was = "DISPLAY.PARAMETER 0\nDISPLAY.AXIS 0\n";
  ASSERT_NE(now.find(was), std::string::npos) << now;
  struct Case {
    const char* parameter;
    int axis;
    std::uint32_t index;
  } const cases[] = {
      {"3", 0, 3},         // K 3 written over I's 2 nodes less one: 3 / 1
      {"0.5", 0, 2},       // a fraction of K's own 4 nodes: 1.5 rounds to 2
      {"0.333333", 2, 0},  // I 1 written over K's 4 nodes less one reads as I 0
      {"2", 1, 2},         // J over J's own 3 nodes: 4, clamped to 2
      {"1e300", 2, 1},     // far beyond: the last
      {"-5", 0, 0},        // below: the first
      {"nan", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    std::string old = now;
    old.replace(old.find(was), was.size(),
                std::string("DISPLAY.PARAMETER ") + c.parameter + "\nDISPLAY.AXIS " + std::to_string(c.axis) + "\n");
    write_text(path("old.qux"), old);
    new_workspace();
    ASSERT_EQ(VMws_load(path("old.qux").c_str()), kStatusSuccess);
    const auto back = displays_of(dataset_at(0));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(slice_place(back[0]), std::make_pair(c.axis, c.index));
  }
  // A slice across I at index 8 on 6 x 21 x 11 nodes was written as 8 over
  // K's 6 nodes less one: 1.6, which comes back at I 8.
  new_workspace();
  Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 6, 21, 11);
  ASSERT_TRUE(vol);
  place_slice(add_display(vol, kDisplayRangeSlice), 2, 0);
  ASSERT_EQ(VMws_save(path("vol.qux").c_str()), kStatusSuccess);
  std::string old = read_text(path("vol.qux"));
  const std::string zero = "DISPLAY.PARAMETER 0\nDISPLAY.AXIS 2\n";
  ASSERT_NE(old.find(zero), std::string::npos) << old;
  old.replace(old.find(zero), zero.size(), "DISPLAY.PARAMETER 1.6\nDISPLAY.AXIS 2\n");
  write_text(path("old.qux"), old);
  new_workspace();
  ASSERT_EQ(VMws_load(path("old.qux").c_str()), kStatusSuccess);
  const auto back = displays_of(dataset_at(0));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(slice_place(back[0]), std::make_pair(2, 8u));
}

// A cut-away is kept with its cut point as fractions of the node counts
// of the grid dimensions, CX the fastest and CZ the slowest, and its corner
// as it is. On lattices whose dimensions differ (4 x 3 x 2 and 6 x 21 x 11
// nodes, fastest first) every cut point and corner comes back where it
// was, the last node of each dimension too.
TEST_F(WorkspaceRoundTrip, CutawaysComeBackWithTheirCutPointAndCorner) {
  Dataset* lattice = load_grid_dataset("lattice", path("lattice.hdf"), 4, 3, 2);
  Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 6, 21, 11);
  ASSERT_TRUE(lattice && vol);
  struct Case {
    int dataset;
    std::uint32_t cx, cy, cz;
    int corner;
    const char* lines;  // what the file holds
  } const cases[] = {
      {0, 3, 2, 1, 0, "DISPLAY.CX 1\nDISPLAY.CY 1\nDISPLAY.CZ 1\nDISPLAY.CORNER 0\n"},
      {0, 2, 1, 0, 1, "DISPLAY.CX 0.6666666666666666\nDISPLAY.CY 0.5\nDISPLAY.CZ 0\nDISPLAY.CORNER 1\n"},
      {0, 1, 0, 1, 4, "DISPLAY.CX 0.3333333333333333\nDISPLAY.CY 0\nDISPLAY.CZ 1\nDISPLAY.CORNER 4\n"},
      {1, 5, 10, 2, 6, "DISPLAY.CX 1\nDISPLAY.CY 0.5\nDISPLAY.CZ 0.2\nDISPLAY.CORNER 6\n"},
      {1, 1, 20, 10, 3, "DISPLAY.CX 0.2\nDISPLAY.CY 1\nDISPLAY.CZ 1\nDISPLAY.CORNER 3\n"},
      {1, 4, 1, 7, 7, "DISPLAY.CX 0.8\nDISPLAY.CY 0.05\nDISPLAY.CZ 0.7\nDISPLAY.CORNER 7\n"},
  };
  for (const Case& c : cases) {
    auto* p = VMdisplay_params<CutawayParams>(add_display(c.dataset ? vol : lattice, kDisplayCutaway));
    p->cx = c.cx, p->cy = c.cy, p->cz = c.cz, p->corner = std::uint8_t(c.corner);
  }
  ASSERT_EQ(VMws_save(path("cuts.qux").c_str()), kStatusSuccess);
  const std::string text = read_text(path("cuts.qux"));
  for (const Case& c : cases) EXPECT_NE(text.find(c.lines), std::string::npos) << c.lines << text;

  new_workspace();
  ASSERT_EQ(VMws_load(path("cuts.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 2);
  const std::vector<DisplayRecord*> back[2] = {displays_of(dataset_at(0)), displays_of(dataset_at(1))};
  std::size_t next[2] = {0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ASSERT_LT(next[c.dataset], back[c.dataset].size());
    DisplayRecord* d = back[c.dataset][next[c.dataset]++];
    ASSERT_EQ(d->kind, kDisplayCutaway);
    VMvalidate_display(d);
    const auto* p = VMdisplay_params<CutawayParams>(d);
    EXPECT_EQ(p->cx, c.cx);
    EXPECT_EQ(p->cy, c.cy);
    EXPECT_EQ(p->cz, c.cz);
    EXPECT_EQ(p->corner, c.corner);
  }
}

// Files of earlier builds wrote the cut point over the node counts of the
// block pairs numbered like CX, CY, CZ (CX over the slowest dimension, CZ
// over the fastest). A value above 1 can only come from them and is taken
// back through that count, clamped to the dimension's last node; one up to
// 1 is read as a fraction of the dimension the file names. The lattice has
// 4 x 3 x 2 nodes and the grid 11 x 21 x 6, fastest first (6 along I, 11
// along K).
TEST_F(WorkspaceRoundTrip, CutPointsOfEarlierFilesAreReadBackSensibly) {
  struct Case {
    int grid;
    const char *cx, *cy, *cz;
    std::uint32_t want[3];
  } const cases[] = {
      {0, "3", "1", "0.333333", {3, 2, 0}},   // (3, 2, 1) as 3 / 1, 2 / 2, 1 / 3: CZ reads as 0
      {0, "2", "0.5", "0", {2, 1, 0}},        // (2, 1, 0)
      {0, "1", "0", "0.666667", {3, 0, 1}},   // (1, 0, 2): fractions of the dimensions named
      {0, "1e300", "7", "-2", {3, 2, 0}},     // beyond the ends: the ends
      {1, "1.4", "0.5", "0.2", {7, 10, 1}},   // CX 7 as 7 / 5
      {1, "2", "1", "0.4", {10, 20, 2}},      // CX 10 as 10 / 5
      {1, "3", "3", "3", {10, 20, 5}},        // 15, 60 and 30: the far ends
      {1, "9", "0", "1.5", {10, 0, 5}},
  };
  const unsigned dims[2][3] = {{4, 3, 2}, {11, 21, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.grid) + ": " + c.cx + " " + c.cy + " " + c.cz);
    new_workspace();
    const unsigned* n = dims[c.grid];
    Dataset* ds = load_grid_dataset("grid", path("grid" + std::to_string(c.grid) + ".hdf"), n[0], n[1], n[2]);
    ASSERT_TRUE(ds);
    auto* placed = VMdisplay_params<CutawayParams>(add_display(ds, kDisplayCutaway));
    placed->cx = placed->cy = placed->cz = 0, placed->corner = 2;
    ASSERT_EQ(VMws_save(path("now.qux").c_str()), kStatusSuccess);
    std::string old = read_text(path("now.qux"));
    const std::string was = "DISPLAY.CX 0\nDISPLAY.CY 0\nDISPLAY.CZ 0\nDISPLAY.CORNER 2\n";
    ASSERT_NE(old.find(was), std::string::npos) << old;
    old.replace(old.find(was), was.size(),
                std::string("DISPLAY.CX ") + c.cx + "\nDISPLAY.CY " + c.cy + "\nDISPLAY.CZ " + c.cz +
                    "\nDISPLAY.CORNER 2\n");
    write_text(path("old.qux"), old);
    new_workspace();
    ASSERT_EQ(VMws_load(path("old.qux").c_str()), kStatusSuccess);
    const auto back = displays_of(dataset_at(0));
    ASSERT_EQ(back.size(), 1u);
    const auto* p = VMdisplay_params<CutawayParams>(back[0]);
    EXPECT_EQ(p->cx, c.want[0]);
    EXPECT_EQ(p->cy, c.want[1]);
    EXPECT_EQ(p->cz, c.want[2]);
    EXPECT_EQ(p->corner, 2);
  }
}

// The annotation comes back field for field, the axes that are off too.
// The file names the axes that are on, each with its spacing and digits;
// when an axis is off, one line of all three spacings and one of all three
// digit counts come before the first axis is named. With every axis on the
// section holds the per-axis lines alone.
TEST_F(WorkspaceRoundTrip, TheAnnotationComesBackWithTheAxesThatAreOff) {
  struct Case {
    int on[3];
    const char* axis_lines;
  } const cases[] = {
      {{0, 0, 1},
       "ANNO.AXIS.DELTA 12.5 0.25 2000\nANNO.AXIS.SIGDIG 5 0 3\n"
       "ANNO.AXIS 2\nANNO.AXIS.DELTA 2000\nANNO.AXIS.SIGDIG 3\nEND\n"},
      {{0, 0, 0}, "ANNO.AXIS.DELTA 12.5 0.25 2000\nANNO.AXIS.SIGDIG 5 0 3\nEND\n"},
      {{1, 1, 1},
       "ANNO.AXIS 0\nANNO.AXIS.DELTA 12.5\nANNO.AXIS.SIGDIG 5\nANNO.AXIS 1\nANNO.AXIS.DELTA 0.25\n"
       "ANNO.AXIS.SIGDIG 0\nANNO.AXIS 2\nANNO.AXIS.DELTA 2000\nANNO.AXIS.SIGDIG 3\nEND\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.on[0]) + std::to_string(c.on[1]) + std::to_string(c.on[2]));
    new_workspace();
    ASSERT_TRUE(load_grid_dataset("vol", path("vol.hdf"), 3, 3, 3));
    AnnotationSettings an{};
    an.level = 2;
    an.text_scale = 0.5f;
    an.color[0] = 0.25f, an.color[1] = 1, an.color[2] = 0.75f;
    const float delta[3] = {12.5f, 0.25f, 2000};
    const int digits[3] = {5, 0, 3};
    for (int a = 0; a < 3; ++a) {
      an.axis_on[a] = c.on[a];
      an.tick_delta[a] = delta[a];
      an.significant_digits[a] = digits[a];
    }
    VMset_annotation_settings(&an);
    ASSERT_EQ(VMws_save(path("scene.qux").c_str()), kStatusSuccess);
    const std::string text = read_text(path("scene.qux"));
    EXPECT_NE(text.find(std::string("ANNO.LEVEL 2\n") + c.axis_lines), std::string::npos) << text;

    new_workspace();
    ASSERT_EQ(VMws_load(path("scene.qux").c_str()), kStatusSuccess);
    ASSERT_TRUE(workspace()->annotation);
    const AnnotationSettings& back = *workspace()->annotation;
    EXPECT_EQ(back.valid, 1);
    EXPECT_EQ(back.level, 2);
    EXPECT_EQ(back.text_scale, 0.5f);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(back.axis_on[a], c.on[a]) << a;
      EXPECT_EQ(back.tick_delta[a], delta[a]) << a;
      EXPECT_EQ(back.significant_digits[a], digits[a]) << a;
      EXPECT_EQ(back.color[a], an.color[a]) << a;
    }
  }
}

TEST_F(WorkspaceRoundTrip, UnitNamesWithBlanksSurviveRepeatedSaves) {
  build_scene();
  if (HasFatalFailure()) return;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(VMws_save(path("scene.qux").c_str()), kStatusSuccess);
    new_workspace();
    ASSERT_EQ(VMws_load(path("scene.qux").c_str()), kStatusSuccess);
    EXPECT_EQ(VMworking_units().xy_unit_name, "US survey foot");
    EXPECT_EQ(VMworking_units().z_unit_name, "US survey foot");
  }
  const WorkspaceLegend& legend = VMws_legend();
  EXPECT_EQ(legend.title, " Grade (g/t)");
  EXPECT_EQ(legend.shader_name, "Layers A");
}

// A volume file of several objects loaded once gives one dataset per
// object, each in a DATASET section of its own: the section names its
// object, and each brings back its dataset alone, with its displays, also
// when the workspace kept only some of the file's objects. A file without
// those lines (older saves) loads every object per section, as before; an
// object the file no longer holds leaves its dataset out, said with why.
TEST_F(WorkspaceRoundTrip, EachDatasetOfAFileOfSeveralObjectsComesBackAlone) {
  const std::vector<std::vector<std::string>> kept_cases = {{"South"}, {"North"}, {"North", "South"}};
  for (const std::vector<std::string>& kept : kept_cases) {
    SCOPED_TRACE(kept.size() == 2 ? "both" : kept[0]);
    reset();
    ASSERT_NO_FATAL_FAILURE(write_volume_file_of(path("pair.hdf"), {"North", "South"}));
    int st = 0;
    ASSERT_EQ(LoadVolumeFile(path("pair.hdf").c_str(), &st), kStatusSuccess);
    ASSERT_EQ(dataset_count(), 2);
    add_display(dataset_at(0), kDisplayBox);
    add_display(dataset_at(1), kDisplayGridOutline);
    add_display(dataset_at(1), kDisplayBox);
    for (const char* name : {"North", "South"}) {
      if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
      Dataset* gone = nullptr;
      ASSERT_EQ(VMfind_dataset(workspace(), name, 0, &gone), 1);
      VMfree_dataset(gone);
    }
    const std::string saved = describe_scene(kKeptFlags);
    ASSERT_EQ(VMws_save(path("pair.qux").c_str()), kStatusSuccess);
    EXPECT_TRUE(headless_volume_file_ui().requests.empty());  // every dataset has its file
    const std::string text = read_text(path("pair.qux"));
    for (const std::string& name : kept)
      EXPECT_NE(text.find("DATASET.NAME " + name + "\nDATASET.FILENAME pair.hdf\n"), std::string::npos) << text;

    new_workspace();
    ASSERT_EQ(VMws_load(path("pair.qux").c_str()), kStatusSuccess);
    EXPECT_EQ(describe_scene(kKeptFlags), saved);
    EXPECT_TRUE(quandor::hooks::headless().boxes.empty());

    // Without the lines every object of the file loads for each section.
    std::string older = text;
    for (std::size_t at; (at = older.find("DATASET.NAME ")) != std::string::npos;)
      older.erase(at, older.find('\n', at) + 1 - at);
    write_text(path("older.qux"), older);
    new_workspace();
    if (kept.size() == 1) {
      ASSERT_EQ(VMws_load(path("older.qux").c_str()), kStatusSuccess);
      EXPECT_EQ(dataset_count(), 2);
    }
  }
  // An object the file does not hold (any more): the other dataset loads.
  reset();
  std::string text = read_text(path("pair.qux"));
  text.replace(text.find("DATASET.NAME North"), std::strlen("DATASET.NAME North"), "DATASET.NAME East");
  write_text(path("east.qux"), text);
  EXPECT_EQ(VMws_load(path("east.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 1);
  EXPECT_STREQ(dataset_at(0)->name, "South");
  EXPECT_EQ(boxes_with("The dataset in pair.hdf was left out: The volume file holds no dataset named \"East\"."), 1);
}

// The variogram models kept for a point dataset's fields come back as they
// were written, field by field (a name with blanks too); a model of a field
// the dataset does not hold is passed over, and a file without the lines
// opens with no model kept.
TEST_F(WorkspaceRoundTrip, VariogramModelsComeBackExactly) {
  make_workspace();
  write_text(path("wells.xyz"), "* X Y Z gold copper\n1 2 3 0.5 10\n4 5 6 0.25 20\n7 8 -9 1e-3 30\n");
  const char* names[2] = {"Au g/t", "copper"};
  const int columns[2] = {1, 2};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(path("wells.xyz").c_str(), "wells", names, columns, 2, 2, &st), kStatusSuccess);
  Dataset* pts = nullptr;
  VMget_current_dataset(&pts, &st);
  const std::string gold = "0.05; sph 0.8 300 150 30 45 0 0; exp 0.123456789012345 1e-07 2.5 1 -12.25 3.5 90";
  const std::string copper = "0; gau 1 10 10 10 0 0 0";
  VMset_variogram_model(pts, "Au g/t", gold);
  VMset_variogram_model(pts, "copper", copper);
  VMset_variogram_model(pts, "lead", "0; sph 1 1 1 1 0 0 0");  // no such field
  ASSERT_EQ(VMws_save(path("models.qux").c_str()), kStatusSuccess);
  const std::string text = read_text(path("models.qux"));
  EXPECT_NE(text.find("DATASET.VARIOGRAM.FIELD Au g/t\nDATASET.VARIOGRAM " + gold + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("lead"), std::string::npos) << text;

  new_workspace();
  ASSERT_EQ(VMws_load(path("models.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 1);
  Dataset* back = dataset_at(0);
  EXPECT_EQ(VMvariogram_model(back, "Au g/t"), gold);
  EXPECT_EQ(VMvariogram_model(back, "copper"), copper);
  EXPECT_EQ(VMvariogram_models(back).size(), 2u);
  ASSERT_EQ(VMws_save(path("again.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(read_text(path("again.qux")), text);

  // An older file without the lines, and lines naming a field the dataset
  // lacks: the dataset opens with what it can keep.
  std::string older = text;
  for (std::size_t at; (at = older.find("DATASET.VARIOGRAM")) != std::string::npos;)
    older.erase(at, older.find('\n', at) + 1 - at);
  write_text(path("older.qux"), older);
  new_workspace();
  ASSERT_EQ(VMws_load(path("older.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 1);
  EXPECT_TRUE(VMvariogram_models(dataset_at(0)).empty());
  std::string stray = text;
  stray.replace(stray.find("FIELD copper"), std::strlen("FIELD copper"), "FIELD zinc");
  write_text(path("stray.qux"), stray);
  new_workspace();
  ASSERT_EQ(VMws_load(path("stray.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(VMvariogram_model(dataset_at(0), "Au g/t"), gold);
  EXPECT_EQ(VMvariogram_model(dataset_at(0), "copper"), "");
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
  // Freeing the dataset forgets its models.
  Dataset* d = dataset_at(0);
  VMfree_dataset(d);
  EXPECT_TRUE(VMvariogram_models(d).empty());
}

// Kriging names a variance field "<field>_variance", longer than the 16
// bytes a volume file keeps of a field's name. Saved with the workspace,
// the fields go by the names their file keeps and the workspace names
// those; a workspace saved before, which names them whole, opens with its
// displays on the same fields.
class LongFieldNames : public WorkspaceTest {
 protected:
  // A volume dataset changed since it was loaded: "value" and "depth" now
  // "permeability_mean" and "porosity_variance", a value band between
  // permeabilities coloured by the variance.
  Dataset* build() {
    Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 4, 5, 6);
    if (!vol) return nullptr;
    VMset_field_name(vol->fields[0], "permeability_mean");
    VMset_field_name(vol->fields[1], "porosity_variance");
    vol->flags |= kDatasetDerived;
    DisplayRecord* d = add_display(vol, kDisplayValueBand);
    auto* band = VMdisplay_params<ValueBandParams>(d);
    VMfull_index_block(&band->block, static_cast<StructuredGrid*>(vol->grid));
    band->iso_field = vol->fields[0], band->shade_field = vol->fields[1], band->low = 1, band->high = 7;
    return vol;
  }

  // The dataset opened again has its band, on the fields the file keeps.
  static void expect_band_on_kept_fields() {
    EXPECT_TRUE(quandor::hooks::headless().boxes.empty()) << quandor::hooks::headless().boxes[0].text;
    ASSERT_EQ(dataset_count(), 1);
    Dataset* ds = dataset_at(0);
    EXPECT_STREQ(ds->fields[0]->name, "permeability_mea");
    EXPECT_STREQ(ds->fields[1]->name, "porosity_varianc");
    const auto list = displays_of(ds);
    ASSERT_EQ(list.size(), 1u);
    const auto* band = VMdisplay_params<ValueBandParams>(list[0]);
    EXPECT_EQ(band->iso_field, ds->fields[0]);
    EXPECT_EQ(band->shade_field, ds->fields[1]);
  }
};

TEST_F(LongFieldNames, ADisplayColouredByAFieldTheFileCutsComesBack) {
  ASSERT_TRUE(build());
  ASSERT_EQ(VMws_save(path("kriged.qux").c_str()), kStatusSuccess);
  EXPECT_STREQ(dataset_at(0)->fields[1]->name, "porosity_varianc");
  const std::string text = read_text(path("kriged.qux"));
  EXPECT_NE(text.find("DISPLAY.ISO_FIELD permeability_mea\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DISPLAY.SHADE_FIELD porosity_varianc\n"), std::string::npos) << text;
  new_workspace();
  ASSERT_EQ(VMws_load(path("kriged.qux").c_str()), kStatusSuccess);
  expect_band_on_kept_fields();
}

TEST_F(LongFieldNames, AWorkspaceNamingTheWholeNamesOpensOnTheCutFields) {
  ASSERT_TRUE(build());
  ASSERT_EQ(VMws_save(path("kriged.qux").c_str()), kStatusSuccess);
  // As the workspace was written before the fields took the file's names.
  std::string text = read_text(path("kriged.qux"));
  const std::pair<std::string, std::string> names[] = {{"FIELD permeability_mea\n", "FIELD permeability_mean\n"},
                                                       {"FIELD porosity_varianc\n", "FIELD porosity_variance\n"}};
  for (const auto& [cut, whole] : names) {
    ASSERT_NE(text.find(cut), std::string::npos) << text;
    text.replace(text.find(cut), cut.size(), whole);
  }
  write_text(path("before.qux"), text);
  new_workspace();
  ASSERT_EQ(VMws_load(path("before.qux").c_str()), kStatusSuccess);
  expect_band_on_kept_fields();
  // A whole name whose start no field has is still a field the dataset lacks.
  text.replace(text.find("FIELD porosity_variance\n"), std::strlen("FIELD porosity_variance\n"),
               "FIELD porosity_vAriance\n");
  write_text(path("other.qux"), text);
  new_workspace();
  ASSERT_EQ(VMws_load(path("other.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(boxes_with("A display names a field that its dataset does not have"), 1);
  EXPECT_TRUE(displays_of(dataset_at(0)).empty());
}

// Two fields the volume file would keep under one name: the save is
// refused, naming both, before any volume file is written; every dataset
// keeps its file and its names, and no workspace file is written.
TEST_F(LongFieldNames, FieldsTheFileWouldMergeRefuseTheSave) {
  Dataset* fine = build();
  ASSERT_TRUE(fine);
  Dataset* clash = make_grid_dataset("clash", 3, 3, 3);
  VMset_field_name(clash->fields[0], "porosity_variance_a");
  VMset_field_name(clash->fields[1], "porosity_variance_b");
  headless_volume_file_ui().answers.push_back({path("clash.hdf")});
  const std::string before = read_text(path("vol.hdf"));
  EXPECT_NE(VMws_save(path("refused.qux").c_str()), kStatusSuccess);
  EXPECT_FALSE(fs::exists(path("refused.qux")));
  EXPECT_FALSE(fs::exists(path("clash.hdf")));
  EXPECT_EQ(read_text(path("vol.hdf")), before);
  EXPECT_STREQ(clash->volume_file, "");
  EXPECT_STREQ(fine->fields[1]->name, "porosity_variance");
  EXPECT_STREQ(clash->fields[0]->name, "porosity_variance_a");
  EXPECT_STREQ(clash->fields[1]->name, "porosity_variance_b");
  EXPECT_EQ(boxes_with("\"porosity_variance_a\" and \"porosity_variance_b\""), 1);
  EXPECT_EQ(boxes_with("\"porosity_varianc\""), 1);
}

}  // namespace
}  // namespace wstest
