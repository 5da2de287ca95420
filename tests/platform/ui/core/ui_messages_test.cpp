// Private window messages: synchronous send, posted delivery only to live
// windows, broadcast in registration order with re-entry, and modeless
// windows that delete themselves.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"

namespace ui = quandor::ui;

namespace {

struct Click {
  int x, y;
};

class Receiver : public ui::Window {
 public:
  Receiver(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  long OnMessage(const ui::Message& m) override {
    log_->push_back(name_ + ":" + std::to_string(m.id));
    if (const Click* c = m.get<Click>()) last_click = *c;
    if (on_message) on_message(m);
    return static_cast<long>(m.wparam) + 1;
  }
  std::function<void(const ui::Message&)> on_message;
  Click last_click{-1, -1};

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(Messages, SendRunsTheReceiverBeforeReturningWithATypedPayload) {
  std::vector<std::string> log;
  Receiver r(&log, "r");
  EXPECT_EQ(ui::send_message(r, {ui::kPrivateMessageBase + 14, 41, Click{3, 4}}), 42);
  EXPECT_EQ(log, std::vector<std::string>{"r:10014"});
  EXPECT_EQ(r.last_click.x, 3);
  EXPECT_EQ(r.last_click.y, 4);
  ui::Message plain{10019, 0, {}};
  EXPECT_EQ(plain.get<Click>(), nullptr);
}

TEST(Messages, PostedMessagesWaitForThePumpAndSkipWindowsThatWentAway) {
  std::vector<std::string> log;
  auto a = std::make_unique<Receiver>(&log, "a");
  Receiver b(&log, "b");
  ui::post_message(*a, {117, 0, {}});
  ui::post_message(b, {118, 0, {}});
  EXPECT_TRUE(log.empty());
  a.reset();
  EXPECT_EQ(ui::pump_posted_messages(), 1);
  EXPECT_EQ(log, std::vector<std::string>{"b:118"});
  EXPECT_EQ(ui::pump_posted_messages(), 0);
}

TEST(Messages, PostingFromAnotherThreadIsDeliveredOnThePump) {
  std::vector<std::string> log;
  Receiver r(&log, "r");
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) ui::post_message(r, {117, 0, {}});
  });
  t.join();
  EXPECT_EQ(ui::pump_posted_messages(), 100);
}

TEST(Messages, BroadcastReachesLiveRegisteredWindowsInOrderAndToleratesReentry) {
  std::vector<std::string> log;
  Receiver first(&log, "first");
  auto second = std::make_unique<Receiver>(&log, "second");
  Receiver third(&log, "third");
  Receiver unregistered(&log, "none");
  first.register_top_level();
  second->register_top_level();
  third.register_top_level();
  std::unique_ptr<Receiver> late;
  // The first receiver closes the second, opens a new window and sends a
  // message on: all while the broadcast runs.
  first.on_message = [&](const ui::Message& m) {
    if (m.id != 10006) return;
    second.reset();
    late = std::make_unique<Receiver>(&log, "late");
    late->register_top_level();
    ui::send_message(third, {10015, 0, {}});
  };
  ui::broadcast({10006, 0, {}});
  EXPECT_EQ(log, (std::vector<std::string>{"first:10006", "third:10015", "third:10006"}));
  log.clear();
  first.on_message = nullptr;
  ui::broadcast({10019, 0, {}});
  EXPECT_EQ(log, (std::vector<std::string>{"first:10019", "third:10019", "late:10019"}));
  first.unregister_top_level();
  third.unregister_top_level();
  late.reset();
}

class ToolWindow : public ui::Dialog {
 public:
  explicit ToolWindow(bool* deleted) : ui::Dialog(600), deleted_(deleted) {
    quandor::res::DialogTemplate t;
    t.id = 600;
    t.caption = "Tool";
    t.cx = 100;
    t.cy = 50;
    quandor::res::DialogControl ok;
    ok.id = 2;
    ok.kind = "button";
    ok.caption = "Close";
    t.controls.push_back(ok);
    use_template(t);
  }
  ~ToolWindow() override { *deleted_ = true; }
  long OnMessage(const ui::Message& m) override {
    received.push_back(m.id);
    return 0;
  }
  void OnOK() override {}  // Enter keeps the tool open
  void OnCancel() override { DestroyWindow(); }
  void PostNcDestroy() override { delete this; }
  std::vector<unsigned> received;

