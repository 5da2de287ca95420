// The view object: set-up, contexts, GL state, colours, layer masks and
// title, and the drawing of frames, displays and highlights.
#include "views/ogl_view.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/draw_context.h"
#include "display/graphics_cache.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/workspace.h"
#include "platform/sys/abort_flag.h"
#include "views/axis_annotation.h"
#include "views/gl_utilities.h"
#include "views/interrupt.h"
#include "views/light_set.h"
#include "views/ogl_view_list.h"
#include "views/view_settings.h"
#include "views/views.h"

int g_viewsCreated = 0;

namespace quandor::views {

void ComposeAnaglyph(const std::uint8_t* left, std::uint8_t* right, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* l = left + 4 * i;
    std::uint8_t* r = right + 4 * i;
    const int grey_left = static_cast<int>(0.299 * l[0] + 0.587 * l[1] + 0.114 * l[2]);
    const int grey_right = static_cast<int>(0.299 * r[0] + 0.587 * r[1] + 0.114 * r[2]);
    r[0] = static_cast<std::uint8_t>(grey_left);
    r[1] = r[2] = static_cast<std::uint8_t>(grey_right);
  }
}

}  // namespace quandor::views

void SetCurrentLayer(int layer) {
  if ((layer & 0xFF) != 0) g_currentLayer = layer & 0xFF;
}

void GetCurrentLayer(std::uint8_t* out) {
  if (out) *out = static_cast<std::uint8_t>(g_currentLayer);
}

