#include "model/volume_file.h"

#include <hdf/hdf.h>

#include <algorithm>

#include "platform/sys/fail_inject.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

// HDF's headers define short macros (FAIL, SUCCEED, MAX, MIN ...) that must
// not leak into the rest of the program; they stay inside this file.

namespace {

constexpr std::uint16_t kTagVdataHeader = 1962;  // DFTAG_VH
constexpr std::uint16_t kTagVgroup = 1965;       // DFTAG_VG
constexpr int kObjectTableStart = 10;
constexpr int kObjectTableStep = 5;
constexpr int kNameBuffer = 256;                 // above HDF's vdata name limit of 64
constexpr std::int32_t kMaxAnnotationLength = 1 << 20;
constexpr int kMaxHdfOrder = 65535;

const char* const kObjectClasses[3] = {"TRVN_VOLUME", "TRVN_SURFACE", "TRVN_LINEAR"};
constexpr const char* kAttributesName = "TRVN_ATTRIBUTES";
constexpr const char* kGeometryName = "TRVN_GEOMETRY";
constexpr const char* kParamsName = "TRVN_APARMS";
constexpr const char* kParamsFields = "TRVN_ATTRLO,TRVN_ATTRHI,TRVN_ATTRVOID,TRVN_ATTRMULT,TRVN_ATTRFLAGS";
constexpr int kParamsRecordBytes = 36;

struct PredefinedField {
  const char* name;
  std::int32_t type;
  std::int32_t order;
};
// The fields that readers of this format find under these names: HDF's own
// nine and nine of this format. The stock HDF library no longer resolves
// them by itself, so writers define each before selecting it.
constexpr PredefinedField kPredefined[] = {
    {"PX", DFNT_FLOAT32, 1},        {"PY", DFNT_FLOAT32, 1},         {"PZ", DFNT_FLOAT32, 1},
    {"IX", DFNT_INT32, 1},          {"IY", DFNT_INT32, 1},           {"IZ", DFNT_INT32, 1},
    {"NX", DFNT_FLOAT32, 1},        {"NY", DFNT_FLOAT32, 1},         {"NZ", DFNT_FLOAT32, 1},
    {"TRVN_INDEX", DFNT_UINT32, 1}, {"TRVN_DIMS", DFNT_UINT32, 1},   {"TRVN_TRIANGLES", DFNT_UINT32, 3},
    {"TRVN_ADJLIST", DFNT_UINT32, 3}, {"TRVN_TRN", DFNT_FLOAT32, 1}, {"TRVN_MBV", DFNT_FLOAT32, 1},
    {"TRVN_MBS", DFNT_FLOAT32, 1},  {"TRVN_RGB", DFNT_FLOAT32, 3},   {"TRVN_TEXT", DFNT_UINT8, 1},
};

const PredefinedField* find_predefined(const char* name) {
  for (const auto& p : kPredefined)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

void set_status(std::uint32_t* status, std::uint32_t value) {
  if (status) *status = value;
}

int fail(std::uint32_t* status, std::uint32_t value) {
  set_status(status, value);
  return 1;
}

// Every write and read point asks the failure-injection hook first, so tests
// reach the error paths of a failing disk (HDF's own file I/O cannot be made
// to fail). `amount` is what the call moves; 0 for calls without a size.
bool write_refused(std::size_t amount) {
  namespace fi = quandor::sys::fail;
  return amount > 0 ? fi::io_allowed(fi::kWrite, amount) < amount : fi::io_fails(fi::kWrite);
}
bool read_refused(std::size_t amount) {
  namespace fi = quandor::sys::fail;
  return amount > 0 ? fi::io_allowed(fi::kRead, amount) < amount : fi::io_fails(fi::kRead);
}

std::string upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Copies at most size - 1 bytes of `text`, not splitting a UTF-8 sequence.
void copy_cut(char* dest, std::size_t size, const char* text) {
  if (!dest || size == 0) return;
  if (!text) text = "";
  std::size_t n = std::strlen(text);
  if (n > size - 1) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

std::string cut(const char* text, std::size_t max_chars) {
  std::vector<char> buffer(max_chars + 1);
  copy_cut(buffer.data(), buffer.size(), text);
  return buffer.data();
}

char* duplicate(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(quandor::sys::fail::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Detaches on scope exit.
struct VgroupGuard {
  std::int32_t id = FAIL;
  ~VgroupGuard() { VFLdetach_vgroup(id); }
};
struct VdataGuard {
  std::int32_t id = FAIL;
  ~VdataGuard() { VFLdetach_vdata(id); }
  void reset() {
    VFLdetach_vdata(id);
    id = FAIL;
  }
};

bool check_file(VflFile* file, std::uint32_t* status) {
  if (!file || file->file_id == 0 || file->file_id == FAIL) {
    set_status(status, kVflNoFile);
    return false;
  }
  return true;
}

bool check_current(VflFile* file, std::uint32_t* status) {
  if (!check_file(file, status)) return false;
  if (!file->current) {
    set_status(status, kVflNoCurrentObject);
    return false;
  }
  return true;
}

bool writable(const VflFile* file) { return file->mode == kVflWrite || file->mode == kVflCreate; }

// Tags and references of a vgroup's members (any count).
bool member_list(std::int32_t vgroup, std::vector<std::int32_t>& tags, std::vector<std::int32_t>& refs) {
  const std::int32_t n = Vntagrefs(vgroup);
  if (n < 0) return false;
  tags.assign(static_cast<std::size_t>(n), 0);
  refs.assign(static_cast<std::size_t>(n), 0);
  if (n == 0) return true;
  const std::int32_t got = Vgettagrefs(vgroup, tags.data(), refs.data(), n);
  if (got < 0 || got > n) return false;
  tags.resize(static_cast<std::size_t>(got));
  refs.resize(static_cast<std::size_t>(got));
  return true;
}

// The name and class of a vgroup, of any length.
bool vgroup_text(std::int32_t vgroup, bool class_text, std::string& out) {
  std::uint16_t length = 0;
  const std::int32_t r = class_text ? Vgetclassnamelen(vgroup, &length) : Vgetnamelen(vgroup, &length);
  if (r == FAIL) return false;
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  if ((class_text ? Vgetclass(vgroup, buffer.data()) : Vgetname(vgroup, buffer.data())) == FAIL) return false;
  buffer.back() = '\0';
  out = buffer.data();
  return true;
}

// Name and class of a vdata (HDF bounds both to 64 characters).
bool vdata_text(std::int32_t vdata, std::string* name, std::string* class_name) {
  char buffer[kNameBuffer];
  if (name) {
    std::memset(buffer, 0, sizeof buffer);
    if (VSgetname(vdata, buffer) == FAIL) return false;
    buffer[kNameBuffer - 1] = '\0';
    *name = buffer;
  }
  if (class_name) {
    std::memset(buffer, 0, sizeof buffer);
    if (VSgetclass(vdata, buffer) == FAIL) return false;
    buffer[kNameBuffer - 1] = '\0';
    *class_name = buffer;
  }
  return true;
}

// A vdata whose records live in another file is refused: a volume file must
// not make the reader open files that the file names.
bool stored_elsewhere(std::int32_t vdata) {
  char name[2] = {0, 0};
  std::int32_t offset = 0, length = 0;
  return VSgetexternalinfo(vdata, 0, name, &offset, &length) > 0;
}

// The bytes one record of the fields named in `list` (comma separated)
// takes in a caller's buffer, worked out from each field's number type and
// order; -1 when a field is missing or of no known type, or its declared
// size disagrees with its type and order. Checked before every read: HDF
// writes what the fields declare, not what the caller's buffer holds.
std::int64_t selected_record_bytes(std::int32_t vdata, const char* list) {
  if (!list || !*list) return -1;
  std::int64_t total = 0;
  const std::string names = list;
  for (std::size_t begin = 0; begin <= names.size();) {
    std::size_t end = names.find(',', begin);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(begin, end - begin);
    std::int32_t index = 0;
    if (name.empty() || VSfindex(vdata, name.c_str(), &index) == FAIL) return -1;
    const std::int32_t type = VFfieldtype(vdata, index);
    const std::int32_t order = VFfieldorder(vdata, index);
    const std::int32_t declared = VFfieldisize(vdata, index);
    if (type == FAIL || order < 1 || order > kMaxHdfOrder) return -1;
    const int type_size = DFKNTsize(type | DFNT_NATIVE);
    if (type_size <= 0 || declared != static_cast<std::int32_t>(type_size) * order) return -1;
    total += declared;
    begin = end + 1;
  }
  const std::int32_t whole = VSsizeof(vdata, const_cast<char*>(list));
  return whole == total ? total : -1;
}

// Reads `count` records of the selected fields in pieces of at most
// kReadPiece bytes: HDF counts the bytes of one read in 32 bits.
constexpr std::uint64_t kReadPiece = std::uint64_t{1} << 28;
std::uint64_t g_read_piece = kReadPiece;
bool read_records(std::int32_t vdata, std::uint8_t* out, std::int32_t count, std::int32_t record) {
  if (record <= 0) return false;
  const std::int32_t piece =
      static_cast<std::int32_t>(std::max<std::uint64_t>(1, g_read_piece / static_cast<std::uint64_t>(record)));
  for (std::int32_t done = 0; done < count;) {
    const std::int32_t n = std::min(piece, count - done);
    if (VSread(vdata, out + static_cast<std::uint64_t>(done) * static_cast<std::uint64_t>(record), n, FULL_INTERLACE) != n)
      return false;
    done += n;
  }
  return true;
}

// Reads all records of the one 4-byte field of a vdata into `out` (at most
// `capacity` values). false on any mismatch or HDF failure.
enum class ReadResult { kOk, kBadShape, kFailed };
ReadResult read_scalar_vdata(std::int32_t vdata, void* out, std::int32_t capacity, std::int32_t* count_out,
                             std::int32_t bytes = 4) {
  if (VFnfields(vdata) != 1) return ReadResult::kBadShape;
  const std::int32_t count = VSelts(vdata);
  std::int32_t record = 0;
  if (count < 0 || VSinquire(vdata, nullptr, nullptr, nullptr, &record, nullptr) == FAIL) return ReadResult::kFailed;
  if (record != bytes || VFfieldorder(vdata, 0) != 1) return ReadResult::kBadShape;
  if (count_out) *count_out = count;
  if (!out) return ReadResult::kOk;
  if (count > capacity) return ReadResult::kBadShape;
  if (count == 0) return ReadResult::kOk;
  if (stored_elsewhere(vdata)) return ReadResult::kFailed;
  const char* field = VFfieldname(vdata, 0);
  if (!field || VSsetfields(vdata, field) == FAIL) return ReadResult::kFailed;
  if (selected_record_bytes(vdata, field) != bytes) return ReadResult::kBadShape;
  if (read_refused(static_cast<std::size_t>(count)) || !read_records(vdata, static_cast<std::uint8_t*>(out), count, bytes))
    return ReadResult::kFailed;
  return ReadResult::kOk;
}

// Walks the member vdatas of the current object's geometry vgroup and calls
// `visit(vdata, name)` for each named one until it returns false.
template <typename Visit>
bool walk_geometry(VflFile* file, std::uint32_t* status, Visit visit) {
  if (file->current->geometry_ref == 0) {
    set_status(status, kVflBadContent);
    return false;
  }
  VgroupGuard group;
  if (VFLattach_vgroup(file, file->current->geometry_ref, "r", &group.id) != 0) {
    set_status(status, kVflReadFailed);
    return false;
  }
  std::vector<std::int32_t> tags, refs;
  if (!member_list(group.id, tags, refs)) {
    set_status(status, kVflReadFailed);
    return false;
  }
  for (std::size_t m = 0; m < tags.size(); ++m) {
    if (tags[m] != kTagVdataHeader) continue;
    VdataGuard vdata;
    if (VFLattach_vdata(file, refs[m], "r", &vdata.id) != 0) {
      set_status(status, kVflReadFailed);
      return false;
    }
    std::string name;
    if (!vdata_text(vdata.id, &name, nullptr)) {
      set_status(status, kVflReadFailed);
      return false;
    }
    if (name.empty()) continue;
    if (!visit(vdata.id, name)) break;
  }
  return true;
}

// The annotation text of (tag, ref), of any length up to the bound; false
// when there is none.
bool read_description(const char* path, std::uint16_t tag, std::uint16_t ref, std::vector<char>& text) {
  const std::int32_t length = DFANgetdesclen(path, tag, ref);
  if (length <= 0 || length > kMaxAnnotationLength) return false;
  text.assign(static_cast<std::size_t>(length) + 1, '\0');
  if (DFANgetdesc(path, tag, ref, text.data(), length + 1) == FAIL) return false;
  text.back() = '\0';
  return true;
}

std::uint16_t get_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Offset of the expansion tag in a vdata header element: after interlace,
// record count, record size, field count, the four per-field tables, the
// field names, the vdata name and the class. 0 when the element is
// malformed.
std::size_t expansion_offset(const std::vector<std::uint8_t>& h) {
  std::size_t at = 2 + 4 + 2;
  if (h.size() < at + 2) return 0;
  const std::size_t nfields = get_be16(&h[at]);
  if (nfields > 1024) return 0;
  at += 2 + 8 * nfields;
  for (std::size_t s = 0; s < nfields + 2; ++s) {  // field names, name, class
    if (h.size() < at + 2) return 0;
    at += 2 + get_be16(&h[at]);
  }
  if (h.size() < at + 4) return 0;
  return at;
}

bool load_header(VflFile* file, std::uint16_t ref, std::vector<std::uint8_t>& h) {
  const std::int32_t length = Hlength(file->file_id, kTagVdataHeader, ref);
  if (length <= 0 || length > (1 << 20)) return false;
  h.assign(static_cast<std::size_t>(length), 0);
  return !read_refused(static_cast<std::size_t>(length)) && Hgetelement(file->file_id, kTagVdataHeader, ref, h.data()) == length;
}

// A cheap structural check of a file before HDF opens it: the magic
// number, a finite chain of descriptor blocks inside the file, none empty,
// no tag and reference twice, every element inside the file, no special
// element, a version element that fits HDF's fixed buffer, and vdata
// headers, vgroups and annotations with data, whose counts, name lengths
// and versions fit their elements. HDF trusts these and would read past its
// buffers or allocate by them on a hostile file, or lose what it built for
// the file when it gives the open up.
class ByteFile {
 public:
  explicit ByteFile(const char* path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<std::int64_t>(in_.tellg());
    }
  }
  std::int64_t size() const { return size_; }
  bool read(std::int64_t offset, std::size_t n, std::uint8_t* out) {
    if (!in_ || offset < 0 || offset > size_ || static_cast<std::uint64_t>(size_ - offset) < n) return false;
    in_.seekg(offset);
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in_.gcount()) == n;
  }

 private:
  std::ifstream in_;
  std::int64_t size_ = -1;
};

std::int32_t get_be32(const std::uint8_t* p) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                   (static_cast<std::uint32_t>(p[2]) << 8) | p[3]);
}

// Skips a length-prefixed string of at most `max` bytes.
bool skip_string(const std::vector<std::uint8_t>& h, std::size_t& at, std::size_t max) {
  if (h.size() < at + 2) return false;
  const std::size_t n = get_be16(&h[at]);
  if (n > max || h.size() < at + 2 + n) return false;
  at += 2 + n;
  return true;
}

// The per-field tables of a vdata header: number types, sizes, offsets
// and orders. HDF reads a record's fields from the offsets and sizes the
// file declares into buffers sized from the fields' number types and
// orders, whatever state earlier files left it in: they must agree. Every
// field has a number type of known size and an order of at least 1, its
// size is that type's size times its order, the fields lie one after
// another from offset 0, and the record size is their sum.
bool consistent_vdata_fields(const std::vector<std::uint8_t>& h, std::size_t nfields) {
  const std::uint8_t* tables = &h[10];
  std::uint32_t offset = 0;
  for (std::size_t f = 0; f < nfields; ++f) {
    const std::int32_t type = get_be16(tables + 2 * f);
    const std::uint32_t size = get_be16(tables + 2 * (nfields + f));
    const std::uint32_t at = get_be16(tables + 2 * (2 * nfields + f));
    const std::uint32_t order = get_be16(tables + 2 * (3 * nfields + f));
    const int type_size = DFKNTsize(type);
    if (type_size <= 0 || type_size > 16 || order == 0) return false;
    if (size != static_cast<std::uint32_t>(type_size) * order || at != offset) return false;
    offset += size;
  }
  const std::uint32_t record = get_be16(&h[6]);
  return nfields == 0 || (offset <= 0xffffu && record == offset);
}

// What follows the expansion tag and reference of a vdata header or a
// vgroup (`at` points past them). HDF takes the version from the element's
// last five bytes (its writers count one byte more than they fill) and
// unpacks versions up to 4; a vdata header repeats version and "more"
// right after the expansion pair, and HDF gives a header up when the two
// disagree. Version 4 adds flags and, with bit 0 set, a count of attribute
// entries (8 bytes each in a vdata header, 4 in a vgroup) that HDF
// allocates by and reads without a bound. A header HDF gives up while it
// opens the file makes it lose what it read of the file's vdatas and
// vgroups and keep the file open, out of reach of any call.
bool plausible_trailer(const std::vector<std::uint8_t>& h, std::size_t at, bool vdata) {
  if (h.size() < 5 || h.size() < at) return false;
  const std::uint16_t version = get_be16(&h[h.size() - 5]);
  if (static_cast<std::int16_t>(version) > 4) return true;
  if (vdata) {
    if (h.size() < at + 4 || get_be16(&h[at]) != version || get_be16(&h[at + 2]) != get_be16(&h[h.size() - 3]))
      return false;
    at += 4;
  }
  if (version != 4) return true;
  if (h.size() < at + 4) return false;
  const bool attributes = (get_be32(&h[at]) & 1) != 0;
  at += 4;
  if (!attributes) return true;
  if (h.size() < at + 4) return false;
  const std::int32_t count = get_be32(&h[at]);
  at += 4;
  return count >= 0 && static_cast<std::uint64_t>(count) * (vdata ? 8 : 4) <= h.size() - at;
}

bool plausible_vdata_header(const std::vector<std::uint8_t>& h) {
  if (h.size() < 10) return false;
  if (get_be32(&h[2]) < 0) return false;  // record count
  const std::size_t nfields = get_be16(&h[8]);
  if (nfields > 256) return false;
  std::size_t at = 10 + 8 * nfields;
  if (h.size() < at) return false;
  if (!consistent_vdata_fields(h, nfields)) return false;
  for (std::size_t f = 0; f < nfields; ++f)
    if (!skip_string(h, at, 128)) return false;
  return skip_string(h, at, 64) && skip_string(h, at, 64) && h.size() >= at + 8 && plausible_trailer(h, at + 4, true);
}

bool plausible_vgroup(const std::vector<std::uint8_t>& h) {
  if (h.size() < 2) return false;
  std::size_t at = 2 + 4 * static_cast<std::size_t>(get_be16(&h[0]));
  if (h.size() < at) return false;
  return skip_string(h, at, 4096) && skip_string(h, at, 4096) && h.size() >= at + 8 && plausible_trailer(h, at + 4, false);
}

// Tags below 0x8000 with bit 0x4000 set mark special elements.
bool is_special_tag(std::uint16_t tag) { return (tag & 0x8000) == 0 && (tag & 0x4000) != 0; }

// The version element as HDF writes it: major, minor, release and 80
// bytes of text.
constexpr std::int64_t kVersionElementSize = 92;
constexpr std::int64_t kVersionNumbersSize = 12;

// HDF files its descriptors by tag and reference as it opens a file and
// gives the open up at a pair it has filed before; it holds reference 0 of
// every tag it has filed, so reference 0 is taken but for a tag's first
// descriptor. The memory HDF built for the file until then is lost, no
// call frees it: such files are refused before HDF opens them. Each key is
// tag << 48 | reference << 32 | the descriptor's place in the file.
bool distinct_descriptors(std::vector<std::uint64_t>& keys) {
  std::sort(keys.begin(), keys.end());
  for (std::size_t begin = 0, end = 0; begin < keys.size(); begin = end) {
    const std::uint64_t tag = keys[begin] >> 48;
    for (end = begin + 1; end < keys.size() && keys[end] >> 48 == tag; ++end)
      if (keys[end] >> 32 == keys[end - 1] >> 32) return false;
    const bool zero_ref = ((keys[begin] >> 32) & 0xffff) == 0;
    for (std::size_t k = begin + 1; zero_ref && k < end; ++k)
      if ((keys[k] & 0xffffffffu) < (keys[begin] & 0xffffffffu)) return false;
  }
  return true;
}

bool plausible_hdf_file(const char* path) {
  ByteFile file(path);
  const std::int64_t size = file.size();
  std::uint8_t head[4];
  if (size < 10 || !file.read(0, 4, head)) return false;
  if (head[0] != 0x0e || head[1] != 0x03 || head[2] != 0x13 || head[3] != 0x01) return false;
  std::set<std::int64_t> seen;
  std::uint64_t total = 0;
  std::vector<std::uint8_t> block, element;
  std::vector<std::uint64_t> keys;
  for (std::int64_t at = 4; at != 0;) {
    if (!seen.insert(at).second || seen.size() > 65536) return false;
    std::uint8_t header[6];
    if (!file.read(at, 6, header)) return false;
    const int ndds = static_cast<std::int16_t>(get_be16(header));
    const std::int64_t next = get_be32(header + 2);
    // HDF gives up a block without descriptors as it does a taken pair.
    if (ndds <= 0 || (total += static_cast<std::uint64_t>(ndds)) > (1u << 22)) return false;
    block.resize(static_cast<std::size_t>(ndds) * 12);
    if (!file.read(at + 6, block.size(), block.data())) return false;
    for (int d = 0; d < ndds; ++d) {
      const std::uint8_t* dd = &block[static_cast<std::size_t>(d) * 12];
      const std::uint16_t tag = get_be16(dd);
      const std::int64_t offset = get_be32(dd + 4), length = get_be32(dd + 8);
      // Special elements (linked blocks, external files, compression,
      // chunks) make HDF follow descriptions it trusts; files of this
      // format never hold them.
      if (is_special_tag(tag)) return false;
      if (tag == DFTAG_NULL) continue;
      keys.push_back(std::uint64_t{tag} << 48 | std::uint64_t{get_be16(dd + 2)} << 32 | keys.size());
      if (offset == -1 && length == -1) {
        // HDF reads every vgroup and vdata header as it opens a file; one
        // without data makes it give the open up part-way.
        if (tag == kTagVdataHeader || tag == kTagVgroup) return false;
        // HDF looks for an object's description through every description
        // element and leaves the read open at one without data; the file
        // then never closes and keeps its memory.
        if (tag == DFTAG_DIA) return false;
        continue;
      }
      if (offset < 0 || length < 0 || offset + length > size) return false;
      // HDF reads the library version into a buffer of its own fixed size
      // and decodes its three numbers whatever the element held.
      if (tag == DFTAG_VERSION && (length < kVersionNumbersSize || length > kVersionElementSize)) return false;
      if (tag == kTagVdataHeader || tag == kTagVgroup) {
        if (length > (1 << 20)) return false;
        element.resize(static_cast<std::size_t>(length));
        if (!file.read(offset, element.size(), element.data())) return false;
        if (!(tag == kTagVgroup ? plausible_vgroup(element) : plausible_vdata_header(element))) return false;
      } else if (tag == DFTAG_DIL || tag == DFTAG_DIA) {
        if (length < 4) return false;
      }
    }
    if (next < 0 || next >= size) return false;
    at = next;
  }
  return distinct_descriptors(keys);
}

}  // namespace

