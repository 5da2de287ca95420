// VTK XML files without the peer: every kind of dataset written and read
// back, and the broken and hostile files the reader refuses with the
// reason and the place, making nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/vtk/vtk_dataset.h"
#include "exchange/vtk/vtk_file.h"
#include "model/status_codes.h"
#include "tests/exchange/vtk/vtk_test_support.h"

namespace {

using vtk_test::Kind;

// Takes datasets through VTK XML and back, by file or in memory, and compares node places, field
// values, and the status code and arguments of each refusal. A dataset becomes a VtkData, then
// bytes, and the reverse path parses bytes into a VtkData before a dataset is made of it. Tests
// that build datasets need make_workspace first, and those that loop over units or kinds call
// reset before it. The refusal tests take an intact file or a small handwritten one and spoil one
// thing in it. The last test needs no workspace, only the seed files in the source tree.
class VtkFilesTest : public ModelTest {};

// Gives 0 when no workspace can be had, so a caller can compare counts before and after a read
// without touching a null pointer.
int DatasetCount() {
  Workspace* ws = nullptr;
  int code = 0;
  return VMget_workspace(&ws, &code) == kStatusSuccess && ws ? ws->ndatasets : 0;
}

// Slots may be null and are skipped. The first field of that name wins, and a null result is also
// an answer: the mask check below relies on it.
Field* FindField(Dataset* ds, const char* name) {
  for (int s = 0; s < ds->nfields; ++s)
    if (ds->fields[s] && std::strcmp(ds->fields[s]->name, name) == 0) return ds->fields[s];
  return nullptr;
}

TEST_F(VtkFilesTest, EveryKindReadsBackWhereItStoodWithItsValues) {
  vtk_test::TempDir dir;
  for (const Kind kind : {Kind::kImage, Kind::kFarImage, Kind::kTurnedImage, Kind::kCurvilinear, Kind::kPoints,
                          Kind::kSurface, Kind::kMesh}) {
    SCOPED_TRACE(vtk_test::KindName(kind));
    reset();
    make_workspace();
    Dataset* ds = vtk_test::MakeDataset(kind);
    ASSERT_NE(ds, nullptr);
    VtkForm form;
    ASSERT_TRUE(VtkFormOf(ds, &form));
    if (kind == Kind::kSurface) {
      // Polydata of triangles is read back as the points it has.
      VtkData d;
      ASSERT_TRUE(VtkDatasetToData(ds, form, d).ok());
      EXPECT_EQ(d.polys.count(), 2u);
      // The comparisons below need the same grid type on both sides, which a surface does not
      // give, so it ends with the converted data.
      continue;
    }
    // The writer gets only a path and refuses an extension that does not suit the dataset, so the
    // extension is taken from the form found above.
    const std::string path = dir / (std::string("file_") + vtk_test::KindName(kind) + VtkFormExtension(form));
    const VtkStatus w = VtkWriteDataset(ds, path);
    ASSERT_TRUE(w.ok()) << w.code;
    // Counted after the source dataset is made, so the import alone must account for the one
    // dataset added.
    const int before = DatasetCount();
    Dataset* back = nullptr;
    const VtkStatus r = VtkImportDataset(path, &back);
    ASSERT_TRUE(r.ok()) << r.code << " " << r.message;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DatasetCount(), before + 1);
    EXPECT_EQ(back->grid->type, ds->grid->type);
    // Fatal on a mismatch, because the loops below index both grids up to the source's node count.
    ASSERT_EQ(back->grid->node_count, ds->grid->node_count);
    if (ds->grid->type == kGridStructured) {
      const auto* a = static_cast<const StructuredGrid*>(ds->grid);
      const auto* b = static_cast<const StructuredGrid*>(back->grid);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(a->dims[i], b->dims[i]);
      // Image data must come back as a regular lattice, not merely as points that happen to be
      // evenly spaced.
      if (form == VtkForm::kImageData) EXPECT_EQ(b->methods[0], kIndexDelta);
    }
    if (ds->grid->type == kGridFemMesh) {
      const auto* a = static_cast<const FemMesh*>(ds->grid);
      const auto* b = static_cast<const FemMesh*>(back->grid);
      ASSERT_EQ(a->element_count, b->element_count);
      // Compared as 16 bytes an element, so the order of the nodes within each tetrahedron has to
      // survive, not just the set of them. The element counts are asserted equal first, which
      // keeps the comparison inside both arrays.
      EXPECT_EQ(0, std::memcmp(a->elements, b->elements, 16 * static_cast<std::size_t>(a->element_count)));
      EXPECT_EQ(a->boundary_count, b->boundary_count);
    }
    // Tolerances scale with the dataset, so one factor of 1e-6 serves small grids and those far
    // from the origin alike.
    const double size = vtk_test::DatasetSize(ds);
    for (int n = 0; n < ds->grid->node_count; ++n) {
      double p[3], q[3];
      VMgrid_node_place(ds->grid, static_cast<std::uint64_t>(n), p);
      VMgrid_node_place(back->grid, static_cast<std::uint64_t>(n), q);
      for (int a = 0; a < 3; ++a) ASSERT_NEAR(p[a], q[a], 1e-6 * size) << "node " << n;
    }
    for (const char* name : {"porosity", "facies", "gradient", "code"}) {
      SCOPED_TRACE(name);
      const Field* f = FindField(ds, name);
      const Field* g = FindField(back, name);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->number_type, f->number_type);
      EXPECT_EQ(g->order, f->order);
      // The index runs over order x count values: a field of order 3 with 10 nodes is compared at
      // 30 places.
      for (std::size_t e = 0; e < static_cast<std::size_t>(f->order * f->count); ++e) {
        const double u = f->get_value(f, e), v = g->get_value(g, e);
        // Emptiness is judged for each value by its own field, since the two fields need not mark
        // an empty node with the same number. Values that are not empty must match exactly.
        if (vtk_test::Empty(f, u))
          EXPECT_TRUE(vtk_test::Empty(g, v)) << e;
        else
          EXPECT_EQ(u, v) << e;
      }
    }
    // An integer field's empty nodes come back with its void value; its
    // mask makes no field.
    EXPECT_TRUE(FindField(back, "facies")->flags & kFieldVoid);
    EXPECT_EQ(FindField(back, "facies")->void_value, -1.0);
    EXPECT_EQ(FindField(back, "facies_valid"), nullptr);
    // Compared by pointer, so the current field has to be the new dataset's own porosity and not
    // the source's.
    EXPECT_EQ(back->current_field, FindField(back, "porosity"));
  }
}

