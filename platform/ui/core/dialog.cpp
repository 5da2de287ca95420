/*
 * Builds a dialog from its template, runs it modal or modeless and routes its notifications, keys
 * and focus. DoModal and Create both call build(), attach to the backend and let OnInitDialog load
 * the controls. A click or key ends up in control_notify or control_notify_id, which try the
 * handler table before OnCommand; OnOK saves through UpdateData and ends the dialog only if that
 * succeeds. Since a handler may destroy the dialog, DoModal and set_focus look the handle up again
 * before touching members.
 */
#include "platform/ui/core/dialog.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"

namespace quandor::ui {

namespace {
// Not owned: build() reads this window's rectangle, so the pointer has to be reset before the
// window goes away.
Window* g_dialogOwnerFallback = nullptr;
}  // namespace

void set_dialog_owner_fallback(Window* owner) { g_dialogOwnerFallback = owner; }
Window* dialog_owner_fallback() { return g_dialogOwnerFallback; }

Dialog::Dialog(int template_id, Window* parent) : template_id_(template_id) { set_parent(parent); }

Dialog::~Dialog() {
  // Controls go before the peer that shows them.
  focus_ = nullptr;
  drop_peer();
}

// Copies the bundle's template on first use, so opening the same dialog again uses that copy even
// if the current bundle has changed. Each build deletes the earlier controls, so pointers to them
// end here; handlers are keyed by id and carry over.
bool Dialog::build() {
  const res::DialogTemplate* t = template_ ? &*template_ : nullptr;
  if (!t) {
    const res::Bundle* bundle = res::current();
    t = bundle ? bundle->dialog(template_id_) : nullptr;
    if (!t) return false;
    template_ = *t;
    t = &*template_;
  }
  units_ = font_metrics().base_units(t->font_name, t->font_size);
  controls_.clear();
  focus_ = nullptr;
  for (const auto& c : t->controls)
    controls_.push_back(std::make_unique<Control>(this, c, dialog_units_to_pixels(c.x, c.y, c.cx, c.cy)));
  set_title(t->caption);
  set_style(t->style);
  Rect r = dialog_units_to_pixels(t->x, t->y, t->cx, t->cy);
  Window* owner = parent() ? parent() : dialog_owner_fallback();
  if (owner == this) owner = nullptr;
  if (owner && !(t->style & kWsChild) && owner->window_rect().width() > 0 && owner->window_rect().height() > 0) {
    // A top-level dialog opens centred on its owner (the program's main
    // window when it names none); a saved placement moves it afterwards.
    const Rect pr = owner->window_rect();
    // With an owner at left 100 and 800 wide, a dialog 300 wide opens at 100 + (800 - 300) / 2 =
    // 350. A dialog wider than its owner sticks out equally on both sides.
    r = r.moved_to(pr.left + (pr.width() - r.width()) / 2, pr.top + (pr.height() - r.height()) / 2);
  } else if (Window* p = parent()) {
    const Rect pr = p->window_rect();
    r = r.moved_to(pr.left + r.left, pr.top + r.top);
  }
  rect_ = r;
  result_ = 0;
  return true;
}

Rect Dialog::dialog_units_to_pixels(int x, int y, int cx, int cy) const {
  return dialog_rect_to_pixels(x, y, cx, cy, units_);
}

int Dialog::DoModal() {
  if (open_ || !build()) return -1;
  modal_ = true;
  // Set before OnInitDialog runs, because EndDialog and press_key do nothing further on a dialog
  // that is not open.
  open_ = true;
  backend().attach_dialog(*this);
  // An OnInitDialog that returns false or has placed the focus itself keeps its choice; otherwise
  // the first usable tab stop in control order takes it.
  if (OnInitDialog() && !focus_) {
    for (auto& c : controls_)
      if (c->enabled() && c->visible() && (c->style() & kWsTabStop)) {
        set_focus(c.get());
        break;
      }
  }
  if (!peer()) OnPaint();
  show(true);
  // Read before the run, as the object may be gone afterwards; the check below compares the
  // pointer without using it.
  const uint64_t me = handle();
  backend().run_modal(*this);
  if (find_window(me) != this) return -1;  // destroyed by its own handler
  close_window();
  return result_;
}

bool Dialog::Create() {
  if (open_ || !build()) return false;
  modal_ = false;
  open_ = true;
  register_top_level();
  backend().attach_dialog(*this);
  OnInitDialog();
  if (!peer()) OnPaint();
  // A style of 0 counts as visible; a template with other style bits but no kWsVisible stays
  // hidden until it is shown explicitly.
  if ((style() & kWsVisible) || style() == 0) show(true);
  return true;
}

// The capture is released first because that needs the peer, which is dropped below. The controls
// are kept until the next build, so their contents can still be read after DoModal returns.
void Dialog::close_window() {
  ReleaseCapture();
  focus_ = nullptr;
  show(false);
  drop_peer();
  open_ = false;
}

// For a modal dialog this only ends the run: DoModal itself then closes the window, and
// PostNcDestroy is not called.
void Dialog::DestroyWindow() {
  if (!open_) return;
  if (modal_) {
    EndDialog(kIdCancel);
    return;
  }
  close_window();
  unregister_top_level();
  PostNcDestroy();  // may delete this: nothing after it
}

// Does not close the window in either mode: DoModal closes it once run_modal returns, while a
// hidden modeless dialog stays open and registered until DestroyWindow.
void Dialog::EndDialog(int result) {
  result_ = result;
  if (!open_) return;
  if (modal_) {
    backend().end_modal(*this, result);
  } else {
    show(false);
  }
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

void Dialog::OnClose() { OnCancel(); }

bool Dialog::OnCommand(int id, Notify code) {
  if (code != Notify::Clicked) return false;
  if (id == kIdOk) {
    OnOK();
    return true;
  }
  if (id == kIdCancel) {
    OnCancel();
    return true;
  }
  return false;
}

void Dialog::OnHScroll(int, int, Control*) {}
void Dialog::OnVScroll(int, int, Control*) {}
void Dialog::OnLButtonDown(Point) {}
void Dialog::OnMouseLButtonDown(unsigned, Point client) { OnLButtonDown(client); }
void Dialog::OnLButtonDblClk(unsigned, Point) {}
void Dialog::OnLButtonUp(unsigned, Point) {}
void Dialog::OnMouseMove(unsigned, Point) {}

void Dialog::SetCapture() {
  if (capture_) return;
  capture_ = true;
  if (peer()) peer()->set_capture(true);
}

void Dialog::ReleaseCapture() {
  if (!capture_) return;
  capture_ = false;
  if (peer()) peer()->set_capture(false);
}
void Dialog::OnRButtonUp(Point) {}
void Dialog::OnPaint() {}

bool Dialog::UpdateData(bool save_and_validate) {
  DataExchange dx(*this, save_and_validate);
  DoDataExchange(dx);
  // More than a query: failed() also settles an out-of-range number left pending when the last
  // control exchanged had no range check after it.
  if (!dx.failed()) return true;
  // The offending control takes the focus without the control that loses
  // it validating again.
  if (Control* c = GetDlgItem(dx.failed_id())) focus_quietly(c);
  return false;
}

void Dialog::focus_quietly(Control* control) {
  Control* old = focus_;
  focus_ = control;
  if (peer() && control && old != control) peer()->focus_changed(control);
}

// A running count lets set_focus detect a new refusal by comparing before and after, with no flag
// to reset.
void Dialog::note_refusal(int id) {
  ++refusals_;
  refused_id_ = id;
}

Control* Dialog::GetDlgItem(int id) {
  for (auto& c : controls_)
    if (c->id() == id) return c.get();
  return nullptr;
}

const Control* Dialog::GetDlgItem(int id) const {
  for (const auto& c : controls_)
    if (c->id() == id) return c.get();
  return nullptr;
}

Control& Dialog::item(int id) {
  if (Control* c = GetDlgItem(id)) return *c;
  throw std::out_of_range("dialog " + std::to_string(template_id_) + " has no control " + std::to_string(id));
}

Control& Dialog::add_control(const res::DialogControl& definition, const Rect& pixels) {
  controls_.push_back(std::make_unique<Control>(this, definition, pixels));
  Control& c = *controls_.back();
  if (peer()) peer()->control_added(c);
  return c;
}

bool Dialog::remove_control(const Control* control) {
  auto it = std::find_if(controls_.begin(), controls_.end(),
                         [control](const std::unique_ptr<Control>& c) { return c.get() == control; });
  if (it == controls_.end()) return false;
  // The focus pointer is cleared and the peer told before the erase, which deletes the control; no
  // KillFocus is sent.
  if (focus_ == control) focus_ = nullptr;
  if (peer()) peer()->control_removed(**it);
  controls_.erase(it);
  return true;
}

void Dialog::SetDlgItemText(int id, const std::string& text) {
  if (Control* c = GetDlgItem(id)) c->set_text(text);
}

std::string Dialog::GetDlgItemText(int id) const {
  const Control* c = GetDlgItem(id);
  return c ? c->text() : std::string();
}

void Dialog::CheckDlgButton(int id, int state) {
  if (Control* c = GetDlgItem(id)) c->set_check(state);
}

int Dialog::IsDlgButtonChecked(int id) const {
  const Control* c = GetDlgItem(id);
  return c ? c->check() : 0;
}

void Dialog::CheckRadioButton(int first, int last, int checked) {
  for (auto& c : controls_)
    if (c->id() >= first && c->id() <= last) c->set_check(c->id() == checked ? 1 : 0);
}

void Dialog::EnableDlgItem(int id, bool on) {
  if (Control* c = GetDlgItem(id)) c->enable(on);
}

// Walks back from first_id to the start of its group, then forward. For radios 10 (kWsGroup), 11
// and 12 followed by an edit control, asking for 11 gives 10, 11, 12. An id that is not a radio
// button gives an empty list.
std::vector<int> Dialog::radio_group(int first_id) const {
  std::vector<int> ids;
  int at = -1;
  for (size_t i = 0; i < controls_.size(); ++i)
    if (controls_[i]->id() == first_id && controls_[i]->kind() == ControlKind::Radio) {
      at = static_cast<int>(i);
      break;
    }
  if (at < 0) return ids;
  auto starts_group = [&](int i) {
    return (controls_[i]->style() & kWsGroup) || i == 0 || controls_[i - 1]->kind() != ControlKind::Radio;
  };
  int start = at;
  while (!starts_group(start)) --start;
  for (int i = start; i < static_cast<int>(controls_.size()); ++i) {
    if (controls_[i]->kind() != ControlKind::Radio) break;
    if (i != start && (controls_[i]->style() & kWsGroup)) break;
    ids.push_back(controls_[i]->id());
  }
  return ids;
}

bool Dialog::set_focus(int id) { return set_focus(GetDlgItem(id)); }

bool Dialog::set_focus(Control* control) {
  if (control == focus_) return true;
  Control* old = focus_;
  // Moved before the old control is notified, so its handler already sees the new focus and can
  // refuse by setting it back to the old control.
  focus_ = control;
  if (peer()) peer()->focus_changed(control);
  const uint64_t me = handle();
  if (old && (old->kind() == ControlKind::Edit || old->kind() == ControlKind::Combo)) {
    const unsigned refusals = refusals_;
    control_notify(*old, Notify::KillFocus);
    if (find_window(me) != this) return false;
    if (refusals_ != refusals || focus_ == old) {
      // The value left was refused: the focus stays on the offending
      // control (the one left unless the refusal named another), so that
      // the control that was to take it does not act on it either.
      Control* offending = refusals_ != refusals ? GetDlgItem(refused_id_) : nullptr;
      focus_quietly(offending ? offending : old);
      return false;
    }
  }
  // The focus is compared again because the KillFocus handler may have moved it to a third
  // control.
  if (control && focus_ == control && control->kind() == ControlKind::Edit) control_notify(*control, Notify::SetFocus);
  return true;
}

void Dialog::OnKeyDown(Key) {}

void Dialog::press_key(Key key) {
  if (!open_) return;
  if (key == Key::Delete) {
    OnKeyDown(key);
    return;
  }
  if (key == Key::Escape) {
    if (escape_inert_) return;
    control_notify_id(kIdCancel);
    return;
  }
  if (enter_inert_) return;
  if (focus_ && focus_->enabled() &&
      (focus_->kind() == ControlKind::Button || focus_->kind() == ControlKind::DefButton ||
       focus_->kind() == ControlKind::BitmapButton)) {
    focus_->user_click();
    return;
  }
  for (auto& c : controls_)
    if (c->kind() == ControlKind::DefButton) {
      // A disabled default button still uses up Enter: returning here keeps kIdOk from being sent
      // in its place.
      if (c->enabled()) c->user_click();
      return;
    }
  control_notify_id(kIdOk);
}

void Dialog::on(int id, Notify code, std::function<void()> handler) { handlers_[{id, code}] = std::move(handler); }

void Dialog::RedrawWindow() {
  if (peer())
    peer()->repaint();
  else
    OnPaint();
}

void Dialog::control_notify_id(int id) {
  auto it = handlers_.find({id, Notify::Clicked});
  if (it != handlers_.end()) {
    auto handler = it->second;  // the handler may replace the table entry
    handler();
    return;
  }
  OnCommand(id, Notify::Clicked);
}

void Dialog::control_notify(Control& control, Notify code) {
  auto it = handlers_.find({control.id(), code});
  if (it != handlers_.end()) {
    // Copied because the handler may replace its own entry or destroy the dialog together with the
    // table while it runs.
    auto handler = it->second;
    handler();
    return;
  }
  OnCommand(control.id(), code);
}

void Dialog::control_scroll(Control& bar, int code, int position) {
  if (bar.vertical())
    OnVScroll(code, position, &bar);
  else
    OnHScroll(code, position, &bar);
}

void Dialog::control_changed(Control& control) {
  if (peer()) peer()->control_changed(control);
}

}  // namespace quandor::ui
