// Headless renders of views: background and triad, depth order, the
// transparent pass, inverted highlights, incremental drawing, cache replay,
// interruption between displays, the backing store, the stereo path and
// the lighting of a lattice one node thick and of a left-handed one, and
// the colours of lit lines whatever was drawn before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/draw_context.h"
#include "model/fem_mesh.h"
#include "view_fixture.h"
#include "views/interrupt.h"

namespace {

bool is_background(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// Count of non-background pixels inside [x0, x1) x [y0, y1) (y from the top).
int lit_pixels(const Image& img, int w, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!is_background(img.data() + 4 * (y * w + x))) ++n;
  return n;
}

}  // namespace

TEST_F(ViewTest, EmptyWorkspaceShowsOnlyTheTriadInTheTopRightCorner) {
  COglView& v = make_view();
  v.RenderFrame();
  const Image img = image();
  ASSERT_EQ(img.size(), static_cast<size_t>(kW * kH * 4));
  const int cw = static_cast<int>(0.15 * kW), ch = static_cast<int>(0.15 * kH);
  EXPECT_GT(lit_pixels(img, kW, kW - cw, 0, kW, ch), 10);
  // Nothing outside the corner.
  EXPECT_EQ(lit_pixels(img, kW, 0, 0, kW, kH) - lit_pixels(img, kW, kW - cw, 0, kW, ch), 0);
}

TEST_F(ViewTest, NoTriadWhenTheViewAxisPreferenceIsOff) {
  g_viewSettings.view_axis = 0;
  COglView& v = make_view();
  v.RenderFrame();
  EXPECT_EQ(lit_pixels(image(), kW, 0, 0, kW, kH), 0);
}

TEST_F(ViewTest, TriadColoursFollowTheBackground) {
  // Pure red background: the x axis is drawn in cyan (its complement).
  g_viewSettings.background_color = 0x0000FF;
  COglView& v = make_view();
  v.RenderFrame();
  const Image img = image();
  const int cw = static_cast<int>(0.15 * kW), ch = static_cast<int>(0.15 * kH);
  int cyan = 0, red_axis = 0;
  for (int y = 0; y < ch; ++y)
    for (int x = kW - cw; x < kW; ++x) {
      const std::uint8_t* p = px(img, x, y);
      if (p[0] == 0 && p[1] == 255 && p[2] == 255) ++cyan;
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++red_axis;
    }
  EXPECT_GT(cyan, 3);
  EXPECT_GT(red_axis, 100);  // the background itself
}

TEST_F(ViewTest, TriadAxesKeepTheirLengthsInANonSquareWindow) {
  // View 1 looks down z: the x axis and its letter run to the right, the
  // y axis and its letter upwards, both 1.7 units long. The corner is 30
  // by 24 pixels; drawn undistorted both take the same number of pixels.
  COglView& v = make_view();
  v.RenderFrame();
  const Image img = image();
  const int cw = static_cast<int>(0.15 * kW), ch = static_cast<int>(0.15 * kH);
  ASSERT_NE(cw, ch);
  int x_lo = kW, x_hi = -1, y_lo = kH, y_hi = -1;
  for (int y = 0; y < ch; ++y)
    for (int x = kW - cw; x < kW; ++x) {
      const std::uint8_t* p = px(img, x, y);
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) x_lo = std::min(x_lo, x), x_hi = std::max(x_hi, x);
      if (p[0] == 0 && p[1] == 255 && p[2] == 0) y_lo = std::min(y_lo, y), y_hi = std::max(y_hi, y);
    }
  ASSERT_GE(x_hi, x_lo);
  ASSERT_GE(y_hi, y_lo);
  EXPECT_NEAR(x_hi - x_lo, y_hi - y_lo, 1);
}

// A display in front of everything that covers the whole window, the top
// right corner too: the triad's axes are drawn over it, in a full frame and
// after a display drawn on its own.
TEST_F(ViewTest, TriadIsDrawnOverTheModel) {
  Dataset* ds = make_dataset();
  COglView& v = make_view();
  const int cw = static_cast<int>(0.15 * kW), ch = static_cast<int>(0.15 * kH);
  auto axis_pixels = [&](const Image& img, int* red, int* green) {
    *red = *green = 0;
    for (int y = 0; y < ch; ++y)
      for (int x = kW - cw; x < kW; ++x) {
        const std::uint8_t* p = px(img, x, y);
        if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++*red;
        if (p[0] == 0 && p[1] == 255 && p[2] == 0) ++*green;
      }
  };
  v.RenderFrame();
  int red_alone = 0, green_alone = 0;
  axis_pixels(image(), &red_alone, &green_alone);
  ASSERT_GT(red_alone, 3);
  ASSERT_GT(green_alone, 3);
  // Nearer the eye than the triad's axes would lie in its depth range.
  DisplayRecord* cover = add_quad(ds, TestQuad{-5, -5, 5, 5, 0.9f, {1, 1, 1, 1}});
  v.RenderFrame();
  int red = 0, green = 0;
  axis_pixels(image(), &red, &green);
  EXPECT_EQ(red, red_alone) << "x axis";
  EXPECT_EQ(green, green_alone) << "y axis";
  // Drawn on its own over the picture, the display is followed by the triad.
  cover->flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(cover);
  axis_pixels(image(), &red, &green);
  EXPECT_EQ(red, red_alone) << "x axis after an incremental drawing";
  EXPECT_EQ(green, green_alone) << "y axis after an incremental drawing";
}

