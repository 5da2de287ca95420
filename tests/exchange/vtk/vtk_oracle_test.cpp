// VTK files against VTK itself (python3-vtk9 through vtk_oracle.py): VTK
// reads what we write with the same dimensions, positions and values, we
// read what VTK writes in every encoding it has, and a file VTK wrote comes
// back out of a dataset made from it as VTK wrote it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/points/point_file.h"
#include "exchange/vtk/vtk_dataset.h"
#include "exchange/vtk/vtk_file.h"
#include "model/status_codes.h"
#include "tests/exchange/vtk/vtk_test_support.h"

namespace {

using vtk_test::Kind;

// What VTK read from a file (vtk_oracle.py dump).
struct Dump {
  // VTK's class name for the data it read, such as vtkPolyData, which the write test compares with
  // its own table.
  std::string form;
  std::vector<long> dims;
  // The points lie flat, three numbers to a node, so node i starts at points[3 * i]. A vector
  // whose line was not printed stays empty, which is why the tests check sizes before they index.
  std::vector<double> origin, spacing, direction, points;
  // Minus one stands for a count that was not printed, so a file VTK could not read fails the
  // comparison instead of passing as an empty one.
  long npoints = -1, ncells = -1;
  std::vector<std::vector<long>> cells;  // type, ids...
  bool normals = false;
  struct Array {
    std::string type;
    int components = 0;
    // The bytes in memory order, two lowercase digits each, in the form Hex() makes, so that a
    // string comparison is a comparison bit for bit and also holds for NaN.
    std::string hex;
  };
  std::map<std::string, Array> arrays;
};

// What VTK read from each of `paths`, in one run of the peer.
std::map<std::string, Dump> DumpsOf(const std::vector<std::string>& paths) {
  // Oracle() ends in a space, so the peer's command word joins on directly.
  std::string command = vtk_test::Oracle() + "dump";
  for (const std::string& p : paths) command += " '" + p + "'";
  std::map<std::string, Dump> dumps;
  std::istringstream in(vtk_test::Run(command + " 2>&1"));
  std::string line;
  // Points into the map. A std::map does not move its entries on insertion, so the pointer stays
  // good while other files are added.
  Dump* at = nullptr;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string key;
    w >> key;
    if (key == "FILE") {
      std::string path;
      w >> path;
      // The entry exists from here on, so a file with no further lines keeps the defaults, with
      // npoints at -1.
      at = &dumps[path];
      continue;
    }
    // Lines before the first FILE belong to no file. Standard error is merged into this output, so
    // such lines can be messages.
    if (!at) continue;
    Dump& d = *at;
    // Appends until the line ends, so the POINT lines of a file pile up in one flat vector.
    auto reals = [&w](std::vector<double>& out) {
      double v;
      while (w >> v) out.push_back(v);
    };
    // A key that matches none of the branches is ignored, which lets messages between the data
    // lines pass without harm.
    if (key == "FORM") w >> d.form;
    else if (key == "DIMS") { long v; while (w >> v) d.dims.push_back(v); }
    else if (key == "ORIGIN") reals(d.origin);
    else if (key == "SPACING") reals(d.spacing);
    else if (key == "DIRECTION") reals(d.direction);
    else if (key == "NPOINTS") w >> d.npoints;
    else if (key == "POINT") reals(d.points);
    else if (key == "NCELLS") w >> d.ncells;
    else if (key == "CELL") { std::vector<long> c; long v; while (w >> v) c.push_back(v); d.cells.push_back(c); }
    else if (key == "NORMALS") { int v = 0; w >> v; d.normals = v != 0; }
    else if (key == "ARRAY") {
      // The parts are split at white space, so the type has to be one word: an unsigned char array
      // is compared as "unsigned_char" below. A second array of the same name would replace the
      // first.
      std::string name;
      Dump::Array a;
      w >> name >> a.type >> a.components >> a.hex;
      d.arrays[name] = a;
    }
  }
  return dumps;
}

// A path missing from the peer's output gives a default Dump, so the caller's check of npoints or
// of a vector's size fails.
Dump DumpOf(const std::string& path) { return DumpsOf({path})[path]; }

