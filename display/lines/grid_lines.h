// Grid lines of structured grids, the face lattices of a block, the line
// stipples that outlines share, and the boundary display's wire frame with
// its worker thread.
//
// A grid line runs through consecutive nodes along one index axis with the
// other two indices fixed: on a rectilinear grid it is drawn between its end
// nodes, on a curvilinear grid through every node. Lines are captured (while
// g_graphicsCaching or ExportCaptureMode is 1) in pieces of at most 21
// vertices, each piece starting with the node that ended the previous one.
//
// Main thread only, except the boundary worker, which only reads the grid,
// the field and the drawing shader while the main thread waits for it.
#pragma once

#include <cstdint>

struct StructuredGrid;
struct Field;
struct NodeVertex;

struct LineStipple {
  std::uint16_t pattern;
  std::int32_t factor;
};
// 24 stipples: twelve patterns, then the same twelve again.
extern const LineStipple g_stippleTable[24];

// Which face pairs VMdraw_grid_lines draws: i, j, k faces (1, 1, 1 at start).
extern int g_gridLineAxes[3];
void VMset_grid_line_axes(int i_faces, int j_faces, int k_faces);

// Pieces of a captured grid line hold at most this many vertices.
inline constexpr int kGridLinePiece = 21;

// One grid line; nothing when the first index is not below the last.
void VMdraw_grid_line_k(const StructuredGrid* grid, int i, int j, int k0, int k1);
void VMdraw_grid_line_j(const StructuredGrid* grid, int i, int j0, int j1, int k);
void VMdraw_grid_line_i(const StructuredGrid* grid, int i0, int i1, int j, int k);

// The same with stipple `entry` applied first (not in sketch mode 2).
void VMstipple_grid_line_i(const StructuredGrid* grid, int i0, int i1, int j, int k, int entry, int mode);
void VMstipple_grid_line_j(const StructuredGrid* grid, int i, int j0, int j1, int k, int entry, int mode);
void VMstipple_grid_line_k(const StructuredGrid* grid, int i, int j, int k0, int k1, int entry, int mode);

// Applies stipple `entry` (line stipple on).
void VMapply_stipple(int entry);

// Face lattices: two families of lines, stipple A for the first, B for the
// second; the stipple state is restored afterwards.
void VMgrid_lines_k_face(const StructuredGrid* grid, int i0, int i1, int j0, int j1, int k, int stipple_a,
                         int stipple_b);
void VMgrid_lines_i_face(const StructuredGrid* grid, int i, int j0, int j1, int k0, int k1, int stipple_a,
                         int stipple_b);
void VMgrid_lines_j_face(const StructuredGrid* grid, int i0, int i1, int j, int k0, int k1, int stipple_a,
                         int stipple_b);
// The lattices of the block's faces enabled by g_gridLineAxes.
void VMdraw_grid_lines(const StructuredGrid* grid, int i0, int i1, int j0, int j1, int k0, int k1);

// ---- the boundary display ---------------------------------------------------

// One line buffer of the boundary worker.
struct BoundaryRow {
  const StructuredGrid* grid;
  const Field* field;
  int value_colors;
  int dim0, dim1, plane_size;
  int i0, i1, j0, j1, k0, k1;
  int count;
  int color_flag;
  float alpha;
  NodeVertex* vertices;
};

// Draws every grid line of the block's six faces, coloured by `field`
// through the drawing shader (cut at the levels in modes 2 to 5). Nothing in
// colouring modes 0 and 6. Failures (memory, semaphores, thread) draw
// nothing and are logged through the status messages.
void VMdraw_boundary(const StructuredGrid* grid, const Field* field, int i0, int i1, int j0, int j1, int k0, int k1);
void VMboundary_thread();
void VMnext_boundary_row(int i0, int i1, int j0, int j1, int k0, int k1, int step, int last_step);
void VMboundary_k_face(const StructuredGrid* grid, const Field* field, int i0, int i1, int j0, int j1, int k);
void VMboundary_i_face(const StructuredGrid* grid, const Field* field, int i, int j0, int j1, int k0, int k1);
void VMboundary_j_face(const StructuredGrid* grid, const Field* field, int i0, int i1, int j, int k0, int k1);
void VMdraw_boundary_row();
void VMboundary_class_segment(BoundaryRow* row, int index);

namespace quandor::display::testing {
// Makes the next boundary worker start fail.
void fail_next_boundary_start();
}  // namespace quandor::display::testing
