/*
 * Exercises display records from creation to release: which kinds a grid type accepts, where new
 * parameters come from, how the dataset's ring is linked, and what outdates a cached body. The
 * fixture's create leaves a record unlinked, so the test must free it or link it; create_added
 * also links it into the dataset, where it can serve as the template for later displays of its
 * kind. The default draw mode and the current layer are globals shared by the tests.
 */
#include <array>
#include <cmath>
#include <cstring>

#include "display/display_kinds.h"
#include "display/graphics_cache.h"
#include "model/status.h"
#include "model/test_dataset.h"
#include "tests/model/core/model_fixture.h"

namespace {

// Both ends reset the globals because tests here change the draw mode. The base is set up first
// and torn down last, so the resets happen while its model is in place.
class DisplayOpsTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_defaultDrawMode = 0;
    g_currentLayer = 1;
  }
  void TearDown() override {
    g_defaultDrawMode = 0;
    g_currentLayer = 1;
    ModelTest::TearDown();
  }
  // The status comes back twice, as the return value and through the pointer, and both must equal
  // expect. A refused kind gives null, which leaves the caller nothing to free.
  static DisplayRecord* create(int kind, Dataset* ds, int expect = kStatusSuccess) {
    DisplayRecord* d = nullptr;
    int status = 0;
    EXPECT_EQ(VMcreate_display(kind, ds, &d, &status), expect) << "kind " << kind;
    EXPECT_EQ(status, expect);
    return d;
  }
  static DisplayRecord* create_added(int kind, Dataset* ds) {
    DisplayRecord* d = create(kind, ds);
    if (d) VMadd_display(ds, d, nullptr);
    return d;
  }
};

// Every kind against every grid type: allowed kinds create, the others are
// refused with the grid type's message and leave nothing behind.
TEST_F(DisplayOpsTest, KindsAndGridTypes) {
  // Indexed by grid type and not in numeric order: type 2 gives 28042, type 3 gives 28040.
  const int refusal[5] = {28041, 28043, 28042, 28040, 28044};
  for (int type = 0; type <= 4; ++type) {
    Dataset ds{};
    ds.type = type;
    for (int kind = 0; kind <= 20; ++kind) {
      // The expectation comes from the kind table itself, so this loop proves that creation obeys
      // the table; display_record_test.cpp pins the table's contents.
      const bool allowed = VMdisplay_kind_allows_grid(kind, type);
      DisplayRecord* d = create(kind, &ds, allowed ? kStatusSuccess : refusal[type]);
      EXPECT_EQ(d != nullptr, allowed) << kind << " on " << type;
      if (!d) continue;
      EXPECT_EQ(d->drawn_level, -1);
      EXPECT_EQ(d->flags, std::uint32_t(kDisplayChanged | kDisplayVisible));
      EXPECT_NE(d->shader, nullptr);
      EXPECT_NE(d->saved_copy, nullptr);
      EXPECT_EQ(d->next, nullptr);
      VMfree_display(d);
    }
  }
  // The Part's examples: an isosurface on points, a box on a linear grid.
  Dataset points{};
  points.type = kGridPoints;
  EXPECT_EQ(create(kDisplayIsosurface, &points, 28044), nullptr);
  Dataset linear{};
  linear.type = kGridLinear;
  EXPECT_EQ(create(kDisplayBox, &linear, 28042), nullptr);
  // Kinds run from 0 to 20. A number on either side is refused with 28006, not with the 28044 that
  // a points grid gives to a valid kind.
  EXPECT_EQ(create(21, &points, 28006), nullptr);
  EXPECT_EQ(create(-1, &points, 28006), nullptr);
  EXPECT_EQ(create(kDisplayBox, nullptr, 28125), nullptr);
}

// Kinds 1, 7, 9 and 12 start in mode 1 and stay there when the global mode goes to 1 and back to
// 0. Kind 2 is the contrast: it starts at 0 and returns to 0.
TEST_F(DisplayOpsTest, LinesOnlyKindsNeverTakeModeZero) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(4, 4, 4), 1);
  for (int kind : {1, 7, 9, 12, 2}) {
    DisplayRecord* d = create_added(kind, ds);
    const bool lines = kind != 2;
    EXPECT_EQ(d->lines_only, lines ? 1 : 0);
    EXPECT_EQ(d->mode, lines ? 1 : 0);
  }
  VMset_draw_mode(1);
  VMset_draw_mode(0);
  // The displays form a closed ring, so the walk ends on reaching the head again, not on null.
  for (DisplayRecord* d = ds->displays;;) {
    EXPECT_EQ(d->mode, d->lines_only ? 1 : 0);
    d = d->next;
    if (d == ds->displays) break;
  }
}

