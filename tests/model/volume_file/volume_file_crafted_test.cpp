// Hostile volume files built byte by byte: elements that HDF would read into
// its fixed buffers beyond their size, and special (external, linked,
// compressed) elements, which HDF follows into code that crashes on
// malformed descriptions, and files HDF gives up part-way through opening,
// losing what it built for them. The structural check refuses them before
// HDF opens the file; load and export then fail cleanly and keep no memory.
#include <malloc.h>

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

// A vdata header of one 4-byte float field: the expansion pair, then
// `trailer` (version, "more" and what version 4 adds), then HDF's own
// trailing version, "more" and pad byte unless `trailer` ends the element.
Element vdata_header_element(std::uint16_t ref, const std::vector<std::uint8_t>& trailer) {
  Element e{1962, ref, {}};
  put16(e.data, 0);  // interlace
  put32(e.data, 2);  // records
  put16(e.data, 4);  // record size
  put16(e.data, 1);  // fields
  put16(e.data, 5);  // float32
  put16(e.data, 4);  // size
  put16(e.data, 0);  // offset
  put16(e.data, 1);  // order
  for (const char* text : {"PX", "TRVN_PX", "TRVN_GRID"}) {
    put16(e.data, static_cast<std::uint32_t>(std::strlen(text)));
    e.data.insert(e.data.end(), text, text + std::strlen(text));
  }
  put32(e.data, 0);  // expansion tag and ref
  e.data.insert(e.data.end(), trailer.begin(), trailer.end());
  return e;
}

// Version and "more" as HDF writes them after a vdata header's expansion
// pair, with the flags and attribute count of version 4 in between.
std::vector<std::uint8_t> header_trailer(std::uint16_t version, std::uint16_t more,
                                         const std::vector<std::uint32_t>& version4 = {},
                                         std::uint16_t end_version = 0xffff) {
  std::vector<std::uint8_t> t;
  put16(t, version);
  put16(t, more);
  for (std::uint32_t word : version4) put32(t, word);
  put16(t, end_version == 0xffff ? version : end_version);
  put16(t, more);
  t.push_back(0);
  return t;
}

// A vgroup of version 4 with the given flags and attribute count and
// `entries` attribute entries of 4 bytes.
Element vgroup4_element(std::uint16_t ref, std::uint32_t flags, std::uint32_t count, std::size_t entries) {
  Element e{1965, ref, {}};
  put16(e.data, 0);  // members
  for (const char* text : {"obj", "TRVN_VOLUME"}) {
    put16(e.data, static_cast<std::uint32_t>(std::strlen(text)));
    e.data.insert(e.data.end(), text, text + std::strlen(text));
  }
  put32(e.data, 0);  // expansion tag and ref
  put32(e.data, flags);
  put32(e.data, count);
  for (std::size_t i = 0; i < entries; ++i) put32(e.data, 0x07aa0001u);
  put16(e.data, 4);  // version
  put16(e.data, 0);  // more
  e.data.push_back(0);
  return e;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator replaces the C library's: it counts instead.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process holds from the allocator (HDF's allocations included).
std::size_t held_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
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

  // The file is refused, and loading it again and again holds no more
  // memory than the first loads did.
  void expect_refused_without_growth(const std::string& path) {
    make_workspace();
    int status = 0;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(LoadVolumeFile(path.c_str(), &status), kStatusVolumeOpenFailed);
    const std::size_t before = held_bytes();
    for (int i = 0; i < kLoads; ++i) LoadVolumeFile(path.c_str(), &status);
    const std::size_t after = held_bytes();
    EXPECT_LT(after, before + kGrowthAllowance) << "grew by " << (after - before) << " bytes in " << kLoads << " loads";
    EXPECT_EQ(volume_test::count_datasets(), 0);
  }
  static constexpr int kLoads = 200;
  static constexpr std::size_t kGrowthAllowance = 4096;
};

