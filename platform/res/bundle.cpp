// Reading and writing compiled bundles.
//
// Layout (all integers little-endian):
//   header   "QRB" 0x1A, u16 version (1), u16 language, u32 record count,
//            u32 total file size
//   records  u16 kind, u16 reserved (0), u32 payload size, payload
//   trailer  u32 CRC-32 (IEEE 802.3) of every byte before it
// Strings inside payloads are a u32 byte count followed by UTF-8 bytes.
// Each payload must be consumed exactly by its kind's parser.
#include "platform/res/bundle.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "platform/bytes/byte_stream.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"

namespace quandor::res {

using bytes::ByteReader;
using bytes::ByteWriter;
using bytes::crc32;

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'R', 'B', 0x1A};
constexpr uint16_t kVersion = 1;
// Magic 4, version 2, language 2, record count 4 and total size 4 make 16; load_memory starts the
// first record at this offset.
constexpr size_t kHeaderSize = 16;
constexpr size_t kTrailerSize = 4;

// These numbers are stored in the bundle, so changing one makes existing bundles unreadable. A new
// kind needs a writer loop in serialize and a case in Reader::record.
enum RecordKind : uint16_t {
  kRecString = 1,
  kRecDialog = 2,
  kRecMenu = 3,
  kRecAccelerators = 4,
  kRecImage = 5,
  kRecCustom = 6,
};

// Limits on single values; anything larger is refused as corrupt.
constexpr size_t kMaxText = 65535;       // string resources, captions, item texts
constexpr size_t kMaxName = 255;         // image names, control kinds, font names
constexpr int kMaxMenuDepth = 16;
// Ids travel as signed 32-bit integers, so a stored value can lie outside this range and has to be
// checked after reading.
constexpr int kMaxId = 65535;

bool id_in_range(int32_t id) { return id >= 0 && id <= kMaxId; }

// ---- writer ---------------------------------------------------------------

void write_menu_items(ByteWriter& w, const std::vector<MenuItem>& items) {
  w.u32(static_cast<uint32_t>(items.size()));
  for (const MenuItem& it : items) {
    w.u8(static_cast<uint8_t>(it.kind));
    w.i32(it.command);
    w.str(it.text);
    // Children are written only for a popup, with no marker for other kinds. read_items makes the
    // same test, and the two must agree or the following items would be read from the wrong
    // offset.
    if (it.kind == MenuItem::Kind::Popup) write_menu_items(w, it.children);
  }
}

// ---- reader ---------------------------------------------------------------

class Reader {
 public:
  // Keeps a reference, so the bundle must outlive the reader. Records go straight into its maps;
  // after a failure the bundle may be partly filled and load_memory drops it.
  explicit Reader(Bundle& b) : b_(b) {}

  // Parses one record payload; on failure sets `why`.
  bool record(uint16_t kind, ByteReader& r, std::string& why) {
    switch (kind) {
      case kRecString: return read_string(r, why);
      case kRecDialog: return read_dialog(r, why);
      case kRecMenu: return read_menu(r, why);
      case kRecAccelerators: return read_accelerators(r, why);
      case kRecImage: return read_image(r, why);
      case kRecCustom: return read_custom(r, why);
      default:
        why = "unknown record kind " + std::to_string(kind);
        return false;
    }
  }

 private:
  // Returns true on failure, unlike the read functions. Callers do a run of reads and then ask
  // once, before they use any of the values; r.ok() covers the whole run.
  static bool truncated(ByteReader& r, std::string& why, const char* what) {
    if (r.ok()) return false;
    why = std::string(what) + " record is truncated or holds an oversized value";
    return true;
  }

  bool read_string(ByteReader& r, std::string& why) {
    int32_t id = r.i32();
    std::string text;
    r.str(text, kMaxText);
    if (truncated(r, why, "string")) return false;
    if (!id_in_range(id)) return bad_id(why, "string", id);
    // emplace leaves an existing entry alone and reports false, so a second record with the same
    // id fails the load instead of silently replacing the first.
    if (!b_.strings_.emplace(id, std::move(text)).second) return duplicate(why, "string", id);
    return true;
  }

