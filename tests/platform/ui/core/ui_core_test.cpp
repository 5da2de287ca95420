// Dialogs driven headless through their control objects: templates to
// pixels, modal results, keys, data exchange and validation, notifications,
// and the custom list and progress controls.
#include <gtest/gtest.h>

#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/dialog.h"

namespace ui = quandor::ui;
namespace res = quandor::res;
namespace hooks = quandor::hooks;

namespace {

// Positions and sizes are in dialog units, not pixels. With the default style of 0 a control is
// neither a tab stop nor the start of a radio group.
res::DialogControl ctl(int id, const char* kind, const char* caption, int x, int y, int cx, int cy,
                       uint32_t style = 0) {
  res::DialogControl c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  c.style = style;
  return c;
}

// A template with one of every kind the tests use.
res::DialogTemplate sample_template() {
  res::DialogTemplate t;
  t.id = 500;
  t.caption = "Sample";
  t.x = 10;
  t.y = 20;
  t.cx = 200;
  t.cy = 120;
  // The order of the entries matters: a radio group runs from a button with kWsGroup up to the
  // next one, so 120 to 122 form one group and 130 to 131 another. Inserting a radio button here
  // changes the indexes the data exchange stores.
  t.controls = {
      ctl(100, "edit", "", 10, 8, 40, 14, ui::kWsTabStop),
      ctl(101, "edit", "", 10, 24, 40, 14),
      ctl(102, "edit", "", 10, 40, 40, 14),
      ctl(103, "edit", "", 10, 56, 40, 14),
      ctl(110, "check", "Check", 60, 8, 40, 10),
      ctl(120, "radio", "A", 60, 20, 20, 10, ui::kWsGroup),
      ctl(121, "radio", "B", 80, 20, 20, 10),
      ctl(122, "radio", "C", 100, 20, 20, 10),
      ctl(130, "radio", "X", 60, 32, 20, 10, ui::kWsGroup),
      ctl(131, "radio", "Y", 80, 32, 20, 10),
      ctl(140, "combo", "", 60, 44, 60, 60, ui::kCbsDropDownList),
      ctl(141, "combo", "", 60, 60, 60, 60, ui::kCbsDropDown),
      ctl(150, "listbox", "", 130, 8, 60, 40),
      ctl(160, "scrollbar", "", 130, 50, 60, 10),
      ctl(161, "scrollbar", "", 190, 50, 8, 40, ui::kSbsVert),
      ctl(170, "listctrl", "", 10, 72, 100, 30),
      ctl(180, "progress", "", 10, 104, 100, 10),
      ctl(190, "button", "Apply", 120, 100, 30, 14, ui::kWsTabStop),
      ctl(1, "defbutton", "OK", 150, 100, 20, 14),
      ctl(2, "button", "Cancel", 175, 100, 20, 14),
  };
  return t;
}

struct Recorded {
  int id;
  ui::Notify code;
};

// The dialog most tests drive. It supplies its template in the constructor, so no resource bundle
// is needed, and logs commands and scrolls while still passing commands and OK on to the base
// class.
class SampleDialog : public ui::Dialog {
 public:
  SampleDialog() : ui::Dialog(500) { use_template(sample_template()); }

  bool OnCommand(int id, ui::Notify code) override {
    // Logged before the base class handles it, so the log keeps arrival order even when a handler
    // sets off further notifications.
    events.push_back({id, code});
    return ui::Dialog::OnCommand(id, code);
  }
  void OnHScroll(int code, int position, ui::Control* bar) override { scrolls.push_back({'h', code, position, bar->id()}); }
  void OnVScroll(int code, int position, ui::Control* bar) override { scrolls.push_back({'v', code, position, bar->id()}); }
  void OnOK() override {
    // Counts attempts: the increment comes before the base class validates, so an OK refused by
    // the exchange is counted too.
    ++ok_calls;
    ui::Dialog::OnOK();
  }
  // Runs in both directions, members to controls at opening or UpdateData(false), and controls to
  // members on OK or UpdateData(true). Each check follows the exchange of its own member, because
  // it tests the value just loaded and its failure has to point at that control.
  void DoDataExchange(ui::DataExchange& dx) override {
    ui::exchange_text(dx, 100, count);
    ui::validate_range(dx, count, 0, 100);
    ui::exchange_text(dx, 101, ratio);
    ui::validate_range(dx, ratio, 0.0f, 1.0f);
    ui::exchange_text(dx, 102, precise);
    ui::exchange_text(dx, 103, name);
    ui::validate_max_chars(dx, name, 8);
    ui::exchange_check(dx, 110, flag);
    // The id names the first button of the group and the member holds an index into it: choice 1
    // is button 121, choice 2 is button 122.
    ui::exchange_radio(dx, 120, choice);
    ui::exchange_radio(dx, 130, other_choice);
    ui::exchange_combo_index(dx, 140, combo_index);
    ui::exchange_combo_string(dx, 141, combo_text);
  }

