// Lattices at map coordinates keep the places of their nodes to a
// millionth of their size through every import, save and reopen, export,
// move, resample, extraction and conversion, on every kind of grid: a
// regular lattice, a curvilinear one, scattered points and a tetrahedral
// mesh, at the storage origin, at a UTM-like place and 1e7 ft out. The
// places are compared with the numbers written into the files, in double
// precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "analysis/ops/extract.h"
#include "analysis/ops/resample.h"
#include "analysis/ops/transform.h"
#include "exchange/ascii_exchange.h"
#include "exchange/ascii_reader.h"
#include "exchange/points/point_file.h"
#include "exchange/survey/grid_exchange.h"
#include "model/fem_mesh.h"
#include "model/placement.h"
#include "model/volume_file.h"
#include "model/volume_io.h"
#include "tests/model/core/model_fixture.h"
#include "tests/model/volume_file/volume_test_support.h"

namespace {

// Storage units per foot (the default working units).
constexpr double kFt = 100;

struct Place {
  const char* what;
  double x, y, z;  // ft
};
const Place kPlaces[] = {
    {"at the origin", 0, 0, 0}, {"at a UTM-like place", 500000.04, 4500000.04, 1000}, {"1e7 ft out", 1e7 + 0.04, 1e7, 1000}};

// The lattice of the report, 6 x 21 x 11 nodes 1 ft apart (I along z, J
// along y, K along x) from `p`; the curvilinear one leans a few hundredths
// of a foot per node, so that no node stands on a whole number.
struct Lattice {
  Place p;
  bool curvilinear;
  // Node (i, j, k) in storage units, as the file gives it.
  void node(int i, int j, int k, double out[3]) const {
    const double lean = curvilinear ? 0.01 : 0.0;
    out[0] = kFt * (p.x + k + lean * j);
    out[1] = kFt * (p.y + j + lean * k);
    out[2] = kFt * (p.z + i + lean * (j + k));
  }
  // The storage place of node n of a grid of these dims (d0 = 11, d1 = 21).
  void place(std::uint64_t n, double out[3]) const {
    node(static_cast<int>(n / 231), static_cast<int>(n / 11 % 21), static_cast<int>(n % 11), out);
  }
  std::string text() const {
    std::ostringstream o;
    o.precision(17);
    o << "QUVA_ASCII\nversion 5.10\ndataset \"lattice\" \"\" VOLUME\ndimensions 11 21 6\n";
    double lo[3], hi[3];
    node(0, 0, 0, lo);
    node(5, 20, 10, hi);
    if (!curvilinear) {
      o << "index_method DELTA DELTA DELTA\nbounding_vol " << lo[0] << ' ' << hi[0] << ' ' << lo[1] << ' ' << hi[1]
        << ' ' << lo[2] << ' ' << hi[2] << '\n';
    } else {
      o << "index_method IJK IJK IJK\nnum_dpoints 1386 1386 1386\n";
      for (int a = 0; a < 3; ++a) {
        o << "points_" << char('x' + a) << '\n';
        for (std::uint64_t n = 0; n < 1386; ++n) {
          double q[3];
          place(n, q);
          o << q[a] << ' ';
        }
        o << '\n';
      }
    }
    o << "attribute \"v\" \"\"\ndata_type FLOAT\ndata\n";
    for (int n = 0; n < 1386; ++n) o << (n % 17) * 0.5 << ' ';
    o << '\n';
    return o.str();
  }
};

// A millionth of the lattice's size (its largest side, 20 ft).
constexpr double kTolerance = 1e-6 * 20 * kFt;

// Every node of `grid` stands where `expected` says, to kTolerance.
void expect_places(const char* step, const Grid* grid, const std::function<void(std::uint64_t, double[3])>& expected,
                   const double shift[3] = nullptr) {
  SCOPED_TRACE(step);
  ASSERT_TRUE(grid);
  double worst = 0;
  for (std::uint64_t n = 0; n < static_cast<std::uint64_t>(grid->node_count); ++n) {
    double want[3], got[3];
    expected(n, want);
    VMgrid_node_place(grid, n, got);
    for (int a = 0; a < 3; ++a) worst = std::max(worst, std::fabs(got[a] - want[a] - (shift ? shift[a] : 0.0)));
  }
  EXPECT_LE(worst, kTolerance);
}

class MapPlacesTest : public ModelTest {
 protected:
  std::string file(const std::string& name) const { return scratch_.file(name); }
  static Dataset* current() {
    Dataset* d = nullptr;
    VMget_current_dataset(&d, nullptr);
    return d;
  }
  // The dataset the ASCII exchange text becomes through its volume file.
  Dataset* import_text(const std::string& text, const std::string& name) {
    std::ofstream(file(name + ".txt")) << text;
    int st = 0;
    EXPECT_EQ(AsciiImport(file(name + ".txt").c_str(), file(name + ".hdf").c_str(), &st), kStatusSuccess);
    EXPECT_EQ(LoadVolumeFile(file(name + ".hdf").c_str(), &st), kStatusSuccess);
    return current();
  }
  Dataset* reopen(Dataset* ds, const std::string& name) {
    int st = 0;
    EXPECT_EQ(WriteDatasetVolume(file(name).c_str(), ds, 1, 4, &st), kStatusSuccess);
    VMfree_dataset(ds);
    EXPECT_EQ(LoadVolumeFile(file(name).c_str(), &st), kStatusSuccess);
    return current();
  }
  volume_test::ScratchDir scratch_;
};

TEST_F(MapPlacesTest, RegularAndCurvilinearLatticesKeepTheirPlacesThroughFilesAndOperations) {
  for (const Place& p : kPlaces)
    for (const bool curvilinear : {false, true}) {
      SCOPED_TRACE(std::string(p.what) + (curvilinear ? ", curvilinear" : ", regular"));
      make_workspace();
      const Lattice lattice{p, curvilinear};
      const auto expected = [&lattice](std::uint64_t n, double out[3]) { lattice.place(n, out); };
      Dataset* ds = import_text(lattice.text(), "lattice");
      ASSERT_TRUE(ds);
      expect_places("imported", ds->grid, expected);
      // Saved and opened again.
      ds = reopen(ds, "saved.hdf");
      expect_places("reopened", ds->grid, expected);
      // Through the ASCII exchange: exported from the volume file and
      // imported again.
      AsciiExport(file("saved.hdf").c_str(), file("exported.txt").c_str());
      std::ifstream in(file("exported.txt"));
      const std::string exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      VMset_dataset_name(ds, "kept");  // the import brings the name "lattice" again
      Dataset* again = import_text(exported, "again");
      expect_places("through the ASCII exchange", again->grid, expected);
      VMfree_dataset(again);
      // Through a survey file.
      AdfExportOptions o;
      o.file_name = file("lattice.adf");
      o.slab_axis = 0;  // every slab along I
      o.first = 0;
      o.last = 5;
      o.grid_type = ds->type;
      o.attribute_count = 1;
      o.attribute_orders = {1};
      ASSERT_EQ(ExportDatasetToAdf(ds, o, nullptr), kStatusSuccess);
      AdfImportSettings s;
      s.file_name = o.file_name;
      s.dataset_name = "surveyed";
      ASSERT_EQ(ImportAdfDataset(&s, nullptr, nullptr), kStatusSuccess);
      expect_places("through a survey file", current()->grid, expected);
      VMfree_dataset(current());
      VMset_current_dataset(ds, nullptr);
      // Moved far and back with the move tool, and saved while moved.
      const CMoveUndoRecord far{kFt * (1e6 + 0.37), kFt * (-2.5e6 + 0.01), kFt * 12.34};
      const double d[3] = {far.dx, far.dy, far.dz};
      MoveSession move;
      ASSERT_TRUE(TakeTransformDataset(move, ds, CMoveUndoRecord{}));
      ApplyMove(move, far);
      expect_places("moved", ds->grid, expected, d);
      Dataset* moved = reopen(ds, "moved.hdf");
      expect_places("moved and reopened", moved->grid, expected, d);
      ASSERT_TRUE(TakeTransformDataset(move, moved, CMoveUndoRecord{}));
      ApplyMove(move, CMoveUndoRecord{-far.dx, -far.dy, -far.dz});
      expect_places("moved back", moved->grid, expected);
      ds = moved;
      // Resampled to nodes halfway between the nodes: the old nodes stand
      // where they stood, the new ones halfway between.
      ResampleSettings r;
      ASSERT_TRUE(SetResampleSource(r, ds));
      SetResampleMode(r, kResampleInsertNodes);
      for (int a = 0; a < 3; ++a) r.factor[a] = 1;
      UpdateResampleCounts(r);
      ASSERT_EQ(BuildResampledDataset("resampled", r), kStatusSuccess);
      expect_places("resampled", current()->grid, [&lattice](std::uint64_t n, double out[3]) {
        const int i = static_cast<int>(n / (21 * 41)), j = static_cast<int>(n / 21 % 41), k = static_cast<int>(n % 21);
        double a[3], b[3];
        lattice.node(i / 2, j / 2, k / 2, a);
        lattice.node((i + 1) / 2, (j + 1) / 2, (k + 1) / 2, b);
        for (int c = 0; c < 3; ++c) out[c] = 0.5 * (a[c] + b[c]);
      });
      VMfree_dataset(current());
      // A block extracted from it.
      SubVolumeRequest block;
      block.name = "block";
      block.first1 = 2, block.last1 = 7, block.first2 = 5, block.last2 = 9, block.first3 = 1, block.last3 = 4;
      ASSERT_EQ(ExtractSubVolume(ds, block), kStatusSuccess);
      expect_places("extracted", current()->grid, [&lattice](std::uint64_t n, double out[3]) {
        lattice.node(1 + static_cast<int>(n / 30), 5 + static_cast<int>(n / 6 % 5), 2 + static_cast<int>(n % 6), out);
      });
      VMfree_dataset(current());
      // Its tetrahedral mesh.
      FemMesh* mesh = nullptr;
      ASSERT_EQ(VMgrid_to_fem_mesh(&mesh, static_cast<const StructuredGrid*>(ds->grid)), kStatusSuccess);
      expect_places("its tetrahedral mesh", mesh, expected);
      VMfree_fem_mesh(mesh);
      int code = 0;
      VMset_workspace(nullptr, &code);
    }
}

// Scattered samples at map coordinates keep their places in a point
// dataset, to a millionth of the samples' extent.
TEST_F(MapPlacesTest, ScatteredPointsKeepTheirPlaces) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.what);
    make_workspace();
    std::ofstream out(file("samples.xyz"));
    out.precision(17);
    std::vector<double> written;
    for (int s = 0; s < 50; ++s) {
      const double q[3] = {p.x + 0.37 * s - 0.0071 * s * s, p.y + 0.011 * s * s, p.z + 0.13 * (s % 7)};
      out << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << s << '\n';
      for (double v : q) written.push_back(kFt * v);
    }
    out.close();
    const char* names[1] = {"v"};
    const int columns[1] = {1};
    int st = 0;
    ASSERT_EQ(ImportPointFiles(file("samples.xyz").c_str(), "samples", names, columns, 1, 1, &st), kStatusSuccess);
    const Grid* g = current()->grid;
    ASSERT_EQ(g->node_count, 50);
    double worst = 0;
    for (std::uint64_t n = 0; n < 50; ++n) {
      double got[3];
      VMgrid_node_place(g, n, got);
      for (int a = 0; a < 3; ++a) worst = std::max(worst, std::fabs(got[a] - written[3 * n + a]));
    }
    double box[6];
    VMgrid_storage_box(g, box);
    EXPECT_LE(worst, 1e-6 * std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4]}));
    int code = 0;
    VMset_workspace(nullptr, &code);
  }
}

