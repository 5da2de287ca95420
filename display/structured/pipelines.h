// The two ways rows travel from the row workers to the drawing thread.
//
// The face-row pipeline (one row worker): the rows of a constant-index face,
// one after the other along the advance axis. The worker computes row
// r + 1 while the drawing thread draws the strip between rows r - 1 and r;
// the rows turn in a ring of five (seven in colouring mode 8). Used by
// VMdraw_isopara (block faces, slices), VMdraw_band_face and
// VMdraw_envelope_face.
//
// The plane-pair pipeline (two row workers and a check worker): the cells
// between planes k and k + 1. The check worker scans the planes for nodes
// above the threshold; worker 0 computes the rows of plane k, worker 1
// those of plane k + 1. All three get the pass at once and run up to a few
// plane pairs ahead of the drawing over a ring of plane arrays, sleeping
// only when the ring is full or the worker before them has nothing new,
// while the drawing thread draws each row pair as soon as its rows are
// there. Used by VMdraw_isosurface, VMdraw_plane_slice and VMdraw_envelope.
//
// The descriptive names are what the folder's code calls; the VM entries
// below are the same routines under their established names.
#pragma once

#include "display/structured/rows.h"

namespace quandor::display {

// ---- the face-row pipeline ----------------------------------------------------

// Starts the single row worker: 28433, 28506 (a semaphore) or 28505 (the
// thread), shown.
int start_face_row_worker();
// Stops it (also when it did not start) and shows what it posted.
void stop_face_row_worker();

// ---- the plane-pair pipeline --------------------------------------------------

// Starts the two row workers and the check worker: 28433, 28506 or 28505, shown.
int start_plane_pair_workers();
// Stops them, frees the check worker's arrays and shows what they posted.
void stop_plane_pair_workers();

}  // namespace quandor::display

// ---- the face-row pipeline under its entry names ---------------------------------

// start_face_row_worker.
int VMstart_isopara_thread();
// stop_face_row_worker.
void VMstop_isopara_thread();
// Waits for row `row`, turns the ring and hands out row + 1 when it is at
// most `last`. 28433, or a synchronisation failure (shown; the pass ends).
int VMnext_isopara_row(int row, int last, GridRow** rows);
// Ends an open strip, frees the capture arrays and the rows' vertices.
void VMfree_isopara_rows(StripCapture* capture, RowJob* job, GridRow** rows);

// ---- the plane-pair pipeline under its entry names -------------------------------

// start_plane_pair_workers.
int VMstart_isopara_threads();
// stop_plane_pair_workers.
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
// Stops the plane-pair workers and frees the rows.
void VMfree_isosurface_rows(StripCapture* capture, RowJob* job, GridRow** rows);

// ---- test hooks ------------------------------------------------------------------

namespace quandor::display::testing {
// Makes the nth semaphore wait or release from now fail (0 disarms).
void fail_sync_after(int n);
// Makes the next thread start fail.
void fail_next_thread_start(int count = 1);
// Turns the check worker's row skipping off (every row and column computed).
void set_row_skipping(bool on);
// Lets the drawing thread compute the plane-pair pipeline's rows and scan
// its planes itself instead of handing them to the two row workers and the
// check worker (one thread, for comparisons).
void set_pipeline_rows_inline(bool on);
// The processors the plane-pair pipeline plans for (0: those the process
// may run on); on two or fewer the drawing thread computes the rows.
void set_worker_processors(int count);
}  // namespace quandor::display::testing
