// Point datasets read from CSV, GSLIB and LAS files, saved in a workspace
// and opened again: the files are read again the same way, so the dataset
// comes back with the same fields, values and places, and its displays
// find their fields; a table whose columns changed since is refused with
// the reason.
#include <cstring>
#include <functional>

#include "exchange/points/sample_files.h"
#include "model/sample_source.h"
#include "workspace_fixture.h"
#include "workspace_scene.h"

namespace wstest {
namespace {

const std::string kCsv =
    "id,north,east,elev,gold,\"cu, %\"\n"
    "DH-1,6100200.25,512000.5,-12.5,0.21,7\n"
    "DH-2,6100201.125,512003.75,-13,,8.5\n"
    "DH-3,6100207.5,512001.0625,-14.75,0.33,0.1\n";

const std::string kGslib =
    "assays\n5\nx\ny\nz\nv\nw\n"
    "1 2 3 -99 4\n"
    "5.5 6 7 8 9\n"
    "10 11 12.25 13 -99\n";

// A well whose file says where it is, and one whose file does not.
std::string las(const std::string& well, const std::string& place, const std::string& data) {
  return "~VERSION INFORMATION\n VERS. 2.0 : CWLS LOG ASCII STANDARD\n WRAP. NO : ONE LINE PER DEPTH STEP\n"
         "~WELL INFORMATION\n STRT.M 1670.0 : START\n STOP.M 1669.75 : STOP\n STEP.M -0.125 : STEP\n"
         " NULL. -999.25 : NULL VALUE\n WELL. " +
         well + " : WELL\n" + place +
         "~CURVE INFORMATION\n DEPT.M : DEPTH\n GR  .GAPI : GAMMA RAY\n NPHI.V/V : NEUTRON POROSITY\n"
         "~A  DEPTH GR NPHI\n" +
         data;
}
const std::string kLasA = las("A-1", " XCOORD.M 512000.5 : X\n YCOORD.M 6100200.25 : Y\n EKB .M 120.5 : KB\n",
                              "1670.000 45.5 0.45\n1669.875 -999.25 0.44\n1669.750 50.25 0.43\n");
const std::string kLasB = las("B-2", "", "1670.000 60 0.3\n1669.875 61.5 0.31\n");

// Every byte a point dataset is made of: its grid's placement and nodes,
// and each field's name, flags, source column, description and values.
std::string bytes_of(const Dataset* ds) {
  std::string b;
  const auto add = [&b](const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); };
  const auto* g = static_cast<const PointGrid*>(ds->grid);
  add(g->box, sizeof g->box);
  add(&g->node_count, sizeof g->node_count);
  add(g->matrix, sizeof g->matrix);
  add(g->origin, sizeof g->origin);
  add(g->shift, sizeof g->shift);
  add(g->nodes, 3 * sizeof(float) * static_cast<std::size_t>(g->node_count));
  add(&ds->nfields, sizeof ds->nfields);
  for (int s = 0; s < ds->nfields; ++s) {
    const Field* f = ds->fields[s];
    if (!f) continue;
    b += f->name;
    add(&f->flags, sizeof f->flags);
    add(&f->source_column, sizeof f->source_column);
    add(&f->low, sizeof f->low);
    add(&f->high, sizeof f->high);
    if (f->description) b += f->description;
    if (f->values) add(f->values, f->value_bytes);
  }
  return b;
}

class WorkspaceSamples : public WorkspaceTest {
 public:
  // The folder the sample files and the workspace are kept in.
  std::string project(const std::string& name) const { return (dir_ / "project" / name).string(); }

  void SetUp() override {
    WorkspaceTest::SetUp();
    fs::create_directories(dir_ / "project");
    write_text(project("holes.csv"), kCsv);
    write_text(project("assays.dat"), kGslib);
    write_text(project("a.las"), kLasA);
    write_text(project("b.las"), kLasB);
  }

  static Dataset* current() {
    Dataset* ds = nullptr;
    int st = 0;
    VMget_current_dataset(&ds, &st);
    return ds;
  }

  // As the import dialog does it: read, give the fields their names, make
  // the dataset.
  static int import(int code, SampleSet& set, const std::string& path, const std::vector<std::string>& names,
                    std::string* why) {
    if (code != kStatusSuccess) return code;
    for (std::size_t c = 0; c < names.size() && c < set.names.size(); ++c) set.names[c] = names[c];
    return ImportSampleSet(set, path.c_str(), "samples", why);
  }

