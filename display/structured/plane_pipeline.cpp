// The plane-pair pipeline: two row workers and the check worker.
//
// Worker 0 computes the rows of plane k, worker 1 those of plane k + 1.
// The check worker scans the planes for nodes above the threshold; for
// every row pair (j, j + 1) it gives the columns in which a cell of the
// pair is cut (corners on both sides, widened by one node), and rows whose
// pairs have none are skipped.
//
// The three workers run ahead of the drawing over a ring of plane arrays
// (rows.h): each gets the whole pass as one job and goes through the plane
// pairs in order, the check worker up to the ring's size ahead of the pair
// being drawn, worker 1 behind the check worker and worker 0 behind worker
// 1. While the ring is neither full nor empty nobody sleeps and nobody is
// woken: the check worker sleeps when the ring is full and is woken when
// half of it is free again, a row worker sleeps when the worker before it
// has nothing new for it, and the drawing thread waits (spinning, then
// yielding) only for rows not yet computed. Each worker publishes the last
// row it computed and the pairs it completed, so that the drawing thread
// draws a row pair as soon as its four rows are there.
//
// Per pair, each worker computes its plane's rows from the pair's first
// drawn row to the last row a drawn pair needs, into its own rows of the
// pair slot; a row step points slots 0 and 1 of each ring (rows[0],
// rows[1] and rows[7], rows[8]) at rows j and j + 1 of those, and the free
// routine puts the ring's own rows back. Row x is computed over the union
// of the ranges of the pairs it belongs to, so one vertex index names the
// same node in all four rows of a pair, however narrowed.
//
// Only the nodes the cells read are computed (the corners of cut cells; for
// an isosurface only the ends of cut edges), the cells skip uncut cells,
// and the vertices of plane k + 1 stay in their plane array for the next
// pair, where they are plane k: worker 0 computes only the corners that
// pair adds (other vertices than the ones the pair before reads, so it may
// run while that pair is drawn). When every node of the rows is computed
// (row skipping off), worker 0 rewrites the plane and waits until the pair
// before is drawn.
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

// The pass's failure found by the drawing thread's own hand-offs (shown),
// and the pair being drawn (-1 before the first).
int g_passStatus = kStatusSuccess;
int g_pair = -1;

int load(const int& x) { return __atomic_load_n(&x, __ATOMIC_SEQ_CST); }
void store(int& x, int v) { __atomic_store_n(&x, v, __ATOMIC_SEQ_CST); }

bool cancelled() { return load(check_worker().cancel) != 0; }

// The pairs every thread is done with: drawn, and computed by both row
// workers. A pair's slots are reused by pair + ring_pairs, which the check
// worker scans only when the pair is below this floor.
int ring_floor() {
  return std::min(load(check_worker().drawn), std::min(load(g_workers[0].pairs_done), load(g_workers[1].pairs_done)));
}

// Wakes a worker that sleeps on `sem`: whoever takes its sleeping flag
// releases the semaphore, once for each sleep. False when the release
// failed (it is tried again, so that the sleeper still wakes).
bool wake(int* sleeping, void* sem) {
  if (!__atomic_load_n(sleeping, __ATOMIC_SEQ_CST) || !__atomic_exchange_n(sleeping, 0, __ATOMIC_SEQ_CST))
    return true;
  if (release_semaphore(sem)) return true;
  for (int attempt = 0; attempt < 2; ++attempt)
    if (release_semaphore(sem)) break;
  return false;
}

// A worker's wait in the ring: sleeps on its empty semaphore until ready()
// or the pass is cancelled (false). A failed wait marks the worker failed,
// posts `code` and ends its pass (false).
template <class Ready>
bool sleep_until(int* sleeping, void* sem, int* failed, int code, Ready&& ready) {
  for (;;) {
    if (cancelled()) return false;
    if (ready()) return true;
    __atomic_store_n(sleeping, 1, __ATOMIC_SEQ_CST);
    if ((cancelled() || ready()) && __atomic_exchange_n(sleeping, 0, __ATOMIC_SEQ_CST)) continue;
    // Asleep, or a waker took the flag and its release is on the way.
    if (!wait_semaphore(sem)) {
      __atomic_store_n(failed, 1, __ATOMIC_RELEASE);
      post_failure(code, "%ld", last_sync_error());
      // A release on the way must not be taken for the next job.
      if (!__atomic_exchange_n(sleeping, 0, __ATOMIC_SEQ_CST)) wait_semaphore(sem);
      return false;
    }
  }
}

