// The view's mouse handling without a display: the private messages to the
// open tool (and only the first of them by precedence), the broadcasts of
// every click, and the marks on the window's overlay, which a press, drag
// and release leave as they found it.
#include <algorithm>

#include "analysis/ui/move_dataset_dlg.h"
#include "analysis/ui/rotate_dataset_dlg.h"
#include "analysis/ui/scale_dataset_dlg.h"
#include "app/quva_app.h"
#include "app/quva_view.h"
#include "frame_fixture.h"
#include "model/grid.h"
#include "platform/ui/core/canvas.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

class Recorder : public ui::Window {
 public:
  long OnMessage(const ui::Message& m) override {
    ids.push_back(m.id);
    if (const auto* p = std::any_cast<ViewMessagePoints>(&m.payload)) points.push_back(*p);
    return 0;
  }
  std::vector<unsigned> ids;
  std::vector<ViewMessagePoints> points;
};

class ViewMouseTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_TRUE(app_.InitInstance());
    frame_ = GetMainFrame();
    view_ = GetActiveQuvaView();
    ASSERT_NE(view_, nullptr);
    view_->OnViewWindow(&window_);
    blank_ = window_.canvas.pixels();
  }
  void TearDown() override {
    view_->OnViewWindow(nullptr);
    app_.ExitInstance();
    app_.destroy_main_frame();
    FrameTest::TearDown();
  }
  void press(ui::Point p) { view_->OnMouse(ui::MouseEvent::kLButtonDown, ui::kMkLButton, p); }
  void drag(ui::Point p, unsigned flags = ui::kMkLButton) { view_->OnMouse(ui::MouseEvent::kMove, flags, p); }
  void release(ui::Point p) { view_->OnMouse(ui::MouseEvent::kLButtonUp, 0, p); }
  bool overlay_clean() const { return window_.canvas.pixels() == blank_; }

  HeadlessQuvaApp app_;
  CMainFrame* frame_ = nullptr;
  CQuvaView* view_ = nullptr;
  TestViewWindow window_{200};  // without GL: an image as the overlay
  std::vector<std::uint32_t> blank_;
};

TEST_F(ViewMouseTest, RotateWithoutMovingSendsNoUp) {
  Recorder rotate;
  frame_->rotate_window = &rotate;
  frame_->rotate_open = 1;
  press({100, 100});
  EXPECT_FALSE(overlay_clean());
  release({100, 100});
  EXPECT_EQ(rotate.ids, std::vector<unsigned>{UM_ROTATE_DATASET_DOWN});
  ASSERT_EQ(rotate.points.size(), 1u);
  EXPECT_EQ(rotate.points[0].first, (ui::Point{100, 70}));  // 30 pixels above the press
  EXPECT_TRUE(overlay_clean());
  frame_->rotate_window = nullptr;
  frame_->rotate_open = 0;
}

struct ToolCase {
  int tool;  // 1 pick, 2 move, 3 rotate, 4 scale
  std::vector<unsigned> expected;
};

TEST_F(ViewMouseTest, PressDragReleaseMessagesAndMarksEachTool) {
  const ToolCase cases[] = {
      {1, {UM_PICK_POINT_DOWN, UM_PICK_POINT_DRAG, UM_PICK_POINT_DRAG, UM_PICK_POINT_UP}},
      {2, {UM_MOVE_DATASET_DOWN, UM_MOVE_DATASET_DRAG, UM_MOVE_DATASET_DRAG, UM_MOVE_DATASET_UP}},
      {3, {UM_ROTATE_DATASET_DOWN, UM_ROTATE_DATASET_DRAG, UM_ROTATE_DATASET_DRAG, UM_ROTATE_DATASET_UP}},
      {4, {UM_SCALE_DATASET_DOWN, UM_SCALE_DATASET_DRAG, UM_SCALE_DATASET_DRAG, UM_SCALE_DATASET_UP}},
  };
  for (const ToolCase& c : cases) {
    Recorder tool;
    int* open[4] = {&frame_->pick_point_open, &frame_->move_open, &frame_->rotate_open, &frame_->scale_open};
    ui::Window** win[4] = {&frame_->pick_point_window, &frame_->move_window, &frame_->rotate_window,
                           &frame_->scale_window};
    *open[c.tool - 1] = 1;
    *win[c.tool - 1] = &tool;
    press({90, 110});
    drag({120, 130});
    // Shift alone counts as a drag too.
    drag({140, 60}, ui::kMkShift);
    release({140, 60});
    EXPECT_EQ(tool.ids, c.expected) << "tool " << c.tool;
    EXPECT_TRUE(overlay_clean()) << "marks left by tool " << c.tool;
    *open[c.tool - 1] = 0;
    *win[c.tool - 1] = nullptr;
  }
}

TEST_F(ViewMouseTest, OnlyTheFirstToolByPrecedenceHears) {
  Recorder pick, move;
  frame_->pick_point_open = frame_->move_open = 1;
  frame_->pick_point_window = &pick;
  frame_->move_window = &move;
  press({50, 50});
  drag({60, 60});
  release({60, 60});
  EXPECT_EQ(pick.ids.size(), 3u);
  EXPECT_TRUE(move.ids.empty());
  // Moves without a button or key are no drags.
  drag({70, 70}, 0);
  EXPECT_EQ(pick.ids.size(), 3u);
  frame_->pick_point_open = frame_->move_open = 0;
  frame_->pick_point_window = frame_->move_window = nullptr;
}