// Internal operations ------------------------------------------------------------

void VFLset_read_piece(std::uint64_t bytes) {
  g_read_piece = bytes == 0 || bytes > kReadPiece ? kReadPiece : bytes;
}

int VFLopen_hdf(VflFile* file, const char* path, int mode) {
  // The name-based annotation calls cache a file's annotation directory
  // under its name; a file replaced under the same name must not be read
  // through the old directory.
  DFANclear();
  if (mode == kVflRead ? read_refused(0) : write_refused(0)) return 1;
  file->file_id = Hopen(path, mode, 0);
  if (file->file_id == FAIL) {
    file->file_id = 0;
    return 1;
  }
  if (Vstart(file->file_id) == FAIL) {
    Hclose(file->file_id);
    file->file_id = 0;
    return 1;
  }
  return 0;
}

int VFLclose_hdf(VflFile* file) {
  if (!file || file->file_id == 0) return 0;
  // Closing writes what HDF still holds; a file open for writing that fails
  // to close is not complete.
  const bool refused = file->mode != kVflRead && write_refused(0);
  const bool ended = Vend(file->file_id) != FAIL;
  const bool closed = Hclose(file->file_id) != FAIL;
  file->file_id = 0;
  DFANclear();
  return (refused || !ended || !closed) ? 1 : 0;
}

