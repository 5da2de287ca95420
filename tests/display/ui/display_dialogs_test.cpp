// The display property dialogs on a scripted edit session: titles, Apply,
// Close and Cancel, clamps, filtered dataset lists and the mended faults.
#include <cmath>

#include "display/display_kinds.h"
#include "shading/ui/color_pick_dialog.h"

#include "tests/display/strip_points.h"
#include "tests/display/ui/display_dialog_fixture.h"

namespace ui = quandor::ui;
using display_dialog_test::DisplayDialogTest;
using display_dialog_test::draws;
using display_dialog_test::reset_draws;

namespace {

// One row per dialog kind. The title is kept without its "New " or "Edit " prefix, and points
// chooses the dataset the kind is made on: wells when true, cube otherwise.
struct KindCase {
  int kind;
  int templ;
  const char* title;
  bool points;
};
const KindCase kKinds[] = {
    {kDisplayIsosurface, 171, "Isosurface Display", false},  {kDisplayValueBand, 173, "Value Band Display", false},
    {kDisplayRangeSlice, 186, "Range Slice Display", false}, {kDisplaySlice, 185, "Slice Display", false},
    {kDisplayCutaway, 170, "Cut-away Display", false},       {kDisplayBlock, 166, "Block Display", false},
    {kDisplayBoundary, 167, "Boundary Display", false},      {kDisplayGridOutline, 169, "Grid Outline Display", false},
    {kDisplayEnvelope, 168, "Envelope Display", false},      {kDisplayPlane, 187, "Oblique Plane Display", false},
    {kDisplaySourcePoints, 188, "Source Point Display", true},
};

// Two clicks on Apply leave two committed displays, and the record still pending after the second
// is dropped by Close, so the ring grows by two and not three. The second half reopens the last
// committed display and cancels, which must bring back its level and its parameter bytes.
TEST_F(DisplayDialogTest, EveryKindNewApplyTwiceCloseThenEditCancel) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.title);
    Dataset* ds = c.points ? wells : cube;
    VMset_current_dataset(ds, nullptr);
    // Counted anew in the loop, because the displays of earlier kinds stay in the same dataset's
    // ring.
    const int before = ring_size(ds);
    std::string title;
    int templ = 0;
    drive([&](ui::Dialog& d) {
      templ = d.template_id();
      title = d.title();
      d.item(3).user_click();
      d.item(3).user_click();
      // An Apply can't be taken back by this button, so its caption changes to "Close". With
      // nothing applied it reads "Cancel", as the failed Apply of the value band test shows.
      EXPECT_EQ(d.GetDlgItemText(2), "Close");
      d.item(2).user_click();
    });
    EXPECT_EQ(VMnew_display(c.kind), kStatusSuccess);
    EXPECT_EQ(templ, c.templ);
    EXPECT_EQ(title, std::string("New ") + c.title);
    EXPECT_EQ(ring_size(ds), before + 2);

    // Editing the current display: the edit title, and Cancel keeps the
    // ring and the display's parameters.
    DisplayRecord* current = ds->current_display;
    ASSERT_NE(current, nullptr);
    unsigned char params[kDisplayParamBytes];
    // Copied byte for byte, so one comparison serves the parameter struct of whichever kind is
    // being tested.
    std::memcpy(params, current->params, sizeof params);
    const auto level = current->level;
    drive([&](ui::Dialog& d) {
      title = d.title();
      type(d, CDisplayDlgFrame::kLevelEdit, "9");
      // The edit works on the live record: the typed level is in it while the dialog is still
      // open, which is why Cancel has to write the old one back.
      EXPECT_EQ(current->level, 9);
      d.item(2).user_click();
    });
    EXPECT_EQ(VMedit_current_display(), kStatusSuccess);
    EXPECT_EQ(title, std::string("Edit ") + c.title);
    EXPECT_EQ(ring_size(ds), before + 2);
    EXPECT_EQ(current->level, level);
    EXPECT_EQ(std::memcmp(params, current->params, sizeof params), 0);
  }
}

// Cancel before an Apply has to take the pending record out again, so the count must match the one
// taken before the dialog opened.
TEST_F(DisplayDialogTest, NewDisplayCancelLeavesTheRingAsItWas) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.title);
    Dataset* ds = c.points ? wells : cube;
    VMset_current_dataset(ds, nullptr);
    const int before = ring_size(ds);
    drive([](ui::Dialog& d) { d.item(2).user_click(); });
    VMnew_display(c.kind);
    EXPECT_EQ(ring_size(ds), before);
  }
}

// The isosurface dialog lists "other" and "cube" but leaves out "wells", and the source point
// dialog lists "wells" alone. The vectors are compared whole, so the order of the entries counts
// too.
TEST_F(DisplayDialogTest, DatasetListsAreFilteredByGridType) {
  std::vector<std::string> structured, points;
  bool structured_enabled = false;
  drive([&](ui::Dialog& d) {
    structured = items(d, CDisplayDlgFrame::kDatasetList);
    structured_enabled = d.item(CDisplayDlgFrame::kDatasetList).enabled();
    d.item(2).user_click();
  });
  VMnew_display(kDisplayIsosurface);
  EXPECT_EQ(structured, (std::vector<std::string>{"other", "cube"}));
  EXPECT_TRUE(structured_enabled);
  VMset_current_dataset(wells, nullptr);
  drive([&](ui::Dialog& d) {
    points = items(d, CDisplayDlgFrame::kDatasetList);
    d.item(2).user_click();
  });
  VMnew_display(kDisplaySourcePoints);
  EXPECT_EQ(points, (std::vector<std::string>{"wells"}));
  // Editing disables the list.
  VMset_current_dataset(cube, nullptr);
  // OK commits a block display on cube first, because the edit below needs a current display to
  // open on.
  drive([](ui::Dialog& d) { d.item(1).user_click(); });
  VMnew_display(kDisplayBlock);
  drive([&](ui::Dialog& d) {
    structured_enabled = d.item(CDisplayDlgFrame::kDatasetList).enabled();
    d.item(2).user_click();
  });
  VMedit_current_display();
  // The variable still held true from the first dialog, so false here also shows that the edit
  // script ran.
  EXPECT_FALSE(structured_enabled);
}

