// Shared set-up of the histogram and crossplot dialog tests: the language
// bundle with their templates and texts, the registry in the build folder,
// a workspace, and a fresh temporary folder for the files they write.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "display/display_record.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/sys/abort_flag.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"

namespace inspect_dialog_test {

// Puts the process-wide state that the dialogs read into a known condition, and clears it again
// after the test. SetUp fills the language bundle, resets the backend, its recorded file requests
// and the abort flag so that nothing from an earlier test carries over, and creates the workspace
// last. A test then builds data with make_point_dataset, scripts the file dialog with answer_file
// and reads results back through path and contents. A derived fixture that wants another backend
// has to install it after this SetUp, which sets the backend to null.
class InspectDialogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // A value already in the environment wins; the build-folder path is only the fallback.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/inspect-dialogs", 1);
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"dialogs_inspect.qrs", "strings.qrs", "dialogs_layers.qrs", "dialogs_exchange.qrs",
                          "units_ascii.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
          << f << ": " << error;
    quandor::res::set_current(std::move(bundle));
    quandor::ui::install_backend(nullptr);
    quandor::ui::headless_backend().file_requests.clear();
    quandor::ui::headless_backend().file_responder = nullptr;
    g_abortRequested = 0;
    // The process id and the test name keep tests that run in parallel out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("quandor-inspect-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    make_workspace();
  }
  void TearDown() override {
    // Drivers may capture a test's locals by reference, so none may stay installed once the test
    // body has ended, even when it ended early.
    quandor::ui::set_modal_driver(nullptr);
    quandor::ui::headless_backend().file_responder = nullptr;
    quandor::res::set_current(nullptr);
    std::filesystem::remove_all(dir_);
    ModelTest::TearDown();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string.
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The file dialog answers with `file` (and the radio choice).
  static void answer_file(const std::string& file, int choice = 0) {
    // The captures are copies because the responder runs later, when the arguments of answer_file
    // may be gone.
    quandor::ui::headless_backend().file_responder = [file, choice](const quandor::ui::FileDialogRequest&) {
      quandor::ui::FileDialogResult r;
      r.accepted = true;
      r.paths = {file};
      r.choice = choice;
      return r;
    };
  }
  static void name_field(Field* f, const char* name) {
    std::snprintf(f->name, sizeof f->name, "%s", name);
    VMupdate_field_range(f);
  }
  // A point dataset of `n` nodes: attribute slots 0 and 1 from `a` and `b`,
  // coordinate fields from slot 2 (node n at x = n, y = n mod 3, z = -n).
  static Dataset* make_point_dataset(const char* name, int n, double (*a)(int), double (*b)(int)) {
    // The box encloses the nodes: with n = 20, x may run from 0 to 20 and z from -20 to 0, while
    // the last node sits at (19, 1, -19).
    const float box[6] = {0, float(n), 0, 3, float(-n), 0};
    PointGrid* grid = nullptr;
    // These checks are EXPECT, not ASSERT, because a fatal assertion cannot be used in a function
    // that returns a value.
    EXPECT_EQ(VMcreate_point_grid(&grid, box, n), kStatusSuccess);
    for (int i = 0; i < n; ++i) {
      grid->nodes[3 * i] = float(i);
      grid->nodes[3 * i + 1] = float(i % 3);
      grid->nodes[3 * i + 2] = float(-i);
    }
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, name, nullptr, kGridPoints, grid, 2 + 9, 0), kStatusSuccess);
    for (int s = 0; s < 2; ++s) {
      Field* f = nullptr;
      EXPECT_EQ(VMcreate_field(&f, grid, 0, kNumberFloat64, 1, n), kStatusSuccess);
      for (int i = 0; i < n; ++i) f->set_value(f, std::size_t(i), s == 0 ? a(i) : b(i));
      // Naming comes after the values are written because name_field also updates the field's
      // range.
      name_field(f, s == 0 ? "first" : "second");
      ds->fields[s] = f;
    }
    EXPECT_EQ(VMadd_coordinate_fields_at(ds, 2), kStatusSuccess);
    ds->current_field = ds->fields[0];
    return ds;
  }
  static int display_count(const Dataset* ds) {
    int n = 0;
    const DisplayRecord* head = ds->displays;
    for (const DisplayRecord* d = head; d; d = d->next) {
      ++n;
      // The list may be a ring, so the walk ends on coming back to the head as well as on null.
      // Three displays in a ring give 3, and an empty list gives 0.
      if (d->next == head) break;
    }
    return n;
  }

  std::filesystem::path dir_;
};

}  // namespace inspect_dialog_test
