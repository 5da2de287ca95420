// The volume-file layer on its own: objects, geometry, attributes and their
// parameter records, and the layer's answers to files it did not write.
#include <hdf/hdf.h>

#include "tests/model/volume_file/volume_test_support.h"

namespace {

using volume_test::ScratchDir;

// Exercises the layer that keeps volume objects, their geometry and their attributes in an HDF
// file. Tests usually write through one handle, close it, and reopen the file so that the values
// checked come from disk. Calls work on a current object held by the handle, report 0 for success
// in most cases, and put the reason for a failure in a separate status. Files the layer would not
// write itself are built with direct HDF calls in RawFile. The last tests go through
// LoadVolumeFile to see how such answers reach the model.
const float kBox[6] = {1, 2, 3, 4, 5, 6};
// The three sizes differ so that swapped axes would show. Their product, 24, is the record count
// of the float attributes written below.
const std::uint32_t kDims[3] = {2, 3, 4};
// These three values come back as the methods output of VFLread_grid_dims.
const std::uint32_t kDelta[3] = {0, 0, 0};

// In a 4 by 4 matrix the diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
void identity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Creates a file with one volume object "obj" and its geometry.
VflFile* create_with_object(const std::string& path, const char* description = "the object") {
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  // EXPECT is used because a fatal ASSERT returns void, which a function with a result cannot do.
  EXPECT_EQ(VFLopen(path.c_str(), kVflCreate, &file, &st), 0);
  EXPECT_EQ(st, kVflOk);
  // This also makes the new object current. The geometry call below takes no object argument and
  // fails with kVflNoCurrentObject when there is none.
  EXPECT_EQ(VFLcreate_object(file, "obj", description, kVflVolume, &st), 0);
  float m[16];
  identity(m);
  // One entry off the identity lets the round-trip test tell the stored matrix from a default one.
  m[3] = 10.0f;
  const std::int32_t counts[3] = {2, 3, 4};
  const float x[2] = {0, 1}, y[3] = {0, 1, 2}, z[4] = {0, 1, 2, 3};
  EXPECT_EQ(VFLwrite_grid_geometry(file, kDims, kDelta, kBox, m, counts, x, y, z, &st), 0);
  // The handle is still open for writing, so the caller can add attributes and must close it.
  return file;
}

// A failed open is recorded as a test failure and gives a null handle, so callers that look inside
// the handle assert on it first.
VflFile* open_read(const std::string& path) {
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  EXPECT_EQ(VFLopen(path.c_str(), kVflRead, &file, &st), 0) << std::hex << st;
  return file;
}

TEST(VolumeFileLayer, ObjectGeometryAndAttributeRoundTrip) {
  ScratchDir dir;
  const std::string path = dir.file("a.hdf");
  VflFile* file = create_with_object(path);
  std::uint32_t st = 0;
  // Written as 3 records of 2 components each, so the record count and the order can be told apart
  // when read back.
  const double values[6] = {1.5, -2.5, 3.25, 4, 5, 6};
  ASSERT_EQ(VFLwrite_attribute(file, "Porosity", "Pore fraction", -2.5, 6.0, -999.0, 1.0, "frac", 0x18, 3, 2,
                               kNumberFloat64, values, &st),
            0);
  EXPECT_EQ(st, kVflOk);
  // Closing first means the checks below read the file and not state left in the writing handle.
  VFLclose(file, &st);

  file = open_read(path);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->label, "1.0");
  int count = 0;
  ASSERT_EQ(VFLcount_objects(file, &count, &st), 0);
  ASSERT_EQ(count, 1);
  std::uint16_t ref = 0;
  char names[1][kVflObjectNameSize];
  ASSERT_EQ(VFLget_object_names(file, &ref, names, 1, &st), 0);
  EXPECT_STREQ(names[0], "obj");
  char name[kVflObjectNameSize];
  int type = -1;
  char* description = nullptr;
  // Selecting by reference sets the object that the geometry and attribute calls below work on.
  // Other tests here skip this step: with a single object in the file those calls also work
  // straight after opening.
  ASSERT_EQ(VFLselect_object(file, ref, name, &type, &description, &st), 0);
  EXPECT_EQ(type, kVflVolume);
  EXPECT_STREQ(description, "the object");
  // The description is allocated by the layer and belongs to the caller, who releases it with
  // std::free.
  std::free(description);

