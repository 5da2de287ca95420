/*
 * Helpers shared by the shader dialogs: control stepping and filling, list lookups, number text
 * and message boxes. Whatever depends on the application goes through one table of function
 * pointers that is read again on each call, so a provider installed later takes effect at the next
 * use. Any pointer may be null, and the wrapper that uses it then has its own fallback. The combo
 * fillers walk the model's linked lists and pick the row to select by name.
 */
#include "shading/shader_dialog_support.h"

#include <algorithm>
#include <cstdio>

#include "model/mbstring.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "shading/shader.h"

namespace quandor::shading {

namespace {
constexpr int kStatusNoShaderListed = 28056;
}

// The table is built on the first call, so code that installs services during static
// initialisation finds it ready. Callers install by writing through the returned reference.
ShaderDialogServices& shader_dialog_services() {
  static ShaderDialogServices services;
  return services;
}

void RestorePlacement(ui::Window* window, int template_id) {
  if (auto f = shader_dialog_services().restore_placement; f && window) f(window, template_id);
}

void SavePlacement(ui::Window* window, int template_id) {
  if (auto f = shader_dialog_services().save_placement; f && window) f(window, template_id);
}

int PrecisionPreference() {
  const auto f = shader_dialog_services().precision;
  // The clamp covers the provider's value too: 35 becomes 20 and -1 becomes 0. This bounds the
  // length of the text that FormatPrecisionG has to fit into its buffer.
  return std::clamp(f ? f() : 6, 0, 20);
}

void RedrawAllViews() {
  if (auto f = shader_dialog_services().redraw_all)
    f();
  else
    hooks::ui().request_redraw(true);
}

void StepScrollBar(int code, int position, ui::Control* bar, int minimum, int maximum) {
  if (!bar) return;
  int pos = bar->scroll_pos();
  const int range = maximum - minimum;
  switch (code) {
    case ui::kSbLineUp:
      if (pos - 1 >= minimum) --pos;
      break;
    case ui::kSbLineDown:
      if (pos + 1 <= maximum) ++pos;
      break;
    case ui::kSbPageUp:
      // Integer division makes a page 25 for the range 0..255. Jumping to the bound for small
      // ranges avoids a page of 0, which range / 10 gives below 10.
      pos = range > 10 ? std::max(minimum, pos - range / 10) : minimum;
      break;
    case ui::kSbPageDown:
      pos = range > 10 ? std::min(maximum, pos + range / 10) : maximum;
      break;
    case ui::kSbThumbTrack:
    case ui::kSbThumbPosition:
      pos = position;
      break;
    default:
      return;
  }
  // Thumb positions are limited only here. The upper bound is raised to `minimum` when `maximum`
  // lies below it, because std::clamp requires its low bound not to exceed its high one.
  bar->set_scroll_pos(std::clamp(pos, minimum, std::max(minimum, maximum)));
}

bool IsPointInControl(int x, int y, const ui::Control* control) {
  if (!control) return false;
  const ui::Rect& r = control->rect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void PaintSwatch(ui::Dialog* dialog, int id, std::int32_t word) {
  if (!dialog) return;
  if (ui::Control* c = dialog->GetDlgItem(id)) c->set_fill(word);
}

int FillShaderComboFromList(ui::Control* combo, Shader* head, Shader* selected) {
  if (!combo) return kStatusNoShaderListed;
  combo->reset_content();
  // The head itself is not listed, so a list holding just the head counts as empty; the combo has
  // already been cleared by then.
  if (!head || !head->next) return kStatusNoShaderListed;
  for (Shader* s = head->next; s; s = s->next)
    if (s->name) combo->add_string(s->name);
  int at = -1;
  if (selected && selected->name) at = combo->find_string_exact(-1, selected->name);
  // The row is looked up by text because shaders without a name get no row, so a node's place in
  // the list need not match its index.
  combo->set_cur_sel(at >= 0 ? at : 0);
  return kStatusSuccess;
}

Shader* FindShaderAfterHead(Shader* head, const std::string& name, bool skip_deleted) {
  if (!head) return nullptr;
  for (Shader* s = head->next; s; s = s->next) {
    if (skip_deleted && (s->flags & kShaderDeleted)) continue;
    if (s->name && MbsCompare(s->name, name.c_str()) == 0) return s;
  }
  return nullptr;
}

bool FillDatasetCombo(ui::Control* combo) {
  if (!combo) return false;
  combo->reset_content();
  Workspace* ws = nullptr;
  if (VMget_workspace(&ws, nullptr) != kStatusSuccess || !ws || ws->ndatasets <= 0) return false;
  Dataset* d = ws->datasets;
  // Both the count and the links end the walk, so a count larger than the chain stops at its last
  // dataset.
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next)
    if (d->name) combo->add_string(d->name);
  int at = -1;
  if (ws->current && ws->current->name) at = combo->find_string_exact(-1, ws->current->name);
  combo->set_cur_sel(at >= 0 ? at : 0);
  return combo->count() > 0;
}

std::string FormatPrecisionG(double value, bool upper_left_aligned) {
  char buffer[128];
  // The precision counts significant digits: with 6, 1234567 becomes 1.23457e+06, or 1.23457E+06
  // when the flag is set.
  std::snprintf(buffer, sizeof buffer, upper_left_aligned ? "%-.*G" : "%.*g", PrecisionPreference(), value);
  return buffer;
}

std::string LoadText(int id) {
  std::string text;
  LoadMessageString(id, text);
  return text;
}

int ShaderMessageBox(int text_id, const std::string& argument, int caption_id, unsigned style) {
  // The texts take their one argument at the marker %1.
  const std::string text = status::format_message(text_id, "%s", argument.c_str());
  VMsuspend_redraw();
  const int answer = ui::message_box(text, LoadText(caption_id), style);
  VMresume_redraw();
  return answer;
}

}  // namespace quandor::shading
