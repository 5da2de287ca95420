// The view tools headless: dialogs on the platform's control objects, the
// tool services answering with a view object that draws nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "views/tools/dataset_commands.h"
#include "gridding/ui/gridding_dialogs.h"
#include "views/tools/orientation_tools.h"
#include "views/tools/pick_point_tool.h"
#include "views/tools/view_dialogs.h"
#include "analysis/ops/transform.h"
#include "display/graphics_cache.h"
#include "model/placement.h"
#include "tools_fixture.h"

namespace ui = quandor::ui;

namespace {

Dataset* current() {
  Dataset* d = nullptr;
  VMget_current_dataset(&d, nullptr);
  return d;
}

// The camera the orientation tool tests start from: azimuth 30,
// declination -45, field angle 40, distance factor 2.
void aim_for_orientation(COglView& view) {
  view.camera_azimuth_deg = 30;
  const double declination = -45;
  view.SetCameraAngles(&declination, nullptr, nullptr, nullptr);
  view.camera_field_deg = 40;
  view.distance_factor = 2.0;
}

ui::Point centre_of(const ui::Control& c) { return {(c.rect().left + c.rect().right) / 2, (c.rect().top + c.rect().bottom) / 2}; }

}  // namespace

// View levels ------------------------------------------------------------------------------

class ViewLevelsTest : public ToolsTest {
 protected:
  CViewLevelsDlg* open() {
    auto* d = new CViewLevelsDlg(&frame_);  // modeless: owns itself
    EXPECT_TRUE(d->Create());
    return d;
  }
  ui::Point cell_point(CViewLevelsDlg& d, int cell) { return centre_of(d.item(CViewLevelsDlg::kFirstCell + cell)); }
};

