// Drawing of structured grids: isoparametric faces, blocks and cut-away
// blocks, isosurfaces, value bands on block faces, plane slices and
// envelopes, and the row workers that compute the grid rows they draw.
//
// The drawing thread never reads the grid node by node. It describes the
// rows it needs as jobs; worker threads turn each job into a row of
// NodeVertex records (position, normal, field and scan values, colour and
// class) while the drawing thread draws between the two previous rows.
//
//   one worker       VMstart_isopara_thread / VMstop_isopara_thread around
//                    VMdraw_isopara (block faces, slices), VMdraw_band_face
//                    and VMdraw_envelope_face;
//   two workers and  VMdraw_isosurface, VMdraw_plane_slice and
//   a check worker   VMdraw_envelope: worker 0 computes the rows of plane k,
//                    worker 1 those of plane k + 1, and the check worker
//                    scans whole planes ahead so that rows and columns in
//                    which no cell can produce anything are never computed.
//
// Hand-over is by semaphores of initial count 0 and maximum 1, named with
// the worker index and the process id (names private to the process, kept
// for diagnostics): "empty" (a job or a stop is ready), "full" (the job is
// done), "complete" (the thread is ending). A row is touched by one thread
// at a time.
//
// Synchronisation failures end the drawing pass: no thread ever reads a row
// that another may still be writing. Workers never show messages
// themselves: they post them to the main thread (platform/hooks/posted.h),
// which shows them when the pass ends.
//
// All routines run on the main (drawing) thread and read the drawing state
// of emitters.h (g_drawShader, g_drawColorMode, g_drawNormals,
// g_drawValueColors, g_drawTransparency) and capture while g_graphicsCaching
// or ExportCaptureMode is 1.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display_record.h"
#include "display/emitters.h"
#include "display/graphics_cache.h"

struct Field;
struct StructuredGrid;

// The Lighting preference: 1 two-sided lighting; other values one-sided, in
// which case gradient normals of isosurfaces are negated. 1 at start.
extern int g_lightingPreference;

// Status codes of the row workers.
enum IsoparaStatus : int {
  kIsoparaNoRowMemory = 28470,
  kIsoparaThreadFailed = 28505,
  kIsoparaSemaphoreFailed = 28506,
  kIsoparaCheckWaitFailed = 28550,
  kIsoparaWaitFailed = 28551,
  kIsoparaReleaseFailed = 28554,
  kIsoparaCheckReleaseFailed = 28555,
  kIsoparaJobReleaseFailed = 28556,
  kIsoparaStopWaitFailed = 28557,
};

// What each node of a row gets as its scan value.
enum ScanMode : int {
  kScanNone = 0,
  kScanFieldGradient = 1,  // the scan field's value; its gradient gives the normals
  kScanField = 2,          // the scan field's value
  kScanPlane = 3,          // a x + b y + c z + d
  kScanEnvelope = 4,       // 1.0 where |envelope value - value| < tolerance, else 0.0
  kScanEnvelopeFace = 5,   // the same, for block faces
};

