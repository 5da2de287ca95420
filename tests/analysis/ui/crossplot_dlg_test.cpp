// The crossplot dialog driven headless: the plot image's pixels against the
// closed-form mapping, zoom, readout, the rubber band inverted twice, the
// selection display of kind 20 and what OK, Apply and Cancel leave of it,
// and the selection export with its radio choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/inspect/crossplot.h"
#include "analysis/ui/crossplot_dlg.h"
#include "platform/hooks/hooks.h"
#include "shading/shader.h"
#include "tests/analysis/ui/inspect_dialog_fixture.h"

namespace ui = quandor::ui;
using inspect_dialog_test::InspectDialogTest;

namespace {

// Drives the crossplot dialog through its controls and mouse handlers and compares the plot's
// pixels, windows, displays and exported lines with values worked out in the test. The fixture
// makes a structured dataset, ramp, and a point dataset, pts; the latter is what the dialog opens
// on unless a test makes ramp current. A test plots first, then enters zoom or select mode and
// drags, because those modes read the plotted window. run() passes the live dialog to a callback
// and calls Finish after the modal loop, while two tests go through OnCrossplot instead.
double CrossplotDlgFirst(int i) { return i * 1.5; }
// Falls as the first field rises: 12 nodes give 0 to 16.5 against 100 down to 89, so a mistaken
// flip of the y axis shows in the plot.
double CrossplotDlgSecond(int i) { return 100.0 - i; }

constexpr int kCrossplotDlgNodes = 12;

class CrossplotDialogTest : public InspectDialogTest {
 protected:
  void SetUp() override {
    InspectDialogTest::SetUp();
    // The first field takes z, so it holds 0, 1 and 2 on the three layers. The second is 2 at each
    // node and serves as an axis without a range.
    const float box[6] = {0, 4, 0, 3, 0, 2};
    ramp = make_grid_dataset("ramp", make_grid(5, 4, 3, box), 2);
    VMfill_field_from_function(static_cast<StructuredGrid*>(ramp->grid), ramp->fields[0],
                               [](double, double, double z) { return z; });
    name_field(ramp->fields[0], "depth");
    VMfill_field_from_function(static_cast<StructuredGrid*>(ramp->grid), ramp->fields[1],
                               [](double, double, double) { return 2.0; });
    name_field(ramp->fields[1], "flat");
    ramp->current_field = ramp->fields[0];
    // Made last, so pts becomes the current dataset; tests that need ramp set it explicitly.
    pts = make_point_dataset("pts", kCrossplotDlgNodes, CrossplotDlgFirst, CrossplotDlgSecond);
  }
  static int run(std::function<void(CCrossplotDlg&)> act) {
    ui::set_modal_driver([act](ui::Dialog& d) { act(static_cast<CCrossplotDlg&>(d)); });
    CCrossplotDlg dialog;
    const int r = dialog.DoModal();
    // Finish takes the button that ended the modal loop. It must run while the dialog object still
    // exists, since the result alone does not carry the selection.
    dialog.Finish(r);
    return r;
  }
  static void choose(CCrossplotDlg& d, int combo, const char* name) {
    ui::Control& c = d.item(combo);
    const int at = c.find_string_exact(-1, name);
    // A name not in the list ends the helper before the selection is made; the assertion can
    // return because the function is void.
    ASSERT_GE(at, 0) << name;
    c.user_select(at);
  }
  static ui::Point at(CCrossplotDlg& d, int lx, int ly) {
    // Mouse handlers take dialog coordinates, so the plot's own pixel position is shifted by the
    // control's corner.
    const ui::Rect& r = d.item(CCrossplotDlg::kPlotArea).rect();
    return {r.left + lx, r.top + ly};
  }
  static int width(CCrossplotDlg& d) { return d.item(CCrossplotDlg::kPlotArea).rect().width(); }
  static int height(CCrossplotDlg& d) { return d.item(CCrossplotDlg::kPlotArea).rect().height(); }
  static const ui::ImageCanvas& image(CCrossplotDlg& d) { return d.item(CCrossplotDlg::kPlotArea).image(); }
  // Drags from (x0, y0) to (x1, y1) in the plot's pixels.
  static void drag(CCrossplotDlg& d, int x0, int y0, int x1, int y1) {
    // The move halfway makes the band be drawn, erased and drawn again before the release, so a
    // band that is not properly erased leaves traces.
    d.OnMouseLButtonDown(0, at(d, x0, y0));
    d.OnMouseMove(1, at(d, (x0 + x1) / 2, (y0 + y1) / 2));
    d.OnMouseMove(1, at(d, x1, y1));
    d.OnLButtonUp(0, at(d, x1, y1));
  }
  // The colour the working shader gives `value`, as the plot's pixel.
  static uint32_t colour_of(CCrossplotDlg& d, double value) {
    float rgb[3];
    ShaderColorOfValue(d.working_shader(), float(value), rgb);
    // Clamped, then truncated instead of rounded: 0.5 becomes 127. The result is packed with full
    // alpha above red, green and blue.
    auto byte = [](float c) { return uint32_t(std::clamp(c, 0.0f, 1.0f) * 255.0f); };
    return 0xFF000000u | (byte(rgb[0]) << 16) | (byte(rgb[1]) << 8) | byte(rgb[2]);
  }
  // The pixels of every node's cross by the closed form: x = 10 + (a - min)
  // (W - 20) / range, y = (H - 10) - (b - min) (H - 20) / range, truncated.
  static std::set<std::pair<int, int>> expected_pixels(CCrossplotDlg& d, const Field* h, const Field* v,
                                                       double x_min, double x_range, double y_min, double y_range) {
    std::set<std::pair<int, int>> out;
    const int w = width(d), hh = height(d);
    for (int i = 0; i < h->count; ++i) {
      const double a = h->get_value(h, std::size_t(i)), b = v->get_value(v, std::size_t(i));
      // Both ends of the window count as inside, so the nodes holding the minimum and maximum are
      // drawn.
      if (a < x_min || a > x_min + x_range || b < y_min || b > y_min + y_range) continue;
      const int x = int(10 + (a - x_min) * (w - 20) / x_range);
      const int y = int((hh - 10) - (b - y_min) * (hh - 20) / y_range);
      // A cross is the four neighbours of the centre and not the centre itself. A set is used
      // because nodes with equal values land on the same pixels.
      for (auto [dx, dy] : {std::pair{0, -1}, {-1, 0}, {0, 1}, {1, 0}}) out.insert({x + dx, y + dy});
    }
    return out;
  }
  static std::set<std::pair<int, int>> drawn_pixels(CCrossplotDlg& d) {
    std::set<std::pair<int, int>> out;
    const ui::ImageCanvas& im = image(d);
    // Reads the whole image, so stray pixels outside the expected crosses also fail the
    // comparison.
    for (int y = 0; y < im.height(); ++y)
      for (int x = 0; x < im.width(); ++x)
        if (im.pixel(x, y) != CCrossplotDlg::kBackground) out.insert({x, y});
    return out;
  }

