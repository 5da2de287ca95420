// Computing one row job: the nodes of a row (position, normal, field and
// scan values, colour and class), then what the face rows derive from them
// (half-way vertices, the mid row, facet normals) and the copy for the
// drawing thread. The row workers run it; the drawing thread runs it itself
// when the plane-pair pipeline's rows are computed inline.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"

namespace quandor::display::detail {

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

// The nodes of a sparse row that the cells read, word by word (bit x:
// column origin + 64 w + x, within the row's columns): the corners of its
// cut cells (node x is a corner of cells x - 1 and x), or with `edge_ends`
// the ends of the cut edges of the pair's cells (and the corner 0 of each
// cut cell in cells[1]). What depends on the row only is read once.
class NeededNodes {
 public:
  explicit NeededNodes(const GridRow* job)
      : cut0_(job->cells[0]),
        cut1_(job->cells[1]),
        row_(job->above[1]),
        before_(job->above[0]),
        after_(job->above[2]),
        other_(job->above[3]),
        first_(job->first_column - job->column_origin),
        end_(job->last_column - job->column_origin + 1),
        ends_(job->edge_ends != 0) {}
  int first_word() const { return first_ >> 6; }
  // The last word of the row's columns (below the first word when none).
  int last_word() const { return first_ < end_ ? (end_ - 1) >> 6 : (first_ >> 6) - 1; }

  __attribute__((always_inline)) std::uint64_t word(int w) const {
    std::uint64_t need;
    if (ends_) {
      // Ends of the cut edges: along the row (node x and x + 1 on different
      // sides of the threshold; an edge leaving the row's columns is in no
      // cell drawn, and past the block's last column the bits are 0), to
      // the rows before and after in the plane, and to the other plane.
      const std::uint64_t a = row_[w];
      std::uint64_t along = a ^ ((a >> 1) | (row_[w + 1] << 63));
      if (w == (end_ - 1) >> 6) along &= (std::uint64_t(1) << ((end_ - 1) & 63)) - 1;
      need = along | (along << 1) | (w > 0 ? ((row_[w - 1] >> 63) ^ a) & 1 : 0);
      if (before_) need |= a ^ before_[w];
      if (after_) need |= a ^ after_[w];
      need |= a ^ other_[w];
      if (cut1_) need |= cut1_[w];
    } else {
      auto cut_word = [&](int x) { return (cut0_ ? cut0_[x] : 0) | (cut1_ ? cut1_[x] : 0); };
      const std::uint64_t m = cut_word(w);
      need = m | (m << 1) | (w > 0 ? cut_word(w - 1) >> 63 : 0);
    }
    if (w == first_ >> 6) need &= ~std::uint64_t(0) << (first_ & 63);
    if (w == (end_ - 1) >> 6 && (end_ & 63) != 0) need &= (std::uint64_t(1) << (end_ & 63)) - 1;
    return need;
  }

