// The interpolation engine: validation and transformation of the input, the
// global, local (bucket grid) and zoned fits, node evaluation over the three
// target kinds with statistics, progress and abort, and the misfit check.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "gridding/interp/engine_internal.h"
#include "gridding/interp/gridding.h"
#include "gridding/interp/parallel.h"
#include "gridding/interp/tiled_cholesky.h"
#include "model/field.h"
#include "model/grid.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/memory.h"

namespace gs = gridding_status;

namespace {

// Lengths, extents and expected values below this count as zero. It is also the floor for bucket
// cell widths, which keeps their inverse finite: 1 / 1e-30 = 1e30.
constexpr double kTiny = 1e-30;
// Starting value for running minima and maxima: a minimum starts at kBig and a maximum at -kBig,
// so the first ordinary value replaces both. A range that saw no value stays inverted.
constexpr double kBig = 1e38;

// Guards the table lookup: row() does no range check of its own, so a method number must pass here
// before row() is called with it.
bool valid_method(int method) { return method >= 0 && method < kAllMethodCount; }

// The table row of a method; the kriging methods keep the constant row's
// state (their systems are the job's kriging run).
const InterpolationMethod& row(int method) { return kInterpolationMethods[VMis_kriging(method) ? 0 : method]; }

// A double already clamped to 0..max, as an index; NaN gives 0.
int clamp_index(double v, int max) {
  // Written as a negated test because a comparison with NaN is false, so NaN lands here too.
  // Casting NaN to int would be undefined.
  if (!(v > 0.0)) return 0;
  // Tested before the cast, so a value too large for an int never reaches it.
  if (v >= static_cast<double>(max)) return max;
  return static_cast<int>(v);
}

// Boxes in this code are ordered low x, high x, low y, high y, low z, high z.
double diagonal(const double box[6]) {
  const double dx = box[1] - box[0], dy = box[3] - box[2], dz = box[5] - box[4];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Keeps, in their order, the points inside the box; `origin` (when given)
// moves with them.
void cull_points(const double box[6], int* count, double* x, double* y, double* z, double* values,
                 std::int32_t* origin) {
  // The compaction works in place: kept never exceeds i, so a write cannot destroy a point that
  // has not been read yet.
  int kept = 0;
  for (int i = 0; i < *count; ++i) {
    // The bounds are inclusive, so a point lying exactly on a face of the box is kept.
    if (x[i] >= box[0] && x[i] <= box[1] && y[i] >= box[2] && y[i] <= box[3] && z[i] >= box[4] && z[i] <= box[5]) {
      x[kept] = x[i];
      y[kept] = y[i];
      z[kept] = z[i];
      values[kept] = values[i];
      if (origin) origin[kept] = origin[i];
      ++kept;
    }
  }
  *count = kept;
}

// Works on a partly allocated set as well, since free accepts null. The capacity is left as it
// was, so a caller that goes on using the job must reset it.
void free_neighbours(GriddingJob* job) {
  std::free(job->neighbour_x);
  std::free(job->neighbour_y);
  std::free(job->neighbour_z);
  std::free(job->neighbour_value);
  job->neighbour_x = job->neighbour_y = job->neighbour_z = job->neighbour_value = nullptr;
}

// Allocates the four arrays as a unit: either all are there and the capacity is recorded, or none
// is left. Pointers already in the job are overwritten, not freed.
bool alloc_neighbours(GriddingJob* job, int capacity) {
  // At least one element is requested, because malloc may return null for zero bytes and that
  // would be taken for a failure.
  const std::size_t bytes = static_cast<std::size_t>(std::max(capacity, 1)) * sizeof(double);
  job->neighbour_x = static_cast<double*>(std::malloc(bytes));
  job->neighbour_y = static_cast<double*>(std::malloc(bytes));
  job->neighbour_z = static_cast<double*>(std::malloc(bytes));
  job->neighbour_value = static_cast<double*>(std::malloc(bytes));
  if (!job->neighbour_x || !job->neighbour_y || !job->neighbour_z || !job->neighbour_value) {
    free_neighbours(job);
    return false;
  }
  job->neighbour_capacity = capacity;
  return true;
}

// Frees a state in two steps: the method's own release first, while the struct is still readable,
// then the struct. The slot is nulled, so a second call does nothing.
void release_state(MethodState** slot) {
  MethodState* s = *slot;
  if (!s) return;
  if (valid_method(s->method)) row(s->method).release(s);
  std::free(s);
  *slot = nullptr;
}

// Zone grid of a zoned job: the zone field's structured grid, or null when
// it cannot serve (missing, not structured, no nodes, too few values).
const StructuredGrid* zone_grid(const GriddingJob* job, std::int64_t* nodes) {
  const Field* f = job->zone_field;
  // get_int is required because zones are looked up as integers, node by node.
  if (!f || !f->grid || f->grid->type != kGridStructured || !f->get_int) return nullptr;
  const auto* g = static_cast<const StructuredGrid*>(f->grid);
  // Widened before multiplying, so three large dimensions cannot wrap in 32 bits.
  const std::int64_t n = static_cast<std::int64_t>(g->dims[0]) * g->dims[1] * g->dims[2];
  // The upper limit lets callers keep node numbers in an int, as VMassign_point_zones does. The
  // field must have at least one value per node, or a lookup would read past its end.
  if (n < 1 || n > INT32_MAX || f->count < n) return nullptr;
  if (nodes) *nodes = n;
  return g;
}

// The comparison is exact. A matrix that is off by a rounding error is merely treated as a general
// one, and structured_node then does the multiplication instead of skipping it.
bool matrix_is_identity(const float m[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m[4 * r + c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

// Position of node (a, b, c) of a structured grid, mapped affinely by its
// matrix unless that is the identity.
void structured_node(const StructuredGrid* g, bool identity, int a, int b, int c, double p[3]) {
  const double x = VMgrid_coordinate(g, 0, a, b, c), y = VMgrid_coordinate(g, 1, a, b, c),
               z = VMgrid_coordinate(g, 2, a, b, c);
  if (identity) {
    p[0] = x, p[1] = y, p[2] = z;
    return;
  }
  const float* m = g->matrix;
  // The matrix is read row by row with the translation in the fourth column: m[3], m[7] and m[11].
  // The last row is not used, so there is no perspective division.
  for (int r = 0; r < 3; ++r) p[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
}

// The value of one node before statistics: the fit's value, clamped.
int node_value(GriddingJob* job, const double p[3], double* out) {
  double value = 0.0;
  // The branches are tested in the same order as in VMprepare_gridding: kriging, local, zoned,
  // global. The two must stay in step, or a node would be evaluated with a fit that was never
  // prepared.
  if (job->kriging_run) {
    double variance = 0.0;
    // Node positions arrive in scaled units, while kriging_nodes is given unscaled ones, so the
    // factors are divided out. With a factor of 10, a node at 5 arrives as 50 and is passed on as
    // 5.
    const double q[3] = {p[0] / job->axis_factor[0], p[1] / job->axis_factor[1], p[2] / job->axis_factor[2]};
    const int st = gridding_detail::kriging_nodes(job, nullptr, 1, q, &job->node_zone, &value, &variance,
                                                  job->kriging_failure);
    if (st != gs::kSuccess) return st;
    *out = value;  // clamped by kriging_nodes
    return gs::kSuccess;
  } else if (job->local_fit) {
    const int st = VMlocal_interpolate(job, p, &value);
    if (st != gs::kSuccess) return st;
  } else if (job->zoned) {
    const int st = VMevaluate_zoned(job, p, &value);
    if (st != gs::kSuccess) return st;
  } else {
    // A global fit was prepared once over all the points, so a node needs just this evaluation and
    // no status.
    value = row(job->current_state->method).evaluate(job->current_state, p);
  }
  if (job->clamp_low && value < job->low_limit) value = job->low_limit;
  if (job->clamp_high && value > job->high_limit) value = job->high_limit;
  *out = value;
  return gs::kSuccess;
}

// Leaves the zone in job->node_zone, from where VMevaluate_zoned, local_interpolate and the
// kriging call take it. It must therefore run before the node is evaluated. In an unzoned job
// node_zone keeps whatever it held.
void zone_of_node(GriddingJob* job, int a, int b, int c) {
  if (!job->zoned) return;
  const auto* g = static_cast<const StructuredGrid*>(job->zone_field->grid);
  // The last index runs fastest. With dims 4, 3, 2 the node a=1, b=2, c=3 is (1*3 + 2)*4 + 3 = 23,
  // the last of the 24. The zone grid has the target's layout, which prepare_points checks.
  const std::size_t n = (static_cast<std::size_t>(a) * g->dims[1] + static_cast<std::size_t>(b)) * g->dims[0] +
                        static_cast<std::size_t>(c);
  job->node_zone = job->zone_field->get_int(job->zone_field, n);
}

// Node n of the target in evaluation order: its z, y, x indices and its
// position in scaled units.
void target_node(const GriddingJob* job, std::int64_t n, int* a, int* b, int* c, double p[3]) {
  // A node list has no grid indices, so zeros are returned. They would be useless for a zone
  // lookup, which is why prepare_points refuses a zoned job with this target kind.
  if (job->target_kind == 3) {
    *a = *b = *c = 0;
    const double* q = job->node_xyz + 3 * n;
    if (job->axis_scaling) {
      for (int i = 0; i < 3; ++i) p[i] = q[i] * job->axis_factor[i];
    } else {
      p[0] = q[0], p[1] = q[1], p[2] = q[2];
    }
    return;
  }
  // 64-bit operands keep nx * ny from overflowing. Example with nx=4 and ny=3: n=17 gives c = 17 %
  // 4 = 1, b = 4 % 3 = 1 and a = 17 / 12 = 1.
  const std::int64_t nx = job->nx, ny = job->ny;
  *c = static_cast<int>(n % nx);
  *b = static_cast<int>((n / nx) % ny);
  *a = static_cast<int>(n / (nx * ny));
  // Box targets start from scaled_box with a scaled spacing, so no factor is applied here. Each
  // position is computed from its index instead of by adding up steps, so a thread can start at
  // any node and get the same coordinates.
  if (job->target_kind == 1) {
    p[0] = job->scaled_box[0] + *c * job->spacing[0];
    p[1] = job->scaled_box[2] + *b * job->spacing[1];
    p[2] = job->scaled_box[4] + *a * job->spacing[2];
    return;
  }
  // Grid nodes come in the grid's own units, so the axis factors are applied after the matrix.
  structured_node(job->target_grid, job->target_identity != 0, *a, *b, *c, p);
  if (job->axis_scaling)
    for (int i = 0; i < 3; ++i) p[i] *= job->axis_factor[i];
}

// The engine's monitor of a long fit: the share done goes to the job's
// fit_progress for a global fit (a local or zoned run prepares many fits),
// then the abort flag is read, as after a node's progress call.
bool hear_fit(void* context, double done) {
  // The context is the job that prepare_points stored in the state's monitor next to this
  // function.
  auto* job = static_cast<GriddingJob*>(context);
  if (job->fit_progress && !job->local_fit && !job->zoned) job->fit_progress(done);
  // Returns false once an abort has been requested, true otherwise.
  return !g_abortRequested.load();
}

// The bookkeeping of one written node, in node order on the calling thread:
// statistics, then progress and the abort flag.
int account_node(GriddingJob* job, double value, float* running) {
  // The caller must pass nodes in order from one thread: neither the statistics nor the progress
  // fields are locked.
  if (job->keep_statistics) {
    if (value < job->result_min) job->result_min = value;
    if (value > job->result_max) job->result_max = value;
    job->result_sum += value;
  }
  // The running total is a percentage. The half percent of lead makes up for rounding in the float
  // sum, so the last threshold is still reached.
  if (job->report_progress && job->progress) {
    *running += job->progress_step;
    // With 1000 nodes the step is 0.1. At an interval of 10 the first report comes when the total
    // reaches about 9.5, near node 95, and the next threshold is 20.
    if (job->progress_threshold <= *running + 0.5f) {
      job->progress_threshold += job->progress_interval;
      job->progress();
      // The flag is read right after a report, not at each node, so the reporting interval also
      // sets how soon an abort is noticed here.
      if (g_abortRequested.load()) return gs::kAborted;
    }
  }
  return gs::kSuccess;
}

}  // namespace

namespace gridding_detail {

// Gives a thread its own copy of the job. Points, buckets, zones and a global fit are shared
// through the copied pointers. What changes from node to node is private: the current zone, the
// zone cache, the neighbour arrays and, for a local fit, the method state.
bool make_worker(const GriddingJob* job, Worker* w) {
  w->job = *job;
  w->job.cached_zone_id = w->job.cached_zone_index = kNoZoneCached;
  // Cleared so that the copy does not hold the job's arrays: growing or freeing them from a worker
  // would pull them away from the job.
  w->job.neighbour_x = w->job.neighbour_y = w->job.neighbour_z = w->job.neighbour_value = nullptr;
  if (job->kriging_run) {
    if (job->kriging_run->groups.empty()) return false;
    // One workspace serves the worker for its whole life; it is made from the first group's
    // system.
    w->kriging = geostat::MakeKrigingWorkspace(*job->kriging_run->groups.front().system);
    if (!w->kriging) return false;
  } else if (job->local_fit) {
    auto* s = static_cast<MethodState*>(std::calloc(1, sizeof(MethodState)));
    if (!s) return false;
    // The settings made by init are copied, but the coefficients pointer is then cleared.
    // Otherwise the worker and the job would both hold the same block, and local_interpolate
    // releases the state before each fit.
    std::memcpy(s, job->state, sizeof(MethodState));
    s->coefficients = nullptr;
    // The nodes already run in parallel, so each small fit stays on its own thread instead of
    // starting more.
    s->threads = 1;
    s->monitor = FitMonitor{};  // progress is the calling thread's
    w->job.state = w->job.current_state = s;
    if (!alloc_neighbours(&w->job, job->capacity_step)) {
      // ok is still false here, so drop_worker would skip this worker; the state has to be freed
      // on the spot.
      std::free(s);
      w->job.state = nullptr;
      return false;
    }
  }
  w->ok = true;
  return true;
}

// Undoes make_worker and nothing else: shared data stays with the job. Workers that were never
// completed have ok false and are skipped, so the whole vector can be passed through after a
// failure.
void drop_worker(Worker* w) {
  if (!w->ok) return;
  w->kriging.reset();
  // The same condition under which make_worker allocated a state and neighbour arrays. In the
  // other cases w->job.state is the job's own and must not be released.
  if (w->job.local_fit && !w->job.kriging_run) {
    release_state(&w->job.state);
    free_neighbours(&w->job);
  }
  w->ok = false;
}

}  // namespace gridding_detail

namespace {

using gridding_detail::drop_worker;
using gridding_detail::make_worker;
using gridding_detail::Worker;

// Nodes per chunk of the threaded evaluation, and chunks in flight per
// thread: the scratch is a ring of chunks, whatever the size of the target.
constexpr std::int64_t kChunkNodes = 256;
// More slots than threads let workers run ahead while the calling thread is busy with a slow
// chunk.
constexpr std::int64_t kRingChunksPerThread = 4;

// One ring entry. The thread that took a chunk fills the arrays without a lock, then sets status,
// failed_at and chunk under the mutex. The calling thread reads the arrays after it has seen its
// chunk number there, and the mutex makes the earlier writes visible to it.
struct ChunkSlot {
  std::int64_t chunk = -1;      // the chunk whose values the slot holds; -1: none
  std::int64_t failed_at = -1;  // node of the first failure in it, -1: none
  int status = gs::kSuccess;
  double values[kChunkNodes];
  double variances[kChunkNodes];  // kriging methods
  geostat::KrigingFailure failure;  // kriging methods: the chunk's failure
};

// Bytes of evaluation scratch for `threads` threads.
std::uint64_t evaluation_scratch_bytes(int threads) {
  // prepare_points adds this to the memory of the results, so the buffers evaluate_threaded and
  // make_worker allocate must stay reflected here.
  return static_cast<std::uint64_t>(std::max(threads, 1)) *
         (kRingChunksPerThread * sizeof(ChunkSlot) + sizeof(Worker) + sizeof(MethodState));
}

// Evaluates every node with `threads` threads. Chunk k is computed into slot
// k % ring once the calling thread has taken chunk k - ring; the calling
// thread takes the chunks in order (computing one itself whenever the next
// is not ready and a slot is free) and writes results, statistics and
// progress exactly as a single thread would.
int evaluate_threaded(GriddingJob* job, int threads) {
  const std::int64_t count = job->node_count;
  // Rounded up: 1000 nodes give (1000 + 255) / 256 = 4 chunks, the last one with 232 nodes.
  const std::int64_t chunks = (count + kChunkNodes - 1) / kChunkNodes;
  // Two threads get a ring of 8 slots, or fewer if the target has fewer chunks.
  const std::int64_t ring = std::min<std::int64_t>(chunks, kRingChunksPerThread * threads);
  std::unique_ptr<ChunkSlot[]> slots;
  std::vector<Worker> workers;
  try {
    slots.reset(new ChunkSlot[static_cast<std::size_t>(ring)]);
    workers.resize(static_cast<std::size_t>(threads));
  } catch (const std::bad_alloc&) {
    return gs::kNoMemory;
  }
  // The workers are built before any thread starts, so a failure here can be cleaned up without
  // joining anything.
  for (auto& w : workers)
    if (!make_worker(job, &w)) {
      for (auto& d : workers) drop_worker(&d);
      return gs::kNoMemory;
    }
  std::mutex mutex;
  std::condition_variable changed;
  std::int64_t next = 0;      // the next chunk to hand out (under mutex)
  std::int64_t consumed = 0;  // chunks the calling thread has taken (under mutex)
  bool stop = false;
  // Fills the slot of chunk k without holding the mutex. That works because k was handed out to
  // one thread and the slot's previous chunk has already been taken.
  auto compute_chunk = [&](Worker& w, std::int64_t k) {
    ChunkSlot& slot = slots[static_cast<std::size_t>(k % ring)];
    const std::int64_t first = k * kChunkNodes, end = std::min(count, first + kChunkNodes);
    int status = gs::kSuccess;
    std::int64_t failed_at = -1;
    if (job->kriging_run) {
      // The chunk's positions (the axis scaling undone) and zones, then
      // its nodes kriged together.
      double xyz[3 * kChunkNodes];
      std::int32_t zones[kChunkNodes];
      for (std::int64_t n = first; n < end; ++n) {
        int a, b, c;
        double* p = xyz + 3 * (n - first);
        target_node(job, n, &a, &b, &c, p);
        zone_of_node(&w.job, a, b, c);
        // In an unzoned job this is the same copied node_zone for each node.
        zones[n - first] = w.job.node_zone;
        // Same step as in node_value: target_node returned scaled positions and kriging_nodes is
        // given unscaled ones.
        for (int i = 0; i < 3; ++i) p[i] /= job->axis_factor[i];
      }
      int failed = -1;
      // The slot is reused, so details of an earlier chunk must not remain in it.
      slot.failure = geostat::KrigingFailure{};
      status = gridding_detail::kriging_nodes(&w.job, w.kriging.get(), static_cast<int>(end - first), xyz, zones,
                                              slot.values, slot.variances, &slot.failure, &failed);
      // If kriging_nodes names no node, failed stays -1 and the failure is put on the first node
      // of the chunk.
      if (status != gs::kSuccess) failed_at = first + std::max(failed, 0);
    } else {
      for (std::int64_t n = first; n < end; ++n) {
        int a, b, c;
        double p[3];
        target_node(job, n, &a, &b, &c, p);
        zone_of_node(&w.job, a, b, c);
        status = node_value(&w.job, p, &slot.values[n - first]);
        // The nodes before the failure keep their values, and the calling thread still writes
        // them, as a single-threaded run would. The rest of the chunk is not computed.
        if (status != gs::kSuccess) {
          failed_at = n;
          break;
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      slot.status = status;
      slot.failed_at = failed_at;
      slot.chunk = k;
    }
    // Workers waiting for a free slot and the calling thread waiting for a chunk share this
    // condition variable, so waking just one could wake the wrong one.
    changed.notify_all();
  };
  auto run = [&](Worker& w) {
    for (;;) {
      std::int64_t k;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (stop || next >= chunks) return;
        // The chunk is claimed before the wait, so chunks are handed out in increasing order. With
        // a ring of 8, a worker holding chunk 9 waits until two chunks have been taken: 9 < 2 + 8.
        k = next++;
        // The slot is free once the calling thread took chunk k - ring.
        changed.wait(lock, [&] { return stop || k < consumed + ring; });
        if (stop) return;
      }
      // Computed after the lock's scope has ended, otherwise the threads would take turns.
      compute_chunk(w, k);
    }
  };
  // Worker 0 belongs to the calling thread, so the pool starts at 1.
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    // If a thread cannot be started, the run goes on with those already there. Even with an empty
    // pool the calling thread computes each chunk itself.
    try {
      pool.emplace_back(run, std::ref(workers[static_cast<std::size_t>(t)]));
    } catch (...) {
      break;
    }
  }
  int result = gs::kSuccess;
  float running = 0.0f;
  // Ends after the first failing chunk; what other threads computed beyond it is not written.
  for (std::int64_t k = 0; k < chunks && result == gs::kSuccess; ++k) {
    ChunkSlot& slot = slots[static_cast<std::size_t>(k % ring)];
    for (;;) {
      std::int64_t mine = -1;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The number must match exactly, since the slot may still hold chunk k - ring.
        if (slot.chunk == k) break;
        // At this point the chunks below k have been taken, so any chunk below k + ring has a free
        // slot. Chunk k itself is always in that range: either the calling thread can claim it
        // here, or a thread has it and needs no further slot to finish. This is what rules out a
        // deadlock.
        if (next < chunks && next < k + ring) {
          mine = next++;
        } else {
          // Wakes for either reason, then goes round the loop so that both conditions are tested
          // again under the lock.
          changed.wait(lock, [&] { return slot.chunk == k || (next < chunks && next < k + ring); });
          continue;
        }
      }
      compute_chunk(workers[0], mine);
    }
    const std::int64_t first = k * kChunkNodes, end = std::min(count, first + kChunkNodes);
    for (std::int64_t n = first; n < end; ++n) {
      // failed_at is a node number of the whole target and is -1 without a failure, so it matches
      // no node then.
      if (n == slot.failed_at) {
        result = slot.status;
        if (job->kriging_failure) *job->kriging_failure = slot.failure;
        break;
      }
      const double v = slot.values[n - first];
      job->results[n] = v;
      if (job->variances) job->variances[n] = slot.variances[n - first];
      // Accounting stays on this thread and in node order, so the sum is added up in the same
      // order whatever the thread count.
      result = account_node(job, v, &running);
      if (result != gs::kSuccess) break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Frees this slot for chunk k + ring, for which a worker may already be waiting. It must
      // come after the values have been copied out.
      consumed = k + 1;
    }
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Needed when the loop ended early: workers waiting for a slot would otherwise sleep forever,
    // as consumed no longer grows. A worker in the middle of a chunk finishes it first.
    stop = true;
  }
  changed.notify_all();
  // The threads use the slots, the workers and the mutex by reference, so they must be joined
  // before any of these goes away.
  for (auto& th : pool) th.join();
  for (auto& w : workers) drop_worker(&w);
  return result;
}

int evaluate_target(GriddingJob* job) {
  if (job->target_kind < 1 || job->target_kind > 3) return gs::kBadTarget;
  const std::int64_t count = job->node_count;
  int threads = gridding_detail::resolve_threads(job->thread_count);
  // A thread is used for each full 256 nodes, so 1000 nodes run on at most 3 threads and fewer
  // than 512 on one.
  threads = static_cast<int>(std::min<std::int64_t>(threads, std::max<std::int64_t>(1, count / 256)));
  if (job->kriging_run) {
    // Kriging solves its nodes a chunk at a time, on any thread count. A
    // global neighbourhood's triangular solves keep the BLAS on the thread
    // that calls it; a moving one calls no BLAS.
    if (job->kriging && job->kriging->neighbourhood.global) {
      // The guard has to outlive the whole evaluation, hence the return inside its scope.
      const gridding_detail::SingleThreadedBlas one_blas_thread;
      return evaluate_threaded(job, threads);
    }
    return evaluate_threaded(job, threads);
  }
  if (threads > 1) return evaluate_threaded(job, threads);
  float running = 0.0f;
  // The single-threaded path works on the job itself: its own state, neighbour arrays and zone
  // cache are used, with no worker copies.
  for (std::int64_t n = 0; n < count; ++n) {
    int a, b, c;
    double p[3], v;
    target_node(job, n, &a, &b, &c, p);
    zone_of_node(job, a, b, c);
    int st = node_value(job, p, &v);
    if (st != gs::kSuccess) return st;
    job->results[n] = v;
    st = account_node(job, v, &running);
    if (st != gs::kSuccess) return st;
  }
  return gs::kSuccess;
}

}  // namespace

namespace gridding_detail {

// Resets the pointers without freeing anything, so it suits a job whose work fields may hold
// garbage. On a job that still owns prepared work it would leak; release_job is for that.
void clear_work(GriddingJob* job) {
  job->prepared = 0;
  job->state = job->current_state = nullptr;
  job->buckets = nullptr;
  job->neighbour_x = job->neighbour_y = job->neighbour_z = job->neighbour_value = nullptr;
  job->neighbour_capacity = job->capacity_step = 0;
  job->point_zone = nullptr;
  job->zones = nullptr;
  job->zone_count = 0;
  job->cached_zone_id = job->cached_zone_index = kNoZoneCached;
  job->kriging_run = nullptr;
}

// Frees whatever the preparation got as far as making, and each pointer is null afterwards, so it
// can follow a failed preparation or be called twice.
void release_job(GriddingJob* job) {
  delete job->kriging_run;
  job->kriging_run = nullptr;
  job->prepared = 0;
  if (job->state) {
    MethodState* s = job->state;
    // The row is chosen by job->method, the same number that picked init in prepare_points.
    if (valid_method(job->method)) row(job->method).release(s);
    std::free(s);
  }
  job->state = nullptr;
  // In the job itself this is just a second name for state, so it is cleared and not freed.
  job->current_state = nullptr;
  VMfree_bucket_grid(&job->buckets);
  free_neighbours(job);
  job->neighbour_capacity = job->capacity_step = 0;
  std::free(job->point_zone);
  job->point_zone = nullptr;
  if (job->zones) {
    // Each zone owns its four arrays and, when it has two or more points, a state of its own.
    for (int i = 0; i < job->zone_count; ++i) {
      ZoneGroup& g = job->zones[i];
      std::free(g.x);
      std::free(g.y);
      std::free(g.z);
      std::free(g.values);
      release_state(&g.state);
    }
    std::free(job->zones);
  }
  job->zones = nullptr;
  job->zone_count = 0;
  job->cached_zone_id = job->cached_zone_index = kNoZoneCached;
}

}  // namespace gridding_detail

using gridding_detail::release_job;

// Entry ---------------------------------------------------------------------------

int VMgrid_scattered_data(GriddingJob* job) {
  // Must come first: the preparation and release_job both go by these pointers being null or
  // valid.
  gridding_detail::clear_work(job);
  // Kriging names the samples of a failure in the caller's numbering: the
  // preparation keeps where each point came from.
  std::vector<std::int32_t> origin;
  // Kept so that the caller's pointer can be put back. The local vector dies with this function,
  // and the job must not go on pointing into it.
  std::int32_t* given_origin = job->point_origin;
  if (VMis_kriging(job->method) && !given_origin && job->point_count > 0) {
    try {
      origin.resize(static_cast<std::size_t>(job->point_count));
      job->point_origin = origin.data();
    } catch (const std::bad_alloc&) {
      return gs::kNoMemory;
    }
  }
  int status = VMprepare_gridding(job);
  if (status == gs::kSuccess) {
    // The check runs before the evaluation because it uses the same fit and resets the statistics.
    // Its status is not passed on; the outcome stays in the misfit fields of the job.
    if (job->check_misfit && !job->kriging_run) VMcheck_gridding_misfit(job);
    status = evaluate_target(job);
  }
  // Called on failure too, since the preparation returns at the first error and leaves its partial
  // work in the job.
  release_job(job);
  job->point_origin = given_origin;
  return status;
}

// Validates first, then rewrites the points in place in a fixed order: matrix, finite check,
// culling, logarithm, axis factors. Running it twice on the same arrays would apply the
// transformations twice. On an error, memory already allocated stays in the job for release_job.
int gridding_detail::prepare_points(GriddingJob* job) {
  job->refused_point = 0;
  if (job->point_count < 1) return gs::kNoPoints;
  if (!valid_method(job->method)) return gs::kBadTarget;
  if (job->target_kind == 1 || job->target_kind == 2) {
    // 64-bit product: a count that does not fit the 32-bit node count is
    // refused rather than wrapped.
    const std::int64_t n = static_cast<std::int64_t>(job->nx) * job->ny * job->nz;
    // An empty axis gives zero nodes, reported below as kNoNodes. For a node list the caller's
    // node_count is used as it is.
    if (job->nx < 1 || job->ny < 1 || job->nz < 1) job->node_count = 0;
    else if (n > INT32_MAX) return gs::kNoMemory;
    else job->node_count = static_cast<std::int32_t>(n);
  }
  if (job->node_count < 1) return gs::kNoNodes;
  if (job->target_kind == 2) {
    const StructuredGrid* g = job->target_grid;
    // The loops read the grid's arrays: its dims must be the job's.
    if (!g || static_cast<std::int64_t>(g->dims[0]) != job->nx || static_cast<std::int64_t>(g->dims[1]) != job->ny ||
        static_cast<std::int64_t>(g->dims[2]) != job->nz)
      return gs::kBadTarget;
    job->target_identity = matrix_is_identity(g->matrix) ? 1 : 0;
  }
  if (job->target_kind == 3 && !job->node_xyz) return gs::kBadTarget;
  for (double bound : job->target_box)
    if (!std::isfinite(bound)) return gs::kBadTarget;
  // Scaling mode 0 sets the factors to 1 and mode 1 computes them. In any other mode the caller's
  // factors are used, so just then they need checking.
  if (job->axis_scaling != 0 && job->axis_scaling != 1)
    for (double factor : job->axis_factor)
      if (!std::isfinite(factor)) return gs::kBadTarget;
  // The results of every node (and a node list's positions) and the
  // evaluation scratch must fit the memory budget before anything is
  // prepared: a huge target is refused at once, not after the fit.
  {
    const int threads = gridding_detail::resolve_threads(job->thread_count);
    // One double per node for the results: a million nodes take 8 MB, and a node list adds three
    // coordinates each, another 24 MB.
    std::uint64_t bytes = static_cast<std::uint64_t>(job->node_count) * sizeof(double);
    if (job->target_kind == 3) bytes += static_cast<std::uint64_t>(job->node_count) * 3 * sizeof(double);
    bytes += evaluation_scratch_bytes(threads);
    if (bytes > quandor::sys::memory_budget()) return gs::kNoMemory;
  }
  if (job->zoned) {
    // Nodes find their zone by their indices in the zone grid: the zone grid
    // must have nodes and the target must be laid out exactly like it.
    std::int64_t zn = 0;
    const StructuredGrid* zg = zone_grid(job, &zn);
    if (!zg || job->target_kind == 3) return gs::kBadTarget;
    if ((job->target_kind == 1 || job->target_kind == 2) &&
        (static_cast<std::int64_t>(zg->dims[0]) != job->nx || static_cast<std::int64_t>(zg->dims[1]) != job->ny ||
         static_cast<std::int64_t>(zg->dims[2]) != job->nz))
      return gs::kBadTarget;
  }
  const int count0 = job->point_count;
  // Each axis takes its own scale from the diagonal plus the translation; the other matrix
  // elements are not read.
  if (job->transform_points) {
    const float* m = job->point_matrix;
    for (int i = 0; i < count0; ++i) {
      job->point_x[i] = m[0] * job->point_x[i] + m[3];
      job->point_y[i] = m[5] * job->point_y[i] + m[7];
      job->point_z[i] = m[10] * job->point_z[i] + m[11];
    }
  }
  // A NaN or infinite coordinate or value would turn every node that sees
  // the point into NaN: the point is refused and named.
  for (int i = 0; i < count0; ++i)
    if (!std::isfinite(job->point_x[i]) || !std::isfinite(job->point_y[i]) || !std::isfinite(job->point_z[i]) ||
        !std::isfinite(job->point_value[i])) {
      // Numbered from 1 in the order given, so that 0 can mean that no point was refused. This is
      // why the check comes before culling renumbers the points.
      job->refused_point = i + 1;
      return gs::kNonFinitePoint;
    }
  // Numbered before culling, which then moves the numbers along with their points.
  if (job->point_origin)
    for (int i = 0; i < count0; ++i) job->point_origin[i] = i;
  // The target box is in unscaled units, so the culling has to come before the axis factors are
  // applied.
  if (job->cull_to_box) {
    cull_points(job->target_box, &job->point_count, job->point_x, job->point_y, job->point_z, job->point_value,
                job->point_origin);
    if (job->point_count < 1) return gs::kNoPointsInBox;
  }
  // The clamp limits go through the same logarithm as the values, so that both stay comparable.
  if (job->log_values) VMlog10_values(job->point_count, job->point_value, &job->low_limit, &job->high_limit);
  if (job->axis_scaling == 1) {
    VMaxis_scale_factors(job->target_box, &job->axis_factor[0], &job->axis_factor[1], &job->axis_factor[2]);
  } else if (job->axis_scaling == 0) {
    job->axis_factor[0] = job->axis_factor[1] = job->axis_factor[2] = 1.0;
  }
  // The nodes are scaled by the factors (scaled_box, and kinds 2 and 3
  // whenever axis_scaling is set), so the points are scaled by the same
  // factors whatever their origin; all-one factors leave them untouched.
  if (job->axis_factor[0] != 1.0 || job->axis_factor[1] != 1.0 || job->axis_factor[2] != 1.0) {
    for (int i = 0; i < job->point_count; ++i) {
      job->point_x[i] *= job->axis_factor[0];
      job->point_y[i] *= job->axis_factor[1];
      job->point_z[i] *= job->axis_factor[2];
    }
  }
  // Taken after scaling, so the box and its diagonal are in the units the fit and the bucket grid
  // use.
  VMpoints_box(job->point_count, job->point_x, job->point_y, job->point_z, job->point_box);
  job->point_diagonal = diagonal(job->point_box);
  // One point is a valid input (its box is a point); only several points at
  // one position are refused.
  if (job->point_count > 1 && job->point_diagonal < kTiny) return gs::kCoincident;
  // A global Multiquadric or spline fit through a single point is no fit:
  // the lone kernel grows with the distance from the point instead of
  // keeping its value. Refused, as the gridding edit refuses it.
  if (job->point_count == 1 && !job->local_fit && !job->zoned &&
      (job->method == 2 || job->method == 4 || job->method == 5))
    return gs::kOnePointSpline;
  // i / 2 turns the six box slots into axes: 0 and 1 are x, 2 and 3 are y, 4 and 5 are z.
  for (int i = 0; i < 6; ++i) job->scaled_box[i] = job->target_box[i] * job->axis_factor[i / 2];
  job->target_diagonal = diagonal(job->scaled_box);
  if (job->target_kind == 1) {
    std::int32_t* counts[3] = {&job->nx, &job->ny, &job->nz};
    for (int i = 0; i < 3; ++i) {
      const double extent = job->scaled_box[2 * i + 1] - job->scaled_box[2 * i];
      // The nodes include both ends: an extent of 10 with 5 nodes gives a spacing of 10 / 4 = 2.5.
      // A single node sits at the low end, where its index 0 cancels the spacing.
      if (*counts[i] >= 2) {
        job->spacing[i] = extent / (*counts[i] - 1);
      } else {
        *counts[i] = 1;
        job->spacing[i] = extent;
      }
    }
  }
  // Stored in the job straight away, so that release_job frees it if a later step fails. The
  // memory is zeroed, so init starts from a clean struct.
  job->state = static_cast<MethodState*>(std::calloc(1, sizeof(MethodState)));
  if (!job->state) return gs::kNoMemory;
  int status = row(job->method).init(job->state, job);
  if (status != gs::kSuccess) return status;
  // Set after init and before any fit. Zone states are byte copies of this one, so they inherit
  // the thread count and the monitor.
  job->state->threads = gridding_detail::resolve_threads(job->thread_count);
  if (job->report_progress && (job->progress || job->fit_progress)) job->state->monitor = FitMonitor{hear_fit, job};
  // Comes last because it compares the scaled points with scaled zone nodes and needs the final
  // point count.
  if (job->zoned) {
    status = VMassign_point_zones(job);
    if (status != gs::kSuccess) return status;
  }
  return gs::kSuccess;
}

// Picks the kind of fit and does the part that can be shared between nodes. After a failure the
// job still holds partial work and has to go through release_job.
int VMprepare_gridding(GriddingJob* job) {
  int status = gridding_detail::prepare_points(job);
  if (status != gs::kSuccess) return status;
  if (VMis_kriging(job->method)) {
    status = gridding_detail::prepare_kriging(job);
  } else if (job->local_fit) {
    // Nothing is fitted yet in a local job: the buckets are built here, and local_interpolate
    // refits this state at each node.
    job->current_state = job->state;
    status = VMbuild_bucket_grid(job);
  } else if (job->zoned) {
    status = VMprepare_zones(job);
  } else {
    job->current_state = job->state;
    status = row(job->state->method)
                 .prepare(job->state, job->point_count, job->point_x, job->point_y, job->point_z, job->point_value);
  }
  if (status != gs::kSuccess) return status;
  if (job->progress) {
    // The step is one node's share in percent; the first report falls due after one interval.
    job->progress_step = 100.0f / static_cast<float>(job->node_count);
    job->progress_threshold = job->progress_interval;
  }
  if (job->keep_statistics) {
    job->result_min = kBig;
    job->result_max = -kBig;
    job->result_sum = 0.0;
  }
  // Set last, so it marks a job whose preparation went all the way through.
  job->prepared = 1;
  return gs::kSuccess;
}

// Evaluates one node on a prepared job, with statistics but without progress or abort. The point
// must already be in scaled units, since no factor is applied here; the indices serve the zone
// lookup alone.
int VMevaluate_grid_node(GriddingJob* job, int a, int b, int c, const double point[3], double* out) {
  if (job->zoned) zone_of_node(job, a, b, c);
  double value;
  const int st = node_value(job, point, &value);
  if (st != gs::kSuccess) return st;
  *out = value;
  if (job->keep_statistics) {
    if (value < job->result_min) job->result_min = value;
    if (value > job->result_max) job->result_max = value;
    job->result_sum += value;
  }
  return gs::kSuccess;
}

// Preparation steps -----------------------------------------------------------------

void VMaxis_scale_factors(const double box[6], double* fx, double* fy, double* fz) {
  // Absolute values make a box with swapped ends work as well.
  const double ex = std::fabs(box[1] - box[0]), ey = std::fabs(box[3] - box[2]), ez = std::fabs(box[5] - box[4]);
  // The other axes are stretched to the length of x: extents 100, 50 and 10 give factors 1, 2 and
  // 10, so each becomes 100 long. A flat axis keeps the factor 1, which avoids a division by zero.
  if (ex >= kTiny) {
    *fx = 1.0;
    *fy = ey < kTiny ? 1.0 : ex / ey;
    *fz = ez < kTiny ? 1.0 : ex / ez;
  } else {
    *fx = 1.0;
    // With x flat, y becomes the reference and z is stretched to it. If y is flat too, nothing is
    // scaled.
    if (ey < kTiny) {
      *fy = *fz = 1.0;
    } else {
      *fy = 1.0;
      *fz = ez < kTiny ? 1.0 : ey / ez;
    }
  }
}

// Without points the box stays inverted, with each low at kBig and each high at -kBig.
void VMpoints_box(int count, const double* x, const double* y, const double* z, double box[6]) {
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = kBig;
    box[2 * a + 1] = -kBig;
  }
  const double* axes[3] = {x, y, z};
  // Minimum and maximum are tested independently: a coordinate can be both
  // (the first point, or a single one).
  for (int i = 0; i < count; ++i)
    for (int a = 0; a < 3; ++a) {
      const double v = axes[a][i];
      if (v < box[2 * a]) box[2 * a] = v;
      if (v > box[2 * a + 1]) box[2 * a + 1] = v;
    }
}

void VMlog10_values(int count, double* values, double* low, double* high) {
  // Values of 1 or less, zero and negative ones included, become 0, so the logarithm is never
  // taken of something it cannot handle. For example 100 becomes 2 and 0.5 becomes 0.
  auto lg = [](double v) { return v > 1.0 ? std::log10(v) : 0.0; };
  for (int i = 0; i < count; ++i) values[i] = lg(values[i]);
  *low = lg(*low);
  *high = lg(*high);
}

void VMcull_points_to_box(const double box[6], int* count, double* x, double* y, double* z, double* values) {
  cull_points(box, count, x, y, z, values, nullptr);
}

// Bucket grid -----------------------------------------------------------------------

int VMbucket_cells_per_axis(int point_count) {
  // Capped at a million points, which bounds the grid: pow(1e6, 0.3333) is about 99.95, so there
  // are at most 100 cells per axis.
  const double n = std::min(std::max(point_count, 0), 1000000);
  // Roughly the cube root, which aims at about one point per cell: 1000 points give 9.998, cut to
  // 9, plus 1 = 10. The added 1 also keeps the result above zero for no points.
  return static_cast<int>(std::pow(n, 0.3333)) + 1;
}

// Builds an empty grid. The widths in the descriptor must not be zero, as their inverse is stored.
// On failure *out stays null and nothing remains allocated.
int VMcreate_bucket_grid(BucketGrid** out, const BucketGridDescriptor* d) {
  *out = nullptr;
  auto* g = static_cast<BucketGrid*>(std::calloc(1, sizeof(BucketGrid)));
  if (!g) return gs::kNoMemory;
  std::int32_t* counts[3] = {&g->nx, &g->ny, &g->nz};
  for (int a = 0; a < 3; ++a) {
    *counts[a] = std::max(d->cells[a], 2);
    g->origin[a] = d->origin[a];
    g->width[a] = d->width[a];
    g->inv_width[a] = 1.0 / d->width[a];
    g->far_corner[a] = d->origin[a] + *counts[a] * d->width[a];
  }
  g->max_ix = g->nx - 1;
  g->max_iy = g->ny - 1;
  g->max_iz = g->nz - 1;
  g->stride_x = g->ny * g->nz;
  // Counted in 64 bits; a product beyond INT32_MAX leaves cells null and ends as kNoMemory below.
  // The zeroed array means that each cell starts with an empty list.
  const std::int64_t cells = static_cast<std::int64_t>(g->nx) * g->ny * g->nz;
  g->capacity = std::max(d->capacity, 0);
  g->cells = cells <= INT32_MAX ? static_cast<BucketEntry**>(std::calloc(static_cast<std::size_t>(cells),
                                                                          sizeof(BucketEntry*)))
                                : nullptr;
  // One block holds the entries of all cells. The lists point into it, so it must never be moved
  // or resized while the grid is in use.
  g->entries = static_cast<BucketEntry*>(std::malloc(sizeof(BucketEntry) * std::max(g->capacity, 1)));
  if (!g->cells || !g->entries) {
    VMfree_bucket_grid(&g);
    return gs::kNoMemory;
  }
  *out = g;
  return gs::kSuccess;
}

void VMbucket_insert(BucketGrid* g, double x, double y, double z, int index) {
  // A full pool ignores further points without an error, so the capacity has to be the number of
  // points to be inserted.
  if (g->used >= g->capacity) return;
  // A point outside the grid goes into the nearest border cell instead of being lost. Readers must
  // therefore not assume that a border cell's points lie within its bounds.
  const int ix = clamp_index((x - g->origin[0]) * g->inv_width[0], g->max_ix);
  const int iy = clamp_index((y - g->origin[1]) * g->inv_width[1], g->max_iy);
  const int iz = clamp_index((z - g->origin[2]) * g->inv_width[2], g->max_iz);
  BucketEntry* e = &g->entries[g->used++];
  // Cells are laid out with z fastest, then y, then x; the loops that read the grid use the same
  // formula. New entries go to the front, so a list runs from the last point inserted to the
  // first.
  BucketEntry*& head = g->cells[static_cast<std::size_t>(ix) * g->stride_x + static_cast<std::size_t>(iy) * g->nz + iz];
  e->index = index;
  e->next = head;
  head = e;
}

void VMfree_bucket_grid(BucketGrid** slot) {
  if (!slot || !*slot) return;
  std::free((*slot)->cells);
  std::free((*slot)->entries);
  std::free(*slot);
  *slot = nullptr;
}

int VMbuild_bucket_grid(GriddingJob* job) {
  const int k = VMbucket_cells_per_axis(job->point_count);
  BucketGridDescriptor d{};
  d.capacity = job->point_count;
  for (int a = 0; a < 3; ++a) {
    // The floor covers an axis along which all points agree: its extent is 0, and a zero width
    // would have no inverse.
    d.width[a] = std::max((job->point_box[2 * a + 1] - job->point_box[2 * a]) / k, kTiny);
    // The origin lies one cell below the points, and k + 2 cells leave a margin on both sides.
    // With 1000 points over 0..100, k is 10, the width 10 and the origin -10: x = 0 falls in cell
    // 1 and x = 100 in cell 11, the last of 12.
    d.origin[a] = job->point_box[2 * a] - d.width[a];
    d.cells[a] = k + 2;
  }
  int st = VMcreate_bucket_grid(&job->buckets, &d);
  if (st != gs::kSuccess) return st;
  for (int i = 0; i < job->point_count; ++i)
    VMbucket_insert(job->buckets, job->point_x[i], job->point_y[i], job->point_z[i], i);
  for (int a = 0; a < 3; ++a) {
    // search_size is the full, unscaled length of the search box, so it is scaled and halved here.
    job->half_search[a] = job->search_size[a] * job->axis_factor[a] * 0.5;
    job->half_search_cells[a] = job->half_search[a] / job->buckets->width[a];
  }
  const double k3 = static_cast<double>(k) * k * k;
  // Estimates the points in a search box: the mean number per cell times the box volume in cells,
  // where the 8 comes from doubling three half sizes. With one point per cell and half sizes of 2
  // cells this is 1*2*2*2*8 + 1 = 65.
  double step = static_cast<double>(job->point_count) / k3 * job->half_search_cells[2] * job->half_search_cells[0] *
                    job->half_search_cells[1] * 8 + 1;
  // The negated test also catches NaN and infinity before the cast to int. More neighbours than
  // points are never needed.
  if (!(step < job->point_count)) step = job->point_count;
  job->capacity_step = std::max(1, static_cast<int>(step));
  if (!alloc_neighbours(job, job->capacity_step)) {
    VMfree_bucket_grid(&job->buckets);
    return gs::kNoMemory;
  }
  return gs::kSuccess;
}

int VMlocal_interpolate(GriddingJob* job, const double p[3], double* out) {
  int taken = 0;
  // Point indices start at 0, so -1 excludes nothing.
  return gridding_detail::local_interpolate(job, p, -1, out, &taken);
}

// Collects the points in the search box around p, then fits and evaluates them on the spot. It
// writes to the job's neighbour arrays and current_state, so two threads must not share a job
// here. `taken` receives the number of neighbours used.
int gridding_detail::local_interpolate(GriddingJob* job, const double p[3], int exclude, double* out, int* taken) {
  const BucketGrid* g = job->buckets;
  const int maxes[3] = {g->max_ix, g->max_iy, g->max_iz};
  int lo[3], hi[3];
  double plo[3], phi[3];
  for (int a = 0; a < 3; ++a) {
    plo[a] = p[a] - job->half_search[a];
    phi[a] = p[a] + job->half_search[a];
    // Both ends use the same clamping as VMbucket_insert, so points that were pushed into a border
    // cell are still visited.
    lo[a] = clamp_index((plo[a] - g->origin[a]) * g->inv_width[a], maxes[a]);
    hi[a] = clamp_index((phi[a] - g->origin[a]) * g->inv_width[a], maxes[a]);
  }
  int m = 0;
  for (int ix = lo[0]; ix <= hi[0]; ++ix)
    for (int iy = lo[1]; iy <= hi[1]; ++iy)
      for (int iz = lo[2]; iz <= hi[2]; ++iz) {
        // Cells strictly between lo and hi lie wholly inside the search box, so their points need
        // no test. The outer cells are cut by the box, or hold clamped points, so there each
        // coordinate is compared.
        const bool border = ix == lo[0] || ix == hi[0] || iy == lo[1] || iy == hi[1] || iz == lo[2] || iz == hi[2];
        for (const BucketEntry* e = g->cells[static_cast<std::size_t>(ix) * g->stride_x +
                                             static_cast<std::size_t>(iy) * g->nz + iz];
             e; e = e->next) {
          const int i = e->index;
          if (i == exclude) continue;
          const double x = job->point_x[i], y = job->point_y[i], z = job->point_z[i];
          if (border && !(x >= plo[0] && x <= phi[0] && y >= plo[1] && y <= phi[1] && z >= plo[2] && z <= phi[2]))
            continue;
          // Within a zoned job a node sees just the points of its own zone.
          if (job->zoned && job->point_zone[i] != job->node_zone) continue;
          // capacity_step is an average, so a dense spot can exceed it; the arrays then grow by
          // one more step.
          if (m >= job->neighbour_capacity) {
            const int cap = job->neighbour_capacity + job->capacity_step;
            const std::size_t bytes = static_cast<std::size_t>(cap) * sizeof(double);
            double* arrays[4] = {job->neighbour_x, job->neighbour_y, job->neighbour_z, job->neighbour_value};
            bool ok = true;
            for (double*& arr : arrays) {
              double* grown = static_cast<double*>(std::realloc(arr, bytes));
              // A successful realloc has freed the old block, so the new pointer is kept even if
              // another array fails. That leaves four valid pointers for free_neighbours.
              if (!grown) ok = false;
              else arr = grown;
            }
            job->neighbour_x = arrays[0], job->neighbour_y = arrays[1];
            job->neighbour_z = arrays[2], job->neighbour_value = arrays[3];
            if (!ok) {
              free_neighbours(job);
              // Reset together with the freed arrays, so that a later node would allocate again
              // instead of writing through null.
              job->neighbour_capacity = 0;
              return gs::kNoMemory;
            }
            job->neighbour_capacity = cap;
          }
          job->neighbour_x[m] = x;
          job->neighbour_y[m] = y;
          job->neighbour_z[m] = z;
          job->neighbour_value[m] = job->point_value[i];
          ++m;
        }
      }
  const int method = job->current_state->method;
  *taken = m;
  if (m == 0) {
    *out = job->no_data_value;
    return gs::kSuccess;
  }
  // A lone neighbour gives its value directly, with no fit.
  if (m == 1) {
    *out = job->neighbour_value[0];
    return gs::kSuccess;
  }
  // For these two methods, three or four neighbours are averaged instead of fitted, so p has no
  // influence: 1, 2 and 6 give 9 * 0.3333333, about 3. Two neighbours still go to the fit below.
  if ((method == 4 || method == 5) && (m == 3 || m == 4)) {
    double sum = 0.0;
    for (int i = 0; i < m; ++i) sum += job->neighbour_value[i];
    *out = m == 3 ? sum * 0.3333333 : sum * 0.25;
    return gs::kSuccess;
  }
  // The state is reused from node to node, so the previous node's fit must be released before
  // prepare builds a new one in its place.
  row(method).release(job->current_state);
  const int st = row(method).prepare(job->current_state, m, job->neighbour_x, job->neighbour_y, job->neighbour_z,
                                     job->neighbour_value);
  if (st != gs::kSuccess) return st;
  *out = row(method).evaluate(job->current_state, p);
  return gs::kSuccess;
}

// Zones -------------------------------------------------------------------------------

namespace {

// What is needed to place a zone node in the points' units. The identity test is done once and
// stored, not repeated for each node; the grid is borrowed.
struct ZonePlacement {
  const StructuredGrid* grid;
  bool identity;
  bool scaled;
  double factor[3];
};

// Splits n with the first dimension fastest, the same order zone_of_node uses for the field's
// values, so one number serves for both position and zone.
void place_zone_node(const ZonePlacement& z, int n, double p[3]) {
  const int d0 = static_cast<int>(z.grid->dims[0]), d1 = static_cast<int>(z.grid->dims[1]);
  const int c = n % d0, b = (n / d0) % d1, a = n / (d0 * d1);
  structured_node(z.grid, z.identity, a, b, c, p);
  if (z.scaled)
    for (int i = 0; i < 3; ++i) p[i] *= z.factor[i];
}

int nearest_zone_node(const BucketGrid* g, const ZonePlacement& z, int ix, int iy, int iz, const Field* zone_field,
                      const double point[3], std::int32_t* out) {
  const int maxes[3] = {g->max_ix, g->max_iy, g->max_iz};
  const int cell[3] = {ix, iy, iz};
  // The largest index of any axis is enough rings to reach each cell from any starting cell.
  const int rings = std::max({g->max_ix, g->max_iy, g->max_iz});
  // Searches outward in growing shells of cells and stops at the first shell that holds a node.
  // Within that shell the closest node wins, and the first one met wins a tie.
  for (int r = 0; r <= rings; ++r) {
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::max(cell[a] - r, 0);
      hi[a] = std::min(cell[a] + r, maxes[a]);
    }
    int best = -1;
    double best_d = 0.0;
    for (int x = lo[0]; x <= hi[0]; ++x)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int w = lo[2]; w <= hi[2]; ++w) {
          // Skips the inside of the block, which smaller rings have already found empty.
          if (!(x == lo[0] || x == hi[0] || y == lo[1] || y == hi[1] || w == lo[2] || w == hi[2])) continue;
          for (const BucketEntry* e = g->cells[static_cast<std::size_t>(x) * g->stride_x +
                                               static_cast<std::size_t>(y) * g->nz + w];
               e; e = e->next) {
            double q[3];
            place_zone_node(z, e->index, q);
            const double dx = q[0] - point[0], dy = q[1] - point[1], dz = q[2] - point[2];
            // Squared distances order the nodes the same way, so no root is needed.
            const double d = dx * dx + dy * dy + dz * dz;
            if (best < 0 || d < best_d) {
              best = e->index;
              best_d = d;
            }
          }
        }
    if (best >= 0) {
      *out = zone_field->get_int(zone_field, static_cast<std::size_t>(best));
      return gs::kSuccess;
    }
  }
  // Reached when no cell holds a node.
  return gs::kBadTarget;
}

}  // namespace

int VMnearest_zone_node(const BucketGrid* grid, int ix, int iy, int iz, const Field* zone_field, const double point[3],
                        std::int32_t* out) {
  const auto* g = static_cast<const StructuredGrid*>(zone_field->grid);
  // No axis factors here: the point and the bucket grid must be in the zone grid's unscaled units.
  ZonePlacement z{g, matrix_is_identity(g->matrix), false, {1, 1, 1}};
  return nearest_zone_node(grid, z, ix, iy, iz, zone_field, point, out);
}

// Gives each point the zone of a nearby zone node. The nodes go into a temporary bucket grid in
// the points' scaled units, and each point starts its search from its own cell.
int VMassign_point_zones(GriddingJob* job) {
  std::int64_t n64 = 0;
  const StructuredGrid* g = zone_grid(job, &n64);
  if (!g) return gs::kBadTarget;
  const int n = static_cast<int>(n64);
  // Owned by the job from here on, so the error returns below leave it to release_job.
  job->point_zone = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * std::max(job->point_count, 1)));
  if (!job->point_zone) return gs::kNoMemory;
  const int k = VMbucket_cells_per_axis(n);
  float box[6];
  // The grid's stored box is taken through its matrix, as its nodes are in structured_node; the
  // axis factors follow per axis below.
  VMtransform_box(g->box, g->matrix, box);
  BucketGridDescriptor d{};
  d.capacity = n;
  for (int a = 0; a < 3; ++a) {
    const double f = job->axis_factor[a];
    // A flat zone grid would give a zero width and NaN cell indices.
    d.width[a] = std::max((static_cast<double>(box[2 * a + 1]) - box[2 * a]) / k * f, kTiny);
    // Same layout as in VMbuild_bucket_grid: one spare cell below and one above.
    d.origin[a] = box[2 * a] * f - d.width[a];
    d.cells[a] = k + 2;
  }
  BucketGrid* buckets = nullptr;
  int st = VMcreate_bucket_grid(&buckets, &d);
  if (st != gs::kSuccess) return st;
  ZonePlacement z{g, matrix_is_identity(g->matrix),
                  job->axis_factor[0] != 1.0 || job->axis_factor[1] != 1.0 || job->axis_factor[2] != 1.0,
                  {job->axis_factor[0], job->axis_factor[1], job->axis_factor[2]}};
  for (int i = 0; i < n; ++i) {
    double q[3];
    place_zone_node(z, i, q);
    VMbucket_insert(buckets, q[0], q[1], q[2], i);
  }
  // Stops at the first point that fails; the zones of later points are then unset.
  for (int i = 0; i < job->point_count && st == gs::kSuccess; ++i) {
    const double p[3] = {job->point_x[i], job->point_y[i], job->point_z[i]};
    const int ix = clamp_index((p[0] - buckets->origin[0]) * buckets->inv_width[0], buckets->max_ix);
    const int iy = clamp_index((p[1] - buckets->origin[1]) * buckets->inv_width[1], buckets->max_iy);
    const int iz = clamp_index((p[2] - buckets->origin[2]) * buckets->inv_width[2], buckets->max_iz);
    st = nearest_zone_node(buckets, z, ix, iy, iz, job->zone_field, p, &job->point_zone[i]);
  }
  VMfree_bucket_grid(&buckets);
  return st;
}