TEST_F(VtkFilesTest, NumpyIntegersFitOrBecomeDoublesAndANegativeSpacingIsPlaced) {
  make_workspace();
  VtkData d;
  d.form = VtkForm::kImageData;
  d.extent[1] = 2;  // 3 x 1 x 1 points
  d.origin[0] = 100;
  // With origin 100 the three points lie at 100, 98 and 96, so x falls as the index rises.
  d.spacing[0] = -2;
  // The bytes are copied straight from memory, eight a value, so the array holds its numbers in
  // the machine's own byte order.
  auto int64_array = [](const char* name, std::vector<std::int64_t> v) {
    VtkArray a;
    a.name = name;
    a.type = VtkType::kInt64;
    a.bytes.resize(v.size() * 8);
    std::memcpy(a.bytes.data(), v.data(), a.bytes.size());
    return a;
  };
  // 2147483647 is the largest 32-bit signed integer, so all of the first array fits and stays
  // integer. 4294967296 is 2 to the power 32, and that one value turns the whole second array into
  // doubles, which hold it exactly.
  d.point_data = {int64_array("small", {-5, 0, 2147483647}), int64_array("large", {1, 2, 4294967296LL})};
  Dataset* ds = nullptr;
  ASSERT_TRUE(VtkDataToDataset(d, "numpy", "numpy.vti", &ds).ok());
  const Field* small = FindField(ds, "small");
  const Field* large = FindField(ds, "large");
  ASSERT_TRUE(small && large);
  EXPECT_EQ(small->number_type, kNumberInt32);
  EXPECT_EQ(small->get_value(small, 2), 2147483647.0);
  EXPECT_EQ(large->number_type, kNumberFloat64);
  EXPECT_EQ(large->get_value(large, 2), 4294967296.0);
  // Point i at 100 - 2 i feet along x.
  for (int n = 0; n < 3; ++n) {
    double p[3];
    vtk_test::WorkingPlace(ds->grid, static_cast<std::uint64_t>(n), p);
    EXPECT_NEAR(p[0], 100.0 - 2.0 * n, 1e-9) << n;
  }
  // Written back as image data that VTK places the same way.
  VtkData out;
  ASSERT_TRUE(VtkDatasetToData(ds, VtkForm::kImageData, out).ok());
  // The minus sign may sit in the direction or in the spacing, so their product is checked: for n
  // = 2 it must lead to 96 either way.
  for (int n = 0; n < 3; ++n)
    EXPECT_NEAR(out.origin[0] + out.direction[0] * out.spacing[0] * n, 100.0 - 2.0 * n, 1e-9) << n;
}

