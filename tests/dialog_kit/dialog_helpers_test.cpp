// Dialog helpers, the report-log writer and the progress window, driven
// headless through the control objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dialog_kit/dialog_helpers.h"
#include "dialog_kit/progress_dialog.h"
#include "dialog_kit/report_log.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/ui/core/backend.h"
#include "tests/dialog_kit/dialog_test_support.h"

namespace ui = quandor::ui;
namespace res = quandor::res;

namespace {

// Tests the dialog helpers by working on control objects with no real window: number formatting
// and parsing, scroll bars, sliders with their partners, geometry, list resources, the report log
// and the progress window. ctl() describes one control, and SliderDialog collects such controls
// into a template that HelpersTest creates for each of its tests. Typing, scrolling or setting a
// value goes in through a control or slider object, and the result is read from the controls and
// from value(). Several helpers depend on global state, such as g_precision, the current resource
// bundle and ReportLog, so the fixtures reset what their tests change.
res::DialogControl ctl(int id, const char* kind, int x, int y, int cx, int cy) {
  res::DialogControl c;
  c.id = id;
  c.kind = kind;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  return c;
}

// A dialog with two sliders (bar, edit, two labels each) and some lists;
// 4 x 8 pixels per dialog unit make pixels equal dialog units.
class SliderDialog : public ui::Dialog {
 public:
  SliderDialog() : ui::Dialog(700) {
    res::DialogTemplate t;
    t.id = 700;
    t.cx = 300;
    t.cy = 200;
    // Ids follow a pattern: 10 and 20 are the bars, +1 the label of the low end, +2 that of the
    // high end and +3 the edit.
    t.controls = {ctl(10, "scrollbar", 0, 0, 100, 10), ctl(11, "static", 0, 12, 20, 8),
                  ctl(12, "static", 80, 12, 20, 8),    ctl(13, "edit", 110, 0, 40, 12),
                  ctl(20, "scrollbar", 0, 30, 100, 10), ctl(21, "static", 0, 42, 20, 8),
                  ctl(22, "static", 80, 42, 20, 8),    ctl(23, "edit", 110, 30, 40, 12),
                  ctl(30, "listctrl", 0, 60, 100, 40), ctl(31, "listbox", 110, 60, 60, 40),
                  ctl(32, "static", 200, 60, 31, 21)};
    // The template is handed over directly, so these tests need no resource bundle to create the
    // dialog.
    use_template(t);
  }
};

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed metrics make positions independent of the fonts installed; the geometry test relies on
    // exact pixels.
    ui::set_font_metrics(std::make_shared<ui::FixedFontMetrics>(4, 8));
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    quandor::hooks::headless().boxes.clear();
    // The precision is global and tests overwrite it, so it is set before each test and put back
    // afterwards.
    g_precision = 6;
    ASSERT_TRUE(dialog.Create());
  }
  void TearDown() override {
    dialog.DestroyWindow();
    ui::set_font_metrics(nullptr);
    g_precision = 6;
  }
  SliderDialog dialog;
};

TEST_F(HelpersTest, FormatFloatFollowsThePrecision) {
  struct Case {
    int precision;
    float value;
    const char* text;
  };
  // Trailing zeros are cut, but one decimal stays unless the precision is 0: 3.0 gives "3.0" at 6
  // and 120 gives "120" at 0. The float nearest 64.4 is about 64.4000015, which plain printing
  // with ten decimals would reveal.
  const Case cases[] = {
      {6, 2.5f, "2.5"},       {6, 3.0f, "3.0"},      {6, 0.000001f, "0.000001"}, {6, -0.25f, "-0.25"},
      {0, 120.0f, "120"},     {0, 7.0f, "7"},        {3, 2.5f, "2.5"},           {3, 1.0f / 3.0f, "0.333"},
      {6, 0.0f, "0.0"},       {2, 1e30f, "1000000000000000019884624838656.0"},
      // floats print as the decimal they hold, not their binary tail
      {10, 64.4f, "64.4"},    {10, 1935.8f, "1935.8"}, {12, 0.1f, "0.1"},
  };
  for (const Case& c : cases) {
    g_precision = c.precision;
    char buffer[64];
    const int n = FormatFloat(c.value, buffer);
    EXPECT_STREQ(buffer, c.text) << c.precision << " " << c.value;
    // The returned length leaves out the terminator.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
  }
}

