/*
 * Turns requests from dialogs and tools into calls on the list of open views or on one view looked
 * up in it. Single-view work such as picking goes through active_view, which matches the frame's
 * active window against a copy of the view table. File-level variables hold what must last between
 * calls: navigation depth, the camera watcher's handle, and the reference geometry that scene_box
 * merges with the datasets' extents. They have no locking, so callers stay on one thread.
 * Navigation calls must be paired, because the outermost pair saves and restores the global
 * caching switch.
 */
#include "views/views.h"

#include <algorithm>
#include <utility>

#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "model/extents.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/ui/core/window.h"
#include "platform/ui/frame/application.h"
#include "platform/ui/frame/document.h"
#include "platform/ui/frame/main_frame.h"
#include "platform/ui/frame/view_window.h"
#include "views/interrupt.h"
#include "views/legend_placement.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/view_messages.h"

ViewSettings g_viewSettings;
int g_viewToolActive = 0;
int g_clickToolOpen = 0;

namespace quandor::views {

namespace {

// Consulted only while there is no main frame; with a frame it is ignored, even when no view
// window is active.
COglView* g_activeWithoutFrame = nullptr;
int g_drawRequests = 0;
// The camera watcher by handle: a closed window is never called.
std::uint64_t g_cameraWatcher = 0;
// Borrowed pointer: replacing or clearing it frees nothing.
const ReferenceGeometry* g_referenceGeometry = nullptr;

// The view object whose window is `window`, or null.
COglView* view_of_window(const ui::View* window) {
  if (!window) return nullptr;
  std::vector<ViewTableEntry> entries;
  COglViewList::CopyEntries(&entries, nullptr);
  // Rows can hold a null view, so each is tested before its window is compared.
  for (const ViewTableEntry& e : entries)
    if (e.view && e.view->quvaview_object_ptr == window) return e.view;
  return nullptr;
}

}  // namespace

namespace {
// Counts open begin_navigation calls; the saved caching value below has meaning only while this is
// above 0.
int g_navigationDepth = 0;
int g_cachingBeforeNavigation = 0;
}  // namespace

void begin_navigation() {
  // Only the outermost begin saves the switch. A nested one would save the forced 1, and caching
  // would then stay on after the drag.
  if (g_navigationDepth++ > 0) return;
  g_cachingBeforeNavigation = g_graphicsCaching;
  g_graphicsCaching = 1;
}

void end_navigation() {
  // An end without a begin is ignored, so the depth cannot go negative. With two begins open, the
  // first end lowers 2 to 1 and returns; the second reaches 0 and restores the setting.
  if (g_navigationDepth <= 0 || --g_navigationDepth > 0) return;
  g_graphicsCaching = g_cachingBeforeNavigation;
  if (g_graphicsCaching) return;
  // Caching is off: the recordings the drag made go again.
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws || !ws->datasets) return;
  Dataset* ds = ws->datasets;
  // Both loops stop at null or on returning to the head, so they handle an open list as well as a
  // ring.
  do {
    if (DisplayRecord* head = ds->displays) {
      DisplayRecord* d = head;
      do {
        // Highlighted displays keep their recording.
        if (!(d->flags & kDisplayHighlighted)) {
          VMcache_free(d->body_cache);
          d->body_cache = nullptr;
          // The pointer and the valid bit are dropped together, so that no later drawing takes the
          // freed recording for a usable one.
          d->flags &= ~static_cast<std::uint32_t>(kDisplayBodyCacheValid);
        }
        d = d->next;
      } while (d && d != head);
    }
    ds = ds->next;
  } while (ds && ds != ws->datasets);
}

bool navigating() { return g_navigationDepth > 0; }

int draw_in_all_views(DisplayRecord* display) {
  // A null display is not counted but is still passed on.
  if (display) ++g_drawRequests;
  return COglViewList::DrawObjectInAllViews(display);
}

int draw_requests() { return g_drawRequests; }

