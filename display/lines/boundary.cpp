// The boundary display's wire frame: every grid line of the block's six
// faces, computed line by line by one worker thread while the calling
// thread draws the previous line.
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "display/lines/grid_lines.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/process.h"
#include "platform/sys/semaphore.h"
#include "platform/sys/thread.h"
#include "shading/shader.h"

namespace {

// A band whose red lies below this is left out of the drawing: -1 hides it, while 0 or a slightly
// negative -0.001 does not.
constexpr float kHiddenRed = -0.005f;

// Shared state of one drawing. The worker writes only the job row, the
// caller reads only the drawing row; rows change hands through the
// semaphores.
BoundaryRow g_rows[2];
// Both pointers are swapped only in VMnext_boundary_row, after the worker has handed back its row
// and before it is given another.
BoundaryRow* g_jobRow = nullptr;
BoundaryRow* g_drawRow = nullptr;
// 1 while the worker is to take jobs. At 0, the worker's next wake on g_empty means leave instead
// of fill.
std::atomic<int> g_run{0};
// g_empty tells the worker that a row is ready to fill, g_full tells the caller that it is filled,
// and g_complete says that the worker has left its loop.
quandor::sys::Semaphore g_empty, g_full, g_complete;
LineCapture g_capture{nullptr, nullptr, 0, 0};
// Copied once per drawing, so that the worker and the caller use the same mode throughout.
int g_mode = 0;
std::atomic<int> g_failNextStart{0};

bool capturing() { return g_graphicsCaching == 1 || ExportCaptureMode == 1; }

// Negative classes lie below the first level. Classes 0 to nlevels - 1 are shifted by one in
// `help`, and anything higher is above the last level. With 5 levels, class 4 reads help[5] and
// class 5 reads above_color.
const float* band_color(int cls) {
  const Shader* sh = g_drawShader;
  if (cls < 0) return sh->below_color;
  if (cls < sh->nlevels) return sh->help[cls + 1].start_color;
  return sh->above_color;
}
// Without a shader, as is allowed in mode 1, nothing counts as hidden.
bool band_hidden(int cls) { return g_drawShader && band_color(cls)[0] < kHiddenRed; }

// Line strips with capture.
void begin_strip() {
  glBegin(GL_LINE_STRIP);
  g_capture.count = 0;
}
void strip_vertex(const float* p, const float* rgba, bool colors) {
  if (colors) glColor4fv(rgba);
  glVertex3fv(p);
  // The capture follows the GL strip vertex by vertex. A null colour is stored as zeros, and
  // end_strip then passes 0 for its colour flag.
  if (capturing() && g_capture.positions) {
    if (rgba)
      VMadd_line_vertex(p, rgba[0], rgba[1], rgba[2], rgba[3], &g_capture);
    else
      VMadd_line_vertex(p, 0, 0, 0, 0, &g_capture);
  }
}
void end_strip(bool colors) {
  glEnd();
  // A strip of one vertex makes no line, so strips may be opened and closed freely around cuts
  // without capturing empty pieces.
  if (capturing() && g_capture.positions && g_capture.count >= 2) VMcapture_lines(&g_capture, colors ? 1 : 0);
  g_capture.count = 0;
}

// Runs on the worker thread. The job range varies in one index only, so the three loops visit the
// nodes of one grid line in order.
void fill_row(BoundaryRow* row) {
  const StructuredGrid* g = row->grid;
  const Field* f = row->field;
  ClassCursor cursor{};
  VMinit_class_cursor(&cursor, row->alpha);
  // Mode 8 leaves every second slot free for a midpoint: node 3 goes to slot 6, and slot 5 is for
  // the midpoint between nodes 2 and 3.
  const int step = g_mode == 8 ? 2 : 1;
  int count = 0;
  for (int k = row->k0; k <= row->k1; ++k)
    for (int j = row->j0; j <= row->j1; ++j)
      for (int i = row->i0; i <= row->i1; ++i) {
        NodeVertex* v = row->vertices + step * count;
        ++count;
        for (int a = 0; a < 3; ++a)
          v->position[a] = VMgrid_coordinate(g, a, unsigned(k), unsigned(j), unsigned(i));
        v->grid_index[0] = float(i);
        v->grid_index[1] = float(j);
        v->grid_index[2] = float(k);
        // Field values are stored with i fastest, then j, then k. With dims 10 by 5, node (3, 2,
        // 1) is value 3 + 10 * (2 + 5 * 1) = 73.
        if (row->value_colors && f)
          v->field_value = static_cast<float>(f->get_value(f, std::size_t(i) + std::size_t(row->dim0) * (std::size_t(j) + std::size_t(row->dim1) * std::size_t(k))));
        if (row->color_flag) VMcolor_vertex(&cursor, v, v->field_value);
      }
  // Counts nodes, not slots; in mode 8 the row holds 2 * count - 1 vertices.
  row->count = count;
  if (g_mode == 8 && count > 0) {
    for (int m = 0; m + 1 < count; ++m) {
      // The midpoint is a copy of the node before it with only the position averaged, so it keeps
      // that node's colour and the change of colour falls in the second half of the segment.
      NodeVertex* mid = row->vertices + 2 * m + 1;
      const NodeVertex* a = row->vertices + 2 * m;
      const NodeVertex* b = row->vertices + 2 * m + 2;
      *mid = *a;
      for (int c = 0; c < 3; ++c) mid->position[c] = 0.5f * (a->position[c] + b->position[c]);
    }
  }
}

}  // namespace