namespace {

bool layer_bit(const std::uint16_t mask[4], int layer) {
  if (layer < 1 || layer > 64) return false;
  return (mask[(layer - 1) / 16] >> ((layer - 1) % 16)) & 1u;
}

// Bytes 0, 1, 2 of a colour word as 0..1 floats.
void color_word_rgb(std::uint32_t word, float out[3]) {
  out[0] = static_cast<float>(word & 0xFF) * 0.003921569f;
  out[1] = static_cast<float>((word >> 8) & 0xFF) * 0.003921569f;
  out[2] = static_cast<float>((word >> 16) & 0xFF) * 0.003921569f;
}

bool is_identity(const float m[16]) {
  for (int i = 0; i < 16; ++i) {
    const float want = (i % 5 == 0) ? 1.0f : 0.0f;
    if (m[i] != want) return false;  // -0.0f == 0.0f
  }
  return true;
}

Workspace* current_workspace() {
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  return ws;
}

template <class F>
void for_each_dataset(Workspace* ws, F f) {
  if (!ws || !ws->datasets) return;
  Dataset* d = ws->datasets;
  do {
    if (!f(d)) return;
    d = d->next;
  } while (d && d != ws->datasets);
}

template <class F>
void for_each_display(Dataset* dataset, F f) {
  DisplayRecord* head = dataset->displays;
  if (!head) return;
  DisplayRecord* p = head;
  do {
    if (!f(p)) return;
    p = p->next;
  } while (p && p != head);
}

bool aborted() { return g_abortRequested.load() == 1; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and contexts

COglView::COglView() { serial_number = COglViewList::Register(this); }

COglView::~COglView() {
  COglViewList::Unregister(this);
  DeleteContext();
}

void COglView::Init(void* owner, quandor::views::ViewSurface* surface) {
  ++g_viewsCreated;
  // Materials that the displays emit (and their cached replays) set up the
  // light and the material as the views light them: light 0 takes the
  // shader's ambient and diffuse levels, so that the sides turned away
  // from the light keep the shader's ambient share of their colour.
  VMset_material_applier(SetLightsAndMaterial);
  title = quandor::status::format_message(28478, " %ld", static_cast<long>(serial_number));
  draw_state = 1;
  quvaview_object_ptr = owner;
  surface_ = surface;
  current_ = false;
  paint_dc_flag = external_dc_flag = 0;
  SetupPixelFormat(0x80000025u);
  TakeBackground();
  TakeCueColor();
  animation_on = dataset_matrix_flag = user_centre_flag = 0;
  perspective_flag = 0;
  const float unit[6] = {0, 0, 0, 1, 1, 1};
  std::memcpy(mbc, unit, sizeof mbc);
  UpdateReferencePoint();
  UpdateModelDiagonal();
  camera_distance = model_diagonal;
  view_volume[0] = view_volume[2] = -0.8 * model_diagonal;
  view_volume[1] = view_volume[3] = 0.8 * model_diagonal;
  animation_azimuth_step = 0.1396263f;
  animation_declination_step = 0;
  animation_zoom_step = 0;
  animation_zoom_factor = 1;
  animation_zoom_total = 1;
  animation_sliders[0] = 100;
  animation_sliders[1] = animation_sliders[2] = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) view_matrix[r][c] = r == c ? 1 : 0;
  // 46 degrees (the radians are the degrees converted).
  camera_azimuth = camera_field = camera_field_fitted = 46.0 * (3.14159265358979323846 / 180.0);
  camera_declination = 0;
  standard_view = 7;
  ApplyStandardView();
  distance_factor = 1.0;
  camera_field_deg = 46.0;
  light_vector[0] = light_vector[1] = light_vector[3] = 0;
  light_vector[2] = 1;
  vrp[0] = vrp[1] = vrp[2] = 0.5f;
  eye[0] = eye[1] = eye[2] = 0;
  for (int w = 0; w < 4; ++w) current_layers[w] = previous_layers[w] = full_layers[w] = 0xFFFF;
  for (int i = 0; i < 16; ++i) modelview_matrix[i] = projection_matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  ViewportFromWindow();
  RebuildGLState(1);
  UpdateTitle();
  ReleaseContext();
  if (pending_record) {
    const ViewRecord kept = *pending_record;
    quandor::views::apply_view_record(*this, kept);
  }
}

int COglView::SetupPixelFormat(unsigned flags) {
  // The surface was made with the format the views need (RGBA 24, depth 24
  // or more, compatibility profile); true-colour only.
  (void)flags;
  if (!surface_) return 0;
  return MakeCurrent();
}

void COglView::DeleteContext() {
  if (current_ && surface_) surface_->release();
  current_ = false;
}

void COglView::AcquireDC() {}

void COglView::UsePaintDC(void* dc) {
  paint_dc_flag = 1;
  window_DC = dc;
}

void COglView::EndPaintDC() {
  paint_dc_flag = 0;
  window_DC = nullptr;
}

void COglView::UseExternalDC(void* dc) {
  external_dc_flag = 1;
  window_DC = dc;
}

void COglView::EndExternalDC() {
  external_dc_flag = 0;
  window_DC = nullptr;
}

int COglView::MakeCurrent() {
  if (!surface_) {
    ShowMessage(28623, 2, 0, "%ld", 0L);
    return 0;
  }
  if (!surface_->make_current()) {
    ShowMessage(28624, 2, 0, "%ld", 0L);
    return 0;
  }
  current_ = true;
  return 1;
}

void COglView::ReleaseContext() {
  if (!surface_ || !current_) return;
  glFinish();
  if (external_dc_flag == 1) return;
  surface_->release();
  current_ = false;
}

void COglView::ViewportFromWindow() {
  viewport[0] = viewport[1] = 0;
  viewport[2] = surface_ ? surface_->width() : 1;
  viewport[3] = surface_ ? surface_->height() : 1;
  if (viewport[2] < 1) viewport[2] = 1;
  if (viewport[3] < 1) viewport[3] = 1;
}

// ---------------------------------------------------------------------------
// GL state

void COglView::RebuildGLState(int clear) {
  if (!MakeCurrent()) return;
  glRenderMode(GL_RENDER);
  surface_->select_back_buffer(animation_on != 0);
  if (clear == 1) ClearBuffers();
  ViewportFromWindow();
  BuildModelviewMatrix();
  BuildProjectionMatrix();
  LoadModelviewMatrix();
  LoadProjectionMatrix();
  ApplyViewport();
  glDepthMask(GL_TRUE);
  glDepthRange(0.0, 1.0);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glShadeModel(GL_SMOOTH);
  EnableLights();
}

void COglView::ClearBuffers() {
  glClearColor(background[0], background[1], background[2], background[3]);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void COglView::LoadModelviewMatrix() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (z_scale == 1.0f) {
    glLoadMatrixf(modelview_matrix);
  } else {
    float rows[16], gl_order[16];
    ExaggeratedModelview(rows);
    TransposeMatrix4To(rows, gl_order);
    glLoadMatrixf(gl_order);
  }
}

void COglView::LoadProjectionMatrix() {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection_matrix);
  glMatrixMode(GL_MODELVIEW);
}

void COglView::ApplyViewport() { glViewport(viewport[0], viewport[1], viewport[2], viewport[3]); }

void COglView::ApplyDatasetTransform(Dataset* dataset) {
  std::memcpy(saved_modelview_matrix, modelview_matrix, sizeof modelview_matrix);
  float placement[16];
  DatasetPlacement(dataset, placement);
  if (is_identity(placement)) return;
  AcquireDC();
  if (!MakeCurrent()) {
    ReleaseContext();
    return;
  }
  dataset_matrix_flag = 1;
  LoadDatasetMatrix(placement);
  ReleaseContext();
}

void COglView::DatasetPlacement(const Dataset* dataset, float out[16]) const {
  const Grid* grid = dataset ? dataset->grid : nullptr;
  if (!grid) {
    for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return;
  }
  // The grid's origin seen from the view's, in the scene (z exaggerated as
  // the views draw it): a difference of two nearby points in double
  // precision, small enough for a float.
  double base[3];
  VMgrid_scene_base(grid, z_scale, base);
  const double shift[3] = {base[0] - scene_origin[0], base[1] - scene_origin[1], base[2] - scene_origin[2]};
  const float* m = grid->matrix;
  // The translation by `shift` after the grid matrix: each row takes
  // shift times the last row.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[4 * r + c] = static_cast<float>(m[4 * r + c] + shift[r] * m[12 + c]);
  for (int c = 0; c < 4; ++c) out[12 + c] = m[12 + c];
}