TEST_F(ViewTest, NearerOpaqueDisplayHidesAFartherOneWhateverTheOrder) {
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    Dataset* ds = make_dataset();
    const TestQuad near_red{-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}};
    const TestQuad far_green{-0.8f, -0.8f, 0.8f, 0.8f, -0.5f, {0, 1, 0, 1}};
    if (order == 0) {
      add_quad(ds, near_red);
      add_quad(ds, far_green);
    } else {
      add_quad(ds, far_green);
      add_quad(ds, near_red);
    }
    COglView& v = make_view();
    v.RenderFrame();
    const Image img = image();
    int cx, cy, ex, ey;
    window_of(0, 0, 0, &cx, &cy);
    window_of(0.65f, 0.65f, 0, &ex, &ey);
    const std::uint8_t* centre = px(img, cx, cy);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 60);
    const std::uint8_t* rim = px(img, ex, ey);
    EXPECT_GT(rim[1], 200);
    EXPECT_LT(rim[0], 60);
    int code = 0;
    VMset_workspace(nullptr, &code);
  }
}

namespace {
// A tetrahedral copy's boundary lying exactly on a face another display
// draws: the square -0.6..0.6 at z = 0, in blue.
void draw_boundary_on_the_face(DisplayRecord*, DrawContext&) {
  glBegin(GL_TRIANGLE_STRIP);
  glColor4f(0, 0, 1, 1);
  glNormal3f(0, 0, 1);
  glVertex3f(-0.6f, -0.6f, 0);
  glVertex3f(0.6f, -0.6f, 0);
  glVertex3f(-0.6f, 0.6f, 0);
  glVertex3f(0.6f, 0.6f, 0);
  glEnd();
}
}  // namespace

namespace {
// A display of `kind` on a tetrahedral copy of `grid`, added to the copy.
void add_mesh_display(Dataset* grid, int kind, DisplayRecord** out) {
  Dataset* mesh = nullptr;
  ASSERT_EQ(VMgrid_dataset_to_fem(&mesh, grid), kStatusSuccess);
  ASSERT_NE(mesh, nullptr);
  int status = 0;
  ASSERT_EQ(VMcreate_display(kind, mesh, out, &status), kStatusSuccess);
  ASSERT_EQ(VMadd_display(mesh, *out, &status), kStatusSuccess);
}
}  // namespace

// The boundary of a tetrahedral copy shows in front of the block face it
// lies on, even when the block is drawn after it (no depth fight).
TEST_F(ViewTest, MeshBoundaryShowsOverTheFaceItLiesOn) {
  quandor::display::override_draw_slots(kDisplayMeshBoundary, draw_boundary_on_the_face, nullptr);
  DisplayRecord* boundary = nullptr;
  ASSERT_NO_FATAL_FAILURE(add_mesh_display(make_dataset(), kDisplayMeshBoundary, &boundary));
  boundary->mode = 0;
  Dataset* ds = boundary->dataset;
  add_quad(ds, {-0.6f, -0.6f, 0.6f, 0.6f, 0.0f, {1, 0, 0, 1}});  // the block face, drawn after
  COglView& v = make_view();
  v.RenderFrame();
  const Image img = image();
  int blue = 0, red = 0;
  for (float x : {-0.4f, 0.0f, 0.3f})
    for (float y : {-0.3f, 0.0f, 0.4f}) {
      int wx = 0, wy = 0;
      window_of(x, y, 0, &wx, &wy);
      const std::uint8_t* p = px(img, wx, wy);
      blue += p[2] > p[0];
      red += p[0] > p[2];
    }
  EXPECT_EQ(blue, 9);
  EXPECT_EQ(red, 0);
  quandor::display::override_draw_slots(kDisplayMeshBoundary, draw_test_quad, outline_test_quad);
}