int VFLattach_vgroup(VflFile* file, std::int32_t ref, const char* access, std::int32_t* id) {
  *id = Vattach(file->file_id, ref, access);
  return *id == FAIL ? 1 : 0;
}

int VFLattach_vdata(VflFile* file, std::int32_t ref, const char* access, std::int32_t* id) {
  *id = VSattach(file->file_id, ref, access);
  return *id == FAIL ? 1 : 0;
}

void VFLdetach_vgroup(std::int32_t id) {
  if (id != 0 && id != FAIL) Vdetach(id);
}

void VFLdetach_vdata(std::int32_t id) {
  if (id != 0 && id != FAIL) VSdetach(id);
}

int VFLset_fields(std::int32_t vdata, const char* names) {
  std::string list = upper(names);
  return VSsetfields(vdata, list.c_str()) == FAIL ? 1 : 0;
}

int VFLdefine_field(std::int32_t vdata, const char* name, std::int32_t number_type, std::int32_t order) {
  std::string field = upper(name);
  return VSfdefine(vdata, field.c_str(), number_type, order) == FAIL ? 1 : 0;
}

int VFLinquire_vdata(std::int32_t vdata, std::int32_t* count, std::int32_t* record_size, char* name) {
  std::int32_t n = 0, size = 0;
  if (VSinquire(vdata, &n, nullptr, nullptr, &size, nullptr) == FAIL) return 1;
  if (count) *count = n;
  if (record_size) *record_size = size;
  if (name) {
    std::string text;
    if (!vdata_text(vdata, &text, nullptr)) return 1;
    copy_cut(name, kVflObjectNameSize, text.c_str());
  }
  return 0;
}

