/*
 * Changes how the open views look at the scene: a dialog for the global z_scale, a tool that turns
 * the active view's camera by dial, sliders or typed numbers, and a tool that sets a view's
 * animation speeds. In the orientation tool input goes from a control to a member and on to the
 * view, while view messages bring camera changes back into the controls. Its last_ members hold
 * the values last accepted, which tell a real edit from a mere loss of focus. While the dial or a
 * slider moves, a temporary box display stands in as the proxy and must be removed when the
 * movement ends.
 */
#include "views/tools/orientation_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dialog_kit/dialog_helpers.h"
#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "model/workspace.h"
#include "platform/ui/core/control.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/tools/view_tools.h"
#include "views/view_settings.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kGrey = 0x808080;

// The view only while it is still in the table of open views.
COglView* live(COglView* view) { return view && COglViewList::find(view) ? view : nullptr; }

// Exchanges in the save direction; on failure the members named by
// `restore` go back to their last values.
template <class Restore>
bool read_controls(ui::Dialog& d, Restore restore) {
  // UpdateData(true) may have changed some members before it failed, so the old values are put
  // back and shown again.
  if (d.UpdateData(true)) return true;
  restore();
  d.UpdateData(false);
  return false;
}

// The camera of a view in the orientation tool's terms: the declination
// from -180 to 180 (the view stores 0..360).
struct OrientationCamera {
  double declination, azimuth, field, distance;
};

// An angle's edit: the text the view's title gives the angle, and the
// number typed.
void exchange_angle(ui::DataExchange& dx, int id, double& value, bool azimuth) {
  // Saving parses the plain number; loading writes the formatted text, so the edit and the view's
  // title agree. After an earlier failure in the same exchange nothing is written.
  if (dx.save()) {
    ui::exchange_text(dx, id, value);
    return;
  }
  if (dx.failed()) return;
  if (ui::Control* c = dx.prepare(id)) c->set_text(quandor::views::format_view_angle(value, azimuth));
}

OrientationCamera orientation_camera(const COglView& view) {
  double declination = 1, azimuth = 0, field = 0, factor = 0;
  view.GetCameraAngles(&declination, &azimuth, &field, &factor);
  // A stored 350 becomes -10, which fits the range of the declination bar and edit.
  if (declination > 180) declination -= 360;
  return {declination, azimuth, field, factor};
}

}  // namespace

// Source-point caches ---------------------------------------------------------------

void InvalidateSourcePointCaches() {
  // Walks the datasets and the displays of each as rings: a walk ends when it is back at its
  // start, and also at a null link. Without the comparison with the start a closed ring would loop
  // forever.
  Workspace* ws = nullptr;
  VMget_workspace(&ws, nullptr);
  if (!ws || !ws->datasets) return;
  Dataset* d = ws->datasets;
  do {
    if (DisplayRecord* first = d->displays) {
      DisplayRecord* r = first;
      do {
        if (r->kind == kDisplaySourcePoints && (r->flags & kDisplayBodyCacheValid) && r->body_cache) {
          VMcache_free(r->body_cache);
          // Pointer and flag are cleared together, so that the freed cache is neither used nor
          // freed a second time.
          r->body_cache = nullptr;
          r->flags &= ~static_cast<std::uint32_t>(kDisplayBodyCacheValid);
        }
        r = r->next;
      } while (r && r != first);
    }
    d = d->next;
  } while (d && d != ws->datasets);
}

// Z scale dialog ---------------------------------------------------------------------

CZScaleDlg::CZScaleDlg(ui::Window* parent) : ui::Dialog(IDD, parent), previous_(z_scale), edited_(z_scale) {
  // previous_ is the scale the views were last fitted to, edited_ the one in the edit control.
  // Comparing them avoids a refit when nothing has changed.
  on(kApply, ui::Notify::Clicked, [this] { OnApply(); });
}

