// The histogram dialog driven headless through its controls: counts,
// statistics, the bars as the frame's recorded picture (a frame and a fill
// per bar, the bar under the pointer framed in white), the range and bin
// edits, the text report and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "analysis/inspect/histogram.h"
#include "analysis/ui/histogram_dlg.h"
#include "platform/hooks/hooks.h"
#include "shading/shader.h"
#include "tests/analysis/ui/inspect_dialog_fixture.h"
#include "tests/support/fail_loop.h"

namespace ui = quandor::ui;
using inspect_dialog_test::InspectDialogTest;

namespace {

class HistogramDialogTest : public InspectDialogTest {
 protected:
  // A structured dataset "four" of 4 x 1 x 1 nodes whose field "x" holds
  // 0, 1, 2, 3, and "ramp": 5 x 4 x 3 nodes, field "depth" = z and the
  // constant "flat" = 2.
  void SetUp() override {
    InspectDialogTest::SetUp();
    four = make_grid_dataset("four", make_grid(4, 1, 1), 1);
    for (int i = 0; i < 4; ++i) four->fields[0]->set_value(four->fields[0], std::size_t(i), i);
    name_field(four->fields[0], "x");
    const float box[6] = {0, 4, 0, 3, 0, 2};
    ramp = make_grid_dataset("ramp", make_grid(5, 4, 3, box), 2);
    VMfill_field_from_function(static_cast<StructuredGrid*>(ramp->grid), ramp->fields[0],
                               [](double, double, double z) { return z; });
    name_field(ramp->fields[0], "depth");
    VMfill_field_from_function(static_cast<StructuredGrid*>(ramp->grid), ramp->fields[1],
                               [](double, double, double) { return 2.0; });
    name_field(ramp->fields[1], "flat");
    ramp->current_field = ramp->fields[0];
    four->current_field = four->fields[0];
    VMset_current_dataset(four, nullptr);
  }
  static int run(std::function<void(CHistogramDlg&)> act) {
    ui::set_modal_driver([act](ui::Dialog& d) { act(static_cast<CHistogramDlg&>(d)); });
    CHistogramDlg dialog;
    return dialog.DoModal();
  }
  static void compute_with_bins(CHistogramDlg& d, int bins) {
    d.item(CHistogramDlg::kBins).user_type(std::to_string(bins));
    d.item(CHistogramDlg::kCompute).user_click();
  }
  // The pixel of bar i's middle in dialog coordinates.
  static ui::Point bar_middle(CHistogramDlg& d, int i) {
    const ui::Rect& f = d.item(CHistogramDlg::kFrame).rect();
    const HistogramBar& b = d.bars()[std::size_t(i)];
    return {f.left + (b.left + b.right) / 2, f.top + b.bottom - 1};
  }
  static int white_frames(const CHistogramDlg& d) {
    int n = 0;
    for (const ui::PaintRect& r : d.GetDlgItem(CHistogramDlg::kFrame)->picture())
      if (r.colour == CHistogramDlg::kFrameWhite) ++n;
    return n;
  }

  Dataset* four = nullptr;
  Dataset* ramp = nullptr;
};

}  // namespace

TEST_F(HistogramDialogTest, OpensOnTheCurrentDatasetWithItsRange) {
  run([&](CHistogramDlg& d) {
    EXPECT_EQ(d.dataset(), four);
    EXPECT_EQ(d.field(), four->fields[0]);
    EXPECT_EQ(d.item(CHistogramDlg::kDataset).text(), "four");
    EXPECT_EQ(d.item(CHistogramDlg::kAttribute).text(), "x");
    EXPECT_EQ(d.item(CHistogramDlg::kBins).text(), "50");
    EXPECT_DOUBLE_EQ(d.m_rangeMinimum, 0.0);
    EXPECT_DOUBLE_EQ(d.m_rangeMaximum, 3.0);
    EXPECT_DOUBLE_EQ(d.m_dataMaximum, 3.0);
    EXPECT_FALSE(d.item(CHistogramDlg::kSaveText).enabled());
    EXPECT_FALSE(d.drawn());
    EXPECT_TRUE(d.item(CHistogramDlg::kFrame).picture().empty());
  });
}

