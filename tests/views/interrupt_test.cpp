// The stop window answers while the main thread computes: a click sent
// from outside (a synthetic button press under the X server) sets the
// abort flag, the spinning operation ends, and the thread is gone at exit.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "views/interrupt.h"
#include "platform/ui/stop/stop_window.h"

namespace {

// Presses the stop window's button from a connection of its own.
void press_button(std::uint32_t window, int x, int y) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_button_press_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_BUTTON_PRESS;
  ev.detail = 1;
  ev.event = window;
  ev.child = XCB_NONE;
  ev.event_x = std::int16_t(x);
  ev.event_y = std::int16_t(y);
  ev.same_screen = 1;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  xcb_disconnect(c);
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }
  void TearDown() override { StopInterruptThread(); }
};

TEST_F(InterruptTest, StopButtonEndsABusyOperation) {
  StartInterruptThread();
  ASSERT_NE(g_interruptThread, nullptr);
  quandor::ui::StopWindow* w = g_interruptThread->window();
  ASSERT_TRUE(w->running());
  BeginInterruptible();
  EXPECT_EQ(g_abortRequested.load(), 0);
  // Wait (by busy work on this thread) for the window to be mapped.
  for (long i = 0; i < 200000000 && !w->shown(); ++i) std::this_thread::yield();
  ASSERT_TRUE(w->shown());
  int x = 0, y = 0;
  w->button_centre(x, y);
  // The press comes from another client while this thread keeps computing;
  // it is repeated until the flag is seen, a bounded number of times.
  std::atomic<bool> gave_up{false};
  std::thread presser([&] {
    for (int i = 0; i < 500 && !g_abortRequested.load(); ++i) {
      press_button(w->window_id(), x, y);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    gave_up = true;
  });
  volatile double sink = 0;
  while (!g_abortRequested.load() && !gave_up.load())
    for (int i = 0; i < 1000; ++i) sink = sink + i * 0.5;
  presser.join();
  EXPECT_EQ(g_abortRequested.load(), 1);
  EndInterruptible();
  // The flag stays set after the operation; the window is hidden.
  EXPECT_EQ(g_abortRequested.load(), 1);
  for (long i = 0; i < 200000000 && w->shown(); ++i) std::this_thread::yield();
  EXPECT_FALSE(w->shown());
  // The next operation starts with the flag clear.
  BeginInterruptible();
  EXPECT_EQ(g_abortRequested.load(), 0);
  EndInterruptible();
  EndInterruptible();  // without a begin: nothing
  EXPECT_EQ(g_interruptActive.load(), 0);
}

TEST_F(InterruptTest, ExitJoinsTheThread) {
  StartInterruptThread();
  quandor::ui::StopWindow* w = g_interruptThread->window();
  ASSERT_TRUE(w->running());
  EXPECT_TRUE(g_interruptThread->ExitInstance(5000));  // joined
  EXPECT_FALSE(w->running());
  StopInterruptThread();
  EXPECT_EQ(g_interruptThread, nullptr);
}

TEST(StopWindowHeadless, NoDisplayNoThread) {
  quandor::ui::StopWindow w;
  EXPECT_FALSE(w.start([] {}, ":987"));
  EXPECT_FALSE(w.running());
  w.show();  // harmless
  EXPECT_TRUE(w.stop(10));
}

}  // namespace