TEST_F(VolumeFileCrafted, VersionElementsThatDoNotFitHdfsBufferAreRefused) {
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
  // Shorter than its three numbers: HDF would decode bytes it never read.
  for (std::size_t kept : {0u, 4u, 11u}) {
    SCOPED_TRACE(kept);
    Element cut = version_element(0);
    cut.data.resize(kept);
    expect_refused(hdf_file({cut}));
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

// Files HDF gives up while it opens them, after it has built in memory
// what it read of them so far, which it then neither frees nor lets any
// call free: a tag and reference twice, reference 0 of a tag already seen,
// a descriptor block without descriptors, a vdata header or vgroup without
// data; vdata headers whose repeated
// version disagrees, and vdata headers and vgroups of version 4 with more
// attribute entries than they hold. Each is refused before HDF opens it and
// loading it again and again keeps nothing.
TEST_F(VolumeFileCrafted, FilesHdfGivesUpWhileOpeningAreRefusedAndKeepNoMemory) {
  const Element version = version_element(80);
  const Element good_header = vdata_header_element(5, header_trailer(3, 0));
  struct Case {
    const char* what;
    std::vector<Element> elements;
  };
  const Case cases[] = {
      {"a vgroup's tag and reference twice", {version, vgroup_element(1965, 2), vgroup_element(1965, 2)}},
      {"reference 0 of a tag seen before", {version, vgroup_element(1965, 2), vgroup_element(1965, 0)}},
      {"repeated version disagrees", {version, vgroup_element(1965, 2), vdata_header_element(5, header_trailer(3, 0, {}, 4))}},
      {"repeated more disagrees",
       {version, vgroup_element(1965, 2), vdata_header_element(5, [] {
          std::vector<std::uint8_t> t = header_trailer(3, 0);
          t[t.size() - 2] = 1;
          return t;
        }())}},
      {"bytes after the trailing version",
       {version, vgroup_element(1965, 2), vdata_header_element(5, [] {
          std::vector<std::uint8_t> t = header_trailer(3, 0);
          t.insert(t.end(), {0x40, 0x00, 0x00, 0x40, 0x60, 0x00});
          return t;
        }())}},
      {"version 4 vdata attributes past the header",
       {version, vgroup_element(1965, 2), vdata_header_element(5, header_trailer(4, 0, {1, 3, 0, 0}))}},
      {"version 4 vdata attribute count negative",
       {version, vgroup_element(1965, 2), vdata_header_element(5, header_trailer(4, 0, {1, 0xfffffff0u}))}},
      {"version 4 vgroup attributes past the element", {version, vgroup4_element(2, 1, 5, 1)}},
      {"version 4 vgroup attribute count negative", {version, vgroup4_element(2, 1, 0x80000000u, 0)}},
  };
  std::vector<std::pair<std::string, std::vector<char>>> files;
  for (const Case& c : cases) files.emplace_back(c.what, hdf_file(c.elements));
  {
    // A descriptor without data (offset and length -1) under a taken pair.
    std::vector<char> bytes = hdf_file({version, vgroup_element(1965, 2), good_header, Element{1965, 2, {}}});
    for (int i = 0; i < 8; ++i) bytes[4 + 6 + 12 * 3 + 4 + i] = static_cast<char>(0xff);
    files.emplace_back("an empty descriptor's tag and reference twice", bytes);
  }
  for (const std::uint16_t tag : {1962, 1965}) {
    // A vdata header or vgroup without data (offset and length -1).
    std::vector<char> bytes = hdf_file({version, vgroup_element(1965, 2), good_header, Element{tag, 9, {}}});
    for (int i = 0; i < 8; ++i) bytes[4 + 6 + 12 * 3 + 4 + i] = static_cast<char>(0xff);
    files.emplace_back(std::string(tag == 1962 ? "a vdata header" : "a vgroup") + " without data", bytes);
  }
  {
    // A descriptor block without descriptors after a good one.
    std::vector<char> bytes = hdf_file({version, vgroup_element(1965, 2)});
    const std::uint32_t next = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[6 + i] = static_cast<char>(next >> (24 - 8 * i));
    bytes.insert(bytes.end(), 6, '\0');
    files.emplace_back("an empty descriptor block", bytes);
  }
  // Files the fuzzer made: each grew the process at every load.
  for (const char* name : {"load-grows-1.hdf", "load-grows-2.hdf", "load-grows-3.hdf", "load-grows-4.hdf", "load-grows-5.hdf"})
    files.emplace_back(name, volume_test::read_bytes(std::string(QUANDOR_SOURCE_DIR) + "/tests/model/volume_file/data/" + name));
  // The loads that are measured come first: what HDF loses on such a file
  // depends on what it was asked before.
  ScratchDir dir;
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    const std::string path = dir.file(what + ".hdf");
    volume_test::write_bytes(path, bytes);
    expect_refused_without_growth(path);
  }
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    expect_refused(bytes);
  }
}