// What a volume file holds of a lattice far out: readers that know no
// origin find the lattice where it is, as near as single precision comes
// (the format's matrix with the origin added); a lattice near the origin
// is written as it always was, without the origin's record.
TEST_F(MapPlacesTest, AVolumeFilePlacesAFarLatticeForReadersThatKnowNoOrigin) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.what);
    make_workspace();
    const Lattice lattice{p, true};
    Dataset* ds = import_text(lattice.text(), "lattice");
    ASSERT_TRUE(ds);
    int st = 0;
    ASSERT_EQ(WriteDatasetVolume(file("written.hdf").c_str(), ds, 1, 4, &st), kStatusSuccess);
    VflFile* f = nullptr;
    std::uint32_t vfl = 0;
    ASSERT_EQ(VFLopen(file("written.hdf").c_str(), kVflRead, &f, &vfl), 0);
    float transform[16], box[6];
    std::int32_t counts[3];
    ASSERT_EQ(VFLread_geometry_info(f, transform, box, counts, &vfl), 0);
    std::vector<float> xyz[3];
    for (int a = 0; a < 3; ++a) xyz[a].resize(static_cast<std::size_t>(counts[a]));
    ASSERT_EQ(VFLread_coordinates(f, xyz[0].data(), xyz[1].data(), xyz[2].data(), counts, &vfl), 0);
    double origin[3], matrix[16];
    EXPECT_EQ(VFLread_grid_origin(f, origin, matrix, &vfl), p.x == 0 ? 2 : 0);
    VFLclose(f, &vfl);
    for (std::uint64_t n = 0; n < 1386; ++n) {
      double want[3], got[3];
      lattice.place(n, want);
      const double local[3] = {xyz[0][n], xyz[1][n], xyz[2][n]};
      VMtransform_point(transform, local, got);
      for (int a = 0; a < 3; ++a) ASSERT_NEAR(got[a], want[a], std::ldexp(std::fabs(want[a]), -22) + kTolerance) << n;
    }
    int code = 0;
    VMset_workspace(nullptr, &code);
  }
}

