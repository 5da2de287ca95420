// Through the volume file: volume file -> AsciiExport -> AsciiImport ->
// volume file, compared value by value through the volume-file layer.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "ascii_support.h"
#include "exchange/ascii_reader.h"
#include "model/field.h"
#include "model/volume_file.h"
#include "model/volume_io.h"

namespace {

// Gives each test its own directory, named after the test and the process id, so test processes
// running side by side do not delete each other's files. It is emptied before the test as well as
// after it, in case an earlier run with the same id was cut short.
class AsciiVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(QUANDOR_BINARY_DIR) / "test-ascii-exchange" /
           (std::string(info->name()) + "." + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The list of message boxes is shared by the whole process. Tests here check its exact size,
    // so boxes left by an earlier test would be counted as theirs.
    quandor::hooks::headless().boxes.clear();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// The order of the fields matters, as one test fills an Attr by position in braces. The numeric
// fields have no defaults and must be set before use.
struct Attr {
  std::string name, description, units;
  int type, order, flags;
  double void_value, multiplier;
  std::vector<unsigned char> values;
};

struct Volume {
  std::string name, description;
  int type = 0;
  std::uint32_t dims[3] = {};
  std::uint32_t methods[3] = {};
  float box[6] = {};
  float transform[16] = {};
  std::int32_t counts[3] = {};
  std::vector<float> coords[3];
  std::vector<Attr> attrs;
};

// Writes one object with its geometry, then its attributes. The assertions need a void function,
// so callers get no result. An axis with no coordinates passes null in place of its array. The
// range 0 to 1 given for each attribute is fixed and not computed from the values; read_volume
// drops the range again.
void write_volume(const std::string& path, const Volume& v) {
  VflFile* f = nullptr;
  std::uint32_t st = 0;
  ASSERT_EQ(VFLopen(path.c_str(), kVflCreate, &f, &st), 0);
  ASSERT_EQ(VFLcreate_object(f, v.name.c_str(), v.description.c_str(), v.type, &st), 0);
  ASSERT_EQ(VFLwrite_grid_geometry(f, v.dims, v.methods, v.box, v.transform, v.counts,
                                   v.counts[0] ? v.coords[0].data() : nullptr, v.counts[1] ? v.coords[1].data() : nullptr,
                                   v.counts[2] ? v.coords[2].data() : nullptr, &st),
            0);
  const std::int32_t nodes = static_cast<std::int32_t>(v.dims[0] * v.dims[1] * v.dims[2]);
  for (const Attr& a : v.attrs)
    ASSERT_EQ(VFLwrite_attribute(f, a.name.c_str(), a.description.c_str(), 0, 1, a.void_value, a.multiplier,
                                 a.units.c_str(), a.flags, nodes, a.order, a.type, a.values.data(), &st),
              0)
        << a.name << std::hex << st;
  VFLclose(f, &st);
}

// Reads the single object of a volume file back into the structure write_volume takes, so both
// sides can be compared field by field. It returns a value, so it uses EXPECT checks, and a file
// that fails to open gives an empty Volume.
Volume read_volume(const std::string& path) {
  Volume v;
  VflFile* f = nullptr;
  std::uint32_t st = 0;
  EXPECT_EQ(VFLopen(path.c_str(), kVflRead, &f, &st), 0);
  if (!f) return v;
  int count = 0;
  VFLcount_objects(f, &count, &st);
  EXPECT_EQ(count, 1);
  std::uint16_t ref = 0;
  char names[1][kVflObjectNameSize];
  VFLget_object_names(f, &ref, names, 1, &st);
  char name[kVflObjectNameSize];
  // The layer hands back descriptions as allocated text that the caller frees; a null one is read
  // as an empty string. The same holds for the attribute descriptions below.
  char* description = nullptr;
  VFLselect_object(f, ref, name, &v.type, &description, &st);
  v.name = name;
  v.description = description ? description : "";
  std::free(description);
  VFLread_geometry_info(f, v.transform, v.box, v.counts, &st);
  VFLread_grid_dims(f, v.dims, v.methods, &st);
  // The arrays are sized from the counts just read, so the geometry info has to come before the
  // coordinates.
  for (int a = 0; a < 3; ++a) v.coords[a].resize(static_cast<std::size_t>(v.counts[a]));
  VFLread_coordinates(f, v.counts[0] ? v.coords[0].data() : nullptr, v.counts[1] ? v.coords[1].data() : nullptr,
                      v.counts[2] ? v.coords[2].data() : nullptr, v.counts, &st);
  int nattr = 0;
  VFLcount_attributes(f, &nattr, &st);
  std::vector<std::uint16_t> refs(static_cast<std::size_t>(nattr));
  // std::array is used because a vector cannot hold plain char arrays. The elements lie one after
  // another, which is what the cast to a pointer to fixed-size names relies on.
  std::vector<std::array<char, kVflAttributeNameSize>> anames(static_cast<std::size_t>(nattr));
  int listed = 0;
  VFLget_attribute_list(f, refs.data(), reinterpret_cast<char(*)[kVflAttributeNameSize]>(anames.data()), nattr, &listed,
                        &st);
  for (int k = 0; k < listed; ++k) {
    Attr a;
    char aname[kVflAttributeNameSize];
    std::int32_t type = 0, cls = 0, cnt = 0, order = 0, flags = 0;
    VFLget_attribute_info(f, refs[k], aname, &type, &cls, &cnt, &order, &st);
    a.name = aname;
    a.type = type;
    a.order = order;
    char* d = nullptr;
    char units[kVflUnitsSize] = {};
    double lo = 0, hi = 0;
    VFLread_attribute_params(f, refs[k], &d, &lo, &hi, &a.void_value, &a.multiplier, units, &flags, &st);
    a.description = d ? d : "";
    std::free(d);
    a.units = units;
    a.flags = flags;
    // The size is nodes times order times bytes per number: 24 nodes of order 2 in doubles need
    // 384 bytes. Widening the first factor makes the whole product a size_t.
    const std::size_t bytes = static_cast<std::size_t>(cnt) * order * AsciiNumberTypeSize(type);
    a.values.resize(bytes);
    // Values are looked up by the attribute name in capitals, so "const" is read from field
    // "CONST". The cast to unsigned char is needed because toupper is undefined for negative char
    // values.
    std::string field = aname;
    for (char& c : field) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(VFLread_attribute_values(f, refs[k], field.c_str(), cnt, a.values.data(), bytes, &st), 0);
    v.attrs.push_back(std::move(a));
  }
  VFLclose(f, &st);
  return v;
}

// Builds a 4 x 3 x 2 grid with eight attributes, one per number type. The seed is fixed, so a
// failure can be repeated.
Volume sample_volume() {
  Volume v;
  v.name = "LINEAR";  // a value word as a name stays a name
  v.description = "sample volume";
  v.type = 0;
  v.dims[0] = 4, v.dims[1] = 3, v.dims[2] = 2;
  v.methods[0] = 1, v.methods[1] = 2, v.methods[2] = 10;  // I, J, IJK
  const float box[6] = {0.1f, 3.3f, -2.0f, 5.0f, 100.0f, 101.5f};
  std::copy(box, box + 6, v.box);
  for (int i = 0; i < 16; ++i) v.transform[i] = (i % 5 == 0) ? 1.0f : 0.01f * static_cast<float>(i);
  v.counts[0] = 2, v.counts[1] = 3, v.counts[2] = 24;
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1000, 1000);
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < v.counts[a]; ++i) v.coords[a].push_back(d(rng));
  const int types[] = {kNumberInt8, kNumberUInt8, kNumberInt16, kNumberUInt16,
                       kNumberInt32, kNumberUInt32, kNumberFloat32, kNumberFloat64};
  int n = 0;
  for (int type : types) {
    Attr a;
    a.name = "VOID" + std::to_string(n);
    a.description = n % 2 ? "described" : "";
    a.units = n % 2 ? "kg/m3" : "";
    a.type = type;
    // Attributes 0, 3 and 6 have two components, the others one. With eight attributes the flags
    // take the values 0, 4 and so on up to 28.
    a.order = n % 3 == 0 ? 2 : 1;
    a.flags = (n % 8) * 4;
    a.void_value = -99999.125;
    a.multiplier = 1.0 / 3.0;
    // This count is in bytes, not numbers: the unsigned 16-bit attribute (n = 3) has order 2 and
    // gets 24 * 2 * 2 = 96.
    const std::size_t count = 24u * a.order * AsciiNumberTypeSize(type);
    std::uniform_int_distribution<int> byte(0, 255);
    a.values.resize(count);
    for (auto& b : a.values) b = static_cast<unsigned char>(byte(rng));
    // Random bytes are valid for the integer types, but as floating point they could form NaNs or
    // infinities, so they are replaced number by number. Dividing by 7 gives fractions that need
    // many digits in the text.
    if (type == kNumberFloat32 || type == kNumberFloat64) {
      // Finite values only (a NaN compares unequal).
      for (std::size_t i = 0; i < count; i += AsciiNumberTypeSize(type)) {
        if (type == kNumberFloat32) {
          const float x = d(rng) / 7.0f;
          std::memcpy(&a.values[i], &x, 4);
        } else {
          const double x = d(rng) / 7.0;
          std::memcpy(&a.values[i], &x, 8);
        }
      }
    }
    v.attrs.push_back(std::move(a));
    ++n;
  }
  return v;
}