TEST_F(HelpersTest, FormatFloatStaysInItsBufferWhateverThePrecisionPreferenceHolds) {
  // Negative, slightly too large and huge precisions must all be brought into range before
  // printing.
  for (int precision : {-5, 19, 1000, 2147483647}) {
    g_precision = precision;
    char buffer[64];
    // The sign and 39 digits already take 40 characters. That leaves 23 of the 64 bytes for the
    // point and decimals, besides the terminator.
    const int n = FormatFloat(-3.4e38f, buffer);
    EXPECT_LT(n, 64);
    EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(n));
  }
  std::string s;
  g_precision = 6;
  FormatDoubleString(0.1, s);  // rounded to a float first
  EXPECT_EQ(s, "0.1");
}

TEST_F(HelpersTest, GetDlgItemFloatClampsAndTreatsNonNumbersAsEmpty) {
  struct Case {
    const char* text;
    int result;
    float value;
  };
  // Three outcomes: a number in range returns 1 and is stored. A number outside returns 0 but
  // still stores the nearer bound, so "12" gives 10. Text without a usable number returns 0 and
  // leaves the variable at 7. Only the leading part has to be a number, as in "2.5xyz".
  const Case cases[] = {
      {"", 0, 7.0f},  {"abc", 0, 7.0f}, {"nan", 0, 7.0f}, {"5", 1, 5.0f},
      {"12", 0, 10.0f}, {"-3", 0, 0.0f}, {"2.5xyz", 1, 2.5f}, {"  4", 1, 4.0f},
      // numbers that overflow a float are no numbers either
      {"1e39", 0, 7.0f}, {"-1e308xyz", 0, 7.0f}, {"inf", 0, 7.0f},
  };
  for (const Case& c : cases) {
    dialog.SetDlgItemText(13, c.text);
    // A start value that no other case yields shows whether the call wrote to the variable.
    float v = 7.0f;
    EXPECT_EQ(GetDlgItemFloat(&dialog, 13, 0.0f, 10.0f, &v), c.result) << c.text;
    EXPECT_FLOAT_EQ(v, c.value) << c.text;
  }
  float v = 1;
  // A null dialog, id 0 and an id without a control all return 0 instead of failing.
  EXPECT_EQ(GetDlgItemFloat(nullptr, 13, 0, 10, &v), 0);
  EXPECT_EQ(GetDlgItemFloat(&dialog, 0, 0, 10, &v), 0);
  EXPECT_EQ(GetDlgItemFloat(&dialog, 999, 0, 10, &v), 0);
  SetDlgItemFloat(&dialog, 13, 3.0f);
  EXPECT_EQ(dialog.GetDlgItemText(13), "3.0");
  EXPECT_FLOAT_EQ(ClampFloat(-1, 0, 1), 0);
  EXPECT_FLOAT_EQ(ClampFloat(2, 0, 1), 1);
}

TEST_F(HelpersTest, StepScrollBarRule) {
  struct Case {
    int minimum, maximum, start, code, position, expected;
  };
  // A page moves by 10 on 0..100 and stops at the ends: 95 goes to 100, and 2 on 0..8 goes to 8.
  // Thumb codes take the position passed in. End-of-scroll and top leave the bar where it is, even
  // though a position of 43 comes with the first.
  const Case cases[] = {
      {0, 8, 2, ui::kSbPageDown, 0, 8},     {0, 100, 95, ui::kSbPageDown, 0, 100},
      {0, 100, 50, ui::kSbPageDown, 0, 60}, {0, 100, 50, ui::kSbPageUp, 0, 40},
      {0, 100, 5, ui::kSbPageUp, 0, 0},     {0, 8, 5, ui::kSbPageUp, 0, 0},
      {0, 100, 0, ui::kSbLineUp, 0, 0},     {0, 100, 100, ui::kSbLineDown, 0, 100},
      {0, 100, 10, ui::kSbLineDown, 0, 11}, {0, 100, 10, ui::kSbThumbTrack, 42, 42},
      {0, 100, 10, ui::kSbThumbPosition, 43, 43}, {0, 100, 10, ui::kSbEndScroll, 43, 10},
      {0, 100, 10, ui::kSbTop, 0, 10},      {-50, 50, -45, ui::kSbPageUp, 0, -50},
  };
  ui::Control& bar = dialog.item(10);
  for (const Case& c : cases) {
    bar.set_scroll_range(c.minimum, c.maximum);
    bar.set_scroll_pos(c.start);
    StepScrollBar(c.code, c.position, &bar, c.minimum, c.maximum);
    EXPECT_EQ(bar.scroll_pos(), c.expected) << "code " << c.code << " from " << c.start;
  }
}