bool COglView::PlaceDataset(const Dataset* dataset) {
  float placement[16];
  DatasetPlacement(dataset, placement);
  if (is_identity(placement)) return false;
  LoadDatasetMatrix(placement);
  return true;
}

void COglView::RestoreViewMatrix() {
  if (dataset_matrix_flag != 1) return;
  AcquireDC();
  if (!MakeCurrent()) {
    ReleaseContext();
    return;
  }
  std::memcpy(modelview_matrix, saved_modelview_matrix, sizeof modelview_matrix);
  LoadModelviewMatrix();
  dataset_matrix_flag = 0;
  ReleaseContext();
}

void COglView::LoadDatasetMatrix(const float matrix[16]) {
  float gl_dataset[16];
  TransposeMatrix4To(matrix, gl_dataset);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelview_matrix);
  glMultMatrixf(gl_dataset);
  if (z_scale == 1.0f) {
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview_matrix);
  } else {
    glScalef(1.0f, 1.0f, z_scale);
  }
}

void COglView::BeginBackBuffer() {
  if (!MakeCurrent()) return;
  glFinish();
  surface_->select_back_buffer(true);
  glFinish();
  ReleaseContext();
}

void COglView::EndBackBuffer() {
  if (!MakeCurrent()) return;
  glFinish();
  surface_->select_back_buffer(false);
  glFinish();
  ReleaseContext();
}

// ---------------------------------------------------------------------------
// Colours

void COglView::TakeBackground() {
  float rgb[3];
  color_word_rgb(static_cast<std::uint32_t>(g_viewSettings.background_color), rgb);
  background[0] = rgb[0];
  background[1] = rgb[1];
  background[2] = rgb[2];
  background[3] = 0;
  background_color = static_cast<std::uint32_t>(g_viewSettings.background_color);
}

void COglView::UpdateBackground() {
  AcquireDC();
  TakeBackground();
  ReleaseContext();
}

void COglView::TakeCueColor() {
  float rgb[3];
  color_word_rgb(static_cast<std::uint32_t>(g_viewSettings.cueing_color), rgb);
  fog_color[0] = rgb[0];
  fog_color[1] = rgb[1];
  fog_color[2] = rgb[2];
  fog_color[3] = 1.0f;
  if (current_) ApplyDepthCueing();
}

void COglView::UpdateDepthCueing() {
  if (!MakeCurrent()) return;
  TakeCueColor();
  ApplyDepthCueing();
  ReleaseContext();
}

void COglView::DepthCueRange(float* start, float* end) const {
  double base, span;
  if (perspective_flag) {
    base = near;
    span = std::fabs(far - near);
  } else {
    base = eye_extents[2];
    span = std::fabs(eye_extents[5] - eye_extents[2]);
  }
  *start = static_cast<float>(base + g_viewSettings.cueing_front_scale * 0.01 * span);
  *end = static_cast<float>(base + g_viewSettings.cueing_back_scale * 0.01 * span);
}

void COglView::ApplyDepthCueing() {
  depth_cue_enabled_flag = g_viewSettings.depth_cueing;
  if (g_viewSettings.depth_cueing != 1) {
    glDisable(GL_FOG);
    return;
  }
  float start, end;
  DepthCueRange(&start, &end);
  glFogf(GL_FOG_START, start);
  glFogf(GL_FOG_END, end);
  glFogfv(GL_FOG_COLOR, fog_color);
  glFogf(GL_FOG_DENSITY, 1.0f);
  glHint(GL_FOG_HINT, GL_NICEST);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glEnable(GL_FOG);
}

// ---------------------------------------------------------------------------
// Layers and title

void COglView::GetLayerMask(std::uint16_t out[4], int which) const {
  std::memcpy(out, which == 1 ? current_layers : previous_layers, 4 * sizeof(std::uint16_t));
}

void COglView::SetLayerMask(const std::uint16_t mask[4], int which) {
  switch (which) {
    case 1: std::memcpy(current_layers, mask, sizeof current_layers); break;
    case 2: std::memcpy(previous_layers, full_layers, sizeof previous_layers); break;
    case 3: std::memcpy(current_layers, full_layers, sizeof current_layers); break;
    default: std::memcpy(previous_layers, mask, sizeof previous_layers); break;
  }
}

int COglView::IsLayerVisible(int layer, int which) const {
  return layer_bit(which == 1 ? current_layers : previous_layers, layer) ? 1 : 0;
}

void COglView::CopyCurrentToPrevious() { std::memcpy(previous_layers, current_layers, sizeof previous_layers); }

int COglView::HiddenLayers(std::uint16_t out[4]) {
  bool any = false;
  for (int w = 0; w < 4; ++w) {
    out[w] = static_cast<std::uint16_t>(previous_layers[w] & ~current_layers[w]);
    any = any || out[w];
  }
  if (!any) return 0;
  CopyCurrentToPrevious();
  return 1;
}

