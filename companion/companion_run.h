// The work of the companion program rurorid2i: reads the sample files into
// a point dataset of a workspace of its own, grids the chosen fields with
// the gridding engine (as Grid Scattered Points does in the main program),
// writes the volume, and the cross-validation and variogram tables asked
// for. Nothing is written when the run fails or is stopped: every file is
// written beside its target and renamed over it when complete.
#pragma once

#include <functional>
#include <string>

#include "companion/companion_options.h"

// Exit codes of the program.
inline constexpr int kCompanionExitSuccess = 0;
inline constexpr int kCompanionExitFailed = 1;    // refused or failed; the message says why
inline constexpr int kCompanionExitUsage = 2;     // a command line the program cannot follow
inline constexpr int kCompanionExitStopped = 3;   // stopped by the user

// What the run tells its user: messages (refusals, what was left out), the
// report texts (the cross-validation summary, a fitted model) and progress
// (the stage, and the fraction done of it, from 0 to 1).
struct CompanionConsole {
  std::function<void(const std::string&)> message;
  std::function<void(const std::string&)> report;
  std::function<void(const std::string& stage, double fraction)> progress;
};

// Loads the language library that sits beside the program (the messages'
// texts); false with *error when it cannot. Call once before RunCompanion.
bool StartCompanion(const std::string& program_folder, std::string* error);

// The run's surroundings, from construction to destruction: the model's
// message boxes go to the console's messages (the run may be on a thread
// of its own, where no window may be shown), a workspace of the run's own
// with the main program's units at start, freed afterwards.
class CompanionScope {
 public:
  explicit CompanionScope(const CompanionConsole& console);
  ~CompanionScope();
  CompanionScope(const CompanionScope&) = delete;
  CompanionScope& operator=(const CompanionScope&) = delete;

 private:
  struct Hooks;
  Hooks* hooks_;
};

// Runs the command inside a CompanionScope. The user stops it through the
// abort flag (platform/sys/abort_flag.h), which the run clears when it
// starts.
int RunCompanion(const CompanionOptions& options, const CompanionConsole& console);
