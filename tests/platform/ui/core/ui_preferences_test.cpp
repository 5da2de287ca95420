// Preferences in the registry, window placements and the preferences
// dialog driven headless.
#include <gtest/gtest.h>

#include "app/dialog_helpers.h"
#include "app/preferences.h"
#include "platform/hooks/hooks.h"
#include "platform/reg/registry.h"
#include "platform/ui/core/backend.h"
#include "tests/platform/ui/core/ui_test_support.h"

namespace ui = quandor::ui;
namespace reg = quandor::reg;

namespace {

// A helper that returns a value cannot use ASSERT, so a failed open is only recorded here, with
// the path, and the caller goes on with the key as it stands.
reg::Key key_of(const char* path) {
  reg::Key k;
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, path, k), reg::kOk) << path;
  return k;
}

// Lowest byte first, the form the binary values are compared in: 0x02FFFF00 becomes 00 FF FF 02.
std::vector<uint8_t> le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Each test starts with the stored keys removed, the globals at their defaults and no hooks set.
// The recorded message boxes are cleared as well, because the precision test expects to find
// exactly one. TearDown drops the hooks again, since tests fill them with lambdas that refer to
// their own local variables.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::load_bundle();
    ui_test::reset_registry_and_preferences();
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
    quandor::hooks::install(nullptr);
    quandor::hooks::headless().boxes.clear();
    view_settings_hooks() = {};
  }
  void TearDown() override {
    ui_test::reset_registry_and_preferences();
    view_settings_hooks() = {};
  }
};

// With nothing stored, loading has to write the defaults as well as use them. The count of 11
// catches a value too many, and the loop catches a missing one, a wrong type or wrong data.
TEST_F(PreferencesTest, FirstRunWritesEveryStoredDefault) {
  LoadPreferences();
  reg::Key k = key_of(kPreferencesKey);
  struct Expected {
    const char* name;
    reg::Type type;
    uint32_t value;
  };
  const Expected all[] = {
      {"View Axis", reg::Type::Dword, 1},          {"Cueing Front Scale", reg::Type::Dword, 0},
      {"Cueing Back Scale", reg::Type::Dword, 100}, {"Graphics Caching", reg::Type::Dword, 0},
      {"Backing Store", reg::Type::Dword, 1},      {"Lighting", reg::Type::Dword, 0},
      {"Front Viewing Plane", reg::Type::Dword, 0}, {"Precision", reg::Type::Dword, 6},
      {"Background Color", reg::Type::Binary, 0},  {"Sketch Color", reg::Type::Binary, 0x02FFFF00},
      {"Cueing Color", reg::Type::Binary, 0},
  };
  std::vector<std::string> names;
  ASSERT_EQ(k.value_names(names), reg::kOk);
  EXPECT_EQ(names.size(), 11u);
  for (const Expected& e : all) {
    reg::Value v;
    ASSERT_EQ(k.query(e.name, v), reg::kOk) << e.name;
    EXPECT_EQ(v.type, e.type) << e.name;
    // Comparing raw bytes lets the dword and the binary values share one check.
    EXPECT_EQ(v.data, le32(e.value)) << e.name;
  }
}

TEST_F(PreferencesTest, StoredValuesAreReadWhateverTheirTypeAndOversizedOnesRewritten) {
  reg::Key k;
  ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, kPreferencesKey, k), reg::kOk);
  k.set_dword("Precision", 3);
  k.set_binary("Lighting", le32(1));                   // a DWORD stored as binary
  // Eight bytes stand where four are wanted. The first four hold 1, which is what the global gets,
  // and afterwards the value reads back as a plain dword.
  k.set_binary("View Axis", {1, 0, 0, 0, 9, 9, 9, 9});  // too long: rewritten
  k.set_dword("Sketch Color", 0x020000FF);
  LoadPreferences();
  EXPECT_EQ(g_precision, 3);
  EXPECT_EQ(g_lighting, 1);
  EXPECT_EQ(g_viewAxis, 1);
  EXPECT_EQ(g_sketchColor, 0x020000FF);
  EXPECT_EQ(*k.get_dword("View Axis"), 1u);
  char buffer[64];
  FormatFloat(2.5f, buffer);
  EXPECT_STREQ(buffer, "2.5");
  // g_precision was loaded as 3 above, so a third is cut to three decimals, while 2.5 gets no
  // trailing zeros.
  FormatFloat(1.0f / 3.0f, buffer);
  EXPECT_STREQ(buffer, "0.333");
}

