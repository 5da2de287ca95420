// The name-conflict dialog (template 175): asked when a dataset or shader is
// brought in under a name that exists. It holds the existing name, the
// proposed new name and the user's choice:
//   0 replace, 1 rename (m_newName holds the name entered), 2 skip/cancel,
//   3 skip all and 4 replace all (shader form only).
//
// The dialog's rules live here; the user's answer comes from a
// NameConflictPrompt. Code below this layer (the model, the colour-table
// files) reaches the dialog through quandor::hooks::ask_name_conflict,
// whose handler quandor::shading::install_dialogs() installs. A prompt
// that shows the dialog may be installed; without one, the headless prompt
// answers from a queue that tests fill, and answers Cancel when the queue
// is empty.
#pragma once

#include <deque>
#include <string>

#include "platform/hooks/hooks.h"

class CNameConflictDlg;

// The choices are those of the hooks' name-conflict question.
using quandor::hooks::NameConflictChoice;
using quandor::hooks::kConflictReplace;
using quandor::hooks::kConflictRename;
using quandor::hooks::kConflictSkip;
using quandor::hooks::kConflictSkipAll;
using quandor::hooks::kConflictReplaceAll;

class NameConflictPrompt {
 public:
  virtual ~NameConflictPrompt() = default;
  // Shows the dialog once; sets dlg.m_choice (and dlg.m_newName for rename)
  // and returns 1 for OK or 2 for Cancel.
  virtual int ask(CNameConflictDlg& dlg) = 0;
};

class HeadlessNameConflictPrompt : public NameConflictPrompt {
 public:
  struct Answer {
    int result;  // 1 OK, 2 Cancel
    int choice;
    std::string new_name;
  };
  int ask(CNameConflictDlg& dlg) override;
  std::deque<Answer> answers;
  int asked = 0;
  std::string last_existing_name;
  std::string last_offered_name;  // the new name the question came with
};

// The dialog itself (template 175): the existing name, the choices of the
// form (skip all and replace all only for shaders) and the new name, asked
// through the user-interface backend (a window in the windowed program).
class DialogNameConflictPrompt : public NameConflictPrompt {
 public:
  int ask(CNameConflictDlg& dlg) override;
};

// Where nobody can answer (a snapshot, a workspace opened from the command
// line before the main window is up): a dataset brought in under a taken
// name takes the free name the question offers, and a message box says so;
// a question of the shader form is answered as closing the dialog would
// (skip).
class UnattendedNameConflictPrompt : public NameConflictPrompt {
 public:
  int ask(CNameConflictDlg& dlg) override;
};

// The prompt in force (the installed one, else the process's headless one).
NameConflictPrompt& name_conflict_prompt();
// Installs a prompt (not owned); null returns to the headless one.
void InstallNameConflictPrompt(NameConflictPrompt* prompt);
HeadlessNameConflictPrompt& headless_name_conflict_prompt();

class CNameConflictDlg {
 public:
  // parent is unused (the dialog has none); dataset_form 1 for datasets, 0 for shaders.
  explicit CNameConflictDlg(void* parent = nullptr, int dataset_form = 0);

  // Runs the dialog until it ends; returns 1 (OK) or 2 (Cancel). On Cancel
  // the choice becomes 2, so that closing the dialog never replaces anything.
  int DoModal();
  // The OK check of a rename: the new name, trimmed of trailing white space,
  // must be non-empty, differ from the existing name and, in the dataset
  // form, from every dataset of the current workspace in any letter case.
  bool ValidateNewName();
  // Says that the new name cannot be taken (a stop message box).
  void RefuseNewName();

  std::string m_existingName;
  std::string m_newName;
  int m_choice = -1;
  int m_datasetForm = 0;
};