// HDF looks for an object's description through every description
// element of the file and leaves that read open at one that holds no data:
// the file then never closes and keeps its memory. A written file with
// such an element added is refused.
TEST_F(VolumeFileCrafted, DescriptionsWithoutDataAreRefusedAndKeepNoMemory) {
  ScratchDir dir;
  make_workspace();
  StructuredGrid* g = make_grid(3, 3, 3, nullptr, kIndexIJK);
  volume_test::fill_coordinates(g);
  Field* f = volume_test::make_value_field(g, "v", kNumberFloat64, 1);
  VMset_field_description(f, "described");
  Dataset* ds = volume_test::make_dataset("whole", g, {f}, "A described dataset");
  const std::string written = dir.file("whole.hdf");
  int status = 0;
  ASSERT_EQ(WriteDatasetVolume(written.c_str(), ds, 1, kVflCreate, &status), kStatusSuccess);
  VMfree_dataset(ds);
  std::vector<char> bytes = volume_test::read_bytes(written);
  // The first unused descriptor becomes a description (tag 105) of
  // reference 999 without data (offset and length -1).
  const auto be16 = [&bytes](std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at]) << 8 | static_cast<std::uint8_t>(bytes[at + 1]));
  };
  std::size_t unused = 0;
  for (std::size_t block = 4; block != 0 && unused == 0; block = be16(block + 2) << 16 | be16(block + 4)) {
    ASSERT_LE(block + 6, bytes.size());
    for (std::size_t d = 0; d < be16(block) && unused == 0; ++d)
      if (be16(block + 6 + 12 * d) == 1) unused = block + 6 + 12 * d;
  }
  ASSERT_NE(unused, 0u);
  const char description[12] = {0x00, 0x69, 0x03, static_cast<char>(0xe7), -1, -1, -1, -1, -1, -1, -1, -1};
  std::copy(description, description + 12, bytes.begin() + static_cast<long>(unused));
  const std::string path = dir.file("empty-description.hdf");
  volume_test::write_bytes(path, bytes);
  expect_refused_without_growth(path);
  expect_refused(bytes);
}

// What HDF itself accepts stays accepted: empty descriptors, a tag's first
// descriptor with reference 0, version 4 headers whose attribute entries
// fit, and versions above 4, of which HDF reads no more.
TEST_F(VolumeFileCrafted, HeadersAndDescriptorsHdfAcceptsPassTheCheck) {
  const Element version = version_element(80);
  const std::vector<std::vector<Element>> files = {
      {version, vgroup_element(1965, 2), Element{1, 0, {}}, Element{1, 0, {}}},
      {version, vgroup_element(1965, 0), vgroup_element(1965, 2)},
      {version, vgroup_element(1965, 2), vdata_header_element(5, header_trailer(4, 0, {1, 1, 0, 0x07aa0003u}))},
      {version, vgroup_element(1965, 2), vdata_header_element(5, header_trailer(4, 0, {0}))},
      {version, vgroup4_element(2, 1, 2, 2)},
      {version, vgroup_element(1965, 2), vdata_header_element(5, header_trailer(5, 0, {}, 5))},
  };
  ScratchDir dir;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = dir.file("accepted.hdf");
    volume_test::write_bytes(path, hdf_file(files[i]));
    VflFile* file = nullptr;
    std::uint32_t st = 0;
    VFLopen(path.c_str(), kVflRead, &file, &st);
    EXPECT_NE(st, kVflOpenFailed);
    VFLclose(file, nullptr);
  }
}

}  // namespace
