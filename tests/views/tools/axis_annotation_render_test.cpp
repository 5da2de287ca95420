// The axis annotation as the user asks for it: ticked axes, a spacing and a
// text scale confirmed in the dialog, then a redraw of a real (headless)
// view shows the annotation's colour along the model box's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "model/extents.h"
#include "tests/views/view_fixture.h"
#include "views/axis_annotation.h"
#include "views/tools/axis_annotation_dialog.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

class AxisAnnotationRender : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    if (IsSkipped()) return;
    LoadViewTestTexts("dialogs_display.qrs");
    g_axisAnnotation = CAxisAnnotation{};
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    quandor::views::clear_reference_geometry();
    g_axisAnnotation = CAxisAnnotation{};
    ViewTest::TearDown();
  }
  static constexpr float kWorld[6] = {-100, -100, -100, 100, 100, 100};

  // A new model with a workspace whose world is kWorld, one dataset with a
  // quad inside it, no annotation, and a view of it; returns the view.
  COglView& fresh_scene() {
    ModelTest::TearDown();
    ModelTest::SetUp();
    g_axisAnnotation = CAxisAnnotation{};
    add_world_dataset();
    return make_view();
  }

  // A dataset whose grid spans kWorld, in the current workspace (made when
  // there is none), with a quad inside it; the world box is kWorld.
  Dataset* add_world_dataset() {
    Workspace* ws = nullptr;
    int code = 0;
    if (VMget_workspace(&ws, &code) != kStatusSuccess) ws = make_workspace();
    const float grid_box[6] = {kWorld[0], kWorld[3], kWorld[1], kWorld[4], kWorld[2], kWorld[5]};
    Dataset* ds = make_grid_dataset("d", make_grid(3, 3, 3, grid_box));
    std::copy(kWorld, kWorld + 6, ws->world_box);
    add_quad(ds, TestQuad{-80, -80, 80, 80, 0, {0.1f, 0.1f, 0.6f, 1}});
    return ds;
  }

  // Settings with the x and y axes on (z too when `z`), a spacing of 50,
  // confirmed.
  static AxisAnnotationSettings confirmed_axes(bool z = false) {
    AxisAnnotationSettings s;
    s.valid = 1;
    s.axis_on[0] = s.axis_on[1] = 1;
    s.axis_on[2] = z ? 1 : 0;
    for (float& d : s.tick_spacing) d = 50;
    return s;
  }

  // White along the x edge (y' = 0.95 y1) and the y edge (x' = 0.95 x1)
  // of the box kWorld scaled by `k`, at three places each.
  int x_edge_white(const Image& img, float k = 1) {
    int n = 0;
    for (float t : {-0.6f, 0.0f, 0.6f}) n += white_near(img, t * 100 * k, 95 * k, -100 * k, 2) > 0;
    return n;
  }
  int y_edge_white(const Image& img, float k = 1) {
    int n = 0;
    for (float t : {-0.6f, 0.0f, 0.6f}) n += white_near(img, 95 * k, t * 100 * k, -100 * k, 2) > 0;
    return n;
  }

  // Pixels of the annotation's (white) colour within `reach` pixels of the
  // window point of model point (x, y, z).
  int white_near(const Image& img, float x, float y, float z, int reach) {
    int wx = 0, wy = 0;
    window_of(x, y, z, &wx, &wy);
    int n = 0;
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx) {
        const int px_x = wx + dx, px_y = wy + dy;
        if (px_x < 0 || px_y < 0 || px_x >= kW || px_y >= kH) continue;
        const std::uint8_t* p = px(img, px_x, px_y);
        n += p[0] > 200 && p[1] > 200 && p[2] > 200;
      }
    return n;
  }
};

