// The views as a workspace keeps them, and taken back (see views.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/workspace.h"
#include "platform/ui/core/window.h"
#include "platform/ui/frame/document.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/views.h"

namespace quandor::views {

namespace {

constexpr double kRecordDeg = 3.14159265358979323846 / 180.0;

std::function<COglView*()>& view_opener() {
  static std::function<COglView*()> opener;
  return opener;
}

std::vector<ViewRecord>& kept_records() {
  static std::vector<ViewRecord> records;
  return records;
}

// A place inside `area` (when it is known): the place as it is when it
// lies wholly inside, else moved (and, when larger, cut to the area's
// size) so that it does: a workspace saved on a larger screen opens with
// its windows in sight.
ui::Rect onto_area(const ui::Rect& place, const ui::Rect& area) {
  if (area.width() <= 0 || area.height() <= 0) return place;
  if (place.left >= area.left && place.top >= area.top && place.right <= area.right && place.bottom <= area.bottom)
    return place;
  const int width = std::min(place.width(), area.width()), height = std::min(place.height(), area.height());
  const int left = std::clamp(place.left, area.left, area.right - width);
  const int top = std::clamp(place.top, area.top, area.bottom - height);
  return {left, top, left + width, top + height};
}

// The open views in the order they were opened.
std::vector<COglView*> views_in_order() {
  std::vector<ViewTableEntry> entries;
  COglViewList::CopyEntries(&entries, nullptr);
  std::sort(entries.begin(), entries.end(),
            [](const ViewTableEntry& a, const ViewTableEntry& b) { return a.id < b.id; });
  std::vector<COglView*> views;
  for (const ViewTableEntry& e : entries)
    if (e.view) views.push_back(e.view);
  return views;
}

// The frame window that holds a view (its child frame), or null.
ui::Window* frame_of(const COglView& view) {
  auto* window = static_cast<ui::View*>(view.quvaview_object_ptr);
  return window ? window->GetParentFrame() : nullptr;
}

}  // namespace

ViewRecord view_record(const COglView& v) {
  ViewRecord r;
  r.standard_view = v.standard_view >= 1 && v.standard_view <= 9 ? v.standard_view : 9;
  r.perspective = v.perspective_flag != 0;
  r.user_centre = v.user_centre_flag != 0;
  std::memcpy(r.layers, v.current_layers, sizeof r.layers);
  r.azimuth = v.camera_azimuth_deg;
  r.declination = v.camera_declination_deg;
  r.distance = v.camera_distance;
  r.field = v.camera_field_deg;
  r.fitted_field = v.camera_field_fitted / kRecordDeg;
  r.distance_factor = v.distance_factor;
  // The reference point and the model box in the scene's coordinates (the
  // camera keeps them relative to the view's origin).
  for (int i = 0; i < 3; ++i) {
    r.vrp[i] = v.vrp[i] + v.scene_origin[i];
    r.vpn[i] = v.vpn[i];
    r.vup[i] = v.vup[i];
  }
  r.has_model_box = true;
  for (int i = 0; i < 6; ++i) r.model_box[i] = double(v.mbc[i]) + v.scene_origin[i % 3];
  r.has_view_volume = true;
  std::memcpy(r.view_volume, v.view_volume, sizeof r.view_volume);
  r.has_depth_range = true;
  r.near_plane = v.near;
  r.far_plane = v.far;
  r.z_scale = z_scale;
  std::memcpy(r.light, v.light_vector, sizeof r.light);
  return r;
}

std::vector<ViewRecord> view_records() {
  std::vector<ViewRecord> records;
  const COglView* active = active_view();
  for (COglView* view : views_in_order()) {
    // A view whose window never got its surface shows nothing to keep.
    if (view->draw_state == 0) continue;
    ViewRecord r = view_record(*view);
    r.id = static_cast<int>(records.size()) + 1;
    r.active = view == active;
    if (const ui::Window* frame = frame_of(*view)) {
      const ui::Rect place = frame->window_rect();
      if (place.width() > 0 && place.height() > 0) {
        r.placed = true;
        r.x = place.left;
        r.y = place.top;
        r.width = place.width();
        r.height = place.height();
        r.window_state = frame->show_state();
      }
    }
    records.push_back(r);
  }
  // The views the workspace keeps without a window follow, as they were.
  for (ViewRecord r : kept_records()) {
    r.id = static_cast<int>(records.size()) + 1;
    r.active = false;
    records.push_back(r);
  }
  if (!records.empty() && std::none_of(records.begin(), records.end(), [](const ViewRecord& r) { return r.active; }))
    records.front().active = true;
  return records;
}

void apply_view_record(COglView& v, const ViewRecord& r) {
  // A view not set up yet takes the record when it is.
  if (v.draw_state == 0) {
    v.pending_record = std::make_unique<ViewRecord>(r);
    return;
  }
  v.pending_record.reset();
  v.SetAnglesDegrees(r.azimuth, r.declination);
  v.standard_view = r.standard_view;
  v.perspective_flag = r.perspective ? 1 : 0;
  std::memcpy(v.current_layers, r.layers, sizeof v.current_layers);
  std::memcpy(v.previous_layers, r.layers, sizeof v.previous_layers);
  std::memcpy(v.light_vector, r.light, sizeof v.light_vector);
  // The camera kept was for the exaggeration the view was drawn with; under
  // another one its framing is the scene's again, its direction kept.
  if (r.z_scale != z_scale || !r.has_model_box) {
    v.FitToScene();
    v.UpdateTitle();
    return;
  }
  v.user_centre_flag = r.user_centre ? 1 : 0;
  // The model box sets the view's origin; the reference point is taken
  // relative to it.
  v.SetModelBoxRaw(r.model_box);
  for (int i = 0; i < 3; ++i) v.vrp[i] = r.vrp[i] - v.scene_origin[i];
  v.camera_distance = r.distance;
  v.camera_field_deg = r.field;
  v.camera_field = r.field * kRecordDeg;
  v.camera_field_fitted = r.fitted_field * kRecordDeg;
  v.distance_factor = r.distance_factor > 0 ? r.distance_factor
                                            : r.distance / (v.model_diagonal > 0 ? v.model_diagonal : 1.0);
  v.AcquireDC();
  v.UpdateEye();
  if (r.has_view_volume)
    std::memcpy(v.view_volume, r.view_volume, sizeof v.view_volume);
  else
    v.FitViewVolume();
  if (r.has_depth_range) {
    v.near = r.near_plane;
    v.far = r.far_plane;
  } else {
    v.ComputeEyeExtents();
    v.SetDepthRange();
  }
  v.FitViewVolumeToWindowShape();
  v.RebuildGLState(0);
  v.ReleaseContext();
  v.user_camera = 1;
  v.UpdateTitle();
  notify_camera_changed();
}

int restore_views(const std::vector<ViewRecord>& records) {
  std::vector<COglView*> views = views_in_order();
  std::size_t shown = 0;
  kept_records().clear();
  for (const ViewRecord& r : records) {
    COglView* view = nullptr;
    if (shown < views.size())
      view = views[shown];
    else if (shown < static_cast<std::size_t>(kMaxWorkspaceViews) && view_opener())
      view = view_opener()();
    if (!view) break;
    apply_view_record(*view, r);
    if (r.placed)
      if (ui::Window* frame = frame_of(*view)) {
        // Shown as placed first, so that the place is the window's own
        // (the one it returns to from maximised), then as it was shown.
        frame->set_show_state(ui::kWindowNormal);
        frame->move_window(onto_area(ui::Rect{r.x, r.y, r.x + r.width, r.y + r.height}, frame->visible_area()));
        frame->set_show_state(r.window_state);
      }
    ++shown;
  }
  kept_records().assign(records.begin() + static_cast<std::ptrdiff_t>(shown), records.end());
  // Views the workspace did not keep show the whole scene.
  for (std::size_t i = shown; i < views.size(); ++i)
    if (views[i]->draw_state != 0) views[i]->FitToScene();
  return static_cast<int>(shown);
}

const std::vector<ViewRecord>& views_not_opened() { return kept_records(); }

void forget_views_not_opened() { kept_records().clear(); }

void fit_all_to_scene() {
  forget_views_not_opened();
  for (COglView* view : views_in_order())
    if (view->draw_state != 0) view->FitToScene();
}

void set_view_opener(std::function<COglView*()> opener) { view_opener() = std::move(opener); }

}  // namespace quandor::views