// A worker's wake of another that failed: the pass ends.
bool wake_from_worker(int* failed, int* sleeping, void* sem) {
  if (wake(sleeping, sem)) return true;
  __atomic_store_n(failed, 1, __ATOMIC_RELEASE);
  post_failure(kIsoparaReleaseFailed, "%ld", last_sync_error());
  return false;
}

// Sets up and computes worker wi's rows of pair p: its plane's rows from the
// pair's first drawn row to the last row a drawn pair needs. Each row is
// computed over the columns of the pairs it belongs to; while rows are
// skipped, only the nodes the cells read (the corners of its cut cells, or
// the ends of their cut edges), and of plane k only those the pair before
// did not have.
void compute_pair_rows(IsoparaWorker* wk, int wi, int p) {
  IsoparaCheckWorker& c = check_worker();
  const CheckRow* finals = c.ring_rows[p % c.ring_planes];
  std::uint64_t* const cut = c.ring_cut[p % c.ring_pairs];
  const int slot = (p + wi) % c.ring_planes;
  const bool sparse = c.sparse != 0;
  // A plane new to the ring (plane k + 1, or the pass's first plane) has no
  // vertices yet.
  if (sparse && (wi == 1 || p == 0))
    std::memset(c.ring_known[slot], 0,
                std::size_t(c.last_row - c.first_row + 1) * bit_row_words(c) * sizeof(std::uint64_t));
  wk->stretch = nullptr;
  int n = c.first_row;
  while (n < c.last_row && !pair_drawable(c, finals, n)) ++n;
  if (n >= c.last_row) return;  // the pair draws nothing
  int last = n + 1;
  for (int y = n; y < c.last_row; ++y)
    if (pair_drawable(c, finals, y)) last = y + 1;
  GridRow* plane = c.ring_grid_rows[p % c.ring_pairs][wi];
  for (int x = n; x <= last; ++x) {
    GridRow& r = plane[x];
    // What all rows of the pass share is copied once (the arrays start
    // cleared); the rest is set for each pair.
    if (!r.grid) r = g_rowTemplate;
    r.vertices = c.ring_vertices[slot] + std::size_t(x) * std::size_t(c.plane_stride);
    r.row_index = x;
    r.fixed_index = c.block_k0 + p + wi;
    r.sparse = 0;
    r.cells[0] = r.cells[1] = nullptr;
    r.known = nullptr;
    r.edge_ends = 0;
    r.todo = nullptr;
    r.todo_set = 0;
    r.above[0] = r.above[1] = r.above[2] = r.above[3] = nullptr;
    r.clear_vertices = 1;
    const bool before = pair_drawable(c, finals, x - 1), after = pair_drawable(c, finals, x);
    if (!before && !after) {
      r.first_column = c.last_column + 1;  // not computed: no drawn pair reads it
      r.last_column = c.first_column - 1;
      continue;
    }
    row_range(c, finals, x, &r.first_column, &r.last_column);
    if (sparse) {
      r.sparse = 1;
      if (before) r.cells[0] = bit_row(cut, c, x - 1);
      if (after) r.cells[1] = bit_row(cut, c, x);
      r.known = bit_row(c.ring_known[slot], c, x);
      r.todo = bit_row(c.ring_todo[slot], c, x);
      if (c.edge_ends) {
        std::uint64_t* const own = c.ring_above[slot];
        r.edge_ends = 1;
        r.above[0] = x > c.first_row ? bit_row(own, c, x - 1) : nullptr;
        r.above[1] = bit_row(own, c, x);
        r.above[2] = x < c.last_row ? bit_row(own, c, x + 1) : nullptr;
        r.above[3] = bit_row(c.ring_above[(p + 1 - wi) % c.ring_planes], c, x);
        // The cells take the colour of their corner 0, a node of plane k.
        r.cells[0] = nullptr;
        if (!c.corner_colors || wi == 1) r.cells[1] = nullptr;
      }
    }
  }
  wk->stretch = plane;
  wk->stretch_first = n;
  wk->stretch_last = last;
  run_job(wk);  // publishes each row as it is done
}

