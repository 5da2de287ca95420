/*
 * Moves the user's settings between three places: the globals that hold them, the registry, and
 * the members of the preferences dialog. One table pairs each registry value with the address of
 * its global, so loading and saving walk the same rows. The dialog reloads the globals when it
 * opens and edits its own copies; OK writes these back, saves them and passes the earlier view
 * settings on to the views, while Cancel drops them. The toolbar functions use a key of their own
 * and pick a bar by number.
 */
#include "app/preferences.h"

#include "dialog_kit/dialog_helpers.h"
#include "display/graphics_cache.h"
#include "platform/bytes/byte_stream.h"
#include "platform/reg/registry.h"
#include "platform/ui/core/data_exchange.h"
#include "shading/ui/color_pick_dialog.h"
#include "views/views.h"

using quandor::reg::Hive;
using quandor::reg::Key;
namespace ui = quandor::ui;

namespace {

struct StoredPreference {
  const char* name;
  // Untyped, so the flag below must match what it points to: int32_t for a colour, int otherwise.
  void* global;
  bool colour;  // 4-byte REG_BINARY; otherwise REG_DWORD
};

// In the order LoadPreferences reads them.
const StoredPreference kStored[] = {
    {"View Axis", &g_viewSettings.view_axis, false},
    {"Cueing Back Scale", &g_viewSettings.cueing_back_scale, false},
    {"Cueing Front Scale", &g_viewSettings.cueing_front_scale, false},
    {"Graphics Caching", &g_graphicsCaching, false},
    {"Backing Store", &g_viewSettings.backing_store, false},
    {"Lighting", &g_viewSettings.lighting, false},
    {"Front Viewing Plane", &g_viewSettings.front_viewing_plane, false},
    {"Precision", &g_precision, false},
    {"Background Color", &g_viewSettings.background_color, true},
    {"Sketch Color", &g_viewSettings.sketch_color, true},
    {"Cueing Color", &g_viewSettings.cueing_color, true},
};

// The cast keeps the bit pattern, so a negative setting survives the trip: -1 is stored as
// 0xFFFFFFFF and write_global turns it back into -1.
uint32_t read_global(const StoredPreference& p) {
  return p.colour ? static_cast<uint32_t>(*static_cast<int32_t*>(p.global))
                  : static_cast<uint32_t>(*static_cast<int*>(p.global));
}

void write_global(const StoredPreference& p, uint32_t v) {
  if (p.colour)
    *static_cast<int32_t*>(p.global) = static_cast<int32_t>(v);
  else
    *static_cast<int*>(p.global) = static_cast<int>(v);
}

void store(const Key& key, const StoredPreference& p) {
  const uint32_t v = read_global(p);
  if (p.colour) {
    // LoadPreferences rebuilds the number lowest byte first, so the bytes must be written in that
    // order.
    quandor::bytes::ByteWriter w;
    w.u32(v);
    key.set_binary(p.name, w.data());
  } else {
    key.set_dword(p.name, v);
  }
}

// Indexed by toolbar number less one, like the default styles below, so both arrays must keep the
// same order. The names are also registry value names: number 3 uses "Graphics Bar" for its style
// and "Graphics Bar Position" for its place.
const char* const kToolbarNames[] = {"Tool Bar", "View Control Bar", "Graphics Bar", "Utility Bar"};
// All four bars show at first (WS_VISIBLE set); the user may hide them.
const uint32_t kToolbarDefaultStyles[] = {0x50002F30u, 0x50004F30u, 0x50004F30u, 0x50004F30u};

}  // namespace

void LoadPreferences() {
  Key key;
  if (Key::create(Hive::CurrentUser, kPreferencesKey, key) != quandor::reg::kOk) return;
  for (const StoredPreference& p : kStored) {
    quandor::reg::Value v;
    if (key.query(p.name, v) == quandor::reg::kOk && v.data.size() <= 4) {
      // Whatever its registry type, the value's bytes are the number.
      uint32_t n = 0;
      // The lowest byte comes first: 06 00 00 00 gives 6, and the short value 00 FF gives 0xFF00.
      // An empty value counts as present and gives 0. The limit of four bytes keeps the shift at
      // 24 or less.
      for (size_t i = 0; i < v.data.size(); ++i) n |= static_cast<uint32_t>(v.data[i]) << (8 * i);
      write_global(p, n);
    } else {
      store(key, p);
    }
  }
}

