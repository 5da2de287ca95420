// The file dialog of the crossplot's selection export: the platform's save
// dialog with the radio choice "Inside" (0, the first of its group) or
// "Outside" (1) under its file list; the choice starts at Inside.
#pragma once

#include <string>

namespace quandor::ui {
class Window;
}

class CSelectionExportDlg {
 public:
  // The radio choices.
  enum : int { kInside = 0, kOutside = 1 };

  CSelectionExportDlg(std::string default_extension, std::string filter, unsigned flags,
                      quandor::ui::Window* parent = nullptr);

  // 1 (OK) when a file was chosen, 2 (Cancel) otherwise.
  int DoModal();
  // The chosen file's full path (after OK).
  const std::string& GetPathName() const { return path_; }

  // The choice exchanged with the radio group: 0 Inside, 1 Outside.
  int m_choice = kInside;

 private:
  std::string default_extension_;
  std::string filter_;
  unsigned flags_;
  quandor::ui::Window* parent_;
  std::string path_;
};
