// Datasets through volume files: round trips of every field type, index
// method and flag, the loader's checks on inconsistent files, and the save
// with the remembered directories. The commands that ask the user are
// exchange/ui's (tests/exchange/ui/volume_file_commands_test.cpp).
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "exchange/ascii_exchange.h"
#include "model/placement.h"
#include "model/status.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "tests/support/program_texts.h"
#include "tests/model/volume_file/volume_test_support.h"

namespace {

using volume_test::count_datasets;
using volume_test::fill_coordinates;
using volume_test::make_constant_field;
using volume_test::make_dataset;
using volume_test::make_value_field;
using volume_test::ScratchDir;

class VolumeIoTest : public volume_test::HeadlessVolumeUiTest {
 protected:

  static Dataset* find(const char* name) {
    Workspace* ws = nullptr;
    VMget_workspace(&ws, nullptr);
    Dataset* ds = nullptr;
    return VMfind_dataset(ws, name, 0, &ds) ? ds : nullptr;
  }

  // Saves `ds` to `path`, removes it from the workspace and loads the file.
  static Dataset* round_trip(Dataset* ds, const std::string& path) {
    int status = 0;
    EXPECT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
    EXPECT_EQ(status, kStatusSuccess);
    const std::string name = ds->name;
    VMfree_dataset(ds);
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
    return find(name.c_str());
  }

  static void expect_same_grid(const StructuredGrid* a, const StructuredGrid* b) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a->dims[i], b->dims[i]);
      EXPECT_EQ(a->methods[i], b->methods[i]);
      const std::uint64_t n = VMaxis_array_length(a, i, a->methods[i]);
      for (std::uint64_t k = 0; k < n; ++k) ASSERT_EQ(a->coords[i][k], b->coords[i][k]) << "axis " << i << " at " << k;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a->box[i], b->box[i]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a->matrix[i], b->matrix[i]);
    EXPECT_EQ(a->node_count, b->node_count);
  }

  static void expect_same_field(const Field* a, const Field* b) {
    SCOPED_TRACE(a->name);
    EXPECT_STREQ(a->name, b->name);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->order, b->order);
    EXPECT_EQ(a->count, b->count);
    EXPECT_EQ(a->low, b->low);
    EXPECT_EQ(a->high, b->high);
    EXPECT_EQ(a->multiplier, b->multiplier);
    EXPECT_STREQ(a->units, b->units);
    EXPECT_STREQ(a->description ? a->description : "", b->description ? b->description : "");
    if (!(a->flags & kFieldConstant)) {
      EXPECT_EQ(a->number_type, b->number_type);
    }
    if (a->flags & kFieldVoid) {
      EXPECT_EQ(a->void_value, b->void_value);
    }
    const std::uint64_t n = VMfield_element_count(a);
    ASSERT_EQ(n, VMfield_element_count(b));
    for (std::uint64_t e = 0; e < n; ++e) {
      ASSERT_EQ(a->get_value(a, e), b->get_value(b, e)) << "element " << e;
      ASSERT_EQ(a->get_int(a, e), b->get_int(b, e)) << "element " << e;
    }
    if (a->flags & kFieldConstant) {
      // Constant fields read their values cyclically past the order.
      EXPECT_EQ(a->get_value(a, a->order + 1), b->get_value(b, b->order + 1));
    }
  }
};

TEST_F(VolumeIoTest, EveryNumberTypeOrderAndFlagRoundTrips) {
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(4, 3, 2);
  std::vector<Field*> fields;
  const int types[] = {kNumberUInt8, kNumberInt8, kNumberFloat32, kNumberFloat64,
                       kNumberInt16, kNumberUInt16, kNumberInt32, kNumberUInt32};
  int n = 0;
  for (int type : types) {
    for (int order : {1, 3}) {
      const std::string name = "t" + std::to_string(type) + "o" + std::to_string(order);
      fields.push_back(make_value_field(g, name.c_str(), type, order));
      ++n;
    }
  }
  // MULT int16 with multiplier 0.5, a void value and a symbol field.
  Field* mult = make_value_field(g, "scaled", kNumberInt16, 1);
  mult->multiplier = 0.5;
  mult->flags = kFieldMult | kFieldVoid;
  mult->void_value = -9999.0;
  VMbind_field_accessors(mult);
  VMupdate_field_range(mult);
  VMset_field_units(mult, "kg/m3");
  VMset_field_description(mult, "Scaled density");
  fields.push_back(mult);
  Field* symbols = make_value_field(g, "rock code", kNumberUInt8, 1, kFieldSymbol);
  VMset_field_units(symbols, "");
  fields.push_back(symbols);
  Field* units_only = make_value_field(g, "with units", kNumberFloat32, 1);
  VMset_field_units(units_only, "m/s");
  fields.push_back(units_only);
  fields.push_back(make_constant_field(g, "constant", {2.5, -7.25}));

  Dataset* ds = make_dataset("all types", g, fields, "A dataset with every field type");
  std::vector<Field*> copies;
  for (Field* f : fields) {
    Field* c = nullptr;
    ASSERT_EQ(VMcopy_field(&c, f), kStatusSuccess);
    copies.push_back(c);
  }
  const std::string path = dir.file("all.hdf");
  Dataset* back = round_trip(ds, path);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->description, "A dataset with every field type");
  EXPECT_STREQ(back->volume_file, path.c_str());
  ASSERT_EQ(back->nfields, static_cast<int>(fields.size()) + 9);
  for (std::size_t s = 0; s < copies.size(); ++s) {
    expect_same_field(copies[s], back->fields[s]);
    EXPECT_NE(back->fields[s]->file_ref, 0);
    VMfree_field(copies[s]);
  }
  // The scaled field reads through the MULT accessors after loading.
  Field* scaled = back->fields[n];
  EXPECT_EQ(scaled->get_value(scaled, 0), static_cast<std::int16_t*>(scaled->values)[0] * 0.5);
  scaled->set_value(scaled, 0, 10.0);
  EXPECT_EQ(static_cast<std::int16_t*>(scaled->values)[0], 20);
  EXPECT_EQ(back->current_field, back->fields[0]);
  Dataset* current = nullptr;
  VMget_current_dataset(&current, nullptr);
  EXPECT_EQ(current, back);
}