// The outline of a mesh cut while its dialog is open (drawn inverted in the
// highlight pass): where the plane meets the mesh's skin. A plane along a
// face of the mesh (the cut face of a piece kept by a cut at that plane)
// outlines that face by its border alone: the triangles lying in the plane
// draw nothing, so the face is not strewn with inverted edges. Seen from
// above on black, the outline is white along the square's border and
// nothing inside it, as for a plane between two layers of nodes.
TEST_F(ViewTest, MeshCutOutlineAlongAFaceDrawsOnlyItsBorder) {
  for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
  g_viewSettings.view_axis = 0;
  make_workspace();
  Dataset* grid = make_grid_dataset("lattice", make_grid(9, 9, 9), 1, [](double x, double, double) { return x; });
  DisplayRecord* cut = nullptr;
  ASSERT_NO_FATAL_FAILURE(add_mesh_display(grid, kDisplayMeshCut, &cut));
  cut->flags |= kDisplayHighlighted;
  cut->flags &= ~std::uint32_t(kDisplayVisible);
  for (double height : {1.0, 0.1, -1.0}) {
    SCOPED_TRACE(height);
    auto* p = VMdisplay_params<MeshPlaneParams>(cut);
    const double plane[4] = {0, 0, 1, -height};
    std::copy(plane, plane + 4, p->plane);
    cut->flags &= ~std::uint32_t(kDisplayOutlineCacheValid);
    COglView& v = make_view();
    v.RenderFrame();
    const Image img = image();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    window_of(-1, -1, static_cast<float>(height), &x0, &y1);
    window_of(1, 1, static_cast<float>(height), &x1, &y0);
    ASSERT_GT(x1 - x0, 40);
    ASSERT_GT(y1 - y0, 40);
    EXPECT_EQ(lit_pixels(img, kW, x0 + 3, y0 + 3, x1 - 2, y1 - 2), 0);
    // Each side of the square shows near its middle.
    const int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    EXPECT_GT(lit_pixels(img, kW, x0 - 2, my - 3, x0 + 3, my + 3), 0);
    EXPECT_GT(lit_pixels(img, kW, x1 - 2, my - 3, x1 + 3, my + 3), 0);
    EXPECT_GT(lit_pixels(img, kW, mx - 3, y0 - 2, mx + 3, y0 + 3), 0);
    EXPECT_GT(lit_pixels(img, kW, mx - 3, y1 - 2, mx + 3, y1 + 3), 0);
  }
}

TEST_F(ViewTest, TransparentDisplayBlendsOverAnOpaqueOne) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.8f, -0.8f, 0.8f, 0.8f, -0.5f, {0, 1, 0, 1}});
  // In front, half transparent red; drawn first in the ring but in the second pass.
  DisplayRecord* glass = add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}}, 1, 0.5f);
  (void)glass;
  COglView& v = make_view();
  v.RenderFrame();
  const Image img = image();
  int cx, cy;
  window_of(0, 0, 0, &cx, &cy);
  const std::uint8_t* c = px(img, cx, cy);
  EXPECT_GT(c[0], 90);
  EXPECT_GT(c[1], 90);
  int tr = -1, vis = -1;
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  v.CountVisibleDisplays(ws, &tr, &vis);
  EXPECT_EQ(tr, 1);
  EXPECT_EQ(vis, 2);
}

TEST_F(ViewTest, HiddenLayerAndInvisibleDisplaysAreNotDrawn) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0, {1, 0, 0, 1}}, 2);
  DisplayRecord* off = add_quad(ds, {-0.9f, -0.9f, -0.6f, -0.6f, 0, {0, 0, 1, 1}}, 1);
  off->flags &= ~kDisplayVisible;
  COglView& v = make_view();
  test_draw_calls() = 0;
  const std::uint16_t only_layer1[4] = {1, 0, 0, 0};
  v.SetLayerMask(only_layer1, 1);
  v.RenderFrame();
  EXPECT_EQ(test_draw_calls(), 0);
  EXPECT_EQ(lit_pixels(image(), kW, 0, kH / 3, kW / 2, kH), 0);
}

TEST_F(ViewTest, InvertedHighlightDrawnTwiceRestoresThePicture) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.8f, -0.8f, 0.8f, 0.8f, -0.5f, {0.2f, 0.6f, 0.3f, 1}});
  DisplayRecord* edited = add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.2f, {1, 0, 0, 1}});
  COglView& v = make_view();
  v.RenderFrame();
  const Image before = image();
  v.DrawHighlightImage(edited, 0);
  const Image once = image();
  EXPECT_NE(before, once);
  v.DrawHighlightImage(edited, 0);
  EXPECT_EQ(before, image());
}

TEST_F(ViewTest, HighlightedDisplayIsDrawnOnlyInvertedAndErasedExactly) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.8f, -0.8f, 0.8f, 0.8f, -0.5f, {0.2f, 0.6f, 0.3f, 1}});
  DisplayRecord* edited = add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.2f, {1, 0, 0, 1}});
  COglView& v = make_view();
  RecordHighlightState();
  v.RenderFrame();
  const Image plain = image();
  edited->flags |= kDisplayHighlighted;
  test_draw_calls() = 0;
  v.RenderFrame();
  EXPECT_EQ(test_draw_calls(), 1);  // only the other display's body
  RecordHighlightState();
  EXPECT_TRUE(edited->flags & kDisplayHighlightDrawn);
  EXPECT_EQ(edited->saved_copy_valid, 1);
  const Image with_highlight = image();
  EXPECT_NE(plain, with_highlight);
  // The body of the edited display is not in the picture: its centre shows the far quad.
  v.EraseHighlights();
  const Image erased = image();
  int cx, cy;
  window_of(0, 0, 0, &cx, &cy);
  EXPECT_LT(px(erased, cx, cy)[0], 120);
  v.DrawHighlights();
  EXPECT_EQ(with_highlight, image());
}

