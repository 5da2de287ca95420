/*
 * Re-interpolates a block of field values around one picked node of a structured grid, with undo,
 * and rebuilds grids with node planes inserted or removed. RunGriddingEdit drives the first half:
 * the block's inner nodes go into an undo entry, that entry doubles as the list of target nodes,
 * the nodes on the block's outer faces become the source points, and the results are written back
 * in entry order. In the second half FindBoundaryPick turns a ray into a cell and fraction, the
 * form in which InsertGridPlane takes its picks. The halves number axes differently: gridding axis
 * 0 runs over dims[2], while builder axis 0 runs over dims[0].
 */
#include "gridding/edit/grid_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/workspace.h"

namespace gs = gridding_status;

namespace {
constexpr int kNoBoundaryHit = 28260;
constexpr int kBoundaryPlane = 28011;
constexpr int kBadArgument = 28034;
}  // namespace

// Gridding dialog ---------------------------------------------------------------------

int GriddingAxisCount(const StructuredGrid* grid, int axis) { return static_cast<int>(grid->dims[2 - axis]); }

// The outer range reaches one plane beyond the half width on both sides; those extra planes keep
// their values and feed the interpolation, while the inner range is recalculated. With n = 10,
// pick 4 and half 2 the outer range is 1..7 and the inner one 2..6. With pick 1 the low side is
// cut, which gives outer 0..4 and inner 0..3.
void ComputeGriddingBlock(const StructuredGrid* grid, const int pick[3], const int half[3], GriddingBlock* out) {
  for (int a = 0; a < 3; ++a) {
    const std::int64_t n = GriddingAxisCount(grid, a);
    GriddingBlockAxis& ax = out->axis[a];
    // Widened to 64 bits before the arithmetic, so a very large half width is clamped below
    // instead of overflowing an int.
    std::int64_t lo = static_cast<std::int64_t>(pick[a]) - half[a] - 1;
    // A bound that lands exactly on plane 0 is not cut: plane 0 is then an ordinary outer plane
    // and stays out of the inner range.
    ax.low_edge = lo < 0 ? 1 : 0;
    if (lo < 0) lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(pick[a]) + half[a] + 1;
    ax.high_edge = hi >= n ? 1 : 0;
    if (hi >= n) hi = n - 1;
    ax.lo_out = static_cast<std::int32_t>(lo);
    ax.hi_out = static_cast<std::int32_t>(hi);
    // On a cut side no outer plane is left, so the grid's own edge plane belongs to the nodes that
    // are recalculated.
    ax.lo_in = ax.low_edge ? 0 : ax.lo_out + 1;
    ax.hi_in = ax.high_edge ? static_cast<std::int32_t>(n - 1) : ax.hi_out - 1;
  }
}

// An axis whose inner range is empty contributes 0 and makes the whole product 0, which
// BeginGriddingUndoEntry refuses.
std::int64_t GriddingBlockNodeCount(const GriddingBlock& b) {
  std::int64_t count = 1;
  for (const auto& ax : b.axis) count *= std::max<std::int64_t>(0, static_cast<std::int64_t>(ax.hi_in) - ax.lo_in + 1);
  return count;
}

// c varies fastest. With dims {4, 3, 2} node (1, 2, 3) is (1 * 3 + 2) * 4 + 3 = 23, the last of
// 24. CollectGriddingTargets inverts this formula, so the two must change together.
std::int64_t GriddingNodeNumber(const StructuredGrid* g, int a, int b, int c) {
  return (static_cast<std::int64_t>(a) * g->dims[1] + b) * g->dims[0] + c;
}

void GriddingNodePosition(const StructuredGrid* g, int a, int b, int c, double out[3]) {
  const double in[3] = {VMgrid_coordinate(g, 0, a, b, c), VMgrid_coordinate(g, 1, a, b, c),
                        VMgrid_coordinate(g, 2, a, b, c)};
  VMtransform_point(g->matrix, in, out);
}

int GriddingUndoStack::depth() const {
  int d = 0;
  for (const GriddingUndoEntry* e = newest; e; e = e->older) ++d;
  return d;
}

