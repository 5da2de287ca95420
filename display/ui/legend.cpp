/*
 * Shows the colours of a shader as a grid of swatches with optional values and labels, and lets
 * the user set up, edit and stamp that legend into a view. One set of settings is shared by the
 * process; the setup dialog edits a copy and stores it, and a legend window works on its own copy.
 * The window counts the entries, computes the layout, then creates its controls, in that order,
 * because the grid is read back from the window size kept in the settings. A click on a swatch
 * writes the colour into the shader, while changes made elsewhere arrive through an observer and
 * rebuild the window or close it.
 */
#include "display/ui/legend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/display_record.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/hooks/shader_changed.h"
#include "platform/ui/core/data_exchange.h"
#include "shading/color_word.h"
#include "shading/shader.h"
#include "shading/shader_list.h"
#include "shading/ui/color_pick_dialog.h"
#include "shading/ui/shader_dialog_support.h"

namespace ui = quandor::ui;
using namespace quandor::display;
using namespace quandor::shading;

namespace {

constexpr int kStatusTooManyLevels = 28095;
// Counts the two end entries as well, so it allows a shader of 254 levels.
constexpr int kMaxEntries = 256;
// Shared by the texts of the legend, so they cannot be told apart by id; the entries keep pointers
// to their controls instead.
constexpr int kTextId = 0xffff;
// The values are those of the Win32 static styles SS_CENTER, SS_RIGHT and SS_WHITERECT.
constexpr std::uint32_t kSsCenter = 0x1, kSsRight = 0x2, kSsWhiteRect = 0x6;

LegendSettings g_settings{};
int g_defined = 0;

// Longer text is cut to fit and still terminated: a buffer of 256 bytes keeps the first 255.
void copy_text(char* dst, std::size_t size, const std::string& src) {
  std::snprintf(dst, size, "%s", src.c_str());
}

}  // namespace

void ResetLegendSettings() {
  g_settings = LegendSettings{};
  g_defined = 0;
}

bool LegendSettingsDefined() { return g_defined != 0; }

// Hands out a copy, so callers can edit it freely until they pass it to SetLegendSettings. Until
// settings have been stored the defaults are filled in on each call, so the legend follows
// whichever shader is active then. If that is missing or the default shader, the call reports
// kStatusNoUserShader and the copy stays empty.
void GetLegendSettings(std::unique_ptr<LegendSettings>* copy, int* status) {
  if (copy) copy->reset();
  if (!g_defined) {
    copy_text(g_settings.title, sizeof g_settings.title, "Legend");
    copy_text(g_settings.bottom_label, sizeof g_settings.bottom_label, "Values");
    g_settings.show_labels = 0;
    g_settings.vertical = 1;
    g_settings.show_values = 1;
    g_settings.precision = 5;
    Shader* active = nullptr;
    GetActiveShader(&active);
    if (!active || active == &DefaultShader) {
      if (status) *status = kStatusNoUserShader;
      return;
    }
    copy_text(g_settings.shader_name, sizeof g_settings.shader_name, active->name ? active->name : "");
  }
  if (copy) *copy = std::make_unique<LegendSettings>(g_settings);
  if (status) *status = kStatusSuccess;
}

void SetLegendSettings(const LegendSettings* settings, int* status) {
  if (!settings) {
    if (status) *status = 28034;
    return;
  }
  g_settings = *settings;
  // From here on GetLegendSettings stops filling in defaults and returns what was stored.
  g_defined = 1;
  if (status) *status = kStatusSuccess;
}

void FormatLegendValue(float value, int precision, std::string* text) {
  precision = std::clamp(precision, 0, 7);
  char buffer[400];
  // Pads on the right to at least precision + 2 characters, and the blanks are then stripped. The
  // value 3.14159 with precision 2 gives "3.14", and 5 with precision 0 is printed as "5 " and
  // returned as "5". The buffer has room for the largest finite float, which has 39 digits before
  // the point.
  std::snprintf(buffer, sizeof buffer, "%-*.*f", precision + 2, precision, static_cast<double>(value));
  std::string s = buffer;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  *text = s;
}

