// The 3-D views as the layers above them see them: the one header that the
// areas' dialogs, the view tools and the application call to draw, redraw
// and pick.
//
// - Drawing: one changed display into every open view (incrementally), the
//   views that show a changed display again, every view again, every view
//   cleared. With no view open these do what they must to the displays
//   (flags, caches) and draw nothing, as in batch runs and tests.
// - The active view: the view of the main frame's active window (or, with
//   no frame, the one made active with use_as_active_view), its picture and
//   the pick ray under a point of it.
// - The view settings (view_settings.h) and what the views do after they
//   changed.
// - A picture or a line of text stamped into the view the user clicks next
//   (the legend window's "Identify legend origin").
// - The view-tool state the frame enables its commands by, and the window
//   told about camera changes (the orientation tool); the private messages
//   views send to the tools (view_messages.h).
// - What dialogs ask of the views: the table of views with their titles,
//   a view's point under the pointer, a view's layers, and the interrupt
//   thread's stop window around a long computation.
// - The reference geometry (design files attached to the scene) that every
//   view draws after the model and merges into its fit.
//
// The model reaches the views only through platform/hooks (redraw and refit
// requests), which the application forwards here.
// Main user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/view_record.h"
#include "shading/color_word.h"
#include "views/view_messages.h"
#include "views/view_settings.h"

class COglView;
struct DisplayRecord;

namespace quandor::ui {
class Window;
}