// Records are read in pieces; every piece size reads the same values.
TEST_F(VolumeIoTest, ReadsInPiecesGiveTheSameValues) {
  for (std::uint64_t piece : {std::uint64_t{1}, std::uint64_t{10}, std::uint64_t{52}, std::uint64_t{0}}) {
    SCOPED_TRACE(piece);
    reset();
    make_workspace();
    ScratchDir dir;
    StructuredGrid* g = make_grid(5, 4, 3, nullptr, kIndexIJK);
    fill_coordinates(g);
    std::vector<Field*> fields = {make_value_field(g, "wide", kNumberFloat64, 3),
                                  make_value_field(g, "narrow", kNumberUInt8, 1),
                                  make_constant_field(g, "constant", {1.5, 2.5})};
    Dataset* ds = make_dataset("pieces", g, fields);
    std::vector<Field*> copies;
    for (Field* f : fields) {
      Field* c = nullptr;
      ASSERT_EQ(VMcopy_field(&c, f), kStatusSuccess);
      copies.push_back(c);
    }
    StructuredGrid* expected = make_grid(5, 4, 3, nullptr, kIndexIJK);
    fill_coordinates(expected);
    VFLset_read_piece(piece);
    Dataset* back = round_trip(ds, dir.file("p.hdf"));
    VFLset_read_piece(0);
    ASSERT_NE(back, nullptr);
    expect_same_grid(expected, static_cast<StructuredGrid*>(back->grid));
    VMfree_grid(expected);
    for (std::size_t s = 0; s < copies.size(); ++s) {
      expect_same_field(copies[s], back->fields[s]);
      VMfree_field(copies[s]);
    }
  }
}

TEST_F(VolumeIoTest, EveryIndexMethodRoundTrips) {
  make_workspace();
  ScratchDir dir;
  for (int method = 0; method <= kIndexKJI; ++method) {
    SCOPED_TRACE(method);
    const float box[6] = {-3, 7, 0.5f, 2, 100, 250};
    const unsigned dims[3] = {4, 3, 5};
    const int methods[3] = {method, (method + 5) % 16, (method + 11) % 16};
    StructuredGrid* g = nullptr;
    ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    fill_coordinates(g);
    for (int i = 0; i < 16; ++i) g->matrix[i] = static_cast<float>((i * 3) % 7) * 0.5f + (i % 5 == 0 ? 1.0f : 0.0f);
    StructuredGrid copy = *g;
    std::vector<float> coords[3];
    for (int a = 0; a < 3; ++a)
      coords[a].assign(g->coords[a], g->coords[a] + VMaxis_array_length(g, a, g->methods[a]));
    Dataset* ds = make_dataset("methods", g, {make_value_field(g, "v", kNumberFloat32, 1)});
    Dataset* back = round_trip(ds, dir.file("m" + std::to_string(method) + ".hdf"));
    ASSERT_NE(back, nullptr);
    for (int a = 0; a < 3; ++a) copy.coords[a] = coords[a].data();
    const auto* bg = static_cast<const StructuredGrid*>(back->grid);
    expect_same_grid(&copy, bg);
    EXPECT_EQ((bg->flags & kGridLeftHanded) != 0, VMgrid_is_left_handed(bg) != 0);
    EXPECT_EQ(bg->flags & kGridTransformChanged, 0u);
    // The combined matrix is the working units' S times the stored matrix.
    float expected[16];
    std::memcpy(expected, bg->matrix, sizeof expected);
    StructuredGrid probe = *bg;
    VMcompute_combined_matrix(&probe);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bg->combined[i], probe.combined[i]);
    VMfree_dataset(back);
  }
}

TEST_F(VolumeIoTest, LoadedDatasetGetsNineCoordinateFieldsNamedByTheLoader) {
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(2, 3, 4);
  Dataset* ds = make_dataset("coords", g, {make_value_field(g, "v", kNumberFloat64, 1)});
  Dataset* back = round_trip(ds, dir.file("c.hdf"));
  ASSERT_NE(back, nullptr);
  const char* names[9] = {"X field",      "Y field",      "Z field", "X Data field", "Y Data field",
                          "Z Data field", "I field",      "J field", "K field"};
  const std::uint32_t flags[9] = {0x110000, 0x120000, 0x130000, 0x170000, 0x180000,
                                  0x190000, 0x140000, 0x150000, 0x160000};
  for (int s = 0; s < 9; ++s) {
    EXPECT_STREQ(back->fields[1 + s]->name, names[s]);
    EXPECT_EQ(back->fields[1 + s]->flags, flags[s]);
    EXPECT_EQ(back->fields[1 + s]->number_type, kNumberFloat32);
    EXPECT_EQ(back->fields[1 + s]->count, 24);  // the original grid is gone with its dataset
  }
}