// Sorts the points into zones in three passes: count per zone, allocate exact sizes, fill. Zones
// stand in order of first appearance, and points keep their order within a zone.
int VMgroup_points_by_zone(GriddingJob* job) {
  int capacity = 20, count = 0;
  auto* groups = static_cast<ZoneGroup*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(ZoneGroup)));
  if (!groups) return gs::kNoMemory;
  // Frees what exists so far. groups is captured by reference, so this sees the block after a
  // realloc, and arrays not yet allocated are null because the block is kept zeroed.
  auto fail = [&] {
    for (int i = 0; i < count; ++i) {
      std::free(groups[i].x);
      std::free(groups[i].y);
      std::free(groups[i].z);
      std::free(groups[i].values);
    }
    std::free(groups);
    return gs::kNoMemory;
  };
  int last = -1;
  for (int i = 0; i < job->point_count; ++i) {
    const std::int32_t zone = job->point_zone[i];
    // Neighbouring points often share a zone, so the last group is tried before the linear search.
    if (last >= 0 && groups[last].zone_id == zone) {
      ++groups[last].count;
      continue;
    }
    int found = -1;
    for (int g = 0; g < count; ++g)
      if (groups[g].zone_id == zone) {
        found = g;
        break;
      }
    if (found < 0) {
      if (count == capacity) {
        auto* grown = static_cast<ZoneGroup*>(std::realloc(groups, sizeof(ZoneGroup) * (capacity + 20)));
        if (!grown) return fail();
        groups = grown;
        // realloc does not clear the added part, yet the fill counters must start at 0 and the
        // array pointers at null.
        std::memset(groups + capacity, 0, sizeof(ZoneGroup) * 20);
        capacity += 20;
      }
      found = count++;
      groups[found].zone_id = zone;
      groups[found].count = 1;
    } else {
      ++groups[found].count;
    }
    last = found;
  }
  for (int g = 0; g < count; ++g) {
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(groups[g].count);
    groups[g].x = static_cast<double*>(std::malloc(bytes));
    groups[g].y = static_cast<double*>(std::malloc(bytes));
    groups[g].z = static_cast<double*>(std::malloc(bytes));
    groups[g].values = static_cast<double*>(std::malloc(bytes));
    if (!groups[g].x || !groups[g].y || !groups[g].z || !groups[g].values) return fail();
  }
  // Each zone was found in the counting pass, so a match exists, and fill ends equal to count
  // without running over the arrays.
  for (int i = 0; i < job->point_count; ++i) {
    for (int g = 0; g < count; ++g)
      if (groups[g].zone_id == job->point_zone[i]) {
        ZoneGroup& z = groups[g];
        z.x[z.fill] = job->point_x[i];
        z.y[z.fill] = job->point_y[i];
        z.z[z.fill] = job->point_z[i];
        z.values[z.fill] = job->point_value[i];
        ++z.fill;
        break;
      }
  }
  // The job takes ownership only now; until then fail() is responsible.
  job->zones = groups;
  job->zone_count = count;
  return gs::kSuccess;
}

