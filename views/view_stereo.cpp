// Stereo pairs (grey red-cyan anaglyph), animation steps and the backing
// store of a view. The backing store is an image kept by the view (RGBA8,
// rows bottom-up), read from and drawn back onto the view's surface.
#include <GL/gl.h>

#include <cmath>
#include <new>
#include <vector>

#include "display/display_record.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "views/ogl_view.h"
#include "views/view_settings.h"

// Draws a view as a plain frame or a two-eye composite, steps its camera while it is animated, and
// keeps a copy of its pixels. RenderStereo shifts the shared view direction vpn for each eye,
// renders, reads the pixels back and draws the combined picture, then restores vpn and the
// matrices. With the backing store setting on, it ends by copying the surface into backing_image_,
// which RestoreFromBackingStore can draw without rendering the scene. AnimateStep changes the
// angles and zoom before it rebuilds the GL state and renders.
int g_animatingViews = 0;
double g_stereoSeparation = 1.6;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Allocates an RGBA8 buffer of w x h pixels; false when memory ran out.
bool allocate_pixels(std::vector<std::uint8_t>& buffer, int w, int h) {
  // Takes the same way out as a real bad_alloc: the buffer is left empty, which the backing store
  // code reads as no image kept.
  if (quandor::sys::fail::alloc_fails()) {
    buffer.clear();
    return false;
  }
  try {
    // Widened before multiplying: 32768 x 16384 pixels need 2^31 bytes, one more than a 32-bit int
    // can hold.
    buffer.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u, 0);
  } catch (const std::bad_alloc&) {
    buffer.clear();
    return false;
  }
  return true;
}

}  // namespace

int COglView::RenderStereo() {
  if (!stereo_on || !stereo_mode || animation_on) {
    RenderFrame();
    if (g_viewSettings.backing_store) SaveToBackingStore();
    return kStatusSuccess;
  }
  const double saved_vpn[3] = {vpn[0], vpn[1], vpn[2]};
  // Half the separation, taken in degrees: 1.6 gives tan(0.8 degrees), about 0.01396, as the
  // sideways shift.
  const double t = std::tan(stereo_separation * kPi / 360.0);
  const int w = viewport[2], h = viewport[3];
  std::vector<std::uint8_t> left, right;
  // The matrices are rebuilt as well as vpn, since otherwise the last eye's matrices would stay
  // loaded for later drawing.
  auto restore = [&]() {
    vpn[0] = saved_vpn[0];
    vpn[1] = saved_vpn[1];
    vpn[2] = saved_vpn[2];
    if (MakeCurrent()) {
      BuildModelviewMatrix();
      BuildProjectionMatrix();
      LoadModelviewMatrix();
      LoadProjectionMatrix();
      ReleaseContext();
    }
  };
  // Both buffers are obtained before vpn changes, so this return has nothing to put back.
  if (!allocate_pixels(left, w, h) || !allocate_pixels(right, w, h)) {
    ShowStatus(kStatusNoMemory, kShowStatusBar);
    return kStatusNoMemory;
  }
  // Offset along the view's horizontal: t x (vup x vpn).
  const double o[3] = {t * (vup[1] * vpn[2] - vup[2] * vpn[1]), t * (vup[2] * vpn[0] - vup[0] * vpn[2]),
                       t * (vup[0] * vpn[1] - vup[1] * vpn[0])};
  auto set_vpn = [&](const double v[3]) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) vpn[i] = len > 0 ? v[i] / len : v[i];
  };
  auto rebuild = [&]() -> bool {
    AcquireDC();
    if (!MakeCurrent()) return false;
    BuildModelviewMatrix();
    BuildProjectionMatrix();
    LoadModelviewMatrix();
    LoadProjectionMatrix();
    ReleaseContext();
    return true;
  };
  // Asked again after each eye is rendered. A no skips the composite, but vpn is still restored
  // and the call still returns kStatusSuccess.
  auto may_read = [&]() { return g_viewsCreated > 0 && draw_state == 1 && g_abortRequested.load() != 1; };
  auto read_into = [&](std::vector<std::uint8_t>& buffer) -> bool {
    if (!MakeCurrent()) return false;
    // Rows must be packed tightly to fit the buffer: with an alignment of 8, an odd width would
    // add 4 bytes to a row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
    ReleaseContext();
    return true;
  };
  quandor::hooks::ui().set_status_text(0, "Processing left eye image...");
  const double left_dir[3] = {vpn[0] - o[0], vpn[1] - o[1], vpn[2] - o[2]};
  set_vpn(left_dir);
  if (!rebuild()) {
    restore();
    return 0;
  }
  RenderFrame();
  if (may_read() && read_into(left)) {
    quandor::hooks::ui().set_status_text(0, "Processing right eye image...");
    // The left-eye direction turned back by the same offset.
    const double right_dir[3] = {vpn[0] + o[0], vpn[1] + o[1], vpn[2] + o[2]};
    set_vpn(right_dir);
    if (rebuild()) {
      RenderFrame();
      if (may_read() && read_into(right)) {
        quandor::views::ComposeAnaglyph(left.data(), right.data(), static_cast<std::size_t>(w) * h);
        if (MakeCurrent()) {
          // With identity matrices, raster position (-1, -1) is the viewport's lower left corner,
          // where the bottom-up rows begin. The depth test is off so that depths left by the scene
          // cannot reject the pixels.
          glDisable(GL_DEPTH_TEST);
          glMatrixMode(GL_PROJECTION);
          glPushMatrix();
          glLoadIdentity();
          glMatrixMode(GL_MODELVIEW);
          glPushMatrix();
          glLoadIdentity();
          glRasterPos2f(-1, -1);
          glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
          glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, right.data());
          glPopMatrix();
          glMatrixMode(GL_PROJECTION);
          glPopMatrix();
          glMatrixMode(GL_MODELVIEW);
          glEnable(GL_DEPTH_TEST);
          ReleaseContext();
        }
      }
    }
  }
  restore();
  if (g_viewSettings.backing_store) SaveToBackingStore();
  return kStatusSuccess;
}