// The high half of a byte comes first: 0x3f becomes "3f". The bytes are taken in memory order, so
// a number's text depends on the machine's byte order.
std::string Hex(const void* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned b = static_cast<const unsigned char*>(p)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class VtkOracleTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // A skip in SetUp also keeps the test body from running, so no test here has to ask for the
    // peer itself.
    if (!vtk_test::PeerPresent()) GTEST_SKIP() << "python3-vtk9 is not installed";
  }
};

// Takes each kind of dataset through our writer and VTK's reader, then compares form, positions,
// cells and arrays with the dataset still in memory.
TEST_F(VtkOracleTest, VtkReadsWhatWeWrite) {
  vtk_test::TempDir dir;
  for (const Kind kind : {Kind::kImage, Kind::kFarImage, Kind::kTurnedImage, Kind::kCurvilinear, Kind::kPoints,
                          Kind::kSurface, Kind::kMesh}) {
    SCOPED_TRACE(vtk_test::KindName(kind));
    reset();
    make_workspace();
    Dataset* ds = vtk_test::MakeDataset(kind);
    VtkForm form;
    // The form picks both the file's extension and the class name expected of VTK.
    ASSERT_TRUE(VtkFormOf(ds, &form));
    const std::string path = dir / (std::string(vtk_test::KindName(kind)) + VtkFormExtension(form));
    ASSERT_TRUE(VtkWriteDataset(ds, path).ok());
    const Dump d = DumpOf(path);
    const int n = ds->grid->node_count;
    // Fatal, because the loops below index the dump by n; a file VTK failed to read stops here
    // with -1.
    ASSERT_EQ(d.npoints, n) << d.form;
    // The order has to follow the values of VtkForm, since the form is cast to an index into this
    // table.
    static const char* kForms[] = {"vtkImageData", "vtkStructuredGrid", "vtkPolyData", "vtkUnstructuredGrid"};
    EXPECT_EQ(d.form, kForms[static_cast<int>(form)]);
    if (ds->grid->type == kGridStructured) {
      const auto* g = static_cast<const StructuredGrid*>(ds->grid);
      ASSERT_EQ(d.dims.size(), 3u);
      for (int a = 0; a < 3; ++a) EXPECT_EQ(d.dims[static_cast<std::size_t>(a)], static_cast<long>(g->dims[a]));
    }
    // Every node where the user sees it (working units), to 1e-6 of the size.
    const double size = vtk_test::WorkingSize(ds);
    ASSERT_EQ(d.points.size(), 3u * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      double p[3];
      vtk_test::WorkingPlace(ds->grid, static_cast<std::uint64_t>(i), p);
      // For the far kinds this tolerance is much finer than a float can hold: near 6123456 floats
      // are 0.5 apart, while a side of 40 allows only 0.00004. Positions cut to float on the way
      // would fail.
      for (int a = 0; a < 3; ++a) ASSERT_NEAR(d.points[3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(a)], p[a], 1e-6 * size) << i;
    }
    if (kind == Kind::kMesh) {
      const auto* m = static_cast<const FemMesh*>(ds->grid);
      ASSERT_EQ(d.ncells, m->element_count);
      for (int e = 0; e < m->element_count; ++e) {
        // The cell's type stands at index 0 and its node numbers follow, so four nodes make five
        // entries. Type 10 is VTK's tetrahedron, and the order of the nodes has to match as well.
        const std::vector<long>& c = d.cells[static_cast<std::size_t>(e)];
        ASSERT_EQ(c.size(), 5u);
        EXPECT_EQ(c[0], 10);
        for (int q = 0; q < 4; ++q) EXPECT_EQ(c[1 + static_cast<std::size_t>(q)], m->elements[4 * e + q]);
      }
    }
    // Each point needs a cell of its own in the file; the surface below has the two triangles
    // MakeDataset gave it.
    if (kind == Kind::kPoints) EXPECT_EQ(d.ncells, n);
    if (kind == Kind::kSurface) EXPECT_EQ(d.ncells, 2);
    // The values bit for bit: the stored ones, empty float nodes as NaN.
    const Field* poro = nullptr;
    const Field* facies = nullptr;
    for (int s = 0; s < ds->nfields; ++s) {
      const Field* f = ds->fields[s];
      // Coordinate fields are not looked up among the arrays, since the positions were compared
      // above.
      if (!f || (f->flags & kFieldCoordinate)) continue;
      ASSERT_TRUE(d.arrays.count(f->name)) << f->name;
      const Dump::Array& a = d.arrays.at(f->name);
      EXPECT_EQ(a.components, f->order) << f->name;
      if (std::strcmp(f->name, "porosity") == 0) poro = f;
      if (std::strcmp(f->name, "facies") == 0) facies = f;
      // Porosity is left out because its void value goes out as NaN, so its bytes differ from the
      // stored ones. Facies keeps its -1 in the file and is compared as stored.
      if (std::strcmp(f->name, "porosity") != 0) EXPECT_EQ(a.hex, Hex(f->values, f->value_bytes)) << f->name;
    }
    ASSERT_TRUE(poro && facies);
    EXPECT_EQ(d.arrays.at("porosity").type, "float");
    EXPECT_EQ(d.arrays.at("facies").type, "short");
    EXPECT_EQ(d.arrays.at("gradient").type, "double");
    EXPECT_EQ(d.arrays.at("code").type, "unsigned_char");
    // Starts as a copy of the stored floats. Node 1 already holds NaN from AddFields, so only node
    // 2 with its -999 has to be changed.
    std::vector<float> expected(static_cast<const float*>(poro->values), static_cast<const float*>(poro->values) + n);
    expected[2] = std::numeric_limits<float>::quiet_NaN();  // the void value
    EXPECT_EQ(d.arrays.at("porosity").hex, Hex(expected.data(), expected.size() * 4));
    // The integer field's empty nodes in its mask.
    std::vector<unsigned char> valid(static_cast<std::size_t>(n), 1);
    // AddFields puts the void value -1 at these two nodes. Its fill formula gives -1 by itself
    // first at i = 127 (127 * 37 % 200 - 100), beyond the 60 nodes of the grids built here, so the
    // other nodes stay valid.
    valid[0] = valid[3] = 0;
    ASSERT_TRUE(d.arrays.count("facies_valid"));
    EXPECT_EQ(d.arrays.at("facies_valid").hex, Hex(valid.data(), valid.size()));
  }
}

