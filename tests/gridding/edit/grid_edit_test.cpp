// Block geometry, source collection, edit runs with undo, plane insertion,
// ray picking and name uniquing, headless.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gridding/edit/grid_edit.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/workspace.h"

namespace {

namespace gs = gridding_status;

// One named check. The checks are void lambdas, so an ASSERT that fails inside one leaves that
// lambda only.
struct Case {
  std::string name;
  std::function<void()> check;
};

// Runs the cases in order; after a failed ASSERT the loop goes on with the next case, and the
// trace puts the case's name into each failure message.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// A uniform grid over [0, 10] x [0, 20] x [0, 30] with d0 x d1 x d2 nodes and
// one float64 field holding f(node number).
struct Fixture {
  // The destructor frees the workspace alone, and no case frees the grid or dataset of its Fixture
  // by itself.
  Workspace* workspace = nullptr;
  StructuredGrid* grid = nullptr;
  Dataset* dataset = nullptr;
  // f is a plain function pointer, so a lambda given here cannot capture. Without one every node
  // holds 1.0.
  Fixture(unsigned d0, unsigned d1, unsigned d2, double (*f)(int) = [](int) { return 1.0; }) {
    VMcreate_workspace(&workspace, "w");
    VMset_workspace(workspace, nullptr);
    const float box[6] = {0, 10, 0, 20, 0, 30};
    const unsigned dims[3] = {d0, d1, d2};
    const int methods[3] = {0, 0, 0};
    VMcreate_grid(&grid, box, dims, methods);
    VMcreate_dataset(&dataset, "d", nullptr, kGridStructured, grid, 1, 0);
    Field* field = nullptr;
    VMcreate_field(&field, grid, 0, kNumberFloat64, 1, grid->node_count);
    for (int n = 0; n < grid->node_count; ++n) field->set_value(field, static_cast<std::size_t>(n), f(n));
    dataset->fields[0] = field;
    // The range comes last, from the values just stored; the undo case compares the field's high
    // with this one.
    VMfield_range(field, &field->low, &field->high);
  }
  ~Fixture() { VMfree_workspace(workspace); }
  Field* field() const { return dataset->fields[0]; }
  double at(int a, int b, int c) const {
    return field()->get_value(field(), static_cast<std::size_t>(GriddingNodeNumber(grid, a, b, c)));
  }
};

// An edit of field 0 with the same half size h on all three axes. corners_only is on unless a case
// turns it off afterwards.
GriddingEdit edit_at(int a, int b, int c, int h, int method, double value) {
  GriddingEdit e{};
  e.field_index = 0;
  e.method = method;
  e.power = 2.0;
  e.corners_only = 1;
  e.pick[0] = a, e.pick[1] = b, e.pick[2] = c;
  e.half[0] = e.half[1] = e.half[2] = h;
  e.value = value;
  return e;
}

TEST(GriddingEdit, BlockCollectionRunsAndUndo) {
  run_cases({
      {"block inside and at the edge",
       [] {
         // Picks and blocks count the axes from the other end than the dimensions: block axis 2
         // has the 9 nodes of d0 and axis 0 the 7 of d2.
         Fixture f(9, 8, 7);
         GriddingBlock b;
         const int pick[3] = {3, 4, 5}, half[3] = {1, 0, 2};
         ComputeGriddingBlock(f.grid, pick, half, &b);
         const GriddingBlockAxis& a = b.axis[0];
         // 3 +- 1 gives the inner nodes 2 to 4 and the shell 1 and 5. Both shell planes exist
         // among 7 nodes, so neither edge flag is set.
         EXPECT_EQ((std::vector<int>{a.lo_out, a.hi_out, a.lo_in, a.hi_in, a.low_edge, a.high_edge}),
                   (std::vector<int>{1, 5, 2, 4, 0, 0}));
         const GriddingBlockAxis& c = b.axis[2];  // 9 nodes, 5 +- 2: the shell 2 and 8 fits
         EXPECT_EQ((std::vector<int>{c.lo_out, c.hi_out, c.lo_in, c.hi_in, c.low_edge, c.high_edge}),
                   (std::vector<int>{2, 8, 3, 7, 0, 0}));
         // Only inner nodes count, both ends included: 2 to 4, 4 alone and 3 to 7.
         EXPECT_EQ(GriddingBlockNodeCount(b), 3 * 1 * 5);
         const int edge_pick[3] = {3, 4, 7};  // 7 + 2 + 1 = 10 is cut to 8: the block reaches the edge
         ComputeGriddingBlock(f.grid, edge_pick, half, &b);
         EXPECT_EQ(b.axis[2].high_edge, 1);
         // The inner end is cut as well: 7 + 2 = 9 becomes the last node, 8.
         EXPECT_EQ(b.axis[2].hi_in, 8);
         // Half sizes of 0 leave the picked node as the whole block. The edge flag is still set,
         // because the shell would lie at -1.
         const int corner[3] = {0, 0, 0}, zero[3] = {0, 0, 0};
         ComputeGriddingBlock(f.grid, corner, zero, &b);
         EXPECT_EQ(b.axis[0].low_edge, 1);
         EXPECT_EQ(b.axis[0].lo_in, 0);
         EXPECT_EQ(GriddingBlockNodeCount(b), 1);
       }},
      {"corners only, open faces, Constant",
       [] {
         Fixture f(9, 9, 9);
         GriddingBlock b;
         const int pick[3] = {4, 4, 4}, half[3] = {1, 1, 1};
         ComputeGriddingBlock(f.grid, pick, half, &b);
         int count;
         double *x, *y, *z, *v;
         // Method, corners_only and expected count. Half size 1 about node 4 has the inner block 3
         // to 5 and the shell 2 to 6. The picked node plus 8 corners makes 9; the picked node plus
         // the full shell makes 1 + 125 - 27 = 99; method 0 takes the picked node alone.
         for (auto [method, corners, expected] : {std::tuple{1, 1, 9}, std::tuple{1, 0, 1 + 125 - 27},
                                                  std::tuple{0, 0, 1}}) {
           GriddingEdit e = edit_at(4, 4, 4, 1, method, 5.0);
           e.corners_only = corners;
           ASSERT_EQ(CollectGriddingSources(f.grid, f.field(), b, e, &count, &x, &y, &z, &v), gs::kSuccess);
           EXPECT_EQ(count, expected);
           // The picked node comes first and carries the value of the edit, not the 1.0 stored in
           // the field.
           EXPECT_EQ(v[0], 5.0);
           // The four arrays belong to the caller, and each pass gets new ones.
           free(x), free(y), free(z), free(v);
         }
       }},
      {"half sizes 0 write the value directly",
       [] {
         Fixture f(5, 5, 5);
         GriddingUndoStack s;
         // Method 4 fails on a single source point in a later case. Here it succeeds, because a
         // block of one node is written without any interpolation.
         ASSERT_EQ(RunGriddingEdit(f.dataset, edit_at(2, 2, 2, 0, 4, 9.0), &s), gs::kSuccess);
         EXPECT_EQ(f.at(2, 2, 2), 9.0);
         EXPECT_EQ(f.field()->high, 9.0);
         EXPECT_NE(f.field()->flags & kFieldChanged, 0u);
         // The edit was not undone, so its entry is still on the stack and has to be released by
         // hand.
         FreeGriddingUndoList(&s);
       }},
      {"Constant fills the block, Shepard and Metric keep the picked value",
       [] {
         Fixture f(9, 9, 9, [](int n) { return 0.01 * n; });
         GriddingUndoStack s;
         ASSERT_EQ(RunGriddingEdit(f.dataset, edit_at(4, 4, 4, 2, 0, 7.0), &s), gs::kSuccess);
         // The block runs from 2 to 6, so these three nodes are well inside it and must hold the
         // constant exactly.
         for (int a = 3; a <= 5; ++a) EXPECT_EQ(f.at(a, 4, 4), 7.0);
         for (int method : {3, 1}) {
           ASSERT_EQ(RunGriddingEdit(f.dataset, edit_at(4, 4, 4, 2, method, -3.0), &s), gs::kSuccess);
           EXPECT_DOUBLE_EQ(f.at(4, 4, 4), -3.0);
           // The field's own values are 0 or more, so a neighbour blended from them and the picked
           // -3 has to lie above -3.
           EXPECT_GT(f.at(3, 4, 4), -3.0);
         }
         FreeGriddingUndoList(&s);
       }},
      {"undo restores in reverse order and recomputes the range",
       [] {
         Fixture f(7, 7, 7, [](int n) { return 0.001 * n; });
         const double before = f.at(3, 3, 3), high = f.field()->high;
         GriddingUndoStack s;
         double values[3] = {50, 60, 70};
         // Three edits of one block, each entry holding what the edit before it left. The values
         // rise so that each new one becomes the field's high.
         for (double v : values) ASSERT_EQ(RunGriddingEdit(f.dataset, edit_at(3, 3, 3, 1, 3, v), &s), gs::kSuccess);
         EXPECT_EQ(s.depth(), 3);
         EXPECT_EQ(f.field()->high, 70.0);
         EXPECT_EQ(UndoLastGridding(&s), 1);
         EXPECT_DOUBLE_EQ(f.at(3, 3, 3), 60.0);
         // A range that was only ever widened would still say 70 here; undo has to compute it
         // again from the restored values.
         EXPECT_EQ(f.field()->high, 60.0);
         UndoLastGridding(&s);
         UndoLastGridding(&s);
         // Compared exactly: the old values come back as they were saved.
         EXPECT_EQ(f.at(3, 3, 3), before);
         EXPECT_EQ(f.field()->high, high);
         EXPECT_EQ(s.depth(), 0);
         // An empty stack is no error; the 0 says that nothing was undone.
         EXPECT_EQ(UndoLastGridding(&s), 0);
       }},
      {"one source point for a kernel method: 28048, values back",
       [] {
         Fixture f(3, 3, 3, [](int n) { return 1.0 * n; });
         GriddingUndoStack s;
         // The block about the centre of 3 x 3 x 3 nodes touches all six faces, so no shell is
         // left to supply points and the picked node is the only source.
         EXPECT_EQ(RunGriddingEdit(f.dataset, edit_at(1, 1, 1, 1, 4, 99.0), &s), gs::kOnePointSpline);
         // The field holds its own node numbers, so the expected old value is simply the number of
         // the node.
         EXPECT_EQ(f.at(1, 1, 1), static_cast<double>(GriddingNodeNumber(f.grid, 1, 1, 1)));
         // A failed edit must leave no entry, or the next undo would take back something that
         // never happened.
         EXPECT_EQ(s.depth(), 0);
       }},
      {"a block beyond 32 bits is refused",
       [] {
         Fixture f(3, 3, 3);
         GriddingBlock b{};
         // Filled in by hand, without a grid of that size: 2001 nodes per axis make 8012006001,
         // far above INT32_MAX, so the count must not be computed in 32 bits.
         for (auto& ax : b.axis) ax.lo_in = 0, ax.hi_in = 2000;
         EXPECT_GT(GriddingBlockNodeCount(b), INT32_MAX);
         GriddingUndoStack s;
         EXPECT_EQ(BeginGriddingUndoEntry(&s, f.dataset, 0, b), gs::kNoMemory);
         EXPECT_EQ(s.depth(), 0);
       }},
  });
}

// The coordinate of node i along node axis `axis` (the other indices 0).
double along(const StructuredGrid* g, int axis, unsigned i) {
  unsigned idx[3] = {0, 0, 0};
  idx[axis] = i;
  // The indices go in reversed, the one of axis 0 last.
  return VMgrid_coordinate(g, axis, idx[2], idx[1], idx[0]);
}

TEST(GridBuilder, PlanesPicksAndNames) {
  const float box[6] = {0, 1, 0, 1, 0, 1};
  run_cases({
      {"insert one plane at a quarter of cell 0",
       [&] {
         const unsigned dims[3] = {2, 2, 2};
         const int methods[3] = {0, 0, 0};
         StructuredGrid *g = nullptr, *ng = nullptr;
         VMcreate_grid(&g, box, dims, methods);
         // The pick is a cell and a fraction within it. The final 2 adds nothing for this
         // operation: the axis goes from 2 planes to 3.
         ASSERT_EQ(InsertGridPlane(g, kGridOpInsertOne, 0, {0, 0.25}, {0, 0}, 2, &ng), gs::kSuccess);
         EXPECT_EQ(ng->dims[0], 3u);
         EXPECT_NEAR(along(ng, 0, 1), 0.25, 1e-6);
         EXPECT_NE(ng->methods[0], 0);  // no longer uniform: the count edits disable
         // The result is a new grid beside the source, and the caller frees both.
         VMfree_grid(ng);
         VMfree_grid(g);
       }},
      {"insert four planes between (1, 0.5) and (3, 0.0)",
       [&] {
         const unsigned dims[3] = {2, 2, 5};
         const int methods[3] = {0, 0, 0};
         StructuredGrid *g = nullptr, *ng = nullptr;
         VMcreate_grid(&g, box, dims, methods);
         // The ends are given high first and must be put in order. Planes stand 0.25 apart, so (1,
         // 0.5) is 0.375 and (3, 0.0) is 0.75. Four planes spread over that stretch, ends
         // included, replace the old ones at 0.5 and 0.75: 5 - 2 + 4 = 7.
         ASSERT_EQ(InsertGridPlane(g, kGridOpInsertBetween, 2, {3, 0.0}, {1, 0.5}, 4, &ng), gs::kSuccess);
         ASSERT_EQ(ng->dims[2], 7u);
         const double expected[7] = {0, 0.25, 0.375, 0.5, 0.625, 0.75, 1.0};
         for (unsigned i = 0; i < 7; ++i) EXPECT_NEAR(along(ng, 2, i), expected[i], 1e-6) << i;
         VMfree_grid(ng);
         StructuredGrid* removed = nullptr;
         // From 0.3 to 0.925: the planes at 0.5 and 0.75 go, and 0, 0.25 and 1 stay.
         ASSERT_EQ(InsertGridPlane(g, kGridOpRemoveBetween, 2, {1, 0.2}, {3, 0.7}, 2, &removed), gs::kSuccess);
         EXPECT_EQ(removed->dims[2], 3u);
         VMfree_grid(removed);
         // The middle of a cell is refused, while 0.6 below removes a plane. The pointer still
         // holds the grid just freed, so the call must set it to null on failure.
         ASSERT_EQ(InsertGridPlane(g, kGridOpRemoveOne, 2, {0, 0.5}, {0, 0}, 2, &removed), 28011);
         EXPECT_EQ(removed, nullptr);
         ASSERT_EQ(InsertGridPlane(g, kGridOpRemoveOne, 2, {0, 0.6}, {0, 0}, 2, &removed), gs::kSuccess);
         EXPECT_EQ(removed->dims[2], 4u);
         VMfree_grid(removed);
         VMfree_grid(g);
       }},
      {"ray and triangle",
       [] {
         const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
         struct Ray {
           double o[3], d[3];
           int hit;
         };
         // The triangle is the half of the unit square at z = 0 where x + y <= 1; 0.8 + 0.8 is
         // beyond it.
         const Ray rays[] = {{{0.2, 0.3, 5}, {0, 0, -1}, 1},
                             {{0.2, 0.3, -5}, {0, 0, -1}, 0},  // behind the origin
                             {{0.8, 0.8, 5}, {0, 0, -1}, 0},   // outside the triangle
                             {{0.2, 0.3, 5}, {1, 0, 0}, 0}};   // parallel
         for (const Ray& r : rays) {
           double h[3], c[2];
           EXPECT_EQ(VMray_triangle_intersect(r.o, r.d, p0, p1, p2, h, c), r.hit);
           if (r.hit) {
             // The two coordinates are the shares along p0-p1 and p0-p2, which equal x and y for
             // this triangle.
             EXPECT_NEAR(c[0], 0.2, 1e-12);
             EXPECT_NEAR(c[1], 0.3, 1e-12);
             EXPECT_NEAR(h[2], 0.0, 1e-12);
           }
         }
       }},
      {"boundary pick and the empty hit list",
       [&] {
         const unsigned dims[3] = {3, 2, 2};
         const int methods[3] = {0, 0, 0};
         StructuredGrid* g = nullptr;
         VMcreate_grid(&g, box, dims, methods);
         // The second point is one the ray passes through, not a direction: the ray runs towards
         // +y and meets the box at x = 0.8.
         const double o[3] = {0.8, -5, 0.5}, t[3] = {0.8, -4, 0.5};
         PlanePick pick{};
         ASSERT_EQ(FindBoundaryPick(g, 0, o, t, &pick, nullptr), gs::kSuccess);
         EXPECT_EQ(pick.cell, 1);
         // Cell 1 spans 0.5 to 1, so the fraction is (0.8 - 0.5) / 0.5.
         EXPECT_NEAR(pick.fraction, 0.6, 1e-6);
         const double far[3] = {5, 5, 5}, farther[3] = {6, 6, 6};
         // This line would cross the box if followed backwards; only hits ahead of the origin
         // count.
         EXPECT_EQ(FindBoundaryPick(g, 0, far, farther, &pick, nullptr), 28260);
         VMfree_grid(g);
       }},
      {"unique names",
       [] {
         // A trailing number is counted up as a whole until the name is free, so 9 becomes 10 and
         // 19 becomes 20. A taken name without a number gets 0 appended, and a free name comes
         // back unchanged.
         EXPECT_EQ(UniqueGridName("grid_1", {"grid_1", "grid_2"}), "grid_3");
         EXPECT_EQ(UniqueGridName("grid_9", {"grid_9"}), "grid_10");
         EXPECT_EQ(UniqueGridName("grid_19", {"grid_19"}), "grid_20");
         EXPECT_EQ(UniqueGridName("grid", {"grid"}), "grid0");
         EXPECT_EQ(UniqueGridName("grid_1", {}), "grid_1");
       }},
  });
}

}  // namespace
