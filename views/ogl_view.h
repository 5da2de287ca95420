// The OpenGL side of a 3-D view window: its rendering surface, camera
// (turned, moved across and zoomed by the mouse and keys too), layer
// masks, title, frame rendering (opaque and transparent passes, inverted
// highlights, incremental drawing, orientation triad), stereo pairs,
// animation and the backing store.
//
// A view draws into a ViewSurface: the GL widget of its window, or a
// headless EGL context for tests, snapshots and batch runs. Every drawing
// operation makes the surface current, draws and releases it; what is drawn
// stays in the surface's persistent image until drawn over, so incremental
// drawing and inverted highlights work on the picture as it is.
//
// The camera matrices (model-view by look-at or by the view rotation,
// orthographic and frustum projections) are computed here with the same
// formulas as the GL utility library; the perspective frustum is built with
// the arctangent of the half field angle (not its tangent), as the views
// have always done. Matrices are kept in OpenGL order (column-major). The
// camera's points and vectors are doubles, and the model-view is built in
// one place (BuildModelviewMatrix, from CameraFrame), handed to OpenGL in
// single precision.
//
// A view draws relative to its origin (`scene_origin`, a scene point in
// double precision): the model box, the reference point, the eye and the
// matrices are relative to it, and a dataset is drawn with its place
// relative to it (PlaceDataset), so that single-precision vertices and
// matrices carry the size of what is looked at, never its distance from
// the storage origin. The origin follows the model box (the low corner of
// a box that lies far out, else 0: model/placement.h); what enters or
// leaves the view as a world point (ScreenToWorld, WorldToScreen,
// ProjectToViewPlane, the reference geometry, the axis annotation's box) is
// in storage coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/view_record.h"
#include "platform/gl/view_surface.h"
#include "views/views.h"

struct DisplayRecord;
struct Dataset;
struct Grid;
struct Workspace;

namespace quandor::views {

using quandor::gl::ViewSurface;
using quandor::gl::make_headless_surface;

// Grey red-cyan anaglyph: red of each right pixel = luminance of the left
// pixel, green and blue = luminance of the right pixel (0.299 R + 0.587 G +
// 0.114 B, integer part). Both images are RGBA8, `pixels` pixels each.
void ComposeAnaglyph(const std::uint8_t* left, std::uint8_t* right, std::size_t pixels);

}  // namespace quandor::views

// Number of views initialised since start (never decreases).
extern int g_viewsCreated;
// Number of views whose animation runs.
extern int g_animatingViews;
// Stereo eye separation in degrees (0..8, default 1.6).
extern double g_stereoSeparation;

class COglView {
 public:
  COglView();
  ~COglView();
  COglView(const COglView&) = delete;
  COglView& operator=(const COglView&) = delete;

  // --- Set-up and contexts --------------------------------------------
  // Sets the view up on `surface` (which the view does not own).
  void Init(void* owner, quandor::views::ViewSurface* surface);
  int SetupPixelFormat(unsigned flags);
  void DeleteContext();
  void AcquireDC();
  int MakeCurrent();
  // A drawing handed in by the window's paint or print code (UsePaintDC) or
  // its draw code (UseExternalDC): while set, releasing leaves the context
  // current for the caller, which ends it.
  void UsePaintDC(void* dc);
  void EndPaintDC();
  void UseExternalDC(void* dc);
  void EndExternalDC();
  void ReleaseContext();
  quandor::views::ViewSurface* surface() const { return surface_; }