namespace quandor::display::testing {
void fail_next_boundary_start() { g_failNextStart.store(1); }
}  // namespace quandor::display::testing

void VMboundary_thread() {
  for (;;) {
    // Nothing in the job row may be touched before this wait returns, since the caller is still
    // setting its range until then.
    g_empty.wait();
    if (g_run.load(std::memory_order_acquire) == 0) {
      // On leaving, g_full is released as well, so that a caller waiting for a row is not left
      // blocked.
      g_full.release();
      g_complete.release();
      return;
    }
    fill_row(g_jobRow);
    g_full.release();
  }
}

void VMnext_boundary_row(int i0, int i1, int j0, int j1, int k0, int k1, int step, int last_step) {
  if (g_run.load() == 1 && step > 0) g_full.wait();
  std::swap(g_jobRow, g_drawRow);
  BoundaryRow* r = g_jobRow;
  r->i0 = i0, r->i1 = i1, r->j0 = j0, r->j1 = j1, r->k0 = k0, r->k1 = k1;
  r->count = 0;
  // The range must be complete before this release, because the worker may start filling at once.
  if (step <= last_step) g_empty.release();
}

// Draws the segment from `index` to `index + 1` when its ends differ in class or lie in a hidden
// band. It closes the caller's open strip and leaves a new one open, so the caller's begin and end
// calls still pair up.
void VMboundary_class_segment(BoundaryRow* row, int index) {
  const bool colors = row->color_flag != 0;
  end_strip(colors);
  NodeVertex* A = row->vertices + index;
  NodeVertex* B = row->vertices + index + 1;
  NodeVertex* lo = A;
  NodeVertex* hi = B;
  // Cutting goes from the lower class upwards whatever the direction of the line. From class 3
  // down to class 1, the pieces are B to level 2 in band 1, level 2 to level 3 in band 2, and
  // level 3 to A in band 3.
  if (B->cls < A->cls) std::swap(lo, hi);
  if (band_hidden(lo->cls) && A->cls == B->cls) {
    begin_strip();
    return;
  }
  const Shader* sh = g_drawShader;
  const int n = sh ? sh->nlevels : 0;
  NodeVertex from = *lo;
  float from_color[4] = {lo->color[0], lo->color[1], lo->color[2], lo->color[3]};
  int band = lo->cls;
  // Each piece is a strip of its own with one colour at both ends. A hidden band draws nothing,
  // but the loop below still moves `from` past it.
  auto piece = [&](const NodeVertex& to) {
    if (!band_hidden(band)) {
      begin_strip();
      strip_vertex(from.position, from_color, colors);
      strip_vertex(to.position, from_color, colors);
      end_strip(colors);
    }
  };
  // Cuts at the levels between the two classes; a class past the last
  // level has no level of its own, so the last piece ends at hi.
  const int last_cut = std::min(hi->cls, n - 1);
  for (int c = lo->cls + 1; c <= last_cut; ++c) {
    float t = 1.0f;
    const float d = hi->color_value - lo->color_value;
    // The share of the way from lo to hi: values 10 and 30 with a level at 15 give 0.25. Equal
    // values would divide by zero, so t then stays 1 and the cut falls on hi.
    if (d != 0.0f) t = (sh->level[c] - lo->color_value) / d;
    NodeVertex cut = *lo;
    VMlerp_point(lo, hi, &cut, t);
    // Comes before `band` and `from_color` change, because the stretch up to the cut still belongs
    // to the band below it.
    piece(cut);
    from = cut;
    band = c;
    const float* rgb = band_color(c);
    from_color[0] = rgb[0], from_color[1] = rgb[1], from_color[2] = rgb[2], from_color[3] = row->alpha;
  }
  piece(*hi);
  // The line goes on from B, not from hi, so the next segment in line order joins on;
  // VMdraw_boundary_row counts this vertex as already sent.
  begin_strip();
  strip_vertex(B->position, B->color, colors);
}