TEST_F(HistogramDialogTest, FourValuesInThreeBinsAndTheirStatistics) {
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 3);
    ASSERT_TRUE(d.drawn());
    EXPECT_EQ(d.result().counts, (std::vector<long long>{1, 1, 1}));  // 3, the maximum, is not counted
    EXPECT_DOUBLE_EQ(d.m_mean, 1.5);
    EXPECT_DOUBLE_EQ(d.m_median, 1.5);  // even count: the two middle values
    EXPECT_NEAR(d.m_variance, 5.0 / 3.0, 1e-12);
    EXPECT_NEAR(d.m_stdDev, std::sqrt(5.0 / 3.0), 1e-12);
    EXPECT_EQ(d.item(CHistogramDlg::kMedian).text(), "1.5");
    EXPECT_TRUE(d.item(CHistogramDlg::kSaveText).enabled());
    EXPECT_EQ(d.item(CHistogramDlg::kAxisMinimum).text(), "0");
    EXPECT_EQ(d.item(CHistogramDlg::kAxisMaximum).text(), "3");
    EXPECT_EQ(d.item(CHistogramDlg::kFrequencyBottom).text(), "0");
    EXPECT_EQ(d.item(CHistogramDlg::kFrequencyTop).text(), "1");
  });
}

TEST_F(HistogramDialogTest, BarsAreAFrameAndAFillEach) {
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 3);
    const ui::Control& frame = d.item(CHistogramDlg::kFrame);
    const int w = frame.rect().width(), h = frame.rect().height();
    const auto& picture = frame.picture();
    ASSERT_EQ(picture.size(), 6u);
    Shader* active = nullptr;
    GetActiveShader(&active);
    for (int i = 0; i < 3; ++i) {
      // Closed form: bar i from the previous right edge less one to
      // (i + 1) x w / 3, full height for the largest count.
      const int left = i == 0 ? 1 : (i * w / 3) - 1, right = (i + 1) * w / 3;
      const ui::PaintRect& outline = picture[std::size_t(2 * i)];
      EXPECT_EQ(outline.rect, (ui::Rect{left, h - (h - 1), right, h})) << i;
      EXPECT_EQ(outline.colour, CHistogramDlg::kFrameBlack);
      const ui::PaintRect& fill = picture[std::size_t(2 * i + 1)];
      EXPECT_EQ(fill.rect, (ui::Rect{left + 1, 2, right - 1, h - 1})) << i;
      float rgb[3];
      ShaderColorOfValue(active, float(0.5 + i), rgb);
      const int32_t word = int32_t(rgb[0] * 255) | (int32_t(rgb[1] * 255) << 8) | (int32_t(rgb[2] * 255) << 16);
      EXPECT_EQ(fill.colour, word) << i;
    }
  });
}

TEST_F(HistogramDialogTest, OnlyTheBarUnderThePointerIsFramedWhite) {
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 3);
    d.OnMouseMove(0, bar_middle(d, 1));
    EXPECT_EQ(d.highlighted(), 1);
    EXPECT_EQ(white_frames(d), 1);
    EXPECT_EQ(d.item(CHistogramDlg::kFrame).picture()[2].colour, CHistogramDlg::kFrameWhite);
    EXPECT_EQ(d.item(CHistogramDlg::kReadout).text(), "Min 1 Max 2 Frequency 1");
    // Out of the frame, then onto another bar: only that one.
    d.OnMouseMove(0, {0, 0});
    EXPECT_EQ(d.highlighted(), -1);
    EXPECT_EQ(white_frames(d), 0);
    EXPECT_EQ(d.item(CHistogramDlg::kReadout).text(), "");
    d.OnMouseMove(0, bar_middle(d, 2));
    EXPECT_EQ(d.highlighted(), 2);
    EXPECT_EQ(white_frames(d), 1);
    EXPECT_EQ(d.item(CHistogramDlg::kFrame).picture()[4].colour, CHistogramDlg::kFrameWhite);
  });
}

TEST_F(HistogramDialogTest, VoidAndNonFiniteValuesAreLeftOutAlike) {
  // 0, 1, 2, 3 with 3 the void value and 2 made NaN: the statistics and the
  // bars are those of 0 and 1.
  Field* f = four->fields[0];
  f->flags |= kFieldVoid;
  f->void_value = 3.0;
  f->set_value(f, 2, std::nan(""));
  run([&](CHistogramDlg& d) {
    // The data range leaves them out too.
    EXPECT_DOUBLE_EQ(d.m_dataMinimum, 0.0);
    EXPECT_DOUBLE_EQ(d.m_dataMaximum, 1.0);
    d.m_rangeMinimum = 0.0;
    d.m_rangeMaximum = 4.0;
    d.UpdateData(false);
    compute_with_bins(d, 4);
    ASSERT_TRUE(d.drawn());
    EXPECT_EQ(d.result().counts, (std::vector<long long>{1, 1, 0, 0}));
    EXPECT_EQ(d.result().stats.n, 2);
    EXPECT_DOUBLE_EQ(d.m_mean, 0.5);
    EXPECT_DOUBLE_EQ(d.m_median, 0.5);
    EXPECT_DOUBLE_EQ(d.m_variance, 0.5);
    EXPECT_DOUBLE_EQ(d.m_stdDev, std::sqrt(0.5));
  });
}

