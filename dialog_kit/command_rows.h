// Command rows: what each area's ui/ folder tells the program about the
// commands it carries out.
//
// A row names a menu or toolbar command, how its enabled state is decided,
// whether the operation behind it is built yet, and the function that
// carries it out. Each ui/ folder exports its rows through one function
// (ShadingCommands, DisplayCommands, GriddingCommands, AnalysisCommands,
// ExchangeCommands, ViewToolCommands); the program's document puts the
// tables one after another and binds every row once, so each command is
// routed to exactly one handler.
//
// A handler gets the CommandHost (the document that carries the command
// out): the title it shows, and the flags a command keeps set while it
// runs (their check marks show them).
#pragma once

#include <span>
#include <string>

#include "platform/ui/frame/command.h"

// How a command's enabled state is decided.
enum class EnableRule {
  kNone,         // no update handler: enabled because a handler exists
  kAlways,       // enabled unconditionally
  kDataset,      // EnableIfDataset
  kGridDataset,  // EnableIfGridDataset
  kDisplay,      // EnableIfDisplay
  kAnyDisplay,   // EnableIfAnyDisplay
  kUserShader,   // EnableIfUserShader
  kToolInactive, // g_viewToolActive is 0
  kPointSet,     // tool inactive, a current dataset of grid type 4
  kAnyPointSet,  // tool inactive, a dataset of grid type 4 in the workspace
  kEditDisplay,  // a current dataset whose grid type is not 3, then EnableIfDisplay
  kNotMesh,      // tool inactive, a current dataset, grid type not 3
  kNotPoints,    // tool inactive, a current dataset, grid type not 4
  kProbe,        // tool inactive, a current dataset of grid type 0 with a current field
  kDisabled,     // always disabled
};

// The document a command runs in, as the handlers see it.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  // The document window's title (a workspace file's name, "default.qux").
  virtual void SetCommandTitle(const std::string& title) = 0;

  // Set while their commands run (32813, 32814, 32816); the commands'
  // check marks show them.
  int axis_annotation_running = 0;
  int snapshot_running = 0;
  int preferences_running = 0;
};

struct CommandRow {
  int id;
  EnableRule rule;
  // False while the operation that carries the command out is not built:
  // the command is then disabled and says "not available yet".
  bool available;
  const char* what;
  // Carries the command out; null for a command that does nothing.
  void (*run)(CommandHost& host);
  // A flag of the host set to 1 while `run` runs and shown as the
  // command's check mark; null for none.
  int CommandHost::*running = nullptr;
};

using CommandRows = std::span<const CommandRow>;

// Enabled state of a rule now (the model's current state, the tool flags).
bool RuleEnabled(EnableRule rule);
// True when the current workspace holds a dataset of this grid type.
bool WorkspaceHoldsGridType(int type);

// The enable functions: set `ui`'s enabled state and return it.
int EnableIfDataset(quandor::ui::CommandUi* ui);
int EnableIfGridDataset(quandor::ui::CommandUi* ui);
int EnableIfDisplay(quandor::ui::CommandUi* ui);
int EnableIfAnyDisplay(quandor::ui::CommandUi* ui);
int EnableIfUserShader(quandor::ui::CommandUi* ui);