void SavePreferences() {
  Key key;
  if (Key::create(Hive::CurrentUser, kPreferencesKey, key) != quandor::reg::kOk) return;
  for (const StoredPreference& p : kStored) store(key, p);
}

// Returns the stored style, the default when nothing can be read, or 0 for a number outside 1 to
// 4.
uint32_t LoadToolbarStyle(ui::Window* toolbar, int number) {
  if (number < 1 || number > 4) return 0;
  const uint32_t fallback = kToolbarDefaultStyles[number - 1];
  Key key;
  if (Key::create(Hive::CurrentUser, kToolbarsKey, key) != quandor::reg::kOk) return fallback;
  const char* name = kToolbarNames[number - 1];
  if (auto v = key.get_dword(name)) {
    // The stored bits are added to those the toolbar already has; none is cleared here. The caller
    // receives the stored value alone.
    if (toolbar) toolbar->set_style(toolbar->style() | *v);
    return *v;
  }
  // The default is recorded for the next run and returned, but the toolbar itself is not touched.
  key.set_dword(name, fallback);
  return fallback;
}

// The caller's style is updated even when the key cannot be opened; a null toolbar or a bad number
// leaves it alone.
void SaveToolbarState(ui::Window* toolbar, uint32_t& style, int number) {
  if (!toolbar || number < 1 || number > 4) return;
  style = toolbar->style();
  Key key;
  if (Key::create(Hive::CurrentUser, kToolbarsKey, key) != quandor::reg::kOk) return;
  const std::string name = kToolbarNames[number - 1];
  key.set_dword(name, style);
  ui::WritePlacementValue(key, name + " Position", *toolbar);
}

// Without a readable position the toolbar stays where it is, and that place is recorded for next
// time.
void RestoreToolbarPosition(ui::Window* toolbar, int number) {
  if (!toolbar || number < 1 || number > 4) return;
  Key key;
  if (Key::create(Hive::CurrentUser, kToolbarsKey, key) != quandor::reg::kOk) return;
  const std::string name = std::string(kToolbarNames[number - 1]) + " Position";
  WindowPlacement p;
  if (ui::ReadPlacementValue(key, name, p))
    toolbar->move_window({p.left, p.top, p.right, p.bottom});
  else
    ui::WritePlacementValue(key, name, *toolbar);
}

// --- the preferences dialog ---

namespace {
enum : int {
  kIdcCaching = 1000,
  kIdcDepthCueing = 1001,
  kIdcLightingFirst = 1002,
  kIdcLightingSecond = 1003,
  kIdcPlaneFirst = 1004,
  kIdcBackground = 1005,
  kIdcFrontBar = 1006,
  kIdcFrontEdit = 1007,
  kIdcBackBar = 1008,
  kIdcBackEdit = 1009,
  kIdcPlaneSecond = 1010,
  kIdcSketch = 1011,
  kIdcBackingStore = 1012,
  kIdcCueingColor = 1159,
  kIdcPrecision = 1197,
  kIdcViewAxis = 1328,
};
}  // namespace

CPreferencesDlg::CPreferencesDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  auto validate = [this] { UpdateData(true); };
  // Both buttons of each radio pair are listed, because a click on either must reach the member.
  // Keeping members current matters: OnHScroll later writes them all back to the controls.
  for (int id : {kIdcCaching, kIdcLightingFirst, kIdcLightingSecond, kIdcPlaneFirst, kIdcPlaneSecond,
                 kIdcBackingStore, kIdcViewAxis})
    on(id, ui::Notify::Clicked, validate);
  on(kIdcDepthCueing, ui::Notify::Clicked, [this] {
    // Must come first, since EnableCueingControls decides by the member, not by the check box.
    UpdateData(true);
    EnableCueingControls();
  });
  // Checked on leaving the field, so a half-typed number is not judged.
  on(kIdcPrecision, ui::Notify::KillFocus, validate);
}

void CPreferencesDlg::EnableCueingControls() {
  const bool on = m_depthCueing != 0;
  for (int id : {kIdcFrontBar, kIdcFrontEdit, kIdcBackBar, kIdcBackEdit, kIdcCueingColor}) EnableDlgItem(id, on);
  // Seven more controls follow the same switch; their ids must stay consecutive.
  for (int id = 1395; id <= 1401; ++id) EnableDlgItem(id, on);
}