int redraw_changed() {
  int status = 0;
  COglViewList::RedrawChangedDisplays(&status);
  return status;
}

void redraw_all() { COglViewList::RedrawAll(); }

void clear_all() { COglViewList::ClearAll(); }

void set_model_box_all(const double box[6]) { COglViewList::SetModelBoxAll(box); }

void set_model_box_all(const float box[6]) {
  double wide[6];
  std::copy(box, box + 6, wide);
  set_model_box_all(wide);
}

COglView* active_view() {
  ui::Application* app = ui::Application::instance();
  ui::MdiFrame* frame = app ? app->main_frame() : nullptr;
  if (!frame) return g_activeWithoutFrame;
  return view_of_window(frame->GetActiveView());
}

void use_as_active_view(COglView* view) { g_activeWithoutFrame = view; }

bool view_image(COglView& view, std::vector<std::uint8_t>* rgba, int* width, int* height) {
  auto* window = static_cast<ui::View*>(view.quvaview_object_ptr);
  // The window's own picture is preferred; when there is no window or its read fails, control
  // falls through to the surface.
  if (window && window->view_window() && window->view_window()->read_image(rgba, width, height)) return true;
  // Headless: the surface read back.
  if (!view.surface()) return false;
  *rgba = view.ReadImage();
  *width = view.surface()->width();
  *height = view.surface()->height();
  return !rgba->empty();
}

bool active_view_image(std::vector<std::uint8_t>* rgba, int* width, int* height) {
  COglView* view = active_view();
  return view && view_image(*view, rgba, width, height);
}

bool pick_ray(int x, int y, double world[3], double eye[3]) {
  COglView* view = active_view();
  if (!view) return false;
  const double screen[2] = {double(x), double(y)};
  // The world point must be found first, since the eye point is its projection. On a miss, eye is
  // left untouched.
  if (!view->ScreenToWorld(screen, world)) return false;
  view->ProjectToViewPlane(world, eye);
  return true;
}

void apply_settings(const ViewSettings& before) {
  // Backing images are touched only when the switch really changed: on to off frees them, off to
  // on creates them. The redraw comes last so that it shows all the updates before it.
  if (before.backing_store && !g_viewSettings.backing_store) COglViewList::FreeBackingBitmaps();
  if (!before.backing_store && g_viewSettings.backing_store) COglViewList::CreateBackingBitmaps();
  COglViewList::UpdateLightingAll();
  COglViewList::UpdateDepthCueingAll();
  COglViewList::UpdateBackgroundAll();
  COglViewList::ResetStandardViewsAll();
  COglViewList::RedrawAll();
}

void arm_picture_stamp(const void* source, std::function<std::vector<std::uint8_t>(int*, int*)> picture) {
  LegendPlacement& p = legend_placement();
  // Resetting first drops whatever was armed before, including an older picture callback or title,
  // so only the latest arming counts.
  p = LegendPlacement{};
  p.mode = 1;
  p.source = source;
  p.picture = std::move(picture);
}

void arm_text_stamp(const void* source, const std::string& text) {
  LegendPlacement& p = legend_placement();
  p = LegendPlacement{};
  p.mode = 2;
  p.source = source;
  p.title = text;
}

void cancel_stamp() { legend_placement() = LegendPlacement{}; }

void forget_stamp_source(const void* source) {
  // An arming made by a different source survives.
  if (legend_placement().source == source) legend_placement() = LegendPlacement{};
}

void set_camera_watcher(ui::Window* window) { g_cameraWatcher = window ? window->handle() : 0; }

// The handle is looked up at each call, so the result should be used at once and not stored.
ui::Window* camera_watcher() { return g_cameraWatcher ? ui::find_window(g_cameraWatcher) : nullptr; }

void notify_camera_changed() {
  if (ui::Window* w = camera_watcher()) ui::send_message(*w, ui::Message{UM_VIEW_CHANGED, 0, {}});
}

