// The face-row pipeline: one row worker computes the rows of a
// constant-index face one after the other, in a ring of five rows (seven in
// mode 8), while the drawing thread draws the strip between the two rows
// before.
#include <atomic>
#include <functional>

#include "display/structured/internal.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"

using namespace quandor::display::detail;

namespace {
IsoparaWorker g_single{};
}  // namespace

namespace quandor::display {

int start_face_row_worker() { return detail::start_worker(&g_single, -1); }

void stop_face_row_worker() {
  detail::stop_worker(&g_single);
  detail::deliver_posted();
}

}  // namespace quandor::display

int VMstart_isopara_thread() { return quandor::display::start_face_row_worker(); }

void VMstop_isopara_thread() { quandor::display::stop_face_row_worker(); }

namespace quandor::display::detail {

// Turns a ring of five (seven in mode 8) rows.
void turn_ring(GridRow** ring, bool seven) {
  GridRow* old[7];
  const int n = seven ? 7 : 5;
  for (int s = 0; s < n; ++s) old[s] = ring[s];
  if (seven) {
    const int order[7] = {3, 4, 5, 6, 2, 1, 0};
    for (int s = 0; s < 7; ++s) ring[s] = old[order[s]];
  } else {
    const int order[5] = {2, 3, 4, 1, 0};
    for (int s = 0; s < 5; ++s) ring[s] = old[order[s]];
  }
}

// Points the worker at the ring's next job: row `row_index`, with the
// previous row (when `chained`), the output row and, in mode 8, the mid row.
void assign_job(IsoparaWorker* w, GridRow** ring, bool seven, int row_index, bool chained, int first_col,
                int last_col) {
  GridRow* job = ring[seven ? 5 : 3];
  job->row_index = row_index;
  job->first_column = first_col;
  job->last_column = last_col;
  w->stretch = nullptr;
  w->job_row = job;
  w->previous_row = chained ? ring[seven ? 3 : 2] : nullptr;
  w->output_row = ring[seven ? 6 : 4];
  w->mid_row = (seven && chained) ? ring[4] : nullptr;
}

}  // namespace quandor::display::detail

void VMfree_isopara_rows(StripCapture* capture, RowJob* job, GridRow** rows) {
  (void)job;
  free_rows(capture, rows, kSingleRows);
}

int VMnext_isopara_row(int row, int last, GridRow** rows) {
  IsoparaWorker* w = &g_single;
  const bool seven = g_drawColorMode == 8;
  if (w->run == 1 && !wait_job(w)) return kIsoparaWaitFailed;
  turn_ring(rows, seven);
  GridRow* newer = rows[seven ? 2 : 1];
  assign_job(w, rows, seven, row + 1, true, newer->first_column, newer->last_column);
  if (row + 1 <= last && !hand_out(w, kIsoparaReleaseFailed)) return kIsoparaReleaseFailed;
  return kStatusSuccess;
}

namespace quandor::display::detail {

int sweep_face_rows(RowSet& set, const IndexBlock* block, int index, const std::function<bool(GridRow**)>& draw) {
  RowJob& job = set.job;
  const std::uint32_t* b = &block->i0;
  IsoparaWorker* w = &g_single;
  if (!w->thread || __atomic_load_n(&w->failed, __ATOMIC_ACQUIRE)) return kIsoparaThreadFailed;
  int triple[3] = {0, 0, 0};
  triple[job.fixed_axis] = index;
  int status = VMsetup_isopara_rows(&job, set.rows, set.pointers, block, triple, kSingleRows);
  const bool seven = g_drawColorMode == 8;
  GridRow** rows = set.pointers;
  const int first = int(b[2 * job.advance_axis]), last = int(b[2 * job.advance_axis + 1]);
  const int lo = int(b[2 * job.row_axis]), hi = int(b[2 * job.row_axis + 1]);
  if (status == kStatusSuccess) {
    // First row, alone; then the second with the first as previous row.
    GridRow* job0 = rows[seven ? 3 : 2];
    job0->row_index = first;
    job0->first_column = lo, job0->last_column = hi;
    w->job_row = job0;
    w->previous_row = w->output_row = w->mid_row = nullptr;
    if (!hand_out(w, kIsoparaJobReleaseFailed)) {
      status = kIsoparaJobReleaseFailed;
    } else if (!wait_job(w)) {
      status = kIsoparaWaitFailed;
    } else if (first < last) {
      GridRow* job1 = rows[seven ? 5 : 3];
      job1->row_index = first + 1;
      job1->first_column = lo, job1->last_column = hi;
      w->job_row = job1;
      w->previous_row = job0;
      w->output_row = rows[seven ? 6 : 4];
      w->mid_row = seven ? rows[4] : nullptr;
      if (!hand_out(w, kIsoparaJobReleaseFailed)) status = kIsoparaJobReleaseFailed;
    }
  }
  if (status == kStatusSuccess) {
    for (int r = first + 1; r <= last; ++r) {
      const int st = VMnext_isopara_row(r, last, rows);
      if (st != kStatusSuccess) {
        status = st;  // the pass ends: no row may be read that is being written
        break;
      }
      if (g_abortRequested.load()) {
        if (r != last) wait_job(w);
        break;
      }
      if (!draw(rows)) break;
    }
  }
  if (w->busy) wait_job(w);
  VMfree_isopara_rows(&set.capture, &job, rows);
  deliver_posted();
  return status;
}

}  // namespace quandor::display::detail