namespace {

// Also takes a half-built entry, because free accepts the null pointers that calloc left. The
// caller must have unlinked the entry from its stack.
void free_entry(GriddingUndoEntry* e) {
  std::free(e->nodes);
  std::free(e->old_values);
  std::free(e);
}

// Null stands for a missing dataset or a slot outside the field array; starting an edit treats
// that as a bad argument, undoing one merely skips the restore.
Field* field_at(Dataset* d, int index) {
  return d && index >= 0 && index < d->nfields ? d->fields[index] : nullptr;
}

// When no range can be computed the field keeps its previous low and high.
void update_range(Field* f) {
  double lo = 0, hi = 0;
  if (VMfield_range(f, &lo, &hi) == gs::kSuccess) f->low = lo, f->high = hi;
}

}  // namespace

// The entry is linked into the stack after it has been filled, so a failure on the way leaves the
// stack as it was.
int BeginGriddingUndoEntry(GriddingUndoStack* stack, Dataset* dataset, int field_index, const GriddingBlock& block) {
  Field* field = field_at(dataset, field_index);
  if (!field || !dataset->grid || dataset->grid->type != kGridStructured) return kBadArgument;
  const auto* grid = static_cast<const StructuredGrid*>(dataset->grid);
  // The count is a 64-bit product: a block that does not fit 32 bits is
  // refused instead of wrapping.
  const std::int64_t count = GriddingBlockNodeCount(block);
  if (count < 1 || count > INT32_MAX) return gs::kNoMemory;
  // Zeroed memory matters here: free_entry may run before both arrays exist, and newer must be
  // null for the top entry.
  auto* e = static_cast<GriddingUndoEntry*>(std::calloc(1, sizeof(GriddingUndoEntry)));
  if (!e) return gs::kNoMemory;
  e->nodes = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * static_cast<std::size_t>(count)));
  e->old_values = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(count)));
  if (!e->nodes || !e->old_values) {
    free_entry(e);
    return gs::kNoMemory;
  }
  int n = 0;
  const GriddingBlockAxis *A = &block.axis[0], *B = &block.axis[1], *C = &block.axis[2];
  // The order of these loops fixes the order of the entry. Target positions and interpolation
  // results are matched to nodes purely by their place in it.
  for (int a = A->lo_in; a <= A->hi_in; ++a)
    for (int b = B->lo_in; b <= B->hi_in; ++b)
      for (int c = C->lo_in; c <= C->hi_in; ++c) {
        const std::int64_t node = GriddingNodeNumber(grid, a, b, c);
        e->nodes[n] = static_cast<std::int32_t>(node);
        e->old_values[n] = field->get_value(field, static_cast<std::size_t>(node));
        ++n;
      }
  e->count = n;
  e->dataset = dataset;
  e->field_index = field_index;
  // The stack is linked both ways: older leads down from the newest entry, newer leads back up.
  e->older = stack->newest;
  if (stack->newest) stack->newest->newer = e;
  stack->newest = e;
  return gs::kSuccess;
}

// The entry keeps a plain pointer to its dataset, so the dataset must outlive its entries. If the
// field slot no longer exists, nothing is restored but the entry is still popped and freed.
int UndoLastGridding(GriddingUndoStack* stack) {
  GriddingUndoEntry* e = stack->newest;
  if (!e) return 0;
  if (Field* f = field_at(e->dataset, e->field_index)) {
    for (int i = 0; i < e->count; ++i) f->set_value(f, static_cast<std::size_t>(e->nodes[i]), e->old_values[i]);
    // The range covered the edited values: recompute it from the restored ones.
    update_range(f);
  }
  stack->newest = e->older;
  if (stack->newest) stack->newest->newer = nullptr;
  free_entry(e);
  return 1;
}

// Drops the history without writing to any field; the edited values stay as they are.
void FreeGriddingUndoList(GriddingUndoStack* stack) {
  while (GriddingUndoEntry* e = stack->newest) {
    stack->newest = e->older;
    free_entry(e);
  }
}

