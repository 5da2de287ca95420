// Helpers shared by the structured-grid drawing routines (not for callers
// outside display/structured).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "display/draw_context.h"
#include "display/structured/cells.h"
#include "display/structured/pipelines.h"
#include "display/structured/rows.h"
#include "display/structured/structured_drawing.h"
#include "model/field.h"

namespace quandor::display::detail {

// Semaphore and thread wrappers over platform/sys: false / kWaitFailed on
// failure, with the error code kept for the message.
bool create_semaphore(void** out, const char* name);
void close_semaphore(void** sem);
bool wait_semaphore(void* sem);
// Waits without spinning for at most `ms` milliseconds: 1 when taken, 0 on
// the timeout, -1 on failure.
int wait_semaphore_for(void* sem, unsigned ms);
bool release_semaphore(void* sem);
long last_sync_error();
bool start_thread(void** out, void (*body)(void*), void* arg);
void join_thread(void** thread);
// Lets the calling worker thread sleep at once in its waits instead of
// spinning first (workers run at a raised priority and must not take the
// drawing thread's processor).
void no_spin();

// Shows a status on the main thread (message box, argument "%ld").
void show_failure(int code, const char* format, long error);
// Posts the same from a worker thread; the main thread shows it when the
// pass ends.
void post_failure(int code, const char* format, long error);
// Runs what workers posted (main thread).
void deliver_posted();

bool capturing();
bool row_skipping();
// The test hook of testing::set_pipeline_rows_inline: the drawing thread
// does the row workers' and the check worker's work itself.
bool pipeline_inline();
// The processors the plane-pair pipeline plans for: those the process may
// run on, or what testing::set_worker_processors set.
int worker_processors();

// The values of a field stored as plain 32-bit floats, read in place
// (model/field.h); null for every other storage.
inline const float* plain_floats(const Field* f) { return VMfield_plain_floats(f); }

// Calls f(x) for every set bit x of a bit row (bit x is bit x % 64 of word
// x / 64) with first <= x < end, in increasing order, until f returns
// false; returns false then, else true.
template <class F>
bool for_each_set_bit(const std::uint64_t* bits, int first, int end, F&& f) {
  if (first >= end) return true;
  int w = first >> 6;
  const int last_word = (end - 1) >> 6;
  std::uint64_t m = bits[w] & (~std::uint64_t(0) << (first & 63));
  for (;;) {
    if (w == last_word && (end & 63) != 0) m &= (std::uint64_t(1) << (end & 63)) - 1;
    while (m) {
      const int x = (w << 6) + __builtin_ctzll(m);
      m &= m - 1;
      if (!f(x)) return false;
    }
    if (++w > last_word) return true;
    m = bits[w];
  }
}

// Calls f(v) for the cells v in [first, last) that the bit row `cut`
// flags, or for every one when cut is null; stops as for_each_set_bit.
template <class F>
bool for_each_cell(const std::uint64_t* cut, int first, int last, F&& f) {
  if (cut) return for_each_set_bit(cut, first, last, f);
  for (int v = first; v < last; ++v)
    if (!f(v)) return false;
  return true;
}

// Computes one row job (the worker's body, also usable on the calling thread).
void compute_row(GridRow* job, GridRow* previous, GridRow* output, GridRow* mid);

// ---- row workers (row_worker.cpp) ----------------------------------------------

// Creates a worker's semaphores (named with `index`, or without one for the
// face-row worker: index < 0) and starts its thread; 28433, 28506 or 28505
// (shown).
int start_worker(IsoparaWorker* w, int index);
// Stops a worker: no job may be out unless `busy` says so. False on a
// synchronisation failure (shown).
bool stop_worker(IsoparaWorker* w);
// Hands the worker's record out as a job; false (shown as `code`) when the
// release fails or the worker failed.
bool hand_out(IsoparaWorker* w, int code);
// Waits for a handed-out job; false when the wait failed or the worker
// reported a failure of its own.
bool wait_job(IsoparaWorker* w);
// Frees the capture arrays, the rows' vertices and their shared axis block.
void free_rows(StripCapture* capture, GridRow** rows, int count);
// Turns a face-row ring of five (seven in mode 8) rows.
void turn_ring(GridRow** ring, bool seven);

// ---- the check worker (check_worker.cpp) ---------------------------------------

IsoparaCheckWorker& check_worker();
// Fills the check worker's record for a pass (called by the row setup).
bool setup_check_rows(const RowJob* job, const IndexBlock* block);
// Frees the per-pass arrays of the planes' rows.
void free_plane_arrays(IsoparaCheckWorker& c);
// Bit row j of a per-row bit array of the check worker (row_words words a row).
inline std::size_t bit_row_words(const IsoparaCheckWorker& c) { return std::size_t(c.row_words); }
inline std::uint64_t* bit_row(std::uint64_t* rows, const IsoparaCheckWorker& c, int j) {
  return rows + std::size_t(j - c.first_row) * bit_row_words(c);
}
// The check worker's work for pair p of the pass (see rows.h): the plane
// not yet scanned, the final ranges and cut cells of the pair's row pairs.
void scan_pair(IsoparaCheckWorker* c, int p);
// The check worker's part of a pass of the plane-pair pipeline: scans the
// pairs in order, up to the ring's size ahead of the drawing.
void check_ring_pass(IsoparaCheckWorker* c);
// Called by a worker of the plane-pair pipeline after it published a row, a
// pair or a scan: wakes the drawing thread when it sleeps and what it waits
// for is there (a load of one flag when it does not sleep). A failed wake
// sets *failed and is posted.
void wake_drawing_thread(int* failed);
// Whether the drawing thread computes the plane-pair pipeline's rows itself
// this pass, beside the check worker's scans (few processors).
bool rows_on_drawing_thread();
// Whether the row pair (j, j + 1) draws anything, by the final ranges of
// a pair (its first plane's scan rows).
inline bool pair_drawable(const IsoparaCheckWorker& c, const CheckRow* finals, int j) {
  if (j < c.first_row || j >= c.last_row) return false;
  const CheckRow& r = finals[j];
  return r.final_first < r.final_last;
}
// The same for the pair being drawn.
inline bool pair_drawable(const IsoparaCheckWorker& c, int j) { return pair_drawable(c, c.rows_a, j); }
// Columns to compute for row x: those of the pairs (x - 1, x) and (x, x + 1).
inline void row_range(const IsoparaCheckWorker& c, const CheckRow* finals, int x, int* lo, int* hi) {
  *lo = c.last_column + 1;
  *hi = c.first_column - 1;
  for (int y = x - 1; y <= x; ++y)
    if (pair_drawable(c, finals, y)) *lo = std::min(*lo, finals[y].final_first), *hi = std::max(*hi, finals[y].final_last);
  if (*lo > *hi) *lo = c.first_column, *hi = c.last_column;
}
// Starts and stops the check worker's thread (the stop also frees its arrays).
int start_check_worker();
void stop_check_worker();
// Hands the pass to the check worker: 28433 or 28555 (shown).
int hand_out_check_scan();
// Waits for the pass handed out: 28433 or 28550 (shown; the pass must end).
int collect_check_scan();

// What the check worker found for the row pair (row, row + 1) of the
// current plane pair, as bit rows by vertex index, when the pipeline's rows
// hold only the corners of cut cells: the cut cells (cells not flagged must
// be skipped), and the nodes above the threshold in the pair's rows r0, s0
// (plane k, rows row and row + 1) and r1, s1 (plane k + 1). All null when
// every vertex of the range was computed.
struct PairBits {
  const std::uint64_t* cut;
  const std::uint64_t* above[4];  // r0, s0, r1, s1
};
PairBits pair_bits(int row);

// The marching-cubes case index of cell v (corner 0 the most significant
// bit) from the above bits: the same as from the corners' scan values,
// which the check worker compares with the threshold as the cells do.
inline int cell_case(const PairBits& b, int v) {
  auto two = [v](const std::uint64_t* row) {  // bits v and v + 1
    const int w = v >> 6, s = v & 63;
    std::uint64_t x = row[w] >> s;
    if (s == 63) x |= row[w + 1] << 1;
    return int(x & 3);
  };
  // Per row, bits (v, v + 1) to the corners' case bits: r0 corners 0 and 1,
  // s0 corners 3 and 2, r1 corners 4 and 5, s1 corners 7 and 6.
  static constexpr std::uint8_t kR0[4] = {0, 0x80, 0x40, 0xC0}, kS0[4] = {0, 0x10, 0x20, 0x30},
                                kR1[4] = {0, 0x08, 0x04, 0x0C}, kS1[4] = {0, 0x01, 0x02, 0x03};
  return kR0[two(b.above[0])] | kS0[two(b.above[1])] | kR1[two(b.above[2])] | kS1[two(b.above[3])];
}
// Computes what the worker's record hands out: one row job, or a stretch of rows.
void run_job(IsoparaWorker* w);

// A triangle strip drawn to OpenGL and appended to the capture.
class StripWriter {
 public:
  StripWriter(StripCapture* capture, bool normals, bool colors) : cap_(capture), normals_(normals), colors_(colors) {}
  ~StripWriter() { end(); }
  void begin();
  void vertex(const NodeVertex& v);
  // Sets one colour for the following vertices.
  void color(const float* rgba);
  void end();
  bool open() const { return open_; }