void VMdraw_boundary_row() {
  // Skips only the drawing. The exchange of rows in draw_family goes on, so caller and worker stay
  // in step after an abort.
  if (g_abortRequested.load()) return;
  BoundaryRow* row = g_drawRow;
  const int n = row->count;
  if (n <= 0) return;
  const bool colors = row->color_flag != 0;
  NodeVertex* v = row->vertices;
  switch (g_mode) {
    case 1:
      begin_strip();
      for (int m = 0; m < n; ++m) strip_vertex(v[m].position, nullptr, false);
      end_strip(false);
      break;
    case 2:
    case 3:
    case 4:
    case 5: {
      begin_strip();
      int emitted = 0;  // vertices of the open strip already sent, from vertex 0
      // Neighbours of one visible class extend the open strip; other segments go to
      // VMboundary_class_segment. With classes 0, 0, 1 the strip gets vertices 0 and 1, then the
      // segment from 1 to 2 is cut at the level and a new strip starts at vertex 2.
      for (int m = 0; m + 1 < n; ++m) {
        if (band_hidden(v[m].cls) || v[m].cls != v[m + 1].cls) {
          VMboundary_class_segment(row, m);
          // The new strip holds vertex m + 1, except after a segment wholly
          // in a hidden band, whose new strip is still empty.
          emitted = (band_hidden(v[m].cls) && v[m].cls == v[m + 1].cls) ? m + 1 : m + 2;
        } else {
          for (int e = std::max(emitted, 0); e <= m + 1; ++e) strip_vertex(v[e].position, v[e].color, colors);
          emitted = m + 2;
        }
      }
      if (n == 1) strip_vertex(v[0].position, v[0].color, colors);
      end_strip(colors);
      break;
    }
    case 7: {
      begin_strip();
      int run = v[0].cls;
      float run_color[4] = {v[0].color[0], v[0].color[1], v[0].color[2], v[0].color[3]};
      strip_vertex(v[0].position, run_color, colors);
      for (int m = 1; m < n; ++m) {
        if (v[m].cls != run) {
          // Mode 7 does not cut at levels: the segment into a new class keeps the old colour up to
          // its end node, which is then sent again as the start of the next strip. Classes 0, 0,
          // 1, 1 give nodes 0 to 2 in one colour and 2 to 3 in the next.
          strip_vertex(v[m].position, run_color, colors);
          end_strip(colors);
          run = v[m].cls;
          std::copy(v[m].color, v[m].color + 4, run_color);
          begin_strip();
        }
        strip_vertex(v[m].position, run_color, colors);
      }
      end_strip(colors);
      break;
    }
    case 8:
      begin_strip();
      for (int m = 0; m < 2 * n - 1; ++m) strip_vertex(v[m].position, v[m].color, colors);
      end_strip(colors);
      break;
    default:
      break;
  }
}