  float transform[16], box[6];
  std::int32_t counts[3];
  ASSERT_EQ(VFLread_geometry_info(file, transform, box, counts, &st), 0);
  EXPECT_EQ(transform[3], 10.0f);
  EXPECT_EQ(box[5], 6.0f);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[2], 4);
  std::uint32_t dims[3], methods[3];
  ASSERT_EQ(VFLread_grid_dims(file, dims, methods, &st), 0);
  EXPECT_EQ(dims[2], 4u);
  EXPECT_EQ(methods[1], 0u);
  float x[2], y[3], z[4];
  // Capacities are counted in elements, not bytes, one for each axis.
  const std::int32_t caps[3] = {2, 3, 4};
  ASSERT_EQ(VFLread_coordinates(file, x, y, z, caps, &st), 0);
  EXPECT_EQ(z[3], 3.0f);
  // A buffer too small for the stored array is refused, not overrun.
  const std::int32_t small[3] = {2, 3, 3};
  EXPECT_EQ(VFLread_coordinates(file, x, y, z, small, &st), 1);
  EXPECT_EQ(st, kVflBadContent);

  int attributes = 0;
  ASSERT_EQ(VFLcount_attributes(file, &attributes, &st), 0);
  ASSERT_EQ(attributes, 1);
  std::uint16_t aref = 0;
  char anames[1][kVflAttributeNameSize];
  int listed = 0;
  ASSERT_EQ(VFLget_attribute_list(file, &aref, anames, 1, &listed, &st), 0);
  EXPECT_STREQ(anames[0], "Porosity");
  std::int32_t nt = 0, cls = -1, n = 0, order = 0;
  // The null third argument shows that this output can be left out.
  ASSERT_EQ(VFLget_attribute_info(file, aref, nullptr, &nt, &cls, &n, &order, &st), 0);
  EXPECT_EQ(nt, kNumberFloat64);
  EXPECT_EQ(cls, kVflVector);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(order, 2);
  double lo = 0, hi = 0, vd = 0, mult = 0;
  char units[kVflUnitsSize] = "";
  std::int32_t flags = 0;
  char* adesc = nullptr;
  ASSERT_EQ(VFLread_attribute_params(file, aref, &adesc, &lo, &hi, &vd, &mult, units, &flags, &st), 0);
  EXPECT_STREQ(adesc, "Pore fraction");
  std::free(adesc);
  EXPECT_EQ(lo, -2.5);
  EXPECT_EQ(hi, 6.0);
  EXPECT_EQ(vd, -999.0);
  EXPECT_EQ(mult, 1.0);
  EXPECT_STREQ(units, "frac");
  EXPECT_EQ(flags, 0x18);
  double back[6] = {};
  // Three records of two 8-byte doubles need 48 bytes, exactly the size of back; the call after
  // the loop offers 47.
  ASSERT_EQ(VFLread_attribute_values(file, aref, "Porosity", 3, back, sizeof back, &st), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], values[i]);
  // Fewer bytes than the records need: refused.
  EXPECT_EQ(VFLread_attribute_values(file, aref, "Porosity", 3, back, sizeof back - 1, &st), 1);
  VFLclose(file, &st);
}

