/*
 * Runs a multi-document frame window: which menu and accelerator table apply, who receives a
 * command, which child is active and how the window closes. Much of it hangs on active_, because
 * current_menu_id() and route_targets() both start from that child's view and its document. A
 * user's choice is checked against a freshly queried state and then routed, while UpdateCommandUi
 * caches states in states_ for the peer to read. LoadFrame comes first, since it sets the fallback
 * resource id and attaches the peer; without a peer, notifications are skipped.
 */
#include "platform/ui/frame/main_frame.h"

#include <algorithm>
#include <set>

#include "platform/ui/frame/application.h"

namespace quandor::ui {

MdiFrame::MdiFrame() = default;

// Children go first, while the peer is still there to hear child_removed. destroy_child takes the
// child it is given out of children_, which is what ends the loop.
MdiFrame::~MdiFrame() {
  while (!children_.empty()) destroy_child(children_.back().get());
  if (FramePeer* p = frame_peer()) p->frame_destroyed();
  drop_peer();
  // Bars go before the peer that showed them is gone for good.
  bars_.clear();
}

// Null when there is no peer or it is not a FramePeer, so callers test the result before each
// notification.
FramePeer* MdiFrame::frame_peer() const { return dynamic_cast<FramePeer*>(peer()); }

bool MdiFrame::LoadFrame(int resource_id) {
  error_.clear();
  const res::Bundle* bundle = res::current();
  if (!bundle) {
    error_ = "no language library is loaded";
    return false;
  }
  if (!bundle->menu(resource_id)) {
    error_ = "the language library has no menu " + std::to_string(resource_id);
    return false;
  }
  if (!bundle->accelerators(resource_id)) {
    error_ = "the language library has no accelerator table " + std::to_string(resource_id);
    return false;
  }
  // Set before OnCreate so that an override can already read the frame's id and menu; a failed
  // OnCreate puts it back to 0.
  resource_id_ = resource_id;
  // The title is the first field of the string of the same id.
  base_title_ = res::load_string(resource_id);
  if (const size_t nl = base_title_.find('\n'); nl != std::string::npos) base_title_.resize(nl);
  set_title(base_title_);
  if (OnCreate() == -1) {
    error_ = "the main frame could not create its bars";
    bars_.clear();
    resource_id_ = 0;
    return false;
  }
  created_ = true;
  register_top_level();
  // Attached after OnCreate because the Qt peer's constructor reads bars() and the current menu to
  // build its widgets.
  frame_backend().attach_frame(*this);
  OnUpdateFrameTitle();
  return true;
}

void MdiFrame::OnUpdateFrameTitle() {
  std::string title = base_title_;
  // Base title "Editor" and document "a.txt" give "Editor - a.txt"; an empty base title gives just
  // "a.txt".
  if (Document* doc = GetActiveDocument(); doc && !doc->GetTitle().empty())
    title = title.empty() ? doc->GetTitle() : title + " - " + doc->GetTitle();
  if (title != this->title()) set_title(title);
}

// Asking and destroying are separate passes: a refusal from SaveModified returns before a child is
// destroyed, so the windows stay open. A frame that is not the application's main frame loses its
// children but is only hidden.
bool MdiFrame::OnClose() {
  // Every document is asked once, in the order of its windows.
  std::vector<Document*> docs;
  for (const auto& c : children_)
    if (View* v = c->GetActiveView(); v && v->GetDocument())
      if (std::find(docs.begin(), docs.end(), v->GetDocument()) == docs.end()) docs.push_back(v->GetDocument());
  for (Document* d : docs)
    if (!d->SaveModified()) return false;
  while (!children_.empty()) destroy_child(children_.back().get());
  Application* app = Application::instance();
  if (app && app->main_frame() == this) {
    app->destroy_main_frame();  // deletes this
    return true;
  }
  show(false);
  return true;
}

Document* MdiFrame::GetActiveDocument() {
  View* v = GetActiveView();
  return v ? v->GetDocument() : nullptr;
}

const res::Menu* MdiFrame::current_menu() const {
  const res::Bundle* bundle = res::current();
  if (!bundle) return nullptr;
  return bundle->menu(current_menu_id());
}

const res::AcceleratorTable* MdiFrame::current_accelerators() const {
  const res::Bundle* bundle = res::current();
  if (!bundle) return nullptr;
  const int id = current_menu_id();
  const res::AcceleratorTable* t = bundle->accelerators(id);
  // A template may bring a menu without accelerators: if menu 130 is in force and has no table,
  // the frame's own table, say 128, still applies.
  return t ? t : bundle->accelerators(resource_id_);
}

// The template's id counts only if the bundle has a menu under it. With no view, document,
// template or such menu, the frame's own id holds.
int MdiFrame::current_menu_id() const {
  if (View* v = GetActiveView()) {
    Document* d = v->GetDocument();
    DocTemplate* t = d ? d->GetDocTemplate() : nullptr;
    const res::Bundle* bundle = res::current();
    if (t && bundle && bundle->menu(t->resource_id())) return t->resource_id();
  }
  return resource_id_;
}

std::vector<int> MdiFrame::command_ids() const {
  std::vector<int> ids;
  if (const res::Menu* m = current_menu()) ids = menu_command_ids(*m);
  // Seeded with the menu's ids so that toolbars add only new ones: menu 10, 20 and buttons 20, 30
  // give 10, 20, 30.
  std::set<int> seen(ids.begin(), ids.end());
  for (const auto& b : bars_)
    if (auto* t = dynamic_cast<ToolBar*>(b.get()))
      for (int id : t->command_ids())
        if (seen.insert(id).second) ids.push_back(id);
  return ids;
}

std::vector<CommandTarget*> MdiFrame::route_targets() {
  View* v = GetActiveView();
  // Slots without an object stay in the list as null, so whatever walks it must accept null
  // entries.
  return {v, v ? v->GetDocument() : nullptr, active_, this, Application::instance()};
}

bool MdiFrame::route_command(int id) {
  // The ui:: prefix is needed because this method hides the free function of the same name. The
  // command may close and delete the frame, so no member is used after this call.
  const bool handled = ui::route_command(route_targets(), id);
  // Commands sent by the program (timers, tools) change states as the
  // user's do: settle the menus and buttons at the next idle.
  if (Application* app = Application::instance()) app->idle_message();
  return handled;
}

CommandState MdiFrame::query_command_state(int id) { return route_update(route_targets(), id); }

void MdiFrame::UpdateCommandUi() {
  bool changed = false;
  for (int id : command_ids()) {
    const CommandState s = query_command_state(id);
    auto it = states_.find(id);
    // A command seen for the first time counts as changed, even if its state equals the default.
    // The peer is told once after the loop, however many states differ.
    if (it == states_.end() || !(it->second == s)) {
      states_[id] = s;
      changed = true;
    }
  }
  if (changed)
    if (FramePeer* p = frame_peer()) p->command_states_changed();
}

CommandState MdiFrame::command_state(int id) const {
  auto it = states_.find(id);
  return it == states_.end() ? CommandState{} : it->second;
}

bool MdiFrame::user_command(int id) {
  // Queries the targets now instead of reading states_, which may be out of date since the last
  // UpdateCommandUi.
  if (!query_command_state(id).enabled) return false;
  OnUserCommand(id);
  // route_command settles the states at the next idle.
  return route_command(id);
}

StatusBar& MdiFrame::CreateStatusBar(int id, bool visible) {
  auto bar = std::make_unique<StatusBar>(this, id);
  // The reference stays valid after the move and when bars_ grows, because the vector holds
  // pointers and the bar itself stays put.
  StatusBar& b = *bar;
  bars_.push_back(std::move(bar));
  b.show(visible);
  return b;
}

ToolBar& MdiFrame::CreateToolBar(int id, uint32_t style) {
  auto bar = std::make_unique<ToolBar>(this, id, style);
  ToolBar& b = *bar;
  bars_.push_back(std::move(bar));
  return b;
}

// Status bars and toolbars share one id space here: with a duplicate id, the bar created first is
// found.
ControlBar* MdiFrame::control_bar(int id) {
  for (auto& b : bars_)
    if (b->id() == id) return b.get();
  return nullptr;
}

StatusBar* MdiFrame::status_bar(int id) { return dynamic_cast<StatusBar*>(control_bar(id)); }
ToolBar* MdiFrame::tool_bar(int id) { return dynamic_cast<ToolBar*>(control_bar(id)); }

void MdiFrame::ShowControlBar(int id, bool show) {
  if (ControlBar* b = control_bar(id)) b->show(show);
}

void MdiFrame::on_notify(int id, Notify code, std::function<void()> handler) {
  // One handler per id and code: a second registration replaces the first, and an empty function
  // turns the notification off.
  notify_handlers_[{id, code}] = std::move(handler);
}

void MdiFrame::bar_changed(ControlBar& bar) {
  if (FramePeer* p = frame_peer()) p->bar_changed(bar);
}

void MdiFrame::combo_changed(ToolbarCombo& combo) {
  if (FramePeer* p = frame_peer()) p->combo_changed(combo);
}

void MdiFrame::combo_notify(ToolbarCombo& combo, Notify code) {
  auto it = notify_handlers_.find({combo.id(), code});
  if (it == notify_handlers_.end() || !it->second) return;
  // Runs a copy, so a handler that calls on_notify for its own key does not destroy the function
  // being executed.
  const std::function<void()> handler = it->second;
  handler();
}

void MdiFrame::repaint_bar(ControlBar& bar) {
  if (FramePeer* p = frame_peer()) p->repaint_bar(bar);
}

ChildFrame& MdiFrame::add_child(std::unique_ptr<ChildFrame> child) {
  ChildFrame& c = *child;
  c.mdi_frame_ = this;
  // Must precede MDIActivate, which ignores a child that is not in children_.
  children_.push_back(std::move(child));
  frame_backend().attach_child(*this, c);
  if (FramePeer* p = frame_peer()) p->child_added(c);
  MDIActivate(&c);
  return c;
}

// Null is allowed and leaves no active child. The early return for the current child also stops a
// peer that reports the same activation back.
void MdiFrame::MDIActivate(ChildFrame* child) {
  if (child == active_) return;
  if (child && std::none_of(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; }))
    return;
  const int old_menu = current_menu_id();
  if (active_ && active_->GetActiveView()) active_->GetActiveView()->OnActivateView(false);
  active_ = child;
  if (active_ && active_->GetActiveView()) active_->GetActiveView()->OnActivateView(true);
  if (FramePeer* p = frame_peer()) {
    p->child_activated(active_);
    if (current_menu_id() != old_menu) p->menu_changed();
  }
  OnUpdateFrameTitle();
  if (Application* app = Application::instance()) app->idle_message();
}