void LegendCellSize(const LegendSettings& s, int sw, int sh, int* height, int* width) {
  // Sizes include the gap to the next cell. With precision 5, a swatch of 40 by 20 and values but
  // no labels, a vertical cell is 40 + 15 + 77 = 132 wide and 25 high; a horizontal one is max(72,
  // 40) + 5 = 77 wide and 50 high.
  const int p = std::clamp(s.precision, 0, 7);
  if (!s.vertical) {
    *width = std::max(8 * p + 32, sw) + 5;
    *height = sh + 15 + (s.show_values ? 15 : 0) + (s.show_labels ? 15 : 0);
  } else {
    *width = sw + 15 + (s.show_values ? 8 * p + 37 : 0) + (s.show_labels ? 85 : 0);
    *height = sh + 5;
  }
}

// Example: 60 vertical entries in cells 25 high and 132 wide need 1500 pixels against a limit of
// 650. Two columns of 30 need 750, three of 20 need 500, so the loop stops with i at 4. The
// content is 500 high and 3 * 132 = 396 wide, the window 426 by 570, and reading it back gives 20
// per line in 3 lines.
LegendLayout ComputeLegendLayout(const LegendSettings& s, int n, int h, int w) {
  LegendLayout l;
  l.cell_height = h;
  l.cell_width = w;
  // Wrap a long row (column) into ceil(N / i) entries per line, i growing,
  // while the extent exceeds its limit and N / 2 leaves room.
  const int cell = s.vertical ? h : w;
  const int limit = s.vertical ? 650 : 970;
  int extent = cell * n;
  int i = 2;
  // Legends of fewer than six entries are not wrapped, whatever their extent. With i still at 2,
  // the i - 1 below yields a single line.
  if (n / 2 > 2) {
    while (extent > limit) {
      extent = static_cast<int>(std::ceil(static_cast<double>(n) / i)) * cell;
      ++i;
      if (!(n / 2 > i)) break;
    }
  }
  if (s.vertical) {
    l.content_height = extent;
    l.content_width = (i - 1) * w;
  } else {
    l.content_width = extent;
    l.content_height = (i - 1) * h;
  }
  // The margins of 30 and 70 are subtracted again below and in GetGridShape; changing them in one
  // place would alter the number of entries per line.
  l.window_width = l.content_width + 30;
  l.window_height = l.content_height + 70;
  // Grid shape as the builders read it back from the window size.
  const int along = s.vertical ? (l.window_height - 70) / std::max(1, h) : (l.window_width - 30) / std::max(1, w);
  l.per_line = std::max(1, along);
  l.lines = (n + l.per_line - 1) / l.per_line;
  return l;
}

// --- the window ---

CLegendWnd::CLegendWnd() : ui::Dialog(IDD, nullptr) {
  // The callback holds this, so it has to be removed before the window goes away. OnClose does
  // that and sets the id to -1; the destructor covers a window that was not closed that way.
  m_observer = quandor::hooks::add_shader_changed_observer(
      [this](const Shader* o, const Shader* n) { OnShaderChanged(o, n); });
}

CLegendWnd::~CLegendWnd() {
  if (m_observer >= 0) quandor::hooks::remove_shader_changed_observer(m_observer);
  // An armed stamp may still hold a callback into this window, so it is dropped here.
  quandor::views::forget_stamp_source(this);
}

bool CLegendWnd::Create() { return ui::Dialog::Create(); }

void CLegendWnd::GetSwatchSize(int* width, int* height) const {
  // The swatch is given in dialog units, so its pixel size follows the dialog's font.
  const ui::Rect r = dialog_units_to_pixels(0, 0, 25, 13);
  *width = r.width();
  *height = r.height();
}

int CLegendWnd::TextWidth(const std::string& text) const {
  const auto* t = dialog_template();
  return ui::font_metrics().text_width(t ? t->font_name : "Sans", t ? t->font_size : 8, text);
}

// The height is that of one line of the dialog font, whatever the text, so texts are laid out as
// single lines.
int CLegendWnd::TextHeight(const std::string&) const {
  const auto* t = dialog_template();
  return ui::font_metrics().base_units(t ? t->font_name : "Sans", t ? t->font_size : 8).y;
}