namespace {

// Lines L0..Ln of one family: `line(m, r)` gives line m's range.
template <class Line>
void draw_family(int n, Line line) {
  // Checked before the first job is posted, so that returning here leaves no row with the worker.
  // A negative n also posts and draws nothing.
  if (g_abortRequested.load()) return;
  int r[6];
  line(0, r);
  VMnext_boundary_row(r[0], r[1], r[2], r[3], r[4], r[5], 0, n);
  for (int m = 0; m <= n; ++m) {
    // In the last round this is a range one past the family; it is never filled, as step n + 1
    // posts no job.
    line(m + 1, r);
    VMnext_boundary_row(r[0], r[1], r[2], r[3], r[4], r[5], m + 1, n);
    VMdraw_boundary_row();
  }
}

void set6(int* r, int a, int b, int c, int d, int e, int f) { r[0] = a, r[1] = b, r[2] = c, r[3] = d, r[4] = e, r[5] = f; }

}  // namespace

// The face functions work only inside VMdraw_boundary, with the worker running and the grid and
// field already set in both rows. Here the lines along j come first, one per i, then those along
// i, one per j.
void VMboundary_k_face(const StructuredGrid*, const Field*, int i0, int i1, int j0, int j1, int k) {
  draw_family(i1 - i0, [&](int m, int* r) { set6(r, i0 + m, i0 + m, j0, j1, k, k); });
  draw_family(j1 - j0, [&](int m, int* r) { set6(r, i0, i1, j0 + m, j0 + m, k, k); });
}
void VMboundary_i_face(const StructuredGrid*, const Field*, int i, int j0, int j1, int k0, int k1) {
  draw_family(j1 - j0, [&](int m, int* r) { set6(r, i, i, j0 + m, j0 + m, k0, k1); });
  draw_family(k1 - k0, [&](int m, int* r) { set6(r, i, i, j0, j1, k0 + m, k0 + m); });
}
void VMboundary_j_face(const StructuredGrid*, const Field*, int i0, int i1, int j, int k0, int k1) {
  draw_family(i1 - i0, [&](int m, int* r) { set6(r, i0 + m, i0 + m, j, j, k0, k1); });
  draw_family(k1 - k0, [&](int m, int* r) { set6(r, i0, i1, j, j, k0 + m, k0 + m); });
}