// Calls must be paired with StopAnimation: neither looks at animation_on first, so a second start
// would count the same view twice.
void COglView::StartAnimation() {
  animation_on = 1;
  ++g_animatingViews;
}

void COglView::StopAnimation() {
  animation_on = 0;
  --g_animatingViews;
}

void COglView::AnimateStep() {
  if (animation_on == 1) {
    camera_azimuth += animation_azimuth_step;
    if (camera_azimuth > 2 * kPi) camera_azimuth -= 2 * kPi;
    camera_declination += animation_declination_step;
    if (camera_declination > kPi) camera_declination -= 2 * kPi;
    else if (camera_declination < -kPi) camera_declination += 2 * kPi;
    // The zoom swings back and forth: a total above 10 switches to shrinking by 1/z, one below 0.2
    // to growing by z, and between them the last direction holds. With z = 1.1, a total of 10.5
    // becomes about 9.55 and goes on falling.
    const float z = animation_zoom_step;
    if (z > 1.000001f) {
      if (animation_zoom_total < 0.2f) animation_zoom_factor = z;
      else if (animation_zoom_total > 10.0f) animation_zoom_factor = 1.0f / z;
      animation_zoom_total *= animation_zoom_factor;
      ScaleViewVolume(animation_zoom_factor);
    }
    // The degrees rule: the radians are the degrees converted, so that a
    // camera kept in degrees (a workspace) comes back exactly.
    SetAnglesDegrees(camera_azimuth * 180.0 / kPi, camera_declination * 180.0 / kPi);
    double factor = distance_factor * animation_zoom_factor;
    if (factor > 10) factor = 10;
    SetDistanceFactor(factor, 0);
    RecomputeView(1);
    if (perspective_flag) {
      RefitViewVolume();
      RefitViewVolume();
    }
    RebuildGLState(0);
  }
  // Reached even when no step was taken; while redraws are suspended the camera moves on undrawn.
  if (g_redrawSuspendCount <= 0) RenderFrame();
}

int COglView::CreateBackingBitmap() {
  if (!surface_) return kStatusBadArgument;
  const int w = surface_->width(), h = surface_->height();
  if (!allocate_pixels(backing_image_, w, h)) {
    // Zero sizes match the emptied buffer, so the next save tries to allocate again.
    backing_width_ = backing_height_ = 0;
    ShowStatus(kStatusNoMemory, kShowStatusBar);
    return kStatusNoMemory;
  }
  backing_width_ = w;
  backing_height_ = h;
  return kStatusSuccess;
}

void COglView::FreeBackingBitmap() {
  // Swapping with a temporary gives the memory back; clear() would keep the capacity.
  std::vector<std::uint8_t>().swap(backing_image_);
  backing_width_ = backing_height_ = 0;
}

void COglView::ClearBackingBitmap() {
  // Red is the lowest byte: 0x00804020 gives red 0x20, green 0x40, blue 0x80.
  const std::uint8_t r = background_color & 0xFF, g = (background_color >> 8) & 0xFF,
                     b = (background_color >> 16) & 0xFF;
  for (std::size_t i = 0; i + 3 < backing_image_.size(); i += 4) {
    backing_image_[i] = r;
    backing_image_[i + 1] = g;
    backing_image_[i + 2] = b;
    backing_image_[i + 3] = 0xFF;
  }
}

int COglView::SaveToBackingStore() {
  if (!surface_) return 0;
  if (backing_width_ != surface_->width() || backing_height_ != surface_->height() || backing_image_.empty()) {
    if (CreateBackingBitmap() != kStatusSuccess) return 0;
  }
  // A caller that already holds the context gets it back still current; it is released only if it
  // was taken here.
  const bool was_current = current_;
  if (!was_current && !MakeCurrent()) return 0;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, backing_width_, backing_height_, GL_RGBA, GL_UNSIGNED_BYTE, backing_image_.data());
  if (!was_current) ReleaseContext();
  return 1;
}

int COglView::RestoreFromBackingStore() {
  if (!surface_ || backing_image_.empty()) return 0;
  if (!MakeCurrent()) return 0;
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glRasterPos2f(-1, -1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Uses the size at the time of saving, not the surface's present one, because the rows are laid
  // out for that width.
  glDrawPixels(backing_width_, backing_height_, GL_RGBA, GL_UNSIGNED_BYTE, backing_image_.data());
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_DEPTH_TEST);
  ReleaseContext();
  return 1;
}