 private:
  bool* deleted_;
};

TEST(Messages, ModelessToolsJoinTheBroadcastAndDeleteThemselves) {
  bool deleted = false;
  auto* tool = new ToolWindow(&deleted);
  ASSERT_TRUE(tool->Create());
  EXPECT_TRUE(tool->is_open());
  EXPECT_TRUE(tool->visible());
  EXPECT_TRUE(tool->is_top_level_registered());
  ui::broadcast({10000, 0, {}});
  EXPECT_EQ(tool->received, std::vector<unsigned>{10000});
  tool->press_key(ui::Key::Enter);
  EXPECT_TRUE(tool->is_open());
  tool->item(2).user_click();  // Cancel: destroys and deletes itself
  EXPECT_TRUE(deleted);
  ui::broadcast({10001, 0, {}});  // nobody left to receive it
}

}  // namespace

namespace {

// Placements from outside (a stored window-placement record, a message)
// may hold any 32-bit edges: they are clamped into the screen's coordinate
// range before any arithmetic, so sizes and moves never overflow.
TEST(WindowPlacements, ExtremeCoordinatesAreClampedBeforeAnyArithmetic) {
  constexpr int lo = INT_MIN, hi = INT_MAX;
  EXPECT_EQ((ui::Rect{lo, lo, hi, hi}.width()), hi);
  EXPECT_EQ((ui::Rect{hi, hi, lo, lo}.height()), lo);
  EXPECT_EQ((ui::Rect{0, 0, 10, 10}.moved_to(hi, lo)), (ui::Rect{hi, lo, hi, lo + 10}));
  struct Row {
    ui::Rect placement;
    int move_x, move_y;
  };
  const Row rows[] = {
      {{lo, lo, hi, hi}, 10, 20},          // the whole int range
      {{hi, hi, lo, lo}, hi, hi},          // inverted
      {{hi - 5, 0, hi, 100}, lo, lo},
      {{lo, 0, lo + 5, 5}, hi, 0},
      {{-70000, -70000, 70000, 70000}, -1, -1},
      {{0, 0, 640, 480}, hi, lo},          // an ordinary window sent far away
      {{-5000, 7000, -4000, 9000}, -5000, 7000},
  };
  for (const Row& r : rows) {
    ui::Window w;
    w.move_window(r.placement);
    for (int pass = 0; pass < 2; ++pass) {
      const ui::Rect now = w.window_rect();
      EXPECT_GE(now.left, ui::kScreenCoordinateMin);
      EXPECT_GE(now.top, ui::kScreenCoordinateMin);
      EXPECT_LE(now.right, ui::kScreenCoordinateMax);
      EXPECT_LE(now.bottom, ui::kScreenCoordinateMax);
      EXPECT_GE(now.width(), 0);
      EXPECT_GE(now.height(), 0);
      const ui::Rect before = now;
      w.move_to(r.move_x, r.move_y);
      // Moving keeps the size.
      EXPECT_EQ(w.window_rect().width(), before.width());
      EXPECT_EQ(w.window_rect().height(), before.height());
    }
  }
  // Placements inside the range are kept as they are, even off the screen.
  ui::Window w;
  w.move_window({-5000, 7000, -4800, 7100});
  EXPECT_EQ(w.window_rect(), (ui::Rect{-5000, 7000, -4800, 7100}));
  w.move_to(30, 40);
  EXPECT_EQ(w.window_rect(), (ui::Rect{30, 40, 230, 140}));
  // A window moved past the end of the range stops at its end.
  w.move_to(hi, hi);
  EXPECT_EQ(w.window_rect(), (ui::Rect{ui::kScreenCoordinateMax - 200, ui::kScreenCoordinateMax - 100,
                                       ui::kScreenCoordinateMax, ui::kScreenCoordinateMax}));
}

}  // namespace
