// The multi-document main frame: menus and accelerators from the language
// library, status bars, toolbars, child frames and the command chain.
//
// LoadFrame(id) takes menu `id` and accelerator table `id` of the current
// language bundle (both must exist), runs OnCreate, where the program
// creates its bars, and joins the broadcast list of top-level windows.
// While a child frame whose document template has a menu of its own is
// active, that menu and its accelerators are in force instead.
//
// Commands go through route_targets(): the active view, its document, the
// active child frame, this frame and the application. UpdateCommandUi
// (run at idle) settles the state of every command of the menu in force
// and of every toolbar button.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/res/bundle.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/window.h"
#include "platform/ui/frame/bars.h"
#include "platform/ui/frame/command.h"
#include "platform/ui/frame/document.h"

namespace quandor::ui {

// What a backend shows of a main frame; the frame tells it every change.
class FramePeer : public WindowPeer {
 public:
  virtual void menu_changed() {}
  virtual void command_states_changed() {}
  virtual void bar_changed(ControlBar&) {}
  virtual void combo_changed(ToolbarCombo&) {}
  virtual void child_added(ChildFrame&) {}
  virtual void child_removed(ChildFrame&) {}
  virtual void child_activated(ChildFrame*) {}
  // Repaints status bar `bar` at once.
  virtual void repaint_bar(ControlBar&) {}
  // The frame is being destroyed.
  virtual void frame_destroyed() {}
};

class MdiFrame : public Window, public CommandTarget {
 public:
  MdiFrame();
  ~MdiFrame() override;

  // Loads menu and accelerators `resource_id`, creates the frame (OnCreate)
  // and shows it through the frame backend. False, with error() telling
  // why, when a resource is missing or OnCreate fails.
  bool LoadFrame(int resource_id);
  const std::string& error() const { return error_; }
  int resource_id() const { return resource_id_; }
  bool created() const { return created_; }

  // --- overridables ---
  // Creation: the program creates bars here; -1 fails the creation.
  virtual int OnCreate() { return 0; }
  // The close box or the exit command: asks every document
  // (SaveModified); when all agree, destroys the frame and ends the
  // application's run. False when something kept it open.
  virtual bool OnClose();
  // The document of the active view (null without one).
  virtual Document* GetActiveDocument();
  // Sets the caption: the frame's title, then " - " and the active
  // document's title when there is one (asks GetActiveDocument).
  virtual void OnUpdateFrameTitle();

  // --- menus and accelerators ---
  // The menu and accelerators in force.
  const res::Menu* current_menu() const;
  const res::AcceleratorTable* current_accelerators() const;
  int current_menu_id() const;
  // Every command id of the menu in force and of the toolbar buttons.
  std::vector<int> command_ids() const;

  // --- commands ---
  std::vector<CommandTarget*> route_targets();
  // Routes `id` without looking at its state; true when handled.
  bool route_command(int id);
  CommandState query_command_state(int id);
  // Settles every command's state (run at idle).
  void UpdateCommandUi();
  // The state settled by the last UpdateCommandUi (disabled when unknown).
  CommandState command_state(int id) const;
  // A menu item, toolbar button or accelerator chose `id`: the command is
  // carried out when it is enabled now (OnUserCommand first). True when it
  // was carried out.
  bool user_command(int id);
  // The user chose the enabled command `id`, which is carried out next
  // (commands the program routes itself do not come here).
  virtual void OnUserCommand(int /*id*/) {}

  // --- bars ---
  StatusBar& CreateStatusBar(int id, bool visible = true);
  ToolBar& CreateToolBar(int id, uint32_t style);
  StatusBar* status_bar(int id);
  ToolBar* tool_bar(int id);
  ControlBar* control_bar(int id);
  const std::vector<std::unique_ptr<ControlBar>>& bars() const { return bars_; }
  // Shows or hides a bar; a missing id does nothing.
  void ShowControlBar(int id, bool show);
  // Handler of a toolbar combo's notification (the combo's id).
  void on_notify(int id, Notify code, std::function<void()> handler);
  // Called by bars and combos.
  void bar_changed(ControlBar& bar);
  void combo_changed(ToolbarCombo& combo);
  void combo_notify(ToolbarCombo& combo, Notify code);
  void repaint_bar(ControlBar& bar);

  // --- child frames ---
  const std::vector<std::unique_ptr<ChildFrame>>& children() const { return children_; }
  ChildFrame* MDIGetActive() const { return active_; }
  View* GetActiveView() const { return active_ ? active_->GetActiveView() : nullptr; }
  // Adds a child frame and makes it active.
  ChildFrame& add_child(std::unique_ptr<ChildFrame> child);
  void MDIActivate(ChildFrame* child);
  // Destroys a child frame (no questions asked).
  void destroy_child(ChildFrame* child);
  // The user activated a child window (the peer calls this).
  void user_activate_child(ChildFrame* child) { MDIActivate(child); }
  // The user pressed the close box (the peer calls this).
  void user_close() { OnClose(); }

  // --- dropped files ---
  // Files dropped on the frame are accepted while this is on (off at
  // first).
  void DragAcceptFiles(bool accept = true) { accept_files_ = accept; }
  bool accepts_files() const { return accept_files_; }
  // Files were dropped (the peer calls this): each names a new document
  // window of the application (OpenDocumentFile); nothing when files are
  // not accepted. Returns how many windows were opened.
  int user_drop_files(const std::vector<std::string>& paths);

  // --- fly-by help ---
  // The status-bar prompt of a command: its string up to the first '\n';
  // empty when the bundle has none.
  static std::string command_prompt(int id);
  // What the status bar shows while the pointer is over a menu item or a
  // toolbar button of the command (the program may say more than the
  // prompt, e.g. that the command is not built yet).
  virtual std::string CommandStatusPrompt(int id) { return command_prompt(id); }
  // The freedesktop icon name of a toolbar button's command, looked up in
  // the icon theme; empty: the button shows its text.
  virtual std::string CommandIconName(int /*id*/) const { return {}; }

  FramePeer* frame_peer() const;

 private:
  bool created_ = false;
  bool accept_files_ = false;
  int resource_id_ = 0;
  std::string error_;
  std::string base_title_;
  std::vector<std::unique_ptr<ControlBar>> bars_;
  std::vector<std::unique_ptr<ChildFrame>> children_;
  ChildFrame* active_ = nullptr;
  std::map<int, CommandState> states_;
  std::map<std::pair<int, Notify>, std::function<void()>> notify_handlers_;
};

// The command ids of a menu (popups walked, separators skipped), in order,
// each once.
std::vector<int> menu_command_ids(const res::Menu& menu);
// The key an accelerator names, in the portable form "Ctrl+Shift+N", "F5",
// "Del"; empty when the key code is not one the program uses.
std::string accelerator_key_text(const res::Accelerator& accelerator);
// The text of a menu item without its shortcut hint (the part after '\t').
std::string menu_item_label(const std::string& text);

}  // namespace quandor::ui
