// Shared fixtures of the interpolation tests: random point sets, jobs and
// structured grids with an integer zone field.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "gridding/interp/gridding.h"
#include "model/field.h"
#include "model/grid.h"

namespace interp_test {

struct Points {
  std::vector<double> x, y, z, v;
  int size() const { return static_cast<int>(x.size()); }
  void add(double px, double py, double pz, double pv) {
    x.push_back(px), y.push_back(py), z.push_back(pz), v.push_back(pv);
  }
};

// n points uniform in [0, 1]^3 (the z range scaled by zscale), values from f.
template <class F>
Points random_points(int n, unsigned seed, F f, double zscale = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Points p;
  for (int i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng), z = u(rng) * zscale;
    p.add(x, y, z, f(x, y, z));
  }
  return p;
}

// A job on copies of the points (the engine rewrites them), target box the
// unit cube, no scaling.
struct Job {
  Points pts;
  std::vector<double> results;
  std::vector<double> nodes;
  GriddingJob job{};

  Job(const Points& p, int method) : pts(p) {
    job.method = method;
    job.power = 2.0;
    job.axis_scaling = 0;
    job.axis_factor[0] = job.axis_factor[1] = job.axis_factor[2] = 1.0;
    job.target_box[0] = job.target_box[2] = job.target_box[4] = 0.0;
    job.target_box[1] = job.target_box[3] = job.target_box[5] = 1.0;
    job.thread_count = 1;
    job.progress_interval = 10.0f;
  }
  void lattice(int nx, int ny, int nz) {
    job.target_kind = 1;
    job.nx = nx, job.ny = ny, job.nz = nz;
    results.assign(static_cast<std::size_t>(nx) * ny * nz, -999.0);
  }
  void node_list(const std::vector<double>& xyz) {
    nodes = xyz;
    job.target_kind = 3;
    job.node_count = static_cast<int>(xyz.size() / 3);
    results.assign(xyz.size() / 3, -999.0);
  }
  int run() {
    job.point_count = pts.size();
    job.point_x = pts.x.data();
    job.point_y = pts.y.data();
    job.point_z = pts.z.data();
    job.point_value = pts.v.data();
    job.node_xyz = nodes.data();
    job.results = results.data();
    return VMgrid_scattered_data(&job);
  }
};

// A uniform structured grid over the unit cube with an int32 zone field
// whose id is f(c, b, a) at node (a slow, b, c fast).
struct ZoneGrid {
  StructuredGrid* grid = nullptr;
  Field* field = nullptr;
  template <class F>
  ZoneGrid(unsigned d0, unsigned d1, unsigned d2, F zone, float zmax = 1.0f) {
    const float box[6] = {0, 1, 0, 1, 0, zmax};
    const unsigned dims[3] = {d0, d1, d2};
    const int methods[3] = {0, 0, 0};
    VMcreate_grid(&grid, box, dims, methods);
    VMcreate_field(&field, grid, 0, kNumberInt32, 1, grid->node_count);
    for (unsigned a = 0; a < d2; ++a)
      for (unsigned b = 0; b < d1; ++b)
        for (unsigned c = 0; c < d0; ++c)
          field->set_int(field, (static_cast<std::size_t>(a) * d1 + b) * d0 + c, zone(c, b, a));
  }
  ~ZoneGrid() {
    if (field) VMfree_field(field);
    if (grid) VMfree_grid(grid);
  }
};

}  // namespace interp_test
