/*
 * Creates a small X window with a STOP button and serves it from a separate thread. start()
 * connects, creates the window unmapped and launches run(), which blocks on X events until a quit
 * request arrives or the connection breaks. show(), hide() and stop() do not change the window
 * themselves: post() queues a request and sends the window a client message, which wakes run() to
 * carry it out. The mutex guards the queue, ended_ and the closing of the connection, while the
 * atomics let other threads read the state without it.
 */
#include "platform/ui/stop/stop_window.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quandor::ui {

namespace {

constexpr int kWidth = 180;
constexpr int kHeight = 70;
constexpr int kBorder = 1;
constexpr int kButtonX = 20, kButtonY = 15, kButtonW = 140, kButtonH = 40;
const char kWakeAtom[] = "QUANDOR_STOP_WINDOW_WAKE";

xcb_connection_t* conn(void* c) { return static_cast<xcb_connection_t*>(c); }

}  // namespace

StopWindow::~StopWindow() { stop(2000); }

void StopWindow::button_centre(int& x, int& y) const {
  // Gives (90, 35): 20 + 140 / 2 and 15 + 40 / 2, relative to the window's inner corner.
  x = kButtonX + kButtonW / 2;
  y = kButtonY + kButtonH / 2;
}

bool StopWindow::place(int& x, int& y, int& width, int& height) const {
  if (window_.load() == 0) return false;
  x = place_x_.load();
  y = place_y_.load();
  // The X border lies outside the window's size, so the place reported is 182 by 72 for a 180 by
  // 70 window.
  width = kWidth + 2 * kBorder;
  height = kHeight + 2 * kBorder;
  return true;
}

bool StopWindow::start(std::function<void()> on_abort, const char* display) {
  // A second start() while the thread runs changes nothing, and its on_abort is dropped.
  if (running_.load()) return true;
  int screen_number = 0;
  // A busy X server now and then refuses a new client for a moment (the
  // connection comes back in error at once): try again a few times before
  // going on without a window.
  xcb_connection_t* c = nullptr;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The waits are 25, 50 and 75 ms, so a refused start gives up after about 150 ms of sleeping.
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(25 * attempt));
    c = xcb_connect(display, &screen_number);
    if (c && !xcb_connection_has_error(c)) break;
    // xcb hands back a connection object even on failure, and it must still be released.
    if (c) xcb_disconnect(c);
    c = nullptr;
  }
  if (!c) return false;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* screen = it.data;
  // The window and its atom are made here, so that show() and hide() work
  // as soon as start() returns.
  const xcb_window_t w = xcb_generate_id(c);
  // X reads the values in ascending order of the mask bits, so the array must keep this order.
  // Override-redirect keeps the window manager from placing or decorating the window, and the
  // structure events feed shown_.
  const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  const std::uint32_t values[3] = {screen->white_pixel, 1,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  // Centres the window: a 1920 pixel wide screen gives (1920 - 180) / 2 = 870. A screen no larger
  // than the window gives 0.
  const int x = screen->width_in_pixels > kWidth ? (screen->width_in_pixels - kWidth) / 2 : 0;
  const int y = screen->height_in_pixels > kHeight ? (screen->height_in_pixels - kHeight) / 2 : 0;
  place_x_ = x;
  place_y_ = y;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, std::int16_t(x), std::int16_t(y), kWidth, kHeight, kBorder,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(kWakeAtom)), kWakeAtom), nullptr);
  wake_atom_ = atom ? std::uint32_t(atom->atom) : std::uint32_t(XCB_ATOM_NONE);
  std::free(atom);
  xcb_flush(c);
  connection_ = c;
  window_ = w;
  on_abort_ = std::move(on_abort);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the thread exists; a value left from an earlier run would make post() drop
    // every request.
    ended_ = false;
    requests_.clear();
  }
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void StopWindow::post(Request r) {
  // Under the lock, so that the thread cannot close the connection while
  // a request is being sent on it.
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_ || !connection_) return;
  requests_.push_back(r);
  // xcb connections may be used from several threads: wake the window's
  // event loop with a client message on its own window.
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window_.load();
  ev.type = wake_atom_.load();
  // With an empty event mask the X server delivers the event to the client that created the
  // window, which is this connection.
  xcb_send_event(conn(connection_), 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(conn(connection_));
}

void StopWindow::show() { post(Request::kShow); }
void StopWindow::hide() { post(Request::kHide); }

bool StopWindow::stop(int timeout_ms) {
  if (!thread_.joinable()) return true;
  post(Request::kQuit);
  std::unique_lock<std::mutex> lock(mutex_);
  // If the thread has already ended, post() queued nothing and the predicate is true at once, so
  // there is no wait.
  const bool done = ended_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return ended_; });
  lock.unlock();
  if (done) {
    thread_.join();
    return true;
  }
  thread_.detach();  // it ends by itself once it reads the request
  return false;
}

void StopWindow::run() {
  xcb_connection_t* c = conn(connection_);
  const xcb_window_t w = window_.load();
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const std::uint32_t gc_values[2] = {screen->black_pixel, screen->white_pixel};
  xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, gc_values);
  auto paint = [&] {
    const xcb_rectangle_t frame = {kButtonX, kButtonY, kButtonW, kButtonH};
    xcb_poly_rectangle(c, w, gc, 1, &frame);
    static const char text[] = "STOP";
    xcb_image_text_8(c, sizeof text - 1, w, gc, kButtonX + kButtonW / 2 - 12, kButtonY + kButtonH / 2 + 5, text);
    xcb_flush(c);
  };
  bool quit = false;
  while (!quit) {
    xcb_generic_event_t* ev = xcb_wait_for_event(c);
    if (!ev) break;  // the connection broke
    // The top bit marks events sent by a client, such as the wake message. That message falls to
    // the default case, as its only job is to end the wait.
    switch (ev->response_type & 0x7F) {
      case XCB_EXPOSE:
        paint();
        break;
      case XCB_BUTTON_PRESS: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
        // The far edges are excluded: x counts from 20 to 159 and y from 15 to 54.
        if (b->event_x >= kButtonX && b->event_x < kButtonX + kButtonW && b->event_y >= kButtonY &&
            b->event_y < kButtonY + kButtonH && on_abort_)
          on_abort_();
        break;
      }
      case XCB_MAP_NOTIFY:
        shown_ = true;
        break;
      case XCB_UNMAP_NOTIFY:
        shown_ = false;
        break;
      default:
        break;
    }
    std::free(ev);
    std::deque<Request> todo;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Takes the whole queue at once, so one wake may serve several requests in order, and later
      // wakes may find it empty.
      todo.swap(requests_);
    }
    for (Request r : todo) {
      if (r == Request::kShow) {
        xcb_map_window(c, w);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      } else if (r == Request::kHide) {
        xcb_unmap_window(c, w);
      } else {
        quit = true;
      }
    }
    xcb_flush(c);
  }
  xcb_free_gc(c, gc);
  xcb_destroy_window(c, w);
  xcb_flush(c);
  {
    // The connection is withdrawn under the lock before it is closed, so a later post() returns
    // early instead of using it.
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    shown_ = false;
    window_ = 0;
    connection_ = nullptr;
    ended_ = true;
  }
  xcb_disconnect(c);
  ended_cv_.notify_all();
}

}  // namespace quandor::ui