  Dataset* ramp = nullptr;
  Dataset* pts = nullptr;
};

}  // namespace

TEST_F(CrossplotDialogTest, FieldAgainstItselfLiesOnTheDiagonal) {
  VMset_current_dataset(ramp, nullptr);
  run([&](CCrossplotDlg& d) {
    EXPECT_EQ(d.horizontal_field(), ramp->fields[0]);
    EXPECT_EQ(d.vertical_field(), ramp->fields[0]);
    d.item(CCrossplotDlg::kPlot).user_click();
    ASSERT_TRUE(d.plotted());
    const Field* f = ramp->fields[0];
    EXPECT_EQ(drawn_pixels(d), expected_pixels(d, f, f, 0, 2, 0, 2));
    // The maximum sits in the upper right corner of the plot area, the
    // minimum in the lower left, each a cross of its colour with the
    // centre left alone.
    const int w = width(d), h = height(d);
    // The maximum maps to x = 10 + (w - 20) = w - 10 and y = 10, so these pixels are its upper and
    // right arms; the minimum's centre is (10, h - 10).
    EXPECT_EQ(image(d).pixel(w - 10, 9), colour_of(d, 2.0));
    EXPECT_EQ(image(d).pixel(w - 9, 10), colour_of(d, 2.0));
    EXPECT_EQ(image(d).pixel(w - 10, 10), CCrossplotDlg::kBackground);
    EXPECT_EQ(image(d).pixel(10, h - 11), colour_of(d, 0.0));
    EXPECT_EQ(d.item(CCrossplotDlg::kHorizontalMinimumLabel).text(), "0");
    EXPECT_EQ(d.item(CCrossplotDlg::kVerticalMaximumLabel).text(), "2");
    EXPECT_TRUE(d.item(CCrossplotDlg::kZoom).enabled());
    EXPECT_FALSE(d.item(CCrossplotDlg::kSelect).enabled());  // structured: never
  });
}