bool CZScaleDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CZScaleDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kValue, edited_);
  ui::validate_range(dx, edited_, kZScaleMinimum, kZScaleMaximum);
}

// The fit comes last, after the scene extents are brought up to date with z_scale and the
// source-point bodies cached under the old scale are dropped.
void CZScaleDlg::Refit() {
  VMupdate_scene_extents();
  InvalidateSourcePointCaches();
  COglViewList::FitCurrentDatasetAll();
}

// With previous_ 1 and 2 typed, z_scale becomes 2, the views are refitted and previous_ becomes 2.
// A second Apply, or OK with the same value, then skips the refit.
void CZScaleDlg::OnApply() {
  if (!read_controls(*this, [this] { edited_ = z_scale; })) return;
  if (edited_ != previous_) {
    z_scale = edited_;
    Refit();
    previous_ = edited_;
  }
}

void CZScaleDlg::OnOK() {
  // A value that cannot be read or is out of range keeps the dialog open with the current scale
  // shown.
  if (!read_controls(*this, [this] { edited_ = z_scale; })) return;
  z_scale = edited_;
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
  if (previous_ != z_scale) Refit();
}

// A scale already applied stays in force: z_scale is not put back, only an edit not yet applied is
// dropped.
void CZScaleDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  VMupdate_scene_extents();
  EndDialog(ui::kIdCancel);
}

// View orientation tool ----------------------------------------------------------------

CViewOrientDlg::CViewOrientDlg(ui::Window* owner) : ui::Dialog(IDD, nullptr), owner_(owner) {
  // Typed values take effect when the edit loses focus, not at each keystroke. The id is captured
  // by value for EditChanged.
  for (int id : {kAzimuth, kDeclination, kDistance, kField})
    on(id, ui::Notify::KillFocus, [this, id] { EditChanged(id); });
}

CViewOrientDlg::~CViewOrientDlg() {
  // The registration is cleared only if it is still this tool's, so that another watcher set
  // meanwhile is kept.
  if (quandor::views::camera_watcher() == this) quandor::views::set_camera_watcher(nullptr);
  // Closed in the middle of a drag: no proxy stays behind.
  if (proxy_) {
    // The display is taken out of the dataset before it is freed, so that no list keeps a pointer
    // to it.
    VMremove_display(proxy_);
    VMfree_display(proxy_);
  }
}

bool CViewOrientDlg::Create() { return ui::Dialog::Create(); }

// Screen y grows downwards, so atan2 runs clockwise from the right; adding 90 puts zero at the
// top. A point straight right gives 0 + 90 = 90, one straight above -90 + 90 = 0, and one up and
// left at 45 degrees -135 + 90 = -45, which wraps to 315. The result lies in 0 to 359. The caller
// must keep out the centre, which has no direction.
int CViewOrientDlg::AzimuthOfDrag(int x, int y, int cx, int cy) {
  const double t = std::atan2(static_cast<double>(y - cy), static_cast<double>(x - cx));
  int azimuth = static_cast<int>(t * 180.0 / kPi) + 90;
  if (azimuth < 0) azimuth += 360;
  return azimuth;
}

// Shades the ring as if lit from the upper left: darkest, 45, at t = 45 (lower right on screen)
// and brightest, 225, at t = 225. The pieces join without a jump, and t = 0 and t = 360 both give
// 90. For t from 0 to 360 the result fits in one byte.
int CViewOrientDlg::RingGrey(int t) {
  if (t >= 0 && t <= 45) return 90 - t;
  if (t > 45 && t < 225) return t;
  return 450 - t;
}