TEST_F(HelpersTest, FloatSliderPositionsAndLabels) {
  CScrollEditFloat s;
  s.Init(&dialog, 10, 11, 12, 13, 100, 0.0f, 10.0f, 2.55f, nullptr, nullptr);
  EXPECT_EQ(s.bound_, 1);
  // 2.55 of 10 on 100 steps is 25.5, cut to 25. The edit still shows 2.55, because the value is
  // kept apart from the coarser bar position.
  EXPECT_EQ(dialog.item(10).scroll_pos(), 25);  // truncated
  EXPECT_EQ(dialog.GetDlgItemText(11), "0.0");
  EXPECT_EQ(dialog.GetDlgItemText(12), "10.0");
  EXPECT_EQ(dialog.GetDlgItemText(13), "2.55");
  // Dragging takes the value from the bar: 26 of 100 steps over 0..10 is 2.6.
  EXPECT_FLOAT_EQ(s.OnScroll(ui::kSbThumbTrack, 26, &dialog.item(10)), 2.6f);
  EXPECT_EQ(dialog.GetDlgItemText(13), "2.6");
  // Another bar's scroll messages are not its business.
  EXPECT_FLOAT_EQ(s.OnScroll(ui::kSbThumbTrack, 90, &dialog.item(20)), 2.6f);
  // Typing a value outside the range and leaving the edit clamps it.
  dialog.item(13).user_type("12");
  // Reading the edit also writes back: 12 is clamped to 10, the bar moves to its end and the text
  // becomes "10.0".
  EXPECT_FLOAT_EQ(s.ReadEdit(), 10.0f);
  EXPECT_EQ(dialog.item(10).scroll_pos(), 100);
  EXPECT_EQ(dialog.GetDlgItemText(13), "10.0");
  dialog.item(13).user_type("");
  EXPECT_FLOAT_EQ(s.ReadEdit(), 10.0f);  // an empty edit keeps the value
}

TEST_F(HelpersTest, FixedFloatSliderNeverMovesItsBar) {
  CScrollEditFloat s;
  dialog.item(10).set_scroll_pos(0);
  // Minimum and maximum are equal, so scaling a value to a bar position would divide by zero. The
  // slider is marked fixed instead.
  s.Init(&dialog, 10, 0, 0, 13, 100, 4.0f, 4.0f, 4.0f, nullptr, nullptr);
  EXPECT_EQ(s.fixed_, 1);
  EXPECT_EQ(s.PositionOfValue(4.0f), 0);
  // The bar is moved behind the slider's back. Neither setting nor reading the value may react to
  // it.
  dialog.item(10).set_scroll_pos(60);
  s.SetValue(4.0f, 1);
  EXPECT_EQ(dialog.item(10).scroll_pos(), 60);
  EXPECT_FLOAT_EQ(s.GetValueFromScroll(), 4.0f);
}

TEST_F(HelpersTest, FloatSlidersPushTheirPartners) {
  CScrollEditFloat low, high;
  // low must stay at or below high: low's upper partner is high.
  low.Init(&dialog, 10, 0, 0, 13, 100, 0, 10, 5, nullptr, &high);
  high.Init(&dialog, 20, 0, 0, 23, 100, 0, 10, 2, &low, nullptr);
  // Binding high at 2 pushed low (5) down to 2.
  EXPECT_FLOAT_EQ(low.value(), 2.0f);
  // high is raised first so that low can go to 5 without pushing it.
  high.SetValue(6, 1);
  low.SetValue(5, 1);
  high.SetValue(3, 1);  // lower partner at 5 becomes 3
  EXPECT_FLOAT_EQ(low.value(), 3.0f);
  EXPECT_EQ(dialog.GetDlgItemText(13), "3.0");
  low.SetValue(2, 1);
  high.SetValue(2, 1);
  low.SetValue(3, 1);  // upper partner at 2 becomes 3
  EXPECT_FLOAT_EQ(high.value(), 3.0f);
  // The pushed partner updates its bar as well as its value: 3 of 0..10 on 100 steps is position
  // 30.
  EXPECT_EQ(dialog.item(20).scroll_pos(), 30);
}