TEST_F(CrossplotDialogTest, ConstantAxisIsDrawnAroundItsValue) {
  VMset_current_dataset(ramp, nullptr);
  run([&](CCrossplotDlg& d) {
    choose(d, CCrossplotDlg::kHorizontal, "flat");
    d.item(CCrossplotDlg::kPlot).user_click();
    // A constant 2 has no range to divide by, so the window becomes 1.5 to 2.5 and the crosses
    // stand in the middle of the plot's width.
    EXPECT_EQ(drawn_pixels(d), expected_pixels(d, ramp->fields[1], ramp->fields[0], 1.5, 1.0, 0, 2));
  });
}

TEST_F(CrossplotDialogTest, SelectIsOfferedForPointDatasetsAfterPlotting) {
  run([&](CCrossplotDlg& d) {
    EXPECT_EQ(d.dataset(), pts);
    EXPECT_FALSE(d.item(CCrossplotDlg::kSelect).enabled());
    d.item(CCrossplotDlg::kPlot).user_click();
    EXPECT_TRUE(d.item(CCrossplotDlg::kSelect).enabled());
    // Changing the dataset drops the plot, so Select has to be judged again after the next
    // plotting, this time for a structured grid.
    choose(d, CCrossplotDlg::kDataset, "ramp");
    EXPECT_EQ(d.dataset(), ramp);
    EXPECT_FALSE(d.plotted());
    d.item(CCrossplotDlg::kPlot).user_click();
    EXPECT_FALSE(d.item(CCrossplotDlg::kSelect).enabled());
  });
}

TEST_F(CrossplotDialogTest, ZoomsDrawnEitherWayGiveOneWindow) {
  run([&](CCrossplotDlg& d) {
    choose(d, CCrossplotDlg::kVertical, "second");
    d.item(CCrossplotDlg::kPlot).user_click();
    const CrossplotWindow full = d.plot_window();
    // The window spans the data: 11 * 1.5 = 16.5 across, starting at 100 - 11 = 89 upwards.
    EXPECT_DOUBLE_EQ(full.x_range, 16.5);
    EXPECT_DOUBLE_EQ(full.y_min, 89.0);
    double a0, b0, a1, b1;
    // The corners are read in the full window, before the zoom replaces it. Pixel y grows
    // downwards, so the upper corner gives the larger value: b0 is the new maximum and b1 the new
    // minimum.
    CrossplotReadout(full, width(d), height(d), 40, 30, a0, b0);
    CrossplotReadout(full, width(d), height(d), 120, 90, a1, b1);
    d.item(CCrossplotDlg::kZoom).user_click();
    drag(d, 40, 30, 120, 90);
    EXPECT_FALSE(d.zoom_mode());
    const CrossplotWindow one = d.plot_window();
    EXPECT_DOUBLE_EQ(one.x_min, a0);
    EXPECT_DOUBLE_EQ(one.x_max(), a1);
    EXPECT_DOUBLE_EQ(one.y_min, b1);
    EXPECT_DOUBLE_EQ(one.y_max(), b0);
    // The zoomed plot holds exactly the nodes of that window.
    EXPECT_EQ(drawn_pixels(d),
              expected_pixels(d, pts->fields[0], pts->fields[1], one.x_min, one.x_range, one.y_min, one.y_range));
    // The second drag must start from the same window, otherwise the same pixels would stand for
    // other values.
    d.item(CCrossplotDlg::kFullView).user_click();
    EXPECT_DOUBLE_EQ(d.plot_window().x_range, full.x_range);
    d.item(CCrossplotDlg::kZoom).user_click();
    drag(d, 120, 90, 40, 30);
    const CrossplotWindow two = d.plot_window();
    EXPECT_DOUBLE_EQ(two.x_min, one.x_min);
    EXPECT_DOUBLE_EQ(two.x_range, one.x_range);
    EXPECT_DOUBLE_EQ(two.y_min, one.y_min);
    EXPECT_DOUBLE_EQ(two.y_range, one.y_range);
  });
}