// The faces are walked twice with the same visitor, first to count and then to fill, so both
// passes must select the same nodes or the arrays would be overrun. An uncut block with outer size
// 7 per axis gives 343 - 125 = 218 face nodes, 219 points with the pick, or 9 points with
// corners_only.
int CollectGriddingSources(const StructuredGrid* grid, const Field* field, const GriddingBlock& block,
                           const GriddingEdit& edit, int* count, double** x, double** y, double** z,
                           double** values) {
  *count = 0;
  *x = *y = *z = *values = nullptr;
  // For corners_only the step spans the whole outer range, so the loops touch just its two ends.
  // The minimum of 1 keeps the loops moving when an axis has a single plane.
  int step[3];
  for (int a = 0; a < 3; ++a)
    step[a] = edit.corners_only ? std::max(block.axis[a].hi_out - block.axis[a].lo_out, 1) : 1;
  // A face cut by the grid's edge is not a source by itself, since its nodes may be targets. A
  // node on an open face lies outside the inner range of that axis, so apart from the pick no
  // source is also a target.
  auto on_open_face = [&](const int idx[3]) {
    for (int a = 0; a < 3; ++a) {
      const GriddingBlockAxis& ax = block.axis[a];
      if ((idx[a] == ax.lo_out && !ax.low_edge) || (idx[a] == ax.hi_out && !ax.high_edge)) return true;
    }
    return false;
  };
  auto visit = [&](auto&& fn) {
    const GriddingBlockAxis *A = &block.axis[0], *B = &block.axis[1], *C = &block.axis[2];
    for (int a = A->lo_out; a <= A->hi_out; a += step[0])
      for (int b = B->lo_out; b <= B->hi_out; b += step[1])
        for (int c = C->lo_out; c <= C->hi_out; c += step[2]) {
          const int idx[3] = {a, b, c};
          if (on_open_face(idx)) fn(a, b, c);
        }
  };
  // Starts at 1 for the picked node, which is a source for every method.
  std::int64_t n = 1;
  if (edit.method != 0) visit([&](int, int, int) { ++n; });
  // The count is handed back as an int, so a larger total is refused before allocating.
  if (n > INT32_MAX) return gs::kNoMemory;
  const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(n);
  *x = static_cast<double*>(std::malloc(bytes));
  *y = static_cast<double*>(std::malloc(bytes));
  *z = static_cast<double*>(std::malloc(bytes));
  *values = static_cast<double*>(std::malloc(bytes));
  if (!*x || !*y || !*z || !*values) {
    // The pointers are cleared after the release because the caller still runs
    // FreeGriddingJobArrays on them.
    std::free(*x), std::free(*y), std::free(*z), std::free(*values);
    *x = *y = *z = *values = nullptr;
    return gs::kNoMemory;
  }
  int k = 0;
  auto add = [&](int a, int b, int c, double v) {
    double p[3];
    GriddingNodePosition(grid, a, b, c, p);
    (*x)[k] = p[0], (*y)[k] = p[1], (*z)[k] = p[2], (*values)[k] = v;
    ++k;
  };
  // The new value comes from the edit; the field still holds the old value at the picked node.
  add(edit.pick[0], edit.pick[1], edit.pick[2], edit.value);
  if (edit.method != 0)
    visit([&](int a, int b, int c) {
      add(a, b, c, field->get_value(field, static_cast<std::size_t>(GriddingNodeNumber(grid, a, b, c))));
    });
  *count = k;
  return gs::kSuccess;
}

// Positions follow the entry's order, three doubles per node. The node number is split again into
// indices: with dims {4, 3, 2} node 23 gives c = 23 % 4 = 3, b = 5 % 3 = 2 and a = 23 / 12 = 1.
int CollectGriddingTargets(const StructuredGrid* grid, const GriddingUndoEntry& entry, double** node_xyz,
                           double box[6]) {
  *node_xyz = static_cast<double*>(std::malloc(sizeof(double) * 3 * static_cast<std::size_t>(entry.count)));
  if (!*node_xyz) return gs::kNoMemory;
  // The box starts inside out, so the first node sets both ends. Its layout is minimum then
  // maximum for x, y and z in turn.
  for (int i = 0; i < 3; ++i) box[2 * i] = 1e38, box[2 * i + 1] = -1e38;
  const std::int64_t d0 = grid->dims[0], d1 = grid->dims[1];
  for (int n = 0; n < entry.count; ++n) {
    const std::int64_t node = entry.nodes[n];
    const int c = static_cast<int>(node % d0), b = static_cast<int>((node / d0) % d1),
              a = static_cast<int>(node / (d0 * d1));
    double* p = *node_xyz + 3 * n;
    GriddingNodePosition(grid, a, b, c, p);
    for (int i = 0; i < 3; ++i) {
      box[2 * i] = std::min(box[2 * i], p[i]);
      box[2 * i + 1] = std::max(box[2 * i + 1], p[i]);
    }
  }
  return gs::kSuccess;
}

