// Preferences in the registry, window placements and the preferences
// dialog driven headless.
#include <gtest/gtest.h>

#include "dialog_kit/dialog_helpers.h"
#include "app/preferences.h"
#include "shading/ui/color_pick_dialog.h"
#include "platform/gl/view_surface.h"
#include "views/ogl_view.h"
#include "display/graphics_cache.h"
#include "views/view_settings.h"
#include "platform/hooks/hooks.h"
#include "platform/reg/registry.h"
#include "platform/ui/core/backend.h"
#include "tests/dialog_kit/dialog_test_support.h"

namespace ui = quandor::ui;
namespace reg = quandor::reg;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// open the caller gets an unopened key, and its own checks have to cope with that.
reg::Key key_of(const char* path) {
  reg::Key k;
  EXPECT_EQ(reg::Key::open(reg::Hive::CurrentUser, path, k), reg::kOk) << path;
  return k;
}

// Gives the four bytes lowest first, whatever the host's byte order: 0x02FFFF00 becomes 00 FF FF
// 02. Colours are stored in the registry in this form.
std::vector<uint8_t> le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Runs the dialogs without a window. Settings, registry, backend and hooks are shared by the whole
// process, so they are put back before each test, and the first of them again afterwards.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::load_bundle({"dialogs_shaders.qrs"});  // the colour chooser's template
    ui_test::reset_registry_and_preferences();
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
    // Null takes out hooks an earlier test installed; messages then collect in headless().boxes,
    // which is emptied next so that tests can count them.
    quandor::hooks::install(nullptr);
    quandor::hooks::headless().boxes.clear();
  }
  void TearDown() override { ui_test::reset_registry_and_preferences(); }
};

// Loading from an empty registry also writes the defaults back: eight numbers as DWORD and three
// colours as four binary bytes. The count of 11 catches an additional value that the table does
// not list.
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
    EXPECT_EQ(v.data, le32(e.value)) << e.name;
  }
}

TEST_F(PreferencesTest, StoredValuesAreReadWhateverTheirTypeAndOversizedOnesRewritten) {
  reg::Key k;
  ASSERT_EQ(reg::Key::create(reg::Hive::CurrentUser, kPreferencesKey, k), reg::kOk);
  k.set_dword("Precision", 3);
  // Four binary bytes are accepted as a number, so 01 00 00 00 reads as 1. The eight bytes of the
  // next value are too many for one and get replaced by a proper DWORD.
  k.set_binary("Lighting", le32(1));                   // a DWORD stored as binary
  k.set_binary("View Axis", {1, 0, 0, 0, 9, 9, 9, 9});  // too long: rewritten
  k.set_dword("Sketch Color", 0x020000FF);
  LoadPreferences();
  EXPECT_EQ(g_precision, 3);
  EXPECT_EQ(g_viewSettings.lighting, 1);
  EXPECT_EQ(g_viewSettings.view_axis, 1);
  EXPECT_EQ(g_viewSettings.sketch_color, 0x020000FF);
  EXPECT_EQ(*k.get_dword("View Axis"), 1u);
  char buffer[64];
  // Formatting follows g_precision, which the load above set to 3. One third becomes 0.333, while
  // 2.5 gets no padding zeros.
  FormatFloat(2.5f, buffer);
  EXPECT_STREQ(buffer, "2.5");
  FormatFloat(1.0f / 3.0f, buffer);
  EXPECT_STREQ(buffer, "0.333");
}

TEST_F(PreferencesTest, SaveWritesTheGlobals) {
  g_viewSettings.cueing_back_scale = 80;
  g_viewSettings.cueing_color = 0x02102030;
  SavePreferences();
  reg::Key k = key_of(kPreferencesKey);
  EXPECT_EQ(*k.get_dword("Cueing Back Scale"), 80u);
  EXPECT_EQ(*k.get_binary("Cueing Color"), le32(0x02102030));
}

