// Helpers shared by the structured-grid drawing routines (not for callers
// outside display/structured).
#pragma once

#include <cstdint>
#include <functional>

#include "display/structured/isopara.h"
#include "model/field.h"

namespace quandor::display::detail {

// Semaphore and thread wrappers over platform/sys: false / kWaitFailed on
// failure, with the error code kept for the message.
bool create_semaphore(void** out, const char* name);
void close_semaphore(void** sem);
bool wait_semaphore(void* sem);
bool release_semaphore(void* sem);
long last_sync_error();
bool start_thread(void** out, void (*body)(void*), void* arg);
void join_thread(void** thread);

// Shows a status on the main thread (message box, argument "%ld").
void show_failure(int code, const char* format, long error);
// Posts the same from a worker thread; the main thread shows it when the
// pass ends.
void post_failure(int code, const char* format, long error);
// Runs what workers posted (main thread).
void deliver_posted();

bool capturing();
bool row_skipping();

// The values of a field stored as plain 32-bit floats, read in place
// (model/field.h); null for every other storage.
inline const float* plain_floats(const Field* f) { return VMfield_plain_floats(f); }

// Computes one row job (the worker's body, also usable on the calling thread).
void compute_row(GridRow* job, GridRow* previous, GridRow* output, GridRow* mid);
// The cut cells of row pair (row, row + 1) of the current plane pair, by
// vertex index, when the isosurface rows hold only the corners of cut
// cells (cells not flagged must be skipped); null when every vertex of the
// range was computed.
const std::uint8_t* pair_cut_cells(int row);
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

// Flat normals of a primitive (triangle or strip) from its geometry;
// triangles whose vertices collapse onto one corner are left out.
void flat_normals(NodeVertex* const* v, int n, bool strip, const CornerMark* marks, const int* slot_list,
                  int mark_count);

// The rows of one pass, in the order the rings use them.
struct RowSet {
  RowJob job{};
  GridRow rows[kPipelineRows]{};
  GridRow* pointers[kPipelineRows + 3]{};
  StripCapture capture{};
};

// Sweeps the single worker over the block's advance range at `index` on the
// job's fixed axis, calling draw(rows) for each pair of consecutive rows
// (rows[0] older, rows[1] newer; mode 8: rows[0], mid rows[1], newer
// rows[2]); draw returns false to stop. Frees the rows. Status of the setup
// or of a synchronisation failure (which ends the sweep), else 28433.
int sweep_single(RowSet& set, const IndexBlock* block, int index, const std::function<bool(GridRow**)>& draw);
// The same over the two-worker pipeline (rows along i, planes along k):
// draw(rows, first, last) for each row pair, cells first..last - 1; rows[0],
// rows[1] plane k and rows[7], rows[8] plane k + 1. Starts and stops the
// workers. Status of the start or setup, or of a synchronisation failure.
int sweep_pipeline(RowSet& set, const IndexBlock* block, const std::function<bool(GridRow**, int, int)>& draw);
void draw_band_cell(NodeVertex slot[12], double low, double high, bool values, bool symbolic, ClassCursor* cursor,
                    StripCapture* capture, const float* cell_color);
bool structured_args(const StructuredGrid* grid, const IndexBlock* block);

}  // namespace quandor::display::detail