TEST_F(AsciiVolumeTest, VolumeToAsciiAndBack) {
  const Volume in = sample_volume();
  write_volume(file("in.hdf"), in);
  AsciiExport(file("in.hdf").c_str(), file("x.txt").c_str());
  ASSERT_TRUE(std::filesystem::exists(file("x.txt")));
  // An empty list means the export raised no message.
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
  int status = 0;
  EXPECT_EQ(AsciiImport(file("x.txt").c_str(), file("out.hdf").c_str(), &status), kStatusSuccess);
  EXPECT_EQ(status, kStatusSuccess);
  // The comparison is exact for floats and byte for byte for attribute values, so any rounding on
  // the way through the text shows up.
  const Volume out = read_volume(file("out.hdf"));
  EXPECT_EQ(out.name, in.name);
  EXPECT_EQ(out.description, in.description);
  EXPECT_EQ(out.type, in.type);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(out.dims[a], in.dims[a]);
    EXPECT_EQ(out.methods[a], in.methods[a]);
    EXPECT_EQ(out.counts[a], in.counts[a]);
    EXPECT_EQ(out.coords[a], in.coords[a]);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.box[i], in.box[i]);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.transform[i], in.transform[i]);
  ASSERT_EQ(out.attrs.size(), in.attrs.size());
  for (std::size_t k = 0; k < in.attrs.size(); ++k) {
    const Attr& a = in.attrs[k];
    const Attr& b = out.attrs[k];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.description, a.description);
    EXPECT_EQ(b.units, a.units);
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.order, a.order);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.void_value, a.void_value);
    EXPECT_EQ(b.multiplier, a.multiplier);
    EXPECT_EQ(b.values, a.values);
  }
}