int COglView::ShownLayers(std::uint16_t out[4]) {
  bool any = false;
  for (int w = 0; w < 4; ++w) {
    out[w] = static_cast<std::uint16_t>(current_layers[w] & ~previous_layers[w]);
    any = any || out[w];
  }
  if (!any) return 0;
  std::memcpy(previous_layers, out, sizeof previous_layers);
  return 1;
}

void COglView::UpdateTitle() {
  std::string name;
  if (standard_view >= 1 && standard_view <= 8) {
    LoadMessageString(28481 + standard_view - 1, name);
  } else {
    // A free orientation names its angles and its distance (the ratio of
    // the camera's distance to the model's diagonal, as View > Orientation
    // shows it).
    char azimuth[48], declination[48];
    std::snprintf(azimuth, sizeof azimuth, " %5s", quandor::views::format_view_angle(camera_azimuth_deg, true).c_str());
    std::snprintf(declination, sizeof declination, " %5s",
                  quandor::views::format_view_angle(camera_declination_deg, false).c_str());
    const std::string distance = " " + quandor::views::format_distance_factor(distance_factor);
    name = quandor::status::format_message(28489, "%s%s%s", azimuth, declination, distance.c_str());
  }
  std::string projection;
  LoadMessageString(perspective_flag ? 28479 : 28480, projection);
  title = quandor::status::format_message(28478, " %ld", static_cast<long>(serial_number));
  frame_text_ = title + ":  " + name + " :  " + projection;
  if (on_title_changed) on_title_changed(frame_text_);
}

void COglView::GetTitle(std::string* out) const {
  if (out) *out = title;
}

// ---------------------------------------------------------------------------
// Lights

void COglView::EnableLights() { g_lightSet.EnableLights(GL_LIGHT0, GL_LIGHT0, light_vector); }

void COglView::UpdateLighting() {
  AcquireDC();
  if (!MakeCurrent()) return;
  EnableLights();
  ReleaseContext();
}

void COglView::SetLightFromScreenPoint(int x, int y) {
  quandor::views::light_vector_for_point(x, y, viewport[2], viewport[3], light_vector);
  UpdateLighting();
}

// ---------------------------------------------------------------------------
// Display drawing

namespace {
// The boundary of a tetrahedral copy lies on the faces of the grid it was
// made from, which other displays (a block) draw too: its filled faces are
// pulled a little toward the eye so that the two never fight over the same
// depth. Replays from the cache get the same offset.
class MeshBoundaryOffset {
 public:
  explicit MeshBoundaryOffset(const DisplayRecord* display)
      : on_(display->kind == kDisplayMeshBoundary && display->mode == 0) {
    if (!on_) return;
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -2.0f);
  }
  ~MeshBoundaryOffset() {
    if (!on_) return;
    glPolygonOffset(0.0f, 0.0f);
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  MeshBoundaryOffset(const MeshBoundaryOffset&) = delete;
  MeshBoundaryOffset& operator=(const MeshBoundaryOffset&) = delete;

 private:
  bool on_;
};

// Two-sided lighting picks the side of a polygon by its winding on the
// screen and lights the back side with the normal turned round. The
// display engine winds every polygon counter-clockwise about the side its
// normal points to, counted in the grid's node order; a grid whose nodes
// run left-handed (a top layer stored first), or a transform that mirrors,
// reverses the winding on the screen but not the normals, so that every
// side would be lit from behind. Such displays are drawn with clockwise
// front faces; the others, and everything after them, counter-clockwise.
// The faces of blocks and slices (`VMdisplay_is_wound_in_space`) are
// wound and lit by the node positions alone, facing out of the block in
// space whichever way the nodes run: only a mirroring transform reverses
// them.
class MirroredWinding {
 public:
  explicit MirroredWinding(const DisplayRecord* display) {
    bool mirrored = false;
    if (const Dataset* ds = display->dataset;
        !VMdisplay_is_wound_in_space(display) && ds && ds->grid && ds->grid->type == kGridStructured)
      mirrored = VMgrid_is_left_handed(static_cast<const StructuredGrid*>(ds->grid)) != 0;
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const double det = double(m[0]) * (double(m[5]) * m[10] - double(m[9]) * m[6]) -
                       double(m[4]) * (double(m[1]) * m[10] - double(m[9]) * m[2]) +
                       double(m[8]) * (double(m[1]) * m[6] - double(m[5]) * m[2]);
    if (det < 0) mirrored = !mirrored;
    glFrontFace(mirrored ? GL_CW : GL_CCW);
  }
  ~MirroredWinding() { glFrontFace(GL_CCW); }
  MirroredWinding(const MirroredWinding&) = delete;
  MirroredWinding& operator=(const MirroredWinding&) = delete;
};

// A block one node thick on an axis is drawn as its single face, wound and
// lit toward one side; seen from the other, one-sided lighting would light
// it from behind. A filled single face is lit on both sides (the back side
// with its normal turned round, as a face of a thick block seen from there
// is lit) whatever the Lighting preference, which holds again afterwards.
class SingleFaceLighting {
 public:
  SingleFaceLighting(const DisplayRecord* display, bool single_face) {
    GLint two_sided = GL_FALSE;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_sided);
    on_ = single_face && display->mode == 0 && two_sided == GL_FALSE;
    if (on_) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  }
  ~SingleFaceLighting() {
    if (on_) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  }
  SingleFaceLighting(const SingleFaceLighting&) = delete;
  SingleFaceLighting& operator=(const SingleFaceLighting&) = delete;