 private:
  StripCapture* cap_;
  bool normals_, colors_;
  bool open_ = false;
  const float* color_ = nullptr;
};

// Draws one primitive of n vertices (a strip; three vertices for a triangle)
// by colouring mode, as the cell algorithms do: 1 normals only; 2-5 one
// strip when all vertices share a class, else through the band emitter
// (odd strip triangles reversed); 6 contours (lighting off); 7 and 8 one
// colour (`one_color`). `capture_normals` decides the capture's normals.
void draw_cell_primitive(NodeVertex* const* v, int n, const float* one_color, StripCapture* capture);

// Draws the two primitive groups of a cell case, group[g] = {kind, count}
// (kind 1: one strip of count vertices; kind 2: count separate triangles)
// with the vertices slots[numbers[...]] in order: flat normals first when
// `flat` (strips with the corner marks of the slots), then each primitive
// through draw_cell_primitive in `color` where the mode takes one colour.
// How isosurface normals are made ready for GL: facet normals (whose
// direction follows the triangles' winding, which a grid that mirrors index
// space turns over) are turned to point up the field like gradient normals,
// using `uphill`, each cut edge's direction of rising values; then every
// normal is multiplied by `flip` for one-sided lighting and scaled to unit
// length.
struct NormalFinish {
  const float (*uphill)[3];
  bool facets;
  float flip;
};

// With `finish`, each primitive's normals are made ready for GL as it says
// after the flat normals are made.
void draw_case_groups(const std::int8_t (*group)[2], const std::int8_t* numbers, NodeVertex* slots, bool flat,
                      const CornerMark* marks, int mark_count, const float* color, StripCapture* capture,
                      const NormalFinish* finish = nullptr);

// Flat normals of a primitive (triangle or strip) from its geometry;
// triangles whose vertices collapse onto one corner are left out.
void flat_normals(NodeVertex* const* v, int n, bool strip, const CornerMark* marks, const int* slot_list,
                  int mark_count);

// The rows of one pass, in the order the rings use them, and the pass's job.
struct RowSet {
  // The job of a pass over `grid`: the colour field whose values the
  // vertices carry, the pass's capture, the axes (rows along advance_axis,
  // vertices along row_axis, fixed_axis held), the values flag, the scan
  // mode and alpha 1 - g_drawTransparency. The caller adds what its scan
  // mode reads (scan or envelope field, threshold, envelope value, plane).
  RowSet(const StructuredGrid* grid, const Field* color_field, int advance_axis, int row_axis, int fixed_axis,
         int values_flag, int scan_mode);
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;
  RowJob job{};
  GridRow rows[kPipelineRows]{};
  GridRow* pointers[kPipelineRows + 3]{};
  StripCapture capture{};
};

// Half-cell colouring (mode 8) drawn as whole cells in the colour of their
// corner-0 node (mode 7) while it lives, as the cell algorithms do.
class WholeCellColouring {
 public:
  WholeCellColouring() : saved_(g_drawColorMode) {
    if (saved_ == 8) DrawContext::publish_color_mode(7);
  }
  ~WholeCellColouring() { DrawContext::publish_color_mode(saved_); }
  WholeCellColouring(const WholeCellColouring&) = delete;
  WholeCellColouring& operator=(const WholeCellColouring&) = delete;