TEST_F(ViewTest, IncrementalDrawingLeavesTheRestOfThePictureUnchanged) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.9f, -0.9f, -0.1f, -0.1f, 0, {0, 1, 0, 1}});
  make_view();
  COglViewList::RedrawAll();
  const Image before = image();
  DisplayRecord* added = add_quad(ds, {0.2f, 0.2f, 0.6f, 0.6f, 0.1f, {1, 0, 0, 1}});
  EXPECT_EQ(COglViewList::DrawObjectInAllViews(added), 1);
  EXPECT_FALSE(added->flags & kDisplayChanged);
  EXPECT_TRUE(added->flags & kDisplayDrawn);
  const Image after = image();
  int x0, y0, x1, y1;
  window_of(0.2f, 0.6f, 0, &x0, &y0);
  window_of(0.6f, 0.2f, 0, &x1, &y1);
  int changed_outside = 0, changed_inside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool diff = std::memcmp(px(before, x, y), px(after, x, y), 3) != 0;
      const bool inside = x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1;
      (inside ? changed_inside : changed_outside) += diff;
    }
  EXPECT_EQ(changed_outside, 0);
  EXPECT_GT(changed_inside, 100);
  // A display whose changed flag is clear is not drawn again.
  EXPECT_EQ(COglViewList::DrawObjectInAllViews(added), 0);
}

TEST_F(ViewTest, CachedDisplaysReplayToTheSamePicture) {
  g_graphicsCaching = 1;
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}});
  add_quad(ds, {-0.8f, -0.8f, 0.8f, 0.8f, -0.5f, {0, 1, 0, 1}});
  COglView& v = make_view();
  v.RenderFrame();
  const Image fresh = image();
  EXPECT_EQ(test_draw_calls(), 2);
  ASSERT_TRUE(v.MakeCurrent());
  v.ClearBuffers();
  EXPECT_EQ(v.DrawDisplayPasses(), 0);  // both replayed
  v.ReleaseContext();
  v.RenderFrame();
  EXPECT_EQ(test_draw_calls(), 2);
  EXPECT_EQ(fresh, image());
}

TEST_F(ViewTest, AbortStopsTheDatasetsRemainingDisplaysAndLeavesCachesInvalid) {
  g_graphicsCaching = 1;
  Dataset* ds = make_dataset();
  DisplayRecord* first = add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}});
  add_quad(ds, {-0.8f, -0.8f, 0.8f, 0.8f, -0.5f, {0, 1, 0, 1}});
  COglView& v = make_view();
  test_abort_after_draw() = true;
  test_draw_calls() = 0;
  g_abortRequested = 0;
  first->flags &= ~kDisplayBodyCacheValid;
  ASSERT_TRUE(v.MakeCurrent());
  EXPECT_EQ(v.DrawDisplayPasses(), 1);
  v.ReleaseContext();
  EXPECT_EQ(test_draw_calls(), 1);
  EXPECT_FALSE(first->flags & kDisplayBodyCacheValid);
  g_abortRequested = 0;
}

// A frame drawn while a long operation runs (its window resized) leaves
// the operation's stop request and its stop window as they were.
TEST_F(ViewTest, AFrameDrawnDuringALongOperationKeepsItsStop) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}});
  COglView& v = make_view();
  BeginInterruptible();
  g_abortRequested = 1;  // the user asked the operation to stop
  v.RenderFrame();
  EXPECT_EQ(g_abortRequested.load(), 1);
  EXPECT_EQ(g_interruptActive.load(), 1);
  EndInterruptible();
  g_abortRequested = 0;
  // Alone, a frame is an interruptible operation of its own.
  v.RenderFrame();
  EXPECT_EQ(g_interruptActive.load(), 0);
}

TEST_F(ViewTest, BackingStoreKeepsTheFrameAndRestoresIt) {
  g_viewSettings.backing_store = 1;
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}});
  COglView& v = make_view();
  v.RenderFrame();
  const Image frame = image();
  ASSERT_EQ(v.backing_image().size(), frame.size());
  ASSERT_TRUE(v.MakeCurrent());
  v.ClearBuffers();
  v.ReleaseContext();
  EXPECT_NE(frame, image());
  EXPECT_EQ(v.RestoreFromBackingStore(), 1);
  EXPECT_EQ(frame, image());
}

TEST_F(ViewTest, StereoWithZeroSeparationGivesTheSameGreyInEveryChannel) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0.5f, 0.2f, 1}});
  COglView& v = make_view();
  v.stereo_on = 1;
  v.stereo_mode = 1;
  v.stereo_separation = 0;
  const double vpn_before[3] = {v.vpn[0], v.vpn[1], v.vpn[2]};
  EXPECT_EQ(v.RenderStereo(), kStatusSuccess);
  const Image img = image();
  int grey = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = px(img, x, y);
      ASSERT_EQ(p[0], p[1]) << x << "," << y;
      ASSERT_EQ(p[1], p[2]);
      grey += p[0] > 50;
    }
  EXPECT_GT(grey, 1000);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.vpn[i], vpn_before[i]);
}

TEST_F(ViewTest, StereoOnAnAnimatingViewDrawsAPlainFrame) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}});
  COglView& v = make_view();
  v.stereo_on = 1;
  v.stereo_mode = 1;
  v.StartAnimation();
  const int before = v.render_requests;
  EXPECT_EQ(v.RenderStereo(), kStatusSuccess);
  EXPECT_EQ(v.render_requests, before + 1);
  v.StopAnimation();
}