  // The CSV: x east, y north, z elev, the values "cu, %" and gold (named Au).
  int import_csv(std::string* why) {
    SampleChoice choice;
    choice.x = 2, choice.y = 1, choice.z = 3;
    choice.values = {5, 4};
    SampleSet set;
    return import(ReadSampleTable(project("holes.csv").c_str(), SampleForm::kCsv, choice, set, why), set,
                  project("holes.csv"), {"cu", "Au"}, why);
  }
  // The GSLIB file with the missing code -99 on its value v.
  int import_gslib(std::string* why) {
    SampleChoice choice;
    choice.x = 0, choice.y = 1, choice.z = 2;
    choice.values = {3};
    choice.missing = -99;
    SampleSet set;
    return import(ReadSampleTable(project("assays.dat").c_str(), SampleForm::kGslib, choice, set, why), set,
                  project("assays.dat"), {}, why);
  }
  // Both wells, NPHI then GR, the second one placed by the user.
  int import_las(std::string* why) {
    SampleChoice choice;
    choice.curves = {"NPHI", "GR"};
    choice.places.push_back({project("b.las"), 512010.125, 6100190.5, 98.25});
    SampleSet set;
    return import(ReadLasWells({project("a.las"), project("b.las")}, choice, set, why), set, project("a.las"),
                  {"porosity"}, why);
  }

  // Import, show `field` in a source-points display, save, free, move the
  // folder and open it again there.
  void round_trip(const std::function<int(std::string*)>& import_samples, const char* field,
                  const std::vector<std::string>& lines) {
    make_workspace();
    std::string why;
    ASSERT_EQ(import_samples(&why), kStatusSuccess) << why;
    Dataset* ds = current();
    ASSERT_NE(VMsample_source(ds), nullptr);
    DisplayRecord* d = add_display(ds, kDisplaySourcePoints);
    ASSERT_NE(d, nullptr);
    Field* shown = nullptr;
    ASSERT_TRUE(VMfind_field(ds, field, 0, &shown) && shown) << field;
    *VMdisplay_shade_field(d) = shown;
    const std::string before = bytes_of(ds);
    const std::string saved = project("ws.qux");
    ASSERT_EQ(VMws_save(saved.c_str()), kStatusSuccess);
    const std::string text = read_text(saved);
    for (const std::string& line : lines) EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                                                     << text;
    new_workspace();
    // The whole folder moves: the files are named relative to the workspace.
    fs::rename(dir_ / "project", dir_ / "moved");
    const std::string moved = (dir_ / "moved" / "ws.qux").string();
    ASSERT_EQ(VMws_load(moved.c_str()), kStatusSuccess) << text;
    EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
    ASSERT_EQ(dataset_count(), 1);
    Dataset* back = dataset_at(0);
    EXPECT_TRUE(bytes_of(back) == before) << "the dataset read again differs";
    const std::vector<DisplayRecord*> displays = displays_of(back);
    ASSERT_EQ(displays.size(), 1u);
    Field* found = *VMdisplay_shade_field(displays[0]);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, field);
    // Saved again, the file says the same (the files named from their new
    // place; the displays' flags say they were drawn since).
    const std::string again = (dir_ / "moved" / "again.qux").string();
    ASSERT_EQ(VMws_save(again.c_str()), kStatusSuccess);
    const auto a = lines_of(text), b = lines_of(read_text(again));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].rfind("DISPLAY.FLAGS ", 0) != 0) EXPECT_EQ(a[i], b[i]) << "line " << i + 1;
  }
};

TEST_F(WorkspaceSamples, ACsvWithChosenColumnsComesBack) {
  round_trip([this](std::string* why) { return import_csv(why); }, "Au",
             {"DATASET.SAMPLES.FORM CSV", "DATASET.SAMPLES.X 3 east", "DATASET.SAMPLES.Y 2 north",
              "DATASET.SAMPLES.Z 4 elev", "DATASET.SAMPLES.VALUE 6 cu, %", "DATASET.SAMPLES.VALUE 5 gold",
              "DATASET.SRCPT.COL_NAME Au", "DATASET.FILENAME holes.csv"});
}

TEST_F(WorkspaceSamples, AGslibFileWithAMissingCodeComesBack) {
  round_trip([this](std::string* why) { return import_gslib(why); }, "v",
             {"DATASET.SAMPLES.FORM GSLIB", "DATASET.SAMPLES.VALUE 4 v", "DATASET.SAMPLES.MISSING -99",
              "DATASET.FILENAME assays.dat"});
  EXPECT_EQ(static_cast<const PointGrid*>(dataset_at(0)->grid)->node_count, 2);
}

TEST_F(WorkspaceSamples, TwoWellsOneOfThemPlacedByTheUserComeBack) {
  round_trip([this](std::string* why) { return import_las(why); }, "GR",
             {"DATASET.SAMPLES.FORM LAS", "DATASET.SAMPLES.CURVE NPHI", "DATASET.SAMPLES.CURVE GR",
              "DATASET.SAMPLES.WELL a.las", "DATASET.SAMPLES.WELL b.las",
              "DATASET.SAMPLES.PLACE 512010.125 6100190.5 98.25", "DATASET.SRCPT.COL_NAME Well",
              "DATASET.SRCPT.COL_NAME porosity", "DATASET.FILENAME a.las"});
  Field* well = nullptr;
  ASSERT_TRUE(VMfind_field(dataset_at(0), "Well", 0, &well) && well);
  EXPECT_STREQ(well->description, "1 A-1\n2 B-2");
}

