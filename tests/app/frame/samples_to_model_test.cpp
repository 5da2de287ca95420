// A new user's walk from the example's samples to a saved workspace with
// their model and its isosurface, through the program's commands alone:
// the samples imported, Grid Scattered Points, New Isosurface, the
// workspace saved (with the volume file it asks for) and opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/ui/edit_session.h"
#include "exchange/points/point_file.h"
#include "exchange/workspace/workspace_file.h"
#include "frame_fixture.h"
#include "gridding/ui/scatter_gridding_dialog.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/volume_io.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/ui/core/backend.h"

namespace samples_to_model_test {

namespace fs = std::filesystem;
namespace ui = quandor::ui;

// The isosurface dialog as the user fills it: the porous layers' threshold,
// then OK.
class PorousLayers : public DisplayDialogRunner {
 public:
  int run(DisplayEditSession& session, int) override {
    VMdisplay_params<IsosurfaceParams>(session.display)->threshold = 0.22;
    return 1;
  }
};

class SamplesToModel : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The frame's texts with those of the display kinds and the progress
    // window.
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* name : {"strings.qrs", "frame.qrs", "menus.qrs", "dialogs.qrs", "dialogs_gridding.qrs",
                             "dialogs_display.qrs", "dialogs_prefs.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                  error))
          << error;
    quandor::res::set_current(std::move(bundle));
    // As the program does at start-up: the workspace file names the kinds.
    VMload_display_kind_names();
    VMreset_working_units();
    InstallVolumeFileUi(nullptr);  // the volume file's dialog answers from a queue
    dir_ = fs::temp_directory_path() / ("samples_to_model_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    InstallDisplayDialogRunner(nullptr);
    headless_volume_file_ui().answers.clear();
    FrameTest::TearDown();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(SamplesToModel, TheExampleSamplesBecomeASavedModelWithItsIsosurface) {
  // File > Import Scattered Points.
  const std::string samples = (fs::path(QUANDOR_SOURCE_DIR) / "examples/dome/dome.xyz").string();
  const char* names[1] = {"porosity"};
  const int columns[1] = {1};
  int st = 0;
  ImportPointFiles(samples.c_str(), "dome samples", names, columns, 1, 1, &st);
  ASSERT_EQ(st, kStatusSuccess);

  // Dataset > Grid Scattered Points, as the README walks through it.
  ui::set_modal_driver([](ui::Dialog& dialog) {
    auto& d = static_cast<CScatterGriddingDlg&>(dialog);
    d.item(CScatterGriddingDlg::kScaleFactors).user_click();
    d.item(CScatterGriddingDlg::kFactorZ).user_type("10");
    d.item(CScatterGriddingDlg::kCountX).user_type("41");
    d.item(CScatterGriddingDlg::kCountY).user_type("41");
    d.item(CScatterGriddingDlg::kCountZ).user_type("31");
    d.item(CScatterGriddingDlg::kName).user_type("dome");
    d.item(CScatterGriddingDlg::kGrid).user_click();
  });
  OnGridScatteredPoints();
  ui::set_modal_driver(nullptr);
  Dataset* dome = nullptr;
  ASSERT_EQ(VMget_current_dataset(&dome, &st), kStatusSuccess);
  ASSERT_STREQ(dome->name, "dome");
  const Field* porosity = dome->fields[0];
  ASSERT_STREQ(porosity->name, "porosity");
  const auto* values = static_cast<const double*>(porosity->values);
  const std::vector<double> gridded(values, values + porosity->count);

  // Display > New Isosurface.
  PorousLayers dialog;
  InstallDisplayDialogRunner(&dialog);
  ASSERT_EQ(VMnew_display(kDisplayIsosurface), kStatusSuccess);
  ASSERT_NE(dome->displays, nullptr);
  EXPECT_EQ(dome->displays->kind, kDisplayIsosurface);

  // File > Save Workspace As: the volume file of the new dataset first.
  headless_volume_file_ui().answers = {{(dir_ / "dome.hdf").string()}};
  ASSERT_EQ(VMws_save((dir_ / "site.qux").c_str()), kStatusSuccess);
  EXPECT_TRUE(fs::exists(dir_ / "dome.hdf"));
  EXPECT_FALSE(dome->flags & kDatasetDerived);

  // Opened again: the samples, the model with its values and isosurface.
  VMset_workspace(nullptr, &st);
  ASSERT_EQ(VMws_load((dir_ / "site.qux").c_str()), kStatusSuccess);
  Workspace* ws = nullptr;
  ASSERT_EQ(VMget_workspace(&ws, &st), kStatusSuccess);
  EXPECT_EQ(ws->ndatasets, 2);
  Dataset* loaded = nullptr;
  ASSERT_TRUE(VMfind_dataset(ws, "dome", 0, &loaded));
  Field* field = nullptr;
  ASSERT_TRUE(VMfind_field(loaded, "porosity", 0, &field));
  ASSERT_EQ(field->count, static_cast<int>(gridded.size()));
  for (std::size_t i = 0; i < gridded.size(); ++i)
    ASSERT_EQ(field->get_value(field, i), gridded[i]) << "node " << i;
  ASSERT_NE(loaded->displays, nullptr);
  EXPECT_EQ(loaded->displays->kind, kDisplayIsosurface);
  EXPECT_DOUBLE_EQ(VMdisplay_params<IsosurfaceParams>(loaded->displays)->threshold, 0.22);
}

}  // namespace samples_to_model_test