struct Written {
  const char* form;
  const char* ext;
};
// The form words go to the peer as they stand, and each goes with the extension of its file type.
constexpr Written kForms[] = {{"image", "vti"}, {"structured", "vts"}, {"poly", "vtp"}, {"unstructured", "vtu"}};
// Command words for the peer. Eight encodings of four forms make 32 files.
constexpr const char* kEncodings[] = {"ascii", "base64", "raw", "appended-base64", "zlib", "base64-zlib",
                                      "bigendian", "uint32"};

// The peer runs twice in all, once to write the 32 files and once to dump them, so Python and VTK
// are not started for each file. Our reader's result is then compared with VTK's own reading of
// the same file.
TEST_F(VtkOracleTest, WeReadWhatVtkWritesInEveryEncoding) {
  vtk_test::TempDir dir;
  std::string command = vtk_test::Oracle() + "write";
  std::vector<std::string> paths;
  for (const Written& w : kForms)
    for (const char* encoding : kEncodings) {
      paths.push_back(dir / (std::string(w.form) + "-" + encoding + "." + w.ext));
      command += std::string(" ") + w.form + " " + encoding + " '" + paths.back() + "' far";
    }
  int status = 0;
  vtk_test::Run(command, &status);
  ASSERT_EQ(status, 0);
  const std::map<std::string, Dump> dumps = DumpsOf(paths);
  // Walks paths in step with the loops, which therefore have to nest in the same order as those
  // that filled it.
  std::size_t at = 0;
  for (const Written& w : kForms)
    for (const char* encoding : kEncodings) {
      SCOPED_TRACE(std::string(w.form) + " " + encoding);
      const std::string path = paths[at++];
      // Checked first because at() on the next line throws for a missing key.
      ASSERT_TRUE(dumps.count(path));
      const Dump& d = dumps.at(path);
      VtkData data;
      const VtkStatus s = VtkReadFile(path, data);
      ASSERT_TRUE(s.ok()) << s.code << " " << s.message;
      ASSERT_EQ(static_cast<long>(data.point_count()), d.npoints);
      // Image data is placed by origin, spacing and node counts; the other forms carry a list of
      // points. Both are compared without a tolerance, as both readers start from the same stored
      // numbers.
      if (data.form == VtkForm::kImageData) {
        for (int a = 0; a < 3; ++a) {
          EXPECT_EQ(data.origin[a], d.origin[static_cast<std::size_t>(a)]);
          EXPECT_EQ(data.spacing[a], d.spacing[static_cast<std::size_t>(a)]);
          EXPECT_EQ(static_cast<long>(data.extent_points(a)), d.dims[static_cast<std::size_t>(a)]);
        }
      } else {
        ASSERT_EQ(data.points.size(), d.points.size());
        for (std::size_t i = 0; i < data.points.size(); ++i) EXPECT_EQ(data.points[i], d.points[i]) << i;
      }
      if (data.form == VtkForm::kUnstructuredGrid) {
        ASSERT_EQ(static_cast<long>(data.cells.count()), d.ncells);
        // Four nodes to a cell, so cell c starts at 4 * c in our flat list. In the dump index 0 is
        // the type, hence the 1 + q.
        for (std::size_t c = 0; c < data.cells.count(); ++c)
          for (std::size_t q = 0; q < 4; ++q) EXPECT_EQ(data.cells.connectivity[4 * c + q], d.cells[c][1 + q]);
      }
      if (data.form == VtkForm::kPolyData) EXPECT_EQ(static_cast<long>(data.verts.count()), d.ncells);
      // Equal counts together with the lookup by name below show that no array was lost and none
      // was added.
      ASSERT_EQ(data.point_data.size(), d.arrays.size());
      for (const VtkArray& a : data.point_data) {
        ASSERT_TRUE(d.arrays.count(a.name)) << a.name;
        // Compares bytes in memory, so for the big-endian file it holds only if our reader brought
        // the values into the same byte order as VTK did.
        EXPECT_EQ(Hex(a.bytes.data(), a.bytes.size()), d.arrays.at(a.name).hex) << a.name;
        EXPECT_EQ(a.components, d.arrays.at(a.name).components);
      }
    }
}

