// Design files attached as reference geometry in a headless view: a DGN
// square made by our writer, registered with the views as the attach
// command does, is drawn where its coordinates put it, its extents take
// part in the fit, and the view's toggle hides it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "exchange/design/reference/reference_export.h"
#include "exchange/design/reference/reference_list.h"
#include "exchange/design/translator.h"
#include "exchange/ui/design_files.h"
#include "model/working_units.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "view_fixture.h"

namespace {

class CadReferenceViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    if (IsSkipped()) return;
    LoadViewTestTexts("strings.qrs");
    g_viewSettings.view_axis = 0;  // no triad
    // Storage units are metres: the squares come back from the DGN file
    // (master unit metre) where they were written, without rounding to
    // its resolution in other units.
    const float origin[3] = {0, 0, 0};
    ASSERT_EQ(VMset_direct_working_units("m", "m", 1.0f, 1.0f, origin), kStatusSuccess);
    InitComponentCache();
    std::string tmpl = (std::filesystem::temp_directory_path() / "cadview.XXXXXX").string();
    folder_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    quandor::views::clear_reference_geometry();
    FreeCadReferenceList(&g_cadReferenceList);
    CadReferenceAttachCount = 0;
    FreeComponentCache();
    VMreset_working_units();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    ViewTest::TearDown();
  }
  // Attaches a red square outline over x, y in [x0, x1] at z 0.
  void attach_square(float x0, float x1) {
    const std::string path = folder_ + "/square.dgn";
    CCadFile file;
    ASSERT_EQ(file.Create(path, ""), kStatusSuccess);
    float pos[15] = {x0, x0, 0, x1, x0, 0, x1, x1, 0, x0, x1, 0, x0, x0, 0};
    float col[20];
    for (int v = 0; v < 5; ++v) {
      col[4 * v] = 1;
      col[4 * v + 1] = col[4 * v + 2] = 0;
      col[4 * v + 3] = 1;
    }
    LineCapture lines{pos, col, 5, 5};
    ASSERT_EQ(file.WriteLineString(lines, 1), kStatusSuccess);
    ASSERT_EQ(file.Close(), kStatusSuccess);
    ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
    g_cadReferenceList->files[0].path = path;
    ASSERT_EQ(LoadCadReference(g_cadReferenceList), kStatusSuccess);
    ASSERT_EQ(ComputeCadReferenceExtents(g_cadReferenceList), kStatusSuccess);
    CadReferenceAttachCount = 1;
    ShowCadReferencesInViews();
  }
  // Red-dominant pixels within two pixels of window point (x, y).
  int red_near(const Image& img, int x, int y) {
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int u = x + dx, v = y + dy;
        if (u < 0 || v < 0 || u >= kW || v >= kH) continue;
        const std::uint8_t* p = px(img, u, v);
        if (p[0] > 128 && p[1] < 64 && p[2] < 64) ++n;
      }
    return n;
  }
  std::string folder_;
};

TEST_F(CadReferenceViewTest, AnAttachedSquareLandsOnItsPixels) {
  attach_square(-0.5f, 0.5f);
  COglView& v = make_view();
  v.RenderFrame();
  const Image img = image();
  int wx = 0, wy = 0;
  // The middle of each edge is red; the centre and the far corners are not.
  const float edges[4][2] = {{0, -0.5f}, {0.5f, 0}, {0, 0.5f}, {-0.5f, 0}};
  for (const auto& e : edges) {
    window_of(e[0], e[1], 0, &wx, &wy);
    EXPECT_GT(red_near(img, wx, wy), 0) << e[0] << "," << e[1];
  }
  window_of(0, 0, 0, &wx, &wy);
  EXPECT_EQ(red_near(img, wx, wy), 0);
  window_of(0.9f, 0.9f, 0, &wx, &wy);
  EXPECT_EQ(red_near(img, wx, wy), 0);
  // The view's toggle hides the reference geometry.
  v.show_cad_references = 0;
  v.RenderFrame();
  const Image hidden = image();
  window_of(0, -0.5f, 0, &wx, &wy);
  EXPECT_EQ(red_near(hidden, wx, wy), 0);
  // Shown again, then cleared from the views: nothing is drawn.
  v.show_cad_references = 1;
  v.RenderFrame();
  EXPECT_GT(red_near(image(), wx, wy), 0);
  quandor::views::clear_reference_geometry();
  v.RenderFrame();
  EXPECT_EQ(red_near(image(), wx, wy), 0);
}

TEST_F(CadReferenceViewTest, FitTakesTheReferenceExtents) {
  attach_square(10, 30);
  COglView& v = make_view();  // fitted to -1..1: the square is far outside
  int wx = 0, wy = 0;
  window_of(20, 10, 0, &wx, &wy);
  EXPECT_TRUE(wx < 0 || wx >= kW || wy < 0 || wy >= kH);
  float refs[6] = {};
  EXPECT_EQ(GetCadReferenceExtents(refs), 1);
  v.FitToScene();
  // The square's box, its flat z widened so that the view keeps a depth.
  for (int i : {0, 1, 3, 4}) EXPECT_NEAR(v.mbc[i], refs[i], 1e-3) << i;
  EXPECT_LT(v.mbc[2], 0);
  EXPECT_GT(v.mbc[5], 0);
  v.RenderFrame();
  const Image img = image();
  for (const auto& p : {std::pair{20.0f, 10.0f}, std::pair{30.0f, 20.0f}, std::pair{20.0f, 30.0f}}) {
    window_of(p.first, p.second, 0, &wx, &wy);
    EXPECT_GE(wx, 0);
    EXPECT_LT(wx, kW);
    EXPECT_GT(red_near(img, wx, wy), 0) << p.first << "," << p.second;
  }
  // After the workspace New command nothing is offered to the fit.
  FreeCadReferenceGeometry();
  float box[6];
  EXPECT_EQ(GetCadReferenceExtents(box), 0);
}

// The box of what is drawn: the drawing alone, then with a dataset beside
// it; nothing after both are gone.
TEST_F(CadReferenceViewTest, TheSceneBoxHoldsTheDrawingsAndTheDatasets) {
  float box[6];
  EXPECT_FALSE(quandor::views::scene_box(box));
  attach_square(10, 30);
  ASSERT_TRUE(quandor::views::scene_box(box));
  for (int i : {0, 1}) EXPECT_NEAR(box[i], 10, 1e-3) << i;
  for (int i : {3, 4}) EXPECT_NEAR(box[i], 30, 1e-3) << i;
  EXPECT_EQ(box[2], 0);  // the flat drawing as it is, without a margin
  EXPECT_EQ(box[5], 0);
  make_workspace();
  const float grid_box[6] = {-5, 0, 2, 4, -1, 1};  // x, y, z ranges
  make_grid_dataset("d", make_grid(2, 2, 2, grid_box));
  ASSERT_TRUE(quandor::views::scene_box(box));
  const float want[6] = {-5, 2, -1, 30, 30, 1};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], want[i], 1e-3) << i;
  quandor::views::clear_reference_geometry();
  int code = 0;
  VMset_workspace(nullptr, &code);
  EXPECT_FALSE(quandor::views::scene_box(box));
}

}  // namespace
