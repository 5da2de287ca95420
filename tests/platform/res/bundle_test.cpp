/*
 * Checks the language bundle format: what is written reads back equal, and damaged or crafted
 * files are refused with a message. full_bundle supplies resources of each kind, which the
 * round-trip, file, truncation and damage tests turn into bytes and then compare or corrupt.
 * crafted, payload and string_record build files field by field, and seal sets the size and
 * checksum so that such files reach the record parsers. Further tests cover the current bundle,
 * marker replacement and the built English bundle, whose file must exist beforehand.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/res/bundle.h"
#include "platform/bytes/byte_stream.h"

using namespace quandor::res;
using quandor::bytes::ByteReader;
using quandor::bytes::ByteWriter;
using quandor::bytes::crc32;

namespace {

// Only the eight signature bytes are real PNG, so the round trip treats images as plain bytes.
// tail makes two images differ, which would show up a mix-up between names.
std::vector<uint8_t> png_bytes(uint8_t tail) {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0, tail};
}

// Several values sit at the edges of what the format allows, such as ids 0 and 65535, so a field
// stored too narrow or with the wrong sign fails the comparison.
Bundle full_bundle() {
  Bundle b;
  b.language_ = 0x0407;
  b.strings_[0] = "zero";
  b.strings_[28433] = "Fertig.";
  b.strings_[28620] = "Ein Datensatz \xC2\xBB%1\xC2\xAB existiert schon.";
  b.strings_[65535] = std::string(5000, 'x');
  // An empty string is still an entry and must come back, unlike an id that was never set, for
  // which string() gives null.
  b.strings_[7] = "";

  DialogTemplate d;
  d.id = 100;
  // The literal is split because b and e are hex digits and would be taken into the \x9C escape.
  d.caption = "\xC3\x9C" "ber";
  d.x = -5;
  d.y = 3;
  d.cx = 217;
  d.cy = 55;
  d.style = 0x80C80080u;
  d.font_name = "Sans Serif";
  d.font_size = 9;
  d.controls.push_back({1, "defbutton", "OK", 178, 7, 32, 14, 0x10001u});
  // -1 is the lowest control id the reader takes; the crafted file with -2 is refused.
  d.controls.push_back({-1, "static", "Version 2.0", 40, 10, 119, 8, 0});
  d.controls.push_back({1473, "bitmapbutton", "STOP", 1, 2, 3, 4, 0xFFFFFFFFu});
  b.dialogs_[100] = d;
  DialogTemplate empty;
  empty.id = 65535;
  b.dialogs_[65535] = empty;

  Menu m;
  m.id = 128;
  MenuItem file{MenuItem::Kind::Popup, 0, "&File", {}};
  file.children.push_back({MenuItem::Kind::Command, 57600, "&New\tCtrl+N", {}});
  file.children.push_back({MenuItem::Kind::Separator, 0, "", {}});
  MenuItem recent{MenuItem::Kind::Popup, 0, "Recent", {}};
  recent.children.push_back({MenuItem::Kind::Command, 57616, "1 a.qux", {}});
  file.children.push_back(recent);
  m.items.push_back(file);
  m.items.push_back({MenuItem::Kind::Command, 57665, "E&xit", {}});
  b.menus_[128] = m;
  b.menus_[224] = Menu{224, {}};

  AcceleratorTable t;
  t.id = 128;
  t.entries.push_back({9, 'N', 57600});
  t.entries.push_back({1 | 4 | 16, 0x70, 65535});
  b.accelerators_[128] = t;

  // Images are keyed by name, so the numeric lookup image(128) finds the name "128".
  b.images_["128"] = Image{"128", png_bytes(1)};
  b.images_["STOPU"] = Image{"STOPU", png_bytes(2)};
  b.custom_[{911, 100}] = {1, 0, 2, 0, 'a', 0};
  b.custom_[{911, 101}] = {};
  b.custom_[{65535, 0}] = {0xFF};
  return b;
}

// One check per collection, so a failure shows which kind of resource differs, and the rest are
// still compared.
void expect_same(const Bundle& a, const Bundle& b) {
  EXPECT_EQ(a.language_, b.language_);
  EXPECT_EQ(a.strings_, b.strings_);
  EXPECT_EQ(a.dialogs_, b.dialogs_);
  EXPECT_EQ(a.menus_, b.menus_);
  EXPECT_EQ(a.accelerators_, b.accelerators_);
  EXPECT_EQ(a.images_, b.images_);
  EXPECT_EQ(a.custom_, b.custom_);
}

std::unique_ptr<Bundle> load(const std::vector<uint8_t>& bytes, std::string& error) {
  return Bundle::load_memory(bytes.data(), bytes.size(), error);
}

// Rewrites the header's total size and the trailing checksum so a crafted
// file passes the outer checks and reaches the record parsers.
void seal(std::vector<uint8_t>& f) {
  // Needs at least 20 bytes: the size field lies at offset 12 and the checksum in the last four.
  // The size goes in first because the checksum covers it.
  uint32_t size = static_cast<uint32_t>(f.size());
  for (int i = 0; i < 4; ++i) f[12 + i] = static_cast<uint8_t>(size >> (8 * i));
  uint32_t crc = crc32(f.data(), f.size() - 4);
  for (int i = 0; i < 4; ++i) f[f.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// A bundle file with the given records (kind, payload), header fields
// overridable, sealed.
std::vector<uint8_t> crafted(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records,
                             int count_override = -1, uint16_t version = 1, uint16_t reserved = 0) {
  // The header takes 16 bytes: signature 4, version 2, language 2, record count 4 and total size
  // 4, which puts the size at the offset seal writes to.
  ByteWriter w;
  w.u8('Q');
  w.u8('R');
  w.u8('B');
  w.u8(0x1A);
  w.u16(version);
  w.u16(0x0409);
  // A negative override means the true number of records; a value from 0 up is written as given,
  // even if it contradicts the records.
  w.u32(count_override >= 0 ? static_cast<uint32_t>(count_override) : static_cast<uint32_t>(records.size()));
  w.u32(0);
  for (const auto& [kind, payload] : records) {
    w.u16(kind);
    w.u16(reserved);
    w.u32(static_cast<uint32_t>(payload.size()));
    w.bytes(payload.data(), payload.size());
  }
  w.u32(0);
  // data() hands out the writer's own buffer, so seal changes it in place and the copy returned is
  // the sealed one.
  seal(w.data());
  return w.data();
}

std::vector<uint8_t> payload(const std::function<void(ByteWriter&)>& fill) {
  ByteWriter w;
  fill(w);
  return w.data();
}

std::vector<uint8_t> string_record(int32_t id, const std::string& text) {
  return payload([&](ByteWriter& w) {
    w.i32(id);
    w.str(text);
  });
}

}  // namespace

TEST(Bundle, RoundTripsEveryResourceKind) {
  Bundle b = full_bundle();
  std::vector<uint8_t> bytes = b.serialize();
  std::string error;
  auto back = load(bytes, error);
  ASSERT_TRUE(back) << error;
  expect_same(b, *back);
  EXPECT_EQ(back->language(), 0x0407);
  ASSERT_TRUE(back->string(28620));
  EXPECT_EQ(*back->string(28620), b.strings_[28620]);
  EXPECT_EQ(back->string(1), nullptr);
  ASSERT_TRUE(back->dialog(100));
  EXPECT_EQ(back->dialog(100)->controls.size(), 3u);
  ASSERT_TRUE(back->menu(128));
  // items[0] is File, children[2] is Recent after the command and the separator, and its first
  // child is the command 57616.
  EXPECT_EQ(back->menu(128)->items[0].children[2].children[0].command, 57616);
  ASSERT_TRUE(back->accelerators(128));
  ASSERT_TRUE(back->image(128));
  EXPECT_EQ(back->image("STOPU")->png, png_bytes(2));
  EXPECT_EQ(back->image(129), nullptr);
  ASSERT_TRUE(back->custom(911, 100));
  EXPECT_EQ(back->custom(911, 102), nullptr);
  // Serialising again gives the same bytes.
  EXPECT_EQ(back->serialize(), bytes);
}

TEST(Bundle, EmptyBundleRoundTrips) {
  Bundle b;
  std::string error;
  auto back = load(b.serialize(), error);
  ASSERT_TRUE(back) << error;
  expect_same(b, *back);
}

TEST(Bundle, SaveFileAndLoadFile) {
  auto dir = std::filesystem::temp_directory_path() / ("res_bundle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "lang0407.qrb").string();
  Bundle b = full_bundle();
  std::string error;
  ASSERT_TRUE(b.save_file(path, error)) << error;
  auto back = Bundle::load_file(path, error);
  ASSERT_TRUE(back) << error;
  expect_same(b, *back);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  EXPECT_FALSE(Bundle::load_file((dir / "missing.qrb").string(), error));
  EXPECT_NE(error.find("missing.qrb"), std::string::npos) << error;
  EXPECT_FALSE(b.save_file((dir / "no" / "such" / "dir.qrb").string(), error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(dir);
}

TEST(Bundle, WriterRefusesWhatTheReaderRefuses) {
  // Each bundle holds one value beyond a reader limit: the writer refuses it
  // with a clear error and leaves no file; at the limit it is written and
  // read back.
  auto dir = std::filesystem::temp_directory_path() / ("res_limits_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "limits.qrb").string();
  // Gives depth levels in all: depth - 1 popups inside one another, then a leaf. deep_menu(3)
  // makes two popups and a leaf on the third level.
  auto deep_menu = [](int depth) {
    Menu m;
    m.id = 5;
    std::vector<MenuItem>* items = &m.items;
    for (int d = 1; d < depth; ++d) {
      MenuItem popup;
      popup.kind = MenuItem::Kind::Popup;
      popup.text = "level";
      items->push_back(popup);
      // Moves into the popup just added. The pointer stays good because each vector gets one
      // element and is not added to again, so nothing is reallocated under it.
      items = &items->back().children;
    }
    MenuItem leaf;
    leaf.text = "leaf";
    leaf.command = 1;
    items->push_back(leaf);
    return m;
  };
  // make builds a bundle at the limit, or past it when over is set; says is a part of the message
  // expected then.
  struct Case {
    const char* name;
    std::function<void(Bundle&, bool over)> make;
    const char* says;
  };
  const Case cases[] = {
      {"string", [](Bundle& b, bool over) { b.strings_[3] = std::string(over ? 70000 : 65535, 's'); }, "string 3"},
      {"dialog caption",
       [](Bundle& b, bool over) {
         DialogTemplate d;
         d.id = 9;
         d.caption = std::string(over ? 65536 : 65535, 'c');
         b.dialogs_[9] = d;
       },
       "dialog 9 caption"},
      {"font name",
       [](Bundle& b, bool over) {
         DialogTemplate d;
         d.id = 9;
         d.font_name = std::string(over ? 256 : 255, 'f');
         b.dialogs_[9] = d;
       },
       "font name"},
      {"menu depth", [&](Bundle& b, bool over) { b.menus_[5] = deep_menu(over ? 17 : 16); }, "nested deeper"},
      {"string id", [](Bundle& b, bool over) { b.strings_[over ? 65536 : 65535] = "x"; }, "outside 0..65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool over : {false, true}) {
      Bundle b;
      c.make(b, over);
      std::string error;
      // The run at the limit leaves a file, which would defeat the check below that a refused save
      // creates none.
      std::filesystem::remove(path);
      if (!over) {
        ASSERT_TRUE(b.save_file(path, error)) << error;
        ASSERT_TRUE(Bundle::load_file(path, error)) << error;
        continue;
      }
      EXPECT_FALSE(b.save_file(path, error));
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_NE(error.find(path), std::string::npos) << error;
      EXPECT_FALSE(std::filesystem::exists(path));
      // what the writer would have written is what the reader refuses
      const std::vector<uint8_t> bytes = b.serialize();
      std::string load_error;
      EXPECT_FALSE(Bundle::load_memory(bytes.data(), bytes.size(), load_error));
    }
  }
  // The last run was a refused one, so the directory must be empty, temporary files included.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 0);
  std::filesystem::remove_all(dir);
}

TEST(Bundle, EveryTruncationIsRefused) {
  std::vector<uint8_t> bytes = full_bundle().serialize();
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    std::string error;
    EXPECT_FALSE(load(cut, error)) << "length " << n;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_FALSE(Bundle::load_memory(nullptr, 0, error));
  EXPECT_FALSE(error.empty());
}

TEST(Bundle, DamagedBytesAreCaughtByTheChecksum) {
  std::vector<uint8_t> bytes = full_bundle().serialize();
  // Starts past the 16-byte header, where some fields have checks with other messages, and stops
  // before the checksum itself.
  for (size_t i = 16; i + 4 < bytes.size(); i += 7) {
    std::vector<uint8_t> bad = bytes;
    bad[i] ^= 0x5A;
    std::string error;
    EXPECT_FALSE(load(bad, error)) << "byte " << i;
    EXPECT_NE(error.find("checksum"), std::string::npos) << error;
  }
}

TEST(Bundle, DamagedRecordsWithValidChecksumNeverCrash) {
  // Each byte changed and the file resealed: the record parsers see every
  // corruption; each either loads or refuses with a message.
  std::vector<uint8_t> bytes = full_bundle().serialize();
  for (size_t i = 16; i + 4 < bytes.size(); ++i) {
    // Flips the lowest bit, the highest bit or all eight, so lengths and counts become slightly
    // wrong or very large.
    for (uint8_t x : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bad = bytes;
      bad[i] ^= x;
      seal(bad);
      std::string error;
      auto b = load(bad, error);
      // Loading is allowed: a changed letter in a text can still make a valid bundle. A refusal
      // must say why.
      if (!b) {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

struct HostileCase {
  const char* name;
  std::vector<uint8_t> file;
  const char* expect;  // part of the error message
};

TEST(Bundle, HostileFilesAreRefusedWithAClearError) {
  std::vector<uint8_t> good = crafted({{1, string_record(1, "x")}});
  // Not resealed, so its checksum is wrong too; the expected message shows that the signature is
  // checked first.
  std::vector<uint8_t> wrong_magic = good;
  wrong_magic[0] = 'M';
  std::vector<uint8_t> extended = good;
  extended.insert(extended.end() - 4, 0);  // header size no longer matches
  // One byte over the size limit, with a good header copied in so that the signature and version
  // are not what is refused.
  std::vector<uint8_t> oversized(kMaxBundleSize + 1, 0);
  std::copy(good.begin(), good.begin() + 16, oversized.begin());

  // 40 popups, each holding the next, against the 16 levels allowed. Per level: item count 1, kind
  // 2 for a popup, command 0 and a text; the next level's count follows directly.
  std::vector<uint8_t> deep_menu = payload([](ByteWriter& w) {
    w.i32(128);
    for (int i = 0; i < 40; ++i) {
      w.u32(1);
      w.u8(2);
      w.i32(0);
      w.str("p");
    }
    w.u32(0);
  });

  std::vector<HostileCase> cases = {
      {"wrong signature", wrong_magic, "signature"},
      {"unsupported version", crafted({}, -1, 2), "version"},
      {"size mismatch", extended, "header says"},
      {"too large", oversized, "larger than"},
      {"string runs past record",
       crafted({{1, payload([](ByteWriter& w) {
                   w.i32(5);
                   w.u32(100);
                   w.u8('a');
                 })}}),
       "truncated"},
      {"string length 4 GiB",
       crafted({{1, payload([](ByteWriter& w) {
                   w.i32(5);
                   // A length that would wrap round a 32-bit end position must still be seen as
                   // past the record.
                   w.u32(0xFFFFFFFFu);
                 })}}),
       "truncated"},
      {"string id out of range", crafted({{1, string_record(70000, "x")}}), "outside 0..65535"},
      {"negative string id", crafted({{1, string_record(-1, "x")}}), "outside 0..65535"},
      {"duplicate string", crafted({{1, string_record(3, "a")}, {1, string_record(3, "b")}}), "duplicate string 3"},
      {"unknown record kind", crafted({{99, {}}}), "unknown record kind 99"},
      {"reserved bits", crafted({{1, string_record(1, "x")}}, -1, 1, 7), "reserved"},
      {"trailing bytes in record",
       crafted({{1, payload([](ByteWriter& w) {
                   w.i32(5);
                   w.str("x");
                   // The string itself is complete; the record has one byte more than the parser
                   // uses, which is an error too.
                   w.u8(0);
                 })}}),
       "trailing bytes"},
      {"more records claimed than present", crafted({{1, string_record(1, "x")}}, 2), "runs past the end"},
      {"fewer records claimed than present", crafted({{1, string_record(1, "x")}}, 0), "after the last record"},
      {"dialog control count huge",
       crafted({{2, payload([](ByteWriter& w) {
                   w.i32(100);
                   w.str("c");
                   for (int i = 0; i < 5; ++i) w.i32(0);
                   w.str("Sans");
                   w.i32(8);
                   // Promises over two billion controls with none behind the count.
                   w.u32(0x7FFFFFFF);
                 })}}),
       "more controls"},
      {"control id below -1",
       crafted({{2, payload([](ByteWriter& w) {
                   w.i32(100);
                   w.str("c");
                   for (int i = 0; i < 5; ++i) w.i32(0);
                   w.str("Sans");
                   w.i32(8);
                   w.u32(1);
                   w.i32(-2);
                   w.str("button");
                   w.str("OK");
                   for (int i = 0; i < 5; ++i) w.i32(0);
                   for (int i = 0; i < 4; ++i) w.u32(0);
                 })}}),
       "outside -1..65535"},
      {"control kind longer than allowed",
       crafted({{2, payload([](ByteWriter& w) {
                   w.i32(100);
                   w.str("c");
                   for (int i = 0; i < 5; ++i) w.i32(0);
                   // The 300-byte string sits where the font name goes, past the 255 bytes
                   // accepted in the writer test.
                   w.str(std::string(300, 'f'));
                   w.i32(8);
                   w.u32(0);
                 })}}),
       "oversized"},
      {"menu nested too deep", crafted({{3, deep_menu}}), "nested deeper"},
      {"menu item count huge",
       crafted({{3, payload([](ByteWriter& w) {
                   w.i32(128);
                   w.u32(0xFFFFFFFFu);
                 })}}),
       "more items"},
      {"menu item of unknown kind",
       crafted({{3, payload([](ByteWriter& w) {
                   w.i32(128);
                   w.u32(1);
                   w.u8(7);
                   w.i32(1);
                   w.str("x");
                 })}}),
       "unknown kind 7"},
      {"accelerator count huge",
       crafted({{4, payload([](ByteWriter& w) {
                   w.i32(128);
                   // 1000 entries claimed with four bytes left in the record.
                   w.u32(1000);
                   w.u32(0);
                 })}}),
       "more entries"},
      {"image without name",
       crafted({{5, payload([](ByteWriter& w) {
                   w.str("");
                   w.u32(0);
                 })}}),
       "without a name"},
      {"image bytes past record",
       crafted({{5, payload([](ByteWriter& w) {
                   w.str("128");
                   w.u32(1u << 30);
                 })}}),
       "truncated"},
      {"custom type 0",
       crafted({{6, payload([](ByteWriter& w) {
                   w.i32(0);
                   w.i32(1);
                   w.u32(0);
                 })}}),
       "outside 0..65535"},
      {"custom bytes past record",
       crafted({{6, payload([](ByteWriter& w) {
                   w.i32(911);
                   w.i32(1);
                   w.u32(9);
                   w.u8(1);
                 })}}),
       "truncated"},
  };
  for (const HostileCase& c : cases) {
    std::string error;
    EXPECT_FALSE(load(c.file, error)) << c.name;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
    // rfind with position 0 tests for a prefix: each of these refusals must begin with the same
    // words, with the detail after them.
    EXPECT_EQ(error.rfind("not a valid resource bundle", 0), 0u) << c.name << ": " << error;
  }
  std::string error;
  // The unaltered base file loads, so the cases derived from it fail for the change made and not
  // for the way crafted builds files.
  EXPECT_TRUE(load(good, error)) << error;
}

TEST(Bundle, CurrentBundleAndStringLoading) {
  // The current bundle is shared state outside the test, so it is cleared first and again at the
  // end.
  set_current(nullptr);
  bool found = true;
  EXPECT_EQ(load_string(28433, &found), "");
  EXPECT_FALSE(found);

  auto b = std::make_unique<Bundle>();
  b->strings_[28433] = "Done.";
  // Ownership is handed over here; b must not be used after this.
  set_current(std::move(b));
  ASSERT_TRUE(current());
  EXPECT_EQ(load_string(28433, &found), "Done.");
  EXPECT_TRUE(found);
  EXPECT_EQ(load_string(1, &found), "");
  EXPECT_FALSE(found);
  set_current(nullptr);
  EXPECT_EQ(current(), nullptr);
}

TEST(Bundle, FormatStringsLikeTheClassLibrary) {
  // Three pieces exist in each table case; count decides how many may be used, so %3 with a count
  // of 2 gives ?.
  const std::string pieces[3] = {"alpha", "beta", "gamma"};
  struct Case {
    const char* text;
    int count;
    const char* want;
  } cases[] = {
      {"%1 and %2", 2, "alpha and beta"},
      {"%2%1%2", 2, "betaalphabeta"},
      {"%3 %1", 2, "? alpha"},            // marker past the piece count
      {"%1", 0, "?"},
      {"%9", 3, "?"},
      {"%0 %a %% 100%", 3, "%0 %a %% 100%"},  // not markers: copied
      {"%%1", 1, "%alpha"},
      {"", 3, ""},
      {"plain", 0, "plain"},
      {"\xC3\xA4%1\xC3\xB6", 1, "\xC3\xA4" "alpha\xC3\xB6"},
  };
  // A marker is % and a digit from 1 to 9. In %%1 the first % is not followed by a digit and is
  // copied, then %1 becomes alpha.
  for (const Case& c : cases) EXPECT_EQ(format_strings(c.text, pieces, c.count), c.want) << c.text;
  EXPECT_EQ(format_strings("%1", nullptr, 1), "?");
}

// A picture button shows the images named after its caption with the
// suffixes U, D, F and X; one missing shows the bare caption instead.
TEST(Bundle, EveryPictureButtonHasItsFourImages) {
  std::string error;
  auto b = Bundle::load_file(std::string(QUANDOR_BINARY_DIR) + "/bin/lang0409.qrb", error);
  ASSERT_TRUE(b) << error;
  int buttons = 0;
  for (const auto& [id, dialog] : b->dialogs_)
    for (const DialogControl& c : dialog.controls) {
      if (c.kind != "bitmapbutton") continue;
      ++buttons;
      // The caption &Stop gives STOP, and so the images STOPU, STOPD, STOPF and STOPX. The cast to
      // unsigned char is needed because toupper is undefined for most negative values.
      std::string base;
      for (char ch : c.caption)
        if (ch != '&') base += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (const char* state : {"U", "D", "F", "X"}) {
        const Image* image = b->image(base + state);
        ASSERT_TRUE(image) << "dialog " << id << " control " << c.id << ": no image " << base << state;
        // memcmp below reads eight bytes, so the length is asserted first.
        ASSERT_GT(image->png.size(), 8u);
        EXPECT_EQ(std::memcmp(image->png.data(), "\x89PNG\r\n\x1a\n", 8), 0) << base << state;
      }
    }
  // Without a single picture button the loops would pass having checked nothing.
  EXPECT_GT(buttons, 0);
}

TEST(Bundle, TheEnglishLanguageBundle) {
  std::string error;
  auto b = Bundle::load_file(std::string(QUANDOR_BINARY_DIR) + "/bin/lang0409.qrb", error);
  ASSERT_TRUE(b) << error;
  EXPECT_EQ(b->language(), 0x0409);
  for (int id : {28031, 28034, 28094, 28104, 28106, 28160, 28170, 28403, 28433, 28437, 28558, 28620, 28490, 28491,
                 28537, 28538, 28539, 28562, 28563, 28564}) {
    ASSERT_TRUE(b->string(id)) << id;
    EXPECT_FALSE(b->string(id)->empty()) << id;
  }
  EXPECT_NE(b->string(28620)->find("%1"), std::string::npos);
  for (int id : {128, 224}) {
    const Menu* m = b->menu(id);
    ASSERT_TRUE(m) << id;
    ASSERT_FALSE(m->items.empty());
    EXPECT_EQ(m->items[0].kind, MenuItem::Kind::Popup);
    bool exit = false;
    // Looks only at the direct children of the first popup, so an Exit placed in a submenu does
    // not count.
    for (const MenuItem& it : m->items[0].children) exit |= it.command == 57665;
    EXPECT_TRUE(exit) << "menu " << id << " has File > Exit";
    EXPECT_TRUE(b->accelerators(id)) << id;
  }
  const DialogTemplate* about = b->dialog(100);
  ASSERT_TRUE(about);
  bool ok_button = false;
  for (const DialogControl& c : about->controls) ok_button |= c.id == 1 && c.kind == "defbutton";
  EXPECT_TRUE(ok_button);
  ASSERT_TRUE(b->image(128));
  EXPECT_GT(b->image(128)->png.size(), 8u);

  // The list resource is a well-formed record sequence ending in control id 0.
  const std::vector<uint8_t>* list = b->custom(kListResourceType, 1);
  ASSERT_TRUE(list);
  // Each record is a 16-bit control id, two 16-bit fields passed over, a 16-bit length and that
  // many bytes.
  ByteReader r(list->data(), list->size());
  int records = 0;
  while (true) {
    uint16_t control = r.u16();
    // Checked before the value is used, so running off the end cannot pass for the closing 0.
    ASSERT_TRUE(r.ok());
    if (control == 0) break;
    r.u16();
    r.u16();
    uint16_t len = r.u16();
    ASSERT_TRUE(r.skip(len));
    ++records;
  }
  EXPECT_EQ(records, 2);
  // Nothing may follow the closing 0.
  EXPECT_TRUE(r.at_end());
}