TEST_F(DisplayOpsTest, DrawModeSwitchKeepsOrDropsCaches) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(4, 4, 4), 1);
  DisplayRecord* d = create_added(kDisplayBlock, ds);
  // Overwriting the flags also clears kDisplayChanged, which a new display carries, so finding it
  // set below shows that the switch put it there.
  d->flags = kDisplayBodyCacheValid;
  VMset_draw_mode(1);
  EXPECT_EQ(d->mode, 1);
  EXPECT_TRUE(d->flags & kDisplayBodyCacheValid);
  EXPECT_TRUE(d->flags & kDisplayChanged);
  VMset_draw_mode(2);
  EXPECT_FALSE(d->flags & kDisplayBodyCacheValid);
  EXPECT_EQ(VMget_default_draw_mode(), 2);
}

TEST_F(DisplayOpsTest, DefaultsAndTemplateCopies) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(5, 6, 7), 1, [](double x, double, double) { return x; });
  Field* f = ds->fields[0];
  DisplayRecord* first = create_added(kDisplayIsosurface, ds);
  auto* p = VMdisplay_params<IsosurfaceParams>(first);
  EXPECT_EQ(p->iso_field, ds->current_field ? ds->current_field : f);
  EXPECT_DOUBLE_EQ(p->threshold, (f->low + f->high) / 2);
  EXPECT_EQ(p->block.i1, 6u);  // i along the slowest dimension
  EXPECT_EQ(p->block.j1, 5u);
  EXPECT_EQ(p->block.k1, 4u);
  DisplayRecord* cut = create_added(kDisplayCutaway, ds);
  auto* c = VMdisplay_params<CutawayParams>(cut);
  // The cut point at the middle node of each dimension, cx the fastest.
  EXPECT_EQ(c->cx, 2u);
  // The middle is (n - 1) / 2 rounded down: 5 nodes give 2, 6 give 2 and 7 give 3. With n / 2 the
  // 6 nodes would give 3.
  EXPECT_EQ(c->cy, 2u);
  EXPECT_EQ(c->cz, 3u);
  EXPECT_EQ(c->corner, 4);
  p->threshold = 0.25;
  DisplayRecord* second = create_added(kDisplayIsosurface, ds);
  // The two linked isosurfaces now hold 0.25 and 0.75, so the third one's threshold tells which of
  // them was copied.
  VMdisplay_params<IsosurfaceParams>(second)->threshold = 0.75;
  DisplayRecord* third = create(kDisplayIsosurface, ds);
  EXPECT_DOUBLE_EQ(VMdisplay_params<IsosurfaceParams>(third)->threshold, 0.75);  // the newest
  VMfree_display(third);
  // A box never copies an isosurface's parameters.
  DisplayRecord* box = create(kDisplayBox, ds);
  const float white[3] = {1, 1, 1};
  EXPECT_EQ(std::memcmp(VMdisplay_params<ColorParams>(box)->color, white, sizeof white), 0);
  VMfree_display(box);
}

// Copying a template must not copy ownership: if b took a's list pointers, freeing both would
// release each block twice. Plain values such as the threshold are still copied.
TEST_F(DisplayOpsTest, MeshIsosurfaceTemplateCopyOwnsNoElementLists) {
  Dataset mesh{};
  mesh.type = kGridFemMesh;
  DisplayRecord* a = create(kDisplayMeshIsosurface, &mesh);
  VMadd_display(&mesh, a, nullptr);
  for (void*& l : VMdisplay_params<MeshIsosurfaceParams>(a)->element_lists) l = std::malloc(8);
  VMdisplay_params<MeshIsosurfaceParams>(a)->threshold = 3;
  DisplayRecord* b = create(kDisplayMeshIsosurface, &mesh);
  EXPECT_DOUBLE_EQ(VMdisplay_params<MeshIsosurfaceParams>(b)->threshold, 3);
  for (void* l : VMdisplay_params<MeshIsosurfaceParams>(b)->element_lists) EXPECT_EQ(l, nullptr);
  VMfree_display(b);
  // Unlinked before it is freed, because the dataset would otherwise keep pointing at the record.
  VMremove_display(a);
  VMfree_display(a);  // ASan: each list freed once
}