// Fits each zone by itself. job->state is never fitted in a zoned job; it is the template from
// which each zone's state is copied.
int VMprepare_zones(GriddingJob* job) {
  int st = VMgroup_points_by_zone(job);
  if (st != gs::kSuccess) return st;
  for (int g = 0; g < job->zone_count; ++g) {
    ZoneGroup& z = job->zones[g];
    // A single point needs no fit: VMevaluate_zoned returns its value and does not touch the null
    // state.
    if (z.count < 2) continue;
    z.state = static_cast<MethodState*>(std::malloc(sizeof(MethodState)));
    if (!z.state) return gs::kNoMemory;
    std::memcpy(z.state, job->state, sizeof(MethodState));
    st = row(z.state->method).prepare(z.state, z.count, z.x, z.y, z.z, z.values);
    // The state already hangs in its zone, so release_job finds and frees it.
    if (st != gs::kSuccess) return st;
  }
  return gs::kSuccess;
}

int VMevaluate_zoned(GriddingJob* job, const double point[3], double* out) {
  // Nodes evaluated in a row often share a zone, so the last lookup is kept in the job. The cache
  // is written during evaluation, which is one reason why each worker has its own job copy.
  if (job->node_zone != job->cached_zone_id) {
    // zone_count stands for not found. It is cached as well, so a run of nodes in a zone without
    // points does not repeat the search.
    int index = job->zone_count;
    for (int g = 0; g < job->zone_count; ++g)
      if (job->zones[g].zone_id == job->node_zone) {
        index = g;
        break;
      }
    job->cached_zone_index = index;
    job->cached_zone_id = job->node_zone;
  }
  const int index = job->cached_zone_index;
  // A zone of the grid in which no point lies has no fit, so its nodes get the no-data value.
  if (index < 0 || index >= job->zone_count) {
    *out = job->no_data_value;
    return gs::kSuccess;
  }
  const ZoneGroup& z = job->zones[index];
  *out = z.count == 1 ? z.values[0] : row(z.state->method).evaluate(z.state, point);
  return gs::kSuccess;
}