  bool read_dialog(ByteReader& r, std::string& why) {
    DialogTemplate d;
    d.id = r.i32();
    r.str(d.caption, kMaxText);
    d.x = r.i32();
    d.y = r.i32();
    d.cx = r.i32();
    d.cy = r.i32();
    d.style = r.u32();
    r.str(d.font_name, kMaxName);
    d.font_size = r.i32();
    uint32_t count = r.u32();
    if (truncated(r, why, "dialog")) return false;
    if (!id_in_range(d.id)) return bad_id(why, "dialog", d.id);
    // A control takes at least 32 bytes; refuse counts the payload cannot hold.
    if (count > r.remaining() / 32) {
      why = "dialog " + std::to_string(d.id) + " claims more controls than it holds";
      return false;
    }
    // Reserving is bounded by the payload size only because the count was checked just above.
    d.controls.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      DialogControl c;
      c.id = r.i32();
      r.str(c.kind, kMaxName);
      r.str(c.caption, kMaxText);
      c.x = r.i32();
      c.y = r.i32();
      c.cx = r.i32();
      c.cy = r.i32();
      c.style = r.u32();
      if (truncated(r, why, "dialog")) return false;
      // Controls, unlike the resources themselves, may also carry the id -1.
      if (c.id < -1 || c.id > kMaxId) {
        why = "dialog " + std::to_string(d.id) + " has a control with id " + std::to_string(c.id) +
              " outside -1..65535";
        return false;
      }
      d.controls.push_back(std::move(c));
    }
    // The id is copied first because d is moved into the map, and the duplicate message still
    // needs it.
    int id = d.id;
    if (!b_.dialogs_.emplace(id, std::move(d)).second) return duplicate(why, "dialog", id);
    return true;
  }

  // Calls itself for each popup, with read_menu starting at depth 1. The limit bounds the
  // recursion: items on level 16 are read, while a popup on that level fails when its children are
  // opened.
  bool read_items(ByteReader& r, std::vector<MenuItem>& out, int depth, std::string& why) {
    if (depth > kMaxMenuDepth) {
      why = "menu is nested deeper than " + std::to_string(kMaxMenuDepth) + " levels";
      return false;
    }
    uint32_t count = r.u32();
    if (truncated(r, why, "menu")) return false;
    // An item takes at least 9 bytes.
    if (count > r.remaining() / 9) {
      why = "menu claims more items than it holds";
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      MenuItem it;
      uint8_t kind = r.u8();
      it.command = r.i32();
      r.str(it.text, kMaxText);
      if (truncated(r, why, "menu")) return false;
      // Checked before the cast so that no value above Popup becomes a Kind. An enumerator placed
      // after Popup would be refused here until this bound is moved.
      if (kind > static_cast<uint8_t>(MenuItem::Kind::Popup)) {
        why = "menu item of unknown kind " + std::to_string(kind);
        return false;
      }
      it.kind = static_cast<MenuItem::Kind>(kind);
      // A popup's child list follows its text directly, so it has to be read before the next
      // sibling.
      if (it.kind == MenuItem::Kind::Popup && !read_items(r, it.children, depth + 1, why)) return false;
      out.push_back(std::move(it));
    }
    return true;
  }

  bool read_menu(ByteReader& r, std::string& why) {
    Menu m;
    m.id = r.i32();
    if (truncated(r, why, "menu")) return false;
    if (!id_in_range(m.id)) return bad_id(why, "menu", m.id);
    if (!read_items(r, m.items, 1, why)) return false;
    int id = m.id;
    if (!b_.menus_.emplace(id, std::move(m)).second) return duplicate(why, "menu", id);
    return true;
  }

  bool read_accelerators(ByteReader& r, std::string& why) {
    AcceleratorTable t;
    t.id = r.i32();
    uint32_t count = r.u32();
    if (truncated(r, why, "accelerator")) return false;
    if (!id_in_range(t.id)) return bad_id(why, "accelerator table", t.id);
    // Each entry is exactly 8 bytes: flags 2, key 2 and command 4. With 20 bytes left, at most 2
    // entries are accepted, which also bounds the resize below.
    if (count > r.remaining() / 8) {
      why = "accelerator table " + std::to_string(t.id) + " claims more entries than it holds";
      return false;
    }
    t.entries.resize(count);
    for (Accelerator& a : t.entries) {
      a.flags = r.u16();
      a.key = r.u16();
      a.command = r.i32();
    }
    if (truncated(r, why, "accelerator")) return false;
    int id = t.id;
    if (!b_.accelerators_.emplace(id, std::move(t)).second) return duplicate(why, "accelerator table", id);
    return true;
  }

  bool read_image(ByteReader& r, std::string& why) {
    Image im;
    r.str(im.name, kMaxName);
    uint32_t n = r.u32();
    if (truncated(r, why, "image")) return false;
    // The name is the key by which image() finds the entry, and writable() refuses an empty one as
    // well.
    if (im.name.empty()) {
      why = "image without a name";
      return false;
    }
    // The PNG size has no limit of its own; it only has to fit in what is left of this payload.
    // The image data is stored as it is, without being decoded.
    if (!r.bytes(n, im.png)) {
      why = "image \"" + im.name + "\" is truncated";
      return false;
    }
    std::string name = im.name;
    if (!b_.images_.emplace(name, std::move(im)).second) {
      why = "duplicate image \"" + name + "\"";
      return false;
    }
    return true;
  }

  bool read_custom(ByteReader& r, std::string& why) {
    int32_t type = r.i32();
    int32_t id = r.i32();
    uint32_t n = r.u32();
    if (truncated(r, why, "custom")) return false;
    // Types start at 1 while ids start at 0, the same ranges that writable() checks.
    if (type < 1 || type > kMaxId || !id_in_range(id)) {
      why = "custom resource " + std::to_string(type) + "/" + std::to_string(id) + " has an id outside 0..65535";
      return false;
    }
    std::vector<uint8_t> bytes;
    if (!r.bytes(n, bytes)) {
      why = "custom resource " + std::to_string(type) + "/" + std::to_string(id) + " is truncated";
      return false;
    }
    // The key is the pair of type and id, so one id may occur under several types.
    if (!b_.custom_.emplace(std::make_pair(type, id), std::move(bytes)).second) {
      why = "duplicate custom resource " + std::to_string(type) + "/" + std::to_string(id);
      return false;
    }
    return true;
  }

  // Like duplicate() below, it returns false every time, so that a caller can set the message and
  // fail in one return statement.
  static bool bad_id(std::string& why, const char* what, int32_t id) {
    why = std::string(what) + " id " + std::to_string(id) + " is outside 0..65535";
    return false;
  }
  static bool duplicate(std::string& why, const char* what, int id) {
    why = std::string("duplicate ") + what + " " + std::to_string(id);
    return false;
  }

  Bundle& b_;
};