// Twelve files, four forms at three places, go from VTK into a dataset and out again. The peer
// writes them all in one run and judges all the pairs in another.
TEST_F(VtkOracleTest, AFileVtkWroteComesBackOutAsVtkWroteIt) {
  vtk_test::TempDir dir;
  std::string write = vtk_test::Oracle() + "write";
  std::string same = vtk_test::Oracle() + "same 1e-6";
  // Keeps the order of the pairs in the command, so that each verdict line can be matched to its
  // case.
  std::vector<std::string> cases;
  for (const Written& w : kForms)
    for (const char* where : {"near", "far", "map"}) {
      const std::string in = dir / (std::string(w.form) + where + "." + w.ext);
      write += std::string(" ") + w.form + " raw '" + in + "' " + where;
      // The slash binds tighter than the plus, so the whole output path is built before it is
      // joined to the command.
      same += " '" + in + "' '" + dir / (std::string(w.form) + where + "-out." + w.ext) + "'";
      cases.push_back(std::string(w.form) + " " + where);
    }
  int status = 0;
  vtk_test::Run(write, &status);
  ASSERT_EQ(status, 0);
  for (const Written& w : kForms)
    for (const char* where : {"near", "far", "map"}) {
      SCOPED_TRACE(std::string(w.form) + " " + where);
      reset();
      make_workspace();
      const std::string in = dir / (std::string(w.form) + where + "." + w.ext);
      const std::string out = dir / (std::string(w.form) + where + "-out." + w.ext);
      Dataset* ds = nullptr;
      const VtkStatus r = VtkImportDataset(in, &ds);
      ASSERT_TRUE(r.ok()) << r.code << " " << r.message;
      // An image has to come in as a grid of regular steps, not as one with a stored place for
      // each node.
      if (std::string(w.form) == "image") EXPECT_EQ(static_cast<const StructuredGrid*>(ds->grid)->methods[0], kIndexDelta);
      ASSERT_TRUE(VtkWriteDataset(ds, out).ok());
    }
  // Dimensions, cells and values exact, positions (feet in the file,
  // hundredths of a foot in the dataset, feet again) to 1e-6 of the size.
  std::istringstream verdicts(vtk_test::Run(same + " 2>&1"));
  std::string line;
  for (const std::string& c : cases) {
    // One line per pair; running out of lines means the peer stopped early, and the case named is
    // the first without a verdict.
    ASSERT_TRUE(std::getline(verdicts, line)) << c;
    EXPECT_EQ(line, "SAME") << c;
  }
}