  // --- GL state -------------------------------------------------------
  void RebuildGLState(int clear);
  void ClearBuffers();
  void LoadModelviewMatrix();
  void LoadProjectionMatrix();
  void ApplyViewport();
  void ApplyDatasetTransform(Dataset* dataset);
  void RestoreViewMatrix();
  void LoadDatasetMatrix(const float matrix[16]);
  // The matrix (row-major) that takes the dataset's grid coordinates to
  // the view's scene relative to its origin: the grid matrix after the
  // translation from the view's origin to the grid's (z exaggerated).
  void DatasetPlacement(const Dataset* dataset, float out[16]) const;
  // Loads the model-view matrix that draws the dataset where it stands
  // (LoadDatasetMatrix of DatasetPlacement); false, and nothing loaded,
  // when that is the view's own matrix (no dataset, no grid, or a grid
  // that stands untransformed at the view's origin).
  bool PlaceDataset(const Dataset* dataset);
  // The view's origin in storage coordinates (its z divided by the
  // vertical exaggeration).
  void StorageOrigin(double out[3]) const;
  void BeginBackBuffer();
  void EndBackBuffer();

  // --- Colours --------------------------------------------------------
  void TakeBackground();
  void UpdateBackground();
  void TakeCueColor();
  void UpdateDepthCueing();
  void ApplyDepthCueing();
  // Fog start and end of the current depth cueing (what ApplyDepthCueing sets).
  void DepthCueRange(float* start, float* end) const;

  // --- Layers and title -----------------------------------------------
  void GetLayerMask(std::uint16_t out[4], int which) const;
  void SetLayerMask(const std::uint16_t mask[4], int which);
  int IsLayerVisible(int layer, int which) const;
  void CopyCurrentToPrevious();
  int HiddenLayers(std::uint16_t out[4]);
  int ShownLayers(std::uint16_t out[4]);
  void UpdateTitle();
  void GetTitle(std::string* out) const;
  // The text the view's frame window shows (set by UpdateTitle).
  const std::string& frame_text() const { return frame_text_; }
  // Called with the frame text at every UpdateTitle, so that the owning
  // window's caption follows every camera change at once (a projection or
  // standard view switched, the orientation and animation tools).
  std::function<void(const std::string&)> on_title_changed;

  // --- Camera (orientation, fits, matrices) ---------------------------
  int ApplyStandardView();
  void ComputeViewMatrix();
  int SelectStandardView(int n);
  void SetStandardView(int n, int clear, int refit);
  void RecomputeView(int clear);
  void SetAzimuth(double degrees, int clear);
  void SetDeclination(double degrees, int clear);
  void SetCameraAngles(const double* declination, const double* azimuth, const double* field_degrees,
                       const double* distance_factor_in);
  void GetCameraAngles(double* declination, double* azimuth, double* field_degrees,
                       double* distance_factor_out) const;
  // Boxes: min x, y, z, max x, y, z in storage coordinates, z exaggerated
  // (single-precision boxes are taken as they are).
  void SetModelBoxRaw(const double box[6]);
  void SetModelBox(const double box[6]);
  int SetModelBoxOrRefit(const double* box);
  void SetModelBoxRaw(const float box[6]);
  void SetModelBox(const float box[6]);
  int SetModelBoxOrRefit(const float* box);
  int FitToScene();
  int FitToCurrentDataset();
  void SetModelBoxFromGrid(const Grid* grid);
  int FitCameraToModel();
  int RefitViewVolume();
  void UpdateReferencePoint();
  void ModelDiagonal(float* out) const;
  void UpdateModelDiagonal();
  void SetDistanceFactor(double factor, int clear);
  void SetFieldAngle(double degrees, int clear);
  void ScaleViewVolume(double s);
  void BuildModelviewMatrix();
  void BuildProjectionMatrix();
  void ComputeEyeExtents();
  void SetDepthRange();
  void FitViewVolume();
  void ExaggeratedModelview(float out[16]) const;
  int ScreenToWorld(const double point[2], double out[3]);
  void WorldToScreen(const double world[3], double out[3]) const;
  void ProjectToViewPlane(const double* point, double out[3]) const;
  void UpdateEye();
  // Window depth of the model box corners: smallest and largest, within 0..1.
  void ModelBoxWindowDepth(double* smallest, double* largest) const;
  int CentreOnScreenPoint(int x, int y);
  // Sets both angles in degrees (azimuth, declination as they are) with
  // their radians converted from them, and the view matrix.
  void SetAnglesDegrees(double azimuth, double declination);