bool CViewOrientDlg::OnInitDialog() {
  set_icon_id(128);
  ui::Dialog::OnInitDialog();
  // The bare caption is kept because ReadValues builds each new title from it; appending to the
  // current title would pile up view names.
  caption_ = title();
  quandor::views::set_camera_watcher(this);
  if (!quandor::views::active_view()) return false;
  dragging_ = 0;
  if (ui::Control* dial = GetDlgItem(kDial)) {
    // The dial is round: the dialog font's units are not square in pixels
    // (they are its character width and height), so the control keeps the
    // shorter side of its place in the template, centred there.
    ui::Rect r = dial->rect();
    // A place 100 wide and 80 high gives a side of 80, moved 10 to the right.
    const int side = std::min(r.width(), r.height());
    r.left += (r.width() - side) / 2, r.top += (r.height() - side) / 2;
    r.right = r.left + side, r.bottom = r.top + side;
    dial->set_rect(r);
    // The inset of 15 leaves room for the ring, whose lines reach 14 pixels beyond the dial's
    // radius.
    dial_left_ = r.left + 15, dial_top_ = r.top + 15, dial_right_ = r.right - 15, dial_bottom_ = r.bottom - 15;
    centre_x_ = (r.left + r.right) / 2, centre_y_ = (r.top + r.bottom) / 2;
    needle_x_ = centre_x_, needle_y_ = r.top;
    // Painting and mouse presses do nothing until this is set, so a missing dial control is
    // tolerated.
    geometry_ = true;
  }
  // Ranges are set before ReadCamera places the thumbs. The distance bar counts in tenths, so 1 to
  // 100 stands for 0.1 to 10.
  item(kDeclinationBar).set_scroll_range(-180, 180);
  item(kDistanceBar).set_scroll_range(1, 100);
  item(kFieldBar).set_scroll_range(1, 179);
  ReadCamera();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CViewOrientDlg::DoDataExchange(ui::DataExchange& dx) {
  exchange_angle(dx, kAzimuth, azimuth_, true);
  ui::validate_range(dx, azimuth_, 0.0, 359.9);
  exchange_angle(dx, kDeclination, declination_, false);
  ui::validate_range(dx, declination_, -180.0, 180.0);
  // A typed angle is taken as the tool shows it, to a tenth.
  if (dx.save() && !dx.failed()) {
    azimuth_ = quandor::views::view_angle_shown(azimuth_, true);
    declination_ = quandor::views::view_angle_shown(declination_, false);
  }
  ui::exchange_text(dx, kDistance, distance_);
  ui::validate_range(dx, distance_, 0.1f, 10.0f);
  ui::exchange_text(dx, kField, field_);
  ui::validate_range(dx, field_, 1, 179);
}

// Copies the active view's camera into the members and controls. With title_and_dial false the
// window title and the dial are left alone, which keeps the update for each animation frame small.
void CViewOrientDlg::ReadValues(bool title_and_dial) {
  COglView* view = quandor::views::active_view();
  if (!view) return;
  if (title_and_dial) {
    std::string view_title;
    view->GetTitle(&view_title);
    set_title(caption_ + " - [" + view_title + "]");
  }
  // The tool shows the azimuth and declination as the view's title does
  // (to a tenth of a degree), the field angle in whole degrees and the
  // distance factor in single precision.
  const OrientationCamera camera = orientation_camera(*view);
  // Setting the last_ value along with the member means that leaving an edit untouched later
  // counts as no change.
  declination_ = last_declination_ = quandor::views::view_angle_shown(camera.declination, false);
  azimuth_ = last_azimuth_ = quandor::views::view_angle_shown(camera.azimuth, true);
  // The fraction is cut off, not rounded: 45.7 is shown as 45. OnCancel compares with the same
  // cast.
  field_ = last_field_ = static_cast<int>(camera.field);
  distance_ = last_distance_ = static_cast<float>(camera.distance);
  if (title_and_dial) OnPaint();
  item(kDeclinationBar).set_scroll_pos(static_cast<int>(std::lround(declination_)));
  item(kDistanceBar).set_scroll_pos(static_cast<int>(distance_ * 10));
  item(kFieldBar).set_scroll_pos(field_);
  UpdateData(false);
}

int CViewOrientDlg::ReadCamera() {
  if (!quandor::views::active_view()) return 0;
  ReadValues(true);
  return 1;
}

long CViewOrientDlg::OnMessage(const ui::Message& message) {
  // A change of view refreshes everything; an animation frame refreshes only the numbers and bars.
  if (message.id == UM_VIEW_CHANGED && quandor::views::active_view()) ReadCamera();
  if (message.id == UM_ANIMATION_FRAME && quandor::views::active_view()) ReadValues(false);
  return 0;
}

// The dial as figures of control 1001: the bevelled ring, two black
// outlines, the white face and the needle at the azimuth.
void CViewOrientDlg::OnPaint() {
  ui::Control* dial = GetDlgItem(kDial);
  if (!dial || !geometry_) return;
  std::vector<ui::DrawFigure> figures;
  const double a = centre_x_ - dial_left_, b = centre_y_ - dial_top_;
  // Steps of 3 from 1 to 358 give 120 short radial lines.
  for (int t = 1; t <= 360; t += 3) {
    const double rad = t * kPi / 180.0, c = std::cos(rad), s = std::sin(rad);
    // Radius of an ellipse with half axes a and b in the direction t: ab / sqrt(b^2 cos^2 + a^2
    // sin^2). For a round dial it is simply a. The test avoids a division by zero for a dial of no
    // size.
    const double denominator = b * b * c * c + a * a * s * s;
    const double r = denominator > 0 ? std::sqrt(a * a * b * b / denominator) : 0;
    const int g = RingGrey(t);
    ui::DrawFigure line;
    line.kind = ui::DrawFigure::Line;
    line.rect = {centre_x_ + static_cast<int>((r + 8) * c), centre_y_ + static_cast<int>((r + 8) * s),
                 centre_x_ + static_cast<int>((r + 14) * c), centre_y_ + static_cast<int>((r + 14) * s)};
    // The same grey goes into all three colour bytes, so their order does not matter.
    line.pen = (g << 16) | (g << 8) | g;
    figures.push_back(line);
  }
  for (int outset : {7, 13})
    figures.push_back({ui::DrawFigure::Ellipse,
                       {dial_left_ - outset, dial_top_ - outset, dial_right_ + outset, dial_bottom_ + outset},
                       kBlack, -1});
  figures.push_back({ui::DrawFigure::Ellipse, {dial_left_ - 5, dial_top_ - 5, dial_right_ + 5, dial_bottom_ + 5},
                     kGrey, kWhite});
  // Undoes the 90 degrees added in AzimuthOfDrag: azimuth 0 gives -90, which points up on the
  // screen, and azimuth 90 gives 0, which points right.
  const double angle = (azimuth_ - 90) * kPi / 180.0;
  const double r = centre_x_ - dial_left_ - 2;
  needle_x_ = centre_x_ + static_cast<int>(r * std::cos(angle));
  needle_y_ = centre_y_ + static_cast<int>(r * std::sin(angle));
  figures.push_back({ui::DrawFigure::Line, {centre_x_, centre_y_, needle_x_, needle_y_}, kBlack, -1});
  dial->set_figures(std::move(figures));
}

// One step of a dial drag: the azimuth goes to the edit and the needle first, then to the view.
// OnMouseMove calls this inside its own suspend and resume pair, so the pairs nest and both must
// stay balanced.
void CViewOrientDlg::DialStep(int x, int y) {
  COglView* view = quandor::views::active_view();
  if (!view) return;
  dragging_ = 1;
  azimuth_ = AzimuthOfDrag(x, y, centre_x_, centre_y_);
  UpdateData(false);
  OnPaint();
  view->SetAzimuth(azimuth_, 0);
  VMsuspend_redraw();
  view->SetStandardView(9, 0, 0);
  VMresume_redraw();
}

void CViewOrientDlg::CreateProxy() {
  // Slider steps call this repeatedly during one movement, so an existing proxy is kept. Without a
  // current dataset none is made, and callers must cope with proxy_ being null.
  if (proxy_) return;
  Dataset* d = nullptr;
  VMget_current_dataset(&d, nullptr);
  if (!d) return;
  int st = 0;
  VMcreate_display(kDisplayBox, d, &proxy_, &st);
  if (!proxy_) return;
  // Marked as highlighted but not visible, the box belongs to the highlights that the tool erases
  // and draws itself as the camera moves.
  proxy_->flags |= kDisplayHighlighted;
  proxy_->flags &= ~static_cast<std::uint32_t>(kDisplayVisible | kDisplayOutlineCacheValid);
  proxy_->drawn_level = -1;  // layer 255
  VMadd_display(d, proxy_, &st);
}

// Clears the outline's valid flag so that the box is not drawn from an outline kept for the
// previous camera, then draws the active view's highlights. It runs without a proxy too, since
// SliderStep does not check for one.
void CViewOrientDlg::ProxyChanged() {
  if (proxy_) {
    proxy_->flags |= kDisplayChanged;
    proxy_->flags &= ~static_cast<std::uint32_t>(kDisplayOutlineCacheValid);
  }
  if (COglView* view = quandor::views::active_view()) view->DrawHighlights();
  RecordHighlightState();
}

void CViewOrientDlg::RemoveProxy() {
  if (!proxy_) return;
  COglView* view = quandor::views::active_view();
  // The order matters: the highlights are erased while the proxy still counts as one, its flags
  // are cleared, the remaining highlights are drawn, and only then is it unlinked and freed.
  if (view) view->EraseHighlights();
  proxy_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlightDrawn | kDisplayHighlighted);
  proxy_->drawn_level = -1;
  if (view) view->DrawHighlights();
  VMremove_display(proxy_);
  VMfree_display(proxy_);
  // The null pointer lets the next movement create a new proxy and keeps the destructor from
  // freeing this one again.
  proxy_ = nullptr;
  if (view) COglViewList::MarkViewDirty(view);
  COglViewList::RedrawDirty();
}

