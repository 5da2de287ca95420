// Grid datasets exported to survey files and imported again: the export's
// file against the layout it promises, export then import of random
// curvilinear grids reproducing every node and value, the import's
// refusals, and the export under failing writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exchange/survey/grid_exchange.h"
#include "exchange/survey/survey_reader.h"
#include "exchange/survey/survey_writer.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "tests/exchange/survey/survey_support.h"
#include "tests/support/fail_loop.h"

namespace {

namespace fail = quandor::sys::fail;
using survey_test::read_file;
using survey_test::Scratch;

struct FieldSpec {
  std::string name;
  std::string description;
};

class SurveyGridExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* name : {"dialogs_exchange.qrs", "strings.qrs", "volume_files.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                  error))
          << error;
    quandor::res::set_current(std::move(bundle));
    ADFreset_reader();
    ADFreset_writer();
    VMreset_working_units();
    VMworking_units().xy_storage_units = 1.0f;
    VMworking_units().z_storage_units = 1.0f;
    Workspace* ws = nullptr;
    ASSERT_EQ(VMcreate_workspace(&ws, "w"), kStatusSuccess);
    VMset_workspace(ws, nullptr);
    quandor::hooks::headless().boxes.clear();
    quandor::hooks::headless().status_history.clear();
  }
  void TearDown() override {
    VMset_workspace(nullptr, nullptr);
    VMreset_working_units();
    ADFreset_reader();
    ADFreset_writer();
    ::unsetenv("QUANDOR_MEMORY_BUDGET");
  }

  // A curvilinear dataset with n[a] nodes along axes 0, 1, 2 (I, J, K),
  // random coordinates of magnitude 0.1 to 1000 and random float fields.
  Dataset* make_dataset(const char* name, const int n[3], const std::vector<FieldSpec>& specs, unsigned seed) {
    std::mt19937 rng(seed);
    const unsigned dims[3] = {static_cast<unsigned>(n[2]), static_cast<unsigned>(n[1]), static_cast<unsigned>(n[0])};
    const int methods[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
    const float box[6] = {0, 1, 0, 1, 0, 1};
    StructuredGrid* g = nullptr;
    EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    std::uniform_real_distribution<float> noise(0.1f, 9.0f);
    const long long count = static_cast<long long>(n[0]) * n[1] * n[2];
    for (int a = 0; a < 3; ++a)
      for (long long p = 0; p < count; ++p) g->coords[a][p] = (rng() % 2 ? 1.0f : -1.0f) * (noise(rng) + 10.0f * (p % 97));
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, name, "a test grid", kGridStructured, g, static_cast<int>(specs.size()) + 9, 0),
              kStatusSuccess);
    std::uniform_real_distribution<float> value(-1e3f, 1e3f);
    for (std::size_t f = 0; f < specs.size(); ++f) {
      Field* field = nullptr;
      EXPECT_EQ(VMcreate_field(&field, g, 0, kNumberFloat32, 1, static_cast<int>(count)), kStatusSuccess);
      VMset_field_name(field, specs[f].name.c_str());
      if (!specs[f].description.empty()) VMset_field_description(field, specs[f].description.c_str());
      for (long long p = 0; p < count; ++p) {
        const float v = (p % 11 == 3) ? value(rng) * 1e-20f : value(rng);
        field->set_value(field, static_cast<std::size_t>(p), v);
      }
      VMupdate_field_range(field);
      ds->fields[f] = field;
    }
    VMadd_coordinate_fields_at(ds, static_cast<int>(specs.size()));
    return ds;
  }

  static AdfExportOptions options_for(Dataset* ds, const std::string& path, int slab, int first, int last, int inner) {
    AdfExportOptions o;
    o.slab_axis = slab;
    o.first = first;
    o.last = last;
    o.inner_order = inner;
    o.grid_type = ds->type;
    o.file_name = path;
    const std::vector<Field*> attributes = AdfAttributeFields(ds);
    o.attribute_count = static_cast<int>(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) o.attribute_orders.push_back(static_cast<int>(i) + 1);
    return o;
  }

  static Dataset* import(const std::string& path, const char* name, int* status, std::string* detail = nullptr) {
    AdfImportSettings s;
    s.file_name = path;
    s.dataset_name = name;
    s.description = "imported";
    Dataset* before = nullptr;
    VMget_current_dataset(&before, nullptr);
    *status = ImportAdfDataset(&s, nullptr, detail);
    Dataset* after = nullptr;
    VMget_current_dataset(&after, nullptr);
    return *status == kStatusSuccess ? after : nullptr;
  }

  static int dataset_count() {
    Workspace* ws = nullptr;
    VMget_workspace(&ws, nullptr);
    return ws ? ws->ndatasets : 0;
  }

  static long long count_lines_starting(const std::string& text, const std::string& prefix) {
    long long n = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (text.compare(start, prefix.size(), prefix) == 0) ++n;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return n;
  }

  Scratch scratch_;
};