namespace quandor::views {

// --- drawing ---

// Draws a changed display into every view (incrementally, highlights kept)
// and marks it drawn; returns the number of primitives drawn. A display
// that is not marked changed is left alone.
int draw_in_all_views(DisplayRecord* display);
// How many displays were handed to draw_in_all_views so far, changed or
// not (tests and diagnostics watch it).
int draw_requests();
// Re-validates every display of the workspace and renders the views that
// show a changed one; returns the workspace lookup's status.
int redraw_changed();
// Renders every view again.
void redraw_all();
// Clears every view to its background.
void clear_all();
// Every view takes `box` (xmin, ymin, zmin, xmax, ymax, zmax, storage
// coordinates, z exaggerated) as its model box and refits its camera.
void set_model_box_all(const double box[6]);
void set_model_box_all(const float box[6]);

// --- turning, moving across and zooming ---

// While the user drags a view round, across or toward a point, the views
// draw the displays from their graphics caches: the first frame records
// each display that has no recording (also with Graphics Caching off) and
// every further frame replays it, so a frame never computes a display's
// geometry again; frames show no stop window. With caching off, the
// recordings go when the drag ends. Begins and ends nest.
void begin_navigation();
void end_navigation();
bool navigating();

// --- the views a workspace keeps ---

// The most views a workspace opens: each view is a window with a GL
// surface of its own (software GL takes some ten megabytes for each), and
// a program opens one view and more only for a workspace that keeps them.
inline constexpr int kMaxWorkspaceViews = 32;

// The open views as a workspace keeps them, in the order they were opened
// (ids from 1, the active one marked, where each window lies and how it is
// shown for views that have a window), followed by the records that
// restore_views kept without a view, as they were read.
std::vector<ViewRecord> view_records();
// A view as a record (its window's place and id left out).
ViewRecord view_record(const COglView& view);
// Takes a record back into a view exactly as kept: camera, projection,
// standard view, layers and light (a parallel view volume of another shape
// than the view's window takes the window's shape, keeping its height; a
// record made under another vertical exaggeration keeps its direction and
// is fitted to the scene). A view not set up yet takes it when it is. The
// view keeps the camera until a fit.
void apply_view_record(COglView& view, const ViewRecord& record);
// Shows the records in the open views, the first record in the view opened
// first and so on, each window put where its record says (brought onto
// the area it lies in when its place lies off it) and shown as it was
// (maximised, minimised); records beyond the open views open views through
// the opener when there is one, up to kMaxWorkspaceViews views in all;
// views beyond the records show the whole scene. Records not shown are
// kept (views_not_opened) and saved with the workspace again. Returns how
// many were shown.
int restore_views(const std::vector<ViewRecord>& records);
// The records the last restore_views kept without a view; none after
// fit_all_to_scene or forget_views_not_opened (a new workspace).
const std::vector<ViewRecord>& views_not_opened();
void forget_views_not_opened();
// Every open view shows the whole scene (a workspace that keeps no views).
void fit_all_to_scene();
// Opens a further view window and returns its view (the application's);
// null: none is opened.
void set_view_opener(std::function<COglView*()> opener);

// --- the numbers of a view's title ---

// An angle of the camera as the view's title and the orientation tool
// show it: degrees to a tenth, rounded (an azimuth that rounds to 360 is
// 0). view_angle_shown is the number the text shows.
std::string format_view_angle(double degrees, bool azimuth);
double view_angle_shown(double degrees, bool azimuth);
// The camera's distance as a multiple of the model's diagonal, to three
// significant digits: "1.00", "12.5", "2500", "0.00125"; the exponent form
// ("1.00e+05", "2.50e-04") from 100000 up and below 0.001.
std::string format_distance_factor(double factor);

// --- the active view ---

// The view of the main frame's active view window, or null; without a
// main frame, the view given to use_as_active_view.
COglView* active_view();
// Makes `view` the active one for runs without a main frame (batch runs,
// tests); null returns to the frame's choice.
void use_as_active_view(COglView* view);
// The active view's picture as shown (RGBA8, rows top-down); false
// without an active view.
bool active_view_image(std::vector<std::uint8_t>* rgba, int* width, int* height);
// A view's picture as shown: its window's, else its surface read back.
bool view_image(COglView& view, std::vector<std::uint8_t>* rgba, int* width, int* height);
// The world point under window point (x, y) of the active view and the eye
// point on its view plane; false without an active view or when the point
// hits nothing.
bool pick_ray(int x, int y, double world[3], double eye[3]);

// --- settings ---

// After g_viewSettings changed (the preferences dialog's OK; `before` the
// settings as they were): backing images made or freed when the backing
// store was switched, then lighting, depth cueing, background and the
// standard views brought up to date and every view rendered.
void apply_settings(const ViewSettings& before);

// --- stamping into the view clicked next ---

// Arms a picture: at the next left click in a view, `picture` is asked for
// the image (RGBA8 rows top-down) and it is drawn with its top-left corner
// at the clicked point. `source` identifies who armed it.
void arm_picture_stamp(const void* source, std::function<std::vector<std::uint8_t>(int* width, int* height)> picture);
// Arms a line of text instead (in white).
void arm_text_stamp(const void* source, const std::string& text);
// Disarms (a right click in a view).
void cancel_stamp();
// Disarms when `source` armed it (the source goes away).
void forget_stamp_source(const void* source);

// --- tools ---

// The window told (UM_VIEW_CHANGED) after every camera change: the open
// orientation tool registers itself, null when none.
void set_camera_watcher(quandor::ui::Window* window);
quandor::ui::Window* camera_watcher();
// Tells the camera watcher, when there is one.
void notify_camera_changed();

// --- what dialogs ask of the views ---

// The views in table order, one entry a row (null for a row whose view
// has gone), as the dialogs that list or walk them number them.
std::vector<COglView*> view_table();
// A view's title (empty for null).
std::string view_title(const COglView* view);
// The world point under window point `point` (client pixels) of `view`;
// false when the point hits nothing.
bool screen_to_world(COglView& view, const double point[2], double world[3]);
// The layers a view's levels dialog goes back to (its previous layers).
void previous_layers(const COglView& view, std::uint16_t mask[4]);
// Shows `mask` as the view's current layers, then brings every view up to
// date with the layer change; returns the status of that update.
int show_layers(COglView& view, const std::uint16_t mask[4]);
// A long computation the user may stop: the abort flag is cleared and, in
// mode 2 (the default), the interrupt thread's stop window shown; every
// begin is closed by an end.
void begin_interruptible(int mode = 2);
void end_interruptible();

// --- reference geometry ---

// One shape of the reference geometry as the views draw it.
struct ReferenceShape {
  // A GL mode: 3 line strip, 5 triangle strip, 6 triangle fan, 9 polygon.
  int primitive = 3;
  int slot_count = 0;
  ColorWord color = 0;
  double line_width = 1.0;
  // 3 x slot_count doubles. In triangle strips and fans every vertex takes
  // two slots, its normal first and its position second; in the other
  // primitives every slot is a position.
  const double* vertices = nullptr;
};

// The reference geometry the views draw after the model and merge into
// their fit. The views ask it at every drawing and every fit, so it answers
// with what is attached at that moment (nothing after the geometry was
// freed); it must outlive its registration (set_reference_geometry).
class ReferenceGeometry {
 public:
  virtual ~ReferenceGeometry() = default;
  // Strips and fans filled and lit when true, else their edges unlit.
  virtual bool filled() const = 0;
  // The extents (minimum x, y, z, maximum x, y, z) in storage coordinates,
  // false when there are none.
  virtual bool extents(double box[6]) const = 0;
  // Hands every shape to `draw`, in drawing order.
  virtual void for_each_shape(const std::function<void(const ReferenceShape&)>& draw) const = 0;
};

// Every view draws `geometry` (null: none) from its next drawing on.
void set_reference_geometry(const ReferenceGeometry* geometry);
// No reference geometry is drawn or fitted any more.
void clear_reference_geometry();
// What the views draw, or null.
const ReferenceGeometry* reference_geometry();
// The box of what the views draw (minimum x, y, z, maximum x, y, z, z
// exaggerated as drawn), as it is, without any margin: the scene extents of
// the current workspace's datasets and the reference geometry attached;
// false when there is neither. The axis annotation labels it; Fit to Scene
// fits it with its flat axes widened (pad_flat_box).
bool scene_box(double box[6]);
// The same cut to single precision (near the storage origin only).
bool scene_box(float box[6]);
// Widens each flat axis of a box (a drawing in one plane) by a hundredth
// of its largest side on either side (0.5 when every side is 0), so that a
// view fitted to it keeps a depth range.
void pad_flat_box(double box[6]);
void pad_flat_box(float box[6]);

}  // namespace quandor::views

// The layer new displays are put on (1..255; a value whose low byte is 0
// leaves it unchanged) and its reading.
void SetCurrentLayer(int layer);
void GetCurrentLayer(std::uint8_t* out);

// 1 while a view tool dialog exists: the document's commands are disabled.
extern int g_viewToolActive;
// 1 while a dialog receives the views' clicks (10014, 10015).
extern int g_clickToolOpen;