TEST_F(HistogramDialogTest, StatisticsShowFromTheirFirstDigitInTheReportsFormat) {
  // Values whose statistics have long expansions: each field shows "%1.6G"
  // of the full value, which reads back within that format's precision.
  Field* f = four->fields[0];
  const double v[4] = {0.0721228569746017, 0.1302, 0.0977, 0.171};
  for (int i = 0; i < 4; ++i) f->set_value(f, std::size_t(i), v[i]);
  VMupdate_field_range(f);
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 4);
    ASSERT_TRUE(d.drawn());
    const struct {
      int id;
      double value;
    } shown[] = {{CHistogramDlg::kDataMinimum, d.m_dataMinimum}, {CHistogramDlg::kDataMaximum, d.m_dataMaximum},
                 {CHistogramDlg::kMean, d.m_mean},               {CHistogramDlg::kMedian, d.m_median},
                 {CHistogramDlg::kStdDev, d.m_stdDev},           {CHistogramDlg::kVariance, d.m_variance}};
    for (const auto& s : shown) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%1.6G", s.value);
      EXPECT_EQ(d.item(s.id).text(), expected) << s.id;
      EXPECT_LE(d.item(s.id).text().size(), 12u) << s.id;
      EXPECT_NEAR(std::strtod(d.item(s.id).text().c_str(), nullptr), s.value, 5e-6 * std::fabs(s.value)) << s.id;
    }
    EXPECT_NEAR(d.m_dataMinimum, 0.0721228569746017, 1e-9);  // the member keeps its full value
    // A second read of the controls leaves the statistics as computed.
    const double variance = d.m_variance;
    d.UpdateData(true);
    EXPECT_EQ(d.m_variance, variance);
  });
}

// A multiplier of 1e300 makes the values 0, 1e300, 2e300, 3e300: the
// variance (5/3 x 10^600) is beyond the double range and shows as that
// number, the standard deviation as the double it is.
TEST_F(HistogramDialogTest, AVarianceBeyondTheDoubleRangeShowsAsItsNumber) {
  Field* f = four->fields[0];
  f->flags |= kFieldMult;
  f->multiplier = 1e300;
  VMbind_field_accessors(f);
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 3);
    ASSERT_TRUE(d.drawn());
    EXPECT_EQ(d.item(CHistogramDlg::kMean).text(), "1.5E+300");
    EXPECT_EQ(d.item(CHistogramDlg::kStdDev).text(), "1.29099E+300");
    EXPECT_EQ(d.item(CHistogramDlg::kVariance).text(), "1.66667E+600");
    EXPECT_NEAR(d.m_stdDev / 1e300, std::sqrt(5.0 / 3.0), 1e-12);
    // Another dataset clears the statistics, the spread's texts too.
    d.item(CHistogramDlg::kDataset).user_select(d.item(CHistogramDlg::kDataset).find_string_exact(-1, "ramp"));
    EXPECT_EQ(d.item(CHistogramDlg::kVariance).text(), "0");
  });
}

TEST_F(HistogramDialogTest, ConstantFieldHasNoSpread) {
  VMset_current_dataset(ramp, nullptr);
  ramp->current_field = ramp->fields[1];
  run([&](CHistogramDlg& d) {
    EXPECT_EQ(d.item(CHistogramDlg::kAttribute).text(), "flat");
    d.item(CHistogramDlg::kCompute).user_click();
    ASSERT_TRUE(d.drawn());  // a range narrower than 1e-7: every value in bin 0
    EXPECT_EQ(d.result().counts[0], 60);
    EXPECT_EQ(d.m_variance, 0.0);
    EXPECT_EQ(d.m_stdDev, 0.0);
    EXPECT_DOUBLE_EQ(d.m_median, 2.0);
  });
}

