// The kriging methods in the gridding engine: the systems of a job (one, or
// one per zone) and the kriging of a chunk of nodes.
#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <vector>

#include "gridding/interp/engine_internal.h"
#include "gridding/interp/gridding.h"
#include "gridding/interp/kriging.h"
#include "platform/sys/abort_flag.h"

namespace gs = gridding_status;

namespace gridding_detail {

// Binary search, so groups must stay in ascending zone_id order; prepare_kriging gets that order
// by walking a std::map. A zone that holds no samples yields null, which kriging_nodes turns into
// empty values.
const KrigingGroup* KrigingRun::group_of_zone(std::int32_t zone) const {
  const auto at = std::lower_bound(groups.begin(), groups.end(), zone,
                                   [](const KrigingGroup& g, std::int32_t z) { return g.zone_id < z; });
  return at != groups.end() && at->zone_id == zone ? &*at : nullptr;
}

// Two steps lead back to the caller's numbering: group index to prepared point through members,
// then through point_origin where there is one. With members {4, 7, 9}, index 1 gives prepared
// point 7 and then point_origin[7], or 7 itself without the table. An index outside the group
// gives -1.
int kriging_sample_origin(const GriddingJob* job, const KrigingGroup& group, int index) {
  if (index < 0 || index >= static_cast<int>(group.members.size())) return -1;
  const int prepared = group.members[static_cast<std::size_t>(index)];
  return job->point_origin ? job->point_origin[prepared] : prepared;
}

namespace {

geostat::KrigingKind kind_of(int method) {
  return method == kSimpleKriging     ? geostat::KrigingKind::kSimple
         : method == kUniversalKriging ? geostat::KrigingKind::kUniversal
                                       : geostat::KrigingKind::kOrdinary;
}

// A failure's samples from a group's numbering to the caller's.
void map_failure(const GriddingJob* job, const KrigingGroup& g, geostat::KrigingFailure* f) {
  if (!f) return;
  // The group's own indices are kept because the reason text still uses them after the fields are
  // overwritten.
  const int a = f->sample_a, b = f->sample_b;
  f->sample_a = a >= 0 ? kriging_sample_origin(job, g, a) : -1;
  f->sample_b = b >= 0 ? kriging_sample_origin(job, g, b) : -1;
  // The reason names the samples from 1 in the group's numbering: name them
  // as the caller numbers them.
  if (a >= 0 && b >= 0 && f->status == geostat::status::kCoincidentSamples) {
    const std::string from = "Samples " + std::to_string(a + 1) + " and " + std::to_string(b + 1);
    // Mapping can reverse the order, so the pair is sorted again. If group samples 0 and 2 map to
    // 9 and 5, the fields become 5 and 9, and "Samples 1 and 3" becomes "Samples 6 and 10".
    const int lo = std::min(f->sample_a, f->sample_b), hi = std::max(f->sample_a, f->sample_b);
    f->sample_a = lo, f->sample_b = hi;
    const std::string to = "Samples " + std::to_string(lo + 1) + " and " + std::to_string(hi + 1);
    // The prefix must match the wording of the kriging code exactly; a reason that starts
    // differently keeps its text.
    if (f->reason.compare(0, from.size(), from) == 0) f->reason.replace(0, from.size(), to);
  } else if (a >= 0 && f->status == geostat::status::kNonFiniteSample) {
    // The trailing space stops "Sample 1 " from matching the start of "Sample 12 ".
    const std::string from = "Sample " + std::to_string(a + 1) + " ";
    if (f->reason.compare(0, from.size(), from) == 0)
      f->reason.replace(0, from.size(), "Sample " + std::to_string(f->sample_a + 1) + " ");
  }
}

}  // namespace

int prepare_kriging(GriddingJob* job) {
  geostat::KrigingFailure local;
  geostat::KrigingFailure* failure = job->kriging_failure ? job->kriging_failure : &local;
  *failure = geostat::KrigingFailure{};
  if (!job->kriging) {
    failure->status = geostat::status::kBadModel;
    failure->reason = "Kriging needs a variogram model.";
    return geostat::status::kBadModel;
  }
  // A copy, so that setting the kind from the job's method leaves the caller's settings unchanged.
  geostat::KrigingSettings settings = *job->kriging;
  settings.kind = kind_of(job->method);
  auto* run = new (std::nothrow) KrigingRun;
  if (!run) return gs::kNoMemory;
  // The job holds the run from here on, so the early returns below do not delete it. After a
  // failure some groups may have no system.
  job->kriging_run = run;
  const int n = job->point_count;
  try {
    if (job->zoned) {
      // The map's ascending keys give the group order that group_of_zone searches by.
      std::map<std::int32_t, std::vector<int>> by_zone;
      for (int i = 0; i < n; ++i) by_zone[job->point_zone[i]].push_back(i);
      for (auto& [zone, members] : by_zone) {
        run->groups.emplace_back();
        run->groups.back().zone_id = zone;
        run->groups.back().members = std::move(members);
      }
    } else {
      run->groups.emplace_back();
      run->groups.back().members.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) run->groups.back().members[static_cast<std::size_t>(i)] = i;
    }
  } catch (const std::bad_alloc&) {
    return gs::kNoMemory;
  }
  for (KrigingGroup& g : run->groups) {
    const int m = static_cast<int>(g.members.size());
    // These arrays last for one pass only, which is enough because PrepareKriging copies the
    // samples.
    std::vector<double> x, y, z, v;
    try {
      x.resize(static_cast<std::size_t>(m)), y.resize(static_cast<std::size_t>(m));
      z.resize(static_cast<std::size_t>(m)), v.resize(static_cast<std::size_t>(m));
    } catch (const std::bad_alloc&) {
      return gs::kNoMemory;
    }
    // The model is in the points' own units: the axis scaling is undone.
    for (int k = 0; k < m; ++k) {
      const int i = g.members[static_cast<std::size_t>(k)];
      x[static_cast<std::size_t>(k)] = job->point_x[i] / job->axis_factor[0];
      y[static_cast<std::size_t>(k)] = job->point_y[i] / job->axis_factor[1];
      z[static_cast<std::size_t>(k)] = job->point_z[i] / job->axis_factor[2];
      v[static_cast<std::size_t>(k)] = job->point_value[i];
    }
    geostat::SampleView view;
    view.count = m, view.x = x.data(), view.y = y.data(), view.z = z.data(), view.v = v.data();
    const int st = geostat::PrepareKriging(settings, view, job->thread_count, &g_abortRequested, &g.system, failure);
    if (st != gs::kSuccess) {
      map_failure(job, g, failure);
      return st;
    }
  }
  return gs::kSuccess;
}