// The crossplot display is the newer one and holds 9, yet the next display gets 5: the template
// search passes over it to the older plain display.
TEST_F(DisplayOpsTest, CrossplotSelectionsAreNeverTemplates) {
  Dataset pts{};
  pts.type = kGridPoints;
  DisplayRecord* plain = create(kDisplaySourcePoints, &pts);
  VMdisplay_params<SourcePointParams>(plain)->value_min = 5;
  VMadd_display(&pts, plain, nullptr);
  DisplayRecord* cross = create(kDisplaySourcePoints, &pts);
  VMdisplay_params<SourcePointParams>(cross)->crossplot = 1;
  VMdisplay_params<SourcePointParams>(cross)->value_min = 9;
  VMadd_display(&pts, cross, nullptr);
  DisplayRecord* next = create(kDisplaySourcePoints, &pts);
  EXPECT_DOUBLE_EQ(VMdisplay_params<SourcePointParams>(next)->value_min, 5);
  VMfree_display(next);
  VMfree_display_ring(pts.displays);
}

// Each added display goes to the tail and becomes current, so after three the head's prev is d[2].
// Removing the head moves it to d[1], and removing the last display leaves both dataset pointers
// null.
TEST_F(DisplayOpsTest, RingLinkingAndRemoval) {
  Dataset ds{};
  ds.type = kGridStructured;
  DisplayRecord* d[3];
  for (auto*& x : d) {
    x = create(kDisplayNone, &ds);
    VMadd_display(&ds, x, nullptr);
    EXPECT_EQ(ds.current_display, x);
  }
  EXPECT_EQ(ds.displays, d[0]);
  EXPECT_EQ(d[0]->prev, d[2]);
  EXPECT_EQ(d[2]->next, d[0]);
  VMremove_display(d[0]);
  EXPECT_EQ(ds.displays, d[1]);
  EXPECT_EQ(d[1]->prev, d[2]);
  VMremove_display(d[2]);  // current: replaced by its next
  EXPECT_EQ(ds.current_display, d[1]);
  VMremove_display(d[1]);
  EXPECT_EQ(ds.displays, nullptr);
  EXPECT_EQ(ds.current_display, nullptr);
  // Removal only unlinks, so the three records are still alive here and need freeing.
  for (auto* x : d) VMfree_display(x);
  EXPECT_EQ(VMadd_display(nullptr, nullptr, nullptr), kStatusBadArgument);
  VMremove_display(nullptr);
  EXPECT_EQ(VMcopy_display(nullptr, nullptr), 0);
}

TEST_F(DisplayOpsTest, SavedCopySharesPointersButIsNeverFreedThrough) {
  Dataset ds{};
  ds.type = kGridStructured;
  DisplayRecord* d = create(kDisplayBox, &ds);
  d->body_cache = new CacheChunk;
  // The copy takes the pointer itself, not a second chunk, so two records name one cache and only
  // the original may own it.
  EXPECT_EQ(VMcopy_display(d->saved_copy, d), 1);
  EXPECT_EQ(d->saved_copy->body_cache, d->body_cache);
  VMfree_display(d);  // frees the cache once, the saved copy as plain memory
}

// The first pair of bounds belongs to dims[0], and so on; changed is the expected return value, 1
// if a bound moved.
struct ClampCase {
  IndexBlock in;
  unsigned dims[3];
  IndexBlock out;
  int changed;
};

// A bound past the last node, dims - 1, is cut to it. With 20 nodes, 30 to 49 becomes 19 to 19, a
// single layer and not an empty range; with 5 nodes, 5 is already one too far and becomes 4.
TEST_F(DisplayOpsTest, ClampIndexBlock) {
  const ClampCase cases[] = {
      {{0, 49, 0, 9, 0, 9}, {20, 10, 10}, {0, 19, 0, 9, 0, 9}, 1},
      {{30, 49, 0, 9, 0, 9}, {20, 10, 10}, {19, 19, 0, 9, 0, 9}, 1},
      {{0, 4, 1, 2, 3, 3}, {5, 5, 5}, {0, 4, 1, 2, 3, 3}, 0},
      {{0, 5, 0, 5, 0, 5}, {5, 5, 5}, {0, 4, 0, 4, 0, 4}, 1},
  };
  for (const auto& c : cases) {
    IndexBlock b = c.in;
    EXPECT_EQ(VMclamp_index_block(&b, c.dims), c.changed);
    EXPECT_EQ(std::memcmp(&b, &c.out, sizeof b), 0);
  }
}

