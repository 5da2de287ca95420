// The resample, axis-order and extract dialogs and the move, rotate and scale tools open as real windows, draw
// their controls, act through their buttons and close.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <memory>
#include <set>

#include "analysis/ops/resample.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "analysis/ui/axis_order_dialog.h"
#include "analysis/ui/extract_dialog.h"
#include "analysis/ui/move_dataset_dlg.h"
#include "analysis/ui/resample_dialog.h"
#include "analysis/ui/rotate_dataset_dlg.h"
#include "analysis/ui/scale_dataset_dlg.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

// Runs the dataset dialogs on the Qt backend in one long pass, where each step works on what the
// one before it left. The modal dialogs are served by a single driver callback that tells them
// apart by template id, while the move, rotate and scale tools are created modeless and clicked
// from the test body. The current dataset is the thread: resampling makes "finer", axis order
// marks it, extraction cuts "cut" from it, and the three tools then change the matrix of "cut" in
// turn.
TEST(DatasetOpsDialogsGui, OpenForRealAndAct) {
  quandor::test::application();
  qtb::install_qt_backend();
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const char* name : {"dialogs_dataset_ops.qrs", "dialogs_display.qrs", "dialogs_view_tools.qrs", "strings.qrs",
                           "units_ascii.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                error))
        << error;
  quandor::res::set_current(std::move(bundle));
  Workspace* ws = nullptr;
  VMcreate_workspace(&ws, "w");
  VMset_workspace(ws, nullptr);
  const unsigned dims[3] = {6, 5, 4};
  const int methods[3] = {0, 0, 0};
  const float box[6] = {0, 1, 0, 1, 0, 1};
  StructuredGrid* g = nullptr;
  ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMcreate_dataset(&ds, "grid", "", kGridStructured, g, 10, 0), kStatusSuccess);
  Field* f = nullptr;
  ASSERT_EQ(VMcreate_field(&f, g, 0, kNumberFloat32, 1, g->node_count), kStatusSuccess);
  VMset_field_name(f, "value");
  // The field is hung on the dataset by hand in slot 0, which is why the coordinate fields are
  // added from slot 1.
  ds->fields[0] = f;
  ds->current_field = f;
  VMadd_coordinate_fields_at(ds, 1);
  // The resample settings live outside the dialog object, so values left by an earlier run would
  // otherwise show up when the dialog opens.
  ResampleState().reset();

  auto previous = ui::set_modal_driver([&](ui::Dialog& d) {
    // This branch has to return by itself: the block dialog opens from inside the extract branch
    // below, so the driver is entered a second time before its first call has ended.
    if (d.template_id() == CDisplayBlockDlg::IDD) {  // nested in the extract dialog
      d.item(1309).user_scroll(ui::kSbThumbTrack, 2);  // k from 2
      d.item(ui::kIdOk).user_click();
      return;
    }
    QWidget* w = qtb::widget_of(d);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // Every second pixel in both directions is sampled. A window that painted only its background
    // would give very few colours, so more than three shows that controls were drawn.
    std::set<QRgb> colours;
    const QImage image = w->grab().toImage();
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 3u);
    if (d.template_id() == CAxisOrderDlg::IDD) {
      // A uniform grid (DELTA arrays) allows only row 0 of the whole grid.
      EXPECT_TRUE(d.item(CAxisOrderDlg::kGeometryRows[0]).enabled());
      EXPECT_FALSE(d.item(CAxisOrderDlg::kGeometryRows[1]).enabled());
      d.item(CAxisOrderDlg::kValueReverse[0]).user_click();
      d.item(ui::kIdCancel).user_click();
      return;
    }
    if (d.template_id() == CExtractBlockDlg::IDD) {
      // The click comes back only after the nested block dialog has closed, so the k range is set
      // before the name is typed and OK is pressed.
      d.item(CExtractBlockDlg::kBlock).user_click();
      d.item(CExtractBlockDlg::kName).user_type("cut");
      d.item(ui::kIdOk).user_click();
      return;
    }
    // Whatever template was not handled above is taken for the resample dialog; a further modal
    // dialog in this test needs its own branch before this point.
    d.item(CResampleDlg::kModeInsert).user_click();
    d.item(CResampleDlg::kName).user_type("finer");
    d.item(CResampleDlg::kBuild).user_click();
  });
  CResampleDlg dialog;
  EXPECT_EQ(dialog.DoModal(), ui::kIdOk);
  EXPECT_EQ(ws->ndatasets, 2);  // factor 0 inserts nothing: the same counts under a new name
  EXPECT_STREQ(ws->current->name, "finer");
  CAxisOrderDlg order;
  EXPECT_EQ(order.DoModal(), ui::kIdCancel);
  EXPECT_EQ(ws->current->fields[0]->orientation, 1u << 3);  // the reversal stays after Cancel
  // Kept because the extraction makes its result current, while the leftover preview has to be
  // looked for on the source.
  Dataset* finer = ws->current;
  CExtractBlockDlg extract;
  EXPECT_EQ(extract.DoModal(), ui::kIdOk);
  ASSERT_EQ(ws->ndatasets, 3);
  EXPECT_STREQ(ws->current->name, "cut");
  EXPECT_EQ(static_cast<const StructuredGrid*>(ws->current->grid)->dims[0], 4u);  // k 2..5 of 6
  EXPECT_EQ(finer->displays, nullptr);  // the preview is gone
  // The move tool: a modeless window on the current dataset.
  Dataset* cut = ws->current;
  auto* move = new CMoveDatasetDlg(nullptr);
  ASSERT_TRUE(move->Create());
  QWidget* mw = qtb::widget_of(*move);
  ASSERT_NE(mw, nullptr);
  EXPECT_TRUE(mw->isVisible());
  EXPECT_EQ(cut->displays, move->preview());
  move->item(CMoveDatasetDlg::kDx).user_type("1");
  move->item(CMoveDatasetDlg::kApply).user_click();
  EXPECT_FLOAT_EQ(cut->grid->matrix[3], 100.0f);  // 1 ft of 100 storage units
  EXPECT_EQ(move->GetDlgItemText(ui::kIdCancel), "Close");
  move->item(ui::kIdOk).user_click();  // nothing new to apply
  // Applying the step a second time would give 200 here.
  EXPECT_FLOAT_EQ(cut->grid->matrix[3], 100.0f);
  EXPECT_EQ(cut->displays, nullptr);
  // The rotate and scale tools: windows drawn, a typed step applied.
  auto* rotate = new CRotateDatasetDlg(nullptr);
  ASSERT_TRUE(rotate->Create());
  ASSERT_NE(qtb::widget_of(*rotate), nullptr);
  EXPECT_TRUE(qtb::widget_of(*rotate)->isVisible());
  EXPECT_GT(qtb::widget_of(*rotate)->grab().toImage().width(), 100);
  rotate->item(CRotateDatasetDlg::kAxisZ).user_click();
  rotate->item(CRotateDatasetDlg::kAngleZ).user_type("90");
  rotate->item(CRotateDatasetDlg::kApply).user_click();
  // The matrix is stored by rows with the translation in entries 3, 7 and 11, so entry 1 is row 0,
  // column 1: -sin 90 = -1 for a turn about z.
  EXPECT_NEAR(cut->grid->matrix[1], -1.0f, 1e-6);
  rotate->item(CRotateDatasetDlg::kUndo).user_click();
  EXPECT_NEAR(cut->grid->matrix[1], 0.0f, 1e-6);
  rotate->item(ui::kIdCancel).user_click();
  auto* scale = new CScaleDatasetDlg(nullptr);
  ASSERT_TRUE(scale->Create());
  ASSERT_NE(qtb::widget_of(*scale), nullptr);
  EXPECT_TRUE(qtb::widget_of(*scale)->isVisible());
  scale->item(CScaleDatasetDlg::kZ).user_type("200");
  scale->item(ui::kIdOk).user_click();
  // The scale is typed in percent, so 200 gives a factor of 2 on the z diagonal, entry 10. Apply
  // was not clicked, so OK itself has to apply the value before closing.
  EXPECT_FLOAT_EQ(cut->grid->matrix[10], 2.0f);
  EXPECT_EQ(cut->displays, nullptr);
  ui::set_modal_driver(std::move(previous));
  ui::install_backend(nullptr);
  quandor::hooks::install(nullptr);
  ResampleState().reset();
  VMset_workspace(nullptr, nullptr);
}

}  // namespace