TEST_F(CrossplotDialogTest, ZoomWithoutWidthOrReleasedWherePressedKeepsTheWindow) {
  run([&](CCrossplotDlg& d) {
    d.item(CCrossplotDlg::kPlot).user_click();
    const CrossplotWindow before = d.plot_window();
    const std::vector<uint32_t> pixels = image(d).pixels();
    d.item(CCrossplotDlg::kZoom).user_click();
    // A window without width would make the mapping divide by zero, so the drag is dropped, though
    // zoom mode still ends.
    drag(d, 50, 30, 50, 90);  // no width
    EXPECT_FALSE(d.zoom_mode());
    EXPECT_DOUBLE_EQ(d.plot_window().x_min, before.x_min);
    EXPECT_DOUBLE_EQ(d.plot_window().x_range, before.x_range);
    d.item(CCrossplotDlg::kZoom).user_click();
    // Released where pressed, after a detour: the band inverted back.
    d.OnMouseLButtonDown(0, at(d, 60, 40));
    d.OnMouseMove(1, at(d, 100, 80));
    d.OnMouseMove(1, at(d, 70, 20));
    // The release point decides, not the path: the detour drew bands, and the image must match the
    // copy taken before them.
    d.OnLButtonUp(0, at(d, 60, 40));
    EXPECT_FALSE(d.zoom_mode());
    EXPECT_DOUBLE_EQ(d.plot_window().y_min, before.y_min);
    EXPECT_EQ(image(d).pixels(), pixels);
  });
}

TEST_F(CrossplotDialogTest, RubberBandInvertedTwiceRestoresThePlot) {
  run([&](CCrossplotDlg& d) {
    d.item(CCrossplotDlg::kPlot).user_click();
    // A copy, because the band is drawn into the image itself. Pixels are stored row by row, so
    // (x, y) is at y * width + x.
    const std::vector<uint32_t> pixels = image(d).pixels();
    d.item(CCrossplotDlg::kSelect).user_click();
    d.OnMouseLButtonDown(0, at(d, 30, 30));
    d.OnMouseMove(1, at(d, 90, 70));
    // The band's edges are inverted, not its inside.
    EXPECT_EQ(image(d).pixel(90, 50), pixels[size_t(50 * width(d) + 90)] ^ 0x00FFFFFFu);
    EXPECT_EQ(image(d).pixel(60, 30), pixels[size_t(30 * width(d) + 60)] ^ 0x00FFFFFFu);
    EXPECT_EQ(image(d).pixel(60, 50), pixels[size_t(50 * width(d) + 60)]);
    // Back at the press point the band has no size, and no inverted pixel may remain.
    d.OnMouseMove(1, at(d, 30, 30));
    EXPECT_EQ(image(d).pixels(), pixels);
    // Outside the plot control: the band stays where it was; released
    // outside, it goes and nothing is selected.
    d.OnMouseMove(1, at(d, 80, 80));
    // The dialog's corner lies outside the plot control, where there is no value to read, so the
    // readout becomes empty.
    d.OnMouseMove(1, {0, 0});
    EXPECT_EQ(d.item(CCrossplotDlg::kReadout).text(), "");
    d.OnLButtonUp(0, {0, 0});
    EXPECT_EQ(image(d).pixels(), pixels);
    EXPECT_FALSE(d.selection_present());
    EXPECT_FALSE(d.select_mode());
  });
}

