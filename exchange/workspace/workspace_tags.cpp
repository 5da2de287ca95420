// The workspace file's tag table and the file check of its readers.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "exchange/workspace/workspace_file.h"
#include "exchange/workspace/workspace_text.h"

using namespace quandor::exchange::workspace_text;

// Maps the tag names of a workspace file to numbers and holds the checks and shared records that
// go with them. A tag's number is its row in the table, so token lookup and the fault reports of
// the view check both depend on the row order: moving or inserting a row renumbers those after it.
// The path check and the view check change nothing and report the first problem they meet, one as
// a status code, the other as a tag name. The views and the legend each live in one object that
// lasts between calls.
const char WorkspaceTagTable[kWorkspaceTagCount][32] = {
    // 0-39: views (the VIEWS and VIEW sections use some of them).
    "VIEW", "VIEW.ID", "VIEW.STAT", "VIEW.X", "VIEW.Y", "VIEW.WIDTH", "VIEW.HEIGHT", "VIEW.LEVEL", "VIEW.MBC",
    "VIEW.CAMERA", "VIEW.VRP", "VIEW.VPN", "VIEW.VUP", "VIEW.LIGHT", "VIEW.LIGHT.TYPE", "VIEW.LIGHT.COLOR",
    "VIEW.LIGHT.DIRECTION", "VIEW.LIGHT.POSITION", "VIEW.LIGHT.ATTENCOEFF", "VIEW.LIGHT.CONCEXP",
    "VIEW.LIGHT.SPREADANGLE", "VIEW.FLAGS", "VIEW.MAPBRIGHT", "VIEW.ANIM.AZIDELTA", "VIEW.ANIM.DECDELTA",
    "VIEW.ANIM.FOVDELTA", "VIEW.ANIM.FOVRATIO", "VIEW.ANIM.FOVSIZE", "VIEW.NEWLEVSET", "VIEW.BGCOLOR", "VIEW.ZSCALE",
    "VIEW.VS", "VIEW.CTRLONOFF", "VIEWS", "VIEW.ACTIVE", "VIEW.MAP.PROJ", "VIEW.MAP.PLANELIM", "VIEW.MAP.FRONTPLANE",
    "VIEW.MAP.VIEWPLANE", "VIEW.MAP.BACKPLANE",
    // 40-54: shaders.
    "SHADER", "SHADER.NAME", "SHADER.FLAGS", "SHADER.LIGHTING.AMBIENT", "SHADER.LIGHTING.DIFFUSE",
    "SHADER.LIGHTING.HIGHLIGHT", "SHADER.LIGHTING.HIGHLIGHT_COLOR", "SHADER.LIGHTING.GLOSS", "SHADER.LIGHTING.ALPHA",
    "SHADER.LIGHTING.OBJECT_COLOR", "SHADER.COLORING.NLEVELS", "SHADER.COLORING.BELOW", "SHADER.COLORING.ABOVE",
    "SHADER.COLORING.BLEND", "SHADER.COLORING.COLOR",
    // 55-60: datasets.
    "DATASET", "DATASET.FILENAME", "DATASET.ACTIVE_GC", "DATASET.SRCPT.NCOLS", "DATASET.SRCPT.COL",
    "DATASET.SRCPT.COL_NAME",
    // 61-92: displays.
    "DISPLAY", "DISPLAY.TYPE", "DISPLAY.LEVEL", "DISPLAY.COLOR", "DISPLAY.FLAGS", "DISPLAY.SHADER_NUM",
    "DISPLAY.BLOCK", "DISPLAY.THRESHOLD", "DISPLAY.PARAMETER", "DISPLAY.AXIS", "DISPLAY.LOW", "DISPLAY.HIGH",
    "DISPLAY.CX", "DISPLAY.CY", "DISPLAY.CZ", "DISPLAY.CORNER", "DISPLAY.PLANE", "DISPLAY.ENVELOPVAL",
    "DISPLAY.ENVELOPTOL", "DISPLAY.ENVELOPFLAG", "DISPLAY.ISO_FIELD", "DISPLAY.SHADE_FIELD", "DISPLAY.BLOB_FIELD",
    "DISPLAY.PLANEPITCH", "DISPLAY.PLANEYAW", "DISPLAY.PLANEDIST", "DISPLAY.SRCVALMIN", "DISPLAY.SRCVALMAX",
    "DISPLAY.SRCWGTMIN", "DISPLAY.SRCWGTMAX", "DISPLAY.MODE", "DISPLAY.TRANSPARENCY",
    // 93-98: the legend.
    "LEGEND", "LEGEND.TITLE", "LEGEND.LABEL", "LEGEND.ORIENT", "LEGEND.PRC", "LEGEND.SHD",
    // 99-102: preferences.
    "USER.PREF", "PREF.CACHE", "PREF.CASCADE", "PREF.ZSCALE",
    // 103-110: annotation.
    "ANNOTATION", "ANNO.COLOR", "ANNO.TEXTSCALE", "ANNO.LEVEL", "ANNO.DISPUNITS", "ANNO.AXIS", "ANNO.AXIS.DELTA",
    "ANNO.AXIS.SIGDIG",
    // 111-120: working units.
    "WORKINGUNITS", "WORKINGUNITS.FLAGS", "WORKINGUNITS.FILENAME", "WORKINGUNITS.XYUNITS", "WORKINGUNITS.ZUNITS",
    "WORKINGUNITS.XYUORS", "WORKINGUNITS.ZUORS", "WORKINGUNITS.XORIGIN", "WORKINGUNITS.YORIGIN",
    "WORKINGUNITS.ZORIGIN",
    // 121.
    "END",
};

