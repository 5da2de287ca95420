// The stop window of interruptible operations: a small window with one
// button that stays responsive while the main thread computes.
//
// It lives on a thread of its own with its own connection to the X server
// (xcb), so no toolkit object is touched from that thread and the button is
// answered whatever the main thread does. show() and hide() queue requests
// and wake the thread; a click on the button calls the abort callback on
// the stop window's thread. Without an X server start() fails and the
// window simply never appears; the abort flag still works from the
// progress window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quandor::ui {

class StopWindow {
 public:
  StopWindow() = default;
  ~StopWindow();
  StopWindow(const StopWindow&) = delete;
  StopWindow& operator=(const StopWindow&) = delete;

  // Connects to the X display (null: $DISPLAY) and starts the thread.
  // False (and no thread) when no connection can be made.
  bool start(std::function<void()> on_abort, const char* display = nullptr);
  // Asks the thread to end and waits for it at most `timeout_ms`; true
  // when the thread has ended and was joined. A thread that does not end
  // in time is left detached (it ends on its own once it sees the request).
  bool stop(int timeout_ms);

  // Queue a show or hide request (safe from any thread).
  void show();
  void hide();

  bool running() const { return running_.load(); }
  // The window as the thread last saw it: mapped (shown) or not.
  bool shown() const { return shown_.load(); }
  // The X window id (0 before the window exists) and the button's centre
  // in window coordinates, for tests that press it from outside.
  std::uint32_t window_id() const { return window_.load(); }
  void button_centre(int& x, int& y) const;
  // Where the window stands on the screen (the middle of it); false before
  // start() made it.
  bool place(int& x, int& y, int& width, int& height) const;

 private:
  enum class Request { kShow, kHide, kQuit };
  void post(Request r);
  void run();

  void* connection_ = nullptr;  // xcb_connection_t*
  std::thread thread_;
  std::function<void()> on_abort_;
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  std::deque<Request> requests_;
  std::atomic<bool> running_{false};
  std::atomic<bool> shown_{false};
  std::atomic<std::uint32_t> window_{0};
  std::atomic<std::uint32_t> wake_atom_{0};
  std::atomic<int> place_x_{0}, place_y_{0};
};

}  // namespace quandor::ui
