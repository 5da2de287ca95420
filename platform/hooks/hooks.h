// The narrow interface through which model, display, gridding and analysis
// code reaches the user interface. The application installs a Qt-backed
// implementation; without one, the headless implementation records what
// would have been shown, so tests and batch runs can inspect it.
//
// Two dialogs of the layers above the model are reached here too: the
// name-conflict question (its dialog belongs to shading/, which installs
// the handler) and the frame's dataset combo box (dataset_combo.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quandor::hooks {

// Message-box buttons and answers, numbered like the classic window-system
// values the program's logic compares against.
enum MessageBoxStyle : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};
enum MessageBoxAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class UiHooks {
 public:
  virtual ~UiHooks() = default;
  // Text of pane `pane` of the main status bar; repainted at once.
  // Returns false when there is no main window or status bar.
  virtual bool set_status_text(int pane, const std::string& text) = 0;
  // Modal message box; returns the answer (kIdOk, kIdCancel, ...).
  virtual int message_box(const std::string& text, const std::string& caption, unsigned style) = 0;
  // The toolbar's dataset combo box should be refilled from the workspace.
  virtual void refresh_dataset_combo() = 0;
  // Every open view should redraw (all = false: only changed displays).
  virtual void request_redraw(bool all) = 0;
  // Every open view should take `box` (xmin, ymin, zmin, xmax, ymax, zmax)
  // as its model box and refit its camera to it.
  virtual void set_model_box_all(const double box[6]) { (void)box; }
  // Progress of a long operation in the status bar (0..100) and its
  // removal; 1 when there is no status bar, else 0. Both go to the
  // installed progress display (install_progress_display).
  virtual int show_progress(int percent);
  virtual int clear_progress();
};

// The headless implementation: records status texts and message boxes and
// answers boxes with a settable responder (default: kIdOk, or kIdYes for
// yes/no styles).
class HeadlessHooks : public UiHooks {
 public:
  struct Box {
    std::string text;
    std::string caption;
    unsigned style;
  };
  bool set_status_text(int pane, const std::string& text) override;
  int message_box(const std::string& text, const std::string& caption, unsigned style) override;
  void refresh_dataset_combo() override { ++combo_refreshes; }
  void request_redraw(bool all) override { all ? ++full_redraws : ++partial_redraws; }
  void set_model_box_all(const double box[6]) override {
    ++model_box_refits;
    for (int i = 0; i < 6; ++i) last_model_box[i] = box[i];
  }

  // When false, set_status_text behaves as if there were no status bar.
  bool has_status_bar = true;
  std::vector<std::string> status_panes = std::vector<std::string>(3);
  std::vector<std::string> status_history;  // every pane-0 text, in order
  std::vector<Box> boxes;
  std::function<int(const Box&)> responder;
  int combo_refreshes = 0;
  int full_redraws = 0;
  int partial_redraws = 0;
  int model_box_refits = 0;
  double last_model_box[6] = {};
};

// A name clash that the user resolves: a dataset (or shader) is brought in
// under a name that exists. The asker fills the two names and presets the
// choice; the handler sets the choice (kConflictReplace, kConflictRename
// with new_name holding the name entered, kConflictSkip, and in the shader
// form also kConflictSkipAll and kConflictReplaceAll).
enum NameConflictChoice : int {
  kConflictReplace = 0,
  kConflictRename = 1,
  kConflictSkip = 2,
  kConflictSkipAll = 3,
  kConflictReplaceAll = 4,
};
struct NameConflictQuestion {
  std::string existing_name;
  std::string new_name;
  int choice = kConflictReplace;
  bool dataset_form = true;  // false: the shader form
};
// Answers a question; returns kIdOk or kIdCancel.
using NameConflictHandler = std::function<int(NameConflictQuestion&)>;
// Installs the handler (shading/ installs its name-conflict dialog); an
// empty one uninstalls it.
void install_name_conflict_handler(NameConflictHandler handler);
// Asks the installed handler. Without one the question is cancelled:
// kIdCancel with the choice kConflictSkip, so nothing is ever replaced.
int ask_name_conflict(NameConflictQuestion& question);

// The status bar's progress display, which the application installs (its
// frame owns the status bar): `show` takes a percent, `clear` removes the
// display; each returns 1 when there is no status bar, else 0. Without an
// installed display both answer 1.
struct ProgressDisplay {
  std::function<int(int)> show;
  std::function<int()> clear;
};
// Installs `display`; an empty one uninstalls it.
void install_progress_display(ProgressDisplay display);

// The hooks in force. Never null: a process starts with a HeadlessHooks.
UiHooks& ui();
// Installs `hooks` (not owned; must outlive its use) or, with nullptr,
// returns to the process's own headless hooks.
void install(UiHooks* hooks);
// The process's own headless hooks (for tests to inspect and reset).
HeadlessHooks& headless();

}  // namespace quandor::hooks
