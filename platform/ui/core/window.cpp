/*
 * Keeps the table of live windows by handle, the ordered list of broadcast receivers and the queue
 * of posted messages. Constructing a window enters it in the table and destroying it removes it
 * from both table and list, so a handle held elsewhere can be checked before use. Position and
 * show state are read from the peer while there is one, and from the window's own fields
 * otherwise.
 */
#include "platform/ui/core/window.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ui/core/backend.h"

namespace quandor::ui {

namespace {

// Windows live on the user-interface thread; only the posted queue is
// shared with other threads.
struct Registry {
  // Starts at 1, so handle 0 never names a window.
  uint64_t next_handle = 1;
  std::unordered_map<uint64_t, Window*> live;
  std::vector<uint64_t> top_level;  // registration order
};

// Built on first use, so a window constructed during static initialisation still finds it ready.
Registry& registry() {
  static Registry r;
  return r;
}

struct Posted {
  uint64_t to;
  Message message;
};

std::mutex& queue_mutex() {
  static std::mutex m;
  return m;
}

std::deque<Posted>& queue() {
  static std::deque<Posted> q;
  return q;
}

}  // namespace

Window::Window() : handle_(registry().next_handle++) { registry().live.emplace(handle_, this); }

Window::~Window() {
  unregister_top_level();
  registry().live.erase(handle_);
}

long Window::OnMessage(const Message&) { return 0; }

void Window::set_title(const std::string& title) {
  title_ = title;
  if (peer_) peer_->sync_window();
}

Rect Window::window_rect() const { return peer_ ? peer_->frame_rect() : rect_; }

// Placements come from stored records and messages: they are brought into
// the screen's coordinate range before anything is computed from them.
void Window::move_to(int x, int y) {
  const Rect current = clamp_to_screen_range(window_rect());
  const Point at = clamp_origin_to_screen_range(x, y, current);
  rect_ = current.moved_to(at.x, at.y);
  if (peer_) peer_->move(rect_, false);
}

void Window::move_window(const Rect& rect) {
  rect_ = clamp_to_screen_range(rect);
  if (peer_) peer_->move(rect_, true);
}

void Window::set_icon_id(int id) {
  icon_id_ = id;
  if (peer_) peer_->sync_window();
}

int Window::show_state() const { return peer_ ? peer_->show_state() : show_state_; }

void Window::set_show_state(int state) {
  // An unknown state counts as normal, so only the three named values are stored or reach the
  // peer.
  if (state != kWindowMaximised && state != kWindowMinimised) state = kWindowNormal;
  show_state_ = state;
  if (peer_) peer_->set_show_state(state);
}

Rect Window::visible_area() const { return peer_ ? peer_->visible_area() : Rect{}; }

void Window::show(bool visible) {
  visible_ = visible;
  if (peer_) peer_->sync_window();
}

void Window::register_top_level() {
  auto& list = registry().top_level;
  if (std::find(list.begin(), list.end(), handle_) == list.end()) list.push_back(handle_);
}

void Window::unregister_top_level() {
  auto& list = registry().top_level;
  list.erase(std::remove(list.begin(), list.end(), handle_), list.end());
}

bool Window::is_top_level_registered() const {
  const auto& list = registry().top_level;
  return std::find(list.begin(), list.end(), handle_) != list.end();
}

void Window::set_peer(std::unique_ptr<WindowPeer> peer) {
  // The outgoing peer holds the latest rectangle, including moves by the user; without this copy
  // window_rect() would fall back to an older one.
  if (peer_) rect_ = peer_->frame_rect();
  peer_ = std::move(peer);
}

void Window::drop_peer() {
  if (peer_) rect_ = peer_->frame_rect();
  peer_.reset();
}

Window* find_window(uint64_t handle) {
  auto it = registry().live.find(handle);
  return it == registry().live.end() ? nullptr : it->second;
}

long send_message(Window& to, const Message& message) { return to.OnMessage(message); }

void post_message(Window& to, Message message) {
  {
    std::lock_guard lock(queue_mutex());
    // Queues the handle rather than a pointer, so the receiver may be destroyed before delivery.
    // The lock is released before the backend is woken.
    queue().push_back({to.handle(), std::move(message)});
  }
  backend().wake();
}

int pump_posted_messages() {
  int delivered = 0;
  for (;;) {
    Posted next;
    {
      // Held only while one message is taken out. A receiver can therefore post from its handler
      // without deadlock, and that message is delivered by this same call, which runs until the
      // queue is empty.
      std::lock_guard lock(queue_mutex());
      if (queue().empty()) break;
      next = std::move(queue().front());
      queue().pop_front();
    }
    if (Window* w = find_window(next.to)) {
      w->OnMessage(next.message);
      ++delivered;
    }
  }
  return delivered;
}

void broadcast(const Message& message) {
  // A copy of the handles: receivers may open or close windows meanwhile.
  const std::vector<uint64_t> targets = registry().top_level;
  for (uint64_t h : targets) {
    // Looked up afresh for each target, since the previous receiver may have changed the list. A
    // window that left the list but still lives is skipped too.
    const auto& list = registry().top_level;
    if (std::find(list.begin(), list.end(), h) == list.end()) continue;
    if (Window* w = find_window(h)) w->OnMessage(message);
  }
}

}  // namespace quandor::ui