TEST_F(HelpersTest, IntegerSliderRefusesOutOfRangeButClampsTypedValues) {
  CScrollEditInt s;
  // No step count is passed: the bar runs over the integer range itself, so its position equals
  // the value.
  s.Init(&dialog, 10, 11, 12, 13, 0, 10, 4, nullptr, nullptr);
  EXPECT_EQ(dialog.GetDlgItemText(11), "0");
  EXPECT_EQ(dialog.GetDlgItemText(12), "10");
  EXPECT_EQ(dialog.item(10).scroll_pos(), 4);
  // A value set by code outside the range is refused with 0 and changes nothing, unlike the same
  // number typed into the edit, which is clamped to 10.
  EXPECT_EQ(s.SetValue(11, 1), 0);
  EXPECT_EQ(s.value(), 4);
  dialog.item(13).user_type("11");
  EXPECT_EQ(s.ReadEdit(1), 10);
  EXPECT_EQ(dialog.item(10).scroll_pos(), 10);
  dialog.item(13).user_type("x");
  // With 0 as the argument, bad input keeps the last value and shows no message box.
  EXPECT_EQ(s.ReadEdit(0), 10);  // not a number, no report
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
  EXPECT_EQ(s.OnScroll(ui::kSbLineUp, 0, &dialog.item(10)), 9);
  EXPECT_EQ(dialog.GetDlgItemText(13), "9");
}

TEST_F(HelpersTest, IntegerSlidersPushTheirPartners) {
  CScrollEditInt low, high;
  low.Init(&dialog, 10, 0, 0, 13, 0, 10, 5, nullptr, &high);
  high.Init(&dialog, 20, 0, 0, 23, 0, 10, 8, &low, nullptr);
  // high drops below low's 5 and takes it down to 3. In the other direction, low at 7 lifts high
  // from 3 to 7.
  high.SetValue(3, 1);
  EXPECT_EQ(low.value(), 3);
  low.SetValue(7, 1);
  EXPECT_EQ(high.value(), 7);
}

TEST_F(HelpersTest, GeometryHelpers) {
  // Static 32 lies at (200, 60) - (231, 81).
  int x = 0, y = 0;
  EXPECT_EQ(CenterInDlgItem(&dialog, 32, 10, 4, &x, &y), 1);
  EXPECT_EQ(x, 211);  // 215.5 - 5 + 0.5 truncated
  EXPECT_EQ(y, 69);   // 70.5 - 2 + 0.5 truncated
  int xy[2];
  // Odd sizes truncate too: 215.5 - 5.5 + 0.5 = 210.5 gives 210, and 70.5 - 2.5 + 0.5 = 68.5 gives
  // 68.
  CenterInDlgItem(&dialog, 32, 11, 5, xy);
  EXPECT_EQ(xy[0], 210);
  EXPECT_EQ(xy[1], 68);
  const ui::Control* c = dialog.GetDlgItem(32);
  EXPECT_EQ(IsPointInWindowRect(200, 60, c), 1);
  EXPECT_EQ(IsPointInWindowRect(231, 81, c), 1);  // bounds inclusive
  EXPECT_EQ(IsPointInWindowRect(232, 70, c), 0);
  EXPECT_EQ(IsPointInWindowRect(210, 59, c), 0);
  EXPECT_EQ(IsPointInWindowRect(0, 0, static_cast<const ui::Control*>(nullptr)), 0);
}

TEST_F(HelpersTest, SwatchesKeepTheirColourWord) {
  PaintDlgItemSwatch(&dialog, 32, 0x020000FF);
  // fill() is empty until something is painted, so it is checked before it is dereferenced.
  ASSERT_TRUE(dialog.item(32).fill());
  EXPECT_EQ(*dialog.item(32).fill(), 0x020000FF);
  // A negative word must come back unchanged, so the swatch may not mask or convert it.
  PaintColorSwatch(&dialog.item(32), -0x02010203);
  EXPECT_EQ(*dialog.item(32).fill(), -0x02010203);
  PaintDlgItemSwatch(&dialog, 999, 1);  // no such control: nothing happens
}