  struct Scroll {
    char axis;
    int code, position, id;
  };
  int count = 5;
  float ratio = 0.25f;
  // Has no finite decimal form, which lets the round-trip test see how many digits are shown.
  double precise = 1.0 / 3.0;
  std::string name = "abc";
  int flag = 1;
  int choice = 1;
  int other_choice = 0;
  int combo_index = -1;
  std::string combo_text = "typed";
  std::vector<Recorded> events;
  std::vector<Scroll> scrolls;
  int ok_calls = 0;
};

// Picks out one control's notifications in arrival order, so focus changes on other controls do
// not disturb an expectation.
std::vector<ui::Notify> events_of(const std::vector<Recorded>& events, int id) {
  std::vector<ui::Notify> out;
  for (const Recorded& e : events)
    if (e.id == id) out.push_back(e.code);
  return out;
}

// Runs `body` on the dialog once it is open and returns DoModal's result.
int run_modal(ui::Dialog& d, std::function<void(ui::Dialog&)> body) {
  auto previous = ui::set_modal_driver(std::move(body));
  const int result = d.DoModal();
  ui::set_modal_driver(std::move(previous));
  return result;
}

class DialogTest : public ::testing::Test {
 protected:
  // Hooks, backend and font metrics are shared by the whole process, so they are reset before each
  // test. The message box log has to start empty because tests count its entries. The dialog owner
  // fallback is not reset here; a test that sets it must clear it.
  void SetUp() override {
    hooks::install(nullptr);
    hooks::headless().boxes.clear();
    hooks::headless().responder = nullptr;
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
  }
};

TEST_F(DialogTest, DialogUnitsBecomePixelsWithTheWindowSystemsRounding) {
  struct Case {
    int du, unit, divisor, pixels;
  };
  // MulDiv rounds halves away from zero.
  const Case cases[] = {{10, 6, 4, 15}, {1, 6, 4, 2}, {3, 13, 8, 5}, {14, 13, 8, 23}, {-1, 6, 4, -2}, {0, 13, 8, 0}};
  for (const Case& c : cases) {
    // The divisor picks the axis, 4 for horizontal and 8 for vertical. The unit of the other axis
    // is filled with 6 or 13 and does not enter the result.
    const ui::FontMetrics::BaseUnits u{c.divisor == 4 ? c.unit : 6, c.divisor == 8 ? c.unit : 13};
    const int got = c.divisor == 4 ? ui::dialog_x_to_pixels(c.du, u) : ui::dialog_y_to_pixels(c.du, u);
    EXPECT_EQ(got, c.pixels) << c.du << " * " << c.unit << " / " << c.divisor;
  }
}

TEST_F(DialogTest, ControlsAreBuiltFromTheTemplateThroughTheFontMetricsProvider) {
  // An 8 x 16 font makes one dialog unit exactly 2 pixels on both axes (8 / 4 and 16 / 8), so
  // rounding plays no part here.
  ui::set_font_metrics(std::make_shared<ui::FixedFontMetrics>(8, 16));
  SampleDialog d;
  run_modal(d, [](ui::Dialog& dlg) {
    const ui::Control& edit = dlg.item(100);
    EXPECT_EQ(edit.rect(), (ui::Rect{20, 16, 100, 44}));  // (10,8,40,14) du at 8 x 16
    // The corner (10, 20) becomes (20, 40) and the size 200 x 120 becomes 400 x 240, hence 420 and
    // 280.
    EXPECT_EQ(dlg.window_rect(), (ui::Rect{20, 40, 420, 280}));
    EXPECT_EQ(dlg.item(161).kind(), ui::ControlKind::ScrollBar);
    EXPECT_TRUE(dlg.item(161).vertical());
    EXPECT_TRUE(dlg.item(141).editable_combo());
    EXPECT_EQ(dlg.title(), "Sample");
    EXPECT_TRUE(dlg.is_open());
  });
  EXPECT_FALSE(d.is_open());
}

// A top-level dialog opens centred on its owner: the parent it names, or
// else the program's main window; with no owner at all it stays at its
// template's place.
TEST_F(DialogTest, DialogsOpenCentredOnTheirOwner) {
  ui::set_font_metrics(std::make_shared<ui::FixedFontMetrics>(8, 16));
  ui::Window owner;
  owner.move_window({100, 50, 900, 650});  // 800 x 600
  // The owner's middle is (500, 350); half of 400 x 240 taken off gives the corner (300, 230).
  const ui::Rect centred{300, 230, 700, 470};  // the 400 x 240 dialog in its middle
  struct Case {
    const char* what;
    ui::Window* parent;
    ui::Window* fallback;
    ui::Rect want;
  };
  const Case cases[] = {
      {"parent", &owner, nullptr, centred},
      {"main window", nullptr, &owner, centred},
      {"no owner", nullptr, nullptr, ui::Rect{20, 40, 420, 280}},
  };
  for (const Case& c : cases) {
    // Set anew for each case before the dialog opens, since the owner decides the place at
    // opening.
    ui::set_dialog_owner_fallback(c.fallback);
    SampleDialog d;
    d.set_parent(c.parent);
    ui::Rect got;
    // The rectangle is copied out while the dialog is open, and compared after it has closed.
    run_modal(d, [&got](ui::Dialog& dlg) { got = dlg.window_rect(); });
    EXPECT_EQ(got, c.want) << c.what;
  }
  // The fallback would otherwise still point at the local owner window when later tests open their
  // dialogs.
  ui::set_dialog_owner_fallback(nullptr);
}

// Controls added at run time can be removed again: gone from the list and
// from GetDlgItem, the focus let go; a control of no dialog is refused.
TEST_F(DialogTest, RunTimeControlsCanBeRemoved) {
  SampleDialog d;
  run_modal(d, [](ui::Dialog& dlg) {
    const std::size_t before = dlg.controls().size();
    quandor::res::DialogControl def;
    def.id = 4711;
    def.kind = "static";
    ui::Control& added = dlg.add_control(def, {1, 2, 30, 12});
    def.id = 4712;
    def.kind = "edit";
    // The reference to the first control is used again further down, so adding a control must not
    // move the ones already there.
    ui::Control& edit = dlg.add_control(def, {1, 20, 30, 32});
    // Focused on purpose, so that removing the control has a focus to let go.
    dlg.set_focus(&edit);
    ASSERT_EQ(dlg.controls().size(), before + 2);
    EXPECT_TRUE(dlg.remove_control(&edit));
    EXPECT_EQ(dlg.focus(), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(4712), nullptr);
    EXPECT_TRUE(dlg.remove_control(&added));
    EXPECT_EQ(dlg.controls().size(), before);
    // Removing the same control a second time is refused, as is null; neither changes the list.
    EXPECT_FALSE(dlg.remove_control(&added));
    EXPECT_FALSE(dlg.remove_control(nullptr));
    EXPECT_NE(dlg.GetDlgItem(100), nullptr);  // the template's controls stay
  });
}

TEST_F(DialogTest, MissingTemplateFailsCleanly) {
  ui::Dialog d(987654);  // no bundle, no template
  // -1 differs from the 0 of an unanswered dialog and from the id of a closing button, so callers
  // can tell a failed opening apart.
  EXPECT_EQ(d.DoModal(), -1);
  EXPECT_FALSE(d.Create());
}

TEST_F(DialogTest, EnterIsOkAndLoadsTheMembers) {
  SampleDialog d;
  const int result = run_modal(d, [](ui::Dialog& dlg) {
    EXPECT_EQ(dlg.GetDlgItemText(100), "5");  // shown at opening
    // The member choice starts at 1, the second button of the group that begins at 120.
    EXPECT_EQ(dlg.IsDlgButtonChecked(121), 1);
    // Typing and clicking change the controls alone; the members keep their old values until Enter
    // runs OK and its exchange.
    dlg.item(100).user_type("42");
    dlg.item(110).user_click();  // 1 -> 0
    dlg.item(122).user_click();
    dlg.item(131).user_click();
    dlg.press_key(ui::Key::Enter);
  });
  EXPECT_EQ(result, ui::kIdOk);
  EXPECT_EQ(d.count, 42);
  EXPECT_EQ(d.flag, 0);
  // Button 122 is the third of its group, so the index is 2; button 131 is the second of its own,
  // so the other choice is 1.
  EXPECT_EQ(d.choice, 2);
  EXPECT_EQ(d.other_choice, 1);
}

TEST_F(DialogTest, EscapeCancelsWithoutSaving) {
  SampleDialog d;
  const int result = run_modal(d, [](ui::Dialog& dlg) {
    // 77 lies within 0 to 100, so the old count at the end shows that nothing was loaded, not that
    // the value was refused.
    dlg.item(100).user_type("77");
    dlg.press_key(ui::Key::Escape);
  });
  EXPECT_EQ(result, ui::kIdCancel);
  EXPECT_EQ(d.count, 5);
}

TEST_F(DialogTest, DeleteGoesToTheDialogAndClosesNothing) {
  struct DeleteDialog : SampleDialog {
    // Does not call the base class, so the recorded keys show what press_key delivers to the
    // dialog.
    void OnKeyDown(ui::Key key) override { keys.push_back(key); }
    std::vector<ui::Key> keys;
  } d;
  run_modal(d, [&d](ui::Dialog& dlg) {
    dlg.press_key(ui::Key::Delete);
    // A result of 0 means that no button has answered the dialog yet.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_TRUE(dlg.is_open());
    EXPECT_EQ(d.keys, std::vector<ui::Key>{ui::Key::Delete});
    dlg.press_key(ui::Key::Escape);
  });
  EXPECT_EQ(d.result(), ui::kIdCancel);
  EXPECT_EQ(d.ok_calls, 0);
  // The default does nothing.
  SampleDialog plain;
  run_modal(plain, [](ui::Dialog& dlg) {
    dlg.press_key(ui::Key::Delete);
    EXPECT_EQ(dlg.result(), 0);
    dlg.press_key(ui::Key::Escape);
  });
}

TEST_F(DialogTest, InertEnterDoesNothing) {
  SampleDialog d;
  // Enter is switched off before opening and Escape while the dialog is open; both settings must
  // hold for the next key press.
  d.set_enter_inert(true);
  run_modal(d, [](ui::Dialog& dlg) {
    dlg.press_key(ui::Key::Enter);
    EXPECT_EQ(dlg.result(), 0);
    dlg.set_escape_inert(true);
    dlg.press_key(ui::Key::Escape);
    EXPECT_EQ(dlg.result(), 0);
    // With both keys inert the Cancel button is the way left to close, which also shows that the
    // setting covers keys and not clicks.
    dlg.item(2).user_click();  // the button still works
  });
  EXPECT_EQ(d.ok_calls, 0);
  EXPECT_EQ(d.result(), ui::kIdCancel);
}

TEST_F(DialogTest, EnterOnAFocusedPushButtonClicksThatButton) {
  SampleDialog d;
  run_modal(d, [&](ui::Dialog& dlg) {
    // A focused push button takes Enter ahead of the default button, so Apply is clicked and OK is
    // not run.
    dlg.set_focus(190);
    dlg.press_key(ui::Key::Enter);
    EXPECT_EQ(dlg.result(), 0);
    dlg.item(2).user_click();
  });
  // One entry and no KillFocus: clicking Cancel does not take the focus away from Apply.
  EXPECT_EQ(events_of(d.events, 190), std::vector<ui::Notify>{ui::Notify::Clicked});
  EXPECT_EQ(d.ok_calls, 0);
}

TEST_F(DialogTest, RangeFailureShowsTheStandardMessageAndKeepsTheDialogOpenOnTheControl) {
  SampleDialog d;
  auto& boxes = hooks::headless().boxes;
  run_modal(d, [&](ui::Dialog& dlg) {
    // The focus is first put elsewhere and then on Apply, so finding it on 100 afterwards can only
    // be the work of the failed check.
    dlg.set_focus(101);
    dlg.item(100).user_type("150");
    dlg.set_focus(190);
    dlg.press_key(ui::Key::Enter);  // the focused Apply button: no validation
    dlg.item(1).user_click();
    EXPECT_TRUE(dlg.is_open());
    EXPECT_EQ(dlg.result(), 0);
    // One message in total: Enter on Apply raised none and the click on OK raised one.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer between 0 and 100.");
    ASSERT_NE(dlg.focus(), nullptr);
    EXPECT_EQ(dlg.focus()->id(), 100);
    // The upper limit itself is accepted, so the second OK closes the dialog without adding a
    // message.
    dlg.item(100).user_type("100");
    dlg.item(1).user_click();
  });
  EXPECT_EQ(d.result(), ui::kIdOk);
  EXPECT_EQ(d.count, 100);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DialogTest, ExchangeFailuresUseTheClassLibraryTexts) {
  struct Case {
    int id;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {100, "12abc", "Please enter an integer."},
      {100, "", "Please enter an integer."},
      {100, "99999999999999999999", "Please enter an integer between 0 and 100."},
      {101, "x", "Please enter a number."},
      {101, "1.5", "Please enter a number between 0 and 1."},
      {101, "1e308", "Please enter a number between 0 and 1."},
      // The double has no range check of its own: the double's range is named.
      {102, "1e999", "Please enter a number between -1.79769313486232e+308 and 1.79769313486232e+308."},
      {103, "ninechars", "Please enter no more than 8 characters."},
  };
  // A fresh dialog per case keeps the other controls at valid starting values, so the control
  // typed into is the only one that can fail. The log is cleared because SetUp runs once for the
  // whole test.
  for (const Case& c : cases) {
    SampleDialog d;
    hooks::headless().boxes.clear();
    run_modal(d, [&](ui::Dialog& dlg) {
      dlg.item(c.id).user_type(c.text);
      // UpdateData reports the failure through its result and leaves the dialog open, with the
      // focus on the control at fault.
      EXPECT_FALSE(dlg.UpdateData(true)) << c.text;
      ASSERT_EQ(hooks::headless().boxes.size(), 1u) << c.text;
      EXPECT_EQ(hooks::headless().boxes[0].text, c.message);
      EXPECT_EQ(dlg.focus()->id(), c.id);
    });
  }
}

// One edit exchanged as each kind of number, with or without a range check:
// a text that is no number gets the plain text; a number the member cannot
// hold, or outside the check's range, gets the range, the check's where there
// is one. The member keeps its value when the text is no number or does not
// fit it; a number it holds is written before the range check refuses it.
class NumberDialog : public ui::Dialog {
 public:
  enum Kind { kInt, kUnsigned, kLong, kFloat, kDouble };
  // The limits travel as double for each kind and are cast back where they are used. Doubles hold
  // whole numbers exactly up to 2^53, which is ample for the limits in the table.
  NumberDialog(Kind kind, bool checked, double lo, double hi)
      : ui::Dialog(500), kind_(kind), checked_(checked), lo_(lo), hi_(hi) {
    use_template(sample_template());
  }
  void DoDataExchange(ui::DataExchange& dx) override {
    switch (kind_) {
      case kInt:
        ui::exchange_text(dx, 100, i);
        // The casts give the limits the member's own type, so the check and its message work on
        // integers: 1 and 100, not 1.0 and 100.0.
        if (checked_) ui::validate_range(dx, i, static_cast<int>(lo_), static_cast<int>(hi_));
        break;
      // This kind has no range check, so the checked flag has no effect on it; its cases use the
      // range of the type itself.
      case kUnsigned: ui::exchange_text(dx, 100, u); break;
      case kLong:
        ui::exchange_text(dx, 100, l);
        if (checked_) ui::validate_range(dx, l, static_cast<long>(lo_), static_cast<long>(hi_));
        break;
      case kFloat:
        ui::exchange_text(dx, 100, f);
        if (checked_) ui::validate_range(dx, f, static_cast<float>(lo_), static_cast<float>(hi_));
        break;
      case kDouble:
        ui::exchange_text(dx, 100, d);
        if (checked_) ui::validate_range(dx, d, lo_, hi_);
        break;
    }
  }
  // Widens the member in use to double so that one table column can hold the expected value of any
  // kind. The long value the table expects, 99999999999, is well inside what a double holds
  // exactly.
  double value() const {
    switch (kind_) {
      case kInt: return i;
      case kUnsigned: return u;
      case kLong: return static_cast<double>(l);
      case kFloat: return f;
      case kDouble: return d;
    }
    // Not reached for the five kinds; it gives the function a result on every path.
    return 0;
  }
  // All members start at 7, a number no case types, so finding 7 afterwards means that the member
  // was not written. 7 also lies inside each range used with a check.
  int i = 7;
  unsigned u = 7;
  long l = 7;
  float f = 7;
  double d = 7;

