// Row workers, the single-worker pipeline and isoparametric faces.
#include "display/structured/isopara.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/hooks/posted.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/process.h"
#include "platform/sys/semaphore.h"
#include "platform/sys/thread.h"
#include "shading/shader.h"

int g_lightingPreference = 1;

namespace fail = quandor::sys::fail;

namespace quandor::display {

namespace {
std::atomic<int> g_failSyncAfter{0};
std::atomic<int> g_failThreadStarts{0};
std::atomic<bool> g_rowSkipping{true};
std::atomic<bool> g_inlineRows{false};
thread_local long t_lastSyncError = 0;
// Waits of the drawing thread spin a little before sleeping; the workers,
// which run at a raised priority, sleep at once so as not to take the
// drawing thread's processor.
thread_local int t_spin = 2000;

// Counts down an armed failure; true for the one that must fail.
bool take_fault(std::atomic<int>& counter) {
  int n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

constexpr long kErrorInvalidHandle = 6;  // the system's "invalid handle"
constexpr long kErrorTooManyPosts = 298;
}  // namespace

namespace testing {
void fail_sync_after(int n) { g_failSyncAfter.store(n > 0 ? n : 0); }
void fail_next_thread_start(int count) { g_failThreadStarts.store(count > 0 ? count : 0); }
void set_row_skipping(bool on) { g_rowSkipping.store(on); }
void set_pipeline_rows_inline(bool on) { g_inlineRows.store(on); }
}  // namespace testing

namespace detail {

bool create_semaphore(void** out, const char* name) {
  *out = nullptr;
  auto* s = new (std::nothrow) quandor::sys::Semaphore;
  if (!s) return false;
  if (quandor::sys::Semaphore::create(name, 0, 1, *s) != 0) {
    delete s;
    return false;
  }
  *out = s;
  return true;
}

void close_semaphore(void** sem) {
  if (!*sem) return;
  auto* s = static_cast<quandor::sys::Semaphore*>(*sem);
  s->close();
  delete s;
  *sem = nullptr;
}

bool wait_semaphore(void* sem) {
  if (!sem || take_fault(g_failSyncAfter)) {
    t_lastSyncError = kErrorInvalidHandle;
    return false;
  }
  auto* s = static_cast<quandor::sys::Semaphore*>(sem);
  // Rows are handed over thousands of times a second: a short spin catches
  // most hand-overs before the thread would sleep.
  for (int spin = 0; spin < t_spin; ++spin) {
    if (s->wait(0) == quandor::sys::kWaitSignaled) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  if (s->wait() != quandor::sys::kWaitSignaled) {
    t_lastSyncError = kErrorInvalidHandle;
    return false;
  }
  return true;
}

bool release_semaphore(void* sem) {
  if (!sem || take_fault(g_failSyncAfter)) {
    t_lastSyncError = kErrorInvalidHandle;
    return false;
  }
  if (static_cast<quandor::sys::Semaphore*>(sem)->release(1) != 0) {
    t_lastSyncError = kErrorTooManyPosts;
    return false;
  }
  return true;
}

long last_sync_error() { return t_lastSyncError; }
void no_spin() { t_spin = 0; }

bool start_thread(void** out, void (*body)(void*), void* arg) {
  *out = nullptr;
  if (take_fault(g_failThreadStarts)) return false;
  auto* t = new (std::nothrow) quandor::sys::Thread;
  if (!t) return false;
  // Above normal, as the drawing workers ask; a priority the system will not
  // grant is ignored by the thread layer.
  if (t->start([body, arg] { body(arg); }, quandor::sys::kPriorityAboveNormal) != 0) {
    delete t;
    return false;
  }
  *out = t;
  return true;
}

void join_thread(void** thread) {
  if (!*thread) return;
  auto* t = static_cast<quandor::sys::Thread*>(*thread);
  t->join();
  delete t;
  *thread = nullptr;
}

void show_failure(int code, const char* format, long error) {
  if (format)
    ShowMessage(code, kShowMessageBox, 0, format, error);
  else
    ShowMessage(code, kShowMessageBox, 0, nullptr);
}

void post_failure(int code, const char* format, long error) {
  const char* f = format;
  quandor::hooks::post_to_main_thread([code, f, error] { show_failure(code, f, error); });
}

void deliver_posted() { quandor::hooks::run_posted_messages(); }

bool setup_check_rows(const RowJob* job, const IndexBlock* block);
bool capturing() { return g_graphicsCaching == 1 || ExportCaptureMode == 1; }
bool row_skipping() { return g_rowSkipping.load(); }
bool pipeline_inline() { return g_inlineRows.load(); }

// ---- one row -------------------------------------------------------------------

namespace {

inline void node_position(const StructuredGrid* g, int i, int j, int k, float out[3]) {
  for (int a = 0; a < 3; ++a) out[a] = VMgrid_coordinate(g, a, std::uint64_t(k), std::uint64_t(j), std::uint64_t(i));
}

inline float cross_into(float out[3], const float u[3], const float v[3]) {
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
  return 0;
}

}  // namespace

// The nodes of word w of a sparse row (bit x: column origin + 64 w + x,
// within the row's columns) that are corners of its cut cells: node x is a
// corner of cells x - 1 and x.
inline std::uint64_t needed_word(const GridRow* job, int w) {
  const std::uint64_t* const cut0 = job->cells[0];
  const std::uint64_t* const cut1 = job->cells[1];
  auto cut_word = [&](int x) { return (cut0 ? cut0[x] : 0) | (cut1 ? cut1[x] : 0); };
  const int first = job->first_column - job->column_origin, end = job->last_column - job->column_origin + 1;
  const std::uint64_t m = cut_word(w);
  std::uint64_t need = m | (m << 1) | (w > 0 ? cut_word(w - 1) >> 63 : 0);
  if (w == first >> 6) need &= ~std::uint64_t(0) << (first & 63);
  if (w == (end - 1) >> 6 && (end & 63) != 0) need &= (std::uint64_t(1) << (end & 63)) - 1;
  return need;
}

// Asks for the memory that computing a sparse row along i of a uniform grid
// will write (its vertices) and read where the plane scans have not been
// (the scan field's neighbours in the plane after), one row before it is
// computed.
void prefetch_row(const GridRow* job) {
  if (!job->sparse || job->row_axis != 0 || !job->axis_steps[0] || job->half_steps) return;
  const float* floats = plain_floats(job->scan_field);
  if (!floats || job->first_column > job->last_column) return;
  const std::size_t dim0 = std::size_t(job->dim0), dz = dim0 * std::size_t(job->dim1);
  const float* base = floats + dim0 * std::size_t(job->row_index) + dz * std::size_t(job->fixed_index);
  const int first = job->first_column - job->column_origin, end = job->last_column - job->column_origin + 1;
  for (int w = first >> 6; w <= (end - 1) >> 6; ++w) {
    std::uint64_t need = needed_word(job, w);
    if (job->known) need &= ~job->known[w];
    for (; need; need &= need - 1) {
      const int c = job->column_origin + (w << 6) + __builtin_ctzll(need);
      __builtin_prefetch(job->vertices + (c - job->column_origin), 1);
      __builtin_prefetch(base + c + dz);
    }
  }
}

void compute_row(GridRow* job, GridRow* previous, GridRow* output, GridRow* mid) {
  const StructuredGrid* g = job->grid;
  const int mode = g_drawColorMode;
  ClassCursor cursor{};
  VMinit_class_cursor(&cursor, job->alpha);
  const int stride = job->half_steps ? 2 : 1;
  const bool class_by_value = mode == 7 || mode == 8;
  const bool uniform = (g->flags & kGridUniform) != 0;
  const float* const* ax = job->axis_coords[0] ? job->axis_coords : nullptr;
  const AxisStep* const* steps = job->axis_steps[0] ? job->axis_steps : nullptr;
  NodeVertex* const vertices = job->vertices;
  const int column_origin = job->column_origin;
  const std::size_t dim0 = std::size_t(job->dim0), dim1 = std::size_t(job->dim1);
  const int values_flag = job->values_flag, scan_mode = job->scan_mode;
  const int gradient_normals = job->gradient_normals, color_flag = job->color_flag;
  const bool clear = job->clear_vertices != 0;
  // Plain float storage is read in place; other storage through its accessor.
  const Field* const color_field = job->color_field;
  const Field* const scan_field = job->scan_field;
  const float* const color_floats = plain_floats(color_field);
  const float* const scan_floats = plain_floats(scan_field);
  const bool read_color = job->values_flag || (job->color_flag && class_by_value);
  const int n3[3] = {int(g->dims[0]), int(g->dims[1]), int(g->dims[2])};
  const std::ptrdiff_t step[3] = {1, std::ptrdiff_t(job->dim0), std::ptrdiff_t(job->dim01)};
  int idx[3] = {0, 0, 0};
  idx[job->advance_axis] = job->row_index;
  idx[job->fixed_axis] = job->fixed_index;
  const int vfirst = (job->first_column - job->column_origin) * stride;
  const int vlast = (job->last_column - job->column_origin) * stride;
  job->last_vertex = vlast;
  const int row_axis = job->row_axis;
  // One node of the row: column c on the row axis.
  auto compute_node = [&](int c) {
    // The index triple without storing into idx and reading it back.
    const int i = row_axis == 0 ? c : idx[0];
    const int j = row_axis == 1 ? c : idx[1];
    const int k = row_axis == 2 ? c : idx[2];
    NodeVertex* vx = vertices + (c - column_origin) * stride;
    if (clear) *vx = NodeVertex{};  // what this job does not compute stays zero
    const std::size_t node = std::size_t(i) + dim0 * (std::size_t(j) + dim1 * k);
    if (ax)
      vx->position[0] = ax[0][i], vx->position[1] = ax[1][j], vx->position[2] = ax[2][k];
    else
      node_position(g, i, j, k, vx->position);
    vx->grid_index[0] = float(i), vx->grid_index[1] = float(j), vx->grid_index[2] = float(k);
    float fv = 0.0f;
    if (read_color)
      fv = static_cast<float>(color_floats ? double(color_floats[node]) : color_field->get_value(color_field, node));
    vx->field_value = values_flag ? fv : 0.0f;
    switch (scan_mode) {
      case kScanFieldGradient:
      case kScanField:
        vx->scan_value =
            static_cast<float>(scan_floats ? double(scan_floats[node]) : scan_field->get_value(scan_field, node));
        break;
      case kScanPlane:
        vx->scan_value = static_cast<float>(job->plane[0] * vx->position[0] + job->plane[1] * vx->position[1] +
                                            job->plane[2] * vx->position[2] + job->plane[3]);
        break;
      case kScanEnvelope:
      case kScanEnvelopeFace: {
        const double v = job->envelope_field->get_value(job->envelope_field, node);
        vx->scan_value = std::abs(job->envelope_value - v) < job->envelope_tolerance ? 1.0f : 0.0f;
        break;
      }
      default:
        break;
    }
    if (gradient_normals) {
      if (scan_mode == kScanFieldGradient) {
        if (steps) {
          // Differences along the axes of a uniform grid, as VMgrid_gradient
          // takes them, without its per-call lookups.
          const int at[3] = {i, j, k};
          float n[3];
          for (int a = 0; a < 3; ++a) {
            const AxisStep& st = steps[a][at[a]];
            n[a] = 0.0f;
            if (st.du == 0.0) continue;
            const std::size_t nh = node + st.hi * step[a], nl = node + st.lo * step[a];
            const double vh = scan_floats ? double(scan_floats[nh]) : scan_field->get_value(scan_field, nh);
            const double vl = scan_floats ? double(scan_floats[nl]) : scan_field->get_value(scan_field, nl);
            n[a] = static_cast<float>((vh - vl) / st.du);
          }
          vx->normal[0] = n[0], vx->normal[1] = n[1], vx->normal[2] = n[2];
        } else if (uniform) {
          VMgrid_gradient(vx->normal, job->scan_field, k, j, i);
        }
        else
          VMcurvi_gradient(vx->normal, job->scan_field, k, j, i);
      } else {
        // Geometric normal: the difference along the row axis times the
        // difference along the advance axis, central where both neighbours exist.
        const int* dims = n3;
        float d[2][3];
        const int axes[2] = {job->row_axis, job->advance_axis};
        for (int s = 0; s < 2; ++s) {
          int lo[3] = {i, j, k}, hi[3] = {i, j, k};
          const int a = axes[s];
          if ((a == 0 ? i : a == 1 ? j : k) > 0) --lo[a];
          if ((a == 0 ? i : a == 1 ? j : k) < dims[a] - 1) ++hi[a];
          float p[3], q[3];
          node_position(g, lo[0], lo[1], lo[2], p);
          node_position(g, hi[0], hi[1], hi[2], q);
          for (int x = 0; x < 3; ++x) d[s][x] = q[x] - p[x];
        }
        cross_into(vx->normal, d[0], d[1]);
      }
    }
    if (color_flag) VMcolor_vertex(&cursor, vx, fv);
  };
  // Calls f(c) for the columns c of the row to compute.
  // Calls f(c) for the columns c of the row to compute.
  auto for_each_node = [&](auto&& f) {
    if (!job->sparse) {
      for (int c = job->first_column; c <= job->last_column; ++c) f(c);
      return;
    }
    // Only the corners of the cut cells (node x is a corner of cells x - 1
    // and x), and of those only the ones not known from the pair before:
    // the cells skip what the check worker found uncut.
    const int first = job->first_column - column_origin, end = job->last_column - column_origin + 1;
    std::uint64_t* const known = job->known;
    for (int w = first >> 6; first < end && w <= (end - 1) >> 6; ++w) {
      std::uint64_t need = needed_word(job, w);
      if (known) {
        need &= ~known[w];
        known[w] |= need;
      }
      for (; need; need &= need - 1) f(column_origin + (w << 6) + __builtin_ctzll(need));
    }
  };
  // Rows along i of a uniform grid with a scan field stored as floats (the
  // isosurface's rows): what depends on j and k only is taken once per row.
  // The same values as compute_node, in fewer steps.
  const bool along_i = row_axis == 0 && steps && scan_floats && stride == 1 &&
                       (scan_mode == kScanFieldGradient || (scan_mode == kScanField && !gradient_normals));
  if (along_i) {
    const int j = idx[1], k = idx[2];
    const std::size_t base = dim0 * (std::size_t(j) + dim1 * std::size_t(k));
    const float y = ax[1][j], z = ax[2][k], fj = float(j), fk = float(k);
    const AxisStep sy = steps[1][j], sz = steps[2][k];
    const std::ptrdiff_t dy = std::ptrdiff_t(dim0), dz = std::ptrdiff_t(dim0 * dim1);
    const bool gradient = gradient_normals && scan_mode == kScanFieldGradient;
    for_each_node([&](int c) {
      NodeVertex* vx = vertices + (c - column_origin);
      if (clear) *vx = NodeVertex{};
      const std::size_t node = base + std::size_t(c);
      vx->position[0] = ax[0][c], vx->position[1] = y, vx->position[2] = z;
      vx->grid_index[0] = float(c), vx->grid_index[1] = fj, vx->grid_index[2] = fk;
      float fv = 0.0f;
      if (read_color)
        fv = static_cast<float>(color_floats ? double(color_floats[node]) : color_field->get_value(color_field, node));
      vx->field_value = values_flag ? fv : 0.0f;
      const float* f = scan_floats + node;
      vx->scan_value = *f;
      if (gradient) {
        const AxisStep& sx = steps[0][c];
        float n[3] = {0.0f, 0.0f, 0.0f};
        if (sx.du != 0.0) n[0] = static_cast<float>((double(f[sx.hi]) - double(f[sx.lo])) / sx.du);
        if (sy.du != 0.0) n[1] = static_cast<float>((double(f[sy.hi * dy]) - double(f[sy.lo * dy])) / sy.du);
        if (sz.du != 0.0) n[2] = static_cast<float>((double(f[sz.hi * dz]) - double(f[sz.lo * dz])) / sz.du);
        vx->normal[0] = n[0], vx->normal[1] = n[1], vx->normal[2] = n[2];
      }
      if (color_flag) VMcolor_vertex(&cursor, vx, fv);
    });
  } else {
    for_each_node(compute_node);
  }
  if (job->half_steps) {
    for (int v = vfirst + 1; v < vlast; v += 2) {
      NodeVertex* h = job->vertices + v;
      const NodeVertex& a = job->vertices[v - 1];
      const NodeVertex& b = job->vertices[v + 1];
      *h = a;
      for (int x = 0; x < 3; ++x) {
        h->position[x] = 0.5f * (a.position[x] + b.position[x]);
        h->grid_index[x] = 0.5f * (a.grid_index[x] + b.grid_index[x]);
        if (job->gradient_normals) h->normal[x] = 0.5f * (a.normal[x] + b.normal[x]);
      }
      h->scan_value = 0.5f * (a.scan_value + b.scan_value);
      h->field_value = 0.5f * (a.field_value + b.field_value);
    }
  }
  if (mid && previous && mid->vertices) {
    NodeVertex* keep = mid->vertices;
    *mid = *job;
    mid->vertices = keep;
    for (int v = vfirst; v <= vlast; ++v) {
      const NodeVertex& r = previous->vertices[v];
      const NodeVertex& s = job->vertices[v];
      NodeVertex& m = mid->vertices[v];
      m = s;
      for (int x = 0; x < 3; ++x) {
        m.position[x] = 0.5f * (r.position[x] + s.position[x]);
        m.grid_index[x] = 0.5f * (r.grid_index[x] + s.grid_index[x]);
        if (job->capture_normals || job->gradient_normals) m.normal[x] = 0.5f * (r.normal[x] + s.normal[x]);
      }
      m.scan_value = 0.5f * (r.scan_value + s.scan_value);
      m.field_value = 0.5f * (r.field_value + s.field_value);
    }
  }
  if (previous && !job->gradient_normals && job->scan_mode == kScanNone) {
    // Facet normals of the strip between the previous row R and this row S.
    NodeVertex* R = previous->vertices;
    NodeVertex* S = job->vertices;
    for (int v = vfirst; v <= vlast; ++v) {
      float u[3], w[3], n[3];
      if (v == vfirst) {
        if (vlast == vfirst) break;
        for (int x = 0; x < 3; ++x) u[x] = S[v + 1].position[x] - R[v].position[x], w[x] = S[v].position[x] - R[v].position[x];
      } else {
        for (int x = 0; x < 3; ++x)
          u[x] = R[v].position[x] - R[v - 1].position[x], w[x] = S[v].position[x] - R[v - 1].position[x];
      }
      cross_into(n, u, w);
      for (int x = 0; x < 3; ++x) R[v].normal[x] = S[v].normal[x] = n[x];
    }
  }
  if (output) {
    NodeVertex* keep = output->vertices;
    *output = *job;
    output->vertices = keep;
    std::copy(job->vertices + vfirst, job->vertices + vlast + 1, keep + vfirst);
  }
}

RowSet::RowSet(const StructuredGrid* grid, const Field* color_field, int advance_axis, int row_axis, int fixed_axis,
               int values_flag, int scan_mode) {
  job.grid = grid;
  job.color_field = color_field;
  job.capture = &capture;
  job.advance_axis = advance_axis;
  job.row_axis = row_axis;
  job.fixed_axis = fixed_axis;
  job.values_flag = values_flag;
  job.scan_mode = scan_mode;
  job.alpha = 1.0f - g_drawTransparency;
}

void run_job(IsoparaWorker* w) {
  if (w->stretch) {
    for (int r = w->stretch_first; r <= w->stretch_last; ++r) {
      GridRow* row = &w->stretch[r];
      if (r < w->stretch_last) prefetch_row(&w->stretch[r + 1]);
      if (row->first_column <= row->last_column) compute_row(row, nullptr, nullptr, nullptr);
      __atomic_store_n(&w->done_row, r, __ATOMIC_RELEASE);
    }
  } else if (w->job_row) {
    compute_row(w->job_row, w->previous_row, w->output_row, w->mid_row);
  }
}

// ---- strips --------------------------------------------------------------------

void StripWriter::begin() {
  end();
  glBegin(GL_TRIANGLE_STRIP);
  open_ = true;
  if (cap_) cap_->count = 0;
}

void StripWriter::color(const float* rgba) {
  color_ = rgba;
  glColor4fv(rgba);
}

void StripWriter::vertex(const NodeVertex& v) {
  if (!open_) begin();
  if (colors_ && !color_) glColor4fv(v.color);
  glNormal3fv(v.normal);
  glVertex3fv(v.position);
  if (cap_ && cap_->positions && capturing()) {
    const int n = cap_->count++;
    std::copy(v.position, v.position + 3, cap_->positions + 3 * n);
    std::copy(v.normal, v.normal + 3, cap_->normals + 3 * n);
    const float* c = color_ ? color_ : v.color;
    std::copy(c, c + 4, cap_->colors + 4 * n);
  }
}

void StripWriter::end() {
  if (!open_) return;
  glEnd();
  open_ = false;
  color_ = nullptr;
  if (cap_ && cap_->positions && capturing() && cap_->count > 0) VMcapture_strip(cap_, normals_ ? 1 : 0, colors_ ? 1 : 0);
  if (cap_) cap_->count = 0;
}

}  // namespace detail
}  // namespace quandor::display

using namespace quandor::display::detail;

// ---- the worker thread -----------------------------------------------------------

void VMisopara_thread(IsoparaWorker* w) {
  no_spin();
  for (;;) {
    if (!wait_semaphore(w->empty)) {
      // The drawing thread cannot know whether a job was handed out: the
      // worker ends, tells the drawing thread, and unblocks whoever waits.
      __atomic_store_n(&w->failed, 1, __ATOMIC_RELEASE);
      post_failure(kIsoparaWaitFailed, "%ld", last_sync_error());
      release_semaphore(w->full);
      release_semaphore(w->complete);
      return;
    }
    if (!w->run) {
      if (!release_semaphore(w->full)) post_failure(kIsoparaReleaseFailed, " 2 %ld", last_sync_error());
      if (!release_semaphore(w->complete)) post_failure(kIsoparaReleaseFailed, " 3 %ld", last_sync_error());
      return;
    }
    run_job(w);
    if (!release_semaphore(w->full)) {
      // The drawing thread waits for this row: mark the pass failed and try
      // once more, so that it wakes, sees the failure and ends the pass.
      __atomic_store_n(&w->failed, 1, __ATOMIC_RELEASE);
      post_failure(kIsoparaReleaseFailed, " 1 %ld", last_sync_error());
      release_semaphore(w->full);
    }
  }
}

// ---- the single worker -------------------------------------------------------------

namespace {

IsoparaWorker g_single{};

void thread_body(void* arg) { VMisopara_thread(static_cast<IsoparaWorker*>(arg)); }

int setup_worker(IsoparaWorker* w, const char* empty, const char* full, const char* complete) {
  w->run = 1;
  w->busy = 0;
  w->failed = 0;
  w->thread = w->empty = w->full = w->complete = nullptr;
  w->previous_row = w->job_row = w->output_row = w->mid_row = nullptr;
  w->stretch = nullptr;
  std::snprintf(w->empty_name, sizeof w->empty_name, "%s", empty);
  std::snprintf(w->full_name, sizeof w->full_name, "%s", full);
  std::snprintf(w->complete_name, sizeof w->complete_name, "%s", complete);
  if (!create_semaphore(&w->empty, w->empty_name) || !create_semaphore(&w->full, w->full_name) ||
      !create_semaphore(&w->complete, w->complete_name)) {
    show_failure(kIsoparaSemaphoreFailed, nullptr, 0);
    return kIsoparaSemaphoreFailed;
  }
  if (!start_thread(&w->thread, thread_body, w)) {
    show_failure(kIsoparaThreadFailed, nullptr, 0);
    return kIsoparaThreadFailed;
  }
  return kStatusSuccess;
}

}  // namespace

namespace quandor::display::detail {

int start_worker(IsoparaWorker* w, int index) {
  const long pid = long(quandor::sys::current_process_id());
  char e[64], f[64], c[64];
  if (index < 0) {
    std::snprintf(e, sizeof e, "VMisopara_empty_buffer%-ld", pid);
    std::snprintf(f, sizeof f, "VMisopara_full_buffer%-ld", pid);
    std::snprintf(c, sizeof c, "VMisopara_thread_complete%-ld", pid);
  } else {
    std::snprintf(e, sizeof e, "VMisopara_empty_buffer%ld_%ld", long(index), pid);
    std::snprintf(f, sizeof f, "VMisopara_full_buffer%ld_%ld", long(index), pid);
    std::snprintf(c, sizeof c, "VMisopara_thread_complete%ld_%ld", long(index), pid);
  }
  return setup_worker(w, e, f, c);
}

// Stops a worker: no job may be out unless `busy` says so. Returns false on
// a synchronisation failure (reported).
bool stop_worker(IsoparaWorker* w) {
  bool ok = true;
  if (w->thread) {
    const bool failed = __atomic_load_n(&w->failed, __ATOMIC_ACQUIRE) != 0;
    // Collect a job that may still be out (also after a failed wait).
    if (w->busy && !wait_semaphore(w->full)) {
      show_failure(kIsoparaWaitFailed, "%ld", last_sync_error());
      ok = false;
    }
    w->busy = 0;
    w->run = 0;
    // Tell the thread to end; a worker that ended on a failure of its own
    // has released its semaphores already, so a refused release is no news.
    bool released = false;
    for (int attempt = 0; attempt < 3 && !released; ++attempt) released = release_semaphore(w->empty);
    if (!released && !failed) {
      show_failure(kIsoparaReleaseFailed, "%ld", last_sync_error());
      ok = false;
    }
    if (!wait_semaphore(w->complete)) {
      show_failure(kIsoparaStopWaitFailed, "%ld", last_sync_error());
      ok = false;
    }
    join_thread(&w->thread);
  }
  close_semaphore(&w->full);
  close_semaphore(&w->empty);
  close_semaphore(&w->complete);
  w->previous_row = w->job_row = w->output_row = w->mid_row = nullptr;
  return ok;
}

// Hands a job out; false (reported as `code`) when the release fails.
bool hand_out(IsoparaWorker* w, int code) {
  if (__atomic_load_n(&w->failed, __ATOMIC_ACQUIRE)) return false;
  if (w != &g_single && g_inlineRows.load()) {
    // One thread: the drawing thread computes the rows itself, in turn.
    run_job(w);
    return true;
  }
  w->busy = 1;
  if (!release_semaphore(w->empty)) {
    w->busy = 0;
    show_failure(code, "%ld", last_sync_error());
    return false;
  }
  return true;
}

// Waits for a handed-out job; false when the wait failed or the worker
// reported a failure of its own.
bool wait_job(IsoparaWorker* w) {
  if (!w->busy) return !__atomic_load_n(&w->failed, __ATOMIC_ACQUIRE);
  if (!wait_semaphore(w->full)) {
    // The job may still be out: busy stays set, so that the stop routine
    // collects it before the rows are freed.
    __atomic_store_n(&w->failed, 1, __ATOMIC_RELEASE);
    show_failure(kIsoparaWaitFailed, "%ld", last_sync_error());
    return false;
  }
  w->busy = 0;
  return !__atomic_load_n(&w->failed, __ATOMIC_ACQUIRE);
}

}  // namespace quandor::display::detail

int VMstart_isopara_thread() {
  const int st = start_worker(&g_single, -1);
  return st;
}

void VMstop_isopara_thread() {
  stop_worker(&g_single);
  deliver_posted();
}

// ---- rows ---------------------------------------------------------------------------

int VMsetup_isopara_rows(RowJob* job, GridRow* rows, GridRow** row_pointers, const IndexBlock* block,
                         const int index_triple[3], int row_count) {
  const int mode = g_drawColorMode;
  const bool normal_modes = mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 5 || mode == 8;
  job->gradient_normals = (g_drawNormals && normal_modes) ? 1 : 0;
  job->capture_normals = (g_drawNormals || normal_modes) ? 1 : 0;
  job->color_flag = mode != 1 ? 1 : 0;
  if (job->color_field && (job->color_field->flags & kFieldSymbol)) job->values_flag = 0;
  const std::uint32_t* b = &block->i0;
  const int lo = int(b[2 * job->row_axis]), hi = int(b[2 * job->row_axis + 1]);
  const bool half = mode == 8;
  const int vertices = half ? 2 * (hi - lo) + 2 : (hi - lo) + 2;
  job->vertex_count = job->vertex_count2 = vertices;
  StripCapture* cap = job->capture;
  const std::size_t entries = std::size_t(hi - lo) * 8 + 8 + std::size_t(vertices) * 4;
  for (int r = 0; r < row_count; ++r) {
    rows[r].vertices = nullptr;
    rows[r].axis_coords[0] = rows[r].axis_coords[1] = rows[r].axis_coords[2] = nullptr;
    rows[r].axis_steps[0] = rows[r].axis_steps[1] = rows[r].axis_steps[2] = nullptr;
  }
  cap->positions = static_cast<float*>(fail::calloc(entries, 3 * sizeof(float)));
  cap->normals = static_cast<float*>(fail::calloc(entries, 3 * sizeof(float)));
  cap->colors = static_cast<float*>(fail::calloc(entries, 4 * sizeof(float)));
  cap->count = 0;
  bool ok = cap->positions && cap->normals && cap->colors;
  const StructuredGrid* g = job->grid;
  // A uniform grid's coordinates depend on one index each: they are read
  // once, with the gradient's neighbours and coordinate differences, into
  // one block (the steps first, then the coordinates) that the rows share.
  AxisStep* steps = nullptr;
  float* coords = nullptr;
  if (ok && (g->flags & kGridUniform)) {
    const std::size_t n = std::size_t(g->dims[0]) + g->dims[1] + g->dims[2];
    steps = static_cast<AxisStep*>(fail::malloc(n * (sizeof(AxisStep) + sizeof(float))));
    ok = steps != nullptr;
    if (ok) {
      coords = reinterpret_cast<float*>(steps + n);
      for (unsigned i = 0; i < g->dims[0]; ++i) coords[i] = VMgrid_coordinate(g, 0, 0, 0, i);
      for (unsigned j = 0; j < g->dims[1]; ++j) coords[g->dims[0] + j] = VMgrid_coordinate(g, 1, 0, j, 0);
      for (unsigned k = 0; k < g->dims[2]; ++k) coords[g->dims[0] + g->dims[1] + k] = VMgrid_coordinate(g, 2, k, 0, 0);
      std::size_t at = 0;
      for (int a = 0; a < 3; ++a) {
        const int count = int(g->dims[a]);
        for (int x = 0; x < count; ++x, ++at) {
          AxisStep& st = steps[at];
          st.lo = x == 0 ? 0 : -1;
          st.hi = x == 0 ? 1 : (x == count - 1 ? 0 : 1);
          st.du = count < 2 ? 0.0 : double(coords[at + st.hi]) - double(coords[at + st.lo]);
          if (count < 2) st.lo = st.hi = 0;
        }
      }
    }
  }
  for (int r = 0; ok && r < row_count; ++r) {
    GridRow& row = rows[r];
    row.grid = g;
    row.scan_field = job->scan_field;
    row.color_field = job->color_field;
    row.envelope_field = job->envelope_field;
    row.advance_axis = job->advance_axis;
    row.row_axis = job->row_axis;
    row.fixed_axis = job->fixed_axis;
    row.first_advance = int(b[2 * job->advance_axis]);
    row.last_advance = int(b[2 * job->advance_axis + 1]);
    row.row_index = row.first_advance;
    row.fixed_index = index_triple[job->fixed_axis];
    row.values_flag = job->values_flag;
    row.first_column = lo;
    row.last_column = hi;
    row.column_origin = lo;
    row.half_steps = half ? 1 : 0;
    row.last_vertex = half ? 2 * (hi - lo) : hi - lo;
    row.dim0 = int(g->dims[0]);
    row.dim1 = int(g->dims[1]);
    row.dim01 = row.dim0 * row.dim1;
    row.color_flag = job->color_flag;
    row.capture_normals = job->capture_normals;
    row.gradient_normals = job->gradient_normals;
    row.scan_mode = job->scan_mode;
    row.alpha = job->alpha;
    row.threshold = job->threshold;
    row.envelope_value = job->envelope_value;
    row.envelope_tolerance = job->envelope_tolerance;
    std::copy(job->plane, job->plane + 4, row.plane);
    row.axis_coords[0] = coords;
    row.axis_coords[1] = coords ? coords + g->dims[0] : nullptr;
    row.axis_coords[2] = coords ? coords + g->dims[0] + g->dims[1] : nullptr;
    row.axis_steps[0] = steps;
    row.axis_steps[1] = steps ? steps + g->dims[0] : nullptr;
    row.axis_steps[2] = steps ? steps + g->dims[0] + g->dims[1] : nullptr;
    row.vertices = static_cast<NodeVertex*>(fail::calloc(std::size_t(vertices), sizeof(NodeVertex)));
    ok = row.vertices != nullptr;
  }
  if (ok && (job->scan_mode == kScanFieldGradient || job->scan_mode == kScanPlane || job->scan_mode == kScanEnvelope))
    ok = quandor::display::detail::setup_check_rows(job, block);
  for (int r = 0; r < row_count; ++r) row_pointers[r] = &rows[r];
  for (int r = row_count; r < row_count + 3; ++r) row_pointers[r] = nullptr;
  if (!ok && steps && !rows[0].axis_steps[0]) std::free(steps);
  if (!ok) {
    show_failure(kIsoparaNoRowMemory, nullptr, 0);
    return kIsoparaNoRowMemory;
  }
  return kStatusSuccess;
}

namespace quandor::display::detail {
void free_rows(StripCapture* capture, GridRow** rows, int count) {
  if (capture) {
    std::free(capture->positions);
    std::free(capture->normals);
    std::free(capture->colors);
    capture->positions = capture->normals = capture->colors = nullptr;
    capture->count = 0;
  }
  // The rows share one block of axis steps and coordinates.
  const AxisStep* block = nullptr;
  for (int r = 0; r < count && rows; ++r)
    if (rows[r] && rows[r]->axis_steps[0]) block = rows[r]->axis_steps[0];
  std::free(const_cast<AxisStep*>(block));
  for (int r = 0; r < count && rows; ++r)
    if (rows[r]) {
      rows[r]->axis_coords[0] = rows[r]->axis_coords[1] = rows[r]->axis_coords[2] = nullptr;
      rows[r]->axis_steps[0] = rows[r]->axis_steps[1] = rows[r]->axis_steps[2] = nullptr;
      std::free(rows[r]->vertices);
      rows[r]->vertices = nullptr;
    }
}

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

// ---- isoparametric faces ------------------------------------------------------------

namespace {

using quandor::display::detail::StripWriter;

// One strip between the older row R and the newer row S by colouring mode.
void draw_row_pair(const GridRow* R, const GridRow* S, int vfirst, int vlast, StripCapture* cap, int cap_normals) {
  const int mode = g_drawColorMode;
  const NodeVertex* r = R->vertices;
  const NodeVertex* s = S->vertices;
  switch (mode) {
    case 1: {
      StripWriter w(cap, cap_normals, false);
      for (int v = vfirst; v <= vlast; ++v) {
        w.vertex(s[v]);
        w.vertex(r[v]);
      }
      break;
    }
    case 2:
    case 3:
    case 4:
    case 5: {
      StripWriter w(cap, cap_normals, true);
      int open_class = 0x7fffffff;
      for (int v = vfirst; v < vlast; ++v) {
        const int c = r[v].cls;
        const bool one = c == r[v + 1].cls && c == s[v].cls && c == s[v + 1].cls && r[v].color[0] > -0.005f;
        if (one) {
          if (!w.open() || open_class != c) {
            w.begin();
            open_class = c;
            w.vertex(s[v]);
            w.vertex(r[v]);
          }
          w.vertex(s[v + 1]);
          w.vertex(r[v + 1]);
        } else {
          w.end();
          VMemit_class_triangle(s[v], r[v], s[v + 1], cap);
          VMemit_class_triangle(r[v], r[v + 1], s[v + 1], cap);
        }
      }
      break;
    }
    case 6:
      glDisable(GL_LIGHTING);
      for (int v = vfirst; v < vlast; ++v) {
        VMemit_class_contours(r[v], r[v + 1], s[v + 1]);
        VMemit_class_contours(r[v], s[v + 1], s[v]);
      }
      break;
    case 7: {
      StripWriter w(cap, cap_normals, true);
      int start = vfirst;
      while (start < vlast) {
        int end = start + 1;
        while (end < vlast && r[end].cls == r[start].cls) ++end;
        w.begin();
        w.color(r[start].color);
        for (int v = start; v <= end; ++v) {
          w.vertex(s[v]);
          w.vertex(r[v]);
        }
        w.end();
        start = end;
      }
      break;
    }
    default:
      break;
  }
}

// Mode 8: each quad between half-way columns in the colour of its nearest node.
void draw_half_pass(const GridRow* R, const GridRow* S, const GridRow* node_row, int vfirst, int vlast,
                    StripCapture* cap, int cap_normals) {
  StripWriter w(cap, cap_normals, true);
  for (int v = vfirst; v < vlast; ++v) {
    const NodeVertex& n = node_row->vertices[(v % 2 == 0) ? v : v + 1];
    w.begin();
    w.color(n.color);
    w.vertex(S->vertices[v]);
    w.vertex(R->vertices[v]);
    w.vertex(S->vertices[v + 1]);
    w.vertex(R->vertices[v + 1]);
    w.end();
  }
}

}  // namespace

int VMdraw_isopara(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int index,
                   int advance_axis, int row_axis, int fixed_axis) {
  fixed_axis &= 3;
  if (!grid || !field || !block || fixed_axis > 2 || advance_axis < 0 || advance_axis > 2 || row_axis < 0 ||
      row_axis > 2)
    return kStatusBadArgument;
  const std::uint32_t* b = &block->i0;
  if (index < int(b[2 * fixed_axis]) || index > int(b[2 * fixed_axis + 1])) return kStatusBadArgument;
  if (b[2 * row_axis] == b[2 * row_axis + 1] || b[2 * advance_axis] == b[2 * advance_axis + 1]) return kStatusSuccess;
  quandor::display::detail::RowSet set(grid, field, advance_axis, row_axis, fixed_axis, g_drawValueColors, kScanNone);
  RowJob& job = set.job;
  const int mode = g_drawColorMode;
  const bool seven = mode == 8;
  const int lo = int(b[2 * row_axis]), hi = int(b[2 * row_axis + 1]);
  const int vlast = seven ? 2 * (hi - lo) : hi - lo;
  const int status = quandor::display::detail::sweep_single(set, block, index, [&](GridRow** rows) {
    if (mode == 2 || mode == 3 || mode == 4 || mode == 5) job.capture_normals = 1;
    if (seven) {
      draw_half_pass(rows[0], rows[1], rows[0], 0, vlast, &set.capture, job.capture_normals);
      draw_half_pass(rows[1], rows[2], rows[2], 0, vlast, &set.capture, job.capture_normals);
    } else {
      draw_row_pair(rows[0], rows[1], 0, vlast, &set.capture, job.capture_normals);
    }
    return true;
  });
  return status;
}

namespace quandor::display::detail {

int sweep_single(RowSet& set, const IndexBlock* block, int index, const std::function<bool(GridRow**)>& draw) {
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