void CViewOrientDlg::OnMouseLButtonDown(unsigned, ui::Point p) {
  // Tests the square around the dial, not the circle, so its corners start a drag too. The exact
  // centre is refused because it gives no angle.
  const bool inside = p.x >= dial_left_ && p.x <= dial_right_ && p.y >= dial_top_ && p.y <= dial_bottom_;
  if (!geometry_ || !inside || (p.x == centre_x_ && p.y == centre_y_)) {
    dragging_ = 0;
    return;
  }
  // With the mouse captured, moves and the button's release still arrive when the pointer leaves
  // the window. OnLButtonUp lets it go.
  SetCapture();
  DialStep(p.x, p.y);
  CreateProxy();
  if (COglView* view = quandor::views::active_view()) {
    VMsuspend_redraw();
    view->EraseHighlights();
    view->DrawHighlights();
    RecordHighlightState();
    VMresume_redraw();
  }
}

void CViewOrientDlg::OnMouseMove(unsigned, ui::Point p) {
  if (!dragging_ || (p.x == centre_x_ && p.y == centre_y_)) return;
  COglView* view = quandor::views::active_view();
  if (!view) return;
  // The old highlights are erased before the camera turns, while the view still has the camera
  // they were drawn with.
  view->EraseHighlights();
  VMsuspend_redraw();
  DialStep(p.x, p.y);
  // The dragged values count as accepted, so a later loss of focus in an edit does not apply them
  // again.
  last_azimuth_ = azimuth_, last_declination_ = declination_, last_field_ = field_, last_distance_ = distance_;
  VMresume_redraw();
  if (proxy_) ProxyChanged();
}