TEST_F(ViewTest, DatasetTransformMovesItsDisplays) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.2f, -0.2f, 0.2f, 0.2f, 0, {1, 0, 0, 1}});
  // Shift the dataset by +0.6 in x (row-major, translation in element 3).
  ds->grid->matrix[3] = 0.6f;
  COglView& v = make_view();
  v.RenderFrame();
  const Image img = image();
  int sx, sy, ox, oy;
  window_of(0.6f, 0, 0, &sx, &sy);
  window_of(0, 0, 0, &ox, &oy);
  EXPECT_GT(px(img, sx, sy)[0], 200);
  EXPECT_TRUE(is_background(px(img, ox, oy)));
  ds->grid->matrix[3] = 0;
}

TEST_F(ViewTest, PixelBuffersThatCannotBeAllocatedReportOutOfMemory) {
  namespace fail = quandor::sys::fail;
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {1, 0, 0, 1}});
  COglView& v = make_view();
  v.stereo_on = 1;
  v.stereo_mode = 1;
  const double vpn_before[3] = {v.vpn[0], v.vpn[1], v.vpn[2]};
  for (long long n : {1, 2}) {  // the left, then the right eye's buffer
    SCOPED_TRACE(n);
    quandor::hooks::headless().status_history.clear();
    {
      fail::Armed armed(fail::Plan::alloc(n));
      EXPECT_EQ(v.RenderStereo(), kStatusNoMemory);
      EXPECT_TRUE(fail::fired());
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.vpn[i], vpn_before[i]);
    EXPECT_FALSE(quandor::hooks::headless().status_history.empty());
  }
  {
    fail::Armed armed(fail::Plan::alloc(1));
    EXPECT_EQ(v.CreateBackingBitmap(), kStatusNoMemory);
  }
  EXPECT_TRUE(v.backing_image().empty());
  EXPECT_EQ(v.SaveToBackingStore(), 1);  // allocates again once memory is there
  EXPECT_EQ(v.RenderStereo(), kStatusSuccess);
}

namespace {
// The value field of the thin-lattice tests: the sum of the coordinates on
// the two axes other than `g_thinAxis`, so that lattices thin and thick on
// that axis over the same rectangle colour the face at 0 on it alike.
int g_thinAxis = 2;
double across_the_thin_axis(double x, double y, double z) {
  const double p[3] = {x, y, z};
  double s = 0;
  for (int a = 0; a < 3; ++a)
    if (a != g_thinAxis) s += p[a];
  return s;
}
}  // namespace

// A lattice one node thick on an axis draws its block (and its cut-away
// block) as the single face on that axis. Seen along that axis from either
// side, under one-sided and two-sided lighting, the face shows the colour
// of a thick block's face seen from the same side: the head light falls on
// the side seen, never on the side turned away. So too when an axis in the
// face runs backwards, and for a block one node thick in a thick lattice
// whose nodes run left-handed.
TEST_F(ViewTest, ALatticeOneNodeThickIsLitOnTheSideSeen) {
  const int saved_lighting = g_viewSettings.lighting;
  for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
  enum Lattice { kThick, kThin, kThinReversed, kThinBlockInLeftHanded };
  // The colour at the middle of the view of a display of `kind` over a
  // lattice of 13 nodes from -0.8 to 0.8 on the two other axes, seen by
  // standard view `view`. On `axis` the lattice is -0.5..0.5 in 2 nodes
  // (thick), or 0 in one node (thin), or -0.8..0.8 in 13 nodes with the
  // display's block one node thick at node 6 (at 0). With kThinReversed
  // and kThinBlockInLeftHanded the axis after `axis` runs from 0.8 to -0.8
  // (so that the 13-node lattice runs left-handed).
  auto middle = [&](int kind, int axis, Lattice lattice, int view) {
    float box[6] = {-0.8f, 0.8f, -0.8f, 0.8f, -0.8f, 0.8f};
    unsigned dims[3] = {13, 13, 13};
    if (lattice == kThick) box[2 * axis] = -0.5f, box[2 * axis + 1] = 0.5f, dims[axis] = 2;
    if (lattice == kThin || lattice == kThinReversed) box[2 * axis] = box[2 * axis + 1] = 0, dims[axis] = 1;
    const int next = (axis + 1) % 3;
    if (lattice == kThinReversed || lattice == kThinBlockInLeftHanded) std::swap(box[2 * next], box[2 * next + 1]);
    make_workspace();
    Dataset* ds = make_grid_dataset("thin", make_grid(dims[0], dims[1], dims[2], box), 1, across_the_thin_axis);
    int status = 0;
    DisplayRecord* d = nullptr;
    EXPECT_EQ(VMcreate_display(kind, ds, &d, &status), kStatusSuccess);
    d->mode = 0;
    EXPECT_EQ(VMadd_display(ds, d, &status), kStatusSuccess);
    if (lattice == kThinBlockInLeftHanded) {
      // The block's pairs run from the slowest grid axis to the fastest.
      std::uint32_t* b = &VMdisplay_block(d)->i0;
      b[2 * (2 - axis)] = b[2 * (2 - axis) + 1] = 6;
    }
    COglView& v = make_view();
    v.SelectStandardView(view);
    const float unit[6] = {-1, -1, -1, 1, 1, 1};
    v.SetModelBox(unit);
    v.RenderFrame();
    const Image img = image();
    // Recorded into the graphics cache and replayed from it: the same picture.
    g_graphicsCaching = 1;
    d->flags &= ~kDisplayBodyCacheValid;
    v.RenderFrame();
    EXPECT_TRUE(d->flags & kDisplayBodyCacheValid);
    v.RenderFrame();
    g_graphicsCaching = 0;
    EXPECT_TRUE(img == image()) << "replayed";
    int x = 0, y = 0;
    window_of(0.1f, 0.1f, 0.1f, &x, &y);
    const std::uint8_t* p = px(img, x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // The two standard views that look along each axis, one from each side.
  const int views[3][2] = {{3, 4}, {5, 6}, {1, 2}};
  const char* names[] = {"", "thin", "thin, an axis running backwards", "thin block in a left-handed lattice"};
  for (int kind : {int(kDisplayBlock), int(kDisplayCutaway)})
    for (int axis = 0; axis < 3; ++axis)
      for (int lighting : {0, 1})
        for (int view : views[axis])
          for (Lattice lattice : {kThin, kThinReversed, kThinBlockInLeftHanded}) {
            SCOPED_TRACE(std::string(kind == kDisplayBlock ? "block" : "cut-away block") + ", axis " +
                         std::to_string(axis) + (lighting ? ", two-sided" : ", one-sided") + ", view " +
                         std::to_string(view) + ", " + names[lattice]);
            g_thinAxis = axis;
            g_viewSettings.lighting = lighting;
            const auto thick = middle(kind, axis, kThick, view);
            ASSERT_GT(thick[0] + thick[1] + thick[2], 3 * 160);  // a lit face, not the ambient light alone
            const auto seen = middle(kind, axis, lattice, view);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], thick[c], 8) << "channel " << c;
          }
  g_viewSettings.lighting = saved_lighting;
  g_thinAxis = 2;
}