  // --- Turning, moving across and zooming (the mouse and the keys) ---
  // Each changes the camera at once and rebuilds the GL state, names the
  // new orientation in the title and tells the camera watcher; none of
  // them renders (the window draws the next frame when it can). The view
  // then keeps its camera (user_camera) until a fit.
  //
  // Turns the view by the angles (degrees; the azimuth turns about the
  // vertical, the declination tips it over) about `centre` (relative to the
  // view's origin, z as drawn): reference point and eye go round the centre
  // with the view, so
  // the centre stays where it is on the screen. A free orientation
  // (standard view 9) from then on.
  void TurnAbout(double azimuth_degrees, double declination_degrees, const double centre[3]);
  // Turns for a drag of (dx, dy) window pixels (y down) as a trackball does:
  // across the smaller side of the window is half a turn; the scene
  // follows the pointer.
  void TurnByDrag(double dx, double dy, const double centre[3]);
  // Moves the view across by (dx, dy) window pixels (y down): what lies
  // in the plane of the reference point follows the pointer.
  void PanPixels(double dx, double dy);
  // Zooms by `factor` (below 1 closer, above 1 farther) toward window point
  // (x, y) (pixels, y down): the point under it stays where it is. A
  // perspective view moves its eye; a parallel one scales its view volume.
  // The distance follows the zoom in both (the orientation tool shows it).
  void ZoomAtPixel(double factor, double x, double y);
  // The centre of what is drawn (the scene's box, z as drawn), else of the
  // model box, relative to the view's origin as the camera is: what the
  // view turns about.
  void SceneCentre(double out[3]) const;
  // After the window changed its shape: a view the user placed keeps its
  // camera (a parallel view volume takes the new shape about its centre,
  // keeping its height); a fitted one is fitted again to the current
  // dataset.
  void WindowShapeChanged();
  // Gives the parallel view volume the window's shape about its centre,
  // keeping its height (nothing when it has that shape already).
  void FitViewVolumeToWindowShape();

  // --- Lights ---------------------------------------------------------
  void EnableLights();
  void UpdateLighting();
  void SetLightFromScreenPoint(int x, int y);

  // --- Frame rendering and display drawing ----------------------------
  void RenderFrame(int unused1 = 0, int unused2 = 0);
  int DrawDisplayPasses();
  void CountVisibleDisplays(Workspace* workspace, int* transparent, int* visible) const;
  int DrawHighlightPass();
  int DrawDisplayIncremental(DisplayRecord* display, int mode);
  int DrawHighlightImage(DisplayRecord* display, int clear);
  void EraseHighlights();
  void DrawHighlights();
  void DrawOrientationTriad();
  void DrawCadReferences();
  // The axis annotation along the box of what is drawn, when it is asked for.
  void DrawAxisAnnotation();

  // --- Stereo, animation, backing store -------------------------------
  int RenderStereo();
  void StartAnimation();
  void StopAnimation();
  void AnimateStep();
  // 28433, or 28094 when the image cannot be allocated.
  int CreateBackingBitmap();
  void FreeBackingBitmap();
  void ClearBackingBitmap();
  int SaveToBackingStore();
  int RestoreFromBackingStore();
  // The backing image: RGBA8 rows bottom-up, backing_width x backing_height.
  const std::vector<std::uint8_t>& backing_image() const { return backing_image_; }

  // Reads the whole surface (RGBA8, rows top-down); empty when it cannot.
  std::vector<std::uint8_t> ReadImage();

