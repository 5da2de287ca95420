// Windows and the program's private window messages.
//
// A Window is anything that receives private messages (numbered from 10000)
// and has a screen placement: the main frame, view frames, dialogs and tool
// windows. Messages carry a typed payload (std::any) instead of a raw
// pointer. Three ways of delivery:
//   send_message  synchronous: the receiver runs before the call returns;
//   post_message  queued: delivered later by the user-interface loop, and
//                 only when the receiver still exists (safe from any thread);
//   broadcast     synchronous, in order of registration, to every live
//                 top-level window and tool; receivers may re-enter (send
//                 further messages, close themselves) while it runs.
#pragma once

#include <any>
#include <cstdint>
#include <string>

#include "platform/ui/core/geometry.h"

namespace quandor::ui {

// First private message number; the program's own messages follow.
constexpr unsigned kPrivateMessageBase = 10000;

struct Message {
  unsigned id = 0;
  uintptr_t wparam = 0;
  std::any payload;

  // The payload when it holds a T, else null.
  template <class T>
  const T* get() const {
    return std::any_cast<T>(&payload);
  }
};

// Window style bits that the program reads and sets.
enum WindowStyle : uint32_t {
  kWsTabStop = 0x00010000,
  kWsGroup = 0x00020000,
  kWsVScroll = 0x00200000,
  kWsHScroll = 0x00100000,
  kWsDisabled = 0x08000000,
  kWsVisible = 0x10000000,
  kWsChild = 0x40000000,
};

class WindowPeer;

// How a window is shown: as placed, filling the area it lies in, or as
// its icon alone.
enum WindowShowState : int {
  kWindowNormal = 0,
  kWindowMaximised = 1,
  kWindowMinimised = 2,
};

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Handles a private message; the result goes back to send_message.
  virtual long OnMessage(const Message& message);

  // A number that names this window while it lives (never reused).
  uint64_t handle() const { return handle_; }

  const std::string& title() const { return title_; }
  void set_title(const std::string& title);

  uint32_t style() const { return style_; }
  void set_style(uint32_t style) { style_ = style; }

  // Screen rectangle of the whole window (its normal position). With a
  // peer the peer's current rectangle is read, so moves made by the user
  // are seen.
  Rect window_rect() const;
  // Moves without resizing (no z-order change, no activation). The window
  // is kept inside the screen's coordinate range (geometry.h).
  void move_to(int x, int y);
  // Moves and resizes; the edges are clamped into the screen's coordinate
  // range and an inverted rectangle becomes empty.
  void move_window(const Rect& rect);

  bool visible() const { return visible_; }
  void show(bool visible);

  // How the window is shown (WindowShowState); without a peer the state
  // last set. window_rect() of a maximised or minimised window is the
  // place it takes so.
  int show_state() const;
  void set_show_state(int state);
  // Where the window can be seen (WindowPeer::visible_area); empty without
  // a peer or when not known.
  Rect visible_area() const;

  // Icon of the window: an image id of the language bundle (0: none).
  int icon_id() const { return icon_id_; }
  void set_icon_id(int id);

  Window* parent() const { return parent_; }
  void set_parent(Window* parent) { parent_ = parent; }

  // Joins or leaves the broadcast list of top-level windows and tools.
  void register_top_level();
  void unregister_top_level();
  bool is_top_level_registered() const;

  WindowPeer* peer() const { return peer_.get(); }
  void set_peer(std::unique_ptr<WindowPeer> peer);
  void drop_peer();

 protected:
  Rect rect_{};

 private:
  uint64_t handle_;
  std::string title_;
  uint32_t style_ = 0;
  bool visible_ = false;
  int show_state_ = kWindowNormal;
  int icon_id_ = 0;
  Window* parent_ = nullptr;
  std::unique_ptr<WindowPeer> peer_;
};

// The live window with this handle, or null.
Window* find_window(uint64_t handle);

long send_message(Window& to, const Message& message);
void post_message(Window& to, Message message);
// Delivers every posted message whose receiver still lives; returns how many
// were delivered. The user-interface loop calls it; tests may call it.
int pump_posted_messages();
// Sends to every live registered window, in registration order. Windows
// registered during the broadcast do not receive it; windows that go away
// during it are skipped.
void broadcast(const Message& message);

}  // namespace quandor::ui