TEST_F(CrossplotDialogTest, ReadoutInvertsTheMapping) {
  run([&](CCrossplotDlg& d) {
    choose(d, CCrossplotDlg::kVertical, "second");
    d.item(CCrossplotDlg::kPlot).user_click();
    // Node 4 holds 4 * 1.5 = 6 and 100 - 4 = 96. The mapping truncates to whole pixels, so reading
    // back can miss by up to one pixel's share of the range.
    const CrossplotPixel p = d.PixelOf(6.0, 96.0);  // node 4
    d.OnMouseMove(0, at(d, p.x, p.y));
    double a = 0, b = 0;
    ASSERT_EQ(std::sscanf(d.item(CCrossplotDlg::kReadout).text().c_str(), "X %lf Y %lf", &a, &b), 2);
    // Within one pixel's worth of values.
    EXPECT_NEAR(a, 6.0, 16.5 / (width(d) - 20));
    EXPECT_NEAR(b, 96.0, 11.0 / (height(d) - 20));
  });
}

TEST_F(CrossplotDialogTest, SelectionBecomesAHighlightedSourcePointDisplay) {
  run([&](CCrossplotDlg& d) {
    choose(d, CCrossplotDlg::kVertical, "second");
    choose(d, CCrossplotDlg::kColour, "second");
    d.item(CCrossplotDlg::kPlot).user_click();
    const std::vector<uint32_t> pixels = image(d).pixels();
    EXPECT_FALSE(d.item(CCrossplotDlg::kExport).enabled());
    d.item(CCrossplotDlg::kSelect).user_click();
    // Dragged from the lower right to the upper left, so the dialog has to put the corners in
    // order before it makes the box.
    drag(d, 100, 120, 30, 20);
    ASSERT_TRUE(d.selection_present());
    double a0, b0, a1, b1;
    CrossplotReadout(d.plot_window(), width(d), height(d), 30, 20, a0, b0);
    CrossplotReadout(d.plot_window(), width(d), height(d), 100, 120, a1, b1);
    EXPECT_DOUBLE_EQ(d.selection_box().x_low, a0);
    EXPECT_DOUBLE_EQ(d.selection_box().x_high, a1);
    EXPECT_DOUBLE_EQ(d.selection_box().y_low, b1);
    EXPECT_DOUBLE_EQ(d.selection_box().y_high, b0);
    EXPECT_TRUE(d.item(CCrossplotDlg::kApply).enabled());
    EXPECT_TRUE(d.item(CCrossplotDlg::kExport).enabled());
    // The rectangle stays on the plot.
    EXPECT_EQ(d.selection_rect(), (ui::Rect{30, 20, 101, 121}));
    EXPECT_EQ(image(d).pixel(60, 20), pixels[size_t(20 * width(d) + 60)] ^ 0x00FFFFFFu);
    EXPECT_EQ(image(d).pixel(30, 70), pixels[size_t(70 * width(d) + 30)] ^ 0x00FFFFFFu);
    ASSERT_EQ(display_count(pts), 1);
    DisplayRecord* sel = d.selection_display();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->kind, kDisplaySourcePoints);
    // While the dialog is open the selection shows as a highlight and is not yet marked visible;
    // OK or Apply turns it into an ordinary visible display.
    EXPECT_EQ(sel->flags & (kDisplayHighlighted | kDisplayHighlightDrawn | kDisplayVisible),
              unsigned(kDisplayHighlighted | kDisplayHighlightDrawn));
    // The display refers to the shader that the dialog's working shader was copied from, not to
    // the working copy.
    EXPECT_EQ(sel->shader, d.working_shader()->copy_of);
    const auto* p = VMdisplay_params<SourcePointParams>(sel);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->crossplot, 1);
    EXPECT_EQ(p->weight_min, p->weight_max);
    EXPECT_EQ(p->shade_field, pts->fields[1]);
    EXPECT_EQ(p->select_field[0], pts->fields[0]);
    EXPECT_EQ(p->select_field[1], pts->fields[1]);
    EXPECT_DOUBLE_EQ(p->select_range[0][0], a0);
    EXPECT_DOUBLE_EQ(p->select_range[0][1], a1);
    EXPECT_DOUBLE_EQ(p->select_range[1][0], b1);
    EXPECT_DOUBLE_EQ(p->select_range[1][1], b0);
    // A repaint keeps the image, the selection and its display.
    d.RedrawWindow();
    EXPECT_TRUE(d.selection_present());
    EXPECT_EQ(d.selection_display(), sel);
    // A second selection replaces the first; zoom drops it.
    d.item(CCrossplotDlg::kSelect).user_click();
    // Entering select mode already removes the old display and its rectangle, before a new drag
    // begins.
    EXPECT_EQ(display_count(pts), 0);
    EXPECT_EQ(image(d).pixels(), pixels);  // the old rectangle erased
    drag(d, 20, 20, 60, 60);
    EXPECT_EQ(display_count(pts), 1);
    d.item(CCrossplotDlg::kZoom).user_click();
    EXPECT_EQ(display_count(pts), 0);
    EXPECT_FALSE(d.selection_present());
    EXPECT_FALSE(d.item(CCrossplotDlg::kExport).enabled());
  });
  EXPECT_EQ(display_count(pts), 0);
}

