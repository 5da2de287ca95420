// Dialogs built from the templates of the language library.
//
// A Dialog creates one Control per template control (dialog units turned
// into pixels through the font-metrics provider), runs modal (DoModal,
// returning the EndDialog result: 1 OK, 2 Cancel) or modeless (Create,
// DestroyWindow, PostNcDestroy for windows that delete themselves), and
// routes notifications to its handlers: a table of (control id,
// notification) handlers like a message map, then OnCommand. Enter presses
// the default button (or the focused push button), Escape cancels; either
// can be made inert. Data exchange runs DoDataExchange in the load or the
// save-and-validate direction; a failed validation shows the standard
// message and leaves the focus on the offending control. A value refused
// as its control loses the focus keeps the focus there, and the button
// whose click (or Enter) took the focus does not act; Cancel takes no
// focus, so it closes whatever the controls hold, as Escape does.
#pragma once

#include "platform/ui/core/mouse_keys.h"
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/res/bundle.h"
#include "platform/ui/core/control.h"
#include "platform/ui/core/window.h"

namespace quandor::ui {

class DataExchange;

// Command ids of the standard buttons and dialog results.
enum DialogResult : int { kIdOk = 1, kIdCancel = 2 };

// Keys the dialog handles itself: Enter and Escape press the default and
// Cancel buttons; Delete is delivered to OnKeyDown (the focused control did
// not use it).
enum class Key { Enter, Escape, Delete };


// The owner of dialogs created without a parent (the program's main
// window while it exists; null otherwise). Dialogs open centred on their
// owner.
void set_dialog_owner_fallback(Window* owner);
Window* dialog_owner_fallback();

class Dialog : public Window {
 public:
  // The template is looked up in the current language bundle when the
  // window is created, unless one is given with use_template.
  explicit Dialog(int template_id, Window* parent = nullptr);
  ~Dialog() override;

  int template_id() const { return template_id_; }
  // Uses this template instead of the bundle's.
  void use_template(const res::DialogTemplate& t) { template_ = t; }
  // The template in use (after the window was first created), or null.
  const res::DialogTemplate* dialog_template() const { return template_ ? &*template_ : nullptr; }

  // Modal run; -1 when the template cannot be found.
  int DoModal();
  // Modeless window; false when the template cannot be found. The window
  // joins the broadcast list until it is destroyed.
  bool Create();
  // Closes a modeless window (then PostNcDestroy) or ends a modal one with
  // Cancel.
  void DestroyWindow();
  // Ends a modal dialog with `result` (a modeless one is hidden).
  void EndDialog(int result);

  bool is_open() const { return open_; }
  bool is_modal() const { return modal_; }
  int result() const { return result_; }

  // --- overridables ---
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx);
  virtual void OnOK();
  virtual void OnCancel();
  // Close box: Cancel by default.
  virtual void OnClose();
  // Runs after a modeless window is gone; windows that own themselves
  // delete themselves here.
  virtual void PostNcDestroy() {}
  // Notification not handled by the table; true when handled.
  virtual bool OnCommand(int id, Notify code);
  virtual void OnHScroll(int code, int position, Control* bar);
  virtual void OnVScroll(int code, int position, Control* bar);
  virtual void OnLButtonDown(Point client);
  // Mouse messages with the key flags (MouseKeys). The backend calls these;
  // the default of OnMouseLButtonDown is OnLButtonDown(point).
  virtual void OnMouseLButtonDown(unsigned keys, Point client);
  virtual void OnLButtonDblClk(unsigned keys, Point client);
  virtual void OnLButtonUp(unsigned keys, Point client);
  virtual void OnMouseMove(unsigned keys, Point client);
  virtual void OnRButtonUp(Point client);
  virtual void OnPaint();
  // A key that reached the dialog (Delete); nothing by default.
  virtual void OnKeyDown(Key key);

  // Exchanges data; false when validation failed (save direction only).
  bool UpdateData(bool save_and_validate = true);

  // --- controls ---
  Control* GetDlgItem(int id);
  const Control* GetDlgItem(int id) const;
  // Like GetDlgItem; a missing control is a programming error reported as
  // std::out_of_range.
  Control& item(int id);
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  // Adds a control at run time (swatches and texts of legends).
  Control& add_control(const res::DialogControl& definition, const Rect& pixels);
  // Removes and deletes a control added at run time or from the template
  // (its widget too); pointers to it are invalid afterwards. False when
  // `control` is not one of this dialog's.
  bool remove_control(const Control* control);
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;
  void CheckDlgButton(int id, int state);
  int IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int first, int last, int checked);
  void EnableDlgItem(int id, bool on);

  // The ids of the radio group that `id` belongs to: from the first radio
  // button (WS_GROUP or after a non-radio control) up to the next group.
  std::vector<int> radio_group(int first_id) const;

  // --- focus and keys ---
  Control* focus() const { return focus_; }
  // Moves the focus (the control losing it is notified). False when the
  // control losing it refused its value (a validation failed while it was
  // notified, or its handler put the focus back on it): the focus is then
  // on the offending control.
  bool set_focus(int id);
  bool set_focus(Control* control);
  // A validation refused the value of control `id`; every refusal the data
  // exchange shows is noted here.
  void note_refusal(int id);
  void press_key(Key key);
  void set_enter_inert(bool inert) { enter_inert_ = inert; }
  void set_escape_inert(bool inert) { escape_inert_ = inert; }

  // Handler table.
  void on(int id, Notify code, std::function<void()> handler);

  // Mouse capture: while set, every mouse message reaches this dialog,
  // wherever the pointer is.
  void SetCapture();
  void ReleaseCapture();
  bool has_capture() const { return capture_; }

  // Repaints now (OnPaint runs directly when there is no peer).
  void RedrawWindow();

  // Pixels from dialog units with this dialog's font.
  Rect dialog_units_to_pixels(int x, int y, int cx, int cy) const;

  // Called by controls.
  void control_notify(Control& control, Notify code);
  void control_scroll(Control& bar, int code, int position);
  void control_changed(Control& control);
  // A command as if control `id` had been clicked (Enter and Escape send
  // OK and Cancel this way even when the template has no such button).
  void control_notify_id(int id);

 private:
  bool build();
  void close_window();
  // Puts the focus on `control` without notifying the control that loses it.
  void focus_quietly(Control* control);

  int template_id_;
  std::optional<res::DialogTemplate> template_;
  FontMetrics::BaseUnits units_{};
  std::vector<std::unique_ptr<Control>> controls_;
  std::map<std::pair<int, Notify>, std::function<void()>> handlers_;
  Control* focus_ = nullptr;
  bool open_ = false;
  bool modal_ = false;
  int result_ = 0;
  bool enter_inert_ = false;
  bool escape_inert_ = false;
  bool capture_ = false;
  unsigned refusals_ = 0;
  int refused_id_ = 0;
};

}  // namespace quandor::ui