// The first iso field spans 10 to 20. The draw count goes to 1 for the clamped edit, 2 for the
// slider and 3 for the field change, and stands still for empty text, a repeated slider position
// and a colour field.
TEST_F(DisplayDialogTest, IsosurfaceThresholdClampsAndDrawsOnlyOnChange) {
  DisplayRecord* shown = nullptr;
  drive([&](ui::Dialog& d) {
    shown = static_cast<CDisplayDlgFrame&>(d).display();
    auto* p = VMdisplay_params<IsosurfaceParams>(shown);
    EXPECT_EQ(p->iso_field, cube->fields[0]);
    EXPECT_GE(p->threshold, 10.0);
    EXPECT_LE(p->threshold, 20.0);
    EXPECT_EQ(d.GetDlgItemText(CIsosurfaceDisplayDlg::kUnits), "m");
    // Drawing done while the dialog opened must not count, so the counter starts from zero here.
    reset_draws();
    type(d, CIsosurfaceDisplayDlg::kEdit, "99");
    EXPECT_EQ(p->threshold, 20.0);
    EXPECT_EQ(d.GetDlgItemText(CIsosurfaceDisplayDlg::kEdit), "20.0");
    EXPECT_EQ(draws(), 1);
    // Empty text: nothing changes, the edit shows the value again.
    type(d, CIsosurfaceDisplayDlg::kEdit, "");
    EXPECT_EQ(d.GetDlgItemText(CIsosurfaceDisplayDlg::kEdit), "20.0");
    EXPECT_EQ(draws(), 1);
    // The slider: thumb to 50 gives 15; the same position draws nothing.
    d.item(CIsosurfaceDisplayDlg::kBar).user_scroll(ui::kSbThumbTrack, 50);
    // Halfway along the field's range: 10 + 0.50 * (20 - 10) = 15. The comparison is made in
    // float, so rounding in the last digits of the double doesn't matter.
    EXPECT_FLOAT_EQ(static_cast<float>(p->threshold), 15.0f);
    d.item(CIsosurfaceDisplayDlg::kBar).user_scroll(ui::kSbThumbPosition, 50);
    EXPECT_EQ(draws(), 2);
    // Another iso field whose range excludes the threshold clamps it.
    d.item(CIsosurfaceDisplayDlg::kIsoField).user_select(1);
    EXPECT_EQ(p->iso_field, cube->fields[1]);
    // The threshold was 15 before the change, so 5 must be the upper end of the second field's
    // range.
    EXPECT_EQ(p->threshold, 5.0);
    EXPECT_EQ(draws(), 3);
    // A colour field redraws nothing.
    d.item(CDisplayDlgFrame::kColorFieldList).user_select(1);
    EXPECT_EQ(draws(), 3);
    d.item(1).user_click();
  });
  EXPECT_EQ(VMnew_display(kDisplayIsosurface), kStatusSuccess);
  // OK keeps the very record the dialog was editing, at the same address, and not a copy of it.
  EXPECT_EQ(cube->current_display, shown);
  EXPECT_TRUE(shown->flags & kDisplayVisible);
}