// Resets the pointers and counts as well, so a second call on the same job does no harm. The job
// structure itself belongs to the caller.
void FreeGriddingJobArrays(GriddingJob* job) {
  std::free(job->point_x), std::free(job->point_y), std::free(job->point_z), std::free(job->point_value);
  std::free(const_cast<double*>(job->node_xyz));
  std::free(job->results);
  job->point_x = job->point_y = job->point_z = job->point_value = nullptr;
  job->node_xyz = nullptr;
  job->results = nullptr;
  job->point_count = job->node_count = 0;
}

// After a failure the job may already own some arrays, so the caller must run
// FreeGriddingJobArrays whatever the status.
int InitGriddingParams(const StructuredGrid* grid, const Field* field, const GriddingBlock& block,
                       const GriddingEdit& edit, const GriddingUndoEntry& entry, GriddingJob* job) {
  *job = GriddingJob{};
  job->power = 2.0;
  job->axis_factor[0] = job->axis_factor[1] = job->axis_factor[2] = 1.0;
  job->axis_scaling = 1;
  job->target_kind = 3;
  job->progress_interval = 111.0f;
  job->method = edit.method;
  // Other methods keep the default power of 2, whatever the edit carries.
  if (edit.method == 1) job->power = edit.power;
  int count = 0;
  int st = CollectGriddingSources(grid, field, block, edit, &count, &job->point_x, &job->point_y, &job->point_z,
                                  &job->point_value);
  if (st != gs::kSuccess) return st;
  job->point_count = count;
  // A single source remains when the block covers the whole grid and so has no open face. These
  // methods are refused then.
  if (count == 1 && (edit.method == 2 || edit.method == 4 || edit.method == 5)) return gs::kOnePointSpline;
  job->node_count = entry.count;
  double* xyz = nullptr;
  st = CollectGriddingTargets(grid, entry, &xyz, job->target_box);
  // Stored before the status is checked, so that the job owns the pointer, null or not, on both
  // paths.
  job->node_xyz = xyz;
  if (st != gs::kSuccess) return st;
  job->results = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(entry.count)));
  return job->results ? gs::kSuccess : gs::kNoMemory;
}

// The steps depend on their order: the undo entry must record the old values before anything is
// written, and it also supplies the target nodes for the job. The field receives new values only
// once the interpolation has succeeded.
int RunGriddingEdit(Dataset* dataset, const GriddingEdit& edit, GriddingUndoStack* stack, std::int32_t* refused_point) {
  if (refused_point) *refused_point = 0;
  Field* field = field_at(dataset, edit.field_index);
  if (!field || !dataset->grid || dataset->grid->type != kGridStructured) return kBadArgument;
  const auto* grid = static_cast<const StructuredGrid*>(dataset->grid);
  // The picked node must lie in the grid and half widths may not be negative. A half width of 0 is
  // allowed and leaves just the picked plane along that axis.
  for (int a = 0; a < 3; ++a)
    if (edit.pick[a] < 0 || edit.pick[a] >= GriddingAxisCount(grid, a) || edit.half[a] < 0) return kBadArgument;
  GriddingBlock block;
  ComputeGriddingBlock(grid, edit.pick, edit.half, &block);
  int st = BeginGriddingUndoEntry(stack, dataset, edit.field_index, block);
  if (st != gs::kSuccess) return st;
  dataset->flags |= kDatasetDerived;
  field->flags |= kFieldChanged;
  // Refers to the entry on top of the stack and becomes invalid once UndoLastGridding frees it
  // below.
  const GriddingUndoEntry& entry = *stack->newest;
  // With one target, which is the picked node itself, there is nothing to interpolate and the new
  // value is stored directly.
  if (entry.count == 1) {
    field->set_value(field, static_cast<std::size_t>(entry.nodes[0]), edit.value);
    update_range(field);
    return gs::kSuccess;
  }
  GriddingJob job{};
  st = InitGriddingParams(grid, field, block, edit, entry, &job);
  if (st == gs::kSuccess) {
    job.report_progress = 0;
    st = VMgrid_scattered_data(&job);
    if (refused_point) *refused_point = job.refused_point;
    if (st == gs::kSuccess) {
      // The picked node is among the targets, so it too ends up with the interpolated result.
      for (int i = 0; i < entry.count; ++i) field->set_value(field, static_cast<std::size_t>(entry.nodes[i]), job.results[i]);
      update_range(field);
    }
  }
  FreeGriddingJobArrays(&job);
  // Nothing was written to the field on this path. The undo serves to pop and free the entry, and
  // the old values it writes back are the ones already there.
  if (st != gs::kSuccess) UndoLastGridding(stack);
  return st;
}