// A workspace of a point file and a CSV: the point file's section is as it
// always was, and a file of the old form (no SAMPLES lines) still opens.
TEST_F(WorkspaceSamples, PointFilesKeepTheirFormBesideSamples) {
  make_workspace();
  write_text(project("wells.xyz"), "* X Y Z gold\n1 2 3 0.5\n4 5 6 0.25\n");
  const char* names[1] = {"gold"};
  const int columns[1] = {1};
  int st = 0;
  ASSERT_EQ(ImportPointFiles(project("wells.xyz").c_str(), "wells", names, columns, 1, 1, &st), kStatusSuccess);
  std::string why;
  ASSERT_EQ(import_csv(&why), kStatusSuccess) << why;
  ASSERT_EQ(VMws_save(project("ws.qux").c_str()), kStatusSuccess);
  const std::string text = read_text(project("ws.qux"));
  EXPECT_NE(text.find("DATASET\nDATASET.SRCPT.NCOLS 1\nDATASET.SRCPT.COL 1\nDATASET.SRCPT.COL_NAME gold\n"
                      "DATASET.FILENAME wells.xyz\nDATASET.ACTIVE_GC 0\nEND\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("DATASET.SAMPLES"), text.find("DATASET.SAMPLES.FORM CSV")) << text;
  new_workspace();
  write_text(project("old.qux"),
             "QUVA_WORKSPACE\n2\nDATASET\nDATASET.SRCPT.NCOLS 1\nDATASET.SRCPT.COL 1\nDATASET.SRCPT.COL_NAME gold\n"
             "DATASET.FILENAME wells.xyz\nDATASET.ACTIVE_GC 0\nEND\n");
  ASSERT_EQ(VMws_load(project("old.qux").c_str()), kStatusSuccess);
  ASSERT_EQ(dataset_count(), 1);
  EXPECT_EQ(VMsample_source(dataset_at(0)), nullptr);
  new_workspace();
  ASSERT_EQ(VMws_load(project("ws.qux").c_str()), kStatusSuccess);
  EXPECT_EQ(dataset_count(), 2);
}

// What changed since the save is refused, naming the file and why; the
// rest of the workspace loads.
TEST_F(WorkspaceSamples, ChangedSampleFilesAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::function<int(WorkspaceSamples*, std::string*)> import;
    std::function<void(WorkspaceSamples*)> change;
    std::function<std::string(WorkspaceSamples*)> said;
  };
  const Case cases[] = {
      {"a column renamed", [](WorkspaceSamples* t, std::string* why) { return t->import_csv(why); },
       [](WorkspaceSamples* t) {
         std::string text = kCsv;
         text.replace(text.find("gold"), 4, "au_ppm");
         write_text(t->project("holes.csv"), text);
       },
       [](WorkspaceSamples* t) {
         return "The dataset in holes.csv was left out: Column 5 of " + t->project("holes.csv") +
                " is named \"au_ppm\" now; it was \"gold\" when the workspace was saved.";
       }},
      {"a column gone", [](WorkspaceSamples* t, std::string* why) { return t->import_csv(why); },
       [](WorkspaceSamples* t) { write_text(t->project("holes.csv"), "id,north,east,elev,gold\nDH-1,1,2,3,4\n"); },
       [](WorkspaceSamples* t) {
         return "The dataset in holes.csv was left out: Column 6 is not a column of " + t->project("holes.csv") + ".";
       }},
      {"the file gone", [](WorkspaceSamples* t, std::string* why) { return t->import_gslib(why); },
       [](WorkspaceSamples* t) { fs::remove(t->project("assays.dat")); },
       [](WorkspaceSamples*) {
         return std::string("The file assays.dat, which the workspace names, cannot be read; its dataset was left out.");
       }},
      {"the second well gone", [](WorkspaceSamples* t, std::string* why) { return t->import_las(why); },
       [](WorkspaceSamples* t) { fs::remove(t->project("b.las")); },
       [](WorkspaceSamples*) {
         return std::string("The file b.las, which the workspace names, cannot be read; its dataset was left out.");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    make_workspace();
    load_grid_dataset("vol", project("vol.hdf"), 2, 2, 2);
    std::string why;
    ASSERT_EQ(c.import(this, &why), kStatusSuccess) << why;
    ASSERT_EQ(VMws_save(project("ws.qux").c_str()), kStatusSuccess);
    new_workspace();
    c.change(this);
    quandor::hooks::headless().boxes.clear();
    VMws_load(project("ws.qux").c_str());
    EXPECT_EQ(dataset_count(), 1);
    const auto& boxes = quandor::hooks::headless().boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(c.said(this), 0), 0u) << boxes[0].text;
    write_text(project("holes.csv"), kCsv);
    write_text(project("assays.dat"), kGslib);
    write_text(project("b.las"), kLasB);
  }
}

}  // namespace
}  // namespace wstest