TEST_F(VolumeIoTest, ObjectWithoutAttributesLoadsWithCoordinateFieldsOnly) {
  make_workspace();
  ScratchDir dir;
  Dataset* ds = make_dataset("empty", make_grid(2, 2, 2), {});
  Dataset* back = round_trip(ds, dir.file("e.hdf"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nfields, 9);
  EXPECT_STREQ(back->current_field->name, "X field");
}

TEST_F(VolumeIoTest, LoadCreatesAndInstallsAWorkspaceWhenThereIsNone) {
  make_workspace();
  ScratchDir dir;
  Dataset* ds = make_dataset("alone", make_grid(2, 2, 2), {});
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(dir.file("a.hdf").c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  VMset_workspace(nullptr, &status);
  ASSERT_EQ(LoadVolumeFile(dir.file("a.hdf").c_str(), &status), kStatusSuccess);
  EXPECT_NE(find("alone"), nullptr);
}

// Files written through the layer directly, to make shapes the saver never
// writes.
struct RawObject {
  std::string name = "raw";
  int type = kVflVolume;
  std::uint32_t dims[3] = {2, 3, 4};
  std::uint32_t methods[3] = {0, 0, 0};
  std::int32_t counts[3] = {2, 3, 4};
  bool write_coordinates = true;
  std::vector<std::int32_t> attribute_counts = {24};
  std::int32_t attribute_flags = 0;
  std::int32_t attribute_type = kNumberFloat32;
};

void write_raw(VflFile* file, const RawObject& o) {
  std::uint32_t st = 0;
  ASSERT_EQ(VFLcreate_object(file, o.name.c_str(), nullptr, o.type, &st), 0);
  const float box[6] = {0, 1, 0, 1, 0, 1};
  float matrix[16];
  VMidentity_matrix(matrix);
  std::vector<float> c[3];
  for (int a = 0; a < 3; ++a) c[a].assign(static_cast<std::size_t>(std::max(o.counts[a], 0)), 1.0f);
  const bool w = o.write_coordinates;
  ASSERT_EQ(VFLwrite_grid_geometry(file, o.dims, o.methods, box, matrix, o.counts, w ? c[0].data() : nullptr,
                                   w ? c[1].data() : nullptr, w ? c[2].data() : nullptr, &st),
            0);
  int j = 0;
  for (std::int32_t n : o.attribute_counts) {
    std::vector<float> values(static_cast<std::size_t>(n), 3.0f);
    std::vector<double> doubles(static_cast<std::size_t>(n), 3.0);
    const bool wide = o.attribute_type == kNumberFloat64;
    const std::string name = "a" + std::to_string(j++);
    ASSERT_EQ(VFLwrite_attribute(file, name.c_str(), nullptr, 0, 1, 0, 1, "", o.attribute_flags, n, 1,
                                 o.attribute_type, wide ? static_cast<const void*>(doubles.data()) : values.data(),
                                 &st),
              0);
  }
}

std::string write_raw_file(const ScratchDir& dir, const std::vector<RawObject>& objects) {
  const std::string path = dir.file("raw.hdf");
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  EXPECT_EQ(VFLopen(path.c_str(), kVflCreate, &file, &st), 0);
  for (const RawObject& o : objects) write_raw(file, o);
  VFLclose(file, &st);
  return path;
}

// One object of a file of several loads alone, under its name, and becomes
// current; a name the file does not hold loads nothing. The file's objects
// are counted and their names found without loading anything.
TEST_F(VolumeIoTest, OneObjectOfAFileOfSeveralLoadsAlone) {
  ScratchDir dir;
  std::vector<RawObject> objects(3);
  objects[0].name = "first";
  objects[1].name = "second";
  objects[2].name = "third";
  const std::string path = write_raw_file(dir, objects);
  EXPECT_EQ(VolumeFileObjectCount(path.c_str()), 3);
  EXPECT_EQ(VolumeFileObjectCount(dir.file("none.hdf").c_str()), -1);
  struct Case {
    const char* name;
    int status;
  };
  for (const Case& c : {Case{"second", kStatusSuccess}, Case{"third", kStatusSuccess}, Case{"first", kStatusSuccess},
                        Case{"fourth", kStatusVolumeNameNotHeld}, Case{"secon", kStatusVolumeNameNotHeld}}) {
    SCOPED_TRACE(c.name);
    make_workspace();
    int status = 0;
    EXPECT_EQ(VolumeFileHoldsName(path.c_str(), c.name), c.status == kStatusSuccess ? 1 : 0);
    EXPECT_EQ(LoadVolumeFileObject(path.c_str(), c.name, &status), c.status);
    EXPECT_EQ(status, c.status);
    if (c.status != kStatusSuccess) {
      EXPECT_EQ(count_datasets(), 0);
      continue;
    }
    ASSERT_EQ(count_datasets(), 1);
    Dataset* ds = nullptr;
    ASSERT_EQ(VMget_current_dataset(&ds, &status), kStatusSuccess);
    EXPECT_STREQ(ds->name, c.name);
    EXPECT_STREQ(ds->volume_file, path.c_str());
  }
}

struct BadCase {
  const char* what;
  RawObject object;
  int status;
};

TEST_F(VolumeIoTest, InconsistentObjectsAreRefusedWithoutLeavingADataset) {
  RawObject base;
  std::vector<BadCase> cases;
  {
    BadCase c{"attribute count differs from the node count", base, kStatusVolumeAttributeFailed};
    c.object.attribute_counts = {23};
    cases.push_back(c);
  }
  {
    BadCase c{"attribute count larger than the node count", base, kStatusVolumeAttributeFailed};
    c.object.attribute_counts = {24, 1000};
    cases.push_back(c);
  }
  {
    BadCase c{"x array shorter than its axis", base, kStatusVolumeGeometryReadFailed};
    c.object.counts[0] = 1;
    cases.push_back(c);
  }
  {
    BadCase c{"z array longer than its axis", base, kStatusVolumeGeometryReadFailed};
    c.object.counts[2] = 400;
    cases.push_back(c);
  }
  {
    BadCase c{"curvilinear array sized for a rectilinear axis", base, kStatusVolumeGeometryReadFailed};
    c.object.methods[1] = kIndexIJK;
    cases.push_back(c);
  }
  {
    BadCase c{"no coordinate arrays for a non-delta axis", base, kStatusVolumeGeometryReadFailed};
    c.object.methods[2] = kIndexI;
    c.object.counts[0] = 0;
    c.object.write_coordinates = false;
    cases.push_back(c);
  }
  {
    BadCase c{"zero dimension", base, kStatusVolumeGeometryReadFailed};
    c.object.dims[1] = 0;
    c.object.counts[1] = 0;
    cases.push_back(c);
  }
  {
    BadCase c{"index method above 15", base, kStatusBadArgument};
    c.object.methods[0] = 16;
    cases.push_back(c);
  }
  {
    BadCase c{"huge dimensions with a tiny file", base, kStatusVolumeAttributeFailed};
    c.object.dims[0] = c.object.dims[1] = c.object.dims[2] = 800;
    c.object.counts[0] = c.object.counts[1] = c.object.counts[2] = 800;
    cases.push_back(c);
  }
  {
    BadCase c{"surface object", base, kStatusBadArgument};
    c.object.type = kVflSurface;
    cases.push_back(c);
  }
  {
    BadCase c{"constant flag on a float32 attribute", base, kStatusVolumeAttributeFailed};
    c.object.attribute_flags = kFieldConstant;
    cases.push_back(c);
  }
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    make_workspace();
    ScratchDir dir;
    const std::string path = write_raw_file(dir, {c.object});
    int status = 0;
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), c.status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(count_datasets(), 0);
  }
}

// Sets the memory budget for one scope.
class BudgetScope {
 public:
  explicit BudgetScope(const char* bytes) {
    const char* v = std::getenv("QUANDOR_MEMORY_BUDGET");
    had_ = v != nullptr;
    if (v) saved_ = v;
    setenv("QUANDOR_MEMORY_BUDGET", bytes, 1);
  }
  ~BudgetScope() {
    if (had_)
      setenv("QUANDOR_MEMORY_BUDGET", saved_.c_str(), 1);
    else
      unsetenv("QUANDOR_MEMORY_BUDGET");
  }

 private:
  bool had_ = false;
  std::string saved_;
};

// A file of a few hundred bytes may declare an evenly spaced grid of half a
// billion nodes; what it makes the loader allocate is held to the budget.
TEST_F(VolumeIoTest, HugeDeclaredGridsAreHeldToTheMemoryBudget) {
  RawObject huge;
  huge.dims[0] = 1000;
  huge.dims[1] = 1000;
  huge.dims[2] = 500;
  huge.counts[0] = huge.counts[1] = huge.counts[2] = 0;
  huge.write_coordinates = false;
  huge.attribute_counts = {};
  {
    BudgetScope budget("64M");
    reset();
    make_workspace();
    ScratchDir dir;
    const std::string path = write_raw_file(dir, {huge});
    int status = 0;
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusNoMemory);
    EXPECT_EQ(count_datasets(), 0);
  }
  // The same grid at a size the budget allows loads.
  huge.dims[2] = 5;
  {
    BudgetScope budget("64M");
    reset();
    make_workspace();
    ScratchDir dir;
    const std::string path = write_raw_file(dir, {huge});
    int status = 0;
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
    EXPECT_EQ(count_datasets(), 1);
  }
}

// A lattice of d0 x d1 x d2 nodes stored as its box alone: no coordinate
// arrays and no attribute.
RawObject bare(std::uint32_t d0, std::uint32_t d1, std::uint32_t d2) {
  RawObject o;
  o.dims[0] = d0, o.dims[1] = d1, o.dims[2] = d2;
  o.counts[0] = o.counts[1] = o.counts[2] = 0;
  o.write_coordinates = false;
  o.attribute_counts = {};
  return o;
}

// The object with one constant field (one stored record).
RawObject constant(RawObject o) {
  o.attribute_counts = {1};
  o.attribute_flags = kFieldConstant;
  o.attribute_type = kNumberFloat64;
  return o;
}

RawObject named(RawObject o, const char* name) {
  o.name = name;
  return o;
}