  // ---- fields -----------------------------------------------------------
  std::string title;
  std::int32_t serial_number = 0;
  void* quvaview_object_ptr = nullptr;
  std::int32_t paint_dc_flag = 0;
  std::int32_t external_dc_flag = 0;
  void* window_DC = nullptr;
  std::int32_t animation_on = 0;
  std::int32_t depth_cue_enabled_flag = 0;
  std::int32_t dataset_matrix_flag = 0;
  std::int32_t standard_view = 7;
  std::int32_t user_centre_flag = 0;
  std::uint32_t background_color = 0;
  float background[4] = {0, 0, 0, 0};
  float fog_color[4] = {0, 0, 0, 1};
  float model_diagonal = 0;
  double sphere_diameter = 0, sphere_radius = 0;
  double view_matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float modelview_matrix[16] = {};
  float projection_matrix[16] = {};
  float saved_modelview_matrix[16] = {};
  // The camera's vectors and points in double precision, so that a scene far
  // from the origin is looked at as exactly as one near it.
  double vup[3] = {0, 1, 0}, vpn[3] = {0, 0, 1}, vrp[3] = {0.5, 0.5, 0.5};
  std::int32_t viewport[4] = {0, 0, 1, 1};
  double view_volume[4] = {-1, 1, -1, 1};
  double near = -1, far = 1;
  std::int32_t perspective_flag = 0;
  double camera_azimuth = 0, camera_declination = 0, camera_distance = 1, camera_field = 0;
  double camera_field_fitted = 0;
  // The scene point the view draws relative to (see above).
  double scene_origin[3] = {0, 0, 0};
  float mbc[6] = {0, 0, 0, 1, 1, 1};  // relative to scene_origin
  double eye[3] = {0, 0, 0};
  float animation_azimuth_step = 0, animation_declination_step = 0, animation_zoom_step = 0,
        animation_zoom_factor = 1, animation_zoom_total = 1;
  float eye_extents[6] = {};
  float light_vector[4] = {0, 0, 1, 0};
  double camera_azimuth_deg = 0, camera_declination_deg = 0, camera_field_deg = 46.0, distance_factor = 1.0;
  std::uint16_t current_layers[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::uint16_t previous_layers[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::uint16_t full_layers[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::int32_t draw_state = 0;
  std::uint8_t stereo_mode = 0;
  std::int32_t stereo_on = 0;
  double stereo_separation = 1.6;
  std::int32_t animation_sliders[3] = {100, 0, 0};
  // RenderFrame calls so far, drawn or not (tools and tests watch it).
  int render_requests = 0;
  // Whether the owning window shows design-file reference geometry.
  int show_cad_references = 1;
  // 1 while the camera is the user's (turned, moved across, zoomed, or
  // brought back from a workspace): a change of the window's shape keeps
  // it. The fits clear it.
  int user_camera = 0;
  // A workspace's record of this view that came before the view was set
  // up: Init takes it.
  std::unique_ptr<ViewRecord> pending_record;

 private:
  void ViewportFromWindow();
  // After a turn, move or zoom: depth range, GL state, title, watcher.
  void CameraMoved();
  // World units per window pixel across and up, in the plane of the
  // reference point.
  void WorldPerPixel(double* across, double* up) const;
  // Eye coordinates of a point (relative to the view's origin) by the
  // camera frame (double precision).
  void TransformToEye(const double p[3], double out[3]) const;
  // The rotation rows and the point that becomes the eye-space origin
  // (parallel: the reference point; perspective: the eye).
  void CameraFrame(double rows[3][3], double origin[3]) const;
  // WorldToScreen of a storage point relative to StorageOrigin.
  void ProjectRelative(const double point[3], double out[3]) const;

  // The camera frame of the last model-view built (BuildModelviewMatrix).
  double frame_rows_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double frame_origin_[3] = {0, 0, 0};
  quandor::views::ViewSurface* surface_ = nullptr;
  bool current_ = false;
  std::string frame_text_;
  std::vector<std::uint8_t> backing_image_;
  int backing_width_ = 0, backing_height_ = 0;
};

// Display drawing with the current view's context current.
int DrawDisplay(DisplayRecord* display);
int DrawDisplayInverted(DisplayRecord* display);
void RecordHighlightState();