TEST_F(VtkFilesTest, FilesHoldWorkingPlacesWhateverTheStorageUnits) {
  // A lattice at map coordinates given in working units: origin W0, steps
  // `step` along each axis; the dataset keeps it in storage units
  // ((working - origin) x units). Its file holds W0 and the steps as they
  // were given, and reading the file brings back the storage places.
  struct Units {
    const char* what;
    float xy, z;
    float origin[3];
  } const cases[] = {
      {"feet, 100 storage units each", 100.0f, 100.0f, {0, 0, 0}},
      {"xy and z units differ, with an origin", 100.0f, 10.0f, {500000.0f, 6000000.0f, -100.0f}},
      {"storage is working", 1.0f, 1.0f, {0, 0, 0}},
  };
  const double w0[3] = {512000.5, 6100000.25, -200.0}, step[3] = {12.5, 25.0, 2.0};
  const unsigned dims[3] = {5, 4, 3};
  for (const Units& u : cases) {
    SCOPED_TRACE(u.what);
    reset();
    // The units are set before the workspace and the grid are made, so everything built in this
    // round is built under them.
    ASSERT_EQ(VMset_direct_working_units("ft", "ft", u.xy, u.z, u.origin), kStatusSuccess);
    make_workspace();
    const double units[3] = {u.xy, u.xy, u.z};
    float box[6];
    for (int a = 0; a < 3; ++a) {
      box[2 * a] = 0.0f;
      // The box starts at zero and holds only the lattice's size in storage units. For the first
      // case x ends at 12.5 x 4 x 100 = 5000 and z at 2 x 2 x 100 = 400.
      box[2 * a + 1] = static_cast<float>(step[a] * (dims[a] - 1) * units[a]);
    }
    const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
    StructuredGrid* g = nullptr;
    ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    // The place goes into the origin because the box is single precision: 6100000.25 x 100 =
    // 610000025 is far past 16777216, up to which a float holds every whole number. In the second
    // case x becomes (512000.5 - 500000) x 100 = 1200050.
    for (int a = 0; a < 3; ++a) g->origin[a] = (w0[a] - u.origin[a]) * units[a];
    // The origin was written straight into the grid, so the matrix has to be computed after it and
    // before any node is placed.
    VMcompute_combined_matrix(g);
    Dataset* ds = nullptr;
    ASSERT_EQ(VMcreate_dataset(&ds, "lattice", nullptr, kGridStructured, g, 13, 0), kStatusSuccess);
    vtk_test::AddFields(ds, 0);
    ASSERT_EQ(VMadd_coordinate_fields_at(ds, 4), kStatusSuccess);
    VtkData image, points;
    ASSERT_TRUE(VtkDatasetToData(ds, VtkForm::kImageData, image).ok());
    // The same lattice in both forms: the image data keeps an origin and steps, the structured
    // grid one point for each node.
    ASSERT_TRUE(VtkDatasetToData(ds, VtkForm::kStructuredGrid, points).ok());
    const double size = 50.0;  // the lattice's longest side in feet
    for (int a = 0; a < 3; ++a) {
      // The tolerance is 5e-8 feet. A float near 6100000 moves in steps of 0.5, so an origin that
      // passed through single precision would lose its .25 and fail here.
      EXPECT_NEAR(image.origin[a], w0[a], 1e-9 * size) << a;
      EXPECT_NEAR(image.spacing[a], step[a], 1e-9 * size) << a;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(image.direction[3 * a + c], a == c ? 1.0 : 0.0);
    }
    // Node (i, j, k) of the structured grid at W0 + (i, j, k) step.
    for (std::uint64_t n = 0; n < 60; ++n) {
      // Node numbers run fastest along x. Node 37 gives 37 % 5 = 2, 37 / 5 % 4 = 3 and 37 / 20 =
      // 1, so it belongs at (512025.5, 6100075.25, -198).
      const double ijk[3] = {static_cast<double>(n % 5), static_cast<double>(n / 5 % 4), static_cast<double>(n / 20)};
      for (int a = 0; a < 3; ++a)
        ASSERT_NEAR(points.points[3 * n + static_cast<std::uint64_t>(a)], w0[a] + ijk[a] * step[a], 1e-9 * size) << n;
    }
    // Both read back to the dataset's own storage places.
    for (const VtkData* d : {&image, &points}) {
      Dataset* back = nullptr;
      const VtkStatus r = VtkDataToDataset(*d, d == &image ? "image" : "points", "back.vti", &back);
      ASSERT_TRUE(r.ok()) << r.code << " " << r.message;
      for (std::uint64_t n = 0; n < 60; ++n) {
        double p[3], q[3];
        VMgrid_node_place(ds->grid, n, p);
        VMgrid_node_place(back->grid, n, q);
        // These are storage places, so the tolerance is multiplied by the axis's units: 5e-5 feet
        // is 0.005 at 100 units a foot.
        for (int a = 0; a < 3; ++a) ASSERT_NEAR(q[a], p[a], 1e-6 * size * units[a]) << n;
      }
    }
  }
}