int VFLcheck_number_type(std::int32_t number_type) {
  switch (number_type) {
    case DFNT_UCHAR8:
    case DFNT_CHAR8:
    case DFNT_FLOAT32:
    case DFNT_FLOAT64:
    case DFNT_INT16:
    case DFNT_UINT16:
    case DFNT_INT32:
    case DFNT_UINT32: return 1;
    default: return 0;
  }
}

int VFLget_fieldinfo(std::int32_t vdata, char* name, int name_size, std::int32_t* number_type,
                     std::int32_t* order) {
  if (VFnfields(vdata) < 1) return 1;
  const char* field = VFfieldname(vdata, 0);
  const std::int32_t type = VFfieldtype(vdata, 0);
  const std::int32_t field_order = VFfieldorder(vdata, 0);
  if (!field || type == FAIL || field_order == FAIL) return 1;
  if (name && name_size > 0) copy_cut(name, static_cast<std::size_t>(name_size), field);
  if (order) *order = field_order;
  if (VFLcheck_number_type(type)) {
    if (number_type) *number_type = type;
  } else {
    std::fputs("VFLget_fieldinfo: Invalid data type for field\n", stderr);
  }
  return 0;
}

int VFLvalid_class(const char* class_name, int level) {
  static const char* const kGeometry[] = {"TRVN_GRID", "TRVN_MESH", "TRVN_LINE"};
  static const char* const kAttributes[] = {"TRVN_VECTOR", "TRVN_CONSTANT", "TRVN_SYMBOLIC", "TRVN_SCALAR",
                                            "TRVN_TEXT"};
  if (!class_name) return 0;
  auto any = [class_name](const char* const* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (std::strcmp(list[i], class_name) == 0) return 1;
    return 0;
  };
  switch (level) {
    case 0: return any(kObjectClasses, 3);
    case 1: return any(kGeometry, 3);
    case 2: return any(kAttributes, 5);
    default: return 0;
  }
}

int VFLobject_type_code(const char* class_name) {
  for (int t = 0; t < 3; ++t)
    if (class_name && std::strcmp(class_name, kObjectClasses[t]) == 0) return t;
  return -1;
}

int VFLattr_class_code(const char* class_name) {
  if (!class_name) return -1;
  if (std::strcmp(class_name, "TRVN_SCALAR") == 0) return kVflScalar;
  if (std::strcmp(class_name, "TRVN_CONSTANT") == 0) return kVflConstant;
  if (std::strcmp(class_name, "TRVN_VECTOR") == 0) return kVflVector;
  if (std::strcmp(class_name, "TRVN_SYMBOLIC") == 0) return kVflSymbolic;
  return -1;
}

int VFLfind_groups(VflFile* file, std::int32_t vgroup, std::uint16_t* geometry_ref, std::uint16_t* attributes_ref,
                   std::uint32_t* status) {
  *geometry_ref = *attributes_ref = 0;
  std::string name, class_name;
  if (!vgroup_text(vgroup, false, name)) return fail(status, kVflInquireGroupFailed);
  if (name == kAttributesName || name == kGeometryName) {
    set_status(status, kVflNotObject);
    return 2;
  }
  if (!vgroup_text(vgroup, true, class_name)) return fail(status, kVflInquireGroupFailed);
  if (!VFLvalid_class(class_name.c_str(), 0)) return fail(status, kVflBadContent);

  std::vector<std::int32_t> tags, refs;
  if (!member_list(vgroup, tags, refs)) return fail(status, kVflReadFailed);
  bool any_child = false;
  for (std::size_t m = 0; m < tags.size(); ++m) {
    if (tags[m] != kTagVgroup) continue;
    any_child = true;
    VgroupGuard child;
    if (VFLattach_vgroup(file, refs[m], "r", &child.id) != 0) return fail(status, kVflReadFailed);
    const std::int32_t id = child.id;
    std::string child_name, child_class;
    if (!vgroup_text(id, false, child_name)) return fail(status, kVflReadFailed);
    const bool geometry = child_name == kGeometryName;
    const bool attributes = child_name == kAttributesName;
    if (!geometry && !attributes) continue;
    if (!vgroup_text(id, true, child_class)) return fail(status, kVflReadFailed);
    if (child_class != class_name) return fail(status, kVflBadContent);
    (geometry ? *geometry_ref : *attributes_ref) = static_cast<std::uint16_t>(refs[m]);
  }
  if (!any_child) {
    set_status(status, kVflNotObject);
    return 2;
  }
  if (*geometry_ref && *attributes_ref) {
    set_status(status, kVflOk);
    return 0;
  }
  set_status(status, *geometry_ref ? kVflNoAttributesGroup : *attributes_ref ? kVflNoGeometryGroup : kVflNotObject);
  return 2;
}