TEST_F(VtkOracleTest, AModelAtMapCoordinatesOpensWhereItsSamplesAre) {
  // Dome-like samples at map coordinates in feet (a sample file as users
  // have them), imported: the dataset holds hundredths of a foot. Its
  // polydata and the image data of a lattice spanning the samples (what
  // gridding them makes) hold the samples' feet.
  vtk_test::TempDir dir;
  make_workspace();
  // The x steps are uneven (323.75 and 299.75), and z runs downwards, so its lowest value is the
  // last one.
  const double xs[3] = {511776.5, 512100.25, 512400.0}, ys[2] = {6100800.0, 6101200.5}, zs[3] = {0.0, -20.0, -40.0};
  std::vector<double> feet;
  {
    // The stream has a block of its own, which closes the file before the import reads it.
    std::ofstream out(dir / "dome.xyz");
    // Seventeen digits bring a double back exactly. With the default six, 6101200.5 would be
    // written as 6.1012e+06.
    out.precision(17);
    out << "* X Y Z porosity\n";
    for (double z : zs)
      for (double y : ys)
        for (double x : xs) {
          out << x << ' ' << y << ' ' << z << ' ' << 0.25 + z / 400.0 << '\n';
          // Filled in the order of the file's rows, x fastest, so that node n of the import can be
          // compared with feet[3 * n].
          feet.insert(feet.end(), {x, y, z});
        }
  }
  const char* names[1] = {"porosity"};
  const int columns[1] = {1};
  int st = 0;
  ASSERT_EQ(ImportPointFiles((dir / "dome.xyz").c_str(), "dome", names, columns, 1, 1, &st), kStatusSuccess);
  Dataset* samples = nullptr;
  ASSERT_EQ(VMget_current_dataset(&samples, &st), kStatusSuccess);
  const int count = samples->grid->node_count;
  ASSERT_EQ(count, 18);
  double low[3], high[3];
  for (int n = 0; n < count; ++n) {
    double p[3];
    VMgrid_node_place(samples->grid, static_cast<std::uint64_t>(n), p);
    for (int a = 0; a < 3; ++a) {
      // Hundredths of a foot: z = -20 becomes -2000. The tolerance is a millionth of the widest
      // side, 623.5 feet or 62350 hundredths.
      EXPECT_NEAR(p[a], 100.0 * feet[3 * static_cast<std::size_t>(n) + static_cast<std::size_t>(a)], 1e-6 * 62350.0);
      low[a] = n == 0 ? p[a] : std::min(low[a], p[a]);
      high[a] = n == 0 ? p[a] : std::max(high[a], p[a]);
    }
  }
  // The lattice: 4 x 3 x 5 nodes over the samples' storage box.
  const unsigned dims[3] = {4, 3, 5};
  float box[6];
  for (int a = 0; a < 3; ++a) {
    // The box starts at zero and the offset goes into the grid's origin, because the box holds
    // floats: near 610080000 they are 64 apart, while the sides of at most 62350 fit well.
    box[2 * a] = 0.0f;
    box[2 * a + 1] = static_cast<float>(high[a] - low[a]);
  }
  const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
  StructuredGrid* g = nullptr;
  ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  // The origin is set directly on the grid, so the combined matrix has to be computed after it.
  std::copy(low, low + 3, g->origin);
  VMcompute_combined_matrix(g);
  Dataset* model = nullptr;
  ASSERT_EQ(VMcreate_dataset(&model, "model", nullptr, kGridStructured, g, 13, 0), kStatusSuccess);
  // Fills slots 0 to 3, which is why the coordinates start at slot 4.
  vtk_test::AddFields(model, 0);
  ASSERT_EQ(VMadd_coordinate_fields_at(model, 4), kStatusSuccess);

  const std::string vtp = dir / "dome.vtp", vti = dir / "model.vti";
  ASSERT_TRUE(VtkWriteDataset(samples, vtp).ok());
  ASSERT_TRUE(VtkWriteDataset(model, vti).ok());
  std::map<std::string, Dump> dumps = DumpsOf({vtp, vti});
  const double size = 623.5;  // the samples' widest side in feet
  const Dump& p = dumps[vtp];
  ASSERT_EQ(p.points.size(), feet.size());
  for (std::size_t i = 0; i < feet.size(); ++i) EXPECT_NEAR(p.points[i], feet[i], 1e-6 * size) << i;
  const Dump& m = dumps[vti];
  // The lattice's lowest corner, so z takes the last sample level, -40.
  const double origin[3] = {xs[0], ys[0], zs[2]};
  // One step fewer than nodes on each axis: 4, 3 and 5 nodes give about 207.83, 200.25 and 10
  // feet.
  const double spacing[3] = {(xs[2] - xs[0]) / 3, (ys[1] - ys[0]) / 2, (zs[0] - zs[2]) / 4};
  ASSERT_EQ(m.origin.size(), 3u);
  ASSERT_EQ(m.spacing.size(), 3u);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(m.origin[static_cast<std::size_t>(a)], origin[a], 1e-6 * size) << a;
    EXPECT_NEAR(m.spacing[static_cast<std::size_t>(a)], spacing[a], 1e-6 * size) << a;
  }
  ASSERT_EQ(m.points.size(), 3u * 60u);
  for (std::size_t n = 0; n < 60; ++n) {
    // Takes the node number apart with x fastest: node 30 is (2, 1, 2), as 2 + 4 * 1 + 12 * 2 =
    // 30.
    const double ijk[3] = {static_cast<double>(n % 4), static_cast<double>(n / 4 % 3), static_cast<double>(n / 12)};
    for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(m.points[3 * n + a], origin[a] + ijk[a] * spacing[a], 1e-6 * size) << n;
  }
}

