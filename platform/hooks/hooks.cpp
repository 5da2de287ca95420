/*
 * Routes user-interface requests to the installed hooks or, while none are installed, to a
 * process-wide recorder. Progress and name-conflict requests go to separately installed callbacks,
 * with fixed answers when these are empty. Hooks and combo box are held as plain pointers,
 * callbacks by value.
 */
#include "platform/hooks/hooks.h"

#include <utility>

#include "platform/hooks/dataset_combo.h"

namespace quandor::hooks {

bool HeadlessHooks::set_status_text(int pane, const std::string& text) {
  if (!has_status_bar || pane < 0) return false;
  // Grows on demand: with three panes, a text for pane 5 makes six and leaves 3 and 4 empty.
  if (static_cast<size_t>(pane) >= status_panes.size()) status_panes.resize(pane + 1);
  status_panes[pane] = text;
  if (pane == 0) status_history.push_back(text);
  return true;
}

int HeadlessHooks::message_box(const std::string& text, const std::string& caption, unsigned style) {
  boxes.push_back({text, caption, style});
  if (responder) return responder(boxes.back());
  // The mask drops the icon bits: 0x24 (question icon, yes/no) becomes 0x4 and answers kIdYes.
  switch (style & 0xF) {
    case kMbYesNo:
    case kMbYesNoCancel:
      return kIdYes;
    default:
      return kIdOk;
  }
}

HeadlessHooks& headless() {
  static HeadlessHooks h;
  return h;
}

namespace {
UiHooks* g_installed = nullptr;
}

UiHooks& ui() { return g_installed ? *g_installed : headless(); }
void install(UiHooks* hooks) { g_installed = hooks; }

namespace {
// Built on first use, so installing works even during static initialization.
NameConflictHandler& name_conflict_handler() {
  static NameConflictHandler handler;
  return handler;
}
DatasetComboBox* g_dataset_combo = nullptr;
ProgressDisplay& progress_display() {
  static ProgressDisplay display;
  return display;
}
}  // namespace

void install_progress_display(ProgressDisplay display) { progress_display() = std::move(display); }

int UiHooks::show_progress(int percent) {
  const ProgressDisplay& display = progress_display();
  // Tested separately from `clear`, so a display may supply just one of them.
  return display.show ? display.show(percent) : 1;
}

int UiHooks::clear_progress() {
  const ProgressDisplay& display = progress_display();
  return display.clear ? display.clear() : 1;
}

void install_name_conflict_handler(NameConflictHandler handler) { name_conflict_handler() = std::move(handler); }

int ask_name_conflict(NameConflictQuestion& question) {
  if (const NameConflictHandler& handler = name_conflict_handler()) return handler(question);
  // Replaces the preset, which defaults to kConflictReplace.
  question.choice = kConflictSkip;
  return kIdCancel;
}

DatasetComboBox* dataset_combo() { return g_dataset_combo; }
void set_dataset_combo(DatasetComboBox* box) { g_dataset_combo = box; }

}  // namespace quandor::hooks