 private:
  Kind kind_;
  bool checked_;
  double lo_, hi_;
};

TEST_F(DialogTest, NumbersOutsideWhatTheyMayBeAreRefusedWithTheirRange) {
  using K = NumberDialog;
  // The limits lo and hi count only when checked is set; unchecked rows fill them with 0.
  struct Case {
    K::Kind kind;
    bool checked;
    double lo, hi;
    const char* text;
    const char* message;  // empty: taken
    double value;         // the member afterwards
  };
  const char* const int_range = "Please enter an integer between -2147483648 and 2147483647.";
  // Limits are written with 6 significant digits for a float and 15 for a double, the same
  // precision as the values shown in edits.
  const char* const float_range = "Please enter a number between -3.40282e+38 and 3.40282e+38.";
  const char* const double_range = "Please enter a number between -1.79769313486232e+308 and 1.79769313486232e+308.";
  // Three outcomes are told apart. For an int checked against 1 to 100, "500" fits the type, is
  // stored and then refused; "99999999999" does not fit, so the member stays 7, yet the message is
  // the same; "x" is no number and gets the plain text. The float row for 3e38 expects 3e38f,
  // because the member holds the value rounded to float and the comparison is exact.
  const Case cases[] = {
      // int
      {K::kInt, false, 0, 0, " 42 ", "", 42},
      {K::kInt, false, 0, 0, "-2147483648", "", -2147483648.0},
      {K::kInt, false, 0, 0, "12abc", "Please enter an integer.", 7},
      {K::kInt, false, 0, 0, "2.5", "Please enter an integer.", 7},
      {K::kInt, false, 0, 0, "", "Please enter an integer.", 7},
      {K::kInt, false, 0, 0, "2147483648", int_range, 7},
      {K::kInt, false, 0, 0, "99999999999", int_range, 7},
      {K::kInt, false, 0, 0, "-99999999999999999999", int_range, 7},
      {K::kInt, true, 1, 100, "100", "", 100},
      {K::kInt, true, 1, 100, "500", "Please enter an integer between 1 and 100.", 500},
      {K::kInt, true, 1, 100, "99999999999", "Please enter an integer between 1 and 100.", 7},
      {K::kInt, true, 1, 100, "99999999999999999999", "Please enter an integer between 1 and 100.", 7},
      {K::kInt, true, 1, 100, "x", "Please enter an integer.", 7},
      // a number written with an exponent: beyond the int, the range; inside, no integer
      {K::kInt, false, 0, 0, "1e308", int_range, 7},
      {K::kInt, false, 0, 0, "-1e999", int_range, 7},
      {K::kInt, false, 0, 0, "1e3", "Please enter an integer.", 7},
      {K::kInt, true, 0, 359, "1e308", "Please enter an integer between 0 and 359.", 7},
      {K::kInt, true, 0, 359, "-1e308", "Please enter an integer between 0 and 359.", 7},
      // unsigned and long
      {K::kUnsigned, false, 0, 0, "4294967295", "", 4294967295.0},
      {K::kUnsigned, false, 0, 0, "-1", "Please enter an integer between 0 and 4294967295.", 7},
      {K::kLong, false, 0, 0, "99999999999", "", 99999999999.0},
      {K::kLong, false, 0, 0, "99999999999999999999",
       "Please enter an integer between -9223372036854775808 and 9223372036854775807.", 7},
      {K::kLong, true, 0, 1000, "99999999999999999999", "Please enter an integer between 0 and 1000.", 7},
      // float
      {K::kFloat, false, 0, 0, "-2.5e3", "", -2500},
      {K::kFloat, false, 0, 0, "3e38", "", 3e38f},
      {K::kFloat, false, 0, 0, "1e308", float_range, 7},
      {K::kFloat, false, 0, 0, "-1e400", float_range, 7},
      {K::kFloat, false, 0, 0, "x", "Please enter a number.", 7},
      {K::kFloat, false, 0, 0, "inf", "Please enter a number.", 7},
      {K::kFloat, false, 0, 0, "1e3x", "Please enter a number.", 7},
      {K::kFloat, true, 0, 100, "150", "Please enter a number between 0 and 100.", 150},
      {K::kFloat, true, 0, 100, "1e308", "Please enter a number between 0 and 100.", 7},
      {K::kFloat, true, 0, 100, "1e400", "Please enter a number between 0 and 100.", 7},
      // double
      {K::kDouble, false, 0, 0, "1e308", "", 1e308},
      {K::kDouble, false, 0, 0, "1e400", double_range, 7},
      {K::kDouble, false, 0, 0, "-1e400", double_range, 7},
      {K::kDouble, false, 0, 0, "nan", "Please enter a number.", 7},
      {K::kDouble, true, 0, 8, "1e400", "Please enter a number between 0 and 8.", 7},
      {K::kDouble, true, 0, 8, "9", "Please enter a number between 0 and 8.", 9},
  };
  for (const Case& c : cases) {
    // Many rows differ only in their text, so the trace names kind, check and text for a failure
    // inside the lambda.
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + (c.checked ? " checked, " : ", ") + "\"" +
                 c.text + "\"");
    NumberDialog d(c.kind, c.checked, c.lo, c.hi);
    hooks::headless().boxes.clear();
    run_modal(d, [&](ui::Dialog& dlg) {
      dlg.item(100).user_type(c.text);
      // An empty message in the table stands for an accepted text, for which UpdateData must
      // return true and no box may appear.
      const bool taken = *c.message == '\0';
      EXPECT_EQ(dlg.UpdateData(true), taken);
      if (taken) {
        EXPECT_TRUE(hooks::headless().boxes.empty());
      } else {
        ASSERT_EQ(hooks::headless().boxes.size(), 1u);
        EXPECT_EQ(hooks::headless().boxes[0].text, c.message);
        ASSERT_NE(dlg.focus(), nullptr);
        EXPECT_EQ(dlg.focus()->id(), 100);
      }
    });
    // Compared for refused texts too, because a refusal by the range check leaves the new number
    // in the member: typing "9" against 0 to 8 ends with 9.
    EXPECT_EQ(d.value(), c.value);
  }
}