// Grid builder ------------------------------------------------------------------------

int VMcreate_hit_list(FacetHitList** out) {
  *out = static_cast<FacetHitList*>(std::calloc(1, sizeof(FacetHitList)));
  // The zeroed record has a null first pointer, which makes it a valid empty list.
  return *out ? gs::kSuccess : gs::kNoMemory;
}

void VMset_hit_ray(FacetHitList* list, const double origin[3], const double direction[3]) {
  for (int i = 0; i < 3; ++i) list->origin[i] = origin[i], list->direction[i] = direction[i];
}

// Finds where the ray meets the triangle's plane, then solves for the two edge coordinates in 2D.
// With P0 (0,0,0), P1 (2,0,0), P2 (0,2,0) and a ray from (0.5,1,5) along (0,0,-1): t = 5, the hit
// is (0.5,1,0), beta = 2 / 4 = 0.5 and alpha = 0.5 / 2 = 0.25, so it lies inside. The hit array
// may be written even when 0 is returned.
int VMray_triangle_intersect(const double o[3], const double d[3], const double p0[3], const double p1[3],
                             const double p2[3], double h[3], double coords[2]) {
  double e1[3], e2[3], n[3];
  for (int i = 0; i < 3; ++i) e1[i] = p1[i] - p0[i], e2[i] = p2[i] - p0[i];
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  // The normal is not normalized, so this catches rays parallel to the plane as well as triangles
  // without area.
  if (std::fabs(dn) < 1e-30) return 0;
  const double t = ((p0[0] - o[0]) * n[0] + (p0[1] - o[1]) * n[1] + (p0[2] - o[2]) * n[2]) / dn;
  // Written as a negation so that a NaN is rejected along with hits at or behind the origin.
  if (!(t > 0)) return 0;
  double q[3];
  for (int i = 0; i < 3; ++i) h[i] = o[i] + t * d[i], q[i] = h[i] - p0[i];
  // Solve in the coordinate plane that drops n's largest component.
  int drop = 0;
  // The 2D determinant equals the dropped component of n up to its sign, so dropping the largest
  // keeps the solution as well conditioned as possible.
  if (std::fabs(n[1]) > std::fabs(n[drop])) drop = 1;
  if (std::fabs(n[2]) > std::fabs(n[drop])) drop = 2;
  const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
  double alpha, beta;
  // The general formula divides by e1[u]. When that is zero, q[u] depends on beta alone and the
  // system is solved in the other order.
  if (e1[u] == 0.0) {
    if (e2[u] == 0.0 || e1[v] == 0.0) return 0;
    beta = q[u] / e2[u];
    alpha = (q[v] - beta * e2[v]) / e1[v];
  } else {
    const double den = e2[v] * e1[u] - e2[u] * e1[v];
    if (den == 0.0) return 0;
    beta = (q[v] * e1[u] - q[u] * e1[v]) / den;
    alpha = (q[u] - beta * e2[u]) / e1[u];
  }
  // Borders count as inside, so a ray through the shared edge of two triangles hits both and
  // leaves no gap between them.
  if (!(alpha >= 0 && alpha <= 1 && beta >= 0 && alpha + beta <= 1)) return 0;
  coords[0] = alpha, coords[1] = beta;
  return 1;
}

// Stores a malloc'ed copy at the head of the list; the next pointer in the caller's hit is
// ignored.
int VMadd_facet_hit(FacetHitList* list, const FacetHit& hit) {
  auto* h = static_cast<FacetHit*>(std::malloc(sizeof(FacetHit)));
  if (!h) return gs::kNoMemory;
  *h = hit;
  h->next = list->first;
  list->first = h;
  return gs::kSuccess;
}

int VMnearest_facet_hit(const FacetHitList* list, FacetHit* out) {
  // The list holds the hits newest first; the first found is the last in it.
  const FacetHit* best = nullptr;
  double best_d = 0;
  std::vector<const FacetHit*> order;
  for (const FacetHit* h = list->first; h; h = h->next) order.push_back(h);
  // Walking backwards visits the hits in the order they were added, and the strict comparison
  // below then lets the earliest win a tie.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const FacetHit* h = *it;
    double d = 0;
    // Squared distances order the hits just as true distances would, so no root is taken.
    for (int i = 0; i < 3; ++i) d += (h->point[i] - list->origin[i]) * (h->point[i] - list->origin[i]);
    if (!best || d < best_d) best = h, best_d = d;
  }
  if (!best) return kNoBoundaryHit;
  *out = *best;
  // The copy outlives the list, so it must not keep a pointer into it.
  out->next = nullptr;
  return gs::kSuccess;
}

