/*
 * Keeps one process-wide table of the open views, sorted by view address, and fans drawing, camera
 * and state changes out to them. The table holds bare pointers and never deletes a view, so a view
 * has to be unregistered before it is destroyed. Redrawing works in two steps over a shared dirty
 * mark: old marks are cleared, views affected by a layer or display change are marked, and then
 * the marked ones are rendered. Drawing a single changed display bypasses the marks and updates
 * the picture of each view in place, between erasing and redrawing its highlights.
 */
#include "views/ogl_view_list.h"

#include <algorithm>
#include <new>

#include "display/display_record.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/abort_flag.h"
#include "views/interrupt.h"
#include "views/ogl_view.h"
#include "views/view_settings.h"

namespace {

// The growth limit is kept apart from the vector's own capacity because Register steps it by fixed
// amounts and capacity() reports it.
struct ViewTable {
  std::vector<ViewTableEntry> entries;
  int capacity = 10;
  std::int32_t last_id = 0;
  ViewTable() { entries.reserve(10); }
};

// Built on first use, so a view registered during static initialisation still finds a constructed
// table.
ViewTable& table() {
  static ViewTable t;
  return t;
}

// Binary search by address; std::less gives unrelated pointers a total order, which a plain < does
// not promise. The result may be the end or a different view's entry, so callers compare the view
// before using it.
std::vector<ViewTableEntry>::iterator lower(COglView* view) {
  auto& e = table().entries;
  return std::lower_bound(e.begin(), e.end(), view, [](const ViewTableEntry& a, const COglView* v) {
    return std::less<const COglView*>()(a.view, v);
  });
}

template <class F>
void for_each_view(F f) {
  // A copy: drawing may not change the table, but a view must never be
  // skipped or visited twice if it does.
  std::vector<ViewTableEntry*> views;
  for (auto& e : table().entries) views.push_back(&e);
  for (auto* e : views) f(*e);
}

Workspace* current_workspace() {
  // Starts null so that a call that leaves it untouched reads as no workspace.
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  return ws;
}

}  // namespace

// Returns the view's serial number; registering again returns the existing one. Numbers are not
// reused while a view remains: after 1, 2 and 3, removing 2 makes the next one 4, but once the
// table is empty numbering restarts at 1.
std::int32_t COglViewList::Register(COglView* view) {
  ViewTable& t = table();
  if (t.entries.empty()) t.last_id = 0;
  auto it = lower(view);
  if (it != t.entries.end() && it->view == view) return it->id;
  const std::size_t at = static_cast<std::size_t>(it - t.entries.begin());  // before growth moves the entries
  try {
    // The eleventh view finds 10 entries against a capacity of 10 and raises it to 15. The limit
    // is changed after reserve succeeds, so a failed allocation leaves it true.
    if (static_cast<int>(t.entries.size()) >= t.capacity) {
      t.entries.reserve(static_cast<std::size_t>(t.capacity) + 5);
      t.capacity += 5;
    }
    t.entries.insert(t.entries.begin() + static_cast<std::ptrdiff_t>(at), ViewTableEntry{t.last_id + 1, 0, view});
  } catch (const std::bad_alloc&) {
    return 0;  // the view works without a serial number of its own
  }
  // Advanced only after the insertion, so a failed one uses up no number.
  return ++t.last_id;
}

void COglViewList::Unregister(COglView* view) {
  ViewTable& t = table();
  auto it = lower(view);
  if (it != t.entries.end() && it->view == view) t.entries.erase(it);
  if (t.entries.empty()) t.last_id = 0;
}

// Hands out a snapshot that later registrations do not touch; either pointer may be null.
void COglViewList::CopyEntries(std::vector<ViewTableEntry>* out, int* count) {
  if (out) *out = table().entries;
  if (count) *count = static_cast<int>(table().entries.size());
}

void COglViewList::MarkViewDirty(COglView* view) {
  auto it = lower(view);
  if (it != table().entries.end() && it->view == view) it->dirty = 1;
}

void COglViewList::ClearDirtyFlags() {
  for (auto& e : table().entries) e.dirty = 0;
}