// The one slot behind current() and set_current(). As a function-local static it is built on first
// use, so it works even when called while other static objects are being initialised.
std::unique_ptr<Bundle>& current_slot() {
  static std::unique_ptr<Bundle> slot;
  return slot;
}

}  // namespace

// ---- Bundle -----------------------------------------------------------------

const std::string* Bundle::string(int id) const {
  auto it = strings_.find(id);
  return it == strings_.end() ? nullptr : &it->second;
}
// Like the other lookups, gives null for an unknown id and otherwise a pointer into this bundle,
// which stays the owner; the pointer must not be used after the bundle is destroyed.
const DialogTemplate* Bundle::dialog(int id) const {
  auto it = dialogs_.find(id);
  return it == dialogs_.end() ? nullptr : &it->second;
}
const Menu* Bundle::menu(int id) const {
  auto it = menus_.find(id);
  return it == menus_.end() ? nullptr : &it->second;
}
const AcceleratorTable* Bundle::accelerators(int id) const {
  auto it = accelerators_.find(id);
  return it == accelerators_.end() ? nullptr : &it->second;
}
const Image* Bundle::image(const std::string& name) const {
  auto it = images_.find(name);
  return it == images_.end() ? nullptr : &it->second;
}
const std::vector<uint8_t>* Bundle::custom(int type, int id) const {
  auto it = custom_.find({type, id});
  return it == custom_.end() ? nullptr : &it->second;
}