// The records of a POINTS block, one per line.
std::vector<std::string> point_lines(const std::string& text) {
  std::vector<std::string> lines;
  const std::size_t open = text.find("POINTS {\n");
  if (open == std::string::npos) return lines;
  std::size_t start = open + 9;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (line == "}") break;
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST_F(SurveyGridExchange, ASlabRangeWritesItsCountsAndOneRecordPerNode) {
  const int n[3] = {10, 8, 6};
  Dataset* ds = make_dataset("grid", n, {{"Cu ppm", "copper in parts per million"}, {"Au", ""}}, 7);
  const std::string path = scratch_.path("slab.adf");
  AdfExportOptions o = options_for(ds, path, 1, 2, 4, 0);
  ASSERT_EQ(ExportDatasetToAdf(ds, o, nullptr), kStatusSuccess);
  const std::string text = read_file(path);
  EXPECT_EQ(text.rfind("* Quandor survey export of " + path.substr(0, 77 - 27), 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("\nVERSION 2.6\n"), std::string::npos);
  EXPECT_NE(text.find("ATTRIBUTE grid_type structured_grid\n"), std::string::npos);
  EXPECT_NE(text.find("ATTRIBUTE nodes_along_i 10\nATTRIBUTE nodes_along_j 3\nATTRIBUTE nodes_along_k 6\n"),
            std::string::npos);
  EXPECT_NE(text.find("ATTRIBUTE loop_order higher_axis_outside\nATTRIBUTE slab_axis 1\n"), std::string::npos);
  EXPECT_NE(text.find("ATTRIBUTE Cu_ppm \"copper in parts per million\"\nATTRIBUTE Au \"\"\n"), std::string::npos);
  EXPECT_NE(text.find("POINT_FORMAT {\nEASTING NORTHING ELEVATION Cu_ppm Au \n}\n"), std::string::npos) << text;
  EXPECT_EQ(point_lines(text).size(), 180u);
}

TEST_F(SurveyGridExchange, ExcludedCoordinatesLeaveTheFormatAndComeBackAsIndices) {
  const int n[3] = {3, 4, 5};
  Dataset* ds = make_dataset("grid", n, {{"v", ""}}, 3);
  const std::string path = scratch_.path("noy.adf");
  AdfExportOptions o = options_for(ds, path, 0, 0, 2, 1);
  o.x_order = 1;
  o.y_order = 0;
  o.z_order = 2;
  ASSERT_EQ(ExportDatasetToAdf(ds, o, nullptr), kStatusSuccess);
  const std::string text = read_file(path);
  EXPECT_NE(text.find("POINT_FORMAT {\nEASTING ELEVATION v \n}\n"), std::string::npos) << text;
  int status = 0;
  Dataset* in = import(path, "back", &status);
  ASSERT_EQ(status, kStatusSuccess);
  const auto* g = static_cast<StructuredGrid*>(in->grid);
  const auto* src = static_cast<StructuredGrid*>(ds->grid);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(VMgrid_coordinate(g, 0, i, j, k), VMgrid_coordinate(src, 0, i, j, k));
        EXPECT_EQ(VMgrid_coordinate(g, 1, i, j, k), static_cast<float>(j));  // y: the index along axis 1
        EXPECT_EQ(VMgrid_coordinate(g, 2, i, j, k), VMgrid_coordinate(src, 2, i, j, k));
      }
}

TEST_F(SurveyGridExchange, SwappedAttributesKeepTheirNamesInTheNewOrder) {
  const int n[3] = {2, 2, 2};
  Dataset* ds = make_dataset("grid", n, {{"first", ""}, {"second", ""}}, 5);
  const std::string path = scratch_.path("swap.adf");
  AdfExportOptions o = options_for(ds, path, 2, 0, 1, 0);
  o.attribute_orders = {2, 1};
  o.x_order = 3;
  o.y_order = 1;
  o.z_order = 2;
  ASSERT_EQ(ExportDatasetToAdf(ds, o, nullptr), kStatusSuccess);
  const std::string text = read_file(path);
  EXPECT_NE(text.find("POINT_FORMAT {\nNORTHING ELEVATION EASTING second first \n}\n"), std::string::npos) << text;
  int status = 0;
  Dataset* in = import(path, "back", &status);
  ASSERT_EQ(status, kStatusSuccess);
  ASSERT_GE(in->nfields, 2);
  EXPECT_STREQ(in->fields[0]->name, "second");
  EXPECT_STREQ(in->fields[1]->name, "first");
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(in->fields[0]->get_value(in->fields[0], p), ds->fields[1]->get_value(ds->fields[1], p));
    EXPECT_EQ(in->fields[1]->get_value(in->fields[1], p), ds->fields[0]->get_value(ds->fields[0], p));
  }
}

TEST_F(SurveyGridExchange, NamesThatMeetOnceBlanksAreReplacedStayApart) {
  const int n[3] = {1, 2, 2};
  Dataset* ds = make_dataset("grid", n, {{"a b", ""}, {"A_b", ""}, {"a_b_2", ""}}, 9);
  const std::string path = scratch_.path("names.adf");
  ASSERT_EQ(ExportDatasetToAdf(ds, options_for(ds, path, 0, 0, 0, 0), nullptr), kStatusSuccess);
  const std::string text = read_file(path);
  EXPECT_NE(text.find("EASTING NORTHING ELEVATION a_b A_b_2 a_b_2_2 \n"), std::string::npos) << text;
  int status = 0;
  Dataset* in = import(path, "back", &status);
  ASSERT_EQ(status, kStatusSuccess);
  ASSERT_GE(in->nfields, 3);
  const char* names[3] = {"a_b", "A_b_2", "a_b_2_2"};
  for (int f = 0; f < 3; ++f) {
    EXPECT_STREQ(in->fields[f]->name, names[f]);
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(in->fields[f]->get_value(in->fields[f], p), ds->fields[f]->get_value(ds->fields[f], p)) << f;
  }
}

