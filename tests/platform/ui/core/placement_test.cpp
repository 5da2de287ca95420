// Window placements in the registry's Layout key: the 44-byte record and
// where each kind of window id is restored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/reg/registry.h"
#include "platform/ui/core/placement.h"
#include "platform/ui/core/window.h"

namespace ui = quandor::ui;
namespace reg = quandor::reg;

namespace {

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Runs before and after each test, because the first-run case needs to find no stored record and
  // the next test must not inherit one.
  static void reset() {
    // Run outside CTest, keep the registry inside the build tree all the same.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/placement-manual", 1);
    // The environment variable has to be set before this line, so that the removal acts on the
    // registry tree chosen for tests.
    reg::Key::remove(reg::Hive::CurrentUser, "Software\\Torvane");
  }
};

class Frame : public ui::Window {
 public:
  Frame(const char* title, ui::Rect r) {
    set_title(title);
    rect_ = r;
  }
};

// Writes a record directly, bypassing SaveWindowPlacement, so that restoring is tested by itself.
// Fields other than the rectangle keep their defaults.
void store_placement(const std::string& name, ui::Rect r) {
  reg::Key k;
  ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, ui::kLayoutKey, k), reg::kOk);
  WindowPlacement p;
  p.left = r.left;
  p.top = r.top;
  p.right = r.right;
  p.bottom = r.bottom;
  const auto b = EncodeWindowPlacement(p);
  k.set_binary(name, std::vector<uint8_t>(b.begin(), b.end()));
}

// Reads back what the code under test wrote. A missing value or a record that does not decode
// gives the -999 rectangle, which no test stores, so the caller's comparison fails visibly. EXPECT
// is used because a gtest ASSERT cannot return from a function with a result.
ui::Rect stored_rect(const std::string& name) {
  reg::Key k;
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, ui::kLayoutKey, k), reg::kOk);
  auto bytes = k.get_binary(name);
  WindowPlacement p;
  if (!bytes || !DecodeWindowPlacement(bytes->data(), bytes->size(), p)) return {-999, -999, -999, -999};
  return {p.left, p.top, p.right, p.bottom};
}

TEST(WindowPlacementRecord, IsFortyFourLittleEndianBytes) {
  WindowPlacement p;
  p.flags = 2;
  p.show_command = 3;
  p.left = -10;
  p.top = 20;
  p.right = 300;
  // Four different bytes make the order visible: the low byte 04 lands at offset 40 and the high
  // byte 01 at 43, the last of the record.
  p.bottom = 0x01020304;
  const auto bytes = EncodeWindowPlacement(p);
  EXPECT_EQ(bytes[0], 44);
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[8], 3);
  EXPECT_EQ(bytes[12], 0xFF);  // minimised x = -1
  EXPECT_EQ(bytes[28], 0xF6);  // -10
  EXPECT_EQ(bytes[31], 0xFF);
  EXPECT_EQ(bytes[40], 0x04);
  EXPECT_EQ(bytes[43], 0x01);
  WindowPlacement back;
  ASSERT_TRUE(DecodeWindowPlacement(bytes.data(), bytes.size(), back));
  EXPECT_EQ(back.left, -10);
  EXPECT_EQ(back.bottom, 0x01020304);
  // The length must match exactly: one byte less or more is refused, and so is a null pointer with
  // the right length.
  EXPECT_FALSE(DecodeWindowPlacement(bytes.data(), 43, back));
  EXPECT_FALSE(DecodeWindowPlacement(bytes.data(), 45, back));
  EXPECT_FALSE(DecodeWindowPlacement(nullptr, 44, back));
}

TEST_F(PlacementTest, PlacementsByWindowId) {
  Frame main_frame("Quandor", {0, 0, 640, 480});
  RestoreWindowPlacement(&main_frame, kPlacementMainFrame);  // first run: written
  EXPECT_EQ(stored_rect("Main Frame"), (ui::Rect{0, 0, 640, 480}));
  store_placement("Main Frame", {10, 20, 810, 620});
  RestoreWindowPlacement(&main_frame, kPlacementMainFrame);
  EXPECT_EQ(main_frame.window_rect(), (ui::Rect{10, 20, 810, 620}));  // moved and sized

  // A view: the value is named by the view's title, the parent frame moves.
  Frame child("child", {0, 0, 100, 100});
  Frame view("Top view", {1, 1, 99, 99});
  view.set_parent(&child);
  store_placement("Top view", {50, 60, 350, 260});
  RestoreWindowPlacement(&view, kPlacementView);
  EXPECT_EQ(child.window_rect(), (ui::Rect{50, 60, 350, 260}));
  EXPECT_EQ(view.window_rect(), (ui::Rect{1, 1, 99, 99}));
  // Two views with the same title share the value.
  Frame child2("child2", {5, 5, 10, 10});
  Frame view2("Top view", {});
  view2.set_parent(&child2);
  RestoreWindowPlacement(&view2, kPlacementView);
  EXPECT_EQ(child2.window_rect(), (ui::Rect{50, 60, 350, 260}));

  // A dialog id: moved, never resized, even to a place off the screen.
  Frame dialog("Some dialog", {0, 0, 200, 100});
  store_placement("197", {-5000, 7000, -4000, 9000});
  RestoreWindowPlacement(&dialog, 197);
  // The stored size of 1000 x 2000 is ignored. The corner moves to (-5000, 7000) and the dialog's
  // own 200 x 100 gives right -4800 and bottom 7100.
  EXPECT_EQ(dialog.window_rect(), (ui::Rect{-5000, 7000, -4800, 7100}));
  // A caption-named window.
  Frame tool("Legend", {0, 0, 30, 30});
  // Id 0 takes the value name from the caption. Nothing is stored under it yet, so restoring
  // writes the current rectangle.
  RestoreWindowPlacement(&tool, 0);
  EXPECT_EQ(stored_rect("Legend"), (ui::Rect{0, 0, 30, 30}));
  tool.move_to(7, 8);
  SaveWindowPlacement(&tool, 0);
  EXPECT_EQ(stored_rect("Legend"), (ui::Rect{7, 8, 37, 38}));
  // A null window must simply return; the test passes by getting past this call.
  RestoreWindowPlacement(nullptr, 5);
}

TEST_F(PlacementTest, MalformedPlacementsAreReplacedByTheCurrentOne) {
  // Each size differs from 44, with 43 and 45 as the nearest misses. The window must stay where it
  // is and its rectangle must replace the bad bytes.
  for (size_t size : {0, 8, 43, 45, 100}) {
    reg::Key k;
    ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, ui::kLayoutKey, k), reg::kOk);
    k.set_binary("233", std::vector<uint8_t>(size, 0x7F));
    Frame w("w", {3, 4, 13, 14});
    RestoreWindowPlacement(&w, 233);
    EXPECT_EQ(w.window_rect(), (ui::Rect{3, 4, 13, 14})) << size;
    EXPECT_EQ(stored_rect("233"), (ui::Rect{3, 4, 13, 14})) << size;
  }
}

}  // namespace