TEST_F(ViewMouseTest, EveryClickIsBroadcast) {
  Recorder listener;
  listener.register_top_level();
  press({10, 20});
  view_->OnMouse(ui::MouseEvent::kRButtonDown, ui::kMkRButton, {30, 40});
  ASSERT_EQ(listener.ids.size(), 2u);
  EXPECT_EQ(listener.ids[0], unsigned(UM_VIEW_LBUTTONDOWN));
  EXPECT_EQ(listener.ids[1], unsigned(UM_VIEW_RBUTTONDOWN));
  EXPECT_EQ(listener.points[1].first, (ui::Point{30, 40}));
  listener.unregister_top_level();
  // Without coordinates the coordinate bar says so.
  drag({5, 5}, 0);
  EXPECT_EQ(frame_->status_bar(kIdCoordinateBar)->GetPaneText(0), "No coordinates here");
}

}  // namespace

namespace {

// The move tool's toggle: enabled with a structured dataset and a view,
// opens one tool that marks itself in the frame and hears the view's
// drag, and disabled while that tool is open; closing clears the marks.
TEST_F(ViewMouseTest, TheMoveToggleOpensOneMoveTool) {
  EXPECT_FALSE(frame_->query_command_state(32833).enabled);  // no dataset
  Dataset* ds = current_structured_dataset();
  ASSERT_NE(ds, nullptr);
  EXPECT_TRUE(frame_->query_command_state(32833).enabled);
  ASSERT_TRUE(frame_->route_command(32833));
  ASSERT_NE(frame_->move_window, nullptr);
  EXPECT_NE(dynamic_cast<CMoveDatasetDlg*>(frame_->move_window), nullptr);
  EXPECT_EQ(frame_->move_open, 1);
  EXPECT_EQ(g_viewToolActive, 1);
  const ui::CommandState open = frame_->query_command_state(32833);
  EXPECT_FALSE(open.enabled);
  EXPECT_EQ(open.checked, 1);
  ui::Window* first = frame_->move_window;
  frame_->route_command(32833);
  EXPECT_EQ(frame_->move_window, first);  // one tool only
  // A press and release in the view reach the tool: one step recorded.
  press({90, 110});
  release({90, 110});
  EXPECT_EQ(static_cast<CMoveDatasetDlg*>(frame_->move_window)->undo_count(), 2u);
  static_cast<CMoveDatasetDlg*>(frame_->move_window)->OnCancel();
  EXPECT_EQ(frame_->move_window, nullptr);
  EXPECT_EQ(frame_->move_open, 0);
  EXPECT_EQ(g_viewToolActive, 0);
  EXPECT_EQ(g_clickToolOpen, 0);
  EXPECT_EQ(ds->displays, nullptr);
  VMset_workspace(nullptr, nullptr);
}

// The rotate and scale toggles: each opens one tool that hears the view's
// drag and release (a step recorded) and clears its marks when it closes.
TEST_F(ViewMouseTest, TheRotateAndScaleTogglesOpenTheirTools) {
  Dataset* ds = current_structured_dataset();
  ASSERT_NE(ds, nullptr);
  struct Case {
    int command;
    ui::Window* CMainFrame::*window;
    int CMainFrame::*open;
  };
  for (const Case& c : {Case{32834, &CMainFrame::rotate_window, &CMainFrame::rotate_open},
                        Case{32835, &CMainFrame::scale_window, &CMainFrame::scale_open}}) {
    EXPECT_TRUE(frame_->query_command_state(c.command).enabled) << c.command;
    ASSERT_TRUE(frame_->route_command(c.command));
    ui::Window* tool = frame_->*c.window;
    ASSERT_NE(tool, nullptr) << c.command;
    EXPECT_EQ(frame_->*c.open, 1);
    EXPECT_EQ(g_viewToolActive, 1);
    EXPECT_FALSE(frame_->query_command_state(c.command).enabled);
    EXPECT_EQ(frame_->query_command_state(c.command).checked, 1);
    // Another tool stays closed while this one is open.
    EXPECT_FALSE(frame_->query_command_state(32833).enabled);
    press({90, 110});
    drag({120, 110});
    release({120, 110});
    std::size_t steps = 0;
    if (auto* r = dynamic_cast<CRotateDatasetDlg*>(tool)) steps = r->undo_count();
    if (auto* s = dynamic_cast<CScaleDatasetDlg*>(tool)) steps = s->undo_count();
    EXPECT_EQ(steps, 2u) << c.command;
    static_cast<ui::Dialog*>(tool)->OnCancel();
    EXPECT_EQ(frame_->*c.window, nullptr);
    EXPECT_EQ(frame_->*c.open, 0);
    EXPECT_EQ(g_viewToolActive, 0);
    EXPECT_EQ(ds->displays, nullptr);
  }
  VMset_workspace(nullptr, nullptr);
}

// A drawing attached alone: Fit to Scene fits it; Fit to Dataset wants a
// dataset.
TEST_F(ViewMouseTest, FitToSceneIsOfferedForADrawingAlone) {
  auto enabled = [this](int id) {
    ui::CommandUi u(id);
    EXPECT_TRUE(view_->OnUpdateCommand(u));
    return u.enabled();
  };
  EXPECT_FALSE(enabled(32876));
  EXPECT_FALSE(enabled(32877));
  struct Drawing : quandor::views::ReferenceGeometry {
    bool filled() const override { return false; }
    bool extents(double box[6]) const override {
      const double b[6] = {10, 10, 0, 30, 30, 0};
      std::copy(b, b + 6, box);
      return true;
    }
    void for_each_shape(const std::function<void(const quandor::views::ReferenceShape&)>&) const override {}
  } drawing;
  quandor::views::set_reference_geometry(&drawing);
  EXPECT_FALSE(enabled(32876));
  EXPECT_TRUE(enabled(32877));
  quandor::views::clear_reference_geometry();
  EXPECT_FALSE(enabled(32877));
}

}  // namespace
