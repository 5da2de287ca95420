// The workspace file's tags, the writer's golden file, and the reader on
// fixtures: a version-1 file, sections in another order, one file per row
// of the reader's failure table, and files that ask for more than they hold.
#include <sys/stat.h>

#include <clocale>
#include <cstring>
#include <regex>

#include "model/fem_mesh.h"
#include "tests/exchange/workspace/workspace_scene.h"

namespace wstest {
namespace {

// The fixture files name their data files as @DIR@/...; the test copies
// them with the temporary folder put in.
std::string fixture(const std::string& name) {
  // The fixture is read from the source tree, not the working directory, so the tests find it
  // wherever the runner is started.
  return read_text(std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/workspace/data/" + name);
}

// The search goes on behind the text just put in, so a replacement that contains the searched text
// ends: "\n" to "\r\n" handles each newline once and does not find its own again. `from` must not
// be empty, because an empty string is found at every position and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Supplies the data files that the fixtures refer to and puts the fixtures themselves into the
// test's temporary folder.
class WorkspaceFormat : public WorkspaceTest {
 protected:
  // vol.hdf (6 x 21 x 11 nodes), fine.hdf (6 x 41 x 21), wells.xyz.
  void make_files() {
    // The sizes are given in the order k, j, i: this grid has 11 nodes along i, 21 along j and 6
    // along k, so its last indices are 10, 20 and 5.
    load_grid_dataset("vol", path("vol.hdf"), 6, 21, 11);
    load_grid_dataset("fine", path("fine.hdf"), 6, 41, 21);
    write_text(path("wells.xyz"), "* X Y Z gold copper\n1 2 3 0.5 10\n4 5 6 0.25 20\n7 8 9 1 30\n");
    // Loading the two grids was only a way to get their files onto the disk. Emptying the
    // workspace again lets a test count just the datasets that its own load brings in.
    new_workspace();
  }
  // The copy keeps the fixture's name and lies beside the data files. Use it after make_files()
  // when the fixture refers to those files; the path returned is ready for VMws_load.
  std::string place(const std::string& fixture_name) {
    const std::string file = path(fixture_name);
    write_text(file, replace_all(fixture(fixture_name), "@DIR@", dir_.string()));
    return file;
  }
};

// Pins the position of section openers and of some last tags, so a tag inserted or removed in the
// middle shows up as a shift of the later numbers. DISPLAY, for example, runs from 61 to 92, which
// is 32 tags.
TEST(WorkspaceTags, TableAndIndex) {
  EXPECT_EQ(VMws_tag_index("VIEW"), 0);
  EXPECT_EQ(VMws_tag_index("SHADER"), 40);
  EXPECT_EQ(VMws_tag_index("SHADER.COLORING.COLOR"), 54);
  EXPECT_EQ(VMws_tag_index("DATASET"), 55);
  EXPECT_EQ(VMws_tag_index("DATASET.SRCPT.COL_NAME"), 60);
  EXPECT_EQ(VMws_tag_index("DISPLAY"), 61);
  EXPECT_EQ(VMws_tag_index("DISPLAY.TRANSPARENCY"), 92);
  EXPECT_EQ(VMws_tag_index("LEGEND"), 93);
  EXPECT_EQ(VMws_tag_index("USER.PREF"), 99);
  EXPECT_EQ(VMws_tag_index("ANNOTATION"), 103);
  EXPECT_EQ(VMws_tag_index("WORKINGUNITS"), 111);
  EXPECT_EQ(VMws_tag_index("WORKINGUNITS.ZORIGIN"), 120);
  EXPECT_EQ(VMws_tag_index("END"), 121);
  // A tag that is not in the table gives kWorkspaceTagCount, one past the last index. The match is
  // exact: lower case, a trailing blank and the empty string all miss.
  EXPECT_EQ(VMws_tag_index("end"), kWorkspaceTagCount);
  EXPECT_EQ(VMws_tag_index("DISPLAY.TYPE "), kWorkspaceTagCount);
  EXPECT_EQ(VMws_tag_index(""), kWorkspaceTagCount);
  // Looking up each entry must give its own index, which also rules out duplicates: two equal tags
  // would share one answer, and one of them would fail here.
  for (int i = 0; i < kWorkspaceTagCount; ++i) EXPECT_EQ(VMws_tag_index(WorkspaceTagTable[i]), i);
}

// Compares the complete text of a saved file, so a change in tag order, number format or spacing
// fails here. If the format is changed on purpose, the golden file has to change with it.
TEST_F(WorkspaceFormat, WriterGoldenFile) {
  Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 6, 21, 11);
  Shader* s = add_shader("Golden", 2);
  std::strcpy(s->below_label, "Below");
  std::strcpy(s->label[1], "2nd");
  Field* value = nullptr;
  VMfind_field(vol, "value", 0, &value);
  DisplayRecord* d = add_display(vol, kDisplayIsosurface);
  auto* iso = VMdisplay_params<IsosurfaceParams>(d);
  // The block starts inside the grid on i, so the file has to show a real fraction: node 2 of
  // 0..10 is 0.2, while j and k cover their whole axes.
  iso->block = {2, 10, 0, 20, 0, 5};
  iso->iso_field = iso->shade_field = value;
  iso->threshold = 123.4567;
  d->shader = s;
  d = add_display(vol, kDisplaySlice);
  auto* slice = VMdisplay_params<SliceParams>(d);
  slice->block = {0, 10, 0, 20, 0, 5};
  slice->shade_field = value, slice->index = 4, slice->axis = 0;
  d->level = 2;
  // The second of the two displays is made current, so the position written is not the one a plain
  // default of 0 would give.
  vol->current_display = d;
  // The temporary array lives until the end of this full expression, so the pointer from data() is
  // valid during the call but not after it.
  VMset_direct_working_units("m", "m", 1.0f, 0.5f, std::array<float, 3>{0, 0, 0}.data());
  z_scale = 1.5f;
  ASSERT_EQ(VMws_save(path("golden.qux").c_str()), kStatusSuccess);
  // The temporary folder is turned back into @DIR@, the reverse of place(), because the golden
  // file cannot know the folder's name.
  const std::string got = replace_all(read_text(path("golden.qux")), dir_.string(), "@DIR@");
  EXPECT_EQ(got, fixture("writer_golden.qux"));
}

TEST_F(WorkspaceFormat, NothingToSave) {
  EXPECT_EQ(VMws_save(path("none.qux").c_str()), kStatusNothingToSave);
  // A workspace that exists but has no dataset is refused just like no workspace at all, and
  // neither attempt may leave a file behind.
  make_workspace();
  EXPECT_EQ(VMws_save(path("none.qux").c_str()), kStatusNothingToSave);
  EXPECT_FALSE(fs::exists(path("none.qux")));
}

namespace hk = quandor::hooks;

// A tetrahedral mesh (what Volume Cut > OK keeps) is not kept in the file:
// before anything is written the save names each such dataset with the
// number of its displays; OK saves the rest, Cancel saves nothing.
TEST_F(WorkspaceFormat, MeshDatasetsAreLeftOutAndNamedFirst) {
  struct Case {
    std::vector<int> displays;  // per mesh, how many box displays it has
    int answer;
    const char* listed;         // the list the question names
  };
  // The three rows cover the wording: a mesh without displays is named alone, one display is "its
  // display", and more are counted. The second row has two meshes, so it also covers the comma
  // between names.
  const Case cases[] = {
      {{2}, hk::kIdOk, "\"Irreg1\" with its 2 displays"},
      {{1, 0}, hk::kIdOk, "\"Irreg1\" with its display, \"Irreg2\""},
      {{3}, hk::kIdCancel, "\"Irreg1\" with its 3 displays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    reset();
    // The rounds share one file name. A file left by an earlier OK round would make the responder
    // see "written" and would fail the Cancel round's check that no file exists.
    fs::remove(path("mesh.qux"));
    Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 3, 3, 3);
    add_display(vol, kDisplayBox);
    for (std::size_t m = 0; m < c.displays.size(); ++m) {
      Dataset* mesh = nullptr;
      ASSERT_EQ(VMgrid_dataset_to_fem(&mesh, vol), kStatusSuccess);
      ASSERT_EQ(VMset_dataset_name(mesh, ("Irreg" + std::to_string(m + 1)).c_str()), kStatusSuccess);
      for (int d = 0; d < c.displays[m]; ++d) add_display(mesh, kDisplayBox);
    }
    auto& h = hk::headless();
    std::string written_before;
    // The responder runs while the question is open, which is the only moment to see whether the
    // save has already touched the disk. Its return value is the button pressed.
    h.responder = [&](const hk::HeadlessHooks::Box&) {
      written_before = fs::exists(path("mesh.qux")) ? "written" : "";
      return c.answer;
    };
    const int st = VMws_save(path("mesh.qux").c_str());
    // The lambda holds references to this round's locals, so it must be taken out before they go
    // out of scope.
    h.responder = nullptr;
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_NE(h.boxes[0].text.find(std::string("tetrahedral meshes: ") + c.listed + " will not be"),
              std::string::npos)
        << h.boxes[0].text;
    // The low four bits of the style hold the set of buttons; masking leaves icon and other bits
    // out of the comparison.
    EXPECT_EQ(h.boxes[0].style & 0xF, unsigned(hk::kMbOkCancel));
    EXPECT_EQ(written_before, "");
    if (c.answer == hk::kIdCancel) {
      EXPECT_EQ(st, kStatusSaveAsCancelled);
      EXPECT_FALSE(fs::exists(path("mesh.qux")));
      continue;
    }
    ASSERT_EQ(st, kStatusSuccess);
    const std::string text = read_text(path("mesh.qux"));
    // The first and the last match are the same place, so there is no second DATASET section and
    // the mesh got none. Lines such as DATASET.FILENAME do not match, because a dot follows the
    // word there.
    EXPECT_EQ(text.find("DATASET\n"), text.rfind("DATASET\n"));
  }
  // Without a mesh nothing is asked.
  reset();
  add_display(load_grid_dataset("vol", path("vol.hdf"), 3, 3, 3), kDisplayBox);
  ASSERT_EQ(VMws_save(path("plain.qux").c_str()), kStatusSuccess);
  EXPECT_TRUE(hk::headless().boxes.empty());
}

TEST_F(WorkspaceFormat, FractionsFollowTheGridResolution) {
  make_files();
  // BLOCK 0.2 1 on i: on 11 nodes 2..10, on 21 nodes 4..20.
  ASSERT_EQ(VMws_load(place("fractions.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 2);
  const auto coarse = displays_of(dataset_at(0)), fine = displays_of(dataset_at(1));
  ASSERT_EQ(coarse.size(), 1u);
  ASSERT_EQ(fine.size(), 1u);
  const IndexBlock& a = VMdisplay_params<BlockParams>(coarse[0])->block;
  const IndexBlock& b = VMdisplay_params<BlockParams>(fine[0])->block;
  // A fraction becomes a node index by multiplying it with the node count less one: 0.2 x 10 = 2
  // on the coarse grid and 0.2 x 20 = 4 on the fine one.
  EXPECT_EQ(a.i0, 2u);
  EXPECT_EQ(a.i1, 10u);
  EXPECT_EQ(b.i0, 4u);
  EXPECT_EQ(b.i1, 20u);
  // The fine grid has 41 nodes along j and 6 along k, so the fraction 1 ends at 40 and 5.
  EXPECT_EQ(b.j1, 40u);
  EXPECT_EQ(b.k1, 5u);
}

// With one node the axis length in steps is 0, and dividing an index by it would give 0/0. The
// writer has to put 0 there instead, for the block, the slice position and the cut point.
TEST_F(WorkspaceFormat, SingleNodeAxisIsWrittenAsZero) {
  Dataset* flat = load_grid_dataset("flat", path("flat.hdf"), 4, 3, 1);  // one node along i
  DisplayRecord* d = add_display(flat, kDisplaySlice);
  auto* p = VMdisplay_params<SliceParams>(d);
  // On i both ends are node 0 of a single node. On j the range 0..2 of 3 nodes and on k the range
  // 0..3 of 4 nodes are complete, which gives the fractions 0 0, 0 1 and 0 1 checked below.
  p->block = {0, 0, 0, 2, 0, 3};
  p->axis = 0, p->index = 0;
  d = add_display(flat, kDisplayCutaway);
  VMdisplay_params<CutawayParams>(d)->block = {0, 0, 0, 2, 0, 3};
  ASSERT_EQ(VMws_save(path("flat.qux").c_str()), kStatusSuccess);
  const std::string text = read_text(path("flat.qux"));
  EXPECT_NE(text.find("DISPLAY.BLOCK 0 0 0 1 0 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DISPLAY.PARAMETER 0\n"), std::string::npos);
  EXPECT_NE(text.find("DISPLAY.CZ 0\n"), std::string::npos);  // the cut point along the single node
  // Division by a zero axis length would print as nan or inf, so neither may occur anywhere in the
  // file.
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
}

// One display of three has a kind that the format does not know. The save still succeeds, reports
// that display once and keeps its neighbours.
TEST_F(WorkspaceFormat, AnUnwritableKindLeavesOutOnlyItself) {
  Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 4, 4, 4);
  add_display(vol, kDisplayBox);
  add_display(vol, kDisplayProbeLines);
  DisplayRecord* after = add_display(vol, kDisplayGridOutline);
  // This is the third display in memory, position 2 counted from 0. Once the probe lines are left
  // out it is position 1 in the file; writing 2 would point past the last display kept.
  vol->current_display = after;
  ASSERT_EQ(VMws_save(path("probe.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(boxes_with("kind 12 cannot be kept"), 1);
  const std::string text = read_text(path("probe.qux"));
  EXPECT_NE(text.find("DISPLAY.TYPE Bounding box\n"), std::string::npos);
  EXPECT_NE(text.find("DISPLAY.TYPE Grid outline\n"), std::string::npos);
  EXPECT_EQ(text.find("Probe lines"), std::string::npos);
  // The position counts the displays written: the outline is the second.
  EXPECT_NE(text.find("DATASET.ACTIVE_GC 1\n"), std::string::npos);
  // Counts section openers against END lines. A display given up after its opener was written
  // would leave a section without END, and the reader would take what follows as part of it.
  int opened = 0, closed = 0;
  for (const std::string& line : lines_of(text)) {
    opened += line == "DISPLAY" || line == "DATASET" || line == "USER.PREF" || line == "WORKINGUNITS";
    closed += line == "END";
  }
  EXPECT_EQ(opened, closed);
  new_workspace();
  ASSERT_EQ(VMws_load(path("probe.qux").c_str()), kStatusSuccess);
  const auto list = displays_of(dataset_at(0));
  // Reading the file back confirms the position from the other side: two displays return, and the
  // current one is the outline, not the box.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(dataset_at(0)->current_display, list[1]);
}

TEST_F(WorkspaceFormat, FileNamesWithBlanksAndLongFieldNames) {
  fs::create_directories(dir_ / "my data");
  // A volume file keeps 16 bytes of a field name, a point dataset 19: a
  // display names its field whole, not cut to 15 or 16.
  Dataset* vol = load_grid_dataset("vol", path("my data/grid file.hdf"), 4, 4, 4);
  Field* f = vol->fields[0];
  // This name has exactly 16 characters, as many as the volume file keeps, so losing even one of
  // them shows up in the comparison after the load.
  VMset_field_name(f, "sixteen-byte nam");
  vol->flags |= kDatasetDerived;  // the new name goes to its volume file with the save
  DisplayRecord* d = add_display(vol, kDisplayBlock);
  // Gives the block the full index range of the grid, so the display is a valid one before it is
  // saved.
  VMfull_index_block(&VMdisplay_params<BlockParams>(d)->block, static_cast<StructuredGrid*>(vol->grid));
  VMdisplay_params<BlockParams>(d)->shade_field = f;
  write_text(path("my data/points file.xyz"), "1 2 3 4\n5 6 7 8\n");
  // This name has exactly 19 characters, the longest that a point dataset keeps. It also contains
  // blanks, so the reader must take the rest of the line and not just the first word.
  const char* names[1] = {"a column name of 19"};
  const int columns[1] = {1};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(path("my data/points file.xyz").c_str(), "p", names, columns, 1, 1, &st), kStatusSuccess);
  Dataset* pts = dataset_at(1);
  d = add_display(pts, kDisplaySourcePoints);
  VMdisplay_params<SourcePointParams>(d)->shade_field = pts->fields[0];
  ASSERT_EQ(VMws_save(path("blanks.qux").c_str()), kStatusSuccess);
  new_workspace();
  ASSERT_EQ(VMws_load(path("blanks.qux").c_str()), kStatusSuccess) << read_text(path("blanks.qux"));
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
  ASSERT_EQ(dataset_count(), 2);
  // Reading the name only up to its first blank would end at "my" and the dataset would not be
  // found. Both the folder and the file have a blank, so both parts are covered.
  EXPECT_STREQ(dataset_at(0)->volume_file, path("my data/grid file.hdf").c_str());
  EXPECT_STREQ(dataset_at(1)->volume_file, path("my data/points file.xyz").c_str());
  EXPECT_STREQ(dataset_at(1)->fields[0]->name, "a column name of 19");
  for (int i = 0; i < 2; ++i) {
    const auto list = displays_of(dataset_at(i));
    ASSERT_EQ(list.size(), 1u) << i;
    // The call gives the address of the display's field pointer, hence the second dereference to
    // reach the name. The lookup by name on loading must have found the whole name.
    Field** shade = VMdisplay_shade_field(list[0]);
    EXPECT_STREQ((*shade)->name, i == 0 ? "sixteen-byte nam" : "a column name of 19");
  }
}

TEST_F(WorkspaceFormat, SecondPointDatasetTakesTheNextFreeName) {
  make_files();
  ASSERT_EQ(VMws_load(place("two_point_sets.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 2);
  EXPECT_STREQ(dataset_at(0)->name, "sparse0");
  EXPECT_STREQ(dataset_at(1)->name, "sparse1");
  // The free name is found without troubling the user: the clash with the first point dataset must
  // not surface as a message.
  EXPECT_EQ(boxes_with("already exists"), 0);
}

TEST_F(WorkspaceFormat, VersionOneFileHasNoLabels) {
  make_files();
  ASSERT_EQ(VMws_load(place("version1.qux").c_str()), kStatusSuccess);
  // DefaultShader is the head of the shader list and is not itself read from the file; shaders
  // from a file hang on its next pointer.
  ASSERT_TRUE(DefaultShader.next);
  const Shader* s = DefaultShader.next;
  EXPECT_STREQ(s->name, "Old shader");
  ASSERT_EQ(s->nlevels, 2);
  // A label that the file does not give must come back as an empty string, while the levels and
  // colours beside it are read as usual.
  EXPECT_STREQ(s->below_label, "");
  EXPECT_STREQ(s->label[0], "");
  EXPECT_FLOAT_EQ(s->level[1], 100.0f);
  EXPECT_FLOAT_EQ(s->color[1][2], 1.0f);
  EXPECT_EQ(displays_of(dataset_at(0)).size(), 1u);
}

TEST_F(WorkspaceFormat, OldGluedLabelsStillRead) {
  make_files();
  ASSERT_EQ(VMws_load(place("glued_labels.qux").c_str()), kStatusSuccess);
  const Shader* s = DefaultShader.next;
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->below_label, "Below");
  EXPECT_STREQ(s->above_label, "Above");
  EXPECT_STREQ(s->label[0], "Sand");
  EXPECT_FLOAT_EQ(s->below_color[2], 0.5f);
}

TEST_F(WorkspaceFormat, SectionsInAnotherOrderReadTheSame) {
  make_files();
  ASSERT_EQ(VMws_load(place("writer_order.qux").c_str()), kStatusSuccess);
  const std::string in_order = describe_scene();
  // The workspace is emptied between the two loads, so the second description holds only what the
  // reordered file gives.
  new_workspace();
  ASSERT_EQ(VMws_load(place("reordered.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(describe_scene(), in_order);
  // The annotation is kept although the datasets came after it.
  ASSERT_TRUE(workspace()->annotation);
  EXPECT_EQ(workspace()->annotation->axis_on[1], 1);
  EXPECT_EQ(workspace()->annotation->axis_on[0], 0);
}

// An older file names only the axes that are on: the others come back off
// with the default digits and a tenth of the world box as their spacing,
// as the dialog offers them in a new workspace.
TEST_F(WorkspaceFormat, AxesAnOlderFileDoesNotNameKeepTheDefaults) {
  make_files();
  ASSERT_EQ(VMws_load(place("reordered.qux").c_str()), kStatusSuccess);
  ASSERT_TRUE(workspace()->annotation);
  const AnnotationSettings& a = *workspace()->annotation;
  // The box holds the three minima first and then the three maxima, so the extent along an axis is
  // box[axis + 3] - box[axis].
  const double* box = workspace()->world_box;
  EXPECT_EQ(a.axis_on[1], 1);
  EXPECT_EQ(a.tick_delta[1], 100.0f);
  EXPECT_EQ(a.significant_digits[1], 3);
  for (int axis : {0, 2}) {
    EXPECT_EQ(a.axis_on[axis], 0) << axis;
    EXPECT_EQ(a.significant_digits[axis], 3) << axis;
    // Without this check an empty world box would pass the next line as 0 equal to 0.
    EXPECT_GT(a.tick_delta[axis], 0.0f) << axis;
    EXPECT_FLOAT_EQ(a.tick_delta[axis], (box[axis + 3] - box[axis]) / 10) << axis;
  }
}

TEST_F(WorkspaceFormat, CurrentDisplaysAtTheirOwnPositions) {
  make_files();
  ASSERT_EQ(VMws_load(place("writer_order.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 2);
  const auto first = displays_of(dataset_at(0)), second = displays_of(dataset_at(1));
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 2u);
  // The two datasets have different current positions, the third display and the first, so a
  // position applied to the wrong dataset or counted across both would fail.
  EXPECT_EQ(dataset_at(0)->current_display, first[2]);
  EXPECT_EQ(dataset_at(1)->current_display, second[0]);
}

// ---- the reader's failure table ------------------------------------------------

TEST_F(WorkspaceFormat, FileThatCannotBeOpenedLeavesTheWorkspace) {
  Dataset* vol = make_grid_dataset("kept", 3, 3, 3);
  // The first name is deliberately never created. The others fail in different ways: a wrong first
  // line, the right first line with version 3, and a folder, which on Linux can be opened for
  // reading and fails only when it is read.
  for (const char* name : {"missing.qux", "not_a_workspace.qux", "future_version.qux", "folder.qux"}) {
    if (std::string(name) == "not_a_workspace.qux") write_text(path(name), "QUVA_ASCII\n2\n");
    if (std::string(name) == "future_version.qux") write_text(path(name), "QUVA_WORKSPACE\n3\n");
    if (std::string(name) == "folder.qux") fs::create_directories(path(name));
    EXPECT_EQ(VMws_load(path(name).c_str()), kStatusWorkspaceNotOpened) << name;
    EXPECT_EQ(VMws_check_header(path(name).c_str()), kStatusWorkspaceNotOpened) << name;
    ASSERT_EQ(dataset_count(), 1) << name;
    // The pointer is compared, not just the count, so the dataset must be the very same object and
    // not a replacement. It has no file, so its contents could not be loaded again.
    EXPECT_EQ(dataset_at(0), vol);
  }
  // A pipe where the file should be is refused at once, not waited on.
  ASSERT_EQ(::mkfifo(path("pipe.qux").c_str(), 0600), 0);
  // Opening a pipe for reading normally waits until somebody opens it for writing. Nobody does
  // here, so a reader that opened it without a check would hang the test.
  EXPECT_EQ(VMws_load(path("pipe.qux").c_str()), kStatusWorkspaceNotOpened);
}

TEST_F(WorkspaceFormat, DeletedVolumeFileDropsOnlyItsDataset) {
  make_files();
  const std::string file = place("missing_volume.qux");
  // A failed dataset does not spoil the status when a later one loads. The next test has the
  // failure at the end, and there its status is returned.
  EXPECT_EQ(VMws_load(file.c_str()), kStatusSuccess);
  EXPECT_EQ(boxes_with(path("deleted.hdf")), 1);
  // The next dataset and its displays load; the deleted one's display is
  // not given to another dataset.
  ASSERT_EQ(dataset_count(), 2);
  // The counts 1 and 0 catch a stray display in both places: given to either dataset, it would
  // raise that dataset's count.
  EXPECT_EQ(displays_of(dataset_at(0)).size(), 1u);
  EXPECT_EQ(displays_of(dataset_at(1)).size(), 0u);
  // The working units and annotation after the failed dataset still load.
  EXPECT_EQ(VMworking_units().xy_unit_name, "metre");
  ASSERT_TRUE(workspace()->annotation);
}

TEST_F(WorkspaceFormat, LastDatasetFailingGivesItsStatus) {
  make_files();
  // The dataset loaded before the failure stays, so a status other than success does not mean that
  // the workspace is empty.
  EXPECT_EQ(VMws_load(place("last_missing.qux").c_str()), kStatusWorkspaceFileAccess);
  EXPECT_EQ(dataset_count(), 1);
}

TEST_F(WorkspaceFormat, FileNeitherVolumeNorPoints) {
  make_files();
  write_text(path("plain.txt"), "1 2 3 4\n");
  EXPECT_EQ(VMws_load(place("neither.qux").c_str()), kStatusWorkspaceNoDataset);
  EXPECT_EQ(dataset_count(), 0);
}

// With no dataset left the load reports kStatusWorkspaceNoDataset, but it does not roll back:
// shaders, the z scale and the annotation from the file are in force afterwards. A caller must not
// take the failure as "nothing changed".
TEST_F(WorkspaceFormat, OnlyDatasetFailing) {
  make_files();
  const std::string file = place("only_dataset_fails.qux");
  EXPECT_EQ(VMws_load(file.c_str()), kStatusWorkspaceNoDataset);
  // An empty workspace named after the file stays; what was read stays.
  ASSERT_TRUE(workspace());
  EXPECT_STREQ(workspace()->name, file.c_str());
  EXPECT_EQ(dataset_count(), 0);
  ASSERT_TRUE(DefaultShader.next);
  EXPECT_STREQ(DefaultShader.next->name, "Kept shader");
  EXPECT_FLOAT_EQ(z_scale, 3.0f);
  ASSERT_TRUE(workspace()->annotation);
}

TEST_F(WorkspaceFormat, PointFileThatFailsToLoad) {
  make_files();
  // The first line is good and the second has a word as its z value, so the import fails part way.
  // Its own status must reach the caller of VMws_load unchanged.
  write_text(path("broken.xyz"), "1 2 3 4\n5 6 seven 8\n");
  EXPECT_EQ(VMws_load(place("broken_points.qux").c_str()), kStatusPointFileBadNumber);
  EXPECT_EQ(dataset_count(), 1);  // the volume before it
}

TEST_F(WorkspaceFormat, DisplaysThatCannotBeMade) {
  make_files();
  EXPECT_EQ(VMws_load(place("bad_displays.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(boxes_with("kind 0 cannot"), 1);   // no TYPE line
  EXPECT_EQ(boxes_with("kind 21 cannot"), 1);  // a name that is no kind
  EXPECT_EQ(boxes_with("names a field"), 2);   // a missing field, a name over 19 bytes
  // Four messages stand for four displays refused, and the box is the one that remains. The list
  // is checked as well as the messages, so a half-made display cannot stay attached to the
  // dataset.
  const auto list = displays_of(dataset_at(0));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->kind, kDisplayBox);
}

TEST_F(WorkspaceFormat, WorkingUnitsFileThatCannotBeRead) {
  make_files();
  // This has to be a copy: a reference to the current units would be compared with itself further
  // down and could not show a change.
  const WorkingUnits before = VMworking_units();
  EXPECT_EQ(VMws_load(place("units_file_missing.qux").c_str()), kStatusWorkspaceFileAccess);
  EXPECT_EQ(boxes_with("nowhere.csf"), 1);
  EXPECT_EQ(VMworking_units().xy_unit_name, before.xy_unit_name);
  EXPECT_EQ(dataset_count(), 1);
}

TEST_F(WorkspaceFormat, UnknownTagsAreReportedAndSkipped) {
  make_files();
  ::testing::internal::CaptureStdout();
  // The status is only stored here and checked after the capture has ended; otherwise the text of
  // a failed check could end up in the captured output.
  const int st = VMws_load(place("unknown_tags.qux").c_str());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(st, kStatusSuccess);
  EXPECT_NE(out.find("Unrecognized user preference tag in workspace file: PREF.FANCY"), std::string::npos);
  EXPECT_NE(out.find("Unrecognized display tag: DISPLAY.GLOW"), std::string::npos);
  EXPECT_NE(out.find("Unrecognized annotation tag in workspace file: ANNO.FONT"), std::string::npos);
  // The known tags in the same file still take effect, so an unknown tag costs no more than its
  // own line.
  EXPECT_FLOAT_EQ(z_scale, 2.0f);
  EXPECT_EQ(displays_of(dataset_at(0)).size(), 1u);
}

// ---- what a file cannot make the reader do ----------------------------------------

TEST_F(WorkspaceFormat, CountsAndIndicesAreBoundedByTheFile) {
  make_files();
  ASSERT_EQ(VMws_load(place("hostile.qux").c_str()), kStatusSuccess);
  const Shader* s = DefaultShader.next;
  ASSERT_TRUE(s);
  // NLEVELS 2000000000: no more levels than the file has COLOR lines for.
  EXPECT_LT(s->nlevels, 64);
  // COLOR lines before NLEVELS and beyond its count are ignored.
  const Shader* t = s->next;
  ASSERT_TRUE(t);
  // The third number that a stray COLOR line would add must not appear: the count stays 2 and the
  // values 1 and 2 keep their places.
  ASSERT_EQ(t->nlevels, 2);
  EXPECT_FLOAT_EQ(t->level[0], 1.0f);
  EXPECT_FLOAT_EQ(t->level[1], 2.0f);
  const auto list = displays_of(dataset_at(0));
  ASSERT_EQ(list.size(), 2u);
  // SHADER_NUM 999 names no shader: the default shader.
  EXPECT_EQ(list[0]->shader, &DefaultShader);
  // A negative shader number too, and fractions outside 0..1 or not numbers
  // give the ends of the axis.
  EXPECT_EQ(list[1]->shader, &DefaultShader);
  // On vol.hdf the ends of the axes are 0 and 10 along i, 0 and 20 along j. An index outside these
  // ranges would address nodes that the grid does not have.
  const IndexBlock& b = VMdisplay_params<BlockParams>(list[1])->block;
  EXPECT_EQ(b.i0, 0u);
  EXPECT_EQ(b.i1, 10u);
  EXPECT_EQ(b.j0, 0u);
  EXPECT_EQ(b.j1, 20u);
  // ANNO.AXIS 7 switches nothing on; its lines go nowhere.
  ASSERT_TRUE(workspace()->annotation);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(workspace()->annotation->axis_on[a], 0);
  // Storage-unit counts of 0 and below keep the units as they were.
  EXPECT_FLOAT_EQ(VMworking_units().xy_storage_units, 100.0f);
}

TEST_F(WorkspaceFormat, CarriageReturnsAndMissingEnd) {
  make_files();
  std::string text = replace_all(fixture("writer_order.qux"), "@DIR@", dir_.string());
  // Each line now ends in "\r\n". If the carriage return stayed on the line, a tag such as END
  // would no longer match the table, since the match is exact.
  write_text(path("crlf.qux"), replace_all(text, "\n", "\r\n"));
  ASSERT_EQ(VMws_load(path("crlf.qux").c_str()), kStatusSuccess);
  const std::string with_crlf = describe_scene();
  new_workspace();
  ASSERT_EQ(VMws_load(place("writer_order.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(describe_scene(), with_crlf);
  // Cut anywhere: every prefix of the file loads without harm.
  for (std::size_t cut : {std::size_t{16}, text.size() / 3, text.size() / 2, text.size() - 5}) {
    // The shortest cut, 16 bytes, keeps the 15 bytes of "QUVA_WORKSPACE" with its newline and one
    // byte of the version line; the others may fall in the middle of a tag or a number.
    write_text(path("cut.qux"), text.substr(0, cut));
    new_workspace();
    // The status is ignored on purpose, since it depends on where the cut falls. What counts is
    // that the load returns.
    VMws_load(path("cut.qux").c_str());
  }
}

TEST_F(WorkspaceFormat, NumbersAreWrittenAndReadTheCWay) {
  // In this locale the decimal sign is a comma, so number output that follows the locale would
  // give "0,5" and a locale-bound reader would stop at the point. Without the locale the test
  // would prove nothing and is skipped.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
  Dataset* vol = load_grid_dataset("vol", path("vol.hdf"), 6, 21, 11);
  DisplayRecord* d = add_display(vol, kDisplayIsosurface);
  auto* iso = VMdisplay_params<IsosurfaceParams>(d);
  iso->block = {2, 10, 0, 20, 0, 5};
  iso->iso_field = iso->shade_field = vol->fields[0];
  iso->threshold = 0.5;
  z_scale = 1.25f;
  // Results are collected in variables up to the point where the locale is set back. A failing
  // ASSERT leaves the function at once and would leave the German locale in force for the tests
  // after it.
  const int saved = VMws_save(path("de.qux").c_str());
  const std::string text = read_text(path("de.qux"));
  new_workspace();
  const int loaded = VMws_load(path("de.qux").c_str());
  const float z = z_scale;
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(saved, kStatusSuccess);
  EXPECT_NE(text.find("DISPLAY.THRESHOLD 0.5\n"), std::string::npos);
  EXPECT_NE(text.find("PREF.ZSCALE 1.25\n"), std::string::npos);
  ASSERT_EQ(loaded, kStatusSuccess);
  EXPECT_FLOAT_EQ(z, 1.25f);
  const auto list = displays_of(dataset_at(0));
  ASSERT_EQ(list.size(), 1u);
  // An exact comparison is right here: 0.5 has an exact binary form, so writing and reading it
  // loses nothing.
  EXPECT_EQ(VMdisplay_params<IsosurfaceParams>(list[0])->threshold, 0.5);
}

// ---- the file check ---------------------------------------------------------------

TEST_F(WorkspaceFormat, CheckFileAccessTable) {
  write_text(path("file.txt"), "x");
  fs::create_directories(path("folder"));
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  struct Case {
    std::string file;
    // The bits are those of access(): 4 asks for reading, 2 for writing, and 6 for both.
    int flags;
    int want;
  } cases[] = {
      {path("file.txt"), 4, 0},
      {path("file.txt"), 2, 0},
      {path("file.txt"), 6, 0},
      {path("missing.txt"), 4, kStatusFileMissing},
      {path("missing.txt"), 2, 0},  // to be written: not there yet is fine
      {path("file.txt/inside"), 4, kStatusFolderNotFolder},
      {path("folder"), 4, kStatusFileNotReadable},
      {path("pipe"), 4, kStatusFileNotReadable},
      {"", 4, kStatusFileMissing},
  };
  // A folder and a pipe exist but are not readable as files, so they get a different status from a
  // missing one. A path that runs through a plain file, such as file.txt/inside, has a status of
  // its own.
  for (const Case& c : cases) EXPECT_EQ(CheckFileAccess(c.file.c_str(), c.flags), c.want) << c.file << " " << c.flags;
  // Root may read a file whatever its mode, so the check with mode 0 makes sense only for an
  // ordinary user.
  if (::geteuid() != 0) {
    write_text(path("secret.txt"), "x");
    ::chmod(path("secret.txt").c_str(), 0);
    EXPECT_EQ(CheckFileAccess(path("secret.txt").c_str(), 4), kStatusFileNotReadable);
  }
}

TEST_F(WorkspaceFormat, WorkingUnitsAloneFromAnotherWorkspace) {
  make_files();
  const std::string file = place("writer_order.qux");
  // Starts from the default units, so the unit name seen after the call must have come from the
  // file.
  VMreset_working_units();
  EXPECT_EQ(VMws_load_workingunits(file.c_str()), kStatusSuccess);
  EXPECT_EQ(VMworking_units().xy_unit_name, "US survey foot");
  EXPECT_EQ(dataset_count(), 0);  // nothing else is read
  EXPECT_EQ(VMws_load_workingunits(path("missing.qux").c_str()), kStatusWorkspaceNotOpened);
}

}  // namespace
}  // namespace wstest