// Wakes the check worker, asleep on a full ring, once half of the ring is
// free again (so that wake-ups are few and the drawing has pairs in hand
// while it wakes). False when the release failed.
bool wake_check_when_due() {
  IsoparaCheckWorker& c = check_worker();
  return !load(c.sleeping) || ring_floor() < load(c.wake_at) || wake(&c.sleeping, c.empty);
}

// Marks pair p done by worker wk: its last row first, so that a drawing
// thread that sees the pair count sees no row of an earlier pair.
void publish_pair(IsoparaWorker* wk, int p) {
  __atomic_store_n(&wk->done_row, -1, __ATOMIC_RELEASE);
  store(wk->pairs_done, p + 1);
}

// Whether worker 0 may compute pair p: the pair is scanned, worker 1 has
// finished plane k (its plane k + 1 of the pair before) and, when whole rows
// are computed, the pair before is drawn.
bool worker0_ready(int p) {
  IsoparaCheckWorker& c = check_worker();
  if (load(c.scanned) <= p) return false;
  if (p > 0 && load(g_workers[1].pairs_done) < p) return false;
  return c.sparse || p == 0 || load(c.drawn) >= p;
}

// How many pairs worker 1 gets ahead of a sleeping worker 0 before it
// wakes it (the drawing thread wakes it at once when it waits for it).
constexpr int kWorker0Lag = 2;

// A row worker's part of a pass.
void row_ring_pass(IsoparaWorker* wk) {
  IsoparaCheckWorker& c = check_worker();
  const int wi = wk == &g_workers[0] ? 0 : 1;
  for (int p = 0; p < c.pair_count; ++p) {
    if (wi == 0) store(wk->wake_at, std::min(p + kWorker0Lag, c.pair_count));
    const bool ok =
        wi == 0 ? sleep_until(&wk->sleeping, wk->empty, &wk->failed, kIsoparaWaitFailed, [p] { return worker0_ready(p); })
                : sleep_until(&wk->sleeping, wk->empty, &wk->failed, kIsoparaWaitFailed,
                              [&c, p] { return load(c.scanned) > p; });
    if (!ok) return;
    compute_pair_rows(wk, wi, p);
    publish_pair(wk, p);
    if (!wake_check_when_due()) {
      __atomic_store_n(&wk->failed, 1, __ATOMIC_RELEASE);
      post_failure(kIsoparaReleaseFailed, "%ld", last_sync_error());
      return;
    }
    // Worker 0, which has less to do, sleeps until worker 1 is a few pairs
    // ahead (or done), so that it is not woken for every pair.
    IsoparaWorker& w0 = g_workers[0];
    if (wi == 1 && load(w0.sleeping) && p + 1 >= load(w0.wake_at) &&
        !wake_from_worker(&wk->failed, &w0.sleeping, w0.empty))
      return;
  }
}

// The drawing thread waits for a worker: any worker asleep is woken, so
// that none waits for more progress than the drawing needs now. False
// (shown) when a release failed.
bool wake_all_for_drawing() {
  IsoparaCheckWorker& c = check_worker();
  if (!wake(&g_workers[0].sleeping, g_workers[0].empty) || !wake(&g_workers[1].sleeping, g_workers[1].empty) ||
      !wake(&c.sleeping, c.empty)) {
    show_failure(kIsoparaJobReleaseFailed, "%ld", last_sync_error());
    g_passStatus = kIsoparaJobReleaseFailed;
    return false;
  }
  return true;
}

bool any_failed() {
  const IsoparaCheckWorker& c = check_worker();
  return __atomic_load_n(&c.failed, __ATOMIC_ACQUIRE) || __atomic_load_n(&g_workers[0].failed, __ATOMIC_ACQUIRE) ||
         __atomic_load_n(&g_workers[1].failed, __ATOMIC_ACQUIRE);
}