TEST_F(VtkFilesTest, AFileAtMapCoordinatesComesInWhereItSays) {
  // Image data written elsewhere with its origin at (512000, 6100000, -200)
  // feet: the dataset's nodes are there in working units, 100 storage
  // units a foot.
  make_workspace();
  VtkData d;
  d.form = VtkForm::kImageData;
  d.extent[1] = 3;
  d.extent[3] = 2;
  d.extent[5] = 1;
  const double w0[3] = {512000.0, 6100000.0, -200.0}, step[3] = {10.0, 20.0, 5.0};
  std::copy(w0, w0 + 3, d.origin);
  std::copy(step, step + 3, d.spacing);
  Dataset* ds = nullptr;
  ASSERT_TRUE(VtkDataToDataset(d, "map", "map.vti", &ds).ok());
  // Extents include both ends, so 0 to 3, 0 to 2 and 0 to 1 make 4 x 3 x 2 = 24 nodes.
  ASSERT_EQ(ds->grid->node_count, 24);
  for (std::uint64_t n = 0; n < 24; ++n) {
    // Node 17 is (1, 1, 1): 17 % 4, 17 / 4 % 3 and 17 / 12. It belongs at (512010, 6100020, -195)
    // feet.
    const double ijk[3] = {static_cast<double>(n % 4), static_cast<double>(n / 4 % 3), static_cast<double>(n / 12)};
    double w[3], s[3];
    vtk_test::WorkingPlace(ds->grid, n, w);
    VMgrid_node_place(ds->grid, n, s);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(w[a], w0[a] + ijk[a] * step[a], 1e-6 * 40.0) << n;
      // No origin is set here, so storage is plainly 100 times the working place, and the
      // tolerance grows by the same factor.
      EXPECT_NEAR(s[a], 100.0 * (w0[a] + ijk[a] * step[a]), 1e-6 * 4000.0) << n;
    }
  }
}