// Writes the image in one pass. Record count, file size and payload lengths are not known in
// advance, so each gets a zero placeholder that is patched later. Limits are not checked here;
// save_file calls writable() first.
std::vector<uint8_t> Bundle::serialize() const {
  ByteWriter w;
  w.bytes(kMagic, 4);
  w.u16(kVersion);
  w.u16(language_);
  size_t count_at = w.size();
  w.u32(0);
  size_t size_at = w.size();
  w.u32(0);
  uint32_t count = 0;

  // Opens a record; returns where its payload length goes.
  auto begin = [&w, &count](uint16_t kind) {
    w.u16(kind);
    w.u16(0);
    size_t len_at = w.size();
    w.u32(0);
    ++count;
    return len_at;
  };
  // The length leaves out its own 4 bytes. For a first record holding the string Hi, the length
  // field is at 20 and the payload ends at 34 (id 4, text length 4, text 2), so 34 - 20 - 4 = 10
  // is stored.
  auto finish = [&w](size_t len_at) { w.patch_u32(len_at, static_cast<uint32_t>(w.size() - len_at - 4)); };

  // The groups could come in another order, since the reader goes by each record's kind; within
  // one record, the field order must match its read function exactly.
  for (const auto& entry : strings_) {
    size_t at = begin(kRecString);
    w.i32(entry.first);
    w.str(entry.second);
    finish(at);
  }
  for (const auto& entry : dialogs_) {
    // The id written is the template's own, not the map key; read_dialog files a template under
    // that same id.
    const DialogTemplate& d = entry.second;
    size_t at = begin(kRecDialog);
    w.i32(d.id);
    w.str(d.caption);
    w.i32(d.x);
    w.i32(d.y);
    w.i32(d.cx);
    w.i32(d.cy);
    w.u32(d.style);
    w.str(d.font_name);
    w.i32(d.font_size);
    w.u32(static_cast<uint32_t>(d.controls.size()));
    for (const DialogControl& c : d.controls) {
      w.i32(c.id);
      w.str(c.kind);
      w.str(c.caption);
      w.i32(c.x);
      w.i32(c.y);
      w.i32(c.cx);
      w.i32(c.cy);
      w.u32(c.style);
    }
    finish(at);
  }
  for (const auto& entry : menus_) {
    size_t at = begin(kRecMenu);
    w.i32(entry.second.id);
    write_menu_items(w, entry.second.items);
    finish(at);
  }
  for (const auto& entry : accelerators_) {
    const AcceleratorTable& t = entry.second;
    size_t at = begin(kRecAccelerators);
    w.i32(t.id);
    w.u32(static_cast<uint32_t>(t.entries.size()));
    for (const Accelerator& a : t.entries) {
      w.u16(a.flags);
      w.u16(a.key);
      w.i32(a.command);
    }
    finish(at);
  }
  for (const auto& entry : images_) {
    const Image& im = entry.second;
    size_t at = begin(kRecImage);
    w.str(im.name);
    w.u32(static_cast<uint32_t>(im.png.size()));
    w.bytes(im.png.data(), im.png.size());
    finish(at);
  }
  for (const auto& entry : custom_) {
    size_t at = begin(kRecCustom);
    w.i32(entry.first.first);
    w.i32(entry.first.second);
    w.u32(static_cast<uint32_t>(entry.second.size()));
    w.bytes(entry.second.data(), entry.second.size());
    finish(at);
  }

  // Both patches must precede the checksum, which covers them. The size already counts the trailer
  // that is still to be appended: a bundle with only the 18-byte Hi record is 16 + 18 + 4 = 38
  // bytes, and load_memory compares that with the real size.
  w.patch_u32(count_at, count);
  w.patch_u32(size_at, static_cast<uint32_t>(w.size() + kTrailerSize));
  w.u32(crc32(w.data().data(), w.size()));
  return std::move(w.data());
}