TEST_F(DialogTest, NumbersRoundTripThroughTheirText) {
  SampleDialog d;
  run_modal(d, [&](ui::Dialog& dlg) {
    EXPECT_EQ(dlg.GetDlgItemText(101), "0.25");
    // Fifteen significant digits of one third. A float is shown with at most six, and 0.25 needs
    // just two.
    EXPECT_EQ(dlg.GetDlgItemText(102), "0.333333333333333");
    // Spaces around a number are skipped, and the exponent form is accepted for floating-point
    // members.
    dlg.item(101).user_type("  0.75 ");
    dlg.item(102).user_type("-2.5e3");
    // Exactly eight characters with the space counted, which is the longest name the check allows.
    dlg.item(103).user_type("eight ch");
    dlg.press_key(ui::Key::Enter);
  });
  EXPECT_FLOAT_EQ(d.ratio, 0.75f);
  EXPECT_DOUBLE_EQ(d.precise, -2500.0);
  EXPECT_EQ(d.name, "eight ch");
}

TEST_F(DialogTest, RadioGroupsEndAtTheNextGroupStyle) {
  SampleDialog d;
  run_modal(d, [](ui::Dialog& dlg) {
    // Asked about the middle button, the search goes back to the start of the group as well as
    // forward to its end.
    EXPECT_EQ(dlg.radio_group(121), (std::vector<int>{120, 121, 122}));
    // No later control carries the group style, so this group ends because the controls that
    // follow are not radio buttons.
    EXPECT_EQ(dlg.radio_group(130), (std::vector<int>{130, 131}));
    dlg.item(120).user_click();
    EXPECT_EQ(dlg.IsDlgButtonChecked(120), 1);
    EXPECT_EQ(dlg.IsDlgButtonChecked(121), 0);
    EXPECT_EQ(dlg.IsDlgButtonChecked(130), 1);  // the other group is untouched
  });
}