void MdiFrame::destroy_child(ChildFrame* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  const int old_menu = current_menu_id();
  const bool was_active = active_ == child;
  // Cleared before the view is torn down, so that routing and menu lookups no longer reach it.
  if (was_active) active_ = nullptr;
  View* v = child->GetActiveView();
  Document* doc = v ? v->GetDocument() : nullptr;
  if (v) v->OnDestroy();
  if (FramePeer* p = frame_peer()) p->child_removed(*child);
  child->drop_peer();
  // Moved out first so that children_ no longer holds the child while its destructor runs.
  std::unique_ptr<ChildFrame> doomed = std::move(*it);
  children_.erase(it);
  doomed.reset();  // the view leaves its document here
  // The document pointer was fetched before the view went; the document is closed only once its
  // last view has left.
  if (doc && doc->views().empty()) {
    if (DocTemplate* t = doc->GetDocTemplate())
      t->RemoveDocument(doc);
    else
      doc->OnCloseDocument();
  }
  if (was_active && !children_.empty()) {
    MDIActivate(children_.back().get());
  } else {
    if (FramePeer* p = frame_peer()) {
      if (was_active) p->child_activated(nullptr);
      if (current_menu_id() != old_menu) p->menu_changed();
    }
    OnUpdateFrameTitle();
  }
}

