// Setting up and freeing the rows of a drawing pass.
#include <algorithm>
#include <cstdlib>

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/fail_inject.h"

namespace fail = quandor::sys::fail;
using namespace quandor::display::detail;

namespace quandor::display::detail {

// Fills in only what is known before the block is; VMsetup_isopara_rows adds the flags and vertex
// counts. job.capture points at this object's own capture, so the job is usable only while the
// RowSet stays where it is.
RowSet::RowSet(const StructuredGrid* grid, const Field* color_field, int advance_axis, int row_axis, int fixed_axis,
               int values_flag, int scan_mode) {
  job.grid = grid;
  job.color_field = color_field;
  job.capture = &capture;
  job.advance_axis = advance_axis;
  job.row_axis = row_axis;
  job.fixed_axis = fixed_axis;
  job.values_flag = values_flag;
  job.scan_mode = scan_mode;
  job.alpha = 1.0f - g_drawTransparency;
  job.left_handed = grid ? VMgrid_is_left_handed(grid) : 0;
}

}  // namespace quandor::display::detail

namespace {

// Points out[a] at axis a's part of a block laid out by i, then j, then k
// (dims[0], dims[1] and dims[2] entries); a null block gives null parts.
template <class T, class U>
inline void split_by_axis(T* block, const StructuredGrid* g, U* (&out)[3]) {
  out[0] = block;
  // With dims 4, 3 and 2 the parts start at entries 0, 4 and 7.
  out[1] = block ? block + g->dims[0] : nullptr;
  out[2] = block ? block + g->dims[0] + g->dims[1] : nullptr;
}

}  // namespace

