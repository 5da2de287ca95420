// Tetrahedral finite-element meshes (grid type 3).
//
// A mesh holds nodes, elements of four node indices (q0..q3), a list of
// boundary faces as (element, local face) pairs and an optional face-neighbour
// table. Local face f of an element is the face opposite its node f:
//   face 0 = (q1, q3, q2), face 1 = (q3, q0, q2), face 2 = (q1, q0, q3),
//   face 3 = (q0, q1, q2).
// An element is positively oriented when (P1-P0) . ((P2-P0) x (P3-P0)) >= 0.
// Neighbour entry (e, f) is the element across face f of e, ~b when face f is
// boundary face b, kFemNoNeighbour when unknown.
//
// Conversion from a structured grid splits each cell into five tetrahedra,
// alternating the split by cell parity so that the diagonals of neighbouring
// cells meet (a conforming mesh). Boundary faces are the faces met an odd
// number of times, found with a chained hash over a pooled free list;
// adjacency walks per-node element lists. Clipping by a node value keeps the
// part where value >= threshold: every element is classified by its sorted
// node values into nothing, itself, a tetrahedron, a pyramid (two elements)
// or a prism (three elements, diagonals chosen by the highest vertex number
// so that neighbouring splits agree); cut vertices on edges are shared
// through a hash keyed by the edge's node pair.
//
// Warnings: degenerate source elements (a repeated node) and value fields of
// order above 1 are refused by the clipping with kStatusBadArgument; meshes
// too large for the 32-bit counts are refused with kStatusNoMemory. Main
// thread only.
//
// Status results (model/status_codes.h): kStatusSuccess; kStatusBadArgument
// for a missing or wrongly typed argument (not a structured grid or not a
// mesh dataset) or a degenerate element; kStatusNoMemory when memory or the
// 32-bit counts run out; kStatusStopped when the conversion's stop flag was
// raised. On failure no out object is made and the input is unchanged.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/grid.h"

struct Dataset;

inline constexpr int kFemNoNeighbour = 0x8000000;

struct FemMesh : Grid {
  int element_count;
  int boundary_count;
  float* nodes;                 // 3 floats per node
  int* elements;                // 4 node indices per element
  int* neighbours;              // 4 per element, or null
  int* boundary_elements;       // element of each boundary face
  std::uint8_t* boundary_faces; // local face (0..3) of each boundary face
};

// The node positions (indices into q0..q3) of local face f.
inline constexpr int kFemFaceNodes[4][3] = {{1, 3, 2}, {3, 0, 2}, {1, 0, 3}, {0, 1, 2}};

// kStatusSuccess, kStatusBadArgument (negative count), kStatusNoMemory.
int VMcreate_fem_mesh(FemMesh** out, const float box[6], int element_count, int node_count, int boundary_count);
// Null is ignored; always kStatusSuccess.
int VMfree_fem_mesh(FemMesh* mesh);
// Five tetrahedra per grid cell: kStatusSuccess, kStatusBadArgument,
// kStatusNoMemory. A large lattice takes seconds: when `stop` is given it is
// read once per row of nodes and of cells, and when it is non-zero the
// conversion frees what it made and returns kStatusStopped.
int VMgrid_to_fem_mesh(FemMesh** out, const StructuredGrid* grid, const std::atomic<int>* stop = nullptr);
// A new mesh dataset from a structured one: kStatusSuccess,
// kStatusBadArgument, kStatusNoMemory (also the dataset creation's
// kStatusNoWorkspace), kStatusStopped (as VMgrid_to_fem_mesh).
int VMgrid_dataset_to_fem(Dataset** out, Dataset* dataset, const std::atomic<int>* stop = nullptr);
int VMcopy_fem_dataset(Dataset** out, Dataset* dataset);
// Boundary faces, adjacency: kStatusSuccess, kStatusBadArgument,
// kStatusNoMemory (the mesh keeps its earlier lists).
int VMcalc_fem_boundary(FemMesh* mesh);
int VMcalc_fem_adjacency(FemMesh* mesh);
// (P1-P0) . ((P2-P0) x (P3-P0)) of the element with nodes q[0..3]: six times
// its volume, negative when the element is negatively oriented.
double VMfem_element_determinant(const FemMesh* mesh, const int* q);
// Total volume of the elements; 0 for a null or empty mesh (no status).
double VMfem_volume(FemMesh* mesh);
// The part where value >= threshold as a new mesh dataset: kStatusSuccess,
// kStatusBadArgument, kStatusNoMemory.
int VMfem_clip_by_value(Dataset** out, Dataset* dataset, const float* values, double threshold);
