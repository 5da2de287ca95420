// The check worker of the plane-pair pipeline: per plane pair it scans
// both planes for nodes above the threshold and gives, for every row pair
// (j, j + 1), the columns in which a cell of the pair is cut (corners on
// both sides, widened by one node); rows whose pairs have none are skipped.
//
// While rows are skipped, the check worker keeps one bit per node (above
// the threshold or not) and per cell (cut or not), 64 columns to a word, so
// that a plane is classified in a few instructions per node and uncut runs
// of cells along the rows cost nothing, as flying edges trims its rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/memory.h"
#include "platform/sys/process.h"

namespace fail = quandor::sys::fail;
using namespace quandor::display::detail;

namespace {

IsoparaCheckWorker g_check{};

// The vertices of the two planes' rows outlive the pass that used them, up
// to kKeptPlaneBytes, for the next pass to use again: a block this large is
// mapped afresh on every allocation, and the first touch of each of its
// pages costs more than computing the vertices on it. Every vertex is
// written before it is read, so the block is not cleared.
constexpr std::size_t kKeptPlaneBytes = std::size_t(32) << 20;
// What the plane arrays of the pipeline's ring may take (more pairs ahead
// while they fit, up to kRingPairs).
constexpr std::size_t kRingBytes = std::size_t(32) << 20;
NodeVertex* g_planeBlock = nullptr;
std::size_t g_planeBlockCount = 0;

void free_plane_block() {
  quandor::sys::free_large_block(g_planeBlock);
  g_planeBlock = nullptr;
  g_planeBlockCount = 0;
}

// The block is offered for huge pages: the cells read the vertices of cut
// edges scattered over both planes, and with small pages nearly every one
// of them costs a miss of the address translation caches.
NodeVertex* plane_block(std::size_t count) {
  if (count <= g_planeBlockCount) return g_planeBlock;
  free_plane_block();
  if (fail::alloc_fails()) return nullptr;
  g_planeBlock = static_cast<NodeVertex*>(quandor::sys::allocate_large_block(count * sizeof(NodeVertex)));
  if (g_planeBlock) g_planeBlockCount = count;
  return g_planeBlock;
}

// How many rows ahead the plane scan asks for a row's values.
constexpr int kScanAhead = 3;

// The largest float not above t: for every float v, v > float_below(t)
// exactly when double(v) > t (NaN stays NaN, so both are false).
float float_below(double t) {
  float f = static_cast<float>(t);
  if (!std::isnan(t) && double(f) > t) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

// Bits of v[0..n-1] > t, 64 to a word, in out[0 .. (n + 63) / 64 - 1]
// (the bits past n zero).
void classify_floats(const float* v, int n, float t, std::uint64_t* out) {
  int x = 0;
#if defined(__SSE2__)
  const __m128 tv = _mm_set1_ps(t);
  // Sixteen comparisons packed into one byte mask each step: the all-ones
  // and all-zeros lanes keep their sign through the saturating packs.
  auto sixteen = [&](const float* p) {
    const __m128i ab = _mm_packs_epi32(_mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(p), tv)),
                                       _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(p + 4), tv)));
    const __m128i cd = _mm_packs_epi32(_mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(p + 8), tv)),
                                       _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(p + 12), tv)));
    return std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_packs_epi16(ab, cd))));
  };
  for (; x + 64 <= n; x += 64)
    *out++ = sixteen(v + x) | sixteen(v + x + 16) << 16 | sixteen(v + x + 32) << 32 | sixteen(v + x + 48) << 48;
#endif
  for (; x < n; x += 64) {
    const int e = std::min(n - x, 64);
    std::uint64_t m = 0;
    for (int b = 0; b < e; ++b) m |= std::uint64_t(v[x + b] > t) << b;
    *out++ = m;
  }
}

void check_body(void* arg) { VMisopara_check_thread(static_cast<IsoparaCheckWorker*>(arg)); }