// One global of each storage form is changed from its default: the scale comes back as a dword,
// the color as four binary bytes.
TEST_F(PreferencesTest, SaveWritesTheGlobals) {
  g_cueingBackScale = 80;
  g_cueingColor = 0x02102030;
  SavePreferences();
  reg::Key k = key_of(kPreferencesKey);
  EXPECT_EQ(*k.get_dword("Cueing Back Scale"), 80u);
  EXPECT_EQ(*k.get_binary("Cueing Color"), le32(0x02102030));
}

// The record is a row of 32-bit fields, starting with its own length, 44. The edges begin at byte
// 28 with left and end at byte 40 with bottom. Left is -10, or 0xFFFFFFF6, so byte 28 is F6 and
// byte 31 is FF; bottom 0x01020304 puts 04 at byte 40 and 01 at byte 43.
TEST(WindowPlacementRecord, IsFortyFourLittleEndianBytes) {
  WindowPlacement p;
  p.flags = 2;
  p.show_command = 3;
  p.left = -10;
  p.top = 20;
  p.right = 300;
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
  // Only the exact length is decoded: one byte less, one byte more and a null pointer are all
  // refused.
  EXPECT_FALSE(DecodeWindowPlacement(bytes.data(), 43, back));
  EXPECT_FALSE(DecodeWindowPlacement(bytes.data(), 45, back));
  EXPECT_FALSE(DecodeWindowPlacement(nullptr, 44, back));
}

// Sets rect_ directly, so a window can start with a known title and place without going through a
// move.
class Frame : public ui::Window {
 public:
  Frame(const char* title, ui::Rect r) {
    set_title(title);
    rect_ = r;
  }
};

// Plants a record as an earlier session would have left it. Only the edges are set; the other
// fields keep the defaults of WindowPlacement. The ASSERT leaves this helper alone, not the test
// that called it.
void store_placement(const std::string& name, ui::Rect r) {
  reg::Key k;
  ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, kLayoutKey, k), reg::kOk);
  WindowPlacement p;
  p.left = r.left;
  p.top = r.top;
  p.right = r.right;
  p.bottom = r.bottom;
  const auto b = EncodeWindowPlacement(p);
  k.set_binary(name, std::vector<uint8_t>(b.begin(), b.end()));
}

ui::Rect stored_rect(const std::string& name, const char* key = kLayoutKey) {
  reg::Key k = key_of(key);
  auto bytes = k.get_binary(name);
  WindowPlacement p;
  // Four edges of -999 stand for a value that is absent or does not decode, so a comparison with
  // real edges fails visibly.
  if (!bytes || !DecodeWindowPlacement(bytes->data(), bytes->size(), p)) return {-999, -999, -999, -999};
  return {p.left, p.top, p.right, p.bottom};
}

TEST_F(PreferencesTest, PlacementsByWindowId) {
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
  // The id for views makes the title "Top view" the value name. The stored rectangle goes to the
  // parent, and the view keeps its own.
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
  // The value is named by the decimal id. The stored rectangle is 1000 by 2000, but the dialog
  // stays 200 by 100, so its right edge is -5000 + 200 = -4800 and its bottom 7000 + 100 = 7100.
  store_placement("197", {-5000, 7000, -4000, 9000});
  RestoreWindowPlacement(&dialog, 197);
  EXPECT_EQ(dialog.window_rect(), (ui::Rect{-5000, 7000, -4800, 7100}));
  // A caption-named window.
  Frame tool("Legend", {0, 0, 30, 30});
  // Id 0 makes the caption the value name. Nothing is stored under it yet, so the restore writes
  // the present rectangle.
  RestoreWindowPlacement(&tool, 0);
  EXPECT_EQ(stored_rect("Legend"), (ui::Rect{0, 0, 30, 30}));
  tool.move_to(7, 8);
  SaveWindowPlacement(&tool, 0);
  // The 30 by 30 window moved to 7, 8 ends at 37, 38.
  EXPECT_EQ(stored_rect("Legend"), (ui::Rect{7, 8, 37, 38}));
  // A null window must be accepted; getting past this call is the whole check.
  RestoreWindowPlacement(nullptr, 5);
}