void CLegendWnd::GetCellSize(int* height, int* width) const {
  int sw = 0, sh = 0;
  GetSwatchSize(&sw, &sh);
  LegendCellSize(*m_settings, sw, sh, height, width);
}

// Resizes the window around its present top-left corner. It also records the size in m_settings,
// where GetGridShape, Build and RenderImage read it, so it must run after m_entryCount is set and
// before the controls are built.
void CLegendWnd::ComputeLayoutSize() {
  const ui::Rect r = window_rect();
  m_left = r.left;
  m_top = r.top;
  int h = 0, w = 0;
  GetCellSize(&h, &w);
  const LegendLayout l = ComputeLegendLayout(*m_settings, m_entryCount, h, w);
  m_contentWidth = l.content_width;
  m_contentHeight = l.content_height;
  m_settings->window_width = l.window_width;
  m_settings->window_height = l.window_height;
  m_right = m_left + l.window_width;
  m_bottom = m_top + l.window_height;
  move_window({m_left, m_top, m_right, m_bottom});
}

// Recovers the entries per line and the number of lines from the window size. Both divisors are
// kept at 1 or more, and the last line may be partly filled: 62 entries at 20 per line give 4
// lines.
void CLegendWnd::GetGridShape(int h, int w, int* a, int* b) const {
  const int cw = m_settings->window_width - 30, ch = m_settings->window_height - 70;
  const int per = std::max(1, m_settings->vertical ? ch / std::max(1, h) : cw / std::max(1, w));
  *a = per;
  *b = (m_entryCount + per - 1) / per;
}

void CLegendWnd::EntrySource(const Shader* shader, int k, float color[3], std::string* value,
                             std::string* label) const {
  // Entry 0 is the colour below the first level and entry n + 1 the one above the last, both with
  // a fixed text as value. The entries between are shifted by one: with 10 levels, entry 3 shows
  // level[2] and entry 11 is the upper end.
  const int n = shader->nlevels;
  if (k == 0) {
    std::copy(shader->below_color, shader->below_color + 3, color);
    *value = LoadText(28304);
    *label = shader->below_label;
  } else if (k == n + 1) {
    std::copy(shader->above_color, shader->above_color + 3, color);
    *value = LoadText(28301);
    *label = shader->above_label;
  } else {
    std::copy(shader->color[k - 1], shader->color[k - 1] + 3, color);
    FormatLegendValue(shader->level[k - 1], m_settings->precision, value);
    *label = shader->label[k - 1];
  }
}

ui::Control* CLegendWnd::AddStatic(int id, const std::string& text, int left, int top, int right, int bottom,
                                   std::uint32_t style) {
  quandor::res::DialogControl def;
  def.id = id;
  def.kind = "static";
  def.caption = text;
  def.style = style;
  ui::Control& c = add_control(def, {left, top, right, bottom});
  c.set_text(text);
  return &c;
}

// A shader-driven entry has no fixed colour to show, so its swatch gets the window's background.
void CLegendWnd::PaintEntry(const LegendEntry& e) {
  if (!e.swatch_window) return;
  if (e.shader_driven) {
    e.swatch_window->set_fill(-1);  // the window's background
  } else {
    ColorWord w = 0;
    PackColorWordVec(e.color, &w);
    e.swatch_window->set_fill(w);
  }
}

