// The axis-order dialog driven headless through its controls.
#include <gtest/gtest.h>

#include "analysis/ops/axis_order.h"
#include "analysis/ui/axis_order_dialog.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"

namespace ui = quandor::ui;

namespace {

// Opens the axis-order dialog without a window and works its controls from a callback, then checks
// the grid and field it leaves behind. SetUp loads the dialog and string resources that the dialog
// is built from; run() installs the callback and DoModal calls it with the live dialog. Changes
// reach the model when a row is clicked, so the tests compare the grid both inside and after the
// dialog.
class AxisOrderDialogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // A registry root already set in the environment is kept; otherwise one below the build
    // directory is used.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/axis-order-manual", 1);
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"/lang/0409/dialogs_dataset_ops.qrs", "/lang/0409/strings.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + f, *bundle, error)) << error;
    quandor::res::set_current(std::move(bundle));
  }
  void TearDown() override {
    // The driver is removed first, so that no callback of this test can run once the resources are
    // gone.
    ui::set_modal_driver(nullptr);
    quandor::res::set_current(nullptr);
    ModelTest::TearDown();
  }
  static int run(std::function<void(CAxisOrderDlg&)> act) {
    // The cast holds because the dialog opened here is a CAxisOrderDlg. The callback is copied
    // into the driver, which stays installed until the next run or TearDown.
    ui::set_modal_driver([act](ui::Dialog& d) { act(static_cast<CAxisOrderDlg&>(d)); });
    CAxisOrderDlg dialog;
    return dialog.DoModal();
  }
};

TEST_F(AxisOrderDialogTest, WholeGridAndValueRowsTransposeAndCancelKeepsThem) {
  make_workspace();
  StructuredGrid* g = make_grid(4, 3, 2, nullptr, kIndexIJK);
  Dataset* ds = make_grid_dataset("grid", g, 1);
  Field* f = ds->fields[0];
  // Each value is its node's number, so any move of the values can be seen.
  for (int n = 0; n < 24; ++n) f->set_value(f, n, n);
  run([&](CAxisOrderDlg& d) {
    EXPECT_EQ(d.grid(), g);
    EXPECT_EQ(d.field(), f);
    EXPECT_TRUE(d.IsDlgButtonChecked(CAxisOrderDlg::kObjectGrid));
    for (int r = 0; r < 6; ++r) EXPECT_TRUE(d.item(CAxisOrderDlg::kGeometryRows[r]).enabled()) << r;
    // The reverse controls are closed for the whole grid and open once a single coordinate array
    // is chosen.
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(d.item(CAxisOrderDlg::kGeometryReverse[k]).enabled());
    d.item(CAxisOrderDlg::kGeometryRows[1]).user_click();
    d.item(CAxisOrderDlg::kValueRows[1]).user_click();
    EXPECT_TRUE(d.IsDlgButtonChecked(CAxisOrderDlg::kValueRows[1]));
    d.item(CAxisOrderDlg::kObjectX).user_click();  // a three-letter array: every control
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(d.item(CAxisOrderDlg::kGeometryReverse[k]).enabled());
    d.item(ui::kIdCancel).user_click();
  });
  // Row 1 swaps the first two axes, turning 4 x 3 into 3 x 4. The row was applied on the click,
  // and Cancel does not take it back.
  EXPECT_EQ(g->dims[0], 3u);
  EXPECT_EQ(g->dims[1], 4u);
  // One step along the first axis is now a step along the old second axis, which was 4 nodes long
  // in storage.
  EXPECT_EQ(f->get_value(f, 1), 4.0);  // node (0, 1, 0) holds what (1, 0, 0) held
  // Back to row 0 through the dialog restores everything.
  run([&](CAxisOrderDlg& d) {
    // This is a new dialog object, so the checked row comes from the grid's present order and not
    // from the earlier dialog.
    EXPECT_TRUE(d.IsDlgButtonChecked(CAxisOrderDlg::kGeometryRows[1]));
    d.item(CAxisOrderDlg::kValueRows[0]).user_click();
    d.item(CAxisOrderDlg::kGeometryRows[0]).user_click();
    d.item(ui::kIdOk).user_click();
  });
  EXPECT_EQ(g->dims[0], 4u);
  for (int n = 0; n < 24; ++n) EXPECT_EQ(f->get_value(f, n), n);
}

TEST_F(AxisOrderDialogTest, ADatasetWithoutAStructuredGridDisablesBothSides) {
  make_workspace();
  make_grid_dataset("grid", make_grid(3, 3, 3), 1);
  PointGrid* pg = nullptr;
  const float box[6] = {0, 1, 0, 1, 0, 1};
  ASSERT_EQ(VMcreate_point_grid(&pg, box, 3), kStatusSuccess);
  Dataset* pts = nullptr;
  // Made after the grid dataset, the points become the current dataset, and the dialog opens on
  // them. Selecting entry 0 returns to the grid.
  ASSERT_EQ(VMcreate_dataset(&pts, "points", nullptr, kGridPoints, pg, 0, 0), kStatusSuccess);
  run([&](CAxisOrderDlg& d) {
    EXPECT_EQ(d.grid(), nullptr);
    EXPECT_FALSE(d.item(CAxisOrderDlg::kObjectGrid).enabled());
    EXPECT_FALSE(d.item(CAxisOrderDlg::kGeometryRows[0]).enabled());
    EXPECT_FALSE(d.item(CAxisOrderDlg::kValueRows[1]).enabled());
    EXPECT_FALSE(d.item(CAxisOrderDlg::kValueReverse[0]).enabled());
    d.item(CAxisOrderDlg::kDataset).user_select(0);
    EXPECT_NE(d.grid(), nullptr);
    EXPECT_TRUE(d.item(CAxisOrderDlg::kValueRows[1]).enabled());
    d.item(ui::kIdCancel).user_click();
  });
}

}  // namespace

TEST_F(AxisOrderDialogTest, TheGeometryObjectHandlerSelectsAndShowsTheObject) {
  make_workspace();
  make_grid_dataset("grid", make_grid(4, 3, 2, nullptr, kIndexIJK), 1);
  run([&](CAxisOrderDlg& d) {
    EXPECT_EQ(d.object(), kAxisObjectGrid);
    // Calls the handler directly instead of clicking, so it must update the selection and the
    // enabled controls by itself.
    d.OnGeometryObject(kAxisObjectX);
    EXPECT_EQ(d.object(), kAxisObjectX);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(d.item(CAxisOrderDlg::kGeometryReverse[k]).enabled()) << k;
    d.item(ui::kIdCancel).user_click();
  });
}
