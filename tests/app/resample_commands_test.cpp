// The dataset-operation commands of the command table: 32899 with a
// structured dataset and 32830 open the resample dialog (template 131),
// 32836 the axis-order dialog (133), 32898 and 32829 the extract dialog
// (130).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/quva_doc.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/frame/command.h"

namespace ui = quandor::ui;

namespace {

// The dialogs run without a window system: no backend is installed, and a modal driver stands in
// for the user. The test first checks each command's table row, then its enabled state without and
// with a structured dataset, and last which dialog it opens.
TEST(ResampleCommands, TheCommandsOpenTheResampleDialog) {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const char* name : {"dialogs_dataset_ops.qrs", "strings.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                error))
        << error;
  quandor::res::set_current(std::move(bundle));
  ui::install_backend(nullptr);
  Workspace* ws = nullptr;
  ASSERT_EQ(VMcreate_workspace(&ws, "w"), kStatusSuccess);
  VMset_workspace(ws, nullptr);
  std::vector<int> opened;
  // Runs in place of showing a dialog: it notes the template id and clicks Cancel, so each
  // OnCommand below returns without building a dataset.
  ui::set_modal_driver([&](ui::Dialog& d) {
    opened.push_back(d.template_id());
    d.item(ui::kIdCancel).user_click();
  });
  CQuvaDoc doc;
  for (int id : {32830, 32899, 32836, 32829, 32898}) {
    const CommandRow* row = FindCommandRow(id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->available) << id;
  }
  // The workspace is current but still empty, which is what must grey these two commands out.
  for (int id : {32899, 32898}) {
    ui::CommandUi without(id);
    ASSERT_TRUE(doc.OnUpdateCommand(without));
    EXPECT_FALSE(without.enabled()) << id;  // no structured dataset yet
  }
  // The smallest useful lattice, 2 x 2 x 2 nodes over a unit cube, is enough to enable them.
  const unsigned dims[3] = {2, 2, 2};
  const int methods[3] = {0, 0, 0};
  const float box[6] = {0, 1, 0, 1, 0, 1};
  StructuredGrid* g = nullptr;
  ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMcreate_dataset(&ds, "grid", "", kGridStructured, g, 9, 0), kStatusSuccess);
  VMadd_coordinate_fields_at(ds, 0);
  for (int id : {32899, 32898}) {
    ui::CommandUi with(id);
    ASSERT_TRUE(doc.OnUpdateCommand(with));
    EXPECT_TRUE(with.enabled()) << id;
  }
  EXPECT_TRUE(doc.OnCommand(32899));
  EXPECT_TRUE(doc.OnCommand(32830));
  EXPECT_TRUE(doc.OnCommand(32836));
  EXPECT_TRUE(doc.OnCommand(32898));
  EXPECT_TRUE(doc.OnCommand(32829));
  // One entry per OnCommand call, in call order: 32899 and 32830 give 131, 32836 gives 133, 32898
  // and 32829 give 130.
  EXPECT_EQ(opened, (std::vector<int>{131, 131, 133, 130, 130}));
  EXPECT_EQ(ws->ndatasets, 1);  // cancelled: nothing built
  // The driver holds a reference to the local vector opened, so it must be removed before the test
  // returns.
  ui::set_modal_driver(nullptr);
  VMset_workspace(nullptr, nullptr);
}

}  // namespace