// What the reader refuses is not written: a bundle that load_file would
// refuse is reported with the value that breaks a limit.
namespace {

// The writing counterpart of read_items, with the same depth count starting at 1. Only a popup's
// children are visited, because only those are written.
bool menu_items_fit(const std::vector<MenuItem>& items, int depth, int menu, std::string& why) {
  if (depth > kMaxMenuDepth) {
    why = "menu " + std::to_string(menu) + " is nested deeper than " + std::to_string(kMaxMenuDepth) + " levels";
    return false;
  }
  for (const MenuItem& it : items) {
    if (it.text.size() > kMaxText) {
      why = "menu " + std::to_string(menu) + " has an item text of " + std::to_string(it.text.size()) +
            " bytes (at most " + std::to_string(kMaxText) + ")";
      return false;
    }
    if (it.kind == MenuItem::Kind::Popup && !menu_items_fit(it.children, depth + 1, menu, why)) return false;
  }
  return true;
}

bool id_outside(std::string& why, const char* what, int32_t id) {
  why = std::string(what) + " id " + std::to_string(id) + " is outside 0..65535";
  return false;
}

// The limit is inclusive and counts bytes, not characters: a text of 65535 bytes passes and one of
// 65536 fails.
bool length_fits(const std::string& value, size_t limit, const std::string& what, std::string& why) {
  if (value.size() <= limit) return true;
  why = what + " is " + std::to_string(value.size()) + " bytes long (at most " + std::to_string(limit) + ")";
  return false;
}

}  // namespace

// Stops at the first value that breaks a limit and describes it in why, which is left alone on
// success. A limit changed in Reader has to be changed here too, or save_file could write bundles
// that cannot be loaded.
bool Bundle::writable(std::string& why) const {
  for (const auto& [id, text] : strings_) {
    if (!id_in_range(id)) return id_outside(why, "string", id);
    if (!length_fits(text, kMaxText, "string " + std::to_string(id), why)) return false;
  }
  for (const auto& [id, d] : dialogs_) {
    const std::string name = "dialog " + std::to_string(id);
    if (!id_in_range(id)) return id_outside(why, "dialog", id);
    if (!length_fits(d.caption, kMaxText, name + " caption", why)) return false;
    if (!length_fits(d.font_name, kMaxName, name + " font name", why)) return false;
    for (const DialogControl& c : d.controls) {
      if (c.id < -1 || c.id > kMaxId) {
        why = name + " has a control with id " + std::to_string(c.id) + " outside -1..65535";
        return false;
      }
      if (!length_fits(c.kind, kMaxName, name + " control kind", why)) return false;
      if (!length_fits(c.caption, kMaxText, name + " control caption", why)) return false;
    }
  }
  for (const auto& [id, m] : menus_) {
    if (!id_in_range(id)) return id_outside(why, "menu", id);
    if (!menu_items_fit(m.items, 1, id, why)) return false;
  }
  // Accelerator entries have only fixed-width fields, so the table id is all there is to check.
  for (const auto& [id, t] : accelerators_)
    if (!id_in_range(id)) return id_outside(why, "accelerator table", id);
  for (const auto& [name, im] : images_) {
    if (name.empty()) {
      why = "image without a name";
      return false;
    }
    // The message quotes at most the first 40 bytes of the name, so an overlong name does not
    // flood it.
    if (!length_fits(name, kMaxName, "image name \"" + name.substr(0, 40) + "\"", why)) return false;
  }
  for (const auto& [key, bytes] : custom_) {
    if (key.first < 1 || key.first > kMaxId || !id_in_range(key.second)) {
      why = "custom resource " + std::to_string(key.first) + "/" + std::to_string(key.second) +
            " has an id outside 0..65535";
      return false;
    }
  }
  return true;
}

