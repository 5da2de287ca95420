// The colour-table file dialogs: the platform's open and save dialogs with
// one extra member, the replace flag, exchanged with two radio buttons under
// the dialog's Cancel button: 101 "merge" (0, the first of the group) and
// 102 "replace" (1). The open dialog starts with merge, the save dialog with
// replace. Default extension and filter are language texts 28604 and 28605.
//
// ColorTableDialogChooser runs them for the colour-table commands; the
// application installs one at start-up (InstallColorTableFileChooser).
#pragma once

#include <string>

#include "shading/ui/color_table_question.h"

namespace quandor::ui {
class Window;
}

class CColorTableFileDlg {
 public:
  // The radio buttons and the values they stand for.
  enum : int { kMergeButton = 101, kReplaceButton = 102 };
  enum : int { kMerge = 0, kReplace = 1 };
  // Flags of the open dialog: file and path must exist, help button, no
  // read-only box.
  static constexpr unsigned kFlags = 0x1814;
  static constexpr int kHelpId = 75565;

  CColorTableFileDlg(std::string default_extension, std::string filter, unsigned flags = kFlags,
                     quandor::ui::Window* parent = nullptr);
  virtual ~CColorTableFileDlg() = default;

  // 1 (OK) when a file was chosen, 2 (Cancel) otherwise.
  int DoModal();
  // The chosen file's path (after OK).
  const std::string& GetPathName() const { return path_; }
  int help_id() const { return help_id_; }

  // 0 merge, 1 replace: the radio group starting at button 101.
  int m_replace = kMerge;
  // The folder the dialog opens in.
  std::string m_initialDir;

 protected:
  CColorTableFileDlg(bool open, std::string default_extension, std::string filter, unsigned flags, int help_id,
                     quandor::ui::Window* parent);

 private:
  bool open_;
  std::string default_extension_;
  std::string filter_;
  unsigned flags_;
  int help_id_;
  quandor::ui::Window* parent_;
  std::string path_;
};

class CColorTableSaveDlg : public CColorTableFileDlg {
 public:
  // Flags of the save dialog: no read-only return, create prompt, path
  // must exist, help button, no read-only box.
  static constexpr unsigned kFlags = 0xA814;
  static constexpr int kHelpId = 75568;

  CColorTableSaveDlg(std::string default_extension, std::string filter, unsigned flags = kFlags,
                     quandor::ui::Window* parent = nullptr);
};

// Runs the open dialog for a load and the save dialog for a save, with the
// texts 28604 and 28605, in the given folder; the existing-file question
// is ColorTableFileDialogs'.
class ColorTableDialogChooser : public ColorTableFileDialogs {
 public:
  bool choose(bool save, const std::string& initial_directory, std::string& path, int& replace) override;
};
