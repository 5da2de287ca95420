// The plane-pair pipeline: two row workers and the check worker.
//
// Worker 0 computes the rows of plane k, worker 1 those of plane k + 1.
// The check worker scans the planes for nodes above the threshold; for
// every row pair (j, j + 1) it gives the columns in which a cell of the
// pair is cut (corners on both sides, widened by one node), and rows whose
// pairs have none are skipped. It works one pair ahead: the scan of pair
// k + 1 is handed out when pair k starts and runs while pair k is drawn,
// so the drawing thread finds it done when the pair ends instead of
// waiting for a scan between every two pairs.
//
// Each worker gets its plane's rows as one stretch (one hand-over per
// worker and pair, so that thread wake-ups do not dominate) into a plane
// array of rows, and a row step points slots 0 and 1 of each ring
// (rows[0], rows[1] and rows[7], rows[8]) at rows j and j + 1 of those
// arrays; the free routine puts the ring's own rows back. The workers
// compute their stretches in row order and publish the last row done after
// each row: a row step waits only for the two rows it draws, while the
// workers go on with the rows after them, and the jobs are collected (full
// semaphores) at the pair's last row step. Row x is computed over the
// union of the ranges of the pairs it belongs to, so one vertex index names
// the same node in all four rows of a pair, however narrowed.
//
// Only the corners of cut cells are computed, the cells skip uncut cells,
// and the rows of plane k + 1 are kept for the next pair, where they are
// plane k: its worker computes only the corners that pair adds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "display/structured/internal.h"
#include "model/status_codes.h"

using namespace quandor::display::detail;