 private:
  bool on_;
};
}  // namespace

int DrawDisplay(DisplayRecord* display) {
  const MeshBoundaryOffset offset(display);
  const bool single_face = VMdisplay_is_single_face(display) != 0;
  const MirroredWinding winding(display);
  const SingleFaceLighting lighting(display, single_face);
  if (display->mode == 0) {
    glEnable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Lit lines (a boundary's grid lines, box and grid outlines) send no
    // normals of their own: they are lit with the current one. Each display,
    // drawn or replayed, starts from OpenGL's initial normal, so that its
    // colours do not depend on what was drawn before it.
    glNormal3f(0, 0, 1);
  } else {
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  }
  if (display->flags & kDisplayBodyCacheValid) {
    VMcache_replay(display->body_cache);
    return 0;
  }
  if ((display->flags & kDisplayHighlighted) || !(display->flags & kDisplayVisible)) return 0;
  VMcache_begin(&display->body_cache);
  if (display->mode == 2) {
    float rgb[3];
    color_word_rgb(static_cast<std::uint32_t>(g_viewSettings.sketch_color), rgb);
    VMemit_color(rgb[0], rgb[1], rgb[2]);
    DrawContext context = DrawContext::begin();
    quandor::display::draw(display, 1, context);
  } else {
    DrawContext context = DrawContext::begin();
    quandor::display::draw(display, 0, context);
  }
  VMcache_end();
  if (display->body_cache && !aborted() && display->mode != 2)
    display->flags |= kDisplayBodyCacheValid;
  else
    display->flags &= ~kDisplayBodyCacheValid;
  return 1;
}

int DrawDisplayInverted(DisplayRecord* display) {
  glDisable(GL_LIGHTING);
  glColor4f(1, 1, 1, 1);
  glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  VMcache_begin(&display->outline_cache);
  DrawContext context = DrawContext::begin();
  quandor::display::draw(display, 1, context);
  VMcache_end();
  if (display->outline_cache && !aborted())
    display->flags |= kDisplayOutlineCacheValid;
  else
    display->flags &= ~kDisplayOutlineCacheValid;
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  return 1;
}

void RecordHighlightState() {
  Workspace* ws = current_workspace();
  for_each_dataset(ws, [](Dataset* dataset) {
    for_each_display(dataset, [](DisplayRecord* d) {
      if (d->flags & kDisplayHighlighted) {
        d->flags |= kDisplayHighlightDrawn;
        if (!d->saved_copy) d->saved_copy = static_cast<DisplayRecord*>(std::calloc(1, sizeof(DisplayRecord)));
        if (d->saved_copy) {
          DisplayRecord* keep = d->saved_copy;
          VMcopy_display(keep, d);
          keep->saved_copy = nullptr;  // a copy never owns another copy
          d->saved_copy_valid = 1;
        } else {
          d->saved_copy_valid = 0;
        }
      } else {
        d->flags &= ~kDisplayHighlightDrawn;
        d->saved_copy_valid = 0;
      }
      d->drawn_level = static_cast<std::int8_t>(d->level);
      return true;
    });
    return true;
  });
}

void COglView::CountVisibleDisplays(Workspace* workspace, int* transparent, int* visible) const {
  int t = 0, v = 0;
  for_each_dataset(workspace, [&](Dataset* dataset) {
    for_each_display(dataset, [&](DisplayRecord* d) {
      if (IsLayerVisible(d->level, 1) && !(d->flags & kDisplayHighlighted)) {
        ++v;
        if (d->transparency != 0.0f) ++t;
      }
      return true;
    });
    return true;
  });
  if (transparent) *transparent = t;
  if (visible) *visible = v;
}

int COglView::DrawDisplayPasses() {
  Workspace* ws = current_workspace();
  if (!ws) return 0;
  int transparent = 0, visible = 0;
  CountVisibleDisplays(ws, &transparent, &visible);
  int first_pass = 0;  // 0 opaque, 1 transparent
  const int last_pass = transparent > 0 ? 1 : 0;
  if (transparent > 0) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    if (transparent == visible) {
      glDepthMask(GL_FALSE);
      first_pass = 1;
    }
  }
  int sum = 0;
  for (int pass = first_pass; pass <= last_pass; ++pass) {
    if (pass == 1 && first_pass == 0) glDepthMask(GL_FALSE);
    for_each_dataset(ws, [&](Dataset* dataset) {
      std::memcpy(saved_modelview_matrix, modelview_matrix, sizeof modelview_matrix);
      const bool transformed = PlaceDataset(dataset);
      for_each_display(dataset, [&](DisplayRecord* d) {
        const bool is_transparent = d->transparency != 0.0f;
        if (IsLayerVisible(d->level, 1) && !(d->flags & kDisplayHighlighted) && (d->flags & kDisplayVisible) &&
            is_transparent == (pass == 1)) {
          sum += DrawDisplay(d);
          d->flags |= kDisplayDrawn;
        }
        return !aborted();
      });
      if (transformed) {
        std::memcpy(modelview_matrix, saved_modelview_matrix, sizeof modelview_matrix);
        LoadModelviewMatrix();
      }
      return true;
    });
  }
  if (transparent > 0) {
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  return sum;
}

int COglView::DrawHighlightPass() {
  Workspace* ws = current_workspace();
  int count = 0;
  for_each_dataset(ws, [&](Dataset* dataset) {
    std::memcpy(saved_modelview_matrix, modelview_matrix, sizeof modelview_matrix);
    const bool transformed = PlaceDataset(dataset);
    for_each_display(dataset, [&](DisplayRecord* d) {
      if ((d->level == 255 || IsLayerVisible(d->level, 1)) && (d->flags & kDisplayHighlighted)) {
        DrawDisplayInverted(d);
        ++count;
      }
      return !aborted();
    });
    if (transformed) {
      std::memcpy(modelview_matrix, saved_modelview_matrix, sizeof modelview_matrix);
      LoadModelviewMatrix();
    }
    return true;
  });
  return count;
}

void COglView::RenderFrame(int, int) {
  ++render_requests;
  if (draw_state != 1) return;
  Workspace* ws = current_workspace();
  AcquireDC();
  if (!MakeCurrent()) {
    ReleaseContext();
    return;
  }
  // A frame drawn while a long operation runs (a window resized while the
  // work of a progress window goes on) joins that operation: it neither
  // clears a stop asked for nor hides the stop window when it is done.
  const bool own_interruptible = ws && !animation_on && !g_interruptActive.load();
  if (!animation_on) {
    surface_->select_back_buffer(false);
    ClearBuffers();
    // Frames of a drag replay what is recorded: no stop window for them.
    if (own_interruptible) BeginInterruptibleEx(quandor::views::navigating() ? 1 : 2);
  } else {
    surface_->select_back_buffer(true);
    ClearBuffers();
  }
  if (show_cad_references) DrawCadReferences();
  if (!ws) {
    DrawOrientationTriad();
    // Attached drawings are drawn without a workspace (after New, at start)
    // and are labelled as well.
    DrawAxisAnnotation();
    if (animation_on) {
      surface_->swap_buffers();
      surface_->select_back_buffer(false);
    }
    if (g_viewSettings.backing_store && !animation_on) SaveToBackingStore();
    ReleaseContext();
    return;
  }
  DrawDisplayPasses();
  DrawHighlightPass();
  if (animation_on) {
    surface_->swap_buffers();
    surface_->select_back_buffer(false);
  } else if (own_interruptible) {
    EndInterruptible();
  }
  DrawOrientationTriad();
  DrawAxisAnnotation();
  if (g_viewSettings.backing_store && !animation_on) SaveToBackingStore();
  ReleaseContext();
}

void COglView::DrawAxisAnnotation() {
  // The annotation is drawn when the workspace file brought valid settings
  // or the axis annotation dialog confirmed its own for this workspace, or
  // for the drawings shown without one (the workspace's record is discarded
  // at every change of the world box, so that record alone would lose a
  // confirmed annotation). It labels the box of what is drawn, as it is,
  // whatever box the camera was last fitted to.
  AxisAnnotationSettings annotation;
  double scene[6];
  if (!g_axisAnnotation.ActiveSettings(&annotation) || !quandor::views::scene_box(scene)) return;
  LoadModelviewMatrix();
  // The box relative to the view's origin, as the view draws; the labels
  // add the origin back.
  float box[6];
  for (int i = 0; i < 6; ++i) box[i] = static_cast<float>(scene[i] - scene_origin[i % 3]);
  double wmin[3], wmax[3];
  const double zs = z_scale;
  const double lo[3] = {box[0], box[1], box[2] / zs}, hi[3] = {box[3], box[4], box[5] / zs};
  ProjectRelative(lo, wmin);
  ProjectRelative(hi, wmax);
  g_axisAnnotation.Draw(nullptr, box, wmin, wmax, scene_origin);
}

int COglView::DrawDisplayIncremental(DisplayRecord* display, int mode) {
  const bool cur = IsLayerVisible(display->level, 1) != 0;
  const bool prev = display->drawn_level >= 1 && IsLayerVisible(static_cast<std::uint8_t>(display->drawn_level), 2) != 0;
  if ((mode == 1 && !prev && !cur) || (mode == 0 && !cur)) return 0;
  if (mode == 1 && prev) {
    RenderFrame();
    return 0;
  }
  dataset_matrix_flag = 0;
  ApplyDatasetTransform(display->dataset);
  if (!MakeCurrent()) {
    ReleaseContext();
    return 0;
  }
  if (dataset_matrix_flag == 0) LoadModelviewMatrix();
  const bool transparent = display->transparency != 0.0f;
  if (transparent) {
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
  }
  const int result = DrawDisplay(display);
  if (transparent) {
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  DrawOrientationTriad();
  ReleaseContext();
  RestoreViewMatrix();
  return result;
}

int COglView::DrawHighlightImage(DisplayRecord* display, int clear) {
  dataset_matrix_flag = 0;
  ApplyDatasetTransform(display->dataset);
  if (!MakeCurrent()) {
    ReleaseContext();
    return 0;
  }
  if (dataset_matrix_flag == 0) LoadModelviewMatrix();
  if (clear == 1) ClearBuffers();
  DrawDisplayInverted(display);
  DrawOrientationTriad();
  ReleaseContext();
  RestoreViewMatrix();
  return 1;
}

void COglView::EraseHighlights() {
  if (draw_state != 1) return;
  Workspace* ws = current_workspace();
  for_each_dataset(ws, [&](Dataset* dataset) {
    for_each_display(dataset, [&](DisplayRecord* d) {
      const int drawn = static_cast<std::uint8_t>(d->drawn_level);
      if ((drawn == 255 || IsLayerVisible(drawn, 1)) && (d->flags & kDisplayHighlightDrawn)) {
        DisplayRecord* image = (d->saved_copy_valid == 1 && d->saved_copy) ? d->saved_copy : d;
        DrawHighlightImage(image, 0);
      }
      return true;
    });
    if (MakeCurrent()) {
      glFlush();
      ReleaseContext();
    }
    return true;
  });
  if (MakeCurrent()) {
    DrawOrientationTriad();
    ReleaseContext();
  }
}

void COglView::DrawHighlights() {
  if (draw_state != 1) return;
  if (!MakeCurrent()) return;
  Workspace* ws = current_workspace();
  for_each_dataset(ws, [&](Dataset* dataset) {
    for_each_display(dataset, [&](DisplayRecord* d) {
      if ((d->level == 255 || IsLayerVisible(d->level, 1)) && (d->flags & kDisplayHighlighted))
        DrawHighlightImage(d, 0);
      return true;
    });
    if (MakeCurrent()) glFlush();
    return true;
  });
  if (MakeCurrent()) {
    DrawOrientationTriad();
    ReleaseContext();
  }
}

void COglView::DrawOrientationTriad() {
  if (g_viewSettings.view_axis == 0) return;
  glDisable(GL_LIGHTING);
  if (depth_cue_enabled_flag == 1) glDisable(GL_FOG);
  // The triad is drawn over the model, whatever lies in front of it: no
  // depth test (and so no depth written, which the displays drawn after it
  // would meet).
  const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_TEST);
  float rotation[16] = {};
  // GL order: column c holds component c of u, vup, vpn as rows.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rotation[c * 4 + r] = static_cast<float>(view_matrix[r][c]);
  rotation[15] = 1;
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(rotation);
  ViewportFromWindow();
  const int w = static_cast<int>(0.15 * viewport[2]), h = static_cast<int>(0.15 * viewport[3]);
  // The corner takes the window's shape; the orthographic box is widened
  // along the corner's longer side (-2..2 along the shorter) so that the
  // triad's axes keep their lengths in every window.
  double ox = 2, oy = 2;
  if (w > 0 && h > 0) {
    if (w > h) ox = 2.0 * w / h;
    else oy = 2.0 * h / w;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-ox, ox, -oy, oy, -2, 2);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glMatrixMode(GL_MODELVIEW);
  glViewport(viewport[2] - w, viewport[3] - h, w, h);
  float colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.2f, 0.7f, 1.0f}};
  const float* bg = background;
  const float complement[3] = {1 - bg[0], 1 - bg[1], 1 - bg[2]};
  const bool near_color[3] = {bg[0] >= 0.8f && bg[1] <= 0.5f && bg[2] <= 0.5f,
                              bg[0] <= 0.5f && bg[1] >= 0.8f && bg[2] <= 0.5f,
                              bg[0] <= 0.5f && bg[1] >= 0.5f && bg[2] >= 0.8f};
  for (int a = 0; a < 3; ++a)
    if (near_color[a]) std::memcpy(colors[a], complement, sizeof complement);
  auto strip = [](std::initializer_list<float> xyz) {
    glBegin(GL_LINE_STRIP);
    for (auto p = xyz.begin(); p != xyz.end(); p += 3) glVertex3f(p[0], p[1], p[2]);
    glEnd();
  };
  glColor3fv(colors[0]);
  strip({0, 0, 0, 1, 0, 0});
  strip({0.8f, 0.2f, 0, 1, 0, 0, 0.8f, -0.2f, 0});
  strip({1.3f, 0.4f, 0, 1.7f, -0.4f, 0});
  strip({1.3f, -0.4f, 0, 1.7f, 0.4f, 0});
  glColor3fv(colors[1]);
  strip({0, 0, 0, 0, 1, 0});
  strip({0.2f, 0.8f, 0, 0, 1, 0, -0.2f, 0.8f, 0});
  strip({-0.3f, 1.7f, 0, 0, 1.5f, 0, 0, 1.1f, 0});
  strip({0, 1.5f, 0, 0.3f, 1.7f, 0});
  glColor3fv(colors[2]);
  strip({0, 0, 0, 0, 0, 1});
  strip({0, 0.2f, 0.8f, 0, 0, 1, 0, -0.2f, 0.8f});
  strip({-0.3f, 0, 1.7f, 0.3f, 0, 1.7f, -0.3f, 0, 1.3f, 0.3f, 0, 1.3f});
  glEnable(GL_LIGHTING);
  if (depth_test) glEnable(GL_DEPTH_TEST);
  LoadModelviewMatrix();
  LoadProjectionMatrix();
  ApplyViewport();
  if (depth_cue_enabled_flag == 1) glEnable(GL_FOG);
}