// A constant attribute (one record for the whole grid) comes back as an
// ordinary attribute holding its record at every node.
TEST_F(AsciiVolumeTest, ConstantAttributeIsExpanded) {
  Volume v = sample_volume();
  v.attrs.clear();
  // The grid is written first without attributes, because write_volume stores a record for every
  // node. The file is then reopened for writing to add one attribute with a count of 1 and order
  // 2, and closed before the export reads it.
  write_volume(file("c.hdf"), v);
  {
    VflFile* f = nullptr;
    std::uint32_t st = 0;
    ASSERT_EQ(VFLopen(file("c.hdf").c_str(), kVflWrite, &f, &st), 0);
    const double record[2] = {2.5, -7.0};
    ASSERT_EQ(VFLwrite_attribute(f, "const", "", 2.5, 2.5, 0, 1, "", kFieldConstant | kFieldVoid, 1, 2, kNumberFloat64,
                                 record, &st),
              0);
    VFLclose(f, &st);
  }
  AsciiExport(file("c.hdf").c_str(), file("c.txt").c_str());
  int status = 0;
  ASSERT_EQ(AsciiImport(file("c.txt").c_str(), file("c2.hdf").c_str(), &status), kStatusSuccess);
  const Volume out = read_volume(file("c2.hdf"));
  ASSERT_EQ(out.attrs.size(), 1u);
  const Attr& a = out.attrs[0];
  // The constant flag must be gone, since the values are now stored at each node, while the void
  // flag has to survive.
  EXPECT_EQ(a.flags, kFieldVoid);
  ASSERT_EQ(a.values.size(), 24u * 2 * sizeof(double));
  std::vector<double> values(48);
  std::memcpy(values.data(), a.values.data(), a.values.size());
  for (int n = 0; n < 24; ++n) {
    EXPECT_EQ(values[2 * n], 2.5);
    EXPECT_EQ(values[2 * n + 1], -7.0);
  }
}