void CViewOrientDlg::OnLButtonUp(unsigned, ui::Point) {
  // Pressing and releasing without a proxy is normal, for instance with no dataset; capture and
  // drag state are still reset.
  if (dragging_ && proxy_) RemoveProxy();
  ReleaseCapture();
  dragging_ = 0;
}

// which: 0 declination, 1 distance factor, 2 field angle.
void CViewOrientDlg::SliderStep(int which, int code) {
  COglView* view = quandor::views::active_view();
  if (!view) return;
  // The end of scrolling changes no camera value, as the steps before it have done so. It removes
  // the proxy, which also redraws the view.
  if (code == ui::kSbEndScroll) {
    RemoveProxy();
    return;
  }
  CreateProxy();
  VMsuspend_redraw();
  view->EraseHighlights();
  if (which == 0) view->SetDeclination(declination_, 0);
  if (which == 1) view->SetDistanceFactor(distance_, 0);
  if (which == 2) view->SetFieldAngle(field_, 0);
  view->SetStandardView(9, 0, 0);
  VMresume_redraw();
  ProxyChanged();
}

void CViewOrientDlg::OnVScroll(int code, int position, ui::Control* bar) {
  // The final thumb position is skipped: the tracking messages before it have already moved the
  // camera, and an end-of-scroll message follows.
  if (code == ui::kSbThumbPosition || !bar || !quandor::views::active_view()) return;
  if (bar->id() == kDeclinationBar) {
    StepScrollBar(code, position, bar, -180, 180);
    declination_ = bar->scroll_pos();
    SliderStep(0, code);
  }
  last_azimuth_ = azimuth_, last_declination_ = declination_, last_field_ = field_, last_distance_ = distance_;
  UpdateData(false);
}