// A bare window with a title and a rectangle, enough for the toolbar functions to work on without
// building a real toolbar.
class Frame : public ui::Window {
 public:
  Frame(const char* title, ui::Rect r) {
    set_title(title);
    rect_ = r;
  }
};

// Goes through the same encoding that the loading side decodes. Just the rectangle is set; the
// other members keep what WindowPlacement starts with.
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

// A missing or undecodable value comes back as a rectangle of -999, which no test stores, so a
// caller can tell it from a real placement. Toolbar positions live under another key, hence the
// second parameter.
ui::Rect stored_rect(const std::string& name, const char* key = kLayoutKey) {
  reg::Key k = key_of(key);
  auto bytes = k.get_binary(name);
  WindowPlacement p;
  if (!bytes || !DecodeWindowPlacement(bytes->data(), bytes->size(), p)) return {-999, -999, -999, -999};
  return {p.left, p.top, p.right, p.bottom};
}

// The first load finds nothing, writes the default and leaves the bar's own style at 0x100. The
// second finds the value and merges it into the bar; bit 0x100 is already part of 0x4F30, so the
// result equals the stored style.
TEST_F(PreferencesTest, ToolbarStylesAndPositions) {
  Frame bar("Utility", {0, 0, 200, 30});
  bar.set_style(0x100);
  EXPECT_EQ(LoadToolbarStyle(&bar, 4), 0x40004F30u);  // missing: default written
  EXPECT_EQ(bar.style(), 0x100u);
  EXPECT_EQ(*key_of(kToolbarsKey).get_dword("Utility Bar"), 0x40004F30u);
  EXPECT_EQ(LoadToolbarStyle(&bar, 4), 0x40004F30u);  // present: or-ed in
  EXPECT_EQ(bar.style(), 0x40004F30u | 0x100u);
  // Without a window the style is still looked up and returned. The number selects the default,
  // and 5, which has none, gives 0.
  EXPECT_EQ(LoadToolbarStyle(nullptr, 1), 0x50002F30u);
  EXPECT_EQ(LoadToolbarStyle(nullptr, 2), 0x50004F30u);
  EXPECT_EQ(LoadToolbarStyle(nullptr, 5), 0u);
  uint32_t style = 0;
  bar.move_to(40, 50);
  SaveToolbarState(&bar, style, 4);
  EXPECT_EQ(style, bar.style());
  // The bar is 200 by 30, so moving it to 40, 50 puts the right and bottom edges at 240 and 80.
  EXPECT_EQ(stored_rect("Utility Bar Position", kToolbarsKey), (ui::Rect{40, 50, 240, 80}));
  Frame other("Utility", {0, 0, 10, 10});
  // A toolbar takes its stored size along with its position: this one starts at 10 by 10 and ends
  // at 200 by 30.
  RestoreToolbarPosition(&other, 4);
  EXPECT_EQ(other.window_rect(), (ui::Rect{40, 50, 240, 80}));
  Frame fresh("Graphics", {1, 2, 3, 4});
  // With no stored position the bar stays put and its current rectangle is written as the first
  // entry.
  RestoreToolbarPosition(&fresh, 3);
  EXPECT_EQ(stored_rect("Graphics Bar Position", kToolbarsKey), (ui::Rect{1, 2, 3, 4}));
}