TEST_F(VtkFilesTest, ACoordinateSystemThatBendsTheGridWritesAStructuredGrid) {
  // Working units in degrees over UTM storage (a transform that no scale
  // and shift is): a regular grid is evenly spaced in metres, not in
  // degrees, so it is not image data in working units. Named .vti it is
  // refused and nothing is written; under another name it is a structured
  // grid of its converted points. A projected system in metres and feet
  // scales and shifts each axis: image data stays image data.
  vtk_test::TempDir dir;
  struct System {
    const char* what;
    const char* text;
    // Chooses the expectations below: whether image data is refused on writing, and which index
    // method an imported lattice gets.
    bool bends;
  } const systems[] = {
      {"degrees over UTM",
       "coordinate_system 1\nworking_crs EPSG:4326\nstorage_crs EPSG:32632\nstorage_origin 500000 5000000 0\n"
       "storage_scale 100 100 100\nxy_unit deg\nz_unit m\ndecimals 7\n",
       true},
      {"projected, metres and feet",
       "coordinate_system 1\nstorage_crs EPSG:32632\nstorage_origin 400 500 -100\nstorage_scale 10 10 20\n"
       "xy_unit m\nz_unit ft\ndecimals 3\n",
       false},
  };
  for (const System& system : systems) {
    SCOPED_TRACE(system.what);
    reset();
    vtk_test::WriteAll(dir / "units.csf", system.text);
    // Loaded before the workspace and the grid, since working places in this round are converted
    // through it.
    ASSERT_EQ(VMload_coordinate_system((dir / "units.csf").c_str()), 0);
    make_workspace();
    // 20 km by 20 km by 100 m of storage.
    const float box[6] = {0, 2000000.0f, 0, 2000000.0f, 0, 10000.0f};
    const unsigned dims[3] = {5, 5, 3};
    const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
    StructuredGrid* g = nullptr;
    ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    VMcompute_combined_matrix(g);
    Dataset* ds = nullptr;
    ASSERT_EQ(VMcreate_dataset(&ds, "bent", nullptr, kGridStructured, g, 13, 0), kStatusSuccess);
    vtk_test::AddFields(ds, 0);
    ASSERT_EQ(VMadd_coordinate_fields_at(ds, 4), kStatusSuccess);
    // Measured in working units, which are degrees in one system and metres and feet in the other,
    // so a tolerance from the storage box would not suit both.
    const double size = vtk_test::WorkingSize(ds);
    const VtkStatus as_image = VtkWriteDataset(ds, dir / "bent.vti");
    if (system.bends) {
      EXPECT_EQ(as_image.code, kMsgVtkLatticeNotKept);
      EXPECT_FALSE(std::filesystem::exists(dir / "bent.vti"));
    } else {
      ASSERT_TRUE(as_image.ok()) << as_image.code;
      EXPECT_NE(vtk_test::ReadAll(dir / "bent.vti").find("<ImageData"), std::string::npos);
    }
    // The bending system gets a name that asks for no particular form, so the writer has to choose
    // the structured grid itself. The other system asks for it with .vts, although its lattice
    // would also fit image data.
    const std::string other = dir / (system.bends ? "bent.vtk" : "bent.vts");
    ASSERT_TRUE(VtkWriteDataset(ds, other).ok());
    EXPECT_NE(vtk_test::ReadAll(other).find("<StructuredGrid"), std::string::npos);
    // Whatever the form, every node stands where the user sees it, and
    // reads back to where it was.
    for (const std::string& path : {dir / "bent.vti", other}) {
      // The refused image file does not exist under the bending system, so only the structured
      // grid is read there.
      if (!std::filesystem::exists(path)) continue;
      SCOPED_TRACE(path);
      VtkData d;
      ASSERT_TRUE(VtkReadFile(path, d).ok());
      Dataset* back = nullptr;
      ASSERT_TRUE(VtkDataToDataset(d, path == other ? "other" : "image", path, &back).ok());
      for (std::uint64_t n = 0; n < 75; ++n) {
        double w[3], p[3], q[3];
        vtk_test::WorkingPlace(ds->grid, n, w);
        // Only a structured grid lists its points. Image data is checked through the dataset it
        // makes, in the comparison that follows.
        if (d.form == VtkForm::kStructuredGrid)
          for (int a = 0; a < 3; ++a) ASSERT_NEAR(d.points[3 * n + static_cast<std::uint64_t>(a)], w[a], 1e-6 * size) << n;
        VMgrid_node_place(ds->grid, n, p);
        VMgrid_node_place(back->grid, n, q);
        for (int a = 0; a < 3; ++a) ASSERT_NEAR(q[a], p[a], 1e-6 * 2000000.0) << n;
      }
    }
    // Image data in degrees comes in as the grid of its points where the
    // system bends it, as image data where it does not.
    VtkData degrees;
    degrees.form = VtkForm::kImageData;
    degrees.extent[1] = degrees.extent[3] = 4;
    // The extents give 5 x 5 x 2 = 50 nodes, the number the loop below runs over.
    degrees.extent[5] = 1;
    // Under the first system these are degrees, 9 to 9.2 by 45 to 45.2. Under the second the same
    // numbers count as metres, where a scale and a shift keep the spacing even.
    const double o[3] = {9.0, 45.0, 0.0}, step[3] = {0.05, 0.05, 10.0};
    std::copy(o, o + 3, degrees.origin);
    std::copy(step, step + 3, degrees.spacing);
    Dataset* in = nullptr;
    ASSERT_TRUE(VtkDataToDataset(degrees, "degrees", "degrees.vti", &in).ok());
    EXPECT_EQ(static_cast<const StructuredGrid*>(in->grid)->methods[0], system.bends ? kIndexIJK : kIndexDelta);
    for (std::uint64_t n = 0; n < 50; ++n) {
      // Node 32 is (2, 1, 1), which belongs at (9.1, 45.05, 10).
      const double ijk[3] = {static_cast<double>(n % 5), static_cast<double>(n / 5 % 5), static_cast<double>(n / 25)};
      double w[3];
      vtk_test::WorkingPlace(in->grid, n, w);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(w[a], o[a] + ijk[a] * step[a], 1e-6 * 10.0) << n;
    }
    // Unloaded at the end of the round, so the next system and later tests do not convert through
    // this one.
    VMunload_coordinate_system();
  }
}