TEST_F(ViewLevelsTest, HitTestFindsCellsAndGaps) {
  CViewLevelsDlg* d = open();
  const ui::Rect first = d->item(CViewLevelsDlg::kFirstCellFrame).rect();
  const ui::Rect last = d->item(CViewLevelsDlg::kLastCellFrame).rect();
  const int w = first.width(), h = first.height(), gap = d->gap();
  ASSERT_GT(gap, 0);
  EXPECT_EQ(gap, (last.right - 10 * w - first.left) / 9);
  struct Case {
    int x, y, cell;
  } cases[] = {
      {first.left, first.top, 0},                                   // corner of the first cell
      {first.left + w, first.top + h, 0},                           // its far edge still counts
      {first.left + w + 1, first.top, gap > 1 ? -1 : 1},            // in the gap
      {first.left + (w + gap) * 3 + 1, first.top + (h + gap) * 2 + 1, 23},
      {first.left + (w + gap) * 2 + 1, first.top + (h + gap) * 6 + 1, 62},
      {first.left + (w + gap) * 3 + 1, first.top + (h + gap) * 6 + 1, -1},  // layer 64 has no cell
      {first.left - 1, first.top, -1},
      {last.right + 1, last.bottom, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(d->HitTest(c.x, c.y), c.cell) << c.x << "," << c.y;
  d->OnCancel();
}

TEST_F(ViewLevelsTest, ClicksCtrlClicksDragsAndButtons) {
  const std::uint16_t start[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF};  // layer 64 off
  view_->SetLayerMask(start, 1);
  CViewLevelsDlg* d = open();
  EXPECT_EQ(d->title(), "View Levels - [View 1]");
  EXPECT_FALSE(d->layer_on(64));
  EXPECT_EQ(d->paint_state(), 1);
  // Click: layer 5 off, the paint state follows.
  d->OnMouseLButtonDown(ui::kMkLButton, cell_point(*d, 4));
  EXPECT_FALSE(d->layer_on(5));
  EXPECT_FALSE(d->cell_enabled(4));
  EXPECT_EQ(d->paint_state(), 0);
  // Drag over cells 10..14: all switched off; a move without the button, or
  // with another key held as well, paints nothing.
  for (int c = 10; c <= 14; ++c) d->OnMouseMove(ui::kMkLButton, cell_point(*d, c));
  d->OnMouseMove(0, cell_point(*d, 20));
  d->OnMouseMove(ui::kMkLButton | ui::kMkShift, cell_point(*d, 21));
  for (int c = 10; c <= 14; ++c) EXPECT_FALSE(d->layer_on(c + 1)) << c;
  EXPECT_TRUE(d->layer_on(21));
  EXPECT_TRUE(d->layer_on(22));
  // Clicking an off cell turns it on and painting switches cells on.
  d->OnMouseLButtonDown(ui::kMkLButton, cell_point(*d, 10));
  EXPECT_EQ(d->paint_state(), 1);
  d->OnMouseMove(ui::kMkLButton, cell_point(*d, 11));
  EXPECT_TRUE(d->layer_on(12));
  EXPECT_TRUE(d->cell_enabled(11));
  // A click outside the cells changes nothing.
  d->OnMouseLButtonDown(ui::kMkLButton, {1000, 1000});
  EXPECT_TRUE(d->layer_on(12));
  // Ctrl+click alternates between all on and all off, layer 64 included.
  d->OnMouseLButtonDown(ui::kMkLButton | ui::kMkControl, {0, 0});
  for (int w = 0; w < 4; ++w) EXPECT_EQ(d->mask()[w], 0xFFFF);
  EXPECT_EQ(d->paint_state(), 0);
  d->OnLButtonDblClk(ui::kMkLButton | ui::kMkControl, {0, 0});
  for (int w = 0; w < 4; ++w) EXPECT_EQ(d->mask()[w], 0);
  EXPECT_EQ(d->paint_state(), 1);
  // Buttons 5 and 6.
  d->item(CViewLevelsDlg::kAllOn).user_click();
  EXPECT_TRUE(d->layer_on(64));
  EXPECT_TRUE(d->cell_enabled(62));
  d->item(CViewLevelsDlg::kAllOff).user_click();
  EXPECT_FALSE(d->layer_on(1));
  EXPECT_FALSE(d->cell_enabled(0));
  EXPECT_EQ(d->paint_state(), 0);
  // Button 4 shows the previous mask without taking it.
  const std::uint16_t previous[4] = {0x0001, 0, 0, 0};
  view_->SetLayerMask(previous, 0);
  d->item(CViewLevelsDlg::kPrevious).user_click();
  EXPECT_TRUE(d->cell_enabled(0));
  EXPECT_FALSE(d->cell_enabled(1));
  EXPECT_FALSE(d->layer_on(1));
  EXPECT_EQ(d->GetDlgItemText(ui::kIdCancel), "Cancel");
  // Apply makes the mask the view's current mask.
  d->OnMouseLButtonDown(ui::kMkLButton, cell_point(*d, 2));
  d->item(CViewLevelsDlg::kApply).user_click();
  EXPECT_EQ(d->GetDlgItemText(ui::kIdCancel), "Close");
  std::uint16_t now[4];
  view_->GetLayerMask(now, 1);
  EXPECT_EQ(now[0], 0x0004);
  // OK applies and reports the tool closed.
  d->OnMouseLButtonDown(ui::kMkLButton, cell_point(*d, 3));
  d->OnOK();
  view_->GetLayerMask(now, 1);
  EXPECT_EQ(now[0], 0x000C);
  EXPECT_EQ(closed, std::vector<int>{CViewLevelsDlg::IDD});
}

TEST_F(ViewLevelsTest, CancelStoresThePreviousMaskAndViewChangesRefresh) {
  CViewLevelsDlg* d = open();
  const std::uint16_t other[4] = {0x00F0, 0, 0, 0};
  view_->SetLayerMask(other, 1);
  view_->title = "View 2";
  ui::send_message(*d, ui::Message{UM_VIEW_CHANGED, 0, {}});
  EXPECT_EQ(d->title(), "View Levels - [View 2]");
  EXPECT_TRUE(d->layer_on(5));
  EXPECT_FALSE(d->layer_on(1));
  d->OnMouseLButtonDown(ui::kMkLButton, cell_point(*d, 0));
  d->OnCancel();
  std::uint16_t previous[4], current[4];
  view_->GetLayerMask(previous, 0);
  view_->GetLayerMask(current, 1);
  EXPECT_EQ(previous[0], 0x00F1);
  EXPECT_EQ(current[0], 0x00F0);
}

TEST_F(ViewLevelsTest, ModalFormEditsTheCallersMaskWithoutAView) {
  quandor::views::use_as_active_view(nullptr);
  const std::uint16_t mask[4] = {1, 2, 3, 4};
  CViewLevelsDlg d("Levels", mask, nullptr);
  ui::set_modal_driver([](ui::Dialog& dlg) { dlg.item(ui::kIdOk).user_click(); });
  EXPECT_EQ(d.DoModal(), ui::kIdOk);
  EXPECT_EQ(d.mask()[3], 4);
  EXPECT_EQ(d.title(), "Levels");
  EXPECT_TRUE(closed.empty());
}

// Stereo separation --------------------------------------------------------------------------

TEST_F(ToolsTest, StereoSeparationMapping) {
  struct Case {
    double separation;
    int position;
  } cases[] = {{8.0, 160}, {1.6, 32}, {0.0, 0}, {1.65, 33}};
  for (const Case& c : cases) EXPECT_EQ(CStereoSeparationDlg::PositionOfSeparation(c.separation), c.position);
  EXPECT_DOUBLE_EQ(CStereoSeparationDlg::SeparationOfPosition(33), 1.65);
  EXPECT_DOUBLE_EQ(CStereoSeparationDlg::SeparationOfPosition(160), 8.0);
}

TEST_F(ToolsTest, StereoSeparationDialogScrollsValidatesAndStores) {
  g_stereoSeparation = 1.6;
  ui::set_modal_driver([](ui::Dialog& dlg) {
    auto& d = static_cast<CStereoSeparationDlg&>(dlg);
    EXPECT_EQ(d.item(CStereoSeparationDlg::kBar).scroll_pos(), 32);
    d.item(CStereoSeparationDlg::kBar).user_scroll(ui::kSbThumbTrack, 33);
    EXPECT_DOUBLE_EQ(d.separation(), 1.65);
    // Out of range: the class library's message, nothing taken.
    d.item(CStereoSeparationDlg::kEdit).user_type("9");
    d.item(CStereoSeparationDlg::kEdit).user_focus();
    d.item(CStereoSeparationDlg::kBar).user_focus();
    d.item(CStereoSeparationDlg::kEdit).user_type("4");
    d.item(ui::kIdOk).user_focus();
    EXPECT_EQ(d.item(CStereoSeparationDlg::kBar).scroll_pos(), 80);
    d.item(CStereoSeparationDlg::kReset).user_click();
    EXPECT_EQ(d.item(CStereoSeparationDlg::kBar).scroll_pos(), 32);
    d.item(CStereoSeparationDlg::kBar).user_scroll(ui::kSbThumbTrack, 160);
    d.item(ui::kIdOk).user_click();
  });
  CStereoSeparationDlg d;
  EXPECT_EQ(d.DoModal(), ui::kIdOk);
  EXPECT_DOUBLE_EQ(g_stereoSeparation, 8.0);
  ASSERT_FALSE(box_texts().empty());
  EXPECT_EQ(box_texts()[0], "Please enter a number between 0 and 8.");
  g_stereoSeparation = 1.6;
}

// Probe ------------------------------------------------------------------------------------------

TEST_F(ToolsTest, ProbeDisplaysFollowTheNodeAndLeaveTheRingAsItWas) {
  Dataset* d = dataset("cube", 4, 5, 6);
  DisplayRecord* own = nullptr;
  VMcreate_display(kDisplayBox, d, &own, nullptr);
  VMadd_display(d, own, nullptr);
  const auto before = ring(d);
  bool ran = false;
  ui::set_modal_driver([&](ui::Dialog& dlg) {
    ran = true;
    auto& p = static_cast<CProbeDlg&>(dlg);
    const auto linked = ring(d);
    ASSERT_EQ(linked.size(), before.size() + 3);
    EXPECT_EQ(linked[1], p.slice());
    EXPECT_EQ(linked[2], p.probe_lines());
    EXPECT_EQ(linked[3], p.block());
    for (DisplayRecord* r : {p.slice(), p.probe_lines(), p.block()}) {
      EXPECT_EQ(r->level, 255);
      EXPECT_TRUE(r->flags & kDisplayHighlighted);
      EXPECT_FALSE(r->flags & kDisplayVisible);
    }
    EXPECT_EQ(VMdisplay_params<SliceParams>(p.slice())->shade_field, nullptr);
    // Ranges: I along dimension 2 (the slowest), K along dimension 0.
    EXPECT_EQ(p.maximum(0), 5);
    EXPECT_EQ(p.maximum(1), 4);
    EXPECT_EQ(p.maximum(2), 3);
    EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kMaxI), "5");
    // Move the node: I = 2 by the bar, J = 3 by the edit, K = 1.
    p.item(CProbeDlg::kBarI).user_scroll(ui::kSbThumbTrack, 2);
    p.item(CProbeDlg::kEditJ).user_type("3");
    p.item(CProbeDlg::kEditJ).user_focus();
    p.item(CProbeDlg::kEditK).user_focus();
    p.item(CProbeDlg::kBarK).user_scroll(ui::kSbLineDown, 0);
    EXPECT_EQ(p.node(0), 2);
    EXPECT_EQ(p.node(1), 3);
    EXPECT_EQ(p.node(2), 1);
    const auto* probe = VMdisplay_params<ProbeParams>(p.probe_lines());
    EXPECT_EQ(probe->probe_k, 2u);
    EXPECT_EQ(probe->probe_j, 3u);
    EXPECT_EQ(probe->probe_i, 1u);
    // The block keeps the slowest dimension (I) first.
    const IndexBlock& b = VMdisplay_params<BlockParams>(p.block())->block;
    EXPECT_EQ(b.i0, 2u);
    EXPECT_EQ(b.i1, 2u);
    EXPECT_EQ(b.j0, 3u);
    EXPECT_EQ(b.k0, 1u);
    EXPECT_EQ(b.k1, 1u);
    const auto* slice = VMdisplay_params<SliceParams>(p.slice());
    EXPECT_EQ(slice->axis, 2);
    EXPECT_EQ(slice->index, 2u);
    // The value list: node (I, J, K) at (I d1 + J) d0 + K.
    const ui::Control& list = p.item(CProbeDlg::kValues);
    ASSERT_EQ(list.count(), 1);
    const std::size_t node = (2u * 5u + 3u) * 4u + 1u;
    const Field* f = d->fields[0];
    char expected[128];
    std::snprintf(expected, sizeof expected, "value\t%lf", f->get_value(f, node));
    EXPECT_EQ(list.item_text(0), expected);
    // The node's position in working units (100 storage units per foot):
    // its place, as its coordinates were written.
    double xyz[3];
    VMgrid_node_place(d->grid, node, xyz);
    char x[kPointTextSize], y[kPointTextSize], z[kPointTextSize];
    VMformat_point(x, y, z, xyz, "", nullptr);
    EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kTextX), x);
    EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kTextZ), z);
    // Slice across j: the slice moves to the plane through the node.
    p.item(CProbeDlg::kSliceJ).user_click();
    EXPECT_EQ(slice->axis, 1);
    EXPECT_EQ(slice->index, 3u);
    EXPECT_EQ(probe->planes, 1);
    p.item(ui::kIdOk).user_click();
  });
  OnProbeDataset(0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(LastProbeStatus(), 28433);
  EXPECT_EQ(ring(d), before);
}