 private:
  int saved_;
};

// The face-row pipeline: sweeps the worker over the block's advance range at `index` on the
// job's fixed axis, calling draw(rows) for each pair of consecutive rows
// (rows[0] older, rows[1] newer; mode 8: rows[0], mid rows[1], newer
// rows[2]); draw returns false to stop. Frees the rows. Status of the setup
// or of a synchronisation failure (which ends the sweep), else 28433.
int sweep_face_rows(RowSet& set, const IndexBlock* block, int index, const std::function<bool(GridRow**)>& draw);
// The plane-pair pipeline (rows along i, planes along k):
// draw(rows, first, last, bits) for each row pair, cells first..last - 1
// (only those bits.cut flags when it is not null: the others are uncut and
// their corners may not have been computed); rows[0], rows[1]
// plane k and rows[7], rows[8] plane k + 1. Starts and stops the workers.
// Status of the start or setup, or of a synchronisation failure.
int sweep_plane_pairs(RowSet& set, const IndexBlock* block,
                   const std::function<bool(GridRow**, int, int, const PairBits&)>& draw);
// `finish`: how the cell's normals are made ready for GL (null: as made).
void draw_band_cell(NodeVertex slot[12], double low, double high, bool values, bool symbolic, ClassCursor* cursor,
                    StripCapture* capture, const float* cell_color, const NormalFinish* finish = nullptr);
bool structured_args(const StructuredGrid* grid, const IndexBlock* block);

}  // namespace quandor::display::detail