int VFLlist_objects(VflFile* file, std::uint32_t* status) {
  int capacity = kObjectTableStart;
  // The table is the file's once it is complete; until then it is freed on
  // every way out, an allocation that throws too.
  struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
  };
  std::unique_ptr<VflObject, FreeBlock> table(
      static_cast<VflObject*>(quandor::sys::fail::calloc(static_cast<std::size_t>(capacity), sizeof(VflObject))));
  if (!table) return fail(status, kVflNoMemory);
  int count = 0;
  std::int32_t ref = Vgetid(file->file_id, -1);
  if (ref == FAIL) {
    return fail(status, kVflNoVgroup);
  }
  for (; ref != FAIL; ref = Vgetid(file->file_id, ref)) {
    VgroupGuard group;
    if (VFLattach_vgroup(file, ref, "r", &group.id) != 0) {
      return fail(status, kVflAttachGroupFailed);
    }
    std::uint16_t geometry = 0, attributes = 0;
    std::uint32_t found = kVflOk;
    VFLfind_groups(file, group.id, &geometry, &attributes, &found);
    if (found == kVflNotObject) continue;
    if (found != kVflOk && found != kVflNoGeometryGroup && found != kVflNoAttributesGroup) {
      return fail(status, found);
    }
    std::string name, class_name;
    if (!vgroup_text(group.id, false, name) || !vgroup_text(group.id, true, class_name)) {
      return fail(status, kVflInquireGroupFailed);
    }
    if (count == capacity) {
      if (capacity > (1 << 20)) {
        return fail(status, kVflNoMemory);
      }
      auto* grown = static_cast<VflObject*>(
          quandor::sys::fail::realloc(table.get(), static_cast<std::size_t>(capacity + kObjectTableStep) * sizeof(VflObject)));
      if (!grown) {
        return fail(status, kVflNoMemory);
      }
      table.release();
      table.reset(grown);
      capacity += kObjectTableStep;
    }
    VflObject& entry = table.get()[count++];
    std::memset(&entry, 0, sizeof entry);
    entry.tag = kTagVgroup;
    entry.ref = static_cast<std::uint16_t>(ref);
    copy_cut(entry.name, sizeof entry.name, name.c_str());
    entry.geometry_ref = geometry;
    entry.attributes_ref = attributes;
    entry.type = VFLobject_type_code(class_name.c_str());
  }
  file->objects = table.release();
  file->object_count = count;
  file->object_capacity = count;
  file->current = count > 0 ? &file->objects[0] : nullptr;
  set_status(status, kVflOk);
  return 0;
}

int VFLwrite_field(std::int32_t vdata, const char* field_name, const char* class_name, std::int32_t count,
                   const void* values) {
  if (VFLset_fields(vdata, field_name) != 0) return 1;
  if (count > 0 && (write_refused(static_cast<std::size_t>(count)) ||
                    VSwrite(vdata, static_cast<const uint8*>(values), count, FULL_INTERLACE) != count))
    return 2;
  if (VSsetclass(vdata, class_name) == FAIL) return 2;
  static const char* const kRenamed[] = {"PX", "PY", "PZ", "NX", "NY", "NZ"};
  std::string name = field_name;
  for (const char* r : kRenamed)
    if (name == r) name = std::string("TRVN_") + r;
  return VSsetname(vdata, name.c_str()) == FAIL ? 2 : 0;
}

int VFLwrite_params(VflFile* file, std::int32_t vdata, const char* description, double low, double high,
                    double void_value, double multiplier, const char* units, std::int32_t flags) {
  if (VSsetname(vdata, kParamsName) == FAIL) return 1;
  static const char* const kDoubles[] = {"TRVN_ATTRLO", "TRVN_ATTRHI", "TRVN_ATTRVOID", "TRVN_ATTRMULT"};
  for (const char* f : kDoubles)
    if (VFLdefine_field(vdata, f, DFNT_FLOAT64, 1) != 0) return 1;
  if (VFLdefine_field(vdata, "TRVN_ATTRFLAGS", DFNT_INT32, 1) != 0) return 1;
  if (VFLset_fields(vdata, kParamsFields) != 0) return 1;
  std::uint8_t record[kParamsRecordBytes];
  const double d[4] = {low, high, void_value, multiplier};
  std::memcpy(record, d, sizeof d);
  std::memcpy(record + 32, &flags, 4);
  if (write_refused(sizeof record) || VSwrite(vdata, record, 1, FULL_INTERLACE) != 1) return 1;

  const std::string unit_text = units ? units : "";
  if (unit_text.size() > static_cast<std::size_t>(kVflMaxUnits)) return 1;
  const bool has_text = description || !unit_text.empty();
  if (!has_text) return 0;
  // description NUL units NUL within the 512 bytes readers expect.
  const std::string desc = cut(description ? description : "", kVflParamTextSize - 2 - unit_text.size());
  std::vector<char> text(desc.begin(), desc.end());
  text.push_back('\0');
  text.insert(text.end(), unit_text.begin(), unit_text.end());
  text.push_back('\0');
  const std::int32_t ref = VSQueryref(vdata);
  if (ref == FAIL) return 1;
  return write_refused(text.size()) ||
                 DFANputdesc(file->path, kTagVdataHeader, static_cast<std::uint16_t>(ref), text.data(),
                             static_cast<std::int32_t>(text.size())) == FAIL
             ? 1
             : 0;
}

int VFLread_params_link(VflFile* file, std::uint16_t data_ref, std::uint16_t* tag, std::uint16_t* ref) {
  std::vector<std::uint8_t> h;
  if (!file || !load_header(file, data_ref, h)) return 0;
  const std::size_t at = expansion_offset(h);
  if (at == 0) return 0;
  *tag = get_be16(&h[at]);
  *ref = get_be16(&h[at + 2]);
  return 1;
}

int VFLlink_params(VflFile* file, std::uint16_t data_ref, std::uint16_t param_tag, std::uint16_t param_ref) {
  std::vector<std::uint8_t> h;
  if (!load_header(file, data_ref, h)) return 1;
  const std::size_t at = expansion_offset(h);
  if (at == 0) return 1;
  const std::uint8_t link[4] = {static_cast<std::uint8_t>(param_tag >> 8), static_cast<std::uint8_t>(param_tag),
                                static_cast<std::uint8_t>(param_ref >> 8), static_cast<std::uint8_t>(param_ref)};
  const std::int32_t access = Hstartaccess(file->file_id, kTagVdataHeader, data_ref, DFACC_WRITE);
  if (access == FAIL) return 1;
  const bool ok = !write_refused(4) && Hseek(access, static_cast<std::int32_t>(at), DF_START) != FAIL &&
                  Hwrite(access, 4, link) == 4;
  return (Hendaccess(access) == FAIL || !ok) ? 1 : 0;
}

// Public operations ------------------------------------------------------------

int VFLopen(const char* path, int mode, VflFile** out, std::uint32_t* status) {
  *out = nullptr;
  if (!path || (mode != kVflRead && mode != kVflWrite && mode != kVflCreate)) return fail(status, kVflOpenFailed);
  if (mode != kVflCreate && !plausible_hdf_file(path)) return fail(status, kVflOpenFailed);
  auto* file = static_cast<VflFile*>(quandor::sys::fail::calloc(1, sizeof(VflFile)));
  if (!file) return fail(status, kVflNoMemory);
  // Until the file is handed out, every way out of here (a refusal, or an
  // allocation that throws) closes it and frees what it holds.
  struct Unfinished {
    VflFile* file;
    ~Unfinished() { VFLclose(file, nullptr); }
  } unfinished{file};
  if (VFLopen_hdf(file, path, mode) != 0) return fail(status, kVflOpenFailed);
  file->path = duplicate(path, std::strlen(path));
  file->mode = mode;
  if (!file->path) {
    return fail(status, kVflNoMemory);
  }
  if (mode == kVflRead || mode == kVflWrite) {
    std::uint32_t listed = kVflOk;
    if (VFLlist_objects(file, &listed) != 0) {
      return fail(status, listed);
    }
  }
  if (mode == kVflRead) {
    const std::int32_t label_length = DFANgetfidlen(file->file_id, 1);
    if (label_length > 0 && label_length <= kMaxAnnotationLength) {
      std::vector<char> text(static_cast<std::size_t>(label_length) + 1, '\0');
      if (DFANgetfid(file->file_id, text.data(), label_length + 1, 1) != FAIL) {
        text.back() = '\0';
        file->label = duplicate(text.data(), std::strlen(text.data()));
        file->label_length = file->label ? static_cast<std::int32_t>(std::strlen(file->label)) : 0;
      }
    }
    const std::int32_t desc_length = DFANgetfdslen(file->file_id, 1);
    if (desc_length > 0 && desc_length <= kMaxAnnotationLength) {
      std::vector<char> text(static_cast<std::size_t>(desc_length) + 1, '\0');
      if (DFANgetfds(file->file_id, text.data(), desc_length + 1, 1) != FAIL) {
        file->file_description = duplicate(text.data(), static_cast<std::size_t>(desc_length));
        file->description_length = file->file_description ? desc_length : 0;
      }
    }
  } else {
    char label[] = "1.0";
    if (write_refused(3) || DFANaddfid(file->file_id, label) == FAIL) {
      return fail(status, kVflOpenFailed);
    }
    file->label = duplicate(label, 3);
    file->label_length = 3;
  }
  unfinished.file = nullptr;
  *out = file;
  set_status(status, kVflOk);
  return 0;
}