// Creates the controls for either orientation. It relies on m_entryCount and the window size
// already matching the shader, and replaces the entry records without removing earlier controls,
// so a rebuild must call DeleteEntries first.
void CLegendWnd::Build(const Shader* shader) {
  const bool vertical = m_settings->vertical != 0;
  const int p = std::clamp(m_settings->precision, 0, 7);
  int sw = 0, sh = 0, h = 0, w = 0, per = 1, lines = 1;
  GetSwatchSize(&sw, &sh);
  GetCellSize(&h, &w);
  GetGridShape(h, w, &per, &lines);
  m_entries.assign(static_cast<std::size_t>(m_entryCount), LegendEntry{});
  const int n = shader->nlevels;
  int along = 0, line = 0;
  for (int step = 0; step < m_entryCount; ++step) {
    // A vertical legend is filled from the top with the highest entry first: of 12 entries, step 0
    // places entry 11. The records are still stored by entry number, which OnLButtonDown relies on
    // to find the shader colour.
    const int k = vertical ? m_entryCount - 1 - step : step;
    LegendEntry& e = m_entries[static_cast<std::size_t>(k)];
    if (along >= per) {
      along = 0;
      ++line;
    }
    EntrySource(shader, k, e.color, &e.value_text, &e.label_text);
    const bool ends = k == 0 || k == n + 1;
    if (!vertical) {
      const int x = along * w + 15, y = line * h + 15;
      e.swatch[0] = x, e.swatch[1] = y, e.swatch[2] = x + 8 * p + 32, e.swatch[3] = y + sh;
      const int value_top = y + sh + 5;
      // The label moves up into the value's place when values are hidden.
      const int label_top = m_settings->show_values ? value_top + sh : value_top;
      e.swatch_control = AddStatic(1159 + k, "", e.swatch[0], e.swatch[1], e.swatch[2], e.swatch[3], kSsWhiteRect);
      if (m_settings->show_values) {
        const int r[4] = {x, value_top, x + 8 * p + 32, value_top + TextHeight(e.value_text)};
        std::copy(r, r + 4, e.value_rect);
        e.value_control = AddStatic(kTextId, e.value_text, r[0], r[1], r[2], r[3], kSsCenter);
      }
      if (m_settings->show_labels) {
        const int r[4] = {x, label_top, x + 8 * p + 32, label_top + TextHeight(e.label_text)};
        std::copy(r, r + 4, e.label_rect);
        e.label_control = AddStatic(kTextId, e.label_text, r[0], r[1], r[2], r[3], kSsCenter);
      }
    } else {
      const int x = line * w + 15, y = along * h + 15;
      e.swatch[0] = x, e.swatch[1] = y, e.swatch[2] = x + sw, e.swatch[3] = y + sh;
      const int value_left = x + sw + 5, value_top = y + sh / 2 - 5;
      const int label_left = m_settings->show_values ? value_left + sw + 5 : x + sw + 5;
      const int label_top = m_settings->show_values ? value_top : y;
      e.swatch_control = AddStatic(1159 + k, "", e.swatch[0], e.swatch[1], e.swatch[2], e.swatch[3], kSsWhiteRect);
      // The two end entries carry words instead of numbers and are left-aligned; the levels
      // between are right-aligned.
      const std::uint32_t align = ends ? 0 : kSsRight;
      if (m_settings->show_values) {
        const int r[4] = {value_left, value_top, value_left + TextWidth(e.value_text),
                          value_top + TextHeight(e.value_text)};
        std::copy(r, r + 4, e.value_rect);
        e.value_control = AddStatic(kTextId, e.value_text, r[0], r[1], r[2], r[3], align);
      }
      if (m_settings->show_labels) {
        const int r[4] = {label_left, label_top, label_left + TextWidth(e.label_text),
                          label_top + TextHeight(e.label_text)};
        std::copy(r, r + 4, e.label_rect);
        e.label_control = AddStatic(kTextId, e.label_text, r[0], r[1], r[2], r[3], align);
      }
    }
    e.swatch_window = e.swatch_control;
    // The red component doubles as the marker for a shader-driven entry, so the flag is derived
    // from it before the swatch is painted.
    e.shader_driven = IsShaderDrivenRed(e.color[0]) ? 1 : 0;
    PaintEntry(e);
    ++along;
  }
  const std::string bottom = m_settings->bottom_label;
  const int tw = TextWidth(bottom);
  const int x = m_settings->window_width / 2 - tw / 2;
  // Places the bottom label in the 70 pixel margin below the grid. The half pixel is cut off: a
  // window 570 high gives 517.
  const int y = static_cast<int>(m_settings->window_height - 52.5);
  m_bottomLabel = AddStatic(kTextId, bottom, x, y, x + tw, y + TextHeight(bottom), kSsCenter);
  show(true);
}

void CLegendWnd::BuildHorizontal(const Shader* shader) { Build(shader); }
void CLegendWnd::BuildVertical(const Shader* shader) { Build(shader); }

