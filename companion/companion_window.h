// The window of the companion program started without arguments (the main
// program's command 32790 starts it so): it takes the choices of the
// command line, checks them as the command line is checked, and runs with
// the progress window, whose Cancel stops the run. The window stays open
// for the next run; Close ends the program.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/dialog.h"

class CompanionWindow : public quandor::ui::Dialog {
 public:
  static constexpr int kTemplate = 270;
  enum Control : int {
    kSamples = 1001,
    kBrowseSamples = 1002,
    kFields = 1003,
    kMethod = 1004,
    kPower = 1005,
    kSmoothing = 1006,
    kVariogram = 1007,
    kKriging = 1008,
    kMean = 1009,
    kGlobal = 1010,
    kMoving = 1011,
    kMax = 1012,
    kMin = 1013,
    kOctant = 1014,
    kNodes = 1015,
    kAxisScaling = 1016,
    kOutput = 1017,
    kBrowseOutput = 1018,
    kCrossValidation = 1019,
    kOutcome = 1020,
  };

  explicit CompanionWindow(quandor::ui::Window* parent = nullptr);
  bool OnInitDialog() override;
  // Run: checks the choices and runs; the window stays open.
  void OnOK() override;

  // The command line the choices make (what Run checks and runs).
  std::vector<std::string> Arguments() const;
  // What the last run said: its messages and report, and its exit code.
  const std::string& outcome() const { return outcome_; }
  int last_code() const { return last_code_; }

 private:
  void UpdateChoices();
  void BrowseSamples();
  void BrowseOutput();
  std::string outcome_;
  int last_code_ = -1;
};