TEST_F(VtkFilesTest, AWrongExtensionOrAKindWithoutAFormIsRefused) {
  vtk_test::TempDir dir;
  make_workspace();
  Dataset* points = vtk_test::MakeDataset(Kind::kPoints);
  // Scattered points have no lattice to write as image data, so the extension is refused before a
  // file appears.
  EXPECT_EQ(VtkWriteDataset(points, dir / "p.vti").code, kMsgVtkKindNotWritten);
  EXPECT_FALSE(std::filesystem::exists(dir / "p.vti"));
  Dataset* curvilinear = vtk_test::MakeDataset(Kind::kCurvilinear);
  EXPECT_EQ(VtkWriteDataset(curvilinear, dir / "c.vti").code, kMsgVtkKindNotWritten);
  // A regular grid goes either way.
  Dataset* image = vtk_test::MakeDataset(Kind::kImage);
  // The reverse is allowed: a lattice can always be spelled out as points, so .vts gives a
  // structured grid.
  EXPECT_TRUE(VtkWriteDataset(image, dir / "i.vts").ok());
  EXPECT_NE(vtk_test::ReadAll(dir / "i.vts").find("<StructuredGrid"), std::string::npos);
  // A folder that is not there: not written, nothing left.
  EXPECT_EQ(VtkWriteDataset(image, dir / "none/i.vti").code, kMsgVtkNotWritten);
}

// A small file of every form, as our writer makes it.
std::string FileOf(Kind kind) {
  Dataset* ds = vtk_test::MakeDataset(kind);
  VtkForm form;
  VtkFormOf(ds, &form);
  VtkData d;
  VtkDatasetToData(ds, form, d);
  // The bytes are made after the dataset is gone, so VtkData must hold its own values. Freeing it
  // also keeps the helper from leaving a dataset in the workspace.
  VMfree_dataset(ds);
  return VtkFileBytes(d);
}

VtkStatus Read(const std::string& bytes) {
  VtkData d;
  // The name "f" stands in for a path, and the refusal tests expect it back as the first argument
  // of the message.
  const VtkStatus s = VtkReadBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "f", d);
  if (!s.ok()) {
    // A refused read must leave no points or point arrays behind. The check is not fatal because a
    // function that returns a value cannot use the ASSERT macros.
    EXPECT_TRUE(d.points.empty() && d.point_data.empty());
  }
  return s;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  // Only the first match is replaced. A missing text counts as a failure, since otherwise the file
  // would stay intact and the case would test nothing.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// An image data file of `extent` with one array given inline.
std::string Image(const std::string& extent, const std::string& array) {
  // Inline binary data starts with a four-byte size because of the UInt32 header type. The whole
  // extent and the single piece's extent are the same, so "0 1 0 0 0 0" means two points.
  return "<?xml version=\"1.0\"?>\n<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"LittleEndian\" "
         "header_type=\"UInt32\">\n<ImageData WholeExtent=\"" + extent + "\" Origin=\"0 0 0\" Spacing=\"1 1 1\">\n"
         "<Piece Extent=\"" + extent + "\">\n<PointData>\n" + array + "\n</PointData>\n</Piece>\n</ImageData>\n</VTKFile>\n";
}