// A lattice 1e7 ft out (its coordinates relative to an origin of its own,
// as an import keeps them): the probe shows its node with every digit
// (10000007.04 ft, not 10000007 ft), moved or not.
TEST_F(ToolsTest, ProbeShowsANodeAtMapCoordinatesWithEveryDigit) {
  const float box[6] = {0, 1000, 0, 2000, 0, 500};
  Dataset* d = dataset("far", 11, 21, 6, box);
  const double origin[3] = {1e9 + 4, 1e9, 1e5};
  std::copy(origin, origin + 3, d->grid->origin);
  struct Case {
    double move[3];  // storage units
    const char* x;
    const char* y;
    const char* z;
  } cases[] = {{{0, 0, 0}, "10000007.04 ft", "10000003 ft", "1002 ft"},
               {{-1e9, 12.5, 0}, "7.04 ft", "10000003.125 ft", "1002 ft"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    MoveSession move;
    ASSERT_TRUE(TakeTransformDataset(move, d, CMoveUndoRecord{}));
    ApplyMove(move, CMoveUndoRecord{c.move[0], c.move[1], c.move[2]});
    ui::set_modal_driver([&](ui::Dialog& dlg) {
      auto& p = static_cast<CProbeDlg&>(dlg);
      p.item(CProbeDlg::kBarI).user_scroll(ui::kSbThumbTrack, 2);
      p.item(CProbeDlg::kBarJ).user_scroll(ui::kSbThumbTrack, 3);
      p.item(CProbeDlg::kBarK).user_scroll(ui::kSbThumbTrack, 7);
      EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kTextX), c.x);
      EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kTextY), c.y);
      EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kTextZ), c.z);
      p.item(ui::kIdOk).user_click();
    });
    OnProbeDataset(0);
    EXPECT_EQ(LastProbeStatus(), 28433);
  }
}

namespace {

// A control's text as a letter: without '&' and ':', in lower case.
std::string bare(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '&' && c != ':') out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What the user reads in a dialog row: the edit and the range text (the
// row's last static) on the row of the label `letter`.
struct LabelledRow {
  ui::Control* edit = nullptr;
  const ui::Control* range = nullptr;
};

LabelledRow row_labelled(ui::Dialog& d, const std::string& letter) {
  const ui::Control* label = nullptr;
  for (const auto& c : d.controls())
    if (c->kind() == ui::ControlKind::Static && bare(c->text()) == letter) label = c.get();
  LabelledRow row;
  if (!label) return row;
  const int middle = (label->rect().top + label->rect().bottom) / 2;
  for (const auto& c : d.controls()) {
    if (c->rect().top > middle || c->rect().bottom < middle || c->rect().left <= label->rect().left) continue;
    if (c->kind() == ui::ControlKind::Edit && (!row.edit || c->rect().left < row.edit->rect().left)) row.edit = c.get();
    if (c->kind() == ui::ControlKind::Static && (!row.range || c->rect().left > row.range->rect().left))
      row.range = c.get();
  }
  return row;
}

ui::Control* radio_labelled(ui::Dialog& d, const std::string& letter) {
  for (const auto& c : d.controls())
    if (c->kind() == ui::ControlKind::Radio && bare(c->text()) == letter) return c.get();
  return nullptr;
}

}  // namespace

// The probe names the node's axes as Dataset Information (which counts the
// nodes slowest first) and New Slice do: I the grid's slowest dimension
// (slice AXIS 2), J the middle one, K the fastest (AXIS 0). On a grid of
// 6 x 21 x 11 nodes along I, J and K over x 0..10, y 0..20, z 0..5, the
// row labelled I runs to 5, and typing I 3, J 15, K 7 probes the node at
// x 7, y 15, z 3; "Slice across I" lays the slice across I (AXIS 2) at 3.
TEST_F(ToolsTest, ProbeNamesTheNodeAxesAsDatasetInformationAndNewSliceDo) {
  const float box[6] = {0, 10, 0, 20, 0, 5};
  Dataset* d = dataset("lattice", 11, 21, 6, box);
  struct Case {
    const char* letter;
    const char* last;  // the range text
    int typed;
    int axis;  // the slice's AXIS across it
  } const cases[] = {{"i", "5", 3, 2}, {"j", "20", 15, 1}, {"k", "10", 7, 0}};
  bool ran = false;
  ui::set_modal_driver([&](ui::Dialog& dlg) {
    ran = true;
    auto& p = static_cast<CProbeDlg&>(dlg);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.letter);
      const LabelledRow row = row_labelled(p, c.letter);
      ASSERT_TRUE(row.edit && row.range);
      EXPECT_EQ(row.range->text(), c.last);
      row.edit->user_type(std::to_string(c.typed));
      p.item(CProbeDlg::kValues).user_focus();
    }
    const unsigned node = (3u * 21u + 15u) * 11u + 7u;
    float xyz[3];
    VMgrid_node_position(d->grid, node, xyz);
    EXPECT_FLOAT_EQ(xyz[0], 7);
    EXPECT_FLOAT_EQ(xyz[1], 15);
    EXPECT_FLOAT_EQ(xyz[2], 3);
    char x[kPointTextSize], y[kPointTextSize], z[kPointTextSize];
    VMformat_point(x, y, z, xyz, "", nullptr);
    EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kTextX), x);
    EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kTextY), y);
    EXPECT_EQ(p.GetDlgItemText(CProbeDlg::kTextZ), z);
    const Field* f = d->fields[0];
    char value[128];
    std::snprintf(value, sizeof value, "value\t%lf", f->get_value(f, node));
    ASSERT_EQ(p.item(CProbeDlg::kValues).count(), 1);
    EXPECT_EQ(p.item(CProbeDlg::kValues).item_text(0), value);
    const IndexBlock& b = VMdisplay_params<BlockParams>(p.block())->block;
    EXPECT_EQ(b.i0, 3u);
    EXPECT_EQ(b.j0, 15u);
    EXPECT_EQ(b.k0, 7u);
    const auto* slice = VMdisplay_params<SliceParams>(p.slice());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.letter);
      ui::Control* radio = radio_labelled(p, c.letter);
      ASSERT_TRUE(radio);
      radio->user_click();
      EXPECT_EQ(slice->axis, c.axis);
      EXPECT_EQ(slice->index, unsigned(c.typed));
    }
    p.item(ui::kIdOk).user_click();
  });
  OnProbeDataset(0);
  EXPECT_TRUE(ran);
}