// Overlong names do not fail the write; the listing returns their first 16 characters. The two
// lower-case names become identical that way, so only their references tell them apart.
TEST(VolumeFileLayer, NamesOfSeventeenToNineteenCharactersAreWritten) {
  ScratchDir dir;
  const std::string path = dir.file("n.hdf");
  VflFile* file = create_with_object(path);
  std::uint32_t st = 0;
  const float v[24] = {};
  for (const char* name : {"abcdefghijklmnopq", "abcdefghijklmnopqr", "Abcdefghijklmnopqrs"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(VFLwrite_attribute(file, name, nullptr, 0, 0, 0, 1, "", 0, 24, 1, kNumberFloat32, v, &st), 0);
    EXPECT_EQ(st, kVflOk);
  }
  VFLclose(file, &st);
  file = open_read(path);
  std::uint16_t refs[3];
  char names[3][kVflAttributeNameSize];
  int listed = 0;
  ASSERT_EQ(VFLget_attribute_list(file, refs, names, 3, &listed, &st), 0);
  ASSERT_EQ(listed, 3);
  // The 19-character name has lost its last three letters, "qrs".
  EXPECT_STREQ(names[2], "Abcdefghijklmnop");
  float back[24];
  // The values are found with the shortened name from the list, not the one passed when writing.
  EXPECT_EQ(VFLread_attribute_values(file, refs[2], names[2], 24, back, sizeof back, &st), 0);
  // The list stops at the caller's capacity.
  ASSERT_EQ(VFLget_attribute_list(file, refs, names, 2, &listed, &st), 0);
  EXPECT_EQ(listed, 2);
  VFLclose(file, &st);
}

// Units of 32 characters survive a round trip, while 33 fail both when written and when found in a
// file. In neither case are they silently cut.
TEST(VolumeFileLayer, UnitsOfThirtyTwoPassAndLongerOnesFailVisibly) {
  ScratchDir dir;
  const std::string path = dir.file("u.hdf");
  VflFile* file = create_with_object(path);
  std::uint32_t st = 0;
  const float v[24] = {};
  const std::string units32(32, 'u');
  EXPECT_EQ(VFLwrite_attribute(file, "ok", "d", 0, 0, 0, 1, units32.c_str(), 0, 24, 1, kNumberFloat32, v, &st), 0);
  const std::string units33(33, 'u');
  EXPECT_EQ(VFLwrite_attribute(file, "long", "d", 0, 0, 0, 1, units33.c_str(), 0, 24, 1, kNumberFloat32, v, &st), 1);
  EXPECT_EQ(st, kVflAttributeFailed);
  // Parameters without any text: no annotation. Add one with 33-character
  // units behind the layer's back, as another writer might.
  EXPECT_EQ(VFLwrite_attribute(file, "foreign", nullptr, 0, 0, 0, 1, "", 0, 24, 1, kNumberFloat32, v, &st), 0);
  std::uint16_t refs[4];
  char names[4][kVflAttributeNameSize];
  int listed = 0;
  ASSERT_EQ(VFLget_attribute_list(file, refs, names, 4, &listed, &st), 0);
  // Only "ok" and "foreign" are listed, so the failed write of "long" left no attribute behind,
  // and refs[1] is "foreign".
  ASSERT_EQ(listed, 2);
  std::uint16_t tag = 0, pref = 0;
  // Here 1 means that a link was found, unlike the calls in which 1 is a failure. The tag and
  // reference name the record that the annotation below is attached to.
  ASSERT_EQ(VFLread_params_link(file, refs[1], &tag, &pref), 1);
  EXPECT_EQ(tag, 1962);
  // The parameter text is the description, a NUL, the units and a NUL: 4 + 1 + 33 + 1 = 39 bytes.
  // The NULs are pushed separately because a C string literal appended to the text would end at
  // the first one.
  std::string text = "desc";
  text.push_back('\0');
  text += units33;
  text.push_back('\0');
  // The explicit length carries the text past its embedded NUL.
  ASSERT_EQ(DFANputdesc(file->path, 1962, pref, text.data(), static_cast<std::int32_t>(text.size())), 0);
  VFLclose(file, &st);

  file = open_read(path);
  char units[kVflUnitsSize];
  std::int32_t flags = 0;
  double lo, hi, vd, mult;
  char* desc = nullptr;
  ASSERT_EQ(VFLread_attribute_params(file, refs[0], &desc, &lo, &hi, &vd, &mult, units, &flags, &st), 0);
  EXPECT_EQ(std::string(units), units32);
  std::free(desc);
  // Cleared after the free, so the null check below shows that the failing read handed out no
  // memory.
  desc = nullptr;
  EXPECT_EQ(VFLread_attribute_params(file, refs[1], &desc, &lo, &hi, &vd, &mult, units, &flags, &st), 1);
  EXPECT_EQ(st, kVflBadContent);
  EXPECT_EQ(desc, nullptr);
  VFLclose(file, &st);
}

// When description and units do not fit together, the description gives way and the units stay
// whole.
TEST(VolumeFileLayer, LongDescriptionIsCutToTheParameterText) {
  ScratchDir dir;
  const std::string path = dir.file("d.hdf");
  VflFile* file = create_with_object(path);
  std::uint32_t st = 0;
  const float v[24] = {};
  const std::string description(2000, 'd');
  ASSERT_EQ(VFLwrite_attribute(file, "a", description.c_str(), 0, 0, 0, 1, "m", 0, 24, 1, kNumberFloat32, v, &st), 0);
  VFLclose(file, &st);
  file = open_read(path);
  std::uint16_t ref;
  char names[1][kVflAttributeNameSize];
  int listed = 0;
  ASSERT_EQ(VFLget_attribute_list(file, &ref, names, 1, &listed, &st), 0);
  char units[kVflUnitsSize];
  std::int32_t flags;
  double lo, hi, vd, mult;
  char* desc = nullptr;
  ASSERT_EQ(VFLread_attribute_params(file, ref, &desc, &lo, &hi, &vd, &mult, units, &flags, &st), 0);
  // The 2 counts both terminating NULs. With units "m" the description therefore keeps
  // kVflParamTextSize - 3 of its 2000 characters.
  EXPECT_EQ(std::strlen(desc) + std::strlen(units) + 2, static_cast<std::size_t>(kVflParamTextSize));
  EXPECT_STREQ(units, "m");
  std::free(desc);
  VFLclose(file, &st);
}

// A missing parameter link is not an error: the read succeeds and writes to none of its outputs,
// so callers must set their defaults beforehand.
TEST(VolumeFileLayer, AttributeWithoutLinkLeavesOutputsUntouched) {
  ScratchDir dir;
  const std::string path = dir.file("l.hdf");
  VflFile* file = create_with_object(path);
  std::uint32_t st = 0;
  const float v[24] = {};
  ASSERT_EQ(VFLwrite_attribute(file, "a", "d", 1, 2, 3, 4, "m", 5, 24, 1, kNumberFloat32, v, &st), 0);
  std::uint16_t ref;
  char names[1][kVflAttributeNameSize];
  int listed = 0;
  ASSERT_EQ(VFLget_attribute_list(file, &ref, names, 1, &listed, &st), 0);
  // Tag 0 and reference 0 replace the link made by the write, which leaves the attribute without
  // parameters.
  ASSERT_EQ(VFLlink_params(file, ref, 0, 0), 0);
  VFLclose(file, &st);
  file = open_read(path);
  // Every output starts at a value that was not written to the file (1, 2, 3, 4 and flags 5), so a
  // stray read would show. The four doubles still add up to 4 * 7 = 28.
  double lo = 7, hi = 7, vd = 7, mult = 7;
  char units[kVflUnitsSize] = "keep";
  std::int32_t flags = 7;
  char* desc = nullptr;
  // The reference taken before the file was closed still identifies the attribute after reopening.
  ASSERT_EQ(VFLread_attribute_params(file, ref, &desc, &lo, &hi, &vd, &mult, units, &flags, &st), 0);
  EXPECT_EQ(st, kVflOk);
  EXPECT_EQ(lo + hi + vd + mult, 28.0);
  EXPECT_EQ(flags, 7);
  EXPECT_STREQ(units, "keep");
  EXPECT_EQ(desc, nullptr);
  VFLclose(file, &st);
}

TEST(VolumeFileLayer, OpeningAndModeRules) {
  ScratchDir dir;
  std::uint32_t st = 0;
  VflFile* file = nullptr;
  // No vgroup at all: modes 1 and 2 fail, mode 4 makes a new empty file.
  ASSERT_EQ(VFLopen(dir.file("e.hdf").c_str(), kVflCreate, &file, &st), 0);
  // The refused object does not become current, which is why the geometry call that follows finds
  // no object.
  EXPECT_EQ(VFLcreate_object(file, "", nullptr, 0, &st), 1);
  EXPECT_EQ(st, kVflEmptyName);
  // kBox fills the matrix argument with only six floats, so the current-object check has to come
  // before the matrix is read.
  EXPECT_EQ(VFLwrite_grid_geometry(file, kDims, kDelta, kBox, kBox, nullptr, nullptr, nullptr, nullptr, &st), 1);
  EXPECT_EQ(st, kVflNoCurrentObject);
  // What remains on disk is a valid HDF file with no vgroup in it, the input for the loop below.
  VFLclose(file, &st);
  for (int mode : {kVflRead, kVflWrite}) {
    EXPECT_EQ(VFLopen(dir.file("e.hdf").c_str(), mode, &file, &st), 1);
    EXPECT_EQ(st, kVflNoVgroup);
    // The variable still held the closed handle before the first pass; a failed open resets it to
    // null.
    EXPECT_EQ(file, nullptr);
  }
  // A file that does not exist gets a different status from one that opens but holds no vgroup.
  EXPECT_EQ(VFLopen(dir.file("missing.hdf").c_str(), kVflRead, &file, &st), 1);
  EXPECT_EQ(st, kVflOpenFailed);
  int count = 0;
  EXPECT_EQ(VFLcount_objects(nullptr, &count, &st), 1);
  EXPECT_EQ(st, kVflNoFile);

  // Read mode refuses writing.
  file = create_with_object(dir.file("r.hdf"));
  VFLclose(file, &st);
  file = open_read(dir.file("r.hdf"));
  EXPECT_EQ(VFLcreate_object(file, "x", nullptr, 0, &st), 1);
  EXPECT_EQ(st, kVflNotWritable);
  // Reading is allowed in this mode, so the failure comes from the reference, which matches no
  // object.
  EXPECT_EQ(VFLselect_object(file, 9999, nullptr, nullptr, nullptr, &st), 1);
  EXPECT_EQ(st, kVflBadContent);
  VFLclose(file, &st);

  // Write mode extends: the new object follows the old one.
  ASSERT_EQ(VFLopen(dir.file("r.hdf").c_str(), kVflWrite, &file, &st), 0);
  // Opening for writing also lists what is already there, so the count starts at 1 and not at 0.
  EXPECT_EQ(file->object_count, 1);
  ASSERT_EQ(VFLcreate_object(file, "second", nullptr, kVflSurface, &st), 0);
  VFLclose(file, &st);
  file = open_read(dir.file("r.hdf"));
  // After reopening, the table holds the objects in the order they were created, each with its own
  // type.
  ASSERT_EQ(file->object_count, 2);
  EXPECT_STREQ(file->objects[1].name, "second");
  EXPECT_EQ(file->objects[1].type, kVflSurface);
  VFLclose(file, &st);
}

// Raw HDF helpers for shapes the layer never writes.
struct RawFile {
  std::int32_t id = -1;
  // DFACC_CREATE starts an empty file. Vstart has to come before any vgroup or vdata call on it.
  explicit RawFile(const std::string& path) {
    id = Hopen(path.c_str(), DFACC_CREATE, 0);
    Vstart(id);
  }
  // Vend must run before Hclose. The tests keep a RawFile in an inner block so that the file is
  // complete and closed before the layer opens it.
  ~RawFile() {
    Vend(id);
    Hclose(id);
  }
  // Returns the new vgroup's reference, which can be passed in refs to a later call. Children must
  // therefore be made before their parent.
  std::int32_t group(const char* name, const char* cls, std::vector<std::int32_t> refs = {}) {
    // Each reference needs a matching tag; they all get the same one because every member passed
    // here is itself a vgroup.
    std::vector<std::int32_t> tags(refs.size(), 1965);
    return VHmakegroup(id, tags.data(), refs.data(), static_cast<std::int32_t>(refs.size()), name, cls);
  }
  // A one-field vdata inserted into vgroup `parent`.
  void vdata(std::int32_t parent, const char* name, std::int32_t type, const void* values, std::int32_t n) {
    const std::int32_t g = Vattach(id, parent, "w");
    // Reference -1 asks HDF for a new vdata instead of an existing one.
    const std::int32_t v = VSattach(id, -1, "w");
    // The field has to be defined and selected before VSwrite. With order 1, each of the n records
    // holds a single value.
    VSfdefine(v, "F", type, 1);
    VSsetfields(v, "F");
    VSwrite(v, static_cast<const uint8*>(values), n, FULL_INTERLACE);
    VSsetname(v, name);
    VSsetclass(v, "TRVN_GRID");
    // Both the group and the vdata must still be attached for the insertion.
    Vinsert(g, v);
    VSdetach(v);
    Vdetach(g);
  }
};

// The geometry group has a valid class, but not that of the object it belongs to. This one
// mismatch fails the whole open; the object is not just left out.
TEST(VolumeFileLayer, GroupClassMismatchFailsTheListing) {
  ScratchDir dir;
  const std::string path = dir.file("m.hdf");
  {
    RawFile raw(path);
    const std::int32_t a = raw.group("TRVN_ATTRIBUTES", "TRVN_VOLUME");
    const std::int32_t g = raw.group("TRVN_GEOMETRY", "TRVN_SURFACE");
    raw.group("obj", "TRVN_VOLUME", {a, g});
  }
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  EXPECT_EQ(VFLopen(path.c_str(), kVflRead, &file, &st), 1);
  EXPECT_EQ(st, kVflBadContent);
}

// Vgroups without members are not listed as objects, while one that has only a geometry child is
// kept with a zero attributes reference.
TEST(VolumeFileLayer, ListingSkipsChildlessGroupsAndKeepsHalfObjects) {
  ScratchDir dir;
  const std::string path = dir.file("h.hdf");
  {
    RawFile raw(path);
    raw.group("lonely", "TRVN_VOLUME");
    const std::int32_t g = raw.group("TRVN_GEOMETRY", "TRVN_VOLUME");
    raw.group("half", "TRVN_VOLUME", {g});
  }
  VflFile* file = open_read(path);
  ASSERT_NE(file, nullptr);
  // Three vgroups were written. "lonely" and the geometry group itself have no members, so only
  // "half" counts.
  ASSERT_EQ(file->object_count, 1);
  EXPECT_STREQ(file->objects[0].name, "half");
  EXPECT_EQ(file->objects[0].attributes_ref, 0);
  EXPECT_NE(file->objects[0].geometry_ref, 0);
  std::uint32_t st = 0;
  int count = -1;
  // With no attributes group the count is a successful 0; starting at -1 proves that the call set
  // it.
  EXPECT_EQ(VFLcount_attributes(file, &count, &st), 0);
  EXPECT_EQ(count, 0);
  VFLclose(file, &st);
}

// Geometry is checked when it is read, not when the file is opened, so each of these files opens.
// The matrix must be stored as floats and the box must have six values, while a missing coordinate
// array matters only to a caller who asks for it.
TEST(VolumeFileLayer, GeometryShapesAreChecked) {
  struct Case {
    const char* what;
    // Number of floats stored in TRVN_MBV; a valid box has 6.
    int mbv_count;
    bool trn_double;
    bool with_py;
    // Status expected from VFLread_geometry_info; the coordinate reads have their own
    // expectations.
    std::uint32_t info_status;
  };
  const Case cases[] = {
      {"five box values", 5, false, true, kVflBadContent},
      {"double matrix", 6, true, true, kVflBadContent},
      {"no y array", 6, false, false, kVflOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.file("g.hdf");
    {
      RawFile raw(path);
      const std::int32_t a = raw.group("TRVN_ATTRIBUTES", "TRVN_VOLUME");
      const std::int32_t g = raw.group("TRVN_GEOMETRY", "TRVN_VOLUME");
      raw.group("obj", "TRVN_VOLUME", {a, g});
      // The same floats serve as matrix, box and coordinates, since these checks depend on types
      // and counts and not on the values.
      const float f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      const double d[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      if (c.trn_double)
        raw.vdata(g, "TRVN_TRN", DFNT_FLOAT64, d, 16);
      else
        raw.vdata(g, "TRVN_TRN", DFNT_FLOAT32, f, 16);
      raw.vdata(g, "TRVN_MBV", DFNT_FLOAT32, f, c.mbv_count);
      raw.vdata(g, "TRVN_PX", DFNT_FLOAT32, f, 2);
      if (c.with_py) raw.vdata(g, "TRVN_PY", DFNT_FLOAT32, f, 3);
    }
    VflFile* file = open_read(path);
    ASSERT_NE(file, nullptr);
    float transform[16], box[6], x[2], y[3];
    std::int32_t counts[3];
    std::uint32_t st = 0;
    const int r = VFLread_geometry_info(file, transform, box, counts, &st);
    EXPECT_EQ(st, c.info_status);
    EXPECT_EQ(r, c.info_status == kVflOk ? 0 : 1);
    // The z capacity is 0 because no case stores a z array or asks for one.
    const std::int32_t caps[3] = {2, 3, 0};
    // A null pointer means that the axis is not wanted, so x can be read even without a y array,
    // and even when the matrix or box was rejected.
    EXPECT_EQ(VFLread_coordinates(file, x, nullptr, nullptr, caps, &st), 0);
    // A requested array that is absent returns 2, which sets it apart from the 1 used for bad
    // content.
    EXPECT_EQ(VFLread_coordinates(file, x, y, nullptr, caps, &st), c.with_py ? 0 : 2);
    if (!c.with_py) {
      EXPECT_EQ(st, kVflMissingCoordinates);
    }
    std::uint32_t dims[3], methods[3];
    EXPECT_EQ(VFLread_grid_dims(file, dims, methods, &st), 1);  // neither DIMS nor INDEX
    EXPECT_EQ(st, kVflBadContent);
    VFLclose(file, &st);
  }
}

// The second argument of VFLvalid_class picks the set of names to match: TRVN_TEXT belongs to set
// 2, and set 3 does not exist. Matching is case-sensitive.
TEST(VolumeFileLayer, ClassHelpers) {
  EXPECT_TRUE(VFLvalid_class("TRVN_VOLUME", 0));
  EXPECT_FALSE(VFLvalid_class("TRVN_GRID", 0));
  EXPECT_TRUE(VFLvalid_class("TRVN_LINE", 1));
  EXPECT_TRUE(VFLvalid_class("TRVN_TEXT", 2));
  EXPECT_FALSE(VFLvalid_class("trvn_text", 2));
  EXPECT_FALSE(VFLvalid_class("TRVN_TEXT", 3));
  EXPECT_EQ(VFLobject_type_code("TRVN_LINEAR"), 2);
  EXPECT_EQ(VFLattr_class_code("TRVN_SYMBOLIC"), 4);
  // A name can be a valid class in one set and still have no attribute code; -1 reports that.
  EXPECT_EQ(VFLattr_class_code("TRVN_TEXT"), -1);
  EXPECT_TRUE(VFLcheck_number_type(25));
  EXPECT_FALSE(VFLcheck_number_type(21));
}

}  // namespace

namespace {

class VolumeFileForeign : public ModelTest {};

// Saves a dataset normally, then uses HDF itself to move one attribute's values to a separate
// file. The load must fail and leave no dataset in the workspace.
TEST_F(VolumeFileForeign, ValuesStoredInAnotherFileAreRefused) {
  make_workspace();
  ScratchDir dir;
  const std::string path = dir.file("x.hdf");
  StructuredGrid* g = make_grid(2, 2, 2);
  Dataset* ds = volume_test::make_dataset("ext", g, {volume_test::make_value_field(g, "v", kNumberFloat32, 1)});
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  // Freed so that the count at the end would show anything the refused load had added.
  VMfree_dataset(ds);
  // Move the attribute's records into an outside file, as HDF allows.
  VflFile* file = open_read(path);
  std::uint16_t ref = 0;
  char names[1][kVflAttributeNameSize];
  int listed = 0;
  std::uint32_t st = 0;
  ASSERT_EQ(VFLget_attribute_list(file, &ref, names, 1, &listed, &st), 0);
  // The layer's handle is released before HDF opens the same file for writing.
  VFLclose(file, &st);
  {
    // DFACC_RDWR keeps the saved contents, where RawFile would start an empty file.
    const std::int32_t id = Hopen(path.c_str(), DFACC_RDWR, 0);
    Vstart(id);
    // An attribute's reference is that of the vdata holding its values, so HDF can attach to it
    // directly.
    const std::int32_t vs = VSattach(id, ref, "w");
    ASSERT_NE(vs, -1);
    ASSERT_EQ(VSsetexternalfile(vs, dir.file("outside.dat").c_str(), 0), 0);
    VSdetach(vs);
    Vend(id);
    Hclose(id);
  }
  // The moved records make the element special: the file is refused whole.
  EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusVolumeOpenFailed);
  EXPECT_EQ(volume_test::count_datasets(), 0);
}

// The only vgroup has no members and is skipped, which leaves an empty list. The loader reports
// this with its own status, not as a failed open.
TEST_F(VolumeFileForeign, FileWithoutObjectsReportsNoObjects) {
  ScratchDir dir;
  const std::string path = dir.file("none.hdf");
  {
    RawFile raw(path);
    raw.group("lonely", "TRVN_VOLUME");
  }
  int status = 0;
  EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusVolumeNoObjects);
}

// This vgroup has no members either, yet it is not skipped like "lonely" above: a class the layer
// does not know fails the open.
TEST_F(VolumeFileForeign, ForeignVgroupClassFailsTheOpen) {
  ScratchDir dir;
  const std::string path = dir.file("cdf.hdf");
  {
    RawFile raw(path);
    raw.group("dimension", "UDim0.0");
  }
  VflFile* file = nullptr;
  std::uint32_t st = 0;
  EXPECT_EQ(VFLopen(path.c_str(), kVflRead, &file, &st), 1);
  EXPECT_EQ(st, kVflBadContent);
}

}  // namespace