int VFLclose(VflFile* file, std::uint32_t* status) {
  set_status(status, kVflOk);
  if (!file) return 0;
  const int closed = VFLclose_hdf(file);
  for (int i = 0; i < file->object_count; ++i) std::free(file->objects[i].description);
  std::free(file->objects);
  std::free(file->path);
  std::free(file->label);
  std::free(file->file_description);
  std::free(file);
  // Everything is freed either way; a file that failed to close is reported.
  if (closed != 0) return fail(status, kVflWriteFailed);
  return 0;
}

int VFLcount_objects(VflFile* file, int* count, std::uint32_t* status) {
  if (!file) return fail(status, kVflNoFile);
  *count = file->object_count;
  set_status(status, kVflOk);
  return 0;
}

int VFLget_object_names(VflFile* file, std::uint16_t* refs, char (*names)[kVflObjectNameSize], int capacity,
                        std::uint32_t* status) {
  if (!file) return fail(status, kVflNoFile);
  for (int i = 0; i < file->object_count && i < capacity; ++i) {
    refs[i] = file->objects[i].ref;
    std::memcpy(names[i], file->objects[i].name, kVflObjectNameSize);
  }
  set_status(status, kVflOk);
  return 0;
}

int VFLselect_object(VflFile* file, std::uint16_t ref, char* name, int* type, char** description,
                     std::uint32_t* status) {
  if (!check_current(file, status)) return 1;
  VflObject* found = nullptr;
  for (int i = 0; i < file->object_count && !found; ++i)
    if (file->objects[i].ref == ref) found = &file->objects[i];
  if (!found) return fail(status, kVflBadContent);
  file->current = found;
  if (name) std::memcpy(name, found->name, kVflObjectNameSize);
  if (type) *type = found->type;
  if (description) {
    std::vector<char> text;
    if (read_description(file->path, kTagVdataHeader, ref, text)) {
      char* copy = duplicate(text.data(), std::strlen(text.data()));
      if (!copy) return fail(status, kVflNoMemory);
      *description = copy;
    }
  }
  set_status(status, kVflOk);
  return 0;
}

namespace {

// Walks the current object's attribute vdatas (class non-empty, not
// TRVN_TEXT, name not TRVN_DESC), calling visit(ref, name).
template <typename Visit>
int walk_attributes(VflFile* file, std::uint32_t* status, Visit visit) {
  if (!check_current(file, status)) return 1;
  if (file->current->attributes_ref == 0) {
    set_status(status, kVflOk);
    return 0;
  }
  VgroupGuard group;
  if (VFLattach_vgroup(file, file->current->attributes_ref, "r", &group.id) != 0) return fail(status, kVflReadFailed);
  std::vector<std::int32_t> tags, refs;
  if (!member_list(group.id, tags, refs)) return fail(status, kVflReadFailed);
  for (std::size_t m = 0; m < tags.size(); ++m) {
    if (tags[m] != kTagVdataHeader) continue;
    VdataGuard vdata;
    if (VFLattach_vdata(file, refs[m], "r", &vdata.id) != 0) return fail(status, kVflReadFailed);
    std::string name, class_name;
    if (!vdata_text(vdata.id, &name, &class_name)) return fail(status, kVflReadFailed);
    if (name == "TRVN_DESC" || class_name.empty() || class_name == "TRVN_TEXT") continue;
    visit(static_cast<std::uint16_t>(refs[m]), name);
  }
  set_status(status, kVflOk);
  return 0;
}

}  // namespace

int VFLcount_attributes(VflFile* file, int* count, std::uint32_t* status) {
  int n = 0;
  const int r = walk_attributes(file, status, [&n](std::uint16_t, const std::string&) { ++n; });
  if (r == 0) *count = n;
  return r;
}

int VFLget_attribute_list(VflFile* file, std::uint16_t* refs, char (*names)[kVflAttributeNameSize], int capacity,
                          int* listed, std::uint32_t* status) {
  int n = 0;
  const int r = walk_attributes(file, status, [&](std::uint16_t ref, const std::string& name) {
    if (n >= capacity) return;
    refs[n] = ref;
    copy_cut(names[n], kVflAttributeNameSize, name.c_str());
    ++n;
  });
  if (listed) *listed = n;
  return r;
}

int VFLread_geometry_info(VflFile* file, float transform[16], float box[6], std::int32_t counts[3],
                          std::uint32_t* status) {
  if (!check_current(file, status)) return 1;
  counts[0] = counts[1] = counts[2] = 0;
  bool have_trn = false, have_mbv = false;
  std::uint32_t error = kVflOk;
  const bool walked = walk_geometry(file, status, [&](std::int32_t vdata, const std::string& name) {
    static const char* const kAxes[3] = {"TRVN_PX", "TRVN_PY", "TRVN_PZ"};
    for (int a = 0; a < 3; ++a) {
      if (name != kAxes[a]) continue;
      if (read_scalar_vdata(vdata, nullptr, 0, &counts[a]) != ReadResult::kOk) {
        error = kVflBadContent;
        return false;
      }
      return true;
    }
    if (name == "TRVN_MBV" || name == "TRVN_TRN") {
      const bool mbv = name == "TRVN_MBV";
      std::int32_t n = 0;
      if (read_scalar_vdata(vdata, nullptr, 0, &n) != ReadResult::kOk || n != (mbv ? 6 : 16)) {
        error = kVflBadContent;
        return false;
      }
      if (read_scalar_vdata(vdata, mbv ? box : transform, n, nullptr) != ReadResult::kOk) {
        error = mbv ? kVflReadMbvFailed : kVflReadTrnFailed;
        return false;
      }
      (mbv ? have_mbv : have_trn) = true;
    }
    return true;
  });
  if (!walked) return 1;
  if (error != kVflOk) return fail(status, error);
  if (!have_trn || !have_mbv) return fail(status, kVflBadContent);
  set_status(status, kVflOk);
  return 0;
}

int VFLread_grid_origin(VflFile* file, double origin[3], double matrix[16], std::uint32_t* status) {
  if (!check_current(file, status)) return 1;
  bool found = false;
  std::uint32_t error = kVflOk;
  double values[kVflOriginValues];
  const bool walked = walk_geometry(file, status, [&](std::int32_t vdata, const std::string& name) {
    if (name != "TRVN_ORIGIN") return true;
    std::int32_t n = 0;
    if (read_scalar_vdata(vdata, nullptr, 0, &n, 8) != ReadResult::kOk || n != kVflOriginValues ||
        VFfieldtype(vdata, 0) != DFNT_FLOAT64 ||
        read_scalar_vdata(vdata, values, kVflOriginValues, nullptr, 8) != ReadResult::kOk) {
      error = kVflBadContent;
      return false;
    }
    found = true;
    return false;
  });
  if (!walked) return 1;
  if (error != kVflOk) return fail(status, error);
  if (!found) {
    set_status(status, kVflMissingCoordinates);
    return 2;
  }
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(values[a])) return fail(status, kVflBadContent);
  std::copy(values, values + 3, origin);
  std::copy(values + 3, values + kVflOriginValues, matrix);
  set_status(status, kVflOk);
  return 0;
}

int VFLread_grid_dims(VflFile* file, std::uint32_t dims[3], std::uint32_t methods[3], std::uint32_t* status) {
  if (!check_current(file, status)) return 1;
  bool have_dims = false, have_index = false;
  std::uint32_t error = kVflOk;
  const bool walked = walk_geometry(file, status, [&](std::int32_t vdata, const std::string& name) {
    const bool is_dims = name == "TRVN_DIMS";
    if (!is_dims && name != "TRVN_INDEX") return true;
    std::int32_t n = 0;
    if (read_scalar_vdata(vdata, nullptr, 0, &n) != ReadResult::kOk || n != 3) {
      error = kVflBadContent;
      return false;
    }
    if (read_scalar_vdata(vdata, is_dims ? dims : methods, 3, nullptr) != ReadResult::kOk) {
      error = is_dims ? kVflReadDimsFailed : kVflReadIndexFailed;
      return false;
    }
    (is_dims ? have_dims : have_index) = true;
    return true;
  });
  if (!walked) return 1;
  if (error != kVflOk) return fail(status, error);
  if (!have_dims || !have_index) return fail(status, kVflBadContent);
  set_status(status, kVflOk);
  return 0;
}