void COglView::DrawCadReferences() {
  const quandor::views::ReferenceGeometry* geometry = quandor::views::reference_geometry();
  if (!show_cad_references || !geometry) return;
  const bool filled = geometry->filled();
  LoadModelviewMatrix();
  // Positions relative to the view's origin, in double precision before GL
  // takes them as floats; normals as they are.
  double origin[3];
  StorageOrigin(origin);
  auto vertex = [&origin](const double* p) { glVertex3d(p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]); };
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  geometry->for_each_shape([filled, &vertex](const quandor::views::ReferenceShape& el) {
    if (el.slot_count <= 0 || !el.vertices) return;
    float r = 0, g = 0, b = 0;
    UnpackColorWord(el.color, &r, &g, &b);
    glColor3f(r, g, b);
    glLineWidth(static_cast<float>(el.line_width));
    const double* v = el.vertices;
    if (el.primitive == GL_TRIANGLE_STRIP || el.primitive == GL_TRIANGLE_FAN) {
      // Pairs of slots: the normal, then the position. Filled and lit
      // with the fill option, else the triangles' edges, unlit.
      if (filled) {
        glEnable(GL_LIGHTING);
        const float diffuse[4] = {r, g, b, 1.0f};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, diffuse);
        glBegin(static_cast<GLenum>(el.primitive));
      } else {
        glDisable(GL_LIGHTING);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glBegin(static_cast<GLenum>(el.primitive));
      }
      for (std::int32_t k = 0; k + 1 < el.slot_count; k += 2) {
        glNormal3dv(v + 3 * k);
        vertex(v + 3 * (k + 1));
      }
      glEnd();
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    } else {
      glDisable(GL_LIGHTING);
      glBegin(el.primitive == GL_POLYGON ? GL_POLYGON : GL_LINE_STRIP);
      for (std::int32_t k = 0; k < el.slot_count; ++k) vertex(v + 3 * k);
      glEnd();
    }
  });
  glLineWidth(1.0f);
  glEnable(GL_LIGHTING);
}