// What a file makes the loader allocate is justified by what it holds: a
// few hundred bytes declaring an evenly spaced axis of half a billion nodes,
// or a constant field on fifty million nodes laid out along one axis, are
// refused at once (the budget is set high so that only this rule can say
// no), while a bare lattice whose computed coordinates are few loads, also
// when it has fifty million nodes.
TEST_F(VolumeIoTest, FilesDeclaringMoreThanTheyHoldAreRefused) {
  struct Case {
    const char* what;
    std::vector<RawObject> objects;
    int status;
    int datasets;  // loaded before the refusal, or all
  };
  const RawObject line = bare(536870911, 1, 1);
  const Case cases[] = {
      {"an evenly spaced axis of 536,870,911 nodes and no attribute", {line}, kStatusVolumeNotBacked, 0},
      {"a constant field on 51,200,000 nodes along one axis", {constant(bare(51200000, 1, 1))},
       kStatusVolumeNotBacked, 0},
      {"four such objects in one file",
       {named(line, "a"), named(line, "b"), named(line, "c"), named(line, "d")},
       kStatusVolumeNotBacked, 0},
      {"two lines of 600,000 nodes: the second exceeds the load's allowance",
       {named(bare(600000, 1, 1), "first"), named(bare(600000, 1, 1), "second")},
       kStatusVolumeNotBacked, 1},
      {"a constant field on a lattice of 51,200,000 nodes", {constant(bare(400, 400, 320))}, kStatusSuccess, 1},
      {"a line of 1,048,574 nodes", {bare(1048574, 1, 1)}, kStatusSuccess, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BudgetScope budget("64G");
    reset();
    make_workspace();
    ScratchDir dir;
    const std::string path = write_raw_file(dir, c.objects);
    EXPECT_LT(volume_test::read_bytes(path).size(), 4096u);
    int status = 0;
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), c.status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(count_datasets(), c.datasets);
  }
  // The constant field keeps its one stored record.
  {
    BudgetScope budget("64G");
    reset();
    make_workspace();
    ScratchDir dir;
    const std::string path = write_raw_file(dir, {constant(bare(400, 400, 320))});
    int status = 0;
    ASSERT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
    Dataset* ds = find("raw");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->fields[0]->value_bytes, sizeof(double));
    EXPECT_EQ(ds->fields[0]->get_value(ds->fields[0], 51199999), 3.0);
  }
}

// Holds the size of every file this process writes for one scope: an
// export that writes what it should have refused fails here at once
// instead of filling the disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = std::min(bytes, saved_.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

// The program's texts for one scope, so that a message box shows which
// message it is.
class ProgramTexts {
 public:
  ProgramTexts() : had_(quandor::res::current() != nullptr) {
    EXPECT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  }
  ~ProgramTexts() {
    if (!had_) quandor::res::set_current(nullptr);
  }
  ProgramTexts(const ProgramTexts&) = delete;
  ProgramTexts& operator=(const ProgramTexts&) = delete;

 private:
  bool had_;
};

// The message box the loader's refusal `code` shows: its own text, not one
// of the export's.
std::string loader_message(int code, const std::string& path) {
  const std::string text = quandor::status::format_message(code, "%s", path.c_str());
  EXPECT_FALSE(text.empty()) << code;
  for (int exchange : {kMsgExchangeNotOpened, kMsgExchangeNotWritten, kMsgExchangeReadFailed, kMsgExchangeNoMemory})
    EXPECT_NE(text, quandor::status::format_message(exchange, "%s", path.c_str())) << code;
  return text;
}

// The ASCII export checks every object as the loader does before it makes
// the ASCII file: what the loader refuses for its grid, the memory budget
// or what the file holds, the export refuses with the loader's own message
// and writes nothing, not even over a file already at the ASCII path; what
// the loader takes, the export converts. A surface object, which the loader
// refuses for its type alone, is still converted.
TEST_F(VolumeIoTest, TheAsciiExportRefusesWhatTheLoadRefuses) {
  RawObject counts_disagree;
  counts_disagree.counts[0] = 5;
  RawObject short_attribute;
  short_attribute.attribute_counts = {23};
  RawObject surface;
  surface.type = kVflSurface;
  struct Case {
    const char* what;
    std::vector<RawObject> objects;
    const char* budget;
    int load;  // the loader's status
    bool exported;
  };
  const Case cases[] = {
      {"a lattice of 2 x 3 x 4 nodes with one attribute", {RawObject{}}, "64G", kStatusSuccess, true},
      {"a constant field on 2 x 3 x 4 nodes", {constant(bare(2, 3, 4))}, "64G", kStatusSuccess, true},
      {"coordinate counts that disagree with the dimensions", {counts_disagree}, "64G",
       kStatusVolumeGeometryReadFailed, false},
      {"an attribute one value short", {short_attribute}, "64G", kStatusVolumeAttributeFailed, false},
      {"a zero dimension", {bare(0, 3, 4)}, "64G", kStatusVolumeGeometryReadFailed, false},
      // A damaged file, whatever the memory: a count of -3 as the file stores it.
      {"a negative dimension", {constant(bare(2, static_cast<std::uint32_t>(-3), 4))}, "64G",
       kStatusVolumeGeometryReadFailed, false},
      {"more nodes than a grid may have, with a constant field", {constant(bare(2, 4098, 65538))}, "64G",
       kStatusNoMemory, false},
      {"1000 x 1000 x 500 nodes against a budget of 64 MB", {constant(bare(1000, 1000, 500))}, "64M",
       kStatusNoMemory, false},
      {"a constant field on 51,200,000 nodes along one axis", {constant(bare(51200000, 1, 1))}, "64G",
       kStatusVolumeNotBacked, false},
      {"an evenly spaced axis of 536,870,911 nodes and no attribute", {bare(536870911, 1, 1)}, "64G",
       kStatusVolumeNotBacked, false},
      {"two lines of 600,000 nodes: the second exceeds the allowance",
       {named(constant(bare(600000, 1, 1)), "first"), named(constant(bare(600000, 1, 1)), "second")}, "64G",
       kStatusVolumeNotBacked, false},
      {"a surface object", {surface}, "64G", kStatusBadArgument, true},
  };
  const ProgramTexts texts;
  auto& boxes = quandor::hooks::headless().boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BudgetScope budget(c.budget);
    reset();
    make_workspace();
    ScratchDir dir;
    const std::string path = write_raw_file(dir, c.objects);
    int status = 0;
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), c.load);
    const std::string ascii = dir.file("raw.txt");
    boxes.clear();
    {
      FileSizeLimit limit(1 << 20);
      AsciiExport(path.c_str(), ascii.c_str());
    }
    if (c.exported) {
      EXPECT_TRUE(boxes.empty()) << boxes.front().text;
      EXPECT_TRUE(std::filesystem::exists(ascii));
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, loader_message(c.load, path));
    EXPECT_FALSE(std::filesystem::exists(ascii));
    // A file already at the ASCII path keeps its bytes.
    volume_test::write_bytes(ascii, {'o', 'l', 'd'});
    boxes.clear();
    AsciiExport(path.c_str(), ascii.c_str());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(volume_test::read_bytes(ascii), (std::vector<char>{'o', 'l', 'd'}));
  }
}

