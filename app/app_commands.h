// The program's command table: the rows of every area's ui/ folder put one
// after another, with the program's own rows (test dataset, snapshots,
// preferences, stereo, the companion program, the commands that do
// nothing). The document binds the table once (quva_doc.cpp); a command
// whose operation is not built yet stays disabled and, if reached anyway,
// says "not available yet" in the status bar (docs/commands.md lists
// them).
#pragma once

#include <vector>

#include "dialog_kit/command_rows.h"

namespace quandor::ui {
class MdiFrame;
}

// The program's own rows.
CommandRows AppCommands();

// Every row of the program, each command once.
const std::vector<CommandRow>& CommandTable();
const CommandRow* FindCommandRow(int id);

// The "not available yet" text and its status-bar display.
inline constexpr const char* kNotAvailableText = "not available yet";
void ShowNotAvailable(int id);

// What happens before every command the user chooses (a menu item, a
// toolbar button, an accelerator; the frame calls it for the command of
// any window): what an earlier command left in the status bar (how it
// ended, "The operation was stopped.", a refusal) gives way to Ready, and
// the frame paints what a closed menu uncovered, so that a long command
// does not leave the menu's picture on screen while it runs.
void BeforeUserCommand(quandor::ui::MdiFrame& frame);
