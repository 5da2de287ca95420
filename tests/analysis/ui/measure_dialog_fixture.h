// Shared set-up of the measurement dialog tests: the language bundle with
// the measurement, display and preference templates, a workspace with a
// structured dataset "cube" of 5 x 4 x 3 nodes over unit cells (fields
// "depth" = z and "temp" = 2), working units of one storage unit per metre,
// and a report log file in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

#include "dialog_kit/dialog_helpers.h"
#include "dialog_kit/report_log.h"
#include "model/working_units.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/sys/abort_flag.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"

namespace measure_dialog_test {

// Builds a small model with values known in advance, so that measured areas and volumes can be
// checked by hand. load_bundle installs the bundle only after every source has parsed; a failed
// parse leaves the function before that. The fixture then clears the coordinate system and working
// units, which are global, before it creates the workspace and the cube, and TearDown clears them
// again. Tests open the report log with open_log, run a dialog, and read the file with contents
// before TearDown deletes the folder.
inline void load_bundle() {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const char* f : {"dialogs_measure.qrs", "dialogs_display.qrs", "dialogs_prefs.qrs", "frame.qrs", "strings.qrs", "dialogs_layers.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
        << f << ": " << error;
  quandor::res::set_current(std::move(bundle));
}

class MeasureDialogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    load_bundle();
    quandor::ui::install_backend(nullptr);
    g_abortRequested = 0;
    g_precision = 6;
    dir_ = std::filesystem::temp_directory_path() / ("quandor-measure-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    VMunload_coordinate_system();
    VMreset_working_units();
    WorkingUnits& u = VMworking_units();
    u.xy_unit_name = u.z_unit_name = "m";
    u.xy_storage_units = u.z_storage_units = 1.0f;
    make_workspace();
    // Five, four and three nodes over lengths 4, 3 and 2 give a spacing of 1 each way, so a level
    // cut through z has area 4 x 3 = 12 and the whole block has volume 24.
    const float box[6] = {0, 4, 0, 3, 0, 2};
    cube = make_grid_dataset("cube", make_grid(5, 4, 3, box), 2);
    fill(cube->fields[0], "depth", "m", [](double, double, double z) { return z; });
    fill(cube->fields[1], "temp", "C", [](double, double, double) { return 2.0; });
    cube->current_field = cube->fields[0];
    VMset_current_dataset(cube, nullptr);
  }
  void TearDown() override {
    quandor::ui::set_modal_driver(nullptr);
    // A test may have closed the window already, so it is destroyed only if the pointer is still
    // set.
    if (ReportLog.window) ReportLog.window->DestroyWindow();
    CloseReportLogFile();
    ReportLog.mode = 0;
    report_log_window_factory() = nullptr;
    VMunload_coordinate_system();
    VMreset_working_units();
    int code = 0;
    VMset_workspace(nullptr, &code);
    std::filesystem::remove_all(dir_);
    ModelTest::TearDown();
  }
  // The grid behind the field must be a StructuredGrid, as the cast is unchecked. The function is
  // a plain pointer, so a lambda passed here cannot capture. The range is updated last, once the
  // new values are in place.
  static void fill(Field* f, const char* name, const char* units, double (*fn)(double, double, double)) {
    std::snprintf(f->name, sizeof f->name, "%s", name);
    std::snprintf(f->units, sizeof f->units, "%s", units);
    VMfill_field_from_function(static_cast<StructuredGrid*>(f->grid), f, fn);
    VMupdate_field_range(f);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A log file open for the measurements.
  std::string open_log() {
    const std::string p = path("report.txt");
    EXPECT_TRUE(OpenReportLogFile(p, 1));
    return p;
  }

  // Built afresh by SetUp and made the current dataset, with depth from 0 to 2 as its current
  // field; a test that switches datasets must select it again.
  Dataset* cube = nullptr;
  std::filesystem::path dir_;
};

}  // namespace measure_dialog_test