// Looked up by name on each use, so the window keeps no shader pointer that could outlive its
// shader. Null means that there are no settings or no such shader.
const Shader* CLegendWnd::FindShader() const {
  if (!m_settings) return nullptr;
  return FindShaderAfterHead(&DefaultShader, m_settings->shader_name, false);
}

bool CLegendWnd::OnInitDialog() {
  GetLegendSettings(&m_settings, &m_status);
  // Without settings or a matching shader the window stays hidden, yet true is returned;
  // m_settings may then be null, which later handlers check for.
  const Shader* shader = m_status == kStatusSuccess ? FindShader() : nullptr;
  if (!shader) {
    show(false);
    return true;
  }
  // One entry per level plus the two ends.
  m_entryCount = shader->nlevels + 2;
  ComputeLayoutSize();
  set_title(m_settings->title);
  if (m_settings->vertical)
    BuildVertical(shader);
  else
    BuildHorizontal(shader);
  ui::Dialog::OnInitDialog();
  return true;
}

void CLegendWnd::OnPaint() {
  for (const auto& e : m_entries)
    if (!e.shader_driven) PaintEntry(e);
}

void CLegendWnd::OnLButtonDown(ui::Point client) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const LegendEntry& e) {
    return client.x >= e.swatch[0] && client.x < e.swatch[2] && client.y >= e.swatch[1] && client.y < e.swatch[3];
  });
  if (it == m_entries.end()) return;
  LegendEntry& e = *it;
  // PickColor changes the entry's colour in place, so the old one is kept to tell a real change
  // from a cancelled or repeated pick.
  const float before[3] = {e.color[0], e.color[1], e.color[2]};
  int mode = e.shader_driven;
  PickColor(client.x, client.y, e.swatch_window, e.color[0], e.color[1], e.color[2], mode);
  if (before[0] == e.color[0] && before[1] == e.color[1] && before[2] == e.color[2]) return;
  e.shader_driven = mode;
  PaintEntry(e);
  Shader* shader = const_cast<Shader*>(FindShader());
  if (!shader) return;
  const int k = static_cast<int>(it - m_entries.begin());
  // Reverses the mapping of EntrySource: entry 0 writes the lower end colour, the last entry the
  // upper one, and entry 3 writes color[2].
  float* target = k == 0                ? shader->below_color
                  : k == m_entryCount - 1 ? shader->above_color
                                        : shader->color[k - 1];
  std::copy(e.color, e.color + 3, target);
  shader->flags |= kShaderChanged | kShaderEdited;
  // The ramp is derived from the level colours, so it is rebuilt before the shader is replaced and
  // announced.
  BuildShaderRamp(shader);
  VMreplace_shader(shader, shader);
  // Makes OnShaderChanged pass over the window's own announcement. Otherwise it would delete and
  // rebuild the entries while this handler is still working on one of them. The flag is cleared
  // afterwards so that it cannot swallow a later change.
  m_ignoreNextChange = 1;
  BroadcastShaderChanged(shader, shader);
  m_ignoreNextChange = 0;
  quandor::views::redraw_all();
}

bool CLegendWnd::OnCommand(int id, ui::Notify code) {
  // The picture (or the title) is stamped into the view the user clicks next.
  if (id == kIdentifyLegend) {
    // The image is rendered when the stamp asks for it, so it shows the colours of that moment.
    quandor::views::arm_picture_stamp(this, [this](int* width, int* height) { return RenderImage(width, height); });
    return true;
  }
  if (id == kIdentifyTitle && m_settings) {
    quandor::views::arm_text_stamp(this, m_settings->title);
    return true;
  }
  return ui::Dialog::OnCommand(id, code);
}

