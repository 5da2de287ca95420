// The program's document and its command table.
//
// CQuvaDoc holds no model data (the model is global); its handler table is
// the command table of the whole program: almost every menu and toolbar
// command arrives here and goes on to the operation that carries it out.
// The table is data (kCommandTable): each row names a command, how its
// enabled state is decided and whether its handler is built yet. Commands
// whose operations are not built yet stay disabled and, if reached anyway,
// say "not available yet" in the status bar (docs/commands.md lists them).
//
// Also here: the enable rules the frame shares, the companion-program
// start, the text of a 64-layer mask and the status-bar progress display.
#pragma once

#include <cstdint>
#include <string>

#include "dialog_kit/dialog_helpers.h"  // FormatLayerMask
#include "platform/ui/frame/command.h"
#include "platform/ui/frame/document.h"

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
  kEditDisplay,  // a current dataset whose grid type is not 3, then EnableIfDisplay
  kNotMesh,      // tool inactive, a current dataset, grid type not 3
  kNotPoints,    // tool inactive, a current dataset, grid type not 4
  kProbe,        // tool inactive, a current dataset of grid type 0 with a current field
  kDisabled,     // always disabled
};

struct CommandRow {
  int id;
  EnableRule rule;
  // False while the operation that carries the command out is not built:
  // the command is then disabled and says "not available yet".
  bool available;
  const char* what;
};

extern const CommandRow kCommandTable[];
extern const int kCommandTableSize;
const CommandRow* FindCommandRow(int id);

// The "not available yet" text and its status-bar display.
inline constexpr const char* kNotAvailableText = "not available yet";
void ShowNotAvailable(int id);

// Enabled state of a rule now (the model's current state, the tool flags).
bool RuleEnabled(EnableRule rule);

// The enable functions: set `ui`'s enabled state and return it.
int EnableIfDataset(quandor::ui::CommandUi* ui);
int EnableIfGridDataset(quandor::ui::CommandUi* ui);
int EnableIfDisplay(quandor::ui::CommandUi* ui);
int EnableIfAnyDisplay(quandor::ui::CommandUi* ui);
int EnableIfUserShader(quandor::ui::CommandUi* ui);

// Starts the companion program "rurorid2i" from the program's folder
// (no shell, no arguments); a failure shows messages 28543/28542.
void LaunchCompanionProgram();
// Path of the companion program (the program's folder + "/rurorid2i").
std::string CompanionProgramPath();

// Progress blocks and percentage in panes 1 and 2 of status bar 59393;
// 1 without a status bar, else 0. A negative percent removes the display.
int ShowProgress(int percent);
int ClearProgress();

// Frees the modeless windows the document opened (gridding window, grid
// builder) once they are closed; run at idle.
void SweepClosedToolWindows();

class CQuvaDoc : public quandor::ui::Document {
 public:
  CQuvaDoc();
  bool OnNewDocument() override;
  bool OnOpenDocument(const std::string& path) override;
  bool SaveModified() override;

  int axis_annotation_running = 0;
  int snapshot_running = 0;
  int preferences_running = 0;

  // Carries out a command of the table (also reachable without routing).
  void Execute(int id);

 private:
  void TitleFromWorkspace();
};
