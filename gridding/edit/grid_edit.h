// The computations behind the gridding dialog and the graphical grid
// builder, free of any window: the block of nodes around a picked node, the
// source points and target nodes of a re-gridding run, the undo stack of
// field edits, and the plane insertion, ray picking and name uniquing of the
// grid builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gridding/interp/gridding.h"

struct Dataset;
struct Field;
struct StructuredGrid;

// Gridding dialog ---------------------------------------------------------------------

inline constexpr int kGriddingNodeCoordinateFlag = 0x100000;

// Per axis (0: a over dims[2], 1: b over dims[1], 2: c over dims[0]): the
// outer range, the inner range and whether the outer bound was cut at the
// grid's edge.
struct GriddingBlockAxis {
  std::int32_t lo_out, hi_out, lo_in, hi_in;
  std::int32_t low_edge, high_edge;
};
struct GriddingBlock {
  GriddingBlockAxis axis[3];
};

// Node count along block axis `axis` of a grid (dims[2], dims[1], dims[0]).
int GriddingAxisCount(const StructuredGrid* grid, int axis);
void ComputeGriddingBlock(const StructuredGrid* grid, const int pick[3], const int half[3], GriddingBlock* out);
// Inner node count in 64 bits.
std::int64_t GriddingBlockNodeCount(const GriddingBlock& block);
// Node number of (a, b, c).
std::int64_t GriddingNodeNumber(const StructuredGrid* grid, int a, int b, int c);
// Position of node (a, b, c) mapped through the grid's matrix as a
// homogeneous transform.
void GriddingNodePosition(const StructuredGrid* grid, int a, int b, int c, double out[3]);

struct GriddingUndoEntry {
  Dataset* dataset;
  std::int32_t field_index;
  std::int32_t count;
  std::int32_t* nodes;
  double* old_values;
  GriddingUndoEntry* newer;
  GriddingUndoEntry* older;
};
struct GriddingUndoStack {
  GriddingUndoEntry* newest = nullptr;
  int depth() const;
};

// Pushes an entry with the block's inner nodes and their current values of
// field `field_index`. 28094 when the block does not fit 32 bits or memory.
int BeginGriddingUndoEntry(GriddingUndoStack* stack, Dataset* dataset, int field_index, const GriddingBlock& block);
// Writes the newest entry's old values back, recomputes the field's range,
// pops and frees the entry. 0 when the stack was empty, else 1.
int UndoLastGridding(GriddingUndoStack* stack);
void FreeGriddingUndoList(GriddingUndoStack* stack);

// What one run of the dialog needs besides the dataset.
struct GriddingEdit {
  int field_index;  // slot in the dataset's field array
  int method;       // row of the method table
  double power;     // Metric power
  int corners_only;
  int pick[3];      // a, b, c
  int half[3];      // ha, hb, hc
  double value;     // new value at the picked node
};

// Source points: the picked node with the new value, then (unless the
// method is "Constant") the nodes of the block's open faces with their
// current values, or only the corners with corners_only. The arrays are
// malloc'ed; 28094 when memory fails.
int CollectGriddingSources(const StructuredGrid* grid, const Field* field, const GriddingBlock& block,
                           const GriddingEdit& edit, int* count, double** x, double** y, double** z, double** values);
// node_xyz (malloc'ed) of the entry's nodes and their box.
int CollectGriddingTargets(const StructuredGrid* grid, const GriddingUndoEntry& entry, double** node_xyz,
                           double box[6]);
// Fills a job for the entry's nodes (defaults, method, sources, targets,
// results). The job's arrays are malloc'ed; FreeGriddingJobArrays frees them.
int InitGriddingParams(const StructuredGrid* grid, const Field* field, const GriddingBlock& block,
                       const GriddingEdit& edit, const GriddingUndoEntry& entry, GriddingJob* job);
void FreeGriddingJobArrays(GriddingJob* job);
// One edit: an undo entry, the interpolation, the new values and the
// field's range. On failure the old values are back and the entry is gone.
// When the interpolation refuses a source point (kNonFinitePoint), its
// number (from 1) goes to *refused_point; 0 otherwise.
int RunGriddingEdit(Dataset* dataset, const GriddingEdit& edit, GriddingUndoStack* stack,
                    std::int32_t* refused_point = nullptr);

// Grid builder ------------------------------------------------------------------------

struct FacetHit {
  std::int32_t base[3];
  std::int32_t offset1[3];
  std::int32_t offset2[3];
  double vertex[3][3];
  double point[3];
  double bary[2];
  FacetHit* next;
};
struct FacetHitList {
  double origin[3];
  double direction[3];
  FacetHit* first;
};

int VMcreate_hit_list(FacetHitList** out);
void VMset_hit_ray(FacetHitList* list, const double origin[3], const double direction[3]);
// 1 when the ray O + tD (t > 0) hits triangle P0 P1 P2; H and the two
// coordinates of H - P0 along the edges P1 - P0 and P2 - P0.
int VMray_triangle_intersect(const double origin[3], const double direction[3], const double p0[3],
                             const double p1[3], const double p2[3], double hit[3], double coords[2]);
int VMadd_facet_hit(FacetHitList* list, const FacetHit& hit);
// The hit nearest to the ray origin (the first found wins a tie); 28260 for
// an empty list.
int VMnearest_facet_hit(const FacetHitList* list, FacetHit* out);
void VMfree_hit_list(FacetHitList* list);

// A pick along node axis `axis`: the cell index and the fraction inside it.
struct PlanePick {
  int cell;
  double fraction;
};

// Walks the four boundary faces of the grid whose normal is not `axis`
// (in grid coordinates), intersects the ray and returns the nearest hit as
// a plane pick. 28260 when the ray misses every face; 28094 on memory.
int FindBoundaryPick(const StructuredGrid* grid, int axis, const double origin[3], const double through[3],
                     PlanePick* pick, FacetHit* hit);

inline constexpr int kGridOpInsertOne = 0;
inline constexpr int kGridOpInsertBetween = 1;
inline constexpr int kGridOpRemoveOne = 3;
inline constexpr int kGridOpRemoveBetween = 4;
inline constexpr int kGridOpCopy = 21;
inline constexpr int kGridOpNone = 1000;

// Builds the grid of the next version from `grid` (see the operations
// above) into *out. 28011 when a boundary plane would be removed, 28094 on
// memory or size, 28034 for a bad operation or axis.
int InsertGridPlane(const StructuredGrid* grid, int operation, int axis, const PlanePick& first,
                    const PlanePick& second, int plane_count, StructuredGrid** out);

// The first of name, name+1, ... (its trailing number increased, "0"
// appended when it has none) that is not in `taken`.
std::string UniqueGridName(const std::string& name, const std::vector<std::string>& taken);