std::vector<std::uint8_t> COglView::ReadImage() {
  std::vector<std::uint8_t> rgba;
  if (!surface_ || !MakeCurrent()) return rgba;
  const int w = surface_->width(), h = surface_->height();
  try {
    rgba.resize(static_cast<std::size_t>(w) * h * 4);
  } catch (const std::bad_alloc&) {
    ReleaseContext();
    return {};
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  ReleaseContext();
  // Rows top-down.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  for (int y = 0; y < h / 2; ++y)
    std::swap_ranges(rgba.begin() + y * row, rgba.begin() + (y + 1) * row, rgba.begin() + (h - 1 - y) * row);
  return rgba;
}

namespace quandor::views {

double view_angle_shown(double degrees, bool azimuth) {
  if (!std::isfinite(degrees)) return degrees;
  // The number the text to a tenth stands for, rounded as printf rounds.
  char text[48];
  std::snprintf(text, sizeof text, "%.1f", degrees);
  double shown = std::strtod(text, nullptr);
  if (azimuth && shown >= 360.0) shown -= 360.0;
  return shown == 0.0 ? 0.0 : shown;  // no "-0.0"
}

std::string format_view_angle(double degrees, bool azimuth) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f", view_angle_shown(degrees, azimuth));
  return text;
}

std::string format_distance_factor(double factor) {
  char text[48];
  const double size = std::fabs(factor);
  if (!std::isfinite(factor) || factor == 0.0) {
    std::snprintf(text, sizeof text, "%g", factor);
  } else if (size >= 1e-3 && size < 1e5) {
    // Three significant digits in fixed form; rounding that carries into
    // a fourth digit (999.6 -> 1000) keeps no decimals.
    const int magnitude = static_cast<int>(std::floor(std::log10(size)));
    const int decimals = std::max(0, 2 - magnitude);
    std::snprintf(text, sizeof text, "%.*f", decimals, factor);
  } else {
    std::snprintf(text, sizeof text, "%.2e", factor);
  }
  return text;
}

}  // namespace quandor::views