TEST_F(AxisAnnotationRender, ConfirmedAxesAreDrawnAtTheNextRedraw) {
  struct Case {
    const char* spacing;
    const char* text_scale;
  };
  const Case cases[] = {{"10", "0.2"}, {"25", "5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("spacing ") + c.spacing + ", text scale " + c.text_scale);
    COglView& view = fresh_scene();
    view.SetModelBox(kWorld);
    view.RenderFrame();
    const Image before = image();
    ui::set_modal_driver([&](ui::Dialog& d) {
      for (int id : {CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn, CAxisAnnotationDlg::kZOn}) {
        if (!d.IsDlgButtonChecked(id)) d.item(id).user_click();
      }
      for (int id : {CAxisAnnotationDlg::kXSpacing, CAxisAnnotationDlg::kYSpacing, CAxisAnnotationDlg::kZSpacing}) {
        d.item(id).user_focus();
        d.item(id).user_type(c.spacing);
        d.set_focus(ui::kIdOk);
      }
      d.item(CAxisAnnotationDlg::kTextScale).user_focus();
      d.item(CAxisAnnotationDlg::kTextScale).user_type(c.text_scale);
      d.set_focus(ui::kIdOk);
      d.item(ui::kIdOk).user_click();
    });
    OnAxisAnnotation();
    ui::set_modal_driver(nullptr);
    view.RenderFrame();
    const Image after = image();
    // The x edge runs along y' = 0.95 y1 from x0 to x1; the y edge along
    // x' = 0.95 x1 (seen from above the z edge is a point).
    for (float t : {-60.0f, 0.0f, 60.0f}) {
      EXPECT_EQ(white_near(before, t, 95, -100, 2), 0) << "x edge at " << t;
      EXPECT_GT(white_near(after, t, 95, -100, 2), 0) << "x edge at " << t;
      EXPECT_GT(white_near(after, 95, t, -100, 2), 0) << "y edge at " << t;
    }
  }
}

// OK shows the annotation in every open view at once (a user sees the
// change without turning or resizing a view); Cancel changes no picture.
TEST_F(AxisAnnotationRender, OkRedrawsTheOpenViews) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    COglView& view = fresh_scene();
    view.SetModelBox(kWorld);
    view.RenderFrame();
    const Image before = image();
    ui::set_modal_driver([&](ui::Dialog& d) {
      for (int id : {CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn})
        if (!d.IsDlgButtonChecked(id)) d.item(id).user_click();
      d.item(ok ? ui::kIdOk : ui::kIdCancel).user_click();
    });
    OnAxisAnnotation();
    ui::set_modal_driver(nullptr);
    const Image after = image();  // no redraw of our own
    for (float t : {-60.0f, 0.0f, 60.0f}) {
      EXPECT_EQ(white_near(before, t, 95, -100, 2), 0) << "x edge at " << t;
      if (ok) {
        EXPECT_GT(white_near(after, t, 95, -100, 2), 0) << "x edge at " << t;
        EXPECT_GT(white_near(after, 95, t, -100, 2), 0) << "y edge at " << t;
      }
    }
    if (!ok) EXPECT_EQ(after, before);
  }
}

// The annotation labels the box of what is drawn, not the box the camera
// was last fitted to (a view fitted to a larger box, or to a dataset since
// grown or gone).
TEST_F(AxisAnnotationRender, AxesLabelTheSceneNotTheCamerasBox) {
  COglView& view = fresh_scene();
  const float wide[6] = {-400, -400, -400, 400, 400, 400};
  view.SetModelBox(wide);
  g_axisAnnotation.SetSettings(confirmed_axes());
  view.RenderFrame();
  const Image img = image();
  EXPECT_EQ(x_edge_white(img), 3);
  EXPECT_EQ(y_edge_white(img), 3);
  EXPECT_EQ(x_edge_white(img, 4), 0);  // nothing along the camera's box
}

// Settings made in one workspace are not drawn in the next (New, Open):
// the next one shows an annotation only when its file asked for one, with
// the axes it asked for.
TEST_F(AxisAnnotationRender, AnotherWorkspaceStartsWithoutTheAnnotation) {
  COglView& view = fresh_scene();
  view.SetModelBox(kWorld);
  g_axisAnnotation.SetSettings(confirmed_axes());
  view.RenderFrame();
  EXPECT_EQ(x_edge_white(image()), 3);

  // New, then a dataset in the new workspace.
  int code = 0;
  VMset_workspace(nullptr, &code);
  add_world_dataset();
  view.RenderFrame();
  EXPECT_EQ(x_edge_white(image()), 0);
  EXPECT_EQ(y_edge_white(image()), 0);
  AxisAnnotationSettings s;
  EXPECT_FALSE(g_axisAnnotation.ActiveSettings(&s));

  // A workspace whose file brought an annotation of the x axis.
  AnnotationSettings record{};
  record.axis_on[0] = 1;
  record.tick_delta[0] = 50;
  record.significant_digits[0] = 2;
  for (float& c : record.color) c = 1;
  VMset_annotation_settings(&record);
  view.RenderFrame();
  EXPECT_EQ(x_edge_white(image()), 3);
  EXPECT_EQ(y_edge_white(image()), 0);
  // The dialog opens with what the file asked for.
  g_axisAnnotation.GetSettings(&s);
  EXPECT_EQ(s.axis_on[0], 1);
  EXPECT_EQ(s.axis_on[1], 0);
  EXPECT_FLOAT_EQ(s.tick_spacing[0], 50);
  EXPECT_EQ(s.label_precision[0], 2);
}