TEST_F(VtkOracleTest, AGridVtkWroteAtMapCoordinatesIsProbedThere) {
  // VTK's image data with its origin at (512000, 6100000, -200) feet and
  // steps (10, 20, 5) (vtk_oracle.py known "map"): every node is where the
  // file says, in the places the user sees, and is written back there.
  vtk_test::TempDir dir;
  make_workspace();
  const std::string in = dir / "map.vti", out = dir / "map-out.vti";
  int status = 0;
  vtk_test::Run(vtk_test::Oracle() + "write image raw '" + in + "' map", &status);
  ASSERT_EQ(status, 0);
  Dataset* ds = nullptr;
  const VtkStatus r = VtkImportDataset(in, &ds);
  ASSERT_TRUE(r.ok()) << r.code << " " << r.message;
  // 4 x 3 x 2 nodes, the shape the index arithmetic below relies on.
  ASSERT_EQ(ds->grid->node_count, 24);
  const double w0[3] = {512000.0, 6100000.0, -200.0}, step[3] = {10.0, 20.0, 5.0};
  // The widest side in feet: the sides are 3 * 10, 2 * 20 and 1 * 5. It allows an error of 0.00004
  // feet.
  const double size = 40.0;
  for (std::uint64_t n = 0; n < 24; ++n) {
    // The last node, 23, is (3, 2, 1) and so stands at (512030, 6100040, -195).
    const double ijk[3] = {static_cast<double>(n % 4), static_cast<double>(n / 4 % 3), static_cast<double>(n / 12)};
    double w[3];
    vtk_test::WorkingPlace(ds->grid, n, w);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(w[a], w0[a] + ijk[a] * step[a], 1e-6 * size) << n;
  }
  ASSERT_TRUE(VtkWriteDataset(ds, out).ok());
  const Dump d = DumpOf(out);
  ASSERT_EQ(d.origin.size(), 3u);
  for (std::size_t a = 0; a < 3; ++a) {
    EXPECT_NEAR(d.origin[a], w0[a], 1e-6 * size) << a;
    EXPECT_NEAR(d.spacing[a], step[a], 1e-6 * size) << a;
  }
}

}  // namespace