 private:
  const std::uint64_t* cut0_;
  const std::uint64_t* cut1_;
  const std::uint64_t* row_;
  const std::uint64_t* before_;
  const std::uint64_t* after_;
  const std::uint64_t* other_;
  int first_, end_;
  bool ends_;
};

// Calls f(c) for the columns c of the row to compute: every column of its
// range, or in a sparse row only the nodes the cells read (NeededNodes),
// and of those only the ones not known from the pair before: the cells
// skip what the check worker found uncut.
template <class F>
inline void for_each_row_node(GridRow* job, F&& f) {
  if (!job->sparse) {
    for (int c = job->first_column; c <= job->last_column; ++c) f(c);
    return;
  }
  const int column_origin = job->column_origin;
  const NeededNodes needed(job);
  std::uint64_t* const known = job->known;
  const std::uint64_t* const todo = job->todo_set ? job->todo : nullptr;
  for (int w = needed.first_word(), last = needed.last_word(); w <= last; ++w) {
    std::uint64_t need = todo ? todo[w] : needed.word(w);
    if (known) {
      need &= ~known[w];
      known[w] |= need;
    }
    for (; need; need &= need - 1) f(column_origin + (w << 6) + __builtin_ctzll(need));
  }
}

// Every node of the row by the general rule: any grid, any storage, any
// scan mode, one vertex per node (two in mode 8, the half-way vertex
// between them filled afterwards).
void compute_nodes(GridRow* job) {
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
  for_each_row_node(job, compute_node);
}

// Whether the row is one of the isosurface's rows along i of a uniform grid
// with a scan field stored as floats, which RowsAlongI computes.
bool rows_along_i(const GridRow* job) {
  const int scan_mode = job->scan_mode;
  return job->row_axis == 0 && job->axis_steps[0] && job->axis_coords[0] && plain_floats(job->scan_field) &&
         !job->half_steps &&
         (scan_mode == kScanFieldGradient || (scan_mode == kScanField && !job->gradient_normals));
}

// Those rows: what the rows of a pass share is read once, what depends on
// j and k only once per row.
class RowsAlongI {
 public:
  explicit RowsAlongI(const GridRow* job)
      : ax_(job->axis_coords),
        steps_(job->axis_steps),
        column_origin_(job->column_origin),
        dim0_(std::size_t(job->dim0)),
        dim1_(std::size_t(job->dim1)),
        dy_(std::ptrdiff_t(job->dim0)),
        dz_(std::ptrdiff_t(job->dim0) * std::ptrdiff_t(job->dim1)),
        values_flag_(job->values_flag),
        color_flag_(job->color_flag),
        clear_(job->clear_vertices != 0),
        gradient_(job->gradient_normals && job->scan_mode == kScanFieldGradient),
        read_color_(job->values_flag || (job->color_flag && (g_drawColorMode == 7 || g_drawColorMode == 8))),
        alpha_(job->alpha),
        color_field_(job->color_field),
        color_floats_(plain_floats(job->color_field)),
        scan_floats_(plain_floats(job->scan_field)) {}

  // The same values as compute_nodes for the row.
  void compute(GridRow* job) const {
    ClassCursor cursor{};
    if (color_flag_) VMinit_class_cursor(&cursor, alpha_);
    const float* const* const ax = ax_;
    const AxisStep* const xsteps = steps_[0];
    NodeVertex* const vertices = job->vertices;
    const int column_origin = column_origin_;
    int idx[3] = {0, 0, 0};
    idx[job->advance_axis] = job->row_index;
    idx[job->fixed_axis] = job->fixed_index;
    const int j = idx[1], k = idx[2];
    const std::size_t base = dim0_ * (std::size_t(j) + dim1_ * std::size_t(k));
    const float y = ax[1][j], z = ax[2][k], fj = float(j), fk = float(k);
    const AxisStep sy = steps_[1][j], sz = steps_[2][k];
    const std::ptrdiff_t dy = dy_, dz = dz_;
    const float* const scan_floats = scan_floats_;
    const float* const color_floats = color_floats_;
    const Field* const color_field = color_field_;
    const bool clear = clear_, read_color = read_color_, gradient = gradient_;
    const int values_flag = values_flag_, color_flag = color_flag_;
    for_each_row_node(job, [&](int c) __attribute__((always_inline)) {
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
        const AxisStep& sx = xsteps[c];
        float n[3] = {0.0f, 0.0f, 0.0f};
        if (sx.du != 0.0) n[0] = static_cast<float>((double(f[sx.hi]) - double(f[sx.lo])) / sx.du);
        if (sy.du != 0.0) n[1] = static_cast<float>((double(f[sy.hi * dy]) - double(f[sy.lo * dy])) / sy.du);
        if (sz.du != 0.0) n[2] = static_cast<float>((double(f[sz.hi * dz]) - double(f[sz.lo * dz])) / sz.du);
        vx->normal[0] = n[0], vx->normal[1] = n[1], vx->normal[2] = n[2];
      }
      if (color_flag) VMcolor_vertex(&cursor, vx, fv);
    });
  }

  // Asks for the memory that computing the sparse row will write (its
  // vertices) and read where the plane scans have not been (the scan
  // field's neighbours in the plane after), and keeps the nodes to compute
  // in the row's todo words for the computation.
  void prefetch(GridRow* job) const {
    if (!job->sparse || job->first_column > job->last_column) return;
    const float* const ahead = scan_floats_ + dim0_ * std::size_t(job->row_index) +
                               std::size_t(dz_) * (std::size_t(job->fixed_index) + 1);
    const NeededNodes needed(job);
    NodeVertex* const vertices = job->vertices - job->column_origin;
    std::uint64_t any = 0;
    for (int w = needed.first_word(), last = needed.last_word(); w <= last; ++w) {
      std::uint64_t need = needed.word(w);
      if (job->known) need &= ~job->known[w];
      if (job->todo) job->todo[w] = need;
      any |= need;
      for (; need; need &= need - 1) {
        const int c = job->column_origin + (w << 6) + __builtin_ctzll(need);
        __builtin_prefetch(vertices + c, 1);
        __builtin_prefetch(ahead + c);
      }
    }
    job->todo_set = !job->todo ? 0 : any ? 1 : 2;
  }