TEST_F(PreferencesTest, MalformedPlacementsAreReplacedByTheCurrentOne) {
  // None of these sizes is 44, so no record decodes. The window must stay where it is, and its
  // rectangle must replace the bad record; otherwise stored_rect would still give the -999 mark.
  for (size_t size : {0, 8, 43, 45, 100}) {
    reg::Key k;
    ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, kLayoutKey, k), reg::kOk);
    k.set_binary("233", std::vector<uint8_t>(size, 0x7F));
    Frame w("w", {3, 4, 13, 14});
    RestoreWindowPlacement(&w, 233);
    EXPECT_EQ(w.window_rect(), (ui::Rect{3, 4, 13, 14})) << size;
    EXPECT_EQ(stored_rect("233"), (ui::Rect{3, 4, 13, 14})) << size;
  }
}

TEST_F(PreferencesTest, ToolbarStylesAndPositions) {
  Frame bar("Utility", {0, 0, 200, 30});
  bar.set_style(0x100);
  // The first call finds nothing stored: it writes and returns the default but leaves the bar's
  // own style at 0x100. Only the second call, which finds the value, changes the bar.
  EXPECT_EQ(LoadToolbarStyle(&bar, 4), 0x40004F30u);  // missing: default written
  EXPECT_EQ(bar.style(), 0x100u);
  EXPECT_EQ(*key_of(kToolbarsKey).get_dword("Utility Bar"), 0x40004F30u);
  EXPECT_EQ(LoadToolbarStyle(&bar, 4), 0x40004F30u);  // present: or-ed in
  EXPECT_EQ(bar.style(), 0x40004F30u | 0x100u);
  // Without a window the default for the bar number still comes back; number 5 has none and gives
  // 0.
  EXPECT_EQ(LoadToolbarStyle(nullptr, 1), 0x50002F30u);
  EXPECT_EQ(LoadToolbarStyle(nullptr, 2), 0x50004F30u);
  EXPECT_EQ(LoadToolbarStyle(nullptr, 5), 0u);
  uint32_t style = 0;
  bar.move_to(40, 50);
  // Saving hands the bar's style back through the second argument and stores the position under a
  // name of its own: 200 by 30 at 40, 50 ends at 240, 80.
  SaveToolbarState(&bar, style, 4);
  EXPECT_EQ(style, bar.style());
  EXPECT_EQ(stored_rect("Utility Bar Position", kToolbarsKey), (ui::Rect{40, 50, 240, 80}));
  Frame other("Utility", {0, 0, 10, 10});
  // A toolbar takes the stored size too, unlike a dialog: this one grows from 10 by 10 to 200 by
  // 30.
  RestoreToolbarPosition(&other, 4);
  EXPECT_EQ(other.window_rect(), (ui::Rect{40, 50, 240, 80}));
  Frame fresh("Graphics", {1, 2, 3, 4});
  RestoreToolbarPosition(&fresh, 3);
  EXPECT_EQ(stored_rect("Graphics Bar Position", kToolbarsKey), (ui::Rect{1, 2, 3, 4}));
}