// Splits the nodes into runs of equal zone and kriges each with its group's system. Node positions
// are passed on undivided, so they must already be in the unscaled units of the prepared samples.
// On failure, earlier runs keep their results and failed_node receives the first index of the
// failing run.
int kriging_nodes(GriddingJob* job, geostat::KrigingWorkspace* workspace, int count, const double* xyz,
                  const std::int32_t* zones, double* values, double* variances, geostat::KrigingFailure* failure,
                  int* failed_node) {
  const KrigingRun* run = job->kriging_run;
  geostat::KrigingWorkspacePtr own;
  if (!workspace) {
    if (run->groups.empty()) return gs::kNoMemory;
    own = geostat::MakeKrigingWorkspace(*run->groups.front().system);
    if (!own) return gs::kNoMemory;
    workspace = own.get();
  }
  const double empty = job->no_data_value;
  int first = 0;
  while (first < count) {
    // A run of nodes of one zone.
    int end = first + 1;
    const KrigingGroup* g = nullptr;
    if (job->zoned) {
      while (end < count && zones[end] == zones[first]) ++end;
      // Zones need not be sorted: 3, 3, 5, 3 makes three runs, and zone 3 is looked up twice.
      g = run->group_of_zone(zones[first]);
    } else {
      end = count;
      g = &run->groups.front();
    }
    if (!g) {
      for (int i = first; i < end; ++i) values[i] = variances[i] = empty;
    } else {
      geostat::KrigingFailure local;
      // Positions are interleaved, hence the offset of 3 per node; widening first keeps the
      // product out of int range limits.
      const int st = geostat::KrigeNodes(*g->system, *workspace, end - first, xyz + 3 * static_cast<std::size_t>(first),
                                         empty, values + first, variances + first, failure ? failure : &local);
      if (st != gs::kSuccess) {
        map_failure(job, *g, failure);
        if (failed_node) *failed_node = first;
        return st;
      }
      for (int i = first; i < end; ++i) {
        double& e = values[i];
        // Empty nodes must skip the clamp: with a marker of -9999 and a low limit of 0 they would
        // turn into 0. The variance is not clamped.
        if (std::isnan(e) || e == empty) continue;
        if (job->clamp_low && e < job->low_limit) e = job->low_limit;
        if (job->clamp_high && e > job->high_limit) e = job->high_limit;
      }
    }
    first = end;
  }
  return gs::kSuccess;
}

}  // namespace gridding_detail
