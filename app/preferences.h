// User preferences in the registry, window placements and the preferences
// dialog.
//
// Everything lies under HKEY_CURRENT_USER "Software\Torvane\Quandor\02.00":
//   "Layout"       one 44-byte placement record per window (WINDOWPLACEMENT
//                  layout, every field 32-bit little-endian);
//   "Preferences"  the eleven stored preferences;
//   "Toolbars"     per toolbar a DWORD style and a 44-byte position.
// Keys are opened with create semantics: a first run finds nothing and
// writes the defaults. A failing registry call leaves globals and windows
// unchanged and reports nothing.
//
// Main user-interface thread only; the globals are plain and unlocked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/core/dialog.h"

// --- preference globals (defaults until LoadPreferences) ---
extern int g_viewAxis;            // "View Axis": draw the orientation triad (1)
extern int g_cueingFrontScale;    // "Cueing Front Scale": percent of depth where fog starts (0)
extern int g_cueingBackScale;     // "Cueing Back Scale": percent of depth where fog is complete (100)
extern int g_graphicsCaching;     // "Graphics Caching": record and replay display drawing (0)
extern int g_backingStore;        // "Backing Store": views keep a copy of their image (1)
extern int g_lighting;            // "Lighting": 0 one-sided, 1 two-sided (0)
extern int g_frontViewingPlane;   // "Front Viewing Plane": azimuth convention 0 or 1 (0)
extern int g_precision;           // "Precision": decimals of FormatFloat (6)
extern int32_t g_backgroundColor; // "Background Color": ColorWord (0, black)
extern int32_t g_sketchColor;     // "Sketch Color": ColorWord (0x02FFFF00)
extern int32_t g_cueingColor;     // "Cueing Color": ColorWord (0, black)
extern int g_depthCueing;         // not stored: depth-cueing fog on (0)

inline constexpr const char* kRegistryBase = "Software\\Torvane\\Quandor\\02.00";
inline constexpr const char* kLayoutKey = "Software\\Torvane\\Quandor\\02.00\\Layout";
inline constexpr const char* kPreferencesKey = "Software\\Torvane\\Quandor\\02.00\\Preferences";
inline constexpr const char* kToolbarsKey = "Software\\Torvane\\Quandor\\02.00\\Toolbars";

// Reads the eleven stored preferences into the globals; a missing value (or
// one longer than 4 bytes) is written from the global's current value.
void LoadPreferences();
// Writes the eleven stored preferences from the globals.
void SavePreferences();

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
std::string PlacementValueName(const quandor::ui::Window& window, int id);

void RestoreWindowPlacement(quandor::ui::Window* window, int id);
void SaveWindowPlacement(quandor::ui::Window* window, int id);

// Toolbars 1..4: "Tool Bar", "View Control Bar", "Graphics Bar", "Utility Bar".
uint32_t LoadToolbarStyle(quandor::ui::Window* toolbar, int number);
void SaveToolbarState(quandor::ui::Window* toolbar, uint32_t& style, int number);
void RestoreToolbarPosition(quandor::ui::Window* toolbar, int number);

// What the preferences dialog asks of the open views after OK. The table of
// open views installs these; unset entries are skipped.
struct ViewSettingsHooks {
  std::function<void()> FreeBackingBitmaps;
  std::function<void()> CreateBackingBitmaps;
  std::function<void()> UpdateLightingAll;
  std::function<void()> UpdateDepthCueingAll;
  std::function<void()> UpdateBackgroundAll;
  std::function<void()> ResetStandardViewsAll;
  std::function<void()> RedrawAll;
};
ViewSettingsHooks& view_settings_hooks();

// The colour chooser a swatch click opens: (x, y, swatch, colour word in
// and out). The shading module installs PickColorWord here; unset, a click
// on a swatch changes nothing.
using ColorWordPicker = std::function<void(int x, int y, quandor::ui::Control* swatch, int32_t& word)>;
ColorWordPicker& color_word_picker();

// The preferences dialog (template 197), opened by command 32816.
class CPreferencesDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 197;
  explicit CPreferencesDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnLButtonDown(quandor::ui::Point client) override;
  void OnPaint() override;

  // One member per preference.
  int m_viewAxis = 1;
  int m_cueingFrontScale = 0;
  int m_cueingBackScale = 100;
  int m_graphicsCaching = 0;
  int m_backingStore = 1;
  int m_lighting = 0;
  int m_frontViewingPlane = 0;
  int m_precision = 6;
  int32_t m_backgroundColor = 0;
  int32_t m_sketchColor = 0x02FFFF00;
  int32_t m_cueingColor = 0;
  int m_depthCueing = 0;

 private:
  void EnableCueingControls();
};