void CViewOrientDlg::OnHScroll(int code, int position, ui::Control* bar) {
  if (code == ui::kSbThumbPosition || !bar || !quandor::views::active_view()) return;
  if (bar->id() == kDistanceBar) {
    StepScrollBar(code, position, bar, 1, 100);
    // The bar counts in tenths: position 25 gives a factor of 2.5.
    distance_ = static_cast<float>(bar->scroll_pos() * 0.1);
    SliderStep(1, code);
  } else if (bar->id() == kFieldBar) {
    StepScrollBar(code, position, bar, 1, 179);
    field_ = bar->scroll_pos();
    SliderStep(2, code);
  }
  last_azimuth_ = azimuth_, last_declination_ = declination_, last_field_ = field_, last_distance_ = distance_;
  UpdateData(false);
}

// Brings back all four values, because a failed exchange may have overwritten more than the one
// being edited.
void CViewOrientDlg::RestoreFromLast() {
  azimuth_ = last_azimuth_, declination_ = last_declination_, field_ = last_field_, distance_ = last_distance_;
}

void CViewOrientDlg::EditChanged(int id) {
  COglView* view = quandor::views::active_view();
  if (!view) return;
  // Reads and checks all four edits, although the switch below acts on just the one that lost
  // focus.
  if (!read_controls(*this, [this] { RestoreFromLast(); })) return;
  switch (id) {
    case kAzimuth:
      // Focus that merely passes through an edit leaves the camera alone, including any fraction
      // finer than the tool shows.
      if (azimuth_ == last_azimuth_) return;
      last_azimuth_ = azimuth_;
      OnPaint();
      view->SetAzimuth(azimuth_, 0);
      view->SetStandardView(9, 0, 0);
      break;
    case kDeclination:
      if (declination_ == last_declination_) return;
      last_declination_ = declination_;
      item(kDeclinationBar).set_scroll_pos(static_cast<int>(std::lround(declination_)));
      view->SetDeclination(declination_, 0);
      view->SetStandardView(9, 1, 0);
      break;
    case kDistance:
      if (distance_ == last_distance_) return;
      last_distance_ = distance_;
      item(kDistanceBar).set_scroll_pos(static_cast<int>(distance_ * 10));
      view->SetDistanceFactor(distance_, 0);
      view->SetStandardView(9, 1, 0);
      break;
    case kField:
      if (field_ == last_field_) return;
      last_field_ = field_;
      item(kFieldBar).set_scroll_pos(field_);
      view->SetFieldAngle(field_, 0);
      view->SetStandardView(9, 1, 0);
      break;
    default:
      break;
  }
}