TEST_F(DialogTest, ComboChoiceSendsSelectionChangeThenCloseUp) {
  SampleDialog d;
  // Set before opening, when the combo has no rows: index 1 cannot be shown yet, and the member
  // must keep it until the later UpdateData(false).
  d.combo_index = 1;
  d.combo_text = "beta";
  run_modal(d, [&](ui::Dialog& dlg) {
    ui::Control& list_only = dlg.item(140);
    EXPECT_EQ(list_only.cur_sel(), -1);  // no items yet when the data was shown
    for (const char* s : {"Alpha", "Beta", "Gamma"}) list_only.add_string(s);
    dlg.item(141).add_string("Beta");
    // Shows the members again now that the rows exist, so index 1 finds "Beta".
    dlg.UpdateData(false);
    EXPECT_EQ(list_only.cur_sel(), 1);
    EXPECT_EQ(list_only.text(), "Beta");
    EXPECT_EQ(dlg.item(141).cur_sel(), 0);  // case-insensitive exact match
    // The match selects the row but leaves the member's own spelling in the edit part.
    EXPECT_EQ(dlg.item(141).text(), "beta");
    // Drops what opening and filling produced, so the four entries counted below come from the two
    // choices and Enter.
    d.events.clear();
    list_only.user_select(2);
    list_only.user_select(2);  // the same choice again: close-up only
    dlg.press_key(ui::Key::Enter);
  });
  const auto combo = events_of(d.events, 140);
  ASSERT_EQ(combo.size(), 4u);
  EXPECT_EQ(combo[0], ui::Notify::SelChange);
  EXPECT_EQ(combo[1], ui::Notify::CloseUp);
  EXPECT_EQ(combo[2], ui::Notify::CloseUp);
  EXPECT_EQ(combo[3], ui::Notify::KillFocus);  // Enter moved the focus to OK
  // The last choice, row 2, reaches the member through the OK that Enter ran.
  EXPECT_EQ(d.combo_index, 2);
}

TEST_F(DialogTest, ListBoxSelectionAndDoubleClick) {
  SampleDialog d;
  run_modal(d, [&](ui::Dialog& dlg) {
    ui::Control& list = dlg.item(150);
    for (const char* s : {"one", "two", "three"}) list.add_string(s);
    d.events.clear();
    list.user_select(1);
    // The double click moves the selection from row 1 to row 2 and is reported as DoubleClicked
    // alone, without a second SelChange.
    list.user_double_click(2);
    EXPECT_EQ(list.cur_sel(), 2);
    // Returns the number of rows left, not the index that was deleted.
    EXPECT_EQ(list.delete_string(0), 2);
    // Row 0 went away, so the selected "three" slid from index 2 to 1.
    EXPECT_EQ(list.cur_sel(), 1);  // follows its row
    EXPECT_EQ(list.set_top_index(1), 0);
    // Two rows are left, so index 5 does not exist and -1 reports the refusal.
    EXPECT_EQ(list.set_top_index(5), -1);
  });
  EXPECT_EQ(events_of(d.events, 150), (std::vector<ui::Notify>{ui::Notify::SelChange, ui::Notify::DoubleClicked}));
  EXPECT_EQ(d.events.back().id, 2);  // the unanswered dialog was cancelled
}