float scan_value(const IsoparaCheckWorker* c, int i, int j, int k) {
  const StructuredGrid* g = c->grid;
  const std::size_t node = std::size_t(i) + std::size_t(g->dims[0]) * (std::size_t(j) + std::size_t(g->dims[1]) * k);
  switch (c->scan_mode) {
    case kScanPlane: {
      double p[3];
      for (int a = 0; a < 3; ++a) p[a] = VMgrid_coordinate(g, a, std::uint64_t(k), std::uint64_t(j), std::uint64_t(i));
      return static_cast<float>(c->plane[0] * float(p[0]) + c->plane[1] * float(p[1]) + c->plane[2] * float(p[2]) +
                                c->plane[3]);
    }
    case kScanEnvelope: {
      const double v = c->envelope_field->get_value(c->envelope_field, node);
      return std::abs(c->envelope_value - v) < c->envelope_tolerance ? 1.0f : 0.0f;
    }
    default:
      return static_cast<float>(c->scan_field->get_value(c->scan_field, node));
  }
}

// Scans one plane: each row's nodes above the threshold (their count and
// their range widened by one column inside the block), and which node is
// above; returns whether any is.
bool scan_plane(IsoparaCheckWorker* c, CheckRow* rows, std::uint64_t* above, int k, int* low, int* high) {
  bool any = false;
  *low = c->last_row + 1;
  *high = c->first_row - 1;
  const int width = c->last_column - c->first_column + 1;
  const int words = c->row_words;
  const int data_words = (width + 63) >> 6;
  const std::uint64_t last_full = (width & 63) ? (std::uint64_t(1) << (width & 63)) - 1 : ~std::uint64_t(0);
  // Plain float storage is read in place (the value the accessor gives).
  const bool field_scan = c->scan_mode != kScanPlane && c->scan_mode != kScanEnvelope;
  const float* floats = field_scan ? plain_floats(c->scan_field) : nullptr;
  const StructuredGrid* g = c->grid;
  for (int j = c->first_row; j <= c->last_row; ++j) {
    CheckRow& r = rows[j];
    std::uint64_t* bits = bit_row(above, *c, j);
    if (floats) {
      // Every word of the row's bits is written, and the one past them.
      const float* row_values = floats + std::size_t(g->dims[0]) * (std::size_t(j) + std::size_t(g->dims[1]) * k);
      if (j + kScanAhead <= c->last_row) {
        // The values of a row a few rows on are asked for now: the plane
        // is read at the memory's pace while the rows before it are classified.
        const char* ahead =
            reinterpret_cast<const char*>(row_values + c->first_column + std::size_t(kScanAhead) * g->dims[0]);
        for (int b = 0; b < width * int(sizeof(float)); b += 64) __builtin_prefetch(ahead + b);
      }
      classify_floats(row_values + c->first_column, width, c->threshold_float, bits);
      bits[words - 1] = 0;
    } else {
      std::memset(bits, 0, std::size_t(words) * sizeof *bits);
      for (int i = c->first_column; i <= c->last_column; ++i) {
        // Computed as the row worker computes it, so both agree on every node.
        if (double(scan_value(c, i, j, k)) > c->threshold_exact) {
          const int x = i - c->first_column;
          bits[x >> 6] |= std::uint64_t(1) << (x & 63);
        }
      }
    }
    // None, some or all of the row's nodes above: only that is needed, and
    // words and-ed and or-ed together cost less than counting their bits.
    std::uint64_t any_bits = 0, all_bits = ~std::uint64_t(0);
    for (int w = 0; w + 1 < data_words; ++w) any_bits |= bits[w], all_bits &= bits[w];
    any_bits |= bits[data_words - 1];
    all_bits &= bits[data_words - 1] | ~last_full;  // past the row's end: not asked
    int lo = -1, hi = -1;
    if (any_bits) {
      int w = 0;
      while (!bits[w]) ++w;
      lo = (w << 6) + __builtin_ctzll(bits[w]);
      w = data_words - 1;
      while (!bits[w]) --w;
      hi = (w << 6) + 63 - __builtin_clzll(bits[w]);
    }
    const bool all = all_bits == ~std::uint64_t(0);
    r.count = lo < 0 ? 0 : (all ? width : 1);
    if (lo >= 0) {
      lo += c->first_column;
      hi += c->first_column;
      r.first = lo > c->first_column ? lo - 1 : lo;
      r.last = hi < c->last_column ? hi + 1 : hi;
      any = true;
      *low = std::min(*low, j);
      *high = std::max(*high, j);
    } else {
      r.first = c->last_column + 1;
      r.last = c->first_column - 1;
    }
    r.merged_first = r.first;
    r.merged_last = r.last;
  }
  return any;
}