void VMfree_hit_list(FacetHitList* list) {
  if (!list) return;
  while (FacetHit* h = list->first) {
    list->first = h->next;
    std::free(h);
  }
  std::free(list);
}

namespace {

// Node (i0, i1, i2) by node axis (0 fastest) in grid coordinates.
void node_at(const StructuredGrid* g, const int idx[3], double p[3]) {
  // The indices are reversed because VMgrid_coordinate expects the slowest-varying index first.
  for (int c = 0; c < 3; ++c) p[c] = VMgrid_coordinate(g, c, idx[2], idx[1], idx[0]);
}

}  // namespace

int FindBoundaryPick(const StructuredGrid* grid, int axis, const double origin[3], const double through[3],
                     PlanePick* pick, FacetHit* out) {
  if (axis < 0 || axis > 2) return kBadArgument;
  FacetHitList* list = nullptr;
  if (VMcreate_hit_list(&list) != gs::kSuccess) return gs::kNoMemory;
  // Not normalized: the second point lies at t = 1, and hits beyond it count too.
  const double dir[3] = {through[0] - origin[0], through[1] - origin[1], through[2] - origin[2]};
  VMset_hit_ray(list, origin, dir);
  const int dims[3] = {static_cast<int>(grid->dims[0]), static_cast<int>(grid->dims[1]), static_cast<int>(grid->dims[2])};
  int status = gs::kSuccess;
  for (int normal = 0; normal < 3 && status == gs::kSuccess; ++normal) {
    // A face normal to the edited axis has a constant index along that axis, so a hit on it could
    // not select a cell.
    if (normal == axis) continue;
    // The axis numbers add up to 3, so this yields the remaining one: axis 0 and normal 2 leave 1.
    const int third = 3 - axis - normal;
    for (int side : {0, dims[normal] - 1}) {
      for (int i = 0; i + 1 < dims[axis] && status == gs::kSuccess; ++i)
        for (int j = 0; j + 1 < dims[third] && status == gs::kSuccess; ++j) {
          int m[3];
          m[normal] = side, m[axis] = i, m[third] = j;
          // The four corners of one face cell: m, one step along the edited axis (ma), one along
          // the third axis (mb), and both (mab).
          int ma[3] = {m[0], m[1], m[2]}, mb[3] = {m[0], m[1], m[2]}, mab[3] = {m[0], m[1], m[2]};
          ma[axis] += 1, mb[third] += 1, mab[axis] += 1, mab[third] += 1;
          double P[4][3];
          node_at(grid, m, P[0]);
          node_at(grid, ma, P[1]);
          node_at(grid, mb, P[2]);
          node_at(grid, mab, P[3]);
          // Both triangles share the diagonal from ma to mb, and in both the first edge runs along
          // the edited axis.
          const double* tri[2][3] = {{P[0], P[1], P[2]}, {P[2], P[3], P[1]}};
          for (int t = 0; t < 2; ++t) {
            FacetHit h{};
            if (!VMray_triangle_intersect(origin, dir, tri[t][0], tri[t][1], tri[t][2], h.point, h.bary)) continue;
            const int* base = t == 0 ? m : mb;
            for (int k = 0; k < 3; ++k) {
              h.base[k] = base[k];
              for (int q = 0; q < 3; ++q) h.vertex[k][q] = tri[t][k][q];
            }
            h.offset1[axis] = 1;
            h.offset2[third] = t == 0 ? 1 : -1;
            if (VMadd_facet_hit(list, h) != gs::kSuccess) status = gs::kNoMemory;
          }
        }
      // With a single plane both sides are the same face, and testing it again would only record
      // duplicate hits.
      if (dims[normal] == 1) break;
    }
  }
  FacetHit best{};
  if (status == gs::kSuccess) status = VMnearest_facet_hit(list, &best);
  VMfree_hit_list(list);
  // A miss or a failed allocation leaves pick and out untouched; the list has already been freed.
  if (status != gs::kSuccess) return status;
  // Cell fraction: the foot of the hit on the edge from the base node along
  // the edited axis.
  int base[3] = {best.base[0], best.base[1], best.base[2]}, next[3] = {base[0], base[1], base[2]};
  next[axis] += 1;
  double p0[3], p1[3];
  node_at(grid, base, p0);
  node_at(grid, next, p1);
  double e[3], len2 = 0, dot = 0;
  for (int i = 0; i < 3; ++i) {
    e[i] = p1[i] - p0[i];
    len2 += e[i] * e[i];
    dot += (best.point[i] - p0[i]) * e[i];
  }
  // Needed mainly for the second triangle, where the second edge also advances along the edited
  // axis. In a rectangular cell the true fraction there is the sum of both coordinates, not the
  // first alone. Coinciding nodes give 0.
  const double f = len2 > 0 ? dot / len2 : 0.0;
  // In a skewed cell the foot can fall outside the edge; the triangle's own coordinate, which lies
  // in 0..1, is kept then.
  if (f >= 0.0 && f <= 1.0) best.bary[0] = f;
  pick->cell = base[axis];
  pick->fraction = best.bary[0];
  if (out) *out = best;
  return gs::kSuccess;
}