// A number no float holds, typed into a value slider's edit, is refused with
// the float range as OK refuses it, instead of becoming the field's end: the
// edit shows the value again, nothing is stored or drawn, and OK then
// commits the value shown.
TEST_F(DisplayDialogTest, ValueBeyondTheFloatRangeIsRefusedWithTheRange) {
  // 1e308 and -1e39 fit a double but lie beyond the largest float, about 3.4e38 in magnitude,
  // while 1e999 overflows a double as well. Both ways of being too large, and both signs, have to
  // be refused alike.
  struct Case {
    int kind;
    int edit;
    const char* text;
  } cases[] = {
      {kDisplayIsosurface, CIsosurfaceDisplayDlg::kEdit, "1e308"},
      {kDisplayIsosurface, CIsosurfaceDisplayDlg::kEdit, "-1e39"},
      {kDisplayIsosurface, CIsosurfaceDisplayDlg::kEdit, "1e999"},
      {kDisplayValueBand, CIsoBandDisplayDlg::kLowEdit, "-1e308"},
      {kDisplayValueBand, CIsoBandDisplayDlg::kHighEdit, "1e308"},
      {kDisplayRangeSlice, CRangeSliceDisplayDlg::kHighEdit, "1e308"},
      {kDisplayEnvelope, CEnvelopeDisplayDlg::kEdit, "1e308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.text);
    DisplayRecord* shown = nullptr;
    unsigned char params[kDisplayParamBytes];
    std::string before;
    drive([&](ui::Dialog& d) {
      shown = static_cast<CDisplayDlgFrame&>(d).display();
      std::memcpy(params, shown->params, sizeof params);
      before = d.GetDlgItemText(c.edit);
      // The list of boxes carries over from one case to the next, so it is emptied to make the
      // count below that of this edit.
      quandor::hooks::headless().boxes.clear();
      reset_draws();
      type(d, c.edit, c.text);
      ASSERT_EQ(quandor::hooks::headless().boxes.size(), 1u);
      EXPECT_EQ(quandor::hooks::headless().boxes[0].text,
                "Please enter a number between -3.40282e+38 and 3.40282e+38.");
      EXPECT_EQ(d.GetDlgItemText(c.edit), before);
      EXPECT_EQ(std::memcmp(params, shown->params, sizeof params), 0);
      EXPECT_EQ(draws(), 0);
      d.item(1).user_click();
      EXPECT_EQ(d.result(), ui::kIdOk);
    });
    EXPECT_EQ(VMnew_display(c.kind), kStatusSuccess);
    // Still one box: OK accepted the restored text and raised no second message.
    EXPECT_EQ(quandor::hooks::headless().boxes.size(), 1u);
    EXPECT_EQ(std::memcmp(params, shown->params, sizeof params), 0);
  }
}

// Levels run from 1 to 63. A number outside is pulled to the nearer end, 0 to 1 and 70 to 63,
// whereas text that is no number makes OK refuse and keeps the dialog open for another try.
TEST_F(DisplayDialogTest, LevelTypedIsClampedAndOkRefusesText) {
  DisplayRecord* shown = nullptr;
  int ok_result_open = 0;
  drive([&](ui::Dialog& d) {
    shown = static_cast<CDisplayDlgFrame&>(d).display();
    type(d, CDisplayDlgFrame::kLevelEdit, "0");
    EXPECT_EQ(d.GetDlgItemText(CDisplayDlgFrame::kLevelEdit), "1");
    EXPECT_EQ(shown->level, 1);
    type(d, CDisplayDlgFrame::kLevelEdit, "70");
    EXPECT_EQ(shown->level, 63);
    d.item(CDisplayDlgFrame::kLevelEdit).user_type("x");
    d.item(1).user_click();  // refused: the dialog stays open
    ok_result_open = d.is_open();
    d.item(CDisplayDlgFrame::kLevelEdit).user_type("7");
    d.item(1).user_click();
  });
  VMnew_display(kDisplayBlock);
  EXPECT_TRUE(ok_result_open);
  EXPECT_EQ(shown->level, 7);
  // Committing also copies the display's level to the global current layer.
  EXPECT_EQ(g_currentLayer, 7);
}

// ReadDisplayLevel returns 1 for a level in range and 0 for one it had to clamp, and either way
// stores the result in both the caller's variable and the display. So "70" returns 0 and stores
// 63, while "63" returns 1 and stores the same 63.
TEST_F(DisplayDialogTest, ReadDisplayLevelClamps) {
  struct Case {
    const char* text;
    int stored;
    int in_range;
  } cases[] = {{"0", 1, 0}, {"70", 63, 0}, {"12", 12, 1}, {"-5", 1, 0}, {"63", 63, 1}};
  for (const auto& c : cases) {
    drive([&](ui::Dialog& d) {
      d.item(CDisplayDlgFrame::kLevelEdit).set_text(c.text);
      // None of the cases expects 30, so a call that left the variable alone would fail the test.
      int level = 30;
      DisplayRecord* shown = static_cast<CDisplayDlgFrame&>(d).display();
      EXPECT_EQ(ReadDisplayLevel(&d, CDisplayDlgFrame::kLevelEdit, &level, shown), c.in_range) << c.text;
      EXPECT_EQ(level, c.stored) << c.text;
      EXPECT_EQ(shown->level, c.stored) << c.text;
      d.item(2).user_click();
    });
    VMnew_display(kDisplayBlock);
  }
}

// Apply has to stop at a refused field before it commits. The caption of button 2 is the evidence
// inside the dialog, and the unchanged ring count after Cancel is the evidence outside it.
TEST_F(DisplayDialogTest, IsoBandApplyStopsAfterAFailedValidation) {
  const int before = ring_size(cube);
  bool still_open = false;
  drive([&](ui::Dialog& d) {
    // Text that no focus change has read yet: the exchange refuses it.
    d.item(CDisplayDlgFrame::kLevelEdit).set_text("abc");
    d.item(3).user_click();
    still_open = d.is_open();
    // Nothing was committed: Cancel still removes the only new display.
    EXPECT_EQ(d.GetDlgItemText(2), "Cancel");
    d.item(2).user_click();
  });
  VMnew_display(kDisplayValueBand);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(ring_size(cube), before);
  EXPECT_FALSE(quandor::hooks::headless().boxes.empty());  // the class library's message
}

// High goes to 10 + 0.20 * 10 = 12, then low is dragged to 10 + 0.80 * 10 = 18. Low may not exceed
// high, so high is carried along to 18 and its slider thumb has to follow to 80.
TEST_F(DisplayDialogTest, IsoBandLowDraggedPastHighMovesHigh) {
  drive([&](ui::Dialog& d) {
    auto* p = VMdisplay_params<ValueBandParams>(static_cast<CDisplayDlgFrame&>(d).display());
    d.item(CIsoBandDisplayDlg::kHighBar).user_scroll(ui::kSbThumbTrack, 20);
    EXPECT_FLOAT_EQ(static_cast<float>(p->high), 12.0f);
    d.item(CIsoBandDisplayDlg::kLowBar).user_scroll(ui::kSbThumbTrack, 80);
    EXPECT_FLOAT_EQ(static_cast<float>(p->low), 18.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(p->high), 18.0f);
    EXPECT_EQ(d.item(CIsoBandDisplayDlg::kHighBar).scroll_pos(), 80);
    d.item(2).user_click();
  });
  VMnew_display(kDisplayValueBand);
}

// The bound typed last wins and pushes the other: low 15 against high 11 raises high to 15, then
// high 12 brings low down to 12. The index is held to the last node of the chosen axis, both when
// it is typed and when the axis changes.
TEST_F(DisplayDialogTest, RangeSliceAxisAndIndexClamp) {
  drive([&](ui::Dialog& d) {
    auto* p = VMdisplay_params<RangeSliceParams>(static_cast<CDisplayDlgFrame&>(d).display());
    type(d, CRangeSliceDisplayDlg::kHighEdit, "11");
    type(d, CRangeSliceDisplayDlg::kLowEdit, "15");
    EXPECT_EQ(p->low, 15.0);
    EXPECT_EQ(p->high, 15.0);
    type(d, CRangeSliceDisplayDlg::kHighEdit, "12");
    EXPECT_EQ(p->low, 12.0);
    // Axis 2 (I) runs over the block's i pair: dims[2] = 7 nodes.
    d.item(CRangeSliceDisplayDlg::kAxisI).user_click();
    EXPECT_EQ(p->axis, 2);
    EXPECT_EQ(d.GetDlgItemText(CRangeSliceDisplayDlg::kAxisLabel), "I");
    type(d, CRangeSliceDisplayDlg::kIndexEdit, "100");
    EXPECT_EQ(p->index, 6u);
    d.item(CRangeSliceDisplayDlg::kAxisK).user_click();  // k: dims[0] = 5 nodes
    // Switching the axis clamps without a new entry: index 6 was valid for 7 nodes, but 5 nodes
    // end at 4.
    EXPECT_EQ(p->index, 4u);
    d.item(2).user_click();
  });
  VMnew_display(kDisplayRangeSlice);
}

// The slice and range-slice dialogs share one axis picker: each radio
// button shows its axis and clamps a typed index into the block's range on
// that axis, the same in both.
TEST_F(DisplayDialogTest, SliceAndRangeSliceAxisPickersAgree) {
  // The ids of CSliceDisplayDlg are used on the range-slice dialog too, so this test depends on
  // both dialogs giving these controls the same ids.
  struct Pick {
    int button;
    int axis;
    const char* label;
  } const picks[] = {{CSliceDisplayDlg::kAxisI, 2, "I"}, {CSliceDisplayDlg::kAxisJ, 1, "J"},
                     {CSliceDisplayDlg::kAxisK, 0, "K"}};
  // Generic in the parameter type, because SliceParams and RangeSliceParams are separate structs
  // that both carry axis, index and block. It ends with Cancel, so neither dialog leaves a display
  // behind.
  auto check = [&](ui::Dialog& d, auto* p) {
    for (const Pick& pick : picks) {
      d.item(pick.button).user_click();
      EXPECT_EQ(p->axis, pick.axis);
      EXPECT_EQ(d.GetDlgItemText(CSliceDisplayDlg::kAxisLabel), pick.label);
      type(d, CSliceDisplayDlg::kIndexEdit, "100");
      // Axis numbers run opposite to the order I, J, K: axis 0 takes the k pair, 1 the j pair and
      // 2 the i pair. The upper member of a pair is itself a valid index, not one past the end.
      const std::uint32_t high = pick.axis == 0 ? p->block.k1 : pick.axis == 1 ? p->block.j1 : p->block.i1;
      EXPECT_EQ(p->index, high) << pick.label;
      type(d, CSliceDisplayDlg::kIndexEdit, "0");
      const std::uint32_t low = pick.axis == 0 ? p->block.k0 : pick.axis == 1 ? p->block.j0 : p->block.i0;
      EXPECT_EQ(p->index, low) << pick.label;
    }
    d.item(2).user_click();
  };
  drive([&](ui::Dialog& d) {
    check(d, VMdisplay_params<SliceParams>(static_cast<CDisplayDlgFrame&>(d).display()));
  });
  VMnew_display(kDisplaySlice);
  drive([&](ui::Dialog& d) {
    check(d, VMdisplay_params<RangeSliceParams>(static_cast<CDisplayDlgFrame&>(d).display()));
  });
  VMnew_display(kDisplayRangeSlice);
}

// On a lattice whose dimensions differ (4, 3 and 2 nodes, fastest first:
// K, J and I as the dialogs letter them; along x, y and z one unit apart),
// each radio button of the slice and range-slice dialogs ranges the index
// slider over its own dimension's nodes and stores that dimension as the
// display's axis; the display then draws its plane across that dimension
// at the index chosen, the last one too.
TEST_F(DisplayDialogTest, SliceAxisPickerRangesAndDrawsTheChosenDimension) {
  // Lengths of 3, 2 and 1 over 4, 3 and 2 nodes put neighbours one unit apart, so a node's index
  // equals its coordinate and drawn points can be compared with the index directly.
  const float box[6] = {0, 3, 0, 2, 0, 1};
  Dataset* lattice = make_grid_dataset("lattice", make_grid(4, 3, 2, box), 1,
                                       [](double x, double y, double z) { return x + 2 * y + 4 * z; });
  lattice->current_field = lattice->fields[0];
  VMset_current_dataset(lattice, nullptr);
  struct Pick {
    int button;
    const char* label;
    int axis, nodes;
  } const picks[] = {{CSliceDisplayDlg::kAxisI, "I", 2, 2},
                     {CSliceDisplayDlg::kAxisJ, "J", 1, 3},
                     {CSliceDisplayDlg::kAxisK, "K", 0, 4}};
  // Caching has to be on for the drawing below to leave its points in body_cache, where they can
  // be read back.
  g_graphicsCaching = 1;
  for (int kind : {kDisplaySlice, kDisplayRangeSlice}) {
    for (const Pick& pick : picks) {
      // Tries both ends of the range, node 0 and node nodes - 1, where a range that is one too
      // short or too long would show.
      for (int index : {0, pick.nodes - 1}) {
        SCOPED_TRACE(std::string("kind ") + std::to_string(kind) + " " + pick.label + " " + std::to_string(index));
        drive([&](ui::Dialog& d) {
          d.item(pick.button).user_click();
          EXPECT_EQ(d.GetDlgItemText(CSliceDisplayDlg::kAxisLabel), pick.label);
          EXPECT_EQ(d.item(CSliceDisplayDlg::kIndexBar).scroll_min(), 0);
          EXPECT_EQ(d.item(CSliceDisplayDlg::kIndexBar).scroll_max(), pick.nodes - 1);
          EXPECT_EQ(d.GetDlgItemText(CSliceDisplayDlg::kIndexMax), std::to_string(pick.nodes - 1));
          // The oversized entry shows where the slider stops. The entry after it sets the index
          // that OK commits.
          type(d, CSliceDisplayDlg::kIndexEdit, "100");
          EXPECT_EQ(d.item(CSliceDisplayDlg::kIndexBar).scroll_pos(), pick.nodes - 1);
          type(d, CSliceDisplayDlg::kIndexEdit, std::to_string(index));
          d.item(1).user_click();
        });
        ASSERT_EQ(VMnew_display(kind), kStatusSuccess);
        DisplayRecord* shown = lattice->current_display;
        ASSERT_TRUE(shown && shown->kind == kind);
        const std::uint8_t axis = kind == kDisplaySlice ? VMdisplay_params<SliceParams>(shown)->axis
                                                        : VMdisplay_params<RangeSliceParams>(shown)->axis;
        const std::uint32_t at = kind == kDisplaySlice ? VMdisplay_params<SliceParams>(shown)->index
                                                       : VMdisplay_params<RangeSliceParams>(shown)->index;
        EXPECT_EQ(axis, pick.axis);
        EXPECT_EQ(at, std::uint32_t(index));
        // With the valid flag off, the draw has to fill the cache afresh rather than rely on what
        // is already there.
        shown->flags &= ~std::uint32_t(kDisplayBodyCacheValid);
        VMdraw_display_cached(shown, 0);
        StripPoints body;
        VMcache_walk(shown->body_cache, body);
        // Without this check an empty drawing would pass, since the loop below would have nothing
        // to test.
        EXPECT_FALSE(body.points.empty());
        // For "I" at index 1 the axis is 2, so the points of the plane must have z = 1.
        for (const auto& p : body.points) ASSERT_NEAR(p[pick.axis], float(index), 1e-5);
      }
    }
  }
  // The flag is global, so it is put back for the tests that run after this one.
  g_graphicsCaching = 0;
}

// CutawayCornerAt maps an offset in the picture to a corner number, or to -1 where there is no
// square. The table pins an edge: at y 84, x 44 still hits corner 0 and x 45 misses it.
TEST_F(DisplayDialogTest, CutawayCornerSquaresAndList) {
  struct Case {
    int dx, dy, corner;
  } cases[] = {{31, 71, 0}, {44, 84, 0}, {45, 84, -1}, {60, 10, 6}, {6, 16, 7}, {50, 60, -1}, {89, 74, 1}};
  for (const auto& c : cases) EXPECT_EQ(CutawayCornerAt(c.dx, c.dy), c.corner) << c.dx << "," << c.dy;
  drive([&](ui::Dialog& d) {
    auto& dlg = static_cast<CCutawayDisplayDlg&>(d);
    auto* p = VMdisplay_params<CutawayParams>(dlg.display());
    // Starting from corner 4 makes the click on corner 6 a real change, which is what accounts for
    // the single draw.
    dlg.SetCorner(4);
    dlg.StoreParameters();
    reset_draws();
    // The handler takes dialog coordinates, so the picture's origin is added to the table's offset
    // for corner 6, which is 60, 10.
    dlg.OnLButtonDown({dlg.m_pictureX + 60, dlg.m_pictureY + 10});
    EXPECT_EQ(p->corner, 6);
    EXPECT_EQ(d.item(CCutawayDisplayDlg::kCornerList).cur_sel(), 6);
    EXPECT_EQ(draws(), 1);
    // The picture marks the chosen corner's square, where a click hits it.
    int marked = 0;
    const auto& pic = d.item(CCutawayDisplayDlg::kPicture);
    for (const auto& r : pic.picture())
      if (r.colour == 0x000000FF) {
        ++marked;
        // The marker's rectangle is relative to the picture control. Adding the control's position
        // and subtracting the picture's origin gives the offset that CutawayCornerAt expects.
        EXPECT_EQ(CutawayCornerAt(pic.rect().left + r.rect.left - dlg.m_pictureX,
                                  pic.rect().top + r.rect.top - dlg.m_pictureY), 6);
      }
    EXPECT_EQ(marked, 1);
    // The table has 50, 60 outside the squares, so this click must change nothing and the draw
    // count stays at 1.
    dlg.OnLButtonDown({dlg.m_pictureX + 50, dlg.m_pictureY + 60});
    EXPECT_EQ(draws(), 1);
    type(d, CCutawayDisplayDlg::kCxEdit, "99");
    EXPECT_EQ(p->cx, 4u);  // CX runs over dimension 0: the k pair, 5 nodes
    d.item(2).user_click();
  });
  VMnew_display(kDisplayCutaway);
}

// On a lattice whose dimensions differ (4, 3 and 2 nodes, fastest first,
// along x, y and z one unit apart), each cut slider of the cut-away dialog
// ranges over its own dimension (CX the fastest, CZ the slowest), starts
// at the middle node of it, and the cut point chosen, the last node on
// each dimension, is the one the display keeps once validated for drawing.
TEST_F(DisplayDialogTest, CutawaySlidersRangeOverTheirOwnDimension) {
  const float box[6] = {0, 3, 0, 2, 0, 1};
  Dataset* lattice = make_grid_dataset("lattice", make_grid(4, 3, 2, box), 1,
                                       [](double x, double y, double z) { return x + 2 * y + 4 * z; });
  lattice->current_field = lattice->fields[0];
  VMset_current_dataset(lattice, nullptr);
  struct Slider {
    int bar, edit;
    const char* name;
    int nodes;
  } const sliders[] = {{CCutawayDisplayDlg::kCxBar, CCutawayDisplayDlg::kCxEdit, "CX", 4},
                       {CCutawayDisplayDlg::kCyBar, CCutawayDisplayDlg::kCyEdit, "CY", 3},
                       {CCutawayDisplayDlg::kCzBar, CCutawayDisplayDlg::kCzEdit, "CZ", 2}};
  // The label ids run downwards while the sliders go CX, CY, CZ, so index a pairs 1463 with CX and
  // 1461 with CZ.
  const int maximum_labels[3] = {1463, 1462, 1461};
  drive([&](ui::Dialog& d) {
    for (int a = 0; a < 3; ++a) {
      const Slider& s = sliders[a];
      SCOPED_TRACE(s.name);
      EXPECT_EQ(d.item(s.bar).scroll_min(), 0);
      EXPECT_EQ(d.item(s.bar).scroll_max(), s.nodes - 1);
      EXPECT_EQ(d.GetDlgItemText(maximum_labels[a]), std::to_string(s.nodes - 1));
      // Integer division rounds the middle down: 4 nodes start at 1, 3 nodes at 1 and 2 nodes at
      // 0.
      EXPECT_EQ(d.item(s.bar).scroll_pos(), (s.nodes - 1) / 2);
      type(d, s.edit, "100");
      EXPECT_EQ(d.item(s.bar).scroll_pos(), s.nodes - 1);
    }
    d.item(1).user_click();
  });
  ASSERT_EQ(VMnew_display(kDisplayCutaway), kStatusSuccess);
  DisplayRecord* shown = lattice->current_display;
  ASSERT_TRUE(shown && shown->kind == kDisplayCutaway);
  // The cut point is read after validation because that step may alter parameters: 3, 2 and 1 are
  // the last valid nodes and must come through unchanged.
  VMvalidate_display(shown);
  const auto* p = VMdisplay_params<CutawayParams>(shown);
  EXPECT_EQ(p->cx, 3u);
  EXPECT_EQ(p->cy, 2u);
  EXPECT_EQ(p->cz, 1u);
}

// A pitch of 120 and a yaw of -30 are written straight into a committed record, past the dialog's
// own input handling. Opening the editor must pull them to 90 and 0 and recompute the plane before
// a control is touched.
TEST_F(DisplayDialogTest, PlaneClampsAnglesAndRecomputes) {
  DisplayRecord* shown = nullptr;
  drive([](ui::Dialog& d) { d.item(1).user_click(); });
  VMnew_display(kDisplayPlane);
  shown = cube->current_display;
  auto* p = VMdisplay_params<PlaneParams>(shown);
  p->pitch = 120;
  p->yaw = -30;
  drive([&](ui::Dialog& d) {
    EXPECT_EQ(p->pitch, 90.0);
    EXPECT_EQ(p->yaw, 0.0);
    double expect[4];
    // The expected plane comes from calling VMcalc_display_plane with the clamped angles, so the
    // test checks that the stored plane was refreshed, not that the geometry itself is right.
    VMcalc_display_plane(expect, cube, p->distance, 90, 0);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(p->plane[i], expect[i]);
    const IndexBlock block = p->block;
    (void)block;
    d.item(CPlaneDisplayDlg::kDistBar).user_scroll(ui::kSbThumbTrack, 100);
    EXPECT_FLOAT_EQ(static_cast<float>(p->distance), 1.0f);
    VMcalc_display_plane(expect, cube, 1.0, 90, 0);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(p->plane[i], expect[i]);
    d.item(1).user_click();
  });
  VMedit_current_display();
}

// The scale is the weight extent over the box extent, which a flat box would turn into 0 / 0. The
// function answers scale 1 and limit 0 there instead.
TEST_F(DisplayDialogTest, SourcePointWeightScaleGuardsAFlatBox) {
  const float flat[6] = {5, 5, 7, 7, 1, 1};
  const double w0[3] = {5, 7, 1}, w1[3] = {5, 7, 1};
  // Both start at values the first call must replace: 0 becomes 1 and -1 becomes 0.
  float scale = 0, limit = -1;
  SourcePointWeightScale(flat, w0, w1, &scale, &limit);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_EQ(limit, 0.0f);
  // Feet over metres: the largest extent (x, 100 m) gives the scale.
  const float box[6] = {0, 100, 0, 50, 0, 100};
  const double f0[3] = {0, 0, 0}, f1[3] = {328.084, 164.042, 328.084};
  SourcePointWeightScale(box, f0, f1, &scale, &limit);
  // 328.084 / 100 = 3.28084, and the limit is a tenth of the largest extent in weight units,
  // 328.084 / 10 = 32.8084.
  EXPECT_NEAR(scale, 3.28084, 1e-5);
  EXPECT_NEAR(limit, 32.8084, 1e-4);
}

// The same guard seen through the dialog: a box without extent gives a weight limit of 0, so both
// weights are held at 0, and OK must still commit the display.
TEST_F(DisplayDialogTest, SourcePointsOnAFlatBoxKeepWeightsAtZero) {
  const float flat[6] = {3, 3, 3, 3, 3, 3};
  Dataset* one = make_points("one", flat);
  VMset_current_dataset(one, nullptr);
  drive([&](ui::Dialog& d) {
    auto& dlg = static_cast<CSourcePointDisplayDlg&>(d);
    auto* p = VMdisplay_params<SourcePointParams>(dlg.display());
    EXPECT_EQ(dlg.m_scale, 1.0f);
    EXPECT_EQ(dlg.m_weightLimit, 0.0f);
    EXPECT_EQ(p->weight_min, 0.0);
    EXPECT_EQ(p->weight_max, 0.0);
    EXPECT_TRUE(std::isfinite(p->weight_max));
    d.item(1).user_click();
  });
  EXPECT_EQ(VMnew_display(kDisplaySourcePoints), kStatusSuccess);
}

// Dragging the minimum to 2.5, past a maximum of 2, lifts the maximum with it, so the bound being
// moved wins here as it does in the value band dialog.
TEST_F(DisplayDialogTest, SourcePointValueMinimumAboveMaximumStoresBothEqual) {
  VMset_current_dataset(wells, nullptr);
  drive([&](ui::Dialog& d) {
    auto* p = VMdisplay_params<SourcePointParams>(static_cast<CDisplayDlgFrame&>(d).display());
    type(d, CSourcePointDisplayDlg::kValMaxEdit, "2");
    d.item(CSourcePointDisplayDlg::kValMinBar).user_scroll(ui::kSbThumbTrack, 75);
    EXPECT_FLOAT_EQ(static_cast<float>(p->value_min), 2.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(p->value_max), 2.5f);
    // Weight maximum is limited to a tenth of the largest extent (100).
    type(d, CSourcePointDisplayDlg::kWgtMaxEdit, "1000");
    EXPECT_FLOAT_EQ(static_cast<float>(p->weight_max), 10.0f);
    d.item(2).user_click();
  });
  VMnew_display(kDisplaySourcePoints);
}

// A negative tolerance is refused outright, not clamped: after "-1" the value is still 2.5 and
// nothing has been drawn.
TEST_F(DisplayDialogTest, EnvelopeToleranceAndMethod) {
  drive([&](ui::Dialog& d) {
    auto* p = VMdisplay_params<EnvelopeParams>(static_cast<CDisplayDlgFrame&>(d).display());
    type(d, CEnvelopeDisplayDlg::kTolerance, "2.5");
    EXPECT_EQ(p->tolerance, 2.5);
    reset_draws();
    type(d, CEnvelopeDisplayDlg::kTolerance, "-1");
    EXPECT_EQ(p->tolerance, 2.5);
    EXPECT_EQ(draws(), 0);
    type(d, CEnvelopeDisplayDlg::kTolerance, "3");
    // Taken as a baseline, so the test doesn't fix how many draws the tolerance edit makes. Method
    // 0 is already in force and adds none, while the change to method 1 adds one.
    const int after = draws();
    d.item(CEnvelopeDisplayDlg::kMethod0).user_click();
    EXPECT_EQ(draws(), after);
    d.item(CEnvelopeDisplayDlg::kMethod1).user_click();
    EXPECT_EQ(p->flag, 1);
    EXPECT_EQ(draws(), after + 1);
    d.item(2).user_click();
  });
  VMnew_display(kDisplayEnvelope);
}

// The list chooses which shader the session's working copy is made from. After OK the display
// refers to the listed shader b itself, not to the working copy.
TEST_F(DisplayDialogTest, ShaderListChoosesTheWorkingCopy) {
  drive([&](ui::Dialog& d) {
    auto& dlg = static_cast<CDisplayDlgFrame&>(d);
    EXPECT_EQ(items(d, CDisplayDlgFrame::kShaderList), (std::vector<std::string>{"A", "B"}));
    d.item(CDisplayDlgFrame::kShaderList).user_select(1);
    EXPECT_EQ(dlg.m_session.working_shader->copy_of, b);
    d.item(1).user_click();
  });
  VMnew_display(kDisplayBlock);
  EXPECT_EQ(cube->current_display->shader, b);
}

// The pending display starts out on cube and follows the list to other. After OK it is the one
// display in other's ring, and cube's ring is as long as before.
TEST_F(DisplayDialogTest, DatasetChangeMovesTheNewDisplay) {
  drive([&](ui::Dialog& d) {
    auto& list = d.item(CDisplayDlgFrame::kDatasetList);
    list.user_select(list.find_string_exact(-1, "other"));
    EXPECT_EQ(static_cast<CDisplayDlgFrame&>(d).dataset(), other);
    d.item(1).user_click();
  });
  const int cube_before = ring_size(cube);
  VMnew_display(kDisplayIsosurface);
  EXPECT_EQ(ring_size(cube), cube_before);
  EXPECT_EQ(ring_size(other), 1);
}

TEST_F(DisplayDialogTest, GridOutlineColourTakesEffectOnlyWhenApplied) {
  drive([](ui::Dialog& d) { d.item(1).user_click(); });
  VMnew_display(kDisplayGridOutline);
  DisplayRecord* outline = cube->current_display;
  // Points into the live record, so colour changes can be seen while the dialog is still open.
  float* colour = VMdisplay_params<ColorParams>(outline)->color;
  colour[0] = colour[1] = colour[2] = 1.0f;
  int choosers = 0;
  // The chooser opens from within the outline dialog and is handed to the same script, so that
  // script first asks which of the two it has been given. Taking green and blue to 0 turns the
  // white set above into red.
  auto pick_red = [&](ui::Dialog& d) {
    if (d.template_id() == CColorPickDlg::IDD) {
      ++choosers;
      d.item(CColorPickDlg::kGreenBar).user_scroll(ui::kSbThumbPosition, 0);
      d.item(CColorPickDlg::kBlueBar).user_scroll(ui::kSbThumbPosition, 0);
      d.item(1).user_click();
      return true;
    }
    return false;
  };
  // Close before any Apply: the old colour stays.
  drive([&](ui::Dialog& d) {
    if (pick_red(d)) return;
    const ui::Rect r = d.item(CGridOutlineDisplayDlg::kSwatch).rect();
    d.OnLButtonDown({r.right + 40, r.bottom + 40});  // outside: no chooser
    EXPECT_EQ(choosers, 0);
    // The click returns after the nested run of the script has pressed OK in the chooser, so its
    // effect can be checked right away.
    d.OnLButtonDown({r.left + 2, r.top + 2});
    EXPECT_EQ(choosers, 1);
    EXPECT_EQ(colour[1], 0.0f);
    d.item(2).user_click();
  });
  VMedit_current_display();
  EXPECT_EQ(colour[1], 1.0f);
  // Apply keeps it after Close.
  drive([&](ui::Dialog& d) {
    if (pick_red(d)) return;
    const ui::Rect r = d.item(CGridOutlineDisplayDlg::kSwatch).rect();
    d.OnLButtonDown({r.left + 2, r.top + 2});
    d.item(3).user_click();
    d.item(2).user_click();
  });
  VMedit_current_display();
  EXPECT_EQ(colour[0], 1.0f);
  EXPECT_EQ(colour[1], 0.0f);
  EXPECT_EQ(colour[2], 0.0f);
}

TEST_F(DisplayDialogTest, DisplayListMakesTheChosenDatasetCurrent) {
  // Static because the callback captures nothing and still has to reach them. They are set again
  // by hand, as their values outlast a single run of the test.
  static Dataset* given = nullptr;
  static Dataset* pick = nullptr;
  static int suspended = 0;
  given = nullptr;
  pick = other;
  InstallDisplayListDialog([](Dataset* ds, DisplayRecord*, Dataset** chosen, DisplayRecord** display) {
    given = ds;
    // Sampled inside the callback: redraws must be suspended while the list is up, and the count
    // must be back at 0 once the command returns.
    suspended = g_redrawSuspendCount;
    *chosen = pick;
    *display = pick ? pick->displays : nullptr;
    return pick ? 1 : 0;
  });
  int status = 0;
  OnDisplayList(&status);
  EXPECT_EQ(status, kStatusSuccess);
  EXPECT_EQ(given, cube);
  EXPECT_GT(suspended, 0);
  EXPECT_EQ(g_redrawSuspendCount, 0);
  Dataset* current = nullptr;
  VMget_current_dataset(&current, nullptr);
  EXPECT_EQ(current, other);
  // With no pick the callback returns 0, as a cancelled list would, and the dataset made current
  // by the first call has to stay current.
  pick = nullptr;
  OnDisplayList(&status);
  VMget_current_dataset(&current, nullptr);
  EXPECT_EQ(current, other);
  InstallDisplayListDialog(nullptr);
}

// Runs a command handler, commits with OK and then edits the result. The committed display has
// become the current one, so OnEditDisplay must open the same template.
TEST_F(DisplayDialogTest, CommandHandlersOpenTheirKindsDialog) {
  struct Case {
    int (*handler)();
    int templ;
    Dataset* ds;
  } cases[] = {{OnNewIsosurfaceDisplay, 171, cube}, {OnNewSliceDisplay, 185, cube},
               {OnNewIsoBandDisplay, 173, cube},    {OnNewCutawayDisplay, 170, cube},
               {OnNewBlockDisplay, 166, cube},      {OnNewBoundaryDisplay, 167, cube},
               {OnNewPlaneDisplay, 187, cube},      {OnNewGridOutlineDisplay, 169, cube},
               {OnNewRangeSliceDisplay, 186, cube}, {OnNewEnvelopeDisplay, 168, cube},
               {OnNewSourcePointDisplay, 188, wells}};
  int opened = 0;
  for (const auto& c : cases) {
    VMset_current_dataset(c.ds, nullptr);
    drive([&](ui::Dialog& d) {
      opened = d.template_id();
      d.item(1).user_click();
    });
    EXPECT_EQ(c.handler(), kStatusSuccess);
    EXPECT_EQ(opened, c.templ);
    drive([&](ui::Dialog& d) {
      // Stored negated, so that an edit command that opened no dialog would leave the positive id
      // from the handler and fail the check.
      opened = -d.template_id();
      d.item(2).user_click();
    });
    EXPECT_EQ(OnEditDisplay(), kStatusSuccess);
    EXPECT_EQ(opened, -c.templ);
  }
  // The last case made wells current, so the delete must shorten that ring.
  const int before = ring_size(wells);
  OnDeleteDisplay();
  EXPECT_EQ(ring_size(wells), before - 1);
}

}  // namespace