// Compares the whole token, case included, row by row: "VIEW.X" gives 3, "view.x" matches nothing.
// A null or unknown token gives kWorkspaceTagCount, which is one past the last row, so test the
// result before using it as an index.
int VMws_tag_index(const char* token) {
  if (!token) return kWorkspaceTagCount;
  for (int i = 0; i < kWorkspaceTagCount; ++i)
    if (std::strcmp(token, WorkspaceTagTable[i]) == 0) return i;
  return kWorkspaceTagCount;
}

// Returns 0 when the path passes. Bit 2 of flags asks for writing and bit 4 for reading, so 6 asks
// for both; with neither bit, only an existing regular file passes.
int CheckFileAccess(const char* path, int flags) {
  if (!path || !*path) return kStatusFileMissing;
  const bool want_write = (flags & 2) != 0;
  const bool want_read = (flags & 4) != 0;
  struct stat st {};
  if (::stat(path, &st) != 0) {
    switch (errno) {
      case ENOENT:
        // A writer may be about to create the file, so absence is no error once the write bit is
        // set, even with flags 6.
        return want_write ? 0 : kStatusFileMissing;
      case EACCES:
        return kStatusFileAccessDenied;
      case ENOTDIR:
        return kStatusFolderNotFolder;
      default:
        return kStatusFileExamineFailed;
    }
  }
  // A folder, pipe or device is no file to read or write: opening a pipe
  // would wait for a writer.
  if (!S_ISREG(st.st_mode)) return want_write && !want_read ? kStatusFileNotWritable : kStatusFileNotReadable;
  // Reading is tested first, so a file that allows neither reports not readable when both are
  // asked for.
  if (want_read && ::access(path, R_OK) != 0) return kStatusFileNotReadable;
  if (want_write && ::access(path, W_OK) != 0) return kStatusFileNotWritable;
  return 0;
}