// The origin's record is taken only beside the matrix it gives readers
// that know no origin: a file whose single-precision matrix another
// program changed since opens with that matrix (and the coordinates as
// they stand, the origin 0); a record with an origin that is no number
// is refused as damage.
TEST_F(MapPlacesTest, AVolumeFileTakesItsOriginOnlyBesideTheMatchingMatrix) {
  const std::uint32_t dims[3] = {2, 2, 2}, methods[3] = {0, 0, 0};
  const float box[6] = {0, 100, 0, 100, 0, 100};
  const std::int32_t counts[3] = {0, 0, 0};
  const double origin[3] = {1e9, 2e9, 1e5};
  const double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float placed[16];
  VMplace_file_transform(origin, matrix, placed);
  float changed[16];
  std::copy(placed, placed + 16, changed);
  changed[3] += 1024;  // moved by a program that knows no origin
  const double nan_origin[3] = {std::nan(""), 0, 0};
  struct Case {
    const char* what;
    const float* transform;
    const double* origin;
    int status;
    double origin_taken;  // x of the grid's origin
    float x;              // the matrix's x translation
  } cases[] = {{"matching", placed, origin, kStatusSuccess, 1e9, 0.0f},
               {"changed since", changed, origin, kStatusSuccess, 0.0, changed[3]},
               {"no number", placed, nan_origin, kStatusVolumeGeometryReadFailed, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_workspace();
    const std::string path = file("crafted.hdf");
    VflFile* f = nullptr;
    std::uint32_t vfl = 0;
    ASSERT_EQ(VFLopen(path.c_str(), kVflCreate, &f, &vfl), 0);
    ASSERT_EQ(VFLcreate_object(f, "crafted", "", kVflVolume, &vfl), 0);
    ASSERT_EQ(VFLwrite_grid_geometry(f, dims, methods, box, c.transform, counts, nullptr, nullptr, nullptr, &vfl), 0);
    ASSERT_EQ(VFLwrite_grid_origin(f, c.origin, matrix, &vfl), 0);
    VFLclose(f, &vfl);
    int st = 0;
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &st), c.status);
    if (c.status == kStatusSuccess) {
      const Grid* g = current()->grid;
      EXPECT_EQ(g->origin[0], c.origin_taken);
      EXPECT_EQ(g->matrix[3], c.x);
    }
    int code = 0;
    VMset_workspace(nullptr, &code);
  }
}