// Misfit -----------------------------------------------------------------------------

int VMcheck_gridding_misfit(GriddingJob* job) {
  // Evaluates the fit at its own input points and records the relative error as minimum, maximum
  // and mean percentage. It needs a prepared job, and it changes node_zone and a local fit's state
  // on the way.
  double sum = 0.0, lo = kBig, hi = -kBig;
  int count = 0;
  for (int i = 0; i < job->point_count; ++i) {
    const double p[3] = {job->point_x[i], job->point_y[i], job->point_z[i]};
    double estimate = 0.0;
    // Each point is checked in its own zone.
    if (job->zoned && job->point_zone) job->node_zone = job->point_zone[i];
    // A point whose evaluation fails is left out of the figures and does not end the check.
    if (node_value(job, p, &estimate) != gs::kSuccess) continue;
    // The stored values are base-10 logarithms when values_are_logs.
    const double expected = job->values_are_logs ? std::pow(10.0, job->point_value[i]) : job->point_value[i];
    const double r = std::fabs(estimate - expected);
    // The error is relative to the expected value: 101.5 instead of 100 gives 0.015, or 1.5
    // percent. A value near zero cannot serve as divisor.
    if (std::fabs(expected) > kTiny) {
      const double rel = r / std::fabs(expected);
      sum += rel;
      ++count;
      lo = std::min(lo, rel);
      // An exact hit on a zero value counts as error 0 in the range but does not enter the mean.
      hi = std::max(hi, rel);
    } else if (r < kTiny) {
      lo = std::min(lo, 0.0);
      hi = std::max(hi, 0.0);
    }
  }
  job->misfit_min = lo * 100.0;
  job->misfit_max = hi * 100.0;
  job->misfit_mean = count ? sum / count * 100.0 : 0.0;
  int status = gs::kSuccess;
  // An error above 1 percent at any point sets a status. Coincident points are looked for only
  // then, because comparing all pairs is slow; if there are any, the status is kSingular,
  // otherwise kMisfit.
  if (job->misfit_max > 1.0) status = VMcount_coincident_points(job) > 0 ? gs::kSingular : gs::kMisfit;
  // Leaves the statistics empty for the evaluation of the target nodes that follows.
  if (job->keep_statistics) {
    job->result_min = kBig;
    job->result_max = -kBig;
    job->result_sum = 0.0;
  }
  return status;
}

int VMcount_coincident_points(const GriddingJob* job) {
  // The tolerance follows the size of the target: a scaled diagonal of 1000 gives 1e-5.
  const double limit = job->target_diagonal * 1e-8;
  int pairs = 0;
  for (int i = 0; i < job->point_count; ++i)
    for (int j = i + 1; j < job->point_count; ++j) {
      // Sums the distances along the three axes, which is cheaper than the straight-line distance
      // and never smaller than it.
      const double d = std::fabs(job->point_x[i] - job->point_x[j]) + std::fabs(job->point_y[i] - job->point_y[j]) +
                       std::fabs(job->point_z[i] - job->point_z[j]);
      // Counts pairs, not points: three points at one position count as three.
      if (d < limit) ++pairs;
    }
  return pairs;
}