// Saves the placement without ending the tool, so pressing Enter does not close it.
void CViewOrientDlg::OnOK() { SaveWindowPlacement(this, IDD); }

void CViewOrientDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  // The proxy goes first, while the tool and its view can still erase it.
  if (proxy_) RemoveProxy();
  if (COglView* view = quandor::views::active_view()) {
    // The camera takes the tool's values; those the tool shows as the
    // camera has them stay as exact as they are, so a view turned or
    // zoomed with the mouse keeps its fractions of a degree.
    const OrientationCamera camera = orientation_camera(*view);
    // A camera at 30.04 is shown as 30.0. If the tool still holds 30.0, the view keeps 30.04; if
    // it holds 31, the view gets 31.
    const double declination =
        declination_ != quandor::views::view_angle_shown(camera.declination, false) ? declination_ : camera.declination;
    const double azimuth =
        azimuth_ != quandor::views::view_angle_shown(camera.azimuth, true) ? azimuth_ : camera.azimuth;
    const double field = field_ != static_cast<int>(camera.field) ? field_ : camera.field;
    const double factor = distance_ != static_cast<float>(camera.distance) ? distance_ : camera.distance;
    view->SetCameraAngles(&declination, &azimuth, &field, &factor);
  }
  // Stops camera messages before the window goes. DestroyWindow must stay last, as no member may
  // be used after it.
  quandor::views::set_camera_watcher(nullptr);
  if (ViewTools().tool_closed) ViewTools().tool_closed(IDD);
  DestroyWindow();  // deletes this
}

// Animation tool ------------------------------------------------------------------------

CAnimationDlg::CAnimationDlg(ui::Window* owner) : ui::Dialog(IDD, nullptr), owner_(owner) {
  // The numbers 0, 1 and 2 index the bars and values in EditChanged and follow the order of the
  // view's animation_sliders.
  on(kAzimuth, ui::Notify::KillFocus, [this] { EditChanged(0); });
  on(kDeclination, ui::Notify::KillFocus, [this] { EditChanged(1); });
  on(kZoom, ui::Notify::KillFocus, [this] { EditChanged(2); });
  on(kAnimate, ui::Notify::Clicked, [this] { OnAnimate(); });
}

bool CAnimationDlg::Create() { return ui::Dialog::Create(); }

// Turns a slider position into a factor: 0 gives 1, which leaves the size alone, and 25 gives
// 1.25.
float CAnimationDlg::ZoomOfPercent(int percent) { return static_cast<float>(1 + percent * 0.01); }

bool CAnimationDlg::OnInitDialog() {
  set_icon_id(128);
  ui::Dialog::OnInitDialog();
  caption_ = title();
  // The tool holds on to this view between messages, so the other methods pass the pointer through
  // live() before using it.
  view_ = quandor::views::active_view();
  if (view_) {
    ReadView();
    RestoreWindowPlacement(this, IDD);
  }
  return true;
}

void CAnimationDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kAzimuth, azimuth_);
  ui::validate_range(dx, azimuth_, 0, 100);
  ui::exchange_text(dx, kDeclination, declination_);
  ui::validate_range(dx, declination_, 0, 100);
  ui::exchange_text(dx, kZoom, zoom_);
  ui::validate_range(dx, zoom_, 0, 100);
  ui::exchange_check(dx, kAnimate, animate_);
}

