#include "app/preferences.h"

#include "app/dialog_helpers.h"
#include "platform/reg/registry.h"
#include "platform/bytes/byte_stream.h"
#include "platform/ui/core/data_exchange.h"

using quandor::reg::Hive;
using quandor::reg::Key;
namespace ui = quandor::ui;

int g_viewAxis = 1;
int g_cueingFrontScale = 0;
int g_cueingBackScale = 100;
// g_graphicsCaching is the display library's (display/graphics_cache.cpp): one switch for both.
int g_backingStore = 1;
int g_lighting = 0;
int g_frontViewingPlane = 0;
int g_precision = 6;
int32_t g_backgroundColor = 0;
int32_t g_sketchColor = 0x02FFFF00;
int32_t g_cueingColor = 0;
int g_depthCueing = 0;

namespace {

struct StoredPreference {
  const char* name;
  void* global;
  bool colour;  // 4-byte REG_BINARY; otherwise REG_DWORD
};

// In the order LoadPreferences reads them.
const StoredPreference kStored[] = {
    {"View Axis", &g_viewAxis, false},
    {"Cueing Back Scale", &g_cueingBackScale, false},
    {"Cueing Front Scale", &g_cueingFrontScale, false},
    {"Graphics Caching", &g_graphicsCaching, false},
    {"Backing Store", &g_backingStore, false},
    {"Lighting", &g_lighting, false},
    {"Front Viewing Plane", &g_frontViewingPlane, false},
    {"Precision", &g_precision, false},
    {"Background Color", &g_backgroundColor, true},
    {"Sketch Color", &g_sketchColor, true},
    {"Cueing Color", &g_cueingColor, true},
};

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
    quandor::bytes::ByteWriter w;
    w.u32(v);
    key.set_binary(p.name, w.data());
  } else {
    key.set_dword(p.name, v);
  }
}

const char* const kToolbarNames[] = {"Tool Bar", "View Control Bar", "Graphics Bar", "Utility Bar"};
const uint32_t kToolbarDefaultStyles[] = {0x50002F30u, 0x50004F30u, 0x50004F30u, 0x40004F30u};

WindowPlacement placement_of(const ui::Window& w) {
  WindowPlacement p;
  const ui::Rect r = w.window_rect();
  p.left = r.left;
  p.top = r.top;
  p.right = r.right;
  p.bottom = r.bottom;
  p.show_command = w.visible() ? 1 : 0;
  return p;
}

bool read_placement(const Key& key, const std::string& name, WindowPlacement& out) {
  quandor::reg::Value v;
  if (key.query(name, v) != quandor::reg::kOk) return false;
  return DecodeWindowPlacement(v.data.data(), v.data.size(), out);
}

