// The language resource bundle: every user-visible resource of the main
// program (strings, dialog templates, menus, accelerators, images and the
// custom list resources of type 911), compiled from the readable source
// under lang/<language>/ into one binary file beside the program.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandor::res {

// One control of a dialog template. Coordinates are dialog units.
struct DialogControl {
  int id = 0;              // control id (-1 for statics without id)
  std::string kind;        // "button", "defbutton", "check", "radio", "group",
                           // "edit", "static", "combo", "listbox", "scrollbar",
                           // "progress", "listctrl", "bitmapbutton", "frame",
                           // "drawing"
  std::string caption;
  int x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;      // window-system style bits that handlers read
  bool operator==(const DialogControl&) const = default;
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  int x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  std::string font_name = "Sans";
  int font_size = 8;
  std::vector<DialogControl> controls;
  bool operator==(const DialogTemplate&) const = default;
};

// A menu is a tree: items with a command id, separators and popups.
struct MenuItem {
  enum class Kind { Command, Separator, Popup };
  Kind kind = Kind::Command;
  int command = 0;
  std::string text;        // '&' marks the mnemonic, '\t' separates the shortcut
  std::vector<MenuItem> children;  // for Popup
  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  int id = 0;
  std::vector<MenuItem> items;
  bool operator==(const Menu&) const = default;
};

struct Accelerator {
  uint16_t flags = 0;      // 1 virtual key, 4 shift, 8 control, 16 alt
  uint16_t key = 0;        // virtual-key code or character
  int command = 0;
  bool operator==(const Accelerator&) const = default;
};

struct AcceleratorTable {
  int id = 0;
  std::vector<Accelerator> entries;
  bool operator==(const AcceleratorTable&) const = default;
};

// An image resource (bitmap or icon) is stored as PNG bytes.
struct Image {
  std::string name;        // numeric id as text, or a name such as "STOPU"
  std::vector<uint8_t> png;
  bool operator==(const Image&) const = default;
};

class Bundle {
 public:
  // Reads a compiled bundle. On failure (also when memory runs out) returns
  // null and sets `error` to a sentence naming the file and what is wrong.
  static std::unique_ptr<Bundle> load_file(const std::string& path, std::string& error);
  static std::unique_ptr<Bundle> load_memory(const uint8_t* data, size_t size, std::string& error);

  uint16_t language() const { return language_; }
  const std::string* string(int id) const;
  const DialogTemplate* dialog(int id) const;
  const Menu* menu(int id) const;
  const AcceleratorTable* accelerators(int id) const;
  const Image* image(const std::string& name) const;
  const Image* image(int id) const { return image(std::to_string(id)); }
  // Raw bytes of a custom resource (type 911 holds the dialog list fillers).
  const std::vector<uint8_t>* custom(int type, int id) const;

  // The compiled (binary) form that load_memory reads back; see
  // docs/resources.md for the layout.
  std::vector<uint8_t> serialize() const;
  // False, with the reason in `why`, when the bundle holds a value that
  // load_memory would refuse (a text over 65535 bytes, a name over 255, an
  // id out of range, a menu nested deeper than 16 levels, an unnamed image).
  bool writable(std::string& why) const;
  // Writes the compiled form to `path` through a temporary file renamed into
  // place, so a failed write never leaves a half-written bundle. A bundle
  // that is not writable(), or whose compiled form exceeds the reader's size
  // limit, is refused with the reason in `error` and nothing is written.
  bool save_file(const std::string& path, std::string& error) const;

  // Filled by the readers (the source compiler fills the same record).
  uint16_t language_ = 0x0409;
  std::map<int, std::string> strings_;
  std::map<int, DialogTemplate> dialogs_;
  std::map<int, Menu> menus_;
  std::map<int, AcceleratorTable> accelerators_;
  std::map<std::string, Image> images_;
  std::map<std::pair<int, int>, std::vector<uint8_t>> custom_;
};

// Custom resource type of the dialogs' list fillers.
inline constexpr int kListResourceType = 911;
// File name extension of compiled bundles ("lang0409" + kBundleExtension).
inline constexpr const char* kBundleExtension = ".qrb";
// Largest compiled bundle the reader accepts.
inline constexpr size_t kMaxBundleSize = size_t{64} << 20;

// The bundle the program runs with (set by the language loader), or null.
const Bundle* current();
void set_current(std::unique_ptr<Bundle> bundle);

// String resource `id` of the current bundle; empty (and *found = false)
// when there is no bundle or no such string, like the class library's
// string loader.
std::string load_string(int id, bool* found = nullptr);

// The class library's string formatter: copies `text`, replacing each
// marker %1..%9 by pieces[n-1]. A marker whose number is not below `count`
// becomes '?'; a '%' not followed by 1..9 is copied as it is.
std::string format_strings(std::string_view text, const std::string* pieces, int count);
// Loads string `id` and formats it as above.
std::string format_string_resource(int id, const std::string* pieces, int count);

}  // namespace quandor::res
