// The gridding commands of the program's menus: layered volumes and zones
// (32862, 32863, 32864), the graphical grid builder (32821), the
// gridding window (32831, 32901) and the gridding of scattered points
// (32919, a modal dialog). The builder and the gridding window are
// modeless windows without an owner, one of each at a time.
#pragma once

#include "dialog_kit/command_rows.h"

CommandRows GriddingCommands();

// Frees the gridding window and the grid builder once they are closed; the
// program runs it at idle.
void SweepClosedToolWindows();
