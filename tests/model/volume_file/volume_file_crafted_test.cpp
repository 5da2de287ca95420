// Hostile volume files built byte by byte: elements that HDF would read into
// its fixed buffers beyond their size, and special (external, linked,
// compressed) elements, which HDF follows into code that crashes on
// malformed descriptions. The structural check refuses them before HDF
// opens the file; load and export then fail cleanly.
#include <cstdint>
#include <vector>

#include "exchange/ascii_exchange.h"
#include "tests/model/volume_file/volume_test_support.h"

namespace {

using volume_test::ScratchDir;

struct Element {
  std::uint16_t tag;
  std::uint16_t ref;
  std::vector<std::uint8_t> data;
};

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

// An HDF file: the magic number, one descriptor block listing every element,
// then the elements' data in order.
std::vector<char> hdf_file(const std::vector<Element>& elements) {
  std::vector<std::uint8_t> out = {0x0e, 0x03, 0x13, 0x01};
  put16(out, static_cast<std::uint32_t>(elements.size()));
  put32(out, 0);  // no next block
  std::uint32_t offset = static_cast<std::uint32_t>(4 + 6 + 12 * elements.size());
  for (const Element& e : elements) {
    put16(out, e.tag);
    put16(out, e.ref);
    put32(out, offset);
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const Element& e : elements) out.insert(out.end(), e.data.begin(), e.data.end());
  return std::vector<char>(out.begin(), out.end());
}

// A library version element: major, minor, release and `text_length` bytes
// of text (HDF's own are 80 bytes long).
Element version_element(std::size_t text_length) {
  Element e{30, 1, {}};
  put32(e.data, 4);
  put32(e.data, 2);
  put32(e.data, 15);
  e.data.resize(e.data.size() + text_length, 'A');
  return e;
}

// A vgroup element with no members, the given name and class.
Element vgroup_element(std::uint16_t tag, std::uint16_t ref) {
  Element e{tag, ref, {}};
  put16(e.data, 0);  // members
  const char name[] = "obj", cls[] = "TRVN_VOLUME";
  put16(e.data, 3);
  e.data.insert(e.data.end(), name, name + 3);
  put16(e.data, 11);
  e.data.insert(e.data.end(), cls, cls + 11);
  put16(e.data, 0);  // extension tag and ref
  put16(e.data, 0);
  put16(e.data, 3);  // version
  put16(e.data, 0);  // more
  return e;
}

// The header of a special element of `code` with a description that HDF
// would trust: lengths, block counts and a linked table far past the file.
Element special_element(std::uint16_t base_tag, std::uint16_t ref, std::uint16_t code) {
  Element e{static_cast<std::uint16_t>(base_tag | 0x4000), ref, {}};
  put16(e.data, code);
  for (int i = 0; i < 8; ++i) put32(e.data, 0x7ffffff0u - static_cast<std::uint32_t>(i));
  return e;
}

class VolumeFileCrafted : public ModelTest {
 protected:
  // The file is refused by the layer, by the load and by the export, and
  // the export leaves no ASCII file.
  void expect_refused(const std::vector<char>& bytes) {
    ScratchDir dir;
    const std::string path = dir.file("crafted.hdf");
    volume_test::write_bytes(path, bytes);
    VflFile* file = nullptr;
    std::uint32_t st = 0;
    EXPECT_EQ(VFLopen(path.c_str(), kVflRead, &file, &st), 1);
    EXPECT_EQ(st, kVflOpenFailed);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(VFLopen(path.c_str(), kVflWrite, &file, &st), 1);
    EXPECT_EQ(file, nullptr);
    make_workspace();
    int status = 0;
    EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusVolumeOpenFailed);
    EXPECT_EQ(volume_test::count_datasets(), 0);
    const std::string ascii = dir.file("crafted.txt");
    AsciiExport(path.c_str(), ascii.c_str());
    EXPECT_FALSE(std::filesystem::exists(ascii));
  }
};