TEST_F(HistogramDialogTest, RangeEditsKeepMinimumBelowMaximum) {
  auto& boxes = quandor::hooks::headless().boxes;
  run([&](CHistogramDlg& d) {
    ui::Control& low = d.item(CHistogramDlg::kRangeMinimum);
    ui::Control& high = d.item(CHistogramDlg::kRangeMaximum);
    // Text that is not a number keeps the old value, with the standard message.
    high.user_focus();
    high.user_type("abc");
    low.user_focus();
    EXPECT_DOUBLE_EQ(d.m_rangeMaximum, 3.0);
    EXPECT_EQ(high.text(), "3");
    ASSERT_EQ(boxes.size(), 1u);
    boxes.clear();
    EXPECT_EQ(d.focus(), &high);  // back for a correction
    // The minimum may equal the maximum ...
    low.user_focus();
    low.user_type("3");
    high.user_focus();
    EXPECT_DOUBLE_EQ(d.m_rangeMinimum, 3.0);
    EXPECT_TRUE(boxes.empty());
    low.user_focus();
    low.user_type("0");
    high.user_focus();
    // ... but the maximum must exceed the minimum.
    high.user_type("0");
    low.user_focus();
    EXPECT_DOUBLE_EQ(d.m_rangeMaximum, 3.0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Enter a value greater than the minimum value");
    EXPECT_EQ(d.focus(), &high);
    boxes.clear();
    high.user_type("2");
    low.user_focus();
    EXPECT_DOUBLE_EQ(d.m_rangeMaximum, 2.0);
    low.user_type("5");
    high.user_focus();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Enter a value less than the maximum value");
    EXPECT_DOUBLE_EQ(d.m_rangeMinimum, 0.0);
  });
}

// The range bounds show as the statistics do ("%1.6G"), not as a float
// printed in full; a bound whose text is left as shown keeps its exact
// value, so the smallest value is still counted and the largest, the
// range maximum, is not.
TEST_F(HistogramDialogTest, RangeBoundsShowSixDigitsAndKeepTheirValue) {
  Field* x = four->fields[0];
  const float values[4] = {0.1f, 1.0f, 2.0f, 86.60254f};
  for (int i = 0; i < 4; ++i) x->set_value(x, std::size_t(i), values[i]);
  VMupdate_field_range(x);
  run([&](CHistogramDlg& d) {
    ui::Control& low = d.item(CHistogramDlg::kRangeMinimum);
    ui::Control& high = d.item(CHistogramDlg::kRangeMaximum);
    EXPECT_EQ(high.text(), "86.6025");
    EXPECT_EQ(low.text(), "0.1");
    EXPECT_EQ(high.text(), d.item(CHistogramDlg::kDataMaximum).text());
    // Through both edits unchanged, then a computation that reads them.
    low.user_focus();
    high.user_focus();
    d.item(CHistogramDlg::kBins).user_focus();
    EXPECT_EQ(d.m_rangeMinimum, double(0.1f));
    EXPECT_EQ(d.m_rangeMaximum, double(86.60254f));
    compute_with_bins(d, 2);
    ASSERT_TRUE(d.drawn());
    EXPECT_EQ(d.result().counts, (std::vector<long long>{3, 0}));
    EXPECT_EQ(d.m_rangeMinimum, double(0.1f));
    // A typed bound is the number typed.
    high.user_focus();
    high.user_type("50");
    low.user_focus();
    EXPECT_EQ(d.m_rangeMaximum, 50.0);
  });
}

TEST_F(HistogramDialogTest, ABinCountOutsideOneToHundredKeepsTheOld) {
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 3);
    ASSERT_TRUE(d.drawn());
    ui::Control& bins = d.item(CHistogramDlg::kBins);
    bins.user_focus();
    bins.user_type("0");
    d.item(CHistogramDlg::kRangeMinimum).user_focus();
    EXPECT_EQ(d.m_bins, 3);
    EXPECT_EQ(bins.text(), "3");
    EXPECT_TRUE(d.drawn());  // nothing changed
    bins.user_focus();
    bins.user_type("4");
    d.item(CHistogramDlg::kRangeMinimum).user_focus();
    EXPECT_EQ(d.m_bins, 4);
    EXPECT_FALSE(d.drawn());  // cleared: the bars are stale
    EXPECT_FALSE(d.item(CHistogramDlg::kSaveText).enabled());
    EXPECT_TRUE(d.item(CHistogramDlg::kFrame).picture().empty());
  });
}

TEST_F(HistogramDialogTest, AValueArrayBeyondTheMemoryBudgetIsRefused) {
  setenv("QUANDOR_MEMORY_BUDGET", "16", 1);
  auto& boxes = quandor::hooks::headless().boxes;
  run([&](CHistogramDlg& d) {
    d.item(CHistogramDlg::kCompute).user_click();
    EXPECT_FALSE(d.drawn());
    EXPECT_FALSE(d.item(CHistogramDlg::kSaveText).enabled());
  });
  unsetenv("QUANDOR_MEMORY_BUDGET");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "There is not enough memory to complete the operation.");
}

