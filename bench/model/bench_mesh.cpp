// Tetrahedral mesh work on a 128^3 node grid: conversion from the structured
// grid, boundary faces by hashing, face adjacency and clipping by a value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"

namespace {

// Nodes per side, so a side has 127 cells and the grid 127^3 = 2,048,383 of them. Each benchmark
// builds its own grid and mesh of this size, so none depends on another having run.
constexpr unsigned kSide = 128;

StructuredGrid* make_grid() {
  const float box[6] = {0, 1, 0, 1, 0, 1};
  const unsigned dims[3] = {kSide, kSide, kSide};
  const int methods[3] = {0, 0, 0};
  StructuredGrid* g = nullptr;
  VMcreate_grid(&g, box, dims, methods);
  return g;
}

void BM_GridToMesh(benchmark::State& state) {
  StructuredGrid* g = make_grid();
  for (auto _ : state) {
    FemMesh* m = nullptr;
    VMgrid_to_fem_mesh(&m, g);
    benchmark::DoNotOptimize(m);
    VMfree_fem_mesh(m);
  }
  // Counts five tetrahedra to a cell, 10,241,915 per conversion. The free inside the loop is timed
  // too, but without it each pass would leave a whole mesh in memory.
  state.SetItemsProcessed(state.iterations() * 5 * (kSide - 1) * (kSide - 1) * (kSide - 1));
  VMfree_grid(g);
}

// The conversion stays outside the loop, so only the boundary search is timed, and the rate is in
// elements of the mesh per second.
void BM_Boundary(benchmark::State& state) {
  StructuredGrid* g = make_grid();
  FemMesh* m = nullptr;
  VMgrid_to_fem_mesh(&m, g);
  for (auto _ : state) benchmark::DoNotOptimize(VMcalc_fem_boundary(m));
  state.SetItemsProcessed(state.iterations() * m->element_count);
  VMfree_fem_mesh(m);
  VMfree_grid(g);
}

void BM_Adjacency(benchmark::State& state) {
  StructuredGrid* g = make_grid();
  FemMesh* m = nullptr;
  VMgrid_to_fem_mesh(&m, g);
  for (auto _ : state) benchmark::DoNotOptimize(VMcalc_fem_adjacency(m));
  state.SetItemsProcessed(state.iterations() * m->element_count);
  VMfree_fem_mesh(m);
  VMfree_grid(g);
}

void BM_ClipByValue(benchmark::State& state) {
  Workspace* ws = nullptr;
  int code = 0;
  VMcreate_workspace(&ws, nullptr);
  VMset_workspace(ws, &code);
  FemMesh* m = nullptr;
  StructuredGrid* g = make_grid();
  VMgrid_to_fem_mesh(&m, g);
  // The grid can go here because every later step works on the mesh alone.
  VMfree_grid(g);
  Dataset* ds = nullptr;
  VMcreate_dataset(&ds, "mesh", nullptr, kGridFemMesh, m, 6, 0);
  VMadd_coordinate_fields_at(ds, 0);
  // A sphere of radius 0.4 around the centre: cuts through many elements.
  std::vector<float> values(static_cast<std::size_t>(m->node_count));
  // One value per node, from coordinates packed as x, y, z triples. It is positive inside the
  // sphere and negative outside: 0.4 at the centre, about -0.47 at a corner of the box. The clip
  // value 0.0 is therefore the sphere's surface.
  for (std::size_t n = 0; n < values.size(); ++n) {
    const float* p = m->nodes + 3 * n;
    values[n] = 0.4f - std::sqrt((p[0] - 0.5f) * (p[0] - 0.5f) + (p[1] - 0.5f) * (p[1] - 0.5f) +
                                 (p[2] - 0.5f) * (p[2] - 0.5f));
  }
  for (auto _ : state) {
    Dataset* out = nullptr;
    VMfem_clip_by_value(&out, ds, values.data(), 0.0);
    benchmark::DoNotOptimize(out);
    VMfree_dataset(out);
  }
  state.SetItemsProcessed(state.iterations() * m->element_count);
  VMset_workspace(nullptr, &code);
}

}  // namespace

BENCHMARK(BM_GridToMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boundary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adjacency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipByValue)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