// Works in two stages: the switch lists which planes the new grid has along the axis, then the
// node loop computes positions from that list. Inserting at cell 2, fraction 0.25, in 5 planes
// lists 0, 1, 2, (2, 0.25), 3, 4. The source grid is not changed, and the caller owns the new one.
int InsertGridPlane(const StructuredGrid* g, int operation, int axis, const PlanePick& first,
                    const PlanePick& second, int plane_count, StructuredGrid** out) {
  *out = nullptr;
  if (!g || axis < 0 || axis > 2) return kBadArgument;
  const int n = static_cast<int>(g->dims[axis]);
  // For every new plane index along the axis: the old plane below, and the
  // fraction toward the next one (0 for a kept plane).
  std::vector<std::pair<int, double>> planes;
  auto keep = [&](int from, int to) {
    for (int p = from; p <= to; ++p) planes.push_back({p, 0.0});
  };
  // A cell needs a plane after it, so the last plane index is not a valid cell.
  auto check = [](const PlanePick& p, int n) { return p.cell >= 0 && p.cell + 1 < n; };
  switch (operation) {
    case kGridOpInsertOne:
      if (!check(first, n)) return kBadArgument;
      keep(0, first.cell);
      planes.push_back({first.cell, first.fraction});
      keep(first.cell + 1, n - 1);
      break;
    case kGridOpInsertBetween: {
      // Both picks receive a plane of their own, and the spacing below divides by plane_count - 1,
      // so fewer than 2 cannot work.
      if (!check(first, n) || !check(second, n) || plane_count < 2) return kBadArgument;
      PlanePick lo = first, hi = second;
      if (hi.cell < lo.cell || (hi.cell == lo.cell && hi.fraction < lo.fraction)) std::swap(lo, hi);
      keep(0, lo.cell);
      // Evenly spaced per node from the point at lo to the point at hi: the
      // planes are stored as (cell, fraction) pairs of both ends and mixed
      // when the coordinates are written.
      for (int k = 0; k < plane_count; ++k) planes.push_back({-1 - k, 0.0});
      keep(hi.cell + 1, n - 1);
      break;
    }
    case kGridOpRemoveOne: {
      if (!check(first, n)) return kBadArgument;
      // Removes the plane nearer to the pick; a fraction of exactly 0.5 takes the lower one.
      const int q = first.fraction > 0.5 ? first.cell + 1 : first.cell;
      if (q == 0 || q == n - 1) return kBoundaryPlane;
      keep(0, q - 1);
      keep(q + 1, n - 1);
      break;
    }
    case kGridOpRemoveBetween: {
      if (!check(first, n) || !check(second, n)) return kBadArgument;
      const int lo = std::min(first.cell, second.cell), hi = std::max(first.cell, second.cell);
      // Drops planes lo + 1 to hi. Cells 2 and 5 of 8 planes lose 3, 4 and 5, while two picks in
      // the same cell remove nothing.
      keep(0, lo);
      keep(hi + 1, n - 1);
      break;
    }
    case kGridOpCopy:
      keep(0, n - 1);
      break;
    default:
      return kBadArgument;
  }
  // A grid needs at least two planes along the axis to have a cell. The same test applies to a
  // plain copy.
  if (planes.size() < 2 || planes.size() > 1000000) return planes.size() < 2 ? kBoundaryPlane : gs::kNoMemory;
  unsigned dims[3] = {g->dims[0], g->dims[1], g->dims[2]};
  dims[axis] = static_cast<unsigned>(planes.size());
  int methods[3] = {g->methods[0], g->methods[1], g->methods[2]};
  if (operation != kGridOpCopy && methods[axis] == kIndexDelta) methods[axis] = 3 - axis;
  StructuredGrid* ng = nullptr;
  int st = VMcreate_grid(&ng, g->box, dims, methods);
  if (st != gs::kSuccess) return st;
  PlanePick lo = first, hi = second;
  if (hi.cell < lo.cell || (hi.cell == lo.cell && hi.fraction < lo.fraction)) std::swap(lo, hi);
  for (unsigned k = 0; k < dims[0]; ++k)
    for (unsigned j = 0; j < dims[1]; ++j)
      for (unsigned i = 0; i < dims[2]; ++i) {
        const unsigned idx[3] = {k, j, i};
        const auto [plane, t] = planes[idx[axis]];
        // Blends the node on plane cell with its neighbour on the next plane, holding the other
        // two indices. The last plane has no neighbour and is taken as it is.
        auto point_at = [&](int cell, double f, double out3[3]) {
          int a[3] = {static_cast<int>(k), static_cast<int>(j), static_cast<int>(i)};
          a[axis] = cell;
          double p0[3], p1[3];
          node_at(g, a, p0);
          if (f != 0.0 && cell + 1 < n) {
            a[axis] = cell + 1;
            node_at(g, a, p1);
            for (int c = 0; c < 3; ++c) out3[c] = (1 - f) * p0[c] + f * p1[c];
          } else {
            for (int c = 0; c < 3; ++c) out3[c] = p0[c];
          }
        };
        double p[3];
        if (plane >= 0) {
          point_at(plane, t, p);
        } else {
          const int step = -1 - plane;
          double a[3], b[3];
          point_at(lo.cell, lo.fraction, a);
          point_at(hi.cell, hi.fraction, b);
          // Runs from 0 at the lower pick to 1 at the upper one; a count of 3 gives 0, 0.5 and 1.
          // Inserted nodes therefore lie on a straight line between the two picks, whatever shape
          // the replaced planes had.
          const double s = static_cast<double>(step) / (plane_count - 1);
          for (int c = 0; c < 3; ++c) p[c] = a[c] + s * (b[c] - a[c]);
        }
        for (int c = 0; c < 3; ++c) {
          // The strides count bytes, hence the division by the float size below.
          const std::uint64_t off = i * static_cast<std::uint64_t>(ng->strides[c][0]) +
                                    j * static_cast<std::uint64_t>(ng->strides[c][1]) +
                                    k * static_cast<std::uint64_t>(ng->strides[c][2]);
          ng->coords[c][off / sizeof(float)] = static_cast<float>(p[c]);
        }
      }
  VMcopy_grid_placement(ng, g);
  // Handedness is determined anew from the finished grid, and the flag is set or cleared to match.
  if (VMgrid_is_left_handed(ng)) ng->flags |= kGridLeftHanded;
  else ng->flags &= ~static_cast<std::uint32_t>(kGridLeftHanded);
  *out = ng;
  return gs::kSuccess;
}

// Each round tries the next candidate: "grid" becomes "grid0", then "grid1", and "a09" becomes
// "a10". The loop ends because no candidate repeats and the taken list is finite.
std::string UniqueGridName(const std::string& name, const std::vector<std::string>& taken) {
  std::string current = name;
  auto is_taken = [&](const std::string& s) { return std::find(taken.begin(), taken.end(), s) != taken.end(); };
  while (is_taken(current)) {
    std::size_t digits = current.size();
    while (digits > 0 && current[digits - 1] >= '0' && current[digits - 1] <= '9') --digits;
    if (digits == current.size()) {
      current += '0';
      continue;
    }
    // Increase the trailing number by one, carrying as in decimal.
    std::string number = current.substr(digits);
    int pos = static_cast<int>(number.size()) - 1;
    while (pos >= 0 && number[pos] == '9') number[pos--] = '0';
    // All digits were nines and are now zeros, so the number grows by one digit: "99" becomes
    // "100". Working on text means a long number cannot overflow.
    if (pos < 0) number.insert(number.begin(), '1');
    else ++number[pos];
    current = current.substr(0, digits) + number;
  }
  return current;
}
