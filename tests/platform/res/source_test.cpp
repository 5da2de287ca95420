/*
 * Checks the resource source language from text to filled Bundle. Most tests pass a string to
 * parse(), which uses an image loader that touches no disk; the merge test instead goes through
 * parse_source_file and real files. One large sample, kEverything, serves three tests: its parsed
 * values are compared one by one, it is serialized and loaded back, and it is the base for random
 * damage. Refused input has to yield a message that starts with file and line, and a table of
 * short bad sources fixes the wording for each fault.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/res/source.h"

using namespace quandor::res;

namespace {

// The eight-byte PNG signature followed by three arbitrary bytes. That passes as an image here, so
// the parser looks at the signature and does not decode the picture.
const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};

// Stands in for the disk: one name fails to open, one yields bytes that are not a PNG, and any
// other name yields kPng.
ImageLoader fake_loader() {
  return [](const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    if (path == "missing.png") {
      error = "cannot open \"missing.png\"";
      return false;
    }
    if (path == "text.png") {
      // Nine bytes, longer than the PNG signature, so the refusal has to come from the content and
      // not from the length.
      out = {'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!'};
      return true;
    }
    out = kPng;
    return true;
  };
}

// The fixed name "test.qrs" is what the tests look for at the start of each error message.
bool parse(const std::string& text, Bundle& b, std::string& error) {
  return parse_source(text, "test.qrs", fake_loader(), b, error);
}

// A raw string, so the backslashes below reach the parser as written and its own escape handling
// is what gets tested.
const char* kEverything = R"(# every statement once
language 0x0407
strings
  1 "one"
  28620 "A dataset named \"%1\" exists.\n"   # escapes
  3 "joined " "from "
    "three"
  4 "tab\there \xC3\xA4 \\ back"
  5 "Grüße"
end

dialog 100 "About" 0 0 217 55
  style 0x80000000 | 0x00C00000 | 0x80
  font "Sans" 8
  control 1 defbutton "OK" 178 7 32 14 style 0x10000 | 1
  control -1 static "Version" -4 10 119 8
  control 1473 bitmapbutton "STOP" 1 2 3 4
end

menu 128
  popup "&File"
    item 57600 "&New\tCtrl+N"
    separator
    popup "Recent"
      item 57616 "1"
    end
  end
  item 57665 "E&xit"
end

accelerators 128
  key "N" 57600 virtkey control
  key 0x70 57601 virtkey shift alt
  key "a" 3
end

image 128 "program.png"
image STOPU "stop.png"

custom 911 100
  bytes 1 0xFF -1
  words 1000 65535 -2
  dwords 0xFFFFFFFF 7
  text "ab"
end
)";

}  // namespace

TEST(Source, ParsesEveryStatement) {
  Bundle b;
  std::string error;
  ASSERT_TRUE(parse(kEverything, b, error)) << error;
  EXPECT_EQ(b.language_, 0x0407);
  EXPECT_EQ(b.strings_.at(1), "one");
  EXPECT_EQ(b.strings_.at(28620), "A dataset named \"%1\" exists.\n");
  // Adjacent quoted strings are joined, even across a line break: "joined " "from " "three".
  EXPECT_EQ(b.strings_.at(3), "joined from three");
  EXPECT_EQ(b.strings_.at(4), "tab\there \xC3\xA4 \\ back");
  // The literal is split before the e because a C++ hex escape takes as many hex digits as follow;
  // \x9Fe would be read as one escape.
  EXPECT_EQ(b.strings_.at(5), "Gr\xC3\xBC\xC3\x9F" "e");

  const DialogTemplate& d = b.dialogs_.at(100);
  EXPECT_EQ(d.caption, "About");
  EXPECT_EQ(d.cx, 217);
  EXPECT_EQ(d.cy, 55);
  // The three style numbers are or-ed together: 0x80000000 | 0x00C00000 | 0x80 = 0x80C00080.
  EXPECT_EQ(d.style, 0x80C00080u);
  EXPECT_EQ(d.font_name, "Sans");
  EXPECT_EQ(d.font_size, 8);
  ASSERT_EQ(d.controls.size(), 3u);
  EXPECT_EQ(d.controls[0], (DialogControl{1, "defbutton", "OK", 178, 7, 32, 14, 0x10001u}));
  // Control id -1 and a negative position are both accepted, and a control without a style clause
  // gets style 0.
  EXPECT_EQ(d.controls[1], (DialogControl{-1, "static", "Version", -4, 10, 119, 8, 0}));
  EXPECT_EQ(d.controls[2].id, 1473);

  const Menu& m = b.menus_.at(128);
  ASSERT_EQ(m.items.size(), 2u);
  EXPECT_EQ(m.items[0].kind, MenuItem::Kind::Popup);
  EXPECT_EQ(m.items[0].text, "&File");
  ASSERT_EQ(m.items[0].children.size(), 3u);
  EXPECT_EQ(m.items[0].children[0].text, "&New\tCtrl+N");
  EXPECT_EQ(m.items[0].children[1].kind, MenuItem::Kind::Separator);
  // Menus nest as a tree: the third child of "&File" is the popup "Recent", which holds its own
  // item.
  EXPECT_EQ(m.items[0].children[2].children[0].command, 57616);
  EXPECT_EQ(m.items[1].command, 57665);

  const AcceleratorTable& t = b.accelerators_.at(128);
  ASSERT_EQ(t.entries.size(), 3u);
  // The flag bits add up from the words after the command: virtkey is 1 and control is 8.
  EXPECT_EQ(t.entries[0], (Accelerator{1 | 8, 'N', 57600}));
  // virtkey 1, shift 4 and alt 16 are set together, and the key is given as a number instead of a
  // character.
  EXPECT_EQ(t.entries[1], (Accelerator{1 | 4 | 16, 0x70, 57601}));
  // Without virtkey the entry has no flags and the character keeps its case.
  EXPECT_EQ(t.entries[2], (Accelerator{0, 'a', 3}));

  // Images are keyed by text, so the numeric id 128 is found under "128", next to names such as
  // STOPU.
  EXPECT_EQ(b.images_.at("128").png, kPng);
  EXPECT_EQ(b.images_.at("STOPU").name, "STOPU");

  // Numbers are stored low byte first without padding: bytes give 1, FF, FF; the word 1000 is
  // 0x03E8 and becomes E8 03; -2 becomes FE FF; the dword 7 takes four bytes. The text "ab" gets a
  // closing zero.
  std::vector<uint8_t> want = {1, 0xFF, 0xFF, 0xE8, 0x03, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 7,    0,    0,    0,    'a',  'b',  0};
  EXPECT_EQ(b.custom_.at({911, 100}), want);
}

// Compares whole containers, so a field that serialize() or load_memory() dropped or altered shows
// up here, provided the type's equality covers it.
TEST(Source, CompiledBundleLoadsBackUnchanged) {
  Bundle b;
  std::string error;
  ASSERT_TRUE(parse(kEverything, b, error)) << error;
  std::vector<uint8_t> bytes = b.serialize();
  auto back = Bundle::load_memory(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->language_, b.language_);
  EXPECT_EQ(back->strings_, b.strings_);
  EXPECT_EQ(back->dialogs_, b.dialogs_);
  EXPECT_EQ(back->menus_, b.menus_);
  EXPECT_EQ(back->accelerators_, b.accelerators_);
  EXPECT_EQ(back->images_, b.images_);
  EXPECT_EQ(back->custom_, b.custom_);
}

TEST(Source, BadSourceNamesTheLineAndTheFault) {
  // Each row is a source with one fault, the position its message must start with and a fragment
  // the message must contain.
  struct Case {
    const char* text;
    const char* where;  // "test.qrs:LINE:"
    const char* what;
  } cases[] = {
      {"strings\n 1 \"a\n end", "test.qrs:2:", "unterminated string"},
      {"strings 1 \"a\\q\" end", "test.qrs:1:", "unknown escape"},
      {"strings 1 \"a\\x00\" end", "test.qrs:1:", "\\x escape"},
      {"strings 1 \"\xC3\" end", "test.qrs:1:", "UTF-8"},
      {"strings 1 \"\xC0\xAF\" end", "test.qrs:1:", "UTF-8"},
      {"strings 70000 \"a\" end", "test.qrs:1:", "outside 0..65535"},
      {"strings 1 \"a\" 1 \"b\" end", "test.qrs:1:", "defined twice"},
      {"strings 1 \"a\"", "test.qrs:1:", "end of file"},
      {"strings 1 2 end", "test.qrs:1:", "quoted string"},
      {"\n\nbogus", "test.qrs:3:", "unknown statement 'bogus'"},
      {"strings 0x end", "test.qrs:1:", "malformed number"},
      {"strings 12ab \"x\" end", "test.qrs:1:", "malformed number"},
      {"strings 99999999999 \"x\" end", "test.qrs:1:", "out of range"},
      {"language 0", "test.qrs:1:", "language id"},
      {"dialog 1 \"x\" 0 0 10", "test.qrs:1:", "height"},
      {"dialog 1 \"x\" 0 0 -10 10 end", "test.qrs:1:", "width -10"},
      {"dialog 1 \"x\" 0 0 10 10\n control 5 slider \"\" 0 0 1 1\nend", "test.qrs:2:", "unknown control kind 'slider'"},
      {"dialog 1 \"x\" 0 0 10 10\n control -2 button \"\" 0 0 1 1\nend", "test.qrs:2:", "control id"},
      {"dialog 1 \"x\" 0 0 10 10 style 1 | end", "test.qrs:1:", "after '|'"},
      {"dialog 1 \"x\" 0 0 10 10 style -1 | 2 end", "test.qrs:1:", "non-negative"},
      {"dialog 1 \"x\" 0 0 10 10 font \"\" 8 end", "test.qrs:1:", "font name"},
      {"dialog 1 \"x\" 0 0 10 10 end dialog 1 \"y\" 0 0 1 1 end", "test.qrs:1:", "dialog 1 is defined twice"},
      {"menu 1 item 2 \"x\"", "test.qrs:1:", "end of file"},
      {"menu 1 thing end", "test.qrs:1:", "expected 'item'"},
      {"accelerators 1 key \"AB\" 5 end", "test.qrs:1:", "one ASCII character"},
      {"accelerators 1 key 0 5 end", "test.qrs:1:", "key code"},
      {"accelerators 1 key \"A\" 5 ctrl end", "test.qrs:1:", "expected 'end'"},
      {"image 1 \"missing.png\"", "test.qrs:1:", "cannot open"},
      {"image 1 \"text.png\"", "test.qrs:1:", "not a PNG"},
      {"image \"x\" \"a.png\"", "test.qrs:1:", "image id or name"},
      {"image A \"a.png\" image A \"b.png\"", "test.qrs:1:", "defined twice"},
      {"custom 0 1 end", "test.qrs:1:", "custom type"},
      {"custom 911 1 bytes 256 end", "test.qrs:1:", "outside -128..255"},
      {"custom 911 1 words end", "test.qrs:1:", "at least one number"},
      {"custom 911 1 floats 1 end", "test.qrs:1:", "floats"},
      {"strings 1 \"a\" end @", "test.qrs:1:", "unexpected character"},
  };
  for (const Case& c : cases) {
    // A fresh bundle for each row, so an id defined by one row cannot count as a duplicate in the
    // next.
    Bundle b;
    std::string error;
    EXPECT_FALSE(parse(c.text, b, error)) << c.text;
    // rfind with start 0 can match only at the very beginning, so this tests for a prefix.
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.text << " -> " << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(Source, DeepMenusAreRefused) {
  std::string text = "menu 1\n";
  for (int i = 0; i < 40; ++i) text += "popup \"p\"\n";
  // Forty popups plus the menu itself need 41 ends. The text is balanced, so only the depth can be
  // the reason for refusal.
  for (int i = 0; i < 41; ++i) text += "end\n";
  Bundle b;
  std::string error;
  EXPECT_FALSE(parse(text, b, error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

// Parses several files into the same bundle: ids from different files add up, and an id already
// taken by an earlier file is a duplicate. Image paths are resolved against the folder of the
// source file and may neither be absolute nor climb out with "..".
TEST(Source, FilesMergeIntoOneBundleAndImagesStayInTheirFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("res_source_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "images");
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  };
  write("images/icon.png", std::string(kPng.begin(), kPng.end()));
  write("a.qrs", "strings 1 \"a\" end\nimage 128 \"images/icon.png\"\n");
  write("b.qrs", "strings 2 \"b\" end\n");
  write("dup.qrs", "strings 1 \"again\" end\n");
  write("up.qrs", "image 1 \"../icon.png\"\n");
  write("abs.qrs", "image 1 \"/etc/passwd\"\n");

  Bundle b;
  std::string error;
  ASSERT_TRUE(parse_source_file((dir / "a.qrs").string(), b, error)) << error;
  ASSERT_TRUE(parse_source_file((dir / "b.qrs").string(), b, error)) << error;
  EXPECT_EQ(b.strings_.size(), 2u);
  EXPECT_EQ(b.images_.at("128").png, kPng);

  EXPECT_FALSE(parse_source_file((dir / "dup.qrs").string(), b, error));
  // String 1 came from a.qrs, but the message names dup.qrs, the file that repeats it.
  EXPECT_NE(error.find("dup.qrs:1:"), std::string::npos) << error;
  EXPECT_FALSE(parse_source_file((dir / "up.qrs").string(), b, error));
  EXPECT_NE(error.find("may not leave"), std::string::npos) << error;
  EXPECT_FALSE(parse_source_file((dir / "abs.qrs").string(), b, error));
  EXPECT_NE(error.find("must be relative"), std::string::npos) << error;
  EXPECT_FALSE(parse_source_file((dir / "none.qrs").string(), b, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST(Source, RandomMutationsOfValidSourceNeverCrash) {
  // The fixed seed makes each run produce the same mutations, so a failure can be repeated.
  std::mt19937 rng(1234);
  const std::string base = kEverything;
  // Characters that matter to the grammar: quotes, escapes, comment and number signs, blanks, line
  // ends and letters of keywords.
  const char pool[] = "\"\\|#-0x9 \nendpopup";
  int parsed = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        // sizeof counts the closing zero of the literal; the - 1 keeps it from being picked.
        case 0: text[at] = pool[rng() % (sizeof pool - 1)]; break;
        // erase stops at the end of the text, so a count that reaches past it does no harm.
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.resize(at); break;
      }
      // The next edit takes rng() % text.size(), which would divide by zero on an empty text.
      if (text.empty()) text = "x";
    }
    Bundle b;
    std::string error;
    if (!parse(text, b, error)) {
      // Whatever the damage, a refusal still has to say which source it is about.
      EXPECT_EQ(error.rfind("test.qrs:", 0), 0u) << error;
      ++refused;
    } else {
      ++parsed;
    }
  }
  // Both outcomes occur, so the mutations reach past the first statement.
  EXPECT_GT(parsed, 0);
  EXPECT_GT(refused, 0);
}