// The final range of every row pair (j, j + 1): the columns of the cells
// between the two rows of both planes whose corners are not all on one side
// of the threshold (cells with every corner above, or none, draw nothing),
// and those cells as a bit row. Narrower than the union of the rows'
// ranges, with the same picture; 64 cells a step, so that runs of uncut
// cells along the rows cost next to nothing.
void merge_final(IsoparaCheckWorker* c, CheckRow* rows_a, CheckRow* rows_b, std::uint64_t* above_a,
                 std::uint64_t* above_b, std::uint64_t* cut_cells) {
  const bool skip = row_skipping();
  const int width = c->last_column - c->first_column + 1;
  const int words = c->row_words;
  const int cells = width - 1;  // cell x lies between columns x and x + 1
  const int cell_words = (cells + 63) >> 6;
  const std::uint64_t tail = (cells & 63) ? (std::uint64_t(1) << (cells & 63)) - 1 : ~std::uint64_t(0);
  for (int j = c->first_row; j <= c->last_row; ++j) {
    CheckRow& a = rows_a[j];
    CheckRow& b = rows_b[j];
    // The cut cells of a pair that draws nothing are never read.
    std::uint64_t* cut = bit_row(cut_cells, *c, j);
    int lo = c->last_column + 1, hi = c->first_column - 1;
    if (j < c->last_row) {
      const int above = a.count + b.count + rows_a[j + 1].count + rows_b[j + 1].count;
      if (!skip) {
        lo = c->first_column, hi = c->last_column;
      } else if (above > 0 && above < 4 * width) {
        const std::uint64_t* p0 = bit_row(above_a, *c, j);
        const std::uint64_t* p1 = bit_row(above_a, *c, j + 1);
        const std::uint64_t* p2 = bit_row(above_b, *c, j);
        const std::uint64_t* p3 = bit_row(above_b, *c, j + 1);
        // Per node: any of the four rows above (o), all four above (n); a
        // cell is cut when its two columns have one above and not all.
        std::uint64_t o = p0[0] | p1[0] | p2[0] | p3[0];
        std::uint64_t n = p0[0] & p1[0] & p2[0] & p3[0];
        int first_cell = -1, last_cell = -1;
        for (int w = 0; w < cell_words; ++w) {
          const std::uint64_t on = p0[w + 1] | p1[w + 1] | p2[w + 1] | p3[w + 1];
          const std::uint64_t nn = p0[w + 1] & p1[w + 1] & p2[w + 1] & p3[w + 1];
          std::uint64_t m = (o | (o >> 1) | (on << 63)) & ~(n & ((n >> 1) | (nn << 63)));
          if (w == cell_words - 1) m &= tail;
          cut[w] = m;
          if (m) {
            if (first_cell < 0) first_cell = (w << 6) + __builtin_ctzll(m);
            last_cell = (w << 6) + 63 - __builtin_clzll(m);
          }
          o = on;
          n = nn;
        }
        for (int w = cell_words; w < words; ++w) cut[w] = 0;
        if (first_cell >= 0) lo = c->first_column + first_cell, hi = c->first_column + last_cell + 1;
      }
    }
    const bool valid = lo < hi;
    a.final_first = b.final_first = valid ? lo : c->last_column + 1;
    a.final_last = b.final_last = valid ? hi : c->first_column - 1;
    a.merged_first = b.merged_first = a.final_first;
    a.merged_last = b.merged_last = a.final_last;
  }
}

}  // namespace