TEST_F(DialogTest, ListBoxWithMultipleSelection) {
  res::DialogTemplate t = sample_template();
  // Added to a copy of the template for this test alone; use_template then replaces the one the
  // constructor supplied.
  t.controls.push_back(ctl(151, "listbox", "", 130, 60, 60, 30, ui::kLbsExtendedSel));
  SampleDialog d;
  d.use_template(t);
  run_modal(d, [&](ui::Dialog& dlg) {
    ui::Control& single = dlg.item(150);
    ui::Control& multi = dlg.item(151);
    EXPECT_FALSE(single.multiple_selection());
    ASSERT_TRUE(multi.multiple_selection());
    for (const char* s : {"one", "two", "three", "four"}) multi.add_string(s);
    d.events.clear();
    // Marks both rows in one action, which counts as a single selection change.
    multi.user_select_items({1, 3});
    EXPECT_EQ(multi.selected_items(), (std::vector<int>{1, 3}));
    // With rows 1 and 3 marked, the current selection is the lower one.
    EXPECT_EQ(multi.cur_sel(), 1);
    multi.user_select_items({3, 1});  // the same rows: no notification
    multi.set_item_selected(0, true);  // the program's change notifies nobody
    EXPECT_EQ(multi.selected_items(), (std::vector<int>{0, 1, 3}));
    // The list has four rows, so row 9 is refused with -1 and the marks stay as they were.
    EXPECT_EQ(multi.set_item_selected(9, true), -1);
    EXPECT_EQ(multi.delete_string(1), 3);  // the marks move with their rows
    // Of the marks 0, 1 and 3, the mark on 1 goes with its row and 3 becomes 2.
    EXPECT_EQ(multi.selected_items(), (std::vector<int>{0, 2}));
    single.add_string("x");
    // On a single-selection list this call marks nothing, so the list of selected items stays
    // empty.
    single.user_select_items({0});  // not a list of several
    EXPECT_TRUE(single.selected_items().empty());
  });
  // One SelChange for the whole test: the repeated rows, the program's own change and the deletion
  // added none.
  EXPECT_EQ(events_of(d.events, 151), std::vector<ui::Notify>{ui::Notify::SelChange});
}

TEST_F(DialogTest, EditLosingTheFocusIsNotifiedAndTheHandlerMayMoveTheFocus) {
  SampleDialog d;
  std::vector<int> lost;
  // The handler runs in the middle of the focus change, so set_focus is entered again before the
  // outer call has finished.
  d.on(101, ui::Notify::KillFocus, [&] {
    lost.push_back(101);
    d.set_focus(103);  // handlers move the focus themselves
  });
  run_modal(d, [&](ui::Dialog& dlg) {
    dlg.set_focus(101);
    dlg.set_focus(100);
    // The outer call asked for 100, but the handler's later choice of 103 must win and not be
    // overwritten when the outer call resumes.
    EXPECT_EQ(dlg.focus()->id(), 103);
    dlg.item(110).user_click();  // clicking takes the focus from 103
  });
  // A single entry shows that the nested focus change did not report the loss by 101 twice.
  EXPECT_EQ(lost, std::vector<int>{101});
  bool saw_103 = false;
  for (const Recorded& e : d.events) saw_103 |= e.id == 103 && e.code == ui::Notify::KillFocus;
  EXPECT_TRUE(saw_103);
}

// An edit whose value is refused as it loses the focus (the ratio edit
// refuses 2 with the range and shows its value again, as a slider's edit
// does; the count edit refuses through the whole exchange and keeps the
// text; the name edit puts the focus back itself) keeps the focus, and the
// button whose click or Enter took the focus does nothing, OK included.
// Cancel takes no focus and closes whatever the edits hold; a handler that
// moves the focus elsewhere does not stop the click.
TEST_F(DialogTest, AValueRefusedAsItsEditIsLeftStopsTheClickThatLeftIt) {
  // The ways to leave an edit; each case types a text and then does one of these.
  enum How { kEnter, kClickOk, kClickApply, kClickCancel, kClickCheck };
  struct Case {
    const char* name;
    int edit;
    const char* text;
    How how;
    size_t boxes;  // messages shown
    int result;    // the dialog's result afterwards (0: still open)
    int applied;   // clicks on Apply that arrived
  } const cases[] = {
      {"ratio, Enter", 101, "2", kEnter, 1, 0, 0},
      {"ratio, OK", 101, "2", kClickOk, 1, 0, 0},
      {"ratio, Apply", 101, "2", kClickApply, 1, 0, 0},
      {"ratio, check box", 101, "2", kClickCheck, 1, 0, 0},
      {"count, Enter", 100, "150", kEnter, 1, 0, 0},
      {"count, OK", 100, "150", kClickOk, 1, 0, 0},
      {"name, Enter", 103, "taken", kEnter, 1, 0, 0},
      {"ratio, Cancel", 101, "2", kClickCancel, 0, ui::kIdCancel, 0},
      {"count, Cancel", 100, "150", kClickCancel, 0, ui::kIdCancel, 0},
      {"name, Cancel", 103, "taken", kClickCancel, 0, ui::kIdCancel, 0},
      {"accepted, Apply", 101, "0.5", kClickApply, 0, 0, 1},
      {"accepted, Enter", 101, "0.5", kEnter, 0, ui::kIdOk, 0},
  };
  auto& boxes = hooks::headless().boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    SampleDialog d;
    int applied = 0;
    d.on(190, ui::Notify::Clicked, [&] { ++applied; });
    d.on(101, ui::Notify::KillFocus, [&d] {
      // Exchanges this one control into a local variable, so leaving the edit checks its text
      // without changing the dialog's member or touching the other edits.
      ui::DataExchange dx(d, true);
      float ratio = 0;
      ui::exchange_text(dx, 101, ratio);
      ui::validate_range(dx, ratio, 0.0f, 1.0f);
      // The old text is put back after the refusal. The focus must still return to 101, because
      // the failed exchange asked for it.
      if (dx.failed()) d.SetDlgItemText(101, "0.25");
      // A handler may move the focus on after a value it took.
      if (!dx.failed()) d.set_focus(1);
    });
    // Here the refusal comes from the dialog's complete exchange, which shows the message and
    // leaves the typed text alone.
    d.on(100, ui::Notify::KillFocus, [&d] { d.UpdateData(true); });
    d.on(103, ui::Notify::KillFocus, [&d] {
      // Other names pass without a message; the fixed text stands in for a check that an
      // application would make itself.
      if (d.GetDlgItemText(103) != "taken") return;
      hooks::ui().message_box("The name is taken.", "Sample", hooks::kMbOk);
      // No exchange is involved, so nothing else would return the focus. The button's click has to
      // notice that the focus did not stay with it.
      d.set_focus(103);
    });
    bool checked_before = false;
    const int result = run_modal(d, [&](ui::Dialog& dlg) {
      // Taken before the click, so the check box case can prove that a stopped click did not
      // toggle the mark.
      checked_before = dlg.IsDlgButtonChecked(110) != 0;
      dlg.item(c.edit).user_type(c.text);
      switch (c.how) {
        case kEnter: dlg.press_key(ui::Key::Enter); break;
        case kClickOk: dlg.item(1).user_click(); break;
        case kClickApply: dlg.item(190).user_click(); break;
        case kClickCancel: dlg.item(2).user_click(); break;
        case kClickCheck: dlg.item(110).user_click(); break;
      }
      EXPECT_EQ(dlg.result(), c.result);
      // Cases with a message are the refused ones: the focus must be back on the edit and the
      // check mark unchanged.
      if (c.boxes) {
        ASSERT_NE(dlg.focus(), nullptr);
        EXPECT_EQ(dlg.focus()->id(), c.edit);
        EXPECT_EQ(dlg.IsDlgButtonChecked(110) != 0, checked_before);
      }
      // A dialog still open is closed by Escape, which is why the final result expected below is
      // Cancel wherever the table has 0.
      if (dlg.result() == 0) dlg.press_key(ui::Key::Escape);
    });
    // Counted after closing, so a second message raised by the refused edit on the way out would
    // show up here.
    EXPECT_EQ(boxes.size(), c.boxes);
    EXPECT_EQ(applied, c.applied);
    // A refused edit stops the click before OnOK is entered, so even the count of attempts stays
    // 0.
    EXPECT_EQ(d.ok_calls, c.result == ui::kIdOk ? 1 : 0);
    EXPECT_EQ(result, c.result ? c.result : ui::kIdCancel);
  }
}