TEST_F(ToolsTest, ProbeOnASingleNodeGridKeepsEveryBarAtZero) {
  Dataset* d = dataset("dot", 1, 1, 1);
  ui::set_modal_driver([&](ui::Dialog& dlg) {
    auto& p = static_cast<CProbeDlg&>(dlg);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(p.maximum(a), 0);
    p.item(CProbeDlg::kBarI).user_scroll(ui::kSbLineDown, 0);
    p.item(CProbeDlg::kBarK).user_scroll(ui::kSbPageDown, 0);
    for (int id : {CProbeDlg::kBarI, CProbeDlg::kBarJ, CProbeDlg::kBarK}) EXPECT_EQ(p.item(id).scroll_pos(), 0);
    p.item(ui::kIdOk).user_click();
  });
  OnProbeDataset(0);
  EXPECT_TRUE(ring(d).empty());
}

TEST_F(ToolsTest, ProbeDatasetChangeMovesTheDisplaysAndAFailedLookupCloses) {
  Dataset* a = dataset("alpha", 3, 3, 3);
  Dataset* b = dataset("beta", 2, 3, 4);
  VMset_current_dataset(a, nullptr);
  ui::set_modal_driver([&](ui::Dialog& dlg) {
    auto& p = static_cast<CProbeDlg&>(dlg);
    ui::Control& combo = p.item(CProbeDlg::kDataset);
    ASSERT_EQ(combo.count(), 2);
    combo.user_select(combo.find_string_exact(-1, "beta"));
    EXPECT_EQ(p.dataset(), b);
    EXPECT_TRUE(ring(a).empty());
    EXPECT_EQ(ring(b).size(), 3u);
    EXPECT_EQ(p.maximum(0), 3);
    // A name no dataset has: the dialog closes with the lookup's status.
    combo.add_string("gone");
    combo.user_select(2);
    EXPECT_EQ(p.result(), ui::kIdCancel);
    EXPECT_EQ(p.status(), 28034);
  });
  OnProbeDataset(0);
  EXPECT_EQ(LastProbeStatus(), 28034);
  EXPECT_TRUE(ring(a).empty());
  EXPECT_TRUE(ring(b).empty());
}

TEST_F(ToolsTest, ProbeRefusals) {
  OnProbeDataset(0);
  EXPECT_EQ(LastProbeStatus(), 28106);
  Dataset* d = dataset("coords", 2, 2, 2);
  d->fields[0]->flags |= kFieldCoordinate;  // every field a coordinate field
  bool opened = false;
  ui::set_modal_driver([&](ui::Dialog&) { opened = true; });
  for (int mode : {0, 1}) {
    quandor::hooks::headless().boxes.clear();
    OnProbeDataset(mode);
    EXPECT_EQ(LastProbeStatus(), 28393);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"Every field of this dataset is a coordinate field.",
                                                     "Gridding needs a field that is not a coordinate field."}));
  }
  EXPECT_FALSE(opened);
  EXPECT_TRUE(ring(d).empty());
  // A tetrahedral mesh: nothing at all.
  d->type = kGridFemMesh;
  quandor::hooks::headless().boxes.clear();
  OnProbeDataset(0);
  EXPECT_EQ(LastProbeStatus(), 28259);
  EXPECT_TRUE(box_texts().empty());
  d->type = kGridStructured;
}

// Dataset transform commands ---------------------------------------------------------------------

namespace {
int failing_matrix(float* m, const char*, int* code) {
  m[0] = 123.0f;  // half built
  if (code) *code = 28034;
  return 28034;
}
}  // namespace

TEST_F(ToolsTest, TransformCommands) {
  Dataset* d = dataset("moved", 2, 2, 2);
  float* m = d->grid->matrix;
  m[3] = 50.0f;
  m[0] = 2.0f;
  const int saved_views = g_viewsCreated;
  g_viewsCreated = 0;
  EXPECT_EQ(OnResetDatasetTransform(), 1);
  EXPECT_EQ(m[3], 50.0f);  // no view ever opened: untouched
  g_viewsCreated = 1;
  EXPECT_EQ(OnResetDatasetTransform(), 1);
  float identity[16];
  VMidentity_matrix(identity);
  EXPECT_EQ(std::memcmp(m, identity, sizeof identity), 0);
  EXPECT_TRUE(d->flags & kDatasetDerived);
  // From working units: 100 storage units per working unit.
  EXPECT_EQ(OnTransformFromWorkingUnits(), 1);
  EXPECT_FLOAT_EQ(m[0], 100.0f);
  EXPECT_FLOAT_EQ(m[5], 100.0f);
  EXPECT_FLOAT_EQ(m[10], 100.0f);
  EXPECT_FLOAT_EQ(m[3], 0.0f);
  // A failing parse leaves the transform as it was.
  d->flags &= ~kDatasetDerived;
  float before[16];
  std::memcpy(before, m, sizeof before);
  WorkingMatrixSource() = failing_matrix;
  EXPECT_EQ(OnTransformFromWorkingUnits(), 1);
  WorkingMatrixSource() = VMworking_to_storage_matrix;
  EXPECT_EQ(std::memcmp(m, before, sizeof before), 0);
  EXPECT_FALSE(d->flags & kDatasetDerived);
  g_viewsCreated = saved_views;
}

// Pick point -----------------------------------------------------------------------------------------

TEST_F(ToolsTest, PickPointPlacementArithmetic) {
  const float box[6] = {1, 5, -2, 2, 10, 20};  // xmin, xmax, ymin, ymax, zmin, zmax
  struct Case {
    double world[3];
    float scale;
    float expected[3];
  } cases[] = {
      {{1, -2, 10}, 1, {0, 0, 0}},
      {{11, 8, 30}, 1, {10, 10, 20}},
      {{11, 8, 30}, 2.5f, {10, 10, 50}},
      {{0, 0, 0}, 0.5f, {-1, 2, -5}},
  };
  for (const Case& c : cases) {
    double out[3];
    CPickPointDlg::PlacementOfWorldPoint(c.world, box, c.scale, out);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(out[a], c.expected[a]);
  }
  // A grid kept relative to an origin far out: the translation is the
  // grid matrix's, relative to the origin, and keeps the picked point's
  // decimals.
  const double origin[3] = {1e9, 4.5e8, 1e5};
  const double far_world[3] = {1e9 + 11.25, 4.5e8 + 8.5, 1e5 + 30};
  double out[3];
  CPickPointDlg::PlacementOfWorldPoint(far_world, box, 2.0f, out, origin);
  EXPECT_DOUBLE_EQ(out[0], 10.25);
  EXPECT_DOUBLE_EQ(out[1], 10.5);
  EXPECT_DOUBLE_EQ(out[2], 40.0);
  // A grid near the storage origin picked at a map place: the translation
  // keeps the point's decimals too.
  const double map_world[3] = {5e7 + 1.25, 4.5e8 + 3.5, 1e5 + 10.75};
  CPickPointDlg::PlacementOfWorldPoint(map_world, box, 1.0f, out);
  EXPECT_DOUBLE_EQ(out[0], 5e7 + 0.25);
  EXPECT_DOUBLE_EQ(out[1], 4.5e8 + 5.5);
  EXPECT_DOUBLE_EQ(out[2], 1e5 + 0.75);
}