namespace {
// The value field of the handedness tests: a sum over the node's position,
// so that lattices over the same box colour the same place alike whichever
// way their nodes run.
double along_the_diagonal(double x, double y, double z) { return x + 2 * y + 3 * z; }

// Sets a value band, range slice or envelope to hold every node of that
// field (whose values lie within +-4.8 over the box -0.8..0.8), so that it
// shows the faces that a block or slice there shows.
void hold_every_node(DisplayRecord* d, int envelope_faces) {
  if (d->kind == kDisplayValueBand) {
    auto* p = VMdisplay_params<ValueBandParams>(d);
    p->low = -10, p->high = 10;
  }
  if (d->kind == kDisplayRangeSlice) {
    auto* p = VMdisplay_params<RangeSliceParams>(d);
    p->low = -10, p->high = 10;
  }
  if (d->kind == kDisplayEnvelope) {
    auto* p = VMdisplay_params<EnvelopeParams>(d);
    p->value = 0, p->tolerance = 100, p->flag = std::uint8_t(envelope_faces);
  }
}
}  // namespace

// Views of one display on a lattice valued by `along_the_diagonal`.
class LatticeLightingTest : public ViewTest {
 protected:
  // The picture of a display of `kind` on `grid` (made the current
  // dataset of a new workspace), given its parameters by `set`, seen by
  // standard view `view` fitted to the box -1..1.
  Image shoot(StructuredGrid* grid, int kind, const std::function<void(DisplayRecord*)>& set, int view) {
    Dataset* ds = make_grid_dataset("lattice", grid, 1, along_the_diagonal);
    int status = 0;
    DisplayRecord* d = nullptr;
    EXPECT_EQ(VMcreate_display(kind, ds, &d, &status), kStatusSuccess);
    d->mode = 0;
    set(d);
    EXPECT_EQ(VMadd_display(ds, d, &status), kStatusSuccess);
    COglView& v = make_view();
    v.SelectStandardView(view);
    const float unit[6] = {-1, -1, -1, 1, 1, 1};
    v.SetModelBox(unit);
    v.RenderFrame();
    return image();
  }
};