int MdiFrame::user_drop_files(const std::vector<std::string>& paths) {
  if (!accept_files_) return 0;
  Application* app = Application::instance();
  if (!app) return 0;
  int opened = 0;
  for (const std::string& p : paths)
    if (!p.empty() && app->OpenDocumentFile(p)) ++opened;
  return opened;
}

std::string MdiFrame::command_prompt(int id) {
  std::string s = res::load_string(id);
  if (const size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  return s;
}

std::vector<int> menu_command_ids(const res::Menu& menu) {
  std::vector<int> ids;
  std::set<int> seen;
  // Depth-first in menu order; menus of the bundle nest at most 16 deep.
  auto walk = [&](auto& self, const std::vector<res::MenuItem>& items, int depth) -> void {
    // Levels 0 to 32 are walked and deeper ones dropped, the same limit the Qt peer uses when it
    // builds the menu.
    if (depth > 32) return;
    for (const res::MenuItem& item : items) {
      if (item.kind == res::MenuItem::Kind::Popup)
        self(self, item.children, depth + 1);
      else if (item.kind == res::MenuItem::Kind::Command && item.command != 0 && seen.insert(item.command).second)
        ids.push_back(item.command);
    }
  };
  walk(walk, menu.items, 0);
  return ids;
}

std::string menu_item_label(const std::string& text) {
  const size_t tab = text.find('\t');
  // "Save\tCtrl+S" gives "Save"; text without a tab is returned whole.
  return tab == std::string::npos ? text : text.substr(0, tab);
}

std::string accelerator_key_text(const res::Accelerator& a) {
  // Bits of the flags: 13 is 1 + 4 + 8, so with key 'N' the result is "Ctrl+Shift+N".
  constexpr uint16_t kVirtKey = 1, kShift = 4, kControl = 8, kAlt = 16;
  std::string key;
  const uint16_t k = a.key;
  if (a.flags & kVirtKey) {
    if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) {
      key = std::string(1, static_cast<char>(k));
    } else if (k >= 0x70 && k <= 0x87) {
      // Key 0x74 gives 0x74 - 0x70 + 1 = 5, hence "F5"; the range ends at F24.
      key = "F" + std::to_string(k - 0x70 + 1);
    } else {
      // The Qt peer parses these names as portable QKeySequence text, so their spelling must be
      // one Qt knows.
      switch (k) {
        case 0x08: key = "Backspace"; break;
        case 0x09: key = "Tab"; break;
        case 0x0D: key = "Return"; break;
        case 0x1B: key = "Esc"; break;
        case 0x20: key = "Space"; break;
        case 0x21: key = "PgUp"; break;
        case 0x22: key = "PgDown"; break;
        case 0x23: key = "End"; break;
        case 0x24: key = "Home"; break;
        case 0x25: key = "Left"; break;
        case 0x26: key = "Up"; break;
        case 0x27: key = "Right"; break;
        case 0x28: key = "Down"; break;
        case 0x2D: key = "Ins"; break;
        case 0x2E: key = "Del"; break;
        // An empty result makes the Qt peer skip the accelerator, modifiers included.
        default: return {};
      }
    }
  } else {
    // A character key: a printable ASCII character as it is.
    if (k < 0x21 || k > 0x7E) return {};
    key = std::string(1, static_cast<char>(k));
  }
  std::string text;
  if (a.flags & kControl) text += "Ctrl+";
  if (a.flags & kAlt) text += "Alt+";
  if (a.flags & kShift) text += "Shift+";
  return text + key;
}

}  // namespace quandor::ui