TEST_F(ToolsTest, PickPointAppliesUndoesAndChangesDataset) {
  Dataset* d = dataset("placed", 2, 2, 2);
  Dataset* other = dataset("other", 2, 2, 2);
  VMset_current_dataset(d, nullptr);
  d->flags &= ~kDatasetDerived;
  auto* t = new CPickPointDlg(nullptr);
  EXPECT_EQ(g_clickToolOpen, 1);
  EXPECT_EQ(click_modes_off, 1);
  ASSERT_TRUE(t->Create());
  EXPECT_EQ(g_redrawSuspendCount, 1);
  EXPECT_FALSE(t->item(CPickPointDlg::kUndo).enabled());
  EXPECT_EQ(t->GetDlgItemText(CPickPointDlg::kX), "0");
  EXPECT_EQ(t->GetDlgItemText(CPickPointDlg::kUnitX), "ft");
  ASSERT_NE(t->marker(), nullptr);
  EXPECT_EQ(ring(d).size(), 1u);
  // Three applies of typed positions (working units: 100 storage units each).
  for (int n = 1; n <= 3; ++n) {
    t->item(CPickPointDlg::kX).user_type(std::to_string(n));
    t->item(CPickPointDlg::kZ).user_type(std::to_string(-n));
    t->item(CPickPointDlg::kApply).user_click();
    EXPECT_FLOAT_EQ(d->grid->matrix[3], 100.0f * n);
    EXPECT_FLOAT_EQ(d->grid->matrix[11], -100.0f * n);
  }
  EXPECT_TRUE(d->flags & kDatasetDerived);
  EXPECT_TRUE(t->item(CPickPointDlg::kUndo).enabled());
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Close");
  EXPECT_EQ(t->undo_count(), 4u);
  t->item(CPickPointDlg::kUndo).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 200.0f);
  EXPECT_EQ(t->GetDlgItemText(CPickPointDlg::kX), "2");
  t->item(CPickPointDlg::kUndo).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 100.0f);
  t->item(CPickPointDlg::kUndo).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 0.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[11], 0.0f);
  EXPECT_FALSE(t->item(CPickPointDlg::kUndo).enabled());
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Cancel");
  EXPECT_FALSE(d->flags & kDatasetDerived);
  // A further Undo keeps the start.
  t->OnUndo();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 0.0f);
  // A value that does not parse: the exchange message, then Undo.
  t->item(CPickPointDlg::kX).user_type("abc");
  t->item(CPickPointDlg::kX).user_focus();
  t->item(CPickPointDlg::kY).user_focus();
  EXPECT_FALSE(box_texts().empty());
  EXPECT_FLOAT_EQ(t->position(0), 0.0f);
  // Apply once more, then change the dataset: no marker stays behind.
  t->item(CPickPointDlg::kY).user_type("7");
  t->item(CPickPointDlg::kApply).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[7], 700.0f);
  ui::Control& combo = t->item(CPickPointDlg::kDataset);
  combo.user_select(combo.find_string_exact(-1, "other"));
  EXPECT_EQ(t->dataset(), other);
  EXPECT_TRUE(ring(d).empty());
  EXPECT_EQ(ring(other).size(), 1u);
  // Cancel after an apply leaves the dataset moved and cleans up.
  t->item(ui::kIdCancel).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[7], 700.0f);
  EXPECT_TRUE(ring(other).empty());
  EXPECT_EQ(g_clickToolOpen, 0);
  EXPECT_EQ(g_redrawSuspendCount, 0);
  EXPECT_EQ(closed, std::vector<int>{CPickPointDlg::IDD});
}

TEST_F(ToolsTest, PickPointWithoutDatasetOnlyCloses) {
  auto* t = new CPickPointDlg(nullptr);
  ASSERT_TRUE(t->Create());
  EXPECT_EQ(quandor::hooks::headless().status_history.back(), "There is no workspace.");
  t->item(CPickPointDlg::kApply).user_click();
  t->item(CPickPointDlg::kUndo).user_click();
  ui::send_message(*t, ui::Message{UM_PICK_POINT_UP, 0, ui::Point{3, 4}});
  t->OnOK();
  EXPECT_EQ(g_redrawSuspendCount, 0);
}

// A dataset near the storage origin placed at map coordinates by typed
// positions (a UTM-like place, 1e7 ft out): its nodes stand where the
// typed place puts them to a millionth of its size, and the tool shows the
// place it applied with its decimals.
TEST_F(ToolsTest, PickPointPlacesADatasetAtMapCoordinatesAsTyped) {
  const float box[6] = {0, 1000, 0, 2000, 0, 500};  // 10 x 20 x 5 ft
  Dataset* d = dataset("lattice", 11, 21, 6, box);
  const double tolerance = 1e-6 * 2000;  // a millionth of the largest side, storage units
  struct Case {
    const char* x;
    const char* y;
    const char* z;
    double storage[3];  // node 0 there
  } cases[] = {
      {"500000.01", "4500000.01", "1000.01", {50000001, 450000001, 100001}},
      {"10000007.04", "10000000.25", "-1000.5", {1000000704, 1000000025, -100050}},
  };
  auto* t = new CPickPointDlg(nullptr);
  ASSERT_TRUE(t->Create());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    t->item(CPickPointDlg::kX).user_type(c.x);
    t->item(CPickPointDlg::kY).user_type(c.y);
    t->item(CPickPointDlg::kZ).user_type(c.z);
    t->item(CPickPointDlg::kApply).user_click();
    double place[3];
    VMgrid_node_place(d->grid, 0, place);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(place[a], c.storage[a], tolerance) << "axis " << a;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(t->position(a), c.storage[a], tolerance) << "axis " << a;
    EXPECT_EQ(t->GetDlgItemText(CPickPointDlg::kX), c.x);
    EXPECT_EQ(t->GetDlgItemText(CPickPointDlg::kY), c.y);
  }
  // Undo goes back to the first place as it was applied.
  t->item(CPickPointDlg::kUndo).user_click();
  double place[3];
  VMgrid_node_place(d->grid, 0, place);
  EXPECT_NEAR(place[0], 50000001, tolerance);
  EXPECT_NEAR(place[1], 450000001, tolerance);
  t->item(ui::kIdCancel).user_click();
}

// Z scale ------------------------------------------------------------------------------------------------

