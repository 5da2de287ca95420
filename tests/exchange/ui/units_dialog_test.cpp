// The working-units dialog and command, driven through its controls.
#include <cmath>

#include "exchange/ui/working_units_dialog.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "platform/reg/registry.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/model/units/units_fixture.h"

namespace ui = quandor::ui;

namespace {

// Drives the working-units command from its open dialog and checks the units, origin and matrices
// left in the shared VMworking_units() record. SetUp loads the string sources and clears the
// recorded message boxes and file readers. Each test then passes run a callback, which clicks and
// types while the command is showing the dialog, and the test reads the record once the command
// returns. The modal driver, file responder, readers and current resource bundle are global, so
// TearDown resets them before the base fixture's own teardown.
class UnitsDialogTest : public UnitsTest {
 protected:
  void SetUp() override {
    UnitsTest::SetUp();
    // A registry root already in the environment wins. The fallback lies in the build tree and
    // stays set for later tests in the process.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/units-manual", 1);
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    // Both sources are parsed into one bundle. A failed parse leaves SetUp before the bundle is
    // installed, and the test body is then skipped.
    for (const char* f : {"/lang/0409/units_ascii.qrs", "/lang/0409/strings.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + f, *bundle, error)) << error;
    quandor::res::set_current(std::move(bundle));
    quandor::hooks::headless().boxes.clear();
    working_units_file_readers() = {};
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    ui::headless_backend().file_responder = nullptr;
    // A reader may capture a local of its test by reference, so none may stay installed once the
    // test body has ended.
    working_units_file_readers() = {};
    quandor::res::set_current(nullptr);
    UnitsTest::TearDown();
  }
  // Runs the command with `act` driving the open dialog.
  void run(std::function<void(CWorkingUnitsDlg&)> act) {
    // The driver keeps its own copy of act because it stays installed after run returns. The cast
    // is unchecked, so act must only meet the dialog this command opens.
    ui::set_modal_driver([act](ui::Dialog& d) { act(static_cast<CWorkingUnitsDlg&>(d)); });
    OnWorkingUnits();
  }
};

TEST_F(UnitsDialogTest, OpensInDirectEntryWithoutSystem) {
  run([](CWorkingUnitsDlg& d) {
    EXPECT_EQ(d.IsDlgButtonChecked(CWorkingUnitsDlg::kIdcDirect), 1);
    EXPECT_FALSE(d.item(CWorkingUnitsDlg::kIdcUnitsFile).enabled());
    EXPECT_FALSE(d.item(CWorkingUnitsDlg::kIdcBrowse).enabled());
    EXPECT_TRUE(d.item(CWorkingUnitsDlg::kIdcXyStorage).enabled());
    EXPECT_TRUE(d.item(CWorkingUnitsDlg::kIdcDirectGroup).visible());
    EXPECT_EQ(d.GetDlgItemText(CWorkingUnitsDlg::kIdcXyStorage), "100");
    EXPECT_EQ(d.GetDlgItemText(CWorkingUnitsDlg::kIdcXyName), "ft");
    d.item(CWorkingUnitsDlg::kIdcFromFile).user_click();
    EXPECT_TRUE(d.item(CWorkingUnitsDlg::kIdcUnitsFile).enabled());
    EXPECT_FALSE(d.item(CWorkingUnitsDlg::kIdcXyStorage).enabled());
    EXPECT_FALSE(d.item(CWorkingUnitsDlg::kIdcDirectGroup).visible());
  });
}

TEST_F(UnitsDialogTest, RefusesZeroStorageUnits) {
  run([](CWorkingUnitsDlg& d) {
    ui::Control& edit = d.item(CWorkingUnitsDlg::kIdcXyStorage);
    edit.user_focus();
    edit.user_type("0");
    // Moving the focus away from the XY edit is what brings on the check, which is why that edit
    // is focused before typing. The refusal restores the old text and takes the focus back.
    d.item(CWorkingUnitsDlg::kIdcZStorage).user_focus();
    EXPECT_EQ(edit.text(), "100");
    EXPECT_EQ(d.focus(), &edit);
    // ASSERT rather than EXPECT, because the next check indexes the first box.
    ASSERT_EQ(quandor::hooks::headless().boxes.size(), 1u);
    EXPECT_NE(quandor::hooks::headless().boxes[0].text.find("greater than 0"), std::string::npos);
  });
}

TEST_F(UnitsDialogTest, DirectEntrySetsUnitsAndMatrices) {
  run([](CWorkingUnitsDlg& d) {
    d.item(CWorkingUnitsDlg::kIdcXyName).user_type("m");
    d.item(CWorkingUnitsDlg::kIdcZName).user_type("dm");
    d.item(CWorkingUnitsDlg::kIdcXyStorage).user_type("4");
    d.item(CWorkingUnitsDlg::kIdcZStorage).user_type("0.5");
    d.item(CWorkingUnitsDlg::kIdcOriginX).user_type("10");
    d.item(CWorkingUnitsDlg::kIdcOriginZ).user_type("-2");
    d.press_key(ui::Key::Enter);
  });
  const WorkingUnits& u = VMworking_units();
  EXPECT_EQ(u.xy_unit_name, "m");
  EXPECT_EQ(u.z_unit_name, "dm");
  EXPECT_EQ(u.xy_storage_units, 4.0f);
  EXPECT_EQ(u.z_storage_units, 0.5f);
  EXPECT_EQ(u.origin[0], 10.0f);
  EXPECT_EQ(u.origin[2], -2.0f);
  // The matrices are row-major 4x4, so index 5 is row 1, column 1, the Y scale of W. Index 10 is
  // row 2, column 2, where S holds the inverse of the Z scale: 1 / 0.5 = 2.
  EXPECT_EQ(u.W[5], 4.0f);
  EXPECT_EQ(u.S[10], 2.0f);
  EXPECT_EQ(u.units_flags, 0);
}

TEST_F(UnitsDialogTest, CancelChangesNothing) {
  run([](CWorkingUnitsDlg& d) {
    d.item(CWorkingUnitsDlg::kIdcXyStorage).user_type("7");
    d.press_key(ui::Key::Escape);
  });
  EXPECT_EQ(VMworking_units().xy_storage_units, 100.0f);
}

TEST_F(UnitsDialogTest, CoordinateSystemFileFromBrowse) {
  const std::string file = write_file("site.csf",
                                      "coordinate_system 1\nstorage_crs EPSG:32632\nstorage_origin 100 200 0\n"
                                      "storage_scale 10 10 10\nxy_unit m\nz_unit m\n");
  ui::headless_backend().file_responder = [file](const ui::FileDialogRequest& r) {
    EXPECT_NE(r.filter.find("Coordinate system files (*.csf,*.cs)"), std::string::npos);
    EXPECT_EQ(r.default_extension, "qux");
    ui::FileDialogResult result;
    result.accepted = true;
    result.paths = {file};
    return result;
  };
  run([](CWorkingUnitsDlg& d) {
    // File mode comes first, since Browse is disabled in direct entry.
    d.item(CWorkingUnitsDlg::kIdcFromFile).user_click();
    d.item(CWorkingUnitsDlg::kIdcBrowse).user_click();
    d.item(ui::kIdOk).user_click();
  });
  const WorkingUnits& u = VMworking_units();
  EXPECT_EQ(u.system_loaded, 1);
  EXPECT_EQ(u.units_flags, 1);
  EXPECT_EQ(u.units_file, file);
  EXPECT_FLOAT_EQ(u.xy_storage_units, 10.0f);
  // Here origin does not repeat the file's storage_origin: with origin 100 and scale 10, working 0
  // is stored as (0 - 100) * 10 = -1000.
  EXPECT_FLOAT_EQ(u.origin[0], -1000.0f);  // W's translation: storage of working 0
  EXPECT_EQ(u.xy_unit_name, "m");
  // S undoes W completely.
  const double w[3] = {123.0, -45.0, 6.0};
  double s[3], back[3];
  // Each row applies three factors and then adds its fourth column. For x = 123 that is 10 * 123 -
  // 1000 = 230, which S must bring back to 123.
  for (int r = 0; r < 3; ++r) s[r] = u.W[4 * r] * w[0] + u.W[4 * r + 1] * w[1] + u.W[4 * r + 2] * w[2] + u.W[4 * r + 3];
  for (int r = 0; r < 3; ++r) back[r] = u.S[4 * r] * s[0] + u.S[4 * r + 1] * s[1] + u.S[4 * r + 2] * s[2] + u.S[4 * r + 3];
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(back[a], w[a], 1e-3);

  // The dialog opens in file mode while a system is loaded; direct entry
  // unloads it.
  run([](CWorkingUnitsDlg& d) {
    EXPECT_EQ(d.IsDlgButtonChecked(CWorkingUnitsDlg::kIdcFromFile), 1);
    d.item(CWorkingUnitsDlg::kIdcDirect).user_click();
    d.press_key(ui::Key::Enter);
  });
  EXPECT_EQ(VMworking_units().system_loaded, 0);
  EXPECT_EQ(VMworking_units().units_flags, 0);
}

TEST_F(UnitsDialogTest, WorkspaceAndDesignFilesGoToTheirReaders) {
  std::string seen;
  working_units_file_readers().load_workspace_units = [&seen](const char* path) {
    seen = path;
    // The reader changes this one value and no matrix, so the W and S checks below show that the
    // command rebuilds both afterwards: 8 and 1 / 8 = 0.125.
    VMworking_units().xy_storage_units = 8.0f;
    return static_cast<int>(kStatusSuccess);
  };
  working_units_file_readers().design_file_scale = [](const char*, double* scale, std::string& name, double origin[3]) {
    *scale = 1000.0;
    name = "mm";
    origin[0] = origin[1] = origin[2] = 1.0;
    return static_cast<int>(kStatusSuccess);
  };
  auto choose = [](const std::string& path) {
    // The path is captured by value because the returned callable outlives this call.
    return [path](CWorkingUnitsDlg& d) {
      d.item(CWorkingUnitsDlg::kIdcFromFile).user_click();
      d.item(CWorkingUnitsDlg::kIdcUnitsFile).user_type(path);
      d.press_key(ui::Key::Enter);
    };
  };
  // The capitals in the extension must not keep the file from the workspace reader, and the path
  // must arrive unaltered.
  run(choose("/data/Site.QUX"));
  EXPECT_EQ(seen, "/data/Site.QUX");
  EXPECT_EQ(VMworking_units().W[0], 8.0f);
  EXPECT_EQ(VMworking_units().S[0], 0.125f);

  run(choose(write_file("plan.dgn", "not a coordinate system")));
  EXPECT_EQ(VMworking_units().xy_unit_name, "mm");
  // The design file gives a single scale, and it must reach the Z units as well.
  EXPECT_EQ(VMworking_units().z_storage_units, 1000.0f);
  EXPECT_EQ(VMworking_units().origin[1], 1.0f);

  // Neither kind of file: nothing changes.
  working_units_file_readers() = {};
  run(choose(write_file("other.txt", "x")));
  // The name mm is left over from the plan.dgn run, so this step depends on following it.
  EXPECT_EQ(VMworking_units().xy_unit_name, "mm");
}

}  // namespace