// Returns four bytes per pixel, row by row from the top, with the swatches on the dialog
// background. Texts are not drawn. Without settings or entries both sizes are 0 and the result is
// empty.
std::vector<std::uint8_t> CLegendWnd::RenderImage(int* width, int* height) const {
  *width = *height = 0;
  if (!m_settings || m_entries.empty()) return {};
  // The limits keep the buffer size positive and bounded; swatches reaching past them are clipped
  // in the loops below.
  const int w = std::clamp(m_settings->window_width, 1, 4096), h = std::clamp(m_settings->window_height, 1, 4096);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  constexpr std::uint8_t kFace = 0xF0;  // the dialog background
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = kFace, rgba[i + 3] = 0xFF;
  for (const auto& e : m_entries) {
    std::uint8_t c[3] = {kFace, kFace, kFace};
    if (!e.shader_driven)
      for (int k = 0; k < 3; ++k) c[k] = static_cast<std::uint8_t>(std::lround(std::clamp(e.color[k], 0.0f, 1.0f) * 255));
    // As the swatches paint: from (left + 1, top + 1) to the far edges.
    for (int y = std::max(0, e.swatch[1] + 1); y < std::min(h, e.swatch[3]); ++y)
      for (int x = std::max(0, e.swatch[0] + 1); x < std::min(w, e.swatch[2]); ++x) {
        // For a width of 426, the pixel at x 16, y 1 starts at byte (426 + 16) * 4 = 1768.
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
      }
  }
  *width = w;
  *height = h;
  return rgba;
}

long CLegendWnd::OnMessage(const ui::Message& message) {
  constexpr unsigned kViewRButtonDown = 10015;
  constexpr int kPickCancelled = 28356;
  if (message.id != kViewRButtonDown) return ui::Dialog::OnMessage(message);
  // A right click in a view calls off the pending stamp and says so in the status bar.
  quandor::views::cancel_stamp();
  ShowMessage(kPickCancelled, kShowStatusBar, 0, nullptr);
  return 0;
}

void CLegendWnd::DeleteEntries() {
  // The run-time controls go with their entries: the rebuild adds fresh
  // ones, so a legend rebuilt many times holds only what it shows.
  for (auto& e : m_entries) {
    // Value and label controls are null when the settings hide them, hence the check.
    for (ui::Control* c : {e.swatch_control, e.value_control, e.label_control})
      if (c) remove_control(c);
  }
  if (m_bottomLabel) remove_control(m_bottomLabel);
  m_bottomLabel = nullptr;
  m_entries.clear();
}

// Reacts only to the shader this legend shows, matched by its old name. A null new shader means
// that it is gone and closes the window.
void CLegendWnd::OnShaderChanged(const Shader* old_shader, const Shader* new_shader) {
  if (m_ignoreNextChange) {
    m_ignoreNextChange = 0;
    return;
  }
  if (m_closed || !m_settings || !old_shader || !old_shader->name ||
      std::strcmp(old_shader->name, m_settings->shader_name) != 0)
    return;
  DeleteEntries();
  if (!new_shader) {
    OnClose();
    return;
  }
  // Takes over the new name, so a renamed or replaced shader is still found by later lookups.
  copy_text(m_settings->shader_name, sizeof m_settings->shader_name, new_shader->name ? new_shader->name : "");
  m_entryCount = new_shader->nlevels + 2;
  if (m_entryCount > kMaxEntries) {
    ShowMessage(kStatusTooManyLevels, 0, 0, nullptr);
    // OnClose can delete this object, so the handler has to return without touching a member.
    OnClose();
    return;
  }
  ComputeLayoutSize();
  if (m_settings->vertical)
    BuildVertical(new_shader);
  else
    BuildHorizontal(new_shader);
}

// The closed flag is set before anything else so that a second call returns at once. The observer
// goes before the window does, and the destroying call comes last because PostNcDestroy may delete
// this object.
void CLegendWnd::OnClose() {
  if (m_closed) return;
  m_closed = true;
  if (m_observer >= 0) quandor::hooks::remove_shader_changed_observer(m_observer);
  m_observer = -1;
  if (is_open())
    DestroyWindow();
  else
    PostNcDestroy();
}

void CLegendWnd::PostNcDestroy() {
  if (m_deleteOnClose) delete this;
}

// --- setup dialog ---

CLegendSetupDlg::CLegendSetupDlg(LegendSettings* settings, ui::Window* parent)
    : ui::Dialog(IDD, parent), m_settings(settings) {}