namespace {

// Checks two sizes that could outgrow fixed storage: the number of members in one vgroup and the
// length of a vgroup's name.
TEST_F(VolumeFileForeign, LargeGroupsAndLongNamesFitTheirBuffers) {
  make_workspace();
  ScratchDir dir;
  // 40 attributes: 80 members in the attributes vgroup.
  StructuredGrid* g = make_grid(2, 2, 2);
  std::vector<Field*> fields;
  for (int j = 0; j < 40; ++j)
    fields.push_back(volume_test::make_value_field(g, ("field " + std::to_string(j)).c_str(), kNumberUInt16, 1));
  Dataset* ds = volume_test::make_dataset("many", g, fields);
  const std::string path = dir.file("many.hdf");
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(path.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  // The saved dataset is freed first, so the current dataset fetched below is the one that was
  // loaded.
  VMfree_dataset(ds);
  ASSERT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
  Dataset* back = nullptr;
  ASSERT_EQ(VMget_current_dataset(&back, nullptr), kStatusSuccess);
  // Loading yields nine fields more than the 40 written. The last written field is still at index
  // 39, so the extra ones do not push it back.
  ASSERT_EQ(back->nfields, 49);
  EXPECT_STREQ(back->fields[39]->name, "field 39");

  // A vgroup name longer than the table's 64 characters is cut.
  const std::string long_path = dir.file("long.hdf");
  // Of these 100 characters the object table keeps the first 64, and the open still succeeds.
  const std::string long_name(100, 'n');
  {
    RawFile raw(long_path);
    const std::int32_t a = raw.group("TRVN_ATTRIBUTES", "TRVN_VOLUME");
    const std::int32_t geo = raw.group("TRVN_GEOMETRY", "TRVN_VOLUME");
    raw.group(long_name.c_str(), "TRVN_VOLUME", {a, geo});
  }
  VflFile* file = open_read(long_path);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->object_count, 1);
  EXPECT_EQ(std::string(file->objects[0].name), long_name.substr(0, 64));
  std::uint32_t st = 0;
  VFLclose(file, &st);
}

}  // namespace
