// The question a colour-table save asks when the chosen file exists: a
// yes/no message box with the exclamation icon, caption string 28688, text
// 28689 (replace) or 28690 (merge) with the path. Redraw is suspended while
// it is open.
#pragma once

#include <string>

#include "shading/color_table_file.h"

// True when the user answers Yes.
bool AskColorTableFileExisting(const std::string& path, int replace);

// A chooser whose question is that message box; the file dialogs are the
// deriving class's.
class ColorTableFileDialogs : public ColorTableFileChooser {
 public:
  bool confirm_existing(const std::string& path, int replace) override {
    return AskColorTableFileExisting(path, replace);
  }
};