namespace quandor::exchange::workspace_text {

// Returns the tag of the first field that fails, or nullptr when all checks pass. The pointer
// leads into the static table, so the caller must not free it. The order of the checks decides
// which tag a record with several faults reports.
const char* view_record_fault(const ViewRecord& v) {
  auto finite = [](const auto* values, int n) {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(values[i])) return false;
    return true;
  };
  if (v.id < 1) return WorkspaceTagTable[kTagViewId];
  if (v.placed) {
    if (std::abs(v.x) > 1000000) return WorkspaceTagTable[kTagViewX];
    if (std::abs(v.y) > 1000000) return WorkspaceTagTable[kTagViewY];
    if (v.width < 1 || v.width > 100000) return WorkspaceTagTable[kTagViewWidth];
    if (v.height < 1 || v.height > 100000) return WorkspaceTagTable[kTagViewHeight];
  }
  if (v.window_state < 0 || v.window_state > 2) return WorkspaceTagTable[kTagViewState];
  if (v.standard_view < 1 || v.standard_view > 9) return WorkspaceTagTable[kTagViewStandard];
  const double camera[6] = {v.azimuth, v.declination, v.distance, v.field, v.fitted_field, v.distance_factor};
  // The comparisons are written as negated passes because a NaN makes every comparison false and
  // so fails here too. A distance_factor of 0 is accepted and skips the range check below.
  if (!finite(camera, 6) || !(v.distance > 0) || !(v.field > 0 && v.field < 180) ||
      !(v.fitted_field > 0 && v.fitted_field < 180) || !(v.distance_factor >= 0))
    return WorkspaceTagTable[kTagViewCamera];
  // A distance the view can draw: within what a zoom reaches of the model
  // the view was fitted to, with room for an animation's zoom beyond it.
  constexpr double kZoomRoom = 10;
  auto drawable = [](double factor) {
    return factor >= kViewNearestFactor / kZoomRoom && factor <= kViewFarthestFactor * kZoomRoom;
  };
  if (v.distance_factor > 0 && !drawable(v.distance_factor)) return WorkspaceTagTable[kTagViewCamera];
  // The distance is judged in model diagonals: a box of 3 by 4 by 12 has diagonal 13, so a
  // distance of 26 gives factor 2. A box with non-finite corners is passed over here and reported
  // further down under its own tag.
  if (v.has_model_box && finite(v.model_box, 6)) {
    const double* b = v.model_box;
    double diagonal = std::hypot(b[3] - b[0], b[4] - b[1], b[5] - b[2]);
    if (!(diagonal > 0)) diagonal = 1;  // a single point: the views count with 1
    // Finite corners can still lie so far apart that the diagonal overflows to infinity; the ratio
    // would then mean nothing, so it is not tested.
    if (std::isfinite(diagonal) && !drawable(v.distance / diagonal))
      return WorkspaceTagTable[kTagViewCamera];
  }
  if (!finite(v.vrp, 3)) return WorkspaceTagTable[kTagViewVrp];
  // The view-plane normal and the up vector are those of the two angles.
  constexpr double kDeg = 3.14159265358979323846 / 180.0;
  const double a = v.azimuth * kDeg, d = v.declination * kDeg;
  // With azimuth 0 and declination 90 the normal is (1, 0, 0) and the up vector (0, 0, 1). Whoever
  // changes an angle must recompute both vectors, or the record fails.
  const double vpn[3] = {std::cos(a) * std::sin(d), std::sin(a) * std::sin(d), std::cos(d)};
  const double vup[3] = {-std::cos(a) * std::cos(d), -std::sin(a) * std::cos(d), std::sin(d)};
  for (int i = 0; i < 3; ++i) {
    // The tolerance absorbs rounding in the stored components, and the negated form also rejects
    // NaN.
    if (!(std::fabs(v.vpn[i] - vpn[i]) <= 1e-6)) return WorkspaceTagTable[kTagViewVpn];
    if (!(std::fabs(v.vup[i] - vup[i]) <= 1e-6)) return WorkspaceTagTable[kTagViewVup];
  }
  if (v.has_model_box) {
    const double* b = v.model_box;
    // A flat or single-point box is allowed, since equal corners pass; only reversed ones fail.
    if (!finite(b, 6) || !(b[0] <= b[3] && b[1] <= b[4] && b[2] <= b[5])) return WorkspaceTagTable[kTagViewMbc];
  }
  if (v.has_view_volume) {
    const double* w = v.view_volume;
    // Unlike the box, the limits must differ, so a volume without width or height is refused.
    if (!finite(w, 4) || !(w[0] < w[1] && w[2] < w[3])) return WorkspaceTagTable[kTagViewPlaneLimits];
  }
  if (v.has_depth_range) {
    if (!std::isfinite(v.near_plane)) return WorkspaceTagTable[kTagViewFrontPlane];
    // Equal planes pass; a reversed pair is blamed on the back plane.
    if (!std::isfinite(v.far_plane) || !(v.near_plane <= v.far_plane)) return WorkspaceTagTable[kTagViewBackPlane];
  }
  if (!std::isfinite(v.z_scale) || !(v.z_scale > 0)) return WorkspaceTagTable[kTagViewZScale];
  if (!finite(v.light, 4)) return WorkspaceTagTable[kTagViewLightDirection];
  return nullptr;
}

}  // namespace quandor::exchange::workspace_text

// Built on the first call; every later call returns the same object, so changes made through the
// reference are seen by all callers.
WorkspaceViews& VMws_views() {
  static WorkspaceViews views;
  return views;
}

WorkspaceLegend& VMws_legend() {
  static WorkspaceLegend legend;
  return legend;
}