void write_placement(const Key& key, const std::string& name, const ui::Window& w) {
  const auto bytes = EncodeWindowPlacement(placement_of(w));
  key.set_binary(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The window measured and moved for an id: the view's parent frame for -2.
ui::Window* placed_window(ui::Window* window, int id) {
  if (id == kPlacementView && window->parent()) return window->parent();
  return window;
}

}  // namespace

void LoadPreferences() {
  Key key;
  if (Key::create(Hive::CurrentUser, kPreferencesKey, key) != quandor::reg::kOk) return;
  for (const StoredPreference& p : kStored) {
    quandor::reg::Value v;
    if (key.query(p.name, v) == quandor::reg::kOk && v.data.size() <= 4) {
      // Whatever its registry type, the value's bytes are the number.
      uint32_t n = 0;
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

std::array<uint8_t, kPlacementSize> EncodeWindowPlacement(const WindowPlacement& p) {
  quandor::bytes::ByteWriter w;
  w.u32(p.length);
  w.u32(p.flags);
  w.u32(p.show_command);
  for (int32_t v : {p.min_x, p.min_y, p.max_x, p.max_y, p.left, p.top, p.right, p.bottom}) w.i32(v);
  std::array<uint8_t, kPlacementSize> out{};
  std::copy(w.data().begin(), w.data().end(), out.begin());
  return out;
}

bool DecodeWindowPlacement(const uint8_t* data, size_t size, WindowPlacement& out) {
  if (!data || size != kPlacementSize) return false;
  quandor::bytes::ByteReader r(data, size);
  WindowPlacement p;
  p.length = r.u32();
  p.flags = r.u32();
  p.show_command = r.u32();
  int32_t* fields[] = {&p.min_x, &p.min_y, &p.max_x, &p.max_y, &p.left, &p.top, &p.right, &p.bottom};
  for (int32_t* f : fields) *f = static_cast<int32_t>(r.u32());
  if (!r.ok()) return false;
  out = p;
  return true;
}

std::string PlacementValueName(const ui::Window& window, int id) {
  if (id == kPlacementMainFrame) return "Main Frame";
  if (id > 0) return std::to_string(id);
  return window.title();  // -2: the view's title; 0 and others: the caption
}

void RestoreWindowPlacement(ui::Window* window, int id) {
  if (!window) return;
  Key key;
  if (Key::create(Hive::CurrentUser, kLayoutKey, key) != quandor::reg::kOk) return;
  const std::string name = PlacementValueName(*window, id);
  ui::Window* target = placed_window(window, id);
  WindowPlacement p;
  if (!read_placement(key, name, p)) {
    write_placement(key, name, *target);
    return;
  }
  if (id == kPlacementMainFrame || id == kPlacementView)
    target->move_window({p.left, p.top, p.right, p.bottom});
  else
    target->move_to(p.left, p.top);  // dialogs keep their template size
}

void SaveWindowPlacement(ui::Window* window, int id) {
  if (!window) return;
  Key key;
  if (Key::create(Hive::CurrentUser, kLayoutKey, key) != quandor::reg::kOk) return;
  write_placement(key, PlacementValueName(*window, id), *placed_window(window, id));
}

uint32_t LoadToolbarStyle(ui::Window* toolbar, int number) {
  if (number < 1 || number > 4) return 0;
  const uint32_t fallback = kToolbarDefaultStyles[number - 1];
  Key key;
  if (Key::create(Hive::CurrentUser, kToolbarsKey, key) != quandor::reg::kOk) return fallback;
  const char* name = kToolbarNames[number - 1];
  if (auto v = key.get_dword(name)) {
    if (toolbar) toolbar->set_style(toolbar->style() | *v);
    return *v;
  }
  key.set_dword(name, fallback);
  return fallback;
}

void SaveToolbarState(ui::Window* toolbar, uint32_t& style, int number) {
  if (!toolbar || number < 1 || number > 4) return;
  style = toolbar->style();
  Key key;
  if (Key::create(Hive::CurrentUser, kToolbarsKey, key) != quandor::reg::kOk) return;
  const std::string name = kToolbarNames[number - 1];
  key.set_dword(name, style);
  write_placement(key, name + " Position", *toolbar);
}

void RestoreToolbarPosition(ui::Window* toolbar, int number) {
  if (!toolbar || number < 1 || number > 4) return;
  Key key;
  if (Key::create(Hive::CurrentUser, kToolbarsKey, key) != quandor::reg::kOk) return;
  const std::string name = std::string(kToolbarNames[number - 1]) + " Position";
  WindowPlacement p;
  if (read_placement(key, name, p))
    toolbar->move_window({p.left, p.top, p.right, p.bottom});
  else
    write_placement(key, name, *toolbar);
}

ViewSettingsHooks& view_settings_hooks() {
  static ViewSettingsHooks h;
  return h;
}

ColorWordPicker& color_word_picker() {
  static ColorWordPicker p;
  return p;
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
  for (int id : {kIdcCaching, kIdcLightingFirst, kIdcLightingSecond, kIdcPlaneFirst, kIdcPlaneSecond,
                 kIdcBackingStore, kIdcViewAxis})
    on(id, ui::Notify::Clicked, validate);
  on(kIdcDepthCueing, ui::Notify::Clicked, [this] {
    UpdateData(true);
    EnableCueingControls();
  });
  on(kIdcPrecision, ui::Notify::KillFocus, validate);
}

void CPreferencesDlg::EnableCueingControls() {
  const bool on = m_depthCueing != 0;
  for (int id : {kIdcFrontBar, kIdcFrontEdit, kIdcBackBar, kIdcBackEdit, kIdcCueingColor}) EnableDlgItem(id, on);
  for (int id = 1395; id <= 1401; ++id) EnableDlgItem(id, on);
}

bool CPreferencesDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // The dialog always starts from what the registry holds.
  LoadPreferences();
  m_viewAxis = g_viewAxis;
  m_cueingFrontScale = g_cueingFrontScale;
  m_cueingBackScale = g_cueingBackScale;
  m_graphicsCaching = g_graphicsCaching;
  m_backingStore = g_backingStore;
  m_lighting = g_lighting;
  m_frontViewingPlane = g_frontViewingPlane;
  m_precision = g_precision;
  m_backgroundColor = g_backgroundColor;
  m_sketchColor = g_sketchColor;
  m_cueingColor = g_cueingColor;
  m_depthCueing = g_depthCueing;
  if (ui::Control* bar = GetDlgItem(kIdcFrontBar)) {
    bar->set_scroll_range(0, 100, false);
    bar->set_scroll_pos(m_cueingFrontScale, true);
  }
  if (ui::Control* bar = GetDlgItem(kIdcBackBar)) {
    bar->set_scroll_range(0, 100, false);
    bar->set_scroll_pos(m_cueingBackScale, true);
  }
  EnableCueingControls();
  UpdateData(false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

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
  const ColorWordPicker& pick = color_word_picker();
  if (!pick) return;
  pick(client.x, client.y, GetDlgItem(kIdcBackground), m_backgroundColor);
  pick(client.x, client.y, GetDlgItem(kIdcSketch), m_sketchColor);
  pick(client.x, client.y, GetDlgItem(kIdcCueingColor), m_cueingColor);
  OnPaint();
}

void CPreferencesDlg::OnOK() {
  if (!UpdateData(true)) return;
  const int old_backing_store = g_backingStore;
  g_viewAxis = m_viewAxis;
  g_cueingFrontScale = m_cueingFrontScale;
  g_cueingBackScale = m_cueingBackScale;
  g_graphicsCaching = m_graphicsCaching;
  g_backingStore = m_backingStore;
  g_lighting = m_lighting;
  g_frontViewingPlane = m_frontViewingPlane;
  g_precision = m_precision;
  g_backgroundColor = m_backgroundColor;
  g_sketchColor = m_sketchColor;
  g_cueingColor = m_cueingColor;
  g_depthCueing = m_depthCueing;
  const ViewSettingsHooks& views = view_settings_hooks();
  if (old_backing_store && !g_backingStore && views.FreeBackingBitmaps) views.FreeBackingBitmaps();
  if (!old_backing_store && g_backingStore && views.CreateBackingBitmaps) views.CreateBackingBitmaps();
  SavePreferences();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
  for (const auto* step : {&views.UpdateLightingAll, &views.UpdateDepthCueingAll, &views.UpdateBackgroundAll,
                           &views.ResetStandardViewsAll, &views.RedrawAll})
    if (*step) (*step)();
}

void CPreferencesDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}