std::vector<COglView*> view_table() {
  std::vector<ViewTableEntry> entries;
  COglViewList::CopyEntries(&entries, nullptr);
  std::vector<COglView*> views;
  views.reserve(entries.size());
  // Null views are kept, so an index here equals the row number in the table.
  for (const ViewTableEntry& e : entries) views.push_back(e.view);
  return views;
}

std::string view_title(const COglView* view) { return view ? view->title : std::string(); }

bool screen_to_world(COglView& view, const double point[2], double world[3]) {
  return view.ScreenToWorld(point, world) != 0;
}

void previous_layers(const COglView& view, std::uint16_t mask[4]) { view.GetLayerMask(mask, 0); }

int show_layers(COglView& view, const std::uint16_t mask[4]) {
  // The mask must be in place before ApplyLayerChanges runs; the returned status covers only that
  // second step.
  view.SetLayerMask(mask, 1);
  int status = 0;
  COglViewList::ApplyLayerChanges(&status);
  return status;
}

void begin_interruptible(int mode) { BeginInterruptibleEx(mode); }

void end_interruptible() { EndInterruptible(); }

void set_reference_geometry(const ReferenceGeometry* geometry) { g_referenceGeometry = geometry; }

void clear_reference_geometry() { g_referenceGeometry = nullptr; }

const ReferenceGeometry* reference_geometry() { return g_referenceGeometry; }

void pad_flat_box(double box[6]) {
  double largest = 0;
  for (int i = 0; i < 3; ++i) largest = std::max(largest, box[i + 3] - box[i]);
  // A box from (0, 0, 5) to (200, 100, 5) has largest side 200, so pad is 2 and z becomes 3 to 7.
  // A single point gets 0.5 each way, giving sides of 1.
  const double pad = largest > 0 ? 0.01 * largest : 0.5;
  for (int i = 0; i < 3; ++i)
    if (!(box[i + 3] > box[i])) {
      box[i] -= pad;
      box[i + 3] += pad;
    }
}

bool scene_box(double box[6]) {
  // Starts inside out, so the first box merged replaces both limits on each axis.
  double scene[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  auto widen = [&scene](const double b[6]) {
    for (int i = 0; i < 3; ++i) {
      // Both ends of the pair are compared for the minimum and the maximum, so a pair given in
      // reverse order still widens correctly.
      scene[i] = std::min({scene[i], b[i], b[i + 3]});
      scene[i + 3] = std::max({scene[i + 3], b[i], b[i + 3]});
    }
  };
  Dataset* dataset = nullptr;
  int code = 0;
  if (VMget_current_dataset(&dataset, &code) == kStatusSuccess && dataset) {
    VMupdate_scene_extents();  // the datasets as they are now
    widen(g_sceneExtents);
  }
  // Design files, their z exaggerated as the views draw it; a flat drawing
  // stays flat (the fit widens what it needs for its depth range itself).
  double references[6];
  if (g_referenceGeometry && g_referenceGeometry->extents(references)) {
    // Only z is scaled: with z_scale 5, heights 2 to 4 become 10 to 20.
    references[2] *= z_scale;
    references[5] *= z_scale;
    widen(references);
  }
  // If nothing was merged, the limits are still inside out and the call fails without writing to
  // box.
  for (int i = 0; i < 3; ++i)
    if (!(scene[i + 3] >= scene[i])) return false;
  std::copy(scene, scene + 6, box);
  return true;
}

bool scene_box(float box[6]) {
  double wide[6];
  if (!scene_box(wide)) return false;
  std::copy(wide, wide + 6, box);
  return true;
}

// The pad is computed in double precision and only the result is narrowed to float.
void pad_flat_box(float box[6]) {
  double wide[6];
  std::copy(box, box + 6, wide);
  pad_flat_box(wide);
  std::copy(wide, wide + 6, box);
}

}  // namespace quandor::views