// Changes most settings in one visit and checks three results: the stored values, the globals, and
// the order in which the view hooks run.
TEST_F(PreferencesTest, DialogOkStoresTheChangedValues) {
  int calls = 0;
  std::vector<std::string> order;
  auto& h = view_settings_hooks();
  h.FreeBackingBitmaps = [&] { order.push_back("free"); };
  h.CreateBackingBitmaps = [&] { order.push_back("create"); };
  h.UpdateLightingAll = [&] { order.push_back("lighting"); };
  h.UpdateDepthCueingAll = [&] { order.push_back("cueing"); };
  h.UpdateBackgroundAll = [&] { order.push_back("background"); };
  h.ResetStandardViewsAll = [&] { order.push_back("standard"); };
  h.RedrawAll = [&] { order.push_back("redraw"); };
  // Changes the word only when the point lies on the swatch it is given, so the count shows that a
  // single press picked one color even if several swatches are tried.
  color_word_picker() = [&](int x, int y, ui::Control* swatch, int32_t& word) {
    if (swatch && IsPointInWindowRect(x, y, swatch)) {
      ++calls;
      word = 0x02336699;
    }
  };
  CPreferencesDlg dlg;
  const int result = ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    EXPECT_EQ(d.GetDlgItemText(1197), "6");
    EXPECT_EQ(d.IsDlgButtonChecked(1328), 1);
    EXPECT_EQ(d.IsDlgButtonChecked(1002), 1);
    // The cueing controls stay disabled until 1001 is clicked below, which has to come before the
    // scrolling.
    EXPECT_FALSE(d.item(1006).enabled());  // cueing off at start
    EXPECT_FALSE(d.item(1399).enabled());
    ASSERT_TRUE(d.item(1005).fill());
    EXPECT_EQ(*d.item(1011).fill(), 0x02FFFF00);
    d.item(1000).user_click();  // graphics caching on
    d.item(1012).user_click();  // backing store off
    d.item(1003).user_click();  // two-sided lighting
    d.item(1010).user_click();  // alternate viewing plane
    d.item(1328).user_click();  // no axis
    d.item(1001).user_click();  // depth cueing on
    EXPECT_TRUE(d.item(1006).enabled());
    EXPECT_TRUE(d.item(1401).enabled());
    d.item(1008).user_scroll(ui::kSbPageUp, 0);  // back scale 100 -> 90
    EXPECT_EQ(d.GetDlgItemText(1009), "90");
    // Tracking the thumb takes the given position as it is, whereas the page step above moved the
    // scale by 10.
    d.item(1006).user_scroll(ui::kSbThumbTrack, 15);
    EXPECT_EQ(d.GetDlgItemText(1007), "15");
    d.item(1197).user_type("3");
    // Moving the focus away makes the edit validate what was typed; 3 lies within 0 to 18 and
    // passes.
    d.set_focus(1007);
    const ui::Rect swatch = d.item(1005).rect();
    // Two units in from the corner puts the press inside the swatch, as the picker above requires.
    d.OnLButtonDown({swatch.left + 2, swatch.top + 2});
    EXPECT_EQ(*d.item(1005).fill(), 0x02336699);
    d.press_key(ui::Key::Enter);
  });
  // The picker refers to the local call count, and the fixture does not clear it, so it has to be
  // dropped before this test ends.
  color_word_picker() = nullptr;
  EXPECT_EQ(result, ui::kIdOk);
  EXPECT_EQ(calls, 1);
  reg::Key k = key_of(kPreferencesKey);
  EXPECT_EQ(*k.get_dword("Graphics Caching"), 1u);
  EXPECT_EQ(*k.get_dword("Backing Store"), 0u);
  EXPECT_EQ(*k.get_dword("Lighting"), 1u);
  EXPECT_EQ(*k.get_dword("Front Viewing Plane"), 1u);
  EXPECT_EQ(*k.get_dword("View Axis"), 0u);
  EXPECT_EQ(*k.get_dword("Cueing Back Scale"), 90u);
  EXPECT_EQ(*k.get_dword("Cueing Front Scale"), 15u);
  EXPECT_EQ(*k.get_dword("Precision"), 3u);
  EXPECT_EQ(*k.get_binary("Background Color"), le32(0x02336699));
  EXPECT_EQ(g_depthCueing, 1);
  EXPECT_FALSE(key_of(kPreferencesKey).get_dword("Depth Cueing"));  // never stored
  EXPECT_EQ(g_precision, 3);
  // Switching the backing store off frees the bitmaps and creates none. The redraw comes last,
  // after the updates it has to show.
  EXPECT_EQ(order, (std::vector<std::string>{"free", "lighting", "cueing", "background", "standard", "redraw"}));
  // Closing with OK stores the dialog's placement too, under its id.
  EXPECT_NE(stored_rect("197").left, -999);
}