TEST_F(CrossplotDialogTest, WhatOkApplyAndCancelLeave) {
  struct Row {
    const char* name;
    bool apply;
    int end;  // button
    int displays_after;
  };
  const Row rows[] = {{"cancel", false, ui::kIdCancel, 0},
                      {"ok", false, ui::kIdOk, 1},
                      {"apply then cancel", true, ui::kIdCancel, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string cancel_caption;
    // Installs its own driver and goes through OnCrossplot, so the command's handling of the
    // result is tested together with the dialog.
    ui::set_modal_driver([&](ui::Dialog& dialog) {
      auto& d = static_cast<CCrossplotDlg&>(dialog);
      d.item(CCrossplotDlg::kPlot).user_click();
      d.item(CCrossplotDlg::kSelect).user_click();
      drag(d, 20, 20, 150, 150);
      if (row.apply) {
        d.item(CCrossplotDlg::kApply).user_click();
        // After Apply the dialog no longer holds the display, so the Cancel that follows cannot
        // remove it.
        EXPECT_EQ(d.selection_display(), nullptr);
        EXPECT_TRUE(d.selection_present());  // still exportable
      }
      // Read before the closing click. The button turns from Cancel to Close once something has
      // been applied.
      cancel_caption = d.item(ui::kIdCancel).text();
      d.item(row.end).user_click();
    });
    OnCrossplot();
    // The driver captures this round's row and caption by reference, so it is removed before they
    // go out of scope.
    ui::set_modal_driver(nullptr);
    ASSERT_EQ(display_count(pts), row.displays_after);
    if (row.displays_after) {
      DisplayRecord* kept = pts->displays;
      EXPECT_TRUE(kept->flags & kDisplayVisible);
      EXPECT_FALSE(kept->flags & kDisplayHighlighted);
      // Taken out of the dataset's list before it is freed, so the list keeps no dangling entry
      // and the next row starts from zero displays.
      VMremove_display(kept);
      VMfree_display(kept);
    }
    EXPECT_EQ(cancel_caption, row.apply ? "Close" : "Cancel");
  }
}

TEST_F(CrossplotDialogTest, ExportInsideAndOutsideHoldEveryNodeOnce) {
  const std::string inside = path("inside.xyz"), outside = path("outside.xyz");
  run([&](CCrossplotDlg& d) {
    choose(d, CCrossplotDlg::kVertical, "second");
    d.item(CCrossplotDlg::kPlot).user_click();
    d.item(CCrossplotDlg::kSelect).user_click();
    drag(d, 40, 30, 120, 90);
    answer_file(inside, 0);
    d.item(CCrossplotDlg::kExport).user_click();
    // Checked before the second export adds another request to the same list.
    const ui::FileDialogRequest& request = ui::headless_backend().file_requests.back();
    EXPECT_EQ(request.choices, (std::vector<std::string>{"Inside", "Outside"}));
    EXPECT_EQ(request.choice, 0);
    EXPECT_EQ(request.default_extension, "xyz");
    EXPECT_EQ(request.filter, "Scattered-point files (*.xyz)|*.xyz||");
    EXPECT_TRUE(d.export_inside());
    answer_file(outside, 1);
    d.item(CCrossplotDlg::kExport).user_click();
    EXPECT_FALSE(d.export_inside());
    EXPECT_EQ(ui::headless_backend().file_requests.back().choice, 0);  // offered as last taken
  });
  std::vector<std::string> lines;
  int inside_lines = 0;
  for (const std::string& file : {inside, outside}) {
    const std::string text = contents(file);
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      // Each line must end in a carriage return and line feed, the last one included; a file cut
      // short stops the test here.
      ASSERT_NE(end, std::string::npos);
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
      if (file == inside) ++inside_lines;
    }
  }
  EXPECT_GT(inside_lines, 0);
  EXPECT_LT(inside_lines, kCrossplotDlgNodes);
  // Twelve lines in the two files together, and below the same set as the twelve distinct expected
  // ones: no node is missing, repeated or in both files.
  ASSERT_EQ(lines.size(), size_t(kCrossplotDlgNodes));
  // Positions in working units: the reset units hold 100 storage units per foot.
  std::set<std::string> expected;
  for (int i = 0; i < kCrossplotDlgNodes; ++i) {
    // Node 4 reads 0.040000, 0.010000, -0.040000, 6.000000 and 96.000000, separated by tabs.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%f\t%f\t%f\t%f\t%f", i / 100.0, (i % 3) / 100.0, -i / 100.0,
                  CrossplotDlgFirst(i), CrossplotDlgSecond(i));
    expected.insert(buf);
  }
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

