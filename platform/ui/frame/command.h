// Commands and their routing.
//
// A command is a number (a menu item, a toolbar button, an accelerator).
// Every object that can carry out commands is a CommandTarget with a table
// of handlers, like a message map: command handlers, and update handlers
// that set a command's enabled, checked and text state for its menu items
// and toolbar buttons.
//
// The frame offers each command to a fixed chain of targets: the active
// view, its document, the active child frame, the main frame, the
// application (route_targets in main_frame.h). The first target with a
// command handler carries it out. Updates run in two passes over the same
// chain: the first update handler found decides the state; without any,
// the command is enabled when some target has a command handler for it
// and disabled otherwise. A command whose state is disabled is not carried
// out when it comes from a menu, a button or an accelerator.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/core/control.h"
#include "platform/ui/frame/runtime_class.h"

namespace quandor::ui {

// Command ids of the class library that the frame itself knows.
enum StandardCommand : int {
  kIdFileNew = 57600,
  kIdFileOpen = 57601,
  kIdFileClose = 57602,
  kIdFileSave = 57603,
  kIdFilePrintSetup = 57606,
  kIdAppAbout = 57664,
  kIdAppExit = 57665,
  kIdViewToolbar = 59392,
  kIdViewStatusBar = 59393,
  kIdIndicatorCaps = 59137,
  kIdIndicatorNum = 59138,
  kIdIndicatorScroll = 59139,
};

// The state of one command as its user interface shows it. Handlers call
// Enable, SetCheck and SetText, the names the program's handlers use.
class CommandUi {
 public:
  explicit CommandUi(int id) : id_(id) {}
  int id() const { return id_; }
  void Enable(bool on = true) {
    enabled_ = on;
    enable_changed_ = true;
  }
  // 0 unchecked, 1 checked, 2 indeterminate.
  void SetCheck(int state = 1) { checked_ = state; }
  // The command is one of a set of choices: its menu item and button show
  // a check box also while it is unchecked. Other commands show one once
  // they have been checked.
  void SetCheckable(bool on = true) { checkable_ = on; }
  void SetText(const std::string& text) { text_ = text; }

  bool enabled() const { return enabled_; }
  bool enable_changed() const { return enable_changed_; }
  int checked() const { return checked_; }
  bool checkable() const { return checkable_; }
  const std::optional<std::string>& text() const { return text_; }

 private:
  int id_;
  bool enabled_ = true;
  bool enable_changed_ = false;
  int checked_ = 0;
  bool checkable_ = false;
  std::optional<std::string> text_;
};

// The settled state of a command after an update.
struct CommandState {
  bool enabled = false;
  int checked = 0;
  bool checkable = false;
  std::optional<std::string> text;
  friend bool operator==(const CommandState&, const CommandState&) = default;
};

class CommandTarget : public Object {
 public:
  using CommandHandler = std::function<void()>;
  using RangeHandler = std::function<void(int id)>;
  using UpdateHandler = std::function<void(CommandUi&)>;

  // Handler table entries; a later entry for the same id replaces the
  // earlier one.
  void on_command(int id, CommandHandler handler);
  // One handler for the ids first..last (both included), given the id.
  void on_command_range(int first, int last, RangeHandler handler);
  void on_update(int id, UpdateHandler handler);
  void remove_command(int id);
  void remove_update(int id);

  // Carries out `id` when this target has a handler; true when it had one.
  // Overrides may route further.
  virtual bool OnCommand(int id);
  // Whether OnCommand would handle `id`.
  virtual bool HasCommand(int id) const;
  // Runs the update handler of `id` when there is one; true when it ran.
  virtual bool OnUpdateCommand(CommandUi& ui);

 private:
  struct Range {
    int first;
    int last;
    RangeHandler handler;
  };
  std::map<int, CommandHandler> commands_;
  std::vector<Range> ranges_;
  std::map<int, UpdateHandler> updates_;
};

// Routing over an explicit chain of targets (nulls are skipped).
bool route_command(const std::vector<CommandTarget*>& chain, int id);
// The state `id` gets from the chain (see the file comment).
CommandState route_update(const std::vector<CommandTarget*>& chain, int id);

}  // namespace quandor::ui