TEST_F(ToolsTest, ZScaleAppliesRefusesAndKeeps) {
  Dataset* d = dataset("points", 2, 2, 2);
  // A source-point display with a valid body cache.
  DisplayRecord* sp = nullptr;
  VMcreate_display(kDisplaySourcePoints, d, &sp, nullptr);
  if (!sp) {  // kind not allowed on this grid: fake one
    VMcreate_display(kDisplayBox, d, &sp, nullptr);
    sp->kind = kDisplaySourcePoints;
  }
  VMadd_display(d, sp, nullptr);
  g_graphicsCaching = 1;
  VMcache_begin(&sp->body_cache);
  VMcache_reserve(1, 4);
  VMcache_end();
  g_graphicsCaching = 0;
  sp->flags |= kDisplayBodyCacheValid;
  ASSERT_NE(sp->body_cache, nullptr);

  struct Case {
    const char* text;
    float result;
    bool refused;
  } cases[] = {{"0", 1.0f, true}, {"-2", 1.0f, true}, {"abc", 1.0f, true}, {"1", 1.0f, false}};
  for (const Case& c : cases) {
    quandor::hooks::headless().boxes.clear();
    ui::set_modal_driver([&](ui::Dialog& dlg) {
      dlg.item(CZScaleDlg::kValue).user_type(c.text);
      dlg.item(CZScaleDlg::kApply).user_click();
      dlg.item(ui::kIdCancel).user_click();
    });
    CZScaleDlg z;
    z.DoModal();
    EXPECT_EQ(z_scale, c.result) << c.text;
    EXPECT_EQ(!box_texts().empty(), c.refused) << c.text;
    EXPECT_NE(sp->body_cache, nullptr) << c.text;  // nothing refitted
  }
  EXPECT_EQ(box_texts().size(), 0u);
  // Apply 2 then Cancel: 2 stays and the source-point cache is gone.
  ui::set_modal_driver([&](ui::Dialog& dlg) {
    dlg.item(CZScaleDlg::kValue).user_type("2");
    dlg.item(CZScaleDlg::kApply).user_click();
    dlg.item(ui::kIdCancel).user_click();
  });
  {
    CZScaleDlg z;
    EXPECT_EQ(z.DoModal(), ui::kIdCancel);
  }
  EXPECT_EQ(z_scale, 2.0f);
  EXPECT_EQ(sp->body_cache, nullptr);
  EXPECT_FALSE(sp->flags & kDisplayBodyCacheValid);
  // OK with 0.5.
  ui::set_modal_driver([&](ui::Dialog& dlg) {
    dlg.item(CZScaleDlg::kValue).user_type("0.5");
    dlg.item(ui::kIdOk).user_click();
  });
  {
    CZScaleDlg z;
    EXPECT_EQ(z.DoModal(), ui::kIdOk);
  }
  EXPECT_EQ(z_scale, 0.5f);
  InvalidateSourcePointCaches();  // nothing valid left: no harm
  z_scale = 1.0f;
}

// Orientation tool ---------------------------------------------------------------------------------------

TEST_F(ToolsTest, DialAngleOfADrag) {
  struct Case {
    int x, y, azimuth;
  } cases[] = {{0, -10, 0}, {10, 0, 90}, {0, 10, 180}, {-10, 0, 270}, {10, -10, 45}, {-10, -10, 315},
               {-10, 10, 225}, {-1, -100, 0}, {-100, -1, 271}, {1, -100, 1}, {-100, 1, 269}};
  for (const Case& c : cases) EXPECT_EQ(CViewOrientDlg::AzimuthOfDrag(c.x, c.y, 0, 0), c.azimuth) << c.x << "," << c.y;
  EXPECT_EQ(CViewOrientDlg::AzimuthOfDrag(110, 50, 100, 50), 90);
  const int greys[][2] = {{1, 89}, {45, 45}, {46, 46}, {224, 224}, {225, 225}, {358, 92}};
  for (const auto& g : greys) EXPECT_EQ(CViewOrientDlg::RingGrey(g[0]), g[1]);
}

TEST_F(ToolsTest, OrientationToolReadsDragsScrollsAndCloses) {
  dataset("scene", 3, 3, 3);
  aim_for_orientation(*view_);
  auto* t = new CViewOrientDlg(nullptr);
  ASSERT_TRUE(t->Create());
  EXPECT_EQ(quandor::views::camera_watcher(), t);
  EXPECT_EQ(t->title(), "View Orientation - [View 1]");
  EXPECT_EQ(t->azimuth(), 30);
  EXPECT_EQ(t->declination(), -45);
  EXPECT_EQ(t->GetDlgItemText(CViewOrientDlg::kDeclination), "-45.0");
  EXPECT_EQ(t->item(CViewOrientDlg::kDistanceBar).scroll_pos(), 20);
  EXPECT_EQ(t->item(CViewOrientDlg::kFieldBar).scroll_pos(), 40);
  // The dial is drawn: ring, two outlines, face and needle.
  const auto& figures = t->item(CViewOrientDlg::kDial).figures();
  ASSERT_EQ(figures.size(), 120u + 4u);
  EXPECT_EQ(figures.back().kind, ui::DrawFigure::Line);
  // A click on the centre starts nothing.
  const ui::Point c = t->centre();
  t->OnMouseLButtonDown(ui::kMkLButton, c);
  EXPECT_FALSE(t->dragging());
  EXPECT_FALSE(t->has_capture());
  // Drag: right of the centre is 90, below it 180.
  t->OnMouseLButtonDown(ui::kMkLButton, {c.x + 20, c.y});
  EXPECT_TRUE(t->dragging());
  EXPECT_TRUE(t->has_capture());
  EXPECT_EQ(t->azimuth(), 90);
  EXPECT_DOUBLE_EQ(view_->camera_azimuth_deg, 90.0);
  ASSERT_NE(t->proxy(), nullptr);
  EXPECT_EQ(t->proxy()->kind, kDisplayBox);
  EXPECT_EQ(ring(current()).size(), 1u);
  t->OnMouseMove(ui::kMkLButton, {c.x, c.y + 20});
  EXPECT_EQ(t->azimuth(), 180);
  EXPECT_EQ(t->GetDlgItemText(CViewOrientDlg::kAzimuth), "180.0");
  EXPECT_EQ(t->needle().x, c.x);
  EXPECT_GT(t->needle().y, c.y);
  t->OnLButtonUp(0, {c.x, c.y + 20});
  EXPECT_FALSE(t->dragging());
  EXPECT_FALSE(t->has_capture());
  EXPECT_EQ(t->proxy(), nullptr);
  EXPECT_TRUE(ring(current()).empty());
  // Scroll bars: the proxy lives until the end of the scroll.
  t->item(CViewOrientDlg::kFieldBar).user_scroll(ui::kSbThumbTrack, 60);
  EXPECT_DOUBLE_EQ(view_->camera_field_deg, 60.0);
  EXPECT_NE(t->proxy(), nullptr);
  t->item(CViewOrientDlg::kFieldBar).user_scroll(ui::kSbEndScroll, 0);
  EXPECT_EQ(t->proxy(), nullptr);
  t->item(CViewOrientDlg::kDistanceBar).user_scroll(ui::kSbThumbTrack, 35);
  t->item(CViewOrientDlg::kDistanceBar).user_scroll(ui::kSbEndScroll, 0);
  EXPECT_NEAR(view_->distance_factor, 3.5, 1e-6);
  t->item(CViewOrientDlg::kDeclinationBar).user_scroll(ui::kSbThumbTrack, -90);
  t->item(CViewOrientDlg::kDeclinationBar).user_scroll(ui::kSbEndScroll, 0);
  EXPECT_DOUBLE_EQ(view_->camera_declination_deg, -90.0);
  // Declination 200: range error, nothing changes.
  quandor::hooks::headless().boxes.clear();
  t->item(CViewOrientDlg::kDeclination).user_type("200");
  t->item(CViewOrientDlg::kDeclination).user_focus();
  t->item(CViewOrientDlg::kAzimuth).user_focus();
  ASSERT_FALSE(box_texts().empty());
  EXPECT_EQ(box_texts()[0], "Please enter a number between -180 and 180.");
  EXPECT_DOUBLE_EQ(view_->camera_declination_deg, -90.0);
  EXPECT_EQ(t->declination(), -90);
  // A camera change elsewhere reaches the tool.
  view_->camera_azimuth_deg = 12;
  quandor::views::notify_camera_changed();
  EXPECT_EQ(t->azimuth(), 12);
  view_->camera_azimuth_deg = 13;
  ui::broadcast(ui::Message{UM_ANIMATION_FRAME, 0, {}});
  EXPECT_EQ(t->azimuth(), 13);
  // Typed azimuth.
  t->item(CViewOrientDlg::kAzimuth).user_type("200");
  t->item(CViewOrientDlg::kAzimuth).user_focus();
  t->item(CViewOrientDlg::kField).user_focus();
  EXPECT_DOUBLE_EQ(view_->camera_azimuth_deg, 200.0);
  // Enter only saves the placement; Cancel sets the camera and closes.
  t->press_key(ui::Key::Enter);
  EXPECT_EQ(quandor::views::camera_watcher(), t);
  t->item(ui::kIdCancel).user_click();
  EXPECT_EQ(quandor::views::camera_watcher(), nullptr);
  EXPECT_EQ(closed, std::vector<int>{CViewOrientDlg::IDD});
  EXPECT_DOUBLE_EQ(view_->camera_azimuth_deg, 200.0);
  EXPECT_DOUBLE_EQ(view_->camera_declination_deg, 270.0);
  quandor::views::notify_camera_changed();  // nobody there any more
}

