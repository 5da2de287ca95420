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

// The program's own rows.
CommandRows AppCommands();

// Every row of the program, each command once.
const std::vector<CommandRow>& CommandTable();
const CommandRow* FindCommandRow(int id);

// The "not available yet" text and its status-bar display.
inline constexpr const char* kNotAvailableText = "not available yet";
void ShowNotAvailable(int id);
