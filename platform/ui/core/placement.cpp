/*
 * Converts a window's position to a 44-byte record and back, and keeps such records as registry
 * values. Saving measures the window, encodes the record and writes it; restoring reads and
 * decodes it, then moves the window, or stores the present position if no valid record is found.
 * The value name comes from the window passed in, while the position may belong to its parent
 * frame.
 */
#include "platform/ui/core/placement.h"

#include <algorithm>
#include <vector>

#include "platform/bytes/byte_stream.h"
#include "platform/reg/registry.h"

namespace quandor::ui {

using reg::Hive;

namespace {

// Flags and the min and max fields keep their defaults, 0 and -1; show_command is 1 or 0 for
// visible or hidden.
WindowPlacement placement_of(const Window& w) {
  WindowPlacement p;
  const Rect r = w.window_rect();
  p.left = r.left;
  p.top = r.top;
  p.right = r.right;
  p.bottom = r.bottom;
  p.show_command = w.visible() ? 1 : 0;
  return p;
}

// The window measured and moved for an id: the view's parent frame for -2.
Window* placed_window(Window* window, int id) {
  if (id == kPlacementView && window->parent()) return window->parent();
  return window;
}

}  // namespace

std::array<uint8_t, kPlacementSize> EncodeWindowPlacement(const WindowPlacement& p) {
  bytes::ByteWriter w;
  w.u32(p.length);
  w.u32(p.flags);
  w.u32(p.show_command);
  // This order is the stored layout. Three unsigned and eight signed fields of 4 bytes make 44,
  // exactly filling the array that the unchecked copy below writes to.
  for (int32_t v : {p.min_x, p.min_y, p.max_x, p.max_y, p.left, p.top, p.right, p.bottom}) w.i32(v);
  std::array<uint8_t, kPlacementSize> out{};
  std::copy(w.data().begin(), w.data().end(), out.begin());
  return out;
}

bool DecodeWindowPlacement(const uint8_t* data, size_t size, WindowPlacement& out) {
  if (!data || size != kPlacementSize) return false;
  bytes::ByteReader r(data, size);
  WindowPlacement p;
  p.length = r.u32();
  p.flags = r.u32();
  p.show_command = r.u32();
  // Must match the encoder's order. Decoding goes into a local record, so `out` stays untouched on
  // failure.
  int32_t* fields[] = {&p.min_x, &p.min_y, &p.max_x, &p.max_y, &p.left, &p.top, &p.right, &p.bottom};
  for (int32_t* f : fields) *f = static_cast<int32_t>(r.u32());
  if (!r.ok()) return false;
  out = p;
  return true;
}

bool ReadPlacementValue(const reg::Key& key, const std::string& name, WindowPlacement& out) {
  reg::Value v;
  if (key.query(name, v) != reg::kOk) return false;
  return DecodeWindowPlacement(v.data.data(), v.data.size(), out);
}

void WritePlacementValue(const reg::Key& key, const std::string& name, const Window& w) {
  const auto bytes = EncodeWindowPlacement(placement_of(w));
  key.set_binary(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string PlacementValueName(const Window& window, int id) {
  if (id == kPlacementMainFrame) return "Main Frame";
  if (id > 0) return std::to_string(id);
  return window.title();  // -2: the view's title; 0 and others: the caption
}

void RestoreWindowPlacement(Window* window, int id) {
  if (!window) return;
  reg::Key key;
  if (reg::Key::create(Hive::CurrentUser, kLayoutKey, key) != reg::kOk) return;
  // Named from `window`, not from the target: a view's record carries the view's title although
  // its frame is moved.
  const std::string name = PlacementValueName(*window, id);
  Window* target = placed_window(window, id);
  WindowPlacement p;
  if (!ReadPlacementValue(key, name, p)) {
    WritePlacementValue(key, name, *target);
    return;
  }
  if (id == kPlacementMainFrame || id == kPlacementView)
    target->move_window({p.left, p.top, p.right, p.bottom});
  else
    target->move_to(p.left, p.top);  // dialogs keep their template size
}

void SaveWindowPlacement(Window* window, int id) {
  if (!window) return;
  reg::Key key;
  if (reg::Key::create(Hive::CurrentUser, kLayoutKey, key) != reg::kOk) return;
  WritePlacementValue(key, PlacementValueName(*window, id), *placed_window(window, id));
}

}  // namespace quandor::ui