bool Bundle::save_file(const std::string& path, std::string& error) const {
  std::string why;
  // Both this check and the size check below come before any file is created, so a refused bundle
  // leaves the disk untouched.
  if (!writable(why)) {
    error = "cannot write " + path + ": " + why;
    return false;
  }
  std::vector<uint8_t> bytes = serialize();
  // The same limit that load_memory and load_file apply, so a file that is written is not too
  // large to be read back.
  if (bytes.size() > kMaxBundleSize) {
    error = "cannot write " + path + ": the bundle would be " + std::to_string(bytes.size()) +
            " bytes (at most " + std::to_string(kMaxBundleSize) + ")";
    return false;
  }
  // Written beside the target and renamed over it when complete; the
  // result gets the permissions of a new file, as it always had.
  sys::ReplacingFile out;
  out.set_permissions(0666);
  // The stream is opened only if the temporary file could be created; either failure leaves f null
  // and shares the error path below.
  std::FILE* f = out.create(path, ".tmpXXXXXX") ? out.open_stream() : nullptr;
  if (!f) {
    // Without a temporary name to report, the message shows the name pattern instead.
    const std::string temporary = out.temporary().empty() ? path + ".tmpXXXXXX" : out.temporary();
    error = "cannot create " + temporary + ": " + std::strerror(out.error() ? out.error() : EIO);
    return false;
  }
  // Cleared so that a failed write does not report an error left over from an earlier call; if it
  // is still 0 afterwards, EIO is reported.
  errno = 0;
  if (!sys::put_bytes(f, bytes.data(), bytes.size())) {
    error = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  // Reached only after all bytes were written; the new content takes the target's place here and
  // not earlier.
  if (!out.commit()) {
    error = "cannot write " + path + ": " + std::strerror(out.error() ? out.error() : EIO);
    return false;
  }
  return true;
}

// Memory running out while reading is an error like any other (the
// function-try-blocks below), not an exception that ends the program.
std::unique_ptr<Bundle> Bundle::load_memory(const uint8_t* data, size_t size, std::string& error) try {
  auto fail = [&](const std::string& why) {
    error = "not a valid resource bundle: " + why;
    return std::unique_ptr<Bundle>();
  };
  // A null pointer with size 0 passes this test and is reported as too short by the next one.
  if (!data && size) return fail("no data");
  // With at least 20 bytes present, the signature comparison and the subtractions of header and
  // trailer size below stay in range.
  if (size < kHeaderSize + kTrailerSize) return fail("file is too short (" + std::to_string(size) + " bytes)");
  if (size > kMaxBundleSize) return fail("file is larger than " + std::to_string(kMaxBundleSize) + " bytes");
  if (std::memcmp(data, kMagic, 4) != 0) return fail("wrong signature");

  ByteReader head(data, size);
  head.skip(4);
  uint16_t version = head.u16();
  uint16_t language = head.u16();
  uint32_t count = head.u32();
  uint32_t total = head.u32();
  // Version and size are tested before the checksum, so that an unsupported or truncated file gets
  // a message of its own rather than being called damaged.
  if (version != kVersion) return fail("unsupported version " + std::to_string(version));
  if (total != size) {
    return fail("file is " + std::to_string(size) + " bytes but its header says " + std::to_string(total) +
                " (truncated or extended)");
  }
  ByteReader tail(data + size - kTrailerSize, kTrailerSize);
  uint32_t stored_crc = tail.u32();
  if (stored_crc != crc32(data, size - kTrailerSize)) return fail("checksum mismatch (file is damaged)");

  auto bundle = std::make_unique<Bundle>();
  bundle->language_ = language;
  Reader reader(*bundle);
  ByteReader body(data + kHeaderSize, size - kHeaderSize - kTrailerSize);
  // The count needs no check beforehand: nothing is allocated from it, and each round consumes at
  // least 8 bytes, so an excessive count fails once the body runs out.
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t kind = body.u16();
    uint16_t reserved = body.u16();
    uint32_t len = body.u32();
    if (!body.ok() || len > body.remaining()) {
      return fail("record " + std::to_string(i) + " runs past the end of the file");
    }
    if (reserved != 0) return fail("record " + std::to_string(i) + " has non-zero reserved bits");
    // The record gets a reader limited to its own len bytes, so its parser cannot run into the
    // next record. For the first record position() is 8 after the record header, which puts the
    // payload at offset 24 of the file.
    ByteReader payload(data + kHeaderSize + body.position(), len);
    body.skip(len);
    std::string why;
    if (!reader.record(kind, payload, why)) return fail("record " + std::to_string(i) + ": " + why);
    // A parser that stops early means that the payload does not have its kind's layout, even
    // though every field it read was valid.
    if (!payload.at_end()) return fail("record " + std::to_string(i) + " has trailing bytes");
  }
  if (body.remaining() != 0) return fail("bytes after the last record");
  return bundle;
} catch (const std::bad_alloc&) {
  // When this handler runs, the locals are already destroyed, including the partly filled bundle;
  // the parameter error can still be assigned.
  error = "not enough memory to read the resource bundle";
  return nullptr;
}