int CAnimationDlg::ReadView() {
  // The view may have been closed since it was stored; the pointer is looked up in the table of
  // open views before it is followed.
  view_ = live(view_);
  if (!view_) return 0;
  std::string view_title;
  view_->GetTitle(&view_title);
  set_title(caption_ + " - [" + view_title + "]");
  // The state comes from the view, not from the tool, so reopening the tool or changing views
  // shows what that view is really doing.
  animate_ = view_->animation_on ? 1 : 0;
  azimuth_ = view_->animation_sliders[0];
  declination_ = view_->animation_sliders[1];
  zoom_ = view_->animation_sliders[2];
  const int bars[3] = {kAzimuthBar, kDeclinationBar, kZoomBar};
  const int values[3] = {azimuth_, declination_, zoom_};
  for (int s = 0; s < 3; ++s) {
    item(bars[s]).set_scroll_range(0, 100);
    item(bars[s]).set_scroll_pos(values[s]);
  }
  UpdateData(false);
  return 1;
}

long CAnimationDlg::OnMessage(const ui::Message& message) {
  if (message.id == UM_VIEW_CHANGED) {
    view_ = quandor::views::active_view();
    if (view_) ReadView();
  }
  return 0;
}

void CAnimationDlg::OnHScroll(int code, int position, ui::Control* bar) {
  // The end of scrolling is ignored here, unlike in the orientation tool, because there is no
  // proxy to remove.
  if (code == ui::kSbThumbPosition || code == ui::kSbEndScroll || !bar) return;
  view_ = live(view_);
  if (!view_) return;
  StepScrollBar(code, position, bar, 0, 100);
  const int p = bar->scroll_pos();
  switch (bar->id()) {
    case kAzimuthBar:
      azimuth_ = p;
      // The raw position is kept beside the computed step, so ReadView can restore the slider
      // without working backwards.
      view_->animation_sliders[0] = p;
      view_->animation_azimuth_step = static_cast<float>(p * kStepPerPercent);
      break;
    case kDeclinationBar:
      declination_ = p;
      view_->animation_sliders[1] = p;
      view_->animation_declination_step = static_cast<float>(p * kStepPerPercent);
      break;
    case kZoomBar:
      zoom_ = p;
      view_->animation_sliders[2] = p;
      view_->animation_zoom_step = view_->animation_zoom_factor = ZoomOfPercent(p);
      break;
    default:
      break;
  }
  UpdateData(false);
}

void CAnimationDlg::EditChanged(int slider) {
  // Saved before the exchange, which may overwrite the members even when it fails.
  const int before[3] = {azimuth_, declination_, zoom_};
  if (!UpdateData(true)) {
    azimuth_ = before[0], declination_ = before[1], zoom_ = before[2];
    return;
  }
  const int bars[3] = {kAzimuthBar, kDeclinationBar, kZoomBar};
  const int values[3] = {azimuth_, declination_, zoom_};
  // Passes the typed value on as a thumb movement, so that typing and dragging update the bar, the
  // member and the view through the same code.
  OnHScroll(ui::kSbThumbTrack, values[slider], GetDlgItem(bars[slider]));
  UpdateData(false);
}

void CAnimationDlg::OnAnimate() {
  view_ = live(view_);
  if (!view_) return;
  // Reads the check box alone, so an invalid number in an edit does not block starting or
  // stopping.
  animate_ = IsDlgButtonChecked(kAnimate);
  if (animate_) {
    // A view already in the wanted state is left alone, which keeps the back buffer calls paired.
    if (view_->animation_on) return;
    view_->BeginBackBuffer();
    view_->StartAnimation();
    view_->SelectStandardView(9);
    view_->UpdateTitle();
  } else {
    if (!view_->animation_on) return;
    view_->EndBackBuffer();
    view_->StopAnimation();
    if (g_viewSettings.backing_store) view_->SaveToBackingStore();
  }
}

void CAnimationDlg::OnOK() { SaveWindowPlacement(this, IDD); }

void CAnimationDlg::OnCancel() {
  // The result is ignored: a bad number does not keep the tool from closing. The animation is not
  // stopped here.
  UpdateData(true);
  if (ViewTools().tool_closed) ViewTools().tool_closed(IDD);
  SaveWindowPlacement(this, IDD);
  DestroyWindow();  // deletes this
}