 private:
  const float* const* ax_;
  const AxisStep* const* steps_;
  int column_origin_;
  std::size_t dim0_, dim1_;
  std::ptrdiff_t dy_, dz_;
  int values_flag_, color_flag_;
  bool clear_, gradient_, read_color_;
  float alpha_;
  const Field* color_field_;
  const float* color_floats_;
  const float* scan_floats_;
};

// Mode 8: the vertex half way between each pair of neighbouring node
// vertices.
void fill_half_steps(GridRow* job, int vfirst, int vlast) {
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

// The mid row half way between the previous row and this one (mode 8).
void fill_mid_row(GridRow* mid, const GridRow* previous, const GridRow* job, int vfirst, int vlast) {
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

// Facet normals of the strip between the previous row R and this row S,
// written into both rows (face rows without computed normals).
void facet_normals(GridRow* previous, GridRow* job, int vfirst, int vlast) {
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

// Hands the row to the drawing thread: its fields and computed vertices
// into the output row, whose vertex array stays its own.
void copy_to_output(GridRow* output, const GridRow* job, int vfirst, int vlast) {
  NodeVertex* keep = output->vertices;
  *output = *job;
  output->vertices = keep;
  std::copy(job->vertices + vfirst, job->vertices + vlast + 1, keep + vfirst);
}

}  // namespace

void prefetch_row(GridRow* job) {
  if (job->sparse && rows_along_i(job)) RowsAlongI(job).prefetch(job);
}

void compute_row(GridRow* job, GridRow* previous, GridRow* output, GridRow* mid) {
  const int stride = job->half_steps ? 2 : 1;
  const int vfirst = (job->first_column - job->column_origin) * stride;
  const int vlast = (job->last_column - job->column_origin) * stride;
  job->last_vertex = vlast;
  if (rows_along_i(job))
    RowsAlongI(job).compute(job);
  else
    compute_nodes(job);
  if (job->half_steps) fill_half_steps(job, vfirst, vlast);
  if (mid && previous && mid->vertices) fill_mid_row(mid, previous, job, vfirst, vlast);
  if (previous && !job->gradient_normals && job->scan_mode == kScanNone) facet_normals(previous, job, vfirst, vlast);
  if (output) copy_to_output(output, job, vfirst, vlast);
}

void run_job(IsoparaWorker* w) {
  if (w->stretch) {
    GridRow* const rows = w->stretch;
    const int first = w->stretch_first, last = w->stretch_last;
    int x = first;
    while (x <= last && rows[x].first_column > rows[x].last_column) ++x;
    if (x <= last && rows[x].sparse && rows_along_i(&rows[x])) {
      // Sparse rows along i: the rows of a pass share their settings, which
      // are read once; each row's memory is asked for a row before it is
      // computed.
      const RowsAlongI along(&rows[x]);
      for (int r = first; r <= last; ++r) {
        GridRow* const row = &rows[r];
        if (r < last) along.prefetch(&rows[r + 1]);
        if (row->first_column <= row->last_column) {
          row->last_vertex = row->last_column - row->column_origin;
          if (row->todo_set != 2) along.compute(row);  // 2: nothing new in the row
        }
        __atomic_store_n(&w->done_row, r, __ATOMIC_RELEASE);
      }
      return;
    }
    for (int r = first; r <= last; ++r) {
      GridRow* row = &rows[r];
      if (r < last) prefetch_row(&rows[r + 1]);
      if (row->first_column <= row->last_column) compute_row(row, nullptr, nullptr, nullptr);
      __atomic_store_n(&w->done_row, r, __ATOMIC_RELEASE);
    }
  } else if (w->job_row) {
    compute_row(w->job_row, w->previous_row, w->output_row, w->mid_row);
  }
}

}  // namespace quandor::display::detail