// A lattice whose nodes run backwards on one axis (left-handed, as layers
// stored from the top down) shows its block, cut-away block, slice, range
// slice, value band and envelope as the lattice over the same box with the
// nodes running forwards does: seen from either side along each axis,
// under one-sided and two-sided lighting, each face seen from outside the
// solid is lit by the head light, never from behind, and a slice seen from
// either side looks the same in both. The cut-away removes the same octant
// in space (its corner mirrored on the reversed axis); the value band and
// the envelope hold every node, so that they show the block's faces.
TEST_F(LatticeLightingTest, ALeftHandedLatticeIsLitAsTheRightHandedOneOverTheSameBox) {
  const int saved_lighting = g_viewSettings.lighting;
  for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
  constexpr unsigned kN = 5;  // the middle node (2) lies at 0 on every axis
  // The cut-away corner bit that picks the high side on grid axis `a` (a
  // slice's axis is the grid axis itself).
  const int corner_mirror[3] = {4, 3, 1};
  struct Shot {
    std::array<std::array<int, 3>, 5> colour;
  };
  // The colours at the middle of the view and of its four quadrants of a
  // display of `kind` over the box -0.8..0.8, its nodes running backwards
  // on `reversed` (-1: none). The slice lies at the middle node on
  // `slice_axis`; the cut-away removes the octant of `corner` (display
  // numbering) at the middle node.
  auto shoot_at = [&](int kind, int reversed, int slice_axis, int corner, int view, int envelope_faces) {
    float box[6] = {-0.8f, 0.8f, -0.8f, 0.8f, -0.8f, 0.8f};
    if (reversed >= 0) std::swap(box[2 * reversed], box[2 * reversed + 1]);
    make_workspace();
    StructuredGrid* grid = make_grid(kN, kN, kN, box);
    EXPECT_EQ(VMgrid_is_left_handed(grid), reversed >= 0 ? 1 : 0);
    const Image img = shoot(grid, kind, [&](DisplayRecord* d) {
      hold_every_node(d, envelope_faces);
      if (kind == kDisplaySlice) {
        auto* p = VMdisplay_params<SliceParams>(d);
        p->axis = std::uint8_t(slice_axis);
        p->index = kN / 2;
      }
      if (kind == kDisplayRangeSlice) {
        auto* p = VMdisplay_params<RangeSliceParams>(d);
        p->axis = std::uint8_t(slice_axis);
        p->index = kN / 2;
      }
      if (kind == kDisplayCutaway) {
        auto* p = VMdisplay_params<CutawayParams>(d);
        p->cx = p->cy = p->cz = kN / 2;
        p->corner = std::uint8_t(corner);
      }
    }, view);
    Shot shot{};
    const float at[5][2] = {{0.1f, 0.1f}, {-0.4f, -0.4f}, {-0.4f, 0.4f}, {0.4f, -0.4f}, {0.4f, 0.4f}};
    const int axis_seen = view <= 2 ? 2 : view <= 4 ? 0 : 1;
    for (int s = 0; s < 5; ++s) {
      float p[3] = {0, 0, 0};
      int n = 0;
      for (int a = 0; a < 3; ++a)
        if (a != axis_seen) p[a] = at[s][n++];
      int x = 0, y = 0;
      window_of(p[0], p[1], p[2], &x, &y);
      const std::uint8_t* c = px(img, x, y);
      shot.colour[s] = {c[0], c[1], c[2]};
    }
    return shot;
  };
  struct Kind {
    const char* name;
    int id;
    bool slice;  // a face across the lattice, seen from both sides
    int envelope_faces;
  } const kinds[] = {{"block", kDisplayBlock, false, 0},
                     {"cut-away block", kDisplayCutaway, false, 0},
                     {"slice", kDisplaySlice, true, 0},
                     {"range slice", kDisplayRangeSlice, true, 0},
                     {"value band", kDisplayValueBand, false, 0},
                     {"envelope", kDisplayEnvelope, false, 0},
                     {"envelope with its faces", kDisplayEnvelope, false, 1}};
  for (const Kind& kind : kinds)
    for (int reversed = 0; reversed < 3; ++reversed)
      for (int lighting : {0, 1})
        for (int view = 1; view <= 6; ++view)
          for (int other = 0; other < 3; ++other) {
            // The slice's axis, or the cut-away's corner.
            const int slice_axis = other, corner = other == 0 ? 0 : other == 1 ? 6 : 3;
            // A slice along which the reversed axis runs is mirrored within
            // its plane: one-sided lighting lights the side its strips face
            // in space, which the mirroring turns round. Only two-sided
            // lighting, which lights both sides, is compared there.
            if (kind.slice && slice_axis != reversed && lighting == 0) continue;
            if (!kind.slice && kind.id != kDisplayCutaway && other > 0) continue;
            SCOPED_TRACE(std::string(kind.name) + ", reversed on axis " + std::to_string(reversed) +
                         (lighting ? ", two-sided" : ", one-sided") + ", view " + std::to_string(view) +
                         (kind.slice ? ", slice axis " + std::to_string(slice_axis)
                                     : kind.id == kDisplayCutaway ? ", corner " + std::to_string(corner) : std::string()));
            g_viewSettings.lighting = lighting;
            const Shot right = shoot_at(kind.id, -1, slice_axis, corner, view, kind.envelope_faces);
            const Shot left =
                shoot_at(kind.id, reversed, slice_axis, corner ^ corner_mirror[reversed], view, kind.envelope_faces);
            for (int s = 0; s < 5; ++s)
              for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(left.colour[s][c], right.colour[s][c], 8) << "point " << s << ", channel " << c;
            // The face seen from outside is lit, not the ambient light alone.
            if (!kind.slice)
              for (int s = 0; s < 5; ++s)
                EXPECT_GT(right.colour[s][0] + right.colour[s][1] + right.colour[s][2], 3 * 130) << "point " << s;
          }
  g_viewSettings.lighting = saved_lighting;
}
// A value band holding every node and an envelope holding every node, on
// a lattice one node thick on an axis, show its single face as the block
// display does: lit on the side seen, seen along the axis from either side
// and obliquely, under one-sided and two-sided lighting, and not speckled
// by two faces fighting over the same depth.
TEST_F(LatticeLightingTest, ALatticeOneNodeThickShowsItsValueBandAndEnvelopeAsItsBlock) {
  const int saved_lighting = g_viewSettings.lighting;
  for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
  auto shoot_thin = [&](int kind, int thin, int envelope_faces, int view) {
    float box[6] = {-0.8f, 0.8f, -0.8f, 0.8f, -0.8f, 0.8f};
    unsigned dims[3] = {9, 9, 9};
    box[2 * thin] = box[2 * thin + 1] = 0, dims[thin] = 1;
    make_workspace();
    return shoot(make_grid(dims[0], dims[1], dims[2], box), kind,
                 [&](DisplayRecord* d) { hold_every_node(d, envelope_faces); }, view);
  };
  const int views[3][4] = {{3, 4, 7, 8}, {5, 6, 7, 8}, {1, 2, 7, 8}};
  struct Kind {
    const char* name;
    int id;
    int envelope_faces;
  } const kinds[] = {{"value band", kDisplayValueBand, 0},
                     {"envelope", kDisplayEnvelope, 0},
                     {"envelope with its faces", kDisplayEnvelope, 1}};
  for (int thin = 0; thin < 3; ++thin)
    for (int lighting : {0, 1})
      for (int view : views[thin]) {
        g_viewSettings.lighting = lighting;
        const Image block = shoot_thin(kDisplayBlock, thin, 0, view);
        int lit = 0;
        for (std::size_t i = 0; i < block.size(); i += 4) lit += block[i] + block[i + 1] + block[i + 2] > 3 * 130;
        ASSERT_GT(lit, 1000) << "axis " << thin << ", view " << view;
        for (const Kind& kind : kinds) {
          SCOPED_TRACE(std::string(kind.name) + ", axis " + std::to_string(thin) +
                       (lighting ? ", two-sided" : ", one-sided") + ", view " + std::to_string(view));
          const Image seen = shoot_thin(kind.id, thin, kind.envelope_faces, view);
          int differing = 0;
          for (std::size_t i = 0; i < seen.size(); i += 4)
            for (int c = 0; c < 3; ++c)
              if (std::abs(int(seen[i + c]) - int(block[i + c])) > 40) {
                ++differing;
                break;
              }
          EXPECT_LE(differing, lit / 50) << "of " << lit << " lit pixels";
        }
      }
  g_viewSettings.lighting = saved_lighting;
}