// Export then import over random grids, every slab axis and loop order.
struct OracleCase {
  int n[3];
  int slab, first, last, inner;
  int drop;  // the coordinate left out (0 x, 1 y, 2 z), -1 none
};

class SurveyGridOracle : public SurveyGridExchange, public ::testing::WithParamInterface<OracleCase> {};

TEST_P(SurveyGridOracle, ExportThenImportGivesTheSameFloats) {
  const OracleCase c = GetParam();
  const std::vector<FieldSpec> specs = {{"Cu (ppm)", "copper, in ppm"}, {"z", "a field named like a keyword"},
                                        {"offset", ""}, {"a\"b*c", "quote \"and\" star *"}, {"points", "{braces}"},
                                        {"two  blanks", ""}};
  Dataset* ds = make_dataset("source", c.n, specs, 100u + c.slab * 7u + c.inner);
  const std::string path = scratch_.path("oracle.adf");
  AdfExportOptions o = options_for(ds, path, c.slab, c.first, c.last, c.inner);
  if (c.drop >= 0) {
    int* orders[3] = {&o.x_order, &o.y_order, &o.z_order};
    for (int a = 0, next = 1; a < 3; ++a) *orders[a] = a == c.drop ? 0 : next++;
  }
  ASSERT_EQ(ExportDatasetToAdf(ds, o, nullptr), kStatusSuccess);
  int status = 0;
  std::string detail;
  Dataset* in = import(path, "imported", &status, &detail);
  ASSERT_EQ(status, kStatusSuccess) << detail;
  ASSERT_EQ(in->type, kGridStructured);
  EXPECT_EQ(in->flags & kDatasetDerived, kDatasetDerived);
  EXPECT_STREQ(in->description, "imported");
  const auto* g = static_cast<StructuredGrid*>(in->grid);
  const auto* src = static_cast<StructuredGrid*>(ds->grid);
  int m[3] = {c.n[0], c.n[1], c.n[2]};
  m[c.slab] = c.last - c.first + 1;
  EXPECT_EQ(g->dims[0], static_cast<unsigned>(m[2]));
  EXPECT_EQ(g->dims[1], static_cast<unsigned>(m[1]));
  EXPECT_EQ(g->dims[2], static_cast<unsigned>(m[0]));
  // Fields: names with blanks as underscores, descriptions, then the nine
  // coordinate fields.
  ASSERT_EQ(in->nfields, static_cast<int>(specs.size()) + 9);
  for (std::size_t f = 0; f < specs.size(); ++f) {
    std::string name = specs[f].name;
    std::replace(name.begin(), name.end(), ' ', '_');
    EXPECT_STREQ(in->fields[f]->name, name.c_str());
    EXPECT_STREQ(in->fields[f]->description ? in->fields[f]->description : "", specs[f].description.c_str());
  }
  for (int i = 0; i < m[0]; ++i)
    for (int j = 0; j < m[1]; ++j)
      for (int k = 0; k < m[2]; ++k) {
        int s[3] = {i, j, k};
        s[c.slab] += c.first;
        for (int a = 0; a < 3; ++a) {
          // A coordinate left out comes back as the index along axis 2 (x),
          // 1 (y) or 0 (z).
          const int index[3] = {k, j, i};
          const float expected =
              a == c.drop ? static_cast<float>(index[a]) : VMgrid_coordinate(src, a, s[0], s[1], s[2]);
          ASSERT_EQ(VMgrid_coordinate(g, a, i, j, k), expected) << "axis " << a << " node " << i << j << k;
        }
        const std::size_t at = static_cast<std::size_t>((i * m[1] + j) * m[2] + k);
        const std::size_t from = static_cast<std::size_t>((s[0] * c.n[1] + s[1]) * c.n[2] + s[2]);
        for (std::size_t f = 0; f < specs.size(); ++f)
          ASSERT_EQ(in->fields[f]->get_value(in->fields[f], at), ds->fields[f]->get_value(ds->fields[f], from));
      }
  // The box holds every node.
  float low = 0, high = 0;
  VMgrid_axis_range(in->grid, 0, &low, &high);
  EXPECT_EQ(g->box[0], low);
  EXPECT_EQ(g->box[1], high);
}

INSTANTIATE_TEST_SUITE_P(EverySlabAxisAndOrder, SurveyGridOracle,
                         ::testing::Values(OracleCase{{4, 3, 5}, 0, 1, 3, 0, -1}, OracleCase{{4, 3, 5}, 0, 0, 3, 1, 1},
                                           OracleCase{{3, 6, 2}, 1, 2, 4, 0, 0}, OracleCase{{3, 6, 2}, 1, 0, 5, 1, -1},
                                           OracleCase{{5, 2, 4}, 2, 1, 1, 0, 2}, OracleCase{{5, 2, 4}, 2, 0, 3, 1, 1},
                                           OracleCase{{1, 1, 1}, 2, 0, 0, 0, -1}, OracleCase{{10, 8, 6}, 1, 2, 4, 1, -1},
                                           OracleCase{{4, 5, 3}, 0, 1, 2, 1, 2}, OracleCase{{2, 3, 4}, 2, 1, 3, 1, 0}));