bool CLegendSetupDlg::OnInitDialog() {
  FillShaderComboFromList(GetDlgItem(kShader), &DefaultShader,
                          FindShaderAfterHead(&DefaultShader, m_settings->shader_name, false), nullptr);
  // Takes the name the list really selected, which need not be the stored one if that shader no
  // longer exists.
  if (auto* c = GetDlgItem(kShader); c && c->cur_sel() >= 0) m_shaderName = c->item_text(c->cur_sel());
  m_title = m_settings->title;
  m_label = m_settings->bottom_label;
  m_precision = m_settings->precision;
  m_orientation = m_settings->vertical ? 1 : 0;
  m_showValues = m_settings->show_values;
  m_showLabels = m_settings->show_labels;
  RestoreWindowPlacement(this, IDD);
  // Leaving the precision field runs the whole exchange, so a value outside 0 to 7 is caught
  // before OK.
  on(kPrecision, ui::Notify::KillFocus, [this] { UpdateData(true); });
  return ui::Dialog::OnInitDialog();
}

// The limit of 255 characters leaves room for the terminator in a buffer of 256. A failed check
// returns before the orientation and the two check boxes are exchanged, so these keep their
// earlier values.
void CLegendSetupDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_combo_string(dx, kShader, m_shaderName);
  ui::validate_max_chars(dx, m_shaderName, 256);
  ui::exchange_text(dx, kTitle, m_title);
  ui::validate_max_chars(dx, m_title, 255);
  ui::exchange_text(dx, kLabel, m_label);
  ui::validate_max_chars(dx, m_label, 255);
  ui::exchange_text(dx, kPrecision, m_precision);
  ui::validate_range(dx, m_precision, 0, 7);
  if (dx.failed()) return;
  ui::exchange_radio(dx, kHorizontal, m_orientation);
  ui::exchange_check(dx, kShowValues, m_showValues);
  ui::exchange_check(dx, kShowLabels, m_showLabels);
}

void CLegendSetupDlg::OnOK() {
  // A failed check keeps the dialog open, and its placement is not saved yet.
  if (!UpdateData(true)) return;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CLegendSetupDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

void OnLegend(int* status) {
  std::unique_ptr<LegendSettings> copy;
  int code = 0;
  GetLegendSettings(&copy, &code);
  if (code != kStatusSuccess) {
    if (status) *status = code;
    return;
  }
  CLegendSetupDlg dlg(copy.get());
  // Leaving the dialog without OK reports 28435 and drops the copy, so the chosen values are not
  // stored.
  if (dlg.DoModal() != ui::kIdOk) {
    if (status) *status = 28435;
    return;
  }
  if (auto* c = dlg.GetDlgItem(CLegendSetupDlg::kShader)) {
    // Prefers the selected list entry and falls back to the name from the last exchange when
    // nothing is selected.
    const std::string name = c->cur_sel() >= 0 ? c->item_text(c->cur_sel()) : dlg.m_shaderName;
    copy_text(copy->shader_name, sizeof copy->shader_name, name);
    // The chosen shader also becomes the active one, but only if the name is found; an unknown
    // name is still stored in the settings.
    if (FindShaderAfterHead(&DefaultShader, name, false)) {
      Shader* found = nullptr;
      FindShaderByName(name.c_str(), &found);
      SetActiveShader(found);
    }
  }
  copy_text(copy->title, sizeof copy->title, dlg.m_title);
  copy_text(copy->bottom_label, sizeof copy->bottom_label, dlg.m_label);
  copy->precision = dlg.m_precision;
  // The orientation counts from the horizontal button, so 0 is horizontal and 1 vertical; no
  // choice at all counts as horizontal.
  copy->vertical = static_cast<std::uint8_t>(dlg.m_orientation == 1 ? 1 : 0);
  copy->show_values = dlg.m_showValues;
  copy->show_labels = dlg.m_showLabels;
  SetLegendSettings(copy.get(), &code);
  if (status) *status = kStatusSuccess;
}

// If creation fails the object is freed here and null is returned. After success the window frees
// itself on closing when m_deleteOnClose is set, so the pointer must not be used beyond that.
CLegendWnd* OnShowLegend() {
  auto* w = new CLegendWnd();
  if (!w->Create()) {
    delete w;
    return nullptr;
  }
  return w;
}