// A number too large for an integer, typed into the tool's angle edits, is
// refused with the edit's own range, as a number in the integer range but
// outside the edit's is; a number inside that is not whole still asks for an
// integer. The camera keeps its angles and the edit shows them again.
TEST_F(ToolsTest, OrientationAnglesRefuseHugeNumbersWithTheirRange) {
  dataset("scene", 3, 3, 3);
  aim_for_orientation(*view_);
  auto* t = new CViewOrientDlg(nullptr);
  ASSERT_TRUE(t->Create());
  struct Case {
    int edit;
    const char* text;
    const char* said;
    const char* shown;
  } cases[] = {
      {CViewOrientDlg::kAzimuth, "1e308", "Please enter a number between 0 and 359.9.", "30.0"},
      {CViewOrientDlg::kAzimuth, "-1e308", "Please enter a number between 0 and 359.9.", "30.0"},
      {CViewOrientDlg::kAzimuth, "1e999", "Please enter a number between 0 and 359.9.", "30.0"},
      {CViewOrientDlg::kAzimuth, "360", "Please enter a number between 0 and 359.9.", "30.0"},
      {CViewOrientDlg::kAzimuth, "12.5 degrees", "Please enter a number.", "30.0"},
      {CViewOrientDlg::kDeclination, "1e308", "Please enter a number between -180 and 180.", "-45.0"},
      {CViewOrientDlg::kField, "-1e308", "Please enter an integer between 1 and 179.", "40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    quandor::hooks::headless().boxes.clear();
    t->item(c.edit).user_type(c.text);
    t->item(c.edit == CViewOrientDlg::kField ? CViewOrientDlg::kAzimuth : CViewOrientDlg::kField).user_focus();
    EXPECT_EQ(box_texts(), std::vector<std::string>{c.said});
    EXPECT_EQ(t->GetDlgItemText(c.edit), c.shown);
    EXPECT_DOUBLE_EQ(view_->camera_azimuth_deg, 30.0);
    EXPECT_DOUBLE_EQ(view_->camera_field_deg, 40.0);
  }
  t->item(ui::kIdCancel).user_click();
}

// The tool shows the azimuth and declination as the view's title does, to
// a tenth of a degree and rounded (an azimuth of 359.97 is 0.0); a typed
// angle is taken to a tenth, and the title then shows the same number.
TEST_F(ToolsTest, OrientationToolAndViewTitleShowTheSameAngles) {
  dataset("scene", 3, 3, 3);
  aim_for_orientation(*view_);
  auto* t = new CViewOrientDlg(nullptr);
  ASSERT_TRUE(t->Create());
  struct Case {
    double azimuth, declination;
    const char* azimuth_text;
    const char* declination_text;
  } cases[] = {
      {198.96, 10.04, "199.0", "10.0"}, {198.94, -12.36, "198.9", "-12.4"}, {359.97, 0.02, "0.0", "0.0"},
      {0.04, -0.04, "0.0", "0.0"},      {45.5, 179.98, "45.5", "180.0"},
  };
  auto title_says = [&](const std::string& az, const std::string& dec) {
    const std::string& title = view_->frame_text();
    std::string a = az, d = dec;
    a.insert(0, a.size() < 5 ? 5 - a.size() : 0, ' ');
    d.insert(0, d.size() < 5 ? 5 - d.size() : 0, ' ');
    EXPECT_NE(title.find("Az " + a + " Dec " + d), std::string::npos) << title;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.azimuth_text);
    view_->SetAnglesDegrees(c.azimuth, c.declination);
    view_->standard_view = 9;
    view_->UpdateTitle();
    quandor::views::notify_camera_changed();
    EXPECT_EQ(t->GetDlgItemText(CViewOrientDlg::kAzimuth), c.azimuth_text);
    EXPECT_EQ(t->GetDlgItemText(CViewOrientDlg::kDeclination), c.declination_text);
    title_says(c.azimuth_text, c.declination_text);
  }
  t->item(CViewOrientDlg::kAzimuth).user_type("123.46");
  t->item(CViewOrientDlg::kAzimuth).user_focus();
  t->item(CViewOrientDlg::kField).user_focus();
  EXPECT_DOUBLE_EQ(view_->camera_azimuth_deg, 123.5);
  EXPECT_EQ(t->azimuth(), 123.5);
  title_says("123.5", quandor::views::format_view_angle(t->declination(), false));
  t->item(ui::kIdCancel).user_click();
}

// Animation tool -------------------------------------------------------------------------------------------