TEST_F(DisplayOpsTest, ValidationClampsAfterAGridShrinks) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(10, 10, 50), 1);
  DisplayRecord* slice = create_added(kDisplaySlice, ds);
  auto* s = VMdisplay_params<SliceParams>(slice);
  s->index = 30;
  s->axis = 2;  // across the slowest dimension, the block's i
  slice->flags = kDisplayDrawn | kDisplayBodyCacheValid | kDisplayOutlineCacheValid;
  slice->drawn_level = 3;
  // The slice is drawn on level 3, but the level is returned only for a changed display, and its
  // indices still fit the 50 nodes.
  EXPECT_EQ(VMvalidate_display(slice), -1);  // nothing changed
  EXPECT_TRUE(slice->flags & kDisplayBodyCacheValid);
  // Shrink i from 50 to 20 nodes.
  Grid* old = ds->grid;
  ds->grid = make_grid(10, 10, 20);
  VMfree_any_grid(old);
  // Index 30 and the block's end now lie past the last node, 19. Both are cut to it, the caches
  // lose their valid flags, and the drawn level comes back.
  EXPECT_EQ(VMvalidate_display(slice), 3);
  EXPECT_EQ(s->block.i1, 19u);
  EXPECT_EQ(s->index, 19u);
  EXPECT_FALSE(slice->flags & (kDisplayBodyCacheValid | kDisplayOutlineCacheValid));
  // A never-drawn changed display returns its drawn level, -1.
  DisplayRecord* box = create_added(kDisplayBox, ds);
  // So -1 can mean unchanged or never drawn, and only the flag checked next tells them apart.
  EXPECT_EQ(VMvalidate_display(box), -1);
  EXPECT_TRUE(box->flags & kDisplayChanged);
  // A changed shader marks its displays changed.
  box->flags = 0;
  Shader* sh = box->shader;
  sh->flags |= kShaderChanged;
  box->drawn_level = 2;
  EXPECT_EQ(VMvalidate_display(box), 2);
  // Displays can share a shader, so the mark is taken off again and does not reach others.
  sh->flags &= ~std::uint32_t(kShaderChanged);
}

// The plane is a normal in the first three values and an offset in the fourth. Angles 0, 0 give
// the normal (0, 0, 1), and 90, 0 turn it to (0, 1, 0).
TEST_F(DisplayOpsTest, PlaneFromPitchAndYaw) {
  Dataset ds{};
  StructuredGrid* g = make_grid(2, 2, 2);
  ds.grid = g;
  double plane[4];
  VMcalc_display_plane(plane, &ds, 0, 90, 0);
  EXPECT_NEAR(plane[0], 0, 1e-9);
  EXPECT_NEAR(plane[1], 1, 1e-9);
  EXPECT_NEAR(plane[2], 0, 1e-9);
  VMcalc_display_plane(plane, &ds, 0, 0, 0);
  EXPECT_NEAR(plane[2], 1, 1e-12);
  EXPECT_NEAR(plane[3], 0, 1e-12);  // through the centre
  VMcalc_display_plane(plane, &ds, 1, 0, 0);
  // The square root of 3, about 1.732, is half the diagonal of a cube with edge 2. The offset is
  // negative because the plane moved forward along its normal.
  EXPECT_NEAR(plane[3], -std::sqrt(3.0), 1e-6);  // moved by the half diagonal
  VMfree_grid(g);
}

TEST_F(DisplayOpsTest, LayerMask) {
  make_workspace();
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  Dataset* ds = make_grid_dataset("d", make_grid(2, 2, 2), 1);
  DisplayRecord* a = create_added(kDisplayBox, ds);
  DisplayRecord* b = create_added(kDisplayBox, ds);
  a->flags |= kDisplayDrawn;
  // Levels count from 1, with 16 to a word: 17 is word (17 - 1) / 16 = 1, bit 0, so the value 1;
  // 64 is word 3, bit 15, so 0x8000.
  a->drawn_level = 17;
  b->drawn_level = 64;  // not drawn: no bit
  std::uint16_t mask[4];
  VMdisplay_layer_mask(mask, ws);
  EXPECT_EQ(mask[0], 0);
  EXPECT_EQ(mask[1], 1);
  EXPECT_EQ(mask[3], 0);
  // A drawn highlight alone is enough for the level to count.
  b->flags |= kDisplayHighlightDrawn;
  VMdisplay_layer_mask(mask, ws);
  EXPECT_EQ(mask[3], 0x8000);
}