std::unique_ptr<Bundle> Bundle::load_file(const std::string& path, std::string& error) try {
  std::ifstream in(path, std::ios::binary);
  // The test hook is asked only when the file did open.
  if (!in || sys::fail::io_fails(sys::fail::kRead)) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and puts the stream in a failed state, yet its bytes
    // count. A file of 100000 bytes gives 65536 and then 34464, after which the loop condition
    // ends the loop.
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    // Tests make reads fail here (platform/sys/fail_inject.h).
    if (sys::fail::io_allowed(sys::fail::kRead, static_cast<size_t>(got)) < static_cast<size_t>(got)) {
      error = "cannot read " + path;
      return nullptr;
    }
    // Tested before the bytes are appended, so the buffer never grows past the limit however long
    // the input is.
    if (bytes.size() + static_cast<size_t>(got) > kMaxBundleSize) {
      error = path + ": not a valid resource bundle: file is larger than " + std::to_string(kMaxBundleSize) + " bytes";
      return nullptr;
    }
    bytes.insert(bytes.end(), buf, buf + got);
  }
  // Reaching the end of the file sets other flags than bad(), so only a real read error is
  // reported here.
  if (in.bad()) {
    error = "cannot read " + path;
    return nullptr;
  }
  std::string why;
  auto b = load_memory(bytes.data(), bytes.size(), why);
  // Every failure from load_memory, running out of memory included, gets the path put in front.
  if (!b) error = path + ": " + why;
  return b;
} catch (const std::bad_alloc&) {
  error = "not enough memory to read " + path;
  return nullptr;
}

// ---- current bundle and string formatting -------------------------------------

const Bundle* current() { return current_slot().get(); }
// Destroys the bundle held before, so pointers obtained from it through current() become invalid.
// Passing null leaves no current bundle.
void set_current(std::unique_ptr<Bundle> bundle) { current_slot() = std::move(bundle); }

// A missing string and an empty one both return empty text; found, which may be null, tells them
// apart. Without a current bundle nothing is found. The result is a copy, so it survives a later
// set_current().
std::string load_string(int id, bool* found) {
  const Bundle* b = current();
  const std::string* s = b ? b->string(id) : nullptr;
  if (found) *found = s != nullptr;
  return s ? *s : std::string();
}

std::string format_strings(std::string_view text, const std::string* pieces, int count) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only a percent sign followed by 1 to 9 is a placeholder; %0, %% and a final % are copied as
    // they are. One digit is taken, so %10 means piece 1 followed by a 0.
    if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      int n = text[i + 1] - '1';
      ++i;
      // A placeholder without a piece becomes a question mark: "%1 and %3" with the two pieces a
      // and b gives "a and ?". Inserted pieces are not scanned again, so a %2 inside one stays as
      // text.
      if (n >= count || !pieces)
        out += '?';
      else
        out += pieces[n];
    } else {
      out += c;
    }
  }
  return out;
}

std::string format_string_resource(int id, const std::string* pieces, int count) {
  // The temporary string lives until the call returns, so the view into it stays valid; an unknown
  // id gives an empty result.
  return format_strings(load_string(id), pieces, count);
}

}  // namespace quandor::res