TEST_F(PreferencesTest, PrecisionOutOfRangeKeepsTheDialogOpenOnTheEdit) {
  CPreferencesDlg dlg;
  ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    d.item(1197).user_type("25");
    // The 25 is caught as the focus leaves, not on OK: one message box appears and the focus
    // returns to the edit.
    d.set_focus(1000);  // leaving the edit validates
    auto& boxes = quandor::hooks::headless().boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer between 0 and 18.");
    EXPECT_EQ(d.focus()->id(), 1197);
    // The bad number is still in the edit, so OK neither closes the dialog nor sets a result.
    // Cancel is the way out.
    d.item(1).user_click();
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(d.result(), 0);
    d.item(2).user_click();
  });
  EXPECT_EQ(dlg.result(), ui::kIdCancel);
  EXPECT_EQ(g_precision, 6);
  // This test never loads the preferences itself, so the default found here was written while the
  // dialog ran.
  EXPECT_EQ(*key_of(kPreferencesKey).get_dword("Precision"), 6u);
}

TEST_F(PreferencesTest, CancelSavesThePlacementButNoPreference) {
  LoadPreferences();
  // Right and bottom lie before left and top, so the dialog can use only the corner 300, 200 and
  // must keep its own size.
  store_placement("197", {300, 200, 1, 1});  // a bogus size is never applied
  CPreferencesDlg dlg;
  ui::Rect size_at_open;
  ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    const ui::Rect r = d.window_rect();
    size_at_open = r;
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_GT(r.width(), 100);
    d.item(1000).user_click();
    // The move makes the saved corner differ from the restored one; otherwise the check below
    // could not tell a new record from the old.
    d.move_to(320, 240);
    d.press_key(ui::Key::Escape);
  });
  EXPECT_EQ(dlg.result(), ui::kIdCancel);
  EXPECT_EQ(*key_of(kPreferencesKey).get_dword("Graphics Caching"), 0u);
  EXPECT_EQ(g_graphicsCaching, 0);
  // The right and bottom edges come from the size noted at opening, which shows that the record
  // with the bogus size was replaced.
  EXPECT_EQ(stored_rect("197"), (ui::Rect{320, 240, 320 + size_at_open.width(), 240 + size_at_open.height()}));
  // The next opening comes back there.
  CPreferencesDlg again;
  ui_test::run_modal(again, [&](ui::Dialog& d) {
    EXPECT_EQ(d.window_rect().left, 320);
    EXPECT_EQ(d.window_rect().width(), size_at_open.width());
    d.press_key(ui::Key::Escape);
  });
}

TEST_F(PreferencesTest, BackingStoreChangesOnlyWhenSwitched) {
  std::vector<std::string> order;
  view_settings_hooks().FreeBackingBitmaps = [&] { order.push_back("free"); };
  view_settings_hooks().CreateBackingBitmaps = [&] { order.push_back("create"); };
  // The first visit switches the store off and frees, the second switches it on and creates, and
  // the third changes nothing and calls neither. Each visit uses a new dialog, so the setting has
  // to carry over outside it.
  for (int visit = 0; visit < 3; ++visit) {
    CPreferencesDlg dlg;
    ui_test::run_modal(dlg, [&](ui::Dialog& d) {
      if (visit < 2) d.item(1012).user_click();
      d.press_key(ui::Key::Enter);
    });
  }
  EXPECT_EQ(order, (std::vector<std::string>{"free", "create"}));
}

}  // namespace
