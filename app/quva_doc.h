// The program's document.
//
// CQuvaDoc holds no model data (the model is global); it carries out almost
// every menu and toolbar command: it binds the program's command table
// (app_commands.h: the rows of every area's ui/ folder) once, each row's
// handler with its enable rule and, for the three commands that keep a
// flag set while they run, its check mark.
//
// Also here: the companion-program start and the status-bar progress
// display (frame_port.h).
#pragma once

#include <cstdint>
#include <string>

#include "app/app_commands.h"
#include "app/frame_port.h"
#include "dialog_kit/command_rows.h"
#include "dialog_kit/dialog_helpers.h"  // FormatLayerMask
#include "platform/ui/frame/command.h"
#include "platform/ui/frame/document.h"

// Starts the companion program "rurorid2i" from the program's folder
// (no shell, no arguments); a failure shows messages 28543/28542.
void LaunchCompanionProgram();
// The same with the program at `path`.
void LaunchCompanionProgramAt(const std::string& path);
// Path of the companion program (the program's folder + "/rurorid2i").
std::string CompanionProgramPath();

class CQuvaDoc : public quandor::ui::Document, public CommandHost {
 public:
  CQuvaDoc();
  bool OnNewDocument() override;
  bool OnOpenDocument(const std::string& path) override;
  bool SaveModified() override;
  void SetCommandTitle(const std::string& title) override { SetTitle(title); }

 private:
  // Carries out one row: "not available yet", or its handler with its
  // running flag set; then the dataset box follows the model.
  void RunCommand(const CommandRow& row);
};
