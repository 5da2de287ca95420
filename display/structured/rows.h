// Rows and row workers of the structured drawing.
//
// A drawing pass describes the rows of nodes it needs as jobs (`GridRow`);
// a row worker (VMisopara_thread) turns each job into a row of NodeVertex
// records (position, normal, field and scan values, colour and class)
// while the drawing thread draws between rows computed before. The check
// worker (VMisopara_check_thread) serves the plane-pair pipeline: it scans
// whole planes ahead so that rows and columns in which no cell can produce
// anything are never computed. How the rows travel between the threads is
// in pipelines.h.
//
// Hand-over is by semaphores of initial count 0 and maximum 1, named with
// the worker index and the process id (names private to the process, kept
// for diagnostics): "empty" (a job or a stop is ready; in the plane-pair
// pipeline's ring also the wake-up of a worker asleep in its pass), "full"
// (the job is done), "complete" (the thread is ending). A row is touched by
// one thread at a time.
//
// Synchronisation failures end the drawing pass: no thread ever reads a row
// that another may still be writing. Workers never show messages
// themselves: they post them to the main thread (platform/hooks/posted.h),
// which shows them when the pass ends.
#pragma once

#include <cstdint>

#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "display/structured/structured_drawing.h"

struct Field;
struct StructuredGrid;

// The most plane pairs the plane-pair pipeline's workers run ahead of the
// drawing, and the plane arrays that takes.
inline constexpr int kRingPairs = 4;
inline constexpr int kRingPlanes = kRingPairs + 1;

// What each node of a row gets as its scan value.
enum ScanMode : int {
  kScanNone = 0,
  kScanFieldGradient = 1,  // the scan field's value; its gradient gives the normals
  kScanField = 2,          // the scan field's value
  kScanPlane = 3,          // a x + b y + c z + d
  kScanEnvelope = 4,       // 1.0 where |envelope value - value| < tolerance, else 0.0
  kScanEnvelopeFace = 5,   // the same, for block faces
};

// What a drawing pass and each of its rows share: the grid, the fields, the
// axes and how every node is valued, coloured and scanned.
struct RowSettings {
  const StructuredGrid* grid;
  const Field* color_field;
  const Field* scan_field;
  const Field* envelope_field;
  int advance_axis;
  int row_axis;
  int fixed_axis;
  int values_flag;
  int gradient_normals;
  int capture_normals;
  int color_flag;
  int scan_mode;
  float alpha;
  double threshold;
  double envelope_value;
  double envelope_tolerance;
  double plane[4];
};

// One drawing pass's job description.
struct RowJob : RowSettings {
  StripCapture* capture;
  int vertex_count;  // vertices per row plus one spare
  int vertex_count2;
  int left_handed;  // the grid's nodes run left-handed (VMgrid_is_left_handed)
  // Set by the isosurface: the cells read only the nodes at the ends of
  // their cut edges (and, when the colouring mode colours whole cells, each
  // cut cell's corner 0), so sparse rows compute only those.
  int edge_ends;
};

// Per node index along one axis of a uniform grid: the neighbours that the
// gradient's difference takes (offsets -1, 0 or +1) and the coordinate
// difference between them (0 when the axis has a single node).
struct AxisStep {
  std::int32_t lo, hi;
  double du;
};

// One row job and its result. Vertex v of a row is the node at column
// first_index_of_block + v on the row axis (2 v in mode 8), whatever part of
// the row was computed, so rows narrowed differently stay aligned.
struct GridRow : RowSettings {
  int row_index;
  int fixed_index;
  int first_column;  // node columns computed, inclusive
  int last_column;
  int first_advance;  // the block's range on the advance axis
  int last_advance;
  int last_vertex;
  int dim0;
  int dim1;
  int dim01;
  NodeVertex* vertices;
  int column_origin;  // the block's first node on the row axis (vertex 0)
  const float* axis_coords[3];  // uniform grids: x by i, y by j, z by k; else null
  const AxisStep* axis_steps[3];  // uniform grids: the same by i, j and k; else null
  int half_steps;     // 1 in mode 8: a vertex half way between nodes
  // When `sparse` is set, only the nodes that are corners of cut cells are
  // computed: cells[0] and cells[1] are bit rows of the cut cells (bit
  // column - column origin) of the row pairs (row - 1, row) and (row,
  // row + 1), null for a pair that is not drawn. The other vertices are
  // never read. `known`, when given, is a bit row of the nodes whose
  // vertices already hold this row's values (computed for the plane pair
  // before): they are not computed again, and the nodes computed are added.
  int sparse;
  const std::uint64_t* cells[2];
  std::uint64_t* known;
  // Set for rows whose vertex array is not cleared before the pass (the
  // pipeline's plane rows): each vertex computed starts from zero, as in a
  // cleared array.
  int clear_vertices;
  // When `edge_ends` is set as well as `sparse`, the nodes computed are
  // instead the ends of the cut edges of the pair's cells: above[0..2] are
  // the bit rows of the nodes above the threshold in rows row - 1, row and
  // row + 1 of the row's plane (null outside the block), above[3] row `row`
  // of the pair's other plane. cells[1], when given, adds the corner 0 of
  // each cut cell of the row pair (row, row + 1), whose colour the cell
  // takes; cells[0] is not read.
  int edge_ends;
  const std::uint64_t* above[4];
  // A sparse row's nodes to compute, word by word (those needed and not
  // known), found when its memory was asked for (prefetch_row) and taken
  // from here when it is computed, when `todo_set` says so (2: none).
  std::uint64_t* todo;
  int todo_set;
};

