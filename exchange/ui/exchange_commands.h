// The exchange commands of the program's File menu: the workspace (New,
// Open, Save, Save As), the volume files (open, save, save as, delete the
// dataset), the ASCII exchange files, the working units, the scattered
// points, the survey files and the design files (attach as reference,
// export the scene).
#pragma once

#include <string>

#include "dialog_kit/command_rows.h"

CommandRows ExchangeCommands();

// The document window's title for the current workspace: the name of its
// file without the folders, or "default.qux" without a workspace or for
// one never loaded or saved (which Save writes to default.qux).
std::string WorkspaceWindowTitle();