namespace {
double along_x(double x, double, double) { return x; }
}  // namespace

// A boundary drawn filled (lit) sends no normals with its grid lines. Its
// colours are the same drawn alone in a fresh view, after an isosurface
// whose normals run across the view, before one (so that the next frame
// follows it), and replayed from the graphics cache in each order.
TEST_F(ViewTest, BoundaryColoursDoNotDependOnWhatWasDrawnBefore) {
  for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
  struct Case {
    const char* name;
    bool isosurface_first, isosurface_after, replayed;
  } const cases[] = {{"alone", false, false, false},
                     {"after an isosurface", true, false, false},
                     {"after an isosurface, replayed", true, false, true},
                     {"before an isosurface, replayed", false, true, true},
                     {"alone, replayed", false, false, true}};
  // The picture of the boundary of a 5-node lattice over -0.8..0.8 valued
  // by x, seen from above; the isosurface lies in the plane x = 0.3.
  auto shoot = [&](const Case& c) {
    make_workspace();
    const float box[6] = {-0.8f, 0.8f, -0.8f, 0.8f, -0.8f, 0.8f};
    Dataset* ds = make_grid_dataset("lattice", make_grid(5, 5, 5, box), 1, along_x);
    std::vector<DisplayRecord*> added;
    auto add = [&](int kind) {
      int status = 0;
      DisplayRecord* d = nullptr;
      EXPECT_EQ(VMcreate_display(kind, ds, &d, &status), kStatusSuccess);
      d->mode = 0;
      if (kind == kDisplayIsosurface) VMdisplay_params<IsosurfaceParams>(d)->threshold = 0.3;
      EXPECT_EQ(VMadd_display(ds, d, &status), kStatusSuccess);
      added.push_back(d);
    };
    if (c.isosurface_first) add(kDisplayIsosurface);
    add(kDisplayBoundary);
    if (c.isosurface_after) add(kDisplayIsosurface);
    g_graphicsCaching = c.replayed ? 1 : 0;
    COglView& v = make_view();
    v.RenderFrame();
    if (c.replayed) {
      for (DisplayRecord* d : added) EXPECT_TRUE(d->flags & kDisplayBodyCacheValid);
      v.RenderFrame();
    }
    g_graphicsCaching = 0;
    return image();
  };
  // Compared left of x = -0.1, clear of the isosurface (seen edge on).
  int right = 0, y = 0;
  const Image alone = shoot(cases[0]);
  window_of(-0.1f, 0, 0, &right, &y);
  const int lit = lit_pixels(alone, kW, 0, 0, right, kH);
  ASSERT_GT(lit, 100);
  int bright = 0;
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < right; ++x) {
      const std::uint8_t* p = px(alone, x, r);
      bright += std::max({p[0], p[1], p[2]}) > 150;
    }
  ASSERT_GT(bright, 100);  // the lines are lit, not the ambient light alone
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image seen = shoot(c);
    int differing = 0;
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < right; ++x) differing += std::memcmp(px(seen, x, r), px(alone, x, r), 3) != 0;
    EXPECT_EQ(differing, 0) << "of " << lit << " lit pixels";
  }
}