// Changes settings through the controls, confirms with Enter and follows the values to the
// registry, the globals and an open view. The view's part is left out where no OpenGL surface can
// be made; the rest runs regardless.
TEST_F(PreferencesTest, DialogOkStoresTheChangedValues) {
  // An open view, headless, that the changed settings reach (when the
  // machine has a headless OpenGL).
  auto surface = quandor::gl::make_headless_surface(64, 48);
  // Declared after the surface so that it is destroyed first, as it is handed a raw pointer to it.
  std::unique_ptr<COglView> view;
  int renders = 0;
  if (surface) {
    view = std::make_unique<COglView>();
    view->Init(nullptr, surface.get());
    g_viewSettings.backing_store = 1;
    ASSERT_EQ(view->CreateBackingBitmap(), 28433);
    // Remembered before the dialog opens, so that a higher count afterwards shows the dialog asked
    // for a render.
    renders = view->render_requests;
  }
  int choosers = 0;
  int32_t picked = 0;
  CPreferencesDlg dlg;
  // The callback runs for every modal dialog, including the chooser that opens inside the swatch
  // click below. It therefore asks which dialog it was given before touching any control.
  const int result = ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    // The colour chooser a swatch click opens: a colour of its own.
    if (d.template_id() == CColorPickDlg::IDD) {
      ++choosers;
      d.item(CColorPickDlg::kRedBar).user_scroll(ui::kSbThumbPosition, 0x33);
      d.item(CColorPickDlg::kGreenBar).user_scroll(ui::kSbThumbPosition, 0x66);
      d.item(CColorPickDlg::kBlueBar).user_scroll(ui::kSbThumbPosition, 0x99);
      // Closing the chooser here lets the outer call, still waiting in OnLButtonDown, carry on.
      d.item(ui::kIdOk).user_click();
      return;
    }
    EXPECT_EQ(d.GetDlgItemText(1197), "6");
    EXPECT_EQ(d.IsDlgButtonChecked(1328), 1);
    EXPECT_EQ(d.IsDlgButtonChecked(1002), 1);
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
    d.item(1006).user_scroll(ui::kSbThumbTrack, 15);
    EXPECT_EQ(d.GetDlgItemText(1007), "15");
    d.item(1197).user_type("3");
    // Leaving the precision edit validates it; 3 is in range, so the focus may move on.
    d.set_focus(1007);
    const ui::Rect swatch = d.item(1005).rect();
    // The dialog itself handles clicks on a swatch, so the point is given in its coordinates, two
    // units inside the rectangle. The call returns once the chooser has closed, which is why the
    // count and the new fill can be checked straight away.
    d.OnLButtonDown({swatch.left + 2, swatch.top + 2});
    EXPECT_EQ(choosers, 1);
    picked = *d.item(1005).fill();
    EXPECT_NE(picked, 0);
    d.press_key(ui::Key::Enter);
  });
  EXPECT_EQ(result, ui::kIdOk);
  reg::Key k = key_of(kPreferencesKey);
  EXPECT_EQ(*k.get_dword("Graphics Caching"), 1u);
  EXPECT_EQ(*k.get_dword("Backing Store"), 0u);
  EXPECT_EQ(*k.get_dword("Lighting"), 1u);
  EXPECT_EQ(*k.get_dword("Front Viewing Plane"), 1u);
  EXPECT_EQ(*k.get_dword("View Axis"), 0u);
  EXPECT_EQ(*k.get_dword("Cueing Back Scale"), 90u);
  EXPECT_EQ(*k.get_dword("Cueing Front Scale"), 15u);
  EXPECT_EQ(*k.get_dword("Precision"), 3u);
  // The fill of swatch 1005 is stored unchanged as the background colour, its four bytes lowest
  // first.
  EXPECT_EQ(*k.get_binary("Background Color"), le32(static_cast<uint32_t>(picked)));
  EXPECT_EQ(g_viewSettings.depth_cueing, 1);
  EXPECT_FALSE(key_of(kPreferencesKey).get_dword("Depth Cueing"));  // never stored
  EXPECT_EQ(g_precision, 3);
  // The views took the new settings: the backing image freed (the backing
  // store was switched off), the background taken, every view rendered.
  if (view) {
    EXPECT_TRUE(view->backing_image().empty());
    EXPECT_EQ(view->background_color, static_cast<uint32_t>(picked));
    EXPECT_GT(view->render_requests, renders);
  }
  // A left edge of -999 would mean that closing with OK stored no placement.
  EXPECT_NE(stored_rect("197").left, -999);
}