// Files of the fuzz campaign that declare far more than they hold, each
// with a constant attribute the text would repeat at every declared node
// (gigabytes and a hundred megabytes of text): the loader refuses them, and
// so does the export, with the loader's message and without a byte written.
TEST_F(VolumeIoTest, TheAsciiExportRefusesDeclaredGridsTheLoadRefuses) {
  struct Case {
    const char* file;
    int load;
  };
  const Case cases[] = {
      {"ascii_export/export_declared_huge.hdf", kStatusNoMemory},  // 2 x 4098 x 65538 nodes
      {"volume_file/unbacked_constant.hdf", kStatusVolumeNotBacked},
  };
  const ProgramTexts texts;
  auto& boxes = quandor::hooks::headless().boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    reset();
    make_workspace();
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/" + c.file;
    int status = 0;
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), c.load);
    EXPECT_EQ(count_datasets(), 0);
    ScratchDir dir;
    const std::string ascii = dir.file("declared.txt");
    boxes.clear();
    {
      FileSizeLimit limit(1 << 20);
      AsciiExport(path.c_str(), ascii.c_str());
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, loader_message(c.load, path));
    EXPECT_FALSE(std::filesystem::exists(ascii));
  }
}

TEST_F(VolumeIoTest, CoordinateAndEmbeddedBitsFromTheFileAreDropped) {
  make_workspace();
  ScratchDir dir;
  RawObject o;
  o.attribute_flags = static_cast<std::int32_t>(kFieldCoordinate | (kCoordX << 16) | kFieldEmbedded | kFieldVoid);
  const std::string path = write_raw_file(dir, {o});
  int status = 0;
  ASSERT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
  Dataset* ds = find("raw");
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->fields[0]->flags, static_cast<std::uint32_t>(kFieldVoid));
  EXPECT_EQ(ds->fields[0]->get_value(ds->fields[0], 5), 3.0);
}

TEST_F(VolumeIoTest, AttributeWithoutParameterRecordGetsDefaultsNotThePreviousOnes) {
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(2, 2, 2);
  Field* first = make_value_field(g, "first", kNumberInt16, 1, kFieldMult | kFieldVoid);
  first->multiplier = 4.0;
  first->void_value = -1.0;
  VMbind_field_accessors(first);
  VMupdate_field_range(first);
  VMset_field_units(first, "ppm");
  Field* second = make_value_field(g, "second", kNumberInt16, 1);
  Dataset* ds = make_dataset("params", g, {first, second});
  const std::string path = dir.file("p.hdf");
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  VMfree_dataset(ds);

  // Cut the second attribute's link to its parameter record.
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  ASSERT_EQ(VFLopen(path.c_str(), kVflWrite, &file, &st), 0);
  std::uint16_t refs[4];
  char names[4][kVflAttributeNameSize];
  int listed = 0;
  ASSERT_EQ(VFLget_attribute_list(file, refs, names, 4, &listed, &st), 0);
  ASSERT_EQ(listed, 2);
  ASSERT_EQ(VFLlink_params(file, refs[1], 0, 0), 0);
  VFLclose(file, &st);

  ASSERT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
  Dataset* back = find("params");
  ASSERT_NE(back, nullptr);
  Field* f = back->fields[1];
  EXPECT_EQ(f->flags, 0u);
  EXPECT_EQ(f->multiplier, 1.0);
  EXPECT_EQ(f->void_value, 0.0);
  EXPECT_STREQ(f->units, "");
  EXPECT_EQ(f->description, nullptr);
  double lo = 0, hi = 0;
  VMfield_range(f, &lo, &hi);
  EXPECT_EQ(f->low, lo);
  EXPECT_EQ(f->high, hi);
  // Unscaled accessors: the stored value itself.
  EXPECT_EQ(f->get_value(f, 3), static_cast<std::int16_t*>(f->values)[3]);
  EXPECT_EQ(back->fields[0]->multiplier, 4.0);
  EXPECT_STREQ(back->fields[0]->units, "ppm");
}

// A stored range is taken as it stands only when both its ends are finite
// numbers; one taken over values that are not numbers (written so by an
// earlier import) is computed again from the values.
TEST_F(VolumeIoTest, AStoredRangeThatIsNoNumberIsComputedFromTheValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double low, high;
    double back_low, back_high;  // what the loaded field holds
  } cases[] = {
      {nan, nan, -2.0, 9.0},
      {nan, 9.0, -2.0, 9.0},
      {-inf, 9.0, -2.0, 9.0},
      {-2.0, inf, -2.0, 9.0},
      {-1.0, 3.0, -1.0, 3.0},  // a finite stored range is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " " + std::to_string(c.high));
    make_workspace();
    ScratchDir dir;
    StructuredGrid* g = make_grid(3, 2, 2);
    Field* f = make_value_field(g, "v", kNumberFloat32, 1);
    for (int e = 0; e < g->node_count; ++e) f->set_value(f, e, e == 0 ? nan : e == 1 ? 9.0 : e == 5 ? -2.0 : 1.0);
    f->low = c.low;
    f->high = c.high;
    Dataset* ds = make_dataset("ranged", g, {f}, "");
    Dataset* back = round_trip(ds, dir.file("ranged.hdf"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->fields[0]->low, c.back_low);
    EXPECT_EQ(back->fields[0]->high, c.back_high);
    reset();
  }
}

TEST_F(VolumeIoTest, NameClashCancelledOnSecondObjectKeepsTheFirst) {
  make_workspace();
  ScratchDir dir;
  RawObject a, b;
  a.name = "first";
  b.name = "second";
  const std::string path = write_raw_file(dir, {a, b});
  Dataset* existing = make_dataset("second", make_grid(2, 2, 2), {});
  headless_name_conflict_prompt().answers.push_back({2, kConflictSkip, ""});
  int status = 0;
  EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusCancelled);
  EXPECT_NE(find("first"), nullptr);
  EXPECT_EQ(find("second"), existing);
  EXPECT_EQ(count_datasets(), 2);
}

TEST_F(VolumeIoTest, NameClashRenameLoadsUnderTheNewName) {
  make_workspace();
  ScratchDir dir;
  const std::string path = write_raw_file(dir, {RawObject{}});
  make_dataset("raw", make_grid(2, 2, 2), {});
  headless_name_conflict_prompt().answers.push_back({1, kConflictRename, "raw 2"});
  int status = 0;
  EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
  EXPECT_NE(find("raw 2"), nullptr);
  EXPECT_EQ(count_datasets(), 2);
}