namespace quandor::display::detail {

IsoparaCheckWorker& check_worker() { return g_check; }

void free_plane_arrays(IsoparaCheckWorker& c) {
  for (int s = 0; s < kRingPlanes; ++s) {
    std::free(c.ring_rows[s]);
    std::free(c.ring_above[s]);
    std::free(c.ring_known[s]);
    std::free(c.ring_todo[s]);
    c.ring_rows[s] = nullptr;
    c.ring_above[s] = c.ring_known[s] = c.ring_todo[s] = nullptr;
    c.ring_vertices[s] = nullptr;
  }
  for (int q = 0; q < kRingPairs; ++q) {
    std::free(c.ring_cut[q]);
    c.ring_cut[q] = nullptr;
    for (int w = 0; w < 2; ++w) {
      std::free(c.ring_grid_rows[q][w]);
      c.ring_grid_rows[q][w] = nullptr;
    }
  }
  c.rows_a = c.rows_b = nullptr;
  c.above_a = c.above_b = c.cut_cells = nullptr;
  c.ring_pairs = c.ring_planes = c.pair_count = 0;
  if (g_planeBlockCount * sizeof(NodeVertex) > kKeptPlaneBytes) free_plane_block();
}

// Frees every row and bit array of the check worker and clears the pointers.
static void free_check_arrays(IsoparaCheckWorker& c) { free_plane_arrays(c); }

// The check worker's work for pair p of the pass: plane p + 1 (and plane p
// for the first pair) scanned into their plane slots, the final ranges and
// cut cells of the pair's row pairs into plane slot p and pair slot p.
void scan_pair(IsoparaCheckWorker* c, int p) {
  const int sa = p % c->ring_planes, sb = (p + 1) % c->ring_planes;
  int low = 0, high = 0;
  if (p == 0) scan_plane(c, c->ring_rows[sa], c->ring_above[sa], c->block_k0, &low, &high);
  scan_plane(c, c->ring_rows[sb], c->ring_above[sb], c->block_k0 + p + 1, &low, &high);
  merge_final(c, c->ring_rows[sa], c->ring_rows[sb], c->ring_above[sa], c->ring_above[sb],
              c->ring_cut[p % c->ring_pairs]);
}

PairBits pair_bits(int row) {
  IsoparaCheckWorker& c = g_check;
  if (!c.sparse || !c.cut_cells || row < c.first_row || row >= c.last_row) return PairBits{};
  return {bit_row(c.cut_cells, c, row),
          {bit_row(c.above_a, c, row), bit_row(c.above_a, c, row + 1), bit_row(c.above_b, c, row),
           bit_row(c.above_b, c, row + 1)}};
}

// Fills the check worker's record for a pass (called by the row setup).
bool setup_check_rows(const RowJob* job, const IndexBlock* block) {
  IsoparaCheckWorker& c = g_check;
  free_check_arrays(c);
  const std::uint32_t* b = &block->i0;
  c.first_column = int(b[2 * job->row_axis]);
  c.last_column = int(b[2 * job->row_axis + 1]);
  c.first_row = int(b[2 * job->advance_axis]);
  c.last_row = int(b[2 * job->advance_axis + 1]);
  c.block_k0 = int(b[2 * job->fixed_axis]);
  c.block_k1 = int(b[2 * job->fixed_axis + 1]);
  c.scan_mode = job->scan_mode;
  c.threshold = job->scan_mode == kScanPlane ? 0.0f : (job->scan_mode == kScanEnvelope ? 0.5f : float(job->threshold));
  c.threshold_exact = job->scan_mode == kScanFieldGradient || job->scan_mode == kScanField ? job->threshold
                                                                                          : double(c.threshold);
  c.envelope_value = job->envelope_value;
  c.envelope_tolerance = job->envelope_tolerance;
  std::copy(job->plane, job->plane + 4, c.plane);
  c.grid = job->grid;
  c.scan_field = job->scan_field;
  c.envelope_field = job->envelope_field;
  c.done_a = c.done_b = 0;
  c.found_a = c.found_b = 0;
  c.threshold_float = float_below(c.threshold_exact);
  c.sparse = row_skipping() ? 1 : 0;
  c.edge_ends = job->edge_ends;
  c.corner_colors = g_drawColorMode == 7 || g_drawColorMode == 8;
  c.row_count = c.last_row + 1;
  // One word more than the row's bits, so that a cell's right column is
  // always read from a word that exists.
  c.row_words = (c.last_column - c.first_column + 1 + 63) / 64 + 1;
  const std::size_t words = std::size_t(c.last_row - c.first_row + 1) * std::size_t(c.row_words);
  c.plane_stride = job->vertex_count;
  const std::size_t plane_vertices = std::size_t(c.row_count) * std::size_t(c.plane_stride);
  // As many pairs ahead as the ring's plane arrays allow within
  // kRingBytes (at least one pair ahead), and no more than the pass has.
  c.pair_count = std::max(c.block_k1 - c.block_k0, 0);
  const std::size_t plane_bytes = std::max<std::size_t>(plane_vertices * sizeof(NodeVertex), 1);
  const int fit = int(std::min<std::size_t>(kRingBytes / plane_bytes, kRingPlanes)) - 1;
  c.ring_pairs = std::clamp(std::min(fit, c.pair_count), 1, kRingPairs);
  // One thread computes each pair as it draws it: nobody runs ahead, and a
  // ring of one pair keeps its arrays in the processor's caches.
  if (pipeline_inline()) c.ring_pairs = 1;
  c.ring_planes = c.ring_pairs + 1;
  NodeVertex* const vertices = plane_block(std::size_t(c.ring_planes) * plane_vertices);
  bool ok = vertices != nullptr;
  for (int s = 0; s < c.ring_planes && ok; ++s) {
    c.ring_rows[s] = static_cast<CheckRow*>(fail::calloc(std::size_t(c.row_count), sizeof(CheckRow)));
    c.ring_above[s] = static_cast<std::uint64_t*>(fail::calloc(words, sizeof(std::uint64_t)));
    c.ring_known[s] = static_cast<std::uint64_t*>(fail::calloc(words, sizeof(std::uint64_t)));
    c.ring_todo[s] = static_cast<std::uint64_t*>(fail::calloc(words, sizeof(std::uint64_t)));
    c.ring_vertices[s] = vertices + std::size_t(s) * plane_vertices;
    ok = c.ring_rows[s] && c.ring_above[s] && c.ring_known[s] && c.ring_todo[s];
  }
  for (int q = 0; q < c.ring_pairs && ok; ++q) {
    c.ring_cut[q] = static_cast<std::uint64_t*>(fail::calloc(words, sizeof(std::uint64_t)));
    for (int w = 0; w < 2; ++w)
      c.ring_grid_rows[q][w] = static_cast<GridRow*>(fail::calloc(std::size_t(c.row_count), sizeof(GridRow)));
    ok = c.ring_cut[q] && c.ring_grid_rows[q][0] && c.ring_grid_rows[q][1];
  }
  c.rows_a = c.ring_rows[0];
  c.rows_b = c.ring_rows[1 % c.ring_planes];
  c.above_a = c.ring_above[0];
  c.above_b = c.ring_above[1 % c.ring_planes];
  c.cut_cells = c.ring_cut[0];
  return ok;
}

int start_check_worker() {
  IsoparaCheckWorker& c = g_check;
  c.run = 1;
  c.busy = c.resume = c.done_a = c.done_b = 0;
  c.failed = 0;
  c.thread = c.empty = c.full = c.complete = nullptr;
  const long pid = long(quandor::sys::current_process_id());
  std::snprintf(c.empty_name, sizeof c.empty_name, "VMisopara_empty_check_buffer%ld_%ld", 2L, pid);
  std::snprintf(c.full_name, sizeof c.full_name, "VMisopara_full_check_buffer%ld_%ld", 2L, pid);
  std::snprintf(c.complete_name, sizeof c.complete_name, "VMisopara_check_thread_complete%ld_%ld", 2L, pid);
  if (!create_semaphore(&c.empty, c.empty_name) || !create_semaphore(&c.full, c.full_name) ||
      !create_semaphore(&c.complete, c.complete_name)) {
    show_failure(kIsoparaSemaphoreFailed, nullptr, 0);
    return kIsoparaSemaphoreFailed;
  }
  if (!start_thread(&c.thread, check_body, &c)) {
    show_failure(kIsoparaThreadFailed, nullptr, 0);
    return kIsoparaThreadFailed;
  }
  return kStatusSuccess;
  return kStatusSuccess;
}

void stop_check_worker() {
  IsoparaCheckWorker& c = g_check;
  if (c.thread) {
    const bool failed = __atomic_load_n(&c.failed, __ATOMIC_ACQUIRE) != 0;
    if (c.busy && !wait_semaphore(c.full)) show_failure(kIsoparaStopWaitFailed, "%ld", last_sync_error());
    c.busy = 0;
    c.run = 0;
    bool released = false;
    for (int attempt = 0; attempt < 3 && !released; ++attempt) released = release_semaphore(c.empty);
    if (!released && !failed) show_failure(kIsoparaReleaseFailed, "%ld", last_sync_error());
    // A check worker that ended on a failure of its own released both, and
    // the drawing thread took the full one when it met the failure: only
    // the complete one is left to wait for.
    if ((!failed && !wait_semaphore(c.full)) || !wait_semaphore(c.complete))
      show_failure(kIsoparaStopWaitFailed, "%ld", last_sync_error());
    join_thread(&c.thread);
  }
  close_semaphore(&c.empty);
  close_semaphore(&c.full);
  close_semaphore(&c.complete);
  free_check_arrays(c);
}

int hand_out_check_scan() {
  IsoparaCheckWorker& c = g_check;
  c.busy = 1;
  if (!release_semaphore(c.empty)) {
    c.busy = 0;
    show_failure(kIsoparaCheckReleaseFailed, "%ld", last_sync_error());
    return kIsoparaCheckReleaseFailed;
  }
  return kStatusSuccess;
}

int collect_check_scan() {
  IsoparaCheckWorker& c = g_check;
  if (c.busy) {
    if (!wait_semaphore(c.full)) {
      // The scan may still run: busy stays set for the stop routine.
      __atomic_store_n(&c.failed, 1, __ATOMIC_RELEASE);
      show_failure(kIsoparaCheckWaitFailed, "%ld", last_sync_error());
      return kIsoparaCheckWaitFailed;
    }
    c.busy = 0;
  }
  return __atomic_load_n(&c.failed, __ATOMIC_ACQUIRE) ? int(kIsoparaCheckWaitFailed) : int(kStatusSuccess);
}

}  // namespace quandor::display::detail

void VMisopara_check_thread(IsoparaCheckWorker* c) {
  quandor::display::detail::no_spin();
  for (;;) {
    if (!wait_semaphore(c->empty)) {
      __atomic_store_n(&c->failed, 1, __ATOMIC_RELEASE);
      post_failure(kIsoparaCheckWaitFailed, "%ld", last_sync_error());
      release_semaphore(c->full);
      release_semaphore(c->complete);
      return;
    }
    if (!c->run) {
      release_semaphore(c->full);
      release_semaphore(c->complete);
      return;
    }
    check_ring_pass(c);
    if (!release_semaphore(c->full)) {
      // The drawing thread waits for the scan: mark the pass failed and try
      // once more, so that it wakes and ends the pass.
      __atomic_store_n(&c->failed, 1, __ATOMIC_RELEASE);
      post_failure(kIsoparaReleaseFailed, "%ld", last_sync_error());
      release_semaphore(c->full);
    }
  }
}