// Adds marks and never removes them, so calls for several layers accumulate until the flags are
// cleared. Layers run from 1 to 64, the bits of four 16-bit mask words; a `which` other than 1
// counts as 2.
int COglViewList::MarkViewsShowingLayer(int layer, int which) {
  if (layer < 1 || layer > 64) return 0;
  int shown = 0;
  for (auto& e : table().entries) {
    shown = e.view->IsLayerVisible(layer, which == 1 ? 1 : 2);
    if (shown) e.dirty = 1;
  }
  return shown;
}

void COglViewList::RedrawDirty() {
  for_each_view([](ViewTableEntry& e) {
    if (e.dirty == 1) {
      e.view->RenderFrame();
      // Cleared after the frame, so a mark set on this view while it renders is dropped too.
      e.dirty = 0;
    }
  });
}

void COglViewList::RedrawMarked() { RedrawDirty(); }

// Does nothing unless the display is flagged as changed. The cache bits are dropped first so that
// the drawing below cannot reuse geometry from before the change. Returns the sum of the views'
// incremental drawing results.
int COglViewList::DrawObjectInAllViews(DisplayRecord* display) {
  if (!display || !(display->flags & kDisplayChanged)) return 0;
  display->flags &= ~(kDisplayBodyCacheValid | kDisplayOutlineCacheValid);
  int sum = 0;
  if (g_viewsCreated != 0) {
    if (!current_workspace()) return 0;
    const bool interruptible = !(display->flags & (kDisplayHighlighted | kDisplayHighlightDrawn));
    if (interruptible) BeginInterruptible();
    for_each_view([&](ViewTableEntry& e) {
      COglView* v = e.view;
      // Highlights are inverted pixels in the persistent picture, so they come off before the
      // picture changes and go back on afterwards. An abort skips only the drawing between; the
      // pair still runs for the remaining views.
      v->EraseHighlights();
      if (g_abortRequested.load() != 1) {
        if (display->flags & kDisplayVisible) {
          // Mode 1 when the display has been drawn before, 0 for its first drawing. The drawn flag
          // is set here only after the loop, so the first view does not switch later ones to mode
          // 1.
          sum += v->DrawDisplayIncremental(display, (display->flags & kDisplayDrawn) ? 1 : 0);
          if (g_viewSettings.backing_store) v->SaveToBackingStore();
        } else if (!(display->flags & (kDisplayHighlighted | kDisplayHighlightDrawn))) {
          // A display that is no longer visible still goes through mode 1, unless it is
          // highlighted.
          sum += v->DrawDisplayIncremental(display, 1);
        }
      }
      v->DrawHighlights();
    });
    if (interruptible) EndInterruptible();
  }
  if (!table().entries.empty()) RecordHighlightState();
  if (display->flags & kDisplayVisible) display->flags |= kDisplayDrawn;
  display->flags &= ~kDisplayChanged;
  display->drawn_level = static_cast<std::int8_t>(display->level);
  return sum;
}

void COglViewList::RedrawAll() {
  for_each_view([](ViewTableEntry& e) {
    e.view->RenderFrame();
    e.dirty = 0;
  });
  if (!table().entries.empty()) RecordHighlightState();
}

int COglViewList::RedrawChangedDisplays(int* status) {
  ClearDirtyFlags();
  Workspace* ws = nullptr;
  int code = 0;
  const int result = VMget_workspace(&ws, &code);
  if (status) *status = result;
  if (!ws) return result;
  // Walks the datasets whether the list is circular or ends in null; the display loop below does
  // the same.
  auto each_dataset = [&](auto f) {
    if (!ws->datasets) return;
    Dataset* d = ws->datasets;
    do {
      f(d);
      d = d->next;
    } while (d && d != ws->datasets);
  };
  // Marking comes before the flag updates and the redraw: a view showing the layers of several
  // displays is marked repeatedly but rendered once.
  each_dataset([](Dataset* dataset) {
    DisplayRecord* head = dataset->displays;
    if (!head) return;
    DisplayRecord* p = head;
    do {
      const int layer = VMvalidate_display(p);
      if (layer >= 1 && layer <= 64) MarkViewsShowingLayer(layer, 2);
      p = p->next;
    } while (p && p != head);
  });
  // The handedness bit is worked out again for each structured grid before drawing, so the frames
  // rendered below see the current value.
  each_dataset([](Dataset* dataset) {
    if (dataset->type == kGridStructured && dataset->grid) {
      auto* grid = static_cast<StructuredGrid*>(dataset->grid);
      grid->flags &= ~0x08u;
      if (VMgrid_is_left_handed(grid)) grid->flags |= 0x10u;
      else grid->flags &= ~0x10u;
    }
    for (int i = 0; i < dataset->nfields; ++i)
      if (dataset->fields[i]) dataset->fields[i]->flags &= ~static_cast<std::uint32_t>(kFieldChanged);
  });
  RedrawMarked();
  return result;
}

