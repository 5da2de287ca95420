// What a display backend provides to the window and dialog objects, and the
// headless backend that serves tests and batch runs.
//
// The dialog logic works on Window, Dialog and Control objects only. A
// backend attaches a peer to a window to show it; the objects tell their
// peer about every change and the peer reports the user's actions back
// through the objects' user_* operations, so a test that calls those
// operations drives a dialog exactly as a user would.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"

namespace quandor::ui {

class Window;
class Dialog;
class Control;

class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  // Title, visibility and enabled state changed.
  virtual void sync_window() = 0;
  // The window's current screen rectangle (frame included).
  virtual Rect frame_rect() const = 0;
  // Moves the window; resizes too when `resize` is set.
  virtual void move(const Rect& rect, bool resize) = 0;
  // How the window is shown (WindowShowState), and showing it so.
  virtual int show_state() const { return 0; }
  virtual void set_show_state(int) {}
  // Where the window can be seen: for a window inside another (a view's
  // frame in the main window) the visible part of that one, in the
  // coordinates of the window's place; empty when not known.
  virtual Rect visible_area() const { return {}; }
  // The state of one control changed.
  virtual void control_changed(Control&) {}
  // A control was added at run time.
  virtual void control_added(Control&) {}
  // A control is about to be removed: its widget goes with it.
  virtual void control_removed(Control&) {}
  // The focus moved to this control (null: to no control).
  virtual void focus_changed(Control*) {}
  // Paint the window (and its owner-painted controls) again at once.
  virtual void repaint() {}
  // Takes (true) or releases the mouse capture.
  virtual void set_capture(bool) {}
};

// Requests of the file dialogs, with the flags the program uses.
enum FileDialogFlag : unsigned {
  kOfnReadOnly = 0x1,
  kOfnOverwritePrompt = 0x2,
  kOfnHideReadOnly = 0x4,
  kOfnShowHelp = 0x10,
  kOfnAllowMultiSelect = 0x200,
  kOfnPathMustExist = 0x800,
  kOfnFileMustExist = 0x1000,
};

struct FileDialogRequest {
  bool open = true;              // false: save
  std::string title;
  std::string filter;            // "Text (*.txt)|*.txt|All (*.*)|*.*||"
  int filter_index = 1;          // 1-based, as the window system counts
  std::string initial_folder;
  std::string file_name;         // proposed name
  std::string default_extension;
  unsigned flags = 0;
  Window* parent = nullptr;
  // Optional radio choice shown under the file list (a save dialog that
  // asks which part to write): the labels, and the index checked at first.
  // Empty: no choice.
  std::vector<std::string> choices;
  int choice = 0;
};

struct FileDialogResult {
  bool accepted = false;
  std::vector<std::string> paths;  // one entry unless multi-select
  int filter_index = 1;
  int choice = 0;  // the radio choice taken (the request's when it has none)
};

// A filter of the form "Desc|pattern|Desc|pattern||" as (description,
// patterns) pairs; patterns are separated by ';'.
std::vector<std::pair<std::string, std::string>> split_file_filter(const std::string& filter);

struct FontChoice {
  std::string face;
  int point_size = 10;
  bool bold = false;
  bool italic = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Creates and attaches the peer of a dialog whose controls exist.
  virtual void attach_dialog(Dialog& dialog) = 0;
  // Runs a modal dialog until Dialog::EndDialog; returns its result.
  virtual int run_modal(Dialog& dialog) = 0;
  // Called by EndDialog on a modal dialog.
  virtual void end_modal(Dialog& dialog, int result) = 0;
  // Posted messages are waiting; may be called from any thread.
  virtual void wake() = 0;
  virtual FileDialogResult file_dialog(const FileDialogRequest& request) = 0;
  virtual bool choose_font(FontChoice& choice, Window* parent) = 0;
  // Called now and then by the user-interface thread while it waits for
  // work running on other threads: windows are painted (views keep their
  // pictures, a progress window its count), and the user's input goes to
  // `responsive` (null: none) alone; input meant for every other window
  // (its close box too) is dropped, so no other command can start. The
  // headless backend has nothing to do.
  virtual void process_events_while_busy(Window* responsive) { (void)responsive; }
};

// Drives modal dialogs without a display: each modal dialog, once
// initialised, is handed to the modal driver (when one is set) which acts
// on its controls; a dialog still open afterwards is cancelled as Escape
// would. File and font dialogs answer through settable responders
// (default: cancelled).
class HeadlessBackend : public Backend {
 public:
  void attach_dialog(Dialog&) override {}
  int run_modal(Dialog& dialog) override;
  void end_modal(Dialog&, int) override {}
  void wake() override {}
  FileDialogResult file_dialog(const FileDialogRequest& request) override;
  bool choose_font(FontChoice& choice, Window* parent) override;

  std::function<FileDialogResult(const FileDialogRequest&)> file_responder;
  std::function<bool(FontChoice&)> font_responder;
  std::vector<FileDialogRequest> file_requests;
};

// The backend in force (never null: the process starts headless).
Backend& backend();
// Installs a backend (not owned); nullptr returns to the headless one.
void install_backend(Backend* b);
HeadlessBackend& headless_backend();

// A function that acts on every modal dialog once it is open (any backend):
// tests set it to drive dialogs the program opens. Returns the previous.
using ModalDriver = std::function<void(Dialog&)>;
ModalDriver set_modal_driver(ModalDriver driver);
const ModalDriver& modal_driver();

// Message box through the program's user-interface hooks; returns the
// answer (1 OK, 2 Cancel, 6 Yes, 7 No).
int message_box(const std::string& text, const std::string& caption, unsigned style);

}  // namespace quandor::ui