TEST_F(DialogTest, ScrollCodesAreDeliveredAndTheBarMovesOnlyWhenTold) {
  SampleDialog d;
  run_modal(d, [&](ui::Dialog& dlg) {
    ui::Control& bar = dlg.item(160);
    bar.set_scroll_range(0, 50);
    bar.set_scroll_pos(10);
    // The position 33 goes to the handler with each code, but the bar itself stays at 10, because
    // moving it is left to the handler and this one only records.
    for (int code : {0, 1, 2, 3, 4, 5, 8}) bar.user_scroll(code, 33);
    dlg.item(161).user_scroll(ui::kSbLineDown, 0);
    EXPECT_EQ(bar.scroll_pos(), 10);
    // Returns the position before the change, 10, and not the clamped new one.
    EXPECT_EQ(bar.set_scroll_pos(80), 10);
    EXPECT_EQ(bar.scroll_pos(), 50);  // clamped to the range
  });
  // Seven codes from the horizontal bar, then one from the vertical bar.
  ASSERT_EQ(d.scrolls.size(), 8u);
  const int codes[] = {0, 1, 2, 3, 4, 5, 8};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(d.scrolls[i].axis, 'h');
    EXPECT_EQ(d.scrolls[i].code, codes[i]);
    EXPECT_EQ(d.scrolls[i].position, 33);
  }
  EXPECT_EQ(d.scrolls[7].axis, 'v');
}

TEST_F(DialogTest, DisabledControlsIgnoreTheUser) {
  SampleDialog d;
  run_modal(d, [&](ui::Dialog& dlg) {
    dlg.EnableDlgItem(110, false);
    dlg.item(110).user_click();
    // The box opens checked because flag is 1, so a click that got through would have turned this
    // into 0.
    EXPECT_EQ(dlg.IsDlgButtonChecked(110), 1);
  });
}

TEST_F(DialogTest, ListControlMessages) {
  SampleDialog d;
  run_modal(d, [](ui::Dialog& dlg) {
    ui::Control& lc = dlg.item(170);
    // -1 stands for no selected row; 0 would be the first row.
    EXPECT_EQ(lc.send_message(ui::kLcSelectedRow, 0), -1);
    EXPECT_EQ(lc.send_message(ui::kLcEmpty, 8), 0);  // empty stays empty
    EXPECT_EQ(lc.send_message(ui::kLcRowCount, 0), 0);
    // A row is one string with its cells separated by tabs. Appending returns the index of the new
    // row.
    EXPECT_EQ(lc.send_message(ui::kLcAppendRow, 0, std::string_view("depth\t0\t100")), 0);
    EXPECT_EQ(lc.send_message(ui::kLcAppendRow, 0, std::string_view("porosity\t0.1\t0.3")), 1);
    EXPECT_EQ(lc.send_message(ui::kLcAppendRow, 0, std::string_view("plain")), 2);
    // The first two values are row and column, counted from 0; the text is filled by reading and
    // supplied when writing.
    ui::CellRecord cell{1, 0, "", 0};
    EXPECT_EQ(lc.send_message(ui::kLcGetCell, 0, &cell), 0);
    EXPECT_EQ(cell.text, "porosity");
    cell = {2, 0, "", 0};
    lc.send_message(ui::kLcGetCell, 0, &cell);
    EXPECT_EQ(cell.text, "plain");
    cell = {0, 2, "250", 0};
    EXPECT_EQ(lc.send_message(ui::kLcSetCell, 0, &cell), 0);
    // Only the third cell changed; the cells before it keep their text.
    EXPECT_EQ(lc.item_text(0), "depth\t0\t250");
    cell = {2, 2, "x", 0};
    lc.send_message(ui::kLcSetCell, 0, &cell);
    // Row 2 had a single cell, so writing column 2 first fills column 1 with an empty cell, hence
    // the two tabs in a row.
    EXPECT_EQ(lc.item_text(2), "plain\t\tx");
    cell = {9, 0, "", 0};
    EXPECT_EQ(lc.send_message(ui::kLcGetCell, 0, &cell), -1);
    // Delete then insert at the same index replaces the row.
    EXPECT_EQ(lc.send_message(ui::kLcDeleteRow, 1), 2);
    EXPECT_EQ(lc.send_message(ui::kLcInsertRow, 1, std::string_view("density\t2\t3")), 1);
    EXPECT_EQ(lc.item_text(1), "density\t2\t3");
    // Three rows are present, so inserting at 7 is refused and not turned into an append.
    EXPECT_EQ(lc.send_message(ui::kLcInsertRow, 7, std::string_view("far")), -1);
    EXPECT_EQ(lc.send_message(ui::kLcSelectRow, 1), 1);
    EXPECT_EQ(lc.send_message(ui::kLcSelectedRow, 0), 1);
    // Row 3 is one past the last row, so adding text there creates the row, and item data can then
    // be attached to it.
    EXPECT_EQ(lc.send_message(ui::kLcAddText, 3, std::string_view("more")), 3);
    EXPECT_EQ(lc.send_message(ui::kLcSetItemData, 3, intptr_t{77}), 0);
    EXPECT_EQ(lc.item_data(3), 77);
    EXPECT_EQ(lc.send_message(ui::kLcSetItemData, 4, intptr_t{1}), -1);
    // Emptying needs the argument 8; another value is refused and the rows stay.
    EXPECT_EQ(lc.send_message(ui::kLcEmpty, 3), -1);
    EXPECT_EQ(lc.send_message(ui::kLcEmpty, 8), 0);
    EXPECT_EQ(lc.count(), 0);
    EXPECT_EQ(lc.send_message(ui::kLcSelectedRow, 0), -1);
    EXPECT_EQ(dlg.item(100).send_message(ui::kLcAddText, 0, std::string_view("x")), -1);  // an edit refuses
  });
}