// The caller's job settings must be complete on entry, since each row takes a copy of them. On
// failure the arrays already allocated stay reachable through the capture and row_pointers, where
// free_rows finds them.
int VMsetup_isopara_rows(RowJob* job, GridRow* rows, GridRow** row_pointers, const IndexBlock* block,
                         const int index_triple[3], int row_count) {
  const int mode = g_drawColorMode;
  const bool normal_modes = mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 5 || mode == 8;
  job->gradient_normals = (g_drawNormals && normal_modes) ? 1 : 0;
  job->capture_normals = (g_drawNormals || normal_modes) ? 1 : 0;
  job->color_flag = mode != 1 ? 1 : 0;
  // Has to come before the rows copy the job, or they would keep the old flag.
  if (job->color_field && (job->color_field->flags & kFieldSymbol)) job->values_flag = 0;
  // Reads the block's bounds as an array of low and high pairs by axis: axis 1 has b[2] and b[3].
  const std::uint32_t* b = &block->i0;
  const int lo = int(b[2 * job->row_axis]), hi = int(b[2 * job->row_axis + 1]);
  const bool half = mode == 8;
  // One vertex per node plus a spare; mode 8 adds the half-way ones. Columns 2 to 6 give 6
  // vertices, or 10 in mode 8.
  const int vertices = half ? 2 * (hi - lo) + 2 : (hi - lo) + 2;
  job->vertex_count = job->vertex_count2 = vertices;
  StripCapture* cap = job->capture;
  const std::size_t entries = std::size_t(hi - lo) * 8 + 8 + std::size_t(vertices) * 4;
  // Cleared before anything is allocated, so that free_rows meets only null or owned pointers
  // after a failure part way.
  for (int r = 0; r < row_count; ++r) {
    rows[r].vertices = nullptr;
    rows[r].axis_coords[0] = rows[r].axis_coords[1] = rows[r].axis_coords[2] = nullptr;
    rows[r].axis_steps[0] = rows[r].axis_steps[1] = rows[r].axis_steps[2] = nullptr;
  }
  cap->positions = static_cast<float*>(fail::calloc(entries, 3 * sizeof(float)));
  cap->normals = static_cast<float*>(fail::calloc(entries, 3 * sizeof(float)));
  cap->colors = static_cast<float*>(fail::calloc(entries, 4 * sizeof(float)));
  cap->count = 0;
  bool ok = cap->positions && cap->normals && cap->colors;
  const StructuredGrid* g = job->grid;
  // A uniform grid's coordinates depend on one index each: they are read
  // once, with the gradient's neighbours and coordinate differences, into
  // one block (the steps first, then the coordinates) that the rows share.
  AxisStep* steps = nullptr;
  float* coords = nullptr;
  if (ok && (g->flags & kGridUniform)) {
    const std::size_t n = std::size_t(g->dims[0]) + g->dims[1] + g->dims[2];
    // The steps come first because their doubles need the stricter alignment; the floats can
    // follow them directly.
    steps = static_cast<AxisStep*>(fail::malloc(n * (sizeof(AxisStep) + sizeof(float))));
    ok = steps != nullptr;
    if (ok) {
      coords = reinterpret_cast<float*>(steps + n);
      for (unsigned i = 0; i < g->dims[0]; ++i) coords[i] = VMgrid_coordinate(g, 0, 0, 0, i);
      for (unsigned j = 0; j < g->dims[1]; ++j) coords[g->dims[0] + j] = VMgrid_coordinate(g, 1, 0, j, 0);
      for (unsigned k = 0; k < g->dims[2]; ++k) coords[g->dims[0] + g->dims[1] + k] = VMgrid_coordinate(g, 2, k, 0, 0);
      std::size_t at = 0;
      for (int a = 0; a < 3; ++a) {
        const int count = int(g->dims[a]);
        for (int x = 0; x < count; ++x, ++at) {
          AxisStep& st = steps[at];
          // Central difference inside the axis, one-sided at its ends: of 5 nodes, node 0 takes
          // (0, +1), node 2 (-1, +1) and node 4 (-1, 0).
          st.lo = x == 0 ? 0 : -1;
          st.hi = x == 0 ? 1 : (x == count - 1 ? 0 : 1);
          // A single node has been given hi = 1 above, which would reach past its axis, so its
          // coordinates are not read and both offsets go back to 0.
          st.du = count < 2 ? 0.0 : double(coords[at + st.hi]) - double(coords[at + st.lo]);
          if (count < 2) st.lo = st.hi = 0;
        }
      }
    }
  }
  for (int r = 0; ok && r < row_count; ++r) {
    GridRow& row = rows[r];
    // Copies just the RowSettings part; later changes to the job do not reach the rows.
    static_cast<RowSettings&>(row) = *job;
    row.first_advance = int(b[2 * job->advance_axis]);
    row.last_advance = int(b[2 * job->advance_axis + 1]);
    row.row_index = row.first_advance;
    row.fixed_index = index_triple[job->fixed_axis];
    row.first_column = lo;
    row.last_column = hi;
    row.column_origin = lo;
    row.half_steps = half ? 1 : 0;
    // Leaves out the spare vertex: for columns 2 to 6 this is 4, or 8 in mode 8.
    row.last_vertex = half ? 2 * (hi - lo) : hi - lo;
    row.dim0 = int(g->dims[0]);
    row.dim1 = int(g->dims[1]);
    row.dim01 = row.dim0 * row.dim1;
    split_by_axis(coords, g, row.axis_coords);
    split_by_axis(steps, g, row.axis_steps);
    row.vertices = static_cast<NodeVertex*>(fail::calloc(std::size_t(vertices), sizeof(NodeVertex)));
    ok = row.vertices != nullptr;
  }
  if (ok && (job->scan_mode == kScanFieldGradient || job->scan_mode == kScanPlane || job->scan_mode == kScanEnvelope))
    ok = quandor::display::detail::setup_check_rows(job, block);
  // Done after a failure too, so that free_rows can reach the rows. The array needs row_count + 3
  // entries.
  for (int r = 0; r < row_count; ++r) row_pointers[r] = &rows[r];
  for (int r = row_count; r < row_count + 3; ++r) row_pointers[r] = nullptr;
  // Row 0 takes the shared block before its vertices are allocated; from then on free_rows
  // releases it, and freeing it here as well would free it twice.
  if (!ok && steps && !rows[0].axis_steps[0]) std::free(steps);
  if (!ok) {
    show_failure(kIsoparaNoRowMemory, nullptr, 0);
    return kIsoparaNoRowMemory;
  }
  return kStatusSuccess;
}

namespace quandor::display::detail {
// Releases what the capture and rows point to, not the structures themselves. Pointers are nulled,
// so a second call does no harm.
void free_rows(StripCapture* capture, GridRow** rows, int count) {
  if (capture) {
    std::free(capture->positions);
    std::free(capture->normals);
    std::free(capture->colors);
    capture->positions = capture->normals = capture->colors = nullptr;
    capture->count = 0;
  }
  // The rows share one block of axis steps and coordinates.
  const AxisStep* block = nullptr;
  // Only axis_steps[0] is the start of the allocation and can be passed to free; the coordinates
  // go with it.
  for (int r = 0; r < count && rows; ++r)
    if (rows[r] && rows[r]->axis_steps[0]) block = rows[r]->axis_steps[0];
  std::free(const_cast<AxisStep*>(block));
  for (int r = 0; r < count && rows; ++r)
    if (rows[r]) {
      rows[r]->axis_coords[0] = rows[r]->axis_coords[1] = rows[r]->axis_coords[2] = nullptr;
      rows[r]->axis_steps[0] = rows[r]->axis_steps[1] = rows[r]->axis_steps[2] = nullptr;
      std::free(rows[r]->vertices);
      rows[r]->vertices = nullptr;
    }
}

}  // namespace quandor::display::detail