// Sets the memory budget for one scope.
class BudgetScope {
 public:
  // The old value is copied into a string because the pointer from getenv may not survive the
  // setenv call. Whether the variable existed is kept apart from its text, so the destructor can
  // tell an unset variable from an empty one. The environment belongs to the process, so scopes
  // must end in reverse order.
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

// An evenly spaced 60 x 50 x 40 grid with no stored coordinates.
Volume delta_volume() {
  // Methods and counts keep their zero defaults, which is the evenly spaced case, so only the box
  // gives positions. The box runs from 0 to 1 on each axis and the transform is the identity.
  Volume v;
  v.name = "big";
  v.dims[0] = 60;
  v.dims[1] = 50;
  v.dims[2] = 40;
  for (int i = 0; i < 6; ++i) v.box[i] = static_cast<float>(i % 2);
  for (int i = 0; i < 16; ++i) v.transform[i] = i % 5 == 0 ? 1.0f : 0.0f;
  return v;
}

// Export reads no more than the memory budget allows, and a constant field
// is written from its one record, never repeated in memory.
TEST_F(AsciiVolumeTest, ExportIsHeldToTheMemoryBudget) {
  {
    Volume v = delta_volume();
    // 120,000 doubles take 960,000 bytes, far more than the 256K allowed below, so the export must
    // refuse with one message and leave no text file.
    std::vector<double> values(120000, 1.25);
    v.attrs.push_back(Attr{"wide", "", "", kNumberFloat64, 1, 0, 0.0, 1.0, {}});
    v.attrs[0].values.resize(values.size() * sizeof(double));
    std::memcpy(v.attrs[0].values.data(), values.data(), v.attrs[0].values.size());
    write_volume(file("wide.hdf"), v);
    // The budget is set after the volume is written, so it bears on the export and not on
    // preparing the input.
    BudgetScope budget("256K");
    AsciiExport(file("wide.hdf").c_str(), file("wide.txt").c_str());
    EXPECT_FALSE(std::filesystem::exists(file("wide.txt")));
    auto& boxes = quandor::hooks::headless().boxes;
    ASSERT_EQ(boxes.size(), 1u);
  }
  {
    Volume v = delta_volume();
    write_volume(file("c.hdf"), v);
    VflFile* f = nullptr;
    std::uint32_t st = 0;
    ASSERT_EQ(VFLopen(file("c.hdf").c_str(), kVflWrite, &f, &st), 0);
    const double record[2] = {2.5, -7.0};
    ASSERT_EQ(VFLwrite_attribute(f, "const", "", 2.5, 2.5, 0, 1, "", kFieldConstant, 1, 2, kNumberFloat64, record, &st),
              0);
    VFLclose(f, &st);
    // Room for what the loader holds of the grid (the positions of its
    // 120,000 nodes, 1.44 MB), not for the repeated record (1.9 MB).
    BudgetScope budget("1536K");
    // The refused export in the block above left a box behind, which would spoil the check for
    // none.
    quandor::hooks::headless().boxes.clear();
    AsciiExport(file("c.hdf").c_str(), file("c.txt").c_str());
    EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
    std::FILE* in = std::fopen(file("c.txt").c_str(), "r");
    ASSERT_NE(in, nullptr);
    // The text is parsed straight into memory, with no import in between, so the count of 120,000
    // shows that the export itself wrote the record out for every node.
    AsciiMemorySink sink;
    EXPECT_EQ(AsciiParse(in, sink), kStatusSuccess);
    std::fclose(in);
    ASSERT_EQ(sink.object.attributes.size(), 1u);
    const AsciiAttribute& a = sink.object.attributes[0];
    EXPECT_EQ(a.count, 120000);
    std::vector<double> values(a.values.size() / sizeof(double));
    std::memcpy(values.data(), a.values.data(), a.values.size());
    ASSERT_EQ(values.size(), 240000u);
    for (std::size_t n = 0; n < 120000; ++n) {
      // ASSERT stops at the first wrong node; EXPECT could print up to 240,000 failures.
      ASSERT_EQ(values[2 * n], 2.5) << n;
      ASSERT_EQ(values[2 * n + 1], -7.0) << n;
    }
  }
}

// Volume files the loader takes export byte for byte as they always did
// (texts kept from the export before it checked objects as the loader
// does): curvilinear axes, a scaled attribute with flag words, a constant
// attribute repeated at every node, evenly spaced axes.
TEST_F(AsciiVolumeTest, LoadableVolumesExportAsBefore) {
  for (const char* name : {"curvilinear", "uniform"}) {
    SCOPED_TRACE(name);
    const std::string source = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/ascii_export/" + name + ".hdf";
    const std::string volume = file(std::string(name) + ".hdf");
    // The export writes the path of its source into the text. Working on a copy in the test
    // directory keeps the source tree untouched but makes that path differ from run to run.
    std::filesystem::copy_file(source, volume);
    AsciiExport(volume.c_str(), file("x.txt").c_str());
    EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
    std::ifstream in(file("x.txt"), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream kept(std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/data/" + name + "_export.txt",
                       std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    const std::string marker = "# Source: SOURCE\n";
    // The kept text has a placeholder on its source line, which is swapped for the real path
    // before comparing. The assertion comes first because replace throws when given npos as its
    // position.
    const std::size_t at = expected.find(marker);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, marker.size(), "# Source: " + volume + "\n");
    EXPECT_EQ(text, expected);
  }
}

// Each of the three failing exports adds one box and the list is not cleared in between, so the
// expected size grows from 1 to 3. The temporary stream closes at the end of its statement, so the
// junk text is on disk before the export opens it.
TEST_F(AsciiVolumeTest, UnreadableVolumeLeavesNoAsciiFile) {
  std::ofstream(file("junk.hdf")) << "not an HDF file";
  AsciiExport(file("junk.hdf").c_str(), file("x.txt").c_str());
  EXPECT_FALSE(std::filesystem::exists(file("x.txt")));
  EXPECT_EQ(quandor::hooks::headless().boxes.size(), 1u);
  AsciiExport(file("missing.hdf").c_str(), file("x.txt").c_str());
  EXPECT_FALSE(std::filesystem::exists(file("x.txt")));
  // An ASCII path that cannot be created.
  AsciiExport(file("missing.hdf").c_str(), file("no/such/dir/x.txt").c_str());
  EXPECT_EQ(quandor::hooks::headless().boxes.size(), 3u);
}

// The import checks the geometry as the loader does: what it writes loads,
// and what the loader would refuse is not written.
TEST_F(AsciiVolumeTest, ImportAndLoadShareOneGeometryCheck) {
  struct Case {
    const char* what;
    const char* geometry;
    bool valid;
  };
  const Case cases[] = {
      {"evenly spaced, no arrays", "index_method DELTA DELTA DELTA\n", true},
      {"arrays for every axis", "index_method I J K\nnum_dpoints 1 2 2\npoints_x 0\npoints_y 0 1\npoints_z 0 1\n",
       true},
      {"index method 99", "index_method 99 DELTA DELTA\n", false},
      {"index method 16", "index_method DELTA 16 DELTA\n", false},
      {"counts that disagree with the dimensions",
       "index_method I J K\nnum_dpoints 3 2 1\npoints_x 0 1 2\npoints_y 0 1\npoints_z 0\n", false},
      {"one array only", "index_method I DELTA DELTA\nnum_dpoints 2 0 0\npoints_x 0 1\n", false},
      {"curvilinear axis without arrays", "index_method IJK DELTA DELTA\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "g" + std::to_string(++n);  // each loads as a dataset of its own
    const std::string text = "QUVA_ASCII\nversion 5.10\ndataset \"" + name + "\" \"\" VOLUME\ndimensions 2 2 1\n" +
                             c.geometry + "attribute \"a\" \"\"\norder 1\ndata_type FLOAT\ndata 1 2 3 4\n";
    std::ofstream(file("g.txt"), std::ios::trunc) << text;
    // The output of a valid case would otherwise still be there when a refused case checks that no
    // file exists.
    std::filesystem::remove(file("g.hdf"));
    int status = 0;
    const int imported = AsciiImport(file("g.txt").c_str(), file("g.hdf").c_str(), &status);
    EXPECT_EQ(imported == kStatusSuccess, c.valid);
    EXPECT_EQ(std::filesystem::exists(file("g.hdf")), c.valid);
    // A file that was accepted must also load, which ties the import's check to the loader's from
    // the other side.
    if (c.valid) {
      int code = 0;
      EXPECT_EQ(LoadVolumeFile(file("g.hdf").c_str(), &code), kStatusSuccess);
    }
  }
}

TEST_F(AsciiVolumeTest, FailedImportLeavesNoVolumeFile) {
  // In order: empty text, a dataset with no attribute, 3 values where 2 x 2 x 2 nodes need 8, and
  // a type word in small letters where accepted text has FLOAT.
  const char* bad[] = {
      "",
      "QUVA_ASCII version 5.10 dataset \"d\" \"\" VOLUME dimensions 2 2 2\n",
      "QUVA_ASCII version 5.10 dataset \"d\" \"\" VOLUME dimensions 2 2 2 attribute \"a\" \"\" data 1 2 3\n",
      "QUVA_ASCII version 5.10 dataset \"d\" \"\" VOLUME dimensions 1 1 1 attribute \"a\" \"\" data_type float data 1\n",
  };
  for (const char* text : bad) {
    std::ofstream(file("bad.txt"), std::ios::trunc) << text;
    int status = 0;
    EXPECT_NE(AsciiImport(file("bad.txt").c_str(), file("bad.hdf").c_str(), &status), kStatusSuccess) << text;
    EXPECT_NE(status, kStatusSuccess);
    // The texts share one output name, so this check also shows that the next round starts without
    // a file.
    EXPECT_FALSE(std::filesystem::exists(file("bad.hdf"))) << text;
  }
  int status = 0;
  // A missing input has a status of its own, so the exact code is compared here and not just the
  // fact of failure.
  EXPECT_EQ(AsciiImport(file("absent.txt").c_str(), file("bad.hdf").c_str(), &status), kStatusBadArgument);
  EXPECT_FALSE(std::filesystem::exists(file("bad.hdf")));
}

}  // namespace
