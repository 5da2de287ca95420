// Window placements kept in the registry, so that every window and dialog
// opens where the user left it.
//
// Under HKEY_CURRENT_USER "Software\Torvane\Quandor\02.00\Layout" each
// window has one value: a 44-byte placement record (WINDOWPLACEMENT
// layout, every field 32-bit little-endian). The key is opened with create
// semantics: a first run finds nothing and writes the window's current
// placement. A failing registry call leaves the window where it is and
// reports nothing.
//
// Every layer's dialogs use these, so they live with the windows rather
// than with the preferences that share the registry folder.
// Main user-interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/core/window.h"

namespace quandor::reg {
class Key;
}

namespace quandor::ui {

inline constexpr const char* kRegistryBase = "Software\\Torvane\\Quandor\\02.00";
inline constexpr const char* kLayoutKey = "Software\\Torvane\\Quandor\\02.00\\Layout";

// Window ids of the placement functions.
inline constexpr int kPlacementMainFrame = -1;  // value "Main Frame"; moved and sized
inline constexpr int kPlacementView = -2;       // value = the view's title; its parent frame, moved and sized
// 0 and other negative ids: value = the window's caption; moved only.
// Positive ids (dialog template ids): value = the id in decimal; moved only.

// The 44-byte placement record.
struct WindowPlacement {
  uint32_t length = 44;
  uint32_t flags = 0;
  uint32_t show_command = 1;
  int32_t min_x = -1, min_y = -1;
  int32_t max_x = -1, max_y = -1;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // normal position
};
inline constexpr size_t kPlacementSize = 44;
std::array<uint8_t, kPlacementSize> EncodeWindowPlacement(const WindowPlacement& p);
// False unless `size` is exactly 44.
bool DecodeWindowPlacement(const uint8_t* data, size_t size, WindowPlacement& out);
// The Layout value name of a window id.
std::string PlacementValueName(const Window& window, int id);

void RestoreWindowPlacement(Window* window, int id);
void SaveWindowPlacement(Window* window, int id);

// The placement record stored under `name` of an open key (false when it
// is missing or malformed), and the record of a window's current place
// written there; the toolbars' positions are kept the same way.
bool ReadPlacementValue(const reg::Key& key, const std::string& name, WindowPlacement& out);
void WritePlacementValue(const reg::Key& key, const std::string& name, const Window& window);

}  // namespace quandor::ui

// The names every dialog calls them by.
using quandor::ui::DecodeWindowPlacement;
using quandor::ui::EncodeWindowPlacement;
using quandor::ui::kPlacementMainFrame;
using quandor::ui::kPlacementSize;
using quandor::ui::kPlacementView;
using quandor::ui::PlacementValueName;
using quandor::ui::RestoreWindowPlacement;
using quandor::ui::SaveWindowPlacement;
using quandor::ui::WindowPlacement;
