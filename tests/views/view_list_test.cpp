// The table of views with fake views (never initialised: they draw
// nothing, but every render request is counted): serial numbers, growth,
// dirty marks, layer masks, the redraw rules and interruption.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "view_fixture.h"

namespace {

// Fixture for fake views: each COglView is built without Init, so it has no surface, yet it enters
// the COglViewList table on construction. The tests change masks, flags or marks through the table
// and read the effect from render_requests, since no pixels exist to look at.
class ViewListTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_abortRequested = 0;
    g_viewSettings.backing_store = 0;
    // The table is shared by the whole process, so a view left over from another test would shift
    // the serial numbers and counts expected here.
    ASSERT_EQ(COglViewList::count(), 0);
  }
  void TearDown() override {
    // Destroying the views takes them out of the table, which the next SetUp requires to be empty.
    views.clear();
    g_abortRequested = 0;
    ModelTest::TearDown();
  }
  // Bit n-1 of the mask is layer n; only the first word is chosen here, so a fake view can show
  // layers 1 to 16.
  COglView* add_view(std::uint16_t layers_word0 = 0xFFFF) {
    views.push_back(std::make_unique<COglView>());
    COglView* v = views.back().get();
    const std::uint16_t mask[4] = {layers_word0, 0, 0, 0};
    v->SetLayerMask(mask, 1);
    // After both calls the current and previous masks agree, so a new view has no layer change
    // pending; the ApplyLayerChanges test depends on that.
    v->SetLayerMask(mask, 0);
    return v;
  }
  DisplayRecord* add_box(Dataset* ds, int level) {
    DisplayRecord* d = nullptr;
    int status = 0;
    EXPECT_EQ(VMcreate_display(kDisplayBox, ds, &d, &status), kStatusSuccess);
    d->level = static_cast<std::uint8_t>(level);
    EXPECT_EQ(VMadd_display(ds, d, &status), kStatusSuccess);
    return d;
  }
  std::vector<std::unique_ptr<COglView>> views;
};

}  // namespace

TEST_F(ViewListTest, SerialNumbersCountFromOneAndRestartWhenEmpty) {
  COglView* a = add_view();
  COglView* b = add_view();
  EXPECT_EQ(a->serial_number, 1);
  EXPECT_EQ(b->serial_number, 2);
  EXPECT_EQ(COglViewList::Register(a), 1);  // already present
  EXPECT_EQ(COglViewList::count(), 2);
  views.erase(views.begin());
  // Numbers follow the last one given out, so the freed 1 is not reused while another view
  // remains.
  EXPECT_EQ(add_view()->serial_number, 3);
  views.clear();
  EXPECT_EQ(COglViewList::last_id(), 0);
  EXPECT_EQ(add_view()->serial_number, 1);
  // Entries sorted by address, every view found.
  for (int i = 0; i < 5; ++i) add_view();
  std::vector<ViewTableEntry> copy;
  int n = 0;
  COglViewList::CopyEntries(&copy, &n);
  ASSERT_EQ(n, 6);
  // The order is by address, not by serial number, so nothing may be assumed about the ids of
  // neighbouring entries.
  for (int i = 1; i < n; ++i) EXPECT_LT(copy[i - 1].view, copy[i].view);
  for (auto& v : views) EXPECT_EQ(COglViewList::find(v.get())->id, v->serial_number);
}

TEST_F(ViewListTest, TheEleventhViewGrowsTheTableToFifteen) {
  for (int i = 0; i < 10; ++i) add_view();
  EXPECT_EQ(COglViewList::capacity(), 10);
  add_view();
  EXPECT_EQ(COglViewList::capacity(), 15);
  EXPECT_EQ(COglViewList::count(), 11);
  EXPECT_EQ(views.back()->serial_number, 11);
}

TEST_F(ViewListTest, MarkViewsShowingLayer) {
  COglView* one = add_view(0x1);
  COglView* two = add_view(0x2);
  // Layers run from 1 to 64; a number on either side of that range marks no view.
  EXPECT_EQ(COglViewList::MarkViewsShowingLayer(0, 1), 0);
  EXPECT_EQ(COglViewList::MarkViewsShowingLayer(65, 1), 0);
  COglViewList::MarkViewsShowingLayer(2, 1);
  EXPECT_EQ(COglViewList::find(one)->dirty, 0);
  EXPECT_EQ(COglViewList::find(two)->dirty, 1);
  // With 2 as second argument the new mark is still stored as 1, and the mark of a view that
  // doesn't show layer 1 stays.
  COglViewList::MarkViewsShowingLayer(1, 2);
  EXPECT_EQ(COglViewList::find(one)->dirty, 1);
  EXPECT_EQ(COglViewList::find(two)->dirty, 1);  // kept
  COglViewList::RedrawDirty();
  EXPECT_EQ(one->render_requests, 1);
  EXPECT_EQ(two->render_requests, 1);
  EXPECT_EQ(COglViewList::find(one)->dirty, 0);
  // The redraw above cleared both marks, so only the view marked again here gets a second render.
  COglViewList::MarkViewDirty(one);
  COglViewList::RedrawMarked();
  EXPECT_EQ(one->render_requests, 2);
  EXPECT_EQ(two->render_requests, 1);
}