void COglViewList::ApplyLayerChanges(int* status) {
  if (!current_workspace()) {
    if (status) *status = 28015;
    ShowMessage(28015, 0, 0, nullptr);
    return;
  }
  if (status) *status = kStatusSuccess;
  ClearDirtyFlags();
  std::uint16_t mask[4];
  for (auto& e : table().entries)
    if (e.view->HiddenLayers(mask)) e.dirty = 1;
  // A second pass adds to the marks of the first, so a view with both hidden and newly shown
  // layers is still rendered once. The mask contents are not used, only the results.
  for (auto& e : table().entries)
    if (e.view->ShownLayers(mask)) e.dirty = 1;
  RedrawDirty();
  // Runs after the redraw and for unmarked views too, so the next call compares against the layers
  // as they are now.
  for (auto& e : table().entries) e.view->CopyCurrentToPrevious();
}

void COglViewList::EraseHighlightsAll() {
  for_each_view([](ViewTableEntry& e) {
    e.view->EraseHighlights();
    // Dropping the mark means a later RedrawDirty passes over this view unless it is marked again.
    e.dirty = 0;
  });
}

void COglViewList::DrawHighlightsAll() {
  for_each_view([](ViewTableEntry& e) {
    e.view->DrawHighlights();
    e.dirty = 0;
  });
}

void COglViewList::ClearAll() {
  for_each_view([](ViewTableEntry& e) {
    // A view whose context cannot be made current is skipped; the release pairs with a successful
    // MakeCurrent only.
    if (e.view->MakeCurrent()) {
      e.view->ClearBuffers();
      e.view->ReleaseContext();
    }
  });
}

void COglViewList::CreateBackingBitmaps() {
  for_each_view([](ViewTableEntry& e) {
    // Clearing is tried only when the image was allocated.
    if (e.view->CreateBackingBitmap() == kStatusSuccess) e.view->ClearBackingBitmap();
  });
}

void COglViewList::FreeBackingBitmaps() {
  for_each_view([](ViewTableEntry& e) { e.view->FreeBackingBitmap(); });
}

void COglViewList::UpdateLightingAll() {
  for_each_view([](ViewTableEntry& e) { e.view->UpdateLighting(); });
}

void COglViewList::UpdateBackgroundAll() {
  for_each_view([](ViewTableEntry& e) { e.view->UpdateBackground(); });
}

void COglViewList::UpdateDepthCueingAll() {
  for_each_view([](ViewTableEntry& e) { e.view->UpdateDepthCueing(); });
}

void COglViewList::ResetStandardViewsAll() {
  for_each_view([](ViewTableEntry& e) {
    // The camera is set before the GL state is rebuilt from it.
    e.view->ApplyStandardView();
    e.view->RebuildGLState(0);
    e.view->ReleaseContext();
  });
}

void COglViewList::SetModelBoxAll(const double box[6]) {
  for_each_view([&](ViewTableEntry& e) { e.view->SetModelBox(box); });
}

void COglViewList::FitCurrentDatasetAll() {
  if (!current_workspace()) return;
  for_each_view([](ViewTableEntry& e) {
    if (e.view->MakeCurrent()) {
      e.view->ClearBuffers();
      e.view->DrawOrientationTriad();
      e.view->ReleaseContext();
    }
    // Runs even when the context could not be made current for the clearing above.
    e.view->FitToCurrentDataset();
  });
}

int COglViewList::count() { return static_cast<int>(table().entries.size()); }
int COglViewList::capacity() { return table().capacity; }
int COglViewList::last_id() { return table().last_id; }

// Returns null for an unregistered view. The pointer leads into the table itself, so it holds only
// until the next registration or removal.
const ViewTableEntry* COglViewList::find(const COglView* view) {
  auto it = lower(const_cast<COglView*>(view));
  if (it != table().entries.end() && it->view == view) return &*it;
  return nullptr;
}