TEST_F(SurveyGridExchange, DefaultWorkingUnitsRoundTripTheStorageFloats) {
  VMreset_working_units();  // 100 storage units per working unit
  const int n[3] = {3, 3, 3};
  Dataset* ds = make_dataset("grid", n, {{"v", ""}}, 11);
  const std::string path = scratch_.path("units.adf");
  ASSERT_EQ(ExportDatasetToAdf(ds, options_for(ds, path, 0, 0, 2, 0), nullptr), kStatusSuccess);
  int status = 0;
  Dataset* in = import(path, "back", &status);
  ASSERT_EQ(status, kStatusSuccess);
  const auto* g = static_cast<StructuredGrid*>(in->grid);
  const auto* src = static_cast<StructuredGrid*>(ds->grid);
  for (int p = 0; p < 27; ++p)
    for (int a = 0; a < 3; ++a)
      if (std::fabs(src->coords[a][p]) >= 10.0f) {
        EXPECT_EQ(g->coords[a][p], src->coords[a][p]) << p;
      }
}

TEST_F(SurveyGridExchange, APointGridIsWrittenPointByPoint) {
  PointGrid* pg = nullptr;
  const float box[6] = {0, 10, 0, 10, 0, 10};
  ASSERT_EQ(VMcreate_point_grid(&pg, box, 3), kStatusSuccess);
  for (int i = 0; i < 9; ++i) pg->nodes[i] = static_cast<float>(i) + 0.5f;
  Dataset* ds = nullptr;
  ASSERT_EQ(VMcreate_dataset(&ds, "pts", "", kGridPoints, pg, 7, 0), kStatusSuccess);
  Field* f = nullptr;
  ASSERT_EQ(VMcreate_field(&f, pg, 0, kNumberFloat32, 1, 3), kStatusSuccess);
  VMset_field_name(f, "v");
  for (int i = 0; i < 3; ++i) f->set_value(f, i, i * 1.25);
  ds->fields[0] = f;
  VMadd_coordinate_fields_at(ds, 1);
  const std::string path = scratch_.path("pts.adf");
  ASSERT_EQ(ExportDatasetToAdf(ds, options_for(ds, path, 2, 0, 0, 0), nullptr), kStatusSuccess);
  const std::string text = read_file(path);
  EXPECT_NE(text.find("ATTRIBUTE grid_type point_grid\n"), std::string::npos);
  EXPECT_EQ(text.find("nodes_along"), std::string::npos);
  const std::vector<std::string> lines = point_lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "3.500000000 4.500000000 5.500000000 1.25 ");
  // Its file names a point grid: the import refuses it.
  int status = 0;
  EXPECT_EQ(import(path, "back", &status), nullptr);
  EXPECT_EQ(status, kMsgSurveyStructuredOnly);
  EXPECT_FALSE(quandor::hooks::headless().status_history.empty());
}

TEST_F(SurveyGridExchange, RefusedExports) {
  const int n[3] = {2, 2, 2};
  Dataset* ds = make_dataset("grid", n, {}, 1);
  const std::string path = scratch_.path("r.adf");
  EXPECT_EQ(ExportDatasetToAdf(ds, options_for(ds, path, 1, 1, 2, 0), nullptr), kStatusBadArgument);
  EXPECT_EQ(ExportDatasetToAdf(ds, options_for(ds, path, 3, 0, 0, 0), nullptr), kStatusBadArgument);
  EXPECT_EQ(ExportDatasetToAdf(ds, options_for(ds, path, 0, 1, 0, 0), nullptr), kStatusBadArgument);
  EXPECT_EQ(ExportDatasetToAdf(nullptr, options_for(ds, path, 0, 0, 0, 0), nullptr), kStatusBadArgument);
  EXPECT_EQ(ExportDatasetToAdf(ds, options_for(ds, scratch_.path("no/such/folder/x.adf"), 0, 0, 1, 0), nullptr),
            kMsgSurveyNotWritable);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SurveyGridExchange, LongPathsAreCutInTheComment) {
  const int n[3] = {1, 1, 2};
  Dataset* ds = make_dataset("grid", n, {}, 1);
  const std::string path = scratch_.path(std::string(120, 'p') + ".adf");
  ASSERT_EQ(ExportDatasetToAdf(ds, options_for(ds, path, 0, 0, 0, 0), nullptr), kStatusSuccess);
  const std::string text = read_file(path);
  EXPECT_EQ(text.find('\n'), 79u);  // "* " and 77 characters
}

// ---- the import's refusals ---------------------------------------------------

std::string header(int i, int j, int k, int slab, const char* kind = "structured_grid") {
  return "ATTRIBUTE grid_type " + std::string(kind) + "\nATTRIBUTE nodes_along_i " + std::to_string(i) +
         "\nATTRIBUTE nodes_along_j " + std::to_string(j) + "\nATTRIBUTE nodes_along_k " + std::to_string(k) +
         "\nATTRIBUTE slab_axis " + std::to_string(slab) + "\n";
}