int VFLread_coordinates(VflFile* file, float* x, float* y, float* z, const std::int32_t capacities[3],
                        std::uint32_t* status) {
  if (!check_current(file, status)) return 1;
  float* buffers[3] = {x, y, z};
  bool done[3] = {x == nullptr, y == nullptr, z == nullptr};
  static const std::uint32_t kReadError[3] = {kVflReadPxFailed, kVflReadPyFailed, kVflReadFailed};
  std::uint32_t error = kVflOk;
  const bool walked = walk_geometry(file, status, [&](std::int32_t vdata, const std::string& name) {
    static const char* const kAxes[3] = {"TRVN_PX", "TRVN_PY", "TRVN_PZ"};
    for (int a = 0; a < 3; ++a) {
      if (done[a] || name != kAxes[a]) continue;
      const ReadResult r = read_scalar_vdata(vdata, buffers[a], capacities ? capacities[a] : 0, nullptr);
      if (r != ReadResult::kOk) {
        error = r == ReadResult::kBadShape ? kVflBadContent : kReadError[a];
        return false;
      }
      done[a] = true;
    }
    return !(done[0] && done[1] && done[2]);
  });
  if (!walked) return 1;
  if (error != kVflOk) return fail(status, error);
  if (!(done[0] && done[1] && done[2])) {
    set_status(status, kVflMissingCoordinates);
    return 2;
  }
  set_status(status, kVflOk);
  return 0;
}

int VFLget_attribute_info(VflFile* file, std::uint16_t ref, char* name, std::int32_t* number_type,
                          std::int32_t* class_code, std::int32_t* count, std::int32_t* order,
                          std::uint32_t* status) {
  if (!check_file(file, status)) return 1;
  VdataGuard vdata;
  if (VFLattach_vdata(file, ref, "r", &vdata.id) != 0) return fail(status, kVflAttachVdataFailed);
  std::int32_t n = 0;
  char vdata_name[kVflObjectNameSize];
  if (VFLinquire_vdata(vdata.id, &n, nullptr, vdata_name) != 0) return fail(status, kVflReadFailed);
  if (VFLget_fieldinfo(vdata.id, nullptr, 0, number_type, order) != 0) return fail(status, kVflReadFailed);
  std::string class_name;
  if (!vdata_text(vdata.id, nullptr, &class_name)) return fail(status, kVflReadFailed);
  const int code = VFLattr_class_code(class_name.c_str());
  if (code < 0) return fail(status, kVflBadContent);
  if (name) copy_cut(name, kVflAttributeNameSize, vdata_name);
  if (class_code) *class_code = code;
  if (count) *count = n;
  set_status(status, kVflOk);
  return 0;
}

int VFLread_attribute_params(VflFile* file, std::uint16_t ref, char** description, double* low, double* high,
                             double* void_value, double* multiplier, char* units, std::int32_t* flags,
                             std::uint32_t* status) {
  if (!check_file(file, status)) return 1;
  {
    VdataGuard data;
    if (VFLattach_vdata(file, ref, "r", &data.id) != 0) return fail(status, kVflAttachVdataFailed);
  }
  std::uint16_t link_tag = 0, link_ref = 0;
  if (!VFLread_params_link(file, ref, &link_tag, &link_ref)) return fail(status, kVflReadFailed);
  if (link_ref == 0) {
    set_status(status, kVflOk);
    return 0;
  }
  if (link_tag != kTagVdataHeader) return fail(status, kVflBadContent);
  VdataGuard params;
  if (VFLattach_vdata(file, link_ref, "r", &params.id) != 0) return fail(status, kVflAttachVdataFailed);
  if (VSsetfields(params.id, kParamsFields) == FAIL) return fail(status, kVflSetFieldsFailed);
  if (selected_record_bytes(params.id, kParamsFields) != kParamsRecordBytes || VSelts(params.id) < 1 ||
      stored_elsewhere(params.id))
    return fail(status, kVflBadContent);
  std::uint8_t record[kParamsRecordBytes];
  if (read_refused(sizeof record) || VSread(params.id, record, 1, FULL_INTERLACE) != 1)
    return fail(status, kVflReadFailed);
  double d[4];
  std::memcpy(d, record, sizeof d);
  std::int32_t stored_flags = 0;
  std::memcpy(&stored_flags, record + 32, 4);

  std::vector<char> text;
  const bool annotated = read_description(file->path, kTagVdataHeader, link_ref, text);
  std::string desc_text, unit_text;
  if (annotated) {
    const std::size_t length = text.size() - 1;  // the buffer holds a terminator past the annotation
    desc_text = text.data();
    if (desc_text.size() + 1 < length) unit_text = text.data() + desc_text.size() + 1;
    if (unit_text.size() > static_cast<std::size_t>(kVflMaxUnits)) {
      std::fputs("VFL Error: Attribute units string too long.\n", stderr);
      return fail(status, kVflBadContent);
    }
  }
  if (low) *low = d[0];
  if (high) *high = d[1];
  if (void_value) *void_value = d[2];
  if (multiplier) *multiplier = d[3];
  if (flags) *flags = stored_flags;
  if (annotated) {
    if (description) {
      char* copy = duplicate(desc_text.c_str(), desc_text.size());
      if (!copy) return fail(status, kVflNoMemory);
      *description = copy;
    }
    if (units) copy_cut(units, kVflUnitsSize, unit_text.c_str());
  }
  set_status(status, kVflOk);
  return 0;
}

int VFLread_attribute_values(VflFile* file, std::uint16_t ref, const char* field_name, std::int32_t count,
                             void* buffer, std::size_t buffer_bytes, std::uint32_t* status) {
  if (!check_file(file, status)) return 1;
  VdataGuard vdata;
  if (VFLattach_vdata(file, ref, "r", &vdata.id) != 0) return fail(status, kVflAttachVdataFailed);
  std::string field = upper(field_name);
  if (count < 0 || VSsetfields(vdata.id, field.c_str()) == FAIL) return fail(status, kVflReadFailed);
  const std::int32_t record = VSsizeof(vdata.id, field.data());
  const std::int32_t stored = VSelts(vdata.id);
  if (record <= 0 || selected_record_bytes(vdata.id, field.c_str()) != record || stored < count ||
      static_cast<std::uint64_t>(record) * static_cast<std::uint64_t>(count) > buffer_bytes)
    return fail(status, kVflReadFailed);
  if (count == 0) {
    set_status(status, kVflOk);
    return 0;
  }
  if (stored_elsewhere(vdata.id)) return fail(status, kVflReadFailed);
  if (read_refused(static_cast<std::size_t>(count)) ||
      !read_records(vdata.id, static_cast<std::uint8_t*>(buffer), count, record))
    return fail(status, kVflReadFailed);
  set_status(status, kVflOk);
  return 0;
}