TEST_F(VtkFilesTest, BrokenFilesAreRefusedWithTheReasonAndThePlace) {
  make_workspace();
  const std::string image = FileOf(Kind::kImage);
  // The offset just after the underscore, where the raw appended data begins. The first eight
  // bytes there are the first array's UInt64 size, which one case overwrites. The spaces in the
  // search keep an underscore inside a name from matching.
  const std::size_t underscore = image.find("   _") + 4;
  struct Case {
    const char* what;
    // Content with zero bytes is built with an explicit length, since a plain literal would end at
    // the first zero.
    std::string bytes;
    int code;
    std::string argument;  // one of the message's arguments, where it names the place
  };
  // Each case spoils one thing. Five ff bytes and three zeros, read little endian, declare 2^40 -
  // 1 = 1099511627775 bytes. The base64 text starting with ///// decodes to ff ff ff ff, a size of
  // 4294967295 with only a few bytes behind it. The huge extent asks for 100000 cubed, or 10^15,
  // points from three values, so it must be refused before memory is set aside by the extent.
  // Extent "0 3" needs four values and gets three. For missing points the argument is the line of
  // the piece, 1 or 3.
  const Case cases[] = {
      {"empty", "", kMsgVtkEmpty, ""},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), kMsgVtkNotXml, "0"},
      {"text", "x y z\n1 2 3\n", kMsgVtkNotXml, "0"},
      {"cut in the head", image.substr(0, 200), kMsgVtkTruncated, ""},
      {"cut in the appended block", image.substr(0, underscore + 40), kMsgVtkTruncated, "AppendedData"},
      {"another form", Replace(image, "type=\"ImageData\"", "type=\"RectilinearGrid\""), kMsgVtkUnknownForm,
       "RectilinearGrid"},
      {"unknown array type", Replace(image, "type=\"Int16\"", "type=\"Int128\""), kMsgVtkUnknownType, "Int128"},
      {"appended offset past the end", Replace(image, "offset=\"0\"", "offset=\"99999999\""), kMsgVtkAppendedPastEnd,
       "99999999"},
      {"a declared size far beyond the data",
       image.substr(0, underscore) + std::string("\xff\xff\xff\xff\xff\x00\x00\x00", 8) + image.substr(underscore + 8),
       kMsgVtkBeyondData, "1099511627775"},
      {"base64 that does not decode",
       Image("0 1 0 0 0 0", "<DataArray type=\"Float32\" Name=\"v\" format=\"binary\">CAAAAA$$AAAAAAAA</DataArray>"),
       kMsgVtkBadBase64, "v"},
      {"base64 declaring more than it holds",
       Image("0 1 0 0 0 0", "<DataArray type=\"Float32\" Name=\"v\" format=\"binary\">/////wAAAAAAAAAA</DataArray>"),
       kMsgVtkBeyondData, "v"},
      {"a huge extent with little data",
       Image("0 99999 0 99999 0 99999", "<DataArray type=\"Float32\" Name=\"v\" format=\"ascii\">1 2 3</DataArray>"),
       kMsgVtkBeyondData, "v"},
      {"too few ascii values",
       Image("0 3 0 0 0 0", "<DataArray type=\"Int32\" Name=\"v\" format=\"ascii\">10 20 30</DataArray>"),
       kMsgVtkValueCount, "3"},
      {"text where a number belongs",
       Image("0 2 0 0 0 0", "<DataArray type=\"Int32\" Name=\"v\" format=\"ascii\">1 two 3</DataArray>"),
       kMsgVtkBadNumber, "two"},
      {"an integer beyond its type",
       Image("0 1 0 0 0 0", "<DataArray type=\"UInt8\" Name=\"v\" format=\"ascii\">1 256</DataArray>"),
       kMsgVtkBadNumber, "256"},
      {"a compressor that is not read", Replace(image, "header_type=\"UInt64\"", "header_type=\"UInt64\" compressor=\"vtkLZ4DataCompressor\""),
       kMsgVtkCompressor, "vtkLZ4DataCompressor"},
      {"an extent running backwards", Image("0 1 5 0 0 0", ""), kMsgVtkBadExtent, "0 1 5 0 0 0"},
      {"polydata without points",
       "<VTKFile type=\"PolyData\"><PolyData><Piece NumberOfPoints=\"0\"></Piece></PolyData></VTKFile>",
       kMsgVtkNoPoints, "1"},
      {"points declared but not given",
       "<VTKFile type=\"UnstructuredGrid\">\n<UnstructuredGrid>\n<Piece NumberOfPoints=\"5\" NumberOfCells=\"0\">"
       "</Piece></UnstructuredGrid></VTKFile>",
       kMsgVtkNoPoints, "3"},
      {"two pieces", Replace(image, "</Piece>", "</Piece><Piece Extent=\"0 0 0 0 0 0\"></Piece>"), kMsgVtkPieces, "2"},
      {"a mismatched end tag", Replace(image, "</PointData>", "</PointDate>"), kMsgVtkBadXml, "</PointDate>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = DatasetCount();
    const VtkStatus s = Read(c.bytes);
    EXPECT_EQ(s.code, c.code) << s.message;
    if (!c.argument.empty()) {
      bool named = false;
      // Messages place the telling argument differently, so all of them are searched.
      for (const std::string& a : s.arguments) named = named || a == c.argument;
      EXPECT_TRUE(named) << c.argument;
    }
    // An empty list is turned into an empty string, which fails the comparison instead of calling
    // front() on nothing.
    EXPECT_EQ(s.arguments.empty() ? std::string() : s.arguments.front(), "f");
    EXPECT_EQ(DatasetCount(), before);
  }
}

TEST_F(VtkFilesTest, MeshCellsThatAreNotTetrahedraOrPointPastTheEndAreRefused) {
  make_workspace();
  VtkData d;
  Dataset* ds = vtk_test::MakeDataset(Kind::kMesh);
  ASSERT_TRUE(VtkDatasetToData(ds, VtkForm::kUnstructuredGrid, d).ok());
  VtkData hexes = d;
  // VTK's type 12 is a hexahedron where 10 is a tetrahedron. The message must give the type and
  // then the cell's index, 3.
  hexes.cell_types[3] = 12;
  const std::string a = VtkFileBytes(hexes);
  VtkStatus s = Read(a);
  EXPECT_EQ(s.code, kMsgVtkCellType);
  EXPECT_EQ(s.arguments.at(1), "12");
  EXPECT_EQ(s.arguments.at(2), "3");
  // Copied from the untouched data, so this file has only the one fault.
  VtkData past = d;
  // With four nodes a tetrahedron, entry 9 belongs to cell 9 / 4 = 2, which is the index expected
  // in the message, followed by the node that does not exist.
  past.cells.connectivity[9] = 100000;
  s = Read(VtkFileBytes(past));
  EXPECT_EQ(s.code, kMsgVtkBadCell);
  EXPECT_EQ(s.arguments.at(1), "2");
  EXPECT_EQ(s.arguments.at(2), "100000");
}