TEST(XorRect, DrawingTwiceRestoresAndCornersLieOnTwoStrips) {
  ui::ImageCanvas canvas(20, 20, 0xFF102030u);
  const auto before = canvas.pixels();
  DrawXorRect(&canvas, 2, 3, 12, 10);
  // Each colour byte is inverted (10 to EF, 20 to DF, 30 to CF) while the alpha byte stays FF.
  EXPECT_EQ(canvas.pixel(5, 3), 0xFFEFDFCFu);   // top row
  EXPECT_EQ(canvas.pixel(2, 6), 0xFFEFDFCFu);   // left column
  EXPECT_EQ(canvas.pixel(11, 6), 0xFFEFDFCFu);  // right column at right - 1
  EXPECT_EQ(canvas.pixel(5, 9), 0xFFEFDFCFu);   // bottom row at bottom - 1
  EXPECT_EQ(canvas.pixel(2, 3), 0xFF102030u);   // corner inverted twice
  EXPECT_EQ(canvas.pixel(5, 5), 0xFF102030u);   // inside untouched
  EXPECT_EQ(canvas.pixel(12, 6), 0xFF102030u);
  DrawXorRect(&canvas, 2, 3, 12, 10);
  EXPECT_EQ(canvas.pixels(), before);
  // Neither a rectangle larger than the canvas nor a null canvas may touch memory outside the
  // pixels.
  DrawXorRect(&canvas, -5, -5, 40, 40);  // clipped to the surface
  DrawXorRect(nullptr, 0, 0, 1, 1);
}

TEST(Names, CountersAndDefaultNames) {
  std::string name = "Cut";
  // The counter is appended first and advanced afterwards, so after 0 the names end in 0 and then
  // 1.
  SetNameCounter(0);
  AppendNameCounter(name);
  EXPECT_EQ(name, "Cut0");
  name = "Cut";
  AppendNameCounter(name);
  EXPECT_EQ(name, "Cut1");
  SetNameCounter(7);
  name = "";
  AppendNameCounter(name);
  EXPECT_EQ(name, "7");

  ui_test::load_bundle();
  std::string first, second;
  MakeDefaultDatasetName(first);
  char* text = nullptr;
  // The caller owns the text and releases it with free(). The returned size counts the terminator.
  const int size = AllocDefaultDatasetName(&text);
  ASSERT_NE(text, nullptr);
  second = text;
  std::free(text);
  EXPECT_EQ(size, static_cast<int>(second.size() + 1));
  // One counter, advanced by both.
  ASSERT_EQ(first.rfind("Dataset", 0), 0u) << first;
  // The first seven characters are "Dataset", so substr(7) leaves the number.
  EXPECT_EQ(std::stoi(second.substr(7)), std::stoi(first.substr(7)) + 1);

  int cascade = 42;
  SetCascadePreference(1);
  GetCascadePreference(cascade);
  EXPECT_EQ(cascade, 42);
}

