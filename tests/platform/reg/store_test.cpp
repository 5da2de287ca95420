/*
 * Checks the registry store's binary format from both sides. An Image collects payload fields and
 * wraps them in a header and checksum, and parse_store must accept the good images and refuse the
 * bad ones with kCorrupt. The checksum covers whatever content was put in, so a malformed image is
 * not refused for its checksum. Other tests cover the checksum function, serialize_store and the
 * splitting of key paths.
 */
#include "platform/bytes/byte_stream.h"
#include "platform/reg/store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandor::reg {
namespace {

// Builds store images by hand so that the reader is checked against the
// documented layout, not against our own writer.
struct Image {
  std::vector<uint8_t> payload;
  // Least significant byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02
  // 01.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Strings carry a 32-bit byte count and no terminator, so "A" becomes 01 00 00 00 41 and a NUL
  // inside the text survives.
  void str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    payload.insert(payload.end(), s.begin(), s.end());
  }
  // Writes only the number of values; the caller must follow with that many value() calls. Nothing
  // checks this, which lets the tests state false counts.
  void key(const std::string& path, uint32_t values) {
    str(path);
    u32(values);
  }
  void value(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
    str(name);
    u32(type);
    u32(static_cast<uint32_t>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
  }
  // A header of 16 bytes (signature, 32-bit version, 64-bit payload length), then the payload,
  // then the checksum. It fills a new buffer, so payload stays as built.
  std::vector<uint8_t> file(uint32_t version = 1) const {
    std::vector<uint8_t> out = {'Q', 'R', 'E', 'G'};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(version >> (8 * i)));
    const uint64_t len = payload.size();
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    // Taken before the checksum is appended, so it covers the header and payload but not itself.
    const uint32_t crc = quandor::bytes::crc32(out.data(), out.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return out;
  }
};

TEST(RegistryStore, Crc32MatchesTheStandardCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(quandor::bytes::crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(quandor::bytes::crc32(nullptr, 0), 0u);
}

TEST(RegistryStore, ReadsAHandBuiltImage) {
  Image im;
  im.u32(3);
  im.key("", 0);
  im.key("Software", 1);
  im.value("View Axis", 4, {1, 0, 0, 0});
  im.key("Software\\Torvane", 2);
  im.value("Sketch Color", 3, {0, 255, 255, 2});
  im.value("", 1, {'a', 0});
  const std::vector<uint8_t> bytes = im.file();
  Store store;
  ASSERT_EQ(parse_store(bytes.data(), bytes.size(), store), kOk);
  EXPECT_EQ(store.keys.size(), 3u);
  const StoreKey* k = store.find("SOFTWARE\\torvane");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->path, "Software\\Torvane");
  ASSERT_EQ(k->values.size(), 2u);
  EXPECT_EQ(k->values[0].type, Type::Binary);
  EXPECT_EQ(k->values[0].data, (std::vector<uint8_t>{0, 255, 255, 2}));
  EXPECT_EQ(k->values[1].name, "");
  // Our writer produces the same bytes for the same content.
  EXPECT_EQ(serialize_store(store), bytes);
}

TEST(RegistryStore, EmptyStoreRoundTrips) {
  Store empty;
  const std::vector<uint8_t> bytes = serialize_store(empty);
  // 16 header bytes, 4 for the key count, 8 for the root key (path length 0, value count 0) and 4
  // for the checksum: 32. Even an empty store writes its root.
  EXPECT_EQ(bytes.size(), 16u + 4 + 8 + 4);
  Store back;
  ASSERT_EQ(parse_store(bytes.data(), bytes.size(), back), kOk);
  EXPECT_EQ(back.keys.size(), 1u);
  EXPECT_NE(back.find(""), nullptr);
}

// Images whose checksum is right but whose content is not a store.
TEST(RegistryStore, InconsistentContentIsRefused) {
  struct Case {
    const char* what;
    Image image;
    uint32_t version = 1;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto build, uint32_t version = 1) {
    Case c{what, {}, version};
    build(c.image);
    cases.push_back(std::move(c));
  };
  add("no key count", [](Image&) {});
  add("key count beyond the data", [](Image& i) { i.u32(1000); });
  add("value count beyond the data", [](Image& i) { i.u32(1); i.key("A", 0xFFFFFFFFu); });
  add("path length beyond the data", [](Image& i) { i.u32(1); i.u32(0x7FFF); i.u32(0); });
  // So large that adding it to a 32-bit offset would wrap round, unlike the length above, which is
  // merely past the end.
  add("huge path length", [](Image& i) { i.u32(1); i.u32(0xFFFFFFF0u); });
  add("data length beyond the data",
      [](Image& i) { i.u32(1); i.key("A", 1); i.str("v"); i.u32(4); i.u32(0xFFFFFFFFu); });
  add("unknown value type", [](Image& i) { i.u32(1); i.key("A", 1); i.value("v", 2, {}); });
  add("type zero", [](Image& i) { i.u32(1); i.key("A", 1); i.value("v", 0, {}); });
  add("duplicate key", [](Image& i) { i.u32(2); i.key("A", 0); i.key("a", 0); });
  add("duplicate value",
      [](Image& i) { i.u32(1); i.key("A", 2); i.value("Name", 4, {1, 0, 0, 0}); i.value("NAME", 4, {}); });
  add("key without its parent", [](Image& i) { i.u32(1); i.key("A\\B", 0); });
  add("child before parent", [](Image& i) { i.u32(2); i.key("A\\B", 0); i.key("A", 0); });
  add("empty path component", [](Image& i) { i.u32(1); i.key("A\\", 0); });
  add("leading backslash", [](Image& i) { i.u32(1); i.key("\\A", 0); });
  add("root twice", [](Image& i) { i.u32(2); i.key("", 0); i.key("", 0); });
  add("root after another key", [](Image& i) { i.u32(2); i.key("A", 0); i.key("", 0); });
  // The explicit length keeps the NUL; built from the literal alone, the string would stop at a.
  add("NUL in a value name", [](Image& i) { i.u32(1); i.key("A", 1); i.value(std::string("a\0b", 3), 1, {}); });
  add("NUL in a key path", [](Image& i) { i.u32(1); i.key(std::string("a\0b", 3), 0); });
  add("bytes after the last key", [](Image& i) { i.u32(1); i.key("A", 0); i.u32(0); });
  add("future version", [](Image& i) { i.u32(0); }, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = c.image.file(c.version);
    Store store;
    // An entry put in beforehand shows whether a refused parse touches the caller's store. The map
    // key is the path in lower case.
    store.keys.emplace("marker", StoreKey{"Marker", {}});
    EXPECT_EQ(parse_store(bytes.data(), bytes.size(), store), kCorrupt);
    EXPECT_NE(store.find("marker"), nullptr);  // untouched on failure
  }
}

TEST(RegistryStore, EveryTruncationIsRefused) {
  Image im;
  im.u32(2);
  im.key("", 1);
  im.value("x", 4, {1, 2, 3, 4});
  im.key("Software", 1);
  im.value("Main Frame", 3, std::vector<uint8_t>(44, 7));
  const std::vector<uint8_t> bytes = im.file();
  Store store;
  // The whole image must parse first, or the refusals below would prove nothing about length.
  ASSERT_EQ(parse_store(bytes.data(), bytes.size(), store), kOk);
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(parse_store(bytes.data(), n, store), kCorrupt) << n;
}

TEST(RegistryStore, KeyPathSplitting) {
  std::vector<std::string> parts;
  EXPECT_EQ(split_key_path("", parts), kOk);
  EXPECT_TRUE(parts.empty());
  // parts is reused without clearing, so a successful call must replace what the one before left:
  // four parts here, then one.
  EXPECT_EQ(split_key_path("Software\\Torvane\\Quandor\\02.00", parts), kOk);
  EXPECT_EQ(parts, (std::vector<std::string>{"Software", "Torvane", "Quandor", "02.00"}));
  EXPECT_EQ(split_key_path("a/b", parts), kOk);  // '/' is an ordinary character in key names
  EXPECT_EQ(parts, std::vector<std::string>{"a/b"});
  EXPECT_EQ(split_key_path(std::string(32768, 'a'), parts), kInvalid);
}

}  // namespace
}  // namespace quandor::reg