int VFLcreate_object(VflFile* file, const char* name, const char* description, int type, std::uint32_t* status) {
  if (!check_file(file, status)) return 1;
  if (!writable(file)) return fail(status, kVflNotWritable);
  if (!name || !*name) return fail(status, kVflEmptyName);
  if (type < 0 || type > 2) return fail(status, kVflBadContent);
  if (file->object_count == file->object_capacity) {
    const int capacity = file->object_capacity + kObjectTableStep;
    const std::ptrdiff_t current = file->current ? file->current - file->objects : -1;
    auto* grown = static_cast<VflObject*>(quandor::sys::fail::realloc(file->objects, static_cast<std::size_t>(capacity) * sizeof(VflObject)));
    if (!grown) return fail(status, kVflNoMemory);
    file->objects = grown;
    file->object_capacity = capacity;
    file->current = current >= 0 ? grown + current : nullptr;
  }
  VflObject entry{};
  entry.type = type;
  copy_cut(entry.name, sizeof entry.name, name);
  if (description && !(entry.description = duplicate(description, std::strlen(description))))
    return fail(status, kVflNoMemory);
  const char* class_name = kObjectClasses[type];
  const std::int32_t attributes = VHmakegroup(file->file_id, nullptr, nullptr, 0, kAttributesName, class_name);
  const std::int32_t geometry =
      attributes == FAIL ? FAIL : VHmakegroup(file->file_id, nullptr, nullptr, 0, kGeometryName, class_name);
  std::int32_t tags[2] = {kTagVgroup, kTagVgroup};
  std::int32_t refs[2] = {attributes, geometry};
  const std::int32_t object = geometry == FAIL ? FAIL : VHmakegroup(file->file_id, tags, refs, 2, entry.name, class_name);
  if (object == FAIL) {
    std::free(entry.description);
    return fail(status, kVflGroupFailed);
  }
  if (description) {
    std::vector<char> text(description, description + std::strlen(description) + 1);
    if (write_refused(text.size()) ||
        DFANputdesc(file->path, kTagVdataHeader, static_cast<std::uint16_t>(object), text.data(),
                    static_cast<std::int32_t>(text.size())) == FAIL) {
      std::free(entry.description);
      return fail(status, kVflGroupFailed);
    }
  }
  entry.tag = kTagVgroup;
  entry.ref = static_cast<std::uint16_t>(object);
  entry.attributes_ref = static_cast<std::uint16_t>(attributes);
  entry.geometry_ref = static_cast<std::uint16_t>(geometry);
  file->objects[file->object_count] = entry;
  file->current = &file->objects[file->object_count++];
  set_status(status, kVflOk);
  return 0;
}

int VFLwrite_grid_geometry(VflFile* file, const std::uint32_t dims[3], const std::uint32_t methods[3],
                           const float box[6], const float transform[16], const std::int32_t counts[3],
                           const float* x, const float* y, const float* z, std::uint32_t* status) {
  if (!check_current(file, status)) return 1;
  if (!writable(file)) return fail(status, kVflNotWritable);
  VgroupGuard group;
  if (VFLattach_vgroup(file, file->current->geometry_ref, "w", &group.id) != 0)
    return fail(status, kVflAttachGroupFailed);
  struct Item {
    const char* field;
    const void* values;
    std::int32_t count;
    std::uint32_t error;
  };
  const Item items[] = {
      {"TRVN_TRN", transform, 16, kVflWriteTrnFailed},  {"TRVN_MBV", box, 6, kVflWriteMbvFailed},
      {"TRVN_DIMS", dims, 3, kVflWriteDimsFailed},      {"TRVN_INDEX", methods, 3, kVflWriteIndexFailed},
      {"PX", x, counts ? counts[0] : 0, kVflWritePxFailed}, {"PY", y, counts ? counts[1] : 0, kVflWritePyFailed},
      {"PZ", z, counts ? counts[2] : 0, kVflWritePzFailed},
  };
  for (const Item& item : items) {
    const bool coordinate = item.field[0] == 'P';
    if (coordinate && !item.values) continue;
    if (item.count < 0) return fail(status, item.error);
    if (!VFLvalid_class("TRVN_GRID", 1)) return fail(status, kVflBadGeometryClass);
    VdataGuard vdata;
    if (VFLattach_vdata(file, -1, "w", &vdata.id) != 0) return fail(status, kVflAttachVdataFailed);
    const PredefinedField* p = find_predefined(item.field);
    if (VFLdefine_field(vdata.id, p->name, p->type, p->order) != 0) return fail(status, item.error);
    if (VFLwrite_field(vdata.id, item.field, "TRVN_GRID", item.count, item.values) != 0)
      return fail(status, item.error);
    if (Vinsert(group.id, vdata.id) == FAIL) return fail(status, kVflGroupFailed);
  }
  set_status(status, kVflOk);
  return 0;
}

int VFLwrite_grid_origin(VflFile* file, const double origin[3], const double matrix[16], std::uint32_t* status) {
  if (!check_current(file, status)) return 1;
  if (!writable(file)) return fail(status, kVflNotWritable);
  VgroupGuard group;
  if (VFLattach_vgroup(file, file->current->geometry_ref, "w", &group.id) != 0)
    return fail(status, kVflAttachGroupFailed);
  double values[kVflOriginValues];
  for (int a = 0; a < 3; ++a) values[a] = origin[a];
  for (int i = 0; i < 16; ++i) values[3 + i] = matrix[i];
  VdataGuard vdata;
  if (VFLattach_vdata(file, -1, "w", &vdata.id) != 0) return fail(status, kVflAttachVdataFailed);
  if (VFLdefine_field(vdata.id, "TRVN_ORIGIN", DFNT_FLOAT64, 1) != 0 ||
      VFLwrite_field(vdata.id, "TRVN_ORIGIN", "TRVN_GRID", kVflOriginValues, values) != 0)
    return fail(status, kVflWriteTrnFailed);
  if (Vinsert(group.id, vdata.id) == FAIL) return fail(status, kVflGroupFailed);
  set_status(status, kVflOk);
  return 0;
}

void VFLattribute_name(const char* name, char* out) { copy_cut(out, kVflAttributeNameSize, name); }

int VFLwrite_attribute(VflFile* file, const char* name, const char* description, double low, double high,
                       double void_value, double multiplier, const char* units, std::int32_t flags,
                       std::int32_t count, std::int32_t order, std::int32_t number_type, const void* values,
                       std::uint32_t* status) {
  if (!check_current(file, status)) return 1;
  if (!writable(file)) return fail(status, kVflNotWritable);
  if (!name || !*name) return fail(status, kVflEmptyName);
  if (units && std::strlen(units) > static_cast<std::size_t>(kVflMaxUnits)) return fail(status, kVflAttributeFailed);
  if (count < 0 || (count > 0 && !values)) return fail(status, kVflAttributeFailed);
  VgroupGuard group;
  if (VFLattach_vgroup(file, file->current->attributes_ref, "w", &group.id) != 0)
    return fail(status, kVflAttachGroupFailed);
  VdataGuard data;
  if (VFLattach_vdata(file, -1, "w", &data.id) != 0) return fail(status, kVflAttachVdataFailed);

  // The vdata and its field take the name cut to 16 characters; the field is
  // defined under the same cut name that is selected for writing.
  char short_name[kVflAttributeNameSize];
  VFLattribute_name(name, short_name);
  if (std::strcmp(name, "TRVN_RGB") == 0) {
    const PredefinedField* p = find_predefined("TRVN_RGB");
    if (VFLdefine_field(data.id, p->name, p->type, p->order) != 0) return fail(status, kVflDefineFailed);
  } else {
    if (!VFLcheck_number_type(number_type) || order < 1 || order > kMaxHdfOrder)
      return fail(status, kVflAttributeFailed);
    if (VFLdefine_field(data.id, short_name, number_type, order) != 0) return fail(status, kVflDefineFailed);
  }
  if (VFLwrite_field(data.id, short_name, "TRVN_VECTOR", count, values) != 0 ||
      VSsetname(data.id, short_name) == FAIL)
    return fail(status, kVflAttributeFailed);
  if (Vinsert(group.id, data.id) == FAIL) return fail(status, kVflGroupFailed);
  const std::int32_t data_ref = VSQueryref(data.id);
  if (data_ref == FAIL) return fail(status, kVflAttributeFailed);
  data.reset();

  VdataGuard params;
  if (VFLattach_vdata(file, -1, "w", &params.id) != 0) return fail(status, kVflAttachVdataFailed);
  if (VFLwrite_params(file, params.id, description, low, high, void_value, multiplier, units, flags) != 0)
    return fail(status, kVflWriteFailed);
  const std::int32_t param_tag = VSQuerytag(params.id);
  const std::int32_t param_ref = VSQueryref(params.id);
  if (param_tag == FAIL || param_ref == FAIL) return fail(status, kVflWriteFailed);
  if (Vinsert(group.id, params.id) == FAIL) return fail(status, kVflGroupFailed);
  params.reset();

  if (VFLlink_params(file, static_cast<std::uint16_t>(data_ref), static_cast<std::uint16_t>(param_tag),
                     static_cast<std::uint16_t>(param_ref)) != 0)
    return fail(status, kVflWriteFailed);
  set_status(status, kVflOk);
  return 0;
}
