// User preferences in the registry, the toolbars' states and the
// preferences dialog.
//
// Everything lies under HKEY_CURRENT_USER "Software\Torvane\Quandor\02.00":
//   "Layout"       one placement record per window (platform/ui/core/placement.h);
//   "Preferences"  the eleven stored preferences;
//   "Toolbars"     per toolbar a DWORD style and a 44-byte position.
// Keys are opened with create semantics: a first run finds nothing and
// writes the defaults. A failing registry call leaves globals and windows
// unchanged and reports nothing.
//
// Main user-interface thread only; the settings are plain and unlocked.
#pragma once

#include <cstdint>

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/placement.h"

// What the eleven stored preferences set: the view settings
// (g_viewSettings, views/view_settings.h), graphics caching
// (g_graphicsCaching, display/graphics_cache.h) and the Precision of
// numbers in dialogs (g_precision, dialog_kit/dialog_helpers.h).

using quandor::ui::kRegistryBase;
using quandor::ui::kLayoutKey;
inline constexpr const char* kPreferencesKey = "Software\\Torvane\\Quandor\\02.00\\Preferences";
inline constexpr const char* kToolbarsKey = "Software\\Torvane\\Quandor\\02.00\\Toolbars";

// Reads the eleven stored preferences into the settings; a missing value (or
// one longer than 4 bytes) is written from the global's current value.
void LoadPreferences();
// Writes the eleven stored preferences from the settings.
void SavePreferences();

// Window placements (the Layout key): platform/ui/core/placement.h.

// Toolbars 1..4: "Tool Bar", "View Control Bar", "Graphics Bar", "Utility Bar".
uint32_t LoadToolbarStyle(quandor::ui::Window* toolbar, int number);
void SaveToolbarState(quandor::ui::Window* toolbar, uint32_t& style, int number);
void RestoreToolbarPosition(quandor::ui::Window* toolbar, int number);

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