// A lattice given near the origin and moved to a map place by its
// transform (500000.3, 4500000.7) lands exactly where the same places
// given as coordinates land (the fuzz campaign's file and its control):
// what the transform's floats cannot hold goes into the grid's shift. An
// ASCII export of it and its import again keep every place.
TEST_F(MapPlacesTest, AFarTransformLandsExactlyAsTheSamePlacesGivenAsCoordinates) {
  const std::string data = std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/data/";
  auto text_of = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // The control's places, taken before its dataset goes (both datasets
  // have one name).
  Dataset* control = import_text(text_of(data + "ascii-far-transform-rounded.control.txt"), "control");
  ASSERT_TRUE(control && control->grid);
  ASSERT_EQ(control->grid->node_count, 12);
  double there[12][3], control_box[6];
  for (std::uint64_t n = 0; n < 12; ++n) VMgrid_node_place(control->grid, n, there[n]);
  VMgrid_storage_box(control->grid, control_box);
  VMfree_dataset(control);
  Dataset* moved = import_text(text_of(data + "ascii-far-transform-rounded.txt"), "moved");
  ASSERT_TRUE(moved && moved->grid);
  // The places the control's coordinates give: x 500000.3 to 500100.3,
  // y 4500000.7 to 4500100.7, z 0 to 100.
  const double written_box[6] = {500000.3, 500100.3, 4500000.7, 4500100.7, 0, 100};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(control_box[i], written_box[i], 1e-9) << i;
  auto expect_landed = [&](const char* step, const Grid* grid) {
    SCOPED_TRACE(step);
    ASSERT_EQ(grid->node_count, 12);
    for (std::uint64_t n = 0; n < 12; ++n) {
      double got[3];
      VMgrid_node_place(grid, n, got);
      for (int a = 0; a < 3; ++a) EXPECT_EQ(got[a], there[n][a]) << "node " << n << " axis " << a;
    }
    double box[6];
    VMgrid_storage_box(grid, box);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], control_box[i]) << i;
  };
  expect_landed("imported", moved->grid);
  int st = 0;
  EXPECT_EQ(WriteDatasetVolume(file("moved-again.hdf").c_str(), moved, 1, 4, &st), kStatusSuccess);
  AsciiExport(file("moved-again.hdf").c_str(), file("moved-again.txt").c_str());
  VMfree_dataset(moved);
  moved = import_text(text_of(file("moved-again.txt")), "moved-again-in");
  ASSERT_TRUE(moved && moved->grid);
  expect_landed("exported and imported again", moved->grid);
}

}  // namespace