// A workspace with nothing drawn (an Open that loaded nothing) shows no
// annotation, whatever box the view was fitted to.
TEST_F(AxisAnnotationRender, NothingDrawnNothingAnnotated) {
  COglView& view = fresh_scene();
  int code = 0;
  VMset_workspace(nullptr, &code);
  make_workspace();
  const float small[6] = {0, 0, 0, 0.15f, 0.15f, 0.15f};
  view.SetModelBox(small);
  view.RenderFrame();
  const Image before = image();
  g_axisAnnotation.SetSettings(confirmed_axes(true));
  view.RenderFrame();
  EXPECT_EQ(image(), before);
}

// OK leaves the confirmed annotation in the workspace, which its file keeps:
// a workspace opened with that record shows the same axes.
TEST_F(AxisAnnotationRender, OkKeepsTheAnnotationInTheWorkspace) {
  COglView& view = fresh_scene();
  view.SetModelBox(kWorld);
  ui::set_modal_driver([&](ui::Dialog& d) {
    if (!d.IsDlgButtonChecked(CAxisAnnotationDlg::kXOn)) d.item(CAxisAnnotationDlg::kXOn).user_click();
    d.item(CAxisAnnotationDlg::kXSpacing).user_focus();
    d.item(CAxisAnnotationDlg::kXSpacing).user_type("40");
    d.set_focus(ui::kIdOk);
    d.item(ui::kIdOk).user_click();
  });
  OnAxisAnnotation();
  ui::set_modal_driver(nullptr);
  AnnotationSettings* record = nullptr;
  VMget_annotation_settings(&record);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->valid, 1);
  EXPECT_EQ(record->axis_on[0], 1);
  AxisAnnotationSettings confirmed;
  g_axisAnnotation.GetSettings(&confirmed);
  EXPECT_FLOAT_EQ(record->tick_delta[0], confirmed.tick_spacing[0]);  // storage units
  const AnnotationSettings kept = *record;
  // A change of the world box discards the workspace's record; the views
  // keep drawing what was confirmed and store it again when asked (before
  // a save).
  VMfree_annotation_settings();
  view.RenderFrame();
  EXPECT_EQ(x_edge_white(image()), 3);
  g_axisAnnotation.StoreInWorkspace();
  record = nullptr;
  VMget_annotation_settings(&record);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->valid, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(record->axis_on[i], kept.axis_on[i]) << i;
    EXPECT_EQ(record->tick_delta[i], kept.tick_delta[i]) << i;
    EXPECT_EQ(record->significant_digits[i], kept.significant_digits[i]) << i;
    EXPECT_EQ(record->color[i], kept.color[i]) << i;
  }

  int code = 0;
  VMset_workspace(nullptr, &code);
  add_world_dataset();
  view.RenderFrame();
  EXPECT_EQ(x_edge_white(image()), 0);
  VMset_annotation_settings(&kept);
  view.RenderFrame();
  EXPECT_EQ(x_edge_white(image()), 3);
  AxisAnnotationSettings s;
  ASSERT_TRUE(g_axisAnnotation.ActiveSettings(&s));
  EXPECT_EQ(s.axis_on[0], 1);
  EXPECT_FLOAT_EQ(s.tick_spacing[0], confirmed.tick_spacing[0]);
}