TEST_F(VolumeIoTest, BrokenSecondObjectLeavesFirstLoadedAndNoPartialDataset) {
  make_workspace();
  ScratchDir dir;
  RawObject good, bad;
  good.name = "good";
  bad.name = "bad";
  bad.attribute_counts = {24, 24, 5};
  const std::string path = write_raw_file(dir, {good, bad});
  int status = 0;
  EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusVolumeAttributeFailed);
  EXPECT_NE(find("good"), nullptr);
  EXPECT_EQ(find("bad"), nullptr);
  EXPECT_EQ(count_datasets(), 1);
  Dataset* current = nullptr;
  VMget_current_dataset(&current, nullptr);
  EXPECT_EQ(current, find("good"));
}

TEST_F(VolumeIoTest, MissingGarbageAndEmptyFilesAreRefused) {
  make_workspace();
  ScratchDir dir;
  int status = 0;
  EXPECT_EQ(LoadVolumeFile(dir.file("none.hdf").c_str(), &status), kStatusVolumeOpenFailed);
  // A missing file is not looked for under its bare name in the current folder.
  const std::string bare = "volume_io_test_bare.hdf";
  {
    Dataset* ds = make_dataset("bare", make_grid(2, 2, 2), {});
    ASSERT_EQ(WriteDatasetVolume(bare.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
    VMfree_dataset(ds);
  }
  EXPECT_EQ(LoadVolumeFile(dir.file(bare).c_str(), &status), kStatusVolumeOpenFailed);
  std::remove(bare.c_str());
  volume_test::write_bytes(dir.file("junk.hdf"), std::vector<char>(300, 'x'));
  EXPECT_EQ(LoadVolumeFile(dir.file("junk.hdf").c_str(), &status), kStatusVolumeOpenFailed);
  // A valid HDF file without any vgroup does not open.
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  ASSERT_EQ(VFLopen(dir.file("empty.hdf").c_str(), kVflCreate, &file, &st), 0);
  VFLclose(file, &st);
  EXPECT_EQ(LoadVolumeFile(dir.file("empty.hdf").c_str(), &status), kStatusVolumeOpenFailed);
  EXPECT_EQ(count_datasets(), 0);
}

TEST_F(VolumeIoTest, TruncatedFilesNeverCrashOrLeaveADataset) {
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(3, 3, 3, nullptr, kIndexIJK);
  fill_coordinates(g);
  Field* f = make_value_field(g, "v", kNumberFloat64, 2);
  VMset_field_description(f, "described");
  Dataset* ds = make_dataset("whole", g, {f});
  const std::string path = dir.file("whole.hdf");
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  VMfree_dataset(ds);
  const std::vector<char> bytes = volume_test::read_bytes(path);
  ASSERT_GT(bytes.size(), 200u);
  for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
    SCOPED_TRACE(cut);
    const std::string part = dir.file("part.hdf");
    volume_test::write_bytes(part, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    const int code = LoadVolumeFile(part.c_str(), &status);
    if (code == kStatusSuccess) {
      // Only a cut past everything the object needs may load, and then whole.
      Dataset* back = find("whole");
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->nfields, 10);
      VMfree_dataset(back);
    }
    EXPECT_EQ(count_datasets(), 0);
  }
}

TEST_F(VolumeIoTest, FileReplacedUnderTheSameNameIsReadAfresh) {
  make_workspace();
  ScratchDir dir;
  // Two files with different annotations; the second is copied over the
  // first between two loads of the same name.
  for (int round = 0; round < 2; ++round) {
    StructuredGrid* g = make_grid(2, 2, 2);
    std::vector<Field*> fields;
    for (int j = 0; j <= round * 2; ++j) {
      Field* f = make_value_field(g, ("f" + std::to_string(j)).c_str(), kNumberFloat32, 1);
      VMset_field_units(f, (std::string(round ? "second" : "first") + std::to_string(j)).c_str());
      VMset_field_description(f, round ? "round two" : "round one");
      fields.push_back(f);
    }
    Dataset* ds = make_dataset("same", g, fields, round ? "two" : "one");
    int status = 0;
    ASSERT_EQ(WriteDatasetVolume(dir.file("r" + std::to_string(round) + ".hdf").c_str(), ds, 1, kVflCreate, &status),
              kStatusSuccess);
    VMfree_dataset(ds);
  }
  const std::string path = dir.file("same.hdf");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    volume_test::write_bytes(path, volume_test::read_bytes(dir.file("r" + std::to_string(round) + ".hdf")));
    int status = 0;
    ASSERT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
    Dataset* back = find("same");
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->description, round ? "two" : "one");
    for (int j = 0; j <= round * 2; ++j) {
      EXPECT_EQ(std::string(back->fields[j]->units), std::string(round ? "second" : "first") + std::to_string(j));
      EXPECT_STREQ(back->fields[j]->description, round ? "round two" : "round one");
    }
    VMfree_dataset(back);
  }
}

TEST_F(VolumeIoTest, WriteChecksModeAndFlagAndKeepsTheOldFileOnFailure) {
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(2, 2, 2);
  Dataset* ds = make_dataset("w", g, {make_value_field(g, "v", kNumberFloat32, 1)});
  int status = 0;
  EXPECT_EQ(WriteDatasetVolume(dir.file("x.hdf").c_str(), ds, 1, 3, &status), 1);
  EXPECT_EQ(status, kStatusVolumeBadMode);
  EXPECT_EQ(WriteDatasetVolume(dir.file("x.hdf").c_str(), ds, 0, kVflCreate, &status), 0);
  EXPECT_EQ(status, kStatusVolumeNoObjects);

  const std::string path = dir.file("keep.hdf");
  ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflWrite, &status), kStatusSuccess);
  const std::vector<char> before = volume_test::read_bytes(path);
  // An unnamed field cannot be written: the save fails, the old file stays.
  VMset_field_name(ds->fields[0], "");
  EXPECT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), 1);
  EXPECT_EQ(status, kStatusVolumeFieldFailed);
  EXPECT_EQ(volume_test::read_bytes(path), before);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);  // no temporary left behind
}