TEST_F(CrossplotDialogTest, FailedExportIsShownAndLeavesTheOldFile) {
  const std::string file = path("kept.xyz");
  {
    // The inner block closes the stream, so the text is on disk before the dialog opens.
    std::ofstream old(file, std::ios::binary);
    old << "old";
  }
  run([&](CCrossplotDlg& d) {
    d.item(CCrossplotDlg::kPlot).user_click();
    d.item(CCrossplotDlg::kSelect).user_click();
    drag(d, 40, 30, 120, 90);
    // The folder does not exist, so the file cannot be opened. The export must report this with
    // the path and must not create the folder.
    answer_file(path("missing/sel.xyz"));
    d.item(CCrossplotDlg::kExport).user_click();
    ui::headless_backend().file_responder = nullptr;  // cancelled: nothing written
    d.item(CCrossplotDlg::kExport).user_click();
  });
  // One box for two export clicks: the failed write is reported, while the cancelled file dialog
  // stays silent.
  ASSERT_EQ(quandor::hooks::headless().boxes.size(), 1u);
  EXPECT_NE(quandor::hooks::headless().boxes[0].text.find("missing/sel.xyz"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_EQ(contents(file), "old");
}

TEST_F(CrossplotDialogTest, CommandWithoutWorkspaceSaysSo) {
  int code = 0;
  VMset_workspace(nullptr, &code);
  bool opened = false;
  // Sets the flag if any dialog opens; the command must stop before that and leave its message in
  // the status line.
  ui::set_modal_driver([&](ui::Dialog&) { opened = true; });
  OnCrossplot();
  EXPECT_FALSE(opened);
  ASSERT_FALSE(quandor::hooks::headless().status_history.empty());
  EXPECT_EQ(quandor::hooks::headless().status_history.back(), "There is no workspace.");
}
