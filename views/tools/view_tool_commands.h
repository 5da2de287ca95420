// The view-tool commands of the program's menus that run in the document:
// the axis annotation (32813, checked while it runs), the probe (32809),
// the dataset transform's reset and its setting from the working units
// (32838, 32839), the Z scale (32896) and the stereo separation (32865).
// The modeless tools the main frame keeps (orientation, animation, view
// levels, pick point) are the frame's commands.
#pragma once

#include "dialog_kit/command_rows.h"

CommandRows ViewToolCommands();