TEST_F(VtkFilesTest, EveryCutOfAFileIsRefusedWithoutOverrun) {
  // Under the sanitizers: no read past what is there, whatever the cut.
  make_workspace();
  for (const Kind kind : {Kind::kImage, Kind::kCurvilinear, Kind::kPoints, Kind::kMesh}) {
    const std::string bytes = FileOf(kind);
    // Every length up to 600 is tried, then every seventh, which covers the head closely and keeps
    // long files quick. Length 0 is included and the whole file is not, as that one would read.
    for (std::size_t n = 0; n < bytes.size(); n += (n < 600 ? 1 : 7)) {
      // The cut is a copy of its own, so a read past its end leaves the buffer where a sanitizer
      // can see it, instead of landing in the rest of the file.
      const std::string cut = bytes.substr(0, n);
      VtkData d;
      const VtkStatus s = VtkReadBytes(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), "f", d);
      EXPECT_FALSE(s.ok()) << vtk_test::KindName(kind) << " cut at " << n;
    }
  }
}

TEST_F(VtkFilesTest, AsciiBigEndianAndUInt32HeadersRead) {
  // Two Float32 values 1.5 and -2, one file per encoding.
  const std::string ascii =
      Image("0 1 0 0 0 0", "<DataArray type=\"Float32\" Name=\"v\" format=\"ascii\">\n 1.5\n -2 </DataArray>");
  // Header 8 (UInt32), then 1.5f and -2.0f little endian: base64 of
  // 08 00 00 00 00 00 c0 3f 00 00 00 c0.
  const std::string base64 =
      Image("0 1 0 0 0 0", "<DataArray type=\"Float32\" Name=\"v\" format=\"binary\">CAAAAAAAwD8AAADA</DataArray>");
  // The same big endian: 00 00 00 08 3f c0 00 00 c0 00 00 00.
  const std::string big = Replace(
      Image("0 1 0 0 0 0", "<DataArray type=\"Float32\" Name=\"v\" format=\"binary\">AAAACD/AAADAAAAA</DataArray>"),
      "LittleEndian", "BigEndian");
  for (const std::string* file : {&ascii, &base64, &big}) {
    VtkData d;
    const VtkStatus s = VtkReadBytes(reinterpret_cast<const unsigned char*>(file->data()), file->size(), "f", d);
    ASSERT_TRUE(s.ok()) << s.code << " " << s.message;
    ASSERT_EQ(d.point_data.size(), 1u);
    float v[2];
    // Eight bytes are the two values alone, so the size header must be gone.
    ASSERT_EQ(d.point_data[0].bytes.size(), sizeof v);
    // The bytes are taken as the machine's own floats, so the reader has to have swapped the big
    // endian file. Both values are exact in binary, which allows the exact comparison.
    std::memcpy(v, d.point_data[0].bytes.data(), sizeof v);
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[1], -2.0f);
  }
}

}  // namespace

namespace {

TEST(VtkSeedsTest, EveryFileVtkWroteForTheFuzzerReads) {
  // fuzz/corpus/vtk/peer_*: VTK's own files of every form and encoding.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/vtk")) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start, so this keeps just the
    // names that begin with the prefix.
    if (name.rfind("peer_", 0) != 0) continue;
    SCOPED_TRACE(name);
    VtkData d;
    const VtkStatus s = VtkReadFile(entry.path().string(), d);
    EXPECT_TRUE(s.ok()) << s.code << " " << s.message;
    EXPECT_GT(d.point_count(), 0u);
    if (name.find("sphere") != std::string::npos) EXPECT_GT(d.polys.count(), 0u);
    if (name.find("edges") != std::string::npos) EXPECT_GT(d.lines.count(), 0u);
    // An unturned grid has 0 in this entry, so -1 shows that the file's direction was read and not
    // left at its default.
    if (name.find("direction") != std::string::npos) EXPECT_EQ(d.direction[1], -1.0);
    ++count;
  }
  // Without a lower limit, a folder that lost its seed files would pass with nothing read.
  EXPECT_GE(count, 40);
}

}  // namespace