TEST_F(ToolsTest, AnimationStepsZoomAndAnimate) {
  auto* t = new CAnimationDlg(nullptr);
  ASSERT_TRUE(t->Create());
  EXPECT_EQ(t->title(), "Animation - [View 1]");
  EXPECT_EQ(t->percent(0), 100);
  EXPECT_EQ(t->percent(1), 0);
  EXPECT_EQ(t->percent(2), 0);
  EXPECT_EQ(t->GetDlgItemText(CAnimationDlg::kAzimuth), "100");
  struct Case {
    int bar, position;
    float azimuth_step, declination_step, zoom;
  } cases[] = {
      {CAnimationDlg::kAzimuthBar, 100, static_cast<float>(100 * 0.08 * M_PI / 180), 0, 1},
      {CAnimationDlg::kDeclinationBar, 25, static_cast<float>(100 * 0.08 * M_PI / 180),
       static_cast<float>(25 * 0.08 * M_PI / 180), 1},
      {CAnimationDlg::kZoomBar, 5, static_cast<float>(100 * 0.08 * M_PI / 180),
       static_cast<float>(25 * 0.08 * M_PI / 180), 1.05f},
      {CAnimationDlg::kZoomBar, 0, static_cast<float>(100 * 0.08 * M_PI / 180),
       static_cast<float>(25 * 0.08 * M_PI / 180), 1.0f},
  };
  for (const Case& c : cases) {
    t->item(c.bar).user_scroll(ui::kSbThumbTrack, c.position);
    EXPECT_NEAR(view_->animation_azimuth_step, c.azimuth_step, 1e-7);
    EXPECT_NEAR(view_->animation_declination_step, c.declination_step, 1e-7);
    if (c.bar != CAnimationDlg::kZoomBar) continue;
    EXPECT_FLOAT_EQ(view_->animation_zoom_step, c.zoom);
    EXPECT_FLOAT_EQ(view_->animation_zoom_factor, c.zoom);
  }
  EXPECT_EQ(view_->animation_sliders[1], 25);
  // Thumb position and end of scroll are ignored.
  t->item(CAnimationDlg::kZoomBar).user_scroll(ui::kSbThumbPosition, 50);
  EXPECT_EQ(view_->animation_sliders[2], 0);
  // Typed values: 150 is refused and changes nothing; 40 moves the bar.
  quandor::hooks::headless().boxes.clear();
  t->item(CAnimationDlg::kZoom).user_type("150");
  t->item(CAnimationDlg::kZoom).user_focus();
  t->item(CAnimationDlg::kAzimuth).user_focus();
  EXPECT_EQ(box_texts().size(), 1u);
  EXPECT_EQ(view_->animation_sliders[2], 0);
  t->item(CAnimationDlg::kZoom).user_type("40");
  t->item(CAnimationDlg::kZoom).user_focus();
  t->item(CAnimationDlg::kAzimuth).user_focus();
  EXPECT_EQ(view_->animation_sliders[2], 40);
  EXPECT_EQ(t->item(CAnimationDlg::kZoomBar).scroll_pos(), 40);
  // Animate on and off.
  const int animating = g_animatingViews;
  t->item(CAnimationDlg::kAnimate).user_click();
  EXPECT_EQ(view_->animation_on, 1);
  EXPECT_EQ(g_animatingViews, animating + 1);
  t->item(CAnimationDlg::kAnimate).user_click();
  EXPECT_EQ(view_->animation_on, 0);
  EXPECT_EQ(g_animatingViews, animating);
  // Another view becomes active.
  COglView second;
  second.title = "View 2";
  second.animation_sliders[0] = 7;
  quandor::views::use_as_active_view(&second);
  ui::send_message(*t, ui::Message{UM_VIEW_CHANGED, 0, {}});
  EXPECT_EQ(t->view(), &second);
  EXPECT_EQ(t->percent(0), 7);
  EXPECT_EQ(t->title(), "Animation - [View 2]");
  // The view goes away: the tool still closes.
  quandor::views::use_as_active_view(nullptr);
  t->item(ui::kIdCancel).user_click();
  EXPECT_EQ(closed, std::vector<int>{CAnimationDlg::IDD});
}

TEST_F(ToolsTest, OrientationToolClosedDuringADragLeavesNoProxy) {
  Dataset* d = dataset("scene", 2, 2, 2);
  auto* t = new CViewOrientDlg(nullptr);
  ASSERT_TRUE(t->Create());
  const ui::Point c = t->centre();
  t->OnMouseLButtonDown(ui::kMkLButton, {c.x - 20, c.y});
  EXPECT_EQ(t->azimuth(), 270);
  ASSERT_EQ(ring(d).size(), 1u);
  t->DestroyWindow();  // deletes the tool
  EXPECT_TRUE(ring(d).empty());
  EXPECT_EQ(quandor::views::camera_watcher(), nullptr);
}

// Picking through a real (headless) view: the press only fills the fields,
// the release applies; with live preview the press moves the dataset.
TEST_F(ToolsTest, PickPointThroughAView) {
  std::string error;
  auto surface = quandor::gl::make_headless_surface(200, 160, &error);
  if (!surface) GTEST_SKIP() << "no headless OpenGL: " << error;
  Dataset* d = dataset("placed", 2, 2, 2);
  view_->Init(nullptr, surface.get());
  view_->standard_view = 1;
  view_->ApplyStandardView();
  const float box[6] = {-50, -50, -50, 50, 50, 50};
  view_->SetModelBox(box);
  z_scale = 2.0f;
  auto* t = new CPickPointDlg(nullptr);
  ASSERT_TRUE(t->Create());
  const double point[2] = {150, 40};
  double world[3];
  ASSERT_TRUE(view_->ScreenToWorld(point, world));
  double expected[3];
  CPickPointDlg::PlacementOfWorldPoint(world, d->grid->box, z_scale, expected);
  ui::send_message(*t, ui::Message{UM_PICK_POINT_DOWN, 0, ui::Point{150, 40}});
  for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(t->position(a), expected[a]);
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 0.0f);  // only the fields so far
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Close");
  ui::send_message(*t, ui::Message{UM_PICK_POINT_UP, 0, ui::Point{150, 40}});
  // Applied through the working-unit texts: equal to their printing.
  EXPECT_NEAR(d->grid->matrix[3], expected[0], 1e-3);
  EXPECT_NEAR(d->grid->matrix[7], expected[1], 1e-3);
  EXPECT_NEAR(d->grid->matrix[11], expected[2], 1e-3);
  EXPECT_TRUE(t->item(CPickPointDlg::kUndo).enabled());
  // Live preview: the press moves the dataset at once.
  t->item(CPickPointDlg::kLivePreview).user_click();
  ASSERT_EQ(t->live_preview(), 1);
  const double other[2] = {30, 120};
  ASSERT_TRUE(view_->ScreenToWorld(other, world));
  CPickPointDlg::PlacementOfWorldPoint(world, d->grid->box, z_scale, expected);
  ui::send_message(*t, ui::Message{UM_PICK_POINT_DOWN, 0, ui::Point{30, 120}});
  EXPECT_FLOAT_EQ(d->grid->matrix[3], expected[0]);
  EXPECT_FLOAT_EQ(d->grid->matrix[7], expected[1]);
  t->item(ui::kIdCancel).user_click();
  view_.reset();
  z_scale = 1.0f;
}