namespace {

IsoparaWorker g_workers[2]{};

GridRow** ring_of(GridRow** rows, int w) { return rows + 7 * w; }

// The ring slots as set up for the pass; the row steps point slots 0, 1,
// 7 and 8 at rows of the plane arrays, and the free routine puts them back.
GridRow* g_ringHome[kPipelineRows];
bool g_ringSaved = false;
GridRow g_rowTemplate{};

void save_ring(GridRow** rows) {
  if (g_ringSaved) return;
  for (int r = 0; r < kPipelineRows; ++r) g_ringHome[r] = rows[r];
  g_rowTemplate = *rows[0];
  g_ringSaved = true;
}

// Hands each worker its plane's rows from row n to the last row a drawn pair
// needs, as one stretch (one hand-over per worker and plane pair instead of
// one per row), and waits for both. Worker 0 computes plane k, worker 1
// plane k + 1. Each row is computed over the columns of the pairs it belongs
// to; while rows are skipped for an isosurface, only the corners of its cut
// cells, which are the only vertices the cells read.
int start_pair(GridRow** rows, int k, int n) {
  IsoparaCheckWorker& c = check_worker();
  save_ring(rows);
  const bool sparse = c.sparse != 0;
  int last = n + 1;
  for (int y = n; y < c.last_row; ++y)
    if (pair_drawable(c, y)) last = y + 1;
  for (int w = 0; w < 2; ++w) {
    GridRow* plane = c.plane_rows[w];
    for (int x = n; x <= last; ++x) {
      GridRow& r = plane[x];
      r = g_rowTemplate;
      r.vertices = c.plane_vertices[w] + std::size_t(x) * std::size_t(c.plane_stride);
      r.row_index = x;
      r.fixed_index = k + w;
      r.sparse = 0;
      r.cells[0] = r.cells[1] = nullptr;
      r.known = nullptr;
      r.clear_vertices = 1;
      const bool before = pair_drawable(c, x - 1), after = pair_drawable(c, x);
      if (!before && !after) {
        r.first_column = c.last_column + 1;  // not computed: no drawn pair reads it
        r.last_column = c.first_column - 1;
        continue;
      }
      row_range(c, x, &r.first_column, &r.last_column);
      if (sparse) {
        r.sparse = 1;
        if (before) r.cells[0] = bit_row(c.cut_cells, c, x - 1);
        if (after) r.cells[1] = bit_row(c.cut_cells, c, x);
        r.known = bit_row(c.plane_known[w], c, x);
      }
    }
    IsoparaWorker* wk = &g_workers[w];
    wk->stretch = plane;
    wk->stretch_first = n;
    wk->stretch_last = last;
    wk->done_row = n - 1;
    wk->job_row = wk->previous_row = wk->output_row = wk->mid_row = nullptr;
    if (pipeline_inline() && !__atomic_load_n(&wk->failed, __ATOMIC_ACQUIRE)) {
      run_job(wk);  // one thread: the drawing thread computes the rows itself, in turn
      continue;
    }
    if (!hand_out(wk, kIsoparaJobReleaseFailed)) return kIsoparaJobReleaseFailed;
  }
  return kStatusSuccess;  // the row steps wait for the rows they draw
}

// Waits until the worker's stretch has reached `row` (or the job was
// collected); false when the worker failed.
bool wait_rows(IsoparaWorker* w, int row) {
  if (!w->busy) return !__atomic_load_n(&w->failed, __ATOMIC_ACQUIRE);
  for (int spin = 0;; ++spin) {
    if (__atomic_load_n(&w->done_row, __ATOMIC_ACQUIRE) >= row) return true;
    if (__atomic_load_n(&w->failed, __ATOMIC_ACQUIRE)) return false;
    if (spin < 1000) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

// Collects both workers' stretches (before the check worker or the plane
// swap may change what they read); false when a worker failed.
bool collect_workers() {
  bool ok = true;
  for (auto& w : g_workers)
    if (w.run == 1 && !wait_job(&w)) ok = false;
  return ok;
}

}  // namespace

namespace quandor::display {

int start_plane_pair_workers() {
  g_ringSaved = false;
  for (int w = 0; w < 2; ++w) {
    const int st = start_worker(&g_workers[w], w);
    if (st != kStatusSuccess) return st;
  }
  return start_check_worker();
}

void stop_plane_pair_workers() {
  for (auto& w : g_workers) stop_worker(&w);
  stop_check_worker();
  deliver_posted();
}

}  // namespace quandor::display

int VMstart_isopara_threads() { return quandor::display::start_plane_pair_workers(); }

void VMstop_isopara_threads() { quandor::display::stop_plane_pair_workers(); }

int VMstart_isopara_plane(GridRow** rows, const IndexBlock* block, int k, int* out_first_row) {
  (void)block;
  IsoparaCheckWorker& c = check_worker();
  *out_first_row = c.last_row + 1;
  c.resume = 0;
  if (__atomic_load_n(&c.failed, __ATOMIC_ACQUIRE) || !c.thread) return kIsoparaCheckWaitFailed;
  // The check worker's scan rewrites what the row workers read.
  if (!collect_workers()) return kIsoparaWaitFailed;
  if (c.ahead_pair != k) {
    // No scan of this pair ahead (the first pair): scan it now.
    set_scan_target(c, k, c.rows_a, c.rows_b, c.above_a, c.above_b, c.cut_cells, c.done_a != 0);
    int st = hand_out_check_scan();
    if (st == kStatusSuccess) st = collect_check_scan();
    if (st != kStatusSuccess) return st;
  }
  c.done_a = c.done_b = 1;
  c.plane_a = k;
  c.plane_b = k + 1;
  c.ahead_pair = -1;
  // The row workers are woken first: the first row step needs their rows at
  // once, while the scan ahead is needed only when the pair ends (woken
  // first, it would take a processor the row workers wait for).
  int n = c.first_row;
  while (n < c.last_row && !pair_drawable(c, n)) ++n;
  if (n < c.last_row) {
    *out_first_row = n;
    const int st = start_pair(rows, k, n);
    if (st != kStatusSuccess) return st;
  }
  // The next pair's scan runs while this pair is drawn: plane k + 1 is
  // scanned already, plane k + 2 goes into the third arrays, the cut cells
  // into the second cut array (nothing this pair reads is written).
  if (k + 1 < c.block_k1) {
    set_scan_target(c, k + 1, c.rows_b, c.rows_c, c.above_b, c.above_c, c.cut_next, true);
    const int st = hand_out_check_scan();
    if (st != kStatusSuccess) return st;
    c.ahead_pair = k + 1;
  }
  return kStatusSuccess;
}

void VMrotate_isopara_rows(int k, int row, GridRow** rows) {
  (void)k;
  (void)row;
  for (int w = 0; w < 2; ++w) turn_ring(ring_of(rows, w), false);
}

int VMnext_isopara_rows(int k, int row, int last_plane, int last_row, GridRow** rows, int* out_first_vertex,
                        int* out_last_vertex, int* in_out_next_row) {
  (void)k;
  (void)last_plane;
  IsoparaCheckWorker& c = check_worker();
  *out_first_vertex = 0;
  *out_last_vertex = 0;
  *in_out_next_row = last_row + 1;
  // Both planes' rows are computed in order from the pair's first row:
  // wait until rows row and row + 1 are there (a worker's failure ends the
  // pass) and show them; the workers go on with the rows after them.
  if (!pair_drawable(c, row)) return collect_workers() ? int(kStatusSuccess) : int(kIsoparaWaitFailed);
  for (int w = 0; w < 2; ++w)
    if (g_workers[w].run == 1 && !wait_rows(&g_workers[w], row + 1)) return kIsoparaWaitFailed;
  for (int w = 0; w < 2; ++w) {
    GridRow** ring = ring_of(rows, w);
    ring[0] = &c.plane_rows[w][row];
    ring[1] = &c.plane_rows[w][row + 1];
  }
  const int origin = c.first_column;
  *out_first_vertex = c.rows_a[row].final_first - origin;
  *out_last_vertex = c.rows_a[row].final_last - origin;
  int n = row + 1;
  while (n < last_row && !pair_drawable(c, n)) ++n;
  if (n < last_row) {
    *in_out_next_row = n;
  } else if (!collect_workers()) {
    return kIsoparaWaitFailed;  // the last pair: the stretches are done
  }
  return kStatusSuccess;
}

void VMswap_check_rows() {
  IsoparaCheckWorker& c = check_worker();
  // The workers read the plane arrays and the check rows: they are done
  // before anything is swapped (a failure was shown and ends the pass at
  // the next pair's start).
  collect_workers();
  // The next pair's scan, handed out when this pair started, becomes the
  // current one: its plane k + 1 arrays are this pair's b arrays. A failed
  // wait was shown and ends the pass at the next pair's start.
  if (c.ahead_pair >= 0 && collect_check_scan() == kStatusSuccess) {
    CheckRow* const rows = c.rows_a;
    c.rows_a = c.rows_b;
    c.rows_b = c.rows_c;
    c.rows_c = rows;
    std::uint64_t* const above = c.above_a;
    c.above_a = c.above_b;
    c.above_b = c.above_c;
    c.above_c = above;
    std::swap(c.cut_cells, c.cut_next);
  }
  // The rows of plane k + 1 serve as plane k of the next pair; the other
  // array takes the new plane k + 2, of which nothing is computed yet.
  if (c.plane_known[0] && c.plane_known[1]) {
    std::swap(c.plane_rows[0], c.plane_rows[1]);
    std::swap(c.plane_vertices[0], c.plane_vertices[1]);
    std::swap(c.plane_known[0], c.plane_known[1]);
    std::memset(c.plane_known[1], 0,
                std::size_t(c.last_row - c.first_row + 1) * bit_row_words(c) * sizeof(std::uint64_t));
  }
  c.found_a = c.found_b;
  c.low_a = c.low_b;
  c.high_a = c.high_b;
  c.done_a = 1;
  c.done_b = 0;
}

void VMfree_isosurface_rows(StripCapture* capture, RowJob* job, GridRow** rows) {
  (void)job;
  // Outstanding jobs are collected by the stop routine before the rows go.
  quandor::display::stop_plane_pair_workers();
  if (g_ringSaved && rows)
    for (int r = 0; r < kPipelineRows; ++r) rows[r] = g_ringHome[r];
  g_ringSaved = false;
  free_rows(capture, rows, kPipelineRows);
}

namespace quandor::display::detail {

int sweep_plane_pairs(RowSet& set, const IndexBlock* block,
                   const std::function<bool(GridRow**, int, int, const PairBits&)>& draw) {
  GridRow** rows = set.pointers;
  int status = quandor::display::start_plane_pair_workers();
  const int triple[3] = {0, 0, int(block->k0)};
  if (status == kStatusSuccess)
    status = VMsetup_isopara_rows(&set.job, set.rows, rows, block, triple, kPipelineRows);
  const int j1 = int(block->j1);
  bool stop = false;
  for (int k = int(block->k0); status == kStatusSuccess && k < int(block->k1) && !stop; ++k) {
    int j = 0;
    status = VMstart_isopara_plane(rows, block, k, &j);
    while (status == kStatusSuccess && j < j1 && !stop) {
      int vf = 0, vl = 0, next = j1 + 1;
      status = VMnext_isopara_rows(k, j, int(block->k1), j1, rows, &vf, &vl, &next);
      if (status != kStatusSuccess) break;
      if (!draw(rows, vf, vl, pair_bits(j))) stop = true;
      j = next;
    }
    if (status == kStatusSuccess) VMswap_check_rows();
  }
  VMfree_isosurface_rows(&set.capture, &set.job, rows);
  return status;
}

}  // namespace quandor::display::detail