void VMdraw_boundary(const StructuredGrid* grid, const Field* field, int i0, int i1, int j0, int j1, int k0,
                     int k1) {
  g_mode = g_drawColorMode;
  if (g_mode == 0 || g_mode == 6 || !grid) return;
  if (g_mode != 1 && !g_drawShader) {
    ShowStatus(kStatusBadArgument, kShowStatusBar);
    return;
  }
  g_capture = {nullptr, nullptr, 0, 0};
  // Nodes on the longest line of the block: index ranges 0 to 10, 0 to 4 and 0 to 2 give 11. Mode
  // 8 then gets 26 slots, of which 11 nodes and 10 midpoints use 21.
  const int longest = std::max({std::abs(i1 - i0), std::abs(j1 - j0), std::abs(k1 - k0)}) + 1;
  const int capacity = g_mode == 8 ? 2 * longest + 4 : longest;
  bool ok = true;
  for (BoundaryRow& r : g_rows) {
    r = BoundaryRow{};
    r.grid = grid;
    r.field = field;
    r.value_colors = (field && !(field->flags & kFieldSymbol)) ? g_drawValueColors : 0;
    r.dim0 = int(grid->dims[0]);
    r.dim1 = int(grid->dims[1]);
    r.plane_size = r.dim0 * r.dim1;
    r.i0 = i0, r.i1 = i1, r.j0 = j0, r.j1 = j1, r.k0 = k0, r.k1 = k1;
    r.color_flag = g_mode != 1 ? 1 : 0;
    r.alpha = 1.0f - g_drawTransparency;
    // Zeroed memory matters: fill_row writes field_value only when colouring by value, yet passes
    // it to VMcolor_vertex whenever the row is coloured.
    r.vertices = static_cast<NodeVertex*>(quandor::sys::fail::calloc(std::size_t(capacity), sizeof(NodeVertex)));
    if (!r.vertices) ok = false;
  }
  if (ok && capturing()) {
    g_capture.capacity = 2 * capacity;
    if (VMgrow_line_capture(&g_capture) != kStatusSuccess) ok = false;
  }
  bool started = false;
  quandor::sys::Thread worker;
  if (!ok) {
    ShowStatus(kStatusNoMemory, kShowStatusBar);
  } else {
    // Names private to this process, as the row workers' are.
    const std::string pid = std::to_string(quandor::sys::current_process_id());
    // Each starts at 0 with a maximum of 1, which fits a single row in flight; the first wait on
    // either side blocks until the other side releases.
    if (quandor::sys::Semaphore::create("VMboundary_empty_buffer" + pid, 0, 1, g_empty) != 0 ||
        quandor::sys::Semaphore::create("VMboundary_full_buffer" + pid, 0, 1, g_full) != 0 ||
        quandor::sys::Semaphore::create("VMboundary_thread_complete" + pid, 0, 1, g_complete) != 0) {
      ShowStatus(kStatusBadArgument, kShowStatusBar);
    } else {
      g_jobRow = &g_rows[1];
      g_drawRow = &g_rows[0];
      // Must be 1 before the first job is posted, or the worker would take its first wake as the
      // signal to leave.
      g_run.store(1);
      // The exchange clears the request, so it makes just one start fail.
      if (g_failNextStart.exchange(0) ||
          worker.start([] { VMboundary_thread(); }, quandor::sys::kPriorityAboveNormal) != 0) {
        g_run.store(0);
        ShowStatus(kStatusBadArgument, kShowStatusBar);
      } else {
        started = true;
      }
    }
  }
  if (started) {
    VMboundary_k_face(grid, field, i0, i1, j0, j1, k0);
    VMboundary_i_face(grid, field, i0, j0, j1, k0, k1);
    VMboundary_j_face(grid, field, i0, i1, j0, k0, k1);
    VMboundary_i_face(grid, field, i1, j0, j1, k0, k1);
    VMboundary_j_face(grid, field, i0, i1, j1, k0, k1);
    VMboundary_k_face(grid, field, i0, i1, j0, j1, k1);
    if (g_run.load() == 1) {
      // Every family has collected its last row by now, so the worker is waiting on g_empty. The
      // flag has to be cleared before the release that wakes it; the other way round it could fill
      // a row again and then wait forever.
      g_run.store(0, std::memory_order_release);
      g_empty.release();
    }
    g_complete.wait();
    // The rows and the semaphores are in use until the worker has ended, so the cleanup below must
    // stay after the join.
    worker.join();
  }
  for (BoundaryRow& r : g_rows) {
    std::free(r.vertices);
    r.vertices = nullptr;
  }
  g_empty.close();
  g_full.close();
  g_complete.close();
  std::free(g_capture.positions);
  std::free(g_capture.colors);
  g_capture = {nullptr, nullptr, 0, 0};
}