TEST_F(SurveyGridExchange, ImportRefusesBeforeAllocating) {
  const std::string points = "POINT_FORMAT { EASTING v }\nPOINTS {\n1 2\n}\n";
  struct Case {
    std::string text;
    int status;
  } cases[] = {
      {header(0, 1, 1, 0) + points, kStatusBadArgument},
      {header(1, -3, 1, 0) + points, kStatusBadArgument},
      {header(1, 1, 1, 3) + points, kStatusBadArgument},
      {header(1, 1, 1, -1) + points, kStatusBadArgument},
      {header(100000, 100000, 100000, 0) + points, kStatusBadArgument},  // more nodes than bytes
      {header(2147483647, 2147483647, 2147483647, 0) + points, kStatusBadArgument},
      {header(1, 1, 1, 0, "tetrahedral_mesh") + points, kMsgSurveyStructuredOnly},
      {header(1, 1, 1, 0, "point_grid") + points, kMsgSurveyStructuredOnly},
      {header(1, 1, 1, 0) + "HISTORY\n" + points, kStatusBadArgument},
      {header(1, 1, 1, 0) + "POINTS {\n}\n", kStatusBadArgument},
      {header(1, 1, 1, 0) + "POINT_FORMAT { EASTING v }\nPOINTS {\n}\n", kStatusBadArgument},
      {header(1, 1, 1, 0) + "POINT_FORMAT { EASTING v }\n", kStatusBadArgument},  // no points block
      {header(1, 1, 2, 0) + "POINT_FORMAT { EASTING v }\nPOINTS {\n1 2\nx 3\n}\n", kStatusBadArgument},
  };
  for (const Case& c : cases) {
    const int before = dataset_count();
    int status = 0;
    std::string detail;
    EXPECT_EQ(import(scratch_.write("refused.adf", c.text), "no", &status, &detail), nullptr) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_FALSE(detail.empty() && c.status == kStatusBadArgument) << c.text;
    EXPECT_EQ(dataset_count(), before);
  }
}

TEST_F(SurveyGridExchange, AHeaderLoopThatCannotAdvanceStopsWithTheReadersMessage) {
  AdfImportSettings s;
  s.file_name = scratch_.write("h.adf", header(2, 2, 2, 0) + "HISTORY of it\nPOINT_FORMAT { EASTING }\n");
  std::string detail;
  EXPECT_EQ(ReadAdfImportHeader(&s, &detail), kStatusBadArgument);
  EXPECT_EQ(detail, "unknown record \"HISTORY\" at line 6, column 1");
  EXPECT_FALSE(s.header_read);
  // Records that fail but move the reader on are passed over.
  s.file_name = scratch_.write("p.adf", "ATTRIBUTE\n" + header(2, 3, 4, 1) + "ATTRIBUTE note \"x y\"\n");
  EXPECT_EQ(ReadAdfImportHeader(&s, &detail), kStatusSuccess);
  EXPECT_TRUE(s.header_read);
  EXPECT_EQ(s.counts[0], 2);
  EXPECT_EQ(s.counts[1], 3);
  EXPECT_EQ(s.counts[2], 4);
  EXPECT_EQ(s.slab_axis, 1);
  ASSERT_EQ(s.user_attributes.size(), 1u);
  EXPECT_EQ(s.user_attributes[0].second, "x y");
  // Units records of projected coordinates and elevation give the units.
  AdfImportSettings u;
  u.file_name = scratch_.write("u.adf", "UNITS PROJECTED_COORDINATES feet\nUNITS ELEVATION meters\nUNITS ANGLE degrees\n" +
                                            header(1, 1, 1, 0) + "POINT_FORMAT { EASTING }\n");
  EXPECT_EQ(ReadAdfImportHeader(&u, &detail), kStatusSuccess);
  EXPECT_EQ(u.xy_unit, "feet");
  EXPECT_DOUBLE_EQ(u.xy_factor, 0.3048);
  EXPECT_EQ(u.z_unit, "meters");
  EXPECT_DOUBLE_EQ(u.z_factor, 1.0);
  // No file name: nothing is read.
  AdfImportSettings empty;
  EXPECT_EQ(ReadAdfImportHeader(&empty), kStatusSuccess);
  EXPECT_FALSE(empty.header_read);
}

std::string survey_fixture(const char* name) {
  return std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/survey/data/" + name;
}

// Values are read with a decimal point whatever LC_NUMERIC says.
TEST_F(SurveyGridExchange, NumbersReadTheSameUnderADecimalCommaLocale) {
  const char* before = std::setlocale(LC_ALL, nullptr);
  const std::string saved = before ? before : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "no German locale is installed";
  int status = 0;
  std::string detail;
  Dataset* ds = import(survey_fixture("good.adf"), "good", &status, &detail);
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_NE(ds, nullptr) << detail;
  ASSERT_EQ(std::string(ds->fields[0]->name), "Cu_ppm");
  EXPECT_EQ(ds->fields[0]->get_value(ds->fields[0], 0), 0.125f);
  EXPECT_EQ(ds->fields[1]->get_value(ds->fields[1], 0), 1e-30f);
}

// Files that are not what their header says are refused with what is
// wrong and where, and keep no dataset.
TEST_F(SurveyGridExchange, CutOrWordyFilesAreRefusedWithTheLine) {
  struct Case {
    const char* file;
    std::vector<std::string> said;
  } cases[] = {
      {"cut_last_value.adf", {"line 41"}},
      {"value_word.adf", {"\"missing\"", "Cu_ppm", "line 18", "not a number"}},
      {"header_cut.adf", {"ends at line 8", "POINT_FORMAT", "slab_axis"}},
      // A count beyond what a grid holds is said to be too large, not
      // below 1.
      {"huge_node_count.adf", {"too large", "nodes_along_i 99999999999", "2147483647"}},
  };
  for (const Case& c : cases) {
    const int before = dataset_count();
    int status = 0;
    std::string detail;
    EXPECT_EQ(import(survey_fixture(c.file), "no", &status, &detail), nullptr) << c.file;
    EXPECT_EQ(status, kStatusBadArgument) << c.file;
    for (const std::string& part : c.said) EXPECT_NE(detail.find(part), std::string::npos) << c.file << ": " << detail;
    EXPECT_EQ(dataset_count(), before) << c.file;
  }
  // More records than nodes is no grid of those counts either.
  int status = 0;
  std::string detail;
  const std::string more = header(1, 1, 2, 0) + "POINT_FORMAT { EASTING v }\nPOINTS {\n1 2\n3 4\n5 6\n}\n";
  EXPECT_EQ(import(scratch_.write("more.adf", more), "more", &status, &detail), nullptr);
  EXPECT_NE(detail.find("more records"), std::string::npos) << detail;
  // The good file itself imports.
  EXPECT_NE(import(survey_fixture("good.adf"), "good", &status, &detail), nullptr) << detail;
}