TEST_F(DisplayOpsTest, ReplaceShaderMovesDisplays) {
  make_workspace();
  Dataset* ds = make_grid_dataset("d", make_grid(2, 2, 2), 1);
  Shader* s = nullptr;
  ASSERT_EQ(DuplicateShader(&s, nullptr), kStatusSuccess);
  DisplayRecord* a = create_added(kDisplayBox, ds);
  DisplayRecord* b = create_added(kDisplayBox, ds);
  a->drawn_level = 1;
  a->flags = kDisplayBodyCacheValid;
  // Both displays share their first shader, so one call moves both. The result is still 1, so it
  // is not the number of displays moved.
  EXPECT_EQ(VMreplace_shader(a->shader, s), 1);
  EXPECT_EQ(a->shader, s);
  EXPECT_EQ(b->shader, s);
  EXPECT_TRUE(a->flags & kDisplayChanged);
  EXPECT_FALSE(a->flags & kDisplayBodyCacheValid);
  EXPECT_EQ(VMreplace_shader(s, nullptr), 1);
  EXPECT_EQ(a->shader, &DefaultShader);
  // Freed only after the displays have gone back to the default shader, so neither is left
  // pointing at it.
  FreeShader(s);
}

// The gridding window's placements of its temporary displays: node (a, b,
// c) runs along the fastest, middle and slowest dimension, the display
// parameters hold k, j, i; a display of another kind or a negative index
// is left alone.
TEST_F(DisplayOpsTest, GriddingWindowPlacesItsDisplays) {
  ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
  Dataset* ds = nullptr;
  int code = 0;
  VMget_current_dataset(&ds, &code);
  ASSERT_NE(ds, nullptr);
  DisplayRecord* slice = create(kDisplaySlice, ds);
  DisplayRecord* probe = create(kDisplayProbeLines, ds);
  DisplayRecord* block = create(kDisplayBlock, ds);
  ASSERT_TRUE(slice && probe && block);

  slice->flags |= kDisplayBodyCacheValid | kDisplayOutlineCacheValid;
  VMset_slice_position(slice, 1, 2);
  const auto* sp = VMdisplay_params<SliceParams>(slice);
  EXPECT_EQ(sp->axis, 1);
  EXPECT_EQ(sp->index, 2u);
  EXPECT_EQ(slice->flags & (kDisplayBodyCacheValid | kDisplayOutlineCacheValid), 0u);

  const int node[3] = {1, 2, 3};
  VMset_probe_node(probe, node, 1);
  const auto* pp = VMdisplay_params<ProbeParams>(probe);
  EXPECT_EQ(pp->probe_k, 1u);
  EXPECT_EQ(pp->probe_j, 2u);
  EXPECT_EQ(pp->probe_i, 3u);
  EXPECT_EQ(pp->planes, 1);

  // Slowest dimension first, as the block keeps them.
  const int ranges[6] = {1, 2, 3, 4, 5, 6};
  VMset_block_ranges(block, ranges);
  const IndexBlock b = VMdisplay_params<BlockParams>(block)->block;
  EXPECT_EQ((std::array<std::uint32_t, 6>{b.i0, b.i1, b.j0, b.j1, b.k0, b.k1}),
            (std::array<std::uint32_t, 6>{1, 2, 3, 4, 5, 6}));

  // The wrong kind or a negative index changes nothing.
  const SliceParams before = *sp;
  VMset_block_ranges(slice, ranges);
  VMset_slice_position(slice, 1, -1);
  VMset_probe_node(slice, node, 0);
  EXPECT_EQ(std::memcmp(&before, sp, sizeof before), 0);
  // One negative entry refuses the whole call, so j1 keeps the 4 set earlier.
  const int negative[6] = {1, 2, 3, -4, 5, 6};
  VMset_block_ranges(block, negative);
  EXPECT_EQ(VMdisplay_params<BlockParams>(block)->block.j1, 4u);
  for (DisplayRecord* d : {slice, probe, block}) VMfree_display(d);
}

}  // namespace
