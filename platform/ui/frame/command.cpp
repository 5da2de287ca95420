/*
 * Keeps each target's handler tables and walks a chain of targets to carry out a command or work
 * out its state. Within a target, a single-id entry goes before ranges. An entry holding an empty
 * function counts as no handler, so the search moves on past it.
 */
#include "platform/ui/frame/command.h"

#include <algorithm>

namespace quandor::ui {

void CommandTarget::on_command(int id, CommandHandler handler) { commands_[id] = std::move(handler); }

void CommandTarget::on_command_range(int first, int last, RangeHandler handler) {
  if (first > last) std::swap(first, last);
  ranges_.push_back({first, last, std::move(handler)});
}

void CommandTarget::on_update(int id, UpdateHandler handler) { updates_[id] = std::move(handler); }

// Drops only ranges that cover exactly this id. A wider range such as 10..20 stays, so
// OnCommand(15) may still find a handler after remove_command(15).
void CommandTarget::remove_command(int id) {
  commands_.erase(id);
  std::erase_if(ranges_, [id](const Range& r) { return r.first == id && r.last == id; });
}

void CommandTarget::remove_update(int id) { updates_.erase(id); }

bool CommandTarget::OnCommand(int id) {
  if (auto it = commands_.find(id); it != commands_.end() && it->second) {
    // A copy: the handler may replace its own table entry.
    const CommandHandler handler = it->second;
    handler();
    return true;
  }
  // The latest range wins, like the latest single entry.
  for (auto r = ranges_.rbegin(); r != ranges_.rend(); ++r) {
    if (id >= r->first && id <= r->last && r->handler) {
      // Copied because the handler may add or remove ranges, which can move or destroy the
      // vector's elements while it runs.
      const RangeHandler handler = r->handler;
      handler(id);
      return true;
    }
  }
  return false;
}

// Must apply the same tests as OnCommand, since route_update enables a command on this answer.
bool CommandTarget::HasCommand(int id) const {
  if (auto it = commands_.find(id); it != commands_.end() && it->second) return true;
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [id](const Range& r) { return id >= r.first && id <= r.last && r.handler; });
}

bool CommandTarget::OnUpdateCommand(CommandUi& ui) {
  auto it = updates_.find(ui.id());
  if (it == updates_.end() || !it->second) return false;
  const UpdateHandler handler = it->second;
  handler(ui);
  return true;
}

bool route_command(const std::vector<CommandTarget*>& chain, int id) {
  for (CommandTarget* t : chain)
    if (t && t->OnCommand(id)) return true;
  return false;
}

CommandState route_update(const std::vector<CommandTarget*>& chain, int id) {
  CommandUi ui(id);
  bool updated = false;
  for (CommandTarget* t : chain) {
    if (t && t->OnUpdateCommand(ui)) {
      updated = true;
      break;
    }
  }
  CommandState state;
  state.checked = ui.checked();
  state.checkable = ui.checkable();
  state.text = ui.text();
  // A handler that only sets the check or text has not decided the enabled state, so that still
  // falls to the HasCommand search below, while its check and text are kept.
  if (updated && ui.enable_changed()) {
    state.enabled = ui.enabled();
  } else {
    // No handler decided: a command that someone carries out is enabled.
    state.enabled = std::any_of(chain.begin(), chain.end(), [id](CommandTarget* t) { return t && t->HasCommand(id); });
  }
  return state;
}

}  // namespace quandor::ui