// One drawing pass's job description.
struct RowJob {
  const StructuredGrid* grid;
  const Field* color_field;
  const Field* scan_field;
  const Field* envelope_field;
  StripCapture* capture;
  int advance_axis;
  int row_axis;
  int fixed_axis;
  int values_flag;
  int vertex_count;  // vertices per row plus one spare
  int vertex_count2;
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
struct GridRow {
  const StructuredGrid* grid;
  const Field* scan_field;
  const Field* color_field;
  const Field* envelope_field;
  int advance_axis;
  int row_axis;
  int fixed_axis;
  int row_index;
  int fixed_index;
  int values_flag;
  int first_column;  // node columns computed, inclusive
  int last_column;
  int first_advance;  // the block's range on the advance axis
  int last_advance;
  int last_vertex;
  int dim0;
  int dim1;
  int dim01;
  int color_flag;
  int capture_normals;
  int gradient_normals;
  int scan_mode;
  float alpha;
  double threshold;
  double envelope_value;
  double envelope_tolerance;
  double plane[4];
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
  // A stretch of rows handed out at once (the two-worker pipeline): rows
  // stretch[first..last] by row index, those with first_column <=
  // last_column, computed in turn; null when the job is one row.
  GridRow* stretch;
  int stretch_first, stretch_last;
  // The last row of the stretch computed so far: the worker stores it
  // (release) after each row, and the drawing thread draws a row pair as
  // soon as both its rows are there (acquire), while the worker goes on
  // with the rows after them.
  int done_row;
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
  int row_count;  // entries of rows_a and rows_b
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
  // Each row worker's rows of its plane, by row index, and their vertices;
  // per row, the bit row of the nodes whose vertices hold the plane's values.
  GridRow* plane_rows[2];
  NodeVertex* plane_vertices[2];
  std::uint64_t* plane_known[2];
  int plane_stride;  // vertices per row of the plane arrays
  int sparse;        // rows are computed at cut-cell corners only
};

// Rows of the one-worker rings (5, 7 in mode 8) and of the two-worker rings.
inline constexpr int kSingleRows = 7;
inline constexpr int kPipelineRows = 14;

// ---- the row workers ---------------------------------------------------------

// Thread procedure of a row worker (started by the start routines).
void VMisopara_thread(IsoparaWorker* worker);
// Thread procedure of the check worker.
void VMisopara_check_thread(IsoparaCheckWorker* worker);

// Fills the job's flags and capture arrays and row_count rows; row_pointers
// receives the rows and three null pointers after them. index_triple gives
// the fixed index (by axis). 28433, or 28470 (shown) when memory runs out.
int VMsetup_isopara_rows(RowJob* job, GridRow* rows, GridRow** row_pointers, const IndexBlock* block,
                         const int index_triple[3], int row_count);

// The single worker: 28433, 28506 (a semaphore) or 28505 (the thread), shown.
int VMstart_isopara_thread();
void VMstop_isopara_thread();
// Waits for row `row`, turns the ring and hands out row + 1 when it is at
// most `last`. 28433, or a synchronisation failure (shown; the pass ends).
int VMnext_isopara_row(int row, int last, GridRow** rows);
// Ends an open strip, frees the capture arrays and the rows' vertices.
void VMfree_isopara_rows(StripCapture* capture, RowJob* job, GridRow** rows);

// Draws the face fixed_axis = index of the block (rows along advance_axis,
// vertices along row_axis). The caller has started the single worker.
// 28433; 28034 when index lies outside the block; 28470; 28551; 28556.
int VMdraw_isopara(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int index,
                   int advance_axis, int row_axis, int fixed_axis);

// ---- the two-worker pipeline -------------------------------------------------

int VMstart_isopara_threads();
void VMstop_isopara_threads();
// Scans planes k and k + 1 and starts the first rows; *out_first_row is the
// first row to draw, or the block's last row + 1 when the pair draws nothing.
// 28433 or a synchronisation failure (the pass must end).
int VMstart_isopara_plane(GridRow** rows, const IndexBlock* block, int k, int* out_first_row);
// Makes rows (row, row + 1) of both planes drawable in slots 0 and 1 of each
// ring (rows[0], rows[1] and rows[7], rows[8]); gives the vertex range to
// visit [first, last) and the next row to draw (last_row + 1 when none).
int VMnext_isopara_rows(int k, int row, int last_plane, int last_row, GridRow** rows, int* out_first_vertex,
                        int* out_last_vertex, int* in_out_next_row);
void VMrotate_isopara_rows(int k, int row, GridRow** rows);
void VMswap_check_rows();
void VMfree_isosurface_rows(StripCapture* capture, RowJob* job, GridRow** rows);

// ---- the drawing routines ------------------------------------------------------

int VMdraw_isosurface(const StructuredGrid* grid, const Field* iso_field, const Field* color_field,
                      const IndexBlock* block, double threshold);
int VMdraw_block(const StructuredGrid* grid, const Field* field, const IndexBlock* block);
int VMdraw_cutaway_block(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int a, int b,
                         int c, int corner);
int VMdraw_band_face(const StructuredGrid* grid, const Field* band_field, const Field* color_field,
                     const IndexBlock* block, double low, double high, int index, int axis_a, int axis_b,
                     int axis_c);
int VMdraw_plane_slice(const StructuredGrid* grid, const Field* field, const IndexBlock* block,
                       const double plane[4]);
int VMdraw_envelope(const StructuredGrid* grid, const Field* envelope_field, const Field* color_field,
                    const IndexBlock* block, double value, double tolerance);
int VMdraw_envelope_face(const StructuredGrid* grid, const Field* envelope_field, const Field* color_field,
                         const IndexBlock* block, double value, double tolerance, int index, int axis_a,
                         int axis_b, int axis_c);
// Computes the quad's normals and draws it (points q[p0..p3] in strip order).
void VMemit_envelope_quad(NodeVertex* const* points, const int numbers[4], const float* color, const RowJob* job,
                          StripCapture* capture);

// ---- flat normals of strips (band faces and plane slices) -----------------------

// A crossing point that coincides with a cell corner.
struct CornerMark {
  int coincides;
  int corner;
};
void VMfacet_normal(float out[3], const float a[3], const float b[3], const float c[3]);
int VMmark_collapsed_triangles(NodeVertex* const* slots, const CornerMark* marks, const int* slot_list,
                               int primitive_type, int n, int mark_count, std::uint8_t out_flags[12]);
void VMsum_facet_normals(NodeVertex* vertex, const std::uint8_t* flags, const float (*facet_normals)[3], int first,
                         int count);

// ---- tables --------------------------------------------------------------------

// Marching-cubes cases: the edge mask, two primitive groups {kind, count}
// (kind 1 one strip of count vertices, 2 count separate triangles) and
// the edge numbers of the groups' vertices.
struct CubeCase {
  std::uint16_t edge_mask;
  std::uint16_t zero;
  std::int8_t group[2][2];
  std::int8_t edges[16];
};
extern const CubeCase* const g_cubeCaseTable;  // 256 rows
// The one split of each case's polygons into triangles (edge numbers, each
// triangle wound as its polygon, polygon after polygon): the strips and
// triangles of g_cubeCaseTable draw exactly these, and the isosurface area
// is measured over them. A function, so that tables built during static
// initialisation elsewhere can use it.
struct CubeCaseSplit {
  int count;                 // 0..5
  std::int8_t edges[5][3];
};
const CubeCaseSplit& CubeCaseSplitOf(int cs);  // cs 0..255
extern const std::int8_t g_cubeEdgeCorners[2][12];
// The closed polygons of case `cs` as lists of cut edges, each wound so that
// its normal points toward the corners above; on a face with two diagonal
// corners above, those corners are cut off singly. The faces (four corners
// each, in order around the face) are walked in the order given, which
// decides where each polygon starts.
std::vector<std::vector<int>> CubeCasePolygons(int cs, const int (&faces)[6][4]);

struct BandCase {
  std::int8_t header[2][2];
  std::int8_t slots[16];
};
extern const std::uint16_t g_bandCornerMasks[4][2];  // per corner: state H, state B
extern const std::int8_t* const g_bandCaseIndex;    // 256 entries
extern const BandCase* const g_bandCaseTable;       // 81 cases

extern const std::int8_t g_envelopeLattice[27][2];
extern const std::uint16_t g_envelopeCornerMask[8];
struct EnvelopeQuad {
  std::uint16_t bit;
  std::int8_t points[4];
  std::int8_t color_corner;
};
extern const EnvelopeQuad g_envelopeEdgeQuads[12];
extern const std::int8_t g_envelopeFaceLattice[9][2];
extern const std::int8_t g_envelopeCornerQuads[4][4];
extern const std::int8_t g_envelopeCellQuad[4];

// ---- test hooks ------------------------------------------------------------------

namespace quandor::display::testing {
// Makes the nth semaphore wait or release from now fail (0 disarms).
void fail_sync_after(int n);
// Makes the next thread start fail.
void fail_next_thread_start(int count = 1);
// Turns the check worker's row skipping off (every row and column computed).
void set_row_skipping(bool on);
// Lets the drawing thread compute the pipeline's rows and scan its planes
// itself instead of handing them to the two row workers and the check
// worker (one thread, for comparisons).
void set_pipeline_rows_inline(bool on);
}  // namespace quandor::display::testing