// One row worker.
struct IsoparaWorker {
  int run;
  int busy;
  void* thread;  // the thread object (platform thread), null when none
  void* empty;   // semaphores, null when none
  void* full;
  void* complete;
  GridRow* previous_row;
  GridRow* job_row;
  GridRow* output_row;
  GridRow* mid_row;
  char empty_name[64];
  char full_name[64];
  char complete_name[64];
  // Set by the worker when one of its own waits or releases failed; the
  // drawing thread ends the pass when it sees it.
  int failed;
  // A stretch of rows handed out at once (the plane-pair pipeline): rows
  // stretch[first..last] by row index, those with first_column <=
  // last_column, computed in turn; null when the job is one row.
  GridRow* stretch;
  int stretch_first, stretch_last;
  // The last row of the stretch computed so far: the worker stores it
  // (release) after each row, and the drawing thread draws a row pair as
  // soon as both its rows are there (acquire), while the worker goes on
  // with the rows after them.
  int done_row;
  // The plane-pair pipeline's ring: the pass a worker runs once handed out
  // (null: the job described above), the pairs it has completed and
  // whether it sleeps until woken through its empty semaphore (atomic).
  void (*ring_pass)(IsoparaWorker*);
  int pairs_done;
  int sleeping;
  int wake_at;  // worker 0 asleep: the pairs of worker 1 done that wake it
};

// Per-row column ranges of one plane, as the check worker finds them.
struct CheckRow {
  int count;        // nodes above the threshold: 0 none, the block's width all, 1 some
  int first;        // lowest such column widened by one (block last + 1 when none)
  int last;         // highest widened by one (block first - 1 when none)
  int merged_first;
  int merged_last;
  int final_first;  // columns to compute and visit for the pair (row, row + 1)
  int final_last;
};

struct IsoparaCheckWorker {
  int first_column, last_column;
  int first_row, last_row;
  int plane_a, plane_b;
  int scan_mode;
  int run, busy;
  int resume;
  int done_a, done_b;
  int found_a, found_b;
  int low_a, high_a, low_b, high_b;
  float threshold;
  double envelope_value, envelope_tolerance;
  CheckRow* rows_a;
  CheckRow* rows_b;
  double plane[4];
  const StructuredGrid* grid;
  const Field* scan_field;
  const Field* envelope_field;
  void* thread;
  void* empty;
  void* full;
  void* complete;
  char empty_name[64];
  char full_name[64];
  char complete_name[64];
  int failed;
  int row_count;  // entries of each array of CheckRow
  int block_k0, block_k1;
  double threshold_exact;  // the threshold as the cells compare against it
  // The same test on 32-bit floats: v > threshold_float exactly when
  // double(v) > threshold_exact (the largest float not above it).
  float threshold_float;
  // Bit rows of `row_words` 64-bit words per row of the block (bit x for
  // column first_column + x; the words past the row's end are zero).
  int row_words;
  // Per plane: the nodes above the threshold.
  std::uint64_t* above_a;
  std::uint64_t* above_b;
  // Per row pair (j, j + 1): the cells (bit x: columns x and x + 1) whose
  // corners lie on both sides of the threshold (filled while skipping rows).
  std::uint64_t* cut_cells;
  int plane_stride;  // vertices per row of the plane arrays
  int sparse;        // rows are computed at cut-cell corners only
  // The rows compute the ends of cut edges instead (RowJob::edge_ends),
  // with each cut cell's corner 0 too when `corner_colors` is set.
  int edge_ends;
  int corner_colors;
  // The plane-pair pipeline's ring: the check worker and the row workers
  // run up to ring_pairs plane pairs ahead of the drawing. Pair p of the
  // pass (planes block_k0 + p and + p + 1) uses plane slots p and p + 1
  // (modulo ring_planes = ring_pairs + 1) and pair slot p (modulo
  // ring_pairs). Per plane slot: the scan's rows (whose final ranges are
  // those of the pair that starts at the plane), the nodes above the
  // threshold, the plane's vertices and the bit rows of the vertices that
  // hold the plane's values. Per pair slot: the cut cells and each row
  // worker's rows. rows_a, rows_b, above_a, above_b and cut_cells show the
  // pair being drawn.
  int ring_pairs, ring_planes;
  int pair_count;  // plane pairs of the pass
  CheckRow* ring_rows[kRingPlanes];
  std::uint64_t* ring_above[kRingPlanes];
  std::uint64_t* ring_known[kRingPlanes];
  std::uint64_t* ring_todo[kRingPlanes];  // the rows' todo words (GridRow::todo)
  NodeVertex* ring_vertices[kRingPlanes];
  std::uint64_t* ring_cut[kRingPairs];
  GridRow* ring_grid_rows[kRingPairs][2];
  // Shared counters (atomic access): the pairs scanned and drawn, the pass
  // cancelled; the check worker sleeps while the ring is full and asks to
  // be woken when wake_at pairs are drawn.
  int scanned;
  int drawn;
  int cancel;
  int sleeping;
  int wake_at;
  int ring_running;  // the workers run the ring of the pass
};

// Rows of a face-row pass (a ring of 5, 7 in mode 8) and of a plane-pair
// pass (two such rings, one per plane).
inline constexpr int kSingleRows = 7;
inline constexpr int kPipelineRows = 14;

// Thread procedure of a row worker (started by the pipelines' start routines).
void VMisopara_thread(IsoparaWorker* worker);
// Thread procedure of the check worker.
void VMisopara_check_thread(IsoparaCheckWorker* worker);

// Fills the job's flags and capture arrays and row_count rows; row_pointers
// receives the rows and three null pointers after them. index_triple gives
// the fixed index (by axis). 28433, or 28470 (shown) when memory runs out.
int VMsetup_isopara_rows(RowJob* job, GridRow* rows, GridRow** row_pointers, const IndexBlock* block,
                         const int index_triple[3], int row_count);
