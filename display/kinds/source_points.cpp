// The source points (kind 20): a marker box per point of a point dataset.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/emitters.h"
#include "display/draw_context.h"
#include "display/draw_table.h"
#include "display/graphics_cache.h"
#include "display/kinds/kind_support.h"
#include "display/kinds/kinds.h"
#include "display/lines/grid_lines.h"
#include "display/mesh/fem_draw.h"
#include "display/structured/isopara.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "shading/shader.h"

using namespace quandor::display::kinds;

namespace {

// --- kind 20 source points ---

void source_points_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // Stays 0 when the defaults carry no dataset grid, which makes weight_max 0 as well. Otherwise
  // it is the longest side of the grid's box, stored as low and high per axis: sides of 100, 40
  // and 10 give 100.
  float extent = 0;
  if (f.dataset && f.dataset->grid)
    for (int a = 0; a < 3; ++a)
      extent = std::fmax(extent, f.dataset->grid->box[2 * a + 1] - f.dataset->grid->box[2 * a]);
  SourcePointParams p{};
  p.shade_field = f.field;
  p.value_min = f.low;
  p.value_max = f.high;
  p.weight_min = 0;
  // The weights are half sizes in model units. With an extent of 100 this is 10, so a point at the
  // top of the value range gets a marker 20 wide.
  p.weight_max = 0.1 * extent;
  params<SourcePointParams>(d) = p;
}

// Marker heights are divided by the vertical scale, so a new scale has to count as a change even
// when the shading field is the same. The scale is remembered here only for that comparison;
// point_size reads the current global.
bool source_points_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<SourcePointParams>(d);
  bool changed = field_changed(p.shade_field);
  if (p.z_scale != c.z_scale) p.z_scale = c.z_scale, changed = true;
  return changed;
}

// A crossplot selection is never the template of a new display.
bool source_points_may_template(const DisplayRecord* d) { return !VMdisplay_params<SourcePointParams>(d)->crossplot; }

}  // namespace

const DisplayParamOps kSourcePointParams = {source_points_defaults, source_points_revalidate,
                                            shade_field_of<SourcePointParams>, nullptr, nullptr,
                                            source_points_may_template, nullptr};

// ---- kind 20: source points ---------------------------------------------------------

namespace {

// Half sizes of one marker: `across` for both horizontal axes, `in_z` already divided by the
// vertical scale.
struct PointSizing {
  double across = 0, in_z = 0;
};

// Whether point n is shown and its half sizes; false when it is not.
bool point_selected(const SourcePointParams* p, std::size_t n, double* value) {
  *value = p->shade_field->get_value(p->shade_field, n);
  // Both ends of the range are inclusive. A crossplot display skips this test, so point_size can
  // receive values outside value_min to value_max. `value` is written before any test, so it is
  // set even when the point is rejected.
  if (!p->crossplot && (*value < p->value_min || *value > p->value_max)) return false;
  for (int s = 0; s < 2; ++s) {
    // An empty selection slot sets no condition. The slots in use must all accept the point, ends
    // included, and they apply with or without a crossplot.
    const Field* f = p->select_field[s];
    if (!f) continue;
    const double v = f->get_value(f, n);
    if (v < p->select_range[s][0] || v > p->select_range[s][1]) return false;
  }
  return true;
}

// Maps the value range linearly onto the weight range. With values 2 to 12, weights 1 to 6 and z
// scale 5, a value of 7 gives t = 5, across = 1 + 5 * 5 / 10 = 3.5 and in_z = 0.2 + 0.5 = 0.7,
// which is 3.5 / 5. The z scale must be positive, which source_points_of checks before anything is
// drawn.
PointSizing point_size(const SourcePointParams* p, double value) {
  const double vrange = p->value_max - p->value_min, wrange = p->weight_max - p->weight_min, zs = z_scale;
  PointSizing s;
  // A range of zero width would divide by zero below, so every marker gets half the weight span
  // instead: weights 0 to 10 give 5.
  if (p->value_min == p->value_max) {
    s.across = 0.5 * wrange;
    s.in_z = 0.5 * wrange / zs;
  } else {
    // Values under the minimum, possible with a crossplot, are held at weight_min. There is no
    // upper limit: in the example above a value of 17 gives 1 + 15 * 5 / 10 = 8.5, more than
    // weight_max.
    const double t = std::max(value - p->value_min, 0.0);
    s.across = p->weight_min + t * wrange / vrange;
    s.in_z = p->weight_min / zs + t * wrange / (zs * vrange);
  }
  return s;
}

// The point grid and parameters of a source-point display, or null (logged)
// when it cannot be drawn. Marker heights divide by the vertical
// exaggeration, so a non-positive z scale draws nothing.
const PointGrid* source_points_of(DisplayRecord* d, const SourcePointParams** out) {
  Grid* g = grid_of(d);
  const auto* p = VMdisplay_params<SourcePointParams>(d);
  // Written as a negated comparison so that a z scale that is not a number is refused too. The
  // type test is what makes the cast to PointGrid below valid.
  if (!g || g->type != kGridPoints || !p->shade_field || !(z_scale > 0.0f)) {
    log_failure(kStatusBadArgument);
    return nullptr;
  }
  *out = p;
  return static_cast<const PointGrid*>(g);
}

}  // namespace