// A save that runs out of room (here a file size limit, as on a full disk)
// fails, keeps the old file and leaves no temporary file, whether the
// failure comes early or halfway through the values.
TEST_F(VolumeIoTest, SaveThatRunsOutOfRoomFailsAndLeavesNoTemporary) {
  rlim_t full = 0;
  {
    make_workspace();
    ScratchDir dir;
    StructuredGrid* g = make_grid(20, 20, 30);
    Dataset* ds = make_dataset("big", g, {make_value_field(g, "v", kNumberFloat32, 1)});
    int status = 0;
    ASSERT_EQ(WriteDatasetVolume(dir.file("full.hdf").c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
    full = static_cast<rlim_t>(std::filesystem::file_size(dir.file("full.hdf")));
  }
  // Limits anywhere below the file's size, close to it included: there the
  // data fit and only HDF's closing writes fail.
  for (rlim_t limit : {rlim_t{2000}, rlim_t{10000}, full / 4, full / 2, full - 4096, full - 512, full - 1}) {
    SCOPED_TRACE(limit);
    reset();
    make_workspace();
    ScratchDir dir;
    StructuredGrid* g = make_grid(20, 20, 30);
    Dataset* ds = make_dataset("big", g, {make_value_field(g, "v", kNumberFloat32, 1)});
    const std::string path = dir.file("keep.hdf");
    volume_test::write_bytes(path, {'o', 'l', 'd'});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
      int status = 0;
      const int r = WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status);
      std::_Exit(r == 1 && status != kStatusSuccess ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the save reported success";
    EXPECT_EQ(volume_test::read_bytes(path), (std::vector<char>{'o', 'l', 'd'}));
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);  // no temporary left behind
  }
  // With room to spare under the limit the save goes through.
  {
    reset();
    make_workspace();
    ScratchDir dir;
    StructuredGrid* g = make_grid(20, 20, 30);
    Dataset* ds = make_dataset("big", g, {make_value_field(g, "v", kNumberFloat32, 1)});
    const std::string path = dir.file("fits.hdf");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlim_t limit = 2 * full + (rlim_t{1} << 20);
      const rlimit rl{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
      int status = 0;
      const int r = WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status);
      std::_Exit(r == kStatusSuccess && status == kStatusSuccess ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the save failed with room to spare";
    EXPECT_EQ(std::filesystem::file_size(path), full);
  }
}

TEST_F(VolumeIoTest, LongAttributeNamesSaveUnderTheirFirstSixteenCharacters) {
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(2, 2, 2);
  Dataset* ds = make_dataset("long names", g,
                             {make_value_field(g, "Seventeen_chars_x", kNumberFloat32, 1),
                              make_value_field(g, "nineteen characters", kNumberInt32, 2)});
  Dataset* back = round_trip(ds, dir.file("l.hdf"));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->fields[0]->name, "Seventeen_chars_");
  EXPECT_STREQ(back->fields[1]->name, "nineteen charact");
  EXPECT_EQ(back->fields[1]->order, 2);
}

// Once saved, the fields go by the names the file keeps (cut at a
// character boundary, never inside a UTF-8 sequence), so whatever names
// them afterwards names what loading the file gives back.
TEST_F(VolumeIoTest, SavedFieldsTakeTheNamesTheFileKeeps) {
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(2, 2, 2);
  Dataset* ds = make_dataset("kriged", g,
                             {make_value_field(g, "porosity", kNumberFloat32, 1),
                              make_value_field(g, "porosity_variance", kNumberFloat32, 1),
                              make_value_field(g, "abcdefghijklmno\xC3\xA9x", kNumberFloat32, 1)});
  const std::string path = dir.file("k.hdf");
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  EXPECT_STREQ(ds->fields[0]->name, "porosity");
  EXPECT_STREQ(ds->fields[1]->name, "porosity_varianc");
  EXPECT_STREQ(ds->fields[2]->name, "abcdefghijklmno");
  std::vector<std::string> names;
  for (int s = 0; s < 3; ++s) names.push_back(ds->fields[s]->name);
  VMfree_dataset(ds);
  ASSERT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
  Dataset* back = find("kriged");
  ASSERT_NE(back, nullptr);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(back->fields[s]->name, names[static_cast<std::size_t>(s)]);
  // The name as it was before the save still finds its field; one the file
  // would not keep as it is does not find a field by its start.
  EXPECT_EQ(VolumeFieldNamed(back, "porosity_variance"), back->fields[1]);
  EXPECT_EQ(VolumeFieldNamed(back, "porosity_varianc"), back->fields[1]);
  EXPECT_EQ(VolumeFieldNamed(back, "abcdefghijklmno\xC3\xA9x"), back->fields[2]);
  EXPECT_EQ(VolumeFieldNamed(back, "porosit"), nullptr);
  EXPECT_EQ(VolumeFieldNamed(back, "porosity_variance_x"), back->fields[1]);
  EXPECT_EQ(VolumeFieldNamed(back, "porosity_variance_xy"), nullptr);  // longer than any field name
  EXPECT_EQ(VolumeFieldNamed(back, ""), nullptr);
  // A dataset in no volume file finds fields by their whole names only.
  back->volume_file[0] = '\0';
  EXPECT_EQ(VolumeFieldNamed(back, "porosity_variance"), nullptr);
  EXPECT_EQ(VolumeFieldNamed(back, "porosity_varianc"), back->fields[1]);
}

// Two fields the file would keep under one name are refused before
// anything is written, by name, and keep their names; fields that had one
// name before any cut are not this save's to refuse.
TEST_F(VolumeIoTest, FieldsTheFileWouldKeepUnderOneNameAreRefused) {
  const ProgramTexts texts;
  struct Case {
    const char* a;
    const char* b;
    const char* kept;  // null: no clash
  };
  const Case cases[] = {
      {"porosity_variance", "porosity_varianc", "porosity_varianc"},
      {"porosity_variance", "porosity_variance2", "porosity_varianc"},
      {"abcdefghijklmno\xC3\xA9", "abcdefghijklmno", "abcdefghijklmno"},
      {"porosity", "porosity_variance", nullptr},
      {"value", "value", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    reset();
    make_workspace();
    ScratchDir dir;
    StructuredGrid* g = make_grid(2, 2, 2);
    Dataset* ds = make_dataset("pair", g,
                               {make_value_field(g, c.a, kNumberFloat32, 1), make_value_field(g, c.b, kNumberFloat32, 1)});
    const std::string text = VolumeFieldNamesClash(ds);
    int status = 0;
    const std::string path = dir.file("pair.hdf");
    const int r = WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status);
    if (!c.kept) {
      EXPECT_TRUE(text.empty()) << text;
      EXPECT_EQ(r, kStatusSuccess);
      continue;
    }
    EXPECT_NE(text.find(std::string("\"") + c.a + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\"") + c.b + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\"") + c.kept + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"pair\""), std::string::npos) << text;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(status, kStatusVolumeFieldNamesClash);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The save command says so in a message box.
    auto& boxes = quandor::hooks::headless().boxes;
    boxes.clear();
    std::string target = path;
    EXPECT_EQ(SaveDatasetVolume(&status, &target), kStatusVolumeFieldNamesClash);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_STREQ(ds->fields[0]->name, c.a);
    EXPECT_STREQ(ds->fields[1]->name, c.b);
  }
}

// A write that fails leaves every name as it was, the long one included.
TEST_F(VolumeIoTest, AFailedWriteRenamesNothing) {
  make_workspace();
  ScratchDir dir;
  StructuredGrid* g = make_grid(2, 2, 2);
  Dataset* ds = make_dataset("failing", g,
                             {make_value_field(g, "porosity_variance", kNumberFloat32, 1),
                              make_value_field(g, "unnamed", kNumberFloat32, 1)});
  int status = 0;
  // No folder to write into.
  EXPECT_EQ(WriteDatasetVolume(dir.file("none/f.hdf").c_str(), ds, 1, kVflCreate, &status), 1);
  EXPECT_STREQ(ds->fields[0]->name, "porosity_variance");
  // A field that cannot be written, after the long-named one was.
  VMset_field_name(ds->fields[1], "");
  EXPECT_EQ(WriteDatasetVolume(dir.file("f.hdf").c_str(), ds, 1, kVflCreate, &status), 1);
  EXPECT_EQ(status, kStatusVolumeFieldFailed);
  EXPECT_STREQ(ds->fields[0]->name, "porosity_variance");
  EXPECT_FALSE(std::filesystem::exists(dir.file("f.hdf")));
}

