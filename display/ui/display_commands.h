// The display commands of the program's menus and graphics bar: a new
// display of each kind (the OnNew*Display handlers of display_dialogs.h),
// edit and delete the current display, the draw modes of all displays, and
// the legend's definition and window.
#pragma once

#include "dialog_kit/command_rows.h"

CommandRows DisplayCommands();