// 25 is refused twice: when the focus leaves the edit, and again when OK is clicked. The result
// stays 0 while the dialog is open, and Cancel closes it with the bad text still there, leaving
// the precision at 6.
TEST_F(PreferencesTest, PrecisionOutOfRangeKeepsTheDialogOpenOnTheEdit) {
  CPreferencesDlg dlg;
  ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    d.item(1197).user_type("25");
    d.set_focus(1000);  // leaving the edit validates
    // Bound to the live list, so it shows the message added by the focus change just before.
    auto& boxes = quandor::hooks::headless().boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer between 0 and 18.");
    EXPECT_EQ(d.focus()->id(), 1197);
    d.item(1).user_click();
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(d.result(), 0);
    d.item(2).user_click();
  });
  EXPECT_EQ(dlg.result(), ui::kIdCancel);
  EXPECT_EQ(g_precision, 6);
  EXPECT_EQ(*key_of(kPreferencesKey).get_dword("Precision"), 6u);
}

TEST_F(PreferencesTest, CancelSavesThePlacementButNoPreference) {
  LoadPreferences();
  // The right and bottom edges lie before the left and top ones. The dialog takes the corner 300,
  // 200 from it and keeps the size of its template.
  store_placement("197", {300, 200, 1, 1});  // a bogus size is never applied
  CPreferencesDlg dlg;
  ui::Rect size_at_open;
  ui_test::run_modal(dlg, [&](ui::Dialog& d) {
    const ui::Rect r = d.window_rect();
    size_at_open = r;
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_GT(r.width(), 100);
    // Makes a change for Cancel to discard; the registry and the global must both still hold 0
    // afterwards.
    d.item(1000).user_click();
    d.move_to(320, 240);
    d.press_key(ui::Key::Escape);
  });
  EXPECT_EQ(dlg.result(), ui::kIdCancel);
  EXPECT_EQ(*key_of(kPreferencesKey).get_dword("Graphics Caching"), 0u);
  EXPECT_EQ(g_graphicsCaching, 0);
  // The placement saved on Cancel holds the corner moved to and the dialog's real size, so the
  // bogus edges are gone from the registry.
  EXPECT_EQ(stored_rect("197"), (ui::Rect{320, 240, 320 + size_at_open.width(), 240 + size_at_open.height()}));
  // The next opening comes back there.
  CPreferencesDlg again;
  ui_test::run_modal(again, [&](ui::Dialog& d) {
    EXPECT_EQ(d.window_rect().left, 320);
    EXPECT_EQ(d.window_rect().width(), size_at_open.width());
    d.press_key(ui::Key::Escape);
  });
}

// The views' side (backing images only when switched) is tested with the
// views (tests/views/views_test.cpp); here the dialog hands every visit's
// setting over.
TEST_F(PreferencesTest, BackingStoreFollowsEveryVisit) {
  std::string error;
  auto surface = quandor::gl::make_headless_surface(64, 48, &error);
  if (!surface) GTEST_SKIP() << "no headless OpenGL: " << error;
  COglView view;
  // The surface above has to outlive the view, which works through the pointer passed here.
  view.Init(nullptr, surface.get());
  ASSERT_EQ(view.CreateBackingBitmap(), 28433);
  // The store starts switched on. The first visit clicks it off, the second clicks it on, and the
  // third confirms without a click, which must leave it on and the image in place.
  const bool expected[3] = {false, true, true};
  for (int visit = 0; visit < 3; ++visit) {
    CPreferencesDlg dlg;
    ui_test::run_modal(dlg, [&](ui::Dialog& d) {
      if (visit < 2) d.item(1012).user_click();
      d.press_key(ui::Key::Enter);
    });
    EXPECT_EQ(g_viewSettings.backing_store, expected[visit] ? 1 : 0) << "visit " << visit;
    // The test creates the image just once, before the loop. When it is back after the second
    // visit, confirming the dialog has brought it back.
    EXPECT_EQ(!view.backing_image().empty(), expected[visit]) << "visit " << visit;
  }
}

}  // namespace