TEST_F(ViewListTest, ChangedDisplaysReRenderTheViewsOfTheirLayers) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(2, 2, 2));
  DisplayRecord* on1 = add_box(ds, 1);
  DisplayRecord* on2 = add_box(ds, 2);
  // Nothing has been drawn yet, so the layer each box was last drawn on is filled in by hand.
  on1->drawn_level = 1;
  on2->drawn_level = 2;
  // Both boxes share this grid, so one flag makes the views of layers 1 and 2 re-render, while
  // mask 0x4 (layer 3) stays out; the redraw then clears the flag.
  static_cast<StructuredGrid*>(ds->grid)->flags |= kGridTransformChanged;
  COglView* shows1 = add_view(0x1);
  COglView* shows2 = add_view(0x2);
  COglView* shows3 = add_view(0x4);
  int status = 0;
  EXPECT_EQ(COglViewList::RedrawChangedDisplays(&status), kStatusSuccess);
  EXPECT_EQ(status, kStatusSuccess);
  EXPECT_EQ(shows1->render_requests, 1);
  EXPECT_EQ(shows2->render_requests, 1);
  EXPECT_EQ(shows3->render_requests, 0);
  EXPECT_FALSE(static_cast<StructuredGrid*>(ds->grid)->flags & kGridTransformChanged);
}

TEST_F(ViewListTest, RedrawChangedDisplaysWithoutWorkspace) {
  COglView* v = add_view();
  int status = 0;
  EXPECT_EQ(COglViewList::RedrawChangedDisplays(&status), kStatusNoWorkspace);
  EXPECT_EQ(status, kStatusNoWorkspace);
  EXPECT_EQ(v->render_requests, 0);
}

TEST_F(ViewListTest, LayerChangesReRenderOnlyViewsWhoseMaskChanged) {
  make_workspace();
  COglView* changed = add_view(0x1);
  COglView* same = add_view(0x1);
  COglView* widened = add_view(0x1);
  const std::uint16_t layer2[4] = {0x2, 0, 0, 0};
  const std::uint16_t layers12[4] = {0x3, 0, 0, 0};
  changed->SetLayerMask(layer2, 1);
  widened->SetLayerMask(layers12, 1);
  int status = 0;
  COglViewList::ApplyLayerChanges(&status);
  EXPECT_EQ(changed->render_requests, 1);
  EXPECT_EQ(widened->render_requests, 1);
  EXPECT_EQ(same->render_requests, 0);
  // The previous masks catch up with the current ones, so the same change would not be found
  // twice.
  for (COglView* v : {changed, same, widened})
    for (int w = 0; w < 4; ++w) EXPECT_EQ(v->previous_layers[w], v->current_layers[w]);
  int code = 0;
  VMset_workspace(nullptr, &code);
  COglViewList::ApplyLayerChanges(&status);
  EXPECT_EQ(status, 28015);
}

TEST_F(ViewListTest, LayerMaskOperations) {
  COglView* v = add_view(0x5);
  std::uint16_t out[4];
  const std::uint16_t layer1[4] = {0x1, 0, 0, 0};
  v->SetLayerMask(layer1, 1);  // layer 3 hidden
  // Previous 0x5 without current 0x1 leaves 0x4, layer 3. The call also drops that bit from the
  // previous mask, which is why asking again returns 0.
  EXPECT_EQ(v->HiddenLayers(out), 1);
  EXPECT_EQ(out[0], 0x4);
  EXPECT_EQ(v->previous_layers[0], 0x1);
  EXPECT_EQ(v->HiddenLayers(out), 0);
  const std::uint16_t layers1and9[4] = {0x101, 0, 0, 0};
  v->SetLayerMask(layers1and9, 1);
  EXPECT_EQ(v->ShownLayers(out), 1);
  EXPECT_EQ(v->previous_layers[0], 0x100);  // only the newly shown layers
  // A null mask stands for all layers: mode 2 fills the previous mask and mode 3 the current one.
  v->SetLayerMask(nullptr, 2);
  EXPECT_EQ(v->previous_layers[3], 0xFFFF);
  v->SetLayerMask(nullptr, 3);
  EXPECT_EQ(v->current_layers[2], 0xFFFF);
  // Layer 64 is the top bit of the fourth word; layer 0 does not exist and is never visible.
  EXPECT_EQ(v->IsLayerVisible(64, 1), 1);
  EXPECT_EQ(v->IsLayerVisible(0, 1), 0);
  SetCurrentLayer(5);
  SetCurrentLayer(256);  // low byte 0: unchanged
  std::uint8_t layer = 0;
  GetCurrentLayer(&layer);
  EXPECT_EQ(layer, 5);
  GetCurrentLayer(nullptr);
  // The current layer belongs to no view and outlives this test, so it is not left at 5.
  SetCurrentLayer(1);
}