TEST_F(VolumeFileCrafted, VersionElementsLongerThanHdfsBufferAreRefused) {
  // HDF's own version element (80 bytes of text) passes the check: HDF
  // opens the file and finds no objects in it.
  {
    ScratchDir dir;
    const std::string path = dir.file("v.hdf");
    volume_test::write_bytes(path, hdf_file({version_element(80)}));
    VflFile* file = nullptr;
    std::uint32_t st = 0;
    EXPECT_EQ(VFLopen(path.c_str(), kVflRead, &file, &st), 1);
    EXPECT_EQ(st, kVflNoVgroup);
  }
  for (std::size_t text : {81u, 200u, 4096u}) {
    SCOPED_TRACE(text);
    expect_refused(hdf_file({version_element(text)}));
  }
}

TEST_F(VolumeFileCrafted, SpecialElementsAreRefused) {
  struct Case {
    std::uint16_t tag;
    std::uint16_t code;
  };
  // Linked blocks, external file, compressed, of vgroups, vdata headers,
  // vdata records and the version element.
  const Case cases[] = {{1965, 1}, {1965, 2}, {1965, 3}, {1962, 1}, {1962, 3},
                        {1963, 1}, {1963, 2}, {1963, 3}, {30, 1},   {1965, 0x7fff}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + "/" + std::to_string(c.code));
    expect_refused(hdf_file({version_element(80), vgroup_element(1965, 2), special_element(c.tag, 3, c.code)}));
  }
}

TEST_F(VolumeFileCrafted, SpecialDescriptorWithoutDataIsRefused) {
  // A special tag whose element is empty or absent (offset and length -1).
  Element empty{static_cast<std::uint16_t>(1965 | 0x4000), 7, {}};
  expect_refused(hdf_file({version_element(80), empty}));
  std::vector<char> bytes = hdf_file({version_element(80), vgroup_element(1965, 2)});
  // Turn the vgroup's descriptor into a special one pointing nowhere.
  const std::size_t dd = 4 + 6 + 12;
  bytes[dd] = static_cast<char>(bytes[dd] | 0x40);
  for (int i = 4; i < 12; ++i) bytes[dd + i] = static_cast<char>(0xff);
  expect_refused(bytes);
}

// Vdatas whose field tables disagree with their number types (fields at
// offsets past their record, sizes that are not type size times order, a
// record size that is not their sum): HDF would read such a record past
// its buffers, or crash in VSread, depending on what an earlier write in
// the same process left in its state. Loaded right after a write they are
// refused like any other broken file, and a good file still loads after
// them.
TEST_F(VolumeFileCrafted, VdataFieldTablesThatDisagreeWithTheirTypesAreRefusedAfterAWrite) {
  ScratchDir dir;
  make_workspace();
  const std::string written = dir.file("written.hdf");
  {
    StructuredGrid* g = make_grid(5, 4, 6);
    Dataset* ds = volume_test::make_dataset("written", g, {volume_test::make_value_field(g, "v", kNumberFloat32, 1)});
    int status = 0;
    ASSERT_EQ(WriteDatasetVolume(written.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  }
  for (const char* name : {"vdata-fields-1.hdf", "vdata-fields-2.hdf"}) {
    SCOPED_TRACE(name);
    reset();
    make_workspace();  // a new workspace, as after File > New
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/tests/model/volume_file/data/" + name;
    int status = 0;
    EXPECT_NE(LoadVolumeFile(path.c_str(), &status), kStatusSuccess);
    EXPECT_NE(status, kStatusSuccess);
    EXPECT_EQ(volume_test::count_datasets(), 0);
    VflFile* file = nullptr;
    std::uint32_t st = 0;
    EXPECT_EQ(VFLopen(path.c_str(), kVflRead, &file, &st), 1);
    EXPECT_EQ(file, nullptr);
  }
  reset();
  make_workspace();
  int status = 0;
  EXPECT_EQ(LoadVolumeFile(written.c_str(), &status), kStatusSuccess);
  EXPECT_EQ(volume_test::count_datasets(), 1);
}

}  // namespace