// An attached drawing alone is labelled like a dataset: without a workspace
// (at start, after New) and in a workspace whose last dataset was deleted.
// The spacings start at a tenth of the drawing's box, not of a world box
// that no longer holds anything.
TEST_F(AxisAnnotationRender, ADrawingAloneIsLabelled) {
  for (const bool workspace : {false, true}) {
    SCOPED_TRACE(workspace ? "the last dataset deleted" : "no workspace");
    COglView& view = fresh_scene();
    view.SetModelBox(kWorld);
    int code = 0;
    if (workspace) {
      Dataset* ds = nullptr;
      ASSERT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
      VMfree_dataset(ds);
      VMupdate_workspace_extents();
    } else {
      VMset_workspace(nullptr, &code);
    }
    const FlatDrawing drawing(-50, -50, 50, 50);
    quandor::views::set_reference_geometry(&drawing);
    ui::set_modal_driver([&](ui::Dialog& d) {
      for (int id : {CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn})
        if (!d.IsDlgButtonChecked(id)) d.item(id).user_click();
      d.item(ui::kIdOk).user_click();
    });
    OnAxisAnnotation();
    ui::set_modal_driver(nullptr);
    AxisAnnotationSettings s;
    EXPECT_TRUE(g_axisAnnotation.ActiveSettings(&s));
    EXPECT_FLOAT_EQ(s.tick_spacing[0], 10);
    EXPECT_FLOAT_EQ(s.tick_spacing[1], 10);
    const Image img = image();  // OK redrew the view
    EXPECT_EQ(x_edge_white(img, 0.5f), 3);
    EXPECT_EQ(y_edge_white(img, 0.5f), 3);
    EXPECT_EQ(x_edge_white(img), 0);  // nothing along the deleted dataset's box
    quandor::views::clear_reference_geometry();
    view.RenderFrame();
    EXPECT_EQ(x_edge_white(image(), 0.5f), 0);  // the drawing gone: nothing to label
  }
}

// An annotation confirmed for a drawing shown alone goes on when the first
// dataset brings a workspace; New or Open in between (the workspace cleared
// first, also when there was none) start without it.
TEST_F(AxisAnnotationRender, ADrawingsAnnotationGoesOnWithTheFirstDataset) {
  for (const bool cleared : {false, true}) {
    SCOPED_TRACE(cleared ? "New before the dataset" : "the dataset imported");
    fresh_scene();
    int code = 0;
    VMset_workspace(nullptr, &code);
    const FlatDrawing drawing(-50, -50, 50, 50);
    quandor::views::set_reference_geometry(&drawing);
    g_axisAnnotation.SetSettings(confirmed_axes());
    AxisAnnotationSettings s;
    ASSERT_TRUE(g_axisAnnotation.ActiveSettings(&s));
    if (cleared) {
      VMset_workspace(nullptr, &code);
      EXPECT_FALSE(g_axisAnnotation.ActiveSettings(&s));  // New with the drawing still shown
    }
    add_world_dataset();
    EXPECT_EQ(g_axisAnnotation.ActiveSettings(&s), !cleared);
    if (!cleared) {
      EXPECT_EQ(s.axis_on[0], 1);
      EXPECT_FLOAT_EQ(s.tick_spacing[0], 50);
    }
    quandor::views::clear_reference_geometry();
  }
}

// The annotation labels the box of what is drawn as it is: a flat drawing
// adds nothing in z, so beside a dataset of z 0..100 the z axis reads 0,
// 10, 20 ... and alone it is flat.
TEST_F(AxisAnnotationRender, TheLabelledBoxIsTheTrueBox) {
  struct Case {
    bool dataset;
    float box[6];
    std::vector<std::string> z_labels;
  } const cases[] = {
      {true,
       {-150, -100, 0, 150, 100, 100},
       {"0.000e+00", "1.000e+01", "2.000e+01", "3.000e+01", "4.000e+01", "5.000e+01", "6.000e+01", "7.000e+01",
        "8.000e+01", "9.000e+01", "1.000e+02", "1.000e+02"}},
      {false, {-150, -50, 0, 150, 50, 0}, {"0.000e+00", "0.000e+00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataset ? "beside a dataset" : "alone");
    ModelTest::TearDown();
    ModelTest::SetUp();
    if (c.dataset) {
      make_workspace();
      const float grid_box[6] = {-100, 100, -100, 100, 0, 100};
      make_grid_dataset("d", make_grid(3, 3, 3, grid_box));
    }
    const FlatDrawing drawing(-150, -50, 150, 50);
    quandor::views::set_reference_geometry(&drawing);
    float box[6];
    ASSERT_TRUE(quandor::views::scene_box(box));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], c.box[i]) << i;
    AxisAnnotationSettings s;
    s.axis_on[2] = 1;
    s.tick_spacing[2] = 10;
    const double w[3] = {0, 0, 0};
    AxisLayout layout;
    ASSERT_TRUE(CAxisAnnotation::BuildAxis(2, s, box, w, w, &layout));
    std::vector<std::string> texts;
    for (const AxisLabel& l : layout.labels) texts.push_back(l.text.substr(l.text.find_first_not_of(' ')));
    EXPECT_EQ(texts, c.z_labels);
    quandor::views::clear_reference_geometry();
  }
}

}  // namespace