// A value a float field cannot keep, or a coordinate beyond a float, is
// refused with its line (and the value's field); nothing is made. The
// largest float and an infinity written by name are taken as written.
TEST_F(SurveyGridExchange, NumbersBeyondAFloatAreRefusedWithTheirLine) {
  struct Case {
    const char* second;  // the second record ("EASTING v")
    std::vector<std::string> said;  // empty: imported
  } cases[] = {
      {"3 1e400", {"\"1e400\"", "of v", "line 9", "3.4e38"}},
      {"3 -1e39", {"\"-1e39\"", "line 9", "beyond"}},
      {"3 1e-400", {}},  // below the smallest: zero
      {"3 3.40282347e+38", {}},  // the largest float, as written with nine digits
      {"3 3.4028236e38", {"\"3.4028236e38\"", "beyond"}},  // rounds to infinity
      {"3 -inf", {}},
      {"1e400 4", {"point at line 9", "storage coordinates"}},
      {"-4e38 4", {"point at line 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const int before = dataset_count();
    int status = 0;
    std::string detail;
    const std::string text =
        header(1, 1, 2, 0) + "POINT_FORMAT { EASTING v }\nPOINTS {\n1 2\n" + c.second + "\n}\n";
    Dataset* ds = import(scratch_.write("wide.adf", text), c.said.empty() ? "wide_ok" : "wide", &status, &detail);
    if (c.said.empty()) {
      EXPECT_NE(ds, nullptr) << detail;
      if (ds) VMfree_dataset(ds);
      continue;
    }
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(status, kStatusBadArgument);
    for (const std::string& part : c.said) EXPECT_NE(detail.find(part), std::string::npos) << detail;
    EXPECT_EQ(dataset_count(), before);
  }
}

// A lattice whose neighbouring nodes the file tells apart but the floats
// of the grid do not (1e-8 ft apart at 1 ft) is refused with the line, the
// point and the axis along which the nodes meet; nodes the file itself puts
// on one point stay, as do lattices far enough apart for the floats. The
// nodes of an axis are compared whether it is the inner, the outer or the
// slab axis. Far from the origin the grid keeps its coordinates relative to
// an origin of its own: 100 ft apart the nodes stay apart at 1e7 and 1e9
// ft, while at 1e12 ft, more than a billion times the lattice's extent out,
// a dataset cannot keep their places and the import says so (a single node
// has no extent to keep and is taken anywhere).
TEST_F(SurveyGridExchange, NodesThatBecomeOnePointAreRefused) {
  struct Case {
    const char* what;
    int counts[3];        // along I, J, K
    int slab;
    double origin[3];     // along I (elevation), J (northing), K (easting)
    double spacing[3];
    std::vector<std::string> said;  // empty: imported
  } cases[] = {
      {"1e-8 ft at 1 ft", {2, 3, 4}, 0, {1, 1, 1}, {1, 1e-8, 1},
       {"line 9", "(1, 1.00000001, 1)", "along J", "cannot be told apart"}},
      {"100 ft at 1e12 ft", {2, 3, 4}, 0, {1e12, 1e12, 1e12}, {100, 100, 100},
       {"1000000000300 ft along x", "a billion times"}},
      {"100 ft at 1e7 ft", {2, 3, 4}, 0, {1e7, 1e7, 1e7}, {100, 100, 100}, {}},
      {"100 ft at 1e9 ft", {2, 3, 4}, 0, {1e9, 1e9, 1e9}, {100, 100, 100}, {}},
      {"1e6 ft at 1e12 ft", {2, 3, 4}, 0, {1e12, 1e12, 1e12}, {1e6, 1e6, 1e6}, {}},
      // Only the slab axis (I, elevation) meets: its second slab, line 14.
      {"along the slab axis", {2, 2, 3}, 0, {1, 0, 0}, {1e-8, 1, 1}, {"line 14", "along I"}},
      // Only the outer axis (K, easting; J runs inside).
      {"along the outer axis", {2, 2, 3}, 0, {0, 0, 1}, {1, 1, 1e-8}, {"line 10", "along K"}},
      // One slab: only the rows are kept (slab K; J outside, I inside).
      {"along the outer axis of one slab", {3, 3, 1}, 2, {0, 1, 0}, {1, 1e-8, 0}, {"line 11", "along J"}},
      // Nodes the file puts on one point (a pinched layer) are the file's.
      {"a layer of no thickness", {3, 2, 2}, 0, {5, 0, 0}, {0, 1, 1}, {}},
      {"one node", {1, 1, 1}, 0, {1e12, 1e12, 1e12}, {100, 100, 100}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The records in the import's loop order: the slab axis outermost,
    // then the higher-numbered other axis, the lower one inside.
    const int outer = c.slab == 2 ? 1 : 2, inner = c.slab == 0 ? 1 : 0;
    std::string text = header(c.counts[0], c.counts[1], c.counts[2], c.slab) +
                       "POINT_FORMAT { EASTING NORTHING ELEVATION v }\nPOINTS {\n";
    int ijk[3];
    for (ijk[c.slab] = 0; ijk[c.slab] < c.counts[c.slab]; ++ijk[c.slab])
      for (ijk[outer] = 0; ijk[outer] < c.counts[outer]; ++ijk[outer])
        for (ijk[inner] = 0; ijk[inner] < c.counts[inner]; ++ijk[inner]) {
          char record[200];
          std::snprintf(record, sizeof record, "%.17g %.17g %.17g 1\n", c.origin[2] + c.spacing[2] * ijk[2],
                        c.origin[1] + c.spacing[1] * ijk[1], c.origin[0] + c.spacing[0] * ijk[0]);
          text += record;
        }
    text += "}\n";
    const int before = dataset_count();
    int status = 0;
    std::string detail;
    Dataset* ds = import(scratch_.write("far.adf", text), c.said.empty() ? "far_ok" : "far", &status, &detail);
    if (c.said.empty()) {
      ASSERT_NE(ds, nullptr) << detail;
      VMfree_dataset(ds);
      continue;
    }
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(status, kStatusBadArgument);
    for (const std::string& part : c.said) EXPECT_NE(detail.find(part), std::string::npos) << detail;
    EXPECT_EQ(dataset_count(), before);
  }
}

// Values written as NaN or infinity by name are kept, and the field's range
// is that of its finite values (none: 0 to 0), wherever they stand.
TEST_F(SurveyGridExchange, ValuesThatAreNoNumbersStayOutOfTheRange) {
  struct Case {
    const char* values[3];
    double low, high;
  } cases[] = {
      {{"nan", "5", "-2"}, -2.0, 5.0},
      {{"5", "NaN", "inf"}, 5.0, 5.0},
      {{"-inf", "7.5", "1"}, 1.0, 7.5},
      {{"nan", "nan", "-inf"}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values[0]);
    std::string text = header(1, 1, 3, 0) + "POINT_FORMAT { EASTING v }\nPOINTS {\n";
    for (int k = 0; k < 3; ++k) text += std::to_string(k) + " " + c.values[k] + "\n";
    text += "}\n";
    int status = 0;
    std::string detail;
    Dataset* ds = import(scratch_.write("nan.adf", text), "nan", &status, &detail);
    ASSERT_NE(ds, nullptr) << detail;
    EXPECT_EQ(ds->fields[0]->low, c.low);
    EXPECT_EQ(ds->fields[0]->high, c.high);
    VMfree_dataset(ds);
  }
}

// A header of many attributes reads in time linear in their number: the
// name comparisons grow as the records do, not as their square.
TEST_F(SurveyGridExchange, ManyAttributesCostComparisonsInProportion) {
  const std::string good = read_file(survey_fixture("good.adf"));
  const std::size_t at = good.find("POINT_FORMAT");
  ASSERT_NE(at, std::string::npos);
  long long spent[2] = {0, 0};
  const int counts[2] = {2000, 8000};
  for (int run = 0; run < 2; ++run) {
    std::string text = good.substr(0, at);
    for (int k = 0; k < counts[run]; ++k) text += "ATTRIBUTE a" + std::to_string(k) + " v\n";
    text += good.substr(at);
    const std::string file = scratch_.write("long" + std::to_string(run) + ".adf", text);
    const long long start = ADFname_comparisons();
    int status = 0;
    std::string detail;
    ASSERT_NE(import(file, ("long" + std::to_string(run)).c_str(), &status, &detail), nullptr) << detail;
    spent[run] = ADFname_comparisons() - start;
  }
  // Four times the records: at most about four times the comparisons.
  EXPECT_LE(spent[1], 5 * spent[0]) << spent[0] << " then " << spent[1];
  EXPECT_LE(spent[1], 200LL * counts[1]) << spent[1];
}

TEST_F(SurveyGridExchange, FewerRecordsThanNodesKeepsNoDataset) {
  const std::string text = header(2, 2, 2, 0) + "POINT_FORMAT { EASTING v }\nPOINTS {\n1 2\n3 4\n5 6\n}\n";
  const int before = dataset_count();
  int status = 0;
  std::string detail;
  EXPECT_EQ(import(scratch_.write("few.adf", text), "few", &status, &detail), nullptr);
  EXPECT_EQ(status, kMsgSurveyTooFewRecords);
  EXPECT_EQ(detail, "The survey file holds 3 point records, but the grid has 8 nodes. Nothing was imported.");
  EXPECT_EQ(dataset_count(), before);
}

TEST_F(SurveyGridExchange, EachImportReadsOnlyItsOwnRecordsValues) {
  // After a file of three values per record, a file of one: every record
  // carries its own values and no others.
  const std::string many = header(1, 1, 2, 0) + "POINT_FORMAT { EASTING a b c }\nPOINTS {\n1 2 3 4\n5 6 7 8\n}\n";
  const std::string one = header(1, 1, 2, 0) + "POINT_FORMAT { EASTING v }\nPOINTS {\n9 10\n11 12\n}\n";
  int status = 0;
  Dataset* first = import(scratch_.write("many.adf", many), "many", &status);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->nfields, 3 + 9);
  Dataset* in = import(scratch_.write("one.adf", one), "one", &status);
  ASSERT_EQ(status, kStatusSuccess);
  ASSERT_EQ(in->nfields, 1 + 9);
  EXPECT_EQ(in->fields[0]->get_value(in->fields[0], 0), 10.0);
  EXPECT_EQ(in->fields[0]->get_value(in->fields[0], 1), 12.0);
}

TEST_F(SurveyGridExchange, AttributesNamedLikeFieldsDescribeThem) {
  const std::string text = header(1, 1, 1, 0) +
                           "ATTRIBUTE Cu \"copper in ppm\"\nATTRIBUTE nodes_along_i \"a field's own text\"\n"
                           "POINT_FORMAT { EASTING Cu nodes_along_i }\nPOINTS {\n1 2 3\n}\n";
  int status = 0;
  std::string detail;
  Dataset* in = import(scratch_.write("d.adf", text), "d", &status, &detail);
  ASSERT_EQ(status, kStatusSuccess) << detail;
  EXPECT_STREQ(in->fields[0]->name, "Cu");
  EXPECT_STREQ(in->fields[0]->description, "copper in ppm");
  EXPECT_STREQ(in->fields[1]->description, "a field's own text");
  EXPECT_EQ(in->fields[1]->get_value(in->fields[1], 0), 3.0);
}

TEST_F(SurveyGridExchange, TheMemoryBudgetBoundsTheGrid) {
  ::setenv("QUANDOR_MEMORY_BUDGET", "1K", 1);
  std::string text = header(10, 10, 10, 0) + "POINT_FORMAT { EASTING }\nPOINTS {\n";
  for (int i = 0; i < 1000; ++i) text += "1\n";
  text += "}\n";
  int status = 0;
  EXPECT_EQ(import(scratch_.write("big.adf", text), "big", &status), nullptr);
  EXPECT_EQ(status, kStatusNoMemory);
  ::unsetenv("QUANDOR_MEMORY_BUDGET");
  ASSERT_NE(import(scratch_.write("big.adf", text), "big", &status), nullptr);
  EXPECT_EQ(status, kStatusSuccess);
}

TEST_F(SurveyGridExchange, WithoutAWorkspaceTheImportMakesOne) {
  VMset_workspace(nullptr, nullptr);
  int status = 0;
  Dataset* in = import(scratch_.write("w.adf", header(1, 1, 1, 0) + "POINT_FORMAT { EASTING }\nPOINTS {\n1\n}\n"),
                       "solo", &status);
  ASSERT_EQ(status, kStatusSuccess);
  Workspace* ws = nullptr;
  ASSERT_EQ(VMget_workspace(&ws, nullptr), kStatusSuccess);
  EXPECT_STREQ(ws->name, "solo");
  EXPECT_STREQ(in->name, "solo");
}

// ---- the export under failures ------------------------------------------------

TEST_F(SurveyGridExchange, AFailingExportLeavesThePreviousFileAndNoPartialOne) {
  const int n[3] = {4, 5, 6};
  Dataset* ds = make_dataset("grid", n, {{"a", "first"}, {"b b", ""}}, 21);
  const std::string path = scratch_.path("target.adf");
  const AdfExportOptions o = options_for(ds, path, 0, 0, 3, 0);
  ASSERT_EQ(ExportDatasetToAdf(ds, o, nullptr), kStatusSuccess);
  const std::string good = read_file(path);
  auto no_leftovers = [&] {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
      (void)e;
      ++files;
    }
    return files == 1;
  };
  for (const auto& [what, plan] :
       {std::pair<const char*, failtest::PlanFor>{"export, nth write call", failtest::nth_io_call(fail::kWrite)},
        {"export, disk full after n bytes", failtest::io_bytes(fail::kWrite, 1543)},
        {"export, nth allocation", failtest::nth_alloc()}}) {
    std::ofstream(path, std::ios::binary) << "previous";
    failtest::fail_each(
        what, plan,
        [&] {
          int status = 0;
          std::string detail;
          const int result = ExportDatasetToAdf(ds, o, &status, &detail);
          EXPECT_EQ(result, status);
          if (result != kStatusSuccess) {
            EXPECT_TRUE(result == kMsgSurveyNotWritable || result == kStatusNoMemory);
          }
          return result == kStatusSuccess;
        },
        [&](long long n_run, bool, bool ok) {
          const std::string now = read_file(path);
          if (ok) {
            EXPECT_TRUE(now == good) << what << " run " << n_run;
          } else {
            EXPECT_EQ(now, "previous") << what << " run " << n_run;
          }
          EXPECT_TRUE(no_leftovers()) << what << " run " << n_run;
          std::ofstream(path, std::ios::binary) << "previous";
        });
  }
}

}  // namespace

namespace {

TEST(SurveyExchangeTexts, TheFileWordsAreTheBundlesOwnWords) {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_exchange.qrs",
                                              *bundle, error))
      << error;
  quandor::res::set_current(std::move(bundle));
  const int ids[] = {28318, 28319, 28320, 28326, 28331, 28336, 28337, 28338, 28339, 28340, 28341, 28343, 28344, 28346};
  std::vector<std::string> with;
  for (int id : ids) with.push_back(SurveyExchangeText(id));
  quandor::res::set_current(nullptr);
  for (std::size_t i = 0; i < with.size(); ++i) {
    EXPECT_FALSE(with[i].empty()) << ids[i];
    EXPECT_EQ(SurveyExchangeText(ids[i]), with[i]) << ids[i];
  }
}

}  // namespace
