// The analysis commands of the program's menus: the display list, dataset
// information, histogram and crossplot, the three measurements, sub-volume
// extraction, resampling, the grid's axis order and the report log.
#pragma once

#include "dialog_kit/command_rows.h"

CommandRows AnalysisCommands();