TEST_F(VolumeIoTest, SaveForcesTheExtensionAndUsesTheRememberedDirectory) {
  make_workspace();
  ScratchDir dir;
  Dataset* ds = make_dataset("saved", make_grid(2, 2, 2), {});
  StoreRememberedDirectory(dir.path().c_str(), kDirectoryVolumeFiles);
  int status = 0;
  std::string bare = "bare";
  EXPECT_EQ(SaveDatasetVolume(&status, &bare), kStatusSuccess);
  EXPECT_EQ(bare, "bare.hdf");
  EXPECT_TRUE(std::filesystem::exists(dir.file("bare.hdf")));

  std::string other = dir.file("named.txt");
  EXPECT_EQ(SaveDatasetVolume(&status, &other), kStatusSuccess);
  EXPECT_EQ(other, dir.file("named.hdf"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("named.hdf")));
  std::string remembered;
  GetRememberedDirectory(remembered, kDirectoryVolumeFiles);
  EXPECT_EQ(remembered, dir.path().string());

  // A dot in a folder name is not an extension.
  std::filesystem::create_directories(dir.path() / "v1.2");
  std::string dotted = (dir.path() / "v1.2" / "model").string();
  EXPECT_EQ(SaveDatasetVolume(&status, &dotted), kStatusSuccess);
  EXPECT_EQ(dotted, (dir.path() / "v1.2" / "model.hdf").string());

  // Without a path the dataset's own volume file is written.
  std::snprintf(ds->volume_file, sizeof ds->volume_file, "%s", dir.file("own.hdf").c_str());
  EXPECT_EQ(SaveDatasetVolume(&status, nullptr), kStatusSuccess);
  EXPECT_TRUE(std::filesystem::exists(dir.file("own.hdf")));
}

TEST_F(VolumeIoTest, SavingAMeshDatasetIsRefused) {
  make_workspace();
  FemMesh* mesh = nullptr;
  const float box[6] = {0, 1, 0, 1, 0, 1};
  ASSERT_EQ(VMcreate_fem_mesh(&mesh, box, 1, 4, 0), kStatusSuccess);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMcreate_dataset(&ds, "mesh", nullptr, kGridFemMesh, mesh, 0, 0), kStatusSuccess);
  int status = 0;
  std::string path = "mesh";
  EXPECT_EQ(SaveDatasetVolume(&status, &path), kStatusVolumeNotStructured);
  EXPECT_EQ(status, kStatusVolumeNotStructured);
}

TEST_F(VolumeIoTest, RememberedDirectoriesFillEmptyEntriesOnce) {
  StoreRememberedDirectory("/data/models", 1);
  for (int t = 0; t < kRememberedDirectoryTypes; ++t) {
    std::string d;
    GetRememberedDirectory(d, t);
    EXPECT_EQ(d, "/data/models") << t;
  }
  StoreRememberedDirectory("", 8);
  std::string d;
  GetRememberedDirectory(d, 8);
  EXPECT_EQ(d, ".");
  StoreRememberedDirectory("/other", 2);
  GetRememberedDirectory(d, 3);
  EXPECT_EQ(d, "/data/models");
  RememberDirectory("/picked/file.hdf", 1);
  GetRememberedDirectory(d, 1);
  EXPECT_EQ(d, "/picked/file.hdf");
  GetRememberedDirectory(d, 17);
  EXPECT_EQ(d, "");
}


// A volume file whose grid stands farther from the storage origin than a
// billion times its extent (or at no number) is a damaged placement: the
// loader refuses it with the reach message the imports give for the same
// places, loads nothing, and the ASCII export refuses it with that message
// before writing a byte. Up to the reach, far lattices load where they stand.
TEST_F(VolumeIoTest, PlacementsBeyondReachAreRefusedWithTheImportsMessage) {
  const std::string data = std::string(QUANDOR_SOURCE_DIR) + "/tests/model/volume_file/data/";
  struct Case {
    const char* what;
    std::string file;                  // a file of the fuzz campaign, else
    double origin[3];                  // a lattice 200 across written at this origin
    bool loads;
    const char* place;                 // what the refusal names
  };
  const Case cases[] = {
      {"fuzz: origin 1e300", data + "volume-origin-1e300-loads.hdf", {}, false, nullptr},
      {"fuzz: 2.0000001e11 for a lattice 200 across", data + "volume-origin-beyond-reach-loads.hdf", {}, false,
       nullptr},
      {"a billion times its extent along x", "", {2e11 - 200, 0, 0}, true, nullptr},
      {"just beyond along y", "", {0, -2.000001e11, 0}, false, "along y"},
      {"1e300 along z", "", {0, 0, 1e300}, false, "along z"},
      {"at a map place", "", {500000.3, 4500000.7, 10}, true, nullptr},
  };
  // A lattice of 3 x 3 x 3 nodes 100 apart (200 across) whose coordinates
  // stand at `origin`, written as the program writes such a grid.
  auto write_placed_lattice = [](const std::string& path, const double origin[3]) {
    make_workspace();
    StructuredGrid* g = make_grid(3, 3, 3);
    for (int a = 0; a < 3; ++a) {
      g->box[2 * a] = 0;
      g->box[2 * a + 1] = 200;
      g->origin[a] = origin[a];
    }
    Dataset* ds = make_dataset("placed", g, {volume_test::make_value_field(g, "v", kNumberFloat64, 1)});
    int status = 0;
    ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
    VMfree_dataset(ds);
  };
  const ProgramTexts texts;
  auto& boxes = quandor::hooks::headless().boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    ScratchDir dir;
    std::string path = c.file;
    if (path.empty()) {
      path = dir.file("placed.hdf");
      write_placed_lattice(path, c.origin);
    }
    make_workspace();
    const int before = count_datasets();
    int status = 0;
    std::string why;
    const int code = LoadVolumeFile(path.c_str(), &status, &why);
    if (c.loads) {
      EXPECT_EQ(code, kStatusSuccess);
      const Dataset* ds = find("placed");
      ASSERT_NE(ds, nullptr);
      double box[6];
      VMgrid_storage_box(ds->grid, box);
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(box[2 * a], c.origin[a]) << a;
        EXPECT_EQ(box[2 * a + 1], c.origin[a] + 200) << a;
      }
      continue;
    }
    EXPECT_EQ(code, kStatusBeyondReach);
    EXPECT_EQ(status, kStatusBeyondReach);
    EXPECT_EQ(count_datasets(), before);
    EXPECT_NE(why.find("a billion times"), std::string::npos) << why;
    if (c.place) {
      EXPECT_NE(why.find(c.place), std::string::npos) << why;
    }
    // The same reason through the check of the export, which writes nothing.
    const std::string ascii = dir.file("placed.txt");
    boxes.clear();
    AsciiExport(path.c_str(), ascii.c_str());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, why);
    EXPECT_FALSE(std::filesystem::exists(ascii));
  }
}

}  // namespace