void VMdraw_source_points_display(DisplayRecord* d, DrawContext& context) {
  const SourcePointParams* p = nullptr;
  const PointGrid* g = source_points_of(d, &p);
  if (!g) return;
  Shader* sh = shader_of(d);
  context.set_shader(sh);
  context.set_transparency(d->transparency);
  // The cube faces carry no normals: the vertices built below hold positions only, and the colour
  // is passed to VMemit_quad separately.
  context.set_normals(false);
  context.set_color_mode(1);
  emit_material(sh);
  SetActiveShader(sh);
  StripCapture cap{nullptr, nullptr, nullptr, 0};
  if (context.capturing()) {
    // Room for a single face: four vertices with three position, three normal and four colour
    // floats. The same arrays serve each face in turn.
    cap.positions = static_cast<float*>(quandor::sys::fail::malloc(4 * 3 * sizeof(float)));
    cap.normals = static_cast<float*>(quandor::sys::fail::malloc(4 * 3 * sizeof(float)));
    cap.colors = static_cast<float*>(quandor::sys::fail::malloc(4 * 4 * sizeof(float)));
    if (!cap.positions || !cap.normals || !cap.colors) log_failure(kStatusNoMemory);  // drawn, not captured
  }
  // Faces of the cube over corners 0..7 (box corner numbering), outward, in strip order.
  static const int kFaces[6][4] = {{0, 3, 1, 2}, {4, 5, 7, 6}, {0, 1, 4, 5}, {3, 7, 2, 6}, {0, 4, 3, 7}, {1, 2, 5, 6}};
  for (int n = 0; n < g->node_count; ++n) {
    // Leaves the loop rather than the function, so that the capture arrays are still freed.
    if (g_abortRequested.load()) break;
    double value;
    if (!point_selected(p, std::size_t(n), &value)) continue;
    const PointSizing s = point_size(p, value);
    float rgb[3];
    ShaderColorOfValue(sh, static_cast<float>(value), rgb);
    const float color[4] = {rgb[0], rgb[1], rgb[2], 1.0f - d->transparency};
    const float* c = g->nodes + 3 * std::size_t(n);
    // Low and high per axis around the point, the layout box_corners expects. A point at z = 50
    // with in_z = 0.7 spans 49.3 to 50.7.
    const float box[6] = {float(c[0] - s.across), float(c[0] + s.across), float(c[1] - s.across),
                          float(c[1] + s.across), float(c[2] - s.in_z),   float(c[2] + s.in_z)};
    float corners[8][3];
    box_corners(box, corners);
    for (const auto& face : kFaces) {
      NodeVertex q[4] = {};
      for (int v = 0; v < 4; ++v) std::copy(corners[face[v]], corners[face[v]] + 3, q[v].position);
      // Capture needs all three arrays. If one allocation failed, a null capture is passed and the
      // face is still drawn.
      VMemit_quad(&q[0], &q[1], &q[2], &q[3], color, cap.positions && cap.normals && cap.colors ? &cap : nullptr);
    }
  }
  std::free(cap.positions);
  std::free(cap.normals);
  std::free(cap.colors);
}

void VMoutline_source_points_display(DisplayRecord* d, DrawContext& context) {
  const SourcePointParams* p = nullptr;
  const PointGrid* g = source_points_of(d, &p);
  if (!g) return;
  OutlineState state(d, context);
  float rgba[4] = {1, 1, 1, 1};
  // Keeps the red, green and blue that are current at this point and replaces only alpha, so the
  // outline follows the display's transparency.
  glGetFloatv(GL_CURRENT_COLOR, rgba);
  glColor4f(rgba[0], rgba[1], rgba[2], 1.0f - d->transparency);
  for (int n = 0; n < g->node_count; ++n) {
    if (g_abortRequested.load()) break;
    double value;
    // Selection and size come from the same two functions as in the shaded drawing, so each
    // outline matches its box.
    if (!point_selected(p, std::size_t(n), &value)) continue;
    const PointSizing s = point_size(p, value);
    const float* c = g->nodes + 3 * std::size_t(n);
    const float box[6] = {float(c[0] - s.across), float(c[0] + s.across), float(c[1] - s.across),
                          float(c[1] + s.across), float(c[2] - s.in_z),   float(c[2] + s.in_z)};
    outline_box(box, d->mode);
  }
}

// ---- workspace values ----

void VMsave_source_points_display(const DisplayRecord* d, DisplayItemWriter& out) {
  // The remembered z scale is not written, since source_points_revalidate brings it up to date
  // from the current one.
  const auto* p = VMdisplay_params<SourcePointParams>(d);
  out.put_field(kItemShadeField, p->shade_field);
  out.put_real(kItemValueMin, p->value_min);
  out.put_real(kItemValueMax, p->value_max);
  out.put_real(kItemWeightMin, p->weight_min);
  out.put_real(kItemWeightMax, p->weight_max);
}

// Overwrites only the five stored values, under the same keys as the save; the other parameters
// keep what they held before.
void VMload_source_points_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<SourcePointParams>(d);
  p->shade_field = in.get_field(kItemShadeField);
  p->value_min = in.get_real(kItemValueMin);
  p->value_max = in.get_real(kItemValueMax);
  p->weight_min = in.get_real(kItemWeightMin);
  p->weight_max = in.get_real(kItemWeightMax);
}
