// Mouse messages with key flags, the mouse capture and drawing controls of
// the dialog layer, headless.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(UiMouse, ImageControlHoldsPixelsTheSizeOfTheControl) {
  EXPECT_EQ(ui::control_kind_from_name("image"), ui::ControlKind::Image);
  res::DialogTemplate t = drawing_template();
  t.controls[0].kind = "image";
  auto* d = new MouseDialog;
  d->use_template(t);
  ASSERT_TRUE(d->Create());
  ui::Control& plot = d->item(10);
  EXPECT_EQ(plot.kind(), ui::ControlKind::Image);
  EXPECT_EQ(plot.image_if_any(), nullptr);  // made at the first use
  ui::ImageCanvas& image = plot.image();
  EXPECT_EQ(image.width(), plot.rect().width());
  EXPECT_EQ(image.height(), plot.rect().height());
  EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);
  // Pixels outside the image are ignored; fill sets every one.
  image.set_pixel(3, 2, 0xFF102030u);
  image.set_pixel(-1, 0, 0xFF000000u);
  image.set_pixel(image.width(), 0, 0xFF000000u);
  EXPECT_EQ(image.pixel(3, 2), 0xFF102030u);
  const std::vector<uint32_t> before = image.pixels();
  // An inverted rectangle inverted again is the image as it was.
  image.invert_rect({1, 1, 9, 7});
  EXPECT_EQ(image.pixel(3, 2), 0xFFEFDFCFu);
  image.invert_rect({1, 1, 9, 7});
  EXPECT_EQ(image.pixels(), before);
  image.fill(0xFF000000u);
  EXPECT_EQ(std::count(image.pixels().begin(), image.pixels().end(), 0xFF000000u), long(image.pixels().size()));
  // The same image while the control keeps its size; a new one when it changes.
  EXPECT_EQ(&plot.image(), &image);
  plot.set_rect({0, 0, 5, 4});
  EXPECT_EQ(plot.image().width(), 5);
  EXPECT_EQ(plot.image().height(), 4);
  d->DestroyWindow();
  delete d;
}
