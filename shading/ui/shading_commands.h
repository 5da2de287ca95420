// The shading commands of the program's menus: the colour-table files
// (32778 load, 32856 save) and the six shader commands (shader_commands.h).
#pragma once

#include "dialog_kit/command_rows.h"

CommandRows ShadingCommands();