TEST_F(ViewListTest, DrawObjectInAllViewsRules) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(2, 2, 2));
  const int created = g_viewsCreated;
  // The global count is held at 1 or more while the test runs and put back on the last line; a
  // failed EXPECT does not return early, so the restore is still reached.
  g_viewsCreated = created > 0 ? created : 1;
  COglView* shows1 = add_view(0x1);
  COglView* shows2 = add_view(0x2);
  DisplayRecord* d = add_box(ds, 1);
  // Changed flag clear: nothing at all.
  d->flags &= ~kDisplayChanged;
  EXPECT_EQ(COglViewList::DrawObjectInAllViews(d), 0);
  EXPECT_EQ(shows1->render_requests + shows2->render_requests, 0);
  // Made invisible after being drawn on layer 1: the views that showed it re-render.
  d->flags = kDisplayChanged | kDisplayDrawn | kDisplayBodyCacheValid;
  d->drawn_level = 1;
  EXPECT_EQ(COglViewList::DrawObjectInAllViews(d), 0);
  EXPECT_EQ(shows1->render_requests, 1);
  EXPECT_EQ(shows2->render_requests, 0);
  EXPECT_FALSE(d->flags & (kDisplayChanged | kDisplayBodyCacheValid));
  // The abort flag stops drawing in the remaining views (a display with its
  // highlight on screen starts no interruptible operation of its own).
  d->flags = kDisplayChanged | kDisplayVisible | kDisplayDrawn | kDisplayHighlightDrawn;
  g_abortRequested = 1;
  COglViewList::DrawObjectInAllViews(d);
  EXPECT_EQ(shows1->render_requests, 1);
  g_abortRequested = 0;
  // The change flag is raised again because a call without it does nothing, as the first step
  // showed.
  d->flags |= kDisplayChanged;
  COglViewList::DrawObjectInAllViews(d);
  EXPECT_EQ(shows1->render_requests, 2);
  EXPECT_EQ(d->drawn_level, 1);
  // A display on a layer no view shows causes no drawing.
  DisplayRecord* hidden = add_box(ds, 7);
  COglViewList::DrawObjectInAllViews(hidden);
  EXPECT_EQ(shows1->render_requests, 2);
  EXPECT_EQ(shows2->render_requests, 0);
  g_viewsCreated = created;
}

TEST_F(ViewListTest, RedrawAllRendersEveryViewAndClearsMarks) {
  COglView* a = add_view();
  COglView* b = add_view();
  COglViewList::MarkViewDirty(a);
  COglViewList::RedrawAll();
  // View a was marked and b was not, yet each renders exactly once: the mark adds no second
  // render.
  EXPECT_EQ(a->render_requests, 1);
  EXPECT_EQ(b->render_requests, 1);
  EXPECT_EQ(COglViewList::find(a)->dirty, 0);
}

TEST_F(ViewListTest, TitleNamesTheViewItsOrientationAndProjection) {
  set_string(28478, "View%1");
  set_string(28487, "Iso 225/55");
  set_string(28480, "Parallel");
  set_string(28479, "Perspective");
  set_string(28489, "Az%1 Dec%2 Dist%3");
  auto surface = quandor::gl::make_headless_surface(20, 20);
  if (!surface) GTEST_SKIP() << "no headless OpenGL";
  COglView* v = add_view();
  v->Init(nullptr, surface.get());
  EXPECT_EQ(v->title, "View 1");
  EXPECT_EQ(v->frame_text(), "View 1:  Iso 225/55 :  Parallel");
  std::string t;
  v->GetTitle(&t);
  EXPECT_EQ(t, "View 1");
  v->GetTitle(nullptr);
  // The fields are set directly, so the title stays old until UpdateTitle. View 9 shows the camera
  // angles and distance instead of a named orientation, with numbers padded to a fixed width:
  // 12.25 becomes "  12.2".
  v->standard_view = 9;
  v->camera_azimuth_deg = 12.25;
  v->camera_declination_deg = 3;
  v->distance_factor = 1;
  v->perspective_flag = 1;
  v->UpdateTitle();
  EXPECT_EQ(v->frame_text(), "View 1:  Az  12.2 Dec   3.0 Dist 1.00 :  Perspective");
  // The view holds a pointer to the local surface, which dies at the end of this body, before
  // TearDown would destroy the view.
  views.clear();
}