TEST_F(HistogramDialogTest, DatasetAndAttributeChangesClearTheBars) {
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 3);
    ui::Control& datasets = d.item(CHistogramDlg::kDataset);
    datasets.user_select(datasets.find_string_exact(-1, "ramp"));
    EXPECT_EQ(d.dataset(), ramp);
    Dataset* current = nullptr;
    VMget_current_dataset(&current, nullptr);
    EXPECT_EQ(current, ramp);
    EXPECT_FALSE(d.drawn());
    EXPECT_EQ(d.item(CHistogramDlg::kAttribute).text(), "depth");
    EXPECT_DOUBLE_EQ(d.m_rangeMaximum, 2.0);
    EXPECT_EQ(d.m_mean, 0.0);
    d.item(CHistogramDlg::kCompute).user_click();
    EXPECT_TRUE(d.drawn());
    ui::Control& fields = d.item(CHistogramDlg::kAttribute);
    fields.user_select(fields.find_string_exact(-1, "flat"));
    EXPECT_EQ(d.field(), ramp->fields[1]);
    EXPECT_EQ(ramp->current_field, ramp->fields[1]);
    EXPECT_FALSE(d.drawn());
    EXPECT_EQ(d.m_mean, 0.0);  // statistics zeroed
    EXPECT_DOUBLE_EQ(d.m_rangeMinimum, 2.0);
  });
}

TEST_F(HistogramDialogTest, OkStaysOpenCancelCloses) {
  bool open_after_ok = false;
  const int result = run([&](CHistogramDlg& d) {
    d.press_key(ui::Key::Enter);
    open_after_ok = d.is_open();
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_TRUE(open_after_ok);
  EXPECT_EQ(result, ui::kIdCancel);
}

TEST_F(HistogramDialogTest, TextReportIsWrittenAndAFailureLeavesNothing) {
  const std::string file = path("report.txt");
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 3);
    answer_file(file);
    d.item(CHistogramDlg::kSaveText).user_click();
    const auto& request = ui::headless_backend().file_requests.back();
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.default_extension, "txt");
    EXPECT_EQ(request.filter, "Text files (*.txt)|*.txt||");
    HistogramReportInput in{"four", "x", 0.0, 3.0};
    EXPECT_EQ(contents(file), HistogramReportText(in, d.result()));
    EXPECT_EQ(contents(file).rfind("Dataset: four\r\nAttribute: x\r\n", 0), 0u);
    // A folder that does not exist: shown, nothing written, the old file kept.
    quandor::hooks::headless().boxes.clear();
    answer_file(path("missing/report.txt"));
    d.item(CHistogramDlg::kSaveText).user_click();
    ASSERT_EQ(quandor::hooks::headless().boxes.size(), 1u);
    EXPECT_NE(quandor::hooks::headless().boxes[0].text.find("missing/report.txt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
  });
}

TEST_F(HistogramDialogTest, CommandWithoutWorkspaceSaysSo) {
  int code = 0;
  VMset_workspace(nullptr, &code);
  bool opened = false;
  ui::set_modal_driver([&](ui::Dialog&) { opened = true; });
  OnHistogram();
  EXPECT_FALSE(opened);
  ASSERT_FALSE(quandor::hooks::headless().status_history.empty());
  EXPECT_EQ(quandor::hooks::headless().status_history.back(), "There is no workspace.");
}

TEST_F(HistogramDialogTest, FailureLoopOverTheSavedReport) {
  const std::string file = path("looped.txt");
  auto& boxes = quandor::hooks::headless().boxes;
  run([&](CHistogramDlg& d) {
    compute_with_bins(d, 3);
    const std::string expected = HistogramReportText({"four", "x", 0.0, 3.0}, d.result());
    answer_file(file);
    for (const auto& plan : {failtest::io_bytes(quandor::sys::fail::kWrite, 53),
                             failtest::nth_io_call(quandor::sys::fail::kWrite)}) {
      { std::ofstream(file, std::ios::binary | std::ios::trunc) << "old"; }
      failtest::fail_each(
          "histogram dialog report", plan,
          [&] {
            boxes.clear();
            d.item(CHistogramDlg::kSaveText).user_click();
            return boxes.empty();  // a failure is shown
          },
          [&](long long, bool, bool ok) {
            EXPECT_EQ(contents(file), ok ? expected : std::string("old"));
            std::size_t files = 0;
            for (const auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++files;
            EXPECT_EQ(files, 1u) << "a partial file was left beside the report";
            if (ok) std::ofstream(file, std::ios::binary | std::ios::trunc) << "old";
          });
    }
  });
}