bool CPreferencesDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // The dialog always starts from what the registry holds.
  LoadPreferences();
  const ViewSettings& v = g_viewSettings;
  m_viewAxis = v.view_axis;
  m_cueingFrontScale = v.cueing_front_scale;
  m_cueingBackScale = v.cueing_back_scale;
  m_graphicsCaching = g_graphicsCaching;
  m_backingStore = v.backing_store;
  m_lighting = v.lighting;
  m_frontViewingPlane = v.front_viewing_plane;
  m_precision = g_precision;
  m_backgroundColor = v.background_color;
  m_sketchColor = v.sketch_color;
  m_cueingColor = v.cueing_color;
  // Depth cueing has no row in kStored, so it comes from the running program's global and is not
  // reloaded.
  m_depthCueing = v.depth_cueing;
  if (ui::Control* bar = GetDlgItem(kIdcFrontBar)) {
    bar->set_scroll_range(0, 100, false);
    bar->set_scroll_pos(m_cueingFrontScale, true);
  }
  if (ui::Control* bar = GetDlgItem(kIdcBackBar)) {
    bar->set_scroll_range(0, 100, false);
    bar->set_scroll_pos(m_cueingBackScale, true);
  }
  EnableCueingControls();
  // Runs after the members are filled, as it copies them into the controls.
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

// Serves both directions of UpdateData. Each range check directly follows the exchange of its
// field. The colours are absent because OnPaint and OnLButtonDown work on their members directly.
void CPreferencesDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_check(dx, kIdcCaching, m_graphicsCaching);
  ui::exchange_check(dx, kIdcDepthCueing, m_depthCueing);
  ui::exchange_radio(dx, kIdcLightingFirst, m_lighting);
  ui::exchange_radio(dx, kIdcPlaneFirst, m_frontViewingPlane);
  ui::exchange_text(dx, kIdcFrontEdit, m_cueingFrontScale);
  ui::validate_range(dx, m_cueingFrontScale, 0, 100);
  ui::exchange_text(dx, kIdcBackEdit, m_cueingBackScale);
  ui::validate_range(dx, m_cueingBackScale, 0, 100);
  ui::exchange_check(dx, kIdcBackingStore, m_backingStore);
  ui::exchange_text(dx, kIdcPrecision, m_precision);
  ui::validate_range(dx, m_precision, 0, 18);
  ui::exchange_check(dx, kIdcViewAxis, m_viewAxis);
}

void CPreferencesDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (!bar || (bar->id() != kIdcFrontBar && bar->id() != kIdcBackBar)) return;
  // The bar moves first; its resulting position then becomes the member, and the refresh shows it
  // in the edit field.
  StepScrollBar(code, position, bar, 0, 100);
  (bar->id() == kIdcFrontBar ? m_cueingFrontScale : m_cueingBackScale) = bar->scroll_pos();
  UpdateData(false);
}

void CPreferencesDlg::OnPaint() {
  PaintDlgItemSwatch(this, kIdcBackground, m_backgroundColor);
  PaintDlgItemSwatch(this, kIdcSketch, m_sketchColor);
  PaintDlgItemSwatch(this, kIdcCueingColor, m_cueingColor);
}

void CPreferencesDlg::OnLButtonDown(ui::Point client) {
  PickColorWord(client.x, client.y, GetDlgItem(kIdcBackground), m_backgroundColor);
  PickColorWord(client.x, client.y, GetDlgItem(kIdcSketch), m_sketchColor);
  PickColorWord(client.x, client.y, GetDlgItem(kIdcCueingColor), m_cueingColor);
  OnPaint();
}

void CPreferencesDlg::OnOK() {
  // A failed check leaves the dialog open and the globals unchanged.
  if (!UpdateData(true)) return;
  // A copy, taken before the assignments below overwrite the same global through the reference.
  const ViewSettings before = g_viewSettings;
  ViewSettings& v = g_viewSettings;
  v.view_axis = m_viewAxis;
  v.cueing_front_scale = m_cueingFrontScale;
  v.cueing_back_scale = m_cueingBackScale;
  g_graphicsCaching = m_graphicsCaching;
  v.backing_store = m_backingStore;
  v.lighting = m_lighting;
  v.front_viewing_plane = m_frontViewingPlane;
  g_precision = m_precision;
  v.background_color = m_backgroundColor;
  v.sketch_color = m_sketchColor;
  v.cueing_color = m_cueingColor;
  v.depth_cueing = m_depthCueing;
  SavePreferences();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
  // Comes last, when the globals already hold the new values, so old and new can be compared.
  quandor::views::apply_settings(before);
}

// Only the window's placement is kept.
void CPreferencesDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}