// The drawing thread's wait: spins a little, then yields, until ready();
// false when a worker failed.
template <class Ready>
bool spin_until(Ready&& ready) {
  for (int spin = 0;; ++spin) {
    if (ready()) return true;
    if (spin == 0 && !wake_all_for_drawing()) return false;
    if (any_failed()) return false;
    if (spin < 1000) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

int failure_status() {
  return __atomic_load_n(&check_worker().failed, __ATOMIC_ACQUIRE) ? int(kIsoparaCheckWaitFailed)
                                                                   : int(kIsoparaWaitFailed);
}

// Whether worker w has computed rows up to `row` of pair p.
bool rows_ready(const IsoparaWorker& w, int p, int row) {
  const int done = load(w.pairs_done);
  if (done > p) return true;
  return done == p && __atomic_load_n(&w.done_row, __ATOMIC_ACQUIRE) >= row;
}

// Hands the pass to the check worker and both row workers (the drawing
// thread does their work itself, pair by pair, while rows are computed
// inline).
int start_ring(GridRow** rows) {
  IsoparaCheckWorker& c = check_worker();
  save_ring(rows);
  c.scanned = c.drawn = c.cancel = c.sleeping = 0;
  c.wake_at = 0;
  for (auto& w : g_workers) {
    w.pairs_done = w.sleeping = w.wake_at = 0;
    w.done_row = -1;
    w.stretch = nullptr;
    w.ring_pass = row_ring_pass;
    w.job_row = w.previous_row = w.output_row = w.mid_row = nullptr;
  }
  c.ring_running = 1;
  if (pipeline_inline()) return kStatusSuccess;
  // The check worker first: the row workers wait for its scans.
  int st = hand_out_check_scan();
  if (st != kStatusSuccess) return st;
  for (auto& w : g_workers)
    if (!hand_out(&w, kIsoparaJobReleaseFailed)) return kIsoparaJobReleaseFailed;
  return kStatusSuccess;
}

// Ends the pass early: the workers leave their pairs (woken if asleep).
void cancel_ring() {
  IsoparaCheckWorker& c = check_worker();
  if (!c.ring_running) return;
  store(c.cancel, 1);
  bool ok = wake(&c.sleeping, c.empty);
  for (auto& w : g_workers) ok = wake(&w.sleeping, w.empty) && ok;
  if (!ok) show_failure(kIsoparaReleaseFailed, "%ld", last_sync_error());
}

// Collects the workers' passes after the last pair: 28433 or the failure.
int finish_ring() {
  IsoparaCheckWorker& c = check_worker();
  if (g_passStatus != kStatusSuccess) return g_passStatus;
  if (!c.ring_running || pipeline_inline()) return kStatusSuccess;
  bool ok = true;
  for (auto& w : g_workers)
    if (w.run == 1 && !wait_job(&w)) ok = false;
  const int st = collect_check_scan();
  if (st != kStatusSuccess) return st;
  return ok ? int(kStatusSuccess) : int(kIsoparaWaitFailed);
}

}  // namespace

namespace quandor::display {

int start_plane_pair_workers() {
  g_ringSaved = false;
  g_passStatus = kStatusSuccess;
  g_pair = -1;
  check_worker().ring_running = 0;
  for (int w = 0; w < 2; ++w) {
    const int st = start_worker(&g_workers[w], w);
    if (st != kStatusSuccess) return st;
  }
  return start_check_worker();
}

void stop_plane_pair_workers() {
  cancel_ring();
  // The workers wake one another through their semaphores: every pass still
  // out is collected before any of them is closed.
  for (auto& w : g_workers)
    if (w.thread && w.busy) {
      if (!wait_semaphore(w.full)) show_failure(kIsoparaWaitFailed, "%ld", last_sync_error());
      w.busy = 0;
    }
  IsoparaCheckWorker& c = check_worker();
  if (c.thread && c.busy) {
    if (!wait_semaphore(c.full)) show_failure(kIsoparaStopWaitFailed, "%ld", last_sync_error());
    c.busy = 0;
  }
  for (auto& w : g_workers) stop_worker(&w);
  stop_check_worker();
  check_worker().ring_running = 0;
  g_pair = -1;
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
  if (g_passStatus != kStatusSuccess) return g_passStatus;
  if (!c.ring_running) {
    const int st = start_ring(rows);
    if (st != kStatusSuccess) return g_passStatus = st;
  }
  const int p = k - c.block_k0;
  g_pair = p;
  if (pipeline_inline()) {
    // One thread: the check worker's and the row workers' parts of the pair.
    scan_pair(&c, p);
    store(c.scanned, p + 1);
    for (int wi = 1; wi >= 0; --wi) {
      compute_pair_rows(&g_workers[wi], wi, p);
      publish_pair(&g_workers[wi], p);
    }
  } else if (!spin_until([&c, p] { return load(c.scanned) > p; })) {
    return failure_status();
  }
  c.rows_a = c.ring_rows[p % c.ring_planes];
  c.rows_b = c.ring_rows[(p + 1) % c.ring_planes];
  c.above_a = c.ring_above[p % c.ring_planes];
  c.above_b = c.ring_above[(p + 1) % c.ring_planes];
  c.cut_cells = c.ring_cut[p % c.ring_pairs];
  c.done_a = c.done_b = 1;
  c.plane_a = k;
  c.plane_b = k + 1;
  int n = c.first_row;
  while (n < c.last_row && !pair_drawable(c, n)) ++n;
  if (n < c.last_row) *out_first_row = n;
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
  if (!pair_drawable(c, row)) return kStatusSuccess;
  // Both planes' rows are computed in order from the pair's first row:
  // wait until rows row and row + 1 are there (a worker's failure ends the
  // pass) and show them; the workers go on with the rows after them.
  const int p = g_pair;
  if (!spin_until([p, row] { return rows_ready(g_workers[0], p, row + 1) && rows_ready(g_workers[1], p, row + 1); }))
    return failure_status();
  for (int w = 0; w < 2; ++w) {
    GridRow** ring = ring_of(rows, w);
    GridRow* plane = c.ring_grid_rows[p % c.ring_pairs][w];
    ring[0] = &plane[row];
    ring[1] = &plane[row + 1];
  }
  const int origin = c.first_column;
  *out_first_vertex = c.rows_a[row].final_first - origin;
  *out_last_vertex = c.rows_a[row].final_last - origin;
  int n = row + 1;
  while (n < last_row && !pair_drawable(c, n)) ++n;
  if (n < last_row) *in_out_next_row = n;
  return kStatusSuccess;
}

void VMswap_check_rows() {
  IsoparaCheckWorker& c = check_worker();
  const int p = g_pair;
  if (!c.ring_running || p < 0 || g_passStatus != kStatusSuccess) return;
  // The pair's slots are reused once it is drawn (and the row workers are
  // done with it): the check worker may scan a pair more; worker 0
  // rewriting whole planes waits for each pair drawn.
  store(c.drawn, p + 1);
  if (!wake_check_when_due()) {
    show_failure(kIsoparaCheckReleaseFailed, "%ld", last_sync_error());
    g_passStatus = kIsoparaCheckReleaseFailed;
  }
  if (!c.sparse && !wake(&g_workers[0].sleeping, g_workers[0].empty)) {
    show_failure(kIsoparaJobReleaseFailed, "%ld", last_sync_error());
    g_passStatus = kIsoparaJobReleaseFailed;
  }
  // Plane k + 1's results serve as plane k of the next pair.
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

void check_ring_pass(IsoparaCheckWorker* c) {
  const int free_to_wake = (c->ring_pairs + 1) / 2;
  for (int p = 0; p < c->pair_count; ++p) {
    store(c->wake_at, p - c->ring_pairs + free_to_wake);
    if (!sleep_until(&c->sleeping, c->empty, &c->failed, kIsoparaCheckWaitFailed,
                     [c, p] { return p < ring_floor() + c->ring_pairs; }))
      return;
    scan_pair(c, p);
    store(c->scanned, p + 1);
    // Worker 1 follows the scans; worker 0 follows worker 1 after its first pair.
    for (int wi = 0; wi < 2; ++wi) {
      IsoparaWorker& w = g_workers[wi];
      if ((wi == 1 || load(w.pairs_done) == 0) && !wake_from_worker(&c->failed, &w.sleeping, w.empty)) return;
    }
  }
}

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
  // After the last pair the workers' passes are collected; a pass ended
  // early is cancelled by the stop.
  if (status == kStatusSuccess && !stop) status = finish_ring();
  VMfree_isosurface_rows(&set.capture, &set.job, rows);
  return status;
}

}  // namespace quandor::display::detail