TEST_F(DialogTest, ProgressControlMessages) {
  SampleDialog d;
  run_modal(d, [](ui::Dialog& dlg) {
    ui::Control& p = dlg.item(180);
    p.send_message(ui::kPcSetTotal, 0, intptr_t{200});
    p.send_message(ui::kPcSetCurrent, 0, intptr_t{50});
    // Setting the total or the position does not count as an update; this message does, which
    // gives the count of 1.
    p.send_message(ui::kPcUpdate, 0);
    EXPECT_EQ(p.progress_total(), 200);
    EXPECT_EQ(p.progress_current(), 50);
    EXPECT_EQ(p.progress_updates(), 1);
    // Without a format the text is the raw position: 50 of 200 shows "50", not a percentage.
    EXPECT_EQ(p.progress_text(), "50");
    // One %d is allowed and receives the position 50; a doubled percent sign becomes a single one.
    // The result 1 means that the format was taken.
    EXPECT_EQ(p.send_message(ui::kWmSetText, 0, std::string_view("%d rows (100%%)")), 1);
    EXPECT_EQ(p.progress_text(), "50 rows (100%)");
    // Formats that would read arguments that are not there are refused.
    for (const char* bad : {"%s", "%d %d", "%n", "%", "%x"})
      EXPECT_EQ(p.send_message(ui::kWmSetText, 0, std::string_view(bad)), 0) << bad;
    // A refused format leaves the last accepted text in place.
    EXPECT_EQ(p.progress_text(), "50 rows (100%)");
  });
}

TEST_F(DialogTest, FileFiltersSplitIntoPairs) {
  // Labels and patterns alternate between bars, and the double bar at the end adds no empty pair.
  const auto f = ui::split_file_filter("Workspace (*.qux)|*.qux|Images|*.bmp;*.tif||");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].first, "Workspace (*.qux)");
  EXPECT_EQ(f[1].second, "*.bmp;*.tif");
  EXPECT_TRUE(ui::split_file_filter("").empty());
  // A label without a pattern gives no pair at all.
  EXPECT_EQ(ui::split_file_filter("Odd|").size(), 0u);
}

TEST_F(DialogTest, HeadlessFileDialogAnswersThroughItsResponder) {
  ui::FileDialogRequest r;
  r.flags = ui::kOfnAllowMultiSelect | ui::kOfnFileMustExist;
  // With no responder set, a headless file dialog answers as if it had been cancelled.
  EXPECT_FALSE(ui::backend().file_dialog(r).accepted);
  ui::headless_backend().file_responder = [](const ui::FileDialogRequest& q) {
    ui::FileDialogResult res;
    // The answer depends on a flag of the request, so acceptance also shows that the request
    // reached the responder with its flags.
    res.accepted = (q.flags & ui::kOfnAllowMultiSelect) != 0;
    res.paths = {"a.qux", "b.qux"};
    return res;
  };
  const auto got = ui::backend().file_dialog(r);
  // Cleared as soon as the answer is in, before the expectations, because the backend is shared
  // with later tests.
  ui::headless_backend().file_responder = nullptr;
  EXPECT_TRUE(got.accepted);
  EXPECT_EQ(got.paths.size(), 2u);
}

TEST_F(DialogTest, FileDialogRadioChoiceIsAnsweredByTheResponder) {
  ui::FileDialogRequest r;
  r.open = false;
  r.choices = {"Inside", "Outside"};
  r.choice = 1;
  // Cancelled: the choice offered comes back.
  EXPECT_EQ(ui::backend().file_dialog(r).choice, 1);
  ui::headless_backend().file_responder = [](const ui::FileDialogRequest& q) {
    ui::FileDialogResult res;
    res.accepted = true;
    res.paths = {"sel.xyz"};
    // Answers 0 where the request offered 1, so the result below cannot be the offered choice
    // handed back.
    res.choice = q.choices.size() == 2 ? 0 : -1;
    return res;
  };
  const auto got = ui::backend().file_dialog(r);
  ui::headless_backend().file_responder = nullptr;
  EXPECT_TRUE(got.accepted);
  EXPECT_EQ(got.choice, 0);
  // The backend keeps the requests it was given; the last one must carry both radio labels
  // unchanged.
  EXPECT_EQ(ui::headless_backend().file_requests.back().choices, r.choices);
}

TEST_F(DialogTest, MessageBoxesGoThroughTheHooks) {
  // The responder's value becomes the result of message_box, and the box is logged as well, as the
  // expectations below check.
  hooks::headless().responder = [](const hooks::HeadlessHooks::Box&) { return int{hooks::kIdNo}; };
  EXPECT_EQ(ui::message_box("Save changes?", "Quandor", hooks::kMbYesNo), hooks::kIdNo);
  ASSERT_EQ(hooks::headless().boxes.size(), 1u);
  EXPECT_EQ(hooks::headless().boxes[0].text, "Save changes?");
}

TEST_F(DialogTest, BitmapButtonImagesAreNamedAfterTheCaption) {
  res::DialogControl def = ctl(1116, "bitmapbutton", "&Stop", 0, 0, 10, 10);
  // Built without a dialog, since the names come from the definition alone.
  ui::Control c(nullptr, def, {});
  // The ampersand marking the access key is dropped, the caption is put in capitals, and one
  // letter is added for each of the four images.
  EXPECT_EQ(c.bitmap_names(), (std::vector<std::string>{"STOPU", "STOPD", "STOPF", "STOPX"}));
}

}  // namespace
