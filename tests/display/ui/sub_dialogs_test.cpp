// The block-range, level-picker and transparency sub-dialogs.
#include "display/display_kinds.h"
#include "tests/display/ui/display_dialog_fixture.h"

namespace ui = quandor::ui;
using display_dialog_test::DisplayDialogTest;
using display_dialog_test::draws;
using display_dialog_test::reset_draws;

namespace {

DisplayRecord make_display() {
  DisplayRecord d{};
  d.kind = kDisplayBlock;
  d.level = 3;
  return d;
}

TEST_F(DisplayDialogTest, SetBlockClampsAndOrdersTheBounds) {
  DisplayRecord d = make_display();
  IndexBlock block{9, 2, 1, 50, 4, 3};  // i0 i1 j0 j1 k0 k1
  CDisplayBlockDlg dlg;
  dlg.SetBlock(&d, &block, 0, 4, 0, 4, 0, 5, 0, 5, 0, 6, 0, 6);
  // k0 k1 j0 j1 i0 i1
  const int expect[6] = {4, 4, 1, 5, 6, 6};
  for (int s = 0; s < 6; ++s) {
    EXPECT_EQ(dlg.m_value[s], expect[s]) << s;
    EXPECT_EQ(dlg.m_start[s], expect[s]) << s;
  }
  EXPECT_EQ(block.i0, 9u);  // the block itself is not written by SetBlock
}

TEST_F(DisplayDialogTest, BlockRangeDragsPartnersAndCancelRestores) {
  DisplayRecord d = make_display();
  IndexBlock block{1, 5, 0, 4, 1, 2};
  drive([&](ui::Dialog& dd) {
    reset_draws();
    dd.item(1309).user_scroll(ui::kSbThumbTrack, 4);  // k0 to 4 drags k1
    EXPECT_EQ(block.k0, 4u);
    EXPECT_EQ(block.k1, 4u);
    EXPECT_EQ(dd.item(1310).scroll_pos(), 4);
    EXPECT_GE(draws(), 2);
    type(dd, 1306, "-3");  // j1 below j0 (0): clamped to 0
    EXPECT_EQ(block.j1, 0u);
    dd.item(2).user_click();
  });
  EXPECT_EQ(RunBlockRangeDialog(7, 5, 5, &block, &d), 1);
  EXPECT_EQ(block.k0, 1u);
  EXPECT_EQ(block.k1, 2u);
  EXPECT_EQ(block.j1, 4u);
  drive([&](ui::Dialog& dd) {
    dd.item(1314).user_scroll(ui::kSbThumbTrack, 0);  // i1 to 0 drags i0
    dd.item(1).user_click();
  });
  RunBlockRangeDialog(7, 5, 5, &block, &d);
  EXPECT_EQ(block.i0, 0u);
  EXPECT_EQ(block.i1, 0u);
}

TEST_F(DisplayDialogTest, LevelPickerHitTest) {
  CLevelPickerDlg dlg;
  dlg.m_gridLeft = 10;
  dlg.m_gridTop = 20;
  dlg.m_cellWidth = 20;
  dlg.m_cellHeight = 15;
  dlg.m_gridRight = 10 + 10 * 20 + 9 * 4;
  dlg.m_gridBottom = 20 + 7 * 15 + 6 * 4;
  dlg.m_gap = (dlg.m_gridRight - 10 * dlg.m_cellWidth - dlg.m_gridLeft) / 9;
  EXPECT_EQ(dlg.m_gap, 4);
  struct Case {
    int x, y, level;
  } cases[] = {
      {10, 20, 1},   {30, 35, 1},    {33, 20, 0},  {34, 20, 2},   {10 + 9 * 24, 20, 10},
      {10, 39, 11},  {10, 37, 0},    {9, 20, 0},   {10 + 2 * 24, 20 + 6 * 19, 63},
      {10 + 3 * 24, 20 + 6 * 19, 0},  // after the last cell
  };
  for (const auto& c : cases) EXPECT_EQ(dlg.LevelAt(c.x, c.y), c.level) << c.x << "," << c.y;
  // A template whose cells have no size selects nothing and divides by
  // nothing.
  CLevelPickerDlg flat;
  flat.m_gridRight = flat.m_gridBottom = 5;
  EXPECT_EQ(flat.LevelAt(1, 1), 0);
}

TEST_F(DisplayDialogTest, LevelPickerRunsFromTheTemplate) {
  DisplayRecord d = make_display();
  drive([&](ui::Dialog& dd) {
    auto& dlg = static_cast<CLevelPickerDlg&>(dd);
    EXPECT_GT(dlg.m_cellWidth, 0);
    EXPECT_TRUE(dd.item(1148).enabled());  // level 3
    EXPECT_FALSE(dd.item(1146).enabled());
    const ui::Rect r = dd.item(1146 + 14).rect();  // level 15
    dlg.OnLButtonDown({r.left + 1, r.top + 1});
    EXPECT_EQ(dlg.m_level, 15);
    EXPECT_TRUE(dd.item(1160).enabled());
    EXPECT_FALSE(dd.item(1148).enabled());
    dlg.OnMouseMove(0x0005, {dd.item(1146).rect().left + 1, dd.item(1146).rect().top + 1});  // shift held
    EXPECT_EQ(dlg.m_level, 15);
    dd.item(4).user_click();
    EXPECT_EQ(dlg.m_level, 3);
    dlg.OnMouseMove(0x0001, {r.left + 1, r.top + 1});
    dd.item(1).user_click();
  });
  int level = 3;
  EXPECT_EQ(RunLevelPickerDialog(&level, &d), 1);
  EXPECT_EQ(level, 15);
  EXPECT_EQ(d.level, 15);
  drive([](ui::Dialog& dd) { dd.item(2).user_click(); });
  EXPECT_EQ(RunLevelPickerDialog(&level, &d), 0);
  // A level outside 1..63 highlights nothing.
  drive([](ui::Dialog& dd) {
    EXPECT_EQ(static_cast<CLevelPickerDlg&>(dd).m_highlighted, 0);
    dd.item(2).user_click();
  });
  level = 0;
  RunLevelPickerDialog(&level, &d);
}

TEST_F(DisplayDialogTest, TransparencyTruncatesAndStores) {
  EXPECT_EQ(TransparencyPercent(0.257f), 25);
  DisplayRecord d = make_display();
  d.transparency = 0.257f;
  drive([](ui::Dialog& dd) {
    EXPECT_EQ(dd.GetDlgItemText(CTransparencyDlg::kEdit), "25");
    dd.item(1).user_click();
  });
  EXPECT_EQ(RunTransparencyDialog(&d), 1);
  EXPECT_FLOAT_EQ(d.transparency, 0.25f);
  // Lines only with mode 0: wireframe chosen, filled disabled.
  d.lines_only = 1;
  d.mode = 0;
  drive([](ui::Dialog& dd) {
    EXPECT_FALSE(dd.item(CTransparencyDlg::kFilled).enabled());
    dd.item(CTransparencyDlg::kBar).user_scroll(ui::kSbThumbTrack, 60);
    dd.item(1).user_click();
  });
  RunTransparencyDialog(&d);
  EXPECT_EQ(d.mode, 1);
  EXPECT_FLOAT_EQ(d.transparency, 0.6f);
  drive([](ui::Dialog& dd) {
    dd.item(CTransparencyDlg::kBar).user_scroll(ui::kSbThumbTrack, 10);
    dd.item(2).user_click();
  });
  EXPECT_EQ(RunTransparencyDialog(&d), 0);
  EXPECT_FLOAT_EQ(d.transparency, 0.6f);
}

// Every kind with a property dialog opens its own template; the mesh kinds,
// probe lines and the unused kinds have none.
TEST(DisplayDialogTable, EachKindOpensItsTemplate) {
  const std::pair<int, int> expected[] = {
      {kDisplayIsosurface, 171}, {kDisplaySlice, 185},       {kDisplayValueBand, 173}, {kDisplayCutaway, 170},
      {kDisplayBlock, 166},      {kDisplayBoundary, 167},    {kDisplayPlane, 187},     {kDisplayGridOutline, 169},
      {kDisplayRangeSlice, 186}, {kDisplayEnvelope, 168},    {kDisplaySourcePoints, 188},
  };
  for (int kind = -1; kind <= kDisplayKindCount; ++kind) {
    int templ = 0;
    for (const auto& [k, t] : expected)
      if (k == kind) templ = t;
    EXPECT_EQ(DisplayDialogTemplate(kind), templ) << "kind " << kind;
  }
}

// The display dialogs fill the dialog slot of every kind whose row names a
// template, with the dialog of that template, and of no other kind.
TEST(DisplayDialogTable, FillsTheDialogSlotOfEveryKindThatHasOne) {
  EXPECT_EQ(DisplayDialogCoverage(), 0);
  InstallDisplayDialogs();
  for (int kind = 0; kind < kDisplayKindCount; ++kind)
    EXPECT_EQ(VMdisplay_kind_dialog(kind) != nullptr, VMdisplay_kind_row(kind)->dialog != 0) << "kind " << kind;
  InstallDisplayDialogRunner(nullptr);
}

}  // namespace
