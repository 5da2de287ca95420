// Mouse messages with key flags, the mouse capture and drawing controls of
// the dialog layer, headless.
#include <gtest/gtest.h>

#include <vector>

#include "platform/res/bundle.h"
#include "platform/ui/core/dialog.h"

namespace ui = quandor::ui;
namespace res = quandor::res;

namespace {

res::DialogTemplate drawing_template() {
  res::DialogTemplate t;
  t.id = 501;
  t.caption = "Drawing";
  t.cx = 120;
  t.cy = 80;
  res::DialogControl dial;
  dial.id = 10;
  dial.kind = "drawing";
  dial.x = 4, dial.y = 4, dial.cx = 60, dial.cy = 60;
  t.controls = {dial};
  return t;
}

class MouseDialog : public ui::Dialog {
 public:
  MouseDialog() : ui::Dialog(501) { use_template(drawing_template()); }
  void OnLButtonDown(ui::Point p) override { downs.push_back(p); }
  void OnMouseMove(unsigned keys, ui::Point) override { moves.push_back(keys); }
  std::vector<ui::Point> downs;
  std::vector<unsigned> moves;
};

}  // namespace

TEST(UiMouse, DrawingControlKeepsFiguresAndDefaultsReachOnLButtonDown) {
  EXPECT_EQ(ui::control_kind_from_name("drawing"), ui::ControlKind::Drawing);
  auto* d = new MouseDialog;
  ASSERT_TRUE(d->Create());
  ui::Control& dial = d->item(10);
  EXPECT_EQ(dial.kind(), ui::ControlKind::Drawing);
  EXPECT_TRUE(dial.figures().empty());
  std::vector<ui::DrawFigure> figures = {{ui::DrawFigure::Ellipse, {0, 0, 40, 30}, 0x808080, 0xFFFFFF},
                                         {ui::DrawFigure::Line, {20, 15, 20, 0}, 0, -1}};
  dial.set_figures(figures);
  EXPECT_EQ(dial.figures(), figures);
  // The flagged press goes to OnLButtonDown by default; moves carry the keys.
  d->OnMouseLButtonDown(ui::kMkLButton | ui::kMkControl, {5, 6});
  ASSERT_EQ(d->downs.size(), 1u);
  EXPECT_EQ(d->downs[0], (ui::Point{5, 6}));
  d->OnMouseMove(ui::kMkLButton, {7, 8});
  EXPECT_EQ(d->moves, std::vector<unsigned>{ui::kMkLButton});
  // The capture is held until released, and closing the window lets it go.
  EXPECT_FALSE(d->has_capture());
  d->SetCapture();
  EXPECT_TRUE(d->has_capture());
  d->ReleaseCapture();
  EXPECT_FALSE(d->has_capture());
  d->SetCapture();
  d->DestroyWindow();
  EXPECT_FALSE(d->has_capture());
  EXPECT_FALSE(d->is_open());
  delete d;
}