// A list resource from its records.
std::vector<uint8_t> records(std::initializer_list<std::tuple<int, int, int, std::string>> rows, bool terminate) {
  std::vector<uint8_t> out;
  // Words are stored low byte first.
  auto u16 = [&](int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  for (const auto& [id, parameter, data, text] : rows) {
    u16(id);
    u16(parameter);
    u16(data);
    // The length counts the terminating zero appended below.
    u16(static_cast<int>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  // An id of 0 marks the end of the list.
  if (terminate) u16(0);
  return out;
}

TEST_F(HelpersTest, DialogListsAreFilledFromTheListResource) {
  auto bundle = std::make_unique<res::Bundle>();
  // The second part of the key is the dialog id that is passed to the filler.
  bundle->custom_[{911, 700}] =
      records({{30, 0, 5, "depth\tm"}, {30, 0, 6, "time\ts"}, {31, 2, 9, "alpha"}, {30, 0, 7, "again"}}, true);
  res::set_current(std::move(bundle));
  EXPECT_EQ(FillDialogListsFromResource(&dialog, 700), 1);
  const ui::Control& lc = dialog.item(30);
  ASSERT_EQ(lc.count(), 3);
  EXPECT_EQ(lc.item_text(1), "time\ts");
  EXPECT_EQ(lc.item_data(1), 6);
  // The index restarted at 0 when the control changed, so the data of
  // "again" went to row 0.
  EXPECT_EQ(lc.item_data(2), 0);
  const ui::Control& lb = dialog.item(31);
  ASSERT_EQ(lb.count(), 1);
  EXPECT_EQ(lb.item_data(0), 9);
  // The first row began with 5. "again" was added as row 2, but its 7 was written to row 0 by the
  // restarted index.
  EXPECT_EQ(lc.item_data(0), 7);
}

TEST_F(HelpersTest, DialogListsWithoutAResourceAreLeftAlone) {
  res::set_current(std::make_unique<res::Bundle>());
  // Nothing to fill counts as success: id 0, a missing resource and a null dialog all return 1.
  EXPECT_EQ(FillDialogListsFromResource(&dialog, 0), 1);
  EXPECT_EQ(FillDialogListsFromResource(&dialog, 700), 1);
  EXPECT_EQ(FillDialogListsFromResource(nullptr, 700), 1);
  EXPECT_EQ(dialog.item(30).count(), 0);
}

TEST_F(HelpersTest, BrokenListResourcesStopAtTheirEnd) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    int rows;
  };
  std::vector<uint8_t> overlong = records({{30, 0, 1, "ok"}, {30, 0, 2, "cut"}}, false);
  // The text "cut" with its terminator takes the last four bytes, so the length word sits at size
  // - 6 and size - 5.
  overlong[overlong.size() - 6] = 0xFF;  // second length word: 0xFFFF
  overlong[overlong.size() - 5] = 0xFF;
  std::vector<uint8_t> odd = records({{30, 0, 1, "ok"}}, false);
  odd.push_back(30);  // half a control id
  std::vector<uint8_t> header_only = records({{30, 0, 1, "ok"}}, false);
  // Only the id and the parameter are present. The data and length words of the eight-byte header
  // are cut off.
  header_only.insert(header_only.end(), {30, 0, 0, 0});
  // Data that stops between records, or inside an id, still ends with 1. A cut header, a length
  // past the end or a control that takes no rows gives 0. Rows added before the stop remain in
  // each case.
  const Case cases[] = {
      {"empty", {}, 1, 0},
      {"no end record", records({{30, 0, 1, "a"}, {30, 0, 1, "b"}}, false), 1, 2},
      {"length beyond the end", overlong, 0, 1},
      {"half an id", odd, 1, 1},
      {"truncated header", header_only, 0, 1},
      {"refused by a static", records({{32, 0, 1, "x"}}, true), 0, 0},
      {"unknown control skipped", records({{999, 0, 1, "x"}, {30, 0, 1, "y"}}, true), 1, 1},
      {"text without terminator", {30, 0, 0, 0, 1, 0, 3, 0, 'a', 'b', 'c', 0, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    // One dialog serves all cases, so rows from the previous case must go before counting.
    dialog.item(30).reset_content();
    auto bundle = std::make_unique<res::Bundle>();
    bundle->custom_[{911, 700}] = c.bytes;
    res::set_current(std::move(bundle));
    EXPECT_EQ(FillDialogListsFromResource(&dialog, 700), c.result) << c.what;
    EXPECT_EQ(dialog.item(30).count(), c.rows) << c.what;
  }
  // Checks the last case, whose text has three bytes and no terminator: the length alone must
  // bound it.
  EXPECT_EQ(dialog.item(30).item_text(0), "abc");
}

class ReportLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::load_bundle({"dialogs_measure.qrs"});
    ui::install_backend(nullptr);
    // ReportLog and its file are global, so a log left open by an earlier test is closed first.
    CloseReportLogFile();
  }
  void TearDown() override {
    // A test may have closed the window already, in which case the pointer is null.
    if (ReportLog.window) ReportLog.window->DestroyWindow();
    CloseReportLogFile();
    report_log_window_factory() = nullptr;
  }
  // A fresh log file in the test's temporary folder; its contents read back.
  std::string open_log() {
    path_ = ::testing::TempDir() + "report_log_test.txt";
    EXPECT_TRUE(OpenReportLogFile(path_, 1));
    return path_;
  }
  std::string contents() const {
    // Binary mode compares the newlines byte for byte with what was written.
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string path_;
};

TEST_F(ReportLogTest, NothingIsWrittenWithoutALogFile) {
  ShowReportLog();
  ASSERT_NE(ReportLog.window, nullptr);
  // The window alone is not enough: without an open file the line is dropped and not even listed.
  WriteReportLine("lost\n");
  EXPECT_EQ(ReportLog.window->item(kReportLogList).count(), 0);
}

TEST_F(ReportLogTest, LinesAreSplitAtNewlines) {
  open_log();
  ShowReportLog();
  ui::Dialog* window = ReportLog.window;
  ASSERT_NE(window, nullptr);
  ShowReportLog();  // a second call keeps the same window
  EXPECT_EQ(ReportLog.window, window);
  const ui::Control& list = window->item(kReportLogList);
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // A newline at the end closes the last line and adds no empty one. A blank line is shown as a
  // single space, while an empty text still adds one empty row.
  const Case cases[] = {
      {"a\n\nb", {"a", " ", "b"}},
      {"trailing\n", {"trailing"}},
      {"", {""}},
      {"\n", {" "}},
      {"x\ny\n\n", {"x", "y", " "}},
  };
  std::string all;
  for (const Case& c : cases) {
    // The list keeps growing over the cases, so each one is measured from the count before it.
    const int before = list.count();
    WriteReportText(c.text);
    all += c.text;
    ASSERT_EQ(list.count() - before, static_cast<int>(c.lines.size())) << c.text;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(list.item_text(before + static_cast<int>(i)), c.lines[i]);
    EXPECT_EQ(list.cur_sel(), list.count() - 1);
  }
  // The file gets the text exactly as passed; the splitting and the space for blank lines concern
  // the window only.
  EXPECT_EQ(contents(), all);
}

TEST_F(ReportLogTest, ClosingThePlainWindowForgetsIt) {
  ShowReportLog();
  ASSERT_NE(ReportLog.window, nullptr);
  // Closing must clear the global pointer, since ShowReportLog would otherwise keep a window that
  // is gone.
  ReportLog.window->press_key(ui::Key::Escape);
  EXPECT_EQ(ReportLog.window, nullptr);
}

TEST_F(ReportLogTest, TheWindowModuleMayInstallItsOwnWindow) {
  ui::Dialog* made = nullptr;
  // The factory captures made by reference, so the test can compare it with the window that
  // ShowReportLog stores.
  report_log_window_factory() = [&] {
    made = new ui::Dialog(kReportLogTemplate);
    return made;
  };
  ShowReportLog();
  EXPECT_EQ(ReportLog.window, made);
  ReportLog.window->DestroyWindow();
  // The test deletes the window it made and then clears the global pointer. Otherwise TearDown
  // would call into the deleted object.
  delete made;
  ReportLog.window = nullptr;
}

TEST(ProgressDialog, ShowsTextsAndCountsAndCancelOnlyRaisesTheAbortFlag) {
  ui_test::load_bundle();
  ui::install_backend(nullptr);
  // The flag is global, so it is lowered before the test and again at the end; a raised flag would
  // carry over into later tests.
  g_abortRequested = 0;
  // Constructing the dialog does not open it; Create() has to follow before its controls are used.
  CProgressDlg progress(nullptr);
  EXPECT_FALSE(progress.is_open());
  ASSERT_TRUE(progress.Create());
  EXPECT_TRUE(progress.visible());
  progress.SetProgress("Reading points", "sample.dat", 25, 200);
  EXPECT_EQ(progress.GetDlgItemText(CProgressDlg::kFirstLine), "Reading points");
  EXPECT_EQ(progress.GetDlgItemText(CProgressDlg::kSecondLine), "sample.dat");
  const ui::Control& bar = progress.item(CProgressDlg::kProgress);
  EXPECT_EQ(bar.progress_total(), 200);
  EXPECT_EQ(bar.progress_current(), 25);
  EXPECT_EQ(bar.progress_text(), "25");
  // The count is taken after SetProgress, so a step can be shown to move only the current value
  // and leave the total at 200.
  const int updates = bar.progress_updates();
  progress.StepProgress(150);
  EXPECT_EQ(bar.progress_current(), 150);
  EXPECT_EQ(bar.progress_total(), 200);
  EXPECT_EQ(bar.progress_updates(), updates);  // no 0x805 on a step
  // Cancel only raises the flag and leaves the window open; closing it is up to the code that
  // opened it.
  progress.item(CProgressDlg::kCancel).user_click();
  EXPECT_EQ(g_abortRequested.load(), 1);
  EXPECT_TRUE(progress.is_open());
  g_abortRequested = 0;
}

}  // namespace
